// GmCamBench: the whole game camera (the follow controller, its focus and behind rule,
// the view guard and the own-model fade) over the rugged synthetic height field, 10,000
// frames of a character walking one wide circle, beside the rig's solve alone on the same
// trace; the time per frame of each and their ratio are printed, and the ratio goes to
// the summary (nothing is asserted).
#include "Game/Ui/Game/GmCamLocal.h"

#include "Bench/BenchCamField.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace BenchCamField;
constexpr int kFrames = 10000;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kAgentHeight = 100.0f;

// The walker at frame i: on the ground of the field, facing along the circle.
struct Walker {
    float position[3];
    float facing[2];
    void At(int i) {
        const float a = (float)i * 0.0011f;
        position[0] = 3000.0f * cosf(a);
        position[1] = 3000.0f * sinf(a);
        position[2] = Height(position[0], position[1]);
        facing[0] = -sinf(a);
        facing[1] = cosf(a);
    }
} s_walker;

bool Valid(uint32_t agent) {
    return agent == 1;
}
void Position(float out[3], uint32_t) {
    memcpy(out, s_walker.position, sizeof(s_walker.position));
}
float AgentHeight(uint32_t) {
    return kAgentHeight;
}
void Facing(float out[2], uint32_t) {
    memcpy(out, s_walker.facing, sizeof(s_walker.facing));
}
uint32_t Flags(uint32_t) {
    return 0;
}
void SetAlpha(uint32_t, uint8_t) {}
uint32_t Controlled() {
    return 1;
}
void ControlledFacing(float out[2]) {
    memcpy(out, s_walker.facing, sizeof(s_walker.facing));
}
void Turn(const float*) {}
void Hide(bool) {}
bool Moved() {
    return true;
}
uint32_t Pref(unsigned pref) {
    return pref == 91; // the camera stays behind the walker: it turns every frame
}
uint32_t Mission() {
    return 0;
}
float GroundAltitude(const float point[2]) {
    return Height(point[0], point[1]);
}
const GmCamWorld kWorld = {Valid, Position, AgentHeight, Facing, Flags,   SetAlpha,      Controlled, ControlledFacing,
                           Turn,  Hide,     Moved,       Pref,   Mission, GroundAltitude};

struct Scene {
    Field field;
    Scene() {
        s_field = &field;
        GmCamRigSetQueries(&kQueries);
        GmCamSetWorld(&kWorld);
        GmCamStartup();
    }
    ~Scene() {
        GmCamShutdown();
        GmCamSetWorld(nullptr);
        GmCamRigSetQueries(nullptr);
        s_field = nullptr;
    }
};

void BM_Camera_Follow(benchmark::State& state) {
    Scene scene;
    float sink = 0.0f;
    for (auto _ : state) {
        // Every run from the same start: the rig's kept distance and first person
        // outlive a reset.
        GmCamReset();
        GmCamRig& rig = GmCamGet()->m_rig;
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        rig.persistentDistance = rig.goalDistance = rig.distance = 400.0f;
        s_firstPerson = false;
        s_firstPersonOut = 0.0f;
        GmCamSetAgent(1);
        for (int i = 0; i < kFrames; ++i) {
            s_walker.At(i);
            if (i % 700 == 0)
                GmCamZoom((i / 700) % 2 ? -2 : 2);
            float eye[3], target[3], fov;
            GmCamUpdate(kDt, eye, target, &fov);
            sink += eye[2];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The rig alone on the same trace: the focus and the turn the follow camera gives it.
void BM_Camera_RigOnly(benchmark::State& state) {
    Scene scene;
    float sink = 0.0f;
    for (auto _ : state) {
        GmCamRig rig;
        GmCamRigReset(&rig, 1.3089970f);
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        for (int i = 0; i < kFrames; ++i) {
            s_walker.At(i);
            if (i % 700 == 0)
                GmCamRigZoom(&rig, (i / 700) % 2 ? -2.0f : 2.0f);
            const float focus[3] = {s_walker.position[0], s_walker.position[1],
                                    s_walker.position[2] - 0.92f * kAgentHeight};
            GmCamRigFaceDirection(&rig, s_walker.facing);
            GmCamRigUpdate(&rig, kDt, 6.0f, focus, s_walker.facing, 1.3089970f);
            sink += rig.eye.current[2];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_Camera_Follow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera_RigOnly)->Unit(benchmark::kMillisecond);

} // namespace

// Below 1: the share of a camera frame that the rig's solve takes.
int main(int argc, char** argv) {
    return BenchPairMain(argc, argv, "follow camera frame", "BM_Camera_Follow", "BM_Camera_RigOnly",
                         [](double camera, double rig) {
                             printf("\nper frame: %.3f us the follow camera, %.3f us the rig's solve alone (%d "
                                    "frames a run)\n",
                                    camera * 1e6 / kFrames, rig * 1e6 / kFrames, kFrames);
                         });
}
