// The carousel's path: where cards stand (t(i) by row length), the path's shape on
// both sides of the aspect rule, its control points, and the Catmull-Rom curve against
// a direct evaluation of the spline's basis in double precision.
#include "Game/Ui/UiCardSelectLocal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace CsPathTestLocal {

namespace {

struct PositionCase {
    unsigned n, v;
    float scroll;
    std::vector<float> t;
};

TEST(CsPathTest, CardPositionsByRowLength) {
    const PositionCase cases[] = {
        // fewer than v - 1 cards: centred about 0.5
        {3, 5, 0, {0.25f, 0.5f, 0.75f}},
        {1, 5, 0, {0.5f}},
        {2, 8, 0, {0.5f - 0.5f / 7, 0.5f + 0.5f / 7}},
        // n = v: the first at 0, the last at 1
        {5, 5, 0, {0, 0.25f, 0.5f, 0.75f, 1}},
        {4, 4, 0, {0, 1 / 3.0f, 2 / 3.0f, 1}},
        // n > v: beyond the ends until scrolled
        {7, 5, 0, {-0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 1.25f}},
        {7, 5, 0.25f, {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f}},
    };
    for (const PositionCase& c : cases)
        for (unsigned i = 0; i < c.n; ++i)
            EXPECT_NEAR(c.t[i], UiCardSelectPosition(i, c.n, c.v, c.scroll), 1e-6f)
                << "n " << c.n << " v " << c.v << " card " << i;
}

TEST(CsPathTest, ScrollLimitByRowLength) {
    struct Case {
        unsigned n, v;
        float limit;
    };
    const Case cases[] = {
        {4, 5, 1 / 4.0f}, // n = v - 1
        {5, 5, 1.5f / 4}, // n = v
        {8, 5, 3 / 4.0f}, // n > v: the ends reach the path's ends
        {9, 8, 2 / 7.0f}, // n = v + 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.limit, UiCardSelectScrollLimit(c.n, c.v), 1e-6f) << c.n << " of " << c.v;
}

// The shape changes where 2 / a = 1.2 h: a wide frame keeps width 2 and 75 degrees; a
// taller one (smaller 2 / a ... larger a) widens the path and the view with it.
TEST(CsPathTest, FieldOfViewOnBothSidesOfTheAspectRule) {
    const float h = 0.5f; // b = 0.6: the rule turns at a = 3.333...
    float fov = 0, width = 0;
    UiCardSelectPathShape(3.3f, h, &fov, &width);
    EXPECT_FLOAT_EQ(2.0f, width);
    EXPECT_FLOAT_EQ(1.308997f, fov);
    UiCardSelectPathShape(3.4f, h, &fov, &width);
    EXPECT_FLOAT_EQ(3.4f * 0.6f, width);
    EXPECT_NEAR(2 * std::atan(3.4 * 0.6 * 0.3836635), fov, 1e-6);
    // At the turn both rules meet (within the last bits): the view is continuous.
    UiCardSelectPathShape(2 / 0.6f + 1e-4f, h, &fov, &width);
    EXPECT_NEAR(1.308997, fov, 1e-3);
    EXPECT_NEAR(2.0, width, 1e-3);
}

TEST(CsPathTest, ControlPointsSpanAHalfCircleOfTheBulge) {
    UiCardSelectParams params = {0.5f, 0.5f, -0.2f, 0.3f, 1.0f, 6};
    TArray<MathVec3> path;
    UiCardSelectBuildPath(&path, params, 2);
    ASSERT_EQ(5u, path.Count());
    const double e = 0.25 + 1.0, f = 0.5 * e;
    for (unsigned k = 0; k < 5; ++k) {
        const double angle = M_PI * k / 4;
        EXPECT_NEAR(-e * std::cos(angle), path[k].x, 1e-5) << k;
        EXPECT_EQ(0.0f, path[k].y);
        EXPECT_NEAR(-0.2 + f * std::sin(angle), path[k].z, 1e-5) << k;
    }
    EXPECT_NEAR(-path[4].x, path[0].x, 1e-6f) << "symmetric";
}

// The spline in its textbook form, in double: position and tangent on the segment
// p1..p2 at u.
void ReferenceCatmullRom(const MathVec3 (&p)[4], double u, double pos[3], double tan[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        auto at = [&](int k) { return (double)(axis == 0 ? p[k].x : axis == 1 ? p[k].y : p[k].z); };
        const double p0 = at(0), p1 = at(1), p2 = at(2), p3 = at(3);
        pos[axis] = 0.5 * (2 * p1 + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                           (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u);
        tan[axis] =
            0.5 * ((-p0 + p2) + 2 * (2 * p0 - 5 * p1 + 4 * p2 - p3) * u + 3 * (-p0 + 3 * p1 - 3 * p2 + p3) * u * u);
    }
}

TEST(CsPathTest, SamplingMatchesTheSplineAtEndsKnotsAndBetween) {
    for (unsigned visible : {3u, 5u, 10u}) {
        UiCardSelectParams params = {0.332962f, 1.3f, 0, 0.988989f, 1.0f, visible};
        TArray<MathVec3> path;
        UiCardSelectBuildPath(&path, params, 2.3f);
        const unsigned count = path.Count();
        const unsigned segments = count - 1;
        // Ends, every knot, and points inside each segment.
        std::vector<double> ts = {0.0, 1.0};
        for (unsigned k = 0; k <= segments; ++k) {
            ts.push_back((double)k / segments);
            ts.push_back((k + 0.3) / segments);
            ts.push_back((k + 0.75) / segments);
        }
        for (double t : ts) {
            if (t > 1)
                continue;
            MathVec3 pos, tan;
            UiCardSelectSamplePath(path, (float)t, &pos, &tan);
            // The segment k..k+1 the sample falls in (the last one for t = 1), with the
            // end points repeated beyond the path's ends.
            const double s = (float)t * (double)segments;
            const unsigned k = std::min((unsigned)std::floor(s), segments - 1);
            const MathVec3 p[4] = {k ? path[k - 1] : path[0], path[k], path[k + 1],
                                   k + 2 < count ? path[k + 2] : path[k + 1]};
            double rp[3], rt[3];
            ReferenceCatmullRom(p, s - k, rp, rt);
            EXPECT_NEAR(rp[0], pos.x, 1e-5) << "v " << visible << " t " << t;
            EXPECT_NEAR(rp[2], pos.z, 1e-5) << "v " << visible << " t " << t;
            EXPECT_NEAR(rt[0], tan.x, 1e-4) << "v " << visible << " t " << t;
            EXPECT_NEAR(rt[2], tan.z, 1e-4) << "v " << visible << " t " << t;
        }
        // The curve passes through its knots, and turns smoothly through them: the
        // tangent just before a knot points where the tangent on it does.
        for (unsigned k = 1; k + 1 < count; ++k) {
            MathVec3 pos, on, before;
            UiCardSelectSamplePath(path, (float)k / segments, &pos, &on);
            UiCardSelectSamplePath(path, (float)k / segments - 1e-4f, &pos, &before);
            MathNormalize(&on);
            MathNormalize(&before);
            EXPECT_NEAR(1.0f, on.x * before.x + on.z * before.z, 1e-4f) << "knot " << k;
        }
        MathVec3 start, startTangent;
        UiCardSelectSamplePath(path, 0, &start, &startTangent);
        EXPECT_GT(startTangent.x * startTangent.x + startTangent.z * startTangent.z, 1e-6f) << "the start turns too";
        for (unsigned k = 0; k < count; ++k) {
            MathVec3 pos, tan;
            UiCardSelectSamplePath(path, count > 1 ? (float)k / segments : 0, &pos, &tan);
            EXPECT_NEAR(path[k].x, pos.x, 1e-5) << k;
            EXPECT_NEAR(path[k].z, pos.z, 1e-5) << k;
        }
    }
}

} // namespace

} // namespace CsPathTestLocal
