// The terrain flood over small height fields: the slope classes by terrain kind and map
// flag, the forced cells, the step limit on steep triangles, the border ring and closed
// loops, repeated regions; the loop simplification's chord, spike and size rules on
// crafted loops; and the shuffle's order.
#include "Engine/Map/Path/PathData.h"

#include "Engine/Map/Props/Props.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Fixtures/HeightFieldWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>

namespace PathFloodTestLocal {

struct FloodRun {
    PathFloodTrace trace;
    std::vector<PathSegment> segments;
    // Flags of the triangle `half` of the cell whose top-left corner is sample (sx, sy).
    uint32_t Flags(uint32_t sx, uint32_t sy, unsigned half) const {
        return trace.flags[((size_t)(sy + 1) * trace.columns + sx + 1) * 2 + half];
    }
    float Slope(uint32_t sx, uint32_t sy, unsigned half) const {
        return trace.slopes[((size_t)(sy + 1) * trace.columns + sx + 1) * 2 + half];
    }
};

FloodRun Flood(const HfwField& field, uint32_t kind = 0, uint32_t mapFlags = 0,
               const std::vector<PropPortalPoint>& portals = {}) {
    PathFloodInput in{};
    in.terrainKind = kind;
    in.mapFlags = mapFlags;
    in.samples[0] = field.across;
    in.samples[1] = field.down;
    in.heights = field.heights.data();
    in.left = field.left;
    in.top = field.top;
    in.startCount = (unsigned)field.starts.size();
    in.starts = (const float(*)[2])field.starts.data();
    in.portalPointCount = (unsigned)portals.size();
    in.portalPoints = portals.data();
    FloodRun run;
    PathBloatLog log;
    PathFloodTerrain(in, &log, &run.segments, &run.trace);
    return run;
}

constexpr uint32_t kClass = PATH_TRI_BLOCKED | PATH_TRI_STEEP;

TEST(PathFlood, SlopesClassifyByTerrainKindHeightAndMapFlag) {
    struct Case {
        const char* what;
        uint32_t kind, mapFlags;
        double degrees; // the ramp's slope; 0 for a flat field
        float base;     // added to every height
        uint32_t expected;
    } cases[] = {
        {"kind 0 at 29 degrees", 0, 0, 29, 0, 0},
        {"kind 0 at 31 degrees is steep", 0, 0, 31, 0, PATH_TRI_STEEP},
        {"kind 0 at 34 degrees is steep", 0, 0, 34, 0, PATH_TRI_STEEP},
        {"kind 0 at 36 degrees is blocked", 0, 0, 36, 0, PATH_TRI_BLOCKED},
        {"kind 1 as kind 0", 1, 0, 31, 0, PATH_TRI_STEEP},
        {"kind 2 at 39 degrees", 2, 0, 39, 0, 0},
        {"kind 2 at 41 degrees is steep", 2, 0, 41, 0, PATH_TRI_STEEP},
        {"kind 2 at 44 degrees is steep", 2, 0, 44, 0, PATH_TRI_STEEP},
        {"kind 2 at 46 degrees is blocked", 2, 0, 46, 0, PATH_TRI_BLOCKED},
        {"flat above 40 is blocked", 0, 0, 0, 40.5f, PATH_TRI_BLOCKED},
        {"flat at 40 is open", 0, 0, 0, 40, 0},
        {"map flag 0: first vertex at 0 walks any slope", 0, 1, 60, 0, 0},
        {"map flag 0: above 40 too", 0, 1, 0, 41, 0},
        {"map flag 0: first vertex below 0 keeps its class", 0, 1, 60, -10000, PATH_TRI_BLOCKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HfwField field = HfwFlat(4, 4, 0);
        if (c.degrees > 0)
            HfwRamp(&field, 1, 4, c.degrees);
        for (float& h : field.heights)
            h += c.base;
        const FloodRun run = Flood(field, c.kind, c.mapFlags);
        for (unsigned half = 0; half < 2; ++half) {
            EXPECT_EQ(run.Flags(0, 0, half) & kClass, c.expected) << half;
            // The normal's length comes from the fast reciprocal square root (within 0.4 %):
            // a few degrees of error on flat ground, under half a degree from 25 degrees on.
            EXPECT_NEAR(run.Slope(0, 0, half), c.degrees * M_PI / 180, c.degrees < 25 ? 0.09 : 0.008) << half;
        }
        // The last interior column and row copy their neighbours.
        EXPECT_EQ(run.Flags(3, 1, 0), run.Flags(2, 1, 0));
        EXPECT_EQ(run.Flags(1, 3, 1), run.Flags(1, 2, 1));
    }
}

TEST(PathFlood, AStartInsideABlockedAreaFloodsItsForcedCell) {
    HfwField field = HfwFlat(9, 9, 100); // all above 40: blocked
    field.starts = {{field.X(4.5), field.Y(4.5)}};
    const FloodRun run = Flood(field);
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 9; ++x)
            for (unsigned half = 0; half < 2; ++half) {
                const uint32_t flags = run.Flags(x, y, half);
                const bool start = x == 4 && y == 4, near = x >= 2 && x <= 6 && y >= 2 && y <= 6;
                EXPECT_EQ(flags, start ? 0x34u : near ? 0x21u : 0x01u) << x << "," << y << "," << half;
            }
}

TEST(PathFlood, PortalLinesForceTheCellsTheyCross) {
    HfwField field = HfwFlat(12, 12, 100);
    field.starts = {{field.X(2.5), field.Y(5.5)}};
    // A line along row 5 from column 2 to column 8 opens a corridor the start floods.
    const FloodRun run = Flood(field, 0, 0, {{field.X(2.5), field.Y(5.5)}, {field.X(8.5), field.Y(5.5)}});
    for (uint32_t x = 2; x <= 8; ++x)
        EXPECT_EQ(run.Flags(x, 5, 0), 0x34u) << x;
    EXPECT_EQ(run.Flags(9, 5, 0) & PATH_TRI_FLOODED, 0u);
    EXPECT_EQ(run.Flags(5, 4, 0) & PATH_TRI_FLOODED, 0u);
}

TEST(PathFlood, SteepTrianglesAreEnteredOnlyWithinTheStepLimit) {
    struct Case {
        uint32_t kind;
        double approach, steep; // degrees of the two ramps
        bool entered;
    } cases[] = {
        {0, 20, 32, true},  {0, 10, 32, false}, {0, 0, 32, false},
        {2, 35, 42, true},  {2, 30, 42, false}, {1, 18, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << ": " << c.approach << " then " << c.steep);
        HfwField field = HfwFlat(16, 6, 0);
        if (c.approach > 0)
            HfwRamp(&field, 4, 8, c.approach);
        HfwRamp(&field, 8, 12, c.steep);
        for (float& h : field.heights)
            h -= 3000; // all below 40: only the slopes decide
        field.starts = {{field.X(1.5), field.Y(2.5)}};
        const FloodRun run = Flood(field, c.kind);
        // Cells 7 to 10 hold the steep ramp.
        EXPECT_EQ(run.Flags(8, 2, 0) & kClass, (uint32_t)PATH_TRI_STEEP);
        EXPECT_EQ((run.Flags(8, 2, 0) & PATH_TRI_FLOODED) != 0, c.entered);
        EXPECT_EQ((run.Flags(1, 2, 0) & PATH_TRI_FLOODED) != 0, true);
    }
}

TEST(PathFlood, TheBorderNeverFloodsAndEveryLoopCloses) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        HfwField field = HfwFlat(40, 30, 0);
        HfwHills(&field, seed, 12, 400, 5);
        HfwCliff(&field, 30, 300);
        field.starts = {{field.X(3.5), field.Y(3.5)}, {field.X(35.5), field.Y(20.5)}, {field.X(20.5), field.Y(25.5)}};
        const FloodRun run = Flood(field);
        const PathFloodTrace& t = run.trace;
        for (uint32_t r = 0; r < t.rows; ++r)
            for (uint32_t c = 0; c < t.columns; ++c) {
                if (r == 0 || c == 0 || r + 1 == t.rows || c + 1 == t.columns) {
                    for (unsigned half = 0; half < 2; ++half)
                        ASSERT_EQ(t.flags[((size_t)r * t.columns + c) * 2 + half], (uint32_t)PATH_TRI_BLOCKED);
                }
            }
        ASSERT_FALSE(t.traced.empty());
        for (const auto& loop : t.traced) {
            ASSERT_GE(loop.size(), 4u);
            EXPECT_EQ(loop.front().x, loop.back().x);
            EXPECT_EQ(loop.front().y, loop.back().y);
        }
        // The simplified loops close too, and their segments are the terrain's.
        size_t begin = 0, pieces = 0;
        for (size_t i = 0; i < t.loops.size(); ++i)
            if (t.loops[i].flags == PATH_LOOP_END) {
                EXPECT_GE(i - begin, 4u);
                EXPECT_EQ(t.loops[begin].x, t.loops[i - 1].x);
                EXPECT_EQ(t.loops[begin].y, t.loops[i - 1].y);
                pieces += i - begin - 1;
                begin = i + 1;
            }
        EXPECT_EQ(run.segments.size(), pieces);
        for (const PathSegment& s : run.segments) {
            EXPECT_EQ(s.map, 0);
            EXPECT_EQ(s.portal, -1);
        }
    }
}

// The sorted trapezoids of a built terrain plane.
std::vector<std::array<float, 6>> BuiltTrapezoids(const std::vector<PathSegment>& segments,
                                                  const std::vector<PathSeed>& seeds) {
    PathGathered gathered;
    gathered.segments = segments;
    gathered.seeds = seeds;
    TArray<uint8_t> content;
    PathBloatLog log;
    EXPECT_EQ(PathBuildAll(MAP_STAGE_BLOAT, gathered, nullptr, &log, &content), 1);
    PathOwner path(PathImportBytes(PathWrapPlanes(content)));
    std::vector<std::array<float, 6>> out;
    if (!path.path)
        return out;
    const PathMap& map = path.Plane(0);
    for (uint32_t i = 0; i < map.trapezoidCount; ++i) {
        const PathTrapezoid& t = map.trapezoids[i];
        out.push_back({t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX});
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PathFlood, TwoStartsInOneRegionGiveItsSegmentsTwiceAndTheSameMap) {
    HfwField field = HfwFlat(20, 14, 0);
    HfwPlateau(&field, 8, 4, 12, 9, 500); // a block in the middle: an inner loop too
    const std::array<float, 2> a = {field.X(2.5), field.Y(2.5)}, b = {field.X(16.5), field.Y(11.5)};
    field.starts = {a};
    const FloodRun one = Flood(field);
    field.starts = {a, b};
    const FloodRun two = Flood(field);
    ASSERT_FALSE(one.segments.empty());
    EXPECT_EQ(two.segments.size(), 2 * one.segments.size());
    const std::vector<PathSeed> seeds = {{a[0], a[1], 0}};
    const auto built = BuiltTrapezoids(one.segments, seeds);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(BuiltTrapezoids(two.segments, seeds), built);
}

// ---- the simplification, on crafted loops ------------------------------------------------------------

std::vector<PathLoopVertex> Loop(const std::vector<std::array<float, 2>>& points, uint32_t flags = 0) {
    std::vector<PathLoopVertex> loop;
    for (const auto& p : points)
        loop.push_back({p[0], p[1], flags});
    loop.push_back(loop.front());
    return loop;
}

bool Holds(const std::vector<PathLoopVertex>& loop, float x, float y) {
    return std::any_of(loop.begin(), loop.end(), [&](const PathLoopVertex& v) { return v.x == x && v.y == y; });
}

bool AlwaysCrosses(void*, const PathLoopVertex&, const PathLoopVertex&) {
    return true;
}

TEST(PathFlood, ChordLimitsDecideWhichVerticesStay) {
    // A square of side 960 (clockwise, y up) whose north edge carries the crafted vertices.
    auto square = [](std::vector<std::array<float, 2>> north) {
        std::vector<std::array<float, 2>> points = {{0, 0}};
        points.insert(points.end(), north.begin(), north.end());
        for (std::array<float, 2> p : {std::array<float, 2>{960, 0}, {960, -960}, {0, -960}})
            points.push_back(p);
        return Loop(points);
    };
    struct Case {
        const char* what;
        std::vector<PathLoopVertex> loop;
        float x, y;
        bool kept;
    } cases[] = {
        {"a bump 136 away is cut", square({{480, 136}}), 480, 136, false},
        {"a bump 137 away stays", square({{480, 137}}), 480, 137, true},
        {"three bumps summing to 300 are cut", square({{240, 100}, {480, 100}, {720, 100}}), 720, 100, false},
        {"three bumps summing to 303 stay", square({{240, 101}, {480, 101}, {720, 101}}), 720, 101, true},
        // From (0, 0), chords to the raised vertices leave (100, 0) on their right: after
        // six failures the seventh candidate (300, -1) passes; after seven the search stops.
        {"six failures, then a chord", square({{100, 0}, {120, 10}, {140, 10}, {160, 10}, {180, 10}, {200, 10},
                                                {220, 10}, {300, -1}}),
         100, 0, false},
        {"seven failures end the anchor", square({{100, 0}, {120, 10}, {140, 10}, {160, 10}, {180, 10}, {200, 10},
                                                   {220, 10}, {240, 10}, {300, -1}}),
         100, 0, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathBloatLog log;
        ASSERT_TRUE(PathSimplifyLoop(&c.loop, nullptr, nullptr, &log));
        EXPECT_EQ(Holds(c.loop, c.x, c.y), c.kept);
        EXPECT_TRUE(Holds(c.loop, 960, -960));
    }
}

TEST(PathFlood, SpikesMoveOntoTheLongerLegAndSmallLoopsDisappear) {
    // The spike vertex q = (500, y) between a predecessor and a successor on the north edge.
    struct Case {
        const char* what;
        std::array<float, 2> before, spike, after, ends; // ends: where q ends up
    } cases[] = {
        // u = (-100, 400), w = (100, 400): cos^2 0.78 > 0.75; equal legs, so along w.
        {"sharp", {400, 0}, {500, -400}, {600, 0}, {588, -47}},
        // u = (-300, 300), w = (300, 400): cos^2 0.02.
        {"wide", {200, 0}, {500, -300}, {800, 100}, {500, -300}},
        // u = (-30, 100), w = (30, 100): cos^2 0.70, legs within 136: along w.
        {"short and sharp", {470, 0}, {500, -100}, {530, 0}, {525, -17}},
        // The same angle with legs longer than 136 stays.
        {"long and sharp", {440, 0}, {500, -200}, {560, 0}, {500, -200}},
        // u = (-100, 100), w = (60, 100): cos^2 0.06.
        {"short but wide", {400, 0}, {500, -100}, {560, 0}, {500, -100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every chord crosses a forced cell: the chord step keeps every vertex.
        std::vector<PathLoopVertex> loop =
            Loop({{0, 0}, c.before, c.spike, c.after, {1000, 0}, {1000, -1000}, {0, -1000}}, PATH_TRI_NEAR_FORCED);
        PathBloatLog log;
        ASSERT_TRUE(PathSimplifyLoop(&loop, AlwaysCrosses, nullptr, &log));
        EXPECT_TRUE(Holds(loop, c.ends[0], c.ends[1]));
        EXPECT_EQ(Holds(loop, c.spike[0], c.spike[1]), c.ends == c.spike);
    }

    // A loop of one cell simplifies to fewer than 4 vertices and disappears; so does one of 2.
    PathBloatLog log;
    std::vector<PathLoopVertex> cell = Loop({{0, 0}, {96, 0}, {96, -96}, {0, -96}});
    EXPECT_FALSE(PathSimplifyLoop(&cell, nullptr, nullptr, &log));
    EXPECT_TRUE(cell.empty());
    std::vector<PathLoopVertex> tiny = {{0, 0, 0}, {0, 0, 0}};
    EXPECT_FALSE(PathSimplifyLoop(&tiny, nullptr, nullptr, &log));
}

TEST(PathFlood, ShuffleFollowsTheSeededGenerator) {
    std::vector<PathSegment> segments;
    for (int i = 0; i < 10; ++i) {
        PathSegment s{};
        s.start.x = i;
        segments.push_back(s);
    }
    PathShuffleSegments(&segments);
    // From 123459876: 48271 x mod (2^31 - 1), then for i = 9..0 swap i with r mod 10.
    const int expected[10] = {1, 7, 9, 8, 6, 3, 5, 0, 2, 4};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(segments[i].start.x, expected[i]) << i;
}

} // namespace PathFloodTestLocal
