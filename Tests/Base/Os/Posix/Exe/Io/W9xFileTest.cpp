// Tests of queued file I/O: the open table with share locks, zero fill past the end,
// reported read errors, truncating flushes, marker order, the object's lifetime, the
// completions heard of in queue order, the disk file let go before the last
// completion is heard of, and the full-disk stop.
#include "Base/Os/Posix/Exe/Io/W9xFile.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace W9xFileTestLocal {

namespace {

std::mutex s_seenLock;
std::vector<uint32_t> s_seen;

void Record(ExeIoFile*, uint32_t code, void*, uintptr_t*) {
    std::lock_guard<std::mutex> guard(s_seenLock);
    s_seen.push_back(code);
}

std::string PosixPath(const char* name) {
    return TestTempDir() + "/" + name;
}

std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

ExeIoFile* Open(const std::string& posix, uint32_t flags, uint32_t* error, uint64_t* size = nullptr) {
    return W9xFileOpen(Wide(posix).c_str(), Record, error, flags, 0, size, nullptr);
}

// Whether another open file description could take the file's exclusive lock now.
bool FreeToLock(const std::string& posix) {
    int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A one-shot gate between a worker and the test thread.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    void EnterAndWait() {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [this] { return released; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

Gate* s_gate;
std::string s_gatePath;
bool s_freeInNotify;

// Holds the first write it sees on the disk until the gate opens.
void HoldFirstWrite(uint32_t code, uint64_t, uint32_t) {
    if (code == NOTIFY_FILE_WRITE && s_gate && !s_gate->entered)
        s_gate->EnterAndWait();
}
// A notify procedure that waits at the gate.
void HoldInNotify(ExeIoFile*, uint32_t, void*, uintptr_t*) {
    s_gate->EnterAndWait();
}
// A notify procedure that records the codes and holds the first write's notification.
void HoldFirstWriteNotification(ExeIoFile* file, uint32_t code, void* record, uintptr_t* userArg) {
    if (code == NOTIFY_FILE_WRITE && !s_gate->entered)
        s_gate->EnterAndWait();
    Record(file, code, record, userArg);
}
// A notify procedure that looks whether the file is free to open again.
void LookInNotify(ExeIoFile*, uint32_t code, void*, uintptr_t*) {
    if (code == NOTIFY_FILE_MARKER)
        s_freeInNotify = FreeToLock(s_gatePath);
}

class W9xFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        s_seen.clear();
    }
    void TearDown() override {
        W9xFileInjectFault(nullptr);
        W9xFileSetTrace(nullptr);
        W9xFileSetNoWaitReads(0);
        s_gate = nullptr;
    }
};

TEST_F(W9xFileTest, OpenTable) {
    struct Case {
        uint32_t flags;
        bool succeeds;
        uint32_t error;
    } cases[] = {
        {0, false, 2},
        {W9X_FILE_OPEN_WRITE | W9X_FILE_OPEN_NEVER_CREATE, false, 2},
        {W9X_FILE_OPEN_WRITE, true, 0},
    };
    for (const Case& c : cases) {
        std::string path = PosixPath("missing.bin");
        unlink(path.c_str());
        uint32_t error = 99;
        ExeIoFile* file = Open(path, c.flags, &error);
        EXPECT_EQ(c.succeeds, file != nullptr) << c.flags;
        EXPECT_EQ(c.error, error) << c.flags;
        EXPECT_EQ(c.succeeds, TestFileExists(path)) << c.flags;
        if (file)
            W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
}

TEST_F(W9xFileTest, FileHeldForReadingOpensReadOnlyWithError5) {
    std::string path = PosixPath("shared.bin");
    ASSERT_TRUE(TestWriteFile(path, "0123456789"));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(fd, LOCK_SH));
    uint32_t error = 0;
    uint64_t size = 0;
    ExeIoFile* file = Open(path, 0, &error, &size);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(5u, error);
    EXPECT_EQ(10u, size);
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(nullptr, Open(path, W9X_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(5u, error);
    close(fd);
}

TEST_F(W9xFileTest, AnotherProcessHoldingReadWriteRefusesWithError5) {
    std::string path = PosixPath("held.bin");
    ASSERT_TRUE(TestWriteFile(path, "x"));
    int ready[2];
    int release[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(release));
    pid_t child = fork();
    if (child == 0) {
        int fd = open(path.c_str(), O_RDWR);
        flock(fd, LOCK_EX);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    uint32_t error = 0;
    EXPECT_EQ(nullptr, Open(path, W9X_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(5u, error);
    EXPECT_EQ(nullptr, Open(path, 0, &error)); // not even shared reading
    EXPECT_EQ(5u, error);
    (void)!write(release[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(W9xFileTest, ReadPastTheEndIsZeroFilledWithoutError) {
    std::string path = PosixPath("ten.bin");
    ASSERT_TRUE(TestWriteFile(path, "0123456789"));
    uint32_t error = 0;
    ExeIoFile* file = Open(path, 0, &error);
    ASSERT_NE(nullptr, file);
    std::vector<char> buffer(100, 'z');
    EXPECT_EQ(0u, W9xFileRead(file, 0, buffer.data(), 100, W9X_FILE_IO_SYNC, 0));
    EXPECT_EQ("0123456789", std::string(buffer.data(), 10));
    EXPECT_EQ(std::string(90, '\0'), std::string(buffer.data() + 10, 90));
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A read at once from the page cache: cached bytes (zeros past the end) come at once;
// pages dropped from the cache, a write still queued on the file, or the switch set to
// the queued path only give W9X_FILE_NOT_CACHED and leave the caller to queue it.
TEST_F(W9xFileTest, NoWaitReadTakesOnlyCachedBytesAndNeverOvertakesAQueuedWrite) {
    constexpr uint32_t kNoWait = W9X_FILE_IO_SYNC | W9X_FILE_IO_NOWAIT;
    std::string path = PosixPath("cached.bin");
    std::string data(64 * 1024, 'c');
    ASSERT_TRUE(TestWriteFile(path, data));
    uint32_t error = 0;
    ExeIoFile* file = Open(path, W9X_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    std::vector<char> buffer(data.size() + 100, 'z');
    ASSERT_EQ(0u, W9xFileRead(file, 0, buffer.data(), (uint32_t)buffer.size(), W9X_FILE_IO_SYNC, 0)); // now cached
    std::fill(buffer.begin(), buffer.end(), 'z');
    ASSERT_EQ(0u, W9xFileRead(file, 0, buffer.data(), (uint32_t)buffer.size(), kNoWait, 0));
    EXPECT_EQ(data, std::string(buffer.data(), data.size()));
    EXPECT_EQ(std::string(100, '\0'), std::string(buffer.data() + data.size(), 100));

    W9xFileSetNoWaitReads(1);
    EXPECT_EQ(W9X_FILE_NOT_CACHED, W9xFileRead(file, 0, buffer.data(), 100, kNoWait, 0));
    W9xFileSetNoWaitReads(0);

    Gate gate;
    s_gate = &gate;
    W9xFileSetTrace(HoldFirstWrite);
    W9xFileSetNoWaitReads(2); // reads at once although a trace is set
    W9xFileWrite(file, 0, "new", 3, 0, 0);
    gate.WaitEntered();
    EXPECT_EQ(W9X_FILE_NOT_CACHED, W9xFileRead(file, 0, buffer.data(), 100, kNoWait, 0));
    gate.Release();
    uint32_t marker = W9xFileMarker(file, 0, 0);
    while (!ExeIoWaitOperation(file, marker, 1000)) {
    }
    ASSERT_EQ(0u, W9xFileRead(file, 0, buffer.data(), 3, kNoWait, 0));
    EXPECT_EQ("new", std::string(buffer.data(), 3));
    W9xFileSetNoWaitReads(0);
    W9xFileSetTrace(nullptr);

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, fd);
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    EXPECT_EQ(W9X_FILE_NOT_CACHED, W9xFileRead(file, 0, buffer.data(), (uint32_t)data.size(), kNoWait, 0));
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A read from the file's mapping: the file's bytes, with what another descriptor wrote
// since; refused while a write of ours is still queued and with the switch set to the
// queued path only; after the file was cut short by someone else, the bytes of its
// last page read as zeros past the end and a range reaching further pages is refused,
// again and again, while the process goes on.
TEST_F(W9xFileTest, MappedReadShowsTheFileAndRefusesWhatItCannotCopy) {
    constexpr uint32_t kMapped = W9X_FILE_IO_SYNC | W9X_FILE_IO_NOWAIT | W9X_FILE_IO_MAPPED;
    std::string path = PosixPath("mapped.bin");
    std::string data(20000, 'm');
    ASSERT_TRUE(TestWriteFile(path, data));
    uint32_t error = 0;
    ExeIoFile* file = Open(path, W9X_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    std::vector<char> buffer(data.size(), 'z');
    ASSERT_EQ(0u, W9xFileRead(file, 0, buffer.data(), (uint32_t)data.size(), kMapped, 0));
    EXPECT_EQ(data, std::string(buffer.data(), data.size()));

    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_LE(0, fd);
    ASSERT_EQ(3, pwrite(fd, "XYZ", 3, 100));
    ASSERT_EQ(0u, W9xFileRead(file, 98, buffer.data(), 7, kMapped, 0));
    EXPECT_EQ("mmXYZmm", std::string(buffer.data(), 7));

    W9xFileSetNoWaitReads(1);
    EXPECT_EQ(W9X_FILE_NOT_CACHED, W9xFileRead(file, 0, buffer.data(), 100, kMapped, 0));
    W9xFileSetNoWaitReads(0);

    Gate gate;
    s_gate = &gate;
    W9xFileSetTrace(HoldFirstWrite);
    W9xFileSetNoWaitReads(2);
    W9xFileWrite(file, 200, "new", 3, 0, 0);
    gate.WaitEntered();
    EXPECT_EQ(W9X_FILE_NOT_CACHED, W9xFileRead(file, 200, buffer.data(), 3, kMapped, 0));
    gate.Release();
    uint32_t marker = W9xFileMarker(file, 0, 0);
    while (!ExeIoWaitOperation(file, marker, 1000)) {
    }
    ASSERT_EQ(0u, W9xFileRead(file, 200, buffer.data(), 3, kMapped, 0));
    EXPECT_EQ("new", std::string(buffer.data(), 3));
    W9xFileSetNoWaitReads(0);
    W9xFileSetTrace(nullptr);

    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_EQ(0, ftruncate(fd, page + 10));
    close(fd);
    std::fill(buffer.begin(), buffer.end(), 'z');
    ASSERT_EQ(0u, W9xFileRead(file, (uint64_t)page, buffer.data(), (uint32_t)page, kMapped, 0));
    EXPECT_EQ(std::string(10, 'm') + std::string((size_t)page - 10, '\0'), std::string(buffer.data(), (size_t)page));
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(W9X_FILE_NOT_CACHED, W9xFileRead(file, 0, buffer.data(), (uint32_t)data.size(), kMapped, 0))
            << round;
    ASSERT_EQ(0u, W9xFileRead(file, 0, buffer.data(), 3, kMapped, 0));
    EXPECT_EQ("mmm", std::string(buffer.data(), 3));
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(W9xFileTest, ReadErrorIsReportedAndZeroFilled) {
    std::string path = PosixPath("bad.bin");
    ASSERT_TRUE(TestWriteFile(path, "0123456789"));
    uint32_t error = 0;
    ExeIoFile* file = Open(path, 0, &error);
    ASSERT_NE(nullptr, file);
    W9xFileFault fault = {W9X_FAULT_READ, 0, EIO, 4, false, nullptr};
    W9xFileInjectFault(&fault);
    std::vector<char> buffer(10, 'z');
    EXPECT_NE(0u, W9xFileRead(file, 0, buffer.data(), 10, W9X_FILE_IO_SYNC, 0));
    EXPECT_EQ(std::string("0123\0\0\0\0\0\0", 10), std::string(buffer.data(), 10));
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(W9xFileTest, FlushWithShorterSizeTruncatesAndMarkerFollowsWrites) {
    std::string path = PosixPath("flush.bin");
    uint32_t error = 0;
    ExeIoFile* file = Open(path, W9X_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    W9xFileWrite(file, 0, "abcdefgh", 8, W9X_FILE_IO_NOTIFY, 0);
    W9xFileWrite(file, 8, "ijkl", 4, W9X_FILE_IO_NOTIFY, 0);
    W9xFileMarker(file, 1, 0);
    uint32_t id = W9xFileFlush(file, 5, 1, 0);
    ASSERT_NE(0u, id);
    // Closing with operations queued: they still run on the living object.
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
    while (!ExeIoWaitOperation(file, id, 1000)) {
    }
    std::string contents;
    ASSERT_TRUE(TestReadFile(path, &contents));
    EXPECT_EQ("abcde", contents);
    std::lock_guard<std::mutex> guard(s_seenLock);
    EXPECT_EQ((std::vector<uint32_t>{NOTIFY_FILE_WRITE, NOTIFY_FILE_WRITE, NOTIFY_FILE_MARKER, NOTIFY_FILE_FLUSH}),
              s_seen);
}

// The two workers call notify procedures with no lock held, yet the completions of
// one file are heard of in queue order: a failed write reaches its owner before the
// marker or flush behind it, which the archive's publication relies on.
TEST_F(W9xFileTest, NotificationsOfOneFileArriveInQueueOrder) {
    std::string path = PosixPath("order.bin");
    Gate gate;
    s_gate = &gate;
    uint32_t error = 0;
    ExeIoFile* file =
        W9xFileOpen(Wide(path).c_str(), HoldFirstWriteNotification, &error, W9X_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, file);
    W9xFileWrite(file, 0, "abc", 3, W9X_FILE_IO_NOTIFY, 0);
    uint32_t marker = W9xFileMarker(file, 1, 0);
    gate.WaitEntered();
    // The marker has nothing to wait for on the disk, only for the write's notification.
    EXPECT_FALSE(ExeIoWaitOperation(file, marker, 200));
    gate.Release();
    while (!ExeIoWaitOperation(file, marker, 1000)) {
    }
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
    std::lock_guard<std::mutex> guard(s_seenLock);
    EXPECT_EQ((std::vector<uint32_t>{NOTIFY_FILE_WRITE, NOTIFY_FILE_MARKER}), s_seen);
}

// While one file's operation is slow on the disk, its next operation waits its turn
// without holding up another thread that queues and waits for a different file's;
// the slow file's operations still run in the order queued.
TEST_F(W9xFileTest, ASlowOperationHoldsUpOnlyItsOwnFile) {
    Gate gate;
    s_gate = &gate;
    W9xFileSetTrace(HoldFirstWrite);
    uint32_t error = 0;
    ExeIoFile* slow = Open(PosixPath("slow.bin"), W9X_FILE_OPEN_WRITE, &error);
    ExeIoFile* other = Open(PosixPath("other.bin"), W9X_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, slow);
    ASSERT_NE(nullptr, other);
    W9xFileWrite(slow, 0, "first", 5, 0, 0);
    gate.WaitEntered();
    const uint32_t next = W9xFileWrite(slow, 0, "second", 6, 0, 0); // behind the held write
    std::promise<bool> served;
    std::future<bool> result = served.get_future();
    std::thread elsewhere([&] {
        const uint32_t id = W9xFileWrite(other, 0, "other", 5, 0, 0);
        served.set_value(ExeIoWaitOperation(other, id, 10000) == 1);
    });
    const bool ready = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.Release(); // lets everything go, so a failure still ends
    elsewhere.join();
    EXPECT_TRUE(ready && result.get()) << "the other file waited for the slow one";
    while (!ExeIoWaitOperation(slow, next, 1000)) {
    }
    W9xFileClose(slow, IO_FILE_DONT_TRUNCATE);
    W9xFileClose(other, IO_FILE_DONT_TRUNCATE);
    std::string contents;
    ASSERT_TRUE(TestReadFile(PosixPath("slow.bin"), &contents));
    EXPECT_EQ("second", contents);
    ASSERT_TRUE(TestReadFile(PosixPath("other.bin"), &contents));
    EXPECT_EQ("other", contents);
}

// A worker still finishing a completion holds the file object a moment after the
// opener closed it; the disk file must not be held with it, or reopening the path at
// once (as a released archive reopened for writing does) fails with error 5.
TEST_F(W9xFileTest, ClosingWhileTheLastCompletionRunsFreesTheFileAtOnce) {
    std::string path = PosixPath("notify.bin");
    Gate gate;
    s_gate = &gate;
    uint32_t error = 0;
    ExeIoFile* file = W9xFileOpen(Wide(path).c_str(), HoldInNotify, &error, W9X_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, file);
    uint32_t id = W9xFileWrite(file, 0, "abc", 3, W9X_FILE_IO_NOTIFY, 0);
    gate.WaitEntered(); // performed; its notification is running
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(FreeToLock(path));
    ExeIoFile* again = Open(path, W9X_FILE_OPEN_WRITE, &error);
    EXPECT_NE(nullptr, again);
    EXPECT_EQ(0u, error);
    if (again)
        W9xFileClose(again, IO_FILE_DONT_TRUNCATE);
    gate.Release();
    while (!ExeIoWaitOperation(file, id, 1000)) {
    }
}

// Closed with operations still to perform: the file stays held while they need it and
// is free by the time the last one is heard of.
TEST_F(W9xFileTest, ClosingWithOperationsQueuedFreesTheFileBeforeTheLastNotification) {
    std::string path = PosixPath("queued.bin");
    Gate gate;
    s_gate = &gate;
    s_gatePath = path;
    s_freeInNotify = false;
    W9xFileSetTrace(HoldFirstWrite);
    uint32_t error = 0;
    ExeIoFile* file = W9xFileOpen(Wide(path).c_str(), LookInNotify, &error, W9X_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, file);
    W9xFileWrite(file, 0, "abcdef", 6, 0, 0);
    uint32_t id = W9xFileMarker(file, 1, 0);
    gate.WaitEntered(); // the write is on the disk's side now
    W9xFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_FALSE(FreeToLock(path)); // the queued operations still need it
    gate.Release();
    while (!ExeIoWaitOperation(file, id, 1000)) {
    }
    EXPECT_TRUE(s_freeInNotify);
    std::string contents;
    ASSERT_TRUE(TestReadFile(path, &contents));
    EXPECT_EQ("abcdef", contents);
}

// Writes to a disk that is full; returns only if the program went on.
void WriteOnFullDisk(const std::string& path, uint32_t flags) {
    uint32_t error = 0;
    ExeIoFile* file = Open(path, W9X_FILE_OPEN_WRITE, &error);
    W9xFileFault fault = {W9X_FAULT_WRITE, 0, ENOSPC, 2, false, nullptr};
    W9xFileInjectFault(&fault);
    uint32_t id = W9xFileWrite(file, 0, "abcdef", 6, flags, 0);
    if (!(flags & W9X_FILE_IO_SYNC))
        while (!ExeIoWaitOperation(file, id, 1000)) {
        }
    fprintf(stderr, "went on after a full disk\n");
}

// A full disk stops the program on any write, queued or done at once: the "Disk full!"
// box, then exit code 1 (no leak report: the heap is not torn down).
TEST_F(W9xFileTest, FullDiskStopsTheProgram) {
    std::string path = PosixPath("full.bin");
    for (uint32_t flags : {(uint32_t)W9X_FILE_IO_SYNC, (uint32_t)W9X_FILE_IO_NOTIFY}) {
        EXPECT_EXIT((WriteOnFullDisk(path, flags), _exit(0)), ::testing::ExitedWithCode(1),
                    "\\[message box\\] Error: Disk full!")
            << flags;
    }
}

TEST_F(W9xFileTest, DirectoryIsNotADiskFile) {
    uint32_t error = 0;
    EXPECT_EQ(nullptr, Open(TestTempDir(), 0, &error));
    EXPECT_EQ(2u, error);
}

} // namespace

} // namespace W9xFileTestLocal
