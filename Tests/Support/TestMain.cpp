// The main of every test executable: the start-up tables first, as in the
// program, then the suites, then the exit steps.
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Gr/Img/Img.h"
#include "Net/Msg/Msg.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <gtest/gtest.h>

void TestInstallListeners();

// Test executables of higher layers run their layer tables here as those layers
// arrive; the runtime's table always runs.
int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupImg, g_startupImgCount);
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
