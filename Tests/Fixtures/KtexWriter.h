// KtexWriter: builder of compressed texture files for tests, benchmarks and fuzz seeds.
//
// A file is described level by level: the blocks the writer starts from, the level
// flags, each section's head and its runs (given as explicit runs with kinds, or as
// one kind per block that the builder cuts into runs), and optionally raw stream
// words or raw level data in place of what the builder would write. The builder
// writes the bytes and, beside them, the blocks a correct reader must produce: parts
// supplied by runs come back canonical, verbatim parts as given, terrain border
// blocks as mirrors of their neighbours. It works from the file format alone and
// shares no code with the reader; the only product code it calls is the solid colour
// block that the format defines colour runs by.
//
// Header-only and free of GoogleTest, so the fuzz target's seeds and the benchmark
// files come from the same builder as the tests' files.
#pragma once

#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// ---- format facts -------------------------------------------------------------------
struct KtexParts {
    bool alpha;
    bool color;
    unsigned blockBytes;
};

inline KtexParts KtexPartsOf(unsigned format) {
    switch (format) {
        case GR_FORMAT_DXT1:
            return {false, true, 8};
        case GR_FORMAT_DXTA:
            return {true, false, 8};
        default:
            return {true, true, 16};
    }
}

// Section slots in stream order, and the flag of each.
enum : unsigned {
    KTEX_SECTION_TRANSPARENT = 0,
    KTEX_SECTION_EXPLICIT_ALPHA = 1,
    KTEX_SECTION_INTERP_ALPHA = 2,
    KTEX_SECTION_COLOR = 3,
    KTEX_SECTIONS = 4,
};
inline constexpr uint32_t s_ktexSectionFlag[KTEX_SECTIONS] = {0x01, 0x02, 0x04, 0x08};

inline bool KtexSectionApplies(unsigned section, unsigned format) {
    switch (section) {
        case KTEX_SECTION_TRANSPARENT:
            return format == GR_FORMAT_DXT1;
        case KTEX_SECTION_EXPLICIT_ALPHA:
            return format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3;
        case KTEX_SECTION_INTERP_ALPHA:
            return format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
                   format == GR_FORMAT_DXTL;
        default:
            return format != GR_FORMAT_DXTA;
    }
}

inline const char* KtexFourcc(unsigned format) {
    static const char* const names[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
    return format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN ? names[format - GR_FORMAT_DXT1] : "????";
}

// ---- bits ---------------------------------------------------------------------------
// Most significant bit first into 32-bit words; the last word padded with zeros.
class KtexBitWriter {
public:
    void Put(uint32_t value, unsigned n) {
        for (unsigned b = n; b-- > 0;) {
            if (m_used % 32 == 0)
                m_words.push_back(0);
            if ((value >> b) & 1)
                m_words.back() |= 1u << (31 - m_used % 32);
            ++m_used;
        }
    }
    // Bits from a text of '0' and '1'; anything else is skipped (spaces for reading).
    void PutText(const char* bits) {
        for (; *bits; ++bits)
            if (*bits == '0' || *bits == '1')
                Put(*bits == '1', 1);
    }
    void PutRun(unsigned length) {
        if (length == 1)
            Put(1, 1);
        else if (length == 18)
            Put(1, 2);
        else
            Put(17 - length, 6); // 00 and four bits
    }
    const std::vector<uint32_t>& Words() const { return m_words; }
    uint64_t Bits() const { return m_used; }

private:
    std::vector<uint32_t> m_words;
    uint64_t m_used = 0;
};

// ---- description ---------------------------------------------------------------------
struct KtexRun {
    unsigned length; // 1 to 18
    unsigned kind;   // 0 to 2 in alpha sections, 0 or 1 in the others
};

struct KtexSectionDesc {
    uint32_t head = 0;
    // Explicit runs; used when `kinds` is empty. Runs may stop short of the last block,
    // which makes a stream a reader will run past (it then reads zero bits).
    std::vector<KtexRun> runs;
    // Or one kind per block index: the builder makes maximal runs of equal kinds over
    // the blocks the section may still supply (entries of supplied blocks are ignored).
    std::vector<uint8_t> kinds;
};

struct KtexLevelDesc {
    uint32_t flags = 0;
    // The blocks the writer starts from, row by row (blockBytes each). Empty means
    // zero blocks.
    std::vector<uint8_t> blocks;
    KtexSectionDesc sections[KTEX_SECTIONS];
    // Written in place of the stream the sections make; the expected blocks still follow
    // the sections, so a test can type a stream by hand and state what it means.
    bool useRawStream = false;
    std::vector<uint32_t> rawStream;
    // Written in place of the whole level data; no expected blocks are made.
    bool useRawData = false;
    std::vector<uint8_t> rawData;
    // Zero bytes after the verbatim data (a record that is no whole number of words).
    uint32_t extraBytes = 0;
    // Verbatim words left out at the level's end (the reader must read them as 0).
    uint32_t droppedVerbatimWords = 0;
};

struct KtexFileDesc {
    std::string magic = "KTEX";
    unsigned format = GR_FORMAT_DXT1;
    std::string fourcc; // overrides the format's fourcc when not empty
    uint32_t width = 4; // written as u16
    uint32_t height = 4;
    std::vector<KtexLevelDesc> levels;
};

struct KtexBuiltLevel {
    uint32_t width;
    uint32_t height;
    size_t offset;                 // of the level head in the file
    uint64_t streamWords;          // words of the bit stream written
    std::vector<uint8_t> expected; // what a correct reader produces (empty for raw data)
};

struct KtexBuilt {
    std::vector<uint8_t> bytes;
    std::vector<KtexBuiltLevel> levels;
};

// ---- helpers -----------------------------------------------------------------------
inline uint32_t KtexLevelSide(uint32_t side, unsigned level) {
    uint32_t s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

inline uint32_t KtexBlockCount(uint32_t width, uint32_t height) {
    return ((width + 3) / 4) * ((height + 3) / 4);
}

// Levels of the file's full chain: while either side shifted by the level is non-zero.
inline unsigned KtexChainLevels(uint32_t width, uint32_t height) {
    unsigned n = 0;
    while (n < 32 && ((width >> n) || (height >> n)))
        ++n;
    return n;
}

inline uint32_t KtexRandom(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(*state >> 33);
}

inline std::vector<uint8_t> KtexRandomBlocks(unsigned format, uint32_t width, uint32_t height, uint64_t seed) {
    std::vector<uint8_t> out((size_t)KtexBlockCount(width, height) * KtexPartsOf(format).blockBytes);
    uint64_t state = seed * 2654435761u + 1;
    for (uint8_t& b : out)
        b = (uint8_t)KtexRandom(&state);
    return out;
}

inline uint32_t KtexLoad32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void KtexStore32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

inline void KtexAppend32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    KtexStore32(b, v);
    out->insert(out->end(), b, b + 4);
}

// File surgery.
inline std::vector<uint8_t> KtexCut(const std::vector<uint8_t>& bytes, size_t size) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + (size < bytes.size() ? size : bytes.size()));
}
inline std::vector<uint8_t> KtexPatch32(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    KtexStore32(bytes.data() + offset, value);
    return bytes;
}
inline std::vector<uint8_t> KtexPatch16(std::vector<uint8_t> bytes, size_t offset, uint16_t value) {
    bytes[offset] = (uint8_t)value;
    bytes[offset + 1] = (uint8_t)(value >> 8);
    return bytes;
}
inline std::vector<uint8_t> KtexExtend(std::vector<uint8_t> bytes, size_t count, uint8_t value = 0) {
    bytes.insert(bytes.end(), count, value);
    return bytes;
}

// ---- terrain mirrors, texel by texel -------------------------------------------------
constexpr uint32_t KTEX_TERRAIN_BORDER_SET = 0xC0000003;

inline bool KtexIsBorder(uint32_t position) {
    return (KTEX_TERRAIN_BORDER_SET >> (position % 32)) & 1;
}

// An explicit-alpha block (alpha part then colour part) mirrored per texel.
inline void KtexMirrorBlock(uint8_t* dest, const uint8_t* source, bool horizontal, bool vertical) {
    std::memset(dest, 0, 8);
    std::memcpy(dest + 8, source + 8, 4); // endpoints unchanged
    uint32_t indices = 0;
    const uint32_t sourceIndices = KtexLoad32(source + 12);
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned sx = horizontal ? 3 - x : x;
            const unsigned sy = vertical ? 3 - y : y;
            const unsigned s = sy * 4 + sx;
            const unsigned d = y * 4 + x;
            const unsigned alpha = (source[s / 2] >> (4 * (s % 2))) & 0xF;
            dest[d / 2] |= (uint8_t)(alpha << (4 * (d % 2)));
            indices |= ((sourceIndices >> (2 * s)) & 3) << (2 * d);
        }
    }
    KtexStore32(dest + 12, indices);
}

// ---- the builder -----------------------------------------------------------------------
namespace KtexDetail {

inline void SetPart(std::vector<uint8_t>* expected, uint32_t block, unsigned blockBytes, unsigned offset,
                    const uint8_t* part) {
    std::memcpy(expected->data() + (size_t)block * blockBytes + offset, part, 8);
}

// The canonical part a run of `kind` stands for.
inline void CanonicalPart(uint8_t* part, unsigned section, unsigned format, uint32_t head, unsigned kind) {
    std::memset(part, 0, 8);
    switch (section) {
        case KTEX_SECTION_TRANSPARENT:
            KtexStore32(part, 0xFFFFFFFE);
            KtexStore32(part + 4, 0xFFFFFFFF);
            break;
        case KTEX_SECTION_EXPLICIT_ALPHA:
            if (kind == 2)
                std::memset(part, (int)(head * 0x11), 8);
            break;
        case KTEX_SECTION_INTERP_ALPHA:
            if (kind == 2)
                part[0] = part[1] = (uint8_t)head;
            break;
        default: {
            uint32_t words[2];
            ImgDxtSolidColorBlock(words, head, format == GR_FORMAT_DXT1);
            KtexStore32(part, words[0]);
            KtexStore32(part + 4, words[1]);
            break;
        }
    }
}

inline std::vector<KtexRun> RunsFromKinds(const std::vector<uint8_t>& kinds, const std::vector<bool>& supplied) {
    std::vector<KtexRun> runs;
    for (size_t i = 0; i < supplied.size(); ++i) {
        if (supplied[i])
            continue;
        const unsigned kind = i < kinds.size() ? kinds[i] : 0;
        if (!runs.empty() && runs.back().kind == kind && runs.back().length < 18)
            ++runs.back().length;
        else
            runs.push_back({1, kind});
    }
    return runs;
}

} // namespace KtexDetail

inline KtexBuilt KtexBuild(const KtexFileDesc& file) {
    KtexBuilt built;
    std::vector<uint8_t>& out = built.bytes;
    const std::string fourcc = file.fourcc.empty() ? KtexFourcc(file.format) : file.fourcc;
    for (unsigned i = 0; i < 4; ++i)
        out.push_back(i < file.magic.size() ? (uint8_t)file.magic[i] : 0);
    for (unsigned i = 0; i < 4; ++i)
        out.push_back(i < fourcc.size() ? (uint8_t)fourcc[i] : 0);
    for (uint32_t side : {file.width, file.height}) {
        out.push_back((uint8_t)side);
        out.push_back((uint8_t)(side >> 8));
    }

    const KtexParts parts = KtexPartsOf(file.format);
    const unsigned colorOffset = parts.alpha ? 8 : 0;
    for (unsigned n = 0; n < file.levels.size(); ++n) {
        const KtexLevelDesc& desc = file.levels[n];
        KtexBuiltLevel level;
        level.width = KtexLevelSide(file.width & 0xFFFF, n);
        level.height = KtexLevelSide(file.height & 0xFFFF, n);
        level.offset = out.size();
        level.streamWords = 0;
        const uint32_t count = KtexBlockCount(level.width, level.height);

        std::vector<uint8_t> data;
        if (desc.useRawData) {
            data = desc.rawData;
        } else {
            std::vector<uint8_t> blocks = desc.blocks;
            blocks.resize((size_t)count * parts.blockBytes);
            level.expected = blocks;
            std::vector<bool> alphaSupplied(count), colorSupplied(count);

            const bool terrain = (desc.flags & 0x10) && level.width == 256 && level.height == 256 &&
                                 (file.format == GR_FORMAT_DXT2 || file.format == GR_FORMAT_DXT3);
            if (terrain) {
                for (uint32_t i = 0; i < count; ++i)
                    if (KtexIsBorder(i % 64) || KtexIsBorder(i / 64))
                        alphaSupplied[i] = colorSupplied[i] = true;
            }

            KtexBitWriter bits;
            for (unsigned s = 0; s < KTEX_SECTIONS; ++s) {
                if (!(desc.flags & s_ktexSectionFlag[s]) || !KtexSectionApplies(s, file.format))
                    continue;
                const KtexSectionDesc& section = desc.sections[s];
                const bool alphaSection = s == KTEX_SECTION_EXPLICIT_ALPHA || s == KTEX_SECTION_INTERP_ALPHA;
                std::vector<bool>& supplied = alphaSection ? alphaSupplied : colorSupplied;
                static const unsigned headBits[KTEX_SECTIONS] = {0, 4, 8, 24};
                bits.Put(section.head, headBits[s]);
                const std::vector<KtexRun> runs =
                    section.kinds.empty() ? section.runs : KtexDetail::RunsFromKinds(section.kinds, supplied);
                uint32_t i = 0;
                for (const KtexRun& run : runs) {
                    bits.PutRun(run.length);
                    if (alphaSection)
                        bits.Put(run.kind ? 2 + (run.kind - 1) : 0, run.kind ? 2 : 1);
                    else
                        bits.Put(run.kind ? 1 : 0, 1);
                    uint8_t part[8];
                    KtexDetail::CanonicalPart(part, s, file.format, section.head, run.kind);
                    for (unsigned left = run.length; left && i < count; ++i) {
                        if (supplied[i])
                            continue;
                        --left;
                        if (!run.kind)
                            continue;
                        KtexDetail::SetPart(&level.expected, i, parts.blockBytes, alphaSection ? 0 : colorOffset, part);
                        supplied[i] = true;
                        if (s == KTEX_SECTION_TRANSPARENT)
                            alphaSupplied[i] = true;
                    }
                }
            }

            const std::vector<uint32_t>& stream = desc.useRawStream ? desc.rawStream : bits.Words();
            level.streamWords = stream.size();
            for (uint32_t w : stream)
                KtexAppend32(&data, w);

            std::vector<uint32_t> verbatim;
            for (uint32_t i = 0; parts.alpha && i < count; ++i) {
                if (alphaSupplied[i])
                    continue;
                verbatim.push_back(KtexLoad32(&blocks[(size_t)i * parts.blockBytes]));
                verbatim.push_back(KtexLoad32(&blocks[(size_t)i * parts.blockBytes + 4]));
            }
            for (unsigned word = 0; parts.color && word < 2; ++word)
                for (uint32_t i = 0; i < count; ++i)
                    if (!colorSupplied[i])
                        verbatim.push_back(KtexLoad32(&blocks[(size_t)i * parts.blockBytes + colorOffset + 4 * word]));
            // Dropped words read as 0: say so in the expected blocks, in the same order.
            size_t keep = verbatim.size() - std::min<size_t>(desc.droppedVerbatimWords, verbatim.size());
            {
                size_t at = 0;
                auto expectWord = [&](uint32_t block, unsigned offset) {
                    if (at++ >= keep)
                        KtexStore32(&level.expected[(size_t)block * parts.blockBytes + offset], 0);
                };
                for (uint32_t i = 0; parts.alpha && i < count; ++i)
                    if (!alphaSupplied[i]) {
                        expectWord(i, 0);
                        expectWord(i, 4);
                    }
                for (unsigned word = 0; parts.color && word < 2; ++word)
                    for (uint32_t i = 0; i < count; ++i)
                        if (!colorSupplied[i])
                            expectWord(i, colorOffset + 4 * word);
            }
            for (size_t w = 0; w < keep; ++w)
                KtexAppend32(&data, verbatim[w]);

            if (terrain) {
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t c = i % 64, r = i / 64;
                    if (!KtexIsBorder(c) && !KtexIsBorder(r))
                        continue;
                    const uint32_t sc = KtexIsBorder(c) ? c ^ 3 : c, sr = KtexIsBorder(r) ? r ^ 3 : r;
                    KtexMirrorBlock(&level.expected[(size_t)i * 16], &level.expected[(size_t)(sr * 64 + sc) * 16],
                                    KtexIsBorder(c), KtexIsBorder(r));
                }
            }
            data.insert(data.end(), desc.extraBytes, 0);
        }

        KtexAppend32(&out, (uint32_t)(8 + data.size()));
        KtexAppend32(&out, desc.flags);
        out.insert(out.end(), data.begin(), data.end());
        built.levels.push_back(std::move(level));
    }
    return built;
}

// A file of the full chain with flags 0 and random blocks: every part verbatim.
inline KtexFileDesc KtexVerbatimFile(unsigned format, uint32_t width, uint32_t height, uint64_t seed,
                                     unsigned levels = 0) {
    KtexFileDesc file;
    file.format = format;
    file.width = width;
    file.height = height;
    const unsigned chain = KtexChainLevels(width, height);
    file.levels.resize(levels && levels < chain ? levels : chain);
    for (unsigned n = 0; n < file.levels.size(); ++n)
        file.levels[n].blocks = KtexRandomBlocks(format, KtexLevelSide(width, n), KtexLevelSide(height, n), seed + n);
    return file;
}

// Seed files for the fuzz target: small, valid and covering every section.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> KtexSeedFiles() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (unsigned format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
        KtexFileDesc file = KtexVerbatimFile(format, 16, 8, format);
        file.levels[0].flags = 0x0F;
        for (unsigned s = 0; s < KTEX_SECTIONS; ++s) {
            KtexSectionDesc& section = file.levels[0].sections[s];
            const unsigned kinds = s == KTEX_SECTION_EXPLICIT_ALPHA || s == KTEX_SECTION_INTERP_ALPHA ? 3 : 2;
            section.head = (0x80A040 + format) & (s == KTEX_SECTION_EXPLICIT_ALPHA ? 0xF : 0xFFFFFF);
            for (unsigned i = 0; i < 8; ++i)
                section.kinds.push_back((uint8_t)((i * 7 + format + s) % kinds));
        }
        seeds.push_back({std::string("runs-") + KtexFourcc(format), KtexBuild(file).bytes});
    }
    KtexFileDesc terrain = KtexVerbatimFile(GR_FORMAT_DXT3, 256, 256, 99, 1);
    terrain.magic = "KTTX";
    terrain.levels[0].flags = 0x12;
    terrain.levels[0].sections[KTEX_SECTION_EXPLICIT_ALPHA].head = 9;
    terrain.levels[0].sections[KTEX_SECTION_EXPLICIT_ALPHA].kinds.assign(64 * 64, 2);
    seeds.push_back({"terrain-DXT3", KtexBuild(terrain).bytes});
    KtexFileDesc chain = KtexVerbatimFile(GR_FORMAT_DXT5, 8, 2, 5);
    seeds.push_back({"chain-8x2-DXT5", KtexBuild(chain).bytes});
    return seeds;
}
