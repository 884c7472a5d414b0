// The main of every test executable: the start-up tables first, through the same
// function the program's entry calls, then the suites, then the exit steps.
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsProgram.h"
#include "Base/Rtl/Startup.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <gtest/gtest.h>

#include <cstdlib>

void TestInstallListeners();

int main(int argc, char** argv) {
    // Reports end in the crash dialog, which would ask a terminal for its answer:
    // an empty script answers Don't send at once, so a death test run by hand never
    // waits for a key. Tests of the dialog set their own script.
    setenv("QV_CRASH_DIALOG_SCRIPT", "", 0);
    // Tests never reach the desktop they were started from, nor do the programs they
    // start: the window presenter's own tests start a private X server.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Mesa's software OpenGL (the OpenGL executor's tests) starts a worker a core by
    // default; two keep a test within the two cores a test run is given.
    setenv("LP_NUM_THREADS", "2", 0);
    OsProgramStartup();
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
