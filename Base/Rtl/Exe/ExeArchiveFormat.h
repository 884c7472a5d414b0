// ExeArchiveFormat: the bytes of the data archive file and the helpers that read and
// write them.
//
// The file is a sequence of blocks. Block 0 starts with the 32-byte header; the header
// names the current master file table (MFT), an array of 24-byte entries that names
// everything else: the directory (8-byte {fileId, mftIndex} records) and every stream's
// stored bytes. A stored stream is its payload followed by a trailer of records; the
// only record this system writes marks a compressed payload. All numbers are
// little-endian and every record is read and written field by field, so the in-memory
// structs below may be laid out however the compiler likes.
//
// What survives a crash: metadata is never rewritten in place. A new directory and MFT
// go to fresh space, the file is flushed, and only then is the header's 16-byte tail
// (MFT offset, MFT size, flags) rewritten to switch to them; the header's CRC covers
// only bytes 0 to 11 and never changes. Whatever the moment of a crash, the header
// names a complete MFT whose extents hold what it says.
#pragma once

#include <cstdint>

// ---- constants ------------------------------------------------------------------
constexpr uint32_t ARCHIVE_MAGIC = 0x1A544B33; // 0x1A544B32 plus format version 1
constexpr uint32_t ARCHIVE_HEADER_BYTES = 32;
constexpr uint32_t ARCHIVE_HEADER_TAIL_OFFSET = 16;
constexpr uint32_t ARCHIVE_HEADER_TAIL_BYTES = 16;
constexpr uint32_t ARCHIVE_BLOCK_SIZE = 512;       // what this system writes
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 65536; // what a reader accepts
constexpr uint32_t ARCHIVE_ENTRY_BYTES = 24;
constexpr uint32_t ARCHIVE_DIR_RECORD_BYTES = 8;
constexpr uint32_t ARCHIVE_MIN_ENTRIES = 16;

enum : uint32_t {
    HEADER_FLAG_MODIFYING = 1, // changes are under way that the named MFT does not describe
    HEADER_FLAG_CORRUPT = 2,   // a stream failed its check: the next open repairs
};

constexpr uint32_t SIGNATURE = 0x1a74664d; // "Mft" and 0x1A

enum : uint32_t {
    INDEX_DESCRIPTOR = 0,
    INDEX_HEADER = 1,
    INDEX_DIRECTORY = 2,
    INDEX_MFT = 3,
    INDEX_FIRST_FILE = 16,
};

enum : uint8_t {
    FLAG_ENTRY_USED = 1,
    FLAG_FIRST_STREAM = 2,
};

constexpr uint32_t FILE_ID_UNUSED = 0;

constexpr uint16_t TRAILER_COMPRESSED = 0x8001;
constexpr uint32_t TRAILER_COMPRESSED_BYTES = 8;

// ---- records ----------------------------------------------------------------------
struct ExeArchiveHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t blockSize;
    uint32_t headerCrc; // CRC-32 of bytes 0 to 11
    uint64_t mftOffset;
    uint32_t mftSize;
    uint32_t flags;
};

// One MFT entry (the `alloc` record).
struct ExeArchiveEntry {
    uint64_t offset;     // a multiple of the block size whenever size is not 0
    uint32_t size;       // stored bytes, trailer included
    uint16_t extraBytes; // trailer length
    uint8_t flags;       // FLAG_ENTRY_USED, FLAG_FIRST_STREAM
    uint8_t stream;
    uint32_t nextStream; // next entry of the chain; 0 ends it
    uint32_t crc;        // CRC-32 of the stored bytes
};

// Entry 0 seen as the MFT descriptor.
struct ExeArchiveDescriptor {
    uint32_t signature;
    uint32_t generation;
    uint32_t zero; // lies where `size` lies: the descriptor never owns space
    uint32_t count;
};

struct ExeArchiveDirRecord {
    uint32_t fileId;
    uint32_t mftIndex;
};

// ---- field-by-field little-endian codecs ---------------------------------------------
void ExeArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ExeArchiveHeader* header);
void ExeArchiveHeaderWrite(const ExeArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]);
// The 16 bytes rewritten at offset 16: mftOffset, mftSize, flags.
void ExeArchiveHeaderTailWrite(const ExeArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_TAIL_BYTES]);
// CRC-32 of the header's first 12 bytes as the record holds them.
uint32_t ExeArchiveHeaderCrc(const ExeArchiveHeader& header);

void ExeArchiveEntryRead(const uint8_t bytes[ARCHIVE_ENTRY_BYTES], ExeArchiveEntry* entry);
void ExeArchiveEntryWrite(const ExeArchiveEntry& entry, uint8_t bytes[ARCHIVE_ENTRY_BYTES]);
void ExeArchiveDescriptorGet(const ExeArchiveEntry& entry, ExeArchiveDescriptor* descriptor);
void ExeArchiveDescriptorSet(const ExeArchiveDescriptor& descriptor, ExeArchiveEntry* entry);

void ExeArchiveDirRecordRead(const uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES], ExeArchiveDirRecord* record);
void ExeArchiveDirRecordWrite(const ExeArchiveDirRecord& record, uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES]);

// ---- checksums and generations ----------------------------------------------------------
// CRC-32 over entries 0 to 2 continued over entries 4 to count - 1 (entry 3 holds it).
uint32_t ExeArchiveMftCrc(const ExeArchiveEntry* entries, uint32_t count);
// True when generation a is newer than b: their difference, as a signed 32-bit
// number, is positive.
bool ExeArchiveGenerationNewer(uint32_t a, uint32_t b);
// The generation after g; 0 is skipped, so a published MFT never carries it.
uint32_t ExeArchiveGenerationNext(uint32_t g);
// True for a non-zero power of two not above 65,536.
bool ExeArchiveBlockSizeValid(uint32_t blockSize);

// ---- stored form of a stream -------------------------------------------------------------
struct ExeArchiveTrailerInfo {
    uint32_t payloadBytes;      // stored bytes in front of the trailer
    uint32_t uncompressedBytes; // the size the payload decompresses to, when compressed
    bool compressed;            // a TRAILER_COMPRESSED record was found
};
// Parses the trailer (the last extraBytes of storedBytes). False when the stream is
// corrupt: a trailer longer than the stored bytes, a record shorter than its 4-byte
// head or longer than what is left, an unknown mandatory record (types 0x8000 to
// 0xFFFF but TRAILER_COMPRESSED) or a TRAILER_COMPRESSED record of the wrong length.
// Unknown records of types 0 to 0x7FFF are skipped.
bool ExeArchiveParseTrailer(const void* stored, uint32_t storedBytes, uint32_t extraBytes, ExeArchiveTrailerInfo* info);

// Builds the stored form of bytes of data in output, which has room for bytes bytes:
// the compressed form followed by the TRAILER_COMPRESSED record when that saves at
// least 8 bytes, else the data as is. Returns the stored size and sets *extraBytes
// (8 or 0).
uint32_t ExeArchiveBuildStoredForm(void* output, const void* data, uint32_t bytes, uint16_t* extraBytes);
