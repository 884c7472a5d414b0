// EngineStartup: the application core's start-up table, in the order of building.
#include "Engine/Startup/EngineStartup.h"

#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"

const StartupEntry g_startupEngine[] = {
    {"text", TextStartup, TextShutdown},    // property slot 6, the default context's text context
    {"event", EventStartup, EventShutdown}, // property slot 3: event contexts
};
const unsigned g_startupEngineCount = sizeof(g_startupEngine) / sizeof(g_startupEngine[0]);
