// Archive loading: creation, validation against the independent builder, the repair
// scan, the directory checks and the handling of read errors.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>

namespace ExeArchiveLoadTestLocal {

namespace {

// Log text that tells whether an open fell back to the repair scan. Tests check for its absence as
// well as its presence, so it has to match the loader's wording.
const char* const REPAIR = "Repairing corrupt archive";

// Builds the line logged when a directory record names an entry that does not start a stream
// chain. The index is the one in the record, even if it lies outside the MFT.
std::string DirNotMft(uint32_t i) {
    return "Entry " + std::to_string(i) + " exists in directory but not mft";
}
std::string MftNotDir(uint32_t i) {
    // The opposite case: a stream chain starts at entry i, but no directory record leads to it.
    return "Entry " + std::to_string(i) + " exists in mft but not directory";
}

// Three contents: 1 (two streams), 2 and 3 named also by 30.
CArchiveBuilder ThreeContents() {
    // File entries start at 16, so content 1 takes entries 16 and 17, content 2 takes 18 and
    // content 3 takes 19, which makes 20 in all. The edits in the loader table rely on these
    // indexes, so adding a content or stream here shifts them.
    CArchiveBuilder b;
    b.Add({1}, {{0, TestData(700, 1)}, {1, TestData(100, 2)}});
    b.AddFile(2, 0, TestData(1500, 3));
    b.Add({3, 30}, {{0, TestData(40, 4)}});
    return b;
}

ArchiveContents Expected(const CArchiveBuilder& b, const std::vector<uint32_t>& without = {}) {
    // The result is keyed by id, so a content with two ids appears twice with the same streams.
    ArchiveContents c;
    for (const ArchiveBuilderContent& content : b.m_contents) {
        for (uint32_t id : content.ids) {
            // Ids are left out one by one: leaving out 3 would still keep 30, although both name
            // one content.
            if (std::find(without.begin(), without.end(), id) != without.end())
                continue;
            for (const ArchiveBuilderStream& s : content.streams)
                c[id][s.stream] = s.stored;
        }
    }
    return c;
}

} // namespace

TEST(ExeArchiveLoad, ZeroLengthFileBecomesANewArchiveOnlyWhenWritable) {
    CArchiveSimDevice readOnly;
    EXPECT_EQ(nullptr, readOnly.Open(false));
    CArchiveSimDevice askedReadOnly;
    EXPECT_EQ(nullptr, askedReadOnly.Open(false));

    CArchiveSimDevice device;
    // The new archive starts with a zero-length image, and closing the device leaves the finished
    // bytes in m_image for the checks below.
    ASSERT_NE(nullptr, OpenFresh(&device));
    device.Close();
    const ArchiveBytes& image = device.m_image;
    // 512 bytes for the header block plus 16 entries of 24 bytes, 384 in all, give 896.
    ASSERT_EQ(896u, image.size());
    const uint8_t head[12] = {0x33, 0x4B, 0x54, 0x1A, 32, 0, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, memcmp(head, image.data(), 12));
    // The stored CRC is little-endian in bytes 12 to 15. The top byte is widened to unsigned
    // first, as shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(CrcCompute(0, head, 12),
              (uint32_t)image[12] | image[13] << 8 | image[14] << 16 | (uint32_t)image[15] << 24);
    ArchiveTail tail = ArchiveReadTail(image);
    EXPECT_EQ(512u, tail.mftOffset);
    EXPECT_EQ(384u, tail.mftSize);
    EXPECT_EQ(0u, tail.flags);
    // Generations start at 1, since 0 is never handed out as a next generation.
    EXPECT_EQ(1u, ArchiveReadGeneration(image, 512));
    EXPECT_EQ(16u, image[512 + 12]); // descriptor's entry count
    for (int i = 0; i < 8; ++i)      // entry 2: the directory is empty
        EXPECT_EQ(0, image[512 + 2 * 24 + 8 + i % 4]);
    ArchiveContents contents;
    EXPECT_TRUE(ArchiveReadAll(image, &contents));
    EXPECT_TRUE(contents.empty());
}

TEST(ExeArchiveLoad, LoaderTable) {
    struct Case {
        const char* name;
        // Runs on the builder before Build, so it can change flags, sizes, directory records or
        // entries.
        std::function<void(CArchiveBuilder&)> edit;
        // Runs on the finished bytes after Build, when m_builtMftOffset is known. It is used for
        // damage that the builder would not produce.
        std::function<void(ArchiveBytes&, const CArchiveBuilder&)> damage;
        bool opens;
        // Separate from opens, because the scan can run and still find nothing usable: most
        // damaged MFTs here expect the repair line and a failed open.
        bool repairs;
        std::vector<std::string> lines;
        // Ids that must be missing after a successful open. It is not consulted when the open
        // fails.
        std::vector<uint32_t> gone;
    };
    const std::vector<Case> cases = {
        {"valid", nullptr, nullptr, true, false, {}, {}},
        {"block size 4096", [](CArchiveBuilder& b) { b.m_blockSize = 4096; }, nullptr, true, false, {}, {}},
        {"only the modifying flag",
         [](CArchiveBuilder& b) { b.m_headerFlags = HEADER_FLAG_MODIFYING; },
         nullptr,
         true,
         false,
         {},
         {}},
        {"MFT of 15 entries",
         [](CArchiveBuilder& b) {
             // The three contents need 20 entries, so they are removed to let the minimum of 15
             // decide the size, one below the 16 entries of a new archive.
             b.m_contents.clear();
             b.m_minEntries = 15;
         },
         nullptr,
         false,
         true,
         {},
         {}},
        {"MFT size not a multiple of 24",
         [](CArchiveBuilder& b) { b.m_mftExtraBytes = 4; },
         nullptr,
         false,
         true,
         {},
         {}},
        {"MFT past the end of the file",
         nullptr,
         [](ArchiveBytes& image, const CArchiveBuilder& b) { image.resize(b.m_builtMftOffset + 100); },
         false,
         true,
         {},
         {}},
        {"MFT checksum wrong",
         nullptr,
         [](ArchiveBytes& image, const CArchiveBuilder& b) { image[b.m_builtMftOffset + 19 * 24 + 5] ^= 1; },
         false,
         true,
         {},
         {}},
        {"record naming a stream that is not first",
         [](CArchiveBuilder& b) {
             // Entry 17 is the second stream of content 1 and is reached through entry 16. The
             // record for id 77 is dropped and logged, while content 1 stays and no repair is
             // needed.
             b.m_editDirectory = [](std::vector<ExeArchiveDirRecord>& d) { d.push_back({77, 17}); };
         },
         nullptr,
         true,
         false,
         {DirNotMft(17)},
         {77}},
        {"chain no record names",
         [](CArchiveBuilder& b) {
             // Removes the record for id 2, the second in the directory. Entry 18 then starts a
             // chain that nobody names, so file 2 is gone, but the rest loads without a repair.
             b.m_editDirectory = [](std::vector<ExeArchiveDirRecord>& d) { d.erase(d.begin() + 1); };
         },
         nullptr,
         true,
         false,
         {MftNotDir(18)},
         {2}},
        {"records naming entries 0, 2 and the entry count",
         [](CArchiveBuilder& b) {
             b.m_editDirectory = [](std::vector<ExeArchiveDirRecord>& d) {
                 // Entry 0 is the descriptor and entry 2 the directory itself, so neither can be a
                 // file's stream. Index 20 is one past the last entry, 19, and catches an
                 // off-by-one in the range check.
                 d.push_back({90, 0});
                 d.push_back({91, 2});
                 d.push_back({92, 20});
             };
         },
         nullptr,
         true,
         false,
         {DirNotMft(0), DirNotMft(2), DirNotMft(20)},
         {90, 91, 92}},
        {"one id twice",
         [](CArchiveBuilder& b) {
             // Id 2 already names entry 18. With two answers for one id the directory is rejected
             // as a whole, unlike a record with a bad index, which is dropped alone.
             b.m_editDirectory = [](std::vector<ExeArchiveDirRecord>& d) { d.push_back({2, 19}); };
         },
         nullptr,
         false,
         true,
         {},
         {}},
        {"directory CRC wrong",
         [](CArchiveBuilder& b) {
             b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) { e[INDEX_DIRECTORY].crc ^= 1; };
         },
         nullptr,
         false,
         true,
         {},
         {}},
        {"two chains share an entry",
         [](CArchiveBuilder& b) { b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) { e[18].nextStream = 17; }; },
         nullptr,
         false,
         true,
         {},
         {}},
        {"chain loops",
         [](CArchiveBuilder& b) { b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) { e[17].nextStream = 17; }; },
         nullptr,
         false,
         true,
         {},
         {}},
        {"chain leaves the MFT",
         [](CArchiveBuilder& b) { b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) { e[17].nextStream = 5000; }; },
         nullptr,
         false,
         true,
         {},
         {}},
        {"extents overlap",
         [](CArchiveBuilder& b) {
             // Content 2 now claims the blocks where stream 0 of content 1 begins. Both entries
             // look sound alone, so this is found by comparing extents with each other.
             b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) { e[18].offset = e[16].offset; };
         },
         nullptr,
         false,
         true,
         {},
         {}},
        {"extent not on a block boundary",
         [](CArchiveBuilder& b) { b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) { e[19].offset += 4; }; },
         nullptr,
         false,
         true,
         {},
         {}},
        {"corrupt flag with a damaged stream",
         [](CArchiveBuilder& b) { b.m_headerFlags = HEADER_FLAG_CORRUPT; },
         [](ArchiveBytes& image, const CArchiveBuilder&) { image[512 + 3] ^= 0xFF; },
         true,
         true,
         {},
         {1}},
        {"corrupt flag, nothing damaged",
         [](CArchiveBuilder& b) { b.m_headerFlags = HEADER_FLAG_CORRUPT; },
         nullptr,
         true,
         true,
         {},
         {}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh builder, so no edit carries over into the next one.
        CArchiveBuilder b = ThreeContents();
        if (c.edit)
            c.edit(b);
        ArchiveBytes image = b.Build();
        if (c.damage)
            c.damage(image, b);
        // The capture has to exist before the open, as the lines of interest are logged while
        // loading.
        ArchiveLogCapture log;
        CArchiveSimDevice device(image);
        ExeArchive* a = device.Open(false);
        EXPECT_EQ(c.opens, a != nullptr) << c.name;
        EXPECT_EQ(c.repairs, log.Saw(REPAIR)) << c.name;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.Saw(line)) << c.name << ": " << line;
        device.Close();
        EXPECT_EQ(image, device.m_image) << c.name << ": a read-only open changed the file";
        // A failed open has been checked in full by now; there are no contents to compare.
        if (!c.opens)
            continue;
        ArchiveContents contents;
        std::string why;
        EXPECT_TRUE(ArchiveReadAll(image, &contents, &why, 100)) << c.name << ": " << why;
        // Damage to one stream removes its whole content, so the case with the corrupt flag loses
        // id 1 along with its intact second stream.
        EXPECT_EQ(Expected(b, c.gone), contents) << c.name;
    }
}

TEST(ExeArchiveLoad, RepairDropsAWholeContentAndPublishesTheRepairedState) {
    CArchiveBuilder b = ThreeContents();
    b.m_headerFlags = HEADER_FLAG_CORRUPT;
    ArchiveBytes image = b.Build();
    // Stream 0 starts at 512 and its 700 bytes take two blocks, so stream 1 starts at 512 + 1024 =
    // 1536.
    image[1536 + 10] ^= 1; // stream 1 of content 1
    CArchiveSimDevice device(image);
    {
        // This capture ends with its scope. A second one below watches the repaired image being
        // read, where the repair line must not appear again.
        ArchiveLogCapture log;
        ASSERT_NE(nullptr, device.Open(true));
        EXPECT_TRUE(log.Saw(REPAIR));
    }
    // The repaired state reaches the image through queued requests, so these have to run before
    // the flags and contents are checked.
    device.RunAll();
    device.Close();
    ASSERT_FALSE(device.m_progress.empty());
    EXPECT_EQ(device.m_progress.back().first, device.m_progress.back().second);
    EXPECT_EQ(0u, ArchiveReadTail(device.m_image).flags);
    ArchiveLogCapture log;
    ArchiveContents contents;
    EXPECT_TRUE(ArchiveReadAll(device.m_image, &contents));
    EXPECT_FALSE(log.Saw(REPAIR));
    // Stream 0 of content 1 was intact but goes too: a content is kept complete or not at all.
    EXPECT_EQ(Expected(b, {1}), contents);
}

TEST(ExeArchiveLoad, NeverFlushedMftIsFoundByScanningAndTheNewestGenerationWins) {
    struct Gen {
        // The pairs cover a plain step, the wrap past 0xFFFFFFFF and the crossing of the sign bit.
        // In the last two, comparing by the wrong kind of integer would choose the older MFT.
        uint32_t newer, older;
    } gens[] = {{7, 5}, {1, 0xFFFFFFFFu}, {0x80000001u, 0x7FFFFFFFu}};
    for (const Gen& g : gens) {
        // The newer MFT lies low in the file, an older one (with other contents) higher.
        CArchiveBuilder newer;
        newer.AddFile(1, 0, TestData(900, 11));
        newer.m_generation = g.newer;
        // The older MFT sits higher, at 32768, so a scan that just kept the last MFT it met would
        // pick the wrong one.
        newer.m_mftOffset = 8192;
        newer.m_overrideHeaderMft = true;
        newer.m_headerMftOffset = 1 << 20; // never flushed: beyond the end of the file
        newer.m_headerMftSize = 24 * 20;
        CArchiveBuilder older;
        older.AddFile(1, 0, TestData(900, 12));
        older.AddFile(2, 0, TestData(50, 13));
        older.m_generation = g.older;
        // Starts above the newer MFT, which ends at 8192 + 20 * 24 = 8672, so building the older
        // archive into the same image leaves the newer one whole.
        older.m_dataStart = 16384;
        older.m_mftOffset = 32768;
        // The older archive is built second and must not replace the header that the newer one
        // wrote.
        older.m_writeHeader = false;
        ArchiveBytes image;
        newer.Build(&image);
        older.Build(&image);

        ArchiveLogCapture log;
        ArchiveContents contents;
        EXPECT_TRUE(ArchiveReadAll(image, &contents)) << g.newer;
        EXPECT_TRUE(log.Saw(REPAIR));
        ArchiveContents expect;
        // Id 2 exists in the older archive only, so its absence shows that the two generations
        // were not merged.
        expect[1][0] = TestData(900, 11);
        EXPECT_EQ(expect, contents) << g.newer << " over " << g.older;
    }
}

TEST(ExeArchiveLoad, AReadErrorFailsAWritableOpenAndLeavesTheFileAlone) {
    CArchiveBuilder b = ThreeContents();
    const ArchiveBytes image = b.Build();
    const uint64_t mft = b.m_builtMftOffset;
    ExeArchiveEntry dir;
    // The directory's own entry has index 2; its offset tells the directory case below which read
    // to fail.
    ExeArchiveEntryRead(&image[mft + 2 * 24], &dir);
    // The same archive with its header naming an MFT beyond the end: it must be found
    // by the repair scan.
    CArchiveBuilder lost = ThreeContents();
    // Only the header's pointer changes. The MFT itself stays where the first image has it, so the
    // candidate case can reuse the same offset.
    lost.m_overrideHeaderMft = true;
    lost.m_headerMftOffset = 1 << 24;
    lost.m_headerMftSize = 24 * 20;
    const ArchiveBytes lostImage = lost.Build();
    // Marked corrupt: the open checks every stream, and an unreadable one must not be
    // taken for a bad one and dropped.
    CArchiveBuilder marked = ThreeContents();
    marked.m_headerFlags = HEADER_FLAG_CORRUPT;
    const ArchiveBytes markedImage = marked.Build();

    struct Case {
        const char* name;
        const ArchiveBytes* image;
        // Picks the failing read by position and size. At offset 0, 32 bytes are the header and
        // anything longer is a scan piece. The MFT is read in two parts, the first 16 entries and
        // then the rest from byte 384; 700 bytes at 512 are stream 0 of content 1.
        std::function<bool(uint64_t, uint32_t)> fail;
    } cases[] = {
        {"header", &image, [](uint64_t at, uint32_t n) { return at == 0 && n == 32; }},
        {"MFT head", &image, [=](uint64_t at, uint32_t) { return at == mft; }},
        {"MFT rest", &image, [=](uint64_t at, uint32_t) { return at == mft + 384; }},
        {"directory", &image, [=](uint64_t at, uint32_t) { return at == dir.offset; }},
        {"repair scan piece", &lostImage, [](uint64_t at, uint32_t n) { return at == 0 && n > 32; }},
        {"repair scan candidate", &lostImage, [=](uint64_t at, uint32_t) { return at == mft; }},
        {"file check of a stream", &markedImage, [](uint64_t at, uint32_t n) { return at == 512 && n == 700; }},
    };
    for (const Case& c : cases) {
        CArchiveSimDevice device(*c.image);
        device.m_failRead = c.fail;
        EXPECT_EQ(nullptr, device.Open(true)) << c.name;
        // A queued write would change the file later, after the comparison below, so the failed
        // open must leave none behind.
        EXPECT_EQ(0u, device.Queued()) << c.name;
        EXPECT_EQ(*c.image, device.m_image) << c.name << ": the file was changed";
    }
}

namespace {
std::atomic<size_t> s_largest;
bool RecordLargest(size_t bytes) {
    size_t seen = s_largest.load();
    // A failed exchange reloads seen with the current maximum, so the loop ends once this size is
    // stored or another call has recorded one at least as large.
    while (bytes > seen && !s_largest.compare_exchange_weak(seen, bytes)) {
    }
    return false;
}
} // namespace

TEST(ExeArchiveLoad, ARecordWithAHugeMftIndexIsRemovedWithoutALargeAllocation) {
    CArchiveBuilder b = ThreeContents();
    // A table sized by this index would be huge: 24 bytes per entry come to about 48 GiB, and even
    // one bit per entry to about 256 MiB. Both are far above the 1 MiB limit checked below.
    b.m_editDirectory = [](std::vector<ExeArchiveDirRecord>& d) { d.push_back({99, 0x7FFFFFF0u}); };
    const ArchiveBytes image = b.Build();
    ArchiveLogCapture log;
    const ExeHeapTestSeam seam = {false, false, RecordLargest};
    s_largest = 0;
    ExeHeapSetTestSeam(&seam);
    CArchiveSimDevice device(image);
    ExeArchive* a = device.Open(true);
    // Removed before the first assertion, because a failing ASSERT leaves the test at once and
    // would keep a pointer to the local seam installed.
    ExeHeapSetTestSeam(nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_LT(s_largest.load(), (size_t)1 << 20);
    EXPECT_TRUE(log.Saw(DirNotMft(0x7FFFFFF0u)));
    EXPECT_FALSE(log.Saw(REPAIR));
    // Index 0 means not found; it cannot be a stream, since entry 0 holds the descriptor.
    EXPECT_EQ(0u, ExeArchiveFindStream(a, 99, 0));
    EXPECT_NE(0u, ExeArchiveFindStream(a, 2, 0));
    device.RunAll();
    device.Close();
}

} // namespace ExeArchiveLoadTestLocal
