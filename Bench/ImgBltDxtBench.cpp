// DXT blits of a 2048 x 2048 image: DXT1 and DXT5 decoded into ARGB 8888 beside
// libsquish's decompression of the same blocks (squish writes RGBA bytes, we write
// ARGB words: speed only); the block-to-block conversions beside the two-pass detour
// through ARGB 8888 that they save; and ARGB 8888 encoded into DXT1 and DXT5 beside
// libsquish's range fit. Reported, nothing asserted.
#include "Bench/BenchImage.h"
#include "Engine/Gr/Img/Img.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 2048;

const std::vector<uint32_t>& Picture() {
    static const std::vector<uint32_t> pixels = BenchImagePicture(kSide, 11);
    return pixels;
}

size_t LevelBytes(unsigned format) {
    return (size_t)ImgCalcFormatLevelSize(format, {kSide, kSide}, 0);
}

// One level of the picture in a block format, encoded by our blit.
std::vector<uint8_t> Encoded(unsigned format) {
    std::vector<uint8_t> level(LevelBytes(format));
    void* dest[2] = {level.data(), nullptr};
    const void* source[2] = {Picture().data(), nullptr};
    ImgBltLevels(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, {kSide, kSide}, 1, 0,
                 nullptr);
    return level;
}

void Blit(void* dest, unsigned destFormat, const void* source, unsigned sourceFormat, unsigned* passes) {
    void* d[2] = {dest, nullptr};
    const void* s[2] = {source, nullptr};
    ImgBltLevels(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, {kSide, kSide}, 1, 0, passes);
}

void BM_Ours(benchmark::State& state, unsigned dest, unsigned source) {
    std::vector<uint8_t> from = source == GR_FORMAT_ARGB8888
                                    ? std::vector<uint8_t>((const uint8_t*)Picture().data(),
                                                           (const uint8_t*)Picture().data() + LevelBytes(source))
                                    : Encoded(source);
    std::vector<uint8_t> to(LevelBytes(dest));
    unsigned passes = 0;
    for (auto _ : state) {
        Blit(to.data(), dest, from.data(), source, &passes);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["passes"] = passes;
}

// The same conversion as the detour would run it: decode to ARGB 8888, encode again.
void BM_TwoPass(benchmark::State& state, unsigned dest, unsigned source) {
    std::vector<uint8_t> from = Encoded(source), to(LevelBytes(dest));
    std::vector<uint32_t> scratch((size_t)kSide * kSide);
    for (auto _ : state) {
        Blit(scratch.data(), GR_FORMAT_ARGB8888, from.data(), source, nullptr);
        Blit(to.data(), dest, scratch.data(), GR_FORMAT_ARGB8888, nullptr);
        benchmark::DoNotOptimize(to.data());
    }
}

int SquishFlags(unsigned format) {
    return format == GR_FORMAT_DXT1 ? squish::kDxt1 : squish::kDxt5;
}

void BM_SquishDecode(benchmark::State& state, unsigned format) {
    std::vector<uint8_t> blocks = Encoded(format), rgba((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        squish::DecompressImage(rgba.data(), kSide, kSide, blocks.data(), SquishFlags(format));
        benchmark::DoNotOptimize(rgba.data());
    }
}

void BM_SquishEncode(benchmark::State& state, unsigned format) {
    std::vector<uint8_t> rgba((size_t)kSide * kSide * 4), blocks(LevelBytes(format));
    for (size_t i = 0; i < (size_t)kSide * kSide; ++i) {
        const uint32_t v = Picture()[i];
        rgba[4 * i] = (uint8_t)(v >> 16);
        rgba[4 * i + 1] = (uint8_t)(v >> 8);
        rgba[4 * i + 2] = (uint8_t)v;
        rgba[4 * i + 3] = (uint8_t)(v >> 24);
    }
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), kSide, kSide, blocks.data(), SquishFlags(format) | squish::kColourRangeFit);
        benchmark::DoNotOptimize(blocks.data());
    }
}

void RegisterAll() {
    auto ours = [](const std::string& name, unsigned dest, unsigned source) {
        benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_Ours, dest, source)->Unit(benchmark::kMillisecond);
    };
    for (unsigned f : {GR_FORMAT_DXT1, GR_FORMAT_DXT5}) {
        const std::string name = f == GR_FORMAT_DXT1 ? "Dxt1" : "Dxt5";
        ours("Decode" + name, GR_FORMAT_ARGB8888, f);
        benchmark::RegisterBenchmark(("Decode" + name + "/squish").c_str(), BM_SquishDecode, f)
            ->Unit(benchmark::kMillisecond);
        ours("Encode" + name, f, GR_FORMAT_ARGB8888);
        benchmark::RegisterBenchmark(("Encode" + name + "/squish").c_str(), BM_SquishEncode, f)
            ->Unit(benchmark::kMillisecond);
    }
    const struct {
        const char* name;
        unsigned dest, source;
    } transcodes[] = {
        {"Dxt1ToDxt3", GR_FORMAT_DXT3, GR_FORMAT_DXT1}, {"Dxt1ToDxt5", GR_FORMAT_DXT5, GR_FORMAT_DXT1},
        {"Dxt3ToDxt1", GR_FORMAT_DXT1, GR_FORMAT_DXT3}, {"Dxt5ToDxt3", GR_FORMAT_DXT3, GR_FORMAT_DXT5},
        {"DxtlToDxt1", GR_FORMAT_DXT1, GR_FORMAT_DXTL}, {"DxtaToDxt5", GR_FORMAT_DXT5, GR_FORMAT_DXTA},
    };
    for (const auto& t : transcodes) {
        ours(t.name, t.dest, t.source);
        benchmark::RegisterBenchmark((std::string(t.name) + "/twopass").c_str(), BM_TwoPass, t.dest, t.source)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    return BenchImageMain(argc, argv, RegisterAll);
}
