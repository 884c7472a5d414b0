// The view manager's frame for 500 agent views in a map of 20,000 x 20,000 while the
// eye moves across it: ManagerUpdate and ManagerCollectModels, the partition deciding
// which views are culled, beside the same views walked without the partition (every
// view updated and tested against the eye's distance). A third of the agents move.
// Prints the time per frame of each; nothing is asserted.
//
// Until the map's visibility grid lands every cell counts as visible, so the partition
// culls nothing yet and the ratio shows what its bookkeeping costs.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/AgentView/AvLocal.h"

#include "Bench/BenchAgentWorld.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr AgentId kViews = 500;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kFrames = 600;
constexpr float kMapSize = 20000;

using benchagents::Dice;
using benchagents::RandomPoint;

using CBenchView = benchagents::CModellessView;

// The population with a third of it walking, and a view for every agent.
class World {
public:
    World() : m_population(kViews, kMapSize, 0) {
        const float rect[4] = {0, 0, kMapSize, kMapSize};
        MapSeamSetRect(rect);
        for (AgentId id = 1; id <= kViews; ++id)
            if (id % 3 == 0)
                AgentMoveTo(id, RandomPoint(), Dice(0.3f, 1.0f), 1, 0);
        ManagerInitialize();
        for (AgentId id = 1; id <= kViews; ++id)
            ManagerAddAgent(new CBenchView(id));
    }
    ~World() { ManagerShutdown(); }

private:
    benchagents::Population m_population;
};

// The eye circles the map's centre at 6,000 units, looking at it.
void MoveEye(uint32_t frame) {
    const float angle = (float)frame * 0.01f;
    const float eye[3] = {kMapSize / 2 + 6000 * std::cos(angle), kMapSize / 2 + 6000 * std::sin(angle), -3000};
    const float target[3] = {kMapSize / 2, kMapSize / 2, 0};
    AvSetEye(eye, target);
}

void Step() {
    AgGetContext()->msSinceTimeMessage = 0;
    AgentUpdate(kFrameMs);
}

void BM_ManagerFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world;
            TArray<HGrModel> render;
            state.ResumeTiming();
            for (uint32_t frame = 0; frame < kFrames; ++frame) {
                Step();
                MoveEye(frame);
                ManagerUpdate(kFrameMs / 1000.0f);
                ManagerCollectModels(kFrameMs / 1000.0f, &render);
                ArraySetCount(&render, 0u);
            }
            state.PauseTiming();
            ArrayClear(&render);
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The yardstick: every view updated and tested against the eye, no partition.
void BM_EveryViewAgainstTheEye(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world;
            std::vector<CBenchView*> views;
            for (AgentId id = 1; id <= kViews; ++id)
                views.push_back((CBenchView*)ManagerFindAgent(id));
            state.ResumeTiming();
            for (uint32_t frame = 0; frame < kFrames; ++frame) {
                Step();
                MoveEye(frame);
                for (CBenchView* view : views) {
                    view->Update(kFrameMs / 1000.0f);
                    const float p[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
                    view->CollectModels(AvGetEyeDistance(p) > AV_FADE_END, kFrameMs / 1000.0f, nullptr);
                }
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EveryViewAgainstTheEye)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    MapSeamSetWalkable(true);
    // The frame's model collection sets its render target on the default device: a
    // device on an entry that accepts everything, as the game has one by then.
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("view manager frame / every view against the eye", "BM_ManagerFrame",
                        "BM_EveryViewAgainstTheEye");
    benchmark::Shutdown();
    HandleClose(device);
    StartupShutdown();
    return BenchExitCode();
}
