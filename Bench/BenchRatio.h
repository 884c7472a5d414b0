// Console reporters shared by the benchmark programs: after Google Benchmark's usual
// table they print our time against a reference library's, so a run reads as ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Benchmarks named "<case>/<impl>[/<args>]": prints ours : <impl> for every case that has
// an "ours" run. Derived reporters add their own lines through PrintExtra.
class BenchGroupRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            size_t arg = name.find('/', slash + 1);
            std::string group = name.substr(0, slash) + (arg == std::string::npos ? "" : name.substr(arg));
            std::string impl = name.substr(slash + 1, arg == std::string::npos ? std::string::npos : arg - slash - 1);
            m_times[group][impl] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            SeeRun(name, run);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintExtra();
        // The CPU time's ratio beside the wall time's: on a busy machine the
        // wall time also counts the waits for a core.
        printf("\nratio (our time / reference time; below 1 is faster): wall, CPU\n");
        for (const auto& [group, impls] : m_times) {
            auto ours = impls.find("ours");
            if (ours == impls.end())
                continue;
            for (const auto& [impl, time] : impls)
                if (impl != "ours" && time.first > 0 && time.second > 0)
                    printf("  %-28s ours : %-8s = %6.2f  %6.2f\n", group.c_str(), impl.c_str(),
                           ours->second.first / time.first, ours->second.second / time.second);
        }
    }

protected:
    virtual void SeeRun(const std::string&, const Run&) {}
    virtual void PrintExtra() {}

private:
    std::map<std::string, std::map<std::string, std::pair<double, double>>> m_times; // wall, CPU
};

// Keeps every run's time per iteration by full name; the program prints the pairs it
// wants with PrintRatio after the run.
class BenchPairRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations)
                m_times[run.benchmark_name()] = run.real_accumulated_time / (double)run.iterations;
    }
    void PrintRatio(const char* label, const char* ours, const char* theirs) const {
        auto a = m_times.find(ours);
        auto b = m_times.find(theirs);
        if (a == m_times.end() || b == m_times.end() || b->second <= 0)
            return;
        printf("ratio %-36s %.2f\n", label, a->second / b->second);
    }

private:
    std::map<std::string, double> m_times;
};
