// Zone population: the placement rules of a chunk (draws of the generator, the pattern,
// density, slot offsets, the zone and coarser-overlap tests), the site test's edges,
// tiles, water rules, slopes and opaque ground, the scale grid, and determinism: a cell
// left and entered again, a second zone set and the placement walk all give the same
// records.
#include "Tests/Engine/Map/Zones/ZnTestWorld.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ZnPopulateTestLocal {

using namespace IZones;

// The map is 12288 units across, which is 128 sample cells of 96 units or 4 by 4 terrain chunks of
// 3072. Cell (3, 5) of level 2, used by most rules below, covers x 1152 to 1536 and y 1920 to
// 2304, well inside both the map and the zone.
const MapParams kParams = {-6144, -6144, 6144, 6144, 0, {0, 0, 0, 0}};
constexpr float kGround = -100; // above the zones' water level 0 (up is -z)

// One zone over most of the map with a single layer of the given radius and two models.
ZoneChunkWriter OneLayer(float radius, uint8_t pattern = 0, float density = 1) {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    ZoneLayerSpec layer;
    layer.radius = radius;
    layer.pattern = pattern;
    layer.density = density;
    layer.scaleVariance = 0.25f;
    // Two models in the layer mean that per-model settings such as flags take one entry for each,
    // as the water test below does with {0x40, 0x40}.
    layer.models = {u"a.mdl", u"b.mdl"};
    d.layers = {layer};
    w.defs = {d};
    w.clusterIndices = {0, 1};
    w.clusterCodes = {2};
    ZoneSpec z;
    z.defId = 1;
    z.seed = 7;
    z.vertices = {{-5000, -5000}, {-5000, 5000}, {5000, 5000}, {5000, -5000}};
    w.zones = {z};
    return w;
}

// Every level's window holds the cells [-half, half)^2, empty; nothing is populated.
void HoldCells(ZoneSet* set, int32_t half) {
    // These tests call the populate step directly and never run ZnUpdate, so the windows have to
    // be placed by hand around the cells they use. Only the rectangle, origin and ring are
    // written: records already stored stay, so a test that calls this again releases its cells
    // first.
    for (LevelWindow& w : set->m_map.m_levels) {
        const int32_t rect[4] = {-half, -half, half, half};
        memcpy(w.active, rect, sizeof(rect));
        w.origin[0] = w.origin[1] = -half;
        w.ring[0] = w.ring[1] = 0;
    }
}

// Owns one zone set and the uniform terrain it stands on. A constructor cannot use ASSERT, so a
// failed zone set is left null here and each test checks it before going on.
struct World {
    explicit World(const ZoneChunkWriter& w, float ground = kGround,
                   const std::function<uint8_t(uint32_t, uint32_t)>& tile = nullptr) {
        set = ZnTestZoneSet(w, kParams);
        terrain = ZnTestTerrain(kParams, [ground](uint32_t, uint32_t) { return ground; }, tile);
        ZnTestTileFlags(terrain);
        if (set)
            ZnSetTerrain(set, terrain);
    }
    // The set goes first because it was given the terrain's pointer; the terrain is freed here
    // too, whether or not a set was made.
    ~World() {
        if (set)
            ZnDestroy(set);
        TrnDestroy(terrain);
    }
    Layer* FirstLayer() const { return &set->m_defs.Lookup(1)->layers[0]; }
    Zone* FirstZone() const { return set->m_zones.m_zones.Data()[0]; }
    // Populates the chunk (level, cx, cy) with the first zone's first layer.
    void Populate(unsigned level, int32_t cx, int32_t cy, unsigned coverage, Zone* zone = nullptr) const {
        // A caller can swap in another zone, but the layer is always the first one of definition
        // 1. Coverage 3 says the zone covers the whole chunk, and 1 says it covers part of it, so
        // each candidate is tested against the zone.
        const LayerEntry entry = {zone ? zone : FirstZone(), FirstLayer(), coverage};
        const float S = (float)(1u << level) * 96.0f;
        // The rectangle must agree with the cell coordinates: for level 2 and cell (3, 5) the side
        // S is 384, giving {1152, 1920, 1536, 2304}.
        const float rect[4] = {(float)cx * S, (float)cy * S, (float)cx * S + S, (float)cy * S + S};
        ZnPopulateChunk(set, level, 1, &entry, cx, cy, rect);
    }
    ZoneSet* set = nullptr;
    TrnTerrain* terrain = nullptr;
};

// The generator after n draws from the chunk's seed.
uint32_t AfterDraws(uint32_t seed, unsigned n) {
    // Repeats the chunk's generator on its own, so that comparing the two states tells exactly how
    // many numbers the populate step drew.
    RandomSeed gen;
    RandomSeedInit(&gen, seed);
    for (unsigned i = 0; i < n; ++i)
        RandomSeedNextFloat(&gen);
    return gen.value;
}

// The number of draws is part of the result: one draw more or fewer for a rejected slot would
// shift the numbers of all slots after it. An empty cell alone would not show that, so the
// generator's final state is compared as well.
TEST(ZnPopulateRules, RejectedSlotsDrawTheirNumbersAndNothingMore) {
    // Chunk (3, 5) of level 2 and zone seed 7: ((((3 << 4) ^ 5) << 8 ^ 2) << 12) ^ 7.
    const uint32_t seed = 55582727;
    // A chunk has five slots, so two draws a slot make 10 and one draw a slot makes 5. At density
    // 0 each slot fails at its acceptance, before numbers for anything else are drawn.
    struct Case {
        const char* what;
        uint8_t pattern;
        float density;
        unsigned draws;
    } cases[] = {
        {"density 0, pattern 0: the pattern value and the acceptance per slot", 0, 0, 10},
        {"density 0, pattern 4: the acceptance alone", 4, 0, 5},
        {"pattern 2 above 1 at this cell: no draw at all", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(OneLayer(30, c.pattern, c.density));
        ASSERT_TRUE(world.set);
        HoldCells(world.set, 8);
        // Guards the third case: the cell coordinates are mixed with zone seed 7, giving noise at
        // (4, 2), and twice that value has to exceed 1. If the noise changed, this fails with a
        // clear reason instead of a wrong draw count.
        if (c.pattern == 2) {
            ASSERT_GT(ZnPatternNoise(3 ^ 7, 5 ^ 7, 0.5f) * 2, 1.0f) << "the fixture's cell skips every slot";
        }
        world.Populate(2, 3, 5, 3);
        EXPECT_TRUE(ZnTestCell(world.set, 2, 3, 5).empty());
        EXPECT_EQ(world.set->m_zones.m_lastGenerator.value, AfterDraws(seed, c.draws));
    }
}

// With this pattern and full density the place in the slot is not random, so positions can be
// worked out by hand. The side is 153.6, the jitter 93.6 and the offset 123.6.
TEST(ZnPopulateRules, PatternFourAtFullDensityPutsEveryCandidateAtJitterPlusRadius) {
    World world(OneLayer(30, 4, 1));
    ASSERT_TRUE(world.set);
    HoldCells(world.set, 8);
    world.Populate(2, 3, 5, 3);
    const std::vector<Prop> records = ZnTestCell(world.set, 2, 3, 5);
    ASSERT_EQ(records.size(), 5u);
    // S = 384, slot side (float)(384 * 0.4f), jitter = side - 60, offset = jitter + 30.
    const float offset = (float)((double)(float)(384.0 * (double)0.4f) - 60 + 30);
    // Lower corners of the five slots as fractions of the cell side; each slot is 0.4 wide and
    // none overlaps another. Slots 0 and 1 reach past the cell's edge: slot 0 puts its record at y
    // = 1920 + 307.2 + 123.6 = 2350.8, beyond 2304, yet the record belongs to this cell.
    const float fx[5] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f}, fy[5] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};
    for (unsigned s = 0; s < 5; ++s) {
        // The comparison is exact, so the mix of float and double and the order of the additions
        // matter: rounding at another step could change the last bit.
        EXPECT_EQ(records[s].position[0], (float)((3 * 384.0 + (double)fx[s] * 384) + offset)) << s;
        EXPECT_EQ(records[s].position[1], (float)((5 * 384.0 + (double)fy[s] * 384) + offset)) << s;
        EXPECT_EQ(records[s].position[2], kGround);
        EXPECT_EQ(records[s].mipLevel, 2);
    }
}

TEST(ZnPopulateRules, FullCoverageSkipsTheZoneTestAndPartialCoverageRunsIt) {
    ZoneChunkWriter w = OneLayer(30, 4, 1);
    // This zone lies wholly outside the populated cell, so no candidate can pass a real zone test.
    // Five records can appear only if that test is skipped.
    ZoneSpec small;
    small.defId = 1;
    small.vertices = {{-4000, -4000}, {-4000, -3000}, {-3000, -3000}, {-3000, -4000}};
    w.zones.push_back(small);
    World world(w);
    ASSERT_TRUE(world.set);
    HoldCells(world.set, 8);
    Zone* farZone = world.set->m_zones.m_zones.Data()[1];
    const struct {
        unsigned coverage;
        size_t placed;
    } cases[] = {{3, 5}, {1, 0}};
    for (const auto& c : cases) {
        world.Populate(2, 3, 5, c.coverage, farZone);
        EXPECT_EQ(ZnTestCell(world.set, 2, 3, 5).size(), c.placed) << c.coverage;
        // Empties the cell between the cases, so that the five records of the full-coverage case
        // are not counted in the partial one.
        if (uint32_t* word = world.set->m_map.CellWord(2, 3, 5))
            world.set->m_map.CellRelease(word);
    }
}

// Candidates are tested against records of coarser levels, and the coarser cell index comes from a
// halving toward zero: -1 gives 0, where rounding down would give -1. The blocker's position is
// the same in both cases and only the cell that holds it changes.
TEST(ZnPopulateRules, ALevelZeroChunkAtMinusOneTestsCoarserCellZero) {
    World world(OneLayer(4, 4, 1));
    ASSERT_TRUE(world.set);
    // A copy, so that the wide spacing applies to the blocker and not to the layer being placed.
    // The stored record points at it, so it has to outlive both cases.
    Layer blocker = *world.FirstLayer();
    blocker.spacing = 300;
    // One mark per slot: the single record passed to CellStore belongs to slot 0.
    const uint8_t slot0[5] = {1, 0, 0, 0, 0};
    Prop record = {};
    record.mipLevel = 1;
    // (-48, -48) is the middle of level-0 cell (-1, -1), which spans -96 to 0. Every candidate of
    // that cell lies well within the spacing of 300, so the blocker rejects all five once it is
    // read.
    record.position[0] = -48;
    record.position[1] = -48;
    record.layer = &blocker;
    const struct {
        const char* what;
        int32_t coarser;
        size_t placed;
    } cases[] = {
        {"the blocker in coarser cell (0, 0) keeps every candidate out", 0, 0},
        {"a blocker in coarser cell (-1, -1) is never read", -1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HoldCells(world.set, 8);
        world.set->m_map.CellStore(1, c.coarser, c.coarser, 1, slot0, &record);
        world.Populate(0, -1, -1, 3);
        EXPECT_EQ(ZnTestCell(world.set, 0, -1, -1).size(), c.placed);
        // Clears both the candidates and the blocker before the next case sets the windows again;
        // a blocker left in cell (0, 0) would spoil the second count.
        for (unsigned level = 0; level < 2; ++level)
            world.set->m_map.Release(level, world.set->m_map.m_levels[level].active);
    }
}

TEST(ZnPopulateRules, AWaterModelStandsAtTheZoneAltitude) {
    ZoneChunkWriter w = OneLayer(30, 4, 1);
    w.defs[0].layers[0].flags = {0x40, 0x40};
    World world(w, -100);
    ASSERT_TRUE(world.set);
    HoldCells(world.set, 8);
    // Up is -z, so the surface at -150 is 50 units above the ground. The records must take that
    // height and not the terrain's.
    world.FirstZone()->altitude = -150; // the ground (-100) lies below the water surface
    world.Populate(2, 3, 5, 3);
    const std::vector<Prop> records = ZnTestCell(world.set, 2, 3, 5);
    ASSERT_EQ(records.size(), 5u);
    for (const Prop& p : records)
        EXPECT_EQ(p.position[2], -150.0f);
}

// The site test by table: map edges, tile rules and water rules over uniform ground.
TEST(ZnTestSiteRules, EdgesTilesAndWaterLevels) {
    // ZnTestSite answers 2 for a rejected site and 0 for an accepted one; answer 1, for opaque
    // ground, has its own test below. The rows come in pairs on either side of a limit: with the
    // water at 0, ground at -16 passes and at -15 fails, and in deep water ground at -130 under a
    // surface at -250 is 120 down and passes.
    struct Case {
        const char* what;
        float x, y;
        uint32_t flags;
        float ground, altitude;
        uint8_t tile;
        unsigned expected;
    } cases[] = {
        {"on x1", 6144, 0, 0, -100, 0, 0, 2},
        {"on y1", 0, 6144, 0, -100, 0, 0, 2},
        {"on x0 and y0: tested further", -6144, -6144, 0, -100, 0, 0, 0},
        {"ground 16 above the water", 0, 0, 0, -16, 0, 0, 0},
        {"ground 15 above the water", 0, 0, 0, -15, 0, 0, 2},
        {"no water test", 0, 0, 0x1, 50, 0, 0, 0},
        {"deep water: ground 120 below", 0, 0, 0x100, -130, -250, 0, 0},
        {"deep water: ground 119 below", 0, 0, 0x100, -131, -250, 0, 2},
        {"under water: ground at the surface", 0, 0, 0x80, -150, -150, 0, 0},
        {"under water: ground above it", 0, 0, 0x80, -151, -150, 0, 2},
        {"on water: ground above it", 0, 0, 0x40, -151, -150, 0, 2},
        {"a kept-clear tile", 0, 0, 0x1, -100, 0, 1, 2},
        {"a kept-clear tile allowed", 0, 0, 0x1 | 0x200, -100, 0, 1, 0},
        {"marked tiles only, on a plain one", 0, 0, 0x1 | 0x400, -100, 0, 0, 2},
        {"marked tiles only, on a marked one", 0, 0, 0x1 | 0x400, -100, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t tile = c.tile;
        // The whole terrain has one height and one tile, so the position matters only in the rows
        // about the map's edges. There the low edges belong to the map and the high edges do not.
        World world(OneLayer(30), c.ground, [tile](uint32_t, uint32_t) { return tile; });
        ASSERT_TRUE(world.set);
        float normal[3] = {0, 0, 0};
        EXPECT_EQ(ZnTestSite(world.set, c.x, c.y, 30, c.altitude, c.flags, normal), c.expected);
    }
}

TEST(ZnTestSiteRules, SlopeLimitsAtThirtyAndSixtyDegrees) {
    // Flag 0x10 refuses ground steeper than 30 degrees and 0x8 refuses ground flatter than 60, so
    // a slope of 45 degrees fails under either flag.
    struct Case {
        double degrees;
        uint32_t flags;
        unsigned expected;
    } cases[] = {
        {29, 0x10, 0}, {31, 0x10, 2}, {59, 0x8, 2}, {61, 0x8, 0}, {45, 0x10, 2}, {45, 0x8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Height gained from one sample to the next, 96 units on: 96 at 45 degrees. The height
        // function negates it because up is -z.
        const float rise = (float)(96 * std::tan(c.degrees * M_PI / 180));
        World world(OneLayer(30));
        ASSERT_TRUE(world.set);
        // The flat terrain made by World is replaced. The new one goes into world.terrain so that
        // the destructor frees it, and the set must be given the new pointer before the site test
        // reads any ground.
        TrnDestroy(world.terrain);
        world.terrain = ZnTestTerrain(kParams, [rise](uint32_t x, uint32_t) { return -rise * (float)x; });
        ZnSetTerrain(world.set, world.terrain);
        // Starting from zero makes the check below meaningful: the normal is filled in even for
        // the slopes that are refused.
        float normal[3] = {0, 0, 0};
        EXPECT_EQ(ZnTestSite(world.set, 100, 100, 30, 0, c.flags | 0x1, normal), c.expected);
        EXPECT_NE(normal[2], 0.0f) << "the normal is handed back";
    }
}

// A light map of full alpha on chunk (2, 1) (columns from the left, rows from the top),
// which holds (100, 100).
void OpaqueGround(TrnTerrain* terrain) {
    // Chunks are 3072 units wide: x = 100 is 6244 from the left edge, so column 2, and y = 100 is
    // 6044 from the top edge, so row 1.
    const uint32_t coord[2] = {2, 1};
    TrnChunk* chunk = TrnChunkAcquire(&terrain->chunkMgr, coord);
    TrnChunkSetCoord(chunk, coord, terrain->rect);
    // DXT5 stores 4 by 4 texels in 16 bytes, so the 8 by 8 level takes four blocks and the 4, 2
    // and 1 texel levels take one block each.
    const ImgDims dims = {8, 8};
    void** bits = GrImageAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    for (unsigned level = 0; level < 4; ++level)
        for (unsigned i = 0; i < (level == 0 ? 4u : 1u); ++i) {
            // The first 8 bytes of a block hold alpha and the last 8 hold colour, hence the colour
            // block starts two words in.
            uint32_t block[4];
            ImgDxtSolidAlphaBlock(block, 255);
            ImgDxtSolidColorBlock(block + 2, 0xFFFFFFFF, false);
            memcpy((uint8_t*)bits[level] + 16 * i, block, 16);
        }
    // The texture takes ownership of the image memory, so it is not freed here. The handle closed
    // below is this function's own.
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT5, dims, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    TrnChunkSetLightTexture(chunk, texture);
    HandleClose(texture);
    chunk->textureLevel[1] = 0;
}

// The limit includes 76.8 itself. Just above it, or on a chunk with no light map, the answer falls
// back to 0, which still accepts the site.
TEST(ZnTestSiteRules, OpaqueGroundAnswersOneUpToRadius76Point8) {
    World world(OneLayer(30));
    ASSERT_TRUE(world.set);
    OpaqueGround(world.terrain);
    float normal[3] = {0, 0, 0};
    EXPECT_EQ(ZnTestSite(world.set, 100, 100, 76.8f, 0, 0x1, normal), 1u);
    EXPECT_EQ(ZnTestSite(world.set, 100, 100, 76.81f, 0, 0x1, normal), 0u);
    EXPECT_EQ(ZnTestSite(world.set, -4000, -4000, 10, 0, 0x1, normal), 0u) << "a chunk without a light map";
}

TEST(ZnPopulateRules, ScalesLieOnTheGridOfOneTwoHundredFiftieth) {
    ZoneChunkWriter w = OneLayer(30, 0, 1);
    w.defs[0].layers[0].scaleVariance = 0.5f;
    World world(w);
    ASSERT_TRUE(world.set);
    TArray<ZonePlacement> placements;
    // The walk needs no eye and no held windows, so it gives many scales at once from the whole
    // map.
    ZnCollectPlacements(world.set, 2, 0, &placements);
    ASSERT_GT(placements.Count(), 100u);
    std::set<float> distinct;
    for (const ZonePlacement& p : placements) {
        // Finds the nearest grid step, then rebuilds the scale from it with the same float
        // constant, so the check is exact. A variance of 0.5 allows 0.5 to 1.5, which is steps 125
        // to 375; step 300, for example, is a scale of about 1.2.
        const long k = std::lround(p.scale * 250);
        EXPECT_EQ(p.scale, (float)((double)k * (double)0.004f)) << p.scale;
        EXPECT_GE(k, 125);
        EXPECT_LE(k, 375);
        distinct.insert(p.scale);
    }
    EXPECT_GT(distinct.size(), 50u) << "the draws spread over the grid";
}

TEST(ZnPopulateRules, APatternOutOfRangeEndsTheChunkAndKeepsWhatWasPlaced) {
    ZoneChunkWriter w = OneLayer(30, 4, 1);
    ZoneLayerSpec bad = w.defs[0].layers[0];
    // No pattern has the number 9. The bad layer is added second in the definition, but the order
    // of the entries passed in decides which layer runs first.
    bad.pattern = 9;
    bad.models = {u"c.mdl"};
    w.defs[0].layers.push_back(bad);
    World world(w);
    ASSERT_TRUE(world.set);
    HoldCells(world.set, 8);
    // Has to exist before the populate call, because the error line is looked for in what it
    // captured.
    LogCapture log;
    Def* def = world.set->m_defs.Lookup(1);
    // The good layer fills two slots first (the others taken by a coarser blocker would do
    // too; here the entries simply run in order).
    const LayerEntry entries[2] = {{world.FirstZone(), &def->layers[1], 3}, {world.FirstZone(), &def->layers[0], 3}};
    const float rect[4] = {3 * 384.0f, 5 * 384.0f, 4 * 384.0f, 6 * 384.0f};
    ZnPopulateChunk(world.set, 2, 2, entries, 3, 5, rect);
    EXPECT_TRUE(ZnTestCell(world.set, 2, 3, 5).empty()) << "the chunk ended at the first slot";
    bool logged = false;
    for (const std::string& line : g_logged)
        logged = logged || line.find("No valid case for switch variable 'pattern'") != std::string::npos;
    EXPECT_TRUE(logged);
    // With the good layer first, its five records are placed before the bad pattern stops the
    // chunk. Stopping early must still store them.
    const LayerEntry reversed[2] = {entries[1], entries[0]};
    ZnPopulateChunk(world.set, 2, 2, reversed, 3, 5, rect);
    EXPECT_EQ(ZnTestCell(world.set, 2, 3, 5).size(), 5u) << "what the first entry placed is stored";
}

// ---- determinism --------------------------------------------------------------------------------
// Grass at level 0, bushes at 2 and trees at 4 in two zones over a rolling terrain.
ZoneChunkWriter Meadow() {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    ZoneLayerSpec grass, bush, tree;
    grass.radius = 4;
    grass.models = {u"grass.mdl", u"flower.mdl"};
    // Running totals, not separate shares: 0.7 for grass, and the remaining 0.3 for flowers.
    grass.cumulative = {0.7f, 1.0f};
    bush.radius = 30;
    bush.spacing = 10;
    bush.scaleVariance = 0.3f;
    bush.models = {u"bush.mdl"};
    tree.radius = 120;
    tree.spacing = 60;
    tree.pattern = 1;
    tree.scaleVariance = 0.2f;
    tree.models = {u"tree.mdl", u"pine.mdl"};
    tree.flags = {0x4, 0x20};
    d.layers = {grass, bush, tree};
    w.defs = {d};
    w.clusterIndices = {0, 1};
    w.clusterCodes = {0x12};
    ZoneSpec a, b;
    a.defId = b.defId = 1;
    a.seed = 3;
    b.seed = 200;
    // The two zones overlap for x from -2000 to 1500 and y from 0 to 1000, so chunks there draw on
    // both. They share one definition but have different seeds.
    a.vertices = {{-5800, -5800}, {-5800, 1000}, {1500, 1000}, {1500, -5800}};
    b.vertices = {{-2000, 0}, {-2000, 5900}, {5900, 5900}, {5900, 0}};
    w.zones = {a, b};
    return w;
}

float Rolling(uint32_t x, uint32_t y) {
    // Heights stay between -280 and -120, clear of the water at 0, so the water rules never thin
    // out the records while slopes and heights still vary.
    return -200 - 80 * std::sin((float)x * 0.21f) * std::cos((float)y * 0.17f);
}

struct Meadowland {
    Meadowland() {
        set = ZnTestZoneSet(Meadow(), kParams);
        terrain = ZnTestTerrain(kParams, Rolling);
        if (set)
            ZnSetTerrain(set, terrain);
    }
    ~Meadowland() {
        if (set)
            ZnDestroy(set);
        TrnDestroy(terrain);
    }
    void Eye(float x, float y) const {
        // The target keeps a fixed offset from the eye, so two sets brought to the same eye also
        // get the same target.
        const float eye[3] = {x, y, -800}, target[3] = {x, y + 1000, -200};
        ZnUpdate(set, eye, target);
    }
    ZoneSet* set = nullptr;
    TrnTerrain* terrain = nullptr;
};

std::vector<std::string> AllLevels(ZoneSet* set) {
    // Levels are joined in a fixed order, so two sets compare equal only if each level holds the
    // same records in the same order.
    std::vector<std::string> out;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const std::vector<std::string> text = ZnTestLevelText(set, level);
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

TEST(ZnPopulateDeterminism, ACellLeftAndEnteredAgainHoldsTheSameRecords) {
    Meadowland world;
    ASSERT_TRUE(world.set);
    world.Eye(-3000, -3000);
    const std::vector<std::string> before = AllLevels(world.set);
    ASSERT_GT(before.size(), 200u) << "every level holds instances";
    // The level digit stands two characters after the first blank of a record's text. Levels that
    // never occur read as false from the map, so the check below fails for them.
    std::map<unsigned, bool> levels;
    for (const std::string& line : before)
        levels[line[line.find(' ') + 2] - '0'] = true;
    EXPECT_TRUE(levels[0] && levels[2] && levels[4]);
    // This level-2 cell covers -3072 to -2688 on both axes and so contains the eye at -3000; it is
    // held before and after the trip, but not during it.
    const std::vector<Prop> cell = ZnTestCell(world.set, 2, -8, -8);
    ASSERT_FALSE(cell.empty());
    world.Eye(30000, 30000); // off the map: every window moves away
    EXPECT_TRUE(ZnTestCell(world.set, 2, -8, -8).empty());
    world.Eye(-3000, -3000);
    EXPECT_EQ(AllLevels(world.set), before);
    const std::vector<Prop> again = ZnTestCell(world.set, 2, -8, -8);
    ASSERT_EQ(again.size(), cell.size());
    // Models are only checked for being present again, not for having the same value as before.
    for (size_t i = 0; i < cell.size(); ++i)
        EXPECT_NE(again[i].model, 0u) << "a model again";
}

TEST(ZnPopulateDeterminism, TwoZoneSetsAndAPathOfStepsGiveTheSameRecords) {
    Meadowland first, second;
    ASSERT_TRUE(first.set && second.set);
    // Here the eye is in sample cell (20, 15). Both are positive, so a jump and a walk centre
    // level 0 on the same cell; at negative cells the two round differently and the windows could
    // differ.
    first.Eye(2000, 1500);
    // The second walks there in small steps from the other corner.
    for (float t = 0; t <= 1.0f; t += 1.0f / 16)
        second.Eye(-4000 + 6000 * t, -4000 + 5500 * t);
    // The loop already ends here, since sixteenths add up exactly to 1. The repeated call leaves
    // the eye still, and a still eye takes the new target, which a moving one does not.
    second.Eye(2000, 1500);
    EXPECT_EQ(AllLevels(second.set), AllLevels(first.set));
}

TEST(ZnPopulateDeterminism, ThePlacementWalkHandsOutTheHeldRecordsOfItsLevels) {
    Meadowland world;
    ASSERT_TRUE(world.set);
    world.Eye(0, 0); // the windows of levels 2 to 4 hold the whole map
    // The walk and the cell loops may visit records in different orders. A multiset ignores the
    // order but still notices a record that is missing or handed out twice.
    std::multiset<std::string> held;
    for (unsigned level = 2; level < ZONE_LEVEL_COUNT; ++level) {
        const LevelWindow& w = world.set->m_map.m_levels[level];
        for (int32_t cy = w.active[1]; cy < w.active[3]; ++cy)
            for (int32_t cx = w.active[0]; cx < w.active[2]; ++cx)
                for (const Prop& p : ZnTestCell(world.set, level, cx, cy)) {
                    char line[160];
                    // Nine significant digits are enough to tell any two different floats apart,
                    // so equal text means equal values. The format has to match the one used for
                    // the placements below.
                    snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g", p.position[0], p.position[1],
                             p.position[2], p.forward[0], p.forward[1], p.up[2]);
                    held.insert(line);
                }
    }
    TArray<ZonePlacement> placements;
    ZnCollectPlacements(world.set, 2, 0, &placements);
    std::multiset<std::string> collected;
    for (const ZonePlacement& p : placements) {
        char line[160];
        snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g", p.x, p.y, p.z, p.forward[0], p.forward[1],
                 p.up[2]);
        collected.insert(line);
    }
    EXPECT_EQ(collected, held);
    // ZnRender asserts that this flag is clear, so after a walk the visible lists must be gathered
    // again before anything is drawn.
    EXPECT_EQ(world.set->m_map.m_propsInvalid, 1u) << "the visible lists are stale afterwards";
    // A second walk hands out the same list.
    TArray<ZonePlacement> again;
    ZnCollectPlacements(world.set, 2, 0, &again);
    ASSERT_EQ(again.Count(), placements.Count());
    // Unlike the multiset above, this compares the order too, and the bytes of eleven floats in a
    // row starting at x, so it relies on those fields lying next to each other.
    for (unsigned i = 0; i < again.Count(); ++i)
        EXPECT_EQ(memcmp(&again[i].x, &placements[i].x, sizeof(float) * 11), 0) << i;
}

} // namespace ZnPopulateTestLocal
