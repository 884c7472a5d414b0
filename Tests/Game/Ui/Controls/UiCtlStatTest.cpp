// The stat line controls: the value text of a number (the negative form, zero, and the
// smallest number, whose magnitude has no 32-bit negation), the line's children, border,
// layout and measure, the value box's minimum width and lowered border, the header's
// art and title rectangles, and the "+" button's label and extra width.
#include "Game/Ui/Controls/UiCtlStat.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace UiCtlStatTestLocal {

std::u16string CodedOf(const char16_t* coded) {
    return std::u16string(coded, TextCodedLen(coded));
}

class UiCtlStatTest : public CtlTextTest {
protected:
    uint32_t Line() { return FrameCreate(0, 0, m_code++, UiCtlStatProc, nullptr, nullptr); }
    static std::u16string ValueText(uint32_t line) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(line, UI_STAT_CHILD_VALUE), &coded);
        return CodedOf(coded.Data());
    }
    int32_t m_code = 1;
};

TEST_F(UiCtlStatTest, NumbersShowAsTheirStrings) {
    struct Case {
        int32_t n;
        uint32_t string, argument;
    };
    for (const Case& c : {Case{-5, 5, 5}, Case{0, 4, 0}, Case{7, 4, 7}, Case{INT_MAX, 4, 2147483647u},
                          Case{INT_MIN, 5, 2147483648u}, Case{-1, 5, 1}}) {
        SCOPED_TRACE(c.n);
        const uint32_t line = Line();
        FrameSendMessage(line, UI_STAT_MSG_SET_NUMBER, (void*)(intptr_t)c.n, nullptr);
        EXPECT_EQ(ValueText(line), CodedOf(TextMakeCodedParams(c.string, {TextParamNumber(PARAM_NUM1, c.argument)})));
        FrameDestroy(line);
    }
}

TEST_F(UiCtlStatTest, TheLineHoldsALabelAndAValueAndLaysThemOut) {
    const uint32_t line = Line();
    const uint32_t label = FrameGetChild(line, UI_STAT_CHILD_LABEL), value = FrameGetChild(line, UI_STAT_CHILD_VALUE);
    ASSERT_TRUE(label && value);
    EXPECT_TRUE(FrameHasClass(value, UiCtlStatValueBorderProc));
    EXPECT_EQ(FrameTestStyles(value, 0xFFFFFFFF), 0x300u | 0xA4000u);
    EXPECT_EQ(FrameTestStyles(label, 0xFFFFFFFF), 0x80300u);
    EXPECT_EQ(FrameRectText(FrameGetBorder(line)), "{0, 2, 0, 2}");
    EXPECT_EQ(FrameRectText(FrameGetBorder(value)), "{6, 2, 6, 4}") << "the panel's border, its bottom lowered by 2";
    FrameSendMessage(line, UI_STAT_MSG_SET_LABEL, (void*)Coded(STR_PLAIN), nullptr);
    FrameSendMessage(line, UI_STAT_MSG_SET_VALUE, (void*)Coded(STR_SHIELD), nullptr);
    ASSERT_TRUE(PumpIdle());
    const FrameVec2 room = {1000, 1000};
    const FrameVec2 v = FrameCalcFitDims(value, room), l = FrameCalcFitDims(label, room);
    const FrameVec2 whole = FrameCalcFitDims(line, room);
    EXPECT_EQ(whole.x, v.x + 5 + l.x) << "value, a gap of 5, label";
    FrameMove(line, FrameVec2{0, 0}, FrameVec2{300, 30});
    for (int i = 0; i < 3; ++i)
        Pass();
    FrameVec2 at = {}, dims = {};
    FrameGetRectInfo(value, &at, &dims, nullptr, nullptr);
    EXPECT_EQ(at.x + dims.x, 300) << "the value against the right side";
    FrameGetRectInfo(label, &at, &dims, nullptr, nullptr);
    EXPECT_EQ(at.x, 0) << "the label against the left side";
}

// The measure answers the text's width, at least 23, inside the panel's border. The test
// font's glyphs are wider than the game's, so the narrow value here is the empty one.
TEST_F(UiCtlStatTest, ANarrowValueIsStill23Wide) {
    const uint32_t line = Line();
    const uint32_t value = FrameGetChild(line, UI_STAT_CHILD_VALUE);
    const FrameRect border = FrameGetBorder(value);
    const float sides = border.left + border.right;
    CtlTextSetText(value, u"");
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(FrameCalcFitDims(value, FrameVec2{1000, 1000}).x, UI_STAT_VALUE_MIN_WIDTH + sides);
    CtlTextSetText(value, u"7777777777");
    ASSERT_TRUE(PumpIdle());
    EXPECT_GT(FrameCalcFitDims(value, FrameVec2{1000, 1000}).x, UI_STAT_VALUE_MIN_WIDTH + sides)
        << "longer values grow";
}

TEST_F(UiCtlStatTest, HeaderRectanglesAndBorder) {
    const FrameRect client = {10, 0, 210, 40};
    EXPECT_EQ(FrameRectText(UiCtlStatHeaderArtRect(client)), "{15, 20, 205, 52}");
    EXPECT_EQ(FrameRectText(UiCtlStatHeaderTitleRect(client)), "{42, 20, 178, 40}");
    const uint32_t header = FrameCreate(0, 0, 90, UiCtlStatHeaderProc, nullptr, nullptr);
    EXPECT_EQ(FrameRectText(FrameGetBorder(header)), "{0, 0, 0, 20}");
}

TEST_F(UiCtlStatTest, ThePlusButtonIsAPlusSixteenWider) {
    const uint32_t plus = FrameCreate(0, 0, 91, UiCtlStatPlusBtnProc, nullptr, nullptr);
    const uint32_t plain = FrameCreate(0, UI_BTN_STYLE_SKINNED, 92, UiCtlBtnProc, nullptr, nullptr);
    FrameSetClassFlags(plain, UiCtlBtnProc, UI_BTN_FLAG_ALT_SKIN, 0);
    CtlSendMsg76Value(plain, (uintptr_t)TextMakeCodedParams(UI_STAT_STRING_LITERAL, {TextParamText(PARAM_STR1, u"+")}));
    ASSERT_TRUE(PumpIdle());
    EXPECT_TRUE(FrameTestStyles(plus, UI_BTN_STYLE_SKINNED));
    // The plain button wears the label the "+" button sets itself ("+" as the literal of
    // string 8), so the two differ by the extra width alone.
    const FrameVec2 room = {1000, 1000};
    EXPECT_EQ(FrameCalcFitDims(plus, room).x, FrameCalcFitDims(plain, room).x + 16);
    EXPECT_EQ(FrameCalcFitDims(plus, room).y, FrameCalcFitDims(plain, room).y);
}

TEST_F(UiCtlStatTest, MissingArgumentsAreReported) {
    const uint32_t line = Line();
    EXPECT_ASSERT_DEATH(FrameSendMessage(line, UI_STAT_MSG_SET_LABEL, nullptr, nullptr), "codedName");
    EXPECT_ASSERT_DEATH(FrameSendMessage(line, UI_STAT_MSG_SET_VALUE, nullptr, nullptr), "codedText");
    const FrameMsgHdr hdr = {line, FRAME_MSG_GET_BORDER, nullptr, 0, 0, 0};
    EXPECT_ASSERT_DEATH(UiCtlStatProc(&hdr, nullptr, nullptr), "clientBorder");
}

} // namespace UiCtlStatTestLocal
