// OsEntry: the process entry. Runs the start-up tables, the program, and the exit
// steps in reverse.
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"

#include <cstdio>

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    printf("Veldrun client (Qv.exe) version 0.1.0\n");
    StartupShutdown();
    return 0;
}
