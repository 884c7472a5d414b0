// CommCliSeams: SEAM for the communication client's reset (see CommCli.h), until the
// communication client replaces this file.
#include "Game/Comm/CommCli.h"

void CommCliResetSent() {}
