// OsPath: composing and splitting paths, full and relative paths, directory chains,
// finding files, the program's and the user's folders, and the path boundary.
//
// Inside, the program keeps the Windows path model: UTF-16, at most MAX_PATH (260)
// characters with the terminator, '\' composed and '/' accepted, names compared
// without ASCII case. The boundary maps it to POSIX:
// - the drive C: stands for the POSIX root, so C:\home\u\Qv.exe and /home/u/Qv.exe
//   name the same file; a path without a drive is rooted the same way; other drives
//   and UNC names do not exist here;
// - names are UTF-8; names the program creates keep their case, and a lookup that
//   misses falls back, component by component, to a name equal without ASCII case;
// - every machine location (program folder, documents, temp, named mutexes, the
//   window list) lies under QV_ROOT when that is set: the program folder is QV_ROOT
//   itself unless the executable already lies under it.
// Functions that fill a buffer truncate, always terminate, and leave it empty on
// failure; failures are logged at severity Error through OsLogSeam.
#pragma once

#include "Base/Os/Posix/OsAnsi.h"

#include <cstdint>
#include <cstdio>

template <class T>
class TArray;

// ---- the boundary --------------------------------------------------------------------
// Modes of what the program creates here, narrowed further by the umask: nothing it
// makes is writable by other users, and only a program it installs is executable.
constexpr unsigned OS_PATH_MODE_DATA = 0644;
constexpr unsigned OS_PATH_MODE_PROGRAM = 0755;
constexpr unsigned OS_PATH_MODE_FOLDER = 0755;
// fopen for writing or appending ("w", "wb", "a", ...) a POSIX path, a new file made
// with OS_PATH_MODE_DATA; null and errno set on failure.
FILE* OsPathOpenStream(const char* posix, const char* mode);
// Windows path -> POSIX path (UTF-8), with the case fallback. False (and an empty
// dst) for a path that cannot name a file here or does not fit; the reason is left
// in OsGetLastError().
bool OsPathToPosix(const char16_t* path, char* dst, unsigned dstBytes);
// POSIX path -> Windows path: an absolute path gets the drive C:, '/' becomes '\'.
bool OsPathFromPosix(const char* posix, char16_t* dst, unsigned dstChars);
// The path as a user of this machine knows it, for every message that names a file:
// the POSIX path (UTF-8 names shown as text), or the path as given when it has no
// POSIX form. Cut to dstChars and terminated; returns dst.
constexpr unsigned OS_PATH_SHOWN_CHARS = 1024;
const char16_t* OsPathForMessage(const char16_t* path, char16_t* dst, unsigned dstChars);
// The machine root (POSIX): QV_ROOT when set, else empty. Returns its length.
unsigned OsPathGetMachineRoot(char* dst, unsigned dstBytes);
// Makes sure the machine root named by QV_ROOT is a folder the program can use,
// creating it (and its parents) when missing. True when it is, or when no root is
// set; false with the errno-style reason in *error. root gets the root's POSIX path
// (as given when it is too long to use).
bool OsPathPrepareMachineRoot(char* root, unsigned rootBytes, int* error);
// A location under the machine root (POSIX), its folders created: "<root>/<name>",
// or the fallback when no root is set. False when it does not fit or cannot be made.
bool OsPathGetMachineFolder(const char* name, const char* fallback, char* dst, unsigned dstBytes);

// ---- composing and splitting ----------------------------------------------------------
void PathMake(char16_t* path, unsigned dstChars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
              const char16_t* ext);
// Any output may be null; each is a buffer of MAX_PATH characters.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
// 1 with the full path of src, or 0 with an empty dst. dst may be src. A full path
// it gives resolves to exactly itself again, and resolving one needs no current
// directory. A separator before a colon is no drive: "/:x" is the name ":x" in the
// root.
int PathFromString(char16_t* dst, const char16_t* src, unsigned dstChars);
// PathFromString as if the current directory were baseDir (which may itself be
// relative); the current directory is neither read for an absolute base nor changed.
int PathFromStringInDir(char16_t* dst, const char16_t* relPath, unsigned dstChars, const char16_t* baseDir);
int PathIsRelative(const char16_t* path);
enum : uint32_t { PATH_REL_IS_DIR = 2 };
int PathMakeRelative(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags, const char16_t* to,
                     unsigned dstChars);
const char16_t* PathGetFileName(const char16_t* path);
const char16_t* PathGetExtension(const char16_t* path);

// ---- files and directories ------------------------------------------------------------
bool PathFileExists(const char16_t* path);
bool PathDeleteFile(const char16_t* path);

enum : uint32_t {
    PATH_CREATE_PARENTS = 1,     // every missing folder along the path
    PATH_CREATE_EXIST_ERROR = 2, // an existing directory is an error (4)
    PATH_CREATE_SYSTEM_ERROR = 4,
    PATH_CREATE_IS_FILE = 8, // the path names a file: use its folder
};
// 0 on success; else 1 (error), 2 (access denied), 3 (a file is in the way), 4 (it
// exists and flag 2 is set), or the system error with flag 4.
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags);
enum : uint32_t {
    PATH_REMOVE_PARENTS = 1,
    PATH_REMOVE_IS_FILE = 8,
};
void PathRemoveDirectory(const char16_t* path, uint32_t flags);

// ---- finding files --------------------------------------------------------------------
enum : uint32_t {
    PATH_FIND_FILES = 1,
    PATH_FIND_DIRS = 2,
    PATH_FIND_HIDDEN = 4,
    PATH_FIND_SYSTEM = 8,
    PATH_FIND_RECURSE = 0x10,
};
enum : uint32_t {
    PATH_KIND_FILE = 1,
    PATH_KIND_DIR = 2,
    PATH_KIND_HIDDEN = 4,
    PATH_KIND_SYSTEM = 8,
};
struct PathFindEntry {
    uint32_t kind;
    uint64_t fileSize;
    uint64_t lastWriteTime; // 100-ns units since 1601
    char16_t path[MAX_PATH];
};
// Calls found for every matching entry, in listing order.
typedef void (*PathFoundProc)(void* context, const PathFindEntry& entry);
void PathFindFilesProc(const char16_t* pattern, uint32_t flags, PathFoundProc found, void* context);
// Appends the matching entries to result (whose growth chunk is raised to 64).
void PathFindFiles(TArray<PathFindEntry>* result, const char16_t* pattern, uint32_t flags);

// ---- the program's and the user's folders -----------------------------------------------
void PathGetProgramFile(char16_t* dst, unsigned dstChars);
void PathGetModuleFile(char16_t* dst, unsigned dstChars);
void PathGetTempDir(char16_t* dst, unsigned dstChars);
// The system folder (where drivers lie below "drivers"): "system" under the machine
// root, else the system's library folder. Ends with '\'.
void PathGetSystemDir(char16_t* dst, unsigned dstChars);
unsigned PathGetPersonalDir(char16_t* dst, unsigned dstChars);
void OsSetCurrentDirToProgramDir();
