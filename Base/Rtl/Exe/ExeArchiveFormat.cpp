// ExeArchiveFormat: record codecs, checksums, generations and the stored form.
//
// Records are read and written byte by byte in little-endian order; nothing here
// depends on the in-memory layout of the structs.
#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include "Base/Compress/Compress.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Mem.h"

// Translates the archive's records between structs and file bytes, and holds the checksum,
// generation and trailer rules the rest of the engine relies on. Each record's read and write
// functions use the same fixed offsets, so a change to one must be made in the other. The MFT
// checksum and the descriptor view both go through the entry's byte form, so they see an entry
// exactly as the file holds it. The record readers accept whatever bytes they get; checking the
// values is left to the caller. Nothing here keeps state between calls.
static_assert(ARCHIVE_HEADER_BYTES == 4 + 4 + 4 + 4 + 8 + 4 + 4, "header layout");
static_assert(ARCHIVE_ENTRY_BYTES == 8 + 4 + 2 + 1 + 1 + 4 + 4, "MFT entry layout");
static_assert(ARCHIVE_DIR_RECORD_BYTES == 4 + 4, "directory record layout");
static_assert(ARCHIVE_HEADER_TAIL_BYTES == 8 + 4 + 4, "header tail layout");
static_assert(sizeof(ExeArchiveHeader) == ARCHIVE_HEADER_BYTES, "header record");
static_assert(sizeof(ExeArchiveEntry) == ARCHIVE_ENTRY_BYTES, "entry record");
static_assert(sizeof(ExeArchiveDirRecord) == ARCHIVE_DIR_RECORD_BYTES, "directory record");

namespace {

uint16_t Get16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t Get64(const uint8_t* p) {
    return (uint64_t)Get32(p) | (uint64_t)Get32(p + 4) << 32;
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, (uint32_t)v);
    Put32(p + 4, (uint32_t)(v >> 32));
}

} // namespace

void ExeArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ExeArchiveHeader* header) {
    header->magic = Get32(bytes);
    header->headerSize = Get32(bytes + 4);
    header->blockSize = Get32(bytes + 8);
    header->headerCrc = Get32(bytes + 12);
    header->mftOffset = Get64(bytes + 16);
    header->mftSize = Get32(bytes + 24);
    header->flags = Get32(bytes + 28);
}

void ExeArchiveHeaderWrite(const ExeArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]) {
    Put32(bytes, header.magic);
    Put32(bytes + 4, header.headerSize);
    Put32(bytes + 8, header.blockSize);
    // The CRC is written as given, so the caller must have set it from ExeArchiveHeaderCrc
    // beforehand.
    Put32(bytes + 12, header.headerCrc);
    // Sharing the tail writer keeps a full header and a tail-only rewrite identical from byte 16
    // on.
    ExeArchiveHeaderTailWrite(header, bytes + ARCHIVE_HEADER_TAIL_OFFSET);
}

void ExeArchiveHeaderTailWrite(const ExeArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_TAIL_BYTES]) {
    Put64(bytes, header.mftOffset);
    Put32(bytes + 8, header.mftSize);
    Put32(bytes + 12, header.flags);
}

uint32_t ExeArchiveHeaderCrc(const ExeArchiveHeader& header) {
    uint8_t bytes[12];
    Put32(bytes, header.magic);
    Put32(bytes + 4, header.headerSize);
    Put32(bytes + 8, header.blockSize);
    return CrcCompute(0, bytes, sizeof(bytes));
}

void ExeArchiveEntryRead(const uint8_t bytes[ARCHIVE_ENTRY_BYTES], ExeArchiveEntry* entry) {
    entry->offset = Get64(bytes);
    entry->size = Get32(bytes + 8);
    entry->extraBytes = Get16(bytes + 12);
    entry->flags = bytes[14];
    entry->stream = bytes[15];
    entry->nextStream = Get32(bytes + 16);
    entry->crc = Get32(bytes + 20);
}

void ExeArchiveEntryWrite(const ExeArchiveEntry& entry, uint8_t bytes[ARCHIVE_ENTRY_BYTES]) {
    Put64(bytes, entry.offset);
    Put32(bytes + 8, entry.size);
    Put16(bytes + 12, entry.extraBytes);
    bytes[14] = entry.flags;
    bytes[15] = entry.stream;
    Put32(bytes + 16, entry.nextStream);
    Put32(bytes + 20, entry.crc);
}

// The descriptor's words lie over the entry's fields: signature and generation over
// offset, the zero word over size, the count over extraBytes, flags and stream.
void ExeArchiveDescriptorGet(const ExeArchiveEntry& entry, ExeArchiveDescriptor* descriptor) {
    // A count of 0x00010010 shows up in the entry as extraBytes 0x10, flags 1, stream 0, so entry
    // 0's flags must not be read as those of an ordinary entry.
    uint8_t bytes[ARCHIVE_ENTRY_BYTES];
    ExeArchiveEntryWrite(entry, bytes);
    descriptor->signature = Get32(bytes);
    descriptor->generation = Get32(bytes + 4);
    descriptor->zero = Get32(bytes + 8);
    descriptor->count = Get32(bytes + 12);
}

void ExeArchiveDescriptorSet(const ExeArchiveDescriptor& descriptor, ExeArchiveEntry* entry) {
    // Zeroed because the descriptor fills only bytes 0 to 15; nextStream and crc, behind it,
    // become 0.
    uint8_t bytes[ARCHIVE_ENTRY_BYTES] = {};
    Put32(bytes, descriptor.signature);
    Put32(bytes + 4, descriptor.generation);
    Put32(bytes + 8, descriptor.zero);
    Put32(bytes + 12, descriptor.count);
    ExeArchiveEntryRead(bytes, entry);
}

void ExeArchiveDirRecordRead(const uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES], ExeArchiveDirRecord* record) {
    record->fileId = Get32(bytes);
    record->mftIndex = Get32(bytes + 4);
}

void ExeArchiveDirRecordWrite(const ExeArchiveDirRecord& record, uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES]) {
    Put32(bytes, record.fileId);
    Put32(bytes + 4, record.mftIndex);
}

uint32_t ExeArchiveMftCrc(const ExeArchiveEntry* entries, uint32_t count) {
    uint32_t crc = 0;
    uint8_t bytes[ARCHIVE_ENTRY_BYTES];
    for (uint32_t i = 0; i < count; ++i) {
        // This entry holds the result, so including it would make the checksum depend on itself.
        // Its offset and size therefore go unchecked here too.
        if (i == INDEX_MFT)
            continue;
        ExeArchiveEntryWrite(entries[i], bytes);
        crc = CrcCompute(crc, bytes, sizeof(bytes));
    }
    return crc;
}

bool ExeArchiveGenerationNewer(uint32_t a, uint32_t b) {
    // Survives wraparound: 2 against 0xFFFFFFFF gives 3, so 2 is newer. Equal generations, and
    // ones exactly 2^31 apart, are not newer either way round.
    return (int32_t)(a - b) > 0;
}

uint32_t ExeArchiveGenerationNext(uint32_t g) {
    // 0xFFFFFFFF wraps to 0 and so becomes 1.
    return g + 1 ? g + 1 : 1;
}

bool ExeArchiveBlockSizeValid(uint32_t blockSize) {
    // A power of two shares no bit with its predecessor: 512 & 511 is 0, but 768 & 767 is 512.
    // Zero needs its own test, as it would pass this one.
    return blockSize && !(blockSize & (blockSize - 1)) && blockSize <= ARCHIVE_MAX_BLOCK_SIZE;
}

bool ExeArchiveParseTrailer(const void* stored, uint32_t storedBytes, uint32_t extraBytes,
                            ExeArchiveTrailerInfo* info) {
    info->payloadBytes = 0;
    info->uncompressedBytes = 0;
    info->compressed = false;
    // Keeps the subtraction below from wrapping and pointing outside the stored bytes.
    if (extraBytes > storedBytes)
        return false;
    const uint8_t* p = (const uint8_t*)stored + (storedBytes - extraBytes);
    uint32_t left = extraBytes;
    while (left) {
        if (left < 4)
            return false;
        uint32_t length = Get16(p);
        uint32_t type = Get16(p + 2);
        // A length of 0 would never advance the loop, and one beyond left would wrap the counter
        // and read past the stream.
        if (length < 4 || length > left)
            return false;
        if (type == TRAILER_COMPRESSED) {
            // A second compressed record is refused as well, since one payload can have only one
            // decoded size.
            if (length != TRAILER_COMPRESSED_BYTES || info->compressed)
                return false;
            info->compressed = true;
            // Taken from the file unchecked; the caller must bound it before allocating that much.
            info->uncompressedBytes = Get32(p + 4);
        } else if (type & 0x8000) {
            return false; // unknown and mandatory
        }
        p += length;
        left -= length;
    }
    // Set only on success, so info counts only when the result is true. With 108 stored bytes and
    // an 8-byte trailer, the payload is 100; with no trailer it is everything.
    info->payloadBytes = storedBytes - extraBytes;
    return true;
}

uint32_t ExeArchiveBuildStoredForm(void* output, const void* data, uint32_t bytes, uint16_t* extraBytes) {
    *extraBytes = 0;
    if (!bytes)
        return 0;
    uint32_t packed = bytes;
    CmpCompress(output, &packed, data, bytes, nullptr, 0, 0);
    // The first test stops the unsigned difference from wrapping if packed exceeds bytes. For 100
    // bytes, a packed size of 92 is kept, as 92 + 8 just fills output; 93 is not.
    if (packed <= bytes && bytes - packed >= TRAILER_COMPRESSED_BYTES) {
        uint8_t* trailer = (uint8_t*)output + packed;
        Put16(trailer, (uint16_t)TRAILER_COMPRESSED_BYTES);
        Put16(trailer + 2, TRAILER_COMPRESSED);
        Put32(trailer + 4, bytes);
        *extraBytes = (uint16_t)TRAILER_COMPRESSED_BYTES;
        return packed + TRAILER_COMPRESSED_BYTES;
    }
    // Replaces whatever the compression attempt left in output, so data must not overlap it.
    MemCopy(output, data, bytes);
    return bytes;
}
