// WorldStartup: the world layer's start-up table, in the order of building.
#include "Engine/Startup/WorldStartup.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/Terrain.h"

const StartupEntry g_startupWorld[] = {
    {"agent", AgentStartup, AgentShutdown}, // property slot 2: the agent worlds
    {"terrain tables", TrnTableInit, nullptr}, // the chunks' box and triangle tables, read-only afterwards
    {"terrain light-map reciprocals", TrnLightMapRecipInit, nullptr},
    {"terrain DXT1 reciprocals", TrnDxtRecipInit, nullptr},
    {"visibility grid tables", MapVisStartup, nullptr}, // the pair-reduction table, all cells visible
};
const unsigned g_startupWorldCount = sizeof(g_startupWorld) / sizeof(g_startupWorld[0]);
