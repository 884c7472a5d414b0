// The text button: its clicks by mouse and keys, the hover colour and notification, its
// text messages, and the model kind holding only the models of its last paint.
#include "Tests/Engine/Controls/CtlBtnFixture.h"

namespace CtlTextBtnTestLocal {

namespace {

constexpr uint32_t KEY_ENTER = 20, KEY_SPACE = 21, KEY_PAD_ENTER = 105;
// The colours a button answers to messages 71 and 72 while no test has set others.
constexpr uint32_t COLOR = 0xFF64BEEB, HOVER = 0xFF78D2FF;

class CtlTextBtnTest : public CtlBtnTest {
protected:
    void SetUp() override {
        CtlBtnTest::SetUp();
        // Frames of test class 5 run the text button's procedure from here on, so this must come
        // before the first Link.
        Class(5).base = CtlTextBtnProc;
    }
    uint32_t Link(const char* name, uint32_t styles, const char16_t* text = u"Link") {
        const uint32_t f = Place<5>(name, m_window, styles, 10, 10, 200, 40);
        // The limit 0xFFFFFFFF keeps the whole text, however long.
        CtlTextBtnSetText(f, text, 0xFFFFFFFF);
        return f;
    }
    static std::u16string Text(uint32_t f, uint32_t maxChars = 64) {
        // The '#' fill makes characters the getter failed to write show up in the comparison; the
        // returned string ends at the first terminator.
        std::vector<char16_t> buffer(maxChars + 1, u'#');
        CtlTextBtnGetText(f, buffer.data(), maxChars);
        return buffer.data();
    }
    // The notifications of clicks alone (the pointer's moves bring hover notifications).
    std::vector<CtlNote> Clicks() const {
        std::vector<CtlNote> clicks;
        for (const CtlNote& n : m_notes)
            if (n.id == 6)
                clicks.push_back(n);
        return clicks;
    }
    static uint32_t Length(uint32_t f) {
        // Starts at 99 so that a message left unanswered cannot pass for the length 0.
        uint32_t length = 99;
        FrameSendMessage(f, 74, &length, nullptr);
        return length;
    }
};

TEST_F(CtlTextBtnTest, KeysAndTheLeftButtonClickOnReleaseOrOnPress) {
    for (bool onPress : {false, true}) {
        SCOPED_TRACE(onPress ? "click on press" : "click on release");
        const uint32_t f = Link("link", onPress ? (uint32_t)CTL_TEXTBTN_STYLE_CLICK_ON_PRESS : 0u);
        FrameSetFocus(f);
        ASSERT_EQ(f, FrameGetFocus());
        for (uint32_t key : {KEY_ENTER, KEY_SPACE, KEY_PAD_ENTER}) {
            SCOPED_TRACE(key);
            // Cleared before the press but not between press and release, so the single note
            // expected after KeyUp also proves that a button clicking on press does not click
            // again on release.
            m_notes.clear();
            Key(key);
            EXPECT_EQ(onPress ? 1u : 0u, m_notes.size()) << "on the press";
            KeyUp(key);
            EXPECT_EQ((std::vector<CtlNote>{{"link", 6, 0, 0}}), m_notes);
        }
        m_notes.clear();
        Press(30); // another key: no click
        EXPECT_TRUE(m_notes.empty());

        const FrameVec2 at = Centre(f);
        for (uint32_t flag : {0u, 1u}) {
            m_notes.clear();
            // Built by hand because the double-click flag must be set; the event takes the
            // position as a fraction of the screen, hence the division by m_dims.
            const EventMouse down = {0, flag, at.x / m_dims.x, at.y / m_dims.y, 1, 0};
            Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
            Mouse(EVENT_MOUSE_UP, at.x, at.y, 0);
            // With flag 1 the note carries 1 in the press style and 0 in the release style, whose
            // click comes from the mouse-up.
            const uintptr_t param = onPress ? flag : 0; // the double click travels only with a press
            EXPECT_EQ((std::vector<CtlNote>{{"link", 6, 0, param}}), Clicks()) << "flag " << flag;
        }
        m_notes.clear();
        Mouse(EVENT_MOUSE_DOWN, at.x, at.y, 1);
        // The button is 200 x 40 and the pointer starts at its centre, so 400 across and 300 up
        // ends well outside it.
        Mouse(EVENT_MOUSE_MOVE, at.x + 400, at.y + 300, 1);
        Mouse(EVENT_MOUSE_UP, at.x + 400, at.y + 300, 0);
        EXPECT_EQ(onPress ? 1u : 0u, Clicks().size()) << "a release outside clicks nothing";
        FrameDestroy(f);
    }
}

TEST_F(CtlTextBtnTest, ThePointerOverItGivesTheHoverColourAndNotification7) {
    const uint32_t f = Link("link", CTL_TEXTBTN_STYLE_MODEL);
    // The model colour of message 78 is separate from the text colours: after white is set,
    // messages 71 and 72 still give COLOR and HOVER.
    const uint32_t white = 0xFFFFFFFF;
    FrameSendMessage(f, 78, (void*)&white, nullptr);
    Pass();
    uint32_t color = 0, hover = 0;
    FrameSendMessage(f, 71, &color, nullptr);
    FrameSendMessage(f, 72, &hover, nullptr);
    EXPECT_EQ(COLOR, color);
    EXPECT_EQ(HOVER, hover);
    const FrameVec2 at = Centre(f);
    Mouse(EVENT_MOUSE_MOVE, at.x, at.y, 0);
    EXPECT_TRUE(FrameHasMouseFocus(f));
    Mouse(EVENT_MOUSE_MOVE, at.x + 400, at.y + 300, 0);
    // The third field is 1 when the pointer enters and 0 when it leaves. The list is never
    // cleared, so this also shows that creating and painting the button notify nothing.
    EXPECT_EQ((std::vector<CtlNote>{{"link", 7, 1, 0}, {"link", 7, 0, 0}}), m_notes);
}

TEST_F(CtlTextBtnTest, ARepaintedModelTextHoldsOnlyItsLastModels) {
    const uint32_t f = Link("link", CTL_TEXTBTN_STYLE_MODEL);
    Pass();
    std::vector<HGrModel> held;
    // An extra reference keeps the first paint's models alive, so their counts can still be read
    // after the button and the layer have let them go. Each one is closed at the end of the test.
    for (HGrModel model : Models(f, 6))
        held.push_back((HGrModel)HandleDuplicate(model));
    // Without a model the loops over held would pass without checking anything.
    ASSERT_FALSE(held.empty());
    for (int i = 0; i < 5; ++i) {
        FrameInvalidateContent(f);
        Pass();
    }
    for (HGrModel model : held)
        EXPECT_EQ(1, Refs(model)) << "only the test's own reference is left";
    for (HGrModel model : Models(f, 6))
        EXPECT_EQ(2, Refs(model)) << "the layer's and the button's";
    for (HGrModel model : Models(f, 6))
        EXPECT_EQ(0xFFFFFFFFu, Color(model)) << "opaque until a model colour is given";
    // Comparing the handles themselves shows that the models were kept, not rebuilt alike.
    const std::vector<HGrModel> shown = Models(f, 6);
    FrameInvalidateContentLayers(f, 0x1); // another layer alone: the text and its models stay
    Pass();
    EXPECT_EQ(shown, Models(f, 6));
    for (HGrModel model : shown)
        EXPECT_EQ(2, Refs(model));
    const uint32_t red = 0xFFFF0000;
    // No Pass follows, so the new colour must reach the existing models without a repaint.
    FrameSendMessage(f, 78, (void*)&red, nullptr);
    for (HGrModel model : Models(f, 6))
        EXPECT_EQ(red, Color(model)) << "recoloured at once";
    for (HGrModel model : held)
        HandleClose(model);
}

TEST_F(CtlTextBtnTest, PlainTextKeepsAtMostMaxCharsAndMessage74GivesItsLength) {
    const struct {
        const char16_t* text;
        uint32_t maxChars;
        const char16_t* kept;
    } cases[] = {
        {u"Hello", 0xFFFFFFFF, u"Hello"},
        {u"Hello", 3, u"Hel"},
        {u"Hello", 0, u""},
        {u"", 4, u""},
    };
    const uint32_t f = Link("link", 0);
    // One button takes the cases in turn, so each shorter text must fully replace the longer one
    // before it.
    for (const auto& c : cases) {
        CtlTextBtnSetText(f, c.text, c.maxChars);
        EXPECT_EQ(c.kept, Text(f));
        EXPECT_EQ(std::char_traits<char16_t>::length(c.kept), Length(f));
    }
    CtlTextBtnSetText(f, u"Hello", 0xFFFFFFFF);
    // Here the limit counts the terminator: 3 returns two characters, whereas 3 given to
    // CtlTextBtnSetText keeps three.
    EXPECT_EQ(u"He", Text(f, 3)) << "the copy stops at the caller's buffer";
}

TEST_F(CtlTextBtnTest, CodedTextIsDecodedAndAnnouncedAndPlainTextSetMeanwhileStays) {
    const uint32_t f = Link("link", 0);
    CtlTextBtnSetCodedText(f, Coded(STR_PLAIN));
    // Decoding finishes only while the queue is pumped; notification 8 tells the parent that the
    // text has arrived.
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Sword", Text(f));
    EXPECT_EQ((std::vector<CtlNote>{{"link", 8, 0, 0}}), m_notes);

    m_notes.clear();
    CtlTextBtnSetCodedText(f, Coded(STR_ABSENT)); // its file is held back
    // Length 0 also shows that the earlier "Sword" is dropped as soon as new coded text is set.
    EXPECT_EQ(0u, Length(f)) << "nothing decoded yet";
    CtlTextBtnSetText(f, u"Typed", 0xFFFFFFFF);
    // The held file arrives only now, after the plain text; its late result must neither replace
    // "Typed" nor send notification 8.
    ASSERT_TRUE(PumpReady(1));
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(u"Typed", Text(f));
    EXPECT_TRUE(m_notes.empty());

    uint32_t flags = 0x8;
    CtlTextBtnSetFontFlags(f, flags);
    FrameVec2 size = FrameCalcSize(f);
    EXPECT_GT(size.x, 0);
    // Declared ahead of the two calls with null pointers so that it catches their reports.
    AssertCapture reports;
    FrameSendMessage(f, 74, nullptr, nullptr);
    EXPECT_TRUE(reports.Saw("textLen"));
    CtlTextBtnSetText(f, nullptr, 1);
    EXPECT_TRUE(reports.Saw("text"));
    // A null text is reported and leaves the current text as it was, unlike an empty string, which
    // clears it.
    EXPECT_EQ(u"Typed", Text(f));
}

} // namespace

} // namespace CtlTextBtnTestLocal
