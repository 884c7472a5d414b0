// MainProgram: the program behind the process entry's one face (OsProgram.h): the
// layers' start-up tables in the order of building, the version line, the start-up,
// the quit, the shutdown and the exit code. The entry below reaches the layers above
// through these functions only.
#include "Base/Os/Posix/OsProgram.h"

#include "Base/Rtl/Startup.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameRedraw.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Main/Main.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include <cstdio>

void OsProgramStartup() {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    StartupRun(g_startupGame, g_startupGameCount);
}

void OsProgramInit(OsProgramRunningProc running, OsProgramDesktopProc desktop) {
    printf("Veldrun client (Qv.exe) version 0.1.0\n");
    fflush(stdout);
    MainSetRunningProc(running);
    MainSetDesktopProc(desktop);
    // The program's picture is only looked at on its window: a frame that would show
    // the last picture again is neither drawn nor presented.
    FrameSetDrawOnlyChanged(true);
    MainInit();
}

void OsProgramQuit() {
    EventQuit();
}

void OsProgramShutdown() {
    MainShutdown();
}

int OsProgramGetExitCode() {
    return MainGetExitCode();
}
