// TonalConvert: throughput of the sound engine's float to 16-bit conversion.
//
// convertSamples from float into 16-bit, through the SSE kernel and through the
// forced scalar form, over 10^8 samples at strides 1, 2, 6 and 8 (one channel of
// an interleaved buffer), beside libsamplerate's src_float_to_short_array on the
// same number of samples (it converts contiguous samples only). libsamplerate is
// loaded at run time, so the program also runs where it is missing. Prints
// Gsamples/s and the ratios to the reference; speeds are never asserted.
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_plugin.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

constexpr size_t kSamples = 100000000;
const int kStrides[] = {1, 2, 6, 8};

typedef void (*SrcFloatToShort)(const float* in, short* out, int len);
SrcFloatToShort s_reference;

std::vector<float>& input() {
    static std::vector<float> buffer = [] {
        std::vector<float> b(kSamples);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1.2f, 1.2f);
        for (float& f : b)
            f = value(random);
        return b;
    }();
    return buffer;
}

std::vector<int16_t>& output() {
    static std::vector<int16_t> buffer(kSamples);
    return buffer;
}

void convert(benchmark::State& state, bool scalar) {
    const unsigned stride = (unsigned)state.range(0);
    const unsigned count = (unsigned)(kSamples / stride);
    Tonal::osForceScalar(scalar);
    for (auto _ : state) {
        Tonal::convertSamples(output().data(), input().data(), Tonal::TONAL_SOUND_FORMAT_PCM16,
                              Tonal::TONAL_SOUND_FORMAT_PCMFLOAT, count, stride, stride, 1.0f);
        benchmark::ClobberMemory();
    }
    Tonal::osForceScalar(false);
    state.SetItemsProcessed((int64_t)state.iterations() * count);
}

void BM_TonalSse(benchmark::State& state) {
    convert(state, false);
}
void BM_TonalScalar(benchmark::State& state) {
    convert(state, true);
}

void BM_Libsamplerate(benchmark::State& state) {
    const unsigned count = (unsigned)(kSamples / state.range(0));
    if (!s_reference) {
        state.SkipWithError("libsamplerate.so.0 not installed");
        return;
    }
    for (auto _ : state) {
        s_reference(input().data(), (short*)output().data(), (int)count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
}

BENCHMARK(BM_TonalSse)->Arg(1)->Arg(2)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TonalScalar)->Arg(1)->Arg(2)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libsamplerate)->Arg(1)->Arg(2)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers the rate of every run.
class RateReporter : public BenchConsoleReporter {
public:
    std::map<std::string, double> rates; // median items per second, filled at the end
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_rates.See(run);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        rates = m_rates.All();
    }

private:
    BenchMedianCounter m_rates{"items_per_second"};
};

} // namespace

int main(int argc, char** argv) {
    void* library = nullptr;
    void* symbol = nullptr;
    if (Tonal::libraryLoad("libsamplerate.so.0", &library) == Tonal::TONAL_OK &&
        Tonal::librarySymbol(library, "src_float_to_short_array", &symbol) == Tonal::TONAL_OK)
        s_reference = (SrcFloatToShort)symbol;
    benchmark::Initialize(&argc, argv);
    input();
    output();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\n%-8s %14s %14s %14s %10s %10s\n", "stride", "SSE Gsmp/s", "scalar Gsmp/s", "libsrc Gsmp/s", "SSE/ref",
           "scalar/ref");
    for (int stride : kStrides) {
        const std::string arg = "/" + std::to_string(stride);
        double sse = reporter.rates["BM_TonalSse" + arg];
        double scalar = reporter.rates["BM_TonalScalar" + arg];
        double ref = reporter.rates["BM_Libsamplerate" + arg];
        printf("%-8d %14.3f %14.3f %14.3f %10.2f %10.2f\n", stride, sse / 1e9, scalar / 1e9, ref / 1e9,
               ref ? sse / ref : 0.0, ref ? scalar / ref : 0.0);
        BenchSummaryLine("float to short, stride " + std::to_string(stride), "libsamplerate", ref ? sse / ref : 0.0);
    }
    if (library)
        Tonal::libraryFree(library);
    benchmark::Shutdown();
    return BenchExitCode();
}
