// The path object's answers beyond walking and searching, over writer-made chunks: prop
// planes and their closing, the build-check flag, point tests against trapezoids and
// obstacles, the moving-disc obstacle query and the tile map.
#include "Engine/Map/Path/PathLocal.h"

#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>

namespace PathApiTestLocal {

namespace {

// Plane 0 and two layers of prop 7 (planes 1 and 2).
PcwChunk ThreePlanes() {
    PcwChunk chunk;
    chunk.planes = {PcwSquarePlane(0, 0, 100, 100), PcwSquarePlane(0, 0, 50, 50), PcwSquarePlane(50, 50, 100, 100)};
    // Entry i names the prop of plane i. Planes that share a prop become its layers in plane
    // order, so plane 1 is layer 0 of prop 7 and plane 2 is layer 1; swapping entries or planes
    // changes the expected answers below.
    chunk.propList = {0, 7, 7};
    return chunk;
}

// One 1,024-unit cell per obstacle list, over {0, 0, columns x 1024, 1024}.
PcwObstacleGrid RowOfCells(const std::vector<std::vector<std::array<float, 3>>>& cells) {
    PcwObstacleGrid grid;
    grid.width = (uint16_t)cells.size();
    grid.height = 1;
    for (const auto& cell : cells) {
        // The start index is read before this cell's obstacles are appended, so the insert must
        // stay second. Lists of two and two obstacles give (2, 0) and (2, 2). The casts limit a
        // cell to 255 obstacles and a start index to 65,535.
        grid.cells.push_back({(uint8_t)cell.size(), (uint16_t)grid.obstacles.size()});
        grid.obstacles.insert(grid.obstacles.end(), cell.begin(), cell.end());
    }
    return grid;
}

} // namespace

// Checks the lookup both ways, from prop and layer to plane and back. A failed forward lookup
// answers 0, which is also the index of a real plane, while a failed reverse lookup leaves its
// outputs alone and logs.
TEST(PathApi, PropPlanesAndTheirMessages) {
    PathOwner path(PathImportBytes(PcwBloated(ThreePlanes())));
    ASSERT_TRUE(path.path);
    EXPECT_EQ(PathFindPropPlane(path.path, 7, 0), 1u);
    EXPECT_EQ(PathFindPropPlane(path.path, 7, 1), 2u);
    EXPECT_EQ(PathFindPropPlane(path.path, 7, 2), 0u) << "a layer the prop does not have";
    EXPECT_EQ(PathFindPropPlane(path.path, 8, 0), 0u) << "a prop without a walkable layer";

    // Plane 0 is in range but has no prop: both outputs become 0xFFFFFFFF and nothing is logged.
    // Plane 3 is the first index past the three planes and 0xFFFFFFFF the largest possible one;
    // for both the outputs keep their 99.
    struct Case {
        uint32_t plane;
        uint32_t index, layer; // expected; 99 = left unchanged
        bool messages;
    } cases[] = {{0, 0xFFFFFFFF, 0xFFFFFFFF, false}, {1, 7, 0, false}, {2, 7, 1, false}, {3, 99, 99, true},
                 {0xFFFFFFFF, 99, 99, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        // Made anew for every case, so the counts below cover this call alone. A bad index is
        // expected to give two messages, one with each prefix.
        PathLines lines;
        uint32_t index = 99, layer = 99;
        PathGetProp(path.path, c.plane, &index, &layer);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(layer, c.layer);
        EXPECT_EQ(lines.SeveritiesOf("PathGetProp: Map=").size(), c.messages ? 1u : 0u);
        EXPECT_EQ(lines.SeveritiesOf("PathGetProp: mission=").size(), c.messages ? 1u : 0u);
    }
}

TEST(PathApi, BuildCheckAndPointObjects) {
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 100, 100));
    PathOwner current(PathImportBytes(PcwBloated(chunk)));
    // The first path is already imported from its own bytes, so changing the chunk here affects
    // the second import alone.
    chunk.stale = 1;
    PathOwner stale(PathImportBytes(PcwBloated(chunk)));
    ASSERT_TRUE(current.path && stale.path);
    EXPECT_EQ(PathIsBuildCurrent(current.path), 1);
    EXPECT_EQ(PathIsBuildCurrent(stale.path), 0);

    const float seeds[1][2] = {{0, 0}};
    const uint32_t guid[4] = {1, 2, 3, 4};
    // A path made from points has no planes, so the queries below must give their empty answers:
    // 0, a count of 0, or infinity for the obstacle distance.
    PathOwner points(PathCreateFromPoints(guid, 1, seeds));
    ASSERT_TRUE(points.path);
    const float rect[4] = {-100, -100, 100, 100};
    EXPECT_EQ(PathContainsPoint(points.path, PathPointAt(0, 0)), 0);
    EXPECT_EQ(PathIsWalkable(points.path, rect, PathPointAt(0, 0)), 0);
    EXPECT_EQ(PathFindPropPlane(points.path, 0, 0), 0u);
    EXPECT_EQ(PathIsBuildCurrent(points.path), 1);
    float centre[2], radius;
    const float v[2] = {10, 0};
    EXPECT_EQ(PathQueryObstacle(points.path, rect, PathPointAt(0, 0), v, 5, rect, centre, &radius), INFINITY);
    // Starts at 9 so that the 0 expected after the walk has to be written by the call.
    unsigned count = 9;
    MapPoint out[4];
    const float east[2] = {1, 0};
    PathWalkDirect(points.path, PathPointAt(0, 0), east, 10, 1, 4, &count, out);
    EXPECT_EQ(count, 0u);
    PathFindPath(points.path, PathPointAt(0, 0), PathPointAt(10, 0), 100, 4, &count, out);
    EXPECT_EQ(count, 0u);
    uint32_t index = 5, layer = 5;
    PathLines lines;
    PathGetProp(points.path, 0, &index, &layer);
    EXPECT_EQ(index, 5u) << "no planes: plane 0 is out of range too";
}

// The same two probes run three times, with plane 1 open, closed and open again, so the last pair
// shows that closing is fully undone. The probes hold the path by reference and see its state at
// the time of the call.
TEST(PathApi, ClosedPlaneStopsOnlyPortalCrossings) {
    PathOwner path(PathImportBytes(PcwBloated(PcwPortalPlanes())));
    ASSERT_TRUE(path.path);
    const float east[2] = {1, 0};
    // Walks 100 units east from x = 50, so an unhindered walk ends at x = 150 in plane 1 and a
    // stopped one in plane 0. An empty result gives 99, which matches neither expectation.
    auto lastPlane = [&](uint32_t mode) {
        unsigned count = 0;
        MapPoint out[8];
        PathWalkDirect(path.path, PathPointAt(50, 50), east, 100, mode, 8, &count, out);
        return count ? out[count - 1].plane : 99u;
    };
    // A path counts as reaching the goal when its last point lies in plane 1, so a partial path
    // that ends in plane 0 is a failure.
    auto searchReaches = [&]() {
        unsigned count = 0;
        MapPoint out[8];
        PathFindPath(path.path, PathPointAt(50, 50), PathPointAt(150, 50, 1), 1000, 8, &count, out);
        return count && out[count - 1].plane == 1;
    };
    EXPECT_EQ(lastPlane(1), 1u);
    EXPECT_TRUE(searchReaches());
    PathClosePlane(path.path, 1);
    PathClosePlane(path.path, 9); // beyond the planes: nothing
    EXPECT_EQ(lastPlane(1), 0u);
    EXPECT_FALSE(searchReaches());
    EXPECT_EQ(PathContainsPoint(path.path, PathPointAt(150, 50, 1)), 1) << "location still finds the plane";
    PathOpenPlane(path.path, 1);
    EXPECT_EQ(lastPlane(1), 1u);
    EXPECT_TRUE(searchReaches());
}

TEST(PathApi, WalkableInsideTrapezoidsAndOutsideObstacles) {
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 2048, 1024));
    // Each list makes one cell of 1,024 units, so the empty second list is needed to make the grid
    // as wide as the 2,048-unit plane. It also gives x = 1500 a cell without obstacles.
    chunk.obstacles = RowOfCells({{{500, 500, 100}}, {}});
    PathOwner path(PathImportBytes(PcwBloated(chunk)));
    ASSERT_TRUE(path.path);
    const float rect[4] = {0, 0, 2048, 1024};
    // The circle has radius 100 around (500, 500). A point 50 away is blocked, while one exactly
    // 100 away is walkable, so the boundary counts as outside.
    struct Case {
        const char* what;
        MapPoint point;
        int walkable;
    } cases[] = {
        {"inside the circle", PathPointAt(550, 500), 0},
        {"at the centre", PathPointAt(500, 500), 0},
        {"on the circle", PathPointAt(600, 500), 1},
        {"just outside", PathPointAt(500, 600.5f), 1},
        {"another cell", PathPointAt(1500, 500), 1},
        {"outside every trapezoid", PathPointAt(3000, 500), 0},
        {"in the buffer around the plane (would move)", PathPointAt(2060, 500), 0},
        {"on the map's edge (no obstacle test)", PathPointAt(0, 500), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathIsWalkable(path.path, rect, c.point), c.walkable) << c.what;
    MapPoint plane1 = PathPointAt(550, 500, 1);
    EXPECT_EQ(PathIsWalkable(path.path, rect, plane1), 0) << "a plane the data lacks";
}

TEST(PathApi, ObstacleQueryTakesTheFirstCellWithAHit) {
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 2048, 1024));
    // Cell 0 holds A (contact at t = 0.395); cell 1 holds B, nearer to the start (t = 0.095),
    // which only a walk that ignored the cell order would pick.
    chunk.obstacles = RowOfCells({{{900, 500, 10}, {950, 500, 10}}, {{300, 500, 10}, {1500, 900, 50}}});
    PathOwner path(PathImportBytes(PcwBloated(chunk)));
    ASSERT_TRUE(path.path);
    const float rect[4] = {0, 0, 2048, 1024};
    // The expected t is a fraction of the movement vector, not a distance. With a mover of radius
    // 10 the contact is at 900 - 10 - 10 = 880, so t = (880 - 100) / 2000 = 0.39. From (700, 900)
    // it is (1500 - 50 - 700) / 1000 = 0.75. The zero vector gives infinity although its start is
    // 5 units from a centre of radius 10, unlike the moving start inside a circle, which gives 0.
    struct Case {
        const char* what;
        MapPoint start;
        float v[2];
        float radius;
        float t, cx, cy, r;
    } cases[] = {
        {"first cell wins over a nearer one later", PathPointAt(100, 500), {2000, 0}, 0, 0.395f, 900, 500, 10},
        {"the mover's radius counts", PathPointAt(100, 500), {2000, 0}, 10, 0.39f, 900, 500, 10},
        {"starting inside an obstacle", PathPointAt(905, 503), {-10, 0}, 0, 0, 900, 500, 10},
        {"moving away", PathPointAt(1000, 500), {100, 0}, 0, INFINITY, INFINITY, INFINITY, 0},
        {"passing beside", PathPointAt(100, 700), {2000, 0}, 5, INFINITY, INFINITY, INFINITY, 0},
        {"the later cell when the first has none", PathPointAt(700, 900), {1000, 0}, 0, 0.75f, 1500, 900, 50},
        {"zero vector", PathPointAt(895, 500), {0, 0}, 0, INFINITY, INFINITY, INFINITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to 1 because a miss must also write its outputs: an infinite centre and a radius
        // of 0.
        float centre[2] = {1, 1}, radius = 1;
        // Infinity minus infinity is not a number, so a miss is tested by kind and sign instead of
        // by tolerance.
        const float t = PathQueryObstacle(path.path, rect, c.start, c.v, c.radius, rect, centre, &radius);
        if (std::isinf(c.t))
            EXPECT_TRUE(std::isinf(t) && t > 0);
        else
            EXPECT_NEAR(t, c.t, 1e-5f);
        EXPECT_EQ(centre[0], c.cx);
        EXPECT_EQ(centre[1], c.cy);
        EXPECT_EQ(radius, c.r);
    }
    // Bounds that hold only cell 0 end the walk before the obstacle of cell 1; bounds
    // beside the start reach no cell.
    float centre[2], radius;
    const float east[2] = {1000, 0};
    const float west[4] = {0, 0, 1000, 1024}, beside[4] = {5000, 0, 6000, 1024};
    // The same start and vector gave t = 0.75 under the full bounds, so the narrower last
    // rectangle alone accounts for the miss here. The map rectangle in the second argument stays
    // the same.
    EXPECT_TRUE(std::isinf(PathQueryObstacle(path.path, rect, PathPointAt(700, 900), east, 0, west, centre, &radius)));
    EXPECT_TRUE(
        std::isinf(PathQueryObstacle(path.path, rect, PathPointAt(700, 900), east, 0, beside, centre, &radius)));
}

// Tiles are 96 units wide and numbered row by row from the top, the side of the largest y. In the
// first case the square spans y 0 to 100 and so touches the two lowest of 50 rows, 48 and 49: 48 x
// 100 = 4800 is the first cleared index.
TEST(PathApi, TileMapCoversTheRectangleAndClearsTheGroundsTiles) {
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(PcwSquarePlane(0, 0, 100, 100)))));
    ASSERT_TRUE(path.path);
    // The square (0, 0)-(100, 100) reaches two rows of two tiles below the rectangle's top.
    struct Case {
        // In the second case x = 0 lies 4,800 / 96 = 50 columns in, hence tiles 50 and 51. Its
        // height of 144 units is one and a half tiles and gives 2 rows, whereas 10 units give
        // none.
        float rect[4];
        uint32_t columns, rows;
        std::vector<uint32_t> cleared;
    } cases[] = {{{0, 0, 9600, 4800}, 100, 50, {4800, 4801, 4900, 4901}},
                 {{-4800, -96, 4800, 48}, 100, 2, {50, 51}},
                 {{0, 0, 10, 10}, 0, 0, {}}};
    for (const Case& c : cases) {
        // PathGetTileMap takes no rectangle and works from the one set here, so this must come
        // before it.
        MapSeamSetRect(c.rect);
        // Preset to 7 so that the 0 by 0 case proves the sizes are written. The tile loop then
        // runs zero times and the pointer is not read.
        uint32_t dims[2] = {7, 7};
        const uint8_t* tiles = nullptr;
        PathGetTileMap(path.path, dims, &tiles);
        EXPECT_EQ(dims[0], c.columns);
        EXPECT_EQ(dims[1], c.rows);
        for (uint32_t i = 0; i < c.columns * c.rows; ++i) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
            ASSERT_EQ(tiles[i], cleared ? 0 : 1) << i;
        }
    }
    // The rectangle is not part of the path object and would stay set after this test, so it is
    // put back for the tests that follow.
    const float reset[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    MapSeamSetRect(reset);
}

} // namespace PathApiTestLocal
