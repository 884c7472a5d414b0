// Cube maps: the chunk's import with its damaged forms and its undecodable images (kept
// as white cubes, logged), the nearest-sample query (the earlier of equal distances, the
// grey default built once without samples) and the first sample for the agents.
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Fixtures/CubeMapChunkWriter.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace CubeMapTestLocal {

using Writer = CubeMapChunkWriter;

// A DDS cube map of ARGB 8888 faces of side texels, every face of the one colour.
std::string CubeImage(uint32_t color, uint32_t side = 4) {
    // The masks put blue in the lowest byte and alpha in the highest, which matches the payload
    // loop writing each colour word low byte first: 0xFF102030 is stored as 30 20 10 FF.
    DdsSpec spec = DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, side, side);
    spec.caps2 = 0xFE00; // all six faces
    // Six faces without smaller levels, so the default side of 4 gives 6 * 16 * 4 = 384 bytes.
    ImgFileBytes payload;
    for (unsigned face = 0; face < 6; ++face)
        for (uint32_t i = 0; i < side * side; ++i)
            for (unsigned b = 0; b < 4; ++b)
                payload.push_back((uint8_t)(color >> (8 * b)));
    const ImgFileBytes file = DdsWrite(spec, payload);
    // The string serves as a plain byte buffer. Building it from iterators keeps the zero bytes
    // that a C string would stop at.
    return std::string(file.begin(), file.end());
}

Writer::Sample At(float x, float y, float z, uint32_t color, uint32_t flags = 0) {
    Writer::Sample s;
    s.x = x;
    s.y = y;
    s.z = z;
    s.flags = flags;
    s.image = CubeImage(color);
    return s;
}

class CubeMapTest : public GrTest {
protected:
    // The sink is added last, so lines logged while the device is set up do not count. m_lines is
    // static and outlives each test, hence the clearing.
    void SetUp() override {
        GrTest::SetUp();
        GrImageStartup();
        NewDevice();
        m_lines.clear();
        LogAddSink(Sink);
    }
    // The sink goes before the base class tears down, which keeps the teardown's own lines out of
    // the list.
    void TearDown() override {
        LogRemoveSink(Sink);
        GrTest::TearDown();
    }
    static MapCubeMap* Import(const std::string& body) {
        // An exactly sized copy: a read past the body is caught by the sanitizer.
        std::vector<uint8_t> bytes(body.begin(), body.end());
        // An empty body is passed as null with size 0, so that form of input is covered too. A
        // cube map returned here belongs to the caller, who ends it with MapCubeMapDestroy.
        return MapCubeMapCreateFromData((uint32_t)bytes.size(), bytes.empty() ? nullptr : bytes.data(), nullptr);
    }
    // The first texel block of face 0's top level, as its bytes: an ARGB word for a decoded
    // image, the DXT block of a solid cube.
    static std::string FirstTexels(HGrTexture texture, unsigned bytes) {
        CIGrTextureCubeData* data = texture ? GrTextureCubeDataOf((HGrTextureCube)texture) : nullptr;
        if (!data || !data->m_bits)
            return "(none)";
        return std::string((const char*)data->m_bits[0][0], bytes);
    }
    // Builds the expected block with the engine's own routine and keeps its first eight bytes, the
    // length callers ask FirstTexels for when they expect a solid cube.
    static std::string Solid(uint32_t color) {
        uint8_t block[16];
        unsigned format = 0;
        GrBuildSolidDxtBlock(color, &format, block);
        return std::string((const char*)block, 8);
    }
    static std::string Argb(uint32_t color) { return std::string((const char*)&color, 4); }
    // The sink is a plain function without a fixture instance, which is why the list it fills is
    // static. The severity goes in front, so the expected lines start with "2 ".
    static void Sink(int severity, const char16_t* text) {
        std::string narrow;
        // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII messages compared
        // here.
        for (const char16_t* c = text; *c; ++c)
            narrow.push_back((char)*c);
        m_lines.push_back(std::to_string(severity) + " " + narrow);
    }
    static inline std::vector<std::string> m_lines;
};

TEST_F(CubeMapTest, DamagedChunksFailWithNothingLeft) {
    Writer good;
    good.samples = {At(0, 0, 0, 0xFF102030), At(10, 0, 0, 0xFF405060)};
    const std::string whole = good.Bytes();
    auto with = [&](auto change) {
        // Each case changes its own copy, so no damage carries over to the next one.
        Writer w = good;
        change(w);
        return w.Bytes();
    };
    // The cut bodies keep a fixed number of bytes of the writer's layout: 8 and a foreign tag, 10,
    // and 30. If that layout changes, the cuts have to move with it, or they end up in a different
    // check than the one named.
    const struct {
        const char* what;
        std::string body;
        // The text expected in brackets of the log line. It ties each case to the check that must
        // catch it, so a chunk refused for another reason fails the test.
        const char* logged;
    } cases[] = {
        {"empty", "", "header"},
        {"another signature", with([](Writer& w) { w.signature = 0x45425544; }), "header"},
        {"version 1", with([](Writer& w) { w.version = 1; }), "header"},
        {"no sample field", whole.substr(0, 8) + "\x02", "no sample field"},
        {"count cut", whole.substr(0, 10), "count"},
        {"a sample's head cut", whole.substr(0, 11 + 19), "sample cut short"},
        {"an image longer than the body", with([](Writer& w) { w.samples[1].bytesOverride = 1u << 30; }),
         "image cut short"},
        {"an image byte count past 4 GB's reach", with([](Writer& w) { w.samples[0].bytesOverride = 0xFFFFFFFF; }),
         "image cut short"},
        {"more samples counted than stored", with([](Writer& w) { w.countOverride = 3; }), "sample cut short"},
        {"no end tag", with([](Writer& w) { w.endTag = false; }), "no end tag"},
    };
    // The overlong image of 1 << 30 bytes is in the second sample, so the first has been read by
    // then. A count of 0xFFFFFFFF added to a position wraps round in 32 bits to just below it,
    // which a plain sum would accept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_lines.clear();
        EXPECT_EQ(Import(c.body), nullptr);
        // The whole list is compared, so a second line for the same fault fails as well.
        EXPECT_EQ(m_lines, std::vector<std::string>{std::string("2 MapCubeMap: corrupt CubeMap chunk (") + c.logged + ")"});
    }
    // Import returned null, so there is nothing a caller could free: the textures made before the
    // fault have to be released inside it.
    EXPECT_EQ(GrTextureCubeGetDataCount(), 0u) << "the textures of the samples read before the fault went with it";
}

TEST_F(CubeMapTest, NearestFirstAndUndecodableSamples) {
    Writer w;
    Writer::Sample broken = At(0, 500, 0, 0);
    broken.image = "DDS not a cube at all";
    Writer::Sample flat = At(0, 600, 0, 0);
    {
        // Without caps2 this is an ordinary 4 x 4 image, and its 64 bytes of pixels are complete.
        // What is wrong with it is that it is not a cube.
        DdsSpec spec = DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 4); // no cube faces
        const ImgFileBytes file = DdsWrite(spec, ImgFileBytes(64, 0x7F));
        flat.image = std::string(file.begin(), file.end());
    }
    Writer::Sample tiny = At(0, 700, 0, 0);
    tiny.image = CubeImage(0xFF00FF00, 2); // faces of 2 x 2: no texture takes them
    // The two good samples lie 100 to either side of the origin and the three bad ones far up the
    // y axis. A query can so be aimed at one sample, and the origin is equally far from the first
    // two.
    w.samples = {At(100, 0, 0, 0xFFAA0000, 0x01), At(-100, 0, 0, 0xFF00AA00), broken, flat, tiny};
    MapCubeMap* cube = Import(w.Bytes());
    ASSERT_TRUE(cube);
    // Exactly three lines, one for each bad image and none for the two good ones.
    EXPECT_EQ(m_lines, std::vector<std::string>(3, "2 Failed to load cubeMap sample cube texture data."));
    ASSERT_EQ(cube->samples.Count(), 5u) << "every sample is kept, in chunk order";
    const struct {
        const char* what;
        // From x = -60 the second sample is 40 away and the first 160. From y = 490 the
        // undecodable sample is only 10 away, which shows that a replaced image does not drop its
        // sample from the search.
        float at[3];
        unsigned sample;
    } queries[] = {
        {"equal distances: the earlier", {0, 0, 0}, 0},
        {"nearer the second", {-60, 0, 0}, 1},
        {"3-D distance, z counted", {100, 10, -5}, 0},
        {"the undecodable one", {0, 490, 0}, 2},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.what);
        // Handles are compared, so the query has to return the sample's own texture and not a copy
        // that looks the same.
        EXPECT_EQ(MapCubeMapGetNearest(cube, q.at), (HGrTexture)cube->samples[q.sample].texture);
    }
    // A decoded image is checked by its first pixel as a four-byte word; the white replacements
    // are solid DXT cubes and are checked by eight bytes of block.
    EXPECT_EQ(FirstTexels((HGrTexture)cube->samples[0].texture, 4), Argb(0xFFAA0000));
    for (unsigned i = 2; i < 5; ++i)
        EXPECT_EQ(FirstTexels((HGrTexture)cube->samples[i].texture, 8), Solid(0xFFFFFFFF)) << "white " << i;

    // The first sample is the agents' for kind 1 only, as a new reference.
    HGrTexture first = MapCubeMapGetFirst(cube, 1);
    ASSERT_TRUE(first);
    // The handle is a reference of its own, so the data behind it is compared instead. It is
    // closed below before the cube map goes, or the count at the end of the test could not be
    // trusted to reach 0.
    EXPECT_EQ(GrTextureCubeDataOf((HGrTextureCube)first), GrTextureCubeDataOf(cube->samples[0].texture));
    HandleClose(first);
    EXPECT_EQ(MapCubeMapGetFirst(cube, 0), nullptr);
    EXPECT_EQ(MapCubeMapGetFirst(cube, 2), nullptr);
    MapCubeMapDestroy(cube);

    // Without flag 0x01 on the first sample, nothing.
    Writer unflagged;
    // The flag is on the second sample, which must not be returned in the first one's place: the
    // first sample alone decides.
    unflagged.samples = {At(0, 0, 0, 0xFF123456), At(5, 0, 0, 0xFF654321, 0x01)};
    cube = Import(unflagged.Bytes());
    ASSERT_TRUE(cube);
    EXPECT_EQ(MapCubeMapGetFirst(cube, 1), nullptr);
    MapCubeMapDestroy(cube);
    // Both cube maps are gone by now, so neither sample textures nor white replacements may
    // remain.
    EXPECT_EQ(GrTextureCubeGetDataCount(), 0u);
}

TEST_F(CubeMapTest, WithoutSamplesEveryQueryGetsTheOneGreyDefault) {
    // One map made directly and one imported from a chunk without samples. Both exist before the
    // loop starts, so the second has to keep working after the first has been destroyed.
    for (MapCubeMap* cube : {MapCubeMapCreate(), Import(Writer().Bytes())}) {
        ASSERT_TRUE(cube);
        // Two points far apart. Without samples the position has no influence, and both must give
        // the same handle.
        const float a[3] = {0, 0, 0}, b[3] = {90000, -4000, 12};
        HGrTexture grey = MapCubeMapGetNearest(cube, a);
        ASSERT_TRUE(grey);
        EXPECT_EQ(MapCubeMapGetNearest(cube, b), grey) << "built once and kept";
        EXPECT_EQ(FirstTexels(grey, 8), Solid(0xFF808080));
        EXPECT_EQ(MapCubeMapGetFirst(cube, 1), nullptr);
        MapCubeMapDestroy(cube);
    }
    // Both queries accept a missing cube map and answer null, the first of them with a null
    // position as well.
    EXPECT_EQ(MapCubeMapGetNearest(nullptr, nullptr), nullptr);
    EXPECT_EQ(MapCubeMapGetFirst(nullptr, 1), nullptr);
    EXPECT_EQ(GrTextureCubeGetDataCount(), 0u);
}

// Writes the CubeMapChunk fuzz target's seeds from the chunk writer. Disabled in normal
// runs; regenerate with --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(CubeMapFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    // Checked before the path is built, because a std::string must not be constructed from null.
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/CubeMapChunk";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        // An assertion inside a lambda leaves only the lambda, so a seed that cannot be written
        // fails the run while the others are still attempted.
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, bytes)) << name;
    };
    write("empty", Writer().Bytes());
    Writer two;
    // The flagged first sample lets this seed get as far as a usable MapCubeMapGetFirst.
    two.samples = {At(1, 2, 3, 0xFF336699, 0x01), At(-50, 0, 9, 0xFF996633)};
    write("two-samples", two.Bytes());
    Writer broken = two;
    // The chunk around the image stays well formed, so this seed reaches the replacement by a
    // white cube instead of being refused as corrupt.
    broken.samples[1].image = "DDS broken";
    write("undecodable", broken.Bytes());
    Writer cut = two;
    // Claims 5000 bytes for an image with 384 bytes of texels and a header, so the claim runs over
    // the second sample and past the end of the body.
    cut.samples[0].bytesOverride = 5000;
    write("image-overclaim", cut.Bytes());
    Writer big;
    big.samples = {At(0, 0, 0, 0xFF000000)};
    // Replaces the 4-texel image that At made with faces of 8 x 8.
    big.samples[0].image = CubeImage(0xFF112233, 8);
    write("side-8", big.Bytes());
    Writer noEnd = two;
    noEnd.endTag = false;
    write("no-end", noEnd.Bytes());
}

} // namespace CubeMapTestLocal
