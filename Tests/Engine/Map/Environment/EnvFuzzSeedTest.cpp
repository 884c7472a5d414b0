// Writes the seed corpus of the EnvImport fuzz target from the chunk writer. Disabled in
// normal runs; regenerate the corpus with
//   Tests_Engine_Map_Environment --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace EnvFuzzSeedTestLocal {

namespace {

// The target's input: the name count, each name as a length byte and UTF-16 units,
// then the chunk.
std::string Input(const std::vector<std::u16string>& names, const std::string& chunk) {
    std::string out(1, (char)names.size());
    for (const std::u16string& name : names) {
        out.push_back((char)name.size());
        for (char16_t c : name) {
            out.push_back((char)(c & 0xFF));
            out.push_back((char)(c >> 8));
        }
    }
    return out + chunk;
}

TEST(EnvFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/EnvImport";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, bytes)) << name;
    };
    using W = EnvChunkWriter;
    W plain;
    write("default-tables", Input({}, plain.Bytes()));

    W full;
    full.minor = 0;
    full.clouds.push_back({128, 64, 2500, 255, 32, 0});
    full.waters.push_back({});
    full.waters[1].texture0 = 1;
    full.skies.push_back({});
    full.skies[1].texture0 = 2;
    W::Local circle;
    circle.row.index[0] = 1;
    circle.row.index[6] = 1;
    circle.inner = 100;
    circle.outer = 400;
    W::Local shape = circle;
    shape.row.index[5] = 1;
    full.locals = {circle, shape};
    full.tags = {{1, 0, 0}, {2, 1, 1}, {3, 0xFFFF, 0}};
    full.polygons = {{1, {0, 0, 500, 0, 500, 500}}, {1, {0, 500}}};
    write("regions-tags-polygons", Input({u"Cloud.dds", u"Water.dds", u"Sky.dds"}, full.Bytes()));

    W wide = full;
    wide.minor = 3;
    wide.polygons.clear();
    wide.polygonField = true;
    write("minor-3-empty-polygons", Input({u"Cloud.dds", u"Water.dds", u"Sky.dds"}, wide.Bytes()));

    W bad = full;
    bad.waters[1].type = 4;
    write("water-type-4", Input({u"Cloud.dds", u"Water.dds", u"Sky.dds"}, bad.Bytes()));
    write("truncated", Input({u"a"}, full.Bytes().substr(0, 90)));
}

} // namespace

} // namespace EnvFuzzSeedTestLocal
