// FuzzScratch: a folder of a fuzz target's own, for inputs that the code under test
// reads from disk. It is made under QV_ROOT when the run names one (so the files stay
// inside a test's root) and under /tmp otherwise, optionally with one file in it that
// each input overwrites; the file and the folder go again when the object does (a
// target keeps one for the process, so at exit, after the exit routines its start-up
// registered, such as the file layer's).
#pragma once

#include "Base/Os/Posix/OsPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The bytes as the whole file at a POSIX path; false when it cannot be written.
inline bool FuzzScratchWrite(const std::string& posix, const void* data, size_t size) {
    FILE* f = fopen(posix.c_str(), "wb");
    if (!f)
        return false;
    const bool written = !size || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

struct FuzzScratch {
    std::string folder;           // empty until made, and when it could not be
    std::string posix;            // the input's file in it; empty when the target names its own
    char16_t path[MAX_PATH] = {}; // posix as the program names it

    FuzzScratch() = default;
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;
    ~FuzzScratch() { Remove(); }

    // "<root>/<name>XXXXXX" with a unique ending and, with a file name, the file's
    // names in it. False, with nothing made, when either cannot be had.
    bool Make(const char* name, const char* fileName = nullptr) {
        const char* root = getenv("QV_ROOT");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/" + name + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        folder = pattern;
        if (fileName) {
            posix = folder + "/" + fileName;
            if (!OsPathFromPosix(posix.c_str(), path, MAX_PATH)) {
                Remove();
                return false;
            }
        }
        return true;
    }

    bool Write(const void* data, size_t size) const { return FuzzScratchWrite(posix, data, size); }

    // The input's file, then the folder: a folder the target left other files in stays.
    void Remove() {
        if (!posix.empty())
            unlink(posix.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
        posix.clear();
        folder.clear();
        path[0] = 0;
    }
};
