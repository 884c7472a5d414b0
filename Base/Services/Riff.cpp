// Riff: the chunked container (see Riff.h).
//
// Chunk records sit in a hash table by id whose full list keeps the order in which
// ids were first added; that order is the order of saving. The container counts the
// bytes a save will produce as chunks come and go, so a save grows its buffer once.
#include "Base/Services/Riff.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr unsigned CHUNK_BUFFER_CHUNK = 256;

// A chunk's bytes lie either in the container's image after an open or in its own buffer after a
// write. data and bytes describe whichever is current and change together. A record with bytes 0
// stays in the table but is neither lent out nor saved.
struct RiffChunk {
    uint32_t id; // first: the table's 32-bit key
    uint32_t flags = 0;
    // Outstanding RiffChunkLock calls. A write may not begin until this is 0, because it would
    // empty the buffer the readers point into.
    uint32_t readLock = 0;
    // Borrowed from the image or from buffer, so it is never freed through this pointer.
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    TArray<uint8_t> buffer{CHUNK_BUFFER_CHUNK};
    THashLink link;

    explicit RiffChunk(uint32_t chunkId) : id(chunkId) { HashLinkInit(&link); }
};

// Owns its chunk records, and the image unless RIFF_CREATE_NOCOPY is set. m_bytes must equal the
// header plus 8 and the data size for each non-empty chunk: chunks of 10 and 3 bytes give 5 + 18 +
// 11 = 34.
class CRiff final : public CHandleObject {
public:
    CRiff() : m_chunks(HASH_OFFSET(RiffChunk, link), HASH_DEFAULT_SLOT_LIMIT) {}
    ~CRiff() override {
        while (RiffChunk* chunk = m_chunks.Head()) {
            // The table's links run through the record itself, so it is unlinked before it is
            // deleted.
            m_chunks.Remove(chunk);
            delete chunk;
        }
        if (!(m_flags & RIFF_CREATE_NOCOPY))
            MemFree(m_image);
    }

    RiffChunk* Find(uint32_t id) const { return HashFindDword(&m_chunks, id); }
    // Does not look for an existing record. Callers use Find first, since two records with one id
    // would both be saved.
    RiffChunk* Add(uint32_t id) {
        RiffChunk* chunk = new RiffChunk(id);
        m_chunks.Add(chunk, HashKeyDword(id));
        return chunk;
    }

    uint32_t m_type = RIFF_TYPE_INVALID;
    uint32_t m_flags = 0;
    // 64 bits wide so that adding up 32-bit chunk sizes does not wrap; RiffSave checks the total
    // against the 32-bit buffer count.
    uint64_t m_bytes = 0; // what a save produces
    uint8_t* m_image = nullptr;
    THash<RiffChunk> m_chunks;
};

CRiff* GetRiff(HRiff riff) {
    CRiff* ptr = (CRiff*)HandleGetObject(riff, HANDLE_KEY_ANY);
    ASSERT(ptr);
    return ptr;
}

} // namespace

uint32_t RiffGetType(uint32_t dataBytes, const void* data) {
    if (!data || dataBytes < RIFF_HEADER_BYTES)
        return RIFF_TYPE_INVALID;
    const uint8_t* bytes = (const uint8_t*)data;
    if (MemCmp(bytes, RIFF_SIGNATURE, sizeof(RIFF_SIGNATURE)) != 0)
        return RIFF_TYPE_INVALID;
    uint32_t type = bytes[4];
    // A type byte of 0 passes the comparison but already equals RIFF_TYPE_INVALID, so only 9 and
    // above need replacing.
    return type < RIFF_TYPES ? type : RIFF_TYPE_INVALID;
}

HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data) {
    if (!dataBytes || !data)
        return nullptr;
    // Images come from the archive and from downloads: a bad header is refused, not
    // trusted to a check the caller may not have made.
    uint32_t type = RiffGetType(dataBytes, data);
    if (type == RIFF_TYPE_INVALID) {
        LogMsgAnsi(LOG_ERROR, "Riff: not a chunk container (%u bytes)", dataBytes);
        return nullptr;
    }

    CRiff* riff = new CRiff();
    riff->m_flags = flags;
    riff->m_type = type;
    riff->m_bytes = RIFF_HEADER_BYTES;
    if (flags & RIFF_CREATE_NOCOPY) {
        // The const is cast away only to share the member with the owned copy; the image is not
        // written through it.
        riff->m_image = (uint8_t*)data;
    } else {
        riff->m_image = (uint8_t*)MEM_ALLOC(dataBytes, 0);
        MemCopy(riff->m_image, data, dataBytes);
    }

    // Every size is checked against the bytes left before it is used.
    const uint8_t* image = riff->m_image;
    uint32_t offset = RIFF_HEADER_BYTES;
    // The subtraction cannot wrap: RiffGetType has ensured at least 5 bytes, and offset grows only
    // by amounts already checked. Up to 7 trailing bytes are ignored.
    while (dataBytes - offset >= RIFF_CHUNK_HEADER_BYTES) {
        uint32_t id = LoadLe32(image + offset);
        uint32_t bytes = LoadLe32(image + offset + 4);
        // In a 30-byte image the first chunk has 30 - 5 - 8 = 17 bytes left: a count of 17 fits
        // exactly, 18 ends the walk.
        uint32_t left = dataBytes - offset - RIFF_CHUNK_HEADER_BYTES;
        if (bytes > left)
            break;
        offset += RIFF_CHUNK_HEADER_BYTES;
        // Dropped before the lookup, so an empty repeat of an id leaves the earlier chunk's data
        // in place.
        if (!bytes) {
            LogMsg(LOG_PERF, u"Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        // For a repeated id the old share leaves m_bytes before the new one is added. An id seen
        // with 10 bytes and then 4 takes the count from 23 back to 5 and on to 17.
        RiffChunk* chunk = riff->Find(id);
        if (!chunk)
            chunk = riff->Add(id);
        else if (chunk->bytes)
            riff->m_bytes -= RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
        chunk->data = image + offset;
        chunk->bytes = bytes;
        riff->m_bytes += RIFF_CHUNK_HEADER_BYTES + bytes;
        offset += bytes;
    }
    return (HRiff)HandleCreate(riff, "HRiff", HANDLE_KEY_ANY, nullptr, nullptr);
}

HRiff RiffCreate(uint32_t type) {
    ASSERTMSG(type != RIFF_TYPE_INVALID && type < RIFF_TYPES, "type && type < RIFF_TYPES");
    if (type == RIFF_TYPE_INVALID || type >= RIFF_TYPES)
        return nullptr;
    CRiff* riff = new CRiff();
    // There is no image here, so chunks come only from RiffChunkWriteBegin and RiffChunkWriteEnd.
    riff->m_flags = RIFF_CREATE_WRITE;
    riff->m_type = type;
    riff->m_bytes = RIFF_HEADER_BYTES;
    return (HRiff)HandleCreate(riff, "HRiff", HANDLE_KEY_ANY, nullptr, nullptr);
}

const void* RiffChunkLock(HRiff riff, uint32_t id, uint32_t* bytes) {
    ASSERT(bytes);
    if (!bytes)
        return nullptr;
    *bytes = 0;
    CRiff* ptr = GetRiff(riff);
    if (!ptr)
        return nullptr;
    RiffChunk* chunk = ptr->Find(id);
    if (!chunk)
        return nullptr;
    ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    // A null result takes no lock, so the caller must not unlock after it; each non-null result
    // needs one RiffChunkUnlock.
    if ((chunk->flags & CHUNK_FLAG_WRITE_LOCK) || !chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkUnlock(HRiff riff, uint32_t id) {
    CRiff* ptr = GetRiff(riff);
    if (!ptr)
        return;
    RiffChunk* chunk = ptr->Find(id);
    ASSERT(chunk);
    if (!chunk)
        return;
    ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    ASSERT(chunk->readLock);
    // The test keeps an unmatched unlock from wrapping the count below 0, which would block later
    // writes to the chunk.
    if (chunk->readLock && !(chunk->flags & CHUNK_FLAG_WRITE_LOCK))
        --chunk->readLock;
}

TArray<uint8_t>* RiffChunkWriteBegin(HRiff riff, uint32_t id) {
    CRiff* ptr = GetRiff(riff);
    if (!ptr)
        return nullptr;
    ASSERTMSG(ptr->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND),
              "m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    if (!(ptr->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)))
        return nullptr;
    RiffChunk* chunk = ptr->Find(id);
    if (chunk) {
        // Append mode refuses an existing id even when RIFF_CREATE_WRITE is set as well.
        ASSERTMSG(!(ptr->m_flags & RIFF_CREATE_APPEND), "!(m_flags & RIFF_CREATE_APPEND)");
        ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
        ASSERTMSG(!chunk->readLock, "!chunk->readLock");
        if ((ptr->m_flags & RIFF_CREATE_APPEND) || (chunk->flags & CHUNK_FLAG_WRITE_LOCK) || chunk->readLock)
            return nullptr;
        // The old size is taken out now because bytes is about to be cleared. Replacing 100 bytes
        // with 40 subtracts 108 here and adds 48 in RiffChunkWriteEnd.
        if (chunk->bytes) {
            ASSERTMSG(ptr->m_bytes > RIFF_CHUNK_HEADER_BYTES + chunk->bytes, "m_bytes > sizeof(ChunkHdr) + bytes");
            ptr->m_bytes -= RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
        }
    } else {
        // A new id gets its place in the saving order here, when the write begins, not when it
        // ends.
        chunk = ptr->Add(id);
    }
    // The old contents are gone from this point; there is no way to cancel a write and get them
    // back.
    chunk->data = nullptr;
    chunk->bytes = 0;
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    ArraySetCount(&chunk->buffer, 0);
    return &chunk->buffer;
}

void RiffChunkWriteEnd(HRiff riff, uint32_t id) {
    CRiff* ptr = GetRiff(riff);
    if (!ptr)
        return;
    RiffChunk* chunk = ptr->Find(id);
    ASSERT(chunk);
    if (!chunk)
        return;
    ASSERTMSG(chunk->flags & CHUNK_FLAG_WRITE_LOCK, "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    if (!(chunk->flags & CHUNK_FLAG_WRITE_LOCK))
        return;
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // Taken only now, because appending may have moved the buffer's storage.
    chunk->data = chunk->buffer.Data();
    chunk->bytes = chunk->buffer.Count();
    // An empty chunk adds no header bytes either, matching RiffSave, which skips it.
    if (chunk->bytes)
        ptr->m_bytes += RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
}

void RiffSave(HRiff riff, TArray<uint8_t>* buffer) {
    ASSERT(buffer);
    CRiff* ptr = GetRiff(riff);
    if (!ptr || !buffer)
        return;
    // Checked for the whole container before the buffer grows, so one unfinished write refuses the
    // save and leaves the buffer as it was.
    for (RiffChunk* chunk = ptr->m_chunks.Head(); chunk; chunk = ptr->m_chunks.Next(chunk)) {
        ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
        if (chunk->flags & CHUNK_FLAG_WRITE_LOCK)
            return;
    }
    unsigned start = buffer->Count();
    ASSERTMSG(ptr->m_bytes <= 0xFFFFFFFFu - start, "bytes fit the buffer");
    // Keeps the new count within 32 bits: with 100 bytes already in the buffer, the container may
    // add at most 4294967195.
    if (ptr->m_bytes > 0xFFFFFFFFu - start)
        return;
    ArraySetCount(buffer, start + (unsigned)ptr->m_bytes);
    // Fetched after the resize, which may move the storage.
    uint8_t* out = buffer->Data() + start;
    MemCopy(out, RIFF_SIGNATURE, sizeof(RIFF_SIGNATURE));
    out[4] = (uint8_t)ptr->m_type;
    uint64_t at = RIFF_HEADER_BYTES;
    for (RiffChunk* chunk = ptr->m_chunks.Head(); chunk; chunk = ptr->m_chunks.Next(chunk)) {
        if (!chunk->bytes)
            continue;
        ASSERTMSG(at + RIFF_CHUNK_HEADER_BYTES + chunk->bytes <= ptr->m_bytes, "chunks fit the counted bytes");
        // Stops before writing past the space just added, should the count and the chunks ever
        // disagree.
        if (at + RIFF_CHUNK_HEADER_BYTES + chunk->bytes > ptr->m_bytes)
            break;
        StoreLe32(out + at, chunk->id);
        StoreLe32(out + at + 4, chunk->bytes);
        MemCopy(out + at + RIFF_CHUNK_HEADER_BYTES, chunk->data, chunk->bytes);
        at += RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
    }
    ASSERTMSG(at == ptr->m_bytes, "the chunks end at the end of the buffer");
}
