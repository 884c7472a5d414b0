// The shore: the Shore chunk's import and its bad bodies, the strips of one chunk (the
// split at a chunk border, the faded ends of open chains, normals, the fold repair,
// the texture's size), the window of built chunks while the camera crosses the map,
// the material decided once, the animation and the water's lift.
#include "Engine/Map/Shore/ShrLocal.h"

#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ShoreTestLocal {

// Low byte first, whatever the host: 3 becomes 03 00 00 00. The braces keep zero bytes, which a C
// string would lose.
std::string ShrLe32(uint32_t v) {
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

std::string ShrFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return ShrLe32(bits);
}

// One chain as the chunk stores it, with the fields in file order, so that the initialisers below
// read like the bytes. The point count has no field, since ShrChainBytes takes it from the vector.
// The texture is an index into the name list and not a name.
struct ShrFileChain {
    uint32_t flags;
    float depth, opacity, frequency;
    std::vector<ShrPoint> points;
    uint32_t texture;
};

// Four fields of 4 bytes come before the point count, which puts the count at byte 16. The case
// with a point count past the body relies on this: it keeps the first 16 bytes and writes a count
// of its own.
std::string ShrChainBytes(const ShrFileChain& c) {
    std::string out = ShrLe32(c.flags) + ShrFloat(c.depth) + ShrFloat(c.opacity) + ShrFloat(c.frequency) +
                      ShrLe32((uint32_t)c.points.size());
    for (const ShrPoint& p : c.points)
        out += ShrFloat(p.x) + ShrFloat(p.y);
    return out + ShrLe32(c.texture);
}

// Magic and version are parameters so that a case can spoil one of them and leave the rest good.
// The last 5 bytes, the 0xFF marker and its field, are what the end marker cases cut off or
// replace.
std::string ShrBody(const std::vector<ShrFileChain>& chains, uint32_t magic = SHR_MAGIC, uint32_t version = 3) {
    std::string out = ShrLe32(magic) + ShrLe32(version) + ShrLe32((uint32_t)chains.size());
    for (const ShrFileChain& c : chains)
        out += ShrChainBytes(c);
    return out + std::string(1, '\xff') + ShrLe32(0);
}

// Two names: "a.tga" and "b.tga", then the empty name.
const char16_t kShrNames[] = u"a.tga\0b.tga\0";

// Index 0 is "a.tga" and index 1, used by the loop below, is "b.tga", so a body with both chains
// needs both names.
const ShrFileChain kShrOpen = {0, 10, 0.5f, 1.0f, {{0, 0}, {100, 0}, {200, 50}}, 0};
const ShrFileChain kShrLoop = {1, 10, 1.0f, 0.0f, {{0, 0}, {100, 0}, {150, 80}, {100, 160}, {0, 160}, {-50, 80}}, 1};

// Four by four chunks of 3072 units, with the origin at the middle corner.
const float kShrRect[4] = {-6144, -6144, 6144, 6144};

// Looks for a part of a line in g_logged, so the tests need not know the whole wording. The
// callers keep a LogCapture alive around the code under test.
bool ShrLogged(const char* text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// A chain with a known texture size (the file is never read).
ShrChain* ShrTestChain(std::vector<ShrPoint> points, bool loop, uint32_t texWidth = 112, uint32_t texHeight = 112) {
    // The caller owns the chain: it either destroys it with ShrChainDestroy or adds it to a
    // shore's chains and leaves it to ShoreDestroy.
    ShrChain* chain = new ShrChain;
    chain->loop = loop ? 1 : 0;
    chain->opacity = 1.0f;
    chain->depth = 10;
    chain->texWidth = texWidth;
    chain->texHeight = texHeight;
    // The count of 6 takes in the closing zero of the five-letter name.
    ArrayAssign(&chain->texture, u"t.tga", 6);
    ArrayAssign(&chain->points, points.data(), (unsigned)points.size());
    // The bounds start inside out, so the first point sets all four of them. Without points they
    // would stay that way and cover nothing.
    chain->x0 = chain->y0 = INFINITY;
    chain->x1 = chain->y1 = -INFINITY;
    for (const ShrPoint& p : points) {
        chain->x0 = fminf(chain->x0, p.x);
        chain->x1 = fmaxf(chain->x1, p.x);
        chain->y0 = fminf(chain->y0, p.y);
        chain->y1 = fmaxf(chain->y1, p.y);
    }
    return chain;
}

// A map of 20 x 20 chunks with a chain along y = 100 (chunk row 10) across it, and
// with a second one along its diagonal when asked.
Shore* ShrWideShore(bool diagonal) {
    // 61440 units a side, divided by 3072, are 20 chunks.
    const float rect[4] = {-30720, -30720, 30720, 30720};
    Shore* shore = ShoreCreate(rect);
    std::vector<ShrPoint> middle, cross;
    // 41 points from -30000 to 30000. Their distance of 1500 is less than half a chunk, so each of
    // the 20 chunk columns holds the start of a segment and gets a strip of its own. The height y
    // = 100 falls in row 10, as (100 + 30720) / 3072 is just above 10.
    for (int k = 0; k <= 40; ++k) {
        middle.push_back({-30000.0f + 1500.0f * (float)k, 100.0f});
        cross.push_back({-30000.0f + 1500.0f * (float)k, -30000.0f + 1500.0f * (float)k});
    }
    ArrayAdd(&shore->chains, ShrTestChain(middle, false));
    if (diagonal)
        ArrayAdd(&shore->chains, ShrTestChain(cross, false));
    return shore;
}

class ShoreTest : public GrViewTestBase {};

TEST_F(ShoreTest, BodiesImportWholeOrNotAtAll) {
    ShrFileChain onePoint = kShrOpen;
    onePoint.points.resize(1);
    ShrFileChain badIndex = kShrOpen;
    badIndex.texture = 2; // the name count
    ShrFileChain opaque = kShrOpen;
    opaque.opacity = 1.5f;
    // Uses both chains and both names. Most refusals below change a single thing about such a
    // body, so that the reason in the log can be told apart.
    const std::string good = ShrBody({kShrOpen, kShrLoop});
    struct Case {
        const char* what;
        std::string body;
        const char16_t* names;
        unsigned chains; // ~0u: no shore
        const char* log;
    } cases[] = {
        {"an open chain and a loop", good, kShrNames, 2, nullptr},
        {"no chains", ShrBody({}), nullptr, 0, nullptr},
        {"bytes after the end marker's field", good + "xyz", kShrNames, 2, nullptr},
        {"a texture index equal to the name count", ShrBody({badIndex}), kShrNames, ~0u,
         "texture index outside the name list"},
        {"no names at all", ShrBody({kShrOpen}), nullptr, ~0u, "texture index outside the name list"},
        {"a chain of one point", ShrBody({onePoint}), kShrNames, ~0u, "fewer than 2 points"},
        {"an opacity of 1.5", ShrBody({opaque}), kShrNames, ~0u, "opacity outside 0..1"},
        {"version 2", ShrBody({kShrOpen}, SHR_MAGIC, 2), kShrNames, ~0u, "bad magic or version"},
        {"no end marker", good.substr(0, good.size() - 5), kShrNames, ~0u, "no end marker"},
        {"an end marker claiming more than is there", good.substr(0, good.size() - 4) + ShrLe32(9), kShrNames, ~0u,
         "no end marker"},
        {"a point count past the body", ShrLe32(SHR_MAGIC) + ShrLe32(3) + ShrLe32(1) + ShrChainBytes(kShrOpen).substr(0, 16) +
                                            ShrLe32(0x20000000),
         kShrNames, ~0u, "points past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A copy of exactly the body's size, so that a read beyond it leaves the allocation, where
        // a memory checker can notice it.
        const std::vector<uint8_t> exact(c.body.begin(), c.body.end());
        Shore* shore = ShoreCreateFromData(kShrRect, (uint32_t)exact.size(), exact.data(), c.names);
        // A missing shore counts as ~0u, which keeps a refused body apart from a good one with 0
        // chains.
        EXPECT_EQ(shore ? shore->chains.Count() : ~0u, c.chains);
        if (c.log) {
            EXPECT_TRUE(ShrLogged(c.log)) << c.log;
        }
        // Also called for the refused bodies, with a null pointer.
        ShoreDestroy(shore);
    }
    // Every truncation of a good body fails.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Runs from the empty body, passed as a null pointer with size 0, to the body without its
        // last byte. The last cuts hit the end marker's field, so that field has to be whole,
        // while the earlier case shows that extra bytes after it do no harm.
        const std::vector<uint8_t> exact(good.begin(), good.begin() + (long)cut);
        Shore* shore = ShoreCreateFromData(kShrRect, (uint32_t)exact.size(), exact.empty() ? nullptr : exact.data(),
                                           kShrNames);
        EXPECT_EQ(shore, nullptr) << "cut at " << cut;
        ShoreDestroy(shore);
    }
}

TEST_F(ShoreTest, AChainCrossingAChunkBorderIsSplitAndItsTextureRestarts) {
    // Points at x = 2900, 3000, 3100, 3200 (96 units of texture per 112 texels at tw 112
    // make u advance by |segment| / 96). The border lies at 3072.
    ShrChain* chain = ShrTestChain({{2900, 10}, {3000, 10}, {3100, 10}, {3200, 10}}, false);
    // Two neighbouring chunks that share the border x = 3072, each given as x0, y0, x1, y1.
    const float left[4] = {0, 0, 3072, 3072}, right[4] = {3072, 0, 6144, 3072};
    TArray<ShrVertex> v;
    TArray<uint16_t> idx;
    // A segment belongs to the chunk in which it starts. The one from 3000 to 3100 crosses the
    // border and is built whole on the left, so the two strips meet at 3100 without a gap or an
    // overlap.
    ShrBuildStripData(left, chain, &v, &idx);
    // Segments 0 and 1 start inside: pairs of points 0, 1 and the closing pair of point 2.
    ASSERT_EQ(v.Count(), 6u);
    // Each point gives two vertices, the outer one at the even index and the inner one at the odd
    // index; v[3] is therefore the inner vertex of point 1.
    EXPECT_FLOAT_EQ(v[1].u, 0.0f);
    EXPECT_FLOAT_EQ(v[3].u, 100.0f / 96.0f);
    EXPECT_FLOAT_EQ(v[5].u, 200.0f / 96.0f);
    EXPECT_FLOAT_EQ(v[5].x, 3100.0f);
    // Emptied before the second build, so that the counts below are those of the right chunk
    // alone.
    ArrayClear(&v);
    ArrayClear(&idx);
    ShrBuildStripData(right, chain, &v, &idx);
    // Segment 2 starts at 3100: its pair restarts u at 0, the last point closes it.
    ASSERT_EQ(v.Count(), 4u);
    EXPECT_FLOAT_EQ(v[1].x, 3100.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.0f);
    EXPECT_FLOAT_EQ(v[3].u, 100.0f / 96.0f);
    // One segment is one quad, which is two triangles of three indices.
    EXPECT_EQ(idx.Count(), 6u);
    ShrChainDestroy(chain);
}

TEST_F(ShoreTest, OpenChainsFadeAtTheirEndsAndLoopsDoNot) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    struct Case {
        bool loop;
        uint32_t first, last;
    } cases[] = {{false, 0x00FFFFFF, 0x00FFFFFF}, {true, 0xFFFFFFFF, 0xFFFFFFFF}};
    // The same four points are built as an open chain and as a loop. The rectangle holds all of
    // them, so the first and last vertices are true chain ends and not cuts at a border.
    for (const Case& c : cases) {
        ShrChain* chain = ShrTestChain({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, c.loop);
        TArray<ShrVertex> v;
        TArray<uint16_t> idx;
        ShrBuildStripData(rect, chain, &v, &idx);
        ASSERT_GE(v.Count(), 4u);
        // Vertex 1 is the inner vertex of the first point and the last vertex that of the closing
        // point. At the ends of an open chain the alpha byte is 0 while the colour stays white; a
        // loop has no ends and stays opaque there.
        EXPECT_EQ(v[1].color, c.first) << c.loop;
        EXPECT_EQ(v[v.Count() - 1].color, c.last) << c.loop;
        EXPECT_EQ(v[3].color, 0xFFFFFFFFu) << "inner points have the chain's opacity";
        EXPECT_EQ(v[0].color, 0x00FFFFFFu) << "outer edges are clear";
        // The chain's depth is 10, so the inner edge lies at 10 - 1 = 9 and the outer one at 9 / 2
        // = 4.5.
        EXPECT_FLOAT_EQ(v[1].z, 9.0f) << "inner height depth - 1";
        EXPECT_FLOAT_EQ(v[0].z, 4.5f) << "outer height half of it";
        ShrChainDestroy(chain);
    }
}

TEST_F(ShoreTest, NormalsSumTwoSegmentsForSmallLoopsAndFourOtherwise) {
    // An L-shaped run: the segments around point 3 of the long chains go right, right,
    // up, up; point 3 of the 6-point loop sees only the two segments next to it.
    const std::vector<ShrPoint> lShape = {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {300, 100}, {300, 200}, {300, 300},
                                          {0, 300}};
    struct Case {
        const char* what;
        std::vector<ShrPoint> points;
        bool loop;
        float x, y;
    } cases[] = {
        // Right segments give (0, 100) each, up segments (-100, 0) each: (-200, 200).
        {"an open chain of 8", lShape, false, -0.70710678f, 0.70710678f},
        {"a loop of 8", lShape, true, -0.70710678f, 0.70710678f},
        // Point 3 of {(0,0),(100,0),(200,0),(300,0),(300,100),(150,200)}: segments 2
        // (right) and 3 (up) only.
        {"a loop of 6", {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {300, 100}, {150, 200}}, true, -0.70710678f,
         0.70710678f},
        // Point 1 of a 6-point loop: segments 0 and 1, both right: straight up.
        {"a loop of 6 on a straight part", {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {300, 100}, {150, 200}}, true, 0,
         1},
    };
    // The point to ask for in each of the four cases, in the same order as the table.
    const uint32_t index[] = {3, 3, 3, 1};
    for (unsigned k = 0; k < 4; ++k) {
        const Case& c = cases[k];
        ShrChain* chain = ShrTestChain(c.points, c.loop);
        float n[2];
        // The answer has unit length: the sum (-200, 200) is divided by its length of 282.84,
        // which gives 0.7071 with the two signs.
        ShrChainNormal(chain, index[k], n);
        EXPECT_NEAR(n[0], c.x, 1e-6f) << c.what;
        EXPECT_NEAR(n[1], c.y, 1e-6f) << c.what;
        ShrChainDestroy(chain);
    }
    // With four segments the far ones count: point 2 of the loop of 6 sums segments
    // 0..3 (three right, one up) and is not the two-segment answer (0, 1).
    ShrChain* small = ShrTestChain({{0, 0}, {100, 0}, {200, 0}, {300, 0}, {300, 100}, {150, 200}}, true);
    // The same index is asked of both loops, so the difference comes from the number of segments
    // summed. The small loop takes segments 1 and 2, both right, and gets (0, 1); the big one
    // takes 0 to 3 and gets (-100, 300) before scaling, or about -0.316 in x.
    ShrChain* big = ShrTestChain(lShape, true);
    float a[2], b[2];
    ShrChainNormal(small, 2, a);
    ShrChainNormal(big, 2, b);
    EXPECT_NEAR(a[0], 0.0f, 1e-6f);
    EXPECT_NEAR(b[0], -100.0f / std::sqrt(100.0f * 100 + 300.0f * 300), 1e-6f);
    ShrChainDestroy(small);
    ShrChainDestroy(big);
}

TEST_F(ShoreTest, AFoldAtASharpInwardCornerIsRepaired) {
    // Points (0, 0), (100, 0), (20, 30): every normal sums both segments' left
    // perpendiculars (0, 100) and (-30, -80), so all outer vertices lie 96 units along
    // (-30, 20) / |(-30, 20)|. The second quad's outer corners (of points 1 and 2) cross
    // (its second triangle turns the other way), so they change places, u included.
    ShrChain* chain = ShrTestChain({{0, 0}, {100, 0}, {20, 30}}, false);
    // Large enough to hold all three points, so both segments are built into one strip.
    const float rect[4] = {-3072, -3072, 3072, 3072};
    TArray<ShrVertex> v;
    TArray<uint16_t> idx;
    ShrBuildStripData(rect, chain, &v, &idx);
    ASSERT_EQ(v.Count(), 6u);
    // The two perpendiculars add up to (-30, 20), of length 36.06. Stretched to 96 units that is
    // an offset of about (-79.9, 53.3), the same for all three points.
    const float len = std::sqrt(30.0f * 30 + 20.0f * 20);
    const float ox = -30.0f / len * 96.0f, oy = 20.0f / len * 96.0f;
    // u grows with the length along the chain: 100 / 96 = 1.042 at point 1, and with the second
    // segment's 85.44 units 185.44 / 96 = 1.932 at point 2.
    const float u1 = 100.0f / 96.0f, u2 = (100.0f + std::sqrt(80.0f * 80 + 30.0f * 30)) / 96.0f;
    EXPECT_NEAR(v[0].x, 0 + ox, 1e-3f) << "the first quad is not folded";
    // The two quads share vertices 2 and 3, so the exchange shows here: index 2 now holds the
    // outer corner of point 2, and index 4 below that of point 1. The texture coordinate has to
    // move with its corner, or the foam would be twisted across the strip.
    EXPECT_NEAR(v[2].x, 20 + ox, 1e-3f);
    EXPECT_NEAR(v[2].y, 30 + oy, 1e-3f);
    EXPECT_NEAR(v[2].u, u2, 1e-5f);
    EXPECT_NEAR(v[4].x, 100 + ox, 1e-3f);
    EXPECT_NEAR(v[4].y, 0 + oy, 1e-3f);
    EXPECT_NEAR(v[4].u, u1, 1e-5f);
    ShrChainDestroy(chain);
}

TEST_F(ShoreTest, AnUnreadableTextureIsTakenAs128Square) {
    // A width and height of 0 mean the size is not known yet, which makes the call below look at
    // the file. The other tests give a size and so avoid this.
    ShrChain* chain = ShrTestChain({{0, 0}, {100, 0}}, false, 0, 0);
    ArrayAssign(&chain->texture, u"missing.tga", 12);
    LogCapture log;
    uint32_t w = 0, h = 0;
    ShrChainGetTextureDims(chain, &w, &h);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 128u);
    EXPECT_TRUE(ShrLogged("Could not get texture dimensions for shore texture."));
    // Clears the first call's message, so a match below could come from the second call alone. The
    // 128 x 128 answer is kept and the file is not asked for again.
    g_logged.clear();
    ShrChainGetTextureDims(chain, &w, &h);
    EXPECT_FALSE(ShrLogged("Could not get")) << "asked once";
    ShrChainDestroy(chain);
}

TEST_F(ShoreTest, AtMostOneHundredCellsHoldModelsWhileTheCameraCrossesTheMap) {
    Shore* shore = ShrWideShore(true);
    unsigned most = 0;
    for (int step = 0; step <= 40; ++step) {
        // x moves by about half a chunk a step from the west edge to the east. y swings between 50
        // and 4250, which is chunk rows 10 and 11, so the window also moves north and south, and
        // at times both ways at once.
        const float eye[3] = {-30000.0f + 1500.0f * (float)step, 50.0f + 700.0f * (float)(step % 7), -500};
        ShoreUpdate(shore, 0.1f, 0, eye);
        const unsigned built = ShrMapBuiltCells(&shore->map);
        most = built > most ? built : most;
        const int32_t* w = shore->map.window;
        // The window holds its first column and row at 0 and 1 and its end at 2 and 3. A span of
        // 10 each way is what the limit of 100 cells rests on.
        EXPECT_LE(w[2] - w[0], 10);
        EXPECT_LE(w[3] - w[1], 10);
    }
    EXPECT_LE(most, 100u);
    // Guards against a hollow success: a window that built nothing would also stay below 100. The
    // straight chain alone fills 10 cells, so more than that needs the diagonal one too.
    EXPECT_GT(most, 10u);
    ShoreDestroy(shore);
}

TEST_F(ShoreTest, WindowMovesBuildOnlyTheChunksThatCameIn) {
    Shore* shore = ShrWideShore(false);
    float eye[3] = {100, 100, -500}; // chunk (10, 10): window columns 5..14
    ShoreUpdate(shore, 0.1f, 0, eye);
    // The chain lies in a single chunk row, so of the whole window just the 10 cells of that row
    // get models.
    EXPECT_EQ(ShrMapBuiltCells(&shore->map), 10u);
    // Cells are stored in rows of 11 and addressed from the window's origin, not from the map's
    // corner. After the move the same chunk (12, 10) has a different slot, as the origin's column
    // is then 6, so the index has to be worked out again from the new origin.
    HGrModel kept = shore->map.cells[(10 - shore->map.origin[1]) * 11 + (12 - shore->map.origin[0])].layerA;
    ASSERT_TRUE(kept);
    eye[0] += 3072; // one chunk east: column 5 leaves, 15 comes in
    ShoreUpdate(shore, 0.1f, 0, eye);
    EXPECT_EQ(shore->map.window[0], 6);
    EXPECT_EQ(shore->map.origin[0], 6);
    EXPECT_EQ(ShrMapBuiltCells(&shore->map), 10u);
    // Comparing the handle shows that the models were carried over to the new slot rather than
    // built a second time.
    EXPECT_EQ(shore->map.cells[(10 - shore->map.origin[1]) * 11 + (12 - shore->map.origin[0])].layerA, kept)
        << "a chunk that stays keeps its models";
    ShoreDestroy(shore);
}

TEST_F(ShoreTest, FrequencyZeroHoldsBothLayersMidWaveAndTheWaterLiftsTheStrips) {
    const float rect[4] = {-6144, -6144, 6144, 6144};
    Shore* shore = ShoreCreate(rect);
    ShrChain* chain = ShrTestChain({{0, 100}, {500, 100}, {1000, 200}}, false);
    // Without a frequency the waves stand still: the three updates of half a second below all have
    // to give the same texture offsets and alpha.
    chain->frequency = 0;
    ArrayAdd(&shore->chains, chain);
    // The strips follow the water upwards and not downwards. Water at -20, which is higher, moves
    // them to -20; water at 20, which is lower, leaves them at 0.
    struct Case {
        float water, z;
    } cases[] = {{20, 0}, {-20, -20}, {0, 0}};
    for (const Case& c : cases) {
        const float eye[3] = {0, 0, -300};
        ShoreUpdate(shore, 0.5f, c.water, eye);
        // The chain lies wholly in the chunk that starts at (0, 0), so a single cell has layers
        // and the search cannot pick the wrong one.
        const ShrCell* cell = nullptr;
        for (const ShrCell& candidate : shore->map.cells)
            if (candidate.layerA)
                cell = &candidate;
        ASSERT_TRUE(cell);
        for (HGrModel layer : {cell->layerA, cell->layerB}) {
            // The model's matrix is read from the top of the world stack. The push and the pop
            // below keep the rest of the stack as it was, for the other layer and the next case.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrModelGetTransform(layer, 0);
            const GrMatrix* world = GrTransformGetTop(GR_TRANSFORM_WORLD);
            EXPECT_FLOAT_EQ(world->m[2][3], c.z) << "water " << c.water;
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            CIGrModel* model = IGrModelDeref(layer);
            ASSERT_TRUE(model);
            // 0.9 * 255 is 229.5, and the fraction is dropped. The chain's own opacity is 1, so it
            // does not lower the value.
            EXPECT_EQ(model->m_submodel[0].color >> 24, 229u) << "alpha 0.9";
            EXPECT_FLOAT_EQ(model->m_texture[0].m[1][3], 0.0625f);
            // The second layer is shifted by 0.65 of the texture along the strip, so the two
            // layers do not show the same pattern on top of each other.
            EXPECT_FLOAT_EQ(model->m_texture[0].m[0][3], layer == cell->layerA ? 0.0f : -0.65f);
        }
    }
    ShoreDestroy(shore);
}

TEST_F(ShoreTest, ATwoStageMaterialRefusedOnceIsNeverTriedAgain) {
    Shore* shore = ShrWideShore(false);
    unsigned validations = 0;
    // The recording action is a lambda without captures, so it reaches the counter through a
    // static pointer. The pointer is set anew on each run, because the counter itself is a local
    // variable.
    static unsigned* s_count;
    s_count = &validations;
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, DDI_FAILED);
    GrRecordingSetAction([](uint32_t, const uint8_t* record) {
        if (DdiGetU32(record, 4) == DDI_CMD_VALIDATE_SHADER)
            ++*s_count;
    });
    // One whole chunk to the east each time, so new cells come in with all six updates. A decision
    // made per cell or per update would therefore validate several times.
    for (int step = 0; step < 6; ++step) {
        const float eye[3] = {-20000.0f + 3072.0f * (float)step, 100, -500};
        ShoreUpdate(shore, 0.1f, 0, eye);
    }
    // Removed before the test ends, since the action writes to a counter that goes out of scope
    // here.
    GrRecordingSetAction(nullptr);
    EXPECT_EQ(shore->map.materialFlags, 0u);
    // At most one and not exactly one: the material may also be ruled out without asking the
    // device.
    EXPECT_LE(validations, 1u);
    ShoreDestroy(shore);
}

TEST_F(ShoreTest, TheLightColourIsKeptWithinTheByteRange) {
    const float rect[4] = {-6144, -6144, 6144, 6144};
    Shore* shore = ShoreCreate(rect);
    // The light is handed over as five 32-bit words, so the two intensities travel as the bits of
    // their floats.
    auto bits = [](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    };
    struct Case {
        float dz, sun, ambient;
        uint8_t blue;
    } cases[] = {
        {1.0f, 0.5f, 0.25f, (uint8_t)std::floor(255.0f * (0.5f * 200 / 255.0f + 0.25f * 100 / 255.0f))},
        {1.0f, 4.0f, 4.0f, 255},
        {-1.0f, 1.0f, 0.1f, 0}, // a light from below
    };
    for (const Case& c : cases) {
        // The ambient colour and its strength come first, then the sun's. The low bytes are the
        // blue values, 100 and 200. The first case gives 0.5 * 200 + 0.25 * 100 = 125. The second
        // would be 1200 and is held at 255. The third is -200 + 10 = -190 and is held at 0;
        // limiting the sun's part alone before adding would leave 10 instead.
        const uint32_t light[5] = {0xFF000064, bits(c.ambient), 0xFF0000C8, bits(c.sun), 0};
        const float direction[3] = {0, 0, c.dz};
        ShoreSetLight(shore, light, direction);
        EXPECT_EQ(shore->map.color[0], c.blue);
    }
    ShoreDestroy(shore);
}

} // namespace ShoreTestLocal
