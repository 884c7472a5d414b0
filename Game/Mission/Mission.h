// Mission: the mission client's services to the other game modules (MissionCli.h), the
// team and named-value getters of its later parts, and a seam for the tests of other
// modules that need a join state without a game server.
#pragma once

#include "Game/Mission/Cli/MissionCli.h"

#include <cstdint>

// The i-th party (0, 1, ...) of the team with the token; 0 ends the list. SEAM until
// the team table lands: answers from the table MissionStandInSet gives.
uint32_t MissionCliTeamGetPartyId(uint32_t token, uint32_t index);
// A named value the server sent for the mission ("CostumeRefreshFix", ...), or the
// default. SEAM until the configuration values land.
uint32_t MissionCliGetNamedValue(const char* name, uint32_t defaultValue);

// ---- seam (tests) ---------------------------------------------------------------------------------
// Writes a join state straight into the current context's mission client: player id,
// observer flag, map kind, mission id and the chapter masks (access as mask B, the
// union as mask A, masks C and D 0), and the one team that has parties. Given while no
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
void MissionStandInSetNamedValue(const char* name, uint32_t value);
