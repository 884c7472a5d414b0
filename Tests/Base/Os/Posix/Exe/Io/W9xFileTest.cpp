// Tests of queued file I/O: the open table with share locks, zero fill past the end,
// reported read errors, truncating flushes, marker order and the object's lifetime.
#include "Base/Os/Posix/Exe/Io/W9xFile.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

class W9xFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        s_seen.clear();
    }
    void TearDown() override { W9xFileInjectFault(nullptr); }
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

TEST_F(W9xFileTest, DirectoryIsNotADiskFile) {
    uint32_t error = 0;
    EXPECT_EQ(nullptr, Open(TestTempDir(), 0, &error));
    EXPECT_EQ(2u, error);
}

} // namespace
