// AvMap: what the agent views know of the camera and of the current map. The camera is
// set once a frame by AvSetEye and read by the views (distance fading, labels, the
// visible cells); the map facts are captured once per map when the views start.
#include "Game/AgentView/AvLocal.h"

#include "Game/Const/ConstMission.h"
#include "Game/Mission/Mission.h"

namespace {

constexpr uint32_t kMapKindBeforeJoin = 2;

struct Camera {
    float eye[3];
    float target[3];
    float direction[3];
    float direction2[2];
};
Camera s_camera = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0}};

uint32_t s_mapKind = kMapKindBeforeJoin;
const ConstMissionClientData* s_missionRow;
bool s_missionFlagsSet;
uint32_t s_missionFlags;

} // namespace

void AvSetEye(const float eye[3], const float target[3]) {
    for (unsigned i = 0; i < 3; ++i) {
        s_camera.eye[i] = eye[i];
        s_camera.target[i] = target[i];
    }
    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    // An eye on its target keeps the last directions rather than dividing by zero; one
    // looking straight down keeps the last horizontal direction.
    float scale = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (scale > 0.0f) {
        MathFastRecipSqrt(&scale);
        for (unsigned i = 0; i < 3; ++i)
            s_camera.direction[i] = d[i] * scale;
    }
    float scale2 = d[0] * d[0] + d[1] * d[1];
    if (scale2 > 0.0f) {
        MathFastRecipSqrt(&scale2);
        s_camera.direction2[0] = d[0] * scale2;
        s_camera.direction2[1] = d[1] * scale2;
    }
}

const float* AvGetEyePoint() {
    return s_camera.eye;
}

const float* AvGetViewDir2() {
    return s_camera.direction2;
}

float AvGetEyeDistance(const float point[3]) {
    const float dx = point[0] - s_camera.eye[0];
    const float dy = point[1] - s_camera.eye[1];
    const float dz = point[2] - s_camera.eye[2];
    float d = dx * dx + dy * dy + dz * dz;
    MathFastSqrt(&d);
    return d;
}

float* AvGetGroundPoint(float out[3], const float xy[2], uint32_t plane) {
    out[0] = xy[0];
    out[1] = xy[1];
    out[2] = MapGetAltitude(MapPoint{xy[0], xy[1], plane, 0}, 1.0f);
    return out;
}

void AvMapInit() {
    AvSeamRecord("AvMapInit");
    s_mapKind = MissionCliGetMap();
    s_missionRow = MissionCliGetClientData(MissionCliGetMissionId(), false); // no mission: the zero row
}

void AvMapShutdown() {
    AvSeamRecord("AvMapShutdown");
    s_mapKind = kMapKindBeforeJoin;
    s_missionRow = nullptr;
    s_missionFlagsSet = false;
}

uint32_t AvMapGetKind() {
    return s_mapKind;
}

// Words 2 and 4 of the mission's client row.
uint32_t AvMapGetMissionType() {
    return s_missionRow ? s_missionRow->region : 0;
}

uint32_t AvMapGetMissionFlags() {
    if (s_missionFlagsSet)
        return s_missionFlags;
    return s_missionRow ? s_missionRow->flags : 0;
}

// The mission table carries no team-colour map yet: tests give the current mission's
// flags until the views end.
void AvSeamSetMissionFlags(bool set, uint32_t flags) {
    s_missionFlagsSet = set;
    s_missionFlags = flags;
}
