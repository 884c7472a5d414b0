// Guarded copies from a file mapping whose file was cut short: each run in a child
// process (a death test), with and without the crash handlers in front, so that a
// fault the guard does not take still ends the process.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrGuard.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ErrGuardTestLocal {

namespace {

// A file of three pages of 'g', mapped whole, then cut to a page and a half.
const uint8_t* MapAndCut(size_t* page) {
    *page = (size_t)sysconf(_SC_PAGESIZE);
    const std::string path = TestTempDir() + "/cut.bin";
    if (!TestWriteFile(path, std::string(3 * *page, 'g')))
        _exit(20);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        _exit(21);
    void* map = mmap(nullptr, 3 * *page, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || ftruncate(fd, (off_t)(*page + *page / 2)) != 0)
        _exit(22);
    close(fd);
    return (const uint8_t*)map;
}

// Exit code 7 when every copy did what it should: those reaching past the cut fail,
// again and again, and those within its last page copy, zeros past the end.
void CopyAcrossTheCut(bool crashHandlers) {
    if (crashHandlers)
        ErrInstallCrashHandlers();
    size_t page = 0;
    const uint8_t* map = MapAndCut(&page);
    std::vector<uint8_t> out(3 * page);
    for (int round = 0; round < 3; ++round)
        if (ErrCopyGuarded(out.data(), map, 3 * page) || ErrCopyGuarded(out.data(), map + 2 * page, 1))
            _exit(2);
    if (!ErrCopyGuarded(out.data(), map + page, page))
        _exit(3);
    if (out[page / 2 - 1] != 'g' || out[page / 2] != 0 || out[page - 1] != 0)
        _exit(4);
    _exit(7);
}

// A read of the cut page outside a guarded copy, after one: the process ends.
void ReadAcrossTheCutUnguarded() {
    size_t page = 0;
    const uint8_t* map = MapAndCut(&page);
    std::vector<uint8_t> out(3 * page);
    if (ErrCopyGuarded(out.data(), map, 3 * page))
        _exit(2);
    volatile uint8_t byte = map[2 * page];
    (void)byte;
    _exit(0);
}

bool EndedByTheFault(int status) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

} // namespace

TEST(ErrGuard, CopyAcrossACutMappingFailsAndTheProcessGoesOn) {
    for (bool crashHandlers : {false, true})
        EXPECT_EXIT(CopyAcrossTheCut(crashHandlers), ::testing::ExitedWithCode(7), "") << crashHandlers;
}

TEST(ErrGuard, FaultOutsideAGuardedCopyStillEndsTheProcess) {
    EXPECT_EXIT(ReadAcrossTheCutUnguarded(), EndedByTheFault, "");
}

} // namespace ErrGuardTestLocal
