// GmMapViewWorld: what the map picture view reads, made by the tests: the character's
// explored grid and the trail grid (through the view's source seam, for the scope of one
// object), and the picture files of world 1 (chunks in DDS or TGA, parchment tiles,
// DXT3 satellite tiles, the fog ramp and the overlay textures), written into the default
// archive at the paths the world tables give.
#pragma once

#include "Base/Rtl/File.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

constexpr uint32_t GM_MAP_VIEW_WORLD = 1; // 4 x 8 chunks, satellite tiles of 256 texels in 1 x 2
constexpr uint32_t GM_MAP_VIEW_CELLS_X = 64, GM_MAP_VIEW_CELLS_Y = 128;

struct GmMapViewWorld {
    std::vector<uint32_t> words;
    uint32_t dims[2] = {0, 0};
    std::vector<uint16_t> trail;
    uint32_t trailDims[2] = {0, 0};
    unsigned trailReads = 0;

    GmMapViewWorld() {
        s_current = this;
        static const GmMapViewSources kSources = {
            [](uint32_t* count) -> const uint32_t* {
                *count = (uint32_t)s_current->words.size();
                return s_current->words.data();
            },
            [](uint32_t out[2]) {
                out[0] = s_current->dims[0];
                out[1] = s_current->dims[1];
            },
            [](uint32_t out[2]) -> const uint16_t* {
                ++s_current->trailReads;
                out[0] = s_current->trailDims[0];
                out[1] = s_current->trailDims[1];
                return s_current->trail.data();
            },
        };
        GmMapSetViewSources(&kSources);
    }
    ~GmMapViewWorld() {
        GmMapSetViewSources(nullptr);
        s_current = nullptr;
    }
    GmMapViewWorld(const GmMapViewWorld&) = delete;
    GmMapViewWorld& operator=(const GmMapViewWorld&) = delete;

    // An empty grid of width x height cells (width a multiple of 32).
    void SetGrid(uint32_t width, uint32_t height) {
        dims[0] = width;
        dims[1] = height;
        words.assign((size_t)(width / 32) * height, 0);
    }
    void Explore(uint32_t x, uint32_t y) { words[(size_t)y * (dims[0] / 32) + x / 32] |= 1u << (x % 32); }
    void ExploreRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                Explore(x, y);
    }
    GmMapExploredGrid Grid() const {
        return GmMapExploredGrid{words.data(), (uint32_t)words.size(), dims[0], dims[1]};
    }

    static inline GmMapViewWorld* s_current = nullptr;
};

// ---- the picture files --------------------------------------------------------------------------
inline void GmMapWritePath(const char16_t* path, const ImgFileBytes& bytes) {
    ASSERT_TRUE(path);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    FileWaitWritten(file);
    HandleClose(file);
}

inline void GmMapWriteId(uint32_t id, const ImgFileBytes& bytes) {
    char16_t path[16];
    FileIdToPath(path, id);
    GmMapWritePath(path, bytes);
}

// The pixels of argb(x, y) as ARGB 8888 bytes, rows top first.
inline ImgFileBytes GmMapArgbPixels(unsigned width, unsigned height,
                                    const std::function<uint32_t(unsigned, unsigned)>& argb) {
    ImgFileBytes pixels;
    pixels.reserve((size_t)width * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t c = argb(x, y);
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return pixels;
}

// An ARGB 8888 DDS picture.
inline ImgFileBytes GmMapArgbDds(unsigned width, unsigned height, const std::function<uint32_t(unsigned, unsigned)>& argb) {
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, width, height),
                    GmMapArgbPixels(width, height, argb));
}

// A 32-bit TGA picture, rows top first.
inline ImgFileBytes GmMapArgbTga(unsigned width, unsigned height, const std::function<uint32_t(unsigned, unsigned)>& argb) {
    TgaSpec spec;
    spec.width = (uint16_t)width;
    spec.height = (uint16_t)height;
    spec.depth = 32;
    spec.descriptor = 0x28; // top-left origin, 8 alpha bits
    return TgaWrite(spec, {}, GmMapArgbPixels(width, height, argb));
}

// The fog ramp: alpha rises from 0 at u = 0 to 255 at u = 1, white.
inline ImgFileBytes GmMapFogRampFile() {
    return GmMapArgbDds(256, 4, [](unsigned x, unsigned) { return (uint32_t)x << 24 | 0xFFFFFF; });
}

// A DXT3 tile of size x size texels whose colours are made by the image library's encoder
// (alpha opaque: the view rewrites it).
inline ImgFileBytes GmMapDxt3File(unsigned size, const std::function<uint32_t(unsigned, unsigned)>& argb) {
    const ImgFileBytes blocks = GmMapDxtBlocks(GR_FORMAT_DXT3, size, size, argb);
    return DdsWrite(DdsDxtSpec("DXT3", size, size, 1), blocks);
}
