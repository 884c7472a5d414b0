// The game's constant font and text-style tables register with the frames' fonts as
// the UI start-up registers them. (Apart from the frame fixture: the constant tables'
// header and the event layer's both name their key counts.)
#include "Engine/Frame/FrLocal.h"
#include "Game/Const/ConstText.h"
#include "Tests/Support/TestSupport.h"

#include <set>
#include <tuple>

namespace FrFontTablesTestLocal {

namespace {

class FrFontTablesTest : public ::testing::Test {
protected:
    void SetUp() override { FrameFontResetRegistry(); }
    void TearDown() override { FrameFontResetRegistry(); }
};

// Only a repeat of a description that has files may be reported; the table's
// (font set, scale step, font index) triples are unique, so it registers without a
// report, as the interface's start registers it.
TEST_F(FrFontTablesTest, TheGameFontAndStyleTablesRegister) {
    const ConstGlyphRange* glyphRanges = ConstFontGetGlyphRanges();
    FrameCharRange ranges[FONT_GLYPH_RANGES];
    for (unsigned i = 0; i < FONT_GLYPH_RANGES; ++i)
        ranges[i] = FrameCharRange{glyphRanges[i].first, glyphRanges[i].end};
    EXPECT_EQ(0x21, ranges[0].first);
    EXPECT_EQ(0xFFE7, ranges[FONT_GLYPH_RANGES - 1].end);

    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> described;
    unsigned repeats = 0;
    {
        AssertCapture capture;
        for (unsigned row = 0; row < FONTS; ++row) {
            const ConstFontData* font = ConstFontGet(row);
            const std::tuple<uint32_t, uint32_t, uint32_t> key{font->figure0, font->figure1, font->figure2};
            repeats += described.count(key) ? 1 : 0;
            described.insert(key);
            FrameFontRegister(font->figure0, font->figure1, font->figure2, font->flag,
                              FrameFontExtents{font->height[0], font->height[1]}, FONT_FILES, font->file, ranges);
        }
        for (const CapturedAssert& report : capture.Reports())
            EXPECT_EQ("data->fileCount == 0", report.expression);
        EXPECT_EQ(repeats, capture.Reports().size()) << "a report for each repeated description, and only then";
    }
    AssertCapture capture;
    for (unsigned row = 0; row < TEXT_STYLES; ++row) {
        const ConstTextStyle* style = ConstTxtStyleGet(row);
        const uint32_t color = 0xFF000000 | style->red << 16 | style->green << 8 | style->blue;
        FrameTextStyleRegister((int32_t)style->styleId, style->font, style->flags, color, style->name);
    }
    for (unsigned row = 0; row < TEXT_STYLES; ++row) {
        const ConstTextStyle* style = ConstTxtStyleGet(row);
        const FrameTextStyle got = FrameTextStyleGet((int32_t)row);
        EXPECT_EQ(style->font, got.fontIndex);
        EXPECT_EQ(style->flags, got.fontFlags);
        if (style->name && *style->name) {
            EXPECT_EQ((int32_t)row, FrameTextStyleFindByTag(style->name));
        }
    }
    EXPECT_TRUE(capture.Reports().empty());
}

} // namespace

} // namespace FrFontTablesTestLocal
