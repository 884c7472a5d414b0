// Text models: 1,000 strings of 40 printable characters built by GrFontBuildModel at
// height 16, plain, with the outline effect (0x8) and with the soft shadow (0x40),
// each alone, beside FreeType's FT_Render_Glyph of the same characters at 16 pixels.
// Prints the cost per glyph of each and the ratios.
//
// With FreeType present, our font is FreeType's own rendering of DejaVu Sans at 16
// pixels, quantised to the glyph format's 16 coverage levels and encoded by the test
// fixtures' glyph encoder, so both sides draw the same glyphs; without it, the
// built-in font stands in and only our side runs.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"
#include "Tests/Fixtures/FntGlyphWriter.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#if QV_BENCH_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned kStrings = 1000, kChars = 40, kPixels = 16;
constexpr uint16_t kFirst = 33, kTerm = 127;
const char* const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::u16string> s_strings;
HGrFont s_font;

#if QV_BENCH_FREETYPE
FT_Library s_library;
FT_Face s_face;

// FreeType's glyphs as a range file in our format; empty when the face is missing.
std::vector<uint8_t> RangeFromFreeType(uint32_t* cellHeight) {
    if (FT_Init_FreeType(&s_library) || FT_New_Face(s_library, kFace, 0, &s_face))
        return {};
    FT_Set_Pixel_Sizes(s_face, 0, kPixels);
    const int ascender = (int)(s_face->size->metrics.ascender >> 6);
    const int descender = (int)(-s_face->size->metrics.descender >> 6);
    *cellHeight = (uint32_t)(ascender + descender);
    std::vector<std::vector<uint8_t>> records;
    for (uint16_t ch = kFirst; ch < kTerm; ++ch) {
        FT_Load_Char(s_face, ch, FT_LOAD_DEFAULT);
        FT_Render_Glyph(s_face->glyph, FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& bitmap = s_face->glyph->bitmap;
        const int top = ascender - s_face->glyph->bitmap_top;
        std::vector<uint8_t> pixels;
        const unsigned w = bitmap.width ? bitmap.width : 1, h = bitmap.rows ? bitmap.rows : 1;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                pixels.push_back(x < bitmap.width && y < bitmap.rows
                                     ? kFntWriterCoverage[FntWriterLevel(bitmap.buffer[y * bitmap.pitch + x])]
                                     : 0);
        records.push_back(FntEncodeGlyph(pixels.data(), w < 128 ? w : 128, h < 128 ? h : 128,
                                         (unsigned)(top < 0     ? 0
                                                    : top < 127 ? top
                                                                : 127)));
    }
    return FntJoinRecords(records);
}
#endif

void Setup() {
    std::mt19937 random(7);
    for (unsigned s = 0; s < kStrings; ++s) {
        std::u16string text;
        for (unsigned c = 0; c < kChars; ++c)
            text += (char16_t)(kFirst + random() % (kTerm - kFirst));
        s_strings.push_back(text);
    }
#if QV_BENCH_FREETYPE
    uint32_t cellHeight = 0;
    const std::vector<uint8_t> range = RangeFromFreeType(&cellHeight);
    if (!range.empty()) {
        char folder[] = "/tmp/GrFontBenchXXXXXX";
        if (mkdtemp(folder)) {
            const std::string posix = std::string(folder) + "/range.bin";
            FILE* file = fopen(posix.c_str(), "wb");
            if (file) {
                fwrite(range.data(), 1, range.size(), file);
                fclose(file);
                char16_t path[MAX_PATH];
                OsPathFromPosix(posix.c_str(), path, MAX_PATH);
                s_font = GrFontCreate(0, ImgDims{8, cellHeight});
                GrFontAddRange(s_font, kFirst, kTerm, path);
                unsigned chars;
                float width;
                GrFontMeasure(s_font, u"A", 1, 1e9f, 16, 0, &chars, &width); // reads the range now
                remove(posix.c_str());
                remove(folder);
            }
        }
    }
#endif
    if (!s_font)
        s_font = GrFontCreateDefault();
}

void BuildAll(benchmark::State& state, uint32_t effects) {
    const float position[3] = {0, 0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    for (auto _ : state) {
        for (const std::u16string& text : s_strings) {
            HGrModel model = GrFontBuildModel(s_font, text.c_str(), (unsigned)text.size(), (float)kPixels, position,
                                              clip, 0xFFFFFFFF, effects);
            HandleClose(model); // the close keeps the build from being optimised away
        }
        GrFontEndFrame();
    }
    state.counters["per_glyph"] = benchmark::Counter(
        (double)kStrings * kChars, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Plain(benchmark::State& state) {
    BuildAll(state, 0);
}
void BM_Outline(benchmark::State& state) {
    BuildAll(state, 0x8);
}
void BM_SoftShadow(benchmark::State& state) {
    BuildAll(state, 0x40);
}

BENCHMARK(BM_Plain)->Name("plain/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Outline)->Name("outline/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftShadow)->Name("softshadow/ours")->Unit(benchmark::kMillisecond);

#if QV_BENCH_FREETYPE
void BM_FreeType(benchmark::State& state) {
    if (!s_face) {
        state.SkipWithError("no DejaVu Sans face");
        return;
    }
    for (auto _ : state)
        for (const std::u16string& text : s_strings)
            for (char16_t ch : text) {
                FT_Load_Char(s_face, ch, FT_LOAD_DEFAULT);
                FT_Render_Glyph(s_face->glyph, FT_RENDER_MODE_NORMAL);
                benchmark::DoNotOptimize(s_face->glyph->bitmap.buffer);
            }
    state.counters["per_glyph"] = benchmark::Counter(
        (double)kStrings * kChars, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FreeType)->Name("plain/freetype")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType)->Name("outline/freetype")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType)->Name("softshadow/freetype")->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    Setup();
    BenchRunWithRatios(&argc, argv);
    HandleClose(s_font);
#if QV_BENCH_FREETYPE
    if (s_face)
        FT_Done_Face(s_face);
    if (s_library)
        FT_Done_FreeType(s_library);
#endif
    StartupShutdown();
    return BenchExitCode();
}
