// Writes the seed corpora of the MapFile, MapPath and MapParams fuzz targets from the map file
// writer. Disabled in normal runs; regenerate the corpora with
//   Tests_Engine_Map --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Engine/Map/MapLocal.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace MapFuzzSeedTestLocal {

// Builds small map inputs in memory from fixed values and saves each as one seed file in the
// source tree. A local lambda does the saving, and its first argument picks the corpus directory,
// so whole files, parameter bodies and path lists stay apart. Plain inputs sit beside ones with
// truncated, inverted or overclaimed fields. Nothing is read back or parsed here; the test fails
// only when the root is unset or a write goes wrong.
TEST(MapFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    // ASSERT_TRUE returns from the lambda only, so after one failed write the test is marked
    // failed but the later seeds are still attempted.
    auto write = [&](const char* target, const char* name, const std::string& bytes) {
        const std::string dir = std::string(root) + "/Fuzz/corpus/" + target;
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(TestWriteFile(path, bytes)) << path;
    };

    write("MapFile", "bloated-header-params", MapFileWriter().Header().Params().String());
    write("MapFile", "bloated-with-lists",
          MapFileWriter()
              .Header()
              .Params()
              .Body(MAP_KIND_PROPS, "props")
              .Dependencies(MAP_KIND_PROPS, {u"\u0101\u0100", u"b"})
              .Dependencies(MAP_KIND_LIGHT, {})
              .String());
    write("MapFile", "stripped-kinds",
          MapFileWriter(MAP_STAGE_STRIP)
              .Header()
              .Params()
              .Body(MAP_KIND_TERRAIN, "terrain")
              .Dependencies(MAP_KIND_TERRAIN, {u"t"})
              .Body(MAP_KIND_WATER, "water")
              .String());
    write("MapFile", "header-version-2", MapFileWriter().Header(MapFileWriter::kHeaderMagic, 2).String());
    // The literal is split so that the hex escape 01 does not swallow the following a as another
    // digit. The length 9 keeps the three trailing zero bytes.
    write("MapFile", "corrupt-list",
          MapFileWriter(MAP_STAGE_STRIP).Header().DependencyBytes(MAP_KIND_ZONES, std::string("\x30\x98\x93\x29\x01"
                                                                                              "a\0\0\0",
                                                                                              9))
              .String());
    write("MapFile", "server-type", MapFileWriter(MAP_STAGE_STRIP, 1).Header().Params().String());

    write("MapParams", "level-0", MapFileWriter::ParamsBody(-3072, -3072, 3072, 3072, 0));
    write("MapParams", "level-3-wide", MapFileWriter::ParamsBody(-195840, -3072, 195840, 6144, 0x03000000));
    write("MapParams", "inverted", MapFileWriter::ParamsBody(3072, -3072, -3072, 3072, 0x03000000));
    write("MapParams", "old-form", MapFileWriter::ParamsBody(-3072, -3072, 3072, 3072, 0).substr(0, 16));
    {
        // Mission: header, view, list 0 of one 13-byte record, list 1 overclaiming.
        std::string mission = MapFileWriter::Le32(0x40010020);
        mission.push_back(10);
        mission.append(24, '\0');
        // Counts are two bytes, low byte first, and the explicit lengths keep their zero bytes.
        // List 0 ends at 4 + 1 + 24 + 2 + 13 = 44 bytes; list 1 then claims 9 records with only 8
        // bytes behind it.
        mission += std::string("\x01\x00", 2) + std::string(13, '\x11');
        mission += std::string("\x09\x00", 2) + std::string(8, '\x22');
        write("MapParams", "mission-overclaim", mission);
        // Dropping the last 10 bytes removes list 1, its count and 8 bytes, leaving 44. An empty
        // list 1 and a list 2 of two records in 16 bytes follow.
        std::string full = mission.substr(0, mission.size() - 10);
        full += std::string("\x00\x00\x02\x00", 4) + std::string(16, '\x33');
        write("MapParams", "mission-three-lists", full);
    }
    write("MapPath", "empty-list", MapFileWriter::ListBody({}));
    write("MapPath", "three-names", MapFileWriter::ListBody({u"\u0101\u0100", u"textures\\a.dds", u"x"}));
    write("MapPath", "other-signature", MapFileWriter::ListBody({u"a"}, 0x76981124));
    write("MapPath", "long-name", MapFileWriter::ListBody({std::u16string(259, u'n')}));
    // The length 3 keeps the zero byte, so the input ends in a c with no terminator.
    write("MapPath", "unterminated", MapFileWriter::ListBody({u"a"}) + std::string("b\0c", 3));
    write("MapPath", "empty-name", MapFileWriter::ListBody({u"a", u"", u"b"}));
}

} // namespace MapFuzzSeedTestLocal
