// Sorting rows of a list. Two cases:
// - Compare: the natural compare of 100,000 pairs of name-like texts (a name, a number,
//   sometimes a suffix), beside glibc's strverscmp on the same texts narrowed to bytes.
// - Merge: a frame list of 2,000 items with many equal keys sorted by its handler (the
//   stable merge that relinks the children), beside std::stable_sort of the bare keys.
//   Each pass sorts the other way round from the one before, so every pass has work.
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Startup/EngineStartup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string.h>
#include <string>
#include <vector>

namespace {

constexpr int kPairs = 100000;
constexpr int kItems = 2000;
constexpr uint32_t kKeys = 37; // many equal keys

std::vector<std::u16string> s_wide[2];
std::vector<std::string> s_narrow[2];

void BuildNames() {
    if (!s_wide[0].empty())
        return;
    static const char* const kStems[] = {"item", "Item", "player", "Guild Hall ", "map", "v", "zone0x"};
    static const char* const kSuffixes[] = {"", "", "a", "b", ".dat", " (2)"};
    std::mt19937 random(11);
    for (int side = 0; side < 2; ++side) {
        s_wide[side].reserve(kPairs);
        s_narrow[side].reserve(kPairs);
    }
    for (int i = 0; i < kPairs; ++i) {
        // The pairs share their stem more often than not, as rows of one list do.
        const char* stem = kStems[random() % std::size(kStems)];
        for (int side = 0; side < 2; ++side) {
            if (side && random() % 4 == 0)
                stem = kStems[random() % std::size(kStems)];
            const std::string name = stem + std::to_string(random() % (random() % 2 ? 20 : 100000)) +
                                     kSuffixes[random() % std::size(kSuffixes)];
            s_narrow[side].push_back(name);
            s_wide[side].push_back(std::u16string(name.begin(), name.end()));
        }
    }
}

void CompareOurs(benchmark::State& state) {
    BuildNames();
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kPairs; ++i)
            sum += CtlTextSelectableCompare(s_wide[0][i].c_str(), s_wide[1][i].c_str());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void CompareStrverscmp(benchmark::State& state) {
    BuildNames();
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kPairs; ++i)
            sum += strverscmp(s_narrow[0][i].c_str(), s_narrow[1][i].c_str()) > 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

uint32_t s_list = 0;
std::vector<uint32_t> s_keys;

int32_t Ascending(uint32_t a, uint32_t b) {
    return FrameGetUserValue(a) > FrameGetUserValue(b);
}
int32_t Descending(uint32_t a, uint32_t b) {
    return FrameGetUserValue(a) < FrameGetUserValue(b);
}

void BuildList() {
    if (s_list)
        return;
    FrameCreateRoot();
    FrameScaleRecompute(1024, 768);
    s_list = FrameCreate(0, 0, 1, CtlFrameListProc, nullptr, nullptr);
    std::mt19937 random(7);
    for (int32_t code = 1; code <= kItems; ++code) {
        const uint32_t key = random() % kKeys;
        FrameSetUserValue(CtlFrameListAddItem(s_list, 0, code, CtlDefProc, nullptr), key);
        s_keys.push_back(key);
    }
}

void MergeOurs(benchmark::State& state) {
    BuildList();
    bool up = false;
    for (auto _ : state) {
        up = !up;
        CtlSendMsg84Value(s_list, (uintptr_t)(up ? &Ascending : &Descending)); // sorts at once
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void MergeStableSort(benchmark::State& state) {
    BuildList();
    std::vector<uint32_t> keys = s_keys;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        if (up)
            std::stable_sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) { return a < b; });
        else
            std::stable_sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) { return a > b; });
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    benchmark::RegisterBenchmark("Compare/ours", CompareOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Compare/strverscmp", CompareStrverscmp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Merge/ours", MergeOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Merge/stable_sort", MergeStableSort)->Unit(benchmark::kMicrosecond);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
