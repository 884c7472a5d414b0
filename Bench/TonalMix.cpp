// TonalMix: the sound engine's resampling kernels beside libsamplerate and
// libsoxr.
//
// 60 s of 44.1 kHz stereo 16-bit audio resampled at ratios 0.5, 0.9187, 1.0884
// and 2.0 and with a swept pitch, by each kernel (SSE and forced scalar) for
// one voice and for 128 voices, and by libsamplerate (SRC_LINEAR,
// SRC_SINC_FASTEST; float input converted once beforehand) and libsoxr (quick
// and low quality, 16-bit in and out) on the same input. Both libraries are
// loaded at run time, so the program runs where they are missing. Prints
// Msamples/s (output frames), the ratios to the references, and the THD+N of
// a -1 dBFS sine at 1 kHz and 15 kHz through each. Reported only: the kernels
// are what they are, and sinc quality is no goal of theirs.
#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <map>
#include <random>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

// Both sides are driven at this one rate. The kernels see only a step per output frame, while soxr
// gets it as input rate and derives the output rate from it.
constexpr int kRate = 44100;
constexpr size_t kFrames = (size_t)kRate * 60;
// runKernel starts a chunk only when a whole one fits, so output buffers carry at least this many
// frames beyond the longest expected result.
constexpr int kChunk = 1024; // output frames per kernel call, as the mixer reads
// Input frames consumed per output frame, so 2.0 plays an octave up and yields half as many
// frames. libsamplerate expects the inverse, output over input. Every ratio must be at least 0.5,
// because the output buffers hold about twice the input length.
const double kRatios[] = {0.5, 0.9187, 1.0884, 2.0};
// Indexed together with kKernels, so the two arrays must keep the same order. The names also
// become part of the benchmark names that main looks up.
const char* const kKernelNames[] = {"Nearest", "Linear", "Cubic", "Spline"};
const Tonal::ResampleKernel kKernels[] = {Tonal::resampleNearest, Tonal::resampleLinear, Tonal::resampleCubic,
                                          Tonal::resampleSpline};

// ---- run-time bindings ----
typedef int (*SrcSimple)(SRC_DATA* data, int converter, int channels);
// The pointer from the library is cast to this type, so the compiler cannot check it against the
// real function. The parameter order has to follow soxr.h: rates, channels, input with its length
// and consumed count, output with its capacity and produced count, then the three specs.
typedef soxr_error_t (*SoxrOneshot)(double, double, unsigned, soxr_in_t, size_t, size_t*, soxr_out_t, size_t, size_t*,
                                    soxr_io_spec_t const*, soxr_quality_spec_t const*, soxr_runtime_spec_t const*);
typedef soxr_io_spec_t (*SoxrIoSpec)(soxr_datatype_t, soxr_datatype_t);
typedef soxr_quality_spec_t (*SoxrQualitySpec)(unsigned long, unsigned long);
// These four stay null until bind() finds the libraries. The benchmarks and the quality table test
// s_srcSimple and s_soxrOneshot before any call.
SrcSimple s_srcSimple;
SoxrOneshot s_soxrOneshot;
SoxrIoSpec s_soxrIoSpec;
SoxrQualitySpec s_soxrQualitySpec;

// Interleaved stereo 16-bit input with four frames of room on each side.
std::vector<int16_t> makeInput(size_t frames, double frequency, double amplitude, bool music) {
    // Frame 0 sits at index 8, which is 4 frames of 2 samples. The zeroed margins give a kernel
    // that reads neighbouring frames valid memory at both ends.
    std::vector<int16_t> data((frames + 8) * 2, 0);
    // The fixed seed gives the same noise on each run, so results can be compared.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            // The phase offset c puts the right channel one radian ahead of the left. In music
            // mode this value is replaced, so frequency and amplitude then have no effect.
            double v = amplitude * std::sin(2.0 * M_PI * frequency * (double)f / kRate + c);
            if (music)
                v = 0.3 * std::sin(2.0 * M_PI * 220.0 * f / kRate) +
                    0.2 * std::sin(2.0 * M_PI * 3520.0 * f / kRate + c) + noise(random);
            // Clamping comes before the cast because a v of 1.0 scales to 32768, one above the
            // int16_t maximum. The -1 dBFS sine peaks near 29205 and is not clipped.
            data[(f + 4) * 2 + c] = (int16_t)std::lround(std::fmax(-32768.0, std::fmin(32767.0, v * 32768.0)));
        }
    return data;
}

std::vector<int16_t>& input() {
    static std::vector<int16_t> data = makeInput(kFrames, 0.0, 0.0, true);
    return data;
}
std::vector<float>& inputFloat() {
    // Skips the 8 margin samples, so unlike input() this buffer begins at frame 0. Dividing by
    // 32768 maps the 16-bit range to -1 up to just below 1.
    static std::vector<float> data = [] {
        std::vector<float> f(kFrames * 2);
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = input()[8 + i] / 32768.0f;
        return f;
    }();
    return data;
}

// Resamples `frames` input frames of `data` (frame 0 four frames in) with a
// kernel; a ratio of 0 sweeps from 0.5 to 2 and back.
size_t runKernel(Tonal::ResampleKernel kernel, const int16_t* data, size_t frames, double ratio, float* out,
                 size_t outCapacity) {
    // Positions are 32.32 fixed point: the input frame in the upper half, the fraction in the
    // lower. Stopping 4 frames early leaves room for the frames a kernel reads ahead. The
    // subtraction is unsigned, so frames must be at least 4.
    const uint64_t end = (uint64_t)(frames - 4) << 32;
    uint64_t position = 0;
    size_t produced = 0;
    int chunk = 0;
    // The loop ends only because the kernel moves position forward through the pointer it is
    // given. The second test keeps a full chunk from running past the output.
    while (position < end && produced + kChunk <= outCapacity) {
        double r = ratio;
        if (ratio == 0.0)
            r = 1.25 + 0.75 * std::sin(chunk * 0.01);
        // The step per output frame in the same 32.32 format: 0.5 becomes 2147483648, half of
        // 2^32. In a sweep r changes once per chunk, starting at 1.25 on each call and staying
        // within 0.5 to 2.
        const uint64_t rate = (uint64_t)(r * 4294967296.0);
        // Counts the whole steps that still fit before end. The frame at the current position
        // comes on top, hence left + 1 in the last chunk. For 60 s at ratio 0.5, the total is 2 *
        // 2645996 + 1 = 5291993 frames.
        uint64_t left = (end - position) / rate;
        const unsigned int n = (unsigned int)(left < (uint64_t)kChunk ? left + 1 : kChunk);
        kernel(out + produced * 2, n, data, Tonal::TONAL_SOUND_FORMAT_PCM16, &position, rate, 2);
        produced += n;
        ++chunk;
    }
    return produced;
}

std::vector<float>& scratch() {
    // Room for twice the input frames plus 2048, in stereo, which covers ratio 0.5 and the spare
    // chunk runKernel asks for. The kernel and libsamplerate benchmarks share it and overwrite
    // each other's output.
    static std::vector<float> buffer((kFrames * 2 + 2 * kChunk) * 2);
    return buffer;
}

void BM_Kernel(benchmark::State& state, int kernel, bool scalar, double ratio, int voices) {
    // This switch is global and outlives the benchmark, so it is set back after the loop.
    // Otherwise later benchmarks and the quality table would run the scalar path too.
    Tonal::osForceScalar(scalar);
    const int16_t* data = input().data() + 8;
    // 128 voices each play 1/128 of the input, so every run covers the same audio.
    const size_t perVoice = voices == 1 ? kFrames : kFrames / (size_t)voices;
    // Reset in each iteration, so after the loop it holds one iteration's output over all voices.
    // Multiplying by the iteration count then gives the total. With 128 voices each slice is 20671
    // frames, and the division leaves 112 frames unplayed.
    size_t produced = 0;
    for (auto _ : state) {
        produced = 0;
        // The voices run one after another and write to the same place in scratch(). Nothing is
        // mixed, so the time is that of resampling alone.
        for (int v = 0; v < voices; ++v)
            produced += runKernel(kKernels[kernel], data + (size_t)v * perVoice * 2, perVoice, ratio, scratch().data(),
                                  scratch().size() / 2);
        // Makes the compiler treat the written samples as observed, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    Tonal::osForceScalar(false);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)produced);
}

// Times src_simple, which sets up and tears down its converter within the call. Each iteration
// therefore includes that cost and starts without history.
void BM_Libsamplerate(benchmark::State& state, int converter, double ratio) {
    if (!s_srcSimple) {
        state.SkipWithError("libsamplerate.so.0 not installed");
        return;
    }
    SRC_DATA d = {};
    for (auto _ : state) {
        d.data_in = inputFloat().data();
        d.input_frames = (long)kFrames;
        d.data_out = scratch().data();
        // Capacity counts frames, not floats, so the buffer size is halved for stereo.
        d.output_frames = (long)(scratch().size() / 2);
        // libsamplerate defines the ratio as output over input: a ratio of 0.5 here is passed as
        // 2.0.
        d.src_ratio = 1.0 / ratio;
        s_srcSimple(&d, converter, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * d.output_frames_gen);
}

void BM_Soxr(benchmark::State& state, unsigned long quality, double ratio) {
    if (!s_soxrOneshot) {
        state.SkipWithError("libsoxr.so.0 not installed");
        return;
    }
    // Ratio 0.5 doubles the frames, and two channels double the samples again. The extra 64
    // samples are 32 frames of slack for rounding in the output length.
    static std::vector<int16_t> out(kFrames * 2 * 2 + 64);
    const soxr_io_spec_t io = s_soxrIoSpec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = s_soxrQualitySpec(quality, 0);
    size_t done = 0;
    for (auto _ : state) {
        // The ratio is expressed through the output rate: 0.5 gives 88200 Hz and 2.0 gives 22050
        // Hz. Lengths are in frames per channel, and done receives the number of frames written.
        s_soxrOneshot(kRate, kRate / ratio, 2, input().data() + 8, kFrames, nullptr, out.data(), out.size() / 2, &done,
                      &io, &q, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)done);
}

// ---- quality: THD+N of a sine through each resampler ----

// Least-squares fit of a sine of known frequency (cycles per output sample)
// plus offset; the residual against the fit, in dB of the fitted sine.
double thdn(const std::vector<double>& y, double cycles) {
    // Leaves out a tenth at each end, where a resampler's start and tail would count as
    // distortion. With 88200 samples it skips 8820 on each side and fits the middle 70560.
    const size_t skip = y.size() / 10, n = y.size() - 2 * skip;
    // Sums for the model y = x0 * sin + x1 * cos + x2. Sine and cosine together can take on any
    // phase, so a resampler's delay does not count as an error. Only the frequency must be known
    // exactly.
    double sss = 0, scc = 0, ssc = 0, s1 = 0, c1 = 0, ys = 0, yc = 0, y1 = 0;
    for (size_t i = skip; i < skip + n; ++i) {
        const double s = std::sin(2 * M_PI * cycles * i), c = std::cos(2 * M_PI * cycles * i);
        sss += s * s, scc += c * c, ssc += s * c, s1 += s, c1 += c;
        ys += y[i] * s, yc += y[i] * c, y1 += y[i];
    }
    // Solve the 3x3 normal equations by Cramer's rule.
    const double N = (double)n;
    // The matrix is symmetric, and its last row and column belong to the constant offset. The
    // determinant d must not be zero, which needs sine, cosine and constant to be independent over
    // the fitted range.
    const double a[3][3] = {{sss, ssc, s1}, {ssc, scc, c1}, {s1, c1, N}};
    const double b[3] = {ys, yc, y1};
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    double x[3];
    // For unknown k, column k is replaced by the right-hand side, and that determinant is divided
    // by d.
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = j == k ? b[i] : a[i][j];
        x[k] = det(m) / d;
    }
    double signal = 0, residual = 0;
    for (size_t i = skip; i < skip + n; ++i) {
        const double fit = x[0] * std::sin(2 * M_PI * cycles * i) + x[1] * std::cos(2 * M_PI * cycles * i);
        signal += fit * fit;
        // The offset is subtracted here but is not part of signal, so a DC shift counts neither as
        // noise nor as tone. Harmonics, aliases and noise all stay in the residual.
        const double r = y[i] - fit - x[2];
        residual += r * r;
    }
    // A ratio of energies, hence the factor 10 rather than 20. A residual of one millionth of the
    // signal gives -60 dB. The level of the output cancels out, so gain differences between
    // resamplers do not matter.
    return 10.0 * std::log10(residual / signal);
}

// One channel is enough, and the channels must not be mixed because they differ in phase.
std::vector<double> leftChannel(const float* data, size_t frames) {
    std::vector<double> y(frames);
    for (size_t i = 0; i < frames; ++i)
        y[i] = data[i * 2];
    return y;
}

void printQuality() {
    // This evaluates to about 0.891 of full scale.
    const double amplitude = std::pow(10.0, -1.0 / 20.0);
    printf("\nTHD+N of a -1 dBFS sine (dB; lower is better)\n%-22s", "resampler");
    for (double f : {1000.0, 15000.0})
        for (double r : kRatios)
            printf(" %5.0fHz@%-6.4g", f, r);
    printf("\n");
    const size_t frames = kRate * 2;
    // The order matters: row() treats index 0 as 1000 Hz and index 1 as 15000 Hz, and the header
    // prints its columns in that order.
    std::vector<std::vector<int16_t>> sines = {makeInput(frames, 1000.0, amplitude, false),
                                               makeInput(frames, 15000.0, amplitude, false)};
    std::vector<float> out(frames * 2 * 2 + 2 * kChunk);
    // Prints one table row. The callback resamples one sine into interleaved stereo floats and
    // returns the frames produced. Zero means nothing was produced, and 0.0 is printed without
    // calling thdn.
    auto row = [&](const char* name, auto resample) {
        printf("%-22s", name);
        for (int s = 0; s < 2; ++s)
            for (double r : kRatios) {
                // Converts the tone to cycles per output frame, as thdn needs. At ratio 0.5, 1000
                // Hz becomes 1000 / 44100 * 0.5, about 0.0113, since the output has twice the
                // frames per input cycle.
                const double cycles = (s == 0 ? 1000.0 : 15000.0) / kRate * r;
                size_t n = resample(sines[s], r, out);
                printf(" %14.1f", n ? thdn(leftChannel(out.data(), n), cycles) : 0.0);
            }
        printf("\n");
    };
    for (int k = 0; k < 4; ++k)
        row(kKernelNames[k], [&](const std::vector<int16_t>& in, double r, std::vector<float>& o) {
            return runKernel(kKernels[k], in.data() + 8, frames, r, o.data(), o.size() / 2);
        });
    if (s_srcSimple)
        for (int converter : {SRC_LINEAR, SRC_SINC_FASTEST})
            row(converter == SRC_LINEAR ? "libsamplerate linear" : "libsamplerate sinc",
                [&](const std::vector<int16_t>& in, double r, std::vector<float>& o) {
                    std::vector<float> f(frames * 2);
                    for (size_t i = 0; i < f.size(); ++i)
                        f[i] = in[8 + i] / 32768.0f;
                    SRC_DATA d = {};
                    d.data_in = f.data();
                    d.input_frames = (long)frames;
                    d.data_out = o.data();
                    d.output_frames = (long)(o.size() / 2);
                    d.src_ratio = 1.0 / r;
                    // src_simple returns 0 on success. An error is turned into zero frames, which
                    // row() prints as 0.0.
                    return s_srcSimple(&d, converter, 2) == 0 ? (size_t)d.output_frames_gen : (size_t)0;
                });
    if (s_soxrOneshot)
        for (unsigned long quality : {SOXR_QQ, SOXR_LQ})
            row(quality == SOXR_QQ ? "soxr quick" : "soxr low",
                [&](const std::vector<int16_t>& in, double r, std::vector<float>& o) {
                    // Unlike the timed benchmark, the output is float here, so rounding to 16 bits
                    // does not add to soxr's measured noise.
                    const soxr_io_spec_t io = s_soxrIoSpec(SOXR_INT16_I, SOXR_FLOAT32_I);
                    const soxr_quality_spec_t q = s_soxrQualitySpec(quality, 0);
                    size_t done = 0;
                    s_soxrOneshot(kRate, kRate / r, 2, in.data() + 8, frames, nullptr, o.data(), o.size() / 2, &done,
                                  &io, &q, nullptr);
                    return done;
                });
}

// Prints results as they arrive and also collects them for the table in main. The rates map is
// empty until Finalize, so it can be read only after the benchmarks have run.
class RateReporter : public BenchConsoleReporter {
public:
    std::map<std::string, double> rates; // median items per second, filled at the end
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_rates.See(run);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        rates = m_rates.All();
    }

private:
    // The counter name is the one Google Benchmark gives to the value that SetItemsProcessed
    // produces.
    BenchMedianCounter m_rates{"items_per_second"};
};

// Builds the ratio part of the benchmark names. Registration and the lookup in main both use it,
// so their keys match: 2.0 becomes "2" and 0.9187 stays "0.9187".
std::string ratioName(double r) {
    if (r == 0.0)
        return "sweep";
    char text[16];
    snprintf(text, sizeof(text), "%g", r);
    return text;
}

// Names take the form "TonalCubicSse/0.5/voices:1". main rebuilds these strings to find the rates,
// so a change here needs the same change there.
void registerAll() {
    std::vector<double> ratios(std::begin(kRatios), std::end(kRatios));
    ratios.push_back(0.0);
    for (double r : ratios) {
        const std::string rn = ratioName(r);
        for (int k = 0; k < 4; ++k)
            for (bool scalar : {false, true})
                for (int voices : {1, 128})
                    benchmark::RegisterBenchmark(("Tonal" + std::string(kKernelNames[k]) + (scalar ? "Scalar" : "Sse") +
                                                  "/" + rn + "/voices:" + std::to_string(voices))
                                                     .c_str(),
                                                 BM_Kernel, k, scalar, r, voices)
                        ->Unit(benchmark::kMillisecond);
        if (r == 0.0)
            continue; // the libraries take one ratio per call
        benchmark::RegisterBenchmark(("SrcLinear/" + rn).c_str(), BM_Libsamplerate, SRC_LINEAR, r)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SrcSincFastest/" + rn).c_str(), BM_Libsamplerate, SRC_SINC_FASTEST, r)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SoxrQuick/" + rn).c_str(), BM_Soxr, SOXR_QQ, r)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SoxrLow/" + rn).c_str(), BM_Soxr, SOXR_LQ, r)->Unit(benchmark::kMillisecond);
    }
}

// Must run before any benchmark. The libraries are not unloaded, so the function pointers stay
// valid until the program ends.
void bind() {
    void* library = nullptr;
    void* symbol = nullptr;
    if (Tonal::libraryLoad("libsamplerate.so.0", &library) == Tonal::TONAL_OK &&
        Tonal::librarySymbol(library, "src_simple", &symbol) == Tonal::TONAL_OK)
        s_srcSimple = (SrcSimple)symbol;
    library = nullptr;
    if (Tonal::libraryLoad("libsoxr.so.0", &library) == Tonal::TONAL_OK) {
        void *oneshot = nullptr, *io = nullptr, *quality = nullptr;
        if (Tonal::librarySymbol(library, "soxr_oneshot", &oneshot) == Tonal::TONAL_OK &&
            Tonal::librarySymbol(library, "soxr_io_spec", &io) == Tonal::TONAL_OK &&
            Tonal::librarySymbol(library, "soxr_quality_spec", &quality) == Tonal::TONAL_OK) {
            // All three are set together or not at all, so testing s_soxrOneshot alone also covers
            // the two spec functions.
            s_soxrOneshot = (SoxrOneshot)oneshot;
            s_soxrIoSpec = (SoxrIoSpec)io;
            s_soxrQualitySpec = (SoxrQualitySpec)quality;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    bind();
    benchmark::Initialize(&argc, argv);
    // Builds the shared buffers up front, so generating the audio and first touching the memory
    // fall outside the timed loops.
    input();
    inputFloat();
    scratch();
    registerAll();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nMsamples/s (output frames) and ratios to libsamplerate linear / soxr quick, one voice\n");
    printf("%-8s %-8s %10s %10s %10s %10s %10s %10s\n", "ratio", "kernel", "SSE", "scalar", "src-lin", "soxr-qq",
           "SSE/srcl", "SSE/soxr");
    for (double r : kRatios) {
        const std::string rn = ratioName(r);
        // Indexing the map inserts 0 for a name that has no result, as when a command-line filter
        // leaves a benchmark out. The divisions below test for that and print 0.
        const double srcl = reporter.rates["SrcLinear/" + rn], soxr = reporter.rates["SoxrQuick/" + rn];
        for (int k = 0; k < 4; ++k) {
            const std::string base = "Tonal" + std::string(kKernelNames[k]);
            const double sse = reporter.rates[base + "Sse/" + rn + "/voices:1"];
            const double scalar = reporter.rates[base + "Scalar/" + rn + "/voices:1"];
            printf("%-8s %-8s %10.1f %10.1f %10.1f %10.1f %10.2f %10.2f\n", rn.c_str(), kKernelNames[k], sse / 1e6,
                   scalar / 1e6, srcl / 1e6, soxr / 1e6, srcl ? sse / srcl : 0.0, soxr ? sse / soxr : 0.0);
            BenchSummaryLine("resample " + rn + " " + kKernelNames[k], "libsamplerate linear", srcl ? sse / srcl : 0.0);
            BenchSummaryLine("resample " + rn + " " + kKernelNames[k], "soxr quick", soxr ? sse / soxr : 0.0);
        }
    }
    printQuality();
    benchmark::Shutdown();
    return BenchExitCode();
}
