// The sight builder: the blobs of the bloated sight chunk for 5,000 to 50,000 seeded
// placements of four box models (turned about z, scaled) over a 20,000-unit map, each
// model's solids read from its collision file once a build. Counters give the node blob's
// size and the process's peak resident size. No reference library builds this tree, so
// no ratio is printed; nothing about speed is asserted.
#include "Bench/BenchRatio.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Sight/StBuild.h"
#include "Tests/Fixtures/HeightFieldWriter.h"
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::string& ModelDir() {
    static std::string dir = "/tmp/qv-sight-bench-" + std::to_string(getpid());
    return dir;
}

std::vector<std::u16string>& ModelNames() {
    static std::vector<std::u16string> names;
    if (names.empty()) {
        const std::string& dir = ModelDir();
        mkdir(dir.c_str(), 0700);
        for (int k = 0; k < 4; ++k) {
            const std::string path = dir + "/box" + std::to_string(k) + ".mdl";
            HfwWriteBoxModel(path, 20 + 10 * k, 15 + 5 * k, 50);
            names.push_back(std::u16string(path.begin(), path.end()));
        }
    }
    return names;
}

void BM_Build(benchmark::State& state) {
    const std::vector<std::u16string>& names = ModelNames();
    std::mt19937 random(77);
    std::uniform_real_distribution<float> coord(-9900, 9900), angle(0, 6.2831853f), scale(0.5f, 2.0f);
    std::vector<StBuildPlacement> in((size_t)state.range(0));
    for (size_t i = 0; i < in.size(); ++i) {
        StBuildPlacement& p = in[i];
        p = StBuildPlacement{};
        p.modelName = names[i % 4].c_str();
        p.position[0] = coord(random);
        p.position[1] = coord(random);
        const float a = angle(random);
        p.forward[0] = std::sin(a);
        p.forward[1] = std::cos(a);
        p.up[2] = -1;
        p.scale = scale(random);
        p.key = -1;
    }
    const float rect[4] = {-10000, -10000, 10000, 10000};
    size_t nodeBytes = 0;
    for (auto _ : state) {
        TArray<uint8_t> nodes, placements, models;
        if (!StBuildBlobs(rect, in.data(), (unsigned)in.size(), &nodes, &placements, &models)) {
            state.SkipWithError("build failed");
            return;
        }
        nodeBytes = nodes.Count();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nodeBytes"] = (double)nodeBytes;
    state.counters["peakMB"] = usage.ru_maxrss / 1024.0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Build)->Name("SightBuild/ours")->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    std::filesystem::remove_all(ModelDir()); // the model files are the run's own
    return BenchExitCode();
}
