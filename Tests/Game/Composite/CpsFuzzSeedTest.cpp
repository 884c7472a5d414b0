// Writes the seed corpus of the CompositeData fuzz target with the composite data
// writer. Disabled in normal runs; regenerate the corpus with
//   Tests_Game_Composite --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it). Seeds: the whole file, the
// file cut at every item boundary, and the first list count and the first record's
// word 0 patched to 0, 1 and 0xFFFF.
#include "Tests/Fixtures/CompositeDataWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace CpsFuzzSeedTestLocal {

TEST(CpsFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/CompositeData/";
    mkdir(dir.c_str(), 0755);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, std::string(bytes.begin(), bytes.end()))) << name;
    };
    CpsWriterFile f;
    f.tables.resize(2);
    f.tables[0][0][10] = {2, 3};
    f.tables[1][7][12] = {1, 9};
    f.tables[1][0][19] = {3};
    f.records.push_back(CpsWriterRecord{});
    f.records.push_back(CpsWriterPart(1, 0, {{0, 0x1000}, {5, 0x1001}}));
    f.records.push_back(CpsWriterPart(10, 0, {{0, 0x2000}, {1, 0x2010}, {3, 0x2030}, {10, 0x2400}}));
    CpsWriterRecord item = CpsWriterPart(19, 5, {{0, 0x3000}, {1, 0x3010}, {2, 0x3020}, {6, 0x3060}});
    item.overlay = true;
    item.tintedSkin = true;
    f.records.push_back(item);
    std::vector<size_t> ends;
    const std::vector<uint8_t> whole = f.Bytes(&ends);
    write("whole", whole);
    write("trailing-3", CpsWriterTrailing(whole, 3));
    // Cuts at every boundary would be ~900 seeds for the tables alone; the records'
    // boundaries all, the tables' at every 40th.
    for (size_t i = 0; i < ends.size(); ++i)
        if (ends[i] + 60 > whole.size() || i % 40 == 0)
            write("cut-" + std::to_string(ends[i]), CpsWriterCut(whole, ends[i]));
    for (uint32_t value : {0u, 1u, 0xFFFFu}) {
        std::vector<uint8_t> patched = whole;
        patched[1] = (uint8_t)value;
        patched[2] = (uint8_t)(value >> 8);
        write("count-" + std::to_string(value), patched);
        patched = whole;
        patched[0] = (uint8_t)value;
        write("tables-" + std::to_string(value & 0xFF), patched);
        patched = whole;
        const size_t record1 = whole.size() - (4 + 16) - (4 + 16) - (4 + 8);
        for (unsigned k = 0; k < 4; ++k)
            patched[record1 + k] = (uint8_t)(value >> (8 * k));
        write("word0-" + std::to_string(value), patched);
    }
}

} // namespace CpsFuzzSeedTestLocal
