// The predicted world's frame step for 2,000 agents, 30 % of them moving, over ten
// simulated minutes of 16 ms frames, beside the naive yardstick that evaluates every
// agent's position every frame. Prints the time per frame and the timer fires per
// frame of the agents' own step; nothing is asserted.
//
// The contact workload: 2,000 colliding agents in a map of 20,000 x 20,000 over one
// simulated minute (the agents' own contact events, cell grid and detours), beside a
// brute-force checker that tests every pair for overlap every frame on the same
// positions; prints the time per frame of each and the overlapping colliding pairs
// at the end.
//
// The widest agent: the server's add message for an agent of radius 65,536 on a map
// of 100,000 units, timed for the highest id (0xFFFFF) beside id 7 on the same cells;
// the cell grid's work follows the cells the agent covers, not its id, so the ratio
// stays near 1.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"

#include "Bench/BenchAgentWorld.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr AgentId kAgents = 2000;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kRunMs = 10 * 60 * 1000;
constexpr uint32_t kFrames = kRunMs / kFrameMs;

using benchagents::Dice;
using benchagents::RandomPoint;

// A fresh agent state with the world populated, current for the scope: 30 % of the
// agents walking.
class World {
public:
    explicit World(float mapSize = 10000, uint32_t flags = 0) : m_population(kAgents, mapSize, flags) {
        for (AgentId id = 1; id <= kAgents; ++id)
            if (id % 10 < 3)
                AgentMoveTo(id, RandomPoint(), Dice(0.3f, 1.0f), 1, 0);
    }

private:
    benchagents::Population m_population;
};

// One frame as the game has it while the server's time messages arrive (the clock
// rate stays at the frame time).
void Frame() {
    AgGetContext()->msSinceTimeMessage = 0;
    AgentUpdate(kFrameMs);
}

void BM_AgentUpdate(benchmark::State& state) {
    double fires = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world;
            uint64_t before = AgGetContext()->world[WORLD_ASYNC].timerQueue.m_fires;
            state.ResumeTiming();
            for (uint32_t frame = 0; frame < kFrames; ++frame)
                Frame();
            state.PauseTiming();
            fires += (double)(AgGetContext()->world[WORLD_ASYNC].timerQueue.m_fires - before);
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fires_per_frame"] = fires / ((double)kFrames * (double)state.iterations());
}

// The yardstick: every agent's position computed every frame.
void BM_NaiveLoop(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world;
            std::vector<CAgent*> agents;
            for (AgentId id = 1; id <= kAgents; ++id)
                agents.push_back(AgAgentGet(WORLD_ASYNC, id));
            state.ResumeTiming();
            float sum = 0;
            for (uint32_t frame = 1; frame <= kFrames; ++frame) {
                uint32_t now = frame * kFrameMs;
                for (CAgent* a : agents) {
                    // Only where the segment still runs; the frame step ends the rest.
                    uint32_t at =
                        a->IsMoving() && (int32_t)(a->m_timeStopMovement - now) < 0 ? a->m_timeStopMovement : now;
                    sum += a->PositionAt(at).x;
                }
            }
            benchmark::DoNotOptimize(sum);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr float kContactMap = 20000;
constexpr uint32_t kContactFrames = 60 * 1000 / kFrameMs;

// Overlapping pairs of colliding agents by testing every pair.
unsigned OverlappingPairs(const std::vector<CAgent*>& agents, uint32_t now) {
    std::vector<MapPoint> at;
    at.reserve(agents.size());
    for (CAgent* a : agents)
        at.push_back(a->PositionOrSegmentEnd(now));
    unsigned pairs = 0;
    for (size_t i = 0; i < agents.size(); ++i)
        for (size_t k = i + 1; k < agents.size(); ++k) {
            float dx = at[i].x - at[k].x, dy = at[i].y - at[k].y;
            if (dx * dx + dy * dy < CombinedRadiusSq(agents[i], agents[k]))
                ++pairs;
        }
    return pairs;
}

std::vector<CAgent*> Agents() {
    std::vector<CAgent*> agents;
    for (AgentId id = 1; id <= kAgents; ++id)
        agents.push_back(AgAgentGet(WORLD_ASYNC, id));
    return agents;
}

void BM_ContactUpdate(benchmark::State& state) {
    unsigned overlapping = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world(kContactMap, AGENT_FLAG_COLLIDE);
            state.ResumeTiming();
            for (uint32_t frame = 0; frame < kContactFrames; ++frame)
                Frame();
            state.PauseTiming();
            overlapping = OverlappingPairs(Agents(), AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime());
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kContactFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["overlapping_pairs"] = overlapping;
}

// The yardstick: the same agents on their segments, every pair tested every frame.
void BM_BruteContacts(benchmark::State& state) {
    unsigned overlapping = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world(kContactMap, AGENT_FLAG_COLLIDE);
            std::vector<CAgent*> agents = Agents();
            state.ResumeTiming();
            uint32_t start = AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
            for (uint32_t frame = 1; frame <= kContactFrames; ++frame) {
                // Each agent where its segment has it at the frame's time (at its end
                // once over), every pair tested.
                overlapping = OverlappingPairs(agents, start + frame * kFrameMs);
                benchmark::DoNotOptimize(overlapping);
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["per_frame"] =
        benchmark::Counter(kContactFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["overlapping_pairs"] = overlapping;
}

constexpr float kWideMap = 100000;

// Message 32's record: a standing, colliding character of the widest radius in the
// middle of the map.
std::vector<uint32_t> WidestAddRecord(AgentId agent) {
    // The id, then one slot per field (two per pair), as the message layer hands it over.
    std::vector<uint32_t> record(AGENT_MSG_ADD_WORDS, 0);
    auto put = [&record](unsigned slot, float value) { memcpy(&record[slot], &value, 4); };
    const float inf = std::numeric_limits<float>::infinity();
    record[0] = 32;
    record[1] = agent;
    record[3] = QV_AGENTDEF_CHAR;
    record[4] = AGENT_FLAG_COLLIDE;
    put(5, kWideMap / 2); // position
    put(6, kWideMap / 2);
    put(8, 1);      // facing
    record[10] = 1; // facing mode
    put(11, 300);   // max speed
    put(12, 1);     // move speed
    put(13, 65536); // bounding radius
    put(22, inf);   // no target point
    put(23, inf);
    put(26, inf); // no segment point
    put(27, inf);
    return record;
}

void AddWidestAgent(benchmark::State& state, AgentId agent) {
    const std::vector<uint32_t> add = WidestAddRecord(agent);
    const uint32_t remove[2] = {33, agent};
    for (auto _ : state) {
        state.PauseTiming();
        {
            benchagents::Population empty(0, kWideMap, 0);
            state.ResumeTiming();
            AgentMsgDispatch(add.data());
            state.PauseTiming();
            AgentMsgDispatch(remove);
        }
        state.ResumeTiming();
    }
}

void BM_AddWidestAgentHighestId(benchmark::State& state) {
    AddWidestAgent(state, AGENT_ID_LIMIT - 1);
}

void BM_AddWidestAgentId7(benchmark::State& state) {
    AddWidestAgent(state, 7);
}

BENCHMARK(BM_AgentUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NaiveLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ContactUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BruteContacts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AddWidestAgentHighestId)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddWidestAgentId7)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    MapSeamSetWalkable(true);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("AgentUpdate / naive per-frame positions", "BM_AgentUpdate", "BM_NaiveLoop");
    reporter.PrintRatio("contact update / brute-force pair checks", "BM_ContactUpdate", "BM_BruteContacts");
    reporter.PrintRatio("widest agent added: id 0xFFFFF / id 7", "BM_AddWidestAgentHighestId", "BM_AddWidestAgentId7");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
