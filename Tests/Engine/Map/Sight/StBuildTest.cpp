// The sight builder over model files of our own writer: the tree's placement rules (the
// split after five, large placements kept high, straddlers in both children but written
// once), shared and dropped solid models, the props' sight flag, refused extents, blobs
// that import, and a seeded scene whose tree answers as a brute-force list of every
// placement does.
#include "Engine/Map/Sight/StBuild.h"

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Sight/Sight.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Fixtures/HeightFieldWriter.h"
#include "Tests/Fixtures/SightChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace StBuildTestLocal {

// Minimum x, minimum y, maximum x, maximum y. The rectangle is symmetric, so the first split on
// either axis falls at 0, and the expectations below rely on that.
const float kRect[4] = {-1000, -1000, 1000, 1000};

// Copies each byte to one UTF-16 unit without decoding, so the paths must be ASCII.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Model files in the test's folder: a box of half size 10, a large box, a hollow solid.
struct Models {
    std::u16string box, boxUpper, big, hollow;
    Models() {
        const std::string dir = TestTempDir();
        HfwWriteBoxModel(dir + "/box.mdl", 10, 10, 10);
        HfwWriteBoxModel(dir + "/big.mdl", 600, 600, 10);
        HfwWriteHollowModel(dir + "/hollow.mdl");
        box = Wide(dir + "/box.mdl");
        // No file is written under this spelling. It stands for the same model as `box`, to test
        // that names are matched without regard to case.
        boxUpper = Wide(dir + "/BOX.MDL");
        big = Wide(dir + "/big.mdl");
        hollow = Wide(dir + "/hollow.mdl");
    }
};

// The placement borrows the name's characters, so `model` must outlive it. The axes are those of
// an unturned model: forward along +y, up along -z. Everything not set here, z included, stays
// zero.
StBuildPlacement At(const std::u16string& model, float x, float y, int32_t key = -1, float scale = 1) {
    StBuildPlacement p{};
    p.modelName = model.c_str();
    p.position[0] = x;
    p.position[1] = y;
    p.forward[1] = 1;
    p.up[2] = -1;
    p.scale = scale;
    p.key = key;
    return p;
}

// One decoded record of the node blob: two child offsets, the split, a count, then that many
// placement indices. The root sits at offset 0 and is nobody's child, so a child offset of 0 means
// there is none.
struct Node {
    uint32_t offset, child[2];
    float split;
    std::vector<uint32_t> placements;
};

// Reads a little-endian word byte by byte, so `at` needs no alignment. The top byte is cast first
// because shifting a promoted int by 24 could run into its sign bit.
uint32_t U32(const TArray<uint8_t>& b, unsigned at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

struct Built {
    TArray<uint8_t> nodes, placements, models;
    int ok = 0;
    std::vector<Node> tree; // in blob order
    // Child links are byte offsets, not positions in `tree`, hence the search. The pointer leads
    // into `tree` and lasts as long as this object; null means that no record starts at the
    // offset.
    const Node* At(uint32_t offset) const {
        for (const Node& n : tree)
            if (n.offset == offset)
                return &n;
        return nullptr;
    }
    uint32_t PlacementCount() const { return placements.Count() / ST_PLACEMENT_BYTES; }
};

// Runs the builder over kRect and then decodes the node blob into `tree`, so that tests can follow
// children and lists. It doesn't check the result: callers look at `ok` first.
Built Build(const std::vector<StBuildPlacement>& in) {
    Built b;
    b.ok = StBuildBlobs(kRect, in.data(), (unsigned)in.size(), &b.nodes, &b.placements, &b.models);
    // Records lie back to back with no padding. A node of five placements takes 16 + 4 * 5 = 36
    // bytes, so the next one starts 36 further on. The condition keeps a header from being read
    // past the end.
    for (unsigned at = 0; at + 16 <= b.nodes.Count();) {
        Node n;
        n.offset = at;
        n.child[0] = U32(b.nodes, at);
        n.child[1] = U32(b.nodes, at + 4);
        const uint32_t bits = U32(b.nodes, at + 8);
        // Copying the bits gives the float without breaking the aliasing rules.
        memcpy(&n.split, &bits, 4);
        const uint32_t count = U32(b.nodes, at + 12);
        for (uint32_t i = 0; i < count; ++i)
            n.placements.push_back(U32(b.nodes, at + 16 + 4 * i));
        b.tree.push_back(n);
        at += 16 + 4 * count;
    }
    return b;
}

// Frames the three blobs as a chunk, so that the tests put the builder's output through the real
// import.
std::vector<uint8_t> Chunk(const Built& b) {
    ScwBlobs blobs;
    blobs.nodes.assign(b.nodes.Data(), b.nodes.Data() + b.nodes.Count());
    blobs.placements.assign(b.placements.Data(), b.placements.Data() + b.placements.Count());
    blobs.models.assign(b.models.Data(), b.models.Data() + b.models.Count());
    return ScwFrame(blobs);
}

struct SightOwner {
    SightData* sight;
    explicit SightOwner(const std::vector<uint8_t>& bytes) {
        // The buffer is freed when the constructor ends, before any query runs. A sight that still
        // pointed into it would then read freed memory, which a memory checker can catch.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        memcpy(exact.get(), bytes.data(), bytes.size());
        sight = StCreateFromData(nullptr, nullptr, (uint32_t)bytes.size(), exact.get());
    }
    ~SightOwner() { StDestroy(sight); }
};

TEST(StBuild, AnEmptyMapGivesOneEmptyRoot) {
    const Built b = Build({});
    ASSERT_EQ(b.ok, 1);
    // A bare header: no children, split 0, count 0.
    EXPECT_EQ(b.nodes.Count(), 16u);
    EXPECT_EQ(b.placements.Count(), 0u);
    EXPECT_EQ(b.models.Count(), 0u);
    SightOwner sight(Chunk(b));
    ASSERT_TRUE(sight.sight);
}

TEST(StBuild, PlacementsShareTheirModelAndHollowModelsAreDropped) {
    Models m;
    // Two of the four placements use the hollow model and go away. The other two name one file in
    // two spellings and must end up with one model.
    const Built b = Build({At(m.box, -500, -500, 7), At(m.hollow, 0, 0), At(m.boxUpper, 500, 500), At(m.hollow, 9, 9)});
    ASSERT_EQ(b.ok, 1);
    ASSERT_EQ(b.PlacementCount(), 2u);
    // One solid model: its count, one offset, then the solid's flags, count and six planes.
    EXPECT_EQ(b.models.Count(), 4u + 4 + 8 + 6 * 16);
    EXPECT_EQ(U32(b.models, 0), 1u);
    EXPECT_EQ(U32(b.models, 8), 12u); // plane kind 0: classes 4 and 8
    // A placement record takes 56 bytes, so the second starts at 56. The first word refers to the
    // model and is the same in both; the key is in the last four bytes, at 52.
    EXPECT_EQ(U32(b.placements, 0), 0u);
    EXPECT_EQ(U32(b.placements, 56), 0u);
    EXPECT_EQ((int32_t)U32(b.placements, 52), 7);
    EXPECT_EQ((int32_t)U32(b.placements, 56 + 52), -1);
    // The world-to-model rows of a box at (-500, -500): x + 500.
    float row0[4];
    // Row 0 follows the model word, hence the 4.
    memcpy(row0, b.placements.Data() + 4, 16);
    EXPECT_EQ(row0[0], 1);
    EXPECT_EQ(row0[3], 500);

    SightOwner sight(Chunk(b));
    ASSERT_TRUE(sight.sight);
    // The box covers x -510 to -490. The line runs 200 units from x -600 and enters after 90,
    // which gives 90 / 200 = 0.45.
    const float from[3] = {-600, -500, 0}, to[3] = {-400, -500, 0}, past[3] = {-400, -450, 0};
    // 2 lies outside the range of a fraction, so a query that reports a hit without writing one
    // would show.
    float fraction = 2;
    EXPECT_EQ(StQueryLine(sight.sight, from, to, 0, &fraction, 0), 1);
    EXPECT_NEAR(fraction, 0.45f, 1e-5);
    // At y -450 the line passes 40 units clear of the box, whose edge is at y -490.
    const float miss[3] = {-600, -450, 0};
    EXPECT_EQ(StQueryLine(sight.sight, miss, past, 0, &fraction, 0), 0);
}

TEST(StBuild, TheTreeSplitsAfterFiveAndKeepsLargeAndStraddlingPlacementsRight) {
    Models m;
    std::vector<StBuildPlacement> five;
    // Centres at x -800 to -400 and y -500: all five lie wholly on the low side of the first
    // split, so what a case adds decides how the tree differs.
    for (int i = 0; i < 5; ++i)
        five.push_back(At(m.box, -800 + 100 * i, -500));
    struct Case {
        const char* what;
        std::vector<StBuildPlacement> extra;
        std::function<void(const Built&)> check;
    } cases[] = {
        {"five stay at the root", {},
         [](const Built& b) {
             ASSERT_EQ(b.tree.size(), 1u);
             EXPECT_EQ(b.tree[0].placements.size(), 5u);
             // Without children the node is a leaf.
             EXPECT_EQ(b.tree[0].child[0], 0u);
             EXPECT_EQ(b.tree[0].split, 0);
         }},
        {"the sixth splits the root", {At(m.box, 300, 300)},
         [](const Built& b) {
             const Node& root = b.tree[0];
             ASSERT_NE(root.child[0], 0u);
             ASSERT_NE(root.child[1], 0u);
             EXPECT_TRUE(root.placements.empty());
             // The root splits x at 0, so child 0 takes the five boxes at negative x and child 1
             // the box at x 300.
             EXPECT_EQ(b.At(root.child[0])->placements.size(), 5u);
             EXPECT_EQ(b.At(root.child[1])->placements.size(), 1u);
             EXPECT_EQ(b.At(root.child[0])->split, 0); // y, the midpoint of -1000..1000
         }},
        {"a straddler lands in both children, written once", {At(m.box, 0, 300)},
         [](const Built& b) {
             // The box at x 0 reaches from -10 to 10 and so crosses the root's split.
             const Node& root = b.tree[0];
             ASSERT_NE(root.child[0], 0u);
             EXPECT_EQ(b.PlacementCount(), 6u);
             const Node* high = b.At(root.child[1]);
             ASSERT_TRUE(high);
             ASSERT_EQ(high->placements.size(), 1u);
             // Counts over all nodes and not just the root's children, because the low half gets
             // the five boxes and the straddler, and six may split it again. The straddler then
             // sits a level deeper there.
             unsigned listed = 0;
             for (const Node& n : b.tree)
                 listed += (unsigned)std::count(n.placements.begin(), n.placements.end(), high->placements[0]);
             EXPECT_EQ(listed, 2u);
         }},
        {"a placement over a quarter of the node stays there", {At(m.box, 300, 300), At(m.big, -300, 300)},
         [](const Built& b) {
             // The big box covers 1200 by 1200, or 1.44 million of the root's 4 million square
             // units: 36 percent, above the quarter. The small boxes still go down.
             const Node& root = b.tree[0];
             ASSERT_NE(root.child[0], 0u);
             EXPECT_EQ(root.placements.size(), 1u);
         }},
        {"a small one after the split goes down", {At(m.box, 300, 300), At(m.box, 300, -300)},
         [](const Built& b) {
             EXPECT_TRUE(b.tree[0].placements.empty());
             // Both added boxes are at x 300. The first causes the split; the second meets a root
             // that already has children and must be passed on to the same one.
             EXPECT_EQ(b.At(b.tree[0].child[1])->placements.size(), 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StBuildPlacement> in = five;
        // The extras go after the five, so the first of them is the sixth placement, the one that
        // splits the root.
        in.insert(in.end(), c.extra.begin(), c.extra.end());
        const Built b = Build(in);
        ASSERT_EQ(b.ok, 1);
        // A failed ASSERT inside the check returns only from the lambda, so the import below is
        // still tried.
        c.check(b);
        SightOwner sight(Chunk(b));
        EXPECT_TRUE(sight.sight) << "the blobs pass the import's checks";
    }
}

TEST(StBuild, UnusableInputIsDroppedOrRefusedWithALine) {
    Models m;
    const std::u16string absent = Wide(TestTempDir() + "/absent.mdl");
    struct Case {
        const char* what;
        std::vector<StBuildPlacement> in;
        float rect[4];
        int ok;
        uint32_t placements;
        // Text that must occur in exactly one logged line.
        const char* line;
    } cases[] = {
        {"a scale that is not a number", {At(m.box, 0, 0, -1, NAN), At(m.box, 10, 10)}, {-1000, -1000, 1000, 1000},
         1, 1, "has no finite extent"},
        {"a position at infinity", {At(m.box, INFINITY, 0)}, {-1000, -1000, 1000, 1000}, 1, 0, "has no finite extent"},
        {"an inverted map rectangle", {At(m.box, 0, 0)}, {1000, -1000, -1000, 1000}, 0, 0, "is not valid"},
        // Points (scale 0) never outgrow a node: the splitting stops at the deepest level.
        {"eight on one point", std::vector<StBuildPlacement>(8, At(m.box, 5, 5, -1, 0)), {-1000, -1000, 1000, 1000},
         1, 8, "crowd one spot"},
        {"a model that cannot be opened", {At(absent, 0, 0)},
         {-1000, -1000, 1000, 1000}, 1, 0, "could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Built b;
        // Calls the builder directly, because Build always uses kRect. The nodes aren't decoded,
        // so `b.tree` stays empty here.
        b.ok = StBuildBlobs(c.rect, c.in.data(), (unsigned)c.in.size(), &b.nodes, &b.placements, &b.models);
        EXPECT_EQ(b.ok, c.ok);
        EXPECT_EQ(b.PlacementCount(), c.placements);
        unsigned lines = 0;
        for (const std::string& line : g_logged)
            lines += line.find(c.line) != std::string::npos;
        // One line even for the eight placements on one point: the crowding is reported once, not
        // for each placement or level.
        EXPECT_EQ(lines, 1u);
        // Dropped placements still leave a complete set of blobs that must import. Only a refused
        // build has nothing to load.
        if (b.ok) {
            SightOwner sight(Chunk(b));
            EXPECT_TRUE(sight.sight);
        }
    }
}

TEST(StBuild, PropsWithTheSightFlagAreLeftOut) {
    Models m;
    const float rect[4] = {-1000, -1000, 1000, 1000};
    Props* props = PropsCreate(rect);
    ASSERT_TRUE(PropsTestAdd(props, m.box.c_str(), PropsTestAt(-500, 0)));
    // 0x80 is the flag that keeps a prop out of the sight data. The props on either side of it in
    // the list have none, so exactly these two must remain.
    ASSERT_TRUE(PropsTestAdd(props, m.box.c_str(), PropsTestAt(500, 0, 0x80)));
    ASSERT_TRUE(PropsTestAdd(props, m.box.c_str(), PropsTestAt(0, 500)));
    MapParams params{-1000, -1000, 1000, 1000, 0, {}};
    TArray<uint8_t> nodes, placements, models;
    ASSERT_EQ(StBuildFromMap(&params, props, nullptr, nullptr, &nodes, &placements, &models), 1);
    EXPECT_EQ(placements.Count(), 2 * ST_PLACEMENT_BYTES);
    for (unsigned i = 0; i < 2; ++i) {
        float row0[4];
        memcpy(row0, placements.Data() + i * ST_PLACEMENT_BYTES + 4, 16);
        // The last number of row 0 is the negated x of the position, so the flagged prop at x 500
        // would show as -500.
        EXPECT_NE(row0[3], -500) << "the flagged prop at x 500";
    }
    PropsDestroy(props);
}

// A seeded scene of boxes turned about z and scaled: the tree's answers equal those of the
// same placements listed at one root node (every placement tested by every query).
TEST(StBuild, TheTreeAnswersAsEveryPlacementDoes) {
    const std::string dir = TestTempDir();
    std::vector<std::u16string> names;
    for (int k = 0; k < 4; ++k) {
        // Half sizes run from 20 by 15 to 50 by 30, and odd models pass 4 where even ones pass 0,
        // so the scene mixes two kinds of box.
        HfwWriteBoxModel(dir + "/scene" + std::to_string(k) + ".mdl", 20 + 10 * k, 15 + 5 * k, 50, k % 2 ? 4 : 0);
        names.push_back(Wide(dir + "/scene" + std::to_string(k) + ".mdl"));
    }
    // The fixed seed makes a failing index repeatable. The scene may still differ between
    // compilers, which may evaluate the arguments below in another order; that does no harm, since
    // both sights come from the same placements.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> coord(-950, 950), angle(0, 6.2831853f), scale(0.5f, 2.0f);
    std::vector<StBuildPlacement> in;
    for (int i = 0; i < 5000; ++i) {
        StBuildPlacement p = At(names[i % 4], coord(random), coord(random), -1, scale(random));
        const float a = angle(random);
        // A unit vector turned by `a` from +y; at angle 0 it equals the default that At sets.
        p.forward[0] = std::sin(a);
        p.forward[1] = std::cos(a);
        p.position[2] = coord(random) / 20;
        in.push_back(p);
    }
    const Built b = Build(in);
    ASSERT_EQ(b.ok, 1);
    ASSERT_EQ(b.PlacementCount(), 5000u);
    // The same placements give the same bytes.
    const Built again = Build(in);
    EXPECT_EQ(Chunk(again), Chunk(b));
    // Built by hand as the reference: it reuses the placements and models, so an index means the
    // same in both, and replaces the tree with a single node.
    Built flat;
    ArrayAppend(&flat.placements, b.placements.Data(), b.placements.Count());
    ArrayAppend(&flat.models, b.models.Data(), b.models.Count());
    // The header: no children, split 0, 5000 placements. With the indices 0 to 4999 that follow,
    // the blob has 16 + 4 * 5000 = 20016 bytes.
    for (uint32_t v : {0u, 0u, 0u, 5000u})
        for (unsigned i = 0; i < 4; ++i)
            ArrayAdd(&flat.nodes, (uint8_t)(v >> (8 * i)));
    for (uint32_t p = 0; p < 5000; ++p)
        for (unsigned i = 0; i < 4; ++i)
            ArrayAdd(&flat.nodes, (uint8_t)(p >> (8 * i)));
    SightOwner tree(Chunk(b)), every(Chunk(flat));
    ASSERT_TRUE(tree.sight && every.sight);
    std::uniform_real_distribution<float> z(-60, 60);
    unsigned hits = 0;
    for (int i = 0; i < 4000; ++i) {
        const float from[3] = {coord(random), coord(random), z(random)};
        const float to[3] = {coord(random), coord(random), z(random)};
        // Even queries are thin lines, odd ones have a radius of 20, so a thick line that touches
        // a box across a split is tested too.
        const float radius = i % 2 ? 20.0f : 0.0f;
        float f1 = 2, f2 = 2;
        const int a = StQueryLine(tree.sight, from, to, 8, &f1, radius);
        const int e = StQueryLine(every.sight, from, to, 8, &f2, radius);
        ASSERT_EQ(a, e) << i;
        // Fractions are compared only on a hit.
        if (a) {
            ++hits;
            ASSERT_NEAR(f1, f2, 1e-5) << i;
        }
    }
    // Guards against an empty success: two sights that never hit anything would agree on every
    // query.
    EXPECT_GT(hits, 1000u);
}

} // namespace StBuildTestLocal
