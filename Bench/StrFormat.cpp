// Bench: our formatter against the C library's snprintf on the same formats, and
// the program's string hash against std::hash over the same names. Prints the
// ratio ours / reference as a counter.
#include "Base/Rtl/Str.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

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
        for (char c : std::to_string(i * 7919))
            s += (char16_t)c;
        names.push_back(s + u".dds");
    }
    return names;
}

void BM_StrHash(benchmark::State& state) {
    std::vector<std::u16string> names = Names();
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

// Runs the pairs and prints ours / reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            m_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* ours, const char* reference) {
            if (m_times.count(ours) && m_times.count(reference) && m_times[reference] > 0)
                printf("ratio %s / %s = %.2f\n", ours, reference, m_times[ours] / m_times[reference]);
        };
        ratio("BM_StrPrintfAnsi", "BM_snprintf");
        ratio("BM_StrPrintfWide", "BM_snprintf");
        ratio("BM_StrHash", "BM_StdHash");
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
