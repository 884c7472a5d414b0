// The presenter's windows, seen from the X server: a shown model window is a desktop
// window with its title and client size, presents read back pixel for pixel, the
// desktop's moves and sizes come back as the model's messages, the screen is the X
// screen, full screen covers it, another process can raise a window, and without a
// display the model stays headless.
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Platform/Clipboard/PlatClipboard.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST_F(DesktopTest, ShownWindowHasTheTitleAndPresentsPixelForPixel) {
    struct Case {
        const char16_t* title;
        const char* narrow;
        int width, height;
    };
    const Case cases[] = {
        {u"Small picture \u00e9", "Small picture \xc3\xa9", 160, 120},
        {u"Large picture", "Large picture", 1024, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        const uint32_t window = ShowWindow(c.title, 20, 30, c.width, c.height);
        const std::vector<uint8_t> picture = DesktopTestPicture((unsigned)c.width, (unsigned)c.height);
        PlatWindowPresent(window, picture.data(), (unsigned)c.width, (unsigned)c.height);
        const Window xWindow = FindXWindow(c.narrow);
        ASSERT_NE(xWindow, 0u);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(m_x, xWindow, &attributes));
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        Settle();
        PlatWindowPresent(window, picture.data(), (unsigned)c.width, (unsigned)c.height);
        EXPECT_TRUE(ReadPixels(xWindow, c.width, c.height) == picture) << "the desktop shows other pixels";
        PlatWindowDestroy(window);
        EXPECT_TRUE(XWindowGone(c.narrow)) << "a destroyed window stays on the desktop";
    }
}

// A picture of 4-byte pixels in rows longer than the picture, whose fourth byte is
// anything: the desktop shows its blue, green and red as they stand (the fourth byte
// is no alpha), and the model keeps the same picture.
TEST_F(DesktopTest, PresentsFourBytePixelsWithTheirOwnRowPitch) {
    const int width = 161, height = 97;
    const uint32_t window = ShowWindow(u"Four byte pixels", 20, 30, width, height);
    const std::vector<uint8_t> picture = DesktopTestPicture((unsigned)width, (unsigned)height);
    const unsigned pitch = (unsigned)width * 4 + 12;
    std::vector<uint8_t> words((size_t)pitch * height, 0xA5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* to = &words[(size_t)y * pitch + (size_t)x * 4];
            const uint8_t* from = &picture[((size_t)y * width + x) * 3];
            to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = (uint8_t)(x * 7 + y);
        }
    PlatWindowPresentPixels(window, words.data(), pitch, PLAT_PIXELS_BGRX32, (unsigned)width, (unsigned)height);
    const Window xWindow = FindXWindow("Four byte pixels");
    ASSERT_NE(xWindow, 0u);
    Settle();
    PlatWindowPresentPixels(window, words.data(), pitch, PLAT_PIXELS_BGRX32, (unsigned)width, (unsigned)height);
    EXPECT_TRUE(ReadPixels(xWindow, width, height) == picture) << "the desktop shows other pixels";
    const uint8_t* kept = nullptr;
    unsigned keptWidth = 0, keptHeight = 0;
    ASSERT_TRUE(PlatWindowGetPresented(window, &kept, &keptWidth, &keptHeight));
    ASSERT_EQ(keptWidth, (unsigned)width);
    ASSERT_EQ(keptHeight, (unsigned)height);
    EXPECT_TRUE(std::vector<uint8_t>(kept, kept + picture.size()) == picture);
    PlatWindowDestroy(window);
}

// Minimising is a request to the window manager, which Xvfb lacks: only hiding is
// seen from the X side here.
TEST_F(DesktopTest, HiddenWindowsFollowTheModel) {
    const uint32_t window = ShowWindow(u"Hide me", 10, 10, 200, 100);
    const Window xWindow = FindXWindow("Hide me");
    ASSERT_NE(xWindow, 0u);
    auto mapState = [&] {
        XWindowAttributes attributes;
        XSync(m_x, False);
        return XGetWindowAttributes(m_x, xWindow, &attributes) ? attributes.map_state : -1;
    };
    PlatWindowShow(window, false);
    EXPECT_TRUE(Pump(2000, [&] { return mapState() == IsUnmapped; }));
    PlatWindowShow(window, true);
    EXPECT_TRUE(Pump(2000, [&] { return mapState() == IsViewable; }));
}

TEST_F(DesktopTest, DesktopMovesAndSizesArriveAsTheModelsMessages) {
    const uint32_t window = ShowWindow(u"Move me", 40, 50, 320, 240);
    const Window xWindow = FindXWindow("Move me");
    ASSERT_NE(xWindow, 0u);
    Settle();
    Take({});
    XMoveResizeWindow(m_x, xWindow, 100, 120, 400, 300);
    XSync(m_x, False);
    ASSERT_TRUE(Pump(3000, [&] {
        int width = 0, height = 0;
        PlatWindowGetClientSize(window, &width, &height);
        return width == 400 && height == 300;
    }));
    Settle();
    bool moved = false, sized = false;
    for (const PlatMsg& m : Take({PLAT_WM_MOVE, PLAT_WM_SIZE})) {
        if (m.message == PLAT_WM_MOVE && m.lParam == (100 | 120 << 16))
            moved = true;
        if (m.message == PLAT_WM_SIZE && m.wParam == 0 && m.lParam == (400 | 300 << 16))
            sized = true;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(sized);
    int x = 0, y = 0;
    PlatWindowClientToScreen(window, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 120);
}

TEST_F(DesktopTest, ScreenIsTheXScreenAndFullScreenCoversItWithoutAModeChange) {
    int width = 0, height = 0;
    PlatWindowGetScreenSize(&width, &height);
    EXPECT_EQ(width, DisplayWidth(m_x, DefaultScreen(m_x)));
    EXPECT_EQ(height, DisplayHeight(m_x, DefaultScreen(m_x)));
    int32_t full[4], work[4];
    ASSERT_TRUE(PlatWindowGetMonitorInfo(PLAT_MONITOR_PRIMARY, full, work));
    EXPECT_EQ(full[2], width);
    EXPECT_EQ(full[3], height);

    // The game's full-screen style: a borderless popup over the whole monitor.
    const uint32_t window = ShowWindow(u"Full screen", 50, 50, 640, 480);
    ASSERT_NE(FindXWindow("Full screen"), 0u);
    PlatWindowSetStyle(window, PLAT_WS_POPUP | PLAT_WS_SYSMENU | PLAT_WS_VISIBLE);
    PlatWindowSetWindowPos(window, PLAT_HWND_TOPMOST, PLAT_SWP_FRAMECHANGED | PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE);
    PlatWindowMoveWindow(window, full[0], full[1], full[2] - full[0], full[3] - full[1]);
    const Window xWindow = FindXWindow("Full screen");
    ASSERT_NE(xWindow, 0u);
    EXPECT_TRUE(Pump(3000, [&] {
        XWindowAttributes a;
        XSync(m_x, False);
        int rx = -1, ry = -1;
        Window child;
        XGetWindowAttributes(m_x, xWindow, &a);
        XTranslateCoordinates(m_x, xWindow, DefaultRootWindow(m_x), 0, 0, &rx, &ry, &child);
        return rx == 0 && ry == 0 && a.width == width && a.height == height;
    })) << "the window does not cover the screen";
    EXPECT_EQ(DisplayWidth(m_x, DefaultScreen(m_x)), 1280) << "the screen's mode changed";
    EXPECT_EQ(DisplayHeight(m_x, DefaultScreen(m_x)), 1024);
}

TEST_F(DesktopTest, AnotherProcessRaisesTheShownWindow) {
    const uint32_t window = ShowWindow(u"Raise me", 0, 0, 300, 200);
    const Window xWindow = FindXWindow("Raise me");
    ASSERT_NE(xWindow, 0u);
    // A window of another client on top of it.
    const Window cover = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 400, 300, 0, 0, 0);
    XMapRaised(m_x, cover);
    XSync(m_x, False);
    auto topmost = [&] {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        XSync(m_x, False);
        XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count);
        Window top = count ? children[count - 1] : 0;
        if (children)
            XFree(children);
        return top;
    };
    ASSERT_EQ(topmost(), cover);
    // The second start of the program finds the window in the shared list and asks
    // for it; the owner raises it when it next looks at its queue.
    const pid_t child = fork();
    if (child == 0)
        _exit(PlatWindowBringToFront(window) ? 0 : 1);
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Pump(3000, [&] { return topmost() == xWindow; })) << "the window stayed under the other one";
    XDestroyWindow(m_x, cover);
}

TEST_F(DesktopTest, ClipboardTextCrossesToOtherProgramsBothWays) {
    ShowWindow(u"Clip", 0, 0, 100, 100);
    ASSERT_NE(FindXWindow("Clip"), 0u);
    const char16_t text[] = u"Zo\u00eb pays \u20ac5 \u0416";
    ASSERT_TRUE(PlatClipboardSetText(text, sizeof(text) / 2 - 1));
    std::string out;
    ASSERT_EQ(RunWhilePumping("xclip -o -selection clipboard", &out), 0) << out;
    EXPECT_EQ(out, "Zo\xc3\xab pays \xe2\x82\xac"
                   "5 \xd0\x96");

    ASSERT_EQ(RunWhilePumping("printf 'from \\342\\202\\254 outside' | xclip -i -selection clipboard -loops 1 &"
                              " sleep 0.3",
                              &out),
              0)
        << out;
    char16_t got[64] = {};
    unsigned n = 0;
    Pump(3000, [&] {
        n = PlatClipboardGetText(got, 63);
        return n == 14;
    });
    EXPECT_EQ(std::u16string(got, n), u"from \u20ac outside");
}

TEST(DesktopHeadlessTest, WithoutADisplayTheModelStaysHeadless) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PlatWindowResetModel();
    EXPECT_FALSE(PlatWindowStartPresenter());
    EXPECT_FALSE(PlatWindowHasPresenter());
    // The clipboard and the layout are the in-process ones.
    ASSERT_TRUE(PlatClipboardSetText(u"kept", 4));
    char16_t got[8] = {};
    EXPECT_EQ(PlatClipboardGetText(got, 8), 4u);
    EXPECT_EQ(std::u16string(got, 4), u"kept");
    EXPECT_EQ(PlatWindowLayoutChar(0x2C), u'z');
    int width, height;
    PlatWindowGetScreenSize(&width, &height);
    EXPECT_EQ(width, 1024);
    PlatClipboardClear();
}

} // namespace
