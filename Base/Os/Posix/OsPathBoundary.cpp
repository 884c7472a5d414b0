// OsPathBoundary: where the program's Windows paths meet POSIX. The drive C: (or no
// drive) is the POSIX root; names are UTF-8; a lookup that misses retries each
// component without ASCII case, so data named in another case than on disk is still
// found, while new names keep the case the program gave them.
#include "Base/Os/Posix/OsPath.h"

#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kPosixMax = 4096;

inline bool IsSlash(char16_t c) {
    return c == '\\' || c == '/';
}

inline char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
    return *a == *b;
}

bool Append(char* out, unsigned* length, unsigned capacity, const char* text, unsigned n) {
    if (*length + n + 1 > capacity)
        return false;
    memcpy(out + *length, text, n);
    *length += n;
    out[*length] = 0;
    return true;
}

// Walks raw component by component; where an exact name misses, takes the first
// directory entry equal without ASCII case. After the first component found in no
// case, the rest is kept as given (it names something to be created, or nothing).
bool ResolveCase(const char* raw, char* dst, unsigned dstBytes) {
    struct stat st;
    if (lstat(raw, &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
        unsigned n = (unsigned)strlen(raw);
        if (n + 1 > dstBytes)
            return false;
        memcpy(dst, raw, n + 1);
        return true;
    }
    unsigned length = 0;
    dst[0] = 0;
    const char* p = raw;
    if (*p == '/') {
        if (!Append(dst, &length, dstBytes, "/", 1))
            return false;
        while (*p == '/')
            ++p;
    }
    bool searching = true;
    while (*p) {
        const char* end = strchr(p, '/');
        unsigned n = end ? (unsigned)(end - p) : (unsigned)strlen(p);
        char component[1024];
        if (n >= sizeof(component))
            return false;
        memcpy(component, p, n);
        component[n] = 0;
        if (length && dst[length - 1] != '/' && !Append(dst, &length, dstBytes, "/", 1))
            return false;
        const char* use = component;
        char found[1024];
        if (searching && strcmp(component, ".") && strcmp(component, "..")) {
            unsigned before = length;
            if (!Append(dst, &length, dstBytes, component, n))
                return false;
            bool exists = lstat(dst, &st) == 0;
            length = before;
            dst[length] = 0;
            if (!exists) {
                searching = false;
                DIR* dir = opendir(length ? dst : ".");
                if (dir) {
                    while (dirent* e = readdir(dir)) {
                        if (EqualNoCase(e->d_name, component) && strlen(e->d_name) < sizeof(found)) {
                            strcpy(found, e->d_name);
                            use = found;
                            searching = true;
                            break;
                        }
                    }
                    closedir(dir);
                }
            }
        }
        if (!Append(dst, &length, dstBytes, use, (unsigned)strlen(use)))
            return false;
        p += n;
        if (*p == '/') {
            while (*p == '/')
                ++p;
            if (!*p && !Append(dst, &length, dstBytes, "/", 1))
                return false;
        }
    }
    if (!length)
        return Append(dst, &length, dstBytes, ".", 1);
    return true;
}

} // namespace

bool OsPathToPosix(const char16_t* path, char* dst, unsigned dstBytes) {
    if (dstBytes)
        dst[0] = 0;
    const char16_t* p = path;
    if (!p || !*p) {
        OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (IsSlash(p[0]) && IsSlash(p[1])) {
        OsSetLastError(OS_ERROR_BAD_NETPATH); // no network shares here
        return false;
    }
    if (p[0] && p[1] == ':') {
        if (p[0] != 'C' && p[0] != 'c') {
            OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
            return false;
        }
        p += 2;
    }
    char raw[kPosixMax];
    unsigned units = StrLen(p);
    unsigned n = OsStrToNarrowCp(OS_CP_UTF8, raw, p, sizeof(raw));
    if (n + 4 >= sizeof(raw) || units > n) {
        // Cut short (a UTF-8 text is never shorter than its UTF-16 units).
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (unsigned i = 0; i < n; ++i)
        if (raw[i] == '\\')
            raw[i] = '/';
    if (!n) {
        raw[0] = '.';
        raw[1] = 0;
    }
    if (!ResolveCase(raw, dst, dstBytes)) {
        if (dstBytes)
            dst[0] = 0;
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

bool OsPathFromPosix(const char* posix, char16_t* dst, unsigned dstChars) {
    if (!dstChars)
        return false;
    dst[0] = 0;
    unsigned prefix = 0;
    char16_t wide[kPosixMax];
    if (posix[0] == '/') {
        wide[0] = 'C';
        wide[1] = ':';
        prefix = 2;
    }
    unsigned bytes = (unsigned)strlen(posix);
    unsigned n = OsStrToWideCp(OS_CP_UTF8, wide + prefix, posix, kPosixMax - prefix);
    if (bytes + prefix + 1 >= kPosixMax || prefix + n + 1 > dstChars) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (unsigned i = 0; i < prefix + n; ++i)
        dst[i] = wide[i] == '/' ? u'\\' : wide[i];
    dst[prefix + n] = 0;
    return true;
}

unsigned OsPathGetMachineRoot(char* dst, unsigned dstBytes) {
    const char* root = getenv("QV_ROOT");
    if (!root || !*root) {
        if (dstBytes)
            dst[0] = 0;
        return 0;
    }
    unsigned n = (unsigned)strlen(root);
    while (n > 1 && root[n - 1] == '/')
        --n;
    if (n + 1 > dstBytes) {
        if (dstBytes)
            dst[0] = 0;
        return 0;
    }
    memcpy(dst, root, n);
    dst[n] = 0;
    return n;
}

// mkdir -p, quietly: a folder that exists is fine.
static bool MakeFolders(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        mkdir(path, 0777);
        *p = '/';
    }
    struct stat st;
    return mkdir(path, 0777) == 0 || (stat(path, &st) == 0 && S_ISDIR(st.st_mode));
}

bool OsPathGetMachineFolder(const char* name, const char* fallback, char* dst, unsigned dstBytes) {
    char root[kPosixMax];
    int n;
    if (OsPathGetMachineRoot(root, sizeof(root)))
        n = snprintf(dst, dstBytes, "%s/%s", root, name);
    else if (fallback)
        n = snprintf(dst, dstBytes, "%s", fallback);
    else
        return false;
    if (n <= 0 || (unsigned)n >= dstBytes) {
        if (dstBytes)
            dst[0] = 0;
        return false;
    }
    return MakeFolders(dst);
}
