// TrnTexProgramText: the source of the terrain materials' built-in programs and records,
// from which the material tests write Engine/Map/Terrain/TrnTexMaterialData.inc
// (QV_UPDATE_GOLDEN=1 writes it anew; read the difference before committing it).
//
// Constant registers of every program, in the order the graphics core binds the names:
// c0-c3 grWorldViewProj (rows), c4-c6 grWorld (rows), c7 trnShinyHeight, c8 trnShinyStep,
// c9 grZhot (x 0, z 1), c10 trnShinyStrength, c11 grCamera, c12 trnShinyScale, c13
// trnConst0, c14 trnNScale. The pixel programs are ps.1.1 token lists written out with
// their instructions beside them; the vertex programs vs.1.1 text, their fog written
// by the graphics core's macro (the token 0xF000, its number, oFog.x) before the end.
//
// On devices without pixel programs the records draw through their layers: the ground
// modulated by the lit vertex colour, then the light map blended by its own alpha. With
// the shadow colour black that is c x (1 - a) x colour 0: the record's lit term without
// the shaded colour 1, which the fixed-function cascade does not carry (the alternate
// records double the ground first).
#pragma once

#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Fixtures/VsAssembler.h"
#include "Tests/Support/GoldenFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trntex {

// ---- pixel programs --------------------------------------------------------------------------------------
// Stages atlas (coordinates 0, 1, 2) and light map: c = lrp(s1.a, s1, s0), lrp(s2.a, s2, c);
// result = lrp(s3.a, colour 1 x c, colour 0 x c).
inline const std::vector<uint32_t> kPsPlainCells = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000042, 0xB00F0002,                                     // tex t2
    0x00000042, 0xB00F0003,                                     // tex t3
    0x00000012, 0x800F0000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0, t1.a, t1, t0
    0x00000012, 0x800F0000, 0xB0FF0002, 0xB0E40002, 0x80E40000, // lrp r0, t2.a, t2, r0
    0x00000005, 0x800F0001, 0x90E40001, 0x80E40000,             // mul r1, v1, r0
    0x00000005, 0x800F0000, 0x90E40000, 0x80E40000,             // mul r0, v0, r0
    0x00000012, 0x800F0000, 0xB0FF0003, 0x80E40001, 0x80E40000, // lrp r0, t3.a, r1, r0
    0x0000FFFF,
};

// Stages colour, light map: result = lrp(s1.a, colour 1 x s0, colour 0 x s0).
inline const std::vector<uint32_t> kPsPlainChunk = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000005, 0x800F0001, 0x90E40001, 0xB0E40000,             // mul r1, v1, t0
    0x00000005, 0x800F0000, 0x90E40000, 0xB0E40000,             // mul r0, v0, t0
    0x00000012, 0x800F0000, 0xB0FF0001, 0x80E40001, 0x80E40000, // lrp r0, t1.a, r1, r0
    0x0000FFFF,
};

// Stages shiny x 3, cube map: the normal from stage 0 into -1..1, turned by the rows in
// coordinates 1 to 3, reflects the eye vector in their fourth components.
inline const std::vector<uint32_t> kPsBumped = {
    0xFFFF0101,                                     // ps.1.1
    0x00000042, 0xB00F0000,                         // tex t0
    0x00000049, 0xB00F0001, 0xB8E40000,             // texm3x3pad t1, t0_bx2
    0x00000049, 0xB00F0002, 0xB8E40000,             // texm3x3pad t2, t0_bx2
    0x0000004B, 0xB00F0003, 0xB8E40000,             // texm3x3vspec t3, t0_bx2
    0x00000005, 0x800F0000, 0xB0E40003, 0x90E40000, // mul r0, t3, v0
    0x0000FFFF,
};

// Stage cube map at coordinates 0, times colour 0.
inline const std::vector<uint32_t> kPsReflect = {
    0xFFFF0101,                                     // ps.1.1
    0x00000042, 0xB00F0000,                         // tex t0
    0x00000005, 0x800F0000, 0xB0E40000, 0x90E40000, // mul r0, t0, v0
    0x0000FFFF,
};

// The records' own lit terms: c x sat((1 - a) colour 0 + colour 1), and the alternate
// 2 c x ((1 - a) colour 0 + colour 1).
inline std::vector<uint32_t> RecordPixel(bool cells, bool alternate) {
    std::vector<uint32_t> t = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000042, 0xB00F0001};
    uint32_t light = 0xB6FF0001; // 1 - t1.a
    if (cells) {
        t.insert(t.end(), {0x00000042, 0xB00F0002, 0x00000042, 0xB00F0003,                  // tex t2, t3
                           0x00000012, 0x800F0000, 0xB0FF0001, 0xB0E40001, 0xB0E40000,      // lrp r0, t1.a, t1, t0
                           0x00000012, 0x800F0000, 0xB0FF0002, 0xB0E40002, 0x80E40000}); // lrp r0, t2.a, t2, r0
        light = 0xB6FF0003; // 1 - t3.a
    } else
        t.insert(t.end(), {0x00000001, 0x800F0000, 0xB0E40000}); // mov r0, t0
    // mad[_sat] r1, 1 - a, v0, v1
    t.insert(t.end(), {0x00000004, alternate ? 0x800F0001u : 0x801F0001u, light, 0x90E40000, 0x90E40001});
    // mul[_x2] r0, r0, r1
    t.insert(t.end(), {0x00000005, alternate ? 0x810F0000u : 0x800F0000u, 0x80E40000, 0x80E40001, 0x0000FFFF});
    return t;
}

// The diagnostic records' second pass: grey everywhere.
inline const std::vector<uint32_t> kPsGrey = {
    0xFFFF0101,                                                             // ps.1.1
    0x00000051, 0xA00F0000, 0x3F000000, 0x3F000000, 0x3F000000, 0x3F000000, // def c0, .5, .5, .5, .5
    0x00000001, 0x800F0000, 0xA0E40000,                                     // mov r0, c0
    0x0000FFFF,
};

// ---- vertex programs -------------------------------------------------------------------------------------
// Position, world position W in r0 and the shiny weight into oD0.
inline const char* const kVsShinyHead = R"(vs_1_1
dcl_position v0
dcl_normal v3
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mad r1.x, r0.z, c7.x, c8.x
mul r1.x, r1.x, c8.y
max r1.x, r1.x, c9.x
min r1.x, r1.x, c9.z
mul r1.y, r1.x, r1.x
mad r1.z, c8.z, r1.x, c8.w
mul r1.z, r1.z, r1.y
add r1.z, c13.x, -r1.z
mul oD0, r1.z, c10
add r2.xyz, c11, -r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
)";

// Bumped reflection: coordinates 0 the scaled world position, 1 to 3 the rows of
// (k B, k T, k n) with E in their fourth components.
inline const char* const kVsBumpedBody = R"(mul oT0.xy, r0.xy, c12.x
mov r5.x, c9.x
mov r5.y, -v3.z
mov r5.z, v3.y
dp3 r5.w, r5, r5
rsq r5.w, r5.w
mul r5.xyz, r5, r5.w
mul r6.xyz, v3.zxyw, r5.yzxw
mad r6.xyz, v3.yzxw, r5.zxyw, -r6
mul oT1.xy, r6.xy, c14.x
mov oT1.z, r6.z
mov oT1.w, r2.x
mul oT2.xy, r5.xy, c14.x
mov oT2.z, r5.z
mov oT2.w, r2.y
mul oT3.xy, v3.xy, c14.x
mov oT3.z, v3.z
mov oT3.w, r2.z
)";

// Vertex reflection: coordinates 0 = 2 (E . N) N - E with N the world normal.
inline const char* const kVsReflectBody = R"(dp3 r3.x, v3, c4
dp3 r3.y, v3, c5
dp3 r3.z, v3, c6
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
dp3 r4.x, r2, r3
add r4.x, r4.x, r4.x
mad oT0.xyz, r4.x, r3, -r2
)";

// A vertex program's tokens with the fog macro (number) before the end token; without
// the macro when fogMacro is 0 (for the interpreter, which knows no macros).
inline std::vector<uint32_t> VertexProgram(bool bumped, uint32_t fogMacro) {
    std::vector<uint32_t> tokens =
        VsAssembleText(std::string(kVsShinyHead) + (bumped ? kVsBumpedBody : kVsReflectBody));
    if (fogMacro && !tokens.empty())
        tokens.insert(tokens.end() - 1, {0x0000F000, fogMacro, 0xC0010001});
    return tokens;
}

inline const char* const kConstantNames[15] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};

// ---- records -------------------------------------------------------------------------------------------
enum RecordKind { kPlain, kShiny, kReflect, kDiagnostic };

inline std::vector<uint8_t> Record(bool cells, RecordKind kind, bool alternate) {
    const unsigned ground = cells ? 4 : 2; // ground textures: atlas x 3 and light map, or colour and light map
    unsigned textures = ground + (kind == kShiny ? 2 : kind == kReflect ? 1 : 0);
    MaterialHeaderFields header;
    header.textureCount = (uint8_t)textures;
    header.texArrayRange = cells ? 4 : 1;
    header.flags = 0x2; // lit by the vertex colours
    std::vector<MaterialFileLayer> layers;
    for (unsigned i = 0; i < ground; ++i) {
        MaterialFileLayer layer;
        layer.texture = (int32_t)i;
        layer.texArray = cells ? (int32_t)i : 0;
        // In the file's own codes: op 6 blends by the texture's alpha; flags 0xC0 clamp
        // both axes, 0x10 | 0x2 modulate by the vertex colour, 0x200000 | 0x10 doubled.
        layer.op = i == 0 ? 0 : 6;
        layer.flags = 0xC0 | (i + 1 < ground ? (alternate ? 0x200010 : 0x12) : 0);
        layers.push_back(layer);
    }
    MaterialShaderData shader;
    for (uint32_t i = 0; i < textures; ++i)
        shader.samplers.push_back({i, 0, {}});
    std::vector<ShaderRecordConstant> bindings;
    for (uint32_t i = 0; i < 15; ++i)
        bindings.push_back({kConstantNames[i], i, 1});
    shader.shaders.push_back(WriteShaderRecord(RecordPixel(cells, alternate)));
    MaterialPass first;
    for (uint32_t i = 0; i < ground; ++i)
        first.samplers.push_back(i);
    first.pixelShader = 0;
    first.lighting = 1; // colours 0 and 1 from the vertex lighting
    MaterialTechnique technique{"medium", 0x101, 0, {first}};
    if (kind == kDiagnostic) {
        shader.shaders.push_back(WriteShaderRecord(kPsGrey));
        MaterialPass grey;
        grey.pixelShader = 1;
        technique.passes.push_back(grey);
    } else if (kind != kPlain) {
        const bool bumped = kind == kShiny;
        shader.shaders.push_back(WriteShaderRecord(bumped ? kPsBumped : kPsReflect));
        shader.shaders.push_back(WriteShaderRecord(VertexProgram(bumped, bumped ? 7 : 15), bindings));
        MaterialPass reflection;
        reflection.pixelShader = 1;
        reflection.vertexShader = 2;
        // The shiny texture (three coordinate sets) and the cube map, or the cube map alone.
        reflection.samplers = bumped ? std::vector<uint32_t>{ground, ground, ground, ground + 1}
                                     : std::vector<uint32_t>{ground};
        technique.passes.push_back(reflection);
        technique.minVertexShader = 0x101;
    }
    shader.techniques.push_back(technique);
    return WriteMaterialFile({MaterialHeaderChunk(header),
                              MaterialLayerChunk(layers),
                              {MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shader)}});
}

inline std::string WordArray(const std::string& name, const std::vector<uint32_t>& words) {
    std::string text = "extern const uint32_t " + name + "[] = {";
    for (size_t i = 0; i < words.size(); ++i) {
        char hex[24];
        snprintf(hex, sizeof hex, "%s0x%08X", i == 0 ? "\n    " : i % 8 ? ", " : ",\n    ", words[i]);
        text += hex;
    }
    text += ",\n};\n";
    return text + "extern const unsigned " + name + "Count = " + std::to_string(words.size()) + ";\n";
}

inline std::string MaterialDataInclude() {
    struct Named {
        const char* name;
        bool cells;
        RecordKind kind;
        bool alternate;
    } records[] = {
        {"s_trnRecChunk", false, kPlain, false},       {"s_trnRecChunkAlt", false, kPlain, true},
        {"s_trnRecChunkShiny", false, kShiny, false},  {"s_trnRecChunkReflect", false, kReflect, false},
        {"s_trnRecChunkDiag", false, kDiagnostic, false}, {"s_trnRecChunkDiagAlt", false, kDiagnostic, true},
        {"s_trnRecCells", true, kPlain, false},        {"s_trnRecCellsAlt", true, kPlain, true},
        {"s_trnRecCellsShiny", true, kShiny, false},   {"s_trnRecCellsReflect", true, kReflect, false},
        {"s_trnRecCellsDiag", true, kDiagnostic, false}, {"s_trnRecCellsDiagAlt", true, kDiagnostic, true},
    };
    std::string text = "// Written by the terrain's material tests (QV_UPDATE_GOLDEN=1) from\n"
                       "// Tests/Engine/Map/Terrain/TrnTexProgramText.h; do not edit.\n";
    std::string table = "extern const TrnRecordData g_trnRecords[TRN_RECORDS] = {\n";
    for (const Named& r : records) {
        text += SourceByteArray(std::string("static const uint8_t ") + r.name, Record(r.cells, r.kind, r.alternate));
        table += std::string("    {") + r.name + ", sizeof " + r.name + "},\n";
    }
    text += table + "};\n";
    text += WordArray("g_trnPsPlainCells", kPsPlainCells);
    text += WordArray("g_trnPsPlainChunk", kPsPlainChunk);
    text += WordArray("g_trnPsBumped", kPsBumped);
    text += WordArray("g_trnPsReflect", kPsReflect);
    text += WordArray("g_trnVsBumped", VertexProgram(true, 7));
    text += WordArray("g_trnVsReflect", VertexProgram(false, 15));
    return text;
}

} // namespace trntex
