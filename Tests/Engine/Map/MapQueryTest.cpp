// The map's queries of ground, paths and sight on a loaded map: a terrain of 4 x 4 chunks
// rising to +x with four tile kinds by column, path data whose ground plane is a maze of
// 200-unit bricks beside four small planes that belong to four props (a deck 300 units up
// whose file has flags 0x110, two of flags 0x10 | 0x80 and 0x80, one plain with its floor on
// z = 0), and a line of sight scripted through the sight data's query seam. The edges as
// tables: path distances symmetric, capped at maximum + 1, straight within a unit without a
// search; paths from a point to itself, straight walks ending exactly on the goal; a zero
// walk; the altitude outside the rectangle logged and taken one unit inside; decks above and
// below the ground; the surface codes; the line of sight's terrain rule; the ray pick.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace MapQueryTestLocal {

constexpr float kHalf = 6144; // the map rectangle {-6144, -6144, 6144, 6144}: 128 x 128 samples

// The ground rises one unit a sample column toward +x (up is -z); the altitude of a point
// is the highest ground within a unit of it.
float Ground(float x) {
    return -(x + kHalf) / 96.0f;
}
float Altitude(float x) {
    return Ground(x + 1);
}

std::string TerrainBody() {
    TerrainBloated t = TerrainBloated::Flat(128, 128, 0);
    size_t i = 0;
    for (unsigned cy = 0; cy < 4; ++cy)
        for (unsigned cx = 0; cx < 4; ++cx)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned c = 0; c < 32; ++c, ++i) {
                    t.heights[i] = -(float)(32 * cx + c);
                    t.tileIds[i] = (char)((32 * cx + c) % 4);
                }
    t.types = std::string(4, '\0');
    t.flags = std::string("\x00\x0c\x43\xff", 4);
    return t.Body();
}

// Plane 0 the maze {0, 0, 1600, 1600}; planes 1 to 4 the layers of props 0 to 3.
const float kPropAt[4][2] = {{1000, 3000}, {2000, 3000}, {2500, 3000}, {3000, 3000}};
std::string PathBody() {
    PcwChunk chunk;
    chunk.planes = {PcwMakeMaze(8, 8, 200, 200, 7).plane};
    for (const auto& at : kPropAt)
        chunk.planes.push_back(PcwSquarePlane(at[0] - 50, at[1] - 50, at[0] + 50, at[1] + 50));
    chunk.propList = {0, 0, 1, 2, 3};
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    return std::string(bytes.begin(), bytes.end());
}

// A model with a collision floor of half side 50 at z = floor (its file's flags given).
MdlDesc FloorModel(uint32_t classFlags, float floor) {
    MdlDesc d = MdlTestDesc();
    d.geometry.header.classFlags = classFlags;
    d.geometry.collisionMeshes = {MdlTestFloor(50, floor)};
    return d;
}

bool s_sightHit;
float s_sightFraction;
unsigned s_sightQueries;

int ScriptedSight(const float*, const float*, uint32_t, float* fraction, float) {
    ++s_sightQueries;
    if (s_sightHit)
        *fraction = s_sightFraction;
    return s_sightHit ? 1 : 0;
}

class MapQueryTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ExeIoInitialize();
        ModelSetNoTextureWait(1);
        ImgFileBytes texels(16 * 16 * 4, 0x80);
        const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
        Loose("stone.dds", std::string(dds.begin(), dds.end()));
        const std::u16string files[4] = {Loose("deck.mdl", FloorModel(0x110, -300)),
                                         Loose("f90.mdl", FloorModel(0x90, 0)), Loose("f80.mdl", FloorModel(0x80, 0)),
                                         Loose("plain.mdl", FloorModel(0, 0))};
        const std::string map = MapFileWriter()
                                    .Header()
                                    .Params(kHalf)
                                    .Body(MAP_KIND_TERRAIN, TerrainBody())
                                    .Body(MAP_KIND_PATH, PathBody())
                                    .String();
        const std::u16string name = Loose("Query.map", map);
        ASSERT_EQ(MapCreate(name.c_str(), nullptr, nullptr), 1);
        Props* props = MapGetContext()->props;
        for (unsigned i = 0; i < 4; ++i) {
            IProps::Prop* prop = PropsTestAdd(props, files[i].c_str(), PropsTestAt(kPropAt[i][0], kPropAt[i][1]));
            ASSERT_TRUE(prop);
            PropsCreatePropModel(props, prop);
            ASSERT_TRUE(prop->model);
            for (unsigned wait = 0; wait < 2000 && !ModelIsLoaded(prop->model); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(ModelIsLoaded(prop->model));
        }
        s_sightHit = false;
        s_sightQueries = 0;
        StSetQuerySeam(ScriptedSight);
    }
    void TearDown() override {
        StSetQuerySeam(nullptr);
        MapDestroy();
        ModelSetNoTextureWait(0);
        MdlApiFixture::TearDown();
    }
};

float Distance(const MapPoint& a, const MapPoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

TEST_F(MapQueryTest, PathDistancesAreSymmetricCappedAndStraightWithinAUnit) {
    const float maximum = 2000;
    const struct {
        const char* what;
        MapPoint a, b;
        uint32_t straight;
        float low, high; // the answer lies in [low, high]
    } cases[] = {
        {"through the maze, on one row: longer than straight", {150, 100, 0, 0}, {250, 100, 0, 0}, 0, 100.5f,
         maximum + 1},
        {"through the maze, across rows", {150, 100, 0, 0}, {650, 700, 0, 0}, 0, 781, maximum + 1},
        {"the straight flag", {150, 100, 0, 0}, {250, 100, 0, 0}, 1, 100, 100},
        {"a unit apart, off the plane: no search", {1700, 100, 0, 0}, {1701, 100, 0, 0}, 0, 1, 1},
        {"1.5 apart off the plane: searched, no way", {1700, 100, 0, 0}, {1701.5f, 100, 0, 0}, 0, maximum + 1,
         maximum + 1},
        {"another plane without a way", {100, 100, 0, 0}, {2000, 3000, 2, 0}, 0, maximum + 1, maximum + 1},
        {"far beyond the maximum", {100, 100, 0, 0}, {1500, 1500, 0, 0}, 0, 0, maximum + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float ab = MapQueryPathDistance(c.a, c.b, maximum, c.straight);
        const float ba = MapQueryPathDistance(c.b, c.a, maximum, c.straight);
        EXPECT_EQ(ab, ba);
        EXPECT_GE(ab, c.low);
        EXPECT_LE(ab, c.high);
    }
    EXPECT_EQ(MapQueryPathDistance({100, 100, 0, 0}, {1500, 1500, 0, 0}, 100, 0), 101.0f);
}

TEST_F(MapQueryTest, PathsAndWalks) {
    MapPoint points[16];
    uint32_t count = 99;
    const MapPoint here = {120, 130, 0, 0};
    MapFindPath(here, here, 5000, 16, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, here.x);
    EXPECT_EQ(points[0].y, here.y);

    // A goal in plain sight: the straight walk, ending exactly on it, once.
    const MapPoint sight = {170, 160, 0, 0};
    MapFindPath(here, sight, 5000, 16, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(points[count - 1].x, sight.x);
    EXPECT_EQ(points[count - 1].y, sight.y);
    EXPECT_EQ(points[count - 1].plane, sight.plane);
    if (count >= 2) {
        EXPECT_FALSE(points[count - 2].x == sight.x && points[count - 2].y == sight.y) << "merged";
    }

    // Behind the wall between two bricks of a row: a search, which also ends on the goal.
    const MapPoint behind = {250, 100, 0, 0};
    MapFindPath({150, 100, 0, 0}, behind, 5000, 16, &count, points);
    ASSERT_GE(count, 2u);
    EXPECT_NEAR(points[count - 1].x, behind.x, 0.01f);
    EXPECT_NEAR(points[count - 1].y, behind.y, 0.01f);

    // A zero direction walks nowhere: the start, once.
    const float zero[2] = {0, 0};
    MapWalkDirect(here, zero, MAP_WALK_STOP_AT_WALL, 16, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, here.x);
    EXPECT_EQ(points[0].y, here.y);
    // A walk into the brick's wall stops on it, short of its length.
    const float east[2] = {500, 0};
    MapWalkDirect({150, 100, 0, 0}, east, MAP_WALK_STOP_AT_WALL, 16, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_LE(Distance({150, 100, 0, 0}, points[count - 1]), 51.0f);

    EXPECT_TRUE(MapIsPointWalkable(here));
    EXPECT_FALSE(MapIsPointWalkable({1700, 100, 0, 0}));
    EXPECT_EQ(MapContainsPoint(here), 1);
    EXPECT_EQ(MapIsPathInSync(), 1);
}

TEST_F(MapQueryTest, AltitudesOfGroundAndDecks) {
    float altitude = 1, normal[3];
    // Outside the rectangle: logged, and answered one unit inside it.
    {
        LogCapture log;
        EXPECT_TRUE(MapQueryAltitude({kHalf + 10, 0, 0, 0}, 0, &altitude, normal));
        bool logged = false;
        for (const std::string& line : g_logged)
            logged |= line.find("MapQueryAltitude() invalid params point=(6154.000000,0.000000,0) "
                                "mapRect=(-6144.000000,-6144.000000,6144.000000,6144.000000)") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    const float inside[2] = {kHalf - 1, 0};
    EXPECT_EQ(altitude, MapGetTerrainAltitude(inside, 0));

    const struct {
        const char* what;
        MapPoint point;
        float altitude;
    } cases[] = {
        {"the ground", {500, 500, 0, 0}, Altitude(500)},
        {"the deck, above the ground", {1000, 3000, 1, 0}, -300},
        {"a floor below the ground: the ground", {3000, 3000, 4, 0}, Altitude(3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        normal[0] = normal[1] = normal[2] = 9;
        EXPECT_TRUE(MapQueryAltitude(c.point, 0, &altitude, normal));
        EXPECT_NEAR(altitude, c.altitude, 0.01f);
        EXPECT_NEAR(MapGetAltitude(c.point, 0), c.altitude, 0.01f);
        if (c.point.plane) {
            EXPECT_EQ(normal[2], -1.0f);
        } else {
            EXPECT_LT(normal[2], -0.99f);
            EXPECT_LT(normal[0], 0.0f) << "the ground rises toward +x";
        }
    }
    float ground[3];
    MapGetGroundNormal({1000, 3000, 1, 0}, 0, ground);
    EXPECT_EQ(ground[2], -1.0f);
}

TEST_F(MapQueryTest, SurfaceCodes) {
    const struct {
        const char* what;
        MapPoint point;
        uint32_t code;
    } cases[] = {
        {"deck of flags 0x110", {0, 0, 1, 0}, 0x1C},
        {"flags 0x90", {0, 0, 2, 0}, 0x28},
        {"flags 0x80", {0, 0, 3, 0}, 0x0C},
        {"no flag", {0, 0, 4, 0}, 0},
        {"tile flags 0", {-kHalf + 96 * 40, 0, 0, 0}, 4},
        {"tile flags 0x0c", {-kHalf + 96 * 41, 0, 0, 0}, 0x0C},
        {"tile flags 0x43", {-kHalf + 96 * 42, 0, 0, 0}, 4},
        {"tile flags 0xff", {-kHalf + 96 * 43, 0, 0, 0}, 0x3C},
        {"off the terrain", {kHalf + 500, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MapGetSurfaceType(c.point), c.code);
    }
}

TEST_F(MapQueryTest, TheLineOfSightAndTheTerrain) {
    const float same[3] = {10, 20, -30};
    float distance = 7;
    EXPECT_EQ(MapQueryLineOfSight(same, same, 0x1C, &distance, 0), 0);
    EXPECT_EQ(s_sightQueries, 0u) << "equal points ask nothing";
    EXPECT_EQ(distance, 7);

    // The segment meets the rising ground at about 0.437 of its way.
    const float from[3] = {-1000, 10, -500}, to[3] = {1000, 10, 500};
    const float ground = (1000 - kHalf / 49) / 2000;
    const struct {
        const char* what;
        uint32_t flags;
        bool sightHit;
        float sightFraction;
        int result;
        float distance;
    } cases[] = {
        {"nothing asked of the terrain, no block", 0x0C, false, 0, 0, 7},
        {"the sight's block alone", 0x0C, true, 0.9f, 1, 0.9f},
        {"the terrain alone", 0x1C, false, 0, 1, ground},
        {"the terrain nearer than the sight", 0x1C, true, 0.9f, 1, ground},
        {"the sight nearer than the terrain", 0x1C, true, 0.2f, 1, 0.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_sightHit = c.sightHit;
        s_sightFraction = c.sightFraction;
        distance = 7;
        EXPECT_EQ(MapQueryLineOfSight(from, to, c.flags, &distance, 0), c.result);
        EXPECT_NEAR(distance, c.distance, 0.01f);
    }
}

TEST_F(MapQueryTest, TheRayPickFindsDecksThenTheGround) {
    Props* props = MapGetContext()->props;
    ArrayAdd(&props->visibleList, props->propArray[0]);
    const float down[3] = {0, 0, 1}, upward[3] = {0, 0, -1};
    const struct {
        const char* what;
        float origin[3];
        const float* direction;
        int hit;
        uint32_t plane;
        float point[3];
    } cases[] = {
        {"the deck", {1000, 3000, -1000}, down, 1, 1, {1000, 3000, -300}},
        {"the ground beside it", {500, 500, -1000}, down, 1, 0, {500, 500, Ground(500)}},
        {"the sky", {500, 500, -1000}, upward, 0, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t plane = 99;
        float point[3] = {9, 9, 9};
        EXPECT_EQ(MapIntersectRay(c.origin, c.direction, &plane, point), c.hit);
        EXPECT_EQ(plane, c.plane);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_NEAR(point[i], c.point[i], 0.05f);
    }
}

TEST_F(MapQueryTest, TheGridElements) {
    const struct {
        unsigned element;
        float size;
    } cases[] = {{0, 3072}, {1, 96}};
    for (const auto& c : cases) {
        float size[2] = {0, 0};
        MapGetElementSize(size, c.element);
        EXPECT_EQ(size[0], c.size);
        EXPECT_EQ(size[1], c.size);
    }
    uint32_t rect[4];
    MapGetTerrainVertexRect(rect);
    EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{0, 0, 129, 129}));
    float world[4];
    MapGetRect(world);
    EXPECT_EQ(std::vector<float>(world, world + 4), (std::vector<float>{-kHalf, -kHalf, kHalf, kHalf}));
    const float some[4] = {0, 0, 500, 500};
    uint32_t vertexRect[4];
    EXPECT_EQ(MapWorldToVertexRect(some, 1, vertexRect, nullptr, nullptr), 1);
    const float off[4] = {kHalf + 1000, 0, kHalf + 2000, 500};
    EXPECT_EQ(MapWorldToVertexRect(off, 1, vertexRect, nullptr, nullptr), 0);
}

TEST(MapQueryDeathTest, CallerFaultsAreAsserted) {
    float size[2];
    const float rect[4] = {0, 0, 100, 100};
    EXPECT_ASSERT_DEATH(MapGetElementSize(size, 2), "element < MAP_ELEMENTS");
    EXPECT_ASSERT_DEATH(MapWorldToVertexRect(rect, 1, nullptr, nullptr, nullptr), "vertexRect");
    MapPoint points[2];
    uint32_t count;
    const float east[2] = {1, 0};
    EXPECT_ASSERT_DEATH(MapWalkDirect({0, 0, 0, 0}, east, 0, 0, &count, points), "maxCount");
    EXPECT_ASSERT_DEATH(MapFindPath({0, 0, 0, 0}, {5, 5, 0, 0}, 10, 2, nullptr, points), "pathCount");
    EXPECT_ASSERT_DEATH(MapFindPath({0, 0, 0, 0}, {5, 5, 0, 0}, 10, 2, &count, nullptr), "pathArray");
    float centre[2];
    EXPECT_ASSERT_DEATH(MapQueryObstacle({0, 0, 0, 0}, east, 1, rect, centre, nullptr), "obstacleRadius");
}

} // namespace MapQueryTestLocal
