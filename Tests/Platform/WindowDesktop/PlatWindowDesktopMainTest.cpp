// The game's own loop on the desktop: the main context pumps the game window's
// messages every frame, so a focus change made on the X side reaches the loop's
// frame cap (60 frames per second while the focus is away, the user's limit while
// the window has it).
#include "Tests/Game/Main/MainTestFixture.h"
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

class DesktopMainTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        m_desktop.Start();
        if (HasFatalFailure())
            return;
    }
    void TearDown() override {
        m_desktop.Stop();
        MainTest::TearDown();
    }
    // Frames of the loop until done() holds, with real time between them so the X
    // server's events arrive (the loop's own clock is the test's fake one).
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            Step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    DesktopSession m_desktop;
};

TEST_F(DesktopMainTest, FocusFromTheDesktopSetsTheLoopsFrameCap) {
    const uint32_t window = PlatWindowCreate(u"QvGame", u"Veldrun game", false);
    ASSERT_NE(window, 0u);
    PlatWindowSetProc(window, OsInputWindowProc);
    PlatWindowSetClientRect(window, 0, 0, 320, 240);
    PlatWindowShow(window, true);
    StartContext(u"");
    Window xWindow = 0;
    ASSERT_TRUE(StepUntil([&] { return (xWindow = m_desktop.Find("Veldrun game")) != 0; }));
    // Whatever the server did with the focus when the window was mapped, it goes to
    // another client's window first.
    const Window other = m_desktop.MakeOtherWindow();
    m_desktop.GiveFocus(other);
    EXPECT_TRUE(StepUntil([] { return !MainIsFocused(); })) << "the loss of focus never reached the loop";
    Step();
    EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 60u) << "away from the focus the loop caps at 60";

    m_desktop.GiveFocus(xWindow);
    EXPECT_TRUE(StepUntil([] { return MainIsFocused(); })) << "the focus never reached the loop";
    Step();
    EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 0u) << "the user's limit applies while focused";

    m_desktop.GiveFocus(other);
    EXPECT_TRUE(StepUntil([] { return !MainIsFocused(); }));
    Step();
    EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 60u);
    End();
}

} // namespace
