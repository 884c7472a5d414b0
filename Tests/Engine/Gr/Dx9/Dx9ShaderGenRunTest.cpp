// Generated programs run on the stand-in's interpreter, each output compared with
// the lighting, haze, skinning and texture-coordinate formulas evaluated here in
// double precision: the generator's programs compute what the renderer means, not
// only what they spell.
#include "Tests/Engine/Gr/Dx9/Dx9ShaderGenFixture.h"
#include "Tests/Fixtures/D3dScene.h"

#include <array>
#include <cmath>
#include <map>

namespace Dx9ShaderGenRunTestLocal {

using namespace shadergen;

namespace {

// Reference values are built in double with column vectors: component i of a product is row i
// dotted with (v, w), and translations sit in column 3. One row is also what one constant register
// holds.
typedef std::array<double, 3> Vec;
typedef std::array<double, 4> Vec4;
typedef std::array<Vec4, 4> Mat; // rows; a 3-row matrix leaves row 3 unused

// Haze bits left at 0 select distance haze, as the first key of the haze test shows, so a key that
// wants no haze has to carry this value.
constexpr uint32_t HAZE_NONE = SHADER_HAZE_NONE << SHADER_GEN_HAZE_SHIFT;
// One blend slot holding a D3DCOLOR: it carries bone indices and no weights, so a vertex follows a
// single bone rigidly.
constexpr uint32_t SKINNED = D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR;
constexpr uint32_t SETS1 = 1 << D3DFVF_TEXCOUNT_SHIFT;
constexpr uint32_t NORMAL_FVF = D3DFVF_XYZ | D3DFVF_NORMAL;
// The tests feed this layout by input number: position 0, normal 2, tangent 3, bitangent 4 and
// coordinate set 0 in 7.
constexpr uint32_t FRAME_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT | SETS1;

double Dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The factor applies to b only, so s = -1 subtracts: Add(camera, p, -1) points from p to the
// camera.
Vec Add(const Vec& a, const Vec& b, double s = 1) {
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
Vec Scale(const Vec& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
// The vector must not be zero: its length would be 0 and the result NaN, which matches no expected
// value.
Vec Normalise(const Vec& a) {
    return Scale(a, 1 / std::sqrt(Dot(a, a)));
}
// Row i of m times (v, w).
double Row(const Mat& m, int i, const Vec& v, double w) {
    return m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + m[i][3] * w;
}
// Row 3 is ignored and nothing is divided by w, so this suits affine matrices only; clip positions
// go through Row for all four components. Pass w = 0 for directions, which drops the translation.
Vec Transform(const Mat& m, const Vec& v, double w = 1) {
    return {Row(m, 0, v, w), Row(m, 1, v, w), Row(m, 2, v, w)};
}
// The transpose of m's rotation: a world direction into object space.
Vec ToObject(const Mat& m, const Vec& v) {
    // The transpose undoes the rotation only while the 3x3 part is orthonormal, as RigidMatrix
    // makes it; a scaled world matrix would need a real inverse. The translation is left out, so
    // points must not be passed.
    Vec r;
    for (int j = 0; j < 3; ++j)
        r[j] = m[0][j] * v[0] + m[1][j] * v[1] + m[2][j] * v[2];
    return r;
}
Mat Multiply(const Mat& a, const Mat& b) {
    // The sums below accumulate, so r has to start at zero. In the product b is applied first:
    // Multiply(view, world) takes object space to view space.
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}
// A rotation about an axis by angle, then a translation.
Mat RigidMatrix(Vec axis, double angle, const Vec& move) {
    // The axis-angle formula below holds for a unit axis only. With axis z and a quarter turn, c =
    // 0, s = 1 and t = 1, so row 0 is (0, -1, 0) and row 1 is (1, 0, 0): x turns into y. Angle 0
    // gives the identity plus the translation.
    axis = Normalise(axis);
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    return Mat{Vec4{t * x * x + c, t * x * y - s * z, t * x * z + s * y, move[0]},
               Vec4{t * x * y + s * z, t * y * y + c, t * y * z - s * x, move[1]},
               Vec4{t * x * z - s * y, t * y * z + s * x, t * z * z + c, move[2]}, Vec4{0, 0, 0, 1}};
}

// A scene: constant values by id (rows), and one vertex's inputs.
struct Scene {
    // World and view both turn about a skew axis and translate, so a transposed matrix or a
    // swapped row changes the outputs instead of cancelling out.
    Mat world = RigidMatrix({1, 2, 3}, 0.7, {1.5, -2, 0.25});
    Mat view = RigidMatrix({-2, 1, 0.5}, 1.1, {0.3, 0.8, -6});
    // Row 3 copies the view depth into clip w. At depth 10, z = 1.01 * 10 - 0.1 = 10 and w = 10,
    // so z / w reaches 1 there.
    Mat projection = Mat{Vec4{1.2, 0, 0, 0}, Vec4{0, 1.6, 0, 0}, Vec4{0, 0, 1.01, -0.1}, Vec4{0, 0, 1, 0}};
    // A constant of its own, not the origin of the view matrix: it lies about 5.48 from the world
    // origin, while the view's translation is about 6.06 long. World-space eye vectors start from
    // this point, view-space ones from PosView, and the two do not agree.
    Vec camera = {2, -1, 5};
    std::map<uint32_t, std::vector<Vec4>> values;
    // Inputs that a test does not set stay at zero, w included.
    PlatVsInput input = {};

    Scene() {
        // The products are stored, not derived on demand. A test that replaces world or view must
        // also set again each product its program reads, or program and reference will use
        // different matrices.
        SetMatrix(SHADER_CONST_WORLD, world, 3);
        SetMatrix(SHADER_CONST_VIEW, view, 3);
        SetMatrix(SHADER_CONST_WORLD_VIEW, Multiply(view, world), 3);
        // Four rows here, because clip w comes from row 3. The affine matrices above end in (0, 0,
        // 0, 1), so three rows carry all they hold.
        SetMatrix(SHADER_CONST_VIEW_PROJ, Multiply(projection, view), 4);
        SetMatrix(SHADER_CONST_WORLD_VIEW_PROJ, Multiply(projection, Multiply(view, world)), 4);
        values[SHADER_CONST_CAMERA_POSITION] = {Vec4{camera[0], camera[1], camera[2], 1}};
        SetInput(0, {0.4, -0.3, 0.9, 1});
        SetInput(2, {0.3, 0.8, -0.52, 0});
    }
    void SetMatrix(uint32_t id, const Mat& m, int rows) { values[id].assign(m.begin(), m.begin() + rows); }
    void SetInput(int n, const Vec4& v) {
        // Narrowing happens here and In reads the narrowed floats back, so the reference formulas
        // start from the same values as the program.
        for (int i = 0; i < 4; ++i)
            input.v[n][i] = (float)v[i];
    }
    Vec In(int n) const { return {input.v[n][0], input.v[n][1], input.v[n][2]}; }
    Vec PosWorld() const { return Transform(world, In(0)); }
    Vec PosView() const { return Transform(view, PosWorld()); }
    Vec NormalWorld() const { return Normalise(ToObjectTranspose(world, In(2))); }
    // Applies m's rotation forwards, from object to world space, with w = 0 so that the
    // translation has no effect. ToObject goes the other way.
    static Vec ToObjectTranspose(const Mat& m, const Vec& v) { return Transform(m, v, 0); }
    Vec EyeWorld() const { return Normalise(Add(camera, PosWorld(), -1)); }
    Vec Dir(uint32_t id) const { return {values.at(id)[0][0], values.at(id)[0][1], values.at(id)[0][2]}; }

    // Runs the program generated for key on this vertex.
    PlatVsOutput Run(const Key& key) const {
        // Zeroed first, so a program that fails to decode yields zeros, and the caller's
        // comparisons then run on defined values.
        PlatVsOutput out = {};
        const Program program = Generate(key);
        // The EXPECT forms are used because the fatal ASSERT macros need a function returning
        // void; the null check below does the early return instead.
        EXPECT_EQ(program.result, DX9_SHADER_GEN_OK);
        const char* rule;
        PlatVsProgram* decoded = Decode(program.tokens, &rule);
        EXPECT_NE(decoded, nullptr) << rule;
        if (!decoded)
            return out;
        // 256 registers, the limit Decode checks against. Registers the program does not list stay
        // at zero.
        std::vector<std::array<float, 4>> rows(256, std::array<float, 4>{});
        for (size_t i = 0; i + 1 < program.constants.size(); i += 2) {
            // The second word of a pair packs register and row count: a 3-row matrix at c[10] is
            // 10 | 3 << 16 = 196618.
            const uint32_t reg = program.constants[i + 1] & 0xFFFF, size = program.constants[i + 1] >> 16;
            // A listed constant the scene gives no value fails the test by id, rather than letting
            // the program run unnoticed on zeros.
            auto found = values.find(program.constants[i]);
            EXPECT_NE(found, values.end()) << "constant " << program.constants[i] << " has no value";
            if (found == values.end())
                continue;
            // The copy stops at the listed size, at the rows the scene supplies or at the end of
            // the register file, whichever comes first. A value with too few rows therefore leaves
            // zeros behind without a message.
            for (uint32_t r = 0; r < size && r < found->second.size() && reg + r < rows.size(); ++r)
                for (int c = 0; c < 4; ++c)
                    rows[reg + r][c] = (float)found->second[r][c];
        }
        EXPECT_EQ(PlatVsRun(decoded, (const float(*)[4])rows.data(), (UINT)rows.size(), &input, &out, 1), 0u);
        PlatVsFree(decoded);
        return out;
    }
};

// Only as many components are compared as expected holds, so a two-element list leaves z and w
// unchecked. The tolerance is 2e-4 up to magnitude 1 and relative above it: an expected 30 allows
// 0.006.
void ExpectNear(const float* actual, const std::vector<double>& expected, const char* what) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 2e-4 * std::max(1.0, std::fabs(expected[i]))) << what << " component " << i;
}

// ---- lighting --------------------------------------------------------------------------------------

TEST(ShaderGenRunLighting, DirectionalLights) {
    Scene scene;
    scene.values[SHADER_CONST_LIGHT_AMBIENT] = {Vec4{0.1, 0.15, 0.2, 0}};
    // These are the directions the light travels in, so the diffuse term below uses the negated
    // vector.
    const Vec dirs[3] = {Normalise({-0.3, -0.5, 0.8}), Normalise({0.6, 0.2, -0.7}), Normalise({-0.9, 0.4, 0.1})};
    const Vec4 cols[3] = {{0.8, 0.7, 0.6, 0}, {0.2, 0.5, 0.9, 0}, {0.4, 0.4, 0.1, 0}};
    for (int i = 0; i < 3; ++i) {
        // The ids of successive lights are consecutive, so light i is addressed by adding i to the
        // id of light 0.
        scene.values[SHADER_CONST_LIGHT_DIR_DIR0 + i] = {Vec4{dirs[i][0], dirs[i][1], dirs[i][2], 0}};
        scene.values[SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i] = {cols[i]};
    }
    const Vec n = scene.NormalWorld();
    const double nv = Dot(scene.EyeWorld(), n);
    for (uint32_t extra : {0u, (uint32_t)SHADER_GEN_WRAP, (uint32_t)SHADER_GEN_VIEW_FALLOFF,
                           (uint32_t)SHADER_GEN_HALF_COLOR, (uint32_t)(SHADER_GEN_WRAP | SHADER_GEN_VIEW_FALLOFF)}) {
        SCOPED_TRACE(extra);
        Vec sum = {0.1, 0.15, 0.2};
        for (int i = 0; i < 3; ++i) {
            double f = Dot(n, Scale(dirs[i], -1));
            // Wrapped lighting reaches past the terminator: N.L = -0.5 gives (0.25) squared =
            // 0.0625 where the plain term would be 0.
            if (extra & SHADER_GEN_WRAP)
                f = (f * 0.5 + 0.5) * (f * 0.5 + 0.5);
            // With view falloff nothing is clamped, so a product of opposite signs subtracts light
            // from the sum. Without it, negative terms are cut to 0.
            f = extra & SHADER_GEN_VIEW_FALLOFF ? f * nv : std::max(f, 0.0);
            sum = Add(sum, {cols[i][0], cols[i][1], cols[i][2]}, f);
        }
        // The halving comes after the lights are added, so it covers the ambient term as well.
        if (extra & SHADER_GEN_HALF_COLOR)
            sum = Scale(sum, 0.5);
        // The low bits of the flags hold the number of directional lights, here 3; the point light
        // test puts its count at bit 3.
        const PlatVsOutput out = scene.Run(Key{SHADER_GEN_DIFFUSE | 3 | extra | HAZE_NONE, NORMAL_FVF, {}});
        ExpectNear(out.diffuse, {sum[0], sum[1], sum[2], 1}, "oD0");
    }
}

// Light 0 to the first colour; the ambient term and the others to the second, whose
// negative part darkens the first.
TEST(ShaderGenRunLighting, DualLighting) {
    Scene scene;
    scene.values[SHADER_CONST_LIGHT_AMBIENT] = {Vec4{0.05, 0.1, 0.05, 0}};
    const Vec n = scene.NormalWorld();
    // Both lights shine on the vertex; light 1 darkens red and blue.
    const Vec dirs[2] = {Normalise(Add(Scale(n, -1), {0.4, -0.3, 0.2})),
                         Normalise(Add(Scale(n, -1), {-0.2, 0.5, 0.3}))};
    // Light 0 has alpha 0.5, which oD0 must carry scaled by its diffuse factor. Light 1 and the
    // ambient term have alpha 0, so they leave that alpha alone.
    const Vec4 cols[2] = {{0.9, 0.8, 0.7, 0.5}, {-0.6, 0.3, -0.2, 0}};
    for (int i = 0; i < 2; ++i) {
        scene.values[SHADER_CONST_LIGHT_DIR_DIR0 + i] = {Vec4{dirs[i][0], dirs[i][1], dirs[i][2], 0}};
        scene.values[SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i] = {cols[i]};
    }
    double f[2];
    for (int i = 0; i < 2; ++i)
        f[i] = std::max(Dot(n, Scale(dirs[i], -1)), 0.0);
    // Above 0.1 the red sum is surely negative, 0.05 - 0.6 * 0.1 = -0.01, so the darkening of the
    // first colour is really exercised.
    ASSERT_GT(f[1], 0.1); // the fixture's light 1 reaches the vertex
    Vec4 first, second;
    for (int c = 0; c < 4; ++c) {
        first[c] = cols[0][c] * f[0];
        second[c] = scene.values[SHADER_CONST_LIGHT_AMBIENT][0][c] + cols[1][c] * f[1];
    }
    {
        const PlatVsOutput out = scene.Run(Key{SHADER_GEN_DIFFUSE | SHADER_GEN_DUAL | 2 | HAZE_NONE, NORMAL_FVF, {}});
        std::vector<double> d0(4);
        // Only what lies below zero is moved over: a second colour of (-0.2, 0.3) would lower red
        // by 0.2 and leave green unchanged. oD1 still keeps its negative values.
        for (int c = 0; c < 4; ++c)
            d0[c] = first[c] + std::min(second[c], 0.0);
        ExpectNear(out.diffuse, d0, "oD0");
        ExpectNear(out.specular, {second[0], second[1], second[2], 1}, "oD1");
    }
    {
        // Without the diffuse flag light 0 is skipped and oD0 keeps its default.
        const PlatVsOutput out = scene.Run(Key{SHADER_GEN_DUAL | 2 | HAZE_NONE, NORMAL_FVF, {}});
        ExpectNear(out.diffuse, {1, 1, 1, 1}, "oD0 untouched");
        ExpectNear(out.specular, {second[0], second[1], second[2], 1}, "oD1");
    }
}

// col * max(N.L, 0) * scale / d inside the range; nothing at d = range (slt is
// strict). The vertex sits at the origin and the light 4 away on an axis, where
// the program's distance is exact.
TEST(ShaderGenRunLighting, PointLightRange) {
    Scene scene;
    // Angle 0 makes this the identity. The world constant and the full product are both set again
    // below, since both were stored by the constructor.
    scene.world = RigidMatrix({0, 0, 1}, 0, {0, 0, 0});
    scene.SetMatrix(SHADER_CONST_WORLD, scene.world, 3);
    scene.SetMatrix(SHADER_CONST_WORLD_VIEW_PROJ, Multiply(scene.projection, Multiply(scene.view, scene.world)), 4);
    scene.SetInput(0, {0, 0, 0, 1});
    // A unit normal; the light lies along +z, so N.L is 0.8 exactly as nl says.
    scene.SetInput(2, {0.6, 0, 0.8, 0});
    scene.values[SHADER_CONST_LIGHT_AMBIENT] = {Vec4{0.1, 0.1, 0.1, 0}};
    // The w of the position is the light's scale; the w of the diffuse colour set in the loop is
    // its range.
    scene.values[SHADER_CONST_LIGHT_PT_POS0] = {Vec4{0, 0, 4, 1.5}};
    const double nl = 0.8;
    for (double range : {4.5, 4.0, 3.0}) {
        SCOPED_TRACE(range);
        scene.values[SHADER_CONST_LIGHT_PT_DIFFUSE0] = {Vec4{0.5, 0.25, 1, range}};
        // At range 4.5 this is 0.8 * 1.5 / 4 = 0.3, giving red 0.1 + 0.5 * 0.3 = 0.25. At 4.0 and
        // 3.0 only the ambient term is left.
        const double w = range > 4 ? nl * 1.5 / 4 : 0;
        const PlatVsOutput out = scene.Run(Key{SHADER_GEN_DIFFUSE | 1 << 3 | HAZE_NONE, NORMAL_FVF, {}});
        ExpectNear(out.diffuse, {0.1 + 0.5 * w, 0.1 + 0.25 * w, 0.1 + 1 * w, 1}, "oD0");
        if (range == 4.0) {
            // Exact equality, not a tolerance: at d = range the light must add precisely nothing.
            EXPECT_EQ(out.diffuse[0], 0.1f);
        }
    }
}

// ---- haze ------------------------------------------------------------------------------------------

TEST(ShaderGenRunHaze, DistanceAndHeight) {
    const double nearZ = 2, farZ = 30, low = -1, high = 3;
    Scene scene;
    // The last two components reduce the distance term to w - depth * z: at depth 16, 30 / 28 - 16
    // / 28 = 0.5.
    scene.values[SHADER_CONST_HAZE_PARAMS] = {Vec4{nearZ, farZ, 1 / (farZ - nearZ), farZ / (farZ - nearZ)}};
    scene.values[SHADER_CONST_HAZE_HEIGHT] = {Vec4{low, 1 / (2 * (high - low)), 1 / (high - low), high / (high - low)}};
    // An unrotated world and a view whose depth is the world y: vertices where each
    // of the three terms of mode 1 decides.
    scene.world = RigidMatrix({0, 0, 1}, 0, {0, 0, 0});
    // View depth becomes world y + 0.5 while height stays world z, so each vertex sets the two
    // independently.
    scene.view = Mat{Vec4{1, 0, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0, 1, 0, 0.5}, Vec4{0, 0, 0, 1}};
    scene.SetMatrix(SHADER_CONST_WORLD, scene.world, 3);
    scene.SetMatrix(SHADER_CONST_VIEW, scene.view, 3);
    scene.SetMatrix(SHADER_CONST_WORLD_VIEW, Multiply(scene.view, scene.world), 3);
    scene.SetMatrix(SHADER_CONST_WORLD_VIEW_PROJ, Multiply(scene.projection, Multiply(scene.view, scene.world)), 4);
    // Distance, height and floor for the four vertices are about (0.34, 0.75, -1.56), (0.70, 0.60,
    // -0.31), (0.98, 0.05, 0.69) and (0.79, 0.88, 0). The deciding terms are distance, height,
    // floor and distance again.
    const Vec4 vertices[] = {{0.5, 20, 0, 1}, {1, 10, 0.6, 1}, {-1, 2, 2.8, 1}, {0.4, 7.5, -0.5, 1}};
    unsigned deciding = 0; // which terms decided mode 1: distance 1, height 2, floor 4
    for (const Vec4& v : vertices) {
        scene.SetInput(0, v);
        const double z = scene.PosView()[2];
        const double distance = (farZ - z) / (farZ - nearZ);
        const double height = (high - scene.PosWorld()[2]) / (high - low);
        const double floor = 1 - z / (2 * (high - low));
        EXPECT_NEAR(scene.Run(Key{0, D3DFVF_XYZ, {}}).fog, distance, 2e-4 * std::max(1.0, std::fabs(distance)));
        // The smaller of distance and height wins, but never falls below the floor term. No term
        // is clamped to [0, 1], here or in the expected fog.
        const double both = std::max(std::min(distance, height), floor);
        deciding |= both == floor ? 4 : both == height ? 2 : 1;
        EXPECT_NEAR(scene.Run(Key{1 << 6, D3DFVF_XYZ, {}}).fog, both, 2e-4 * std::max(1.0, std::fabs(both)));
    }
    // Guards the vertex list: if an edit leaves one of the three terms never deciding, the test
    // fails here.
    EXPECT_EQ(deciding, 7u);
}

// ---- skinning --------------------------------------------------------------------------------------

// The bone byte of a D3DCOLOR blend index picks bone matrix b at c[53 + 3b]; at
// 43, b * 768 / 255 = 129.5: rounding to nearest would pick the wrong rows.
TEST(ShaderGenRunSkinning, BoneBytes) {
    Scene scene;
    // At three rows a bone, 67 bones take c[53] to c[253], inside the 256 registers.
    const uint32_t bones = 67;
    std::vector<Mat> matrices;
    // Each bone has its own turn and shift, so reading a neighbouring bone's rows, or rows off by
    // one, moves the vertex.
    for (uint32_t b = 0; b < bones; ++b)
        matrices.push_back(RigidMatrix({1.0 + b, 2, -1}, 0.05 * b, {0.1 * b, -0.2 * b, 1}));
    auto& block = scene.values[SHADER_CONST_BONES];
    for (const Mat& m : matrices)
        block.insert(block.end(), m.begin(), m.begin() + 3);
    for (uint8_t bone : {0, 1, 43, 66}) {
        SCOPED_TRACE(bone);
        const uint8_t bytes[4] = {bone, 0, 0, 0};
        float decoded[4];
        // D3DCOLOR expands to (R, G, B, A) / 255 and blue is the first byte in memory, so the bone
        // number arrives in z: 43 becomes about 0.1686.
        PlatVsDecodeElement(D3DDECLTYPE_D3DCOLOR, bytes, decoded);
        scene.SetInput(1, {decoded[0], decoded[1], decoded[2], decoded[3]});
        Key key{HAZE_NONE, SKINNED | D3DFVF_NORMAL, {0x23B}, bones}; // also the world normal
        const PlatVsOutput out = scene.Run(key);
        const Vec world = Transform(matrices[bone], scene.In(0));
        // No world matrix takes part: the bone matrix already leads to world space, so only view
        // and projection follow.
        const Mat viewProj = Multiply(scene.projection, scene.view);
        std::vector<double> clip(4);
        for (int i = 0; i < 4; ++i)
            clip[i] = Row(viewProj, i, world, 1);
        ExpectNear(out.position, clip, "oPos");
        const Vec normal = Normalise(Transform(matrices[bone], scene.In(2), 0));
        ExpectNear(out.texcoord[0], {normal[0], normal[1], normal[2]}, "world normal");
    }
}

// ---- texture coordinates ---------------------------------------------------------------------------

struct Frame {
    Vec t, b, n;
};

// Each generated kind in each space the generator serves, as three components.
TEST(ShaderGenRunTexGen, KindsAndSpaces) {
    Scene scene;
    const Vec dir0 = Normalise({0.2, -0.7, 0.4});
    scene.values[SHADER_CONST_LIGHT_DIR_DIR0] = {Vec4{dir0[0], dir0[1], dir0[2], 0}};
    scene.SetInput(3, {0.9, 0.1, 0.2, 0});
    scene.SetInput(4, {-0.1, 0.95, 0.3, 0});
    scene.SetInput(7, {0.25, 0.75, 0.5, 0.125});
    const Frame frame{scene.In(3), scene.In(4), scene.In(2)};
    // Three dot products express an object-space vector in the frame. The frame is not quite
    // orthonormal, so the result is normalised again.
    auto tangent = [&](const Vec& s) { return Normalise({Dot(frame.t, s), Dot(frame.b, s), Dot(frame.n, s)}); };
    const Vec eye = scene.EyeWorld();
    const Vec half = Normalise(Add(eye, dir0, -1));
    const Mat worldView = Multiply(scene.view, scene.world);
    const struct {
        // The expected values show the encoding. Kinds: 8 eye, 9 half-angle, 10 light, 11 normal,
        // 12 position, 0 the vertex's own coordinates. Spaces: 0 object, 1 tangent, 2 view, 3
        // world. In tangent space the eye vector is negated and runs from camera to vertex, and
        // the position stays in object space.
        uint32_t kind, space;
        Vec expected;
    } cases[] = {
        {8, 1, tangent(Scale(ToObject(scene.world, eye), -1))},
        {8, 2, Normalise(Scale(scene.PosView(), -1))},
        {8, 3, eye},
        {9, 1, tangent(ToObject(scene.world, half))},
        {9, 2, Normalise(Transform(scene.view, half, 0))},
        {9, 3, half},
        {10, 0, ToObject(scene.world, Scale(dir0, -1))},
        {10, 1, tangent(ToObject(scene.world, Scale(dir0, -1)))},
        {10, 3, Scale(dir0, -1)},
        {11, 0, scene.In(2)},
        {11, 1, {0, 0, 1}},
        {11, 2, Normalise(Transform(worldView, scene.In(2), 0))},
        {11, 3, scene.NormalWorld()},
        {12, 0, scene.In(0)},
        {12, 1, scene.In(0)},
        {12, 2, scene.PosView()},
        {12, 3, scene.PosWorld()},
        {0, 0, scene.In(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " space " << c.space);
        // Kind sits in the low four bits and space starts at bit 4: the world-space normal is 11 |
        // 3 << 4 = 0x3B before the component flag.
        const PlatVsOutput out = scene.Run(Key{HAZE_NONE, FRAME_FVF, {c.kind | c.space << 4 | SHADER_TEXGEN_XYZ}});
        ExpectNear(out.texcoord[0], {c.expected[0], c.expected[1], c.expected[2]}, "oT0");
    }
}

// The half-angle vector in view space for a view that rotates and translates: the
// view's rotation applied to the world half-angle vector, renormalised.
TEST(ShaderGenRunTexGen, HalfAngleInViewSpace) {
    Scene scene;
    scene.view = RigidMatrix({0.3, -1, 2}, 2.2, {4, -3, 7});
    // Only the view matrix is replaced; the stored products still hold the default view, so oPos
    // could not be compared here.
    scene.SetMatrix(SHADER_CONST_VIEW, scene.view, 3);
    const Vec dir0 = Normalise({-0.5, 0.1, -0.8});
    scene.values[SHADER_CONST_LIGHT_DIR_DIR0] = {Vec4{dir0[0], dir0[1], dir0[2], 0}};
    const Vec half = Normalise(Add(scene.EyeWorld(), dir0, -1));
    const Vec expected = Normalise(Transform(scene.view, half, 0));
    // The low byte 0x29 reads as kind 9 in space 2.
    const PlatVsOutput out = scene.Run(Key{HAZE_NONE, NORMAL_FVF, {0x229}});
    ExpectNear(out.texcoord[0], {expected[0], expected[1], expected[2]}, "half-angle");
}

// Runs one key for the clip-depth pair, then a table of words that post-process a view-space
// vector: low byte 0x28 starts from the eye vector, 0x2B from the normal.
TEST(ShaderGenRunTexGen, ClipDepthReflectionSphereAndMatrices) {
    Scene scene;
    const Mat tex = Mat{Vec4{0.5, 0.1, -0.2, 0.25}, Vec4{-0.3, 0.7, 0.4, -0.5}, Vec4{0.2, 0.3, 0.9, 0.1}, Vec4{}};
    scene.SetMatrix(SHADER_CONST_TEX_TRANS0, tex, 3);
    const Mat wvp = Multiply(scene.projection, Multiply(scene.view, scene.world));
    const Vec n = Normalise(Transform(Multiply(scene.view, scene.world), scene.In(2), 0));
    const Vec e = Normalise(Scale(scene.PosView(), -1));
    const Vec r = Add(Scale(e, -1), n, 2 * Dot(e, n)); // -e reflected about n
    {
        const PlatVsOutput out = scene.Run(Key{HAZE_NONE, NORMAL_FVF, {13}});
        const double z = Row(wvp, 2, scene.In(0), 1), w = Row(wvp, 3, scene.In(0), 1);
        // Clip depth delivers two values, z / w and 1 / w, not the undivided pair.
        ExpectNear(out.texcoord[0], {z / w, 1 / w}, "clip depth");
        ExpectNear(out.position, {Row(wvp, 0, scene.In(0), 1), Row(wvp, 1, scene.In(0), 1), z, w}, "oPos");
    }
    const struct {
        const char* name;
        uint32_t word;
        // The sphere map flips y, so a normal of (0, 1, 0) lands at (0.5, 0). The 2-D matrix sees
        // (x, y, 1, 1), so columns 2 and 3 both act as offsets: row 0 adds -0.2 + 0.25. With four
        // components, the fourth repeats the third.
        std::vector<double> expected;
    } cases[] = {
        {"reflection", 0x2228, {r[0], r[1], r[2]}},
        {"sphere map", 0x42B, {n[0] * 0.5 + 0.5, -n[1] * 0.5 + 0.5}},
        {"2-D matrix", 0x802B, {Row(tex, 0, {n[0], n[1], 1}, 1), Row(tex, 1, {n[0], n[1], 1}, 1)}},
        {"3-D matrix", 0x1022B, {Row(tex, 0, n, 1), Row(tex, 1, n, 1), Row(tex, 2, n, 1)}},
        {"3-D matrix, four components",
         0x1012B,
         {Row(tex, 0, n, 1), Row(tex, 1, n, 1), Row(tex, 2, n, 1), Row(tex, 2, n, 1)}},
    };
    for (const auto& c : cases) {
        const PlatVsOutput out = scene.Run(Key{HAZE_NONE, NORMAL_FVF, {c.word}});
        ExpectNear(out.texcoord[0], c.expected, c.name);
    }
}

// Signed coordinates are mapped to colours by c * 0.5 + 0.5: 0.2 gives 0.6 and -0.4 gives 0.3. The
// first word feeds oD0 and the second oD1, where the swap flag exchanges x and w.
TEST(ShaderGenRunTexGen, ColourOutputs) {
    Scene scene;
    scene.SetInput(7, {0.2, -0.6, 1, -0.4});
    const PlatVsOutput out = scene.Run(
        Key{HAZE_NONE, D3DFVF_XYZ | SETS1, {SHADER_TEXGEN_COLOR, SHADER_TEXGEN_COLOR | SHADER_TEXGEN_SWAP_XW}});
    ExpectNear(out.diffuse, {0.6, 0.2, 1, 0.3}, "oD0");
    ExpectNear(out.specular, {0.3, 0.2, 1, 0.6}, "oD1 swapped");
}

// The packed frame (colours in [0, 1]) is expanded by 2c - 1 into the vectors the
// tangent-space values use.
TEST(ShaderGenRunTexGen, PackedTangentFrame) {
    Scene scene;
    // Expanded, these are the tangent, bitangent and normal of the KindsAndSpaces test: 2 * 0.95 -
    // 1 = 0.9, and so on.
    const Vec4 packed[3] = {{0.95, 0.55, 0.6, 0}, {0.45, 0.975, 0.65, 0}, {0.65, 0.9, 0.24, 0}}; // t, b, n
    scene.SetInput(3, packed[0]);
    scene.SetInput(4, packed[1]);
    scene.SetInput(2, packed[2]);
    auto unpack = [&](int i) { return Vec{2 * packed[i][0] - 1, 2 * packed[i][1] - 1, 2 * packed[i][2] - 1}; };
    const Frame frame{unpack(0), unpack(1), unpack(2)};
    const Vec dir0 = Normalise({0.2, -0.7, 0.4});
    scene.values[SHADER_CONST_LIGHT_DIR_DIR0] = {Vec4{dir0[0], dir0[1], dir0[2], 0}};
    const Vec s = ToObject(scene.world, Scale(dir0, -1));
    const Vec light = Normalise({Dot(frame.t, s), Dot(frame.b, s), Dot(frame.n, s)});
    // 0x20B asks for the object-space normal, which comes out expanded but not normalised; 0x21A
    // asks for the light in tangent space.
    const PlatVsOutput out = scene.Run(Key{HAZE_NONE, D3DFVF_XYZ | D3DFVF_TANGENT_FRAME, {0x20B, 0x21A}});
    ExpectNear(out.texcoord[0], {frame.n[0], frame.n[1], frame.n[2]}, "normal");
    ExpectNear(out.texcoord[1], {light[0], light[1], light[2]}, "tangent-space light");
}

} // namespace

namespace {

// ---- on the device ---------------------------------------------------------------------------------

// A generated program created on the stand-in device and run over vertices that
// the device fetches through the FVF word: the program's declarations match the
// layout the back end uploads (D3DCOLOR bone bytes, the normal after them).
TEST(ShaderGenDevice, SkinnedLitVerticesThroughTheDevice) {
    D3dScene d3d(16, 16);
    Scene scene;
    // With the bone block at c[53], 14 bones end at c[94]; a fifteenth would need registers up to
    // c[97].
    const uint32_t bones = 14; // the block fills the default device's 96 constants
    std::vector<Mat> matrices;
    for (uint32_t b = 0; b < bones; ++b)
        matrices.push_back(RigidMatrix({1, -1.0 * b, 2}, 0.03 * b, {0.2 * b, 1, -0.1 * b}));
    auto& block = scene.values[SHADER_CONST_BONES];
    for (const Mat& m : matrices)
        block.insert(block.end(), m.begin(), m.begin() + 3);
    const Vec dir = Normalise({0.3, -0.9, 0.2});
    scene.values[SHADER_CONST_LIGHT_DIR_DIR0] = {Vec4{dir[0], dir[1], dir[2], 0}};
    scene.values[SHADER_CONST_LIGHT_DIR_DIFFUSE0] = {Vec4{0.7, 0.6, 0.5, 0}};
    scene.values[SHADER_CONST_LIGHT_AMBIENT] = {Vec4{0.1, 0.2, 0.3, 0}};

    const uint32_t fvf = SKINNED | D3DFVF_NORMAL;
    const Program program = Generate(Key{SHADER_GEN_DIFFUSE | 1 | HAZE_NONE, fvf, {}, bones});
    ASSERT_EQ(program.result, DX9_SHADER_GEN_OK);
    IDirect3DDevice9* device = d3d.Device();
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(program.tokens.data(), &shader), D3D_OK);
    for (size_t i = 0; i + 1 < program.constants.size(); i += 2) {
        const uint32_t reg = program.constants[i + 1] & 0xFFFF, size = program.constants[i + 1] >> 16;
        const std::vector<Vec4>& rows = scene.values.at(program.constants[i]);
        // Checked before the copy below, which reads size rows without looking at how many the
        // scene holds.
        ASSERT_GE(rows.size(), size);
        std::vector<float> floats;
        for (uint32_t r = 0; r < size; ++r)
            for (int c = 0; c < 4; ++c)
                floats.push_back((float)rows[r][c]);
        // The count is in registers of four floats, so size is passed and not floats.size().
        ASSERT_EQ(device->SetVertexShaderConstantF(reg, floats.data(), size), D3D_OK);
    }

    // position, bone bytes (the first one counts), normal
    struct Vertex {
        float position[3];
        uint8_t bones[4];
        float normal[3];
    };
    // 12 + 4 + 12 bytes. The FVF word describes tightly packed elements in this order, so padding
    // or reordered members would shift what the shader reads.
    static_assert(sizeof(Vertex) == 28);
    const Vertex vertices[] = {{{0.5f, -1, 2}, {5, 0, 0, 0}, {0.6f, 0.64f, -0.48f}},
                               {{-1, 0.25f, 0.75f}, {13, 0, 0, 0}, {0, -0.8f, 0.6f}}};
    IDirect3DVertexBuffer9* buffer = d3d.Vertices(vertices, sizeof(vertices));
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(Vertex)), D3D_OK);
    // With a vertex shader bound, the FVF word only supplies the vertex declaration, which is what
    // connects the buffer to the program's inputs.
    ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(shader), D3D_OK);
    PlatVsOutput out[2];
    ASSERT_EQ(PlatD3d9RunVertexShader(device, 0, 2, out), D3D_OK);

    const Mat viewProj = Multiply(scene.projection, scene.view);
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        // The reference takes the bone number straight from the byte, while the program has to
        // recover it from the expanded colour.
        const Mat& bone = matrices[vertices[v].bones[0]];
        const Vec p = {vertices[v].position[0], vertices[v].position[1], vertices[v].position[2]};
        const Vec n = {vertices[v].normal[0], vertices[v].normal[1], vertices[v].normal[2]};
        const Vec world = Transform(bone, p);
        ExpectNear(out[v].position,
                   {Row(viewProj, 0, world, 1), Row(viewProj, 1, world, 1), Row(viewProj, 2, world, 1),
                    Row(viewProj, 3, world, 1)},
                   "oPos");
        // The bone turns the normal into world space without its translation; the light direction
        // is negated as in the lighting tests.
        const double f = std::max(Dot(Normalise(Transform(bone, n, 0)), Scale(dir, -1)), 0.0);
        ExpectNear(out[v].diffuse, {0.1 + 0.7 * f, 0.2 + 0.6 * f, 0.3 + 0.5 * f, 1}, "oD0");
    }
    shader->Release();
}

} // namespace

} // namespace Dx9ShaderGenRunTestLocal
