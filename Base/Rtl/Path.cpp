// Path: portable path operations over PathSplit and PathMake. The parts are split
// into buffers of their own first, so dst may be the source buffer.
#include "Base/Rtl/Path.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"

namespace {

// PathSplit fills only the buffers it is handed and the rest stay uninitialised, so a function may
// pass on to PathMake only the parts it asked for.
struct Parts {
    char16_t drive[MAX_PATH];
    char16_t dir[MAX_PATH];
    char16_t fname[MAX_PATH];
    char16_t ext[MAX_PATH];
};

// Tests the arguments again after the asserts, so that if ASSERT lets execution go on, the caller
// still returns early and leaves dst untouched.
bool Check(const char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    return dst && src && dstChars;
}

} // namespace

void PathJoin(char16_t* dst, const char16_t* folder, const char16_t* name, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    if (!dst || !dstChars || !folder || !name)
        return;
    char16_t folderCopy[MAX_PATH], nameCopy[MAX_PATH];
    // Equal pointers mean PathMake would read an input from the buffer it is writing. Both checks
    // come before that write, so dst may even be folder and name at once.
    if (dst == folder) {
        StrCopy(folderCopy, folder, MAX_PATH);
        folder = folderCopy;
    }
    if (dst == name) {
        StrCopy(nameCopy, name, MAX_PATH);
        name = nameCopy;
    }
    // The name goes in whole as the file name part, its own extension included, hence the null
    // extension.
    PathMake(dst, dstChars, nullptr, folder, name, nullptr);
}

void PathGetDir(char16_t* dst, const char16_t* src, unsigned dstChars) {
    if (!Check(dst, src, dstChars))
        return;
    Parts p;
    PathSplit(src, p.drive, p.dir, nullptr, nullptr);
    PathMake(dst, dstChars, p.drive, p.dir, nullptr, nullptr);
}

void PathGetName(char16_t* dst, const char16_t* src, unsigned dstChars) {
    if (!Check(dst, src, dstChars))
        return;
    Parts p;
    PathSplit(src, nullptr, nullptr, p.fname, p.ext);
    PathMake(dst, dstChars, nullptr, nullptr, p.fname, p.ext);
}

void PathStripExt(char16_t* dst, const char16_t* src, unsigned dstChars) {
    if (!Check(dst, src, dstChars))
        return;
    Parts p;
    PathSplit(src, p.drive, p.dir, p.fname, nullptr);
    PathMake(dst, dstChars, p.drive, p.dir, p.fname, nullptr);
}

void PathSetExt(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars) {
    // Unlike src, ext is handed to PathMake uncopied, so it must not be the output buffer.
    ASSERT(dst != ext);
    if (!Check(dst, src, dstChars) || dst == ext)
        return;
    Parts p;
    PathSplit(src, p.drive, p.dir, p.fname, nullptr);
    PathMake(dst, dstChars, p.drive, p.dir, p.fname, ext);
}

void PathDefaultExt(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars) {
    ASSERT(dst != ext);
    if (!Check(dst, src, dstChars) || dst == ext)
        return;
    Parts p;
    PathSplit(src, p.drive, p.dir, p.fname, p.ext);
    // With ext "dat", "a.txt" keeps ".txt" while "a" takes "dat".
    PathMake(dst, dstChars, p.drive, p.dir, p.fname, p.ext[0] ? p.ext : ext);
}

void PathGetProgramDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    if (!dst || !dstChars)
        return;
    char16_t program[MAX_PATH];
    // The full path goes to a local buffer, so dst needs room only for the folder.
    PathGetProgramFile(program, MAX_PATH);
    PathGetDir(dst, program, dstChars);
}
