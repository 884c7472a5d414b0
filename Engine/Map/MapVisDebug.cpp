// MapVisDebug: the visibility grid's developer view (map display mode 1): a 256 x 256
// picture of the first 256 x 256 blocks of the window, ground in its tile colours and
// water in blue, with the blocks the grid hides dimmed, drawn over the screen.
#include "Engine/Map/MapVis.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"

#include <cstring>
#include <vector>

namespace {

// Keeps two debug views in file-level state: a CPU picture of the visibility grid and a set of
// coloured wire boxes around the camera's block. The picture takes three steps in order:
// MapVisDebugPaint fills the pixel array, MapVisDebugUpload copies it into a texture on a kept
// quad, and MapVisDebugAddImageModel puts that quad in the caller's model list. The boxes go from
// MapVisDebugBuildLines, through a CPU vertex array, into two dynamic vertex sets behind one kept
// model. Models and sets are made on first use and tested by their handles, so MapVisDebugRelease
// must null what it closes.
constexpr unsigned kVisDebugSide = 256; // pixels, one per block
constexpr unsigned kVisDebugSamples = 2 * kVisDebugSide;
// Stays in the pixels that no terrain sample reaches; the dimming passes still run over them.
constexpr uint16_t kVisDebugOutside = 0x5555;
constexpr uint16_t kVisDebugWater = 0x3391;

uint16_t s_visDebugImage[kVisDebugSide * kVisDebugSide];
uint16_t s_visDebugDim[65536];
bool s_visDebugDimBuilt;
HGrModel s_visDebugImageModel;
HGrModel s_visDebugLineModel;
HGrDynaset s_visDebugLineSets[2];

constexpr unsigned kVisDebugBoxRadius = 16; // blocks each side of the camera's
constexpr float kVisDebugBound = 90000.0f;
constexpr uint32_t kVisDebugSeen = 0xFF00FF00, kVisDebugHidden = 0xFFFF0000, kVisDebugCamera = 0xFF0000FF;

struct MapVisDebugVertex {
    float x, y, z;
    uint32_t color;
};
// The array is copied by memcpy into sets created as position plus diffuse colour, 12 + 4 bytes,
// so padding or a new field here would shift every vertex after the first.
static_assert(sizeof(MapVisDebugVertex) == 16);

TArray<MapVisDebugVertex> s_visDebugLines{1024};

// The 12 edges of a box, each as a triangle {start, end, end} the back end draws as a line.
void VisDebugAddBox(const float lo[3], const float hi[3], uint32_t color) {
    // Corners 0 to 3 go round the box at lo's z and 4 to 7 repeat them at hi's z, so corner k + 4
    // lies straight across from corner k. The edge table relies on this numbering.
    const float c[8][3] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
                           {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    static const uint8_t edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) {
        const MapVisDebugVertex a = {c[e[0]][0], c[e[0]][1], c[e[0]][2], color};
        const MapVisDebugVertex b = {c[e[1]][0], c[e[1]][1], c[e[1]][2], color};
        // Three vertices an edge make 36 a box, the figure MapVisDebugBuildLines divides by when
        // it splits the list.
        ArrayAdd(&s_visDebugLines, a);
        ArrayAdd(&s_visDebugLines, b);
        ArrayAdd(&s_visDebugLines, b);
    }
}

void VisDebugBuildDim() {
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        // Each channel comes out at about half strength with some of the other two mixed in, which
        // pulls colours towards grey. Green has 6 bits and so weighs double for the same factor.
        // White (31, 63, 31) gives 249 >> 4 = 15, 125 >> 2 = 31 and 15, which is 0x7BEF; the
        // results always fit their fields.
        const uint32_t nr = (g + 2 * b + 4 * r) >> 4, ng = (r + g + b) >> 2, nb = (g + 2 * r + 4 * b) >> 4;
        s_visDebugDim[c] = (uint16_t)(nr << 11 | ng << 5 | nb);
    }
    s_visDebugDimBuilt = true;
}

// Dims every pixel whose cell at the level is clear in the normal grid.
void VisDebugDimLevel(unsigned level) {
    const unsigned levelMask = (1u << level) - 1;
    ASSERTMSG(!(kVisDebugSamples & levelMask), "!(DEBUG_CY & levelMask)");
    // Rows of a level are padded to whole 32-bit words, so the row stride must be rounded up
    // before it multiplies cy.
    const unsigned words = ((MAP_CX >> level) + 31) >> 5;
    const uint32_t* grid = MapVisGetLevel(0, level, nullptr);
    for (unsigned y = 0; y < kVisDebugSide; ++y)
        for (unsigned x = 0; x < kVisDebugSide; ++x) {
            // One cell covers 1 << level pixels each way. At level 0 pixel x = 77 is bit 13 of
            // word 2 in its row; at level 3 it falls in cell 9, bit 9 of word 0.
            const unsigned cx = x >> level, cy = y >> level;
            if (!((grid[cy * words + (cx >> 5)] >> (cx & 31)) & 1))
                s_visDebugImage[y * kVisDebugSide + x] = s_visDebugDim[s_visDebugImage[y * kVisDebugSide + x]];
        }
}

} // namespace

// The origin and the intersection {x0, y0, x1, y1} count terrain samples, two to a pixel each way,
// with the far ends exclusive. Smaller z is higher up, so a height below waterZ in number is dry
// ground.
void MapVisDebugPaint(const int32_t origin[2], const int32_t intersection[4], float waterZ) {
    if (!s_visDebugDimBuilt)
        VisDebugBuildDim();
    // The samples may cover only part of the picture, so without this reset pixels of the previous
    // paint would remain.
    for (uint16_t& texel : s_visDebugImage)
        texel = kVisDebugOutside;
    // The samples of the map inside the picture's area, row by row.
    const int32_t x0 = intersection[0] > origin[0] ? intersection[0] : origin[0];
    const int32_t y0 = intersection[1] > origin[1] ? intersection[1] : origin[1];
    // The near ends are held at or above the origin and the far ends at most 512 samples past it,
    // which keeps the halved offsets below within 0 to 255.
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
        const uint16_t* colors = MapGetTerrainTileColors(&colorCount); // RGB 565 already
        const uint32_t rect[4] = {(uint32_t)x0, (uint32_t)y0, (uint32_t)x1, (uint32_t)y1};
        BlockGridCursor<float> heights;
        BlockGridCursor<uint8_t> tiles;
        MapGetTerrainHeightCursor(&heights, rect);
        MapGetTerrainTileCursor(&tiles, rect);
        const unsigned count = (unsigned)(x1 - x0) * (unsigned)(y1 - y0);
        for (unsigned i = 0; i < count; ++i) {
            // The position is worked out from i alone while the cursors step by themselves, so
            // both cursors must move exactly once per sample. With x0 = 4 and x1 = 10 a row has 6
            // samples, and i = 8 is sx = 6 in the second row.
            const int32_t sx = x0 + (int32_t)(i % (unsigned)(x1 - x0)), sy = y0 + (int32_t)(i / (unsigned)(x1 - x0));
            // Four samples share a pixel and the last one written stays: offsets (10, 6), (11, 6),
            // (10, 7) and (11, 7) all land on pixel (5, 3), which keeps the colour of (11, 7).
            const unsigned xImage = (unsigned)(sx - origin[0]) >> 1, yImage = (unsigned)(sy - origin[1]) >> 1;
            ASSERTMSG(xImage < kVisDebugSide, "xImage < DEBUG_CX");
            ASSERTMSG(yImage < kVisDebugSide, "yImage < DEBUG_CY");
            const float height = heights.cell ? *heights.cell : 0.0f;
            const uint8_t tile = tiles.cell ? *tiles.cell : 0;
            uint16_t texel = kVisDebugWater;
            // A tile number beyond the colour table, or a missing table, gives black instead of a
            // read past its end.
            if (height < waterZ)
                texel = tile < colorCount && colors ? colors[tile] : (uint16_t)0;
            if (xImage < kVisDebugSide && yImage < kVisDebugSide)
                s_visDebugImage[yImage * kVisDebugSide + xImage] = texel;
            // The cursors are not stepped after the last sample, where the rectangle has no next
            // cell.
            if (i + 1 < count) {
                if (heights.cell)
                    TrnGridCursorNext(&heights);
                if (tiles.cell)
                    TrnGridByteCursorNext(&tiles);
            }
        }
    }
    // Both passes work on the same pixels, so one that is clear at the finest and the coarsest
    // level is dimmed twice: water goes from 0x3391 to 0x2986 and then to 0x10A2.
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
    // Without memory the quad keeps the material of the last upload.
    if (!bits)
        return;
    memcpy(bits[0], s_visDebugImage, sizeof(s_visDebugImage));
    // The texture takes over the pixel memory with this flag, so bits must not be freed or used
    // afterwards.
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

void MapVisDebugBuildLines(const float corner[2], const uint32_t cameraBlock[2]) {
    ArraySetCount(&s_visDebugLines, 0);
    const uint32_t* level0 = MapVisGetLevel(0, 0, nullptr);
    // Signed copies let the range run below zero near the map's edge, where the test in the loop
    // skips those blocks. The range is half open: 32 x 32 blocks at most, 1024 boxes or 36864
    // vertices.
    const int32_t cx = (int32_t)cameraBlock[0], cy = (int32_t)cameraBlock[1], r = (int32_t)kVisDebugBoxRadius;
    for (int32_t j = cy - r; j < cy + r; ++j)
        for (int32_t i = cx - r; i < cx + r; ++i) {
            if (i < 0 || j < 0 || i >= (int32_t)MAP_CX || j >= (int32_t)MAP_CY)
                continue;
            const MapVisBlock* block = MapVisGetBlock((unsigned)i, (unsigned)j);
            // World y falls as j grows, so the row's far edge gives the smaller y. With the corner
            // at (0, 0), block (2, 3) spans x 384 to 576 and y -768 to -576.
            const float lo[3] = {corner[0] + 192.0f * (float)i, corner[1] - 192.0f * (float)(j + 1), block->top};
            const float hi[3] = {lo[0] + 192.0f, corner[1] - 192.0f * (float)j, block->bottom};
            uint32_t color = (level0[j * MAP_CX_DWORDS + (i >> 5)] >> (i & 31)) & 1 ? kVisDebugSeen : kVisDebugHidden;
            if (i == cx && j == cy)
                color = kVisDebugCamera;
            VisDebugAddBox(lo, hi, color);
        }
    if (!s_visDebugLineModel) {
        HGrTexture white = GrBuildSolidTexture(0xFFFFFFFF);
        const uint32_t op[1] = {0};
        HGrMaterial material = GrMaterialCreate(1, &white, op, nullptr, nullptr, nullptr, 0, 0);
        HandleCloseSafe(white);
        const HGrMaterial materials[2] = {material, material};
        for (HGrDynaset& set : s_visDebugLineSets)
            set = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_DIFFUSE, 0);
        const void* geometry[2] = {s_visDebugLineSets[0], s_visDebugLineSets[1]};
        s_visDebugLineModel = GrModelCreate(2, geometry, materials, nullptr, nullptr);
        HandleCloseSafe(material);
    }
    // Half the lines (whole boxes) in each set, so that 16-bit indices reach them all.
    const unsigned boxes = s_visDebugLines.Count() / 36, firstHalf = (boxes + 1) / 2 * 36;
    const unsigned counts[2] = {firstHalf, s_visDebugLines.Count() - firstHalf};
    const float boundMin[3] = {-kVisDebugBound, -kVisDebugBound, -kVisDebugBound};
    const float boundMax[3] = {kVisDebugBound, kVisDebugBound, kVisDebugBound};
    // The offset moves on by this set's count before k changes, and a skipped set still passes
    // through that step, so the second set reads from the right place.
    for (unsigned k = 0, first = 0; k < 2; first += counts[k], ++k) {
        if (!s_visDebugLineSets[k])
            continue;
        if (counts[k]) {
            void* vertices = GrDynasetLockVertices(s_visDebugLineSets[k], counts[k]);
            if (vertices)
                memcpy(vertices, s_visDebugLines.Data() + first, counts[k] * sizeof(MapVisDebugVertex));
            GrDynasetUnlockVertices(s_visDebugLineSets[k], boundMin, boundMax);
        }
        // Indices start at 0 again in each set because they count from its own first vertex. An
        // empty set still gets its index count set to 0, so boxes of an earlier call are not
        // drawn.
        std::vector<uint16_t> indices(counts[k]);
        for (unsigned n = 0; n < counts[k]; ++n)
            indices[n] = (uint16_t)n;
        GrDynasetSetIndices(s_visDebugLineSets[k], counts[k], indices.empty() ? nullptr : indices.data());
    }
}

unsigned MapVisDebugLineVertexCount() {
    return s_visDebugLines.Count();
}

void MapVisDebugAddLineModel(TArray<HGrModel>* models) {
    if (s_visDebugLineModel)
        ArrayAdd(models, s_visDebugLineModel);
}

void MapVisDebugAddImageModel(TArray<HGrModel>* models) {
    if (!s_visDebugImageModel)
        return;
    // GrModelSetView has to run while both transforms are identity; the pops then give the caller
    // its own view and projection back.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrModelSetView(s_visDebugImageModel);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    ArrayAdd(models, s_visDebugImageModel);
}

// The dim table is plain data and stays built. The next upload or line build finds null handles
// and creates its objects again.
void MapVisDebugRelease() {
    HandleCloseSafe(s_visDebugImageModel);
    s_visDebugImageModel = nullptr;
    HandleCloseSafe(s_visDebugLineModel);
    s_visDebugLineModel = nullptr;
    for (HGrDynaset& set : s_visDebugLineSets) {
        HandleCloseSafe(set);
        set = nullptr;
    }
    ArrayClear(&s_visDebugLines);
}
