// Tests of the archive copy between two real archives: only missing streams travel, in
// their stored form; a content's ids switch to it only after its last stream; cancelling
// keeps the destination's contents and still publishes; write-back always comes back on.
#include "Base/Rtl/Exe/ExeFile.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

constexpr uint32_t kTemp = 0x80000000;

std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

std::string Text(size_t bytes, unsigned seed) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        s[i] = (char)('a' + (i / (3 + seed)) % 7);
    return s;
}

std::string ReadStream(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    uint32_t opened = 0;
    if (!ExeFileOpen(mgr, fileId, stream, 1, &opened) || !opened)
        return "<absent>";
    uint32_t bytes = 0;
    void* data = ExeFileLock(mgr, fileId, stream, &bytes);
    std::string result((const char*)data, bytes);
    ExeFileUnlock(data);
    ExeFileClose(mgr, fileId, stream, &opened);
    return result;
}

void Write(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, const std::string& data) {
    uint32_t opened = 0;
    ExeFileWrite(mgr, fileId, stream, data.data(), (uint32_t)data.size(), 0, &opened);
    ExeFileClose(mgr, fileId, stream, &opened);
}

void WaitPublished(ExeArchiveMgr* mgr) {
    for (;;) {
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        if (!state.dirty && state.writeState == 0)
            return;
        ExeSleep(1);
    }
}

// The stored size of (id, stream) as listed, or -1.
int64_t StoredSize(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    uint32_t lowest = 0, highest = 0;
    if (!ExeFileGetIdRange(mgr, fileId, &lowest, &highest))
        return -1;
    TArray<ExeArchiveListRecord> list;
    ExeFileListFiles(mgr, &list);
    for (const ExeArchiveListRecord& r : list)
        if (r.lowestId == lowest && r.highestId == highest && r.stream == stream)
            return r.size;
    return -1;
}

using ProgressFn = std::function<bool(uint64_t, uint64_t)>;
bool ProgressThunk(void* param, uint64_t done, uint64_t total) {
    return (*(ProgressFn*)param)(done, total);
}

class ExeFileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_srcPath = Wide(TestTempDir() + "/Src.dat");
        m_dstPath = Wide(TestTempDir() + "/Dst.dat");
        m_src = Open(m_srcPath);
        m_dst = Open(m_dstPath);
        ASSERT_TRUE(m_src && m_dst);
    }
    void TearDown() override {
        W9xFileInjectFault(nullptr);
        Close(m_src, m_srcPath);
        Close(m_dst, m_dstPath);
    }
    static ExeArchiveMgr* Open(const std::u16string& path) {
        uint32_t error = 0;
        return ExeFileArchiveOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
    }
    static void Close(ExeArchiveMgr*& mgr, const std::u16string& path) {
        if (mgr)
            ExeFileArchiveRelease(mgr);
        mgr = nullptr;
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    // Source: content {10, 11} with three streams, content {20}; destination: its own
    // content {20} and content {30}.
    void MakeArchives() {
        for (uint8_t s = 0; s < 3; ++s)
            Write(m_src, 10, s, Text(3000 + 500 * s, s));
        ASSERT_TRUE(ExeFileLink(m_src, 11, 10));
        Write(m_src, 20, 0, Text(800, 9));
        Write(m_dst, 20, 0, "destination twenty");
        Write(m_dst, 30, 0, "destination thirty");
        WaitPublished(m_src);
        WaitPublished(m_dst);
    }
    bool Copy(ProgressFn fn) {
        TArray<ExeArchiveListRecord> list;
        ExeFileListFiles(m_src, &list);
        bool canceled = true;
        ExeFileCopy(m_src, m_dst, &list, ProgressThunk, &fn, &canceled);
        return canceled;
    }
    void ExpectDestinationOwnContents() {
        EXPECT_EQ(ReadStream(m_dst, 20, 0), "destination twenty");
        EXPECT_EQ(ReadStream(m_dst, 30, 0), "destination thirty");
    }

    std::u16string m_srcPath, m_dstPath;
    ExeArchiveMgr* m_src = nullptr;
    ExeArchiveMgr* m_dst = nullptr;
};

TEST_F(ExeFileCopyTest, CopiesOnlyMissingStreamsInStoredFormAndSwitchesIds) {
    MakeArchives();
    uint64_t lastDone = 0, lastTotal = 0;
    EXPECT_FALSE(Copy([&](uint64_t done, uint64_t total) {
        EXPECT_GT(done, lastDone);
        lastDone = done;
        lastTotal = total;
        return true;
    }));
    EXPECT_EQ(lastDone, lastTotal);
    for (uint8_t s = 0; s < 3; ++s) {
        for (uint32_t id : {10u, 11u})
            EXPECT_EQ(ReadStream(m_dst, id, s), Text(3000 + 500 * s, s));
        // Stored form travels as it is: the same compressed size, smaller than the text.
        EXPECT_EQ(StoredSize(m_dst, 10, s), StoredSize(m_src, 10, s));
        EXPECT_LT(StoredSize(m_dst, 10, s), 3000 + 500 * s);
        EXPECT_FALSE(ExeFileExists(m_dst, 11 | kTemp, s));
    }
    // (20, 0) exists on both sides: the destination keeps its own.
    ExpectDestinationOwnContents();
    ExeArchiveState state;
    ExeFileArchiveGetState(m_dst, &state);
    EXPECT_TRUE(state.autoWriteBack);

    // Published: a fresh open of the destination sees the copy.
    Close(m_dst, m_dstPath);
    m_dst = Open(m_dstPath);
    ASSERT_TRUE(m_dst);
    EXPECT_EQ(ReadStream(m_dst, 11, 2), Text(4000, 2));
    ExpectDestinationOwnContents();
}

TEST_F(ExeFileCopyTest, NothingMissingCopiesNothingAndReenablesWriteBack) {
    MakeArchives();
    EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
    WaitPublished(m_dst);
    // A second copy finds every (lowest id, stream) present.
    bool called = false;
    EXPECT_FALSE(Copy([&](uint64_t, uint64_t) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
    ExeArchiveState state;
    ExeFileArchiveGetState(m_dst, &state);
    EXPECT_TRUE(state.autoWriteBack);
    ExpectDestinationOwnContents();
}

TEST_F(ExeFileCopyTest, ContentVisibleUnderItsIdsOnlyAfterItsLastStream) {
    MakeArchives();
    int calls = 0;
    EXPECT_FALSE(Copy([&](uint64_t, uint64_t) {
        ++calls;
        if (calls <= 2) {
            // Streams of content {10, 11} so far: under the temporary id only.
            EXPECT_TRUE(ExeFileExists(m_dst, 11 | kTemp, 0) || ExeFileExists(m_dst, 11 | kTemp, 1) ||
                        ExeFileExists(m_dst, 11 | kTemp, 2));
            for (uint8_t s = 0; s < 3; ++s) {
                EXPECT_FALSE(ExeFileExists(m_dst, 10, s));
                EXPECT_FALSE(ExeFileExists(m_dst, 11, s));
            }
        }
        return true;
    }));
    EXPECT_EQ(calls, 3);
    for (uint8_t s = 0; s < 3; ++s)
        EXPECT_TRUE(ExeFileExists(m_dst, 10, s));
}

TEST_F(ExeFileCopyTest, CancelAtFirstProgressKeepsContentsAndPublishesTheTemporaryOne) {
    MakeArchives();
    EXPECT_TRUE(Copy([](uint64_t, uint64_t) { return false; }));
    ExeArchiveState state;
    ExeFileArchiveGetState(m_dst, &state);
    EXPECT_TRUE(state.autoWriteBack);
    WaitPublished(m_dst);
    Close(m_dst, m_dstPath);
    m_dst = Open(m_dstPath);
    ASSERT_TRUE(m_dst);
    ExpectDestinationOwnContents();
    int temporary = 0;
    for (uint8_t s = 0; s < 3; ++s) {
        EXPECT_FALSE(ExeFileExists(m_dst, 10, s));
        temporary += ExeFileExists(m_dst, 11 | kTemp, s);
    }
    EXPECT_EQ(temporary, 1);
}

TEST_F(ExeFileCopyTest, IdOfAnOlderContentSwitchesToTheCopiedOne) {
    MakeArchives();
    // The destination's id 11 names an older content of its own, id 12 a link to it.
    Write(m_dst, 11, 0, "old eleven");
    ASSERT_TRUE(ExeFileLink(m_dst, 12, 11));
    EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
    for (uint32_t id : {10u, 11u})
        EXPECT_EQ(ReadStream(m_dst, id, 0), Text(3000, 0));
    EXPECT_EQ(ReadStream(m_dst, 12, 0), "old eleven");
    ExpectDestinationOwnContents();
}

TEST_F(ExeFileCopyTest, UnreadableSourceStreamsAreSkipped) {
    MakeArchives();
    W9xFileFault fault = {W9X_FAULT_READ, 0, EIO, 0, true, "Src.dat"};
    W9xFileInjectFault(&fault);
    bool called = false;
    EXPECT_FALSE(Copy([&](uint64_t, uint64_t) {
        called = true;
        return true;
    }));
    W9xFileInjectFault(nullptr);
    EXPECT_TRUE(called);
    for (uint8_t s = 0; s < 3; ++s)
        for (uint32_t id : {10u, 11u, 11u | kTemp})
            EXPECT_FALSE(ExeFileExists(m_dst, id, s));
    ExpectDestinationOwnContents();
}

TEST_F(ExeFileCopyTest, MissingArgumentsAssert) {
    TArray<ExeArchiveListRecord> empty;
    bool canceled = false;
    EXPECT_ASSERT_DEATH(ExeFileCopy(m_src, m_dst, &empty, ProgressThunk, nullptr, &canceled), "srcFiles");
}

} // namespace
