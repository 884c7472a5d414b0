// GmMapFrontierPicture: the frontier picture of world 2 as the picture suite and the
// end-to-end run draw it: the two ribbon textures written into the default archive, and a
// frontier's ribbons drawn over grey through a fixed viewport on the Direct3D 9 back
// end, captured for the golden comparison.
#pragma once

#include "Engine/Gr/GrTextureLocal.h"
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestViewport.h"

#include <vector>

constexpr const char* GM_MAP_FRONTIER_GOLDEN = "Tests/Game/Ui/Game/Map/Golden/FrontierRibbons.png";

// A ribbon texture: the faction's colour, opaque at the border (v = 0) and fading
// towards the ribbon's outer edge.
inline ImgFileBytes GmMapRibbonFile(uint32_t rgb) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            const uint32_t c = (uint32_t)(255 - y * 16) << 24 | rgb;
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), pixels);
}

// Faction 0's ribbons red, faction 1's blue.
inline void GmMapWriteRibbonFiles() {
    GmMapWriteFileId(265588, GmMapRibbonFile(0xC03020));
    GmMapWriteFileId(265590, GmMapRibbonFile(0x2040C0));
}

// The back buffer (dx9frame::kWidth x kHeight) cleared to grey, then the frontier's
// ribbons through a viewport of zoom 0.3 centred on (280, 210), with both ribbon
// textures loaded.
inline std::vector<uint32_t> GmMapDrawFrontier(HGrDevice device, CGmMapFrontier* frontier) {
    char16_t path[16];
    HGrTexture textures[2];
    for (unsigned i = 0; i < 2; ++i) {
        FileIdToPath(path, i ? 265590 : 265588);
        textures[i] = GrTextureCreateFromFile(path, 0);
    }
    // The reads finish now rather than over the frames a game would draw first.
    for (HGrTexture t : textures) {
        GrTextureDataOf(t)->Complete();
        EXPECT_TRUE(GrTextureDataOf(t)->IsReady());
    }
    TArray<HGrModel> models;
    frontier->BuildFrontierModels(&models);
    EXPECT_EQ(models.Count(), 2u);
    GmMapTestViewport viewport((float)dx9frame::kWidth, (float)dx9frame::kHeight, 0.3f, 280, 210);
    std::vector<uint32_t> pixels(dx9frame::kWidth * dx9frame::kHeight, 0);
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF808080);
    GmMapViewportApplyView(&viewport);
    GrModelsSetView(models.Count(), models.Data());
    GrDeviceRender(nullptr, models.Count(), models.Data(), 0);
    const uint32_t dims[2] = {dx9frame::kWidth, dx9frame::kHeight};
    GrDeviceCapture(device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(device);
    for (HGrModel m : models)
        HandleClose(m);
    for (HGrTexture t : textures)
        HandleClose(t);
    return pixels;
}
