// The footprints' shader mode: the built-in material record is the one our material-file
// writer makes of its description (technique "high", one pass of a vertex and a pixel
// program, the six constants); a device whose capabilities ask for it gets footprints of
// the 56-byte vertex with the ground frame, their depth scaled by the surface's row; and
// one frame's decoded stream equals Golden/FootprintShaderFrame.txt.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/MaterialFileWriter.h"

#include <cmath>
#include <cstdio>

extern const uint8_t g_footprintMaterialRecord[];
extern const uint32_t g_footprintMaterialRecordBytes;

namespace {

// vs_1_1: dcl_position v0; dcl_texcoord v1; m4x4 oPos, v0, c0; mov oT0, v1.
const std::vector<uint32_t> kFootVertexTokens = {0xFFFE0101, 31,         0x80000000, 0x900F0000, 31,
                                                 0x80000005, 0x900F0001, 20,         0xC00F0000, 0x90E40000,
                                                 0xA0E40000, 1,          0xE00F0000, 0x90E40001, 0x0000FFFF};
// ps_1_1: tex t0; mov r0, t0.
const std::vector<uint32_t> kFootPixelTokens = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001,
                                                0x800F0000, 0xB0E40000, 0x0000FFFF};

std::vector<uint8_t> FootShaderMaterialBytes() {
    MaterialShaderData d;
    const std::vector<ShaderRecordConstant> constants = {{"grWorldViewProj", 0, 4}, {"grView", 4, 4},
                                                         {"grWorld", 8, 4},         {"grLightDirDir0", 12, 1},
                                                         {"grHazeHeight", 13, 1},   {"grHazeParams", 14, 1}};
    d.shaders = {WriteShaderRecord(kFootPixelTokens), WriteShaderRecord(kFootVertexTokens, constants)};
    d.samplers = {{0, 0, {}}};
    MaterialPass pass;
    pass.samplers = {0};
    pass.pixelShader = 0;
    pass.vertexShader = 1;
    pass.texGen = {0};
    // Blended over the ground (source alpha, its inverse) without writing depth.
    pass.renderStates = {1u << 14 | 1u << 19 | 1u << 20 | 1u << 27, 0, 0, 5, 6, 1};
    d.techniques = {{"high", 0x101, 0x101, {pass}}};
    MaterialHeaderFields header;
    header.textureCount = 1;
    MaterialFileLayer layer;
    layer.op = 14;
    layer.flags = 0x180;
    return WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk({layer}),
                              MaterialChunk{MaterialFourCc("DX9S"), WriteMaterialShaderPayload(d)}});
}

class AvFootprintShaderTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        m_caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
        SetCaps((m_caps & ~0x808200u) | 0x808000u);
        FootprintShutdown();
        FootprintInit();
        const MapPoint far = {9990, 9990, 1, 0};
        const float pos[3] = {9990, 9990, -555}, dir[2] = {1, 0};
        FootprintPlace(&far, pos, dir, 1.0f, 0);
    }
    void TearDown() override {
        SetCaps(m_caps);
        MapSeamResetSurfaces();
        AvTest::TearDown();
    }
    void SetCaps(uint32_t caps) {
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps, 0);
    }
    uint32_t m_caps = 0;
};

TEST_F(AvFootprintShaderTest, TheBuiltInRecordIsTheWritersMaterialOfTheDescription) {
    const std::vector<uint8_t> bytes = FootShaderMaterialBytes();
    const std::vector<uint8_t> built(g_footprintMaterialRecord,
                                     g_footprintMaterialRecord + g_footprintMaterialRecordBytes);
    if (built != bytes) {
        std::string text;
        char word[8];
        for (size_t i = 0; i < bytes.size(); ++i) {
            snprintf(word, sizeof(word), "0x%02X,%s", bytes[i], i % 16 == 15 ? "\n" : " ");
            text += word;
        }
        ADD_FAILURE() << "the record (" << bytes.size() << " bytes) should read:\n" << text;
    }
}

TEST_F(AvFootprintShaderTest, ShaderFootprintsCarryTheGroundFrameScaledByTheSurfacesRow) {
    ASSERT_TRUE(FootprintIsShaderMode());
    const struct {
        float x;
        uint32_t surface;
        float intensity;
        float v0; // the atlas row: the last row of the table takes the second
    } kCases[] = {{300, 4, 1.0f, 0.0f}, {500, 24, 0.1f, 0.0f}, {700, 44, 0.15f, 0.0f}, {900, 48, 4.0f, 0.5f}};
    for (const auto& c : kCases) {
        const float rect[4] = {c.x - 50, 0, c.x + 50, 1000};
        MapSeamAddSurface(0, rect, c.surface);
        const MapPoint where = {c.x, 70, 0, 0};
        const float pos[3] = {c.x, 70, 0}, dir[2] = {1, 0};
        FootprintPlace(&where, pos, dir, 1.0f, 0);
    }
    uint32_t out[5];
    HGrDynaset dynaset = nullptr;
    ASSERT_TRUE(FootprintGetChunk(0, 0, out, &dynaset));
    const CIGrDynaset* d = IGrDynasetDeref(dynaset);
    ASSERT_EQ(d->m_vertexSize, 56u);
    ASSERT_EQ(out[0], 4u * 4u);
    const float* v = (const float*)d->m_vertices.Data();
    float f = 1.0f;
    MathFastRecipSqrt(&f);
    for (unsigned k = 0; k < 4; ++k) {
        const float* first = v + 14 * 4 * k;
        SCOPED_TRACE(kCases[k].surface);
        // {x, y, z, N, E, G, u, v}: N up, E the side (3.5), G back along the walk (-7).
        EXPECT_FLOAT_EQ(first[5], -1.0f);
        EXPECT_NEAR(first[7], 3.5f * f * kCases[k].intensity * -1.0f, 1e-5f);
        EXPECT_NEAR(first[9], -7.0f * f * kCases[k].intensity, 1e-5f);
        EXPECT_EQ(first[13], kCases[k].v0);
    }
}

TEST_F(AvFootprintShaderTest, AFrameOfFootprintsInShaderModeEqualsItsGoldenStream) {
    for (unsigned n = 0; n < 3; ++n) {
        const MapPoint where = {500.0f + 40 * (float)n, 470, 0, 0};
        const float pos[3] = {where.x, where.y, 0}, dir[2] = {1, 0};
        FootprintPlace(&where, pos, dir, 1.0f, n & 1);
    }
    const float eye[3] = {500, 300, -300}, target[3] = {540, 470, 0};
    AvSetEye(eye, target);
    // The camera the footprints are seen through, whatever an earlier test left.
    const float up[3] = {0, 0, -1}, frustum[4] = {-1, -0.75f, 1, 0.75f};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
    GrDeviceFlush(nullptr);
    GrRecordingClearBuffers();
    TArray<HGrModel> list;
    FootprintCollectModels(0.016f, &list);
    ASSERT_EQ(list.Count(), 1u);
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
    GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
    GrDeviceEndFrame(nullptr);
    std::string stream;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        stream += GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrRecordingClearBuffers();
    GrExpectGolden("Tests/Game/AgentView/Golden", "FootprintShaderFrame", Canonical(stream, {}));
}

} // namespace
