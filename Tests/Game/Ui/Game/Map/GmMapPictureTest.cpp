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
#include "Tests/Game/Ui/Game/Map/GmMapPictures.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestWorld.h"

namespace GmMapPictureTestLocal {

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
    std::unique_ptr<FrTestArchive> m_archive;
};

TEST_F(GmMapPictureTest, MissionPictureWithBorderShadingAtTwoPositions) {
    GmMapWriteMissionPictureFile();
    GmMapTestWorld w;
    w.rows[20].imageFileId = GM_MAP_MISSION_PICTURE_FILE;
    const std::vector<std::vector<uint32_t>> pictures = GmMapDrawMissionPicture(m_device, 20);
    ASSERT_EQ(pictures.size(), 2u) << "the layer has its picture";
    for (unsigned i = 0; i < 2; ++i)
        ExpectPicture(pictures[i], g_gmMapMissionViews[i].Golden(), g_gmMapMissionViews[i].name);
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
