// Handle: the handle table and the reference counts.
//
// Records come from chunks of 256. Two free lists take turns: closed records go
// onto the collecting list and new handles come from the serving list; when the
// serving list runs dry the two swap roles. A closed record is therefore handed
// out again only after every record freed before the last swap. When the last
// handle of the process closes, every chunk is freed.
//
// The free lists, the counts and the chunk list change only under the table lock;
// records are filled and cleared outside it, while they belong to one thread.
#include "Base/Rtl/Handle.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/List.h"

#include <cstdio>
#include <new>

namespace {

constexpr unsigned kChunkRecords = 256;

struct HandleChunk {
    HandleRec rec[kChunkRecords];
    TLink link;
};

CritSect s_lock;

class TableLock {
public:
    TableLock() { CritSectEnter(&s_lock); }
    ~TableLock() { CritSectLeave(&s_lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// Built by the start-up step: no global constructor, and no destructor at exit
// that could run while a late close still uses the table.
alignas(TList<HandleChunk>) unsigned char s_chunkListStorage[sizeof(TList<HandleChunk>)];
TList<HandleChunk>* s_chunks;
unsigned s_chunkCount;
unsigned s_allocCount;
HandleRec* s_freeList[2];
unsigned s_collectIndex; // the free list that receives closed records

void Push(unsigned list, HandleRec* rec) {
    rec->nextFree = s_freeList[list];
    s_freeList[list] = rec;
}

HandleRec* Pop(unsigned list) {
    HandleRec* rec = s_freeList[list];
    if (rec)
        s_freeList[list] = rec->nextFree;
    return rec;
}

void BuildChunkList() {
    if (!s_chunks)
        s_chunks = new (s_chunkListStorage) TList<HandleChunk>(LIST_OFFSET(HandleChunk, link));
}

// Under the lock.
HandleRec* TakeRecord() {
    unsigned serving = s_collectIndex ^ 1;
    if (HandleRec* rec = Pop(serving))
        return rec;
    // The serving list is used up: the collected records serve from now on.
    s_collectIndex ^= 1;
    serving ^= 1;
    if (HandleRec* rec = Pop(serving))
        return rec;

    ASSERTMSG(s_allocCount == s_chunkCount * kChunkRecords,
              "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");
    if (!s_chunks) // a handle made before the start-up step
        BuildChunkList();
    HandleChunk* chunk = new HandleChunk;
    ++s_chunkCount;
    s_chunks->LinkBefore(chunk); // at the back
    // Record 0 now; the rest leave the list from the end: 255, 254, ... 1.
    for (unsigned i = 1; i < kChunkRecords; ++i) {
        chunk->rec[i].object = nullptr;
        chunk->rec[i].accessKey = HANDLE_KEY_FREE;
        Push(serving, &chunk->rec[i]);
    }
    return &chunk->rec[0];
}

HandleRec* RecordOf(const void* handle) {
    return (HandleRec*)handle;
}

} // namespace

void HandleStartup() {
    static bool s_started;
    if (s_started)
        return;
    s_started = true;
    CritSectInit(&s_lock);
    BuildChunkList();
}

// ---- objects -------------------------------------------------------------------------

CHandleObject::~CHandleObject() {
    HandleObjectDestruct(this);
}

void HandleObjectDestruct(CHandleObject* object) {
    int32_t refCount = object->m_refCount.load(std::memory_order_acquire);
    ASSERTMSG(!refCount, "!m_refCount");
}

void HandleObjectDelete(CHandleObject* object, unsigned flags) {
    if (flags & 1)
        delete object;
    else
        object->~CHandleObject();
}

void HandleObjectAddRef(CHandleObject* object) {
    object->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void HandleObjectRelease(CHandleObject* object) {
    int32_t prevCount = object->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        HandleObjectDelete(object, 1);
}

// ---- handles --------------------------------------------------------------------------

void* HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey, HandleCloseProc closeProc,
                   HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    if (!object)
        return nullptr;
    HandleObjectAddRef(object);

    HandleRec* rec;
    {
        TableLock guard;
        rec = TakeRecord();
        ++s_allocCount;
        ASSERT(s_allocCount);
    }
    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->duplicateProc = duplicateProc;
    return rec;
}

CHandleObject* HandleGetObject(const void* handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    const HandleRec* rec = RecordOf(handle);
    ASSERT(rec->object);
    if (!rec->object)
        return nullptr;
    if (rec->accessKey && rec->accessKey != accessKey) {
        // The whole address fits: the report says which object was asked for.
        char text[128];
        snprintf(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%llx)", accessKey,
                 rec->accessKey, (unsigned long long)(uintptr_t)rec->object);
        ErrAssertFailed(text, __FILE__, __LINE__);
        return nullptr;
    }
    return rec->object;
}

void HandleClose(void* handle) {
    ASSERT(handle);
    if (!handle)
        return;
    HandleRec* rec = RecordOf(handle);
    ASSERT(rec->object);
    if (!rec->object)
        return;

    HandleObjectRelease(rec->object);
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    if (rec->closeProc)
        rec->closeProc(rec);

    TableLock guard;
    Push(s_collectIndex, rec);
    ASSERT(s_allocCount);
    if (s_allocCount)
        --s_allocCount;
    if (!s_allocCount) {
        // No handle is open anywhere: give every chunk back.
        s_chunkCount = 0;
        while (HandleChunk* chunk = s_chunks->Head()) {
            s_chunks->Unlink(chunk);
            delete chunk;
        }
        s_freeList[0] = s_freeList[1] = nullptr;
    }
}

void HandleCloseSafe(void* handle) {
    if (handle)
        HandleClose(handle);
}

void* HandleDuplicate(void* handle) {
    ASSERT(handle);
    if (!handle)
        return nullptr;
    HandleRec* rec = RecordOf(handle);
    ASSERT(rec->object);
    if (!rec->object)
        return nullptr;
    HandleRec* copy =
        (HandleRec*)HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeProc, rec->duplicateProc);
    if (copy && copy->duplicateProc)
        copy->duplicateProc(rec, copy);
    return copy;
}

unsigned HandleGetChunkCount() {
    TableLock guard;
    return s_chunkCount;
}

unsigned HandleGetAllocCount() {
    TableLock guard;
    return s_allocCount;
}
