// The skill icons' texture cache bookkeeping: a million AddReference / Release pairs over
// 500 art file ids drawn with a Zipf distribution (a few icons asked all the time, most
// rarely), beside the same reference-counted least-recently-used bookkeeping built of
// std::unordered_map and std::list. Neither side makes textures (the cache's texture
// calls answer nothing), so what is measured is the lookup, the move to the most recent
// place and the counting; every 1000 pairs both trim to 100 entries. Prints the ratio;
// nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Game/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <list>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned kPairs = 1000000;
constexpr unsigned kIcons = 500;
constexpr unsigned kTrimEvery = 1000, kTrimTo = 100;

const std::vector<uint32_t>& Keys() {
    static const std::vector<uint32_t> keys = [] {
        std::vector<double> weights(kIcons);
        for (unsigned k = 0; k < kIcons; ++k)
            weights[k] = 1.0 / (double)(k + 1);
        std::discrete_distribution<unsigned> zipf(weights.begin(), weights.end());
        std::mt19937 rng(20261217);
        std::vector<uint32_t> out(kPairs);
        for (uint32_t& key : out)
            key = 150000 + zipf(rng);
        return out;
    }();
    return keys;
}

const GmCtlTextureOps s_noTextures = {
    [](const char16_t*, uint32_t) { return (HGrTexture) nullptr; },
    [](unsigned, const ImgDims&, unsigned, uint32_t) { return (HGrTexture) nullptr; },
    [](HGrTexture, const ImgDims&, HGrTexture, uint32_t) {},
    [](HGrTexture texture) { return texture; },
    [](HGrTexture) {},
};

// The same bookkeeping of the standard library: the map finds a key's place in the list,
// the list keeps the least recently used first.
class CStdRefCache {
public:
    void AddReference(uint32_t key) {
        auto found = m_map.find(key);
        if (found == m_map.end()) {
            m_lru.push_back(Entry{key, 0});
            found = m_map.emplace(key, std::prev(m_lru.end())).first;
        } else {
            m_lru.splice(m_lru.end(), m_lru, found->second);
        }
        ++found->second->references;
    }
    void Release(uint32_t key) { --m_map.find(key)->second->references; }
    void Trim(size_t count) {
        for (auto it = m_lru.begin(); it != m_lru.end() && m_map.size() > count;) {
            if (it->references) {
                ++it;
                continue;
            }
            m_map.erase(it->key);
            it = m_lru.erase(it);
        }
    }
    size_t Count() const { return m_map.size(); }

private:
    struct Entry {
        uint32_t key;
        uint32_t references;
    };
    std::list<Entry> m_lru;
    std::unordered_map<uint32_t, std::list<Entry>::iterator> m_map;
};

void BM_GmCtlTextureCachePairs(benchmark::State& state) {
    const std::vector<uint32_t>& keys = Keys();
    for (auto _ : state) {
        GmCtlTextureCache* cache = GmCtlTextureCache::Create(&s_noTextures);
        for (unsigned i = 0; i < kPairs; ++i) {
            cache->AddReference(keys[i]);
            cache->Release(keys[i]);
            if (i % kTrimEvery == kTrimEvery - 1)
                cache->Trim(kTrimTo);
        }
        benchmark::DoNotOptimize(cache->Count());
        cache->Destroy();
    }
}

void BM_StdLruRefPairs(benchmark::State& state) {
    const std::vector<uint32_t>& keys = Keys();
    for (auto _ : state) {
        CStdRefCache cache;
        for (unsigned i = 0; i < kPairs; ++i) {
            cache.AddReference(keys[i]);
            cache.Release(keys[i]);
            if (i % kTrimEvery == kTrimEvery - 1)
                cache.Trim(kTrimTo);
        }
        benchmark::DoNotOptimize(cache.Count());
    }
}

BENCHMARK(BM_GmCtlTextureCachePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdLruRefPairs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("GmCtlTextureCache pairs / std::unordered_map + std::list", "BM_GmCtlTextureCachePairs",
                        "BM_StdLruRefPairs");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
