// File: handles over the archive's streams and standalone disk files, the default
// archive and the id-path encoding (see File.h).
#include "Base/Rtl/File.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <atomic>

namespace {

// The object behind both handle kinds. m_archive set and m_isArchive false means one stream of an
// archive; m_archive with m_isArchive true means the archive itself; m_standalone means a disk
// file. Duplicated handles share one CFile, so they also share its flags and lock count, and the
// destructor runs when the last of them closes.
class CFile final : public CHandleObject {
public:
    ~CFile() override;

    ExeArchiveMgr* m_archive = nullptr;
    ExeStandaloneFile* m_standalone = nullptr;
    // Stays 0 for an archive's own handle and for a disk file.
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    // The FILE_OPEN_ bits the caller asked for, not the EXE_FILE_OPEN_ ones passed down; the
    // access checks below read these.
    uint32_t m_flags = 0;
    // Filled by ExeFileOpen and handed by address to each later write and to the close, so it has
    // to live as long as the handle.
    uint32_t m_opened = 0;
    // Successful FileLock calls not yet matched by FileUnlock; it must be back at 0 before the
    // last handle closes.
    uint32_t m_lockCount = 0;
    bool m_isArchive = false;
};

// A plain pointer that holds no reference: the default archive lives only as long as its handles
// do, and ~CFile clears this when it goes.
std::atomic<CFile*> s_defaultArchive{nullptr};

CFile::~CFile() {
    ASSERTMSG(!m_lockCount, "!m_lockCount");
    // Without this, later pseudo-path opens would reach a deleted object.
    if (s_defaultArchive.load() == this) {
        ASSERTMSG(PropIsDefault(), "PropIsDefault()");
        s_defaultArchive.store(nullptr);
    }
    // A stream and its archive both have m_archive set, so m_isArchive decides: closing a stream
    // must not release the archive manager.
    if (m_archive && !m_isArchive)
        ExeFileClose(m_archive, m_fileId, m_stream, &m_opened);
    else if (m_archive)
        ExeFileArchiveRelease(m_archive);
    else if (m_standalone)
        ExeFileStandaloneRelease(m_standalone);
}

// Null for a null handle, a closed record or a record with another access key; callers still have
// to test the result after the assertion.
CFile* GetFile(const void* handle) {
    CFile* file = (CFile*)HandleGetObject(handle, HANDLE_KEY_FILE);
    ASSERTMSG(file, "filePtr");
    return file;
}

// The archive object of a handle, or the default one for null.
CFile* GetArchive(HArchive archive) {
    // HFile and HArchive share one access key, so the handle of a file inside an archive is
    // accepted here too and stands for that archive.
    CFile* file = archive ? (CFile*)HandleGetObject(archive, HANDLE_KEY_FILE) : s_defaultArchive.load();
    ASSERTMSG(file, "archivePtr");
    if (file)
        ASSERTMSG(file->m_archive, "m_archive");
    // A disk file's handle has no archive manager and gives null, so callers may use m_archive
    // without a test of their own.
    return file && file->m_archive ? file : nullptr;
}

// The common end of every archive open. Each way out sets *error when the caller gave one, 0 on
// success included.
HFile OpenInArchive(CFile* source, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* error) {
    if (!source) {
        if (error)
            *error = 1;
        return nullptr;
    }
    // An archive opened for reading only (a copy on a disc, a second instance's view)
    // refuses writers softly: the caller hears of it and the archive stays as it was.
    if (const uint32_t missing = flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags) {
        LogMsgAnsi(LOG_ERROR, "File: file 0x%x stream 0x%x: the archive is not open for %s", fileId, stream,
                   missing & FILE_OPEN_WRITE ? "writing" : "reading");
        if (error)
            *error = FILE_ERROR_ACCESS;
        return nullptr;
    }
    uint32_t opened = 0;
    // Id 0 is turned away before the archive layer sees it and reports the same error as an id
    // that is not there.
    if (!fileId || !ExeFileOpen(source->m_archive, fileId, stream, flags, &opened)) {
        if (error)
            *error = 2;
        return nullptr;
    }
    CFile* file = new CFile();
    file->m_archive = source->m_archive;
    file->m_fileId = fileId;
    file->m_stream = stream;
    file->m_flags = flags;
    file->m_opened = opened;
    if (error)
        *error = 0;
    // The handle takes its own reference to the object, and closing the last handle deletes it.
    return (HFile)HandleCreate(file, "HFile", HANDLE_KEY_FILE, nullptr, nullptr);
}

// Exactly one backend must be set. The callers choose with m_archive ? ... : m_standalone, so an
// object with neither would send a null pointer down the disk branch.
bool Consistent(const CFile* file) {
    bool one = (file->m_archive != nullptr) != (file->m_standalone != nullptr);
    ASSERTMSG(one, "(m_archive != NULL) != (m_standalone != NULL)");
    return one;
}

} // namespace

void FileIdToPath(char16_t* out, uint32_t fileId) {
    FileIdToPathStream(out, fileId, 0);
}

void FileIdToPathStream(char16_t* out, uint32_t fileId, uint8_t stream) {
    ASSERT(fileId);
    // Ids count from 1, so the encoding starts at 0. Each digit has 65280 values (65536 less the
    // 256 codes below U+0100), which keeps it out of the range of ordinary path characters. Id 1
    // gives 0x100, 0x100; id 65281 gives n = 65280 and so 0x100, 0x101.
    uint32_t n = fileId ? fileId - 1 : 0;
    out[0] = (char16_t)(n % 65280 + 256);
    out[1] = (char16_t)(n / 65280 + 256);
    unsigned at = 2;
    // Stream 0 is written as no third character, so both functions give the same path for it.
    // Stream 5 adds 0x105.
    if (stream)
        out[at++] = (char16_t)(0x100 + stream);
    out[at] = 0;
}

uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream) {
    if (stream)
        *stream = 0;
    // The tests run left to right and stop at the first character below 256, the terminator
    // included, so a shorter string is never read past its end.
    if (!path || path[0] < 256 || path[1] < 256)
        return 0;
    // A third character must be from U+0100 up and be the last one; anything longer is a real
    // path.
    if (path[2] && (path[2] < 256 || path[3]))
        return 0;
    if (stream && path[2])
        *stream = (uint8_t)(path[2] & 0xFF);
    // Undoes both offsets of 256 and the 1 taken off the id: 256 + 256 * 65280 - 1 = 0xFF00FF. The
    // characters 0x100, 0x101 give 256 + 257 * 65280 - 16711935 = 65281. The smallest result is 1,
    // so 0 is free to mean "not a pseudo-path".
    return (uint32_t)path[0] + (uint32_t)path[1] * 65280u - 0xFF00FFu;
}

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT(path);
    if (!path) {
        if (error)
            *error = 1;
        return nullptr;
    }
    uint8_t stream = 0;
    if (uint32_t fileId = ExtractArchiveFileId(path, &stream)) {
        CFile* archive = s_defaultArchive.load();
        ASSERTMSG(archive, "archivePtr");
        // With no default archive set, this call reports error 1.
        return OpenInArchive(archive, fileId, stream, flags, error);
    }
    char16_t full[MAX_PATH];
    if (!*path || !PathFromString(full, path, MAX_PATH)) {
        if (error)
            *error = 3;
        return nullptr;
    }
    // FILE_OPEN_APPEND is not passed down: it stays in m_flags, where FileWrite acts on it.
    uint32_t exeFlags = (flags & FILE_OPEN_READ ? (uint32_t)EXE_FILE_OPEN_READ : 0u) |
                        (flags & FILE_OPEN_WRITE ? (uint32_t)EXE_FILE_OPEN_WRITE : 0u) |
                        (flags & FILE_OPEN_READ_ONLY ? (uint32_t)EXE_FILE_OPEN_READ_ONLY : 0u);
    uint32_t localError = 0;
    ExeStandaloneFile* standalone = ExeFileStandaloneOpen(full, exeFlags, &localError);
    if (error)
        *error = localError;
    if (!standalone)
        return nullptr;
    CFile* file = new CFile();
    file->m_standalone = standalone;
    file->m_flags = flags;
    return (HFile)HandleCreate(file, "HFile", HANDLE_KEY_FILE, nullptr, nullptr);
}

HFile FileOpenId(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return FileOpenInArchive(nullptr, fileId, 0, flags, error);
}

HFile FileOpenInArchive(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* error) {
    ASSERT(fileId);
    return OpenInArchive(GetArchive(archive), fileId, stream, flags, error);
}

HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error, void (*progressProc)(uint32_t, uint32_t)) {
    ASSERT(path);
    // An archive is itself a disk file, so a pseudo-path cannot name one.
    if (!path || ExtractArchiveFileId(path, nullptr)) {
        ASSERTMSG(!path || !ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, 0)");
        if (error)
            *error = 1;
        return nullptr;
    }
    char16_t full[MAX_PATH];
    if (!*path || !PathFromString(full, path, MAX_PATH)) {
        if (error)
            *error = 3;
        return nullptr;
    }
    // The read bit is not passed down but still counts: it is kept in m_flags, and OpenInArchive
    // refuses readers on an archive opened without it.
    uint32_t exeFlags = (flags & FILE_OPEN_WRITE ? (uint32_t)EXE_FILE_OPEN_WRITE : 0u) |
                        (flags & FILE_OPEN_READ_ONLY ? (uint32_t)EXE_FILE_OPEN_READ_ONLY : 0u);
    uint32_t localError = 0;
    ExeArchiveMgr* mgr = ExeFileArchiveOpen(full, exeFlags, &localError, progressProc);
    if (error)
        *error = localError;
    if (!mgr)
        return nullptr;
    CFile* file = new CFile();
    file->m_archive = mgr;
    file->m_isArchive = true;
    file->m_flags = flags;
    return (HArchive)HandleCreate(file, "HArchive", HANDLE_KEY_FILE, nullptr, nullptr);
}

void ArchiveSetDefault(HArchive archive) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    CFile* file = (CFile*)HandleGetObject(archive, HANDLE_KEY_FILE);
    ASSERTMSG(file, "archivePtr");
    // No reference is added, so the caller must keep a handle to the archive open for as long as
    // it should serve as the default.
    s_defaultArchive.store(file);
}

bool ArchiveHasDefault() {
    return s_defaultArchive.load() != nullptr;
}

const void* FileLock(HFile handle, uint32_t* bytes) {
    CFile* file = GetFile(handle);
    ASSERT(bytes);
    if (!file || !bytes || !Consistent(file))
        return nullptr;
    ASSERTMSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (!(file->m_flags & FILE_OPEN_READ))
        return nullptr;
    void* ptr = file->m_archive ? ExeFileLock(file->m_archive, file->m_fileId, file->m_stream, bytes)
                                : ExeFileStandaloneLock(file->m_standalone, bytes);
    // A failed lock is not counted and needs no FileUnlock.
    if (ptr)
        ++file->m_lockCount;
    return ptr;
}

const char16_t* FileLockText(HFile handle, uint32_t* bytes) {
    const void* ptr = FileLock(handle, bytes);
    if (!ptr)
        return nullptr;
    // *bytes goes in as the raw length and is overwritten with the text's. FileLock has already
    // counted this lock, so the text takes one FileUnlock, like a raw lock.
    return (const char16_t*)ExeFileLockText((void*)ptr, *bytes, bytes);
}

void FileUnlock(HFile handle, const void* ptr) {
    CFile* file = GetFile(handle);
    if (!file)
        return;
    ASSERTMSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERT(file->m_lockCount);
    // The count is unsigned: one unlock too many would wrap it to 4294967295.
    if (file->m_lockCount)
        --file->m_lockCount;
    ExeFileUnlock(ptr);
}

bool FileIsReady(HFile handle) {
    CFile* file = GetFile(handle);
    if (!file || !Consistent(file))
        return false;
    ASSERTMSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    return file->m_archive ? ExeFileIsReady(file->m_archive, file->m_fileId, file->m_stream)
                           : ExeFileStandaloneIsReady(file->m_standalone);
}

bool FileWrite(HFile handle, const void* data, uint32_t bytes) {
    CFile* file = GetFile(handle);
    // Writing nothing (null, 0) is an empty file, as the archive layer takes it.
    ASSERTMSG(data || !bytes, "buffer");
    if (!file || (!data && bytes) || !Consistent(file))
        return false;
    ASSERTMSG(file->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (!(file->m_flags & FILE_OPEN_WRITE))
        return false;
    if (file->m_archive) {
        // Catches an archive's own handle passed as a file: its id is 0.
        ASSERTMSG(file->m_fileId, "m_fileId");
        return ExeFileWrite(file->m_archive, file->m_fileId, file->m_stream, data, bytes, 0, &file->m_opened);
    } else {
        // Appending: the whole new contents are the old ones followed by the data.
        if (file->m_flags & FILE_OPEN_APPEND) {
            uint32_t oldBytes = 0;
            const void* old = ExeFileStandaloneIsReady(file->m_standalone)
                                  ? ExeFileStandaloneLock(file->m_standalone, &oldBytes)
                                  : nullptr;
            if (old) {
                // The data is joined in a buffer of its own, so the lock on the old contents can
                // end before the write starts. With 10 old bytes and 4 new ones, 14 are written.
                uint8_t* joined = new uint8_t[(size_t)oldBytes + bytes];
                __builtin_memcpy(joined, old, oldBytes);
                // data may be null when bytes is 0, and memcpy must not be given a null pointer
                // even for no bytes.
                if (bytes)
                    __builtin_memcpy(joined + oldBytes, data, bytes);
                ExeFileUnlock(old);
                ExeFileStandaloneWrite(file->m_standalone, joined, oldBytes + bytes, true);
                delete[] joined;
                return true;
            }
        }
        ExeFileStandaloneWrite(file->m_standalone, data, bytes, true);
        return true;
    }
}

bool FileWaitWritten(HFile handle) {
    CFile* file = GetFile(handle);
    if (!file || !Consistent(file))
        return false;
    ASSERTMSG(file->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (!(file->m_flags & FILE_OPEN_WRITE))
        return false;
    return file->m_archive ? ExeFileWaitWritten(file->m_archive, file->m_fileId, file->m_stream)
                           : ExeFileStandaloneWaitWritten(file->m_standalone);
}

uint64_t FileGetTime(const void* handle) {
    CFile* file = (CFile*)HandleGetObject(handle, HANDLE_KEY_FILE);
    ASSERTMSG(file, "filePtr");
    if (!file)
        return 0;
    // For a file inside an archive this is the time of the archive, not of the single file.
    return file->m_archive ? ExeFileArchiveGetTime(file->m_archive) : ExeFileStandaloneGetTime(file->m_standalone);
}

void* FileGetImpl(const void* handle) {
    CFile* file = (CFile*)HandleGetObject(handle, HANDLE_KEY_FILE);
    ASSERTMSG(file, "filePtr");
    if (!file)
        return nullptr;
    // The two results are unrelated types; the caller has to know which kind of handle it passed.
    return file->m_archive ? (void*)file->m_archive : (void*)file->m_standalone;
}

bool FileArchiveExists(HArchive archive, uint32_t fileId, uint8_t stream) {
    CFile* file = GetArchive(archive);
    ASSERT(fileId);
    return file && fileId && ExeFileExists(file->m_archive, fileId, stream);
}

bool FileArchiveExistsPath(HArchive archive, const char16_t* path) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    ASSERT(fileId);
    // A real path gives id 0 and so false, without a look at the disk.
    return fileId && FileArchiveExists(archive, fileId, stream);
}

bool FileArchiveDelete(HArchive archive, uint32_t fileId) {
    CFile* file = GetArchive(archive);
    ASSERT(fileId);
    return file && fileId && ExeFileDelete(file->m_archive, fileId);
}

bool FileArchiveGetIdRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    *lowest = 0;
    *highest = 0;
    // Both outputs are already 0 here, so they hold defined values when the archive or the id is
    // refused. Neither pointer may be null.
    CFile* file = GetArchive(archive);
    ASSERT(fileId);
    return file && fileId && ExeFileGetIdRange(file->m_archive, fileId, lowest, highest);
}

void FileArchiveSetAutoWriteBack(HArchive archive, bool on) {
    if (CFile* file = GetArchive(archive))
        ExeFileSetAutoWriteBack(file->m_archive, on);
}

bool FileDelete(const char16_t* path, uint32_t* error) {
    ASSERT(path);
    if (!path) {
        if (error)
            *error = 1;
        return false;
    }
    uint32_t localError = 0;
    bool done;
    // The stream is not asked for: deletion goes by id alone, so a three-character pseudo-path
    // acts like its first two characters.
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        CFile* archive = s_defaultArchive.load();
        ASSERTMSG(archive, "archivePtr");
        done = archive && ExeFileDelete(archive->m_archive, fileId);
        // Error 1 means no default archive, 2 that the archive did not delete the id.
        localError = done ? 0 : (archive ? 2 : 1);
    } else {
        char16_t full[MAX_PATH];
        if (!*path || !PathFromString(full, path, MAX_PATH)) {
            localError = 3;
            done = false;
        } else {
            done = ExeFileDeletePath(full, &localError);
        }
    }
    if (error)
        *error = localError;
    return done;
}
