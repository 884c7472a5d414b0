// Bench: our formatter against the C library's snprintf on the same formats, and
// the program's string hash against std::hash over the same names. Prints the
// throughput ratio ours / reference (above 1: ours is faster).
#include "Base/Rtl/Str.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Each pass formats a new i, so the digits change and lengthen as the run goes on and no call
// repeats the last one's text. The three formatting benchmarks count i from 0 alike, so equal pass
// numbers format equal values.
void BM_StrPrintfAnsi(benchmark::State& state) {
    char out[256];
    unsigned i = 0;
    for (auto _ : state) {
        int n = StrPrintfAnsi(out, sizeof(out), "%s: item %u at (%.2f, %.2f) flags %#x", "Error", i, 1.5 * i, -0.25 * i,
                              i * 7u);
        benchmark::DoNotOptimize(n);
        ++i;
    }
}
BENCHMARK(BM_StrPrintfAnsi);

void BM_StrPrintfWide(benchmark::State& state) {
    char16_t out[256];
    unsigned i = 0;
    for (auto _ : state) {
        // The capacity here is 256 characters; sizeof(out) would give 512, twice what the buffer
        // holds. The narrow literal "Error" is taken by %S inside the char16_t format.
        int n = StrPrintf(out, 256, u"%S: item %u at (%.2f, %.2f) flags %#x", "Error", i, 1.5 * i, -0.25 * i, i * 7u);
        benchmark::DoNotOptimize(n);
        ++i;
    }
}
BENCHMARK(BM_StrPrintfWide);

void BM_snprintf(benchmark::State& state) {
    char out[256];
    unsigned i = 0;
    for (auto _ : state) {
        // For i = 2 this writes "Error: item 2 at (3.00, -0.50) flags 0xe".
        int n =
            snprintf(out, sizeof(out), "%s: item %u at (%.2f, %.2f) flags %#x", "Error", i, 1.5 * i, -0.25 * i, i * 7u);
        benchmark::DoNotOptimize(n);
        ++i;
    }
}
BENCHMARK(BM_snprintf);

std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (int i = 0; i < 1000; ++i) {
        std::u16string s = u"Textures\\Model_";
        // to_string yields narrow ASCII digits, so a plain cast widens each one. i = 2 gives
        // Textures\Model_15838.dds, and the largest product, 7,911,081, fits an int.
        for (char c : std::to_string(i * 7919))
            s += (char16_t)c;
        names.push_back(s + u".dds");
    }
    return names;
}

void BM_StrHash(benchmark::State& state) {
    std::vector<std::u16string> names = Names();
    // One pass hashes all 1,000 names, as in BM_StdHash, so the times per pass compare directly.
    // Building the names stays outside the timed loop.
    for (auto _ : state)
        for (const std::u16string& s : names)
            benchmark::DoNotOptimize(StrHash(s.c_str()));
}
BENCHMARK(BM_StrHash);

void BM_StdHash(benchmark::State& state) {
    std::vector<std::u16string> names = Names();
    std::hash<std::u16string> hash;
    for (auto _ : state)
        for (const std::u16string& s : names)
            benchmark::DoNotOptimize(hash(s));
}
BENCHMARK(BM_StdHash);

// Runs the pairs and prints the throughput ratio ours / reference (above 1: ours is faster).
class RatioReporter : public BenchPairRatioReporter {
public:
    // The base class finishes first, then each ratio is looked up by the registered function
    // names, ours before the reference. Renaming a benchmark means changing its string here too.
    void Finalize() override {
        BenchPairRatioReporter::Finalize();
        PrintRatio("BM_StrPrintfAnsi / BM_snprintf", "BM_StrPrintfAnsi", "BM_snprintf");
        PrintRatio("BM_StrPrintfWide / BM_snprintf", "BM_StrPrintfWide", "BM_snprintf");
        PrintRatio("BM_StrHash / BM_StdHash", "BM_StrHash", "BM_StdHash");
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitCode();
}
