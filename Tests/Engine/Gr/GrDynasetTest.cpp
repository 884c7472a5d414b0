// Dynasets and the dynamic-geometry base: locks, bounds from boxes, index lists, the
// output into the back end's buffers, groups and transforms, and slots 10 to 13.
#include "Engine/Gr/GrGeoLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace GrDynasetTestLocal {

namespace {

// Owns one handle for the length of a test and closes it on scope exit, so tests need no cleanup
// of their own. Don't copy it: the copy would hold the same handle and both destructors would
// close it. The arrow dereferences the handle afresh on each use.
struct Dynaset {
    explicit Dynaset(uint32_t fvf, uint32_t transformIndex = 0) : handle(GrDynasetCreate(fvf, transformIndex)) {}
    ~Dynaset() { HandleClose(handle); }
    CIGrDynaset* operator->() const { return IGrDynasetDeref(handle); }
    HGrDynaset handle;
};

// Compares raw bytes, so this is stricter than a float comparison: a field holding -0.0 would not
// count as zero.
bool IsZero(const GrBound& b) {
    const GrBound zero = {};
    return memcmp(&b, &zero, sizeof(b)) == 0;
}

} // namespace

// A lock or unlock out of turn is reported through an assert, yet the call still has to leave
// usable state. The second lock must return an array sized for its own count, so the pointer from
// the first lock is not used again.
TEST_F(GrTest, ASecondVertexLockIsReportedAndReturnsTheResizedArray) {
    Dynaset d(0x0105);
    void* first = GrDynasetLockVertices(d.handle, 2);
    ASSERT_TRUE(first);
    AssertCapture capture;
    uint8_t* second = (uint8_t*)GrDynasetLockVertices(d.handle, 50);
    EXPECT_TRUE(capture.Saw("!m_verticesLocked"));
    ASSERT_TRUE(second);
    // Format 0x0105 takes 32 bytes a vertex, so this writes 1600 bytes where the first lock asked
    // for only 64.
    memset(second, 0x11, 50 * 32); // the sanitizer catches a short array
    EXPECT_EQ(d->GetVertexCount(), 50u);
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    GrDynasetUnlockVertices(d.handle, lo, hi);
    // The first unlock already cleared the lock, so this one is the unmatched call that must be
    // reported.
    GrDynasetUnlockVertices(d.handle, lo, hi);
    EXPECT_TRUE(capture.Saw("m_verticesLocked"));
    GrDynasetLockIndices(d.handle, 3);
    GrDynasetLockIndices(d.handle, 3);
    EXPECT_TRUE(capture.Saw("!m_indicesLocked"));
    GrDynasetUnlockIndices(d.handle);
    GrDynasetUnlockIndices(d.handle);
    EXPECT_TRUE(capture.Saw("m_indicesLocked"));
}

// Format 0x0001 takes 12 bytes a vertex, and both Alloc and Count are in bytes. Ten vertices
// allocate 120; relocking for four leaves those 120 in place and only lowers Count to 48.
TEST_F(GrTest, ArraysGrowToWhatALockNeedsAndNeverShrink) {
    Dynaset d(0x0001);
    const float zero[3] = {0, 0, 0};
    GrDynasetLockVertices(d.handle, 10);
    GrDynasetUnlockVertices(d.handle, zero, zero);
    const void* block = d->m_vertices.Data();
    EXPECT_EQ(d->m_vertices.Alloc(), 120u);
    EXPECT_EQ(GrDynasetLockVertices(d.handle, 4), block) << "no new block for fewer vertices";
    GrDynasetUnlockVertices(d.handle, zero, zero);
    EXPECT_EQ(d->m_vertices.Alloc(), 120u);
    EXPECT_EQ(d->m_vertices.Count(), 48u);
    EXPECT_EQ(d->GetVertexCount(), 4u);
}

// The limit applies to the size of each box coordinate and is inclusive: 1000000 still gives a
// real bound, while 1000001, which a float holds exactly, gives a zeroed one. One bad coordinate
// in either corner is enough.
TEST_F(GrTest, UnlockBoundsFromTheBoxOrZeroBeyondTheLimit) {
    // Comparisons with a NaN are false, so a test written as "greater than the limit" would let it
    // through. The undefined corner case pins that down.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        const char* what;
        float lo[3], hi[3];
        bool zero;
    } cases[] = {
        {"an ordinary box", {-1, 0, 0}, {1, 2, 4}, false},
        {"at the limit", {-1000000, 0, 0}, {1000000, 0, 0}, false},
        {"min beyond the limit", {-2000000, 0, 0}, {0, 0, 0}, true},
        {"max beyond the limit", {0, 0, 0}, {0, 0, 1000001}, true},
        {"an infinite box", {-inf, -inf, -inf}, {inf, inf, inf}, true},
        {"an undefined corner", {0, nan, 0}, {1, 1, 1}, true},
    };
    for (const auto& c : cases) {
        Dynaset d(0x0001);
        GrDynasetLockVertices(d.handle, 1);
        GrDynasetUnlockVertices(d.handle, c.lo, c.hi);
        EXPECT_EQ(IsZero(d->m_bound), c.zero) << c.what;
        if (!c.zero) {
            GrBound expected;
            GrBoundFromBox(&expected, c.lo, c.hi);
            EXPECT_EQ(memcmp(&d->m_bound, &expected, sizeof(GrBound)), 0) << c.what;
        }
        // A new dynaset has a single group, so one element is enough and its bound must equal the
        // whole dynaset's.
        GrBound perGroup[1];
        IGrDynGetGroupBounds(d.operator->(), perGroup);
        EXPECT_EQ(memcmp(&perGroup[0], &d->m_bound, sizeof(GrBound)), 0);
        GrDynResetBounds(d.operator->());
        EXPECT_TRUE(IsZero(d->m_bound));
    }
}

TEST_F(GrTest, SettingNoIndicesFreesTheList) {
    Dynaset d(0x0001);
    const uint16_t list[4] = {3, 2, 1, 0};
    GrDynasetSetIndices(d.handle, 4, list);
    EXPECT_EQ(d->GetIndexCount(), 4u);
    EXPECT_EQ(d->m_index.Data()[0], 3);
    GrDynasetSetIndices(d.handle, 0, nullptr);
    EXPECT_EQ(d->GetIndexCount(), 0u);
    EXPECT_EQ(d->m_index.Data(), nullptr);
}

// The transform count is the highest transform index in use plus one, not the number of indices:
// index 3 gives 4, and a list of 5, 1, 7 gives 8.
TEST_F(GrTest, CreationGivesOneGroupBlendingTheGivenTransform) {
    Dynaset d(0x0105, 3);
    const uint32_t *counts, *indices;
    IGrDynGetGroupTransforms(d.operator->(), &counts, &indices);
    EXPECT_EQ(d->m_groups.m_transformCount, 4u);
    EXPECT_EQ(d->m_groupCount, 1u);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(indices[0], 3u);
    EXPECT_EQ(d->m_type, DDI_KIND_DYNASET);
    EXPECT_EQ(d->GetModel(), 0u);

    // The index list is flat and split by the group counts: group 0 blends transforms 5 and 1,
    // group 1 blends 7. The counts add up to the 3 passed as the list's length.
    const uint32_t groupCounts[2] = {2, 1}, transformIndices[3] = {5, 1, 7};
    GrDynBaseInitGroups(d.operator->(), 2, groupCounts, 3, transformIndices);
    IGrDynGetGroupTransforms(d.operator->(), &counts, &indices);
    EXPECT_EQ(d->m_groupCount, 2u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(indices[2], 7u);
    EXPECT_EQ(d->m_groups.m_transformCount, 8u);
    // Zero groups falls back to one group with a transform count of 1, so the group list is never
    // left empty here.
    GrDynBaseInitGroups(d.operator->(), 0, nullptr, 0, nullptr);
    EXPECT_EQ(d->m_groupCount, 1u);
    EXPECT_EQ(d->m_groups.m_transformCount, 1u);
}

// Format 0x0003 is 16 bytes: a three-float position followed by a 32-bit group index. Asking for
// that format copies the bytes and leaves the matrices to the caller; asking for 0x0001 loses the
// group index, so each position must be transformed on the way out.
TEST_F(GrTest, OutputCopiesTheSameFormatAndResolvesGroupsItDrops) {
    Dynaset d(0x0003);
    uint8_t* v = (uint8_t*)GrDynasetLockVertices(d.handle, 2);
    const float p[3] = {1, 2, 3};
    const uint32_t groups[2] = {0, 1};
    for (unsigned i = 0; i < 2; ++i) {
        memcpy(v + 16 * i, p, 12);
        memcpy(v + 16 * i + 12, &groups[i], 4);
    }
    const float lo[3] = {1, 2, 3};
    GrDynasetUnlockVertices(d.handle, lo, lo);
    const uint16_t list[3] = {0, 1, 0};
    GrDynasetSetIndices(d.handle, 3, list);
    // Translation sits in the fourth column of each row: matrix 0 moves x by 10, matrix 1 moves z
    // by 20.
    const GrMatrix matrices[2] = {{{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
                                  {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 20}}, 0}};

    std::vector<uint8_t> same(32);
    std::vector<uint16_t> indices(3);
    // Starts at a value the call should not produce, so the 0 below proves that it was written.
    uint32_t transformed = 7;
    d->OutputVertices(2, same.data(), 0x0003, 3, indices.data(), matrices, nullptr, &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    EXPECT_EQ(memcmp(same.data(), v, 32), 0);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 0}));

    float moved[6];
    d->OutputVertices(2, moved, 0x0001, 3, indices.data(), matrices, nullptr, &transformed, 0);
    EXPECT_EQ(transformed, 1u);
    // Vertex 0 uses matrix 0, so x is 1 + 10. The next check is z of vertex 1 under matrix 1, 3 +
    // 20.
    EXPECT_EQ(moved[0], 11.0f);
    EXPECT_EQ(moved[5], 23.0f);

    // Asked with other counts than its own: reported, and nothing beyond what was asked.
    AssertCapture capture;
    // Room for exactly one 16-byte vertex, although the dynaset holds two, so copying by its own
    // count would overrun the buffer.
    std::vector<uint8_t> one(16);
    d->OutputVertices(1, one.data(), 0x0003, 1, indices.data(), matrices, nullptr, &transformed, 0);
    EXPECT_TRUE(capture.Saw("vertexCount == m_vertexCount"));
    EXPECT_TRUE(capture.Saw("indexCount == m_index.Count()"));
}

TEST_F(GrTest, DynamicCallbacksAnswerByIdAndAFreedIdIsLogged) {
    HGrDevice device = NewDevice();
    HGrDynaset handle = GrDynasetCreate(0x0105, 0);
    CIGrDynaset* d = IGrDynasetDeref(handle);
    // The callbacks take this id rather than a handle. It is read now because d must not be used
    // once the handle is closed, while the id is still needed to test lookups after that.
    const uint32_t id = GrIdObjectGetDdiId(d);
    GrDynasetLockVertices(handle, 3);
    const float zero[3] = {0, 0, 0};
    GrDynasetUnlockVertices(handle, zero, zero);
    const uint16_t list[6] = {0, 1, 2, 2, 1, 0};
    GrDynasetSetIndices(handle, 6, list);

    const DdiCallback* table = GrDdiGetCallbacks();
    EXPECT_EQ(((DdiDynVertexFvfProc)table[DDI_CB_DYN_VERTEX_FVF])(id), 0x0105u);
    EXPECT_EQ(((DdiDynIndexCountProc)table[DDI_CB_DYN_INDEX_COUNT])(id), 6u);
    EXPECT_EQ(((DdiDynVertexCountProc)table[DDI_CB_DYN_VERTEX_COUNT])(id), 3u);
    GrViewSnapshot* view = GrViewGetCurrent();
    std::vector<uint8_t> vertices(3 * 32);
    std::vector<uint16_t> indices(6);
    uint32_t transformed = 9;
    ((DdiDynOutputProc)table[DDI_CB_DYN_OUTPUT])(3, vertices.data(), 0x0105, 6, indices.data(), id, view->m_id, nullptr,
                                                 &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    EXPECT_EQ(indices[5], 0);

    // Realised on the device: closing it sends the free command there.
    GrIdMarkDdiId(Ptr(device)->m_id, DDI_KIND_DYNASET, id);
    // Drops the only handle the test holds. The free command is queued on the device because the
    // id was marked there first.
    HandleClose(handle);
    EXPECT_EQ(Queue(device, 0), "free kind=2 id=" + std::to_string(id) + "\n");
    AssertCapture capture;
    EXPECT_EQ(((DdiDynVertexFvfProc)table[DDI_CB_DYN_VERTEX_FVF])(id), 0u);
    EXPECT_EQ(((DdiDynIndexCountProc)table[DDI_CB_DYN_INDEX_COUNT])(id), 0u);
    EXPECT_EQ(((DdiDynVertexCountProc)table[DDI_CB_DYN_VERTEX_COUNT])(id), 0u);
    // Reset so that the 0 below shows the output callback still writes its result when the id no
    // longer resolves.
    transformed = 9;
    ((DdiDynOutputProc)table[DDI_CB_DYN_OUTPUT])(3, vertices.data(), 0x0105, 6, indices.data(), id, view->m_id, nullptr,
                                                 &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    EXPECT_TRUE(Logged("Dereferenced id object of type 2 is null.\n"));
}

// The cast gets past the compiler, so the kind has to be checked at run time. A geoset is kind 4
// where 2 is expected, and the lock must log that and return null instead of treating the object
// as a dynaset.
TEST_F(GrTest, AGeosetHandleIsNotADynaset) {
    const float p[3] = {0, 0, 0};
    HGrGeoset geoset = GrGeosetCreate(1, 0x0001, p, 0, nullptr, 0);
    AssertCapture capture;
    EXPECT_EQ(GrDynasetLockVertices((HGrDynaset)geoset, 1), nullptr);
    EXPECT_TRUE(Logged("Unexpected type on id object.  Expected 2, got 4.\n"));
    HandleClose(geoset);
}

} // namespace GrDynasetTestLocal
