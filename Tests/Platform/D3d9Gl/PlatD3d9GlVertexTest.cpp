// Which vs_1_1 programs place every vertex at the same w: the OpenGL executor then
// takes texture gradients as plain screen differences, which is only the same level
// of detail when w cannot vary across a draw.
#include "Platform/D3d9/PlatD3d9GlLocal.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Fixtures/VsAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace PlatD3d9GlVertexTestLocal {

namespace {

struct ConstantWCase {
    const char* name;
    const char* program;
    float row3[4];     // c3, the w row of an m4x4 from c0
    unsigned withoutW; // inputs read with w = 1
    bool constant;
};

TEST(PlatGlVertexConstantW, OnlyAPositionWhoseWRowIgnoresAShortInputHasOneW) {
    const char* const m4x4 = "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nm4x4 oPos, v0, c0\nmov oT0, v1\n";
    const ConstantWCase cases[] = {
        {"orthographic, three floats", m4x4, {0, 0, 0, 1}, 1, true},
        {"orthographic, negative zeros", m4x4, {-0.0f, 0, -0.0f, 2}, 1, true},
        {"the position carries its own w", m4x4, {0, 0, 0, 1}, 0, false},
        {"perspective", m4x4, {0, 0, 1, 0}, 1, false},
        {"w from x", m4x4, {0.5f, 0, 0, 1}, 1, false},
        {"dp4 into w", "vs_1_1\ndcl_position v0\nm4x4 oPos.xyz, v0, c0\ndp4 oPos.w, v0, c3\n", {0, 0, 0, 1}, 1, true},
        {"w written twice", "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oPos.w, c3\n", {0, 0, 0, 1}, 1, false},
        {"through a temporary", "vs_1_1\ndcl_position v0\nm4x4 r0, v0, c0\nmov oPos, r0\n", {0, 0, 0, 1}, 1, false},
        {"negated input", "vs_1_1\ndcl_position v0\nm4x4 oPos, -v0, c0\n", {0, 0, 0, 1}, 1, false},
        {"swizzled input", "vs_1_1\ndcl_position v0\nm4x4 oPos, v0.wzyx, c0\n", {0, 0, 0, 1}, 1, false},
    };
    for (const ConstantWCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> tokens = VsAssembleText(c.program);
        ASSERT_FALSE(tokens.empty());
        const char* rule = nullptr;
        PlatVsProgram* program = PlatVsDecode(tokens.data(), (UINT)tokens.size(),
                                              PlatVsLimits{D3DVS_VERSION(1, 1), PLAT_VS_TEMPS, 256}, &rule);
        ASSERT_NE(program, nullptr) << rule;
        float constants[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        for (unsigned k = 0; k < 4; ++k)
            constants[3][k] = c.row3[k];
        EXPECT_EQ(PlatGlVertexConstantW(program, constants, 4, c.withoutW), c.constant);
        // A row the program's constants do not reach says nothing.
        EXPECT_FALSE(PlatGlVertexConstantW(program, constants, 3, c.withoutW));
        PlatVsFree(program);
    }
}

} // namespace

} // namespace PlatD3d9GlVertexTestLocal
