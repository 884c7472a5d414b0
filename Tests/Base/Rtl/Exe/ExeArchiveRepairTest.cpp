// Archive repair when the newest MFT is damaged and an older complete one remains, the
// recovery behind a damaged header front, and the file check's handling of entries that
// no chain reaches.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ExeArchiveRepairTestLocal {

namespace {

const char* const REPAIR = "Repairing corrupt archive";

std::string Recreated(size_t bytes) {
    return "Archive of " + std::to_string(bytes) + " bytes holds no complete MFT: creating an empty one";
}

bool SawEntryLine(const ArchiveLogCapture&) {
    for (const std::string& line : ArchiveLogCapture::Lines())
        if (line.rfind("Entry ", 0) == 0)
            return true;
    return false;
}

ArchiveContents Expected(const CArchiveBuilder& b) {
    ArchiveContents c;
    for (const ArchiveBuilderContent& content : b.m_contents)
        for (uint32_t id : content.ids)
            for (const ArchiveBuilderStream& s : content.streams)
                c[id][s.stream] = s.stored;
    return c;
}

// Opens image writable, runs its publication and returns the file it leaves.
ArchiveBytes OpenWritable(const ArchiveBytes& image, bool* opened = nullptr) {
    CArchiveSimDevice device(image);
    ExeArchive* a = device.Open(true);
    if (opened)
        *opened = a != nullptr;
    device.RunAll();
    device.Close();
    return device.m_image;
}

// The image opens read-only with no repair and no directory disagreement, and every
// stream reads back valid: its named MFT and directory pass every rule of the loader.
void ExpectCleanReopen(const ArchiveBytes& image, const ArchiveContents& expected, const std::string& name) {
    ArchiveLogCapture log;
    ArchiveContents contents;
    std::string why;
    EXPECT_TRUE(ArchiveReadAll(image, &contents, &why, 100)) << name << ": " << why;
    EXPECT_FALSE(log.Saw(REPAIR)) << name;
    EXPECT_FALSE(SawEntryLine(log)) << name;
    EXPECT_EQ("", ArchiveContentsDiff(expected, contents)) << name;
    EXPECT_EQ(0u, ArchiveReadTail(image).flags & HEADER_FLAG_CORRUPT) << name;
}

} // namespace

TEST(ExeArchiveRepair, DamagedNewestMftRepairsToTheWholeOlderPublication) {
    for (const NewestMftDamage& c : NewestMftDamages()) {
        CArchiveBuilder older;
        const ArchiveBytes image = BuildTwoPublications(c, &older);

        // Read-only, the repair happens in memory alone.
        ArchiveContents readOnly;
        std::string why;
        EXPECT_TRUE(ArchiveReadAll(image, &readOnly, &why, 100)) << c.name << ": " << why;
        EXPECT_EQ("", ArchiveContentsDiff(Expected(older), readOnly)) << c.name;
        ArchiveLogCapture log;
        bool opened = false;
        const ArchiveBytes repaired = OpenWritable(image, &opened);
        ASSERT_TRUE(opened) << c.name;
        EXPECT_TRUE(log.Saw(REPAIR)) << c.name;
        EXPECT_FALSE(log.Saw(Recreated(image.size()))) << c.name;
        ExpectCleanReopen(repaired, Expected(older), c.name);
        // A writable reopen changes nothing either.
        ExpectCleanReopen(OpenWritable(repaired), Expected(older), c.name);
    }
}

TEST(ExeArchiveRepair, OneByteOfTheNewestDirectoryCostsOnlyTheNewestPublication) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    ArchiveContents written;
    for (uint32_t id = 1; id <= 3; ++id) {
        written[id][0] = TestData(300 * id, id);
        Write(a, id, 0, written[id][0]);
        device.RunAll();
    }
    device.Close();
    const ArchiveBytes image = device.m_image;
    ArchiveContents beforeLast = written;
    beforeLast.erase(3);

    ArchiveTail tail = ArchiveReadTail(image);
    ExeArchiveEntry dir;
    ExeArchiveEntryRead(&image[tail.mftOffset + INDEX_DIRECTORY * ARCHIVE_ENTRY_BYTES], &dir);
    ASSERT_NE(0u, dir.size);
    ArchiveBytes damaged = image;
    damaged[dir.offset + 5] ^= 0x10;
    ArchiveBytes repaired = OpenWritable(damaged);
    ExpectCleanReopen(repaired, beforeLast, "newest directory");
    ExpectCleanReopen(OpenWritable(repaired), beforeLast, "newest directory, the open after");

    // One byte of the magic: every file stays.
    damaged = image;
    damaged[1] ^= 0x01;
    repaired = OpenWritable(damaged);
    ExpectCleanReopen(repaired, written, "magic");
}

TEST(ExeArchiveRepair, ADamagedHeaderFrontKeepsEveryFile) {
    for (uint32_t block : {512u, 4096u}) {
        CArchiveBuilder b = OlderPublication();
        b.m_writeHeader = true;
        b.m_blockSize = block;
        const ArchiveBytes image = b.Build();
        for (uint32_t at = 0; at < ARCHIVE_HEADER_TAIL_OFFSET; ++at) {
            const std::string name = "block " + std::to_string(block) + " byte " + std::to_string(at);
            ArchiveBytes damaged = image;
            damaged[at] ^= 0xFF;

            CArchiveSimDevice readOnly(damaged);
            EXPECT_EQ(nullptr, readOnly.Open(false)) << name;
            EXPECT_EQ(damaged, readOnly.m_image) << name;

            ArchiveLogCapture log;
            bool opened = false;
            const ArchiveBytes repaired = OpenWritable(damaged, &opened);
            ASSERT_TRUE(opened) << name;
            EXPECT_TRUE(log.Saw(REPAIR)) << name;
            EXPECT_FALSE(log.Saw(Recreated(damaged.size()))) << name;
            // The writer's front: magic, 32, 512 and their CRC.
            ArchiveBytes front = repaired;
            ArchiveWriteHeader(&front, 0, 0);
            EXPECT_EQ(0, memcmp(front.data(), repaired.data(), ARCHIVE_HEADER_TAIL_OFFSET)) << name;
            ExpectCleanReopen(repaired, Expected(b), name);
        }
    }
}

TEST(ExeArchiveRepair, AFileWithNoCompleteMftIsRecreatedWithALogLine) {
    ArchiveBytes noise = TestData(5000, 77);
    ArchiveBytes broken = OlderPublication().Build(); // no header, and its MFT loses its signature
    broken[OlderPublication().Build().size() - 20 * ARCHIVE_ENTRY_BYTES] ^= 0xFF;
    for (const ArchiveBytes* image : {&noise, &broken}) {
        ArchiveLogCapture log;
        bool opened = false;
        const ArchiveBytes created = OpenWritable(*image, &opened);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(log.Saw(Recreated(image->size())));
        EXPECT_FALSE(log.Saw(REPAIR));
        ExpectCleanReopen(created, {}, "re-created");
        CArchiveSimDevice readOnly(*image);
        EXPECT_EQ(nullptr, readOnly.Open(false));
    }
    // An empty file becomes an archive silently.
    ArchiveLogCapture log;
    bool opened = false;
    OpenWritable({}, &opened);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ArchiveLogCapture::Lines().empty());
}

TEST(ExeArchiveRepair, ACrashWhileAHeaderFrontIsRepairedLeavesAFileTheNextOpenRepairs) {
    CArchiveBuilder b = OlderPublication();
    b.m_writeHeader = true;
    ArchiveBytes damaged = b.Build();
    damaged[4] ^= 0xFF;
    std::mt19937 rng(5);
    for (size_t stop = 0;; ++stop) {
        CArchiveSimDevice device(damaged);
        ASSERT_NE(nullptr, device.Open(true));
        for (size_t i = 0; i < stop && device.RunOne(); ++i) {
        }
        const bool finished = device.Queued() == 0;
        for (double keep : {0.0, 0.5, 1.0}) {
            const std::string name = "stop " + std::to_string(stop) + " keep " + std::to_string(keep);
            const ArchiveBytes crashed = device.CrashImage(keep, &rng);
            ArchiveLogCapture log;
            const ArchiveBytes reopened = OpenWritable(crashed);
            EXPECT_FALSE(log.Saw(Recreated(crashed.size()))) << name;
            ExpectCleanReopen(reopened, Expected(b), name);
        }
        device.Close();
        if (finished)
            break;
    }
}

// A used entry outside every chain may link into a chain. When a stream of that chain
// fails its check, the content it belongs to goes whole, and the published result loads.
TEST(ExeArchiveRepair, AnEntryOutsideEveryChainDoesNotHideTheContentOfABadStream) {
    CArchiveBuilder b = OlderPublication();
    b.m_writeHeader = true;
    b.m_headerFlags = HEADER_FLAG_CORRUPT;
    b.m_minEntries = 21;
    b.m_editEntries = [](std::vector<ExeArchiveEntry>& e) {
        e[20].flags = FLAG_ENTRY_USED;
        e[20].nextStream = INDEX_FIRST_FILE + 1; // stream 1 of content 1
    };
    ArchiveBytes image = b.Build();
    ExeArchiveEntry stream1;
    ExeArchiveEntryRead(&image[b.m_builtMftOffset + (INDEX_FIRST_FILE + 1) * ARCHIVE_ENTRY_BYTES], &stream1);
    image[stream1.offset + 7] ^= 0x40;

    ArchiveBytes repaired = OpenWritable(image);
    ArchiveContents expected = Expected(b);
    expected.erase(1);
    ExpectCleanReopen(repaired, expected, "after the repair");

    // The freed entries are reused by new contents without disturbing the others.
    CArchiveSimDevice device(repaired);
    ExeArchive* a = device.Open(true);
    ASSERT_NE(nullptr, a);
    for (uint32_t id = 60; id < 64; ++id) {
        expected[id][0] = TestData(200 + id, id);
        Write(a, id, 0, expected[id][0]);
    }
    EXPECT_TRUE(ExeArchiveDeleteFile(a, 60));
    expected.erase(60);
    device.RunAll();
    device.Close();
    ExpectCleanReopen(device.m_image, expected, "after new writes");
}

} // namespace ExeArchiveRepairTestLocal
