// MissionCliSeams: the join state that other modules' tests set directly (Mission.h),
// written into the real context: the join fields, the team table's records of one team
// and named values, as the game server's messages would leave them.
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Mission/Mission.h"

#include <map>
#include <string>

namespace {

// A table given while no mission context is current waits for the next one made.
MissionStandInTable s_missionPendingTable;
bool s_missionPending;
// And it is what the getters answer while no mission context is current.
bool s_missionWithoutContext;
MissionStandInTable s_missionTable;
std::map<std::string, uint32_t>* s_missionNamedValues;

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
    MissionCliTeamsReset(c);
    if (table.teamToken)
        for (unsigned i = 0; i < 4 && table.teamParties[i]; ++i)
            MissionCliTeamAdd(c, table.teamParties[i], table.teamToken, 0, 0, 0, u"");
    if (s_missionNamedValues)
        for (const auto& [name, value] : *s_missionNamedValues)
            MissionCliSetNamedValue(c, name.c_str(), value);
}

} // namespace

void MissionCliSeamApplyWithoutContext(MissionCliContext* c) {
    if (s_missionWithoutContext)
        MissionSeamApply(c, s_missionTable);
    else if (s_missionNamedValues)
        for (const auto& [name, value] : *s_missionNamedValues)
            MissionCliSetNamedValue(c, name.c_str(), value);
}

void MissionCliSeamApplyPending(MissionCliContext* c) {
    if (s_missionNamedValues)
        for (const auto& [name, value] : *s_missionNamedValues)
            MissionCliSetNamedValue(c, name.c_str(), value);
    if (!s_missionPending)
        return;
    s_missionPending = false;
    MissionSeamApply(c, s_missionPendingTable);
}

// ---- seams (tests) ----------------------------------------------------------------------------------
void MissionStandInSetNamedValue(const char* name, uint32_t value) {
    if (!s_missionNamedValues)
        s_missionNamedValues = new std::map<std::string, uint32_t>();
    (*s_missionNamedValues)[name] = value;
    if (MissionCliContext* c = MissionCliGetContext())
        MissionCliSetNamedValue(c, name, value);
}

void MissionStandInSet(const MissionStandInTable& table) {
    s_missionTable = table;
    if (MissionCliContext* c = MissionCliGetContext()) {
        MissionSeamApply(c, table);
    } else {
        s_missionPendingTable = table;
        s_missionPending = true;
        s_missionWithoutContext = true;
    }
}

void MissionStandInReset() {
    delete s_missionNamedValues;
    s_missionNamedValues = nullptr;
    MissionStandInSet(MissionStandInTable{0, false, MISSION_MAPS, 0, 0, {}, 0, 0});
    s_missionPending = false;
    s_missionWithoutContext = false;
    if (MissionCliContext* c = MissionCliGetContext())
        MissionCliConfigDestroy(c);
}
