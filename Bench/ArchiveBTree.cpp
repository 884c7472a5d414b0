// The archive's free-space tree: BTree against std::multiset on a million mixed
// operations on {offset, size} ranges ordered by size then offset, as the archive keeps
// them: inserts, removes of present records and best-fit finds (the least range at
// least as large as a request). Prints the ratio of the times.
#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Startup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Size is the leading key, so a search for a size can be answered from the sort order alone;
// offset only breaks ties.
struct Range {
    uint64_t offset;
    uint64_t size;
    bool operator<(const Range& o) const { return size != o.size ? size < o.size : offset < o.offset; }
};

// Builds the three-way result from operator<, so 0 comes back only when both size and offset
// match, and a removal names one exact range.
int BySize(const void* a, const void* b, void*) {
    const Range& x = *(const Range*)a;
    const Range& y = *(const Range*)b;
    return x < y ? -1 : y < x ? 1 : 0;
}

// Steers the search and collects the answer through value: a range that fits is kept if it is less
// than the best so far, then -1 asks for smaller ones, while 1 asks for larger ones. It never
// returns 0, so no fit ends the search early. For a request of 1024, meeting 2048, 512 and 1536 in
// turn keeps 2048, skips 512 and ends with 1536.
int BestFit(const void* key, const void* record, void* value) {
    const Range* r = (const Range*)record;
    const Range** best = (const Range**)value;
    if (r->size >= ((const Range*)key)->size) {
        if (!*best || *r < **best)
            *best = r;
        return -1;
    }
    return 1;
}

enum Op : uint8_t { INSERT, REMOVE, FIND };
struct Step {
    Op op;
    Range range;
};

// One million steps over a pool of ranges: a removal always names a range present.
const std::vector<Step>& Script() {
    // Built once from a fixed seed, before either timed loop starts, so both containers replay the
    // same steps.
    static std::vector<Step> steps = [] {
        std::mt19937_64 rng(11);
        std::vector<Step> out;
        std::vector<Range> live;
        uint64_t next = 0;
        out.reserve(1000000);
        while (out.size() < 1000000) {
            unsigned pick = rng() % 10;
            // Inserting while fewer than 1000 ranges are live means a removal never meets an empty
            // pool.
            if (live.size() < 1000 || pick < 4) {
                Range r = {next, 512 * (1 + rng() % 256)};
                // Advancing by the size keeps offsets distinct, so no two ranges compare equal.
                next += r.size;
                live.push_back(r);
                out.push_back({INSERT, r});
            } else if (pick < 7) {
                size_t i = rng() % live.size();
                out.push_back({REMOVE, live[i]});
                // Order in the pool doesn't matter, so the last entry fills the gap without
                // shifting the rest.
                live[i] = live.back();
                live.pop_back();
            } else {
                // Requests reach 300 * 512 = 153600 but ranges stop at 256 * 512 = 131072, so some
                // finds have no answer.
                out.push_back({FIND, {0, 512 * (1 + rng() % 300)}});
            }
        }
        return out;
    }();
    return steps;
}

void BM_BTree(benchmark::State& state) {
    const std::vector<Step>& steps = Script();
    for (auto _ : state) {
        BTree tree;
        tree.Init(BySize, sizeof(Range));
        uint64_t found = 0;
        for (const Step& s : steps) {
            if (s.op == INSERT) {
                tree.Insert(&s.range);
            } else if (s.op == REMOVE) {
                tree.Remove(&s.range);
            } else {
                // Must start null, because BestFit reads it to tell whether a fit was already
                // found.
                const Range* best = nullptr;
                tree.Find(&s.range, BestFit, &best);
                found += best ? best->offset : 0;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_StdMultiset(benchmark::State& state) {
    const std::vector<Step>& steps = Script();
    for (auto _ : state) {
        std::multiset<Range> set;
        uint64_t found = 0;
        for (const Step& s : steps) {
            if (s.op == INSERT) {
                set.insert(s.range);
            } else if (s.op == REMOVE) {
                auto it = set.find(s.range);
                if (it != set.end())
                    set.erase(it);
            } else {
                // Offset 0 sorts no later than any range of the same size, so this yields the same
                // range as BestFit.
                auto it = set.lower_bound(Range{0, s.range.size});
                found += it != set.end() ? it->offset : 0;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_BTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMultiset)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BTree / std::multiset", "BM_BTree", "BM_StdMultiset");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
