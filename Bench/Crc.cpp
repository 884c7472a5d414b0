// CrcCompute against zlib's and libdeflate's crc32 on the same buffers: throughput
// on large buffers and the cost of one call on 9 to 64 bytes. "Table" is our own
// table kernel forced, the code every CPU without carry-less multiplication runs.
// Prints throughput ratios ours / theirs at the end (above 1: ours is faster).
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/CrcLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {9, 16, 31, 64, 4096, 1 << 20, 64 << 20};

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
void Table(benchmark::State& s) {
    CrcKernelForce(CRC_KERNEL_TABLE);
    Run(s, [](uint32_t c, const uint8_t* p, size_t n) { return CrcCompute(c, p, (uint32_t)n); });
    CrcKernelForce(CrcKernelBest());
}
void Zlib(benchmark::State& s) {
    Run(s, [](uint32_t c, const uint8_t* p, size_t n) { return (uint32_t)crc32(c, p, (uInt)n); });
}
void Libdeflate(benchmark::State& s) {
    Run(s, [](uint32_t c, const uint8_t* p, size_t n) { return libdeflate_crc32(c, p, n); });
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes)
        b->Arg(n);
}

BENCHMARK(Ours)->Apply(Sizes);
BENCHMARK(Table)->Apply(Sizes);
BENCHMARK(Zlib)->Apply(Sizes);
BENCHMARK(Libdeflate)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const BenchMedianTimes& times = reporter.Times();
    static const char* const s_kernels[] = {"table", "pclmulqdq", "vpclmulqdq"};
    printf("\nCRC-32 throughput ratio, ours / reference (above 1: ours is faster); kernel %s\n",
           s_kernels[CrcKernelBest()]);
    printf("%12s %10s %14s %10s\n", "bytes", "vs zlib", "vs libdeflate", "vs table");
    for (int n : kSizes) {
        const std::string arg = "/" + std::to_string(n);
        const double z = times.Ratio("Ours" + arg, "Zlib" + arg), d = times.Ratio("Ours" + arg, "Libdeflate" + arg),
                     t = times.Ratio("Ours" + arg, "Table" + arg);
        if (z > 0 && d > 0 && t > 0)
            printf("%12d %10.2f %14.2f %10.2f\n", n, z, d, t);
        const std::string what = "CRC-32 " + std::to_string(n) + " B";
        BenchSummaryLine(what, "libdeflate", d, n >= 4096 ? "0.8" : nullptr);
        BenchSummaryLine(what, "zlib", z);
        // Below 64 bytes both run the very same table code, so that ratio shows the
        // measurement's noise, not a difference.
        BenchSummaryLine(what, "table kernel", t);
    }
    benchmark::Shutdown();
    return BenchExitCode();
}
