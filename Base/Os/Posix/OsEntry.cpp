// OsEntry: the process entry. Runs the start-up tables, the program, and the exit
// steps in reverse.
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Game/Startup/GameStartup.h"
#include "Engine/Gr/Img/Img.h"
#include "Net/Msg/Msg.h"

#include <cstdio>

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGame, g_startupGameCount);
    printf("Veldrun client (Qv.exe) version 0.1.0\n");
    StartupShutdown();
    return 0;
}
