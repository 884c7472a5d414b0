// The ground drawn: a terrain of 4 x 4 chunks (a ramp, a ridge and a basin) is loaded, the
// camera placed over it and the per-frame update run at budget 2 until its queues are
// dry; the chunk models it collects, lit by one directional light, are drawn through the
// Direct3D 9 back end on the reference rasteriser in the minimal profile and equal their
// golden picture and command stream; with the debug overlay on, a second golden picture.
// QV_GROUND_PNG=<path> also writes <path>-Ground.png and <path>-GroundOverlay.png.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"
#include "Tests/Engine/Map/Terrain/TrnShadowFields.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace TrnGroundFrameTestLocal {

namespace {

constexpr const char* kGroundGolden = "Tests/Engine/Map/Terrain/Golden/";

// Heights (z, up is negative) of sample (x, y) of 128 x 128: a ramp rising to the east, a
// ridge running from north-west to south-east and a round basin in the south-west.
float GroundHeight(uint32_t x, uint32_t y) {
    const double fx = x, fy = y;
    const double ramp = 12.0 * fx;
    const double across = (fx - fy - 10.0) / 9.0;
    const double ridge = 1400.0 * std::exp(-across * across);
    const double bx = (fx - 34.0) / 16.0, by = (fy - 90.0) / 16.0;
    const double basin = -1300.0 * std::exp(-(bx * bx + by * by));
    return (float)-(ramp + ridge + basin);
}

// Whether global shadow bit (x, y), 8 a cell, lies in one of two authored rectangles: one
// across the ridge in the north, one over the basin's rim, each across chunk borders.
bool GroundShadowBit(int x, int y) {
    return (x >= 8 * 20 + 3 && x < 8 * 52 && y >= 8 * 6 && y < 8 * 20 + 5) ||
           (x >= 8 * 40 && x < 8 * 70 + 4 && y >= 8 * 60 + 2 && y < 8 * 76);
}

// The stored shadow field of the 4 x 4 chunks: each chunk's bitmap covers its cells and a
// border cell around them, so the bits past a chunk's edge repeat its neighbours'.
std::string GroundShadowField() {
    std::string field;
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            std::vector<uint8_t> bitmap(TRN_SHADOW_BITMAP_BYTES, 0);
            for (int by = 0; by < (int)TRN_SHADOW_TEXELS; ++by)
                for (int bx = 0; bx < (int)TRN_SHADOW_TEXELS; ++bx)
                    if (GroundShadowBit(8 * (32 * cx - 1) + bx, 8 * (32 * cy - 1) + by))
                        bitmap[by * TRN_SHADOW_STRIDE + bx / 8] |= (uint8_t)(0x80 >> (bx % 8));
            field += TrnShadowFieldRecord(bitmap, std::vector<uint8_t>(TRN_SHADOW_MASK_BYTES, 0));
        }
    return field;
}

// shaded false: fully lit light maps, so that the pictures show the relief and the
// materials alone; true: the slopes' intensities under the terrain's light angle, the
// two shadow rectangles and a dark violet shadow colour.
TrnTerrain* GroundTerrain(bool shaded = false) {
    TerrainBloated bloated = TerrainBloated::Flat(128, 128, 0);
    bloated.range = 8 * 3072.0f; // the window reaches every chunk from south of the terrain
    bloated.intensity.assign(bloated.intensity.size(), (char)255);
    for (uint32_t cy = 0; cy < 4; ++cy)
        for (uint32_t cx = 0; cx < 4; ++cx)
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i)
                    bloated.heights[((cy * 4 + cx) * 32 + j) * 32 + i] = GroundHeight(32 * cx + i, 32 * cy + j);
    if (shaded) {
        const uint32_t dims[2] = {128, 128};
        const float lightDir[3] = {std::cos(bloated.lightAngle), 0, std::sin(bloated.lightAngle)};
        TArray<uint8_t> intensity;
        TrnIntensityBuild(dims, lightDir, bloated.heights.data(), &intensity);
        bloated.intensity.assign((const char*)intensity.Data(), intensity.Count());
        bloated.shadows = GroundShadowField();
        bloated.shadowColor = 0x3010; // red 6, green 0, blue 16
    }
    return TrnImportFixture(bloated);
}

class TrnGroundFrame : public dx9frame::Dx9FrameFixture {
protected:
    void TearDown() override {
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
        Dx9FrameFixture::TearDown();
    }

    // Frames at budget 2 until the queues are dry.
    void Settle() {
        TrnSetBudget(m_terrain, 2);
        for (unsigned frame = 0; frame < 50 && (frame == 0 || m_terrain->tasks.total); ++frame)
            TrnUpdateFrame(m_terrain, kGroundEye, kGroundTarget, 1);
        ASSERT_EQ(m_terrain->tasks.total, 0u);
    }

    // The terrain loaded, the camera placed, the queues run dry.
    void LoadAndSettle(bool shaded = false) {
        m_terrain = GroundTerrain(shaded);
        ASSERT_NE(m_terrain, nullptr);
        Settle();

        // The frustum's rectangle at the far distance: 62 degrees across.
        const float frustum[4] = {-30000, -22500, 30000, 22500};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 50000);
        // Normals are not unit length (their z is -2): a dim sun keeps the slopes apart.
        HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0x7A7060, 1);
        const float direction[3] = {0.8f, -0.25f, 0.55f}; // low, from the west
        GrLightSetDirection(sun, direction, 1);
        GrLightSetSecondaryColor(sun, 0x262C38, 1);
        m_handles.push_back(sun);
    }

    void Look(const float eye[3], const float target[3]) {
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    }

    // South-west of the terrain, looking at its centre: the basin in front, the ridge across.
    static constexpr float kGroundEye[3] = {-4000, -4000, -9000};
    static constexpr float kGroundTarget[3] = {6144, 6144, -700};

    std::vector<HGrModel> Models() {
        TArray<HGrModel> collected;
        TrnCollectModels(m_terrain, 0, &collected);
        std::vector<HGrModel> models(collected.Data(), collected.Data() + collected.Count());
        GrModelsSetView((unsigned)models.size(), models.data());
        GrModelsSetCurrentLightZone((unsigned)models.size(), models.data());
        return models;
    }

    void Expect(const std::vector<uint32_t>& pixels, const char* name) {
        const char* out = getenv("QV_GROUND_PNG");
        if (out && *out) {
            const std::vector<uint8_t> bytes = D3dOpaqueBytes(pixels);
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-" + name + ".png").c_str(), bytes.data(),
                                           dx9frame::kWidth, dx9frame::kHeight));
        }
        ExpectPicture(pixels, std::string(kGroundGolden) + name + ".png", name);
    }

    TrnTerrain* m_terrain = nullptr;
};

} // namespace

TEST_F(TrnGroundFrame, TheSettledTerrainDrawsItsReliefAndItsDebugOverlay) {
    ASSERT_NE(OpenDevice(), nullptr);
    LoadAndSettle();
    Look(kGroundEye, kGroundTarget);
    std::vector<HGrModel> models = Models();
    ASSERT_EQ(models.size(), 16u);
    dx9frame::s_tapping = true;
    const std::vector<uint32_t> ground = DrawFrame(models, dx9frame::kMilestoneBackground);
    dx9frame::s_tapping = false;
    Expect(ground, "Ground");
    ExpectSourceFile(std::string(kGroundGolden) + "Ground.txt", dx9frame::s_stream);

    // Close over the corner where chunk (1, 1)'s middle column meets the top border of
    // chunk (1, 2), whose middle column goes on south.
    m_terrain->debugOverlay = 1;
    const float eye[3] = {4208, 5044, -1533}, target[3] = {4608, 6144, -533};
    Look(eye, target);
    models = Models();
    EXPECT_EQ(models.size(), 32u);
    Expect(DrawFrame(models, dx9frame::kMilestoneBackground), "GroundOverlay");

    m_terrain->debugOverlay = 0;
    EXPECT_EQ(Models().size(), 16u) << "switching the flag off closes the overlays";
}

// ---- the queries' pieces drawn over the ground ----------------------------------------------------------
namespace {

class TrnQueryFrame : public TrnGroundFrame {
protected:
    // A model of the geoset in a translucent solid colour, lifted by lift units.
    HGrModel Overlay(HGrGeoset geoset, uint32_t colour, float lift) {
        HGrTexture texture = GrBuildSolidTexture(colour);
        const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
        HandleClose(texture);
        const void* geometry = geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        m_handles.push_back(material);
        m_handles.push_back(model);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const float up[3] = {0, 0, -lift};
        GrTransformTranslate(GR_TRANSFORM_WORLD, up);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return model;
    }
    // The profile as a ribbon 160 units wide (the graphics core draws triangles only).
    HGrGeoset Ribbon(const TArray<MathVec3>& line) {
        std::vector<float> positions;
        std::vector<uint16_t> indices;
        for (unsigned i = 0; i + 1 < line.Count(); ++i) {
            const MathVec3 a = line[i], b = line[i + 1];
            const float dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
            if (length <= 0)
                continue;
            const float ox = -dy / length * 80, oy = dx / length * 80;
            const uint16_t base = (uint16_t)(positions.size() / 3);
            for (const MathVec3& p : {a, b})
                positions.insert(positions.end(), {p.x - ox, p.y - oy, p.z, p.x + ox, p.y + oy, p.z});
            for (uint16_t k : {0, 1, 2, 2, 1, 3})
                indices.push_back((uint16_t)(base + k));
        }
        HGrGeoset geoset = GrGeosetCreate((unsigned)positions.size() / 3, GR_FVF_POSITION, positions.data(),
                                          (unsigned)indices.size(), indices.data(), 0);
        m_handles.push_back(geoset);
        return geoset;
    }
};

} // namespace

TEST_F(TrnQueryFrame, ASelectionCircleAQuadrilateralAndALineProfileLieOnTheGround) {
    ASSERT_NE(OpenDevice(), nullptr);
    LoadAndSettle();
    Look(kGroundEye, kGroundTarget);
    HGrGeoset circle = nullptr, quad = nullptr;
    uint32_t hash = 0;
    bool changed = false;
    TrnQueryGeoCircle(m_terrain, MathCircle{4000, 5000, 400}, &circle, &hash, &changed);
    const MathVec2 corners[4] = {{7300, 5300}, {9600, 4100}, {8700, 2300}, {6400, 3500}}; // clockwise on the map
    uint32_t quadHash = 0;
    TrnQueryGeoQuad(m_terrain, corners, &quad, &quadHash, &changed);
    ASSERT_TRUE(circle && quad);
    m_handles.push_back(circle);
    m_handles.push_back(quad);
    TArray<MathVec3> line;
    ASSERT_TRUE(TrnQueryLine(m_terrain, MathVec2{1500, 10500}, MathVec2{11000, 2000}, &line));
    EXPECT_GT(line.Count(), 20u);

    std::vector<HGrModel> models = Models();
    for (HGrModel overlay : {Overlay(circle, 0xA0FF3020, 30), Overlay(quad, 0xA02060FF, 30),
                             Overlay(Ribbon(line), 0xE0FFE020, 40)})
        models.push_back(overlay);
    GrModelsSetView((unsigned)models.size(), models.data());
    Expect(DrawFrame(models, dx9frame::kMilestoneBackground), "GroundQueries");
}

// ---- the texturing's materials on the ground --------------------------------------------------------------
// The ground above is textured by the task runner and drawn with the plain record of
// each chunk (the tiles white until they are read). The alternate record doubles the
// lit ground; display mode 1 lays a test overlay over each chunk's colour.
namespace {

// A 16 x 16 overlay: translucent red squares of 4 x 4 texels on a clear ground.
HGrTexture TrnTestOverlay() {
    void** image = GrImageAlloc(GR_FORMAT_ARGB8888, ImgDims{16, 16}, 1, nullptr);
    uint32_t* texels = (uint32_t*)image[0];
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            texels[y * 16 + x] = ((x / 4 + y / 4) & 1) ? 0xC0E02010 : 0x00000000;
    return GrTextureCreate(image, GR_FORMAT_ARGB8888, ImgDims{16, 16}, 1,
                           GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);
}

} // namespace

TEST_F(TrnGroundFrame, TheAlternateRecordDoublesTheLitGroundAndTheOverlayModeShowsTheOverlay) {
    ASSERT_NE(OpenDevice(), nullptr);
    LoadAndSettle();
    Look(kGroundEye, kGroundTarget);
    const std::vector<uint32_t> standard = DrawFrame(Models(), dx9frame::kMilestoneBackground);

    TrnTexSetMaterialVariant(&m_terrain->tex, m_terrain, 1);
    const std::vector<uint32_t> alternate = DrawFrame(Models(), dx9frame::kMilestoneBackground);
    ASSERT_EQ(alternate.size(), standard.size());
    unsigned doubled = 0;
    for (size_t i = 0; i < standard.size(); ++i)
        for (unsigned shift : {0u, 8u, 16u}) {
            const int s = (int)(standard[i] >> shift & 0xFF), a = (int)(alternate[i] >> shift & 0xFF);
            if (s >= 128 || standard[i] == alternate[i])
                continue;
            ++doubled;
            EXPECT_LE(std::abs(a - 2 * s), 2) << "pixel " << i << " channel " << shift / 8;
        }
    EXPECT_GT(doubled, 1000u) << "the darker ground is compared";
    TrnTexSetMaterialVariant(&m_terrain->tex, m_terrain, 0);

    HGrTexture overlay = TrnTestOverlay();
    TrnTexSetOverlayTexture(m_terrain, overlay);
    HandleClose(overlay);
    TrnTexSetDisplayMode(m_terrain, 1);
    Expect(DrawFrame(Models(), dx9frame::kMilestoneBackground), "GroundOverlayMode");
    TrnTexSetDisplayMode(m_terrain, 0);
}

// ---- the ground shaded -------------------------------------------------------------------------------------
// The same ground with its intensities and two authored shadow rectangles: the shadows and
// the slopes turned from the light darken toward the shadow colour; a lower light angle
// relights every chunk and darkens the slopes facing away from it further.
TEST_F(TrnGroundFrame, TheShadowsAndTheSlopesShadeTheGroundAndFollowTheLightAngle) {
    ASSERT_NE(OpenDevice(), nullptr);
    LoadAndSettle(true);
    Look(kGroundEye, kGroundTarget);
    Expect(DrawFrame(Models(), dx9frame::kMilestoneBackground), "GroundShaded");

    TrnTexSetLightAngle(&m_terrain->tex, m_terrain, 0.3f);
    Settle();
    Expect(DrawFrame(Models(), dx9frame::kMilestoneBackground), "GroundShadedLowLight");
}

} // namespace TrnGroundFrameTestLocal
