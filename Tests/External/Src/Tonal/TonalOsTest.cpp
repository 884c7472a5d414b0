// The sound engine's OS layer: clocks, files, locks, libraries, device changes.
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_globals.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <math.h>
#include <sys/stat.h>
#include <thread>

namespace TonalOsTestLocal {

using namespace Tonal;

namespace {
// Checks the OS wrappers partly against the real system, with files, threads and the C math
// library, and partly through test switches for the clock, failing allocations, audio endpoints
// and the processor check. The fixture adds no state of its own, so each test builds what it
// needs. Order matters inside the tests: a file read starts where the last one ended, a lock must
// be left as often as it was entered, and a device check compares with the call before it.
class TonalOs : public TonalTest {};
} // namespace

TEST_F(TonalOs, FakeClockDrivesBothClocksAcrossTheirWrap) {
    uint32_t us = 0, ms = 0;
    // The fake clock counts microseconds in 64 bits and the result keeps the low 32. Ten before
    // 2^32 reads 0xFFFFFFF6, and 25 later the value is 2^32 + 15, which reads 15.
    osSetFakeClock(true, 0x100000000ull - 10);
    ASSERT_EQ(TONAL_OK, timeMicroseconds(&us));
    EXPECT_EQ(0xFFFFFFF6u, us);
    osAdvanceFakeClock(25);
    timeMicroseconds(&us);
    EXPECT_EQ(15u, us); // wrapped

    osSetFakeClock(true, 0xFFFFFFFFull * 1000); // the last millisecond before the wrap
    timeMilliseconds(&ms);
    EXPECT_EQ(0xFFFFFFFFu, ms);
    // 2500 microseconds are 2.5 milliseconds: one step reaches the wrap at 0, the next gives 1,
    // and the half is cut off.
    osAdvanceFakeClock(2500);
    timeMilliseconds(&ms);
    EXPECT_EQ(1u, ms);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, timeMilliseconds(nullptr));
}

TEST_F(TonalOs, RealClockMovesForward) {
    uint32_t before = 0, after = 0;
    timeMilliseconds(&before);
    // Qualified because the C library has a sleep of its own, which counts in seconds.
    Tonal::sleep(3);
    timeMilliseconds(&after);
    // Tests for a difference, not for a larger value, as the 32-bit clock may wrap between the two
    // reads.
    EXPECT_NE(before, after);
    uint32_t id = 0;
    currentThreadId(&id);
    EXPECT_NE(0u, id);
}

TEST_F(TonalOs, FileOpenTable) {
    const std::string dir = TestTempDir();
    ASSERT_TRUE(TestWriteFile(dir + "/plain.raw", "0123456789"));
    ASSERT_TRUE(TestWriteFile(dir + "/Klänge 音.wav", "utf8 name"));
    // On Linux a folder can be opened for reading like a file, so the open alone would not refuse
    // it.
    ASSERT_EQ(0, mkdir((dir + "/folder").c_str(), 0755));
    // A plain open of a pipe for reading waits until someone opens it for writing, which would
    // hang this test.
    ASSERT_EQ(0, mkfifo((dir + "/pipe").c_str(), 0644));
    // 5000 characters are beyond what Linux accepts for a path, and the system's refusal has to
    // come out as a missing file.
    const std::string longName = dir + "/" + std::string(5000, 'x');
    const std::string badFolder = dir + "/plain.raw/inside";

    struct Case {
        std::string name;
        int result;
        uint32_t size;
    };
    const Case cases[] = {
        {dir + "/plain.raw", TONAL_OK, 10},
        {dir + "/missing.raw", TONAL_ERR_FILE_NOT_FOUND, 0},
        {dir + "/nofolder/missing.raw", TONAL_ERR_FILE_NOT_FOUND, 0},
        {badFolder, TONAL_ERR_FILE_NOT_FOUND, 0}, // a file used as a folder
        {dir + "/folder", TONAL_ERR_FILE_BAD, 0},
        {dir + "/pipe", TONAL_ERR_FILE_BAD, 0}, // neither blocks nor opens
        {"", TONAL_ERR_FILE_NOT_FOUND, 0},
        {longName, TONAL_ERR_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Filled with values no good open would give, so a success that leaves the size unwritten
        // is caught.
        uint32_t size = 0xDEAD;
        intptr_t handle = -1;
        // The name is cut to 80 characters so that the long one doesn't flood the message.
        EXPECT_EQ(c.result, fileOpen(c.name.c_str(), false, &size, &handle)) << c.name.substr(0, 80);
        if (c.result == TONAL_OK) {
            EXPECT_EQ(c.size, size);
            EXPECT_EQ(TONAL_OK, fileClose(handle));
        }
    }

    // The UTF-16 name of the file with non-ASCII characters opens the UTF-8 one.
    std::u16string wide = std::u16string(dir.begin(), dir.end()) + u"/Klänge 音.wav";
    uint32_t size = 0;
    intptr_t handle = -1;
    ASSERT_EQ(TONAL_OK, fileOpen(wide.c_str(), true, &size, &handle));
    EXPECT_EQ(9u, size);
    fileClose(handle);
    // Differs from the existing file in the extension alone, so the part after the non-ASCII
    // characters has to count as well.
    std::u16string wideMissing = std::u16string(dir.begin(), dir.end()) + u"/Klänge 音.mp3";
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, fileOpen(wideMissing.c_str(), true, &size, &handle));
    std::u16string wideLong(5000, u'y');
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, fileOpen(wideLong.c_str(), true, &size, &handle));
}

TEST_F(TonalOs, ReadAtTheEndReportsTheBytesActuallyRead) {
    const std::string path = TestTempDir() + "/ten.raw";
    ASSERT_TRUE(TestWriteFile(path, "0123456789"));
    uint32_t size = 0;
    intptr_t handle = -1;
    ASSERT_EQ(TONAL_OK, fileOpen(path.c_str(), false, &size, &handle));

    char buffer[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(TONAL_OK, fileRead(handle, buffer, 4, &got));
    EXPECT_EQ(4u, got);
    // Six bytes are left after the first four. A short read reports the end of the file but still
    // delivers those bytes and their count, so a caller must look at both.
    EXPECT_EQ(TONAL_ERR_FILE_EOF, fileRead(handle, buffer, 16, &got));
    EXPECT_EQ(6u, got);
    EXPECT_EQ(0, memcmp(buffer, "456789", 6));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, fileRead(handle, buffer, 16, &got));
    EXPECT_EQ(0u, got);

    // The offset counts from the start of the file, and reading works again after the end was
    // reached: from 8, two of ten bytes remain.
    EXPECT_EQ(TONAL_OK, fileSeek(handle, 8));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, fileRead(handle, buffer, 3, &got));
    EXPECT_EQ(2u, got);
    EXPECT_EQ('8', buffer[0]);
    EXPECT_EQ(TONAL_OK, fileClose(handle));

    EXPECT_EQ(TONAL_ERR_FILE_BAD, fileClose(handle)); // already closed
    EXPECT_EQ(TONAL_ERR_FILE_BAD, fileClose(-1));
    EXPECT_EQ(TONAL_ERR_FILE_BAD, fileRead(-1, buffer, 1, &got));
    EXPECT_EQ(TONAL_ERR_FILE_BAD, fileSeek(-1, 0));
}

TEST_F(TonalOs, CriticalSectionsAreReentrant) {
    CriticalSection* section = nullptr;
    ASSERT_EQ(TONAL_OK, criticalSectionCreate(&section, false));
    EXPECT_EQ(TONAL_OK, criticalSectionEnter(section));
    EXPECT_EQ(TONAL_OK, criticalSectionEnter(section));
    EXPECT_EQ(TONAL_OK, criticalSectionLeave(section));
    EXPECT_EQ(TONAL_OK, criticalSectionLeave(section));

    // Left as often as entered: another thread gets in.
    std::atomic<bool> entered{false};
    // Has to be another thread, since the one that entered would get in even with the section
    // still held. If it were held, the join would wait for good.
    std::thread other([&] {
        criticalSectionEnter(section);
        entered = true;
        criticalSectionLeave(section);
    });
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(TONAL_OK, criticalSectionFree(section));

    CriticalSection* shared = nullptr;
    CriticalSection* again = nullptr;
    // With true both calls hand out the same static section, and the free below must leave it
    // alone because others may hold the pointer.
    criticalSectionCreate(&shared, true);
    criticalSectionCreate(&again, true);
    EXPECT_EQ(shared, again); // one static section
    EXPECT_EQ(TONAL_OK, criticalSectionFree(shared));
    EXPECT_EQ(TONAL_OK, criticalSectionEnter(shared)); // freeing the static one keeps it usable
    criticalSectionLeave(shared);
}

// The try-enter answers at once: yes to its holder (the section is
// re-entrant) and to anyone once it is free, no while another thread holds it.
TEST_F(TonalOs, TryEnterNeverWaits) {
    CriticalSection* section = nullptr;
    ASSERT_EQ(TONAL_OK, criticalSectionCreate(&section, false));
    // Tries from a thread of its own, as the holder would succeed at any time, and leaves in that
    // same thread. The plain bool is enough because it is read after the join.
    const auto tryFromAnotherThread = [section] {
        bool got = false;
        std::thread other([&] {
            got = criticalSectionTryEnter(section);
            if (got)
                criticalSectionLeave(section);
        });
        other.join();
        return got;
    };
    EXPECT_TRUE(tryFromAnotherThread());
    ASSERT_TRUE(criticalSectionTryEnter(section));
    EXPECT_TRUE(criticalSectionTryEnter(section)) << "its holder enters again";
    // The holder has entered twice, so the count goes 2, 1, 0 over the two leaves below, and other
    // threads get in only at 0.
    EXPECT_FALSE(tryFromAnotherThread());
    criticalSectionLeave(section);
    EXPECT_FALSE(tryFromAnotherThread()) << "entered twice, left once: still held";
    criticalSectionLeave(section);
    EXPECT_TRUE(tryFromAnotherThread());
    // The answer is a bool, so a null section is a plain no here and not an error code.
    EXPECT_FALSE(criticalSectionTryEnter(nullptr));
    EXPECT_EQ(TONAL_OK, criticalSectionFree(section));
}

TEST_F(TonalOs, NullLocksAreRefused) {
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, criticalSectionCreate(nullptr, false));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, criticalSectionFree(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, criticalSectionEnter(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, criticalSectionLeave(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, semaphoreCreate(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, semaphoreWait(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, semaphoreSignal(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, semaphoreFree(nullptr));
}

TEST_F(TonalOs, CriticalSectionAllocationFailureGives42) {
    MemorySeam::install();
    // The first allocation from here on fails. The check is an EXPECT, so the seam is uninstalled
    // even if it does not hold.
    MemorySeam::failAt = 1;
    CriticalSection* section = (CriticalSection*)1;
    EXPECT_EQ(TONAL_ERR_MEMORY, criticalSectionCreate(&section, false));
    MemorySeam::uninstall();
}

TEST_F(TonalOs, Libraries) {
    void* library = nullptr;
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, libraryLoad("libtonal-no-such-library.so", &library));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, libraryLoad(nullptr, &library));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, libraryLoad("libm.so.6", nullptr));

    ASSERT_EQ(TONAL_OK, libraryLoad("libm.so.6", &library));
    void* symbol = nullptr;
    ASSERT_EQ(TONAL_OK, librarySymbol(library, "cos", &symbol));
    // Calling the symbol, with cos 0 = 1, shows that the address belongs to the function asked
    // for.
    EXPECT_EQ(1.0, ((double (*)(double))symbol)(0.0));
    // A missing symbol has an error of its own, apart from the one for a missing library file.
    EXPECT_EQ(TONAL_ERR_FORMAT, librarySymbol(library, "tonal_no_such_symbol", &symbol));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, librarySymbol(library, nullptr, &symbol));
    EXPECT_EQ(TONAL_OK, libraryFree(library));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, libraryFree(nullptr));
}

TEST_F(TonalOs, AudioDevicesChangedAfterTheFirstCallOnly) {
    // Starts as true so that the first call has to write false.
    bool changed = true;
    TonalSetVirtualEndpoints(3, 0);
    ASSERT_EQ(TONAL_OK, audioDevicesChanged(&changed));
    EXPECT_FALSE(changed); // devices present, but the first call sees no change
    audioDevicesChanged(&changed);
    EXPECT_FALSE(changed);
    TonalSetVirtualEndpoints(3, 1); // wave input devices count too
    audioDevicesChanged(&changed);
    EXPECT_TRUE(changed);
    // Each call takes what it saw as the new state to compare with, so one change is reported
    // once.
    audioDevicesChanged(&changed);
    EXPECT_FALSE(changed);
    // Losing devices counts as a change too, not just gaining them.
    TonalSetVirtualEndpoints(0, 0);
    audioDevicesChanged(&changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, audioDevicesChanged(nullptr));
}

TEST_F(TonalOs, ScalarSwitchOverridesTheProcessorCheck) {
    osForceScalar(true);
    EXPECT_FALSE(osHasSSE());
    // The switch stays set until it is turned off, so it has to be cleared before the real
    // processor can be asked.
    osForceScalar(false);
#if defined(__x86_64__)
    EXPECT_TRUE(osHasSSE()); // every x86-64 processor has SSE
#endif
}

} // namespace TonalOsTestLocal
