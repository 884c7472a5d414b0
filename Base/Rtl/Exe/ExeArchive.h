// ExeArchive: the engine that keeps one data archive in memory and on disk.
//
// It opens, validates, repairs or creates the archive file, maps file ids to chains of
// MFT entries, allocates and frees disk space, stores and locates streams, and publishes
// every change crash-safely. It does no I/O of its own: the owner hands it the I/O
// procedures over the open disk file and forwards the completions of flushes, markers
// and failed writes. The engine takes no lock; the owner serialises every call.
//
// What survives a crash: a change is published by writing a new directory and MFT to
// space the published MFT does not use, flushing, rewriting the header's 16-byte tail to
// name them and flushing again. Space given up by a change is reused only after an MFT
// that no longer lists it has been published. So after a crash at any moment the file
// holds the last completed publication, or the one in flight if its header-tail write
// reached the disk. A publication whose write or flush fails is never switched to: the
// header goes on naming the previous MFT, is marked corrupt so that the next open
// repairs, and the changes stay pending for the next publication.
//
// Data from the file is never trusted: every count, offset and size is checked against
// the file before use, no array sized from the file reaches the heap's largest request,
// and an archive whose metadata cannot be read is never re-created over its content.
//
// Repair: when the named MFT or its directory fails a check (or the header says a stream
// failed its check), the file is scanned block by block for MFTs, and the newest one
// that loads whole with its directory is kept; a candidate that fails partway leaves
// nothing of itself in the result. Every stream it lists is then checked, a content
// with a bad stream is dropped whole, and a writable open publishes the result at once.
//
// A damaged header front. Any change to the header's first 16 bytes (magic, header
// size, block size, header CRC) fails the header's check, although the MFTs and streams
// behind it are intact. Re-creating the archive then would throw away everything it
// held, so a writable open of a non-empty file does not: it scans the file for MFTs (in
// steps of 512 bytes, the block size this system writes, which also finds MFTs of any
// larger block size) and, when one loads whole with its directory, repairs from it as
// above ("Repairing corrupt archive"), writing the header's front anew {magic, 32, 512,
// CRC} at once, before the repaired MFT is published; after that only the tail changes
// again, as in every publication, and a crash at any point leaves a file that the next
// open loads or repairs. Only a file in which no complete MFT remains is re-created,
// and that is logged with the file's size. A read-only open of such a file fails, and
// a read or write error never leads to a re-creation.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include <cstdint>

struct ExeArchive;

// Completion codes the owner forwards to ExeArchiveOnIoComplete.
enum : unsigned {
    NOTIFY_FILE_FLUSH = 0,
    NOTIFY_FILE_READ = 1,
    NOTIFY_FILE_MARKER = 2,
    NOTIFY_FILE_WRITE = 3,
};

// The I/O procedures, each called with the owner first. Requests on the file complete
// in the order queued. Reads past the end of the file count as arrived, with zeros.
struct ExeArchiveIo {
    void* owner;
    // Queues a flush; its completion comes back as NOTIFY_FILE_FLUSH.
    void (*flushProc)(void* owner);
    // Queues an asynchronous read into the buffer of the stream being opened.
    void (*readProc)(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
    // Reads at once; false when the bytes did not arrive (a read error).
    bool (*readSyncProc)(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
    // Called with (step, total) while a repair reads the file.
    void (*progressProc)(uint32_t step, uint32_t total);
    // Queues a request that completes as NOTIFY_FILE_MARKER after everything before it.
    void (*markerProc)(void* owner);
    // Queues a write; the owner copies the bytes unless they are the active stream's
    // buffer. A failed write must reach ExeArchiveOnIoComplete no later than the flush
    // or marker queued after it.
    void (*writeProc)(void* owner, uint64_t offset, const void* data, uint32_t bytes);
    // Writes at once; false on failure.
    bool (*writeSyncProc)(void* owner, uint64_t offset, const void* data, uint32_t bytes);
};
// flushProc, markerProc, writeProc and writeSyncProc are null for a file opened without
// write access; nothing may then change the archive.

// One record per stream of ExeArchiveListFiles (24 bytes in the copy code's terms).
struct ExeArchiveListRecord {
    uint64_t offset; // the stream's extent
    uint32_t size;   // stored bytes (trailer included)
    uint8_t stream;
    uint8_t copyFlags; // 0 as listed; the archive copy marks streams with it
    uint16_t zero;
    uint32_t lowestId;  // lowest id naming the content
    uint32_t highestId; // highest id naming the content
};
static_assert(sizeof(ExeArchiveListRecord) == 24, "list record");

// Loads the archive of a file of fileSize bytes (validating and repairing it, also
// behind a damaged header front when writable is set), or, when the file holds no
// complete MFT and writable is set, creates an empty one over it. Null when nothing
// could be loaded or created, and always when a read of the metadata failed (the file
// is then left as it was).
ExeArchive* ExeArchiveOpen(uint64_t fileSize, bool writable, const ExeArchiveIo& io);
// Frees the archive; *logicalEnd receives the end of the last allocated extent. The
// owner closes it only after every queued flush and marker has completed.
void ExeArchiveClose(ExeArchive* archive, uint64_t* logicalEnd);

// The MFT index of (fileId, stream), or 0 when it is not stored.
uint32_t ExeArchiveFindStream(ExeArchive* archive, uint32_t fileId, uint8_t stream);
// Size (trailer included) and trailer length of a stored stream; false when absent.
bool ExeArchiveGetStreamInfo(ExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* mftIndex, uint32_t* size,
                             uint32_t* extraBytes);
// Queues the read of the stream's stored bytes with readProc and returns its CRC-32.
// Only for streams with data.
void ExeArchiveReadStream(ExeArchive* archive, uint32_t mftIndex, void* buffer, uint32_t* crc);
// Stores size bytes of data (its stored form, with a trailer of extraBytes) as
// (fileId, stream) in fresh space and queues the write; returns the stream's MFT index.
void ExeArchiveWriteStream(ExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* mftIndex, const void* data,
                           uint32_t size, uint32_t extraBytes);
// Removes the id; the content goes when its last id does. False for an unknown id.
bool ExeArchiveDeleteFile(ExeArchive* archive, uint32_t fileId);
// Makes linkFileId name existingFileId's content; false when existingFileId is unknown.
bool ExeArchiveLinkFile(ExeArchive* archive, uint32_t linkFileId, uint32_t existingFileId);
// Lowest and highest id naming fileId's content; false and (0, 0) when unknown.
bool ExeArchiveGetIdRange(ExeArchive* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
// Appends one record per stream, content by content, streams in chain order.
void ExeArchiveListFiles(ExeArchive* archive, TArray<ExeArchiveListRecord>* records);
// Sets automatic publication, then publishes pending changes if none is in flight.
void ExeArchiveSetAutoWriteBack(ExeArchive* archive, bool on);
// Marks the archive corrupt so that the next open repairs it.
void ExeArchiveMarkCorrupt(ExeArchive* archive);
// A completion forwarded by the owner: code is one of NOTIFY_FILE_*, ok whether the
// request succeeded. Advances a publication in flight.
void ExeArchiveOnIoComplete(ExeArchive* archive, unsigned code, bool ok);

// ---- inspection (tests, the file layer's diagnostics) ------------------------------
struct ExeArchiveState {
    uint64_t logicalEnd;
    uint32_t writeState; // 0 ready, 1 flushing the MFT, 2 flushing the header
    bool dirty;
    bool autoWriteBack;
    uint32_t headerFlags; // the header copy's flags
    uint64_t mftOffset;   // the header copy's MFT
    uint32_t mftSize;
    uint32_t generation;    // the descriptor's generation
    uint32_t entryCount;    // MFT entries
    uint32_t spareCount;    // free-range nodes kept for reuse
    uint32_t freeRanges;    // ranges in the free-space trees
    uint32_t pendingRanges; // extents given up and not yet reusable
};
void ExeArchiveGetState(ExeArchive* archive, ExeArchiveState* state);
// The free ranges in offset order: {offset, size} pairs appended to ranges.
void ExeArchiveGetFreeRanges(ExeArchive* archive, TArray<uint64_t>* ranges);
