// The built-in material records of the material construction: written here with the
// material-file writer (material data, version 4, one technique "high" of one pass with
// one ps.1.1 program reading "grModelColor"), kept by the program as bytes in
// Engine/Model/MdlTexData.inc, which must equal what this writer gives
// (QV_UPDATE_GOLDEN=1 writes it anew; read the difference before committing it). Each
// record must pass the graphics core's material-data check and make a material.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <cstdio>

namespace MdlTexDataTestLocal {

namespace {

// ps.1.1 tokens.
constexpr uint32_t kPs11 = 0xFFFF0101, kEnd = 0x0000FFFF;
constexpr uint32_t kTex = 0x42, kMul = 0x05, kLrp = 0x12, kMov = 0x01;
constexpr uint32_t kR0 = 0x800F0000, kR0x2 = 0x810F0000, kR0Alpha = 0x80080000;
constexpr uint32_t T(uint32_t n) {
    return 0xB00F0000 | n; // texture register as destination
}
constexpr uint32_t SrcT(uint32_t n) {
    return 0xB0E40000 | n;
}
constexpr uint32_t SrcTAlpha(uint32_t n) {
    return 0xB0FF0000 | n;
}
constexpr uint32_t kSrcR0 = 0x80E40000, kSrcC0 = 0xA0E40000;

struct BuiltinSource {
    const char* name;
    unsigned textures;
    bool level1; // modulate twice at texture level 1
    bool opaque; // sort order 2: alpha 1
};

const BuiltinSource kSources[MODEL_BUILTINS] = {
    {"kBlendSort2Level0", 2, false, true}, {"kBlendSort2Level1", 2, true, true}, {"kBlendLevel0", 2, false, false},
    {"kBlendLevel1", 2, true, false},      {"kThreeLevel1", 3, true, false},
};

// t1 blended over t0 by t1's alpha, a third texture modulated in, times grModelColor.
std::vector<uint32_t> Program(const BuiltinSource& s) {
    std::vector<uint32_t> t = {kPs11};
    for (uint32_t i = 0; i < s.textures; ++i)
        t.insert(t.end(), {kTex, T(i)});
    t.insert(t.end(), {kLrp, kR0, SrcTAlpha(1), SrcT(1), SrcT(0)});
    if (s.textures == 3)
        t.insert(t.end(), {kMul, s.level1 ? kR0x2 : kR0, kSrcR0, SrcT(2)});
    t.insert(t.end(), {kMul, s.level1 ? kR0x2 : kR0, kSrcR0, kSrcC0});
    if (s.opaque)
        t.insert(t.end(), {kMov, kR0Alpha, kSrcC0});
    t.push_back(kEnd);
    return t;
}

std::vector<uint8_t> Record(const BuiltinSource& s) {
    MaterialHeaderFields header;
    header.textureCount = (uint8_t)s.textures;
    header.texArrayRange = 1;
    MaterialShaderData shader;
    MaterialPass pass;
    for (uint32_t i = 0; i < s.textures; ++i) {
        shader.samplers.push_back({i, 0, {}});
        pass.samplers.push_back(i);
    }
    shader.shaders.push_back(WriteShaderRecord(Program(s), {{"grModelColor", 0, 1}}));
    pass.pixelShader = 0;
    shader.techniques.push_back({"high", 0x101, 0, {pass}});
    return WriteMaterialFile(
        {MaterialHeaderChunk(header), {MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shader)}});
}

std::string Include() {
    std::string text = "// Written by the material tests (QV_UPDATE_GOLDEN=1); do not edit.\n";
    for (const BuiltinSource& source : kSources) {
        const std::vector<uint8_t> bytes = Record(source);
        text += SourceByteArray("static const uint8_t " + std::string(source.name), bytes);
    }
    text += "const ModelBuiltinRecord g_modelBuiltinRecords[MODEL_BUILTINS] = {\n";
    for (const BuiltinSource& source : kSources)
        text += "    {" + std::string(source.name) + ", sizeof " + source.name + "},\n";
    text += "};\n";
    return text;
}

} // namespace

TEST(MdlTexData, TheProgramKeepsTheRecordsThisWriterGives) {
    MdlExpectKeptSource("Engine/Model/MdlTexData.inc", Include());
    for (unsigned i = 0; i < MODEL_BUILTINS; ++i) {
        const std::vector<uint8_t> bytes = Record(kSources[i]);
        ASSERT_EQ(g_modelBuiltinRecords[i].bytes, bytes.size()) << kSources[i].name;
        EXPECT_EQ(memcmp(g_modelBuiltinRecords[i].data, bytes.data(), bytes.size()), 0) << kSources[i].name;
    }
}

class MdlTexDataTest : public MdlApiFixture {};

TEST_F(MdlTexDataTest, EveryRecordPassesTheMaterialDataCheckAndMakesAMaterial) {
    HGrTexture textures[3] = {GrBuildSolidTexture(0xFFFF0000), GrBuildSolidTexture(0xFF00FF00),
                              GrBuildSolidTexture(0xFF0000FF)};
    for (unsigned i = 0; i < MODEL_BUILTINS; ++i) {
        const ModelBuiltinRecord& r = g_modelBuiltinRecords[i];
        EXPECT_EQ(GrMaterialDataCheck(r.data, r.bytes), nullptr) << kSources[i].name;
        s_log.clear();
        HGrMaterial material = GrMaterialCreateFromData(r.bytes, r.data, kSources[i].textures, textures, 0, nullptr, 0);
        EXPECT_TRUE(material) << kSources[i].name;
        EXPECT_TRUE(s_log.empty()) << kSources[i].name << ": " << (s_log.empty() ? "" : s_log.front());
        HandleCloseSafe(material);
    }
    for (HGrTexture t : textures)
        HandleClose(t);
}

} // namespace MdlTexDataTestLocal
