// GmViewBench: the game view's frame (its update, tick and rendered messages: the
// clocks, the camera following the controlled character, the agent views' tick and
// collection, the map's scene and the hover pick) with 200 agents, a third of them
// walking, on a flat map of 6,144 x 6,144, drawn on the recording back-end entry that
// accepts every command. Beside it, on the same world and eye, the map's collection
// alone (MapUpdate and MapCollectModels) and the agent views' collection alone
// (AvUpdate and AvCollectModels). The time per frame of each is printed and the share
// of the view's frame each collection takes goes to the summary; nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Startup/WorldStartup.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"

#include "Bench/BenchAgentWorld.h"
#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr AgentId kAgents = 200;
constexpr AgentId kPlayer = 1;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kFrames = 600;
constexpr float kMapSize = 6144; // 64 samples of 96
constexpr float kDt = kFrameMs / 1000.0f;

using benchagents::Dice;
using benchagents::RandomPoint;

std::string s_folder;
FuzzFrames s_frames;
uint32_t s_view;

void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out);

// The map: flat ground of 64 x 64 samples over the whole square, no other layers.
bool LoadMap() {
    MapFileWriter file;
    file.Header();
    file.Body(MAP_KIND_PARAMS, MapFileWriter::ParamsBody(0, 0, kMapSize, kMapSize, 0x03000000));
    file.Body(MAP_KIND_TERRAIN, TerrainBloated::Flat(64, 64, 0).Body());
    const std::string posix = s_folder + "/Bench.map";
    const std::string bytes = file.String();
    std::ofstream(posix, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    char16_t wide[MAX_PATH];
    return OsPathFromPosix(posix.c_str(), wide, MAX_PATH) && MapCreate(wide, nullptr, nullptr) == 1;
}

// The agents (a third walking), a modelless view for each, and the game view following
// the player's character as the server's report of it makes it.
class World {
public:
    World() : m_population(kAgents, kMapSize, 0, s_frames.context->property) {
        for (AgentId id = 2; id <= kAgents; ++id)
            if (id % 3 == 0)
                AgentMoveTo(id, RandomPoint(), Dice(0.3f, 1.0f), 1, 0);
        AgentMoveTo(kPlayer, RandomPoint(), 1.0f, 1, 0);
        AvInitialize();
        for (AgentId id = 1; id <= kAgents; ++id)
            ManagerAddAgent(new benchagents::CModellessView(id));
        AvSetControlledAgent(kPlayer);
        s_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        const EventOsSize size = {640, 480};
        Dispatch(EVENT_SIZE, &size, sizeof(size), nullptr);
        uint32_t agent = kPlayer;
        FrameSendMessage(s_view, AV_MSG_CONTROLLED_AGENT, &agent, nullptr);
    }
    ~World() {
        FrameDestroy(s_view);
        s_view = 0;
        AvShutdown();
    }

private:
    benchagents::Population m_population;
};

// The agents' clock, as the server's time messages move it.
void StepAgents() {
    AgGetContext()->msSinceTimeMessage = 0;
    AgentUpdate(kFrameMs);
}

// An event to the context's handlers, as a step of the loop hands it on.
void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out) {
    EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_LIVE, id, bytes, data, out);
}

// One frame of the game's loop: the frame time (message 61), then the render (60, 67).
void ViewFrame() {
    uint32_t ms = kFrameMs, check[2] = {};
    Dispatch(EVENT_FRAME_TIME, &ms, sizeof(ms), nullptr);
    Dispatch(EVENT_FRAME, &ms, sizeof(ms), check);
    GrRecordingClearBuffers();
}

// The eye and target the view's camera left, for the collections alone.
struct Eye {
    float eye[3], target[3], fov;
};

template <class Frame>
void RunFrames(benchmark::State& state, Frame frame) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world;
            state.ResumeTiming();
            for (uint32_t i = 0; i < kFrames; ++i) {
                StepAgents();
                frame();
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GameViewFrame(benchmark::State& state) {
    RunFrames(state, ViewFrame);
}

// The eye follows the player's character as the view's camera would, from behind and
// above; the collections alone need one.
Eye FollowEye() {
    float position[3] = {kMapSize / 2, kMapSize / 2, 0};
    AvGetPosition(position, kPlayer);
    Eye e = {{position[0], position[1] - 400, position[2] - 300}, {position[0], position[1], position[2] - 90}, 1.3f};
    return e;
}

void BM_MapCollectModels(benchmark::State& state) {
    static TArray<HGrModel> s_models, s_extra;
    RunFrames(state, [] {
        const Eye e = FollowEye();
        const float up[3] = {0, 0, -1};
        float direction[3];
        MapUpdate(kDt, e.eye, e.target, up, direction);
        int clear = 0;
        uint32_t color = 0;
        MapCollectModels(kDt, &s_models, &s_extra, &clear, &color);
        ArraySetCount(&s_models, 0);
        ArraySetCount(&s_extra, 0);
        GrRecordingClearBuffers();
    });
}

void BM_AgentViewCollection(benchmark::State& state) {
    static TArray<HGrModel> s_models;
    RunFrames(state, [] {
        const Eye e = FollowEye();
        AvSetEye(e.eye, e.target);
        AvUpdate(kDt);
        AvCollectModels(kDt, &s_models, nullptr, nullptr);
        ArraySetCount(&s_models, 0);
    });
}

BENCHMARK(BM_GameViewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCollectModels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentViewCollection)->Unit(benchmark::kMillisecond);

} // namespace

// Below 1: the share of the view's frame that the map's collection, and the agent
// views' collection, take.
int main(int argc, char** argv) {
    // The view's cursor art and the map's textures are looked up in its archive and found missing.
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("GmViewBench", true))
        return 1;
    s_folder = run.Folder();
    MapSeamSetWalkable(true);
    ModelSetNoTextureWait(1);
    PrefInitialize();
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
    int status = 1;
    if (LoadMap()) {
        benchmark::Initialize(&argc, argv);
        BenchPairRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double view = reporter.Times().Measured("BM_GameViewFrame");
        const double map = reporter.Times().Measured("BM_MapCollectModels");
        const double agents = reporter.Times().Measured("BM_AgentViewCollection");
        if (view > 0 && map > 0 && agents > 0)
            printf("\nper frame: %.1f us the game view's frame, %.1f us MapCollectModels alone, %.1f us the agent "
                   "views' collection alone (%u agents, %u frames a run)\n",
                   view * 1e6 / kFrames, map * 1e6 / kFrames, agents * 1e6 / kFrames, (unsigned)kAgents, kFrames);
        reporter.PrintRatio("game view frame / MapCollectModels alone", "BM_GameViewFrame", "BM_MapCollectModels");
        reporter.PrintRatio("game view frame / agent views' collection alone", "BM_GameViewFrame",
                            "BM_AgentViewCollection");
        benchmark::Shutdown();
        status = BenchExitCode();
        MapDestroy();
    } else {
        fprintf(stderr, "the map did not load\n");
    }
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, nullptr);
    ModelSetNoTextureWait(0);
    return status;
}
