// The countdown value (its whole-second steps and its minutes and seconds, huge values
// included) and the reconnect dialog: the countdown's three seconds of ticks with the
// timer text, the Yes button and the tick subscription, no countdown at all, and the
// buttons' notifications to the Game frame.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Ui/UiReconnect.h"

#include <string>
#include <vector>

namespace UiReconnectTestLocal {

// Checks the countdown value by itself first, then the dialog that shows it, driven by ticks
// broadcast by hand. Time is stored as a negative number that rises to 0, so the floor of the
// value decides both the text and the moment a second changes. The dialog tests open it under a
// window that records notifications, through a class that counts ticks before passing them on.
// Both records are static and start empty in each test, so SetUp must run before a dialog is
// opened.
std::u16string Fields(float value, bool minutes) {
    UiCountdown c;
    c.m_value = value;
    char16_t m[UI_COUNTDOWN_FIELD_CHARS], s[UI_COUNTDOWN_FIELD_CHARS];
    c.Fields(m, s);
    return minutes ? m : s;
}

// The two text fields drop the sign that Seconds() keeps: -61 gives 01 and 01 but -61 whole
// seconds. The floor is taken before the sign goes, so -2.6 shows 03 and not 02.
TEST(UiCountdownTest, MinutesAndSecondsOfTheFloor) {
    struct Case {
        float value;
        const char16_t* minutes;
        const char16_t* seconds;
        int32_t whole;
    } cases[] = {
        {-0.5f, u"00", u"01", -1},              // the floor of -0.5 is -1
        {-3.0f, u"00", u"03", -3},
        {-2.6f, u"00", u"03", -3},
        {0.0f, u"00", u"00", 0},
        {59.99f, u"00", u"59", 59},
        {3600.0f, u"60", u"00", 3600},
        {-61.0f, u"01", u"01", -61},
        {1e9f, u"16666666", u"40", 1000000000}, // past the 6-character field, no overflow
        {-1e9f, u"16666666", u"40", -1000000000},
        {1e12f, u"16666666598", u"24", INT32_MAX}, // the float holds 999999995904; seconds kept in 32 bits
    };
    // Fields and Seconds are checked from the same value because they part at the top: for 1e12
    // the minutes come from the full float, 999999995904 / 60 = 16666666598 with 24 left over,
    // while Seconds() stops at INT32_MAX.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.minutes, Fields(c.value, true));
        EXPECT_EQ(c.seconds, Fields(c.value, false));
        UiCountdown countdown;
        countdown.m_value = c.value;
        EXPECT_EQ(c.whole, countdown.Seconds());
    }
}

TEST(UiCountdownTest, AdvanceReportsAChangeOfTheWholeSecondOnly) {
    struct Case {
        float from, delta;
        bool changed;
    } cases[] = {
        {10.2f, -0.5f, true},  // 10 to 9
        {9.9f, -0.4f, false},  // 9 stays 9
        {-3.0f, 0.4f, false},  // -3 stays -3
        {-2.2f, 0.4f, true},   // -3 to -2
        {-0.5f, 3.5f, true},   // -1 to 3 at once
        {5.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        UiCountdown countdown;
        countdown.m_value = c.from;
        // Starts as the opposite of the expected answer, so Advance has to write the flag for both
        // outcomes; a call that left it alone would fail.
        bool changed = !c.changed;
        countdown.Advance(c.delta, &changed);
        EXPECT_EQ(c.changed, changed);
        // The value moves by the whole delta even when no change is reported; otherwise small
        // ticks would be lost and the countdown would stall.
        EXPECT_FLOAT_EQ(c.from + c.delta, countdown.m_value);
    }
    UiCountdown set;
    set.Set(-7);
    EXPECT_EQ(-7, set.Seconds());
}

// The dialog under a window that records its notifications; class 4 sits above the
// dialog and records the ticks that reach it.
class UiReconnectTest : public CtlTextTest {
protected:
    // The handlers keep no state of their own and write to the static members, which outlive a
    // test, so both are reset here before a frame can send anything.
    void SetUp() override {
        CtlTextTest::SetUp();
        s_heard.clear();
        s_ticks = 0;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                s_heard.push_back(n->notifyId);
            return FrameDefProc(hdr, msg, result);
        };
        // With the dialog's procedure as the base, FrameDefProc in the handler below hands the
        // message on to it; a handler that returned early would cut the dialog off from its own
        // messages.
        Class(4).base = UiReconnectProc;
        Class(4).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_TICK)
                ++s_ticks;
            return FrameDefProc(hdr, msg, result);
        };
        m_game = Place<2>("game", 0, 0, 0, 0, 800, 600);
    }
    // The argument switches the countdown on or off and is not its length: 1 gives three seconds.
    // The layout pass runs before returning so that rectangles and children can be read at once.
    uint32_t Open(uint32_t countdown) {
        m_param = {countdown, TextMakeCoded(33)};
        const uint32_t dialog = FrameCreate(m_game, 0x20, 9, FrClassProc<4>, &m_param, nullptr);
        FrameLayoutPass();
        return dialog;
    }
    static void Tick(float seconds) {
        const FrameMsgTick tick = {seconds, seconds};
        FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr); // as the frame-time pass sends it
    }
    // An array with no elements gives an empty string, since its data can't be read as terminated
    // text.
    static std::u16string Coded(uint32_t frame) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        return coded.Count() ? std::u16string(coded.Data()) : u"";
    }
    // Builds the expected coded text with minutes as parameter 7 and seconds as parameter 8, so
    // the tests compare coded strings and need no decoded text.
    static std::u16string Timer(const char16_t* minutes, const char16_t* seconds) {
        return TextMakeCodedParams(UI_COUNTDOWN_TEXT, {TextParamText(7, minutes), TextParamText(8, seconds)});
    }
    uint32_t Child(uint32_t dialog, int32_t code) { return FrameGetChild(dialog, code); }

    static inline std::vector<uint32_t> s_heard;
    static inline unsigned s_ticks;
    UiReconnectParam m_param = {};
    uint32_t m_game = 0;
};

TEST_F(UiReconnectTest, ATickOfThreeAndAHalfSecondsEndsTheCountdownInOneStep) {
    const uint32_t dialog = Open(1);
    ASSERT_TRUE(Child(dialog, UI_RECONNECT_CHILD_TIMER));
    EXPECT_EQ(Timer(u"00", u"03"), Coded(Child(dialog, UI_RECONNECT_CHILD_TIMER)));
    EXPECT_FALSE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_YES)));
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_NO)));

    // -3 + 3.5 = 0.5 passes zero in a single step, so the end must be found by the sign of the
    // value and not by meeting 0 exactly.
    Tick(3.5f);
    EXPECT_FALSE(Child(dialog, UI_RECONNECT_CHILD_TIMER)) << "the timer text is gone";
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_YES)));
    // Read after the ending tick, which still counts; the next broadcast must leave the number
    // unchanged.
    const unsigned ticks = s_ticks;
    Tick(0.5f);
    EXPECT_EQ(ticks, s_ticks) << "no tick after the countdown";
}

TEST_F(UiReconnectTest, TicksChangeTheTimerTextOnlyOnWholeSeconds) {
    const uint32_t dialog = Open(1);
    // The id is fetched once and read after later ticks, so the text has to change in place; a
    // timer child created anew would break the comparison.
    const uint32_t timer = Child(dialog, UI_RECONNECT_CHILD_TIMER);
    std::vector<std::u16string> shown = {Coded(timer)};
    // -3.0 by 0.4: -2.6 (-3), -2.2 (-3), -1.8 (-2), -1.4, -1.0 (-1), -0.6, -0.2, 0.2 (done).
    for (int i = 0; i < 7; ++i) {
        Tick(0.4f);
        ASSERT_TRUE(Child(dialog, UI_RECONNECT_CHILD_TIMER)) << "tick " << i;
        const std::u16string now = Coded(timer);
        // Keeps a text only when it differs from the last one, so the list is the sequence of
        // changes. Rounding near -1.0 may shift a change by one tick but can't alter the sequence
        // 03, 02, 01.
        if (now != shown.back())
            shown.push_back(now);
        EXPECT_FALSE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_YES)));
    }
    EXPECT_EQ((std::vector<std::u16string>{Timer(u"00", u"03"), Timer(u"00", u"02"), Timer(u"00", u"01")}), shown);
    Tick(0.4f);
    EXPECT_FALSE(Child(dialog, UI_RECONNECT_CHILD_TIMER));
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_YES)));
}

TEST_F(UiReconnectTest, WithoutACountdownThereIsNoTimerAndNoTick) {
    const uint32_t dialog = Open(0);
    EXPECT_FALSE(Child(dialog, UI_RECONNECT_CHILD_TIMER));
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_YES)));
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, UI_RECONNECT_CHILD_NO)));
    for (int32_t code : {UI_RECONNECT_CHILD_ICON, UI_RECONNECT_CHILD_MESSAGE})
        EXPECT_TRUE(Child(dialog, code)) << code;
    Tick(1.0f);
    // The counter has run since SetUp, so zero also rules out a tick during creation.
    EXPECT_EQ(0u, s_ticks);
}

TEST_F(UiReconnectTest, YesAndNoNotifySixAndSeven) {
    for (int32_t button : {UI_RECONNECT_CHILD_YES, UI_RECONNECT_CHILD_NO}) {
        s_heard.clear();
        const uint32_t dialog = Open(0);
        CtlSendMsg70(Child(dialog, button));
        // Comparing the whole list also proves that one press gives exactly one notification.
        EXPECT_EQ((std::vector<uint32_t>{button == UI_RECONNECT_CHILD_YES ? 6u : 7u}), s_heard);
        // The dialog goes before the next round opens another under the same parent with the same
        // child code.
        FrameDestroy(dialog);
    }
}

TEST_F(UiReconnectTest, TheDialogIsAModalPopupLaidOutWithItsChildrenInside) {
    const uint32_t dialog = Open(1);
    EXPECT_TRUE(FrameTestStyles(dialog, FRAME_STYLE_MODAL));
    const FrameVec2 size = FrameCalcSize(dialog);
    EXPECT_GT(size.x, 0);
    EXPECT_GT(size.y, 0);
    const FrameRect outer = FrameGetFrameRect(dialog);
    for (int32_t code : {UI_RECONNECT_CHILD_ICON, UI_RECONNECT_CHILD_MESSAGE, UI_RECONNECT_CHILD_TIMER,
                         UI_RECONNECT_CHILD_YES, UI_RECONNECT_CHILD_NO}) {
        const FrameRect r = FrameGetFrameRect(Child(dialog, code));
        EXPECT_GE(r.left, outer.left) << code;
        EXPECT_LE(r.right, outer.right) << code;
        // Frame y grows upwards, so inside means a bottom no lower than the dialog's and a top no
        // higher; touching edges are allowed.
        EXPECT_GE(r.bottom, outer.bottom) << code;
        EXPECT_LE(r.top, outer.top) << code;
    }
}

} // namespace UiReconnectTestLocal
