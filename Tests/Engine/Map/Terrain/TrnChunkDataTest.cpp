// The Terrain chunk: a stripped chunk converted to the bloated form (fields, header
// rules, optional fields, sizes refused before anything is allocated) and a bloated
// chunk imported into a terrain (edges, lists, settings, names and the checks on data
// that would otherwise reach the terrain's integer conversions).
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace TrnChunkDataTestLocal {

namespace {

using W = TerrainChunkWriter;

// At file scope because a log sink is a plain function with no context argument. Errors clears it
// on construction, so two Errors alive at once would share one list and the later would wipe what
// the earlier had seen.
std::vector<std::string> s_errors;
void Sink(int severity, const char16_t* text) {
    std::string narrow;
    // Keeps the low byte of each UTF-16 unit, which is enough to search for the ASCII texts the
    // tests expect.
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    if (severity == LOG_ERROR)
        s_errors.push_back(narrow);
}
// Collects error messages while it lives. Create it before the call under test, because the sink
// is only registered from here to the destructor.
struct Errors {
    Errors() {
        s_errors.clear();
        LogAddSink(Sink);
    }
    ~Errors() { LogRemoveSink(Sink); }
    bool Saw(const std::string& part) const {
        for (const std::string& e : s_errors)
            if (e.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// A stripped chunk of dims with heights y * 10 + x % 7 in every block's DC, four tiles.
TerrainStripped Stripped(uint32_t x, uint32_t y, uint8_t angleCode = 113) {
    std::vector<TrnFixtureChunk> chunks((x / 32) * (y / 32));
    for (size_t c = 0; c < chunks.size(); ++c) {
        chunks[c].lengths[512] = 1;
        chunks[c].lengths[1023] = 1;
        // Each block gets a DC of its own: block 3 of chunk 2 has 203. A block or chunk put in the
        // wrong place therefore changes the heights that the golden file pins.
        for (unsigned b = 0; b < 64; ++b)
            chunks[c].blocks[b][0] = (int32_t)(c * 100 + b);
    }
    TerrainStripped s;
    s.header = W::Header(5, x, y, angleCode, 0x1234, 100, 200);
    s.heights = W::HeightStream(chunks);
    s.tileIds.assign((size_t)x * y, '\0');
    // Ids cycle through 0 to 3, matching the four entries of the two lists below. A test that
    // shortens the lists has to replace the ids as well.
    for (size_t i = 0; i < s.tileIds.size(); ++i)
        s.tileIds[i] = (char)(i % 4);
    s.types = W::List({0, 1, 1, 2}, 2);
    s.flags = W::List({0x04, 0x3C, 0xFF >> 1, 0x08}, 7);
    // Two bits for each sample. 0x1B is 00 01 10 11 in binary, so each byte holds all four values.
    s.cellBits.assign((size_t)x * y / 4, '\x1B');
    return s;
}

// Converts a stripped body. Without a rectangle it uses the matching square at 96 units to a
// sample, so 64 samples give 6144. The output is handed over on failure too, which lets a test see
// how much had been written before the refusal.
bool Bloat(const std::string& body, std::string* out, const float* rect = nullptr, uint32_t dims = 64) {
    const float square[4] = {0, 0, (float)dims * 96, (float)dims * 96};
    // A copy of exactly the body's length, so that an address checker can catch a read of even one
    // byte past the end; the string's own terminator would hide it.
    const std::vector<uint8_t> bytes(body.begin(), body.end());
    TArray<uint8_t> buffer;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const bool ok = TrnBloatData(rect ? rect : square, (uint32_t)bytes.size(), bytes.data(), &progress, &buffer);
    EXPECT_EQ(progress.m_tasks.Count(), 1u) << "no step's task left open";
    out->assign((const char*)buffer.Data(), buffer.Count());
    return ok;
}

// Imports a bloated body. The result is null on refusal, otherwise the caller must pass it to
// TrnDestroy. The names form one block of NUL-ended strings closed by an empty one; the default is
// an empty block.
TrnTerrain* Import(const std::string& body, const float rect[4], uint32_t flags = 0,
                   const std::u16string& names = std::u16string(1, u'\0')) {
    const std::vector<uint8_t> bytes(body.begin(), body.end());
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TrnTerrain* t = TrnImportData(rect, flags, (uint32_t)bytes.size(), bytes.data(), names.c_str(), &progress);
    EXPECT_EQ(progress.m_tasks.Count(), 1u) << "no step's task left open";
    return t;
}

// One field of a bloated chunk; the offset is that of its payload, past the tag and size, counted
// from the start of the chunk.
struct Field {
    unsigned tag;
    uint32_t size;
    size_t at;
};
// Lists the fields after the 8-byte signature. Each is a tag byte, a little-endian 32-bit size and
// the payload: the 26-byte header has its payload at 13 and the next tag at 39. Sizes are taken as
// they stand, so pass only the output of a successful conversion.
std::vector<Field> Fields(const std::string& bloated) {
    std::vector<Field> out;
    const uint8_t* p = (const uint8_t*)bloated.data() + 8;
    const uint8_t* end = (const uint8_t*)bloated.data() + bloated.size();
    while (end - p >= 5) {
        const uint32_t size = LoadLe32(p + 1);
        out.push_back({p[0], size, (size_t)(p + 5 - (const uint8_t*)bloated.data())});
        p += 5 + (size_t)size;
    }
    return out;
}

// A square of set bits in a 272 x 272 bitmap of 34 bytes a row, leftmost sample in the highest
// bit. For x = 3, y = 4 that is byte 4 * 34 = 136, bit 0x10. The square must fit inside the
// bitmap.
std::vector<uint8_t> Bitmap(unsigned x0, unsigned y0, unsigned side) {
    std::vector<uint8_t> bitmap(34 * 272, 0);
    for (unsigned y = y0; y < y0 + side; ++y)
        for (unsigned x = x0; x < x0 + side; ++x)
            bitmap[y * 34 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    return bitmap;
}

// The bytes against Tests/Engine/Map/Terrain/Golden/<name>; QV_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string& name, const std::string& actual) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/Tests/Engine/Map/Terrain/Golden/" + name;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    // An update run goes on to read the file back and compare it, so a bad write still fails the
    // test.
    if (update && *update == '1') {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(TestWriteFile(path, actual)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    // Compared as a plain condition, so a mismatch prints the path and not the binary contents.
    EXPECT_TRUE(golden == actual) << "differs from " << path;
}

} // namespace

TEST(TrnBloatData, AStrippedChunkBecomesTheBloatedFieldsInOrder) {
    TerrainStripped s = Stripped(64, 64);
    s.shadows = W::ShadowField({Bitmap(3, 4, 20), Bitmap(100, 7, 9), Bitmap(0, 0, 272), Bitmap(30, 200, 40)},
                               std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(128, 0x5A)));
    std::string bloated;
    ASSERT_TRUE(Bloat(s.Body(), &bloated));
    const std::vector<Field> fields = Fields(bloated);
    std::vector<unsigned> tags, sizes;
    for (const Field& f : fields) {
        tags.push_back(f.tag);
        sizes.push_back(f.size);
    }
    // The order is fixed and not numeric: tag 3 follows 5, and 9 comes before 7. The checks below
    // pick fields by position, so a change of order moves their indices too.
    EXPECT_EQ(tags, (std::vector<unsigned>{0, 1, 2, 4, 5, 3, 9, 7, 255}));
    // For 64 x 64 samples: 4 bytes a height make 16384, one byte a sample makes 4096, and two bits
    // a sample make 1024. The lists take a count byte plus four entries, and the closing field is
    // empty.
    EXPECT_EQ(sizes, (std::vector<unsigned>{26, 16384, 4096, 5, 5, 1024, 4096, (unsigned)s.shadows.size(), 0}));
    EXPECT_EQ(bloated.substr(fields[7].at, fields[7].size), s.shadows) << "the shadow field carried over";
    EXPECT_EQ(bloated.substr(fields[4].at, 5), std::string("\x04\x04\x3C\x7F\x08", 5));

    TrnDataHeader header;
    TrnDataHeaderRead((const uint8_t*)bloated.data() + fields[0].at, &header);
    EXPECT_EQ(header.dims[0], 64u);
    EXPECT_EQ(header.range, 5 * 3072.0f);
    EXPECT_EQ(header.shadowColor, 0x1234u);
    // A brightness byte spans 0 to 2: code 100 becomes about 0.784 and code 200 about 1.569.
    EXPECT_EQ(header.ambient, 100 * 2.0f / 255.0f);
    EXPECT_EQ(header.diffuse, 200 * 2.0f / 255.0f);
    // Flat blocks at 40 degrees give 251 (the first block's samples are all one height).
    EXPECT_EQ((uint8_t)bloated[fields[6].at + 32 + 1], 251u);
    ExpectGolden("Bloated64.bin", bloated);

    // The import reads it back.
    const float rect[4] = {0, 0, 6144, 6144};
    TrnTerrain* t = Import(bloated, rect);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mapMgr.GetTileCount(), 4u);
    EXPECT_EQ(t->mapMgr.tileFlags[2], 0x7Fu);
    std::vector<uint8_t> bitmap(TRN_SHADOW_BITMAP_BYTES);
    // Chunk (1, 1) of the 2 x 2 chunks is number 1 * 2 + 1 = 3, so the fourth bitmap must come
    // back.
    const uint32_t chunk[2] = {1, 1};
    ASSERT_TRUE(TrnShadowDataDecode(&t->mapMgr.shadow, chunk, bitmap.data()));
    EXPECT_EQ(bitmap, Bitmap(30, 200, 40));
    TrnDestroy(t);
}

TEST(TrnBloatData, HeaderRules) {
    // Conversion and import are judged apart because each has its own checks: angle code 255
    // passes the conversion and is only refused by the import. The marker is the top two bits of
    // the first byte; 0xC5 sets both and 5 clears both, with the low bits still 5.
    struct Case {
        const char* what;
        std::string header;
        bool converts;
        bool imports;
    } cases[] = {
        {"marker bits 11", [] { std::string h = W::Header(5, 64, 64, 113, 0, 1, 1); h[0] = (char)(0xC5); return h; }(),
         false, false},
        {"marker bits 00", [] { std::string h = W::Header(5, 64, 64, 113, 0, 1, 1); h[0] = 5; return h; }(), false,
         false},
        {"second byte 95", [] { std::string h = W::Header(5, 64, 64, 113, 0, 1, 1); h[1] = 95; return h; }(), false,
         false},
        {"angle code 254", W::Header(5, 64, 64, 254, 0, 1, 1), true, true},
        {"angle code 255", W::Header(5, 64, 64, 255, 0, 1, 1), true, false},
        {"ambient and diffuse 0", W::Header(0, 64, 64, 0, 0, 0, 0), true, true},
    };
    const float rect[4] = {0, 0, 6144, 6144};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainStripped s = Stripped(64, 64);
        s.header = c.header;
        std::string bloated;
        ASSERT_EQ(Bloat(s.Body(), &bloated), c.converts);
        if (!c.converts)
            continue;
        TrnSeamClearCalls();
        TrnTerrain* t = Import(bloated, rect);
        EXPECT_EQ(t != nullptr, c.imports);
        // Code 254 comes out as a right angle, pi / 2. Both sides are compared as char, so the
        // test holds whether char is signed or not.
        if (t && c.header[4] == (char)254) {
            EXPECT_EQ(t->tex.lightAngle, 1.5707963705062866f);
        }
        // Only the last case has a zero here. Its range is 0 as well, so the same import shows the
        // lower limits of both the brightness settings and the window radius.
        if (t && c.header[7] == 0) {
            EXPECT_EQ(t->tex.ambient, 0.01f) << "raised to 0.01";
            EXPECT_EQ(t->tex.diffuse, 0.01f);
            EXPECT_EQ(t->update.windowRadius, 3u) << "at least 3";
        }
        if (t)
            TrnDestroy(t);
    }
}

TEST(TrnBloatData, SizesBeyondTheLargestTerrainAreRefusedFirst) {
    Errors errors;
    std::string bloated;
    // 4128 is one chunk more than 4096. 8192 x 2048 has as many samples as 4096 x 4096, so a limit
    // on the sample count alone could let it pass; the sides have to be checked too.
    for (auto [x, y] : {std::pair<uint32_t, uint32_t>{4128, 32}, {8192, 2048}}) {
        SCOPED_TRACE(x);
        TerrainStripped s = Stripped(32, 32);
        s.header = W::Header(1, x, y, 0, 0, 1, 1);
        EXPECT_FALSE(Bloat(s.Body(), &bloated));
        // The signature and the header field take 8 + 5 + 26 = 39 bytes. Anything well beyond that
        // would mean the height field had been started from the untested size.
        EXPECT_LT(bloated.size(), 64u) << "no height field grown";
    }
    TerrainBloated huge = TerrainBloated::Flat(32, 32, 0);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a check on a 32-bit product would
    // take this for an empty terrain.
    huge.dims[0] = huge.dims[1] = 65536;
    const float rect[4] = {0, 0, 3072, 3072};
    EXPECT_EQ(Import(huge.Body(), rect), nullptr);
    EXPECT_TRUE(errors.Saw("beyond the largest terrain"));
}

TEST(TrnBloatData, OptionalFieldsAndAMismatchedRectangle) {
    Errors errors;
    TerrainStripped s = Stripped(32, 32);
    std::string bloated;
    // 32 samples at 96 units cover 3072, not 4000. The mismatch is logged, yet the conversion
    // still succeeds.
    const float wide[4] = {0, 0, 4000, 3072};
    ASSERT_TRUE(Bloat(s.Body(), &bloated, wide, 32));
    EXPECT_TRUE(errors.Saw("is not the terrain's 32 x 32 samples"));
    const std::vector<Field> fields = Fields(bloated);
    // The same nine fields as with shadows: the shadow field is written even when the stripped
    // chunk has none, and stays at index 7.
    ASSERT_EQ(fields.size(), 9u);
    // No shadow field: all clear; no shiny field.
    TrnShadowData clear;
    const uint32_t dims[2] = {32, 32};
    TrnShadowDataConstruct(&clear, dims);
    TrnShadowDataInit(&clear);
    TArray<uint8_t> field;
    TrnShadowDataWrite(&clear, &field);
    TrnShadowDataDestroy(&clear);
    EXPECT_EQ(bloated.substr(fields[7].at, fields[7].size), std::string((const char*)field.Data(), field.Count()));

    // The import fits a rectangle the dims do not cover to the dims.
    TrnTerrain* t = Import(bloated, wide);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rect[2], 3072.0f);
    EXPECT_EQ(t->tex.shinyStrength, 0.0f) << "the texturing's default";
    TrnDestroy(t);

    // A shiny field: its floats in file order are nScale, height, scale and strength.
    s.shiny = std::string(1, '\x7F') + W::LeFloat(1.5f) + W::LeFloat(2.5f) + W::LeFloat(3.5f) + W::LeFloat(4.5f);
    ASSERT_TRUE(Bloat(s.Body(), &bloated, nullptr, 32));
    const float rect[4] = {0, 0, 3072, 3072};
    TrnSeamClearCalls();
    // With flag 0x8 the first name is the shiny texture and the tiles start at the second. The
    // length is given because the string holds NULs; 24 includes the literal's own terminator.
    t = Import(bloated, rect, 0x8, std::u16string(u"shine.dds\0a.dds\0b.dds\0\0", 24));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tex.nScale, 1.5f);
    EXPECT_EQ(t->tex.shinyHeight, 2.5f);
    EXPECT_EQ(t->tex.shinyScale, 3.5f);
    EXPECT_EQ(t->tex.shinyStrength, 4.5f);
    EXPECT_NE(t->tex.shinyTexture, nullptr) << "opened by its name";
    ASSERT_EQ(t->tex.atlas.tiles.Count(), 2u);
    EXPECT_EQ(std::u16string(t->tex.atlas.tiles[0]->name.Data()), u"a.dds");
    EXPECT_EQ(std::u16string(t->tex.atlas.tiles[1]->name.Data()), u"b.dds");
    TrnDestroy(t);

    // Flag 0x8 with no names at all: no shiny texture and no tile names.
    t = Import(bloated, rect, 0x8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tex.shinyTexture, nullptr);
    EXPECT_EQ(t->tex.tileColors.Count(), 0u) << "the single white tile has no colour entry";
    TrnDestroy(t);
}

TEST(TrnImportData, EdgesRepeatTheLastRowAndColumn) {
    TerrainBloated b = TerrainBloated::Flat(64, 32, 0);
    // The height equals its index, so a wrong source sample shows directly. The chunk holds 64 x
    // 32 samples but the terrain has 65 x 33, and the extra column and row are what the cases
    // probe.
    for (size_t i = 0; i < b.heights.size(); ++i) {
        b.heights[i] = (float)i;
        b.intensity[i] = (char)(i * 7);
    }
    b.types = std::string("\0\1\2", 3);
    b.flags = std::string("\x80\xFF\x05", 3);
    for (size_t i = 0; i < b.tileIds.size(); ++i)
        b.tileIds[i] = (char)(i % 3);
    const float rect[4] = {0, 0, 6144, 3072};
    TrnSeamClearCalls();
    TrnTerrain* t = Import(b.Body(), rect);
    ASSERT_NE(t, nullptr);
    // Chunk-ordered sample (x, y): chunk x / 32, row y, column x % 32.
    auto at = [](uint32_t x, uint32_t y) { return (size_t)(x / 32) * 1024 + y * 32 + x % 32; };
    // Three samples on the added edges and one inside. (64, 5) must repeat (63, 5), which is
    // stored at 1024 + 5 * 32 + 31 = 1215; the corner (64, 32) repeats the last sample, 2047.
    struct Case {
        uint32_t x, y;
        uint32_t fromX, fromY;
    } cases[] = {{64, 5, 63, 5}, {10, 32, 10, 31}, {64, 32, 63, 31}, {40, 7, 40, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const uint32_t r[4] = {c.x, c.y, c.x + 1, c.y + 1};
        BlockGridCursor<float> h;
        TrnMapHeightCursor(&h, t, r);
        EXPECT_EQ(*h.cell, b.heights[at(c.fromX, c.fromY)]);
        BlockGridCursor<uint8_t> id;
        TrnMapTileCursor(&id, t, r);
        EXPECT_EQ(*id.cell, (uint8_t)b.tileIds[at(c.fromX, c.fromY)]);
        // This cursor is filled in by hand: grid and rectangle come first because seeking works
        // from them, and the seek then sets the cell.
        BlockGridCursor<uint8_t> light{&t->mapMgr.intensity, {c.x, c.y, c.x + 1, c.y + 1}, 0, 0, nullptr, 0, nullptr, nullptr};
        BlockGridCursorSeek(&light, c.x, c.y);
        EXPECT_EQ(*light.cell, (uint8_t)b.intensity[at(c.fromX, c.fromY)]);
    }
    // Only the low seven bits of a flag byte survive the import: 0x80 becomes 0 and 0xFF becomes
    // 0x7F.
    EXPECT_EQ(t->mapMgr.tileFlags[0], 0u);
    EXPECT_EQ(t->mapMgr.tileFlags[1], 0x7Fu);
    // The settings, raised where they are below 0.01.
    EXPECT_EQ(t->tex.ambient, 0.5f);
    EXPECT_FLOAT_EQ(t->tex.lightAngle, 0.7f);
    EXPECT_EQ(t->tex.shadowColor, 0u);
    EXPECT_EQ(t->tex.diffuse, 0.5f);
    EXPECT_EQ(t->tex.atlas.tiles.Count(), 1u) << "no names: the white tile";
    TrnDestroy(t);
}

TEST(TrnImportData, DataThatWouldMisleadTheTerrainIsRefused) {
    const float rect[4] = {0, 0, 3072, 3072};
    struct Case {
        const char* what;
        TerrainBloated chunk;
        const char* logged;
    } cases[] = {
        {"an infinite range", [] { auto b = TerrainBloated::Flat(32, 32, 0); b.range = INFINITY; return b; }(),
         "range"},
        {"a NaN height", [] { auto b = TerrainBloated::Flat(32, 32, 0); b.heights[77] = NAN; return b; }(),
         "height 77"},
        {"a height of 1e30", [] { auto b = TerrainBloated::Flat(32, 32, 0); b.heights[5] = 1e30f; return b; }(),
         "height 5"},
        {"a tile id beyond the shorter list", [] {
             // Id 3 has a type (0 to 3) but no flags (0 to 2), so the shorter list must set the
             // limit.
             auto b = TerrainBloated::Flat(32, 32, 0);
             b.types = std::string(4, '\0');
             b.flags = std::string(3, '\0');
             b.tileIds[100] = 3;
             return b;
         }(),
         "tile id 3 is beyond the tile lists (4 types, 3 flags)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so a message logged by an earlier case cannot satisfy this one.
        Errors errors;
        EXPECT_EQ(Import(c.chunk.Body(), rect), nullptr);
        EXPECT_TRUE(errors.Saw(c.logged));
    }
    // Through the terrain's own entry, the failure is named.
    Errors errors;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    // The chunk with the NaN height again, this time through TrnCreateFromData, which returns null
    // and logs a message of its own.
    const std::string body = cases[1].chunk.Body();
    EXPECT_EQ(TrnCreateFromData(rect, 0, (uint32_t)body.size(), body.data(), u"", &progress), nullptr);
    EXPECT_TRUE(errors.Saw("Terrain: Failed to import data."));
}

TEST(TrnImportData, EmptyListsConvertAndImportWithOneDefaultTile) {
    TerrainStripped s = Stripped(32, 32);
    s.types = W::List({}, 0);
    s.flags = W::List({}, 0);
    // With no lists the terrain has a single default tile, so only id 0 has an entry; the ids 1 to
    // 3 that Stripped writes would not.
    s.tileIds.assign(1024, '\0');
    std::string bloated;
    ASSERT_TRUE(Bloat(s.Body(), &bloated, nullptr, 32));
    for (const Field& f : Fields(bloated))
        EXPECT_TRUE(f.tag != 4 && f.tag != 5);
    const float rect[4] = {0, 0, 3072, 3072};
    TrnTerrain* t = Import(bloated, rect);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mapMgr.GetTileCount(), 1u);
    EXPECT_EQ(t->mapMgr.tileTypes[0], 0u);
    EXPECT_EQ(t->mapMgr.tileFlags[0], 0u);
    TrnDestroy(t);
}

TEST(TrnIntensity, FlatGroundAndTheFirstRow) {
    // A light 40 degrees above the horizon (0.6981317 radians), with no component along y.
    const float light[3] = {std::cos(0.6981317f), 0, std::sin(0.6981317f)};
    EXPECT_EQ(TrnIntensityCompute(5, 5, 5, 5, 5, light), 251u);
    // A field sloping along y: the first row takes its own height for the row above.
    const uint32_t dims[2] = {32, 32};
    std::vector<float> heights(1024);
    for (unsigned i = 0; i < 1024; ++i)
        heights[i] = (float)(i / 32) * 40.0f;
    TArray<uint8_t> out;
    TrnIntensityBuild(dims, light, heights.data(), &out);
    EXPECT_EQ(out[5], TrnIntensityCompute(0, 0, 0, 0, 40, light));
    // Row 7 lies at 7 * 40 = 280, with 240 in the row above and 320 below; its neighbours along x
    // are level with it. In row 0 the height above is its own, 0.
    EXPECT_EQ(out[32 * 7 + 5], TrnIntensityCompute(280, 240, 280, 280, 320, light));
}

// Writes the seed corpora of the TerrainChunk and TerrainHeightCodec fuzz targets.
// Disabled in normal runs; regenerate with
//   Tests_Engine_Map_Terrain --gtest_also_run_disabled_tests --gtest_filter='*WriteChunkFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(TrnBloatData, DISABLED_WriteChunkFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    // A failed assertion leaves only this lambda, so the remaining seeds are still written.
    auto write = [&](const char* target, const char* name, const std::string& bytes) {
        const std::string dir = std::string(root) + "/Fuzz/corpus/" + target;
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, bytes));
    };
    TerrainStripped s = Stripped(32, 32);
    const std::string stripped = s.Body();
    std::string bloated;
    ASSERT_TRUE(Bloat(stripped, &bloated, nullptr, 32));
    write("TerrainChunk", "stripped-32", stripped);
    // The cut seeds end partway through the data, giving the fuzz targets a start on truncated
    // input.
    write("TerrainChunk", "stripped-32-cut", stripped.substr(0, stripped.size() / 2));
    write("TerrainChunk", "bloated-32", bloated);
    write("TerrainChunk", "bloated-32-cut", bloated.substr(0, bloated.size() - 300));
    TerrainStripped shaded = Stripped(32, 32);
    shaded.shadows = W::ShadowField({Bitmap(3, 4, 20)}, {std::vector<uint8_t>(128, 1)});
    shaded.shiny = std::string(1, '\0') + W::LeFloat(1) + W::LeFloat(2) + W::LeFloat(3) + W::LeFloat(4);
    write("TerrainChunk", "stripped-32-shadows-shiny", shaded.Body());
    TerrainStripped empty = Stripped(32, 32);
    empty.types = W::List({}, 0);
    empty.flags = W::List({}, 0);
    write("TerrainChunk", "stripped-32-no-lists", empty.Body());
    write("TerrainChunk", "bloated-flat", TerrainBloated::Flat(32, 32, -10).Body());

    const TerrainStripped two = Stripped(64, 32);
    // One byte goes before each height stream: 0 for a single chunk and 1 for two.
    write("TerrainHeightCodec", "one-chunk", std::string(1, '\0') + s.heights);
    write("TerrainHeightCodec", "two-chunks", std::string(1, '\1') + two.heights);
    write("TerrainHeightCodec", "two-chunks-cut", std::string(1, '\1') + two.heights.substr(0, two.heights.size() - 9));
}

// Each step reports the end of its span; a failing step reports nothing more.
TEST(TrnImportData, ProgressFollowsTheStepsAndStopsAtAFailure) {
    auto fractions = [](const TerrainBloated& chunk) {
        std::vector<float> seen;
        MsProgress progress;
        // The callback is a lambda without captures, so the list it fills travels through the
        // context pointer.
        MsProgressInit(&progress, [](void* v, float f) { ((std::vector<float>*)v)->push_back(f); }, &seen);
        const std::string body = chunk.Body();
        const float rect[4] = {0, 0, 3072, 3072};
        TrnTerrain* t = TrnImportData(rect, 0, (uint32_t)body.size(), body.data(), u"", &progress);
        if (t)
            TrnDestroy(t);
        EXPECT_EQ(progress.m_tasks.Count(), 1u);
        return seen;
    };
    const std::vector<float> whole = fractions(TerrainBloated::Flat(32, 32, 3));
    const float costs[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
    ASSERT_EQ(whole.size(), 11u);
    float end = 0;
    // Each report is the sum of the shares so far: 0.04, 0.14, 0.24 and so on. The sums are
    // rounded floats, hence the tolerance.
    for (unsigned i = 0; i < 11; ++i) {
        end += costs[i];
        EXPECT_NEAR(whole[i], end, 1e-5f) << i;
    }
    TerrainBloated bad = TerrainBloated::Flat(32, 32, 3);
    bad.heights[9] = NAN;
    const std::vector<float> cut = fractions(bad);
    // The NaN is found in the third step, so only 0.04 and 0.14 are reported. Both runs reach
    // these values by the same steps, so they are compared exactly.
    EXPECT_EQ(cut, std::vector<float>(whole.begin(), whole.begin() + 2)) << "signature and header only";
}

} // namespace TrnChunkDataTestLocal
