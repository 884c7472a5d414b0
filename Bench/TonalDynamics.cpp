// TonalDynamics (W3f): the sound engine's compressor, normalizer and
// distortion units beside SoX's compand, norm and overdrive effects (libsox)
// and OpenAL Soft's EFX compressor and distortion (through its loopback
// device).
//
// 60 s of 48 kHz stereo made of steps between -30 and -6 dBFS with bursts of
// noise, processed whole by each. Prints Google Benchmark's table, CPU time
// per channel, the ratios of ours to each reference, the static curves
// (output level of a steady 1 kHz sine against its input level) and the
// compressor's attack and release times measured on a level step against the
// time constant its coefficient exp(-1000 / (ms x rate)) stands for. The
// references use their nearest settings; nothing is asserted.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <stdio.h>

namespace {

using BenchAudio::kRate;
using BenchAudio::Process;

// Times each effect and its reference effects over one shared input, then measures how they behave
// on short test signals. main registers a benchmark for each Process in the effects() list;
// runProcess times it and leaves its CPU time in s_cpuPerChannel, which DynamicsReporter prints.
// The reporter also calls the processes again for the static curves and step times, so the
// references must stay open until reporting is over. The rig, the input and the list are function
// statics, built on first use and kept until the program ends.
constexpr size_t kFrames = (size_t)kRate * 60;
constexpr int kChannels = 2;

// effects() calls this while its own static is still being built, so the rig is complete first and
// is destroyed after the list of processes made from it.
BenchAudio::TonalRig& rig() {
    static BenchAudio::TonalRig s_rig;
    return s_rig;
}

// The generator has a fixed seed, so repeated program runs process the same samples and their
// times can be compared.
const std::vector<float>& input() {
    static std::vector<float> s_input = [] {
        std::vector<float> v(kFrames * kChannels);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (size_t f = 0; f < kFrames; ++f) {
            const double level = (f / kRate) % 2 ? 0.5 : 0.0316; // -6 and -30 dBFS, a second each
            // Noise fills the first tenth of each half second: at 48 kHz, 2,400 of 24,000 frames,
            // or 50 ms. Even in a loud second the sum stays within 0.5 + 0.4 = 0.9, below full
            // scale.
            const bool burst = f % (kRate / 2) < (size_t)kRate / 20;
            for (int c = 0; c < kChannels; ++c) {
                // Adding c shifts the second channel by one radian, so the two channels do not
                // carry identical samples.
                double x = level * sin(2 * M_PI * 1000.0 * (double)f / kRate + c);
                if (burst)
                    x += 0.4 * noise(random);
                v[f * kChannels + c] = (float)x;
            }
        }
        return v;
    }();
    return s_input;
}

// A Process may be empty or return false; runProcess then reports the run as unavailable instead
// of timing it.
struct Effect {
    const char* name;
    Process ours;
    std::vector<std::pair<const char*, Process>> references;
};

std::vector<Effect>& effects() {
    static std::vector<Effect> s_effects = [] {
        BenchAudio::TonalRig& r = rig();
        std::vector<Effect> list = {
            {"compressor",
             r.process(17, {-20.0f, 10.0f, 100.0f, 0.0f}),
             {{"sox", BenchAudio::soxProcess("compand", {"0.01,0.1", "-70,-70,-20,-20,0,-20"})}}},
            {"normalize", r.process(9, {5000.0f, 0.1f, 20.0f}), {{"sox", BenchAudio::soxProcess("norm", {})}}},
            {"distortion", r.process(8, {0.5f}), {{"sox", BenchAudio::soxProcess("overdrive", {"20"})}}},
        };
#if QV_BENCH_OPENAL
        auto& al = BenchAudio::OpenAl::get();
        // The indices follow the order of the list above: 0 is the compressor and 2 the
        // distortion. The normalizer gets no OpenAL counterpart. Reordering the list means
        // changing these indices too.
        list[0].references.push_back({"openal", BenchAudio::openAlEffect(AL_EFFECT_COMPRESSOR, [&al](ALuint e) {
                                          al.m_effecti(e, AL_COMPRESSOR_ONOFF, 1);
                                      })});
        list[2].references.push_back({"openal", BenchAudio::openAlEffect(AL_EFFECT_DISTORTION, [&al](ALuint e) {
                                          al.m_effectf(e, AL_DISTORTION_EDGE, 0.5f);
                                          al.m_effectf(e, AL_DISTORTION_GAIN, 1.0f);
                                      })});
#endif
        return list;
    }();
    return s_effects;
}

std::map<std::string, double> s_cpuPerChannel;

// The input is generated and the output allocated before the loop, and the clock is read right
// around the call, so neither cost enters the CPU figure.
void runProcess(benchmark::State& state, const Process& p, const std::string& name) {
    const std::vector<float>& in = input();
    std::vector<float> out(in.size());
    double cpu = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double start = BenchAudio::cpuSeconds();
        if (!p || !p(in.data(), out.data(), kFrames, kChannels)) {
            state.SkipWithError("reference unavailable");
            // Leaving here skips the store below, so an unavailable reference has no row in the
            // CPU table and the division never sees zero runs from a failed first pass.
            return;
        }
        cpu += BenchAudio::cpuSeconds() - start;
        ++runs;
        benchmark::DoNotOptimize(out.data());
    }
    s_cpuPerChannel[name] = cpu / (double)runs / kChannels;
    state.SetItemsProcessed(state.iterations() * (int64_t)kFrames * kChannels);
}

// Seconds from a step of a DC input (at `from`) until the gain out / in in
// dB has covered 63% of the way to where it settles.
double stepTime(const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to) {
    // The floor of 1e-9 caps the loss at -180 dB, which keeps log10 finite when the output is
    // zero. The input must not be zero in the measured range; the caller's levels are 0.01 and
    // 1.0.
    auto db = [&](size_t i) { return 20 * log10(fmax(fabs((double)out[i] / (double)in[i]), 1e-9)); };
    // The gain just before the step is the start, so `from` must be at least 1. The last sample
    // before `to` stands for the settled gain, so the range must be long enough for the gain to
    // come to rest.
    const double start = db(from - 1), end = db(to - 1);
    // An exponential approach covers 1 - 1/e, about 63%, in one time constant. Going from 0 to -20
    // dB, the mark is -12.6 dB.
    const double mark = start + 0.63 * (end - start);
    for (size_t i = from; i < to; ++i)
        if ((end > start && db(i) >= mark) || (end < start && db(i) <= mark))
            return (double)(i - from) / kRate;
    // Reached when the gain ends where it began, as there is then no step to time.
    return NAN;
}

class DynamicsReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        printf("\nCPU seconds per channel for 60 s of 48 kHz stereo\n");
        for (const auto& [name, seconds] : s_cpuPerChannel)
            printf("  %-24s %.4f\n", name.c_str(), seconds);

        // The loop below turns a level into an amplitude for the test sine, -20 dBFS becoming 0.1,
        // and adds the measured gain back to the level to get the output level.
        const double levels[] = {-40, -30, -20, -10, -6, -3, 0};
        printf("\nstatic curves: output level (dBFS) of a steady 1 kHz sine\n%-22s", "effect/impl");
        for (double l : levels)
            printf(" %6.0f", l);
        printf("\n");
        for (const Effect& e : effects()) {
            std::vector<std::pair<std::string, Process>> rows = {{"ours", e.ours}};
            for (const auto& r : e.references)
                rows.push_back({r.first, r.second});
            for (const auto& [impl, p] : rows) {
                printf("%-22s", (std::string(e.name) + "/" + impl).c_str());
                for (double l : levels)
                    printf(" %6.2f", l + BenchAudio::gainDb(p, 1000.0, pow(10.0, l / 20)));
                printf("\n");
            }
        }

        printf("\ncompressor steps (threshold -20 dB): a DC level from -40 to 0 dBFS and back, 63%% times in ms\n");
        printf("%-34s %10s %10s %12s %12s\n", "settings", "attack", "release", "exp(attack)", "exp(release)");
        const double settings[][2] = {{10, 50}, {50, 200}, {200, 1000}};
        for (const auto& s : settings) {
            // At 48 kHz the step up comes at frame 24,000, the step down at 120,000 and the end at
            // 264,000: half a second quiet, two seconds loud and three quiet again. The slowest
            // release, 1,000 ms, thus gets three time constants.
            const size_t a = kRate / 2, b = a + kRate * 2, end = b + kRate * 3;
            std::vector<float> in(end);
            for (size_t i = 0; i < end; ++i)
                in[i] = i >= a && i < b ? 1.0f : 0.01f;
            std::vector<float> out(end);
            Process ours = rig().process(17, {-20.0f, (float)s[0], (float)s[1], 0.0f});
            ours(in.data(), out.data(), end, 1);
            // Computed here from the settings, not read back from the unit. For 10 ms at 48 kHz
            // the value is exp(-1000 / 480000) = 0.997919; the printout inverts the formula and
            // gets 10 ms again, to set beside the measured time.
            const double attackCoef = exp(-1000.0 / (s[0] * kRate)), releaseCoef = exp(-1000.0 / (s[1] * kRate));
            char label[64];
            snprintf(label, sizeof(label), "ours attack %.0f ms release %.0f ms", s[0], s[1]);
            printf("%-34s %10.2f %10.2f %12.6f %12.6f   (time constants %.2f / %.2f ms)\n", label,
                   stepTime(in, out, a, b) * 1000, stepTime(in, out, b, end) * 1000, attackCoef, releaseCoef,
                   -1000.0 / log(attackCoef) / kRate, -1000.0 / log(releaseCoef) / kRate);
            char times[32];
            // SoX takes seconds, so 10 and 50 ms become "0.01,0.05".
            snprintf(times, sizeof(times), "%g,%g", s[0] / 1000, s[1] / 1000);
            Process sox = BenchAudio::soxProcess("compand", {times, "-70,-70,-20,-20,0,-20"});
            // Overwrites the output of our unit, whose times have been printed by now. Without SoX
            // the row is left out.
            if (sox && sox(in.data(), out.data(), end, 1)) {
                snprintf(label, sizeof(label), "sox compand %s", times);
                printf("%-34s %10.2f %10.2f\n", label, stepTime(in, out, a, b) * 1000,
                       stepTime(in, out, b, end) * 1000);
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    auto add = [](const std::string& name, const Process& process) {
        // The lambda holds its own copies of the process and name, because the name passed in is a
        // temporary that is gone before the benchmark runs.
        benchmark::RegisterBenchmark(name.c_str(),
                                     [process, name](benchmark::State& s) { runProcess(s, process, name); })
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    };
    for (Effect& e : effects()) {
        add(std::string(e.name) + "/ours", e.ours);
        for (auto& [impl, p] : e.references)
            add(std::string(e.name) + "/" + impl, p);
    }
    benchmark::Initialize(&argc, argv);
    DynamicsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Comes after the run because PrintExtra still plays signals through the references.
    BenchAudio::closeReferences();
    return BenchExitCode();
}
