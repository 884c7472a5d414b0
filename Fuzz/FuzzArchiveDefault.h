// FuzzArchiveDefault: an empty data archive of a fuzz target's own, for code under test
// that looks files up by archive id (as the running program always can). It lies in the
// target's scratch file, is opened writable and made the default archive; at exit it
// lets go of its file before the scratch folder goes with its object.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Fuzz/FuzzArchiveDisk.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>

inline HArchive& FuzzArchiveDefaultHandle() {
    static HArchive s_archive = nullptr;
    return s_archive;
}

// Made in the scratch object's file (which must outlive the archive: a target keeps
// both for the process). False, with no default archive, when it cannot be made.
inline bool FuzzArchiveDefaultOpen(FuzzScratch* scratch) {
    static FuzzScratch* s_scratch = nullptr;
    FuzzArchiveDisk disk;
    disk.archive = ExeArchiveOpen(0, true, disk.Io());
    if (!disk.archive)
        return false;
    disk.RunAll();
    uint64_t logicalEnd = 0;
    ExeArchiveClose(disk.archive, &logicalEnd);
    disk.archive = nullptr;
    disk.RunAll();
    if (!scratch->Write(disk.image.data(), disk.image.size()))
        return false;
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(scratch->path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        return false;
    ArchiveSetDefault(archive);
    FuzzArchiveDefaultHandle() = archive;
    s_scratch = scratch;
    atexit([] {
        if (HArchive& held = FuzzArchiveDefaultHandle()) {
            HandleClose(held);
            held = nullptr;
            while (ExeFileIsPathOpen(s_scratch->path))
                ExeSleep(1);
        }
    });
    return true;
}
