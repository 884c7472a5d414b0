// The vertex shader generator's programs as text: hand-written goldens for the
// program's order, registers, constants and literals, the facts of lighting,
// haze and texture-coordinate keys, texGen words from data, the register limits
// and a sweep over keys the renderer makes, each program checked by the stand-in.
#include "Engine/Gr/Gr.h"
#include "Tests/Engine/Gr/Dx9/Dx9ShaderGenFixture.h"

#include <algorithm>
#include <random>

namespace Dx9ShaderGenTestLocal {

using namespace shadergen;

namespace {

constexpr uint32_t HAZE_NONE = SHADER_HAZE_NONE << SHADER_GEN_HAZE_SHIFT;
constexpr uint32_t SKINNED = D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR;
constexpr uint32_t SETS1 = 1 << D3DFVF_TEXCOUNT_SHIFT, SETS2 = 2 << D3DFVF_TEXCOUNT_SHIFT;

bool Has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

// ---- program order, registers and literals ---------------------------------------------------------

struct Golden {
    const char* name;
    Key key;
    const char* text;
    std::vector<uint32_t> constants;
};

const Golden kGoldens[] = {
    {"position only", {0x80, D3DFVF_XYZ, {}}, "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n", {5, 0x00040000}},
    {"skinned: the bone index before the bone block",
     {0x80, SKINNED, {}},
     "vs_1_1\ndef c4, 768, 1, 0, 0\ndcl_position v0\ndcl_blendindices v1\n"
     "mul r0.x, v1.zzzz, c4.xxxx\nmov a0.x, r0.x\n"
     "m4x3 r0.xyz, v0, c[a0.x + 53]\nmov r0.w, c4.yyyy\nm4x4 oPos, r0, c0\n",
     {53, 53 | 210 << 16, 2, 0 | 4 << 16}},
    {"texGen 13 routes the position through a temporary",
     {0x80, D3DFVF_XYZ, {13}},
     "vs_1_1\ndcl_position v0\nm4x4 r0, v0, c0\nmov oPos, r0\n"
     "rcp r1.y, r0.w\nmul r1.x, r0.zzzz, r1.yyyy\nmov oT0.xy, r1\n",
     {5, 0x00040000}},
    {"distance haze: constants in order of first use",
     {0, D3DFVF_XYZ, {}},
     "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\ndp4 r0.z, v0, c7\nmad oFog, -r0.zzzz, c4.zzzz, c4.wwww\n",
     {5, 0 | 4 << 16, 52, 4 | 1 << 16, 4, 5 | 3 << 16}},
    // Five literals (2, -1, 0, 0.5, 1; 0 and 0.5 asked for twice) in two defs, the
    // second padded; the packed frame is expanded before the position.
    {"tangent frame, wrapped light: pooled literals",
     {SHADER_GEN_DIFFUSE | SHADER_GEN_WRAP | 1 | HAZE_NONE, D3DFVF_XYZ | D3DFVF_TANGENT_FRAME, {}},
     "vs_1_1\ndef c10, 2, -1, 0, 0.5\ndef c11, 1, 0, 0, 0\n"
     "dcl_position v0\ndcl_normal v2\ndcl_tangent v3\ndcl_binormal v4\n"
     "mad r0.xyz, v3, c10.xxxx, c10.yyyy\nmad r1.xyz, v4, c10.xxxx, c10.yyyy\nmad r2.xyz, v2, c10.xxxx, c10.yyyy\n"
     "m4x4 oPos, v0, c0\nmov r3, c4\n"
     "m3x3 r4.xyz, r2, c5\ndp3 r4.w, r4, r4\nrsq r4.w, r4.w\nmul r4.xyz, r4, r4.wwww\n"
     "dp3 r5.x, r4, -c8\nmad r5.x, r5.xxxx, c10.wwww, c10.wwww\nmul r5.x, r5.xxxx, r5.xxxx\n"
     "max r5.x, r5.xxxx, c10.zzzz\nmad r3, r5.xxxx, c9, r3\n"
     "mov oD0.xyz, r3\nmov oD0.w, c11.xxxx\n",
     {5, 0 | 4 << 16, 6, 4 | 1 << 16, 3, 5 | 3 << 16, 15, 8 | 1 << 16, 7, 9 | 1 << 16}},
    // Reflected view eye vector: eyeDirView and normalView once, the reflection in
    // a fresh temporary, three components with SHADER_TEXGEN_XYZ.
    {"reflected view eye vector, three components",
     {0x80, D3DFVF_XYZ | D3DFVF_NORMAL, {0x2228}},
     "vs_1_1\ndef c7, 1, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
     "m4x3 r0.xyz, v0, c4\nmov r0.w, c7.xxxx\n"
     "dp3 r1.w, r0, r0\nrsq r1.w, r1.w\nmul r1.xyz, -r0, r1.wwww\n"
     "m3x3 r3.xyz, v2, c4\ndp3 r3.w, r3, r3\nrsq r3.w, r3.w\nmul r3.xyz, r3, r3.wwww\n"
     "dp3 r2, -r1, r3\nadd r2, r2, r2\nmad r2.xyz, -r2, r3, -r1\nmov oT0.xyz, r2\n",
     {5, 0 | 4 << 16, 4, 4 | 3 << 16}},
    // The bare word: eyeDirView is not a three-component vector.
    {"reflected view eye vector, bare word",
     {0x80, D3DFVF_XYZ | D3DFVF_NORMAL, {8232}},
     "vs_1_1\ndef c7, 1, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
     "m4x3 r0.xyz, v0, c4\nmov r0.w, c7.xxxx\n"
     "dp3 r1.w, r0, r0\nrsq r1.w, r1.w\nmul r1.xyz, -r0, r1.wwww\n"
     "m3x3 r3.xyz, v2, c4\ndp3 r3.w, r3, r3\nrsq r3.w, r3.w\nmul r3.xyz, r3, r3.wwww\n"
     "dp3 r2, -r1, r3\nadd r2, r2, r2\nmad r2.xyz, -r2, r3, -r1\nmov oT0.xy, r2\n",
     {5, 0 | 4 << 16, 4, 4 | 3 << 16}},
    {"view normal through a 2-D texture matrix",
     {0x80, D3DFVF_XYZ | D3DFVF_NORMAL, {0x802B}},
     "vs_1_1\ndef c10, 1, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
     "m3x3 r0.xyz, v2, c4\ndp3 r0.w, r0, r0\nrsq r0.w, r0.w\nmul r0.xyz, r0, r0.wwww\n"
     "mov r1.xy, r0\nmov r1.zw, c10.xxxx\ndp4 r2.x, r1, c7\ndp4 r2.y, r1, c8\nmov oT0.xy, r2\n",
     {5, 0 | 4 << 16, 4, 4 | 3 << 16, 39, 7 | 3 << 16}},
};

TEST(ShaderGenGolden, ProgramsAsText) {
    for (const Golden& golden : kGoldens) {
        SCOPED_TRACE(golden.name);
        const Program program = Generate(golden.key);
        ASSERT_EQ(program.result, DX9_SHADER_GEN_OK);
        EXPECT_EQ(Disassemble(program.tokens), golden.text);
        EXPECT_EQ(program.constants, golden.constants);
        EXPECT_TRUE(program.log.empty());
    }
}

// The smallest program token by token: the bare opcodes, the usage token, the
// parameter tokens and the end token.
TEST(ShaderGenGolden, PositionOnlyTokens) {
    const Program program = Generate(Key{0x80, D3DFVF_XYZ, {}});
    const std::vector<uint32_t> expected = {0xFFFE0101, 31,         0x80000000, 0x900F0000, 20,
                                            0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
    EXPECT_EQ(program.tokens, expected);
}

// ---- lighting, haze and texture coordinates: facts of keys ---------------------------------------

struct Fact {
    const char* name;
    Key key;
    std::vector<std::string> present; // lines (or parts of lines) the program has
    std::vector<std::string> absent;
    std::vector<uint32_t> listed, unlisted; // constant ids
};

const Fact kFacts[] = {
    {"vertex colours are copied, never lit",
     {SHADER_GEN_DIFFUSE | SHADER_GEN_DUAL | 2 | 1 << 3 | HAZE_NONE, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, {}},
     {"mov oD0, v5\n", "mov oD1, v5\n"},
     {"dp3"},
     {},
     {6, 7, 8, 15, 16, 23, 31}},
    {"no normal: white from one def",
     {SHADER_GEN_DIFFUSE | SHADER_GEN_DUAL | 2 | HAZE_NONE, D3DFVF_XYZ, {}},
     {"def c4, 1, 0, 0, 0\n", "mov oD0, c4.xxxx\n", "mov oD1, c4.xxxx\n"},
     {"dcl_normal"},
     {},
     {6, 7, 15}},
    {"dual without diffuse: light 1 only, no oD0",
     {SHADER_GEN_DUAL | 2 | HAZE_NONE, D3DFVF_XYZ | D3DFVF_NORMAL, {}},
     {"mov oD1.xyz, ", "mov oD1.w, "},
     {"oD0"},
     {6, 16, 8},
     {15, 7}},
    {"haze mode 2 writes no fog",
     {2 | SHADER_GEN_DIFFUSE | HAZE_NONE, D3DFVF_XYZ | D3DFVF_NORMAL, {}},
     {},
     {"oFog"},
     {},
     {52}},
    {"haze mode 0 reads the view position it already has",
     {0, D3DFVF_XYZ, {0x22C}},
     {"m4x3 r0.xyz, v0, c4\n", "mov oT0.xyz, r0\n", "mad oFog, -r0.zzzz, c7.zzzz, c7.wwww\n"},
     {"dp4"},
     {52},
     {}},
    {"input set 3 on a vertex of two sets",
     {0x80, D3DFVF_XYZ | SETS2, {3}},
     {"mov oT0.xy, c4.xxxx\n", "def c4, 0, 0, 0, 0\n"},
     {"v10"},
     {},
     {}},
    {"two entries ask for the view position: computed once",
     {0x80, D3DFVF_XYZ, {44, 44 | 0x200}},
     {"m4x3 r0.xyz, v0, c4\nmov r0.w, c7.xxxx\nmov oT0.xy, r0\nmov oT1.xyz, r0\n"},
     {},
     {},
     {}},
    {"an unused entry after a colour entry writes oT0",
     {0x80, D3DFVF_XYZ | SETS1, {SHADER_TEXGEN_COLOR, SHADER_TEXGEN_UNUSED}},
     {"mad oD0, v7, c4.xxxx, c4.xxxx\n", "mov oT0.xy, c4.yyyy\n"},
     {"oT1"},
     {},
     {}},
    {"colour with SWAP_XW",
     {0x80, D3DFVF_XYZ | SETS1, {SHADER_TEXGEN_COLOR | SHADER_TEXGEN_SWAP_XW}},
     {"mad oD0, v7.wyzx, c4.xxxx, c4.xxxx\n"},
     {},
     {},
     {}},
};

TEST(ShaderGenFacts, KeysOfLightingHazeAndTexGen) {
    for (const Fact& fact : kFacts) {
        SCOPED_TRACE(fact.name);
        const Program program = Generate(fact.key);
        ASSERT_EQ(program.result, DX9_SHADER_GEN_OK);
        const std::string text = Disassemble(program.tokens);
        SCOPED_TRACE(text);
        for (const std::string& line : fact.present)
            EXPECT_TRUE(Has(text, line)) << line;
        for (const std::string& line : fact.absent)
            EXPECT_FALSE(Has(text, line)) << line;
        for (uint32_t id : fact.listed)
            EXPECT_NE(ConstRegister(program, id), -1) << id;
        for (uint32_t id : fact.unlisted)
            EXPECT_EQ(ConstRegister(program, id), -1) << id;
    }
}

// ---- texGen words from data ------------------------------------------------------------------------

TEST(ShaderGenData, UnknownWordsLogAndWriteZero) {
    const struct {
        uint32_t word;
        const char* log;
        const char* output;
    } cases[] = {
        {14, "No valid case for switch variable 'coordIndex'", "mov oT0.xy, c4.xxxx\n"},
        {0x3F, "No valid case for switch variable 'coordIndex'", "mov oT0.xy, c4.xxxx\n"},
        {0x20D, "m_temp.oPos != (unsigned)-1", "mov oT0.xyz, c4.xxxx\n"},
        {0x08, "Unhandled vector / space combination 8, 0.", "mov oT0.xy, c4.xxxx\n"},
        {0x2A, "Unhandled vector / space combination 10, 2.", "mov oT0.xy, c4.xxxx\n"},
        {0x4B, "Unhandled vector / space combination 11, 4.", "mov oT0.xy, c4.xxxx\n"},
        // A normal asked of a vertex without one.
        {0x0B, "Unhandled vector / space combination 11, 0.", "mov oT0.xy, c4.xxxx\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        AssertCapture asserts;
        const Program program = Generate(Key{0x80, D3DFVF_XYZ, {c.word}});
        ASSERT_EQ(program.result, DX9_SHADER_GEN_OK);
        EXPECT_EQ(program.log, std::vector<std::string>{c.log});
        EXPECT_TRUE(asserts.Reports().empty());
        const std::string text = Disassemble(program.tokens);
        EXPECT_TRUE(Has(text, c.output)) << text;
        EXPECT_TRUE(Has(text, "def c4, 0, 0, 0, 0\n")) << text;
    }
}

// ---- register limits -------------------------------------------------------------------------------

// Seven lights of each kind and a texture matrix on each of six entries pass c52:
// a failed generation with its rule logged, and nothing left for the device.
TEST(ShaderGenLimits, TooManyConstantsFailTheGeneration) {
    Key key{SHADER_GEN_DIFFUSE | 7 | 7 << 3 | HAZE_NONE, D3DFVF_XYZ | D3DFVF_NORMAL | SETS1, {}};
    for (int i = 0; i < 6; ++i)
        key.texGen.push_back(SHADER_TEXGEN_MATRIX_2D);
    AssertCapture asserts;
    const Program program = Generate(key);
    EXPECT_EQ(program.result, DX9_SHADER_GEN_FAILED);
    EXPECT_TRUE(program.tokens.empty());
    EXPECT_TRUE(program.constants.empty());
    EXPECT_NE(std::find(program.log.begin(), program.log.end(), "regIndex + size <= SHADER_MAX_VS_CONST"),
              program.log.end());
    EXPECT_TRUE(asserts.Reports().empty());

    key.flags = SHADER_GEN_DIFFUSE | 3 | 3 << 3 | HAZE_NONE;
    const Program fewer = Generate(key);
    EXPECT_EQ(fewer.result, DX9_SHADER_GEN_OK);
    EXPECT_TRUE(fewer.log.empty());
    EXPECT_EQ(Disassemble(fewer.tokens).rfind("refused", 0), std::string::npos);
}

// Constants that end exactly at c53 leave no room for the literals: they would
// overlap the bone block, which is the same failure.
TEST(ShaderGenLimits, LiteralsReachingTheBoneBlockFail) {
    // WVP 4, ambient 1, world 3, 14 + 14 light constants: c0..c35; four matrices
    // c36..c47, the camera (eye vector in world space) c48, the haze c49 and the
    // view rows for the depth c50..c52.
    Key key{SHADER_GEN_DIFFUSE | 7 | 7 << 3 | 0, D3DFVF_XYZ | D3DFVF_NORMAL | SETS1, {}};
    for (int i = 0; i < 4; ++i)
        key.texGen.push_back(SHADER_TEXGEN_MATRIX_2D);
    key.texGen.push_back(0x38);
    AssertCapture asserts;
    Program program = Generate(key);
    EXPECT_EQ(program.result, DX9_SHADER_GEN_FAILED);
    EXPECT_EQ(program.log, std::vector<std::string>{"m_constRegIndex <= SHADER_MAX_VS_CONST"});
    EXPECT_TRUE(asserts.Reports().empty());

    // One matrix fewer: everything fits.
    key.texGen.erase(key.texGen.begin());
    program = Generate(key);
    EXPECT_EQ(program.result, DX9_SHADER_GEN_OK);
}

// Only oD0 and oD1 exist: a third colour word (technique data) is a key no
// program can serve.
TEST(ShaderGenLimits, ThirdColourOutputFailsTheGeneration) {
    Key key{HAZE_NONE, D3DFVF_XYZ | SETS1, {SHADER_TEXGEN_COLOR, SHADER_TEXGEN_COLOR}};
    EXPECT_EQ(Generate(key).result, DX9_SHADER_GEN_OK);
    key.texGen.push_back(SHADER_TEXGEN_COLOR);
    const Program program = Generate(key);
    EXPECT_EQ(program.result, DX9_SHADER_GEN_FAILED);
    EXPECT_EQ(program.log, std::vector<std::string>{"colorIndex < 2"});
}

// The haze mode comes from the back end's own state, never from data: a fourth
// mode is a broken generator caller.
TEST(ShaderGenLimits, HazeModeThreeIsABrokenCaller) {
    EXPECT_ASSERT_DEATH(Generate(Key{3 << SHADER_GEN_HAZE_SHIFT, D3DFVF_XYZ, {}}),
                        "No valid case for switch variable 'hazeMode'");
}

// ---- the sweep -------------------------------------------------------------------------------------

// Whether every constant the program names is listed or one of its own defs;
// *why says which is not.
bool ConstantsAccountedFor(const Program& program, const PlatVsProgram* decoded, std::string* why) {
    std::vector<bool> known(256 + 64 * 3, false);
    for (size_t i = 0; i + 1 < program.constants.size(); i += 2) {
        const uint32_t reg = program.constants[i + 1] & 0xFFFF, size = program.constants[i + 1] >> 16;
        for (uint32_t r = reg; r < reg + size && r < known.size(); ++r)
            known[r] = true;
    }
    for (UINT i = 0; i < decoded->count; ++i)
        if (decoded->instructions[i].opcode == D3DSIO_DEF)
            known[decoded->instructions[i].dest.index] = true;
    for (UINT i = 0; i < decoded->count; ++i) {
        const PlatVsInstruction& ins = decoded->instructions[i];
        if (ins.opcode == D3DSIO_DEF || ins.opcode == D3DSIO_DCL)
            continue;
        const unsigned rows = ins.opcode == D3DSIO_M4x4                                ? 4
                              : ins.opcode == D3DSIO_M4x3 || ins.opcode == D3DSIO_M3x3 ? 3
                                                                                       : 1;
        for (unsigned s = 0; s < ins.sourceCount; ++s) {
            const PlatVsParam& p = ins.source[s];
            if (p.type != D3DSPR_CONST)
                continue;
            if (p.relative) {
                // The bone block: the rows of one matrix from its listed base.
                const int bones = ConstRegister(program, SHADER_CONST_BONES);
                if (bones == -1 || p.index < bones || p.index + rows > bones + 3u) {
                    *why = "relative read from c" + std::to_string(p.index);
                    return false;
                }
                continue;
            }
            for (unsigned r = 0; r < (s == 1 ? rows : 1); ++r)
                if (!known[p.index + r]) {
                    *why = "c" + std::to_string(p.index + r) + " not listed";
                    return false;
                }
        }
    }
    return true;
}

TEST(ShaderGenSweep, KeysTheRendererMakes) {
    // Every vertex format the core can hand over, through the back end's translation.
    std::vector<uint32_t> formats;
    for (uint32_t group : {0u, (uint32_t)GR_FVF_GROUP})
        for (uint32_t vectors : {0u, 0x4u, 0x10u, 0x20u, 0x14u, 0x24u, 0x34u, (uint32_t)GR_FVF_TANGENT_FRAME})
            for (uint32_t diffuse : {0u, (uint32_t)GR_FVF_DIFFUSE})
                for (unsigned sets = 0; sets <= 3; ++sets)
                    formats.push_back(
                        DxFvfFromGr(GR_FVF_POSITION | group | vectors | diffuse | GR_FVF_TEXCOORDS(sets)));
    // Words of stage shaders (sets, view position and normal, reflection, with
    // their matrix and component bits) and of techniques (every kind and space).
    std::vector<uint32_t> words = {SHADER_TEXGEN_UNUSED};
    for (uint32_t base : {0u, 1u, 2u, 3u, 44u, 43u, 8232u})
        for (uint32_t extra : {0u, 0x100u, 0x200u, 0x8000u, 0x10000u, 0x10100u})
            words.push_back(base | extra);
    for (uint32_t kind = 8; kind <= 12; ++kind)
        for (uint32_t space = 0; space < 4; ++space)
            for (uint32_t extra : {0u, 0x200u, 0x400u, 0x2000u, 0x8000u, 0x10200u, 0x20000u, 0x60000u, 0x2400u})
                words.push_back(kind | space << 4 | extra);
    words.push_back(13);

    std::mt19937 random(1234);
    unsigned generated = 0, refusedTemps = 0, failed = 0;
    for (unsigned n = 0; n < 4000; ++n) {
        Key key;
        key.flags = random() % 8 | (random() % 8) << 3 | (random() % 3) << 6 | (random() % 32) << 8;
        key.fvf = formats[random() % formats.size()];
        key.texGen.resize(random() % 5);
        for (uint32_t& w : key.texGen)
            w = words[random() % words.size()];
        if (std::count(key.texGen.begin(), key.texGen.end(), 13u) > 1)
            key.texGen.resize(1);
        // Two colour outputs at most: lighting and colour words share oD0 and oD1.
        SCOPED_TRACE(testing::Message() << std::hex << "flags " << key.flags << " fvf " << key.fvf);
        AssertCapture asserts;
        const Program program = Generate(key);
        ASSERT_TRUE(asserts.Reports().empty());
        if (program.result == DX9_SHADER_GEN_FAILED) {
            ++failed;
            ASSERT_FALSE(program.log.empty());
            const std::string& rule = program.log.back();
            EXPECT_TRUE(rule == "regIndex + size <= SHADER_MAX_VS_CONST" ||
                        rule == "m_constRegIndex <= SHADER_MAX_VS_CONST" || rule == "colorIndex < 2")
                << rule;
            EXPECT_TRUE(program.tokens.empty());
            continue;
        }
        const char* rule;
        PlatVsProgram* decoded = Decode(program.tokens, &rule);
        if (!decoded) {
            // The only refusal allowed: more temporaries than vs_1_1 has.
            EXPECT_STREQ(rule, "temporary register out of range");
            ++refusedTemps;
            continue;
        }
        ++generated;
        std::string why;
        EXPECT_TRUE(ConstantsAccountedFor(program, decoded, &why)) << why << "\n" << Disassemble(program.tokens);
        PlatVsFree(decoded);
    }
    // The sample reaches all three outcomes.
    EXPECT_GT(generated, 0u);
    EXPECT_GT(refusedTemps + failed, 0u);
}

// ---- determinism -----------------------------------------------------------------------------------

TEST(ShaderGenDeterminism, SameKeySameProgram) {
    const Key key{SHADER_GEN_DIFFUSE | SHADER_GEN_DUAL | SHADER_GEN_VIEW_FALLOFF | 3 | 2 << 3 | 1 << 6,
                  SKINNED | D3DFVF_NORMAL | SETS2,
                  {0x2228, 0x1002B, 13, 0x39}};
    const Program first = Generate(key), second = Generate(key);
    ASSERT_EQ(first.result, DX9_SHADER_GEN_OK);
    EXPECT_EQ(first.tokens, second.tokens);
    EXPECT_EQ(first.constants, second.constants);
}

} // namespace

} // namespace Dx9ShaderGenTestLocal
