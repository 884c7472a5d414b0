// Dx9Buffer: the vertex and index buffers every draw reads from.
//
// Small requests share buffers of 256 KiB, handed out from a bump pointer; large
// ones get a buffer of their own. Static geometry (geosets) is uploaded once per
// device and cached by geoset id; per-frame geometry (dynasets, depth-sorted
// triangles, skinning on the processor) is written every frame into allocations that
// the frame end releases. Static space is never freed piecemeal: a fragmented shared
// buffer is recycled whole, a buffer unused for 601 frames is destroyed, and the
// owners of what they held upload again at their next draw.
//
// Guarantees: an allocation whose buffer went is detached (its buffer is null), never
// left pointing at freed memory; a record freed before its frame end leaves its
// buffer's ring and gives its bytes back; a driver-internal error asks for a restore
// instead of retrying; running out of process memory for a buffer stops the program.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <cstring>
#include <new>

// One Direct3D buffer and its bookkeeping. Just one of index and vertex is set, and code below
// tests vertex to tell which kind it holds. A buffer sits in two lists at once: the allocator's
// use list and one of its shared or dedicated lists.
struct DxBuffer {
    IDirect3DIndexBuffer9* index;
    IDirect3DVertexBuffer9* vertex;
    uint32_t top;  // bump pointer; 0 in a dedicated buffer
    uint32_t live; // bytes of allocations still in use
    // The Direct3D usage is the same either way. This flag decides whether the space is handed out
    // afresh each frame and how DxBufferLock locks it.
    uint32_t dynamic;
    TLink useLink;
    TLink kindLink;
    // Frame counter of the last DxBufferTouch; the frame end measures idleness from it.
    uint32_t lastUse;
    // Frame counter of the last successful lock. It starts at 0, a value the frame counter never
    // takes, so the first lock of a dynamic buffer counts as the first of its frame.
    uint32_t lastLock;
    uint32_t capacity;
    // The records whose bytes lie in this buffer, kept so that they can all be detached when the
    // buffer is destroyed or recycled.
    TList<DxBufferAlloc> ring{LIST_OFFSET(DxBufferAlloc, ringLink)};
};

// The per-context owner of buffers and records. A record is in the all list for its whole life, in
// the frame list if the next frame end must release it, and in its buffer's ring while it has a
// buffer.
struct DxBufferAllocator {
    TList<DxBufferAlloc> all{LIST_OFFSET(DxBufferAlloc, allLink)};
    TList<DxBuffer> use{LIST_OFFSET(DxBuffer, useLink)}; // oldest first
    // [0] index data, [1] vertex data.
    TList<DxBuffer> shared[2]{TList<DxBuffer>(LIST_OFFSET(DxBuffer, kindLink)),
                              TList<DxBuffer>(LIST_OFFSET(DxBuffer, kindLink))}; // newest first
    // Buffers with a single allocation each. Their top stays 0, so the recycling test at the frame
    // end never picks them.
    TList<DxBuffer> dedicated[2]{TList<DxBuffer>(LIST_OFFSET(DxBuffer, kindLink)),
                                 TList<DxBuffer>(LIST_OFFSET(DxBuffer, kindLink))};
    TList<DxBufferAlloc> frame{LIST_OFFSET(DxBufferAlloc, frameLink)};
    uint32_t frameCounter = 1;
    TPool pool;
};

namespace {

constexpr const char* kRecordTag = "IDx9::DxBufferAlloc";

// Process-wide scratch, grown as needed and never shrunk.
std::vector<uint16_t> s_sortIndices;
// One depth key per vertex in use, filled by SortTriangles.
std::vector<float> s_vertexKeys;
// DrawMatrices returns a pointer into this, so its result holds only until the next call.
std::vector<GrMatrix> s_matrices;

// Takes the allocation out of its buffer's ring; the buffer loses nothing else.
void Detach(DxBufferAlloc* alloc) {
    alloc->ringLink.Unlink();
    // The record itself lives on in the all list and in any geoset cache entry. The null buffer is
    // what tells DxBufferUploadGeoset to free it and upload again.
    alloc->buffer = nullptr;
}

// Releases the Direct3D object and detaches every record in the ring, but frees no record: their
// owners still hold pointers to them. Both links must be out of their lists before the delete, as
// the lists run through the buffer itself.
void DestroyBuffer(DxBufferAllocator* allocator, DxBuffer* buffer) {
    if (buffer->index)
        buffer->index->Release();
    if (buffer->vertex)
        buffer->vertex->Release();
    while (DxBufferAlloc* alloc = buffer->ring.Head())
        Detach(alloc);
    buffer->useLink.Unlink();
    buffer->kindLink.Unlink();
    delete buffer;
}

// Creates the Direct3D buffer: video memory, then video memory after evicting managed
// resources, then system memory.
DxBuffer* CreateBuffer(DxBufferAllocator* allocator, DxContext* context, uint32_t capacity, int vertex, int dynamic) {
    IDirect3DDevice9* device = context->device;
    if (!device)
        return nullptr;
    // Static buffers get the dynamic usage too. Direct3D 9 accepts the no-overwrite and discard
    // lock flags just for dynamic buffers, and static ones are locked with the first on upload and
    // with the second when recycled.
    DWORD usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (context->softwareVertexProcessing)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    static const D3DPOOL kPools[3] = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
    IDirect3DIndexBuffer9* index = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    for (unsigned attempt = 0; attempt < 3; ++attempt) {
        // The second attempt asks for the same pool as the first, so it can succeed only through
        // the room this eviction makes.
        if (attempt == 1)
            REPORT_IF_FAILED(device->EvictManagedResources());
        const HRESULT result =
            vertex ? device->CreateVertexBuffer(capacity, usage, 0, kPools[attempt], &vertexBuffer, nullptr)
                   : device->CreateIndexBuffer(capacity, usage, D3DFMT_INDEX16, kPools[attempt], &index, nullptr);
        // Success without an object counts as a failed attempt.
        if (SUCCEEDED(result) && (index || vertexBuffer))
            break;
        index = nullptr;
        vertexBuffer = nullptr;
        // A broken driver would fail the remaining attempts too, so the loop stops and leaves
        // recovery to the restore request.
        if (result == D3DERR_DRIVERINTERNALERROR) {
            context->needsRestore = 1;
            return nullptr;
        }
        // Earlier attempts may run out of memory and still be followed by another pool; after
        // system memory there is nothing left to try.
        if (result == E_OUTOFMEMORY && attempt == 2) {
            MemReportOutOfMemory(__FILE__, __LINE__);
            return nullptr;
        }
    }
    if (!index && !vertexBuffer)
        return nullptr;
    DxBuffer* buffer = new DxBuffer{};
    buffer->index = index;
    buffer->vertex = vertexBuffer;
    buffer->dynamic = dynamic ? 1 : 0;
    buffer->capacity = capacity;
    // The new buffer goes to the tail of the use list. The caller must still link it into a shared
    // or dedicated list, since DestroyAllocator finds buffers through those.
    allocator->use.LinkBefore(buffer);
    return buffer;
}

// Takes the record out of every list and returns it to the pool. It does not touch the buffer's
// live count; callers that care subtract the size first. The changed guard value lets later
// asserts notice a use of the released record.
void ReleaseRecord(DxBufferAllocator* allocator, DxBufferAlloc* alloc) {
    alloc->ringLink.Unlink();
    alloc->frameLink.Unlink();
    alloc->allLink.Unlink();
    alloc->buffer = nullptr;
    alloc->guardValue = BUFFER_GUARD_RELEASED;
    PoolFree(&allocator->pool, alloc);
}

// Buffers go first, which detaches their records; then the records, then the pool they were
// allocated from. Destroying the pool earlier would leave the rings running through freed memory.
void DestroyAllocator(DxBufferAllocator* allocator) {
    for (unsigned kind = 0; kind < 2; ++kind) {
        while (DxBuffer* buffer = allocator->shared[kind].Head())
            DestroyBuffer(allocator, buffer);
        while (DxBuffer* buffer = allocator->dedicated[kind].Head())
            DestroyBuffer(allocator, buffer);
    }
    while (DxBufferAlloc* alloc = allocator->all.Head())
        ReleaseRecord(allocator, alloc);
    PoolDestroy(&allocator->pool);
    delete allocator;
}

// The group matrices of a draw as the converters take them; group bytes beyond what
// the model gives read the identity, so no vertex reads past the table.
const GrMatrix* DrawMatrices(const DxDrawItem& item) {
    // Each group has twelve floats in the callback's table. If the model gives 3 groups, entries 0
    // to 2 are copied and 3 to 255 become the identity. A missing callback or a null table gives
    // the identity throughout.
    uint32_t count = 0;
    const float* rows = nullptr;
    if (auto proc = DxCallback<DdiModelMatricesProc>(DDI_CB_MODEL_WORLD_MATRICES))
        rows = proc(item.modelId, item.submodel, &count);
    if (!rows)
        count = 0;
    // A group byte can name 256 entries, so the table never has fewer.
    s_matrices.resize(count > 256 ? count : 256);
    for (size_t g = 0; g < s_matrices.size(); ++g) {
        GrMatrix& m = s_matrices[g];
        if (g < count) {
            memcpy(m.m, rows + 12 * g, sizeof(m.m));
        } else {
            memset(m.m, 0, sizeof(m.m));
            m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        }
        m.flags = 0;
    }
    return s_matrices.data();
}

// A triangle as it is sorted: its depth key and its three indices, which move together so that the
// winding is kept.
struct Triangle {
    float key;
    uint16_t v[3];
};

// Decreasing key; equal keys by increasing first, second, then third index.
bool Before(const Triangle& a, const Triangle& b) {
    // The index comparisons make this a total order: just identical triangles tie. Quicksort is
    // not stable, so without them triangles of equal depth could change places from one draw to
    // the next.
    if (a.key != b.key)
        return a.key > b.key;
    if (a.v[0] != b.v[0])
        return a.v[0] < b.v[0];
    if (a.v[1] != b.v[1])
        return a.v[1] < b.v[1];
    return a.v[2] < b.v[2];
}

// In place, the middle triangle as pivot; the larger part waits on an explicit stack
// while the smaller one goes on, so the stack stays logarithmic.
void QuickSort(Triangle* t, ptrdiff_t count) {
    struct Range {
        ptrdiff_t lo, hi;
    };
    // The range worked on next is the smaller part, at most half of the one before, so a 32-bit
    // triangle count needs about 32 entries at the most.
    Range stack[64];
    unsigned depth = 0;
    ptrdiff_t lo = 0, hi = count - 1;
    for (;;) {
        while (lo < hi) {
            // A copy, because the swaps below may move the pivot's own slot.
            const Triangle pivot = t[lo + (hi - lo) / 2];
            ptrdiff_t i = lo, j = hi;
            while (i <= j) {
                // The comparisons are strict, so both scans stop at a triangle equal to the pivot
                // and cannot run out of the range.
                while (Before(t[i], pivot))
                    ++i;
                while (Before(pivot, t[j]))
                    --j;
                // The swap happens for i == j too, so both ends move on and the loop ends. With
                // keys 5, 1, 3 the pivot is 1: i stops at 1, j at 2, the swap gives 5, 3, 1, and
                // the parts left are 0 to 1 and 2 to 2.
                if (i <= j) {
                    const Triangle swap = t[i];
                    t[i] = t[j];
                    t[j] = swap;
                    ++i;
                    --j;
                }
            }
            if (j - lo < hi - i) {
                stack[depth++] = {i, hi};
                hi = j;
            } else {
                stack[depth++] = {lo, j};
                lo = i;
            }
        }
        if (!depth)
            return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

// Sorts the triangles of the scratch indices by their depth keys.
void SortTriangles(uint16_t* indices, uint32_t indexCount, const void* vertices, uint32_t fvf, uint32_t verticesInUse,
                   const DxDrawItem& item) {
    // Fewer than six indices make at most one triangle, which needs no sorting. Without vertices
    // no depth can be found, and the order stays as it came.
    if (indexCount < 6 || !vertices)
        return;
    uint32_t planeCount = 0;
    const float* planes = nullptr;
    if (auto proc = DxCallback<DdiModelDepthPlanesProc>(DDI_CB_MODEL_DEPTH_PLANES))
        planes = proc(item.viewId, item.modelId, item.submodel, &planeCount);
    auto planeValues = DxCallback<DdiFvfPlaneValuesProc>(DDI_CB_FVF_PLANE_VALUES);
    // Keys start at zero, so with no planes or no callback all triangles tie on depth and are
    // ordered by their indices alone.
    s_vertexKeys.assign(verticesInUse, 0.0f);
    if (planes && planeCount && planeValues)
        planeValues(s_vertexKeys.data(), vertices, fvf, verticesInUse, planes);
    const unsigned flags = item.itemFlags;
    // One or two indices left over after the last whole triangle stay where they are.
    const unsigned triangles = indexCount / 3;
    std::vector<Triangle> list(triangles);
    for (unsigned t = 0; t < triangles; ++t) {
        float k[3];
        for (unsigned c = 0; c < 3; ++c) {
            const uint16_t index = indices[3 * t + c];
            list[t].v[c] = index;
            // An index beyond the vertices in use has no key and reads 0 instead of memory past
            // the table.
            k[c] = index < verticesInUse ? s_vertexKeys[index] : 0.0f;
        }
        // The flags are tested in this order and the first one set wins. Vertex keys 2, 5 and 3
        // give a triangle key of 2 here, 10 for the sum and 5 for the farthest; larger keys are
        // drawn first.
        if (flags & DX_ITEM_SORT_NEAREST)
            list[t].key = k[0] < k[1] ? (k[0] < k[2] ? k[0] : k[2]) : (k[1] < k[2] ? k[1] : k[2]);
        else if (flags & DX_ITEM_SORT_SUM)
            list[t].key = k[0] + k[1] + k[2];
        else if (flags & DX_ITEM_SORT_FARTHEST)
            list[t].key = k[0] > k[1] ? (k[0] > k[2] ? k[0] : k[2]) : (k[1] > k[2] ? k[1] : k[2]);
        else
            ASSERTMSG(false, "func");
    }
    QuickSort(list.data(), (ptrdiff_t)triangles);
    for (unsigned t = 0; t < triangles; ++t)
        memcpy(indices + 3 * t, list[t].v, sizeof(list[t].v));
}

// Without the callback the amount is simply dropped.
void AddCounter(unsigned counter, uint32_t amount) {
    if (auto proc = DxCallback<DdiPerfAddCounterProc>(DDI_CB_PERF_ADD_COUNTER))
        proc(counter, amount);
}

} // namespace

// ---- the allocator ---------------------------------------------------------------------------

DxBufferAllocator* DxBufferGetAllocator(DxContext* context) {
    // Created at first use, so after DxBufferDestroyAll the next upload starts with a fresh, empty
    // allocator.
    if (!context->bufferAllocator) {
        context->bufferAllocator = new DxBufferAllocator;
        PoolInit(&context->bufferAllocator->pool);
    }
    return context->bufferAllocator;
}

// 0 means there is no allocator, since a live counter skips that value.
uint32_t DxBufferFrameCounter(const DxBufferAllocator* allocator) {
    return allocator ? allocator->frameCounter : 0;
}

// Reserves count * stride bytes and returns a record with its buffer set, or null with nothing
// left behind. Nothing is written yet: the caller locks, fills and unlocks. A dynamic record must
// not be kept past the frame end, which releases it.
DxBufferAlloc* DxBufferAllocate(DxBufferAllocator* allocator, DxContext* context, int vertex, uint32_t stride,
                                uint32_t count, int dynamic) {
    ASSERTMSG(stride, "stride");
    // The product is taken in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and
    // pass as an empty request.
    const uint64_t bytes64 = (uint64_t)count * stride;
    if (!stride || bytes64 > 0x7FFFFFFF)
        return nullptr;
    const uint32_t bytes = (uint32_t)bytes64;
    auto* alloc = new (PoolAlloc(&allocator->pool, sizeof(DxBufferAlloc), kRecordTag)) DxBufferAlloc{};
    alloc->stride = stride;
    alloc->used = bytes;
    alloc->guardValue = BUFFER_GUARD_VALUE;
    allocator->all.LinkBefore(alloc);
    if (dynamic)
        allocator->frame.LinkBefore(alloc);
    const unsigned kind = vertex ? 1 : 0;
    DxBuffer* target = nullptr;
    if (bytes < DX_BUFFER_SHARED_LIMIT) {
        for (DxBuffer* buffer = allocator->shared[kind].Head(); buffer; buffer = allocator->shared[kind].Next(buffer)) {
            // Static and dynamic records must not share a buffer, because the frame end rewinds
            // dynamic buffers to 0 and static bytes in them would be overwritten.
            if (buffer->dynamic != (dynamic ? 1u : 0u))
                continue;
            const uint32_t free = buffer->capacity - buffer->top;
            // The offset must be a multiple of the stride, because streams are bound at offset 0
            // and DxBufferGetRange turns the offset into a first vertex. With top 100 and stride
            // 32 the padding is 28 and the offset 128.
            const uint32_t pad = buffer->top % stride ? stride - buffer->top % stride : 0;
            if ((uint64_t)free >= (uint64_t)bytes + pad) {
                alloc->offset = buffer->top + pad;
                // The size includes the padding, so freeing the record takes the same amount from
                // live as was added; used stays the plain byte count.
                alloc->size = bytes + pad;
                target = buffer;
                break;
            }
        }
        if (!target) {
            target = CreateBuffer(allocator, context, DX_BUFFER_BLOCK, vertex, dynamic);
            if (target) {
                allocator->shared[kind].LinkAfter(target);
                alloc->offset = 0;
                alloc->size = bytes;
            }
        }
        if (target)
            target->top += alloc->size; // the padding and the bytes
    } else {
        // A buffer of exactly this size. The frame end recognises such an allocation by its size
        // being equal to the buffer's capacity.
        target = CreateBuffer(allocator, context, bytes, vertex, dynamic);
        if (target) {
            allocator->dedicated[kind].LinkBefore(target);
            alloc->offset = 0;
            alloc->size = bytes;
        }
    }
    if (!target) {
        // The record was linked before a buffer was found, so it has to leave the all and frame
        // lists here.
        ReleaseRecord(allocator, alloc);
        return nullptr;
    }
    target->live += alloc->size;
    target->ring.LinkBefore(alloc);
    alloc->buffer = target;
    return alloc;
}

// Maps the record's bytes for writing, or returns null. A non-null result must be followed by
// DxBufferUnlock before the buffer is drawn from.
void* DxBufferLock(DxBufferAllocator* allocator, DxContext* context, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc, "alloc");
    if (!alloc)
        return nullptr;
    DxBuffer* buffer = alloc->buffer;
    ASSERTMSG(buffer, "buffer");
    if (!buffer)
        return nullptr;
    // The first lock of a dynamic buffer in a frame discards, so the driver can supply fresh
    // memory while earlier draws still read the old. Later locks in that frame must not discard,
    // or they would lose what it already holds; they promise not to overwrite, which holds because
    // the bump pointer gives each record its own bytes. Static buffers take the second form.
    DWORD flags = buffer->dynamic && buffer->lastLock != allocator->frameCounter
                      ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                      : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (context->adapter.compatFlags & DX_COMPAT_NO_LOCK_FLAGS)
        flags = 0;
    void* data = nullptr;
    const HRESULT result = buffer->vertex ? buffer->vertex->Lock(alloc->offset, alloc->used, &data, flags)
                                          : buffer->index->Lock(alloc->offset, alloc->used, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR) {
        context->needsRestore = 1;
        return nullptr;
    }
    if (FAILED(result))
        return nullptr;
    // Set after success only, so a failed first lock leaves the discard to the next one.
    buffer->lastLock = allocator->frameCounter;
    return data;
}

void DxBufferUnlock(DxBufferAlloc* alloc) {
    ASSERTMSG(alloc, "alloc");
    if (!alloc)
        return;
    DxBuffer* buffer = alloc->buffer;
    ASSERTMSG(buffer, "buffer");
    if (!buffer)
        return;
    if (buffer->vertex)
        REPORT_IF_FAILED(buffer->vertex->Unlock());
    else
        REPORT_IF_FAILED(buffer->index->Unlock());
}

void DxBufferTouch(DxBufferAllocator* allocator, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc, "alloc");
    if (!alloc || !alloc->buffer)
        return;
    DxBuffer* buffer = alloc->buffer;
    // Marks the buffer as used in this frame and moves it to the tail, which keeps the use list
    // oldest first.
    buffer->lastUse = allocator->frameCounter;
    buffer->useLink.Unlink();
    allocator->use.LinkBefore(buffer);
}

// Puts off the release of a record to the frame end by moving it to the frame list. Its buffer and
// bytes stay valid until then.
void DxBufferDefer(DxBufferAllocator* allocator, DxBufferAlloc* alloc) {
    ASSERTMSG(allocator->frame.Tail() != alloc, "node != existingNode");
    alloc->frameLink.Unlink();
    allocator->frame.LinkBefore(alloc);
}

// Frees a record at once. The subtraction is capped so that live cannot wrap below zero. The space
// is not handed out again, as top stays put, and a dedicated buffer freed this way waits for the
// idle test to destroy it.
void DxBufferFree(DxBufferAllocator* allocator, DxBufferAlloc* alloc) {
    // A record that still sits in a buffer gives its bytes back and leaves the ring,
    // so nothing in the buffer points at a record the pool hands out again.
    if (DxBuffer* buffer = alloc->buffer)
        buffer->live -= alloc->size <= buffer->live ? alloc->size : buffer->live;
    ReleaseRecord(allocator, alloc);
}

// Releases the per-frame and deferred records first, then looks at each buffer, so the recycling
// test sees live counts without them. The counter moves last, which makes the next lock of each
// dynamic buffer a discarding one.
void DxBufferFrameEnd(DxContext* context) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    while (DxBufferAlloc* alloc = allocator->frame.Head()) {
        ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
        if (DxBuffer* buffer = alloc->buffer) {
            // A dedicated buffer has no other user, so it goes with its record. Destroying it
            // detaches the record but does not free it, so the release below is still needed.
            if (alloc->size == buffer->capacity)
                DestroyBuffer(allocator, buffer);
            else
                buffer->live -= alloc->size <= buffer->live ? alloc->size : buffer->live;
        }
        ReleaseRecord(allocator, alloc);
    }
    DxBuffer* next = nullptr;
    for (DxBuffer* buffer = allocator->use.Head(); buffer; buffer = next) {
        // Read before the buffer may be deleted.
        next = allocator->use.Next(buffer);
        if (allocator->frameCounter - buffer->lastUse >= DX_BUFFER_IDLE_FRAMES) {
            DestroyBuffer(allocator, buffer);
        } else if (buffer->dynamic) {
            // Its records were in the frame list and are gone by now, so the whole buffer can be
            // handed out again.
            buffer->top = buffer->live = 0;
        } else if (buffer->top > (buffer->capacity * 3 >> 2) && buffer->live < buffer->capacity / 4) {
            // More than three quarters handed out but less than a quarter in use: at 262144 bytes,
            // a top of 200000 with 60000 live qualifies. The records still in it are detached, and
            // their geosets upload again when next drawn.
            while (DxBufferAlloc* alloc = buffer->ring.Head())
                Detach(alloc);
            buffer->top = buffer->live = 0;
            void* data = nullptr;
            // Locking the whole buffer with discard lets the driver supply new memory. Later
            // static uploads lock without overwrite protection, and would otherwise write over
            // bytes that earlier draws may still be reading.
            const HRESULT result = buffer->vertex ? buffer->vertex->Lock(0, 0, &data, D3DLOCK_DISCARD)
                                                  : buffer->index->Lock(0, 0, &data, D3DLOCK_DISCARD);
            if (SUCCEEDED(result)) {
                if (buffer->vertex)
                    REPORT_IF_FAILED(buffer->vertex->Unlock());
                else
                    REPORT_IF_FAILED(buffer->index->Unlock());
            }
        }
    }
    // On wrapping, 0 is skipped: it stands for a buffer never locked and for a missing allocator.
    if (!++allocator->frameCounter)
        allocator->frameCounter = 1;
}

// Drops all buffers and records of the context, and must not run inside a batch. The geoset tables
// have to be emptied with them, as they hold pointers to records from the destroyed pool.
void DxBufferDestroyAll(DxContext* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    if (context->bufferAllocator)
        DestroyAllocator(context->bufferAllocator);
    context->bufferAllocator = nullptr;
    context->geosetIb.clear();
    context->geosetIb.shrink_to_fit();
    context->geosetVb.clear();
    context->geosetVb.shrink_to_fit();
    // The remembered bindings are compared by address. A new buffer at an old address would
    // otherwise pass for one already bound and never be set.
    context->streams = DxStreamState{};
}

// The handler for a freed geoset id. Its index and vertex records are treated apart, since either
// may be missing.
void DxBufferForgetGeoset(DxContext* context, uint32_t geosetId) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (geosetId < context->geosetIb.size() && context->geosetIb[geosetId].index) {
        DxBufferAlloc* alloc = context->geosetIb[geosetId].index;
        // The entry is cleared now, so a new geoset with this id cannot pick up the old data,
        // while the record itself waits for the frame end.
        context->geosetIb[geosetId] = {};
        if (allocator)
            DxBufferDefer(allocator, alloc);
    }
    if (geosetId < context->geosetVb.size() && context->geosetVb[geosetId].vertex) {
        DxBufferAlloc* alloc = context->geosetVb[geosetId].vertex;
        context->geosetVb[geosetId] = {};
        if (allocator)
            DxBufferDefer(allocator, alloc);
    }
}

void DxBufferSetIndices(DxContext* context, DxStreamState* state, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc && alloc->guardValue == BUFFER_GUARD_VALUE, "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    if (!alloc || !context->bufferAllocator)
        return;
    IDirect3DIndexBuffer9* indexBuffer = alloc->buffer ? alloc->buffer->index : nullptr;
    ASSERTMSG(indexBuffer, "indexBuffer");
    if (!indexBuffer)
        return;
    // Touched even when already bound; otherwise a buffer that stays bound for long would look
    // idle and be destroyed while in use.
    DxBufferTouch(context->bufferAllocator, alloc);
    if (indexBuffer != state->indexBuffer) {
        REPORT_IF_FAILED(context->device->SetIndices(indexBuffer));
        state->indexBuffer = indexBuffer;
    }
}

// Binds the record's buffer as stream 0 unless it is bound already. The caller finds the record's
// place in it through DxBufferGetRange.
void DxBufferSetStream(DxContext* context, DxStreamState* state, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc && alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    if (!alloc || !context->bufferAllocator)
        return;
    DxBuffer* vertexBuffer = alloc->buffer;
    ASSERTMSG(vertexBuffer, "vertexBuffer");
    if (!vertexBuffer)
        return;
    ASSERTMSG(vertexBuffer->vertex, "vertexBuffer->vertex");
    ASSERTMSG(alloc->fvf, "alloc->fvf");
    if (!vertexBuffer->vertex)
        return;
    DxBufferTouch(context->bufferAllocator, alloc);
    // The stride belongs to the binding: two records in one shared buffer can have different
    // strides and then need a new call.
    if (vertexBuffer->vertex != state->vertexBuffer || alloc->stride != state->stride) {
        REPORT_IF_FAILED(context->device->SetStreamSource(0, vertexBuffer->vertex, 0, alloc->stride));
        state->vertexBuffer = vertexBuffer->vertex;
        state->stride = alloc->stride;
    }
}

// Answers the record's place in whole elements: offset 128 and used 320 with stride 32 give first
// 4 and count 10.
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(alloc->stride && (alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERTMSG(alloc->stride && (alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->stride ? alloc->offset / alloc->stride : 0;
    *count = alloc->stride ? alloc->used / alloc->stride : 0;
}

uint32_t DxBufferGetFvf(const DxBufferAlloc* alloc) {
    return alloc->fvf;
}

// Returns 0 and an all-zero info for a null or detached record.
int DxBufferGetInfo(const DxBufferAlloc* alloc, DxBufferInfo* info) {
    *info = {};
    if (!alloc || !alloc->buffer)
        return 0;
    const DxBuffer* buffer = alloc->buffer;
    info->capacity = buffer->capacity;
    info->top = buffer->top;
    info->live = buffer->live;
    info->dynamic = buffer->dynamic;
    info->lastUse = buffer->lastUse;
    info->d3dBuffer = buffer->vertex ? (const void*)buffer->vertex : (const void*)buffer->index;
    return 1;
}

// ---- uploads --------------------------------------------------------------------------------

void DxBufferUploadGeoset(DxContext* context, uint32_t drawFlags, const DxDrawItem& item, DxGeometry* out) {
    *out = {};
    // Reuses what the cache holds for this geoset and uploads the rest, vertices and indices each
    // on their own. Static results go into the cache; skinned vertices and sorted indices last for
    // this frame. A part that could not be made is null in out.
    DxBufferAllocator* allocator = DxBufferGetAllocator(context);
    const uint32_t g = item.objectId;
    if (g == DDI_INVALID_ID)
        return;
    // Both tables are grown before the references below are taken, because growing them later
    // would leave those dangling.
    if (context->geosetIb.size() <= g)
        context->geosetIb.resize((size_t)g + 1, DxGeosetIndexEntry{});
    if (context->geosetVb.size() <= g)
        context->geosetVb.resize((size_t)g + 1, DxGeosetVertexEntry{});

    bool uploadVertices = true, uploadIndices = true;
    DxGeosetVertexEntry& vb = context->geosetVb[g];
    if (DxBufferAlloc* alloc = vb.vertex) {
        ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(alloc->fvf != 0, "vbAlloc->fvf != 0");
        if (alloc->buffer) {
            out->vertex = alloc;
            out->fvf = vb.fvf;
            out->skinned = vb.skinned;
            uploadVertices = false;
        } else {
            // The cached record was detached when its buffer was destroyed or recycled, so it is
            // freed and replaced below.
            vb = {};
            DxBufferFree(allocator, alloc);
        }
    }
    DxGeosetIndexEntry& ib = context->geosetIb[g];
    if (DxBufferAlloc* alloc = ib.index) {
        ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(alloc->fvf == 0, "ibAlloc->fvf == 0");
        // Sorted indices depend on the view and the pose, so a sorting draw cannot use the cached
        // order. It drops the cached record, and the next unsorted draw uploads it again.
        if (alloc->buffer && !(item.itemFlags & DX_ITEM_SORT_MASK)) {
            out->index = alloc;
            out->vertexCount = ib.vertexCount;
            uploadIndices = false;
        } else {
            ib = {};
            DxBufferFree(allocator, alloc);
        }
    }

    uint32_t indexCount = 0, verticesInUse = 0;
    const uint16_t* indices = nullptr;
    if (uploadVertices || uploadIndices) {
        if (auto proc = DxCallback<DdiGeosetIndicesProc>(DDI_CB_GEOSET_INDICES))
            proc(g, &indexCount, &indices, &verticesInUse);
        out->vertexCount = verticesInUse;
    }
    const bool sorting = (item.itemFlags & DX_ITEM_SORT_MASK) != 0;
    uint32_t vertexCount = 0, sourceFvf = 0;
    const void* vertices = nullptr;
    // Sorting needs the source vertices for its depth keys even when the vertex buffer itself is
    // cached.
    if (uploadVertices || (uploadIndices && sorting)) {
        if (auto proc = DxCallback<DdiGeosetVerticesProc>(DDI_CB_GEOSET_VERTICES))
            proc(g, &vertexCount, &vertices, &sourceFvf);
        if (!vertices)
            vertexCount = 0;
        // Neither the sort nor the conversion may read more vertices than the source has.
        if (verticesInUse > vertexCount)
            verticesInUse = vertexCount;
    }
    bool stored = false;

    if (uploadVertices && vertexCount) {
        const uint32_t S = sourceFvf;
        // S is the source vertex format and T the one to upload: T starts as S and gains what the
        // shader needs.
        uint32_t T = S;
        if ((drawFlags & DX_SHADER_NEEDS_NORMAL_UNLESS_COLOR) && !(S & GR_FVF_DIFFUSE))
            T |= GR_FVF_NORMAL;
        if (drawFlags & DX_SHADER_NEEDS_NORMAL)
            T |= GR_FVF_NORMAL;
        constexpr uint32_t kVectors = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
        // This comes after the normal was added, because it replaces all three vectors, that
        // normal included, by the tangent frame. It applies when the source lacks the frame or has
        // all three vectors.
        if ((drawFlags & DX_SHADER_NEEDS_TANGENT_FRAME) && (!(S & GR_FVF_TANGENT_FRAME) || (S & kVectors) == kVectors))
            T = (T & ~kVectors) | GR_FVF_TANGENT_FRAME;
        uint32_t groupCount = 0;
        if (S & GR_FVF_GROUP) {
            const uint32_t stride = GrFvfGetVertexSize(S);
            // The last vertex alone is consulted: the four bytes after its position are weighed
            // against maxSkinMatrices below. With a limit of 50, a value of 49 stays with the
            // device and 50 goes to the processor.
            const uint8_t* last = (const uint8_t*)vertices + (size_t)(vertexCount - 1) * stride;
            const unsigned groupOffset = (S & GR_FVF_POSITION) ? 12 : 0;
            memcpy(&groupCount, last + groupOffset, 4);
        }
        bool dynamic = false;
        const GrMatrix* matrices = nullptr;
        if ((T & GR_FVF_GROUP) &&
            ((context->adapter.compatFlags & DX_COMPAT_SOFTWARE_SKINNING) || groupCount >= context->maxSkinMatrices)) {
            // Without the group in the target format the converter applies the matrices itself.
            // The result fits this pose only, so it is dynamic and stays out of the cache.
            T &= ~GR_FVF_GROUP;
            dynamic = true;
            matrices = DrawMatrices(item);
        }
        ASSERTMSG(!(S & GR_FVF_GROUP) || (T & GR_FVF_GROUP) || dynamic, "dynamicVertices");
        const uint32_t extended = DxFvfFromGr(T);
        const uint32_t stride = GrFvfGetVertexSize(T);
        // Skinned vertices are converted each time, so just those in use are done; a cached buffer
        // takes them all.
        const uint32_t count = dynamic ? verticesInUse : vertexCount;
        DxBufferAlloc* alloc = DxBufferAllocate(allocator, context, 1, stride, count, dynamic);
        if (alloc) {
            alloc->fvf = extended;
            void* data = DxBufferLock(allocator, context, alloc);
            if (data) {
                if (auto convert = DxCallback<DdiFvfConvertProc>(DDI_CB_FVF_CONVERT))
                    convert(data, T, vertices, S, count, matrices);
                DxBufferUnlock(alloc);
            } else {
                // Nothing was written: keep no record of stale bytes.
                DxBufferFree(allocator, alloc);
                alloc = nullptr;
            }
        }
        const uint32_t skinned = (S & GR_FVF_GROUP) && !(T & GR_FVF_GROUP) ? 1 : 0;
        // A dynamic record is released at the frame end, and a cache entry would go on pointing at
        // it.
        if (alloc && !dynamic) {
            ASSERTMSG(!vb.vertex, "!geosetVb.vertex");
            vb = {alloc, extended, skinned};
            stored = true;
        }
        out->vertex = alloc;
        out->fvf = extended;
        out->skinned = skinned;
    }

    if (uploadIndices && indexCount && indices) {
        const uint16_t* source = indices;
        if (sorting) {
            // The order is changed in a scratch copy, as the source indices belong to the
            // callback's side.
            s_sortIndices.assign(indices, indices + indexCount);
            SortTriangles(s_sortIndices.data(), indexCount, vertices, sourceFvf, verticesInUse, item);
            source = s_sortIndices.data();
        }
        DxBufferAlloc* alloc = DxBufferAllocate(allocator, context, 0, 2, indexCount, sorting);
        if (alloc) {
            void* data = DxBufferLock(allocator, context, alloc);
            if (data) {
                memcpy(data, source, (size_t)indexCount * 2);
                DxBufferUnlock(alloc);
            } else {
                DxBufferFree(allocator, alloc);
                alloc = nullptr;
            }
        }
        if (alloc && !sorting) {
            ASSERTMSG(alloc->fvf == 0, "geosetIb.index->fvf == 0");
            ib = {alloc, verticesInUse};
            stored = true;
        } else {
            // A sorting draw has emptied the cache entry above, so it must leave here still empty.
            ASSERTMSG(!ib.index, "!geosetIb.index");
        }
        out->index = alloc;
    }

    // Marked just when something entered the cache, since per-frame records leave nothing behind
    // for the geoset id.
    if (stored) {
        if (auto mark = DxCallback<DdiIdMarkProc>(DDI_CB_ID_MARK))
            mark(context->ddiIndex, DDI_KIND_GEOSET, g);
    }
    // Counted for each draw, cached or not, and over the whole allocation. The division is fine
    // because DxBufferAllocate refuses a stride of 0.
    if (out->vertex)
        AddCounter(out->skinned ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                   out->vertex->used / out->vertex->stride);
}

// Dynamic geometry is produced anew for each draw and never cached. The source writes straight
// into the locked buffers, in its own format.
void DxBufferUploadDynaset(DxContext* context, const DxDrawItem& item, DxGeometry* out) {
    *out = {};
    DxBufferAllocator* allocator = DxBufferGetAllocator(context);
    const uint32_t dyn = item.objectId;
    auto getFvf = DxCallback<DdiDynVertexFvfProc>(DDI_CB_DYN_VERTEX_FVF);
    auto getVertexCount = DxCallback<DdiDynVertexCountProc>(DDI_CB_DYN_VERTEX_COUNT);
    auto getIndexCount = DxCallback<DdiDynIndexCountProc>(DDI_CB_DYN_INDEX_COUNT);
    auto output = DxCallback<DdiDynOutputProc>(DDI_CB_DYN_OUTPUT);
    // Without any one of the four callbacks the geometry cannot be sized or written, and out stays
    // empty.
    if (!getFvf || !getVertexCount || !getIndexCount || !output)
        return;
    const uint32_t S = getFvf(dyn);
    const uint32_t vertexCount = getVertexCount(dyn);
    out->vertexCount = vertexCount;
    const uint32_t extended = DxFvfFromGr(S);
    ASSERTMSG(extended, "fvf");
    out->fvf = extended;
    const uint32_t stride = GrFvfGetVertexSize(S);
    if (!extended || !stride)
        return;
    DxBufferAlloc* vertexAlloc = DxBufferAllocate(allocator, context, 1, stride, vertexCount, 1);
    void* vertexData = nullptr;
    if (vertexAlloc) {
        vertexAlloc->fvf = extended;
        vertexData = DxBufferLock(allocator, context, vertexAlloc);
    }
    const GrMatrix* matrices = DrawMatrices(item);
    const uint32_t indexCount = getIndexCount(dyn);
    DxBufferAlloc* indexAlloc = nullptr;
    void* indexData = nullptr;
    if (indexCount) {
        indexAlloc = DxBufferAllocate(allocator, context, 0, 2, indexCount, 1);
        if (indexAlloc)
            indexData = DxBufferLock(allocator, context, indexAlloc);
    }
    // One call writes vertices and indices together, so both locks must have succeeded. They can
    // be held at once because index and vertex records never share a buffer.
    const bool written = vertexData && (!indexCount || indexData);
    if (written) {
        uint32_t transformed = 0;
        output(vertexCount, vertexData, S, indexCount, (uint16_t*)indexData, dyn, item.viewId, matrices, &transformed,
               0);
        out->skinned = transformed;
    }
    // Each lock that succeeded is undone, even if the other failed and nothing was written.
    if (indexData) {
        ASSERTMSG(indexAlloc->buffer, "buffer");
        DxBufferUnlock(indexAlloc);
    }
    if (vertexData)
        DxBufferUnlock(vertexAlloc);
    // What was not written is not drawn: the per-frame records go at the frame end.
    out->vertex = written ? vertexAlloc : nullptr;
    out->index = written ? indexAlloc : nullptr;
}

// ---- registration ------------------------------------------------------------------------------

void DxBufferRegister() {
    // Other parts of the back end reach this code through the free handler and the device hooks,
    // so this must run before a geoset is freed or a frame ends.
    Dx9SetFreeHandler(DDI_KIND_GEOSET, DxBufferForgetGeoset);
    g_dxDeviceHooks.destroyBuffers = DxBufferDestroyAll;
    g_dxDeviceHooks.bufferFrameEnd = DxBufferFrameEnd;
    g_dxDeviceHooks.clearDeclarations = DxDeclCacheDestroy;
}
