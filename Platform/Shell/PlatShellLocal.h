// PlatShellLocal: what the shell stand-in's files share inside the module.
#pragma once

// True when an executable of this name is in one of the PATH's folders (an empty
// entry being the current folder, as the spawn's own search takes it).
bool PlatShellIsOnPath(const char* name);
