// TrnIntensity: the share of direct light each sample's surface receives from the
// terrain's light direction, from the normals of the four triangles around it.
//
// The reciprocal square roots come from the runtime's table approximation, so the bytes
// written at conversion are the same on every machine and equal what the light task
// computes later from the same heights.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <cstring>
#include <vector>

namespace {

struct Vec {
    float x, y, z;
};

Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec Unit(const Vec& v) {
    float scale = v.x * v.x + v.y * v.y + v.z * v.z;
    MathFastRecipSqrt(&scale);
    return {v.x * scale, v.y * scale, v.z * scale};
}

} // namespace

uint8_t TrnIntensityCompute(float h, float up, float left, float right, float down, const float lightDir[3]) {
    const float d96 = (float)XY_DIST;
    const Vec c = {0, 0, h};
    const Vec u = {0, -d96, up};
    const Vec l = {-d96, 0, left};
    const Vec r = {d96, 0, right};
    const Vec d = {0, d96, down};
    const Vec n[4] = {Unit(Cross(Sub(l, c), Sub(u, c))), Unit(Cross(Sub(c, r), Sub(u, r))),
                      Unit(Cross(Sub(d, c), Sub(l, c))), Unit(Cross(Sub(d, r), Sub(c, r)))};
    const Vec sum = {n[0].x + n[1].x + n[2].x + n[3].x, n[0].y + n[1].y + n[2].y + n[3].y,
                     n[0].z + n[1].z + n[2].z + n[3].z};
    const Vec normal = Unit(sum);
    float dot = normal.x * lightDir[0] + normal.z * lightDir[2];
    dot = dot < 0 ? 0 : dot > 1 ? 1 : dot;
    const float dark = 1.0f - dot;
    const float dark2 = dark * dark;
    return (uint8_t)MathRoundToUnsigned(255.0f * (1.0f - dark2 * dark2));
}

void TrnIntensityBuild(const uint32_t dims[2], const float lightDir[3], const float* heights, TArray<uint8_t>* out) {
    ASSERTMSG(lightDir[1] == 0, "lightDir.y == 0");
    const uint32_t w = dims[0], h = dims[1];
    std::vector<float> image((size_t)w * h);
    TrnHeightsChunkToRows(dims, heights, image.data());
    std::vector<uint8_t> rows((size_t)w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float* p = &image[(size_t)y * w + x];
            const float self = *p;
            rows[(size_t)y * w + x] = TrnIntensityCompute(self, y ? p[-(ptrdiff_t)w] : self, x ? p[-1] : self,
                                                          x + 1 < w ? p[1] : self, y + 1 < h ? p[w] : self, lightDir);
        }
    // Back to chunk order: chunk rows top to bottom, chunks left to right, 32 rows of 32.
    const unsigned at = out->Count();
    ArraySetCount(out, at + w * h);
    uint8_t* write = out->Data() + at;
    for (uint32_t cy = 0; cy < h / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < w / CHUNK_SIZE; ++cx)
            for (uint32_t r = 0; r < CHUNK_SIZE; ++r, write += CHUNK_SIZE)
                memcpy(write, &rows[(size_t)(CHUNK_SIZE * cy + r) * w + CHUNK_SIZE * cx], CHUNK_SIZE);
}

void TrnIntensityRect(TrnTex* tex, TrnTerrain* terrain, const uint32_t sampleRect[4]) {
    const uint32_t* dims = terrain->dims;
    uint32_t rect[4] = {sampleRect[0], sampleRect[1], sampleRect[2], sampleRect[3]};
    rect[2] = rect[2] < dims[0] + 1 ? rect[2] : dims[0] + 1;
    rect[3] = rect[3] < dims[1] + 1 ? rect[3] : dims[1] + 1;
    if (rect[0] >= rect[2] || rect[1] >= rect[3])
        return;
    // The heights one sample around the rect, where the grid has them.
    const uint32_t window[4] = {rect[0] ? rect[0] - 1 : 0, rect[1] ? rect[1] - 1 : 0,
                                rect[2] < dims[0] + 1 ? rect[2] + 1 : rect[2],
                                rect[3] < dims[1] + 1 ? rect[3] + 1 : rect[3]};
    const uint32_t w = window[2] - window[0], h = window[3] - window[1];
    std::vector<float> heights((size_t)w * h);
    BlockGridCursor<float> read;
    TrnMapHeightCursor(&read, terrain, window);
    for (size_t i = 0; i < heights.size(); ++i, TrnGridCursorNext(&read))
        heights[i] = *read.cell;

    BlockGridCursor<uint8_t> write;
    write.grid = &terrain->mapMgr.intensity;
    memcpy(write.rect, rect, sizeof(rect));
    BlockGridCursorSeek(&write, rect[0], rect[1]);
    for (uint32_t y = rect[1]; y < rect[3]; ++y)
        for (uint32_t x = rect[0]; x < rect[2]; ++x, TrnGridByteCursorNext(&write)) {
            const uint32_t i = x - window[0], j = y - window[1];
            const float* p = &heights[(size_t)j * w + i];
            const float self = *p;
            *write.cell = TrnIntensityCompute(self, j ? p[-(ptrdiff_t)w] : self, i ? p[-1] : self,
                                              i + 1 < w ? p[1] : self, j + 1 < h ? p[w] : self, tex->lightDir);
        }
}
