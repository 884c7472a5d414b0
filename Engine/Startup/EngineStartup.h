// EngineStartup: the application core's start-up table.
//
// The modules of the engine layer (above the runtime) register their slots and
// tables here, in the order of building. The program's main and every test main run
// this table right after the runtime's own (g_startupBase).
#pragma once

#include "Base/Rtl/Startup.h"

extern const StartupEntry g_startupEngine[];
extern const unsigned g_startupEngineCount;
