// Glyph storage: the record format against the fixtures' encoder, bad records, the
// glyph hash, histograms, band and page layout under clipping, clipped blits, the
// converters and FontConvert's fallback, and the colour ramps with their ageing.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Rtl/Log.h"
#include "Tests/Fixtures/FntGlyphWriter.h"
#include "Tests/Support/TestSupport.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Exercises the font layer from packed glyph records up to coloured page pixels, one stage at a
// time. Record tests encode pixels with the fixture writer and read them back with FntRle, partly
// through the Decode helper, which opens a record and pulls width x height pixels. Histogram and
// band tests feed such records to the code that counts or blits them. The converter fixture uses a
// ramp filled with its own indices, so an output pixel names the entry chosen. The ramp fixture
// works on a shared cache, which it empties before and after each test.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& record, FntRle* reader) {
    EXPECT_TRUE(reader->Open(record.data(), record.data() + record.size()));
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < reader->m_width * reader->m_height; ++i)
        pixels.push_back(reader->NextPixel());
    return pixels;
}

// ---- the record format -------------------------------------------------------------------

TEST(FntRecord, SeededRandomGlyphsOfEveryRunTypeRoundTrip) {
    // The raw output of mt19937 is fixed by the C++ standard, so seed 1234 yields the same glyphs
    // on each run and a failing trial number can be reproduced.
    std::mt19937 random(1234);
    for (int trial = 0; trial < 300; ++trial) {
        const unsigned kind = trial % 3; // clear-first binary, solid-first binary, levels
        // Every tenth trial may be up to 128 wide and every seventh up to 128 high. Neither 10 nor
        // 7 shares a factor with 3, so the large sizes reach each of the three kinds.
        const unsigned width = 1 + random() % (trial % 10 == 0 ? 128 : 12);
        const unsigned height = 1 + random() % (trial % 7 == 0 ? 128 : 12);
        const unsigned yOffset = random() % 128;
        std::vector<uint8_t> pixels(width * height);
        for (uint8_t& p : pixels)
            p = kind == 2 ? kFntWriterCoverage[random() % 16] : (random() % 3 ? 0x00 : 0xFF);
        // The type of a binary record tells whether its first run is clear or solid, so the first
        // pixel is forced to suit the type checked below: 0x00 for type 0, 0xFF for type 15.
        if (kind < 2)
            pixels[0] = kind == 0 ? 0x00 : 0xFF;
        const std::vector<uint8_t> record = FntEncodeGlyph(pixels.data(), width, height, yOffset);
        FntRle reader;
        ASSERT_EQ(Decode(record, &reader), pixels) << "trial " << trial;
        EXPECT_EQ(reader.m_width, width);
        EXPECT_EQ(reader.m_height, height);
        EXPECT_EQ(reader.m_yOffset, yOffset);
        EXPECT_EQ(reader.m_rleType, kind == 0 ? 0u : kind == 1 ? 15u : 1u);
        EXPECT_FALSE(reader.Truncated());
        // The reader must stop exactly at the end of the record, with a half-used last byte
        // counted as consumed.
        EXPECT_EQ(reader.End(), record.data() + record.size()) << "trial " << trial;

        // Spans and skips see the same pixels.
        FntRle spans;
        spans.Open(record.data(), record.data() + record.size());
        std::vector<uint8_t> again;
        // At most one less than the pixel count, so something is left to read. The skip can land
        // inside a run, and the first span must then return only the rest of that run.
        const uint32_t skip = (uint32_t)(random() % (width * height));
        spans.Skip(skip);
        while (spans.m_remaining) {
            uint8_t coverage;
            uint32_t count;
            spans.NextSpan(&coverage, &count);
            again.insert(again.end(), count, coverage);
        }
        EXPECT_EQ(again, std::vector<uint8_t>(pixels.begin() + skip, pixels.end()));
        uint32_t length = 0;
        EXPECT_EQ(FntRleMeasure(record.data(), record.data() + record.size(), &length), FNT_RECORD_OK);
        EXPECT_EQ(length, record.size());
    }
}

TEST(FntRecord, HandWrittenRecords) {
    // A 1 x 1 glyph of full coverage: header nibbles 0, 0, 0, 15, then the run nibble 0.
    const uint8_t dot = 0xFF;
    EXPECT_EQ(FntEncodeGlyph(&dot, 1, 1, 0), (std::vector<uint8_t>{0x00, 0xF0, 0x00}));
    uint32_t length = 0;
    const std::vector<uint8_t> dotRecord = {0x00, 0xF0, 0x00};
    EXPECT_EQ(FntRleMeasure(dotRecord.data(), dotRecord.data() + 3, &length), FNT_RECORD_OK);
    EXPECT_EQ(length, 3u) << "five nibbles: the half-used last byte counts whole";
    FntRle reader;
    EXPECT_EQ(Decode(dotRecord, &reader), std::vector<uint8_t>{0xFF});

    // A run of 34 is the nibbles 15, 15, 3: a 34 x 1 solid glyph (width - 1 = 33 is
    // the small number 9, 4).
    FntNibbleWriter run;
    // A run stores its length less one, and a nibble of 15 means that another follows: 34 = 1 + 15
    // + 15 + 3. Nibbles fill the low half of a byte first, which gives 0xFF, 0x03.
    run.Run(34);
    EXPECT_EQ(run.bytes, (std::vector<uint8_t>{0xFF, 0x03}));
    // Low half first, the nibbles are 0, 9, 4, 0, 15, then the run 15, 15, 3. In the pair 9, 4 the
    // low three bits of 9 give 1 and 4 x 8 gives 32, together 33. Five header nibbles put the
    // run's start in a high half, so it ends as 0x3F here.
    const std::vector<uint8_t> bar = {0x90, 0x04, 0xFF, 0x3F};
    EXPECT_EQ(Decode(bar, &reader), std::vector<uint8_t>(34, 0xFF));
    EXPECT_EQ(FntRleMeasure(bar.data(), bar.data() + bar.size(), &length), FNT_RECORD_OK);
    EXPECT_EQ(length, 4u);
}

TEST(FntRecord, BadRecordsAreFlaggedAndNeverReadPastTheirData) {
    const uint8_t bar[4] = {0x90, 0x04, 0xFF, 0x3F};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"cut in the header", {0x90}, FNT_RECORD_TRUNCATED},
        {"cut in the spans", {bar[0], bar[1], bar[2]}, FNT_RECORD_TRUNCATED},
        // 2 x 1 of type 1 with a run of 3 level-15 pixels: longer than the glyph.
        {"span longer than the glyph", {0x10, 0x10, 0x2F}, FNT_RECORD_TRUNCATED},
        // Type 5 is unknown: read as type 1 (level 15, run 1).
        {"unknown run type", {0x00, 0x50, 0x0F}, FNT_RECORD_UNKNOWN_TYPE},
        {"empty", {}, FNT_RECORD_TRUNCATED},
    };
    for (const Case& c : cases) {
        // A heap copy of exactly the bytes: a read past them is a sanitizer finding.
        std::vector<uint8_t> bytes = c.bytes;
        uint8_t* copy = new uint8_t[bytes.size() + 1];
        std::copy(bytes.begin(), bytes.end(), copy);
        uint32_t length = 0;
        EXPECT_EQ(FntRleMeasure(copy, copy + bytes.size(), &length), c.result) << c.name;
        // The length must stay within the data for failed records too, or a caller stepping by it
        // would leave its buffer.
        EXPECT_LE(length, bytes.size()) << c.name;
        FntRle reader;
        // The loop bound comes from the width and height that Open read, so it runs only if Open
        // accepts the record. It asks for the full pixel count even when the runs end early:
        // NextPixel must stay callable once the data is used up.
        if (reader.Open(copy, copy + bytes.size()))
            for (uint32_t i = 0; i < reader.m_width * reader.m_height; ++i)
                reader.NextPixel();
        delete[] copy;
    }
    FntRle unknown;
    const uint8_t typed[3] = {0x00, 0x50, 0x0F};
    // An unknown type is not fatal: Open succeeds, the flag is set, and the nibbles 15, 0 still
    // give one pixel of level 15, which is 0xFF.
    ASSERT_TRUE(unknown.Open(typed, typed + 3));
    EXPECT_TRUE(unknown.UnknownType());
    EXPECT_EQ(unknown.NextPixel(), 0xFF);
}

// ---- the glyph hash ------------------------------------------------------------------------

TEST(FntHash, ACollisionMovesTheOldEntryToTheEnd) {
    FntGlyphHash hash;
    // With mask 15 the codes 65, 81 and 97 share home slot 1. The 16 home slots exist from the
    // start, so the second Add makes 17 entries: 81 takes slot 1, and 65 moves to index 16,
    // reached through next.
    hash.Init(16);
    ASSERT_EQ(hash.m_mask, 15u);
    FntGlyph entry = {};
    entry.offset = 100;
    hash.Add(65, entry);
    entry.offset = 200;
    hash.Add(81, entry);
    ASSERT_EQ(hash.m_entries.Count(), 17u);
    EXPECT_EQ(hash.m_entries[1].ch, 81);
    EXPECT_EQ(hash.m_entries[16].ch, 65);
    EXPECT_EQ(hash.m_entries[1].next, 16u);
    ASSERT_TRUE(hash.Find(65));
    EXPECT_EQ(hash.Find(65)->offset, 100u);
    EXPECT_EQ(hash.Find(81)->offset, 200u);
    EXPECT_FALSE(hash.Find(97)) << "same home slot, not in the chain";
    // Code 0 was not added, so an unused slot must not pass for an entry whose ch is 0.
    EXPECT_FALSE(hash.Find(0));
    std::vector<uint16_t> seen;
    // Next takes null to start and returns null at the end. It walks in storage order and passes
    // over unused slots, so 81 at index 1 comes before 65 at index 16, though 65 was added first.
    for (FntGlyph* g = hash.Next(nullptr); g; g = hash.Next(g))
        seen.push_back(g->ch);
    EXPECT_EQ(seen, (std::vector<uint16_t>{81, 65}));
}

// ---- histograms ----------------------------------------------------------------------------

TEST(FntHistogram, PeaksAndPercentilesOfASmallRange) {
    // A 2 x 2 glyph of levels (0x66, 0xFF / 0xFF, 0x00) and a 1 x 3 one (0, 255, 0):
    // 0x00 three times, 0x66 once, 0xFF three times.
    const uint8_t levels[4] = {0x66, 0xFF, 0xFF, 0x00};
    const uint8_t binary[3] = {0x00, 0xFF, 0x00};
    const std::vector<uint8_t> range =
        FntJoinRecords({FntEncodeGlyph(levels, 2, 2, 0), FntEncodeGlyph(binary, 1, 3, 2)});
    uint32_t counts[256];
    FntHistogram(range.data(), range.data() + range.size(), counts);
    EXPECT_EQ(counts[0x00], 3u);
    EXPECT_EQ(counts[0x66], 1u);
    EXPECT_EQ(counts[0xFF], 3u);
    EXPECT_EQ(FntHistogramPeak(counts, 0, 255), 0x00u) << "the first of equal counts";
    EXPECT_EQ(FntHistogramPeak(counts, 1, 255), 0xFFu);
    // From 1 to 255 there are 4 counted pixels, so 50 percent is a target of 2 and 10 percent
    // rounds down to 0. The running total is 1 at 0x66 and 4 at 0xFF.
    EXPECT_EQ(FntHistogramPercentile(counts, 1, 255, 50), 0xFFu) << "target 2: past 0x66's 1";
    EXPECT_EQ(FntHistogramPercentile(counts, 1, 255, 10), 0x66u) << "target 0 stops at the first count";
    EXPECT_EQ(FntHistogramPercentile(counts, 1, 0x65, 50), 1u) << "an empty stretch gives its first value";

    // A record cut short ends the count: the first glyph is still counted.
    FntHistogram(range.data(), range.data() + range.size() - 1, counts);
    // The counts start afresh on each call, so 0x66 is 1 and not 2. The 0x00 count is the first
    // glyph's single clear pixel: the cut glyph adds none of its own.
    EXPECT_EQ(counts[0x66], 1u);
    EXPECT_EQ(counts[0x00], 1u);
}

// ---- bands and pages -------------------------------------------------------------------------

const float kNoClip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
const float kOrigin[3] = {0, 0, 0};

TEST(FntBand, WideTextsSpreadOverBandsAndPages) {
    // Texts split into 256-texel bands, and the rest is rounded up to a power of two: 600 leaves
    // 88, hence 128, and 2000 leaves 208, hence 256. At 16 rows a band, 3 bands need 48 rows,
    // rounded up to 64, and 8 bands need 128.
    struct Case {
        uint32_t width;
        unsigned bands;
        std::vector<uint32_t> bandWidths;
        uint32_t lastDims[2];
    } cases[] = {
        {600, 3, {256, 256, 128}, {256, 64}},
        {2000, 8, {256, 256, 256, 256, 256, 256, 256, 256}, {256, 128}},
    };
    for (const Case& c : cases) {
        FntBand band;
        FntBandInit(&band, 15, kOrigin, kNoClip, c.width, 15); // 15 rows: 16-texel bands
        EXPECT_EQ(band.bandDims[1], 16u);
        FntPageLayout layout;
        FntBandLayoutPages(&band, &layout);
        EXPECT_EQ(layout.bandCount, c.bands) << c.width;
        EXPECT_EQ(layout.pageCount, 1u);
        EXPECT_EQ(layout.lastDims[0], c.lastDims[0]);
        EXPECT_EQ(layout.lastDims[1], c.lastDims[1]);
        std::vector<uint32_t> widths;
        FntRect rect;
        uint32_t width;
        // FntBandGetRect returns false for the first index past the last band, which ends the
        // loop, so the list also proves the number of bands.
        for (unsigned i = 0; FntBandGetRect(&band, i, &rect, &width); ++i)
            widths.push_back(width);
        EXPECT_EQ(widths, c.bandWidths) << c.width;
    }

    // 256-texel bands: one band a page, and the last page holds the narrow rest.
    FntBand tall;
    // 200 rows round up to a band height of 256, which fills a page. The 600 texels still make
    // three bands, so band index 2 is found on page index 2.
    FntBandInit(&tall, 200, kOrigin, kNoClip, 600, 200);
    FntPageLayout layout;
    FntBandLayoutPages(&tall, &layout);
    EXPECT_EQ(layout.pageCount, 3u);
    EXPECT_EQ(layout.fullDims[0], 256u);
    EXPECT_EQ(layout.fullDims[1], 256u);
    EXPECT_EQ(layout.lastDims[0], 256u) << "at least the band height";
    EXPECT_EQ(layout.lastDims[1], 256u);
    unsigned page;
    uint32_t pos[2];
    FntBandGetPosition(&tall, 2, &page, pos);
    EXPECT_EQ(page, 2u);
}

TEST(FntBand, ClipRectanglesCutEachSide) {
    // A text 100 x 10 texels drawn 10 units high at the origin: one unit per texel.
    struct Case {
        const char* name;
        float clip[4];
        // Clip values are x0, y0, x1, y1 with y upwards, while rect rows count down from the top
        // of the text. A bottom clip therefore changes y1 and a top clip changes y0.
        FntRect rect;
    } cases[] = {
        {"uncut", {-1000, -1000, 1000, 1000}, {0, 0, 100, 10}},
        {"left", {20.5f, -1000, 1000, 1000}, {20, 0, 100, 10}},
        {"right", {-1000, -1000, 30.2f, 1000}, {0, 0, 31, 10}},
        {"bottom", {-1000, 3.5f, 1000, 1000}, {0, 0, 100, 7}},
        {"top", {-1000, -1000, 1000, 6.5f}, {0, 3, 100, 10}},
        {"all four", {20.5f, 3.5f, 30.2f, 6.5f}, {20, 3, 31, 7}},
        {"left of the text", {-1000, -1000, -5, 1000}, {0, 0, 0, 0}},
        {"right of the text", {200, -1000, 1000, 1000}, {0, 0, 0, 0}},
        {"above the text", {-1000, 20, 1000, 1000}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        FntBand band;
        // Partly covered texels are kept: starts round down and ends round up. Left 20.5 gives 20
        // and right 30.2 gives 31. Bottom 3.5 leaves 10 - 3.5 = 6.5 rows, hence 7, and top 6.5
        // starts at row 3.5, hence 3. With nothing visible the rect is all zeros.
        FntBandInit(&band, 10, kOrigin, c.clip, 100, 10);
        EXPECT_EQ(band.rect.x0, c.rect.x0) << c.name;
        EXPECT_EQ(band.rect.y0, c.rect.y0) << c.name;
        EXPECT_EQ(band.rect.x1, c.rect.x1) << c.name;
        EXPECT_EQ(band.rect.y1, c.rect.y1) << c.name;
    }
}

TEST(FntBand, GlyphsLargerThanTheirPlaceDrawOnlyInsideTheBand) {
    // A 128 x 128 solid glyph 120 rows down, far wider, taller and lower than a
    // 10-texel cell, blitted half off the band's left edge.
    std::vector<uint8_t> solid(128 * 128, 0xFF);
    const std::vector<uint8_t> record = FntEncodeGlyph(solid.data(), 128, 128, 2);
    FntBand band;
    FntBandInit(&band, 10, kOrigin, kNoClip, 20, 10);
    FntRect rect;
    uint32_t width;
    ASSERT_TRUE(FntBandGetRect(&band, 0, &rect, &width));
    // The clear supplies the 0x00 that the loop below expects in rows 0 and 1, above the glyph's
    // offset of 2.
    FntBandClear(&band, width);
    // At x = -60 the 128-texel glyph reaches from -60 to 68, past both sides of the band, so the
    // blit has to clip left, right and bottom.
    EXPECT_TRUE(FntBandBlitGlyph(&band, rect, record.data(), record.data() + record.size(), -60));
    // Rows 2 and below of the band are inked, across the whole band width.
    for (uint32_t y = 0; y < band.bandDims[1]; ++y)
        for (uint32_t x = 0; x < band.pitch; ++x)
            EXPECT_EQ(band.buffer[y * band.pitch + x], (int)y + rect.y0 >= 2 ? 0xFF : 0x00) << x << "," << y;

    // A cut record draws what it has and says so; nothing is read past it.
    std::vector<uint8_t> cut(record.begin(), record.begin() + 3);
    FntBandClear(&band, width);
    // Three bytes are six nibbles, and the header alone takes them: one for offset 2, two each for
    // width - 1 and height - 1 (127), one for the type. No run is left to draw, hence false.
    EXPECT_FALSE(FntBandBlitGlyph(&band, rect, cut.data(), cut.data() + cut.size(), 0));
}

// ---- converters ----------------------------------------------------------------------------

class FntConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_log.clear();
        LogAddSink(Sink);
        // Entry i of row r is r x 256 + i: the output tells which row and coverage
        // a converter chose.
        for (unsigned r = 0; r < FONT_RAMP_ROWS; ++r)
            for (unsigned i = 0; i < 256; ++i)
                m_ramp[r * 256 + i] = r * 256 + i;
    }
    // The sink has to go after each test, or messages logged by later tests would still land in
    // s_log.
    void TearDown() override { LogRemoveSink(Sink); }
    // Static because it is registered as a plain function, which is why s_log is static too. The
    // cast keeps only the low byte of a character, which is enough for the ASCII text searched for
    // here.
    static void Sink(int, const char16_t* text) {
        std::string narrow;
        for (const char16_t* p = text; *p; ++p)
            narrow += (char)*p;
        s_log.push_back(narrow);
    }
    // Converts a 3 x 3 band into a 4-wide page at (1, 0); the page's other pixels stay 0xEE.
    std::vector<uint32_t> Convert(const uint8_t band[9], uint32_t effects, unsigned bytes) {
        std::vector<uint8_t> page(4 * 3 * bytes, 0xEE);
        void* levels[1] = {page.data()};
        const uint8_t* bandLevels[1] = {band};
        const uint32_t pos[2] = {1, 0}, dims[2] = {3, 3};
        FontConvert(levels, pos, 4, bandLevels, dims, 1, effects, m_ramp, bytes);
        std::vector<uint32_t> out;
        for (unsigned y = 0; y < 3; ++y) {
            EXPECT_EQ(page[y * 4 * bytes], 0xEE) << "the column left of the band is untouched";
            for (unsigned x = 1; x < 4; ++x) {
                // Starts at zero because memcpy fills only the first 1, 2 or 4 bytes. On a
                // little-endian machine these are the low ones, so narrow pixels compare as plain
                // numbers.
                uint32_t value = 0;
                memcpy(&value, &page[(y * 4 + x) * bytes], bytes);
                out.push_back(value);
            }
        }
        return out;
    }
    static inline std::vector<std::string> s_log;
    uint32_t m_ramp[FONT_RAMP_ROWS * 256];
};

// Mirrors the index pattern of m_ramp: R(7, 0) is 1792, the entry for row 7 and coverage 0. Row 0
// entries equal the coverage itself, so plain output reads as the band.
constexpr uint32_t R(unsigned row, unsigned coverage) {
    return row * 256 + coverage;
}

TEST_F(FntConvertTest, EachConverterOnASmallBand) {
    const uint8_t band[9] = {0, 0, 0, 0, 200, 100, 0, 0, 50};
    // The outline rows fit sum / 32 + 1: 200 gives 7, 300 gives 10 and 350 gives 11. The hard
    // shadow rows fit neighbour / 16 + 1: 200 gives 13, 100 gives 7 and 50 gives 4. A neighbour
    // that is zero or outside the band leaves the pixel in row 0.
    struct Case {
        const char* name;
        unsigned bytes;
        uint32_t effects;
        // Bold takes the larger of a pixel and its left neighbour, so 100 beside 200 becomes 200.
        // Inverse is 255 - coverage.
        std::vector<uint32_t> pixels;
    } cases[] = {
        {"plain", 2, 0x0, {0, 0, 0, 0, 200, 100, 0, 0, 50}},
        {"plain, one byte", 1, 0x0, {0, 0, 0, 0, 200, 100, 0, 0, 50}},
        {"plain, four bytes", 4, 0x0, {0, 0, 0, 0, 200, 100, 0, 0, 50}},
        {"bold", 2, 0x1, {0, 0, 0, 0, 200, 200, 0, 0, 50}},
        {"inverse", 2, 0x4, {255, 255, 255, 255, 55, 155, 255, 255, 205}},
        {"inverse, one byte", 1, 0x4, {255, 255, 255, 255, 55, 155, 255, 255, 205}},
        // 3 x 3 sums: 200 around the top-left, 350 wherever both ink pixels are seen.
        {"outline",
         2,
         0x8,
         {R(7, 0), R(10, 0), R(10, 0), R(7, 0), R(11, 200), R(11, 100), R(7, 0), R(11, 0), R(11, 50)}},
        {"shadow up-left", 2, 0x10, {0, 0, 0, 0, 200, 100, 0, 0, R(13, 50)}},
        // One byte keeps the entry's low byte only.
        {"shadow up-left, one byte", 1, 0x10, {0, 0, 0, 0, 200, 100, 0, 0, R(13, 50) & 0xFF}},
        {"shadow down-right", 2, 0x20, {R(13, 0), R(7, 0), 0, 0, R(4, 200), 100, 0, 0, 50}},
        // Every 5 x 5 square holds the whole band: 350 / 12 = 29, row 29 / 16 + 1 = 2.
        {"soft shadow",
         2,
         0x40,
         {R(2, 0), R(2, 0), R(2, 0), R(2, 0), R(2, 200), R(2, 100), R(2, 0), R(2, 0), R(2, 50)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(band, c.effects, c.bytes), c.pixels) << c.name;
    EXPECT_TRUE(s_log.empty());
}

TEST_F(FntConvertTest, EffectsWithoutAConverterAreLoggedAndDrawnPlain) {
    const uint8_t band[9] = {0, 0, 0, 0, 200, 100, 0, 0, 50};
    const std::vector<uint32_t> plain = {0, 0, 0, 0, 200, 100, 0, 0, 50};
    EXPECT_EQ(Convert(band, 0x2, 2), plain) << "mnemonics do not choose a converter";
    EXPECT_TRUE(s_log.empty());
    // The outline has a converter for two bytes but none for one, so availability depends on the
    // pixel size as well as on the effect.
    EXPECT_EQ(Convert(band, 0x8, 1), plain);
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_NE(s_log[0].find("FontConvert(): No converter available for effects 0x8"), std::string::npos);
    // Emptied so that at(0) below finds the message of the next call. 0x18 is 0x8 and 0x10 joined,
    // each of which has a converter of its own at two bytes.
    s_log.clear();
    Convert(band, 0x18, 2);
    EXPECT_NE(s_log.at(0).find("effects 0x18"), std::string::npos) << "shadow and outline together";
}

// ---- colour ramps ----------------------------------------------------------------------------

class FntRampTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ramps are cached with their entries already converted, so the old ones are dropped
        // before the converter changes. TearDown keeps the same order.
        FntColorReleaseAll();
        FntColorSetConverter(nullptr); // entries stay ARGB 8888
    }
    void TearDown() override {
        FntColorReleaseAll();
        FntColorSetConverter(Restore);
    }
    static uint32_t Restore(unsigned format, uint32_t argb);
};

} // namespace

#include "Engine/Gr/Img/Img.h"

namespace {

// Defined apart from its class because it needs Img.h, included just above. It turns an ARGB 8888
// entry into the requested format.
uint32_t FntRampTest::Restore(unsigned format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

TEST_F(FntRampTest, FourLevelSetsAndTheirBlendedRows) {
    const uint32_t colour = 0xFF804020;
    // The low colour is the colour x levels[1] / levels[2]: for 64 / 192, (128, 64, 32) becomes
    // (42, 21, 10), or 0x2A150A. Alpha climbs from levels[0] to levels[1]: at coverage 40 it is
    // (40 - 16) x 255 / 48 = 127, or 0x7F. From levels[3] upwards the highlight stays, as at 250.
    struct Case {
        uint8_t levels[4];
        std::vector<std::pair<unsigned, uint32_t>> row0; // coverage, entry
    } cases[] = {
        {{0, 255, 255, 255}, {{0, 0x00804020}, {128, 0x80804020}, {255, 0xFF804020}}},
        // Below low: alpha ramps to 255 at 128, colour the low colour (x 128 / 255).
        {{0, 128, 255, 255}, {{64, 0x7F402010}, {128, 0xFF402010}, {255, 0xFF804020}}},
        // Above white: halfway from the colour to the highlight (234, 149, 96) at 216.
        {{16, 64, 192, 240}, {{16, 0x002A150A}, {40, 0x7F2A150A}, {216, 0xFFB56A40}, {250, 0xFFEA9560}}},
        {{0, 64, 128, 255}, {{0, 0x00402010}, {255, 0xFFEA9560}}},
    };
    for (const Case& c : cases) {
        const uint32_t* ramp = FntColorGetRamp(GR_FORMAT_ARGB8888, colour, c.levels);
        for (const auto& [coverage, entry] : c.row0)
            EXPECT_EQ(ramp[coverage], entry) << "levels " << (int)c.levels[1] << " coverage " << coverage;
        for (unsigned i = 0; i < 256; ++i)
            ASSERT_EQ(ramp[FONT_RAMP_BLENDED_BLACK * 256 + i], ramp[i]) << "row 1 is row 0 at " << i;
    }
    // Row 2 composites over black of alpha 16.
    const uint8_t full[4] = {0, 255, 255, 255};
    const uint32_t* ramp = FntColorGetRamp(GR_FORMAT_ARGB8888, colour, full);
    EXPECT_EQ(ramp[2 * 256 + 0], 0x10000000u);
    // Alpha is 128 + 16 x 127 / 255, about 136 or 0x88. The colour is weighted by its share of
    // that alpha: 128 x 128 / 136 = 120, or 0x78. At coverage 255 the opaque colour hides the
    // black.
    EXPECT_EQ(ramp[2 * 256 + 128], 0x88783C1Eu);
    EXPECT_EQ(ramp[2 * 256 + 255], 0xFF804020u);
}

TEST_F(FntRampTest, UnusedRampsAgeOutAfter6001Frames) {
    const uint8_t levels[4] = {0, 255, 255, 255};
    FntColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFF, levels);
    // Read after the first request and used only as a base, so builds counted earlier do not
    // matter.
    const uint32_t built = FntColorGetBuildCount();
    for (int frame = 0; frame < 6000; ++frame)
        FntColorAgeFrame();
    // This request also restarts the ramp's age. The 6,001 frames below count from here, not from
    // the first build.
    FntColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFF, levels);
    EXPECT_EQ(FntColorGetBuildCount(), built) << "used within 6,000 frames: kept";
    for (int frame = 0; frame < 6001; ++frame)
        FntColorAgeFrame();
    FntColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFF, levels);
    EXPECT_EQ(FntColorGetBuildCount(), built + 1) << "unused for 6,001 frames: freed and built again";
}

} // namespace
