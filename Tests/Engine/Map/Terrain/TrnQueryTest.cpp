// Terrain queries at full resolution: the altitude under a circle against an exact
// brute-force oracle, the edge cases of altitude, normals, rays and sample rectangles,
// and segments against a brute-force test of every triangle.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace TrnQueryTestLocal {

namespace {

// Owns an imported terrain and hands it to TrnDestroy at the end of the scope. The pointer is null
// when the import fails, in which case the deleter is not run.
typedef std::unique_ptr<TrnTerrain, void (*)(TrnTerrain*)> QTerrain;

// chunksX x chunksY chunks from the origin, sample (x, y) at height h(x, y); flags as the map gives them.
QTerrain QMakeTerrain(uint32_t chunksX, uint32_t chunksY, const std::function<float(uint32_t, uint32_t)>& h,
                      uint32_t flags = 0) {
    // The terrain goes through the real import: a flat description is built, its heights are
    // replaced, and the serialized bytes are handed to TrnImportData. h is called for samples 0 to
    // 32 * chunks - 1 in each direction, so it supplies no value for the extra last row and
    // column.
    TerrainBloated bloated = TerrainBloated::Flat(32 * chunksX, 32 * chunksY, -100);
    bloated.range = 4 * 3072.0f;
    // Heights are stored chunk by chunk, 32 x 32 to a chunk, not in rows across the map. With two
    // chunks a row, sample (33, 2) is i = 1, j = 2 of chunk 1, at index (1 * 32 + 2) * 32 + 1 =
    // 1089.
    for (uint32_t cy = 0; cy < chunksY; ++cy)
        for (uint32_t cx = 0; cx < chunksX; ++cx)
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i)
                    bloated.heights[((cy * chunksX + cx) * 32 + j) * 32 + i] = h(32 * cx + i, 32 * cy + j);
    const std::string body = bloated.Body();
    // The bottom edge is y = 0 and the top edge is rect[3]. Sample row 0 lies on the top edge, so
    // the code below turns rows into world y by subtracting from rect[3].
    const float rect[4] = {0, 0, bloated.dims[0] * 96.0f, bloated.dims[1] * 96.0f};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const std::u16string names(1, u'\0');
    return QTerrain(TrnImportData(rect, flags, (uint32_t)body.size(), body.data(), names.c_str(), &progress),
                    TrnDestroy);
}

// Reads one height sample. x and y may equal the terrain's dims, which name the extra last column
// and row.
float QSample(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const uint32_t rect[4] = {x, y, x + 1, y + 1};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, rect);
    return *cursor.cell;
}

// The exact surface height at a world point (inside the terrain).
float QSurface(const TrnTerrain* terrain, double x, double y) {
    // Columns count from the left edge, rows downwards from the top edge. The point has to be
    // inside the terrain: a negative value would not survive the cast to unsigned below.
    const double fx = (x - terrain->rect[0]) / 96.0, fy = (terrain->rect[3] - y) / 96.0;
    uint32_t c = (uint32_t)std::floor(fx), r = (uint32_t)std::floor(fy);
    // A point on the right or bottom edge would floor to a cell past the last one. With 64 cells,
    // x = 6144 gives fx = 64, so c becomes 63 and dx becomes 1, which is still exact.
    c = std::min(c, terrain->dims[0] - 1);
    r = std::min(r, terrain->dims[1] - 1);
    const double dx = fx - c, dy = fy - r;
    const double h00 = QSample(terrain, c, r), h10 = QSample(terrain, c + 1, r);
    const double h01 = QSample(terrain, c, r + 1), h11 = QSample(terrain, c + 1, r + 1);
    // The cell is split along the diagonal from its top right to its bottom left sample. This half
    // is the plane through h00, h10 and h01. At the cell's centre both halves give (h10 + h01) /
    // 2, so the surface has no step on the diagonal.
    if (dx + dy <= 1)
        return (float)(h00 + (h10 - h00) * dx + (h01 - h00) * dy);
    // The other half is measured back from the bottom right sample: 1 - dx moves towards h01 and 1
    // - dy towards h10.
    return (float)(h11 + (h01 - h11) * (1 - dx) + (h10 - h11) * (1 - dy));
}

// The highest surface point over the disk: every candidate where a piecewise-linear
// surface can peak (vertices inside, crossings of every cell edge and diagonal with the
// circle, the rim points up each triangle's slope), with dense sampling beside them.
float QOracleAltitude(const TrnTerrain* terrain, float cx, float cy, float radius) {
    // Radius 0 is treated as 1, as the query does. The disk must lie wholly inside the terrain,
    // because QSurface does no bounds check on the candidates.
    const double r = radius < 1 ? 1 : radius;
    // Heights grow downwards, so the highest ground has the smallest value and the search keeps
    // the minimum.
    double best = INFINITY;
    auto consider = [&](double x, double y) {
        // The small relative slack keeps candidates computed to lie on the circle, which rounding
        // can put just outside it.
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r * (1 + 1e-9))
            best = std::min(best, (double)QSurface(terrain, x, y));
    };
    // The sample range is widened by one on both sides, so that edges starting outside the disk
    // and running into it are tried too. For cx = 1000 and r = 300 the columns run from 7 - 1 = 6
    // to 14 + 1 = 15. Rows use the distance from the top edge.
    const int c0 = (int)std::floor((cx - r) / 96) - 1, c1 = (int)std::ceil((cx + r) / 96) + 1;
    const int r0 = (int)std::floor((terrain->rect[3] - cy - r) / 96) - 1,
              r1 = (int)std::ceil((terrain->rect[3] - cy + r) / 96) + 1;
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
            if (col < 0 || row < 0 || col > (int)terrain->dims[0] || row > (int)terrain->dims[1])
                continue;
            const double x = 96.0 * col, y = terrain->rect[3] - 96.0 * row;
            consider(x, y);
            // Edges from this sample: right, down, and the diagonal from right to down.
            const double segs[3][4] = {{x, y, x + 96, y}, {x, y, x, y - 96}, {x + 96, y, x, y - 96}};
            // These three edges per sample cover the grid lines and diagonals without repeating
            // one. Along an edge the height is linear, so within the disk it peaks at an end of
            // the edge or where the edge crosses the circle.
            for (const auto& s : segs) {
                const double dx = s[2] - s[0], dy = s[3] - s[1];
                const double px = s[0] - cx, py = s[1] - cy;
                // Solves |p + t * d| = r for t. A horizontal edge starting 50 left of the centre,
                // with r = 30, has a = 9216, b = -9600 and c = 1600, which gives t = 0.2083 and
                // 0.8333: points 20 and 80 along the edge, 30 to each side of the centre.
                const double a = dx * dx + dy * dy, b = 2 * (px * dx + py * dy), c = px * px + py * py - r * r;
                const double disc = b * b - 4 * a * c;
                if (disc < 0)
                    continue;
                // Roots outside 0 to 1 lie on the line's extension, beyond this edge.
                for (double t : {(-b - std::sqrt(disc)) / (2 * a), (-b + std::sqrt(disc)) / (2 * a)})
                    if (t >= 0 && t <= 1)
                        consider(s[0] + t * dx, s[1] + t * dy);
            }
        }
    // Inside a sloping triangle the peak can also lie on the rim between two edge crossings. The
    // rim is sampled, not solved: the nearest of 4096 angles is at most 0.00077 radians off, which
    // at radius 300 costs under 0.0001 per unit of slope, far below the 0.01 the comparison
    // allows.
    for (unsigned k = 0; k < 4096; ++k) {
        const double angle = 6.283185307179586 * k / 4096;
        consider(cx + r * std::cos(angle), cy + r * std::sin(angle));
        for (double f : {0.25, 0.5, 0.75})
            consider(cx + f * r * std::cos(angle), cy + f * r * std::sin(angle));
    }
    return (float)best;
}

// Heights with slopes in every direction and a few bumps, row-major.
float QRolling(uint32_t x, uint32_t y, unsigned seed) {
    // The remainder term adds 0 to 288 in steps of 3 and jumps between neighbouring samples. At
    // (1, 0) with seed 0 it is 7919 % 97 = 62, so 186. The jumps make the two triangles of a cell
    // tilt differently, so a query that split cells along the wrong diagonal would give other
    // heights. The result depends on the arguments alone, so a failure can be repeated.
    const double fx = x, fy = y, s = seed;
    return (float)-(400 * std::sin(fx / (7 + s) + s) * std::cos(fy / 9.0) + 300 * std::sin((fx + 2 * fy) / 13.0) +
                    ((x * 7919 + y * 104729 + seed * 31) % 97) * 3.0);
}

} // namespace

TEST(TrnQueryAltitude, EdgeCases) {
    QTerrain flat = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return -250.0f; });
    // The values fall as x and y grow, so the ground rises to the right and down the rows, by 10 a
    // column and 3 a row.
    QTerrain slope = QMakeTerrain(2, 2, [](uint32_t x, uint32_t y) { return -(float)(10 * x + 3 * y); });
    // This ground lies 300 below the zero level. Made with flags 1, the query is expected to
    // answer 0 for it, not 300.
    QTerrain sunken = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return 300.0f; }, 1);
    ASSERT_TRUE(flat && slope && sunken);
    // Marks outputs a call must leave alone. The two cases that miss the terrain still expect an
    // altitude of 0, so a failing query writes the altitude but not the normal.
    const float sentinel = 12345.0f;
    struct Case {
        const char* name;
        const TrnTerrain* terrain;
        MathCircle circle;
        bool result;
        float altitude;
        MathVec3 normal; // sentinel: untouched
    } cases[] = {
        {"middle of a flat cell", flat.get(), {20 * 96 + 48, 40 * 96 + 48, 0}, true, -250, {0, 0, -1}},
        {"ground below the zero level", sunken.get(), {1000, 1000, 50}, true, 0, {0, 0, -1}},
        {"wholly outside", flat.get(), {-500, 1000, 100}, false, 0, {sentinel, sentinel, sentinel}},
        {"beyond the top edge", flat.get(), {1000, 64 * 96 + 300, 200}, false, 0, {sentinel, sentinel, sentinel}},
    };
    // Both missing circles stay clear of the terrain even with their radius: the first reaches x =
    // -400, the second comes down to y = 6144 + 300 - 200, 100 above the top edge.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float altitude = sentinel;
        MathVec3 normal = {sentinel, sentinel, sentinel};
        EXPECT_EQ(TrnQueryAltitude(c.terrain, c.circle, &altitude, &normal), c.result);
        EXPECT_NEAR(altitude, c.altitude, 1e-3);
        // Normals are scaled by the fast reciprocal square root, good to about 0.3 %.
        EXPECT_NEAR(normal.x, c.normal.x, 4e-3);
        EXPECT_NEAR(normal.y, c.normal.y, 4e-3);
        EXPECT_NEAR(normal.z, c.normal.z, 4e-3);
    }
    // Radius 0 searches as radius 1.
    for (float x : {1000.0f, 1000.5f, 2000.25f}) {
        // Equality is exact here because both radii should lead to the same computation, not just
        // to close results.
        float a0, a1;
        ASSERT_TRUE(TrnQueryAltitude(slope.get(), MathCircle{x, 3000, 0}, &a0, nullptr));
        ASSERT_TRUE(TrnQueryAltitude(slope.get(), MathCircle{x, 3000, 1}, &a1, nullptr));
        EXPECT_EQ(a0, a1) << x;
    }
    // On a slope the disk's highest point lies about slope x radius above the centre's.
    float centre, wide;
    ASSERT_TRUE(TrnQueryAltitude(slope.get(), MathCircle{3000, 3000, 1}, &centre, nullptr));
    ASSERT_TRUE(TrnQueryAltitude(slope.get(), MathCircle{3000, 3000, 300}, &wide, nullptr));
    // The steepest rise is sqrt(109), about 10.44, per 96 units, or 0.109 a unit. The first circle
    // already has radius 1, so the two differ by 299 units of radius, about 32.5 in height.
    // Smaller values are higher, hence centre - wide.
    const float grade = std::sqrt(10.0f * 10 + 3 * 3) / 96;
    EXPECT_NEAR(centre - wide, grade * 299, 1.0f);
    // The right and bottom borders repeat the last samples: flat across the last cells.
    MathVec3 normal;
    // x = 6124 is in the last column of cells, between samples 63 and 64, which hold the same
    // height. The normal's x part therefore vanishes. The altitude output may be null when only
    // the normal is wanted.
    ASSERT_TRUE(TrnQueryAltitude(slope.get(), MathCircle{64 * 96 - 20, 3000, 5}, nullptr, &normal));
    EXPECT_NEAR(normal.x, 0, 1e-6);
    // y = 20 is in the last row of cells, where the same holds for the y part.
    ASSERT_TRUE(TrnQueryAltitude(slope.get(), MathCircle{3000, 20, 5}, nullptr, &normal));
    EXPECT_NEAR(normal.y, 0, 1e-6);
}

TEST(TrnQueryAltitude, RandomCirclesMatchTheExactOracle) {
    // A fixed seed gives the same circles on each run of a build, so a failure can be reproduced.
    std::mt19937 rng(191);
    for (unsigned seed = 0; seed < 3; ++seed) {
        QTerrain terrain = QMakeTerrain(2, 2, [seed](uint32_t x, uint32_t y) { return QRolling(x, y, seed); });
        ASSERT_TRUE(terrain);
        // The margin of 400 leaves 100 units around the largest radius, 300. That keeps the
        // oracle's candidates inside the terrain.
        std::uniform_real_distribution<float> where(400, 64 * 96 - 400);
        // The radii cover a disk that is searched as radius 1, one narrower than a cell, one that
        // reaches a full cell to each side and one over several cells.
        for (float radius : {0.0f, 32.0f, 96.0f, 300.0f})
            for (unsigned k = 0; k < 40; ++k) {
                // Braces fix the order of evaluation from left to right, so x is always drawn
                // before y.
                const MathCircle circle = {where(rng), where(rng), radius};
                float altitude = 0;
                ASSERT_TRUE(TrnQueryAltitude(terrain.get(), circle, &altitude, nullptr));
                EXPECT_NEAR(altitude, QOracleAltitude(terrain.get(), circle.x, circle.y, radius), 0.01f)
                    << "seed " << seed << " circle " << circle.x << ", " << circle.y << " r " << radius;
            }
    }
}

TEST(TrnQueryNormals, FlatGroundDiagonalsAndTheAveragingRadius) {
    QTerrain flat = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return -70.0f; });
    // The radii lie on both sides of 96, where the query changes from the point normal to the
    // average. On flat ground both must point straight up, which is -z.
    for (float radius : {0.0f, 50.0f, 95.0f, 96.0f, 500.0f}) {
        MathVec3 n;
        TrnQueryNormal(flat.get(), MathCircle{2000, 3000, radius}, &n);
        EXPECT_NEAR(n.x, 0, 1e-6);
        EXPECT_NEAR(n.y, 0, 1e-6);
        EXPECT_NEAR(n.z, -1, 4e-3) << radius; // the fast reciprocal square root
    }
    QTerrain rolling = QMakeTerrain(2, 2, [](uint32_t x, uint32_t y) { return QRolling(x, y, 5); });
    // On the diagonal of cell (10, 10) the first triangle (TL, TR, BL) decides.
    const TrnTerrain* t = rolling.get();
    // Top left, top right and bottom left sample of the cell.
    const float h00 = QSample(t, 10, 10), h10 = QSample(t, 11, 10), h01 = QSample(t, 10, 11);
    MathVec3 expected;
    // The cross product of the edges (96, 0, h10 - h00) and (0, -96, h01 - h00). Its z part is -96
    // * 96 = -9216, so the normal points up.
    MathVec3NormalizeTo(&expected, MathVec3{(h10 - h00) * 96, (h00 - h01) * 96, -9216});
    MathVec3 n;
    // 30 to the right and 66 down add up to 96, which puts the point exactly on the diagonal.
    TrnQueryNormalAtPoint(t, MathVec2{10 * 96 + 30, t->rect[3] - (10 * 96 + 66)}, &n);
    EXPECT_FLOAT_EQ(n.x, expected.x);
    EXPECT_FLOAT_EQ(n.y, expected.y);
    EXPECT_FLOAT_EQ(n.z, expected.z);
    // Radius 95 is the point normal; 96 the weighted average of the sample normals.
    const MathVec2 at = {2000, 3000};
    MathVec3 point, r95, r96;
    // The reference for radius 95, which has to match it exactly because no averaging may take
    // place there.
    TrnQueryNormalAtPoint(t, at, &point);
    TrnQueryNormal(t, MathCircle{at.x, at.y, 95}, &r95);
    TrnQueryNormal(t, MathCircle{at.x, at.y, 96}, &r96);
    EXPECT_EQ(r95.x, point.x);
    EXPECT_EQ(r95.z, point.z);
    double sum[3] = {0, 0, 0};
    // Starts at 1 and stops before dims so that the neighbours on all four sides exist. The border
    // samples left out are far from the point.
    for (uint32_t r = 1; r < t->dims[1]; ++r)
        for (uint32_t c = 1; c < t->dims[0]; ++c) {
            const double dx = 96.0 * c - at.x, dy = t->rect[3] - 96.0 * r - at.y;
            // The weight falls from 1 at the point to 0 at a distance of 96. For (2000, 3000)
            // three samples count: column 21 of row 33 with 0.91, column 21 of row 32 with 0.41
            // and column 20 of row 33 with 0.24. Column 20 of row 32 is 108 away, gets a negative
            // weight and is skipped.
            const double w = 1 - (dx * dx + dy * dy) / (96.0 * 96.0);
            if (w < 0)
                continue;
            // The normal at a sample comes from its left, right, upper and lower neighbours. They
            // are 192 apart, which gives the factor 192 and the z part of -192 * 192 = -36864.
            const double v[3] = {(QSample(t, c + 1, r) - QSample(t, c - 1, r)) * 192.0,
                                 (QSample(t, c, r - 1) - QSample(t, c, r + 1)) * 192.0, -36864.0};
            // Each normal is brought to length 1 before weighting; otherwise steeper samples,
            // whose vectors are longer, would count for more.
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (unsigned i = 0; i < 3; ++i)
                sum[i] += w * v[i] / length;
        }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    EXPECT_NEAR(r96.x, sum[0] / length, 2e-3);
    EXPECT_NEAR(r96.y, sum[1] / length, 2e-3);
    EXPECT_NEAR(r96.z, sum[2] / length, 2e-3);
    // Without this the comparison above could pass for a query that ignored the radius.
    EXPECT_GT(std::fabs(r96.x - point.x) + std::fabs(r96.y - point.y), 1e-3) << "the average is not the point normal";
}

TEST(TrnQueryRays, EdgeCases) {
    // The ground is 250 above the zero level. A ray that comes from below meets its underside,
    // which does not count as a hit.
    QTerrain flat = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return -250.0f; });
    // A basin 500 below the zero level in the middle of otherwise high ground.
    QTerrain basin = QMakeTerrain(
        2, 2, [](uint32_t x, uint32_t y) { return (x > 20 && x < 44 && y > 20 && y < 44) ? 500.0f : -400.0f; }, 1);
    struct Case {
        const char* name;
        const TrnTerrain* terrain;
        MathVec3 origin, direction;
        float distance;
        bool hit;
        float expected;
    } cases[] = {
        {"a long ray is cut to 40,000", flat.get(), {3000, 3000, -250 - 20000}, {0, 0, 1}, 100000, true, 20000},
        {"from below going up", flat.get(), {3000, 3000, 200}, {0, 0, -1}, 5000, false, 5000},
        {"into the basin: the zero level first", basin.get(), {3072, 3072, -1000}, {0, 0, 1}, 5000, true, 1000},
        {"beside the basin: the ground", basin.get(), {500, 500, -1000}, {0, 0, 1}, 5000, true, 600},
        {"off the terrain", flat.get(), {-3000, 3000, -1000}, {-1, 0, 0}, 5000, false, 5000},
    };
    // In the basin the ray from -1000 stops at the zero level after 1000, although the ground is
    // 1500 away. Beside it the ground at -400 comes first, after 600.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes in as the length of the ray and comes back as the distance of the hit. On a miss it
        // keeps the length passed in, so those cases expect 5000 again.
        float distance = c.distance;
        EXPECT_EQ(TrnQueryIntersect(c.terrain, c.origin, c.direction, &distance), c.hit);
        EXPECT_NEAR(distance, c.expected, 0.05f);
    }
}

// Where the segment first meets the ground (t from p0), by testing every front-facing
// triangle; INFINITY when it meets none.
double QBruteSegment(const TrnTerrain* t, const MathVec3& p0, const MathVec3& p1) {
    double best = INFINITY;
    // Not normalized, so t is a fraction of the segment: 0 at p0 and 1 at p1.
    const double d[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    for (uint32_t r = 0; r < t->dims[1]; ++r)
        for (uint32_t c = 0; c < t->dims[0]; ++c) {
            const double x = 96.0 * c, y = t->rect[3] - 96.0 * r;
            const double k4[4][3] = {{x, y, QSample(t, c, r)},
                                     {x + 96, y, QSample(t, c + 1, r)},
                                     {x, y - 96, QSample(t, c, r + 1)},
                                     {x + 96, y - 96, QSample(t, c + 1, r + 1)}};
            // The corners are top left, top right, bottom left and bottom right. Both triangles
            // wind the same way, so both normals have a z part of -9216 and point up. Another
            // winding would turn a front face into a back face.
            const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
            for (const auto& tri : tris) {
                const double* a = k4[tri[0]];
                const double* b = k4[tri[1]];
                const double* cc = k4[tri[2]];
                const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double e2[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
                const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
                const double facing = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
                // A segment going down has positive z, so its product with an upward normal is
                // negative. Skipping zero drops segments parallel to the plane and keeps the
                // division below defined.
                if (facing >= 0)
                    continue; // back faces are not hit
                // Where the segment cuts the triangle's plane. For flat ground at -250 and a
                // segment straight down from -1000 to 0 this is 750 / 1000 = 0.75.
                const double tt = (n[0] * (a[0] - p0.x) + n[1] * (a[1] - p0.y) + n[2] * (a[2] - p0.z)) / facing;
                // A later hit than the best so far is dropped before the costlier inside test, so
                // the nearest one remains.
                if (tt < 0 || tt > 1 || tt >= best)
                    continue;
                const double px = p0.x + tt * d[0], py = p0.y + tt * d[1];
                // Barycentric test in the plane's x-y projection.
                const double det = e1[0] * e2[1] - e1[1] * e2[0];
                // u and v are the shares of the two edges from corner a. det is -9216 for both
                // triangles of a cell, so the divisions are defined.
                const double u = ((px - a[0]) * e2[1] - (py - a[1]) * e2[0]) / det;
                const double v = (e1[0] * (py - a[1]) - e1[1] * (px - a[0])) / det;
                // The slack accepts points on a triangle's edge. Without it, rounding could make
                // both neighbours refuse a segment that passes exactly through their shared edge,
                // as the chunk border cases do.
                if (u >= -1e-6 && v >= -1e-6 && u + v <= 1 + 1e-6)
                    best = tt;
            }
        }
    return best;
}

TEST(TrnQueryRays, RandomSegmentsMatchABruteForceTestOfEveryTriangle) {
    QTerrain terrain = QMakeTerrain(2, 2, [](uint32_t x, uint32_t y) { return QRolling(x, y, 2); });
    const TrnTerrain* t = terrain.get();
    std::mt19937 rng(1912);
    // Ends may lie up to 500 units off the terrain, so segments that enter or leave it over an
    // edge are covered too.
    std::uniform_real_distribution<float> where(-500, 64 * 96 + 500), high(-1800, 400);
    unsigned hits = 0;
    for (unsigned k = 0; k < 60; ++k) {
        // Starts lie between -2400 and -200 and ends between -1500 and 700, so the segments tend
        // to go down towards the ground.
        const MathVec3 p0 = {where(rng), where(rng), high(rng) - 600};
        const MathVec3 p1 = {where(rng), where(rng), high(rng) + 300};
        const double best = QBruteSegment(t, p0, p1);
        float got = -1;
        const bool hit = TrnQuerySegment(t, p0, p1, &got);
        // best is INFINITY when the brute-force test finds nothing, so the comparison with 1 also
        // covers a miss.
        EXPECT_EQ(hit, best <= 1) << k;
        // Distances are compared only when both tests report a hit. When just one does, the check
        // above has already failed and there is no pair to compare.
        if (hit && best <= 1) {
            ++hits;
            EXPECT_NEAR(got, best, 2e-4) << k;
        }
    }
    EXPECT_GT(hits, 10u) << "the segments should mostly reach the ground";
}

TEST(TrnQueryRays, SegmentsOnAChunkBorderMeetTheGround) {
    // 2 x 2 chunks: the inner borders lie at x = 3072 and y = 3072.
    QTerrain terrain = QMakeTerrain(2, 2, [](uint32_t x, uint32_t y) { return QRolling(x, y, 2); });
    const TrnTerrain* t = terrain.get();
    // The side of a chunk, 3072. In this terrain 2 * B is the top edge, and (B, B) is the corner
    // shared by the four chunks.
    constexpr float B = CHUNK_DIMS;
    struct Case {
        const char* name;
        MathVec3 p0, p1;
    } cases[] = {
        {"along x = border, up the map", {B, 1000, -1500}, {B, 5000, 1200}},
        {"along x = border, down the map", {B, 5000, -1500}, {B, 1000, 1200}},
        {"along y = border, rightwards", {1000, B, -1500}, {5000, B, 1200}},
        {"along y = border, leftwards", {5000, B, -1500}, {1000, B, 1200}},
        {"straight down on x = border", {B, 1500, -3000}, {B, 1500, 3000}},
        {"straight down on y = border", {4500, B, -3000}, {4500, B, 3000}},
        {"straight down on the corner of four chunks", {B, B, -3000}, {B, B, 3000}},
        {"along x = border from outside the terrain", {B, -800, -1500}, {B, 2000, 1200}},
        {"along the terrain's top edge", {1000, 2 * B, -1500}, {5000, 2 * B, 1200}},
        {"along the terrain's left edge", {0, 1000, -1500}, {0, 5000, 1200}},
    };
    // Such a segment runs exactly between two chunks, so a search that gave it to neither would
    // pass through the ground.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double best = QBruteSegment(t, c.p0, c.p1);
        // Guards the fixture: if the heights changed so that a segment missed, the checks below
        // would blame the query.
        ASSERT_LE(best, 1.0) << "the fixture's segment reaches the ground";
        float got = -1;
        EXPECT_TRUE(TrnQuerySegment(t, c.p0, c.p1, &got));
        EXPECT_NEAR(got, best, 2e-4);
    }
}

TEST(TrnQueryGrid, SampleRectanglesAndCoordinates) {
    QTerrain terrain = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return -10.0f; }); // 64 x 64 samples
    const TrnTerrain* t = terrain.get();
    const float top = t->rect[3];
    struct Case {
        const char* name;
        float world[4];
        uint32_t alignment;
        bool result;
        uint32_t rect[4];
        int32_t size[2];
    } cases[] = {
        {"960 wide, 10 off sample 30", {30 * 96 + 10 - 480, top - 20 * 96 - 480, 30 * 96 + 10 + 480, top - 20 * 96 + 480},
         1, true, {25, 15, 36, 26}, {11, 11}},
        {"aligned to 32", {5 * 96, top - 39 * 96, 39 * 96, top - 5 * 96}, 32, true, {0, 0, 64, 64}, {35, 35}},
        {"outside", {-5000, -5000, -4000, -4000}, 1, false, {0, 0, 0, 0}, {11, 11}},
    };
    // The first rectangle runs from sample 25.1 to 35.1 across, which becomes 25 to 35 with an
    // excluded end of 36, so 11 samples. The second covers samples 5 to 39, a size of 35, while
    // its rectangle grows outwards to multiples of 32. The third misses the terrain: its rectangle
    // is zeroed, but the size is still reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t rect[4];
        int32_t size[2], origin[2];
        EXPECT_EQ(TrnGetVertexRect(t, c.world, c.alignment, rect, origin, size), c.result);
        EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), std::vector<uint32_t>(c.rect, c.rect + 4));
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
    }
    struct {
        float dx;
        bool accepted;
    } coords[] = {{-40, true}, {-50, false}, {64 * 96 + 40, true}, {64 * 96 + 50, false}};
    // A point goes to the nearest sample, so up to half a cell, 48 units, outside is accepted. -40
    // rounds to column 0 and -50 to column -1, which is refused. On the right, 6184 / 96 = 64.4
    // gives column 64, while 6194 / 96 = 64.5 and a little more gives 65.
    for (const auto& c : coords) {
        const float point[2] = {c.dx, top - 500};
        // 999 shows whether a refused point leaves the output alone.
        uint32_t coord[2] = {999, 999};
        EXPECT_EQ(TrnGetVertexCoord(t, point, coord), c.accepted) << c.dx;
        if (c.accepted) {
            EXPECT_EQ(coord[0], c.dx < 0 ? 0u : 64u);
            // The point is 500 below the top edge, and 500 / 96 = 5.2 rounds to row 5.
            EXPECT_EQ(coord[1], 5u);
        } else {
            EXPECT_EQ(coord[0], 999u);
        }
    }
    float size[2];
    TrnGetElementSize(size, 0);
    // Element 0 is a whole chunk, element 1 a single cell.
    EXPECT_EQ(size[0], 3072.0f);
    TrnGetElementSize(size, 1);
    EXPECT_EQ(size[1], 96.0f);
    uint32_t full[4];
    TrnGetFullVertexRect(t, full);
    // Ends are excluded, so 65 takes in samples 0 to 64.
    EXPECT_EQ(std::vector<uint32_t>(full, full + 4), (std::vector<uint32_t>{0, 0, 65, 65}));
}

TEST(TrnQueryGrid, AnAlignmentThatIsNoPowerOfTwoIsReported) {
    QTerrain terrain = QMakeTerrain(1, 1, [](uint32_t, uint32_t) { return -10.0f; });
    const float world[4] = {100, 100, 900, 900};
    // Filled with ones so that the zero checked below must have been written by the failing call.
    // The origin and size outputs may be null.
    uint32_t rect[4] = {1, 1, 1, 1};
    AssertCapture asserts;
    EXPECT_FALSE(TrnGetVertexRect(terrain.get(), world, 3, rect, nullptr, nullptr));
    EXPECT_TRUE(asserts.Saw("MathBitCount(alignment) == 1"));
    EXPECT_EQ(rect[2], 0u);
}

// ---- the ground as drawn ------------------------------------------------------------------------------
namespace {

// Runs the update with the camera over a point until the queues are dry.
void QSettle(TrnTerrain* terrain, float x, float y) {
    // z points down, so the camera hangs 800 above the zero level and looks towards a point 1000
    // further up the map.
    const float camera[3] = {x, y, -800}, look[3] = {x, y + 1000, 0};
    TrnSetBudget(terrain, 2);
    // The first frame always runs, because the queue may still be empty before an update has
    // filled it. After that the loop ends once no task is left, or after 50 frames, so a queue
    // that never drains cannot hang the test.
    for (unsigned f = 0; f < 50 && (f == 0 || terrain->tasks.total); ++f)
        TrnUpdateFrame(terrain, camera, look, 1);
}

// Separating axes: the convex polygons overlap with area when no edge normal separates them.
bool QOverlap(const std::vector<MathVec2>& a, const std::vector<MathVec2>& b) {
    for (const std::vector<MathVec2>* poly : {&a, &b})
        for (size_t i = 0; i < poly->size(); ++i) {
            const MathVec2 p = (*poly)[i], q = (*poly)[(i + 1) % poly->size()];
            // The edge's normal. Its length and direction do not matter, since both polygons are
            // projected onto the same vector and both orders are compared.
            const double nx = q.y - p.y, ny = p.x - q.x;
            double amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
            for (const MathVec2& v : a) {
                amin = std::min(amin, nx * v.x + ny * v.y);
                amax = std::max(amax, nx * v.x + ny * v.y);
            }
            for (const MathVec2& v : b) {
                bmin = std::min(bmin, nx * v.x + ny * v.y);
                bmax = std::max(bmax, nx * v.x + ny * v.y);
            }
            // Polygons that merely touch count as separate: spans of 0 to 96 and 96 to 192 share
            // no area.
            if (amax <= bmin || bmax <= amin)
                return false;
        }
    return true;
}

// The vertex ids of a chunk's drawn triangles, three a triangle: every cell's two in the
// per-cell variant, else the leaves of its box map.
unsigned QDrawnTriangles(TrnChunk* chunk, uint16_t ids[TRN_QUAD_INDICES]) {
    unsigned count = 0;
    if (!chunk->FlagTest(CHUNK_FLAG_CELLS)) {
        unsigned range = 0;
        // The range output is required by the call but not needed here.
        return TrnChunkEmitIndices(chunk, ids, &range);
    }
    // Writes 32 x 32 x 6 = 6144 ids, in the same split and winding as the brute-force tests. The
    // high bit of the corner number t picks the row and the low bit the column, so 3 is the bottom
    // right corner.
    for (unsigned j = 0; j < 32; ++j)
        for (unsigned i = 0; i < 32; ++i)
            for (int t : {0, 1, 2, 1, 3, 2})
                ids[count++] = g_trnGridId[j + (t >> 1)][i + (t & 1)];
    return count;
}

// Reads the geoset's vertices as a plain list, three to a triangle, nine floats in all. A set
// makes the order of the triangles irrelevant, but the order of the corners within each still
// counts. A null handle gives an empty set.
std::set<std::vector<float>> QCollected(HGrGeoset geoset) {
    std::set<std::vector<float>> out;
    if (!geoset)
        return out;
    const CIGrGeosetData* data = IGrGeosetDeref(geoset)->m_data;
    const float* p = (const float*)data->m_vertices.Data();
    // Written as v + 2 < count, because count - 2 could wrap around for an empty geoset.
    for (unsigned v = 0; v + 2 < data->m_vertexCount; v += 3)
        out.insert(std::vector<float>(p + 3 * v, p + 3 * v + 9));
    return out;
}

} // namespace

TEST(TrnQueryDrawn, AltitudeOverTheDrawnTrianglesMatchesFullResolutionWhereTheyAreFull) {
    QTerrain terrain = QMakeTerrain(4, 4, [](uint32_t x, uint32_t y) { return QRolling(x, y, 7); });
    std::mt19937 rng(7);
    // No records yet: full resolution everywhere.
    std::uniform_real_distribution<float> anywhere(300, 4 * 3072 - 300);
    for (unsigned k = 0; k < 20; ++k) {
        // Radii are 0, 90, 180 and 270, so the margin of 300 keeps each disk on the terrain.
        const MathCircle circle = {anywhere(rng), anywhere(rng), (float)(k % 4) * 90};
        float lod = 1, full = 2;
        EXPECT_EQ(TrnQueryAltitudeLod(terrain.get(), circle, &lod), TrnQueryAltitude(terrain.get(), circle, &full, nullptr));
        // Exact equality, since without records both queries should take the same path over the
        // full-resolution samples.
        EXPECT_EQ(lod, full) << circle.x << ", " << circle.y;
    }
    // The camera's chunk is drawn in full detail.
    QSettle(terrain.get(), 1.5f * 3072, 2.5f * 3072);
    // x = 1.5 chunks is column 1. y = 2.5 chunks is 1.5 chunks below the top edge of 4, so row 1.
    const uint32_t coord[2] = {1, 1};
    const TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    ASSERT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    std::uniform_real_distribution<float> inside(3072 + 400, 2 * 3072 - 400);
    for (unsigned k = 0; k < 20; ++k) {
        const MathCircle circle = {inside(rng), inside(rng), (float)(k % 4) * 90};
        float lod = 1, full = 2;
        ASSERT_TRUE(TrnQueryAltitudeLod(terrain.get(), circle, &lod));
        ASSERT_TRUE(TrnQueryAltitude(terrain.get(), circle, &full, nullptr));
        EXPECT_NEAR(lod, full, 1e-3) << circle.x << ", " << circle.y;
    }
    // Chunks drawn coarser: a circle too small to hold a whole box (radius below 136) gives
    // the highest point of the drawn triangles, tested one by one; a larger one may take a
    // box's peak sample, at or above its drawn triangles.
    unsigned coarse = 0;
    for (uint32_t cy = 0; cy < 4; ++cy)
        for (uint32_t cx = 0; cx < 4; ++cx) {
            const uint32_t at[2] = {cx, cy};
            TrnChunk* drawn = TrnChunkGet(&terrain->chunkMgr, at);
            // Leaves chunks that have a built box map and are drawn with less than full detail.
            if (!drawn || !ChunkIsBuilt(drawn) || drawn->FlagTest(CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL))
                continue;
            ++coarse;
            // Static to keep the large buffer off the stack. It is filled again for each chunk.
            static uint16_t s_ids[TRN_QUAD_INDICES];
            const unsigned count = QDrawnTriangles(drawn, s_ids);
            // The margin of 700 exceeds the largest radius, 650, so the disk stays within this
            // chunk and no neighbour's triangles can matter.
            std::uniform_real_distribution<float> within(700, 3072 - 700);
            for (unsigned k = 0; k < 12; ++k) {
                const MathCircle circle = {3072.0f * cx + within(rng), terrain->rect[3] - 3072.0f * cy - within(rng),
                                           k % 4 == 3 ? 650.0f : (float)(k % 4) * 45};
                // Each triangle call lowers this when it finds higher ground within the disk, so
                // after the loop it holds the peak over the chunk's drawn triangles.
                float expected = INFINITY;
                for (unsigned t = 0; t + 2 < count; t += 3) {
                    MathVec3 corner[3];
                    for (unsigned e = 0; e < 3; ++e) {
                        // Turns a vertex id into its column and row within the chunk. The corners
                        // are then made relative to the circle's centre, because the triangle call
                        // receives a radius but no centre.
                        const uint8_t* g = g_trnIdPoint[s_ids[t + e]];
                        corner[e] = {96.0f * (32 * cx + g[0]) - circle.x,
                                     terrain->rect[3] - 96.0f * (32 * cy + g[1]) - circle.y,
                                     QSample(terrain.get(), 32 * cx + g[0], 32 * cy + g[1])};
                    }
                    TrnQueryAltitudeTriangle(corner[0], corner[1], corner[2], std::max(circle.radius, 1.0f), 1,
                                             &expected, nullptr);
                }
                float lod = 1;
                ASSERT_TRUE(TrnQueryAltitudeLod(terrain.get(), circle, &lod));
                // Small circles must agree exactly. For larger ones the result may be higher than
                // the drawn triangles but not lower, and higher means a smaller value, hence the
                // upper limit.
                if (circle.radius < 136)
                    EXPECT_EQ(lod, expected) << "chunk " << cx << ", " << cy << " circle " << k;
                else
                    EXPECT_LE(lod, expected + 1e-3f) << "chunk " << cx << ", " << cy << " circle " << k;
            }
        }
    EXPECT_GT(coarse, 0u) << "some chunk is drawn coarser than full detail";
}

TEST(TrnQueryDrawn, SurfacePiecesUnderCirclesAndQuadrilaterals) {
    QTerrain terrain = QMakeTerrain(4, 4, [](uint32_t x, uint32_t y) { return QRolling(x, y, 3); });
    // A quadrilateral over chunks without records: exactly the triangles it overlaps.
    const MathVec2 quad[4] = {{2000.3f, 5000.7f}, {3900.1f, 4300.2f}, {3300.6f, 2400.9f}, {1500.2f, 3100.4f}};
    // These three go into each call below. The handle and the hash carry over from one call to the
    // next, which is how an unchanged piece can be recognized.
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0;
    bool changed = false;
    TrnQueryGeoQuad(terrain.get(), quad, &geoset, &hash, &changed);
    EXPECT_TRUE(changed);
    std::set<std::vector<float>> expected;
    const std::vector<MathVec2> quadPoly(quad, quad + 4);
    const TrnTerrain* t = terrain.get();
    for (uint32_t r = 0; r < t->dims[1]; ++r)
        for (uint32_t c = 0; c < t->dims[0]; ++c) {
            const float x = 96.0f * c, y = t->rect[3] - 96.0f * r;
            const float k[4][3] = {{x, y, QSample(t, c, r)},
                                   {x + 96, y, QSample(t, c + 1, r)},
                                   {x, y - 96, QSample(t, c, r + 1)},
                                   {x + 96, y - 96, QSample(t, c + 1, r + 1)}};
            // Corner order is part of the comparison: the collected triangles must start at the
            // same corner and wind the same way, with equal floats.
            for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{1, 3, 2}}) {
                const std::vector<MathVec2> poly = {{k[tri[0]][0], k[tri[0]][1]},
                                                    {k[tri[1]][0], k[tri[1]][1]},
                                                    {k[tri[2]][0], k[tri[2]][1]}};
                // Triangles that only touch the quadrilateral are not expected.
                if (!QOverlap(poly, quadPoly))
                    continue;
                std::vector<float> v;
                for (int i : tri)
                    v.insert(v.end(), k[i], k[i] + 3);
                expected.insert(v);
            }
        }
    EXPECT_FALSE(expected.empty());
    // Comparing whole sets catches both missing and surplus triangles, which equal counts alone
    // would not.
    EXPECT_TRUE(QCollected(geoset) == expected) << QCollected(geoset).size() << " collected, " << expected.size()
                                                << " expected";

    // A circle inside the chunk window: the same circle again changes nothing.
    QSettle(terrain.get(), 1.5f * 3072, 2.5f * 3072);
    const MathCircle circle = {1.5f * 3072, 2.5f * 3072, 400};
    TrnQueryGeoCircle(terrain.get(), circle, &geoset, &hash, &changed);
    EXPECT_TRUE(changed);
    ASSERT_NE(geoset, nullptr);
    // Kept to show that the repeated call hands back the same geoset, not an equal new one.
    const HGrGeoset first = geoset;
    TrnQueryGeoCircle(terrain.get(), circle, &geoset, &hash, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(geoset, first);
    // Radius 0 releases it.
    TrnQueryGeoCircle(terrain.get(), MathCircle{circle.x, circle.y, 0}, &geoset, &hash, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(hash, 0u);

    // A circle of 3,000 units over full-detail ground stops at 16,383 vertices, once logged.
    LogCapture log;
    // At full detail the disk covers about 28.3 million square units, or 3068 cells of 9216. With
    // six vertices a cell that makes some 18,400, more than the limit of 16,383, which is 5461
    // whole triangles.
    TrnQueryGeoCircle(terrain.get(), MathCircle{1.5f * 3072, 2.5f * 3072, 3000}, &geoset, &hash, &changed);
    EXPECT_LE(TrnQueryCollectedCount(), 16383u);
    // The lower bound shows that the piece was filled up to the limit and not dropped or cut short
    // much earlier.
    EXPECT_GT(TrnQueryCollectedCount(), 16000u);
    ASSERT_NE(geoset, nullptr);
    unsigned lines = 0;
    // The comparison adds 1 for each matching line.
    for (const std::string& line : g_logged)
        lines += line.find("surface piece") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    // The last call left a geoset in the test's handle, so the test has to close it.
    HandleCloseSafe(geoset);
}

TEST(TrnQueryDrawn, TheLightMapIsOpaqueWhereItsAlphaIsFull) {
    QTerrain terrain = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return -10.0f; });
    const MathVec2 inside = {1000, 5000}, outside = {-10, 5000};
    EXPECT_FALSE(TrnQueryTextureOpaque(terrain.get(), inside)) << "no record";
    const uint32_t coord[2] = {0, 0};
    // Makes the record by hand instead of running the update, so the chunk has no light map until
    // one is set below. The point (1000, 5000) lies in chunk (0, 0), the top left one.
    TrnChunk* chunk = TrnChunkAcquire(&terrain->chunkMgr, coord);
    TrnChunkSetCoord(chunk, coord, terrain->rect);
    EXPECT_FALSE(TrnQueryTextureOpaque(terrain.get(), inside)) << "no light map";
    // A DXT5 light map of 8 x 8 whose levels 0 and 1 hold alpha 254 and level 2 alpha 255.
    const ImgDims dims = {8, 8};
    void** bits = GrImageAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    const unsigned alphas[4] = {254, 254, 255, 255};
    // A block covers 4 x 4 texels, so the 8 x 8 level needs four blocks and the levels of 4, 2 and
    // 1 need one each.
    for (unsigned level = 0; level < 4; ++level)
        for (unsigned i = 0; i < (level == 0 ? 4u : 1u); ++i) {
            // 16 bytes: the first two words hold the alpha half, the last two the colour half.
            uint32_t block[4];
            ImgDxtSolidAlphaBlock(block, alphas[level]);
            ImgDxtSolidColorBlock(block + 2, 0xFFFFFFFF, false);
            memcpy((uint8_t*)bits[level] + 16 * i, block, 16);
        }
    // The texture takes over the image memory, so it is not freed here.
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT5, dims, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    ASSERT_NE(texture, nullptr);
    TrnChunkSetLightTexture(chunk, texture);
    // The test gives up its own handle. The chunk goes on using the texture in the queries below.
    HandleClose(texture);
    struct {
        int32_t level;
        bool opaque;
    } cases[] = {{0, true}, {1, false}, {2, false}}; // mip 2, 1 and 0
    // The chunk's level counts against the mip order: level 0 reads mip 2 with alpha 255, levels 1
    // and 2 read mips 1 and 0. Their alpha of 254, one below full, is already not opaque.
    for (const auto& c : cases) {
        chunk->textureLevel[1] = c.level;
        EXPECT_EQ(TrnQueryTextureOpaque(terrain.get(), inside), c.opaque) << c.level;
    }
    EXPECT_FALSE(TrnQueryTextureOpaque(terrain.get(), outside));
}

TEST(TrnQueryDrawn, LineProfilesFollowTheDrawnEdges) {
    QTerrain terrain = QMakeTerrain(4, 4, [](uint32_t x, uint32_t y) { return QRolling(x, y, 9); });
    TArray<MathVec3> line;
    // Chunks without records: the two-point fallback at z = 0.
    EXPECT_TRUE(TrnQueryLine(terrain.get(), MathVec2{1000, 1000}, MathVec2{9000, 7000}, &line));
    // The fallback holds just the two ends of the line, without ground heights.
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].z, 0.0f);
    EXPECT_EQ(line[1].x, 9000.0f);

    QSettle(terrain.get(), 1.5f * 3072, 2.5f * 3072);
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> where(100, 4 * 3072 - 100);
    for (unsigned k = 0; k < 16; ++k) {
        // Random lines, lines along cell diagonals and lines through sample points; then
        // lines that run along drawn edges: a row, a column and both diagonals of the cells.
        MathVec2 a = {where(rng), where(rng)}, b = {where(rng), where(rng)};
        if (k % 3 == 1)
            b = {a.x + 96 * 20, a.y - 96 * 20};
        // Snaps the start to a multiple of 96, so 1000 becomes 960. The terrain's height is a
        // multiple of 96 too, so the start falls on a sample.
        if (k % 3 == 2 || k >= 12)
            a = {96.0f * (int)(a.x / 96), 96.0f * (int)(a.y / 96)};
        if (k % 3 == 2)
            b = {a.x + 96 * 30, a.y + 96 * 7};
        if (k >= 12) {
            // Right along a row, down along a column, up and right along the direction in which
            // cells are split, and down and right across it.
            const float along[4][2] = {{1, 0}, {0, -1}, {1, 1}, {1, -1}};
            b = {a.x + 96 * 25 * along[k - 12][0], a.y + 96 * 25 * along[k - 12][1]};
        }
        ASSERT_TRUE(TrnQueryLine(terrain.get(), a, b, &line));
        ASSERT_GE(line.Count(), 2u);
        float lastS = -1;
        // Skips the first point, which is the line's start and need not lie on an edge.
        for (unsigned i = 1; i < line.Count(); ++i) {
            const MathVec3 p = line[i];
            // The point's position along the line as a fraction of its length. It must strictly
            // grow, which also rules out repeated points.
            const float s = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) /
                            ((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
            EXPECT_GT(s, lastS) << "in order along the line";
            lastS = s;
            // On an edge of the chunk's drawn triangles, at the edge's height.
            const uint32_t coord[2] = {std::min((uint32_t)(p.x / 3072), 3u),
                                       std::min((uint32_t)((terrain->rect[3] - p.y) / 3072), 3u)};
            bool onEdge = false;
            // Neighbouring chunks are searched as well, since a point on a border may come from
            // the edge of the chunk beyond it, which can be drawn in other detail.
            for (int dy = -1; dy <= 1 && !onEdge; ++dy)
                for (int dx = -1; dx <= 1 && !onEdge; ++dx) {
                    // Signed and wide, so that a step left of chunk 0 gives -1 and can be
                    // rejected, not wrap around.
                    const int64_t cx = (int64_t)coord[0] + dx, cy = (int64_t)coord[1] + dy;
                    if (cx < 0 || cy < 0 || cx > 3 || cy > 3)
                        continue;
                    const uint32_t at[2] = {(uint32_t)cx, (uint32_t)cy};
                    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, at);
                    if (!chunk)
                        continue;
                    static uint16_t s_ids[TRN_QUAD_INDICES];
                    const unsigned count = QDrawnTriangles(chunk, s_ids);
                    for (unsigned tri = 0; tri + 2 < count && !onEdge; tri += 3)
                        for (unsigned e = 0; e < 3 && !onEdge; ++e) {
                            const uint8_t* u = g_trnIdPoint[s_ids[tri + e]];
                            const uint8_t* v = g_trnIdPoint[s_ids[tri + (e + 1) % 3]];
                            const uint32_t ux = 32 * at[0] + u[0], uy = 32 * at[1] + u[1];
                            const uint32_t vx = 32 * at[0] + v[0], vy = 32 * at[1] + v[1];
                            const double px = 96.0 * ux, py = terrain->rect[3] - 96.0 * uy;
                            const double qx = 96.0 * vx, qy = terrain->rect[3] - 96.0 * vy;
                            const double ex = qx - px, ey = qy - py;
                            // The nearest position on the edge, as a fraction from u to v. Just
                            // outside 0 to 1 is accepted to absorb rounding at the corners.
                            const double f = ((p.x - px) * ex + (p.y - py) * ey) / (ex * ex + ey * ey);
                            if (f < -1e-4 || f > 1 + 1e-4)
                                continue;
                            const double dist = std::hypot(px + f * ex - p.x, py + f * ey - p.y);
                            // A drawn edge is straight, so its height is interpolated between its
                            // two end samples, even where finer samples in between differ.
                            const double z = QSample(terrain.get(), ux, uy) +
                                             f * (QSample(terrain.get(), vx, vy) - QSample(terrain.get(), ux, uy));
                            onEdge = dist < 0.05 && std::fabs(z - p.z) < 0.05;
                        }
                }
            EXPECT_TRUE(onEdge) << "line " << k << " point " << i << " at " << p.x << ", " << p.y << ", " << p.z;
        }
        // And none is missed: every crossing of the line with a drawn edge (short of the
        // last sqrt(10) units) has a point of the profile on it.
        const double lx = b.x - a.x, ly = b.y - a.y, length2 = lx * lx + ly * ly;
        for (uint32_t cy = 0; cy < 4; ++cy)
            for (uint32_t cx = 0; cx < 4; ++cx) {
                const uint32_t at[2] = {cx, cy};
                TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, at);
                if (!chunk)
                    continue;
                static uint16_t s_all[TRN_QUAD_INDICES];
                const unsigned count = QDrawnTriangles(chunk, s_all);
                for (unsigned e = 0; e < count; ++e) {
                    const uint8_t* u = g_trnIdPoint[s_all[e]];
                    // The next corner of the same triangle, wrapping at its end: e = 4 gives 5,
                    // and e = 5 gives 3.
                    const uint8_t* v = g_trnIdPoint[s_all[e - e % 3 + (e % 3 + 1) % 3]];
                    const double px = 96.0 * (32 * cx + u[0]), py = terrain->rect[3] - 96.0 * (32 * cy + u[1]);
                    const double ex = 96.0 * (32 * cx + v[0]) - px, ey = terrain->rect[3] - 96.0 * (32 * cy + v[1]) - py;
                    // The cross product of line and edge. Zero means they are parallel, so there
                    // is no single crossing to look for. That includes edges the line runs along.
                    const double denom = lx * ey - ly * ex;
                    if (denom == 0)
                        continue;
                    // Solves a + along * l = p + on * e: along is the fraction on the line, on the
                    // fraction on the edge.
                    const double along = ((px - a.x) * ey - (py - a.y) * ex) / denom;
                    const double on = ((px - a.x) * ly - (py - a.y) * lx) / denom;
                    // Besides misses this drops crossings at the start, whose point is not
                    // searched below, and those near the end. The squared distance to the end is
                    // compared with 11, a little more than the square of sqrt(10), to leave room
                    // for rounding.
                    if (on < 0 || on > 1 || along < 1e-4 || along > 1 || (1 - along) * (1 - along) * length2 < 11)
                        continue;
                    const double x = a.x + along * lx, y = a.y + along * ly;
                    bool covered = false;
                    for (unsigned i = 1; i < line.Count() && !covered; ++i)
                        covered = std::hypot(line[i].x - x, line[i].y - y) < 0.05;
                    EXPECT_TRUE(covered) << "line " << k << " misses the crossing at " << x << ", " << y;
                }
            }
    }
    // Inside one flat triangle: the start only, so the fallback.
    QTerrain flat = QMakeTerrain(2, 2, [](uint32_t, uint32_t) { return -30.0f; });
    QSettle(flat.get(), 3072, 3072);
    // Both ends lie in column 10 and row 11, in the same half of the cell, so no drawn edge is
    // crossed.
    EXPECT_TRUE(TrnQueryLine(flat.get(), MathVec2{1010, 5010}, MathVec2{1020, 5020}, &line));
    ASSERT_EQ(line.Count(), 2u);
    // The ground is at -30, so a height of 0 shows that the fallback was taken.
    EXPECT_EQ(line[0].z, 0.0f);
}

} // namespace TrnQueryTestLocal
