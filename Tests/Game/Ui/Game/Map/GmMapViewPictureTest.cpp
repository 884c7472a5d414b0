// The map picture view of world 1 on the Direct3D 9 stand-in's rasteriser, compared with
// golden PNGs: a diamond of explored ground in the corner of four chunks, drawn at fade 1
// (the chunks, alpha from the fog ramp by each vertex's explored value, over the
// parchment), at fade 0 (the satellite tiles, their DXT3 alpha rewritten from the
// explored map) and half way (both). The border shading darkens the left edge, where
// the world's valid rectangle begins. QV_UPDATE_GOLDEN=1 writes the
// goldens anew; look at each before committing.
#include <gtest/gtest.h>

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

} // namespace GmMapViewPictureTestLocal
