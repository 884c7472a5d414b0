// Mission: the mission client's services to the agent views: this client's player in
// the current mission, observer mode, the kind of map and the current mission.
//
// STAND-IN: until the mission client exists, MissionStandIn.cpp answers these calls
// from a table that tests fill (by default: player 0, not observing, before the first
// join, mission 0, no team with parties). The real module replaces MissionStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

uint32_t MissionCliGetPlayerId(); // this client's player id in the current mission
bool MissionCliIsObserver();      // the mission client is in observer mode
uint32_t MissionCliGetMap();      // 0 outpost, 1 game map, 2 before the first join
uint32_t MissionCliGetMissionId();
// The account's chapter masks: the mission's access and the union over the account.
uint32_t MissionCliGetChapterAccess();
uint32_t MissionCliGetChapterAccessUnion();
// The i-th party (0, 1, ...) of the team with the token; 0 ends the list.
uint32_t MissionCliTeamGetPartyId(uint32_t token, uint32_t index);
// A named value the server sent for the mission ("CostumeRefreshFix", ...), or the default.
uint32_t MissionCliGetNamedValue(const char* name, uint32_t defaultValue);

// ---- stand-in seam (tests) --------------------------------------------------------------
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
void MissionStandInReset(); // the defaults again (no named values)
void MissionStandInSetNamedValue(const char* name, uint32_t value);
