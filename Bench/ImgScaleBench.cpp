// Bicubic scaling beside stb_image_resize (Catmull-Rom with wrapped edges, the same
// kernel as ours at sharpness 0.5) and pixman's separable cubic convolution with a
// repeating source, for 1024 x 1024 to 700 x 700, 2048 x 2048 to 1024 x 1024 (our
// halving path) and 256 x 256 to 1000 x 1000. Prints the speed ratios, and the largest
// channel difference of ours and of stb_image_resize from a double-precision model of
// our kernel. Reported only; nothing here is a pass mark.
#include "Bench/BenchImage.h"
#include "Tests/Fixtures/ImgScaleModel.h"

#include <benchmark/benchmark.h>
#if __has_include(<pixman.h>)
#include <pixman.h>
// Both branches define the macro because later code tests its value with #if, so a build without
// the pixman header simply has no pixman rows.
#define QV_HAVE_PIXMAN 1
#else
#define QV_HAVE_PIXMAN 0
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Also passed to the model. Stb names its Catmull-Rom filter separately, so a change here would
// leave the two scalers with different kernels.
constexpr float kSharpness = 0.5f; // Catmull-Rom

struct Case {
    const char* name;
    uint32_t from, to;
};
constexpr Case kCases[] = {{"1024-to-700", 1024, 700}, {"2048-to-1024", 2048, 1024}, {"256-to-1000", 256, 1000}};

// Makes a source picture on first use and keeps it until the process ends, so the scalers share
// the same pixels. Only 256 and 1024 have slots of their own; any other side lands in slot 2,
// which holds while 2048 is the one remaining source side. A further side in kCases needs its own
// slot, or it could be handed a picture of the wrong size.
const std::vector<uint32_t>& Picture(uint32_t side) {
    static std::vector<uint32_t> pictures[3];
    std::vector<uint32_t>& p = pictures[side == 256 ? 0 : side == 1024 ? 1 : 2];
    if (p.empty())
        p = BenchImagePicture(side, 11);
    return p;
}

void Ours(benchmark::State& state, Case c) {
    const std::vector<uint32_t>& source = Picture(c.from);
    std::vector<uint32_t> dest((size_t)c.to * c.to);
    for (auto _ : state) {
        ImgScale(dest.data(), ImgDims{c.to, c.to}, source.data(), ImgDims{c.from, c.from}, kSharpness);
        benchmark::DoNotOptimize(dest.data());
    }
}

// A stride of 0 means tightly packed rows. Alpha is channel 3, and with flags of 0 stb weights the
// colours by alpha while filtering; the linear colour space keeps it from applying an sRGB curve.
void Stb(const std::vector<uint32_t>& source, uint32_t from, std::vector<uint32_t>& dest, uint32_t to) {
    stbir_resize_uint8_generic((const unsigned char*)source.data(), (int)from, (int)from, 0,
                               (unsigned char*)dest.data(), (int)to, (int)to, 0, 4, 3, 0, STBIR_EDGE_WRAP,
                               STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
}

void StbBench(benchmark::State& state, Case c) {
    const std::vector<uint32_t>& source = Picture(c.from);
    std::vector<uint32_t> dest((size_t)c.to * c.to);
    for (auto _ : state) {
        Stb(source, c.from, dest, c.to);
        benchmark::DoNotOptimize(dest.data());
    }
}

#if QV_HAVE_PIXMAN
void Pixman(benchmark::State& state, Case c) {
    // A copy, because pixman takes a non-const pointer. It does not own the pixels, so source and
    // dest must outlive the two images.
    std::vector<uint32_t> source = Picture(c.from);
    std::vector<uint32_t> dest((size_t)c.to * c.to);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, (int)c.from, (int)c.from, source.data(), (int)(c.from * 4));
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, (int)c.to, (int)c.to, dest.data(), (int)(c.to * 4));
    // The transform maps destination coordinates back to the source, hence from / to: 1024 / 700
    // is about 1.463, and 256 / 1000 is 0.256.
    const double scale = (double)c.from / c.to;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
    int count = 0;
    // The kernel widens only when shrinking: at 256 to 1000 the scale of 0.256 is raised to 1,
    // since a narrower kernel would miss source pixels. The last two arguments are subsample bits,
    // so 4 gives 16 phases per axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(scale > 1 ? scale : 1), pixman_double_to_fixed(scale > 1 ? scale : 1),
        PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, (int)c.to, (int)c.to);
        benchmark::DoNotOptimize(dest.data());
    }
    // The image keeps its own copy of the parameters, so this array, allocated by pixman with
    // malloc, is the caller's to free.
    free(params);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

void RegisterAll() {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), Ours, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/stb_image_resize").c_str(), StbBench, c)
            ->Unit(benchmark::kMillisecond);
#if QV_HAVE_PIXMAN
        benchmark::RegisterBenchmark((std::string(c.name) + "/pixman").c_str(), Pixman, c)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    // The comparison scales each case once more, outside the timed loops. At a step of 7, a
    // 700-row result has 100 rows compared.
    printf("largest channel difference from the double-precision model (every 7th row):\n");
    for (const Case& c : kCases) {
        const std::vector<uint32_t>& source = Picture(c.from);
        std::vector<uint32_t> ours((size_t)c.to * c.to), stb((size_t)c.to * c.to);
        ImgScale(ours.data(), ImgDims{c.to, c.to}, source.data(), ImgDims{c.from, c.from}, kSharpness);
        Stb(source, c.from, stb, c.to);
        printf("  %-14s ours %.3f  stb_image_resize %.3f\n", c.name,
               ImgScaleModelLargestDifference(source, c.from, c.from, ours, c.to, c.to, kSharpness, 7),
               ImgScaleModelLargestDifference(source, c.from, c.from, stb, c.to, c.to, kSharpness, 7));
    }
}

} // namespace

int main(int argc, char** argv) {
    return BenchImageMain(argc, argv, RegisterAll);
}
