// CompassMap and CompassModel: the compass disc's background. The map keeps a small
// DXT1 texture as a wrapping ring buffer of world-map pixels around the compass centre:
// when the centre moves far enough, only the strips newly entering the region are
// rewritten, block by block, from the world map's chunk images (at most four kept), the
// mission's own picture, or the filler where no map exists; the texture is mapped onto
// the disc so that its radius covers COMPASS_RANGE world units. The face is a textured
// square over it whose inner layer turns with the compass.
//
// Guarantees: blocks are copied only from images whose size is what the copy assumes
// (a chunk image other than 512 x 512, or a picture without pixels, is logged and its
// blocks are the filler); every write stays inside the texture; at most one texture is
// made per update.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kModelCategory = 6;
constexpr uint32_t kLayerPicture = 4, kLayerFace = 5;
constexpr uint32_t kFaceTextures[3] = {143016, 143015, 143017};
constexpr unsigned kDiscSegments = 16;
// Region borders snap to 32 pixels, a multiple of DXT1's 4-pixel block, so strips hold whole
// blocks. The coarse step also lets the centre move a little without changing the region, and then
// no texture is made.
constexpr int32_t kBlockAlign = 32;

// Rounds towards minus infinity, where plain integer division would round towards zero.
// FloorTo(-1, 32) is -((1 + 31) / 32) * 32 = -32, so pixels left of or above the map's corner keep
// an even grid.
int32_t FloorTo(int32_t v, int32_t m) {
    return (v >= 0 ? v / m : -((-v + m - 1) / m)) * m;
}
// The mirror of FloorTo: CeilTo(33, 32) is -FloorTo(-33, 32) = 64, and a multiple of m stays as it
// is.
int32_t CeilTo(int32_t v, int32_t m) {
    return -FloorTo(-v, m);
}
// The remainder is kept in 0..m-1 for negative v too: Mod(-4, 512) is 508, where % alone would
// give -4 and index before the buffer.
int32_t Mod(int32_t v, int32_t m) {
    const int32_t r = v % m;
    return r < 0 ? r + m : r;
}
// A pixel coordinate from world units; positions and map rectangles come from the
// server and the map file, so anything beyond any map (or not a number) is held at
// the edge of what an int holds with room for the region's margin.
int32_t PixelOf(float v) {
    // Only a NaN differs from itself; it has to go before the cast, which has no defined result
    // for it.
    if (!(v == v))
        return 0;
    return (int32_t)std::min(std::max(v, -1.0e9f), 1.0e9f);
}
// v & (v - 1) clears the lowest set bit, so nothing is left exactly when one bit was set; zero is
// ruled out first.
bool PowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}
CompassPixelRect Clamp(const CompassPixelRect& r, const CompassPixelRect& into) {
    auto c = [](int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); };
    return CompassPixelRect{c(r.x0, into.x0, into.x1), c(r.y0, into.y0, into.y1), c(r.x1, into.x0, into.x1),
                            c(r.y1, into.y0, into.y1)};
}
void FreeDxt(CompassDxt* image) {
    // The reset matters as much as the free: null bits are what FillFiller and CopyChunk take as
    // "no picture".
    GrImageFree(image->bits);
    *image = CompassDxt{};
}

} // namespace

const uint8_t* CompassDxt::Block(uint32_t x, uint32_t y) const {
    // DXT1 stores each 4 x 4 pixel square in 8 bytes, row by row. In a 512-pixel-wide image there
    // are 128 blocks across, so pixel (8, 4) is at (1 * 128 + 2) * 8 = byte 1040. Coordinates past
    // the image wrap, so a small picture repeats.
    const uint32_t across = std::max(1u, (width + 3) / 4);
    return (const uint8_t*)bits[0] + (((y % height) / 4) * across + (x % width) / 4) * 8;
}

CompassPixelRect CompassMapRegion(const float mapRect[4], MathVec2 centre) {
    // Picture rows run downwards while world y runs upwards, so y is measured down from the map's
    // top edge, mapRect[3].
    const float x = centre.x - mapRect[0], y = mapRect[3] - centre.y;
    const int32_t x0 = PixelOf(std::floor((x - COMPASS_RANGE) / COMPASS_MAP_PIXEL));
    const int32_t x1 = PixelOf(std::ceil((x + COMPASS_RANGE) / COMPASS_MAP_PIXEL));
    const int32_t y0 = PixelOf(std::floor((y - COMPASS_RANGE) / COMPASS_MAP_PIXEL));
    const int32_t y1 = PixelOf(std::ceil((y + COMPASS_RANGE) / COMPASS_MAP_PIXEL));
    // Borders are rounded outwards, so the region never covers less than the range asked for:
    // -5..70 becomes -32..96. Values may be negative or past the map; Fill deals with those parts.
    return CompassPixelRect{FloorTo(x0, kBlockAlign), FloorTo(y0, kBlockAlign), CeilTo(x1, kBlockAlign),
                            CeilTo(y1, kBlockAlign)};
}

// ---- the picture ----------------------------------------------------------------------------------------------
CompassMap::CompassMap(const CompassRect& rect) : m_rect(rect) {
    const CompassSources* s = CompassGetSources();
    m_world = s->world();
    memset(m_fillerBlock, 0xFF, sizeof(m_fillerBlock));
    char16_t path[16];
    FileIdToPath(path, COMPASS_FILLER_FILE);
    if (!LoadDxt(path, &m_filler, false) || !PowerOfTwo(m_filler.width) || !PowerOfTwo(m_filler.height)) {
        // LoadDxt leaves the image empty when it fails, so bits here mean that the picture loaded
        // and only its size was wrong.
        if (m_filler.bits)
            LogMsg(LOG_ERROR, u"Compass: the filler picture is %u x %u, not powers of two; a plain block is used",
                   m_filler.width, m_filler.height);
        FreeDxt(&m_filler);
    }
    // The disc is plain black until NewTexture gives it the first map picture.
    HGrMaterial black = GrBuildSolidMaterial(0xFF000000, 0x3E0, 0);
    const float origin[3] = {0, 0, 0};
    m_disc = black ? GrBuildDiscModel(origin, COMPASS_RADIUS, kDiscSegments, 0, black) : nullptr;
    HandleCloseSafe(black);
    if (m_disc)
        GrModelSetCategory(m_disc, kModelCategory);
    Resize(rect);
}

CompassMap::~CompassMap() {
    HandleCloseSafe(m_disc);
    GrImageFree(m_bits);
    FreeDxt(&m_filler);
    // Slot 0 may hold the mission's own picture instead of a chunk; this loop frees that one as
    // well.
    for (CompassChunk& chunk : m_cache)
        FreeDxt(&chunk.image);
}

void CompassMap::Resize(const CompassRect& rect) {
    m_rect = rect;
    if (!m_disc)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    // The disc is built around the origin in units of the shorter side, so it stays round and
    // centred in a rectangle that isn't square.
    GrTransformScale(GR_TRANSFORM_WORLD, std::min(rect.x1 - rect.x0, rect.y1 - rect.y0));
    GrModelSetTransform(m_disc, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void CompassMap::Paint(uint32_t frame) {
    if (m_disc)
        FrameSetContentModels(frame, 1, &m_disc, kLayerPicture);
}

// An image as DXT1: chunks must be CONST_WORLD_CHUNK_SIZE square; every image must
// have pixels.
bool CompassMap::LoadDxt(const char16_t* path, CompassDxt* out, bool chunk) {
    *out = CompassDxt{};
    // CopyChunk passes null for chunks with no file. The image was emptied above, so the caller
    // finds no bits and uses the filler.
    if (!path)
        return false;
    void** bits = nullptr;
    uint32_t* palette = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    if (!CompassGetSources()->imageLoad(path, &bits, &palette, &format, &dims, &levels) || !bits)
        return false;
    // CompassDxt::Block takes remainders by width and height, so neither may be zero.
    if (!dims.x || !dims.y) {
        LogMsg(LOG_ERROR, u"Compass: the map picture %s has no pixels", path);
        GrImageFree(bits);
        return false;
    }
    if (chunk && (dims.x != CONST_WORLD_CHUNK_SIZE || dims.y != CONST_WORLD_CHUNK_SIZE)) {
        LogMsg(LOG_ERROR, u"Compass: the world-map chunk %s is %u x %u, not %u square; the filler shows instead",
               path, dims.x, dims.y, CONST_WORLD_CHUNK_SIZE);
        GrImageFree(bits);
        return false;
    }
    // Later copies move raw 8-byte blocks without decoding them, so any other format has to be
    // converted here once.
    if (format != GR_FORMAT_DXT1) {
        LogMsg(LOG_PERF, u"Converting world minimap texture to DXT1.\n");
        void** converted = GrImageAlloc(GR_FORMAT_DXT1, dims, 1, nullptr);
        if (converted)
            GrImageBlt(converted, nullptr, GR_FORMAT_DXT1, bits, palette, format, dims, 1, 0);
        // The loaded image is freed whether or not the DXT1 copy could be allocated; after this
        // only the copy is left to own.
        GrImageFree(bits);
        if (!converted)
            return false;
        bits = converted;
    }
    *out = CompassDxt{bits, dims.x, dims.y};
    return true;
}

// The ring buffer's address rule: a map pixel has one fixed place whatever the region is, so the
// kept part never moves. With m_size 512, x = -4 and x = 508 share block column 127, which is why
// a region may not be wider than the buffer.
uint8_t* CompassMap::Dest(int32_t x, int32_t y) {
    const int32_t size = (int32_t)m_size;
    return (uint8_t*)m_bits[0] + ((Mod(y, size) / 4) * (size / 4) + Mod(x, size) / 4) * 8;
}

const uint8_t* CompassMap::TexelBlock(int32_t x, int32_t y) const {
    if (!m_bits)
        return nullptr;
    // Dest only works out an address, and the result is handed out as const, so the cast changes
    // nothing.
    return const_cast<CompassMap*>(this)->Dest(x, y);
}

void CompassMap::FillFiller(const CompassPixelRect& r) {
    ASSERTMSG(r.x1 - r.x0 > 0, "(int)rect.x1 - (int)rect.x0 > 0");
    ASSERTMSG(r.y1 - r.y0 > 0, "(int)rect.y1 - (int)rect.y0 > 0");
    // The pattern is tied to map pixels, not to the strip's corner, so filler written in separate
    // updates joins without a seam.
    for (int32_t y = r.y0; y < r.y1; y += 4)
        for (int32_t x = r.x0; x < r.x1; x += 4)
            memcpy(Dest(x, y), m_filler.bits ? m_filler.Block((uint32_t)Mod(x, (int32_t)m_filler.width),
                                                              (uint32_t)Mod(y, (int32_t)m_filler.height))
                                             : m_fillerBlock,
                   8);
}

// The parts of r outside inner: above and below over r's width, left and right between
// inner's top and bottom.
void CompassMap::FillOutside(const CompassPixelRect& r, const CompassPixelRect& inner, bool filler) {
    // For r = 0..96 and inner = 32..64 on both axes: above is 0..96 by 0..32, below 0..96 by
    // 64..96, left 0..32 by 32..64, right 64..96 by 32..64. The corners belong to above and below,
    // so no block is written twice. inner must lie within r.
    const CompassPixelRect parts[4] = {
        {r.x0, r.y0, r.x1, inner.y0},
        {r.x0, inner.y1, r.x1, r.y1},
        {r.x0, inner.y0, inner.x0, inner.y1},
        {inner.x1, inner.y0, r.x1, inner.y1},
    };
    for (const CompassPixelRect& part : parts) {
        if (part.Empty())
            continue;
        // Update passes false, so strips are recorded and painted from the map; Fill passes true
        // for what lies off the map. Fill thus never comes back to itself through here.
        if (filler)
            FillFiller(part);
        else {
            m_strips.push_back(part);
            Fill(part);
        }
    }
}

// source is in world-map pixels and must lie in the one chunk (cx, cy); dx, dy is its corner in
// the mission map's own pixels, which Dest wraps into the buffer.
void CompassMap::CopyChunk(int32_t cx, int32_t cy, const CompassPixelRect& source, int32_t dx, int32_t dy) {
    ASSERTMSG(!(source.x0 & 3) && !(source.x1 & 3) && !(source.y0 & 3) && !(source.y1 & 3),
              "(worldTexRect.x0 & 3) == 0");
    CompassChunk* entry = nullptr;
    for (CompassChunk& chunk : m_cache)
        if (chunk.cx == cx && chunk.cy == cy)
            entry = &chunk;
    if (!entry) {
        // The entry with the lowest stamp gives way, the first one on a tie. A stamp is set on
        // loading and not on reuse, so this is age since loading. Blocks are copied out at once,
        // so an image may be replaced within the same fill.
        entry = &m_cache[0];
        for (CompassChunk& chunk : m_cache)
            if (chunk.stamp < entry->stamp)
                entry = &chunk;
        FreeDxt(&entry->image);
        // The coordinates are stored before the load, so a failure is remembered too: the chunk is
        // found again with no bits and gets the filler, without another try at the file until the
        // entry is replaced.
        entry->cx = cx;
        entry->cy = cy;
        entry->stamp = m_stamp;
        const char16_t* file = cx >= 0 && cy >= 0 ? CompassGetSources()->chunkFile(m_world, cx, cy) : nullptr;
        LoadDxt(file, &entry->image, true);
    }
    const CompassPixelRect dest = {dx, dy, dx + source.x1 - source.x0, dy + source.y1 - source.y0};
    if (!entry->image.bits) {
        FillFiller(dest);
        return;
    }
    for (int32_t sy = source.y0; sy < source.y1; sy += 4)
        for (int32_t sx = source.x0; sx < source.x1; sx += 4)
            memcpy(Dest(dx + sx - source.x0, dy + sy - source.y0),
                   entry->image.Block((uint32_t)Mod(sx, CONST_WORLD_CHUNK_SIZE), (uint32_t)Mod(sy, CONST_WORLD_CHUNK_SIZE)),
                   8);
}

// Paints r, given in map pixels with 0, 0 at the map's top left corner. The part on the map comes
// from the mission's picture or the world map's chunks, the rest from the filler.
void CompassMap::Fill(const CompassPixelRect& r) {
    ASSERTMSG(!(r.x0 & 3) && !(r.x1 & 3) && !(r.y0 & 3) && !(r.y1 & 3), "(rect.x0 & 3) == 0");
    const CompassPixelRect c = Clamp(r, m_mapPixels);
    const ConstMissionClientData* row = CompassGetSources()->missionRow();
    if (!c.Empty() && row && row->imageFileId) {
        // A mission with its own picture keeps it in cache slot 0. m_pictureLoaded stays set after
        // the first success, so later strips copy from memory.
        CompassDxt& picture = m_cache[0].image;
        if (!m_pictureLoaded) {
            FreeDxt(&picture);
            char16_t path[16];
            FileIdToPath(path, row->imageFileId);
            m_pictureLoaded = LoadDxt(path, &picture, false);
        }
        if (!m_pictureLoaded) {
            FillFiller(r); // tried again on the next fill
            return;
        }
        // c lies within m_mapPixels, which starts at 0, so the casts to unsigned see no negative
        // value.
        for (int32_t y = c.y0; y < c.y1; y += 4)
            for (int32_t x = c.x0; x < c.x1; x += 4)
                memcpy(Dest(x, y), picture.Block((uint32_t)x, (uint32_t)y), 8);
    } else if (!c.Empty()) {
        const int32_t* area = CompassGetSources()->missionMap() == 0 ? row ? row->rect : nullptr
                                                                    : row ? row->rect2 : nullptr;
        // Without a mission row, or with an area of no width, the map has no place on the world
        // map to copy from.
        if (!area || area[0] == area[2]) {
            FillFiller(c);
        } else {
            // In world-map pixels, cut at the chunks' borders.
            const int32_t ox = area[0], oy = area[1], size = CONST_WORLD_CHUNK_SIZE;
            const CompassPixelRect w = {c.x0 + ox, c.y0 + oy, c.x1 + ox, c.y1 + oy};
            for (int32_t y = w.y0; y < w.y1;) {
                // FloorTo plus size, not CeilTo: on a border CeilTo would return y itself and the
                // loop would not move on. With 512-pixel chunks, 500..1100 is cut into 500..512,
                // 512..1024 and 1024..1100, for chunks 0, 1 and 2.
                const int32_t yEnd = std::min(w.y1, FloorTo(y, size) + size);
                for (int32_t x = w.x0; x < w.x1;) {
                    const int32_t xEnd = std::min(w.x1, FloorTo(x, size) + size);
                    CopyChunk(FloorTo(x, size) / size, FloorTo(y, size) / size, CompassPixelRect{x, y, xEnd, yEnd},
                              x - ox, y - oy);
                    x = xEnd;
                }
                y = yEnd;
            }
        }
    }
    // An empty c may sit on the map's edge, outside r: r = 600..632 against a map of 0..512 gives
    // 512..512. FillOutside would then write 512..632, so r is filled directly instead.
    if (c.Empty())
        FillFiller(r);
    else
        FillOutside(r, c, true);
}

// Makes a texture from the whole ring buffer, not just from the new strips, and hangs it on the
// disc. If the texture or material can't be made, the disc keeps the material it had.
void CompassMap::NewTexture() {
    HGrTexture texture = GrTextureCreate(m_bits, GR_FORMAT_DXT1, ImgDims{m_size, m_size}, 1, 0x10);
    ++m_textures;
    if (!texture || !m_disc) {
        HandleCloseSafe(texture);
        return;
    }
    const uint32_t op = 0, layerFlags = 0xE00;
    const int32_t transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, &transform, 0x3E0, 0);
    if (material)
        GrModelSetMaterial(m_disc, 0, material);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
}

// Rows that take a disc point, in units of its radius, to texture coordinates. k is the world
// length one texture width covers. The offsets may pass 1: a centre 2.5 k from the left edge gives
// 2.5, which a wrapping texture reads as 0.5, just as Dest wraps the pixels.
void CompassMap::Mapping(MathVec2 c, MathVec2 r, float out[2][3]) const {
    const float k = (float)m_size * COMPASS_MAP_PIXEL, scale = COMPASS_RANGE / k;
    out[0][0] = r.y * scale;
    out[0][1] = r.x * scale;
    out[0][2] = (c.x - m_mapWorld[0]) / k;
    out[1][0] = r.x * scale;
    out[1][1] = -r.y * scale;
    out[1][2] = (m_mapWorld[3] - c.y) / k;
}

void CompassMap::Update(const CompassView& view) {
    const CompassSources* s = CompassGetSources();
    // Runs on the first update only: m_size is set before the allocation, so the map rectangle is
    // read once and a failed allocation is not tried again.
    if (!m_size) {
        // The disc's width in world-map pixels and a margin, as a power of two.
        uint32_t size = (uint32_t)std::ceil(2 * COMPASS_RANGE / COMPASS_MAP_PIXEL) + 32;
        while (!PowerOfTwo(size))
            size = (size | (size >> 1) | (size >> 2) | (size >> 4) | (size >> 8) | (size >> 16)) + 1;
        m_size = size;
        s->mapRect(m_mapWorld);
        // An inverted or empty rectangle is a map without pixels: the filler everywhere.
        const float w = (m_mapWorld[2] - m_mapWorld[0]) / COMPASS_MAP_PIXEL;
        const float h = (m_mapWorld[3] - m_mapWorld[1]) / COMPASS_MAP_PIXEL;
        m_mapPixels = CompassPixelRect{0, 0, w > 0 ? PixelOf(std::nearbyint(w)) : 0, h > 0 ? PixelOf(std::nearbyint(h)) : 0};
        m_bits = GrImageAlloc(GR_FORMAT_DXT1, ImgDims{m_size, m_size}, 1, nullptr);
        if (!m_bits)
            return;
    }
    if (!m_bits)
        return;
    const CompassPixelRect r = CompassMapRegion(m_mapWorld, view.centre);
    // A reference, not a copy: m_region may be assigned only after the old region has been used
    // for the clamp below.
    const CompassPixelRect& o = m_region;
    const bool inside = !o.Empty() && r.x0 >= o.x0 && r.y0 >= o.y0 && r.x1 <= o.x1 && r.y1 <= o.y1;
    // A region wider or higher than the buffer would put two map pixels in one block, so it is not
    // taken and the old picture stays.
    if (!inside && r.x1 - r.x0 <= (int32_t)m_size && r.y1 - r.y0 <= (int32_t)m_size) {
        ++m_stamp;
        m_strips.clear();
        // The part of the old region still in view, whose blocks are already in place. With no
        // overlap it collapses onto an edge of r, and the four parts then cover all of r.
        const CompassPixelRect held = Clamp(o, r);
        FillOutside(r, held, false);
        m_region = r;
        NewTexture();
    }
    if (!m_disc)
        return;
    // Done on every update, even when the region stands still: the picture slides and turns under
    // the disc by this transform alone.
    float rows[2][3];
    Mapping(view.centre, view.rotation, rows);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float row0[4] = {view.rotation.y, view.rotation.x, 0, rows[0][2]};
    const float row1[4] = {view.rotation.x, -view.rotation.y, 0, rows[1][2]};
    const float row2[4] = {0, 0, 1, 0};
    GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    // The scale is applied to the disc point before the rows, so it leaves their offsets alone.
    // That is why the rows hold the bare rotation and only take column 2 from Mapping.
    GrTransformScale(GR_TRANSFORM_TEXTURE, COMPASS_RANGE / ((float)m_size * COMPASS_MAP_PIXEL));
    GrModelSetTextureTransform(m_disc, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

CompassPart* CompassMapCreate(const CompassRect& rect) {
    return new CompassMap(rect);
}

// ---- the face -----------------------------------------------------------------------------------------------------
CompassModel::CompassModel(const CompassRect& rect) : m_rect(rect) {
    HGrTexture textures[3] = {};
    for (unsigned i = 0; i < 3; ++i) {
        char16_t path[16];
        FileIdToPath(path, kFaceTextures[i]);
        textures[i] = GrTextureCreateFromFile(path, 0x10);
    }
    const uint32_t ops[3] = {7, 7, 14}, flags[3] = {0x980, 0x980, 0x100980};
    // The middle layer uses texture transform 0, which Update turns with the view; the two others
    // use transform 1, set once below and left alone.
    const int32_t transforms[3] = {1, 0, 1};
    HGrMaterial material = GrMaterialCreate(3, textures, ops, flags, nullptr, transforms, 0x3E0, 15);
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    const float unit[4] = {0, 0, 1, 1};
    m_face = material ? GrBuildRectModel(unit, 0, 0, material) : nullptr;
    HandleCloseSafe(material);
    if (!m_face)
        return;
    GrModelSetCategory(m_face, kModelCategory);
    // The rim layers: the square's -1..1 coordinates onto the texture once, upright.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float row0[4] = {1, 0, 0, 0.5f}, row1[4] = {0, -1, 0, 0.5f}, row2[4] = {0, 0, 1, 0};
    GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformScale(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetTextureTransform(m_face, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    Resize(rect);
    // Gives transform 0 a value before the first real view. Rotation (0, 1) is upright and yields
    // the same rows as the rim layers.
    Update(CompassView{{0, 0}, {0, 1}, {0, 1}, 0});
}

CompassModel::~CompassModel() {
    HandleCloseSafe(m_face);
}

void CompassModel::Resize(const CompassRect& rect) {
    m_rect = rect;
    if (!m_face)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {rect.x0, rect.y0, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    // The square is built from its corner, not its middle as the disc is, and only the width
    // counts, so it stays square.
    GrTransformScale(GR_TRANSFORM_WORLD, rect.x1 - rect.x0);
    GrModelSetTransform(m_face, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void CompassModel::Paint(uint32_t frame) {
    if (m_face)
        FrameSetContentModels(frame, 1, &m_face, kLayerFace);
}

void CompassModel::Update(const CompassView& view) {
    if (!m_face)
        return;
    const MathVec2 r = view.rotation;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // The offsets of 0.5 put the middle of the square on the middle of the texture, so the layer
    // turns about its own centre.
    const float row0[4] = {r.y, r.x, 0, 0.5f}, row1[4] = {r.x, -r.y, 0, 0.5f}, row2[4] = {0, 0, 1, 0};
    GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformScale(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetTextureTransform(m_face, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

CompassPart* CompassModelCreate(const CompassRect& rect) {
    return new CompassModel(rect);
}
