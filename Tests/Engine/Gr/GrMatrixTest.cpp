// Operations on single matrices: classification, inverses, strips, the largest
// scale, inverse mapping and the plane through three points.
#include "Engine/Gr/Gr.h"
#include "Tests/Support/TestSupport.h"

#include "Tests/Engine/Gr/GrEigen.h"

#include <cmath>
#include <random>

namespace GrMatrixTestLocal {

namespace {

// Reads twelve values, row by row, with the translation in the fourth column. The list's length is
// not checked, so callers must pass all twelve. The flags are stored as given and never derived
// from the values, so a test can pair numbers and flags that disagree.
GrMatrix Rows(std::initializer_list<float> values, uint32_t flags = 0) {
    GrMatrix m = {};
    auto it = values.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = *it++;
    m.flags = flags;
    return m;
}

// Compares the twelve entries but not the flags, which need their own check. A tolerance of 0 asks
// for exact equality.
void ExpectNear(const GrMatrix& a, const GrMatrix& b, float tolerance, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

// A rotation about a unit axis, scaled by (sx, sy, sz) per row, moved by t.
GrMatrix Rotation(float angle, float sx, float sy, float sz, float tx, float ty, float tz) {
    // Each row is multiplied by its own factor, so row 0 has length sx, row 1 sy and row 2 sz. The
    // translation is not scaled.
    const float c = cosf(angle), s = sinf(angle);
    // The rotation and scale flags are set even for angle 0 or factors of 1; only the non-uniform
    // flag depends on the arguments.
    return Rows({sx * c, -sx * s, 0, tx, sy * s, sy * c, 0, ty, 0, 0, sz, tz},
                GR_MATRIX_ROTATION | GR_MATRIX_SCALE | (sx != sy || sy != sz ? GR_MATRIX_NON_UNIFORM_SCALE : 0u));
}

} // namespace

// The flags must come from the rows alone, within a tolerance: a scale of 1.004 still counts as
// none, and the offset of 5 in that row sets no flag either. Scaling one row by 2 instead of all
// three turns 0x2 into 0x6.
TEST(GrMatrix, ClassificationFromAxes) {
    struct Case {
        const char* what;
        float rows[3][4];
        uint32_t flags;
    } cases[] = {
        {"identity rows", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
        {"rows scaled by 1.004", {{1.004f, 0, 0, 5}, {0, 1.004f, 0, 0}, {0, 0, 1.004f, 0}}, 0},
        {"rows scaled by 2", {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, 0x2},
        {"rows (1, 2, 1)", {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}, 0x6},
        {"90 degrees about z", {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, 0x1},
    };
    for (const Case& c : cases) {
        // Left uninitialised, so the flags and entries checked below must have been written by the
        // call.
        GrMatrix m;
        GrMatrixFromAxes(&m, c.rows[0], c.rows[1], c.rows[2]);
        EXPECT_EQ(m.flags, c.flags) << c.what;
        EXPECT_EQ(m.m[0][3], c.rows[0][3]) << c.what;
    }
    // Texture axes: offsets in the third component, rotation from the cross terms.
    const float u[3] = {2, 0, 0.5f}, v[3] = {0, 1, 0.25f};
    GrMatrix t;
    GrMatrixFromTexAxes(&t, u, v);
    // The axes have lengths 2 and 1, so the scale is non-uniform; both cross terms are 0, so the
    // rotation bit stays clear.
    EXPECT_EQ(t.flags, 0x6u);
    EXPECT_EQ(t.m[0][3], 0.5f);
    EXPECT_EQ(t.m[1][3], 0.25f);
    // No axis is passed for the third row, so the call has to fill in the unit z itself.
    EXPECT_EQ(t.m[2][2], 1.0f);
}

TEST(GrMatrix, GeneralInverseZeroesSingularAndMirroredMatrices) {
    // The determinant is -1. The result is zero throughout, even where the translation of 3 stood,
    // while the flags keep their old value and no longer describe the entries.
    GrMatrix mirrored = Rows({1, 0, 0, 3, 0, 1, 0, 0, 0, 0, -1, 0}, 0x6);
    GrMatrixInvert(&mirrored);
    ExpectNear(mirrored, Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, "mirrored");
    EXPECT_EQ(mirrored.flags, 0x6u) << "flags stay";
    GrMatrix scaled = Rows({2, 0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0}, 0x2);
    GrMatrixInvert(&scaled);
    // The inverse translation is -(0.5 * 2) = -1. Every number is a power of two or zero, so a
    // tolerance of 0 holds.
    ExpectNear(scaled, Rows({0.5f, 0, 0, -1, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0}), 0, "diag(2) moved by (2, 0, 0)");
}

TEST(GrMatrix, GeneralInverseAgreesWithEigen) {
    // A fixed seed gives the same matrices on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-2, 2);
    int compared = 0;
    // Counts matrices compared, not matrices drawn, so rejected ones do not shrink the sample.
    while (compared < 200) {
        GrMatrix m = {};
        Eigen::Matrix4d e = Eigen::Matrix4d::Identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                // Adding 3 to the diagonal puts it between 1 and 5, which makes a positive
                // determinant likely. The flags stay 0, so the general inverse must work from the
                // numbers.
                m.m[r][c] = value(rng) + (r == c ? 3.0f : 0.0f);
                e(r, c) = m.m[r][c];
            }
        const double det = e.block<3, 3>(0, 0).determinant();
        if (det < 0.5) // well-conditioned and of positive determinant only
            continue;
        GrMatrixInvert(&m);
        const Eigen::Matrix4d inv = e.inverse();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(m.m[r][c], inv(r, c), 1e-4 * (1 + std::abs(inv(r, c)))) << r << c;
        ++compared;
    }
    // Mirrored matrices give zeros whatever their size.
    GrMatrix mirrored = Rows({-3, 1, 0, 1, 0, 2, 0, 1, 0, 0, 4, 1});
    GrMatrixInvert(&mirrored);
    ExpectNear(mirrored, Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, "mirrored");
}

TEST(GrMatrix, RigidInverseIsExactForUniformScaleAndReportsOtherScales) {
    const GrMatrix uniform = Rotation(0.7f, 2, 2, 2, 1, -2, 3);
    GrMatrix inverse = uniform;
    GrMatrixInvertRigid(&inverse);
    GrMatrix product;
    // The product also covers the translation, which the inverse has to rotate, scale and negate.
    GrMatrixMultiply(&product, uniform, inverse);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    ExpectNear(product, identity, 1e-5f, "uniform");

    GrMatrix nonUniform = Rotation(0.7f, 2, 3, 4, 0, 0, 0);
    // Must exist before the call whose report it catches. The call goes on after the report and
    // still writes a result, which is checked below.
    AssertCapture capture;
    GrMatrixInvertRigid(&nonUniform);
    EXPECT_TRUE(capture.Saw("!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))"));
    // Row 0's scale (2) is taken for every axis: the transpose divided by 4.
    const GrMatrix source = Rotation(0.7f, 2, 3, 4, 0, 0, 0);
    // For entry [2][2] this gives 4 / 4 = 1, where a true inverse would have 0.25.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(nonUniform.m[r][c], source.m[c][r] / 4) << r << c;
}

TEST(GrMatrix, StripAndLargestScale) {
    GrMatrix m = Rotation(0.5f, 2, 3, 4, 7, 8, 9);
    GrMatrixStrip(&m, GR_STRIP_ROTATION);
    // Row lengths 2, 3 and 4 move onto the diagonal and the translation stays.
    ExpectNear(m, Rows({2, 0, 0, 7, 0, 3, 0, 8, 0, 0, 4, 9}), 0.02f, "rotation stripped");
    EXPECT_EQ(m.flags, (uint32_t)(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE)) << "0x1 cleared only";

    GrMatrix unit = Rotation(0.5f, 2, 3, 4, 7, 8, 9);
    GrMatrixStrip(&unit, GR_STRIP_SCALE | GR_STRIP_TRANSLATION);
    const GrMatrix rotation = Rotation(0.5f, 1, 1, 1, 0, 0, 0);
    ExpectNear(unit, rotation, 0.01f, "scale and translation stripped");
    EXPECT_EQ(unit.flags, (uint32_t)GR_MATRIX_ROTATION);

    // The entries scale by 5 but the flags say nothing of it: the flag decides, not the numbers.
    GrMatrix noScaleFlag = Rows({5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0}, 0);
    EXPECT_EQ(GrMatrixGetMaxScale(noScaleFlag), 1.0f) << "exactly 1 without the scale flag";
    EXPECT_NEAR(GrMatrixGetMaxScale(Rotation(0.5f, 2, 2, 2, 0, 0, 0)), 2.0f, 0.01f);
    EXPECT_NEAR(GrMatrixGetMaxScale(Rotation(0.5f, 2, 3, 4, 0, 0, 0)), 4.0f, 0.02f);
}

TEST(GrMatrix, InverseMappingWithoutInvertingMatchesTheInverse) {
    const GrMatrix m = Rotation(1.1f, 3, 3, 3, 4, 5, 6);
    GrMatrix inverse = m;
    GrMatrixInvertRigid(&inverse);
    float out[3];
    GrMatrixInverseTransformPoint(m, out, 1, 2, 3);
    // Worked out by hand from the inverted matrix, translation included, so that the point and the
    // vector can both be checked against it.
    const float expected[3] = {inverse.m[0][0] * 1 + inverse.m[0][1] * 2 + inverse.m[0][2] * 3 + inverse.m[0][3],
                               inverse.m[1][0] * 1 + inverse.m[1][1] * 2 + inverse.m[1][2] * 3 + inverse.m[1][3],
                               inverse.m[2][0] * 1 + inverse.m[2][1] * 2 + inverse.m[2][2] * 3 + inverse.m[2][3]};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;
    GrMatrixInverseTransformVector(m, out, 1, 2, 3);
    // A vector ignores translation, so the inverse's fourth column is taken off again.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], expected[i] - inverse.m[i][3], 1e-5f) << i;
    AssertCapture capture;
    GrMatrixInverseTransformPoint(Rotation(0, 1, 2, 3, 0, 0, 0), out, 1, 1, 1);
    EXPECT_TRUE(capture.Saw("!(flags & GR_MATRIX_NON_UNIFORM_SCALE)"));
}

TEST(GrMatrix, TranslationProductsAndPlanes) {
    const GrMatrix m = Rotation(0.3f, 2, 2, 2, 1, 1, 1);
    const float p[3] = {1, 0, 0};
    GrMatrix local, parent;
    GrMatrixTranslateLocal(&local, m, p);
    GrMatrixTranslateParent(&parent, p, m);
    // A local translation passes through the matrix first: 1 plus the first column's entry. The
    // parent one is added as it is: 1 + 1 = 2 in x, and y stays 1.
    EXPECT_FLOAT_EQ(local.m[0][3], 1 + m.m[0][0]);
    EXPECT_FLOAT_EQ(local.m[1][3], 1 + m.m[1][0]);
    EXPECT_FLOAT_EQ(parent.m[0][3], 2);
    EXPECT_FLOAT_EQ(parent.m[1][3], 1);
    EXPECT_EQ(local.flags, m.flags);

    // Counter-clockwise seen from +z: the normal faces the viewer at +z.
    const float a[3] = {0, 0, 2}, b[3] = {1, 0, 2}, c[3] = {0, 1, 2};
    float plane[4];
    // (b - a) x (c - a) is (0, 0, 1), and the last component is minus the normal's dot product
    // with a, here -2.
    GrPlaneFromPoints(plane, a, b, c);
    EXPECT_NEAR(plane[0], 0, 1e-6f);
    EXPECT_NEAR(plane[1], 0, 1e-6f);
    EXPECT_NEAR(plane[2], 1, 0.01f);
    EXPECT_NEAR(plane[3], -2, 0.02f);
}

} // namespace GrMatrixTestLocal
