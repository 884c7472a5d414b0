// MP3 decoding speed: our decoder's SSE and scalar paths beside libmpg123 (float and
// 16-bit output with its default decoder, and its generic C decoder, the peer of our
// scalar path) and libmad (fixed point, rounded to 16 bits as ours is) on a minute of
// lame-encoded material per mode and rate. Prints ns per frame, the multiple of real
// time and our throughput against each reference (above 1: ours is faster).
#include "Bench/BenchRatio.h"
#include "Engine/Sound/Mp3/Mp3Local.h"
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <mad.h>
#include <mpg123.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The descriptive fields are fixed in the table below, and main fills bytes before any benchmark
// runs. An empty bytes makes a benchmark skip itself with an error.
struct Material {
    const char* name;
    const char* signal;
    uint32_t rate;
    uint32_t channels;
    const char* lameArgs;
    std::vector<uint8_t> bytes;
    double seconds = 60.0;
};

// One per mode, over the three versions, CBR and VBR.
Material s_material[] = {
    {"44k_joint_128", "pinknoise vol 0.5", 44100, 2, "-m j -b 128", {}},
    {"44k_mono_64", "sine 100:8000", 44100, 1, "-m m -b 64", {}},
    {"48k_stereo_vbr", "pinknoise vol 0.5", 48000, 2, "-m s -V 2", {}},
    {"32k_dual_192", "whitenoise vol 0.3", 32000, 2, "-m d -b 192", {}},
    {"22k_joint_64", "whitenoise vol 0.3", 22050, 2, "-m j -b 64", {}},
    {"11k_mono_32", "sine 100:5000", 11025, 1, "-m m -b 32", {}},
};

// Takes frames summed over every iteration of the run. The inverted rate is seconds per frame:
// 2,000 frames in 10 ms give 5 us. The second counter divides the audio played by the time spent,
// so 10 iterations of a 60 s clip in 0.5 s give 1,200.
void Count(benchmark::State& state, const Material* m, int64_t frames) {
    state.counters["ns/frame"] =
        benchmark::Counter((double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] =
        benchmark::Counter(m->seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// Serves both the /ours and /scalar cases, so the kernel path is forced again on entry instead of
// relying on what an earlier case left set. Each iteration reopens the stream and decodes it from
// the first frame to the end.
void Ours(benchmark::State& state, const Material* m, uint32_t path) {
    if (m->bytes.empty() || !Mp3ForceKernels(path)) {
        state.SkipWithError("no material or no such path");
        return;
    }
    static Mp3Decoder mp;
    static uint8_t buf[MP3_MAX_FRAME_PCM_BYTES];
    int64_t frames = 0;
    for (auto _ : state) {
        Mp3Open(&mp, m->bytes.data(), (uint32_t)m->bytes.size(), nullptr);
        for (;;) {
            // Decoding takes the output position and remaining room by address, so both are reset
            // for each frame and every frame lands at the start of the same buffer.
            uint8_t* dst = buf;
            uint32_t left = sizeof(buf);
            if (Mp3Decode(&mp, &dst, &left) != 1)
                break;
            ++frames;
        }
        benchmark::DoNotOptimize(buf);
    }
    Count(state, m, frames);
}

// A null decoder lets libmpg123 choose its default. The handle and its settings are made once
// outside the timed loop, while opening, feeding and closing the stream are timed with the
// decoding.
void Mpg123(benchmark::State& state, const Material* m, const char* decoder, int encoding) {
    mpg123_handle* mh = mpg123_new(decoder, nullptr);
    if (!mh || m->bytes.empty()) {
        state.SkipWithError("libmpg123 unavailable");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing the format table and then allowing just the material's own rate and one encoding
    // fixes what the library may output, so it cannot pick another sample type. Either channel
    // count is accepted.
    mpg123_format_none(mh);
    mpg123_format(mh, m->rate, MPG123_MONO | MPG123_STEREO, encoding);
    std::vector<unsigned char> out(1 << 16);
    int64_t frames = 0;
    for (auto _ : state) {
        mpg123_open_feed(mh);
        mpg123_feed(mh, m->bytes.data(), m->bytes.size());
        for (;;) {
            unsigned char* audio;
            size_t bytes;
            off_t num;
            int r = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // This result announces the output format and carries no audio, so it must not be
            // counted as a frame; the next call goes on to decode.
            if (r == MPG123_NEW_FORMAT)
                continue;
            // The whole stream was fed at once, so the request for more data that follows the last
            // frame also ends the loop here.
            if (r != MPG123_OK)
                break;
            ++frames;
        }
        mpg123_close(mh);
    }
    Count(state, m, frames);
    mpg123_delete(mh);
}

// Adds half of a 16-bit step before shifting, so the result is rounded instead of truncated.
// Clipping comes after the addition because rounding can itself push a value up to full scale.
// With 28 fraction bits the shift is 13: one half gives 16384, the clipped top gives 32767 and
// minus one gives -32768.
int16_t MadToS16(mad_fixed_t v) {
    v += 1L << (MAD_F_FRACBITS - 16);
    if (v >= MAD_F_ONE)
        v = MAD_F_ONE - 1;
    else if (v < -MAD_F_ONE)
        v = -MAD_F_ONE;
    return (int16_t)(v >> (MAD_F_FRACBITS + 1 - 16));
}

// libmad's own loop: decode, synthesise, and round the fixed-point output to 16 bits
// interleaved, the work our decoder does per frame.
void Mad(benchmark::State& state, const Material* m) {
    if (m->bytes.empty()) {
        state.SkipWithError("no material");
        return;
    }
    // libmad reads up to MAD_BUFFER_GUARD bytes past the last frame.
    std::vector<uint8_t> data(m->bytes);
    data.resize(data.size() + MAD_BUFFER_GUARD, 0);
    static int16_t out[MP3_MAX_FRAME_PCM_BYTES / 2];
    int64_t frames = 0;
    for (auto _ : state) {
        mad_stream stream;
        mad_frame frame;
        mad_synth synth;
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        mad_stream_buffer(&stream, data.data(), data.size());
        for (;;) {
            if (mad_frame_decode(&frame, &stream)) {
                // A recoverable error drops this frame, which is neither synthesised nor counted,
                // and the next call moves on through the buffer. Running out of data is not
                // recoverable, and so ends the loop.
                if (MAD_RECOVERABLE(stream.error))
                    continue;
                break;
            }
            mad_synth_frame(&synth, &frame);
            const mad_pcm& pcm = synth.pcm;
            // libmad keeps each channel in its own array. The single index k runs through both
            // loops to interleave them, so 1,152 stereo samples fill 2,304 entries.
            for (uint32_t i = 0, k = 0; i < pcm.length; ++i)
                for (uint32_t ch = 0; ch < pcm.channels; ++ch)
                    out[k++] = MadToS16(pcm.samples[ch][i]);
            ++frames;
        }
        benchmark::DoNotOptimize(out);
        mad_synth_finish(&synth);
        mad_frame_finish(&frame);
        mad_stream_finish(&stream);
    }
    Count(state, m, frames);
}

} // namespace

int main(int argc, char** argv) {
    Mp3Startup();
    mpg123_init();
    benchmark::Initialize(&argc, argv);
    mpg123_handle* probe = mpg123_new(nullptr, nullptr);
    printf("libmpg123 default decoder: %s\n", probe ? mpg123_current_decoder(probe) : "(none)");
    if (probe)
        mpg123_delete(probe);
    // The loop must use a reference, since the registered benchmarks keep the address of each
    // element until they run. Material is made for every entry up front, even when a filter
    // selects only a few cases.
    for (Material& m : s_material) {
        m.bytes = Mp3Fixtures::Make(m.signal, m.rate, m.channels, m.seconds, m.lameArgs);
        std::string n = m.name;
        benchmark::RegisterBenchmark((n + "/ours").c_str(), Ours, &m, 1u)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/scalar").c_str(), Ours, &m, 0u)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/mpg123_float").c_str(), Mpg123, &m, nullptr, MPG123_ENC_FLOAT_32)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/mpg123_s16").c_str(), Mpg123, &m, nullptr, MPG123_ENC_SIGNED_16)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/mpg123_generic").c_str(), Mpg123, &m, "generic", MPG123_ENC_SIGNED_16)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/libmad").c_str(), Mad, &m)->Unit(benchmark::kMillisecond);
    }
    BenchGroupRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    mpg123_exit();
    return BenchExitCode();
}
