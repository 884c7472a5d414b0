// TonalFilters (W3e): the sound engine's five filter units beside SoX's
// lowpass, highpass and equalizer effects (libsox) and OpenAL Soft's EFX
// low-pass, high-pass and equaliser (through its loopback device).
//
// 60 s of 48 kHz noise-like music on 1, 2, 6 and 8 channels, filtered whole
// by each. Prints Google Benchmark's table, CPU time per channel of audio,
// the ratios of ours to each reference, and the magnitude responses measured
// with steady sines side by side (the references are the nearest settings
// each library has; OpenAL's filters are shelves with a fixed corner, so
// their columns show a different shape, not an error). Nothing is asserted.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <stdio.h>

namespace {

using BenchAudio::kRate;
using BenchAudio::Process;

// Times five filters and their references on 1, 2, 6 and 8 channels, then measures their frequency
// responses. main registers each Process from filters() with the channel counts as arguments;
// runProcess filters the input for that count and stores its CPU time under a text key.
// FilterReporter looks the times up by rebuilding the same key, then sends sines through the
// processes again, so the references may be closed only after reporting.
constexpr size_t kFrames = (size_t)kRate * 60;
const int kChannels[] = {1, 2, 6, 8};

BenchAudio::TonalRig& rig() {
    static BenchAudio::TonalRig s_rig;
    return s_rig;
}

// One signal is made per channel count and kept for the whole program. The generator restarts from
// the same seed for each count, so the data does not depend on which benchmarks ran before. At 48
// kHz the 8-channel signal holds 23,040,000 floats, about 92 MB.
const std::vector<float>& input(int channels) {
    static std::map<int, std::vector<float>> s_inputs;
    // The lookup inserts an empty vector for a new count, which the test below takes as not yet
    // generated. References into a std::map stay valid when other counts are added later.
    std::vector<float>& v = s_inputs[channels];
    if (v.empty()) {
        v.resize(kFrames * (size_t)channels);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (size_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < channels; ++c)
                v[f * channels + c] = (float)(0.3 * sin(2 * M_PI * (110.0 * (c + 1)) * (double)f / kRate) +
                                              0.2 * sin(2 * M_PI * 3520.0 * (double)f / kRate + c) + noise(random));
    }
    return v;
}

struct Filter {
    const char* name;
    Process ours;
    std::vector<std::pair<const char*, Process>> references;
};

std::vector<Filter>& filters() {
    static std::vector<Filter> s_filters = [] {
        // Fetching the rig inside this initializer makes it complete before the list, so it is
        // destroyed after the processes built from it.
        BenchAudio::TonalRig& r = rig();
        // This one process is the reference for all three low-pass units.
        Process soxLow = BenchAudio::soxProcess("lowpass", {"2000"});
        Process soxHigh = BenchAudio::soxProcess("highpass", {"500"});
        // The boost of +6 dB is a factor of 10^(6/20), about 2, matching the gain of 2.0 given to
        // OpenAL's equaliser below.
        Process soxEq = BenchAudio::soxProcess("equalizer", {"1000", "1o", "+6"});
        std::vector<Filter> list = {
            {"lowpass", r.process(3, {2000.0f, 1.0f}), {{"sox", soxLow}}},
            {"itlowpass", r.process(4, {2000.0f, 1.0f}), {{"sox", soxLow}}},
            {"lowpass_simple", r.process(19, {2000.0f}), {{"sox", soxLow}}},
            {"highpass", r.process(5, {500.0f, 1.0f}), {{"sox", soxHigh}}},
            {"parameq", r.process(10, {1000.0f, 1.0f, 2.0f}), {{"sox", soxEq}}},
        };
#if QV_BENCH_OPENAL
        auto& al = BenchAudio::OpenAl::get();
        Process alLow = BenchAudio::openAlFilter(AL_FILTER_LOWPASS, [&al](ALuint f) {
            al.m_filterf(f, AL_LOWPASS_GAIN, 1.0f);
            // A linear gain: 0.1 means the high end is lowered by 20 dB, not removed. The
            // high-pass below treats the low end the same way.
            al.m_filterf(f, AL_LOWPASS_GAINHF, 0.1f);
        });
        Process alHigh = BenchAudio::openAlFilter(AL_FILTER_HIGHPASS, [&al](ALuint f) {
            al.m_filterf(f, AL_HIGHPASS_GAIN, 1.0f);
            al.m_filterf(f, AL_HIGHPASS_GAINLF, 0.1f);
        });
        Process alEq = BenchAudio::openAlEffect(AL_EFFECT_EQUALIZER, [&al](ALuint e) {
            al.m_effectf(e, AL_EQUALIZER_MID1_CENTER, 1000.0f);
            al.m_effectf(e, AL_EQUALIZER_MID1_GAIN, 2.0f);
            al.m_effectf(e, AL_EQUALIZER_MID1_WIDTH, 1.0f);
        });
        for (Filter& f : list) {
            const std::string n = f.name;
            // The choice goes by name, and whatever is neither "highpass" nor "parameq" gets the
            // low-pass. A new filter of another kind needs its own case here. Holding the name in
            // a std::string makes == compare the text, not the pointers.
            f.references.push_back({"openal", n == "highpass" ? alHigh : n == "parameq" ? alEq : alLow});
        }
#endif
        return list;
    }();
    return s_filters;
}

std::map<std::string, double> s_cpuPerChannel; // "<filter>/<impl>/<channels>" -> seconds of CPU per channel

// The channel count comes from the argument main registered. Fetching the input before the loop
// keeps its generation out of the measured time.
void runProcess(benchmark::State& state, const Process& p, const std::string& name) {
    const int channels = (int)state.range(0);
    const std::vector<float>& in = input(channels);
    std::vector<float> out(in.size());
    double cpu = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double start = BenchAudio::cpuSeconds();
        if (!p || !p(in.data(), out.data(), kFrames, channels)) {
            state.SkipWithError("reference unavailable");
            // Returning early leaves no entry for this run, which the table shows as NAN.
            return;
        }
        cpu += BenchAudio::cpuSeconds() - start;
        ++runs;
        benchmark::DoNotOptimize(out.data());
    }
    // The sum is divided by the completed passes and by the channels, so the columns compare
    // directly: 0.8 s for two passes over 8 channels gives 0.05. The key has the form
    // "lowpass/sox/8".
    s_cpuPerChannel[name + "/" + std::to_string(channels)] = cpu / (double)runs / channels;
    state.SetItemsProcessed(state.iterations() * (int64_t)kFrames * channels);
}

class FilterReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        printf("\nCPU seconds per channel for 60 s of 48 kHz audio\n%-16s %-8s", "filter", "impl");
        for (int c : kChannels)
            printf(" %9dch", c);
        printf("\n");
        for (const Filter& f : filters()) {
            std::vector<std::string> impls = {"ours"};
            for (const auto& r : f.references)
                impls.push_back(r.first);
            for (const std::string& impl : impls) {
                printf("%-16s %-8s", f.name, impl.c_str());
                for (int c : kChannels) {
                    // Must be spelled exactly as in runProcess. find is used rather than [], so a
                    // run that was filtered out or skipped prints as NAN and does not become a
                    // zero entry.
                    auto it = s_cpuPerChannel.find(std::string(f.name) + "/" + impl + "/" + std::to_string(c));
                    printf(" %11.4f", it == s_cpuPerChannel.end() ? NAN : it->second);
                }
                printf("\n");
            }
        }
        // All lie below 24 kHz, half the sample rate, which is the highest frequency the signal
        // can carry.
        const double frequencies[] = {50, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 16000, 20000};
        printf("\nmagnitude responses (dB) measured with steady sines\n%-22s", "filter/impl");
        for (double hz : frequencies)
            printf(" %7.0f", hz);
        printf("\n");
        for (const Filter& f : filters()) {
            std::vector<std::pair<std::string, Process>> rows = {{"ours", f.ours}};
            for (const auto& r : f.references)
                rows.push_back({r.first, r.second});
            // The processes are called afresh here, so a response is measured even for a filter
            // whose benchmark was not selected on the command line.
            for (const auto& [impl, p] : rows) {
                printf("%-22s", (std::string(f.name) + "/" + impl).c_str());
                for (double hz : frequencies)
                    printf(" %7.2f", BenchAudio::gainDb(p, hz));
                printf("\n");
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    auto add = [](const std::string& name, const Process& process) {
        // RegisterBenchmark returns the benchmark it created, which lets the loop below attach one
        // argument per channel count. The lambda copies the process and name since the name is a
        // temporary.
        auto* b = benchmark::RegisterBenchmark(name.c_str(),
                                               [process, name](benchmark::State& s) { runProcess(s, process, name); });
        // Two passes are fixed, so Google Benchmark does not search for an iteration count over
        // inputs a minute long.
        b->ArgName("ch")->Iterations(2)->Unit(benchmark::kMillisecond);
        for (int c : kChannels)
            b->Arg(c);
    };
    // Registration has to be finished before RunSpecifiedBenchmarks, which runs what is registered
    // by then.
    for (Filter& f : filters()) {
        add(std::string(f.name) + "/ours", f.ours);
        for (auto& [impl, p] : f.references)
            add(std::string(f.name) + "/" + impl, p);
    }
    benchmark::Initialize(&argc, argv);
    FilterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    BenchAudio::closeReferences();
    return BenchExitCode();
}
