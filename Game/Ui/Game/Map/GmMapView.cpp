// GmMapView: the picture of one world as the map window and the world map show it.
// Three picture layers of rising resolution (parchment tiles, satellite tiles, streamed
// 512 x 512 chunks), the detailed two hidden where the character has not explored
// (GmMapFog.cpp), under the overlays: frontier ribbons, paper texture, the world map's
// animated layers, the mission's trail, the border shading and two markers.
//
// Guarantees: chunk files are outside data read in the background; a chunk whose file is
// missing or does not decode stays a hole showing the layers below, and a device that
// cannot draw the chunk material stops chunk streaming for the view's life (the
// satellite layer serves alone). At most one chunk finishes decoding a tick, except in
// the first refresh after construction, which loads what it finds at once. Chunks stay
// loaded ten seconds after they leave the window. Every handle the view made is closed
// with it. Rectangles of any value give bounded loops.
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// File ids of the view's textures; FileTexture turns each into a path when it loads it.
constexpr uint32_t FOG_RAMP_FILE = 52024;
constexpr uint32_t LAYER_A_FILES[2] = {78881, 78880};
constexpr uint32_t LAYER_B_FILE = 72304;
constexpr uint32_t PAPER_FILE = 72168;
constexpr uint32_t TRAIL_FILE = 66630;
constexpr uint32_t MARKER_FILE = 111829;

// The blend operation shared by the view's materials: one-layer ones, the first stage of layer A,
// and the chunk material's single pass.
constexpr uint32_t TILE_TEXOP = GR_TEXOP_BLEND_TEXTURE_ALPHA;
constexpr uint32_t TILE_LAYER_FLAGS = 0x19A;
constexpr uint32_t TRAIL_LAYER_FLAGS = 0x192;
constexpr uint32_t MARKER_LAYER_FLAGS = 0x99A;
constexpr uint32_t MAP_MATERIAL_FLAGS = 0x3E0;
constexpr unsigned OVERLAY_SORT = 15;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t FILE_TEXTURE_FLAGS = 0x10;
constexpr uint32_t SATELLITE_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS;

constexpr float PAPER_SCALE_DIVISOR = 192;
constexpr float ANIMATION_SCALE_DIVISOR = 6144;
constexpr float BORDER_WIDE = 85, BORDER_NARROW = 16;
// A trail grid cell is 1152 / 96 = 12 picture units wide; UpdateTrail uses this ratio in both
// directions, from player to cell and from cell to point.
constexpr float TRAIL_CELL_UNITS = 1152, PIXEL_UNITS = 96;
// Positions inside a cell are six-bit values, so 63 is the largest and lands exactly on the cell's
// far edge.
constexpr float TRAIL_SUB_STEPS = 63;
constexpr float TRAIL_HALF_SIZE = 4;
// Each point takes four vertices, so 16384 points end at index 16383 * 4 + 3 = 65535, the last a
// uint16_t can hold.
constexpr unsigned TRAIL_POINT_LIMIT = 0x10000 / 4; // 16-bit indices
constexpr float MARKER_SIZE = 24;
// Distance from the player, in picture units, below which RenderMarker fades a marker out.
constexpr float MARKER_NEAR = 36;
constexpr float MARKER_SPIN = 3.14159265358979f / 8; // radians a second: a turn in 16 s
constexpr float TWO_PI = 6.28318530717959f;
// An infinite coordinate stands for "no position"; Shown tests for it and ClearMarkers writes it.
constexpr float INF = INFINITY;

// The vertex written straight into geosets and the trail's locked buffer, so its field order and
// size have to agree with GM_MAP_TEX_VERTEX_FVF: five packed floats, 20 bytes.
struct QuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 20);

// Loads a texture by file id. The caller owns the handle and closes it once a material has been
// made from it.
HGrTexture FileTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    return GrTextureCreateFromFile(path, flags);
}

HGrMaterial OneLayerMaterial(HGrTexture texture, uint32_t layerFlags, unsigned sort) {
    // Passing a missing texture through as a missing material lets callers test only the material.
    // The texture stays the caller's to close, whether or not a material comes back.
    if (!texture)
        return nullptr;
    const uint32_t op = TILE_TEXOP;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, MAP_MATERIAL_FLAGS, sort);
}

// The picture quad: x 0..W, y -H..0 in model space; u 0..1 across, v from 0 at the top
// to chunkCY / chunkCX at the bottom, so its texture repeats in square tiles.
HGrGeoset PictureQuad(float width, float height, float vBottom) {
    // Bottom-left, top-left, bottom-right, top-right.
    const QuadVertex vertices[4] = {
        {0, -height, 0, 0, vBottom},
        {0, 0, 0, 0, 0},
        {width, -height, 0, 1, vBottom},
        {width, 0, 0, 1, 0},
    };
    // Two triangles sharing the diagonal from top-left to bottom-right, both wound the same way
    // round.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GM_MAP_TEX_VERTEX_FVF, vertices, 6, indices, 0);
}

// Centred on the origin with sides of 1, so RenderMarker can rotate it about its middle and a
// scale factor equals the side length in picture units.
HGrGeoset UnitSquare() {
    const QuadVertex vertices[4] = {
        {-0.5f, -0.5f, 0, 0, 1},
        {-0.5f, 0.5f, 0, 0, 0},
        {0.5f, -0.5f, 0, 1, 1},
        {0.5f, 0.5f, 0, 1, 0},
    };
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GM_MAP_TEX_VERTEX_FVF, vertices, 6, indices, 0);
}

// Sets a model's texture transform in a slot: translate, then scale.
void SetTextureTransform(HGrModel model, unsigned slot, float tx, float ty, float scale) {
    // Layers whose texture or material failed have no model; callers such as Tick pass them in
    // without checking.
    if (!model)
        return;
    // The transform is built on a pushed stack entry and popped after the model has taken it, so
    // the surrounding texture transform is left as it was.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float offset[3] = {tx, ty, 0};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
    GrTransformScale(GR_TRANSFORM_TEXTURE, scale);
    GrModelSetTextureTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// One infinite coordinate is enough to hide a position.
bool Shown(float x, float y) {
    return !std::isinf(x) && !std::isinf(y);
}

// Full colour with the given alpha in the top byte: White(0x80) is 0x80FFFFFF. It fades a model
// without tinting it.
uint32_t White(uint32_t alpha) {
    return alpha << 24 | 0xFFFFFF;
}

// The same value in alpha and in all three colour bytes: Grey(0x80) is 0x80808080, so colour dims
// together with opacity.
uint32_t Grey(uint32_t g) {
    return g << 24 | g << 16 | g << 8 | g;
}

// Maps 0..1 to 0..255, rounding down: 0.5 gives 127, 1 gives 255. The clamp comes before the cast
// because converting a negative or too large float to an unsigned integer is undefined.
uint32_t Byte(float value) {
    return (uint32_t)std::clamp(std::floor(value * 255), 0.0f, 255.0f);
}

// Column in the low half, row in the high half: chunk (3, 2) becomes 0x0000000200000003. Insertion
// and lookup both go through here, so they agree on the key.
uint64_t ChunkKey(uint32_t x, uint32_t y) {
    return (uint64_t)x | (uint64_t)y << 32;
}

} // namespace

// The sizes come first because every later step scales by them. Tick(0) comes last because it
// walks the chunk lists and sets transforms on the animated layers, which have to exist by then.
CGmMapView::CGmMapView(uint32_t world, uint32_t flags) : m_flags(flags), m_world(world) {
    // The hash holds every chunk and is what ownership follows. The waiting and fading lists
    // thread through the same stateLink, so a chunk can be in at most one of them and has to be
    // unlinked from one before it joins the other.
    m_chunks = new THash<GmMapChunk>(HASH_OFFSET(GmMapChunk, hashLink));
    m_waiting = new TList<GmMapChunk>(LIST_OFFSET(GmMapChunk, stateLink));
    m_fading = new TList<GmMapChunk>(LIST_OFFSET(GmMapChunk, stateLink));
    // Both markers start hidden and without a model; step 10 supplies the models and SetMarkers
    // the positions.
    for (Marker& marker : m_markers)
        marker = Marker{INF, INF, 0, nullptr};

    // 1. The row's sizes.
    ASSERT(world < WORLDS);
    // A world outside the table gives no row, and the sizes then keep their initial values.
    const ConstWorldData* row = world < WORLDS ? ConstWorldGetData(world) : nullptr;
    // These four counts are needed nonzero because satelliteCX and the width made from chunkCX
    // serve as divisors below. The parchment counts may be zero; step 6 is then skipped.
    if (row && row->satelliteCX && row->satelliteCY && row->chunkCX && row->chunkCY) {
        m_parchmentCX = row->parchmentCX;
        m_parchmentCY = row->parchmentCY;
        m_satelliteCX = row->satelliteCX;
        m_satelliteCY = row->satelliteCY;
        m_chunkCX = row->chunkCX;
        m_chunkCY = row->chunkCY;
        // One satellite texel covers 8 picture units. With 512-unit chunks, 32 chunk columns over
        // 8 satellite columns give 32 * 512 / 8 / 8 = 256 texels a tile.
        m_satelliteTile = m_chunkCX * GM_MAP_CHUNK_SIZE / 8 / m_satelliteCX;
        m_width = (float)(m_chunkCX * GM_MAP_CHUNK_SIZE);
        m_height = (float)(m_chunkCY * GM_MAP_CHUNK_SIZE);
        // Words 8 to 11: the valid picture rectangle x0, y0, x1, y1.
        const float valid[4] = {(float)row->originX, -(float)row->height, (float)row->width, -(float)row->originY};
        // All three rectangles are in model space, where y points up, hence the negated values.
        // They start equal and then part: the world rectangle follows SetWorldRect, and the extent
        // also grows with the camera in SetViewRect.
        memcpy(m_validRect, valid, sizeof(valid));
        memcpy(m_worldRect, valid, sizeof(valid));
        memcpy(m_extent, valid, sizeof(valid));
    }

    // 2. The fog ramp of the chunk material.
    m_fogRamp = FileTexture(FOG_RAMP_FILE, FILE_TEXTURE_FLAGS);

    // A picture 2048 wide and 3072 high gets 1.5, so texture squares stay square. Without a width
    // the ratio would divide by zero, so 1 stands in.
    const float vBottom = m_width > 0 ? m_height / m_width : 1;
    // 3. The world map's animated layers.
    if (m_flags & GM_MAP_VIEW_ANIMATED) {
        // Layer A multiplies two textures and is made only if both load.
        HGrTexture textures[2] = {FileTexture(LAYER_A_FILES[0], FILE_TEXTURE_FLAGS),
                                  FileTexture(LAYER_A_FILES[1], FILE_TEXTURE_FLAGS)};
        const uint32_t ops[2] = {TILE_TEXOP, GR_TEXOP_MODULATE};
        const uint32_t layerFlags[2] = {TILE_LAYER_FLAGS, 0};
        // Each stage has its own transform slot, which lets Tick move the two textures at
        // different speeds and scales.
        const int32_t transforms[2] = {0, 1};
        HGrMaterial material = textures[0] && textures[1]
                                   ? GrMaterialCreate(2, textures, ops, layerFlags, nullptr, transforms,
                                                      MAP_MATERIAL_FLAGS, GR_SORT_DEFAULT)
                                   : nullptr;
        // The material keeps what it needs of the textures, so the local handles are closed
        // whether or not it was made.
        for (HGrTexture t : textures)
            HandleCloseSafe(t);
        m_layerA = GmMapModelFromGeoset(PictureQuad(m_width, m_height, vBottom), material);

        HGrTexture textureB = FileTexture(LAYER_B_FILE, FILE_TEXTURE_FLAGS);
        const uint32_t opB = TILE_TEXOP, flagsB = TILE_LAYER_FLAGS;
        const int32_t transformB = 0;
        HGrMaterial materialB =
            textureB ? GrMaterialCreate(1, &textureB, &opB, &flagsB, nullptr, &transformB, MAP_MATERIAL_FLAGS,
                                        GR_SORT_DEFAULT)
                     : nullptr;
        HandleCloseSafe(textureB);
        m_layerB = GmMapModelFromGeoset(PictureQuad(m_width, m_height, vBottom), materialB);
    }

    // 4. The paper overlay.
    {
        HGrTexture texture = FileTexture(PAPER_FILE, FILE_TEXTURE_FLAGS);
        const uint32_t op = TILE_TEXOP, layerFlags = TILE_LAYER_FLAGS;
        const int32_t transform = 0;
        HGrMaterial material = texture ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, &transform,
                                                          MAP_MATERIAL_FLAGS, GR_SORT_DEFAULT)
                                       : nullptr;
        HandleCloseSafe(texture);
        m_paper = GmMapModelFromGeoset(PictureQuad(m_width, m_height, vBottom), material);
        // The paper does not drift, so its transform is set once here. For a picture 1920 wide and
        // at least as high the scale is 10: the texture repeats every 192 units.
        SetTextureTransform(m_paper, 0, 0, 0, std::min(m_width, m_height) / PAPER_SCALE_DIVISOR);
    }

    // 5. The border shading.
    RebuildBorder();

    // The whole picture in model space: left, bottom, right, top.
    const float picture[4] = {0, -m_height, m_width, 0};
    // 6. The parchment layer: opaque black where a tile has no file.
    if (m_parchmentCX && m_parchmentCY) {
        // Tiles are added row by row from here on, and the tile model needs one material for each.
        const unsigned count = m_parchmentCX * m_parchmentCY;
        TArray<HGrMaterial> materials;
        bool complete = true;
        for (unsigned i = 0; i < m_parchmentCY; ++i)
            for (unsigned j = 0; j < m_parchmentCX; ++j) {
                // Only worlds below WORLD_TILED are looked up in the tile path table; others take
                // the black tile for every cell.
                const char16_t* path = world < WORLD_TILED ? ConstWorldMapGetParchmentFile(world, {j, i}) : nullptr;
                HGrTexture texture = path ? GrTextureCreateFromFile(path, FILE_TEXTURE_FLAGS) : nullptr;
                if (!texture)
                    texture = GrBuildSolidTexture(BLACK);
                HGrMaterial material = OneLayerMaterial(texture, TILE_LAYER_FLAGS, GR_SORT_DEFAULT);
                HandleCloseSafe(texture);
                // One missing material cancels the whole layer, because the tile builder takes a
                // full grid. Null entries are still added and are skipped over when the array is
                // closed.
                complete = complete && material;
                ArrayAdd(&materials, material);
            }
        const unsigned tiles[2] = {m_parchmentCX, m_parchmentCY};
        const unsigned tileSize[2] = {GM_MAP_CHUNK_SIZE, GM_MAP_CHUNK_SIZE};
        if (complete && materials.Count() == count)
            m_parchment = GmMapBuildTileModel(picture, tiles, tileSize, true, materials.Data());
        for (HGrMaterial m : materials)
            HandleCloseSafe(m);
    }

    // 7. The satellite layer: empty DXT3 tiles filled from their files, then the
    // explored alpha of the whole layer.
    if (m_satelliteTile >= GM_MAP_DXT_BLOCK) {
        // Reached only when a tile is at least one compression block wide; smaller tiles get no
        // satellite layer.
        const ImgDims dims = {m_satelliteTile, m_satelliteTile};
        TArray<HGrMaterial> materials;
        bool complete = true;
        for (unsigned i = 0; i < m_satelliteCY; ++i)
            for (unsigned j = 0; j < m_satelliteCX; ++j) {
                // The tile is created modifiable and the file copied into it, since the explored
                // alpha is written into the texture later. DXT3 stores alpha apart from colour, so
                // alpha can change without touching the picture.
                HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_DXT3, dims, 1, SATELLITE_TEXTURE_FLAGS);
                const char16_t* path = world < WORLD_TILED ? ConstWorldMapGetSatelliteFile(world, {j, i}) : nullptr;
                if (texture && path) {
                    HGrTexture source = GrTextureCreateFromFile(path, FILE_TEXTURE_FLAGS);
                    if (source) {
                        const ImgDims origin = {0, 0};
                        GrTextureBltAll(texture, origin, source, 0);
                        HandleClose(source);
                    }
                }
                complete = complete && texture;
                // The view keeps these handles beyond the materials so the alpha can be updated
                // later; the destructor closes them. A failed texture is stored as null, keeping
                // the row-by-row positions intact.
                ArrayAdd(&m_satelliteTextures, texture);
                HGrMaterial material = OneLayerMaterial(texture, TILE_LAYER_FLAGS, GR_SORT_DEFAULT);
                complete = complete && material;
                ArrayAdd(&materials, material);
            }
        if (complete) {
            // Runs after the copies, which would otherwise overwrite the alpha, and only when each
            // texture exists. The rectangle is in satellite texels and covers the whole layer.
            UpdateSatelliteAlpha(0, 0, m_satelliteCX * m_satelliteTile, m_satelliteCY * m_satelliteTile);
            const unsigned tiles[2] = {m_satelliteCX, m_satelliteCY};
            const unsigned tileSize[2] = {m_satelliteTile, m_satelliteTile};
            m_satellite = GmMapBuildTileModel(picture, tiles, tileSize, false, materials.Data());
        }
        for (HGrMaterial m : materials)
            HandleCloseSafe(m);
    }

    // 8. The frontier.
    m_frontier = new CGmMapFrontier(world);
    m_frontier->BuildFrontierModels(&m_frontierModels);

    // 9. The trail.
    m_trailSet = GrDynasetCreate(GM_MAP_TEX_VERTEX_FVF, 0);
    if (m_trailSet) {
        // The material holds the texture; the view keeps no handle of its own to it.
        HGrTexture texture = FileTexture(TRAIL_FILE, FILE_TEXTURE_FLAGS);
        HGrMaterial material = OneLayerMaterial(texture, TRAIL_LAYER_FLAGS, OVERLAY_SORT);
        HandleCloseSafe(texture);
        if (material) {
            // The model refers to the dynamic set itself, so UpdateTrail can refill the set
            // without making a new model. The view holds on to both handles.
            const void* geometry = m_trailSet;
            m_trail = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            GmMapModelSetIdentity(m_trail);
            HandleClose(material);
        }
    }

    // 10. The markers: the right half of their texture is the arrow, the left the mark.
    for (unsigned i = 0; i < 2; ++i) {
        // Each marker gets a model of its own, because colour, texture transform and visibility
        // are set per model.
        HGrTexture texture = FileTexture(MARKER_FILE, FILE_TEXTURE_FLAGS);
        HGrMaterial material = OneLayerMaterial(texture, MARKER_LAYER_FLAGS, OVERLAY_SORT);
        HandleCloseSafe(texture);
        m_markers[i].model = GmMapModelFromGeoset(UnitSquare(), material);
        // The marker stays switched off until SetMarkers gives it a position.
        if (m_markers[i].model)
            GrModelSetSubmodelFlag(m_markers[i].model, 0);
    }

    // 11.
    Tick(0);
}

CGmMapView::~CGmMapView() {
    // Chunks go before the lists and the hash, because DestroyChunk unlinks from them. It removes
    // the head each time, so the loop ends when the hash is empty.
    while (GmMapChunk* chunk = m_chunks->Head())
        DestroyChunk(chunk);
    delete m_fading;
    delete m_waiting;
    delete m_chunks;
    for (HGrModel model : m_frontierModels)
        HandleCloseSafe(model);
    ArrayClear(&m_frontierModels);
    delete m_frontier;
    for (HGrTexture texture : m_satelliteTextures)
        HandleCloseSafe(texture);
    ArrayClear(&m_satelliteTextures);
    for (Marker& marker : m_markers)
        HandleCloseSafe(marker.model);
    for (HGrModel model : {m_layerA, m_layerB, m_paper, m_border, m_trail, m_parchment, m_satellite})
        HandleCloseSafe(model);
    HandleCloseSafe(m_trailSet);
    HandleCloseSafe(m_fogRamp);
}

// ---- chunk streaming ------------------------------------------------------------------------------

GmMapChunk* CGmMapView::FindChunk(uint32_t x, uint32_t y) const {
    return HashFindKey8(m_chunks, ChunkKey(x, y));
}

// Takes the chunk out of its state list and the hash before freeing it. A caller walking the hash
// has to fetch the next chunk first.
void CGmMapView::DestroyChunk(GmMapChunk* chunk) {
    HandleCloseSafe(chunk->file);
    HandleCloseSafe(chunk->model);
    chunk->stateLink.Unlink();
    m_chunks->Remove(chunk);
    delete chunk;
}

// Takes the visible rectangle in picture units, y downward, and turns it into a window of chunk
// columns and rows.
void CGmMapView::SetChunkRect(const float rect[4]) {
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    // Counts are recomputed only when the size changes by more than 0.01, so scrolling with small
    // float differences does not make them flicker.
    if (std::fabs(w - m_chunkRectSize[0]) > 0.01f || std::fabs(h - m_chunkRectSize[1]) > 0.01f) {
        m_chunkRectSize[0] = w;
        m_chunkRectSize[1] = h;
        // Whatever the rectangle, the window never needs more cells than the picture has.
        const int64_t limitX = (int64_t)m_chunkCX + 1, limitY = (int64_t)m_chunkCY + 1;
        // The extra cell covers a window that starts partway into a chunk. With 512-unit chunks,
        // width 1000 gives ceil(1.95) + 1 = 3, and a window from 500 to 1500 does touch columns 0,
        // 1 and 2.
        m_columns = (uint32_t)GmMapClampToInt(std::ceil((double)w / GM_MAP_CHUNK_SIZE) + 1, 0, limitX);
        m_rows = (uint32_t)GmMapClampToInt(std::ceil((double)h / GM_MAP_CHUNK_SIZE) + 1, 0, limitY);
    }
    // Limiting the first cell to 2^40 either way keeps the later addition of the column count far
    // from integer overflow. A window starting at -100 begins at column -1, and RefreshChunks
    // clips it.
    const int64_t far = (int64_t)1 << 40;
    m_firstColumn = GmMapClampToInt(std::floor((double)rect[0] / GM_MAP_CHUNK_SIZE), -far, far);
    m_firstRow = GmMapClampToInt(std::floor((double)rect[1] / GM_MAP_CHUNK_SIZE), -far, far);
    m_chunkOrigin[0] = rect[0];
    m_chunkOrigin[1] = rect[1];
    RefreshChunks();
}

// Makes an entry for each chunk in the window that lacks one and stamps all that exist as used
// now. Tick calls it too, so a window that does not move keeps its chunks alive.
void CGmMapView::RefreshChunks() {
    // Half-open range clipped to the picture: first column -1 with 3 columns leaves columns 0 and
    // 1. A window entirely outside gives an empty range.
    const int64_t c0 = std::max<int64_t>(m_firstColumn, 0), c1 = std::min<int64_t>(m_firstColumn + m_columns, m_chunkCX);
    const int64_t r0 = std::max<int64_t>(m_firstRow, 0), r1 = std::min<int64_t>(m_firstRow + m_rows, m_chunkCY);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) {
            GmMapChunk* chunk = FindChunk((uint32_t)c, (uint32_t)r);
            if (!chunk) {
                // Zero means the device refused the chunk material: no new chunks are made, while
                // existing ones are still stamped.
                if (!m_materialFlags)
                    continue;
                // The timer starts at the full fade time, which RenderChunks turns into an opacity
                // of zero.
                chunk = new GmMapChunk{(uint32_t)c, (uint32_t)r, GM_MAP_CHUNK_FADE_SECONDS, nullptr, {}, 0, {},
                                       nullptr};
                HashLinkInit(&chunk->hashLink);
                m_chunks->Add(chunk, HashKey8(ChunkKey(chunk->x, chunk->y)));
                const char16_t* path =
                    m_world < WORLD_TILED ? ConstWorldMapGetChunkFile(m_world, {chunk->x, chunk->y}) : nullptr;
                if (path)
                    chunk->file = FileOpen(path, FILE_OPEN_READ, nullptr);
                // A chunk without a file stays in the hash with neither file nor model. That keeps
                // the open from being repeated at each refresh while the chunk is in view.
                if (chunk->file) {
                    m_waiting->LinkBefore(chunk);
                    // In the first pass over a real window the chunk is decoded on the spot, taken
                    // off the waiting list again, and given a zero timer so that it shows without
                    // fading in.
                    if (m_syncLoad) {
                        LoadChunk(chunk, true);
                        chunk->stateLink.Unlink();
                        chunk->timer = 0;
                    }
                }
            }
            chunk->lastUsed = m_viewTime;
        }
    // The construction's first tick sees no window yet: the first pass over one is the
    // refresh that loads at once.
    if (m_columns && m_rows)
        m_syncLoad = false;
}

// Returns true when the chunk needs no more loading, whether it got a model or failed for good,
// and false when it should stay on the waiting list. Tick relies on this to decide what to unlink.
bool CGmMapView::LoadChunk(GmMapChunk* chunk, bool wait) {
    ASSERTMSG(!chunk->model, "!chunk->model");
    ASSERTMSG(chunk->file, "chunk->file");
    if (chunk->model || !chunk->file)
        return true;
    if (!m_materialFlags)
        return false;
    // With wait set, the readiness test is skipped and the file is locked straight away.
    if (!wait && !FileIsReady(chunk->file))
        return false;

    uint32_t bytes = 0;
    // From here on, each return after a successful lock has to unlock the data.
    const void* data = FileLock(chunk->file, &bytes);
    void** bits = nullptr;
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    if (!data || !GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels)) {
        LogMsg(LOG_ERROR, u"GmMap: chunk (%u, %u) of world %u does not decode", chunk->x, chunk->y, m_world);
        if (data)
            FileUnlock(chunk->file, data);
        // Dropping the file marks the chunk as a permanent hole; returning true takes it off the
        // waiting list so it is not decoded again.
        HandleClose(chunk->file);
        chunk->file = nullptr;
        return true;
    }
    // The levels the file brings: building a chain here would re-encode a compressed
    // picture on the interface's thread, many times the cost of the decode itself.
    const uint32_t levelFlags = levels > 1 ? GR_TEXTURE_FORCE_MIP_LEVELS : GR_TEXTURE_NO_MIPS;
    // On success the texture takes over the decoded bits; on failure they are still ours and are
    // freed below.
    HGrTexture picture = GrTextureCreate(bits, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP | levelFlags);
    if (!picture)
        GrImageFree(bits);

    // Stage 0 the picture, its alpha times the model's (the view's transparency and the
    // chunk's fade); stage 1 multiplies that by the fog ramp, looked up with the second
    // texture-coordinate set (the explored value of each vertex).
    HGrMaterial material = nullptr;
    // Without the fog ramp no material is made, so the chunk stays without a model and the layers
    // below show.
    if (picture && m_fogRamp) {
        const uint32_t bufferOp = TILE_TEXOP, stageCount = 2;
        const uint32_t argBits[2] = {GR_ARG1_TEXTURE | GR_ARG1_ALPHA_TEXTURE | GR_ARG2_ALPHA_CONSTANT, GR_ARG1_ALPHA_TEXTURE};
        const HGrTexture textures[2] = {picture, m_fogRamp};
        const uint32_t colourOps[2] = {GR_TEXOP_LOAD, GR_TEXOP_LOAD};
        const uint32_t alphaOps[2] = {GR_TEXOP_MODULATE, GR_TEXOP_MODULATE};
        // Clamping keeps filtering at a chunk's edge from pulling in texels of the opposite edge,
        // which would show as lines between neighbouring chunks.
        const uint32_t texFlags[2] = {GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V, GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V};
        const int32_t texArray[2] = {0, 1};
        const int32_t texTransform[2] = {-1, -1};
        material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, argBits, textures, colourOps, alphaOps,
                                          texFlags, texArray, texTransform, MAP_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    }
    HandleCloseSafe(picture);
    // Bit 0 means the material has yet to be tested. The first one made while a device exists
    // decides: a pass sets the flags to 2, which keeps streaming on without further tests, and a
    // refusal sets 0, which ends it. With no device the test is left for a later chunk.
    if (material && (m_materialFlags & 1) && GrDeviceIsCreated()) {
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            LogMsg(LOG_ERROR, u"GmMap: the device cannot draw the chunk material; the satellite layer serves alone");
            m_materialFlags = 0;
            HandleClose(material);
            FileUnlock(chunk->file, data);
            return true;
        }
        m_materialFlags = 2;
    }

    // The chunk's square in picture units, y downward: with a size of 512, chunk (3, 2) covers
    // 1536, 1024 to 2048, 1536.
    const float rect[4] = {(float)(chunk->x * GM_MAP_CHUNK_SIZE), (float)(chunk->y * GM_MAP_CHUNK_SIZE),
                           (float)((chunk->x + 1) * GM_MAP_CHUNK_SIZE), (float)((chunk->y + 1) * GM_MAP_CHUNK_SIZE)};
    if (material)
        chunk->model = GmMapModelFromGeoset(BuildChunkGeoset(rect, chunk->x * GM_MAP_CHUNK_CELLS, chunk->y * GM_MAP_CHUNK_CELLS),
                                material);
    FileUnlock(chunk->file, data);
    return true;
}

// Loading comes before fading, so a chunk finished now also has this tick's time taken off its
// timer. Refreshing comes before expiry for the reason given there.
void CGmMapView::Tick(float dt) {
    // 1.
    m_viewTime += dt;
    // 2. At most one chunk finishes a tick.
    for (GmMapChunk* chunk = m_waiting->Head(); chunk; chunk = m_waiting->Next(chunk)) {
        // A chunk whose file is not ready is passed over, so a slow read does not hold up those
        // behind it.
        if (!LoadChunk(chunk, false))
            continue;
        m_waiting->Unlink(chunk);
        // A chunk that failed has no model and joins no list; it remains in the hash as a hole.
        if (chunk->model)
            m_fading->LinkBefore(chunk);
        break;
    }
    // 3.
    for (GmMapChunk* chunk = m_fading->Head(); chunk;) {
        // The next chunk is read before this one may be unlinked.
        GmMapChunk* next = m_fading->Next(chunk);
        chunk->timer -= dt;
        if (chunk->timer <= 0)
            m_fading->Unlink(chunk);
        chunk = next;
    }
    // 4.
    RefreshChunks();
    // 5. Chunks unused for ten seconds go.
    for (GmMapChunk* chunk = m_chunks->Head(); chunk;) {
        GmMapChunk* next = m_chunks->Next(chunk);
        // Step 4 has just set lastUsed to the present time for chunks in the window, so their age
        // is 0 and only those outside can reach the limit.
        if (m_viewTime - chunk->lastUsed >= GM_MAP_CHUNK_KEEP_SECONDS)
            DestroyChunk(chunk);
        chunk = next;
    }
    // 6. The animated layers drift.
    if (m_flags & GM_MAP_VIEW_ANIMATED) {
        // Offsets are computed from the total view time, not added up tick by tick. The scale is 1
        // when the shorter side is 12 chunks of 512 units. Layer A's second texture moves at half
        // the speed of its first, which makes the product of the two change shape.
        const float t = m_viewTime;
        const float s = (float)std::min(m_chunkCX, m_chunkCY) * GM_MAP_CHUNK_SIZE / ANIMATION_SCALE_DIVISOR;
        SetTextureTransform(m_layerA, 0, -0.01f * t, 0.01f * t, s);
        SetTextureTransform(m_layerB, 0, -0.01f * t, 0.01f * t, 3 * s);
        SetTextureTransform(m_layerA, 1, -0.005f * t, 0.005f * t, 1.5f * s);
    }
    // 7. The location mark spins.
    Marker& mark = m_markers[1];
    if (Shown(mark.x, mark.y)) {
        // Only the location mark spins; the arrow keeps the angle SetMarkers gave it. Adding a
        // single turn brings the angle back above zero for ticks up to 16 seconds.
        mark.angle -= dt * MARKER_SPIN;
        if (mark.angle < 0)
            mark.angle += TWO_PI;
    }
}

// ---- drawing --------------------------------------------------------------------------------------

void CGmMapView::AppendModel(HGrModel model, uint32_t colour) {
    // Layers that could not be built are simply left out, so the drawing code need not check them.
    if (!model)
        return;
    GrModelSetColor(model, &colour);
    ArrayAdd(&m_renderList, model);
}

// Stores where the batch ends, which is also where the next begins. A batch with no models is
// allowed; Render skips it.
void CGmMapView::EndBatch() {
    ArrayAdd(&m_batches, m_renderList.Count());
}

// The camera rectangle is in picture units with y downward. For 100, 200, 740, 680 the bottom-left
// corner is (100, -680) in model space; the offset (-100, 680) moves it to the origin, and the
// projection spans 640 by 480.
void CGmMapView::ApplyCamera() const {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float offset[3] = {-m_camera[0], m_camera[3], 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, offset);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float rect[4] = {0, 0, m_camera[2] - m_camera[0], m_camera[3] - m_camera[1]};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1.0f);
}

void CGmMapView::Render() {
    ArrayClear(&m_batches);
    ArrayClear(&m_renderList);
    // The first batch starts at 0; each EndBatch adds a boundary, so n batches leave n + 1
    // entries.
    ArrayAdd(&m_batches, 0u);
    // 1.
    UpdateTrail();
    // 2.
    if (!(m_camera[2] > m_camera[0]) || !(m_camera[3] > m_camera[1]))
        return; // nothing to look through
    // Reached only with a camera of positive size, since the projection divides by width and
    // height. The test above is written so that NaN fails it too.
    ApplyCamera();
    // 3.
    const uint32_t a = Byte(m_transparency);
    // 4.
    if (m_fade == 0) {
        RenderSatellite(1);
    } else {
        // The fourth root makes chunks appear early in the fade: at 0.0625 they are already at
        // half opacity while the satellite layer is still at 0.9375. At exactly 1 the satellite
        // layer is not drawn.
        RenderChunks(std::sqrt(std::sqrt(m_fade)));
        if (m_fade < 1)
            RenderSatellite(1 - m_fade);
    }
    // 5.
    for (HGrModel model : m_frontierModels)
        AppendModel(model, White(a));
    EndBatch();
    // 6.
    const uint32_t g = Byte(m_fade * m_transparency);
    // The paper's strength follows the fade, so it is invisible at 0 and strongest at 1.
    AppendModel(m_paper, Grey(g));
    EndBatch();
    // 7.
    if (m_flags & GM_MAP_VIEW_ANIMATED) {
        // Layer A stays full up to a fade of 0.75 and is gone at 0.95; at 0.85 the factor is 0.5.
        // Layer B instead strengthens with the fade.
        const float c = std::clamp(1 - (m_fade - 0.75f) / 0.2f, 0.0f, 1.0f);
        AppendModel(m_layerB, Grey(g));
        AppendModel(m_layerA, White(Byte(c * m_transparency)));
    }
    // 8. An empty trail draws nothing.
    if (m_showTrail && m_trailPoints)
        AppendModel(m_trail, Grey(g));
    // 9.
    AppendModel(m_border, Grey(a));
    EndBatch();
    // 10.
    GrModelsSetView(m_renderList.Count(), m_renderList.Data());
    // Each batch is its own render call, which fixes the order of the layers: a later batch is
    // drawn over an earlier one.
    for (unsigned i = 0; i + 1 < m_batches.Count(); ++i) {
        const uint32_t start = m_batches.Data()[i], end = m_batches.Data()[i + 1];
        if (end > start)
            GrDeviceRender(nullptr, end - start, m_renderList.Data() + start, 0);
    }
    ArrayClear(&m_batches);
    ArrayClear(&m_renderList);
}

// Draws the parchment first in its own batch, then the loaded chunks of the window over it, with f
// as the chunks' opacity.
void CGmMapView::RenderChunks(float f) {
    AppendModel(m_parchment, White(Byte(m_transparency)));
    EndBatch();
    const int64_t c0 = std::max<int64_t>(m_firstColumn, 0), c1 = std::min<int64_t>(m_firstColumn + m_columns, m_chunkCX);
    const int64_t r0 = std::max<int64_t>(m_firstRow, 0), r1 = std::min<int64_t>(m_firstRow + m_rows, m_chunkCY);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) {
            GmMapChunk* chunk = FindChunk((uint32_t)c, (uint32_t)r);
            if (!chunk || !chunk->model)
                continue;
            // A chunk still fading in is weakened by the time left: with a quarter of the fade
            // time to go it has three quarters of its opacity.
            float alpha = f * m_transparency;
            if (chunk->timer > 0)
                alpha *= 1 - chunk->timer / GM_MAP_CHUNK_FADE_SECONDS;
            AppendModel(chunk->model, White(Byte(alpha)));
        }
    EndBatch();
    // The arrow is preferred when a target is set. If RenderSatellite runs after this in the same
    // frame it selects marker 1 instead, so the arrow appears only at a fade of exactly 1.
    m_markerChosen = Shown(m_markers[0].x, m_markers[0].y) ? 0 : 1;
    m_markerAlpha = Byte(m_transparency * f);
}

void CGmMapView::RenderSatellite(float f) {
    // Full strength means the satellite layer is drawn alone and has to bring the parchment
    // itself. During a crossfade RenderChunks has already added it.
    if (f == 1) {
        AppendModel(m_parchment, White(Byte(m_transparency)));
        EndBatch();
    }
    AppendModel(m_satellite, White(Byte(m_transparency * f)));
    EndBatch();
    m_markerChosen = 1;
    m_markerAlpha = Byte(m_transparency * f);
}

// Draws the one marker that the last Render selected, at the opacity Render left behind, so it has
// to be called after Render. It is a draw of its own and does not use the batches.
void CGmMapView::RenderMarker() {
    if (m_markerChosen < 0)
        return;
    Marker& marker = m_markers[m_markerChosen];
    if (!marker.model || !Shown(marker.x, marker.y) || !(m_camera[2] > m_camera[0]) || !(m_camera[3] > m_camera[1]))
        return;
    // The square is turned and scaled about its centre and placed at the marker, y negated for
    // model space. At a marker scale of 1 its side is 24 picture units.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {marker.x, -marker.y, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrTransformScale(GR_TRANSFORM_WORLD, m_markerScale * MARKER_SIZE);
    const float axis[3] = {0, 0, -1};
    GrTransformRotate(GR_TRANSFORM_WORLD, marker.angle, axis);
    GrModelSetTransform(marker.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    uint32_t alpha = m_markerAlpha;
    const float dx = m_player.x - marker.x, dy = m_player.y - marker.y;
    const float distanceSquared = dx * dx + dy * dy;
    // At full fade a marker close to the player fades with distance so it does not cover the spot:
    // 18 units away an alpha of 200 becomes 100, and at the player it is 0.
    if (m_fade == 1 && distanceSquared < MARKER_NEAR * MARKER_NEAR)
        alpha = (uint32_t)std::floor((float)alpha * std::sqrt(distanceSquared) / MARKER_NEAR);
    const uint32_t colour = White(alpha);
    GrModelSetColor(marker.model, &colour);
    // Other drawing may have changed the view and projection since Render, so they are set again.
    ApplyCamera();
    GrModelsSetView(1, &marker.model);
    GrDeviceRender(nullptr, 1, &marker.model, 0);
}

// ---- settings -------------------------------------------------------------------------------------

void CGmMapView::SetTransparency(float t) {
    // Values outside 0..1, and NaN, leave the old setting in place even where the assertion lets
    // execution continue.
    ASSERTMSG(t >= 0.0f && t <= 1.0f, "m_transparency >= 0.0f && m_transparency <= 1.0f");
    if (t >= 0.0f && t <= 1.0f)
        m_transparency = t;
}

void CGmMapView::SetFade(float amount) {
    // 0 shows the satellite layer alone and 1 the chunks alone; Render compares with these exact
    // values. Anything out of range is ignored.
    ASSERTMSG(amount >= 0.0f && amount <= 1.0f, "amount >= 0.0f && amount <= 1.0f");
    if (amount >= 0.0f && amount <= 1.0f)
        m_fade = amount;
}

void CGmMapView::SetMarkerScale(float scale) {
    m_markerScale = scale;
}

void CGmMapView::SetShowTrail(bool show) {
    // While the trail is off UpdateTrail returns at once; after it is switched on, the next Render
    // brings the trail up to date.
    m_showTrail = show;
}

void CGmMapView::SetBounds(const uint32_t rect[4]) {
    // The reset value below cannot match a real cell, because cells are clamped to the grid. The
    // arrow's angle is computed in SetMarkers from the bounds held at that time, so bounds should
    // be set before markers.
    memcpy(m_bounds, rect, sizeof(m_bounds));
    // New bounds move every trail point: rebuild at the next render.
    m_trailCell[0] = m_trailCell[1] = 0xFFFFFFFF;
}

void CGmMapView::SetWorldRect(const float rect[4]) {
    // Flipping y also swaps top and bottom: 0, 100, 2048, 1024 becomes 0, -1024, 2048, -100, still
    // with the smaller y first.
    const float model[4] = {rect[0], -rect[3], rect[2], -rect[1]};
    if (!memcmp(model, m_worldRect, sizeof(model)))
        return;
    memcpy(m_worldRect, model, sizeof(model));
    // The extent falls back to the new world rectangle, dropping whatever earlier camera positions
    // had added.
    memcpy(m_extent, model, sizeof(model));
    if (m_border)
        RebuildBorder();
}

// Moves the camera and widens the extent to include it, so the border shading reaches as far as
// has been looked at. The extent only grows here, and views inside it cost no rebuild.
void CGmMapView::SetViewRect(const float rect[4]) {
    memcpy(m_camera, rect, sizeof(m_camera));
    const float grown[4] = {std::min(m_extent[0], rect[0]), std::min(m_extent[1], -rect[3]),
                            std::max(m_extent[2], rect[2]), std::max(m_extent[3], -rect[1])};
    if (memcmp(grown, m_extent, sizeof(grown))) {
        memcpy(m_extent, grown, sizeof(grown));
        if (m_border)
            RebuildBorder();
    }
}

void CGmMapView::SetPlayerPosition(const MathVec2& position) {
    // A position of exactly (0, 0) counts as not yet known. The first position set after that
    // computes the arrow again; later movement leaves its angle alone.
    const bool unknown = m_player.x == 0 && m_player.y == 0;
    m_player = position;
    if (unknown) {
        const MathVec2 target = {m_markers[0].x, m_markers[0].y}, location = {m_markers[1].x, m_markers[1].y};
        SetMarkers(m_markerId, target, location);
    }
}

void CGmMapView::SetMarkers(int32_t id, const MathVec2& target, const MathVec2& location) {
    m_markerId = id;
    m_markers[0].x = target.x;
    m_markers[0].y = target.y;
    // Only the arrow's angle is reset; the location mark keeps its place in the spin.
    m_markers[0].angle = 0;
    m_markers[1].x = location.x;
    m_markers[1].y = location.y;
    const uint32_t* b = m_bounds;
    // With no target or with empty bounds there is no direction to work out, and the angle stays
    // 0.
    if (Shown(target.x, target.y) && b[0] < b[2] && b[1] < b[3]) {
        const float dx = target.x - (float)(b[0] + b[2]) / 2, dy = target.y - (float)(b[1] + b[3]) / 2;
        const float ex = target.x - m_player.x, ey = target.y - m_player.y;
        // The arrow points along the way from the player when that leads away from the
        // bounds' centre, else from the centre.
        const bool fromPlayer = ex * dx + ey * dy < 0;
        // Take bounds 0, 0, 1000, 1000 and target (900, 500), so d is (400, 0). A player at (950,
        // 600) gives e = (-50, -100) and a product of -20000, so e is used. A player at (700, 500)
        // gives a positive product, so d is used.
        const float vx = fromPlayer ? ex : dx, vy = fromPlayer ? ey : dy;
        // y is negated because picture y points down while the model's points up.
        m_markers[0].angle = std::atan2(-vy, vx);
    }
    for (unsigned i = 0; i < 2; ++i) {
        Marker& marker = m_markers[i];
        if (!marker.model)
            continue;
        GrModelSetSubmodelFlag(marker.model, Shown(marker.x, marker.y) ? 1 : 0);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Halving u and shifting it by 0.5 maps 0..1 to 0.5..1 for the arrow; without the shift
        // the location mark gets 0..0.5.
        const float scale[3] = {0.5f, 1, 1}, offset[3] = {i == 0 ? 0.5f : 0.0f, 0, 0};
        GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, scale, offset);
        GrModelSetTextureTransform(marker.model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

void CGmMapView::ClearMarkers() {
    // Infinite positions switch both models off through the usual path in SetMarkers.
    const MathVec2 none = {INF, INF};
    SetMarkers(-1, none, none);
}

void CGmMapView::RebuildBorder() {
    const uint32_t tiles = std::max(m_parchmentCX, m_parchmentCY);
    // The shading moves in by 4 units for each parchment tile beyond the first, counted along the
    // longer side: 5 tiles give 16. The zero check keeps the unsigned subtraction from wrapping.
    const float inset = tiles ? (float)((tiles - 1) * 4) : 0;
    const float* w = m_worldRect;
    const float inner[4] = {w[0] + inset, w[1] + inset, w[2] - inset, w[3] - inset};
    const float* v = m_validRect;
    // Both axes have to overlap by more than an edge. A world rectangle that only touches the
    // valid picture, or lies outside it, gets the narrow border.
    const bool overlaps = std::min(w[2], v[2]) > std::max(w[0], v[0]) && std::min(w[3], v[3]) > std::max(w[1], v[1]);
    const float width = overlaps ? BORDER_WIDE : BORDER_NARROW;
    // The first call builds the model and later ones change it in place, so the handle stays the
    // same.
    if (!m_border)
        m_border = GmMapBuildBorderModel(inner, width, m_extent);
    else
        GmMapUpdateBorderModel(m_border, inner, width, m_extent);
}

// Closes the old ribbon models and their builder, then makes both afresh, in the same order as the
// constructor and destructor.
void CGmMapView::RebuildFrontier() {
    for (HGrModel model : m_frontierModels)
        HandleCloseSafe(model);
    ArrayClear(&m_frontierModels);
    delete m_frontier;
    m_frontier = new CGmMapFrontier(m_world);
    m_frontier->BuildFrontierModels(&m_frontierModels);
}

// Rebuilds the trail's squares from the grid, but only when the player has entered another cell or
// the remembered cell was reset. Render calls it before drawing.
void CGmMapView::UpdateTrail() {
    if (!m_showTrail || !m_trailSet)
        return;
    uint32_t dims[2] = {0, 0};
    const uint16_t* grid = GmMapGetViewSources()->trailGrid(dims);
    // The size test also protects the clamp below, where dims - 1 would wrap for a zero size.
    if (!grid || !dims[0] || !dims[1]) {
        // No grid: no trail, and no cell of the player to clamp into an empty range.
        m_trailPoints = 0;
        m_trailCell[0] = m_trailCell[1] = 0xFFFFFFFF;
        return;
    }
    // 96 / 1152 is one cell per 12 picture units. Rows count upward from the bottom of the bounds,
    // which is why y is subtracted from m_bounds[3].
    const float scale = PIXEL_UNITS / TRAIL_CELL_UNITS;
    const uint32_t cell[2] = {
        (uint32_t)GmMapClampToInt(std::floor((m_player.x - (float)m_bounds[0]) * scale), 0, dims[0] - 1),
        (uint32_t)GmMapClampToInt(std::floor(((float)m_bounds[3] - m_player.y) * scale), 0, dims[1] - 1),
    };
    if (cell[0] == m_trailCell[0] && cell[1] == m_trailCell[1])
        return;
    m_trailCell[0] = cell[0];
    m_trailCell[1] = cell[1];

    TArray<MathVec2> points;
    // Both loops stop at the point limit, so a large grid yields a shortened trail, not indices
    // that wrap.
    for (uint32_t cy = 0; cy < dims[1] && points.Count() < TRAIL_POINT_LIMIT; ++cy)
        for (uint32_t cx = 0; cx < dims[0] && points.Count() < TRAIL_POINT_LIMIT; ++cx) {
            const uint16_t v = grid[(size_t)cy * dims[0] + cx];
            // Zero marks an empty cell. A cell gives at most one point.
            if (!v)
                continue;
            // The low six bits are the x step and the next six the y step. For 0x0820 both are 32,
            // which is 32 / 63 * 12, about 6.1 units into the cell; in column 10 the point lies
            // about 126.1 units right of the bounds' left edge.
            const float sx = (float)(v & 0x3F), sy = (float)(v >> 6 & 0x3F);
            const float x = (float)m_bounds[0] + ((float)cx * TRAIL_CELL_UNITS + sx / TRAIL_SUB_STEPS * TRAIL_CELL_UNITS) /
                                                     PIXEL_UNITS;
            const float y = (float)m_bounds[3] - ((float)cy * TRAIL_CELL_UNITS + sy / TRAIL_SUB_STEPS * TRAIL_CELL_UNITS) /
                                                     PIXEL_UNITS;
            ArrayAdd(&points, MathVec2{x, y});
        }
    m_trailPoints = points.Count();
    // With no points the set keeps its old contents, and Render leaves the trail out because the
    // count is 0.
    if (!m_trailPoints)
        return;
    QuadVertex* vertices = (QuadVertex*)GrDynasetLockVertices(m_trailSet, m_trailPoints * 4);
    if (!vertices) {
        // A zero count keeps Render from drawing a set that was not filled.
        m_trailPoints = 0;
        return;
    }
    for (unsigned i = 0; i < m_trailPoints; ++i) {
        // Points are in picture units with y downward, so y is negated for model space. Each
        // becomes a square with sides of 8.
        const float x = points.Data()[i].x, y = -points.Data()[i].y, d = TRAIL_HALF_SIZE;
        vertices[i * 4 + 0] = QuadVertex{x - d, y - d, 0, 0, 0};
        vertices[i * 4 + 1] = QuadVertex{x + d, y - d, 0, 1, 0};
        vertices[i * 4 + 2] = QuadVertex{x - d, y + d, 0, 0, 1};
        vertices[i * 4 + 3] = QuadVertex{x + d, y + d, 0, 1, 1};
    }
    // The box given is the whole picture, not the tight bounds of the points.
    const float boxMin[3] = {0, -m_height, 0}, boxMax[3] = {m_width, 0, 0};
    GrDynasetUnlockVertices(m_trailSet, boxMin, boxMax);
    uint16_t* indices = GrDynasetLockIndices(m_trailSet, m_trailPoints * 6);
    if (!indices) {
        m_trailPoints = 0;
        return;
    }
    const uint16_t order[6] = {0, 3, 2, 0, 1, 3};
    // Six indices for each group of four vertices: point 2 uses 8, 11, 10, 8, 9, 11. The point
    // limit keeps the sum within 16 bits, so the cast loses nothing.
    for (unsigned i = 0; i < m_trailPoints; ++i)
        for (unsigned k = 0; k < 6; ++k)
            indices[i * 6 + k] = (uint16_t)(i * 4 + order[k]);
    GrDynasetUnlockIndices(m_trailSet);
}
