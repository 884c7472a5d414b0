// FrGolden: golden files of the frame tests: a test's output must equal a file of the
// source tree, which QV_UPDATE_GOLDEN=1 writes instead (then read by a person once).
#pragma once

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Tests/Engine/Frame/Golden/<name>.txt
inline void ExpectGolden(const std::string& name, const std::string& actual) {
    ExpectSourceFile("Tests/Engine/Frame/Golden/" + name + ".txt", actual);
}

// The frame system's back buffer as blue, green, red bytes (it keeps no alpha), for
// golden pictures; call it from the render pass, before the frame ends.
inline std::vector<uint8_t> FrBackBufferRgb(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels(width * height, 0);
    const uint32_t dims[2] = {width, height};
    GrDeviceCapture(FrameGetDevice(), GR_FORMAT_ARGB8888, dims, pixels.data());
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t pixel : pixels)
        rgb.insert(rgb.end(), {(uint8_t)pixel, (uint8_t)(pixel >> 8), (uint8_t)(pixel >> 16)});
    return rgb;
}
