// BenchRatio: how every benchmark program turns its runs into ratios against a
// reference library, one convention for all of them.
//
// - A benchmark's time is its CPU time, or its wall time when it measures real time
//   (UseRealTime, manual time: threads, I/O), so that other work on a shared machine
//   does not count against either side.
// - The time is the median of its repetitions: the "median" aggregate row
//   when Google Benchmark reports one (with --benchmark_repetitions, and alone with
//   --benchmark_report_aggregates_only), else the median of the iteration rows
//   (a single run is its own median).
// - ratio = throughput ours / throughput theirs = their time / our time on the same
//   input: above 1 we are faster. Goals are written the same way ("0.8": at least
//   0.8x the reference's speed).
// - Every ratio a program prints also goes to the summary that `make bench` shows
//   at the end: BenchSummaryLine appends one tab-separated line (program, case,
//   reference, ratio, goal) to the file named by $BENCH_SUMMARY, when it is set.
//
// A new program joins the table by printing its ratios through BenchSummaryLine
// (the reporters below do it for every pair they print) with times from
// BenchMedianTimes.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

// Wall and CPU seconds per iteration of every benchmark, by its run name (the
// name without an aggregate suffix), as the median of its repetitions.
class BenchMedianTimes {
public:
    struct Time {
        double wall = 0;
        double cpu = 0;
    };

    // Feed every run a reporter sees; error rows and other aggregates are ignored.
    // key names the benchmark (the run name when empty; a program may key by the
    // function name alone when its options make the run names long).
    void See(const benchmark::BenchmarkReporter::Run& run, const std::string& key = std::string()) {
        if (run.error_occurred)
            return;
        const double toSeconds = 1.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const Time time = {run.GetAdjustedRealTime() * toSeconds, run.GetAdjustedCPUTime() * toSeconds};
        const std::string name = key.empty() ? run.run_name.str() : key;
        if (!run.run_name.time_type.empty())
            m_realTime[name] = true;
        if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
            if (run.aggregate_name == "median")
                m_median[name] = time;
        } else if (run.iterations) {
            m_samples[name].push_back(time);
        }
    }

    // The median time of the benchmark; zeros when it did not run.
    Time Get(const std::string& name) const {
        auto median = m_median.find(name);
        if (median != m_median.end())
            return median->second;
        auto samples = m_samples.find(name);
        if (samples == m_samples.end() || samples->second.empty())
            return Time();
        return {Median(samples->second, &Time::wall), Median(samples->second, &Time::cpu)};
    }
    double Wall(const std::string& name) const { return Get(name).wall; }
    // The time the benchmark measures: wall for real-time benchmarks, else CPU.
    double Measured(const std::string& name) const {
        const Time time = Get(name);
        return m_realTime.count(name) ? time.wall : time.cpu;
    }

    // Every benchmark seen, by name.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, time] : m_median)
            names.push_back(name);
        for (const auto& [name, samples] : m_samples)
            if (!m_median.count(name))
                names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // their time / our time (above 1: ours is faster); 0 when either is missing.
    double Ratio(const std::string& ours, const std::string& theirs) const {
        const double a = Measured(ours), b = Measured(theirs);
        return a > 0 && b > 0 ? b / a : 0;
    }

private:
    static double Median(std::vector<Time> samples, double Time::*field) {
        std::sort(samples.begin(), samples.end(),
                  [field](const Time& a, const Time& b) { return a.*field < b.*field; });
        const size_t n = samples.size();
        return n % 2 ? samples[n / 2].*field : (samples[n / 2 - 1].*field + samples[n / 2].*field) / 2;
    }

    std::map<std::string, std::vector<Time>> m_samples;
    std::map<std::string, Time> m_median;
    std::map<std::string, bool> m_realTime;
};

// The median of one counter (say "items_per_second") of every benchmark, by run
// name, over its repetitions; the aggregate rows other than the median hold spreads.
class BenchMedianCounter {
public:
    explicit BenchMedianCounter(const char* counter) : m_counter(counter) {}

    void See(const benchmark::BenchmarkReporter::Run& run) {
        auto it = run.counters.find(m_counter);
        if (run.error_occurred || it == run.counters.end())
            return;
        if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
            if (run.aggregate_name == "median")
                m_median[run.run_name.str()] = it->second.value;
        } else {
            m_samples[run.run_name.str()].push_back(it->second.value);
        }
    }
    // Every benchmark's median value, by name.
    std::map<std::string, double> All() const {
        std::map<std::string, double> all;
        for (auto [name, values] : m_samples) {
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            all[name] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        }
        for (const auto& [name, value] : m_median)
            all[name] = value;
        return all;
    }

private:
    std::string m_counter;
    std::map<std::string, std::vector<double>> m_samples;
    std::map<std::string, double> m_median;
};

// The program's own name, for the summary (the file name of argv[0] when the
// program registered it, else of /proc/self/exe).
inline std::string BenchProgramName() {
    char path[4096];
    ssize_t n = -1;
    FILE* f = fopen("/proc/self/cmdline", "rb");
    if (f) {
        n = (ssize_t)fread(path, 1, sizeof(path) - 1, f);
        fclose(f);
    }
    if (n <= 0)
        return "?";
    path[n] = 0;
    std::string name = path; // argv[0] ends at the first NUL
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Appends one ratio to the summary `make bench` prints ($BENCH_SUMMARY; nothing
// when it is not set or the ratio is missing). goal is the least ratio aimed at,
// or null when the case has none.
inline void BenchSummaryLine(const std::string& what, const std::string& reference, double ratio,
                             const char* goal = nullptr) {
    const char* path = getenv("BENCH_SUMMARY");
    if (!path || !*path || ratio <= 0)
        return;
    if (FILE* f = fopen(path, "a")) {
        fprintf(f, "%s\t%s\t%s\t%.2f\t%s\n", BenchProgramName().c_str(), what.c_str(), reference.c_str(), ratio,
                goal ? goal : "-");
        fclose(f);
    }
}

// Benchmarks that stopped with an error (SkipWithError, a failed set-up) seen by any
// reporter of the program; BenchExitCode turns them into the program's exit code, so
// that a benchmark that measured nothing fails `make bench` instead of passing silently.
inline int& BenchErrorCount() {
    static int count = 0;
    return count;
}

// The console reporter every program of ours prints through: it counts error rows.
class BenchConsoleReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.error_occurred) {
                ++BenchErrorCount();
                fprintf(stderr, "benchmark failed: %s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
            }
    }
};

// The exit code of a benchmark program once its benchmarks ran: 1 when any failed.
inline int BenchExitCode() {
    if (BenchErrorCount() == 0)
        return 0;
    fprintf(stderr, "%d benchmark run(s) failed\n", BenchErrorCount());
    return 1;
}

// Benchmarks named "<case>/<impl>[/<args>]": prints ours : <impl> for every case that has
// an "ours" run. Derived reporters add their own lines through PrintExtra, and may
// give goals through Goal.
class BenchGroupRatioReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            m_times.See(run);
            if (run.run_type == Run::RT_Iteration)
                SeeRun(run.benchmark_name(), run);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintExtra();
        // Group "<case>[/<args>]" -> impl -> full name.
        std::map<std::string, std::map<std::string, std::string>> groups;
        for (const std::string& name : m_times.Names()) {
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            size_t arg = name.find('/', slash + 1);
            std::string group = name.substr(0, slash) + (arg == std::string::npos ? "" : name.substr(arg));
            std::string impl = name.substr(slash + 1, arg == std::string::npos ? std::string::npos : arg - slash - 1);
            groups[group][impl] = name;
        }
        // The CPU time's ratio beside the wall time's: on a busy machine the
        // wall time also counts the waits for a core.
        printf("\nratio (throughput ours / reference, median of the repetitions; above 1 is faster): wall, CPU\n");
        for (const auto& [group, impls] : groups) {
            auto ours = impls.find("ours");
            if (ours == impls.end())
                continue;
            const BenchMedianTimes::Time a = m_times.Get(ours->second);
            for (const auto& [impl, name] : impls) {
                const BenchMedianTimes::Time b = m_times.Get(name);
                if (impl == "ours" || a.wall <= 0 || a.cpu <= 0 || b.wall <= 0 || b.cpu <= 0)
                    continue;
                printf("  %-28s ours : %-8s = %6.2f  %6.2f\n", group.c_str(), impl.c_str(), b.wall / a.wall,
                       b.cpu / a.cpu);
                BenchSummaryLine(group, impl, m_times.Ratio(ours->second, name), Goal(group, impl));
            }
        }
    }

protected:
    // Called for every iteration row (each repetition), by full name.
    virtual void SeeRun(const std::string&, const Run&) {}
    virtual void PrintExtra() {}
    // The goal of a case against a reference, or null.
    virtual const char* Goal(const std::string& group, const std::string& impl) const { return nullptr; }
    const BenchMedianTimes& Times() const { return m_times; }

private:
    BenchMedianTimes m_times;
};

// Keeps every run's median time by full name; the program prints the pairs it
// wants with PrintRatio after the run.
class BenchPairRatioReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_times.See(run);
    }
    // Prints their time / our time (above 1: ours is faster) and adds it to the summary.
    void PrintRatio(const char* label, const char* ours, const char* theirs, const char* goal = nullptr) const {
        const double ratio = m_times.Ratio(ours, theirs);
        if (ratio <= 0)
            return;
        printf("ratio %-36s %.2f (throughput ours / theirs; above 1 is faster)\n", label, ratio);
        BenchSummaryLine(label, theirs, ratio, goal);
    }
    const BenchMedianTimes& Times() const { return m_times; }

private:
    BenchMedianTimes m_times;
};

// The whole main of a program that times one case of ours against one reference on
// the same input: runs the benchmarks the command line names, hands detail the two
// measured times (seconds an iteration, ours then theirs) when both ran, so that the
// program prints what they mean per unit of its own work, then prints the ratio and adds
// it to the summary as PrintRatio does. Answers the program's exit code.
template <class Detail>
int BenchPairMain(int argc, char** argv, const char* label, const char* ours, const char* theirs, Detail detail) {
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.Times().Measured(ours), b = reporter.Times().Measured(theirs);
    if (a > 0 && b > 0)
        detail(a, b);
    reporter.PrintRatio(label, ours, theirs);
    benchmark::Shutdown();
    return BenchExitCode();
}

// Runs the benchmarks the command line names, printing each group's ratios.
inline void BenchRunWithRatios(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    BenchGroupRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
