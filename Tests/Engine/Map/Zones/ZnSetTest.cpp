// The zone set: level windows and distances by density, layer levels and fade starts,
// definitions (ids, references, purge), prop models from collision shapes, the coverage
// of placement cells, and the setters the map calls.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Engine/Map/MapLocal.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZnSetTestLocal {

using namespace IZones;

// The map is a square of 6144 units centred on the origin, 32 coverage cells of 192 units a side,
// so cell coordinates run negative as well as positive.
const MapParams kParams = {-3072, -3072, 3072, 3072, 0, {0, 0, 0, 0}};

// The two tables are tied: a draw distance is the half size less one, times the cell size, which
// starts at 96 units and doubles per level. At density 1, level 0 gives 23 * 96 = 2208 and level 4
// gives 10 * 1536 = 15360. Changing one table means changing the other.
TEST(ZnLevels, WindowHalfSizesAndDrawDistancesByDensity) {
    struct {
        unsigned q;
        uint32_t d[5];
        float D[5];
    } cases[] = {
        {1, {24, 24, 20, 17, 11}, {2208, 4416, 7296, 12288, 15360}},
        {2, {84, 47, 39, 33, 21}, {7968, 8832, 14592, 24576, 30720}},
    };
    for (const auto& c : cases)
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
            EXPECT_EQ(LevelHalfSize(c.q, level), c.d[level]) << "q " << c.q << " level " << level;
            EXPECT_EQ(LevelDrawDistance(c.q, level), c.D[level]) << "q " << c.q << " level " << level;
        }
}

TEST(ZnLevels, DensityBelowOneCountsAsOneAndReachesOnlyLaterZoneSets) {
    ZnSetDensity(0);
    EXPECT_EQ(ZnGetDensity(), 1u);
    ZoneSet* before = ZnCreate(&kParams, 0);
    ZnSetDensity(2);
    EXPECT_EQ(ZnGetDensity(), 2u);
    ZoneSet* after = ZnCreate(&kParams, 0);
    EXPECT_EQ(before->m_map.m_q, 1u);
    EXPECT_EQ(after->m_map.m_q, 2u);
    // The half size at density 2 is 84, so the window is 168 cells wide, and 168 / 4 = 42 clusters
    // a side.
    EXPECT_EQ(after->m_map.m_clusters.Count(), 42u * 42u) << "one cluster per 4 x 4 group of the 168-cell window";
    ZnDestroy(before);
    ZnDestroy(after);
    // The density is shared state that zone sets read on creation, so it goes back to 1; otherwise
    // tests running later in this process would build theirs with 2.
    ZnSetDensity(1);
}

// The radius limits double from level to level (9.6, 19.2, 38.4, 76.8), and a radius exactly on a
// limit belongs to the higher level.
TEST(ZnLevels, LayerLevelFromRadiusAndFadeStartByClass) {
    const struct {
        float radius;
        unsigned level;
    } levels[] = {{0, 0}, {9.59f, 0}, {9.6f, 1}, {19.2f, 2}, {38.4f, 3}, {76.7f, 3}, {76.8f, 4}, {1000, 4}};
    for (const auto& c : levels)
        EXPECT_EQ(LayerLevel(c.radius), c.level) << c.radius;

    // The start is the larger of half the layer's distance and the distance less a length set by
    // the class: 500, 1000, 2000, then 1000. The subtraction is unsigned and comes before the
    // comparison, so a length beyond the distance gives a huge value that wins. As a float, 2^32 -
    // 80 rounds to 2^32, hence the expected number.
    const struct {
        unsigned q, level, cls;
        float fadeStart;
    } fades[] = {
        {1, 0, 0, 1420},          // 1920 - 500
        {1, 0, 1, 960},           // half of 1920 beats 920
        {1, 4, 2, 13360},         // 15360 - 2000
        {1, 4, 7, 14360},         // classes from 3 up: 1000
        {2, 0, 2, 5680},          // 7680 - 2000
        {1, 0, 2, 4294967296.0f}, // 1920 - 2000 wraps to 2^32 - 80: the layer never fades
    };
    for (const auto& c : fades)
        EXPECT_EQ(LayerFadeStart(c.q, c.level, c.cls), c.fadeStart) << c.q << " " << c.level << " " << c.cls;
}

// Builds a definition of at most four layers, whose counts may add up to at most eight models. The
// arrays are static because the result only points at them; counts and names stay the caller's and
// must live until Create has read them. An id of 0 asks Create to choose one.
DefData Data(uint32_t id, unsigned layers, const uint32_t* counts, const char16_t* const* names) {
    static const uint32_t cls[4] = {0, 1, 2, 3};
    static const float radius[4] = {5, 30, 100, 50};
    static const float zero[4] = {0, 0, 0, 0};
    static const float scale[4] = {0.1f, 0.2f, 0.7f, 0.3f};
    static const uint8_t pattern[4] = {1, 2, 3, 4};
    static const float cumulative[8] = {0.5f, 1, 1, 1, 1, 1, 1, 1};
    static const uint32_t flags[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return {id, layers, cls, radius, zero, zero, scale, pattern, counts, cumulative, flags, names};
}

// The model arrays are flat, and each layer takes the next counts[i] entries. With counts 2, 0, 1,
// layer 0 gets "a" and "b", layer 1 nothing, and layer 2 starts at entry 2, hence "c" and flags 3.
// Radii 5, 30 and 100 give levels 0, 2 and 4.
TEST(ZnDefs, LayersSliceTheModelArraysAndTheirLevelsFollowTheRadius) {
    CDefs defs;
    const uint32_t counts[3] = {2, 0, 1};
    const char16_t* names[3] = {u"a", u"b", u"c"};
    AssertCapture asserts;
    Def* def = defs.Create(1, Data(7, 3, counts, names));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->id, 7u);
    ASSERT_EQ(def->layers.size(), 3u);
    EXPECT_EQ(def->layers[0].level, 0u);
    EXPECT_EQ(def->layers[1].level, 2u);
    EXPECT_EQ(def->layers[2].level, 4u);
    EXPECT_EQ(def->layers[2].modelNames[0], std::u16string(u"c"));
    EXPECT_EQ(def->layers[2].modelFlags[0], 3u);
    EXPECT_EQ(def->layers[0].modelNames[1], std::u16string(u"b"));
    EXPECT_EQ(def->layers[2].scaleVariance, 0.5f) << "a variance beyond 0.5 is kept at 0.5";
    EXPECT_EQ(def->layers[1].pattern, 2u);
    EXPECT_NE(def->layers[0].modelNames[0], names[0]) << "the names are copied";
    EXPECT_EQ(defs.Lookup(7), def);
    EXPECT_EQ(defs.Lookup(6), nullptr);
    EXPECT_EQ(defs.Lookup(100000), nullptr);
    EXPECT_EQ(defs.Lookup(0), nullptr) << "entry 0 is always empty";
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(ZnDefs, APurgeFreesUnreferencedDefinitionsAndRecyclesTheirIds) {
    CDefs defs;
    const uint32_t counts[1] = {0};
    Def* a = defs.Create(1, Data(1, 1, counts, nullptr));
    Def* b = defs.Create(1, Data(2, 1, counts, nullptr));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(defs.Create(1, Data(2, 1, counts, nullptr)), nullptr) << "an id in use is refused";
    // The reference is counted by hand, as no zone uses the definition; it alone keeps the purge
    // from freeing it.
    ++a->refCount;
    defs.Purge();
    EXPECT_EQ(defs.Lookup(1), a);
    EXPECT_EQ(defs.Lookup(2), nullptr);
    Def* c = defs.Create(1, Data(0, 1, counts, nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, 2u) << "the freed id is taken first";
    Def* d = defs.Create(1, Data(0, 1, counts, nullptr));
    EXPECT_EQ(d->id, 3u) << "then the next new one";
    // Release only lowers the count, here from 1 to 0, and leaves the freeing to Purge, so the
    // pointer can still be read below.
    defs.Release(a);
    AssertCapture asserts;
    // A release at count 0 is reported and leaves the count at 0; an unsigned count that went
    // below would wrap and hold the definition through later purges.
    defs.Release(a);
    EXPECT_TRUE(asserts.Saw("def->refCount"));
    EXPECT_EQ(a->refCount, 0u);
}

// A view distance is 5.2083335 * size / 0.767327, held between 3000 and 16000: height 1000 gives
// about 6788, while height 100 gives about 679 and is raised to 3000. Only type 1 sets the
// collision radius, and of the flags only bit 0x40 comes through.
TEST(ZnModels, PropModelFieldsFromCollisionShapes) {
    const struct {
        const char* name;
        std::vector<CollisionShape> shapes;
        uint32_t flags;
        float radius, height, view;
        uint32_t flag;
    } cases[] = {
        {"none", {}, 0, 0, 0, 3000, 0},
        {"type 0, b 100, a 10", {{0, 10, 100, 0}}, 0, 0, 100, 3000, 0},
        {"type 0 tall", {{0, 10, 1000, 0}}, 0x40, 0, 1000, (float)(5.2083335 * 1000 / 0.767327), 0x40},
        {"type 0 wide, capped", {{0, 2000, 100, 0}}, 0x41, 0, 100, 16000, 0x40},
        {"type 1 then type 0 keeps the height", {{1, 7, 40, 0}, {0, 1, 300, 0}}, 0, 7, 40, 3000, 0},
        {"other types change nothing", {{5, 7, 40, 9}}, 0x20, 0, 0, 3000, 0},
    };
    for (const auto& c : cases) {
        PropModel model;
        PropModelApplyShapes(&model, c.shapes.data(), (unsigned)c.shapes.size(), c.flags);
        EXPECT_EQ(model.collisionRadius, c.radius) << c.name;
        EXPECT_EQ(model.height, c.height) << c.name;
        EXPECT_EQ(model.viewDistance, c.view) << c.name;
        EXPECT_EQ(model.flag, c.flag) << c.name;
    }
}

// A missing file still yields a model, never null, and names differing only in case share one
// object.
TEST(ZnModels, APropModelWithoutCollisionDataKeepsItsDefaultsAndIsMadeOnce) {
    CModels models;
    PropModel* a = models.GetPropModel(u"missing.mdl");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->viewDistance, 3000.0f);
    EXPECT_EQ(a->flag, 0u);
    EXPECT_EQ(models.GetPropModel(u"MISSING.MDL"), a);
}

// ---- coverage -------------------------------------------------------------------------------------
Zone* AddZone(CZoneSet* set, std::vector<Vertex> v) {
    return set->m_zones.Add(&set->m_defs, 0, (unsigned)v.size(), v.data(), 0, 0, 0xFFFFFFFF, nullptr);
}

// Codes are 0 for none, 1 for partial and 3 for whole. A level-0 cell is half a coverage cell
// wide, level 1 is one, and each further level doubles, up to eight at level 4. A larger cell is
// whole only if all the coverage cells under it are.
TEST(ZnCoverage, PlacementCellsReadTheirCoverageCells) {
    CZoneSet set(&kParams, 0, false);
    // 600.5 .. 1400.5 square: coverage cells 4 to 6 are wholly inside (768 .. 1344).
    Zone* zone = AddZone(&set, {{600.5f, 600.5f}, {600.5f, 1400.5f}, {1400.5f, 1400.5f}, {1400.5f, 600.5f}});
    // The rectangle is half open: 600.5 / 192 falls in cell 3 and 1400.5 / 192 in cell 7, so it
    // ends at 8. Only the width is widened, from 5 to 8 cells, which moves the right end to 11.
    EXPECT_EQ(zone->coverageRect[0], 3);
    EXPECT_EQ(zone->coverageRect[2], 11) << "widened to a multiple of 4";
    EXPECT_EQ(zone->coverageRect[3], 8);
    const struct {
        unsigned level;
        int32_t cx, cy;
        unsigned code;
    } cases[] = {
        {0, 10, 10, 3}, // coverage cell (5, 5)
        {0, 6, 6, 1},   // cell (3, 3): the border
        {0, 0, 0, 0},   // outside the rectangle
        {1, 5, 5, 3},   // one coverage cell
        {2, 2, 2, 3},   // cells 4..5
        {2, 3, 3, 1},   // cells 6..7: 7 is the border
        {3, 1, 1, 1},   // cells 4..7 with 7 partial
        {4, 0, 0, 1},   // cells 0..7: clipped to the rectangle, so at most partial
        {4, -1, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set.m_zones.Coverage(zone, c.level, c.cx, c.cy), c.code)
            << "level " << c.level << " cell " << c.cx << ", " << c.cy;
}

TEST(ZnCoverage, LevelZeroCellMinusOneMapsToCoverageCellZero) {
    CZoneSet set(&kParams, 0, false);
    Zone* zone = AddZone(&set, {{-500.5f, -500.5f}, {-500.5f, 500.5f}, {500.5f, 500.5f}, {500.5f, -500.5f}});
    // Both cells around the origin are whole here, so this zone can't show which of them a lookup
    // reads; the second set, with its zone on the positive side only, can.
    ASSERT_EQ(set.m_zones.CoverageCode(zone, 0, 0), 3u);
    ASSERT_EQ(set.m_zones.CoverageCode(zone, -1, -1), 3u);
    // -1 / 2 truncates to 0 (not -1): the level-0 cell -3 reads coverage cell -1.
    CZoneSet edge(&kParams, 0, false);
    Zone* right = AddZone(&edge, {{0.5f, 0.5f}, {0.5f, 500.5f}, {500.5f, 500.5f}, {500.5f, 0.5f}});
    EXPECT_EQ(edge.m_zones.CoverageCode(right, 0, 0), 1u);
    EXPECT_EQ(edge.m_zones.Coverage(right, 0, -1, -1), 1u) << "cell -1 reads coverage cell 0";
    EXPECT_EQ(edge.m_zones.Coverage(right, 0, -3, -3), 0u);
}

// Coverage cell 1 spans 192 to 384, so the zone lies strictly within it: no zone edge crosses the
// cell's border and no cell corner is in the zone. Code 0 therefore doesn't prove a cell free of
// zones; the point test still finds the zone.
TEST(ZnCoverage, AZoneInsideOneCellWithoutTouchingItsEdgesGivesCodeZero) {
    CZoneSet set(&kParams, 0, false);
    Zone* zone = AddZone(&set, {{200, 200}, {200, 300}, {300, 300}, {300, 200}});
    EXPECT_EQ(set.m_zones.CoverageCode(zone, 1, 1), 0u);
    EXPECT_EQ(set.m_zones.Coverage(zone, 1, 1, 1), 0u);
    EXPECT_EQ(set.m_zones.BspPoint(zone, 250, 250), 1);
}

TEST(ZnCoverage, AZoneWhollyOutsideTheMapGetsAnEmptyGrid) {
    CZoneSet set(&kParams, 0, false);
    const unsigned before = set.m_zones.m_coverage.Count();
    Zone* zone = AddZone(&set, {{-100000, 9000}, {-100000, 100000}, {-9000, 100000}, {-9000, 9000}});
    // The coverage bytes of all zones of a set share one array, so an unchanged count shows that
    // this zone added none.
    EXPECT_EQ(set.m_zones.m_coverage.Count(), before) << "no bytes";
    EXPECT_EQ(zone->coverageRect[2] - zone->coverageRect[0], 0);
    // The cell starts at -40 * 1536 = -61440 and 61440, well inside the zone, yet reads 0 because
    // the grid is clipped to the map.
    EXPECT_EQ(set.m_zones.Coverage(zone, 4, -40, 40), 0u);
}

// ---- the setters -----------------------------------------------------------------------------------
TEST(ZnSetters, TheSettersStoreWhatTheMapHandsOver) {
    ZoneSet* set = ZnCreate(&kParams, 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(ZnGetActive(set), 1u) << "active after creation";
    ZnSetActive(set, 0);
    EXPECT_EQ(ZnGetActive(set), 0u);
    // The map keeps the opposite of the active state, so the two must change together.
    EXPECT_EQ(set->m_map.m_inactive, 1u);
    TrnTerrain* terrain = (TrnTerrain*)&set->m_active; // only stored, never followed here
    ZnSetTerrain(set, terrain);
    EXPECT_EQ(ZnGetTerrain(set), terrain);
    // An address other than the terrain's, so that a mix-up of the two stored pointers would show.
    Environment* environment = (Environment*)&set->m_map;
    ZnSetEnvironment(set, environment);
    EXPECT_EQ(ZnGetEnvironment(set), environment);
    EXPECT_TRUE(set->m_zones.m_partition.m_created) << "a client zone set builds its partition";
    ZnDestroy(set);
    // A map without a zone set: nothing stored, nothing reported.
    ZnSetTerrain(nullptr, terrain);
    ZnSetActive(nullptr, 1);
}

} // namespace ZnSetTestLocal
