// Writes the seed corpus of the PathImport fuzz target from the path chunk writer.
// Disabled in normal runs; regenerate the corpus with
//   Tests_Engine_Map_Path --gtest_also_run_disabled_tests --gtest_filter='*WritePathFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace PathFuzzSeedTestLocal {

TEST(PathFuzzSeeds, DISABLED_WritePathFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/PathImport";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const PcwChunk& chunk) {
        const std::vector<uint8_t> bytes = PcwBloated(chunk);
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, std::string(bytes.begin(), bytes.end())));
    };
    PcwChunk square;
    square.planes = {PcwSquarePlane(-10, -10, 10, 10)};
    square.propList = {0};
    square.seeds = {{0, 0}};
    write("square", square);

    PcwChunk portals = PcwPortalPlanes(5, 4);
    portals.propList = {0, 7};
    portals.obstacles = {2, 1, {{1, 0}, {1, 1}}, {{10, 10, 3}, {150, 50, 4}}};
    portals.stale = 1;
    write("two-planes-portals-obstacles", portals);

    PcwChunk maze;
    maze.planes = {PcwMakeMaze(4, 4, 20, 10, 3).plane};
    write("maze-4x4", maze);

    PcwChunk rectangles;
    rectangles.planes = {PcwMakeRectangles(6, 300, 9).plane};
    rectangles.sequence = 0xFFFFFFFF;
    write("rectangles-fast-save", rectangles);
}

} // namespace PathFuzzSeedTestLocal
