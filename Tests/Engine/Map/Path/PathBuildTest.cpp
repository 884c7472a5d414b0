// The trapezoid map builder: small outline sets whose stored planes show one rule each,
// the failures a bad outline must end in (a logged failed map, never an assertion), and
// the round trip of seeded outlines: built, imported and queried against brute force.
#include "Engine/Map/Path/PathBuild.h"

#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Fixtures/OutlineWriter.h"
#include "Base/Rtl/Crc.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>

namespace PathBuildTestLocal {

namespace {

// The parts of one stored plane the tests look at.
struct Plane {
    uint32_t counts[8] = {};
    std::vector<std::array<float, 2>> vertices;
    std::vector<std::array<uint32_t, 4>> xNodes;
    std::vector<std::array<uint8_t, 9>> portals;
    std::vector<std::array<float, 6>> trapezoidBounds; // top y, bottom y, lt, rt, lb, rb
    std::vector<std::array<uint16_t, 2>> trapezoidPortals;
    std::vector<uint32_t> portalList;
};

uint32_t U32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
float F32(const uint8_t* p) {
    const uint32_t v = U32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// Reads the planes of tag 8's content, as the builder wrote them (fields in stored order).
std::vector<Plane> ReadPlanes(const std::vector<uint8_t>& content) {
    std::vector<Plane> planes;
    size_t at = 4;
    const uint32_t count = U32(content.data());
    for (uint32_t i = 0; i < count; ++i) {
        Plane plane;
        for (int field = 0; field < 10; ++field) {
            const uint8_t tag = content[at];
            const uint32_t size = U32(&content[at + 1]);
            const uint8_t* body = &content[at + 5];
            if (tag == 0)
                for (int k = 0; k < 8; ++k)
                    plane.counts[k] = U32(body + 4 * k);
            if (tag == 1)
                for (uint32_t k = 0; k < size / 8; ++k)
                    plane.vertices.push_back({F32(body + 8 * k), F32(body + 8 * k + 4)});
            if (tag == 2)
                for (uint32_t k = 0; k < size / 44; ++k) {
                    const uint8_t* t = body + 44 * k;
                    plane.trapezoidPortals.push_back({(uint16_t)(t[16] | t[17] << 8), (uint16_t)(t[18] | t[19] << 8)});
                    plane.trapezoidBounds.push_back(
                        {F32(t + 20), F32(t + 24), F32(t + 28), F32(t + 32), F32(t + 36), F32(t + 40)});
                }
            if (tag == 4)
                for (uint32_t k = 0; k < size / 16; ++k)
                    plane.xNodes.push_back(
                        {U32(body + 16 * k), U32(body + 16 * k + 4), U32(body + 16 * k + 8), U32(body + 16 * k + 12)});
            if (tag == 10)
                for (uint32_t k = 0; k < size / 4; ++k)
                    plane.portalList.push_back(U32(body + 4 * k));
            if (tag == 9)
                for (uint32_t k = 0; k < size / 9; ++k) {
                    std::array<uint8_t, 9> p;
                    memcpy(p.data(), body + 9 * k, 9);
                    plane.portals.push_back(p);
                }
            at += 5 + size;
        }
        planes.push_back(plane);
    }
    EXPECT_EQ(at, content.size());
    return planes;
}

std::vector<uint8_t> Build(const OwSet& set, int* ok = nullptr) {
    std::vector<uint8_t> content;
    const int result = OwBuildAll(set, &content);
    if (ok)
        *ok = result;
    else
        EXPECT_EQ(result, 1);
    return content;
}

OwSet Square(double x0, double y0, double x1, double y1) {
    OwSet set;
    OwAddRing(&set, 0, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    set.seeds.push_back({(x0 + x1) / 2 + 0.3, (y0 + y1) / 2 + 0.3, 0});
    return set;
}

bool HasVertex(const Plane& plane, float x, float y) {
    for (const auto& v : plane.vertices)
        if (std::fabs(v[0] - x) <= 0.011f && std::fabs(v[1] - y) <= 0.011f)
            return true;
    return false;
}

TEST(PathBuild, SmallOutlinesShowOneRuleEach) {
    // A wall between two existing corners adds no vertex.
    {
        OwSet set = Square(0, 0, 100, 100);
        const Plane before = ReadPlanes(Build(set))[0];
        OwAddWall(&set, 0, 0, 0, 100, 100);
        set.seeds = {{80, 20, 0}, {20, 80, 0}}; // both triangles
        const Plane after = ReadPlanes(Build(set))[0];
        EXPECT_EQ(after.counts[1], before.counts[1]);
        EXPECT_EQ(after.counts[2], 2u);
    }
    // A wall wholly on earlier collinear walls changes nothing.
    {
        OwSet set = Square(0, 0, 100, 100);
        const std::vector<uint8_t> before = Build(set);
        OwAddWall(&set, 0, 0, 20, 0, 80);
        EXPECT_EQ(Build(set), before);
    }
    // Crossing walls: the earlier stays whole in its X nodes, the later is cut at a new
    // vertex at the crossing.
    {
        OwSet set = Square(0, 0, 100, 100);
        OwAddWall(&set, 0, 20, 50, 80, 50);
        OwAddWall(&set, 0, 50, 20, 50, 80);
        const Plane plane = ReadPlanes(Build(set))[0];
        EXPECT_TRUE(HasVertex(plane, 50, 50));
        bool sawWhole = false;
        for (const auto& x : plane.xNodes) {
            const auto& a = plane.vertices[x[0]];
            const auto& b = plane.vertices[x[1]];
            if (std::fabs(a[1] - 50) < 0.02f && std::fabs(b[1] - 50) < 0.02f) {
                EXPECT_NEAR(std::fabs(a[0] - b[0]), 60, 0.02) << "the earlier wall is not cut";
                sawWhole = true;
            }
            if (std::fabs(a[0] - 50) < 0.02f && std::fabs(b[0] - 50) < 0.02f) {
                EXPECT_NEAR(std::fabs(a[1] - b[1]), 30, 0.02) << "the later wall is cut at the crossing";
            }
        }
        EXPECT_TRUE(sawWhole);
    }
    // A region without a seed is removed entirely.
    {
        OwSet set = Square(0, 0, 100, 100);
        OwAddRing(&set, 0, {{200, 0}, {300, 0}, {300, 100}, {200, 100}});
        const Plane plane = ReadPlanes(Build(set))[0];
        for (const auto& b : plane.trapezoidBounds)
            EXPECT_LE(b[3], 100.01f) << "a trapezoid of the unseeded square was kept";
    }
    // A partial collinear overlap builds the map of the touching pieces.
    {
        OwSet overlap = Square(0, 0, 100, 100);
        overlap.segments.clear();
        OwAddWall(&overlap, 0, 0, 40, 0, 60);
        OwAddWall(&overlap, 0, 0, 0, 0, 100);
        OwSet pieces = overlap;
        pieces.segments.clear();
        OwAddWall(&pieces, 0, 0, 40, 0, 60);
        OwAddWall(&pieces, 0, 0, 60, 0, 100);
        OwAddWall(&pieces, 0, 0, 0, 0, 40);
        for (OwSet* s : {&overlap, &pieces}) {
            OwAddWall(s, 0, 0, 0, 100, 0);
            OwAddWall(s, 0, 100, 0, 100, 100);
            OwAddWall(s, 0, 100, 100, 0, 100);
        }
        EXPECT_EQ(Build(overlap), Build(pieces));
    }
}

TEST(PathBuild, AWallCutManyTimesBuilds) {
    // Sixty walls across a rectangle, then one wall crossing all of them: cut into more
    // pieces than three times the wall count allows for the others.
    OwSet set = Square(0, 0, 610, 100);
    for (int i = 1; i <= 60; ++i)
        OwAddWall(&set, 0, i * 10.0, 10, i * 10.0, 90);
    for (int k = 0; k < 4; ++k)
        OwAddWall(&set, 0, 5, 20.0 + 15 * k, 605, 21.0 + 15 * k);
    PathLines lines;
    const Plane plane = ReadPlanes(Build(set))[0];
    EXPECT_GT(plane.counts[1], 240u) << "every crossing is a vertex";
    EXPECT_TRUE(lines.SeveritiesOf("Failure").empty());
}

TEST(PathBuild, BadOutlinesFailTheMapWithALine) {
    struct Case {
        const char* what;
        OwSet set;
        const char* line;
    };
    OwSet open = Square(0, 0, 100, 100);
    open.segments.pop_back(); // one side missing
    OwSet unseeded = Square(0, 0, 100, 100);
    unseeded.seeds = {{500, 500, 0}};
    OwSet dual = Square(0, 0, 100, 100);
    OwAddWall(&dual, 0, 50, 10, 50, 90, 0); // a portal to map 1 inside the walkable area
    dual.portals.push_back({0, 1, 7, 0});
    dual.rings.resize(2);
    OwAddRing(&dual, 1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    dual.seeds.push_back({5, 5, 1});
    Case cases[] = {
        {"an outline left open around a seed", open, "Failure: Infinite trapezoid bounds"},
        {"seeds that reach nothing", unseeded, "Failure: "},
        {"a two-sided portal to another map", dual, "Failure: Dual-sided portal singleton at (50.000000, 90.000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathLines lines;
        AssertCapture asserts;
        int ok = 1;
        const std::vector<uint8_t> content = Build(c.set, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(content.empty());
        EXPECT_EQ(lines.SeveritiesOf(c.line), std::vector<int>({2}));
        EXPECT_EQ(lines.SeveritiesOf("Failed to build path map for map index 0"), std::vector<int>({2}));
        EXPECT_TRUE(asserts.Reports().empty());
    }
}

TEST(PathBuild, APortalIntoAMapTheSetLacksFailsTheSet) {
    // Built, its chunk would be refused whole on loading.
    OwSet set = Square(0, 0, 100, 100);
    OwAddWall(&set, 0, 50, 10, 50, 90, 0);
    set.portals.push_back({0, 1, 7, 0});
    PathLines lines;
    AssertCapture asserts;
    int ok = 1;
    EXPECT_TRUE(Build(set, &ok).empty());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(lines.SeveritiesOf("Path portal 0 of map 0 leads to map 1 of 1"), std::vector<int>({2}));
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(PathBuild, PortalsSplitTrimAndKeepTheTopRun) {
    // A two-sided portal into its own map splits; the copy takes the right side, and with
    // only bit 1 set the copy is closed.
    {
        OwSet set = Square(0, 0, 100, 100);
        OwAddWall(&set, 0, 50, 0, 50, 100, 0);
        set.portals.push_back({0, 0, 3, 2});
        set.seeds.push_back({25, 50, 0});
        const Plane plane = ReadPlanes(Build(set))[0];
        ASSERT_EQ(plane.portals.size(), 2u);
        EXPECT_EQ(plane.portals[0][8], 2);
        EXPECT_EQ(plane.portals[1][8], 4);
        bool leftOfCopy = false;
        for (size_t i = 0; i < plane.trapezoidPortals.size(); ++i)
            if (plane.trapezoidPortals[i][0] == 1) {
                leftOfCopy = true;
                EXPECT_GE(plane.trapezoidBounds[i][2], 49.99f) << "the copy's trapezoids lie right of it";
            }
        EXPECT_TRUE(leftOfCopy);
    }
    // A portal whose trapezoids on one side form two runs keeps only the upper run.
    {
        OwSet set;
        OwAddRing(&set, 0, {{0, 0}, {50, 0}, {50, 40}, {20, 40}, {20, 60}, {50, 60}, {50, 100}, {0, 100}},
                  {{1, 0}, {5, 0}});
        set.portals.push_back({0, 1, 4, 0});
        set.seeds.push_back({10, 50, 0});
        OwAddRing(&set, 1, {{200, 0}, {210, 0}, {210, 10}, {200, 10}}); // the map it leads to
        set.seeds.push_back({205, 5, 1});
        const Plane plane = ReadPlanes(Build(set))[0];
        ASSERT_EQ(plane.portals.size(), 1u);
        const uint16_t count = (uint16_t)(plane.portals[0][0] | plane.portals[0][1] << 8);
        const uint16_t first = (uint16_t)(plane.portals[0][2] | plane.portals[0][3] << 8);
        ASSERT_GT(count, 0);
        for (uint16_t k = first; k < first + count; ++k)
            EXPECT_GE(plane.trapezoidBounds[plane.portalList[k]][1], 59.99f);
        bool lowerTouches = false;
        for (size_t i = 0; i < plane.trapezoidBounds.size(); ++i)
            lowerTouches |= plane.trapezoidPortals[i][1] == 0 && plane.trapezoidBounds[i][0] <= 40.01f;
        EXPECT_TRUE(lowerTouches) << "the lower run still touches the portal";
    }
    // Map 0 trims nothing; map 1's deck is trimmed to the bank's portal span, and the two
    // sides pair up when imported.
    {
        OwSet set = OwBridge();
        const std::vector<uint8_t> content = Build(set);
        const std::vector<Plane> planes = ReadPlanes(content);
        ASSERT_EQ(planes.size(), 2u);
        for (const Plane& p : planes)
            for (const auto& portal : p.portals)
                EXPECT_GT(portal[0] | portal[1] << 8, 0) << "every portal has its run";
        PathOwner path(PathImportBytes(OwBloatedChunk(set, content)));
        ASSERT_TRUE(path.path);
        for (unsigned m = 0; m < 2; ++m)
            for (uint32_t k = 0; k < path.Plane(m).portalCount; ++k)
                EXPECT_TRUE(path.Plane(m).portals[k].pair) << m << " " << k;
    }
}

TEST(PathBuild, ZeroHeightTrapezoidsGoUnlessTheyJoinSomething) {
    // A square's horizontal walls leave zero-height slivers: removed, one trapezoid stays,
    // and points next to the walls still locate through the redirected graph.
    {
        const OwSet set = Square(0, 0, 100, 100);
        const std::vector<uint8_t> content = Build(set);
        EXPECT_EQ(ReadPlanes(content)[0].counts[2], 1u);
        PathOwner path(PathImportBytes(OwBloatedChunk(set, content)));
        ASSERT_TRUE(path.path);
        for (float x : {0.5f, 50.0f, 99.5f})
            for (float y : {0.5f, 99.5f})
                EXPECT_TRUE(FindTrapezoid(path.path, PathPointAt(x, y))) << x << " " << y;
    }
    // On the bridge deck the slivers along the horizontal walls touch the portals at the
    // deck's ends: they stay.
    {
        const Plane deck = ReadPlanes(Build(OwBridge()))[1];
        bool kept = false;
        for (size_t i = 0; i < deck.trapezoidBounds.size(); ++i)
            kept |= deck.trapezoidBounds[i][0] == deck.trapezoidBounds[i][1] &&
                    (deck.trapezoidPortals[i][0] != 0xFFFF || deck.trapezoidPortals[i][1] != 0xFFFF);
        EXPECT_TRUE(kept);
    }
}

TEST(PathBuild, LaterMapsTrimPortalsToTheEarlierSpan) {
    // The bank's portal runs y 45..55, the deck's end 40..60: the deck's trapezoids are cut
    // at 45 and 55 and only the middle piece keeps the portal.
    OwSet set;
    OwAddRing(&set, 0, {{0, 0}, {100, 0}, {100, 45}, {100, 55}, {100, 100}, {0, 100}}, {{2, 0}});
    set.portals.push_back({0, 1, 1, 0});
    set.seeds.push_back({50, 50, 0});
    OwAddRing(&set, 1, {{100, 40}, {200, 40}, {200, 60}, {100, 60}}, {{3, 0}});
    set.portals.push_back({1, 0, 1, 0});
    set.seeds.push_back({150, 50, 1});
    const std::vector<uint8_t> content = Build(set);
    const Plane deck = ReadPlanes(content)[1];
    ASSERT_EQ(deck.portals.size(), 1u);
    const uint16_t count = (uint16_t)(deck.portals[0][0] | deck.portals[0][1] << 8);
    const uint16_t first = (uint16_t)(deck.portals[0][2] | deck.portals[0][3] << 8);
    ASSERT_GT(count, 0);
    for (uint16_t k = first; k < first + count; ++k) {
        const auto& b = deck.trapezoidBounds[deck.portalList[k]];
        EXPECT_LE(b[0], 55.01f);
        EXPECT_GE(b[1], 44.99f);
    }
    EXPECT_TRUE(HasVertex(deck, 100, 55));
    EXPECT_TRUE(HasVertex(deck, 100, 45));
    PathOwner path(PathImportBytes(OwBloatedChunk(set, content)));
    ASSERT_TRUE(path.path);
    EXPECT_TRUE(path.Plane(1).portals[0].pair);
}

TEST(PathBuild, SameInputSameBytes) {
    const OwSet sets[] = {OwPolygonWithHoles(7, 5), OwMaze(6, 5, 10, 3), OwBridge()};
    for (const OwSet& set : sets) {
        const std::vector<uint8_t> first = Build(set);
        EXPECT_EQ(Build(set), first);
        EXPECT_EQ(Build(set), first);
    }
}

// Seeded points against even-odd containment in the set's rings, away from walls where
// the stored floats and the snapped vertices may disagree by a hundredth.
void CheckAgainstBruteForce(const OwSet& set, Path* path, unsigned points, uint32_t seed) {
    PcwRandom random(seed);
    for (unsigned m = 0; m < set.rings.size(); ++m) {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const OwRing& ring : set.rings[m])
            for (const OwPoint& p : ring) {
                x0 = std::min(x0, p[0]);
                y0 = std::min(y0, p[1]);
                x1 = std::max(x1, p[0]);
                y1 = std::max(y1, p[1]);
            }
        unsigned wrong = 0;
        for (unsigned i = 0; i < points; ++i) {
            const double x = x0 - 5 + (x1 - x0 + 10) * random.Unit();
            const double y = y0 - 5 + (y1 - y0 + 10) * random.Unit();
            if (OwEdgeDistance(set, m, x, y) < 0.05)
                continue;
            const bool inside = OwInside(set, m, x, y);
            const bool found = FindTrapezoid(path, PathPointAt((float)x, (float)y, m)) != nullptr;
            if (inside != found && ++wrong <= 3)
                ADD_FAILURE() << "map " << m << " (" << x << ", " << y << ") inside " << inside;
        }
        EXPECT_EQ(wrong, 0u);
        const PathMap& plane = path->staticData->map[m];
        for (uint32_t t = 0; t < plane.trapezoidCount; ++t) {
            const PathTrapezoid& z = plane.trapezoids[t];
            if (z.topY - z.bottomY < 0.1f)
                continue;
            const double cy = (z.topY + z.bottomY) / 2.0;
            const double cx = (z.topLeftX + z.topRightX + z.bottomLeftX + z.bottomRightX) / 4.0;
            if (OwEdgeDistance(set, m, cx, cy) >= 0.05) {
                EXPECT_TRUE(OwInside(set, m, cx, cy)) << "trapezoid " << t << " of map " << m;
            }
        }
    }
}

TEST(PathBuild, SeededOutlinesRoundTrip) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        const unsigned kind = seed % 3;
        const OwSet set = kind == 0   ? OwPolygonWithHoles(seed, seed % 7)
                          : kind == 1 ? OwMaze(3 + seed % 6, 2 + seed % 5, 10 + seed % 3, seed)
                                      : OwBridge();
        const std::vector<uint8_t> content = Build(set);
        ASSERT_FALSE(content.empty());
        PathOwner path(PathImportBytes(OwBloatedChunk(set, content)));
        ASSERT_TRUE(path.path);
        CheckAgainstBruteForce(set, path.path, seed <= 3 ? 100000 : 2000, seed);
        if (HasFailure())
            break;
    }
}

TEST(PathBuild, SearchesRunOverBuiltMaps) {
    // Across the bridge: from bank to bank through the deck's plane.
    {
        const OwSet set = OwBridge();
        PathOwner path(PathImportBytes(OwBloatedChunk(set, Build(set))));
        ASSERT_TRUE(path.path);
        MapPoint points[64];
        unsigned count = 0;
        PathFindPath(path.path, PathPointAt(50, 50, 0), PathPointAt(250, 50, 0), 1000, 64, &count, points);
        ASSERT_GT(count, 0u);
        EXPECT_EQ(points[count - 1].plane, 0u);
        EXPECT_FLOAT_EQ(points[count - 1].x, 250);
        bool onDeck = false;
        for (unsigned i = 0; i < count; ++i)
            onDeck |= points[i].plane == 1;
        EXPECT_TRUE(onDeck);
    }
    // Through a maze from one corner to the other; none between two walled squares.
    {
        const OwSet set = OwMaze(8, 6, 10, 11);
        PathOwner path(PathImportBytes(OwBloatedChunk(set, Build(set))));
        ASSERT_TRUE(path.path);
        MapPoint points[256];
        unsigned count = 0;
        PathFindPath(path.path, PathPointAt(5, 5), PathPointAt(75, 55), 10000, 256, &count, points);
        EXPECT_GT(count, 0u);
    }
    {
        OwSet set = Square(0, 0, 100, 100);
        OwAddRing(&set, 0, {{200, 0}, {300, 0}, {300, 100}, {200, 100}});
        set.seeds.push_back({250, 50, 0});
        PathOwner path(PathImportBytes(OwBloatedChunk(set, Build(set))));
        ASSERT_TRUE(path.path);
        MapPoint points[64];
        unsigned count = 0;
        PathFindPath(path.path, PathPointAt(50, 50), PathPointAt(250, 50), 10000, 64, &count, points);
        // No path: the fallback walk towards the goal stops at the first square's wall.
        for (unsigned i = 0; i < count; ++i)
            EXPECT_LE(points[i].x, 100.01f);
    }
}

// Closed segments a-b and c-d meet (touching counts).
bool SegmentsMeet(double ax, double ay, double bx, double by, const PathSegment& w) {
    auto orient = [](double px, double py, double qx, double qy, double rx, double ry) {
        const double v = (qx - px) * (ry - py) - (qy - py) * (rx - px);
        return (v > 0) - (v < 0);
    };
    const double cx = w.start.x, cy = w.start.y, dx = w.end.x, dy = w.end.y;
    const int o1 = orient(ax, ay, bx, by, cx, cy), o2 = orient(ax, ay, bx, by, dx, dy);
    const int o3 = orient(cx, cy, dx, dy, ax, ay), o4 = orient(cx, cy, dx, dy, bx, by);
    if (o1 != o2 && o3 != o4)
        return true;
    auto on = [](double px, double py, double qx, double qy, double rx, double ry) {
        return std::min(px, qx) <= rx && rx <= std::max(px, qx) && std::min(py, qy) <= ry && ry <= std::max(py, qy);
    };
    return (o1 == 0 && on(ax, ay, bx, by, cx, cy)) || (o2 == 0 && on(ax, ay, bx, by, dx, dy)) ||
           (o3 == 0 && on(cx, cy, dx, dy, ax, ay)) || (o4 == 0 && on(cx, cy, dx, dy, bx, by));
}

// Which samples of a fine raster over {0, 0, 8, 8} the seed reaches without meeting a
// wall; offsets keep samples off every wall of the coarse grid.
struct Flood {
    static constexpr int N = 64;
    static constexpr double STEP = 8.0 / N, OX = 0.0123, OY = 0.0371;
    std::vector<char> reached = std::vector<char>(N * N, 0);
    double X(int i) const { return OX + i * STEP; }
    double Y(int j) const { return OY + j * STEP; }
    Flood(const OwSet& set, double sx, double sy) {
        auto blocked = [&](double ax, double ay, double bx, double by) {
            for (const PathSegment& w : set.segments)
                if (SegmentsMeet(ax, ay, bx, by, w))
                    return true;
            return false;
        };
        const int si = std::clamp((int)std::lround((sx - OX) / STEP), 0, N - 1);
        const int sj = std::clamp((int)std::lround((sy - OY) / STEP), 0, N - 1);
        if (blocked(sx, sy, X(si), Y(sj)))
            return;
        std::vector<std::pair<int, int>> stack{{si, sj}};
        reached[sj * N + si] = 1;
        while (!stack.empty()) {
            auto [i, j] = stack.back();
            stack.pop_back();
            const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                const int ni = i + di[k], nj = j + dj[k];
                if (ni < 0 || nj < 0 || ni >= N || nj >= N || reached[nj * N + ni])
                    continue;
                if (blocked(X(i), Y(j), X(ni), Y(nj)))
                    continue;
                reached[nj * N + ni] = 1;
                stack.push_back({ni, nj});
            }
        }
    }
    bool Reached(double x, double y) const {
        const int i = std::clamp((int)std::lround((x - OX) / STEP), 0, N - 1);
        const int j = std::clamp((int)std::lround((y - OY) / STEP), 0, N - 1);
        return reached[j * N + i];
    }
};

TEST(PathBuild, CoarseRandomWallsMatchAFloodAndNeverAssert) {
    // Walls on a coarse grid, so ends touch, walls overlap and cross often: every build
    // either succeeds, imports and locates what a flood from the seed reaches, or fails
    // with its line; nothing is reported as an assertion.
    AssertCapture asserts;
    PathLines lines;
    unsigned built = 0, failed = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        PcwRandom random(seed);
        OwSet set = Square(0, 0, 8, 8);
        const unsigned walls = 1 + random.Below(12);
        for (unsigned i = 0; i < walls; ++i) {
            double c[4];
            for (double& v : c)
                v = random.Below(9);
            OwAddWall(&set, 0, c[0], c[1], c[2], c[3]);
        }
        // Off the coarse grid, so a seed never lies on a wall.
        const double sx = random.Below(8) + 0.4321, sy = random.Below(8) + 0.5678;
        set.seeds = {{sx, sy, 0}};
        // A seed within the builder's hundredth of a wall may fall on either side.
        const bool seedClear = OwEdgeDistance(set, 0, sx, sy) >= 0.05;
        int ok = 0;
        const std::vector<uint8_t> content = Build(set, &ok);
        if (ok) {
            ++built;
            PathOwner path(PathImportBytes(OwBloatedChunk(set, content)));
            ASSERT_TRUE(path.path) << seed;
            // Against a flood from the seed over a fine raster, away from the walls.
            if (!seedClear)
                continue;
            const Flood flood(set, set.seeds[0].x, set.seeds[0].y);
            unsigned wrong = 0;
            for (unsigned i = 0; i < 1000; ++i) {
                const double x = 8.0 * random.Unit(), y = 8.0 * random.Unit();
                if (OwEdgeDistance(set, 0, x, y) < 0.2)
                    continue;
                const bool found = FindTrapezoid(path.path, PathPointAt((float)x, (float)y)) != nullptr;
                if (found != flood.Reached(x, y) && ++wrong <= 2)
                    ADD_FAILURE() << "seed " << seed << " (" << x << ", " << y << ") reached " << flood.Reached(x, y);
            }
        } else {
            ++failed;
        }
    }
    EXPECT_GT(built, 0u);
    EXPECT_EQ(lines.SeveritiesOf("Failed to build path map").size(), failed);
    EXPECT_TRUE(asserts.Reports().empty());
}

} // namespace

namespace {

// The bridge's two planes as text: every stored field, and the CRC-32 of the bytes.
TEST(PathBuild, BridgeMatchesItsGolden) {
    const std::vector<uint8_t> content = Build(OwBridge());
    std::string text =
        GoldenLine("bytes %zu crc %08x", content.size(), CrcCompute(0, content.data(), (unsigned)content.size()));
    size_t at = 4;
    for (uint32_t plane = 0; plane < U32(content.data()); ++plane) {
        text += GoldenLine("plane %u", plane);
        for (int field = 0; field < 10; ++field) {
            const uint8_t tag = content[at];
            const uint32_t size = U32(&content[at + 1]);
            const uint8_t* b = &content[at + 5];
            const unsigned widths[16] = {32, 8, 44, 1, 16, 12, 4, 0, 0, 9, 4, 8};
            const unsigned width = tag < 12 ? widths[tag] : 1;
            for (uint32_t k = 0; width && k < size / width; ++k) {
                const uint8_t* r = b + k * width;
                switch (tag) {
                    case 0:
                        text += GoldenLine(
                            "  counts seeds %u vertices %u trapezoids %u x %u y %u sinks %u portals %u list %u", U32(r),
                            U32(r + 4), U32(r + 8), U32(r + 12), U32(r + 16), U32(r + 20), U32(r + 24), U32(r + 28));
                        break;
                    case 1:
                    case 11:
                        text += GoldenLine("  %s %u (%g, %g)", tag == 1 ? "vertex" : "seed", k, F32(r), F32(r + 4));
                        break;
                    case 2:
                        text +=
                            GoldenLine("  trapezoid %u above %d %d below %d %d portals %d %d y %g..%g top x %g..%g "
                                          "bottom x %g..%g",
                                          k, (int)U32(r), (int)U32(r + 4), (int)U32(r + 8), (int)U32(r + 12),
                                          (int16_t)(r[16] | r[17] << 8), (int16_t)(r[18] | r[19] << 8), F32(r + 24),
                                          F32(r + 20), F32(r + 28), F32(r + 32), F32(r + 36), F32(r + 40));
                        break;
                    case 3:
                        text += GoldenLine("  root kind %u", r[0]);
                        break;
                    case 4:
                        text += GoldenLine("  x %u vertices %u-%u children %08x %08x", k, U32(r), U32(r + 4),
                                              U32(r + 8), U32(r + 12));
                        break;
                    case 5:
                        text += GoldenLine("  y %u vertex %u children %08x %08x", k, U32(r), U32(r + 4), U32(r + 8));
                        break;
                    case 6:
                        text += GoldenLine("  sink %u trapezoid %u", k, U32(r));
                        break;
                    case 10:
                        text += GoldenLine("  portal list %u trapezoid %u", k, U32(r));
                        break;
                    case 9:
                        text +=
                            GoldenLine("  portal %u count %u first %u target %u pair %u flags %u", k,
                                          r[0] | r[1] << 8, r[2] | r[3] << 8, r[4] | r[5] << 8, r[6] | r[7] << 8, r[8]);
                        break;
                }
            }
            at += 5 + size;
        }
    }
    ExpectSourceFile("Tests/Engine/Map/Golden/PathBridge.txt", text);
}

} // namespace

} // namespace PathBuildTestLocal
