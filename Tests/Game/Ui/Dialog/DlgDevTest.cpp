// The developer windows: a text style's description (its effect names in table order,
// unknown bits, the colour in hexadecimal and decimal), the sound tuner's sliders reaching
// the sound module's 3-D settings with the tuner's values and texts, a kind's slider
// storing only its value, and one tuner at a time.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Dialog/DlgDev.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace DlgDevTestLocal {

// Returns the whole description. The index goes in twice, once in the row and once as the
// argument, and the row's last string stays empty, so a style is known here only by its number.
std::u16string Describe(unsigned index, uint32_t font, uint32_t effects, uint32_t r, uint32_t g, uint32_t b,
                        float height) {
    ConstTextStyle row = {index, font, effects, r, g, b, u""};
    char16_t out[512];
    DlgDevTextStyleDescribe(index, &row, height, out, 512);
    return out;
}

TEST(DlgDevTextTest, TheStyleDescription) {
    // The colour is the three components in hexadecimal, one after the other without padding: 1,
    // 2, 3 gives 0x123. Effects 0x11 is bits 0 and 4, the first and fifth names of the table.
    EXPECT_EQ(u"    * Style: HEADER_1 (7)\n    * Font: HEADER_2 (4)\n    * Effects: 0x11 (Bold, Shadow)\n"
              u"    * Color (RGB): 0x123 (1, 2, 3)\n    * Height: 12.5\n\n",
              Describe(7, 4, 0x11, 1, 2, 3, 12.5f));
    // Nine bits have names, 0x1FF in all. 0x200 lies just above them and shows as a question mark,
    // after the known names if there are some. Zero has neither prefix nor brackets.
    const struct {
        uint32_t effects;
        const char16_t* line;
    } cases[] = {
        {0, u"    * Effects: 0\n"},
        {0x200, u"    * Effects: 0x200 (?)\n"},
        {0x201, u"    * Effects: 0x201 (Bold, ?)\n"},
        {0x1FF, u"    * Effects: 0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, Shadow Soft, "
                u"Strikeout, Underline)\n"},
    };
    for (const auto& c : cases)
        EXPECT_NE(std::u16string::npos, Describe(0, 0, c.effects, 0, 0, 0, 0).find(c.line)) << c.effects;
    // Numbers without a name still show, behind a question mark.
    EXPECT_NE(std::u16string::npos, Describe(14, 9, 0, 255, 16, 0, 0).find(u"Style: ? (14)\n    * Font: ? (9)"));
    EXPECT_NE(std::u16string::npos, Describe(14, 9, 0, 255, 16, 0, 0).find(u"0xFF100 (255, 16, 0)"));
}

struct Settings3d {
    float rolloff, minScale, maxScale, radius;
};
// Lives outside the fixture because the recording lambda captures nothing. It outlasts a test, so
// SetUp empties it.
std::vector<Settings3d> s_set;

class DlgDevSoundTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_set.clear();
        // Set before the window is created, so that a call made during creation would be recorded
        // too and upset the count of four below.
        DlgDevSoundSet3dProc([](float a, float b, float c, float d) { s_set.push_back({a, b, c, d}); });
        m_dialog = FrameCreate(0, 0, 0, DlgDevSoundProc, nullptr, nullptr);
    }
    void TearDown() override {
        // A test may have destroyed the window itself. One left alive would collide with the next
        // test's tuner.
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        DlgDevSoundSet3dProc(nullptr);
        CtlTextTest::TearDown();
    }
    // Plays the slider's part by notifying the dialog directly. The value travels in the pointer
    // argument, through intptr_t so that a negative one keeps its sign.
    void Move(int32_t code, int32_t value) {
        FrameNotifyParent(FrameGetChild(m_dialog, code), 7, (void*)(intptr_t)value, nullptr);
    }
    std::u16string Coded(int32_t code) {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(m_dialog, code), &text);
        return text.Count() ? std::u16string(text.Data()) : u"";
    }
    // The coded form of a plain text, to compare with what Coded returns: the tests match coded
    // strings, not displayed ones.
    static std::u16string Literal(const char16_t* text) { return TextMakeCodedParams(8, {TextParamText(7, text)}); }
    uint32_t m_dialog = 0;
};

TEST_F(DlgDevSoundTest, DistanceSlidersSetTheThreeDimensionalSettings) {
    // Codes 0 to 13 belong to the distance part, then each of the 23 kinds takes three: 14 + 23 *
    // 3 = 83. Kind 22 has its slider at 81 and its text at 82.
    for (int32_t code = 0; code < 83; ++code)
        EXPECT_TRUE(FrameGetChild(m_dialog, code)) << code;
    EXPECT_EQ(Literal(u"1.50"), Coded(2));
    EXPECT_EQ(Literal(u"DefMinDist: 12.00'"), Coded(12));
    Move(1, 275);
    Move(4, 50);
    Move(7, 1000);
    Move(10, 500);
    // One call for each move, carrying all four settings, so the last call shows every change.
    ASSERT_EQ(4u, s_set.size());
    const Settings3d& last = s_set.back();
    EXPECT_FLOAT_EQ(2.75f, last.rolloff);
    EXPECT_FLOAT_EQ(0.5f, last.minScale);
    EXPECT_FLOAT_EQ(10.0f, last.maxScale);
    // The distance is passed on times 12: 500 becomes 6000. The texts below multiply it by the
    // scales instead: 500 * 0.5 = 250 and 500 * 10 = 5000.
    EXPECT_FLOAT_EQ(6000.0f, last.radius);
    EXPECT_EQ(Literal(u"2.75"), Coded(2));
    EXPECT_EQ(Literal(u"50%"), Coded(5));
    EXPECT_EQ(Literal(u"1000%"), Coded(8));
    EXPECT_EQ(Literal(u"500'"), Coded(11));
    EXPECT_EQ(Literal(u"DefMinDist: 250.00'"), Coded(12));
    EXPECT_EQ(Literal(u"DefMaxDist: 5000.00'"), Coded(13));
    // A kind's slider keeps its value and sets nothing.
    Move(15 + 3 * 22, -1234);
    EXPECT_EQ(4u, s_set.size());
    EXPECT_EQ(-1234, DlgDevSoundGetKind(22)->value);
    EXPECT_EQ(Literal(u"-1234"), Coded(16 + 3 * 22));
    // The settings live on; the kinds start again at 0 with the next window.
    FrameDestroy(m_dialog);
    // Kept in m_dialog so that TearDown destroys this second window.
    m_dialog = FrameCreate(0, 0, 0, DlgDevSoundProc, nullptr, nullptr);
    EXPECT_EQ(500u, DlgDevSoundGetSettings()->distance);
    EXPECT_EQ(0, DlgDevSoundGetKind(22)->value);
    EXPECT_STREQ("speech", DlgDevSoundGetKind(22)->name);
    EXPECT_EQ(nullptr, DlgDevSoundGetKind(23));
}

TEST_F(DlgDevSoundTest, OneTunerAtATime) {
    // SetUp's tuner is still alive, so this one is the second.
    EXPECT_ASSERT_DEATH(FrameCreate(0, 0, 1, DlgDevSoundProc, nullptr, nullptr), "!s_instance++");
}

} // namespace DlgDevTestLocal

namespace DlgDevTestLocal {

class DlgDevTextViewTest : public CtlTextTest {};

TEST_F(DlgDevTextViewTest, EachStyleShowsItsSampleAndItsDescription) {
    const uint32_t dialog = FrameCreate(0, 0, 0, DlgDevTextProc, nullptr, nullptr);
    const uint32_t view = FrameGetChild(dialog, 0);
    ASSERT_TRUE(view);
    const uint32_t list = FrameGetChild(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), 0);
    ASSERT_TRUE(list);
    // Each style has two neighbouring items, sample then description, so style 11's sample follows
    // item 21. Style 0 has no item before it and is fetched as the first.
    for (unsigned style : {0u, 11u, 14u}) {
        uint32_t sample = 0, info = 0;
        int32_t code = 0;
        if (style == 0)
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_FIRST, 0, &sample, &code);
        else
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_AFTER, (int32_t)(2 * style - 1), &sample, &code);
        // Here code goes in as the sample's code and comes back as the description's.
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_AFTER, code, &info, &code);
        ASSERT_TRUE(sample && info) << style;
        EXPECT_EQ((int32_t)style, FrameGetTextStyle(sample));
        TArray<char16_t> coded;
        CtlTextGetCodedText(info, &coded);
        EXPECT_EQ(std::u16string(DlgDevTextStyleInfo(style)), std::u16string(coded.Data())) << style;
    }
    FrameDestroy(dialog);
}

} // namespace DlgDevTestLocal
