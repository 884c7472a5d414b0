// WorldStartup: the world layer's start-up table.
//
// The modules that carry the game world (agents, and the map and its neighbours as
// they arrive) register their slots and tables here. The program's main and every
// test main run this table right after the graphics table (g_startupGr).
#pragma once

#include "Base/Rtl/Startup.h"

extern const StartupEntry g_startupWorld[];
extern const unsigned g_startupWorldCount;
