// OsLibrary: outside libraries over dlopen. The system loader says why it failed
// only as text, so that text is logged; the error code comes from opening the file
// first (a missing or unreadable file), else it is 0 (a file that is no library).
#include "Base/Os/Posix/OsLibrary.h"

#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned kPosixMax = 4096;

void Fail(const char* what) {
    const char* text = dlerror();
    OsLogSeam(0, "%s failed: %s", what, text ? text : "unknown");
    OsSetLastError(0);
}

} // namespace

HOsLibrary OsLoadLibrary(const char16_t* path) {
    char posix[kPosixMax];
    if (!path || !OsPathToPosix(path, posix, sizeof(posix))) {
        OsSetLastError(OS_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The loader keeps no errno of its own: a file it cannot open is found out first.
    int fd = open(posix, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        OsLogSeam(0, "dlopen failed: %s: %s", posix, strerror(error));
        OsSetLastError(OsErrorFromErrno(error));
        return nullptr;
    }
    close(fd);
    void* handle = dlopen(posix, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        Fail("dlopen");
        return nullptr;
    }
    return (HOsLibrary)handle;
}

void* OsGetProcAddress(HOsLibrary library, const char* name) {
    if (!library || !name) {
        OsSetLastError(OS_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym((void*)library, name);
    if (!symbol)
        Fail("dlsym");
    return symbol;
}

bool OsFreeLibrary(HOsLibrary library) {
    if (!library) {
        OsSetLastError(OS_ERROR_INVALID_HANDLE);
        return false;
    }
    if (dlclose((void*)library) != 0) {
        Fail("dlclose");
        return false;
    }
    return true;
}
