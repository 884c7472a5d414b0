// MP3 decoding speed: our decoder's SSE and scalar paths beside libmpg123 (float and
// 16-bit output with its default decoder, and its generic C decoder, the peer of our
// scalar path) on a minute of sox/LAME-encoded material per mode and rate. Prints ns
// per frame, the multiple of real time and our time against each reference.
#include "Bench/BenchRatio.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Material {
    const char* name;
    const char* effect;
    uint32_t rate;
    uint32_t channels;
    const char* compression;
    std::vector<uint8_t> bytes;
    double seconds = 60.0;
};

Material s_material[] = {
    {"44k_stereo_128", "pinknoise vol 0.5", 44100, 2, "128", {}},
    {"44k_mono_64", "sine 100:8000", 44100, 1, "64", {}},
    {"22k_stereo_64", "whitenoise vol 0.3", 22050, 2, "64", {}},
    {"48k_stereo_vbr", "pinknoise vol 0.5", 48000, 2, "-2.2", {}},
};

std::vector<uint8_t> Encode(const Material& m) {
    std::string path = "/tmp/qv_mp3bench_" + std::to_string(getpid()) + ".mp3";
    std::string cmd = "sox -q -D -n -r " + std::to_string(m.rate) + " -c " + std::to_string(m.channels) + " -C " +
                      m.compression + " " + path + " synth " + std::to_string(m.seconds) + " " + m.effect +
                      " >/dev/null 2>&1";
    std::vector<uint8_t> bytes;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
}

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
            uint8_t* dst = buf;
            uint32_t left = sizeof(buf);
            if (Mp3Decode(&mp, &dst, &left) != 1)
                break;
            ++frames;
        }
        benchmark::DoNotOptimize(buf);
    }
    state.counters["ns/frame"] =
        benchmark::Counter((double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] =
        benchmark::Counter(m->seconds * (double)state.iterations() / 1.0, benchmark::Counter::kIsRate);
}

void Mpg123(benchmark::State& state, const Material* m, const char* decoder, int encoding) {
    mpg123_handle* mh = mpg123_new(decoder, nullptr);
    if (!mh || m->bytes.empty()) {
        state.SkipWithError("libmpg123 unavailable");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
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
            if (r == MPG123_NEW_FORMAT)
                continue;
            if (r != MPG123_OK)
                break;
            ++frames;
        }
        mpg123_close(mh);
    }
    state.counters["ns/frame"] =
        benchmark::Counter((double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] =
        benchmark::Counter(m->seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    mpg123_delete(mh);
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
    for (Material& m : s_material) {
        m.bytes = Encode(m);
        std::string n = m.name;
        benchmark::RegisterBenchmark((n + "/ours").c_str(), Ours, &m, 1u)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/scalar").c_str(), Ours, &m, 0u)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/mpg123_float").c_str(), Mpg123, &m, nullptr, MPG123_ENC_FLOAT_32)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/mpg123_s16").c_str(), Mpg123, &m, nullptr, MPG123_ENC_SIGNED_16)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/mpg123_generic").c_str(), Mpg123, &m, "generic", MPG123_ENC_SIGNED_16)
            ->Unit(benchmark::kMillisecond);
    }
    BenchGroupRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    mpg123_exit();
    return 0;
}
