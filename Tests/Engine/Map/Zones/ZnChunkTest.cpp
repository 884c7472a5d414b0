// The Zones chunk: a stripped chunk converted through the map's conversion (golden
// bytes, then the import gives the same zones, trees and coverage, and every coverage
// code agrees with an exact geometric oracle); the format's edge cases; bad bodies of
// every section fail whole, and the zones the Part would skip are skipped.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Services/Riff.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/ZoneChunkWriter.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ZnChunkTestLocal {

using namespace IZones;

// The bounds are 6144 units a side, which is 32 cells of 192, numbered -16 to 15 from the origin.
// The tests that import with kParams.flags pass the flags a second time as an argument, while the
// others pass 0 there.
const MapParams kParams = {-3072, -3072, 3072, 3072, 0x03000000, {0, 0, 0, 0}};

// The class defaults to 0, so a caller names it only where a layer is to differ.
ZoneLayerSpec Layer(float radius, std::vector<std::u16string> models, uint32_t cls = 0) {
    ZoneLayerSpec l;
    l.radius = radius;
    l.cls = cls;
    l.models = std::move(models);
    return l;
}

// Two definitions of three layers (levels 0, 2 and 4); three cluster models; six zones:
// a square, a concave L, a triangle, one partly outside the map, one wholly outside
// and a two-vertex one. Polygons run clockwise (inside on the front of each edge), and
// no vertex lies on a 192-unit grid line.
ZoneChunkWriter TwoDefinitionsSixZones() {
    ZoneChunkWriter w;
    ZoneDefSpec a;
    a.id = 1;
    a.name = u"meadow";
    a.layers = {Layer(5, {u"grass.mdl", u"flower.mdl"}), Layer(30, {u"bush.mdl"}), Layer(100, {u"tree.mdl"}, 2)};
    ZoneDefSpec b;
    b.id = 2;
    b.name = u"rocks";
    b.layers = {Layer(6, {u"GRASS.mdl", u"stone.mdl"}), Layer(25, {u"bush2.mdl"}, 1), Layer(90, {u"pine.mdl"}, 3)};
    w.defs = {a, b};
    // Cluster models point into the name list by position, counted from 0, and the codes beside
    // them choose their texture sizes.
    w.clusterIndices = {0, 1, 5};
    w.clusterCodes = {0, 1, 2};
    auto zone = [](uint32_t def, uint8_t seed, uint16_t code, std::vector<std::pair<float, float>> v) {
        ZoneSpec z;
        z.defId = def;
        z.seed = seed;
        z.altitudeCode = code;
        z.vertices = std::move(v);
        return z;
    };
    // The tests rely on this order. Zones 0 to 3 reach the map and are compared cell by cell, zone
    // 4 is off the map with definition id 0, and zone 5 has too few vertices to survive, so a new
    // zone belongs where it does not shift these indices.
    w.zones = {
        zone(1, 7, 0, {{-1000.5f, -1000.5f}, {-1000.5f, 500.3f}, {500.3f, 500.3f}, {500.3f, -1000.5f}}),
        zone(1, 8, 32768,
             {{-2900.7f, 700.1f}, {-2900.7f, 2900.3f}, {-1500.9f, 2900.3f}, {-1500.9f, 1500.2f}, {-700.4f, 1500.2f},
              {-700.4f, 700.1f}}),
        zone(2, 9, 65535, {{900.2f, -2500.6f}, {1300.1f, -600.9f}, {2700.3f, -2500.6f}}),
        zone(2, 10, 40000, {{2500.3f, 1000.7f}, {2500.3f, 2000.1f}, {4100.1f, 2000.1f}, {4100.1f, 1000.7f}}),
        zone(0, 11, 100, {{5000.1f, 5000.1f}, {5000.1f, 6000.1f}, {6000.1f, 6000.1f}, {6000.1f, 5000.1f}}),
        zone(1, 12, 20, {{0.5f, 0.5f}, {100.5f, 100.5f}}),
    };
    return w;
}

// Copies one chunk's body out of a container held in memory. Failures come back as marker text and
// not as an assertion, so the caller's comparison fails with a readable reason.
std::string ChunkOf(const TArray<uint8_t>& image, uint32_t id) {
    HRiff riff = RiffOpen(0, image.Count(), image.Data());
    if (!riff)
        return "<no container>";
    uint32_t bytes = 0;
    const void* data = RiffChunkLock(riff, id, &bytes);
    // The copy has to be made here, while the chunk is locked, because the data belongs to the
    // container and is released below.
    std::string body = data ? std::string((const char*)data, bytes) : "<absent>";
    if (data)
        RiffChunkUnlock(riff, id);
    HandleClose(riff);
    return body;
}

// The length is passed explicitly, so zero bytes inside the data are kept.
std::string Str(const std::vector<uint8_t>& b) {
    return std::string((const char*)b.data(), b.size());
}

// Matches part of a line, so a caller need not know the numbers or names printed around the text.
// A LogCapture must be live when the line is written.
bool Logged(const char* text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---- the exact oracle: a cell against a polygon, in double -------------------------------------
struct P {
    double x, y;
};

bool InPolygon(const std::vector<P>& poly, P p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const P a = poly[i], b = poly[j];
        // The sides are compared as "above" against "not above", so a vertex shared by two edges
        // is counted once when the ray passes through it. Horizontal edges fail the first half,
        // which keeps the division away from a zero height.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// Twice the signed area of the triangle o, a, b. The sign tells on which side of the line o-a the
// point b lies, and 0 means on the line: (0, 0), (1, 0), (0, 1) gives 1.
double Cross(P o, P a, P b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Segments meet when the ends of each lie on different sides of the other's line. Zero counts for
// both sides, so touching is meeting. Four zeros, for segments on one line, also answer true even
// if they are apart, which is why the fixture keeps its edges off the grid lines.
bool SegmentsMeet(P a, P b, P c, P d) {
    const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

// 3: the closed cell lies inside the polygon; 0: its interior misses the polygon; 1: else.
unsigned OracleCell(const std::vector<P>& poly, int cx, int cy) {
    // Cells are counted from the origin and may be negative: cell -6 runs from -1152 to -960.
    const double X = cx * 192.0, Y = cy * 192.0;
    const P corners[4] = {{X, Y}, {X + 192, Y}, {X + 192, Y + 192}, {X, Y + 192}};
    unsigned inside = 0;
    for (const P& c : corners)
        inside += InPolygon(poly, c) ? 1 : 0;
    bool crossing = false;
    for (size_t i = 0; i < poly.size(); ++i) {
        const P a = poly[i], b = poly[(i + 1) % poly.size()];
        for (unsigned k = 0; k < 4; ++k)
            crossing = crossing || SegmentsMeet(a, b, corners[k], corners[(k + 1) % 4]);
        // Catches a corner of the polygon that lies within the cell. A polygon small enough to fit
        // in one cell meets none of its sides and holds none of its corners, and without this line
        // the answer would be 0.
        crossing = crossing || (a.x > X && a.x < X + 192 && a.y > Y && a.y < Y + 192);
    }
    // With no crossing the outline stays clear of the cell, so its four corners agree. In the
    // first zone, cell (0, 0) gives 3, cell (2, 0), from 384 to 576, is cut by x = 500.3 and gives
    // 1, and cell (3, 0) gives 0.
    if (!crossing && inside == 4)
        return 3;
    if (!crossing && inside == 0)
        return 0;
    return 1;
}

// ---- the end-to-end conversion ------------------------------------------------------------------
class ZnConvert : public ::testing::Test {
protected:
    void SetUp() override {
        // The call names no set, so the density is shared by the whole process. It is fixed before
        // the conversion so that a value left by another test cannot reach the results.
        ZnSetDensity(1);
        const ZoneChunkWriter w = TwoDefinitionsSixZones();
        m_names = w.Names();
        // The zones body is wrapped in a whole map file, with its model names as the chunk's
        // dependencies, so the conversion is entered the way a map enters it and not through
        // ZnBloatData.
        const std::string file = MapFileWriter(MAP_STAGE_STRIP)
                                     .Header()
                                     .Params()
                                     .Body(MAP_KIND_ZONES, Str(w.Stripped()))
                                     .Dependencies(MAP_KIND_ZONES, w.NameList())
                                     .String();
        TArray<uint8_t> out;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests do not go on to
        // import an empty chunk.
        ASSERT_EQ(MapDataConvert(u"zones.map", (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                                 &progress, &out),
                  1);
        m_bloated = ChunkOf(out, MapChunkId(MAP_KIND_ZONES, 0, MAP_STAGE_BLOAT));
    }
    LogCapture m_log; // the conversion's lines too
    std::u16string m_names;
    std::string m_bloated;
};

TEST_F(ZnConvert, AStrippedChunkConvertsToTheGoldenBytesAndImportsToTheSameZones) {
    // Holds the byte layout still: a change to the writer of the format shows here even if the
    // import were changed to match it.
    ExpectSourceFile("Tests/Engine/Map/Zones/Golden/ZonesBloated.bin", m_bloated);

    // The names go in as a bare pointer without a length, so the reader has to find the end of the
    // block from its terminators.
    ZoneSet* set = ZnCreateFromData(&kParams, kParams.flags, (uint32_t)m_bloated.size(), m_bloated.data(),
                                    m_names.c_str());
    ASSERT_NE(set, nullptr);
    const CZones& store = set->m_zones;
    ASSERT_EQ(store.m_zones.Count(), 5u) << "the two-vertex zone is skipped";
    // The line comes from the conversion in SetUp, which already leaves the short zone out, so the
    // chunk imported here carries five zones.
    EXPECT_TRUE(Logged("Zone vertex count below 3"));

    // The same polygons added afresh give the same trees and coverage.
    CZoneSet fresh(&kParams, 0, false);
    const ZoneChunkWriter w = TwoDefinitionsSixZones();
    for (unsigned i = 0; i < 5; ++i) {
        std::vector<Vertex> v;
        for (const auto& p : w.zones[i].vertices)
            v.push_back({p.first, p.second});
        // No stored coverage is handed over, so nothing from the chunk reaches the fresh set and
        // the comparison below sets the converted data against a direct build.
        fresh.m_zones.Add(&fresh.m_defs, 0, (unsigned)v.size(), v.data(), 0, 0, 0xFFFFFFFF, nullptr);
    }
    // The counts are checked fatally before both memcmp calls, since the lengths come from the
    // imported store and a shorter fresh array would be read past its end.
    ASSERT_EQ(fresh.m_zones.m_nodes.Count(), store.m_nodes.Count());
    EXPECT_EQ(0, memcmp(fresh.m_zones.m_nodes.Data(), store.m_nodes.Data(), sizeof(BspNode) * store.m_nodes.Count()));
    ASSERT_EQ(fresh.m_zones.m_coverage.Count(), store.m_coverage.Count());
    EXPECT_EQ(0, memcmp(fresh.m_zones.m_coverage.Data(), store.m_coverage.Data(), store.m_coverage.Count()));
    for (unsigned i = 0; i < 5; ++i) {
        const Zone* a = store.m_zones.Data()[i];
        const Zone* b = fresh.m_zones.m_zones.Data()[i];
        // Offsets can be equal only because both stores took the zones in the same order and gave
        // them the same number of coverage bytes.
        EXPECT_EQ(a->coverageOffset, b->coverageOffset);
        EXPECT_EQ(0, memcmp(a->coverageRect, b->coverageRect, sizeof(a->coverageRect))) << "zone " << i;
        EXPECT_EQ(a->vertexCount, b->vertexCount);
        // The seed is compared with the writer's value, because the fresh zones were added without
        // one.
        EXPECT_EQ(a->seed, w.zones[i].seed);
    }
    // Definitions: the first two zones share definition 1, the next two definition 2;
    // the zone outside the map has none. Cluster models registered once per name.
    EXPECT_EQ(store.m_zones.Data()[0]->def, set->m_defs.Lookup(1));
    // The skipped two-vertex zone also names definition 1, so a count of 2 shows that it left no
    // reference behind.
    EXPECT_EQ(set->m_defs.Lookup(1)->refCount, 2u);
    EXPECT_EQ(set->m_defs.Lookup(2)->refCount, 2u);
    EXPECT_EQ(store.m_zones.Data()[4]->def, nullptr);
    EXPECT_EQ(set->m_models.ClusterModelCount(), 3u);
    // The zone wholly outside the map has an empty grid.
    const int32_t* outside = store.m_zones.Data()[4]->coverageRect;
    // The rectangle is left, top, right, bottom with the last two exclusive, so equal left and
    // right mean no columns. A lookup outside it must answer 0 without touching the coverage
    // bytes.
    EXPECT_EQ(outside[0], outside[2]);
    EXPECT_EQ(store.Coverage(store.m_zones.Data()[4], 1, 27, 27), 0u);
    ZnDestroy(set);
}

TEST_F(ZnConvert, EveryCoverageCodeAgreesWithTheExactOracle) {
    ZoneSet* set = ZnCreateFromData(&kParams, kParams.flags, (uint32_t)m_bloated.size(), m_bloated.data(),
                                    m_names.c_str());
    ASSERT_NE(set, nullptr);
    const ZoneChunkWriter w = TwoDefinitionsSixZones();
    const CZones& store = set->m_zones;
    unsigned seen[4] = {};
    // Zone 4 is left out because its grid is empty and there would be no cell to compare.
    for (unsigned i = 0; i < 4; ++i) {
        std::vector<P> poly;
        for (const auto& p : w.zones[i].vertices)
            poly.push_back({p.first, p.second});
        const Zone* zone = store.m_zones.Data()[i];
        const int32_t* r = zone->coverageRect;
        for (int cy = r[1]; cy < r[3]; ++cy)
            for (int cx = r[0]; cx < r[2]; ++cx) {
                const unsigned code = store.CoverageCode(zone, cx, cy);
                // Of the four values that two bits can hold, 2 is never written. The check is
                // fatal, so a damaged code stops the test at the first bad cell.
                ASSERT_NE(code, 2u);
                ++seen[code];
                const unsigned oracle = OracleCell(poly, cx, cy);
                // A code of 3 or 0 is a firm claim about the whole cell, so the oracle must agree
                // with it. These two checks alone would let a build pass that answered 1
                // everywhere.
                if (code == 3) {
                    EXPECT_EQ(oracle, 3u) << "zone " << i << " cell " << cx << ", " << cy;
                }
                if (code == 0) {
                    EXPECT_EQ(oracle, 0u) << "zone " << i << " cell " << cx << ", " << cy;
                }
                // Closes that gap: where the oracle is certain, a cautious 1 is an error. Together
                // the three checks require the code to equal the oracle in every cell of the grid.
                if (oracle != 1) {
                    EXPECT_EQ(code, oracle) << "zone " << i << " cell " << cx << ", " << cy;
                }
            }
    }
    // All three codes must occur, or a fixture whose cells were of one kind would leave some of
    // the checks above unused.
    EXPECT_GT(seen[0], 0u);
    EXPECT_GT(seen[1], 0u);
    EXPECT_GT(seen[3], 0u);
    ZnDestroy(set);
}

// ---- format cases -------------------------------------------------------------------------------
TEST(ZnChunk, SectionsOfTheFormatAsTheyStand) {
    ZoneChunkWriter w;
    ZoneDefSpec empty;
    empty.id = 3;
    w.defs = {empty};
    const std::vector<uint8_t> bloated = w.Bloated();
    // Header 8, definitions {1, size, count 1, 12-byte record}, cluster models {2, size 1,
    // count 0}, zones {3, size 4, count 0}, coverage {4, 0}, end {255, 0}.
    const std::vector<uint8_t> expected = {
        0x20, 0x03, 0x22, 0x59, 10, 0, 0, 0,                   // header
        1,    16,   0,    0,    0,  1, 0, 0, 0,                // definitions: size 16, count 1
        3,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0, 0,       // id 3, n 0, m 0: 12 bytes
        2,    1,    0,    0,    0,  0,                         // cluster models: count 0
        3,    4,    0,    0,    0,  0, 0, 0, 0,                // zones: {3, size 4, count 0}
        4,    0,    0,    0,    0,                             // coverage
        255,  0,    0,    0,    0};                            // end
    // A section's size counts what follows its 5-byte head of tag and size: 4 bytes of count and
    // one 12-byte record make 16 for the definitions. The cluster models' count is a single byte,
    // so their size is 1.
    EXPECT_EQ(bloated, expected);

    // The conversion of the stripped form writes the same sections.
    TArray<uint8_t> out;
    const std::vector<uint8_t> stripped = w.Stripped();
    ASSERT_EQ(ZnBloatData(&kParams, 0, (uint32_t)stripped.size(), stripped.data(), &out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Count()), expected);

    ZoneSet* set = ZnCreateFromData(&kParams, 0, (uint32_t)bloated.size(), bloated.data(), u"");
    ASSERT_NE(set, nullptr);
    // A definition without layers is still registered, so a zone can refer to its id and finds
    // zero layers and not a missing definition.
    ASSERT_NE(set->m_defs.Lookup(3), nullptr);
    EXPECT_EQ(set->m_defs.Lookup(3)->layerCount, 0u);
    ZnDestroy(set);
}

TEST(ZnChunk, AltitudeCodesConvertAndTheImportRoundsThem) {
    // The conversion spreads the 16-bit code over 50000 units: code * 50000 / 65536 - 25000. Code
    // 1 gives 0.763 - 25000 = -24999.237, and 65535 falls one step short of 25000. The import then
    // keeps whole units.
    const struct {
        uint16_t code;
        float converted, imported;
    } cases[] = {{0, -25000.0f, -25000.0f}, {32768, 0.0f, 0.0f}, {65535, 24999.238f, 24999.0f}, {1, -24999.237f, -24999.0f}};
    for (const auto& c : cases) {
        ZoneChunkWriter w;
        ZoneSpec z;
        z.altitudeCode = c.code;
        z.vertices = {{10, 10}, {10, 300}, {300, 300}, {300, 10}};
        w.zones = {z};
        const std::vector<uint8_t> stripped = w.Stripped();
        TArray<uint8_t> out;
        ASSERT_EQ(ZnBloatData(&kParams, 0, (uint32_t)stripped.size(), stripped.data(), &out), 1);
        // Header 8, definitions 9, cluster models 6, zones tag 5, count 4, id 4, seed 1.
        float converted;
        // The parts listed above add up to 37, which is not a multiple of four, so the float is
        // copied out and not read through a pointer.
        memcpy(&converted, out.Data() + 37, 4);
        EXPECT_NEAR(converted, c.converted, 0.001f) << c.code;
        ZoneSet* set = ZnCreateFromData(&kParams, 0, out.Count(), out.Data(), u"");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->m_zones.m_zones.Data()[0]->altitude, c.imported) << c.code;
        ZnDestroy(set);
    }
}

TEST(ZnChunk, TwoClusterModelsOfOneNameRegisterOnceWithTheFirstEntry) {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    d.layers = {Layer(5, {u"a.mdl", u"b.mdl", u"A.MDL"})};
    w.defs = {d};
    w.clusterIndices = {0, 1, 2};
    // The codes differ on purpose: if the later A.MDL replaced the first entry, code 15 would make
    // the texture 2048 x 1024 and not 32 x 16.
    w.clusterCodes = {3, 4, 15};
    const std::vector<uint8_t> body = w.Bloated();
    const std::u16string names = w.Names();
    ZoneSet* set = ZnCreateFromData(&kParams, 0, (uint32_t)body.size(), body.data(), names.c_str());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_models.ClusterModelCount(), 2u);
    const ClusterModel* a = set->m_models.FindClusterModel(u"a.mdl");
    ASSERT_NE(a, nullptr);
    // Indices start at 1 and follow the order of registration. The repeated name uses none up, so
    // b.mdl is 2.
    EXPECT_EQ(a->index, 1u);
    EXPECT_EQ(a->width, 32u) << "code 3, not the second's 15";
    EXPECT_EQ(a->height, 16u);
    // The lookup ignores case, by the same rule that merges a.mdl with A.MDL.
    EXPECT_EQ(set->m_models.FindClusterModel(u"B.mdl")->index, 2u);
    ZnDestroy(set);
}

TEST(ZnChunk, SizeCodesGiveTheirTextureSizes) {
    // Even codes are square and odd ones twice as wide as high. The width is 8 << ((k + 1) / 2)
    // and the height 8 << (k / 2), so code 3 gives 8 << 2 = 32 by 8 << 1 = 16.
    const uint32_t widths[16] = {8, 16, 16, 32, 32, 64, 64, 128, 128, 256, 256, 512, 512, 1024, 1024, 2048};
    const uint32_t heights[16] = {8, 8, 16, 16, 32, 32, 64, 64, 128, 128, 256, 256, 512, 512, 1024, 1024};
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_EQ(SizeCodeWidth(k), widths[k]) << k;
        EXPECT_EQ(SizeCodeHeight(k), heights[k]) << k;
    }
}

TEST(ZnChunk, AZoneOfMoreThanOneHundredVerticesIsSkippedAndTheReadGoesOn) {
    LogCapture log;
    ZoneChunkWriter w;
    ZoneSpec big, square;
    for (unsigned i = 0; i < 101; ++i) {
        // The negative angle makes the polygon run clockwise like the other zones, so its vertex
        // count is the one thing wrong with it.
        const double a = -2 * M_PI * i / 101;
        big.vertices.push_back({(float)(500 * cos(a)), (float)(500 * sin(a))});
    }
    square.vertices = {{10, 10}, {10, 300}, {300, 300}, {300, 10}};
    // Four columns and one row at two bits a cell need exactly the single coverage byte given
    // below.
    square.coverageRect[2] = 4;
    square.coverageRect[3] = 1;
    // The large zone comes first, so the square is found only if the reader steps over all 101
    // vertices to the start of the next record.
    w.zones = {big, square};
    w.coverage = {0xFF};
    const std::vector<uint8_t> body = w.Bloated();
    ZoneSet* set = ZnCreateFromData(&kParams, 0, (uint32_t)body.size(), body.data(), u"");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(Logged("Zone vertex count exceeded 100"));
    ASSERT_EQ(set->m_zones.m_zones.Count(), 1u);
    EXPECT_EQ(set->m_zones.m_zones.Data()[0]->vertexCount, 4u);
    ZnDestroy(set);

    // The conversion skips it too and counts only the zones it writes.
    TArray<uint8_t> out;
    // The same zones go through the stripped form. If the conversion counted the dropped zone, the
    // import would look for a second record that is not there and fail.
    const std::vector<uint8_t> stripped = w.Stripped();
    ASSERT_EQ(ZnBloatData(&kParams, 0, (uint32_t)stripped.size(), stripped.data(), &out), 1);
    set = ZnCreateFromData(&kParams, 0, out.Count(), out.Data(), u"");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_zones.m_zones.Count(), 1u);
    ZnDestroy(set);
}

// ---- bad bodies -----------------------------------------------------------------------------------
struct BadCase {
    const char* name;
    // A case may alter the writer, the finished bytes or the names. After altering the writer it
    // has to build the body again, or the change never reaches the import. A plain function
    // pointer is enough because the lambdas capture nothing.
    void (*change)(ZoneChunkWriter* w, std::vector<uint8_t>* body, std::u16string* names);
};

ZoneChunkWriter OneDefinitionOneZone() {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    d.id = 4;
    d.layers = {Layer(5, {u"g.mdl"}), Layer(50, {u"t.mdl", u"u.mdl"})};
    w.defs = {d};
    w.clusterIndices = {0};
    w.clusterCodes = {1};
    ZoneSpec z;
    z.defId = 4;
    z.vertices = {{10, 10}, {10, 300}, {300, 300}, {300, 10}};
    // Four by two cells at two bits each take 16 bits, the two coverage bytes below. The cases
    // that bend the rectangle or the offset count on this exact fit.
    z.coverageRect[2] = 4;
    z.coverageRect[3] = 2;
    w.zones = {z};
    w.coverage = {0xFF, 0xFF};
    return w;
}

TEST(ZnChunk, BadBodiesFailWholeWithNothingLeft) {
    const BadCase cases[] = {
        {"wrong magic", [](ZoneChunkWriter*, std::vector<uint8_t>* b, std::u16string*) { (*b)[0] ^= 1; }},
        {"version 9", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             w->version = 9;
             *b = w->Bloated();
         }},
        {"missing end section", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             w->withEnd = false;
             *b = w->Bloated();
         }},
        {"end section larger than the body", [](ZoneChunkWriter*, std::vector<uint8_t>* b, std::u16string*) {
             (*b)[b->size() - 4] = 9;
         }},
        {"definition id 0", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             w->defs[0].id = 0;
             // The zone's reference follows the definition, so the body fails for the id 0 itself
             // and not for a zone that names a definition nobody wrote.
             w->zones[0].defId = 0;
             *b = w->Bloated();
         }},
        {"definition id above 65535", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             // One more than a 16-bit id can hold; cut down to 16 bits it would turn into 0.
             w->defs[0].id = 65536;
             *b = w->Bloated();
         }},
        {"definition id used twice", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string* n) {
             // The copy brings its three models along, so the names are rebuilt too. Otherwise the
             // block would run short and the body would fail for that reason.
             w->defs.push_back(w->defs[0]);
             *b = w->Bloated();
             *n = w->Names();
         }},
        {"model count above the layers' sum", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             // The layers hold 1 + 2 = 3 models, so a count of 4 asks for one name more than they
             // use.
             w->defs[0].modelCountOverride = 4;
             *b = w->Bloated();
         }},
        {"names run past the block", [](ZoneChunkWriter*, std::vector<uint8_t>*, std::u16string* n) {
             *n = std::u16string(u"g.mdl\0t.mdl\0\0", 13);
         }},
        {"no name block", [](ZoneChunkWriter*, std::vector<uint8_t>*, std::u16string* n) { n->clear(); }},
        {"cluster name index outside the names", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             // There are three names, so 2 is the last valid index and 3 is the first one outside.
             w->clusterIndices = {3};
             *b = w->Bloated();
         }},
        {"coverage past the section", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             // The zone needs two bytes, and starting at 1 it would end at 3 in a section of two.
             w->zones[0].coverageOffset = 1;
             *b = w->Bloated();
         }},
        {"inverted coverage rectangle", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             w->zones[0].coverageRect[3] = -2;
             *b = w->Bloated();
         }},
        {"coverage width not a multiple of 4", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             // One coverage byte holds four cells, so a row of three would not end on a byte
             // boundary.
             w->zones[0].coverageRect[2] = 3;
             *b = w->Bloated();
         }},
        {"a vertex that is not a number", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             w->zones[0].vertices[1].first = NAN;
             *b = w->Bloated();
         }},
        {"vertex count past the section", [](ZoneChunkWriter* w, std::vector<uint8_t>* b, std::u16string*) {
             // At two floats a vertex this is 2^33 bytes, which a 32-bit product would wrap to 0
             // and let through. The count is also above 100, but such a zone can be skipped only
             // if its vertices are really there to step over.
             w->zones[0].vertexCountOverride = 0x40000000;
             *b = w->Bloated();
         }},
    };
    ASSERT_NE(OneDefinitionOneZone().Bloated().size(), 0u);
    {
        // The unchanged body imports.
        const ZoneChunkWriter w = OneDefinitionOneZone();
        const std::vector<uint8_t> body = w.Bloated();
        const std::u16string names = w.Names();
        ZoneSet* set = ZnCreateFromData(&kParams, 0, (uint32_t)body.size(), body.data(), names.c_str());
        ASSERT_NE(set, nullptr);
        // The polygon starts at 10, so a cell that starts at 0 cannot lie wholly inside it. The 3
        // therefore comes from the stored 0xFF: the import takes the chunk's coverage and does not
        // work it out again.
        EXPECT_EQ(set->m_zones.Coverage(set->m_zones.m_zones.Data()[0], 2, 0, 0), 3u);
        ZnDestroy(set);
    }
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Built anew for each case, so one case's change does not carry over into the next.
        ZoneChunkWriter w = OneDefinitionOneZone();
        std::vector<uint8_t> body = w.Bloated();
        std::u16string names = w.Names();
        c.change(&w, &body, &names);
        // Cleared names are passed as a null pointer, which is how the case without a name block
        // reaches the import.
        ZoneSet* set = ZnCreateFromData(&kParams, 0, (uint32_t)body.size(), body.data(),
                                        names.empty() ? nullptr : names.c_str());
        EXPECT_EQ(set, nullptr);
        EXPECT_TRUE(Logged("Zones chunk")) << "a failure says which section";
        if (set)
            ZnDestroy(set);
        // Every shorter body fails as well, reading nothing past its end.
        for (size_t cut = 0; cut < body.size(); cut += 7) {
            // The copy is exactly as long as the cut, so a read past its end leaves the vector and
            // a memory checker can notice it. The first cut is 0, which hands over an empty body.
            std::vector<uint8_t> part(body.begin(), body.begin() + (long)cut);
            ZoneSet* s = ZnCreateFromData(&kParams, 0, (uint32_t)part.size(), part.data(), names.c_str());
            EXPECT_EQ(s, nullptr) << cut;
            if (s)
                ZnDestroy(s);
        }
    }
}

TEST(ZnChunk, BadStrippedBodiesFailTheConversion) {
    const ZoneChunkWriter good = OneDefinitionOneZone();
    const std::vector<uint8_t> stripped = good.Stripped();
    {
        TArray<uint8_t> out;
        ASSERT_EQ(ZnBloatData(&kParams, 0, (uint32_t)stripped.size(), stripped.data(), &out), 1);
    }
    // Here the cut moves one byte at a time, so it falls inside each field and on each section
    // border. The end section is part of the body, so even a cut just before it must fail.
    for (size_t cut = 0; cut < stripped.size(); ++cut) {
        TArray<uint8_t> out;
        EXPECT_EQ(ZnBloatData(&kParams, 0, (uint32_t)cut, stripped.data(), &out), 0) << cut;
    }
    // The stripped header is 5 bytes, the magic and a one-byte version, so the first section's tag
    // stands at 5. In the bloated form the version takes four bytes and the tag stands at 8.
    struct {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {{"magic", 0, 0}, {"version", 4, 11}, {"definitions tag", 5, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = stripped;
        bad[c.at] = c.value;
        TArray<uint8_t> out;
        EXPECT_EQ(ZnBloatData(&kParams, 0, (uint32_t)bad.size(), bad.data(), &out), 0) << c.name;
    }
    // The end tag is changed through the writer, so the rest of the body stays well formed and the
    // tag alone has to cause the failure.
    ZoneChunkWriter wrongEnd = OneDefinitionOneZone();
    wrongEnd.endTag = 254;
    const std::vector<uint8_t> bad = wrongEnd.Stripped();
    TArray<uint8_t> out;
    EXPECT_EQ(ZnBloatData(&kParams, 0, (uint32_t)bad.size(), bad.data(), &out), 0) << "end tag";
}

TEST(ZnChunk, AZoneOfFewerThanThreeVerticesIsSkippedInImportAndConversion) {
    LogCapture log;
    ZoneChunkWriter w;
    ZoneSpec one, two, square;
    one.vertices = {{5, 5}};
    two.vertices = {{5, 5}, {50, 50}};
    square.vertices = {{10, 10}, {10, 300}, {300, 300}, {300, 10}};
    // The short zones come before the square, so the square is reached only if the reader passes
    // over both correctly.
    w.zones = {one, two, square};
    TArray<uint8_t> out;
    const std::vector<uint8_t> stripped = w.Stripped();
    ASSERT_EQ(ZnBloatData(&kParams, 0, (uint32_t)stripped.size(), stripped.data(), &out), 1);
    EXPECT_TRUE(Logged("Zone vertex count below 3"));
    ZoneSet* set = ZnCreateFromData(&kParams, 0, out.Count(), out.Data(), u"");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_zones.m_zones.Count(), 1u) << "only the square is written and counted";
    ZnDestroy(set);

    // The capture spans both halves of the test. Without this the conversion's line would still be
    // there and would satisfy the check on the import.
    g_logged.clear();
    w.zones[2].coverageRect[2] = 0; // the import's own skip, with no coverage to read
    // The writer puts all three zones into this body, unlike the conversion, so the skip seen
    // below is the import's own.
    const std::vector<uint8_t> bloated = w.Bloated();
    set = ZnCreateFromData(&kParams, 0, (uint32_t)bloated.size(), bloated.data(), u"");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(Logged("Zone vertex count below 3"));
    EXPECT_EQ(set->m_zones.m_zones.Count(), 1u);
    ZnDestroy(set);
}

// Writes the seed corpus of the ZonesChunk fuzz target: the name block as the target
// reads it (a count byte, then each name as a length byte and 16-bit characters), then
// the chunk. Disabled in normal runs; regenerate with
//   Tests_Engine_Map_Zones --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST(ZnChunkFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    // Needs to return void for the ASSERT inside it, which leaves the lambda and not the test when
    // it fails.
    auto write = [&](const char* name, const ZoneChunkWriter& w, bool stripped) {
        std::string bytes;
        const std::vector<std::u16string> list = w.NameList();
        // The number of names and the length of a name each take one byte, so a seed can carry at
        // most 255 of either.
        bytes.push_back((char)list.size());
        for (const std::u16string& n : list) {
            bytes.push_back((char)n.size());
            // Characters are split by hand, low byte first, so the seeds come out the same
            // whatever the byte order of the machine that writes them.
            for (char16_t c : n)
                bytes.append({(char)(c & 0xFF), (char)(c >> 8)});
        }
        bytes += Str(stripped ? w.Stripped() : w.Bloated());
        const std::string dir = std::string(root) + "/Fuzz/corpus/ZonesChunk";
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, bytes)) << name;
    };
    ZoneChunkWriter six = TwoDefinitionsSixZones();
    // Keeps the four zones that reach the map and drops the one outside it and the two-vertex one.
    six.zones.resize(4);
    write("stripped-two-definitions", six, true);
    write("bloated-one-zone", OneDefinitionOneZone(), false);
    write("stripped-one-zone", OneDefinitionOneZone(), true);
    write("bloated-empty", ZoneChunkWriter(), false);
}

} // namespace ZnChunkTestLocal
