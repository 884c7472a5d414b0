// The built-in material of the impostor pictures: written here with the material-file
// writer (material data, version 4: one layer of the picture for devices without
// programs, and one technique "medium" of one pass whose vertex program places the
// quad, moves its texture coordinates into the picture's rectangle and works out the
// haze, and whose pixel program mixes the haze colour over the picture), kept by the
// program as bytes in Engine/Model/MdlImpostorData.inc, which must equal what this
// writer gives (QV_UPDATE_GOLDEN=1 writes it anew; read the difference before
// committing it). The record must pass the material-data check and make a material.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Model/MdlImpostorLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Fixtures/VsAssembler.h"

#include <cstdio>

namespace MdlImpostorDataTestLocal {

namespace {

// c0-c3 grWorldViewProj, c4-c6 grWorld, c8-c10 grWorldView, c12-c13 grTexTrans0 (the
// two rows of the texture transform), c15 grHazeHeight and c16 grHazeParams (scale
// and offset of the height and of the view depth). oD0.a carries how much of the
// picture stays clear of haze.
const char* const kVertexProgram = R"(vs_1_1
def c17, 1, 0, 0, 0
dcl_position v0
dcl_texcoord v7
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
m4x3 r1.xyz, v0, c8
mov r2.xy, v7
mov r2.z, c17.x
dp3 oT0.x, r2, c12
dp3 oT0.y, r2, c13
mad r3.x, r1.z, c16.x, c16.y
mad r3.y, r0.z, c15.x, c15.y
max r3.xy, r3, c17.y
min r3.xy, r3, c17.x
mul r3.w, r3.x, r3.y
add oD0.w, c17.x, -r3.w
mov oD0.xyz, c17.x
)";

// ps.1.1: r0 = lerp(grHazeColor, t0, v0.a), the picture's own alpha.
constexpr uint32_t kPs11 = 0xFFFF0101, kEnd = 0x0000FFFF;
constexpr uint32_t kTex = 0x42, kLrp = 0x12, kMov = 0x01;
constexpr uint32_t kT0 = 0xB00F0000, kSrcT0 = 0xB0E40000, kSrcT0Alpha = 0xB0FF0000;
constexpr uint32_t kR0Color = 0x80070000, kR0Alpha = 0x80080000, kSrcV0Alpha = 0x90FF0000, kSrcC0 = 0xA0E40000;
const std::vector<uint32_t> kPixelProgram = {
    kPs11, kTex, kT0, kLrp, kR0Color, kSrcV0Alpha, kSrcT0, kSrcC0, kMov, kR0Alpha, kSrcT0Alpha, kEnd,
};

// Texture-coordinate set 0 through its texture matrix; the pass flag that uploads the
// matrices; render states 15 (alpha test), 19 and 20 (blend factors), 24 and 25 (alpha
// reference and test) and 27 (blending), their values in that order.
constexpr uint32_t kTexGenSetThroughMatrix = 0x8000, kPassTextureMatrices = 0x800;
constexpr uint32_t kBlendStateMask = 1u << 15 | 1u << 19 | 1u << 20 | 1u << 24 | 1u << 25 | 1u << 27;
constexpr uint32_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kCmpGreaterEqual = 7;

std::vector<uint8_t> Record() {
    MaterialHeaderFields header;
    header.textureCount = 1;
    header.texArrayRange = 1;
    header.texTransformRange = 1;
    MaterialShaderData shader;
    shader.samplers.push_back({0, 0, {}});
    shader.shaders.push_back(WriteShaderRecord(kPixelProgram, {{"grHazeColor", 0, 1}}));
    shader.shaders.push_back(WriteShaderRecord(VsAssembleText(kVertexProgram), {
                                                                                   {"grWorldViewProj", 0, 4},
                                                                                   {"grWorld", 4, 3},
                                                                                   {"grWorldView", 8, 3},
                                                                                   {"grTexTrans0", 12, 2},
                                                                                   {"grHazeHeight", 15, 1},
                                                                                   {"grHazeParams", 16, 1},
                                                                               }));
    MaterialPass pass;
    pass.samplers = {0};
    pass.pixelShader = 0;
    pass.vertexShader = 1;
    // The quad's texture coordinates go through the material's transform 0 (the
    // picture's rectangle of its sheet): without it every quad would show the sheet's
    // corner. The picture's clear surround is blended away and tested out.
    pass.texGen = {kTexGenSetThroughMatrix};
    pass.texTransform = {0};
    pass.flags = kPassTextureMatrices;
    pass.renderStates = {kBlendStateMask, 0, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, 1, kCmpGreaterEqual, 1};
    shader.techniques.push_back({"medium", 0x101, 0x101, {pass}});
    MaterialFileLayer layer;
    layer.texTransform = 0;
    return WriteMaterialFile({MaterialHeaderChunk(header),
                              MaterialLayerChunk({layer}),
                              {MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shader)}});
}

std::string Include() {
    const std::vector<uint8_t> bytes = Record();
    std::string text = "// Written by the impostor tests (QV_UPDATE_GOLDEN=1); do not edit.\n";
    text += SourceByteArray("const uint8_t g_impostorMaterial", bytes);
    text += "const unsigned g_impostorMaterialBytes = sizeof g_impostorMaterial;\n";
    return text;
}

} // namespace

TEST(MdlImpostorData, TheProgramKeepsTheRecordThisWriterGives) {
    ASSERT_FALSE(VsAssembleText(kVertexProgram).empty());
    MdlExpectKeptSource("Engine/Model/MdlImpostorData.inc", Include());
    const std::vector<uint8_t> bytes = Record();
    ASSERT_EQ(g_impostorMaterialBytes, bytes.size());
    EXPECT_EQ(memcmp(g_impostorMaterial, bytes.data(), bytes.size()), 0);
}

class MdlImpostorDataTest : public MdlApiFixture {};

TEST_F(MdlImpostorDataTest, TheRecordPassesTheMaterialDataCheckAndMakesAMaterial) {
    EXPECT_EQ(GrMaterialDataCheck(g_impostorMaterial, g_impostorMaterialBytes), nullptr);
    HGrTexture picture = GrBuildSolidTexture(0xFF808080);
    const int32_t slot = 0;
    s_log.clear();
    HGrMaterial material =
        GrMaterialCreateFromData(g_impostorMaterialBytes, g_impostorMaterial, 1, &picture, 1, &slot, 0x40);
    EXPECT_TRUE(material);
    EXPECT_TRUE(s_log.empty()) << (s_log.empty() ? "" : s_log.front());
    HandleCloseSafe(material);
    HandleClose(picture);
}

} // namespace MdlImpostorDataTestLocal
