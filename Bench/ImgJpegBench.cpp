// JPEG writing beside libjpeg-turbo at quality 95: ImgJpegSave (through the platform's
// encoder, our stand-in's baseline encoder here) and tjCompress2 (4:4:4, like ours) on
// 2048 x 2048 photo-like corpus images. Prints the encode throughput ratio, both file sizes
// and the PSNR of both files after decoding with libjpeg-turbo. Reported only; nothing
// here is a pass mark.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ImgCorpus.h"

#include <cmath>
#include <cstdio>
#include <turbojpeg.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned SIDE = 2048;

// Input and results of one picture. ours and turbo stay empty until a benchmark or the reporter
// encodes the picture, and a later encode replaces the previous file.
struct Sample {
    const char* name;
    Bytes bgrx;
    Bytes ours;
    Bytes turbo;
};

Sample MakeSample(const char* name, unsigned kind, uint32_t seed) {
    Sample s;
    s.name = name;
    const std::vector<uint32_t> argb = ImgCorpusMake(kind, SIDE, seed);
    s.bgrx.resize(argb.size() * 4);
    // Low byte first lays an ARGB word out as B, G, R, A, the order TJPF_BGRX reads: 0xFF102030 is
    // stored as 30 20 10 FF.
    for (size_t i = 0; i < argb.size(); ++i)
        for (unsigned b = 0; b < 4; ++b)
            s.bgrx[4 * i + b] = (uint8_t)(argb[i] >> (8 * b));
    return s;
}

std::vector<Sample>& Samples() {
    // The position here is the benchmark argument, 0 for photo and 1 for gradient. The list is
    // handed out by mutable reference because the benchmarks store their files in it.
    static std::vector<Sample> samples = {MakeSample("photo", IMG_CORPUS_PHOTO, 7),
                                          MakeSample("gradient", IMG_CORPUS_GRADIENT, 1)};
    return samples;
}

Bytes SaveOurs(const Bytes& bgrx) {
    void* table[2] = {(void*)bgrx.data(), nullptr};
    TArray<uint8_t> out;
    Bytes file;
    if (ImgJpegSave(table, nullptr, GR_FORMAT_XRGB8888, ImgDims{SIDE, SIDE}, 1, &out))
        file.assign(out.Data(), out.Data() + out.Count());
    return file;
}

Bytes SaveTurbo(tjhandle tj, const Bytes& bgrx) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes file;
    // tjCompress2 returns 0 on success. A pitch of 0 means rows packed without padding, and the
    // null jpeg pointer makes the library allocate the output, which is why it goes back through
    // tjFree after the copy.
    if (!tjCompress2(tj, bgrx.data(), SIDE, 0, SIDE, TJPF_BGRX, &jpeg, &size, TJSAMP_444, 95, TJFLAG_ACCURATEDCT))
        file.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    return file;
}

double Psnr(const Bytes& file, const Bytes& bgrx) {
    tjhandle tj = tjInitDecompress();
    Bytes out(bgrx.size());
    const int failed = tjDecompress2(tj, file.data(), (unsigned long)file.size(), out.data(), SIDE, 0, SIDE, TJPF_BGRX,
                                     TJFLAG_ACCURATEDCT);
    tjDestroy(tj);
    // A file that can't be decoded, an empty one included, is printed as -1 dB.
    if (failed)
        return -1;
    double sum = 0;
    // The fourth byte of a pixel is padding and isn't scored, hence three quarters of the bytes in
    // the divisor: 12582912 samples at this size.
    for (size_t i = 0; i < out.size(); ++i)
        if (i % 4 != 3)
            sum += ((double)out[i] - bgrx[i]) * ((double)out[i] - bgrx[i]);
    const double mse = sum / (out.size() / 4 * 3);
    // An mse of 1 gives 48.13 dB; identical pictures would divide by zero and are given 99
    // instead.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

void BM_Ours(benchmark::State& state) {
    Sample& s = Samples()[state.range(0)];
    for (auto _ : state)
        s.ours = SaveOurs(s.bgrx);
    // Counts the uncompressed pixels, 16777216 bytes an encode, so both rates share one basis
    // whatever the file sizes.
    state.SetBytesProcessed((int64_t)state.iterations() * s.bgrx.size());
}

void BM_Turbo(benchmark::State& state) {
    Sample& s = Samples()[state.range(0)];
    tjhandle tj = tjInitCompress();
    for (auto _ : state)
        s.turbo = SaveTurbo(tj, s.bgrx);
    tjDestroy(tj);
    state.SetBytesProcessed((int64_t)state.iterations() * s.bgrx.size());
}

class Reporter : public BenchGroupRatioReporter {
    void PrintExtra() override {
        printf("\nquality 95, 2048 x 2048: file bytes and PSNR after libjpeg-turbo decodes them\n");
        for (Sample& s : Samples()) {
            // A benchmark filter can leave a picture unencoded, so the missing file is made here,
            // untimed.
            if (s.ours.empty())
                s.ours = SaveOurs(s.bgrx);
            if (s.turbo.empty()) {
                tjhandle tj = tjInitCompress();
                s.turbo = SaveTurbo(tj, s.bgrx);
                tjDestroy(tj);
            }
            printf("  %-9s ours %9zu bytes %6.2f dB   libjpeg-turbo %9zu bytes %6.2f dB\n", s.name, s.ours.size(),
                   Psnr(s.ours, s.bgrx), s.turbo.size(), Psnr(s.turbo, s.bgrx));
        }
    }
};

} // namespace

BENCHMARK(BM_Ours)->Name("JpegEncode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turbo)->Name("JpegEncode/turbojpeg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    StartupRun(g_startupImg, g_startupImgCount);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitCode();
}
