// GmMapModels: the models the map pictures share: a picture laid out as textured tiles,
// and the border shading that darkens everything outside a rectangle and fades in
// over a band inside its edges.
//
// Guarantees: texels map one to one (each quad samples its texture from texel centre
// to texel centre); the builders hand back null when the graphics core refuses an
// object, and release every intermediate handle either way.
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BORDER_TEXOP = 15;
constexpr uint32_t BORDER_LAYER_FLAGS = 154;
constexpr uint32_t MAP_MATERIAL_FLAGS = 992;
constexpr unsigned BORDER_SORT = 15;

HGrMaterial BorderMaterial() {
    // The ramp may live on the stack, since GmMapImageMaterial copies it.
    uint8_t ramp[GM_MAP_BORDER_RAMP_SIZE * GM_MAP_BORDER_RAMP_SIZE];
    GmMapBorderRamp(ramp);
    const ImgDims dims = {GM_MAP_BORDER_RAMP_SIZE, GM_MAP_BORDER_RAMP_SIZE};
    return GmMapImageMaterial(GR_FORMAT_L8, dims, ramp, sizeof(ramp), BORDER_TEXOP, BORDER_LAYER_FLAGS,
                              MAP_MATERIAL_FLAGS, BORDER_SORT);
}

} // namespace

HGrMaterial GmMapImageMaterial(unsigned format, const ImgDims& dims, const void* level0, size_t bytes, uint32_t texOp,
                               uint32_t layerFlags, uint32_t materialFlags, unsigned sortOrder) {
    void** bits = GrImageAlloc(format, dims, 1, nullptr);
    if (!bits)
        return nullptr;
    // The caller must pass no more bytes than level 0 of this format and size holds; nothing here
    // compares the two.
    memcpy(bits[0], level0, bytes);
    HGrTexture texture = GrTextureCreate(bits, format, dims, 1, GR_TEXTURE_NO_MIPS);
    // Freed before the result is tested, so the image is released whether or not the texture was
    // made.
    GrImageFree(bits);
    if (!texture)
        return nullptr;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, materialFlags, sortOrder);
    HandleClose(texture);
    return material;
}

void GmMapModelSetIdentity(HGrModel model) {
    // Lets the builders pass on the result of GrModelCreate without testing it first.
    if (!model)
        return;
    // The identity is set on a pushed entry of the world stack and popped again, so the caller's
    // own world transform is left as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Two triangles over the corner order of GmMapTileQuad, both wound the same way: top-left,
// bottom-left, top-right, then top-right, bottom-left, bottom-right.
const uint16_t g_gmMapQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Left band, right band, top band, bottom band, then the four outside pieces.
const uint16_t g_gmMapBorderIndices[GM_MAP_BORDER_INDICES] = {
    0,  1, 3,  0,  3,  2,  4,  5, 7,  4,  7,  6,  0,  5,  9,  0, 9, 8,  10, 11, 7,  10, 7, 2,
    12, 0, 2,  12, 2,  14, 13, 15, 5, 5,  15, 7,  12, 13, 5,  12, 5, 0, 14, 2,  15, 2,  7, 15,
};

void GmMapTileQuad(const float rect[4], const unsigned tiles[2], const unsigned tileSize[2], bool overlap,
                   unsigned column, unsigned row, GmMapTexVertex out[4]) {
    const unsigned w = tileSize[0], h = tileSize[1];
    const unsigned o = overlap ? 1 : 0;
    // Units per texel, taken from the width and used for both axes. The rectangle's bottom,
    // rect[1], is never read: the height follows from the tile count and size.
    const float t = (rect[2] - rect[0]) / (float)(tiles[0] * w);
    // With overlap, neighbours share one texel, so the step is one texel shorter. For 256-texel
    // tiles at one unit a texel from x = 0, column 2 starts at 512 without overlap and at 510 with
    // it.
    const float left = rect[0] + (float)(column * (w - o)) * t;
    const float right = left + (float)w * t;
    // Rows go down from the top edge: with rect[3] at 0, row 1 of the same tiles spans y -256 to
    // -512.
    const float top = rect[3] - (float)(row * (h - o)) * t;
    const float bottom = top - (float)h * t;
    // Half a texel in from each edge, about 0.00195 to 0.99805 for 256 texels, so that filtering
    // does not reach past the tile's own texels.
    const float u0 = 0.5f / (float)w, u1 = 1 - 0.5f / (float)w;
    const float v0 = 0.5f / (float)h, v1 = 1 - 0.5f / (float)h;
    out[0] = GmMapTexVertex{left, top, 0, u0, v0};
    out[1] = GmMapTexVertex{left, bottom, 0, u0, v1};
    out[2] = GmMapTexVertex{right, top, 0, u1, v0};
    out[3] = GmMapTexVertex{right, bottom, 0, u1, v1};
}

HGrModel GmMapBuildTileModel(const float rect[4], const unsigned tiles[2], const unsigned tileSize[2], bool overlap,
                             const HGrMaterial* materials) {
    ASSERT(tiles[0] && tiles[1] && tileSize[0] > 1 && tileSize[1] > 1);
    ASSERT(materials);
    // A tile one texel wide or high would have a step of 0 with overlap, which would stack the
    // quads on one another.
    if (!tiles[0] || !tiles[1] || tileSize[0] <= 1 || tileSize[1] <= 1 || !materials)
        return nullptr;
    const unsigned count = tiles[0] * tiles[1];
    std::vector<HGrGeoset> geosets(count, nullptr);
    bool complete = true;
    for (unsigned i = 0; i < tiles[1]; ++i)
        for (unsigned j = 0; j < tiles[0]; ++j) {
            GmMapTexVertex quad[4];
            GmMapTileQuad(rect, tiles, tileSize, overlap, j, i, quad);
            // Same row-by-row index as the materials array, which must hold one entry for each
            // tile. Those handles stay the caller's; only the geosets made here are closed.
            geosets[i * tiles[0] + j] = GrGeosetCreate(4, GM_MAP_TEX_VERTEX_FVF, quad, 6, g_gmMapQuadIndices, 0);
            complete = complete && geosets[i * tiles[0] + j];
        }
    HGrModel model = nullptr;
    if (complete) {
        // GrModelCreate takes an array of untyped pointers, so the handles are copied into one.
        std::vector<const void*> geometry(geosets.begin(), geosets.end());
        model = GrModelCreate(count, geometry.data(), materials, nullptr, nullptr);
        GmMapModelSetIdentity(model);
    }
    for (HGrGeoset geoset : geosets)
        HandleCloseSafe(geoset);
    return model;
}

void GmMapBorderVertices(const float inner[4], float b, const float outer[4], unsigned n,
                         GmMapTexVertex out[GM_MAP_BORDER_VERTICES]) {
    // Texel centres of the ramp's first and last rows: for n = 32, 0.015625 reads 255 (full
    // shading) and 0.984375 reads 0 (none).
    const float lo = 0.5f / (float)n, hi = ((float)n - 0.5f) / (float)n;
    const float x0 = inner[0], y0 = inner[1], x1 = inner[2], y1 = inner[3];
    const float X0 = outer[0], Y0 = outer[1], X1 = outer[2], Y1 = outer[3];
    // g_gmMapBorderIndices refers to these entries by position, so the two tables must change
    // together. Entries 0 to 7 are the ends of the left and right bands, 8 to 11 the inner edges
    // of the top and bottom bands, and 12 to 15 the outer corners. The outside pieces use only lo
    // vertices and so are shaded evenly. With inner {0, -300, 600, 0} and b = 32, entry 1 is (32,
    // 0) and entry 10 is (0, -268).
    const struct {
        float x, y, ramp;
    } table[GM_MAP_BORDER_VERTICES] = {
        {x0, y1, lo},     {x0 + b, y1, hi}, {x0, y0, lo},     {x0 + b, y0, hi}, {x1 - b, y1, hi}, {x1, y1, lo},
        {x1 - b, y0, hi}, {x1, y0, lo},     {x0, y1 - b, hi}, {x1, y1 - b, hi}, {x0, y0 + b, hi}, {x1, y0 + b, hi},
        {X0, Y1, lo},     {X1, Y1, lo},     {X0, Y0, lo},     {X1, Y0, lo},
    };
    for (unsigned i = 0; i < GM_MAP_BORDER_VERTICES; ++i)
        out[i] = GmMapTexVertex{table[i].x, table[i].y, 0, table[i].ramp, table[i].ramp};
}

void GmMapBorderRamp(uint8_t out[GM_MAP_BORDER_RAMP_SIZE * GM_MAP_BORDER_RAMP_SIZE]) {
    // Dividing by the last row's index and not by the row count makes the final row exactly 0; row
    // 1 gives 255 - 8 = 247.
    const unsigned last = GM_MAP_BORDER_RAMP_SIZE - 1;
    for (unsigned row = 0; row < GM_MAP_BORDER_RAMP_SIZE; ++row) {
        // floor(i / 31 * 255) in integers: exact, with no rounding of the fraction.
        const uint8_t value = (uint8_t)(255 - row * 255 / last);
        memset(out + row * GM_MAP_BORDER_RAMP_SIZE, value, GM_MAP_BORDER_RAMP_SIZE);
    }
}

HGrGeoset GmMapBuildBorderGeoset(const float inner[4], float width, const float outer[4], unsigned textureSize) {
    ASSERT(textureSize);
    // The size is a divisor in GmMapBorderVertices. It must also be the ramp's real size, or the
    // coordinates miss the texel centres.
    if (!textureSize)
        return nullptr;
    GmMapTexVertex vertices[GM_MAP_BORDER_VERTICES];
    GmMapBorderVertices(inner, width, outer, textureSize, vertices);
    return GrGeosetCreate(GM_MAP_BORDER_VERTICES, GM_MAP_TEX_VERTEX_FVF, vertices, GM_MAP_BORDER_INDICES,
                          g_gmMapBorderIndices, 0);
}

HGrModel GmMapBuildBorderModel(const float inner[4], float width, const float outer[4]) {
    // Both results go in untested: GmMapModelFromGeoset accepts a null for either and closes the
    // other, so nothing leaks when one fails.
    return GmMapModelFromGeoset(GmMapBuildBorderGeoset(inner, width, outer, GM_MAP_BORDER_RAMP_SIZE),
                                BorderMaterial());
}

HGrModel GmMapModelFromGeoset(HGrGeoset geoset, HGrMaterial material) {
    HGrModel model = nullptr;
    if (material && geoset) {
        const void* geometry = geoset;
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GmMapModelSetIdentity(model);
    }
    // Takes over both handles, unlike GmMapBuildTileModel, which leaves its materials to the
    // caller. Do not close or reuse them after the call.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

int64_t GmMapClampToInt(double value, int64_t lo, int64_t hi) {
    // The negated comparison is also true for a NaN, which therefore gives lo. The cast below is
    // reached only by values inside the range, since converting a double that does not fit an
    // int64_t is undefined. In [0, 5], 7.9 gives 5 and 3.9 gives 3.
    if (!(value >= (double)lo))
        return lo;
    if (value >= (double)hi)
        return hi;
    return (int64_t)value;
}

void GmMapUpdateBorderModel(HGrModel model, const float inner[4], float width, const float outer[4]) {
    ASSERT(model);
    if (!model)
        return;
    HGrGeoset geoset = GmMapBuildBorderGeoset(inner, width, outer, GM_MAP_BORDER_RAMP_SIZE);
    // If the geoset cannot be made, the model keeps its previous shading.
    if (!geoset)
        return;
    // Slot 0 is the only geoset of a model made by GmMapBuildBorderModel; the ramp material stays
    // in place.
    GrModelSetGeoset(model, 0, geoset);
    HandleClose(geoset);
}
