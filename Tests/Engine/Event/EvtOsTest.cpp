// Input events: window messages and gamepads into events of the input queue, the
// delivered key and button state, and mouse look. The tests drive one context's
// input queue directly (no loop), delivering what it holds as the loop would.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsInputGamepad.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtLocal.h"
#include "Platform/Gamepad/PlatGamepad.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace EvtOsTestLocal {

namespace {

// Hands each message on unchanged, so whatever the tests post or inject at the window reaches the
// input layer.
intptr_t GameWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return OsInputWindowProc(window, message, wParam, lParam);
}

// A copy of one queued event, its payload cut into 32-bit words. It stays usable after the queue
// iteration has ended.
struct Ev {
    unsigned id;
    std::vector<uint32_t> words;
    // A word beyond the payload reads as a marker value, so a payload that is too short fails a
    // comparison instead of reading outside the vector.
    uint32_t W(unsigned i) const { return i < words.size() ? words[i] : 0xDEADBEEF; }
    float F(unsigned i) const {
        uint32_t w = W(i);
        float f;
        // The word holds the bits of a float. Copying them keeps the value, where a cast would
        // convert the integer.
        memcpy(&f, &w, 4);
        return f;
    }
};

std::vector<unsigned> Ids(const std::vector<Ev>& events) {
    std::vector<unsigned> ids;
    for (const Ev& e : events)
        ids.push_back(e.id);
    return ids;
}

class EvtOsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window model, the input layer and the gamepad list outlive a test, so they are reset
        // here as well as in TearDown.
        PlatWindowResetModel();
        OsInputResetForTests();
        EvtOsResetForTests();
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        static const PlatGamepadProvider* const kFake[] = {&g_platGamepadFake};
        // With the fake as the only provider in the list, a pad plugged into the machine cannot
        // add events.
        PlatGamepadSetProbeList(kFake, 1);
        m_window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        ASSERT_NE(m_window, 0u);
        PlatWindowSetProc(m_window, GameWindowProc);
        PlatWindowSetClientRect(m_window, 0, 0, 800, 600);
        PlatWindowSetFocus(m_window);
        // The context is built directly and only its input queue is initialised. No loop steps it,
        // so a test has to pump and drain it through Step or Take.
        m_context = new EventContext();
        EvtQueueInit(&m_context->input, true);
    }
    void TearDown() override {
        OsInputEndMouseLook();
        // The queue is a member of the context, so it has to be destroyed before the context is
        // deleted.
        EvtQueueDestroy(&m_context->input);
        delete m_context;
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        PlatGamepadSetProbeList(nullptr, 0);
        EvtOsResetForTests();
        OsInputResetForTests();
        PlatWindowResetModel();
    }
    // One interactive step's input: pump and translate, then (as the loop does)
    // deliver every queued event, which updates the key and button state.
    std::vector<Ev> Step(bool deliver = true) {
        EvtOsPump(m_context);
        return Take(deliver);
    }
    // Drains the queue without pumping, so a test can see what direct calls have queued. With
    // deliver false the events are still taken out, but the key and button state stays as it was.
    std::vector<Ev> Take(bool deliver = true) {
        std::vector<Ev> out;
        EvtQueueIter iter;
        EvtQueueTakeAll(&m_context->input, &iter);
        unsigned id;
        uint32_t bytes;
        bool live;
        while (const void* data = EvtQueueNext(&iter, &id, &bytes, &live)) {
            // Tracking is what moves the state behind EventOsIsKeyDown and EventOsIsButtonDown;
            // translating a message does not.
            if (deliver)
                EvtOsTrack(id, bytes, data);
            // Only whole words are kept. A payload of 54 bytes gives 13 words, and the copy below
            // takes 52 bytes, so it never writes past the vector.
            Ev e{id, std::vector<uint32_t>(bytes / 4)};
            MemCopy(e.words.data(), data, bytes / 4 * 4);
            out.push_back(e);
        }
        EvtQueueEnd(&iter);
        return out;
    }
    // Sets the model's client area and then posts the matching size message, with the height in
    // the upper 16 bits: 800 by 600 gives 0x02580320. The next Step then returns an EVENT_SIZE
    // ahead of input injected later.
    void Size(int width, int height) {
        PlatWindowSetClientRect(m_window, 0, 0, width, height);
        PlatWindowPostMessage(m_window, PLAT_WM_SIZE, 0, (intptr_t)((uint32_t)height << 16 | (uint32_t)width));
    }
    void Button(unsigned button, bool down, int x = 10, int y = 10) {
        PlatWindowInjectButton(m_window, button, down, false, x, y);
    }
    uint32_t m_window = 0;
    EventContext* m_context = nullptr;
};

// ---- positions -------------------------------------------------------------------------------

TEST_F(EvtOsTest, PositionsAreNormalisedToTheClientSize) {
    struct Case {
        int width, height, x, y;
        float ex, ey;
    };
    // x is divided by the width. y is flipped to count from the bottom, (height - 1 - y) / height,
    // so y 299 of 600 gives 300 / 600 = 0.5 and y 0 gives 599 / 600. An axis whose size is zero
    // gives 0 instead of a division by zero.
    const Case cases[] = {
        {800, 600, 400, 299, 0.5f, 0.5f},
        {800, 600, 0, 599, 0.0f, 0.0f},
        {800, 600, 0, 0, 0.0f, 599.0f / 600.0f},
        {800, 600, 799, 0, 0.99875f, 599.0f / 600.0f},
        {0, 0, 10, 10, 0.0f, 0.0f},
        {800, 0, 400, 10, 0.5f, 0.0f},
        {0, 600, 400, 299, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        // Puts the last position back to (0, 0). Otherwise the case before would decide whether
        // this move counts as a change.
        EvtOsResetForTests();
        Size(c.width, c.height);
        PlatWindowInjectMouseMove(m_window, c.x, c.y);
        std::vector<Ev> events = Step();
        bool moved = c.ex != 0.0f || c.ey != 0.0f; // the start position is (0, 0)
        ASSERT_EQ(events.size(), moved ? 2u : 1u) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_EQ(events[0].id, (unsigned)EVENT_SIZE);
        EXPECT_EQ(events[0].W(0), (uint32_t)c.width);
        EXPECT_EQ(events[0].W(1), (uint32_t)c.height);
        if (!moved)
            continue;
        const Ev& move = events[1];
        EXPECT_EQ(move.id, (unsigned)EVENT_MOUSE_MOVE);
        EXPECT_EQ(move.W(0), 5u);
        EXPECT_FLOAT_EQ(move.F(2), c.ex);
        EXPECT_FLOAT_EQ(move.F(3), c.ey);
        float x, y;
        EventOsGetMousePos(&x, &y);
        EXPECT_FLOAT_EQ(x, c.ex);
        EXPECT_FLOAT_EQ(y, c.ey);
        EventOsSize size;
        EventOsGetClientSize(&size);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST_F(EvtOsTest, MoveToTheSameNormalisedPositionMakesNoEvent) {
    Size(800, 600);
    PlatWindowInjectMouseMove(m_window, 100, 100);
    PlatWindowInjectMouseMove(m_window, 100, 100);
    // One pixel is enough for a new event: 101 / 800 differs from 100 / 800, while the repeated
    // 100 before it gave nothing.
    PlatWindowInjectMouseMove(m_window, 101, 100);
    EXPECT_EQ(Ids(Step()), (std::vector<unsigned>{EVENT_SIZE, EVENT_MOUSE_MOVE, EVENT_MOUSE_MOVE}));
}

// ---- keys ------------------------------------------------------------------------------------

TEST_F(EvtOsTest, KeyEventsCarryKeyFlagsAndModifiers) {
    PlatWindowInjectKey(m_window, 0x2A, false, true, false); // Shift
    PlatWindowInjectKey(m_window, 0x1E, false, true, false); // A
    PlatWindowInjectChar(m_window, u'A', false);
    PlatWindowInjectKey(m_window, 0x1E, false, true, false); // A repeats
    std::vector<Ev> events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_KEY_DOWN, EVENT_KEY_DOWN, EVENT_CHAR, EVENT_KEY_DOWN}));
    // The words are key, flags and modifiers. The Shift press already carries its own modifier, so
    // the modifiers are updated before the event is made.
    EXPECT_EQ(events[0].words, (std::vector<uint32_t>{OS_KEY_SHIFT, 0, EVENT_MOD_SHIFT}));
    EXPECT_EQ(events[1].words, (std::vector<uint32_t>{65, 0, EVENT_MOD_SHIFT}));
    EXPECT_EQ(events[2].words, (std::vector<uint32_t>{u'A', 0, EVENT_MOD_SHIFT}));
    // A repeat is an ordinary EVENT_KEY_DOWN; only the flag word tells it from the first press.
    EXPECT_EQ(events[3].words, (std::vector<uint32_t>{65, OS_INPUT_FLAG_REPEAT, EVENT_MOD_SHIFT}));
    EXPECT_TRUE(EventOsIsKeyDown(65));
    EXPECT_EQ(EventOsGetModifiers(), (uint32_t)EVENT_MOD_SHIFT);
}

TEST_F(EvtOsTest, SwitchingAwayWithKeysHeldDeliversTheirKeyUps) {
    PlatWindowInjectKey(m_window, 0x1E, false, true, false); // A
    PlatWindowInjectKey(m_window, 0x1D, false, true, false); // Ctrl
    Step();
    ASSERT_TRUE(EventOsIsKeyDown(65));
    PlatWindowPostMessage(m_window, PLAT_WM_ACTIVATE, 0, 0); // deactivated
    std::vector<Ev> events = Step();
    // No key-up was injected: both events are made from the keys still held. Ctrl comes first
    // although A was pressed before it.
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_KEY_UP, EVENT_KEY_UP}));
    EXPECT_EQ(events[0].W(0), (uint32_t)OS_KEY_CTRL); // in key order
    EXPECT_EQ(events[1].W(0), 65u);
    EXPECT_EQ(events[1].W(2), 0u); // the modifiers went with Ctrl
    EXPECT_FALSE(EventOsIsKeyDown(65));
    EXPECT_FALSE(EventOsIsKeyDown(OS_KEY_CTRL));
    // The real key-ups arriving later change nothing.
    PlatWindowInjectKey(m_window, 0x1E, false, false, false);
    // Coming back to the window makes no event either, and the keys once held are not pressed
    // again.
    PlatWindowPostMessage(m_window, PLAT_WM_ACTIVATE, 1, 0);
    EXPECT_TRUE(Step().empty());
}

TEST_F(EvtOsTest, PrintScreenUpAloneGivesDownAndUp) {
    // Only the release is injected. The missing press is made up in front of it, so code that acts
    // on key-downs still sees the key.
    PlatWindowInjectKey(m_window, 0x37, true, false, false);
    std::vector<Ev> events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_KEY_DOWN, EVENT_KEY_UP}));
    EXPECT_EQ(events[0].W(0), (uint32_t)OS_KEY_PRINT_SCREEN);
    EXPECT_EQ(events[1].W(0), (uint32_t)OS_KEY_PRINT_SCREEN);
    EXPECT_FALSE(EventOsIsKeyDown(OS_KEY_PRINT_SCREEN));
    PlatWindowInjectKey(m_window, 0x1E, false, false, false); // an up of a key never down: ignored
    EXPECT_TRUE(Step().empty());
}

// ---- buttons -------------------------------------------------------------------------------

TEST_F(EvtOsTest, ButtonAlreadyDownMakesNoSecondEvent) {
    Size(800, 600);
    PlatWindowPostMessage(m_window, PLAT_WM_LBUTTONDOWN, 1, 10 << 16 | 10);
    // A second press with no release between. It lies elsewhere, yet it gives neither a button
    // event nor a move.
    PlatWindowPostMessage(m_window, PLAT_WM_LBUTTONDOWN, 1, 20 << 16 | 20);
    PlatWindowPostMessage(m_window, PLAT_WM_LBUTTONUP, 0, 20 << 16 | 20);
    PlatWindowPostMessage(m_window, PLAT_WM_LBUTTONUP, 0, 20 << 16 | 20);
    std::vector<Ev> events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_SIZE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP}));
    EXPECT_EQ(events[1].W(0), 0u);
    EXPECT_EQ(events[1].W(4), 1u); // buttons down
    EXPECT_EQ(events[2].W(4), 0u); // buttons down after
    EXPECT_FALSE(EventOsIsButtonDown(0));
}

TEST_F(EvtOsTest, DeliveredStateFollowsDeliveryNotTranslation) {
    Size(800, 600);
    Button(2, true);
    PlatWindowInjectKey(m_window, 0x39, false, true, false); // Space
    // The events are translated and taken off the queue but not tracked, so both queries below
    // still answer no.
    std::vector<Ev> events = Step(false);
    EXPECT_FALSE(EventOsIsButtonDown(2));
    EXPECT_FALSE(EventOsIsKeyDown(OS_KEY_SPACE));
    // Delivering the recorded events, as a replay does, builds the state.
    for (const Ev& e : events)
        EvtOsTrack(e.id, (uint32_t)e.words.size() * 4, e.words.data());
    EXPECT_TRUE(EventOsIsButtonDown(2));
    EXPECT_TRUE(EventOsIsKeyDown(OS_KEY_SPACE));
    EventOsSize size;
    EventOsGetClientSize(&size);
    EXPECT_EQ(size.width, 800);
}

TEST_F(EvtOsTest, QuitMessageEndsTheStepsInput) {
    PlatWindowInjectChar(m_window, u'q', false);
    PlatWindowPostQuit(0);
    PlatWindowInjectChar(m_window, u'r', false); // after the quit: left for later
    // The quit message arrives as EVENT_END, behind the character that was queued before it.
    EXPECT_EQ(Ids(Step()), (std::vector<unsigned>{EVENT_CHAR, EVENT_END}));
}

// ---- mouse look ------------------------------------------------------------------------------

TEST_F(EvtOsTest, MouseLookRunsWhileItsButtonIsDown) {
    Size(800, 600);
    Button(2, true, 400, 299);
    // The press has to be delivered before mouse look starts, because EvtOsBeginMouseLook goes by
    // the delivered button state.
    Step();
    EvtOsBeginMouseLook(m_context, 2);
    EXPECT_TRUE(OsInputIsMouseLook());
    // A negative count means that the cursor is hidden; it has to be back at 0 once mouse look
    // ends.
    EXPECT_LT(PlatWindowGetCursorCount(), 0);
    PlatWindowInjectMouseMove(m_window, 420, 290); // 20 right and 10 up of the centre
    Button(0, true, 420, 290);
    Button(0, false, 420, 290);
    PlatWindowInjectWheel(m_window, 120, 420, 290); // ignored while looking
    Button(2, false, 400, 300);
    std::vector<Ev> events = Step();
    // The first event was queued by EvtOsBeginMouseLook itself, before the pump. The wheel leaves
    // no trace, and releasing button 2 gives the end of the look first and its own button-up
    // second.
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_MOUSE_LOOK, EVENT_MOUSE_LOOK_MOVE, EVENT_MOUSE_DOWN,
                                                  EVENT_MOUSE_UP, EVENT_MOUSE_LOOK, EVENT_MOUSE_UP}));
    // Word 0 is 0 when mouse look starts and 1 when it ends.
    EXPECT_EQ(events[0].words, (std::vector<uint32_t>{0}));
    // The move is the distance from the centre (400, 300) divided by the client size, with up as
    // positive: 20 / 800 and 10 / 600.
    EXPECT_FLOAT_EQ(events[1].F(2), 20.0f / 800.0f);
    EXPECT_FLOAT_EQ(events[1].F(3), 10.0f / 600.0f);
    EXPECT_TRUE(std::isinf(events[2].F(2))); // a click while looking has no position
    EXPECT_FLOAT_EQ(events[2].F(3), 0.5f);
    EXPECT_EQ(events[4].words, (std::vector<uint32_t>{1}));
    EXPECT_EQ(events[5].W(0), 2u);
    EXPECT_FALSE(OsInputIsMouseLook());
    EXPECT_EQ(PlatWindowGetCursorCount(), 0);
}

TEST_F(EvtOsTest, CaptureLossEndsMouseLookAndReleasesEveryButton) {
    Size(800, 600);
    Button(0, true);
    Button(2, true);
    Step();
    EvtOsBeginMouseLook(m_context, 2);
    // No button is released here. The loss alone has to end the look and then give an up for each
    // held button, the lowest first.
    PlatWindowInjectCaptureLost();
    std::vector<Ev> events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_MOUSE_LOOK, EVENT_MOUSE_LOOK, EVENT_MOUSE_UP, EVENT_MOUSE_UP}));
    EXPECT_EQ(events[1].words, (std::vector<uint32_t>{1}));
    EXPECT_EQ(events[2].W(0), 0u);
    EXPECT_EQ(events[3].W(0), 2u);
    EXPECT_EQ(events[3].W(4), 0u);
    EXPECT_FALSE(OsInputIsMouseLook());
    EXPECT_FALSE(EventOsIsButtonDown(0));
    EXPECT_FALSE(EventOsIsButtonDown(2));
}

TEST_F(EvtOsTest, MouseLookNeedsItsButtonDownAndALiveContext) {
    Button(0, true);
    // Button 0 is delivered as down so that the button state is not empty; with an empty state the
    // calls below would assert instead of being ignored.
    Step();
    EvtOsBeginMouseLook(m_context, 1); // not down
    EXPECT_FALSE(OsInputIsMouseLook());
    // Button 0 is down and would do for a live context, so only the playback flag can refuse the
    // next call.
    m_context->flags |= EVENT_FLAG_PLAYBACK;
    EvtOsBeginMouseLook(m_context, 0); // a replay never starts it
    EXPECT_FALSE(OsInputIsMouseLook());
    // Take does not pump, so it shows that the refused calls themselves queued no
    // EVENT_MOUSE_LOOK.
    EXPECT_TRUE(Take().empty());
}

TEST_F(EvtOsTest, MouseLookBeforeAnyDeliveredButtonIsAnAssertion) {
    EXPECT_ASSERT_DEATH(EvtOsBeginMouseLook(m_context, 0), "s_asyncState.buttonState");
}

// ---- giving up the capture ---------------------------------------------------------------------

TEST_F(EvtOsTest, ReleasingTheCaptureEndsEveryHeldButtonInTheNextPump) {
    Size(800, 600);
    Button(0, true, 100, 100);
    Button(2, true, 100, 100);
    Step();
    ASSERT_EQ(PlatWindowGetCapture(), m_window);
    // The call names button 0, but the capture serves all held buttons, so button 2 gets its up as
    // well. The ups are made by the next pump, not by this call.
    EvtOsReleaseButtonCapture(m_context, 0);
    EXPECT_EQ(PlatWindowGetCapture(), 0u) << "the window model lets go at once";
    std::vector<Ev> events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_MOUSE_UP, EVENT_MOUSE_UP}));
    EXPECT_EQ(events[0].W(0), 0u);
    EXPECT_EQ(events[1].W(0), 2u);
    EXPECT_EQ(events[1].W(4), 0u) << "no button left down";
    EXPECT_FALSE(EventOsIsButtonDown(0));
    EXPECT_FALSE(EventOsIsButtonDown(2));
    // The physical releases that follow find nothing down and make no second up.
    Button(0, false, 100, 100);
    Button(2, false, 100, 100);
    EXPECT_TRUE(Step().empty());
    // The next press captures again.
    Button(1, true, 50, 50);
    // The made-up releases must leave no stale state behind: a fresh press gives exactly one down
    // and takes the capture again.
    EXPECT_EQ(Ids(Step()), (std::vector<unsigned>{EVENT_MOUSE_DOWN}));
    EXPECT_EQ(PlatWindowGetCapture(), m_window);
}

TEST_F(EvtOsTest, AReplayLeavesTheLiveCaptureAlone) {
    Size(800, 600);
    Button(0, true);
    Step();
    m_context->flags |= EVENT_FLAG_PLAYBACK;
    AssertCapture reports;
    EvtOsReleaseButtonCapture(m_context, 0);
    // In playback the call returns without an assertion report, even though a button is down and
    // the window holds the capture.
    EXPECT_TRUE(reports.Reports().empty());
    EXPECT_EQ(PlatWindowGetCapture(), m_window);
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(EventOsIsButtonDown(0));
}

TEST_F(EvtOsTest, ReleasingWithNoButtonDownIsReportedAndChangesNothing) {
    Size(800, 600);
    Step();
    // Setting the capture directly leaves the delivered button state at zero, which is the
    // condition the call has to report.
    PlatWindowSetCapture(m_window); // held by someone else's doing, not a delivered press
    {
        // The inner block ends the collecting of reports. The same call further down has to be
        // fatal, not merely recorded.
        AssertCapture reports;
        EvtOsReleaseButtonCapture(m_context, 0);
        EXPECT_TRUE(reports.Saw("s_asyncState.buttonState"));
    }
    EXPECT_EQ(PlatWindowGetCapture(), m_window);
    EXPECT_TRUE(Step().empty());
    EXPECT_ASSERT_DEATH(EvtOsReleaseButtonCapture(m_context, 0), "s_asyncState.buttonState");
}

// ---- gamepads --------------------------------------------------------------------------------

TEST_F(EvtOsTest, GamepadConnectAxesButtonsAndUnplug) {
    PlatGamepadRaw raw = {};
    raw.buttons = PLAT_PAD_A;
    raw.thumbLX = 32767;
    PlatGamepadFakeSet(1, &raw);
    std::vector<Ev> events = Step();
    // The connect event comes first, so a handler knows the pad before its axes and buttons
    // arrive.
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_PAD_CONNECTED, EVENT_PAD_AXES, EVENT_PAD_BUTTON_DOWN}));
    EXPECT_EQ(events[0].words, (std::vector<uint32_t>{1}));
    EXPECT_EQ(events[1].W(0), 1u);
    EXPECT_NEAR(events[1].F(1), 1.0f, 0.01f);
    EXPECT_EQ(events[2].words, (std::vector<uint32_t>{1, 1})); // pad 1, bit 1 (A)
    EXPECT_TRUE(Step().empty());                               // nothing changed

    // A stays held and makes no second down; only the bits that changed, B and Y, give events.
    raw.buttons = PLAT_PAD_A | PLAT_PAD_B | PLAT_PAD_Y;
    PlatGamepadFakeSet(1, &raw);
    events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_PAD_BUTTON_DOWN, EVENT_PAD_BUTTON_DOWN}));
    EXPECT_EQ(events[0].W(1), 2u); // lowest bit first
    EXPECT_EQ(events[1].W(1), 4u);

    PlatGamepadFakeSet(1, nullptr); // unplugged with buttons held
    events = Step();
    // The stick was pushed fully over, so its return to rest gives an axes event. Then each held
    // button goes up, and the disconnect comes last.
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_PAD_AXES, EVENT_PAD_BUTTON_UP, EVENT_PAD_BUTTON_UP,
                                                  EVENT_PAD_BUTTON_UP, EVENT_PAD_DISCONNECTED}));
    EXPECT_EQ(events[1].W(1), 1u);
    EXPECT_EQ(events[4].words, (std::vector<uint32_t>{1}));
}

TEST_F(EvtOsTest, PadWithHeldButtonUnplugsWithItsButtonUpThenDisconnect) {
    PlatGamepadRaw raw = {};
    raw.buttons = PLAT_PAD_START;
    PlatGamepadFakeSet(0, &raw);
    Step();
    PlatGamepadFakeSet(0, nullptr);
    std::vector<Ev> events = Step();
    // The sticks were at rest, so no axes event comes before the button-up, unlike an unplug with
    // a stick pushed.
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_PAD_BUTTON_UP, EVENT_PAD_DISCONNECTED}));
    EXPECT_EQ(events[0].words, (std::vector<uint32_t>{0, 5})); // START is bit 5
}

// ---- the input method's records ----------------------------------------------------------

TEST_F(EvtOsTest, InputMethodRecordsAreCopiedAndFreed) {
    OsInputImeHooks hooks = {};
    hooks.translatePosted = [](const OsInputMsg*, OsInputRecord* record) {
        // A composition of "ab" with one run, as the input-method layer builds it.
        const uint32_t textBytes = 3 * 2, runBytes = 12;
        // The test never frees this block. It is handed over through the pointer in the record,
        // and the code that takes the record has to release it after copying.
        uint8_t* p = (uint8_t*)MEM_ALLOC(32 + textBytes + runBytes, MEM_FLAG_ZERO);
        // Eight words make the 32-byte head, and the last two give the sizes of what follows: 6
        // bytes of text with its terminator, then 12 bytes of runs, which stay zero.
        const uint32_t head[8] = {0, 2, 2, 1, 0, 1, textBytes, runBytes};
        MemCopy(p, head, 32);
        const char16_t text[3] = {u'a', u'b', 0};
        MemCopy(p + 32, text, textBytes);
        *record = OsInputRecord{OS_INPUT_IME_COMPOSITION, 0, 0, 0, 0, (uintptr_t)p};
        return true;
    };
    hooks.translateMessage = [](const OsInputMsg*, OsInputRecord* record) {
        *record = OsInputRecord{OS_INPUT_IME_STATE, 1, 0, 0x10001, 3, 0};
        return true;
    };
    OsInputSetImeHooks(&hooks);
    // This message goes through the input layer's own posting and reaches translatePosted, while
    // the window message below it reaches translateMessage.
    OsInputMsg posted = {m_window, 0x8008, 0, 0, 0};
    OsInputPostMessage(&posted);
    PlatWindowPostMessage(m_window, PLAT_WM_IME_NOTIFY, 0, 0);
    std::vector<Ev> events = Step();
    // The hooks are shared by all tests, so they are taken out before the first ASSERT, which
    // would leave the test at once on a failure.
    OsInputSetImeHooks(nullptr);
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_IME_COMPOSITION, EVENT_IME_STATE}));
    // The payload is 9 words and 18 bytes, 54 bytes in all. Take keeps whole words only: 9 + 4 =
    // 13.
    ASSERT_EQ(events[0].words.size(), 9u + 18 / 4);
    EXPECT_EQ(events[0].W(8), 18u); // text and run bytes
    // Two 16-bit characters share a word, the first in the lower half: 0x00620061.
    EXPECT_EQ(events[0].W(9), (uint32_t)(u'a' | u'b' << 16));
    EXPECT_EQ(events[1].words, (std::vector<uint32_t>{1, 0x10001, 3}));
    EXPECT_EQ(EventOsGetImeValue(), 0x10001u);
    EXPECT_EQ(EventOsGetImeFlags(), 3u);
    // Sets the state directly, with no event queued or delivered, and the queries follow at once.
    EventOsSetImeState(0, 4);
    EXPECT_EQ(EventOsGetImeValue(), 0u);
    EXPECT_EQ(EventOsGetImeFlags(), 4u);
}

TEST(EvtOsDeathTest, StateQueriesAreBounded) {
    // KEYS and BUTTONS are one past the last valid index, so these are the smallest values that
    // have to be refused.
    EXPECT_ASSERT_DEATH(EventOsIsKeyDown(KEYS), "key < KEYS");
    EXPECT_ASSERT_DEATH(EventOsIsKeyToggled(KEYS), "key < KEYS");
    EXPECT_ASSERT_DEATH(EventOsIsButtonDown(BUTTONS), "button < BUTTONS");
}

} // namespace

} // namespace EvtOsTestLocal
