// TonalPitchShift (W3c): the sound engine's phase-vocoder pitch shifter ("TONAL
// Pitch Shifter") beside Rubber Band, SoundTouch and SoX's pitch effect.
//
// 60 s of 48 kHz mono and stereo music-like input through each, at pitches 0.5,
// 1.5 and 2.0; ours at every frame size from 256 to 4,096 (overlap 4). Prints
// Google Benchmark's table, the throughput ratios ours : reference, the
// CPU time as a share of the audio's duration, where a shifted 440 Hz sine
// peaks in each one's output with its THD and THD+N, and our SNR at pitch 1
// against the input delayed by one frame. Nothing is asserted.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#if __has_include(<rubberband/RubberBandStretcher.h>)
#include <rubberband/RubberBandStretcher.h>
#define BENCH_HAS_RUBBERBAND 1
#endif
#if __has_include(<soundtouch/SoundTouch.h>)
#include <soundtouch/SoundTouch.h>
#define BENCH_HAS_SOUNDTOUCH 1
#endif

namespace {

using BenchAudio::kRate;
using BenchAudio::Process;

constexpr size_t kFrames = (size_t)kRate * 60;
constexpr float kPitches[] = {0.5f, 1.5f, 2.0f};
constexpr int kSizes[] = {256, 512, 1024, 2048, 4096};

BenchAudio::TonalRig& rig() {
    static BenchAudio::TonalRig s_rig;
    return s_rig;
}

std::vector<float> music(size_t frames, int channels) {
    std::vector<float> v(frames * channels);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double t = (double)f / kRate;
            v[f * channels + c] =
                (float)(0.3 * sin(2 * M_PI * 220.0 * t + c) + 0.2 * sin(2 * M_PI * 330.0 * t) + noise(random));
        }
    return v;
}

const std::vector<float>& input(int channels) {
    static const std::vector<float> s_mono = music(kFrames, 1), s_stereo = music(kFrames, 2);
    return channels == 1 ? s_mono : s_stereo;
}

Process ours(float pitch, int size) {
    return rig().process(11, {pitch, (float)size, 4.0f, 0.0f});
}

// SoX's pitch effect keeps the tempo by playing its output at another rate;
// the rate stage after it brings that back to 48 kHz, as SoX's own program
// does.
Process sox(float pitch) {
    return BenchAudio::soxChain({{"pitch", {std::to_string(1200.0 * log2((double)pitch))}}, {"rate", {}}});
}

#ifdef BENCH_HAS_RUBBERBAND
Process rubberBand(float pitch) {
    return [pitch](const float* in, float* out, size_t frames, int channels) {
        using RubberBand::RubberBandStretcher;
        RubberBandStretcher s(kRate, (size_t)channels, RubberBandStretcher::OptionProcessRealTime, 1.0, pitch);
        const size_t block = BenchAudio::kBlock;
        std::vector<std::vector<float>> split(channels, std::vector<float>(block)),
            got(channels, std::vector<float>(block));
        std::vector<const float*> inPtr(channels);
        std::vector<float*> outPtr(channels);
        size_t written = 0;
        for (size_t at = 0; at < frames; at += block) {
            const size_t n = std::min(block, frames - at);
            for (int c = 0; c < channels; ++c) {
                for (size_t i = 0; i < n; ++i)
                    split[c][i] = in[(at + i) * channels + c];
                inPtr[c] = split[c].data();
            }
            s.process(inPtr.data(), n, at + n >= frames);
            for (int avail; (avail = s.available()) > 0 && written < frames;) {
                const size_t take = std::min({(size_t)avail, block, frames - written});
                for (int c = 0; c < channels; ++c)
                    outPtr[c] = got[c].data();
                s.retrieve(outPtr.data(), take);
                for (size_t i = 0; i < take; ++i)
                    for (int c = 0; c < channels; ++c)
                        out[(written + i) * channels + c] = got[c][i];
                written += take;
            }
        }
        for (; written < frames; ++written)
            for (int c = 0; c < channels; ++c)
                out[written * channels + c] = 0.0f;
        return true;
    };
}
#else
Process rubberBand(float) {
    return nullptr;
}
#endif

#ifdef BENCH_HAS_SOUNDTOUCH
Process soundTouch(float pitch) {
    return [pitch](const float* in, float* out, size_t frames, int channels) {
        soundtouch::SoundTouch s;
        s.setSampleRate(kRate);
        s.setChannels((unsigned int)channels);
        s.setPitch(pitch);
        size_t written = 0;
        for (size_t at = 0; at < frames; at += BenchAudio::kBlock) {
            const size_t n = std::min((size_t)BenchAudio::kBlock, frames - at);
            s.putSamples(in + at * channels, (unsigned int)n);
            written += s.receiveSamples(out + written * channels, (unsigned int)(frames - written));
        }
        s.flush();
        if (written < frames)
            written += s.receiveSamples(out + written * channels, (unsigned int)(frames - written));
        for (size_t i = written * channels; i < frames * channels; ++i)
            out[i] = 0.0f;
        return true;
    };
}
#else
Process soundTouch(float) {
    return nullptr;
}
#endif

void runProcess(benchmark::State& state, const Process& p, int channels) {
    const std::vector<float>& in = input(channels);
    std::vector<float> out(in.size());
    const double cpu0 = BenchAudio::cpuSeconds();
    for (auto _ : state) {
        if (!p || !p(in.data(), out.data(), kFrames, channels)) {
            state.SkipWithError("reference unavailable");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double cpu = (BenchAudio::cpuSeconds() - cpu0) / (double)state.iterations();
    state.counters["cpu_share_%"] = 100.0 * cpu / 60.0;
    state.SetItemsProcessed(state.iterations() * (int64_t)kFrames * channels);
}

// The analysis takes one second of output 2 s in, on a 4-term Blackman-Harris
// window: its side lobes lie below -90 dB, so a tone's leakage outside its
// main lobe (4 bins each side) does not pass for noise.
constexpr size_t kAnalysisAt = 2 * (size_t)kRate;

const std::vector<double>& analysisWindow() {
    static const std::vector<double> s_window = [] {
        std::vector<double> w((size_t)kRate);
        for (size_t i = 0; i < w.size(); ++i) {
            const double x = 2 * M_PI * (double)i / kRate;
            w[i] = 0.35875 - 0.48829 * cos(x) + 0.14128 * cos(2 * x) - 0.01168 * cos(3 * x);
        }
        return w;
    }();
    return s_window;
}

// The magnitude at `hz` by a direct transform (1 Hz bins).
double magnitudeAt(const std::vector<float>& out, double hz) {
    const std::vector<double>& s_window = analysisWindow();
    const size_t at = kAnalysisAt;
    const std::complex<double> step = std::polar(1.0, -2 * M_PI * hz / kRate);
    std::complex<double> sum = 0, turn = 1;
    for (size_t i = 0; i < (size_t)kRate; ++i) {
        sum += s_window[i] * (double)out[at + i] * turn;
        turn *= step;
    }
    return std::abs(sum);
}

// The strongest 1 Hz bin between `from` and `to`: its frequency and magnitude.
std::pair<double, double> strongest(const std::vector<float>& out, double from, double to) {
    std::pair<double, double> best = {NAN, 0.0};
    for (double hz = from; hz <= to; hz += 1.0) {
        const double m = magnitudeAt(out, hz);
        if (m > best.second)
            best = {hz, m};
    }
    return best;
}

struct SineFigures {
    double peakHz = NAN, thd = NAN, thdN = NAN;
};

// A 440 Hz sine through the process: where its output peaks (100 to 1,200 Hz);
// its total harmonic distortion, the harmonics 2 to 10 below Nyquist (each the
// strongest bin within 3 Hz of its place) against that peak; and its THD+N,
// everything outside 8 Hz around the peak against what lies inside (the whole
// spectrum's energy by Parseval), both in %.
SineFigures sineFigures(const Process& p) {
    const size_t frames = (size_t)kRate * 4;
    std::vector<float> in(frames), out(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
        in[i] = (float)(0.5 * sin(2 * M_PI * 440.0 * (double)i / kRate));
    if (!p || !p(in.data(), out.data(), frames, 1))
        return {};
    const auto [f0, m0] = strongest(out, 100.0, 1200.0);
    if (!(m0 > 0))
        return {};
    double harmonics = 0;
    for (int k = 2; k <= 10 && k * f0 + 3 < kRate / 2; ++k) {
        const double m = strongest(out, k * f0 - 3, k * f0 + 3).second;
        harmonics += m * m;
    }
    double fundamental = 0;
    for (double hz = f0 - 8; hz <= f0 + 8; hz += 1.0)
        fundamental += magnitudeAt(out, hz) * magnitudeAt(out, hz);
    double total = 0;
    const std::vector<double>& w = analysisWindow();
    for (size_t i = 0; i < w.size(); ++i)
        total += w[i] * out[kAnalysisAt + i] * w[i] * out[kAnalysisAt + i];
    // Parseval over the whole transform; a real signal's positive half holds half of it.
    total *= (double)w.size() / 2;
    return {f0, 100.0 * sqrt(harmonics) / m0, 100.0 * sqrt(fmax(total - fundamental, 0.0) / fundamental)};
}

class PitchReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        printf("\na 440 Hz sine after the shift: peak (Hz; expected 440 x pitch), THD (%%, harmonics 2-10) and "
               "THD+N (%%)\n%-12s",
               "impl");
        for (float p : kPitches)
            printf("  %6.2f %8s %8s", p, "THD", "THD+N");
        printf("\n");
        const std::vector<std::pair<std::string, std::function<Process(float)>>> impls = {
            {"ours/1024", [](float p) { return ours(p, 1024); }},
            {"ours/4096", [](float p) { return ours(p, 4096); }},
            {"rubberband", rubberBand},
            {"soundtouch", soundTouch},
            {"sox", sox}};
        for (const auto& [name, make] : impls) {
            printf("%-12s", name.c_str());
            for (float p : kPitches) {
                const SineFigures f = sineFigures(make(p));
                printf("  %6.0f %7.3f%% %7.3f%%", f.peakHz, f.thd, f.thdN);
            }
            printf("\n");
        }

        printf("\nours at pitch 1: SNR against the input delayed by one frame (dB)\n");
        const std::vector<float>& in = input(1);
        const size_t frames = (size_t)kRate * 4;
        std::vector<float> out(frames);
        for (int n : kSizes) {
            if (!ours(1.0f, n)(in.data(), out.data(), frames, 1))
                continue;
            // The overlap-add's level is not unity: the gain is fitted first
            // and reported beside the SNR.
            double cross = 0, power = 0;
            for (size_t i = (size_t)n * 4; i < frames; ++i) {
                cross += (double)out[i] * in[i - (size_t)n];
                power += (double)in[i - (size_t)n] * in[i - (size_t)n];
            }
            const double gain = power > 0 ? cross / power : 0.0;
            double signal = 0, noise = 0;
            for (size_t i = (size_t)n * 4; i < frames; ++i) {
                const double want = gain * in[i - (size_t)n], e = (double)out[i] - want;
                signal += want * want;
                noise += e * e;
            }
            printf("  N = %4d: gain %.4f, SNR %.1f dB\n", n, gain, 10 * log10(signal / fmax(noise, 1e-30)));
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    for (int channels : {1, 2})
        for (float pitch : kPitches) {
            const std::string tail = "/" + std::to_string(channels) + "ch/p" + std::to_string(pitch).substr(0, 3);
            for (int n : kSizes)
                benchmark::RegisterBenchmark(("pitch" + std::to_string(n) + "/ours" + tail).c_str(),
                                             [=](benchmark::State& s) { runProcess(s, ours(pitch, n), channels); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            const std::pair<const char*, std::function<Process(float)>> refs[] = {
                {"rubberband", rubberBand}, {"soundtouch", soundTouch}, {"sox", sox}};
            // The references have no frame size of ours: they stand beside our 1,024.
            for (const auto& [name, make] : refs)
                benchmark::RegisterBenchmark(
                    ("pitch1024/" + std::string(name) + tail).c_str(),
                    [=, make = make](benchmark::State& s) { runProcess(s, make(pitch), channels); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    PitchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    BenchAudio::closeReferences();
    return BenchExitCode();
}
