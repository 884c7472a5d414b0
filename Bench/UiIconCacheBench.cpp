// The item icon cache's lookups: a million UiIconCacheGet calls over 500 item ids drawn
// with a Zipf distribution (a few icons asked all the time, most rarely), against a
// cache of 89, beside the same least-recently-used cache built of std::unordered_map and
// std::list. Both make no textures, so what is measured is the lookup, the move to the
// most recent place and the eviction. Prints the ratio; nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Game/Ui/UiIconLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned kCalls = 1000000;
constexpr unsigned kItems = 500;

const std::vector<uint32_t>& Keys() {
    static const std::vector<uint32_t> keys = [] {
        std::vector<double> weights(kItems);
        for (unsigned k = 0; k < kItems; ++k)
            weights[k] = 1.0 / (double)(k + 1);
        std::discrete_distribution<unsigned> zipf(weights.begin(), weights.end());
        std::mt19937 rng(20261215);
        std::vector<uint32_t> out(kCalls);
        for (uint32_t& key : out)
            key = 1000 + zipf(rng); // item ids are never 0
        return out;
    }();
    return keys;
}

// The same cache of the standard library: the map finds a key's place in the list, the
// list keeps the least recently used first.
class CStdLruCache {
public:
    explicit CStdLruCache(size_t maxCount) : m_maxCount(maxCount) {}
    void* Get(uint32_t key) {
        auto found = m_map.find(key);
        if (found != m_map.end()) {
            m_lru.splice(m_lru.end(), m_lru, found->second);
            return found->second->texture;
        }
        if (m_map.size() >= m_maxCount) {
            m_map.erase(m_lru.front().key);
            m_lru.pop_front();
        }
        m_lru.push_back(Entry{key, nullptr});
        m_map.emplace(key, std::prev(m_lru.end()));
        return nullptr;
    }

private:
    struct Entry {
        uint32_t key;
        void* texture;
    };
    size_t m_maxCount;
    std::list<Entry> m_lru;
    std::unordered_map<uint32_t, std::list<Entry>::iterator> m_map;
};

void BM_UiIconCacheGet(benchmark::State& state) {
    const std::vector<uint32_t>& keys = Keys();
    for (auto _ : state) {
        UiIconCache cache(UI_ICON_ITEM_MAX);
        for (uint32_t key : keys)
            benchmark::DoNotOptimize(UiIconCacheGet(&cache, key));
        benchmark::DoNotOptimize(cache.Count());
    }
}

void BM_StdLruCacheGet(benchmark::State& state) {
    const std::vector<uint32_t>& keys = Keys();
    for (auto _ : state) {
        CStdLruCache cache(UI_ICON_ITEM_MAX);
        for (uint32_t key : keys)
            benchmark::DoNotOptimize(cache.Get(key));
    }
}

BENCHMARK(BM_UiIconCacheGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdLruCacheGet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("UiIconCacheGet / std::unordered_map + std::list", "BM_UiIconCacheGet", "BM_StdLruCacheGet");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
