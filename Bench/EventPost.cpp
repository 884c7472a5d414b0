// Posting into an event context from 1, 2 and 3 producer threads, side by side with a
// mutex-guarded std::deque doing the same hand-over (producers push, one consumer
// takes everything queued in one batch). Prints posts per second and the ratio of
// each pair (throughput ours / deque; above 1 means ours is faster).
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Event/Event.h"
#include "Engine/Startup/EngineStartup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kPostsPerProducer = 20000;

// Set once in main before the benchmarks run; the producer threads only read it.
EventContext* s_context;
std::atomic<uint64_t> s_received;

void OnPost(EventDispatch*, const void*) {
    // Relaxed order is enough: the count alone matters, and no other data is read on the strength
    // of it.
    s_received.fetch_add(1, std::memory_order_relaxed);
}

// OnPost must be registered before the benchmark runs, as its wait loop ends only when OnPost has
// counted every post.
void OnStart(EventDispatch*, const void*) {
    EventRegisterHandler(EVENT_POST, OnPost, 0);
}

void BM_EventPost(benchmark::State& state) {
    unsigned producers = (unsigned)state.range(0);
    for (auto _ : state) {
        // Resetting here is sound because the previous iteration waited for its full total and
        // joined its producers.
        s_received = 0;
        uint64_t total = (uint64_t)producers * kPostsPerProducer;
        std::vector<std::thread> threads;
        for (unsigned p = 0; p < producers; ++p) {
            threads.emplace_back([p] {
                for (uint32_t i = 0; i < kPostsPerProducer; ++i) {
                    uint32_t value = i;
                    // p + 1 and 1 are the values the deque version stores as target and id, so
                    // both sides carry the same message.
                    EventPost(s_context, p + 1, 1, &value, sizeof(value));
                }
            });
        }
        // The loop ends on the count and not on an empty queue, since the queue may run dry while
        // producers are still posting.
        while (s_received.load(std::memory_order_relaxed) < total)
            EventPump(ExeTimeGetMs(), 1);
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * producers * kPostsPerProducer);
}

void BM_MutexDeque(benchmark::State& state) {
    unsigned producers = (unsigned)state.range(0);
    struct Msg {
        uint32_t id;
        uintptr_t target;
        uint32_t value;
    };
    for (auto _ : state) {
        // The producers hold references to the lock and queue, so they must be joined before this
        // scope ends.
        std::mutex lock;
        std::deque<Msg> queue;
        uint64_t total = (uint64_t)producers * kPostsPerProducer;
        uint64_t received = 0;
        std::vector<std::thread> threads;
        for (unsigned p = 0; p < producers; ++p) {
            threads.emplace_back([p, &lock, &queue] {
                for (uint32_t i = 0; i < kPostsPerProducer; ++i) {
                    std::lock_guard<std::mutex> guard(lock);
                    queue.push_back({1, p + 1, i});
                }
            });
        }
        std::deque<Msg> batch;
        while (received < total) {
            {
                std::lock_guard<std::mutex> guard(lock);
                // batch is empty here, so the swap takes everything queued and leaves the queue
                // empty. The lock is held for the swap alone, and the messages are read outside
                // it.
                batch.swap(queue);
            }
            for (const Msg& m : batch)
                benchmark::DoNotOptimize(m.value);
            // Only the consumer touches this count, so it needs no atomic. An empty batch adds 0
            // and the loop tries again.
            received += batch.size();
            batch.clear();
        }
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * producers * kPostsPerProducer);
}

// Much of the work happens on other threads, so wall time is the fair measure. It also adds
// "/real_time" to the names, which the PrintRatio calls in main must match exactly.
BENCHMARK(BM_EventPost)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();
BENCHMARK(BM_MutexDeque)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

void NoExitSignal() {}
void NoPumpRegistration(bool) {} // main pumps; the platform's workers stay unstarted

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    EventHooks hooks = {nullptr, NoExitSignal, NoPumpRegistration};
    EventSetHooks(&hooks);
    s_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
    EventPump(ExeTimeGetMs(), 1);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("EventPost / mutex deque, 1 producer", "BM_EventPost/1/real_time", "BM_MutexDeque/1/real_time");
    reporter.PrintRatio("EventPost / mutex deque, 2 producers", "BM_EventPost/2/real_time",
                        "BM_MutexDeque/2/real_time");
    reporter.PrintRatio("EventPost / mutex deque, 3 producers", "BM_EventPost/3/real_time",
                        "BM_MutexDeque/3/real_time");
    EventQuit();
    // Keeps pumping after the quit request until the pump returns 0xFFFFFFFF; only then are the
    // hooks removed and the engine shut down.
    while (s_context && EventPump(ExeTimeGetMs(), 1) != 0xFFFFFFFF) {
    }
    EventSetHooks(nullptr);
    StartupShutdown();
    return BenchExitCode();
}
