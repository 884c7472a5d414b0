// Writes the seed corpus of the ArchiveOpen fuzz target with the archive builder.
// Disabled in normal runs; regenerate the corpus with
//   Tests_Base_Rtl_Exe --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

namespace ArchiveFuzzSeedTestLocal {

TEST(ArchiveFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/ArchiveOpen/";
    auto write = [&](const char* name, const ArchiveBytes& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, std::string(bytes.begin(), bytes.end()))) << name;
    };
    auto contents = [] {
        CArchiveBuilder b;
        b.Add({1}, {{0, TestData(300, 1)}, {1, TestData(40, 2)}});
        b.Add({2, 20}, {{0, TestData(100, 3)}});
        // A compressed-looking stream: a payload with an optional record and the
        // compression record in its trailer.
        ArchiveBytes stored = TestData(60, 4);
        ArchiveBytes optional = ArchiveTrailerRecord(6, 5, {9, 9});
        ArchiveBytes packed = ArchiveTrailerRecord(8, TRAILER_COMPRESSED, {200, 0, 0, 0});
        stored.insert(stored.end(), optional.begin(), optional.end());
        stored.insert(stored.end(), packed.begin(), packed.end());
        b.Add({3}, {{0, stored, 14}});
        return b;
    };

    CArchiveSimDevice fresh;
    OpenFresh(&fresh);
    fresh.Close();
    write("new-archive", fresh.m_image);

    write("three-contents", contents().Build());

    CArchiveBuilder corrupt = contents();
    corrupt.m_headerFlags = HEADER_FLAG_CORRUPT | HEADER_FLAG_MODIFYING;
    write("corrupt-flag", corrupt.Build());

    CArchiveBuilder lost = contents();
    lost.m_overrideHeaderMft = true;
    lost.m_headerMftOffset = 1 << 16;
    lost.m_headerMftSize = 24 * 20;
    write("mft-beyond-end", lost.Build());

    CArchiveBuilder disagree = contents();
    disagree.m_editDirectory = [](std::vector<ExeArchiveDirRecord>& d) {
        d.erase(d.begin());
        d.push_back({50, 17});
        d.push_back({51, 1000});
    };
    write("directory-disagrees", disagree.Build());

    CArchiveBuilder big = contents();
    big.m_blockSize = 4096;
    write("block-4096", big.Build());

    // Several MFT candidates in one file, the newest damaged: a repair must keep the
    // older publication whole.
    const char* const twoNames[] = {"two-mfts-newest-directory-crc", "two-mfts-newest-checksum",
                                    "two-mfts-newest-chain-beyond-count", "two-mfts-newest-extent-past-end"};
    const std::vector<NewestMftDamage> damages = NewestMftDamages();
    for (size_t i = 0; i < damages.size(); ++i) {
        CArchiveBuilder older;
        write(twoNames[i], BuildTwoPublications(damages[i], &older));
    }

    // Publications written by the engine, one per id, then the newest one's directory
    // or MFT block damaged, and the header's front damaged.
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    for (uint32_t id = 1; id <= 4; ++id) {
        Write(a, id, 0, TestData(200 * id, id));
        device.RunAll();
    }
    device.Close();
    const ArchiveBytes engine = device.m_image;
    const ArchiveTail tail = ArchiveReadTail(engine);
    ExeArchiveEntry directory;
    ExeArchiveEntryRead(&engine[tail.mftOffset + INDEX_DIRECTORY * ARCHIVE_ENTRY_BYTES], &directory);
    ArchiveBytes damaged = engine;
    damaged[directory.offset + 3] ^= 0xFF;
    write("publications-newest-directory", damaged);
    damaged = engine;
    std::fill(damaged.begin() + tail.mftOffset,
              damaged.begin() + std::min<uint64_t>(tail.mftOffset + ARCHIVE_BLOCK_SIZE, damaged.size()), 0);
    write("publications-newest-mft-block-zeroed", damaged);
    damaged = engine;
    damaged[2] ^= 0xFF;
    write("publications-header-front", damaged);

    // A used entry outside every chain linking into one whose stream is bad.
    CArchiveBuilder orphan = contents();
    orphan.m_headerFlags = HEADER_FLAG_CORRUPT;
    orphan.m_minEntries = 22;
    orphan.m_editEntries = [](std::vector<ExeArchiveEntry>& e) {
        e[21].flags = FLAG_ENTRY_USED;
        e[21].nextStream = INDEX_FIRST_FILE + 1;
    };
    damaged = orphan.Build();
    damaged[ARCHIVE_BLOCK_SIZE * 2 + 5] ^= 0xFF; // stream 1 of id 1
    write("orphan-into-bad-chain", damaged);
}

} // namespace ArchiveFuzzSeedTestLocal
