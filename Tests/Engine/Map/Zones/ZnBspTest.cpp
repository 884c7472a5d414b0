// Zone BSP trees and the cluster atlas packing: the same tree on every build, the circle,
// point and segment tests (a circle that reaches an edge's line fails even beyond the
// edge's end), and the buddy packing of atlas textures with its budget.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Engine/Map/MapLocal.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace ZnBspTestLocal {

using namespace IZones;

// The bounds run 3072 units either way from the origin, so the shapes here, which reach no further
// than 300.5, lie wholly on the map and are not cut by its border.
const MapParams kParams = {-3072, -3072, 3072, 3072, 0, {0, 0, 0, 0}};

// Returns the zone that the set holds, so the pointer is good only while the set lives. The tests
// then query through set->m_zones, because the tree's nodes are kept in the set's m_nodes and not
// in the zone.
Zone* AddZone(CZoneSet* set, std::vector<Vertex> v) {
    return set->m_zones.Add(&set->m_defs, 0, (unsigned)v.size(), v.data(), 0, 0, 0xFFFFFFFF, nullptr);
}

// A clockwise square (inside on the front of every edge).
const std::vector<Vertex> kSquare = {{-300.5f, -300.5f}, {-300.5f, 300.5f}, {300.5f, 300.5f}, {300.5f, -300.5f}};

// Two separate sets get the same polygon, so a result that hung on earlier state in a set would
// show as a difference between them.
TEST(ZnBsp, ASquareZoneBuildsTheSameTreeAndCoverageOnEveryRun) {
    CZoneSet a(&kParams, 0, false), b(&kParams, 0, false);
    AddZone(&a, kSquare);
    AddZone(&b, kSquare);
    // This must be fatal: the memcmp below takes its length from a's count and would read past b's
    // array if b held fewer nodes.
    ASSERT_EQ(a.m_zones.m_nodes.Count(), b.m_zones.m_nodes.Count());
    // Raw bytes are compared, so the build has to give a fixed value to the whole of a node,
    // including any field that a query does not read.
    EXPECT_EQ(0, memcmp(a.m_zones.m_nodes.Data(), b.m_zones.m_nodes.Data(), sizeof(BspNode) * a.m_zones.m_nodes.Count()));
    ASSERT_EQ(a.m_zones.m_coverage.Count(), b.m_zones.m_coverage.Count());
    EXPECT_EQ(0, memcmp(a.m_zones.m_coverage.Data(), b.m_zones.m_coverage.Data(), a.m_zones.m_coverage.Count()));
    // A convex polygon needs one node per edge.
    EXPECT_EQ(a.m_zones.m_nodes.Count(), 4u);
}

TEST(ZnBsp, PointAndCircleTests) {
    CZoneSet set(&kParams, 0, false);
    // This pointer is used again after the second Add, so adding a zone must not move the earlier
    // ones. Both trees share m_nodes, and a query has to start from its own zone's root.
    Zone* square = AddZone(&set, kSquare);
    // A concave "U": the notch 100 < x < 200, y > 100 is outside.
    Zone* u = AddZone(&set, {{0.5f, 0.5f}, {0.5f, 300.5f}, {100.5f, 300.5f}, {100.5f, 100.5f}, {200.5f, 100.5f},
                             {200.5f, 300.5f}, {300.5f, 300.5f}, {300.5f, 0.5f}});
    // The radius decides the edge cases. From (250, 0) the edge x = 300.5 is 50.5 away, so radius
    // 40 passes and 60 fails while the centre still counts as inside. The U base point (150, 50)
    // is 49.5 from the nearest edge line, even with the notch's sides extended downwards, so
    // radius 30 passes.
    const struct {
        const char* name;
        const Zone* zone;
        float x, y, r;
        int point, circle;
    } cases[] = {
        {"centre", square, 0, 0, 100, 1, 1},
        {"near the edge", square, 250, 0, 40, 1, 1},
        {"circle reaching the edge", square, 250, 0, 60, 1, 0},
        {"outside", square, 400, 0, 10, 0, 0},
        {"outside along an edge's line", square, 0, 400, 10, 0, 0},
        {"U arm", u, 50, 200, 30, 1, 1},
        {"U notch", u, 150, 200, 10, 0, 0},
        {"U base", u, 150, 50, 30, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.m_zones.BspPoint(c.zone, c.x, c.y), c.point) << c.name;
        EXPECT_EQ(set.m_zones.BspCircle(c.zone, c.x, c.y, c.r), c.circle) << c.name;
    }
}

// Squared distance from a point to the closed segment a-b, by projecting the point onto it. The
// ends must differ, or t becomes 0 / 0. For (5, 5) and the edge from (0.5, 0.5) to (0.5, 300.5), t
// is 1350 / 90000 = 0.015 and the result is 4.5 squared, 20.25.
double SegmentDistance2(double px, double py, const Vertex& a, const Vertex& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy);
    // The clamp makes this the distance to the segment: past an end, that end is the nearest
    // point. Without it the oracle would measure to the line, as the circle test does, and could
    // not tell the two apart.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return ex * ex + ey * ey;
}

// The circle test never accepts a circle that is not wholly inside; it refuses some that
// are, exactly where the circle reaches the line (not the segment) of an edge node.
TEST(ZnBsp, TheCircleTestIsSafeAndRefusesCirclesThatReachAnEdgesLine) {
    CZoneSet set(&kParams, 0, false);
    const std::vector<Vertex> u = {{0.5f, 0.5f},     {0.5f, 300.5f},   {100.5f, 300.5f}, {100.5f, 100.5f},
                                   {200.5f, 100.5f}, {200.5f, 300.5f}, {300.5f, 300.5f}, {300.5f, 0.5f}};
    Zone* zone = AddZone(&set, u);
    const float r = 30;
    unsigned refusedInside = 0;
    // 30 x 30 samples at 5, 15 ... 295. The edges lie on .5 coordinates, so no sample falls on an
    // edge line, where the side would be ambiguous.
    for (float y = 5; y < 300; y += 10)
        for (float x = 5; x < 300; x += 10) {
            double nearest = 1e30;
            for (size_t i = 0; i < u.size(); ++i)
                nearest = std::min(nearest, SegmentDistance2(x, y, u[i], u[(i + 1) % u.size()]));
            const bool inside = set.m_zones.BspPoint(zone, x, y) == 1;
            // The side comes from BspPoint and the distance from the oracle. The comparison is
            // strict, so a circle that just touches an edge counts as not wholly inside.
            const bool wholly = inside && nearest > (double)r * r;
            const int answer = set.m_zones.BspCircle(zone, x, y, r);
            if (!wholly) {
                EXPECT_EQ(answer, 0) << x << ", " << y;
                continue;
            }
            if (answer)
                continue;
            ++refusedInside;
            // Refused though wholly inside: some edge line of the tree passes within r.
            bool lineNear = false;
            for (const BspNode& n : set.m_zones.m_nodes) {
                // s is the cross product of the node's direction with the offset to the centre, so
                // the distance to the line is s / |d|. Squaring both sides avoids the root and
                // lets the direction have any length. The set holds one zone, so all of these
                // nodes are its own.
                const double s = ((double)x - n.px) * n.dy - ((double)y - n.py) * n.dx;
                lineNear = lineNear || s * s < (double)r * r * ((double)n.dx * n.dx + (double)n.dy * n.dy);
            }
            EXPECT_TRUE(lineNear) << x << ", " << y;
        }
    // Keeps the check above from passing unused. The sample (115, 55), for example, is 45.5 from
    // the notch floor but 14.5 from the line x = 100.5.
    EXPECT_GT(refusedInside, 0u) << "the notch's lines reach into the base";
}

TEST(ZnBsp, SegmentTestSaysWhetherSomeOrAllOfASegmentIsInside) {
    CZoneSet set(&kParams, 0, false);
    Zone* square = AddZone(&set, kSquare);
    // A segment is a start and an offset, not two end points: "outside" runs from (400, -100) to
    // (400, 100). Read as an end point, (0, 200) would lie in the square and the expected answers
    // would be wrong.
    const struct {
        const char* name;
        Segment s;
        bool some, whole;
    } cases[] = {
        {"inside", {-100, -100, 200, 0}, true, true},
        {"crossing", {0, 0, 600, 0}, true, false},
        {"outside", {400, -100, 0, 200}, false, false},
        {"through", {-500, 10, 1000, 0}, true, false},
    };
    for (const auto& c : cases) {
        bool some = false, whole = false;
        set.m_zones.BspSegment(square, c.s, &some, &whole);
        EXPECT_EQ(some, c.some) << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
    }
}

TEST(ZnBsp, AZoneOfFewerThanThreeVerticesIsReportedAndHasNoTree) {
    CZoneSet set(&kParams, 0, false);
    // Has to exist before AddZone, since the assertion is raised while the zone is being added.
    AssertCapture asserts;
    Zone* zone = AddZone(&set, {{0, 0}, {10, 10}});
    EXPECT_TRUE(asserts.Saw("zone->vertexCount > 2"));
    // The zone is still returned, with -1 as its root. Both queries must check for that before
    // they index m_nodes. (5, 5) lies on the line between the two vertices, so the 0 comes from
    // the missing tree.
    EXPECT_EQ(zone->bspRoot, -1);
    EXPECT_EQ(set.m_zones.BspPoint(zone, 5, 5), 0);
    EXPECT_EQ(set.m_zones.BspCircle(zone, 5, 5, 1), 0);
}

// ---- atlas packing --------------------------------------------------------------------------------
TEST(ZnAtlas, ClassesOfTextureSizes) {
    // In the accepted sizes the area is 64 << class: 512 x 256 is 131072, or 64 << 11. Too large,
    // too small, taller than wide or four times as wide all give 0, the class of 8 x 8, so 0 alone
    // does not tell a refusal.
    const struct {
        uint32_t w, h;
        unsigned cls;
    } cases[] = {{8, 8, 0},     {16, 8, 1},   {16, 16, 2}, {512, 256, 11}, {512, 512, 12},
                 {1024, 512, 0}, {8, 16, 0},  {32, 8, 0},  {4, 4, 0},      {2048, 1024, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AtlasClass(c.w, c.h), c.cls) << c.w << " x " << c.h;
}

TEST(ZnAtlas, BuddyPackingPlacesTexturesAndSizesTheAtlas) {
    struct Case {
        const char* name;
        std::vector<uint32_t> w, h;
        uint32_t W, H;
        std::vector<uint32_t> x, y;
        bool exceeded;
    };
    // Offsets are listed in input order. In the first case the areas 64 + 128 + 64 fill 16 x 16
    // exactly: the two 8 x 8 share the row at y = 0, the earlier one on the right, and the 16 x 8
    // takes the row at y = 8.
    std::vector<Case> cases = {
        {"three textures", {8, 16, 8}, {8, 8, 8}, 16, 16, {8, 0, 0}, {0, 8, 0}, false},
        {"one", {64}, {32}, 64, 32, {0}, {0}, false},
        // One class-0 block: the root stops at class 1, so the atlas is 16 x 8.
        {"1024 x 512 counts as 8 x 8", {1024}, {512}, 16, 8, {0}, {0}, false},
        {"two squares side by side", {32, 32}, {32, 32}, 64, 32, {32, 0}, {0, 0}, false},
    };
    // Sixteen 512 x 512 textures fill the 2048 x 2048 atlas; a seventeenth exceeds it.
    Case full = {"sixteen of 512 x 512", std::vector<uint32_t>(16, 512), std::vector<uint32_t>(16, 512), 2048, 2048,
                 {}, {}, false};
    // When the budget is exceeded, the atlas keeps its full size and the offsets are all 0, so a
    // caller must look at the flag before using them.
    Case over = {"seventeen of 512 x 512", std::vector<uint32_t>(17, 512), std::vector<uint32_t>(17, 512), 2048, 2048,
                 std::vector<uint32_t>(17, 0), std::vector<uint32_t>(17, 0), true};
    // The full case stays out of the loop because its expected offsets are left empty. It is
    // checked below by its tiling, which does not depend on the order of placement.
    cases.push_back(over);
    for (const Case& c : cases) {
        LogCapture log;
        AtlasPacking p;
        AtlasPack((unsigned)c.w.size(), c.w.data(), c.h.data(), &p);
        EXPECT_EQ(p.width, c.W) << c.name;
        EXPECT_EQ(p.height, c.H) << c.name;
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
        EXPECT_EQ(p.exceeded, c.exceeded) << c.name;
        bool logged = false;
        for (const std::string& line : g_logged)
            logged = logged || line.find("Maximum groundcover texture budget exceeded") != std::string::npos;
        // Compared both ways: the message must appear for the case that overflows and must be
        // absent for those that fit.
        EXPECT_EQ(logged, c.exceeded) << c.name;
    }
    // The sixteen tile the atlas without overlap.
    AtlasPacking p;
    AtlasPack(16, full.w.data(), full.h.data(), &p);
    ASSERT_EQ(p.width, 2048u);
    ASSERT_EQ(p.height, 2048u);
    std::vector<bool> used(16, false);
    for (unsigned i = 0; i < 16; ++i) {
        // Fatal, because the slot number below stands for a whole 512 x 512 tile only if the
        // offsets are aligned. Unaligned textures could overlap and still get different slots.
        ASSERT_EQ(p.x[i] % 512, 0u);
        ASSERT_EQ(p.y[i] % 512, 0u);
        // Row times four plus column: an offset of (1024, 512) gives 1 * 4 + 2 = 6. Sixteen
        // textures in sixteen slots with no repeat leave no gap.
        const unsigned slot = p.y[i] / 512 * 4 + p.x[i] / 512;
        EXPECT_FALSE(used[slot]) << "texture " << i;
        used[slot] = true;
    }
}

} // namespace ZnBspTestLocal
