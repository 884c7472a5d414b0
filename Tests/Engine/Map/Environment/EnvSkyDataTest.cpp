// The sky's built-in material data, for shader devices without material programs:
// written here with the material-file writer from the sky's own programs (one
// technique "low" of one pass: the sky's vertex program and its pixel program, one
// sampler a texture), with the fixed-function layers of the same blend for devices
// that cannot run the technique. The program keeps the bytes in
// Engine/Map/Environment/EnvSkyData.inc, which must equal what this writer gives
// (QV_UPDATE_GOLDEN=1 writes it anew; read the difference before committing it).
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace EnvSkyDataTestLocal {

namespace {

std::vector<uint32_t> Tokens(unsigned program) {
    unsigned bytes = 0;
    const uint32_t* tokens = EnvSkyProgramTokens(program, &bytes);
    return tokens ? std::vector<uint32_t>(tokens, tokens + bytes / 4) : std::vector<uint32_t>();
}

std::vector<ShaderRecordConstant> Constants() {
    std::vector<ShaderRecordConstant> constants;
    for (uint32_t i = 0; i < 8; ++i)
        constants.push_back({g_envSkyConstantNames[i], i, 1});
    return constants;
}

// Record 0 and 1: the first dome with one and two layers (ramp and sky texture a
// layer, sort code 2: sort order 3); 2 and 3: the second dome (one texture a layer,
// sort code 4: sort order 7). The layers are the fixed-function blend of the same
// textures: each layer's sky over its ramp, the second layer added by the model colour.
std::vector<uint8_t> Record(unsigned record) {
    const bool first = record < 2;
    const unsigned layers = record % 2 + 1;
    const unsigned textures = first ? 2 * layers : layers;
    MaterialHeaderFields header;
    header.textureCount = (uint8_t)textures;
    header.texArrayRange = 1;
    header.sortCode = first ? 2 : 4;
    std::vector<MaterialFileLayer> fixed;
    if (first) {
        // File operation 6 is the core's 7 (blend by the texture's alpha).
        const uint32_t flags[4] = {0x300, 0xB00, 0x312, 0xB12};
        for (unsigned i = 0; i < textures; ++i)
            fixed.push_back({i ? 6u : 0u, 0, -1, flags[i], (int32_t)i});
    } else {
        for (unsigned i = 0; i < textures; ++i)
            fixed.push_back({i ? 6u : 0u, 0, -1, i ? 0x312u : 0x300u, (int32_t)i});
    }
    MaterialShaderData shader;
    MaterialPass pass;
    for (unsigned i = 0; i < textures; ++i) {
        shader.samplers.push_back({i, 0, {}});
        pass.samplers.push_back(i);
    }
    shader.shaders.push_back(WriteShaderRecord(Tokens(first ? layers - 1 : 1 + layers), Constants()));
    shader.shaders.push_back(WriteShaderRecord(Tokens(first ? 5 : 4), Constants()));
    pass.pixelShader = 0;
    pass.vertexShader = 1;
    shader.techniques.push_back({"low", 0x101, 0x101, {pass}});
    return WriteMaterialFile({MaterialHeaderChunk(header),
                              MaterialLayerChunk(fixed),
                              {MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shader)}});
}

std::string Include() {
    std::string text = "// Written by the sky tests (QV_UPDATE_GOLDEN=1); do not edit.\n";
    for (unsigned r = 0; r < 4; ++r) {
        const std::vector<uint8_t> bytes = Record(r);
        text += SourceByteArray("const uint8_t g_envSkyRecord" + std::to_string(r), bytes);
    }
    text += "const EnvSkyRecord g_envSkyRecords[4] = {\n";
    for (unsigned r = 0; r < 4; ++r)
        text += "    {g_envSkyRecord" + std::to_string(r) + ", sizeof g_envSkyRecord" + std::to_string(r) + "},\n";
    text += "};\n";
    return text;
}

TEST(EnvSkyData, TheProgramKeepsTheRecordsThisWriterGives) {
    for (unsigned p = 0; p < 6; ++p)
        ASSERT_FALSE(Tokens(p).empty()) << p;
    ExpectSourceFile("Engine/Map/Environment/EnvSkyData.inc", Include());
    for (unsigned r = 0; r < 4; ++r) {
        const std::vector<uint8_t> bytes = Record(r);
        ASSERT_EQ(g_envSkyRecords[r].bytes, bytes.size()) << r;
        EXPECT_EQ(memcmp(g_envSkyRecords[r].data, bytes.data(), bytes.size()), 0) << r;
        EXPECT_EQ(GrMaterialDataCheck(g_envSkyRecords[r].data, g_envSkyRecords[r].bytes), nullptr) << r;
    }
}

} // namespace

} // namespace EnvSkyDataTestLocal
