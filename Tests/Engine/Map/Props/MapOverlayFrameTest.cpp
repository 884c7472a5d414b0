// Map overlays end to end: a hilly terrain of 2 x 2 chunks, path data whose plane 1 is the
// deck of a bridge prop, a circle overlay of two layers on the hills (a ring whose alpha
// pulses, and a cross that turns) and a rectangle overlay turned by its facing on the
// bridge's deck (a framed mat, blue on its -x half and orange on its +x half).
// Five frames of 0.3 s each, timed by the frames' own elapsed seconds, drawn through the
// Direct3D 9 back end on the reference rasteriser, equal their golden PNGs in Golden/; the
// ring's pulse and the cross's turn change from one to the next. QV_UPDATE_GOLDEN=1 (with
// QV_SOURCE_DIR) writes them again on a developer's machine.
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
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace MapOverlayFrameTestLocal {

constexpr const char* kGolden = "Tests/Engine/Map/Props/Golden/";
constexpr uint32_t kBridgeId = 0x7D01, kBridgeTexture = 0x7D11;
const float kBridgeAt[3] = {450, 350, -260};
constexpr float kDeck = -290; // the slab's top: 30 units over its base

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// 64 x 64 samples (2 x 2 chunks around the origin) of rolling hills up to 170 units high
// (up is -z), written in chunk order.
std::string HillyTerrain() {
    TerrainBloated t = TerrainBloated::Flat(64, 64, 0);
    for (unsigned row = 0; row < 64; ++row)
        for (unsigned col = 0; col < 64; ++col) {
            const float x = -3072.0f + 96.0f * (float)col, y = 3072.0f - 96.0f * (float)row;
            const float h = 70.0f * (1 + std::cos(x / 310.0f)) * (0.5f + 0.5f * std::sin(y / 420.0f + 0.6f)) +
                            30.0f * std::sin((x + y) / 190.0f);
            const unsigned chunk = (row / 32) * 2 + col / 32;
            t.heights[chunk * 1024 + (row % 32) * 32 + col % 32] = -h;
        }
    return t.Body();
}

std::string PathBody() {
    PcwChunk chunk;
    chunk.planes = {PcwSquarePlane(-3072, -3072, 3072, 3072),
                    PcwSquarePlane(kBridgeAt[0] - 150, kBridgeAt[1] - 150, kBridgeAt[0] + 150, kBridgeAt[1] + 150)};
    chunk.propList = {0, 0}; // plane 1: layer 0 of prop 0, the bridge
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    return std::string(bytes.begin(), bytes.end());
}

// A 32 x 32 ARGB texture drawn by a function of the texel's centre in [-1, 1].
HGrTexture Picture(const std::function<uint32_t(float u, float v)>& colour) {
    const ImgDims dims = {32, 32};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    uint32_t* texels = (uint32_t*)bits[0];
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x)
            texels[y * 32 + x] = colour(((float)x + 0.5f) / 16 - 1, ((float)y + 0.5f) / 16 - 1);
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

class MapOverlayFrameTest : public dx9frame::Dx9FrameFixture {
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
        MdlAddToArchive(&builder, kBridgeId, PropsTestBoxModel(Path(kBridgeTexture), 150, 30, true));
        const ImgFileBytes planks =
            MdlPictureTexture([](unsigned x, unsigned) { return (x / 2) & 1 ? 0xFF8A6A4Au : 0xFF6A4A30u; });
        builder.AddFile(kBridgeTexture, 0, ArchiveBytes(planks.begin(), planks.end()));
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
        for (HMapOverlay overlay : m_overlays)
            HandleCloseSafe(overlay);
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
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

    // One frame of `elapsed` seconds from eye towards target: the picture.
    std::vector<uint32_t> Frame(const float eye[3], const float target[3], float elapsed) {
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.1f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        float direction[3];
        MapUpdate(elapsed, eye, target, up, direction);
        ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
        TArray<HGrModel> models(16), extra(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        MapCollectModels(elapsed, &models, &extra, &clear, &color);
        PropsSettleTextures();
        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), extra.begin(), extra.end());
        return DrawFrame(list, 0xFF304050);
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
    std::vector<HMapOverlay> m_overlays;
    std::vector<HGrTexture> m_textures;
};

TEST_F(MapOverlayFrameTest, ARingOnTheHillsAndAMatOnTheBridgeOverFiveFrames) {
    ASSERT_TRUE(OpenDevice());
    const std::string map = MapFileWriter()
                                .Header()
                                .Params(3072)
                                .Body(MAP_KIND_TERRAIN, HillyTerrain())
                                .Body(MAP_KIND_PATH, PathBody())
                                .String();
    ASSERT_EQ(MapTestCreate("Overlays.map", map), 1);
    Props* props = MapGetContext()->props;
    ASSERT_TRUE(props);
    PropRecordDesc desc = PropsTestAt(kBridgeAt[0], kBridgeAt[1]);
    desc.position[2] = kBridgeAt[2];
    ASSERT_TRUE(PropsTestAdd(props, Path(kBridgeId).c_str(), desc));
    const float eye[3] = {100, -900, -700}, target[3] = {120, 150, -120};
    Frame(eye, target, 0); // the bridge's model is loaded as it comes into view

    // A yellow ring with a clear middle, and a red cross that shows the turn.
    m_textures.push_back(Picture([](float u, float v) {
        const float r = std::sqrt(u * u + v * v);
        return r > 0.7f && r < 0.95f ? 0xFFFFD020u : 0x00000000u;
    }));
    m_textures.push_back(Picture([](float u, float v) {
        const bool arm = (std::fabs(u) < 0.12f || std::fabs(v) < 0.12f) && std::sqrt(u * u + v * v) < 0.65f;
        return arm ? (u > 0.12f ? 0xFF40FF40u : 0xFFE03030u) : 0x00000000u;
    }));
    // A mat: blue on its -x half, orange on its +x half, in a white frame; clear outside, so
    // the clamped edge adds nothing beyond the rectangle.
    m_textures.push_back(Picture([](float u, float v) {
        if (std::fabs(u) > 0.93f || std::fabs(v) > 0.93f)
            return 0x00000000u;
        if (std::fabs(u) > 0.75f || std::fabs(v) > 0.6f)
            return 0xFFF0F0F0u;
        return u < 0 ? 0xE02060E0u : 0xE0FF8020u;
    }));

    const uint32_t ringFlags[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE | MAP_OVERLAY_LAYER_ALT_STAGE,
                                   MAP_OVERLAY_LAYER_ROTATION | MAP_OVERLAY_LAYER_ALT_STAGE};
    HMapOverlay ring = MapOverlayCreateCircle(220, 2, m_textures.data(), ringFlags);
    ASSERT_TRUE(ring);
    m_overlays.push_back(ring);
    const MapOverlayParam pulse[] = {{0, 0, 0.9f}, {0, 2, 0.8f}, {1, 6, 1.2f}};
    MapOverlaySetParams(ring, 3, pulse);
    const float north[2] = {0, 1};
    MapOverlaySetPosition(ring, MapPoint{-250, -100, 0, 0}, north);

    const float matRect[4] = {-110, -60, 110, 60};
    HMapOverlay mat = MapOverlayCreateRect(matRect, 1, &m_textures[2], nullptr);
    ASSERT_TRUE(mat);
    m_overlays.push_back(mat);
    const float diagonal[2] = {0.6f, 0.8f};
    MapOverlaySetPosition(mat, MapPoint{kBridgeAt[0], kBridgeAt[1], 1, 0}, diagonal);
    EXPECT_NEAR(MapGetAltitude({kBridgeAt[0], kBridgeAt[1], 1, 0}, 0), kDeck, 0.01f) << "the deck, over the hills";

    for (unsigned frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<uint32_t> picture = Frame(eye, target, 0.3f);
        MapOverlayState ringState{}, matState{};
        ASSERT_TRUE(MapOverlayGetState(ring, &ringState) && MapOverlayGetState(mat, &matState));
        EXPECT_TRUE(ringState.model && matState.model) << "both have a mesh";
        const std::string name = "MapOverlay" + std::to_string(frame);
        ExpectPicture(picture, std::string(kGolden) + name + ".png", name.c_str());
    }
}

} // namespace MapOverlayFrameTestLocal
