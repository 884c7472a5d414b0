// OsWindow: no native dialog windows are created yet, so there is never a last one.
#include "Base/Os/Posix/OsWindow.h"

uint32_t OsWindowGetLastCreated() {
    return 0;
}
