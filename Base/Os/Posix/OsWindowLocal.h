// OsWindowLocal: what the dialog windows' files share inside the module.
#pragma once

#include "Base/Os/Posix/OsWindow.h"

// The fixed-metrics bitmap font of our own that serves every font by default.
extern const OsWindowFontBackEnd g_osWindowBuiltInFont;
