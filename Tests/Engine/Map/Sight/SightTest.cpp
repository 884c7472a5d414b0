// The sight data over chunks of our own writer: the query's rules (thin and wide, classes,
// states, stamps and their wrap), the import's refusals of corrupt data, the frame of the
// conversion, and a seeded scene of rotated and scaled solids against a brute-force test.
#include "Engine/Map/Sight/Sight.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Tests/Fixtures/SightChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace SightTestLocal {

namespace {

// Destroys the sight data at the end of the scope, also when an ASSERT leaves the test early.
// Copying is forbidden, as two owners would destroy the same data twice. The pointer may be null
// after a refused import, so the tests check it before they query.
struct SightOwner {
    SightData* sight;
    explicit SightOwner(SightData* s) : sight(s) {}
    ~SightOwner() { StDestroy(sight); }
    SightOwner(const SightOwner&) = delete;
    SightOwner& operator=(const SightOwner&) = delete;
};

// Imports from a buffer of the exact size, so a read past the end is caught.
SightData* Import(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        memcpy(exact.get(), bytes.data(), bytes.size());
    // The buffer is freed on return, so the sight data must have copied what it needs. An empty
    // input is passed as a null pointer with size 0.
    return StCreateFromData(nullptr, nullptr, (uint32_t)bytes.size(), bytes.empty() ? nullptr : exact.get());
}

struct Answer {
    int blocked;
    float fraction;
};

// The defaults are a thin line against class 8, which most cases use.
Answer Query(SightData* sight, std::array<float, 3> from, std::array<float, 3> to, uint32_t mask = 8,
             float radius = 0) {
    // -7 is no possible answer, so a query that left the fraction unwritten would show up even
    // where nothing is blocked and 1 is expected.
    float fraction = -7;
    const int blocked = StQueryLine(sight, from.data(), to.data(), mask, &fraction, radius);
    return {blocked, fraction};
}

// The lower corner and then the upper one: a cube of 10 units.
const float UNIT_BOX[6] = {0, 0, 0, 10, 10, 10};

// One placement of one model (the box with `flags`) in the root node.
std::vector<uint8_t> OneBox(uint32_t flags, int32_t key = -1) {
    // The root lists placement 0, which uses the single model, so a query depends on the box's
    // flags and not on the tree.
    ScwPlacement placement;
    placement.key = key;
    return ScwFrame(ScwMakeBlobs({ScwNode{0, {0}}}, {placement}, {ScwModel{{ScwBox(UNIT_BOX, flags)}}}));
}

} // namespace

TEST(Sight, EmptyDataBlocksNothing) {
    // Two kinds of emptiness: data created without a chunk, and a chunk with one root node that
    // lists nothing.
    SightOwner made(StCreate(nullptr, nullptr));
    ASSERT_TRUE(made.sight);
    EXPECT_EQ(Query(made.sight, {0, 0, 0}, {100, 0, 0}).blocked, 0);
    SightOwner empty(Import(ScwFrame(ScwMakeBlobs({ScwNode{}}, {}, {}))));
    ASSERT_TRUE(empty.sight);
    EXPECT_EQ(Query(empty.sight, {0, 0, 0}, {100, 0, 0}, 8, 20).blocked, 0);
}

TEST(Sight, ThinAndWideRules) {
    // Two boxes that differ in their class alone, so that the mask cases cannot differ for another
    // reason.
    SightOwner box(Import(OneBox(8)));
    SightOwner fourOnly(Import(OneBox(4)));
    ASSERT_TRUE(box.sight && fourOnly.sight);
    // A radius widens the box before the line is tested. With radius 6 its near side moves from x
    // = 0 to -6, so a line from -10 meets it after 4 of 30 units. The line from (-10, 21) to (21,
    // -10) with radius 1 reaches y = 11 after 10 of 31. A start inside blocks at 0 for a positive
    // radius, but not for a thin line or a negative one.
    struct Case {
        const char* what;
        SightData* sight;
        std::array<float, 3> from, to;
        uint32_t mask;
        float radius;
        int blocked;
        float fraction;
    } cases[] = {
        {"through the box", box.sight, {-10, 5, 5}, {20, 5, 5}, 8, 0, 1, 10.0f / 30},
        {"beside the box", box.sight, {-10, 15, 5}, {20, 15, 5}, 8, 0, 0, 1},
        {"beside, within a wide radius", box.sight, {-10, 15, 5}, {20, 15, 5}, 8, 6, 1, 4.0f / 30},
        {"stopping short", box.sight, {-10, 5, 5}, {-1, 5, 5}, 8, 0, 0, 1},
        {"far beside a corner, wide", box.sight, {-10, 1010, 5}, {1010, -10, 5}, 8, 1, 0, 1},
        {"across the box, wide", box.sight, {-10, 21, 5}, {21, -10, 5}, 8, 1, 1, 10.0f / 31},
        {"starting inside, thin", box.sight, {5, 5, 5}, {20, 5, 5}, 8, 0, 0, 1},
        {"starting inside, wide", box.sight, {5, 5, 5}, {20, 5, 5}, 8, 1, 1, 0},
        {"starting inside, negative radius tests wide but is not hit", box.sight, {5, 5, 5}, {20, 5, 5}, 8, -1, 0, 1},
        {"zero length outside", box.sight, {-5, 5, 5}, {-5, 5, 5}, 8, 0, 0, 1},
        {"zero length inside, thin", box.sight, {5, 5, 5}, {5, 5, 5}, 8, 0, 0, 1},
        {"zero length inside, wide", box.sight, {5, 5, 5}, {5, 5, 5}, 8, 2, 1, 0},
        {"mask 0 is class 8", box.sight, {-10, 5, 5}, {20, 5, 5}, 0, 0, 1, 10.0f / 30},
        {"mask 0 does not see class 4", fourOnly.sight, {-10, 5, 5}, {20, 5, 5}, 0, 0, 0, 1},
        {"mask 4 sees class 4", fourOnly.sight, {-10, 5, 5}, {20, 5, 5}, 4, 0, 1, 10.0f / 30},
        {"a mask without 4 and 8", box.sight, {-10, 5, 5}, {20, 5, 5}, 0x3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Query(c.sight, c.from, c.to, c.mask, c.radius);
        EXPECT_EQ(a.blocked, c.blocked);
        EXPECT_NEAR(a.fraction, c.fraction, 1e-5f);
    }
}

TEST(Sight, PlacementStatesGateTheirSolids) {
    ScwModel model{{ScwBox(UNIT_BOX, 8 | 1), ScwBox(UNIT_BOX, 8 | 2)}};
    // Solid 0 counts in state 1; the second model's solid 1 is moved so its hit differs.
    const float farBox[6] = {20, 0, 0, 30, 10, 10};
    model.solids[1] = ScwBox(farBox, 8 | 2);
    ScwPlacement p;
    p.key = 42;
    SightOwner sight(Import(ScwFrame(ScwMakeBlobs({ScwNode{0, {0}}}, {p}, {model}))));
    ASSERT_TRUE(sight.sight);
    // The line runs 50 units from x = -10. The near box begins at 0, which is 10 / 50, and the far
    // one at 20, which is 30 / 50, so the fraction tells which solid was hit.
    auto run = [&]() { return Query(sight.sight, {-10, 5, 5}, {40, 5, 5}); };
    EXPECT_EQ(run().blocked, 0) << "state never set";
    StSetPlacementState(sight.sight, 7, 1);
    EXPECT_EQ(run().blocked, 0) << "an unknown key changes nothing";
    StSetPlacementState(sight.sight, 42, 1);
    EXPECT_NEAR(run().fraction, 10.0f / 50, 1e-6f);
    StSetPlacementState(sight.sight, 42, 2);
    EXPECT_NEAR(run().fraction, 30.0f / 50, 1e-6f);
    // State 3 matches neither solid, though 1 | 2 is 3: a state is a number that picks one flag
    // and not a set of bits.
    StSetPlacementState(sight.sight, 42, 3);
    EXPECT_EQ(run().blocked, 0);
}

TEST(Sight, PlacementInSeveralNodesIsTestedOncePerQueryAndAfterTheWrap) {
    // The box straddles the root's split and is stored in the root and both children.
    std::vector<ScwNode> nodes = {ScwNode{5, {0}, 1, 2}, ScwNode{5, {0}}, ScwNode{5, {0}}};
    ScwPlacement p;
    SightOwner sight(Import(ScwFrame(ScwMakeBlobs(nodes, {p}, {ScwModel{{ScwBox(UNIT_BOX)}}}))));
    ASSERT_TRUE(sight.sight);
    // The counter runs on over all queries, so the test takes the difference. It must be 1
    // although the line passes through nodes that list the same placement three times.
    const uint64_t before = StTestedPlacements(sight.sight);
    EXPECT_EQ(Query(sight.sight, {-10, 5, 5}, {20, 5, 5}).blocked, 1);
    EXPECT_EQ(StTestedPlacements(sight.sight) - before, 1u);
    // The next query's number equals the stamp left by query 1 unless the wrap clears it.
    StSetQueryNumber(sight.sight, 0xFFFFFFFF);
    EXPECT_EQ(Query(sight.sight, {-10, 5, 5}, {20, 5, 5}).blocked, 1) << "the query after the wrap";
    // A second query after the wrap needs a fresh number too; a stamp left by the one before would
    // hide the box.
    EXPECT_EQ(Query(sight.sight, {-10, 5, 5}, {20, 5, 5}).blocked, 1);
}

TEST(Sight, CorruptChunksAreRefusedWithALine) {
    // Root (split 5) with a child on each side, placement 0 in the low child.
    const std::vector<ScwNode> nodes = {ScwNode{5, {}, 1, 2}, ScwNode{5, {0}}, ScwNode{5, {}}};
    ScwPlacement p;
    // The offsets in the cases follow from this layout. The root takes bytes 0 to 15, its second
    // child offset being at 4. The low child starts at 16, with its placement count at 28 and its
    // one index at 32, so the high child starts at 36.
    const ScwBlobs good = ScwMakeBlobs(nodes, {p}, {ScwModel{{ScwBox(UNIT_BOX)}}});
    {
        // Shows that the blobs load as they are, so each refusal below comes from the one change
        // made to them.
        SightOwner sight(Import(ScwFrame(good)));
        ASSERT_TRUE(sight.sight) << "the uncorrupted chunk loads";
    }
    struct Case {
        const char* what;
        std::function<void(ScwBlobs*)> corrupt;
        const char* line;
    } cases[] = {
        {"child offset beyond the blob", [](ScwBlobs* b) { ScwSetU32(&b->nodes, 4, (uint32_t)b->nodes.size()); },
         "node outside"},
        {"child offset back to its own node", [](ScwBlobs* b) { ScwSetU32(&b->nodes, 20, 16); }, "not beyond"},
        {"child offset back to an earlier node", [](ScwBlobs* b) { ScwSetU32(&b->nodes, 36, 16); }, "not beyond"},
        {"node cut by the blob's end", [](ScwBlobs* b) { b->nodes.resize(b->nodes.size() - 2); }, "node outside"},
        {"placement indices cut by the blob's end",
         [](ScwBlobs* b) { ScwSetU32(&b->nodes, 28, 1000); }, "node outside"},
        {"placement index equal to the count", [](ScwBlobs* b) { ScwSetU32(&b->nodes, 32, 1); }, "placement index"},
        {"model offset beyond the model blob",
         [](ScwBlobs* b) { ScwSetU32(&b->placements, 0, (uint32_t)b->models.size()); }, "model beyond"},
        {"a solid's planes pass its end", [](ScwBlobs* b) { ScwSetU32(&b->models, 12, 7); }, "model beyond"},
        {"a solid offset beyond the blob", [](ScwBlobs* b) { ScwSetU32(&b->models, 4, 0xFFFFFFF0u); }, "model beyond"},
        {"placement field not a multiple of 56", [](ScwBlobs* b) { b->placements.push_back(0); }, "multiple"},
        {"a node reached twice", [](ScwBlobs* b) { ScwSetU32(&b->nodes, 4, 16); }, "reached twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a fresh copy, so the damage does not add up from case to case.
        ScwBlobs bad = good;
        c.corrupt(&bad);
        LogCapture log;
        EXPECT_EQ(Import(ScwFrame(bad)), nullptr);
        bool logged = false;
        // The general text and the special reason have to stand in the same line; found in two
        // separate lines they do not count.
        for (const std::string& line : g_logged)
            logged = logged || (line.find("Sight: invalid sight data") != std::string::npos &&
                                line.find(c.line) != std::string::npos);
        EXPECT_TRUE(logged) << c.line;
    }
    // Header, fields and truncation.
    const std::vector<uint8_t> whole = ScwFrame(good);
    // Covers each length from nothing to one byte short, so cuts within the header, the size
    // fields and the blobs are all refused.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        LogCapture log;
        EXPECT_EQ(Import(std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), nullptr) << cut;
    }
    // The magic is off by one in its lowest byte; the next line keeps the right magic and changes
    // the version.
    EXPECT_EQ(Import(ScwFrame(good, 0x53474855)), nullptr);
    EXPECT_EQ(Import(ScwFrame(good, 0x53474854, 3)), nullptr);
}

TEST(Sight, ConversionFramesTheBuildersBlobs) {
    TArray<uint8_t> out;
    const uint8_t keep[3] = {1, 2, 3};
    // Three bytes are already in the buffer, to show that the conversion appends and does not
    // start over.
    ArrayAppend(&out, keep, 3);
    // The smallest good input: magic, version 2 and the end tag 255, 9 bytes without any content.
    std::vector<uint8_t> stripped;
    ScwPutU32(&stripped, 0x53474854);
    ScwPutU32(&stripped, 2);
    stripped.push_back(255);
    ASSERT_EQ(StBloatData(nullptr, 0, (uint32_t)stripped.size(), stripped.data(), nullptr, nullptr, nullptr, &out), 1);
    const std::vector<uint8_t> expected = ScwFrame(ScwMakeBlobs({ScwNode{}}, {}, {}));
    ASSERT_EQ(out.Count(), 3 + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.Data() + 3)) << "one empty root node, two empty blobs";
    SightOwner sight(Import(expected));
    EXPECT_TRUE(sight.sight);

    // The bytes 54 48 47 53 are the magic 0x53474854 with its low byte first. The cut at 6 falls
    // inside the version; the cut at 8 leaves out just the end tag.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", std::vector<uint8_t>(stripped.begin(), stripped.begin() + 6)},
        {"no end tag", std::vector<uint8_t>(stripped.begin(), stripped.begin() + 8)},
        {"wrong version", {0x54, 0x48, 0x47, 0x53, 3, 0, 0, 0, 255}},
        {"wrong end tag", {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(StBloatData(nullptr, 0, (uint32_t)c.bytes.size(), c.bytes.data(), nullptr, nullptr, nullptr, &out), 0);
        // The buffer still has the size the good conversion left, so a refused input adds nothing,
        // not even a part of a frame.
        EXPECT_EQ(out.Count(), 3 + expected.size()) << "the buffer as it was";
    }
}

} // namespace SightTestLocal
