// The terrain materials' built-in data: the program keeps what TrnTexProgramText.h
// writes; every record passes the material-data check; every pixel program decodes as
// shader model 1.1 on the Direct3D 9 stand-in and computes its stated formula on its
// interpreter; both vertex programs, with the graphics core's fog macro expanded as
// the back end expands it, run on the stand-in's interpreter to the shiny weight, the
// reflection rows and the reflected eye vector computed here on the CPU.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Engine/Map/Terrain/TrnTexProgramText.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace TrnTexProgramTestLocal {

namespace {

// The generated vertex programs carry the fog macro just before their end token and the
// interpreter knows no macros, so the tokens are expanded first. The returned bindings are
// dropped, because TrnVsScene fills the registers by index rather than by name.
std::vector<DWORD> TrnVsTokens(const uint32_t* tokens, unsigned count) {
    std::vector<uint32_t> expanded;
    std::vector<Dx9Binding> bindings;
    EXPECT_TRUE(Dx9ShaderHasMacros(tokens, count));
    EXPECT_TRUE(Dx9ShaderExpandMacros(tokens, count, SHADER_HAZE_NONE, &expanded, &bindings));
    return std::vector<DWORD>(expanded.begin(), expanded.end());
}

// Returns a program the caller must release with PlatVsFree, or null after recording a failure
// with the decoder's rule. EXPECT is used because ASSERT can only return from a void function, so
// callers need their own null check.
PlatVsProgram* TrnVsDecode(const std::vector<DWORD>& tokens) {
    const char* rule = nullptr;
    PlatVsProgram* program =
        PlatVsDecode(tokens.data(), (UINT)tokens.size(), {D3DVS_VERSION(1, 1), PLAT_VS_TEMPS, 96}, &rule);
    EXPECT_NE(program, nullptr) << (rule ? rule : "");
    return program;
}

PlatPsProgram* TrnPsDecode(const std::vector<uint32_t>& words) {
    // DWORD and uint32_t need not be the same type, so the words are copied rather than the
    // pointer cast.
    const std::vector<DWORD> tokens(words.begin(), words.end());
    const char* rule = nullptr;
    PlatPsProgram* program = PlatPsDecode(tokens.data(), (UINT)tokens.size(), {D3DPS_VERSION(1, 1), 1.0f}, &rule);
    EXPECT_NE(program, nullptr) << (rule ? rule : "");
    return program;
}

// The context is the caller's float[4][4], indexed by stage. Coordinates in the request are
// ignored, so a stage yields the same colour wherever it is sampled.
void TrnSampleByUnit(void* context, const PlatPsSampleRequest& request, float out[4]) {
    memcpy(out, ((const float(*)[4])context)[request.unit], 4 * sizeof(float));
}

// Runs a pixel program on four stage samples and two vertex colours.
std::vector<float> TrnPsRun(const std::vector<uint32_t>& words, const float samples[4][4], const float c0[4],
                            const float c1[4]) {
    PlatPsProgram* program = TrnPsDecode(words);
    // An empty result tells the caller that decoding failed, which is why the size is tested
    // before any channel is read.
    if (!program)
        return {};
    // Zeros are enough here: the plain programs and the records' pixel programs run through this
    // function read no constant registers.
    const float device[32][4] = {};
    float constants[32][4] = {};
    PlatPsConstants(program, device, constants);
    PlatPsInput input = {};
    memcpy(input.color[0], c0, 4 * sizeof(float));
    memcpy(input.color[1], c1, 4 * sizeof(float));
    PlatPsOutput out = {};
    EXPECT_TRUE(PlatPsRun(program, constants, input, TrnSampleByUnit, (void*)samples, &out));
    PlatPsFree(program);
    return std::vector<float>(out.color, out.color + 4);
}

float TrnDot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// The shiny constants for a height and strength, with a world and camera of the test's.
struct TrnVsScene {
    // One row per register, c0 to c14, in the order of trntex::kConstantNames; a change to that
    // order must be made here too.
    float c[15][4] = {};
    TrnVsScene(float shinyHeight, float strength, float scale, float nScale) {
        const float wvp[4][4] = {{1.5f, 0, 0.25f, 3}, {0, 2, 0.5f, -1}, {0.1f, 0.2f, 1, 4}, {0, 0, 1, 0}};
        // A rotation about z plus a translation. As the upper 3 x 3 is orthonormal, normals can be
        // turned by the same rows as positions.
        const float world[3][4] = {{0.8f, -0.6f, 0, 100}, {0.6f, 0.8f, 0, -50}, {0, 0, 1, 30}};
        memcpy(c[0], wvp, sizeof(wvp));
        memcpy(c[4], world, sizeof(world));
        // Rows for c7 to c14. The program computes x = clamp((z * c7.x + c8.x) * c8.y, 0, 1), then
        // 1 - x * x * (3 - 2x). For height 100, c7.x is -0.005: z = -94.4 gives x = 0 and weight
        // 1, z = -100 gives x = 0.5 and weight 0.5, z = -105.6 gives x = 1 and weight 0.
        const float rows[][4] = {{-1.0f / (2.0f * shinyHeight), 0, 0, 0},
                                 {-0.472f, 17.857141f, -2, 3},
                                 {0, 0, 1, 0},
                                 {strength, strength, strength, strength},
                                 {300, -1200, -900, 1},
                                 {1 / scale, 1 / scale, 1 / scale, 1 / scale},
                                 {1, 0, 0, 0},
                                 {nScale, 0, 0, 0}};
        memcpy(c[7], rows, sizeof(rows));
    }
};

} // namespace

TEST(TrnTexData, TheProgramKeepsTheRecordsAndProgramsThisWriterGives) {
    // Compares the include's text with freshly generated text; the checks after it look at the
    // arrays as compiled into the program.
    ExpectSourceFile("Engine/Map/Terrain/TrnTexMaterialData.inc", trntex::MaterialDataInclude());
    // A null result means the record passed the check.
    for (unsigned i = 0; i < TRN_RECORDS; ++i)
        EXPECT_EQ(GrMaterialDataCheck(g_trnRecords[i].bytes, g_trnRecords[i].count), nullptr) << "record " << i;
    EXPECT_EQ(std::vector<uint32_t>(g_trnPsPlainCells, g_trnPsPlainCells + g_trnPsPlainCellsCount),
              trntex::kPsPlainCells);
}

// The stand-in knows no 3 x 3 texture matrix ops (its programs never need them): the
// bumped program is checked with each read as tex and a nop for its source.
std::vector<uint32_t> TrnStandInReading(std::vector<uint32_t> words) {
    // Starts past the version token, and the bound keeps the source word at i + 2 inside the list.
    // The scan goes word by word, not by instruction, which works because no parameter token in
    // kPsBumped equals either opcode.
    for (size_t i = 1; i + 2 < words.size(); ++i)
        if (words[i] == 0x00000049 || words[i] == 0x0000004B) {
            // The length stays the same: 00000049 B00F0001 B8E40000 becomes 00000042 B00F0001
            // 00000000, that is tex t1 and then a nop. The words are a by-value copy, so the
            // source list is untouched.
            words[i] = 0x00000042;
            words[i + 2] = 0x00000000;
        }
    return words;
}

TEST(TrnTexData, EveryPixelProgramDecodesAsShaderModelOnePointOne) {
    std::vector<std::vector<uint32_t>> programs = {trntex::kPsPlainCells, trntex::kPsPlainChunk,
                                                   TrnStandInReading(trntex::kPsBumped), trntex::kPsReflect,
                                                   trntex::kPsGrey};
    for (bool cells : {false, true})
        for (bool alternate : {false, true})
            programs.push_back(trntex::RecordPixel(cells, alternate));
    // The check itself is the EXPECT inside TrnPsDecode; the program is not run here.
    for (const std::vector<uint32_t>& words : programs)
        PlatPsFree(TrnPsDecode(words));
}

TEST(TrnTexData, PixelProgramsLightTheGroundAsStated) {
    // Stages: three atlas layers (or the colour texture and the light map) and a light map.
    const float samples[4][4] = {{0.8f, 0.4f, 0.2f, 1.0f},
                                 {0.2f, 0.6f, 0.4f, 0.25f},
                                 {0.5f, 0.5f, 1.0f, 0.5f},
                                 {0.1f, 0.1f, 0.1f, 0.375f}};
    const float c0[4] = {0.9f, 0.8f, 0.7f, 1.0f}, c1[4] = {0.2f, 0.25f, 0.3f, 1.0f};
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        // Must agree with the words beside it: it selects both the atlas blend and the stage that
        // supplies the light map's alpha.
        bool cells;
        int formula; // 0 the program, 1 the standard record, 2 the alternate record
    } cases[] = {{"plain program, per-cell", trntex::kPsPlainCells, true, 0},
                 {"plain program, other", trntex::kPsPlainChunk, false, 0},
                 {"standard record, per-cell", trntex::RecordPixel(true, false), true, 1},
                 {"standard record, other", trntex::RecordPixel(false, false), false, 1},
                 {"alternate record, per-cell", trntex::RecordPixel(true, true), true, 2},
                 {"alternate record, other", trntex::RecordPixel(false, true), false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> out = TrnPsRun(c.words, samples, c0, c1);
        ASSERT_EQ(out.size(), 4u);
        // Stage 1 plays two parts: the second atlas layer in the per-cell programs, the light map
        // in the others. So a is 0.375 per cell and 0.25 otherwise.
        const float a = c.cells ? samples[3][3] : samples[1][3];
        for (unsigned k = 0; k < 3; ++k) {
            float ground = samples[0][k];
            if (c.cells) {
                // Each layer is blended over the result so far by its own alpha, so the order
                // matters. Red goes 0.8, then 0.25 * 0.2 + 0.75 * 0.8 = 0.65, then 0.5 * 0.5 + 0.5
                // * 0.65 = 0.575.
                ground = samples[1][3] * samples[1][k] + (1 - samples[1][3]) * ground;
                ground = samples[2][3] * samples[2][k] + (1 - samples[2][3]) * ground;
            }
            const float light = (1 - a) * c0[k] + c1[k];
            // The plain programs weight colour 1 by a, while the records add it whole. For red
            // without cells the plain result is 0.25 * 0.16 + 0.75 * 0.72 = 0.58 and the standard
            // record gives 0.8 * 0.875 = 0.7. The alternate record reaches 1.4, which is clamped
            // to 1.
            const float expected = c.formula == 0   ? a * (c1[k] * ground) + (1 - a) * (c0[k] * ground)
                                   : c.formula == 1 ? ground * std::fmin(1.0f, light)
                                                    : std::fmin(1.0f, 2 * ground * light);
            EXPECT_NEAR(out[k], expected, 2e-3f) << "channel " << k;
        }
    }
}

TEST(TrnTexData, TheShinyWeightFallsFromOneToZeroAroundTheShinyHeight) {
    // Both vertex programs begin with kVsShinyHead, so the weight arithmetic run here is the same
    // text the bumped program uses.
    const std::vector<DWORD> tokens = TrnVsTokens(g_trnVsReflect, g_trnVsReflectCount);
    PlatVsProgram* program = TrnVsDecode(tokens);
    ASSERT_NE(program, nullptr);
    const TrnVsScene scene(100, 0.75f, 64, 1);
    // The first four heights sit on or beyond the ends of the ramp and test the clamps; the last
    // is its midpoint.
    struct Case {
        float worldZ, weight;
    } cases[] = {{-94.4f, 1}, {-80, 1}, {-105.6f, 0}, {-120, 0}, {-100, 0.5f}};
    for (const Case& c : cases) {
        PlatVsInput input = {};
        const float v[4] = {10, 20, c.worldZ - 30, 1}; // grWorld adds 30 to z
        memcpy(input.v[0], v, sizeof(v));
        // The weight does not depend on the normal, but the reflection body normalizes it, so it
        // must not be zero.
        const float n[4] = {0, 0, -1, 0};
        memcpy(input.v[3], n, sizeof(n));
        PlatVsOutput out = {};
        PlatVsRun(program, scene.c, 15, &input, &out, 1);
        // The strength fills all four components of c10, so alpha carries the weight as well as
        // the colour.
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_NEAR(out.diffuse[k], c.weight * 0.75f, 1e-4f) << "height " << c.worldZ;
        for (unsigned r = 0; r < 4; ++r)
            EXPECT_FLOAT_EQ(out.position[r], TrnDot4(v, scene.c[r]));
    }
    PlatVsFree(program);
}

TEST(TrnTexData, TheReflectionProgramsMatchTheirReferenceOnRandomVertices) {
    const TrnVsScene scene(100, 1, 64, 1.5f);
    const std::vector<DWORD> bumpedTokens = TrnVsTokens(g_trnVsBumped, g_trnVsBumpedCount);
    const std::vector<DWORD> reflectTokens = TrnVsTokens(g_trnVsReflect, g_trnVsReflectCount);
    PlatVsProgram* bumped = TrnVsDecode(bumpedTokens);
    PlatVsProgram* reflect = TrnVsDecode(reflectTokens);
    ASSERT_TRUE(bumped && reflect);
    // A fixed seed repeats the same engine sequence on every run, so a reported vertex number can
    // be found again.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-3000, 3000), axis(-1, 1);
    // Has no guard for zero length. The inputs below avoid it: n.z is -1.5, and the camera's z of
    // -900 stays at least 630 from any vertex.
    auto normalize = [](float v[3]) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (unsigned k = 0; k < 3; ++k)
            v[k] /= length;
    };
    for (unsigned i = 0; i < 32; ++i) {
        PlatVsInput input = {};
        const float v[4] = {coordinate(random), coordinate(random), coordinate(random) * 0.1f, 1};
        // Deliberately not unit length: the bumped program passes n through as it is, while the
        // reflection program must normalize it after turning it to world space.
        float n[3] = {axis(random), axis(random), -1.5f};
        memcpy(input.v[0], v, sizeof(v));
        memcpy(input.v[3], n, sizeof(n));
        PlatVsOutput out[2] = {};
        PlatVsRun(bumped, scene.c, 15, &input, &out[0], 1);
        PlatVsRun(reflect, scene.c, 15, &input, &out[1], 1);

        const float w[3] = {TrnDot4(v, scene.c[4]), TrnDot4(v, scene.c[5]), TrnDot4(v, scene.c[6])};
        float e[3] = {scene.c[11][0] - w[0], scene.c[11][1] - w[1], scene.c[11][2] - w[2]};
        normalize(e);
        // T = normalize(x axis x n), B = n x T, rows (k B.xy, B.z), (k T.xy, T.z), (k n.xy, n.z).
        float t[3] = {0, -n[2], n[1]};
        normalize(t);
        // T is unit length and perpendicular to n, so B has the length of n. For n = (0, 0, -1.5),
        // T is (0, 1, 0) and B is (1.5, 0, 0).
        const float b[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
        const float* rows[3] = {b, t, n};
        const float k = scene.c[14][0];
        for (unsigned r = 0; r < 3; ++r) {
            // Only x and y take the scale k. The fourth component is one coordinate of the unit
            // eye vector per row, so the three rows together carry all of it.
            const float expected[4] = {k * rows[r][0], k * rows[r][1], rows[r][2], e[r]};
            for (unsigned j = 0; j < 4; ++j)
                EXPECT_NEAR(out[0].texcoord[1 + r][j], expected[j], 2e-4f) << "vertex " << i << " row " << r;
        }
        // The 64 repeats the scale given to the scene above. These values can reach about 67,
        // hence the wider tolerance than for the rows.
        EXPECT_NEAR(out[0].texcoord[0][0], w[0] / 64, 1e-3f);
        EXPECT_NEAR(out[0].texcoord[0][1], w[1] / 64, 1e-3f);

        // Uses only the 3 x 3 part of the world rows, since a direction must not pick up the
        // translation.
        float world[3] = {n[0] * scene.c[4][0] + n[1] * scene.c[4][1] + n[2] * scene.c[4][2],
                          n[0] * scene.c[5][0] + n[1] * scene.c[5][1] + n[2] * scene.c[5][2],
                          n[0] * scene.c[6][0] + n[1] * scene.c[6][1] + n[2] * scene.c[6][2]};
        normalize(world);
        // E points from the vertex to the camera, so the mirrored vector is 2 (E . N) N - E; when
        // E equals N it comes back as N.
        const float en = e[0] * world[0] + e[1] * world[1] + e[2] * world[2];
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(out[1].texcoord[0][j], 2 * en * world[j] - e[j], 2e-4f) << "vertex " << i;
    }
    PlatVsFree(bumped);
    PlatVsFree(reflect);
}

} // namespace TrnTexProgramTestLocal
