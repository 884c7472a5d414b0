// The minimap picture over writer-made chunk images (tagged DXT1 blocks): what a region
// change rewrites, the filler beyond the map, the four-entry chunk cache, images that
// must be converted or refused, the mission's own picture, and the disc's mapping.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"

#include "Base/Rtl/File.h"

#include <gtest/gtest.h>

#include <memory>

namespace CompassMapTestLocal {

constexpr float kPixel = 96;
constexpr float kMapSide = 2048 * kPixel; // four chunks each way

// The test's images are keyed by path while the filler and the mission's picture are given as file
// ids, so the ids are turned into the keys here.
std::u16string FilePath(uint32_t id) {
    char16_t path[16];
    FileIdToPath(path, id);
    return path;
}

class CompassMapTest : public CompassTest {
protected:
    void SetUp() override {
        CompassTest::SetUp();
        // The world rectangle and the row's rect2 must agree: 196608 world units over 2048 pixels
        // give the 96 units per pixel that At() relies on.
        s_game.mapRect[0] = 0;
        s_game.mapRect[1] = 0;
        s_game.mapRect[2] = kMapSide;
        s_game.mapRect[3] = kMapSide;
        s_game.hasRow = true;
        s_game.row.rect2[2] = 2048;
        s_game.row.rect2[3] = 2048;
        // Sixteen chunks of 512 x 512 cover the 2048 pixels each way, so a read inside the map
        // finds its image unless a test replaces it.
        for (uint32_t cy = 0; cy < 4; ++cy)
            for (uint32_t cx = 0; cx < 4; ++cx)
                s_game.images[CompassChunkName(cx, cy)] = {GR_FORMAT_DXT1, ImgDims{512, 512}};
    }
    // The world point of world-map pixel (x, y).
    static MathVec2 At(float x, float y) { return MathVec2{x * kPixel, kMapSide - y * kPixel}; }
    // At a size of 128 the region spans 128 pixels each way, less than a chunk, so it touches at
    // most four chunks.
    std::unique_ptr<CompassMap> Make() { return std::make_unique<CompassMap>(CompassRect{0, 0, 128, 128}); }
    static void Go(CompassMap& map, MathVec2 centre) { map.Update(CompassView{centre, {0, 1}, {0, 1}, 0}); }
    // The texel block of world-map pixel (x, y) as the chunk image holds it.
    static std::vector<uint8_t> ChunkBlock(int32_t x, int32_t y) {
        // The quotient by 512 picks the chunk and the remainder over 4 the block: (1000, 1030) is
        // block (122, 1) of chunk (1, 2). Only pixels inside the map work, since a negative one
        // would give a wrong chunk or block.
        return CompassBlockOf(CompassImageTag(CompassChunkName(x / 512, y / 512)), (x % 512) / 4, (y % 512) / 4);
    }
    static std::vector<uint8_t> Texel(const CompassMap& map, int32_t x, int32_t y) {
        // A DXT1 block of 4 x 4 pixels takes 8 bytes. With no block the result is empty, so a
        // comparison with an expected block fails instead of reading through null.
        const uint8_t* block = map.TexelBlock(x, y);
        return block ? std::vector<uint8_t>(block, block + 8) : std::vector<uint8_t>{};
    }
};

TEST_F(CompassMapTest, StandingStillMakesOneTextureAndAWalkOf32PixelsRewritesOneStrip) {
    auto map = Make();
    Go(*map, At(1024, 1024));
    EXPECT_EQ(128u, map->Size());
    EXPECT_EQ((CompassPixelRect{960, 960, 1088, 1088}), map->Region());
    Go(*map, At(1024, 1024));
    // Six pixels east and four north are too little to move the region, so nothing is written.
    Go(*map, At(1030, 1020));
    EXPECT_EQ(1u, map->Textures()) << "standing (nearly) still";
    EXPECT_EQ(ChunkBlock(1000, 1030), Texel(*map, 1000, 1030));

    Go(*map, At(1024 + 32, 1024)); // 3072 world units east
    EXPECT_EQ(2u, map->Textures());
    // The region moves from 960..1088 to 992..1120, so only the 32 columns from 1088 are new, over
    // the full height.
    EXPECT_EQ((std::vector<CompassPixelRect>{{1088, 960, 1120, 1088}}), map->Strips());
    // The samples take the first and last blocks of the strip, and rows on both sides of the chunk
    // border at y 1024.
    for (int32_t y : {960, 1020, 1084})
        for (int32_t x : {1088, 1100, 1116})
            EXPECT_EQ(ChunkBlock(x, y), Texel(*map, x, y)) << x << ", " << y;
    EXPECT_EQ(ChunkBlock(1000, 1030), Texel(*map, 1000, 1030)) << "the columns kept are untouched";
}

TEST_F(CompassMapTest, BeyondTheMapsEdgeTheFillerShows) {
    const std::u16string filler = FilePath(COMPASS_FILLER_FILE);
    const struct {
        const char* name;
        bool present;
        ImgDims dims;
        bool used;
    } cases[] = {
        {"no filler picture: the plain block", false, {0, 0}, false},
        {"a filler of 64 x 64", true, {64, 64}, true},
        {"a filler of 48 x 48 is refused", true, {48, 48}, false},
    };
    for (const auto& k : cases) {
        // Each row starts without a filler and with a new map, so nothing from an earlier row can
        // answer for it.
        s_game.images.erase(filler);
        if (k.present)
            s_game.images[filler] = {GR_FORMAT_DXT1, k.dims};
        auto map = Make();
        Go(*map, At(10, 20));
        EXPECT_EQ(-64, map->Region().x0) << k.name;
        const std::vector<uint8_t> plain(8, 0xFF);
        for (const auto& p : {std::pair<int32_t, int32_t>{-4, 20}, {-60, -40}, {40, -8}}) {
            // The filler repeats every 64 pixels on both sides of zero. As % keeps the sign in
            // C++, 64 is added before the second %: x = -4 becomes 60, which is block 15, not a
            // negative index.
            const std::vector<uint8_t> want =
                k.used ? CompassBlockOf(CompassImageTag(filler), (uint32_t)((p.first % 64 + 64) % 64) / 4,
                                        (uint32_t)((p.second % 64 + 64) % 64) / 4)
                       : plain;
            EXPECT_EQ(want, Texel(*map, p.first, p.second)) << k.name << " at " << p.first << ", " << p.second;
        }
        EXPECT_EQ(ChunkBlock(8, 8), Texel(*map, 8, 8)) << k.name;
    }
}

TEST_F(CompassMapTest, FourChunksAreKeptAndAFifthReplacesTheOneWithTheSmallestStamp) {
    auto map = Make();
    // Around (500, 500) the region crosses pixel 512 both ways, so one fill needs four chunks and
    // loads them row by row.
    Go(*map, At(500, 500));
    const std::pair<int32_t, int32_t> first[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].first, map->Cache(i).cx);
        EXPECT_EQ(first[i].second, map->Cache(i).cy);
    }
    s_game.loads.clear();
    Go(*map, At(1000, 500));
    // (2, 0) takes the first entry loaded; (2, 1) the next of the oldest stamp.
    const std::pair<int32_t, int32_t> after[4] = {{2, 0}, {2, 1}, {0, 1}, {1, 1}};
    // Chunk (1, 0) loses its entry although this region shows it too, while (0, 1), no longer
    // needed, stays: being used again does not protect an entry. A fill must therefore finish with
    // a chunk's pixels before it loads the next one.
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(after[i].first, map->Cache(i).cx) << i;
        EXPECT_EQ(after[i].second, map->Cache(i).cy) << i;
    }
    EXPECT_EQ((std::vector<std::u16string>{CompassChunkName(2, 0), CompassChunkName(2, 1)}), s_game.loads)
        << "the chunks still cached are not loaded again";
    EXPECT_EQ(ChunkBlock(1030, 520), Texel(*map, 1030, 520));
}

TEST_F(CompassMapTest, ChunkImagesThatAreNotDxt1AreConvertedAndWrongSizesShowTheFiller) {
    LogCapture log;
    s_game.images[CompassChunkName(0, 0)] = {GR_FORMAT_ARGB8888, ImgDims{512, 512}};
    s_game.images[CompassChunkName(1, 0)] = {GR_FORMAT_DXT1, ImgDims{256, 256}};
    auto map = Make();
    Go(*map, At(500, 200));
    bool converted = false, refused = false;
    for (const std::string& line : g_logged) {
        // Results are gathered over all lines, so other messages and their order do not matter.
        converted |= line == "Converting world minimap texture to DXT1.\n";
        refused |= line.find("chunk-1-0 is 256 x 256") != std::string::npos;
    }
    EXPECT_TRUE(converted);
    EXPECT_TRUE(refused);
    // The image's tagged blocks are not copied as they stand when the format differs, so the texel
    // must not equal them.
    EXPECT_NE(ChunkBlock(100, 200), Texel(*map, 100, 200)) << "converted blocks";
    EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), Texel(*map, 520, 200)) << "the refused chunk's blocks are the filler";
    // The refused chunk keeps its cache entry, but without pixels.
    EXPECT_EQ(nullptr, map->Cache(1).image.bits);
}

TEST_F(CompassMapTest, TheMissionsOwnPicture) {
    const std::u16string picture = FilePath(777);
    // The chunk images are still present, so a filler block below also shows that a mission's own
    // picture replaces the chunks even when it cannot be used.
    s_game.row.imageFileId = 777;
    const struct {
        const char* name;
        ImgDims dims;
        bool shown;
    } cases[] = {
        {"a picture of 64 x 64 repeats over the map", {64, 64}, true},
        {"a picture without pixels is the filler", {0, 64}, false},
    };
    for (const auto& k : cases) {
        s_game.images[picture] = {GR_FORMAT_DXT1, k.dims};
        auto map = Make();
        Go(*map, At(1024, 1024));
        const std::vector<uint8_t> want =
            k.shown ? CompassBlockOf(CompassImageTag(picture), (1000 % 64) / 4, (1030 % 64) / 4)
                    : std::vector<uint8_t>(8, 0xFF);
        EXPECT_EQ(want, Texel(*map, 1000, 1030)) << k.name;
    }
    // A picture that could not be loaded is tried again by the next fill: the strip a
    // walk of 32 pixels gains shows it once it is there.
    s_game.images.erase(picture);
    auto map = Make();
    Go(*map, At(1024, 1024));
    EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), Texel(*map, 1000, 1030)) << "missing: the filler";
    s_game.images[picture] = {GR_FORMAT_DXT1, ImgDims{64, 64}};
    // Only columns 1088..1119 are filled by this step, so x = 1100 shows the picture while x =
    // 1000, kept from the first fill, does not.
    Go(*map, At(1024 + 32, 1024));
    EXPECT_EQ(CompassBlockOf(CompassImageTag(picture), (1100 % 64) / 4, (1030 % 64) / 4), Texel(*map, 1100, 1030))
        << "the new strip";
    EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), Texel(*map, 1000, 1030)) << "the columns kept are not filled again";
}

TEST_F(CompassMapTest, TheDiscsMappingAtACentreAndRotation) {
    auto map = Make();
    Go(*map, At(1024, 1024));
    float rows[2][3];
    // The centre is pixel (128, 64), and over 128 that gives the last column, 1.0 and 0.5. It is
    // counted from the map's corner, not from the region's, and is not wrapped into 0..1.
    map->Mapping(MathVec2{12288, kMapSide - 6144}, MathVec2{0.6f, 0.8f}, rows);
    const float s = 4500.0f / 12288; // the range over the texture's 128 x 96 world units
    // The second column is the step up the disc, along the rotation: 0.6 east and 0.8 north. North
    // is negative in the second row because texture rows run down while world y runs up. The first
    // column is the step to the right, at a right angle to it.
    const float want[2][3] = {{0.8f * s, 0.6f * s, 1.0f}, {0.6f * s, -0.8f * s, 0.5f}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(want[i][j], rows[i][j], 1e-6f) << i << ", " << j;
}

} // namespace CompassMapTestLocal
