// MissionCliSeams: what the mission client's later parts answer until they land (the
// mission cache and manifests, the composite-id cache, clocks, feats, observing,
// tournaments, configuration values and teams): their rows decode and are logged at
// Debug, their resets have nothing to empty, and the team and named-value getters
// answer from a table that tests fill.
//
// Also the join state that other modules' tests set directly (Mission.h), written
// into the real context.
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Mission/Mission.h"

#include "Base/Rtl/Log.h"

#include <map>
#include <string>

namespace {

struct MissionSeamTeam {
    uint32_t token;
    uint32_t parties[4];
};
MissionSeamTeam s_missionSeamTeam;
// A table given while no mission context is current waits for the next one made.
MissionStandInTable s_missionPendingTable;
bool s_missionPending;
// And it is what the getters answer while no mission context is current.
bool s_missionWithoutContext;

void MissionSeamApply(MissionCliContext* c, const MissionStandInTable& table) {
    c->playerId = table.playerId;
    if (table.observer)
        c->playerFlags |= PLAYER_FLAG_OBSERVER;
    else
        c->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    c->map = table.map;
    c->missionId = table.missionId;
    c->chapterMask[MISSION_MASK_A] = table.chapterAccessUnion;
    c->chapterMask[MISSION_MASK_C] = 0;
    c->chapterMask[MISSION_MASK_B] = table.chapterAccess;
    c->chapterMask[MISSION_MASK_D] = 0;
}
std::map<std::string, uint32_t>* s_missionNamedValues;

} // namespace

void MissionCliCacheCheck() {}

void MissionCliCacheClearKnown() {}

void MissionCliManifestStop() {}

void MissionCliBuildCompositeIds() {}

void MissionCliSubPartsReset(MissionCliContext*) {}

void MissionCliSeamApplyWithoutContext(MissionCliContext* c) {
    if (s_missionWithoutContext)
        MissionSeamApply(c, s_missionPendingTable);
}

void MissionCliSeamApplyPending(MissionCliContext* c) {
    if (!s_missionPending)
        return;
    s_missionPending = false;
    MissionSeamApply(c, s_missionPendingTable);
}

namespace {
void (*s_missionLaterObserver)(const void* record);
} // namespace

uint32_t MissionCliOnLaterPart(const void* record, void*) {
    LogMsgAnsi(LOG_DEBUG, "MissionCli: message %u", *(const uint32_t*)record);
    if (s_missionLaterObserver)
        s_missionLaterObserver(record);
    return 1;
}

void MissionCliSetLaterPartObserver(void (*observer)(const void* record)) {
    s_missionLaterObserver = observer;
}

uint32_t MissionCliTeamGetPartyId(uint32_t token, uint32_t index) {
    if (!s_missionSeamTeam.token || token != s_missionSeamTeam.token || index >= 4)
        return 0;
    return s_missionSeamTeam.parties[index];
}

uint32_t MissionCliGetNamedValue(const char* name, uint32_t defaultValue) {
    if (!name || !s_missionNamedValues)
        return defaultValue;
    auto found = s_missionNamedValues->find(name);
    return found == s_missionNamedValues->end() ? defaultValue : found->second;
}

// ---- seams (tests) ----------------------------------------------------------------------------------
void MissionStandInSetNamedValue(const char* name, uint32_t value) {
    if (!s_missionNamedValues)
        s_missionNamedValues = new std::map<std::string, uint32_t>();
    (*s_missionNamedValues)[name] = value;
}

void MissionStandInSet(const MissionStandInTable& table) {
    if (MissionCliContext* c = MissionCliGetContext()) {
        MissionSeamApply(c, table);
    } else {
        s_missionPendingTable = table;
        s_missionPending = true;
        s_missionWithoutContext = true;
    }
    s_missionSeamTeam.token = table.teamToken;
    for (unsigned i = 0; i < 4; ++i)
        s_missionSeamTeam.parties[i] = table.teamParties[i];
}

void MissionStandInReset() {
    MissionStandInSet(MissionStandInTable{0, false, MISSION_MAPS, 0, 0, {}, 0, 0});
    s_missionPending = false;
    s_missionWithoutContext = false;
    delete s_missionNamedValues;
    s_missionNamedValues = nullptr;
}
