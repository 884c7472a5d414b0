// A loaded map end to end: a flat terrain of 4 x 4 chunks, path data whose plane 1 is the
// walkable deck of a bridge prop, a wall prop and a low marker behind it. Screen-centre rays
// from three cameras pick the bridge's deck (plane 1), the ground behind the wall (the wall
// has no walkable layer) and nothing above the horizon; the altitude on the bridge's plane
// is its deck. A camera orbiting the marker puts the wall between them: the wall stays
// opaque for 1.5 s, fades to 0.2 and, once the camera has moved on, comes back. Frames drawn
// through the Direct3D 9 back end on the reference rasteriser equal their golden PNGs in
// Golden/. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes them again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Engine/Map/Props/PropsSettleTextures.h"
#include "Tests/Engine/Map/Props/PropsBoxModel.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace PropsOcclusionFrameTestLocal {

constexpr const char* kGolden = "Tests/Engine/Map/Props/Golden/";
constexpr uint32_t kBridgeId = 0x7C01, kWallId = 0x7C02, kMarkerId = 0x7C03;
constexpr uint32_t kBridgeTexture = 0x7C11, kWallTexture = 0x7C12, kMarkerTexture = 0x7C13;
const float kBridgeAt[3] = {-800, 1500, -150}, kWallAt[3] = {0, 0, 0}, kMarkerAt[3] = {400, 0, 0};
constexpr float kDeck = -170; // the slab's top: 20 units over its base

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

MdlDesc BoxModel(uint32_t textureId, float w, float h, bool deck) {
    return PropsTestBoxModel(Path(textureId), w, h, deck);
}

std::string PathBody() {
    PcwChunk chunk;
    chunk.planes = {PcwSquarePlane(-6144, -6144, 6144, 6144),
                    PcwSquarePlane(kBridgeAt[0] - 150, kBridgeAt[1] - 150, kBridgeAt[0] + 150, kBridgeAt[1] + 150)};
    chunk.propList = {0, 0}; // plane 1: layer 0 of prop 0, the bridge
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    return std::string(bytes.begin(), bytes.end());
}

class PropsOcclusionFrameTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
        MapSeamResetVis();
        // The water's scrolls and waves are the module's, carried from map to map: each
        // test starts them afresh, so its pictures do not depend on the tests before it.
        MapWaterResetStatics();
        ModelSetNoTextureWait(1);
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kBridgeId, BoxModel(kBridgeTexture, 150, 20, true));
        MdlAddToArchive(&builder, kWallId, BoxModel(kWallTexture, 60, 400, false));
        MdlAddToArchive(&builder, kMarkerId, BoxModel(kMarkerTexture, 40, 30, false));
        const std::pair<uint32_t, ImgFileBytes> textures[] = {
            {kBridgeTexture, MdlPictureTexture([](unsigned x, unsigned) { return (x / 2) & 1 ? 0xFF906030u : 0xFF704818u; })},
            {kWallTexture, MdlPictureTexture([](unsigned x, unsigned y) {
                 return ((x / 4 + y / 4) & 1) ? 0xFFB0B0B8u : 0xFF707078u;
             })},
            {kMarkerTexture, MdlPictureTexture([](unsigned, unsigned) { return 0xFFE02020u; })},
        };
        for (const auto& [id, bytes] : textures)
            builder.AddFile(id, 0, ArchiveBytes(bytes.begin(), bytes.end()));
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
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

    static Props* MapProps() {
        const MapContext* map = MapGetContext();
        return map ? map->props : nullptr;
    }

    // One frame of `elapsed` seconds from eye towards target; the picture when asked.
    std::vector<uint32_t> Frame(const float eye[3], const float target[3], float elapsed, bool draw) {
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        float direction[3];
        MapUpdate(elapsed, eye, target, up, direction);
        ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
        TArray<HGrModel> models(16), extra(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        MapCollectModels(elapsed, &models, &extra, &clear, &color);
        if (!draw)
            return {};
        PropsSettleTextures();
        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), extra.begin(), extra.end());
        return DrawFrame(list, clear ? color : 0xFF304050);
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
};

TEST_F(PropsOcclusionFrameTest, RayPicksAltitudesAndTheWallFadingAsTheCameraOrbits) {
    ASSERT_TRUE(OpenDevice());
    const std::string map = MapFileWriter()
                                .Header()
                                .Params(6144)
                                .Body(MAP_KIND_TERRAIN, TerrainBloated::Flat(128, 128, 0).Body())
                                .Body(MAP_KIND_PATH, PathBody())
                                .String();
    ASSERT_EQ(MapTestCreate("Occlusion.map", map), 1);
    Props* props = MapProps();
    ASSERT_TRUE(props);
    for (const auto& [id, at] : {std::pair{kBridgeId, kBridgeAt}, {kWallId, kWallAt}, {kMarkerId, kMarkerAt}}) {
        PropRecordDesc desc = PropsTestAt(at[0], at[1]);
        desc.position[2] = at[2];
        ASSERT_TRUE(PropsTestAdd(props, Path(id).c_str(), desc));
    }
    IProps::Prop* wall = props->propArray[1];

    // Screen-centre rays.
    const struct {
        const char* what;
        float eye[3], target[3];
        int hit;
        uint32_t plane;
        float point[3];
    } picks[] = {
        {"the bridge's deck", {-800, 1000, -900}, {-800, 1500, kDeck}, 1, 1, {-800, 1500, kDeck}},
        {"the ground behind the wall", {-800, 0, -250}, {800, 0, 0}, 1, 0, {800, 0, 0}},
        {"the sky", {0, -2000, -250}, {0, 0, -800}, 0, 0, {0, 0, 0}},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.what);
        Frame(p.eye, p.target, 0.05f, false);
        float direction[3] = {p.target[0] - p.eye[0], p.target[1] - p.eye[1], p.target[2] - p.eye[2]};
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        for (float& d : direction)
            d /= length;
        uint32_t plane = 99;
        float point[3] = {9, 9, 9};
        EXPECT_EQ(MapIntersectRay(p.eye, direction, &plane, point), p.hit);
        EXPECT_EQ(plane, p.plane);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_NEAR(point[i], p.point[i], 0.5f);
    }
    // The deck stands above the ground: the bridge's plane answers the deck, the ground 0.
    EXPECT_NEAR(MapGetAltitude({kBridgeAt[0], kBridgeAt[1], 1, 0}, 0), kDeck, 0.01f);
    EXPECT_NEAR(MapGetAltitude({kBridgeAt[0], kBridgeAt[1], 0, 0}, 0), 0, 0.01f);

    // The orbit about the marker: in 0.1 s frames from the side (90 degrees) to behind the
    // wall (180), held there for 2.5 s, and back to the side.
    const float target[3] = {kMarkerAt[0], kMarkerAt[1], -15};
    auto eyeAt = [&](float degrees, float eye[3]) {
        const float a = degrees * 3.14159265f / 180;
        eye[0] = target[0] + 1200 * std::cos(a);
        eye[1] = target[1] + 1200 * std::sin(a);
        eye[2] = -250;
    };
    float eye[3];
    for (float degrees = 90; degrees < 180; degrees += 15) {
        eyeAt(degrees, eye);
        Frame(eye, target, 0.1f, false);
    }
    EXPECT_EQ(wall->opacity, 1.0f);
    eyeAt(180, eye);
    const std::vector<uint32_t> hidden = Frame(eye, target, 0.1f, true);
    EXPECT_EQ(wall->opacity, 1.0f) << "the delay first";
    ExpectPicture(hidden, std::string(kGolden) + "PropsOcclusion1.png", "PropsOcclusion1");
    for (unsigned i = 0; i < 19; ++i)
        Frame(eye, target, 0.1f, false);
    const std::vector<uint32_t> faded = Frame(eye, target, 0.1f, true);
    EXPECT_EQ(wall->opacity, 0.2f);
    ExpectPicture(faded, std::string(kGolden) + "PropsOcclusion2.png", "PropsOcclusion2");
    for (float degrees = 165; degrees >= 90; degrees -= 15) {
        eyeAt(degrees, eye);
        Frame(eye, target, 0.1f, false);
    }
    for (unsigned i = 0; i < 5; ++i)
        Frame(eye, target, 0.1f, false);
    const std::vector<uint32_t> back = Frame(eye, target, 0.1f, true);
    EXPECT_EQ(wall->opacity, 1.0f) << "0.5 s of clear view, then 0.25 s of fading in";
    ExpectPicture(back, std::string(kGolden) + "PropsOcclusion3.png", "PropsOcclusion3");
}

} // namespace PropsOcclusionFrameTestLocal
