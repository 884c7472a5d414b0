// The scene the cinematic, orbit, free, observer and pair cameras read, faked on top of
// the game camera's fake world: a scripted cinematic camera, health flags, map markers,
// agent kinds and team tokens, the chat lines posted and the terrain work level asked for.
#pragma once

#include <string>

#include "Tests/Game/Ui/Game/GmCamTestSupport.h"

namespace GmCamFake {

struct CineShot {
    float eye[3], target[3], fov;
    uint32_t flags;
};

struct Scene {
    bool cinematicRunning = false;
    CineShot shot = {};
    unsigned cinematicCalls = 0;
    std::map<uint32_t, uint32_t> stats;             // agent -> health flags
    std::map<uint32_t, std::vector<float>> markers; // marker -> x, y, altitude
    std::map<uint32_t, uint32_t> kinds;             // agent -> kind bits
    std::map<uint32_t, uint32_t> teams;             // agent -> team token
    std::vector<std::u16string> chat;               // channel 10 lines, coded
    std::vector<unsigned> budgets;                  // terrain work levels asked for, in order
};

inline Scene* s_scene;

inline bool SceneCinematicRunning() {
    return s_scene->cinematicRunning;
}
inline void SceneCinematicCamera(float, float eye[3], float target[3], float* fov, uint32_t* flags) {
    ++s_scene->cinematicCalls;
    for (int i = 0; i < 3; ++i) {
        eye[i] = s_scene->shot.eye[i];
        target[i] = s_scene->shot.target[i];
    }
    *fov = s_scene->shot.fov;
    *flags = s_scene->shot.flags;
}
inline uint32_t SceneStats(uint32_t agent) {
    return s_scene->stats.count(agent) ? s_scene->stats[agent] : 0;
}
inline bool SceneMarker(uint32_t marker, float out[3]) {
    if (!s_scene->markers.count(marker))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = s_scene->markers[marker][i];
    return true;
}
inline void SceneInRect(const float rect[4], TArray<uint32_t>* out) {
    for (const auto& [id, agent] : s_world->agents)
        if (agent.position[0] >= rect[0] && agent.position[0] <= rect[2] && agent.position[1] >= rect[1] &&
            agent.position[1] <= rect[3])
            ArrayAdd(out, id);
}
inline void SceneOfKind(uint32_t mask, TArray<uint32_t>* out) {
    for (const auto& [id, kind] : s_scene->kinds)
        if (kind & mask)
            ArrayAdd(out, id);
}
inline uint32_t SceneTeam(uint32_t agent) {
    return s_scene->teams.count(agent) ? s_scene->teams[agent] : 0;
}
inline void SceneChat(uint32_t channel, const char16_t* coded) {
    if (channel == 10)
        s_scene->chat.push_back(coded);
}
inline void SceneBudget(unsigned level) {
    s_scene->budgets.push_back(level);
}

inline const GmCamScene kScene = {SceneCinematicRunning,
                                  SceneCinematicCamera,
                                  SceneStats,
                                  SceneMarker,
                                  SceneInRect,
                                  SceneOfKind,
                                  SceneTeam,
                                  SceneChat,
                                  SceneBudget};

// The camera fixture with the scene installed and the free camera's keys released.
class SceneFixture : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        s_scene = &scene;
        GmCamSetScene(&kScene);
        GmCamFreeResetKeys();
    }
    void TearDown() override {
        Fixture::TearDown();
        GmCamFreeResetKeys();
        GmCamSetScene(nullptr);
        s_scene = nullptr;
    }
    // Points the rig's current view along a heading, from an eye at the given point.
    void LookAlong(float heading, float x = 0.0f, float y = 0.0f, float z = -500.0f) {
        GmCamRig& rig = Rig();
        const float eye[3] = {x, y, z};
        const float target[3] = {x + 100.0f * cosf(heading), y + 100.0f * sinf(heading), z};
        for (int i = 0; i < 3; ++i) {
            rig.eye.current[i] = rig.eye.goal[i] = eye[i];
            rig.target.current[i] = rig.target.goal[i] = target[i];
        }
    }
    Scene scene;
};

} // namespace GmCamFake
