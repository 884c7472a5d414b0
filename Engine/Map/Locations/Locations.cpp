// Locations: the Locations chunk's two lists, imported from the Bloated body and expanded
// from the Stripped one. See Locations.h for what is guaranteed.
#include "Engine/Map/Locations/Locations.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"

#include <cstring>

// Two walkers share one header check and one loop shape: read a tag, check the record count
// against the bytes left, handle the records, move on, and finish only at the end tag. One walker
// fills the lists from a Bloated body. The other turns a Stripped body into Bloated bytes, which
// the first can then load. LocGetList lends out the stored records.
struct Locations {
    TArray<LocRecord> lists[LOC_LISTS] = {TArray<LocRecord>(16), TArray<LocRecord>(16)};
};

namespace {

constexpr unsigned kTagEnd = 0xFF;

// Null data becomes an empty reader, so the first read fails and the body is refused. Success also
// proves that the header bytes both walkers skip or copy are there.
bool HeaderOk(uint32_t bytes, const void* data) {
    CByteReader r(data, data ? bytes : 0);
    uint32_t signature = 0, version = 0;
    return r.U32(&signature) && r.U32(&version) && signature == LOC_SIGNATURE && version == LOC_VERSION;
}

// Shifts fix the order as low byte first whatever the host: 1.0f has the bits 0x3F800000 and goes
// out as 00 00 80 3F.
void PutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}
void PutF32(TArray<uint8_t>* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32(out, v);
}

} // namespace

Locations* LocCreate() {
    return new Locations();
}

void LocDestroy(Locations* locations) {
    ASSERTMSG(locations, "locations");
    delete locations;
}

Locations* LocCreateFromData(uint32_t bytes, const void* data) {
    if (!HeaderOk(bytes, data)) {
        LogMsg(LOG_ERROR, u"Locations: invalid locations data (header)");
        return nullptr;
    }
    Locations* locations = LocCreate();
    const uint8_t* cursor = (const uint8_t*)data + LOC_HEADER_BYTES;
    const uint8_t* end = (const uint8_t*)data + bytes;
    for (;;) {
        unsigned tag = 0;
        uint32_t size = 0;
        bool ok = MsChunkReadAnyTag(MAP_STAGE_BLOAT, cursor, end, &tag, &size) && (tag <= 1 || tag == kTagEnd);
        if (ok && tag == kTagEnd)
            return locations;
        // After a failed tag read the reader gets no bytes, so the error path below handles both
        // kinds of failure.
        CByteReader r(cursor, ok ? size : 0);
        uint16_t count = 0;
        ok = ok && r.U16(&count) && (uint64_t)count * LOC_RECORD_BYTES <= r.Left();
        if (!ok) {
            LogMsg(LOG_ERROR, u"Locations: invalid locations data (field)");
            LocDestroy(locations);
            return nullptr;
        }
        // The end tag has already returned, so tag is 0 or 1 here and a valid index. A repeated
        // tag adds to its list rather than replacing it.
        TArray<LocRecord>* list = &locations->lists[tag];
        ArrayReserveMore(list, count);
        for (unsigned i = 0; i < count; ++i) {
            LocRecord record;
            r.F32(&record.x);
            r.F32(&record.y);
            r.F32(&record.angle);
            r.F32(&record.value);
            ArrayAdd(list, record);
        }
        // Steps by the stored size, not by what was read, so bytes after the last record are
        // skipped.
        cursor += size;
    }
}

int LocBloatData(uint32_t bytes, const void* data, TArray<uint8_t>* buffer) {
    ASSERTMSG(buffer, "buffer");
    if (!buffer)
        return 0;
    if (!HeaderOk(bytes, data)) {
        LogMsg(LOG_ERROR, u"Locations: invalid locations data (header)");
        return 0;
    }
    // Taken before the first append, because output is written ahead of the checks and a failure
    // must cut back to here.
    const unsigned start = buffer->Count();
    ArrayAppend(buffer, (const uint8_t*)data, LOC_HEADER_BYTES);
    const uint8_t* cursor = (const uint8_t*)data + LOC_HEADER_BYTES;
    const uint8_t* end = (const uint8_t*)data + bytes;
    for (;;) {
        unsigned tag = 0;
        bool ok = MsChunkReadAnyTag(MAP_STAGE_STRIP, cursor, end, &tag, nullptr) && (tag <= 1 || tag == kTagEnd);
        uint32_t sizePos = 0;
        if (ok)
            MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &sizePos, buffer);
        if (ok && tag == kTagEnd) {
            MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);
            return 1;
        }
        // No size is taken from a Stripped field, so the reader spans the rest of the body and its
        // offset later tells where the next tag starts.
        CByteReader r(cursor, ok ? (size_t)(end - cursor) : 0);
        uint16_t count = 0;
        ok = ok && r.U16(&count) && (uint64_t)count * LOC_STRIPPED_RECORD_BYTES <= r.Left();
        if (!ok) {
            LogMsg(LOG_ERROR, u"Locations: invalid locations data (field)");
            ArraySetCount(buffer, start);
            return 0;
        }
        // The count is unchanged but the field grows: 3 records take 2 + 33 bytes stripped and 2 +
        // 48 bloated.
        const uint8_t le[2] = {(uint8_t)count, (uint8_t)(count >> 8)};
        ArrayAppend(buffer, le, 2);
        for (unsigned i = 0; i < count; ++i) {
            float x = 0, y = 0;
            uint8_t angle = 0;
            uint16_t value = 0;
            r.F32(&x);
            r.F32(&y);
            r.U8(&angle);
            r.U16(&value);
            PutF32(buffer, x);
            PutF32(buffer, y);
            // A byte of 64 gives about 1.5708, a quarter turn; 255 stays just short of a full one.
            PutF32(buffer, (float)angle * LOC_ANGLE_STEP);
            PutF32(buffer, (float)value * LOC_VALUE_STEP);
        }
        // The size was written as 0 and can be filled in only now that the records are appended.
        MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);
        cursor += r.Offset();
    }
}

const LocRecord* LocGetList(const Locations* locations, unsigned list, unsigned* count) {
    ASSERTMSG(locations && list < LOC_LISTS && count, "locations && list < LOC_LISTS && count");
    // Cleared first, so a refused call still leaves the caller a count of 0.
    if (count)
        *count = 0;
    if (!locations || list >= LOC_LISTS || !count)
        return nullptr;
    *count = locations->lists[list].Count();
    // The pointer is into the list's own storage and dies with locations.
    return locations->lists[list].Data();
}
