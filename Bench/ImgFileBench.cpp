// BMP, TGA and PSD reading beside stb_image: 2048 x 2048 files (plain, run-length and
// paletted; PSD raw and PackBits) made by our savers and the fixture writers from the
// procedural corpus, decoded by ImgBmpDecode, ImgTgaDecode and ImgPsdDecode (identify
// included, into an image allocated once) and by stbi_load_from_memory on the same
// bytes (in the file's own channel count; it reads no RLE8, so that file is timed
// alone). Prints MB/s of file bytes and the throughput ratios (above 1: ours is faster). Reported only; nothing here
// is a pass mark.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned SIDE = 2048;

struct Sample {
    const char* name;
    ImgIdentifyProc identify;
    ImgDecodeProc decode;
    Bytes file;
    bool stbReads = true; // stb_image has no RLE8
};

// A corpus image in a format the savers write: RGB 888, ARGB 8888, or P 8 indices of
// a 3-3-2 palette.
Bytes Level(unsigned kind, unsigned format, std::vector<uint32_t>* palette) {
    const std::vector<uint32_t> argb = ImgCorpusMake(kind, SIDE, 31);
    const unsigned bpp = ImgFmtGetBitsPerPixel(format) / 8;
    Bytes level((size_t)SIDE * SIDE * bpp);
    palette->resize(256);
    for (unsigned i = 0; i < 256; ++i)
        (*palette)[i] = 0xFF000000 | ((i >> 5) * 36) << 16 | (((i >> 2) & 7) * 36) << 8 | (i & 3) * 85;
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t c = argb[i];
        if (format == GR_FORMAT_P8)
            level[i] = (uint8_t)((((c >> 21) & 7) << 5) | (((c >> 13) & 7) << 2) | ((c >> 6) & 3));
        else
            for (unsigned b = 0; b < bpp; ++b)
                level[i * bpp + b] = (uint8_t)(c >> (8 * b));
    }
    return level;
}

Bytes Save(ImgSaveProc save, unsigned kind, unsigned format) {
    std::vector<uint32_t> palette;
    Bytes level = Level(kind, format, &palette);
    void* table[2] = {level.data(), nullptr};
    TArray<uint8_t> out;
    Bytes file;
    if (save(table, palette.data(), format, ImgDims{SIDE, SIDE}, 1, &out))
        file.assign(out.Data(), out.Data() + out.Count());
    return file;
}

std::vector<Sample>& Samples() {
    static std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        // Our saver starts the pixels at a multiple of 4, which stb_image refuses for
        // files without a palette; the fixture writer puts them right after the header.
        std::vector<uint32_t> unused;
        const Bytes rgb = Level(IMG_CORPUS_PHOTO, GR_FORMAT_RGB888, &unused);
        BmpSpec spec;
        spec.width = spec.height = SIDE;
        s.push_back(
            {"BmpRgb888", ImgBmpIdentify, ImgBmpDecode, BmpWrite(spec, {}, BmpRows(rgb.data(), SIDE, SIDE, 3))});
        s.push_back({"BmpP8", ImgBmpIdentify, ImgBmpDecode, Save(ImgBmpSave, IMG_CORPUS_PHOTO, GR_FORMAT_P8)});
        s.push_back(
            {"BmpRle8", ImgBmpIdentify, ImgBmpDecode, Save(ImgBmpSaveRle, IMG_CORPUS_EDGES, GR_FORMAT_P8), false});
        s.push_back(
            {"TgaArgb8888", ImgTgaIdentify, ImgTgaDecode, Save(ImgTgaSave, IMG_CORPUS_NOISE, GR_FORMAT_ARGB8888)});
        s.push_back(
            {"TgaRleRgb888", ImgTgaIdentify, ImgTgaDecode, Save(ImgTgaSave, IMG_CORPUS_EDGES, GR_FORMAT_RGB888)});
        s.push_back({"TgaP8", ImgTgaIdentify, ImgTgaDecode, Save(ImgTgaSave, IMG_CORPUS_PHOTO, GR_FORMAT_P8)});
        s.push_back({"PsdRgb888", ImgPsdIdentify, ImgPsdDecode, Save(ImgPsdSave, IMG_CORPUS_PHOTO, GR_FORMAT_RGB888)});
        // PackBits rows of literal packets, from the fixture writer.
        const Bytes planes = Save(ImgPsdSave, IMG_CORPUS_PHOTO, GR_FORMAT_RGB888);
        std::vector<Bytes> rows;
        for (size_t at = planes.size() - 3 * (size_t)SIDE * SIDE; at < planes.size(); at += SIDE)
            rows.emplace_back(planes.begin() + at, planes.begin() + at + SIDE);
        PsdSpec psd;
        psd.width = psd.height = SIDE;
        psd.compression = 1;
        s.push_back({"PsdPackBits", ImgPsdIdentify, ImgPsdDecode, PsdWrite(psd, {}, {}, {}, PsdPackBits(rows))});
        return s;
    }();
    return samples;
}

void BM_Ours(benchmark::State& state) {
    const Sample& s = Samples()[state.range(0)];
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims{0, 0};
    if (!s.identify(s.file.data(), s.file.size(), &format, &dims, &levels)) {
        state.SkipWithError("not identified");
        return;
    }
    uint32_t* palette = nullptr;
    void** image = ImgMemAlloc(format, dims, 1, &palette);
    for (auto _ : state) {
        s.identify(s.file.data(), s.file.size(), &format, &dims, &levels);
        s.decode(s.file.data(), s.file.size(), format, dims, levels, image, palette);
        benchmark::DoNotOptimize(image[0]);
    }
    MemFree(image);
    state.SetBytesProcessed((int64_t)state.iterations() * s.file.size());
}

void BM_Stb(benchmark::State& state) {
    const Sample& s = Samples()[state.range(0)];
    for (auto _ : state) {
        int w, h, channels;
        stbi_uc* pixels = stbi_load_from_memory(s.file.data(), (int)s.file.size(), &w, &h, &channels, 0);
        if (!pixels) {
            state.SkipWithError(stbi_failure_reason());
            break;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * s.file.size());
}

void Register() {
    for (size_t i = 0; i < Samples().size(); ++i) {
        const std::string name = Samples()[i].name;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_Ours)->Arg((int)i)->Unit(benchmark::kMillisecond);
        if (Samples()[i].stbReads)
            benchmark::RegisterBenchmark((name + "/stb").c_str(), BM_Stb)->Arg((int)i)->Unit(benchmark::kMillisecond);
    }
}

class Reporter : public BenchGroupRatioReporter {
    void PrintExtra() override {
        printf("\nfile sizes (2048 x 2048)\n");
        for (const Sample& s : Samples())
            printf("  %-14s %9zu bytes\n", s.name, s.file.size());
    }
};

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupImg, g_startupImgCount);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitCode();
}
