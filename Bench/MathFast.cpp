// MathFast: the table-driven approximations and the magic-constant rounding
// against the standard library on the same inputs, with the ratio of their times
// printed at the end (standard library time / ours: above 1 means ours is faster).
#include "Base/Rtl/RtlMath.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 4096;

// Built on the first call from a fixed seed, then shared, so both sides of a pair read the same
// values in each run. The range stays above zero, which keeps every reciprocal and square root
// finite.
const std::vector<float>& Inputs() {
    static const std::vector<float> inputs = [] {
        std::vector<float> v(kCount);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(0.001f, 100000.0f);
        for (float& x : v)
            x = dist(rng);
        return v;
    }();
    return inputs;
}

// Both signs are drawn because floor and a plain cast differ only below zero: -2.5 floors to -3
// but truncates to -2. The magnitudes stay under 2^21, where a float still steps by 0.125 or less,
// so fractions remain to be rounded.
const std::vector<float>& RoundInputs() {
    static const std::vector<float> inputs = [] {
        std::vector<float> v(kCount);
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> dist(-2000000.0f, 2000000.0f);
        for (float& x : v)
            x = dist(rng);
        return v;
    }();
    return inputs;
}

// One iteration is a whole pass over the inputs. The callable's type is a template parameter, so
// the compiler can inline it into the loop instead of making an indirect call per value.
template <class F>
void Run(benchmark::State& state, const std::vector<float>& inputs, F f) {
    for (auto _ : state) {
        float sum = 0;
        for (float x : inputs)
            sum += f(x);
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    // Counts values, not passes, so the reported rate is per single call of f.
    state.SetItemsProcessed(state.iterations() * (int64_t)inputs.size());
}

void BM_Recip_Ours(benchmark::State& s) {
    Run(s, Inputs(), [](float x) {
        // Works in place on the lambda's own copy, so the shared inputs keep their values for the
        // next pass.
        MathFastRecip(&x);
        return x;
    });
}
void BM_Recip_Std(benchmark::State& s) {
    Run(s, Inputs(), [](float x) { return 1.0f / x; });
}
void BM_RecipSqrt_Ours(benchmark::State& s) {
    Run(s, Inputs(), [](float x) {
        MathFastRecipSqrt(&x);
        return x;
    });
}
void BM_RecipSqrt_Std(benchmark::State& s) {
    Run(s, Inputs(), [](float x) { return 1.0f / std::sqrt(x); });
}
void BM_Sqrt_Ours(benchmark::State& s) {
    Run(s, Inputs(), [](float x) {
        MathFastSqrt(&x);
        return x;
    });
}
void BM_Sqrt_Std(benchmark::State& s) {
    Run(s, Inputs(), [](float x) { return std::sqrt(x); });
}
void BM_Floor_Ours(benchmark::State& s) {
    Run(s, RoundInputs(), [](float x) { return (float)MathFloorToInt(x); });
}
void BM_Floor_Std(benchmark::State& s) {
    Run(s, RoundInputs(), [](float x) { return (float)(int)std::floor(x); });
}
void BM_Round_Ours(benchmark::State& s) {
    Run(s, RoundInputs(), [](float x) { return (float)MathRoundToInt(x); });
}
void BM_Round_Std(benchmark::State& s) {
    // Rounds by the current rounding mode, by default to nearest with ties to even: 2.5 gives 2.
    Run(s, RoundInputs(), [](float x) { return (float)std::lrint(x); });
}

// PrintRatios rebuilds these names from a stem plus _Ours or _Std, so a renamed function must be
// changed there too.
BENCHMARK(BM_Recip_Ours);
BENCHMARK(BM_Recip_Std);
BENCHMARK(BM_RecipSqrt_Ours);
BENCHMARK(BM_RecipSqrt_Std);
BENCHMARK(BM_Sqrt_Ours);
BENCHMARK(BM_Sqrt_Std);
BENCHMARK(BM_Floor_Ours);
BENCHMARK(BM_Floor_Std);
BENCHMARK(BM_Round_Ours);
BENCHMARK(BM_Round_Std);

// Collects the median times so that the pairs can be compared after the run.
class RatioReporter : public BenchConsoleReporter {
public:
    // Run here is the reporter's nested type, which hides the function template above. The base
    // call keeps the normal console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            m_times.See(run);
        BenchConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nstandard library time / ours (above 1: ours is faster)\n");
        for (const char* name : {"Recip", "RecipSqrt", "Sqrt", "Floor", "Round"}) {
            const std::string base = std::string("BM_") + name;
            const double ratio = m_times.Ratio(base + "_Ours", base + "_Std");
            // A pair without a positive ratio gets neither a printed line nor a summary line.
            if (ratio > 0) {
                std::printf("  %-10s %.2f\n", name, ratio);
                BenchSummaryLine(name, "std", ratio);
            }
        }
    }

private:
    BenchMedianTimes m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, which fills the reporter's times.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return BenchExitCode();
}
