// EvtRec: writing and parsing event records, and feeding them to a context's stream
// queue.
//
// Records are written byte by byte in little-endian order, so a record file reads
// the same on every machine. A recorder's buffers are 8,192 bytes, or the record's
// size rounded up to 1,024 when one record is larger; a record never spans two
// buffers. The parser checks every length against the bytes it is given before it
// reads them, so a truncated or corrupt record stops the parse without any read past
// the data; an id beyond the table is logged as "Event log file invalid".
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cstdio>
#include <new>

// Packs events into a list of append-only buffers and later unpacks the same bytes into an event
// queue, with one size table deciding for both directions whether a length is stored. On the way
// out, records collect in an EvtRec until they are saved, which keeps them, or flushed, which
// frees them. On the way in, EvtQueueAppendRecords calls EvtRecParseRecord in a loop and reports
// how many bytes it used, so a caller can offer the rest again. The header is separate from the
// records and must be parsed before them. Nothing here locks a recorder; just the queue has a lock
// of its own.
constexpr uint32_t V = EVT_REC_VARIABLE;
// Indexed by event id. A fixed size is not stored in the record, so changing an entry changes how
// existing bytes are split. Id 3 takes 1 + 12 bytes; id 4 takes 1 + 2 + its payload; an entry of 0
// is the id byte alone.
const uint32_t g_evtRecSize[EVT_REC_IDS] = {
    4, 4,  4,  12, V, 4,  0,  16, 0,  0,  // 0..9
    4, 4,  28, 8,  8, V,  0,  V,  12, 12, // 10..19
    V, 0,  12, V,  4, 12, 12, 0,  24, 24, // 20..29
    0, 24, 24, 24, 8, V,  0,  8,  0,  8,  // 30..39
    4, 8,                                 // 40, 41
};
// Ids must stay below 0x80, because the live bit shares their byte.
static_assert(EVT_REC_IDS == 42 && EVT_REC_ID_LIVE == 0x80, "record id byte");

namespace {

void WriteHeader(uint8_t* header) {
    StoreLe32(header, EVT_REC_MAGIC);
    StoreLe32(header + 4, RtlGetBuildId());
}

// The buffer record and its bytes are one block, so a single MemFree releases both. A need of
// 8,193 bytes gives a capacity of 9,216.
EvtRecBuffer* BufferAlloc(uint32_t needed) {
    uint32_t capacity = needed <= EVT_REC_BUFFER_BYTES ? EVT_REC_BUFFER_BYTES : (needed + 1023) & ~1023u;
    void* block = MEM_ALLOC(sizeof(EvtRecBuffer) + capacity, 0);
    EvtRecBuffer* buffer = new (block) EvtRecBuffer();
    buffer->used = 0;
    buffer->capacity = capacity;
    buffer->data = (uint8_t*)(buffer + 1);
    return buffer;
}

void BufferFree(EvtRecBuffer* buffer) {
    buffer->~EvtRecBuffer();
    MemFree(buffer);
}

} // namespace

// ---- recorder ----------------------------------------------------------------------------

void EvtRecInit(EvtRec* recorder, uint32_t limit) {
    // The header flag is cleared here and not in EvtRecClear, so a recorder that is cleared or
    // flushed does not send its header again.
    recorder->flags = 0;
    recorder->total = 0;
    recorder->limit = limit;
    recorder->buffers.SetLinkOffset(LIST_OFFSET(EvtRecBuffer, link));
}

void EvtRecDestroy(EvtRec* recorder) {
    EvtRecClear(recorder);
}

void EvtRecClear(EvtRec* recorder) {
    while (EvtRecBuffer* buffer = recorder->buffers.Head()) {
        recorder->buffers.Unlink(buffer);
        BufferFree(buffer);
    }
    recorder->total = 0;
}

// A result of 0 means just that the limit was reached. A record that fails the argument checks is
// dropped with 1, so 1 does not prove that the record is held.
int EvtRecRecord(EvtRec* recorder, unsigned id, uint32_t bytes, const void* data, bool live) {
    ASSERTMSG(id < EVT_REC_IDS, "id < arrsize(s_sizeof)");
    ASSERTMSG(id < EVT_REC_ID_LIVE, "id < HDR_ID_FLAG_SOURCE");
    if (id >= EVT_REC_IDS)
        return 1; // nothing that could be read back; the recording goes on
    bool variable = g_evtRecSize[id] == EVT_REC_VARIABLE;
    ASSERTMSG(variable || g_evtRecSize[id] == bytes, "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    ASSERTMSG(bytes <= 0xFFFF, "bytes <= 0xFFFF");
    ASSERTMSG(!bytes || data, "!bytes || data");
    // A fixed-size record carries no length, so a payload of another size would make the parser
    // misread everything after it.
    if ((!variable && g_evtRecSize[id] != bytes) || bytes > 0xFFFF || (bytes && !data))
        return 1;
    uint32_t size = 1 + (variable ? 2u : 0u) + bytes;
    // The sum is taken in 64 bits so it cannot wrap. A record that lands exactly on the limit is
    // still accepted.
    if (recorder->limit && (uint64_t)recorder->total + size > recorder->limit)
        return 0;
    // Only the last buffer is tried, even if earlier ones have room, because list order is record
    // order.
    EvtRecBuffer* buffer = recorder->buffers.Tail();
    if (!buffer || buffer->capacity - buffer->used < size) {
        buffer = BufferAlloc(size);
        recorder->buffers.LinkBefore(buffer, nullptr); // last
    }
    uint8_t* p = buffer->data + buffer->used;
    *p++ = (uint8_t)(id | (live ? EVT_REC_ID_LIVE : 0u));
    if (variable) {
        StoreLe16(p, bytes);
        p += 2;
    }
    if (bytes)
        MemCopy(p, data, bytes);
    buffer->used += size;
    recorder->total += size;
    return 1;
}

int EvtRecSave(EvtRec* recorder, const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    if (!filename || !*filename)
        return 0;
    char path[MAX_PATH * 4];
    if (!OsPathToPosix(filename, path, sizeof(path))) {
        LogMsg(LOG_ERROR, u"Event record: cannot name the file '%s'", filename);
        return 0;
    }
    char16_t shown[OS_PATH_SHOWN_CHARS];
    FILE* file = OsPathOpenStream(path, "wb");
    if (!file) {
        LogMsg(LOG_ERROR, u"Event record: cannot create '%s'", OsPathForMessage(filename, shown, OS_PATH_SHOWN_CHARS));
        return 0;
    }
    uint8_t header[EVT_REC_HEADER_BYTES];
    WriteHeader(header);
    bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header);
    // The first failed write ends the loop, but the file is still closed below.
    for (EvtRecBuffer* b = recorder->buffers.Head(); ok && b; b = recorder->buffers.Next(b))
        ok = !b->used || fwrite(b->data, 1, b->used, file) == b->used;
    // Buffered bytes may reach the disk only at the close, so its failure counts as a failed save.
    if (fclose(file) != 0)
        ok = false;
    if (!ok)
        LogMsg(LOG_ERROR, u"Event record: cannot write '%s'", OsPathForMessage(filename, shown, OS_PATH_SHOWN_CHARS));
    return ok ? 1 : 0;
}

void EvtRecFlush(EvtRec* recorder, CEvtStreamWriter* stream) {
    ASSERTMSG(stream, "stream");
    if (!stream)
        return;
    if (!(recorder->flags & EVT_REC_FLAG_HEADER_WRITTEN)) {
        uint8_t header[EVT_REC_HEADER_BYTES];
        WriteHeader(header);
        stream->Write(sizeof(header), header);
        recorder->flags |= EVT_REC_FLAG_HEADER_WRITTEN;
    }
    for (EvtRecBuffer* b = recorder->buffers.Head(); b; b = recorder->buffers.Next(b))
        if (b->used)
            stream->Write(b->used, b->data);
    // Clearing also sets total back to 0, so the limit applies to what is held between two
    // flushes.
    EvtRecClear(recorder);
}

// ---- parsing -----------------------------------------------------------------------------

const void* EvtRecParseRecord(const uint8_t** pos, const uint8_t* end, unsigned* id, uint32_t* bytes, bool* live) {
    const uint8_t* p = *pos;
    if (!p || p >= end)
        return nullptr;
    unsigned recordId = *p & ~EVT_REC_ID_LIVE;
    if (recordId >= EVT_REC_IDS) {
        LogMsg(LOG_ERROR, u"Event log file invalid");
        return nullptr;
    }
    ++p;
    uint32_t size = g_evtRecSize[recordId];
    if (size == EVT_REC_VARIABLE) {
        if (end - p < 2)
            return nullptr;
        size = LoadLe16(p);
        p += 2;
    }
    // The step past the id byte and the length check keep p at or before end, so the difference is
    // not negative when it is cast.
    if ((size_t)(end - p) < size)
        return nullptr;
    *id = recordId;
    *bytes = size;
    if (live)
        *live = (**pos & EVT_REC_ID_LIVE) != 0;
    *pos = p + size;
    // Not null even for an empty payload, so callers can use null as the sign to stop.
    return p;
}

int EvtRecParseHeader(const uint8_t** pos, const uint8_t* end, uint32_t* buildId) {
    if (buildId)
        *buildId = 0;
    const uint8_t* p = *pos;
    if (!p || end - p < (ptrdiff_t)EVT_REC_HEADER_BYTES)
        return 0;
    uint32_t magic = LoadLe32(p);
    uint32_t build = LoadLe32(p + 4);
    if (buildId)
        *buildId = build;
    *pos = p + EVT_REC_HEADER_BYTES;
    // On a mismatch *pos has already moved and *buildId is set; on a short header *pos has not
    // moved. That tells the two 0 results apart.
    return magic == EVT_REC_MAGIC && build == RtlGetBuildId() ? 1 : 0;
}

// ---- the stream queue ----------------------------------------------------------------------

int EvtQueueAppendRecords(EvtQueue* queue, const void* data, uint32_t* bytes) {
    const uint8_t* pos = (const uint8_t*)data;
    const uint8_t* end = pos + *bytes;
    int result = 1;
    unsigned id;
    uint32_t size;
    bool live;
    while (const void* payload = EvtRecParseRecord(&pos, end, &id, &size, &live)) {
        // The parse has already moved pos past this record, so a refusal steps back to its id
        // byte: from a payload at offset 53 to 50 for a variable id, or to 52 for a fixed one.
        if (!EvtQueueAppend(queue, id, size, payload, 0, nullptr, live)) {
            // Not queued (the queue was closed by an end event): not consumed either.
            pos = (const uint8_t*)payload - 1 - (g_evtRecSize[id] == EVT_REC_VARIABLE ? 2 : 0);
            result = 0;
            break;
        }
    }
    *bytes = (uint32_t)(pos - (const uint8_t*)data);
    // Still 1 when the parse stopped at an incomplete or unknown record; the caller sees that from
    // *bytes being smaller than what it passed in.
    return result;
}

int EventPostStream(EventContext* context, const void* data, uint32_t* bytes) {
    ASSERTMSG(context, "context");
    ASSERTMSG(data, "streamData");
    ASSERTMSG(bytes, "streamBytes");
    if (!context || !data || !bytes) {
        if (bytes)
            *bytes = 0;
        return 0;
    }
    // On return *bytes holds the bytes consumed, no longer the bytes offered. The context is made
    // due even if the queue refused a record, since earlier ones may have been queued.
    int result = EvtQueueAppendRecords(&context->stream, data, bytes);
    EvtContextMakeDue(context, ExeTimeGetMs());
    return result;
}
