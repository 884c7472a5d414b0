// OsWindow: the program's self-drawn native dialog windows (splash, progress,
// alerts). For now only what the installer asks of them: the most recently created
// dialog window, over which its message boxes sit.
#pragma once

#include <cstdint>

// The window id (Platform/Window) of the most recently created native dialog window
// that still exists; 0 when there is none.
uint32_t OsWindowGetLastCreated();
