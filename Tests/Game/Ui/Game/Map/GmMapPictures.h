// GmMapPictures: the map pictures as the picture suite and the end-to-end run draw them
// on the Direct3D 9 back end (dx9frame::kWidth x kHeight), for the golden comparison:
// a synthetic DXT1 mission picture through its layer at two view positions, and the
// frontier of world 2 with its two ribbon textures. Their files are written into the
// default archive.
#pragma once

#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Game/Map/GmMap.h"
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestViewport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

constexpr const char* GM_MAP_FRONTIER_GOLDEN = "Tests/Game/Ui/Game/Map/Golden/FrontierRibbons.png";

// The back buffer cleared to the background, then whatever draw() renders, captured.
inline std::vector<uint32_t> GmMapCapture(HGrDevice device, uint32_t background, const std::function<void()>& draw) {
    std::vector<uint32_t> pixels(dx9frame::kWidth * dx9frame::kHeight, 0);
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, background);
    draw();
    const uint32_t dims[2] = {dx9frame::kWidth, dx9frame::kHeight};
    GrDeviceCapture(device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(device);
    return pixels;
}

// ---- the mission picture -----------------------------------------------------------------------
constexpr uint32_t GM_MAP_MISSION_PICTURE_FILE = 0x6001;
constexpr uint32_t GM_MAP_MISSION_PICTURE_WIDTH = 300, GM_MAP_MISSION_PICTURE_HEIGHT = 200;

// Parchment with a grid every 32 pixels, a river running down and a round lake.
inline uint32_t GmMapMissionPictureColour(unsigned x, unsigned y) {
    const float river = std::fabs((float)x - 150 - 40 * std::sin((float)y * 0.05f));
    const float lake = std::hypot((float)x - 220, (float)y - 60);
    if (river < 6 || lake < 24)
        return 0xFF3060B0;
    if (x % 32 == 0 || y % 32 == 0)
        return 0xFF705030;
    return 0xFF000000 | (0xD0 + x % 16) << 16 | (0xB8 + y % 16) << 8 | 0x80;
}

// The mission picture's DXT1 file, its blocks made by the image library's encoder.
inline void GmMapWriteMissionPictureFile() {
    const ImgFileBytes blocks = GmMapDxtBlocks(GR_FORMAT_DXT1, GM_MAP_MISSION_PICTURE_WIDTH,
                                               GM_MAP_MISSION_PICTURE_HEIGHT, GmMapMissionPictureColour);
    GmMapWriteFileId(
        GM_MAP_MISSION_PICTURE_FILE,
        DdsWrite(DdsDxtSpec("DXT1", GM_MAP_MISSION_PICTURE_WIDTH, GM_MAP_MISSION_PICTURE_HEIGHT, 1), blocks));
}

// The two view positions of the mission picture, each with its golden picture.
struct GmMapMissionView {
    const char* name;
    float cx, cy;
    std::string Golden() const { return std::string("Tests/Game/Ui/Game/Map/Golden/") + name + ".png"; }
};
inline const GmMapMissionView g_gmMapMissionViews[2] = {
    {"MissionPictureTopLeft", 80, 60},
    {"MissionPictureBottomRight", 240, 150},
};

// The mission's picture layer over black through a viewport of zoom 1 whose bounds
// keep a margin inside the picture, at each of g_gmMapMissionViews; empty when the
// layer has no picture.
inline std::vector<std::vector<uint32_t>> GmMapDrawMissionPicture(HGrDevice device, uint32_t mission) {
    GmMapTestViewport viewport((float)dx9frame::kWidth, (float)dx9frame::kHeight, 1, 80, 60);
    viewport.SetBounds(24, 16, 276, 184);
    CGmMapLayerMission layer(&viewport, mission);
    std::vector<std::vector<uint32_t>> pictures;
    if (!layer.m_pictureModel)
        return pictures;
    for (const GmMapMissionView& v : g_gmMapMissionViews) {
        viewport.SetCenter(MathVec2{v.cx, v.cy}, 1);
        layer.Update(0.016f);
        pictures.push_back(GmMapCapture(device, 0xFF000000, [&] { layer.Render(); }));
    }
    return pictures;
}

// ---- the frontier ------------------------------------------------------------------------------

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
    const std::vector<uint32_t> pixels = GmMapCapture(device, 0xFF808080, [&] {
        GmMapViewportApplyView(&viewport);
        GrModelsSetView(models.Count(), models.Data());
        GrDeviceRender(nullptr, models.Count(), models.Data(), 0);
    });
    for (HGrModel m : models)
        HandleClose(m);
    for (HGrTexture t : textures)
        HandleClose(t);
    return pixels;
}
