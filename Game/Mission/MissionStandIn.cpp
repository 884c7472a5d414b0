// MissionStandIn: STAND-IN for the mission client's services (see Mission.h), until the
// mission client replaces this file.
#include "Game/Mission/Mission.h"

namespace {

constexpr MissionStandInTable kDefaults = {0, false, 2, 0, 0, {}, 0, 0};
MissionStandInTable s_table = kDefaults;

} // namespace

uint32_t MissionCliGetPlayerId() {
    return s_table.playerId;
}

bool MissionCliIsObserver() {
    return s_table.observer;
}

uint32_t MissionCliGetMap() {
    return s_table.map;
}

uint32_t MissionCliGetMissionId() {
    return s_table.missionId;
}

uint32_t MissionCliGetChapterAccess() {
    return s_table.chapterAccess;
}

uint32_t MissionCliGetChapterAccessUnion() {
    return s_table.chapterAccessUnion;
}

uint32_t MissionCliTeamGetPartyId(uint32_t token, uint32_t index) {
    if (!s_table.teamToken || token != s_table.teamToken || index >= 4)
        return 0;
    return s_table.teamParties[index];
}

void MissionStandInSet(const MissionStandInTable& table) {
    s_table = table;
}

void MissionStandInReset() {
    s_table = kDefaults;
}
