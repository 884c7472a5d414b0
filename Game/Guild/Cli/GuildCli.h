// GuildCli: the guild client's services to the mission client: the guild value a game
// connect carries, the per-instance guild indices and the full reset.
//
// SEAM: until the guild client exists, GuildCliSeams.cpp answers these calls: the value
// is 0 and the resets have nothing to empty. The real module replaces that file.
#pragma once

#include <cstdint>

uint32_t GuildCliGetConnectValue(); // stored in the mission client's connection record
void GuildCliRefresh();             // before a rejoin from the reconnect record
void GuildCliClearIndices();        // guild indices live per map instance
void GuildCliReset();               // everything of the game server
