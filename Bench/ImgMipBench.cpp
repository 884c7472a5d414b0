// Mip chains and the inverse palette. Full chains of a 2048 x 2048 image in ARGB 8888,
// RGB 565, ARGB 4444, DXT1 and DXT5 beside stb_image_resize's box filter and pixman's
// 2:1 reduction (exact 2 x 2 averages through a bilinear filter at scale 2), with the
// PSNR of every level against an alpha-weighted box chain computed in doubles; and the
// inverse-palette build beside a brute-force nearest table, with the share of keys that
// are not the exact nearest and their squared-error excess. Reported only.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchImage.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/Img/Img.h"

#include <benchmark/benchmark.h>
#if __has_include(<pixman.h>)
#include <pixman.h>
#define QV_HAVE_PIXMAN 1
#else
// Without the header BM_Pixman and its two registrations drop out; the other benchmarks don't
// depend on it.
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
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Has to stay a power of two: the levels are found by halving, and each step takes its source side
// as exactly twice the target side.
constexpr uint32_t kSide = 2048;

// A smooth picture with noise and a varied alpha, as ARGB 8888.
const std::vector<uint32_t>& Source() {
    static const std::vector<uint32_t> pixels = BenchImagePicture(kSide, 7);
    return pixels;
}

// A mip chain under test. image is a table of level pointers, and whoever calls MakeChain releases
// it with MemFree.
struct Chain {
    unsigned format;
    unsigned levels;
    void** image;
};

// Fills level 0 only; ImgMipGenerate writes the rest. The allocation has to provide as many levels
// as ImgCalcLevelCount reports, since the callers generate that many.
Chain MakeChain(unsigned format) {
    ImgDims dims{kSide, kSide};
    Chain c{format, ImgCalcLevelCount(dims), ImgMemAlloc(format, dims, 0, nullptr)};
    const std::vector<uint32_t>& src = Source();
    if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
        unsigned kind, mode;
        ImgDxtGetFormatCoding(format, &kind, &mode);
        unsigned bytes = format == GR_FORMAT_DXT1 ? 8 : 16;
        uint8_t* out = (uint8_t*)c.image[0];
        // Blocks go out in row order, 512 by 512 of them. out moves on in the inner loop and so
        // carries over from one block row to the next.
        for (uint32_t by = 0; by < kSide / 4; ++by)
            for (uint32_t bx = 0; bx < kSide / 4; ++bx, out += bytes) {
                uint32_t texels[16], words[4];
                unsigned count = 0;
                // For by = 0, bx = 1 and i = 5 the texel is at row 1, column 5: index 2048 + 5 =
                // 2053.
                for (unsigned i = 0; i < 16; ++i)
                    texels[i] = src[(size_t)(by * 4 + i / 4) * kSide + bx * 4 + i % 4];
                ImgDxtEncodeBlock(words, &count, texels, kind, mode);
                std::memcpy(out, words, 4 * count);
            }
    } else {
        unsigned bytes = ImgFmtGetBitsPerPixel(format) / 8;
        uint8_t* out = (uint8_t*)c.image[0];
        for (size_t i = 0; i < src.size(); ++i) {
            // The target format comes first and the source format second; PixelAt makes the
            // reverse call. The copy takes the low bytes of v, two of them for a 16-bit format.
            uint32_t v = ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, src[i]);
            std::memcpy(out + i * bytes, &v, bytes);
        }
    }
    return c;
}

void BM_Ours(benchmark::State& state, unsigned format) {
    // The chain is built once. Every pass starts from the same level 0 and rewrites the smaller
    // levels, so the passes do equal work.
    Chain c = MakeChain(format);
    for (auto _ : state)
        ImgMipGenerate(c.image, format, ImgDims{kSide, kSide}, nullptr, 1, c.levels);
    MemFree(c.image);
}

void BM_Stb(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> levels;
    // Halving from 2048 until the side reaches 0 gives 12 levels, the last a single pixel.
    for (uint32_t s = kSide; s; s /= 2)
        levels.emplace_back((size_t)s * s * 4);
    std::memcpy(levels[0].data(), Source().data(), levels[0].size());
    for (auto _ : state)
        for (size_t l = 1; l < levels.size(); ++l) {
            int s = (int)(kSide >> l);
            // The zero strides mean packed rows. Naming channel 3 as alpha with no flags makes the
            // filter weight colour by alpha, and the linear colour space leaves out any gamma
            // conversion, which matches the reference chain in PrintPsnr.
            stbir_resize_uint8_generic(levels[l - 1].data(), 2 * s, 2 * s, 0, levels[l].data(), s, s, 0, 4, 3, 0,
                                       STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
        }
}

#if QV_HAVE_PIXMAN
void BM_Pixman(benchmark::State& state, pixman_format_code_t code, unsigned bytes) {
    // Words rather than bytes keep the storage aligned to 4, as pixman requires. The size is
    // rounded up so that the padded row of the 1 x 1 level fits in 16-bit formats.
    std::vector<std::vector<uint32_t>> levels;
    for (uint32_t s = kSide; s; s /= 2)
        levels.emplace_back(((size_t)s * s * bytes + 3) / 4 + 1);
    // Source() holds 4-byte pixels, so a plain copy suits that pixel size alone.
    if (bytes == 4)
        std::memcpy(levels[0].data(), Source().data(), (size_t)kSide * kSide * 4);
    for (auto _ : state)
        for (size_t l = 1; l < levels.size(); ++l) {
            int s = (int)(kSide >> l);
            // pixman wants strides in multiples of 4 bytes: a single RGB 565 pixel takes a 4-byte
            // row, not 2.
            int stride0 = ((2 * s * (int)bytes) + 3) & ~3, stride1 = ((s * (int)bytes) + 3) & ~3;
            pixman_image_t* src = pixman_image_create_bits(code, 2 * s, 2 * s, levels[l - 1].data(), stride0);
            pixman_image_t* dst = pixman_image_create_bits(code, s, s, levels[l].data(), stride1);
            pixman_transform_t t;
            // The transform maps target positions to source positions, so a scale of 2 halves the
            // picture. The centre of target pixel 0 lies at 0.5 and maps to 1.0, the border
            // between source pixels 0 and 1, where the bilinear filter weights both equally in
            // each direction.
            pixman_transform_init_scale(&t, pixman_int_to_fixed(2), pixman_int_to_fixed(2));
            pixman_image_set_transform(src, &t);
            pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, s, s);
            // Drops the image wrappers only; the pixels belong to levels and are the next step's
            // source.
            pixman_image_unref(src);
            pixman_image_unref(dst);
        }
}

#endif

// ---- quality ---------------------------------------------------------------------------

uint32_t PixelAt(const Chain& c, unsigned level, uint32_t x, uint32_t y) {
    uint32_t side = std::max(1u, kSide >> level);
    if (ImgFmtClassify(c.format) & IMG_FMT_COMPRESSED) {
        unsigned kind, mode;
        ImgDxtGetFormatCoding(c.format, &kind, &mode);
        unsigned bytes = c.format == GR_FORMAT_DXT1 ? 8 : 16;
        // A level of side 2 or 1 still takes one whole block, where side / 4 would give 0 blocks a
        // row.
        uint32_t perRow = std::max(1u, side / 4), texels[16];
        // Decodes the entire block for one pixel, which is slow but runs outside the timed loops.
        // At side 1024, x = 5 and y = 6 fall in block 1 * 256 + 1 = 257, texel 2 * 4 + 1 = 9.
        ImgDxtDecodeBlock(texels, (uint8_t*)c.image[level] + ((size_t)(y / 4) * perRow + x / 4) * bytes, kind, mode);
        return texels[(y % 4) * 4 + x % 4];
    }
    unsigned bytes = ImgFmtGetBitsPerPixel(c.format) / 8;
    // Cleared first because a 16-bit pixel fills just two of the four bytes.
    uint32_t v = 0;
    std::memcpy(&v, (uint8_t*)c.image[level] + ((size_t)y * side + x) * bytes, bytes);
    return ImgFmtConvertPixel(GR_FORMAT_ARGB8888, c.format, v);
}

void PrintPsnr(unsigned format, const char* name) {
    Chain c = MakeChain(format);
    ImgMipGenerate(c.image, format, ImgDims{kSide, kSide}, nullptr, 1, c.levels);
    // The reference chain in doubles, from level 0 as stored.
    std::vector<double> ref((size_t)kSide * kSide * 4);
    // Starting from the stored level 0 keeps the format's own loss at that level out of the score,
    // so the figures show what the reduction and the re-encoding add.
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            uint32_t p = PixelAt(c, 0, x, y);
            for (unsigned ch = 0; ch < 4; ++ch)
                ref[((size_t)y * kSide + x) * 4 + ch] = (p >> (8 * ch)) & 0xff;
        }
    bool hasAlpha = ImgFmtClassify(format) & IMG_FMT_ALPHA;
    printf("PSNR %-10s", name);
    for (unsigned l = 1; l < c.levels; ++l) {
        uint32_t s = kSide >> l;
        std::vector<double> next((size_t)s * s * 4);
        double err = 0;
        for (uint32_t y = 0; y < s; ++y)
            for (uint32_t x = 0; x < s; ++x) {
                // The four parents of pixel (x, y). ref is still the previous level here, 2 * s
                // pixels wide.
                const double* q[4] = {&ref[((size_t)(2 * y) * 2 * s + 2 * x) * 4],
                                      &ref[((size_t)(2 * y) * 2 * s + 2 * x + 1) * 4],
                                      &ref[((size_t)(2 * y + 1) * 2 * s + 2 * x) * 4],
                                      &ref[((size_t)(2 * y + 1) * 2 * s + 2 * x + 1) * 4]};
                double* out = &next[((size_t)y * s + x) * 4];
                // Stays 0 for formats without alpha and for four transparent parents. Both then
                // use the plain average, which also avoids a division by zero.
                double alphaSum = hasAlpha ? q[0][3] + q[1][3] + q[2][3] + q[3][3] : 0;
                for (unsigned ch = 0; ch < 4; ++ch) {
                    double sum = 0;
                    // Colour is weighted by alpha and alpha itself is averaged plainly. One opaque
                    // parent of 200 beside three transparent ones of 0 gives 200 * 255 / 255 =
                    // 200, where a plain average would give 50; the alpha becomes 63.75.
                    for (unsigned i = 0; i < 4; ++i)
                        sum += (ch < 3 && alphaSum > 0) ? q[i][ch] * q[i][3] : q[i][ch];
                    out[ch] = (ch < 3 && alphaSum > 0) ? sum / alphaSum : sum / 4;
                }
                uint32_t p = PixelAt(c, l, x, y);
                // Alpha is scored only for formats that have it, and the divisor below counts 4 or
                // 3 channels to match.
                for (unsigned ch = 0; ch < (hasAlpha ? 4u : 3u); ++ch) {
                    double d = (double)((p >> (8 * ch)) & 0xff) - out[ch];
                    err += d * d;
                }
            }
        double mse = err / ((double)s * s * (hasAlpha ? 4 : 3));
        printf(" %5.1f", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
        // The next level is built from these unrounded values, not from the chain under test, so
        // the reference gathers no rounding error on the way down.
        ref.swap(next);
    }
    printf("  (dB, levels 1 onwards)\n");
    MemFree(c.image);
}

// ---- inverse palette -------------------------------------------------------------------

std::vector<uint32_t> Palette(unsigned kind) {
    // The fixed seed gives the same palette on every run, so the timing and the quality table look
    // at the same colours.
    std::mt19937 rng(kind + 1);
    std::vector<uint32_t> p(256);
    for (unsigned i = 0; i < 256; ++i)
        p[i] = kind == 0 ? 0xff000000u | i * 0x010101u : (rng() | 0xff000000u);
    return p;
}
const char* const s_paletteNames[] = {"grey ramp", "random"};

// Squared RGB distance between a palette colour and a 16-bit 5-6-5 key. The key's fields are
// widened to 8 bits by repeating their top bits, so 31 becomes 255 and a red of 16 becomes 128 | 4
// = 132. Alpha is ignored, and the largest result, 195075, fits an int.
int KeyDistance(uint32_t c, unsigned key) {
    int r = (int)(key >> 11), g = (int)((key >> 5) & 63), b = (int)(key & 31);
    r = (r << 3) | (r >> 2), g = (g << 2) | (g >> 4), b = (b << 3) | (b >> 2);
    int dr = (int)((c >> 16) & 255) - r, dg = (int)((c >> 8) & 255) - g, db = (int)(c & 255) - b;
    return dr * dr + dg * dg + db * db;
}

std::vector<uint8_t> BruteForce(const std::vector<uint32_t>& p) {
    std::vector<uint8_t> table(65536);
    for (unsigned key = 0; key < 65536; ++key) {
        unsigned best = 0;
        // The strict comparison keeps the lowest index when several entries are equally near.
        for (unsigned i = 1; i < 256; ++i)
            if (KeyDistance(p[i], key) < KeyDistance(p[best], key))
                best = i;
        table[key] = (uint8_t)best;
    }
    return table;
}

void BM_PalOurs(benchmark::State& state) {
    std::vector<uint32_t> p = Palette((unsigned)state.range(0));
    for (auto _ : state) {
        uint8_t* inverse = ImgPalInverseCreate(p.data());
        benchmark::DoNotOptimize(inverse);
        // Destroying the table is part of the timed pass, as freeing the vector is in BM_PalBrute.
        ImgPalInverseDestroy(inverse);
    }
}

void BM_PalBrute(benchmark::State& state) {
    std::vector<uint32_t> p = Palette((unsigned)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(BruteForce(p));
}

void PrintPaletteQuality() {
    for (unsigned kind = 0; kind < 2; ++kind) {
        std::vector<uint32_t> p = Palette(kind);
        std::vector<uint8_t> exact = BruteForce(p);
        uint8_t* inverse = ImgPalInverseCreate(p.data());
        unsigned worse = 0;
        double sum = 0;
        int largest = 0;
        for (unsigned key = 0; key < 65536; ++key) {
            // Compares distances, not indices, so choosing another entry that is equally near
            // counts as exact. The brute-force entry is the minimum, so the excess can't be
            // negative.
            int excess = KeyDistance(p[inverse[key]], key) - KeyDistance(p[exact[key]], key);
            if (excess > 0) {
                ++worse;
                sum += excess;
                largest = std::max(largest, excess);
            }
        }
        // The mean is taken over the inexact keys alone and prints 0 when there are none. 655 such
        // keys would print as 1.00%.
        printf("inverse palette %-10s keys not the exact nearest %5.2f%%, mean excess %.1f, largest %d\n",
               s_paletteNames[kind], 100.0 * worse / 65536, worse ? sum / worse : 0.0, largest);
        ImgPalInverseDestroy(inverse);
    }
}

class Reporter : public BenchGroupRatioReporter {
    void PrintExtra() override {
        printf("\n");
        // PrintPsnr builds and generates its own chain, so these figures don't depend on which
        // benchmarks were selected.
        PrintPsnr(GR_FORMAT_ARGB8888, "ARGB 8888");
        PrintPsnr(GR_FORMAT_RGB565, "RGB 565");
        PrintPsnr(GR_FORMAT_ARGB4444, "ARGB 4444");
        PrintPsnr(GR_FORMAT_DXT1, "DXT1");
        PrintPsnr(GR_FORMAT_DXT5, "DXT5");
        PrintPaletteQuality();
    }
};

} // namespace

BENCHMARK_CAPTURE(BM_Ours, argb8888, GR_FORMAT_ARGB8888)->Name("MipArgb8888/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stb)->Name("MipArgb8888/stb")->Unit(benchmark::kMillisecond);
#if QV_HAVE_PIXMAN
// The last argument is the pixel size in bytes and has to agree with the format code, since the
// strides and buffer sizes come from it.
BENCHMARK_CAPTURE(BM_Pixman, argb, PIXMAN_a8r8g8b8, 4u)->Name("MipArgb8888/pixman")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pixman, rgb565, PIXMAN_r5g6b5, 2u)->Name("MipRgb565/pixman")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(BM_Ours, rgb565, GR_FORMAT_RGB565)->Name("MipRgb565/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, argb4444, GR_FORMAT_ARGB4444)->Name("MipArgb4444/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, dxt1, GR_FORMAT_DXT1)->Name("MipDxt1/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, dxt5, GR_FORMAT_DXT5)->Name("MipDxt5/ours")->Unit(benchmark::kMillisecond);
// The arguments are palette kinds, 0 for the grey ramp and 1 for random colours.
BENCHMARK(BM_PalOurs)->Name("InversePalette/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalBrute)->Name("InversePalette/brute")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
