// MsChunk: the tagged fields of map chunk bodies (see MapServices.h). Every bound is
// tested as "size <= end - cursor", never as "cursor + size <= end": a size read from
// a file may be near 4 GB, and the sum could wrap or point outside the body.
#include "Engine/Map/Services/MapServices.h"

#include "Base/Rtl/Endian.h"

namespace {

// Reads the header at the cursor: 0 with the cursor unmoved when it does not fit, 1
// when the field's body fits too, 2 when it runs past end. Stripped headers carry no size.
int ReadHeader(unsigned stage, const uint8_t*& cursor, const uint8_t* end, unsigned* tag, uint32_t* bytes) {
    if (stage == MAP_STAGE_STRIP) {
        if (end - cursor < (ptrdiff_t)MS_FIELD_HEADER_BYTES_STRIPPED)
            return 0;
        *tag = *cursor++;
        return 1;
    }
    if (end - cursor < (ptrdiff_t)MS_FIELD_HEADER_BYTES)
        return 0;
    *tag = cursor[0];
    const uint32_t size = LoadLe32(cursor + 1);
    cursor += MS_FIELD_HEADER_BYTES;
    if (bytes)
        *bytes = size;
    return (uint64_t)size <= (uint64_t)(end - cursor) ? 1 : 2;
}

} // namespace

int MsChunkReadTag(unsigned stage, const uint8_t*& cursor, const uint8_t* end, unsigned tag, uint32_t* bytes) {
    if (stage == MAP_STAGE_STRIP && bytes)
        ASSERT(bytes == NULL);
    unsigned found = 0;
    const int read = ReadHeader(stage, cursor, end, &found, stage == MAP_STAGE_STRIP ? nullptr : bytes);
    return read == 1 && found == tag;
}

int MsChunkReadAnyTag(unsigned stage, const uint8_t*& cursor, const uint8_t* end, unsigned* tag, uint32_t* bytes) {
    if (stage == MAP_STAGE_STRIP && bytes)
        ASSERT(bytes == NULL);
    unsigned found = 0;
    const int read = ReadHeader(stage, cursor, end, &found, stage == MAP_STAGE_STRIP ? nullptr : bytes);
    if (read)
        *tag = found;
    return read == 1;
}

int MsChunkSkipField(unsigned stage, const uint8_t*& cursor, const uint8_t* end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    if (stage == MAP_STAGE_STRIP)
        return 0;
    unsigned tag;
    uint32_t size = 0;
    if (ReadHeader(stage, cursor, end, &tag, &size) != 1)
        return 0;
    cursor += size;
    return 1;
}

void MsChunkWriteTag(unsigned stage, unsigned tag, uint32_t size, uint32_t* sizePos, TArray<uint8_t>* buffer) {
    ASSERT(tag < 256);
    const uint8_t tagByte = (uint8_t)tag;
    if (stage == MAP_STAGE_STRIP) {
        ArrayAppend(buffer, &tagByte, 1);
        return;
    }
    if (sizePos)
        *sizePos = buffer->Count() + 1;
    const uint8_t header[MS_FIELD_HEADER_BYTES] = {tagByte, (uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                                                  (uint8_t)(size >> 24)};
    ArrayAppend(buffer, header, MS_FIELD_HEADER_BYTES);
}

void MsChunkPatchSize(unsigned stage, uint32_t sizePos, TArray<uint8_t>* buffer) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT((uint64_t)sizePos + 4 <= buffer->Count());
    if (stage == MAP_STAGE_STRIP || (uint64_t)sizePos + 4 > buffer->Count())
        return;
    const uint32_t size = buffer->Count() - sizePos - 4;
    uint8_t* p = buffer->Data() + sizePos;
    p[0] = (uint8_t)size;
    p[1] = (uint8_t)(size >> 8);
    p[2] = (uint8_t)(size >> 16);
    p[3] = (uint8_t)(size >> 24);
}
