// Tests of how an open archive reads its streams: a stream whose bytes are in the page
// cache is read at open on the caller's thread; a stream read back while its write is
// still queued waits behind that write and gets the new bytes; a stream's CRC is
// checked at its first read in an open archive and then remembered, so damage after
// that read is found at the first read after the archive is opened again; a stream
// read again (from the file's mapping) gets what the file holds after rewrites, after
// the file was cut short and after it was replaced, as a read of the file would.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace ExeFileReadTestLocal {

namespace {

// Holds operations of one kind (NOTIFY_FILE_*) on the worker threads until released:
// every read, or the first write of at least minBytes (a stream's, not the archive's
// small metadata writes). The test thread's own reads (the archive's open) pass. A
// worker that takes a file's next operation while another is held waits holding the
// queue's lock, so the held write must be the last one queued before the test
// queues its read.
struct DiskHold {
    std::mutex lock;
    std::condition_variable changed;
    uint32_t code = 0;
    bool entered = false;
    bool released = true;
    uint32_t minBytes = 0;
    std::thread::id testThread;
};
DiskHold s_hold;

void HoldingTrace(uint32_t code, uint64_t, uint32_t bytes) {
    std::unique_lock<std::mutex> guard(s_hold.lock);
    if (s_hold.released || code != s_hold.code || std::this_thread::get_id() == s_hold.testThread)
        return;
    if (code == NOTIFY_FILE_WRITE && (s_hold.entered || bytes < s_hold.minBytes))
        return;
    s_hold.entered = true;
    s_hold.changed.notify_all();
    s_hold.changed.wait(guard, [] { return s_hold.released; });
}

class ExeFileReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_posix = TestTempDir() + "/Qv.dat";
        m_path = Wide(m_posix);
    }
    void TearDown() override {
        Release();
        W9xFileSetTrace(nullptr);
        W9xFileSetNoWaitReads(0);
    }

    ExeArchiveMgr* Open() {
        uint32_t error = 0;
        ExeArchiveMgr* mgr = ExeFileArchiveOpen(m_path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(nullptr, mgr) << error;
        return mgr;
    }
    void Close(ExeArchiveMgr* mgr) {
        ExeFileArchiveRelease(mgr);
        while (ExeFileIsPathOpen(m_path.c_str()))
            ExeSleep(1);
    }
    static void Write(ExeArchiveMgr* mgr, uint32_t fileId, const std::string& data) {
        uint32_t opened = 0;
        ExeFileWrite(mgr, fileId, 0, data.data(), (uint32_t)data.size(), 0, &opened);
        ExeFileClose(mgr, fileId, 0, &opened);
    }
    // An archive holding the given streams (ids 1, 2, ...), published and closed.
    void Store(const std::vector<std::string>& streams) {
        ExeArchiveMgr* mgr = Open();
        ASSERT_NE(nullptr, mgr);
        for (size_t i = 0; i < streams.size(); ++i)
            Write(mgr, (uint32_t)i + 1, streams[i]);
        WaitPublished(mgr);
        Close(mgr);
    }
    // From here on, the workers hold every operation of the kind; reads at once stay on.
    static void Hold(uint32_t code, uint32_t minBytes = 0) {
        {
            std::lock_guard<std::mutex> guard(s_hold.lock);
            s_hold.code = code;
            s_hold.minBytes = minBytes;
            s_hold.entered = false;
            s_hold.released = false;
            s_hold.testThread = std::this_thread::get_id();
        }
        W9xFileSetNoWaitReads(2);
        W9xFileSetTrace(HoldingTrace);
    }
    static void WaitHeld() {
        std::unique_lock<std::mutex> guard(s_hold.lock);
        s_hold.changed.wait(guard, [] { return s_hold.entered; });
    }
    static void Release() {
        std::lock_guard<std::mutex> guard(s_hold.lock);
        s_hold.released = true;
        s_hold.changed.notify_all();
    }
    uint64_t OffsetOf(ExeArchiveMgr* mgr, uint32_t fileId) {
        TArray<ExeArchiveListRecord> records;
        ExeFileListFiles(mgr, &records);
        for (unsigned i = 0; i < records.Count(); ++i)
            if (records[i].lowestId == fileId)
                return records[i].offset;
        return 0;
    }

    std::string m_posix;
    std::u16string m_path;
};

// The archive was just written, so its pages are cached: with every queued read held
// on the workers, the streams (stored raw and compressed) are still ready at open.
TEST_F(ExeFileReadTest, CachedStreamIsReadAtOpenOnTheCallersThread) {
    const std::string packed = Pattern(40000, 1, true), noise = Pattern(5000, 2, false);
    Store({packed, noise});
    ExeArchiveMgr* mgr = Open();
    ASSERT_NE(nullptr, mgr);
    Hold(NOTIFY_FILE_READ);
    for (uint32_t id : {1u, 2u}) {
        uint32_t opened = 0;
        ASSERT_TRUE(ExeFileOpen(mgr, id, 0, 1, &opened));
        EXPECT_TRUE(ExeFileIsReady(mgr, id, 0)) << id;
        uint32_t bytes = 0;
        void* data = ExeFileLock(mgr, id, 0, &bytes);
        EXPECT_EQ(id == 1 ? packed : noise, std::string((const char*)data, bytes)) << id;
        ExeFileUnlock(data);
        ExeFileClose(mgr, id, 0, &opened);
    }
    Release();
    Close(mgr);
}

// A stream written and read back while its write is still queued: the read waits in
// the queue behind the write, gets the new bytes and is never reported corrupt (a read
// at once would have found the old or no bytes there and failed the new CRC).
TEST_F(ExeFileReadTest, StreamReadBackBeforeItsWriteCompletedGetsTheNewBytes) {
    const std::string before = Pattern(6000, 3, false), after = Pattern(6000, 4, false);
    Store({before});
    ExeArchiveMgr* mgr = Open();
    ASSERT_NE(nullptr, mgr);
    ASSERT_EQ(before, ReadStream(mgr, 1));
    ArchiveLogCapture log;
    ExeFileSetAutoWriteBack(mgr, false); // the stream's write is all that is queued
    Hold(NOTIFY_FILE_WRITE, (uint32_t)after.size());
    Write(mgr, 1, after);
    WaitHeld();
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 1, 0, 1, &opened));
    EXPECT_FALSE(ExeFileIsReady(mgr, 1, 0)); // queued behind the held write
    Release();
    uint32_t bytes = 0;
    void* data = ExeFileLock(mgr, 1, 0, &bytes);
    EXPECT_EQ(after, std::string((const char*)data, bytes));
    ExeFileUnlock(data);
    EXPECT_FALSE(ExeFileIsCorrupt(mgr, 1, 0));
    ExeFileClose(mgr, 1, 0, &opened);
    EXPECT_FALSE(log.Saw("File 0x1 stream 0x0 is corrupt"));
    ExeFileSetAutoWriteBack(mgr, true);
    WaitPublished(mgr);
    Close(mgr);
    mgr = Open();
    ASSERT_NE(nullptr, mgr);
    EXPECT_EQ(after, ReadStream(mgr, 1));
    Close(mgr);
}

// The CRC is checked at the stream's first read in an open archive and remembered by
// its extent: bytes damaged on disk after that read pass within the same open, and are
// reported corrupt at the first read after the archive is opened again.
TEST_F(ExeFileReadTest, DamageAfterAVerifiedReadIsReportedAfterTheArchiveIsOpenedAgain) {
    const std::string noise = Pattern(3000, 5, false);
    Store({noise, "kept"});
    ExeArchiveMgr* mgr = Open();
    ASSERT_NE(nullptr, mgr);
    ASSERT_EQ(noise, ReadStream(mgr, 1));
    uint64_t offset = OffsetOf(mgr, 1);
    ASSERT_NE(0u, offset);
    int fd = open(m_posix.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_LE(0, fd);
    char damaged = (char)(noise[100] ^ 0x10);
    ASSERT_EQ(1, pwrite(fd, &damaged, 1, (off_t)offset + 100));
    close(fd);
    std::string remembered = noise;
    remembered[100] = damaged;
    EXPECT_EQ(remembered, ReadStream(mgr, 1));
    Close(mgr);

    ArchiveLogCapture log;
    mgr = Open();
    ASSERT_NE(nullptr, mgr);
    EXPECT_EQ("", ReadStream(mgr, 1));
    EXPECT_TRUE(log.Saw("File 0x1 stream 0x0 is corrupt"));
    EXPECT_EQ("kept", ReadStream(mgr, 2));
    WaitPublished(mgr);
    Close(mgr);
}

// Streams read, then rewritten (same size, other size, compressed), read again twice
// each: every read after a rewrite gets the new bytes, the second one too (it is the
// one copied from the mapping of an extent already checked).
TEST_F(ExeFileReadTest, StreamReadAgainGetsEachRewrite) {
    const std::string first = Pattern(9000, 6, false);
    Store({first, "other"});
    ExeArchiveMgr* mgr = Open();
    ASSERT_NE(nullptr, mgr);
    ASSERT_EQ(first, ReadStream(mgr, 1));
    ASSERT_EQ(first, ReadStream(mgr, 1));
    const std::string rewrites[] = {Pattern(9000, 7, false), Pattern(300, 8, false), Pattern(50000, 9, true),
                                    Pattern(9000, 10, false)};
    for (const std::string& rewrite : rewrites) {
        Write(mgr, 1, rewrite);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(rewrite, ReadStream(mgr, 1)) << rewrite.size() << " round " << round;
            EXPECT_EQ("other", ReadStream(mgr, 2));
        }
        WaitPublished(mgr);
        EXPECT_EQ(rewrite, ReadStream(mgr, 1)) << rewrite.size() << " published";
    }
    Close(mgr);
}

// The file cut short by someone else after a stream was read twice (the second time
// from the mapping): the next read gets what a read of the file gives, the bytes up
// to the new end and zeros after (its CRC was checked in this open), and the process
// goes on; so does a read of a stream wholly past the new end.
TEST_F(ExeFileReadTest, StreamReadAfterTheFileWasCutShortGetsWhatTheFileHolds) {
    const std::string noise = Pattern(20000, 11, false), tail = Pattern(12000, 12, false);
    Store({noise, tail});
    ExeArchiveMgr* mgr = Open();
    ASSERT_NE(nullptr, mgr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(noise, ReadStream(mgr, 1));
        ASSERT_EQ(tail, ReadStream(mgr, 2));
    }
    const uint64_t offset = OffsetOf(mgr, 1);
    ASSERT_NE(0u, offset);
    ASSERT_LT(offset, OffsetOf(mgr, 2));
    ASSERT_EQ(0, truncate(m_posix.c_str(), (off_t)offset + 5000));
    std::string expected = noise.substr(0, 5000) + std::string(noise.size() - 5000, '\0');
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(expected, ReadStream(mgr, 1)) << round;
        EXPECT_EQ(std::string(tail.size(), '\0'), ReadStream(mgr, 2)) << round;
    }
    Close(mgr);
}

// The file replaced by another under its name after a stream was read: the open
// archive goes on reading the file it opened.
TEST_F(ExeFileReadTest, StreamReadAfterTheFileWasReplacedGetsTheOpenFilesBytes) {
    const std::string noise = Pattern(7000, 13, false);
    Store({noise});
    ExeArchiveMgr* mgr = Open();
    ASSERT_NE(nullptr, mgr);
    ASSERT_EQ(noise, ReadStream(mgr, 1));
    const std::string other = m_posix + ".new";
    ASSERT_TRUE(TestWriteFile(other, std::string(64 * 1024, 'x')));
    ASSERT_EQ(0, rename(other.c_str(), m_posix.c_str()));
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(noise, ReadStream(mgr, 1)) << round;
    Close(mgr);
}

} // namespace

} // namespace ExeFileReadTestLocal
