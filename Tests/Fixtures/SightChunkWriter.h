// SightChunkWriter: writes the map's sight chunk, bloated, from a plain description
// (solid models of planes, placements with their world-to-model rows and keys, a k-d tree
// of nodes), and builds such a tree over placements' x-y extents. The writer writes what
// it is given, and the blobs can be patched before framing, so tests can make every kind
// of corrupt chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ScwSolid {
    uint32_t flags = 8;
    std::vector<std::array<float, 4>> planes; // nx, ny, nz, d: inside when n.p + d <= 0
};

struct ScwModel {
    std::vector<ScwSolid> solids;
};

struct ScwPlacement {
    uint32_t model = 0; // index into the models
    float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    int32_t key = -1;
};

struct ScwNode {
    float split = 0;
    std::vector<uint32_t> placements;
    int low = -1, high = -1; // node indices; -1 none
};

struct ScwBlobs {
    std::vector<uint8_t> nodes, placements, models;
};

// Nodes in pre-order from nodes[0]; models back to back; placements with their model's offset.
ScwBlobs ScwMakeBlobs(const std::vector<ScwNode>& nodes, const std::vector<ScwPlacement>& placements,
                      const std::vector<ScwModel>& models);
std::vector<uint8_t> ScwFrame(const ScwBlobs& blobs, uint32_t magic = 0x53474854, uint32_t version = 2);

// An axis-aligned box {x0, y0, z0, x1, y1, z1} as six planes.
ScwSolid ScwBox(const float box[6], uint32_t flags = 8);

// A k-d tree over x-y extents {x0, y0, x1, y1}: x splits at even depth, y at odd; a
// placement whose extent lies at or below the split goes low, above it high, otherwise
// it stays in the node. Leaves hold at most `leafSize`.
std::vector<ScwNode> ScwBuildTree(const std::vector<std::array<float, 4>>& extents, unsigned leafSize = 4);

void ScwPutU32(std::vector<uint8_t>* out, uint32_t v);
void ScwPutF32(std::vector<uint8_t>* out, float v);
void ScwSetU32(std::vector<uint8_t>* blob, size_t at, uint32_t v);

// A seeded scene: `count` placements of k-gon prisms (k = 3 to 6, the box among them) of
// radius 40 and height 100, each rotated about z, scaled by 0.8 to 1.25 per axis and placed
// in {0, 0, size, size}. Model space is at about world scale, as the wide test (which moves
// planes by the radius in model space) expects. Each extent holds what a wide query of
// radius 20 can hit beyond its band.
struct ScwScenePlacement {
    ScwPlacement rows;
    std::array<float, 4> extent; // x0, y0, x1, y1
};
struct ScwScene {
    std::vector<ScwModel> models;
    std::vector<ScwScenePlacement> placements;
};
ScwScene ScwMakeScene(unsigned count, float size, uint32_t seed);
// The scene's chunk, its tree built over the extents.
std::vector<uint8_t> ScwSceneChunk(const ScwScene& scene);
// The solid rules over every placement whose extent meets the segment's box grown by the
// radius: the first-hit fraction, 1 when nothing blocks.
float ScwBruteForce(const ScwScene& scene, const float from[3], const float to[3], float radius);
