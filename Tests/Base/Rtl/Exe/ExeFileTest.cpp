// Tests of the archive manager and standalone files over the real queued file I/O:
// sharing, read-error and corruption handling (with repair on the next open), stored
// and compressed forms, text conversion, file length at close, the safe write order
// and the file layer's id encoding and default archive.
#include "Base/Rtl/Exe/ExeFile.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ExeFileTestLocal {

namespace {

// Polls until the registry no longer lists the path, since the last step of a release can run on a
// worker thread after the release call has returned. There is no time limit, so a test that still
// holds a reference to the path hangs here instead of failing.
void WaitClosed(const std::u16string& path) {
    while (ExeFileIsPathOpen(path.c_str()))
        ExeSleep(1);
}

// Writes stream 0 of a file and closes it at once, handing the close the value that the write
// stored in opened. The write's result is dropped and nothing waits for the disk, so a test that
// needs the bytes in the file must call WaitPublished before it closes the archive.
void Write(ExeArchiveMgr* mgr, uint32_t fileId, const std::string& data, uint32_t flags = 0) {
    uint32_t opened = 0;
    ExeFileWrite(mgr, fileId, 0, data.data(), (uint32_t)data.size(), flags, &opened);
    ExeFileClose(mgr, fileId, 0, &opened);
}

// Gives each test one archive path in its temporary directory, with no archive opened yet.
// TestTempDir returns the same directory throughout a test, which lets a test name further files
// beside the archive and find them again later.
class ExeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_posix = TestTempDir() + "/Qv.dat";
        m_path = Wide(m_posix);
    }
    // A failed ASSERT leaves the test before its own reset, and the fault would then still be in
    // force for the next test in the process.
    void TearDown() override { W9xFileInjectFault(nullptr); }

    // Returns null when the open fails, so callers check the result before using it. The error
    // code is handed over on success as well, in which case errorOut no longer holds what an
    // earlier call left there.
    ExeArchiveMgr* OpenArchive(uint32_t flags = EXE_FILE_OPEN_WRITE, uint32_t* errorOut = nullptr) {
        uint32_t error = 0;
        ExeArchiveMgr* mgr = ExeFileArchiveOpen(m_path.c_str(), flags, &error, nullptr);
        if (errorOut)
            *errorOut = error;
        return mgr;
    }
    // Waits after the release so that the caller can read, damage or reopen the file with no late
    // work of the old manager under way. Only the fixture's own archive path is waited for.
    void Close(ExeArchiveMgr* mgr) {
        ExeFileArchiveRelease(mgr);
        WaitClosed(m_path);
    }

    std::string m_posix;
    std::u16string m_path;
};

TEST_F(ExeFileTest, WrittenStreamsReadBackAfterReopen) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    std::string packed = Pattern(5000, 1, true);
    std::string noise = Pattern(3000, 2, false);
    Write(mgr, 7, packed);
    Write(mgr, 8, noise);
    // An empty stream still exists: after the reopen it must read as "", while id 10, which was
    // never written, reads as "<absent>".
    Write(mgr, 9, "");
    // Read before WaitPublished, so the manager must return the new bytes without a publication
    // having been waited for.
    EXPECT_EQ(packed, ReadStream(mgr, 7));
    WaitPublished(mgr);
    Close(mgr);
    mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    EXPECT_EQ(packed, ReadStream(mgr, 7));
    EXPECT_EQ(noise, ReadStream(mgr, 8));
    EXPECT_EQ("", ReadStream(mgr, 9));
    EXPECT_EQ("<absent>", ReadStream(mgr, 10));
    Close(mgr);
}

// Compressing on worker threads moves only the CPU time: the same writes, deletions
// and publications give the same file, byte for byte, as compressing each write on its
// caller's thread; and a stream read while writes are still compressing is the last
// one written.
TEST_F(ExeFileTest, ParallelCompressionWritesTheSameFileAsSerial) {
    // Builds the whole archive from nothing with the given number of compression threads and
    // returns the file's bytes. The checks inside are EXPECTs because an ASSERT can only return
    // from a void function, and this lambda returns a string; hence the separate return for a null
    // manager.
    auto build = [&](unsigned threads) {
        ExeFileSetCompressThreads(threads);
        unlink(m_posix.c_str());
        std::string file;
        ExeArchiveMgr* mgr = OpenArchive();
        EXPECT_NE(nullptr, mgr);
        if (!mgr)
            return file;
        // Lets the work begun by the open finish first, so that it cannot mix with the first batch
        // in one run and stay apart from it in the other.
        WaitPublished(mgr);
        for (uint32_t batch = 0; batch < 12; ++batch) {
            // With publication held, the 16 writes and the possible deletion of a batch go out
            // together once it is switched on again. Otherwise the grouping would depend on timing
            // and the two files could differ for that reason alone.
            ExeFileSetAutoWriteBack(mgr, false);
            std::string last;
            uint32_t lastId = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                // Steps through the ids by 7, which shares no factor with 150, so the first 150
                // writes hit 150 different ids: 1, 8, 15 and so on. Write 150 (batch 9, i = 6)
                // comes back to id 1, and the last 42 of the 192 writes replace earlier files.
                lastId = 1 + (batch * 16 + i) * 7 % 150; // later batches replace earlier files
                // The size depends on the batch too, so a replacement differs in length: id 1 has
                // 7919 bytes in batch 0 and 7928 in batch 9. Ids divisible by 3 get noise, and
                // those divisible by 11 are written raw, so the mix covers each pairing of
                // contents and form.
                last = Pattern((lastId * 7919 + batch) % 20000, lastId + batch, lastId % 3 != 0);
                Write(mgr, lastId, last, lastId % 11 == 0 ? (uint32_t)EXE_FILE_WRITE_RAW : 0u);
            }
            EXPECT_EQ(last, ReadStream(mgr, lastId));
            // Deletes ids 4, 8 and 12 after batches 3, 7 and 11. Ids 8 and 12 are stored by then,
            // but id 4 is first written in batch 8, so the first deletion is of an id the archive
            // does not hold yet.
            if (batch % 4 == 3)
                ExeFileDelete(mgr, 1 + batch);
            ExeFileSetAutoWriteBack(mgr, true); // one publication per batch
            WaitPublished(mgr);
        }
        Close(mgr);
        EXPECT_TRUE(TestReadFile(m_posix, &file));
        return file;
    };
    // The thread count outlives a single archive, so the previous value is kept and put back
    // before the ASSERTs below, which could otherwise return with the changed count still set.
    const unsigned before = ExeFileSetCompressThreads(0);
    const std::string serial = build(0);
    const std::string parallel = build(3);
    ExeFileSetCompressThreads(before);
    // Keeps two empty or nearly empty files from passing as equal.
    ASSERT_GT(serial.size(), 100000u);
    ASSERT_EQ(serial.size(), parallel.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints one line and not both binary files in
    // full.
    EXPECT_TRUE(serial == parallel) << "the files differ";
}

// The last completion of a released archive may still be running on a worker, where
// it destroys the manager; a writable reopen of the path right after the release must
// never meet the closing disk file's share lock (error 5).
TEST_F(ExeFileTest, ReleasedArchiveReopensWritableAtOnce) {
    // Each round stores its own id, so the final pass can tell whether every one of the 500 quick
    // reopens kept what the rounds before it had published.
    constexpr uint32_t kRounds = 500;
    for (uint32_t round = 1; round <= kRounds; ++round) {
        uint32_t error = 0;
        ExeArchiveMgr* mgr = OpenArchive(EXE_FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, mgr) << "round " << round << " error " << error;
        // Sizes run from 65 to 564 bytes, with even rounds compressible and odd ones noise. The
        // last loop rebuilds the same pattern from the round number alone.
        Write(mgr, round, Pattern(64 + round, round, round % 2 == 0));
        WaitPublished(mgr);
        ExeFileArchiveRelease(mgr); // no wait for the path to be let go
    }
    WaitClosed(m_path);
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    for (uint32_t round = 1; round <= kRounds; ++round)
        ASSERT_EQ(Pattern(64 + round, round, round % 2 == 0), ReadStream(mgr, round)) << round;
    Close(mgr);
}

// A second open of a path that is already open returns the same manager, even with other flags,
// and takes its own reference. Two opens of one stream likewise share one buffer, yet each open
// needs its own close and each lock its own unlock.
TEST_F(ExeFileTest, TwoOpensShareOneManagerAndOneBuffer) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    ExeArchiveMgr* again = OpenArchive(0);
    EXPECT_EQ(mgr, again);
    // Gives back only the second open's reference; mgr must stay usable for everything that
    // follows.
    ExeFileArchiveRelease(again);
    std::string packed = Pattern(4000, 3, true);
    Write(mgr, 1, packed);
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 1, 0, 1, &a));
    ASSERT_TRUE(ExeFileOpen(mgr, 1, 0, 1, &b));
    uint32_t bytes1 = 0, bytes2 = 0;
    void* first = ExeFileLock(mgr, 1, 0, &bytes1);
    void* second = ExeFileLock(mgr, 1, 0, &bytes2);
    EXPECT_EQ(first, second); // decompressed once, the same buffer after
    EXPECT_EQ(packed.size(), bytes1);
    EXPECT_EQ(0, memcmp(first, packed.data(), bytes1));
    ExeFileUnlock(first);
    ExeFileUnlock(second);
    ExeFileClose(mgr, 1, 0, &a);
    ExeFileClose(mgr, 1, 0, &b);
    Close(mgr);
}

// The listing gives the size a stream takes up in the archive, not the length of its contents. The
// same 4000 compressible bytes are therefore listed as 4000 when written raw and as fewer when
// written normally, and the raw form must still read back whole.
TEST_F(ExeFileTest, RawFlagStoresUncompressed) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    std::string packed = Pattern(4000, 4, true);
    Write(mgr, 2, packed, EXE_FILE_WRITE_RAW);
    Write(mgr, 3, packed);
    TArray<ExeArchiveListRecord> records;
    ExeFileListFiles(mgr, &records);
    uint32_t rawSize = 0, packedSize = 0;
    for (unsigned i = 0; i < records.Count(); ++i) {
        if (records[i].lowestId == 2)
            rawSize = records[i].size;
        if (records[i].lowestId == 3)
            packedSize = records[i].size;
    }
    EXPECT_EQ(packed.size(), rawSize);
    EXPECT_LT(packedSize, packed.size());
    EXPECT_EQ(packed, ReadStream(mgr, 2));
    Close(mgr);
}

TEST_F(ExeFileTest, ReadOnlyFirstOpenMakesWritableOpenFailWithItsError) {
    // Starts from an existing file of zero bytes, which the writable open below must accept and
    // turn into an archive.
    ASSERT_TRUE(TestWriteFile(m_posix, ""));
    {
        ExeArchiveMgr* mgr = OpenArchive();
        ASSERT_NE(nullptr, mgr);
        WaitPublished(mgr);
        Close(mgr);
    }
    // The fault is in force only while the reader opens. That open still succeeds, but its manager
    // cannot write, and later opens of the path share that manager.
    W9xFileFault fault = {W9X_FAULT_OPEN, 0, EACCES, 0, false, nullptr};
    W9xFileInjectFault(&fault);
    uint32_t error = 0;
    ExeArchiveMgr* reader = OpenArchive(0, &error);
    ASSERT_NE(nullptr, reader);
    W9xFileInjectFault(nullptr);
    // The fault is gone by now, so error 4 comes from the manager already open and not from a new
    // attempt on the disk. It lasts until the reader lets the path go.
    EXPECT_EQ(nullptr, OpenArchive(EXE_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(4u, error);
    Close(reader);
}

TEST_F(ExeFileTest, ReadErrorDuringWritableOpenLeavesTheFileAndFailsWith6) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    Write(mgr, 1, Pattern(3000, 5, false));
    WaitPublished(mgr);
    Close(mgr);
    std::string before;
    ASSERT_TRUE(TestReadFile(m_posix, &before));
    // Injected before the open, so it strikes the reads by which the open loads the archive. A
    // failing read is no proof of damage: the open must give up with error 6, and the comparison
    // below shows that it neither repaired nor recreated the file.
    W9xFileFault fault = {W9X_FAULT_READ, 0, EIO, 0, true, nullptr};
    W9xFileInjectFault(&fault);
    uint32_t error = 0;
    EXPECT_EQ(nullptr, OpenArchive(EXE_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(6u, error);
    W9xFileInjectFault(nullptr);
    // A failed open returns no manager to release, but the path must still be let go before the
    // file is read for comparison.
    WaitClosed(m_path);
    std::string after;
    ASSERT_TRUE(TestReadFile(m_posix, &after));
    EXPECT_EQ(before, after);
}

TEST_F(ExeFileTest, FlippedBitGivesEmptyResultAndNextOpenRepairs) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    std::string noise = Pattern(3000, 6, false);
    Write(mgr, 1, noise);
    Write(mgr, 2, "kept");
    WaitPublished(mgr);
    TArray<ExeArchiveListRecord> records;
    ExeFileListFiles(mgr, &records);
    uint64_t offset = 0;
    for (unsigned i = 0; i < records.Count(); ++i)
        if (records[i].lowestId == 1)
            offset = records[i].offset;
    Close(mgr);
    // Offset 0 is the start value and means that stream 1 was not in the listing; damaging the
    // file from there would hit the wrong bytes.
    ASSERT_NE(0u, offset);
    FILE* f = fopen(m_posix.c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    fseek(f, (long)offset + 100, SEEK_SET);
    int c = fgetc(f);
    // fgetc moved the position on by one, so it is set back to overwrite the byte just read. C
    // also requires a seek between a read and a write on a stream opened for update.
    fseek(f, (long)offset + 100, SEEK_SET);
    // Flipping one bit by XOR changes the byte whatever its value was, and position 100 lies well
    // inside the stream's 3000 bytes.
    fputc(c ^ 0x10, f);
    fclose(f);
    mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 1, 0, 1, &opened));
    // Starts at a value other than 0 to prove that the lock itself reports the empty result. The
    // lock comes before the corrupt check because it is what waits for the read and its outcome.
    uint32_t bytes = 99;
    void* data = ExeFileLock(mgr, 1, 0, &bytes);
    EXPECT_EQ(0u, bytes);
    EXPECT_TRUE(ExeFileIsCorrupt(mgr, 1, 0));
    ExeFileUnlock(data);
    ExeFileClose(mgr, 1, 0, &opened);
    ExeArchiveState state;
    ExeFileArchiveGetState(mgr, &state);
    EXPECT_NE(0u, state.headerFlags); // marked for repair
    WaitPublished(mgr);
    Close(mgr);
    // This open acts on the repair mark left in the header. Damage to stream 1 must not cost the
    // undamaged stream 2.
    mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    EXPECT_EQ("kept", ReadStream(mgr, 2));
    Close(mgr);
}

TEST_F(ExeFileTest, InjectedReadErrorMarksTheBufferCorrupt) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    Write(mgr, 1, Pattern(3000, 7, false));
    WaitPublished(mgr);
    Close(mgr);
    mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    // Injected only after the open has succeeded, so it hits the stream's own read and not the
    // archive's loading. Reopening first means that the bytes have to come from the file and not
    // from what the write left in memory.
    W9xFileFault fault = {W9X_FAULT_READ, 0, EIO, 0, false, nullptr};
    W9xFileInjectFault(&fault);
    EXPECT_EQ("", ReadStream(mgr, 1));
    W9xFileInjectFault(nullptr);
    Close(mgr);
}

// Text is locked as UTF-16 in the machine's byte order with a leading byte order mark, whatever
// form was stored. "hi" has no mark and grows from 2 bytes to 6: the mark and two characters of 2
// bytes each.
TEST_F(ExeFileTest, TextConversions) {
    ExeArchiveMgr* mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    Write(mgr, 1, "hi", EXE_FILE_WRITE_RAW);
    // The length is given because the third byte is zero and would end a plain C string. The bytes
    // are a big-endian mark and the letter A, so the conversion has to swap each pair and the size
    // stays 4.
    Write(mgr, 2, std::string("\xFE\xFF\x00\x41", 4), EXE_FILE_WRITE_RAW);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 1, 0, 1, &opened));
    uint32_t bytes = 0;
    void* data = ExeFileLock(mgr, 1, 0, &bytes);
    // From here on only the text pointer is unlocked, never data as well: the conversion takes
    // over the lock on the original buffer.
    void* text = ExeFileLockText(data, bytes, &bytes);
    ASSERT_EQ(6u, bytes);
    EXPECT_EQ(0, memcmp(text, u"\xFEFFhi", 6));
    ExeFileUnlock(text);
    ExeFileClose(mgr, 1, 0, &opened);
    ASSERT_TRUE(ExeFileOpen(mgr, 2, 0, 1, &opened));
    data = ExeFileLock(mgr, 2, 0, &bytes);
    text = ExeFileLockText(data, bytes, &bytes);
    ASSERT_EQ(4u, bytes);
    // The literal is in two parts because A is a hexadecimal digit and would otherwise be read as
    // part of the escape before it.
    EXPECT_EQ(0, memcmp(text,
                        u"\xFEFF"
                        u"A",
                        4));
    ExeFileUnlock(text);
    ExeFileClose(mgr, 2, 0, &opened);
    Close(mgr);
}

// ---- standalone files -----------------------------------------------------------------------
std::mutex s_traceLock;
// Guarded by s_traceLock, as the file layer's workers add entries while the test thread reads and
// clears the list.
std::vector<std::string> s_trace;
// Turns each operation into a short string that the cases can list: "w4:6" is a write of 6 bytes
// at offset 4, "f" a flush that leaves the length alone, "t2" a flush that cuts the file to 2
// bytes, and "r" stands for any other operation.
void TraceIo(uint32_t code, uint64_t offset, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(s_traceLock);
    s_trace.push_back(code == NOTIFY_FILE_WRITE ? "w" + std::to_string(offset) + ":" + std::to_string(bytes)
                      : code == NOTIFY_FILE_FLUSH
                          ? (offset == IO_FILE_DONT_TRUNCATE ? std::string("f") : "t" + std::to_string(offset))
                          : "r");
}

// A safe write that grows the file first puts the new tail past the old end and flushes it, and
// only then overwrites the old bytes: "abcd" becomes ten digits by w4:6, f, w0:4. A safe write
// that shrinks it cuts the length right after writing. Without the safe flag the old tail stays on
// disk until the file is closed.
TEST_F(ExeFileTest, StandaloneSafeWriteOrder) {
    struct Case {
        const char* before;
        const char* after;
        bool safe;
        std::vector<std::string> trace;
        const char* onDiskBeforeClose;
    } cases[] = {
        {"abcd", "0123456789", true, {"w4:6", "f", "w0:4"}, "0123456789"},
        {"0123456789", "xy", true, {"w0:2", "t2"}, "xy"},
        {"0123456789", "xy", false, {"w0:2"}, "xy23456789"},
    };
    for (const Case& c : cases) {
        std::string posix = TestTempDir() + "/plain.txt";
        ASSERT_TRUE(TestWriteFile(posix, c.before));
        std::u16string path = Wide(posix);
        uint32_t error = 0;
        ExeStandaloneFile* file = ExeFileStandaloneOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, file);
        {
            std::lock_guard<std::mutex> guard(s_traceLock);
            s_trace.clear();
        }
        // Set after the open, so that only operations from the write onwards are recorded.
        W9xFileSetTrace(TraceIo);
        ExeFileStandaloneWrite(file, c.after, (uint32_t)strlen(c.after), c.safe);
        // A second open for reading shares the object; its release keeps the file open.
        uint32_t opened = 0;
        ExeStandaloneFile* reader = ExeFileStandaloneOpen(path.c_str(), EXE_FILE_OPEN_READ, &opened);
        ASSERT_EQ(file, reader);
        uint32_t bytes = 0;
        // Must give the new contents even if the write is still queued. The expected traces hold
        // no read, so these bytes have to come from memory.
        void* data = ExeFileStandaloneLock(reader, &bytes);
        EXPECT_EQ(std::string(c.after), std::string((const char*)data, bytes));
        ExeFileUnlock(data);
        // The path cannot be deleted while it is open; error 5 tells the caller so. The same call
        // succeeds at the end of the case, after the last release.
        EXPECT_FALSE(ExeFileDeletePath(path.c_str(), &error));
        EXPECT_EQ(5u, error);
        ExeFileStandaloneRelease(reader);
        // Waits until as many operations were traced as the case expects. An extra one also ends
        // the wait and is then caught by the comparison of the whole list after the close.
        while (true) {
            std::lock_guard<std::mutex> guard(s_traceLock);
            if (s_trace.size() >= c.trace.size())
                break;
            ExeSleep(1);
        }
        // Let the last request finish before looking at the disk.
        ExeSleep(20);
        std::string onDisk;
        ASSERT_TRUE(TestReadFile(posix, &onDisk));
        EXPECT_EQ(c.onDiskBeforeClose, onDisk) << c.after << c.safe;
        // The last release closes the file, and here the write without the safe flag gets its
        // final length: "xy23456789" becomes "xy". The trace is compared after this point and
        // still lists only w0:2 for that case, so the cut at close is not traced.
        ExeFileStandaloneRelease(file);
        WaitClosed(path);
        W9xFileSetTrace(nullptr);
        {
            std::lock_guard<std::mutex> guard(s_traceLock);
            EXPECT_EQ(c.trace, s_trace) << c.after << c.safe;
        }
        ASSERT_TRUE(TestReadFile(posix, &onDisk));
        EXPECT_EQ(c.after, onDisk);
        EXPECT_TRUE(ExeFileDeletePath(path.c_str(), &error));
    }
}

TEST_F(ExeFileTest, SparseFileAbove2GiBFailsToOpenForReadingWithError3) {
    std::string posix = TestTempDir() + "/sparse.bin";
    FILE* f = fopen(posix.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // Sets the length to 3 GiB without writing data, so the test needs hardly any disk space. The
    // ll suffix matters, as 3 shifted by 30 does not fit a 32-bit int.
    ASSERT_EQ(0, ftruncate(fileno(f), 3ll << 30));
    fclose(f);
    std::u16string path = Wide(posix);
    uint32_t error = 0;
    EXPECT_EQ(nullptr, ExeFileStandaloneOpen(path.c_str(), EXE_FILE_OPEN_READ, &error));
    EXPECT_EQ(3u, error);
    WaitClosed(path);
    unlink(posix.c_str());
}

TEST_F(ExeFileTest, StandaloneReadErrorLocksEmpty) {
    std::string posix = TestTempDir() + "/unreadable.txt";
    ASSERT_TRUE(TestWriteFile(posix, "contents"));
    std::u16string path = Wide(posix);
    // The last field limits the fault to paths containing that text. The open itself succeeds, and
    // the failed read shows only as a lock of zero bytes.
    W9xFileFault fault = {W9X_FAULT_READ, 0, EIO, 0, false, "unreadable"};
    W9xFileInjectFault(&fault);
    uint32_t error = 0;
    ExeStandaloneFile* file = ExeFileStandaloneOpen(path.c_str(), EXE_FILE_OPEN_READ, &error);
    ASSERT_NE(nullptr, file);
    uint32_t bytes = 9;
    void* data = ExeFileStandaloneLock(file, &bytes);
    EXPECT_EQ(0u, bytes);
    ExeFileUnlock(data);
    ExeFileStandaloneRelease(file);
    WaitClosed(path);
}

// ---- the file layer ----------------------------------------------------------------------------
TEST(FileIdTest, PseudoPaths) {
    // The expected paths fit a number in base 65280 with 0x0100 added to each digit, lowest digit
    // first, counted from id - 1. Id 65281 gives 65280, so digits 0 and 1 and the path 0100 0101.
    // A stream other than 0 adds a third unit, 0x0103 for stream 3.
    struct Case {
        uint32_t fileId;
        uint8_t stream;
        std::u16string path;
    } cases[] = {
        {1, 0, u"\u0100\u0100"},
        {65281, 0, u"\u0100\u0101"},
        {5, 3, u"\u0104\u0100\u0103"},
    };
    for (const Case& c : cases) {
        // Room for two units of id, one of stream and the terminator.
        char16_t out[4];
        FileIdToPathStream(out, c.fileId, c.stream);
        EXPECT_EQ(c.path, std::u16string(out));
        // Starts at 99 so that stream 0, which has no unit of its own in the path, is seen to be
        // stored and not merely left as it was.
        uint8_t stream = 99;
        EXPECT_EQ(c.fileId, ExtractArchiveFileId(out, &stream));
        EXPECT_EQ(c.stream, stream);
    }
    char16_t one[4];
    FileIdToPath(one, 1);
    EXPECT_EQ(std::u16string(u"\u0100\u0100"), one);
    // An id of 0 means "not a pseudo path". The cases are an ordinary path, a first or a third
    // unit below 0x0100, one unit too many, and the empty string.
    for (const char16_t* path : {u"C:\\Qv.dat", u"a\u0100", u"\u0100\u0100\u0100\u0100", u"\u0100\u0100a", u""})
        EXPECT_EQ(0u, ExtractArchiveFileId(path, nullptr));
}

// Relies on no default archive being set, so a test that sets one must have closed it by its end.
TEST(FileLayerTest, PseudoPathWithoutDefaultArchiveReportsArchivePtr) {
    AssertCapture capture;
    uint32_t error = 0;
    EXPECT_EQ(nullptr, FileOpen(u"\u0100\u0100", FILE_OPEN_READ, &error));
    EXPECT_EQ(1u, error);
    EXPECT_TRUE(capture.Saw("archivePtr"));
}

// Writing nothing from a null buffer is an empty file (or, appending, no change), as
// the archive layer takes it: no caller needs a special case for empty contents.
TEST_F(ExeFileTest, FileLayerWritesNothingFromANullBuffer) {
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(nullptr, archive);
    const std::u16string disk = Wide(TestTempDir() + "/Empty.txt");
    const std::u16string appended = Wide(TestTempDir() + "/Appended.txt");
    AssertCapture capture;
    // open takes the access flags, so one loop serves all three targets. flags are added for the
    // second write only, and after is what must remain: nothing where the write replaces the
    // contents, "old" where it appends.
    struct Case {
        const char* name;
        std::function<HFile(uint32_t flags)> open;
        uint32_t flags;
        const char* after;
    } cases[] = {
        {"archive stream", [&](uint32_t f) { return FileOpenInArchive(archive, 3, 0, f, &error); }, 0, ""},
        {"disk file", [&](uint32_t f) { return FileOpen(disk.c_str(), f, &error); }, 0, ""},
        {"disk file appended to", [&](uint32_t f) { return FileOpen(appended.c_str(), f, &error); },
         FILE_OPEN_READ | FILE_OPEN_APPEND, "old"},
    };
    for (const Case& c : cases) {
        HFile writer = c.open(FILE_OPEN_WRITE);
        ASSERT_NE(nullptr, writer) << c.name;
        FileWrite(writer, "old", 3);
        HandleClose(writer);
        writer = c.open(FILE_OPEN_WRITE | c.flags);
        ASSERT_NE(nullptr, writer) << c.name;
        // An appending writer also opens for reading and has to wait until the existing contents
        // are loaded before it adds to them.
        if (c.flags & FILE_OPEN_READ)
            while (!FileIsReady(writer))
                ExeSleep(1);
        FileWrite(writer, nullptr, 0);
        HandleClose(writer);
        HFile reader = c.open(FILE_OPEN_READ);
        ASSERT_NE(nullptr, reader) << c.name;
        while (!FileIsReady(reader))
            ExeSleep(1);
        uint32_t bytes = 99;
        const void* data = FileLock(reader, &bytes);
        EXPECT_EQ(c.after, std::string((const char*)data, bytes)) << c.name;
        FileUnlock(reader, data);
        HandleClose(reader);
    }
    EXPECT_TRUE(capture.Reports().empty());
    HandleClose(archive);
    WaitClosed(m_path);
}

TEST_F(ExeFileTest, FileLayerRoutesAndClearsTheDefault) {
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(nullptr, archive);
    // From here on, opens by id alone or by pseudo path go to this archive; the write below uses
    // the id and the read uses the path.
    ArchiveSetDefault(archive);
    HFile writer = FileOpenId(3, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, writer);
    FileWrite(writer, "three", 5);
    HandleClose(writer);
    char16_t path[4];
    FileIdToPath(path, 3);
    HFile reader = FileOpen(path, FILE_OPEN_READ, &error);
    ASSERT_NE(nullptr, reader);
    uint32_t bytes = 0;
    const void* data = FileLock(reader, &bytes);
    EXPECT_EQ("three", std::string((const char*)data, bytes));
    FileUnlock(reader, data);
    HandleClose(reader);
    FileIdToPath(path, 4);
    // Id 4 was never written, which gives error 2, whereas an empty path is refused with error 3.
    EXPECT_EQ(nullptr, FileOpen(path, FILE_OPEN_READ, &error));
    EXPECT_EQ(2u, error);
    EXPECT_EQ(nullptr, FileOpen(u"", FILE_OPEN_READ, &error));
    EXPECT_EQ(3u, error);
    // Closing the archive also clears it as the default. The same path that just failed with error
    // 2 now fails with error 1 and an assertion, as no archive is left to look in.
    HandleClose(archive);
    AssertCapture capture;
    EXPECT_EQ(nullptr, FileOpen(path, FILE_OPEN_READ, &error));
    EXPECT_EQ(1u, error);
    EXPECT_TRUE(capture.Saw("archivePtr"));
    WaitClosed(m_path);
}

// A write that does not reach the disk is seen by the writer that waits for it, through
// the archive layer and the file layer alike, for archive streams and disk files; the
// next write goes through, and what was stored before stays through a reopen.
TEST_F(ExeFileTest, AFailedWriteIsSeenByItsWriterAndNothingEarlierIsLost) {
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(nullptr, archive);
    // The manager beneath the handle, so that both layers work on the same open archive. It
    // belongs to the handle and is not released here.
    ExeArchiveMgr* mgr = (ExeArchiveMgr*)FileGetImpl(archive);
    const std::string kept = Pattern(4000, 11, true);
    Write(mgr, 2, kept);
    WaitPublished(mgr);
    const std::u16string disk = Wide(TestTempDir() + "/Written.txt");
    const std::string noise = Pattern(3000, 12, false);
    // write returns true only when the bytes were accepted and also reached the disk. Accepting is
    // not enough, because the write is queued and its failure is known only after the wait.
    struct Case {
        const char* name;
        const char* faultPath; // the disk file the fault hits
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"archive layer", "Qv.dat",
         [&](const std::string& bytes) {
             uint32_t opened = 0;
             const bool good = ExeFileWrite(mgr, 1, 0, bytes.data(), (uint32_t)bytes.size(), 0, &opened) &&
                               ExeFileWaitWritten(mgr, 1, 0);
             ExeFileClose(mgr, 1, 0, &opened);
             return good;
         }},
        {"file layer, archive stream", "Qv.dat",
         [&](const std::string& bytes) {
             HFile file = FileOpenInArchive(archive, 1, 0, FILE_OPEN_WRITE, &error);
             const bool good = file && FileWrite(file, bytes.data(), (uint32_t)bytes.size()) && FileWaitWritten(file);
             HandleClose(file);
             return good;
         }},
        {"file layer, disk file", "Written.txt",
         [&](const std::string& bytes) {
             HFile file = FileOpen(disk.c_str(), FILE_OPEN_WRITE, &error);
             const bool good = file && FileWrite(file, bytes.data(), (uint32_t)bytes.size()) && FileWaitWritten(file);
             HandleClose(file);
             return good;
         }},
    };
    AssertCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither a publication nor the header's mark of a change under way may take the
        // fault meant for the stream's bytes: publication is held and a change is begun.
        ExeFileSetAutoWriteBack(mgr, false);
        WaitPublished(mgr);
        uint32_t opened = 0;
        ASSERT_TRUE(ExeFileWrite(mgr, 9, 0, "begun", 5, 0, &opened));
        // Waiting here makes sure that the writes belonging to the begun change are done before
        // the fault is set, so none of them can use it up.
        EXPECT_TRUE(ExeFileWaitWritten(mgr, 9, 0));
        ExeFileClose(mgr, 9, 0, &opened);
        W9xFileFault fault = {W9X_FAULT_WRITE, 0, EIO, 0, false, c.faultPath};
        W9xFileInjectFault(&fault);
        EXPECT_FALSE(c.write(noise));
        W9xFileInjectFault(nullptr);
        // Repeats the same write without the fault, to show that the failure does not stick to the
        // stream or the file.
        EXPECT_TRUE(c.write(noise)) << "the next write goes through";
        ExeFileSetAutoWriteBack(mgr, true);
    }
    EXPECT_TRUE(capture.Reports().empty());
    WaitPublished(mgr);
    HandleClose(archive);
    WaitClosed(m_path);
    mgr = OpenArchive();
    ASSERT_NE(nullptr, mgr);
    EXPECT_EQ(kept, ReadStream(mgr, 2));
    EXPECT_EQ(noise, ReadStream(mgr, 1));
    Close(mgr);
    std::string onDisk;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/Written.txt", &onDisk));
    EXPECT_EQ(noise, onDisk);
}

// An archive opened read-only refuses every change softly: opening a stream for writing
// fails with error 4, writes, deletions and links through the archive layer fail, each
// logged, no assertion fires, and the archive is as it was.
TEST_F(ExeFileTest, AReadOnlyArchiveRefusesWritersSoftly) {
    {
        ExeArchiveMgr* mgr = OpenArchive();
        ASSERT_NE(nullptr, mgr);
        Write(mgr, 5, "five");
        WaitPublished(mgr);
        Close(mgr);
    }
    std::string before;
    ASSERT_TRUE(TestReadFile(m_posix, &before));
    // FILE_OPEN_READ_ONLY makes the archive itself read-only, so changes through the manager are
    // tried as well. With FILE_OPEN_READ alone, only the file layer's refusal to open a stream for
    // writing is checked.
    for (uint32_t flags : {(uint32_t)FILE_OPEN_READ | FILE_OPEN_READ_ONLY, (uint32_t)FILE_OPEN_READ}) {
        SCOPED_TRACE(flags);
        uint32_t error = 0;
        HArchive archive = ArchiveOpen(m_path.c_str(), flags, &error, nullptr);
        ASSERT_NE(nullptr, archive);
        ExeArchiveMgr* mgr = (ExeArchiveMgr*)FileGetImpl(archive);
        const bool readOnlyFile = flags & FILE_OPEN_READ_ONLY;
        AssertCapture capture;
        LogCapture log;
        error = 0;
        EXPECT_EQ(nullptr, FileOpenInArchive(archive, 5, 0, FILE_OPEN_WRITE, &error));
        EXPECT_EQ(4u, error);
        EXPECT_EQ(nullptr, FileOpenInArchive(archive, 6, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &error));
        EXPECT_EQ(4u, error);
        if (readOnlyFile) {
            uint32_t opened = 0;
            EXPECT_FALSE(ExeFileWrite(mgr, 5, 0, "new", 3, 0, &opened));
            // A refused write leaves opened at 0, so there is no open stream to close afterwards.
            EXPECT_EQ(0u, opened);
            EXPECT_FALSE(ExeFileDelete(mgr, 5));
            EXPECT_FALSE(ExeFileLink(mgr, 7, 5));
            EXPECT_FALSE(FileArchiveDelete(archive, 5));
        }
        EXPECT_TRUE(capture.Reports().empty());
        // Counts log lines, each at most once even if it holds both phrases. The two refused opens
        // give 2; the refused write, link and two deletions bring it to 6 for the read-only file.
        unsigned refusals = 0;
        for (const std::string& line : g_logged)
            refusals += line.find("not open for writing") != std::string::npos ||
                        line.find("is open read-only") != std::string::npos;
        EXPECT_EQ(readOnlyFile ? 6u : 2u, refusals);
        // Reading must still work after all the refusals, with the contents unchanged.
        HFile reader = FileOpenInArchive(archive, 5, 0, FILE_OPEN_READ, &error);
        ASSERT_NE(nullptr, reader);
        uint32_t bytes = 0;
        const void* data = FileLock(reader, &bytes);
        EXPECT_EQ("five", std::string((const char*)data, bytes));
        FileUnlock(reader, data);
        HandleClose(reader);
        HandleClose(archive);
        WaitClosed(m_path);
    }
    std::string after;
    // Read after both rounds have closed the archive: neither the opens nor the refused changes
    // may have altered a single byte of the file.
    ASSERT_TRUE(TestReadFile(m_posix, &after));
    EXPECT_EQ(before, after);
}

} // namespace

} // namespace ExeFileTestLocal
