// OsAnsi: the system calls behind the program's UTF-16 file, folder and window-text
// entry points, with Windows results and error codes. Paths cross the boundary of
// OsPathBoundary.cpp; every call leaves its error in the thread's last error.
#include "Base/Os/Posix/OsAnsi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsPathLocal.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Platform/Window/PlatWindow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Gives the program Windows-style file, search, path, command-line and text calls on top of POSIX
// ones. A file call typically maps its wide path into a stack buffer with Map, runs the system
// call, and turns errno into a Windows code through ErrorOf or OsErrorFromErrno, kept in
// t_lastError. A search runs from OsFindFirstFile through OsFindNextFile to OsFindClose, which
// frees its state. The hooks for create faults, error texts and free space are shared by the whole
// process, and of these only the create fault has a lock.
constexpr unsigned kPosixMax = 4096;

// One per thread, so a failure on another thread cannot replace the code this one is about to
// read. Some successful calls, such as OsCloseFile and OsFindNextFile, leave the old value, so
// look at a call's result before reading it.
thread_local uint32_t t_lastError;

inline bool IsSlash(char16_t c) {
    return c == '\\' || c == '/';
}

// The error of a failed lookup: a missing file in an existing folder is "file not
// found", a missing folder on the way "path not found".
uint32_t MissingError(const char* posix) {
    char parent[kPosixMax];
    StrCopyAnsi(parent, posix, sizeof(parent));
    char* slash = strrchr(parent, '/');
    if (!slash)
        return OS_ERROR_FILE_NOT_FOUND;
    // For "/name" the parent is the root, so its slash has to stay; "/a/b" is cut to "/a".
    if (slash == parent)
        slash[1] = 0;
    else
        *slash = 0;
    struct stat st;
    return (stat(parent, &st) == 0 && S_ISDIR(st.st_mode)) ? OS_ERROR_FILE_NOT_FOUND : OS_ERROR_PATH_NOT_FOUND;
}

// ENOENT does not tell which part of the path is missing, so MissingError looks at the parent
// folder. The errno comes in by value because that lookup can overwrite the global one.
uint32_t ErrorOf(int error, const char* posix) {
    if (error == ENOENT)
        return MissingError(posix);
    return OsErrorFromErrno(error);
}

// 100-ns units since 1601.
uint64_t FileTime(const timespec& t) {
    // The constant is the number of seconds from 1601 to 1970, so the start of 1970 gives
    // 116444736000000000. Dividing the nanoseconds by 100 drops what the unit cannot hold.
    return ((uint64_t)t.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)t.tv_nsec / 100;
}

bool IsHiddenName(const char* name) {
    return name[0] == '.' && strcmp(name, ".") && strcmp(name, "..");
}

// lstat describes a link itself, so a dangling link still has attributes; stat only adds the
// folder bit when the target is a folder. Devices, pipes and sockets count as system files. On
// failure errno is still the one from lstat, which OsGetFileAttributes relies on.
uint32_t Attributes(const char* posix, const char* name) {
    struct stat st;
    if (lstat(posix, &st) != 0)
        return OS_INVALID_FILE_ATTRIBUTES;
    uint32_t attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= OS_FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (stat(posix, &target) == 0 && S_ISDIR(target.st_mode))
            attributes |= OS_FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(st.st_mode)) {
        attributes |= OS_FILE_ATTRIBUTE_DIRECTORY;
    } else if (!S_ISREG(st.st_mode)) {
        attributes |= OS_FILE_ATTRIBUTE_SYSTEM;
    }
    // Judged by the owner's write bit alone, whoever runs the program; it is the bit
    // OsSetFileAttributes gives back when read-only is cleared.
    if (!(st.st_mode & S_IWUSR))
        attributes |= OS_FILE_ATTRIBUTE_READONLY;
    if (IsHiddenName(name))
        attributes |= OS_FILE_ATTRIBUTE_HIDDEN;
    // A plain writable file has no bits set and reads as NORMAL, so 0 is not a possible result.
    return attributes ? attributes : OS_FILE_ATTRIBUTE_NORMAL;
}

const char* LastName(const char* posix) {
    const char* slash = strrchr(posix, '/');
    return slash ? slash + 1 : posix;
}

// Maps a path; false leaves the boundary's error.
bool Map(const char16_t* path, char* posix) {
    return OsPathToPosix(path, posix, kPosixMax);
}

// The create fault of the tests: a path holding the part fails with the errno.
std::mutex s_createFaultLock;
char16_t s_createFaultPart[MAX_PATH];
int s_createFaultErrno;

// An empty part means that no fault is set. The error is stored here, so a caller only has to
// return its failure value.
bool CreateFault(const char16_t* path) {
    std::lock_guard<std::mutex> guard(s_createFaultLock);
    if (!s_createFaultPart[0] || !StrStrI(path, s_createFaultPart))
        return false;
    OsSetLastError(OsErrorFromErrno(s_createFaultErrno));
    return true;
}

} // namespace

// ---- errors ------------------------------------------------------------------------
uint32_t OsGetLastError() {
    return t_lastError;
}

void OsSetLastError(uint32_t error) {
    t_lastError = error;
}

namespace {
struct ErrnoMap {
    int error;
    uint32_t code;
};
// The table is read both ways: OsErrorFromErrno searches by errno, SystemErrorText by code. Where
// rows share a code the first one gives the text, so access denied reads as EACCES and not as
// EPERM or EISDIR. A new row for a code already listed belongs below the row whose text should be
// shown.
const ErrnoMap s_errnoMap[] = {
    {0, OS_ERROR_SUCCESS},
    {ENOENT, OS_ERROR_FILE_NOT_FOUND},
    {ENOTDIR, OS_ERROR_PATH_NOT_FOUND},
    {EMFILE, OS_ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, OS_ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, OS_ERROR_ACCESS_DENIED},
    {EPERM, OS_ERROR_ACCESS_DENIED},
    {EISDIR, OS_ERROR_ACCESS_DENIED},
    {EBADF, OS_ERROR_INVALID_HANDLE},
    {ENOMEM, OS_ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, OS_ERROR_WRITE_PROTECT},
    {EXDEV, OS_ERROR_NOT_SAME_DEVICE},
    {EWOULDBLOCK, OS_ERROR_SHARING_VIOLATION},
    {ENOTSUP, OS_ERROR_NOT_SUPPORTED},
    {EEXIST, OS_ERROR_ALREADY_EXISTS},
    {EINVAL, OS_ERROR_INVALID_PARAMETER},
    {EPIPE, OS_ERROR_BROKEN_PIPE},
    {ENOSPC, OS_ERROR_DISK_FULL},
    {EDQUOT, OS_ERROR_DISK_FULL},
    {ENAMETOOLONG, OS_ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, OS_ERROR_DIR_NOT_EMPTY},
    {EBUSY, OS_ERROR_BUSY},
    {EIO, OS_ERROR_IO_DEVICE},
    {ELOOP, OS_ERROR_PATH_NOT_FOUND},
    {ENETUNREACH, OS_ERROR_NETWORK_UNREACHABLE},
    {EHOSTUNREACH, OS_ERROR_HOST_UNREACHABLE},
};
} // namespace

// An errno without a row becomes OS_ERROR_INVALID_FUNCTION, so an unknown failure cannot read as
// success.
uint32_t OsErrorFromErrno(int error) {
    for (const ErrnoMap& m : s_errnoMap)
        if (m.error == error)
            return m.code;
    return OS_ERROR_INVALID_FUNCTION;
}

// ---- files and folders -------------------------------------------------------------
bool OsCreateDirectory(const char16_t* path, void* security) {
    char posix[kPosixMax];
    if (!Map(path, posix))
        return false;
    if (mkdir(posix, OS_PATH_MODE_FOLDER) != 0) {
        // mkdir makes one level only, so ENOENT means that a parent is missing. The table would
        // call that "file not found".
        OsSetLastError(errno == ENOENT ? OS_ERROR_PATH_NOT_FOUND : OsErrorFromErrno(errno));
        return false;
    }
    OsSetLastError(0);
    return true;
}

// Maps the path, opens by creation mode, takes the lock and only then empties the file, so a
// caller turned away by the lock leaves the content whole. The result is a plain descriptor, and
// closing it releases the lock. security and templateFile are ignored.
OsFile OsCreateFile(const char16_t* path, uint32_t access, uint32_t share, void* security, uint32_t creation,
                    uint32_t attributes, OsFile templateFile) {
    char posix[kPosixMax];
    if (!Map(path, posix))
        return OS_INVALID_FILE;
    if (CreateFault(path))
        return OS_INVALID_FILE;
    int mode = O_RDONLY;
    if ((access & OS_GENERIC_READ) && (access & OS_GENERIC_WRITE))
        mode = O_RDWR;
    else if (access & OS_GENERIC_WRITE)
        mode = O_WRONLY;
    mode |= O_CLOEXEC;
    // Counts only when this call creates the file; the process umask is still taken off.
    mode_t permissions = (attributes & OS_FILE_ATTRIBUTE_READONLY) ? 0444 : OS_PATH_MODE_DATA;
    bool truncate = false, existed = false;
    int fd = -1;
    switch (creation) {
        case OS_CREATE_NEW:
            fd = open(posix, mode | O_CREAT | O_EXCL, permissions);
            // An exclusive create has a code of its own here; the table would turn EEXIST into
            // OS_ERROR_ALREADY_EXISTS.
            if (fd < 0 && errno == EEXIST) {
                OsSetLastError(OS_ERROR_FILE_EXISTS);
                return OS_INVALID_FILE;
            }
            break;
        case OS_CREATE_ALWAYS:
        case OS_OPEN_ALWAYS:
            // Open what is there first, so an existing file is reported as such and
            // is not emptied before its share lock has been taken.
            for (int tries = 0; tries < 8 && fd < 0; ++tries) {
                fd = open(posix, mode);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                if (errno != ENOENT)
                    break;
                // Another process may create or delete the file between the two opens. ENOENT from
                // the first leads here, and EEXIST from this one sends the loop back to the first.
                // A dangling link gives exactly that pair each time, so the limit of eight tries
                // is what ends the loop.
                fd = open(posix, mode | O_CREAT | O_EXCL, permissions);
                if (fd < 0 && errno != EEXIST)
                    break;
            }
            // A file this call has just created is empty already, so only one that was there
            // before needs truncating.
            truncate = creation == OS_CREATE_ALWAYS && existed;
            break;
        case OS_OPEN_EXISTING:
            fd = open(posix, mode);
            break;
        case OS_TRUNCATE_EXISTING:
            // ftruncate needs a descriptor open for writing, so the request is refused before
            // anything is opened.
            if (!(access & OS_GENERIC_WRITE)) {
                OsSetLastError(OS_ERROR_INVALID_PARAMETER);
                return OS_INVALID_FILE;
            }
            fd = open(posix, mode);
            truncate = true;
            break;
        default:
            OsSetLastError(OS_ERROR_INVALID_PARAMETER);
            return OS_INVALID_FILE;
    }
    if (fd < 0) {
        OsSetLastError(ErrorOf(errno, posix));
        return OS_INVALID_FILE;
    }
    struct stat st;
    // open accepts a folder for reading, so folders are turned away here with the code Windows
    // gives for them.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        OsSetLastError(OS_ERROR_ACCESS_DENIED);
        return OS_INVALID_FILE;
    }
    // A share of 0 asks for an exclusive lock, any other value for a shared one, whichever bits it
    // holds. LOCK_NB makes a clash fail at once instead of waiting. flock is advisory: it holds
    // back only those who also call flock.
    if (flock(fd, (share ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        int error = errno;
        close(fd);
        OsSetLastError(error == EWOULDBLOCK ? OS_ERROR_SHARING_VIOLATION : OsErrorFromErrno(error));
        return OS_INVALID_FILE;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        OsSetLastError(OsErrorFromErrno(error));
        return OS_INVALID_FILE;
    }
    // A success can carry news too: OS_ERROR_ALREADY_EXISTS tells a create-always or open-always
    // caller that the file was there before.
    OsSetLastError(existed ? (uint32_t)OS_ERROR_ALREADY_EXISTS : 0u);
    return fd;
}

bool OsCloseFile(OsFile file) {
    if (file < 0 || close(file) != 0) {
        OsSetLastError(OS_ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool OsRemoveDirectory(const char16_t* path) {
    char posix[kPosixMax];
    if (!Map(path, posix))
        return false;
    struct stat st;
    // A symbolic link to a folder is removed as the link, as a reparse point is.
    int result = (lstat(posix, &st) == 0 && S_ISLNK(st.st_mode)) ? unlink(posix) : rmdir(posix);
    if (result != 0) {
        int error = errno;
        // ENOTDIR mostly means that the path names a file, which has its own code; the table would
        // report "path not found".
        OsSetLastError(error == ENOTDIR ? OS_ERROR_DIRECTORY : ErrorOf(error, posix));
        return false;
    }
    OsSetLastError(0);
    return true;
}

bool OsDeleteFile(const char16_t* path) {
    char posix[kPosixMax];
    if (!Map(path, posix))
        return false;
    struct stat st;
    // lstat and not stat, so a link to a folder passes this test and is deleted as a link.
    if (lstat(posix, &st) == 0 && S_ISDIR(st.st_mode)) {
        OsSetLastError(OS_ERROR_ACCESS_DENIED);
        return false;
    }
    if (unlink(posix) != 0) {
        OsSetLastError(ErrorOf(errno, posix));
        return false;
    }
    OsSetLastError(0);
    return true;
}

bool OsMoveFile(const char16_t* existingPath, const char16_t* newPath) {
    char from[kPosixMax], to[kPosixMax];
    if (!Map(existingPath, from) || !Map(newPath, to))
        return false;
    struct stat st;
    if (lstat(from, &st) != 0) {
        OsSetLastError(ErrorOf(errno, from));
        return false;
    }
    // rename would silently replace an existing target, while this call has to refuse. lstat makes
    // even a dangling link count as taken.
    if (lstat(to, &st) == 0) {
        OsSetLastError(OS_ERROR_ALREADY_EXISTS);
        return false;
    }
    if (rename(from, to) != 0) {
        // The source was found just above, so a missing entry is looked for on the target's side.
        OsSetLastError(ErrorOf(errno, to));
        return false;
    }
    OsSetLastError(0);
    return true;
}

bool OsSetFileAttributes(const char16_t* path, uint32_t attributes) {
    char posix[kPosixMax];
    if (!Map(path, posix))
        return false;
    struct stat st;
    // stat and chmod both follow links, so the change reaches the link's target, whereas
    // OsGetFileAttributes describes the link itself.
    if (stat(posix, &st) != 0) {
        OsSetLastError(ErrorOf(errno, posix));
        return false;
    }
    // Only the read-only bit has a POSIX meaning; hidden follows the name.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes the write bit from owner, group and others, but clearing it returns
    // only the owner's: 0666 becomes 0444 and then 0644.
    mode = (attributes & OS_FILE_ATTRIBUTE_READONLY) ? (mode & ~(mode_t)0222) : (mode | S_IWUSR);
    if (chmod(posix, mode) != 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return false;
    }
    OsSetLastError(0);
    return true;
}

uint32_t OsGetFileAttributes(const char16_t* path) {
    char posix[kPosixMax];
    if (!Map(path, posix))
        return OS_INVALID_FILE_ATTRIBUTES;
    uint32_t attributes = Attributes(posix, LastName(posix));
    OsSetLastError(attributes == OS_INVALID_FILE_ATTRIBUTES ? ErrorOf(errno, posix) : 0);
    return attributes;
}

// ---- finding files -----------------------------------------------------------------
struct OsFindState {
    DIR* m_dir;
    // Kept in POSIX form because readdir gives bare names, and NextMatch needs the folder to build
    // the full path of every entry it looks up.
    char m_folder[kPosixMax];
    char16_t m_pattern[MAX_PATH];
};

namespace {

// Folds ASCII letters only, so other letters have to match in the same case.
inline char16_t Fold(char16_t c) {
    return (c >= 'A' && c <= 'Z') ? (char16_t)(c + 32) : c;
}

// Matches without recursion by remembering the last star. On a mismatch the pattern returns to
// just behind that star and the star takes in one more character. With "a*bc" and "abbc", the star
// first stands for nothing and 'c' fails against the second 'b'; resume moves on one, the star
// takes the first 'b', and "bc" matches.
bool WildMatch(const char16_t* pattern, const char16_t* name) {
    const char16_t* star = nullptr;
    const char16_t* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            while (*pattern == '*')
                ++pattern;
            star = pattern;
            resume = name;
        } else if (*pattern == '?' || (*pattern && Fold(*pattern) == Fold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing.
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

// Windows wildcards: "*.*" and "name.*" also match names without a dot.
bool NameMatches(const char16_t* pattern, const char16_t* name) {
    if (WildMatch(pattern, name))
        return true;
    unsigned n = StrLen(pattern);
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' && !StrChr(name, u'.')) {
        char16_t shorter[MAX_PATH];
        // The size n - 1 counts the terminator, so two characters go: "name.*" has n = 6 and
        // becomes "name", and "*.*" becomes "*".
        StrCopy(shorter, pattern, n - 1);
        return WildMatch(shorter, name);
    }
    return false;
}

bool NextMatch(OsFindState* state, OsFindData* data) {
    // Carries on where the last call stopped. Entries that do not match or cannot be looked up are
    // passed over, so false means the listing has ended. "." and ".." are not filtered out, so a
    // pattern such as "*" reports them too.
    while (dirent* e = readdir(state->m_dir)) {
        char16_t name[MAX_PATH];
        unsigned bytes = (unsigned)strlen(e->d_name);
        unsigned n = OsStrToWideCp(OS_CP_UTF8, name, e->d_name, MAX_PATH);
        // Fewer units than bytes is normal, as a two-byte letter becomes one unit. Only together
        // with a full buffer does it mean that the name was cut.
        if (n < bytes && n + 1 >= MAX_PATH)
            continue; // longer than a name can be in the program's model
        if (!NameMatches(state->m_pattern, name))
            continue;
        char posix[kPosixMax];
        int len = snprintf(posix, sizeof(posix), "%s/%s", state->m_folder, e->d_name);
        if (len <= 0 || (unsigned)len >= sizeof(posix))
            continue;
        struct stat st;
        if (lstat(posix, &st) != 0)
            continue; // gone since it was listed
        MemZero(data, sizeof(*data));
        data->attributes = Attributes(posix, e->d_name);
        // struct stat has no time of birth, so the inode's change time stands in for it.
        data->creationTime = FileTime(st.st_ctim);
        data->lastAccessTime = FileTime(st.st_atim);
        data->lastWriteTime = FileTime(st.st_mtim);
        data->fileSize = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
        StrCopy(data->fileName, name, MAX_PATH);
        return true;
    }
    return false;
}

} // namespace

HOsFind OsFindFirstFile(const char16_t* pattern, OsFindData* data) {
    const char16_t* name = pattern;
    // Finds where the last part begins: "C:\data\*.txt" splits into "C:\data\" and "*.txt", and
    // "C:*.txt" into "C:" and "*.txt".
    for (const char16_t* p = pattern; *p; ++p)
        if (IsSlash(*p) || *p == ':')
            name = p + 1;
    char16_t folder[MAX_PATH];
    unsigned folderChars = (unsigned)(name - pattern);
    if (folderChars + 1 > MAX_PATH || StrLen(name) + 1 > MAX_PATH) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // The size includes the terminator: for "C:\data\" folderChars is 8, and a size of 9 copies
    // all eight characters.
    StrCopy(folder, pattern, folderChars + 1);
    if (!folderChars)
        StrCopy(folder, u".", MAX_PATH);
    OsFindState* state = new OsFindState;
    if (!Map(folder, state->m_folder)) {
        delete state;
        OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // A pattern that ends in a slash or colon has no name part and lists the whole folder.
    StrCopy(state->m_pattern, *name ? name : u"*", MAX_PATH);
    state->m_dir = opendir(state->m_folder);
    if (!state->m_dir) {
        int error = errno;
        delete state;
        OsSetLastError(error == ENOENT || error == ENOTDIR ? OS_ERROR_PATH_NOT_FOUND : OsErrorFromErrno(error));
        return nullptr;
    }
    // The first match is fetched here, so a search that finds nothing returns null and leaves the
    // caller nothing to close. The error is set after the clean-up so that it is the one that
    // stays.
    if (!NextMatch(state, data)) {
        OsFindClose(state);
        OsSetLastError(OS_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    OsSetLastError(0);
    return state;
}

bool OsFindNextFile(HOsFind find, OsFindData* data) {
    ASSERT(find);
    if (!find) {
        OsSetLastError(OS_ERROR_INVALID_HANDLE);
        return false;
    }
    // Reaching the end does not free the search; the caller still has to pass it to OsFindClose.
    if (!NextMatch(find, data)) {
        OsSetLastError(OS_ERROR_NO_MORE_FILES);
        return false;
    }
    return true;
}

void OsFindClose(HOsFind find) {
    if (!find)
        return;
    closedir(find->m_dir);
    delete find;
}

// ---- current directory and full paths --------------------------------------------
unsigned GetDir(unsigned chars, char16_t* dst) {
    // On success the result is the length without the terminator. If dst is too small it is the
    // size needed with the terminator, and dst is left untouched, so a result below chars means
    // success. 0 is a failure.
    char posix[kPosixMax];
    if (!getcwd(posix, sizeof(posix))) {
        OsSetLastError(OsErrorFromErrno(errno));
        return 0;
    }
    char16_t wide[kPosixMax];
    if (!OsPathFromPosix(posix, wide, kPosixMax))
        return 0;
    unsigned n = StrLen(wide);
    if (n + 1 > chars)
        return n + 1;
    StrCopy(dst, wide, chars);
    OsSetLastError(0);
    return n;
}

bool OsSetCurrentDir(const char16_t* dir) {
    ASSERT(dir);
    if (!dir)
        return false;
    char posix[kPosixMax];
    if (!Map(dir, posix))
        return false;
    if (chdir(posix) != 0) {
        OsSetLastError(ErrorOf(errno, posix));
        return false;
    }
    OsSetLastError(0);
    return true;
}

unsigned OsGetFullPathName(const char16_t* path, unsigned chars, char16_t* dst, char16_t** filePart) {
    if (filePart)
        *filePart = nullptr;
    char16_t cwd[kPosixMax];
    unsigned cwdLength = GetDir(kPosixMax, cwd);
    if (!cwdLength || cwdLength >= kPosixMax)
        return 0;
    char16_t full[kPosixMax];
    unsigned n = OsFullPathIn(cwd, path, full, kPosixMax);
    if (!n) {
        // OsFullPathIn reports a failure only as 0, so the code is chosen from the input: an empty
        // or null path is an invalid name, and any other is taken to be too long.
        OsSetLastError(path && *path ? OS_ERROR_FILENAME_EXCED_RANGE : OS_ERROR_INVALID_NAME);
        return 0;
    }
    if (n + 1 > chars)
        return n + 1;
    StrCopy(dst, full, chars);
    if (filePart) {
        // filePart points into dst and is valid only as long as that buffer. A path ending in a
        // backslash has no last part and gives null.
        char16_t* last = dst;
        for (char16_t* p = dst; *p; ++p)
            if (*p == '\\')
                last = p + 1;
        *filePart = *last ? last : nullptr;
    }
    OsSetLastError(0);
    return n;
}

namespace {

// Takes the running program's path from /proc, then fits it to the machine root when one is set. A
// program outside the root is reported as if it lay directly in it: with root "/srv/m",
// "/opt/g/run" becomes "/srv/m/run", while "/srv/m/bin/run" stays as it is.
bool ProgramPosix(char* dst, unsigned dstBytes) {
    char exe[kPosixMax];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return false;
    }
    exe[n] = 0;
    char root[kPosixMax], real[kPosixMax];
    // The kernel's path has its links resolved, so the root must be resolved as well before the
    // two can be compared.
    if (OsPathGetMachineRoot(root, sizeof(root)) && realpath(root, real)) {
        size_t r = strlen(real);
        // The character after the prefix must be a slash, or "/srv/m2/run" would count as lying
        // under "/srv/m".
        if (strncmp(exe, real, r) != 0 || exe[r] != '/') {
            // The program's folder is the machine root itself.
            int len = snprintf(dst, dstBytes, "%s/%s", real, LastName(exe));
            return len > 0 && (unsigned)len < dstBytes;
        }
    }
    return snprintf(dst, dstBytes, "%s", exe) < (int)dstBytes;
}

} // namespace

unsigned GetModuleName(void* module, char16_t* dst, unsigned chars) {
    if (!chars)
        return 0;
    dst[0] = 0;
    char posix[kPosixMax];
    char16_t wide[kPosixMax];
    if (!ProgramPosix(posix, sizeof(posix)) || !OsPathFromPosix(posix, wide, kPosixMax))
        return 0;
    unsigned n = StrCopyCount(dst, wide, chars);
    // A cut name returns chars, not the size needed, so a caller knows the name is whole when the
    // result is below chars.
    if (n < StrLen(wide)) {
        OsSetLastError(OS_ERROR_INSUFFICIENT_BUFFER);
        return chars;
    }
    OsSetLastError(0);
    return n;
}

namespace {

// The XDG documents folder: the environment, then user-dirs.dirs, then ~/Documents.
bool DocumentsPosix(char* dst, unsigned dstBytes) {
    char root[kPosixMax];
    // With a machine root set, neither the environment nor the user's configuration is asked.
    if (OsPathGetMachineRoot(root, sizeof(root)))
        return OsPathGetMachineFolder("Documents", nullptr, dst, dstBytes);
    const char* home = getenv("HOME");
    if (!home || !*home)
        home = "/root";
    const char* env = getenv("XDG_DOCUMENTS_DIR");
    char path[kPosixMax];
    path[0] = 0;
    if (env && *env) {
        snprintf(path, sizeof(path), "%s", env);
    } else {
        const char* config = getenv("XDG_CONFIG_HOME");
        char dirs[kPosixMax];
        if (config && *config)
            snprintf(dirs, sizeof(dirs), "%s/user-dirs.dirs", config);
        else
            snprintf(dirs, sizeof(dirs), "%s/.config/user-dirs.dirs", home);
        if (FILE* f = fopen(dirs, "r")) {
            char line[1024];
            // The loop does not stop at a match, so the last such line in the file wins.
            while (fgets(line, sizeof(line), f)) {
                const char* key = "XDG_DOCUMENTS_DIR=\"";
                if (strncmp(line, key, strlen(key)) != 0)
                    continue;
                char* value = line + strlen(key);
                char* quote = strchr(value, '"');
                if (quote)
                    *quote = 0;
                // The file may write the home folder as "$HOME". The five characters are skipped
                // and the real folder put in front: with home "/home/u", "$HOME/Docs" gives
                // "/home/u/Docs".
                if (!strncmp(value, "$HOME", 5))
                    snprintf(path, sizeof(path), "%s%s", home, value + 5);
                else
                    snprintf(path, sizeof(path), "%s", value);
            }
            fclose(f);
        }
    }
    if (!path[0])
        snprintf(path, sizeof(path), "%s/Documents", home);
    return OsPathGetMachineFolder("Documents", path, dst, dstBytes);
}

bool TempPosix(char* dst, unsigned dstBytes) {
    const char* tmp = getenv("TMPDIR");
    return OsPathGetMachineFolder("tmp", tmp && *tmp ? tmp : "/tmp", dst, dstBytes);
}

} // namespace

unsigned OsGetEnvironmentVariable(const char* name, char16_t* dst, unsigned chars) {
    if (!chars)
        return 0;
    dst[0] = 0;
    const char* value = name ? getenv(name) : nullptr;
    // Missing, empty and too long all give 0 and "", and the last error is not set. The length is
    // tested in bytes, and UTF-8 has at least as many bytes as UTF-16 has units, so a value that
    // passes fits; one with many non-ASCII letters may be refused although it would have fitted.
    if (!value || !*value || strlen(value) >= chars)
        return 0;
    const unsigned length = StrFromUtf8(dst, value, chars);
    if (!length || length >= chars) {
        dst[0] = 0;
        return 0;
    }
    return length;
}

unsigned GetPersonalDir(unsigned chars, char16_t* dst) {
    ASSERTMSG(chars >= MAX_PATH, "chars>=MAX_PATH");
    if (!chars)
        return 0;
    dst[0] = 0;
    char posix[kPosixMax];
    char16_t wide[kPosixMax];
    if (!DocumentsPosix(posix, sizeof(posix))) {
        OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Unlike GetDir, a buffer that is too small gives 0 and an error here, not the size needed.
    if (!OsPathFromPosix(posix, wide, kPosixMax) || StrLen(wide) + 1 > chars) {
        OsSetLastError(OS_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    OsSetLastError(0);
    return StrCopyCount(dst, wide, chars);
}

unsigned OsGetTempPath(unsigned chars, char16_t* dst) {
    char posix[kPosixMax];
    char16_t wide[kPosixMax];
    // The wide call is told one unit less than the buffer holds, which leaves room for the
    // backslash added below.
    if (!TempPosix(posix, sizeof(posix) - 1) || !OsPathFromPosix(posix, wide, kPosixMax - 1)) {
        OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
        return 0;
    }
    unsigned n = StrLen(wide);
    if (!n || wide[n - 1] != '\\') {
        wide[n++] = '\\';
        wide[n] = 0;
    }
    // The size needed, with the terminator, which tells the caller to come back with a larger
    // buffer; dst has not been touched.
    if (n + 1 > chars)
        return n + 1;
    OsSetLastError(0);
    return StrCopyCount(dst, wide, chars);
}

// ---- window texts ---------------------------------------------------------------------
unsigned OsGetWindowText(uint32_t window, char16_t* dst, unsigned chars) {
    ASSERT(chars);
    if (!chars)
        return 0;
    return PlatWindowGetTitle(window, dst, chars);
}

bool OsSetWindowText(uint32_t window, const char16_t* text) {
    return PlatWindowSetTitle(window, text);
}

bool OsSetDlgItemText(uint32_t dialog, uint32_t controlId, const char16_t* text) {
    return PlatWindowSetItemText(dialog, controlId, text);
}

unsigned OsGetDlgItemText(uint32_t dialog, uint32_t controlId, char16_t* dst, unsigned chars) {
    return PlatWindowGetItemText(dialog, controlId, dst, chars);
}

// ---- command line -----------------------------------------------------------------------
unsigned OsJoinCommandLine(char16_t* dst, unsigned chars, int argc, const char* const* argv) {
    if (!chars)
        return 0;
    unsigned n = 0;
    auto put = [&](char16_t c) {
        // Characters that do not fit are dropped and one unit is kept for the terminator, so a
        // long line is cut and not refused.
        if (n + 1 < chars)
            dst[n++] = c;
    };
    for (int i = 0; i < argc; ++i) {
        if (i)
            put(' ');
        unsigned bytes = (unsigned)strlen(argv[i]);
        char16_t* arg = (char16_t*)MEM_ALLOC((bytes + 1) * sizeof(char16_t), 0);
        OsStrToWideCp(OS_CP_UTF8, arg, argv[i], bytes + 1);
        // An empty argument needs quotes too, or it would vanish between two spaces.
        bool quote = !*arg;
        for (const char16_t* p = arg; *p; ++p)
            if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '"')
                quote = true;
        if (!quote) {
            for (const char16_t* p = arg; *p; ++p)
                put(*p);
        } else {
            // Backslashes double only before a quote (and before the closing one).
            put('"');
            // Counts each run of backslashes first, because how they are written depends on what
            // follows: before an ordinary character they stay as they are, so "C:\a b" keeps its
            // single backslash.
            for (const char16_t* p = arg;; ++p) {
                unsigned slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                if (!*p) {
                    // The closing quote comes next, so the run is doubled to keep that quote from
                    // being escaped: the argument "a b\" ends in two backslashes and then the
                    // quote.
                    for (unsigned k = 0; k < 2 * slashes; ++k)
                        put('\\');
                    break;
                }
                if (*p == '"') {
                    // Doubled, plus one more to escape the quote itself: a backslash and a quote
                    // become three backslashes and a quote.
                    for (unsigned k = 0; k < 2 * slashes + 1; ++k)
                        put('\\');
                } else {
                    for (unsigned k = 0; k < slashes; ++k)
                        put('\\');
                }
                put(*p);
            }
            put('"');
        }
        MemFree(arg);
    }
    dst[n] = 0;
    return n;
}

const char16_t* OsGetCommandLine() {
    static char16_t* s_commandLine;
    static std::once_flag s_once;
    // Built once, even when several threads ask at the same time, and not freed, so the pointer
    // stays valid until the program ends.
    std::call_once(s_once, [] {
        // argv as the kernel keeps it: NUL-separated in /proc/self/cmdline.
        char buffer[65536];
        size_t total = 0;
        if (FILE* f = fopen("/proc/self/cmdline", "rb")) {
            total = fread(buffer, 1, sizeof(buffer) - 1, f);
            fclose(f);
        }
        // Ends the last argument even when the buffer was filled, so strlen in the loop below
        // stays inside it.
        buffer[total] = 0;
        const char* argv[1024];
        int argc = 0;
        for (size_t i = 0; i < total && argc < 1024; i += strlen(buffer + i) + 1)
            argv[argc++] = buffer + i;
        // Room for the worst case: each byte doubled by escaping, two quotes for each argument,
        // and the terminator. The doubled NUL bytes cover the spaces between arguments. A single
        // argument of one quote mark has total 2, which gives 7 units, and needs 5.
        unsigned chars = (unsigned)(2 * total + 2 * argc + 1);
        s_commandLine = (char16_t*)MEM_ALLOC(chars * sizeof(char16_t), 0);
        OsJoinCommandLine(s_commandLine, chars, argc, argv);
    });
    return s_commandLine;
}

// ---- error texts --------------------------------------------------------------------------
namespace {

OsErrorTextProc s_errorTextProc;

bool SystemErrorText(uint32_t error, char* dst, unsigned dstBytes) {
    for (const ErrnoMap& m : s_errnoMap) {
        if (m.code != error)
            continue;
        if (m.error == EWOULDBLOCK)
            break; // the system's text says nothing of sharing
        char buffer[256];
        // This is the GNU strerror_r, which returns the text and may leave the buffer unused, so
        // the result is what must be read.
        const char* text = strerror_r(m.error, buffer, sizeof(buffer));
        snprintf(dst, dstBytes, "%s.\r\n", text);
        return true;
    }
    if (error == OS_ERROR_SHARING_VIOLATION) {
        snprintf(dst, dstBytes, "The process cannot access the file because it is being used by another process.\r\n");
        return true;
    }
    return false;
}

} // namespace

void OsSetErrorTextProc(OsErrorTextProc proc) {
    s_errorTextProc = proc;
}

void OsFormatError(uint32_t error, unsigned chars, char16_t* dst) {
    ASSERT(chars);
    if (!chars)
        return;
    char narrow[1024];
    narrow[0] = 0;
    // The hook replaces the system's texts altogether; where it returns false, the "Unknown error"
    // line is used, not SystemErrorText.
    OsErrorTextProc proc = s_errorTextProc ? s_errorTextProc : SystemErrorText;
    if (!proc(error, narrow, sizeof(narrow)))
        snprintf(narrow, sizeof(narrow), "Unknown error %#x", error);
    OsStrToWide(dst, narrow, chars);
    // The system texts end in a line break. Turned into spaces, the message can stand within a
    // line, with two spaces left at its end.
    for (char16_t* p = dst; *p; ++p)
        if (*p == '\r' || *p == '\n')
            *p = ' ';
}

// ---- free space ---------------------------------------------------------------------------
namespace {

OsFreeSpaceProc s_freeSpaceProc;

bool StatvfsFree(const char* posix, uint64_t* freeBytes) {
    struct statvfs st;
    if (statvfs(posix, &st) != 0)
        return false;
    // f_bavail leaves out the blocks reserved for the superuser, while f_bfree counts them. Both
    // are in units of f_frsize, and the smaller of the two is reported.
    uint64_t caller = (uint64_t)st.f_bavail * st.f_frsize;
    uint64_t total = (uint64_t)st.f_bfree * st.f_frsize;
    *freeBytes = caller < total ? caller : total;
    return true;
}

} // namespace

void OsSetFreeSpaceProc(OsFreeSpaceProc proc) {
    s_freeSpaceProc = proc;
}

uint64_t OsGetDiskFreeSpace(const char16_t* path) {
    char16_t root[MAX_PATH + 1];
    // At most MAX_PATH - 1 characters are copied, so the array's extra unit leaves room for both
    // the backslash and the terminator.
    StrCopy(root, path, MAX_PATH);
    unsigned n = StrLen(root);
    if (!n || root[n - 1] != '\\') {
        root[n++] = '\\';
        root[n] = 0;
    }
    char posix[kPosixMax];
    if (!Map(root, posix))
        return 0;
    uint64_t freeBytes = 0;
    OsFreeSpaceProc proc = s_freeSpaceProc ? s_freeSpaceProc : StatvfsFree;
    // A result of 0 can mean a full disk as well as a failure, and a success does not reset the
    // last error. The code is taken from errno, so a replacement proc that fails should set it.
    if (!proc(posix, &freeBytes)) {
        OsSetLastError(ErrorOf(errno, posix));
        return 0;
    }
    return freeBytes;
}

void DoNothing() {}

// Creates an empty file with a unique name and returns that name in dst. The file is left in
// place, which keeps the name taken until the caller opens or deletes it. dst is emptied first, so
// it reads "" when an argument is missing or the file cannot be created.
bool OsCreateTempFile(const char16_t* folder, const char16_t* prefix, const char16_t* suffix, char16_t* dst,
                      unsigned dstChars) {
    if (dst && dstChars)
        dst[0] = 0;
    char16_t pattern[MAX_PATH];
    char posix[kPosixMax];
    char narrowSuffix[64];
    if (!folder || !prefix || !suffix || !dst) {
        OsSetLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    StrToUtf8(narrowSuffix, suffix, sizeof(narrowSuffix));
    const unsigned folderChars = StrLen(folder);
    const bool separator = folderChars && (folder[folderChars - 1] == '\\' || folder[folderChars - 1] == '/');
    StrPrintf(pattern, MAX_PATH, separator ? u"%s%sXXXXXX%s" : u"%s\\%sXXXXXX%s", folder, prefix, suffix);
    // The fault is tested on the pattern, so its part can match the folder, prefix or suffix but
    // not the letters filled in later.
    if (CreateFault(pattern) || !Map(pattern, posix))
        return false;
    // mkstemps replaces the six X in place and has to be told how many bytes follow them, hence
    // the suffix in UTF-8: ".tmp" gives 4.
    int fd = mkstemps(posix, (int)strlen(narrowSuffix));
    if (fd < 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return false;
    }
    close(fd);
    if (!OsPathFromPosix(posix, dst, dstChars)) {
        // The caller could not be told the name, so the new file is removed and not left behind.
        unlink(posix);
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

void OsSetCreateFileFault(const char16_t* pathPart, int error) {
    std::lock_guard<std::mutex> guard(s_createFaultLock);
    // A null part clears the fault. Part and errno change under one lock, so CreateFault cannot
    // see the new part with the old errno.
    StrCopy(s_createFaultPart, pathPart ? pathPart : u"", MAX_PATH);
    s_createFaultErrno = error;
}
