// Terrain task benchmark: the per-frame terrain work of three camera scenarios on a
// terrain of 32 x 32 chunks with the window at its widest (25 x 25 chunks): a spawn
// (the whole window requested at once), a walk at 500 units a second (30 frames a
// second) and a 20,000-unit teleport, each at budget levels 0, 1 and 2. It reports the
// frames until the queues run dry, the median and 99th percentile of the terrain time
// per frame, and the nanoseconds per cost unit of each step kind beside their mean. No
// reference library schedules work this way: the figures are printed, nothing is
// asserted, and the per-kind figures mean something once the chunk work behind the
// steps is real.
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kTasksChunks = 32;
constexpr float kTasksSide = kTasksChunks * 3072.0f;
constexpr float kTasksWalkPerFrame = 500.0f / 30.0f;

using TasksClock = std::chrono::steady_clock;

// Time between consecutive traced steps goes to the earlier step's kind.
struct TasksStepClock {
    double nanos[TASKS] = {};
    double units[TASKS] = {};
    bool open = false;
    unsigned kind = 0;
    TasksClock::time_point since;
};
TasksStepClock s_tasksClock;

void TasksTraceStep(const TrnStepTrace& step) {
    const TasksClock::time_point now = TasksClock::now();
    if (s_tasksClock.open)
        s_tasksClock.nanos[s_tasksClock.kind] += std::chrono::duration<double, std::nano>(now - s_tasksClock.since).count();
    s_tasksClock.open = true;
    s_tasksClock.kind = step.queue;
    s_tasksClock.units[step.queue] += step.cost;
    s_tasksClock.since = TasksClock::now();
}

struct TasksFrames {
    std::vector<double> micros;
    unsigned untilDry = 0;
};

// One frame at (x, y); its time in microseconds.
double TasksFrame(TrnTerrain* terrain, float x, float y) {
    const float camera[3] = {x, y, -2000};
    const float look[3] = {x, y + 3000, 0};
    const TasksClock::time_point start = TasksClock::now();
    TrnUpdateFrame(terrain, camera, look, 1);
    s_tasksClock.open = false; // the frame's last step ends with the frame
    return std::chrono::duration<double, std::micro>(TasksClock::now() - start).count();
}

void TasksRunDry(TrnTerrain* terrain, float x, float y, TasksFrames* frames) {
    while (terrain->tasks.total && frames->untilDry < 100000) {
        frames->micros.push_back(TasksFrame(terrain, x, y));
        ++frames->untilDry;
    }
}

enum TasksScenario { kTasksSpawn, kTasksWalk, kTasksTeleport };

TasksFrames TasksRun(TasksScenario scenario, unsigned level) {
    const float rect[4] = {0, 0, kTasksSide, kTasksSide};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    TrnSetWindowScale(2);
    TrnSetBudget(terrain, level);
    const float centre = kTasksSide / 2;
    TasksFrames frames;
    frames.micros.push_back(TasksFrame(terrain, centre, centre));
    ++frames.untilDry;
    TasksRunDry(terrain, centre, centre, &frames);
    if (scenario != kTasksSpawn) {
        frames = TasksFrames{};
        float x = centre;
        if (scenario == kTasksWalk)
            for (unsigned f = 0; f < 900; ++f) { // 30 seconds
                x = centre - 7500.0f + kTasksWalkPerFrame * (float)f;
                frames.micros.push_back(TasksFrame(terrain, x, centre));
                ++frames.untilDry;
            }
        else {
            x = centre - 20000.0f;
            frames.micros.push_back(TasksFrame(terrain, x, centre));
            ++frames.untilDry;
        }
        TasksRunDry(terrain, x, centre, &frames);
    }
    TrnDestroy(terrain);
    TrnSetWindowScale(1);
    return frames;
}

double TasksPercentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(size_t)(p * (double)(values.size() - 1))];
}

void TasksBench(benchmark::State& state) {
    const TasksScenario scenario = (TasksScenario)state.range(0);
    const unsigned level = (unsigned)state.range(1);
    TrnSetStepTraceHook(TasksTraceStep);
    TasksFrames frames;
    for (auto _ : state)
        frames = TasksRun(scenario, level);
    TrnSetStepTraceHook(nullptr);
    state.counters["frames"] = frames.untilDry;
    state.counters["p50_us"] = TasksPercentile(frames.micros, 0.5);
    state.counters["p99_us"] = TasksPercentile(frames.micros, 0.99);
}

BENCHMARK(TasksBench)
    ->ArgNames({"scenario", "level"})
    ->ArgsProduct({{kTasksSpawn, kTasksWalk, kTasksTeleport}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    TrnTableInit(); // the chunks' box tables, which the level-of-detail steps read
    benchmark::Initialize(&argc, argv);
    BenchConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nscenario 0 spawn, 1 walk at 500 units/s, 2 teleport of 20,000 units; level = budget level\n");
    static const char* const kKinds[TASKS] = {"build", "predecimate", "decimate", "light", "texture"};
    double perUnit[TASKS] = {};
    double sum = 0;
    unsigned counted = 0;
    for (unsigned k = 0; k < TASKS; ++k)
        if (s_tasksClock.units[k] > 0) {
            perUnit[k] = s_tasksClock.nanos[k] / s_tasksClock.units[k];
            sum += perUnit[k];
            ++counted;
        }
    const double mean = counted ? sum / counted : 0;
    printf("nanoseconds per cost unit (ratio to the mean of the kinds):\n");
    for (unsigned k = 0; k < TASKS; ++k) {
        if (s_tasksClock.units[k] <= 0) {
            printf("  %-12s no cost charged\n", kKinds[k]);
            continue;
        }
        const double ratio = mean > 0 ? perUnit[k] / mean : 0;
        printf("  %-12s %10.3f ns/unit  %6.2f\n", kKinds[k], perUnit[k], ratio);
        BenchSummaryLine(std::string("ns per cost unit, ") + kKinds[k], "mean of the kinds", ratio);
    }
    benchmark::Shutdown();
    return BenchExitCode();
}
