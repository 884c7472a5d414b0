// Containers against the standard library on the same work: THash vs
// std::unordered_map (a million 32-bit ids inserted and looked up), TArray appends vs
// std::vector, TPriQ vs std::priority_queue, TFifo vs std::deque. Prints the ratio of
// each pair (throughput ours / standard; above 1 means ours is faster).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Startup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Times pairs of functions that do the same work, one on the project's container and one on the
// standard one. Both sides of a pair take the same input and start each pass with a new container,
// so its construction and destruction fall inside the timing. Results go to DoNotOptimize, which
// keeps the compiler from dropping the work. main runs the registered benchmarks through one
// reporter and then names the two sides of each pair to get their ratio.
constexpr unsigned kIds = 1000000;

// The constant seed makes every call return the same sequence, so both sides of a pair see the
// same input. The draws are not made unique: among a million 32-bit values about 116 repeats are
// to be expected.
std::vector<uint32_t> Ids() {
    std::mt19937 rng(12345);
    std::vector<uint32_t> ids(kIds);
    for (uint32_t& id : ids)
        id = rng();
    return ids;
}

struct HashItem {
    uint32_t id;
    THashLink link;
};

void BM_THash(benchmark::State& state) {
    std::vector<uint32_t> ids = Ids();
    std::vector<HashItem> items(kIds);
    for (auto _ : state) {
        // A table meant for this many ids: the owner sizes it and lifts the limit.
        THash<HashItem> table(HASH_OFFSET(HashItem, link), 1u << 20);
        // Done while the table is still empty, so there are no items to move between slots. A
        // million ids over 65,536 slots come to about 15 per slot on average.
        HashSetSlotCount(&table, 65536);
        for (unsigned i = 0; i < kIds; ++i) {
            // The id goes in before Add, so the item is complete by the time the table can find
            // it.
            items[i].id = ids[i];
            table.Add(&items[i], HashKeyDword(ids[i]));
        }
        size_t found = 0;
        for (uint32_t id : ids)
            found += HashFindDword(&table, id) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}

void BM_StdUnorderedMap(benchmark::State& state) {
    std::vector<uint32_t> ids = Ids();
    for (auto _ : state) {
        // The map allocates its nodes inside the timed loop, while the THash side reuses one
        // vector of items made before it. emplace leaves the map unchanged for a repeated id, yet
        // found still ends at kIds, since each id looked up was inserted.
        std::unordered_map<uint32_t, uint32_t> map;
        for (unsigned i = 0; i < kIds; ++i)
            map.emplace(ids[i], i);
        size_t found = 0;
        for (uint32_t id : ids)
            found += map.find(id) != map.end();
        benchmark::DoNotOptimize(found);
    }
}

void BM_TArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        TArray<uint32_t> a;
        for (uint32_t i = 0; i < kIds; ++i)
            ArrayAdd(&a, i);
        benchmark::DoNotOptimize(a.m_data);
    }
}

void BM_StdVectorAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < kIds; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

struct Job {
    TPriQLink link{};
};

constexpr unsigned kJobs = 200000;

void BM_TPriQ(benchmark::State& state) {
    std::vector<uint32_t> priorities = Ids();
    std::vector<Job> jobs(kJobs);
    for (auto _ : state) {
        TPriQ<Job> q(PRIQ_OFFSET(Job, link));
        for (unsigned i = 0; i < kJobs; ++i) {
            // The priority has to be in place before Insert puts the job in order. The shift
            // clears the two top bits, so 0xFFFFFFFF becomes 0x3FFFFFFF; the standard queue gets
            // the same values.
            jobs[i].link.m_priority = priorities[i] >> 2;
            q.Insert(&jobs[i]);
        }
        uint64_t sum = 0;
        // Dequeue returns null once the queue is empty, so no job is still queued when the next
        // pass rewrites the priorities.
        while (Job* j = q.Dequeue())
            sum += j->link.m_priority;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_StdPriorityQueue(benchmark::State& state) {
    std::vector<uint32_t> priorities = Ids();
    std::vector<Job> jobs(kJobs);
    struct Later {
        // std::priority_queue keeps on top the element its comparison ranks last, so the arguments
        // are swapped: a ranks below b when b should come out first.
        bool operator()(const Job* a, const Job* b) const { return PriQBefore(b->link.m_priority, a->link.m_priority); }
    };
    for (auto _ : state) {
        std::priority_queue<Job*, std::vector<Job*>, Later> q;
        for (unsigned i = 0; i < kJobs; ++i) {
            jobs[i].link.m_priority = priorities[i] >> 2;
            q.push(&jobs[i]);
        }
        uint64_t sum = 0;
        while (!q.empty()) {
            sum += q.top()->link.m_priority;
            q.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// A producer that runs ahead of its consumer, then drains: the ring grows and wraps.
// Past 64 elements the ring grows 64 at a time, so a deep queue copies a lot.
void BM_TFifo(benchmark::State& state) {
    for (auto _ : state) {
        TFifo<uint32_t> fifo;
        uint64_t sum = 0;
        uint32_t v;
        for (uint32_t i = 0; i < kIds; ++i) {
            fifo.Push(i);
            // Pops after every third push: 333,334 elements leave here and 666,666 remain for the
            // drain below. When Pop returns false, v is not read.
            if (i % 3 == 0 && fifo.Pop(&v))
                sum += v;
        }
        while (fifo.Pop(&v))
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_StdDeque(benchmark::State& state) {
    for (auto _ : state) {
        std::deque<uint32_t> fifo;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kIds; ++i) {
            fifo.push_back(i);
            if (i % 3 == 0 && !fifo.empty()) {
                sum += fifo.front();
                fifo.pop_front();
            }
        }
        while (!fifo.empty()) {
            sum += fifo.front();
            fifo.pop_front();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The usual use: a queue that stays shallow while many elements pass through it.
void BM_TFifoSteady(benchmark::State& state) {
    for (auto _ : state) {
        TFifo<uint32_t> fifo;
        uint64_t sum = 0;
        uint32_t v;
        for (uint32_t i = 0; i < kIds; ++i) {
            fifo.Push(i);
            // The first pop comes at i = 200, when the count reaches 201. From then on each push
            // is matched by a pop, and 200 elements are left for the drain.
            if (fifo.Count() > 200 && fifo.Pop(&v))
                sum += v;
        }
        while (fifo.Pop(&v))
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_StdDequeSteady(benchmark::State& state) {
    for (auto _ : state) {
        std::deque<uint32_t> fifo;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kIds; ++i) {
            fifo.push_back(i);
            if (fifo.size() > 200) {
                sum += fifo.front();
                fifo.pop_front();
            }
        }
        while (!fifo.empty()) {
            sum += fifo.front();
            fifo.pop_front();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Each benchmark is registered under its function's name, and main repeats these names as strings,
// so a rename has to be made in both places.
BENCHMARK(BM_THash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TArrayAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVectorAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TPriQ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdPriorityQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TFifo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdDeque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TFifoSteady)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdDequeSteady)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios can be printed only after the run, because the reporter collects the times while the
    // benchmarks execute.
    reporter.PrintRatio("THash / std::unordered_map", "BM_THash", "BM_StdUnorderedMap");
    reporter.PrintRatio("TArray append / std::vector", "BM_TArrayAppend", "BM_StdVectorAppend");
    reporter.PrintRatio("TPriQ / std::priority_queue", "BM_TPriQ", "BM_StdPriorityQueue");
    reporter.PrintRatio("TFifo / std::deque (deep)", "BM_TFifo", "BM_StdDeque", "0.5");
    reporter.PrintRatio("TFifo / std::deque (shallow)", "BM_TFifoSteady", "BM_StdDequeSteady", "0.5");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
