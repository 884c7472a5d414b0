// Mission: the mission client's services to the other game modules (MissionCli.h) and a
// seam for the tests of other modules that need a join state without a game server.
#pragma once

#include "Game/Mission/Cli/MissionCli.h"

#include <cstdint>

// ---- seam (tests) ---------------------------------------------------------------------------------
// Writes a join state straight into the current context's mission client: player id,
// observer flag, map kind, mission id and the chapter masks (access as mask B, the
// union as mask A, masks C and D 0), and the one team that has parties (records of the
// team table). Given while no
// mission context is current, the state is what the getters answer until a context is
// current, and it goes to the next mission context made.
struct MissionStandInTable {
    uint32_t playerId;
    bool observer;
    uint32_t map;
    uint32_t missionId;
    uint32_t teamToken;      // the one team that has parties
    uint32_t teamParties[4]; // its parties, ending at the first 0
    uint32_t chapterAccess, chapterAccessUnion;
};
void MissionStandInSet(const MissionStandInTable& table);
// Player 0, not observing, map kind 2, mission 0, masks 0, no team, no named values.
void MissionStandInReset();
// A named value as message 388 gives it, kept for contexts made later too.
void MissionStandInSetNamedValue(const char* name, uint32_t value);
