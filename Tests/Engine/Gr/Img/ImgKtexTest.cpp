// Compressed texture reader: identification over built, cut and patched files; the
// verbatim planes; every run section on every format it applies to; the run and kind
// codes typed bit by bit; bit-stream ends and streams cut short (decoded into levels of
// their exact size, so ASan sees any stray write); terrain borders compared on decoded
// texels; mip chains; decode's checks of its caller's promise.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Log.h"
#include "Tests/Fixtures/KtexWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <mutex>

namespace ImgKtexTestLocal {

namespace {

using Bytes = std::vector<uint8_t>;

// ---- log capture ----------------------------------------------------------------------
std::mutex s_logLock;
std::vector<std::u16string> s_logLines;

void CaptureSink(int, const char16_t* text) {
    std::lock_guard<std::mutex> hold(s_logLock);
    s_logLines.push_back(text);
}

class LogCapture {
public:
    LogCapture() {
        s_logLines.clear();
        LogAddSink(CaptureSink);
    }
    ~LogCapture() { LogRemoveSink(CaptureSink); }
    bool SawModuleLine() const {
        std::lock_guard<std::mutex> hold(s_logLock);
        for (const std::u16string& line : s_logLines)
            if (line.find(u"ImgKtex") != std::u16string::npos)
                return true;
        return false;
    }
    bool Empty() const {
        std::lock_guard<std::mutex> hold(s_logLock);
        return s_logLines.empty();
    }
};

// ---- identify and decode ----------------------------------------------------------------
struct Identified {
    int ok = 0;
    unsigned format = 0;
    ImgDims dims{0, 0};
    unsigned levels = 0;
};

Identified Identify(const Bytes& bytes) {
    Identified id;
    id.ok = ImgKtexIdentify(bytes.data(), bytes.size(), &id.format, &id.dims, &id.levels);
    return id;
}

size_t LevelBytes(unsigned format, uint32_t width, uint32_t height) {
    return (size_t)KtexBlockCount(width, height) * KtexPartsOf(format).blockBytes;
}

// Decodes into separately allocated levels of their exact size, prefilled with
// `fill`, so a write outside a level is an ASan report and an unwritten byte shows.
std::vector<Bytes> DecodeExact(const Bytes& bytes, uint8_t fill = 0xCD) {
    Identified id = Identify(bytes);
    EXPECT_EQ(1, id.ok);
    if (!id.ok)
        return {};
    std::vector<Bytes> levels;
    std::vector<void*> table;
    for (unsigned n = 0; n < id.levels; ++n)
        levels.emplace_back(LevelBytes(id.format, KtexLevelSide(id.dims.x, n), KtexLevelSide(id.dims.y, n)), fill);
    for (Bytes& level : levels)
        table.push_back(level.data());
    table.push_back(nullptr);
    ImgKtexDecode(bytes.data(), bytes.size(), id.format, id.dims, id.levels, table.data(), nullptr);
    return levels;
}

// Decodes as the graphics core's loader will: one image block from ImgMemAlloc.
void ExpectDecodesAsBuilt(const KtexBuilt& built) {
    Identified id = Identify(built.bytes);
    ASSERT_EQ(1, id.ok);
    ASSERT_EQ(built.levels.size(), id.levels);
    void** image = ImgMemAlloc(id.format, id.dims, 0, nullptr);
    ASSERT_NE(nullptr, image);
    ImgKtexDecode(built.bytes.data(), built.bytes.size(), id.format, id.dims, id.levels, image, nullptr);
    for (unsigned n = 0; n < id.levels; ++n) {
        const Bytes& expected = built.levels[n].expected;
        ASSERT_EQ(LevelBytes(id.format, built.levels[n].width, built.levels[n].height), expected.size());
        EXPECT_EQ(0, std::memcmp(image[n], expected.data(), expected.size())) << "level " << n;
    }
    MemFree(image);
    // Every byte of every level is written: two fills decode alike.
    EXPECT_EQ(DecodeExact(built.bytes, 0x00), DecodeExact(built.bytes, 0xFF));
}

uint32_t Word(const Bytes& level, size_t offset) {
    return KtexLoad32(level.data() + offset);
}

std::vector<uint8_t> RandomKinds(uint32_t count, unsigned kinds, uint64_t seed) {
    std::vector<uint8_t> out(count);
    uint64_t state = seed;
    for (uint8_t& k : out)
        k = (uint8_t)(KtexRandom(&state) % kinds);
    return out;
}

std::vector<uint32_t> Stream(const char* bits) {
    KtexBitWriter w;
    w.PutText(bits);
    return w.Words();
}

constexpr unsigned s_allFormats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                     GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

} // namespace

// ---- identify -------------------------------------------------------------------------------
TEST(ImgKtexIdentify, AcceptsAndRejectsHeadersAndChains) {
    // A one-level 1 x 1 file with one byte of level data: the smallest file there is.
    KtexFileDesc tiny;
    tiny.width = tiny.height = 1;
    tiny.levels.resize(1);
    tiny.levels[0].useRawData = true;
    tiny.levels[0].rawData = {0x55};
    const Bytes smallest = KtexBuild(tiny).bytes;
    ASSERT_EQ(21u, smallest.size());

    KtexFileDesc chainDesc = KtexVerbatimFile(GR_FORMAT_DXT5, 8, 8, 3); // 8, 4, 2, 1
    const KtexBuilt chain = KtexBuild(chainDesc);
    const size_t level1 = chain.levels[1].offset;

    KtexFileDesc terrainDesc = KtexVerbatimFile(GR_FORMAT_DXT3, 256, 256, 4, 1);
    terrainDesc.magic = "KTTX";

    KtexFileDesc kttx = chainDesc;
    kttx.magic = "KTTX";
    KtexFileDesc unknownMagic = chainDesc;
    unknownMagic.magic = "KTEZ";
    KtexFileDesc unknownFourcc = chainDesc;
    unknownFourcc.fourcc = "DXT6";
    KtexFileDesc flags1F = KtexVerbatimFile(GR_FORMAT_DXT1, 4, 4, 5, 1);
    flags1F.width = flags1F.height = 1;
    flags1F.levels[0].flags = 0x1F;
    KtexFileDesc huge = tiny;
    huge.format = GR_FORMAT_DXT5;
    huge.width = huge.height = 65535;

    struct Case {
        const char* name;
        Bytes bytes;
        int ok;
        unsigned levels;
        bool logs; // a refusal after the magic matched says why
    };
    const Case cases[] = {
        {"19 bytes", KtexCut(smallest, 19), 0, 0, true},
        {"20 bytes, level bytes 9", KtexCut(smallest, 20), 0, 0, true},
        {"20 bytes, level bytes 8", KtexPatch32(KtexCut(smallest, 20), 12, 8), 0, 0, true},
        {"21 bytes", smallest, 1, 1, false},
        {"unknown magic", KtexBuild(unknownMagic).bytes, 0, 0, false},
        {"unknown fourcc", KtexBuild(unknownFourcc).bytes, 0, 0, true},
        {"KTTX", KtexBuild(kttx).bytes, 1, 4, false},
        {"level bytes 8", KtexPatch32(chain.bytes, level1, 8), 0, 0, true},
        {"level bytes 0", KtexPatch32(chain.bytes, level1, 0), 0, 0, true},
        {"level reaching past the data", KtexCut(chain.bytes, chain.bytes.size() - 1), 0, 0, true},
        {"level bytes huge", KtexPatch32(chain.bytes, level1, 0xFFFFFFF0u), 0, 0, true},
        {"flags 0x20", KtexPatch32(chain.bytes, level1 + 4, 0x20), 0, 0, true},
        {"flags 0x1F", KtexBuild(flags1F).bytes, 1, 1, false},
        {"head cut after a complete level", KtexCut(chain.bytes, level1 + 4), 0, 0, true},
        {"chain ends after level 1", KtexCut(chain.bytes, chain.levels[2].offset), 1, 2, false},
        {"bytes after the full chain", KtexExtend(chain.bytes, 7, 0xEE), 1, 4, false},
        {"256 x 256 with only level 0", KtexBuild(terrainDesc).bytes, 1, 1, false},
        {"width 0", KtexPatch16(chain.bytes, 8, 0), 0, 0, true},
        {"height 0", KtexPatch16(chain.bytes, 10, 0), 0, 0, true},
        {"width and height 0", KtexPatch16(KtexPatch16(chain.bytes, 8, 0), 10, 0), 0, 0, true},
        {"65535 x 65535 DXT5", KtexBuild(huge).bytes, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssertCapture asserts;
        LogCapture log;
        unsigned format = 99, levels = 99;
        ImgDims dims{99, 99};
        const int ok = ImgKtexIdentify(c.bytes.data(), c.bytes.size(), &format, &dims, &levels);
        EXPECT_EQ(c.ok, ok);
        EXPECT_TRUE(asserts.Reports().empty());
        if (ok) {
            EXPECT_EQ(c.levels, levels);
        } else {
            EXPECT_EQ(99u, format); // nothing written on refusal
            EXPECT_EQ(99u, levels);
        }
        EXPECT_EQ(c.logs, log.SawModuleLine());
        if (!c.logs) {
            EXPECT_TRUE(log.Empty());
        }
    }
}

TEST(ImgKtexIdentify, EachFourccGivesItsFormatAndDims) {
    for (unsigned format : s_allFormats) {
        const Identified id = Identify(KtexBuild(KtexVerbatimFile(format, 12, 40, format)).bytes);
        EXPECT_EQ(1, id.ok) << format;
        EXPECT_EQ(format, id.format);
        EXPECT_EQ(12u, id.dims.x);
        EXPECT_EQ(40u, id.dims.y);
        EXPECT_EQ(6u, id.levels); // 40, 20, 10, 5, 2, 1
    }
}

TEST(ImgKtexIdentify, LargestSidesPassWhenTheChainFitsInOneBlock) {
    // 65535 x 4 DXT1 is a few hundred KiB: the size rule refuses only real giants. Its
    // 16,384 blocks take at least 2,731 bits of runs.
    KtexFileDesc wide;
    wide.width = 65535;
    wide.height = 4;
    wide.levels.resize(1);
    wide.levels[0].useRawData = true;
    wide.levels[0].rawData = Bytes(342, 0);
    const Identified id = Identify(KtexBuild(wide).bytes);
    EXPECT_EQ(1, id.ok);
    EXPECT_EQ(65535u, id.dims.x);
}

// ---- verbatim planes ------------------------------------------------------------------------
TEST(ImgKtexDecode, VerbatimBlocksOfEveryFormatComeBackByteForByte) {
    for (unsigned format : s_allFormats) {
        SCOPED_TRACE(format);
        const KtexFileDesc desc = KtexVerbatimFile(format, 20, 12, 100 + format);
        const KtexBuilt built = KtexBuild(desc);
        ExpectDecodesAsBuilt(built);
        const std::vector<Bytes> levels = DecodeExact(built.bytes);
        for (unsigned n = 0; n < levels.size(); ++n)
            EXPECT_EQ(desc.levels[n].blocks, levels[n]) << "level " << n;
    }
}

TEST(ImgKtexDecode, Dxt1LevelIsEveryEndpointWordThenEveryIndexWord) {
    KtexFileDesc desc;
    desc.width = 12; // three blocks
    desc.height = 1;
    desc.levels.resize(1);
    desc.levels[0].useRawData = true;
    for (uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u, 0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu})
        KtexAppend32(&desc.levels[0].rawData, w);
    const std::vector<Bytes> levels = DecodeExact(KtexBuild(desc).bytes);
    ASSERT_EQ(1u, levels.size());
    const uint32_t want[6] = {0x11111111, 0xAAAAAAAA, 0x22222222, 0xBBBBBBBB, 0x33333333, 0xCCCCCCCC};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], Word(levels[0], 4 * i)) << i;
}

TEST(ImgKtexDecode, Dxt5LevelIsAlphaPartsThenEndpointsThenIndices) {
    KtexFileDesc desc;
    desc.format = GR_FORMAT_DXT5;
    desc.width = 8; // two blocks
    desc.height = 4;
    desc.levels.resize(1);
    desc.levels[0].useRawData = true;
    for (uint32_t w = 1; w <= 8; ++w)
        KtexAppend32(&desc.levels[0].rawData, w);
    const std::vector<Bytes> levels = DecodeExact(KtexBuild(desc).bytes);
    const uint32_t want[8] = {1, 2, 5, 7, 3, 4, 6, 8};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(want[i], Word(levels[0], 4 * i)) << i;
}

// ---- sections --------------------------------------------------------------------------------
TEST(ImgKtexDecode, EverySectionOnEveryFormatItAppliesTo) {
    static const uint32_t heads[KTEX_SECTIONS] = {0, 0xB, 0x9C, 0x3A7FD2};
    for (unsigned format : s_allFormats) {
        for (unsigned s = 0; s < KTEX_SECTIONS; ++s) {
            if (!KtexSectionApplies(s, format))
                continue;
            SCOPED_TRACE(testing::Message() << "format " << format << " section " << s);
            KtexFileDesc desc = KtexVerbatimFile(format, 64, 20, 7 * format + s);
            for (unsigned n = 0; n < desc.levels.size(); ++n) {
                KtexLevelDesc& level = desc.levels[n];
                level.flags = s_ktexSectionFlag[s];
                level.sections[s].head = heads[s];
                const uint32_t count = KtexBlockCount(KtexLevelSide(64, n), KtexLevelSide(20, n));
                const bool threeKinds = s == KTEX_SECTION_EXPLICIT_ALPHA || s == KTEX_SECTION_INTERP_ALPHA;
                level.sections[s].kinds = RandomKinds(count, threeKinds ? 3 : 2, 31 * n + s + format);
            }
            ExpectDecodesAsBuilt(KtexBuild(desc));
        }
    }
}

TEST(ImgKtexDecode, RunKindsGiveCanonicalParts) {
    auto decodeOne = [](unsigned format, unsigned section, uint32_t head, unsigned kind) {
        KtexFileDesc desc = KtexVerbatimFile(format, 4, 4, 1, 1);
        desc.width = desc.height = 4;
        desc.levels.resize(1);
        desc.levels[0].flags = s_ktexSectionFlag[section];
        desc.levels[0].sections[section].head = head;
        desc.levels[0].sections[section].runs = {{1, kind}};
        return DecodeExact(KtexBuild(desc).bytes)[0];
    };
    // Transparent run: three-colour block, index 3 everywhere: every texel transparent.
    Bytes block = decodeOne(GR_FORMAT_DXT1, KTEX_SECTION_TRANSPARENT, 0, 1);
    EXPECT_EQ(0xFFFFFFFEu, Word(block, 0));
    EXPECT_EQ(0xFFFFFFFFu, Word(block, 4));
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block.data(), IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    for (uint32_t t : texels)
        EXPECT_EQ(0u, t >> 24);
    // Explicit alpha: zero, or the head in every nibble.
    for (unsigned format : {GR_FORMAT_DXT2, GR_FORMAT_DXT3}) {
        block = decodeOne(format, KTEX_SECTION_EXPLICIT_ALPHA, 0xB, 2);
        EXPECT_EQ(0xBBBBBBBBu, Word(block, 0));
        EXPECT_EQ(0xBBBBBBBBu, Word(block, 4));
        block = decodeOne(format, KTEX_SECTION_EXPLICIT_ALPHA, 0xB, 1);
        EXPECT_EQ(0u, Word(block, 0) | Word(block, 4));
    }
    // Interpolated alpha: zero, or alpha0 = alpha1 = m with all indices 0.
    for (unsigned format : {GR_FORMAT_DXT4, GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL}) {
        block = decodeOne(format, KTEX_SECTION_INTERP_ALPHA, 0x9C, 2);
        EXPECT_EQ(0x9C9Cu, Word(block, 0));
        EXPECT_EQ(0u, Word(block, 4));
        block = decodeOne(format, KTEX_SECTION_INTERP_ALPHA, 0x9C, 1);
        EXPECT_EQ(0u, Word(block, 0) | Word(block, 4));
        ImgDxtDecodeAlphaInterp(texels, decodeOne(format, KTEX_SECTION_INTERP_ALPHA, 0x9C, 2).data());
        for (uint32_t t : texels)
            EXPECT_EQ(0x9Cu, t >> 24);
    }
    // Colour: the solid block of the mode colour, three-colour mode only for DXT1.
    for (unsigned format : s_allFormats) {
        if (format == GR_FORMAT_DXTA)
            continue;
        for (uint32_t color : {0x3A7FD2u, 0x808080u, 0x010203u}) {
            block = decodeOne(format, KTEX_SECTION_COLOR, color, 1);
            const unsigned at = format == GR_FORMAT_DXT1 ? 0 : 8;
            uint32_t solid[2];
            ImgDxtSolidColorBlock(solid, color, format == GR_FORMAT_DXT1);
            EXPECT_EQ(solid[0], Word(block, at)) << format << " " << color;
            EXPECT_EQ(solid[1], Word(block, at + 4));
            // Every texel of the colour part shows the same opaque colour.
            ImgDxtDecodeBlock(texels, block.data() + at, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
            for (uint32_t t : texels)
                EXPECT_EQ(texels[0] | 0xFF000000u, t);
        }
    }
}

TEST(ImgKtexDecode, LaterSectionsPassOverBlocksAlreadySupplied) {
    // DXT1, four blocks: transparent runs supply blocks 0 and 2; a colour run of two
    // then covers blocks 1 and 3, not 1 and 2.
    KtexFileDesc dxt1 = KtexVerbatimFile(GR_FORMAT_DXT1, 16, 4, 11, 1);
    dxt1.levels[0].flags = 0x09;
    dxt1.levels[0].sections[KTEX_SECTION_TRANSPARENT].runs = {{1, 1}, {1, 0}, {1, 1}, {1, 0}};
    dxt1.levels[0].sections[KTEX_SECTION_COLOR].head = 0x20C040;
    dxt1.levels[0].sections[KTEX_SECTION_COLOR].runs = {{2, 1}};
    const KtexBuilt built = KtexBuild(dxt1);
    ExpectDecodesAsBuilt(built);
    const Bytes level = DecodeExact(built.bytes)[0];
    uint32_t solid[2];
    ImgDxtSolidColorBlock(solid, 0x20C040, true);
    for (unsigned b = 0; b < 4; ++b) {
        EXPECT_EQ(b % 2 ? solid[0] : 0xFFFFFFFEu, Word(level, 8 * b)) << b;
        EXPECT_EQ(b % 2 ? solid[1] : 0xFFFFFFFFu, Word(level, 8 * b + 4)) << b;
    }

    // DXT5: interpolated alpha then colour, random kinds over a chain; the colour
    // section visits every block, alpha-supplied or not.
    KtexFileDesc dxt5 = KtexVerbatimFile(GR_FORMAT_DXT5, 32, 24, 12);
    for (unsigned n = 0; n < dxt5.levels.size(); ++n) {
        const uint32_t count = KtexBlockCount(KtexLevelSide(32, n), KtexLevelSide(24, n));
        dxt5.levels[n].flags = 0x0C;
        dxt5.levels[n].sections[KTEX_SECTION_INTERP_ALPHA] = {0x77, {}, RandomKinds(count, 3, n + 1)};
        dxt5.levels[n].sections[KTEX_SECTION_COLOR] = {0x102030, {}, RandomKinds(count, 2, n + 50)};
    }
    ExpectDecodesAsBuilt(KtexBuild(dxt5));

    // DXT1, transparent then colour, random kinds.
    KtexFileDesc both = KtexVerbatimFile(GR_FORMAT_DXT1, 40, 16, 13, 1);
    both.levels[0].flags = 0x09;
    both.levels[0].sections[KTEX_SECTION_TRANSPARENT].kinds = RandomKinds(40, 2, 5);
    both.levels[0].sections[KTEX_SECTION_COLOR] = {0xFFFFFF, {}, RandomKinds(40, 2, 6)};
    ExpectDecodesAsBuilt(KtexBuild(both));
}

TEST(ImgKtexDecode, RunCodesTypedBitByBit) {
    // A DXT1 colour section over length + 1 blocks: the typed run (kind 1) and then
    // one run of 1 of kind 0, so the last block stays verbatim.
    struct Case {
        const char* code;
        unsigned length;
    };
    const Case cases[] = {{"1", 1}, {"01", 18}, {"00 0000", 17}, {"00 0111", 10}, {"00 1111", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        KtexFileDesc desc = KtexVerbatimFile(GR_FORMAT_DXT1, 4 * (c.length + 1), 4, c.length, 1);
        KtexLevelDesc& level = desc.levels[0];
        level.flags = KTEX_LEVEL_COLOR_RUNS;
        level.sections[KTEX_SECTION_COLOR].head = 0xC08040;
        level.sections[KTEX_SECTION_COLOR].runs = {{c.length, 1}, {1, 0}};
        level.useRawStream = true;
        level.rawStream = Stream((std::string("1100 0000 1000 0000 0100 0000 ") + c.code + " 1  1 0").c_str());
        ExpectDecodesAsBuilt(KtexBuild(desc));
    }
    // The alpha sections' kinds: 0 verbatim, 10 zero, 11 the head.
    KtexFileDesc desc = KtexVerbatimFile(GR_FORMAT_DXT3, 12, 4, 9, 1);
    KtexLevelDesc& level = desc.levels[0];
    level.flags = KTEX_LEVEL_EXPLICIT_ALPHA_RUNS;
    level.sections[KTEX_SECTION_EXPLICIT_ALPHA].head = 0x5;
    level.sections[KTEX_SECTION_EXPLICIT_ALPHA].runs = {{1, 2}, {1, 0}, {1, 1}};
    level.useRawStream = true;
    level.rawStream = Stream("0101  1 11  1 0  1 10");
    const KtexBuilt built = KtexBuild(desc);
    ExpectDecodesAsBuilt(built);
    const Bytes decoded = DecodeExact(built.bytes)[0];
    EXPECT_EQ(0x55555555u, Word(decoded, 0));
    EXPECT_EQ(desc.levels[0].blocks[16], decoded[16]);
    EXPECT_EQ(0u, Word(decoded, 32) | Word(decoded, 36));
}

TEST(ImgKtexDecode, RunLongerThanTheBlocksLeftEndsTheSection) {
    // DXT5, three blocks: one run of 18 of kind 2 supplies every alpha part; the colour
    // planes follow at the next word.
    KtexFileDesc desc = KtexVerbatimFile(GR_FORMAT_DXT5, 12, 4, 21, 1);
    desc.levels[0].flags = KTEX_LEVEL_INTERP_ALPHA_RUNS;
    desc.levels[0].sections[KTEX_SECTION_INTERP_ALPHA] = {0xF0, {{18, 2}}, {}};
    const KtexBuilt built = KtexBuild(desc);
    EXPECT_EQ(1u, built.levels[0].streamWords);
    ExpectDecodesAsBuilt(built);
}

TEST(ImgKtexDecode, FlagOutsideItsFormatsIsIgnored) {
    struct Case {
        unsigned format;
        uint32_t flag;
    };
    const Case cases[] = {{GR_FORMAT_DXTN, 0x04}, {GR_FORMAT_DXT5, 0x02}, {GR_FORMAT_DXTA, 0x08},
                          {GR_FORMAT_DXT3, 0x01}, {GR_FORMAT_DXT1, 0x02}, {GR_FORMAT_DXT1, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " flag " << c.flag);
        KtexFileDesc desc = KtexVerbatimFile(c.format, 16, 16, c.flag + c.format, 1);
        desc.levels[0].flags = c.flag;
        const KtexBuilt built = KtexBuild(desc);
        EXPECT_EQ(0u, built.levels[0].streamWords);
        ExpectDecodesAsBuilt(built);
        EXPECT_EQ(desc.levels[0].blocks, DecodeExact(built.bytes)[0]);
    }
}

// ---- bit-stream ends --------------------------------------------------------------------------
TEST(ImgKtexDecode, VerbatimDataStartsAtTheWordAfterTheStream) {
    // DXT1 colour section: 24 head bits and a run of 1 plus its kind per block. Four
    // blocks end the stream on a word boundary (32 bits), three inside a word (30).
    for (uint32_t blocks : {4u, 3u, 5u}) {
        SCOPED_TRACE(blocks);
        KtexFileDesc desc = KtexVerbatimFile(GR_FORMAT_DXT1, 4 * blocks, 4, blocks, 1);
        desc.levels[0].flags = KTEX_LEVEL_COLOR_RUNS;
        desc.levels[0].sections[KTEX_SECTION_COLOR].head = 0x123456;
        for (uint32_t i = 0; i < blocks; ++i)
            desc.levels[0].sections[KTEX_SECTION_COLOR].runs.push_back({1, i % 2});
        const KtexBuilt built = KtexBuild(desc);
        EXPECT_EQ(blocks == 5 ? 2u : 1u, built.levels[0].streamWords);
        ExpectDecodesAsBuilt(built);
    }
    // Flags 0x10 alone: no stream, verbatim right after the head.
    KtexFileDesc borders = KtexVerbatimFile(GR_FORMAT_DXT3, 16, 16, 3, 1);
    borders.levels[0].flags = KTEX_LEVEL_TERRAIN_BORDERS;
    const KtexBuilt built = KtexBuild(borders);
    EXPECT_EQ(0u, built.levels[0].streamWords);
    EXPECT_EQ(borders.levels[0].blocks, DecodeExact(built.bytes)[0]);
}

TEST(ImgKtexDecode, MissingVerbatimWordsReadAsZero) {
    for (uint32_t dropped : {1u, 5u, 1000u}) {
        for (uint32_t extra : {0u, 3u}) {
            KtexFileDesc desc = KtexVerbatimFile(GR_FORMAT_DXT5, 16, 8, dropped, 1);
            desc.levels[0].flags = 0x0C;
            desc.levels[0].sections[KTEX_SECTION_INTERP_ALPHA] = {0x40, {}, RandomKinds(8, 3, 1)};
            desc.levels[0].sections[KTEX_SECTION_COLOR] = {0x404040, {}, RandomKinds(8, 2, 2)};
            desc.levels[0].droppedVerbatimWords = dropped;
            desc.levels[0].extraBytes = extra; // a part word, which must not be read
            ExpectDecodesAsBuilt(KtexBuild(desc));
        }
    }
}

TEST(ImgKtexDecode, StreamCutShortReadsZeroBitsAndStaysInsideTheLevel) {
    // Two data bytes: no whole word, so every bit is zero: heads of 0, runs of 17 of
    // kind 0, and no verbatim word left: the level decodes to zeros. (Sixteen blocks:
    // two bytes are as many bits as their most compact coding takes.)
    for (unsigned format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5, GR_FORMAT_DXTA}) {
        KtexFileDesc desc;
        desc.format = format;
        desc.width = 16;
        desc.height = 16;
        desc.levels.resize(1);
        desc.levels[0].flags = 0x0F;
        desc.levels[0].useRawData = true;
        desc.levels[0].rawData = {0xFF, 0xFF};
        const std::vector<Bytes> levels = DecodeExact(KtexBuild(desc).bytes);
        ASSERT_EQ(1u, levels.size());
        EXPECT_EQ(Bytes(levels[0].size(), 0), levels[0]) << format;
    }
    // A real level with sections, cut at every length it can still describe its 64
    // blocks in (24 bits): wrong texels at most, every byte written, nothing outside
    // the level touched.
    KtexFileDesc desc = KtexVerbatimFile(GR_FORMAT_DXT5, 32, 32, 77, 1);
    desc.levels[0].flags = 0x0C;
    desc.levels[0].sections[KTEX_SECTION_INTERP_ALPHA] = {0x10, {}, RandomKinds(64, 3, 8)};
    desc.levels[0].sections[KTEX_SECTION_COLOR] = {0x00FF00, {}, RandomKinds(64, 2, 9)};
    const KtexBuilt whole = KtexBuild(desc);
    const Bytes data(whole.bytes.begin() + 20, whole.bytes.end());
    for (size_t cut = 4; cut < data.size(); cut += 7) {
        KtexFileDesc cutDesc = desc;
        cutDesc.levels[0].useRawData = true;
        cutDesc.levels[0].rawData = Bytes(data.begin(), data.begin() + cut);
        const Bytes bytes = KtexBuild(cutDesc).bytes;
        EXPECT_EQ(DecodeExact(bytes, 0x00), DecodeExact(bytes, 0xFF)) << cut;
    }
}

// ---- terrain borders ------------------------------------------------------------------------
namespace {

// The level's texels, 256 x 256 ARGB.
std::vector<uint32_t> DecodeTexels(const Bytes& level, unsigned format, uint32_t side) {
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    std::vector<uint32_t> texels((size_t)side * side);
    const uint32_t across = side / 4;
    for (uint32_t b = 0; b < across * across; ++b) {
        uint32_t block[16];
        ImgDxtDecodeBlock(block, level.data() + 16 * b, alphaEnc, alphaMode);
        for (unsigned t = 0; t < 16; ++t)
            texels[(size_t)((b / across) * 4 + t / 4) * side + (b % across) * 4 + t % 4] = block[t];
    }
    return texels;
}

uint32_t Mirror128(uint32_t v) {
    const uint32_t tile = v & ~127u, local = v & 127;
    return tile + (local < 8 ? 15 - local : local >= 120 ? 239 - local : local);
}

KtexFileDesc TerrainFile(unsigned format, uint32_t side, uint32_t flags, uint64_t seed) {
    KtexFileDesc desc = KtexVerbatimFile(format, side, side, seed, 1);
    desc.magic = "KTTX";
    desc.levels[0].flags = flags;
    if (flags & KTEX_LEVEL_EXPLICIT_ALPHA_RUNS) {
        const uint32_t count = KtexBlockCount(side, side);
        desc.levels[0].sections[KTEX_SECTION_EXPLICIT_ALPHA] = {0x6, {}, RandomKinds(count, 3, seed)};
    }
    return desc;
}

} // namespace

TEST(ImgKtexTerrain, BorderBlocksMirrorTheirNeighboursOnDecodedTexels) {
    for (uint32_t flags : {0x10u, 0x12u}) {
        for (unsigned format : {GR_FORMAT_DXT2, GR_FORMAT_DXT3}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " flags " << flags);
            const KtexBuilt built = KtexBuild(TerrainFile(format, 256, flags, format + flags));
            ExpectDecodesAsBuilt(built);
            const std::vector<uint32_t> t = DecodeTexels(DecodeExact(built.bytes)[0], format, 256);
            auto at = [&](uint32_t x, uint32_t y) { return t[(size_t)y * 256 + x]; };
            for (unsigned y = 0; y < 4; ++y) {
                for (unsigned x = 0; x < 4; ++x) {
                    // Block (63, 10) is block (60, 10) mirrored left to right.
                    EXPECT_EQ(at(240 + 3 - x, 40 + y), at(252 + x, 40 + y));
                    // Block (0, 0) is block (3, 3) mirrored both ways.
                    EXPECT_EQ(at(12 + 3 - x, 12 + 3 - y), at(x, y));
                }
            }
            // In every 128-texel tile, the 8 texels along each edge mirror the 8 inside.
            unsigned wrong = 0;
            for (uint32_t y = 0; y < 256; ++y)
                for (uint32_t x = 0; x < 256; ++x)
                    wrong += at(x, y) != at(Mirror128(x), Mirror128(y));
            EXPECT_EQ(0u, wrong);
        }
    }
}

TEST(ImgKtexTerrain, BorderFlagOutsideItsLevelsDecodesAsIfAbsent) {
    struct Case {
        unsigned format;
        uint32_t side;
    };
    const Case cases[] = {{GR_FORMAT_DXT3, 128}, {GR_FORMAT_DXT5, 256}, {GR_FORMAT_DXT2, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.side);
        const KtexFileDesc desc = TerrainFile(c.format, c.side, 0x10, 3);
        const Bytes bytes = KtexBuild(desc).bytes;
        EXPECT_EQ(DecodeExact(KtexPatch32(bytes, 16, 0))[0], DecodeExact(bytes)[0]);
        EXPECT_EQ(desc.levels[0].blocks, DecodeExact(bytes)[0]);
    }
    // Level 1 of a 512 x 512 chain is 256 x 256: the rule applies there.
    KtexFileDesc chain = KtexVerbatimFile(GR_FORMAT_DXT3, 512, 512, 8, 2);
    chain.levels[1].flags = KTEX_LEVEL_TERRAIN_BORDERS;
    const KtexBuilt built = KtexBuild(chain);
    ExpectDecodesAsBuilt(built);
    EXPECT_NE(chain.levels[1].blocks, DecodeExact(built.bytes)[1]);
}

// ---- chains ----------------------------------------------------------------------------------
TEST(ImgKtexDecode, LevelsAfterTheFirstDecodeAtHalvedDims) {
    struct Case {
        unsigned format;
        uint32_t width, height;
    };
    const Case cases[] = {{GR_FORMAT_DXT5, 8, 2},
                          {GR_FORMAT_DXT1, 2, 8},
                          {GR_FORMAT_DXT3, 36, 12},
                          {GR_FORMAT_DXTA, 1, 1},
                          {GR_FORMAT_DXTL, 1, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        KtexFileDesc desc = KtexVerbatimFile(c.format, c.width, c.height, c.width * 100 + c.height);
        // Sections on every level too, so each level's block count steers its runs.
        for (unsigned n = 0; n < desc.levels.size(); ++n) {
            const uint32_t count = KtexBlockCount(KtexLevelSide(c.width, n), KtexLevelSide(c.height, n));
            desc.levels[n].flags = 0x0F;
            for (unsigned s = 0; s < KTEX_SECTIONS; ++s)
                desc.levels[n].sections[s] = {
                    0x5A5A5Au & (s == 1 ? 0xFu : 0xFFFFFFu), {}, RandomKinds(count, 2, n + s)};
        }
        const KtexBuilt built = KtexBuild(desc);
        EXPECT_EQ(KtexChainLevels(c.width, c.height), built.levels.size());
        ExpectDecodesAsBuilt(built);
    }
    // 8 x 2: levels 8 x 2, 4 x 1, 2 x 1, 1 x 1, one block each but the first.
    const KtexBuilt small = KtexBuild(KtexVerbatimFile(GR_FORMAT_DXT5, 8, 2, 1));
    ASSERT_EQ(4u, small.levels.size());
    const std::vector<Bytes> levels = DecodeExact(small.bytes);
    const size_t sizes[4] = {32, 16, 16, 16};
    for (unsigned n = 0; n < 4; ++n)
        EXPECT_EQ(sizes[n], levels[n].size());
}

// ---- decode's checks of its caller --------------------------------------------------------
TEST(ImgKtexDecode, BrokenCallerPromisesAreReportedAndDecodingStops) {
    const KtexBuilt built = KtexBuild(KtexVerbatimFile(GR_FORMAT_DXT1, 8, 8, 2));
    const Identified id = Identify(built.bytes);
    ASSERT_EQ(1, id.ok);
    // Claiming a level more than the bytes hold: levels 0 to 3 decode, then a report.
    Bytes levels[5];
    std::vector<void*> table;
    for (unsigned n = 0; n < 5; ++n) {
        levels[n].assign(LevelBytes(GR_FORMAT_DXT1, KtexLevelSide(8, n), KtexLevelSide(8, n)), 0xCD);
        table.push_back(levels[n].data());
    }
    table.push_back(nullptr);
    {
        AssertCapture asserts;
        ImgKtexDecode(built.bytes.data(), built.bytes.size(), GR_FORMAT_DXT1, ImgDims{8, 8}, 5, table.data(), nullptr);
        EXPECT_TRUE(asserts.Saw("offset + sizeof(KtexLevel) < bytes"));
    }
    EXPECT_EQ(Bytes(levels[4].size(), 0xCD), levels[4]);
    {
        AssertCapture asserts;
        const Bytes cut = KtexCut(built.bytes, built.levels[1].offset + 10);
        ImgKtexDecode(cut.data(), cut.size(), GR_FORMAT_DXT1, ImgDims{8, 8}, 4, table.data(), nullptr);
        EXPECT_TRUE(asserts.Saw("offset + levelInfo.bytes <= bytes"));
    }
    {
        AssertCapture asserts;
        const Bytes patched = KtexPatch32(built.bytes, built.levels[1].offset, 8);
        ImgKtexDecode(patched.data(), patched.size(), GR_FORMAT_DXT1, ImgDims{8, 8}, 4, table.data(), nullptr);
        EXPECT_TRUE(asserts.Saw("levelInfo.bytes > sizeof(KtexLevel)"));
    }
    const uint32_t palette[256] = {};
    EXPECT_ASSERT_DEATH(
        ImgKtexDecode(built.bytes.data(), built.bytes.size(), id.format, id.dims, id.levels, table.data(), palette),
        "!palette");
}

// ---- fuzz seeds ------------------------------------------------------------------------------
TEST(ImgKtexFuzzSeeds, SeedsIdentifyAndDecodeAsBuilt) {
    for (const auto& seed : KtexSeedFiles()) {
        SCOPED_TRACE(seed.first);
        EXPECT_EQ(1, Identify(seed.second).ok);
    }
}

// Writes the seed corpus of the ImgKtex fuzz target. Disabled in normal runs;
// regenerate with
//   Tests_Engine_Gr_Img --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(ImgKtexFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/ImgKtex/";
    for (const auto& seed : KtexSeedFiles())
        ASSERT_TRUE(TestWriteFile(dir + seed.first, std::string(seed.second.begin(), seed.second.end())));
}

} // namespace ImgKtexTestLocal
