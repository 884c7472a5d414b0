// ExeIo: the platform I/O front. There is no game window yet, so there is nothing
// to move aside.
#include "Base/Os/Posix/Exe/ExeIo.h"

void ExeHideTopmostWindow() {}
