// Occluders: the invisible quadrilaterals of a map that hide what lies behind them. The
// map hands the points of those near the camera to the graphics core's culling each
// frame (GrViewSetOccluders), which builds its occlusion planes from them.
//
// Guarantees: the culling reads exactly four points per occluder, so every occluder kept
// has four (one of another count is dropped at import, logged once per chunk); a chunk
// that does not import leaves nothing behind. The near-query visits only the subtrees of
// a two-way ball tree over the occluders' centres whose radius reaches within 20,000
// units of the point. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t OCCLUDERS_SIGNATURE = 0x46554342;
constexpr uint32_t OCCLUDERS_VERSION = 1;
constexpr unsigned OCCLUDER_POINTS = 4;            // what the culling reads of each
constexpr float OCCLUDERS_NEAR_RADIUS = 20000.0f;  // the query's reach, inclusive

struct Occluder {
    uint32_t id;
    TArray<float> points{21}; // x, y, z of each point
    float centre[3];          // the average of the points
};

// Slot i's child holds the occluders inserted below slot i; radius i is the largest
// distance from slot i's centre to any of them.
struct OccluderNode {
    Occluder* m_planes[2] = {nullptr, nullptr};
    float radius[2] = {0, 0};
    OccluderNode* child[2] = {nullptr, nullptr};
};

struct Occluders {
    TArray<Occluder*> occluders{64};
    OccluderNode root;
    uint32_t dirty = 1; // the tree must be built before the next query
};

Occluders* OccludersCreate();
// The Occluders chunk body: {u32 signature; u32 version}, tag 0 {u16 count; count x {u8
// points n; u32 id; n x {f32 x, y, z}}}, tag 0xFF (one-byte field heads). Null (logged)
// for a bad header, a cut record or a missing end tag.
Occluders* OccludersCreateFromData(uint32_t bytes, const void* data);
void OccludersDestroy(Occluders* occluders); // null allowed
// Appends the occluders within 20,000 units of the point (squared 3-D distance of their
// centres, inclusive), in tree order: a node's slot 0, the subtree below it, slot 1, the
// subtree below it. Builds the tree first when it is dirty.
void OccludersFindNear(Occluders* occluders, TArray<const Occluder*>* result, const float point[3]);
// The points of the occluders near the camera, in the order found (4 points of 3 floats
// each), appended to points; *count the occluders found. Null occluders: none.
void OccludersGather(Occluders* occluders, const float camera[3], TArray<float>* points, unsigned* count);
// Occluders are never drawn in this build: logs so and changes nothing.
void OccludersSetDevRender(Occluders* occluders);
