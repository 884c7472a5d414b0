// The water's shader programs: both pixel programs pass the shader model 1.1 decoder
// of the Direct3D 9 stand-in, and both vertex programs run on its interpreter to the
// outputs their description gives, computed here from the same constants. The graphics
// core's haze macro is expanded as the back end expands it for a draw without haze
// (the term 1); texbem, which the stand-in does not know, is stood in for by tex.
#include "Engine/Map/Water/WaterLocal.h"

#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace WaterProgramTestLocal {

namespace {

std::vector<DWORD> WaterProgramTokens(unsigned index) {
    const WaterProgramText text = MapWaterProgram(index);
    std::vector<uint32_t> raw(text.bytes / 4);
    memcpy(raw.data(), text.tokens, text.bytes);
    std::vector<uint32_t> expanded;
    std::vector<Dx9Binding> bindings;
    EXPECT_TRUE(Dx9ShaderExpandMacros(raw.data(), raw.size(), SHADER_HAZE_NONE, &expanded, &bindings));
    std::vector<DWORD> tokens(expanded.begin(), expanded.end());
    // texbem (the stand-in draws no program pass that needs it) becomes "tex" and a nop.
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i] == 0x00000043) {
            tokens[i] = 0x00000042;
            tokens[i + 2] = 0x00000000;
        }
    return tokens;
}

float WaterDot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

TEST(WaterPrograms, PixelProgramsDecodeAsShaderModelOnePointOne) {
    for (unsigned index : {0u, 2u}) {
        const std::vector<DWORD> tokens = WaterProgramTokens(index);
        const char* rule = nullptr;
        const PlatPsLimits limits = {D3DPS_VERSION(1, 1), 1.0f};
        PlatPsProgram* program = PlatPsDecode(tokens.data(), (UINT)tokens.size(), limits, &rule);
        EXPECT_NE(program, nullptr) << "program " << index << ": " << (rule ? rule : "");
        if (program) {
            EXPECT_EQ(program->samplers, index == 0 ? 0xF : 0x3) << "textures read";
            PlatPsFree(program);
        }
    }
}

// The four textures' samples by unit: perturbation, reflection, fresnel, pattern.
void WaterSampleByUnit(void* context, const PlatPsSampleRequest& request, float out[4]) {
    memcpy(out, ((const float(*)[4])context)[request.unit], 4 * sizeof(float));
}

TEST(WaterPrograms, PassAMixesPatternReflectionFresnelAndHazeAsDescribed) {
    const std::vector<DWORD> tokens = WaterProgramTokens(0);
    const char* rule = nullptr;
    PlatPsProgram* program = PlatPsDecode(tokens.data(), (UINT)tokens.size(), {D3DPS_VERSION(1, 1), 1.0f}, &rule);
    ASSERT_NE(program, nullptr) << rule;
    // c0 waterPattern, c1 waterAbsorption, c2 grFogColor, c3 grOne.
    const float device[32][4] = {
        {0.5f, 0.75f, 1.0f, 0.5f}, {0.25f, 0.5f, 0.75f, 0.8f}, {0.9f, 0.1f, 0.2f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    float constants[32][4] = {};
    PlatPsConstants(program, device, constants);
    const float samples[4][4] = {{0.5f, 0.5f, 0.5f, 1.0f},   // perturbation
                                 {0.6f, 0.4f, 0.2f, 1.0f},   // reflection
                                 {0.0f, 0.0f, 0.0f, 0.625f}, // fresnel
                                 {0.8f, 0.6f, 0.4f, 0.5f}};  // pattern
    for (float haze : {1.0f, 0.5f, 0.0f}) {
        PlatPsInput input = {};
        input.color[0][3] = haze;
        PlatPsOutput out = {};
        ASSERT_TRUE(PlatPsRun(program, constants, input, WaterSampleByUnit, (void*)samples, &out));
        // The reference: pattern = t3 x waterPattern; refl = t1 x waterAbsorption with
        // refl.a = t2.a x waterAbsorption.a and refl.rgb x refl.a; colour = pattern over
        // refl by pattern.a; a = (1 - pattern.a)(1 - refl.a); hazed toward grFogColor.
        const float pa = samples[3][3] * device[0][3];
        const float ra = samples[2][3] * device[1][3];
        const float a = (1 - pa) * (1 - ra);
        for (unsigned k = 0; k < 3; ++k) {
            const float pattern = samples[3][k] * device[0][k];
            const float refl = samples[1][k] * device[1][k] * ra;
            const float colour = pattern * pa + refl * (1 - pa);
            EXPECT_NEAR(out.color[k], device[2][k] + (colour - device[2][k]) * haze, 2e-3f)
                << "channel " << k << ", haze " << haze;
        }
        EXPECT_NEAR(out.color[3], 1 - a * haze, 2e-3f) << "haze " << haze;
    }
    PlatPsFree(program);
}

TEST(WaterPrograms, VertexProgramsComputeTheDescribedOutputs) {
    // Constants in the order of the 25 names.
    float c[25][4] = {};
    const float wvp[4][4] = {{1.5f, 0, 0.25f, 3}, {0, 2, 0.5f, -1}, {0.1f, 0.2f, 1, 4}, {0, 0, 1, 0}};
    const float wv[3][4] = {{1, 0, 0, 10}, {0, 0, 1, -5}, {0, 1, 0, 200}};
    for (unsigned r = 0; r < 4; ++r)
        memcpy(c[r], wvp[r], sizeof(c[r]));
    for (unsigned r = 0; r < 3; ++r)
        memcpy(c[4 + r], wv[r], sizeof(c[r]));
    const float zhot[4] = {0, 0, 1, 0};
    memcpy(c[7], zhot, sizeof(zhot));
    for (unsigned r = 8; r < 15; ++r)
        for (unsigned k = 0; k < 4; ++k)
            c[r][k] = 0.001f * (float)(r * 7 + k * 3) - 0.02f;
    const float world[3][4] = {{1, 0, 0, 100}, {0, 1, 0, -50}, {0, 0, 1, 30}};
    for (unsigned r = 0; r < 3; ++r)
        memcpy(c[15 + r], world[r], sizeof(c[r]));
    const float camera[4] = {0, -1000, -500, 1};
    memcpy(c[18], camera, sizeof(camera));
    const float fresnel[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    memcpy(c[19], fresnel, sizeof(fresnel));
    for (unsigned k = 0; k < 4; ++k)
        c[23][k] = 1.0f;

    for (unsigned index : {1u, 3u}) {
        const std::vector<DWORD> tokens = WaterProgramTokens(index);
        const char* rule = nullptr;
        const PlatVsLimits limits = {D3DVS_VERSION(1, 1), PLAT_VS_TEMPS, 96};
        PlatVsProgram* program = PlatVsDecode(tokens.data(), (UINT)tokens.size(), limits, &rule);
        ASSERT_NE(program, nullptr) << "program " << index << ": " << (rule ? rule : "");
        PlatVsInput input = {};
        const float v[4] = {120, -40, 0, 1};
        memcpy(input.v[0], v, sizeof(v));
        PlatVsOutput out = {};
        EXPECT_EQ(PlatVsRun(program, c, 25, &input, &out, 1), 0u);
        PlatVsFree(program);

        for (unsigned r = 0; r < 4; ++r)
            EXPECT_FLOAT_EQ(out.position[r], WaterDot(v, c[r])) << "position " << r;
        const float view[4] = {WaterDot(v, c[4]), WaterDot(v, c[5]), WaterDot(v, c[6]), zhot[2]};
        EXPECT_FLOAT_EQ(out.texcoord[0][0], WaterDot(view, c[8]));
        EXPECT_FLOAT_EQ(out.texcoord[0][1], WaterDot(view, c[9]));
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(out.texcoord[1][k], WaterDot(view, c[10 + k])) << "reflection row " << k;
        if (index == 1) {
            EXPECT_FLOAT_EQ(out.texcoord[3][0], WaterDot(view, c[13]));
            EXPECT_FLOAT_EQ(out.texcoord[3][1], WaterDot(view, c[14]));
            EXPECT_FLOAT_EQ(out.diffuse[3], 1.0f) << "the haze term in the diffuse alpha";
        } else {
            for (unsigned k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(out.diffuse[k], 1.0f) << "the haze term in the whole diffuse colour";
        }
        float d[3];
        for (unsigned k = 0; k < 3; ++k)
            d[k] = WaterDot(v, c[15 + k]) - camera[k];
        const float dz = d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(out.texcoord[2][0], dz * fresnel[0], 1e-5f) << "fresnel from the view direction";
        EXPECT_NEAR(out.texcoord[2][1], dz * fresnel[0], 1e-5f);
        EXPECT_FLOAT_EQ(out.fog, zhot[2]);
    }
}

} // namespace

} // namespace WaterProgramTestLocal
