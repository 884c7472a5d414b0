// The wall drawing of a maze plane, seen from above through the Direct3D 9 back end on the
// reference rasteriser, against its golden picture.
#include "Engine/Map/Path/PathLocal.h"

#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"

namespace PathWallPictureTestLocal {

namespace {

class PathWallPicture : public dx9frame::Dx9FrameFixture {
protected:
    void TearDown() override {
        dx9frame::Dx9FrameFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
};

} // namespace

TEST_F(PathWallPicture, MazeWallsFromAbove) {
    ASSERT_TRUE(OpenDevice());
    // Six bricks of 100 x 80 in each of four rows: 600 x 320 units.
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(PcwMakeMaze(6, 4, 100, 80, 7).plane))));
    ASSERT_TRUE(path.path);
    PathToggleDebugModel(path.path, 0xFF30E060);
    TArray<HGrModel> models;
    PathAddDebugModel(path.path, &models);
    ASSERT_EQ(models.Count(), 1u);
    GrTransformStartup();
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // z grows downward, so the eye looks down from negative z; north (+y) is up the picture.
    const float eye[3] = {300, 160, -500}, target[3] = {300, 160, 0}, up[3] = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float screen[4] = {-320, -240, 320, 240};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, screen, 1000);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(models[0], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetView(models[0]);
    const std::vector<uint32_t> pixels = DrawFrame({models[0]}, 0xFF202020);
    ExpectPicture(pixels, "Tests/Engine/Map/Golden/PathWalls.png", "PathWalls");
}

} // namespace PathWallPictureTestLocal
