// ImgBlt: the blit registry and the two blit services. A rectangle (ImgBlt) or whole
// images of one size (ImgBltLevels) go through the registered routine of their
// (destination format, source format, flags), or through an ARGB 8888 scratch in two
// passes when there is none or when two paletted images of one format have different
// palettes.
//
// Guarantees:
// - The registry is filled by the image library's start-up step from the families'
//   constant rows and only read afterwards, by any thread; any order of the rows gives
//   the same registry. Lookups compare all three fields, never the key alone.
// - Every argument is checked before a byte is written; a failed check is reported and
//   nothing is written. A pair without a routine is reported as "*passOne" or
//   "*passTwo" and nothing is written.
// - A destination level is touched only inside the rectangle's blocks at that level:
//   the part the blit still covers in whole blocks (at a source position that maps
//   exactly onto it) is blitted, and the rest of the rectangle is rebuilt from the
//   level above by the format's mip reduction. Formats without a reduction keep their
//   lower levels outside the blitted parts as they were.
// - Positions are exact at every level: level-0 integers divided by a power of two.
// - The only allocations are the scratch of a two-pass blit and the destination's
//   inverse palette, once per call. The scratch size is formed in 64 bits; one of
//   MAX_ALLOC bytes or more is reported and refused, never allocated at a wrapped size.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

#include <new>

namespace {

constexpr unsigned MAX_BLT_LEVELS = MAX_LEVEL_COUNT - 1; // per-level pitch storage
constexpr unsigned MAX_ROUTINES = 256;
constexpr unsigned REGISTRY_SLOT_LIMIT = 1024;

// ---- the registry -------------------------------------------------------------------

struct Family {
    const ImgBltRow* rows;
    const unsigned* count;
};
const Family s_families[] = {
    {g_imgBltSameRows, &g_imgBltSameRowCount},           {g_imgBltToArgbRows, &g_imgBltToArgbRowCount},
    {g_imgBltFromArgbRows, &g_imgBltFromArgbRowCount},   {g_imgBltDxtDecodeRows, &g_imgBltDxtDecodeRowCount},
    {g_imgBltDxtEncodeRows, &g_imgBltDxtEncodeRowCount}, {g_imgBltDxtTranscodeRows, &g_imgBltDxtTranscodeRowCount},
    {g_imgBltBlendRows, &g_imgBltBlendRowCount},         {g_imgBltDirectRows, &g_imgBltDirectRowCount},
    {g_imgBltBlendDxtRows, &g_imgBltBlendDxtRowCount},
};

// The registry and its routine objects live in static storage and are constructed by
// the start-up step, not by global constructors.
struct BltRegistry {
    THash<ImgBltRoutine> table{HASH_OFFSET(ImgBltRoutine, m_link), REGISTRY_SLOT_LIMIT};
    ImgBltRoutine routines[MAX_ROUTINES];
    unsigned used = 0;
};
alignas(BltRegistry) unsigned char s_registryStorage[sizeof(BltRegistry)];
BltRegistry* s_registry;

struct Triple {
    uint32_t destFormat;
    uint32_t sourceFormat;
    uint32_t bltFlags;
};

bool RoutineMatches(const ImgBltRoutine* routine, const Triple& key) {
    return routine->m_destFormat == key.destFormat && routine->m_sourceFormat == key.sourceFormat &&
           routine->m_bltFlags == key.bltFlags;
}

void Register(const ImgBltRow& row) {
    ASSERT(s_registry->used < MAX_ROUTINES);
    if (s_registry->used >= MAX_ROUTINES)
        return;
    ImgBltRoutine* routine = &s_registry->routines[s_registry->used++];
    routine->m_destFormat = row.destFormat;
    routine->m_sourceFormat = row.sourceFormat;
    routine->m_bltFlags = row.bltFlags;
    routine->m_blt = row.blt;
    routine->m_hashKey = ImgBltKey(row.destFormat, row.sourceFormat, row.bltFlags);
    s_registry->table.Add(routine, HashKeyDword(routine->m_hashKey));
}

// ---- routine choice -------------------------------------------------------------------

struct Passes {
    const ImgBltRoutine* one;
    const ImgBltRoutine* two; // null for a one-routine blit
};

// One routine when the triple has one (and a paletted pair's palettes allow it), else
// source to ARGB 8888 and ARGB 8888 to destination. False after a report.
bool ChoosePasses(unsigned destFormat, unsigned sourceFormat, uint32_t bltFlags, bool samePalette, Passes* passes) {
    passes->one = passes->two = nullptr;
    if (destFormat != sourceFormat || (bltFlags & GR_BLT_ALPHA_BLEND) || samePalette) {
        passes->one = ImgBltFind(destFormat, sourceFormat, bltFlags);
        if (passes->one)
            return true;
    }
    passes->one = ImgBltFind(GR_FORMAT_ARGB8888, sourceFormat, 0);
    if (!passes->one) {
        ASSERT_UNREACHABLE("*passOne");
        return false;
    }
    passes->two = ImgBltFind(destFormat, GR_FORMAT_ARGB8888, bltFlags);
    if (!passes->two) {
        ASSERT_UNREACHABLE("*passTwo");
        return false;
    }
    return true;
}

// What every blit prepares once: the routines, the scratch of two passes and the
// destination's inverse palette; released by Release.
struct BltCall {
    Passes passes{};
    const uint32_t* destPalette = nullptr;
    const uint32_t* sourcePalette = nullptr;
    uint8_t* scratch = nullptr;
    uint8_t* inverse = nullptr;

    ~BltCall() {
        MemFree(scratch);
        if (inverse)
            ImgPalInverseDestroy(inverse);
    }

    // The checks common to both services: formats, level tables and palettes. Palettes
    // of formats without one count as null, so two such images always have equal
    // palettes. False after a report.
    bool Begin(unsigned destFormat, const void* destBits, const uint32_t* destPal, unsigned sourceFormat,
               const void* sourceBits, const uint32_t* sourcePal, unsigned* passesOut) {
        if (passesOut)
            *passesOut = 0;
        ASSERT(destFormat < GR_FORMATS);
        ASSERT(sourceFormat < GR_FORMATS);
        ASSERT(destBits);
        ASSERT(sourceBits);
        if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS || !destBits || !sourceBits)
            return false;
        bool ok = true;
        if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED) {
            ASSERTMSG(destPal, "destPalette");
            ok = ok && destPal;
            destPalette = destPal;
        }
        if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED) {
            ASSERTMSG(sourcePal, "sourcePalette");
            ok = ok && sourcePal;
            sourcePalette = sourcePal;
        }
        return ok;
    }

    // Routines, scratch (width x height ARGB 8888 pixels for two passes) and inverse
    // palette. False after a report; nothing is allocated then.
    bool Prepare(unsigned destFormat, unsigned sourceFormat, uint32_t bltFlags, uint32_t width, uint32_t height) {
        if (!ChoosePasses(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette, &passes))
            return false;
        if (passes.two) {
            const uint64_t scratchBytes = (uint64_t)width * height * 4;
            ASSERT(scratchBytes < MAX_ALLOC);
            if (scratchBytes >= MAX_ALLOC)
                return false;
            scratch = (uint8_t*)MEM_ALLOC(scratchBytes ? (size_t)scratchBytes : 1, 0);
        }
        // A plain copy of indices needs no colour matching.
        const bool indexCopy = !passes.two && destFormat == sourceFormat && !(bltFlags & GR_BLT_ALPHA_BLEND);
        if (destPalette && !indexCopy) {
            inverse = ImgPalInverseCreate(destPalette);
            if (!inverse)
                return false;
        }
        return true;
    }

    unsigned PassCount() const { return passes.two ? 2 : 1; }

    // One rectangle of dims pixels through one routine or the two passes.
    void Run(uint8_t* dest, size_t destPitch, const uint8_t* source, size_t sourcePitch, ImgDims dims) const {
        if (!passes.two) {
            passes.one->Blt(dest, destPalette, inverse, destPitch, source, sourcePalette, sourcePitch, dims);
            return;
        }
        const size_t scratchPitch = (size_t)dims.x * 4;
        passes.one->Blt(scratch, nullptr, nullptr, scratchPitch, source, sourcePalette, sourcePitch, dims);
        passes.two->Blt(dest, destPalette, inverse, destPitch, scratch, nullptr, scratchPitch, dims);
    }
};

// Bytes of one block (one pixel for packed formats).
unsigned BlockBytes(unsigned format) {
    const unsigned bits = ImgFmtGetBitsPerPixel(format);
    return (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) ? bits * 2 : bits / 8;
}

// The given pitches, or the packed ones of an image `width` wide.
const size_t* PitchesOr(const size_t* given, unsigned format, uint32_t width, unsigned levels, size_t* local) {
    if (given)
        return given;
    ImgBltCalcPitches(format, width, levels, local);
    return local;
}

ImgDims LevelDims(ImgDims dims, unsigned level) {
    ImgDims out{level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
    return {out.x ? out.x : 1, out.y ? out.y : 1};
}

// ---- the level walk of ImgBlt -----------------------------------------------------------

// One direction of the rectangle, in level-0 pixels; at level i every position is the
// level-0 figure divided by 2^i, exactly.
struct Axis {
    uint64_t d0, d1;      // destination rectangle
    uint64_t s0;          // source origin
    uint64_t destBlock;   // 1 or 4
    uint64_t sourceBlock; // 1 or 4
};

// One direction at one level, in that level's pixels.
struct Span {
    uint64_t start, end;           // the blitted part, on destination blocks
    uint64_t sourceStart;          // the source pixel that maps onto start
    uint64_t outerStart, outerEnd; // the rectangle rounded out to destination blocks
};

uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return a / b + (a % b != 0);
}

// True when the origins of destination and source agree in their fractions at level i
// (in pixels, and in the smaller block when both have blocks), so that the level's
// destination blocks map onto whole source pixels (or blocks).
bool AxisAligned(const Axis& a, unsigned level) {
    const uint64_t unit = a.destBlock < a.sourceBlock ? a.destBlock : a.sourceBlock;
    const uint64_t modulus = ((uint64_t)1 << level) * unit;
    return ((a.d0 - a.s0) & (modulus - 1)) == 0;
}

// The blitted part of a level along one axis; false when no whole destination block
// remains. The origins must be aligned at this level.
bool AxisSpan(const Axis& a, unsigned level, Span* span) {
    const uint64_t den = (uint64_t)1 << level;
    const uint64_t destUnit = den * a.destBlock;
    span->outerStart = a.d0 / destUnit * a.destBlock;
    span->outerEnd = CeilDiv(a.d1, destUnit) * a.destBlock;
    // The source sits (s0 - d0) / 2^i pixels from the destination, a whole number here.
    const int64_t offset = ((int64_t)a.s0 - (int64_t)a.d0) / (int64_t)den;
    uint64_t start = CeilDiv(a.d0, destUnit) * a.destBlock;
    // Move on to where a whole block of the coarser format begins on both sides.
    for (unsigned step = 0; step < 4 && ((int64_t)start + offset) % (int64_t)a.sourceBlock; ++step)
        start += a.destBlock;
    span->start = start;
    span->end = a.d1 / destUnit * a.destBlock;
    span->sourceStart = (uint64_t)((int64_t)start + offset);
    return span->start < span->end && span->sourceStart % a.sourceBlock == 0;
}

ImgRect BlockRect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const Axis& ax, const Axis& ay) {
    return {(uint32_t)(x0 / ax.destBlock), (uint32_t)(y0 / ay.destBlock), (uint32_t)(x1 / ax.destBlock),
            (uint32_t)(y1 / ay.destBlock)};
}

} // namespace

// ---- registry ---------------------------------------------------------------------------

uint32_t ImgBltKey(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags) {
    return ((sourceFormat << 3) | destFormat) << 3 | bltFlags;
}

const ImgBltRoutine* ImgBltFind(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags) {
    if (!s_registry)
        return nullptr;
    THashKeyVal<Triple> key{{destFormat, sourceFormat, bltFlags},
                            HashKeyDword(ImgBltKey(destFormat, sourceFormat, bltFlags))};
    return s_registry->table.Find(key, RoutineMatches);
}

const ImgBltRoutine* ImgBltFirst() {
    return s_registry ? s_registry->table.Head() : nullptr;
}

const ImgBltRoutine* ImgBltNext(const ImgBltRoutine* routine) {
    return s_registry && routine ? s_registry->table.Next(routine) : nullptr;
}

void ImgBltStartup() {
    if (s_registry)
        return;
    s_registry = new (s_registryStorage) BltRegistry;
    for (const Family& family : s_families)
        for (unsigned i = 0; i < *family.count; ++i)
            Register(family.rows[i]);
}

void ImgBltShutdown() {
    if (!s_registry)
        return;
    s_registry->~BltRegistry();
    s_registry = nullptr;
}

bool ImgBltSupported(unsigned destFormat, unsigned sourceFormat, uint32_t bltFlags) {
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return false;
    const uint32_t keep = GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA;
    if ((bltFlags & keep) == keep)
        return false;
    if ((bltFlags & GR_BLT_PRESERVE_DEST_RGB) && !(ImgFmtClassify(destFormat) & IMG_FMT_COLOR))
        return false;
    if ((bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) && !(ImgFmtClassify(destFormat) & IMG_FMT_ALPHA))
        return false;
    if (ImgBltFind(destFormat, sourceFormat, bltFlags))
        return true;
    return ImgBltFind(GR_FORMAT_ARGB8888, sourceFormat, 0) && ImgBltFind(destFormat, GR_FORMAT_ARGB8888, bltFlags);
}

// ---- services ---------------------------------------------------------------------------

void ImgBltRebuildRect(void* const* destBits, unsigned destFormat, ImgDims destDims, const size_t* destPitches,
                       ImgDims blockSize, unsigned blockBytes, ImgRect rect, unsigned level) {
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    ASSERT(level);
    ASSERT(level < MAX_LEVEL_COUNT);
    if (!MathIsPow2(destDims.x) || !MathIsPow2(destDims.y) || rect.x1 <= rect.x0 || rect.y1 <= rect.y0 || !level ||
        level >= MAX_LEVEL_COUNT)
        return;
    // R 32F, P 8, VU 88 and DXTN have no reduction: their levels stay as they are.
    if (destFormat >= GR_FORMATS || !ImgMipHasRule(destFormat))
        return;
    ASSERT(destBits);
    ASSERT(MathIsPow2(blockSize.x) && MathIsPow2(blockSize.y));
    if (!destBits || !MathIsPow2(blockSize.x) || !MathIsPow2(blockSize.y))
        return;
    ASSERT(destBits[level - 1]);
    ASSERT(destBits[level]);
    if (!destBits[level - 1] || !destBits[level])
        return;

    size_t localPitches[MAX_LEVEL_COUNT];
    const size_t* pitches = PitchesOr(destPitches, destFormat, destDims.x, level + 1, localPitches);

    // The region of level - 1 that reduces to the rectangle, limited to that level.
    const ImgDims above = LevelDims(destDims, level - 1);
    const uint64_t sx = 2 * (uint64_t)rect.x0 * blockSize.x, sy = 2 * (uint64_t)rect.y0 * blockSize.y;
    if (sx >= above.x || sy >= above.y)
        return;
    uint64_t width = 2 * (uint64_t)(rect.x1 - rect.x0) * blockSize.x;
    uint64_t height = 2 * (uint64_t)(rect.y1 - rect.y0) * blockSize.y;
    width = width < above.x - sx ? width : above.x - sx;
    height = height < above.y - sy ? height : above.y - sy;

    uint8_t* source =
        (uint8_t*)destBits[level - 1] + (sy / blockSize.y) * pitches[level - 1] + (sx / blockSize.x) * blockBytes;
    uint8_t* dest = (uint8_t*)destBits[level] + (size_t)rect.y0 * pitches[level] + (size_t)rect.x0 * blockBytes;
    void* region[2] = {source, dest};
    const size_t regionPitches[2] = {pitches[level - 1], pitches[level]};
    ImgMipGenerate(region, destFormat, ImgDims{(uint32_t)width, (uint32_t)height}, regionPitches, 1, 2);
}

void ImgBlt(void* const* destBits, const uint32_t* destPalette, unsigned destFormat, ImgPos destPos, ImgDims destDims,
            const size_t* destPitches, const void* const* sourceBits, const uint32_t* sourcePalette,
            unsigned sourceFormat, ImgRect sourceRect, ImgDims sourceDims, const size_t* sourcePitches, unsigned levels,
            uint32_t bltFlags, unsigned* passesOut) {
    BltCall call;
    if (!call.Begin(destFormat, destBits, destPalette, sourceFormat, sourceBits, sourcePalette, passesOut))
        return;
    bool ok = true;

    // Every check is reported; any failure leaves both images untouched.
#define BLT_CHECK(expr)                                                                                                \
    do {                                                                                                               \
        ASSERT(expr);                                                                                                  \
        ok = ok && (expr);                                                                                             \
    } while (0)
    BLT_CHECK(MathIsPow2(destDims.x));
    BLT_CHECK(MathIsPow2(destDims.y));
    BLT_CHECK(MathIsPow2(sourceDims.x));
    BLT_CHECK(MathIsPow2(sourceDims.y));
    BLT_CHECK(destPos.x <= destDims.x);
    BLT_CHECK(destPos.y <= destDims.y);
    BLT_CHECK(sourceRect.x0 <= sourceDims.x);
    BLT_CHECK(sourceRect.y0 <= sourceDims.y);
    BLT_CHECK(sourceRect.x1 >= sourceRect.x0);
    BLT_CHECK(sourceRect.y1 >= sourceRect.y0);
    BLT_CHECK(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    BLT_CHECK(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    BLT_CHECK(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));
    const ImgDims destBlock = ImgFmtGetBlockDims(destFormat), sourceBlock = ImgFmtGetBlockDims(sourceFormat);
    const uint32_t destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
    const uint32_t sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;
    BLT_CHECK(!(destDims.x & destBlockMaskX));
    BLT_CHECK(!(destDims.y & destBlockMaskY));
    BLT_CHECK(!(sourceDims.x & sourceBlockMaskX));
    BLT_CHECK(!(sourceDims.y & sourceBlockMaskY));
    BLT_CHECK(levels);
    BLT_CHECK(levels < MAX_LEVEL_COUNT);
    if (!ok)
        return;

    // Clip to the destination, and to the source image: a rectangle reaching past the
    // source's edge would read outside its level.
    const uint32_t sourceWidth = sourceRect.x1 - sourceRect.x0, sourceHeight = sourceRect.y1 - sourceRect.y0;
    const uint32_t sourceRoomX = sourceDims.x - sourceRect.x0, sourceRoomY = sourceDims.y - sourceRect.y0;
    uint32_t width = sourceWidth < sourceRoomX ? sourceWidth : sourceRoomX;
    uint32_t height = sourceHeight < sourceRoomY ? sourceHeight : sourceRoomY;
    width = width < destDims.x - destPos.x ? width : destDims.x - destPos.x;
    height = height < destDims.y - destPos.y ? height : destDims.y - destPos.y;
    const ImgRect destRect{destPos.x, destPos.y, destPos.x + width, destPos.y + height};
    BLT_CHECK(!(destRect.x0 & destBlockMaskX));
    BLT_CHECK(!(destRect.y0 & destBlockMaskY));
    BLT_CHECK(!(destRect.x1 & destBlockMaskX));
    BLT_CHECK(!(destRect.y1 & destBlockMaskY));
    BLT_CHECK(!(sourceRect.x0 & sourceBlockMaskX));
    BLT_CHECK(!(sourceRect.y0 & sourceBlockMaskY));
    BLT_CHECK(!(sourceRect.x1 & sourceBlockMaskX));
    BLT_CHECK(!(sourceRect.y1 & sourceBlockMaskY));
#undef BLT_CHECK
    if (!ok)
        return;

    if (!call.Prepare(destFormat, sourceFormat, bltFlags, width, height))
        return;

    size_t destLocal[MAX_BLT_LEVELS], sourceLocal[MAX_BLT_LEVELS];
    const size_t* destPitch = PitchesOr(destPitches, destFormat, destDims.x, levels, destLocal);
    const size_t* sourcePitch = PitchesOr(sourcePitches, sourceFormat, sourceDims.x, levels, sourceLocal);
    const unsigned destBytes = BlockBytes(destFormat), sourceBytes = BlockBytes(sourceFormat);
    const Axis ax{destRect.x0, destRect.x1, sourceRect.x0, destBlock.x, sourceBlock.x};
    const Axis ay{destRect.y0, destRect.y1, sourceRect.y0, destBlock.y, sourceBlock.y};

    unsigned level = 0;
    for (; level < levels; ++level) {
        if (level && (!AxisAligned(ax, level) || !AxisAligned(ay, level)))
            break;
        Span sx, sy;
        const bool spanX = AxisSpan(ax, level, &sx), spanY = AxisSpan(ay, level, &sy);
        if (!spanX || !spanY) {
            if (!level)
                ASSERT_UNREACHABLE("level");
            break;
        }
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        if (!destBits[level] || !sourceBits[level])
            return; // a missing level: nothing more is written, nothing rebuilt

        uint8_t* dest = (uint8_t*)destBits[level] + (sy.start / destBlock.y) * destPitch[level] +
                        (sx.start / destBlock.x) * destBytes;
        const uint8_t* source = (const uint8_t*)sourceBits[level] +
                                (sy.sourceStart / sourceBlock.y) * sourcePitch[level] +
                                (sx.sourceStart / sourceBlock.x) * sourceBytes;
        call.Run(dest, destPitch[level], source, sourcePitch[level],
                 ImgDims{(uint32_t)(sx.end - sx.start), (uint32_t)(sy.end - sy.start)});

        if (level) {
            // The rectangle's blocks around the blitted part: above and below at full
            // width, then left and right at the blitted part's height.
            const ImgRect strips[4] = {
                BlockRect(sx.outerStart, sy.outerStart, sx.outerEnd, sy.start, ax, ay),
                BlockRect(sx.outerStart, sy.end, sx.outerEnd, sy.outerEnd, ax, ay),
                BlockRect(sx.outerStart, sy.start, sx.start, sy.end, ax, ay),
                BlockRect(sx.end, sy.start, sx.outerEnd, sy.end, ax, ay),
            };
            for (const ImgRect& strip : strips)
                if (strip.x1 > strip.x0 && strip.y1 > strip.y0)
                    ImgBltRebuildRect(destBits, destFormat, destDims, destPitch, destBlock, destBytes, strip, level);
        }
    }
    if (!level)
        return; // nothing blitted at level 0: nothing to rebuild from

    // The levels the rectangle no longer covers in whole blocks: rebuilt whole.
    for (; level < levels; ++level) {
        ASSERT(destBits[level]);
        if (!destBits[level])
            break;
        const uint64_t den = (uint64_t)1 << level;
        const ImgRect rect{(uint32_t)(ax.d0 / (den * destBlock.x)), (uint32_t)(ay.d0 / (den * destBlock.y)),
                           (uint32_t)CeilDiv(ax.d1, den * destBlock.x), (uint32_t)CeilDiv(ay.d1, den * destBlock.y)};
        ImgBltRebuildRect(destBits, destFormat, destDims, destPitch, destBlock, destBytes, rect, level);
    }
    if (passesOut)
        *passesOut = call.PassCount();
}

void ImgBltLevels(void* const* destBits, const uint32_t* destPalette, unsigned destFormat, const size_t* destPitches,
                  const void* const* sourceBits, const uint32_t* sourcePalette, unsigned sourceFormat,
                  const size_t* sourcePitches, ImgDims dims, unsigned levels, uint32_t bltFlags, unsigned* passesOut) {
    BltCall call;
    if (!call.Begin(destFormat, destBits, destPalette, sourceFormat, sourceBits, sourcePalette, passesOut))
        return;
    ASSERT(levels < MAX_LEVEL_COUNT);
    if (levels >= MAX_LEVEL_COUNT || !levels)
        return;
    if (!call.Prepare(destFormat, sourceFormat, bltFlags, dims.x, dims.y))
        return;

    size_t destLocal[MAX_BLT_LEVELS], sourceLocal[MAX_BLT_LEVELS];
    const size_t* destPitch = PitchesOr(destPitches, destFormat, dims.x, levels, destLocal);
    const size_t* sourcePitch = PitchesOr(sourcePitches, sourceFormat, dims.x, levels, sourceLocal);
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        if (!destBits[level] || !sourceBits[level])
            return;
        call.Run((uint8_t*)destBits[level], destPitch[level], (const uint8_t*)sourceBits[level], sourcePitch[level],
                 LevelDims(dims, level));
    }
    if (passesOut)
        *passesOut = call.PassCount();
}
