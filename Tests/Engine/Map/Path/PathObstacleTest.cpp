// The obstacle grid's build from zone placements: the cells each obstacle lands in against
// a brute-force cover, the stored widths' limits, bad placements, and the built grid read
// back by the importer agreeing with a brute-force circle test.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/ByteReader.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Zones/Zones.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace PathObstacleTestLocal {

namespace {

// The empty braces leave no field of the placement uninitialised, so a case controls position and
// radius alone.
ZonePlacement Placed(float x, float y, float radius) {
    ZonePlacement p{};
    p.x = x;
    p.y = y;
    p.radius = radius;
    p.scale = 1;
    return p;
}

// Reads the built bytes in their stored order: width, height and obstacle count as 16-bit values,
// then per cell a one-byte count and a 16-bit start index, then x, y and radius for each obstacle.
// A change to the layout written by the build must be mirrored here.
PcwObstacleGrid ReadGrid(const TArray<uint8_t>& content) {
    PcwObstacleGrid grid;
    CByteReader r(content.Data(), content.Count());
    uint16_t count = 0;
    r.U16(&grid.width);
    r.U16(&grid.height);
    r.U16(&count);
    // The cast makes the product unsigned; two 16-bit values would otherwise be multiplied as
    // signed int, which large sizes can overflow.
    for (unsigned i = 0; i < (unsigned)grid.width * grid.height; ++i) {
        uint8_t n = 0;
        uint16_t first = 0;
        r.U8(&n);
        r.U16(&first);
        grid.cells.push_back({n, first});
    }
    for (unsigned i = 0; i < count; ++i) {
        std::array<float, 3> o;
        r.F32(&o[0]);
        r.F32(&o[1]);
        r.F32(&o[2]);
        grid.obstacles.push_back(o);
    }
    // Both checks together require the content to be exactly as long as its own counts say. They
    // are EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.Left(), 0u);
    return grid;
}

PcwObstacleGrid Build(const float rect[4], const std::vector<ZonePlacement>& placements) {
    TArray<uint8_t> content;
    EXPECT_EQ(PathBuildObstacleGrid(rect, placements.data(), (unsigned)placements.size(), &content), 1);
    return ReadGrid(content);
}

} // namespace

TEST(PathObstacleGrid, EveryObstacleLandsInExactlyTheCellsItsSquareTouches) {
    const float rect[4] = {-1000, -500, 3500, 2600}; // 5 x 4 cells, the last ones partial
    // The first placement has half side 100.5 around (-76, 1676), so it spans x -176.5 to 24.5 and
    // y 1575.5 to 1776.5. The cell borders at x = 24 and y = 1576 are each passed by half a unit,
    // which puts it in four cells.
    const std::vector<ZonePlacement> placements = {
        Placed(-1000 + 1024 - 100, 2600 - 1024 + 100, 0.5f), // its square's corner region over a cell corner
        Placed(24, 2600 - 2048, 0),                          // radius 0: no obstacle
        Placed(-1000, 1000, 30),                             // on the western edge
        Placed(3500, -500, 10),                              // on the south-eastern corner
        Placed(1200, 1000, 1500),                            // larger than a cell
        Placed(-1200 - 130, 1000, 30),                       // wholly west of the map
        Placed(-1000 - 129, 1000, 30),                       // reaching one unit over the edge
        Placed(2000, 2000, 5),
    };
    const PcwObstacleGrid grid = Build(rect, placements);
    // 4500 / 1024 is 4.39 and 3100 / 1024 is 3.03; both round up, so the last row holds only 28
    // units of map.
    ASSERT_EQ(grid.width, 5);
    ASSERT_EQ(grid.height, 3 + 1);
    // Brute force: a cell (half-open, 1,024 units, from the north-west corner) lists an
    // obstacle when its square, clipped to the map, overlaps the cell's inside.
    std::vector<std::vector<std::array<float, 3>>> expected(grid.width * grid.height);
    for (const ZonePlacement& p : placements) {
        if (p.radius == 0)
            continue;
        // The square reaches 100 units beyond the radius on each side.
        const float g = p.radius + 100;
        const float x0 = std::max(p.x - g, rect[0]), x1 = std::min(p.x + g, rect[2]);
        const float y0 = std::max(p.y - g, rect[1]), y1 = std::min(p.y + g, rect[3]);
        for (unsigned row = 0; row < grid.height; ++row)
            for (unsigned column = 0; column < grid.width; ++column) {
                const float cx0 = rect[0] + column * 1024.0f, cx1 = cx0 + 1024;
                // Rows count downwards from the map's top edge, so row 0 has the largest y.
                const float cy1 = rect[3] - row * 1024.0f, cy0 = cy1 - 1024;
                // The comparisons are strict, so a square that only touches a cell's border is not
                // listed there. Clipping turns a square wholly outside inside out: the one at x =
                // -1330 gets x0 = -1000 and x1 = -1200.
                if (x0 < x1 && y0 < y1 && x0 < cx1 && x1 > cx0 && y0 < cy1 && y1 > cy0)
                    expected[row * grid.width + column].push_back({p.x, p.y, p.radius});
            }
    }
    uint32_t next = 0;
    for (unsigned cell = 0; cell < expected.size(); ++cell) {
        SCOPED_TRACE(cell);
        // In a cell's pair, first is the number of obstacles and second is the index where they
        // start.
        const unsigned count = grid.cells[cell].first, first = grid.cells[cell].second;
        // An empty cell stores start 0 instead of the running index.
        ASSERT_EQ(first, count ? next : 0u) << "cells are stored row by row";
        // Must stop the test on failure, since the iterators below would otherwise run past the
        // list.
        ASSERT_LE(first + count, grid.obstacles.size());
        const std::vector<std::array<float, 3>> got(grid.obstacles.begin() + first,
                                                    grid.obstacles.begin() + first + count);
        EXPECT_EQ(got, expected[cell]) << "the cell's obstacles in insertion order";
        next += count;
    }
    // No entry is left over that belongs to no cell.
    EXPECT_EQ(next, grid.obstacles.size());
    // The spot checks a reader can follow by hand.
    EXPECT_EQ(grid.cells[0].first, 2u) << "north-west cell: the corner obstacle and the large one";
    EXPECT_EQ(grid.cells[grid.width * grid.height - 1].first, 1u) << "the south-eastern corner";
}

TEST(PathObstacleGrid, WidthsAndBadPlacementsAreLoggedNotWrapped) {
    // Two cells side by side. The valid placements stay inside the first one: x = 500 with radius
    // 5 covers 395 to 605.
    const float rect[4] = {0, 0, 2048, 1024};
    struct Case {
        const char* what;
        std::vector<ZonePlacement> placements;
        unsigned firstCellCount;
        const char* line;
    } cases[] = {
        {"300 in one cell keep 255", std::vector<ZonePlacement>(300, Placed(500, 500, 5)), 255, "more than 255"},
        {"negative radius", {Placed(500, 500, -5), Placed(400, 400, 5)}, 1, "negative or invalid"},
        {"NaN radius", {Placed(500, 500, NAN), Placed(400, 400, 5)}, 1, "negative or invalid"},
        {"infinite centre", {Placed(INFINITY, 500, 5), Placed(400, 400, 5)}, 1, "negative or invalid"},
        {"NaN centre", {Placed(500, NAN, 5)}, 0, "negative or invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built before the grid, because its constructor clears the old lines and starts the
        // capture.
        PathLines lines;
        AssertCapture asserts;
        const PcwObstacleGrid grid = Build(rect, c.placements);
        EXPECT_TRUE(asserts.Reports().empty());
        ASSERT_EQ(grid.cells.size(), 2u);
        // A count of 300 wrapped to one byte would read 44. In the bad-value cases, the valid
        // placement that follows must still be kept.
        EXPECT_EQ(grid.cells[0].first, c.firstCellCount);
        EXPECT_EQ(lines.SeveritiesOf(c.line), std::vector<int>{2}) << "one line at severity 2";
    }
    // 40,000 placements, each in the two cells of its column (200 a cell): 80,000 copies,
    // more than the list's 65,535.
    const float wide[4] = {0, 0, 1024 * 200, 1024 * 2};
    // Centres at y = 1024 sit on the border between the two rows. At 200 a cell the limit of 255
    // is not met, so only the list's limit acts.
    std::vector<ZonePlacement> many;
    for (unsigned i = 0; i < 200; ++i)
        for (unsigned k = 0; k < 200; ++k)
            many.push_back(Placed(i * 1024.0f + 512, 1024, 5)); // each lands in 2 cells
    PathLines lines;
    TArray<uint8_t> content;
    PathBuildObstacleGrid(wide, many.data(), (unsigned)many.size(), &content);
    const PcwObstacleGrid grid = ReadGrid(content);
    EXPECT_EQ(grid.obstacles.size(), 65535u);
    EXPECT_EQ(lines.SeveritiesOf("65535 entries"), std::vector<int>{2});
}

TEST(PathObstacleGrid, ImportedGridAgreesWithBruteForceCircles) {
    const float rect[4] = {0, 0, 5000, 3000};
    PcwRandom random(77);
    std::vector<ZonePlacement> placements;
    for (unsigned i = 0; i < 60; ++i)
        placements.push_back(Placed(random.Unit() * 5400 - 200, random.Unit() * 3400 - 200, random.Unit() * 300));
    TArray<uint8_t> content;
    ASSERT_EQ(PathBuildObstacleGrid(rect, placements.data(), (unsigned)placements.size(), &content), 1);
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 5000, 3000));
    // The importer gets the grid exactly as the build made it, so both must agree on its meaning.
    chunk.obstacles = ReadGrid(content);
    PathOwner path(PathImportBytes(PcwBloated(chunk)));
    ASSERT_TRUE(path.path);
    unsigned blocked = 0;
    for (unsigned i = 0; i < 100000; ++i) {
        // Points keep one unit away from the map's edge, so only obstacles can make them
        // unwalkable.
        const MapPoint p = PathPointAt(1 + random.Unit() * 4998, 1 + random.Unit() * 2998);
        bool inside = false;
        for (const ZonePlacement& o : placements) {
            const float dx = p.x - o.x, dy = p.y - o.y;
            // The plain radius counts here, without the 100 units used for listing cells, and a
            // point exactly on the circle is outside.
            inside = inside || o.radius * o.radius > dx * dx + dy * dy;
        }
        blocked += inside;
        ASSERT_EQ(PathIsWalkable(path.path, rect, p), inside ? 0 : 1) << p.x << ", " << p.y;
    }
    // Without this, a sample that missed the circles would pass without testing them.
    EXPECT_GT(blocked, 1000u) << "the sample meets the obstacles";
}

TEST(PathObstacleGrid, BloatCollectsTheZonesPlacements) {
    // A zone set without zones places nothing: the grid is empty but sized to the map.
    PathBloatInputs inputs{};
    const float rect[4] = {0, 0, 3000, 1024};
    memcpy(inputs.mapRect, rect, sizeof(rect));
    const MapParams params = {0, 0, 3000, 1024, 0, {}};
    ZoneSet* zones = ZnCreate(&params, 0);
    ASSERT_TRUE(zones);
    inputs.zones = zones;
    TArray<uint8_t> content;
    ASSERT_EQ(PathBuildObstaclesFromZones(inputs, &content), 1);
    ZnDestroy(zones);
    const PcwObstacleGrid grid = ReadGrid(content);
    // 3000 / 1024 rounds up to 3, while a height of exactly 1024 gives one row and no extra one.
    EXPECT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 1);
    EXPECT_TRUE(grid.obstacles.empty());
}

} // namespace PathObstacleTestLocal
