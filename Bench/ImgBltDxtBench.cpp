// DXT blits of a 2048 x 2048 image: DXT1 and DXT5 decoded into ARGB 8888 beside
// libsquish's decompression of the same blocks (squish writes RGBA bytes, we write
// ARGB words: speed only); the block-to-block conversions beside the two-pass detour
// through ARGB 8888 that they save; and ARGB 8888 encoded into DXT1 and DXT5 beside
// libsquish's range fit; and the blended blits onto block formats (a picture over DXT5,
// DXT5 over DXT5, DXT3 over DXT1, DXT1 over DXT1) beside the detour they save: both
// images decoded into ARGB 8888, blended there and encoded again. Reported, nothing
// asserted.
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

void Blit(void* dest, unsigned destFormat, const void* source, unsigned sourceFormat, unsigned* passes,
          uint32_t bltFlags = 0) {
    void* d[2] = {dest, nullptr};
    const void* s[2] = {source, nullptr};
    ImgBltLevels(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, {kSide, kSide}, 1, bltFlags,
                 passes);
}

// The picture as a source: as it is in ARGB 8888, else encoded.
std::vector<uint8_t> SourceLevel(unsigned format) {
    if (format != GR_FORMAT_ARGB8888)
        return Encoded(format);
    const uint8_t* bytes = (const uint8_t*)Picture().data();
    return std::vector<uint8_t>(bytes, bytes + LevelBytes(format));
}

void BM_Ours(benchmark::State& state, unsigned dest, unsigned source, uint32_t bltFlags) {
    std::vector<uint8_t> from = SourceLevel(source);
    // A blend lays the source over a destination that holds a picture already.
    std::vector<uint8_t> to = bltFlags ? Encoded(dest) : std::vector<uint8_t>(LevelBytes(dest));
    unsigned passes = 0;
    for (auto _ : state) {
        Blit(to.data(), dest, from.data(), source, &passes, bltFlags);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["passes"] = passes;
}

// A blend onto a block format the long way: both images into ARGB 8888, blended
// there, the result encoded again.
void BM_BlendDetour(benchmark::State& state, unsigned dest, unsigned source) {
    std::vector<uint8_t> from = SourceLevel(source), to = Encoded(dest);
    std::vector<uint32_t> under((size_t)kSide * kSide), over((size_t)kSide * kSide);
    for (auto _ : state) {
        Blit(under.data(), GR_FORMAT_ARGB8888, to.data(), dest, nullptr);
        const void* top = from.data();
        if (source != GR_FORMAT_ARGB8888) {
            Blit(over.data(), GR_FORMAT_ARGB8888, from.data(), source, nullptr);
            top = over.data();
        }
        Blit(under.data(), GR_FORMAT_ARGB8888, top, GR_FORMAT_ARGB8888, nullptr, GR_BLT_ALPHA_BLEND);
        Blit(to.data(), dest, under.data(), GR_FORMAT_ARGB8888, nullptr);
        benchmark::DoNotOptimize(to.data());
    }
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
    auto ours = [](const std::string& name, unsigned dest, unsigned source, uint32_t bltFlags = 0) {
        benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_Ours, dest, source, bltFlags)
            ->Unit(benchmark::kMillisecond);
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
    const struct {
        const char* name;
        unsigned dest, source;
    } blends[] = {
        {"BlendArgb8888OverDxt5", GR_FORMAT_DXT5, GR_FORMAT_ARGB8888},
        {"BlendDxt5OverDxt5", GR_FORMAT_DXT5, GR_FORMAT_DXT5},
        {"BlendDxt3OverDxt1", GR_FORMAT_DXT1, GR_FORMAT_DXT3},
        {"BlendDxt1OverDxt1", GR_FORMAT_DXT1, GR_FORMAT_DXT1},
    };
    for (const auto& b : blends) {
        ours(b.name, b.dest, b.source, GR_BLT_ALPHA_BLEND);
        benchmark::RegisterBenchmark((std::string(b.name) + "/detour").c_str(), BM_BlendDetour, b.dest, b.source)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    return BenchImageMain(argc, argv, RegisterAll);
}
