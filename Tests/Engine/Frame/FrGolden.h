// FrGolden: golden files of the frame tests: a test's output must equal a file of the
// source tree, which QV_UPDATE_GOLDEN=1 writes instead (then read by a person once).
#pragma once

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/TestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline void ExpectSourceFile(const std::string& relative, const std::string& actual) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/" + relative;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, actual)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    EXPECT_EQ(golden, actual) << "differs from " << path;
}

// Tests/Engine/Frame/Golden/<name>.txt
inline void ExpectGolden(const std::string& name, const std::string& actual) {
    ExpectSourceFile("Tests/Engine/Frame/Golden/" + name + ".txt", actual);
}

// One line of a golden trace, printf-style, with its newline.
inline std::string GoldenLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string GoldenLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return std::string(text) + "\n";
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
