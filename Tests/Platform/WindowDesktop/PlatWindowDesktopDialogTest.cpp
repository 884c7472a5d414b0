// The program's own dialog windows on the desktop: a dialog (the start-up update's, an
// alert) appears with its first picture. At every moment the desktop shows it, it shows
// what the dialog drew, never an empty window: a screenshot taken while it exists
// shows its face.
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Base/Os/Posix/OsWindow.h"

#include <X11/Xutil.h>

namespace {

// A dialog that paints one colour over its whole face.
class SolidDialog : public OsWindowOwner {
public:
    SolidDialog() : OsWindowOwner("Solid dialog", kWidth, kHeight, true) {}
    void OnPaint(uint8_t* pixels, unsigned width) override {
        for (unsigned i = 0; i < width * kHeight; ++i) {
            pixels[i * 3] = kBlue;
            pixels[i * 3 + 1] = kGreen;
            pixels[i * 3 + 2] = kRed;
        }
    }
    static constexpr unsigned kWidth = 240, kHeight = 120;
    static constexpr uint8_t kBlue = 0x30, kGreen = 0xA0, kRed = 0xE0;
};

class DesktopDialogTest : public DesktopTest {
protected:
    // The X window of that name when the server shows it (without pumping), else 0.
    Window Viewable(const char* title) {
        XSync(m_x, False);
        Window found = 0;
        std::vector<Window> stack = {DefaultRootWindow(m_x)};
        while (!stack.empty() && !found) {
            const Window w = stack.back();
            stack.pop_back();
            char* name = nullptr;
            if (XFetchName(m_x, w, &name) && name) {
                if (strcmp(name, title) == 0)
                    found = w;
                XFree(name);
            }
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_x, w, &root, &parent, &children, &count)) {
                stack.insert(stack.end(), children, children + count);
                if (children)
                    XFree(children);
            }
        }
        XWindowAttributes a;
        return found && XGetWindowAttributes(m_x, found, &a) && a.map_state == IsViewable ? found : 0;
    }
    // The share of the window's pixels that show the dialog's colour.
    double DrawnShare(Window xWindow) {
        const std::vector<uint8_t> pixels = ReadPixels(xWindow, SolidDialog::kWidth, SolidDialog::kHeight);
        if (pixels.empty())
            return 0;
        size_t drawn = 0;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3)
            drawn += pixels[i] == SolidDialog::kBlue && pixels[i + 1] == SolidDialog::kGreen &&
                     pixels[i + 2] == SolidDialog::kRed;
        return (double)drawn / (pixels.size() / 3);
    }
};

TEST_F(DesktopDialogTest, ADialogAppearsWithItsFirstPicture) {
    SolidDialog dialog;
    // Made, not yet drawn: the desktop does not show it.
    EXPECT_EQ(Viewable("Solid dialog"), 0u) << "the dialog is on the desktop before it has drawn anything";
    // Each look at the queue may paint it; whenever the desktop shows it, it shows the face.
    bool seen = false;
    for (int step = 0; step < 200 && !seen; ++step) {
        OsWindowPump(0);
        if (const Window xWindow = Viewable("Solid dialog")) {
            seen = true;
            EXPECT_EQ(DrawnShare(xWindow), 1.0) << "the desktop showed the dialog without its picture";
        }
        usleep(5000);
    }
    EXPECT_TRUE(seen) << "the dialog never appeared";
    // And stays painted while it lives.
    const Window xWindow = FindXWindow("Solid dialog");
    ASSERT_NE(xWindow, 0u);
    Settle();
    EXPECT_EQ(DrawnShare(xWindow), 1.0);
}

} // namespace
