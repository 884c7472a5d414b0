// Fonts: the built-in font, the pen and kerning rules on hand-made glyphs, mnemonic
// underscores, characters without glyph, missing, cut and corrupt range files, the
// idle purge on a fake clock, clipped-away texts and the texture coordinates of the
// built quads.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/FntGlyphWriter.h"
#include "Tools/FntDefaultGlyphs.h"

#include <string>
#include <vector>

namespace GrFontTestLocal {

namespace {

constexpr uint32_t kCell = 8; // cell height of the hand-made fonts: kerning gap 1, space 2

// Glyphs of an 8-row cell: 'A' a backslash (ink at column b in profile band b), 'B' a
// slash (column 3 - b), '_' a bottom bar, every other character a 1-wide bar.
std::vector<uint8_t> GlyphFor(uint16_t ch) {
    std::vector<uint8_t> cell(4 * kCell, 0);
    if (ch == 'A' || ch == 'B') {
        for (unsigned r = 0; r < kCell; ++r)
            cell[r * 4 + (ch == 'A' ? r / 2 : 3 - r / 2)] = 0xFF;
        // A in level nibbles (type 1), B in alternating runs.
        return FntEncodeGlyph(cell.data(), 4, kCell, 0, ch == 'A' ? 1 : -1);
    }
    if (ch == '_') {
        const uint8_t bar[3] = {0xFF, 0xFF, 0xFF};
        return FntEncodeGlyph(bar, 3, 1, kCell - 1);
    }
    if (ch == '#') {
        std::vector<uint8_t> box(3 * 4, 0xFF);
        return FntEncodeGlyph(box.data(), 3, 4, 2);
    }
    std::vector<uint8_t> bar(kCell, 0xFF);
    return FntEncodeGlyph(bar.data(), 1, kCell, 0);
}

// Records for first .. term - 1.
std::vector<uint8_t> RangeFile(uint16_t first, uint16_t term) {
    std::vector<std::vector<uint8_t>> records;
    for (uint16_t ch = first; ch < term; ++ch)
        records.push_back(GlyphFor(ch));
    return FntJoinRecords(records);
}

uint32_t s_now;
uint32_t FakeClock() {
    return s_now;
}

class GrFontTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        s_now = 1000;
        GrFontSetClock(FakeClock);
    }
    void TearDown() override {
        for (HGrModel model : m_models)
            HandleCloseSafe(model);
        for (HGrFont font : m_fonts)
            HandleCloseSafe(font);
        m_models.clear();
        m_fonts.clear();
        GrFontSetClock(nullptr);
        EXPECT_EQ(GrFontGetSheetCount(), 0u) << "the glyph-sheet cache dies with the last font";
        GrTest::TearDown();
    }
    // A file of the bytes in the test's folder (none for a name in a missing folder).
    std::u16string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string posix = TestTempDir() + "/" + name;
        if (name.find('/') == std::string::npos) {
            EXPECT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
        }
        char16_t wide[MAX_PATH];
        EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        return wide;
    }
    // A font of kCell-high cells with characters '!' to '_' from a range file.
    HGrFont HandFont(const std::vector<uint8_t>& bytes = RangeFile('!', '`')) {
        HGrFont font = GrFontCreate(0, ImgDims{4, kCell});
        m_fonts.push_back(font);
        GrFontAddRange(font, '!', '`', File("range.bin", bytes).c_str());
        return font;
    }
    static std::vector<GrFontPlacement> Place(HGrFont font, const std::u16string& text, uint32_t flags = 0) {
        std::vector<GrFontPlacement> out(text.size());
        out.resize(
            GrFontGetPlacements(font, text.c_str(), (unsigned)text.size(), flags, out.data(), (unsigned)out.size()));
        return out;
    }
    static std::vector<int32_t> Xs(const std::vector<GrFontPlacement>& placements) {
        std::vector<int32_t> xs;
        for (const GrFontPlacement& p : placements)
            xs.push_back(p.x);
        return xs;
    }
    HGrModel Build(HGrFont font, const std::u16string& text, const float clip[4], uint32_t flags = 0) {
        static const float position[3] = {0, 0, 0};
        HGrModel model = GrFontBuildModel(font, text.c_str(), (unsigned)text.size(), (float)kCell, position, clip,
                                          0xFFFFFFFF, flags);
        if (model)
            m_models.push_back(model);
        return model;
    }
    static unsigned LogCount(const std::string& text) {
        unsigned n = 0;
        for (const std::string& line : s_log)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::vector<HGrFont> m_fonts;
    std::vector<HGrModel> m_models;
};

const float kNoClip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};

TEST_F(GrFontTest, TheBuiltInFontHoldsPrintableAscii) {
    HGrFont font = GrFontCreateDefault();
    m_fonts.push_back(font);
    EXPECT_EQ(GrFontGetDims(font).x, g_grFontDefaultCell[0]);
    EXPECT_EQ(GrFontGetDims(font).y, g_grFontDefaultCell[1]);
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_BUILT_IN);
    EXPECT_EQ(GrFontGetRangeTerm(font, 0), 127u) << "33 plus the glyph count";
    const std::vector<GrFontPlacement> placed = Place(font, u"Hi there~");
    ASSERT_EQ(placed.size(), 9u);
    for (size_t i = 0; i < placed.size(); ++i)
        EXPECT_EQ(placed[i].glyph, i != 2) << "every printable character but the space has a glyph";
    HGrModel model = Build(font, u"Hi there~", kNoClip);
    ASSERT_TRUE(model);
    EXPECT_EQ(IGrModelDeref(model)->m_submodel.Count(), 1u);
    EXPECT_EQ(IGrModelDeref(model)->m_category, 6u);
}

TEST_F(GrFontTest, TheBuiltInDataIsWhatTheRegenerationCommandWrites) {
    unsigned inkless = 0;
    EXPECT_EQ(fntdefault::BuildData(&inkless),
              std::vector<uint8_t>(g_grFontDefaultData, g_grFontDefaultData + g_grFontDefaultBytes))
        << "regenerate with the build target regen_default_font";
    EXPECT_EQ(0u, inkless);
}

// Glyphs that are no letters keep their side bearings, so narrow ones stand a cell
// apart instead of touching; g, j, p, q and y reach below the baseline (row 7 of the
// cell) into its last row, as no other lower-case letter does.
TEST_F(GrFontTest, TheBuiltInFontSpacesNarrowGlyphsAndHasDescenders) {
    HGrFont font = GrFontCreateDefault();
    m_fonts.push_back(font);
    const std::vector<GrFontPlacement> placed = Place(font, u":;{|}!.,");
    ASSERT_EQ(placed.size(), 8u);
    for (size_t i = 1; i < placed.size(); ++i)
        EXPECT_EQ(placed[i].x - placed[i - 1].x, 6) << "character " << i;

    const uint8_t* data = g_grFontDefaultData;
    const uint8_t* term = data + g_grFontDefaultBytes;
    std::string reaching;
    for (char16_t ch = g_grFontDefaultFirst; ch < 127; ++ch) {
        FntRle reader;
        ASSERT_TRUE(reader.Open(data, term));
        if (ch >= u'a' && ch <= u'z' && reader.m_yOffset + reader.m_height == g_grFontDefaultCell[1])
            reaching += (char)ch;
        uint32_t length = 0;
        ASSERT_EQ(FNT_RECORD_OK, FntRleMeasure(data, term, &length));
        data += length;
    }
    EXPECT_EQ("gjpqy", reaching);
}

TEST_F(GrFontTest, ThePenPlacesGlyphsByTheirProfiles) {
    HGrFont font = HandFont();
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t flags;
        std::vector<int32_t> xs;
    } cases[] = {
        // A at 0, edges 2..5 by band; B's slash must clear them: band 3 gives 5.
        {"letter after letter", u"AB", 0, {0, 5}},
        {"letter after letter, the other way", u"BA", 0, {0, 5}},
        // '!' (1 wide) leaves every edge at 1; '#' goes to the first edge.
        {"flat after flat", u"!#", 0, {0, 1}},
        // The character without glyph moves every edge to 2.
        {"letter after a character without glyph", u"\u4E00A", 0, {0, 2}},
        {"letter after a space", u" A", 0, {0, 2}},
        // After a flat glyph a letter keeps the kerning gap of 1.
        {"letter after a flat glyph", u"!A", 0, {0, 2}},
        // Bold widens the gap by one.
        {"bold letters", u"AB", GR_FONT_BOLD, {0, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xs(Place(font, c.text, c.flags)), c.xs) << c.name;

    // Measured in texels (height = cell height): "AB" reaches 10, "A" alone 5.
    unsigned chars = 0;
    float width = 0;
    GrFontMeasure(font, u"AB", 2, 1e9f, (float)kCell, 0, &chars, &width);
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(width, 10.0f);
    GrFontMeasure(font, u"AB", 2, 9.0f, (float)kCell, 0, &chars, &width);
    EXPECT_EQ(chars, 1u) << "B's end passes 9";
    EXPECT_EQ(width, 5.0f);
    GrFontMeasure(font, u"AB", 2, 10.0f, (float)kCell, 0, &chars, &width);
    EXPECT_EQ(chars, 2u);
    GrFontMeasure(font, u"AB", 2, 20.0f, 2.0f * kCell, 0, &chars, &width);
    EXPECT_EQ(chars, 2u) << "twice the height, twice the units";
    EXPECT_EQ(width, 20.0f);
}

TEST_F(GrFontTest, MnemonicUnderscoresMarkTheNextGlyph) {
    HGrFont font = HandFont();
    unsigned chars = 0;
    float plainWidth = 0, width = 0;
    GrFontMeasure(font, u"AB", 2, 1e9f, (float)kCell, 0, &chars, &plainWidth);
    GrFontMeasure(font, u"A_B", 3, 1e9f, (float)kCell, GR_FONT_MNEMONIC, &chars, &width);
    EXPECT_EQ(chars, 3u) << "two glyphs plus the counted underscore";
    EXPECT_EQ(width, plainWidth);

    std::vector<GrFontPlacement> one = Place(font, u"A_B", GR_FONT_MNEMONIC);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[1].x, -1) << "skipped";
    EXPECT_FALSE(one[0].underlined);
    EXPECT_TRUE(one[2].underlined) << "B is underlined";

    std::vector<GrFontPlacement> two = Place(font, u"A__B", GR_FONT_MNEMONIC);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[1].x, -1);
    EXPECT_TRUE(two[2].glyph) << "the second underscore is drawn";
    EXPECT_FALSE(two[3].underlined);

    std::vector<GrFontPlacement> plain = Place(font, u"A_B");
    EXPECT_TRUE(plain[1].glyph) << "without the flag an underscore is a glyph";
}

TEST_F(GrFontTest, AMnemonicUnderlinesTheNextGlyphInThePage) {
    HGrFont font = HandFont();
    HGrModel model = Build(font, u"A_B", kNoClip, GR_FONT_MNEMONIC);
    ASSERT_TRUE(model);
    CIGrModel* ptr = IGrModelDeref(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 1u);
    CIGrTexture2dData* sheet = (CIGrTexture2dData*)ptr->m_submodel[0].material->m_texSet->m_texture[0]->m_data;
    ASSERT_EQ(sheet->m_format, (uint32_t)GR_FORMAT_ARGB4444);
    const uint16_t* texels = (const uint16_t*)sheet->m_bits[0];
    // The page sits at the sheet's corner; page column = text column + 1. A stands at
    // 0 (its bottom row inks column 3 only), B at 5 over the underline.
    auto alpha = [&](int32_t column, int32_t row) { return texels[row * 256 + column + 1] >> 12; };
    const int32_t bottom = kCell - 1;
    EXPECT_EQ(alpha(0, bottom), 0);
    EXPECT_EQ(alpha(1, bottom), 0);
    EXPECT_EQ(alpha(3, bottom), 0xF) << "A's own ink";
    for (int32_t column = 5; column < 9; ++column)
        EXPECT_EQ(alpha(column, bottom), 0xF) << "under B at " << column;
    EXPECT_EQ(alpha(6, bottom - 1), 0) << "only the bottom row";
}

TEST_F(GrFontTest, RangesAreReadFromTheArchiveToo) {
    ExeIoInitialize();
    CArchiveBuilder builder;
    ArchiveBytes image = builder.Build();
    const std::u16string archivePath = File("Qv.dat", std::vector<uint8_t>(image.begin(), image.end()));
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    const uint32_t fileId = 0x4242;
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    const std::vector<uint8_t> bytes = RangeFile('!', '`');
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
    char16_t pseudo[4];
    FileIdToPath(pseudo, fileId);

    HGrFont font = GrFontCreate(0, ImgDims{4, kCell});
    m_fonts.push_back(font);
    GrFontAddRange(font, '!', '`', pseudo);
    EXPECT_EQ(Xs(Place(font, u"AB")), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_LOADED);

    HandleClose(archive);
    while (ExeFileIsPathOpen(archivePath.c_str()))
        ExeSleep(1);
}

TEST_F(GrFontTest, AutomaticLevelsComeFromTheHistograms) {
    // Coverage 0x00 x 4, 0x66 x 2, 0xAF x 3, 0xD6 x 5, 0xEF x 4, 0xFF x 10.
    std::vector<uint8_t> first = {0x66, 0x66, 0xAF, 0xAF, 0xAF};
    first.insert(first.end(), 5, 0xD6);
    first.insert(first.end(), 10, 0xFF);
    const uint8_t second[8] = {0, 0, 0, 0, 0xEF, 0xEF, 0xEF, 0xEF};
    const std::vector<uint8_t> bytes =
        FntJoinRecords({FntEncodeGlyph(first.data(), 4, 5, 0), FntEncodeGlyph(second, 2, 4, 0)});
    HGrFont font = GrFontCreate(1, ImgDims{4, kCell});
    m_fonts.push_back(font);
    GrFontAddRange(font, '!', '#', File("graded.bin", bytes).c_str());
    Place(font, u"!");
    uint8_t levels[4];
    GrFontGetLevels(font, levels);
    // White: the peak from the median of 1..254 (0xD6) up; low: the 90th percentile
    // below white (0xAF); high: the 95th percentile above white (0xFF); black 0.
    EXPECT_EQ(std::vector<int>(levels, levels + 4), (std::vector<int>{0, 0xAF, 0xD6, 0xFF}));
}

TEST_F(GrFontTest, WideTextsOfTallCellsTakeAPageABand) {
    HGrFont font = GrFontCreate(0, ImgDims{4, 200}); // 256-texel bands: one a page
    m_fonts.push_back(font);
    GrFontAddRange(font, '!', '`', File("range.bin", RangeFile('!', '`')).c_str());
    const std::u16string text(20, u'A'); // a gap of (200 + 23) / 24 = 9: 260 texels
    HGrModel model = Build(font, text, kNoClip);
    ASSERT_TRUE(model);
    CIGrModel* ptr = IGrModelDeref(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 2u) << "two bands, two pages";
    EXPECT_EQ(GrFontGetSheetCount(), 2u) << "a full page fills a sheet";
    for (unsigned page = 0; page < 2; ++page)
        EXPECT_EQ(ptr->m_submodel[page].geoset->m_data->m_vertexCount, 4u);
    const uint64_t before = GrPerfGetCounter(GR_COUNTER_FONT, 1);
    GrFontEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FONT, 1), before + 2) << "the sheet count goes to counter 3";
}

TEST_F(GrFontTest, GlyphsLargerThanTheCellDrawClipped) {
    // '!' is a solid 128 x 128 glyph 100 rows down, in a cell of 8 rows.
    std::vector<uint8_t> solid(128 * 128, 0xFF);
    std::vector<std::vector<uint8_t>> records = {FntEncodeGlyph(solid.data(), 128, 128, 100)};
    for (uint16_t ch = '"'; ch < '`'; ++ch)
        records.push_back(GlyphFor(ch));
    HGrFont font = HandFont(FntJoinRecords(records));
    for (uint32_t flags : {0u, (uint32_t)GR_FONT_OUTLINE, (uint32_t)GR_FONT_SHADOW_SOFT, (uint32_t)GR_FONT_BOLD})
        EXPECT_TRUE(Build(font, u"A!B!", kNoClip, flags)) << flags;
    EXPECT_TRUE(s_log.empty()) << "large glyphs are not refused";
}

TEST_F(GrFontTest, MissingRangeFilesAreLoggedOnceAndDrawNothing) {
    HGrFont font = GrFontCreate(0, ImgDims{4, kCell});
    m_fonts.push_back(font);
    GrFontAddRange(font, 'A', 'C', File("absent/none.bin", {}).c_str());
    const std::vector<GrFontPlacement> placed = Place(font, u"AB");
    EXPECT_FALSE(placed[0].glyph);
    EXPECT_FALSE(placed[1].glyph);
    EXPECT_EQ(Xs(placed), (std::vector<int32_t>{0, 2})) << "advanced like spaces";
    Place(font, u"AB");
    EXPECT_EQ(LogCount("Failed to load font range 0x41 - 0x43"), 1u);
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_FAILED);
}

TEST_F(GrFontTest, CutAndCorruptRangeFilesEndWhereTheyGoWrong) {
    std::vector<uint8_t> whole = RangeFile('!', '`');
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* log;
        bool aDrawn; // 'A' lies before the fault
        bool bDrawn;
    } cases[] = {
        {"cut inside B", {}, "is cut short or corrupt at character 0x42", true, false},
        {"span longer than B", {}, "is cut short or corrupt at character 0x42", true, false},
        {"unknown run type in A", {}, "glyph 0x41 has an unknown run type", true, true},
        {"more glyphs than the range", {}, "holds more glyphs than its range", true, true},
    };
    // The byte offsets of 'A' and 'B' in the file.
    size_t offsetA = 0;
    for (uint16_t ch = '!'; ch < 'A'; ++ch)
        offsetA += GlyphFor(ch).size();
    const size_t offsetB = offsetA + GlyphFor('A').size();
    cases[0].bytes.assign(whole.begin(), whole.begin() + offsetB + 2);
    cases[1].bytes = whole;
    cases[1].bytes[offsetB + 3] = 0xFF; // runs of 16 and more in a 32-pixel glyph
    cases[1].bytes[offsetB + 4] = 0xFF;
    cases[1].bytes[offsetB + 5] = 0xFF;
    cases[2].bytes = whole;
    ASSERT_EQ(cases[2].bytes[offsetA + 1] >> 4, 1) << "A's run type nibble";
    cases[2].bytes[offsetA + 1] = (uint8_t)((cases[2].bytes[offsetA + 1] & 0x0F) | 0x50); // type 5
    cases[3].bytes = whole;
    const std::vector<uint8_t> extra = GlyphFor('!');
    cases[3].bytes.insert(cases[3].bytes.end(), extra.begin(), extra.end());
    for (const Case& c : cases) {
        s_log.clear();
        HGrFont font = HandFont(c.bytes);
        const std::vector<GrFontPlacement> placed = Place(font, u"AB");
        EXPECT_EQ(placed.at(0).glyph, c.aDrawn) << c.name;
        EXPECT_EQ(placed.at(1).glyph, c.bDrawn) << c.name;
        EXPECT_EQ(LogCount(c.log), 1u) << c.name;
        EXPECT_TRUE(Build(font, u"AB!", kNoClip)) << c.name;
    }
}

TEST_F(GrFontTest, IdleRangesArePurgedAfterFiveMinutesAndReadAgain) {
    HGrFont font = HandFont();
    Place(font, u"A");
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_LOADED);
    s_now += 300000;
    GrFontPurgeRanges();
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_LOADED) << "exactly 300,000 ms: kept";
    s_now += 1;
    GrFontPurgeRanges();
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_RELEASED);
    const std::vector<GrFontPlacement> placed = Place(font, u"AB");
    EXPECT_EQ(GrFontGetRangeType(font, 0), (uint32_t)GR_FONT_RANGE_LOADED) << "read again on its next use";
    EXPECT_EQ(Xs(placed), (std::vector<int32_t>{0, 5})) << "profiles rebuilt";
}

TEST_F(GrFontTest, AClipThatHidesTheTextGivesAModelWithoutBands) {
    HGrFont font = HandFont();
    const float hidden[4] = {100, 100, 200, 200};
    HGrModel model = Build(font, u"AB", hidden);
    ASSERT_TRUE(model);
    EXPECT_EQ(IGrModelDeref(model)->m_submodel.Count(), 0u);
    EXPECT_EQ(GrFontGetSheetCount(), 0u) << "nothing stored";
}

TEST_F(GrFontTest, QuadsSampleInsideTheirSheetRectangles) {
    HGrFont font = HandFont();
    HGrModel model = Build(font, u"A", kNoClip);
    ASSERT_TRUE(model);
    CIGrModel* ptr = IGrModelDeref(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 1u);
    const CIGrGeosetData* data = ptr->m_submodel[0].geoset->m_data;
    ASSERT_EQ(data->m_vertexFvf, 0x101u);
    ASSERT_EQ(data->m_vertexCount, 4u);
    const FntGeoVertex* v = (const FntGeoVertex*)data->m_vertices.Data();
    // "A" is 5 texels wide and 8 high: a band of columns -1 .. 5 on a 16 x 16 page
    // stored at the sheet's corner, 6 units wide and 8 high. Between the half-texel
    // insets the quad spans 6 texel steps across and 8 down, one to a unit, so a
    // quad drawn one unit to a pixel samples every texel at its centre.
    const float near = 1.0f / 512, u1 = 7.0f / 256 - near, v1 = 9.0f / 256 - near;
    const FntGeoVertex expected[4] = {
        {0, 8, 0, near, near}, {6, 8, 0, u1, near}, {0, 0, 0, near, v1}, {6, 0, 0, u1, v1}};
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, expected[k].x) << k;
        EXPECT_FLOAT_EQ(v[k].y, expected[k].y) << k;
        EXPECT_FLOAT_EQ(v[k].u, expected[k].u) << k;
        EXPECT_FLOAT_EQ(v[k].v, expected[k].v) << k;
    }
    EXPECT_EQ(std::vector<uint16_t>(data->m_index.begin(), data->m_index.end()),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(GrFontGetSheetCount(), 1u);
}

TEST_F(GrFontTest, SustainedBuildsAreTraced) {
    HGrFont font = HandFont();
    static std::vector<std::string> traces;
    traces.clear();
    GrTraceHook previous = GrTraceSetHook([](const char* text) { traces.push_back(text); });
    auto frames = [&](unsigned count, uint32_t step) {
        for (unsigned f = 0; f < count; ++f) {
            for (unsigned b = 0; b < 60; ++b)
                HandleClose(Build(font, u"", kNoClip)), m_models.pop_back();
            s_now += step;
            GrFontEndFrame();
        }
    };
    frames(30, 200);
    EXPECT_TRUE(traces.empty()) << "frames more than 100 ms apart reset the pressure";
    frames(30, 16);
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces[0].find("GrFontBuildModel(): Extremely frequent calls."), std::string::npos);
    GrTraceSetHook(previous);
}

} // namespace

} // namespace GrFontTestLocal
