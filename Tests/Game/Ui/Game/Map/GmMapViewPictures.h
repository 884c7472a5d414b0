// GmMapViewPictures: world 1's picture as the view draws it on the Direct3D 9 back end
// (dx9frame::kWidth x kHeight), for the golden comparison: synthetic chunk files in two
// image formats (DDS and TGA, alternating), two parchment tiles, two DXT3 satellite
// tiles and the fog ramp, written into the default archive; the textures the view reads
// from files are read through first, so that its blits run when it asks for them.
#pragma once

#include "Engine/Gr/GrTextureLocal.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Game/Ui/Game/Map/GmMapViewWorld.h"

#include <cmath>
#include <string>
#include <vector>

// The camera: picture pixels (300, 300) to (940, 780), four pixels a screen pixel,
// across the corner of chunks (0, 0), (1, 0), (0, 1) and (1, 1).
inline const float g_gmMapViewCamera[4] = {300, 300, 300 + 4.0f * dx9frame::kWidth, 300 + 4.0f * dx9frame::kHeight};

// Painted chunks: each its own warm tint, shaded towards its edges, with a dark road
// across and a river winding down.
inline uint32_t GmMapChunkPixel(unsigned cx, unsigned cy, unsigned x, unsigned y) {
    const float px = (float)(cx * GM_MAP_CHUNK_SIZE + x), py = (float)(cy * GM_MAP_CHUNK_SIZE + y);
    const float river = std::fabs(px - 640 - 90 * std::sin(py * 0.012f));
    if (river < 14)
        return 0xFF2050A0;
    if (std::fabs(py - 0.4f * px - 380) < 6)
        return 0xFF503820;
    const unsigned edge = std::min(std::min(x, GM_MAP_CHUNK_SIZE - 1 - x), std::min(y, GM_MAP_CHUNK_SIZE - 1 - y));
    const unsigned shade = edge < 32 ? 32 - edge : 0;
    const unsigned r = 200 - shade + (cx * 40) % 56, g = 170 - shade + (cy * 50) % 70, b = 90 + (x / 64) * 4;
    return 0xFF000000 | r << 16 | g << 8 | b;
}

// Parchment: pale paper with a faint grid every 64 pixels.
inline uint32_t GmMapParchmentPixel(unsigned x, unsigned y) {
    if (x % 64 == 0 || y % 64 == 0)
        return 0xFFB09870;
    return 0xFFE8D8B0;
}

// Satellite: green land with the river in blue, at 8 picture pixels a texel.
inline uint32_t GmMapSatellitePixel(unsigned tileY, unsigned x, unsigned y) {
    const float px = (float)x * 8, py = (float)(tileY * 256 + y) * 8;
    if (std::fabs(px - 640 - 90 * std::sin(py * 0.012f)) < 24)
        return 0xFF3070C0;
    return 0xFF000000 | (60 + x % 32) << 16 | (120 + y % 40) << 8 | 50;
}

inline void GmMapWriteWorldOneFiles() {
    for (unsigned cy = 0; cy < 8; ++cy)
        for (unsigned cx = 0; cx < 4; ++cx) {
            auto pixel = [cx, cy](unsigned x, unsigned y) { return GmMapChunkPixel(cx, cy, x, y); };
            const char16_t* path = ConstWorldMapGetChunkFile(GM_MAP_VIEW_WORLD, {cx, cy});
            if ((cx + cy) % 2)
                GmMapWritePath(path, GmMapArgbTga(GM_MAP_CHUNK_SIZE, GM_MAP_CHUNK_SIZE, pixel));
            else
                GmMapWritePath(path, GmMapArgbDds(GM_MAP_CHUNK_SIZE, GM_MAP_CHUNK_SIZE, pixel));
        }
    for (unsigned ty = 0; ty < 2; ++ty) {
        GmMapWritePath(ConstWorldMapGetParchmentFile(GM_MAP_VIEW_WORLD, {0, ty}), GmMapArgbDds(512, 512, GmMapParchmentPixel));
        GmMapWritePath(ConstWorldMapGetSatelliteFile(GM_MAP_VIEW_WORLD, {0, ty}),
                       GmMapDxt3File(256, [ty](unsigned x, unsigned y) { return GmMapSatellitePixel(ty, x, y); }));
    }
    GmMapWriteId(52024, GmMapFogRampFile());
}

// The file textures the view makes, read through; closed with the object.
struct GmMapPreloadedTextures {
    std::vector<HGrTexture> textures;
    GmMapPreloadedTextures() {
        std::vector<const char16_t*> paths;
        for (unsigned ty = 0; ty < 2; ++ty) {
            paths.push_back(ConstWorldMapGetParchmentFile(GM_MAP_VIEW_WORLD, {0, ty}));
            paths.push_back(ConstWorldMapGetSatelliteFile(GM_MAP_VIEW_WORLD, {0, ty}));
        }
        char16_t ramp[16];
        FileIdToPath(ramp, 52024);
        paths.push_back(ramp);
        for (const char16_t* path : paths) {
            HGrTexture t = GrTextureCreateFromFile(path, 0x10);
            GrTextureDataOf(t)->Complete();
            EXPECT_TRUE(GrTextureDataOf(t)->IsReady());
            textures.push_back(t);
        }
    }
    ~GmMapPreloadedTextures() {
        for (HGrTexture t : textures)
            HandleClose(t);
    }
};

// The view through the camera over a cleared back buffer (black unless said), captured.
inline std::vector<uint32_t> GmMapDrawView(HGrDevice device, CGmMapView* view, uint32_t clear = 0xFF000000) {
    std::vector<uint32_t> pixels(dx9frame::kWidth * dx9frame::kHeight, 0);
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear);
    view->Render();
    view->RenderMarker();
    const uint32_t dims[2] = {dx9frame::kWidth, dx9frame::kHeight};
    GrDeviceCapture(device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(device);
    return pixels;
}

inline std::string GmMapViewGolden(const char* name) {
    return std::string("Tests/Game/Ui/Game/Map/Golden/") + name + ".png";
}
