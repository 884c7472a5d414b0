// CtlTextMlHelpers: what the markup text tests share: 16 x 16 TGA pictures (a ring of
// one colour around a square of another), as bytes for the archive or as a file in the
// test's temporary folder named by its program path, and the anchor pieces of a control.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Frame/Frame.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline std::string CtlTextMlTgaBytes(uint32_t ring, uint32_t inside) {
    TgaSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.descriptor = 0x28; // top row first, 8 alpha bits
    ImgFileBytes pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t argb = std::min(std::min(x, 15 - x), std::min(y, 15 - y)) < 3 ? ring : inside;
            for (int b = 0; b < 4; ++b)
                pixels.push_back((uint8_t)(argb >> (8 * b)));
        }
    const ImgFileBytes file = TgaWrite(spec, {}, pixels);
    return std::string(file.begin(), file.end());
}

inline std::u16string CtlTextMlWriteTga(const std::string& name, uint32_t ring, uint32_t inside) {
    const std::string posix = TestTempDir() + "/" + name;
    const std::string bytes = CtlTextMlTgaBytes(ring, inside);
    FILE* file = fopen(posix.c_str(), "wb");
    EXPECT_TRUE(file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) << posix;
    if (file)
        fclose(file);
    char16_t wide[MAX_PATH] = {};
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

// The anchor-text children (child code 2) of a markup text, in creation order.
inline std::vector<uint32_t> CtlTextMlAnchorPieces(uint32_t frameId) {
    std::vector<uint32_t> pieces;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT, c))
        if (FrameGetCode(c) == 2)
            pieces.push_back(c);
    return pieces;
}
