// Map pictures on the Direct3D 9 stand-in's rasteriser, compared with golden PNGs: a
// synthetic DXT1 mission picture (written into a temporary archive) cut into tiles and
// drawn with its border shading through a test viewport at two positions, and the
// frontier ribbons of a synthetic world-2 table over a grey background.
// QV_UPDATE_GOLDEN=1 writes the goldens anew; look at each before committing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Game/Ui/Game/Map/GmMapFrontierPicture.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestWorld.h"

namespace GmMapPictureTestLocal {

using dx9frame::kHeight;
using dx9frame::kWidth;

constexpr uint32_t kPictureFile = 0x6001;
constexpr uint32_t kPictureWidth = 300, kPictureHeight = 200;

// Parchment with a grid every 32 pixels, a river running down and a round lake.
uint32_t PictureColour(unsigned x, unsigned y) {
    const float river = std::fabs((float)x - 150 - 40 * std::sin((float)y * 0.05f));
    const float lake = std::hypot((float)x - 220, (float)y - 60);
    if (river < 6 || lake < 24)
        return 0xFF3060B0;
    if (x % 32 == 0 || y % 32 == 0)
        return 0xFF705030;
    return 0xFF000000 | (0xD0 + x % 16) << 16 | (0xB8 + y % 16) << 8 | 0x80;
}

ImgFileBytes PictureFile() {
    unsigned alphaEnc = 0, alphaMode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &alphaEnc, &alphaMode);
    ImgFileBytes blocks;
    for (unsigned by = 0; by < (kPictureHeight + 3) / 4; ++by)
        for (unsigned bx = 0; bx < (kPictureWidth + 3) / 4; ++bx) {
            uint32_t texels[IMG_DXT_TEXELS];
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
                texels[i] = PictureColour(bx * 4 + i % 4, by * 4 + i / 4);
            uint32_t block[IMG_DXT_MAX_BLOCK_WORDS];
            unsigned words = 0;
            ImgDxtEncodeBlock(block, &words, texels, alphaEnc, alphaMode);
            const uint8_t* bytes = (const uint8_t*)block;
            blocks.insert(blocks.end(), bytes, bytes + 8);
        }
    return DdsWrite(DdsDxtSpec("DXT1", kPictureWidth, kPictureHeight, 1), blocks);
}

class GmMapPictureTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        m_archive = std::make_unique<FrTestArchive>();
        ASSERT_TRUE(OpenDevice());
    }
    void TearDown() override {
        Dx9FrameFixture::TearDown();
        m_archive.reset();
    }
    // The back buffer cleared to the background, then whatever draw() renders.
    std::vector<uint32_t> Draw(uint32_t background, const std::function<void()>& draw) {
        std::vector<uint32_t> pixels(kWidth * kHeight, 0);
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, background);
        draw();
        const uint32_t dims[2] = {kWidth, kHeight};
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_device);
        return pixels;
    }
    std::unique_ptr<FrTestArchive> m_archive;
};

TEST_F(GmMapPictureTest, MissionPictureWithBorderShadingAtTwoPositions) {
    GmMapWriteFileId(kPictureFile, PictureFile());
    GmMapTestWorld w;
    w.rows[20].imageFileId = kPictureFile;
    GmMapTestViewport viewport((float)kWidth, (float)kHeight, 1, 80, 60);
    viewport.SetBounds(24, 16, 276, 184);
    CGmMapLayerMission layer(&viewport, 20);
    ASSERT_TRUE(layer.m_pictureModel);
    struct View {
        const char* name;
        float cx, cy, zoom;
    };
    const View views[] = {
        {"MissionPictureTopLeft", 80, 60, 1},
        {"MissionPictureBottomRight", 240, 150, 1},
    };
    for (const View& v : views) {
        viewport.m_zoom = v.zoom;
        viewport.SetCenter(MathVec2{v.cx, v.cy}, 1);
        layer.Update(0.016f);
        const std::vector<uint32_t> pixels = Draw(0xFF000000, [&] { layer.Render(); });
        ExpectPicture(pixels, std::string("Tests/Game/Ui/Game/Map/Golden/") + v.name + ".png", v.name);
    }
}

TEST_F(GmMapPictureTest, FrontierRibbonsOfWorldTwo) {
    GmMapWriteRibbonFiles();
    GmMapTestWorld w;
    w.AddFrontierTable();
    w.territory = 5; // below 42's holder word (faction 1), not below 45's (faction 0)
    CGmMapFrontier frontier(GM_MAP_FRONTIER_WORLD);
    ExpectPicture(GmMapDrawFrontier(m_device, &frontier), GM_MAP_FRONTIER_GOLDEN, "FrontierRibbons");
}

} // namespace GmMapPictureTestLocal
