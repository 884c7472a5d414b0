// Material files drawn through the graphics core and the Direct3D 9 back end: the back
// end asks the core for the material's shader chunk, builds the compiled technique and
// applies its shaders, sampler block and pass state to the draw (full profile, read
// from the stand-in's call log, and a two-pass technique as a golden picture). A device
// without pixel shaders skips such techniques, and the material draws through its
// layer chunk (minimal profile, golden pictures).
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/OsPath.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace Dx9MaterialFileFrameTestLocal {

namespace {

using namespace dx9frame;
using dx9test::Calls;
using dx9test::Has;

constexpr uint32_t kBackground = 0xFF000000;
const std::vector<uint32_t> kPixelTokens = {0xFFFF0101, 0x0000FFFF}; // ps_1_1, nothing but its end

// A technique that needs pixel shaders 1.1: one pass with the pixel shader, the
// generated vertex shader, a sampler block on texture 0 (clamped in u, point
// magnification), alpha reference 0x42 and clockwise culling.
MaterialShaderData TechniqueData() {
    MaterialShaderData d;
    d.shaders = {WriteShaderRecord(kPixelTokens)};
    d.samplers = {{0, 1u << D3DSAMP_ADDRESSU | 1u << D3DSAMP_MAGFILTER, {D3DTADDRESS_CLAMP, D3DTEXF_POINT}}};
    MaterialPass pass;
    pass.samplers = {0};
    pass.pixelShader = 0;
    pass.vertexShader = 1; // shaderCount: the generated shader
    pass.texGen = {0};
    pass.renderStates = {1u << D3DRS_ALPHAREF, 0, 0x42};
    pass.flags = 0x2;
    d.techniques = {{"high", 0x101, 0, {pass}}};
    return d;
}

std::vector<uint8_t> MaterialBytes(uint8_t textures, const std::vector<MaterialFileLayer>& layers,
                                   uint16_t headerFlags = 0) {
    MaterialHeaderFields header;
    header.textureCount = textures;
    header.flags = headerFlags;
    header.levelMasks[0] = header.levelMasks[1] = header.levelMasks[2] = header.levelMasks[3] = (1u << textures) - 1;
    const MaterialChunk shaders{MaterialFourCc("DX9S"), WriteMaterialShaderPayload(TechniqueData())};
    return WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk(layers), shaders});
}

class Dx9MaterialFileFrameTest : public Dx9FrameFixture {
protected:
    // The material from a plain file written with the bytes.
    HGrMaterial FileMaterial(const std::string& name, const std::vector<uint8_t>& bytes,
                             const std::vector<HGrTexture>& textures) {
        const std::string posix = TestTempDir() + "/" + name;
        EXPECT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
        char16_t path[MAX_PATH];
        EXPECT_TRUE(OsPathFromPosix(posix.c_str(), path, MAX_PATH));
        HGrMaterial material =
            GrMaterialCreateFromFile(path, (unsigned)textures.size(), textures.data(), 0, nullptr, 0);
        EXPECT_NE(material, nullptr);
        m_handles.push_back(material);
        return material;
    }
    HGrTexture Texture(unsigned kind, uint32_t seed) {
        HGrTexture texture = CorpusTexture(kind, 16, seed);
        EXPECT_NE(texture, nullptr);
        m_handles.push_back(texture);
        return texture;
    }
    // A square facing the camera, 6 units wide at depth 5, with one coordinate set
    // running 0..1 over it.
    HGrModel Square(HGrMaterial material, uint32_t color) {
        const float p[4][5] = {{-3, -3, 5, 0, 1}, {-3, 3, 5, 0, 0}, {3, 3, 5, 1, 0}, {3, -3, 5, 1, 1}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), p, 6, indices, 0);
        EXPECT_NE(geoset, nullptr);
        m_handles.push_back(geoset);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        const float rect[4] = {-100, -75, 100, 75}; // 90 degrees wide at depth 100
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100);
        const void* geometry = geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        EXPECT_NE(model, nullptr);
        GrModelSetColor(model, &color);
        Keep(model);
        return model;
    }
};

class Dx9MaterialFileFullTest : public Dx9MaterialFileFrameTest {
protected:
    const char* Profile() const override { return "full"; }
};

TEST_F(Dx9MaterialFileFullTest, AFileMaterialsTechniqueIsAppliedToItsDraw) {
    ASSERT_TRUE(OpenDevice());
    MaterialFileLayer layer;
    const std::vector<uint8_t> bytes = MaterialBytes(1, {layer});
    HGrModel model = Square(FileMaterial("technique.kmat", bytes, {Texture(IMG_CORPUS_PHOTO, 6)}), 0xFFFFFFFF);
    PlatD3d9LogClear();
    DrawFrame({model}, kBackground);

    // The draw's calls in order: the pass's render states and cull mode, its sampler
    // block, the pixel shader made from the record and set, the material's texture on
    // sampler 0, then the draw, which the stand-in shades with the pixel shader.
    const char* const expected[] = {
        "SetRenderState(state=ALPHAREF, value=66)",
        "SetRenderState(state=CULLMODE, value=2)",
        "SetSamplerState(sampler=0, state=1, value=3)",
        "SetSamplerState(sampler=0, state=5, value=1)",
        "CreatePixelShader(version=0xffff0101) -> D3D_OK",
        "SetPixelShader(shader=#",
        "SetTexture(sampler=0, texture=#",
        "DrawIndexedPrimitive(",
    };
    std::string log;
    size_t next = 0;
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
        const std::string line = PlatD3d9LogLine(i);
        log += line + "\n";
        if (next < std::size(expected) && line.compare(0, strlen(expected[next]), expected[next]) == 0)
            ++next;
    }
    EXPECT_EQ(next, std::size(expected)) << "missing: " << (next < std::size(expected) ? expected[next] : "") << "\n"
                                         << log;
    const std::vector<std::string> draws = Calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(Has(draws[0], "unsupported")) << draws[0];
}

// ps_1_1 programs: the texture as it is, and its complement (tex t0; mov r0, t0 / 1-t0).
const std::vector<uint32_t> kPlainTokens = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001,
                                            0x800F0000, 0xB0E40000, 0x0000FFFF};
const std::vector<uint32_t> kComplementTokens = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001,
                                                 0x800F0000, 0xB6E40000, 0x0000FFFF};

// Two passes over the same geometry: the first culls nothing and draws the texture
// through a sampler block that the anisotropy upgrade takes; the second (drawn where
// the first left its depth) culls counter-clockwise triangles and draws the complement
// through a block that asks for point minification, which the upgrade leaves alone.
MaterialShaderData TwoPassData() {
    MaterialShaderData d;
    d.shaders = {WriteShaderRecord(kPlainTokens), WriteShaderRecord(kComplementTokens)};
    d.samplers = {{0, 0, {}}, {0, 1u << D3DSAMP_MINFILTER, {D3DTEXF_POINT}}};
    MaterialPass plain, complement;
    plain.samplers = {0};
    plain.pixelShader = 0;
    plain.vertexShader = 2; // shaderCount: the generated shader
    plain.texGen = {0};
    plain.flags = 0; // cull mode 1, none
    complement = plain;
    complement.samplers = {1};
    complement.pixelShader = 1;
    complement.flags = 0x1; // cull mode 3, counter-clockwise
    d.techniques = {{"high", 0x101, 0, {plain, complement}}};
    return d;
}

// Both profiles draw the same file: the full one through the technique, the minimal
// one through the layer (the texture as it is).
class Dx9MaterialFileTechniqueTest : public Dx9MaterialFileFrameTest,
                                     public ::testing::WithParamInterface<const char*> {
protected:
    const char* Profile() const override { return GetParam(); }
};

// Two receding strips of floor, the left one wound counter-clockwise on the screen and
// the right one clockwise, their texture repeated along them.
TEST_P(Dx9MaterialFileTechniqueTest, ATwoPassTechniqueDrawsEachPassWithItsCullModeAndSamplers) {
    const bool full = strcmp(GetParam(), "full") == 0;
    m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_ANISOTROPY, 1);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));

    MaterialFileLayer layer;
    MaterialHeaderFields header;
    header.textureCount = 1;
    header.levelMasks[0] = header.levelMasks[1] = header.levelMasks[2] = header.levelMasks[3] = 1;
    const MaterialChunk shaders{MaterialFourCc("DX9S"), WriteMaterialShaderPayload(TwoPassData())};
    const std::vector<uint8_t> bytes =
        WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk({layer}), shaders});
    HGrMaterial material = FileMaterial("twopass.kmat", bytes, {Texture(IMG_CORPUS_EDGES, 5)});

    // x, y, z, u, v: the left strip from x -4.2 to -0.2, the right one from 0.2 to 4.2,
    // both at height -1.5 from depth 2 to 40.
    const float p[8][5] = {{-4.2f, -1.5f, 2, 0, 0},  {-0.2f, -1.5f, 2, 2, 0},  {-4.2f, -1.5f, 40, 0, 20},
                           {-0.2f, -1.5f, 40, 2, 20}, {0.2f, -1.5f, 2, 0, 0},   {4.2f, -1.5f, 2, 2, 0},
                           {0.2f, -1.5f, 40, 0, 20},  {4.2f, -1.5f, 40, 2, 20}};
    const uint16_t indices[12] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6};
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), p, 12, indices, 0);
    ASSERT_NE(geoset, nullptr);
    m_handles.push_back(geoset);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float rect[4] = {-100, -75, 100, 75};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100);
    const void* geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    const uint32_t white = 0xFFFFFFFF;
    GrModelSetColor(model, &white);
    Keep(model);

    PlatD3d9LogClear();
    std::vector<uint32_t> pixels = DrawFrame({model}, kBackground);
    for (uint32_t& pixel : pixels) // the back buffer holds no alpha: the picture is opaque
        pixel |= 0xFF000000u;
    for (const std::string& draw : Calls("DrawIndexedPrimitive"))
        EXPECT_FALSE(Has(draw, "unsupported")) << draw;
    EXPECT_EQ(Calls("CreatePixelShader").size(), full ? 2u : 0u);
    ExpectPicture(pixels,
                  full ? "Tests/Engine/Gr/Dx9/MaterialFileTechnique.png"
                       : "Tests/Engine/Gr/Dx9/MaterialFileTechniqueLayers.png",
                  full ? "material-file-technique" : "material-file-technique-layers");
    if (!full)
        return;
    // The left strip (clockwise on the screen) shows the complement drawn sharp by
    // point sampling, the right one the texture drawn smooth by the anisotropic upgrade.
    const std::vector<std::string> states = Calls("SetSamplerState");
    std::string all;
    for (const std::string& line : states)
        all += line + "\n";
    EXPECT_NE(all.find("state=6, value=3"), std::string::npos) << "MINFILTER anisotropic on the first pass\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Profiles, Dx9MaterialFileTechniqueTest, ::testing::Values("full", "minimal"));

// Without pixel shaders the technique is skipped and the two layers draw: a photo-like
// texture, multiplied by an edge pattern that is itself tinted by the model's
// constant colour.
TEST_F(Dx9MaterialFileFrameTest, WithoutPixelShadersTheLayersDraw) {
    ASSERT_TRUE(OpenDevice());
    MaterialFileLayer base, tinted;
    tinted.op = 12;           // modulate
    tinted.flags = 0x2 | 0x4; // the texture modulated by its argument, the constant colour
    tinted.texture = 1;
    // Header flag 0x20: the material reads the constant colour, so the draw sends it.
    const std::vector<uint8_t> bytes = MaterialBytes(2, {base, tinted}, 0x20);
    HGrMaterial material =
        FileMaterial("layers.kmat", bytes, {Texture(IMG_CORPUS_PHOTO, 6), Texture(IMG_CORPUS_EDGES, 3)});
    HGrModel model = Square(material, 0xFF40C0FF);
    PlatD3d9LogClear();
    const std::vector<uint32_t> pixels = DrawFrame({model}, kBackground);
    EXPECT_TRUE(Calls("CreatePixelShader").empty());
    const std::vector<std::string> draws = Calls("DrawIndexedPrimitive");
    ASSERT_FALSE(draws.empty());
    for (const std::string& draw : draws)
        EXPECT_FALSE(Has(draw, "unsupported")) << draw;
    ExpectPicture(pixels, "Tests/Engine/Gr/Dx9/MaterialFileLayers.png", "material-file-layers");

    // The constant argument is the model's colour (red a quarter, blue whole): with
    // white instead, red at least doubles and blue stays.
    const uint32_t white = 0xFFFFFFFF;
    GrModelSetColor(model, &white);
    const std::vector<uint32_t> untinted = DrawFrame({model}, kBackground);
    for (const uint32_t at : {40 * kWidth + 60, 80 * kWidth + 100}) {
        const uint32_t tint = pixels[at], none = untinted[at];
        EXPECT_GE(none >> 16 & 0xFF, 2 * (tint >> 16 & 0xFF)) << std::hex << tint << " " << none;
        EXPECT_EQ(none & 0xFF, tint & 0xFF) << std::hex << tint << " " << none;
    }
}

} // namespace

} // namespace Dx9MaterialFileFrameTestLocal
