// The transform stacks: pushes, pops and their limits, the in-place translation,
// projection flags, the kept inverse of the projection, screen mappings, device
// forms, and the view snapshot dropped by changes of transforms 0 and 1.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cmath>
#include <functional>
#include <random>

namespace GrTransformTestLocal {

namespace {

// Drives the transform stacks through their global functions and judges them by what the stack
// tops hold afterwards. The stacks are shared by all tests, so the fixture restarts them on both
// sides of each one, and a test opens the stacks it works on with an identity. Tops are compared
// as values where the result matters and as addresses where it matters whether an entry was
// appended or reused. Refused and doubtful calls are observed through AssertCapture. The
// projection tests check matrix elements against hand-worked formulas, and the last test follows a
// change from a stack to the view snapshot.
class GrTransformTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransformStartup();
    }
    // Snapshots go first, then the stacks are restarted, both while the base fixture is still up,
    // so neither snapshots nor pushed matrices reach the next test.
    void TearDown() override {
        GrViewShutdown();
        GrTransformStartup();
        GrTest::TearDown();
    }
};

// Compares exactly, without tolerance: the tests use it where the identity was stored, not
// computed. The flags are not looked at.
bool IsIdentity(const GrMatrix& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

// Three different values, so a result read from the wrong row would not match.
const float kMove[3] = {1, 2, 3};

// Largest row sum of absolute values, the translation included.
float Norm(const GrMatrix& m) {
    // Starting at 1 keeps the result at 1 or more, so InverseError never divides by less than
    // 1e-5.
    float worst = 1;
    for (int r = 0; r < 3; ++r)
        worst = fmaxf(worst, fabsf(m.m[r][0]) + fabsf(m.m[r][1]) + fabsf(m.m[r][2]) + fabsf(m.m[r][3]));
    return worst;
}

// How far the kept inverse times the projection top is from the identity, in units
// of float rounding scaled by the sizes of the two matrices (1 = one part in 10^5).
float InverseError() {
    // With sizes of 10 and 20, an element may be off by 1e-5 x 10 x 20 = 0.002 before the result
    // reaches 1. Both matrices are read live, so the result describes the stack at the moment of
    // the call.
    const GrMatrix& inverse = *GrTransformGetInverseTop();
    const GrMatrix& top = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    GrMatrix product;
    GrMatrixMultiply(&product, inverse, top);
    float worst = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            worst = fmaxf(worst, fabsf(product.m[r][c] - (r == c ? 1.0f : 0.0f)));
    return worst / (1e-5f * Norm(inverse) * Norm(top));
}

} // namespace

// ---- stacks --------------------------------------------------------------------------------------

TEST_F(GrTransformTest, PushPopAndRevertReturnToTheSavedMatrix) {
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, kMove);
    EXPECT_FALSE(IsIdentity(*GrTransformGetTop(GR_TRANSFORM_WORLD)));
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_TRUE(IsIdentity(*GrTransformGetTop(GR_TRANSFORM_WORLD))) << "identity, push, translate, pop";

    // The push now saves a matrix that already holds a translation. The identity has to go into a
    // new entry; written over the top, it would destroy the saved matrix and the pop would not
    // find the 3.
    GrTransformTranslate(GR_TRANSFORM_WORLD, kMove);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    EXPECT_TRUE(IsIdentity(*GrTransformGetTop(GR_TRANSFORM_WORLD)));
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD)->m[2][3], 3.0f) << "push, identity keeps the pushed matrix";

    // Taken before anything is stored, this is the address of entry 0. The check below compares
    // addresses, because a second identity in another entry would pass a comparison of values.
    const GrMatrix* entryZero = GrTransformGetTop(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, kMove);
    GrTransformRevert(GR_TRANSFORM_TEXTURE, 1);
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_TEXTURE), entryZero) << "revert without a push: the permanent identity";
}

TEST_F(GrTransformTest, TheLimitsAreReportedAndRefused) {
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // A scale by 1 leaves the values alone but still takes an entry, so the loop fills the stack
    // without changing the top.
    for (int i = 0; i < 94; ++i) // the identity at index 1, then indices 2 to 95
        GrTransformScale(GR_TRANSFORM_WORLD, 1.0f);
    // A copy, not a pointer: the comparison below would otherwise set the top against itself.
    const GrMatrix before = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    {
        AssertCapture capture;
        GrTransformScale(GR_TRANSFORM_WORLD, 2.0f);
        EXPECT_TRUE(capture.Saw("m_matrixIndex != MATRIX_COUNT"));
    }
    EXPECT_EQ(0, memcmp(&before, GrTransformGetTop(GR_TRANSFORM_WORLD), sizeof(before))) << "refused";

    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    {
        AssertCapture capture;
        // The limit is met exactly: 29 pushes pass in silence and the 30th is reported.
        for (int i = 0; i < 29; ++i)
            GrTransformPush(GR_TRANSFORM_TEXTURE);
        EXPECT_TRUE(capture.Reports().empty()) << "29 outstanding pushes";
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        EXPECT_TRUE(capture.Saw("m_pushIndex != PUSH_COUNT"));
    }
    {
        AssertCapture capture;
        // One more than is outstanding. The report also shows that the refused 30th push was not
        // counted, or 30 pops would have been accepted.
        GrTransformPop(GR_TRANSFORM_TEXTURE, 30);
        EXPECT_TRUE(capture.Saw("m_pushIndex >= popCount"));
        GrTransformPop(GR_TRANSFORM_TEXTURE, 29); // all of them: still allowed
        // Still the single report from the pop of 30, so that refused pop took nothing off and the
        // pop of 29 found all its pushes.
        EXPECT_EQ(capture.Reports().size(), 1u);
        // GR_TRANSFORMS is the count of transforms, so as an index it is the first one out of
        // range.
        GrTransformTranslate(GR_TRANSFORMS, kMove);
        EXPECT_TRUE(capture.Saw("transform < GR_TRANSFORMS"));
    }
}

TEST_F(GrTransformTest, ATranslationAfterAPushAppendsAndTheNextOneWorksInPlace) {
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    const GrMatrix* pushed = GrTransformGetTop(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, kMove);
    const GrMatrix* first = GrTransformGetTop(GR_TRANSFORM_WORLD);
    // The first translation after a push may not work in place, since the top is the matrix the
    // pop must return to.
    EXPECT_NE(first, pushed);
    EXPECT_TRUE(IsIdentity(*pushed)) << "the pushed matrix is untouched";
    GrTransformTranslate(GR_TRANSFORM_WORLD, kMove);
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD), first);
    // Both moves are summed in the one entry: 1 + 1 = 2.
    EXPECT_EQ(first->m[0][3], 2.0f);
}

TEST_F(GrTransformTest, ArgumentChecksAreReportedAndTheOperationStillRuns) {
    // Each operation is kept as a callable, so that the loop can reset the stacks and start
    // capturing before it runs.
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* report; // null: nothing reported
    } cases[] = {
        {"scale 0 of the texture transform", [] { GrTransformScale(GR_TRANSFORM_TEXTURE, 0); }, nullptr},
        {"scale3 0 of the perturbation",
         [] {
             const float zero[3] = {0, 0, 0};
             GrTransformScale3(GR_TRANSFORM_PERTURB, zero);
         },
         nullptr},
        {"scale 10000 of the world", [] { GrTransformScale(GR_TRANSFORM_WORLD, 10000); }, "scale < 10000.0f"},
        {"axis of squared length 1.015",
         [] {
             // The root makes the squared length 1.015, which is 0.015 from 1 and inside the limit
             // of 0.02.
             const float axis[3] = {sqrtf(1.015f), 0, 0};
             GrTransformRotate(GR_TRANSFORM_WORLD, 1, axis);
         },
         nullptr},
        {"axis of squared length 1.03",
         [] {
             // Here the squared length is 0.03 from 1 and past the limit, so the rotation is
             // reported but still carried out.
             const float axis[3] = {sqrtf(1.03f), 0, 0};
             GrTransformRotate(GR_TRANSFORM_WORLD, 1, axis);
         },
         "fabs(magSq - 1.0f) < 0.02f"},
    };
    for (const Case& c : cases) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_PERTURB);
        // Addresses are enough: these scales and rotations append an entry, so an operation that
        // ran moves the top of its stack. Comparing values would need an expected matrix for every
        // case.
        const GrMatrix* before[3] = {GrTransformGetTop(2), GrTransformGetTop(3), GrTransformGetTop(4)};
        // Created after the resets, so that it holds reports of this case alone.
        AssertCapture capture;
        c.run();
        if (c.report)
            EXPECT_TRUE(capture.Saw(c.report)) << c.what;
        else
            EXPECT_TRUE(capture.Reports().empty()) << c.what;
        const bool moved =
            GrTransformGetTop(2) != before[0] || GrTransformGetTop(3) != before[1] || GrTransformGetTop(4) != before[2];
        EXPECT_TRUE(moved) << "carried out: " << c.what;
    }
}

// ---- projections ----------------------------------------------------------------------------------

TEST_F(GrTransformTest, ProjectionFlags) {
    // The cases differ by single bits: moving the frustum off centre adds 0x8 to 0x6, and the
    // orthographic projection adds 0x10 to 0x6. The rectangles are lowest x, lowest y, highest x,
    // highest y, so {0, -1, 2, 1} is centred on x = 1.
    struct Case {
        const char* what;
        std::function<void()> run;
        uint32_t flags;
    } cases[] = {
        {"centred frustum",
         [] {
             const float r[4] = {-1, -1, 1, 1};
             GrTransformFrustum(0, r, 10);
         },
         0x6},
        {"off-centre frustum",
         [] {
             const float r[4] = {0, -1, 2, 1};
             GrTransformFrustum(0, r, 10);
         },
         0xE},
        {"orthographic",
         [] {
             const float r[4] = {0, 0, 640, 480};
             GrTransformOrtho(0, r, 1);
         },
         0x16},
    };
    for (const Case& c : cases) {
        // A fresh identity for each case, so that no flag of the previous projection can carry
        // over.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        c.run();
        EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->flags, c.flags) << c.what;
    }
}

TEST_F(GrTransformTest, TheDiagonalFieldOfViewKeepsTheSixteenByNineHeight) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float angle = 1.2f, depth = 100;
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, angle, depth, 2.0f, GR_PERSPECTIVE_DIAGONAL);
    // Half the diagonal at the far depth: tan(0.6) x 100 is about 68.41.
    const float h = tanf(angle / 2) * depth;
    // H is half the height of a 16:9 rectangle with that diagonal, 68.41 / 2.0397 = 33.54. The
    // aspect of 2 then sets only the width, W = 67.08, so a wider picture shows more at the sides
    // and keeps its height.
    const float H = h / sqrtf(1.777778f * 1.777778f + 1), W = 2 * H;
    const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    EXPECT_FLOAT_EQ(top->m[0][0], 2 / (2 * W));
    EXPECT_FLOAT_EQ(top->m[1][1], 2 / (2 * H));
    EXPECT_FLOAT_EQ(top->m[2][2], 1 / depth);
}

TEST_F(GrTransformTest, FieldOfViewConversionsGoBackToTheSameAngle) {
    // All nine pairs of the three types, those from a type to itself included, with aspects on
    // both sides of 1.
    for (unsigned from = 0; from < 3; ++from)
        for (unsigned to = 0; to < 3; ++to)
            for (float aspect : {0.75f, 1.0f, 1.6f, 2.4f}) {
                const float angle = 1.1f;
                const float there = GrTransformConvertFov(angle, aspect, from, to);
                EXPECT_NEAR(GrTransformConvertFov(there, aspect, to, from), angle, 1e-5f) << from << to << aspect;
            }
    // At aspect 1 the width equals the height, so the horizontal and vertical angles must agree.
    EXPECT_NEAR(GrTransformConvertFov(1.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL), 1.0f, 1e-6f);
    AssertCapture capture;
    // An unknown type is reported and the angle comes back unchanged.
    EXPECT_EQ(GrTransformConvertFov(1.0f, 1.0f, 0, 7), 1.0f);
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'EGrPerspectiveType'"));
}

TEST_F(GrTransformTest, TheScreenPerspectiveTakesTheAspectOfTheDefaultDevice) {
    HGrDevice device = NewDevice();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    struct Case {
        // A width or height of 0 must give aspect 1, not a division by zero or an aspect of 0.
        uint32_t width, height;
        float aspect;
    } cases[] = {{1600, 900, 1600.0f / 900.0f}, {1024, 0, 1}, {0, 768, 1}};
    for (const Case& c : cases) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveScreen(GR_TRANSFORM_PROJECTION, 1.0f, 10, GR_PERSPECTIVE_VERTICAL);
        const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        // The two elements are 1 / half height and 1 / half width, so their quotient is width /
        // height: 1600 / 900 gives 1.7778.
        EXPECT_FLOAT_EQ(top->m[1][1] / top->m[0][0], c.aspect) << c.width << "x" << c.height;
    }
}

// ---- the kept inverse ------------------------------------------------------------------------

TEST_F(GrTransformTest, TheKeptInverseFollowsRandomOperationsOnTheProjection) {
    // A fixed seed makes a failure repeatable with the same standard library. Other libraries may
    // turn the same generator output into other operations, since the distributions are not laid
    // down by the standard.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> pick(0, 10);
    for (int sequence = 0; sequence < 200; ++sequence) {
        // Clears the stacks between sequences. The count of pushes below starts again at 0 with
        // it, and the two must stay in step or a pop would ask for more than is outstanding.
        GrTransformStartup();
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        unsigned pushes = 0;
        // The operations so far, printed on failure so that the sequence can be replayed by hand.
        std::string ops;
        for (int step = 0; step < 12; ++step) {
            const int op = pick(rng);
            ops += std::to_string(op) + " ";
            const float p[3] = {unit(rng) * 5, unit(rng) * 5, unit(rng) * 5};
            switch (op) {
                case 0:
                    GrTransformTranslate(0, p);
                    break;
                case 1: {
                    // The 2 added to z keeps it at 1 or more, so the length is never near 0 and
                    // the division gives a unit axis that passes the check of the rotation.
                    float axis[3] = {unit(rng), unit(rng), unit(rng) + 2};
                    const float length = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
                    for (float& a : axis)
                        a /= length;
                    GrTransformRotate(0, unit(rng) * 3, axis);
                    break;
                }
                case 2:
                    // Factors run from 0.5 to 2.5. A factor of 0 would leave a matrix without an
                    // inverse.
                    GrTransformScale(0, 1.5f + unit(rng));
                    break;
                case 3: {
                    // The left edge varies from -1.5 to -0.5 and the top from 0.5 to 1.5, so the
                    // rectangle is at least 1.5 wide and high and is usually off centre.
                    const float r[4] = {-1 + unit(rng) * 0.5f, -1, 1, 1 + unit(rng) * 0.5f};
                    GrTransformFrustum(0, r, 50);
                    break;
                }
                case 4: {
                    const float r[4] = {0, 0, 8, 6};
                    GrTransformOrtho(0, r, 4);
                    break;
                }
                case 5: {
                    // Both rectangles have an area, 4 x 4 and 2 x 1, so the mapping can be
                    // inverted. The last argument alternates with the step to exercise both of its
                    // values.
                    const float a[4] = {0, 0, 4, 4}, b[4] = {1, 1, 3, 2}, o[2] = {0.25f, 0}, s[2] = {1, 1.5f};
                    GrTransformRemapRect(0, a, b, o, s, step & 1);
                    break;
                }
                case 6:
                    // Keeps the count well under the 29 pushes the stack accepts.
                    if (pushes < 20) {
                        GrTransformPush(0);
                        ++pushes;
                    }
                    break;
                case 7:
                    // Without an outstanding push a pop is reported and refused.
                    if (pushes) {
                        GrTransformPop(0, 1);
                        --pushes;
                    }
                    break;
                case 8:
                    // The count stays as it is: a revert goes back to the pushed matrix and leaves
                    // the push outstanding, so a later pop can still use it.
                    if (pushes) {
                        GrTransformRevert(0, 1);
                    }
                    break;
                case 9:
                    GrTransformStrip(0, GR_STRIP_TRANSLATION);
                    break;
                default: {
                    const float s3[3] = {1.5f + unit(rng), 1.5f + unit(rng), 1.5f + unit(rng)};
                    GrTransformScaleOffset(0, s3, p);
                    break;
                }
            }
            // Checked after every step, so the last number printed is the operation that broke the
            // inverse. The test stops there because later steps would start from an inverse that
            // is already off.
            ASSERT_LT(InverseError(), 1.0f) << "operations " << ops;
        }
    }
}

TEST_F(GrTransformTest, TheScreenCentreOnTheFarPlaneMapsBackToItself) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 200, 1.5f, GR_PERSPECTIVE_VERTICAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float eye[3] = {10, -4, 3}, target[3] = {0, 20, 5}, up[3] = {0, 0, 1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    float world[3];
    // Screen position 0, 0 is the centre, and the last argument of 1 asks for the point on the far
    // plane.
    GrTransformScreenToWorld(world, 0, 0, 1);
    // Forward through the view and the projection: the screen centre at w' = 1.
    float v[3];
    const GrMatrix* view = GrTransformGetTop(GR_TRANSFORM_VIEW);
    const GrMatrix* proj = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // World to view first, then view to clip. Each row takes its three factors and adds the fourth
    // column, the translation.
    for (int r = 0; r < 3; ++r)
        v[r] = view->m[r][0] * world[0] + view->m[r][1] * world[1] + view->m[r][2] * world[2] + view->m[r][3];
    for (int r = 0; r < 3; ++r) {
        const float clip = proj->m[r][0] * v[0] + proj->m[r][1] * v[1] + proj->m[r][2] * v[2] + proj->m[r][3];
        EXPECT_NEAR(clip, r == 2 ? 1.0f : 0.0f, 1e-4f) << r;
    }
    // The ray through the centre points from the eye towards the target.
    float ray[3];
    GrTransformScreenToRay(ray, 0, 0);
    // The direction is (-10, 24, 2) with length 26.08, so the expected ray is about (-0.383,
    // 0.920, 0.077).
    float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ray[i], dir[i] / length, 0.01f) << i;
}

TEST_F(GrTransformTest, TheDeviceProjectionPutsTheNearPlaneAtZeroAndTheFarPlaneJustBelowOne) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float r[4] = {-1, -1, 1, 1};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, r, 1);
    float d[4][4];
    GrMatrixToDeviceProjection(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), d);
    // Works in double, because float values just below 1 are about 6e-8 apart. The device form
    // takes row vectors: the constant terms of z and w are in the fourth row.
    auto depthAt = [&d](double z) { // a view point (0, 0, z): w' = z with depth 1
        double zz = z * d[2][2] + d[3][2];
        double ww = z * d[2][3] + d[3][3];
        return zz / ww;
    };
    EXPECT_NEAR(depthAt(1.0 / 1024), 0.0, 1e-7);
    // The depth after the division is k x (1 - 1 / (1024 z)): 0 at z = 1/1024 and k x 1023/1024 at
    // z = 1. This k brings the latter to 1 - 2^-30, so the far plane stays below 1.
    const double k = 1.0009775161743164;
    EXPECT_NEAR(depthAt(1.0), k * (1 - 1.0 / 1024), 1e-7);
    EXPECT_NEAR(k * (1 - 1.0 / 1024), 1 - std::ldexp(1.0, -30), 1e-12);
    EXPECT_EQ(d[2][3], 1.0f);
    EXPECT_EQ(d[3][3], 0.0f);
    // Projecting a point through the device form divides as the back end does.
    float point[4] = {0.5f, 0.25f, 1, 1};
    // Works in place and leaves the division to the caller. At z = 1 the divisor is 1, so x stays
    // 0.5.
    GrTransformProjectPoints(1, point);
    EXPECT_NEAR(point[0] / point[3], 0.5f, 1e-6f);
    EXPECT_NEAR(point[2] / point[3], k * (1 - 1.0 / 1024), 1e-6);
}

// ---- view snapshots follow transforms 0 and 1 -------------------------------------------------

TEST_F(GrTransformTest, OnlyChangesOfProjectionAndViewDropTheSnapshot) {
    NewDevice();
    for (unsigned transform = 0; transform < GR_TRANSFORMS; ++transform) {
        GrViewSnapshot* snapshot = GrViewGetCurrent();
        // Needed for the address check below. A snapshot nobody holds goes to the spare list and
        // is handed out again by the next request, so a dropped one would look unchanged.
        HandleObjectAddRef(snapshot); // as a model holds it
        GrTransformIdentity(transform);
        GrTransformTranslate(transform, kMove);
        const bool dropped = GrViewGetCurrent() != snapshot;
        EXPECT_EQ(dropped, transform <= GR_TRANSFORM_VIEW) << "transform " << transform;
        GrViewRelease(snapshot);
        // Ends the round without a current snapshot, also for the transforms that did not drop it,
        // so the next one begins with a new request.
        GrViewInvalidate();
    }
}

} // namespace GrTransformTestLocal
