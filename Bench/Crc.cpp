// CrcCompute against zlib's and libdeflate's crc32 on the same buffers: throughput
// on large buffers and the cost of one call on 9 to 64 bytes. Prints ours / theirs
// time ratios at the end (below 1: ours is faster).
#include "Base/Rtl/Crc.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> s_data = [] {
        std::mt19937 rng(1);
        std::vector<uint8_t> d((64 << 20) + 64);
        for (auto& b : d)
            b = (uint8_t)rng();
        return d;
    }();
    return s_data;
}

template <typename F>
void Run(benchmark::State& state, F crc) {
    const size_t bytes = (size_t)state.range(0);
    const uint8_t* p = Data().data() + 1; // unaligned on purpose, as archive blocks may be
    uint32_t c = 0;
    for (auto _ : state) {
        c = crc(c, p, bytes);
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

void Ours(benchmark::State& s) {
    Run(s, [](uint32_t c, const uint8_t* p, size_t n) { return CrcCompute(c, p, (uint32_t)n); });
}
void Zlib(benchmark::State& s) {
    Run(s, [](uint32_t c, const uint8_t* p, size_t n) { return (uint32_t)crc32(c, p, (uInt)n); });
}
void Libdeflate(benchmark::State& s) {
    Run(s, [](uint32_t c, const uint8_t* p, size_t n) { return libdeflate_crc32(c, p, n); });
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {9, 16, 31, 64, 4096, 1 << 20, 64 << 20})
        b->Arg(n);
}

BENCHMARK(Ours)->Apply(Sizes);
BENCHMARK(Zlib)->Apply(Sizes);
BENCHMARK(Libdeflate)->Apply(Sizes);

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred)
                m_time[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() {
        printf("\nCRC-32 time ratio, ours / reference (below 1: ours is faster)\n");
        printf("%12s %10s %12s\n", "bytes", "vs zlib", "vs libdeflate");
        for (int n : {9, 16, 31, 64, 4096, 1 << 20, 64 << 20}) {
            const std::string arg = "/" + std::to_string(n);
            double ours = m_time["Ours" + arg], z = m_time["Zlib" + arg], d = m_time["Libdeflate" + arg];
            if (ours > 0 && z > 0 && d > 0)
                printf("%12d %10.2f %12.2f\n", n, ours / z, ours / d);
        }
    }

private:
    std::map<std::string, double> m_time;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    return 0;
}
