// What the desktop says, as the model's messages: real key presses (XTest) under a US
// and a German layout, held keys, the mouse, the focus and the close button.
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsWindow.h"

#include <chrono>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The filter for the key tests: mouse, focus and paint traffic is left out, so a whole sequence
// can be compared exactly.
const std::vector<uint32_t> kKeyMessages = {PLAT_WM_KEYDOWN,    PLAT_WM_KEYUP,    PLAT_WM_CHAR,
                                            PLAT_WM_SYSKEYDOWN, PLAT_WM_SYSKEYUP, PLAT_WM_SYSCHAR};

struct Step {
    KeySym key; // named under the US layout, so the same physical key under any layout
    bool down;
};
// Only the id and wParam are compared; the window and lParam are not part of the expectation, and
// the tests that care about lParam check it on their own.
struct Expected {
    uint32_t message;
    uintptr_t wParam;
};

// Gives each test one focused model window whose client area starts at screen position 100,100 and
// measures 300 by 200; the mouse and cursor tests calculate with these numbers.
class DesktopInputTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on without a working X connection.
        if (HasFatalFailure())
            return;
        m_window = ShowWindow(u"Input", 100, 100, 300, 200);
        m_xWindow = FindXWindow("Input");
        ASSERT_NE(m_xWindow, 0u);
        ASSERT_TRUE(Focus(m_window, m_xWindow));
        // The window's own showing and focusing produce messages. They are waited for here and
        // then dropped by the empty Take, or the exact counts in the tests would include them.
        Settle();
        Take({});
    }
    // Looks the key up in the layout active at the moment of the call, so the same name can give
    // another physical key after a layout change. The result is 0 when no key carries the symbol.
    KeyCode Code(KeySym key) { return XKeysymToKeycode(m_x, key); }
    // Queues all steps at once and then lets the desktop go quiet. The last XTest argument is a
    // delay in milliseconds; CurrentTime is 0, so the events follow each other without a pause.
    void Press(const std::vector<Step>& steps) {
        for (const Step& s : steps)
            XTestFakeKeyEvent(m_x, Code(s.key), s.down, CurrentTime);
        Settle();
    }
    // Turns messages into text, one "id:wParam" pair in hex for each, so that a failed comparison
    // prints both whole sequences. A wParam of 'A' reads 0x41. The longest pair takes 30
    // characters, well within the buffer.
    static std::string Describe(const std::vector<PlatMsg>& messages) {
        std::string out;
        char line[64];
        for (const PlatMsg& m : messages) {
            snprintf(line, sizeof(line), "%#x:%#lx ", m.message, (unsigned long)m.wParam);
            out += line;
        }
        return out;
    }
    // Wraps the expectations as messages with a zero window and lParam, which the other overload
    // does not print, so both sides of a comparison are formatted by the same code.
    static std::string Describe(const std::vector<Expected>& expected) {
        std::vector<PlatMsg> messages;
        for (const Expected& e : expected)
            messages.push_back(PlatMsg{0, e.message, e.wParam, 0});
        return Describe(messages);
    }
    // The match is exact: a missing, extra or reordered key message fails. Taking the messages
    // also leaves the record empty for the next case.
    void ExpectKeys(const std::vector<Step>& steps, const std::vector<Expected>& expected) {
        Press(steps);
        const std::vector<PlatMsg> got = Take(kKeyMessages);
        EXPECT_EQ(Describe(got), Describe(expected));
    }

    // The model's handle for the window; m_xWindow is the X server's id of the same window.
    // PlatWindow calls take the first, Xlib calls the second.
    uint32_t m_window = 0;
    Window m_xWindow = 0;
};

TEST_F(DesktopInputTest, KeysArriveAsTheUsLayoutSendsThem) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Expected> expected;
    };
    // The cases run in turn on one keyboard, so each must release what it presses and Num Lock is
    // toggled back. A character message comes between its key's down and up; Shift, Left and Num
    // Lock give none. F10 and keys pressed with Alt use the SYS variants.
    const Case cases[] = {
        {"A", {{XK_a, true}, {XK_a, false}}, {{PLAT_WM_KEYDOWN, 'A'}, {PLAT_WM_CHAR, 'a'}, {PLAT_WM_KEYUP, 'A'}}},
        {"Shift+A",
         {{XK_Shift_L, true}, {XK_a, true}, {XK_a, false}, {XK_Shift_L, false}},
         {{PLAT_WM_KEYDOWN, 0x10},
          {PLAT_WM_KEYDOWN, 'A'},
          {PLAT_WM_CHAR, 'A'},
          {PLAT_WM_KEYUP, 'A'},
          {PLAT_WM_KEYUP, 0x10}}},
        {"Enter",
         {{XK_Return, true}, {XK_Return, false}},
         {{PLAT_WM_KEYDOWN, 0x0D}, {PLAT_WM_CHAR, 0x0D}, {PLAT_WM_KEYUP, 0x0D}}},
        {"Left", {{XK_Left, true}, {XK_Left, false}}, {{PLAT_WM_KEYDOWN, 0x25}, {PLAT_WM_KEYUP, 0x25}}},
        {"Num Lock, pad 5, Num Lock",
         {{XK_Num_Lock, true},
          {XK_Num_Lock, false},
          {XK_KP_Begin, true},
          {XK_KP_Begin, false},
          {XK_Num_Lock, true},
          {XK_Num_Lock, false}},
         {{PLAT_WM_KEYDOWN, 0x90},
          {PLAT_WM_KEYUP, 0x90},
          {PLAT_WM_KEYDOWN, 0x65},
          {PLAT_WM_CHAR, '5'},
          {PLAT_WM_KEYUP, 0x65},
          {PLAT_WM_KEYDOWN, 0x90},
          {PLAT_WM_KEYUP, 0x90}}},
        {"F10", {{XK_F10, true}, {XK_F10, false}}, {{PLAT_WM_SYSKEYDOWN, 0x79}, {PLAT_WM_SYSKEYUP, 0x79}}},
        {"Alt+Q",
         {{XK_Alt_L, true}, {XK_q, true}, {XK_q, false}, {XK_Alt_L, false}},
         {{PLAT_WM_SYSKEYDOWN, 0x12},
          {PLAT_WM_SYSKEYDOWN, 'Q'},
          {PLAT_WM_SYSCHAR, 'q'},
          {PLAT_WM_SYSKEYUP, 'Q'},
          {PLAT_WM_SYSKEYUP, 0x12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectKeys(c.steps, c.expected);
    }
    // The scan code and the extended bit travel with the key: Left is an extended key.
    Press({{XK_Left, true}, {XK_Left, false}});
    const std::vector<PlatMsg> left = Take({PLAT_WM_KEYDOWN});
    ASSERT_EQ(left.size(), 1u);
    // The mask keeps bits 16 to 24 of lParam: the scan code 0x4B and, above it, the extended bit.
    // The repeat count in the low word and the state bits at the top are ignored.
    EXPECT_EQ((uint32_t)left[0].lParam & 0x01FF0000u, 0x014B0000u);
}

TEST_F(DesktopInputTest, GermanLayoutKeepsTheVirtualKeysAndTypesItsCharacters) {
    // The physical keys, named while the US layout is active.
    const KeyCode zKey = Code(XK_z), qKey = Code(XK_q), rightAlt = Code(XK_Alt_R);
    // Key code 0 means the layout has no such key, and the AltGr part below would then press
    // nothing meaningful.
    ASSERT_NE(rightAlt, 0);
    std::string out;
    ASSERT_EQ(RunWhilePumping("setxkbmap -display " + m_display + " de", &out), 0) << out;
    // The new layout reaches the program as desktop events, so a longer quiet time is allowed
    // before keys are sent; whatever the switch itself caused is then discarded.
    Settle(300);
    Take({});
    // One physical key gives two answers: the virtual key stays 'Z', while the character follows
    // the German layout and is 'y'.
    XTestFakeKeyEvent(m_x, zKey, True, CurrentTime);
    XTestFakeKeyEvent(m_x, zKey, False, CurrentTime);
    Settle();
    EXPECT_EQ(Describe(Take(kKeyMessages)),
              Describe(std::vector<Expected>{{PLAT_WM_KEYDOWN, 'Z'}, {PLAT_WM_CHAR, 'y'}, {PLAT_WM_KEYUP, 'Z'}}));
    // Key code 90 is the key in the US Z position.
    EXPECT_EQ(OsInputKeyToChar(90), u'y');
    EXPECT_EQ(PlatWindowLayoutChar(0x15), u'z'); // and the US Y position types z

    // AltGr+Q types @ as a plain character: AltGr is no Alt.
    XTestFakeKeyEvent(m_x, rightAlt, True, CurrentTime);
    XTestFakeKeyEvent(m_x, qKey, True, CurrentTime);
    XTestFakeKeyEvent(m_x, qKey, False, CurrentTime);
    XTestFakeKeyEvent(m_x, rightAlt, False, CurrentTime);
    Settle();
    const std::vector<PlatMsg> got = Take(kKeyMessages);
    // The exact sequence is left open here. It is enough that an '@' arrives as a plain character
    // and that neither a SYSCHAR nor a SYSKEYDOWN appears anywhere in it.
    bool at = false;
    for (const PlatMsg& m : got) {
        EXPECT_NE(m.message, (uint32_t)PLAT_WM_SYSCHAR) << Describe(got);
        EXPECT_NE(m.message, (uint32_t)PLAT_WM_SYSKEYDOWN) << Describe(got);
        at = at || (m.message == PLAT_WM_CHAR && m.wParam == '@');
    }
    EXPECT_TRUE(at) << Describe(got);
    // The X server is shared by the whole test program and other tests name their keys under the
    // US layout, so it is put back. The last check confirms that the program noticed the change.
    ASSERT_EQ(RunWhilePumping("setxkbmap -display " + m_display + " us", &out), 0) << out;
    Settle(300);
    EXPECT_EQ(OsInputKeyToChar(90), u'z');
}

TEST_F(DesktopInputTest, HeldKeyRepeatsWithThePreviousStateBit) {
    // Repeats start after 100 ms and follow every 20 ms, so the 600 ms hold below has room for
    // about 25 of them. Only two key-downs are required, which leaves slack for a slow machine.
    XkbSetAutoRepeatRate(m_x, XkbUseCoreKbd, 100, 20);
    XAutoRepeatOn(m_x);
    XTestFakeKeyEvent(m_x, Code(XK_a), True, CurrentTime);
    // Sends the press to the server now; left in Xlib's buffer, it could miss part or all of the
    // time the key is meant to be held.
    XSync(m_x, False);
    Pump(600);
    XTestFakeKeyEvent(m_x, Code(XK_a), False, CurrentTime);
    Settle();
    const std::vector<PlatMsg> downs = Take({PLAT_WM_KEYDOWN});
    ASSERT_GE(downs.size(), 2u) << "the held key did not repeat";
    // Bit 30 of lParam tells whether the key was already down: clear on the first press, set on
    // each repeat.
    EXPECT_EQ((uint32_t)downs[0].lParam & 0x40000000u, 0u);
    for (size_t i = 1; i < downs.size(); ++i) {
        EXPECT_EQ(downs[i].wParam, (uintptr_t)'A');
        EXPECT_NE((uint32_t)downs[i].lParam & 0x40000000u, 0u) << "repeat " << i;
    }
}

TEST_F(DesktopInputTest, MouseArrivesInClientCoordinates) {
    // Screen -1 means the screen the pointer is on. The position is absolute: 110,120 less the
    // client origin 100,100 gives 10,20, packed with x in the low word and y in the high word.
    XTestFakeMotionEvent(m_x, -1, 110, 120, CurrentTime);
    Settle();
    const std::vector<PlatMsg> moves = Take({PLAT_WM_MOUSEMOVE});
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().lParam, 10 | 20 << 16);

    struct Case {
        unsigned xButton;
        uint32_t down, up;
    };
    const Case cases[] = {
        {1, PLAT_WM_LBUTTONDOWN, PLAT_WM_LBUTTONUP},
        {2, PLAT_WM_MBUTTONDOWN, PLAT_WM_MBUTTONUP},
        {3, PLAT_WM_RBUTTONDOWN, PLAT_WM_RBUTTONUP},
    };
    // The pointer stays where the motion left it, so each press and release must carry the same
    // 10,20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xButton);
        XTestFakeButtonEvent(m_x, c.xButton, True, CurrentTime);
        XTestFakeButtonEvent(m_x, c.xButton, False, CurrentTime);
        Settle();
        const std::vector<PlatMsg> got = Take({c.down, c.up});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, c.down);
        EXPECT_EQ(got[1].message, c.up);
        EXPECT_EQ(got[0].lParam, 10 | 20 << 16);
        EXPECT_EQ(got[1].lParam, 10 | 20 << 16);
    }
    // The wheel: one notch away from the user, then one towards; the message carries
    // the screen position.
    for (unsigned button : {4u, 5u}) {
        // X reports the wheel as buttons 4 and 5, and one press and release is one notch.
        XTestFakeButtonEvent(m_x, button, True, CurrentTime);
        XTestFakeButtonEvent(m_x, button, False, CurrentTime);
    }
    Settle();
    const std::vector<PlatMsg> wheel = Take({PLAT_WM_MOUSEWHEEL});
    ASSERT_EQ(wheel.size(), 2u);
    // The wheel distance is the signed high word of wParam. Without the cast to int16_t, -120
    // would read as 65416.
    EXPECT_EQ((int16_t)(wheel[0].wParam >> 16), 120);
    EXPECT_EQ((int16_t)(wheel[1].wParam >> 16), -120);
    EXPECT_EQ(wheel[0].lParam, 110 | 120 << 16);
}

TEST_F(DesktopInputTest, FocusLeavesAndReturns) {
    // Xvfb runs no window manager: the test moves the input focus itself.
    const Window other = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 600, 600, 50, 50, 0, 0, 0);
    XMapWindow(m_x, other);
    XSync(m_x, False);
    // The X server answers a focus request for a window that is not viewable with an error, which
    // Xlib's default handler turns into the end of the program, so the mapping is awaited first.
    Pump(2000, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(m_x, other, &a) && a.map_state == IsViewable;
    });
    XSetInputFocus(m_x, other, RevertToParent, CurrentTime);
    XSync(m_x, False);
    EXPECT_TRUE(Pump(3000, [&] { return PlatWindowGetActive() == 0; }));
    Settle();
    // SETFOCUS is in the filter although none is expected, so that a stray one breaks the count of
    // three.
    std::vector<PlatMsg> got = Take({PLAT_WM_ACTIVATE, PLAT_WM_ACTIVATEAPP, PLAT_WM_KILLFOCUS, PLAT_WM_SETFOCUS});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, (uint32_t)PLAT_WM_ACTIVATE);
    EXPECT_EQ(got[0].wParam, 0u);
    EXPECT_EQ(got[1].message, (uint32_t)PLAT_WM_ACTIVATEAPP);
    EXPECT_EQ(got[1].wParam, 0u);
    EXPECT_EQ(got[2].message, (uint32_t)PLAT_WM_KILLFOCUS);

    ASSERT_TRUE(Focus(m_window, m_xWindow));
    Settle();
    // On return the application message comes before the window's own activation, the reverse of
    // the order on leaving.
    got = Take({PLAT_WM_ACTIVATE, PLAT_WM_ACTIVATEAPP, PLAT_WM_KILLFOCUS, PLAT_WM_SETFOCUS});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, (uint32_t)PLAT_WM_ACTIVATEAPP);
    EXPECT_EQ(got[0].wParam, 1u);
    EXPECT_EQ(got[1].message, (uint32_t)PLAT_WM_ACTIVATE);
    EXPECT_EQ(got[1].wParam, 1u);
    EXPECT_EQ(got[2].message, (uint32_t)PLAT_WM_SETFOCUS);
    EXPECT_EQ(PlatWindowGetFocus(), m_window);
    XDestroyWindow(m_x, other);
}

TEST_F(DesktopInputTest, CloseButtonArrivesAsTheCloseMessage) {
    // The window manager's delete request, as a client message.
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_xWindow;
    e.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(m_x, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask and no propagation, X delivers the event to the client that created
    // the window, whatever events that client selected.
    XSendEvent(m_x, m_xWindow, False, NoEventMask, &e);
    XSync(m_x, False);
    EXPECT_TRUE(Pump(3000, [&] { return !PlatWindowIsWindow(m_window); }))
        << "the default procedure did not destroy the closed window";
    // The window is gone by now, but the recorded messages outlive it, so the close message can
    // still be found by its handle.
    bool closed = false;
    for (const PlatMsg& m : Take({PLAT_WM_CLOSE}))
        closed = closed || m.window == m_window;
    EXPECT_TRUE(closed);
    EXPECT_TRUE(XWindowGone("Input"));
}

// A confined cursor (the full-screen game while active) is the window's pointer grab,
// which another client then cannot take.
TEST_F(DesktopInputTest, ConfinedCursorHoldsThePointerGrab) {
    // Tries to take the pointer over the test's own connection, which to the server is another
    // client than the presenter. A successful grab is released at once, or the probe itself would
    // block the presenter's grab.
    auto othersGrab = [&] {
        XSync(m_x, False);
        const int result = XGrabPointer(m_x, DefaultRootWindow(m_x), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(m_x, CurrentTime);
        XSync(m_x, False);
        return result;
    };
    ASSERT_EQ(othersGrab(), GrabSuccess);
    // Left, top, right and bottom in screen coordinates: the 300 by 200 client area at 100,100
    // ends at 400,300.
    const int32_t rect[4] = {100, 100, 400, 300};
    PlatWindowClipCursor(rect);
    Settle();
    EXPECT_EQ(othersGrab(), AlreadyGrabbed) << "the confined cursor does not hold the pointer";
    PlatWindowClipCursor(nullptr);
    Settle();
    EXPECT_EQ(othersGrab(), GrabSuccess) << "the freed cursor still holds the pointer";
}

// A self-drawn dialog waits in OsWindowPump(1) for its button: the wait must wake for
// the desktop's click, not only for messages posted inside the program.
TEST_F(DesktopTest, DialogOnTheDesktopAnswersAClickOnItsButton) {
    class ButtonDialog : public OsWindowOwner {
    public:
        ButtonDialog() : OsWindowOwner("Answer me", 200, 120, true) {}
        // Counts as an answer only when the left button goes down and comes up over the button. A
        // press elsewhere clears m_pressed, so dragging onto the button does not answer. The right
        // and bottom edges, 140 and 104, lie outside.
        void OnInput(const OsInputRecord& input) override {
            const bool onButton = input.x >= 60 && input.x < 140 && input.y >= 80 && input.y < 104;
            if (input.kind == OS_INPUT_MOUSE_DOWN && input.value == 0)
                m_pressed = onButton;
            if (input.kind == OS_INPUT_MOUSE_UP && input.value == 0 && m_pressed && onButton)
                m_answered = true;
        }
        void OnPaint(uint8_t* pixels, unsigned width) override {
            for (unsigned y = 80; y < 104; ++y)
                for (unsigned x = 60; x < 140; ++x)
                    pixels[(y * width + x) * 3] = 0xFF; // the button, blue
        }
        bool m_pressed = false, m_answered = false;
    };
    ButtonDialog dialog;
    const Window xWindow = FindXWindow("Answer me");
    ASSERT_NE(xWindow, 0u);
    int x = 0, y = 0;
    Window child;
    // 100,92 is the middle of the button. XTest moves the pointer in root coordinates, so the
    // point is translated from wherever the dialog was placed.
    XTranslateCoordinates(m_x, xWindow, DefaultRootWindow(m_x), 100, 92, &x, &y, &child);
    XTestFakeMotionEvent(m_x, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    // Sends the click before the wait starts: the loop below pumps the program's windows and makes
    // no call on the test's connection that would flush it.
    XSync(m_x, False);
    // A timer bounds each wait, so a broken wake-up fails the test instead of hanging it.
    OsWindowSetTimer(&dialog, 500);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!dialog.m_answered && std::chrono::steady_clock::now() < end && OsWindowPump(1)) {
    }
    EXPECT_TRUE(dialog.m_answered) << "the dialog did not hear the click";
}

// The update dialog is drawn for one size: the window manager is told it can have no
// other, and a size forced on it from the X side (Xvfb has no window manager to keep
// the hints) is undone, so the model and the desktop keep 512 by 360. A window with a
// sizing frame takes the same request.
TEST_F(DesktopTest, TheFixedSizeDialogKeepsItsSizeAgainstTheDesktop) {
    OsWindowOwner dialog("Fixed dialog", 512, 360, true);
    const Window xWindow = FindXWindow("Fixed dialog");
    ASSERT_NE(xWindow, 0u);
    XSizeHints hints = {};
    long supplied = 0;
    // Equal minimum and maximum sizes are how an X client tells the window manager that a window
    // cannot be resized.
    ASSERT_TRUE(XGetWMNormalHints(m_x, xWindow, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "the window manager may size it";
    EXPECT_EQ(hints.min_width, 512);
    EXPECT_EQ(hints.min_height, 360);
    EXPECT_EQ(hints.max_width, 512);
    EXPECT_EQ(hints.max_height, 360);

    Settle();
    XResizeWindow(m_x, xWindow, 700, 500);
    XSync(m_x, False);
    // Asks the server afresh on each call, so it sees the size the desktop really has and not the
    // model's idea of it.
    auto xSize = [&](int width, int height) {
        XWindowAttributes attributes;
        XSync(m_x, False);
        return XGetWindowAttributes(m_x, xWindow, &attributes) && attributes.width == width &&
               attributes.height == height;
    };
    EXPECT_TRUE(Pump(3000, [&] { return xSize(512, 360); })) << "the desktop kept the forced size";
    Settle();
    // Looks again after everything went quiet, since the size must hold and not merely pass
    // through 512 by 360.
    EXPECT_TRUE(xSize(512, 360));
    int width = 0, height = 0;
    PlatWindowGetClientSize(OsWindowGetHandle(&dialog), &width, &height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 360);

    // The counterpart: the same kind of request on a window with a sizing frame must reach the
    // model, which shows that forced sizes are not simply undone for every window.
    const uint32_t sizable = ShowWindow(u"Sizable window", 40, 50, 320, 240);
    const Window xSizable = FindXWindow("Sizable window");
    ASSERT_NE(xSizable, 0u);
    Settle();
    XResizeWindow(m_x, xSizable, 400, 300);
    XSync(m_x, False);
    EXPECT_TRUE(Pump(3000, [&] {
        PlatWindowGetClientSize(sizable, &width, &height);
        return width == 400 && height == 300;
    }));
}

} // namespace
