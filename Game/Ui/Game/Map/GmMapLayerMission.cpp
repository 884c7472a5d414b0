// GmMapLayerMission: the mission's own map picture, drawn through the map window's
// viewport as 256 x 256 DXT1 tiles, with the area outside the viewport's bounds shaded.
//
// Guarantees: the picture file is outside data: a missing file, a file that does not
// decode or one of another format leaves the layer without a picture, logged. The tile
// cutter reads the picture's blocks as the DXT layout stores them (a partial block
// column or row included) and never outside them. The shading is rebuilt only when the
// visible rectangle leaves the one it was last built for.
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t TILE_TEXOP = 7;
constexpr uint32_t TILE_LAYER_FLAGS = 410;
constexpr uint32_t TILE_MATERIAL_FLAGS = 992;
// In map units. The tiles are laid out at one unit a texel, so the fade covers 32 picture texels
// inside the bounds.
constexpr float BORDER_WIDTH = 32;

HGrMaterial TileMaterial(const uint8_t* source, uint32_t width, uint32_t height, unsigned tileX, unsigned tileY) {
    // A scratch buffer is enough, because GmMapImageMaterial copies the bytes into an image of its
    // own. The caller owns the material returned.
    std::vector<uint8_t> tile(GM_MAP_TILE_BYTES);
    GmMapCutDxt1Tile(source, width, height, tileX, tileY, tile.data());
    const ImgDims dims = {GM_MAP_TILE_SIZE, GM_MAP_TILE_SIZE};
    return GmMapImageMaterial(GR_FORMAT_DXT1, dims, tile.data(), tile.size(), TILE_TEXOP, TILE_LAYER_FLAGS,
                              TILE_MATERIAL_FLAGS, 0);
}

// The picture model of a mission, or null when it has no DXT1 picture.
HGrModel PictureModel(uint32_t mission) {
    const uint32_t fileId = GmMapGetSources()->mission(mission)->imageFileId;
    // File id 0 means the mission has no picture, which is normal and not logged.
    if (!fileId)
        return nullptr;
    char16_t path[16];
    FileIdToPath(path, fileId);
    void** bits = nullptr;
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &dims, &levels)) {
        LogMsg(LOG_ERROR, u"GmMap: the picture %#x of mission %u does not load", fileId, mission);
        return nullptr;
    }
    HGrModel model = nullptr;
    // The cutter steps in DXT1's 8-byte blocks, so another format would be read at the wrong
    // offsets. A zero dimension would give zero tiles, which GmMapBuildTileModel refuses.
    if (format != GR_FORMAT_DXT1 || !dims.x || !dims.y) {
        LogMsg(LOG_ERROR, u"GmMap: the picture %#x of mission %u is not DXT1 (format %u)", fileId, mission, format);
    } else {
        unsigned tiles[2];
        GmMapTileCount(dims.x, dims.y, tiles);
        // Row by row, the order in which GmMapBuildTileModel pairs materials with quads.
        std::vector<HGrMaterial> materials(tiles[0] * tiles[1], nullptr);
        bool complete = true;
        for (unsigned i = 0; i < tiles[1]; ++i)
            for (unsigned j = 0; j < tiles[0]; ++j) {
                HGrMaterial& m = materials[i * tiles[0] + j];
                m = TileMaterial((const uint8_t*)bits[0], dims.x, dims.y, j, i);
                complete = complete && m;
            }
        // One failed tile drops the whole picture, so the model never has holes.
        if (complete) {
            // Model y points up, so the picture hangs below y = 0. A picture of 600 x 300 takes 3
            // x 2 tiles and gives {0, -512, 768, 0}: whole tiles, padding included.
            const float rect[4] = {0, -(float)(tiles[1] * GM_MAP_TILE_SIZE), (float)(tiles[0] * GM_MAP_TILE_SIZE), 0};
            const unsigned tileSize[2] = {GM_MAP_TILE_SIZE, GM_MAP_TILE_SIZE};
            model = GmMapBuildTileModel(rect, tiles, tileSize, false, materials.data());
        }
        for (HGrMaterial m : materials)
            HandleCloseSafe(m);
    }
    GrImageFree(bits);
    return model;
}

} // namespace

void GmMapTileCount(uint32_t width, uint32_t height, unsigned tiles[2]) {
    // Rounds up: 256 pixels give 1 tile, 257 give 2 and 0 gives 0. The sum is made in 64 bits so
    // that a width near the 32-bit limit does not wrap.
    tiles[0] = (unsigned)(((uint64_t)width + GM_MAP_TILE_SIZE - 1) / GM_MAP_TILE_SIZE);
    tiles[1] = (unsigned)(((uint64_t)height + GM_MAP_TILE_SIZE - 1) / GM_MAP_TILE_SIZE);
}

void GmMapCutDxt1Tile(const uint8_t* source, uint32_t width, uint32_t height, unsigned tileX, unsigned tileY,
                      uint8_t* tile) {
    const uint64_t sourceColumns = ((uint64_t)width + 3) / 4;
    const uint64_t sourceRows = ((uint64_t)height + 3) / 4;
    const uint64_t firstColumn = (uint64_t)tileX * GM_MAP_TILE_BLOCKS;
    // Blocks this tile shares with the picture. At width 600 there are 150 block columns; tile 2
    // starts at column 128 and gets 22 of its 64. A tile wholly to the right gets 0, and the test
    // keeps the unsigned subtraction from wrapping.
    const uint64_t columns =
        firstColumn < sourceColumns ? std::min<uint64_t>(GM_MAP_TILE_BLOCKS, sourceColumns - firstColumn) : 0;
    const size_t rowBytes = (size_t)GM_MAP_TILE_BLOCKS * GM_MAP_DXT1_BLOCK_BYTES;
    for (unsigned r = 0; r < GM_MAP_TILE_BLOCKS; ++r) {
        uint8_t* out = tile + (size_t)r * rowBytes;
        const uint64_t sourceRow = (uint64_t)tileY * GM_MAP_TILE_BLOCKS + r;
        size_t copied = 0;
        if (sourceRow < sourceRows && columns) {
            copied = (size_t)columns * GM_MAP_DXT1_BLOCK_BYTES;
            memcpy(out, source + (size_t)((sourceRow * sourceColumns + firstColumn) * GM_MAP_DXT1_BLOCK_BYTES), copied);
        }
        // Clears what was not copied: 336 of 512 bytes in the example above, or the full row below
        // the picture's last block row. An all-zero DXT1 block decodes to black.
        memset(out + copied, 0, rowBytes - copied);
    }
}

// The viewport is borrowed: the destructor does not release it, and Update and Render read it, so
// it must outlive the layer. The picture is built once, here.
CGmMapLayerMission::CGmMapLayerMission(CGmMapViewport* viewport, uint32_t mission) : m_viewport(viewport) {
    ASSERT(viewport);
    ASSERT(mission < MISSIONS);
    if (mission < MISSIONS)
        m_pictureModel = PictureModel(mission);
    if (viewport)
        UpdateShading();
}

CGmMapLayerMission::~CGmMapLayerMission() {
    HandleCloseSafe(m_shadingModel);
    HandleCloseSafe(m_pictureModel);
}

int CGmMapLayerMission::Update(float elapsed) {
    (void)elapsed;
    UpdateShading();
    return 0;
}

void CGmMapLayerMission::UpdateShading() {
    const CGmMapViewport* v = m_viewport;
    const float zoom = m_viewport->GetZoom();
    const float w = v->m_frameWidth / zoom, h = v->m_frameHeight / zoom;
    const float cx = v->m_centre.currentX, cy = v->m_centre.currentY;
    // Centre y grows downwards and model y upwards, hence the negation. A frame of 800 x 600 at
    // zoom 2 centred on (500, 400) sees {300, -550, 700, -250}.
    const float visible[4] = {cx - w / 2, -cy - h / 2, cx + w / 2, h / 2 - cy};
    const float* last = m_shadedRect;
    // Zooming in on a fixed centre stays inside the last rectangle and costs nothing; panning at
    // the same zoom pushes an edge out and rebuilds.
    if (visible[0] >= last[0] && visible[1] >= last[1] && visible[2] <= last[2] && visible[3] <= last[3])
        return;
    memcpy(m_shadedRect, visible, sizeof(m_shadedRect));
    // Negating y swaps top and bottom: bounds {0, 0, 600, 300} become {0, -300, 600, 0}, which
    // keeps the smaller y first.
    const float inner[4] = {(float)v->m_bounds[0], -(float)v->m_bounds[3], (float)v->m_bounds[2],
                            -(float)v->m_bounds[1]};
    // Only the first build makes a model. Later ones swap its geoset and keep the material and the
    // handle.
    if (!m_shadingModel)
        m_shadingModel = GmMapBuildBorderModel(inner, BORDER_WIDTH, visible);
    else
        GmMapUpdateBorderModel(m_shadingModel, inner, BORDER_WIDTH, visible);
}

int CGmMapLayerMission::Render() {
    // Without a picture the shading is not drawn either.
    if (!m_pictureModel)
        return 0;
    GmMapViewportApplyView(m_viewport);
    HGrModel models[2] = {m_pictureModel, m_shadingModel};
    // The shading may have failed to build; the count then leaves its null entry out of both
    // calls.
    const unsigned count = m_shadingModel ? 2 : 1;
    GrModelsSetView(count, models);
    GrDeviceRender(nullptr, count, models, 0);
    return 0;
}
