// What the image benchmarks share: the test picture and a main that runs the image
// library's start-up, registers the program's benchmarks and prints ratios.
#pragma once

#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/Img/Img.h"

#include <cstdint>
#include <random>
#include <vector>

// A smooth side x side picture with noise and a varied alpha, as ARGB 8888.
inline std::vector<uint32_t> BenchImagePicture(uint32_t side, unsigned seed) {
    std::vector<uint32_t> pixels((size_t)side * side);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            unsigned r = (x / 8 + (rng() & 15)) & 255, g = (y / 8 + (rng() & 15)) & 255, b = ((x + y) / 16) & 255;
            unsigned a = ((x / 64 + y / 64) % 3 == 0) ? 255 : ((x * y / 4096 + (rng() & 31)) & 255);
            pixels[(size_t)y * side + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    return pixels;
}

// The main of a benchmark program that registers its cases at run time.
inline int BenchImageMain(int argc, char** argv, void (*registerAll)()) {
    StartupRun(g_startupImg, g_startupImgCount);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchGroupRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitCode();
}
