// Double buffering and the file threads: block sizes, a reader with random
// sizes and seeks against sources that deliver random pieces with random
// delays, the shared thread and a stream's own, closing while the thread
// visits, a background fill's error, cancelling, fileShutdown, and the disk
// lock. Every test runs under a watchdog that ends the process if it hangs.
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalFileFixture.h"
#include "Tests/Support/TestSupport.h"

#include <memory>
#include <string>

namespace TonalFileThreadTestLocal {

using namespace Tonal;

namespace {

constexpr int kWatchdogSeconds = 300;

// Reads `file` in random sizes with random seeks and checks every byte.
// Answers false at the first wrong byte.
bool readRandomly(File& file, const std::vector<uint8_t>& bytes, uint32_t seed, size_t budget) {
    std::mt19937 random(seed);
    std::vector<uint8_t> buf(40000);
    size_t done = 0;
    unsigned int position = 0;
    while (done < budget) {
        if (random() % 20 == 0) {
            // The target is below the size, so at least one byte is expected after each seek.
            position = random() % (unsigned int)bytes.size();
            if (file.seek((int)position, 0) != TONAL_OK)
                return false;
        }
        // About three in four requests are at most 3000 bytes and the rest go up to 40000, which
        // is the size of buf. This mixes reads inside one block with reads that span several.
        unsigned int want = 1 + random() % (random() % 4 ? 3000 : 40000);
        unsigned int n = 0;
        int r = file.read(buf.data(), 1, want, &n);
        // The expected count is cut at the end of the data: with 10485760 bytes, asking for 3000
        // at 10485000 must give 760. Both OK and the end result are accepted, as a read may stop
        // exactly there.
        const unsigned int expect = position + want > bytes.size() ? (unsigned int)bytes.size() - position : want;
        if (n != expect || (r != TONAL_OK && r != TONAL_ERR_FILE_EOF)) {
            ADD_FAILURE() << "read " << want << " at " << position << ": got " << n << " result " << r;
            return false;
        }
        if (memcmp(buf.data(), bytes.data() + position, n) != 0) {
            ADD_FAILURE() << "wrong bytes at " << position;
            return false;
        }
        position += n;
        done += n;
        // Starts over at the end, so a budget larger than what is left of the data can still be
        // used up.
        if (position >= bytes.size()) {
            position = 0;
            file.seek(0, 0);
        }
    }
    return true;
}

} // namespace

TEST_F(TonalFileTest, DoubleBufferBlockSizes) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(50000);
    // Sizes are rounded down to a multiple of 2048 but not below one: 5000 gives 4096, 20000 gives
    // 9 * 2048 = 18432, and 1000 is raised to 2048. The buffer then holds two such blocks.
    const struct {
        unsigned int asked;
        unsigned int block;
    } cases[] = {{5000, 4096}, {1000, 2048}, {2048, 2048}, {16384, 16384}, {20000, 18432}};
    for (const auto& c : cases) {
        ScriptedFile f(&bytes);
        ASSERT_EQ(TONAL_OK, f.open("sizes", false, 0, nullptr));
        ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(c.asked));
        EXPECT_EQ(c.block, f.m_blockSize) << c.asked;
        EXPECT_EQ(2 * c.block, f.m_bufferSize) << c.asked;
        EXPECT_NE(nullptr, f.m_fileThread);
        f.close();
    }
    EmptyFile unbuffered;
    unbuffered.open(nullptr, false, 10, nullptr);
    EXPECT_EQ(TONAL_OK, unbuffered.enableDoubleBuffer(5000));
    EXPECT_EQ(nullptr, unbuffered.m_fileThread) << "nothing to do without a block size";
    unbuffered.close();
}

TEST_F(TonalFileTest, BytesBufferedBeforeDoubleBufferingAreKept) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(100000);
    ScriptedFile f(&bytes);
    f.seekable = false; // the header bytes cannot be read again
    ASSERT_EQ(TONAL_OK, f.open("header", false, 0, nullptr));
    std::vector<uint8_t> out(100000);
    unsigned int n = 0;
    // Reading 44 bytes makes the file buffer more than it hands out. Since the source cannot go
    // back, enableDoubleBuffer has to carry the unread rest over into the new buffer.
    ASSERT_EQ(TONAL_OK, f.read(out.data(), 1, 44, &n));
    ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(16384));
    // More is asked for than is left, so the read ends with the end result after 99956 bytes,
    // which exactly fill the space behind the first 44.
    ASSERT_EQ(TONAL_ERR_FILE_EOF, f.read(out.data() + 44, 1, 100000, &n));
    EXPECT_EQ(100000u - 44, n);
    EXPECT_EQ(bytes, out);
    EXPECT_EQ(0, f.seeks.load());
    f.close();
}

TEST_F(TonalFileTest, RandomReadsWhileTheThreadFillsGiveExactlyTheSourceBytes) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(10 * 1024 * 1024);
    struct Reader {
        std::unique_ptr<ScriptedFile> file;
        bool ok = false;
    };
    Reader readers[3];
    // The name decides which thread serves a file: the two plain names share one, and the http
    // name gets a thread of its own.
    const char* names[3] = {"a.raw", "b.raw", "http://localhost/stream"};
    for (int i = 0; i < 3; ++i) {
        readers[i].file.reset(new ScriptedFile(&bytes, 100 + i));
        ScriptedFile& f = *readers[i].file;
        f.maxPiece = 3000;
        f.maxDelayUs = i == 2 ? 200 : 20;
        ASSERT_EQ(TONAL_OK, f.open(names[i], false, 0, nullptr));
        ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(16384));
    }
    EXPECT_EQ(readers[0].file->m_fileThread, readers[1].file->m_fileThread) << "the shared thread";
    EXPECT_EQ(TONAL_FILETHREAD_SHARED, readers[0].file->m_fileThread->m_kind);
    EXPECT_NE(readers[0].file->m_fileThread, readers[2].file->m_fileThread);
    EXPECT_EQ(TONAL_FILETHREAD_OWN, readers[2].file->m_fileThread->m_kind);
    EXPECT_TRUE(readers[2].file->m_fileThread->m_owned);
    EXPECT_EQ(2, fileThreadCount());

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            readers[i].ok = readRandomly(*readers[i].file, bytes, 7 + i, i == 2 ? 4 * 1024 * 1024 : bytes.size());
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readers[i].ok) << names[i];

    // The stream is closed first, so the drop from 2 to 1 can only be its own thread going away.
    readers[2].file->close();
    EXPECT_EQ(1, fileThreadCount()) << "the stream's own thread went with it";
    readers[0].file->close();
    readers[1].file->close();
    EXPECT_EQ(1, fileThreadCount()) << "the shared thread stays until fileShutdown";
    fileShutdown();
    EXPECT_EQ(0, fileThreadCount());
}

TEST_F(TonalFileTest, SequentialStreamingDeliversEveryByteOnce) {
    Watchdog watchdog(kWatchdogSeconds);
    // The extra 123 bytes make the data end inside a block, so the last fill is a short one.
    const std::vector<uint8_t> bytes = patternBytes(3 * 1024 * 1024 + 123);
    ScriptedFile f(&bytes, 5);
    f.seekable = false;
    f.maxPiece = 5000;
    f.maxDelayUs = 30;
    ASSERT_EQ(TONAL_OK, f.open("http://localhost/live", false, 0, nullptr));
    ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(8192));
    std::vector<uint8_t> all;
    std::vector<uint8_t> buf(7000);
    std::mt19937 random(3);
    for (;;) {
        unsigned int n = 0;
        int r = f.read(buf.data(), 1, 1 + random() % 7000, &n);
        // Appended before the result is checked, because the read that reports the end can still
        // carry the last bytes.
        all.insert(all.end(), buf.begin(), buf.begin() + n);
        if (r != TONAL_OK) {
            EXPECT_EQ(TONAL_ERR_FILE_EOF, r);
            break;
        }
    }
    EXPECT_EQ(bytes.size(), all.size());
    EXPECT_TRUE(bytes == all) << "no loss and no repetition";
    EXPECT_EQ(0, f.seeks.load());
    // -1 lies outside the accepted range, so a call that sets nothing would fail the checks below.
    int percent = -1;
    f.getPercentBuffered(&percent);
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    f.close();
}

TEST_F(TonalFileTest, ClosingFilesWhileTheThreadVisitsThem) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(1024 * 1024);
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<ScriptedFile>> files;
        for (int i = 0; i < 6; ++i) {
            files.emplace_back(new ScriptedFile(&bytes, round * 10 + i));
            ScriptedFile& f = *files.back();
            f.maxPiece = 700;
            f.maxDelayUs = 100;
            ASSERT_EQ(TONAL_OK, f.open("visit", false, 0, nullptr));
            ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(4096));
            std::vector<uint8_t> buf(5000);
            unsigned int n = 0;
            // 4500 bytes reach past the first 4096-byte block, which is then free to be refilled
            // in the background. The close below can so meet a fill in progress.
            ASSERT_EQ(TONAL_OK, f.read(buf.data(), 1, 4500, &n)); // hands a half to the thread
        }
        // Close them in a random order, some from other threads, while fills run.
        std::shuffle(files.begin(), files.end(), random);
        std::vector<std::thread> closers;
        for (size_t i = 0; i < files.size(); ++i) {
            // Files at odd places are closed on threads of their own, so closes run against each
            // other as well as against the file thread. The vector is left alone until these
            // threads are joined, because they index into it.
            if (i % 2)
                closers.emplace_back([&files, i] { files[i]->close(); });
            else
                files[i]->close();
        }
        for (std::thread& t : closers)
            t.join();
        files.clear(); // freed: a thread still visiting would be caught by ASan
    }
}

TEST_F(TonalFileTest, ABackgroundFillsErrorShowsOnTheNextRead) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(200000);
    ScriptedFile f(&bytes);
    f.failAt = 50000;
    ASSERT_EQ(TONAL_OK, f.open("failing", false, 0, nullptr));
    ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(8192));
    std::vector<uint8_t> buf(1000);
    unsigned int position = 0;
    int result = TONAL_OK;
    while (result == TONAL_OK && position < bytes.size()) {
        unsigned int n = 0;
        result = f.read(buf.data(), 1, 1000, &n);
        // Checked before the loop looks at the result, so the bytes that come with the failing
        // read are compared too.
        ASSERT_EQ(0, memcmp(buf.data(), bytes.data() + position, n)) << position;
        position += n;
    }
    EXPECT_EQ(TONAL_ERR_FILE_BAD, result);
    EXPECT_LE(position, 50000u) << "nothing past the failure is handed out";
    // With 8192-byte blocks, the fill that meets the error starts at 49152. The error may show
    // before all buffered bytes are handed out, so the reader can stop up to two blocks early, but
    // not before 33616.
    EXPECT_GE(position, 50000u - 2 * 8192) << "the error came with the fill that met it";
    f.close();
}

TEST_F(TonalFileTest, ACancelledFillStopsAfterTheCurrentSourceRead) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(200000);
    ScriptedFile f(&bytes);
    f.maxPiece = 100; // a whole half would take many source reads
    ASSERT_EQ(TONAL_OK, f.open("cancel", false, 0, nullptr));
    ASSERT_EQ(TONAL_OK, f.enableDoubleBuffer(8192));
    // From here until openGate any source read blocks, on whatever thread. The read below must
    // therefore find its 8200 bytes buffered already, or it would wait without end.
    f.gated = true;
    std::vector<uint8_t> buf(9000);
    unsigned int n = 0;
    ASSERT_EQ(TONAL_OK, f.read(buf.data(), 1, 8200, &n)); // the second block: the first goes to the thread
    f.waitInGate();
    // close runs on another thread so that this one stays free to open the gate, even if close
    // waits for the read held there.
    std::thread closer([&f] { f.close(); });
    // The gate stays shut until the cancel flag is visible. Opened earlier, the fill could rightly
    // start another piece and the count below would change.
    ASSERT_TRUE(TonalEventually([&f] { return f.hasFlag(TONAL_FILE_CANCELLED); }));
    // A read is counted when it enters, so this number already includes the one held in the gate.
    const int readsBefore = f.reads.load();
    f.openGate();
    closer.join();
    EXPECT_EQ(readsBefore, f.reads.load()) << "no source read after the one in progress";
    EXPECT_EQ(0, f.readsAfterCancel.load());
    EXPECT_EQ(1, f.cancels.load());
}

TEST_F(TonalFileTest, FileShutdownReleasesEveryFileThread) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(100000);
    // Two files with different kinds of thread, so the shutdown has to release both the shared
    // thread and one that belongs to a single stream.
    ScriptedFile shared(&bytes), own(&bytes);
    ASSERT_EQ(TONAL_OK, shared.open("plain", false, 0, nullptr));
    ASSERT_EQ(TONAL_OK, own.open("HTTP://localhost/x", false, 0, nullptr)) << "the prefix in any case";
    ASSERT_EQ(TONAL_OK, shared.enableDoubleBuffer(4096));
    ASSERT_EQ(TONAL_OK, own.enableDoubleBuffer(4096));
    EXPECT_EQ(2, fileThreadCount());
    EXPECT_EQ(TONAL_OK, fileShutdown());
    EXPECT_EQ(0, fileThreadCount());
    // The files still read, filling in the reader, and close cleanly.
    std::vector<uint8_t> out(100000);
    unsigned int n = 0;
    // With no thread left to fill the halves, the reader has to fetch everything itself. 50000
    // bytes are many times the 4096-byte block, so this is not answered from the buffer alone.
    EXPECT_EQ(TONAL_OK, shared.read(out.data(), 1, 50000, &n));
    EXPECT_EQ(0, memcmp(out.data(), bytes.data(), 50000));
    EXPECT_EQ(TONAL_OK, shared.close());
    EXPECT_EQ(TONAL_OK, own.close());
}

// ---- the disk lock ------------------------------------------------------------------------

namespace {

struct DiskWatch {
    static std::atomic<bool> busySeen;
    static std::atomic<bool> inside;
    static std::atomic<bool> release;
    static int read(intptr_t handle, void* buffer, uint32_t bytes, uint32_t* got) {
        // Stored before inside is raised, so a test that has seen inside can rely on busySeen
        // belonging to this read.
        busySeen = fileDiskBusy();
        inside = true;
        // Keeps the read open until the test lets it go, which gives the test time to look at the
        // lock and the flag from outside.
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fileRead(handle, buffer, bytes, got);
    }
};
std::atomic<bool> DiskWatch::busySeen;
std::atomic<bool> DiskWatch::inside;
std::atomic<bool> DiskWatch::release;

} // namespace

TEST_F(TonalFileTest, DiskReadsOffTheSystemThreadHoldTheDiskLock) {
    Watchdog watchdog(kWatchdogSeconds);
    const std::vector<uint8_t> bytes = patternBytes(5000);
    const std::string path = TestTempDir() + "/lock.bin";
    ASSERT_TRUE(TestWriteFile(path, std::string(bytes.begin(), bytes.end())));
    SystemI system;
    // Makes the test's own thread the system's thread, so whether a read takes the lock depends on
    // which thread calls it.
    currentThreadId(&system.m_threadId);
    fileTestSetDiskRead(DiskWatch::read);

    // On the system's own thread: no lock, no flag.
    DiskWatch::release = true;
    DiskFile here;
    here.m_system = &system;
    ASSERT_EQ(TONAL_OK, here.open(path.c_str(), false, 0, nullptr));
    uint8_t b = 0;
    unsigned int n = 0;
    ASSERT_EQ(TONAL_OK, here.read(&b, 1, 1, &n));
    EXPECT_FALSE(DiskWatch::busySeen.load());
    here.close();

    // On another thread: the flag is up and the lock is held for the read.
    DiskWatch::release = false;
    // The first read left inside set. Without this reset the wait below would pass before the
    // second read had begun.
    DiskWatch::inside = false;
    DiskFile there;
    there.m_system = &system;
    ASSERT_EQ(TONAL_OK, there.open(path.c_str(), false, 0, nullptr));
    // Only the read moves to another thread. It writes b and n, which are not locked, so b is
    // looked at only after the join.
    std::thread reader([&] { there.read(&b, 1, 1, &n); });
    ASSERT_TRUE(TonalEventually([] { return DiskWatch::inside.load(); }));
    EXPECT_TRUE(DiskWatch::busySeen.load());
    EXPECT_TRUE(fileDiskBusy());
    std::atomic<bool> entered{false};
    std::thread other([&entered] {
        fileTestDiskLockEnter();
        entered = true;
        fileTestDiskLockLeave();
    });
    // Gives the other thread time to try the lock. If the lock is held, entered stays false
    // however long this takes, so a slow machine cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "the lock is held while the read runs";
    // Ending the read lets go of the lock, and only then can the other thread enter. Both are
    // joined before the flag is checked again.
    DiskWatch::release = true;
    reader.join();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(fileDiskBusy());
    EXPECT_EQ(patternByte(0), b);
    there.close();
}

} // namespace TonalFileThreadTestLocal
