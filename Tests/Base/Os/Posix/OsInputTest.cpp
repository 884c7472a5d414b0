// Keyboard and mouse input: window messages of the headless window model into input
// records, the capture, relative mode, the queue trim and the key tables.
#include "Base/Os/Posix/OsInput.h"

#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OsInputTestLocal {

namespace {

// Passes the model window's messages straight to the input layer. Being the window's own
// procedure, it can be replaced by a test that needs to act during dispatch.
intptr_t GameWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return OsInputWindowProc(window, message, wParam, lParam);
}

// A comparable copy of the record fields under test. Equality covers all five, so expected values
// must also state the fields that should stay zero.
struct Rec {
    uint32_t kind;
    int32_t x, y, value;
    uint32_t flags;
    bool operator==(const Rec& o) const {
        return kind == o.kind && x == o.x && y == o.y && value == o.value && flags == o.flags;
    }
};

// Lets a failed comparison print its records. It has to stay in the namespace of Rec to be found
// by argument-dependent lookup, and it switches back to decimal because std::hex persists on the
// stream.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << "{kind " << r.kind << ", x " << r.x << ", y " << r.y << ", value " << r.value << ", flags 0x"
              << std::hex << r.flags << std::dec << "}";
}

// Shorthand for records without a position; character records use it as well, with the character
// as the value.
Rec Key(uint32_t kind, int32_t key, uint32_t flags = 0) {
    return Rec{kind, 0, 0, key, flags};
}

// Every test starts with one focused window, an empty input queue and no input method. Input
// travels in two steps: Pump dispatches window messages, whose procedure queues them, and
// OsInputGetInput then turns queued messages into records.
class OsInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        OsInputSetImeHooks(nullptr);
        m_window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        // A fatal failure here makes the framework skip the test body, so no test runs on window
        // 0.
        ASSERT_NE(m_window, 0u);
        PlatWindowSetProc(m_window, GameWindowProc);
        // The client area starts at (100, 50) on the screen and its centre is (400, 300) in client
        // terms, thus (500, 350) on the screen. The relative mode and wheel tests rely on these
        // numbers.
        PlatWindowSetClientRect(m_window, 100, 50, 800, 600);
        PlatWindowSetFocus(m_window);
    }
    void TearDown() override {
        OsInputSetImeHooks(nullptr);
        OsInputResetForTests();
        PlatWindowResetModel();
    }
    // Dispatches every waiting message; returns the quit flag.
    static int Pump() {
        int quit = 0;
        while (OsInputPumpMessage(&quit)) {
        }
        return quit;
    }
    // Pumps first, then reads until nothing is left, so a later call returns just what arrived in
    // between. Some tests call it only to discard records they do not check.
    static std::vector<Rec> Records() {
        Pump();
        std::vector<Rec> out;
        OsInputRecord r;
        while (OsInputGetInput(&r))
            out.push_back(Rec{r.kind, r.x, r.y, r.value, r.flags});
        return out;
    }
    // Takes a scan code, the physical position of a key, not the program's key code. The extended
    // flag tells apart keys that share a scan code, and the system flag marks keys sent while Alt
    // is involved.
    void Press(uint32_t scan, bool extended = false, bool system = false) {
        PlatWindowInjectKey(m_window, scan, extended, true, system);
    }
    void Release(uint32_t scan, bool extended = false, bool system = false) {
        PlatWindowInjectKey(m_window, scan, extended, false, system);
    }
    uint32_t m_window = 0;
};

// ---- keys ----------------------------------------------------------------------------------

TEST_F(OsInputTest, KeyPressesBecomeKeyCodes) {
    struct Case {
        const char* name;
        uint32_t scan;
        bool extended;
        int32_t key;
    };
    // Many rows come in pairs with one scan code: 0x53 gives 19 when extended and 92 when not.
    // Dropping the extended flag would merge the pad with the separate navigation keys. A key
    // without a code of its own still yields a record, with value 116.
    const Case cases[] = {
        {"F4", 0x3E, false, 35},
        {"A", 0x1E, false, 65},
        {"Delete beside Home", 0x53, true, 19},
        {"Delete on the pad, Num Lock off", 0x53, false, 92},
        {"Up arrow", 0x48, true, 31},
        {"pad 8 without Num Lock", 0x48, false, 103},
        {"pad Enter", 0x1C, true, 105},
        {"Enter", 0x1C, false, 20},
        {"pad divide (extended slash)", 0x35, true, 93},
        {"slash", 0x35, false, 15},
        {"right Ctrl", 0x1D, true, 115},
        {"right Alt", 0x38, true, 114},
        {"Num Lock", 0x45, true, 11},
        {"Print Screen", 0x37, true, 16},
        {"pad 5 (Clear)", 0x4C, false, 100},
        {"key without a code (102nd key)", 0x56, false, 116},
    };
    for (const Case& c : cases) {
        Press(c.scan, c.extended);
        Release(c.scan, c.extended);
        // The up record has the repeat flag even after a single press, so on a release the flag
        // says nothing about auto-repeat.
        std::vector<Rec> expected = {Key(OS_INPUT_KEY_DOWN, c.key), Key(OS_INPUT_KEY_UP, c.key, OS_INPUT_FLAG_REPEAT)};
        EXPECT_EQ(Records(), expected) << c.name;
    }
}

TEST_F(OsInputTest, AltF4AndAltEnterStayWithTheSystem) {
    Press(0x38, false, true); // Alt: a system key itself
    Press(0x3E, false, true); // F4 with Alt down
    Release(0x3E, false, true);
    Press(0x1C, false, true); // Enter with Alt down
    Release(0x1C, false, true);
    Release(0x38, false, true);
    // F4 and Enter produce up records with no matching down, so code that reads the records has to
    // accept a release it saw no press for.
    std::vector<Rec> expected = {Key(OS_INPUT_KEY_DOWN, 0), Key(OS_INPUT_KEY_UP, 35, OS_INPUT_FLAG_REPEAT),
                                 Key(OS_INPUT_KEY_UP, 20, OS_INPUT_FLAG_REPEAT),
                                 Key(OS_INPUT_KEY_UP, 0, OS_INPUT_FLAG_REPEAT)};
    EXPECT_EQ(Records(), expected); // no down records for F4 and Enter
}

TEST_F(OsInputTest, HeldKeyRepeatsWithTheRepeatFlagAfterTheFirst) {
    // Presses without a release between them are what the system sends for a held key.
    for (int i = 0; i < 3; ++i)
        Press(0x1E);
    std::vector<Rec> expected = {Key(OS_INPUT_KEY_DOWN, 65), Key(OS_INPUT_KEY_DOWN, 65, OS_INPUT_FLAG_REPEAT),
                                 Key(OS_INPUT_KEY_DOWN, 65, OS_INPUT_FLAG_REPEAT)};
    EXPECT_EQ(Records(), expected);
}

TEST_F(OsInputTest, KeysTheInputMethodTookGiveNoRecord) {
    // Posted directly because Press would send the real key. The scan code sits in bits 16 and up
    // of lParam and the repeat count of 1 in the low bits; despite the valid scan code, no record
    // may appear.
    PlatWindowPostMessage(m_window, PLAT_WM_KEYDOWN, PLAT_VK_PROCESSKEY, 0x1E << 16 | 1);
    EXPECT_TRUE(Records().empty());
}

TEST_F(OsInputTest, CharactersSkipControlCodes) {
    PlatWindowInjectChar(m_window, u'a', false);
    PlatWindowInjectChar(m_window, 8, false);   // Backspace
    PlatWindowInjectChar(m_window, 127, false); // Ctrl+Backspace
    PlatWindowInjectChar(m_window, u'é', true);
    std::vector<Rec> expected = {Key(OS_INPUT_CHAR, u'a'), Key(OS_INPUT_CHAR, u'é', OS_INPUT_FLAG_REPEAT)};
    EXPECT_EQ(Records(), expected);
}

TEST_F(OsInputTest, KeyToCharFollowsTheLayout) {
    struct Case {
        uint32_t layout;
        uint32_t key;
        char16_t expected;
    };
    // A key code names a position on the US layout, and the active layout decides the character
    // there: 65 gives 'a' on US and 'q' on French. A result of 0 means that the key has no
    // character.
    const Case cases[] = {
        {PLAT_LAYOUT_US, 65, u'a'},   {PLAT_LAYOUT_FRENCH, 65, u'q'}, // the US A position
        {PLAT_LAYOUT_US, 81, u'q'},   {PLAT_LAYOUT_FRENCH, 81, u'a'}, {PLAT_LAYOUT_FRENCH, 77, u','},
        {PLAT_LAYOUT_US, 48, u'0'},   {PLAT_LAYOUT_FRENCH, 48, u'à'}, {PLAT_LAYOUT_US, 21, u' '},
        {PLAT_LAYOUT_US, 14, u';'},   {PLAT_LAYOUT_FRENCH, 14, u'm'}, {PLAT_LAYOUT_US, 116, 0}, // no row
        {PLAT_LAYOUT_FRENCH, 116, 0}, {PLAT_LAYOUT_US, 16, 0},                                  // Print Screen: no row
        {PLAT_LAYOUT_US, 44, 0},                                                                // an unused code
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PlatWindowSetKeyboardLayout(c.layout));
        EXPECT_EQ(OsInputKeyToChar(c.key), c.expected)
            << "layout " << std::hex << c.layout << std::dec << " key " << c.key;
    }
}

TEST_F(OsInputTest, AsyncKeyStateOfTheFiveKeysItKnows) {
    struct Case {
        uint32_t key;
        uint32_t scan;
        bool extended;
    };
    const Case cases[] = {{0, 0x38, false}, {1, 0x1D, false}, {2, 0x36, false}, {21, 0x39, false}, {30, 0x4D, true}};
    // Nothing is pumped in this loop, so the answers must come from the live key state and not
    // from the message queue.
    for (const Case& c : cases) {
        EXPECT_FALSE(OsInputIsKeyDownAsync(c.key));
        Press(c.scan, c.extended);
        EXPECT_TRUE(OsInputIsKeyDownAsync(c.key)) << c.key; // before any message is pumped
        Release(c.scan, c.extended);
        EXPECT_FALSE(OsInputIsKeyDownAsync(c.key));
    }
}

TEST(OsInputDeathTest, KeyQueriesRefuseOtherKeys) {
    EXPECT_ASSERT_DEATH(OsInputIsKeyDownAsync(68), "No valid case for switch variable 'key'"); // D
    // Each query has its own set of accepted keys: code 0 is valid for OsInputIsKeyDownAsync but
    // refused here.
    EXPECT_ASSERT_DEATH(OsInputIsKeyDown(0), "No valid case for switch variable 'key'");
    EXPECT_ASSERT_DEATH(OsInputIsKeyToggled(11), "No valid case for switch variable 'key'");
}

TEST_F(OsInputTest, ShiftStateFollowsTheMessagesTaken) {
    Press(0x2A);
    // This is the opposite of the async query: the state changes when the message is dispatched,
    // so it agrees with the input processed so far.
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SHIFT)); // not taken from the queue yet
    Pump();
    EXPECT_TRUE(OsInputIsKeyDown(OS_KEY_SHIFT));
    Release(0x2A);
    Pump();
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SHIFT));
}

TEST_F(OsInputTest, CapsLockTogglesOnEachPress) {
    const bool expected[] = {true, false, true};
    for (bool toggled : expected) {
        Press(0x3A);
        Release(0x3A);
        // Starting from off, three presses give on, off, on. No message is pumped before asking.
        EXPECT_EQ(OsInputIsKeyToggled(OS_KEY_CAPS_LOCK), toggled);
    }
}

// ---- mouse ---------------------------------------------------------------------------------

TEST_F(OsInputTest, CaptureIsReleasedOnlyAfterTheLastButtonUp) {
    struct Case {
        const char* name;
        unsigned firstUp, secondUp;
    };
    // Both release orders are tried, so the capture cannot depend on one particular button: it has
    // to last until no button is down.
    const Case cases[] = {{"left first", 0, 2}, {"right first", 2, 0}};
    for (const Case& c : cases) {
        PlatWindowInjectButton(m_window, 0, true, false, 10, 20);
        PlatWindowInjectButton(m_window, 2, true, false, 10, 20);
        // Dispatches the two presses, which takes the capture, and discards their records so that
        // only the last release is compared below.
        Records();
        EXPECT_EQ(PlatWindowGetCapture(), m_window) << c.name;
        PlatWindowInjectButton(m_window, c.firstUp, false, false, 10, 20);
        Records();
        EXPECT_EQ(PlatWindowGetCapture(), m_window) << c.name;
        PlatWindowInjectButton(m_window, c.secondUp, false, false, 10, 20);
        std::vector<Rec> expected = {Rec{OS_INPUT_MOUSE_UP, 10, 20, (int32_t)c.secondUp, 0}};
        EXPECT_EQ(Records(), expected) << c.name;
        EXPECT_EQ(PlatWindowGetCapture(), 0u) << c.name;
    }
}

TEST_F(OsInputTest, ButtonsMovesAndWheelCarryClientPositions) {
    PlatWindowInjectButton(m_window, 1, true, false, 5, 6);
    PlatWindowInjectButton(m_window, 1, false, false, 5, 6);
    PlatWindowInjectButton(m_window, 0, true, true, 7, 8); // double click
    PlatWindowInjectButton(m_window, 0, false, false, 7, 8);
    PlatWindowInjectButton(m_window, 3, true, false, 1, 2);
    PlatWindowInjectButton(m_window, 4, true, false, 1, 2);
    PlatWindowInjectMouseMove(m_window, 300, 400);
    PlatWindowInjectWheel(m_window, -120, 30, 40); // the message carries the screen position
    // Button records carry the button number as value, and a double click sets flag 1 on the press
    // but not on its release. The wheel message holds the screen position (130, 90), and
    // subtracting the client origin (100, 50) gives (30, 40).
    std::vector<Rec> expected = {
        {OS_INPUT_MOUSE_DOWN, 5, 6, 1, 0},     {OS_INPUT_MOUSE_UP, 5, 6, 1, 0},
        {OS_INPUT_MOUSE_DOWN, 7, 8, 0, 1},     {OS_INPUT_MOUSE_UP, 7, 8, 0, 0},
        {OS_INPUT_MOUSE_DOWN, 1, 2, 3, 0},     {OS_INPUT_MOUSE_DOWN, 1, 2, 4, 0},
        {OS_INPUT_MOUSE_MOVE, 300, 400, 0, 0}, {OS_INPUT_MOUSE_WHEEL, 30, 40, -120, 0},
    };
    EXPECT_EQ(Records(), expected);
}

TEST_F(OsInputTest, CaptureLossCountsOnlyWhileButtonsAreDown) {
    // Capture held with no button pressed: losing it ends no drag, so no record is due.
    PlatWindowSetCapture(m_window);
    PlatWindowInjectCaptureLost();
    EXPECT_TRUE(Records().empty());
    PlatWindowInjectButton(m_window, 0, true, false, 1, 1);
    Records();
    PlatWindowInjectCaptureLost();
    std::vector<Rec> expected = {Rec{OS_INPUT_CAPTURE_LOST, 0, 0, 0, 0}};
    EXPECT_EQ(Records(), expected);
    // Button 0 never sent an up message. If its bit were still in the mask, this press would not
    // count as the first one and the capture would not be taken again.
    PlatWindowInjectButton(m_window, 0, true, false, 1, 1); // the mask was cleared: captures again
    Records();
    EXPECT_EQ(PlatWindowGetCapture(), m_window);
}

TEST_F(OsInputTest, RelativeModeReportsMovementAndHoldsTheCursor) {
    // A position away from the centre, so that its restoration at the end can be recognised.
    PlatWindowSetCursorPos(123, 456);
    ASSERT_EQ(OsInputBeginMouseLook(), 1);
    int x, y;
    PlatWindowGetCursorPos(&x, &y);
    EXPECT_EQ(x, 100 + 400); // the centre of the client area, on the screen
    EXPECT_EQ(y, 50 + 300);
    EXPECT_LT(PlatWindowGetCursorCount(), 0); // hidden
    PlatWindowInjectMouseMove(m_window, 410, 290);
    PlatWindowInjectMouseMove(m_window, 395, 300);
    // Both deltas are measured from the client centre (400, 300), because the cursor returns there
    // after each move: 410 - 400 is 10, and 395 - 400 is -5. Measured from the previous position,
    // the second would be -15 and 10.
    std::vector<Rec> expected = {{OS_INPUT_MOUSE_MOVE, 10, -10, 0, 0}, {OS_INPUT_MOUSE_MOVE, -5, 0, 0, 0}};
    EXPECT_EQ(Records(), expected);
    PlatWindowGetCursorPos(&x, &y);
    EXPECT_EQ(x, 500); // put back after each move
    EXPECT_EQ(y, 350);
    OsInputEndMouseLook();
    PlatWindowGetCursorPos(&x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 456);
    EXPECT_EQ(PlatWindowGetCursorCount(), 0);
    // The hide count is shared and additive, so an unguarded second end would raise it to 1.
    OsInputEndMouseLook(); // a second end shows nothing more
    EXPECT_EQ(PlatWindowGetCursorCount(), 0);
}

TEST_F(OsInputTest, RelativeModeNeedsAFocusWindow) {
    PlatWindowSetFocus(0);
    // The refusal must come before the cursor is hidden, since a caller that gets 0 has no mode to
    // end.
    EXPECT_EQ(OsInputBeginMouseLook(), 0);
    EXPECT_EQ(PlatWindowGetCursorCount(), 0);
}

// ---- other messages ------------------------------------------------------------------------

TEST_F(OsInputTest, WindowMessagesBecomeRecords) {
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        std::vector<Rec> expected;
    };
    // Size and position pack two 16-bit halves: 600 << 16 | 800 is width 800 and height 600.
    // Positions are signed: 0xFFFB0014 holds 20 in the low half and 0xFFFB, which is -5 and not
    // 65531, in the high half. Activation is reduced to 0 or 1, so wParam 2 gives 1. Of the three
    // device change codes tried, 0x8000 reports 1, 0x8004 reports 0 and 0x0007 is ignored.
    const Case cases[] = {
        {PLAT_WM_SIZE, 0, 600 << 16 | 800, {{OS_INPUT_SIZE, 800, 600, 0, 0}}},
        {PLAT_WM_MOVE, 0, 0xFFFB0014, {{OS_INPUT_WINDOW_MOVE, 20, -5, 0, 0}}},
        {PLAT_WM_ACTIVATE, 0, 0, {{OS_INPUT_WINDOW_ACTIVATE, 0, 0, 0, 0}}},
        {PLAT_WM_ACTIVATE, 2, 0, {{OS_INPUT_WINDOW_ACTIVATE, 0, 0, 1, 0}}},
        {PLAT_WM_ACTIVATEAPP, 1, 0, {{OS_INPUT_APP_ACTIVATE, 0, 0, 1, 0}}},
        {PLAT_WM_SETFOCUS, 0, 0, {{OS_INPUT_SET_FOCUS, 0, 0, 0, 0}}},
        {PLAT_WM_KILLFOCUS, 0, 0, {{OS_INPUT_KILL_FOCUS, 0, 0, 0, 0}}},
        {PLAT_WM_MOUSELEAVE, 0, 0, {{OS_INPUT_MOUSE_LEAVE, 0, 0, 0, 0}}},
        {PLAT_WM_DEVICECHANGE, 0x8000, 0, {{OS_INPUT_DEVICE_CHANGE, 0, 0, 1, 0}}},
        {PLAT_WM_DEVICECHANGE, 0x8004, 0, {{OS_INPUT_DEVICE_CHANGE, 0, 0, 0, 0}}},
        {PLAT_WM_DEVICECHANGE, 0x0007, 0, {}},
        {0x8000, 0, 0, {{OS_INPUT_PRIVATE_0, 0, 0, 0, 0}}},
        {0x8001, 0, 0, {{OS_INPUT_PRIVATE_1, 0, 0, 0, 0}}},
        {PLAT_WM_TIMER, 1, 0, {{OS_INPUT_TIMER, 0, 0, 0, 0}}},
        {PLAT_WM_IME_COMPOSITION, 0, 0, {}}, // no input method: nothing
    };
    for (const Case& c : cases) {
        PlatWindowPostMessage(m_window, c.message, c.wParam, c.lParam);
        EXPECT_EQ(Records(), c.expected) << "message 0x" << std::hex << c.message;
    }
}

TEST_F(OsInputTest, PumpReportsQuitAndKeepsTheFpuPrecision) {
    // Lowers the precision inside the dispatch, so the pump itself has to restore it;
    // floating-point code after the pump would otherwise silently lose accuracy.
    PlatWindowSetProc(m_window, [](uint32_t w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        OsSetFpuPrecision(OS_FPU_PRECISION_24); // as a foreign library might
        return OsInputWindowProc(w, m, wp, lp);
    });
    uint32_t before = OsGetFpuPrecision();
    PlatWindowInjectChar(m_window, u'x', false);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(OsGetFpuPrecision(), before);
    PlatWindowPostQuit(0);
    EXPECT_EQ(Pump(), 1);
    std::vector<Rec> expected = {Key(OS_INPUT_CHAR, u'x')};
    // The character was queued by the first pump and is still readable after the quit, which adds
    // no record of its own.
    EXPECT_EQ(Records(), expected);
}

TEST_F(OsInputTest, FilterOfTheInputMethodDecidesTheDefaultProcedure) {
    OsInputImeHooks hooks = {};
    // Claims character messages and leaves all others alone, which gives one message for each
    // outcome below.
    hooks.filterMessage = [](OsInputMsg* msg) { return msg->message == PLAT_WM_CHAR; };
    OsInputSetImeHooks(&hooks);
    // The procedure is called directly, without the pump. Its result follows the filter: 1 for the
    // claimed character, 0 for the key. Queueing happens in either case.
    EXPECT_EQ(OsInputWindowProc(m_window, PLAT_WM_CHAR, u'z', 1), 1);
    EXPECT_EQ(OsInputWindowProc(m_window, PLAT_WM_KEYDOWN, 0x5A, 0x2C << 16 | 1), 0);
    std::vector<Rec> expected = {Key(OS_INPUT_CHAR, u'z'), Key(OS_INPUT_KEY_DOWN, 90)}; // both still queued
    EXPECT_EQ(Records(), expected);
}

TEST_F(OsInputTest, PageKeysReachTheSystemWithoutAnInputMethod) {
    // With no hooks installed, the key press is injected into the system. The async state
    // therefore shows it before any pump, and the focused window then receives it as an ordinary
    // key press.
    OsInputPressPageDown();
    EXPECT_TRUE(PlatWindowIsKeyDownAsync(0x22));
    OsInputPressPageUp();
    EXPECT_TRUE(PlatWindowIsKeyDownAsync(0x21));
    // Down records only: the calls press the keys and do not release them.
    std::vector<Rec> expected = {Key(OS_INPUT_KEY_DOWN, OS_KEY_PAGE_DOWN), Key(OS_INPUT_KEY_DOWN, OS_KEY_PAGE_UP)};
    EXPECT_EQ(Records(), expected);
}

// ---- queue trim ----------------------------------------------------------------------------

TEST_F(OsInputTest, UnreadMessagesAreDroppedAfterTwoTrims) {
    Press(0x1E);
    Pump(); // queued, not read
    // A queued message survives two trims unread and goes at the third. At the last trim below, A
    // has reached its third but B only its first, so B remains.
    OsInputTrimQueue(m_window);
    OsInputTrimQueue(m_window);
    Press(0x30); // B, arrives after the first two trims
    Pump();
    OsInputTrimQueue(m_window); // A: unread through two trims, gone
    std::vector<Rec> expected = {Key(OS_INPUT_KEY_DOWN, 66)};
    EXPECT_EQ(Records(), expected);
}

TEST_F(OsInputTest, UnreadCloseDestroysTheWindowWhenTrimmed) {
    PlatWindowPostMessage(m_window, PLAT_WM_CLOSE, 0, 0);
    Pump();
    OsInputTrimQueue(m_window);
    OsInputTrimQueue(m_window);
    // Still alive after two trims: the program has had its chance to read the close request, but
    // the message has not expired yet.
    EXPECT_TRUE(PlatWindowIsWindow(m_window));
    OsInputTrimQueue(m_window);
    // Dropping the unread close carries it out, so a window can still be closed when nobody reads
    // its input.
    EXPECT_FALSE(PlatWindowIsWindow(m_window));
    EXPECT_TRUE(Records().empty());
}

TEST_F(OsInputTest, ReadCloseDestroysTheWindowOnceWithoutARecord) {
    // A second window is needed because the first one is gone by the time the queue is trimmed.
    uint32_t other = PlatWindowCreate(u"QvGame", u"Other", true);
    PlatWindowPostMessage(m_window, PLAT_WM_CLOSE, 0, 0);
    Pump();
    // Reading is what destroys the window: the close is handled inside OsInputGetInput and yields
    // no record, whereas Pump merely queued it.
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(PlatWindowIsWindow(m_window));
    for (int i = 0; i < 3; ++i)
        OsInputTrimQueue(other); // a trim must not close anything else for it
    EXPECT_TRUE(PlatWindowIsWindow(other));
}

TEST_F(OsInputTest, ReadMessagesLeaveAtTheNextTrim) {
    // A read message does not wait for three trims. Fifty rounds pass 100 messages through the
    // queue, so entries that failed to leave would pile up or be read again, and the count of 2
    // would fail.
    for (int round = 0; round < 50; ++round) {
        Press(0x1E);
        Release(0x1E);
        EXPECT_EQ(Records().size(), 2u);
        OsInputTrimQueue(m_window);
    }
    Press(0x30);
    std::vector<Rec> expected = {Key(OS_INPUT_KEY_DOWN, 66)}; // nothing old comes back
    EXPECT_EQ(Records(), expected);
}

} // namespace

} // namespace OsInputTestLocal
