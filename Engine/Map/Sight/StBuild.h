// StBuild: the sight builder, for the sight module and its tests: every placed model that
// can block sight (props first, then zone objects), the collision solids of each model
// read once, each placement's ground extent, a k-d tree over the map rectangle, and the
// three blobs of the bloated sight chunk (nodes, placements, solid models).
//
// The placements and solids come from map and model files: a model whose solids enclose
// no point, whose collision data does not add up, or that has no solid is dropped with
// all its placements; a placement whose extent is not finite is dropped; each logged once
// per build at severity 2. Nothing that data can hold ends in an assertion, and the blobs
// written always pass the import's checks.
#pragma once

#include <cstdint>

template <class T>
class TArray;
struct MapParams;
struct MsProgress;

// One placement as the builder takes it: the model-to-world transform comes from the
// position, forward (first direction), up (second direction) and scale.
struct StBuildPlacement {
    const char16_t* modelName;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    int32_t key; // -1: none
};

// Builds the three blobs for the placements over the map rectangle {x0, y0, x1, y1}; 0
// (logged) when the rectangle is not a valid one.
int StBuildBlobs(const float rect[4], const StBuildPlacement* placements, unsigned count, TArray<uint8_t>* nodes,
                 TArray<uint8_t>* placementBlob, TArray<uint8_t>* models);

// The conversion's built-in builder (the sight module's seam): the props' placements
// without bit 7 of their flags, then the zones' of level 1 with a radius.
int StBuildFromMap(const MapParams* params, void* props, void* zones, MsProgress* progress, TArray<uint8_t>* nodes,
                   TArray<uint8_t>* placementBlob, TArray<uint8_t>* models);

// The deepest level the tree splits to: placements that still crowd a node there stay at it.
constexpr unsigned ST_BUILD_MAX_DEPTH = 32;
