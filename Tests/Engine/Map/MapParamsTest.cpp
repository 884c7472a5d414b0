// Map parameters and mission data: the rectangle a map is made with, what a stored
// parameters record may hold (and what it must not: a rectangle no later kind can be
// built in), the path key under two file names, and the mission's start lists with
// their truncation rule.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/Model.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace MapParamsTestLocal {

namespace {

// Takes the float's exact bit pattern through memcpy, so NaN, infinity and negative zero reach the
// body unchanged.
std::string F32(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return MapFileWriter::Le32(bits);
}

// The fixture's own writer leaves the key to be patched here. The key starts at byte 25: 4 bytes
// of signature, 1 of version, 16 of corners and 4 of flags. Only its first word is replaced, so
// guid0 = 0 gives a key whose first word is zero.
std::string ParamsBody(float x0, float y0, float x1, float y1, uint32_t flags, uint32_t guid0 = 0) {
    std::string body = MapFileWriter::ParamsBody(x0, y0, x1, y1, flags);
    const std::string g = MapFileWriter::Le32(guid0);
    body.replace(25, 4, g);
    return body;
}

// The name matters even where a test ignores the key, because the loader mixes it into the key
// words. The result is 1 for an accepted record and 0 for a refused one.
int Load(MapParams* params, const std::string& body, const char16_t* name = u"\u0101\u0100") {
    return MapParamsLoad(params, name, (uint32_t)body.size(), body.data());
}

// The expected corners follow from 3,072-unit chunks, with half of them, rounded down, on the
// negative side. 9,216 units are three chunks, so one lies below zero and two above (-3072 to
// 6144); 3,072 units are a single chunk, which goes wholly to the positive side (0 to 3072).
TEST(MapParams, InitPutsTheRectangleAroundTheOriginWithTheExtraChunkOnThePositiveSide) {
    struct Case {
        float dx, dy;
        float x0, y0, x1, y1;
    } cases[] = {
        {6144, 6144, -3072, -3072, 3072, 3072},
        {9216, 3072, -3072, 0, 6144, 3072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " x " << c.dy);
        MapParams p;
        // The fill makes a field that MapParamsInit leaves unwritten show up below, the key words
        // above all, which must come out as zero.
        memset(&p, 0xCD, sizeof(p));
        MapParamsInit(&p, MapDims{c.dx, c.dy});
        EXPECT_EQ(p.x0, c.x0);
        EXPECT_EQ(p.y0, c.y0);
        EXPECT_EQ(p.x1, c.x1);
        EXPECT_EQ(p.y1, c.y1);
        // Level 3 in the top byte together with the 0x20 mark, the same value that a stored
        // 0x03000000 has after loading.
        EXPECT_EQ(p.flags, 0x03000020u);
        for (uint32_t word : p.guid)
            EXPECT_EQ(word, 0u);
        EXPECT_EQ(ModelGetTextureLevel(), 1u);
    }
}

// The level is the top byte of the flags. A stored level 0 becomes 1 and also sets the texture
// level to 0; level 2 passes unchanged; levels 3 and 7 gain bit 0x20. Other bits survive, as
// 0x07000100 becoming 0x07000120 shows.
TEST(MapParams, LoadRaisesLevelZeroAndMarksHighLevels) {
    struct Case {
        uint32_t stored, loaded;
        unsigned textureLevel; // what a level-0 map sets; others leave it
    } cases[] = {
        {0x00000000, 0x01000000, 0},
        {0x02000001, 0x02000001, 1},
        {0x03000000, 0x03000020, 1},
        {0x07000100, 0x07000120, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.stored);
        // The texture level is state outside the record and outlives each load. Setting it to 1
        // here means that a 0 afterwards was set by this case's load, and that the first row's 0
        // does not carry over into the next.
        ModelSetTextureLevel(1);
        MapParams p = {};
        ASSERT_EQ(Load(&p, ParamsBody(-3072, -3072, 3072, 3072, c.stored)), 1);
        EXPECT_EQ(p.flags, c.loaded);
        EXPECT_EQ(ModelGetTextureLevel(), c.textureLevel);
    }
}

TEST(MapParams, ThePathKeyIsUnmaskedWithTheFileName) {
    // Only the first key word is stored as non-zero.
    const std::string body = ParamsBody(-3072, -3072, 3072, 3072, 0x03000000, 0x12345678);
    // Restates the loader's mask: the hash of the name without its first character, doubled, XORed
    // with the hash of the whole name. Each name must therefore have at least one character, or
    // name + 1 would point past its end.
    auto mask = [](const char16_t* name) { return (StrHashI(name + 1) * 2) ^ StrHashI(name); };
    for (const char16_t* name : {u"\u0101\u0100", u"\u0234\u0112\u0101"}) {
        MapParams a = {}, b = {};
        ASSERT_EQ(Load(&a, body, name), 1);
        ASSERT_EQ(Load(&b, body, name), 1);
        EXPECT_EQ(0, memcmp(a.guid, b.guid, sizeof(a.guid))) << "the same name, the same key";
        EXPECT_EQ(a.guid[0], 0x12345678u ^ mask(name));
        // The second word is stored as zero, and zero XOR mask is the mask itself, so this reads
        // the mask directly and shows that it is applied beyond the first word.
        EXPECT_EQ(a.guid[1], mask(name));
    }
    MapParams a = {}, b = {};
    Load(&a, body, u"\u0101\u0100");
    Load(&b, body, u"\u0234\u0112\u0101");
    EXPECT_NE(a.guid[0], b.guid[0]);
}

// A refused record leaves the caller's record as it was; a rectangle the partitions
// could not hold (more than 255 cells of 1,536 units a side), one that is inverted or
// not finite, or one with a corner beyond 16,777,216 units (where whole units stop being
// floats and the agent grid's numbers end), is refused with a logged line instead of
// ending the process later.
TEST(MapParams, BadBodiesAndUnusableRectanglesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A complete record is 41 bytes, the 25 before the key and 16 of key, which is why a 40-byte
    // cut is refused. Bytes after the 41st are ignored.
    const std::string good = ParamsBody(-3072, -3072, 3072, 3072, 0x03000000);
    std::string badSignature = good;
    badSignature[0] ^= 1;
    std::string badVersion = good;
    // Byte 4, straight after the signature, is the version.
    badVersion[4] = 3;
    // The sizes sit on the limits: 391,680 / 1,536 is exactly 255 cells and passes, while 400,000
    // / 1,536 is about 260 and does not. 16,777,218 is the next float after 16,777,216. The two
    // rows beyond that limit are less than 255 cells wide, so only the position of the corner can
    // refuse them. The logged field means the rectangle's own line, which refusals for size,
    // signature or version do not write.
    struct Case {
        const char* what;
        std::string body;
        int result;
        bool logged;
    } cases[] = {
        {"the older 16-byte form", good.substr(0, 16), 0, false},
        {"signature and version only", good.substr(0, 5), 0, false},
        {"one byte short", good.substr(0, 40), 0, false},
        {"empty", std::string(), 0, false},
        {"another signature", badSignature, 0, false},
        {"another version", badVersion, 0, false},
        {"bytes after the record", good + "xyz", 1, false},
        {"NaN corner", ParamsBody(nan, -3072, 3072, 3072, 0x03000000), 0, true},
        {"infinite corner", ParamsBody(-3072, -3072, inf, 3072, 0x03000000), 0, true},
        {"inverted x", ParamsBody(3072, -3072, -3072, 3072, 0x03000000), 0, true},
        {"empty y", ParamsBody(-3072, 3072, 3072, 3072, 0x03000000), 0, true},
        {"400,000 units wide", ParamsBody(-200000, -3072, 200000, 3072, 0x03000000), 0, true},
        {"391,680 units wide and high", ParamsBody(-195840, -195840, 195840, 195840, 0x03000000), 1, false},
        {"far from the origin", ParamsBody(262000, 0, 362000, 100000, 0x03000000), 1, false},
        {"corners at 16,777,216 units", ParamsBody(16385536, -16777216, 16777216, -16385536, 0x03000000), 1, false},
        {"a corner beyond 16,777,216 units", ParamsBody(16500000, 0, 16777218, 3072, 0x03000000), 0, true},
        {"beyond on the negative side", ParamsBody(-3072, -16800000, 3072, -16500000, 0x03000000), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        MapParams p;
        // With a known pattern in every byte, a field written before the refusal would differ from
        // the copy taken next.
        memset(&p, 0xAB, sizeof(p));
        MapParams before = p;
        EXPECT_EQ(Load(&p, c.body), c.result);
        if (!c.result) {
            EXPECT_EQ(0, memcmp(&p, &before, sizeof(p))) << "nothing half-read kept";
        }
        bool rectLogged = false;
        for (const std::string& line : g_logged)
            rectLogged = rectLogged || line.find("unusable rectangle") != std::string::npos;
        EXPECT_EQ(rectLogged, c.logged);
    }
}

// 600,000 units across is about 390 cells, over the limit of 255. The same body goes through both
// ways in: a direct load, which must return no map, and a conversion from the stripped stage,
// which must return 0 and leave its output empty.
TEST(MapParams, AMapWithAnUnusableRectangleFailsItsLoadAndItsConversion) {
    LogCapture log;
    const std::string bad = ParamsBody(-300000, -3072, 300000, 3072, 0x03000000);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const std::vector<uint8_t> bytes = MapFileWriter().Header().Body(MAP_KIND_PARAMS, bad).Bytes();
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"\u0101\u0100", (uint32_t)bytes.size(), bytes.data(), &progress),
              nullptr);
    const std::vector<uint8_t> stripped =
        MapFileWriter(MAP_STAGE_STRIP).Header().Body(MAP_KIND_PARAMS, bad).Bytes();
    TArray<uint8_t> out;
    EXPECT_EQ(MapDataConvert(u"\u0101\u0100", (uint32_t)stripped.size(), stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &out),
              0);
    EXPECT_EQ(out.Count(), 0u);
    bool chunkLogged = false;
    // One capture spans both calls, so the line may come from either. The text searched for leaves
    // the quote open, so it matches whatever follows "Map Parameters" in the chunk's name.
    for (const std::string& line : g_logged)
        chunkLogged = chunkLogged || line.find("corrupt chunk 'Map Parameters") != std::string::npos;
    EXPECT_TRUE(chunkLogged);
}

// ---- mission -------------------------------------------------------------------------------------
struct MissionBody {
    std::string bytes;
    // The fixed part is 29 bytes: 4 of signature, 1 of version (10), then three floats for the eye
    // and three for the target. The lists follow, each a 16-bit count and its records, added by
    // chained calls in the order the loader reads them.
    MissionBody() {
        bytes = MapFileWriter::Le32(0x40010020);
        bytes.push_back(10);
        for (float f : {100.0f, 200.0f, -3000.0f, 1.0f, 2.0f, 3.0f})
            bytes += F32(f);
    }
    // Writes the low byte first. The number is not tied to the records added after it, which lets
    // a test claim more than the body holds.
    MissionBody& Count(uint16_t n) {
        bytes.push_back((char)(n & 0xFF));
        bytes.push_back((char)(n >> 8));
        return *this;
    }
    // One record of list 0 or 1, 13 bytes: two whole-number coordinates, a signed angle byte and a
    // 32-bit value.
    MissionBody& Start(int32_t x, int32_t y, int8_t angle, uint32_t value) {
        bytes += MapFileWriter::Le32((uint32_t)x) + MapFileWriter::Le32((uint32_t)y);
        bytes.push_back((char)angle);
        bytes += MapFileWriter::Le32(value);
        return *this;
    }
    // One record of list 2, 8 bytes: two floats, with no angle or value.
    MissionBody& Point(float x, float y) {
        bytes += F32(x) + F32(y);
        return *this;
    }
};

// Copies a list out so that size and elements can be compared. The type is used as an index
// unchecked, so it must be below MAP_MISSION_START_TYPES.
std::vector<MapMissionStart> List(const MapMission& m, unsigned type) {
    return std::vector<MapMissionStart>(m.starts[type].Data(), m.starts[type].Data() + m.starts[type].Count());
}

TEST(MapMission, InitGivesOneZeroStartPerListAndTheDefaultView) {
    MapMission m;
    MapMissionInit(&m);
    for (unsigned type = 0; type < MAP_MISSION_START_TYPES; ++type) {
        ASSERT_EQ(List(m, type).size(), 1u);
        EXPECT_EQ(List(m, type)[0].x, 0.0f);
        EXPECT_EQ(List(m, type)[0].value, 0u);
    }
    EXPECT_EQ(m.viewEye[2], -7000.0f);
    EXPECT_EQ(m.viewTarget[1], 1.0f);
}

// Lists 0 and 1 store whole coordinates that come back as floats, while list 2 stores floats
// directly. The angle byte is scaled by pi / 127, so 127 gives pi and -64 gives about -1.58.
TEST(MapMission, LoadReadsTheViewAndTheThreeLists) {
    const std::string body = MissionBody()
                                 .Count(2)
                                 .Start(-500, 700, 127, 9)
                                 .Start(1, 2, -64, 0xFFFFFFFF)
                                 .Count(1)
                                 .Start(3, 4, 0, 5)
                                 .Count(1)
                                 .Point(1.5f, -2.5f)
                                 .bytes;
    MapMission m;
    ASSERT_EQ(MapMissionLoad(&m, (uint32_t)body.size(), body.data()), 1);
    EXPECT_EQ(m.viewEye[0], 100.0f);
    EXPECT_EQ(m.viewEye[2], -3000.0f);
    EXPECT_EQ(m.viewTarget[2], 3.0f);
    const auto l0 = List(m, 0), l1 = List(m, 1), l2 = List(m, 2);
    ASSERT_EQ(l0.size(), 2u);
    EXPECT_EQ(l0[0].x, -500.0f);
    EXPECT_EQ(l0[0].y, 700.0f);
    EXPECT_FLOAT_EQ(l0[0].angle, 3.14159265f);
    EXPECT_EQ(l0[0].value, 9u);
    EXPECT_FLOAT_EQ(l0[1].angle, -64 * 3.14159265f / 127);
    EXPECT_EQ(l0[1].value, 0xFFFFFFFFu);
    ASSERT_EQ(l1.size(), 1u);
    EXPECT_EQ(l1[0].value, 5u);
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2[0].x, 1.5f);
    EXPECT_EQ(l2[0].y, -2.5f);
    // The file has no angle or value for list 2, so the loader has to fill both with zero.
    EXPECT_EQ(l2[0].angle, 0.0f);
    EXPECT_EQ(l2[0].value, 0u);
}

TEST(MapMission, TruncatedListsKeepTheViewAndShortHeadersFail) {
    // List 0 claims 5 records; the body holds list 1's count where they would begin.
    const std::string overclaim = MissionBody().Count(5).Count(1).Start(7, 8, 0, 1).Count(0).bytes;
    MapMission m;
    ASSERT_EQ(MapMissionLoad(&m, (uint32_t)overclaim.size(), overclaim.data()), 1);
    EXPECT_EQ(m.viewEye[1], 200.0f);
    EXPECT_TRUE(List(m, 0).empty());
    ASSERT_EQ(List(m, 1).size(), 1u);
    EXPECT_EQ(List(m, 1)[0].x, 7.0f);

    // List 2 that does not fit is not read; the load still succeeds.
    const std::string shortList2 = MissionBody().Count(0).Count(0).Count(3).Point(1, 2).bytes;
    MapMission n;
    EXPECT_EQ(MapMissionLoad(&n, (uint32_t)shortList2.size(), shortList2.data()), 1);
    EXPECT_TRUE(List(n, 2).empty());

    const std::string header = MissionBody().bytes;
    // All three lengths fall short of the 29-byte fixed part, the last by a single byte. Unlike a
    // short list, a short header fails the load.
    for (size_t cut : {(size_t)0, (size_t)5, header.size() - 1}) {
        MapMission o;
        EXPECT_EQ(MapMissionLoad(&o, (uint32_t)cut, header.data()), 0) << cut;
    }
    MapMission o;
    EXPECT_EQ(MapMissionLoad(&o, (uint32_t)header.size(), header.data()), 1) << "no lists at all";
    std::string version = header;
    version[4] = 9;
    EXPECT_EQ(MapMissionLoad(&o, (uint32_t)version.size(), version.data()), 0);
}

// The facade's mission queries, on a map loaded from a file that carries a Mission.
TEST(MapMission, TheFacadeAnswersFromTheLoadedMap) {
    const std::string body = MissionBody().Count(1).Start(10, 20, 0, 3).Count(0).Count(0).bytes;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const std::vector<uint8_t> bytes = MapFileWriter().Header().Params().Body(MAP_KIND_MISSION, body).Bytes();
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"\u0101\u0100", (uint32_t)bytes.size(), bytes.data(), &progress);
    ASSERT_TRUE(map);
    // The facade calls below take no map argument and answer from this slot, so the map has to be
    // put there first.
    PropContextSetSlot(PROP_SLOT_MAP, map);
    float eye[3], target[3];
    MapGetMissionView(eye, target);
    EXPECT_EQ(eye[0], 100.0f);
    EXPECT_EQ(target[2], 3.0f);
    EXPECT_EQ(MapGetMissionStartCount(0), 1u);
    ASSERT_TRUE(MapGetMissionStart(0, 0));
    EXPECT_EQ(MapGetMissionStart(0, 0)->y, 20.0f);
    EXPECT_EQ(MapGetMissionStart(0, 1), nullptr) << "index == count";
    EXPECT_EQ(MapGetMissionStartCount(2), 0u);
    // The lists are numbered 0 to 2, so 3 is the first bad type. A bad type trips an assertion,
    // whereas an index past the end of a valid list is answered with null.
    EXPECT_ASSERT_DEATH(MapGetMissionStart(3, 0), "type < MAP_MISSION_START_TYPES");
    // Ends the map through the facade, so the pointer held in this test must not be used or
    // destroyed afterwards.
    MapDestroy();
    EXPECT_EQ(MapIsCreated(), 0);
}

} // namespace

} // namespace MapParamsTestLocal
