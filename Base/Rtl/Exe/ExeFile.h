// ExeFile: the layer between the file API and the disk.
//
// Each disk file is opened once (a registry keyed by the full path, compared without
// case); the data archive engine is bound to the platform's queued file operations;
// the bytes of open archive streams live in reference-counted buffers that are read in
// the background, checked (CRC-32) and decompressed once when locked, and compressed
// and queued when written (compressed on worker threads, entering the archive in call
// order before the next call on it does its work). Every entry point and every completion runs under one
// process-wide lock, the archive lock, which is left only to wait for a read and while
// the write throttle sleeps.
//
// Guarantees: bytes that failed their check, a trailer that does not decode, or a read
// that the disk refused never reach a caller as data: the lock returns an empty result,
// logs "File 0x%x stream 0x%x is corrupt" and marks a writable archive for repair.
// Sizes read from the disk are checked before any allocation: a stored size lies inside
// the file, and an uncompressed size may not exceed what its payload can decode to
// (CmpDecompressBound), so a few damaged bytes cannot ask for a large buffer. A stream
// whose trailer fails that check reads corrupt and is not copied to another archive.
// A failed write or flush reaches the archive engine before the flush or marker queued
// after it, so a publication that did not reach the disk is never switched to; a writer
// that must know whether its bytes arrived waits for them (ExeFileWaitWritten). An
// archive whose file is open read-only refuses writes, deletions and links with a log
// line.
//
// Plain disk files opened by path ("standalone" files) share the registry and the lock:
// such a file is read whole into one buffer in the background, and its writes reach the
// disk one at a time, a growing file's new tail written and flushed before its old
// beginning is overwritten.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>

struct ExeArchiveMgr;
struct ExeStandaloneFile;

// Open flags of archives and standalone files.
enum : uint32_t {
    EXE_FILE_OPEN_READ = 1,      // standalone: read the contents
    EXE_FILE_OPEN_WRITE = 2,     // open for writing (create when missing)
    EXE_FILE_OPEN_READ_ONLY = 8, // never ask for write access
};
// Flags of ExeFileOpen: 1 read, 2 write. Flag of ExeFileWrite: store raw.
enum : uint32_t { EXE_FILE_WRITE_RAW = 1 };

// Error codes: the platform's, plus 5 for a path open as the other kind and 6 for an
// archive that could be neither loaded nor created.
enum : uint32_t {
    FILE_SUCCESS = 0,
    FILE_ERROR_NOT_FOUND = 2,
    FILE_ERROR_PATH = 3,
    FILE_ERROR_ACCESS = 4,
    FILE_ERROR_IN_USE = 5,
    FILE_ERROR_NO_ARCHIVE = 6,
};

typedef void (*ExeFileProgressProc)(uint32_t step, uint32_t total);

// ---- archives ----------------------------------------------------------------------------
ExeArchiveMgr* ExeFileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                  ExeFileProgressProc progressProc);
void ExeFileArchiveRelease(ExeArchiveMgr* mgr);
uint64_t ExeFileArchiveGetTime(ExeArchiveMgr* mgr);

bool ExeFileExists(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream);
// *opened must be 0; it is set when a read open took references (ExeFileClose drops them).
bool ExeFileOpen(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened);
void ExeFileClose(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* opened);
bool ExeFileIsReady(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream);
// The stream's contents, locked until ExeFileUnlock; empty (bytes 0) when corrupt.
void* ExeFileLock(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* bytes);
void ExeFileUnlock(const void* ptr);
// UTF-16 text with the byte-order mark; may release ptr and return another locked pointer.
// When the UTF-16 copy cannot be made (no memory for it), ptr comes back unchanged and
// still locked, *outBytes = bytes, without a byte-order mark unless the data had one:
// callers check for the mark before they take the bytes as text.
void* ExeFileLockText(void* ptr, uint32_t bytes, uint32_t* outBytes);
// Queues the write (compressed on the workers unless EXE_FILE_WRITE_RAW); false, with
// nothing changed, when it is refused: an archive open read-only, or no memory for it.
bool ExeFileWrite(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes, uint32_t flags,
                  uint32_t* opened);
// Waits until the last write of the stream, which the caller keeps open, has reached
// the disk; false when it did not (the archive is then marked for repair, which drops
// the stream at the next open: the caller deletes what it cannot keep). The index
// naming it is published later.
bool ExeFileWaitWritten(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream);
bool ExeFileDelete(ExeArchiveMgr* mgr, uint32_t fileId);
bool ExeFileLink(ExeArchiveMgr* mgr, uint32_t linkFileId, uint32_t existingFileId);
bool ExeFileGetIdRange(ExeArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void ExeFileListFiles(ExeArchiveMgr* mgr, TArray<ExeArchiveListRecord>* records);
void ExeFileSetAutoWriteBack(ExeArchiveMgr* mgr, bool on);

// The byte limit on queued reads and writes (0 turns the throttle off).
void ExeFileSetThrottle(uint64_t bytes);
// The threads that compress archive writes (default: one per core this process may
// use, none on a single core; at most 8). With none, ExeFileWrite compresses on its
// caller's thread. Either way the archive receives the same stored forms in the order
// of the calls, so the file comes out byte for byte the same. Returns the previous count.
unsigned ExeFileSetCompressThreads(unsigned threads);

// The notify procedure of every file the layer opens.
void ExeFileNotify(struct ExeIoFile* file, uint32_t code, void* record, uintptr_t* userArg);

// ---- archive copy ------------------------------------------------------------------------
// Returns false to cancel the copy (checked between streams).
typedef bool (*ExeFileCopyProgressProc)(void* param, uint64_t bytesDone, uint64_t bytesTotal);
// Copies the streams of srcFiles (as listed by ExeFileListFiles of src; sorted and marked
// in place) that dst lacks, by (lowest id, stream), in their stored form and in source
// file order, with at most about 64 MiB of I/O queued. A content is assembled under its
// temporary id (highest id | 0x80000000) and its ids are switched to it only after its
// last stream has arrived; dst publishes once at the end, also when cancelled. Contents
// left under temporary ids by a cancelled copy stay.
void ExeFileCopy(ExeArchiveMgr* src, ExeArchiveMgr* dst, TArray<ExeArchiveListRecord>* srcFiles,
                 ExeFileCopyProgressProc progress, void* param, bool* canceled);

// ---- standalone files --------------------------------------------------------------------
ExeStandaloneFile* ExeFileStandaloneOpen(const char16_t* path, uint32_t flags, uint32_t* error);
void ExeFileStandaloneRelease(ExeStandaloneFile* file);
bool ExeFileStandaloneIsReady(ExeStandaloneFile* file);
void* ExeFileStandaloneLock(ExeStandaloneFile* file, uint32_t* bytes);
uint64_t ExeFileStandaloneGetTime(ExeStandaloneFile* file);
// Replaces the contents; safe keeps a growing file consistent at every moment.
void ExeFileStandaloneWrite(ExeStandaloneFile* file, const void* data, uint32_t bytes, bool safe);
// Waits until the writes queued on the file have reached the disk; false when one since
// the last ExeFileStandaloneWrite failed.
bool ExeFileStandaloneWaitWritten(ExeStandaloneFile* file);
bool ExeFileDeletePath(const char16_t* path, uint32_t* error);

// ---- inspection (tests, diagnostics) -----------------------------------------------------
void ExeFileArchiveGetState(ExeArchiveMgr* mgr, ExeArchiveState* state);
// Whether the path is still open in the registry (queued operations keep it open).
bool ExeFileIsPathOpen(const char16_t* path);
// Whether the stream's current buffer is marked corrupt.
bool ExeFileIsCorrupt(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream);
