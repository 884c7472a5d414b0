// Fuzz target for path resolution and the file open with names from outside. A full
// path that resolution gives must resolve to exactly itself again (directly, and
// against another folder), and opening any name must end in a file or an error,
// never in the I/O front's fatal check of canonical paths.
//
// Input: UTF-16LE code units, taken as they stand (lone surrogates included) up to
// the first NUL unit. Opens are read-only; names that lead to a device, pipe or
// socket are resolved but not opened, since opening one could wait forever. The
// current folder is left alone: the fuzzer writes its findings there.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool s_started;

bool SameText(const char16_t* a, const char16_t* b) {
    return StrLen(a) == StrLen(b) && !memcmp(a, b, StrLen(a) * sizeof(char16_t));
}

// Whether opening the resolved path could block: it names something that exists and
// is neither a regular file nor a folder.
bool MayBlock(const char16_t* full) {
    char posix[4096];
    if (!OsPathToPosix(full, posix, sizeof(posix)))
        return false;
    struct stat st;
    return stat(posix, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void Open(const char16_t* name) {
    // A name in the archive's id form goes to the default archive, not to a path;
    // this target has none, and callers with outside names refuse that form first.
    if (ExtractArchiveFileId(name, nullptr))
        return;
    uint32_t error = 0;
    HFile file = FileOpen(name, FILE_OPEN_READ, &error);
    if (!file && !error)
        __builtin_trap(); // a refusal must say why
    if (file) {
        HandleClose(file);
        char16_t full[MAX_PATH];
        if (PathFromString(full, name, MAX_PATH))
            for (int i = 0; i < 10000 && ExeFileIsPathOpen(full); ++i)
                ExeSleep(1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!s_started) {
        s_started = true;
        StartupRun(g_startupBase, g_startupBaseCount);
        ExeIoInitialize();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 16384)
        return 0;
    std::u16string name;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = (char16_t)(data[i] | (data[i + 1] << 8));
        if (!unit)
            break;
        name += unit;
    }

    char16_t full[MAX_PATH], again[MAX_PATH];
    if (PathFromString(full, name.c_str(), MAX_PATH)) {
        if (PathIsRelative(full))
            __builtin_trap();
        if (!PathFromString(again, full, MAX_PATH) || !SameText(again, full))
            __builtin_trap(); // resolving twice differs from resolving once
        if (!PathFromStringInDir(again, full, MAX_PATH, u"C:\\elsewhere") || !SameText(again, full))
            __builtin_trap(); // a full path depends on the folder it is resolved in
        if (MayBlock(full))
            return 0;
        Open(full);
    } else if (full[0]) {
        __builtin_trap(); // a failed resolution leaves the destination empty
    }
    Open(name.c_str());
    return 0;
}
