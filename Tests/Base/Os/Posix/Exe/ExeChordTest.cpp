// The watchdog's report chord (Ctrl, Alt, Shift, D and L) as the window model's
// keyboard holds it: every pass with all five down reports, no pass with one
// missing does. D and L are keys the input layer's own query would refuse.
#include "Base/Os/Posix/Exe/ExeThread.h"

#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/Exe/Io/W9x.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ExeChordTestLocal {

namespace {

std::atomic<unsigned> s_reports{0};

void CountReport(const TList<ExeThreadRecord>*, const ExeThreadRecord*) {
    s_reports.fetch_add(1);
}

const uint32_t kChord[] = {'D', 'L', PLAT_VK_MENU, PLAT_VK_SHIFT, PLAT_VK_CONTROL};

class ExeChordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeThreadSetNormalPriorityOnly(true);
        W9xThreadShutdown(OS_INFINITE);
        ExeTimerShutdown(OS_INFINITE);
        ExeThreadSettings settings = {OS_INFINITE, 200};
        ExeThreadSetSettings(&settings);
        PlatWindowResetModel();
        s_reports.store(0);
        ExeDeadlockSetReportProc(CountReport);
        ExeDeadlockSetKeyStateProc(nullptr); // the default: the window model's keys
        ExeDeadlockSetFlags(EXE_DEADLOCK_FLAG_KEYS, 0);
    }
    void TearDown() override {
        ExeDeadlockShutdown(OS_INFINITE);
        ExeDeadlockSetFlags(0, 0xFFFFFFFF);
        ExeDeadlockSetReportProc(nullptr);
        ExeThreadSetSettings(nullptr);
        PlatWindowResetModel();
    }
    // One watchdog pass; returns the reports it wrote.
    static unsigned Pass() {
        unsigned before = s_reports.load();
        uint32_t passes = ExeDeadlockGetPasses();
        ExeDeadlockWake();
        EXPECT_TRUE(TestWaitFor([&] { return ExeDeadlockGetPasses() != passes; }));
        return s_reports.load() - before;
    }
    static void Hold(uint32_t missing) {
        for (uint32_t key : kChord)
            PlatWindowSetKeyDown(key, key != missing);
    }
};

TEST_F(ExeChordTest, AllFiveHeldReportOncePerPass) {
    Hold(0);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(Pass(), 1u);
}

TEST_F(ExeChordTest, AnyFourHeldReportNothing) {
    for (uint32_t missing : kChord) {
        Hold(missing);
        EXPECT_EQ(Pass(), 0u) << "without key " << missing;
    }
    Hold(0);
    EXPECT_EQ(Pass(), 1u); // the same watchdog reports once the fifth key joins
}

TEST_F(ExeChordTest, InjectedKeyPressesCountLikeHeldKeys) {
    // Left Ctrl, left Alt, left Shift, D, L as the keyboard sends them.
    const uint32_t window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
    ASSERT_TRUE(PlatWindowIsWindow(window));
    const uint32_t scans[] = {0x1D, 0x38, 0x2A, 0x20, 0x26};
    for (uint32_t scan : scans)
        PlatWindowInjectKey(window, scan, false, true, false);
    EXPECT_EQ(Pass(), 1u);
    PlatWindowInjectKey(window, 0x26, false, false, false); // L released
    EXPECT_EQ(Pass(), 0u);
    PlatWindowDestroy(window);
}

} // namespace

} // namespace ExeChordTestLocal
