// The water's fallback material record, for devices with shaders but without material
// programs: written here with the material-file writer (material data, version 4: one
// layer of the pattern for devices the technique does not suit, and one technique
// "medium" of one pass computing the water's pass A, its pattern perturbed too and
// the haze worked out in its own vertex program), kept by the program as bytes in
// Engine/Map/Water/WaterMaterialData.inc, which must equal what this writer gives
// (QV_UPDATE_GOLDEN=1 writes it anew; read the difference before committing it).
// The record must pass the material-data check, its programs the stand-in's
// decoders, and it must make a material of the four textures and three slots.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Fixtures/VsAssembler.h"
#include "Tests/Support/GoldenFile.h"

#include <cstdio>
#include <cstring>

namespace WaterRecordTestLocal {

namespace {

// c0-c3 grWorldViewProj, c4-c6 grWorld, c8-c10 grWorldView, c12-c14, c15-c17 and
// c18-c20 the texture transforms of coordinates 0, 1 and 3 (perturbation, reflection,
// pattern; three rows each), c21 grCameraPosition, c22 waterFresnel, c23 grHazeParams
// (scale and offset of the view depth). oD0.a carries how much stays clear of haze.
const char* const kWaterRecordVertex = R"(vs_1_1
def c24, 1, 0, 0, 0
dcl_position v0
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
m4x3 r1.xyz, v0, c8
mov r1.w, c24.x
dp4 oT0.x, r1, c12
dp4 oT0.y, r1, c13
dp4 oT1.x, r1, c15
dp4 oT1.y, r1, c16
dp4 oT1.w, r1, c17
dp4 oT3.x, r1, c18
dp4 oT3.y, r1, c19
add r2.xyz, r0, -c21
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.z, r2.z, r2.w
mul oT2.xy, r2.z, c22.x
mad oD0.w, -r1.z, c23.z, c23.w
mov oD0.xyz, c24.x
)";

// ps.1.1, pass A with the pattern moved by the du/dv map as well: c0 waterPattern,
// c1 waterAbsorption, c2 grHazeColor, c3 one.
const std::vector<uint32_t> kWaterRecordPixel = {
    0xFFFF0101,                                                             // ps.1.1
    0x00000051, 0xA00F0003, 0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000, // def c3, 1, 1, 1, 1
    0x00000042, 0xB00F0000,                                                 // tex t0 (perturbation du, dv)
    0x00000043, 0xB00F0001, 0xB0E40000,                                     // texbem t1, t0 (reflection)
    0x00000042, 0xB00F0002,                                                 // tex t2 (fresnel)
    0x00000043, 0xB00F0003, 0xB0E40000,                                     // texbem t3, t0 (pattern)
    0x00000005, 0x800F0000, 0xB0E40003, 0xA0E40000,                         // mul r0, t3, c0
    0x00000005, 0x80080001, 0xB0FF0002, 0xA0FF0001,                         // mul r1.a, t2.a, c1.a
    0x00000005, 0x80070001, 0xB0E40001, 0xA0E40001,                         // mul r1.rgb, t1, c1
    0x00000005, 0x80070001, 0x80E40001, 0x80FF0001,                         // mul r1.rgb, r1, r1.a
    0x00000005, 0x80080001, 0x86FF0000, 0x86FF0001,                         // mul r1.a, 1-r0.a, 1-r1.a
    0x00000012, 0x80070000, 0x80FF0000, 0x80E40000, 0x80E40001,             // lrp r0.rgb, r0.a, r0, r1
    0x00000012, 0x80070000, 0x90FF0000, 0x80E40000, 0xA0E40002,             // lrp r0.rgb, v0.a, r0, c2
    0x00000004, 0x80080000, 0x81FF0001, 0x90FF0000, 0xA0FF0003,             // mad r0.a, -r1.a, v0.a, c3.a
    0x0000FFFF,                                                             // end
};

std::vector<uint8_t> WaterRecord() {
    MaterialHeaderFields header;
    header.textureCount = 4;
    header.texArrayRange = 1;
    header.texTransformRange = 3;
    MaterialShaderData shader;
    for (uint32_t i = 0; i < 4; ++i)
        shader.samplers.push_back({i, 0, {}});
    shader.shaders.push_back(WriteShaderRecord(
        kWaterRecordPixel, {{"waterPattern", 0, 1}, {"waterAbsorption", 1, 1}, {"grHazeColor", 2, 1}}));
    shader.shaders.push_back(WriteShaderRecord(VsAssembleText(kWaterRecordVertex), {{"grWorldViewProj", 0, 4},
                                                                                    {"grWorld", 4, 3},
                                                                                    {"grWorldView", 8, 3},
                                                                                    {"grTexTrans0", 12, 3},
                                                                                    {"grTexTrans1", 15, 3},
                                                                                    {"grTexTrans3", 18, 3},
                                                                                    {"grCameraPosition", 21, 1},
                                                                                    {"waterFresnel", 22, 1},
                                                                                    {"grHazeParams", 23, 1}}));
    MaterialPass pass;
    pass.samplers = {0, 1, 2, 3};
    pass.pixelShader = 0;
    pass.vertexShader = 1;
    // Coordinates 0 to 3: the perturbation (transform 0), the reflection (transform 1,
    // projected, with the bump matrix), the fresnel coordinate (no transform) and the
    // pattern (transform 2, with the bump matrix).
    pass.texGen = {0x8000, 0x10000, 0xFFFFFFFF, 0x8000};
    pass.texTransform = {0, 0x101, -1, 0x102};
    shader.techniques.push_back({"medium", 0x101, 0x101, {pass}});
    MaterialFileLayer layer;
    layer.texTransform = 2;
    layer.texture = 3;
    return WriteMaterialFile({MaterialHeaderChunk(header),
                              MaterialLayerChunk({layer}),
                              {MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shader)}});
}

std::string WaterRecordInclude() {
    const std::vector<uint8_t> bytes = WaterRecord();
    std::string text = "// Written by the water tests (QV_UPDATE_GOLDEN=1); do not edit.\n";
    text += SourceByteArray("const uint8_t g_waterMaterial", bytes);
    text += "const unsigned g_waterMaterialBytes = sizeof g_waterMaterial;\n";
    return text;
}

} // namespace

TEST(WaterRecord, TheProgramKeepsTheRecordThisWriterGives) {
    ASSERT_FALSE(VsAssembleText(kWaterRecordVertex).empty());
    ExpectSourceFile("Engine/Map/Water/WaterMaterialData.inc", WaterRecordInclude());
    const std::vector<uint8_t> bytes = WaterRecord();
    ASSERT_EQ(g_waterMaterialBytes, bytes.size());
    EXPECT_EQ(memcmp(g_waterMaterial, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(GrMaterialDataCheck(g_waterMaterial, g_waterMaterialBytes), nullptr);
}

TEST(WaterRecord, ItsProgramsPassTheStandInsDecoders) {
    const char* rule = nullptr;
    const std::vector<uint32_t> vertex = VsAssembleText(kWaterRecordVertex);
    PlatVsProgram* vs =
        PlatVsDecode(vertex.data(), (UINT)vertex.size(), {D3DVS_VERSION(1, 1), PLAT_VS_TEMPS, 96}, &rule);
    EXPECT_NE(vs, nullptr) << (rule ? rule : "");
    PlatVsFree(vs);
    // texbem, which the stand-in has no use for, read as tex (and a nop).
    std::vector<uint32_t> pixel = kWaterRecordPixel;
    for (size_t i = 0; i + 2 < pixel.size(); ++i)
        if (pixel[i] == 0x00000043) {
            pixel[i] = 0x00000042;
            pixel[i + 2] = 0;
        }
    PlatPsProgram* ps = PlatPsDecode(pixel.data(), (UINT)pixel.size(), {D3DPS_VERSION(1, 1), 1.0f}, &rule);
    EXPECT_NE(ps, nullptr) << (rule ? rule : "");
    PlatPsFree(ps);
}

class WaterRecordTest : public GrViewTestBase {};

TEST_F(WaterRecordTest, WithoutMaterialProgramsTechniqueThreeComesFromTheRecord) {
    const uint32_t id = GrDeviceDeref(nullptr)->m_id;
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    const uint32_t caps = WATER_CAPS_RENDER_TARGETS | WATER_CAPS_PIXEL_SHADERS | WATER_CAPS_VERTEX_SHADERS;
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps, 0);
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024, 0);
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768, 0);
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x10000000, 0);
    MapWater* water = MapWaterCreate();
    for (uint32_t technique : {3u, 4u}) {
        MapWaterParams p = {};
        p.radius = 33941.0f;
        p.values[WATER_FRESNEL] = 0.5f;
        p.values[WATER_SPECULAR] = technique == 4 ? 1.0f : 0.0f;
        p.values[WATER_NOISE_SCALE] = 1.0f;
        p.values[WATER_SPECULAR_SIZE] = 0.5f;
        p.absorptionColor = 0xC080B0D0;
        p.patternColor = 0x60808080;
        const float focus[3] = {}, light[3] = {0, 0, 1};
        const uint8_t sun[3] = {255, 255, 255};
        uint32_t reflection = 0;
        s_log.clear();
        MapWaterUpdate(water, 0.25f, focus, light, sun, &p, &reflection);
        EXPECT_EQ(water->m_technique, technique);
        ASSERT_TRUE(water->m_material[0]);
        EXPECT_TRUE(s_log.empty()) << (s_log.empty() ? "" : s_log.front());
        EXPECT_EQ(reflection, 1u);
    }
    MapWaterDestroy(water);
}

} // namespace WaterRecordTestLocal
