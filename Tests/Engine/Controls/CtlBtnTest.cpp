// The button: clicks from every source, check boxes and radio groups, the keys it
// registers and its mnemonic, its paint and natural size with and without a skin, and
// the blinking label.
#include "Tests/Engine/Controls/CtlBtnFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

#include <functional>

namespace CtlBtnTestLocal {

namespace {

// Drives button frames with injected events and messages and reads back what they did: the
// notifications gathered in m_notes, the check state, the registered keys and the models in the
// content layers. Most tests run a table of cases and destroy the button at the end of each turn,
// so that its keys and models do not reach the next one. m_notes lasts for a whole test and is
// cleared where a comparison must see only new entries. Paint results are read after Pass(), and a
// coded label shows only once the pump has brought its text.
constexpr uint32_t KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_SPACE = 21, KEY_PAD_ENTER = 105;
constexpr uint32_t ALT = 0x1;
constexpr float kBorders = 8; // the button's border of 4 on each side
using Regset = std::set<std::pair<uint32_t, uint32_t>>;

TEST_F(CtlBtnTest, EverySourceClicksAnEnabledButtonAndNoneADisabledOne) {
    const char* const sources[] = {"mouse", "key", "gamepad", "message 70"};
    for (const std::string source : sources)
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(source + (enabled ? " enabled" : " disabled"));
            // The check box makes a click leave two traces, the notifications and the toggled
            // state. The Enter style lets the key source reach the same button.
            const uint32_t f = Button("box", CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_ENTER);
            FrameEnable(f, enabled);
            // Emptied after the enable call, so that the comparison holds only what the source
            // itself causes.
            m_notes.clear();
            if (source == "mouse") {
                Click(f);
            } else if (source == "key") {
                Press(KEY_ENTER);
            } else if (source == "gamepad") {
                CtlGamepadAction action = {0, 1};
                // Starts at 0, so a 1 can only come from the dispatch. The disabled button claims
                // the action too, though it does not click.
                uint32_t handled = 0;
                FrameDispatch(Frame::FromId(f), FRAME_MSG_GAMEPAD_ACTION, &action, &handled);
                EXPECT_EQ(1u, handled) << "the action is the button's either way";
            } else {
                CtlSendMsg70(f);
            }
            // Notification 7 says that the box became checked and comes before 6, the click
            // itself. A new box starts unchecked, so one click always gives this pair.
            if (enabled)
                EXPECT_EQ((std::vector<CtlNote>{{"box", 7, 0, 0}, {"box", 6, 0, 0}}), m_notes);
            else
                EXPECT_TRUE(m_notes.empty());
            EXPECT_EQ(enabled ? 1u : 0u, Checked(f));
            EXPECT_EQ(0u, CtlQueryMsg73(f)) << "not left pushed";
            FrameDestroy(f);
        }
}

// While the mouse button is held, the pushed state follows the pointer, and the click is decided
// by where the release falls. Down, out, up gives nothing; down, out, in, up gives a single 6.
TEST_F(CtlBtnTest, AReleaseClicksOnlyOverTheButtonAndAPressClicksWithClickOnPress) {
    const uint32_t f = Button("button", 0);
    const FrameVec2 in = Centre(f), out = {in.x + 300, in.y + 200};
    Mouse(EVENT_MOUSE_DOWN, in.x, in.y, 1);
    EXPECT_EQ(1u, CtlQueryMsg73(f));
    Mouse(EVENT_MOUSE_MOVE, out.x, out.y, 1);
    EXPECT_EQ(0u, CtlQueryMsg73(f)) << "the pointer left";
    Mouse(EVENT_MOUSE_UP, out.x, out.y, 0);
    EXPECT_TRUE(m_notes.empty());

    Mouse(EVENT_MOUSE_DOWN, in.x, in.y, 1);
    Mouse(EVENT_MOUSE_MOVE, out.x, out.y, 1);
    Mouse(EVENT_MOUSE_MOVE, in.x, in.y, 1);
    EXPECT_EQ(1u, CtlQueryMsg73(f)) << "back in";
    Mouse(EVENT_MOUSE_UP, in.x, in.y, 0);
    EXPECT_EQ((std::vector<CtlNote>{{"button", 6, 0, 0}}), m_notes);
    EXPECT_EQ(0u, CtlQueryMsg73(f));

    m_notes.clear();
    const uint32_t early = Button("early", CTL_BTN_STYLE_CLICK_ON_PRESS);
    const FrameVec2 at = Centre(early);
    Mouse(EVENT_MOUSE_DOWN, at.x, at.y, 1);
    EXPECT_EQ((std::vector<CtlNote>{{"early", 6, 0, 0}}), m_notes) << "clicked on the press";
    Mouse(EVENT_MOUSE_UP, at.x, at.y, 0);
    EXPECT_EQ(1u, m_notes.size()) << "and not again on the release";
    // The first button lacks the style and still answers the message, which takes the count from 1
    // to 2.
    CtlSendMsg70(f);
    EXPECT_EQ(2u, m_notes.size());
}

// The first click checks the box and gives 7 then 6; the second unchecks it and gives 8 then 6.
// Message 71 changes the same state without any of them.
TEST_F(CtlBtnTest, ACheckBoxTogglesWithNotificationsAndMessage71SetsItSilently) {
    const uint32_t f = Button("box", CTL_BTN_STYLE_CHECKBOX);
    Click(f);
    Click(f);
    EXPECT_EQ((std::vector<CtlNote>{{"box", 7, 0, 0}, {"box", 6, 0, 0}, {"box", 8, 0, 0}, {"box", 6, 0, 0}}), m_notes);
    m_notes.clear();
    CtlSendMsg71Value(f, 1);
    EXPECT_EQ(1u, Checked(f));
    CtlSendMsg71Value(f, 0);
    EXPECT_EQ(0u, Checked(f));
    EXPECT_TRUE(m_notes.empty());
}

// A and D carry the group style, which starts a group. From the clicked button the walk back
// unchecks up to and including a group start, and the walk forward stops before the next one. In
// ABCD a click on C clears B and A and leaves D, hence "CD".
TEST_F(CtlBtnTest, ARadioClickUnchecksItsGroupOnly) {
    constexpr uint32_t R = CTL_BTN_STYLE_RADIO, G = CTL_BTN_STYLE_GROUP;
    const struct {
        const char* layout; // siblings in order; "x" is a frame of another class
        char clicked;
        const char* checkedAfter; // of the buttons, in order
    } cases[] = {
        {"ABCD", 'C', "CD"},
        {"ABCD", 'A', "AD"},
        {"ABxCD", 'C', "ABCD"}, // the walk back ends at the other frame
        {"ABxCD", 'B', "BCD"},  // and so does the walk forward
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " click " + c.clicked);
        // Each case gets its own parent, so the siblings are exactly those of its layout.
        const uint32_t group = Place<2>("group", m_window, 0, 0, 0, 600, 500);
        // Ordered by name. The layouts name their buttons alphabetically, so going through the map
        // gives sibling order, as checkedAfter expects.
        std::map<char, uint32_t> ids;
        for (const char* p = c.layout; *p; ++p) {
            const std::string name(1, *p);
            if (*p == 'x')
                Make<4>("x", group);
            else
                ids[*p] = Button(name.c_str(), R | ((*p == 'A' || *p == 'D') ? G : 0), nullptr, group);
        }
        // Every button but the clicked one starts checked, so the final string shows exactly which
        // ones the click cleared. This works because message 71 leaves the rest of the group
        // alone: A stays checked when B is set.
        for (auto& [name, id] : ids)
            CtlSendMsg71Value(id, name != c.clicked);
        m_notes.clear();
        CtlSendMsg70(ids[c.clicked]);
        std::string checked;
        for (auto& [name, id] : ids)
            if (Checked(id))
                checked += name;
        EXPECT_EQ(c.checkedAfter, checked);
        const std::string who(1, c.clicked);
        // Only the clicked button notifies. Those it unchecks send no 8, so the owner must not
        // count on one.
        EXPECT_EQ((std::vector<CtlNote>{{who, 7, 0, 0}, {who, 6, 0, 0}}), m_notes);
        FrameDestroy(group);
    }
}

// A registration is a pair, the key and a second value. The default and the Enter style take the
// same three keys and differ only in that value for the two Enter keys, so comparing the keys
// alone would not tell them apart.
TEST_F(CtlBtnTest, StylesRegisterTheirKeysAndEscapeClicksTheCancelButton) {
    const struct {
        uint32_t style;
        Regset regs;
    } cases[] = {
        {CTL_BTN_STYLE_DEFAULT, {{KEY_ENTER, 1}, {KEY_PAD_ENTER, 1}, {KEY_SPACE, 0}}},
        {CTL_BTN_STYLE_ENTER, {{KEY_ENTER, 0}, {KEY_PAD_ENTER, 0}, {KEY_SPACE, 0}}},
        {CTL_BTN_STYLE_CANCEL, {{KEY_ESCAPE, 1}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const uint32_t f = Button("button", c.style);
        EXPECT_EQ(c.regs, Regs(f));
        FrameDestroy(f);
    }
    // The buttons of the table are destroyed by now, so this is the only one of the test that can
    // take Escape.
    const uint32_t cancel = Button("cancel", CTL_BTN_STYLE_CANCEL);
    Press(KEY_ESCAPE);
    EXPECT_EQ((std::vector<CtlNote>{{"cancel", 6, 0, 0}}), m_notes);
    m_notes.clear();
    FrameSetFocus(cancel);
    Press(CTL_TEST_KEY_TAB);
    Press(KEY_ENTER);
    EXPECT_TRUE(m_notes.empty()) << "keys it never registered do not click the focused button";
}

// The mnemonic is the character after the first underscore, if it is a letter or a digit: "a_b_c"
// gives B. Latin letters are registered in upper case, while U+0436, a small letter, is registered
// as it stands.
TEST_F(CtlBtnTest, TheMnemonicFollowsTheLabel) {
    const struct {
        const char16_t* label;
        uint32_t key; // 0: none
    } cases[] = {
        {u"_save", 'S'}, {u"Sa_ve", 'V'}, {u"_7 days", '7'}, {u"_\u0436", 0x0436},
        {u"A_", 0},      {u"_-", 0},      {u"Save", 0},      {u"a_b_c", 'B'},
    };
    // One button serves all the cases, so each new label must also remove the keys of the one
    // before; a leftover would show up in the compared set.
    const uint32_t f = Button("button", 0);
    for (const auto& c : cases) {
        // Narrows each char16_t to a char, which is good enough for a trace: U+0436 keeps its low
        // byte 0x36 and prints as 6.
        SCOPED_TRACE(std::string(c.label, c.label + std::char_traits<char16_t>::length(c.label)));
        CtlBtnSetText(f, c.label);
        const Regset expected = c.key ? Regset{{c.key, 0}, {c.key, 3}} : Regset{};
        EXPECT_EQ(expected, Regs(f));
    }
    CtlBtnSetText(f, u"_Save");
    CtlBtnSetText(f, u"Plain");
    EXPECT_EQ(Regset{}, Regs(f)) << "a label change removes both";
    CtlBtnSetText(f, u"_Save");
    Press('S', ALT);
    EXPECT_EQ((std::vector<CtlNote>{{"button", 6, 0, 0}}), m_notes);
}

TEST_F(CtlBtnTest, APlainLabelSetBeforeAnOlderDecodeLandsStaysWithItsMnemonic) {
    const std::u16string coded = Coded(STR_ABSENT);
    // The decode of this label is still under way when the plain label is set below.
    const uint32_t f = Button("button", 0, coded.c_str());
    CtlBtnSetText(f, u"_Go");
    // Waiting for the decode and delivering it are separate steps, so the old result surely
    // arrives after the plain label. Both are asserted, because without a delivery the checks
    // below would prove nothing.
    ASSERT_TRUE(PumpReady(1));
    ASSERT_TRUE(Deliver());
    EXPECT_EQ((Regset{{'G', 0}, {'G', 3}}), Regs(f));
    Pass();
    EXPECT_EQ(u"_Go", m_labelText);

    CtlBtnSetCodedText(f, Coded(STR_PLAIN));
    EXPECT_EQ(Regset{}, Regs(f)) << "the old mnemonic goes before the new label arrives";
    ASSERT_TRUE(PumpIdle());
    Pass();
    EXPECT_EQ(u"Sword", m_labelText);
}

// With a skin the box is 16 high in a client height of 32, so it runs from (32 - 16) / 2 = 8 to
// 24, and the label starts at its width plus the gap, 16 + 4 = 20. Without one the box has no
// size, collapses to the middle line at 16 and takes no room from the label.
TEST_F(CtlBtnTest, TheBoxIsCentredAndTheLabelFollowsItWithOrWithoutASkin) {
    const struct {
        std::optional<CtlBtnCheckMetrics> metrics;
        FrameRect box;
        float labelLeft;
    } cases[] = {
        {CtlBtnCheckMetrics{16, 16, 4}, {0, 8, 16, 24}, 20}, // client 192 x 32
        {std::nullopt, {0, 16, 0, 16}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metrics ? "skin" : "no skin");
        m_metrics = c.metrics;
        // No expected edge is -1, so a rectangle that the paint never reported fails the
        // comparison.
        m_box = m_label = FrameRect{-1, -1, -1, -1};
        const uint32_t f = Button("box", CTL_BTN_STYLE_CHECKBOX);
        CtlBtnSetText(f, u"Box");
        Pass();
        EXPECT_EQ(c.box.left, m_box.left);
        EXPECT_EQ(c.box.bottom, m_box.bottom);
        EXPECT_EQ(c.box.right, m_box.right);
        EXPECT_EQ(c.box.top, m_box.top);
        EXPECT_EQ(c.labelLeft, m_label.left);
        EXPECT_EQ(32, m_label.top);
        EXPECT_FALSE(Models(f, 6).empty()) << "the label is drawn";
        FrameDestroy(f);
    }
}

TEST_F(CtlBtnTest, TheNaturalSizeTakesTheWidthFactorAndTheBox) {
    // Never gets a label: it lends its font to the measurement here and stands for the empty
    // button at the end.
    const uint32_t probe = Button("probe", 0);
    FrameVec2 text = {};
    FrameMeasureText(&text, probe, u"ii", 0xFFFFFFFF, FrameRect{0, 0, 1000, 1000}, FRAME_TEXT_SINGLE_LINE, 0);
    ASSERT_GT(text.y, 0);
    ASSERT_LT(text.x, 3 * text.y) << "the factor must show";
    // The metrics are height, width and gap. A box of {40, 16, 4} adds 16 + 4 = 20 to the text's
    // width, and its 40 becomes the height. The width styles multiply the text's height, not its
    // width: a height of 10 and the factor 4.5 would give 45, or 53 with the borders.
    const struct {
        uint32_t style;
        std::optional<CtlBtnCheckMetrics> metrics;
        FrameVec2 size;
    } cases[] = {
        {0, std::nullopt, text},
        {CTL_BTN_STYLE_WIDTH_3, std::nullopt, {3 * text.y, text.y}},
        {CTL_BTN_STYLE_WIDTH_4_5, std::nullopt, {4.5f * text.y, text.y}},
        {CTL_BTN_STYLE_WIDTH_6, std::nullopt, {6 * text.y, text.y}},
        {CTL_BTN_STYLE_CHECKBOX, CtlBtnCheckMetrics{40, 16, 4}, {text.x + 20, 40}},
        {CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_NO_BOX, CtlBtnCheckMetrics{40, 16, 4}, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        m_metrics = c.metrics;
        const uint32_t f = Button("button", c.style);
        CtlBtnSetText(f, u"ii");
        const FrameVec2 size = FrameCalcSize(f);
        EXPECT_FLOAT_EQ(c.size.x + kBorders, size.x);
        EXPECT_FLOAT_EQ(c.size.y + kBorders, size.y);
        FrameDestroy(f);
    }
    const FrameVec2 empty = FrameCalcSize(probe);
    EXPECT_FLOAT_EQ(FrameGetFontHeight(probe) + kBorders, empty.x) << "no label, no icon: a square of the font height";
    EXPECT_FLOAT_EQ(FrameGetFontHeight(probe) + kBorders, empty.y);
}

TEST_F(CtlBtnTest, TheLabelBlinksOnTimerZeroUntilStoppedAndIsThenVisible) {
    const uint32_t f = Button("button", 0);
    CtlBtnSetText(f, u"Blink");
    Pass();
    ASSERT_FALSE(Models(f, 6).empty());
    const float period = 0.5f;
    // The message carries the address of the period, not its value; a null address stops the
    // blink.
    CtlSendMsg77Value(f, (uintptr_t)&period);
    std::vector<bool> shown;
    // The first pass already finds the label hidden, since the blink starts with the hidden half.
    // Each period then flips it, and the fourth advance leaves it hidden again for the step below.
    for (int i = 0; i < 4; ++i) {
        Pass();
        shown.push_back(!Models(f, 6).empty());
        EXPECT_EQ(shown.back() ? 0u : 1u, m_labelHidden);
        FrameTimersAdvance(period);
    }
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), shown);
    CtlSendMsg77Value(f, (uintptr_t)&period); // again while it blinks: still one timer
    Pass();
    EXPECT_TRUE(Models(f, 6).empty());
    FrameTimersAdvance(period);
    Pass();
    EXPECT_FALSE(Models(f, 6).empty()) << "one toggle, not two";
    const float none = 0; // a period of 0 stops the blink as null does
    CtlSendMsg77Value(f, (uintptr_t)&none);
    Pass();
    EXPECT_FALSE(Models(f, 6).empty());
    // Started and stopped with no pass between. The stop must both show the label and end the
    // timer, so three more periods are watched for a late toggle.
    CtlSendMsg77Value(f, (uintptr_t)&period);
    CtlSendMsg77Value(f, 0);
    for (int i = 0; i < 3; ++i) {
        Pass();
        EXPECT_FALSE(Models(f, 6).empty()) << i;
        FrameTimersAdvance(period);
    }
}

TEST_F(CtlBtnTest, TheButtonDrawsAPlainFaceUnlessASkinDrawsOne) {
    for (bool skin : {false, true}) {
        SCOPED_TRACE(skin ? "skin" : "plain");
        m_skinFace = skin;
        const uint32_t f = Button("button", 0);
        CtlBtnSetText(f, u"Face");
        Pass();
        // Layer 0 holds the face. The button adds its one model there only if the skin has not
        // drawn the face itself.
        EXPECT_EQ(skin ? 0u : 1u, Models(f, 0).size());
        FrameDestroy(f);
    }
}

TEST_F(CtlBtnTest, MessagesWithoutARecordAndNullArgumentsAreReported) {
    AssertCapture reports;
    void* slot = nullptr;
    // A header made by hand for a frame of another class. Its slot holds null, so the button's
    // procedure finds no record to work on.
    const FrameMsgHdr hdr = {Make<2>("bare"), 70, &slot, 0, 0, 0};
    CtlBtnProc(&hdr, nullptr, nullptr);
    EXPECT_TRUE(reports.Saw("obj"));
    CtlBtnSetText(0, u"x");
    EXPECT_TRUE(reports.Saw("frameId"));
    const uint32_t f = Button("button", 0);
    CtlBtnSetCodedText(f, nullptr);
    EXPECT_TRUE(reports.Saw("codedText"));
    CtlBtnSetText(f, nullptr);
    EXPECT_TRUE(reports.Saw("text"));
}

TEST_F(CtlBtnTest, AnIconSizesAndDrawsTheButtonAndALanguageChangeDecodesTheLabelAgain) {
    // Images of 24 x 16, so with the borders the button must measure 32 x 24.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{24, 16});
    ASSERT_TRUE(list);
    const uint32_t f = Button("icon", 0);
    CtlSendMsg75Value(f, (uintptr_t)list);
    CtlSendMsg74Value(f, FrameImageListAllocIndex(list));
    HandleClose(list); // the button holds its own reference
    const FrameVec2 size = FrameCalcSize(f);
    EXPECT_FLOAT_EQ(24 + kBorders, size.x) << "no label: the icon's dims";
    EXPECT_FLOAT_EQ(16 + kBorders, size.y);
    Pass();
    EXPECT_EQ(1u, Models(f, 4).size()) << "the icon";
    // Taking the list away removes the icon from the next paint, although the image index stays
    // set.
    CtlSendMsg75Value(f, 0);
    Pass();
    EXPECT_TRUE(Models(f, 4).empty());

    const uint32_t coded = Button("coded", 0, Coded(STR_PLAIN));
    ASSERT_TRUE(PumpIdle());
    Pass();
    EXPECT_EQ(u"Sword", m_labelText);
    // Emptied because the label reads the same after the language change; only a new paint can
    // fill it again.
    m_labelText.clear();
    FrameSetLanguage(0, 3);
    ASSERT_TRUE(PumpIdle());
    Pass();
    EXPECT_EQ(u"Sword", m_labelText) << "decoded again and drawn";
    EXPECT_FALSE(Models(coded, 6).empty());
}

} // namespace

} // namespace CtlBtnTestLocal
