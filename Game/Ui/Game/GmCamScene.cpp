// GmCamScene: what the cinematic, orbit, free, observer and pair cameras read of the game
// beyond the follow cameras' world, behind a table tests replace, and the camera's own
// controller factory that makes every kind.
#include "Game/Ui/Game/GmCamLocal.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Comm/CommCli.h"

namespace {

// The selection that SceneAgentsInRect hands to the agent manager with each rectangle.
constexpr uint32_t kCamAreaSelection = 136;

uint32_t SceneStatsFlags(uint32_t agent) {
    AvCharStats stats = {};
    AvCharGetStats(agent, &stats);
    return stats.status;
}

// Returns false and leaves out untouched when the lookup fails or the record's id is 0, so a
// caller may use the point only after true.
bool SceneMarkerPoint(uint32_t marker, float out[3]) {
    CharCliMarker record;
    if (!CharCliMarkerGet(marker, &record) || !record.id)
        return false;
    const MapPoint point = {record.x, record.y, record.plane, record.pathHint};
    out[0] = record.x;
    out[1] = record.y;
    // The record holds no height, so the map supplies it for the marker's x, y and plane.
    out[2] = MapGetAltitude(point, 0.0f);
    return true;
}

void SceneAgentsInRect(const float rect[4], TArray<uint32_t>* out) {
    AvManagerCollectAgentsInRect(rect, kCamAreaSelection, out);
}

void SceneSetTerrainBudget(unsigned level) {
    MapSetTerrainBudget(level);
}

// The entries fill the fields of GmCamScene by position, so a new or moved field there needs the
// same change here.
const GmCamScene kGameScene = {
    CinematicCliIsRunning,  CinematicCliUpdate, SceneStatsFlags, SceneMarkerPoint,      SceneAgentsInRect,
    AvManagerCollectAgents, AgentGetTeamToken,  CommCliPostChat, SceneSetTerrainBudget,
};
GmCamScene s_scene = kGameScene;

} // namespace

// The table is copied, so the caller's need not outlive the call. Null brings the game's own table
// back.
void GmCamSetScene(const GmCamScene* scene) {
    s_scene = scene ? *scene : kGameScene;
}

const GmCamScene& GmCamGetScene() {
    return s_scene;
}

// Works only between GmCamStartup and GmCamShutdown, since it reads the camera record.
// ApplyController relies on the agent and marker being stored there before it calls: they reach
// the orbit, focus and observe cameras from the record and not as arguments. Kinds without a case
// go to the follow factory with their kind intact.
CGmCamController* GmCamCreateController(uint32_t kind, GmCamRig* rig, uint32_t lookAtAgent) {
    const CGmCam* cam = GmCamGet();
    switch (kind) {
        case GM_CAM_KIND_CINEMATIC:
            return GmCamCreateCinematic(rig);
        case GM_CAM_KIND_ORBIT:
            return GmCamCreateOrbit(rig, cam->m_cameraAgent);
        case GM_CAM_KIND_FREE:
            return GmCamCreateFree(rig);
        case GM_CAM_KIND_FOCUS:
            return GmCamCreateFocus(rig, cam->m_cameraAgent, cam->m_marker);
        case GM_CAM_KIND_OBSERVE:
            return GmCamCreateObserve(rig, cam->m_cameraAgent, cam->m_marker);
        case GM_CAM_KIND_PAIR:
            return GmCamCreatePair(rig);
        default:
            return GmCamCreateFollowController(kind, rig, lookAtAgent);
    }
}
