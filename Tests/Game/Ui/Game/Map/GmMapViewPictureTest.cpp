// The map picture view of world 1 on the Direct3D 9 stand-in's rasteriser, compared with
// golden PNGs: a diamond of explored ground in the corner of four chunks, drawn at fade 1
// (the chunks, alpha from the fog ramp by each vertex's explored value, over the
// parchment), at fade 0 (the satellite tiles, their DXT3 alpha rewritten from the
// explored map) and half way (both). The border shading darkens the left edge, where
// the world's valid rectangle begins. QV_UPDATE_GOLDEN=1 writes the
// goldens anew; look at each before committing. A world without picture files draws
// black parchment under empty satellite tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Tests/Game/Ui/Game/Map/GmMapViewPictures.h"

namespace GmMapViewPictureTestLocal {

class GmMapViewPictureTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        m_archive = std::make_unique<FrTestArchive>();
        ASSERT_TRUE(OpenDevice());
        GmMapWriteWorldOneFiles();
        m_world.SetGrid(GM_MAP_VIEW_CELLS_X, GM_MAP_VIEW_CELLS_Y);
        for (int y = 0; y < (int)GM_MAP_VIEW_CELLS_Y; ++y)
            for (int x = 0; x < (int)GM_MAP_VIEW_CELLS_X; ++x)
                if (std::abs(x - 19) + std::abs(y - 17) <= 6)
                    m_world.Explore(x, y);
    }
    void TearDown() override {
        Dx9FrameFixture::TearDown();
        m_archive.reset();
    }
    std::unique_ptr<FrTestArchive> m_archive;
    GmMapViewWorld m_world;
};

TEST_F(GmMapViewPictureTest, ExploredGroundAtEachFade) {
    GmMapPreloadedTextures preloaded;
    CGmMapView view(GM_MAP_VIEW_WORLD, 0);
    view.SetTransparency(1);
    view.SetChunkRect(g_gmMapViewCamera);
    view.SetViewRect(g_gmMapViewCamera);
    view.Tick(0.016f);
    struct Case {
        const char* name;
        float fade;
    };
    const Case cases[] = {
        {"ViewChunksExplored", 1},
        {"ViewSatelliteExplored", 0},
        {"ViewHalfFadeExplored", 0.5f},
    };
    for (const Case& c : cases) {
        view.SetFade(c.fade);
        ExpectPicture(GmMapDrawView(m_device, &view), GmMapViewGolden(c.name), c.name);
    }
}

// A chunk whose picture has alpha 0 on its left half and 128 on its right, on fully
// explored ground: the parchment shows through the left half and half through the right,
// and the whole view's transparency scales both.
TEST_F(GmMapViewPictureTest, ChunkAlphaIsThePicturesAlphaTimesTheFogRamp) {
    GmMapWritePath(ConstWorldMapGetChunkFile(GM_MAP_VIEW_WORLD, {1, 1}),
                   GmMapArgbDds(512, 512, [](unsigned x, unsigned) { return (x < 256 ? 0u : 0x80000000u) | 0xFF0000; }));
    m_world.ExploreRect(0, 0, GM_MAP_VIEW_CELLS_X, GM_MAP_VIEW_CELLS_Y);
    GmMapPreloadedTextures preloaded;
    CGmMapView view(GM_MAP_VIEW_WORLD, 0);
    const float camera[4] = {512, 512, 512 + 640, 512 + 480};
    view.SetChunkRect(camera);
    view.SetViewRect(camera);
    view.Tick(0.016f);
    struct Case {
        float transparency;
        uint32_t left, right; // screen pixels (20, 60) and (100, 60): picture (592, 752) and (912, 752)
    };
    const Case cases[] = {
        // The parchment (0xE8D8B0); red half over it.
        {1, 0xFFE8D8B0, 0xFFF46C58},
        // The parchment at half over black; red at a quarter over that.
        {0.5f, 0xFF746C58, 0xFF975142},
    };
    for (const Case& c : cases) {
        view.SetTransparency(c.transparency);
        const std::vector<uint32_t> pixels = GmMapDrawView(m_device, &view);
        EXPECT_EQ(pixels[60 * dx9frame::kWidth + 20], c.left) << c.transparency;
        EXPECT_EQ(pixels[60 * dx9frame::kWidth + 100], c.right) << c.transparency;
    }
}

// A world past the tiled ones has no picture files: its parchment is opaque black and
// its satellite tiles are empty (black), so nothing but black shows over a blue back
// buffer at any fade, even on fully explored ground, where the satellite tiles are
// opaque. The camera lies across the corner of four parchment and four satellite tiles.
TEST_F(GmMapViewPictureTest, AWorldWithoutFilesIsBlackParchmentUnderEmptySatelliteTiles) {
    const uint32_t world = WORLD_TILED; // 16 x 32 chunks; satellite tiles 2 x 4 of 4096 pixels
    m_world.SetGrid(256, 512);
    m_world.ExploreRect(0, 0, 256, 512);
    CGmMapView view(world, 0);
    view.SetTransparency(1);
    const float camera[4] = {3800, 3900, 3800 + 4.0f * dx9frame::kWidth, 3900 + 4.0f * dx9frame::kHeight};
    view.SetChunkRect(camera);
    view.SetViewRect(camera);
    view.Tick(0.016f);
    ASSERT_TRUE(view.m_parchment && view.m_satellite);
    const uint32_t blue = 0xFF2060C0, black = 0xFF000000;
    for (float fade : {0.0f, 0.5f, 1.0f}) {
        view.SetFade(fade);
        const std::vector<uint32_t> pixels = GmMapDrawView(m_device, &view, blue);
        const auto lit = std::find_if(pixels.begin(), pixels.end(), [black](uint32_t p) { return p != black; });
        const size_t at = (size_t)(lit - pixels.begin());
        EXPECT_TRUE(lit == pixels.end()) << "fade " << fade << ": pixel (" << at % dx9frame::kWidth << ", "
                                         << at / dx9frame::kWidth << ") is 0x" << std::hex << *lit;
    }
}

} // namespace GmMapViewPictureTestLocal
