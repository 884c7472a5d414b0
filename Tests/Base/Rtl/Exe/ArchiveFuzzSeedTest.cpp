// Writes the seed corpus of the ArchiveOpen fuzz target with the archive builder.
// Disabled in normal runs; regenerate the corpus with
//   Tests_Base_Rtl_Exe --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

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
}
