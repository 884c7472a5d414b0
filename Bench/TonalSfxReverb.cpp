// TonalSfxReverb (W3a): the sound engine's "SFX Reverb" beside OpenAL Soft's
// EFX EAX reverb (loopback device) given the same property values, and SoX's
// reverb (libsox, loaded at run time).
//
// 60 s of 48 kHz pink-noise bursts on stereo and 5.1 blocks of 1,024, for the
// reverb-off record and three environments. Prints Google Benchmark's table
// and the ratios, then per environment: CPU time as a share of the audio's
// duration per instance, RT60 from the impulse response (Schroeder
// integration, T30 doubled) against "Decay Time" with the error, the decay
// time near "HF Reference" against "Decay HF Ratio", and the time per block
// in silent tails beside busy blocks. Nothing is asserted.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdio.h>

namespace {

using BenchAudio::kRate;
using BenchAudio::Process;

constexpr size_t kFrames = (size_t)kRate * 60;

// The 15 parameters in index order: dry, room, room HF, rolloff, decay time,
// decay HF ratio, reflections, reflections delay, reverb, reverb delay,
// diffusion, density, HF reference, room LF, LF reference.
struct Environment {
    const char* name;
    std::vector<float> parameters;
};
const std::vector<Environment>& environments() {
    static const std::vector<Environment> s_env = {
        {"off", {0, -10000, 0, 0, 1.0f, 1.0f, -10000, 0.02f, 0, 0.04f, 100, 100, 5000, 0, 250}},
        {"room", {0, -1000, -454, 0, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100, 100, 5000, 0, 250}},
        {"hall", {0, -1000, -300, 0, 1.49f, 0.54f, -2560, 0.007f, -229, 0.011f, 100, 100, 5000, 0, 250}},
        {"cave", {0, -1000, 0, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100, 100, 5000, 0, 250}},
    };
    return s_env;
}

BenchAudio::TonalRig& rig() {
    static BenchAudio::TonalRig s_rig;
    return s_rig;
}

// Pink noise (Voss-McCartney over 16 rows) in bursts of 0.5 s every second.
const std::vector<float>& pinkBursts(int channels) {
    static std::vector<float> s_cache[9];
    std::vector<float>& v = s_cache[channels];
    if (v.empty()) {
        v.resize(kFrames * channels);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
        float rows[16] = {};
        float sum = 0;
        for (size_t f = 0; f < kFrames; ++f) {
            const int row = __builtin_ctz((unsigned)(f + 1) | 0x10000u) & 15;
            sum -= rows[row];
            rows[row] = uni(random);
            sum += rows[row];
            const bool on = (f % kRate) < kRate / 2;
            for (int c = 0; c < channels; ++c)
                v[f * channels + c] = on ? 0.05f * (sum + uni(random) * 0.5f) : 0.0f;
        }
    }
    return v;
}

Process ours(const Environment& e) {
    return rig().process(18, e.parameters);
}

#if QV_BENCH_OPENAL
float mb(float v) {
    return powf(10.0f, v / 2000.0f);
}
Process openAl(const Environment& env) {
    const std::vector<float> p = env.parameters;
    return BenchAudio::openAlEffect(AL_EFFECT_EAXREVERB, [p](ALuint e) {
        BenchAudio::OpenAl& al = BenchAudio::OpenAl::get();
        al.m_effectf(e, AL_EAXREVERB_GAIN, mb(p[1]));
        al.m_effectf(e, AL_EAXREVERB_GAINHF, mb(p[2]));
        al.m_effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p[3]);
        al.m_effectf(e, AL_EAXREVERB_DECAY_TIME, p[4]);
        al.m_effectf(e, AL_EAXREVERB_DECAY_HFRATIO, p[5]);
        al.m_effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, fminf(mb(p[6]), 3.16f));
        al.m_effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p[7]);
        al.m_effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, fminf(mb(p[8]), 10.0f));
        al.m_effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p[9]);
        al.m_effectf(e, AL_EAXREVERB_DIFFUSION, p[10] / 100.0f);
        al.m_effectf(e, AL_EAXREVERB_DENSITY, p[11] / 100.0f);
        al.m_effectf(e, AL_EAXREVERB_HFREFERENCE, p[12]);
        al.m_effectf(e, AL_EAXREVERB_GAINLF, mb(p[13]));
        al.m_effectf(e, AL_EAXREVERB_LFREFERENCE, p[14]);
    });
}
#endif

Process sox(const Environment& e) {
    // Reverberance from the decay time, HF damping from the HF ratio.
    const float reverberance = fminf(100.0f, e.parameters[4] * 33.0f);
    const float damping = fminf(100.0f, fmaxf(0.0f, 100.0f - e.parameters[5] * 50.0f));
    std::vector<std::string> args = {std::to_string((int)reverberance), std::to_string((int)damping), "100"};
    if (e.parameters[0] <= -10000)
        args.insert(args.begin(), "-w");
    return BenchAudio::soxProcess("reverb", args);
}

void runProcess(benchmark::State& state, const Process& p, int channels) {
    const std::vector<float>& in = pinkBursts(channels);
    std::vector<float> out(in.size());
    double cpu = 0;
    for (auto _ : state) {
        const double start = BenchAudio::cpuSeconds();
        if (!p || !p(in.data(), out.data(), kFrames, channels)) {
            state.SkipWithError("reference unavailable");
            return;
        }
        cpu += BenchAudio::cpuSeconds() - start;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cpu_share_%"] = 100.0 * cpu / (double)state.iterations() / 60.0;
    state.SetItemsProcessed(state.iterations() * (int64_t)kFrames * channels);
}

// The mono impulse response of a process over `seconds`, optionally through
// a band-pass (RBJ, Q 2) at `band` Hz.
std::vector<double> impulseResponse(const Process& p, double seconds, double band = 0) {
    const size_t frames = (size_t)(kRate * seconds);
    std::vector<float> in(frames, 0.0f), out(frames, 0.0f);
    in[0] = 1.0f;
    if (!p || !p(in.data(), out.data(), frames, 1))
        return {};
    std::vector<double> h(out.begin(), out.end());
    if (band > 0) {
        const double w = 2 * M_PI * band / kRate, alpha = sin(w) / 4.0, a0 = 1 + alpha;
        const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * cos(w) / a0, a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : h) {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return h;
}

// RT60 by Schroeder integration: the time from -5 dB to -35 dB, doubled.
double rt60(const std::vector<double>& h) {
    if (h.empty())
        return NAN;
    std::vector<double> tail(h.size() + 1, 0.0);
    for (size_t i = h.size(); i-- > 0;)
        tail[i] = tail[i + 1] + h[i] * h[i];
    if (tail[0] <= 0)
        return NAN;
    double t5 = NAN, t35 = NAN;
    for (size_t i = 0; i < h.size(); ++i) {
        const double db = 10 * log10(fmax(tail[i], 1e-300) / tail[0]);
        if (std::isnan(t5) && db <= -5)
            t5 = (double)i / kRate;
        if (std::isnan(t35) && db <= -35) {
            t35 = (double)i / kRate;
            break;
        }
    }
    return 2.0 * (t35 - t5);
}

class SfxReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        printf("\nRT60 from the impulse response (s; Schroeder, T30 x 2) and the decay near the HF reference\n");
        printf("%-6s %-6s %8s %8s %8s %10s %10s\n", "env", "impl", "decay", "rt60", "error%", "hf ratio", "measured");
        for (const Environment& e : environments()) {
            if (e.parameters[1] <= -10000)
                continue;
            const double seconds = e.parameters[4] * 2.0 + 1.0;
            // Wet only: a dry impulse would dominate the integral and hide the tail's slope.
            Environment wet = e;
            wet.parameters[0] = -10000;
            std::vector<std::pair<const char*, Process>> impls = {{"ours", ours(wet)}, {"sox", sox(wet)}};
#if QV_BENCH_OPENAL
            impls.push_back({"openal", openAl(e)});
#endif
            for (const auto& [name, p] : impls) {
                const double t = rt60(impulseResponse(p, seconds));
                const double hf = rt60(impulseResponse(p, seconds, e.parameters[12]));
                const double lo = rt60(impulseResponse(p, seconds, 500.0));
                printf("%-6s %-6s %8.2f %8.2f %8.1f %10.2f %10.2f\n", e.name, name, e.parameters[4], t,
                       100.0 * (t - e.parameters[4]) / e.parameters[4], e.parameters[5], hf / lo);
            }
        }

        printf("\nours, time per 1,024-frame stereo block: busy input beside a silent tail (denormal guard)\n");
        for (const Environment& e : environments()) {
            Tonal::DSPI* u = rig().unit(18, e.parameters);
            if (!u)
                continue;
            const std::vector<float>& busy = pinkBursts(2);
            std::vector<float> out((size_t)BenchAudio::kBlock * 2);
            auto timeBlocks = [&](const float* in, int blocks) {
                const double start = BenchAudio::cpuSeconds();
                for (int b = 0; b < blocks; ++b)
                    BenchAudio::TonalRig::run(u, in, out.data(), BenchAudio::kBlock, 2);
                return (BenchAudio::cpuSeconds() - start) / blocks * 1e6;
            };
            const double loud = timeBlocks(busy.data(), 500);
            std::vector<float> silence((size_t)BenchAudio::kBlock * 2, 0.0f);
            timeBlocks(silence.data(), 47 * 20); // 20 s of tail first
            const double quiet = timeBlocks(silence.data(), 500);
            printf("  %-6s busy %8.2f us   silent tail %8.2f us\n", e.name, loud, quiet);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    for (const Environment& e : environments()) {
        for (int channels : {2, 6}) {
            const std::string layout = channels == 2 ? "stereo" : "5.1";
            const std::string suffix = "/" + std::string(e.name) + "_" + layout;
            benchmark::RegisterBenchmark(("sfxreverb/ours" + suffix).c_str(),
                                         [&e, channels](benchmark::State& s) { runProcess(s, ours(e), channels); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
#if QV_BENCH_OPENAL
            benchmark::RegisterBenchmark(("sfxreverb/openal" + suffix).c_str(),
                                         [&e, channels](benchmark::State& s) { runProcess(s, openAl(e), channels); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
#endif
            benchmark::RegisterBenchmark(("sfxreverb/sox" + suffix).c_str(),
                                         [&e, channels](benchmark::State& s) { runProcess(s, sox(e), channels); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    SfxReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    BenchAudio::closeReferences();
    return BenchExitCode();
}
