// OsAnsi: the one UTF-16 entry point for every file, folder and window-text call.
//
// On this platform only the wide branch exists: every call takes Windows-style
// UTF-16 paths, maps them to POSIX at the path boundary (OsPath.h) and calls the
// system. Results and error codes keep their Windows meaning: failures return the
// documented failure value and leave a Windows error code (OS_ERROR_*) in the
// calling thread's OsGetLastError().
//
// Files: OsCreateFile turns the access rights and the creation disposition into open
// flags and the share mode into an flock lock on the open file: an open that shares
// nothing takes the lock exclusively, any other a shared lock; a conflict is a
// sharing violation, against other processes and other opens of this process alike.
//
// The error lines of this layer and of the path functions go through OsLogSeam,
// which hands them to the log.
#pragma once

#include <cstdint>

constexpr unsigned MAX_PATH = 260;

// ---- error codes (Windows values) and the thread's last error ----------------------
enum : uint32_t {
    OS_ERROR_SUCCESS = 0,
    OS_ERROR_INVALID_FUNCTION = 1,
    OS_ERROR_FILE_NOT_FOUND = 2,
    OS_ERROR_PATH_NOT_FOUND = 3,
    OS_ERROR_TOO_MANY_OPEN_FILES = 4,
    OS_ERROR_ACCESS_DENIED = 5,
    OS_ERROR_INVALID_HANDLE = 6,
    OS_ERROR_NOT_ENOUGH_MEMORY = 8,
    OS_ERROR_NO_MORE_FILES = 18,
    OS_ERROR_WRITE_PROTECT = 19,
    OS_ERROR_NOT_SAME_DEVICE = 17,
    OS_ERROR_SHARING_VIOLATION = 32,
    OS_ERROR_LOCK_VIOLATION = 33,
    OS_ERROR_HANDLE_EOF = 38,
    OS_ERROR_NOT_SUPPORTED = 50,
    OS_ERROR_BAD_NETPATH = 53,
    OS_ERROR_BAD_NET_NAME = 67,
    OS_ERROR_FILE_EXISTS = 80,
    OS_ERROR_INVALID_PARAMETER = 87,
    OS_ERROR_BROKEN_PIPE = 109,
    OS_ERROR_DISK_FULL = 112,
    OS_ERROR_INSUFFICIENT_BUFFER = 122,
    OS_ERROR_INVALID_NAME = 123,
    OS_ERROR_DIR_NOT_EMPTY = 145,
    OS_ERROR_BUSY = 170,
    OS_ERROR_ALREADY_EXISTS = 183,
    OS_ERROR_FILENAME_EXCED_RANGE = 206,
    OS_ERROR_DIRECTORY = 267,
    OS_ERROR_IO_DEVICE = 1117,
    OS_ERROR_NETWORK_UNREACHABLE = 1231,
    OS_ERROR_HOST_UNREACHABLE = 1232,
    OS_ERROR_CANT_ACCESS_DOMAIN_INFO = 1351,
};

uint32_t OsGetLastError();
void OsSetLastError(uint32_t error);
// The Windows code for an errno value (unknown values: OS_ERROR_INVALID_FUNCTION).
uint32_t OsErrorFromErrno(int error);

// ---- file attributes, access, sharing, creation --------------------------------------
enum : uint32_t {
    OS_FILE_ATTRIBUTE_READONLY = 0x1,
    OS_FILE_ATTRIBUTE_HIDDEN = 0x2, // a name with a leading dot
    OS_FILE_ATTRIBUTE_SYSTEM = 0x4, // devices, sockets and pipes
    OS_FILE_ATTRIBUTE_DIRECTORY = 0x10,
    OS_FILE_ATTRIBUTE_ARCHIVE = 0x20,
    OS_FILE_ATTRIBUTE_NORMAL = 0x80,
    OS_FILE_ATTRIBUTE_REPARSE_POINT = 0x400, // a symbolic link
    OS_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,

    OS_GENERIC_READ = 0x80000000,
    OS_GENERIC_WRITE = 0x40000000,

    OS_FILE_SHARE_READ = 1,
    OS_FILE_SHARE_WRITE = 2,
    OS_FILE_SHARE_DELETE = 4,

    OS_CREATE_NEW = 1,
    OS_CREATE_ALWAYS = 2,
    OS_OPEN_EXISTING = 3,
    OS_OPEN_ALWAYS = 4,
    OS_TRUNCATE_EXISTING = 5,
};

// A file opened by OsCreateFile is a POSIX file descriptor; -1 is no file.
typedef int OsFile;
constexpr OsFile OS_INVALID_FILE = -1;

// Find record: the wide result of OsFindFirstFile and OsFindNextFile.
struct OsFindData {
    uint32_t attributes;
    uint64_t creationTime;   // 100-ns units since 1601 (the status-change time)
    uint64_t lastAccessTime; // 100-ns units since 1601
    uint64_t lastWriteTime;  // 100-ns units since 1601
    uint64_t fileSize;
    char16_t fileName[MAX_PATH];
    char16_t alternateFileName[14]; // always empty
};
struct OsFindState;
typedef OsFindState* HOsFind; // null: the search failed

// ---- the calls -----------------------------------------------------------------------
bool OsCreateDirectory(const char16_t* path, void* security);
OsFile OsCreateFile(const char16_t* path, uint32_t access, uint32_t share, void* security, uint32_t creation,
                    uint32_t attributes, OsFile templateFile);
bool OsCloseFile(OsFile file);
bool OsRemoveDirectory(const char16_t* path);
bool OsDeleteFile(const char16_t* path);
// Fails with OS_ERROR_ALREADY_EXISTS when the new path exists.
bool OsMoveFile(const char16_t* existingPath, const char16_t* newPath);
bool OsSetFileAttributes(const char16_t* path, uint32_t attributes);
uint32_t OsGetFileAttributes(const char16_t* path);
// Lists the folder of pattern, matching names with the Windows wildcards (* and ?,
// without ASCII case); "." and ".." are listed as the system lists them.
HOsFind OsFindFirstFile(const char16_t* pattern, OsFindData* data);
bool OsFindNextFile(HOsFind find, OsFindData* data);
void OsFindClose(HOsFind find);
// The current directory (Windows form). Returns its length, or the capacity needed
// (terminator included) when it does not fit, or 0 on failure.
unsigned GetDir(unsigned chars, char16_t* dst);
bool OsSetCurrentDir(const char16_t* dir);
// The full path of path (relative to the current directory, "." and ".." removed,
// '\' separators); lexical, the file need not exist. Returns the length, or the
// capacity needed (terminator included) when it does not fit, or 0 on failure.
// filePart (may be null) receives the file-name part of dst, or null.
unsigned OsGetFullPathName(const char16_t* path, unsigned chars, char16_t* dst, char16_t** filePart);
// The program's executable (module is ignored: the program is one module). Returns
// the characters written; a path that does not fit is cut, with
// OS_ERROR_INSUFFICIENT_BUFFER.
unsigned GetModuleName(void* module, char16_t* dst, unsigned chars);
// The user's documents folder, created when missing. Length, or 0 and empty.
unsigned GetPersonalDir(unsigned chars, char16_t* dst);
// The temporary folder, ending with '\'. Length, or the capacity needed (terminator
// included) when it does not fit, or 0.
unsigned OsGetTempPath(unsigned chars, char16_t* dst);
// Window texts of the top-level windows (Platform/Window's ids).
unsigned OsGetWindowText(uint32_t window, char16_t* dst, unsigned chars);
bool OsSetWindowText(uint32_t window, const char16_t* text);
// The text of a dialog's child control (controlId > 0).
bool OsSetDlgItemText(uint32_t dialog, uint32_t controlId, const char16_t* text);
unsigned OsGetDlgItemText(uint32_t dialog, uint32_t controlId, char16_t* dst, unsigned chars);

// ---- other services ----------------------------------------------------------------
// The process's command line: argv joined with the Windows quoting rules.
const char16_t* OsGetCommandLine();
// Joins arguments (UTF-8) with the Windows quoting rules; returns the length written.
unsigned OsJoinCommandLine(char16_t* dst, unsigned chars, int argc, const char* const* argv);
// An environment variable of the process (UTF-8 names and values): its length, or 0
// with an empty dst when it is unset, empty or does not fit.
unsigned OsGetEnvironmentVariable(const char* name, char16_t* dst, unsigned chars);
// The system's text for an error code on one line (CR and LF become spaces).
void OsFormatError(uint32_t error, unsigned chars, char16_t* dst);
// Free bytes on the volume of path (0 on failure).
uint64_t OsGetDiskFreeSpace(const char16_t* path);
// 0: this is the only instance (and now owns the instance mutex); 1: the program
// must not go on (another instance's window was brought to the front, or the wait
// timed out, which sets *timedOut).
int OsCheckSingleInstance(const char16_t* title, bool* timedOut);
void DoNothing();

// A new empty file "<folder>\<prefix><six characters><suffix>" with a name no other
// file has (the program's temporary-file name); its path goes to dst. False with the
// thread's last error when none can be made.
bool OsCreateTempFile(const char16_t* folder, const char16_t* prefix, const char16_t* suffix, char16_t* dst,
                      unsigned dstChars);

// ---- test seams ----------------------------------------------------------------------
// Makes every OsCreateFile and OsCreateTempFile whose path holds pathPart (without
// ASCII case) fail with the Windows code of errno error; null or "" ends the fault.
// Tests run as root, where file modes never refuse anything.
void OsSetCreateFileFault(const char16_t* pathPart, int error);
// The system's message source behind OsFormatError (null restores it).
typedef bool (*OsErrorTextProc)(uint32_t error, char* dst, unsigned dstBytes);
void OsSetErrorTextProc(OsErrorTextProc proc);
// The free-space query behind OsGetDiskFreeSpace, given the POSIX path (null
// restores statvfs).
typedef bool (*OsFreeSpaceProc)(const char* posixPath, uint64_t* freeBytes);
void OsSetFreeSpaceProc(OsFreeSpaceProc proc);
// The clock of the single-instance wait (null restores the real one).
struct OsInstanceClock {
    uint32_t (*nowMs)();
    void (*sleepMs)(uint32_t ms);
};
void OsSetInstanceClock(const OsInstanceClock* clock);

// ---- the log seam --------------------------------------------------------------------
// Severity 2 is Error. Hands the line to the log (LogMsgAnsi); a hook (tests)
// sees every line first and may swallow it.
void OsLogSeam(int severity, const char* format, ...);
typedef bool (*OsLogSeamHook)(int severity, const char* text);
OsLogSeamHook OsSetLogSeamHook(OsLogSeamHook hook);
