// MissionStandIn: STAND-IN for the mission client's services (see Mission.h), until the
// mission client replaces this file.
#include "Game/Mission/Mission.h"

#include <map>
#include <string>

namespace {

// Answers the mission getters from one file-wide table and one map of named values, which the
// setters change directly. MissionStandInSet replaces the table whole, so a caller that wants one
// field changed must pass the others again. Named values live apart from the table and outlast a
// new one; MissionStandInReset clears both.
constexpr MissionStandInTable kDefaults = {0, false, 2, 0, 0, {}, 0, 0};
MissionStandInTable s_table = kDefaults;
std::map<std::string, uint32_t> s_namedValues;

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
    // The zero test comes first because a stored token of 0 means no team; without it a query for
    // token 0 would match.
    if (!s_table.teamToken || token != s_table.teamToken || index >= 4)
        return 0;
    return s_table.teamParties[index];
}

uint32_t MissionCliGetNamedValue(const char* name, uint32_t defaultValue) {
    // A null name takes the same way as an unknown one and gets defaultValue.
    auto found = name ? s_namedValues.find(name) : s_namedValues.end();
    return found == s_namedValues.end() ? defaultValue : found->second;
}

void MissionStandInSetNamedValue(const char* name, uint32_t value) {
    s_namedValues[name] = value;
}

void MissionStandInSet(const MissionStandInTable& table) {
    s_table = table;
}

void MissionStandInReset() {
    s_table = kDefaults;
    s_namedValues.clear();
}
