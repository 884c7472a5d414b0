// The path chunk's input: the gather of the props' pathing records (degenerate pairs,
// portal flags, seeds), the build of all planes with its count check, the faults each
// logged once and survived, and the tile map's span rule against a plain reference.
#include "Engine/Map/Path/PathData.h"

#include "Engine/Map/Props/Props.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Fixtures/HeightFieldWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>
#include <random>

namespace PathDataTestLocal {

const char kLongMessage[] =
    "This map has 3 pathable props but only 2 pathing maps were built. This can happen when there are props that "
    "have nothing but degenerate pathing segments. Check for props that have been placed in ways that would "
    "invalidate their pathing.  For example a horizontal walkable plane that has been rotated making it vertical "
    "would cause this error.Check MapEdit.log for the locations of the degenerate pathing data.";

struct Gathered {
    int ok = 0;
    PathGathered data;
    PathBloatLog log;
};

// Gathers over a flat 12 x 12 field (walkable, one start) and the records.
Gathered Gather(const HfwOutline& outline, std::vector<std::array<float, 2>> starts = {},
                std::function<void(HfwField*)> shape = nullptr, std::vector<PropPortalPoint> portals = {}) {
    HfwField field = HfwFlat(12, 12, 0, -576, 576);
    field.starts = starts.empty() ? std::vector<std::array<float, 2>>{{0, 0}} : starts;
    if (shape)
        shape(&field);
    PathGatherInput in{};
    in.flood.samples[0] = field.across;
    in.flood.samples[1] = field.down;
    in.flood.heights = field.heights.data();
    in.flood.left = field.left;
    in.flood.top = field.top;
    in.flood.startCount = (unsigned)field.starts.size();
    in.flood.starts = (const float(*)[2])field.starts.data();
    in.collisionPointCount = (unsigned)outline.points.size();
    in.collisionPoints = outline.points.data();
    if (portals.empty())
        portals = outline.portals;
    in.portalPointCount = (unsigned)portals.size();
    in.portalPoints = portals.data();
    in.propTableCount = (unsigned)outline.layerProps.size();
    in.propTable = outline.layerProps.data();
    Gathered g;
    g.ok = PathGather(in, &g.log, &g.data);
    return g;
}

int BuildAll(const PathGathered& gathered, TArray<uint8_t>* content) {
    PathBloatLog log;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return PathBuildAll(MAP_STAGE_BLOAT, gathered, &progress, &log, content);
}

TEST(PathData, DegeneratePairsAreDroppedAndAnEmptyPropMapFailsTheCountCheck) {
    HfwOutline outline;
    HfwAddLoop(&outline, 1, {{-200, 200}, {200, 200}, {200, -200}, {-200, -200}}, {0, 0});
    HfwAddDegenerate(&outline, 2, 100, 100);
    PathLines lines;
    Gathered g = Gather(outline);
    ASSERT_EQ(g.ok, 1);
    EXPECT_EQ(lines.SeveritiesOf("Degenerate pathing segment at (100, 100)"), std::vector<int>{LOG_DEBUG});
    EXPECT_EQ(lines.SeveritiesOf("Degenerate pathing segment at (105, 100)"), std::vector<int>{LOG_DEBUG});
    for (const PathSegment& s : g.data.segments)
        EXPECT_LT(s.map, 2);
    TArray<uint8_t> content;
    ArrayAdd(&content, (uint8_t)0xEE);
    EXPECT_EQ(BuildAll(g.data, &content), 0);
    EXPECT_EQ(content.Count(), 1u);
    bool found = false;
    for (const auto& line : g_pathLines)
        found = found || (line.first == LOG_ERROR && line.second == kLongMessage);
    EXPECT_TRUE(found);

    // Without the degenerate prop the same maps build.
    HfwOutline good;
    HfwAddLoop(&good, 1, {{-200, 200}, {200, 200}, {200, -200}, {-200, -200}}, {0, 0});
    Gathered g2 = Gather(good);
    TArray<uint8_t> built;
    ASSERT_EQ(BuildAll(g2.data, &built), 1);
    EXPECT_EQ(built[0], 2); // maps built
}

TEST(PathData, PortalFlagsFollowTheSidesAndTheSwap) {
    struct Case {
        uint32_t recordFlags;
        bool swapped; // the record's point is the lower end
        uint8_t flags;
    } cases[] = {
        {0x0C, false, 1}, {0x0C, true, 2}, {0x14, false, 2}, {0x14, true, 1},
        {0x1C, false, 3}, {0x1C, true, 3}, {0x04, false, 0}, {0x04, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordFlags << (c.swapped ? " swapped" : ""));
        HfwOutline outline;
        const float y0 = c.swapped ? -100.0f : 100.0f;
        outline.points = {{0, y0, 0, 1, 0, 0, 0}, {50, y0, 0, 1, c.recordFlags, 7, 3}, {50, -y0, 0, 1, 0, 0, 0},
                          {0, -y0, 0, 1, 0, 0, 0}, {0, y0, 0, 1, 2, 0, 0}};
        const Gathered g = Gather(outline);
        ASSERT_EQ(g.ok, 1);
        ASSERT_EQ(g.data.portals.size(), 1u);
        EXPECT_EQ(g.data.portals[0].flags, c.flags);
        EXPECT_EQ(g.data.portals[0].map, 1);
        EXPECT_EQ(g.data.portals[0].pairId, 7);
        EXPECT_EQ(g.data.portals[0].targetPlane, 3);
        int portalSegments = 0;
        for (const PathSegment& s : g.data.segments)
            if (s.portal >= 0) {
                ++portalSegments;
                EXPECT_EQ(s.portal, 0);
                EXPECT_EQ(s.start.y, 100); // the upper end first
            }
        EXPECT_EQ(portalSegments, 1);
    }
}

TEST(PathData, PortalIndicesCountFromEachMapsFirstPortal) {
    HfwOutline outline;
    HfwAddBridge(&outline, 1, -300, 100, 300, -100);
    HfwAddBridge(&outline, 2, -300, 400, 300, 200);
    const Gathered g = Gather(outline);
    ASSERT_EQ(g.ok, 1);
    ASSERT_EQ(g.data.portals.size(), 4u);
    std::vector<std::pair<int, int>> mapPortal;
    for (const PathSegment& s : g.data.segments)
        if (s.portal >= 0)
            mapPortal.push_back({s.map, s.portal});
    EXPECT_EQ(mapPortal, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

// A prop's portal to the terrain pairs with the terrain side that the prop's footprint
// carries. The footprint walls off the ground under the prop, so with start points only
// outside it the terrain side is one-sided and both planes build; a start point under the
// prop as well leaves walkable ground on both sides of the portal line, and the map fails.
TEST(PathData, AFootprintGivesTheTerrainSideOfAPropsPortals) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 2>> starts;
        int result;
        int dualSidedLines;
    } cases[] = {
        {"start points outside the footprint", {{-400, 300}, {400, -300}}, 1, 0},
        {"a start point under the deck as well", {{-400, 300}, {0, 0}}, 0, 2}, // one line for each end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HfwOutline outline;
        HfwAddBridge(&outline, 1, -200, 100, 200, -100, true);
        PathLines lines;
        const Gathered g = Gather(outline, c.starts);
        ASSERT_EQ(g.ok, 1);
        // The terrain's two portal edges come first, each naming the deck and its pair id.
        ASSERT_EQ(g.data.portals.size(), 4u);
        EXPECT_EQ(g.data.portals[0].map, 0);
        EXPECT_EQ(g.data.portals[0].targetPlane, 1);
        EXPECT_EQ(g.data.portals[1].map, 0);
        EXPECT_EQ(g.data.portals[1].targetPlane, 1);
        TArray<uint8_t> content;
        EXPECT_EQ(BuildAll(g.data, &content), c.result);
        EXPECT_EQ(lines.SeveritiesOf("Failure: Dual-sided portal singleton").size(), (size_t)c.dualSidedLines);
        if (c.result != 1)
            continue;
        PathOwner path(PathImportBytes(PathWrapPlanes(content)));
        ASSERT_TRUE(path.path);
        EXPECT_EQ(path.Plane(0).portalCount, 2u);
        EXPECT_EQ(path.Plane(1).portalCount, 2u);
        // The terrain under the deck is gone; beside it, it stays.
        EXPECT_EQ(FindTrapezoid(path.path, PathPointAt(-150, 0)), nullptr);
        EXPECT_NE(FindTrapezoid(path.path, PathPointAt(-250, 0)), nullptr);
        EXPECT_NE(FindTrapezoid(path.path, PathPointAt(-150, 0, 1)), nullptr);
    }
}

TEST(PathData, SeedsAreRoundedAndCutToMultiplesOfFour) {
    struct Case {
        float in, out;
    } cases[] = {{-5.5f, -4}, {6, 4}, {131070, 131068}, {-131070, -131068}, {7.5f, 8}, {3, 0}, {-3.9f, -4}};
    for (const Case& c : cases)
        EXPECT_EQ(PathTerrainSeedCoordinate(c.in), c.out) << c.in;
    HfwOutline outline;
    HfwAddLoop(&outline, 1, {{-200, 200}, {200, 200}, {200, -200}, {-200, -200}}, {13.5f, -2.25f});
    const Gathered g = Gather(outline, {{-5.5f, 6}});
    ASSERT_EQ(g.ok, 1);
    ASSERT_EQ(g.data.seeds.size(), 2u);
    EXPECT_EQ(g.data.seeds[0].x, -4);
    EXPECT_EQ(g.data.seeds[0].y, 4);
    EXPECT_EQ(g.data.seeds[0].map, 0);
    // A prop's seed record is taken as it is.
    EXPECT_EQ(g.data.seeds[1].x, 13.5);
    EXPECT_EQ(g.data.seeds[1].y, -2.25);
    EXPECT_EQ(g.data.seeds[1].map, 1);
}

TEST(PathData, FaultsFailOrDropAsDecidedWithOneLineEach) {
    struct Case {
        const char* what;
        std::function<int()> run; // the result the fault leads to
        int result;
        const char* line;
    } cases[] = {
        {"start point out of range",
         [] { return Gather({}, {{131071, 0}}).ok; }, 0, "Path: map index 0: start point (131071, 0) lies outside"},
        {"start point not finite",
         [] { return Gather({}, {{0, NAN}}).ok; }, 0, "Path: map index 0: start point"},
        {"odd portal points",
         [] { return Gather({}, {}, nullptr, {{0, 0}, {96, 0}, {200, 200}}).ok; }, 1,
         "Path: map index 0: 3 portal points, the last one unpaired is dropped"},
        {"no terrain segment",
         [] { return Gather({}, {{-4000, 0}}).ok; }, 0, "Path: map index 0: the terrain flood found no walkable"},
        {"a gap in the map indices",
         [] {
             HfwOutline outline;
             HfwAddLoop(&outline, 2, {{-200, 200}, {200, 200}, {200, -200}, {-200, -200}}, {0, 0});
             Gathered g = Gather(outline);
             TArray<uint8_t> content;
             return g.ok ? BuildAll(g.data, &content) : -1;
         },
         0, "Path: map index 1: the next pathing segments belong to map index 2"},
        {"a repeated simplified point",
         [] {
             std::vector<PathLoopVertex> loop = {{0, 0, 0x20},    {0, 0, 0x20},        {500, 0, 0x20},
                                                 {500, -500, 0x20}, {0, -500, 0x20}, {0, 0, 0x20}};
             PathBloatLog log;
             return (int)PathSimplifyLoop(
                 &loop, [](void*, const PathLoopVertex&, const PathLoopVertex&) { return true; }, nullptr, &log);
         },
         1, "Path: map index 0: a simplified loop repeats the point (0, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathLines lines;
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(lines.SeveritiesOf(c.line), std::vector<int>{LOG_ERROR});
    }
}

TEST(PathData, BuildAllReportsItsProgressOnMapZero) {
    HfwOutline outline;
    HfwAddBuilding(&outline, 1, -300, 300, 300, -300);
    Gathered g = Gather(outline);
    ASSERT_EQ(g.ok, 1);
    std::vector<float> reports;
    MsProgress progress;
    MsProgressInit(&progress, [](void* value, float f) { ((std::vector<float>*)value)->push_back(f); },
                   &reports);
    MsProgressBegin(&progress, 0.5f);
    TArray<uint8_t> content;
    PathBloatLog log;
    ASSERT_EQ(PathBuildAll(MAP_STAGE_BLOAT, g.data, &progress, &log, &content), 1);
    MsProgressEnd(&progress);
    ASSERT_FALSE(reports.empty());
    // Map 0 spans the whole parent task; the later maps add nothing.
    EXPECT_FLOAT_EQ(reports.back(), 0.5f);
    EXPECT_EQ(content[0], 3);
    PathOwner path(PathImportBytes(PathWrapPlanes(content)));
    ASSERT_TRUE(path.path);
    EXPECT_EQ(path->staticData->map.Count(), 3u);
}

// ---- the tile map -------------------------------------------------------------------------------

// The rule as plainly as it reads: per row from the top's row, the span at the row's top
// edge from the top's values plus one row's slope a row, cleared from the left x's column
// for width / 96 + 1 tiles, stopping at the array's end.
std::vector<uint8_t> ReferenceTiles(const std::vector<PathTrapezoid>& traps, float ox, float oy, uint32_t columns,
                                    uint32_t rows) {
    std::vector<uint8_t> tiles((size_t)columns * rows, 1);
    for (const PathTrapezoid& t : traps) {
        if (t.topY == t.bottomY)
            continue;
        const double h = (double)t.topY - t.bottomY;
        const double top = (double)oy - t.topY, bottom = (double)oy - t.bottomY;
        int64_t row = top > 0 ? (int64_t)std::floor(top / 96) : 0;
        double left = t.topLeftX, right = t.topRightX;
        const double dl = 96 * ((double)t.bottomLeftX - t.topLeftX) / h, dr = 96 * ((double)t.bottomRightX - t.topRightX) / h;
        for (; row * 96.0 < bottom && row < (int64_t)rows; ++row, left += dl, right += dr) {
            const int64_t column = left - ox > 0 ? (int64_t)std::floor((left - ox) / 96) : 0;
            const int64_t count = right - left > 0 ? (int64_t)std::floor((right - left) / 96) + 1 : 1;
            for (int64_t i = 0; i < count; ++i) {
                const int64_t at = row * columns + column + i;
                if (at >= (int64_t)tiles.size())
                    break;
                tiles[at] = 0;
            }
        }
    }
    return tiles;
}

PathMap MapOf(std::vector<PathTrapezoid>& traps) {
    PathMap map{};
    map.trapezoidCount = (uint32_t)traps.size();
    map.trapezoids = traps.data();
    return map;
}

TEST(PathData, TileMapClearsWhatTheSpanRuleReaches) {
    // A 9,600 x 4,800 map: 100 x 50 tiles, origin at its north-western corner.
    const float ox = -4800, oy = 2400;
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> x(-5200, 5200), y(-2800, 2800), w(0, 900);
    std::vector<PathTrapezoid> traps;
    for (int i = 0; i < 300; ++i) {
        PathTrapezoid t{};
        t.topY = y(random);
        t.bottomY = t.topY - w(random) / 2;
        t.topLeftX = x(random);
        t.topRightX = t.topLeftX + w(random);
        t.bottomLeftX = t.topLeftX + w(random) - 450;
        t.bottomRightX = std::max(t.bottomLeftX, t.topRightX + w(random) - 450);
        traps.push_back(t);
    }
    PathTrapezoid flat{};
    flat.topY = flat.bottomY = 0;
    flat.topRightX = flat.bottomRightX = 4000;
    traps.push_back(flat); // no height: nothing
    const PathMap map = MapOf(traps);
    std::vector<uint8_t> tiles(100 * 50, 1);
    const float origin[2] = {ox, oy};
    PathBloatLog log;
    PathRasteriseTiles(map, origin, 100, 50, tiles.data(), &log);
    EXPECT_EQ(tiles, ReferenceTiles(traps, ox, oy, 100, 50));
    EXPECT_NE(std::count(tiles.begin(), tiles.end(), 0), 0);
}

TEST(PathData, ATrapezoidAtTheLastTileEndsItsRowThere) {
    PathTrapezoid t{};
    t.topY = -4705; // in the last row of 50 from 0
    t.bottomY = -5000;
    t.topLeftX = t.bottomLeftX = 9504; // the last column
    t.topRightX = t.bottomRightX = 9904;
    std::vector<PathTrapezoid> traps = {t};
    const PathMap map = MapOf(traps);
    std::vector<uint8_t> tiles(100 * 50 + 8, 1); // guard bytes after the array
    const float origin[2] = {0, 0};
    PathLines lines;
    PathBloatLog log;
    PathRasteriseTiles(map, origin, 100, 50, tiles.data(), &log);
    EXPECT_EQ(tiles[100 * 50 - 2], 1); // column 98 is left of 9,504
    EXPECT_EQ(tiles[100 * 50 - 1], 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tiles[100 * 50 + i], 1) << i;
    EXPECT_EQ(lines.SeveritiesOf("reaches past the tile map"), std::vector<int>{LOG_ERROR});
}

} // namespace PathDataTestLocal
