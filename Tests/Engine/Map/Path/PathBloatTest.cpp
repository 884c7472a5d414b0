// The conversion of the stripped path chunk to the bloated one, with the plane builder and
// the obstacle-grid build replaced by fixed results: the header's sequence survives, the
// build check compares the stored checksum with the rebuilt data, a bad stripped chunk or
// a failing build gives 0 and leaves the output as it was, and the output imports.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/Crc.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <functional>

namespace PathBloatTestLocal {

namespace {

// Drives PathBloatData with both builds swapped for functions that copy out canned bytes. SetUp
// fills those bytes and clears the failure switches before installing the functions, and TearDown
// removes them, so the PathBloatSeams tests, which use no fixture, reach the built-in builder.
// Each fixture test writes a stripped chunk, passes it through Convert and either compares and
// imports the result or expects 0. The statics are how the plain functions and the fixture share
// state.
std::vector<uint8_t> s_planes;
std::vector<uint8_t> s_grid;
std::vector<PcwPoint> s_seenSeeds;
bool s_planesFail, s_gridFail;

// Records the seeds before it looks at the failure switch, so s_seenSeeds describes the latest
// call even when that call fails. The two property entries go with the two planes in order: 0 for
// plane 0 and 6 for plane 1.
int FixedPlanes(const PathBloatInputs&, const TArray<PathPoint>& seeds, MsProgress*, TArray<uint8_t>* content,
                TArray<uint16_t>* propList) {
    s_seenSeeds.clear();
    for (const PathPoint& p : seeds)
        s_seenSeeds.push_back({p.x, p.y});
    if (s_planesFail)
        return 0;
    ArrayAppend(content, s_planes.data(), (unsigned)s_planes.size());
    ArrayAdd(propList, (uint16_t)0);
    ArrayAdd(propList, (uint16_t)6);
    return 1;
}

int FixedGrid(const PathBloatInputs&, TArray<uint8_t>* content) {
    if (s_gridFail)
        return 0;
    ArrayAppend(content, s_grid.data(), (unsigned)s_grid.size());
    return 1;
}

class PathBloat : public testing::Test {
protected:
    void SetUp() override {
        s_planes = PcwPathMapsContent({PcwSquarePlane(0, 0, 50, 50), PcwSquarePlane(0, 0, 20, 20)});
        PcwObstacleGrid grid;
        grid.width = 1;
        grid.height = 1;
        grid.cells = {{1, 0}};
        grid.obstacles = {{10, 10, 2}};
        s_grid = PcwObstaclesContent(grid);
        s_planesFail = s_gridFail = false;
        PathSetBuildSeams(FixedPlanes, FixedGrid);
    }
    void TearDown() override { PathSetBuildSeams(nullptr, nullptr); }

    // Each block gets its own CRC started from 0 and the two are XORed, so this is not the CRC of
    // the joined bytes. It reads the statics, so SetUp must have filled them.
    uint32_t Checksum() const {
        return CrcCompute(0, s_planes.data(), (uint32_t)s_planes.size()) ^
               CrcCompute(0, s_grid.data(), (uint32_t)s_grid.size());
    }

    // Converts into a buffer that already holds a byte, so a failure shows it left it alone.
    int Convert(const std::vector<uint8_t>& stripped, TArray<uint8_t>* out) {
        ArrayAdd(out, (uint8_t)0xAB);
        // The copy is allocated at exactly the chunk's length, so a read past the end leaves the
        // allocation instead of landing in a vector's spare capacity.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[stripped.size()]);
        if (!stripped.empty())
            memcpy(exact.get(), stripped.data(), stripped.size());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        // Empty inputs are enough here because the two replacement functions ignore them.
        const PathBloatInputs inputs{};
        return PathBloatData(inputs, (uint32_t)stripped.size(), exact.get(), &progress, out);
    }

    // Skips the marker byte that Convert puts first, so it is only meaningful on a buffer Convert
    // has filled.
    std::vector<uint8_t> Bloated(const TArray<uint8_t>& out) { return {out.Data() + 1, out.Data() + out.Count()}; }
};

TEST_F(PathBloat, OutputKeepsTheSequenceAndTheSeedsAndImports) {
    TArray<uint8_t> out;
    ASSERT_EQ(Convert(PcwStripped(0x12345678, {{1, 2}, {3, 4}}, Checksum()), &out), 1);
    const std::vector<uint8_t> bloated = Bloated(out);
    // The expected chunk is put together from its parts and compared byte for byte, so a field
    // that is moved, missing or added fails the test as well as a wrong value.
    PcwChunk expected;
    expected.sequence = 0x12345678;
    expected.seeds = {{1, 2}, {3, 4}};
    expected.planes = {PcwSquarePlane(0, 0, 50, 50), PcwSquarePlane(0, 0, 20, 20)};
    expected.propList = {0, 6};
    expected.obstacles.width = expected.obstacles.height = 1;
    expected.obstacles.cells = {{1, 0}};
    expected.obstacles.obstacles = {{10, 10, 2}};
    expected.checksum = Checksum();
    EXPECT_EQ(bloated, PcwBloated(expected));
    EXPECT_EQ(s_seenSeeds, (std::vector<PcwPoint>{{1, 2}, {3, 4}}));

    PathOwner path(PathImportBytes(bloated));
    ASSERT_TRUE(path.path);
    EXPECT_FALSE(path->staticData->stale);
    // 6 is the second property entry, which shows that the list is matched to planes by index.
    EXPECT_EQ(path.Plane(1).propIndex, 6);
    EXPECT_EQ(path->staticData->obstacles.obstacles[0].radius, 2);
}

TEST_F(PathBloat, BuildCheckFlagsEveryOtherChecksumAndTheImportIsStale) {
    const uint32_t right = Checksum();
    const uint32_t crcPlanes = CrcCompute(0, s_planes.data(), (uint32_t)s_planes.size());
    // The stored values are the right one, the right one with a single bit flipped, the CRC of the
    // planes without the grid, and 0. The last shows that 0 does not mean "no checksum": it is
    // flagged like any other mismatch.
    struct Case {
        uint32_t stored;
        uint8_t flag;
    } cases[] = {{right, 0}, {right ^ 1, 1}, {crcPlanes, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TArray<uint8_t> out;
        // A mismatch is not a failure: the conversion still returns 1 and only the flag differs.
        ASSERT_EQ(Convert(PcwStripped(7, {}, c.stored), &out), 1);
        const std::vector<uint8_t> bloated = Bloated(out);
        // Tag 14 is the field before the 5-byte end field: {14, size 5, checksum, flag}.
        const size_t at = bloated.size() - 5 - 10;
        ASSERT_EQ(bloated[at], 14);
        uint32_t stored;
        // The field begins with one tag byte and four size bytes, so the checksum is at offset 5
        // and the flag at 9, ten bytes in all. The checksum may be unaligned there, hence the
        // copy.
        memcpy(&stored, &bloated[at + 5], 4);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(bloated[at + 9], c.flag);
        PathOwner path(PathImportBytes(bloated));
        ASSERT_TRUE(path.path);
        EXPECT_EQ(path->staticData->stale, c.flag == 1);
    }
}

TEST_F(PathBloat, BadStrippedDataOrAFailingBuildGivesZeroAndNoOutput) {
    // The stored checksum of 0 does not match the fixed data, but that alone would still convert
    // with the flag set, so each failure below comes from its own corruption or switch.
    const std::vector<uint8_t> good = PcwStripped(3, {{5, 5}}, 0);
    // Byte 9 holds the first field's tag and its size takes the next four, so resizing to 14 keeps
    // that field's start and none of its points. Resizing to 8 ends one byte before the first
    // field.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> corrupt;
        bool planesFail, gridFail;
    } cases[] = {
        {"wrong magic", [](std::vector<uint8_t>* b) { (*b)[0] ^= 1; }, false, false},
        {"wrong version", [](std::vector<uint8_t>* b) { (*b)[4] = 11; }, false, false},
        {"tag 14 before tag 7", [](std::vector<uint8_t>* b) { (*b)[9] = 14; }, false, false},
        {"end tag missing", [](std::vector<uint8_t>* b) { b->back() = 254; }, false, false},
        {"seed points cut short", [](std::vector<uint8_t>* b) { b->resize(14); }, false, false},
        {"build check cut short", [](std::vector<uint8_t>* b) { b->resize(b->size() - 3); }, false, false},
        {"header cut short", [](std::vector<uint8_t>* b) { b->resize(8); }, false, false},
        {"the plane builder fails", [](std::vector<uint8_t>*) {}, true, false},
        {"the obstacle-grid build fails", [](std::vector<uint8_t>*) {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.corrupt(&bytes);
        s_planesFail = c.planesFail;
        s_gridFail = c.gridFail;
        TArray<uint8_t> out;
        EXPECT_EQ(Convert(bytes, &out), 0);
        // The one byte left is Convert's marker. When only the grid build fails, this also shows
        // that no plane bytes reached the output.
        EXPECT_EQ(out.Count(), 1u);
    }
    // Every cut of a good chunk fails the same way.
    s_planesFail = s_gridFail = false;
    // The switches are cleared first because the last case left the grid build failing, which
    // would make every cut fail for the wrong reason. The loop runs from the empty chunk to one
    // byte short and leaves out the full length, which would convert.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        TArray<uint8_t> out;
        EXPECT_EQ(Convert(std::vector<uint8_t>(good.begin(), good.begin() + cut), &out), 0) << cut;
    }
}

TEST(PathBloatSeams, WithoutTerrainTheBuiltInBuilderFailsWithALine) {
    PathLines lines;
    const std::vector<uint8_t> stripped = PcwStripped(1, {}, 0);
    TArray<uint8_t> out;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    // The chunk itself is well formed and has no seeds, so the failure comes from the empty
    // inputs.
    EXPECT_EQ(PathBloatData(PathBloatInputs{}, (uint32_t)stripped.size(), stripped.data(), &progress, &out), 0);
    EXPECT_EQ(out.Count(), 0u);
    // Comparing with a one-element list also requires the line to be logged exactly once.
    EXPECT_EQ(lines.SeveritiesOf("Path: map index 0: the terrain has 0 x 0 samples"), std::vector<int>{LOG_ERROR});
}

TEST(PathBloatSeams, MisuseIsAnAssertion) {
    const std::vector<uint8_t> stripped = PcwStripped(1, {}, 0);
    EXPECT_ASSERT_DEATH(PathBloatData(PathBloatInputs{}, (uint32_t)stripped.size(), stripped.data(), nullptr, nullptr),
                        "buffer");
    TArray<uint8_t> out;
    // The asserted condition accepts a null pointer when the length is 0, so the length of 4 is
    // what makes this call a misuse.
    EXPECT_ASSERT_DEATH(PathBloatData(PathBloatInputs{}, 4, nullptr, nullptr, &out), "stripData || !stripDataLength");
}

} // namespace

} // namespace PathBloatTestLocal
