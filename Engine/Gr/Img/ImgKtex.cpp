// ImgKtex: reader and writer of the program's own compressed texture files ("KTEX" and
// "KTTX").
//
// A file holds one DXT image as a chain of levels. In each level, runs of blocks whose
// alpha or colour part is one solid value are coded in a bit stream, and every other
// part follows verbatim, plane by plane (alpha parts, endpoint words, index words).
//
// Guarantees:
// - Identify reads only the bytes it is given, never asserts on them and refuses with
//   a log line (once the magic matched) every header or level chain decode could not
//   walk: a cut head, a record of 8 bytes or less or reaching past the data, unknown
//   flags, a zero side, a chain too large for one image block, or a level record
//   with fewer bits than the most compact coding of its level takes.
// - Decode never reads outside a level's record nor writes outside a level: a bit
//   stream that ends early yields zero bits (runs of 17 blocks that leave their parts
//   to the verbatim data, so every section ends), and verbatim words missing at the
//   end of a level read as 0. A damaged level thus gives wrong texels, nothing worse.
// - Every byte of every decoded level is written.
// - The writer sizes its output once to the largest file the levels can make and
//   trims it; a run section is written only when it costs fewer bits than it saves,
//   so no level record exceeds 8 bytes plus the level's DXT blocks. Everything it
//   writes reads back through the reader: verbatim parts byte for byte, coded parts
//   as the canonical blocks of their solid value.
#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Array.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgDxtLocal.h"
#include "Engine/Gr/Img/ImgKtexLocal.h"

#include <cstring>

namespace {

struct KtexLevel {
    uint32_t bytes; // the whole record, head included
    uint32_t flags;
};
static_assert(sizeof(KtexLevel) == KTEX_LEVEL_HEAD_BYTES, "level head is 8 bytes in the file");

// Header, then at least one level head and one byte of level data.
constexpr size_t KTEX_MIN_BYTES = 20;

KtexLevel ReadLevelHead(const uint8_t* p) {
    return {CmpLoadWord(p), CmpLoadWord(p + 4)};
}

struct FourccFormat {
    char fourcc[4];
    unsigned format;
};
constexpr FourccFormat s_fourccs[] = {
    {{'D', 'X', 'T', '1'}, GR_FORMAT_DXT1}, {{'D', 'X', 'T', '2'}, GR_FORMAT_DXT2},
    {{'D', 'X', 'T', '3'}, GR_FORMAT_DXT3}, {{'D', 'X', 'T', '4'}, GR_FORMAT_DXT4},
    {{'D', 'X', 'T', '5'}, GR_FORMAT_DXT5}, {{'D', 'X', 'T', 'A'}, GR_FORMAT_DXTA},
    {{'D', 'X', 'T', 'L'}, GR_FORMAT_DXTL}, {{'D', 'X', 'T', 'N'}, GR_FORMAT_DXTN},
};

bool MagicMatches(const uint8_t* p) {
    return !std::memcmp(p, "KTEX", 4) || !std::memcmp(p, "KTTX", 4);
}

unsigned FormatOfFourcc(const uint8_t* p) {
    for (const FourccFormat& entry : s_fourccs)
        if (!std::memcmp(p, entry.fourcc, 4))
            return entry.format;
    return GR_FORMATS;
}

// Which parts a block of the format has and where they lie.
struct BlockShape {
    bool hasAlpha;
    bool hasColor;
    unsigned blockBytes;
    unsigned colorOffset; // the colour part follows the alpha part
};

BlockShape ShapeOf(unsigned format) {
    const uint32_t flags = ImgFmtClassify(format);
    BlockShape shape;
    shape.hasAlpha = (flags & (IMG_FMT_ALPHA_MULTIBIT | IMG_FMT_NORMAL_MAP)) || format == GR_FORMAT_DXTL;
    shape.hasColor = (flags & (IMG_FMT_COLOR | IMG_FMT_NORMAL_MAP)) != 0;
    shape.colorOffset = shape.hasAlpha ? 8 : 0;
    shape.blockBytes = shape.colorOffset + (shape.hasColor ? 8 : 0);
    return shape;
}

// ---- supplied sets ------------------------------------------------------------------
inline bool IsSet(const uint32_t* set, uint32_t i) {
    return (set[i >> 5] >> (i & 31)) & 1;
}
inline void Mark(uint32_t* set, uint32_t i) {
    set[i >> 5] |= 1u << (i & 31);
}
inline uint32_t SkipSupplied(const uint32_t* set, uint32_t i, uint32_t count) {
    while (i < count && IsSet(set, i))
        ++i;
    return i;
}

// ---- bit stream -----------------------------------------------------------------------
// The compressed stream's rack, counting what the sections consumed so the verbatim
// data can start at the word after the last one they touched.
class KtexBits {
public:
    void Open(const uint8_t* data, uint32_t bytes) {
        m_reader.Open(data, bytes);
        m_consumed = 0;
    }
    uint32_t Read(unsigned n) {
        m_consumed += n;
        return m_reader.Read(n);
    }
    uint64_t WordsConsumed() const { return (m_consumed + 31) / 32; }

private:
    CmpBitReader m_reader;
    uint64_t m_consumed = 0;
};

// 1 gives 1, 01 gives 18, 00 and four bits v give 17 - v.
unsigned ReadRunLength(KtexBits& bits) {
    if (bits.Read(1))
        return 1;
    if (bits.Read(1))
        return 18;
    return 17 - bits.Read(4);
}

// 0 is kind 0; with three kinds 10 is kind 1 and 11 kind 2, else 1 is kind 1.
unsigned ReadKind(KtexBits& bits, bool threeKinds) {
    if (!bits.Read(1))
        return 0;
    if (!threeKinds)
        return 1;
    return bits.Read(1) ? 2 : 1;
}

// Runs until every block the section may still supply is covered. Blocks already in
// `checkSet` are passed over and do not count towards a run; kind 0 leaves a block to
// the verbatim data, any other kind fills its part and marks it.
template <class TFill>
void ReadRuns(KtexBits& bits, uint32_t* checkSet, uint32_t* alsoMark, uint32_t blockCount, bool threeKinds,
              const TFill& fill) {
    uint32_t i = SkipSupplied(checkSet, 0, blockCount);
    while (i < blockCount) {
        unsigned run = ReadRunLength(bits);
        const unsigned kind = ReadKind(bits, threeKinds);
        for (; run && i < blockCount; ++i) {
            if (IsSet(checkSet, i))
                continue;
            --run;
            if (!kind)
                continue;
            fill(i, kind);
            Mark(checkSet, i);
            if (alsoMark)
                Mark(alsoMark, i);
        }
        i = SkipSupplied(checkSet, i, blockCount);
    }
}

// ---- verbatim words -------------------------------------------------------------------
class WordSource {
public:
    WordSource(const uint8_t* data, uint64_t first, uint64_t end) : m_data(data), m_next(first), m_end(end) {}
    uint32_t Next() {
        if (m_next >= m_end)
            return 0;
        return CmpLoadWord(m_data + 4 * m_next++);
    }

private:
    const uint8_t* m_data;
    uint64_t m_next;
    uint64_t m_end;
};

// ---- terrain borders ------------------------------------------------------------------
constexpr uint32_t TERRAIN_LEVEL_SIDE = 256;
constexpr uint32_t TERRAIN_BLOCKS_ACROSS = TERRAIN_LEVEL_SIDE / 4;

inline bool IsBorder(uint32_t position) {
    return (TERRAIN_BORDERS >> (position & 31)) & 1;
}

// Reverses the four 2-bit indices of each row byte.
uint32_t MirrorIndexRows(uint32_t x) {
    return ((x & 0x03030303u) << 6) | ((x & 0x0C0C0C0Cu) << 2) | ((x >> 2) & 0x0C0C0C0Cu) | ((x >> 6) & 0x03030303u);
}

// Reverses the four 4-bit alphas of each 16-bit row.
uint32_t MirrorAlphaRows(uint32_t x) {
    return ((x & 0x000F000Fu) << 12) | ((x & 0x00F000F0u) << 4) | ((x >> 4) & 0x00F000F0u) | ((x >> 12) & 0x000F000Fu);
}

uint32_t Rotate16(uint32_t x) {
    return (x << 16) | (x >> 16);
}

uint32_t ByteSwap(uint32_t x) {
    return (x << 24) | ((x & 0xFF00u) << 8) | ((x >> 8) & 0xFF00u) | (x >> 24);
}

void MarkBorders(uint32_t* alphaSet, uint32_t* colorSet) {
    for (uint32_t r = 0; r < TERRAIN_BLOCKS_ACROSS; ++r)
        for (uint32_t c = 0; c < TERRAIN_BLOCKS_ACROSS; ++c)
            if (IsBorder(r) || IsBorder(c)) {
                Mark(alphaSet, r * TERRAIN_BLOCKS_ACROSS + c);
                Mark(colorSet, r * TERRAIN_BLOCKS_ACROSS + c);
            }
}

// Rebuilds every border block of a 64 x 64-block explicit-alpha level from the block
// at its position XOR 3, mirrored across the border.
void RebuildBorders(uint8_t* level) {
    for (uint32_t r = 0; r < TERRAIN_BLOCKS_ACROSS; ++r) {
        for (uint32_t c = 0; c < TERRAIN_BLOCKS_ACROSS; ++c) {
            const bool borderColumn = IsBorder(c);
            const bool borderRow = IsBorder(r);
            if (!borderColumn && !borderRow)
                continue;
            const uint32_t xSource = borderColumn ? c ^ 3 : c;
            const uint32_t ySource = borderRow ? r ^ 3 : r;
            ASSERTMSG(!IsBorder(xSource), "!(1 << (xSource & 31) & TERRAIN_BORDERS)");
            ASSERTMSG(!IsBorder(ySource), "!(1 << (ySource & 31) & TERRAIN_BORDERS)");
            const uint8_t* source = level + 16 * (ySource * TERRAIN_BLOCKS_ACROSS + xSource);
            uint32_t alpha0 = CmpLoadWord(source);
            uint32_t alpha1 = CmpLoadWord(source + 4);
            const uint32_t endpoints = CmpLoadWord(source + 8);
            uint32_t indices = CmpLoadWord(source + 12);
            if (borderColumn) {
                alpha0 = MirrorAlphaRows(alpha0);
                alpha1 = MirrorAlphaRows(alpha1);
                indices = MirrorIndexRows(indices);
            }
            if (borderRow) {
                const uint32_t top = alpha0;
                alpha0 = Rotate16(alpha1);
                alpha1 = Rotate16(top);
                indices = ByteSwap(indices);
            }
            uint8_t* dest = level + 16 * (r * TERRAIN_BLOCKS_ACROSS + c);
            CmpStoreWord(dest, alpha0);
            CmpStoreWord(dest + 4, alpha1);
            CmpStoreWord(dest + 8, endpoints);
            CmpStoreWord(dest + 12, indices);
        }
    }
}

// ---- one level --------------------------------------------------------------------------
struct LevelJob {
    unsigned format;
    BlockShape shape;
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    const uint8_t* data; // level data, after the head
    uint32_t dataBytes;
    uint8_t* out;
    uint32_t* alphaSet;
    uint32_t* colorSet;
};

void DecodeLevel(const LevelJob& job) {
    const BlockShape& shape = job.shape;
    const unsigned format = job.format;
    const uint32_t blockCount = ((job.width + 3) / 4) * ((job.height + 3) / 4);
    const uint32_t setWords = (blockCount + 31) / 32;
    MemZero(job.alphaSet, setWords * sizeof(uint32_t));
    MemZero(job.colorSet, setWords * sizeof(uint32_t));
    uint8_t* const out = job.out;
    const unsigned blockBytes = shape.blockBytes;
    const unsigned colorOffset = shape.colorOffset;

    const bool terrain = (job.flags & KTEX_LEVEL_TERRAIN_BORDERS) && job.width == TERRAIN_LEVEL_SIDE &&
                         job.height == TERRAIN_LEVEL_SIDE && (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
    if (terrain)
        MarkBorders(job.alphaSet, job.colorSet);

    uint64_t verbatimWord = 0;
    if (job.flags) {
        KtexBits bits;
        bits.Open(job.data, job.dataBytes);

        if ((job.flags & KTEX_LEVEL_TRANSPARENT_RUNS) && shape.hasColor && !shape.hasAlpha &&
            format != GR_FORMAT_DXTL) {
            ReadRuns(bits, job.colorSet, job.alphaSet, blockCount, false, [&](uint32_t i, unsigned) {
                uint8_t* part = out + i * blockBytes + colorOffset;
                CmpStoreWord(part, 0xFFFFFFFEu);
                CmpStoreWord(part + 4, 0xFFFFFFFFu);
            });
        }
        if ((job.flags & KTEX_LEVEL_EXPLICIT_ALPHA_RUNS) && (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3)) {
            const uint32_t bestAlpha = bits.Read(4);
            ReadRuns(bits, job.alphaSet, nullptr, blockCount, true, [&](uint32_t i, unsigned kind) {
                MemSet(out + i * blockBytes, kind == 2 ? (int)(bestAlpha * 0x11) : 0, 8);
            });
        }
        if ((job.flags & KTEX_LEVEL_INTERP_ALPHA_RUNS) && (format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 ||
                                                           format == GR_FORMAT_DXTA || format == GR_FORMAT_DXTL)) {
            const uint32_t modeAlpha = bits.Read(8);
            ReadRuns(bits, job.alphaSet, nullptr, blockCount, true, [&](uint32_t i, unsigned kind) {
                uint8_t* part = out + i * blockBytes;
                MemZero(part, 8);
                if (kind == 2)
                    part[0] = part[1] = (uint8_t)modeAlpha;
            });
        }
        if ((job.flags & KTEX_LEVEL_COLOR_RUNS) && shape.hasColor) {
            const uint32_t modeColor = bits.Read(24);
            uint32_t solid[2];
            ImgDxtSolidColorBlock(solid, modeColor, format == GR_FORMAT_DXT1);
            ReadRuns(bits, job.colorSet, nullptr, blockCount, false, [&](uint32_t i, unsigned) {
                uint8_t* part = out + i * blockBytes + colorOffset;
                CmpStoreWord(part, solid[0]);
                CmpStoreWord(part + 4, solid[1]);
            });
        }
        verbatimWord = bits.WordsConsumed();
    }

    // Verbatim planes, over the level's whole words; missing words read as 0.
    WordSource words(job.data, verbatimWord, job.dataBytes / 4);
    if (shape.hasAlpha) {
        for (uint32_t i = 0; i < blockCount; ++i) {
            if (IsSet(job.alphaSet, i))
                continue;
            uint8_t* part = out + i * blockBytes;
            CmpStoreWord(part, words.Next());
            CmpStoreWord(part + 4, words.Next());
        }
    }
    if (shape.hasColor) {
        for (uint32_t i = 0; i < blockCount; ++i)
            if (!IsSet(job.colorSet, i))
                CmpStoreWord(out + i * blockBytes + colorOffset, words.Next());
        for (uint32_t i = 0; i < blockCount; ++i)
            if (!IsSet(job.colorSet, i))
                CmpStoreWord(out + i * blockBytes + colorOffset + 4, words.Next());
    }

    if (terrain)
        RebuildBorders(out);
}

// The fewest bits a level record's data can describe a level in: a run codes at most
// 18 blocks, in 3 bits for a colour part and 4 for an alpha part a section supplies;
// an alpha part no section supplies (DXTN) is 64 bits of verbatim data. Border blocks
// of a terrain level are not in the file at all. Section heads are not counted.
uint64_t FewestLevelBits(unsigned format, uint32_t width, uint32_t height, uint32_t flags) {
    const BlockShape shape = ShapeOf(format);
    uint64_t blocks = (uint64_t)((width + 3) / 4) * ((height + 3) / 4);
    if ((flags & KTEX_LEVEL_TERRAIN_BORDERS) && width == TERRAIN_LEVEL_SIDE && height == TERRAIN_LEVEL_SIDE &&
        (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3)) {
        const uint64_t borderLines = 8; // block rows (and columns) 0, 1, 30 to 33, 62, 63
        blocks -= 2 * borderLines * TERRAIN_BLOCKS_ACROSS - borderLines * borderLines;
    }
    uint64_t bitsPer18 = 0;
    if (shape.hasColor)
        bitsPer18 += 3;
    if (shape.hasAlpha)
        bitsPer18 += format == GR_FORMAT_DXTN ? 64 * 18 : 4;
    return blocks * bitsPer18 / 18;
}

} // namespace

int ImgKtexIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    const uint8_t* p = (const uint8_t*)data;
    if (!p || bytes < 4 || !MagicMatches(p))
        return 0;
    if (bytes < KTEX_MIN_BYTES) {
        LogMsgAnsi(LOG_ERROR, "ImgKtex: %I64u bytes are too few for a texture file", (uint64_t)bytes);
        return 0;
    }
    const unsigned fileFormat = FormatOfFourcc(p + 4);
    if (fileFormat == GR_FORMATS) {
        LogMsgAnsi(LOG_ERROR, "ImgKtex: unknown format code 0x%08X", CmpLoadWord(p + 4));
        return 0;
    }
    const uint32_t width = (uint32_t)p[8] | ((uint32_t)p[9] << 8);
    const uint32_t height = (uint32_t)p[10] | ((uint32_t)p[11] << 8);
    // A zero side would make the loader allocate an image with no levels.
    if (!width || !height) {
        LogMsgAnsi(LOG_ERROR, "ImgKtex: texture of %u x %u texels has a zero side", width, height);
        return 0;
    }
    // A few header bytes must not claim an image no allocation can hold.
    if (ImgMemCalcSize(fileFormat, ImgDims{width, height}, 0, false) >= MAX_ALLOC) {
        LogMsgAnsi(LOG_ERROR, "ImgKtex: texture of %u x %u texels is too large", width, height);
        return 0;
    }

    uint64_t offset = KTEX_HEADER_BYTES;
    unsigned count = 0;
    for (unsigned n = 0; (width >> n) || (height >> n); ++n) {
        if (offset + KTEX_LEVEL_HEAD_BYTES > bytes) {
            LogMsgAnsi(LOG_ERROR, "ImgKtex: level %u head is cut short at byte %I64u of %I64u", n, offset,
                       (uint64_t)bytes);
            return 0;
        }
        const KtexLevel head = ReadLevelHead(p + offset);
        if (head.bytes <= KTEX_LEVEL_HEAD_BYTES) {
            LogMsgAnsi(LOG_ERROR, "ImgKtex: level %u record of %u bytes is too small", n, head.bytes);
            return 0;
        }
        offset += head.bytes;
        if (offset > bytes) {
            LogMsgAnsi(LOG_ERROR, "ImgKtex: level %u record of %u bytes reaches past the end of the data", n,
                       head.bytes);
            return 0;
        }
        if (head.flags & ~(uint32_t)KTEX_LEVEL_FLAGS_ALL) {
            LogMsgAnsi(LOG_ERROR, "ImgKtex: level %u has unknown flags 0x%08X", n, head.flags);
            return 0;
        }
        // A bit stream that ends early reads as zero bits, so a few bytes could
        // otherwise stand for a level of any size.
        const uint32_t levelWidth = width >> n ? width >> n : 1, levelHeight = height >> n ? height >> n : 1;
        const uint64_t fewest = FewestLevelBits(fileFormat, levelWidth, levelHeight, head.flags);
        if (8 * (uint64_t)(head.bytes - KTEX_LEVEL_HEAD_BYTES) < fewest) {
            LogMsgAnsi(LOG_ERROR, "ImgKtex: level %u of %u x %u needs at least %I64u bits; its record holds %u bytes",
                       n, levelWidth, levelHeight, fewest, head.bytes - KTEX_LEVEL_HEAD_BYTES);
            return 0;
        }
        ++count;
        if (offset == bytes)
            break;
    }

    *format = fileFormat;
    *dims = ImgDims{width, height};
    *levelsProvided = count;
    return 1;
}

void ImgKtexDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                   void* const* levels, const uint32_t* palette) {
    ASSERTMSG(!palette, "!palette");
    ASSERT(data && levels);
    ASSERT(format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN);
    ASSERT(dims.x && dims.y);
    if (!data || !levels || format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN || !dims.x || !dims.y || !levelsProvided)
        return;

    const uint8_t* p = (const uint8_t*)data;
    const BlockShape shape = ShapeOf(format);

    // Both supplied sets in one block, sized for level 0 and reused by every level.
    const uint64_t blocks0 = (uint64_t)((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    const uint64_t setWords = (blocks0 + 31) / 32;
    ASSERT(2 * setWords * sizeof(uint32_t) < MAX_ALLOC);
    if (2 * setWords * sizeof(uint32_t) >= MAX_ALLOC)
        return;
    uint32_t* sets = (uint32_t*)MEM_ALLOC((size_t)(2 * setWords * sizeof(uint32_t)), 0);
    if (!sets)
        return;

    LevelJob job;
    job.format = format;
    job.shape = shape;
    job.width = dims.x;
    job.height = dims.y;
    job.alphaSet = sets;
    job.colorSet = sets + setWords;

    uint64_t offset = KTEX_HEADER_BYTES;
    for (unsigned n = 0; n < levelsProvided; ++n) {
        // The caller identified these bytes; a failed check here means it did not, and
        // decoding stops before reading anything outside them.
        ASSERTMSG(offset + sizeof(KtexLevel) < bytes, "offset + sizeof(KtexLevel) < bytes");
        if (!(offset + sizeof(KtexLevel) < bytes))
            break;
        const KtexLevel levelInfo = ReadLevelHead(p + offset);
        ASSERTMSG(levelInfo.bytes > sizeof(KtexLevel), "levelInfo.bytes > sizeof(KtexLevel)");
        ASSERTMSG(offset + levelInfo.bytes <= bytes, "offset + levelInfo.bytes <= bytes");
        if (levelInfo.bytes <= sizeof(KtexLevel) || offset + levelInfo.bytes > bytes)
            break;
        ASSERT(levels[n]);
        if (!levels[n])
            break;

        job.flags = levelInfo.flags;
        job.data = p + offset + sizeof(KtexLevel);
        job.dataBytes = levelInfo.bytes - (uint32_t)sizeof(KtexLevel);
        job.out = (uint8_t*)levels[n];
        DecodeLevel(job);

        offset += levelInfo.bytes;
        job.width = job.width > 1 ? job.width / 2 : 1;
        job.height = job.height > 1 ? job.height / 2 : 1;
    }
    MemFree(sets);
}

// ---- writer ---------------------------------------------------------------------------------
namespace {

// How a block stands in one section: kind 0 stays verbatim, kinds 1 and 2 are coded.
enum : uint8_t {
    KIND_VERBATIM = 0,
    KIND_ONE = 1,
    KIND_TWO = 2,
};
constexpr unsigned MAX_RUN = 18;
constexpr uint32_t NOT_SOLID = 0xFFFFFFFFu;

// 1 bit for a run of 1, 2 for 18, 6 otherwise.
unsigned RunCodeBits(unsigned run) {
    return run == 1 ? 1 : (run == MAX_RUN ? 2 : 6);
}

void WriteRunCode(CmpBitWriter& bits, unsigned run) {
    if (run == 1)
        bits.Write(1, 1);
    else if (run == MAX_RUN)
        bits.Write(1, 2);
    else
        bits.Write(17 - run, 6); // 00 and four bits
}

// One section's blocks: the kind of every block not in `checkSet`, and the runs they
// make (a run ends at a change of kind or after 18 blocks).
struct SectionPlan {
    const uint32_t* checkSet;
    uint32_t* markSets[2];
    bool threeKinds;
    unsigned headBits;
    uint32_t head;
};

// Walks the runs of the unmarked blocks; visit(run, kind, firstBlock) for each.
template <class TVisit>
void ForEachRun(const uint8_t* kinds, const uint32_t* checkSet, uint32_t blockCount, const TVisit& visit) {
    uint32_t i = SkipSupplied(checkSet, 0, blockCount);
    while (i < blockCount) {
        const uint8_t kind = kinds[i];
        const uint32_t first = i;
        unsigned run = 0;
        while (i < blockCount && run < MAX_RUN && kinds[i] == kind) {
            ++run;
            i = SkipSupplied(checkSet, i + 1, blockCount);
        }
        visit(run, kind, first);
    }
}

unsigned KindBits(uint8_t kind, bool threeKinds) {
    return threeKinds && kind ? 2 : 1;
}

// Writes the section when its cost in bits is below its saving of 64 bits per coded
// block, marking the coded blocks; true when written.
bool WriteSection(CmpBitWriter& bits, const SectionPlan& plan, const uint8_t* kinds, uint32_t blockCount) {
    uint64_t cost = plan.headBits, saving = 0;
    ForEachRun(kinds, plan.checkSet, blockCount, [&](unsigned run, uint8_t kind, uint32_t) {
        cost += RunCodeBits(run) + KindBits(kind, plan.threeKinds);
        if (kind)
            saving += 64ull * run;
    });
    if (cost >= saving)
        return false;
    if (plan.headBits)
        bits.Write(plan.head, plan.headBits);
    // Marking as we go cannot disturb the walk: it only marks blocks behind it.
    ForEachRun(kinds, plan.checkSet, blockCount, [&](unsigned run, uint8_t kind, uint32_t first) {
        WriteRunCode(bits, run);
        if (!plan.threeKinds)
            bits.Write(kind, 1);
        else
            bits.Write(kind ? 2u + (kind == KIND_TWO) : 0u, kind ? 2 : 1);
        if (!kind)
            return;
        for (uint32_t i = first; run; ++i) {
            if (IsSet(plan.checkSet, i))
                continue;
            --run;
            for (uint32_t* set : plan.markSets)
                if (set)
                    Mark(set, i);
        }
    });
    return true;
}

// The head of an alpha section: the non-zero solid value most blocks carry; a value
// takes the head when its running count passes the best count so far, so of equally
// frequent values the first to reach that count wins. 0 when no block is solid.
uint32_t ChooseAlphaHead(const uint32_t* values, const uint32_t* checkSet, uint32_t blockCount) {
    uint32_t counts[256] = {};
    uint32_t best = 0, bestCount = 0;
    for (uint32_t i = 0; i < blockCount; ++i) {
        if (IsSet(checkSet, i) || values[i] == NOT_SOLID || !values[i])
            continue;
        const uint32_t count = ++counts[values[i]];
        if (count > bestCount) {
            best = values[i];
            bestCount = count;
        }
    }
    return best;
}

void ClassifyAlpha(const uint32_t* values, uint32_t blockCount, uint32_t head, uint8_t* kinds) {
    for (uint32_t i = 0; i < blockCount; ++i)
        kinds[i] = values[i] == 0 ? KIND_ONE : (head && values[i] == head ? KIND_TWO : KIND_VERBATIM);
}

// The one 4-bit alpha of a solid explicit-alpha part, else NOT_SOLID.
uint32_t SolidExplicitAlpha(const uint8_t* part) {
    const uint32_t a0 = CmpLoadWord(part), a1 = CmpLoadWord(part + 4);
    const uint32_t v = a0 & 0xF;
    return a0 == a1 && a0 == v * 0x11111111u ? v : NOT_SOLID;
}

// The alpha an interpolated-alpha part shows on every texel, else NOT_SOLID.
uint32_t SolidInterpAlpha(const uint8_t* part) {
    const uint32_t a0 = part[0], a1 = part[1];
    uint64_t indices = 0;
    for (unsigned b = 0; b < 6; ++b)
        indices |= (uint64_t)part[2 + b] << (8 * b);
    const uint32_t e = (uint32_t)(indices & 7);
    if (indices != e * 0x249249249249ull)
        return NOT_SOLID;
    if (e == 0)
        return a0;
    if (e == 1)
        return a1;
    if (a0 > a1)
        return ((8 - e) * a0 + (e - 1) * a1 + 3) / 7;
    if (e <= 5)
        return ((6 - e) * a0 + (e - 1) * a1 + 2) / 5;
    return e == 6 ? 0 : 255;
}

// The colour (0xRRGGBB) a colour part shows on every texel, else NOT_SOLID. Read with
// the three-colour rule for every format; the transparent entry is never solid.
uint32_t SolidColor(uint32_t endpoints, uint32_t indices) {
    if (indices != 0 && indices != 0x55555555u && indices != 0xAAAAAAAAu && indices != 0xFFFFFFFFu)
        return NOT_SOLID;
    const uint32_t color0 = endpoints & 0xFFFF, color1 = endpoints >> 16;
    uint32_t palette[4];
    ImgDxtColorPalette(palette, color0, color1, color0 > color1);
    const uint32_t entry = palette[indices & 3];
    return (entry >> 24) == 0xFF ? entry & 0xFFFFFF : NOT_SOLID;
}

uint32_t RealShownColor(uint32_t color, bool threeColorAllowed) {
    uint32_t block[2];
    ImgDxtSolidColorBlock(block, color, threeColorAllowed);
    return SolidColor(block[0], block[1]);
}
ImgKtexShownColorProc s_shownColorHook = nullptr;

// The most frequent colour, ties to the smallest 0xRRGGBB: a byte-wise radix sort
// (least significant byte first) of the n colours, then the first longest run.
uint32_t ModeColor(uint32_t* colors, uint32_t* scratch, uint32_t n) {
    for (unsigned pass = 0; pass < 4; ++pass) {
        const unsigned shift = 8 * pass;
        uint32_t offsets[256] = {};
        for (uint32_t i = 0; i < n; ++i)
            ++offsets[(colors[i] >> shift) & 0xFF];
        uint32_t sum = 0;
        for (uint32_t& offset : offsets) {
            const uint32_t count = offset;
            offset = sum;
            sum += count;
        }
        for (uint32_t i = 0; i < n; ++i)
            scratch[offsets[(colors[i] >> shift) & 0xFF]++] = colors[i];
        uint32_t* swap = colors;
        colors = scratch;
        scratch = swap;
    }
    // An even number of passes leaves the sorted colours where they started.
    uint32_t mode = colors[0], modeCount = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i;
        while (j < n && colors[j] == colors[i])
            ++j;
        if (j - i > modeCount) {
            mode = colors[i];
            modeCount = j - i;
        }
        i = j;
    }
    return mode;
}

struct Writer {
    unsigned format;
    BlockShape shape;
    uint32_t* alphaSet;
    uint32_t* colorSet;
    uint8_t* kinds;
    uint32_t* values; // per block: a solid value or NOT_SOLID
    uint32_t* scratch;
};

uint32_t Endpoints(const uint8_t* level, const Writer& w, uint32_t i) {
    return CmpLoadWord(level + i * w.shape.blockBytes + w.shape.colorOffset);
}
uint32_t Indices(const uint8_t* level, const Writer& w, uint32_t i) {
    return CmpLoadWord(level + i * w.shape.blockBytes + w.shape.colorOffset + 4);
}

// Returns the flags of the sections written.
uint32_t WriteSections(CmpBitWriter& bits, const Writer& w, const uint8_t* level, uint32_t blockCount) {
    const unsigned format = w.format;
    uint32_t flags = 0;
    if (w.shape.hasColor && !w.shape.hasAlpha && format != GR_FORMAT_DXTL) {
        for (uint32_t i = 0; i < blockCount; ++i) {
            const uint32_t endpoints = Endpoints(level, w, i);
            w.kinds[i] = Indices(level, w, i) == 0xFFFFFFFFu && (endpoints >> 16) >= (endpoints & 0xFFFF);
        }
        const SectionPlan plan = {w.colorSet, {w.colorSet, w.alphaSet}, false, 0, 0};
        if (WriteSection(bits, plan, w.kinds, blockCount))
            flags |= KTEX_LEVEL_TRANSPARENT_RUNS;
    }
    const bool explicitAlpha = format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3;
    const bool interpAlpha =
        format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA || format == GR_FORMAT_DXTL;
    if (explicitAlpha || interpAlpha) {
        for (uint32_t i = 0; i < blockCount; ++i) {
            const uint8_t* part = level + i * w.shape.blockBytes;
            w.values[i] = explicitAlpha ? SolidExplicitAlpha(part) : SolidInterpAlpha(part);
        }
        const uint32_t head = ChooseAlphaHead(w.values, w.alphaSet, blockCount);
        ASSERTMSG(!explicitAlpha || head <= 0x0f, "bestAlpha <= 0x0f");
        ClassifyAlpha(w.values, blockCount, head, w.kinds);
        const SectionPlan plan = {w.alphaSet, {w.alphaSet, nullptr}, true, explicitAlpha ? 4u : 8u, head};
        if (WriteSection(bits, plan, w.kinds, blockCount))
            flags |= explicitAlpha ? KTEX_LEVEL_EXPLICIT_ALPHA_RUNS : KTEX_LEVEL_INTERP_ALPHA_RUNS;
    }
    if (w.shape.hasColor) {
        uint32_t solidCount = 0;
        for (uint32_t i = 0; i < blockCount; ++i) {
            w.values[i] = NOT_SOLID;
            if (IsSet(w.colorSet, i))
                continue;
            w.values[i] = SolidColor(Endpoints(level, w, i), Indices(level, w, i));
            if (w.values[i] != NOT_SOLID)
                w.scratch[solidCount++] = w.values[i];
        }
        if (solidCount) {
            const uint32_t mode = ModeColor(w.scratch, w.scratch + blockCount, solidCount);
            for (uint32_t i = 0; i < blockCount; ++i)
                w.kinds[i] = w.values[i] == mode;
            // The head is the colour the mode's solid block shows, settled over a few
            // rounds; the kinds stay as classified against the mode.
            const bool threeColor = format == GR_FORMAT_DXT1;
            uint32_t head = mode;
            for (unsigned round = 0; round < KTEX_SETTLE_ROUNDS; ++round) {
                const uint32_t shown =
                    s_shownColorHook ? s_shownColorHook(head, threeColor) : RealShownColor(head, threeColor);
                if (shown == NOT_SOLID || shown == head)
                    break;
                head = shown & 0xFFFFFF;
            }
            const SectionPlan plan = {w.colorSet, {w.colorSet, nullptr}, false, 24, head};
            if (WriteSection(bits, plan, w.kinds, blockCount))
                flags |= KTEX_LEVEL_COLOR_RUNS;
        }
    }
    return flags;
}

// Verbatim parts of the unmarked blocks: alpha parts, endpoint words, index words.
uint8_t* WriteVerbatim(uint8_t* out, const Writer& w, const uint8_t* level, uint32_t blockCount) {
    if (w.shape.hasAlpha)
        for (uint32_t i = 0; i < blockCount; ++i)
            if (!IsSet(w.alphaSet, i)) {
                MemCopy(out, level + i * w.shape.blockBytes, 8);
                out += 8;
            }
    if (w.shape.hasColor) {
        for (uint32_t i = 0; i < blockCount; ++i)
            if (!IsSet(w.colorSet, i)) {
                CmpStoreWord(out, Endpoints(level, w, i));
                out += 4;
            }
        for (uint32_t i = 0; i < blockCount; ++i)
            if (!IsSet(w.colorSet, i)) {
                CmpStoreWord(out, Indices(level, w, i));
                out += 4;
            }
    }
    return out;
}

} // namespace

ImgKtexShownColorProc ImgKtexSetShownColorHook(ImgKtexShownColorProc hook) {
    const ImgKtexShownColorProc previous = s_shownColorHook;
    s_shownColorHook = hook;
    return previous;
}

int ImgKtexEncode(void* const* levels, unsigned format, ImgDims dims, unsigned levelCount, const char* magic,
                  TArray<uint8_t>* fileData) {
    ASSERT(levels && magic && fileData);
    if (!levels || !magic || !fileData)
        return 0;
    const bool terrainFile = !std::memcmp(magic, "KTTX", 4);
    ASSERT(terrainFile || !std::memcmp(magic, "KTEX", 4));
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN)
        return 0;
    if (!dims.x || !dims.y || dims.x >= 65536 || dims.y >= 65536 || !levelCount)
        return 0;
    // The file's chain ends where both sides shifted are 0 (1 + log2 of the larger side,
    // rounded down), and its reader ignores records after that: none are written.
    unsigned chainLevels = 0;
    while ((dims.x >> chainLevels) || (dims.y >> chainLevels))
        ++chainLevels;
    levelCount = levelCount < chainLevels ? levelCount : chainLevels;
    for (unsigned n = 0; n < levelCount; ++n) {
        ASSERT(levels[n]);
        if (!levels[n])
            return 0;
    }

    // The largest file these levels can make, reserved once and trimmed at the end.
    const unsigned bitCount = ImgFmtGetBitsPerPixel(format);
    const ImgDims blockDims = {4, 4};
    uint64_t bound = KTEX_HEADER_BYTES;
    for (unsigned n = 0; n < levelCount; ++n)
        bound += KTEX_LEVEL_HEAD_BYTES + ImgCalcLevelSize(bitCount, blockDims, dims, n);
    const uint64_t blocks0 = (uint64_t)((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    const uint64_t setWords = (blocks0 + 31) / 32;
    const uint64_t workBytes = 2 * setWords * 4 + blocks0 * (1 + 3 * 4);
    if (bound >= MAX_ALLOC || workBytes >= MAX_ALLOC) {
        LogMsgAnsi(LOG_ERROR, "ImgKtex: a texture of %u x %u texels is too large to write", dims.x, dims.y);
        return 0;
    }
    uint8_t* work = (uint8_t*)MEM_ALLOC((size_t)workBytes, 0);
    if (!work)
        return 0;
    Writer w;
    w.format = format;
    w.shape = ShapeOf(format);
    w.alphaSet = (uint32_t*)work;
    w.colorSet = w.alphaSet + setWords;
    w.values = w.colorSet + setWords;
    w.scratch = w.values + blocks0; // two blocks0 halves for the radix sort
    w.kinds = (uint8_t*)(w.scratch + 2 * blocks0);

    ArraySetCount(fileData, (unsigned)bound);
    uint8_t* const start = fileData->Data();
    MemCopy(start, magic, 4);
    for (const FourccFormat& entry : s_fourccs)
        if (entry.format == format)
            MemCopy(start + 4, entry.fourcc, 4);
    start[8] = (uint8_t)dims.x;
    start[9] = (uint8_t)(dims.x >> 8);
    start[10] = (uint8_t)dims.y;
    start[11] = (uint8_t)(dims.y >> 8);
    uint8_t* out = start + KTEX_HEADER_BYTES;

    uint32_t width = dims.x, height = dims.y;
    for (unsigned n = 0; n < levelCount; ++n) {
        const uint32_t blockCount = ((width + 3) / 4) * ((height + 3) / 4);
        const uint32_t levelSetWords = (blockCount + 31) / 32;
        MemZero(w.alphaSet, levelSetWords * sizeof(uint32_t));
        MemZero(w.colorSet, levelSetWords * sizeof(uint32_t));
        const uint8_t* level = (const uint8_t*)levels[n];
        uint8_t* head = out;
        uint32_t flags = 0;
        if (terrainFile && n == 0 && width == TERRAIN_LEVEL_SIDE && height == TERRAIN_LEVEL_SIDE &&
            (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3)) {
            flags |= KTEX_LEVEL_TERRAIN_BORDERS;
            MarkBorders(w.alphaSet, w.colorSet);
        }
        CmpBitWriter bits;
        bits.Open(head + KTEX_LEVEL_HEAD_BYTES, (uint32_t)(start + bound - (head + KTEX_LEVEL_HEAD_BYTES)));
        flags |= WriteSections(bits, w, level, blockCount);
        bits.Finish();
        ASSERT(!bits.Overflowed());
        out = WriteVerbatim(head + KTEX_LEVEL_HEAD_BYTES + bits.BytesWritten(), w, level, blockCount);
        const uint32_t levelBytes = (uint32_t)(out - head);
        ASSERTMSG(levelBytes <= 2 * sizeof(uint32_t) + ImgCalcLevelSize(bitCount, blockDims, dims, n),
                  "levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, Coord2u(DXT_BLOCK_CX, "
                  "DXT_BLOCK_CY), dims, level)");
        CmpStoreWord(head, levelBytes);
        CmpStoreWord(head + 4, flags);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    ArraySetCount(fileData, (unsigned)(out - start));
    MemFree(work);
    return 1;
}

int ImgKtexSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                TArray<uint8_t>* fileData) {
    return ImgKtexEncode(levels, format, dims, levelCount, "KTEX", fileData);
}

int ImgKtexSaveTerrain(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                       TArray<uint8_t>* fileData) {
    return ImgKtexEncode(levels, format, dims, levelCount, "KTTX", fileData);
}
