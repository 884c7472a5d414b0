// BenchCamField: the rugged synthetic height field the camera benchmarks solve over, a
// 128 x 128 grid of 96-unit cells with hills and ridges on every scale the rig looks
// over, and the map queries the rig asks of it (no line-of-sight hits).
#pragma once

#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/HeightGridFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BenchCamField {

constexpr unsigned kCells = 128; // grid cells per axis, 96 units each
constexpr float kHalf = kCells * 96.0f / 2.0f;

inline float Height(float x, float y) {
    // Hills and ridges a few hundred units high on every scale the rig looks over.
    return -300.0f + 120.0f * sinf(x * 0.004f) * cosf(y * 0.003f) + 60.0f * sinf(x * 0.013f + y * 0.011f) +
           25.0f * cosf(x * 0.041f - y * 0.037f);
}

struct Field {
    BlockGrid<float> grid;
    Field() {
        const uint32_t dims[2] = {kCells, kCells};
        BlockGridInit(&grid, dims);
        HeightGridFill(&grid, kCells, Height);
    }
    ~Field() { BlockGridFree(&grid); }
};
inline Field* s_field;

// The profile: both ends and every crossing of a grid line, as the terrain gives it.
inline bool Line(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* out) {
    float ts[64];
    unsigned n = 0;
    ts[n++] = 0.0f;
    ts[n++] = 1.0f;
    const float d[2] = {end.x - start.x, end.y - start.y}, a[2] = {start.x, start.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0.0f)
            continue;
        const float lo = std::min(a[axis], a[axis] + d[axis]), hi = std::max(a[axis], a[axis] + d[axis]);
        for (float g = ceilf(lo / 96.0f) * 96.0f; g <= hi && n < 64; g += 96.0f)
            ts[n++] = (g - a[axis]) / d[axis];
    }
    std::sort(ts, ts + n);
    for (unsigned i = 0; i < n; ++i) {
        if (i && ts[i] == ts[i - 1])
            continue;
        const float x = start.x + d[0] * ts[i], y = start.y + d[1] * ts[i];
        ArrayAdd(out, MathVec3{x, y, Height(x, y)});
    }
    return true;
}
inline void VertexRect(uint32_t rect[4]) {
    const uint32_t all[4] = {0, 0, kCells + 1, kCells + 1};
    memcpy(rect, all, sizeof(all));
}
inline void Cursor(BlockGridCursor<float>* out, const uint32_t rect[4]) {
    *out = BlockGridCursor<float>{};
    out->grid = &s_field->grid;
    memcpy(out->rect, rect, sizeof(out->rect));
    BlockGridCursorSeek(out, rect[0], rect[1]);
}
inline float Altitude(const MapPoint& point, float) {
    return Height(point.x, point.y);
}
inline void Rect(float rect[4]) {
    const float r[4] = {-kHalf, -kHalf, kHalf, kHalf};
    memcpy(rect, r, sizeof(r));
}
inline int Sight(const float*, const float*, uint32_t, float*, float) {
    return 0;
}
inline const GmCamRigQueries kQueries = {Line, VertexRect, Cursor, Altitude, Rect, Sight};

} // namespace BenchCamField
