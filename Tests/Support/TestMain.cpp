// The main of every test executable: the start-up tables first, as in the
// program, then the suites, then the exit steps.
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Startup/GameStartup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Net/Msg/Msg.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <gtest/gtest.h>

#include <cstdlib>

void TestInstallListeners();

// Test executables of higher layers run their layer tables here as those layers
// arrive; the runtime's table always runs.
int main(int argc, char** argv) {
    // Reports end in the crash dialog, which would ask a terminal for its answer:
    // an empty script answers Don't send at once, so a death test run by hand never
    // waits for a key. Tests of the dialog set their own script.
    setenv("QV_CRASH_DIALOG_SCRIPT", "", 0);
    // Tests never reach the desktop they were started from, nor do the programs they
    // start: the window presenter's own tests start a private X server.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    StartupRun(g_startupGame, g_startupGameCount);
    // Test threads stay in the normal scheduling class, whatever they ask for.
    Tonal::osSetNormalPriorityOnly(true);
    ExeThreadSetNormalPriorityOnly(true);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestInstallListeners();
    int result = RUN_ALL_TESTS();
    StartupShutdown();
    return result;
}
