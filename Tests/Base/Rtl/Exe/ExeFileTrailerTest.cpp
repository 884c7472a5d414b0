// Tests of how the archive manager treats the stored bytes of a stream it did not write
// itself: trailers whose uncompressed size cannot be right (below the payload, or above
// what the payload can decode to) fail softly (log line, empty result, the archive
// marked for repair) without an assertion or a large allocation; a stored form whose
// size equals the uncompressed size reads back as is; a stored CRC of 0 means "not
// checked"; and a stream is not ready before its background read is done.
#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Fixtures/CompressAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ExeFileTrailerTestLocal {

namespace {

std::atomic<size_t> s_largestAlloc;
bool RecordAlloc(size_t bytes) {
    size_t seen = s_largestAlloc.load();
    while (bytes > seen && !s_largestAlloc.compare_exchange_weak(seen, bytes)) {
    }
    return false;
}

ArchiveBytes Le32(uint32_t v) {
    return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

// A payload followed by the compression record naming uncompressed bytes.
ArchiveBuilderStream CompressedStream(const ArchiveBytes& payload, uint32_t uncompressed) {
    ArchiveBytes stored = payload;
    ArchiveBytes record = ArchiveTrailerRecord(TRAILER_COMPRESSED_BYTES, TRAILER_COMPRESSED, Le32(uncompressed));
    stored.insert(stored.end(), record.begin(), record.end());
    return ArchiveBuilderStream{0, stored, (uint16_t)TRAILER_COMPRESSED_BYTES};
}

class ExeFileTrailerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_posix = TestTempDir() + "/Qv.dat";
        m_path = Wide(m_posix);
    }
    void TearDown() override {
        W9xFileSetTrace(nullptr);
        ExeHeapSetTestSeam(nullptr);
    }

    ExeArchiveMgr* OpenImage(const CArchiveBuilder& builder) {
        ArchiveBytes image = builder.Build();
        EXPECT_TRUE(TestWriteFile(m_posix, std::string(image.begin(), image.end())));
        uint32_t error = 0;
        ExeArchiveMgr* mgr = ExeFileArchiveOpen(m_path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(nullptr, mgr) << error;
        return mgr;
    }
    void Close(ExeArchiveMgr* mgr) {
        for (;;) {
            ExeArchiveState state;
            ExeFileArchiveGetState(mgr, &state);
            if (!state.dirty && state.writeState == 0)
                break;
            ExeSleep(1);
        }
        ExeFileArchiveRelease(mgr);
        while (ExeFileIsPathOpen(m_path.c_str()))
            ExeSleep(1);
    }

    std::string m_posix;
    std::u16string m_path;
};

bool LogHas(const std::string& text) {
    for (const std::string& line : ArchiveLogCapture::Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(ExeFileTrailerTest, ImpossibleUncompressedSizesFailSoftly) {
    const ArchiveBytes payload = TestData(100, 1);
    const uint32_t sizes[] = {50, 99, 0, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFF0u};
    for (uint32_t u : sizes) {
        CArchiveBuilder builder;
        builder.Add({7}, {CompressedStream(payload, u)});
        builder.AddFile(8, 0, TestData(40, 2));
        ExeArchiveMgr* mgr = OpenImage(builder);
        ASSERT_NE(nullptr, mgr);
        ArchiveLogCapture log;
        s_largestAlloc = 0;
        static const ExeHeapTestSeam seam = {false, false, RecordAlloc};
        ExeHeapSetTestSeam(&seam);
        uint32_t opened = 0;
        ASSERT_TRUE(ExeFileOpen(mgr, 7, 0, 1, &opened));
        uint32_t bytes = 99;
        void* data = ExeFileLock(mgr, 7, 0, &bytes);
        ExeHeapSetTestSeam(nullptr);
        EXPECT_EQ(0u, bytes) << u;
        EXPECT_TRUE(ExeFileIsCorrupt(mgr, 7, 0)) << u;
        EXPECT_TRUE(LogHas("File 0x7 stream 0x0 is corrupt")) << u;
        // Refused from the trailer alone, before any decompression was tried.
        EXPECT_FALSE(LogHas("CmpDecompress")) << u;
        EXPECT_LT(s_largestAlloc.load(), (size_t)1 << 20) << u;
        ExeFileUnlock(data);
        ExeFileClose(mgr, 7, 0, &opened);
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        EXPECT_NE(0u, state.headerFlags & HEADER_FLAG_CORRUPT) << u;
        // The other file is untouched.
        opened = 0;
        ASSERT_TRUE(ExeFileOpen(mgr, 8, 0, 1, &opened));
        data = ExeFileLock(mgr, 8, 0, &bytes);
        ArchiveBytes other = TestData(40, 2);
        ASSERT_EQ(other.size(), bytes);
        EXPECT_EQ(0, memcmp(data, other.data(), bytes));
        ExeFileUnlock(data);
        ExeFileClose(mgr, 8, 0, &opened);
        Close(mgr);
    }
}

// The size a trailer claims is held against what its payload could decode to before
// anything is allocated for it: a damaged or hostile stream of a few bytes cannot make
// the lock ask for a large buffer, and a stream that really decodes that far still does.
TEST_F(ExeFileTrailerTest, SizesAboveWhatThePayloadCanDecodeToAreRefusedBeforeAllocating) {
    uint32_t widest = 0;
    const ArchiveBytes wide = CompressWidestStream(&widest);
    const ArchiveBytes small = TestData(8, 9);
    const uint32_t smallBound = (uint32_t)CmpDecompressBound((uint32_t)small.size());
    const uint32_t wideBound = (uint32_t)CmpDecompressBound((uint32_t)wide.size());
    const size_t kSmall = (size_t)1 << 20;
    struct Case {
        const char* name;
        ArchiveBuilderStream stream;
        uint32_t decoded;      // bytes the lock returns (0: corrupt)
        size_t largestAtLeast; // the largest request the heap saw
        size_t largestBelow;
    } cases[] = {
        {"a trailer alone claiming 1 GiB", ArchiveBuilderStream{0, {0x08, 0x00, 0x01, 0x80, 0xc0, 0x17, 0x00, 0x40}, 8},
         0, 0, kSmall},
        {"8 bytes claiming one byte above their bound", CompressedStream(small, smallBound + 1), 0, 0, kSmall},
        {"8 bytes claiming their bound: allocated, then they fail to decode", CompressedStream(small, smallBound), 0,
         smallBound, SIZE_MAX},
        {"the widest stream claiming one byte above its bound", CompressedStream(wide, wideBound + 1), 0, 0, kSmall},
        {"the widest stream claiming what it decodes to", CompressedStream(wide, widest), widest, widest, SIZE_MAX},
    };
    for (const Case& c : cases) {
        CArchiveBuilder builder;
        builder.Add({7}, {c.stream});
        ExeArchiveMgr* mgr = OpenImage(builder);
        ASSERT_NE(nullptr, mgr) << c.name;
        ArchiveLogCapture log;
        s_largestAlloc = 0;
        static const ExeHeapTestSeam seam = {false, false, RecordAlloc};
        ExeHeapSetTestSeam(&seam);
        uint32_t opened = 0;
        ASSERT_TRUE(ExeFileOpen(mgr, 7, 0, 1, &opened)) << c.name;
        uint32_t bytes = 99;
        void* data = ExeFileLock(mgr, 7, 0, &bytes);
        ExeHeapSetTestSeam(nullptr);
        EXPECT_GE(s_largestAlloc.load(), c.largestAtLeast) << c.name;
        EXPECT_LT(s_largestAlloc.load(), c.largestBelow) << c.name;
        ASSERT_EQ(c.decoded, bytes) << c.name;
        EXPECT_EQ(c.decoded == 0, ExeFileIsCorrupt(mgr, 7, 0)) << c.name;
        EXPECT_EQ(c.decoded == 0, LogHas("File 0x7 stream 0x0 is corrupt")) << c.name;
        const uint8_t* p = (const uint8_t*)data;
        EXPECT_EQ(p + bytes, std::find_if(p, p + bytes, [](uint8_t b) { return b != 0; })) << c.name;
        ExeFileUnlock(data);
        ExeFileClose(mgr, 7, 0, &opened);
        Close(mgr);
    }
}

TEST_F(ExeFileTrailerTest, SizeEqualToThePayloadIsTheStoredForm) {
    const ArchiveBytes payload = TestData(100, 3);
    CArchiveBuilder builder;
    builder.Add({7}, {CompressedStream(payload, (uint32_t)payload.size())});
    ExeArchiveMgr* mgr = OpenImage(builder);
    ASSERT_NE(nullptr, mgr);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 7, 0, 1, &opened));
    uint32_t bytes = 0;
    void* data = ExeFileLock(mgr, 7, 0, &bytes);
    ASSERT_EQ(payload.size(), bytes);
    EXPECT_EQ(0, memcmp(data, payload.data(), bytes));
    EXPECT_FALSE(ExeFileIsCorrupt(mgr, 7, 0));
    ExeFileUnlock(data);
    ExeFileClose(mgr, 7, 0, &opened);
    Close(mgr);
}

TEST_F(ExeFileTrailerTest, StoredCrcOfZeroIsNeverChecked) {
    const ArchiveBytes bytes = TestData(300, 4);
    const uint32_t realCrc = ArchiveTestCrc(bytes);
    ASSERT_NE(0u, realCrc);
    CArchiveBuilder builder;
    builder.AddFile(7, 0, bytes);
    builder.m_editEntries = [&](std::vector<ExeArchiveEntry>& entries) {
        for (ExeArchiveEntry& e : entries)
            if ((e.flags & FLAG_ENTRY_USED) && e.size == bytes.size() && e.crc == realCrc)
                e.crc = 0;
    };
    ExeArchiveMgr* mgr = OpenImage(builder);
    ASSERT_NE(nullptr, mgr);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 7, 0, 1, &opened));
    uint32_t size = 0;
    void* data = ExeFileLock(mgr, 7, 0, &size);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(0, memcmp(data, bytes.data(), size));
    EXPECT_FALSE(ExeFileIsCorrupt(mgr, 7, 0));
    ExeFileUnlock(data);
    ExeFileClose(mgr, 7, 0, &opened);
    Close(mgr);
}

// Holds every background read of a stream at the disk until released.
std::atomic<bool> s_holdReads;
std::atomic<bool> s_readHeld;
void HoldReads(uint32_t code, uint64_t, uint32_t) {
    if (code != NOTIFY_FILE_READ)
        return;
    s_readHeld = true;
    while (s_holdReads)
        ExeSleep(1);
}

TEST_F(ExeFileTrailerTest, NotReadyUntilTheReadCompletes) {
    const ArchiveBytes bytes = TestData(3000, 5);
    CArchiveBuilder builder;
    builder.AddFile(7, 0, bytes);
    ExeArchiveMgr* mgr = OpenImage(builder);
    ASSERT_NE(nullptr, mgr);
    s_holdReads = true;
    s_readHeld = false;
    W9xFileSetTrace(HoldReads);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(mgr, 7, 0, 1, &opened));
    while (!s_readHeld)
        ExeSleep(1);
    EXPECT_FALSE(ExeFileIsReady(mgr, 7, 0));
    s_holdReads = false;
    while (!ExeFileIsReady(mgr, 7, 0))
        ExeSleep(1);
    W9xFileSetTrace(nullptr);
    uint32_t size = 0;
    void* data = ExeFileLock(mgr, 7, 0, &size);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(0, memcmp(data, bytes.data(), size));
    ExeFileUnlock(data);
    ExeFileClose(mgr, 7, 0, &opened);
    Close(mgr);
}

} // namespace

// Writes the seed corpus of the ExeFileStream fuzz target. Disabled in normal runs;
// regenerate the corpus with
//   Tests_Base_Rtl_Exe --gtest_also_run_disabled_tests --gtest_filter='*WriteStreamFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(ExeFileStreamFuzzSeeds, DISABLED_WriteStreamFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/ExeFileStream/";
    // Input: trailer length, options (1 flip a byte, 2 writable), stored bytes.
    auto write = [&](const char* name, uint8_t extra, uint8_t options, const ArchiveBytes& stored) {
        std::string bytes = {(char)extra, (char)options};
        bytes.append(stored.begin(), stored.end());
        ASSERT_TRUE(TestWriteFile(dir + name, bytes)) << name;
    };
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i % 17) + " of a compressible text\n";
    ArchiveBytes packed(text.size());
    uint16_t packedExtra = 0;
    packed.resize(ExeArchiveBuildStoredForm(packed.data(), text.data(), (uint32_t)text.size(), &packedExtra));
    ASSERT_EQ(TRAILER_COMPRESSED_BYTES, packedExtra);
    write("compressed", (uint8_t)packedExtra, 0, packed);
    write("compressed-crc-flip", (uint8_t)packedExtra, 3, packed);

    ArchiveBytes withOptional(packed.begin(), packed.end() - packedExtra);
    ArchiveBytes optional = ArchiveTrailerRecord(6, 5, {9, 9});
    withOptional.insert(withOptional.end(), optional.begin(), optional.end());
    withOptional.insert(withOptional.end(), packed.end() - packedExtra, packed.end());
    write("optional-record", (uint8_t)(packedExtra + 6), 0, withOptional);

    const ArchiveBytes payload = TestData(50, 6);
    write("stored-equal", 8, 0, CompressedStream(payload, 50).stored);
    write("size-below-payload", 8, 2, CompressedStream(payload, 20).stored);
    write("size-huge", 8, 2, CompressedStream(payload, 0xFFFFFFFFu).stored);
    // A trailer alone (no payload) claiming 1 GiB: once allocated before it was refused.
    write("trailer-alone-1gib", 8, 0, ArchiveBytes{0x08, 0x00, 0x01, 0x80, 0xc0, 0x17, 0x00, 0x40});
    write("raw-text", 0, 0, ArchiveBytes(text.begin(), text.begin() + 64));
    write("utf16-swapped", 0, 2, ArchiveBytes{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42});
}

} // namespace ExeFileTrailerTestLocal
