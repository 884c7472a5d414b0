// ImgFlip: mirrors every level of an image horizontally, vertically or both, in place,
// for every pixel format but DXTN (whose blocks hold no layout a flip could reorder).
//
// Guarantees:
// - Pixel formats move whole pixels; nothing else changes.
// - Block formats move whole 4 x 4 blocks and reorder the index fields inside each
//   block; endpoints (colour and alpha) never change, so those levels decode to exactly
//   the flipped pixels and flipping them twice restores their bytes.
// - A level of at most one block each way is flipped inside its block: the indices of
//   texels outside the level stay where and what they were.
// - Only levels a block flip cannot take (a side not on whole blocks and larger than
//   one block), and the levels after them, are decoded to ARGB 8888, flipped and
//   encoded again; that costs what the block encoder loses and one buffer per call.
// - The registry is filled by the image library's start-up step and only read
//   afterwards, by any thread. Lookups compare all three fields, never the key alone.
#include "Engine/Gr/Img/ImgFlipLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

#include <new>

namespace {

constexpr unsigned REGISTRY_SLOTS_LIMIT = 1024;

// ---- bytes -------------------------------------------------------------------------

void SwapBytes(uint8_t* a, uint8_t* b, size_t bytes) {
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        uint32_t x, y;
        MemCopy(&x, a + i, 4);
        MemCopy(&y, b + i, 4);
        MemCopy(a + i, &y, 4);
        MemCopy(b + i, &x, 4);
    }
    for (; i < bytes; ++i) {
        uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

uint64_t LoadBits(const uint8_t* bytes, unsigned count) {
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value |= (uint64_t)bytes[i] << (8 * i);
    return value;
}

void StoreBits(uint8_t* bytes, unsigned count, uint64_t value) {
    for (unsigned i = 0; i < count; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

// ---- pixel flips -------------------------------------------------------------------

void MirrorRow(uint8_t* row, uint32_t width, unsigned unit) {
    for (uint32_t x = 0; x < width / 2; ++x)
        SwapBytes(row + (size_t)x * unit, row + (size_t)(width - 1 - x) * unit, unit);
}

void FlipPixels(const ImgFlipRoutine* routine, uint8_t* bits, ImgDims dims, size_t pitch) {
    const unsigned unit = routine->m_flipKind / 8;
    const size_t rowBytes = (size_t)dims.x * unit;
    if (!routine->m_flipX) {
        for (uint32_t y = 0; y < dims.y / 2; ++y)
            SwapBytes(bits + y * pitch, bits + (dims.y - 1 - y) * pitch, rowBytes);
        return;
    }
    if (!routine->m_flipY) {
        for (uint32_t y = 0; y < dims.y; ++y)
            MirrorRow(bits + y * pitch, dims.x, unit);
        return;
    }
    for (uint32_t y = 0; y < dims.y / 2; ++y) {
        uint8_t* top = bits + y * pitch;
        uint8_t* bottom = bits + (dims.y - 1 - y) * pitch;
        for (uint32_t x = 0; x < dims.x; ++x)
            SwapBytes(top + (size_t)x * unit, bottom + (size_t)(dims.x - 1 - x) * unit, unit);
    }
    if (dims.y & 1)
        MirrorRow(bits + (dims.y / 2) * pitch, dims.x, unit);
}

// ---- block layouts -----------------------------------------------------------------

// One index field of a block: `bytes` little-endian bytes at `offset`, texel (r, k) at
// bit r x rowBits + k x bits.
struct IndexField {
    uint8_t offset;
    uint8_t bytes;
    uint8_t bits;
    uint8_t rowBits;
};
constexpr IndexField COLOR_AT_0 = {4, 4, 2, 8};
constexpr IndexField COLOR_AT_8 = {12, 4, 2, 8};
constexpr IndexField EXPLICIT_ALPHA = {0, 8, 4, 16};
constexpr IndexField INTERP_ALPHA = {2, 6, 3, 12};

struct BlockLayout {
    unsigned blockBytes;
    unsigned fieldCount;
    IndexField fields[2];
};
// By flip kind 0 to 3.
constexpr BlockLayout s_blockLayouts[] = {
    {8, 1, {COLOR_AT_0, {}}},
    {16, 2, {EXPLICIT_ALPHA, COLOR_AT_8}},
    {16, 2, {INTERP_ALPHA, COLOR_AT_8}},
    {8, 1, {INTERP_ALPHA, {}}},
};

// Moves the indices of texels (r < dims.y, k < dims.x) to their mirrored places; the
// others keep theirs.
void MoveIndices(uint8_t* block, const IndexField& field, ImgDims dims, unsigned flipX, unsigned flipY) {
    const uint64_t before = LoadBits(block + field.offset, field.bytes);
    const uint64_t mask = ((uint64_t)1 << field.bits) - 1;
    uint64_t after = before;
    for (uint32_t r = 0; r < dims.y; ++r) {
        for (uint32_t k = 0; k < dims.x; ++k) {
            const uint32_t r2 = flipY ? dims.y - 1 - r : r;
            const uint32_t k2 = flipX ? dims.x - 1 - k : k;
            const unsigned from = r * field.rowBits + k * field.bits;
            const unsigned to = r2 * field.rowBits + k2 * field.bits;
            after = (after & ~(mask << to)) | (((before >> from) & mask) << to);
        }
    }
    StoreBits(block + field.offset, field.bytes, after);
}

void ReorderBlock(uint8_t* block, const BlockLayout& layout, ImgDims dims, unsigned flipX, unsigned flipY) {
    for (unsigned f = 0; f < layout.fieldCount; ++f)
        MoveIndices(block, layout.fields[f], dims, flipX, flipY);
}

constexpr ImgDims WHOLE_BLOCK = {DXT_BLOCK_CX, DXT_BLOCK_CY};

void FlipBlocks(const ImgFlipRoutine* routine, uint8_t* bits, ImgDims dims, size_t pitch) {
    const unsigned flipX = routine->m_flipX, flipY = routine->m_flipY;
    // Whole blocks only: a partial block would take its padding to the far side.
    ASSERT(!(dims.x % DXT_BLOCK_CX));
    if (dims.x % DXT_BLOCK_CX)
        return;
    if (flipY) {
        ASSERT(!(dims.y % DXT_BLOCK_CY));
        if (dims.y % DXT_BLOCK_CY)
            return;
    }
    const BlockLayout& layout = s_blockLayouts[routine->m_flipKind];
    const uint32_t cols = dims.x / DXT_BLOCK_CX;
    const uint32_t rows = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t r2 = flipY ? rows - 1 - r : r;
            const uint32_t c2 = flipX ? cols - 1 - c : c;
            const uint64_t index = (uint64_t)r * cols + c, index2 = (uint64_t)r2 * cols + c2;
            if (index2 < index)
                continue; // its pair was handled from the other side
            uint8_t* block = bits + r * pitch + (size_t)c * layout.blockBytes;
            if (index2 != index) {
                uint8_t* other = bits + r2 * pitch + (size_t)c2 * layout.blockBytes;
                SwapBytes(block, other, layout.blockBytes);
                ReorderBlock(other, layout, WHOLE_BLOCK, flipX, flipY);
            }
            ReorderBlock(block, layout, WHOLE_BLOCK, flipX, flipY);
        }
    }
}

// ---- the registry ------------------------------------------------------------------

constexpr ImgFlipFn FP = FlipPixels;
constexpr ImgFlipFn FB = FlipBlocks;

// The registry and its routines live in static storage and are constructed by the
// start-up step, not by global constructors.
struct FlipRegistry {
    THash<ImgFlipRoutine> table{HASH_OFFSET(ImgFlipRoutine, m_link), REGISTRY_SLOTS_LIMIT};
    ImgFlipRoutine routines[24] = {
        {8, 0, 1, FP, {}},  {8, 1, 1, FP, {}},  {8, 1, 0, FP, {}},  {16, 0, 1, FP, {}}, {16, 1, 1, FP, {}},
        {16, 1, 0, FP, {}}, {24, 0, 1, FP, {}}, {24, 1, 1, FP, {}}, {24, 1, 0, FP, {}}, {32, 0, 1, FP, {}},
        {32, 1, 1, FP, {}}, {32, 1, 0, FP, {}}, {0, 0, 1, FB, {}},  {0, 1, 1, FB, {}},  {0, 1, 0, FB, {}},
        {1, 0, 1, FB, {}},  {1, 1, 1, FB, {}},  {1, 1, 0, FB, {}},  {2, 0, 1, FB, {}},  {2, 1, 1, FB, {}},
        {2, 1, 0, FB, {}},  {3, 0, 1, FB, {}},  {3, 1, 1, FB, {}},  {3, 1, 0, FB, {}},
    };
};
alignas(FlipRegistry) unsigned char s_registryStorage[sizeof(FlipRegistry)];
FlipRegistry* s_registry;

struct Triple {
    uint32_t flipKind;
    uint32_t flipX;
    uint32_t flipY;
};

bool RoutineMatches(const ImgFlipRoutine* routine, const Triple& key) {
    return routine->m_flipKind == key.flipKind && routine->m_flipX == key.flipX && routine->m_flipY == key.flipY;
}

// The flip kind of a format; false for DXTN and numbers outside the table.
bool FlipKindOf(unsigned format, uint32_t* flipKind) {
    switch (format) {
        case GR_FORMAT_DXT1:
            *flipKind = IMG_FLIP_KIND_DXT1;
            return true;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3:
            *flipKind = IMG_FLIP_KIND_EXPLICIT;
            return true;
        case GR_FORMAT_DXT4:
        case GR_FORMAT_DXT5:
        case GR_FORMAT_DXTL:
            *flipKind = IMG_FLIP_KIND_INTERP;
            return true;
        case GR_FORMAT_DXTA:
            *flipKind = IMG_FLIP_KIND_DXTA;
            return true;
        case GR_FORMAT_DXTN:
            return false;
        default:
            if (format >= GR_FORMATS)
                return false;
            *flipKind = ImgFmtGetBitsPerPixel(format);
            return true;
    }
}

uint32_t Half(uint32_t side) {
    return side > 1 ? side / 2 : 1;
}

} // namespace

uint32_t ImgFlipKey(uint32_t flipKind, uint32_t flipX, uint32_t flipY) {
    return (flipY + flipX) ^ (flipKind << 2) ^ (flipKind >= 8 ? MathHighBitPos(flipKind) : 0);
}

void ImgFlipRegister(ImgFlipRoutine* routine) {
    ASSERT(s_registry);
    if (!s_registry)
        return;
    s_registry->table.Add(routine, HashKeyDword(ImgFlipKey(routine->m_flipKind, routine->m_flipX, routine->m_flipY)));
}

const ImgFlipRoutine* ImgFlipRegistryFind(uint32_t flipKind, uint32_t flipX, uint32_t flipY) {
    if (!s_registry)
        return nullptr;
    THashKeyVal<Triple> key{{flipKind, flipX, flipY}, HashKeyDword(ImgFlipKey(flipKind, flipX, flipY))};
    return s_registry->table.Find(key, RoutineMatches);
}

const ImgFlipRoutine* ImgFlipFirst() {
    return s_registry ? s_registry->table.Head() : nullptr;
}

const ImgFlipRoutine* ImgFlipNext(const ImgFlipRoutine* routine) {
    return s_registry && routine ? s_registry->table.Next(routine) : nullptr;
}

void ImgFlipStartup() {
    if (s_registry)
        return;
    s_registry = new (s_registryStorage) FlipRegistry;
    for (ImgFlipRoutine& routine : s_registry->routines)
        ImgFlipRegister(&routine);
}

void ImgFlipShutdown() {
    if (!s_registry)
        return;
    s_registry->~FlipRegistry();
    s_registry = nullptr;
}

void ImgFlipSmallLevel(uint8_t* block, unsigned format, ImgDims dims, unsigned flipX, unsigned flipY) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    ASSERT(dims.x <= DXT_BLOCK_CX && dims.y <= DXT_BLOCK_CY);
    uint32_t flipKind;
    const bool blockFormat = FlipKindOf(format, &flipKind) && (ImgFmtClassify(format) & IMG_FMT_COMPRESSED);
    ASSERTMSG(blockFormat, "No valid case for switch variable 'format'");
    if (!dims.x || !dims.y || dims.x > DXT_BLOCK_CX || dims.y > DXT_BLOCK_CY || !blockFormat)
        return;
    ReorderBlock(block, s_blockLayouts[flipKind], dims, flipX ? 1 : 0, flipY ? 1 : 0);
}

void ImgFlip(void* const* levelBits, unsigned format, uint32_t width, uint32_t height, unsigned levels, unsigned flipX,
             unsigned flipY) {
    flipX = flipX ? 1 : 0;
    flipY = flipY ? 1 : 0;
    if (!flipX && !flipY)
        return;
    uint32_t flipKind;
    if (!FlipKindOf(format, &flipKind)) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'format'");
        return;
    }
    ASSERT(levelBits);
    if (!levelBits)
        return;
    const ImgDims block = ImgFmtGetBlockDims(format);
    const unsigned bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    const ImgFlipRoutine* fullFlip = ImgFlipRegistryFind(flipKind, flipX, flipY);
    ASSERT(fullFlip);
    if (!fullFlip)
        return;

    ImgDims dims{width ? width : 1, height ? height : 1};
    unsigned j = 0;
    // First stage: levels on whole blocks in the directions the flip moves blocks.
    for (; j < levels; ++j) {
        const bool widthOnBlocks = !(dims.x % block.x), heightOnBlocks = !(dims.y % block.y);
        if (!widthOnBlocks || (flipY && !heightOnBlocks))
            break;
        ASSERT(levelBits[j]);
        if (!levelBits[j])
            return;
        const size_t pitch = (size_t)((dims.x + block.x - 1) / block.x * block.x) * bitsPerPixel * block.y / 8;
        fullFlip->Flip(levelBits[j], dims, pitch);
        dims = {Half(dims.x), Half(dims.y)};
    }
    if (block.x == 1)
        return; // pixel formats finish above
    // Second stage: levels inside one block.
    for (; j < levels && dims.x <= DXT_BLOCK_CX && dims.y <= DXT_BLOCK_CY; ++j) {
        ASSERT(levelBits[j]);
        if (!levelBits[j])
            return;
        ImgFlipSmallLevel((uint8_t*)levelBits[j], format, dims, flipX, flipY);
        dims = {Half(dims.x), Half(dims.y)};
    }
    if (j >= levels)
        return;
    // Third stage: the rest through one ARGB 8888 buffer the size of the largest of them.
    const uint64_t bufferBytes = (uint64_t)dims.x * dims.y * 4;
    ASSERT(bufferBytes < MAX_ALLOC);
    if (bufferBytes >= MAX_ALLOC)
        return;
    const ImgFlipRoutine* bufferedFlip = ImgFlipRegistryFind(32, flipX, flipY);
    ASSERT(bufferedFlip);
    if (!bufferedFlip)
        return;
    void* buffer = MemAlloc((size_t)bufferBytes, 0, __FILE__, __LINE__);
    if (!buffer)
        return;
    void* bufferTable[2] = {buffer, nullptr};
    for (; j < levels; ++j) {
        ASSERT(levelBits[j]);
        if (!levelBits[j])
            break;
        void* levelTable[2] = {levelBits[j], nullptr};
        ImgBltLevels(bufferTable, nullptr, GR_FORMAT_ARGB8888, nullptr, levelTable, nullptr, format, nullptr, dims, 1,
                     0, nullptr);
        bufferedFlip->Flip(buffer, dims, (size_t)dims.x * 4);
        ImgBltLevels(levelTable, nullptr, format, nullptr, bufferTable, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1,
                     0, nullptr);
        dims = {Half(dims.x), Half(dims.y)};
    }
    MemFree(buffer);
}
