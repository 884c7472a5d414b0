// ImgMem: level counts, level sizes and row pitches, and the layout of whole images and
// cubes in one heap block.
//
// Block layout (pointer-sized slots, so the level table is an array of real pointers):
//   image: levelSlots pointers (levels + 5, at least 12; the entries after the levels
//          are null), an optional 1,024-byte palette, then the level data smallest
//          level first, each level on a 4-byte boundary;
//   cube:  six face pointers, then six face blocks of F bytes each, laid out as above
//          without a palette; F is rounded up to the pointer size so that every face's
//          level table is aligned.
// Guarantees: sizes and offsets are exact 64-bit figures (saturating at UINT64_MAX for
// sizes no machine holds), so a huge side never wraps into a small block; nothing of
// MAX_ALLOC bytes or more reaches the heap, and such a request is a log line and a
// null block, never the end of the process; the checks read only inside the block the
// heap reports; a level count change keeps each level's contents by its distance from
// the smallest level and always leaves a block that ImgMemCheck accepts.
#include "Engine/Gr/Img/Img.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

namespace {

constexpr uint64_t SLOT_BYTES = sizeof(void*);
constexpr uint64_t MIN_LEVEL_SLOTS = 12;
constexpr uint64_t SPARE_LEVEL_SLOTS = 5;
constexpr uint64_t CUBE_FACES = 6;
constexpr uint64_t CUBE_HEAD_BYTES = CUBE_FACES * SLOT_BYTES;
constexpr uint64_t CHECK_SLACK_BYTES = 4096; // what a check tolerates above the need
constexpr unsigned MAX_CHAIN_LEVELS = 33;    // full chain of a 32-bit side (0xFFFFFFFF)

uint64_t SatAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
uint64_t SatMul(uint64_t a, uint64_t b) {
    unsigned __int128 product = (unsigned __int128)a * b;
    return product > UINT64_MAX ? UINT64_MAX : (uint64_t)product;
}
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return value > UINT64_MAX - (alignment - 1) ? UINT64_MAX : (value + alignment - 1) & ~(alignment - 1);
}

bool BlockSizeValid(ImgDims blockSize) {
    return MathIsPow2(blockSize.x) && MathIsPow2(blockSize.y);
}

uint64_t LevelSlotsFor(unsigned levels) {
    return levels + SPARE_LEVEL_SLOTS > MIN_LEVEL_SLOTS ? levels + SPARE_LEVEL_SLOTS : MIN_LEVEL_SLOTS;
}

// Levels 0, or more than the full chain, mean the full chain.
unsigned ResolveLevels(ImgDims dims, unsigned levels) {
    unsigned full = ImgCalcLevelCount(dims);
    return (levels == 0 || levels > full) ? full : levels;
}

// The same without reports, for the size query and the checks (0 for a zero side).
unsigned ResolveLevelsQuietly(ImgDims dims, unsigned levels) {
    return (dims.x && dims.y) ? ResolveLevels(dims, levels) : 0;
}

struct Layout {
    unsigned levels;
    uint64_t slots;
    uint64_t levelOffset[MAX_CHAIN_LEVELS];
    uint64_t total; // bytes of the image (or one face) block, not rounded
};

// Lays one image or cube face out after `slots` pointers and the palette bytes. The
// block size must be valid and levels at most the full chain.
void LayOut(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels, uint64_t slots,
            uint64_t paletteBytes, Layout* layout) {
    layout->levels = levels;
    layout->slots = slots;
    uint64_t offset = SatAdd(SatMul(slots, SLOT_BYTES), paletteBytes);
    for (unsigned i = levels; i-- > 0;) {
        layout->levelOffset[i] = offset;
        offset = AlignUp(SatAdd(offset, ImgCalcLevelSize(bitsPerPixel, blockSize, dims, i)), 4);
    }
    layout->total = offset;
}

uint64_t CubeBytes(uint64_t faceBytes) {
    return SatAdd(CUBE_HEAD_BYTES, SatMul(CUBE_FACES, faceBytes));
}

void WriteTable(void** table, const Layout& layout) {
    uint8_t* base = (uint8_t*)table;
    for (unsigned i = 0; i < layout.levels; ++i)
        table[i] = base + layout.levelOffset[i];
    for (uint64_t i = layout.levels; i < layout.slots; ++i)
        table[i] = nullptr;
}

bool TableMatches(void* const* table, const Layout& layout) {
    const uint8_t* base = (const uint8_t*)table;
    for (unsigned i = 0; i < layout.levels; ++i)
        if (table[i] != base + layout.levelOffset[i])
            return false;
    for (uint64_t i = layout.levels; i < layout.slots; ++i)
        if (table[i])
            return false;
    return true;
}

// Offset of a pointer from the block start; UINT64_MAX when it lies before the block.
uint64_t OffsetIn(const void* base, const void* pointer) {
    uintptr_t b = (uintptr_t)base, p = (uintptr_t)pointer;
    return p >= b ? (uint64_t)(p - b) : UINT64_MAX;
}

bool FormatValid(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return format < GR_FORMATS;
}

bool FormatNotPaletted(unsigned format) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return !(ImgFmtClassify(format) & IMG_FMT_PALETTED);
}

} // namespace

unsigned ImgCalcLevelCount(ImgDims dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    if (!dims.x || !dims.y)
        return 0;
    const uint32_t m = dims.x > dims.y ? dims.x : dims.y;
    const unsigned k = MathHighBitPos(m);
    // The top two bits round log2 m to the nearest integer.
    if (k > 0 && !MathIsPow2(m) && ((m >> (k - 1)) & 1))
        return k + 2;
    return k + 1;
}

uint64_t ImgCalcLevelSize(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned level) {
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
    if (!BlockSizeValid(blockSize))
        return 0;
    const unsigned shift = level % 32; // C++ must not shift a 32-bit value by 32 or more
    const uint32_t x = dims.x >> shift, y = dims.y >> shift;
    const uint64_t w = AlignUp(x ? x : 1, blockSize.x);
    const uint64_t h = AlignUp(y ? y : 1, blockSize.y);
    const unsigned __int128 bytes = (unsigned __int128)w * h * bitsPerPixel / 8;
    return bytes > UINT64_MAX ? UINT64_MAX : (uint64_t)bytes;
}

uint64_t ImgCalcFormatLevelSize(unsigned format, ImgDims dims, unsigned level) {
    if (!FormatValid(format))
        return 0;
    return ImgCalcLevelSize(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, level);
}

void ImgBltCalcPitches(unsigned bitsPerPixel, ImgDims blockSize, uint32_t width, unsigned levels, size_t* pitches) {
    ASSERT(pitches || !levels);
    if (!pitches)
        return;
    const uint32_t multiple = blockSize.x; // rows are rounded up to whole blocks
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    uint32_t w = width;
    for (unsigned i = 0; i < levels; ++i) {
        const unsigned __int128 pitch = (unsigned __int128)AlignUp(w, multiple) * blockSize.y * bitsPerPixel / 8;
        pitches[i] = (MathIsPow2(multiple) && pitch <= SIZE_MAX) ? (size_t)pitch : 0;
        w = w / 2 ? w / 2 : 1;
    }
}

void ImgBltCalcPitches(unsigned format, uint32_t width, unsigned levels, size_t* pitches) {
    if (!FormatValid(format)) {
        for (unsigned i = 0; pitches && i < levels; ++i)
            pitches[i] = 0;
        return;
    }
    ImgBltCalcPitches(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), width, levels, pitches);
}

// ---- size query -------------------------------------------------------------------

uint64_t ImgMemCalcSize(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels, bool withPalette) {
    levels = ResolveLevelsQuietly(dims, levels);
    if (!levels || !BlockSizeValid(blockSize))
        return IMG_SIZE_INVALID;
    Layout layout;
    LayOut(bitsPerPixel, blockSize, dims, levels, LevelSlotsFor(levels), withPalette ? IMG_PALETTE_BYTES : 0, &layout);
    return layout.total;
}

uint64_t ImgMemCalcSize(unsigned format, ImgDims dims, unsigned levels, bool withPalette) {
    if (format >= GR_FORMATS)
        return IMG_SIZE_INVALID;
    withPalette = withPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    return ImgMemCalcSize(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels, withPalette);
}

uint64_t ImgMemCalcCubeSize(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels) {
    levels = ResolveLevelsQuietly(dims, levels);
    if (!levels || !BlockSizeValid(blockSize))
        return IMG_SIZE_INVALID;
    Layout face;
    LayOut(bitsPerPixel, blockSize, dims, levels, LevelSlotsFor(levels), 0, &face);
    return CubeBytes(AlignUp(face.total, SLOT_BYTES));
}

uint64_t ImgMemCalcCubeSize(unsigned format, ImgDims dims, unsigned levels) {
    if (format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return IMG_SIZE_INVALID;
    return ImgMemCalcCubeSize(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels);
}

// ---- allocation -------------------------------------------------------------------

void** ImgMemAlloc(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels, uint32_t** paletteOut) {
    if (paletteOut)
        *paletteOut = nullptr;
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
    if (!BlockSizeValid(blockSize))
        return nullptr;
    levels = ResolveLevels(dims, levels);
    ASSERT(levels);
    if (!levels)
        return nullptr;
    const uint64_t levelSlots = LevelSlotsFor(levels);
    ASSERT(levelSlots > levels);
    const uint64_t paletteBytes = paletteOut ? IMG_PALETTE_BYTES : 0;
    Layout layout;
    LayOut(bitsPerPixel, blockSize, dims, levels, levelSlots, paletteBytes, &layout);
    // The exact size is refused here rather than handed to the heap: a size that does
    // not fit would otherwise leave a block smaller than the table claims. Dims read
    // from a file reach this point (a paletted image widened, a chain completed), so
    // the refusal is a log line and a null the caller's failure path takes.
    const uint64_t imageBytes = layout.total;
    if (imageBytes >= MAX_ALLOC) {
        LogMsgAnsi(LOG_ERROR, "ImgMem: an image of %u x %u needs %I64u bytes, more than one block holds", dims.x,
                   dims.y, imageBytes);
        return nullptr;
    }
    void** image = (void**)MemAlloc((size_t)imageBytes, 0, __FILE__, __LINE__);
    if (!image)
        return nullptr;
    WriteTable(image, layout);
    if (paletteOut)
        *paletteOut = (uint32_t*)((uint8_t*)image + levelSlots * SLOT_BYTES);
    return image;
}

void** ImgMemAlloc(unsigned format, ImgDims dims, unsigned levels, uint32_t** paletteOut) {
    if (paletteOut)
        *paletteOut = nullptr;
    if (!FormatValid(format))
        return nullptr;
    const bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    return ImgMemAlloc(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels,
                       paletted ? paletteOut : nullptr);
}

void*** ImgMemAllocCube(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels) {
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
    if (!BlockSizeValid(blockSize))
        return nullptr;
    levels = ResolveLevels(dims, levels);
    ASSERT(levels);
    if (!levels)
        return nullptr;
    const uint64_t levelSlots = LevelSlotsFor(levels);
    ASSERT(levelSlots > levels);
    Layout face;
    LayOut(bitsPerPixel, blockSize, dims, levels, levelSlots, 0, &face);
    const uint64_t faceBytes = AlignUp(face.total, SLOT_BYTES);
    const uint64_t cubeBytes = CubeBytes(faceBytes);
    if (cubeBytes >= MAX_ALLOC) {
        LogMsgAnsi(LOG_ERROR, "ImgMem: a cube of %u x %u needs %I64u bytes, more than one block holds", dims.x, dims.y,
                   cubeBytes);
        return nullptr;
    }
    uint8_t* block = (uint8_t*)MemAlloc((size_t)cubeBytes, 0, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    void*** head = (void***)block;
    for (uint64_t f = 0; f < CUBE_FACES; ++f) {
        void** table = (void**)(block + CUBE_HEAD_BYTES + f * faceBytes);
        head[f] = table;
        WriteTable(table, face);
    }
    return head;
}

void*** ImgMemAllocCube(unsigned format, ImgDims dims, unsigned levels) {
    if (!FormatValid(format) || !FormatNotPaletted(format))
        return nullptr;
    return ImgMemAllocCube(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels);
}

// ---- level count change -----------------------------------------------------------

void** ImgMemSetLevelCount(void** image, unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels) {
    ASSERT(image);
    if (!image)
        return nullptr;
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
    if (!BlockSizeValid(blockSize))
        return image;
    levels = ResolveLevels(dims, levels);
    ASSERT(levels);
    if (!levels)
        return image;

    // The table ends at its first null entry; never look past the block for it.
    const uint64_t blockBytes = MemSize(image);
    const uint64_t readableSlots = blockBytes / SLOT_BYTES;
    unsigned prevLevels = 0;
    while (prevLevels < readableSlots && prevLevels <= MAX_CHAIN_LEVELS && image[prevLevels])
        ++prevLevels;
    ASSERT(prevLevels);
    if (!prevLevels)
        return image;
    ASSERTMSG(prevLevels < readableSlots && prevLevels <= MAX_CHAIN_LEVELS, "levelSlots > levels");
    if (prevLevels >= readableSlots || prevLevels > MAX_CHAIN_LEVELS)
        return image;
    if (levels == prevLevels)
        return image;

    // In place: the slot table has room for the new count and its null end, and the
    // heap can keep the block where it is. A block far larger than the new layout
    // would no longer pass the check, so that counts as a failed resize.
    const uint64_t smallestOffset = OffsetIn(image, image[prevLevels - 1]);
    const uint64_t capacity = smallestOffset <= blockBytes ? smallestOffset / SLOT_BYTES : 0;
    if (capacity >= (uint64_t)levels + 1) {
        Layout layout;
        LayOut(bitsPerPixel, blockSize, dims, levels, capacity, 0, &layout);
        if (layout.total < MAX_ALLOC && MemRealloc(image, (size_t)layout.total, MEM_FLAG_INPLACE, __FILE__, __LINE__) &&
            MemSize(image) <= layout.total + CHECK_SLACK_BYTES) {
            // Laid out from the end of the slot table, smallest level first: each level
            // keeps the offset of the level at its distance from the smallest.
            WriteTable(image, layout);
            return image;
        }
    }

    // Moving: a fresh block, levels copied by their distance from the smallest level.
    void** fresh = ImgMemAlloc(bitsPerPixel, blockSize, dims, levels, nullptr);
    if (!fresh)
        return image;
    const uintptr_t oldStart = (uintptr_t)image, oldEnd = oldStart + blockBytes;
    for (unsigned d = 0; d < levels && d < prevLevels; ++d) {
        const unsigned to = levels - 1 - d, from = prevLevels - 1 - d;
        // An old level ends where the next larger one starts (level 0 at the block's end).
        const uintptr_t start = (uintptr_t)image[from];
        const uintptr_t end = from ? (uintptr_t)image[from - 1] : oldEnd;
        uint64_t bytes = ImgCalcLevelSize(bitsPerPixel, blockSize, dims, to);
        const uint64_t available = (start >= oldStart && end >= start && end <= oldEnd) ? end - start : 0;
        if (bytes > available)
            bytes = available;
        MemCopy(fresh[to], image[from], (size_t)bytes);
    }
    MemFree(image);
    return fresh;
}

void** ImgMemSetLevelCount(void** image, unsigned format, ImgDims dims, unsigned levels) {
    if (!FormatValid(format) || !FormatNotPaletted(format))
        return image;
    return ImgMemSetLevelCount(image, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels);
}

// ---- checks -----------------------------------------------------------------------

int ImgMemCheck(void* const* image, unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels,
                bool hasPalette) {
    if (!image || !BlockSizeValid(blockSize))
        return 0;
    levels = ResolveLevelsQuietly(dims, levels);
    if (!levels)
        return 0;
    const uint64_t size = MemSize(image);
    if (size <= (uint64_t)levels * SLOT_BYTES + SLOT_BYTES)
        return 0;
    // The slot count is read back from where the smallest level starts.
    const uint64_t paletteBytes = hasPalette ? IMG_PALETTE_BYTES : 0;
    const uint64_t smallestOffset = OffsetIn(image, image[levels - 1]);
    if (smallestOffset > size || smallestOffset < paletteBytes)
        return 0;
    const uint64_t levelSlots = (smallestOffset - paletteBytes) / SLOT_BYTES;
    if (levelSlots <= levels)
        return 0;
    Layout layout;
    LayOut(bitsPerPixel, blockSize, dims, levels, levelSlots, paletteBytes, &layout);
    if (size < layout.total || size > SatAdd(layout.total, CHECK_SLACK_BYTES))
        return 0;
    return TableMatches(image, layout) ? 1 : 0;
}

int ImgMemCheck(void* const* image, unsigned format, ImgDims dims, unsigned levels, bool hasPalette) {
    if (!FormatValid(format))
        return 0;
    hasPalette = hasPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    return ImgMemCheck(image, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels, hasPalette);
}

int ImgMemCheckCube(void** const* cube, unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels) {
    if (!cube || !BlockSizeValid(blockSize))
        return 0;
    levels = ResolveLevelsQuietly(dims, levels);
    if (!levels)
        return 0;
    const uint64_t size = MemSize(cube);
    if (size <= (uint64_t)levels * SLOT_BYTES + CUBE_HEAD_BYTES + SLOT_BYTES)
        return 0;
    const uint8_t* base = (const uint8_t*)cube;
    void* const* face0 = cube[0];
    if ((const uint8_t*)face0 != base + CUBE_HEAD_BYTES)
        return 0;
    const uint64_t smallestOffset = OffsetIn(face0, face0[levels - 1]);
    if (smallestOffset > size)
        return 0;
    const uint64_t levelSlots = smallestOffset / SLOT_BYTES;
    if (levelSlots <= levels)
        return 0;
    Layout face;
    LayOut(bitsPerPixel, blockSize, dims, levels, levelSlots, 0, &face);
    const uint64_t faceBytes = AlignUp(face.total, SLOT_BYTES);
    const uint64_t expected = CubeBytes(faceBytes);
    if (size < expected || size > SatAdd(expected, CHECK_SLACK_BYTES))
        return 0;
    for (uint64_t f = 0; f < CUBE_FACES; ++f) {
        void* const* table = cube[f];
        if ((const uint8_t*)table != base + CUBE_HEAD_BYTES + f * faceBytes || !TableMatches(table, face))
            return 0;
    }
    return 1;
}

int ImgMemCheckCube(void** const* cube, unsigned format, ImgDims dims, unsigned levels) {
    if (!FormatValid(format) || !FormatNotPaletted(format))
        return 0;
    return ImgMemCheckCube(cube, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockDims(format), dims, levels);
}
