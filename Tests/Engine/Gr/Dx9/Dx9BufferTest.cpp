// The buffer sub-allocator: placement in shared and dedicated buffers, locking per
// frame, the frame end (per-frame records, idle buffers, recycling), buffer creation
// with its fall-backs, the stream bindings, and the geoset and dynaset uploads with
// their caches, depth-sorted triangles and skinning on the processor.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include <algorithm>
#include <random>

namespace Dx9BufferTestLocal {

using namespace dx9test;

namespace {

// Fixture shared by the buffer tests. The helpers look the context up by kContext on each call
// instead of holding a pointer, so a test asserts Ready() before it uses them, and after
// Dx9DropContexts() they would find null.
class Dx9BufferTest : public ResourceTest {
protected:
    DxBufferAllocator* Allocator() { return DxBufferGetAllocator(Dx9GetContext(kContext)); }
    // Requests count elements of stride bytes and passes the allocator's null on to the caller
    // when no buffer could be created. A vertex record gets the format word by hand because no
    // upload fills it in here; 0x2 is what a geoset with positions alone ends up with.
    DxBufferAlloc* Allocate(int vertex, uint32_t stride, uint32_t count, int dynamic) {
        DxBufferAlloc* alloc = DxBufferAllocate(Allocator(), Dx9GetContext(kContext), vertex, stride, count, dynamic);
        // The creation test expects a null result for some cases, so the record is checked before
        // it is written to.
        if (alloc && vertex)
            alloc->fvf = 0x2;
        return alloc;
    }
    static DxBufferInfo Info(const DxBufferAlloc* alloc) {
        DxBufferInfo info;
        DxBufferGetInfo(alloc, &info);
        return info;
    }
    // The bytes of an allocation as the buffer holds them.
    static std::vector<uint8_t> Bytes(const DxBufferAlloc* alloc) {
        // The device of these tests keeps a buffer's contents in ordinary memory, which lets the
        // test read them back without a Lock call that would show up in the log.
        const auto* buffer = (const PlatD3dBuffer*)Info(alloc).d3dBuffer;
        if (!buffer)
            return {};
        // The range ends at used, not at size, because size also counts the padding in front of an
        // aligned allocation: three elements of 32 bytes placed after 100 bytes have size 124, of
        // which 28 are padding.
        return std::vector<uint8_t>(buffer->m_bits + alloc->offset, buffer->m_bits + alloc->offset + alloc->used);
    }
    // Fills the used bytes with one value through a real lock and unlock, so each call adds a Lock
    // line to the log. A failed ASSERT leaves just this helper, not the calling test, but it does
    // keep memset away from a null pointer.
    void Write(DxBufferAlloc* alloc, uint8_t value) {
        void* data = DxBufferLock(Allocator(), Dx9GetContext(kContext), alloc);
        ASSERT_TRUE(data);
        memset(data, value, alloc->used);
        DxBufferUnlock(alloc);
    }
    // Runs the allocator's frame end directly. The upload tests call Present() instead, after
    // which per-frame records are found released in the same way.
    void FrameEnd() { DxBufferFrameEnd(Dx9GetContext(kContext)); }
    // Draws one geoset by its id and returns what the upload filled in. itemFlags chooses the
    // triangle sort, drawFlags the vertex data the material asks for; with both zero the geoset
    // goes through unsorted and in its own format.
    DxGeometry Upload(uint32_t geoset, uint32_t itemFlags = 0, uint32_t drawFlags = 0) {
        DxGeometry out;
        DxBufferUploadGeoset(Dx9GetContext(kContext), drawFlags, DxDrawItem{7, 3, geoset, 0, itemFlags}, &out);
        return out;
    }
};

// A triangle list geoset: positions only (z from the list), or with group words.
Geoset MakeGeoset(const std::vector<float>& z, const std::vector<uint16_t>& indices, uint32_t fvf = GR_FVF_POSITION,
                  const std::vector<uint32_t>& groups = {}) {
    Geoset g;
    g.fvf = fvf;
    g.vertexCount = (uint32_t)z.size();
    g.verticesInUse = g.vertexCount;
    g.indices = indices;
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    // Whatever the format holds besides position and group stays zero, so a test can ask for a
    // colour or normal without supplying values.
    g.vertices.assign((size_t)stride * z.size(), 0);
    for (size_t i = 0; i < z.size(); ++i) {
        // x is the vertex number, which lets a test recognise a vertex; the skinning test relies
        // on vertex 0 starting at x = 0.
        const float position[3] = {(float)i, 0.5f, z[i]};
        memcpy(&g.vertices[i * stride], position, 12);
        // The group word sits at byte 12, directly behind the three position floats. Vertices
        // beyond the end of the groups list fall back to group 0.
        if (fvf & GR_FVF_GROUP) {
            const uint32_t group = i < groups.size() ? groups[i] : 0;
            memcpy(&g.vertices[i * stride + 12], &group, 4);
        }
    }
    return g;
}

// Reinterprets the bytes as 16-bit indices. The copy takes alloc->used bytes, so the caller has to
// pass the Bytes() of the same allocation.
std::vector<uint16_t> Indices(const DxBufferAlloc* alloc, const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> indices(alloc->used / 2);
    memcpy(indices.data(), bytes.data(), alloc->used);
    return indices;
}

} // namespace

// ---- placement -----------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, RequestsBelowTwoThirdsOfABlockShareBuffersAndLargerOnesGetTheirOwn) {
    // Two thirds of the 262,144-byte block is 174,762 in whole bytes. A request of 174,761 still
    // goes into a shared block, while 174,762 already gets a buffer of exactly its own size.
    ASSERT_TRUE(Ready());
    struct Case {
        uint32_t bytes;
        uint32_t capacity;
    } cases[] = {{174761, 262144}, {174762, 174762}, {262144, 262144}, {1000000, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        DxBufferAlloc* alloc = Allocate(1, 1, c.bytes, 0);
        ASSERT_TRUE(alloc);
        EXPECT_EQ(alloc->offset, 0u);
        EXPECT_EQ(Info(alloc).capacity, c.capacity);
        // A dedicated buffer leaves top at 0, since nothing else is placed in it. Capacity alone
        // cannot tell the two kinds apart: a request of 262,144 bytes gets a dedicated buffer as
        // large as a shared block, hence the extra test on the byte count.
        EXPECT_EQ(Info(alloc).top, c.capacity == 262144 && c.bytes < 174762 ? c.bytes : 0u);
    }
}

TEST_F(Dx9BufferTest, AllocationsInASharedBufferAlignToTheirStride) {
    ASSERT_TRUE(Ready());
    struct Step {
        uint32_t stride, count;
        uint32_t offset, size, top;
    } steps[] = {
        {4, 25, 0, 100, 100},   // 100 bytes
        {32, 3, 128, 124, 224}, // pad 28 to the next multiple of 32
        {12, 1, 228, 16, 240},  // 224 is not a multiple of 12: pad 4
        {2, 5, 240, 10, 250},   // aligned already
    };
    // Each step continues from the top the previous one left. In the second, top 100 is rounded up
    // to 128 for stride 32, size becomes 28 + 96 = 124, and top moves to 224.
    for (const Step& s : steps) {
        DxBufferAlloc* alloc = Allocate(1, s.stride, s.count, 0);
        ASSERT_TRUE(alloc);
        EXPECT_EQ(alloc->offset, s.offset);
        EXPECT_EQ(alloc->size, s.size);
        EXPECT_EQ(Info(alloc).top, s.top);
        uint32_t first, count;
        DxBufferGetRange(alloc, &first, &count);
        // A draw addresses vertices by number, so the offset has to be a whole multiple of the
        // stride: 128 / 32 = 4, 228 / 12 = 19, 240 / 2 = 120. The count leaves the padding out.
        EXPECT_EQ(first * s.stride, s.offset);
        EXPECT_EQ(count, s.count);
    }
    // Four different strides ended up in a single vertex buffer, so the stride does not decide
    // which buffer is shared.
    EXPECT_EQ(Calls("CreateVertexBuffer").size(), 1u);
    // Index data and per-frame data never share a buffer with these.
    DxBufferAlloc* index = Allocate(0, 2, 3, 0);
    DxBufferAlloc* dynamic = Allocate(1, 4, 3, 1);
    ASSERT_TRUE(index && dynamic);
    EXPECT_EQ(index->offset, 0u);
    EXPECT_EQ(dynamic->offset, 0u);
    // The per-frame vertices caused the second vertex buffer. The index data went to an index
    // buffer, and both start at offset 0 because each is the first in its own buffer.
    EXPECT_EQ(Calls("CreateVertexBuffer").size(), 2u);
    EXPECT_EQ(Calls("CreateIndexBuffer").size(), 1u);
}

// ---- locking -------------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, TheFirstLockOfADynamicBufferInAFrameDiscardsAndLaterOnesKeepWhatWasWritten) {
    ASSERT_TRUE(Ready());
    DxBufferAlloc* first = Allocate(1, 4, 8, 1);
    Write(first, 0x5A);
    DxBufferAlloc* second = Allocate(1, 4, 8, 1);
    Write(second, 0x3C);
    // Checked after the second write on purpose. Both allocations sit in the same dynamic buffer,
    // so a discard on the second lock would throw away data that a draw of this frame still needs.
    EXPECT_EQ(Bytes(first), std::vector<uint8_t>(32, 0x5A)) << "the second lock must not discard the first's bytes";
    std::vector<std::string> locks = Calls("Lock");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_TRUE(Has(locks[0], "flags=0xa")) << locks[0]; // DISCARD | NOSYSLOCK
    EXPECT_TRUE(Has(locks[1], "flags=0xc")) << locks[1]; // NOOVERWRITE | NOSYSLOCK

    // A new frame discards again; a static buffer never does.
    FrameEnd();
    // Clears the earlier lines so that locks[0] and locks[1] below are the two locks of the new
    // frame.
    PlatD3d9LogClear();
    Write(Allocate(1, 4, 8, 1), 1);
    Write(Allocate(1, 4, 8, 0), 2);
    locks = Calls("Lock");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_TRUE(Has(locks[0], "flags=0xa")) << locks[0];
    // This is the first lock of the static buffer in the frame, and it still carries no discard:
    // other static allocations in it have to keep their contents across frames.
    EXPECT_TRUE(Has(locks[1], "flags=0xc")) << locks[1];
}

TEST_F(Dx9BufferTest, DriversThatRefuseLockFlagsLockWithout) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Two dynamic writes follow because they would normally use different flags, 0xa for the first
    // and 0xc for the second; with the compatibility bit both have to come out as 0.
    context->adapter.compatFlags |= DX_COMPAT_NO_LOCK_FLAGS;
    Write(Allocate(1, 4, 8, 1), 1);
    Write(Allocate(1, 4, 8, 1), 2);
    for (const std::string& line : Calls("Lock"))
        EXPECT_TRUE(Has(line, "flags=0x0")) << line;
}

TEST_F(Dx9BufferTest, ALockThatHitsADriverErrorAsksForARestore) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    DxBufferAlloc* alloc = Allocate(1, 4, 8, 0);
    // The second argument picks the call that fails, here the first Lock. The allocation is made
    // beforehand, so the failure hits the lock and not the creation.
    PlatD3d9FailCall("Lock", 1, D3DERR_DRIVERINTERNALERROR, false);
    EXPECT_EQ(DxBufferLock(Allocator(), context, alloc), nullptr);
    // The null pointer alone tells the caller to skip its write; the flag on the context is what
    // carries the lost device further.
    EXPECT_EQ(context->needsRestore, 1u);
}

// ---- the frame end -------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, PerFrameRecordsAreReleasedAndADedicatedOneTakesItsBuffer) {
    ASSERT_TRUE(Ready());
    const UINT alive = PlatD3d9AliveCount();
    // 400,000 bytes lie above the 174,762-byte limit for sharing, while the 40 bytes of the small
    // record go into the shared dynamic block. That makes two new buffers.
    DxBufferAlloc* large = Allocate(1, 4, 100000, 1); // 400,000 bytes: dedicated
    DxBufferAlloc* small = Allocate(1, 4, 10, 1);
    ASSERT_TRUE(large && small);
    EXPECT_EQ(PlatD3d9AliveCount(), alive + 2);
    FrameEnd();
    // The records are read after their release, which works because their memory stays with the
    // pool. It has to happen before the next Allocate, which may hand the same memory out again
    // with a fresh guard.
    EXPECT_EQ(large->guardValue, BUFFER_GUARD_RELEASED);
    EXPECT_EQ(small->guardValue, BUFFER_GUARD_RELEASED);
    EXPECT_EQ(PlatD3d9AliveCount(), alive + 1) << "the dedicated buffer goes, the shared one stays";
    // The shared dynamic buffer starts empty again.
    DxBufferAlloc* next = Allocate(1, 4, 10, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->offset, 0u);
    // Live bytes were reset together with the offset: only the new 40 are counted, not 80 with
    // those of the released record.
    EXPECT_EQ(Info(next).live, 40u);
}

// Contexts the core left behind are dropped at shutdown (and between tests); their
// buffers go with them rather than staying alive without an owner.
TEST_F(Dx9BufferTest, DroppingAContextLeftBehindReleasesItsBuffers) {
    ASSERT_TRUE(Ready());
    const UINT alive = PlatD3d9AliveCount();
    // One dedicated static vertex buffer and one shared dynamic index buffer, so that dropping the
    // context is tested on both kinds.
    ASSERT_TRUE(Allocate(1, 4, 100000, 0) && Allocate(0, 2, 10, 1));
    EXPECT_EQ(PlatD3d9AliveCount(), alive + 2);
    Dx9DropContexts();
    EXPECT_EQ(Dx9GetContext(kContext), nullptr);
    EXPECT_EQ(PlatD3d9AliveCount(), alive) << "the buffers stay alive";
    // The device and its surfaces stay with the stand-in, which its next reset clears;
    // the tear-down checks only that nothing else is left.
    DxBindResetForTests();
    m_aliveBefore = PlatD3d9AliveCount();
}

TEST_F(Dx9BufferTest, ABufferUnusedFor601FramesIsDestroyedAndOneUnusedFor600Kept) {
    ASSERT_TRUE(Ready());
    // The limit is exceeded at 601, so the pair tests both sides of it. The allocation is large
    // enough for a dedicated buffer; in a shared one, use by a neighbour could keep the buffer
    // alive.
    for (uint32_t idle : {600u, 601u}) {
        SCOPED_TRACE(idle);
        DxBufferAlloc* alloc = Allocate(1, 4, 100000, 0);
        ASSERT_TRUE(alloc);
        DxBufferTouch(Allocator(), alloc);
        const uint32_t used = Info(alloc).lastUse;
        // Advances until the counter is exactly idle frames past the last use. In the 601 case
        // this includes a frame end that looks at the buffer at 600 and must leave it alone.
        while (DxBufferFrameCounter(Allocator()) - used < idle)
            FrameEnd();
        // Guards the result below: a buffer destroyed too early would otherwise pass as a correct
        // destruction in the 601 case.
        ASSERT_TRUE(alloc->buffer);
        FrameEnd(); // looks at a buffer unused for `idle` frames
        EXPECT_EQ(alloc->buffer != nullptr, idle == 600);
        EXPECT_EQ(alloc->guardValue, BUFFER_GUARD_VALUE) << "a detached record stays live for its owner";
        // The owner still has to free the record in both cases, because destroying the buffer
        // clears only the record's buffer pointer.
        DxBufferFree(Allocator(), alloc);
    }
}

TEST_F(Dx9BufferTest, AFragmentedStaticBufferIsRecycledAndItsGeosetsUploadAgain) {
    ASSERT_TRUE(Ready());
    s_core.geosets[5] = MakeGeoset({1, 2, 3}, {0, 1, 2});
    const DxGeometry first = Upload(5);
    ASSERT_TRUE(first.vertex);
    // Fill past three quarters, then give most of it back.
    std::vector<DxBufferAlloc*> filler;
    // The geoset's 36 bytes plus five times 48,000 make 240,036, which is above three quarters of
    // the block (196,608) and still below its 262,144 bytes. One more filler would no longer fit
    // and would land in another buffer.
    for (int i = 0; i < 5; ++i)
        filler.push_back(Allocate(1, 4, 12000, 0)); // 48,000 bytes each
    // The rest of the test depends on the geoset sharing its buffer with the fillers, so this is
    // checked before they are given back.
    EXPECT_EQ(Info(first.vertex).d3dBuffer, Info(filler[4]).d3dBuffer);
    for (DxBufferAlloc* alloc : filler)
        DxBufferDefer(Allocator(), alloc);
    // Marks the geoset as used in this very frame, which shows that recycling also detaches
    // records in current use. Of the 240,036 bytes, 36 are still live at the frame end.
    DxBufferTouch(Allocator(), first.vertex);
    PlatD3d9LogClear();
    FrameEnd();
    EXPECT_EQ(first.vertex->buffer, nullptr) << "what the recycled buffer held is detached";
    bool discarded = false;
    // The recycling shows up as a lock of the whole buffer, size 0, with the discard flag alone.
    // The closing bracket in the search text keeps longer flag values that begin with 0x2 from
    // matching.
    for (const std::string& line : Calls("Lock"))
        discarded |= Has(line, "size=0") && Has(line, "flags=0x2)");
    EXPECT_TRUE(discarded);

    // The cache still has an entry for geoset 5, but its record has lost the buffer, so the upload
    // must place and write the vertices again. Offset 0 shows that the buffer was started afresh.
    const DxGeometry again = Upload(5);
    ASSERT_TRUE(again.vertex);
    EXPECT_TRUE(again.vertex->buffer);
    EXPECT_EQ(again.vertex->offset, 0u);
    std::vector<uint8_t> expected(36);
    // The expected bytes come from the core's own converter with equal source and target formats,
    // so the test does not restate the vertex layout. Three positions of 12 bytes give 36.
    ConvertFvfSimple(expected.data(), GR_FVF_POSITION, s_core.geosets[5].vertices.data(), GR_FVF_POSITION, 3, nullptr);
    EXPECT_EQ(Bytes(again.vertex), expected);
}

// A record freed while it still sits in a buffer must leave the buffer's ring: the
// pool hands the memory to the next record, which a later destruction of the old
// buffer would otherwise detach.
TEST_F(Dx9BufferTest, ARecordFreedBeforeItsFrameEndLeavesItsBuffer) {
    ASSERT_TRUE(Ready());
    DxBufferAlloc* old = Allocate(0, 2, 30, 0);
    ASSERT_TRUE(old);
    const uint32_t liveBefore = Info(old).live;
    DxBufferAlloc* keeper = Allocate(0, 2, 3, 0); // keeps the old buffer alive
    DxBufferFree(Allocator(), old);
    // Freeing takes the record's bytes off the buffer's live count at once, without waiting for
    // the frame end. The first record counted 60 bytes and the keeper 6, so 60 + 6 - 60 leaves 6.
    EXPECT_EQ(Info(keeper).live, liveBefore + keeper->size - old->size);
    DxBufferAlloc* reused = Allocate(0, 2, 100000, 0); // a dedicated buffer of its own
    ASSERT_TRUE(reused);
    // The old buffer goes idle and is destroyed; the reused record stays in use.
    for (int frame = 0; frame < 700; ++frame) {
        DxBufferTouch(Allocator(), reused);
        FrameEnd();
    }
    // Proves that the old buffer really was destroyed. Without this, the checks on the reused
    // record would also pass if nothing had happened.
    EXPECT_EQ(keeper->buffer, nullptr);
    EXPECT_NE(reused->buffer, nullptr);
    EXPECT_EQ(reused->guardValue, BUFFER_GUARD_VALUE);
}

// ---- creation -------------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, CreationTriesVideoMemoryTwiceThenSystemMemory) {
    // Each row scripts the results of the first creation attempts and lists what must follow.
    // Running out of video memory leads to an eviction and the next attempt, whereas a driver
    // error ends the attempts at once and asks for a restore.
    struct Case {
        std::vector<HRESULT> failures; // the first attempts' results
        bool created;
        std::vector<std::string> pools; // the attempts made
        bool evicted;
        bool restore;
    } cases[] = {
        {{}, true, {"DEFAULT"}, false, false},
        {{D3DERR_OUTOFVIDEOMEMORY}, true, {"DEFAULT", "DEFAULT"}, true, false},
        {{D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY}, true, {"DEFAULT", "DEFAULT", "SYSTEMMEM"}, true, false},
        {{D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY},
         false,
         {"DEFAULT", "DEFAULT", "SYSTEMMEM"},
         true,
         false},
        {{D3DERR_DRIVERINTERNALERROR}, false, {"DEFAULT"}, false, true},
        {{D3DERR_OUTOFVIDEOMEMORY, D3DERR_DRIVERINTERNALERROR}, false, {"DEFAULT", "DEFAULT"}, true, true},
    };
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pools.size());
        // Destroys the buffers of the previous row; otherwise the ten vertices would fit into an
        // existing shared block and no creation call would be made. The restore flag is reset
        // because it would carry over as well.
        DxBufferDestroyAll(context);
        context->needsRestore = 0;
        PlatD3d9ClearFaults();
        // Calls beyond the end of the list succeed, which is why the row with one failure ends in
        // a buffer on its second attempt.
        PlatD3d9ScriptCalls("CreateVertexBuffer", c.failures.data(), (UINT)c.failures.size());
        PlatD3d9LogClear();
        DxBufferAlloc* alloc = Allocate(1, 4, 10, 0);
        EXPECT_EQ(alloc != nullptr, c.created);
        const std::vector<std::string> calls = Calls("CreateVertexBuffer");
        ASSERT_EQ(calls.size(), c.pools.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_TRUE(Has(calls[i], "pool=" + c.pools[i])) << calls[i];
            EXPECT_TRUE(Has(calls[i], "usage=0xc")) << calls[i]; // write-only and dynamic, always
        }
        // Eviction is expected as soon as the first attempt runs out of video memory, even if a
        // later one fails for another reason, as in the last row.
        EXPECT_EQ(!Calls("EvictManagedResources").empty(), c.evicted);
        EXPECT_EQ(context->needsRestore, c.restore ? 1u : 0u);
    }
}

TEST_F(Dx9BufferTest, RunningOutOfProcessMemoryAtTheLastAttemptStopsTheProgram) {
    ASSERT_TRUE(Ready());
    // The result of the third attempt makes the difference. Video memory running out there merely
    // gives a null allocation, as in the table above, but E_OUTOFMEMORY is fatal. Index buffers go
    // through the same sequence of attempts.
    const HRESULT answers[] = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, E_OUTOFMEMORY};
    PlatD3d9ScriptCalls("CreateIndexBuffer", answers, 3);
    EXPECT_ASSERT_DEATH(Allocate(0, 2, 3, 0), "Out of memory");
}

// ---- bindings -------------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, StreamsAndIndicesAreSetOnlyWhenTheBufferOrStrideChanges) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // The first three share one block at offsets 0, 48 and 96, and each offset is a multiple of
    // the stride. Moving from one to another of equal stride therefore needs no new binding, just
    // another first vertex.
    DxBufferAlloc* a = Allocate(1, 12, 4, 0);
    DxBufferAlloc* b = Allocate(1, 12, 4, 0);
    DxBufferAlloc* c = Allocate(1, 24, 4, 0);
    DxBufferAlloc* d = Allocate(1, 24, 10000, 0); // another buffer
    DxBufferAlloc* i1 = Allocate(0, 2, 6, 0);
    DxBufferAlloc* i2 = Allocate(0, 2, 6, 0);
    DxBufferAlloc* i3 = Allocate(0, 2, 100000, 0);
    // The test passes the context's own state, since this is the one DxBufferDestroyAll clears
    // below.
    DxStreamState& state = context->streams;
    for (DxBufferAlloc* alloc : {a, b, c, c, d, a})
        DxBufferSetStream(context, &state, alloc);
    for (DxBufferAlloc* alloc : {i1, i2, i3, i3, i1})
        DxBufferSetIndices(context, &state, alloc);
    EXPECT_EQ(Calls("SetStreamSource").size(), 4u); // a, c (stride), d (buffer), a
    EXPECT_EQ(Calls("SetIndices").size(), 3u);      // i1, i3, i1
    // The last vertex record bound was the first one again, so the device is back at its stride of
    // 12.
    EXPECT_EQ(context->device->m_state.streamStrides[0], 12u);
    // Destroying everything forgets what was bound.
    DxBufferDestroyAll(context);
    // A stale pointer here would be dangerous: a new buffer created at the same address would look
    // as if it were bound already, and the call to the device would be skipped.
    EXPECT_EQ(context->streams.vertexBuffer, nullptr);
    EXPECT_EQ(context->streams.indexBuffer, nullptr);
    EXPECT_EQ(context->streams.stride, 0u);
}

TEST_F(Dx9BufferTest, BindingADetachedOrReleasedRecordIsReported) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // A per-frame record, so the frame end that follows releases it and changes its guard while
    // the test still holds the pointer.
    DxBufferAlloc* alloc = Allocate(1, 4, 4, 1);
    FrameEnd();
    AssertCapture capture;
    DxBufferSetStream(context, &context->streams, alloc);
    EXPECT_TRUE(capture.Saw("alloc->guardValue == BUFFER_GUARD_VALUE"));
    // The bad record is not just reported; the binding stops before it reaches the device.
    EXPECT_TRUE(Calls("SetStreamSource").empty());
}

// ---- geoset uploads ---------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, AStaticGeosetIsUploadedOnceAndDrawnFromTheCacheUntilItsFree) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.geosets[9] = MakeGeoset({1, 2, 3, 4}, {0, 1, 2, 2, 1, 3});
    const DxGeometry first = Upload(9);
    ASSERT_TRUE(first.vertex && first.index);
    EXPECT_EQ(first.vertexCount, 4u);
    EXPECT_EQ(first.fvf, 0x2u);
    EXPECT_EQ(Indices(first.index, Bytes(first.index)), s_core.geosets[9].indices);
    ASSERT_EQ(s_core.marks.size(), 1u);
    // The upload tells the core once that this geoset is now held on the device, by kind and id.
    EXPECT_EQ(s_core.marks[0], std::make_pair((uint32_t)DDI_KIND_GEOSET, 9u));

    PlatD3d9LogClear();
    // Ends the frame in between, so the second upload shows that static records and their cache
    // entries outlive a frame.
    Present();
    const DxGeometry second = Upload(9);
    EXPECT_EQ(second.vertex, first.vertex);
    EXPECT_EQ(second.index, first.index);
    EXPECT_EQ(second.vertexCount, 4u);
    EXPECT_TRUE(Calls("Lock").empty()) << "drawn from the cache";

    // Command 28 drops both entries; the records go at the next frame end.
    EXPECT_EQ(Free(DDI_KIND_GEOSET, 9), (uint32_t)DDI_OK);
    EXPECT_EQ(context->geosetVb[9].vertex, nullptr);
    EXPECT_EQ(context->geosetIb[9].index, nullptr);
    // The cache lets go at once but the record stays valid until the frame ends, so geometry
    // already handed out in this frame remains usable.
    EXPECT_EQ(first.vertex->guardValue, BUFFER_GUARD_VALUE);
    Present();
    EXPECT_EQ(first.vertex->guardValue, BUFFER_GUARD_RELEASED);
    const DxGeometry third = Upload(9);
    EXPECT_TRUE(third.vertex && third.index);
    // With the entries gone, the same id has to be written to a buffer again. The log was last
    // cleared before the cached upload, which made no lock.
    EXPECT_FALSE(Calls("Lock").empty());
}

TEST_F(Dx9BufferTest, SortedTrianglesAreFreshEveryFrameInDecreasingKeyOrder) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.planes = {0, 0, 1, 0}; // key = z
    // A fixed seed gives the same triangles on each run. The generator's raw values are used
    // because the standard fixes their sequence, which it does not do for its distributions.
    std::mt19937 random(97);
    std::vector<float> z(40);
    for (float& value : z)
        value = (float)(random() % 5); // many equal keys
    std::vector<uint16_t> indices;
    for (int t = 0; t < 60; ++t)
        for (int c = 0; c < 3; ++c)
            indices.push_back((uint16_t)(random() % z.size()));
    // Two identical triangles and a third that differs in the middle index. When the keys tie, {3,
    // 2, 5} has to come before {3, 4, 5}.
    indices.insert(indices.end(), {3, 4, 5, 3, 4, 5, 3, 2, 5}); // exact ties too
    s_core.geosets[4] = MakeGeoset(z, indices);

    struct Case {
        uint32_t flag;
        float (*key)(float, float, float);
    } cases[] = {
        {DX_ITEM_SORT_NEAREST,
         [](float a, float b, float c) {
             return std::min({a, b, c});
         }},
        {DX_ITEM_SORT_SUM, [](float a, float b, float c) { return a + b + c; }},
        {DX_ITEM_SORT_FARTHEST,
         [](float a, float b, float c) {
             return std::max({a, b, c});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        struct Tri {
            float key;
            uint16_t v[3];
        };
        std::vector<Tri> reference;
        for (size_t t = 0; t < indices.size(); t += 3)
            reference.push_back({c.key(z[indices[t]], z[indices[t + 1]], z[indices[t + 2]]),
                                 {indices[t], indices[t + 1], indices[t + 2]}});
        // The reference order is by key, largest first, then by the three indices compared in
        // turn. That settles every tie except between identical triangles, where the order cannot
        // be seen. The keys are small whole numbers, so the float sums are exact and can be
        // compared directly. The indices inside a triangle keep their order, which preserves its
        // winding.
        std::stable_sort(reference.begin(), reference.end(), [](const Tri& a, const Tri& b) {
            if (a.key != b.key)
                return a.key > b.key;
            return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
        });
        std::vector<uint16_t> expected;
        for (const Tri& t : reference)
            expected.insert(expected.end(), t.v, t.v + 3);

        // The second pass repeats the upload after a frame end, when the first pass's indices have
        // been released and must be built anew.
        for (int frame = 0; frame < 2; ++frame) {
            const DxGeometry out = Upload(4, c.flag);
            ASSERT_TRUE(out.index);
            EXPECT_EQ(Indices(out.index, Bytes(out.index)), expected);
            EXPECT_EQ(Info(out.index).dynamic, 1u);
            EXPECT_EQ(context->geosetIb[4].index, nullptr) << "sorted indices are never cached";
            Present();
            EXPECT_EQ(out.index->guardValue, BUFFER_GUARD_RELEASED);
        }
    }
}

// A single triangle has nothing to be ordered against, so even with a sort flag its indices arrive
// as they were given, including their order within the triangle.
TEST_F(Dx9BufferTest, ASingleTriangleIsNotSorted) {
    ASSERT_TRUE(Ready());
    s_core.planes = {0, 0, 1, 0};
    s_core.geosets[2] = MakeGeoset({1, 2, 3}, {2, 0, 1});
    const DxGeometry out = Upload(2, DX_ITEM_SORT_SUM);
    ASSERT_TRUE(out.index);
    EXPECT_EQ(Indices(out.index, Bytes(out.index)), (std::vector<uint16_t>{2, 0, 1}));
}

TEST_F(Dx9BufferTest, SkinningMovesToTheProcessorForTooManyGroupsOrOnRequest) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const uint32_t limit = context->maxSkinMatrices;
    // Keeps limit - 1 from wrapping below zero and makes the last group of the first row differ
    // from group 0, which has its own matrix.
    ASSERT_GT(limit, 2u);
    struct Case {
        uint32_t lastGroup;
        uint32_t compat;
        bool processor;
    } cases[] = {
        {limit - 1, 0, false},
        {limit, 0, true},
        {limit + 5, 0, true},
        {0, DX_COMPAT_SOFTWARE_SKINNING, true},
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastGroup);
        // Clears the bit before setting the row's value, so that a row does not inherit the
        // request for processor skinning.
        context->adapter.compatFlags = (context->adapter.compatFlags & ~DX_COMPAT_SOFTWARE_SKINNING) | c.compat;
        // Group 0 moves by 10 in x; the last vertex names the case's group.
        s_core.matrices.assign(12 * (size_t)(c.lastGroup + 1), 0.0f);
        for (uint32_t g = 0; g <= c.lastGroup; ++g) {
            // A matrix is three rows of four floats. Elements 0, 5 and 10 form the diagonal and
            // element 3 is the x translation, so group 0 shifts x by 10 and the others leave the
            // vertex as it is.
            float* m = &s_core.matrices[12 * (size_t)g];
            m[0] = m[5] = m[10] = 1.0f;
            m[3] = g == 0 ? 10.0f : 0.0f;
        }
        // Each row uses a new id, because a geoset cached by an earlier row would be drawn again
        // in its old format.
        s_core.geosets[id] = MakeGeoset({1, 2, 3}, {0, 1, 2}, GR_FVF_POSITION | GR_FVF_GROUP, {0, 0, c.lastGroup});
        memset(s_core.counters, 0, sizeof(s_core.counters));
        for (int frame = 0; frame < 2; ++frame) {
            const uint32_t fetches = s_core.matrixFetches;
            const DxGeometry out = Upload(id);
            ASSERT_TRUE(out.vertex);
            EXPECT_EQ(out.skinned, c.processor ? 1u : 0u);
            // After conversion the vertices hold finished positions and the group words are gone;
            // the hardware path keeps them in the format.
            EXPECT_EQ(out.fvf, c.processor ? 0x2u : 0x8006u);
            EXPECT_EQ(Info(out.vertex).dynamic, c.processor ? 1u : 0u);
            // The matrices are fetched once per upload on the processor path. On the hardware path
            // this upload does not fetch them, in the first frame or the cached second one.
            EXPECT_EQ(s_core.matrixFetches - fetches, c.processor ? 1u : 0u) << "converted again every frame";
            if (c.processor) {
                float x;
                memcpy(&x, Bytes(out.vertex).data(), 4);
                EXPECT_EQ(x, 10.0f) << "the first vertex went through group 0's matrix";
            }
            Present();
        }
        // Two uploads of three vertices make 6. The hardware count is 6 as well although the
        // second upload comes from the cache, so it counts vertices drawn and not vertices
        // written.
        EXPECT_EQ(s_core.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM], c.processor ? 6u : 0u);
        EXPECT_EQ(s_core.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], c.processor ? 0u : 6u);
        ++id;
    }
}

// The cache goes by geoset id and ignores the material's flags. The first upload adds a normal,
// giving 12 + 12 = 24 bytes per vertex, and the second gets that same record although it asks for
// a tangent frame. A caller therefore has to go by the returned format.
TEST_F(Dx9BufferTest, ACachedGeosetKeepsTheFormatOfItsFirstMaterial) {
    ASSERT_TRUE(Ready());
    s_core.geosets[3] = MakeGeoset({1, 2, 3}, {0, 1, 2});
    const DxGeometry first = Upload(3, 0, DX_SHADER_NEEDS_NORMAL);
    ASSERT_TRUE(first.vertex);
    EXPECT_EQ(first.fvf, 0x12u);
    EXPECT_EQ(first.vertex->stride, 24u);
    const DxGeometry second = Upload(3, 0, DX_SHADER_NEEDS_TANGENT_FRAME);
    EXPECT_EQ(second.vertex, first.vertex);
    EXPECT_EQ(second.fvf, 0x12u);
}

// A missing normal is added as bit 0x10, so 0x42 becomes 0x52, unless the material accepts a
// colour in its place. A tangent frame replaces separate normal and tangent vectors, so the last
// three rows agree on 0x40002 whatever the source held.
TEST_F(Dx9BufferTest, MaterialFlagsShapeTheUploadedFormat) {
    ASSERT_TRUE(Ready());
    struct Case {
        uint32_t source, drawFlags, extended;
    } cases[] = {
        {GR_FVF_POSITION, DX_SHADER_NEEDS_NORMAL_UNLESS_COLOR, 0x12},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, DX_SHADER_NEEDS_NORMAL_UNLESS_COLOR, 0x42},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, DX_SHADER_NEEDS_NORMAL, 0x52},
        {GR_FVF_POSITION | GR_FVF_NORMAL, DX_SHADER_NEEDS_TANGENT_FRAME, 0x40002},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT, DX_SHADER_NEEDS_TANGENT_FRAME, 0x40002},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME, DX_SHADER_NEEDS_TANGENT_FRAME, 0x40002},
    };
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        s_core.geosets[id] = MakeGeoset({1, 2, 3}, {0, 1, 2}, c.source);
        const DxGeometry out = Upload(id, 0, c.drawFlags);
        ASSERT_TRUE(out.vertex);
        EXPECT_EQ(out.fvf, c.extended);
        // A fresh id per row, since a repeated one would return the format cached for the previous
        // row.
        ++id;
    }
}

// ---- dynaset uploads --------------------------------------------------------------------------------

TEST_F(Dx9BufferTest, ADynasetWritesStraightIntoTheLockedBuffers) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // The dynaset's output routine in the test core writes the fill byte over the vertices, so the
    // buffer's contents show how far it wrote. Position and one texture set take 20 bytes, and
    // five vertices make 100.
    Dynaset& d = s_core.dynasets[6];
    d.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    d.vertexCount = 5;
    d.indices = {0, 1, 2, 2, 1, 4};
    d.fill = 0x77;
    DxGeometry out;
    DxBufferUploadDynaset(context, DxDrawItem{1, 2, 6, 0, 0}, &out);
    ASSERT_TRUE(out.vertex && out.index);
    EXPECT_EQ(out.vertexCount, 5u);
    EXPECT_EQ(out.fvf, 0x102u);
    // Dynaset vertices count as already skinned, although no matrices are involved here.
    EXPECT_EQ(out.skinned, 1u);
    EXPECT_EQ(Bytes(out.vertex), std::vector<uint8_t>(100, 0x77));
    EXPECT_EQ(Indices(out.index, Bytes(out.index)), d.indices);
    EXPECT_EQ(Info(out.vertex).dynamic, 1u);
    // Both records are released after a single frame; unlike a geoset, a dynaset leaves nothing to
    // draw from in the next one.
    Present();
    EXPECT_EQ(out.vertex->guardValue, BUFFER_GUARD_RELEASED);
    EXPECT_EQ(out.index->guardValue, BUFFER_GUARD_RELEASED);
}

TEST_F(Dx9BufferTest, ADynasetWhoseIndicesCannotBeLockedWritesNothing) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    Dynaset& d = s_core.dynasets[6];
    d.fvf = GR_FVF_POSITION;
    d.vertexCount = 3;
    d.indices = {0, 1, 2};
    // The vertices are locked first and the indices second, so failing call 2 hits the index lock
    // while the vertex lock has already succeeded.
    PlatD3d9FailCall("Lock", 2, D3DERR_INVALIDCALL, false);
    DxGeometry out;
    DxBufferUploadDynaset(context, DxDrawItem{1, 2, 6, 0, 0}, &out);
    EXPECT_EQ(out.index, nullptr);
    // Both pointers are withdrawn together, so a caller that tests either one will not draw half a
    // dynaset.
    EXPECT_EQ(out.vertex, nullptr) << "vertices the output routine never wrote are not drawn";
    EXPECT_EQ(out.skinned, 0u);
}

// ---- under the minimal profile -------------------------------------------------------------------

class Dx9BufferMinimalTest : public Dx9BufferTest {
protected:
    const char* Profile() const override { return "minimal"; }
};

TEST_F(Dx9BufferMinimalTest, WithoutSkinMatricesEverySkinnedGeosetIsConvertedOnTheProcessor) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->maxSkinMatrices, 0u);
    // With a limit of 0 even group 0 is out of range, so a geoset that names no other group still
    // goes through the processor. One upload of three vertices gives the count of 3.
    s_core.geosets[1] = MakeGeoset({1, 2, 3}, {0, 1, 2}, GR_FVF_POSITION | GR_FVF_GROUP, {0, 0, 0});
    const DxGeometry out = Upload(1);
    ASSERT_TRUE(out.vertex);
    EXPECT_EQ(out.skinned, 1u);
    EXPECT_EQ(s_core.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM], 3u);
}

} // namespace Dx9BufferTestLocal
