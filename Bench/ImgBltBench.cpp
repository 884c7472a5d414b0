// Blits of a 2048 x 2048 image: conversions between ARGB 8888 and XRGB 8888, RGB 888,
// RGB 565, ARGB 1555, ARGB 4444 and A 8 (both directions, one routine each), two
// conversions that run through the ARGB 8888 scratch, and same-format copies, beside
// pixman's SRC operation on the same pairs; and ARGB 8888 blended over ARGB 8888 and
// over RGB 565 beside pixman's OVER. pixman rounds channels differently and blends
// premultiplied colour, so only the speed is compared; reported, nothing asserted.
#include "Base/Rtl/Mem.h"
#include "Bench/BenchImage.h"
#include "Engine/Gr/Img/Img.h"

#include <benchmark/benchmark.h>
#if __has_include(<pixman.h>)
#include <pixman.h>
#define QV_HAVE_PIXMAN 1
#else
#define QV_HAVE_PIXMAN 0
#endif

#include <random>
#include <vector>

namespace {

constexpr uint32_t kSide = 2048;

struct Format {
    unsigned ours;
    unsigned bytes;
#if QV_HAVE_PIXMAN
    pixman_format_code_t pixman;
#endif
};

#if QV_HAVE_PIXMAN
#define FORMAT(ours, bytes, pixman)                                                                                    \
    { ours, bytes, pixman }
#else
#define FORMAT(ours, bytes, pixman)                                                                                    \
    { ours, bytes }
#endif

const Format s_argb8888 = FORMAT(GR_FORMAT_ARGB8888, 4, PIXMAN_a8r8g8b8);
const Format s_xrgb8888 = FORMAT(GR_FORMAT_XRGB8888, 4, PIXMAN_x8r8g8b8);
const Format s_rgb888 = FORMAT(GR_FORMAT_RGB888, 3, PIXMAN_r8g8b8);
const Format s_rgb565 = FORMAT(GR_FORMAT_RGB565, 2, PIXMAN_r5g6b5);
const Format s_argb1555 = FORMAT(GR_FORMAT_ARGB1555, 2, PIXMAN_a1r5g5b5);
const Format s_argb4444 = FORMAT(GR_FORMAT_ARGB4444, 2, PIXMAN_a4r4g4b4);
const Format s_a8 = FORMAT(GR_FORMAT_A8, 1, PIXMAN_a8);

// One level of random bytes (every byte pattern is a valid pixel of these formats).
std::vector<uint8_t> RandomLevel(unsigned bytes) {
    std::vector<uint8_t> level((size_t)kSide * kSide * bytes);
    std::mt19937 rng(bytes);
    for (uint8_t& b : level)
        b = (uint8_t)rng();
    return level;
}

void BM_Ours(benchmark::State& state, const Format* dest, const Format* source, uint32_t bltFlags) {
    std::vector<uint8_t> from = RandomLevel(source->bytes), to((size_t)kSide * kSide * dest->bytes);
    void* sourceBits[2] = {from.data(), nullptr};
    void* destBits[2] = {to.data(), nullptr};
    unsigned passes = 0;
    for (auto _ : state) {
        ImgBlt(destBits, nullptr, dest->ours, {0, 0}, {kSide, kSide}, nullptr, sourceBits, nullptr, source->ours,
               {0, 0, kSide, kSide}, {kSide, kSide}, nullptr, 1, bltFlags, &passes);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["passes"] = passes;
    state.SetBytesProcessed((int64_t)state.iterations() * kSide * kSide * (dest->bytes + source->bytes));
}

#if QV_HAVE_PIXMAN
void BM_Pixman(benchmark::State& state, const Format* dest, const Format* source, pixman_op_t op) {
    std::vector<uint8_t> from = RandomLevel(source->bytes), to((size_t)kSide * kSide * dest->bytes);
    pixman_image_t* src =
        pixman_image_create_bits(source->pixman, kSide, kSide, (uint32_t*)from.data(), (int)(kSide * source->bytes));
    pixman_image_t* dst =
        pixman_image_create_bits(dest->pixman, kSide, kSide, (uint32_t*)to.data(), (int)(kSide * dest->bytes));
    for (auto _ : state) {
        pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(to.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed((int64_t)state.iterations() * kSide * kSide * (dest->bytes + source->bytes));
}
#endif

// Both implementations of one pair under "<name>/ours" and "<name>/pixman": a
// conversion (pixman's SRC) or, with `blend`, the source laid over the destination
// (pixman's OVER).
void Register(const char* name, const Format* dest, const Format* source, bool blend = false) {
    std::string base = name;
    benchmark::RegisterBenchmark((base + "/ours").c_str(), BM_Ours, dest, source, blend ? GR_BLT_ALPHA_BLEND : 0u)
        ->Unit(benchmark::kMillisecond);
#if QV_HAVE_PIXMAN
    benchmark::RegisterBenchmark((base + "/pixman").c_str(), BM_Pixman, dest, source,
                                 blend ? PIXMAN_OP_OVER : PIXMAN_OP_SRC)
        ->Unit(benchmark::kMillisecond);
#endif
}

void RegisterAll() {
    const struct {
        const char* name;
        const Format* format;
    } others[] = {{"Xrgb8888", &s_xrgb8888}, {"Rgb888", &s_rgb888},     {"Rgb565", &s_rgb565},
                  {"Argb1555", &s_argb1555}, {"Argb4444", &s_argb4444}, {"A8", &s_a8}};
    for (const auto& o : others) {
        Register((std::string("Argb8888To") + o.name).c_str(), o.format, &s_argb8888);
        Register((std::string(o.name) + "ToArgb8888").c_str(), &s_argb8888, o.format);
    }
    // Through the ARGB 8888 scratch.
    Register("Rgb565ToArgb1555", &s_argb1555, &s_rgb565);
    Register("Argb4444ToRgb565", &s_rgb565, &s_argb4444);
    // Copies.
    Register("CopyArgb8888", &s_argb8888, &s_argb8888);
    for (const auto& o : others)
        Register((std::string("Copy") + o.name).c_str(), o.format, o.format);
    // Blends.
    Register("BlendArgb8888OverArgb8888", &s_argb8888, &s_argb8888, true);
    Register("BlendArgb8888OverRgb565", &s_rgb565, &s_argb8888, true);
}

} // namespace

int main(int argc, char** argv) {
    return BenchImageMain(argc, argv, RegisterAll);
}
