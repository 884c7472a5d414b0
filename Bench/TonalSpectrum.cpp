// TonalSpectrum (W6): the sound engine's spectrum analyser beside FFTW.
//
// For N from 256 to 16,384 and each of the six windows, ours reads N samples
// of one channel out of an interleaved stereo ring and writes N / 2 - 1 band
// values; FFTW (libfftw3, double precision, loaded at run time so the program
// also runs where it is missing) weighs the same samples with the textbook
// window, transforms them with a measured real-to-complex plan and computes
// the same clamped magnitudes. 10^5 transforms at N = 256, fewer in
// proportion for larger N (the same number of samples per run). Prints time
// per transform, ours : FFTW, and the largest difference between the two
// results, which the 8,192-entry cosine table bounds (reported, not
// required). Nothing is asserted.
#include "Bench/BenchRatio.h"

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_spectrum.h"
#include "Tests/External/Src/Tonal/TonalSpectrumModel.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMinN = 256, kMaxN = 16384;
constexpr int kTransformsAtMin = 100000;
constexpr unsigned int kRingFrames = 48000;
const char* const kWindows[] = {"rect", "triangle", "hamming", "hann", "blackman", "blackman-harris"};

// The few FFTW entry points used, bound by name.
struct FftwComplex { // the layout of fftw_complex
    double re, im;
};
typedef void* (*PlanR2c)(int n, double* in, FftwComplex* out, unsigned flags);
typedef void (*Execute)(void* plan);
typedef void (*DestroyPlan)(void* plan);
typedef void (*Cleanup)();
constexpr unsigned kFftwMeasure = 0;
struct Fftw {
    PlanR2c plan = nullptr;
    Execute execute = nullptr;
    DestroyPlan destroy = nullptr;
    Cleanup cleanup = nullptr; // frees the planner's own memory
} s_fftw;

std::vector<float>& ring() {
    static std::vector<float> r = [] {
        std::vector<float> v((size_t)kRingFrames * 2);
        std::mt19937 random(6);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        for (unsigned int f = 0; f < kRingFrames; ++f)
            for (int c = 0; c < 2; ++c)
                v[(size_t)f * 2 + c] = 0.6f * (float)sin(2.0 * M_PI * 997.0 * f / 48000.0 + c) + noise(random);
        return v;
    }();
    return r;
}

// The reference: one plan per N, window tables per (N, window).
struct Reference {
    int n;
    std::vector<double> in;
    std::vector<FftwComplex> out;
    std::vector<std::vector<double>> window;
    void* plan = nullptr;

    explicit Reference(int size) : n(size), in((size_t)size), out((size_t)size / 2 + 1), window(6) {
        for (int t = 0; t < 6; ++t) {
            window[(size_t)t].resize((size_t)n);
            for (int i = 0; i < n; ++i)
                window[(size_t)t][(size_t)i] = TonalWindowWeight(t, i, n) / n;
        }
        plan = s_fftw.plan(n, in.data(), out.data(), kFftwMeasure);
    }
    ~Reference() {
        if (plan)
            s_fftw.destroy(plan);
    }
    void run(unsigned int position, int type, float* values) {
        const std::vector<float>& r = ring();
        const std::vector<double>& w = window[(size_t)type];
        for (int i = 0; i < n; ++i) {
            in[(size_t)i] = r[(size_t)position * 2] * w[(size_t)i];
            if (++position == kRingFrames)
                position = 0;
        }
        s_fftw.execute(plan);
        for (int k = 0; k < n / 2 - 1; ++k)
            values[k] = (float)std::min(2.5 * hypot(out[(size_t)k].re, out[(size_t)k].im), 1.0);
    }
};

void ours(benchmark::State& state, int n, int type) {
    static std::unique_ptr<Tonal::SpectrumAnalyzer> s_analyzer = [] {
        auto a = std::make_unique<Tonal::SpectrumAnalyzer>();
        a->initTable();
        return a;
    }();
    std::vector<float> values((size_t)n / 2);
    unsigned int position = 0;
    for (auto _ : state) {
        s_analyzer->getSpectrum(ring().data(), position, kRingFrames, values.data(), n, 0, 2, type);
        benchmark::DoNotOptimize(values.data());
        position = (position + 4099) % kRingFrames;
    }
}

void fftw(benchmark::State& state, int n, int type) {
    if (!s_fftw.plan) {
        state.SkipWithError("libfftw3.so.3 not installed");
        return;
    }
    Reference ref(n);
    std::vector<float> values((size_t)n / 2);
    unsigned int position = 0;
    for (auto _ : state) {
        ref.run(position, type, values.data());
        benchmark::DoNotOptimize(values.data());
        position = (position + 4099) % kRingFrames;
    }
}

class SpectrumReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        if (!s_fftw.plan)
            return;
        printf("\nlargest difference from FFTW's double-precision magnitudes (bounded by the cosine table)\n");
        Tonal::SpectrumAnalyzer* a = new Tonal::SpectrumAnalyzer;
        a->initTable();
        for (int n = kMinN; n <= kMaxN; n *= 2) {
            Reference ref(n);
            std::vector<float> mine((size_t)n / 2), theirs((size_t)n / 2);
            printf("  N %-6d", n);
            for (int t = 0; t < 6; ++t) {
                double worst = 0.0;
                for (unsigned int position : {0u, 12345u, kRingFrames - 100}) {
                    a->getSpectrum(ring().data(), position, kRingFrames, mine.data(), n, 0, 2, t);
                    ref.run(position, t, theirs.data());
                    for (int k = 0; k < n / 2 - 1; ++k)
                        worst = std::max(worst, (double)fabsf(mine[(size_t)k] - theirs[(size_t)k]));
                }
                printf("  %s %.2e", kWindows[t], worst);
            }
            printf("\n");
        }
        delete a;
    }
};

} // namespace

int main(int argc, char** argv) {
    void* library = nullptr;
    void* symbols[4] = {nullptr, nullptr, nullptr, nullptr};
    if (Tonal::libraryLoad("libfftw3.so.3", &library) == Tonal::TONAL_OK &&
        Tonal::librarySymbol(library, "fftw_plan_dft_r2c_1d", &symbols[0]) == Tonal::TONAL_OK &&
        Tonal::librarySymbol(library, "fftw_execute", &symbols[1]) == Tonal::TONAL_OK &&
        Tonal::librarySymbol(library, "fftw_destroy_plan", &symbols[2]) == Tonal::TONAL_OK &&
        Tonal::librarySymbol(library, "fftw_cleanup", &symbols[3]) == Tonal::TONAL_OK) {
        s_fftw.plan = (PlanR2c)symbols[0];
        s_fftw.execute = (Execute)symbols[1];
        s_fftw.destroy = (DestroyPlan)symbols[2];
        s_fftw.cleanup = (Cleanup)symbols[3];
    }
    ring();
    for (int t = 0; t < 6; ++t)
        for (int n = kMinN; n <= kMaxN; n *= 2) {
            const int64_t transforms = (int64_t)kTransformsAtMin * kMinN / n;
            const std::string arg = "/" + std::to_string(n);
            benchmark::RegisterBenchmark((std::string(kWindows[t]) + "/ours" + arg).c_str(), ours, n, t)
                ->Iterations(transforms)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string(kWindows[t]) + "/fftw" + arg).c_str(), fftw, n, t)
                ->Iterations(transforms)
                ->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    SpectrumReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (s_fftw.cleanup)
        s_fftw.cleanup();
    if (library)
        Tonal::libraryFree(library);
    benchmark::Shutdown();
    return BenchExitCode();
}
