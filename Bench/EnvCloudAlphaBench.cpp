// The clouds' alpha texture of one altitude over a 4,096 x 4,096-sample terrain (a
// 2,048 x 2,048 texture with its mip chain): the whole build through the terrain seam,
// and its DXT5 step on level 0 beside libsquish's range fit on the same texels. The
// build as a whole has no reference and prints its time; the DXT5 step prints ratios.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Environment/EnvLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSamples = 4096;
constexpr uint32_t kTexels = kSamples / 2;
constexpr float kAltitude = 1600.0f, kFade = 0.25f;

// Rolling hills whose tops reach through the cloud altitude.
float Height(int32_t column, int32_t row) {
    return -1200.0f * (1.0f + sinf((float)column * 0.011f) * cosf((float)row * 0.007f));
}

const EnvTerrainSeam kSeam = {
    [](void*, int32_t rect[4]) {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = kSamples;
    },
    [](void*, int32_t column, int32_t row) { return Height(column, row); },
};

// Level 0 as the build makes it: white texels whose alpha thins with the ground.
const std::vector<uint32_t>& AlphaTexels() {
    static const std::vector<uint32_t> texels = [] {
        std::vector<uint32_t> out((size_t)kTexels * kTexels);
        const float t = 2.0f * kFade * kAltitude, clear = kAltitude - t;
        for (uint32_t j = 0; j < kTexels; ++j)
            for (uint32_t i = 0; i < kTexels; ++i) {
                const float ground = -Height((int32_t)i * 2, (int32_t)j * 2);
                const float alpha = ground <= clear ? 1.0f : std::max(0.0f, 1.0f - (ground - clear) / t);
                out[(size_t)j * kTexels + i] = (uint32_t)(alpha * 255.0f) << 24 | 0xFFFFFF;
            }
        return out;
    }();
    return texels;
}

void BM_AlphaBuild(benchmark::State& state) {
    EnvCloudsSetTerrainSeam(&kSeam);
    for (auto _ : state) {
        HGrTexture texture = EnvCloudAlphaBuild(nullptr, kAltitude, kFade);
        benchmark::DoNotOptimize(texture);
        HandleCloseSafe(texture);
    }
    EnvCloudsSetTerrainSeam(nullptr);
}
BENCHMARK(BM_AlphaBuild)->Name("AlphaBuild")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Dxt5_Ours(benchmark::State& state) {
    const ImgDims dims = {kTexels, kTexels};
    void** source = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    memcpy(source[0], AlphaTexels().data(), AlphaTexels().size() * 4);
    void** out = GrImageAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    for (auto _ : state) {
        GrImageBlt(out, nullptr, GR_FORMAT_DXT5, source, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
        benchmark::ClobberMemory();
    }
    GrImageFree(out);
    GrImageFree(source);
}
BENCHMARK(BM_Dxt5_Ours)->Name("Dxt5/ours")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Dxt5_SquishRange(benchmark::State& state) {
    std::vector<uint8_t> rgba(AlphaTexels().size() * 4);
    for (size_t i = 0; i < AlphaTexels().size(); ++i) {
        const uint32_t c = AlphaTexels()[i];
        rgba[4 * i + 0] = (uint8_t)(c >> 16);
        rgba[4 * i + 1] = (uint8_t)(c >> 8);
        rgba[4 * i + 2] = (uint8_t)c;
        rgba[4 * i + 3] = (uint8_t)(c >> 24);
    }
    std::vector<uint8_t> out((size_t)kTexels * kTexels);
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), kTexels, kTexels, out.data(), squish::kDxt5 | squish::kColourRangeFit);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Dxt5_SquishRange)->Name("Dxt5/squish-range")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // The image converters and the texture table the build hands its texture to.
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
