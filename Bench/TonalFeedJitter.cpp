// TonalFeedJitter: how punctually the timer-driven output feed wakes up.
//
// A multimedia timer of the period the feed's rule gives for blocks of 1,024
// and 256 frames at 48 kHz (10 ms and 1 ms) runs for a second on the real
// clock; each tick stamps CLOCK_MONOTONIC. Prints the mean and worst lateness
// of the ticks against their ideal times, for information only: no reference
// library exists for this, and nothing is asserted.
#include "External/Src/Tonal/src/tonal_output.h"
#include "Platform/WinMm/PlatWinMm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

struct Stamps {
    std::vector<uint64_t> ns;
    std::atomic<size_t> count{0};
};

uint64_t nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void stamp(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    Stamps* s = (Stamps*)user;
    const size_t i = s->count.load();
    if (i < s->ns.size()) {
        s->ns[i] = nowNs();
        s->count.store(i + 1);
    }
}

void FeedWakeUp(benchmark::State& state) {
    const unsigned int block = (unsigned int)state.range(0);
    const uint32_t periodMs = (uint32_t)Tonal::outputFeedPeriod(block, 48000);
    double meanLateUs = 0.0, worstLateUs = 0.0;
    for (auto _ : state) {
        Stamps stamps;
        stamps.ns.resize(1000 / periodMs);
        const uint64_t start = nowNs();
        const uint32_t id = timeSetEvent(periodMs, 0, stamp, (uintptr_t)&stamps, PLAT_TIME_PERIODIC);
        if (!id) {
            state.SkipWithError("no timer");
            return;
        }
        while (stamps.count.load() < stamps.ns.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timeKillEvent(id);
        double sum = 0.0, worst = 0.0;
        for (size_t i = 0; i < stamps.ns.size(); ++i) {
            const double ideal = (double)start + (double)(i + 1) * periodMs * 1e6;
            const double late = std::max(0.0, ((double)stamps.ns[i] - ideal) / 1000.0);
            sum += late;
            worst = std::max(worst, late);
        }
        meanLateUs = sum / (double)stamps.ns.size();
        worstLateUs = worst;
    }
    state.counters["period_ms"] = periodMs;
    state.counters["mean_late_us"] = meanLateUs;
    state.counters["worst_late_us"] = worstLateUs;
    printf("feed for %u-frame blocks: %u ms timer, ticks late by %.1f us on average, %.1f us at worst\n", block,
           periodMs, meanLateUs, worstLateUs);
}

BENCHMARK(FeedWakeUp)->Arg(1024)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
