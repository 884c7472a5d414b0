// MapVisDebug: the visibility grid's developer view (map display mode 1): a 256 x 256
// picture of the first 256 x 256 blocks of the window, ground in its tile colours and
// water in blue, with the blocks the grid hides dimmed, drawn over the screen.
#include "Engine/Map/MapVis.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"

#include <cstring>

namespace {

constexpr unsigned kVisDebugSide = 256; // pixels, one per block
constexpr unsigned kVisDebugSamples = 2 * kVisDebugSide;
constexpr uint16_t kVisDebugOutside = 0x5555;
constexpr uint16_t kVisDebugWater = 0x3391;

uint16_t s_visDebugImage[kVisDebugSide * kVisDebugSide];
uint16_t s_visDebugDim[65536];
bool s_visDebugDimBuilt;
HGrModel s_visDebugImageModel;

void VisDebugBuildDim() {
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        const uint32_t nr = (g + 2 * b + 4 * r) >> 4, ng = (r + g + b) >> 2, nb = (g + 2 * r + 4 * b) >> 4;
        s_visDebugDim[c] = (uint16_t)(nr << 11 | ng << 5 | nb);
    }
    s_visDebugDimBuilt = true;
}

uint16_t VisDebug565(uint32_t argb) {
    return (uint16_t)(((argb >> 19) & 31) << 11 | ((argb >> 10) & 63) << 5 | ((argb >> 3) & 31));
}

// Dims every pixel whose cell at the level is clear in the normal grid.
void VisDebugDimLevel(unsigned level) {
    const unsigned levelMask = (1u << level) - 1;
    ASSERTMSG(!(kVisDebugSamples & levelMask), "!(DEBUG_CY & levelMask)");
    const unsigned words = ((MAP_CX >> level) + 31) >> 5;
    const uint32_t* grid = MapVisGetLevel(0, level, nullptr);
    for (unsigned y = 0; y < kVisDebugSide; ++y)
        for (unsigned x = 0; x < kVisDebugSide; ++x) {
            const unsigned cx = x >> level, cy = y >> level;
            if (!((grid[cy * words + (cx >> 5)] >> (cx & 31)) & 1))
                s_visDebugImage[y * kVisDebugSide + x] = s_visDebugDim[s_visDebugImage[y * kVisDebugSide + x]];
        }
}

} // namespace

void MapVisDebugPaint(const int32_t origin[2], const int32_t intersection[4], float waterZ) {
    if (!s_visDebugDimBuilt)
        VisDebugBuildDim();
    for (uint16_t& texel : s_visDebugImage)
        texel = kVisDebugOutside;
    // The samples of the map inside the picture's area, row by row.
    const int32_t x0 = intersection[0] > origin[0] ? intersection[0] : origin[0];
    const int32_t y0 = intersection[1] > origin[1] ? intersection[1] : origin[1];
    const int32_t xEnd = origin[0] + (int32_t)kVisDebugSamples, yEnd = origin[1] + (int32_t)kVisDebugSamples;
    int32_t x1 = intersection[2] < xEnd ? intersection[2] : xEnd;
    int32_t y1 = intersection[3] < yEnd ? intersection[3] : yEnd;
    // Only the samples the terrain has (it may be smaller than the map's rectangle).
    uint32_t dims[2] = {0, 0};
    if (MapContext* map = MapGetContext(); map && map->terrain)
        TrnGetDims((const TrnTerrain*)map->terrain, dims);
    x1 = x1 < (int32_t)dims[0] ? x1 : (int32_t)dims[0];
    y1 = y1 < (int32_t)dims[1] ? y1 : (int32_t)dims[1];
    if (x0 < x1 && y0 < y1) {
        uint32_t colorCount = 0;
        const uint32_t* colors = MapGetTerrainTileColors(&colorCount);
        const uint32_t rect[4] = {(uint32_t)x0, (uint32_t)y0, (uint32_t)x1, (uint32_t)y1};
        BlockGridCursor<float> heights;
        BlockGridCursor<uint8_t> tiles;
        MapGetTerrainHeightCursor(&heights, rect);
        MapGetTerrainTileCursor(&tiles, rect);
        const unsigned count = (unsigned)(x1 - x0) * (unsigned)(y1 - y0);
        for (unsigned i = 0; i < count; ++i) {
            const int32_t sx = x0 + (int32_t)(i % (unsigned)(x1 - x0)), sy = y0 + (int32_t)(i / (unsigned)(x1 - x0));
            const unsigned xImage = (unsigned)(sx - origin[0]) >> 1, yImage = (unsigned)(sy - origin[1]) >> 1;
            ASSERTMSG(xImage < kVisDebugSide, "xImage < DEBUG_CX");
            ASSERTMSG(yImage < kVisDebugSide, "yImage < DEBUG_CY");
            const float height = heights.cell ? *heights.cell : 0.0f;
            const uint8_t tile = tiles.cell ? *tiles.cell : 0;
            uint16_t texel = kVisDebugWater;
            if (height < waterZ)
                texel = tile < colorCount && colors ? VisDebug565(colors[tile]) : (uint16_t)0;
            if (xImage < kVisDebugSide && yImage < kVisDebugSide)
                s_visDebugImage[yImage * kVisDebugSide + xImage] = texel;
            if (i + 1 < count) {
                if (heights.cell)
                    TrnGridCursorNext(&heights);
                if (tiles.cell)
                    TrnGridByteCursorNext(&tiles);
            }
        }
    }
    VisDebugDimLevel(0);
    VisDebugDimLevel(MAP_VIS_MIP_LEVELS - 1);
}

const uint16_t* MapVisDebugImage() {
    return s_visDebugImage;
}

uint16_t MapVisDebugDim(uint16_t texel) {
    if (!s_visDebugDimBuilt)
        VisDebugBuildDim();
    return s_visDebugDim[texel];
}

// The picture becomes a texture on a quad drawn with identity view and projection;
// later frames only give the quad a new material.
void MapVisDebugUpload() {
    const ImgDims dims = {kVisDebugSide, kVisDebugSide};
    void** bits = ImgMemAlloc(GR_FORMAT_RGB565, dims, 1, nullptr);
    if (!bits)
        return;
    memcpy(bits[0], s_visDebugImage, sizeof(s_visDebugImage));
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_RGB565, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);
    const uint32_t op[1] = {0}, flags[1] = {0x180};
    HGrMaterial material = GrMaterialCreate(1, &texture, op, flags, nullptr, nullptr, 0, 0);
    HandleCloseSafe(texture);
    if (!s_visDebugImageModel) {
        const float rect[4] = {-1.0f / 256, 1.0f / 512, -1.0f / 512, 1.0f / 256};
        s_visDebugImageModel = GrBuildRectModel(rect, 1.0f / 256, 1, material);
    } else {
        GrModelSetMaterialAll(s_visDebugImageModel, material);
    }
    HandleCloseSafe(material);
}

void MapVisDebugAddImageModel(TArray<HGrModel>* models) {
    if (!s_visDebugImageModel)
        return;
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrModelSetView(s_visDebugImageModel);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    ArrayAdd(models, s_visDebugImageModel);
}

void MapVisDebugRelease() {
    HandleCloseSafe(s_visDebugImageModel);
    s_visDebugImageModel = nullptr;
}
