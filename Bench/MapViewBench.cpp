// Map picture view benchmark on world 0 (16 x 32 chunks of 512 pixels, satellite tiles of
// 512 texels in 2 x 4), over a back end that accepts every command:
// (1) a close-up pan of a 1920 x 1080 view across rows 4 to 7, 128 pixels a tick (a new
//     column of four chunks every four ticks: about one chunk decode a tick; the decodes
//     a tick are counted), every chunk the same 512 x 512 picture in the archive (DXT1:
//     the graphics core reads no JPEG), beside libjpeg-turbo decoding that picture as a
//     JPEG alone;
// (2) the whole satellite layer's explored alpha written (the view's construction step),
//     beside libsquish compressing an alpha image of the same size (1024 x 2048) to DXT3;
// (3) UpdateExplored after one reveal around the player.
// Reported only; nothing here is a pass mark.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <squish.h>
#include <turbojpeg.h>
#include <vector>

namespace {

constexpr uint32_t WORLD = 0;
constexpr unsigned SIDE = GM_MAP_CHUNK_SIZE;
constexpr float VIEW_W = 1920, VIEW_H = 1080;
constexpr float PAN_STEP = 128;
constexpr float TICK_SECONDS = 0.25f; // the pan's far end unloads what the start loaded

std::vector<uint8_t> s_jpeg;
std::vector<uint32_t> s_explored;
uint32_t s_exploredDims[2] = {16 * 16, 32 * 16};

const GmMapViewSources s_sources = {
    [](uint32_t* count) -> const uint32_t* {
        *count = (uint32_t)s_explored.size();
        return s_explored.data();
    },
    [](uint32_t dims[2]) {
        dims[0] = s_exploredDims[0];
        dims[1] = s_exploredDims[1];
    },
    [](uint32_t dims[2]) -> const uint16_t* {
        dims[0] = dims[1] = 0;
        return nullptr;
    },
};

void Explore(uint32_t x, uint32_t y) {
    s_explored[(size_t)y * (s_exploredDims[0] / 32) + x / 32] |= 1u << (x % 32);
}

// The chunk picture: a photo-like corpus image, stored as the graphics core reads
// pictures (a DXT1 DDS file: it has no JPEG reader), and as a JPEG of our encoder for
// libjpeg-turbo.
void MakeChunkFile() {
    const std::vector<uint32_t> argb = ImgCorpusMake(IMG_CORPUS_PHOTO, SIDE, 11);
    void* table[2] = {(void*)argb.data(), nullptr};
    TArray<uint8_t> out;
    if (ImgJpegSave(table, nullptr, GR_FORMAT_XRGB8888, ImgDims{SIDE, SIDE}, 1, &out))
        s_jpeg.assign(out.Data(), out.Data() + out.Count());
    unsigned alphaEnc = 0, alphaMode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &alphaEnc, &alphaMode);
    ImgFileBytes blocks;
    for (unsigned by = 0; by < SIDE / 4; ++by)
        for (unsigned bx = 0; bx < SIDE / 4; ++bx) {
            uint32_t texels[IMG_DXT_TEXELS];
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
                texels[i] = argb[(size_t)(by * 4 + i / 4) * SIDE + bx * 4 + i % 4];
            uint32_t block[IMG_DXT_MAX_BLOCK_WORDS];
            unsigned words = 0;
            ImgDxtEncodeBlock(block, &words, texels, alphaEnc, alphaMode);
            blocks.insert(blocks.end(), (const uint8_t*)block, (const uint8_t*)block + 8);
        }
    const ImgFileBytes dds = DdsWrite(DdsDxtSpec("DXT1", SIDE, SIDE, 1), blocks);
    for (unsigned cy = 3; cy < 10; ++cy)
        for (unsigned cx = 0; cx < 16; ++cx) {
            HFile file = FileOpen(ConstWorldMapGetChunkFile(WORLD, {cx, cy}), FILE_OPEN_WRITE, nullptr);
            if (!file)
                continue;
            FileWrite(file, dds.data(), (uint32_t)dds.size());
            FileWaitWritten(file);
            HandleClose(file);
        }
}

void BM_PanTick(benchmark::State& state) {
    CGmMapView view(WORLD, 0);
    view.SetTransparency(1);
    float x = 0;
    // The first refresh loads its window at once: not a tick of the pan.
    const float start[4] = {x, 2048, x + VIEW_W, 2048 + VIEW_H};
    view.SetChunkRect(start);
    uint64_t decodes = 0, ticks = 0;
    for (auto _ : state) {
        x += PAN_STEP;
        if (x + VIEW_W > 16 * SIDE)
            x = 0;
        const float rect[4] = {x, 2048, x + VIEW_W, 2048 + VIEW_H};
        unsigned before = 0, after = 0;
        for (GmMapChunk* c = view.m_chunks->Head(); c; c = view.m_chunks->Next(c))
            before += c->model ? 1 : 0;
        view.SetChunkRect(rect);
        view.SetViewRect(rect);
        view.Tick(TICK_SECONDS);
        view.Render();
        GrDeviceEndFrame(nullptr); // as the game ends its frame before the next tick
        for (GmMapChunk* c = view.m_chunks->Head(); c; c = view.m_chunks->Next(c))
            after += c->model ? 1 : 0;
        decodes += after > before ? after - before : 0;
        ++ticks;
    }
    state.counters["decodes_per_tick"] = ticks ? (double)decodes / (double)ticks : 0;
}
BENCHMARK(BM_PanTick)->Name("chunk/pan tick")->Unit(benchmark::kMillisecond);

void BM_TurboDecode(benchmark::State& state) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out((size_t)SIDE * SIDE * 4);
    for (auto _ : state) {
        const int failed = tjDecompress2(tj, s_jpeg.data(), (unsigned long)s_jpeg.size(), out.data(), SIDE, 0, SIDE,
                                         TJPF_BGRX, 0);
        benchmark::DoNotOptimize(failed);
    }
    tjDestroy(tj);
}
BENCHMARK(BM_TurboDecode)->Name("chunk/turbojpeg decode")->Unit(benchmark::kMillisecond);

void BM_SatelliteAlpha(benchmark::State& state) {
    CGmMapView view(WORLD, 0);
    const uint32_t w = view.m_satelliteCX * view.m_satelliteTile, h = view.m_satelliteCY * view.m_satelliteTile;
    for (auto _ : state)
        view.UpdateSatelliteAlpha(0, 0, w, h);
}
BENCHMARK(BM_SatelliteAlpha)->Name("satellite/ours")->Unit(benchmark::kMillisecond);

void BM_SquishAlpha(benchmark::State& state) {
    const unsigned w = 1024, h = 2048;
    std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            rgba[((size_t)y * w + x) * 4 + 3] = (uint8_t)((x / 4 + y / 4) % 16 * 17);
    std::vector<uint8_t> blocks((size_t)squish::GetStorageRequirements((int)w, (int)h, squish::kDxt3));
    for (auto _ : state)
        squish::CompressImage(rgba.data(), (int)w, (int)h, blocks.data(), squish::kDxt3 | squish::kColourRangeFit);
}
BENCHMARK(BM_SquishAlpha)->Name("satellite/squish DXT3")->Unit(benchmark::kMillisecond);

void BM_Reveal(benchmark::State& state) {
    CGmMapView view(WORLD, 0);
    view.SetTransparency(1);
    const float window[4] = {1000, 2000, 1000 + VIEW_W, 2000 + VIEW_H};
    view.SetChunkRect(window);
    view.SetViewRect(window);
    for (int i = 0; i < 40; ++i)
        view.Tick(0.016f);
    uint32_t step = 0;
    for (auto _ : state) {
        const uint32_t cx = 60 + step % 40, cy = 70;
        Explore(cx, cy);
        const float rect[4] = {(float)cx * 32 - 64, (float)cy * 32 - 64, (float)cx * 32 + 96, (float)cy * 32 + 96};
        view.UpdateExplored(rect);
        ++step;
    }
}
BENCHMARK(BM_Reveal)->Name("reveal/update explored")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    ExeIoInitialize();
    const std::string folder = BenchMakeScratchDir("mapview");
    HArchive archive = folder.empty() ? nullptr : BenchOpenDefaultArchive(folder);
    if (!archive)
        return 1;
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    s_explored.assign((size_t)(s_exploredDims[0] / 32) * s_exploredDims[1], 0);
    for (uint32_t y = 40; y < 120; ++y)
        for (uint32_t x = 0; x < 200; ++x)
            if ((x / 7 + y / 5) % 3)
                Explore(x, y);
    GmMapSetViewSources(&s_sources);
    MakeChunkFile();
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("pan tick (its decodes counted) / libjpeg-turbo decoding the chunk", "chunk/pan tick",
                        "chunk/turbojpeg decode");
    reporter.PrintRatio("satellite alpha of world 0 / libsquish DXT3 of 1024 x 2048", "satellite/ours",
                        "satellite/squish DXT3");
    GmMapSetViewSources(nullptr);
    PropContextSet(nullptr);
    HandleClose(device);
    HandleClose(archive);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
