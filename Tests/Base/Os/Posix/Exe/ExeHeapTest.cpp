// Heap: in-place resizes, zero-fill, the out-of-memory stop, the block reports and
// the memory status.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeHeapStat.h"
#include "Base/Rtl/Mem.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Tests/Support/TestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ExeHeapTestLocal {

namespace {

// Runs body in a forked child whose stderr goes to a file; returns the exit code and
// the child's stderr. The child ends with _exit(0) when body returns.
int RunChild(void (*body)(), std::string* err) {
    // The path is fixed before the fork so that parent and child use the same file without passing
    // anything between them.
    std::string errPath = TestTempDir() + "/child.err";
    pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC drops the text of an earlier child that wrote to the same path; otherwise
        // CountOf could count old messages.
        int fd = open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        dup2(fd, 2);
        close(fd);
        body();
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent, so the child neither goes on with the test run nor prints the parent's pending
        // output twice.
        _exit(0);
    }
    int status = 0;
    // The file is read only after the child has ended, when its stderr is complete.
    waitpid(pid, &status, 0);
    TestReadFile(errPath, err);
    // A child killed by a signal gets 128 plus the signal number, as in a shell: SIGABRT (6) gives
    // 134, which cannot pass for the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Changes the working directory for a scope: the reports are written there.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        // With a null buffer getcwd allocates the string itself, which is why the destructor hands
        // it to free and not to MemFree.
        m_old = getcwd(nullptr, 0);
        EXPECT_EQ(0, chdir(dir.c_str()));
    }
    ~ScopedCwd() {
        // A failure here is reported because every later test would otherwise run with its
        // relative paths in the wrong folder.
        if (chdir(m_old) != 0)
            ADD_FAILURE() << "cannot restore working directory";
        free(m_old);
    }

private:
    char* m_old;
};

} // namespace

TEST(ExeHeap, InPlaceResizeThatCannotGrowKeepsTheBlock) {
    char* block = (char*)MEM_ALLOC(16, 0);
    memcpy(block, "0123456789abcdef", 16);
    // Null only says that the block could not grow where it is. Ownership stays with the caller,
    // so the MemFree below is still due.
    EXPECT_EQ(nullptr, MEM_REALLOC(block, 1 << 20, MEM_FLAG_INPLACE));
    EXPECT_EQ(0, memcmp(block, "0123456789abcdef", 16)); // still ours and intact
    MemFree(block);
}

TEST(ExeHeap, InPlaceResizeWithinTheBlockStaysAndKeepsTheTail) {
    char* block = (char*)MEM_ALLOC(16, 0);
    size_t usable = MemSize(block);
    ASSERT_GE(usable, 16u);
    // The whole usable size is filled, not just the 16 bytes asked for. If 24 bytes were usable,
    // byte 23 would have to hold 0x5A after the resize.
    memset(block, 0x5A, usable);
    // Zero-fill is for fresh blocks only: growing keeps what the tail held.
    EXPECT_EQ(block, MEM_REALLOC(block, usable, MEM_FLAG_INPLACE | MEM_FLAG_ZERO));
    EXPECT_EQ(0x5A, (unsigned char)block[usable - 1]);
    MemFree(block);
}

TEST(ExeHeap, ZeroFillAppliesToFreshBlocks) {
    // Dirty a block and free it so that the next one is likely to reuse the bytes.
    char* dirty = (char*)MEM_ALLOC(64, 0);
    memset(dirty, 0xCC, 64);
    MemFree(dirty);
    // A resize of a null pointer is a fresh allocation, so the zero flag must work there as well.
    // Both blocks are made before the loop starts and are therefore alive together, in different
    // memory.
    for (char* fresh : {(char*)MEM_ALLOC(64, MEM_FLAG_ZERO), (char*)MEM_REALLOC(nullptr, 64, MEM_FLAG_ZERO)}) {
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(0, fresh[i]) << i;
        MemFree(fresh);
    }
}

TEST(ExeHeap, EdgeSizes) {
    // A copy of zero bytes still gives a block that the caller has to free.
    void* dup = MEM_DUP("abc", 0, 0);
    EXPECT_NE(nullptr, dup);
    MemFree(dup);
    void* one = MEM_ALLOC(1, 0);
    EXPECT_GE(MemSize(one), 1u);
    MemFree(one);
    // As with operator new, a request for zero bytes yields a pointer that is not null and must be
    // released.
    void* none = MemNew(0);
    EXPECT_NE(nullptr, none);
    MemDelete(none);
    MemFree(nullptr);
    MemDelete(nullptr);
    // Resizing to 0 bytes must not free the block behind the caller's back.
    void* shrunk = MEM_REALLOC(MEM_ALLOC(32, 0), 0, 0);
    EXPECT_NE(nullptr, shrunk);
    MemFree(shrunk);
}

// Every way a block comes into being counts once, an in-place resize not at all; the
// thread's own counts leave out another thread's blocks.
TEST(ExeHeap, StatisticsCountNewBlocksAndMovingResizesPerThread) {
    MemStatistics before, after;
    MemGetStatistics(&before);
    void* a = MEM_ALLOC(24, 0);
    void* b = MEM_DUP("abc", 3, 0);
    int* c = new int(7);
    a = MEM_REALLOC(a, 4096, 0);
    // Shrinking from 4096 to 16 bytes fits in the block, so the same pointer must come back, and
    // neither count may move.
    EXPECT_EQ(a, MEM_REALLOC(a, 16, MEM_FLAG_INPLACE));
    MemFree(a);
    MemFree(b);
    delete c;
    MemFree(nullptr);
    MemGetStatistics(&after);
    // The four are MEM_ALLOC, MEM_DUP, the new expression and the resize to 4096 bytes.
    EXPECT_EQ(after.threadAllocations - before.threadAllocations, 4u);
    // The three are a, b and c. Freeing null adds nothing, and the resize to 4096 bytes counts as
    // an allocation without a matching free.
    EXPECT_EQ(after.threadFrees - before.threadFrees, 3u);
    // The totals cover all threads, and another one may allocate meanwhile, so only a lower bound
    // can be checked.
    EXPECT_GE(after.allocations - before.allocations, 4u);
    EXPECT_GE(after.frees - before.frees, 3u);

    MemGetStatistics(&before);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(
                     &thread, nullptr,
                     [](void*) -> void* {
                         MemFree(MEM_ALLOC(64, 0));
                         return nullptr;
                     },
                     nullptr));
    // The join makes sure the other thread's allocation has happened before the totals are read
    // again.
    ASSERT_EQ(0, pthread_join(thread, nullptr));
    MemGetStatistics(&after);
    EXPECT_EQ(after.threadAllocations, before.threadAllocations);
    EXPECT_GE(after.allocations - before.allocations, 1u);
}

TEST(ExeHeapDeathTest, RequestAtTheLimitIsFatal) {
    // The limit itself is already refused, because the check is a strict less-than; the largest
    // size that passes it is MAX_ALLOC - 1.
    EXPECT_ASSERT_DEATH(MemAlloc(MAX_ALLOC, 0, "caller.cpp", 7), "bytes < MAX_ALLOC");
}

TEST(ExeHeapDeathTest, OutOfMemoryNamesTheCaller) {
    // Only a request of exactly 4242 bytes is made to fail, so allocations of other sizes go on
    // working. The seam is static because the heap is given its address.
    static const ExeHeapTestSeam seam = {false, false, [](size_t bytes) { return bytes == 4242; }};
    EXPECT_EXIT(
        {
            ExeHeapSetTestSeam(&seam);
            MemAlloc(4242, 0, "Caller.cpp", 31);
        },
        ::testing::ExitedWithCode(1), "Assertion: Out of memory\nCaller.cpp\\(31\\)");
}

TEST(ExeHeapDeathTest, TwoThreadsOutOfMemoryMakeOneReport) {
    std::string err;
    int code = RunChild(
        [] {
            static const ExeHeapTestSeam seam = {false, false, [](size_t bytes) { return bytes == 777; }};
            static pthread_barrier_t barrier;
            // The barrier releases both threads together, so that they run out of memory at nearly
            // the same moment and compete to report it.
            pthread_barrier_init(&barrier, nullptr, 2);
            ExeHeapSetTestSeam(&seam);
            auto fail = [](void*) -> void* {
                pthread_barrier_wait(&barrier);
                MemAlloc(777, 0, "Thread.cpp", 1);
                return nullptr;
            };
            pthread_t a, b;
            pthread_create(&a, nullptr, fail, nullptr);
            pthread_create(&b, nullptr, fail, nullptr);
            pthread_join(a, nullptr);
            pthread_join(b, nullptr);
        },
        &err);
    // If both failed allocations returned, the joins would finish and RunChild would give 0, so 1
    // shows that the process was ended from inside MemAlloc.
    EXPECT_EQ(1, code);
    EXPECT_EQ(1u, CountOf(err, "Assertion: Out of memory")) << err;
}

TEST(ExeHeapDeathTest, OutOfMemoryListsLiveBlocksInMemErrLog) {
    // The folder is changed before the fork, and the child inherits it.
    ScopedCwd cwd(TestTempDir());
    std::string err;
    int code = RunChild(
        [] {
            static const ExeHeapTestSeam seam = {true, false, [](size_t bytes) { return bytes == 999; }};
            ExeHeapSetTestSeam(&seam);
            // This block is left allocated on purpose: it is the one entry the log must show.
            MemAlloc(24, 0, "Live.cpp", 12);
            MemAlloc(999, 0, "Fail.cpp", 3);
        },
        &err);
    EXPECT_EQ(1, code);
    std::string log;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/MemErr.log", &log));
    // MatchesRegex has to match the whole text, so the log holds exactly one line; an extra one
    // for the failed 999-byte request would break the match.
    EXPECT_THAT(log, ::testing::MatchesRegex("offset 0x[0-9a-f]+ size 24 Live\\.cpp:12\r\n"));
}

TEST(ExeHeapDeathTest, LeakReportWritesOneLinePerLiveBlock) {
    ScopedCwd cwd(TestTempDir());
    std::string err;
    int code = RunChild(
        [] {
            static const ExeHeapTestSeam seam = {true, false, nullptr};
            ExeHeapSetTestSeam(&seam);
            MemAlloc(10, 0, "A.cpp", 1);
            void* freed = MemAlloc(20, 0, "B.cpp", 2);
            MemAlloc(30, 0, "C.cpp", 3);
            // Freed before the report, so B.cpp must be missing from the log.
            MemFree(freed);
            setenv("QV_DIALOG_SCRIPT", "ok", 1); // first box OK, the second Cancel
            PlatDialogResetScript();
            MemLeakReport();
        },
        &err);
    EXPECT_EQ(0, code);
    std::string log;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/MemLeak.log", &log));
    // Substring checks leave the order of the two lines open.
    EXPECT_THAT(log, ::testing::HasSubstr(" size 10 A.cpp:1\r\n"));
    EXPECT_THAT(log, ::testing::HasSubstr(" size 30 C.cpp:3\r\n"));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("B.cpp")));
    // Boxes stop once the user cancels: two boxes for the two blocks, no third.
    EXPECT_EQ(2u, CountOf(err, "[message box] Memory error: offset")) << err;
}

TEST(ExeHeapDeathTest, DisabledLeakReportCreatesNoFile) {
    ScopedCwd cwd(TestTempDir());
    std::string err;
    int code = RunChild(
        [] {
            static const ExeHeapTestSeam seam = {true, false, nullptr};
            ExeHeapSetTestSeam(&seam);
            MemAlloc(10, 0, "A.cpp", 1);
            // The 10-byte block is still live here, so only the disabling can keep the report from
            // writing a file.
            MemLeakReportDisable();
            MemLeakReport();
        },
        &err);
    // Without this check a child that crashed before the report would pass too, since it leaves no
    // file either.
    EXPECT_EQ(0, code);
    EXPECT_FALSE(TestFileExists(TestTempDir() + "/MemLeak.log"));
}

TEST(ExeHeap, ReportFileThatCannotBeCreatedIsLoggedAndTheWalkGoesOn) {
    MemReportContext context = {nullptr, false, 0, "/nonexistent-dir/MemErr.log"};
    // A result other than zero keeps the walk going, even though the folder does not exist and the
    // file cannot be opened.
    EXPECT_NE(0, MemReportBlock(&context, 1, "X.cpp", 8, &context));
    EXPECT_NE(0, MemReportBlock(&context, 2, "Y.cpp", 8, &context));
    EXPECT_EQ(nullptr, context.file);
}

TEST(OsMemoryStatus, SizesAreWholeMibCappedAtFourGib) {
    struct Case {
        unsigned long long totalKb;
        uint32_t expectMb;
    };
    // The division by 1024 drops the fraction: 2097151 kB is 2047.999 MiB and gives 2047. 32 GiB
    // would be 32768 MiB, but the largest 32-bit byte count, 4294967295, holds only 4095 whole
    // MiB.
    const Case cases[] = {
        {2097151, 2047},  // one kB short of 2 GiB rounds down
        {2097152, 2048},  // exactly 2 GiB
        {33554432, 4095}, // 32 GiB: what a 32-bit byte count can hold
    };
    for (const Case& c : cases) {
        // MemFree is 1000 kB, which would round down to 0 MiB, while MemAvailable gives 1. The
        // check of availPhysMb thus shows which of the two lines is used.
        std::string text = "MemTotal:       " + std::to_string(c.totalKb) +
                           " kB\nMemFree:         1000 kB\nMemAvailable:    1024 kB\n"
                           "SwapTotal:       1024 kB\nSwapFree:        0 kB\n";
        OsMemStatus status;
        OsParseMemInfo(text.c_str(), &status);
        EXPECT_EQ(c.expectMb, status.totalPhysMb) << c.totalKb;
        EXPECT_EQ(1u, status.availPhysMb);
    }
    OsMemStatus status;
    // Total is 4096 + 2048 = 6144 kB, or 6 MiB; available is 1024 + 1024 = 2048 kB, or 2 MiB. The
    // load counts RAM alone: 3072 of 4096 kB in use is 75 percent.
    OsParseMemInfo("MemTotal: 4096 kB\nMemAvailable: 1024 kB\nSwapTotal: 2048 kB\nSwapFree: 1024 kB\n", &status);
    EXPECT_EQ(6u, status.totalPageFileMb); // page file is RAM plus swap
    EXPECT_EQ(2u, status.availPageFileMb);
    EXPECT_EQ(75u, status.memoryLoad);
}

TEST(OsMemoryStatus, ReadsThisMachine) {
    OsMemStatus status;
    OsGetMemoryStatus(&status);
    // The real figures differ from machine to machine, so only relations that hold on each of them
    // are checked.
    EXPECT_GT(status.totalPhysMb, 0u);
    EXPECT_LE(status.availPhysMb, status.totalPhysMb);
    EXPECT_LE(status.memoryLoad, 100u);
}

} // namespace ExeHeapTestLocal
