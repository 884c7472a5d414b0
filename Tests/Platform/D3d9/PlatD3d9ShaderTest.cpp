// The stand-in's vertex-shader runtime: decoding and disassembly, the vs_1_1 rules
// that CreateVertexShader enforces, the interpreter against independent formulas,
// the address register, and the fetch of vertex inputs from FVF words and
// declarations.
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Fixtures/VsAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace PlatD3d9ShaderTestLocal {

namespace {

// Builds shader token streams from assembler text or by hand and checks how they decode, which
// ones are refused and why, and what running them computes. Tests of the decoder and interpreter
// alone call the PlatVs functions directly, mostly through Decode and RunOne, and free the decoded
// program themselves. Fixture tests create shaders on a device, bind a buffer, a vertex format and
// a shader, then run a range of vertices; the last log line tells them why a call was refused.
// Objects made by the fixture's helpers stay alive until TearDown, which also expects the count of
// living objects to be back at zero.
typedef std::vector<uint32_t> Tokens;

std::string Disassemble(const PlatVsProgram* program) {
    // The first call, with no buffer, is used for the length of the text; the extra element leaves
    // room for the terminating zero.
    std::vector<char> text(PlatVsDisassemble(program, nullptr, 0) + 1);
    PlatVsDisassemble(program, text.data(), (UINT)text.size());
    return text.data();
}

PlatVsLimits Limits(UINT constants = 256) {
    // The fields are the shader version, the number of temporaries and the number of constants. A
    // count of 256 makes c255 the last legal constant.
    return PlatVsLimits{D3DVS_VERSION(1, 1), PLAT_VS_TEMPS, constants};
}

// Decodes or fails the test with the rule.
PlatVsProgram* Decode(const Tokens& tokens, UINT constants = 256) {
    // Stays null unless the decoder names a broken rule. The expectation below is not fatal, so a
    // refused stream still returns null and the caller has to check before using the program; on
    // success the caller owns it and must pass it to PlatVsFree.
    const char* rule = nullptr;
    PlatVsProgram* program = PlatVsDecode(tokens.data(), (UINT)tokens.size(), Limits(constants), &rule);
    EXPECT_NE(program, nullptr) << rule;
    return program;
}

// Floats equal bit for bit, except that any two NaNs match.
bool Same(float a, float b) {
    // The sign and payload bits of a NaN are not compared, since two correct computations may
    // produce different ones.
    if (std::isnan(a) && std::isnan(b))
        return true;
    // Comparing the bits rather than the values keeps 0.0f (0x00000000) and -0.0f (0x80000000)
    // apart, which == would treat as equal.
    uint32_t x, y;
    memcpy(&x, &a, 4);
    memcpy(&y, &b, 4);
    return x == y;
}

// The four components of oT0 after running a program over one vertex with inputs
// v0 .. v3 and the given constants.
struct Result {
    float out[4];
    UINT outside;
};
Result RunOne(const std::string& body, const float (*inputs)[4], const float (*constants)[4] = nullptr, UINT rows = 0) {
    // The four declarations let a body read v0 to v3; their usages must differ, because one
    // declared twice is refused. The closing mov meets the rule that oPos must be written, so a
    // body need only write oT0.
    const Tokens tokens = VsAssembleText("vs_1_1\ndcl_position v0\ndcl_normal v1\ndcl_texcoord v2\n"
                                         "dcl_texcoord1 v3\n" +
                                         body + "\nmov oPos, v0\n");
    // A stream that fails to decode gives an all-zero result, with the failure already recorded by
    // Decode.
    Result run = {};
    PlatVsProgram* program = Decode(tokens);
    if (!program)
        return run;
    PlatVsInput in = {};
    // Copies four whole registers, so inputs must point at four rows even when the body reads
    // fewer. Registers from v4 up stay zero.
    memcpy(in.v, inputs, 4 * sizeof(in.v[0]));
    PlatVsOutput out;
    run.outside = PlatVsRun(program, constants, rows, &in, &out, 1);
    memcpy(run.out, out.texcoord[0], sizeof(run.out));
    PlatVsFree(program);
    return run;
}

// ---- decoding and disassembly ---------------------------------------------------------------------

struct Line {
    const char* text;
    Tokens tokens; // hand-assembled
};

const Line kLines[] = {
    {"nop", {0x00000000}},
    {"mov r0, v1", {1, 0x800F0000, 0x90E40001}},
    {"add r1.x, r2, c3", {2, 0x80010001, 0x80E40002, 0xA0E40003}},
    {"sub r1.y, -r2.yzxw, c3", {3, 0x80020001, 0x81C90002, 0xA0E40003}},
    {"mad r1.xyz, -r0.zzzz, c4, c5", {4, 0x80070001, 0x81AA0000, 0xA0E40004, 0xA0E40005}},
    {"mul r2.z, r1.wwww, v0.xxxx", {5, 0x80040002, 0x80FF0001, 0x90000000}},
    {"rcp r2.w, r2.w", {6, 0x80080002, 0x80FF0002}},
    {"rsq r3.xy, r4", {7, 0x80030003, 0x80E40004}},
    {"dp3 r0.zw, v2, c6", {8, 0x800C0000, 0x90E40002, 0xA0E40006}},
    {"dp4 oPos.xw, v0, c0", {9, 0xC0090000, 0x90E40000, 0xA0E40000}},
    {"min r5.xz, r5, c[a0.x + 53]", {10, 0x80050005, 0x80E40005, 0xA0E42035}},
    {"max r5.yw, r5, -c[a0.x + 0].xxxx", {11, 0x800A0005, 0x80E40005, 0xA1002000}},
    {"slt r6.xyw, r6.wzyx, c7", {12, 0x800B0006, 0x801B0006, 0xA0E40007}},
    {"sge r6.xzw, r6, c7", {13, 0x800D0006, 0x80E40006, 0xA0E40007}},
    {"exp r7.yz, c8.y", {14, 0x80060007, 0xA0550008}},
    {"log r7.yzw, -r1.z", {15, 0x800E0007, 0x81AA0001}},
    {"lit oD0, r1", {16, 0xD00F0000, 0x80E40001}},
    {"dst oD1.xyz, r1, r2", {17, 0xD0070001, 0x80E40001, 0x80E40002}},
    {"frc oT7.xy, v15", {19, 0xE0030007, 0x90E4000F}},
    {"m4x4 oPos, v0, c0", {20, 0xC00F0000, 0x90E40000, 0xA0E40000}},
    {"m4x3 r0.xyz, v0, c[a0.x + 53]", {21, 0x80070000, 0x90E40000, 0xA0E42035}},
    {"m3x4 oT0, v2, c10", {22, 0xE00F0000, 0x90E40002, 0xA0E4000A}},
    {"m3x3 r11.xyz, v2, c12", {23, 0x8007000B, 0x90E40002, 0xA0E4000C}},
    {"m3x2 oT1.xy, v2, c12", {24, 0xE0030001, 0x90E40002, 0xA0E4000C}},
    {"mov a0.x, r0.x", {1, 0xB0010000, 0x80000000}},
    {"mov oFog, r0.zzzz", {1, 0xC00F0001, 0x80AA0000}},
    {"mov oPts.x, c1.xxxx", {1, 0xC0010002, 0xA0000001}},
    {"expp r8, v1.w", {78, 0x800F0008, 0x90FF0001}},
    {"logp r9.x, v1", {79, 0x80010009, 0x90E40001}},
    {"dcl_position v0", {31, 0x80000000, 0x900F0000}},
    {"dcl_texcoord3 v10", {31, 0x80030005, 0x900F000A}},
    {"dcl_blendindices v1", {31, 0x80000002, 0x900F0001}},
    {"def c90, 1, -0.5, 0, 768", {81, 0xA00F005A, 0x3F800000, 0xBF000000, 0x00000000, 0x44400000}},
};

TEST(PlatVsDecode, EachHandAssembledInstructionReadsAsItsTextAndAssemblesBack) {
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.text);
        // Wrapped in a program that declares what the lines read and writes oPos.
        const bool dcl = line.tokens[0] == D3DSIO_DCL;
        // A dcl line goes into an otherwise empty program, because a second dcl_position v0 would
        // be refused as a duplicate. The other lines get declarations for v0, v1, v2 and v15, the
        // inputs they read.
        Tokens program = VsAssembleText(dcl ? "vs_1_1"
                                            : "vs_1_1\ndcl_position v0\ndcl_blendindices v1\n"
                                              "dcl_normal v2\ndcl_texcoord7 v15");
        // An empty vector means that the text did not assemble, and pop_back on it would be
        // undefined.
        ASSERT_FALSE(program.empty());
        program.pop_back(); // the end token
        program.insert(program.end(), line.tokens.begin(), line.tokens.end());
        // Appends mov oPos, c0 and the end token. Reading a constant keeps this valid even when no
        // input is declared.
        program.insert(program.end(), {1, 0xC00F0000, 0xA0E40000, D3DSIO_END});
        PlatVsProgram* decoded = Decode(program);
        ASSERT_NE(decoded, nullptr);
        // The appended mov is the last instruction and the end token is not counted, so the line
        // under test is the last but one.
        const PlatVsInstruction& in = decoded->instructions[decoded->count - 2];
        char text[96];
        PlatVsInstructionText(in, text, sizeof(text));
        EXPECT_STREQ(text, line.text);
        PlatVsFree(decoded);

        Tokens assembled;
        std::string error;
        // The opposite direction: the same text must assemble into exactly the tokens written by
        // hand.
        ASSERT_TRUE(VsAssembleLine(line.text, &assembled, &error)) << error;
        EXPECT_EQ(assembled, line.tokens);
    }
}

TEST(PlatVsDecode, TheSmallestGeneratedShaderReadsAsItsThreeLines) {
    // No lights, no haze, position only: what the generator writes for flags 0x80.
    const Tokens tokens = {0xFFFE0101, 31, 0x80000000, 0x900F0000, 20, 0xC00F0000, 0x90E40000, 0xA0E40000, 0xFFFF};
    PlatVsProgram* program = Decode(tokens);
    ASSERT_NE(program, nullptr);
    // The whole text is compared, so the version line, the order of the instructions and the final
    // line break count too.
    EXPECT_EQ(Disassemble(program), "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    EXPECT_EQ(program->inputsDeclared, 1u);
    PlatVsFree(program);
}

TEST(PlatVsDecode, CommentsAreSkippedByTheirLengthAndDefValuesNeverEndTheStream) {
    // A comment holding an end-token look-alike, and a def whose first value has the
    // end token's bits.
    const Tokens tokens = {0xFFFE0101, 0x0002FFFE, 0xFFFF,     0xFFFF, 31, 0x80000000, 0x900F0000, 81,    0xA00F0003,
                           0xFFFF,     0,          0x3F800000, 0,      1,  0xC00F0000, 0xA0E40003, 0xFFFF};
    PlatVsProgram* program = Decode(tokens);
    ASSERT_NE(program, nullptr);
    // The dcl, the def and the mov; the comment yields no instruction. Its token 0x0002FFFE
    // carries the length 2 in the upper half, so both 0xFFFF words after it are passed over
    // instead of ending the stream.
    ASSERT_EQ(program->count, 3u);
    EXPECT_EQ(program->instructions[1].opcode, D3DSIO_DEF);
    // The text reads back into the same stream, less the comment.
    Tokens again;
    std::string error;
    // The def value with the bits 0xFFFF is a tiny denormal float. The streams can match only if
    // the disassembler prints enough digits for the assembler to recover those exact bits.
    ASSERT_TRUE(VsAssemble(Disassemble(program), &again, &error)) << error;
    Tokens expected = tokens;
    // Removes the comment token at index 1 and its two words, leaving the version token in front.
    expected.erase(expected.begin() + 1, expected.begin() + 4);
    EXPECT_EQ(again, expected) << Disassemble(program);
    PlatVsFree(program);
}

// ---- the vs_1_1 rules ------------------------------------------------------------------------------

class PlatVsDeviceTest : public ::testing::Test {
protected:
    // Starts from reset global state, since tests switch the profile and the limits without
    // putting them back. A fatal failure here skips the test body, but TearDown still runs,
    // possibly without a device.
    void SetUp() override {
        PlatD3d9ResetForTests();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 16;
        p.BackBufferHeight = 16;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
    }
    // Releases run from the dependent objects to the device and then to the Direct3D object. The
    // expected zero counts make a test that leaks a reference fail here, and the closing reset
    // keeps its profile, limits and log from reaching the next test.
    void TearDown() override {
        for (PlatD3dObject* o : m_objects)
            o->Release();
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        EXPECT_EQ(m_d3d->Release(), 0u);
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
    // An empty log gives an empty string; without the check the index would be one below zero.
    std::string LastLine() { return PlatD3d9LogCount() ? PlatD3d9LogLine(PlatD3d9LogCount() - 1) : ""; }
    // The fixture keeps the reference and releases it in TearDown, so callers must not release the
    // shader. A refusal is recorded with the last log line and returns null.
    IDirect3DVertexShader9* Shader(const std::string& text) {
        const Tokens tokens = VsAssembleText(text);
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(m_device->CreateVertexShader(tokens.data(), &shader), D3D_OK) << LastLine();
        if (shader)
            m_objects.push_back(shader);
        return shader;
    }
    // Copies the bytes into a new managed buffer, so the caller's array is free to go afterwards.
    // The Lock with offset and size 0 covers the whole buffer. As with Shader, the reference
    // belongs to the fixture.
    IDirect3DVertexBuffer9* Buffer(const void* bytes, UINT length) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(m_device->CreateVertexBuffer(length, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        void* at;
        buffer->Lock(0, 0, &at, 0);
        memcpy(at, bytes, length);
        buffer->Unlock();
        m_objects.push_back(buffer);
        return buffer;
    }
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    // Holds one reference per entry. Shaders that a test creates through the device and releases
    // itself must stay out of this list, or they would be released twice.
    std::vector<PlatD3dObject*> m_objects;
};

// Two programs that are meant to differ in one rule: broken has to be refused with exactly this
// text and kept has to decode. The pair shows that the refusal comes from that rule and not from
// something both programs share.
struct Rule {
    const char* rule;
    Tokens broken, kept;
    // What CreateVertexShader says: it gets no length, so a stream ends at its end
    // token (null: the device accepts it).
    const char* deviceRule = "";
};

// Adds just the version line, so unlike in RunOne the body must declare its own inputs and write
// oPos if it is to be valid.
Tokens Text(const char* body) {
    return VsAssembleText(std::string("vs_1_1\n") + body);
}

std::vector<Rule> Rules() {
    // Shared by the two entries whose broken program differs from it only by a misplaced or a
    // repeated dcl.
    const Tokens kept = Text("dcl_position v0\nmov oPos, v0");
    // Where a rule has a limit, the pair sits on its two sides: r11 and r12, v15 and v16, c95 and
    // c96. A macro counts by the rows it reads: m4x4 from c92 ends at c95, while from c93 it would
    // reach c96. The later entries are raw tokens. The comment token 0x0003FFFE claims three words
    // where two are left; on the device the zero padding supplies the third, so reading goes on
    // and ends with "no end token" instead.
    return {
        {"temporary register out of range", Text("dcl_position v0\nmov r12, v0\nmov oPos, r12"),
         Text("dcl_position v0\nmov r11, v0\nmov oPos, r11")},
        {"input register out of range", Text("dcl_position v0\nmov oPos, v16"),
         Text("dcl_texcoord v15\nmov oPos, v15")},
        {"constant register out of range", Text("mov oPos, c96"), Text("mov oPos, c95")},
        {"constant register out of range", Text("def c96, 1, 1, 1, 1\nmov oPos, c0"),
         Text("def c95, 1, 1, 1, 1\nmov oPos, c0")},
        {"constant register out of range", Text("dcl_position v0\nm4x4 oPos, v0, c93"),
         Text("dcl_position v0\nm4x4 oPos, v0, c92")},
        {"address register written other than by mov .x", Text("add a0.x, c0, c0\nmov oPos, c[a0.x + 0]"),
         Text("mov a0.x, c0.x\nmov oPos, c[a0.x + 0]")},
        {"address register written other than by mov .x", Text("mov a0.xy, c0\nmov oPos, c[a0.x + 0]"),
         Text("mov a0.x, c0\nmov oPos, c[a0.x + 0]")},
        {"address register read other than as c[a0.x + n]", Text("mov a0.x, c0.x\nmov r0, a0.yyyy\nmov oPos, r0"),
         Text("mov a0.x, c0.x\nmov r0, c[a0.x + 2]\nmov oPos, r0")},
        {"oPos never written", Text("dcl_position v0\nmov oD0, v0"),
         Text("dcl_position v0\nmov oD0, v0\nmov oPos, v0")},
        {"output register read", Text("dcl_position v0\nmov oPos, v0\nmov oD0, oPos"),
         Text("dcl_position v0\nmov oPos, v0\nmov oD0, v0")},
        {"input read before its dcl", Text("mov oPos, v0\ndcl_position v0"), kept},
        {"input declared twice", Text("dcl_position v0\ndcl_position v0\nmov oPos, v0"), kept},
        {"input declared twice", Text("dcl_position v0\ndcl_position v1\nmov oPos, v0"),
         Text("dcl_position v0\ndcl_position1 v1\nmov oPos, v0")},
        {"relative addressing on a non-constant register",
         {0xFFFE0101, 1, 0xC00F0000, 0x80E42000, 0xFFFF},
         {0xFFFE0101, 1, 0xC00F0000, 0xA0E42000, 0xFFFF}},
        {"unknown opcode",
         {0xFFFE0101, 18, 0xC00F0000, 0xA0E40000, 0xA0E40000, 0xA0E40000, 0xFFFF},
         {0xFFFE0101, 4, 0xC00F0000, 0xA0E40000, 0xA0E40000, 0xA0E40000, 0xFFFF}},
        {"truncated instruction", {0xFFFE0101, 1, 0xC00F0000, 0xFFFF}, {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000, 0xFFFF}},
        {"unsupported version",
         {0xFFFE0200, 1, 0xC00F0000, 0xA0E40000, 0xFFFF},
         {0xFFFE0100, 1, 0xC00F0000, 0xA0E40000, 0xFFFF}},
        {"no end token", {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000}, {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000, 0xFFFF}},
        {"comment runs past the end",
         {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000, 0x0003FFFE, 0, 0xFFFF},
         {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000, 0x0001FFFE, 0, 0xFFFF},
         "no end token"},
        {"tokens after the end token",
         {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000, 0xFFFF, 0},
         {0xFFFE0101, 1, 0xC00F0000, 0xA0E40000, 0xFFFF},
         nullptr},
    };
}

TEST_F(PlatVsDeviceTest, EachBrokenRuleIsRefusedAndNamedAndTheSameProgramKeepingItIsAccepted) {
    // The c95 and c96 pairs depend on a limit of 96, so a change to the default profile stops the
    // test here rather than in confusing table failures.
    const UINT constants = PlatD3d9GetProfile()->caps.MaxVertexShaderConst;
    ASSERT_EQ(constants, 96u) << "the table is written for the minimal profile";
    for (const Rule& r : Rules()) {
        SCOPED_TRACE(r.rule);
        ASSERT_FALSE(r.broken.empty());
        ASSERT_FALSE(r.kept.empty());
        const char* rule = nullptr;
        // The decoder gets the exact length here, which lets it report rules the device cannot
        // see, such as tokens after the end token.
        PlatVsProgram* program = PlatVsDecode(r.broken.data(), (UINT)r.broken.size(),
                                              PlatVsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
        EXPECT_EQ(program, nullptr);
        EXPECT_STREQ(rule, r.rule);
        program =
            PlatVsDecode(r.kept.data(), (UINT)r.kept.size(), PlatVsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
        EXPECT_NE(program, nullptr) << rule;
        PlatVsFree(program);

        // Through the device: streams reach it without a length, so every one comes
        // padded far beyond the longest stream it reads.
        Tokens padded = r.broken;
        // Adds 65,544 zero words. A zero reads as nop, so the padding cannot supply an end token
        // by accident, and a stream without one is read on until the reader's own bound stops it,
        // still inside this vector.
        padded.resize(padded.size() + (1u << 16) + 8, 0);
        IDirect3DVertexShader9* shader = nullptr;
        // An empty deviceRule means that the device must name the same rule as the decoder, and
        // other text means that it names that one. Null leaves out the refusal check for this
        // entry.
        const char* deviceRule = r.deviceRule && !*r.deviceRule ? r.rule : r.deviceRule;
        if (deviceRule) {
            EXPECT_EQ(m_device->CreateVertexShader(padded.data(), &shader), D3DERR_INVALIDCALL);
            EXPECT_EQ(shader, nullptr);
            // The closing bracket is part of the search, so the logged rule has to end where the
            // expected text ends.
            EXPECT_NE(LastLine().find(std::string("rule=") + deviceRule + ")"), std::string::npos) << LastLine();
        }
        // Needs no padding, as the end token stops the reading. The assertion is fatal because the
        // next line uses the pointer.
        ASSERT_EQ(m_device->CreateVertexShader(r.kept.data(), &shader), D3D_OK) << LastLine();
        shader->Release();
    }
}

TEST_F(PlatVsDeviceTest, AGeneratorShapedProgramPassesInBothProfilesUntilTheLimitsAreTightened) {
    const Tokens tokens = VsAssembleText(VsGeneratorShapedProgram());
    ASSERT_FALSE(tokens.empty());
    IDirect3DVertexShader9* shader = nullptr;
    for (const char* profile : {"minimal", "full"}) {
        // The device was created before this switch, so the test also shows that
        // CreateVertexShader goes by the profile in force at the time of the call.
        ASSERT_TRUE(PlatD3d9UseProfile(profile));
        ASSERT_EQ(m_device->CreateVertexShader(tokens.data(), &shader), D3D_OK) << profile << ": " << LastLine();
        shader->Release();
    }
    // What the generator's fallback ladder meets: fewer temporaries or constants.
    PlatD3d9SetVertexShaderLimits(5, 0);
    // The first argument limits temporaries, so 5 leaves r0 to r4 and the program's use of a
    // higher one is refused.
    EXPECT_EQ(m_device->CreateVertexShader(tokens.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_NE(LastLine().find("rule=temporary register out of range"), std::string::npos) << LastLine();
    PlatD3d9SetVertexShaderLimits(0, 13);
    // The second argument limits constants, so 13 leaves c0 to c12. The first is back at 0, and
    // the refusal now has to name the constant rule.
    EXPECT_EQ(m_device->CreateVertexShader(tokens.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_NE(LastLine().find("rule=constant register out of range"), std::string::npos) << LastLine();
}

TEST_F(PlatVsDeviceTest, TheTestSwitchTightensTheLimitsAndTheFullProfileWidensThem) {
    const Tokens eight = Text("dcl_position v0\nmov r8, v0\nmov oPos, r8");
    const Tokens high = Text("mov oPos, c200");
    IDirect3DVertexShader9* shader = nullptr;
    // Accepted before the limits change, which shows that the refusal below comes from the switch
    // and not from the program.
    ASSERT_EQ(m_device->CreateVertexShader(eight.data(), &shader), D3D_OK);
    shader->Release();
    PlatD3d9SetVertexShaderLimits(8, 0);
    // A limit of 8 leaves r0 to r7, so r8 is the first register refused.
    EXPECT_EQ(m_device->CreateVertexShader(eight.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_NE(LastLine().find("rule=temporary register out of range"), std::string::npos) << LastLine();
    PlatD3d9SetVertexShaderLimits(0, 0);
    EXPECT_EQ(m_device->CreateVertexShader(high.data(), &shader), D3DERR_INVALIDCALL) << "96 in the minimal profile";
    ASSERT_TRUE(PlatD3d9UseProfile("full"));
    // The limits are still (0, 0) from above, so 0 for constants means the profile's own count and
    // not a limit of none.
    ASSERT_EQ(m_device->CreateVertexShader(high.data(), &shader), D3D_OK);
    shader->Release();
    PlatD3d9SetVertexShaderLimits(0, 200);
    // With 200 constants the last one is c199, which makes c200 the first refused even in the full
    // profile.
    EXPECT_EQ(m_device->CreateVertexShader(high.data(), &shader), D3DERR_INVALIDCALL);
}

TEST(PlatVsDecode, EveryTruncationOfAValidProgramIsRefusedWithARule) {
    // Mixes a dcl, a def with four values, relative addressing, a macro and a three-source mad, so
    // cuts fall inside instructions of different lengths as well as between them.
    const Tokens tokens = Text("dcl_position v0\ndcl_normal v2\ndef c90, 1, 2, 3, 4\nmov a0.x, c90.x\n"
                               "m4x4 oPos, v0, c[a0.x + 53]\nmad oD0.xyz, -v2.zzzz, c1, c90\nmov oFog, c90.wwww");
    PlatVsProgram* whole = Decode(tokens);
    ASSERT_NE(whole, nullptr) << "the whole program is valid";
    PlatVsFree(whole);
    // Runs from 0 tokens, where even the version is missing, to one short of the full length,
    // where just the end token is gone.
    for (UINT count = 0; count < tokens.size(); ++count) {
        const char* rule = nullptr;
        EXPECT_EQ(PlatVsDecode(tokens.data(), count, Limits(), &rule), nullptr) << count;
        EXPECT_NE(rule, nullptr) << count;
    }
}

// ---- the interpreter ----------------------------------------------------------------------------------

// Independent formulas: each operation of the description in double precision,
// rounded to float where the description rounds.
float F(double x) {
    // A product of two floats fits a double exactly, 24 + 24 bits in 53, so this cast is its one
    // rounding. Formulas call F once per rounded step; leaving out an inner call would describe a
    // different result.
    return (float)x;
}

// Both zeros test signs and division by zero, the negatives test floor and absolute value, and
// 1e20 and 65504 drive exp to infinity.
const float kValues[] = {0.0f, -0.0f, -2.5f, 1.0f, 3.0f, 1e20f, -7e-3f, 65504.0f, 0.1f, -1.0f};
constexpr unsigned kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// Inputs v0 .. v3 from rotations of the value table.
void Inputs(unsigned row, float v[4][4]) {
    // Register r starts 3 * r places into the table and moves r + 1 places per component. For row
    // 0, v1 takes the entries 3, 5, 7 and 9: 1, 1e20, 65504 and -1. Ten successive rows bring each
    // component through the whole table.
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned i = 0; i < 4; ++i)
            v[r][i] = kValues[(row + 3 * r + i * (r + 1)) % kValueCount];
}

TEST(PlatVsRun, EveryArithmeticOpcodeMatchesItsFormula) {
    struct Op {
        const char* text; // reads v1, v2, v3 into r0, then oT0 = r0
        // A plain function pointer, so the lambdas must not capture anything. Operations that give
        // one value to all four components ignore the second argument.
        float (*expected)(const float (*v)[4], unsigned component);
    };
    // On a tie min returns its second operand and max its first. The mad formula rounds the
    // product before adding, and rcp without a swizzle takes its input from w.
    const Op ops[] = {
        {"mov r0, v1", [](const float(*v)[4], unsigned i) { return v[1][i]; }},
        {"add r0, v1, v2", [](const float(*v)[4], unsigned i) { return F((double)v[1][i] + v[2][i]); }},
        {"sub r0, v1, v2", [](const float(*v)[4], unsigned i) { return F((double)v[1][i] - v[2][i]); }},
        {"mul r0, v1, v2", [](const float(*v)[4], unsigned i) { return F((double)v[1][i] * v[2][i]); }},
        {"mad r0, v1, v2, v3",
         [](const float(*v)[4], unsigned i) { return F((double)F((double)v[1][i] * v[2][i]) + v[3][i]); }},
        {"min r0, v1, v2",
         [](const float(*v)[4], unsigned i) { return (double)v[1][i] < v[2][i] ? v[1][i] : v[2][i]; }},
        {"max r0, v1, v2",
         [](const float(*v)[4], unsigned i) { return (double)v[1][i] >= v[2][i] ? v[1][i] : v[2][i]; }},
        {"slt r0, v1, v2", [](const float(*v)[4], unsigned i) { return (double)v[1][i] < v[2][i] ? 1.0f : 0.0f; }},
        {"sge r0, v1, v2", [](const float(*v)[4], unsigned i) { return (double)v[1][i] >= v[2][i] ? 1.0f : 0.0f; }},
        {"dp3 r0, v1, v2",
         [](const float(*v)[4], unsigned) {
             // The sum grows from x to z with a rounding after each product and each addition. The
             // order matters: adding 1 to 1e20 loses the 1, so summing in another order can give
             // other bits.
             float s = F((double)v[1][0] * v[2][0]);
             s = F((double)s + F((double)v[1][1] * v[2][1]));
             return F((double)s + F((double)v[1][2] * v[2][2]));
         }},
        {"dp4 r0, v1, v2",
         [](const float(*v)[4], unsigned) {
             // The same running sum as in dp3, carried on to w.
             float s = F((double)v[1][0] * v[2][0]);
             for (unsigned k = 1; k < 4; ++k)
                 s = F((double)s + F((double)v[1][k] * v[2][k]));
             return s;
         }},
        {"rcp r0, v1.y", [](const float(*v)[4], unsigned) { return v[1][1] == 0 ? INFINITY : F(1.0 / v[1][1]); }},
        {"rcp r0, v1", [](const float(*v)[4], unsigned) { return v[1][3] == 0 ? INFINITY : F(1.0 / v[1][3]); }},
        {"rsq r0, v1.z",
         [](const float(*v)[4], unsigned) {
             // The absolute value comes before the root, so -2.5 gives 1 / sqrt(2.5), about 0.632,
             // and not a NaN. Either zero gives positive infinity.
             return v[1][2] == 0 ? INFINITY : F(1.0 / std::sqrt(std::fabs((double)v[1][2])));
         }},
        {"exp r0, v1.x", [](const float(*v)[4], unsigned) { return F(std::pow(2.0, (double)v[1][0])); }},
        {"log r0, v1.x",
         [](const float(*v)[4], unsigned) {
             // Takes the logarithm of the absolute value, so a negative input is legal; zero is
             // set apart and gives negative infinity.
             return v[1][0] == 0 ? -INFINITY : F(std::log(std::fabs((double)v[1][0])) / std::log(2.0));
         }},
        {"frc r0, v1", [](const float(*v)[4], unsigned i) { return F((double)v[1][i] - std::floor((double)v[1][i])); }},
        {"expp r0, v1.x",
         [](const float(*v)[4], unsigned i) {
             const double x = v[1][0];
             // Unlike exp, each component differs. For x = -2.5 they are 2^-3 = 0.125, the
             // fraction -2.5 - (-3) = 0.5, the full power of about 0.177, and 1.
             const double values[4] = {std::pow(2.0, std::floor(x)), x - std::floor(x), std::pow(2.0, x), 1};
             return F(values[i]);
         }},
        {"lit r0, v1",
         [](const float(*v)[4], unsigned i) {
             const double x = v[1][0], y = v[1][1];
             // The exponent from w is limited to this range before the power is taken, so a w of
             // 1e20 acts as 127.9961.
             const double p = std::fmax(-127.9961, std::fmin(127.9961, (double)v[1][3]));
             // y is x cut off at zero, and z stays 0 unless both x and y are positive, which also
             // keeps pow away from a negative base. For row 0, v1 = (1, 1e20, 65504, -1) gives (1,
             // 1, 1e-20, 1).
             const double values[4] = {1, x > 0 ? x : 0, x > 0 && y > 0 ? std::pow(y, p) : 0, 1};
             return F(values[i]);
         }},
        {"dst r0, v1, v2",
         [](const float(*v)[4], unsigned i) {
             // Only y is a product; z comes from the first operand alone and w from the second
             // alone.
             const double values[4] = {1, F((double)v[1][1] * v[2][1]), v[1][2], v[2][3]};
             return F(values[i]);
         }},
    };
    for (const Op& op : ops) {
        for (unsigned row = 0; row < kValueCount; ++row) {
            float v[4][4];
            Inputs(row, v);
            // The operation works on r0 and a separate mov copies it to oT0, the output that
            // RunOne returns.
            const Result run = RunOne(std::string(op.text) + "\nmov oT0, r0", v);
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_TRUE(Same(run.out[i], op.expected(v, i))) << op.text << " row " << row << " component " << i
                                                                 << ": " << run.out[i] << " vs " << op.expected(v, i);
        }
    }
}

TEST(PlatVsRun, MadRoundsItsProductBeforeTheAdd) {
    // 0.1f * 10 is 1.0000000149..., which rounds to 1: a fused multiply-add would
    // keep the tail.
    const float v[4][4] = {{0, 0, 0, 1}, {0.1f, 0.1f, 0.1f, 0.1f}, {10, 10, 10, 10}, {-1, -1, -1, -1}};
    // Rounding the product first gives 1 + -1 = 0, whereas a fused operation would leave about
    // 1.49e-8.
    EXPECT_EQ(RunOne("mad r0, v1, v2, v3\nmov oT0, r0", v).out[0], 0.0f);
    EXPECT_NE(std::fma(0.1f, 10.0f, -1.0f), 0.0f) << "the case tells the two apart";
}

TEST(PlatVsRun, ScalarOpsGiveExactlyOneForOneAndInfinityForZero) {
    for (float x : {1.0f, 0.0f, -0.0f, -1.0f}) {
        const float v[4][4] = {{0, 0, 0, 1}, {x, x, x, x}};
        const float rcp = RunOne("rcp r0, v1.x\nmov oT0, r0", v).out[0];
        const float rsq = RunOne("rsq r0, v1.x\nmov oT0, r0", v).out[0];
        // True for -0.0f as well, so rcp of negative zero is expected to be positive infinity,
        // where an IEEE division 1 / -0 would give the negative one.
        if (x == 0) {
            EXPECT_EQ(rcp, INFINITY) << x;
            EXPECT_EQ(rsq, INFINITY) << x;
        } else {
            EXPECT_EQ(rcp, x) << x;
            EXPECT_EQ(rsq, 1.0f) << "of |x|";
        }
    }
}

TEST(PlatVsRun, SwizzleAndNegationComeFirstAndMasksKeepTheOtherComponents) {
    const float v[4][4] = {{0, 0, 0, 1}, {1, 2, 3, 4}, {10, 20, 30, 40}};
    const float c[1][4] = {{-5, -6, -7, -8}};
    const Result run = RunOne("mov r0, c0\nadd r0.yw, -v1.wzyx, v2.xxxx\nmov oT0, r0", v, c, 1);
    // r0 starts as c0 = (-5, -6, -7, -8). The reversed and negated v1 is (-4, -3, -2, -1) and
    // v2.xxxx is 10 throughout, so y becomes 7 and w becomes 9. The mask leaves x and z at -5 and
    // -7.
    const float expected[4] = {-5, -3 + 10, -7, -1 + 10};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(run.out[i], expected[i]) << i;
    // A dot product puts its one sum into every written component, and only there.
    struct Mask {
        const char* mask;
        // Bit i stands for component i, so .zw is 4 + 8 = 0xC and an empty mask writes all four.
        uint8_t bits;
    };
    for (const Mask m : {Mask{".x", 1}, Mask{".zw", 0xC}, Mask{"", 0xF}}) {
        for (const char* op : {"dp3", "dp4"}) {
            const Result dot =
                RunOne(std::string("mov r0, c0\n") + op + " r0" + m.mask + ", v1, v2\nmov oT0, r0", v, c, 1);
            // op[2] is the digit in the name. The sums are 10 + 40 + 90 = 140 for dp3 and 160
            // more, 300, for dp4; components outside the mask must still hold c0.
            const float sum = op[2] == '3' ? 1 * 10 + 2 * 20 + 3 * 30 : 1 * 10 + 2 * 20 + 3 * 30 + 4 * 40;
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_EQ(dot.out[i], (m.bits >> i) & 1 ? sum : c[0][i]) << op << m.mask << " " << i;
        }
    }
}

TEST(PlatVsRun, MatrixMacrosAreRowsOfDotProducts) {
    float c[8][4];
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned i = 0; i < 4; ++i)
            c[r][i] = kValues[(3 * r + i) % kValueCount] + 0.25f * (float)r;
    struct Macro {
        const char* macro;
        const char* expansion;
    };
    // In the macro names the first digit selects dp4 or dp3 and the second gives the number of
    // rows, which are consecutive constants written to x, y, z and w in turn. The last pair shows
    // that a0.x, the negation and the swizzle apply to each row, not just to the first.
    const Macro macros[] = {
        {"m4x4 r0, v1, c2", "dp4 r0.x, v1, c2\ndp4 r0.y, v1, c3\ndp4 r0.z, v1, c4\ndp4 r0.w, v1, c5"},
        {"m4x3 r0.xyz, v1, c2", "dp4 r0.x, v1, c2\ndp4 r0.y, v1, c3\ndp4 r0.z, v1, c4"},
        {"m3x4 r0, v1, c2", "dp3 r0.x, v1, c2\ndp3 r0.y, v1, c3\ndp3 r0.z, v1, c4\ndp3 r0.w, v1, c5"},
        {"m3x3 r0.xyz, v1, c2", "dp3 r0.x, v1, c2\ndp3 r0.y, v1, c3\ndp3 r0.z, v1, c4"},
        {"m3x2 r0.xy, v1, c2", "dp3 r0.x, v1, c2\ndp3 r0.y, v1, c3"},
        {"mov a0.x, c7.w\nm4x3 r0.xyz, v1, -c[a0.x + 2].wzyx",
         "dp4 r0.x, v1, -c3.wzyx\ndp4 r0.y, v1, -c4.wzyx\ndp4 r0.z, v1, -c5.wzyx"},
    };
    // The last macro loads a0.x from c7.w, so c[a0.x + 2] starts at c3 and its rows run to c5. The
    // value must be set after the loop above, which fills c7 from the table.
    c[7][3] = 1.0f; // a0.x = 1
    for (const Macro& m : macros) {
        for (unsigned row = 0; row < kValueCount; ++row) {
            float v[4][4];
            Inputs(row, v);
            // r0 is first filled from c6, so a macro that wrote a component outside its rows, such
            // as w in m4x3, would differ from the expansion.
            const Result a = RunOne(std::string("mov r0, c6\n") + m.macro + "\nmov oT0, r0", v, c, 8);
            const Result b = RunOne(std::string("mov r0, c6\n") + m.expansion + "\nmov oT0, r0", v, c, 8);
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_TRUE(Same(a.out[i], b.out[i])) << m.macro << " row " << row << " component " << i;
        }
    }
}

TEST(PlatVsRun, TheSameProgramGivesTheSameBitsOnEveryRun) {
    // c9 comes from the def, while the array passed in below holds just c0 to c8. The chain of
    // rsq, mad, lit, expp and logp carries a difference in an early step into the outputs.
    const Tokens tokens = Text("dcl_position v0\ndef c9, 0.5, 3, -1, 0.125\nm4x4 r0, v0, c0\nrsq r1, r0.w\n"
                               "mad r2, r0, r1.xxxx, c9\nlit r3, r2\nexpp r4, r2.y\nlogp r5, r2.z\n"
                               "add oT0, r3, r4\nmov oT1, r5\nmov oPos, r0");
    PlatVsProgram* program = Decode(tokens);
    ASSERT_NE(program, nullptr);
    float c[9][4];
    for (unsigned r = 0; r < 9; ++r)
        for (unsigned i = 0; i < 4; ++i)
            c[r][i] = 0.3f * (float)r - 0.7f * (float)i;
    std::vector<PlatVsInput> in(64);
    for (unsigned n = 0; n < in.size(); ++n)
        for (unsigned i = 0; i < 4; ++i)
            in[n].v[0][i] = (float)n * 0.37f - (float)i;
    std::vector<PlatVsOutput> first(in.size()), second(in.size());
    PlatVsRun(program, c, 9, in.data(), first.data(), (UINT)in.size());
    PlatVsRun(program, c, 9, in.data(), second.data(), (UINT)in.size());
    // Compares whole output structures, so outputs the program does not write, such as the colours
    // and the fog, must also be the same in both runs.
    EXPECT_EQ(memcmp(first.data(), second.data(), first.size() * sizeof(PlatVsOutput)), 0);
    PlatVsFree(program);
}

// ---- constants, the address register and fetch through the device ----------------------------------

TEST_F(PlatVsDeviceTest, ADefShadowsTheDevicesConstantForItsOwnShaderOnly) {
    const float five[4] = {9, 9, 9, 9};
    // Sets c5 to 9 on the device, a value that the def's 1, 2, 3, 4 cannot be mistaken for.
    ASSERT_EQ(m_device->SetVertexShaderConstantF(5, five, 1), D3D_OK);
    IDirect3DVertexShader9* withDef = Shader("vs_1_1\ndcl_position v0\ndef c5, 1, 2, 3, 4\nmov oT0, c5\nmov oPos, v0");
    IDirect3DVertexShader9* without = Shader("vs_1_1\ndcl_position v0\nmov oT0, c5\nmov oPos, v0");
    const float position[3] = {0, 0, 0};
    m_device->SetStreamSource(0, Buffer(position, sizeof(position)), 0, 12);
    m_device->SetFVF(D3DFVF_XYZ);
    PlatVsOutput out;
    // The order matters. If the def leaked into the device's constants, the second shader would
    // read 1 instead of 9; the third run shows that the def still holds after another shader has
    // run.
    for (IDirect3DVertexShader9* shader : {withDef, without, withDef}) {
        m_device->SetVertexShader(shader);
        ASSERT_EQ(PlatD3d9RunVertexShader(m_device, 0, 1, &out), D3D_OK) << LastLine();
        const float expected = shader == withDef ? 1.0f : 9.0f;
        EXPECT_EQ(out.texcoord[0][0], expected);
    }
    EXPECT_EQ(m_device->m_state.vsConstants[5][0], 9.0f) << "the device's constant is untouched";
}

TEST_F(PlatVsDeviceTest, BlendIndicesAddressEveryBoneAndReadsPastTheConstantsGiveZero) {
    ASSERT_TRUE(PlatD3d9UseProfile("full")); // 256 constants
    // Fills c0 to c254 and leaves c255 to the shader's def. Register r holds r, r + 0.25, r + 0.5
    // and r + 0.75, so a value read back tells both its register and its component.
    float constants[255][4];
    for (unsigned r = 0; r < 255; ++r)
        for (unsigned i = 0; i < 4; ++i)
            constants[r][i] = (float)r + 0.25f * (float)i;
    ASSERT_EQ(m_device->SetVertexShaderConstantF(0, &constants[0][0], 255), D3D_OK);
    struct Vertex {
        float x, y, z;
        uint32_t indices;
    };
    std::vector<Vertex> vertices;
    // 84 is the last index for which scaling works. The byte b arrives as b / 255, and times 768
    // it becomes 3 * b + b / 85. Flooring gives 3 * b while b is below 85: 84 gives 252.99 and so
    // 252, but 85 would give 256 and not 255.
    for (uint32_t b = 0; b <= 84; ++b)
        vertices.push_back({0, 0, 0, 0xFF000000u | b}); // the first index is the blue byte: v1.z
    m_device->SetStreamSource(0, Buffer(vertices.data(), (UINT)(vertices.size() * sizeof(Vertex))), 0, sizeof(Vertex));
    // The three position floats are followed by one four-byte colour word that holds the blend
    // indices, which matches the 16 bytes of Vertex.
    m_device->SetFVF(D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR);
    const std::string head = "vs_1_1\ndcl_position v0\ndcl_blendindices v1\ndef c255, 768, 768, 768, 768\n"
                             "mul r0.x, v1.z, c255\nmov a0.x, r0.x\n";
    std::vector<PlatVsOutput> out(vertices.size());
    bool nearestWouldFail = false;
    for (unsigned base : {0u, 53u}) {
        SCOPED_TRACE(base);
        m_device->SetVertexShader(
            Shader(head + "mov r1, c[a0.x + " + std::to_string(base) + "]\nmov oT0, r1\n" + "mov oPos, v0"));
        ASSERT_EQ(PlatD3d9RunVertexShader(m_device, 0, (UINT)vertices.size(), out.data()), D3D_OK);
        for (uint32_t b = 0; b <= 84; ++b) {
            // With base 53, b = 67 reads c254 and b = 68 reads c257. The steps of three pass over
            // c255, so the def's 768 is not among the values read.
            const uint32_t reg = base + 3 * b;
            const float expected = reg < 255 ? (float)reg : 0.0f;
            EXPECT_EQ(out[b].texcoord[0][0], expected) << b;
            EXPECT_EQ(out[b].texcoord[0][3], reg < 255 ? (float)reg + 0.75f : 0.0f) << b;
            // Rounding to nearest goes wrong once b / 85 exceeds one half, from b = 43 on: 129.51
            // would become 130 instead of 129.
            nearestWouldFail |= std::nearbyint((float)(b / 255.0f) * 768.0f) != (float)(3 * b);
        }
        const bool readsOutside = base == 53; // b = 68 and up reach c257 and beyond
        // The indices 68 to 84 are 17 vertices with one outside read each. With base 0 the highest
        // register is c252, so the last log line must not report them.
        EXPECT_EQ(LastLine().find("readsOutside=17") != std::string::npos, readsOutside) << LastLine();
    }
    EXPECT_TRUE(nearestWouldFail) << "the table must tell flooring from rounding";
}

TEST_F(PlatVsDeviceTest, ColoursFetchAsRedGreenBlueAlphaOverTwoHundredFiftyFive) {
    // The last word has four different bytes, so any swapped pair shows: 0x12345678 must read as
    // red 0x34, green 0x56, blue 0x78 and alpha 0x12.
    for (uint32_t word : {0x00FF8080u, 0x0080FF80u, 0x00808000u, 0x12345678u}) {
        uint8_t bytes[4];
        memcpy(bytes, &word, 4);
        float v[4];
        PlatVsDecodeElement(D3DDECLTYPE_D3DCOLOR, bytes, v);
        EXPECT_EQ(v[0], (float)((word >> 16) & 0xFF) / 255.0f) << std::hex << word;
        EXPECT_EQ(v[1], (float)((word >> 8) & 0xFF) / 255.0f) << std::hex << word;
        EXPECT_EQ(v[2], (float)(word & 0xFF) / 255.0f) << std::hex << word;
        EXPECT_EQ(v[3], (float)(word >> 24) / 255.0f) << std::hex << word;
        // The same bytes as UBYTE4 come in memory order and without the division by 255, so no
        // channel is swapped here.
        PlatVsDecodeElement(D3DDECLTYPE_UBYTE4, bytes, v);
        EXPECT_EQ(v[0], (float)bytes[0]);
        EXPECT_EQ(v[3], (float)bytes[3]);
    }
}

TEST_F(PlatVsDeviceTest, FvfWordsAndDeclarationsFeedTheDeclaredInputs) {
    // 0x8216: position, D3DCOLOR blend indices, normal, two texture sets; 44 bytes.
    ASSERT_EQ(PlatD3d9FvfStride(0x8216), 44u);
    float skinned[2][11];
    for (unsigned n = 0; n < 2; ++n)
        for (unsigned i = 0; i < 11; ++i)
            skinned[n][i] = (float)(100 * n + i);
    const uint32_t indices = 0x01020304;
    // Overwrites the fourth float of vertex 1, at byte 12, where the format places the index word.
    memcpy(&skinned[1][3], &indices, 4);
    IDirect3DVertexShader9* shader =
        Shader("vs_1_1\ndcl_position v0\ndcl_blendindices v1\ndcl_normal v2\ndcl_texcoord v7\ndcl_texcoord1 v8\n"
               "mov oT0, v0\nmov oT1, v1\nmov oT2, v2\nmov oT3, v7\nmov oT4, v8\nmov oPos, v0");
    m_device->SetVertexShader(shader);
    m_device->SetStreamSource(0, Buffer(skinned, sizeof(skinned)), 0, 44);
    m_device->SetFVF(0x8216);
    PlatVsOutput out;
    // Starts at vertex 1, so the expected values above 100 also prove that the start index is
    // applied.
    ASSERT_EQ(PlatD3d9RunVertexShader(m_device, 1, 1, &out), D3D_OK) << LastLine();
    // The index word 0x01020304 reads as red 2, green 3, blue 4 and alpha 1, each over 255. Fields
    // shorter than four components are filled with 0, and with 1 in w. Inputs are matched by
    // usage, so the texture sets reach v7 and v8 although they follow the normal in memory.
    const float expected[5][4] = {{100, 101, 102, 1},
                                  {2 / 255.0f, 3 / 255.0f, 4 / 255.0f, 1 / 255.0f},
                                  {104, 105, 106, 1},
                                  {107, 108, 0, 1},
                                  {109, 110, 0, 1}};
    for (unsigned t = 0; t < 5; ++t)
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(out.texcoord[t][i], expected[t][i]) << t << " " << i;
    EXPECT_EQ(out.texcoord[5][3], 1.0f) << "unwritten texture coordinates are (0, 0, 0, 1)";
    EXPECT_EQ(out.texcoord[5][0], 0.0f);
    EXPECT_EQ(out.diffuse[0], 1.0f) << "unwritten oD0 is white";
    EXPECT_EQ(out.specular[3], 0.0f) << "unwritten oD1 is (0, 0, 0, 0)";
    EXPECT_EQ(out.fog, 1.0f) << "unwritten oFog is no fog";

    // 0x40102 as a declaration: position, the packed tangent frame, one texture set.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_TANGENT, 0},
                                          {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BINORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // Gives the declaration to the fixture, so it stays alive while it is bound and is released in
    // TearDown.
    m_objects.push_back(declaration);
    struct Framed {
        float x, y, z;
        uint32_t normal, tangent, binormal;
        float u, v;
    };
    // The structure is copied into the buffer as raw bytes, so its layout has to match the element
    // offsets, the last being 24 plus 8, and the stride of 32.
    static_assert(sizeof(Framed) == 32);
    const Framed framed[2] = {{1, 2, 3, 0x00FF8080, 0x0080FF80, 0x00808000, 0.5f, 0.25f},
                              {4, 5, 6, 0x00808000, 0x00FF8080, 0x0080FF80, 0.75f, 1}};
    m_device->SetVertexShader(Shader("vs_1_1\ndcl_position v0\ndcl_normal v2\ndcl_tangent v3\ndcl_binormal v4\n"
                                     "dcl_texcoord v7\nmov oT0, v2\nmov oT1, v3\nmov oT2, v4\nmov oT3, v7\n"
                                     "mov oPos, v0"));
    m_device->SetStreamSource(0, Buffer(framed, sizeof(framed)), 0, 32);
    // Replaces the format set through SetFVF above; from here on the elements say where each input
    // is found.
    m_device->SetVertexDeclaration(declaration);
    PlatVsOutput two[2];
    ASSERT_EQ(PlatD3d9RunVertexShader(m_device, 0, 2, two), D3D_OK) << LastLine();
    // The byte 0x80 reads as 128 / 255, about 0.502. The packed vectors reach the shader in the
    // range 0 to 1 and are not spread to -1 to 1 by the fetch.
    const float half = 128 / 255.0f;
    EXPECT_EQ(two[0].texcoord[0][0], 1.0f);
    EXPECT_EQ(two[0].texcoord[0][1], half);
    EXPECT_EQ(two[0].texcoord[1][1], 1.0f);
    EXPECT_EQ(two[0].texcoord[2][2], 0.0f);
    EXPECT_EQ(two[1].texcoord[1][0], 1.0f);
    EXPECT_EQ(two[0].position[2], 3.0f);
    EXPECT_EQ(two[0].position[3], 1.0f) << "FLOAT3 reads (x, y, z, 1)";
    EXPECT_EQ(two[1].texcoord[3][1], 1.0f);
    EXPECT_EQ(two[1].texcoord[3][2], 0.0f) << "FLOAT2 reads (x, y, 0, 1)";
    EXPECT_EQ(two[1].texcoord[3][3], 1.0f);
}

TEST_F(PlatVsDeviceTest, AMissingInputOrAVertexBeyondTheBufferIsRefusedWithoutAReadOutside) {
    const float positions[2][3] = {{0, 0, 0}, {1, 1, 1}};
    m_device->SetStreamSource(0, Buffer(positions, sizeof(positions)), 0, 12);
    m_device->SetFVF(D3DFVF_XYZ);
    // The program is valid by itself, so creating it succeeds. It is the run that fails, as
    // D3DFVF_XYZ supplies no normal for v2, and the log names the declaration left without data.
    m_device->SetVertexShader(Shader("vs_1_1\ndcl_position v0\ndcl_normal v2\nmov oT0, v2\nmov oPos, v0"));
    PlatVsOutput out[3];
    EXPECT_EQ(PlatD3d9RunVertexShader(m_device, 0, 1, out), D3DERR_INVALIDCALL);
    EXPECT_NE(LastLine().find("missing=dcl_normal v2"), std::string::npos) << LastLine();

    m_device->SetVertexShader(Shader("vs_1_1\ndcl_position v0\nmov oPos, v0"));
    EXPECT_EQ(PlatD3d9RunVertexShader(m_device, 0, 2, out), D3D_OK);
    // The buffer holds 24 bytes, two vertices of 12. Starting at 1 with a count of 2 needs vertex
    // 2, whose bytes begin exactly at the end.
    EXPECT_EQ(PlatD3d9RunVertexShader(m_device, 1, 2, out), D3DERR_INVALIDCALL);
    EXPECT_NE(LastLine().find("vertex=2"), std::string::npos) << LastLine();
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a range inside the buffer, so
    // the check must not rely on the wrapped sum.
    EXPECT_EQ(PlatD3d9RunVertexShader(m_device, 0xFFFFFFFFu, 2, out), D3DERR_INVALIDCALL);
}

} // namespace

} // namespace PlatD3d9ShaderTestLocal
