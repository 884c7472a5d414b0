// TonalEchoChorus (W3d): the sound engine's echo, IT echo, chorus and flange
// units beside SoX's echo, chorus and flanger effects (libsox) and OpenAL
// Soft's EFX echo, chorus and flanger (through its loopback device).
//
// 60 s of 48 kHz 8-channel music-like input through each, our units at their
// default parameters and the references at their nearest settings. Prints
// Google Benchmark's table, the CPU time as a share of the audio's duration,
// and the throughput ratios ours : reference (above 1: faster). Nothing is asserted.
//
// The references are not the same effects: SoX's echo is a single tap without
// feedback (ours feeds back), and it serves as the reference of both echoes;
// OpenAL's echo reaches at most 207 ms (ours 500), its chorus 16 ms (ours 40)
// and its flanger 4 ms (ours sweeps 10); SoX's flanger takes four channels at
// most and runs on each channel alone. OpenAL gives every channel a source
// and an effect slot of its own, so its effects run once per channel as ours
// do; its mixer's cost is in its time too.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using BenchAudio::kRate;
using BenchAudio::Process;

constexpr size_t kFrames = (size_t)kRate * 60;
constexpr int kChannels = 8;

BenchAudio::TonalRig& rig() {
    static BenchAudio::TonalRig s_rig;
    return s_rig;
}

// Two tones per channel, apart in pitch and phase, over a little noise.
const std::vector<float>& input() {
    static const std::vector<float> s_input = [] {
        std::vector<float> v(kFrames * kChannels);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (size_t f = 0; f < kFrames; ++f) {
            const double t = (double)f / kRate;
            for (int c = 0; c < kChannels; ++c)
                v[f * kChannels + c] =
                    (float)(0.3 * sin(2 * M_PI * (220.0 + 55.0 * c) * t + c) + 0.15 * sin(2 * M_PI * 660.0 * t)) +
                    noise(random);
        }
        return v;
    }();
    return s_input;
}

// Runs a mono process on every channel in turn: SoX's flanger takes at most
// four channels.
Process perChannel(Process mono) {
    return [mono](const float* in, float* out, size_t frames, int channels) {
        if (!mono)
            return false;
        std::vector<float> one(frames), got(frames);
        for (int c = 0; c < channels; ++c) {
            for (size_t i = 0; i < frames; ++i)
                one[i] = in[i * channels + c];
            if (!mono(one.data(), got.data(), frames, 1))
                return false;
            for (size_t i = 0; i < frames; ++i)
                out[i * channels + c] = got[i];
        }
        return true;
    };
}

struct Effect {
    const char* name;
    Process ours;
    std::vector<std::pair<const char*, Process>> references;
};

std::vector<Effect>& effects() {
    static std::vector<Effect> s_effects = [] {
        BenchAudio::TonalRig& r = rig();
        // The defaults of each unit's parameter table, spelled out.
        Process soxEcho = BenchAudio::soxProcess("echo", {"1", "1", "500", "0.5"});
        std::vector<Effect> list = {
            {"echo", r.process(6, {500.0f, 0.5f, 0.0f, 1.0f, 1.0f}), {{"sox", soxEcho}}},
            {"itecho", r.process(16, {50.0f, 50.0f, 500.0f, 500.0f, 0.0f}), {{"sox", soxEcho}}},
            {"chorus",
             r.process(12, {0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f, 0.0f}),
             {{"sox", BenchAudio::soxProcess("chorus", {"0.5", "0.9", "40", "0.5", "0.8", "1.2", "-s", "40", "0.5",
                                                        "0.8", "1.2", "-s", "40", "0.5", "0.8", "1.2", "-s"})}}},
            {"flange",
             r.process(7, {0.45f, 0.55f, 1.0f, 0.1f}),
             {{"sox", perChannel(BenchAudio::soxProcess("flanger", {"0", "10", "0", "55", "0.1"}))}}},
        };
#if QV_BENCH_OPENAL
        auto& al = BenchAudio::OpenAl::get();
        Process alEcho = BenchAudio::openAlEffect(
            AL_EFFECT_ECHO,
            [&al](ALuint e) {
                al.m_effectf(e, AL_ECHO_DELAY, AL_ECHO_MAX_DELAY);
                al.m_effectf(e, AL_ECHO_LRDELAY, 0.0f);
                al.m_effectf(e, AL_ECHO_DAMPING, 0.0f);
                al.m_effectf(e, AL_ECHO_FEEDBACK, 0.5f);
            },
            true);
        list[0].references.push_back({"openal", alEcho});
        list[1].references.push_back({"openal", alEcho});
        list[2].references.push_back({"openal", BenchAudio::openAlEffect(
                                                    AL_EFFECT_CHORUS,
                                                    [&al](ALuint e) {
                                                        al.m_effecti(e, AL_CHORUS_WAVEFORM,
                                                                     AL_CHORUS_WAVEFORM_SINUSOID);
                                                        al.m_effectf(e, AL_CHORUS_RATE, 0.8f);
                                                        al.m_effectf(e, AL_CHORUS_DEPTH, 0.03f);
                                                        al.m_effectf(e, AL_CHORUS_FEEDBACK, 0.0f);
                                                        al.m_effectf(e, AL_CHORUS_DELAY, AL_CHORUS_MAX_DELAY);
                                                    },
                                                    true)});
        list[3].references.push_back({"openal", BenchAudio::openAlEffect(
                                                    AL_EFFECT_FLANGER,
                                                    [&al](ALuint e) {
                                                        al.m_effectf(e, AL_FLANGER_RATE, 0.1f);
                                                        al.m_effectf(e, AL_FLANGER_DEPTH, 1.0f);
                                                        al.m_effectf(e, AL_FLANGER_FEEDBACK, 0.0f);
                                                        al.m_effectf(e, AL_FLANGER_DELAY, AL_FLANGER_MAX_DELAY);
                                                    },
                                                    true)});
#endif
        return list;
    }();
    return s_effects;
}

std::map<std::string, double> s_cpuShare;

void runProcess(benchmark::State& state, const Process& p, const std::string& name) {
    const std::vector<float>& in = input();
    std::vector<float> out(in.size());
    const double cpu0 = BenchAudio::cpuSeconds();
    for (auto _ : state) {
        if (!p || !p(in.data(), out.data(), kFrames, kChannels)) {
            state.SkipWithError("reference unavailable");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double cpu = (BenchAudio::cpuSeconds() - cpu0) / (double)state.iterations();
    s_cpuShare[name] = 100.0 * cpu / 60.0;
    state.counters["cpu_share_%"] = s_cpuShare[name];
    state.SetItemsProcessed(state.iterations() * (int64_t)kFrames * kChannels);
}

class EchoChorusReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        printf("\nCPU time as a share of 60 s of 48 kHz 8-channel audio (%%)\n");
        for (const auto& [name, share] : s_cpuShare)
            printf("  %-20s %8.3f\n", name.c_str(), share);
    }
};

} // namespace

int main(int argc, char** argv) {
    for (Effect& e : effects()) {
        std::vector<std::pair<std::string, Process>> runs = {{"ours", e.ours}};
        for (auto& [impl, p] : e.references)
            runs.push_back({impl, p});
        for (const auto& [impl, p] : runs) {
            const std::string name = std::string(e.name) + "/" + impl + "/8ch";
            benchmark::RegisterBenchmark(name.c_str(), [p = p, name](benchmark::State& s) { runProcess(s, p, name); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    EchoChorusReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    BenchAudio::closeReferences();
    return BenchExitCode();
}
