// What the archive benchmarks share: opening, publishing and closing an archive by
// its POSIX path, and the scratch folder they write their files in.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Exe/ExeFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

inline std::u16string BenchWidePath(const std::string& posix) {
    char16_t wide[MAX_PATH];
    OsPathFromPosix(posix.c_str(), wide, MAX_PATH);
    return wide;
}

// Writes a whole file of the open archive by its id (nothing when it cannot be opened:
// the benchmark's own check then finds the content missing).
inline void BenchArchiveWriteFile(uint32_t fileId, const std::string& bytes) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    uint32_t error = 0;
    if (HFile file = FileOpen(path, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
}

inline ExeArchiveMgr* BenchArchiveOpen(const std::string& path, uint32_t flags) {
    uint32_t error = 0;
    ExeArchiveMgr* mgr = ExeFileArchiveOpen(BenchWidePath(path).c_str(), flags, &error, nullptr);
    if (!mgr)
        fprintf(stderr, "archive open failed: %s error %u\n", path.c_str(), error);
    return mgr;
}

// Polls with short sleeps: spinning would take CPU from the workers doing the I/O.
inline void BenchArchiveWaitPublished(ExeArchiveMgr* mgr) {
    for (;;) {
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        if (!state.dirty && state.writeState == 0)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Waits until no publication is in flight (changes made meanwhile may stay unpublished).
inline void BenchArchiveWaitFlushed(ExeArchiveMgr* mgr) {
    for (;;) {
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        if (state.writeState == 0)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Returns once the file is closed, so that the next open or unlink finds it free.
inline void BenchArchiveClose(ExeArchiveMgr* mgr, const std::string& path) {
    std::u16string wide = BenchWidePath(path);
    ExeFileArchiveRelease(mgr);
    while (ExeFileIsPathOpen(wide.c_str()))
        std::this_thread::yield();
}

// A fresh folder "<QV_BENCH_DIR or /var/tmp>/<prefix>-XXXXXX"; empty when it could
// not be made.
inline std::string BenchMakeScratchDir(const char* prefix) {
    const char* base = getenv("QV_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return std::string();
    }
    return pattern;
}

// An empty archive "Qv.dat" in the folder, made the default one, for benchmarks whose
// code looks its art up in the default archive: the art is then found missing rather
// than the lookup asserting. Call once the start-up tables and the I/O have run.
inline HArchive BenchOpenDefaultArchive(const std::string& folder) {
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(BenchWidePath(folder + "/Qv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        fprintf(stderr, "archive open failed: %s/Qv.dat error %u\n", folder.c_str(), error);
        return nullptr;
    }
    ArchiveSetDefault(archive);
    return archive;
}
