// GameStartup: the game layer's start-up table.
//
// The game modules build their start-up indexes and register their tables here, in
// the order of building. The program's main and every test main run this table after
// the engine's and the network layer's, before the first event.
#pragma once

#include "Base/Rtl/Startup.h"

extern const StartupEntry g_startupGame[];
extern const unsigned g_startupGameCount;
