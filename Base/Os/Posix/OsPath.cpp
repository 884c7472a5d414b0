// OsPath: composing, splitting and resolving Windows-model paths, directory chains,
// finding files and the program's and user's folders. Full paths are resolved
// lexically (as the system's full-path call does), so resolving against a folder
// never needs to change the process's current directory, which other threads rely
// on at the same moment.
#include "Base/Os/Posix/OsPath.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPathLocal.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

inline bool IsSlash(char16_t c) {
    return c == '\\' || c == '/';
}

// Only ASCII letters change ('A' 65 becomes 'a' 97), which is all a drive letter comparison needs.
inline char16_t Fold(char16_t c) {
    return (c >= 'A' && c <= 'Z') ? (char16_t)(c + 32) : c;
}

// Bounded output shared by the path builders. Characters beyond the room are dropped silently, so
// a caller that cares about truncation has to compare m_pos with what it wanted. The capacity must
// be at least 1, because m_room is the capacity less the terminator.
struct Writer {
    char16_t* m_dst;
    unsigned m_room; // capacity - 1
    unsigned m_pos;

    void Put(char16_t c) {
        if (m_pos < m_room)
            m_dst[m_pos++] = c;
    }
    // Copies text with '/' turned into '\'.
    void PutPath(const char16_t* text, unsigned limit = 0xFFFFFFFFu) {
        for (unsigned i = 0; i < limit && text[i]; ++i)
            Put(text[i] == '/' ? u'\\' : text[i]);
    }
    char16_t Last() const { return m_pos ? m_dst[m_pos - 1] : 0; }
    // m_pos never passes m_room, so the terminator still fits when text was dropped.
    void End() { m_dst[m_pos] = 0; }
};

// Length of a leading UNC root (two slashes, a server, a slash, a share), or 0.
unsigned UncRootLength(const char16_t* path) {
    // For "\\srv\share\dir" the result is 11, the length of "\\srv\share"; the separator after the
    // share is not counted.
    if (!IsSlash(path[0]) || !IsSlash(path[1]))
        return 0;
    unsigned i = 2;
    while (path[i] && !IsSlash(path[i]))
        ++i;
    // An empty server, a missing share or a doubled separator after the server means there is no
    // UNC root, and the path is then treated as merely rooted.
    if (i == 2 || !IsSlash(path[i]) || !path[i + 1] || IsSlash(path[i + 1]))
        return 0;
    ++i;
    while (path[i] && !IsSlash(path[i]))
        ++i;
    return i;
}

// A drive is one character other than a separator, then ':'. A leading separator
// always makes the path rooted ("/:x" is the name ":x" in the root, not a drive
// "/:"): were it a drive, the '/' would come out as '\' on the next resolution,
// and a full path resolved again would no longer equal itself.
inline bool HasDrive(const char16_t* path) {
    // The test of path[0] comes first so that path[1] is not read past the end of an empty string.
    return path[0] && !IsSlash(path[0]) && path[1] == ':';
}

unsigned DriveLength(const char16_t* path) {
    if (unsigned unc = UncRootLength(path))
        return unc;
    return HasDrive(path) ? 2 : 0;
}

// Whether the full path of path depends on no current directory: a drive with a
// separator after it, or a UNC root.
inline bool IsFullyQualified(const char16_t* path) {
    return UncRootLength(path) || (HasDrive(path) && IsSlash(path[2]));
}

// Cuts a full path after its last separator (the folder of a file).
void CutToFolder(char16_t* path) {
    // The separator itself stays, so "C:\a\b.txt" becomes "C:\a\". Text without a separator is
    // left unchanged.
    char16_t* last = nullptr;
    for (char16_t* p = path; *p; ++p)
        if (IsSlash(*p))
            last = p;
    if (last)
        last[1] = 0;
}

} // namespace

// ---- composing and splitting --------------------------------------------------------
void PathMake(char16_t* path, unsigned dstChars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
              const char16_t* ext) {
    // The parts are read while path is being written, so none of them may be the destination
    // buffer.
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    if (!dstChars)
        return;
    Writer w{path, dstChars - 1, 0};
    if (drive && *drive) {
        w.PutPath(drive);
        // The drive is expected without a trailing separator, the form in which PathSplit yields
        // it ("C:" or "\\srv\share").
        ASSERTMSG(!IsSlash(drive[StrLen(drive) - 1]), "!IsSlash(path[-1])");
    }
    if (dir && *dir) {
        w.PutPath(dir);
        if (!IsSlash(dir[StrLen(dir) - 1]))
            w.Put('\\');
    }
    if (fname && *fname) {
        // One leading separator of the name is skipped, so dir "a" and name "\b" give "a\b"
        // without a doubled separator. A name that is nothing but a separator is kept.
        if (IsSlash(fname[0]) && fname[1])
            ++fname;
        w.PutPath(fname);
    }
    if (ext && *ext) {
        if (ext[0] != '.')
            w.Put('.');
        w.PutPath(ext);
    }
    w.End();
}

// Cuts the path into four adjoining slices: "C:\a.b\file.tar.gz" gives "C:", "\a.b\", "file.tar"
// and ".gz". The dir keeps its last separator and the ext its dot, so the parts put end to end
// give the path again unless one was cut. An output that is null is skipped; the others need room
// for 256 characters.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext) {
    ASSERTMSG(path != drive, "path != drive");
    ASSERTMSG(path != dir, "path != dir");
    ASSERTMSG(path != fname, "path != fname");
    ASSERTMSG(path != ext, "path != ext");
    constexpr unsigned kPart = 256; // each part keeps at most 255 characters
    unsigned driveLength = DriveLength(path);
    const char16_t* rest = path + driveLength;
    const char16_t* lastSlash = nullptr;
    const char16_t* lastDot = nullptr;
    for (const char16_t* p = rest; *p; ++p) {
        if (IsSlash(*p))
            lastSlash = p;
        else if (*p == '.')
            lastDot = p;
    }
    const char16_t* name = lastSlash ? lastSlash + 1 : rest;
    // A dot before the last separator belongs to a folder name: "a.b\c" has no extension.
    if (lastDot && lastDot < name)
        lastDot = nullptr;
    const char16_t* nameEnd = lastDot ? lastDot : name + StrLen(name);
    // The count handed to StrCopy includes the terminator, hence length + 1.
    auto part = [&](char16_t* out, const char16_t* from, unsigned length) {
        if (out)
            StrCopy(out, from, (length + 1 < kPart ? length + 1 : kPart));
    };
    part(drive, path, driveLength);
    part(dir, rest, (unsigned)(name - rest));
    part(fname, name, (unsigned)(nameEnd - name));
    part(ext, nameEnd, StrLen(nameEnd));
}

// ---- full paths ---------------------------------------------------------------------
unsigned OsFullPathIn(const char16_t* base, const char16_t* path, char16_t* out, unsigned outChars) {
    // Emptied before any check, so a failing call leaves an empty string wherever there is room
    // for one.
    if (outChars)
        out[0] = 0;
    if (!path || !*path || !outChars)
        return 0;
    // The root part (kept as it is) and the text whose components are resolved.
    char16_t joined[4096];
    Writer j{joined, 4095, 0};
    unsigned rootLength;
    if (unsigned unc = UncRootLength(path)) {
        // The path carries its own root, so base is not read in this branch or the next.
        j.PutPath(path);
        rootLength = unc;
    } else if (HasDrive(path) && IsSlash(path[2])) {
        j.PutPath(path);
        // The root is only "C:"; the separator after it is written separately when the output is
        // built.
        rootLength = 2;
    } else if (HasDrive(path)) {
        // Drive-relative: the current folder when it is the base's drive.
        if (Fold(path[0]) == Fold(base[0]) && base[1] == ':') {
            j.PutPath(base);
            j.Put('\\');
            j.PutPath(path + 2);
        } else {
            j.Put(path[0]);
            j.Put(':');
            j.Put('\\');
            j.PutPath(path + 2);
        }
        rootLength = 2;
    } else {
        unsigned baseRoot = DriveLength(base);
        if (IsSlash(path[0])) {
            // Only the root of the base is copied: "\x" against "C:\dir" gives "C:\x", and against
            // "\\srv\share\dir" it gives "\\srv\share\x".
            j.PutPath(base, baseRoot); // rooted: the base's drive
            j.PutPath(path);
        } else {
            j.PutPath(base);
            j.Put('\\');
            j.PutPath(path);
        }
        rootLength = baseRoot;
    }
    j.End();
    // The writer drops what does not fit, so a completely full buffer is taken as truncated and
    // refused rather than resolved to a wrong path.
    if (j.m_pos >= 4095)
        return 0;
    // Remembered because the split below discards separators; "C:\a\" must keep its last one while
    // "C:\a" must not gain one.
    bool trailing = IsSlash(joined[j.m_pos - 1]);

    // Resolve "." and ".." over the components after the root.
    unsigned starts[2048], lengths[2048], count = 0;
    for (unsigned i = rootLength; joined[i];) {
        while (IsSlash(joined[i]))
            ++i;
        unsigned s = i;
        while (joined[i] && !IsSlash(joined[i]))
            ++i;
        unsigned n = i - s;
        if (!n || (n == 1 && joined[s] == '.'))
            continue;
        if (n == 2 && joined[s] == '.' && joined[s + 1] == '.') {
            // At the root there is nothing to pop, so "C:\..\x" resolves to "C:\x".
            if (count)
                --count;
            continue;
        }
        // joined holds at most 4094 characters here and a component with its separator takes at
        // least two, so 2048 slots are enough.
        if (count < 2048) {
            starts[count] = s;
            lengths[count] = n;
            ++count;
        }
    }
    Writer w{out, outChars - 1, 0};
    for (unsigned i = 0; i < rootLength; ++i)
        w.Put(joined[i]);
    w.Put('\\');
    for (unsigned c = 0; c < count; ++c) {
        for (unsigned k = 0; k < lengths[c]; ++k)
            w.Put(joined[starts[c] + k]);
        if (c + 1 < count || trailing)
            w.Put('\\');
    }
    // Recomputes the length an unlimited buffer would have received. "C:\a\b" needs 2 + 1 + 2 + 1
    // = 6; with outChars 6 the writer stops at 5, and the difference reveals the truncation. The
    // caller then gets 0 and an empty string instead of a shortened path.
    unsigned wanted = rootLength + 1;
    for (unsigned c = 0; c < count; ++c)
        wanted += lengths[c] + ((c + 1 < count || trailing) ? 1 : 0);
    if (wanted > w.m_pos) {
        out[0] = 0;
        return 0;
    }
    w.End();
    return w.m_pos;
}

// Returns 1 with the full path in dst, or 0 with dst emptied. The path is built in a local buffer
// and copied last, so dst may be the same buffer as src.
int PathFromString(char16_t* dst, const char16_t* src, unsigned dstChars) {
    char16_t full[MAX_PATH];
    unsigned n;
    if (IsFullyQualified(src)) {
        // No current directory is needed, so a full path resolves even when the
        // current directory cannot be read (deleted under us, say): the file layer
        // resolves a full path a second time and relies on getting it back.
        n = OsFullPathIn(u"C:\\", src, full, MAX_PATH);
        // OsFullPathIn does not set the last error itself, and PathCreateDirectory reports that
        // error when this call fails.
        OsSetLastError(n ? 0u : (uint32_t)OS_ERROR_FILENAME_EXCED_RANGE);
    } else {
        // An empty source fails here instead of being resolved against the current directory.
        n = *src ? OsGetFullPathName(src, MAX_PATH, full, nullptr) : 0;
    }
    // n leaves out the terminator, hence n + 1. A count of MAX_PATH or more means that full does
    // not hold the whole path.
    if (!n || n + 1 > dstChars || n >= MAX_PATH) {
        if (dstChars)
            dst[0] = 0;
        return 0;
    }
    StrCopy(dst, full, dstChars);
    return 1;
}

int PathFromStringInDir(char16_t* dst, const char16_t* relPath, unsigned dstChars, const char16_t* baseDir) {
    ASSERT(baseDir);
    ASSERT(dstChars);
    if (!baseDir || !dstChars)
        return 0;
    char16_t base[MAX_PATH];
    bool baseOk;
    // Only a relative base needs the current directory. A rooted base such as "\data" is placed on
    // C: and becomes "C:\data", and "D:x" becomes "D:\x".
    if (PathIsRelative(baseDir))
        baseOk = PathFromString(base, baseDir, MAX_PATH) != 0;
    else
        baseOk = OsFullPathIn(u"C:\\", baseDir, base, MAX_PATH) != 0;
    char16_t full[MAX_PATH];
    // An empty relPath is a failure; it does not stand for the base folder.
    unsigned n = baseOk && *relPath ? OsFullPathIn(base, relPath, full, MAX_PATH) : 0;
    if (!n || n + 1 > dstChars) {
        dst[0] = 0;
        return 0;
    }
    StrCopy(dst, full, dstChars);
    return 1;
}

// An empty path counts as relative. "C:x" does not, although resolving it may still depend on a
// current folder.
int PathIsRelative(const char16_t* path) {
    if (!path[0])
        return 1;
    if (IsSlash(path[0]) || path[1] == ':')
        return 0;
    return 1;
}

int PathMakeRelative(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags, const char16_t* to,
                     unsigned dstChars) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERT(dstChars);
    if (!dst || !from || !to || !dstChars)
        return 0;
    // dst is cleared before from and to are read, so it must not share a buffer with either. It
    // also stays empty when the paths have nothing in common.
    dst[0] = 0;
    char16_t fromDir[MAX_PATH];
    StrCopy(fromDir, from, MAX_PATH);
    if (!(fromFlags & PATH_REL_IS_DIR))
        CutToFolder(fromDir);

    struct Component {
        unsigned start, length;
    };
    // Records components as offset and length. Runs of separators count as one and a trailing
    // separator adds no component, so "C:\a\" and "C:\a" split alike.
    auto split = [](const char16_t* path, Component* out, unsigned max) {
        unsigned count = 0;
        for (unsigned i = 0; path[i] && count < max;) {
            while (IsSlash(path[i]))
                ++i;
            unsigned s = i;
            while (path[i] && !IsSlash(path[i]))
                ++i;
            if (i > s)
                out[count++] = {s, i - s};
        }
        return count;
    };
    Component a[MAX_PATH], b[MAX_PATH];
    unsigned countA = split(fromDir, a, MAX_PATH), countB = split(to, b, MAX_PATH);
    unsigned common = 0;
    // Lengths are compared first, so "ab" does not match the start of "abc". The names are then
    // compared without regard to case.
    while (common < countA && common < countB && a[common].length == b[common].length &&
           StrCmpI(fromDir + a[common].start, to + b[common].start, a[common].length) == 0) {
        // A drive counts only with its slash: "C:x" is not inside "C:\".
        const Component& ca = a[common];
        const Component& cb = b[common];
        if (fromDir[ca.start + ca.length - 1] == ':' &&
            (!IsSlash(fromDir[ca.start + ca.length]) || !IsSlash(to[cb.start + cb.length])))
            break;
        ++common;
    }
    // Different drives or servers share no first component, and no relative path can lead from one
    // to the other.
    if (!common)
        return 0;
    // End of the shared part within to. From file "C:\a\b\f.txt" to "C:\a\c\g.txt", the components
    // "C:" and "a" are shared and this is 4; the one remaining folder "b" gives "..", and
    // appending "\c\g.txt" yields "..\c\g.txt".
    unsigned prefixLength = b[common - 1].start + b[common - 1].length;
    Writer w{dst, dstChars - 1, 0};
    // The starting folder contains the target, so the result starts with a dot, as in ".\x".
    if (common == countA) {
        w.Put('.');
    } else {
        for (unsigned c = common; c < countA; ++c) {
            if (c > common)
                w.Put('\\');
            w.Put('.');
            w.Put('.');
        }
    }
    if (to[prefixLength]) {
        ASSERT(IsSlash(to[prefixLength]));
        w.PutPath(to + prefixLength);
    }
    w.End();
    return 1;
}

// Returns a pointer into path, not a copy. The UNC root is skipped first, so "\\srv\share" has an
// empty name instead of "share", and a colon also ends the prefix, so "C:x" gives "x".
const char16_t* PathGetFileName(const char16_t* path) {
    const char16_t* p = path + UncRootLength(path);
    const char16_t* name = p;
    for (; *p; ++p)
        if (IsSlash(*p) || *p == ':')
            name = p + 1;
    return name;
}

// Without a dot the result points at the terminator, so callers get an empty string and not null.
// Only the last dot of the name counts: "a.tar.gz" gives ".gz", and ".profile" is all extension.
const char16_t* PathGetExtension(const char16_t* path) {
    const char16_t* name = PathGetFileName(path);
    const char16_t* dot = StrRChr(name, u'.');
    return dot ? dot : name + StrLen(name);
}

// ---- files and directories ------------------------------------------------------------
bool PathFileExists(const char16_t* path) {
    // A folder does not count as a file, and attributes that cannot be read count as absence.
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
}

bool PathDeleteFile(const char16_t* path) {
    return OsDeleteFile(path);
}

// Returns 0 on success, 2 when access is denied, 3 when something other than a folder has the
// name, 4 when the folder exists and PATH_CREATE_EXIST_ERROR is given, and 1 for other failures.
// With PATH_CREATE_SYSTEM_ERROR the system's error code is returned instead.
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags) {
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return (flags & PATH_CREATE_SYSTEM_ERROR) ? OsGetLastError() : 1;
    if (flags & PATH_CREATE_IS_FILE)
        CutToFolder(full);
    if (flags & PATH_CREATE_PARENTS) {
        unsigned i = 0;
        while (IsSlash(full[i]))
            ++i;
        while (full[i] && !IsSlash(full[i]))
            ++i; // the drive or the server
        if (UncRootLength(full)) {
            while (IsSlash(full[i]))
                ++i;
            while (full[i] && !IsSlash(full[i]))
                ++i; // and the share
        }
        // Starts after the root's separator and cuts the path at each later one: for "C:\a\b\c"
        // this creates "C:\a" and "C:\a\b". A separator at the very end is skipped, since the call
        // after the loop creates the whole path.
        for (++i; full[i]; ++i) {
            if (!IsSlash(full[i]) || IsSlash(full[i - 1]) || !full[i + 1])
                continue;
            char16_t saved = full[i];
            full[i] = 0;
            OsCreateDirectory(full, nullptr); // failures on the way do not matter
            full[i] = saved;
        }
    }
    if (OsCreateDirectory(full, nullptr))
        return 0;
    // Must be fetched before the attributes are read, as that call can replace the last error.
    uint32_t error = OsGetLastError();
    uint32_t attributes = OsGetFileAttributes(full);
    bool isDir = attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
    if (flags & PATH_CREATE_SYSTEM_ERROR)
        return (error == OS_ERROR_ALREADY_EXISTS && isDir && !(flags & PATH_CREATE_EXIST_ERROR)) ? 0 : error;
    if (error == OS_ERROR_ACCESS_DENIED)
        return 2;
    if (error != OS_ERROR_ALREADY_EXISTS)
        return 1;
    if (attributes == OS_INVALID_FILE_ATTRIBUTES)
        return 1;
    if (!isDir)
        return 3;
    return (flags & PATH_CREATE_EXIST_ERROR) ? 4 : 0;
}

// Removes the folder and, with PATH_REMOVE_PARENTS, goes on upwards until a removal fails, which
// happens at the first parent that still has contents. Nothing is reported to the caller.
void PathRemoveDirectory(const char16_t* path, uint32_t flags) {
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return;
    if (flags & PATH_REMOVE_IS_FILE)
        CutToFolder(full);
    for (;;) {
        uint32_t attributes = OsGetFileAttributes(full);
        // A link to a folder ends the walk, so neither the link nor the folders above it are
        // removed.
        if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        if (!OsRemoveDirectory(full) || !(flags & PATH_REMOVE_PARENTS))
            return;
        // Drops trailing separators, the last name and the separators before it, so "C:\a\b"
        // becomes "C:\a".
        unsigned before = StrLen(full), n = before;
        while (n && IsSlash(full[n - 1]))
            --n;
        while (n && !IsSlash(full[n - 1]))
            --n;
        while (n && IsSlash(full[n - 1]))
            --n;
        // Stops when no parent is left, or when the path did not get shorter, which would repeat
        // the same folder.
        if (!n || n >= before)
            return;
        full[n] = 0;
    }
}

// ---- finding files --------------------------------------------------------------------
namespace {

// Keeps a folder's entries for itself and its parent out of the results and out of the descent,
// which would otherwise not end.
bool IsDots(const char16_t* name) {
    return (name[0] == '.' && !name[1]) || (name[0] == '.' && name[1] == '.' && !name[2]);
}

// Whether an entry passes the hidden and system rules; adds their kind bits.
bool Admit(uint32_t attributes, uint32_t flags, uint32_t* kind) {
    // An entry that is both hidden and system needs both flags. On refusal kind may already have
    // gained a bit, so callers must discard it.
    if (attributes & OS_FILE_ATTRIBUTE_HIDDEN) {
        if (!(flags & PATH_FIND_HIDDEN))
            return false;
        *kind |= PATH_KIND_HIDDEN;
    }
    if (attributes & OS_FILE_ATTRIBUTE_SYSTEM) {
        if (!(flags & PATH_FIND_SYSTEM))
            return false;
        *kind |= PATH_KIND_SYSTEM;
    }
    return true;
}

// Works in two passes: first it reports the matches in the pattern's own folder, then it lists the
// subfolders and calls itself with the same name part in each. A folder's matches are therefore
// reported before those of its subfolders.
void FindIn(const char16_t* pattern, uint32_t flags, PathFoundProc found, void* context) {
    const char16_t* namePart = PathGetFileName(pattern);
    char16_t folder[MAX_PATH];
    // The count includes the terminator: "C:\a\*.txt" gives the folder "C:\a\", with its
    // separator, and the name part "*.txt".
    StrCopy(folder, pattern, (unsigned)(namePart - pattern) + 1);

    OsFindData data;
    HOsFind find = OsFindFirstFile(pattern, &data);
    if (!find) {
        // Finding nothing is an ordinary outcome and is not logged. The error is set again
        // afterwards in case logging changed it.
        uint32_t error = OsGetLastError();
        if (error != OS_ERROR_FILE_NOT_FOUND && error != OS_ERROR_PATH_NOT_FOUND)
            OsLogSeam(2, "PathFindFiles(%S) failed %#x", pattern, error);
        OsSetLastError(error);
    } else {
        do {
            uint32_t kind;
            if (data.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) {
                // In this loop continue jumps to the condition, so a skipped entry still advances
                // to the next one.
                if (!(flags & PATH_FIND_DIRS) || IsDots(data.fileName))
                    continue;
                kind = PATH_KIND_DIR;
            } else {
                if (!(flags & PATH_FIND_FILES))
                    continue;
                kind = PATH_KIND_FILE;
            }
            if (!Admit(data.attributes, flags, &kind))
                continue;
            PathFindEntry entry;
            entry.kind = kind;
            entry.fileSize = data.fileSize;
            entry.lastWriteTime = data.lastWriteTime;
            PathJoin(entry.path, folder, data.fileName, MAX_PATH);
            found(context, entry);
        } while (OsFindNextFile(find, &data));
        OsFindClose(find);
    }

    // A "**" anywhere in the pattern turns on the descent even without the flag.
    if (!(flags & PATH_FIND_RECURSE) && !StrStr(pattern, u"**"))
        return;
    char16_t all[MAX_PATH];
    // The subfolders need a listing of their own, because their names need not match a pattern
    // such as "*.txt".
    PathJoin(all, folder, u"*", MAX_PATH);
    find = OsFindFirstFile(all, &data);
    if (!find)
        return;
    do {
        if (!(data.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) || IsDots(data.fileName))
            continue;
        // A link to a folder is not followed: it could lead back up the tree.
        uint32_t kind = 0;
        // Hidden and system folders are entered only with their flags, but PATH_FIND_DIRS plays no
        // part: it decides what is reported, not where the search goes. The kind is not used here.
        if ((data.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) || !Admit(data.attributes, flags, &kind))
            continue;
        char16_t sub[MAX_PATH], subPattern[MAX_PATH];
        PathJoin(sub, folder, data.fileName, MAX_PATH);
        PathJoin(subPattern, sub, namePart, MAX_PATH);
        // This level's find handle and path buffers stay in use during the nested call, so the
        // cost grows with the depth of the tree.
        FindIn(subPattern, flags, found, context);
    } while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

} // namespace

void PathFindFilesProc(const char16_t* pattern, uint32_t flags, PathFoundProc found, void* context) {
    FindIn(pattern, flags, found, context);
}

void PathFindFiles(TArray<PathFindEntry>* result, const char16_t* pattern, uint32_t flags) {
    // Raises a small chunk size, as a search may add many entries one by one; a larger one set by
    // the caller is kept.
    if (result->m_chunkSize < 64)
        result->m_chunkSize = 64;
    // The lambda captures nothing, so it can serve as a plain function pointer; the array reaches
    // it through context.
    PathFindFilesProc(
        pattern, flags,
        [](void* context, const PathFindEntry& entry) { ArrayAdd((TArray<PathFindEntry>*)context, entry); }, result);
}

// ---- the program's and the user's folders -----------------------------------------------
void PathGetProgramFile(char16_t* dst, unsigned dstChars) {
    if (!dstChars)
        return;
    // There is no return value, so an empty dst is how a caller sees failure.
    dst[0] = 0;
    char16_t module[MAX_PATH];
    unsigned n = GetModuleName(nullptr, module, MAX_PATH);
    if (!n || n >= MAX_PATH) {
        OsLogSeam(2, "GetModuleName() failed %#x", OsGetLastError());
        return;
    }
    char16_t full[MAX_PATH];
    n = OsGetFullPathName(module, MAX_PATH, full, nullptr);
    if (!n || n >= MAX_PATH) {
        OsLogSeam(2, "GetFullPathName() failed %#x", OsGetLastError());
        return;
    }
    StrCopy(dst, full, dstChars);
}

// Gives the same answer as PathGetProgramFile, the program's own file.
void PathGetModuleFile(char16_t* dst, unsigned dstChars) {
    PathGetProgramFile(dst, dstChars);
}

void PathGetTempDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    if (!dst || !dstChars)
        return;
    unsigned n = OsGetTempPath(dstChars, dst);
    // A count that reaches dstChars means the folder did not fit, so the fixed one is used as
    // after a failure.
    if (!n || n >= dstChars)
        StrCopy(dst, u"C:\\temp\\", dstChars);
}

void PathGetSystemDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    if (!dst || !dstChars)
        return;
    char posix[1024];
    unsigned n = 0;
    if (OsPathGetMachineFolder("system", "/usr/lib", posix, sizeof(posix)) && OsPathFromPosix(posix, dst, dstChars))
        n = StrLen(dst);
    // Two more characters must fit after the name, the separator and the terminator; otherwise the
    // default folder is used.
    if (!n || n + 2 > dstChars) {
        StrCopy(dst, u"C:\\usr\\lib\\", dstChars);
        return;
    }
    if (dst[n - 1] != u'\\') {
        dst[n] = u'\\';
        dst[n + 1] = 0;
    }
}

// Returns the length that GetPersonalDir reports, or 0 with dst emptied when it fails.
unsigned PathGetPersonalDir(char16_t* dst, unsigned dstChars) {
    ASSERTMSG(dstChars >= MAX_PATH, "chars>=MAX_PATH");
    unsigned n = GetPersonalDir(dstChars, dst);
    if (!n) {
        OsLogSeam(2, "GetPersonalDir() failed %#x", OsGetLastError());
        if (dstChars)
            dst[0] = 0;
    }
    return n;
}

void OsSetCurrentDirToProgramDir() {
    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    // When the program's folder is unknown the current directory stays as it was.
    if (dir[0])
        OsSetCurrentDir(dir);
}
