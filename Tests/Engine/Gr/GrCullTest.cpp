// Culling: the bound test against one known frustum as a table (side planes, far and
// near faces, box tests, occluder shadows, depth keys), and grid culling under views
// set through the transforms (rows off the footprint, shared ground lines, and random
// frusta whose footprint every row range must cover).
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cmath>
#include <random>

namespace GrCullTestLocal {

namespace {

constexpr float H = 0.70710678f;
// Apex at the origin looking along +z, 90 degrees both ways, far face at z = 10.
const float kPlanes[5][4] = {
    {-H, 0, -H, 0}, {0, -H, -H, 0}, {H, 0, -H, 0}, {0, H, -H, 0}, {0, 0, 1, -10},
};
constexpr float kDepth = 10;

// The shadow of the quad x, y in [-1, 1] at z = 5 seen from the apex: the quad's
// plane, then its four edge planes.
const float N = 1.0198039f; // |(1, 0, -0.2)|
const float kOccluder[5][4] = {
    {0, 0, -1, 5},
    {1 / N, 0, -0.2f / N, 0},
    {-1 / N, 0, -0.2f / N, 0},
    {0, 1 / N, -0.2f / N, 0},
    {0, -1 / N, -0.2f / N, 0},
};

GrBound Bound(float x, float y, float z, float r, float ex, float ey, float ez) {
    return GrBound{{x, y, z}, r, {ex, ey, ez}};
}

} // namespace

TEST(GrCull, BoundsAgainstAKnownFrustum) {
    struct Row {
        const char* name;
        GrBound bound;
        bool occluded; // tested with the occluder quad
        bool visible;
        float depthKey; // checked when visible and not NaN
    };
    const float nan = std::nanf("");
    const Row rows[] = {
        {"inside plane 0, across plane 2, box corner beyond it", Bound(6, 0, 5, 2, 0.4f, 0.4f, 0.4f), false, false, 0},
        {"inside plane 0, across plane 2, box inside it", Bound(6, 0, 5, 2, 0.6f, 0.6f, 0.6f), false, true, nan},
        {"box beyond plane 0 but the sphere across it: box-tested", Bound(-6, 0, 5, 2, 0.4f, 0.4f, 0.4f), false, false,
         0},
        {"wholly outside plane 0", Bound(-9, 0, 5, 2, 1, 1, 1), false, false, 0},
        {"wholly outside plane 3", Bound(0, 9, 5, 2, 1, 1, 1), false, false, 0},
        {"wholly beyond the far face", Bound(0, 0, 13, 2, 1, 1, 1), false, false, 0},
        {"across the far face, box beyond", Bound(0, 0, 11, 1.5f, 0.5f, 0.5f, 0.5f), false, false, 0},
        {"wholly in front of the near plane", Bound(0, 0, -3, 2, 1, 1, 1), false, false, 0},
        {"in the occluder's shadow", Bound(0, 0, 8, 0.5f, 0.3f, 0.3f, 0.3f), true, false, 0},
        {"across an edge plane of the shadow", Bound(0, 0, 8, 2, 1, 1, 1), true, true, nan},
        {"across the occluder's plane", Bound(0, 0, 5.2f, 0.5f, 0.3f, 0.3f, 0.3f), true, true, nan},
        {"radius 0 on the far face", Bound(0, 0, 10, 0, 0, 0, 0), false, true, 1.0f},
        {"radius 0 at the apex", Bound(0, 0, 0, 0, 0, 0, 0), false, true, 0.0009765625f},
    };
    for (const Row& row : rows) {
        float key = -1;
        const bool visible = GrBoundCullView(row.bound, kPlanes, kDepth, row.occluded ? 5 : 0,
                                             row.occluded ? &kOccluder[0][0] : nullptr, &key);
        EXPECT_EQ(visible, row.visible) << row.name;
        if (!visible)
            EXPECT_EQ(key, 0.0f) << row.name;
        else if (!std::isnan(row.depthKey))
            EXPECT_EQ(key, row.depthKey) << row.name;
        else
            EXPECT_TRUE(key > 0 && key < 1) << row.name << ": " << key;
    }
}

TEST(GrCull, ADepthOfZeroGivesTheSmallestKeyInsteadOfNaN) {
    float key = -1;
    EXPECT_TRUE(GrBoundCullView(Bound(0, 0, 10, 0, 0, 0, 0), kPlanes, 0, 0, nullptr, &key));
    EXPECT_EQ(key, 0.0009765625f);
}

TEST(GrCull, PlaneDistanceIsTheCentresSignedDistance) {
    EXPECT_FLOAT_EQ(GrBoundPlaneDistance(Bound(1, 2, 3, 9, 0, 0, 0), kPlanes[4]), -7.0f);
}

namespace {

class GrCullGridTest : public GrViewTestBase {
protected:
    static void Look(const float eye[3], const float target[3], float angle, float depth, float aspect) {
        const float up[3] = {0, 0, 1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, angle, depth, aspect, GR_PERSPECTIVE_VERTICAL);
    }
};

} // namespace

TEST_F(GrCullGridTest, RowsOffTheFootprintGetNoColumns) {
    const float eye[3] = {0, 0, 50}, target[3] = {0, 100, 0};
    Look(eye, target, 1.0f, 200, 1.5f);
    const float step[2] = {10, 10};
    int32_t bounds[4];
    GrCullGrid(step, {0, 0}, nullptr, bounds);
    const GrCullLineRange above = {bounds[3] + 2, bounds[3] + 6};
    GrCullLine lines[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
    GrCullGrid(step, above, lines, nullptr);
    for (const GrCullLine& line : lines) {
        EXPECT_EQ(line.x0, 0);
        EXPECT_EQ(line.x1, 0);
    }
}

TEST_F(GrCullGridTest, EdgesOnOneGroundLineStoreOneLine) {
    // Looking level along a diagonal: both ends of each side face's far edge lie on one
    // ground point, so the apex edges of a side face project onto one line, as do the
    // far face's upper and lower edges. Stored twice they would be six lines.
    const float eye[3] = {0, 0, 5}, target[3] = {100, 100, 5};
    Look(eye, target, 1.0f, 100, 1.0f);
    const float step[2] = {4, 4};
    GrCullLine lines[40];
    AssertCapture capture;
    GrCullGrid(step, {-5, 35}, lines, nullptr);
    EXPECT_TRUE(capture.Reports().empty()) << capture.Reports()[0].expression;
}

TEST_F(GrCullGridTest, EveryRowRangeCoversTheFootprint) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const float eye[3] = {unit(rng) * 200 - 100, unit(rng) * 200 - 100, 5 + unit(rng) * 80};
        const float yaw = unit(rng) * 6.2831853f, pitch = -1.5f + unit(rng) * 1.7f;
        const float dir[3] = {cosf(yaw) * cosf(pitch), sinf(yaw) * cosf(pitch), sinf(pitch)};
        const float target[3] = {eye[0] + dir[0], eye[1] + dir[1], eye[2] + dir[2]};
        Look(eye, target, 0.4f + unit(rng) * 1.2f, 30 + unit(rng) * 150, 0.8f + unit(rng));
        const float step[2] = {3 + unit(rng) * 10, 3 + unit(rng) * 10};

        int32_t bounds[4];
        GrCullGrid(step, {0, 0}, nullptr, bounds);
        const GrCullLineRange range = {bounds[1] - 2, bounds[3] + 2};
        std::vector<GrCullLine> rows((size_t)(range.max - range.min));
        AssertCapture capture;
        GrCullGrid(step, range, rows.data(), nullptr);
        EXPECT_TRUE(capture.Reports().empty());
        for (const GrCullLine& row : rows)
            if (row.x0 != row.x1) {
                EXPECT_LE(bounds[0], row.x0);
                EXPECT_GE(bounds[2], row.x1);
            }

        // Points of the footprint: mixtures of the five corners seen from above.
        const float(*planes)[4];
        const float(*corners)[3];
        GrViewGetFrustum(GrViewGetCurrent(), &planes, &corners);
        for (int sample = 0; sample < 200; ++sample) {
            float w[5], total = 0;
            for (float& v : w)
                total += v = unit(rng) * unit(rng);
            float p[2] = {0, 0};
            for (int c = 0; c < 5; ++c)
                for (int a = 0; a < 2; ++a)
                    p[a] += corners[c][a] * w[c] / total;
            const int32_t row = (int32_t)floorf(p[1] / step[1]);
            const int32_t col = (int32_t)floorf(p[0] / step[0]);
            ASSERT_GE(row, range.min);
            ASSERT_LT(row, range.max);
            const GrCullLine& line = rows[(size_t)(row - range.min)];
            EXPECT_TRUE(line.x0 <= col && col < line.x1)
                << "point " << p[0] << ", " << p[1] << " in row " << row << " outside " << line.x0 << " .. " << line.x1;
        }
    }
}

} // namespace GrCullTestLocal
