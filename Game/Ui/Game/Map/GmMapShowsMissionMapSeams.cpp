// GmMapShowsMissionMapSeams: the map window's rule for a mission map shown whole, until
// the map window's own version replaces this file: observers see everything, and so do
// players on a game map of a mission that brings its own picture with flag 0x40000.
#include "Game/Ui/Game/Map/GmMap.h"

#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"

bool GmMapShowsMissionMap() {
    if (MissionCliIsObserver())
        return true;
    const uint32_t mission = MissionCliGetMissionId();
    const ConstMissionClientData* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    return row && row->imageFileId && (row->flags & 0x40000) && MissionCliGetMap() == 1;
}
