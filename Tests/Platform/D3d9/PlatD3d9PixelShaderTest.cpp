// The stand-in's pixel shaders: streams refused with their rule, the disassembler's
// text, and small ps_1_1 .. ps_2_0 programs run on a one-triangle draw against
// values worked out by hand, then what follows the shader (alpha test, blending).
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/PsText.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace PlatD3d9PixelShaderTestLocal {

namespace {

// Builds shader token streams, mostly from assembler text, and follows them through decoding,
// creation and drawing. Refusals are read as rule names, either straight from the decoder or from
// the last line the scene logged; accepted programs are disassembled again or run on a triangle
// whose centre pixel is compared. The decoder's limits come from the caps of the current profile,
// which is global state, so the fixture selects the full profile before a test and resets
// afterwards. Scenes are local to the test bodies and are gone by the time TearDown expects no
// live objects.
class PlatD3d9PixelShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatD3d9ResetForTests();
        ASSERT_TRUE(PlatD3d9UseProfile("full"));
    }
    void TearDown() override {
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
};

// Decodes directly, without a device, and returns the name of the broken rule, or an empty string
// when the stream is accepted. The count is passed apart from the vector so that a test can
// present fewer tokens than it holds. The program is freed at once, since only the verdict matters
// here.
std::string Rule(const std::vector<DWORD>& tokens, UINT count) {
    const char* rule = nullptr;
    PlatPsProgram* program =
        PlatPsDecode(tokens.data(), count, PlatPsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
    PlatPsFree(program);
    return rule ? rule : "";
}

// ---- refusals -------------------------------------------------------------------------------------

TEST_F(PlatD3d9PixelShaderTest, BrokenStreamsAreRefusedAtCreationWithTheirRule) {
    struct Case {
        const char* rule;
        std::vector<DWORD> tokens;
    };
    using pstext::Assemble;
    // Rows are assembled from text or, where the fault lies in the token layout, put together
    // token by token. Register rows use the first number past the range: ps_1_1 has r0 and r1,
    // ps_1_4 has c0 to c7, and ps_2_0 has t0 to t7. The 0x2000 bit in a source token marks
    // relative addressing. The last row holds nine arithmetic instructions where ps_1_1 allows
    // eight.
    const Case cases[] = {
        {"unknown opcode", {D3DPS_VERSION(1, 1), 0x0000007F, D3DSIO_END}},
        {"instruction not in this version", Assemble("ps_1_1\nrcp r0, v0")},
        {"temporary register out of range", Assemble("ps_1_1\nmov r2, v0")},
        {"constant register out of range", Assemble("ps_1_4\nmov r0, c8")},
        {"texture register out of range", Assemble("ps_2_0\ndcl t8\nmov oC0, t8")},
        {"register type not in this version", Assemble("ps_1_1\nmov oC0, v0")},
        {"unsupported version", {D3DPS_VERSION(3, 0), D3DSIO_END}},
        {"unsupported version", {D3DVS_VERSION(1, 1), D3DSIO_END}},
        {"temporary register read before it is written", Assemble("ps_2_0\nmov oC0, r3")},
        {"texture register read before tex or texcoord loads it", Assemble("ps_1_1\nmov r0, t0")},
        {"texture instruction after arithmetic", Assemble("ps_1_1\nmov r0, v0\ntex t0")},
        {"sampler read without its dcl", Assemble("ps_2_0\ndcl t0.xy\ntexld r0, t0, s0\nmov oC0, r0")},
        {"input read without its dcl", Assemble("ps_2_0\nmov oC0, v0")},
        {"cnd condition other than r0.a", Assemble("ps_1_1\nmov r0, v0\ncnd r0, r0, c0, c1")},
        {"co-issue without a colour and alpha pair", Assemble("ps_1_1\nmov r0, v0\n+mov r0, c0")},
        {"source modifier not in this version", Assemble("ps_1_1\nmov r0, v0_x2")},
        {"source modifier not in this version", Assemble("ps_2_0\ndcl v0\nmov oC0, v0_bx2")},
        {"destination shift not in this version", Assemble("ps_2_0\ndcl v0\nmov_x2 oC0, v0")},
        {"write mask not in this version", Assemble("ps_1_1\nmov r0.xy, v0")},
        {"swizzle not in this version", Assemble("ps_1_1\nmov r0, v0.yxzw")},
        {"scalar source without a replicate swizzle", Assemble("ps_2_0\ndcl v0\nrcp r0, v0\nmov oC0, r0")},
        {"read-only register written", Assemble("ps_2_0\ndcl v0\nmov v0, v0")},
        {"phase twice", Assemble("ps_1_4\nphase\nphase\nmov r0, v0")},
        {"colour register read before phase", Assemble("ps_1_4\nmov r1, v0\nphase\nmov r0, r1")},
        {"instruction length does not match its parameters",
         {D3DPS_VERSION(2, 0), PlatPsOp(D3DSIO_MOV, 3), PlatPsDst(D3DSPR_COLOROUT, 0), PlatPsSrc(D3DSPR_CONST, 0),
          PlatPsSrc(D3DSPR_CONST, 1), D3DSIO_END}},
        {"parameter token in place of an instruction", {D3DPS_VERSION(1, 1), PlatPsDst(D3DSPR_TEMP, 0), D3DSIO_END}},
        {"relative addressing in a pixel shader",
         {D3DPS_VERSION(2, 0), PlatPsOp(D3DSIO_MOV, 2), PlatPsDst(D3DSPR_COLOROUT, 0),
          PlatPsSrc(D3DSPR_CONST, 0) | 0x2000, D3DSIO_END}},
        {"too many instructions", Assemble("ps_1_1\nmov r0, v0\nmov r0, r0\nmov r0, r0\nmov r0, r0\nmov r0, r0\n"
                                           "mov r0, r0\nmov r0, r0\nmov r0, r0\nmov r0, r0")},
    };
    D3dScene scene(4, 4);
    for (const Case& c : cases) {
        // An empty vector means the assembler rejected the text, which would be a mistake in the
        // table and not a refusal by the device.
        ASSERT_FALSE(c.tokens.empty()) << c.rule;
        // Starts as a non-null dummy, so the check below proves that a refused creation writes
        // null to the output. The dummy is never dereferenced.
        IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
        EXPECT_EQ(scene.Device()->CreatePixelShader(c.tokens.data(), &shader), D3DERR_INVALIDCALL) << c.rule;
        EXPECT_EQ(shader, nullptr);
        // The result code is the same for every row, so the logged rule is what shows that the
        // stream failed for the intended reason.
        EXPECT_NE(scene.LastLine().find(std::string("rule=") + c.rule), std::string::npos)
            << c.rule << ": " << scene.LastLine();
    }
}

TEST_F(PlatD3d9PixelShaderTest, FramingFaultsAreRefusedWithoutReadingPastTheCount) {
    // A length field or a comment that reaches past the tokens given, and no end token.
    const std::vector<DWORD> longMov = {D3DPS_VERSION(2, 0), PlatPsOp(D3DSIO_MOV, 9), PlatPsDst(D3DSPR_COLOROUT, 0),
                                        PlatPsSrc(D3DSPR_CONST, 0), D3DSIO_END};
    // The mov claims nine parameter tokens, but three tokens follow it, the end token included.
    EXPECT_EQ(Rule(longMov, (UINT)longMov.size()), "instruction runs past the end");
    const std::vector<DWORD> longComment = {D3DPS_VERSION(1, 1), D3DSIO_COMMENT | 7 << D3DSI_COMMENTSIZE_SHIFT, 0,
                                            D3DSIO_END};
    // The comment claims seven tokens, and two remain.
    EXPECT_EQ(Rule(longComment, (UINT)longComment.size()), "comment runs past the end");
    const std::vector<DWORD> noEnd = pstext::Assemble("ps_1_1\nmov r0, v0");
    // The assembled stream has five tokens: version, mov, destination, source and end. Dropping
    // one loses the end token, while a count of 3 cuts the mov before its source. A count of 0
    // lacks even the version and is reported as truncated too.
    EXPECT_EQ(Rule(noEnd, (UINT)noEnd.size() - 1), "no end token");
    EXPECT_EQ(Rule(noEnd, 3), "truncated instruction");
    EXPECT_EQ(Rule(noEnd, 0), "truncated instruction");

    // Through the device, which finds the end itself: a stream without one within the
    // longest stream it takes.
    D3dScene scene(4, 4);
    // CreatePixelShader receives no count, so this vector must be at least as long as the device's
    // search for the end token. If the device's limit grows past 65536 tokens, enlarge the vector
    // as well, or the search would run off its end.
    std::vector<DWORD> nops(1u << 16, D3DSIO_NOP);
    nops[0] = D3DPS_VERSION(2, 0);
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(scene.Device()->CreatePixelShader(nops.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_NE(scene.LastLine().find("rule=no end token"), std::string::npos) << scene.LastLine();
}

TEST_F(PlatD3d9PixelShaderTest, AVersionAboveTheCapsIsRefusedAndTheMinimalProfileHasNone) {
    const std::vector<DWORD> ps20 = pstext::Assemble("ps_2_0\ndcl v0\nmov oC0, v0");
    const std::vector<DWORD> ps14 = pstext::Assemble("ps_1_4\nmov r0, v0");
    {
        D3dScene scene(4, 4);
        // Lowered when the device already exists, so the refusal shows that creation goes by the
        // profile's current caps. The ps_1_4 stream equals the new limit and is accepted.
        PlatD3d9GetProfile()->caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(scene.Device()->CreatePixelShader(ps20.data(), &shader), D3DERR_INVALIDCALL);
        EXPECT_NE(scene.LastLine().find("rule=version above the device's"), std::string::npos) << scene.LastLine();
        ASSERT_EQ(scene.Device()->CreatePixelShader(ps14.data(), &shader), D3D_OK) << scene.LastLine();
        shader->Release();
    }
    // The inner block has ended and destroyed its scene, so the profile changes with no device
    // from the earlier part alive.
    ASSERT_TRUE(PlatD3d9UseProfile("minimal"));
    EXPECT_EQ(PlatD3d9GetProfile()->caps.PixelShaderVersion, 0u);
    D3dScene scene(4, 4);
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(scene.Device()->CreatePixelShader(ps14.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_NE(scene.LastLine().find("rule=no pixel shaders on this device"), std::string::npos) << scene.LastLine();
}

// ---- the disassembler -----------------------------------------------------------------------------

TEST_F(PlatD3d9PixelShaderTest, TheDisassemblerSpellsEachVersionsFormsAndReadsBackToTheSameTokens) {
    // These texts must be spelled exactly as the disassembler prints them, down to spacing and the
    // final line break, because the output is compared character by character. Between them they
    // cover co-issued pairs, source modifiers, destination shifts, phase, dcl, def and swizzles.
    const char* const programs[] = {
        "ps_1_1\ntex t0\ntexcoord t1\ntexkill t2\nmul_x2 r0.xyz, t0, 1-v0\n+add_sat r0.w, -t1_bx2.z, c1_bias.w\n"
        "cnd_d2 r1, r0.w, c2, -v1\nlrp r0, c0, r1, r0\n",
        "ps_1_4\ndef c7, 0.5, -1, 0.25, 1\ntexcrd r1.xyz, t1\ntexld r2, t0_dw\nphase\ntexld r0, r1\n"
        "cnd_x8 r0.xy, r1, v0_x2.y, -c7_x2\ncmp r0.w, r2, c0, c1\n",
        "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ndcl_cube s3\ndef c4, 0.125, 2, 0, 1\ntexld r0, t0, s0\n"
        "texldp r1, -t0.wzyx, s3\ndp2add r2.x, r0, c4, c4.w\nrcp r2.y, r0.z\ncmp r3, r1, -r2.yxwz, v0\n"
        "texkill r3\nmov_sat oC0, r3\nmov oDepth, r2.x\n",
    };
    for (const char* text : programs) {
        std::string bad;
        const std::vector<DWORD> tokens = pstext::Assemble(text, &bad);
        ASSERT_FALSE(tokens.empty()) << bad;
        const char* rule = nullptr;
        PlatPsProgram* program =
            PlatPsDecode(tokens.data(), (UINT)tokens.size(), PlatPsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
        ASSERT_NE(program, nullptr) << text << rule;
        char buffer[2048];
        const UINT length = PlatPsDisassemble(program, buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), text);
        EXPECT_EQ(length, strlen(text));
        // Assembling the output again guards the other direction: the printed text must carry
        // enough to rebuild every token.
        EXPECT_EQ(pstext::Assemble(buffer), tokens);
        char small[8];
        // The returned length is that of the full text, even when the buffer is too small. Eight
        // bytes hold seven characters and the terminator, so a caller can detect a cut by
        // comparing the length with the capacity.
        EXPECT_EQ(PlatPsDisassemble(program, small, sizeof(small)), length);
        EXPECT_EQ(std::string(small), std::string(text, 7)) << "cut to the capacity";
        PlatPsFree(program);
    }
}

TEST_F(PlatD3d9PixelShaderTest, TexbemReadsAnEarlierLoadedTextureRegisterInPs11To13Only) {
    struct Case {
        const char* program;
        const char* rule; // empty: accepted
    };
    // The accepted rows load t0 with tex before a higher-numbered register reads it through
    // texbem. The refused rows break one condition at a time: the source is not loaded, its number
    // is above the destination's, it carries a modifier or swizzle, the destination is already
    // loaded, the destination is a temporary register, or the version is ps_1_4.
    const Case cases[] = {
        {"ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", ""},
        {"ps_1_3\ntex t0\ntexbeml t2, t0\ntexbem t3, t0\nmul r0, t2, t3", ""},
        {"ps_1_1\ntexbem t1, t0\nmov r0, t1", "texture register read before tex or texcoord loads it"},
        {"ps_1_1\ntex t1\ntexbem t0, t1\nmov r0, t0", "texbem reading other than an earlier texture register"},
        {"ps_1_1\ntex t0\ntexbem t1, t0_bx2\nmov r0, t1", "source modifier not in this version"},
        {"ps_1_1\ntex t0\ntexbem t1, t0.xyz\nmov r0, t1", "source modifier not in this version"},
        {"ps_1_1\ntex t0\ntex t1\ntexbem t1, t0\nmov r0, t1", "texture register loaded twice"},
        {"ps_1_1\ntex t0\ntexbem r0, t0", "texture instruction writing other than its texture register"},
        {"ps_1_4\ntexld r0, t0\ntexbem r1, r0", "instruction not in this version"},
    };
    for (const Case& c : cases) {
        const std::vector<DWORD> tokens = pstext::Assemble(c.program);
        ASSERT_FALSE(tokens.empty()) << c.program;
        EXPECT_EQ(Rule(tokens, (UINT)tokens.size()), c.rule) << c.program;
    }
    // The disassembler spells both and reads back to the same tokens.
    const char* text = "ps_1_1\ntex t0\ntexbem t1, t0\ntexbeml t2, t0\nmul r0, t1, t2\n";
    const std::vector<DWORD> tokens = pstext::Assemble(text);
    const char* rule = nullptr;
    PlatPsProgram* program =
        PlatPsDecode(tokens.data(), (UINT)tokens.size(), PlatPsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
    ASSERT_NE(program, nullptr) << rule;
    // One bit for each unit read: 7 is units 0, 1 and 2, the first from tex and the others from
    // texbem and texbeml.
    EXPECT_EQ(program->samplers, 7u) << "texbem's destination units are read";
    char buffer[256];
    PlatPsDisassemble(program, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer), text);
    PlatPsFree(program);
}

// ---- running --------------------------------------------------------------------------------------

// One triangle over the whole 4 x 4 target whose corners carry the same colour and
// coordinates, so every pixel sees exactly these inputs:
//   v0 = (0.2, 0.4, 0.6, 0.8), t0 = (0.25, 0.25) (texel (0, 0) of a 2 x 2 texture),
//   t1 = (0.75, 0.25) (texel (1, 0)), t2 = (0.5, -0.25).
struct Vertex {
    // The members must stay in the order kFvf describes: position with rhw, then diffuse, then the
    // texture coordinates. DrawPrimitiveUP reads raw memory with sizeof(Vertex) as its stride, so
    // a new or moved member needs a matching change to the format.
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float t[3][2];
};
// Three coordinate sets of two floats each, two being the default size of a set. Positions are
// already in screen space, so no transform applies.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 3 << D3DFVF_TEXCOUNT_SHIFT;
constexpr D3DCOLOR kClear = 0xFF102030;
// Row by row from the top left: (0.6, 0.4, 0.2, 1), (0.2, 0.4, 0.8, 1), black and white. Tests at
// t0 expect the first and those at t1 the second.
const std::vector<uint32_t> kTexels = {0xFF996633, 0xFF3366CC, 0xFF000000, 0xFFFFFFFF};
// Loaded into c0, c1 and c2. The signs and the exact 0.5 in c2 matter to the cnd and cmp cases, so
// a change here means working the expected colours out again.
const float kConstants[3][4] = {{0.5f, 0.25f, 1.0f, 0.75f}, {0.9f, 0.7f, 0.3f, 0.1f}, {-0.5f, 0.5f, -1.0f, 1.0f}};

// Draws the program; the centre pixel's colour, or 0 with a test failure when the
// shader or the draw is refused.
D3DCOLOR RunProgram(D3dScene& scene, const std::string& text) {
    std::string bad;
    const std::vector<DWORD> tokens = pstext::Assemble(text, &bad);
    EXPECT_FALSE(tokens.empty()) << bad;
    if (tokens.empty())
        return 0;
    IDirect3DPixelShader9* shader = nullptr;
    if (scene.Device()->CreatePixelShader(tokens.data(), &shader) != D3D_OK) {
        ADD_FAILURE() << text << ": " << scene.LastLine();
        return 0;
    }
    scene.Clear(kClear);
    // Culling and depth testing are off so that neither the winding nor a depth buffer can drop
    // the triangle. Other render states are left alone, which lets a caller set alpha testing or
    // blending beforehand.
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    scene.State(D3DRS_ZENABLE, 0);
    scene.Device()->SetTexture(0, scene.Texture(2, 2, kTexels));
    scene.Device()->SetPixelShaderConstantF(0, &kConstants[0][0], 3);
    scene.Device()->SetPixelShader(shader);
    // The device holds its own reference while the shader is set. With this one released,
    // unbinding the shader below lets it go, and nothing stays alive for TearDown to find.
    shader->Release();
    scene.Device()->SetFVF(kFvf);
    // The diffuse value is stored as alpha, red, green, blue: 0xCC is 0.8, 0x33 is 0.2, 0x66 is
    // 0.4 and 0x99 is 0.6.
    const Vertex corner = {0, 0, 0.5f, 1, 0xCC336699, {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.5f, -0.25f}}};
    Vertex v[3] = {corner, corner, corner};
    // The corners (-1, -1), (20, -1) and (-1, 20) put the long edge far outside the 4 x 4 target,
    // so no pixel lies on an edge.
    v[0].x = -1, v[0].y = -1, v[1].x = 20, v[1].y = -1, v[2].x = -1, v[2].y = 20;
    EXPECT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(scene.LastLine().find("unsupported"), std::string::npos) << scene.LastLine();
    scene.Device()->SetPixelShader(nullptr);
    scene.Device()->SetTexture(0, nullptr);
    return scene.Pixel(2, 2);
}

float Channel(D3DCOLOR c, unsigned i) { // r, g, b, a
    // Maps the index order r, g, b, a onto the packed colour, whose alpha sits in the top byte.
    const unsigned shift[4] = {16, 8, 0, 24};
    return (float)((c >> shift[i]) & 0xFF) / 255.0f;
}

TEST_F(PlatD3d9PixelShaderTest, SmallProgramsGiveTheirHandWorkedColours) {
    struct Case {
        const char* what;
        const char* program;
        float expected[4]; // r, g, b, a; -1: the pixel keeps the clear colour
    };
    // Several rows pin down a boundary. In the ps_1_4 cnd row the condition is c2 = (-0.5, 0.5,
    // -1, 1); cnd needs more than 0.5, so y takes v0 and w alone takes c1. The ps_1_2 cmp row uses
    // the same condition, but cmp accepts 0 and above, so y and w take c1. In the co-issue row
    // alpha receives 0.3, the blue of r0 before the colour half overwrites it with 0.18.
    const Case cases[] = {
        {"ps_1_1 passes the diffuse colour", "ps_1_1\nmov r0, v0", {0.2f, 0.4f, 0.6f, 0.8f}},
        {"tex loads the unit's texel", "ps_1_1\ntex t0\nmul r0, t0, v0", {0.12f, 0.16f, 0.12f, 0.8f}},
        {"registers are clamped to [-1, 1] at every write", "ps_1_1\nadd_x2 r0, c0, c0\nsub r0, r0, c0",
         {0.5f, 0.75f, 0.0f, 0.25f}}, // (2, 1, 4, 3) held at 1, less c0
        {"constants are read clamped to [-1, 1]", "ps_1_1\ndef c3, 2, 4, 0.5, 3\nmul r0, c3, c0",
         {0.5f, 0.25f, 0.5f, 0.75f}}, // c3 read as (1, 1, 0.5, 1)
        {"_bias", "ps_1_1\nmov r0, v0_bias", {0.0f, 0.0f, 0.1f, 0.3f}},
        {"complement", "ps_1_1\nmov r0, 1-v0", {0.8f, 0.6f, 0.4f, 0.2f}},
        {"negated _bx2", "ps_1_1\nmov r0, -v0_bx2", {0.6f, 0.2f, 0.0f, 0.0f}},
        {"_d2", "ps_1_1\nadd_d2 r0, v0, c1", {0.55f, 0.55f, 0.45f, 0.45f}},
        {"_x4 then saturation", "ps_1_1\nmul_x4_sat r0, v0, c1", {0.72f, 1.0f, 0.72f, 0.32f}},
        {"write mask and the blue replicate", "ps_1_1\nmov r0, c1\nmov r0.w, v0.z", {0.9f, 0.7f, 0.3f, 0.6f}},
        {"a co-issued pair reads before either writes", "ps_1_1\nmov r0, c1\nmul r0.xyz, r0, v0\n+mov r0.w, r0.z",
         {0.18f, 0.28f, 0.18f, 0.3f}},
        {"cnd on r0.a", "ps_1_1\nmov r0, c0\ncnd r0, r0.w, c1, v0", {0.9f, 0.7f, 0.3f, 0.1f}},
        {"ps_1_4 cnd per component", "ps_1_4\nmov r0, c2\ncnd r0, r0, c1, v0", {0.2f, 0.4f, 0.6f, 0.1f}},
        {"ps_1_2 cmp", "ps_1_2\ncmp r0, c2, c1, v0", {0.2f, 0.7f, 0.6f, 0.1f}},
        {"lrp", "ps_1_1\nlrp r0, c0, c1, v0", {0.55f, 0.475f, 0.3f, 0.275f}},
        {"ps_1_4 _x2 source", "ps_1_4\nmov r0, v0_x2", {0.4f, 0.8f, 1.0f, 1.0f}},
        {"ps_1_4 texcrd then a dependent read after phase", "ps_1_4\ntexcrd r1.xyz, t1\nphase\ntexld r0, r1",
         {0.2f, 0.4f, 0.8f, 1.0f}},
        {"ps_1_4 texld and texcrd in one phase", "ps_1_4\ntexld r0, t0\ntexcrd r1.xyz, t2\nadd r0.xyz, r0, r1",
         {1.0f, 0.15f, 0.2f, 1.0f}}, // texel (0.6, 0.4, 0.2, 1) plus t2 = (0.5, -0.25, 0)
        {"ps_1_1 texcoord clamps the coordinates to [0, 1]", "ps_1_1\ntexcoord t2\nmov r0, t2",
         {0.5f, 0.0f, 0.0f, 1.0f}},
        {"texkill of coordinates below 0 discards", "ps_1_1\ntexkill t2\nmov r0, v0", {-1, -1, -1, -1}},
        {"texkill of coordinates at or above 0 keeps", "ps_1_1\ntexkill t1\nmov r0, v0", {0.2f, 0.4f, 0.6f, 0.8f}},
        {"ps_2_0 texld, dp2add, swizzle and mask",
         "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\ndp2add r1.x, r0, c0, c1.w\n"
         "mov r1.yzw, v0.wzyx\nmov oC0, r1",
         {0.5f, 0.6f, 0.4f, 0.2f}}, // 0.6 * 0.5 + 0.4 * 0.25 + 0.1; then v0's (b, g, r) into y, z, w
        {"ps_2_0 cmp, negate and saturate", "ps_2_0\nadd_sat r0, c2, c0\ncmp r1, c2, r0, -c1\nmov oC0, -r1",
         {0.9f, 0.0f, 0.3f, 0.0f}}, // r1 = (-0.9, 0.75, -0.3, 1)
        {"ps_2_0 keeps values beyond 1 and takes def",
         "ps_2_0\ndef c3, 4, 8, 0.5, 0.25\nmul r0, c3, c0\nrcp r1.x, r0.x\nmul oC0, r0, r1.x",
         {1.0f, 1.0f, 0.25f, 0.09375f}}, // r0 = (2, 2, 0.5, 0.1875), 1/2
        {"ps_2_0 texkill of a register", "ps_2_0\nmov r0, c2\ntexkill r0\nmov oC0, c0", {-1, -1, -1, -1}},
        {"ps_2_0 texld reads an unbound unit as black", "ps_2_0\ndcl t1.xy\ndcl_2d s1\ntexld r0, t1, s1\nmov oC0, r0",
         {0.0f, 0.0f, 0.0f, 1.0f}},
        {"ps_2_0 without a write to oC0 draws zero", "ps_2_0\nmov r0, c0", {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // A new scene for each row keeps bindings and render states from leaking into the next
        // one.
        D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
        const D3DCOLOR pixel = RunProgram(scene, c.program);
        // The first component alone decides whether the row expects a discard. An expected colour
        // must therefore never start with a negative value.
        if (c.expected[0] < 0) {
            EXPECT_EQ(pixel, kClear) << c.what;
            continue;
        }
        // The tolerance is one step of an 8-bit channel plus a little for float error, so rounding
        // up or down both pass.
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_NEAR(Channel(pixel, i), c.expected[i], 1.01f / 255.0f) << c.what << ", channel " << i;
    }
}

TEST_F(PlatD3d9PixelShaderTest, TheFixedPointRangeIsTheDevicesMaxValue) {
    // Raises the ps_1_x register range from the 1 that the previous test's clamping rows rely on.
    // It is set before the scene is created, and the fixture selects the profile afresh for the
    // next test.
    PlatD3d9GetProfile()->caps.PixelShader1xMaxValue = 8.0f;
    D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
    // (2, 1, 4, 3) now kept whole: less c0 gives (1.5, 0.75, 3, 2.25), written as (1, 0.75, 1, 1).
    const D3DCOLOR pixel = RunProgram(scene, "ps_1_1\nadd_x2 r0, c0, c0\nsub r0, r0, c0");
    // The same program gives (0.5, 0.75, 0, 0.25) when registers stop at 1. Here just the final
    // write to the target clamps, and 0.75 * 255 = 191.25 is stored as 0xBF.
    EXPECT_EQ(pixel, 0xFFFFBFFFu);
}

TEST_F(PlatD3d9PixelShaderTest, TheShadersColourGoesThroughTheAlphaTestAndBlending) {
    D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
    // Alpha 0.75 against a reference of 0xC0: refused, the clear colour stays.
    scene.State(D3DRS_ALPHATESTENABLE, 1);
    // The shader's alpha of 0.75 becomes 191, or 0xBF. It fails against 0xC0, which is 192, and
    // passes against 0xBF because the comparison includes equality.
    scene.State(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    scene.State(D3DRS_ALPHAREF, 0xC0);
    EXPECT_EQ(RunProgram(scene, "ps_2_0\nmov oC0, c0"), kClear);
    scene.State(D3DRS_ALPHAREF, 0xBF);
    // c0 packed as alpha, red, green, blue: 0.75 is 0xBF, 0.5 rounds up to 0x80, 0.25 to 0x40, and
    // 1 is 0xFF.
    EXPECT_EQ(RunProgram(scene, "ps_2_0\nmov oC0, c0"), 0xBF8040FFu);
    // Blended by its alpha over the clear colour: 0.75 c0 + 0.25 (0x10, 0x20, 0x30).
    scene.State(D3DRS_ALPHATESTENABLE, 0);
    scene.State(D3DRS_ALPHABLENDENABLE, 1);
    scene.State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    scene.State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // RunProgram clears the target first, so the blend is over kClear and not over the colour left
    // by the draw before. Red comes to 0.375 + 0.0157, about 0.391.
    const D3DCOLOR blended = RunProgram(scene, "ps_2_0\nmov oC0, c0");
    const float expected[3] = {0.75f * 0.5f + 0.25f * 16 / 255.0f, 0.75f * 0.25f + 0.25f * 32 / 255.0f,
                               0.75f + 0.25f * 48 / 255.0f};
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(Channel(blended, i), expected[i], 1.01f / 255.0f) << i;
}

TEST_F(PlatD3d9PixelShaderTest, ADrawReadingTheTargetItRendersIntoIsRefused) {
    D3dScene scene(4, 4);
    IDirect3DTexture9* texture = nullptr;
    // Render target usage, which needs the default pool, lets the same texture be both drawn into
    // and sampled.
    ASSERT_EQ(scene.Device()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                            nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    // Kept so that the scene's own target can be put back at the end.
    IDirect3DSurface9* backBuffer = scene.Target();
    scene.Device()->SetRenderTarget(0, level);
    // Unit 2 is used to match s2 in the shader, so the conflict has to be found on a unit other
    // than the first.
    scene.Device()->SetTexture(2, texture);
    const std::vector<DWORD> tokens = pstext::Assemble("ps_2_0\ndcl t0.xy\ndcl_2d s2\ntexld r0, t0, s2\nmov oC0, r0");
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(scene.Device()->CreatePixelShader(tokens.data(), &shader), D3D_OK);
    scene.Device()->SetPixelShader(shader);
    scene.Device()->SetFVF(kFvf);
    const Vertex v[3] = {{-1, -1, 0.5f, 1, 0, {}}, {20, -1, 0.5f, 1, 0, {}}, {-1, 20, 0.5f, 1, 0, {}}};
    // The call itself succeeds, and the refusal appears in the log alone, so both are checked.
    EXPECT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3D_OK);
    EXPECT_NE(scene.LastLine().find("unsupported=samples the texture it renders into"), std::string::npos)
        << scene.LastLine();
    // Unbind before releasing: the device refers to the shader, the texture and its surface while
    // they are set. Once the bindings are cleared and the old target is back, these releases drop
    // the last references, as the live object check in TearDown requires.
    scene.Device()->SetPixelShader(nullptr);
    scene.Device()->SetTexture(2, nullptr);
    scene.Device()->SetRenderTarget(0, backBuffer);
    shader->Release();
    level->Release();
    texture->Release();
}

} // namespace

} // namespace PlatD3d9PixelShaderTestLocal
