// The Collision and Locations chunks: the collision lines and their portal marks as the
// path builder gets them, bodies that do not hold what they claim refused, a conversion
// that copies a collision body it cannot parse and hands the path builder no lines, and
// the locations' two lists expanded from their Stripped records and loaded as read.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Locations/Locations.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MapServices.h"
#include "Base/Services/Riff.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/SoundChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace MapCollisionKindsTestLocal {

// One point of a line as CollisionBody writes it: two 32-bit coordinates and a flags byte, nine
// bytes in the chunk. The fields are written one by one, so the padding a compiler adds to the
// struct does not reach the body.
struct CwPoint {
    int32_t x, y;
    uint8_t flags;
};

std::string U32(uint32_t v) {
    return MapFileWriter::Le32(v);
}
// Low byte first: U16(2) gives the bytes 02 00. The string is built from a list of two chars, so a
// zero byte is kept as content and does not end it.
std::string U16(uint16_t v) {
    return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}
// The bits are copied with memcpy because reading a float through a uint32_t pointer breaks the
// language's aliasing rules; 1.0f comes out as 00 00 80 3F.
std::string F32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return U32(v);
}

// A collision body; total defaults to the points the lines hold.
std::string CollisionBody(const std::vector<std::vector<CwPoint>>& lines, int total = -1) {
    // The total is summed over the lines unless the caller passes one; a false total gives a body
    // whose header disagrees with its lines.
    unsigned points = 0;
    for (const auto& line : lines)
        points += (unsigned)line.size();
    // Nine bytes of header: the signature (4), a version byte of 0, the line count (2) and the
    // point total (2). The zero byte is made by count and value, since a literal holding just a
    // null would append nothing.
    std::string out = U32(COLL_SIGNATURE) + std::string(1, '\0') + U16((uint16_t)lines.size()) +
                      U16((uint16_t)(total >= 0 ? (unsigned)total : points));
    for (const auto& line : lines) {
        // The count is a single byte, so a line given to this helper may hold at most 255 points;
        // 256 would be written as 0.
        out.push_back((char)line.size());
        for (const CwPoint& p : line)
            out += U32((uint32_t)p.x) + U32((uint32_t)p.y) + std::string(1, (char)p.flags);
    }
    return out;
}

// The points as "x y flags portalId" lines and the portal points as "x y" words.
void Describe(CollisionData* coll, std::vector<std::string>* points, std::vector<std::string>* portals) {
    // The results are appended to the caller's vectors, which are not cleared, so several objects
    // can be described into one pair and checked together.
    TArray<PropCollisionPoint> collisionPoints;
    TArray<PropPortalPoint> portalPoints;
    CollGetCollisionData(coll, &collisionPoints, &portalPoints);
    char text[64];
    for (const PropCollisionPoint& p : collisionPoints) {
        // The chunk holds x, y and flags for a point and nothing else, so these three fields must
        // come out as zero, also for points that carry a portal mark.
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.layer, 0u);
        EXPECT_EQ(p.portalTarget, 0);
        snprintf(text, sizeof(text), "%g %g f%02x p%04x", p.x, p.y, p.flags, p.portalId);
        points->push_back(text);
    }
    for (const PropPortalPoint& p : portalPoints) {
        snprintf(text, sizeof(text), "%g %g", p.x, p.y);
        portals->push_back(text);
    }
}

// A marked point gives a portal pair, itself and the point after it, and takes the next id: 8000,
// then 8001; an unmarked one has 0. In the expected text a line's last point carries 02, and a
// mark of 1, 2 or 3 adds 0c, 14 or 1c, so a last point marked 3 reads 1e.
TEST(CollisionChunk, LinesGivePointsAndPortalPairs) {
    struct Case {
        const char* name;
        std::vector<std::vector<CwPoint>> lines;
        std::vector<std::string> points, portals;
    };
    const Case cases[] = {
        {"two consecutive portal points: two pairs sharing the second point",
         {{{0, 0, 1}, {10, 0, 2}, {20, 0, 0}}},
         {"0 0 f0c p8000", "10 0 f14 p8001", "20 0 f02 p0000"},
         {"0 0", "10 0", "10 0", "20 0"}},
        {"a mark on a line's last point ends at the next line's first; empty lines skipped",
         {{{-5, -6, 0}, {-10, 7, 3}}, {}, {{50, 60, 0}, {70, 80, 0}}},
         {"-5 -6 f00 p0000", "-10 7 f1e p8000", "50 60 f00 p0000", "70 80 f02 p0000"},
         {"-10 7", "50 60"}},
        {"a mark on the last point of the last line leaves an odd count",
         {{{0, 0, 0}, {1, 1, 0}}, {{2, 2, 0}, {3, 3, 1}}},
         {"0 0 f00 p0000", "1 1 f02 p0000", "2 2 f00 p0000", "3 3 f0e p8000"},
         {"3 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = CollisionBody(c.lines) + "trailing bytes are ignored";
        // The last argument of 1 has the lines parsed; the load further down passes 0 and gets an
        // object without them.
        CollisionData* coll = CollCreateFromData((uint32_t)body.size(), body.data(), 1);
        ASSERT_TRUE(coll);
        std::vector<std::string> points, portals;
        Describe(coll, &points, &portals);
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(portals, c.portals);
        CollDestroy(coll);
    }
    // A load's object is empty whatever the body; a null object gives nothing.
    CollisionData* empty = CollCreateFromData(3, "abc", 0);
    // Three bytes are fewer than the nine-byte header, so this object can exist only because its
    // body was not parsed.
    ASSERT_TRUE(empty);
    std::vector<std::string> points, portals;
    Describe(empty, &points, &portals);
    Describe(nullptr, &points, &portals);
    EXPECT_TRUE(points.empty() && portals.empty());
    CollDestroy(empty);
}

// Each body breaks the layout in one place. The good one has 28 bytes: 9 of header, a count byte
// and two points of 9. The cut at 8 leaves the header a byte short; the cut at 19 falls right
// after the first one-point line (9 + 1 + 9), where the second line's count would stand.
TEST(CollisionChunk, BodiesThatDoNotHoldTheirCountsAreRefused) {
    const std::string good = CollisionBody({{{1, 2, 0}, {3, 4, 0}}});
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"shorter than the header", good.substr(0, 8)},
        {"another signature", "x" + good.substr(1)},
        {"version 1", good.substr(0, 4) + "\x01" + good.substr(5)},
        {"more points in the lines than the total", CollisionBody({{{1, 2, 0}, {3, 4, 0}}, {{5, 6, 0}}}, 2)},
        {"a point cut short", good.substr(0, good.size() - 1)},
        {"a line's count missing", CollisionBody({{{1, 2, 0}}, {{3, 4, 0}}}).substr(0, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The copy ends at the body's last byte, without the terminating null that a std::string
        // keeps behind its content, so the parser gets just the bytes it is told about.
        std::vector<uint8_t> exact(c.body.begin(), c.body.end());
        EXPECT_EQ(CollCreateFromData((uint32_t)exact.size(), exact.data(), 1), nullptr);
        EXPECT_FALSE(g_logged.empty());
    }
}

// What a later kind's conversion (the path data's, in the map) finds of the collision
// lines, recorded by a stand-in row.
std::vector<std::string> s_pathSaw;
// Kept beside s_pathSaw because an empty list of points does not tell a missing collision object
// from one without lines.
bool s_collisionPresent;
// Stands in for the Sound kind's conversion handler. Collision comes before Sound in the order of
// kinds, so by the time this runs the state already holds the parsed lines, or null if they could
// not be parsed. It leaves the output array alone and returns 1 for success.
int RecordPathBloat(unsigned stage, unsigned, uint32_t, const void*, const char16_t*, MapBloatState* state,
                    MsProgress*, TArray<uint8_t>*) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    s_collisionPresent = state->collision != nullptr;
    std::vector<std::string> portals;
    Describe((CollisionData*)state->collision, &s_pathSaw, &portals);
    return 1;
}

// The bytes are copied into the string before the chunk is unlocked and the container closed, as
// the pointer belongs to the open container. A container that does not open also reads as
// "<absent>".
std::string ChunkOf(const TArray<uint8_t>& file, uint32_t id) {
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, file.Count(), file.Data());
    uint32_t bytes = 0;
    const void* data = riff ? RiffChunkLock(riff, id, &bytes) : nullptr;
    std::string body = data ? std::string((const char*)data, bytes) : "<absent>";
    if (data)
        RiffChunkUnlock(riff, id);
    if (riff)
        HandleClose(riff);
    return body;
}

TEST(CollisionKind, AConversionCopiesTheBodyAndParsesItForThePathBuilder) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"a good body", CollisionBody({{{7, 8, 0}, {9, 10, 0}}}), {"7 8 f00 p0000", "9 10 f02 p0000"}},
        {"more points than the total", CollisionBody({{{7, 8, 0}, {9, 10, 0}}}, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row starts as a copy of the real Sound row with one handler exchanged, so Sound
        // still loads as usual when the converted map is read back.
        MapChunkInfo row = *MapDataGetChunkInfo(MAP_KIND_SOUND);
        row.bloat = RecordPathBloat;
        const MapChunkInfo previous = MapDataSwapChunkInfo(MAP_KIND_SOUND, row);
        // Both records are process-wide, so they are cleared for each case; otherwise the points
        // of the first case would still be there in the second.
        s_pathSaw.clear();
        s_collisionPresent = false;
        const std::string file = MapFileWriter(MAP_STAGE_STRIP)
                                     .Header()
                                     .Params()
                                     .Body(MAP_KIND_COLLISION, c.body)
                                     .Body(MAP_KIND_SOUND, SoundChunkWriter().Bytes())
                                     .String();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        TArray<uint8_t> out;
        LogCapture log;
        const int converted = MapDataConvert(u"\u0101\u0100", (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT,
                                             MAP_STAGE_BLOAT, &progress, &out);
        MapDataSwapChunkInfo(MAP_KIND_SOUND, previous);
        ASSERT_EQ(converted, 1);
        EXPECT_EQ(ChunkOf(out, MapFileWriter::Id(MAP_KIND_COLLISION, 0, 2)), c.body) << "copied unchanged";
        // A body that cannot be parsed leaves the state's collision pointer null while the
        // conversion as a whole still returns 1.
        EXPECT_EQ(s_collisionPresent, !c.seen.empty());
        EXPECT_EQ(s_pathSaw, c.seen);

        // The converted map loads with an empty collision object.
        MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"\u0101\u0100", out.Count(), out.Data(), &progress);
        ASSERT_TRUE(map);
        std::vector<std::string> points, portals;
        Describe((CollisionData*)map->collision, &points, &portals);
        EXPECT_TRUE(points.empty());
        MapDataDestroy(map);
    }
}

// ---- requests of the wrong side ---------------------------------------------------------------------
std::vector<std::string> s_asserted;
// Returning true lets the asserting function run on, so a test can check both the assertion's text
// and the value returned after it.
bool KeepGoing(const char* expression, const char*, unsigned) {
    s_asserted.push_back(expression);
    return true;
}

// The handlers run while the cases array is being built. A braced list is evaluated from left to
// right, so the n-th recorded assertion belongs to the n-th case.
TEST(CollisionKind, WrongSideRequestsAreReportedAndFail) {
    const ErrAssertHook previous = ErrSetAssertHook(KeepGoing);
    const std::string body = CollisionBody({{{1, 2, 0}}});
    MapBloatState state = {};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapContext* map = MapDataCreate(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
    ASSERT_TRUE(map);
    TArray<uint8_t> out;
    struct Case {
        const char* name;
        int result;
        const char* asserted;
    };
    // Cleared after the map is created and right before the cases, so that the record holds the
    // assertions of the five calls alone.
    s_asserted.clear();
    const Case cases[] = {
        {"server collision data", MapCollisionKindBloat(MAP_STAGE_BLOAT, MAP_TYPE_SERVER, (uint32_t)body.size(),
                                                        body.data(), nullptr, &state, &progress, &out),
         "Cannot bloat server collision data"},
        {"server locations", MapLocationsKindBloat(MAP_STAGE_BLOAT, MAP_TYPE_SERVER, 3, "abc", nullptr, &state,
                                                   &progress, &out),
         "Only servers can bloat server maps"},
        {"server props", MapPropsKindBloat(MAP_STAGE_BLOAT, MAP_TYPE_SERVER, 3, "abc", nullptr, &state, &progress, &out),
         "Only servers can bloat server maps"},
        {"props of a server map loaded", MapPropsKindLoad(MAP_STAGE_BLOAT, u"m", MAP_TYPE_SERVER, 3, "abc", nullptr,
                                                          nullptr, map),
         "Only clients can bloat client maps"},
        {"collision data at the Stripped stage", MapCollisionKindLoad(MAP_STAGE_STRIP, u"m", MAP_TYPE_CLIENT, 3,
                                                                      "abc", nullptr, nullptr, map),
         "No valid case for switch variable 'stage'"},
    };
    // Restored before the ASSERT below, which would otherwise return with KeepGoing still
    // installed.
    ErrSetAssertHook(previous);
    // One assertion for each call: a handler that asserted twice or not at all would shift the
    // pairs compared in the loop.
    ASSERT_EQ(s_asserted.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].result, 0);
        EXPECT_EQ(s_asserted[i], cases[i].asserted);
    }
    // The output array and the state are shared by the three conversion calls, so one look
    // afterwards covers them all.
    EXPECT_EQ(out.Count(), 0u) << "nothing written";
    EXPECT_EQ(state.collision, nullptr);
    MapDataDestroy(map);
}

// ---- locations -------------------------------------------------------------------------------------
std::string LocHeader() {
    return U32(LOC_SIGNATURE) + U32(LOC_VERSION);
}
// Eleven bytes: two floats, a byte for the angle and a 16-bit value. The Bloated form of the same
// record is four floats, 16 bytes.
std::string StrippedRecord(float x, float y, uint8_t angle, uint16_t value) {
    return F32(x) + F32(y) + std::string(1, (char)angle) + U16(value);
}
// A Bloated list is a tag byte, a 32-bit size and that many bytes. The Stripped form has no size:
// its tag is followed directly by the count and the records.
std::string BloatedField(unsigned tag, const std::string& content) {
    return std::string(1, (char)tag) + U32((uint32_t)content.size()) + content;
}

// The angle byte is multiplied by 0.024543693 and the value by 0.99998474, so 64 becomes about
// 1.5708 and 65535 about 65534. The end tag FF is a lone byte in the Stripped body but gains a
// size of 0 in the Bloated one.
TEST(LocationsChunk, StrippedRecordsBloatToWholeFloats) {
    const std::string stripped = LocHeader() + "\x01" + U16(2) + StrippedRecord(1.5f, -2.5f, 64, 65535) +
                                 StrippedRecord(3, 4, 255, 0) + std::string(1, '\0') + U16(1) +
                                 StrippedRecord(-7, 8, 1, 1) + "\xFF";
    TArray<uint8_t> out;
    // A byte already in the buffer shows that the conversion appends; the comparison below starts
    // at offset 1 to skip it.
    ArrayAdd(&out, (uint8_t)0xAB);
    ASSERT_EQ(LocBloatData((uint32_t)stripped.size(), stripped.data(), &out), 1);
    const std::string bloated((const char*)out.Data() + 1, out.Count() - 1);
    const std::string expected =
        LocHeader() +
        BloatedField(1, U16(2) + F32(1.5f) + F32(-2.5f) + F32(64 * 0.024543693f) + F32(65535 * 0.99998474f) +
                            F32(3) + F32(4) + F32(255 * 0.024543693f) + F32(0)) +
        BloatedField(0, U16(1) + F32(-7) + F32(8) + F32(0.024543693f) + F32(0.99998474f)) + BloatedField(0xFF, "");
    EXPECT_EQ(bloated, expected);

    Locations* locations = LocCreateFromData((uint32_t)bloated.size(), bloated.data());
    ASSERT_TRUE(locations);
    unsigned count0 = 0, count1 = 0;
    // Lists are fetched by their tag and not by their place in the body: tag 1 was written first,
    // yet index 0 gives the single record at (-7, 8).
    const LocRecord* list0 = LocGetList(locations, 0, &count0);
    const LocRecord* list1 = LocGetList(locations, 1, &count1);
    ASSERT_EQ(count0, 1u);
    ASSERT_EQ(count1, 2u);
    EXPECT_EQ(list0[0].x, -7.0f);
    EXPECT_EQ(list1[0].angle, 64 * 0.024543693f);
    EXPECT_EQ(list1[0].value, 65535 * 0.99998474f);
    LocDestroy(locations);
}

// Both readers need the end tag and lists that fit. The overlong Bloated list claims two records,
// 32 bytes, where its field holds 16; the cut Stripped record has 10 of its 11 bytes.
TEST(LocationsChunk, MalformedBodiesFail) {
    const std::string record = F32(1) + F32(2) + F32(3) + F32(4);
    struct Case {
        const char* name;
        std::string body;
        bool bloated;
    };
    const Case cases[] = {
        {"a Bloated tag 2", LocHeader() + BloatedField(2, U16(0)) + BloatedField(0xFF, ""), true},
        {"a Bloated body without its end", LocHeader() + BloatedField(0, U16(1) + record), true},
        {"a Bloated list longer than its field", LocHeader() + BloatedField(0, U16(2) + record) + BloatedField(0xFF, ""),
         true},
        {"a Bloated version 1", U32(LOC_SIGNATURE) + U32(1) + BloatedField(0xFF, ""), true},
        {"a Stripped tag 2", LocHeader() + "\x02" + U16(0) + "\xFF", false},
        {"a Stripped list cut short", LocHeader() + "\x01" + U16(1) + StrippedRecord(1, 2, 3, 4).substr(0, 10), false},
        {"a Stripped body without its end", LocHeader() + "\x01" + U16(0), false},
        {"a short header", LocHeader().substr(0, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<uint8_t> exact(c.body.begin(), c.body.end());
        if (c.bloated) {
            EXPECT_EQ(LocCreateFromData((uint32_t)exact.size(), exact.data()), nullptr);
        } else {
            TArray<uint8_t> out;
            EXPECT_EQ(LocBloatData((uint32_t)exact.size(), exact.data(), &out), 0);
            EXPECT_EQ(out.Count(), 0u) << "the buffer is left as it was";
        }
        EXPECT_FALSE(g_logged.empty());
    }

    // Through the map: the chunk is reported corrupt and no map is made.
    LogCapture log;
    // Reuses the body with tag 2, now as the Locations chunk of an otherwise good map, to show
    // that one corrupt kind fails the whole load.
    const std::string file = MapFileWriter()
                                 .Header()
                                 .Params()
                                 .Body(MAP_KIND_LOCATIONS, cases[0].body)
                                 .String();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"\u0101\u0100", (uint32_t)file.size(), file.data(), &progress), nullptr);
    bool reported = false;
    // A search within the line, because the message begins with the map's name, which this test
    // does not spell out.
    for (const std::string& line : g_logged)
        reported = reported || line.find("corrupt chunk 'Locations Bloated Data'") != std::string::npos;
    EXPECT_TRUE(reported);
}

} // namespace MapCollisionKindsTestLocal
