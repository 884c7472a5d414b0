// TrnTileTexture: the terrain's tile texture files and their records.
//
// A tile texture is authored as a 256 x 256 DXT3 image. The texturing needs the image,
// a 128 x 128 tile set of sixteen tiles cut from its 64 x 64 level, and one colour word;
// the first load works out the last two and rewrites the file in place as
// {the image as KTTX, a type-7 chunk container (chunk 1 the tile set as DDS, chunk 2
// the colour), the 12-byte trailer {container offset, 0, "KTTX"}}, so later loads
// read them back directly.
//
// Guarantees: the file's bytes come from the archive, so every size, offset and image
// format is checked before use; a file that cannot be read, bloated or parsed leaves
// the record with the white substitute and one error line naming the file, and no load
// bloats more than once (a write-back that does not leave the file bloated is a failed
// load). A handle without write access is bloated for this load only and never
// written. Game thread only.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Img/Img.h"

#include <cstring>

// Row t tells TrnBloatMakeLoTiles how to build tile t: the first entry is copied, then the second,
// unless it is TRN_PIECE_NONE, is alpha-blended over it. The low two bits of an entry pick a 32 x
// 32 quadrant, numbered row by row, and TRN_PIECE_TURNED takes it rotated by 180 degrees. Row 6 is
// therefore quadrant 1 turned, with the unturned quadrant 1 blended on top.
const uint16_t g_trnTileVar[16][2] = {
    {0 | TRN_PIECE_TURNED, 0},
    {3 | TRN_PIECE_TURNED, TRN_PIECE_NONE},
    {1, TRN_PIECE_NONE},
    {0 | TRN_PIECE_TURNED, TRN_PIECE_NONE},
    {1 | TRN_PIECE_TURNED, TRN_PIECE_NONE},
    {2, TRN_PIECE_NONE},
    {1 | TRN_PIECE_TURNED, 1},
    {2, 1},
    {3, TRN_PIECE_NONE},
    {3 | TRN_PIECE_TURNED, 3},
    {2 | TRN_PIECE_TURNED, TRN_PIECE_NONE},
    {0 | TRN_PIECE_TURNED, 3},
    {0, TRN_PIECE_NONE},
    {0, 3 | TRN_PIECE_TURNED},
    {0, 1},
    {2 | TRN_PIECE_TURNED, 2},
};
// For quadrant q, the tile that shows it alone and unturned: entry 1 is 2, and row 2 of
// g_trnTileVar is {1, TRN_PIECE_NONE}. The two tables have to change together.
const uint8_t g_trnBaseVariantTile[4] = {12, 2, 5, 8};

namespace {

constexpr unsigned kDxtBlockBytes = 16;
constexpr uint32_t kLoTileTexels = 32;
constexpr unsigned kLoLevel = 2; // the image's 64 x 64 level
constexpr uint32_t kLoSourceSide = HTILE_TEXEL_CX >> kLoLevel;
// Levels left in the chain when it is entered at kLoLevel, so the turned copy gets as many levels
// as the source it stands beside.
constexpr unsigned kLoSourceLevels = HTILE_LEVELS - kLoLevel;

// Shared by all loads; while null, TrnTileTextureRead writes through FileWrite.
TrnTileWriteProc s_writeHook;

uint32_t LoadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Bytes of one square mip level in 16-byte blocks of 4 x 4 texels. Sides round up to whole blocks,
// so side 256 gives 64 * 64 * 16 = 65536 bytes at level 0, and levels of 2 or 1 texels still take
// one full block.
size_t LevelBytes(uint32_t side, unsigned level) {
    uint32_t s = side >> level;
    if (!s)
        s = 1;
    const size_t blocks = (s + 3) / 4;
    return blocks * blocks * kDxtBlockBytes;
}

// An image of side x side DXT3 texels and `levels` levels whose every block is `block`.
void** SolidImage(uint32_t side, unsigned levels, const uint8_t block[kDxtBlockBytes]) {
    void** image = GrImageAlloc(GR_FORMAT_DXT3, ImgDims{side, side}, levels, nullptr);
    if (!image)
        return nullptr;
    for (unsigned level = 0; level < levels; ++level) {
        uint8_t* bits = (uint8_t*)image[level];
        const size_t bytes = LevelBytes(side, level);
        for (size_t at = 0; at < bytes; at += kDxtBlockBytes)
            memcpy(bits + at, block, kDxtBlockBytes);
    }
    return image;
}

void LogDisplayName(int severity, const char* format, const char16_t* name) {
    FileDisplayName shown;
    FileDisplayNameInit(&shown, name ? name : u"");
    LogMsgAnsi(severity, format, shown.text);
}

// An image file of the given side in DXT3 with at least `levels` levels; its format and
// size are asked first, so nothing is allocated for any other image.
void** LoadDxt3(uint32_t bytes, const void* data, uint32_t side, unsigned minLevels, unsigned* levels) {
    // GR_FORMATS serves as a "no format yet" value, so a decoder that leaves it alone cannot pass
    // for DXT3.
    unsigned format = GR_FORMATS;
    ImgDims dims = {0, 0};
    *levels = 0;
    // The null image pointer makes this a query: format, size and level count come back without an
    // image to free.
    if (!data || !bytes || !GrImageLoadFromMemory(bytes, data, nullptr, nullptr, &format, &dims, levels))
        return nullptr;
    if (format != GR_FORMAT_DXT3 || dims.x != side || dims.y != side || *levels < minLevels)
        return nullptr;
    void** image = nullptr;
    if (!GrImageLoadFromMemory(bytes, data, &image, nullptr, &format, &dims, levels))
        return nullptr;
    // The decoding call writes format, dims and levels again, so the answers are tested again
    // before the pixels are handed out. The caller owns the returned image and releases it with
    // GrImageFree.
    if (format != GR_FORMAT_DXT3 || dims.x != side || dims.y != side || *levels < minLevels) {
        GrImageFree(image);
        return nullptr;
    }
    return image;
}

} // namespace

// Reads the bloated parts of a file into the record; false when any part is missing,
// damaged, of the wrong format or size, or the colour chunk is not 2 bytes.
bool TrnTileReadBloated(TrnTileTexture* record, uint32_t bytes, const void* file) {
    // Also guarantees bytes >= TRN_TILE_TRAILER_BYTES, which keeps the subtraction below from
    // wrapping.
    if (!TrnTileIsBloated(bytes, file))
        return false;
    const uint8_t* data = (const uint8_t*)file;
    const uint32_t trailer = bytes - TRN_TILE_TRAILER_BYTES;
    const uint32_t offset = LoadLe32(data + trailer);
    // The offset counts from the start of the file and is also the length of the image part.
    // Rejecting anything past the trailer keeps trailer - offset from wrapping to a huge container
    // size.
    if (offset > trailer) {
        LogMsgAnsi(LOG_ERROR, "Terrain: tile texture container at %u beyond the %u bytes before its trailer", offset,
                   trailer);
        return false;
    }
    // Opened without a copy, so the container reads straight from the file's bytes; these must
    // stay locked until the handle is closed below.
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, trailer - offset, data + offset);
    if (!riff)
        return false;
    bool ok = false;
    uint32_t loBytes = 0;
    const void* lo = RiffChunkLock(riff, 1, &loBytes);
    unsigned levels = 0;
    void** loRes = LoadDxt3(loBytes, lo, LTILE_TEXEL_CX, TILE_LEVELS, &levels);
    if (loRes) {
        uint32_t colorBytes = 0;
        const uint8_t* color = (const uint8_t*)RiffChunkLock(riff, 2, &colorBytes);
        // The image part alone: what follows it is not the image decoder's.
        void** hiRes = color && colorBytes == 2 ? LoadDxt3(offset, data, HTILE_TEXEL_CX, HTILE_LEVELS, &levels) : nullptr;
        if (hiRes) {
            // The record is touched only once both images and the colour have passed, so a failure
            // at any earlier step leaves its old contents whole. The old images are released here
            // because the record owns them.
            GrImageFree(record->loRes);
            GrImageFree(record->hiRes);
            record->loRes = loRes;
            record->hiRes = hiRes;
            record->color = (uint16_t)(color[0] | color[1] << 8);
            // Ownership has moved to the record; without this the common cleanup below would free
            // the image just stored.
            loRes = nullptr;
            ok = true;
        } else {
            LogMsgAnsi(LOG_ERROR, "Terrain: tile texture colour chunk of %u bytes or image part not 256 x 256 DXT3",
                       colorBytes);
        }
        if (color)
            RiffChunkUnlock(riff, 2);
    } else {
        LogMsgAnsi(LOG_ERROR, "Terrain: tile texture's tile set is not a 128 x 128 DXT3 image");
    }
    GrImageFree(loRes);
    if (lo)
        RiffChunkUnlock(riff, 1);
    HandleClose(riff);
    return ok;
}

namespace {

// Reverses the order of `count` fields of `bits` bits each.
uint64_t ReverseFields(uint64_t value, unsigned count, unsigned bits) {
    const uint64_t mask = (1ull << bits) - 1;
    uint64_t out = 0;
    for (unsigned i = 0; i < count; ++i)
        out |= (value >> (bits * i) & mask) << (bits * (count - 1 - i));
    return out;
}

} // namespace

// ---- records -------------------------------------------------------------------------------------------
TrnTileTexture::~TrnTileTexture() {
    GrImageFree(loRes);
    GrImageFree(hiRes);
    loRes = hiRes = nullptr;
    // The hash links unlink themselves from the cache.
}

// Replaces whatever the record holds with opaque white at the usual sizes and level counts, so
// users of the record need no special case for a failed load. 0xFFFF is white in 5:6:5 as well.
void TrnTileTextureWhite(TrnTileTexture* record) {
    uint8_t block[kDxtBlockBytes] = {};
    memset(block, 0xFF, 8);    // alpha 15 everywhere
    block[8] = block[9] = 0xFF; // colour 0 white, colour 1 black, indices 0
    GrImageFree(record->loRes);
    GrImageFree(record->hiRes);
    record->loRes = SolidImage(LTILE_TEXEL_CX, TILE_LEVELS, block);
    record->hiRes = SolidImage(HTILE_TEXEL_CX, HTILE_LEVELS, block);
    record->color = 0xFFFF;
}

TrnTileTexture* TrnTileTextureSolid() {
    // Built by placement new in MEM_ALLOC memory, so it must be destroyed as TrnTileCacheClear
    // does it, with an explicit destructor call and MemFree, not with delete.
    TrnTileTexture* record = new (MEM_ALLOC(sizeof(TrnTileTexture), MEM_FLAG_ZERO)) TrnTileTexture;
    const char16_t* name = u"SolidWhite";
    // The count includes the terminator, since TrnTileCacheFind and the log lines use the array's
    // data as a C string.
    ArrayAssign(&record->name, name, StrLen(name) + 1);
    TrnTileTextureWhite(record);
    return record;
}

// Returns a record even when reading fails; it then keeps its name and holds the white images. The
// record is not entered in a cache here, and the file handle is not closed.
TrnTileTexture* TrnTileTextureLoad(const char16_t* name, HFile file, bool writable) {
    TrnTileTexture* record = new (MEM_ALLOC(sizeof(TrnTileTexture), MEM_FLAG_ZERO)) TrnTileTexture;
    ArrayAssign(&record->name, name, StrLen(name) + 1);
    if (!TrnTileTextureRead(record, file, writable))
        LogDisplayName(LOG_ERROR, "Terrain texture '%s' failed to load.Solid texture substituted.", name);
    return record;
}

TrnTileTexture* TrnTileCacheFind(TrnTileCache* cache, const char16_t* name) {
    return HashFindString<TrnTileTexture>(cache, name,
                                          [](const TrnTileTexture* record) -> const char16_t* { return record->name.Data(); });
}

void TrnTileCacheClear(TrnTileAtlas* atlas) {
    while (TrnTileTexture* record = atlas->cache.Head()) {
        // Unlinked before it is destroyed, so the next Head() call yields a different record and
        // the loop ends when the cache is empty.
        atlas->cache.Remove(record);
        record->~TrnTileTexture();
        MemFree(record);
    }
    HashDestroy(&atlas->cache);
    ArrayClear(&atlas->tiles);
    HandleCloseSafe(atlas->atlas);
    atlas->atlas = nullptr;
}

// ---- reading --------------------------------------------------------------------------------------------
bool TrnTileIsBloated(uint32_t bytes, const void* data) {
    if (!data || bytes < TRN_TILE_TRAILER_BYTES)
        return false;
    const uint8_t* end = (const uint8_t*)data + bytes;
    return LoadLe32(end - 4) == TRN_TILE_TAG && LoadLe32(end - 8) == 0;
}

// The hook takes the place of FileWrite for write-backs; passing null restores FileWrite. A hook
// has to leave the new bytes readable through the same file handle, because the file is locked and
// parsed again right after it returns.
void TrnTileSetWriteHook(TrnTileWriteProc proc) {
    s_writeHook = proc;
}

bool TrnTileTextureRead(TrnTileTexture* record, HFile file, bool writable) {
    if (!file) {
        TrnTileTextureWhite(record);
        return false;
    }
    const char16_t* name = record->name.Count() ? record->name.Data() : u"";
    bool ok = false, bloated = false;
    // Declared outside the loop because the second pass reads from it, after the first pass's
    // output array has been destroyed.
    TArray<uint8_t> inMemory; // a bloated form kept for this load only
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // data is what gets parsed, locked is what must be unlocked. They differ only when the parsed
    // bytes are in inMemory, where locked is null.
    const void* locked = data;
    // Runs at most twice. An authored file is bloated on the first pass and parsed on the second;
    // a bloated one is parsed at once. If locking fails, before or after the write-back, data is
    // null and the loop ends with ok still false.
    while (data) {
        if (TrnTileIsBloated(bytes, data)) {
            ok = TrnTileReadBloated(record, bytes, data);
            break;
        }
        if (bloated) {
            LogDisplayName(LOG_ERROR, "Terrain texture '%s' is still not bloated after its write-back", name);
            break;
        }
        bloated = true;
        LogDisplayName(LOG_PERF, "Bloating terrain texture: '%s'", name);
        TArray<uint8_t> out;
        if (!TrnTileTextureBloat(bytes, data, &out))
            break;
        // The bloated bytes are in their own array by now, so the lock can go before the file is
        // written. Both pointers are cleared because the old view must not be read or unlocked
        // again.
        FileUnlock(file, locked);
        locked = data = nullptr;
        if (writable) {
            if (s_writeHook)
                s_writeHook(file, out.Data(), out.Count());
            else
                FileWrite(file, out.Data(), out.Count());
            // Parses what the file really holds after the write, not the array in memory, so a
            // write that did not take effect is noticed on the second pass.
            locked = data = FileLock(file, &bytes);
        } else {
            LogDisplayName(LOG_PERF, "Terrain texture '%s' opened for reading only: bloated for this load", name);
            ArrayAssign(&inMemory, out.Data(), out.Count());
            data = inMemory.Data();
            bytes = inMemory.Count();
        }
    }
    if (locked)
        FileUnlock(file, locked);
    if (!ok)
        TrnTileTextureWhite(record);
    return ok;
}

// ---- bloating -------------------------------------------------------------------------------------------
void TrnDxt3TurnBlock(uint8_t block[16]) {
    uint64_t alpha;
    memcpy(&alpha, block, 8);
    alpha = ReverseFields(alpha, 16, 4);
    memcpy(block, &alpha, 8);
    uint32_t indices = LoadLe32(block + 12);
    StoreLe32(block + 12, (uint32_t)ReverseFields(indices, 16, 2));
}

// Regroups a 4 x 4 sheet of tiles from row-by-row blocks to one run of blocks per tile, at each
// level. dest and source must be different images, as blocks would otherwise be overwritten before
// they are read.
void TrnTileSetTileOrder(void* const* dest, void* const* source) {
    for (unsigned level = 0; level < TILE_LEVELS; ++level) {
        // At level 0 a row has 32 blocks and a tile 8 x 8, so tile 5 starts at source block 8 * 32
        // + 8 = 264 and goes to block 5 * 64 = 320. A tile must stay at least 4 texels wide, which
        // limits TILE_LEVELS to 4; below that tileBlocks is 0 and nothing is copied.
        const uint32_t rowBlocks = (LTILE_TEXEL_CX >> level) / 4, tileBlocks = (kLoTileTexels >> level) / 4;
        const uint8_t* from = (const uint8_t*)source[level];
        uint8_t* to = (uint8_t*)dest[level];
        for (unsigned t = 0; t < 16; ++t)
            for (uint32_t r = 0; r < tileBlocks; ++r)
                for (uint32_t c = 0; c < tileBlocks; ++c) {
                    const uint32_t x = (t % 4) * tileBlocks + c, y = (t / 4) * tileBlocks + r;
                    memcpy(to + ((size_t)t * tileBlocks * tileBlocks + r * tileBlocks + c) * kDxtBlockBytes,
                           from + ((size_t)y * rowBlocks + x) * kDxtBlockBytes, kDxtBlockBytes);
                }
    }
}

void** TrnBloatMakeLoTiles(void* const* image) {
    // A mip chain is an array of level pointers, so stepping into it gives a 64 x 64 image with
    // its own levels and no copy. It still belongs to the caller.
    void* const* source = image + kLoLevel;
    const ImgDims sourceDims = {kLoSourceSide, kLoSourceSide};
    // Each 32 x 32 quadrant turned by 180 degrees in place, then its own levels.
    void** turned = GrImageAlloc(GR_FORMAT_DXT3, sourceDims, kLoSourceLevels, nullptr);
    if (!turned)
        return nullptr;
    constexpr uint32_t rowBlocks = kLoSourceSide / 4, quadrantBlocks = rowBlocks / 2;
    for (uint32_t y = 0; y < rowBlocks; ++y)
        for (uint32_t x = 0; x < rowBlocks; ++x) {
            // qx, qy is the quadrant's first block and tx, ty the mirrored place inside it. With 8
            // blocks to a quadrant, block (9, 0) goes to (8 + 7 - 1, 7) = (14, 7). Moving blocks
            // turns their layout; TrnDxt3TurnBlock then turns the texels in each.
            const uint32_t qx = x / quadrantBlocks * quadrantBlocks, qy = y / quadrantBlocks * quadrantBlocks;
            const uint32_t tx = qx + (quadrantBlocks - 1 - (x - qx)), ty = qy + (quadrantBlocks - 1 - (y - qy));
            uint8_t* to = (uint8_t*)turned[0] + ((size_t)ty * rowBlocks + tx) * kDxtBlockBytes;
            memcpy(to, (const uint8_t*)source[0] + ((size_t)y * rowBlocks + x) * kDxtBlockBytes, kDxtBlockBytes);
            TrnDxt3TurnBlock(to);
        }
    GrImageGenerateMips(turned, nullptr, GR_FORMAT_DXT3, sourceDims, 1, kLoSourceLevels, 0.0f);

    const ImgDims tileDims = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
    void** sheet = GrImageAlloc(GR_FORMAT_DXT3, tileDims, TILE_LEVELS, nullptr);
    void** tiles = GrImageAlloc(GR_FORMAT_DXT3, tileDims, TILE_LEVELS, nullptr);
    if (sheet && tiles) {
        for (unsigned level = 0; level < TILE_LEVELS; ++level)
            memset(sheet[level], 0, LevelBytes(LTILE_TEXEL_CX, level));
        for (unsigned t = 0; t < 16; ++t) {
            // Tile 6 sits at (64, 32), and its quadrant 1 is read from the rectangle (32, 0) to
            // (64, 32).
            const ImgDims at = {kLoTileTexels * (t % 4), kLoTileTexels * (t / 4)};
            for (unsigned k = 0; k < 2; ++k) {
                const uint16_t piece = g_trnTileVar[t][k];
                if (piece == TRN_PIECE_NONE)
                    continue;
                const uint32_t q = piece & 3;
                const GrImageRect rect = {kLoTileTexels * (q % 2), kLoTileTexels * (q / 2),
                                          kLoTileTexels * (q % 2) + kLoTileTexels, kLoTileTexels * (q / 2) + kLoTileTexels};
                // The order of k matters: the plain copy has to be down before the second piece
                // blends over it using its alpha.
                GrImageBltRect(sheet, nullptr, GR_FORMAT_DXT3, at, tileDims, piece & TRN_PIECE_TURNED ? turned : source,
                               nullptr, GR_FORMAT_DXT3, rect, sourceDims, TILE_LEVELS, k ? (uint32_t)GR_BLT_ALPHA_BLEND : 0u);
            }
        }
        // Done last, since the blits address the sheet by x and y, which holds only while its
        // blocks are in row order.
        TrnTileSetTileOrder(tiles, sheet);
    } else {
        GrImageFree(tiles);
        tiles = nullptr;
    }
    GrImageFree(sheet);
    GrImageFree(turned);
    return tiles;
}

// Decodes the block's first texel and packs it as 5:6:5; alpha is ignored.
uint16_t TrnBloatColorOf(const uint8_t block[16]) {
    const uint32_t c[2] = {(uint32_t)(block[8] | block[9] << 8), (uint32_t)(block[10] | block[11] << 8)};
    uint32_t rgb[2][3];
    for (unsigned i = 0; i < 2; ++i) {
        const uint32_t r = c[i] >> 11, g = c[i] >> 5 & 63, b = c[i] & 31;
        // Repeating the top bits in the low ones spreads the range fully: 31 becomes 255 and 16
        // becomes 132.
        rgb[i][0] = r << 3 | r >> 2;
        rgb[i][1] = g << 2 | g >> 4;
        rgb[i][2] = b << 3 | b >> 2;
    }
    const unsigned index = block[12] & 3;
    uint32_t entry[3];
    for (unsigned k = 0; k < 3; ++k) {
        const uint32_t p0 = rgb[0][k], p1 = rgb[1][k];
        // DXT3 uses the four-colour palette whatever the order of the end colours, so c[0] and
        // c[1] need no comparison. With ends 255 and 0, entries 2 and 3 are 170 and 85.
        const uint32_t palette[4] = {p0, p1, (2 * p0 + p1 + 1) / 3, (p0 + 2 * p1 + 1) / 3};
        entry[k] = palette[index];
    }
    // Rounds back to 5 or 6 bits and undoes the expansion above: 132 gives (132 - 4 + 4) / 8 = 16.
    // The subtraction keeps 255 in range, (255 - 7 + 4) / 8 = 31; plain rounding would give 32 and
    // spill into the next field.
    const uint32_t r5 = (entry[0] - entry[0] / 32 + 4) / 8, g6 = (entry[1] - entry[1] / 64 + 2) / 4,
                   b5 = (entry[2] - entry[2] / 32 + 4) / 8;
    return (uint16_t)(r5 << 11 | g6 << 5 | b5);
}

bool TrnTileTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out) {
    // Emptied before data is read, so data must not point into this array. It is emptied again on
    // failure, so a caller never sees a partial file.
    ArraySetCount(out, 0);
    if (!data || !bytes)
        return false;
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    // Asked separately so that the error can tell a file that is no image from one of the wrong
    // size or format, and name what was found.
    if (!GrImageLoadFromMemory(bytes, data, nullptr, nullptr, &format, &dims, &levels)) {
        LogMsgAnsi(LOG_ERROR, "Terrain: a tile texture file of %u bytes is not an image", bytes);
        return false;
    }
    // One level is enough here because only level 0 is used.
    void** loaded = LoadDxt3(bytes, data, HTILE_TEXEL_CX, 1, &levels);
    if (!loaded) {
        LogMsgAnsi(LOG_ERROR, "Terrain: a tile texture must be a 256 x 256 DXT3 image, not %u x %u of format %u", dims.x,
                   dims.y, format);
        return false;
    }
    // Level 0 as given, the rest made from it.
    void** image = GrImageAlloc(GR_FORMAT_DXT3, dims, HTILE_LEVELS, nullptr);
    if (!image) {
        GrImageFree(loaded);
        return false;
    }
    memcpy(image[0], loaded[0], LevelBytes(HTILE_TEXEL_CX, 0));
    GrImageFree(loaded);
    GrImageGenerateMips(image, nullptr, GR_FORMAT_DXT3, dims, 1, HTILE_LEVELS, 0.0f);

    bool ok = GrImageSaveToMemory(out, u"kttx", image, nullptr, GR_FORMAT_DXT3, dims, HTILE_LEVELS) != 0;
    void** tiles = ok ? TrnBloatMakeLoTiles(image) : nullptr;
    HRiff riff = tiles ? RiffCreate(TRN_TILE_RIFF_TYPE) : nullptr;
    ok = ok && riff;
    if (ok) {
        // Taken after the image is written and before the container is appended, so it is both the
        // image's length and the container's position, as TrnTileReadBloated expects.
        const uint32_t offset = out->Count();
        TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, 1);
        ok = chunk && GrImageSaveToMemory(chunk, u"dds", tiles, nullptr, GR_FORMAT_DXT3,
                                          ImgDims{LTILE_TEXEL_CX, LTILE_TEXEL_CY}, TILE_LEVELS);
        // Ends the chunk even if saving the tiles failed, so each successful begin is matched
        // before the container is closed.
        if (chunk)
            RiffChunkWriteEnd(riff, 1);
        // The colour comes from the last, smallest level, where the generated mips have already
        // averaged the image.
        const uint16_t color = TrnBloatColorOf((const uint8_t*)image[HTILE_LEVELS - 1]);
        chunk = ok ? RiffChunkWriteBegin(riff, 2) : nullptr;
        if (chunk) {
            // Low byte first, the order in which TrnTileReadBloated puts the word together.
            const uint8_t word[2] = {(uint8_t)color, (uint8_t)(color >> 8)};
            ArrayAppend(chunk, word, 2);
            RiffChunkWriteEnd(riff, 2);
        }
        ok = ok && chunk;
        if (ok) {
            RiffSave(riff, out);
            uint8_t trailer[TRN_TILE_TRAILER_BYTES];
            StoreLe32(trailer, offset);
            StoreLe32(trailer + 4, 0);
            StoreLe32(trailer + 8, TRN_TILE_TAG);
            // Must be the last bytes appended, because TrnTileIsBloated looks for the tag at the
            // very end of the file.
            ArrayAppend(out, trailer, TRN_TILE_TRAILER_BYTES);
        }
    }
    HandleCloseSafe(riff);
    GrImageFree(tiles);
    GrImageFree(image);
    if (!ok)
        ArraySetCount(out, 0);
    return ok;
}
