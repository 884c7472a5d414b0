// Text layout of the frames over the box font: where lines break (East Asian text,
// punctuation, Latin words, blanks, newlines, the single-line flag, a pen offset),
// where lines go (vertical and horizontal alignment, pixel rounding, the pen over
// runs), what is reported (bounds, characters, line records), the exclusive font
// flags, the limit of lines, and the reports.
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Base/Rtl/Array.h"

#include <cmath>
#include <utility>

namespace FrTextTestLocal {

namespace {

// Holds one Layout call's results after the call is over. FrameLayoutText fills bounds, chars and
// pen in place through pointers; lines and drawn are filled afterwards, one entry per line in the
// same order. A line can consume more than it draws, since newlines and blanks at a break are used
// up undrawn: "A\n" draws 1 character and consumes 2.
struct Laid {
    std::vector<FrameTextLine> lines;
    std::vector<std::pair<std::u16string, uint32_t>> drawn; // each line's drawn text and consumed count
    uint32_t chars = 0;
    FrameRect bounds = {};
    // The start offset before the call and the end offset after it, measured from the rectangle's
    // left edge and the first line. Since y grows upwards, it drops below zero once the text
    // wraps.
    float pen[2] = {0, 0};
};

class FrTextTest : public FrTextFixture {
protected:
    void SetUp() override {
        FrTextFixture::SetUp();
        // An ASSERT that fails inside DescribeBoxFont leaves only that helper, so the frame below
        // is still made.
        DescribeBoxFont();
        m_frame = Make<0>("text");
    }
    // Lays the text out in m_frame and gathers the reports in one call. The default maxChars of
    // 0xFFFFFFFF cuts nothing, so the text then runs to its terminator.
    Laid Layout(const std::u16string& text, const FrameRect& rect, uint32_t flags, const float* pen = nullptr,
                uint32_t maxChars = 0xFFFFFFFF) {
        Laid out;
        TArray<FrameTextLine> lines;
        FrameTextParams params = {FrameTextParams::BOUNDS | FrameTextParams::CHARS | FrameTextParams::LINE_DATA,
                                  &out.bounds, &out.chars, &lines, out.pen};
        // The start goes into out.pen before the call, because the engine leaves the end position
        // in the same two floats.
        if (pen) {
            params.flags |= FrameTextParams::PEN;
            out.pen[0] = pen[0];
            out.pen[1] = pen[1];
        }
        FrameLayoutText(m_frame, text.c_str(), maxChars, rect, flags, 0, 0, &params, nullptr);
        out.lines.assign(lines.begin(), lines.end());
        // line.text is a pointer, and the text argument is often a temporary that dies with the
        // caller's statement, so the characters are copied now. The tests compare drawn and do not
        // read lines[i].text.
        for (const FrameTextLine& line : lines)
            out.drawn.emplace_back(std::u16string(line.text, line.drawn), line.consumed);
        return out;
    }
    uint32_t m_frame = 0;
};

// Keeps ASCII from 0x20 up and writes every other code unit as its decimal number in angle
// brackets, so a newline becomes <10> and U+3002 becomes <12290>.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 && c >= 0x20 ? std::string(1, (char)c) : "<" + std::to_string((unsigned)c) + ">";
    return out;
}

// Turns the lines into one string, so that a failed comparison prints both layouts readably: "ab"
// with 3 consumed characters becomes [ab|3].
std::string Show(const std::vector<std::pair<std::u16string, uint32_t>>& lines) {
    std::string out;
    for (const auto& [drawn, consumed] : lines)
        out += "[" + Narrow(drawn) + "|" + std::to_string(consumed) + "]";
    return out;
}

// Each case sizes its rectangle by measuring a sample text, so the table names what fits instead
// of giving widths. Both the drawn text and the consumed count of every line are compared, which
// pins where blanks and newlines go.
TEST_F(FrTextTest, LinesBreakWhereTheRulesAllow) {
    struct Case {
        const char* why;
        std::u16string text;
        std::u16string fits; // the widest text the rectangle holds
        uint32_t flags;
        std::u16string penFits; // the first line starts after this
        std::vector<std::pair<std::u16string, uint32_t>> lines;
    };
    // The pen case shows how the start matters. Six letters of 8 units fit, the pen stands at 16,
    // and the 64-unit word does not fit in the rest. The first line therefore stays empty and
    // consumes 0, and the word is cut only on the next line, where it starts at x0: 6 letters,
    // then 2.
    const Case cases[] = {
        {"CJK wraps between any two characters",
         u"一丁七万丈三",
         u"一丁七万",
         0,
         u"",
         {{u"一丁七万", 4}, {u"丈三", 2}}},
        {"Hangul too", u"가각갂", u"가각", 0, u"", {{u"가각", 2}, {u"갂", 1}}},
        {"never before closing punctuation", u"一丁七。丈", u"一丁七", 0, u"", {{u"一丁", 2}, {u"七。丈", 3}}},
        {"never before small kana", u"あいうぁえ", u"あいう", 0, u"", {{u"あい", 2}, {u"うぁえ", 3}}},
        {"never after an opening bracket", u"一丁「七万", u"一丁「", 0, u"", {{u"一丁", 2}, {u"「七万", 3}}},
        {"Latin text before CJK breaks at the CJK", u"ab一丁", u"ab一", 0, u"", {{u"ab一", 3}, {u"丁", 1}}},
        {"a Latin word longer than the line is cut at x0",
         u"abcdefghij",
         u"abcd",
         0,
         u"",
         {{u"abcd", 4}, {u"efgh", 4}, {u"ij", 2}}},
        {"after a pen offset it moves whole to the next line",
         u"abcdefgh",
         u"abcdef",
         0,
         u"ab",
         {{u"", 0}, {u"abcdef", 6}, {u"gh", 2}}},
        {"Latin words break at blanks", u"ab cd ef", u"ab cd e", 0, u"", {{u"ab cd", 6}, {u"ef", 2}}},
        {"blanks at a break are not drawn", u"ab   cd", u"ab  ", 0, u"", {{u"ab", 5}, {u"cd", 2}}},
        {"one blank at the next line's start is skipped", u"abcd  ef", u"abcd", 0, u"", {{u"abcd", 5}, {u" ef", 3}}},
        {"a newline ends a line", u"ab\ncd ef", u"ab\ncd ef", 0, u"", {{u"ab", 3}, {u"cd ef", 5}}},
        {"the single-line flag cuts to what fits and ignores newlines",
         u"ab\ncdefgh",
         u"ab\ncd",
         FRAME_TEXT_SINGLE_LINE,
         u"",
         {{u"ab\ncd", 5}}},
        {"a newline after an opening bracket breaks earlier, or is cut",
         u"ab cd(\nefghij",
         u"ab cd(\nef",
         0,
         u"",
         {{u"ab", 3}, {u"cd(", 3}, {u"", 1}, {u"efghij", 6}}},
        {"a line that fits wholly ends at its newline and consumes it",
         u"A\nB",
         u"A\nB",
         0,
         u"",
         {{u"A", 2}, {u"B", 1}}},
        {"two newlines leave an empty line", u"A\n\nB", u"A\n\nB", 0, u"", {{u"A", 2}, {u"", 1}, {u"B", 1}}},
        {"nothing fits at x0: one empty line, not a table of them", u"abc", u"", 0, u"", {{u"", 0}}},
    };
    for (const Case& c : cases) {
        // The extra half unit keeps the sample text from failing to fit through rounding, yet is
        // far too little for another 8-unit letter. The height of 200 leaves room for every case's
        // lines at a pitch of 12.
        const FrameRect rect = {0, 0, WidthOf(c.fits) + 0.5f, 200};
        const float pen[2] = {WidthOf(c.penFits), 0};
        const Laid laid = Layout(c.text, rect, c.flags, pen);
        EXPECT_EQ(Show(c.lines), Show(laid.drawn)) << c.why;
        // The consumed counts must add up to the reported characters, so no character is lost or
        // counted twice between lines. Where nothing fits, both are 0.
        uint32_t consumed = 0;
        for (const FrameTextLine& line : laid.lines)
            consumed += line.consumed;
        EXPECT_EQ(consumed, laid.chars) << c.why;
    }
}

// The second argument points at the character that would start the next line, the first at the
// start of the current line. Position 7 is refused because a closing mark would start the line,
// while 8, just after that mark, is allowed.
TEST_F(FrTextTest, TheBreakTestReadsTheTables) {
    const std::u16string text = u"a(b)c 一、丁";
    const char16_t* s = text.c_str();
    struct Case {
        unsigned p;
        bool can;
    };
    // a ( b ) c _ 一 、 丁
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false},
                          {5, true},  {6, true},  {7, false}, {8, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.can, FrameTextCanBreak(s, s + c.p)) << c.p;
    const char16_t blank[] = u" x";
    EXPECT_TRUE(FrameTextCanBreak(blank, blank)) << "at the line start only before a blank";
    // Both sides of each edge are checked: 0x3000 is the first code in, and 0xD7A3 and 0xFFDC are
    // each the last before a code that is out.
    EXPECT_TRUE(FrameTextIsEastAsian(0x3000));
    EXPECT_TRUE(FrameTextIsEastAsian(0xFFDC));
    EXPECT_FALSE(FrameTextIsEastAsian(0xFFDD));
    EXPECT_FALSE(FrameTextIsEastAsian(0x2FFF));
    EXPECT_TRUE(FrameTextIsEastAsian(0xD7A3));
    EXPECT_FALSE(FrameTextIsEastAsian(0xD7A4));
}

// Two lines of 64 units in {10, 20, 110, 80}, the first after a pen offset of 6; a
// line pitch of 12 (height 10 and 2 pixels).
TEST_F(FrTextTest, LinesArePlacedByTheAlignmentFlags) {
    // The expected positions below assume 8 units per letter, so the test stops here if the font
    // measures otherwise.
    ASSERT_FLOAT_EQ(64, WidthOf(u"abcdefgh"));
    struct Case {
        uint32_t flags;
        float x[2], y[2];
    };
    // Two lines take 10 + 12 = 22 of the 60 units of height. Centred, 19 units stay free above
    // them, so the first line's bottom is 80 - 19 - 10 = 51 and the second's 39. Horizontally the
    // second line starts at 10 + (100 - 64) / 2 = 28; the first is centred together with its pen
    // offset, 10 + (100 - 70) / 2 + 6 = 31.
    const Case cases[] = {
        {0, {16, 10}, {70, 58}},
        {FRAME_TEXT_CENTER_V, {16, 10}, {51, 39}},
        {FRAME_TEXT_BOTTOM, {16, 10}, {32, 20}},
        {FRAME_TEXT_CENTER_H, {31, 28}, {70, 58}},
        {FRAME_TEXT_RIGHT, {52, 46}, {70, 58}},
        {FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V, {31, 28}, {51, 39}},
    };
    for (const Case& c : cases) {
        const float pen[2] = {6, 0};
        const Laid laid = Layout(u"abcdefgh abcdefgh", FrameRect{10, 20, 110, 80}, c.flags, pen);
        ASSERT_EQ(2u, laid.lines.size()) << c.flags;
        for (unsigned i = 0; i < 2; ++i) {
            const FrameTextLine& line = laid.lines[i];
            EXPECT_FLOAT_EQ(c.x[i], line.x0) << c.flags << " line " << i;
            EXPECT_FLOAT_EQ(c.y[i], line.y0) << c.flags << " line " << i;
            EXPECT_FLOAT_EQ(line.x0 + 64, line.x1);
            EXPECT_FLOAT_EQ(line.y0 + 10, line.y1);
        }
        // The bounds are the union of both lines. As y grows upwards, the second line gives the
        // bottom and the first the top.
        EXPECT_FLOAT_EQ(std::min(c.x[0], c.x[1]), laid.bounds.left) << c.flags;
        EXPECT_FLOAT_EQ(c.y[1], laid.bounds.bottom) << c.flags;
        EXPECT_FLOAT_EQ(std::max(c.x[0], c.x[1]) + 64, laid.bounds.right) << c.flags;
        EXPECT_FLOAT_EQ(c.y[0] + 10, laid.bounds.top) << c.flags;
        // 8 + 1 + 8: the blank at the break is not drawn but still counts.
        EXPECT_EQ(17u, laid.chars);
    }
}

TEST_F(FrTextTest, PositionsAreRoundedToWholePixels) {
    struct Case {
        int32_t textScale;
        float pixels[2]; // x and y in pixels
    };
    // (10.3, 80.4 - height): 10.3 / 1.11 = 9.27 and (80.4 - 11.11) / 1.11 = 62.36.
    const Case cases[] = {{0, {10, 70}}, {-1, {9, 62}}};
    for (const Case& c : cases) {
        FrameSetTextScale(c.textScale);
        // Read after the scale is set, because the size of a pixel in UI units follows the scale:
        // 1 at scale 0 and about 1.11 at -1.
        const float px = FramePixelSize();
        const Laid laid = Layout(u"ab", FrameRect{10.3f, 20.2f, 200.3f, 80.4f}, 0);
        ASSERT_EQ(1u, laid.lines.size());
        EXPECT_FLOAT_EQ(c.pixels[0] * px, laid.lines[0].x0) << c.textScale;
        EXPECT_FLOAT_EQ(c.pixels[1] * px, laid.lines[0].y0) << c.textScale;
        EXPECT_FLOAT_EQ(10 * px, laid.lines[0].y1 - laid.lines[0].y0) << "the font height in UI units";
    }
    // The scale is not an argument of the layout call but a setting that outlasts the loop, so it
    // is put back from the last case's -1.
    FrameSetTextScale(0);
}

// Feeds each run's end pen into the next run. The width of 48.5 holds six letters: "cd" goes from
// 16 to 32, a blank and "efgh" would reach 72, so "efgh" wraps to x 0, one pitch of 12 lower. "ij"
// then follows it from 32 to 48 and still fits.
TEST_F(FrTextTest, ThePenCarriesOneRunOnToTheNext) {
    struct Run {
        std::u16string text;
        std::vector<std::pair<float, float>> at; // each line's (x0, y0)
        float penOut[2];
    };
    const Run runs[] = {
        {u"ab", {{0, 70}}, {16, 0}},
        {u"cd efgh", {{16, 70}, {0, 58}}, {32, -12}},
        {u"ij", {{32, 58}}, {48, -12}},
    };
    float pen[2] = {0, 0};
    for (const Run& run : runs) {
        const Laid laid = Layout(run.text, FrameRect{0, 0, 48.5f, 80}, 0, pen);
        ASSERT_EQ(run.at.size(), laid.lines.size()) << Narrow(run.text);
        for (size_t i = 0; i < run.at.size(); ++i) {
            EXPECT_FLOAT_EQ(run.at[i].first, laid.lines[i].x0) << Narrow(run.text) << " " << i;
            EXPECT_FLOAT_EQ(run.at[i].second, laid.lines[i].y0) << Narrow(run.text) << " " << i;
        }
        EXPECT_FLOAT_EQ(run.penOut[0], laid.pen[0]) << Narrow(run.text);
        EXPECT_FLOAT_EQ(run.penOut[1], laid.pen[1]) << Narrow(run.text);
        pen[0] = laid.pen[0];
        pen[1] = laid.pen[1];
    }
}

// With no line to report, left and bottom hold the rectangle's right and top, and right and top
// hold its left and bottom. Callers can tell this state by left > right; FrameMeasureText gives it
// as size 0.
TEST_F(FrTextTest, NothingLaidOutLeavesTheBoundsInverted) {
    const Laid empty = Layout(u"", FrameRect{10, 20, 110, 80}, 0);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(0u, empty.chars);
    EXPECT_FLOAT_EQ(110, empty.bounds.left);
    EXPECT_FLOAT_EQ(80, empty.bounds.bottom);
    EXPECT_FLOAT_EQ(10, empty.bounds.right);
    EXPECT_FLOAT_EQ(20, empty.bounds.top);
    // Starts at 1 so that the zeros below prove the call wrote them.
    FrameVec2 size = {1, 1};
    FrameMeasureText(&size, m_frame, u"", 0xFFFFFFFF, FrameRect{10, 20, 110, 80}, 0, 0);
    EXPECT_FLOAT_EQ(0, size.x);
    EXPECT_FLOAT_EQ(0, size.y);
    FrameMeasureText(&size, m_frame, u"ab cd", 0xFFFFFFFF, FrameRect{10, 20, 110, 80}, 0, 0);
    EXPECT_FLOAT_EQ(WidthOf(u"ab cd"), size.x);
    EXPECT_FLOAT_EQ(10, size.y);
    const Laid cut = Layout(u"abcdef", FrameRect{10, 20, 110, 80}, 0, nullptr, 3);
    EXPECT_EQ(Show({{u"abc", 3}}), Show(cut.drawn)) << "maxChars ends the text";
    EXPECT_EQ(3u, cut.chars);
}

// The cases fix the precedence 0x1, 0x8, 0x40, 0x10: of these four flags only the first one
// present stays. Other bits pass through, so 0x150 becomes 0x140 and 0x2 | 0x4 is unchanged.
TEST_F(FrTextTest, ExclusiveFontFlagsKeepTheFirstInTheirOrder) {
    struct Case {
        uint32_t in, out;
    };
    const Case cases[] = {{0x1 | 0x8, 0x1}, {0x40 | 0x10, 0x40},          {0x8 | 0x40 | 0x10, 0x8}, {0x59, 0x1},
                          {0x10, 0x10},     {0x100 | 0x40 | 0x10, 0x140}, {0x2 | 0x4, 0x2 | 0x4}};
    for (const Case& c : cases)
        EXPECT_EQ(c.out, FrameFontFlagsExclusive(c.in)) << c.in;
}

// Width 40 holds "abcd" and the blank but not the next letter, so the first part wraps into two
// lines and the newline starts a third. The params may be null here because models are asked for.
TEST_F(FrTextTest, OneTextModelPerLine) {
    TArray<HGrModel> models;
    FrameLayoutText(m_frame, u"abcd efgh\n一丁", 0xFFFFFFFF, FrameRect{0, 0, 40, 80}, 0, 0, 0, nullptr, &models);
    EXPECT_EQ(3u, models.Count());
    for (HGrModel model : models) {
        EXPECT_NE(nullptr, model);
        // The caller owns the returned models and has to close each handle.
        HandleClose(model);
    }
}

// Content layers place every text model by its transform; a model for a line with nothing
// drawn would have none, and placing it stops the program.
TEST_F(FrTextTest, ALineWithNothingToDrawMakesNoModel) {
    struct Case {
        std::u16string text;
        float pen;
        unsigned models;
    };
    // In the second case the pen at 40 leaves 8.5 units, enough for the blank alone. "abcd" moves
    // to the next line, the first line draws nothing, and one model remains for two lines.
    const Case cases[] = {{u"ab\n\ncd", 0, 2}, {u" abcd", 40, 1}, {u"\n", 0, 0}, {u"ab", 0, 1}};
    for (const Case& c : cases) {
        TArray<HGrModel> models;
        float pen[2] = {c.pen, 0};
        FrameTextParams params = {FrameTextParams::PEN, nullptr, nullptr, nullptr, pen};
        FrameLayoutText(m_frame, c.text.c_str(), 0xFFFFFFFF, FrameRect{0, 0, 48.5f, 80}, 0, 0, 0, &params, &models);
        EXPECT_EQ(c.models, models.Count()) << Narrow(c.text);
        for (HGrModel model : models) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            // This is the call that a model without a transform would not survive, so it checks
            // more than the count does.
            GrModelSetTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            HandleClose(model);
        }
    }
}

// The mend of the capacity: a rectangle far taller than a table of lines lays out
// the table's worth; under ASan a larger count would write past the stack table.
TEST_F(FrTextTest, ATallRectangleLaysOutAtMostTheTableOfLines) {
    FrameFontResetRegistry(); // the default font at 14
    std::u16string text;
    for (unsigned i = 0; i < 1500; ++i)
        text += u"a\n";
    // The text has 1500 lines and the height would hold them all, so only the table can end the
    // layout.
    const Laid laid = Layout(text, FrameRect{0, 0, 100, 4000000}, 0);
    ASSERT_EQ(FRAME_TEXT_MAX_LINES, laid.lines.size());
    // Every line consumes its letter and its newline; the text past the last line in the table is
    // not counted.
    EXPECT_EQ(2 * FRAME_TEXT_MAX_LINES, laid.chars);
    EXPECT_FLOAT_EQ(14, laid.lines[0].y1 - laid.lines[0].y0);
    // Floats near 4000000 are 0.25 apart, so 3999986 and the height of 14 come out exact.
    EXPECT_FLOAT_EQ(4000000 - 14, laid.lines[0].y0);
}

TEST_F(FrTextTest, MisuseIsReported) {
    FrameTextParams params = {};
    const FrameRect rect = {0, 0, 10, 10};
    // Each call breaks one precondition and keeps the others, so the expected expression names the
    // check that stopped it.
    EXPECT_ASSERT_DEATH(FrameLayoutText(m_frame, nullptr, 1, rect, 0, 0, 0, &params, nullptr), "text");
    EXPECT_ASSERT_DEATH(FrameLayoutText(m_frame, u"a", 1, rect, 0, 0, 0, nullptr, nullptr), "params || models");
    EXPECT_ASSERT_DEATH(FrameLayoutText(m_frame, u"a", 1, FrameRect{10, 0, 0, 10}, 0, 0, 0, &params, nullptr),
                        "MathRectIsValid(rect)");
    // While the capture lives, a report returns instead of ending the program, so the layout goes
    // on and its fallback can be seen: one empty line that consumes nothing.
    AssertCapture capture;
    const Laid laid = Layout(u"abc", FrameRect{10, 10, 0, 0}, 0);
    EXPECT_TRUE(capture.Saw("MathRectIsValid(rect)"));
    EXPECT_EQ(Show({{u"", 0}}), Show(laid.drawn)) << "an invalid rectangle lays out as an empty one";
}

} // namespace

} // namespace FrTextTestLocal
