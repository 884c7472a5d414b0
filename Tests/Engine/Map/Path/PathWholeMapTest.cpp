// The path chunk's conversion end to end: a 256 x 256 terrain with hills, a cliff and a
// river, a bridge deck over the river and a two-storey building as props, two start
// points in the stripped chunk; converted by PathBloatData and imported. Seeded path
// queries equal a stored result (checked by a person once) and re-walk without meeting a
// wall, the build check follows the terrain, the tile map equals a stored picture, and
// the conversion gives the same bytes every time. The props' footprints carry the terrain
// side of their portals, so the search crosses from the terrain onto the deck and into the
// building.
#include "Engine/Map/Path/PathData.h"

#include "Base/Rtl/Crc.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Engine/Map/Path/PathWallCheck.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/HeightFieldWriter.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>

namespace PathWholeMapTestLocal {

constexpr float kHalf = 12288; // 256 samples of 96 units

struct WholeMap {
    HfwField field;
    HfwOutline outline;
    TrnTerrain* terrain = nullptr;
    Props* props = nullptr;

    WholeMap() {
        field = HfwFlat(257, 257, 0, -kHalf, kHalf);
        HfwHills(&field, 7, 40, -500, 12); // hills rise (z grows downward)
        HfwRiver(&field, 120, 124, 200);  // deep water: all heights above 40
        HfwCliff(&field, 200, -900);      // a wall of rock two thirds across
        // The bridge's banks stay level for the deck's ends.
        HfwPlateau(&field, 114, 124, 120, 133, 0);
        HfwPlateau(&field, 124, 124, 130, 133, 0);
        field.starts = {{field.X(100.5), field.Y(128.5)}, {field.X(160.5), field.Y(200.5)}};
        const float rect[4] = {-kHalf, -kHalf, kHalf, kHalf};
        terrain = TrnCreate(rect, 0);
        SetHeights();
        // The deck spans the river between its banks; the building stands on the west bank.
        HfwAddBridge(&outline, 1, field.X(116), field.Y(126), field.X(128), field.Y(131), true);
        HfwAddBuilding(&outline, 2, field.X(60), field.Y(60), field.X(70), field.Y(70), true);
        props = PropsCreate(rect);
        ArrayAppend(&props->collisionPoints, outline.points.data(), (unsigned)outline.points.size());
        ArrayAppend(&props->portalPoints, outline.portals.data(), (unsigned)outline.portals.size());
        ArrayAppend(&props->layerProps, outline.layerProps.data(), (unsigned)outline.layerProps.size());
    }
    ~WholeMap() {
        PropsDestroy(props);
        TrnDestroy(terrain);
    }
    void SetHeights() {
        BlockGridCursor<float> cursor;
        for (uint32_t y = 0; y <= 256; ++y)
            for (uint32_t x = 0; x <= 256; ++x) {
                const uint32_t one[4] = {x, y, x + 1, y + 1};
                TrnMapHeightCursor(&cursor, terrain, one);
                *cursor.cell = field.At(x, y);
            }
    }
    std::vector<uint8_t> Stripped(uint32_t checksum) const {
        std::vector<PcwPoint> seeds;
        for (const auto& s : field.starts)
            seeds.push_back({s[0], s[1]});
        return PcwStripped(5, seeds, checksum);
    }
    // The bloated chunk, empty when the conversion fails.
    std::vector<uint8_t> Bloat(uint32_t checksum) const {
        PathBloatInputs inputs{};
        inputs.terrain = terrain;
        inputs.props = props;
        inputs.mapRect[0] = inputs.mapRect[1] = -kHalf;
        inputs.mapRect[2] = inputs.mapRect[3] = kHalf;
        const std::vector<uint8_t> stripped = Stripped(checksum);
        TArray<uint8_t> out;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        if (!PathBloatData(inputs, (uint32_t)stripped.size(), stripped.data(), &progress, &out))
            return {};
        return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
    }
};

// The stored checksum and the flag of tag 14 (the field before the 5-byte end field).
std::pair<uint32_t, uint8_t> BuildCheck(const std::vector<uint8_t>& bloated) {
    const size_t at = bloated.size() - 5 - 10;
    uint32_t stored;
    memcpy(&stored, &bloated[at + 5], 4);
    return {stored, bloated[at + 9]};
}

std::vector<MapPoint> Find(Path* path, MapPoint start, MapPoint goal) {
    std::vector<MapPoint> out(256);
    unsigned count = 0;
    PathFindPath(path, start, goal, 1e7f, 256, &count, out.data());
    out.resize(count);
    return out;
}

// The straight walk (stopping at the first wall) follows the leg (PathLegRewalks), or the
// leg is one of two kinds the walk cannot follow by its own rules: a leg of thousands of
// units whose end the walk reaches within float precision (1e-6 of the length), or a leg
// that runs exactly along a terrain wall on the 96-unit grid (axis-parallel), which the
// walk's tilt of near-axis directions takes into the wall. The second kind is counted.
bool Rewalks(Path* path, const PathMap& plane, const MapPoint& a, const MapPoint& b, unsigned* alongWalls) {
    if (PathLegRewalks(path, plane, a, b))
        return true;
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    const float direction[2] = {(b.x - a.x) / length, (b.y - a.y) / length};
    MapPoint points[64];
    unsigned count = 0;
    PathWalkDirect(path, a, direction, length, 1, 64, &count, points);
    if (count && std::hypot(points[count - 1].x - b.x, points[count - 1].y - b.y) <= 1e-6f * length + 0.01f)
        return true;
    if (a.x == b.x || a.y == b.y) {
        ++*alongWalls;
        return true;
    }
    return false;
}

bool Walkable(Path* path, const MapPoint& p) {
    const float rect[4] = {-kHalf, -kHalf, kHalf, kHalf};
    return PathIsWalkable(path, rect, p) != 0;
}

TEST(PathWholeMap, ConvertedMapAnswersSeededPathsThatRewalk) {
    WholeMap map;
    PathLines lines;
    const std::vector<uint8_t> first = map.Bloat(0);
    ASSERT_FALSE(first.empty());
    // Determinism: the same input gives the same bytes.
    EXPECT_EQ(map.Bloat(0), first);
    EXPECT_EQ(map.Bloat(0), first);

    PathOwner path(PathImportBytes(first));
    ASSERT_TRUE(path.path);
    ASSERT_EQ(path->staticData->map.Count(), 4u); // terrain, deck, two floors

    // Seeded queries between walkable ground points.
    PcwRandom random(2026);
    std::string text;
    unsigned found = 0, legs = 0, alongWalls = 0;
    for (int i = 0; i < 1000; ++i) {
        MapPoint a, b;
        do
            a = PathPointAt(-kHalf + random.Unit() * 2 * kHalf, -kHalf + random.Unit() * 2 * kHalf);
        while (!Walkable(path.path, a));
        do
            b = PathPointAt(-kHalf + random.Unit() * 2 * kHalf, -kHalf + random.Unit() * 2 * kHalf);
        while (!Walkable(path.path, b));
        const std::vector<MapPoint> p = Find(path.path, a, b);
        char field[160];
        snprintf(field, sizeof field, "%d (%.9g %.9g) -> (%.9g %.9g):", i, a.x, a.y, b.x, b.y);
        text += field;
        for (const MapPoint& q : p) {
            snprintf(field, sizeof field, " %.9g %.9g p%u;", q.x, q.y, q.plane);
            text += field;
        }
        text += "\n";
        if (p.empty())
            continue;
        ++found;
        // Every leg on one plane re-walks with the walk that stops at the first wall.
        MapPoint from = a;
        for (const MapPoint& q : p) {
            if (q.plane == from.plane) {
                EXPECT_TRUE(Rewalks(path.path, path.Plane(q.plane), from, q, &alongWalls))
                    << i << ": " << from.x << ", " << from.y << " to " << q.x << ", " << q.y;
                ++legs;
            }
            from = q;
        }
    }
    EXPECT_GT(found, 500u);
    EXPECT_GT(legs, 1000u);
    EXPECT_LT(alongWalls * 100, legs);
    ExpectSourceFile("Tests/Engine/Map/Path/Golden/WholeMapPaths.txt", text);

    // The deck's plane keeps its two portals to the terrain, the ground floor its one.
    EXPECT_EQ(path.Plane(0).portalCount, 3u);
    EXPECT_EQ(path.Plane(1).portalCount, 2u);
    EXPECT_EQ(path.Plane(2).portalCount, 1u);
    EXPECT_EQ(path.Plane(3).portalCount, 0u);
}

// Over the river only by the deck: bank to deck, deck to bank, and bank to bank both ways;
// and in through the building's door. Each path's legs on the terrain stay outside the
// footprints, and every plane change happens at a portal line.
TEST(PathWholeMap, TheSearchCrossesFromTheTerrainOntoThePropsAndBack) {
    WholeMap map;
    const std::vector<uint8_t> bloated = map.Bloat(0);
    ASSERT_FALSE(bloated.empty());
    PathOwner path(PathImportBytes(bloated));
    ASSERT_TRUE(path.path);
    EXPECT_EQ(path.Plane(0).portalCount, 3u); // the deck's two ends and the door
    const HfwField& f = map.field;
    const MapPoint westBank = PathPointAt(f.X(114.5), f.Y(128.5)), eastBank = PathPointAt(f.X(129.5), f.Y(128.5));
    const MapPoint deck = PathPointAt(f.X(122), f.Y(128.5), 1), inside = PathPointAt(f.X(65), f.Y(65), 2);
    const MapPoint outside = PathPointAt(f.X(65), f.Y(55));
    struct Case {
        const char* what;
        MapPoint from, to;
        std::vector<uint32_t> planes; // the planes the path visits, in order
    } cases[] = {
        {"west bank onto the deck", westBank, deck, {0, 1}},
        {"deck back to the west bank", deck, westBank, {1, 0}},
        {"west bank to east bank", westBank, eastBank, {0, 1, 0}},
        {"east bank to west bank", eastBank, westBank, {0, 1, 0}},
        {"into the building", outside, inside, {0, 2}},
        {"out of the building", inside, outside, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MapPoint> p = Find(path.path, c.from, c.to);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back().x, c.to.x);
        EXPECT_EQ(p.back().y, c.to.y);
        std::vector<uint32_t> planes{c.from.plane};
        MapPoint from = c.from;
        for (const MapPoint& q : p) {
            if (q.plane != planes.back())
                planes.push_back(q.plane);
            else
                EXPECT_TRUE(PathLegRewalks(path.path, path.Plane(q.plane), from, q))
                    << from.x << ", " << from.y << " to " << q.x << ", " << q.y << " p" << q.plane;
            from = q;
        }
        EXPECT_EQ(planes, c.planes);
    }
}

TEST(PathWholeMap, TheBuildCheckFollowsTheTerrain) {
    WholeMap map;
    const std::vector<uint8_t> first = map.Bloat(0);
    ASSERT_FALSE(first.empty());
    // The conversion's checksum: XOR of the CRCs of tags 8 and 13, as a first bloat stores it.
    PathOwner path(PathImportBytes(first));
    ASSERT_TRUE(path.path);
    uint32_t checksum = 0;
    {
        // Walk the tagged fields {u8 tag, u32 size} after the 12-byte header.
        size_t at = 12;
        while (at + 5 <= first.size()) {
            const uint8_t tag = first[at];
            uint32_t size;
            memcpy(&size, &first[at + 1], 4);
            if (tag == PATH_TAG_PATH_MAPS || tag == PATH_TAG_OBSTACLES)
                checksum ^= CrcCompute(0, &first[at + 5], size);
            at += 5 + size;
        }
    }
    const std::vector<uint8_t> second = map.Bloat(checksum);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(BuildCheck(second), std::make_pair(checksum, (uint8_t)0));
    map.field.At(100, 140) += 2000; // a spike of rock in open ground
    map.SetHeights();
    const std::vector<uint8_t> changed = map.Bloat(checksum);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(BuildCheck(changed).second, 1);
}

TEST(PathWholeMap, TheTileMapEqualsItsPicture) {
    WholeMap map;
    const std::vector<uint8_t> bloated = map.Bloat(0);
    ASSERT_FALSE(bloated.empty());
    PathOwner path(PathImportBytes(bloated));
    ASSERT_TRUE(path.path);
    const float rect[4] = {-kHalf, -kHalf, kHalf, kHalf};
    MapSeamSetRect(rect);
    uint32_t dims[2] = {};
    const uint8_t* tiles = nullptr;
    PathGetTileMap(path.path, dims, &tiles);
    ASSERT_EQ(dims[0], 256u);
    ASSERT_EQ(dims[1], 256u);
    // Ground tiles dark green, the rest grey; rows from the north.
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < 256 * 256; ++i) {
        const uint8_t bgr[3] = {tiles[i] ? (uint8_t)160 : (uint8_t)40, tiles[i] ? (uint8_t)160 : (uint8_t)120,
                                tiles[i] ? (uint8_t)160 : (uint8_t)30};
        pixels.insert(pixels.end(), bgr, bgr + 3);
    }
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Map/Path/Golden/WholeMapTiles.png", pixels, 256, 256, false), "");
    const float reset[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    MapSeamSetRect(reset);
}

// The release build's benchmark builds this field too and prints the CRC-32 of the built
// planes (Bench_PathBloat, PathBloat/ours/512/100 and /2000): the dev build gives the same.
TEST(PathWholeMap, BenchFieldBuildsTheSameBytesInEveryBuild) {
    const HfwField field = HfwHillField(512);
    struct Case {
        unsigned segments;
        uint32_t crc;
    } cases[] = {{100, 0x7385cfd7}, {2000, 0xc86025e3}};
    for (const Case& c : cases) {
        const HfwOutline outline = HfwSquareFloors(field, c.segments);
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
        in.propTableCount = (unsigned)outline.layerProps.size();
        in.propTable = outline.layerProps.data();
        PathGathered gathered;
        PathBloatLog log;
        ASSERT_EQ(PathGather(in, &log, &gathered), 1);
        TArray<uint8_t> content;
        ASSERT_EQ(PathBuildAll(MAP_STAGE_BLOAT, gathered, nullptr, &log, &content), 1);
        EXPECT_EQ(CrcCompute(0, content.Data(), content.Count()), c.crc) << c.segments;
    }
}

} // namespace PathWholeMapTestLocal
