// TonalReverb (W3b): the sound engine's comb and all-pass reverb ("TONAL
// Reverb") beside SoX's reverb effect (libsox, loaded at run time).
//
// 60 s of 48 kHz stereo noise-like music through each. Prints Google
// Benchmark's table, CPU time per channel, the ratio of ours to SoX, the
// energy decay of each one's impulse response (Schroeder integration, dB at
// fixed times), and ours frozen: the tail energy second by second while no
// new input enters. Nothing is asserted.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include "External/Src/Tonal/src/tonal_dsp_reverb.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdio.h>

namespace {

using BenchAudio::kRate;
using BenchAudio::Process;

// At 48 kHz this is 2,880,000 frames, or twice as many samples in stereo.
constexpr size_t kFrames = (size_t)kRate * 60;
constexpr int kChannels = 2;

// Built on first use and kept until exit, so the units that ours() requests come from one rig.
BenchAudio::TonalRig& rig() {
    static BenchAudio::TonalRig s_rig;
    return s_rig;
}

const std::vector<float>& input() {
    // The fixed seed repeats the same noise on each run. The right channel's tone is one radian
    // ahead of the left, so the channels differ.
    static std::vector<float> s_input = [] {
        std::vector<float> v(kFrames * kChannels);
        std::mt19937 random(2);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (size_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c)
                v[f * kChannels + c] = (float)(0.3 * sin(2 * M_PI * 220.0 * (double)f / kRate + c) + noise(random));
        return v;
    }();
    return s_input;
}

// The frozen test in PrintExtra repeats this unit number and parameter list. Change both together,
// or the two will describe different settings.
Process ours() {
    return rig().process(13, {0.5f, 0.5f, 0.33f, 0.66f, 1.0f, 0.0f});
}
Process sox() {
    return BenchAudio::soxProcess("reverb", {"50", "50", "100"});
}

void runProcess(benchmark::State& state, const Process& p) {
    const std::vector<float>& in = input();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        // An empty Process is tested before it is called, and a false result is handled the same
        // way. The benchmark is then reported as skipped.
        if (!p || !p(in.data(), out.data(), kFrames, kChannels)) {
            state.SkipWithError("reference unavailable");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Items are samples, not frames, so each frame counts once per channel.
    state.SetItemsProcessed(state.iterations() * (int64_t)kFrames * kChannels);
}

// The energy decay curve of a stereo impulse response (left channel), in dB
// below its start at the given times.
std::vector<double> energyDecay(const Process& p, const std::vector<double>& seconds) {
    // Four seconds of output are kept. A requested time at or beyond that has no entry and gives
    // NAN.
    const size_t frames = (size_t)kRate * 4;
    std::vector<float> in(frames * kChannels, 0.0f), out(frames * kChannels, 0.0f);
    // A single full-scale frame in both channels, followed by silence.
    in[0] = in[1] = 1.0f;
    std::vector<double> curve;
    if (!p || !p(in.data(), out.data(), frames, kChannels))
        return curve;
    // The extra zero at the end lets the backward sum start without a special case.
    std::vector<double> tail(frames + 1, 0.0);
    // tail[i] becomes the energy from frame i to the end. An output of 1, 0.5, 0.25 gives 1.3125,
    // 0.3125, 0.0625, so frame 1 lies 10 * log10(0.3125 / 1.3125), about -6.2 dB, below the start.
    // The unsigned index is tested before it is decremented, so the loop stops after frame 0.
    for (size_t i = frames; i-- > 0;)
        tail[i] = tail[i + 1] + (double)out[i * kChannels] * out[i * kChannels];
    for (double s : seconds) {
        const size_t i = (size_t)(s * kRate);
        // The floor of 1e-30 keeps the logarithm finite once the tail is completely silent. An
        // output with no energy at all gives NAN.
        curve.push_back(tail[0] > 0 && i < frames ? 10 * log10(fmax(tail[i], 1e-30) / tail[0]) : NAN);
    }
    return curve;
}

class ReverbReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        const std::vector<double> seconds = {0.05, 0.1, 0.25, 0.5, 1.0, 1.5, 2.0, 3.0};
        printf("\nimpulse response energy decay (dB, Schroeder integration, left channel)\n%-8s", "impl");
        for (double s : seconds)
            printf(" %7.2fs", s);
        printf("\n");
        for (const auto& [name, p] : std::vector<std::pair<const char*, Process>>{{"ours", ours()}, {"sox", sox()}}) {
            printf("%-8s", name);
            for (double v : energyDecay(p, seconds))
                printf(" %8.2f", v);
            printf("\n");
        }

        printf("\nours frozen after 2 s of input: comb energy second by second\n");
        // A separate rig keeps the frozen unit apart from the one the benchmark and the decay
        // table use.
        BenchAudio::TonalRig frozenRig;
        Tonal::DSPI* u = frozenRig.unit(13, {0.5f, 0.5f, 0.33f, 0.66f, 1.0f, 0.0f});
        if (!u)
            return;
        std::vector<float> block((size_t)kRate * kChannels);
        // Two different seconds of music fill the combs before the freeze. The second run also
        // leaves its output in block, and row 0 reports that energy.
        BenchAudio::TonalRig::run(u, input().data(), block.data(), (size_t)kRate, kChannels);
        BenchAudio::TonalRig::run(u, input().data() + kRate * kChannels, block.data(), (size_t)kRate, kChannels);
        u->setParameter(5, 1.0f);
        const Tonal::FreeverbModel* m = Tonal::dspEffectOf<Tonal::FreeverbModel>(&u->m_state);
        // Each row is measured before the next second is processed. Row 0 therefore shows the
        // combs at the moment of freezing, and row 1 shows them after one frozen second.
        for (int second = 0; second <= 10; ++second) {
            double energy = 0;
            // Sums the squared contents of the comb delay lines of both channels, each over its
            // active length only. The all-pass stages are not included.
            for (int i = 0; i < Tonal::TONAL_REVERB_COMBS; ++i)
                for (const Tonal::FreeverbComb* c : {&m->combL[i], &m->combR[i]})
                    for (int k = 0; k < c->length; ++k)
                        energy += (double)c->buffer[k] * c->buffer[k];
            double out = 0;
            for (float v : block)
                out += (double)v * v;
            printf("  %2d s: comb energy %.9g, output energy of the last second %.6g\n", second, energy, out);
            // Music is still fed in while frozen. A steady comb energy thus shows both that the
            // tail does not decay and that the input stays out.
            BenchAudio::TonalRig::run(u, input().data(), block.data(), (size_t)kRate, kChannels);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // ours() is called inside the lambda, before the timed loop starts, so setting up the unit is
    // not measured. The iteration count is fixed at two because each pass covers a full minute of
    // audio.
    benchmark::RegisterBenchmark("reverb/ours", [](benchmark::State& s) { runProcess(s, ours()); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reverb/sox", [](benchmark::State& s) { runProcess(s, sox()); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ReverbReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Comes after the run because the benchmark and the decay table both use sox().
    BenchAudio::closeReferences();
    return BenchExitCode();
}
