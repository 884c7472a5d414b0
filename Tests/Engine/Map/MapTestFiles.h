// MapTestFiles: what the map suites that load and draw share: files written to the
// test's temporary folder under the names the map's loaders take, a map file loaded
// through MapCreate, the wait for file textures' bits, and the sky's test images.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes the bytes to `name` in the test's temporary folder; answers the name as the
// map's loaders take it (empty when it cannot be had, after a failed expectation).
template <class Bytes>
std::u16string MapTestFile(const std::string& name, const Bytes& bytes) {
    const std::string posix = TestTempDir() + "/" + name;
    EXPECT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
    char16_t wide[MAX_PATH];
    if (!OsPathFromPosix(posix.c_str(), wide, MAX_PATH)) {
        ADD_FAILURE() << posix;
        return u"";
    }
    return wide;
}

// Writes a map file under `name` and loads it: MapCreate's answer.
inline int MapTestCreate(const std::string& name, const std::string& file) {
    const std::u16string wide = MapTestFile(name, file);
    return wide.empty() ? 0 : MapCreate(wide.c_str(), nullptr, nullptr);
}

// Waits until every named file texture has its bits, as a frame a moment later would
// have them.
inline void MapTestSettleTextures(const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) {
        HGrTexture texture = GrTextureCreateFromFile(name.c_str(), 0);
        CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
        for (unsigned i = 0; i < 2000 && data && !(data->m_ready && data->m_bits); ++i) {
            GrTextureEndFrame();
            ExeSleep(1);
        }
        EXPECT_TRUE(data && data->m_ready);
        HandleCloseSafe(texture);
    }
}

// The sky's test images, as ARGB of texel (x, y) of a 16 x 16 picture. Ramps are pale at
// the horizon (the last row) and deep at the zenith.
inline uint32_t MapTestBlueRamp(unsigned, unsigned y) {
    return 0xFF000000 | (30 + 12 * y) << 16 | (60 + 11 * y) << 8 | (150 + 6 * y);
}
inline uint32_t MapTestDuskRamp(unsigned, unsigned y) {
    return 0xFF000000 | (90 + 10 * y) << 16 | (30 + 8 * y) << 8 | (60 + 4 * y);
}
// White bands whose alpha shows where the sky texture lies over the ramp.
inline uint32_t MapTestBands(unsigned x, unsigned y) {
    return ((x / 4 + y / 8) & 1) ? 0xE0FFFFFF : 0x00FFFFFF;
}
// A round sun: opaque inside, transparent outside.
inline uint32_t MapTestSun(unsigned x, unsigned y) {
    const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
    return dx * dx + dy * dy < 42.0f ? 0xFFFFF0A0 : 0x00FFFFFF;
}
