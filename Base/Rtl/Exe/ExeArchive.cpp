// ExeArchive: loading, repair, space, the directory index, streams and publication.
//
// Publication is a small state machine driven by the owner's completions: ready ->
// flushing the MFT (directory and MFT queued, flush queued) -> flushing the header (tail
// queued, flush and marker queued) -> ready. Extents given up while a cycle is being
// built wait on the pending list; when its write-back starts they move to the releasing
// list and become reusable only at its marker, so the published MFT's space is never
// written while the header names it. A cycle that sees a failed write or flush never
// switches the header: the previous MFT stays named and owns everything it did.
#include "Base/Rtl/Exe/ExeArchive.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <new>

namespace {

enum : uint32_t {
    STATE_READY = 0,
    STATE_FLUSHING_MFT = 1,
    STATE_FLUSHING_HEADER = 2,
};

constexpr uint32_t SPARE_NODES = 16;
constexpr uint32_t REPAIR_PIECE = 1u << 20;
constexpr uint32_t LIST_RESERVE = 65536;

enum LoadResult {
    LOAD_OK,
    LOAD_INVALID,   // the bytes hold no valid archive (or not this candidate)
    LOAD_IO_ERROR,  // a read or write failed: nothing may be concluded about the file
    LOAD_NO_HEADER, // the header's first 16 bytes (or the file) are too damaged to name anything
};

const char* const REPAIR_LINE = "Repairing corrupt archive";

// A free range in the two trees. Sizes are 64-bit: neighbouring ranges merge, and a
// gap in a large file may exceed 4 GiB.
struct FreeRange {
    uint64_t offset;
    uint64_t size;
};

struct SpaceNode {
    SpaceNode* next;
    uint64_t offset;
    uint64_t size;
};

struct SpaceList {
    SpaceNode* head = nullptr;
    SpaceNode* tail = nullptr;
    uint32_t count = 0;
};

struct HashNode {
    HashNode* prevInMft;
    HashNode* nextInMft;
    HashNode* nextInBucket;
    uint32_t fileId;
    uint32_t recordIndex;
    uint32_t mftIndex;
};

struct MftRef {
    HashNode* head;
    uint32_t refCount;
};

int CompareBySize(const void* a, const void* b, void*) {
    const FreeRange* x = (const FreeRange*)a;
    const FreeRange* y = (const FreeRange*)b;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return 0;
}

int CompareByOffset(const void* a, const void* b, void*) {
    const FreeRange* x = (const FreeRange*)a;
    const FreeRange* y = (const FreeRange*)b;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

// Best fit: every range at least as large as the request steers the search towards
// smaller ones and is remembered when it is the smallest seen so far.
int CompareBestFit(const void* key, const void* record, void* value) {
    const FreeRange* want = (const FreeRange*)key;
    const FreeRange* range = (const FreeRange*)record;
    const FreeRange** best = (const FreeRange**)value;
    if (range->size >= want->size) {
        if (!*best || CompareBySize(range, *best, nullptr) < 0)
            *best = range;
        return -1;
    }
    return 1;
}

// The greatest range starting below key's offset.
int CompareFloor(const void* key, const void* record, void* value) {
    const FreeRange* range = (const FreeRange*)record;
    const FreeRange** best = (const FreeRange**)value;
    if (range->offset < ((const FreeRange*)key)->offset) {
        if (!*best || range->offset > (*best)->offset)
            *best = range;
        return 1;
    }
    return -1;
}

// The least range starting at or above key's offset.
int CompareCeiling(const void* key, const void* record, void* value) {
    const FreeRange* range = (const FreeRange*)record;
    const FreeRange** best = (const FreeRange**)value;
    if (range->offset >= ((const FreeRange*)key)->offset) {
        if (!*best || range->offset < (*best)->offset)
            *best = range;
        return -1;
    }
    return 1;
}

uint64_t RoundUp(uint64_t value, uint32_t block) {
    return (value + block - 1) & ~(uint64_t)(block - 1);
}

// True when an array of count elements of elementSize bytes stays below the heap's
// largest request.
bool FitsAlloc(uint64_t count, uint64_t elementSize) {
    return count < MAX_ALLOC / elementSize;
}

} // namespace

struct ExeArchive {
    ExeArchiveIo m_io = {};
    bool m_writable = false;
    uint32_t m_blockSize = ARCHIVE_BLOCK_SIZE;
    uint32_t m_spareCount = 0;
    uint64_t m_logicalEnd = 0;
    SpaceList m_pending;
    SpaceList m_releasing;
    SpaceList m_spare;
    BTree m_freeBySize;
    BTree m_freeByOffset;
    uint32_t m_freeCount = 0;

    // The directory index.
    TArray<ExeArchiveDirRecord> m_records;
    TArray<uint32_t> m_emptySlots;
    HashNode** m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
    TArray<MftRef> m_mftArray;
    HashNode* m_hashUnusedList = nullptr;
    TArray<void*> m_nodeBlocks;
    uint64_t m_nodeCapacity = 0;

    ExeArchiveHeader m_header = {};
    TArray<ExeArchiveEntry> m_entryArray;
    TArray<uint32_t> m_freeIndexes;

    bool m_autoWriteBack = true;
    bool m_dirty = false;
    uint32_t m_writeState = STATE_READY;

    // The publication in flight: what the header named before it, and whether one of
    // its writes or flushes failed.
    uint64_t m_prevMftOffset = 0;
    uint32_t m_prevMftSize = 0;
    bool m_publicationFailed = false;
    // A repair keeps the corrupt flag on disk until the repaired MFT is named.
    bool m_clearCorruptOnPublish = false;

    uint64_t m_fileSize = 0;
};

namespace {

// ---- space lists ----------------------------------------------------------------------
void ListAppend(SpaceList* list, SpaceNode* node) {
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
}

SpaceNode* ListPop(SpaceList* list) {
    SpaceNode* node = list->head;
    if (!node)
        return nullptr;
    list->head = node->next;
    if (!list->head)
        list->tail = nullptr;
    --list->count;
    return node;
}

// Moves every node of source to the end of dest.
void ListMoveAll(SpaceList* dest, SpaceList* source) {
    if (!source->head)
        return;
    if (dest->tail)
        dest->tail->next = source->head;
    else
        dest->head = source->head;
    dest->tail = source->tail;
    dest->count += source->count;
    *source = SpaceList();
}

void ListFree(SpaceList* list) {
    while (SpaceNode* node = ListPop(list))
        MemFree(node);
}

void RecycleNode(ExeArchive* a, SpaceNode* node) {
    if (a->m_spareCount < SPARE_NODES) {
        ListAppend(&a->m_spare, node);
        ++a->m_spareCount;
    } else {
        MemFree(node);
    }
}

// ---- free ranges ------------------------------------------------------------------------
void FreeInsert(ExeArchive* a, const FreeRange& range) {
    a->m_freeBySize.Insert(&range);
    a->m_freeByOffset.Insert(&range);
    ++a->m_freeCount;
}

void FreeRemove(ExeArchive* a, FreeRange range) {
    bool bySize = a->m_freeBySize.Remove(&range);
    bool byOffset = a->m_freeByOffset.Remove(&range);
    ASSERT(bySize && byOffset);
    --a->m_freeCount;
}

void SpaceClear(ExeArchive* a) {
    a->m_freeBySize.Init(CompareBySize, sizeof(FreeRange));
    a->m_freeByOffset.Init(CompareByOffset, sizeof(FreeRange));
    a->m_freeCount = 0;
    ListFree(&a->m_pending);
    ListFree(&a->m_releasing);
    ListFree(&a->m_spare);
    a->m_spareCount = 0;
    a->m_logicalEnd = 0;
}

// Gives up an extent: it waits on the pending list until a publication that no longer
// lists it has completed.
void FreeSpace(ExeArchive* a, uint64_t offset, uint64_t size) {
    SpaceNode* node = ListPop(&a->m_spare);
    if (node)
        --a->m_spareCount;
    else
        node = (SpaceNode*)MemAlloc(sizeof(SpaceNode), 0, __FILE__, __LINE__);
    node->offset = offset;
    node->size = RoundUp(size, a->m_blockSize);
    ListAppend(&a->m_pending, node);
}

// Best fit among the free ranges, else the logical end.
uint64_t AllocSpace(ExeArchive* a, uint32_t size) {
    ASSERT(size > 0);
    uint64_t want = RoundUp(size, a->m_blockSize);
    FreeRange key = {0, want};
    const FreeRange* best = nullptr;
    a->m_freeBySize.Find(&key, CompareBestFit, &best);
    if (!best) {
        uint64_t offset = a->m_logicalEnd;
        a->m_logicalEnd += want;
        return offset;
    }
    FreeRange found = *best;
    FreeRemove(a, found);
    if (found.size > want)
        FreeInsert(a, FreeRange{found.offset + want, found.size - want});
    return found.offset;
}

// Makes the releasing list's extents reusable, merging them with their neighbours and
// moving the logical end back over space at the end of the file.
void ReleaseSpace(ExeArchive* a) {
    while (SpaceNode* node = ListPop(&a->m_releasing)) {
        uint64_t end = node->offset + node->size;
        if (end >= a->m_logicalEnd) {
            a->m_logicalEnd = node->offset;
            BTreeIterator it;
            const FreeRange* last = (const FreeRange*)it.Last(&a->m_freeByOffset);
            FreeRange lastRange = last ? *last : FreeRange{0, 0};
            it.Reset();
            if (last && lastRange.offset + lastRange.size == a->m_logicalEnd) {
                FreeRemove(a, lastRange);
                a->m_logicalEnd = lastRange.offset;
            }
        } else {
            FreeRange merged = {node->offset, node->size};
            const FreeRange* f1 = nullptr;
            a->m_freeByOffset.Find(&merged, CompareFloor, &f1);
            const FreeRange* f2 = nullptr;
            a->m_freeByOffset.Find(&merged, CompareCeiling, &f2);
            FreeRange below = f1 ? *f1 : FreeRange{0, 0};
            FreeRange above = f2 ? *f2 : FreeRange{0, 0};
            if (f1) {
                ASSERTMSG(below.offset + below.size <= node->offset, "end <= f1.offset");
                if (below.offset + below.size == node->offset) {
                    FreeRemove(a, below);
                    merged.offset = below.offset;
                    merged.size += below.size;
                }
            }
            if (f2) {
                ASSERTMSG(end <= above.offset, "end <= f2.offset");
                if (end == above.offset) {
                    FreeRemove(a, above);
                    merged.size += above.size;
                }
            }
            FreeInsert(a, merged);
        }
        RecycleNode(a, node);
    }
}

// Rebuilds free space from extents sorted by offset; false when they overlap or reach
// past the file.
bool RebuildFreeSpace(ExeArchive* a, uint32_t blockSize, const ExeArchiveEntry* extents, uint32_t count,
                      uint64_t fileSize) {
    SpaceClear(a);
    a->m_blockSize = blockSize;
    uint64_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ExeArchiveEntry& e = extents[i];
        if (!e.size)
            continue;
        if (e.offset < end || e.offset > fileSize || e.size > fileSize - e.offset)
            return false;
        if (e.offset > end)
            FreeSpace(a, end, e.offset - end);
        end = RoundUp(e.offset + e.size, blockSize);
        a->m_logicalEnd = end;
    }
    ListMoveAll(&a->m_releasing, &a->m_pending);
    ReleaseSpace(a);
    return true;
}

// ---- directory index ---------------------------------------------------------------------
void HashFree(ExeArchive* a) {
    for (void* block : a->m_nodeBlocks)
        MemFree(block);
    ArrayClear(&a->m_nodeBlocks);
    MemFree(a->m_buckets);
    a->m_buckets = nullptr;
    a->m_bucketCount = 0;
    a->m_hashUnusedList = nullptr;
    a->m_nodeCapacity = 0;
}

// Sizes the hash for n records: buckets the largest power of two not above n + 512 (at
// least 16, never fewer than now), nodes grown in one block to the smallest multiple of
// 512 of at least max(n, buckets) + 256. False when that would not stay below the
// heap's largest request.
bool HashSize(ExeArchive* a, uint64_t n) {
    uint64_t buckets = 16;
    while (buckets * 2 <= n + 512)
        buckets *= 2;
    if (buckets < a->m_bucketCount)
        buckets = a->m_bucketCount;
    uint64_t nodes = RoundUp(std::max(n, buckets) + 256, 512);
    if (!FitsAlloc(buckets, sizeof(HashNode*)) || !FitsAlloc(nodes, sizeof(HashNode)))
        return false;
    if (nodes > a->m_nodeCapacity) {
        uint64_t more = nodes - a->m_nodeCapacity;
        HashNode* block = (HashNode*)MemAlloc(more * sizeof(HashNode), 0, __FILE__, __LINE__);
        ArrayAdd(&a->m_nodeBlocks, (void*)block);
        for (uint64_t i = more; i-- > 0;) {
            block[i].nextInBucket = a->m_hashUnusedList;
            a->m_hashUnusedList = &block[i];
        }
        a->m_nodeCapacity = nodes;
    }
    if (buckets > a->m_bucketCount) {
        HashNode** fresh = (HashNode**)MemAlloc(buckets * sizeof(HashNode*), MEM_FLAG_ZERO, __FILE__, __LINE__);
        for (uint32_t b = 0; b < a->m_bucketCount; ++b) {
            for (HashNode* node = a->m_buckets[b]; node;) {
                HashNode* next = node->nextInBucket;
                HashNode** head = &fresh[node->fileId & (buckets - 1)];
                node->nextInBucket = *head;
                *head = node;
                node = next;
            }
        }
        MemFree(a->m_buckets);
        a->m_buckets = fresh;
        a->m_bucketCount = (uint32_t)buckets;
    }
    return true;
}

HashNode* DirFind(const ExeArchive* a, uint32_t fileId) {
    if (!a->m_bucketCount)
        return nullptr;
    for (HashNode* node = a->m_buckets[fileId & (a->m_bucketCount - 1)]; node; node = node->nextInBucket)
        if (node->fileId == fileId)
            return node;
    return nullptr;
}

// Enters a record already in the records array into the hash.
void DirLink(ExeArchive* a, uint32_t fileId, uint32_t mftIndex, uint32_t recordIndex) {
    if (!a->m_hashUnusedList) {
        bool sized = HashSize(a, a->m_records.Count());
        ASSERT(sized && a->m_hashUnusedList);
        if (!a->m_hashUnusedList)
            return;
    }
    HashNode* node = a->m_hashUnusedList;
    a->m_hashUnusedList = node->nextInBucket;
    node->fileId = fileId;
    node->mftIndex = mftIndex;
    node->recordIndex = recordIndex;
    HashNode** bucket = &a->m_buckets[fileId & (a->m_bucketCount - 1)];
    node->nextInBucket = *bucket;
    *bucket = node;
    MftRef& ref = a->m_mftArray[mftIndex];
    node->prevInMft = nullptr;
    node->nextInMft = ref.head;
    if (ref.head)
        ref.head->prevInMft = node;
    ref.head = node;
    ++ref.refCount;
}

void DirAdd(ExeArchive* a, uint32_t fileId, uint32_t mftIndex) {
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERT(!DirFind(a, fileId));
    uint32_t slot;
    if (a->m_emptySlots.Count()) {
        slot = a->m_emptySlots[a->m_emptySlots.Count() - 1];
        ArraySetCount(&a->m_emptySlots, a->m_emptySlots.Count() - 1);
    } else {
        slot = ArrayAdd(&a->m_records, ExeArchiveDirRecord{0, 0});
    }
    a->m_records[slot] = ExeArchiveDirRecord{fileId, mftIndex};
    DirLink(a, fileId, mftIndex, slot);
}

// Removes an id; returns its chain's remaining id count.
uint32_t DirRemove(ExeArchive* a, HashNode* node) {
    HashNode** link = &a->m_buckets[node->fileId & (a->m_bucketCount - 1)];
    while (*link != node)
        link = &(*link)->nextInBucket;
    *link = node->nextInBucket;
    MftRef& ref = a->m_mftArray[node->mftIndex];
    if (node->prevInMft)
        node->prevInMft->nextInMft = node->nextInMft;
    else
        ref.head = node->nextInMft;
    if (node->nextInMft)
        node->nextInMft->prevInMft = node->prevInMft;
    --ref.refCount;
    uint32_t slot = node->recordIndex;
    a->m_records[slot] = ExeArchiveDirRecord{0, 0};
    if (slot + 1 == a->m_records.Count())
        ArraySetCount(&a->m_records, slot);
    else
        ArrayAdd(&a->m_emptySlots, slot);
    node->nextInBucket = a->m_hashUnusedList;
    a->m_hashUnusedList = node;
    return ref.refCount;
}

void DirReset(ExeArchive* a) {
    HashFree(a);
    ArrayClear(&a->m_records);
    ArrayClear(&a->m_emptySlots);
    ArrayResizeExact(&a->m_mftArray, a->m_entryArray.Count(), a->m_entryArray.Count());
    if (a->m_mftArray.Count())
        MemZero(a->m_mftArray.Data(), a->m_mftArray.Count() * sizeof(MftRef));
    HashSize(a, 0);
}

// ---- MFT entries ---------------------------------------------------------------------------
ExeArchiveEntry& Entry(ExeArchive* a, uint32_t index) {
    return a->m_entryArray[index];
}

uint32_t NewEntry(ExeArchive* a, uint32_t first, uint8_t stream) {
    uint32_t index;
    if (a->m_freeIndexes.Count()) {
        index = a->m_freeIndexes[a->m_freeIndexes.Count() - 1];
        ArraySetCount(&a->m_freeIndexes, a->m_freeIndexes.Count() - 1);
    } else {
        index = ArrayAdd(&a->m_entryArray, ExeArchiveEntry{});
        ArrayAdd(&a->m_mftArray, MftRef{nullptr, 0});
    }
    ExeArchiveEntry& e = Entry(a, index);
    e = ExeArchiveEntry{};
    e.flags = first ? FLAG_ENTRY_USED : FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    e.stream = stream;
    if (first) {
        ExeArchiveEntry& f = Entry(a, first);
        ASSERT((f.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM));
        e.nextStream = f.nextStream;
        f.nextStream = index;
    }
    return index;
}

void SetExtent(ExeArchive* a, uint32_t index, uint32_t size, uint32_t extraBytes, uint32_t crc) {
    ExeArchiveEntry& e = Entry(a, index);
    if (e.size)
        FreeSpace(a, e.offset, e.size);
    e.offset = size ? AllocSpace(a, size) : 0;
    e.size = size;
    e.extraBytes = (uint16_t)extraBytes;
    e.crc = crc;
    if (index == INDEX_HEADER)
        ASSERT(e.offset == 0 && e.crc == 0);
}

void FreeChain(ExeArchive* a, uint32_t first) {
    ASSERT(first >= INDEX_FIRST_FILE);
    ASSERT(Entry(a, first).flags & FLAG_FIRST_STREAM);
    for (uint32_t index = first; index;) {
        ExeArchiveEntry& e = Entry(a, index);
        uint32_t next = e.nextStream;
        if (e.size)
            FreeSpace(a, e.offset, e.size);
        e = ExeArchiveEntry{};
        if (index + 1 == a->m_entryArray.Count() && index >= INDEX_FIRST_FILE) {
            ArraySetCount(&a->m_entryArray, index);
            ArraySetCount(&a->m_mftArray, index);
        } else {
            ArrayAdd(&a->m_freeIndexes, index);
        }
        index = next;
    }
}

// Removes every id naming the chain at first and frees the chain.
void DropContent(ExeArchive* a, uint32_t first) {
    while (HashNode* node = a->m_mftArray[first].head)
        DirRemove(a, node);
    FreeChain(a, first);
}

// ---- writes of metadata ------------------------------------------------------------------------
void WriteTail(ExeArchive* a) {
    uint8_t tail[ARCHIVE_HEADER_TAIL_BYTES];
    ExeArchiveHeaderTailWrite(a->m_header, tail);
    a->m_io.writeProc(a->m_io.owner, ARCHIVE_HEADER_TAIL_OFFSET, tail, sizeof(tail));
}

void WriteBack(ExeArchive* a);

void BeginModification(ExeArchive* a) {
    ASSERT(!a->m_dirty);
    a->m_dirty = true;
    if (a->m_writeState == STATE_READY) {
        ASSERT(!(a->m_header.flags & HEADER_FLAG_MODIFYING));
        a->m_header.flags |= HEADER_FLAG_MODIFYING;
        WriteTail(a);
    }
}

void BeginChange(ExeArchive* a) {
    if (!a->m_dirty)
        BeginModification(a);
}

void EndChange(ExeArchive* a) {
    if (a->m_dirty && a->m_writeState == STATE_READY && a->m_autoWriteBack)
        WriteBack(a);
}

void WriteBack(ExeArchive* a) {
    ASSERT(a->m_dirty);
    ASSERT(a->m_writeState == STATE_READY);
    ASSERT(a->m_header.flags & HEADER_FLAG_MODIFYING);
    a->m_dirty = false;
    a->m_publicationFailed = false;
    ListMoveAll(&a->m_releasing, &a->m_pending);

    uint32_t records = a->m_records.Count();
    uint32_t dirBytes = records * ARCHIVE_DIR_RECORD_BYTES;
    uint8_t* dir = dirBytes ? (uint8_t*)MemAlloc(dirBytes, 0, __FILE__, __LINE__) : nullptr;
    for (uint32_t i = 0; i < records; ++i)
        ExeArchiveDirRecordWrite(a->m_records[i], dir + i * ARCHIVE_DIR_RECORD_BYTES);
    SetExtent(a, INDEX_DIRECTORY, dirBytes, 0, CrcCompute(0, dir, dirBytes));
    if (dirBytes)
        a->m_io.writeProc(a->m_io.owner, Entry(a, INDEX_DIRECTORY).offset, dir, dirBytes);
    MemFree(dir);

    uint32_t count = a->m_entryArray.Count();
    ExeArchiveDescriptor descriptor;
    ExeArchiveDescriptorGet(Entry(a, INDEX_DESCRIPTOR), &descriptor);
    descriptor.generation = ExeArchiveGenerationNext(descriptor.generation);
    descriptor.count = count;
    ExeArchiveDescriptorSet(descriptor, &Entry(a, INDEX_DESCRIPTOR));
    uint32_t mftBytes = count * ARCHIVE_ENTRY_BYTES;
    SetExtent(a, INDEX_MFT, mftBytes, 0, ExeArchiveMftCrc(a->m_entryArray.Data(), count));
    uint8_t* mft = (uint8_t*)MemAlloc(mftBytes, 0, __FILE__, __LINE__);
    for (uint32_t i = 0; i < count; ++i)
        ExeArchiveEntryWrite(Entry(a, i), mft + i * ARCHIVE_ENTRY_BYTES);
    a->m_io.writeProc(a->m_io.owner, Entry(a, INDEX_MFT).offset, mft, mftBytes);
    MemFree(mft);

    a->m_prevMftOffset = a->m_header.mftOffset;
    a->m_prevMftSize = a->m_header.mftSize;
    a->m_header.mftOffset = Entry(a, INDEX_MFT).offset;
    a->m_header.mftSize = mftBytes;
    a->m_writeState = STATE_FLUSHING_MFT;
    a->m_io.flushProc(a->m_io.owner);
}

// A write or flush of the publication in flight failed: the header goes on naming the
// previous MFT, marked corrupt, and nothing given up since that MFT is released.
void FailPublication(ExeArchive* a) {
    a->m_header.mftOffset = a->m_prevMftOffset;
    a->m_header.mftSize = a->m_prevMftSize;
    a->m_header.flags |= HEADER_FLAG_CORRUPT;
    a->m_clearCorruptOnPublish = false;
    a->m_publicationFailed = false;
    a->m_writeState = STATE_READY;
    a->m_dirty = true; // the changes wait for the next publication
    WriteTail(a);
    a->m_io.flushProc(a->m_io.owner);
}

// ---- loading -------------------------------------------------------------------------------
bool ReadSync(ExeArchive* a, uint64_t offset, void* buffer, uint32_t bytes) {
    return a->m_io.readSyncProc(a->m_io.owner, offset, buffer, bytes);
}

bool HasFiles(const ExeArchive* a) {
    for (uint32_t i = INDEX_FIRST_FILE; i < a->m_entryArray.Count(); ++i)
        if (a->m_entryArray[i].flags & FLAG_ENTRY_USED)
            return true;
    return false;
}

bool ReservedEntryValid(const ExeArchiveEntry& e) {
    return e.extraBytes == 0 && (e.flags & 3) == 3 && e.stream == 0 && e.nextStream == 0;
}

LoadResult LoadMft(ExeArchive* a, uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* generation) {
    if (size % ARCHIVE_ENTRY_BYTES || size / ARCHIVE_ENTRY_BYTES < ARCHIVE_MIN_ENTRIES)
        return LOAD_INVALID;
    if (offset > fileSize || size > fileSize - offset)
        return LOAD_INVALID;
    uint32_t count = size / ARCHIVE_ENTRY_BYTES;
    if (!FitsAlloc(count, sizeof(ExeArchiveEntry)) || !FitsAlloc(count, sizeof(MftRef)))
        return LOAD_INVALID;

    // The head first: its descriptor says whether the rest is worth reading.
    uint8_t* bytes = (uint8_t*)MemAlloc(size, 0, __FILE__, __LINE__);
    const uint32_t headBytes = ARCHIVE_MIN_ENTRIES * ARCHIVE_ENTRY_BYTES;
    LoadResult result = LOAD_INVALID;
    ArrayResizeExact(&a->m_entryArray, ARCHIVE_MIN_ENTRIES, ARCHIVE_MIN_ENTRIES);
    if (!ReadSync(a, offset, bytes, headBytes)) {
        MemFree(bytes);
        return LOAD_IO_ERROR;
    }
    for (uint32_t i = 0; i < ARCHIVE_MIN_ENTRIES; ++i)
        ExeArchiveEntryRead(bytes + i * ARCHIVE_ENTRY_BYTES, &Entry(a, i));
    ExeArchiveDescriptor descriptor;
    ExeArchiveDescriptorGet(Entry(a, INDEX_DESCRIPTOR), &descriptor);
    const ExeArchiveEntry& header = Entry(a, INDEX_HEADER);
    const ExeArchiveEntry& self = Entry(a, INDEX_MFT);
    if (descriptor.signature != SIGNATURE || descriptor.zero || descriptor.count != count ||
        !ReservedEntryValid(header) || !ReservedEntryValid(Entry(a, INDEX_DIRECTORY)) || !ReservedEntryValid(self) ||
        header.offset != 0 || header.size != ARCHIVE_HEADER_BYTES || self.offset != offset || self.size != size) {
        MemFree(bytes);
        return LOAD_INVALID;
    }
    *generation = descriptor.generation;

    if (size > headBytes && !ReadSync(a, offset + headBytes, bytes + headBytes, size - headBytes)) {
        MemFree(bytes);
        return LOAD_IO_ERROR;
    }
    ArrayResizeExact(&a->m_entryArray, count, count);
    for (uint32_t i = ARCHIVE_MIN_ENTRIES; i < count; ++i)
        ExeArchiveEntryRead(bytes + i * ARCHIVE_ENTRY_BYTES, &Entry(a, i));
    MemFree(bytes);
    ExeArchiveEntry* entries = a->m_entryArray.Data();
    if (ExeArchiveMftCrc(entries, count) != entries[INDEX_MFT].crc)
        return LOAD_INVALID;

    // Extents: block-aligned and inside the file. Entries 4 to 15 are reserved and
    // ignored; entry 0 is the descriptor and owns nothing.
    TArray<ExeArchiveEntry> extents;
    ArrayResizeExact(&extents, count, 0);
    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        if (i > INDEX_MFT && i < INDEX_FIRST_FILE)
            continue;
        const ExeArchiveEntry& e = entries[i];
        if (!e.size)
            continue;
        if (e.offset % a->m_blockSize || e.offset > fileSize || e.size > fileSize - e.offset)
            return LOAD_INVALID;
        ArrayAdd(&extents, e);
    }

    // Chains: every link at 16 or above and below the count, every entry reached at
    // most once and only from a first stream, through used entries that are not first
    // streams themselves. Shared or looping chains would corrupt the tables when freed.
    // seen[i]: the walk that reached entry i (0: none yet). Walks from first streams
    // may reach nothing twice; a walk from any other used entry stops where an earlier
    // walk has been and is a loop where it meets itself. Every entry is walked once.
    TArray<uint32_t> seen;
    ArrayResizeExact(&seen, count, count);
    MemZero(seen.Data(), (size_t)count * sizeof(uint32_t));
    uint32_t walk = 0;
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        const ExeArchiveEntry& e = entries[i];
        if ((e.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) != (FLAG_ENTRY_USED | FLAG_FIRST_STREAM))
            continue;
        seen[i] = ++walk;
        for (uint32_t next = e.nextStream; next;) {
            if (next < INDEX_FIRST_FILE || next >= count || seen[next])
                return LOAD_INVALID;
            const ExeArchiveEntry& n = entries[next];
            if ((n.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) != FLAG_ENTRY_USED)
                return LOAD_INVALID;
            seen[next] = walk;
            next = n.nextStream;
        }
    }
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        if (!(entries[i].flags & FLAG_ENTRY_USED) || seen[i])
            continue;
        seen[i] = ++walk;
        for (uint32_t next = entries[i].nextStream; next; next = entries[next].nextStream) {
            if (next < INDEX_FIRST_FILE || next >= count || seen[next] == walk)
                return LOAD_INVALID;
            if (seen[next])
                break;
            seen[next] = walk;
        }
    }

    ArrayClear(&a->m_freeIndexes);
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i)
        if (!(entries[i].flags & FLAG_ENTRY_USED))
            ArrayAdd(&a->m_freeIndexes, i);

    std::sort(extents.begin(), extents.end(),
              [](const ExeArchiveEntry& x, const ExeArchiveEntry& y) { return x.offset < y.offset; });
    if (!RebuildFreeSpace(a, a->m_blockSize, extents.Data(), extents.Count(), fileSize))
        return LOAD_INVALID;
    result = LOAD_OK;
    return result;
}

LoadResult LoadDirectory(ExeArchive* a, uint64_t offset, uint32_t size, uint32_t crc) {
    DirReset(a);
    if (size % ARCHIVE_DIR_RECORD_BYTES)
        return LOAD_INVALID;
    uint32_t n = size / ARCHIVE_DIR_RECORD_BYTES;
    if (!FitsAlloc(n, sizeof(ExeArchiveDirRecord)) || !FitsAlloc(n, sizeof(uint32_t)))
        return LOAD_INVALID;
    uint8_t* bytes = (uint8_t*)MemAlloc(size ? size : 1, 0, __FILE__, __LINE__);
    if (size && !ReadSync(a, offset, bytes, size)) {
        MemFree(bytes);
        return LOAD_IO_ERROR;
    }
    bool crcOk = CrcCompute(0, bytes, size) == crc;
    if (crcOk) {
        ArrayResizeExact(&a->m_records, n, n);
        for (uint32_t i = 0; i < n; ++i)
            ExeArchiveDirRecordRead(bytes + i * ARCHIVE_DIR_RECORD_BYTES, &a->m_records[i]);
    }
    MemFree(bytes);
    if (!crcOk)
        return LOAD_INVALID;

    // A record naming a reserved entry or one beyond the MFT names no chain; it goes
    // before anything is sized from it.
    uint32_t count = a->m_entryArray.Count();
    for (uint32_t i = 0; i < n; ++i) {
        ExeArchiveDirRecord& r = a->m_records[i];
        if (r.fileId != FILE_ID_UNUSED && (r.mftIndex < INDEX_FIRST_FILE || r.mftIndex >= count)) {
            LogMsg(LOG_ERROR, u"Entry %u exists in directory but not mft", r.mftIndex);
            r = ExeArchiveDirRecord{0, 0};
        }
        if (r.fileId == FILE_ID_UNUSED) {
            r.mftIndex = 0;
            ArrayAdd(&a->m_emptySlots, i);
        }
    }
    if (!HashSize(a, n))
        return LOAD_INVALID;
    for (uint32_t i = 0; i < n; ++i) {
        const ExeArchiveDirRecord& r = a->m_records[i];
        if (r.fileId == FILE_ID_UNUSED)
            continue;
        if (DirFind(a, r.fileId))
            return LOAD_INVALID;
        DirLink(a, r.fileId, r.mftIndex, i);
    }

    // Directory against MFT: ids naming no chain go first, so that freeing unnamed
    // chains below never meets an entry that ids still name.
    for (uint32_t i = INDEX_FIRST_FILE; i < a->m_entryArray.Count(); ++i) {
        bool first =
            (Entry(a, i).flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
        if (!first && a->m_mftArray[i].refCount) {
            LogMsg(LOG_ERROR, u"Entry %u exists in directory but not mft", i);
            while (HashNode* node = a->m_mftArray[i].head)
                DirRemove(a, node);
        }
    }
    for (uint32_t i = INDEX_FIRST_FILE; i < a->m_entryArray.Count(); ++i) {
        bool first =
            (Entry(a, i).flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
        if (first && !a->m_mftArray[i].refCount) {
            LogMsg(LOG_ERROR, u"Entry %u exists in mft but not directory", i);
            FreeChain(a, i);
        }
    }
    return LOAD_OK;
}

// An MFT at (offset, size) and, when it has files, its directory.
LoadResult LoadMftAndDirectory(ExeArchive* a, uint64_t offset, uint32_t size, uint32_t* generation) {
    LoadResult r = LoadMft(a, offset, size, a->m_fileSize, generation);
    if (r != LOAD_OK)
        return r;
    if (!HasFiles(a)) {
        DirReset(a);
        return LOAD_OK;
    }
    const ExeArchiveEntry dir = Entry(a, INDEX_DIRECTORY);
    if (!dir.size || dir.extraBytes)
        return LOAD_INVALID;
    return LoadDirectory(a, dir.offset, dir.size, dir.crc);
}

void Progress(ExeArchive* a, uint32_t step, uint32_t total) {
    if (a->m_io.progressProc)
        a->m_io.progressProc(step, total);
}

// The newest valid MFT (with its directory) anywhere in the file; *bestOffset and
// *bestSize receive where it lies. A candidate whose load fails partway leaves its
// half-loaded entries, free space and directory behind, so the state in memory is
// always that of the candidate tried last, whatever its result: unless that was the
// winner, the winner is loaded again.
LoadResult ScanForMft(ExeArchive* a, uint8_t* buffer, uint32_t total, uint64_t* bestOffset, uint32_t* bestSize) {
    const uint64_t fileSize = a->m_fileSize;
    bool found = false;
    uint32_t bestGeneration = 0;
    uint64_t lastTried = ~(uint64_t)0;
    *bestOffset = 0;
    *bestSize = 0;
    uint32_t step = 0;
    for (uint64_t base = 0; base < fileSize; base += REPAIR_PIECE, ++step) {
        Progress(a, step, total);
        uint32_t piece = (uint32_t)std::min<uint64_t>(REPAIR_PIECE, fileSize - base);
        if (!ReadSync(a, base, buffer, piece))
            return LOAD_IO_ERROR;
        for (uint32_t at = 0; at + ARCHIVE_ENTRY_BYTES <= piece; at += a->m_blockSize) {
            ExeArchiveEntry head;
            ExeArchiveEntryRead(buffer + at, &head);
            ExeArchiveDescriptor d;
            ExeArchiveDescriptorGet(head, &d);
            if (d.signature != SIGNATURE || d.zero || d.count < ARCHIVE_MIN_ENTRIES)
                continue;
            uint64_t bytes = (uint64_t)d.count * ARCHIVE_ENTRY_BYTES;
            if (bytes > 0xFFFFFFFFu)
                continue;
            uint32_t blockSize = a->m_blockSize;
            uint32_t generation = 0;
            lastTried = base + at;
            LoadResult r = LoadMftAndDirectory(a, base + at, (uint32_t)bytes, &generation);
            a->m_blockSize = blockSize;
            if (r == LOAD_IO_ERROR)
                return r;
            if (r != LOAD_OK)
                continue;
            if (!found || ExeArchiveGenerationNewer(generation, bestGeneration)) {
                found = true;
                *bestOffset = base + at;
                *bestSize = (uint32_t)bytes;
                bestGeneration = generation;
            }
        }
    }
    if (!found)
        return LOAD_INVALID;
    if (lastTried != *bestOffset) {
        uint32_t blockSize = a->m_blockSize;
        uint32_t generation = 0;
        LoadResult r = LoadMftAndDirectory(a, *bestOffset, *bestSize, &generation);
        a->m_blockSize = blockSize;
        // These bytes loaded a moment ago: failing now means the file changed under
        // the scan, and nothing may be concluded from it.
        if (r != LOAD_OK)
            return LOAD_IO_ERROR;
    }
    return LOAD_OK;
}

// Checks every stream's CRC; a content with a bad stream is dropped whole. A stream
// that cannot be read fails the check as a whole: a read error says nothing about the
// bytes, and dropping content for it would lose what is stored.
LoadResult CheckFiles(ExeArchive* a, uint8_t* buffer, uint32_t base, uint32_t share, uint32_t total) {
    // The first entry of the chain each entry belongs to, walked forwards from the first
    // streams (0: reached by none). A used entry outside every chain may still link into
    // one, so following links backwards could name the wrong content. Chains are
    // disjoint and dropping one only zeroes its own entries, so the table stays true for
    // the chains that remain.
    TArray<uint32_t> owner;
    ArrayResizeExact(&owner, a->m_entryArray.Count(), a->m_entryArray.Count());
    MemZero(owner.Data(), (size_t)owner.Count() * sizeof(uint32_t));
    for (uint32_t i = INDEX_FIRST_FILE; i < a->m_entryArray.Count(); ++i) {
        const ExeArchiveEntry& e = Entry(a, i);
        if ((e.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) != (FLAG_ENTRY_USED | FLAG_FIRST_STREAM))
            continue;
        for (uint32_t next = i; next; next = Entry(a, next).nextStream)
            owner[next] = i;
    }
    uint32_t steps = 0;
    for (uint32_t i = INDEX_FIRST_FILE; i < a->m_entryArray.Count(); ++i) {
        uint32_t count = a->m_entryArray.Count();
        while (steps < share && (uint64_t)i * 65536 / count >= (uint64_t)steps * 65536 / share)
            Progress(a, base + steps++, total);
        const ExeArchiveEntry e = Entry(a, i);
        if (!(e.flags & FLAG_ENTRY_USED))
            continue;
        uint32_t crc = 0;
        if (e.offset <= a->m_fileSize && e.size <= a->m_fileSize - e.offset) {
            for (uint32_t done = 0; done < e.size;) {
                uint32_t piece = std::min(e.size - done, REPAIR_PIECE);
                if (!ReadSync(a, e.offset + done, buffer, piece))
                    return LOAD_IO_ERROR;
                crc = CrcCompute(crc, buffer, piece);
                done += piece;
            }
        }
        if (crc == e.crc)
            continue;
        if (owner[i]) {
            DropContent(a, owner[i]);
        } else {
            // Reached by no first stream: it holds space and nothing else.
            ExeArchiveEntry& orphan = Entry(a, i);
            if (orphan.size)
                FreeSpace(a, orphan.offset, orphan.size);
            orphan = ExeArchiveEntry{};
            ArrayAdd(&a->m_freeIndexes, i);
        }
    }
    return LOAD_OK;
}

// Fills the header copy as this system writes it: magic, size 32, block size 512 and
// their CRC, then the given tail. clearCorrupt: a set corrupt flag goes with the next
// publication.
void SetWriterHeader(ExeArchive* a, uint64_t mftOffset, uint32_t mftSize, uint32_t flags, bool clearCorrupt) {
    ExeArchiveHeader& h = a->m_header;
    h = ExeArchiveHeader{};
    h.magic = ARCHIVE_MAGIC;
    h.headerSize = ARCHIVE_HEADER_BYTES;
    h.blockSize = ARCHIVE_BLOCK_SIZE;
    h.headerCrc = ExeArchiveHeaderCrc(h);
    h.mftOffset = mftOffset;
    h.mftSize = mftSize;
    h.flags = flags;
    a->m_clearCorruptOnPublish = clearCorrupt;
}

// Repair: from the MFT the caller loaded (loaded), or from the newest complete one a
// scan of the file finds; then every stream is checked and, when writable, the result
// published. frontLost: the header's first 16 bytes are damaged; the repair then
// happens only when the scan finds an MFT, and the header's front is rewritten before
// the publication, so that from then on only its tail changes.
LoadResult Repair(ExeArchive* a, bool loaded, bool writable, bool frontLost) {
    if (!frontLost)
        LogMsgAnsi(LOG_PERF, REPAIR_LINE);
    uint32_t megabytes = (uint32_t)((a->m_fileSize + REPAIR_PIECE - 1) / REPAIR_PIECE);
    uint32_t scanShare = loaded ? 0 : megabytes;
    uint32_t checkShare = std::max<uint32_t>(megabytes, 10);
    uint32_t total = scanShare + checkShare;
    uint8_t* buffer = (uint8_t*)MemAlloc(REPAIR_PIECE, 0, __FILE__, __LINE__);
    LoadResult r = LOAD_OK;
    if (!loaded) {
        uint64_t mftOffset;
        uint32_t mftSize;
        r = ScanForMft(a, buffer, total, &mftOffset, &mftSize);
        if (r == LOAD_OK && frontLost) {
            LogMsgAnsi(LOG_PERF, REPAIR_LINE);
            // The writer's front naming the MFT found, marked corrupt until the repaired
            // MFT is named, so that a crash before then repairs again.
            SetWriterHeader(a, mftOffset, mftSize, HEADER_FLAG_CORRUPT, true);
        }
    }
    if (r == LOAD_OK)
        r = CheckFiles(a, buffer, scanShare, checkShare, total);
    MemFree(buffer);
    if (r != LOAD_OK)
        return r;
    Progress(a, total, total);
    if (writable && a->m_writable) {
        if (frontLost) {
            // Written at once and made durable by the publication's first flush, before
            // the tail names the new MFT. Until then the old tail stays, and whatever it
            // names is loaded or repaired by the next open.
            uint8_t bytes[ARCHIVE_HEADER_BYTES];
            ExeArchiveHeaderWrite(a->m_header, bytes);
            if (!a->m_io.writeSyncProc(a->m_io.owner, 0, bytes, ARCHIVE_HEADER_TAIL_OFFSET))
                return LOAD_IO_ERROR;
        }
        BeginModification(a);
        WriteBack(a);
    }
    return LOAD_OK;
}

LoadResult Load(ExeArchive* a, uint64_t fileSize, bool writable) {
    a->m_fileSize = fileSize;
    a->m_blockSize = ARCHIVE_BLOCK_SIZE;
    if (fileSize < ARCHIVE_HEADER_BYTES)
        return LOAD_NO_HEADER;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    if (!ReadSync(a, 0, bytes, sizeof(bytes)))
        return LOAD_IO_ERROR;
    ExeArchiveHeader& h = a->m_header;
    ExeArchiveHeaderRead(bytes, &h);
    if (h.magic != ARCHIVE_MAGIC || h.headerSize < ARCHIVE_HEADER_BYTES || !ExeArchiveBlockSizeValid(h.blockSize) ||
        h.headerCrc != ExeArchiveHeaderCrc(h))
        return LOAD_NO_HEADER;
    a->m_blockSize = h.blockSize;
    bool repair = h.mftOffset > fileSize || h.mftSize > fileSize - h.mftOffset || (h.flags & HEADER_FLAG_CORRUPT);
    // The named MFT is complete by construction, so a crash in the middle of changes
    // (the modifying flag) needs no repair. The corrupt flag stays in the header copy
    // until a repaired MFT is named, so that a crash before then repairs again.
    h.flags &= ~HEADER_FLAG_MODIFYING;
    if (h.flags & HEADER_FLAG_CORRUPT)
        a->m_clearCorruptOnPublish = true;

    // The named MFT, then its directory. When either fails, what they left in memory is
    // not used: the repair scan loads every candidate afresh.
    bool loaded = false;
    if (h.mftSize) {
        uint32_t generation = 0;
        LoadResult r = LoadMftAndDirectory(a, h.mftOffset, h.mftSize, &generation);
        if (r == LOAD_IO_ERROR)
            return r;
        loaded = r == LOAD_OK;
    }
    if (loaded && !repair)
        return LOAD_OK;
    return Repair(a, loaded, writable, false);
}

void FreeAll(ExeArchive* a) {
    SpaceClear(a);
    a->m_freeBySize.Destroy();
    a->m_freeByOffset.Destroy();
    HashFree(a);
}

bool Create(ExeArchive* a) {
    FreeAll(a);
    ArrayClear(&a->m_freeIndexes);
    ArrayResizeExact(&a->m_entryArray, ARCHIVE_MIN_ENTRIES, ARCHIVE_MIN_ENTRIES);
    MemZero(a->m_entryArray.Data(), ARCHIVE_MIN_ENTRIES * sizeof(ExeArchiveEntry));
    ExeArchiveDescriptorSet(ExeArchiveDescriptor{SIGNATURE, 0, 0, ARCHIVE_MIN_ENTRIES}, &Entry(a, INDEX_DESCRIPTOR));
    for (uint32_t i : {INDEX_HEADER, INDEX_MFT, INDEX_DIRECTORY})
        Entry(a, i).flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    RebuildFreeSpace(a, ARCHIVE_BLOCK_SIZE, nullptr, 0, 0);
    SetWriterHeader(a, 0, 0, HEADER_FLAG_MODIFYING, false);
    SetExtent(a, INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ExeArchiveHeaderWrite(a->m_header, bytes);
    if (!a->m_io.writeSyncProc(a->m_io.owner, 0, bytes, sizeof(bytes)))
        return false;
    DirReset(a);
    a->m_dirty = true;
    WriteBack(a);
    return true;
}

bool ChainFind(ExeArchive* a, uint32_t fileId, uint8_t stream, uint32_t* index) {
    *index = 0;
    HashNode* node = DirFind(a, fileId);
    if (!node)
        return false;
    for (uint32_t i = node->mftIndex; i; i = Entry(a, i).nextStream) {
        if (Entry(a, i).stream == stream) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool CanWrite(const ExeArchive* a) {
    ASSERT(a->m_writable);
    return a->m_writable;
}

} // namespace

// ---- interface ----------------------------------------------------------------------------
ExeArchive* ExeArchiveOpen(uint64_t fileSize, bool writable, const ExeArchiveIo& io) {
    ExeArchive* a = new ExeArchive;
    a->m_io = io;
    a->m_writable = io.flushProc && io.markerProc && io.writeProc && io.writeSyncProc;
    a->m_freeBySize.Init(CompareBySize, sizeof(FreeRange));
    a->m_freeByOffset.Init(CompareByOffset, sizeof(FreeRange));
    const bool mayWrite = writable && a->m_writable;
    LoadResult r = Load(a, fileSize, writable);
    // A damaged header front does not make the MFTs behind it worthless: a writable
    // open looks for them before anything is re-created.
    if (r == LOAD_NO_HEADER && mayWrite && fileSize)
        r = Repair(a, false, true, true);
    if (r == LOAD_OK)
        return a;
    // A failed read or write says nothing about the file: it is never re-created over.
    if (r != LOAD_IO_ERROR && mayWrite) {
        if (fileSize)
            LogMsgAnsi(LOG_ERROR, "Archive of %I64u bytes holds no complete MFT: creating an empty one",
                       (unsigned long long)fileSize);
        if (Create(a))
            return a;
    }
    FreeAll(a);
    delete a;
    return nullptr;
}

void ExeArchiveClose(ExeArchive* archive, uint64_t* logicalEnd) {
    if (logicalEnd)
        *logicalEnd = archive ? archive->m_logicalEnd : 0;
    if (!archive)
        return;
    FreeAll(archive);
    delete archive;
}

uint32_t ExeArchiveFindStream(ExeArchive* archive, uint32_t fileId, uint8_t stream) {
    uint32_t index;
    ChainFind(archive, fileId, stream, &index);
    return index;
}

bool ExeArchiveGetStreamInfo(ExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* mftIndex, uint32_t* size,
                             uint32_t* extraBytes) {
    uint32_t index;
    if (!ChainFind(archive, fileId, stream, &index)) {
        *mftIndex = *size = *extraBytes = 0;
        return false;
    }
    *mftIndex = index;
    *size = Entry(archive, index).size;
    *extraBytes = Entry(archive, index).extraBytes;
    return true;
}

void ExeArchiveReadStream(ExeArchive* archive, uint32_t mftIndex, void* buffer, uint32_t* crc) {
    *crc = 0;
    ASSERT(mftIndex >= INDEX_FIRST_FILE && mftIndex < archive->m_entryArray.Count());
    if (mftIndex < INDEX_FIRST_FILE || mftIndex >= archive->m_entryArray.Count())
        return;
    const ExeArchiveEntry& e = Entry(archive, mftIndex);
    ASSERT(e.size);
    if (!e.size)
        return;
    *crc = e.crc;
    archive->m_io.readProc(archive->m_io.owner, e.offset, buffer, e.size);
}

void ExeArchiveWriteStream(ExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* mftIndex, const void* data,
                           uint32_t size, uint32_t extraBytes) {
    *mftIndex = 0;
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERT(extraBytes <= size && extraBytes <= 0xFFFF);
    if (!CanWrite(archive) || fileId == FILE_ID_UNUSED || extraBytes > size || extraBytes > 0xFFFF)
        return;
    ExeArchive* a = archive;
    BeginChange(a);
    uint32_t index;
    if (HashNode* node = DirFind(a, fileId)) {
        if (!ChainFind(a, fileId, stream, &index))
            index = NewEntry(a, node->mftIndex, stream);
    } else {
        index = NewEntry(a, 0, stream);
        DirAdd(a, fileId, index);
    }
    SetExtent(a, index, size, extraBytes, CrcCompute(0, data, size));
    if (size)
        a->m_io.writeProc(a->m_io.owner, Entry(a, index).offset, data, size);
    *mftIndex = index;
    EndChange(a);
}

bool ExeArchiveDeleteFile(ExeArchive* archive, uint32_t fileId) {
    if (!CanWrite(archive))
        return false;
    HashNode* node = DirFind(archive, fileId);
    if (!node || fileId == FILE_ID_UNUSED)
        return false;
    BeginChange(archive);
    uint32_t chain = node->mftIndex;
    if (!DirRemove(archive, node))
        FreeChain(archive, chain);
    EndChange(archive);
    return true;
}

bool ExeArchiveLinkFile(ExeArchive* archive, uint32_t linkFileId, uint32_t existingFileId) {
    if (!CanWrite(archive))
        return false;
    HashNode* existing = DirFind(archive, existingFileId);
    if (!existing || existingFileId == FILE_ID_UNUSED)
        return false;
    if (linkFileId == existingFileId)
        return true;
    ASSERT(linkFileId != FILE_ID_UNUSED);
    if (linkFileId == FILE_ID_UNUSED)
        return false;
    BeginChange(archive);
    uint32_t chain = existing->mftIndex;
    if (HashNode* old = DirFind(archive, linkFileId)) {
        uint32_t oldChain = old->mftIndex;
        if (!DirRemove(archive, old))
            FreeChain(archive, oldChain);
    }
    DirAdd(archive, linkFileId, chain);
    EndChange(archive);
    return true;
}

bool ExeArchiveGetIdRange(ExeArchive* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    *lowest = *highest = 0;
    HashNode* node = DirFind(archive, fileId);
    if (!node)
        return false;
    uint32_t lo = fileId, hi = fileId;
    for (HashNode* n = archive->m_mftArray[node->mftIndex].head; n; n = n->nextInMft) {
        lo = std::min(lo, n->fileId);
        hi = std::max(hi, n->fileId);
    }
    *lowest = lo;
    *highest = hi;
    return true;
}

void ExeArchiveListFiles(ExeArchive* archive, TArray<ExeArchiveListRecord>* records) {
    ArrayReserveMore(records, LIST_RESERVE);
    for (uint32_t b = 0; b < archive->m_bucketCount; ++b) {
        for (HashNode* node = archive->m_buckets[b]; node; node = node->nextInBucket) {
            uint32_t lowest, highest;
            ExeArchiveGetIdRange(archive, node->fileId, &lowest, &highest);
            if (node->fileId != highest)
                continue;
            for (uint32_t i = node->mftIndex; i; i = Entry(archive, i).nextStream) {
                const ExeArchiveEntry& e = Entry(archive, i);
                ArrayAdd(records, ExeArchiveListRecord{e.offset, e.size, e.stream, 0, 0, lowest, highest});
            }
        }
    }
}

void ExeArchiveSetAutoWriteBack(ExeArchive* archive, bool on) {
    archive->m_autoWriteBack = on;
    if (archive->m_dirty && archive->m_writeState == STATE_READY && archive->m_writable)
        WriteBack(archive);
}

void ExeArchiveMarkCorrupt(ExeArchive* archive) {
    archive->m_header.flags |= HEADER_FLAG_CORRUPT;
    archive->m_clearCorruptOnPublish = false;
    if (archive->m_writeState == STATE_READY && archive->m_writable)
        WriteTail(archive);
}

void ExeArchiveOnIoComplete(ExeArchive* archive, unsigned code, bool ok) {
    ExeArchive* a = archive;
    if (!ok) {
        if (a->m_writeState != STATE_READY) {
            a->m_publicationFailed = true;
        } else if (!(a->m_header.flags & HEADER_FLAG_CORRUPT) && a->m_writable) {
            // A stream's bytes (or a tail) did not reach the disk: the next open must
            // check every stream.
            ExeArchiveMarkCorrupt(a);
        }
    }
    switch (a->m_writeState) {
        case STATE_FLUSHING_MFT:
            if (code != NOTIFY_FILE_FLUSH)
                return;
            if (a->m_publicationFailed) {
                FailPublication(a); // the header tail is not written at all
                return;
            }
            if (a->m_clearCorruptOnPublish) {
                a->m_header.flags &= ~HEADER_FLAG_CORRUPT;
                a->m_clearCorruptOnPublish = false;
            }
            WriteTail(a);
            a->m_writeState = STATE_FLUSHING_HEADER;
            a->m_io.flushProc(a->m_io.owner);
            a->m_io.markerProc(a->m_io.owner);
            return;
        case STATE_FLUSHING_HEADER:
            if (code != NOTIFY_FILE_MARKER)
                return;
            if (a->m_publicationFailed) {
                FailPublication(a);
                return;
            }
            ReleaseSpace(a);
            a->m_writeState = STATE_READY;
            if (!a->m_dirty) {
                a->m_header.flags &= ~HEADER_FLAG_MODIFYING;
                WriteTail(a);
            } else if (a->m_autoWriteBack) {
                WriteBack(a);
            }
            return;
        default:
            return;
    }
}

void ExeArchiveGetState(ExeArchive* archive, ExeArchiveState* state) {
    ExeArchiveDescriptor d;
    ExeArchiveDescriptorGet(archive->m_entryArray[INDEX_DESCRIPTOR], &d);
    state->logicalEnd = archive->m_logicalEnd;
    state->writeState = archive->m_writeState;
    state->dirty = archive->m_dirty;
    state->autoWriteBack = archive->m_autoWriteBack;
    state->headerFlags = archive->m_header.flags;
    state->mftOffset = archive->m_header.mftOffset;
    state->mftSize = archive->m_header.mftSize;
    state->generation = d.generation;
    state->entryCount = archive->m_entryArray.Count();
    state->spareCount = archive->m_spareCount;
    state->freeRanges = archive->m_freeCount;
    state->pendingRanges = archive->m_pending.count + archive->m_releasing.count;
}

void ExeArchiveGetFreeRanges(ExeArchive* archive, TArray<uint64_t>* ranges) {
    // In-order walk of the by-offset tree.
    struct Walk {
        static void Page(const BTreePage* page, TArray<uint64_t>* out) {
            if (!page)
                return;
            for (unsigned i = 0; i <= page->m_count; ++i) {
                Page(page->m_child[i], out);
                if (i < page->m_count) {
                    const FreeRange* r = (const FreeRange*)page->m_item[i + 1];
                    ArrayAdd(out, r->offset);
                    ArrayAdd(out, r->size);
                }
            }
        }
    };
    Walk::Page(archive->m_freeByOffset.Root(), ranges);
}
