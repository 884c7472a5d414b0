// PostProcPassWriter: writes the post-processing pass records from their programs'
// source text: material data (version 4) with one sampler block per source texture,
// a vs_1_1 vertex program and a ps_2_0 pixel program (each put into tokens by the
// tests' assembler of its kind), and one technique "high" of one pass. The
// motion-blur pass blends with source alpha and one minus source alpha; the others
// write without blending.
//
// The program keeps the records as bytes (Engine/Services/PostProc/PostProcPassData.inc);
// PostProcPassWriteInclude turns the records into that file's text.
#pragma once

#include "Engine/Services/PostProc/PostProcLocal.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Fixtures/PsText.h"
#include "Tests/Fixtures/VsAssembler.h"

#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace postproc {

struct PassSource {
    const char* name; // the array's name in the include file
    unsigned textures;
    bool blend;
    const char* vertexProgram;
    std::vector<ShaderRecordConstant> vertexConstants;
    const char* pixelProgram;
    std::vector<ShaderRecordConstant> pixelConstants;
};

// ---- pixel programs (ps_2_0) ----------------------------------------------------------------
// c11 holds the luminance weights L = (0.2125, 0.7154, 0.0721); "BloomAmount" B is c0,
// "PostProcSaturation" c1, "PostProcTintColor" c2 and "PostProcTintColorComp" c3. The
// composites read the scene through t0 and s0 and the bloom through t1 and s1.
#define POSTPROC_PS_COMPOSITE_HEAD                                                                                     \
    "ps_2_0\n"                                                                                                         \
    "dcl t0.xy\n"                                                                                                      \
    "dcl t1.xy\n"                                                                                                      \
    "dcl_2d s0\n"                                                                                                      \
    "dcl_2d s1\n"                                                                                                      \
    "def c10, 2, 1, 0, 0\n"                                                                                            \
    "def c11, 0.2125, 0.7154, 0.0721, 0\n"                                                                             \
    "texld r0, t0, s0\n"                                                                                               \
    "texld r1, t1, s1\n"

// a = the mean of the four taps; out = a x lum(a) in every component.
inline const char* kPsDownsample = "ps_2_0\n"
                                   "dcl t0.xy\n"
                                   "dcl t1.xy\n"
                                   "dcl t2.xy\n"
                                   "dcl t3.xy\n"
                                   "dcl_2d s0\n"
                                   "def c10, 0.2125, 0.7154, 0.0721, 0.25\n"
                                   "texld r0, t0, s0\n"
                                   "texld r1, t1, s0\n"
                                   "texld r2, t2, s0\n"
                                   "texld r3, t3, s0\n"
                                   "add r0, r0, r1\n"
                                   "add r0, r0, r2\n"
                                   "add r0, r0, r3\n"
                                   "mul r0, r0, c10.w\n"
                                   "dp3 r1.x, r0, c10\n"
                                   "mul r0, r0, r1.x\n"
                                   "mov oC0, r0\n";
// The four taps weighted 0.147914, 0.487427, 0.328026 and 0.0366328.
inline const char* kPsBlur = "ps_2_0\n"
                             "dcl t0.xy\n"
                             "dcl t1.xy\n"
                             "dcl t2.xy\n"
                             "dcl t3.xy\n"
                             "dcl_2d s0\n"
                             "def c10, 0.147914, 0.487427, 0.328026, 0.0366328\n"
                             "texld r0, t0, s0\n"
                             "texld r1, t1, s0\n"
                             "texld r2, t2, s0\n"
                             "texld r3, t3, s0\n"
                             "mul r0, r0, c10.x\n"
                             "mad r0, r1, c10.y, r0\n"
                             "mad r0, r2, c10.z, r0\n"
                             "mad r0, r3, c10.w, r0\n"
                             "mov oC0, r0\n";
// scene + 2 B bloom.
inline const char* kPsBloom = POSTPROC_PS_COMPOSITE_HEAD "mul r2, c0, c10.x\n"
                                                         "mad r0, r2, r1, r0\n"
                                                         "mov oC0, r0\n";
// 1 - (1 - 2 B bloom) (1 - scene).
inline const char* kPsBloomSmooth = POSTPROC_PS_COMPOSITE_HEAD "mul r2, c0, c10.x\n"
                                                               "mul r2, r2, r1\n"
                                                               "sub r2, c10.y, r2\n"
                                                               "sub r3, c10.y, r0\n"
                                                               "mul r2, r2, r3\n"
                                                               "sub r0, c10.y, r2\n"
                                                               "mov oC0, r0\n";
// g + 2 B bloom, g = lum(scene) + s (scene - lum(scene)), s clamped to 0..1.
#define POSTPROC_PS_SATURATED                                                                                          \
    "mov_sat r4, c1\n"                                                                                                 \
    "dp3 r3.x, r0, c11\n"                                                                                              \
    "sub r5, r0, r3.x\n"                                                                                               \
    "mad r5, r4, r5, r3.x\n"
inline const char* kPsBloomSaturate = POSTPROC_PS_COMPOSITE_HEAD POSTPROC_PS_SATURATED "mul r2, c0, c10.x\n"
                                                                                       "mad r0, r2, r1, r5\n"
                                                                                       "mov oC0, r0\n";
// m = g k, n = 1 - (1 - g)(1 - k), h = l^2 n + (1 - l^2) m, out = g + t (h - g) + 2 B bloom.
inline const char* kPsBloomTint = POSTPROC_PS_COMPOSITE_HEAD POSTPROC_PS_SATURATED "mul r6, r5, c2\n"
                                                                                   "sub r7, c10.y, r5\n"
                                                                                   "mul r7, r7, c3\n"
                                                                                   "sub r7, c10.y, r7\n"
                                                                                   "mul r3.y, r3.x, r3.x\n"
                                                                                   "lrp r8, r3.y, r7, r6\n"
                                                                                   "lrp r9, c2.w, r8, r5\n"
                                                                                   "mul r2, c0, c10.x\n"
                                                                                   "mad r0, r2, r1, r9\n"
                                                                                   "mov oC0, r0\n";
// The source's colour with alpha = amount ("MotionBlur" w, in c0), blended by alpha.
inline const char* kPsMotionBlur = "ps_2_0\n"
                                   "dcl t0.xy\n"
                                   "dcl_2d s0\n"
                                   "texld r0, t0, s0\n"
                                   "mov r0.w, c0.w\n"
                                   "mov oC0, r0\n";
inline const char* kPsTransfer = "ps_2_0\n"
                                 "dcl t0.xy\n"
                                 "dcl_2d s0\n"
                                 "texld r0, t0, s0\n"
                                 "mov oC0, r0\n";

// The quad's corner (x, y) in v0 goes to clip position (2x - 1, 1 - 2y); c1 holds
// 0, 1, 0.5 and 0.125 for the offsets.
#define POSTPROC_VS_HEAD                                                                                               \
    "vs_1_1\n"                                                                                                         \
    "dcl_position v0\n"                                                                                                \
    "def c0, 2, -2, -1, 1\n"                                                                                           \
    "def c1, 0, 1, 0.5, 0.125\n"                                                                                       \
    "mad oPos.xy, v0, c0, c0.zw\n"                                                                                     \
    "mov oPos.zw, c1.xxxy\n"

// The source at (x, y) + 0.5 D (texel centres), D = "ScreenDimsInv" in c2.
inline const char* kVsTransfer = POSTPROC_VS_HEAD "mad oT0.xy, c2, c1.z, v0\n";
// Scene at (x, y) + 0.5 D, bloom at (x, y) + 0.125 D.
inline const char* kVsComposite = POSTPROC_VS_HEAD "mad oT0.xy, c2, c1.z, v0\n"
                                                   "mad oT1.xy, c2, c1.w, v0\n";
// Four taps at (x, y) + D x (1, 1), (3, 1), (1, 3) and (3, 3): the shared corners of
// the 4 x 4 source texels under a destination pixel.
inline const char* kVsDownsample = POSTPROC_VS_HEAD "def c3, 3, 1, 1, 3\n"
                                                    "def c4, 3, 3, 0, 0\n"
                                                    "mad oT0.xy, c2, c1.y, v0\n"
                                                    "mad oT1.xy, c2, c3.xy, v0\n"
                                                    "mad oT2.xy, c2, c3.zw, v0\n"
                                                    "mad oT3.xy, c2, c4, v0\n";
// Four taps along x at (x + (0.5 + o k) / w, y + 0.5 / h), "BlurParams" = {1/w, 1/h, 0, k} in c2.
inline const char* kVsBlurX = POSTPROC_VS_HEAD "def c3, -2.24766, -0.444672, 1.33924, 3\n"
                                               "mad r0, c3, c2.w, c1.z\n"
                                               "mad oT0.x, r0.x, c2.x, v0.x\n"
                                               "mad oT1.x, r0.y, c2.x, v0.x\n"
                                               "mad oT2.x, r0.z, c2.x, v0.x\n"
                                               "mad oT3.x, r0.w, c2.x, v0.x\n"
                                               "mad oT0.y, c1.z, c2.y, v0.y\n"
                                               "mad oT1.y, c1.z, c2.y, v0.y\n"
                                               "mad oT2.y, c1.z, c2.y, v0.y\n"
                                               "mad oT3.y, c1.z, c2.y, v0.y\n";
// The same along y.
inline const char* kVsBlurY = POSTPROC_VS_HEAD "def c3, -2.24766, -0.444672, 1.33924, 3\n"
                                               "mad r0, c3, c2.w, c1.z\n"
                                               "mad oT0.y, r0.x, c2.y, v0.y\n"
                                               "mad oT1.y, r0.y, c2.y, v0.y\n"
                                               "mad oT2.y, r0.z, c2.y, v0.y\n"
                                               "mad oT3.y, r0.w, c2.y, v0.y\n"
                                               "mad oT0.x, c1.z, c2.x, v0.x\n"
                                               "mad oT1.x, c1.z, c2.x, v0.x\n"
                                               "mad oT2.x, c1.z, c2.x, v0.x\n"
                                               "mad oT3.x, c1.z, c2.x, v0.x\n";
// u = (1 - 2a) ((x, y) + 0.5 D) + a, "MotionBlur" = {a, 1 - 2a, 0, amount} in c3.
inline const char* kVsMotionBlur = POSTPROC_VS_HEAD "mad r0.xy, c2, c1.z, v0\n"
                                                    "mad oT0.xy, r0, c3.y, c3.x\n";

// The distortion warps the 40 x 40 grid: with d = (x, y) - 0.5, r = |d|, n = d / r and
// "DistortAFT" = {A, F, P, 0} in c3: s1 = A sin(F r + P), s2 = A sin(F sqrt2 (dx + dy) + P),
// s3 = A sin(F sqrt2 (dy - dx) + P); offset = s1 n + sqrt2 (s2 - s3, s2 + s3); the vertex
// moves by offset e / 3, where e fades from 1 to 0 across the outer tenth of each side
// (0 below 0.001). Sines: the angle brought into [-pi, pi) through frc, then the series
// to x^11. The texture coordinates stay those of the undisplaced vertex.
inline const char* kVsDistort = "vs_1_1\n"
                                "dcl_position v0\n"
                                "def c0, 2, -2, -1, 1\n"
                                "def c1, 0, 1, 0.5, 0.125\n"
                                "def c4, 1.41421356, 0.159154943, 0.5, 6.28318531\n"
                                "def c5, -3.14159265, 10, 0.001, 0.333333333\n"
                                "def c6, -0.166666667, 0.00833333333, -0.000198412698, 0.00000275573192\n"
                                "def c7, -0.0000000250521084, 0, 0, 0\n"
                                "add r0.xy, v0, -c1.z\n"
                                "mul r1.xy, r0, r0\n"
                                "add r1.x, r1.x, r1.y\n"
                                "rsq r1.y, r1.x\n"
                                "mul r1.z, r1.x, r1.y\n"
                                "mul r2.xy, r0, r1.y\n"
                                "mul r3.x, c3.y, c4.x\n"
                                "add r3.y, r0.x, r0.y\n"
                                "add r3.z, r0.y, -r0.x\n"
                                "mad r4.x, c3.y, r1.z, c3.z\n"
                                "mad r4.y, r3.x, r3.y, c3.z\n"
                                "mad r4.z, r3.x, r3.z, c3.z\n"
                                "mad r4.xyz, r4, c4.y, c4.z\n"
                                "frc r4.xyz, r4\n"
                                "mad r4.xyz, r4, c4.w, c5.x\n"
                                "mul r5.xyz, r4, r4\n"
                                "mad r6.xyz, r5, c7.x, c6.w\n"
                                "mad r6.xyz, r6, r5, c6.z\n"
                                "mad r6.xyz, r6, r5, c6.y\n"
                                "mad r6.xyz, r6, r5, c6.x\n"
                                "mad r6.xyz, r6, r5, c1.y\n"
                                "mul r6.xyz, r6, r4\n"
                                "mul r6.xyz, r6, c3.x\n"
                                "add r7.x, r6.y, -r6.z\n"
                                "add r7.y, r6.y, r6.z\n"
                                "mul r7.xy, r7, c4.x\n"
                                "mad r7.xy, r2, r6.x, r7\n"
                                "add r8.xy, c1.y, -v0\n"
                                "min r8.xy, r8, v0\n"
                                "mul r8.xy, r8, c5.y\n"
                                "min r8.xy, r8, c1.y\n"
                                "mul r8.x, r8.x, r8.y\n"
                                "sge r8.y, r8.x, c5.z\n"
                                "mul r8.x, r8.x, r8.y\n"
                                "mul r8.x, r8.x, c5.w\n"
                                "mad r9.xy, r7, r8.x, v0\n"
                                "mad oPos.xy, r9, c0, c0.zw\n"
                                "mov oPos.zw, c1.xxxy\n"
                                "mad oT0.xy, c2, c1.z, v0\n"
                                "mad oT1.xy, c2, c1.w, v0\n";

inline std::vector<PassSource> PassSources() {
    const ShaderRecordConstant dims = {"ScreenDimsInv", 2, 1}, blur = {"BlurParams", 2, 1};
    const ShaderRecordConstant bloom = {"BloomAmount", 0, 1}, saturation = {"PostProcSaturation", 1, 1};
    const std::vector<ShaderRecordConstant> tint = {
        bloom, saturation, {"PostProcTintColor", 2, 1}, {"PostProcTintColorComp", 3, 1}};
    return {
        {"kDownsample", 1, false, kVsDownsample, {dims}, kPsDownsample, {}},
        {"kBlurA", 1, false, kVsBlurX, {blur}, kPsBlur, {}},
        {"kBlurB", 1, false, kVsBlurY, {blur}, kPsBlur, {}},
        {"kBloom", 2, false, kVsComposite, {dims}, kPsBloom, {bloom}},
        {"kBloomSmooth", 2, false, kVsComposite, {dims}, kPsBloomSmooth, {bloom}},
        {"kBloomSaturate", 2, false, kVsComposite, {dims}, kPsBloomSaturate, {bloom, saturation}},
        {"kBloomTint", 2, false, kVsComposite, {dims}, kPsBloomTint, tint},
        {"kDistort", 2, false, kVsDistort, {dims, {"DistortAFT", 3, 1}}, kPsBloomTint, tint},
        {"kMotionBlur", 1, true, kVsMotionBlur, {dims, {"MotionBlur", 3, 1}}, kPsMotionBlur, {{"MotionBlur", 0, 1}}},
        {"kTransfer", 1, false, kVsTransfer, {dims}, kPsTransfer, {}},
    };
}

inline std::vector<uint8_t> WritePassRecord(const PassSource& source) {
    MaterialHeaderFields header;
    header.textureCount = (uint8_t)source.textures;
    MaterialShaderData shader;
    // Clamped, bilinear, no mip filter: taps between texels average them.
    constexpr uint32_t samplerMask = 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7;
    for (uint32_t i = 0; i < source.textures; ++i)
        shader.samplers.push_back({i, samplerMask, {3, 3, 2, 2, 0}});
    shader.shaders.push_back(WriteShaderRecord(VsAssembleText(source.vertexProgram), source.vertexConstants));
    shader.shaders.push_back(WriteShaderRecord(pstext::Assemble(source.pixelProgram), source.pixelConstants));
    MaterialPass pass;
    // Z test and z writes off; blending (source alpha, one minus source alpha) or none.
    pass.renderStates = {1u << 7 | 1u << 14 | 1u << 19 | 1u << 20 | 1u << 27,
                         0,
                         0,
                         0,
                         source.blend ? 5u : 2u,
                         source.blend ? 6u : 1u,
                         source.blend ? 1u : 0u};
    for (uint32_t i = 0; i < source.textures; ++i)
        pass.samplers.push_back(i);
    pass.vertexShader = 0;
    pass.pixelShader = 1;
    shader.techniques.push_back({"high", 0x200, 0x101, {pass}});
    return WriteMaterialFile(
        {MaterialHeaderChunk(header), {MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shader)}});
}

inline std::string PassWriteInclude() {
    std::string text = "// Written by the post-processing tests (QV_UPDATE_GOLDEN=1); do not edit.\n";
    const std::vector<PassSource> sources = PassSources();
    for (const PassSource& source : sources) {
        const std::vector<uint8_t> bytes = WritePassRecord(source);
        text += SourceByteArray("static const uint8_t " + std::string(source.name), bytes);
    }
    text += "const PostProcPassRecord g_postProcPassRecords[POSTPROC_PASSES] = {\n";
    for (const PassSource& source : sources)
        text += "    {" + std::string(source.name) + ", sizeof " + source.name + "},\n";
    text += "};\n";
    return text;
}

} // namespace postproc
