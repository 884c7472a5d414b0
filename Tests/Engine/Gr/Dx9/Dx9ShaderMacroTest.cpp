// The graphics core's haze macro in hand-written vertex programs: expanded for each
// haze mode, the program passes the stand-in's vs_1_1 rules and its interpreter gives
// the generated programs' haze term in the macro's destination; a program's own
// binding of a matrix the expansion reads is reused, and programs that cannot take
// the expansion are refused with a log line. Through the cache, a macro program gets
// one device shader per haze mode.
#include "Tests/Engine/Gr/Dx9/Dx9ShaderGenFixture.h"

#include <algorithm>
#include <cmath>

namespace Dx9ShaderMacroTestLocal {

using namespace shadergen;

namespace {

// vs.1.1; dcl_position v0; oPos = c0..c3 (grWorldViewProj); macro 2 -> r1.x;
// mov oD0, r1.x; macro 15 -> oFog; end.
std::vector<uint32_t> MacroProgram(uint32_t firstMacro = 2) {
    // The tests cut this array by offset, so the layout matters: 0 is the version, 1 to 3 the
    // declaration, 4 to 19 the four dp4, 20 to 22 the first macro, 23 to 25 the colour move, 26 to
    // 28 macro 15 and 29 the end token. A macro takes three tokens: marker, number, destination.
    return {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
            0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000, 0x00000009, 0xC0020000, 0x90E40000, 0xA0E40001,
            0x00000009, 0xC0040000, 0x90E40000, 0xA0E40002, 0x00000009, 0xC0080000, 0x90E40000, 0xA0E40003,
            0x0000F000, firstMacro, 0x80010001, 0x00000001, 0xD00F0000, 0x80000001,
            0x0000F000, 15,         0xC0010001, 0x0000FFFF};
}

// One set of numbers feeds both sides of the comparison: Rows turns it into the constants the
// program reads, and Expected works out the haze directly in double precision. A change to a value
// here therefore moves both together.
struct MacroScene {
    // World: a translation; view: depth is the world y plus 0.5.
    double world[3][4] = {{1, 0, 0, 0.25}, {0, 1, 0, -1}, {0, 0, 1, 0.5}};
    double view[3][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0.5}};
    double nearZ = 2, farZ = 30, low = -1, high = 3;

    double WorldZ(const double v[3]) const { return world[2][0] * v[0] + world[2][1] * v[1] + world[2][2] * v[2] + world[2][3]; }
    // Applies world and then view to the point, while Rows hands over the multiplied matrix, so a
    // wrong order in that product shows up as a wrong depth. With these matrices the depth is v.y
    // - 0.5, for example 19.5 for v.y = 20.
    double Depth(const double v[3]) const {
        double w[3];
        for (int r = 0; r < 3; ++r)
            w[r] = world[r][0] * v[0] + world[r][1] * v[1] + world[r][2] * v[2] + world[r][3];
        return view[2][0] * w[0] + view[2][1] * w[1] + view[2][2] * w[2] + view[2][3];
    }
    // The result is left unclamped, so it can pass 1: at v.y = 2 the depth is 1.5 and the distance
    // form gives 28.5 / 28, about 1.018.
    double Expected(uint32_t mode, const double v[3]) const {
        if (mode == SHADER_HAZE_NONE)
            return 1;
        const double z = Depth(v);
        const double distance = (farZ - z) / (farZ - nearZ);
        if (mode == SHADER_HAZE_DISTANCE)
            return distance;
        const double height = (high - WorldZ(v)) / (high - low);
        // The smaller of distance and height wins unless the vertex is close to the eye, where the
        // last term takes over. For (-1, 2, 2.8) the distance term is 1.018, the height term
        // -0.075 and the near term 1 - 1.5 / 8 = 0.8125, which is the result.
        return std::max(std::min(distance, height), 1 - z / (2 * (high - low)));
    }
    // The rows a built-in id's binding receives.
    std::vector<std::array<float, 4>> Rows(uint32_t id) const {
        // An id without a branch below leaves this empty, which Run reports as a constant without
        // a value.
        std::vector<std::array<float, 4>> rows;
        auto matrix = [&](const double m[3][4]) {
            for (int r = 0; r < 3; ++r)
                rows.push_back({(float)m[r][0], (float)m[r][1], (float)m[r][2], (float)m[r][3]});
        };
        if (id == SHADER_CONST_WORLD) {
            matrix(world);
        } else if (id == SHADER_CONST_WORLD_VIEW) {
            // Both matrices are stored without their last row, taken as 0, 0, 0, 1. The view's own
            // translation therefore enters in column 3 alone, and the missing row is appended
            // after the product.
            double wv[3][4] = {};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) {
                    for (int k = 0; k < 3; ++k)
                        wv[r][c] += view[r][k] * world[k][c];
                    if (c == 3)
                        wv[r][c] += view[r][3];
                }
            matrix(wv);
            rows.push_back({0, 0, 0, 1});
        } else if (id == SHADER_CONST_HAZE_PARAMS) {
            // The last two numbers turn the division into a multiply and a subtract: distance =
            // 30/28 - z * 1/28.
            rows.push_back({(float)nearZ, (float)farZ, (float)(1 / (farZ - nearZ)), (float)(farZ / (farZ - nearZ))});
        } else if (id == SHADER_CONST_HAZE_HEIGHT) {
            // Same idea for the height form: 3/4 - worldZ * 1/4 is the height term and 1 - z * 1/8
            // the near term.
            rows.push_back({(float)low, (float)(1 / (2 * (high - low))), (float)(1 / (high - low)),
                            (float)(high / (high - low))});
        } else if (id == SHADER_CONST_WORLD_VIEW_PROJ) {
            // An identity is enough because the tests compare fog and colour but not the position.
            for (int r = 0; r < 4; ++r)
                rows.push_back({r == 0 ? 1.0f : 0, r == 1 ? 1.0f : 0, r == 2 ? 1.0f : 0, r == 3 ? 1.0f : 0});
        }
        return rows;
    }

    // Expands, checks and runs the program on one vertex.
    PlatVsOutput Run(const std::vector<uint32_t>& tokens, std::vector<Dx9Binding> bindings, uint32_t mode,
                     const double v[3]) const {
        // Stays zeroed when the program does not decode, so the caller's comparisons still have
        // defined values to read. The bindings are a copy, which lets the expansion extend them
        // without touching the caller's list.
        PlatVsOutput out = {};
        std::vector<uint32_t> expanded;
        EXPECT_TRUE(Dx9ShaderExpandMacros(tokens.data(), tokens.size(), mode, &expanded, &bindings));
        const char* rule = nullptr;
        PlatVsProgram* decoded = Decode(expanded, &rule);
        EXPECT_NE(decoded, nullptr) << (rule ? rule : "");
        if (!decoded)
            return out;
        std::vector<std::array<float, 4>> registers(256, std::array<float, 4>{});
        for (const Dx9Binding& b : bindings) {
            const std::vector<std::array<float, 4>> rows = Rows(b.id);
            EXPECT_FALSE(rows.empty()) << "constant " << b.id << " has no value";
            // A binding word holds the first register in its low half and the row count in its
            // high half: 4 | 4 << 16 fills c4 to c7. Copying stops at the shorter of the bound
            // count and the rows supplied.
            for (uint32_t r = 0; r < (b.word >> 16) && r < rows.size(); ++r)
                registers[(b.word & 0xFFFF) + r] = rows[r];
        }
        PlatVsInput input = {};
        for (int i = 0; i < 3; ++i)
            input.v[0][i] = (float)v[i];
        // The position needs w = 1, or the translations in the matrices would drop out.
        input.v[0][3] = 1;
        EXPECT_EQ(PlatVsRun(decoded, (const float(*)[4])registers.data(), (UINT)registers.size(), &input, &out, 1),
                  0u);
        PlatVsFree(decoded);
        return out;
    }
};

// Covers c0 to c3, the registers the four dp4 read. Nothing for haze is bound, so the expansion
// has to add what its term reads.
const std::vector<Dx9Binding> kOwnBindings = {{SHADER_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16}};

TEST(ShaderMacro, EachHazeModeGivesTheGeneratedTerm) {
    const MacroScene scene;
    // Vertices where each term of the height form decides (as the generator's test).
    const double vertices[][3] = {{0.5, 20, 0}, {1, 10, 0.6}, {-1, 2, 2.8}, {0.4, 7.5, -0.5}};
    for (uint32_t mode : {SHADER_HAZE_DISTANCE, SHADER_HAZE_DISTANCE_HEIGHT, SHADER_HAZE_NONE})
        for (const auto& v : vertices) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " vertex y " << v[1]);
            const double expected = scene.Expected(mode, v);
            const PlatVsOutput out = scene.Run(MacroProgram(), kOwnBindings, mode, v);
            // Relative for large terms, with a floor of 2e-4 so that terms near zero are not held
            // to an impossible precision.
            const double tolerance = 2e-4 * std::max(1.0, std::fabs(expected));
            EXPECT_NEAR(out.fog, expected, tolerance) << "macro 15 into oFog";
            // Unclamped here, as the generated fog term: the rasteriser clamps colours and fog.
            EXPECT_NEAR(out.diffuse[0], expected, tolerance) << "macro 2 into r1.x, then oD0";
        }
}

TEST(ShaderMacro, TheProgramsOwnMatrixBindingIsReadAndNoneIsAdded) {
    std::vector<uint32_t> tokens = MacroProgram();
    std::vector<Dx9Binding> bindings = kOwnBindings;
    bindings.push_back({SHADER_CONST_WORLD_VIEW, 4 | 4 << 16}); // c4..c7, as "grWorldViewT0".."T3" give
    std::vector<uint32_t> expanded;
    std::vector<Dx9Binding> after = bindings;
    ASSERT_TRUE(Dx9ShaderExpandMacros(tokens.data(), tokens.size(), SHADER_HAZE_DISTANCE, &expanded, &after));
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const Dx9Binding& b) { return b.id == SHADER_CONST_WORLD_VIEW; }),
              1);
    const MacroScene scene;
    const double v[3] = {0.5, 12, 0.25};
    // Run expands again by itself, so it gets the bindings from before the first expansion. The
    // depth is 11.5, which gives 18.5 / 28, about 0.661.
    EXPECT_NEAR(scene.Run(tokens, bindings, SHADER_HAZE_DISTANCE, v).fog, scene.Expected(SHADER_HAZE_DISTANCE, v), 1e-4);
}

TEST(ShaderMacro, ProgramsThatCannotTakeTheExpansionAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint32_t> tokens;
        std::vector<Dx9Binding> bindings;
    };
    std::vector<uint32_t> everyTemp = MacroProgram();
    // mov r0..r11 from c0 just before the end: no temporary is left.
    everyTemp.pop_back();
    for (uint32_t r = 0; r < 12; ++r)
        everyTemp.insert(everyTemp.end(), {0x00000001, 0x800F0000 | r, 0xA0E40000});
    everyTemp.push_back(0x0000FFFF);
    std::vector<uint32_t> noPosition = MacroProgram();
    // Drops the three tokens of dcl_position while the dp4 instructions still read v0.
    noPosition.erase(noPosition.begin() + 1, noPosition.begin() + 4);
    std::vector<uint32_t> noEnd = MacroProgram();
    noEnd.pop_back();
    // The short world-view case binds c4 and c5, but depth comes from the third row, which would
    // be c6. The last case claims c0 to c51 and so leaves no room for the haze constants.
    const std::vector<Case> cases = {
        {"an unknown macro number", MacroProgram(3), kOwnBindings},
        {"a world-view binding shorter than the rows the term reads", MacroProgram(),
         {{SHADER_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16}, {SHADER_CONST_WORLD_VIEW, 4 | 2 << 16}}},
        {"every temporary in use", everyTemp, kOwnBindings},
        {"no position input", noPosition, kOwnBindings},
        {"no end token", noEnd, kOwnBindings},
        {"constants up to the bone block", MacroProgram(), {{SHADER_CONST_WORLD_VIEW_PROJ, 0 | 52 << 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> expanded;
        std::vector<Dx9Binding> bindings = c.bindings;
        std::vector<std::string> lines;
        s_logLines = &lines;
        LogAddSink(LogSink);
        EXPECT_FALSE(Dx9ShaderExpandMacros(c.tokens.data(), c.tokens.size(), SHADER_HAZE_DISTANCE_HEIGHT, &expanded,
                                           &bindings));
        // The sink and the pointer are taken back before the ASSERT, which may leave the test:
        // lines is local to this loop pass, and a later log message would write to a dead vector.
        LogRemoveSink(LogSink);
        s_logLines = nullptr;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("vertex program"), std::string::npos) << lines[0];
    }
}

TEST(ShaderMacro, AProgramWithoutMacrosIsLeftAsItIs) {
    std::vector<uint32_t> tokens = MacroProgram();
    tokens.erase(tokens.begin() + 20, tokens.begin() + 26); // macro 2 and the colour move
    // The first erase moved macro 15 down from offset 26 to 20, so the same start offset is right
    // again.
    tokens.erase(tokens.begin() + 20, tokens.begin() + 23); // macro 15
    EXPECT_FALSE(Dx9ShaderHasMacros(tokens.data(), tokens.size()));
    EXPECT_TRUE(Dx9ShaderHasMacros(MacroProgram().data(), MacroProgram().size()));
    std::vector<uint32_t> expanded;
    std::vector<Dx9Binding> bindings = kOwnBindings;
    // Having nothing to expand counts as success: the tokens are copied through and no binding is
    // added.
    ASSERT_TRUE(Dx9ShaderExpandMacros(tokens.data(), tokens.size(), SHADER_HAZE_DISTANCE, &expanded, &bindings));
    EXPECT_EQ(expanded, tokens);
    EXPECT_EQ(bindings.size(), kOwnBindings.size());
}

} // namespace

} // namespace Dx9ShaderMacroTestLocal
