// OsPathBoundary: where the program's Windows paths meet POSIX. The drive C: (or no
// drive) is the POSIX root; names are UTF-8; a lookup that misses retries each
// component without ASCII case, so data named in another case than on disk is still
// found, while new names keep the case the program gave them.
//
// The mapping of names is lossless: a byte that is not part of valid UTF-8 becomes
// the lone surrogate U+DC00 + byte on the way in and the same byte on the way out
// (valid UTF-8 never decodes to a lone surrogate, so no real name changes). A folder
// whose name is not UTF-8 therefore comes back as the same folder, and every file
// meant for it lands there.
#include "Base/Os/Posix/OsPath.h"

#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

constexpr char16_t kEscapeBase = 0xDC00; // + an undecodable byte (0x80 to 0xFF)

bool IsEscapedByte(char16_t c) {
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

// Length of the valid UTF-8 sequence at p (strict: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF), 0 when there is none; its code point in *cp.
unsigned DecodeUtf8(const unsigned char* p, uint32_t* cp) {
    unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    unsigned count;
    uint32_t value, min;
    if (b >= 0xC2 && b <= 0xDF) {
        count = 2, value = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        count = 3, value = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        count = 4, value = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (unsigned i = 1; i < count; ++i) {
        if ((p[i] & 0xC0) != 0x80) // also stops at the terminator
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return count;
}

// Program name (UTF-16) -> POSIX bytes. False when it does not fit in dstBytes with
// its terminator; *bytes gets the length.
bool NameToPosix(const char16_t* src, char* dst, unsigned dstBytes, unsigned* bytes) {
    unsigned n = 0;
    for (; *src; ++src) {
        uint32_t cp = *src;
        char out[4];
        unsigned len;
        if (IsEscapedByte(*src)) {
            out[0] = (char)(cp - kEscapeBase);
            len = 1;
        } else {
            if (cp >= 0xD800 && cp <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (src[1] - 0xDC00);
                ++src;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD; // a lone surrogate no POSIX name can have come from
            }
            if (cp < 0x80) {
                out[0] = (char)cp, len = 1;
            } else if (cp < 0x800) {
                out[0] = (char)(0xC0 | (cp >> 6)), out[1] = (char)(0x80 | (cp & 0x3F)), len = 2;
            } else if (cp < 0x10000) {
                out[0] = (char)(0xE0 | (cp >> 12)), out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
                out[2] = (char)(0x80 | (cp & 0x3F)), len = 3;
            } else {
                out[0] = (char)(0xF0 | (cp >> 18)), out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
                out[2] = (char)(0x80 | ((cp >> 6) & 0x3F)), out[3] = (char)(0x80 | (cp & 0x3F)), len = 4;
            }
        }
        if (n + len + 1 > dstBytes)
            return false;
        memcpy(dst + n, out, len);
        n += len;
    }
    if (n + 1 > dstBytes)
        return false;
    dst[n] = 0;
    *bytes = n;
    return true;
}

// POSIX bytes -> program name (UTF-16). False when it does not fit in dstChars with
// its terminator; *chars gets the length.
bool NameFromPosix(const char* src, char16_t* dst, unsigned dstChars, unsigned* chars) {
    const unsigned char* p = (const unsigned char*)src;
    unsigned n = 0;
    while (*p) {
        uint32_t cp;
        unsigned len = DecodeUtf8(p, &cp);
        if (!len) {
            cp = kEscapeBase + *p;
            len = 1;
        }
        unsigned units = cp >= 0x10000 ? 2 : 1;
        if (n + units + 1 > dstChars)
            return false;
        if (units == 2) {
            dst[n++] = (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            dst[n++] = (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            dst[n++] = (char16_t)cp;
        }
        p += len;
    }
    if (n + 1 > dstChars)
        return false;
    dst[n] = 0;
    *chars = n;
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
    unsigned n = 0;
    if (!NameToPosix(p, raw, sizeof(raw) - 4, &n)) {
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
    unsigned n = 0;
    if (!NameFromPosix(posix, wide + prefix, kPosixMax - prefix, &n) || prefix + n + 1 > dstChars) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (unsigned i = 0; i < prefix + n; ++i)
        dst[i] = wide[i] == '/' ? u'\\' : wide[i];
    dst[prefix + n] = 0;
    return true;
}

const char16_t* OsPathForMessage(const char16_t* path, char16_t* dst, unsigned dstChars) {
    if (!dstChars)
        return dst;
    dst[0] = 0;
    if (!path)
        return dst;
    char posix[kPosixMax];
    // The mapping reports its failures through the last error; a message about a
    // file must not change the reason it reports.
    const uint32_t error = OsGetLastError();
    if (OsPathToPosix(path, posix, sizeof(posix)))
        OsStrToWideCp(OS_CP_UTF8, dst, posix, dstChars);
    else
        StrCopy(dst, path, dstChars);
    OsSetLastError(error);
    return dst;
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
        mkdir(path, OS_PATH_MODE_FOLDER);
        *p = '/';
    }
    struct stat st;
    if (mkdir(path, OS_PATH_MODE_FOLDER) == 0)
        return true;
    int made = errno;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        made = ENOTDIR;
    }
    errno = made;
    return false;
}

FILE* OsPathOpenStream(const char* posix, const char* mode) {
    if (!posix || !mode || (mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    // fopen would make a new file 0666 and leave the rest to the umask.
    const bool append = mode[0] == 'a';
    const bool update = strchr(mode, '+') != nullptr;
    int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(posix, flags, OS_PATH_MODE_DATA);
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, mode);
    if (!stream) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

bool OsPathPrepareMachineRoot(char* root, unsigned rootBytes, int* error) {
    *error = 0;
    if (!OsPathGetMachineRoot(root, rootBytes)) {
        const char* given = getenv("QV_ROOT");
        if (given && *given) {
            snprintf(root, rootBytes, "%s", given);
            *error = ENAMETOOLONG;
            return false;
        }
        return true;
    }
    char path[kPosixMax];
    snprintf(path, sizeof(path), "%s", root);
    errno = 0;
    if (!MakeFolders(path)) {
        *error = errno ? errno : ENOTDIR;
        return false;
    }
    // A folder that exists but cannot be written to is no place for the program's files.
    if (access(root, W_OK | X_OK) != 0) {
        *error = errno;
        return false;
    }
    return true;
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
