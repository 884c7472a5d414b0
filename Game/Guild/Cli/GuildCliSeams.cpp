// GuildCliSeams: SEAM for the guild client's services to the mission client (see
// GuildCli.h), until the guild client replaces this file.
#include "Game/Guild/Cli/GuildCli.h"

uint32_t GuildCliGetConnectValue() {
    return 0;
}

void GuildCliRefresh() {}

void GuildCliClearIndices() {}

void GuildCliReset() {}
