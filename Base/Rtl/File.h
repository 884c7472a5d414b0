// File: the program's file API.
//
// One handle type, HFile, for a file inside the data archive and for a plain disk file
// alike, and HArchive for an open archive. A file inside the archive is named by a file
// id and a stream number; so that the same calls take either kind of name, an id is
// also written as a pseudo-path of two or three characters from U+0100 up, which no
// real path contains. FileOpen sends pseudo-paths to the default archive and every
// other path to the disk. Handles check access: a file asks for no access its archive
// handle lacks, reads need FILE_OPEN_READ and writes FILE_OPEN_WRITE.
//
// Error codes: 1 no path or no default archive, 2 the id or stream is not in the
// archive, 3 the path cannot be made full, 4 the archive is not open for the access
// asked (logged; disk files report the file layer's codes).
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HFile);    // type name "HFile", access key 'file'
HANDLE_TYPE(HArchive); // type name "HArchive", access key 'file'

enum : uint32_t {
    FILE_OPEN_READ = 1,
    FILE_OPEN_WRITE = 2,
    FILE_OPEN_APPEND = 4,    // disk files: writes append instead of replacing
    FILE_OPEN_READ_ONLY = 8, // disk files: open read-only
};

// Pseudo-paths: out holds at least 4 characters.
void FileIdToPath(char16_t* out, uint32_t fileId);
void FileIdToPathStream(char16_t* out, uint32_t fileId, uint8_t stream);
// The id of a pseudo-path (its stream in *stream when asked), or 0 for a real path.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream);

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
HFile FileOpenId(uint32_t fileId, uint32_t flags, uint32_t* error);
HFile FileOpenInArchive(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* error);
HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error, void (*progressProc)(uint32_t, uint32_t));
// Only on a thread without a current property context.
void ArchiveSetDefault(HArchive archive);
// Whether a default archive is set (file id paths can be opened).
bool ArchiveHasDefault();

const void* FileLock(HFile file, uint32_t* bytes);
// UTF-16 text starting with U+FEFF; *bytes receives the new length. When the UTF-16
// copy cannot be made the raw bytes come back without the mark: check for it.
const char16_t* FileLockText(HFile file, uint32_t* bytes);
void FileUnlock(HFile file, const void* ptr);
bool FileIsReady(HFile file);
// Replaces the contents (with FILE_OPEN_APPEND, adds to them). data may be null when
// bytes is 0: an empty file, or nothing added. The write reaches the disk in the
// background; false when it was refused at once (an archive open read-only).
bool FileWrite(HFile file, const void* data, uint32_t bytes);
// Waits until the file's last write has reached the disk: false when it did not (a
// full or failing disk). A writer that must not record data as stored before it is
// calls this.
bool FileWaitWritten(HFile file);
// The last-write time (100-ns units since 1601) the file had when opened.
uint64_t FileGetTime(const void* fileOrArchive);
// The archive manager or standalone file behind a handle.
void* FileGetImpl(const void* fileOrArchive);

// Archive maintenance: a null archive means the default one.
bool FileArchiveExists(HArchive archive, uint32_t fileId, uint8_t stream);
bool FileArchiveExistsPath(HArchive archive, const char16_t* path);
bool FileArchiveDelete(HArchive archive, uint32_t fileId);
bool FileArchiveGetIdRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void FileArchiveSetAutoWriteBack(HArchive archive, bool on);
bool FileDelete(const char16_t* path, uint32_t* error);
