// The game camera's tests' world: fake agents (position, height, facing, character
// flags, the opacity the camera gives them), the controlled character (its facing, the
// turns the camera asks for, the hidden flag, recent movement), preferences, the mission
// and the terrain altitude. The fixture installs it, resets the camera and switches the
// rig's ground and obstruction queries off so no map is needed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "Game/Ui/Game/GmCamLocal.h"

// The camera as the start-up builds it, over the real agent views: its world, controller
// factory, sensitivity and field of view, and the rig and first-person state that outlive
// a reset (a test before this one in the process may have left them anywhere).
inline void GmCamTestStartFresh() {
    GmCamSetWorld(nullptr);
    GmCamSetControllerFactory(nullptr);
    GmCamSetSensitivity(1.0f);
    GmCamSetFovDegrees(75.0f);
    GmCamGet()->m_rig = GmCamRig{};
    GmCamReset();
    s_firstPerson = false;
    s_firstPersonOut = 0.0f;
}

namespace GmCamFake {

struct Agent {
    float position[3] = {0, 0, 0};
    float height = 100.0f;
    float facing[2] = {1, 0};
    uint32_t flags = 0;
    int alpha = 255; // the opacity last set by the camera
};

struct World {
    std::map<uint32_t, Agent> agents;
    uint32_t controlled = 0;
    float controlledFacing[2] = {1, 0};
    std::vector<std::vector<float>> turns; // every facing the camera gave the character
    bool hidden = false;
    bool recentlyMoved = false;
    std::map<unsigned, uint32_t> prefs;
    uint32_t mission = 0;
    float altitude = 0.0f;
};

inline World* s_world;

inline bool Validate(uint32_t agent) {
    return agent && s_world->agents.count(agent) != 0;
}
inline void Position(float out[3], uint32_t agent) {
    const Agent& a = s_world->agents[agent];
    for (int i = 0; i < 3; ++i)
        out[i] = a.position[i];
}
inline float Height(uint32_t agent) {
    return s_world->agents[agent].height;
}
inline void Facing(float out[2], uint32_t agent) {
    out[0] = s_world->agents[agent].facing[0];
    out[1] = s_world->agents[agent].facing[1];
}
inline uint32_t CharFlags(uint32_t agent) {
    return s_world->agents[agent].flags;
}
inline void SetMaxAlpha(uint32_t agent, uint8_t alpha) {
    s_world->agents[agent].alpha = alpha;
}
inline uint32_t Controlled() {
    return s_world->controlled;
}
inline void ControlledGetFacing(float out[2]) {
    out[0] = s_world->controlledFacing[0];
    out[1] = s_world->controlledFacing[1];
}
inline void ControlledSetFacing(const float direction[2]) {
    s_world->controlledFacing[0] = direction[0];
    s_world->controlledFacing[1] = direction[1];
    s_world->turns.push_back({direction[0], direction[1]});
}
inline void ControlledSetHidden(bool hidden) {
    s_world->hidden = hidden;
}
inline bool RecentlyMoved() {
    return s_world->recentlyMoved;
}
inline uint32_t PrefFlag(unsigned pref) {
    return s_world->prefs.count(pref) ? s_world->prefs[pref] : 0;
}
inline uint32_t MissionId() {
    return s_world->mission;
}
inline float Altitude(const float*) {
    return s_world->altitude;
}

inline const GmCamWorld kWorld = {Validate,
                                  Position,
                                  Height,
                                  Facing,
                                  CharFlags,
                                  SetMaxAlpha,
                                  Controlled,
                                  ControlledGetFacing,
                                  ControlledSetFacing,
                                  ControlledSetHidden,
                                  RecentlyMoved,
                                  PrefFlag,
                                  MissionId,
                                  Altitude};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        s_world = &world;
        GmCamSetWorld(&kWorld);
        GmCamSetControllerFactory(nullptr);
        GmCamSetSensitivity(1.0f);
        GmCamSetFovDegrees(75.0f);
        GmCamReset();
        CGmCam* cam = GmCamGet();
        cam->m_rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
        // The rig outlives the tests' resets: what a reset keeps is put back as at start.
        for (float& timer : cam->m_rig.timers)
            timer = HUGE_VALF; // never zoomed since start, among the rest
        cam->m_rig.timers[GM_CAM_TIMER_RESET] = 0.0f;
        cam->m_rig.pitchKind = GM_CAM_PITCH_FREE;
        cam->m_rig.pitch = 0.0f;
        cam->m_rig.goalPitch = 0.224f;
        cam->m_rig.distance = 400.0f;
        cam->m_rig.height = 0.0f;
        cam->m_rig.goalDistance = cam->m_rig.persistentDistance = 400.0f;
        cam->m_rig.goalDistanceMin = 25.0f;
        cam->m_rig.goalDistanceMax = 900.0f;
        s_firstPerson = false;
        s_firstPersonOut = 0.0f;
    }
    void TearDown() override {
        GmCamReset();
        GmCamSetControllerFactory(nullptr);
        GmCamSetWorld(nullptr);
        s_world = nullptr;
    }
    GmCamRig& Rig() { return GmCamGet()->m_rig; }
    // One frame; false when the camera gave no view.
    bool Frame(float dt = 1.0f / 60.0f) {
        eye[0] = eye[1] = eye[2] = target[0] = target[1] = target[2] = fov = -12345.0f;
        GmCamUpdate(dt, eye, target, &fov);
        return fov != -12345.0f;
    }
    World world;
    float eye[3] = {}, target[3] = {}, fov = 0.0f;
};

} // namespace GmCamFake
