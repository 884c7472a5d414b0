// Bounds from boxes, points and spheres, and the sphere, box and cylinder queries.
#include "Engine/Gr/Gr.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <limits>

namespace GrBoundTestLocal {

namespace {

// Checks how bounds are built from boxes, points and spheres, then how bounds and spheres answer
// overlap, ray, cone and cylinder queries. Inputs are small enough to work out by hand, and
// ExpectBound compares the centre, half extents and radius of a built bound. Empty and non-finite
// input is covered next to the ordinary cases.
const float kInf = std::numeric_limits<float>::infinity();

// Both lists must hold three values, since they are read by index. The radius may be off by 1
// percent, and the added 1e-6 leaves some slack when it is 0.
void ExpectBound(const GrBound& b, std::initializer_list<float> centre, float radius,
                 std::initializer_list<float> extent, const char* what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(b.centre[i], centre.begin()[i], 1e-6f) << what << " centre " << i;
        EXPECT_NEAR(b.m_boxExtent[i], extent.begin()[i], 1e-6f) << what << " extent " << i;
    }
    EXPECT_NEAR(b.m_sphereRadius, radius, radius * 0.01f + 1e-6f) << what;
}

} // namespace

TEST(GrBound, MadeFromBoxesPointsAndSpheres) {
    GrBound b;
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 4};
    GrBoundFromBox(&b, lo, hi);
    ExpectBound(b, {1, 2, 2}, 3, {1, 2, 2}, "box");

    const float one[3] = {5, 5, 5};
    GrBoundFromPoints(&b, 1, one, 12);
    ExpectBound(b, {5, 5, 5}, 0, {0, 0, 0}, "one point");

    // Points at a stride of 20 bytes: the position first, then two other floats.
    const float three[15] = {0, 0, 0, 9, 9, 2, 0, 0, 9, 9, 1, 1, 0, 9, 9};
    GrBoundFromPoints(&b, 3, three, 20);
    // The points are (0, 0, 0), (2, 0, 0) and (1, 1, 0). A wrong stride would pull in the 9s.
    ExpectBound(b, {1, 0.5f, 0}, sqrtf(1.25f), {1, 0.5f, 0}, "three points");

    GrBoundFromPoints(&b, 0, nullptr, 12);
    ExpectBound(b, {0, 0, 0}, 0, {0, 0, 0}, "no points");

    const float spheres[8] = {0, 0, 0, 1, 4, 0, 0, 1};
    GrBoundFromSpheres(&b, 2, spheres);
    // The box runs from -1 to 5 in x and -1 to 1 in y and z. The radius is its half diagonal,
    // sqrt(11), not the 3 that would just enclose both spheres.
    ExpectBound(b, {2, 0, 0}, sqrtf(9 + 1 + 1), {3, 1, 1}, "two spheres");

    const float broken[4] = {0, 0, 0, std::numeric_limits<float>::quiet_NaN()};
    GrBoundFromSpheres(&b, 1, broken);
    ExpectBound(b, {0, 0, 0}, 0, {0, 0, 0}, "non-finite spheres zero the bound");
    AssertCapture capture;
    // Unlike zero points, zero spheres raise an assert, so the capture must exist before this
    // call.
    GrBoundFromSpheres(&b, 0, spheres);
    EXPECT_TRUE(capture.Saw("count"));
}

TEST(GrBound, OverlapIsStrict) {
    GrBound b;
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 2, 2};
    GrBoundFromBox(&b, lo, hi);
    struct Case {
        const char* what;
        float lo[3], hi[3];
        bool overlaps;
    } cases[] = {
        {"inside", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, true},
        {"sharing a face", {2, 0, 0}, {3, 2, 2}, false},
        {"apart", {5, 5, 5}, {6, 6, 6}, false},
        {"crossing one face", {1.9f, -1, -1}, {3, 3, 3}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrBoundOverlapsBox(b, c.lo, c.hi), c.overlaps) << c.what;
}

TEST(GrBound, SphereRaysAndCones) {
    const float sphere[4] = {0, 0, 10, 2};
    const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, back[3] = {0, 0, -1}, side[3] = {1, 0, 0};
    EXPECT_NEAR(GrSphereRayDistance(sphere, origin, forward), 8.0f, 0.05f);
    EXPECT_EQ(GrSphereRayDistance(sphere, origin, back), kInf) << "pointing away, not touching";
    const float inside[3] = {0, 0, 9};
    EXPECT_EQ(GrSphereRayDistance(sphere, inside, side), 0.0f) << "starting inside";
    EXPECT_TRUE(GrSphereTestCone(sphere, origin, forward, 0));
    const float offset[3] = {3, 0, 0};
    EXPECT_FALSE(GrSphereTestCone(sphere, offset, forward, 0)) << "a thin ray passes beside it";
    // The centre is 3 off the axis. At distance 10 the cone is 2 wide, and with the sphere's
    // radius of 2 that reaches 4.
    EXPECT_TRUE(GrSphereTestCone(sphere, offset, forward, 0.2f)) << "a cone of slope 0.2 reaches it";
}

TEST(GrBound, TheCylinderAroundSpheres) {
    const float point[3] = {0, 0, 0};
    // Non-zero starting values show that an empty set overwrites them, leaving an inverted range.
    float radius = 5, range[2] = {1, 2};
    GrBoundSpheresCylinder(0, nullptr, point, &radius, range);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(range[0], kInf);
    EXPECT_EQ(range[1], -kInf);
    const float spheres[12] = {3, 4, 10, 1, 100, 100, 100, 0, 0, 0, -2, 0.5f};
    GrBoundSpheresCylinder(3, spheres, point, &radius, range);
    EXPECT_NEAR(radius, 6.0f, 0.05f) << "5 away plus radius 1; the radius-0 sphere is skipped";
    // Along z the spheres span 9 to 11 and -2.5 to -1.5.
    EXPECT_EQ(range[0], -2.5f);
    EXPECT_EQ(range[1], 11.0f);
}

} // namespace GrBoundTestLocal
