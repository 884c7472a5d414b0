// Geosets: groups and transforms as made, replaced index lists, copies, appends, texture
// fills, group bounds, the back end's callbacks, adopted blocks and refused geometry.
#include "Engine/Gr/GrGeoLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace GrGeosetTestLocal {

namespace {

// Vertices of format 0x0003 (position and group word), one per group word, at x = i.
std::vector<uint8_t> Grouped(const std::vector<uint32_t>& groups) {
    // Each vertex takes 16 bytes: three floats of position at offset 0, then the 32-bit group word
    // at offset 12. Tests that write other positions later must keep to this stride.
    std::vector<uint8_t> bytes(16 * groups.size());
    for (unsigned i = 0; i < groups.size(); ++i) {
        const float p[3] = {(float)i, 0, 0};
        memcpy(&bytes[16 * i], p, 12);
        memcpy(&bytes[16 * i + 12], &groups[i], 4);
    }
    return bytes;
}

// Positions only (format 0x0001).
std::vector<uint8_t> Points(const std::vector<std::array<float, 3>>& points) {
    std::vector<uint8_t> bytes(12 * points.size());
    // One copy is enough because an array of three floats is laid out as 12 packed bytes, the same
    // as a vertex of this format.
    memcpy(bytes.data(), points.data(), bytes.size());
    return bytes;
}

// A heap block holding a copy of the elements, for the adopting flags.
template <class E>
E* HeapCopy(const std::vector<E>& elements) {
    // The extra byte keeps the request above zero for an empty list. The caller hands the block
    // over together with an adopt flag and does not free it here.
    E* block = (E*)MemAlloc(elements.size() * sizeof(E) + 1, 0, __FILE__, __LINE__);
    memcpy(block, elements.data(), elements.size() * sizeof(E));
    return block;
}

// The member order matters, since the expected values in the tables are written as plain brace
// lists: vertex counts, transform counts, transform indices, groups in use, transform count.
struct GroupFacts {
    std::vector<uint32_t> vertexCounts, transformCounts, transformIndices;
    uint32_t groupsInUse, transformCount;
};

// Takes the three lists straight from the geoset's internal data and the two totals through the
// getters, so one comparison covers both the stored arrays and the derived counts.
GroupFacts Facts(CIGrGeoset* geo) {
    const CIGrGeosetData* d = geo->m_data;
    GroupFacts f;
    f.vertexCounts.assign(d->m_groupVertexCount.begin(), d->m_groupVertexCount.end());
    f.transformCounts.assign(d->m_groups.m_groupTransformCount.begin(), d->m_groups.m_groupTransformCount.end());
    f.transformIndices.assign(d->m_groups.m_transformIndex.begin(), d->m_groups.m_transformIndex.end());
    f.groupsInUse = IGrGeosetGetGroupCount(geo);
    f.transformCount = IGrGeosetGetTransformCount(geo);
    return f;
}

typedef std::vector<uint32_t> Words;

} // namespace

// Collects the handles a test wants closed at its end. Objects made through IGrGeosetCreate are
// raw pointers and do not go through here; those tests release them by hand.
class GrGeosetTest : public GrTest {
protected:
    void TearDown() override {
        // Closing comes before the base TearDown, so the geosets go while whatever the base
        // fixture set up still exists.
        for (void* handle : m_handles)
            HandleClose(handle);
        m_handles.clear();
        GrTest::TearDown();
    }
    // Passes the handle through, so it can wrap a create call. A null handle is returned but not
    // stored, which leaves a failed creation for the test's own assertion to report.
    template <class H>
    H Keep(H handle) {
        if (handle)
            m_handles.push_back(handle);
        return handle;
    }
    std::vector<void*> m_handles;
};

// Each row creates one geoset and compares the derived group data. Without group words the
// vertices form one group, whether the count passed is 0 or 1. Without transform indices each
// group gets one transform, index 0.
TEST_F(GrGeosetTest, GroupsAndTransformsAsMade) {
    const std::vector<uint8_t> five = Grouped({0, 0, 1, 1, 1});
    const std::vector<uint8_t> plain = Points({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    // The transform count follows the highest index, not the length of the list: indices 0, 4 and
    // 2 give 4 + 1 = 5.
    const uint32_t spread[3] = {0, 4, 2};
    // The counts split the index list into consecutive runs: group 0 takes two entries (0 and 4)
    // and group 1 takes one (2), which uses up all three.
    const uint32_t twoEach[2] = {2, 1};
    const struct {
        const char* what;
        uint32_t fvf;
        const std::vector<uint8_t>* vertices;
        unsigned groupCount;
        const uint32_t* transformCounts;
        unsigned transformIndexCount;
        const uint32_t* transformIndices;
        GroupFacts facts;
    } cases[] = {
        {"no group words, group count 0", 0x0001, &plain, 0, nullptr, 0, nullptr, {{3}, {1}, {0}, 1, 1}},
        {"no group words, group count 1", 0x0001, &plain, 1, nullptr, 0, nullptr, {{3}, {1}, {0}, 1, 1}},
        {"group words 0 0 1 1 1", 0x0003, &five, 2, nullptr, 0, nullptr, {{2, 3}, {1, 1}, {0, 0}, 2, 1}},
        {"no transform indices, three groups",
         0x0003,
         &five,
         3,
         nullptr,
         0,
         nullptr,
         {{2, 3, 0}, {1, 1, 1}, {0, 0, 0}, 3, 1}},
        {"transform indices 0 4 2", 0x0003, &five, 3, nullptr, 3, spread, {{2, 3, 0}, {1, 1, 1}, {0, 4, 2}, 3, 5}},
        {"more transform indices than groups", 0x0003, &five, 2, twoEach, 3, spread, {{2, 3}, {2, 1}, {0, 4, 2}, 2, 5}},
    };
    for (const auto& c : cases) {
        // The vertex count is worked out from the bytes: 80 / 16 = 5 for the grouped vertices and
        // 36 / 12 = 3 for the plain ones.
        HGrGeoset h = Keep(GrGeosetCreateGroups((unsigned)c.vertices->size() / GrFvfGetVertexSize(c.fvf), c.fvf,
                                                c.vertices->data(), 0, nullptr, c.groupCount, c.transformCounts,
                                                c.transformIndexCount, c.transformIndices, 0));
        ASSERT_TRUE(h) << c.what;
        const GroupFacts f = Facts(IGrGeosetDeref(h));
        EXPECT_EQ(f.vertexCounts, c.facts.vertexCounts) << c.what;
        EXPECT_EQ(f.transformCounts, c.facts.transformCounts) << c.what;
        EXPECT_EQ(f.transformIndices, c.facts.transformIndices) << c.what;
        EXPECT_EQ(f.groupsInUse, c.facts.groupsInUse) << c.what;
        EXPECT_EQ(f.transformCount, c.facts.transformCount) << c.what;
        const uint32_t *counts, *indices;
        // The getter hands back pointers to the two lists; the first entry of each is enough to
        // show that they start at group 0.
        IGrGeosetGetGroupTransforms(IGrGeosetDeref(h), &counts, &indices);
        EXPECT_EQ(counts[0], c.facts.transformCounts[0]) << c.what;
        EXPECT_EQ(indices[0], c.facts.transformIndices[0]) << c.what;
    }
}

// A group counts as in use when its first vertex is not beyond the number of vertices in use.
// Group 0 starts at vertex 0 and group 1 at vertex 2, so 0 or 1 vertices give one group, and 2, 3
// or 5 give two.
TEST_F(GrGeosetTest, SetIndicesRecountsGroupsInUseAndKeepsTheId) {
    const std::vector<uint8_t> five = Grouped({0, 0, 1, 1, 1});
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 4};
    HGrGeoset h = Keep(GrGeosetCreateGroups(5, 0x0003, five.data(), 6, indices, 2, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(h);
    CIGrGeoset* geo = IGrGeosetDeref(h);
    const uint32_t id = GrIdObjectGetDdiId(geo);
    const struct {
        unsigned verticesInUse;
        std::vector<uint16_t> indices;
        uint32_t groupsInUse;
    } cases[] = {
        {0, {}, 1},           // the empty list is accepted
        {2, {0, 1, 1}, 2},    // exactly the first group: the group that starts there counts
        {1, {0, 0, 0}, 1},    // inside the first group
        {5, {0, 2, 4}, 2},    // everything
        {3, {0, 1, 2, 2}, 2}, // any length of list
    };
    // The rows run in turn on one geoset. Going from 0 or 1 vertices in use back up to 5 works
    // because the limit changes while the stored vertices stay.
    for (const auto& c : cases) {
        GrGeosetSetIndices(h, (unsigned)c.indices.size(), c.indices.data(), c.verticesInUse, 0);
        EXPECT_EQ(IGrGeosetGetGroupCount(geo), c.groupsInUse) << c.verticesInUse;
        EXPECT_EQ(IGrGeosetGetVertexCount(geo), c.verticesInUse);
        EXPECT_EQ(IGrGeosetGetIndexCount(geo), c.indices.size());
        EXPECT_EQ(GrIdObjectGetDdiId(geo), id);
    }
}

// Two devices exist but the id is marked on one of them, so the free command must turn up in that
// device's queue and the other queue must stay empty.
TEST_F(GrGeosetTest, SetIndicesFreesTheIdOnlyOnTheDevicesThatRealisedIt) {
    HGrDevice a = NewDevice(), b = NewDevice();
    const std::vector<uint8_t> three = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const uint16_t tri[3] = {0, 1, 2};
    HGrGeoset h = Keep(GrGeosetCreate(3, 0x0001, three.data(), 3, tri, 0));
    const uint32_t id = GrIdObjectGetDdiId(IGrGeosetDeref(h));
    // The mark is set by hand, standing for the device having realised the geoset; nothing is
    // drawn in this test.
    GrIdMarkDdiId(Ptr(a)->m_id, DDI_KIND_GEOSET, id);
    const uint16_t reversed[3] = {2, 1, 0};
    GrGeosetSetIndices(h, 3, reversed, 3, 0);
    EXPECT_EQ(Queue(a, 0), "free kind=4 id=" + std::to_string(id) + "\n");
    EXPECT_EQ(Queue(b, 0), "");
    // The back end then pulls the new list through slot 16.
    uint32_t count, inUse;
    const uint16_t* list;
    ((DdiGeosetIndicesProc)GrDdiGetCallbacks()[DDI_CB_GEOSET_INDICES])(id, &count, &list, &inUse);
    ASSERT_EQ(count, 3u);
    // The old list began with 0 and the reversed one begins with 2, so this value shows that the
    // callback hands out the replacement.
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(inUse, 3u);
}

// The copy takes over the source's vertices in use and group count, but gets its own index list,
// vertex block and id.
TEST_F(GrGeosetTest, CopiesKeepTheSourcesCountsWithTheirOwnIndicesAndId) {
    const std::vector<uint8_t> five = Grouped({0, 0, 1, 1, 1});
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset source = Keep(GrGeosetCreateGroups(5, 0x0003, five.data(), 3, indices, 2, nullptr, 0, nullptr, 0));
    // Lowers the vertices in use from 5 to 3 before copying, so that the copy's count can be told
    // apart from the stored count. Both groups remain in use, as group 1 starts at vertex 2.
    GrGeosetSetIndices(source, 3, indices, 3, 0);
    const uint16_t lower[3] = {2, 1, 0};
    HGrGeoset copy = Keep(GrGeosetCreateCopy(source, 3, lower, 0));
    ASSERT_TRUE(copy);
    CIGrGeoset *s = IGrGeosetDeref(source), *c = IGrGeosetDeref(copy);
    EXPECT_NE(GrIdObjectGetDdiId(s), GrIdObjectGetDdiId(c));
    EXPECT_EQ(IGrGeosetGetVertexCount(c), 3u);
    EXPECT_EQ(IGrGeosetGetGroupCount(c), 2u);
    EXPECT_EQ(c->m_data->m_index.Data()[0], 2);
    EXPECT_EQ(s->m_data->m_index.Data()[0], 0) << "the source keeps its list";
    EXPECT_NE(c->m_data->m_vertices.Data(), s->m_data->m_vertices.Data()) << "a deep copy";
    // An index that was valid for the source's stored vertices but not for those in use.
    const uint16_t beyond[3] = {0, 1, 4};
    EXPECT_FALSE(GrGeosetCreateCopy(source, 3, beyond, 0));
}

// Two geosets are packed one after the other into shared buffers. Their format holds positions
// only, while the destination format 0x0101 adds texture set 0.
TEST_F(GrGeosetTest, AppendConvertsVerticesAndOffsetsIndices) {
    const std::vector<uint8_t> four = Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const std::vector<uint8_t> six = Points({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    const uint16_t hexa[6] = {0, 1, 5, 2, 3, 4};
    CIGrGeoset* a = IGrGeosetCreate(4, 0x0001, four.data(), 6, quad, 0);
    CIGrGeoset* b = IGrGeosetCreate(6, 0x0001, six.data(), 6, hexa, 0);
    ASSERT_TRUE(a && b);
    // Room for 4 + 6 vertices of 20 bytes: 12 for the position and 8 for one texture set. The 0xCD
    // filler makes a coordinate that was never written show up instead of passing as zero.
    std::vector<uint8_t> dest(10 * 20, 0xCD);
    std::vector<uint16_t> destIndices(12);
    // Both offsets are read and advanced by each append: 0 and 0 become 4 and 6 after the first
    // geoset, then 10 and 12 after the second. They must start at zero and be carried from call to
    // call.
    unsigned vertexOffset = 0, indexOffset = 0;
    // The fourth column holds the translation, so this moves x by 10; the texture matrix below
    // shifts the coordinates by 0.5 and 0.25 in the same way.
    GrMatrix world = {{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    GrMatrix texture = {{{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}}, 0};
    GrGeosetAppend(a, dest.data(), 0x0101, destIndices.data(), &vertexOffset, &indexOffset, nullptr, nullptr);
    GrGeosetAppend(b, dest.data(), 0x0101, destIndices.data(), &vertexOffset, &indexOffset, &world, &texture);
    EXPECT_EQ(vertexOffset, 10u);
    EXPECT_EQ(indexOffset, 12u);
    // The second geoset's indices are raised by the 4 vertices already there: 0 1 5 2 3 4 becomes
    // 4 5 9 6 7 8.
    EXPECT_EQ(destIndices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 9, 6, 7, 8}));
    float p[5];
    // Vertex 9 is the second geoset's last one, stored at (3, 3, 3), so its x comes out as 3 + 10
    // = 13.
    memcpy(p, &dest[9 * 20], 20);
    EXPECT_EQ(p[0], 13.0f) << "the second geoset went through the world matrix";
    EXPECT_EQ(p[3], 0.5f) << "texture set 0 added as zeros, then moved by the texture matrix";
    EXPECT_EQ(p[4], 0.25f);
    memcpy(p, &dest[3 * 20], 20);
    EXPECT_EQ(p[3], 0.0f) << "the first geoset had no texture matrix";
    HandleObjectRelease(a);
    HandleObjectRelease(b);
}

// Fill and zero write a texture set into a destination buffer only when the geoset's own format
// lacks that set. For the textured geoset they leave the destination alone and do not copy its
// coordinates either.
TEST_F(GrGeosetTest, TextureFillsTouchOnlySetsTheGeosetLacks) {
    const std::vector<uint8_t> two = Points({{0, 0, 0}, {1, 1, 1}});
    CIGrGeoset* bare = IGrGeosetCreate(2, 0x0001, two.data(), 0, nullptr, 0);
    std::vector<uint8_t> withSet(2 * 20, 0);
    CIGrGeoset* textured = IGrGeosetCreate(2, 0x0101, withSet.data(), 0, nullptr, 0);
    ASSERT_TRUE(bare && textured);
    const float uv[2] = {0.5f, 0.75f};
    const struct {
        CIGrGeoset* geo;
        bool zero;
        float expected[2];
    } cases[] = {
        {bare, false, {0.5f, 0.75f}},
        {bare, true, {0, 0}},
        {textured, false, {9, 9}},
        {textured, true, {9, 9}},
    };
    for (const auto& c : cases) {
        // Each vertex is seven floats: three of position, then two for each of two texture sets.
        // The value 9 marks what was not written, which also tells a zero fill from no fill.
        std::vector<float> dest(2 * 7, 9.0f); // 0x0305 without normals: 0x0301 is 28 bytes
        if (c.zero)
            IGrGeosetZeroTexCoord(c.geo, dest.data(), 0x0301, 28, 0);
        else
            IGrGeosetFillTexCoord(c.geo, dest.data(), 0x0301, 28, uv, 0);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_EQ(dest[7 * i + 3], c.expected[0]);
            EXPECT_EQ(dest[7 * i + 4], c.expected[1]);
            EXPECT_EQ(dest[7 * i + 5], 9.0f) << "set 1 untouched";
        }
    }
    AssertCapture capture;
    std::vector<float> dest(2 * 5, 0.0f);
    // Format 0x0101 has one texture set, so asking for set 1 breaks the bound, as 1 is not below
    // 1.
    IGrGeosetFillTexCoord(bare, dest.data(), 0x0101, 20, uv, 1);
    EXPECT_TRUE(capture.Saw("texCoord < texCount"));
    HandleObjectRelease(bare);
    HandleObjectRelease(textured);
}

// The five vertices form two runs, 0 to 1 and 2 to 4, and one bound is written for each, so the
// output array needs an element per group in use.
TEST_F(GrGeosetTest, EachGroupInUseGetsTheBoundOfItsOwnRun) {
    std::vector<uint8_t> bytes = Grouped({0, 0, 1, 1, 1});
    const float positions[5][3] = {{0, 0, 0}, {2, 0, 0}, {10, 10, 10}, {10, 12, 10}, {10, 10, 14}};
    // Replaces the 12 position bytes of each vertex and leaves the group word behind them intact.
    for (unsigned i = 0; i < 5; ++i)
        memcpy(&bytes[16 * i], positions[i], 12);
    HGrGeoset h = Keep(GrGeosetCreateGroups(5, 0x0003, bytes.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0));
    GrBound bounds[2];
    IGrGeosetComputeGroupBounds(IGrGeosetDeref(h), bounds);
    // The extents are half sizes. In group 0, x runs from 0 to 2, giving centre 1 and extent 1. In
    // group 1, z runs from 10 to 14, giving centre 12 and extent 2, while x is 10 throughout and
    // has extent 0.
    EXPECT_EQ(bounds[0].centre[0], 1.0f);
    EXPECT_EQ(bounds[0].m_boxExtent[0], 1.0f);
    EXPECT_EQ(bounds[0].m_boxExtent[1], 0.0f);
    EXPECT_EQ(bounds[1].centre[1], 11.0f);
    EXPECT_EQ(bounds[1].centre[2], 12.0f);
    EXPECT_EQ(bounds[1].m_boxExtent[0], 0.0f);
    EXPECT_EQ(bounds[1].m_boxExtent[2], 2.0f);
}

TEST_F(GrGeosetTest, CallbacksAnswerByIdAndAFreedIdIsLogged) {
    const std::vector<uint8_t> three = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const uint16_t tri[3] = {0, 1, 2};
    // The handle is not passed to Keep because the test closes it itself; TearDown would otherwise
    // close it a second time.
    HGrGeoset h = GrGeosetCreate(3, 0x0001, three.data(), 3, tri, 0);
    const uint32_t id = GrIdObjectGetDdiId(IGrGeosetDeref(h));
    auto vertices = (DdiGeosetVerticesProc)GrDdiGetCallbacks()[DDI_CB_GEOSET_VERTICES];
    auto indices = (DdiGeosetIndicesProc)GrDdiGetCallbacks()[DDI_CB_GEOSET_INDICES];
    uint32_t count = 0, fvf = 0, inUse = 0;
    const void* bytes = nullptr;
    const uint16_t* list = nullptr;
    vertices(id, &count, &bytes, &fvf);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(fvf, 0x0001u);
    EXPECT_EQ(memcmp(bytes, three.data(), three.size()), 0);
    HandleClose(h);
    AssertCapture capture;
    // The first call left 3 in count and a vertex pointer in bytes, so the zero and null expected
    // below must have been written for the freed id. A back end asking too late gets an empty
    // answer rather than stale pointers.
    vertices(id, &count, &bytes, &fvf);
    indices(id, &count, &list, &inUse);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(Logged("Dereferenced id object of type 4 is null.\n"));
}

// ---- ownership and refused geometry -------------------------------------------------------------

TEST_F(GrGeosetTest, AdoptedBlocksAreOwnedWhateverBecomesOfTheGeometry) {
    const std::vector<uint8_t> three = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // The second list is refused because index 3 is not below the three vertices.
    const std::vector<uint16_t> tri = {0, 1, 2}, bad = {0, 1, 3};
    const uint32_t both = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;
    // Kept: the geoset frees them when it goes.
    HGrGeoset h = GrGeosetCreate(3, 0x0001, HeapCopy(three), 3, HeapCopy(tri), both);
    ASSERT_TRUE(h);
    EXPECT_FALSE(GrGeosetCreate(3, 0x0001, HeapCopy(three), 3, HeapCopy(bad), both)) << "refused: freed at once";
    // Only the index block is handed over here; the vertices come from the source geoset.
    HGrGeoset copy = GrGeosetCreateCopy(h, 3, HeapCopy(tri), GR_GEOSET_ADOPT_INDICES);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(GrGeosetCreateCopy(h, 3, HeapCopy(bad), GR_GEOSET_ADOPT_INDICES));
    // The first replacement is accepted and the second refused. Both blocks pass to the callee
    // either way, so the test frees neither.
    GrGeosetSetIndices(h, 3, HeapCopy(tri), 3, GR_GEOSET_ADOPT_INDICES);
    GrGeosetSetIndices(h, 3, HeapCopy(bad), 3, GR_GEOSET_ADOPT_INDICES);
    HandleClose(copy);
    HandleClose(h);
    // A block smaller than the count it is said to hold.
    AssertCapture capture;
    // Two bytes hold a single 16-bit index although 300 are claimed. The vertices are not a heap
    // block this time, so the flag for adopting them is left out.
    uint16_t* small = (uint16_t*)MemAlloc(2, 0, __FILE__, __LINE__);
    EXPECT_FALSE(GrGeosetCreate(3, 0x0001, three.data(), 300, small, GR_GEOSET_ADOPT_INDICES));
    EXPECT_TRUE(capture.Saw("m_alloc >= m_count"));
}

// Each row breaks one rule and names the log line it must cause. All blocks are heap copies passed
// with the adopt flags, so the refusal path also has to take care of them.
TEST_F(GrGeosetTest, GeometryThatBreaksTheRulesIsRefusedWithALogLine) {
    const std::vector<uint8_t> plain = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const std::vector<uint16_t> tri = {0, 1, 2}, outside = {0, 1, 3};
    // Group 1 is given zero transforms, while a group needs at least one to follow.
    const uint32_t zeroCount[2] = {1, 0};
    // The transform count is the highest index plus one, and 0xFFFFFFFF + 1 wraps to 0 in 32 bits,
    // so this index has to be refused before the count is formed.
    const uint32_t wrapping[1] = {0xFFFFFFFF};
    std::vector<uint8_t> noPosition(3 * 12, 0);
    const struct {
        const char* what;
        uint32_t fvf;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        unsigned groupCount;
        const uint32_t* transformCounts;
        const uint32_t* transformIndices;
        // Holds just the middle of the line; the check adds the common start and end. In the index
        // message the first number is the place in the list and the one in brackets is the value
        // found there.
        const char* log;
    } cases[] = {
        {"two groups without group words", 0x0001, plain, tri, 2, nullptr, nullptr, "2 groups without group words"},
        {"group count 257", 0x0003, Grouped({0, 1, 2}), tri, 257, nullptr, nullptr, "257 groups are more than 256"},
        {"group word 2 of 2", 0x0003, Grouped({0, 1, 2}), tri, 2, nullptr, nullptr,
         "group word 2 of vertex 2 is not below the group count 2"},
        {"group words 0 1 0", 0x0003, Grouped({0, 1, 0}), tri, 2, nullptr, nullptr,
         "group word 0 of vertex 2 follows group 1"},
        {"a group without transforms", 0x0003, Grouped({0, 1, 1}), tri, 2, zeroCount, nullptr,
         "group 1 follows no transform"},
        {"a transform index that wraps the count", 0x0001, plain, tri, 1, nullptr, wrapping,
         "transform index 0 is out of range"},
        {"no position", 0x0004, noPosition, tri, 1, nullptr, nullptr, "vertex format 0x4 has no position"},
        {"texture sets with a gap", 0x0201, std::vector<uint8_t>(3 * 28), tri, 1, nullptr, nullptr,
         "the texture sets of vertex format 0x201 have a gap"},
        {"a position that is not a number", 0x0001, Points({{0, 0, 0}, {1, std::nanf(""), 0}, {0, 1, 0}}), tri, 1,
         nullptr, nullptr, "the position of vertex 1 is not finite"},
        {"an index equal to the vertices in use", 0x0001, plain, outside, 1, nullptr, nullptr,
         "index 2 (3) is not below the 3 vertices in use"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that a line logged by an earlier row cannot satisfy this one.
        s_log.clear();
        const unsigned count = (unsigned)c.vertices.size() / GrFvfGetStoredVertexSize(c.fvf);
        const uint32_t flags = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;
        EXPECT_FALSE(GrGeosetCreateGroups(count, c.fvf, HeapCopy(c.vertices), (unsigned)c.indices.size(),
                                          HeapCopy(c.indices), c.groupCount, c.transformCounts,
                                          c.transformIndices ? 1 : 0, c.transformIndices, flags))
            << c.what;
        EXPECT_TRUE(Logged(std::string("GrGeoset: ") + c.log + "; geometry refused.\n")) << c.what;
    }
}

TEST_F(GrGeosetTest, ARefusedIndexListLeavesTheOldData) {
    const std::vector<uint8_t> five = Grouped({0, 0, 1, 1, 1});
    // The last index is 4 on purpose: both refused lists have 2 in that place, so the final check
    // can tell the old list from a new one.
    const uint16_t tri[3] = {0, 1, 4};
    HGrGeoset h = Keep(GrGeosetCreateGroups(5, 0x0003, five.data(), 3, tri, 2, nullptr, 0, nullptr, 0));
    CIGrGeoset* geo = IGrGeosetDeref(h);
    // Kept to compare addresses: after a refusal the geoset must still point at the same data
    // object, not at an equal rebuilt one.
    const CIGrGeosetData* before = geo->m_data;
    const struct {
        const char* what;
        std::vector<uint16_t> indices;
        unsigned verticesInUse;
        const char* log;
    } cases[] = {
        {"an index equal to the vertices in use", {0, 1, 2}, 2, "index 2 (2) is not below the 2 vertices in use"},
        {"vertices in use above the count", {0, 1, 2}, 6, "6 vertices in use are more than the 5 stored"},
    };
    for (const auto& c : cases) {
        s_log.clear();
        // In the second row the indices would all fit the five stored vertices; the claim of six
        // in use is what gets refused. The heap block is given away even though the list is not
        // taken.
        GrGeosetSetIndices(h, 3, HeapCopy(c.indices), c.verticesInUse, GR_GEOSET_ADOPT_INDICES);
        EXPECT_TRUE(Logged(std::string("GrGeoset: ") + c.log + "; geometry refused.\n")) << c.what;
        EXPECT_EQ(geo->m_data, before) << c.what;
        EXPECT_EQ(IGrGeosetGetVertexCount(geo), 5u);
        EXPECT_EQ(IGrGeosetGetGroupCount(geo), 2u);
        EXPECT_EQ(geo->m_data->m_index.Data()[2], 4);
    }
}

} // namespace GrGeosetTestLocal
