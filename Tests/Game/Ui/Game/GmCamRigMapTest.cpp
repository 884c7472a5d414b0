// The camera rig on a map written to a file and loaded through the map facade: a terrain
// ridge, and beyond it a wall prop whose solid is in the map's sight data. A focus walks
// across the ridge and past the wall for ten seconds of frames; the trace of eye, target
// and fov is the same on two runs and equals the golden text. One frame of the walk, the
// eye over the ridge's crest looking down at a marker at the focus, is drawn from the rig's
// eye and target through the Direct3D 9 back end on the reference rasteriser and equals
// its golden picture. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes both goldens again on
// a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/Model.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Engine/Map/Props/PropsSettleTextures.h"
#include "Tests/Engine/Map/Props/PropsBoxModel.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PropRecordWriter.h"
#include "Tests/Fixtures/SightChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Game/Ui/Game/GmCamMapFrame.h"
#include "Tests/Support/GoldenFile.h"

namespace GmCamRigMapTestLocal {

constexpr const char* kGolden = "Tests/Game/Ui/Game/Golden/";
constexpr uint32_t kWallId = 0x7D01, kMarkerId = 0x7D02;
constexpr uint32_t kWallTexture = 0x7D11, kMarkerTexture = 0x7D12;
constexpr float kGround = -100.0f; // z of the ground away from the ridge (z down)

// The wall: 40 units thick across x = 600, 600 long in y and 600 high, standing on the
// ground; the walk passes it at y = 10.
constexpr float kWallAt[3] = {600.0f, 0.0f, kGround};
constexpr float kWallHalf[2] = {20.0f, 300.0f}, kWallHeight = 600.0f;

// The walk: ten seconds of frames of 1/60 s along y = 10, 5 units a frame from x = -1500.
constexpr int kFrames = 600;
constexpr float kWalkY = 10.0f;
float WalkX(int frame) {
    return -1500.0f + 5.0f * (float)frame;
}
// The frame drawn: the focus past the crest, the eye above it.
constexpr int kDrawnFrame = 395;

// 64 x 64 samples over {-3072, -3072, 3072, 3072}; ground 100 below zero with a ridge
// 300 high across the middle column, eight samples wide. Its slopes are lit apart from
// the plain, the western one bright and the eastern one dark, so that the picture tells
// the three apart.
float RidgeHeight(unsigned column, unsigned) {
    const float t = 1.0f - std::fabs((float)column - 32.0f) / 4.0f;
    return kGround - 300.0f * (t > 0.0f ? t : 0.0f);
}
char RidgeIntensity(unsigned column) {
    return (char)(column < 28 || column > 36 ? 170 : column < 32 ? 240 : column == 32 ? 200 : 90);
}

std::string RidgeTerrain() {
    TerrainBloated t = TerrainBloated::Flat(64, 64, 0);
    size_t i = 0;
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 2; ++cx)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned c = 0; c < 32; ++c, ++i) {
                    t.heights[i] = RidgeHeight(32 * cx + c, 32 * cy + r);
                    t.intensity[i] = RidgeIntensity(32 * cx + c);
                }
    return t.Body();
}

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// The props: the wall, and a marker standing where the focus is in the drawn frame.
std::string PropsBody() {
    PropRecordDesc wall, marker;
    wall.nameIndex = 0;
    memcpy(wall.position, kWallAt, sizeof(kWallAt));
    marker.nameIndex = 1;
    marker.position[0] = WalkX(kDrawnFrame);
    marker.position[1] = kWalkY;
    marker.position[2] = kGround;
    return PropWriteBloatedBody({wall, marker});
}

// The wall's solid in the sight data: the wall model's box, placed by the rows that take
// the world into the model (a shift by the prop's position), in both query classes (the
// camera asks class 4).
std::string SightBody() {
    const float box[6] = {-kWallHalf[0], -kWallHalf[1], -kWallHeight, kWallHalf[0], kWallHalf[1], 0.0f};
    ScwPlacement placement;
    for (unsigned i = 0; i < 3; ++i)
        placement.rows[i][3] = -kWallAt[i];
    const std::array<float, 4> extent = {kWallAt[0] - kWallHalf[0], kWallAt[1] - kWallHalf[1],
                                         kWallAt[0] + kWallHalf[0], kWallAt[1] + kWallHalf[1]};
    const std::vector<uint8_t> bytes =
        ScwFrame(ScwMakeBlobs(ScwBuildTree({extent}), {placement}, {ScwModel{{ScwBox(box, 4 | 8)}}}));
    return std::string(bytes.begin(), bytes.end());
}

class GmCamRigMapTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
        MapSeamResetVis();
        MapWaterResetStatics();
        ModelSetNoTextureWait(1);
        ASSERT_TRUE(OpenDevice());
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kWallId,
                        PropsTestBoxModel(Path(kWallTexture), kWallHalf[0], kWallHalf[1], kWallHeight, false));
        MdlAddToArchive(&builder, kMarkerId, PropsTestBoxModel(Path(kMarkerTexture), 15, 80, false));
        const std::pair<uint32_t, ImgFileBytes> textures[] = {
            {kWallTexture, MdlPictureTexture([](unsigned x, unsigned y) {
                 return ((x / 4 + y / 4) & 1) ? 0xFFB0B0B8u : 0xFF707078u;
             })},
            {kMarkerTexture, MdlPictureTexture([](unsigned, unsigned) { return 0xFFE02020u; })},
        };
        for (const auto& [id, bytes] : textures)
            builder.AddFile(id, 0, ArchiveBytes(bytes.begin(), bytes.end()));
        const ArchiveBytes image = builder.Build();
        m_archivePath = MapTestFile("Qv.dat", image);
        ASSERT_FALSE(m_archivePath.empty());
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);

        MapFileWriter file;
        file.Header();
        file.Body(MAP_KIND_PARAMS, MapFileWriter::ParamsBody(-3072, -3072, 3072, 3072, 0x03000000));
        file.Body(MAP_KIND_TERRAIN, RidgeTerrain());
        file.Body(MAP_KIND_PROPS, PropsBody());
        file.Dependencies(MAP_KIND_PROPS, {Path(kWallId), Path(kMarkerId)});
        file.Body(MAP_KIND_SIGHT, SightBody());
        ASSERT_EQ(MapTestCreate("CamRidge.map", file.String()), 1);
        // The profile follows the ground as it is drawn: let the terrain build its
        // detail around the walk as a view from above would.
        TrnTerrain* terrain = (TrnTerrain*)MapGetContext()->terrain;
        ASSERT_TRUE(terrain);
        const float camera[3] = {0, 0, -2000}, look[3] = {0, 10, 0};
        TrnSetBudget(terrain, 2);
        for (unsigned f = 0; f < 50 && (f == 0 || terrain->tasks.total); ++f)
            TrnUpdateFrame(terrain, camera, look, 1);
        GmCamRigSetQueries(nullptr); // the facade
    }
    void TearDown() override {
        MapDestroy();
        ModelSetNoTextureWait(0);
        ModelPurgeUnused();
        MapSeamResetAnswers();
        if (m_archive)
            HandleClose(m_archive);
        while (!m_archivePath.empty() && ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        Dx9FrameFixture::TearDown();
    }

    // Walks frames [from, to) of 1/60 s, from a reset rig when from is 0; a trace line
    // every fifth frame, floats as hex.
    static std::string Walk(GmCamRig* rig, int from, int to) {
        if (from == 0) {
            GmCamRigReset(rig, 1.0471976f);
            rig->pitchKind = GM_CAM_PITCH_CURVE;
            rig->goalDistance = 600.0f;
        }
        std::string trace;
        for (int frame = from; frame < to; ++frame) {
            const float x = WalkX(frame);
            const MapPoint at = {x, kWalkY, 0, 0};
            const float focus[3] = {x, kWalkY, MapGetAltitude(at, 0.0f) - 80.0f};
            const float facing[2] = {1.0f, 0.0f};
            GmCamRigUpdate(rig, 1.0f / 60.0f, 6.0f, focus, facing, 0.9f);
            if (frame % 5 == 0)
                trace += GoldenLine("%3d eye %a %a %a target %a %a %a fov %a", frame, rig->eye.current[0],
                                    rig->eye.current[1], rig->eye.current[2], rig->target.current[0],
                                    rig->target.current[1], rig->target.current[2], rig->fov.current);
        }
        return trace;
    }

    // The map from eye towards target with the rig's fov across the picture.
    std::vector<uint32_t> Draw(const float eye[3], const float target[3], float fov) {
        TArray<HGrModel> models(16), extra(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        GmCamMapFrame(eye, target, fov, (float)dx9frame::kWidth / dx9frame::kHeight, &models, &extra, &clear,
                      &color);
        PropsSettleTextures();
        for (IProps::Prop* prop : ((Props*)MapGetContext()->props)->propArray)
            EXPECT_TRUE(prop->model) << "every prop is in view";
        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), extra.begin(), extra.end());
        return DrawFrame(list, clear ? color : 0xFF8098B0);
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
};

TEST_F(GmCamRigMapTest, AWalkOverARidgeAndPastAWallTracesTheSameEveryRun) {
    GmCamRig first, second;
    std::string trace = Walk(&first, 0, 480);
    // The focus 95 units past the wall: the eye is drawn in to the wall's near face.
    EXPECT_NEAR(first.eye.goal[0], kWallAt[0] + kWallHalf[0], 0.01f);
    trace += Walk(&first, 480, kFrames);
    EXPECT_EQ(trace, Walk(&second, 0, kFrames));
    ExpectSourceFile(std::string(kGolden) + "CamRidgeWalk.txt", trace);
}

TEST_F(GmCamRigMapTest, OverTheRidgeTheEyeSeesTheFocusAndTheWallBeyond) {
    GmCamRig rig;
    Walk(&rig, 0, kDrawnFrame + 1);
    const MapPoint crest = {0, kWalkY, 0, 0};
    ASSERT_LT(rig.eye.current[0], 0.0f) << "the eye behind the crest";
    ASSERT_LT(rig.eye.current[2], MapGetAltitude(crest, 0.0f)) << "and above it";
    const std::vector<uint32_t> picture = Draw(rig.eye.current, rig.target.current, rig.fov.current);
    ExpectPicture(picture, std::string(kGolden) + "CamRidgeView.png", "CamRidgeView");
}

} // namespace GmCamRigMapTestLocal
