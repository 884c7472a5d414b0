// The cinematic effects: the bars' height over screen shapes; a start without a record
// covers the screen at once and keeps its title to the end, a start with one leaves a
// title standing after the end; captions replace each other with their own time; the
// vote count shows only for votes; the skip click disables the button and, with no
// cinematic playing, sends nothing; key 66 toggles
// the bars for a client with flag 2; colour fades come and go; and the server's starts
// and ends out of order are log lines, the controls replaced.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace GmCinematicEffectsTestLocal {

// What goes with each id differs: votes take two numbers, the count and the total; captions,
// titles and colour fades take the records below; the bars take one number, 0 or 1; the fade-out
// takes a float of seconds. For a start it matters only whether the pointer is null.
enum : uint32_t {
    MSG_VOTES = 0x10000074,
    MSG_START = 0x10000075,
    MSG_CAPTION = 0x10000076,
    MSG_TITLE = 0x10000077,
    MSG_BARS = 0x10000078,
    MSG_END = 0x10000079,
    MSG_SKIP_OFF = 0x1000007a,
    MSG_FADE_OUT = 0x1000007b,
    MSG_FADE = 0x1000007c,
    MSG_KEYS = 0x1000008a,
};

// The control receives this through an untyped pointer, so the order and types of the fields must
// match what it reads. The text is only pointed to: the array that holds it has to live through
// the send.
struct Caption {
    const char16_t* text;
    uint32_t ms;
};
struct TitleRecord {
    const char16_t* text;
    const char16_t* subText;
    uint32_t ms;
};
// Fades are timed in seconds, while captions and titles count in milliseconds.
struct FadeRecord {
    float seconds;
    uint32_t color, layerValue;
};

class GmCinematicEffectsTest : public GmHudTest {
protected:
    void TearDown() override {
        // A test may already have destroyed its frame, which leaves an old id here, so validity is
        // asked for and not just a value other than 0.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        // A title can outlive its cinematic, so remaining labels are told to fade and time is
        // moved on before the base fixture is taken down.
        GmLabelFadeAll();
        Advance(1.1f);
        GmHudTest::TearDown();
    }
    // The id is simply overwritten, so a test that makes a second control has to destroy the first
    // one itself. Filling the parent is what lets the bars be measured against the whole screen.
    void Make(uint32_t styles = FRAME_STYLE_FILL_PARENT) {
        m_frame = FrameCreate(0, styles, GM_CONTROL_CINEMATIC_EFFECTS, GmCinematicEffectsProc, nullptr, nullptr);
        FrameLayoutPass();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_frame, code); }
    // A broadcast is not addressed to m_frame, so a control left over from an earlier case could
    // react as well.
    static void Send(uint32_t id, const void* record = nullptr) { FrameBroadcastMessage(id, record, nullptr); }
    bool Bars() const { return Child(GM_CINE_CHILD_BAR_BOTTOM) && Child(GM_CINE_CHILD_BAR_TOP); }
    // Looking up a child by code gives just one frame and would hide a duplicate, so the children
    // are walked. Those being destroyed are passed over, because a replaced control may still be
    // in the list.
    unsigned ChildrenWithCode(int32_t code) const {
        unsigned count = 0;
        for (uint32_t child = FrameGetRelative(m_frame, FRAME_REL_FIRST, 0); child;
             child = FrameGetRelative(m_frame, FRAME_REL_NEXT, child))
            count += FrameGetCode(child) == code && !FrameIsDestroying(child);
        return count;
    }

    uint32_t m_frame = 0;
};

TEST_F(GmCinematicEffectsTest, TheBarsAreAFifthOfTheLetterboxAndStayWithinAnEighthAndAHalfOfTheScreen) {
    // 45 is 720 / 16, exactly the lower limit checked below. The upper limit for this screen is
    // 720 / 4 = 180.
    EXPECT_FLOAT_EQ(GmCinematicEffectsBarHeight(1280, 720), 45.0f) << "a 16:9 screen";
    const struct {
        float w, h;
    } sizes[] = {{1280, 720},  {1920, 1080}, {1024, 768},  {800, 600},   {2560, 1080},
                 {3440, 1440}, {720, 1280},  {1000, 3000}, {1850, 1000}, {1, 1000}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        // The limits are for one bar. The two together therefore cover between an eighth and a
        // half of the height, even on very tall or very narrow screens.
        const float b = GmCinematicEffectsBarHeight(s.w, s.h);
        EXPECT_GE(b, s.h / 16);
        EXPECT_LE(b, s.h / 4);
    }
    const FrameVec2 root = FrameGetScreenDims();
    const GmInsets bars = GmCinematicEffectsGetBars();
    EXPECT_FLOAT_EQ(bars.bottom, GmCinematicEffectsBarHeight(root.x, root.y)) << "the root frame's";
    EXPECT_EQ(bars.left, 0.0f);
    EXPECT_EQ(bars.right, 0.0f);
    EXPECT_EQ(bars.top, bars.bottom);

    Make();
    // The pointer is never meant to be read: any value other than null means a start with a
    // record, which leaves the screen uncovered.
    Send(MSG_START, (const void*)1);
    Advance(0.1f);
    const float b = bars.bottom;
    // Heights count upwards from the bottom edge, so the bottom bar runs from 0 to b and the top
    // bar from root.y - b to root.y.
    EXPECT_EQ(FrameRectText(FrameGetFrameRect(Child(GM_CINE_CHILD_BAR_BOTTOM))),
              FrameRectText(FrameRect{0, 0, root.x, b}));
    EXPECT_EQ(FrameRectText(FrameGetFrameRect(Child(GM_CINE_CHILD_BAR_TOP))),
              FrameRectText(FrameRect{0, root.y - b, root.x, root.y}));
}

TEST_F(GmCinematicEffectsTest, TheSkipSitsInTheBottomRightCornerTheCountInTheTopBarAndTheCaptionInTheBottomBar) {
    Make();
    Send(MSG_START, (const void*)1);
    const uint32_t two[2] = {2, 5};
    Send(MSG_VOTES, two);
    // The caption below points into this array, so it must stay alive until the caption has been
    // sent.
    TArray<char16_t> text;
    const Caption caption = {TextMakeCodedInto(&text, STR_SHIELD), 3000};
    Send(MSG_CAPTION, &caption);
    ASSERT_TRUE(PumpIdle());
    Advance(0.1f);
    const FrameVec2 screen = FrameGetScreenDims();
    const float b = GmCinematicEffectsGetBars().bottom;
    const FrameRect skip = FrameGetFrameRect(Child(GM_CINE_CHILD_BUTTON_SKIP));
    const FrameRect count = FrameGetFrameRect(Child(GM_CINE_CHILD_SKIP_COUNT));
    const FrameRect line = FrameGetFrameRect(Child(GM_CINE_CHILD_CAPTION));
    // (Text 756 is not in the test language set: the count fits to nothing, its centre placed.)
    for (const FrameRect& r : {skip, line}) {
        EXPECT_GT(r.right - r.left, 0.0f) << "laid out " << FrameRectText(r);
        EXPECT_GT(r.top - r.bottom, 0.0f);
    }
    EXPECT_FLOAT_EQ(skip.right, screen.x);
    EXPECT_FLOAT_EQ(skip.bottom, 0.0f);
    EXPECT_LE(skip.top, b) << "within the bottom bar";
    EXPECT_FLOAT_EQ(count.left + count.right, screen.x) << "centred";
    // The sum of two edges is twice the middle. The middle of the top bar is screen.y - b / 2,
    // which doubled gives 2 * screen.y - b; with a height of 720 and b of 45 that is 1395, a
    // middle of 697.5.
    EXPECT_FLOAT_EQ(count.bottom + count.top, 2 * screen.y - b) << "in the middle of the top bar";
    EXPECT_FLOAT_EQ(line.left + line.right, screen.x);
    EXPECT_LE(line.right - line.left, 0.8f * screen.x);
    EXPECT_FLOAT_EQ(line.bottom + line.top, b) << "in the middle of the bottom bar";
}

TEST_F(GmCinematicEffectsTest, AStartWithoutARecordCoversAtOnceAndKeepsItsTitleToTheEnd) {
    Make();
    Send(MSG_START, nullptr);
    const uint32_t fade = Child(GM_CINE_CHILD_FADE);
    ASSERT_TRUE(fade);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1.0f) << "covered at once";
    const uint32_t title = Child(GM_CINE_CHILD_TITLE);
    ASSERT_TRUE(title);
    EXPECT_EQ(TextOf(FrameGetChild(title, 0)), "47340");
    EXPECT_EQ(TextOf(FrameGetChild(title, 1)), "47341");
    for (int32_t code :
         {GM_CINE_CHILD_BUTTON_SKIP, GM_CINE_CHILD_SKIP_COUNT, GM_CINE_CHILD_BAR_BOTTOM, GM_CINE_CHILD_BAR_TOP})
        EXPECT_TRUE(Child(code)) << code;
    // A minute passes without the title fading, so it has no time of its own and waits for the end
    // message.
    Advance(60.0f);
    EXPECT_TRUE(Alive(title)) << "held until the end";
    EXPECT_FLOAT_EQ(FrameGetOpacity(title), 1.0f);

    // The capture starts before the end message, so the last check can show that an end in its
    // proper order logs nothing.
    LogCapture log;
    Send(MSG_END);
    EXPECT_FALSE(Alive(title));
    for (int32_t code : {GM_CINE_CHILD_BUTTON_SKIP, GM_CINE_CHILD_SKIP_COUNT, GM_CINE_CHILD_BAR_BOTTOM,
                         GM_CINE_CHILD_BAR_TOP, GM_CINE_CHILD_CAPTION})
        EXPECT_FALSE(Child(code)) << code;
    // A quarter of a second is half of the fade. The 0.4 below brings the total to 0.65, past its
    // half second, and the cover is removed.
    Advance(0.25f);
    EXPECT_GT(FrameGetOpacity(fade), 0.0f);
    EXPECT_LT(FrameGetOpacity(fade), 1.0f) << "fading out over half a second";
    Advance(0.4f);
    EXPECT_FALSE(Alive(fade)) << "the fade's end removes it";
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(g_logged.empty()) << g_logged.front();
}

TEST_F(GmCinematicEffectsTest, AStartWithARecordLeavesTheScreenAndATitleStandsAfterTheEnd) {
    Make();
    Send(MSG_START, (const void*)1);
    EXPECT_FALSE(Child(GM_CINE_CHILD_FADE)) << "no cover";
    EXPECT_FALSE(Child(GM_CINE_CHILD_TITLE));
    TArray<char16_t> text, sub;
    const TitleRecord title = {TextMakeCodedInto(&text, STR_SHIELD), TextMakeCodedInto(&sub, STR_PLAIN), 10000};
    Send(MSG_TITLE, &title);
    const uint32_t label = Child(GM_CINE_CHILD_TITLE);
    ASSERT_TRUE(label);
    EXPECT_EQ(TextOf(FrameGetChild(label, 0)), std::to_string(STR_SHIELD));
    Send(MSG_END);
    EXPECT_TRUE(Alive(label)) << "the title outlives the cinematic";
    EXPECT_FALSE(Bars());
    // The title's ten seconds keep running across the end of the cinematic. After eleven it is
    // partly faded, so its fade lasts longer than one second.
    Advance(11.0f);
    EXPECT_GT(FrameGetOpacity(label), 0.0f) << "fading out after its ten seconds";
    EXPECT_LT(FrameGetOpacity(label), 1.0f);
}

TEST_F(GmCinematicEffectsTest, ASecondCaptionReplacesTheFirstWithItsOwnTime) {
    Make();
    Send(MSG_START, (const void*)1);
    TArray<char16_t> first, second;
    const Caption a = {TextMakeCodedInto(&first, STR_SHIELD), 3000}, b = {TextMakeCodedInto(&second, STR_PLAIN), 3000};
    Send(MSG_CAPTION, &a);
    EXPECT_EQ(MlTextOf(Child(GM_CINE_CHILD_CAPTION)), std::to_string(STR_SHIELD));
    // The first caption would end at 3.0 seconds. The second comes at 2.0 and ends at 5.0, so it
    // must still stand at 4.5 and be gone at 5.2. A timer carried over from the first would
    // already have removed it at 4.5.
    Advance(2.0f);
    Send(MSG_CAPTION, &b);
    EXPECT_EQ(ChildrenWithCode(GM_CINE_CHILD_CAPTION), 1u);
    EXPECT_EQ(MlTextOf(Child(GM_CINE_CHILD_CAPTION)), std::to_string(STR_PLAIN));
    Advance(2.5f);
    EXPECT_TRUE(Child(GM_CINE_CHILD_CAPTION)) << "past the first caption's time, within its own";
    Advance(0.7f);
    EXPECT_FALSE(Child(GM_CINE_CHILD_CAPTION)) << "gone after its three seconds";
}

TEST_F(GmCinematicEffectsTest, TheVoteCountShowsOnlyForVotesAndASkipClickWithNoCinematicOnlyDisablesTheButton) {
    Make();
    Send(MSG_START, (const void*)1);
    const uint32_t count = Child(GM_CINE_CHILD_SKIP_COUNT);
    EXPECT_FALSE(FrameIsShown(count)) << "no votes yet";
    // The first number is the votes and the second the total. The text is updated even while the
    // count is hidden, and falling back to 0 votes hides it again.
    const uint32_t none[2] = {0, 5}, two[2] = {2, 5};
    Send(MSG_VOTES, none);
    EXPECT_FALSE(FrameIsShown(count));
    EXPECT_EQ(TextOf(count), "756(1=0 2=5)");
    Send(MSG_VOTES, two);
    EXPECT_TRUE(FrameIsShown(count));
    EXPECT_EQ(TextOf(count), "756(1=2 2=5)");
    Send(MSG_VOTES, none);
    EXPECT_FALSE(FrameIsShown(count));

    // No cinematic plays in this fixture: the click must not reach the server, which would
    // count a vote for a cinematic it is not showing.
    static unsigned s_sent;
    s_sent = 0;
    CinematicCliSetSendObserver([](uint32_t, const void*) { ++s_sent; });
    const uint32_t skip = Child(GM_CINE_CHILD_BUTTON_SKIP);
    EXPECT_TRUE(FrameIsEnabled(skip));
    FrameNotifyParent(skip, FRAME_NOTIFY_EX, nullptr, nullptr); // the button's click
    EXPECT_FALSE(FrameIsEnabled(skip));
    CinematicCliSetSendObserver(nullptr);
    EXPECT_EQ(s_sent, 0u) << "a skip went out with no cinematic playing";

    // This start follows no end, so the button is replaced by a new, enabled one. It has to be
    // looked up again, since the old id belongs to the button that was clicked.
    Send(MSG_START, (const void*)1);
    EXPECT_TRUE(FrameIsEnabled(Child(GM_CINE_CHILD_BUTTON_SKIP)));
    Send(MSG_SKIP_OFF);
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINE_CHILD_BUTTON_SKIP))) << "the server's vote closed";
}

TEST_F(GmCinematicEffectsTest, KeySixtySixTogglesTheBarsForAClientWithFlagTwo) {
    const struct {
        bool flag2;
        bool toggles;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag2);
        // The control is made without the flag and the flag is set afterwards, so the control has
        // to pick it up from the keys message.
        MissionCliGetContext()->playerFlags = 0;
        Make();
        MissionCliGetContext()->playerFlags = c.flag2 ? (uint32_t)PLAYER_FLAG_CLIENT2 : 0u;
        Send(MSG_KEYS); // the mission client's flags changed
        Send(MSG_START, (const void*)1);
        ASSERT_TRUE(Bars());
        Key(66, 6);
        KeyUp(66);
        // With the flag the first press removes the bars and the second brings them back; without
        // it neither press changes anything. The bars message works in both cases.
        EXPECT_EQ(Bars(), !c.toggles);
        Key(66, 6);
        KeyUp(66);
        EXPECT_TRUE(Bars());
        const uint32_t off = 0, on = 1;
        Send(MSG_BARS, &off);
        EXPECT_FALSE(Bars()) << "the script's bars message";
        Send(MSG_BARS, &on);
        EXPECT_TRUE(Bars());
        // The next round makes a new control, and broadcasts must not reach this one as well.
        FrameDestroy(m_frame);
    }
}

TEST_F(GmCinematicEffectsTest, ColourFadesComeAndGoAndACoveredStartIsBlackFromItsCreation) {
    // The style alone creates the cover, fully opaque, before any message has been sent.
    Make(FRAME_STYLE_FILL_PARENT | GM_CINE_STYLE_COVERED);
    ASSERT_TRUE(Child(GM_CINE_CHILD_FADE));
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_CINE_CHILD_FADE)), 1.0f);
    const float seconds = 0.5f;
    Send(MSG_FADE_OUT, &seconds);
    Advance(0.6f);
    EXPECT_FALSE(Child(GM_CINE_CHILD_FADE));

    const FadeRecord fade = {1.0f, 0xff336699, 7};
    Send(MSG_FADE, &fade);
    const uint32_t colour = Child(GM_CINE_CHILD_FADE);
    ASSERT_TRUE(colour);
    EXPECT_FLOAT_EQ(FrameGetOpacity(colour), 0.0f) << "from nothing";
    Advance(0.5f);
    // Halfway through a one-second fade the opacity is about 0.5; the tolerance leaves room for
    // the size of the time steps.
    EXPECT_NEAR(FrameGetOpacity(colour), 0.5f, 0.06f);
    Advance(0.6f);
    // A fade to a colour stays in place once it is complete, unlike the fade-out above, which
    // removes its frame at the end.
    EXPECT_FLOAT_EQ(FrameGetOpacity(colour), 1.0f);
}

TEST_F(GmCinematicEffectsTest, StartsAndEndsOutOfOrderAreLoggedAndTheControlsReplaced) {
    Make();
    {
        // The block ends this capture before the proper start that follows, and a new capture then
        // covers just the second start.
        LogCapture log;
        Send(MSG_END);
        EXPECT_TRUE(Logged("skipFrameId"));
        EXPECT_TRUE(Logged("skipCountFrameId"));
        EXPECT_FALSE(Bars());
    }
    Send(MSG_START, (const void*)1);
    LogCapture log;
    Send(MSG_START, (const void*)1);
    EXPECT_TRUE(Logged("skipFrameId")) << "a second start without an end";
    // The children are counted because a lookup by code would succeed even if the old button had
    // stayed beside the new one.
    EXPECT_EQ(ChildrenWithCode(GM_CINE_CHILD_BUTTON_SKIP), 1u);
    EXPECT_EQ(ChildrenWithCode(GM_CINE_CHILD_SKIP_COUNT), 1u);
    EXPECT_EQ(ChildrenWithCode(GM_CINE_CHILD_BAR_BOTTOM), 1u);
}

} // namespace GmCinematicEffectsTestLocal
