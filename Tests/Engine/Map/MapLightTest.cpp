// The Light and VisData chunks: bodies read field by field, the intensity codes, bodies
// that are short, oversized or of another version, and visibility records that point,
// run or code outside their block (no adjustment, no write outside the 256 tops).
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace MapLightTestLocal {

// Low byte first, so a count of 3 becomes the bytes 03 00. LightBody uses it for the record count.
std::string LightLe16(uint16_t v) {
    return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

// The bit pattern goes through memcpy because reading a float through a uint32_t pointer is
// undefined behaviour.
std::string LightFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return MapFileWriter::Le32(bits);
}

// One light as the body stores it: 24 bytes, five 4-byte numbers and four single bytes. The
// coordinates are signed and the ranges unsigned. LightBody writes each field on its own, so
// padding in this struct never reaches the body.
struct LightFileRecord {
    int32_t x, y, z;
    uint32_t range1, range2;
    uint8_t blue, green, red, code;
};

// The header takes 7 bytes (tag 4, version 1, count 2) and each record 24, so a body with one
// record is 31 bytes long. The tests below cut and splice at these offsets, so a change of layout
// here must be followed there.
std::string LightBody(const std::vector<LightFileRecord>& records, uint8_t version = 2) {
    std::string body = "LITE" + std::string(1, (char)version) + LightLe16((uint16_t)records.size());
    for (const LightFileRecord& r : records)
        body += MapFileWriter::Le32((uint32_t)r.x) + MapFileWriter::Le32((uint32_t)r.y) +
                MapFileWriter::Le32((uint32_t)r.z) + MapFileWriter::Le32(r.range1) + MapFileWriter::Le32(r.range2) +
                std::string{(char)r.blue, (char)r.green, (char)r.red, (char)r.code};
    return body;
}

// A VisData body for a map of chunks[0] x chunks[1] chunks: offsets then records.
struct VisRecord {
    // A code stands for the height base + step x code. With base 1000 and step -250, code 5 gives
    // -250.
    float base, step;
    std::vector<uint8_t> codes;
};
// Entry i of recordOf names the record of chunk i. A negative or absent entry writes the offset
// 0xFFFFFFFF, which means no record. An index must be below records.size(), since it is not
// checked. The header before the block is 16 bytes: tag, version, allowance and block size.
std::string VisBody(unsigned chunkCount, const std::vector<int>& recordOf, const std::vector<VisRecord>& records,
                    float allowance = 240, uint32_t version = 0) {
    std::string table, data;
    std::vector<uint32_t> at;
    for (const VisRecord& r : records) {
        // Offsets count from the start of the block, where the table itself lies. With 16 chunks
        // the first record is at 64; if it has 6 codes it takes 8 + 6 bytes, and the next one is
        // at 78.
        at.push_back((uint32_t)(4 * chunkCount + data.size()));
        data += LightFloat(r.base) + LightFloat(r.step) + std::string(r.codes.begin(), r.codes.end());
    }
    for (unsigned i = 0; i < chunkCount; ++i)
        table += MapFileWriter::Le32(i < recordOf.size() && recordOf[i] >= 0 ? at[(size_t)recordOf[i]] : 0xFFFFFFFF);
    // The size field covers the table and the records but not the 16 header bytes. For 16 chunks
    // without records it says 64.
    const std::string block = table + data;
    return "VISD" + MapFileWriter::Le32(version) + LightFloat(allowance) + MapFileWriter::Le32((uint32_t)block.size()) +
           block;
}

bool VisLogged(const char* text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The rectangle is centred on the origin with 3,072 units to a chunk, so 4 x 4 chunks span -6144
// to 6144 on both axes. That makes 16 chunks, the count the callers give VisBody.
MapParams VisParams(unsigned chunksX, unsigned chunksY) {
    MapParams p = {};
    p.x0 = -1536.0f * (float)chunksX;
    p.x1 = -p.x0;
    p.y0 = -1536.0f * (float)chunksY;
    p.y1 = -p.y0;
    return p;
}

class MapLightChunk : public GrViewTestBase {
protected:
    void SetUp() override {
        GrViewTestBase::SetUp();
        ExeIoInitialize();
    }
    // The map goes first, while everything the base fixture set up still exists.
    void TearDown() override {
        MapDestroy();
        GrViewTestBase::TearDown();
    }
};

TEST_F(MapLightChunk, RecordsBecomeLightsInFileOrder) {
    MapLightList* list = MapLightCreate();
    // The body is built twice, once for its size and once for its bytes. Both temporaries live
    // until the whole expression ends, so the pointer holds during the load.
    ASSERT_EQ(MapLightLoad(list,
                           (uint32_t)LightBody({{-100, 200, -300, 50, 0xFFFFFFFF, 0x10, 0x20, 0x30, 128},
                                                {7, 8, 9, 1, 2, 0, 0, 0, 0},
                                                {0, 0, 0, 0, 0, 0, 0, 0, 255}})
                               .size(),
                           LightBody({{-100, 200, -300, 50, 0xFFFFFFFF, 0x10, 0x20, 0x30, 128},
                                      {7, 8, 9, 1, 2, 0, 0, 0, 0},
                                      {0, 0, 0, 0, 0, 0, 0, 0, 255}})
                               .data()),
              1);
    ASSERT_EQ(MapLightCount(list), 3u);
    struct Case {
        unsigned index;
        // Intensities lie on the line (code - 128) x 30 / 128: code 0 gives -30, 128 gives 0 and
        // 255 gives 127 x 30 / 128 = 29.765625. These are exact in a float, so plain equality
        // works. The range 0xFFFFFFFF is not exact and rounds up to 4294967296; read as signed it
        // would be -1.
        float x, y, z, range1, range2, intensity;
        uint8_t blue, red;
    } cases[] = {
        {0, -100, 200, -300, 50, 4294967296.0f, 0.0f, 0x10, 0x30}, // code 128; the range read unsigned
        {1, 7, 8, 9, 1, 2, -30.0f, 0, 0},                           // code 0
        {2, 0, 0, 0, 0, 0, 29.765625f, 0, 0},                       // code 255
    };
    for (const Case& c : cases) {
        const MapLightRecord* r = MapLightGet(list, c.index);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->x, c.x);
        EXPECT_EQ(r->y, c.y);
        EXPECT_EQ(r->z, c.z);
        EXPECT_EQ(r->range1, c.range1);
        EXPECT_EQ(r->range2, c.range2);
        EXPECT_EQ(r->intensity, c.intensity);
        // The colour keeps the byte order of the body: blue at index 0, red at index 2.
        EXPECT_EQ(r->color[0], c.blue);
        EXPECT_EQ(r->color[2], c.red);
        EXPECT_TRUE(MapLightGetHandle(list, c.index));
    }
    MapLightDestroy(list);
}

TEST_F(MapLightChunk, BadBodiesAddNothing) {
    // These 31 bytes are the base of most cases. Six bytes leave half of the count, and a count of
    // 0xFFFF in front of a single record claims 65,535 records where 24 bytes follow.
    const std::string one = LightBody({{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    struct Case {
        const char* what;
        std::string body;
        int result;
        unsigned lights;
    } cases[] = {
        {"count 0", LightBody({}), 1, 0},
        {"one record", one, 1, 1},
        {"trailing bytes are ignored", one + "xyz", 1, 1},
        {"one byte short", one.substr(0, one.size() - 1), 0, 0},
        {"no count", one.substr(0, 6), 0, 0},
        {"empty", "", 0, 0},
        {"version 1", LightBody({{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 1), 0, 0},
        {"another tag", "LIT!" + one.substr(4), 0, 0},
        {"a count past the body", "LITE\x02\xff\xff" + one.substr(7), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapLightList* list = MapLightCreate();
        // A string keeps a terminator behind its last byte, which could hide a read one past the
        // end. The vector holds the body's bytes and nothing more.
        const std::vector<uint8_t> exact(c.body.begin(), c.body.end());
        EXPECT_EQ(MapLightLoad(list, (uint32_t)exact.size(), exact.empty() ? nullptr : exact.data()), c.result);
        EXPECT_EQ(MapLightCount(list), c.lights);
        MapLightDestroy(list);
    }
}

// A refused Light body makes MapDataLoad return null, while a refused VisData body only leaves
// visData null in a map that loads. The case cut to 70 bytes still declares a block of 64, though
// only 54 follow the header.
TEST_F(MapLightChunk, AShortLightBodyFailsTheMapAndAnOddVisDataBodyDoesNot) {
    const std::string light = LightBody({{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    struct Case {
        const char* what;
        unsigned kind;
        std::string body;
        int loads;
        bool visData;
    } cases[] = {
        {"a whole Light body", MAP_KIND_LIGHT, light, 1, false},
        {"a short Light body", MAP_KIND_LIGHT, light.substr(0, light.size() - 3), 0, false},
        {"a VisData body", MAP_KIND_VISDATA, VisBody(16, {}, {}), 1, true},
        {"VisData of version 1", MAP_KIND_VISDATA, VisBody(16, {}, {}, 240, 1), 1, false},
        {"a VisData table for fewer chunks", MAP_KIND_VISDATA, VisBody(15, {}, {}), 1, false},
        {"a VisData block longer than the body", MAP_KIND_VISDATA, VisBody(16, {}, {}).substr(0, 70), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = MapFileWriter().Header().Params(6144).Body(c.kind, c.body).Bytes();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"light.map", (uint32_t)file.size(), file.data(), &progress);
        EXPECT_EQ(map != nullptr, c.loads != 0);
        if (!map)
            continue;
        EXPECT_EQ(map->visData != nullptr, c.visData);
        if (c.kind == MAP_KIND_LIGHT) {
            EXPECT_EQ(MapLightCount((MapLightList*)map->light), 1u);
        }
        MapDataDestroy(map);
    }
}

TEST(MapVisDataApply, CodesAndRunsRaiseTheTopsTheyCover) {
    const MapParams params = VisParams(4, 4);
    // Heights are 1,000 - 250 x code: code 5 is -250 and code 9 -1,250, above the
    // terrain's -100; code 1 (750) lies below it. want: runs of {blocks, top}.
    struct Case {
        const char* what;
        // Two equal codes in a row are followed by a count of further repeats: 5, 5, 3 covers five
        // blocks and 0, 0, 249 covers 251, together 256. A code that is not doubled covers one
        // block. A stream that does not come to exactly 256 blocks changes no top at all.
        std::vector<uint8_t> codes;
        std::vector<std::pair<unsigned, float>> want;
        bool logged;
    } cases[] = {
        {"5, 5, 3, 0, 0, 249", {5, 5, 3, 0, 0, 249}, {{5, -250.0f}, {251, -100.0f}}, false},
        {"a low code stays below", {1, 9, 9, 252, 0}, {{1, -100.0f}, {254, -1250.0f}, {1, -100.0f}}, false},
        {"a short stream", {5, 5, 3}, {{256, -100.0f}}, true},
        {"a run past the chunk", {7, 7, 255}, {{256, -100.0f}}, true},
        {"a missing count", {0, 0}, {{256, -100.0f}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = VisBody(16, {0}, {{1000, -250, c.codes}});
        MapVisData* data = MapVisDataLoad(&params, (uint32_t)body.size(), body.data());
        ASSERT_TRUE(data);
        // One block more on each side, to see that nothing outside the 256 is written.
        std::vector<MapVisBlock> blocks(258, MapVisBlock{-100, 0});
        const uint32_t coord[2] = {0, 0};
        {
            LogCapture log;
            // Entries 0 and 257 are the guards, so the chunk's own blocks start at index 1.
            MapVisDataApply(data, coord, blocks.data() + 1);
            EXPECT_EQ(VisLogged("chunk (0, 0) not used"), c.logged);
        }
        // Guard, runs, guard: the runs of a case must add up to 256, or the loop below would read
        // past the end of this list.
        std::vector<float> want = {-100.0f};
        for (const auto& run : c.want)
            want.insert(want.end(), run.first, run.second);
        want.push_back(-100.0f);
        for (unsigned i = 0; i < 258; ++i)
            EXPECT_EQ(blocks[i].top, want[i]) << "block " << (int)i - 1;
        // A fresh capture sees only the second call, which must stay silent even for a stream
        // refused the first time.
        LogCapture again;
        MapVisDataApply(data, coord, blocks.data() + 1);
        EXPECT_FALSE(VisLogged("not used")) << "logged once per chunk";
        MapVisDataFree(data);
    }
}

TEST(MapVisDataApply, RecordsOutsideTheBlockOrTheMapAdjustNothing) {
    const MapParams params = VisParams(4, 4);
    // The one record is a single run, 2 + 254 = 256 blocks of code 9, so every top becomes 1000 -
    // 9 x 250 = -1250. Chunk 0 alone points to it.
    std::string body = VisBody(16, {0, -1}, {{1000, -250, {9, 9, 254}}});
    // Chunk 2's offset points 4 bytes before the end of the block: its base fits, its step does not.
    const uint32_t blockBytes = (uint32_t)body.size() - 16;
    // The block has 64 + 8 + 3 = 75 bytes, so the offset is 71: the base fills bytes 71 to 74 and
    // the step would start at 75.
    const std::string past = MapFileWriter::Le32(blockBytes - 4);
    // Chunk 2's entry lies behind the 16 header bytes and two entries of 4 bytes. Replacing 4
    // bytes by 4 keeps the declared block size right.
    body.replace(16 + 8, 4, past);
    MapVisData* data = MapVisDataLoad(&params, (uint32_t)body.size(), body.data());
    ASSERT_TRUE(data);
    struct Case {
        // Columns and rows run from 0 to 3, so (4, 0) and (0, 4) are just outside the map, while
        // (3, 3) is its last chunk and has no record.
        uint32_t x, y;
        float top0;
    } cases[] = {{0, 0, -1250}, {1, 0, -100}, {2, 0, -100}, {4, 0, -100}, {0, 4, -100}, {3, 3, -100}};
    for (const Case& c : cases) {
        // New blocks for each case, or the tops raised by chunk (0, 0) would still be there for
        // the next one.
        std::vector<MapVisBlock> blocks(256, MapVisBlock{-100, 0});
        const uint32_t coord[2] = {c.x, c.y};
        MapVisDataApply(data, coord, blocks.data());
        EXPECT_EQ(blocks[0].top, c.top0) << c.x << ", " << c.y;
        EXPECT_EQ(blocks[255].top, c.top0) << c.x << ", " << c.y;
    }
    MapVisDataFree(data);
}

} // namespace MapLightTestLocal
