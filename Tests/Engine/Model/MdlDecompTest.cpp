// The expansion of delivered model files: the codes, the geometry and skeleton
// chunks against the writer's independent expanded form, the failure report, the
// merge of animation files, the incremental mode and the pictures.
#include "Engine/Model/MdlDecompLocal.h"
#include "Tests/Engine/Model/MdlLoadFixture.h"
#include "Tests/Fixtures/ChunkFileWriter.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace MdlDecompTestLocal {

namespace {

// Runs the model expansion on bytes that a test writer packs from an in-memory description, and
// compares the result byte for byte with the expanded form that the same writer builds from that
// description. Most cases start from Plain(), change one thing, and go through Expand(), which
// stores its results as streams under a file id; Stream() reads them back and Chunk() cuts one
// piece out of the container. Code and single-chunk tests call the decoders directly. Failures are
// checked through the log as well as the return value, so tests that loop over cases clear
// s_severities first. Merge tests must install their archive before expanding the model that lists
// its files.
constexpr uint32_t kId = 0x4321;

// The sample without reduction factors, so the writer's expanded form is exact.
MdlDesc Plain() {
    // The sample is copied fresh on each call, so a test can change its description without
    // affecting the next one.
    MdlDesc d = MdlDescSample();
    d.geometry.header.lodError1 = d.geometry.header.lodError2 = 0;
    // Dropping the factors is not enough: the sample's own reduced index lists go too, leaving
    // level 0 as the one list each geoset brings.
    for (auto& g : d.geometry.geosets)
        g.levels[1].clear(), g.levels[2].clear();
    return d;
}

// Overwrites four bytes in place, lowest byte first, so 0x10000 becomes 00 00 01 00. The string is
// not grown: at + 4 must not exceed its size.
void Patch32(std::string* s, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*s)[at + i] = (char)(value >> (8 * i));
}

class MdlDecompTest : public MdlLoadFixture {
protected:
    // Reads one stored stream whole. A stream that does not exist and one that cannot be opened
    // give different marker texts, so a failed comparison shows which of the two happened; a
    // stream that locks to null reads as "".
    static std::string Stream(uint32_t id, uint8_t stream) {
        if (!FileArchiveExists(nullptr, id, stream))
            return "<missing>";
        char16_t path[4];
        FileIdToPathStream(path, id, stream);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_READ, &error);
        if (!file)
            return "<unopened>";
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // The bytes are copied while the lock is held, because the pointer must not be used after
        // FileUnlock. A null lock yields an empty string and is not unlocked, but the handle is
        // closed either way.
        std::string out(data ? (const char*)data : "", data ? bytes : 0);
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // A null state asks for the whole expansion in one call, pictures included. The result is
    // false as soon as one chunk failed, even though the streams of the other chunks are still
    // written.
    static bool Expand(uint32_t id, const std::string& packed) {
        return ModelBloatFile(id, (uint32_t)packed.size(), packed.data(), nullptr);
    }
    // Counts log lines, not occurrences: a line holding the text twice adds one. The total runs
    // from the last clearing of s_severities, so loops that expect an exact number clear it on
    // each turn.
    static unsigned Count(const std::string& text) {
        unsigned n = 0;
        for (const auto& line : s_severities)
            n += line.second.find(text) != std::string::npos;
        return n;
    }
    // The expanded chunk of a container, "" when absent.
    static std::string Chunk(const std::string& file, uint32_t id) {
        // Bytes that do not open as a container, such as the "<missing>" text from Stream(), and a
        // chunk of length 0 also give "". A comparison with "" therefore cannot tell these cases
        // from an absent chunk.
        HRiff riff = RiffOpen(0, (uint32_t)file.size(), file.data());
        if (!riff)
            return "";
        uint32_t bytes = 0;
        const void* data = RiffChunkLock(riff, id, &bytes);
        std::string out(data ? (const char*)data : "", data ? bytes : 0);
        if (data)
            RiffChunkUnlock(riff, id);
        HandleClose(riff);
        return out;
    }
};

// ---- codes -------------------------------------------------------------------------------------

TEST(MdlDecompCodes, DeltaDeltaTimesDecodeAndFailWithTheirLevels) {
    // The level in the message is the number of bytes read before the input ran out, except that
    // an empty input fails without a parse error. The first byte carries 6 bits and the next three
    // 7 each, 27 together, so the fifth has room for 5: 32 there would be 32 << 27, one past 32
    // bits. In the last case the step of 5 is followed by one of -2, which would take the time
    // from 5 back to 3; a falling time is refused as level 5.
    const struct {
        const char* what;
        std::string bytes;
        uint32_t count;
        int ok;
        const char* message;
    } cases[] = {
        {"two values", MdlEncodeTimes({5, 1000000}), 2, 1, nullptr},
        {"largest magnitude", MdlEncodeTimes({0xFFFFFFFFu}), 1, 1, nullptr},
        {"fifth byte 32", std::string("\xC0\xFF\xFF\xFF\x20", 5), 1, 0, "parse error lvl(4)"},
        {"byte 1 missing", std::string("\xC0", 1), 1, 0, "parse error lvl(0)"},
        {"byte 2 missing", std::string("\xC0\x80", 2), 1, 0, "parse error lvl(1)"},
        {"byte 3 missing", std::string("\xC0\x80\x80", 3), 1, 0, "parse error lvl(2)"},
        {"byte 4 missing", std::string("\xC0\x80\x80\x80", 4), 1, 0, "parse error lvl(3)"},
        {"byte 0 missing", std::string(), 1, 0, nullptr},
        {"5 then 3", std::string("\x45\x07", 2), 2, 0, "parse error lvl(5)"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // One word more than the count, filled with a pattern, shows whether the decoder writes
        // past the values it was asked for.
        std::vector<uint32_t> out(c.count + 1, 0xEEEEEEEE);
        uint32_t* o = out.data();
        const uint8_t* in = (const uint8_t*)c.bytes.data();
        const uint8_t* start = in;
        // Both pointers are passed by address and move forward as values are decoded, which is why
        // the start of the input is kept separately.
        EXPECT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&o, &in, start + c.bytes.size(), c.count), c.ok) << c.what;
        EXPECT_EQ(out[c.count], 0xEEEEEEEEu) << c.what << ": nothing written past the count";
        // Positions are checked on success only, where input and output must both be used up
        // exactly. Nothing is required of them after a failure.
        if (c.ok) {
            EXPECT_EQ(in, start + c.bytes.size()) << c.what;
            EXPECT_EQ(o, out.data() + c.count) << c.what;
        }
        // All lines are joined because one failure can log more than one: the falling time gives
        // both its level and a line with the values.
        std::string all;
        for (const auto& line : g_logged)
            all += line + "\n";
        if (c.message) {
            EXPECT_NE(all.find(c.message), std::string::npos) << c.what << all;
        } else {
            EXPECT_EQ(all.find("parse error"), std::string::npos) << c.what << all;
        }
        if (std::string(c.what) == "5 then 3") {
            EXPECT_NE(all.find("ExpandUnsignedDeltaDeltaVLEToDword() decomp error 3 5 0 7"), std::string::npos) << all;
        }
    }
    // The table checks success and positions but not the decoded numbers, so the two-value input
    // is decoded again here for its values.
    const std::string two = MdlEncodeTimes({5, 1000000});
    uint32_t values[2];
    uint32_t* o = values;
    const uint8_t* in = (const uint8_t*)two.data();
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&o, &in, in + two.size(), 2));
    EXPECT_EQ(values[0], 5u);
    EXPECT_EQ(values[1], 1000000u);
}

TEST(MdlDecompCodes, AngleCodesDecodeAndFailWithTheirLevels) {
    // An angle code is a change to the previous value, modulo 65536. Its first byte holds 6 bits
    // of magnitude, a subtract bit and a continue bit; the second holds 7 bits and the third 3. FF
    // FF 07 is thus 63 + (127 << 6) + (7 << 13) = 65535 to subtract, and from 10 that wraps to 11.
    // A third byte of 8 would be 8 << 13 = 65536, which no longer fits, and fails as level 3.
    const struct {
        std::string bytes;
        uint16_t previous;
        int ok;
        uint16_t value;
        const char* message;
    } cases[] = {
        {MdlEncodeAngles({40000}), 0, 1, 40000, nullptr},
        {std::string("\x41", 1), 0, 1, 65535, nullptr}, // subtract wraps
        {std::string("\xFF\xFF\x07", 3), 10, 1, (uint16_t)(10 - 0xFFFF), nullptr},
        {std::string("\x80\x80\x08", 3), 0, 0, 0, "parse error lvl(3)"},
        {std::string(), 0, 0, 0, "parse error lvl(0)"},
        {std::string("\x80", 1), 0, 0, 0, "parse error lvl(1)"},
        {std::string("\x80\x80", 2), 0, 0, 0, "parse error lvl(2)"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        uint16_t value = 0;
        const uint8_t* in = (const uint8_t*)c.bytes.data();
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&in, in + c.bytes.size(), &value, c.previous), c.ok) << c.message;
        // The output value is compared only for a code that decoded; for a failing one the result
        // and the message are what count.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        if (c.message) {
            // This has to stop the test when nothing was logged, since back() on an empty vector
            // is undefined.
            ASSERT_FALSE(g_logged.empty());
            EXPECT_NE(g_logged.back().find(std::string("ExpandSignedDeltaVLEToWord() ") + c.message),
                      std::string::npos);
        }
    }
}

TEST(MdlDecompCodes, PackedNormalsDecodeToTheEdgesOfTheRange) {
    float n[3];
    // u maps 0 to -1 and 65535 to 1. v has only 15 bits for its coordinate, as bit 15 is the sign
    // of z, so its middle is 16383 where that of u is 32767. With both in the middle, x and y are
    // nearly 0 and z is left with nearly the full length.
    ModelDecodePackedNormal(0, 16383, n);
    EXPECT_FLOAT_EQ(n[0], -1.0f);
    ModelDecodePackedNormal(65535, 16383, n);
    EXPECT_FLOAT_EQ(n[0], 1.0f);
    ModelDecodePackedNormal(32767, 0x8000 | 16383, n);
    EXPECT_LT(n[2], -0.99f) << "bit 15 of v makes z negative";
    ModelDecodePackedNormal(32767, 16383, n);
    EXPECT_GT(n[2], 0.99f);
    // Both coordinates are -1, so x² + y² is 2 and nothing is left for z² in a unit vector. The
    // decoder reports this through its return value.
    EXPECT_FALSE(ModelDecodePackedNormal(0, 0, n)) << "(-1, -1) cannot be a unit vector";
}

// A reference quaternion from M = X · Y · Z, written in double precision.
void ReferenceQuat(const uint16_t code[3], double q[4]) {
    double c[3], s[3];
    for (int k = 0; k < 3; ++k) {
        // The 16-bit range spans a full turn from -π to π with both ends included. No code gives
        // exactly 0: 32767 comes out at -π / 65535, about -0.00005.
        const double a = code[k] * (2 * M_PI / 65535) - M_PI;
        c[k] = cos(a), s[k] = sin(a);
    }
    // Rows of X · Y · Z.
    const double m[9] = {c[1] * c[2],
                         c[1] * s[2],
                         -s[1],
                         s[0] * s[1] * c[2] - c[0] * s[2],
                         s[0] * s[1] * s[2] + c[0] * c[2],
                         s[0] * c[1],
                         c[0] * s[1] * c[2] + s[0] * s[2],
                         c[0] * s[1] * s[2] - s[0] * c[2],
                         c[0] * c[1]};
    // Any correct quaternion of m; compared up to sign.
    const double w = sqrt(std::max(0.0, 1 + m[0] + m[4] + m[8])) / 2;
    // Each magnitude comes from the diagonal alone. Rounding can push a sum that should be 0
    // slightly below it, and the max keeps sqrt from returning NaN.
    const double x = sqrt(std::max(0.0, 1 + m[0] - m[4] - m[8])) / 2;
    const double y = sqrt(std::max(0.0, 1 - m[0] + m[4] - m[8])) / 2;
    const double z = sqrt(std::max(0.0, 1 - m[0] - m[4] + m[8])) / 2;
    // The diagonal loses the signs. m[5] - m[7] equals 4wx, and as w is taken as positive it has
    // the sign of x; the other two differences do the same for y and z.
    q[0] = copysign(x, m[5] - m[7]);
    q[1] = copysign(y, m[6] - m[2]);
    q[2] = copysign(z, m[1] - m[3]);
    q[3] = w;
}

TEST(MdlDecompCodes, RotationKeysAreTheQuaternionsOfXYZWithSignContinuity) {
    const uint16_t codes[][3] = {{32767, 32767, 32767}, {0, 65535, 40000}, {1000, 20000, 60000},
                                 {50000, 100, 32000},   {16384, 49151, 8}, {32767, 32767, 100}};
    for (const auto& code : codes) {
        float q[4];
        double r[4];
        ModelAnglesToQuat(code, q);
        ReferenceQuat(code, r);
        // q and -q are the same rotation, so a negative dot product means the decoder chose the
        // opposite sign. The comparison then negates its result instead of failing.
        const double dot = q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3];
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(dot < 0 ? -q[j] : q[j], r[j], 1e-6) << code[0] << " " << code[1] << " " << code[2];
    }
    // Through the skeleton: a key that would flip is negated against the one before.
    MdlDesc d = Plain();
    // The first key is almost no rotation, while codes of 100 and 50 lie close to -π. Near a half
    // turn w is almost 0, which is where the sign of a quaternion easily changes from one key to
    // the next.
    d.skeleton.bones[0].rotations = {{0, {32767, 32767, 32767}}, {10, {32767, 32767, 100}}, {20, {100, 32767, 50}}};
    MdlOut out;
    MdlSkelBloat result;
    const std::string packed = MdlWriteSkeletonPacked(d);
    // The skeleton is expanded without a source container, so there is no list of animation files
    // to merge and the output depends on these bytes alone.
    ASSERT_TRUE(ModelBloatSkeleton(u"\x01\x02\x03", nullptr, (const uint8_t*)packed.data(), (uint32_t)packed.size(),
                                   &out, &result));
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), MdlWriteSkeletonExpanded(d).bytes);
    MdlSkelWalk walk;
    ASSERT_TRUE(MdlWalkSkeleton(out.bytes.data(), (uint32_t)out.Size(), &walk));
    // The keys begin after two bone records of 16 bytes each, so this is the first bone, whose
    // rotations were replaced above.
    const uint8_t* keys = out.bytes.data() + walk.sections[MDL_SS_BONES].offset + 2 * 16;
    const uint16_t nT = (uint16_t)(keys[0] | keys[1] << 8);
    // Steps over three 16-bit counts, nT entries of 16 bytes and the three rotation times of 4
    // bytes. The quaternions need not lie on a float boundary there, hence the memcpy into q
    // below.
    const uint8_t* quats = keys + 6 + 16 * nT + 4 * 3;
    // Starting from the identity puts a condition on the first key as well: its w must not be
    // negative. After that each key is compared with the one before it.
    float last[4] = {0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        float q[4];
        memcpy(q, quats + 16 * k, 16);
        EXPECT_GE(q[0] * last[0] + q[1] * last[1] + q[2] * last[2] + q[3] * last[3], 0.0f) << "key " << k;
        memcpy(last, q, 16);
    }
}

// ---- whole files -------------------------------------------------------------------------------

TEST_F(MdlDecompTest, EveryChunkExpandsToTheWritersExpandedFileOnEveryRun) {
    const MdlDesc d = Plain();
    const std::string packed = MdlWritePackedFile(d);
    // The second run finds the streams of the first already stored under the same id, and has to
    // replace them with identical bytes.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        s_severities.clear();
        EXPECT_TRUE(Expand(kId, packed));
        EXPECT_EQ(Stream(kId, MDL_STREAM_EXPANDED), MdlWriteExpandedFile(d));
        EXPECT_EQ(Stream(kId, MDL_STREAM_COLLISION), MdlWriteCollisionFile(d));
        EXPECT_EQ(Stream(kId, MDL_STREAM_PICTURE), MdlWritePictureChunk(d.picture));
        EXPECT_EQ(Count("Model Decomp failed"), 0u);
    }
    // Each section switched off alone still matches.
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s) {
        // A new copy on each turn means exactly one section is off at a time. The second id is
        // used for all of these, so each expansion overwrites the last while the full result under
        // kId stays.
        MdlDesc one = Plain();
        MdlDescClearGeomSection(&one.geometry, s);
        EXPECT_TRUE(Expand(kId + 1, MdlWritePackedFile(one))) << MdlGeomSectionName(s);
        EXPECT_EQ(Stream(kId + 1, MDL_STREAM_EXPANDED), MdlWriteExpandedFile(one)) << MdlGeomSectionName(s);
    }
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s) {
        MdlDesc one = Plain();
        MdlDescClearSkelSection(&one.skeleton, s);
        EXPECT_TRUE(Expand(kId + 1, MdlWritePackedFile(one))) << MdlSkelSectionName(s);
        EXPECT_EQ(Stream(kId + 1, MDL_STREAM_EXPANDED), MdlWriteExpandedFile(one)) << MdlSkelSectionName(s);
    }
}

TEST_F(MdlDecompTest, AFailingChunkIsReportedWithItsChecksumAndTheOtherChunksAreWritten) {
    MdlDesc d = Plain();
    // One light more than the four that a geometry chunk may hold, which makes this chunk fail and
    // no other.
    d.geometry.lights.resize(5, d.geometry.lights[0]);
    const std::string packed = MdlWritePackedFile(d);
    EXPECT_FALSE(Expand(kId, packed));
    const std::string geometry = MdlWriteGeometryPacked(d);
    // The checksum is worked out here independently, over the bytes of the chunk alone and not the
    // whole file. The loop variable has to be unsigned: a signed char of 0x80 or more would be
    // sign-extended and change the upper bits.
    uint32_t checksum = 0xA20B56F5;
    for (unsigned char c : geometry)
        checksum = (checksum ^ c ^ (uint32_t)(c << 2)) << 1;
    char line[200];
    snprintf(line, sizeof line, "Model Decomp failed on '0x004321' chunk 3000 size %u flags 8000",
             (unsigned)geometry.size());
    EXPECT_EQ(SeverityOf(line), 2);
    snprintf(line, sizeof line, "checksum %x", checksum);
    EXPECT_EQ(SeverityOf(line), 2);
    // The expanded stream exists although the expansion returned false. It lacks the failed
    // geometry chunk, while its neighbours are the same as in a good run.
    const std::string expanded = Stream(kId, MDL_STREAM_EXPANDED);
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_GEOMETRY), "");
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_SKELETON), MdlWriteSkeletonExpanded(d).bytes);
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_TEXTURES), MdlWriteNameList(d.textures, false));
    EXPECT_EQ(Stream(kId, MDL_STREAM_COLLISION), MdlWriteCollisionFile(d));
}

TEST_F(MdlDecompTest, SmallChunksThatBreakTheirRulesFailAlone) {
    // Copies the value as it lies in memory, so the chunks built from it match the file format on
    // a little-endian machine.
    auto u32 = [](uint32_t v) { return std::string((const char*)&v, 4); };
    // Each case names the packed chunk, the id and stream where its expanded form would appear,
    // and the bytes expected there. A good name list loses one of its two leading words. Collision
    // records that declare 2 entries but bring 16 bytes fail, while a count of 0 is accepted and
    // written. Plane sets differ: a count of 0 fails, yet a chunk of only 4 bytes succeeds and
    // produces nothing.
    const struct {
        const char* what;
        uint32_t id;
        std::string bytes;
        bool ok;
        uint32_t expandedId;
        uint8_t stream;
        std::string expanded;
    } cases[] = {
        {"name list of version 2", 3003, u32(2) + u32(0), false, 4005, 2, ""},
        {"name list of 3 bytes", 3004, "abc", false, 4006, 2, ""},
        {"name list of version 1", 3008, u32(1) + u32(1) + std::string("a\0\0\0", 4), true, 4013, 2,
         u32(1) + std::string("a\0\0\0", 4)},
        {"opaque block of version 3", 3006, u32(3) + "x", false, 4009, 2, ""},
        {"collision records of version 1", 3002, u32(1) + u32(0), false, 4004, 11, ""},
        {"collision records shorter than their count", 3002, u32(2) + u32(2) + std::string(16, 'r'), false, 4004, 11,
         ""},
        {"no collision records", 3002, u32(2) + u32(0), true, 4004, 11, u32(2) + u32(0)},
        {"plane sets with a count of 0", 3007, u32(1) + u32(0), false, 4011, 11, ""},
        {"plane sets past the end", 3007, u32(1) + u32(1) + u32(0) + u32(2) + std::string(16, 'p'), false, 4011, 11,
         ""},
        {"a plane-set chunk of 4 bytes", 3007, u32(1), true, 4011, 11, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_severities.clear();
        // The container holds this one chunk, so the return value and the failure line can only
        // come from it.
        const std::string file = ChunkFileWriter(MDL_RIFF_TYPE).Chunk(c.id, c.bytes).String();
        EXPECT_EQ(Expand(kId, file), c.ok);
        char line[100];
        snprintf(line, sizeof line, "Model Decomp failed on '0x004321' chunk %u size %u flags 0", c.id,
                 (unsigned)c.bytes.size());
        // Exactly one line is wanted for a failure, which also catches a chunk that is reported
        // twice.
        EXPECT_EQ(Count(line), c.ok ? 0u : 1u);
        EXPECT_EQ(Chunk(Stream(kId, c.stream), c.expandedId), c.expanded);
        const std::string header = Chunk(Stream(kId, MDL_STREAM_COLLISION), MDL_CHUNK_COLLISION_HEADER);
        EXPECT_EQ(header, u32(1) + u32(0) + u32(0)) << "the collision header is always written";
    }
}

TEST_F(MdlDecompTest, CountsAtTheirLimitsSucceedAndOneMoreFailsTheChunk) {
    // Resizing works in both directions: the cases with one light or two geosets set that count as
    // well, so only the other number is near its limit.
    auto geometry = [](MdlDesc& d, unsigned lights, unsigned geosets) {
        d.geometry.lights.resize(lights, d.geometry.lights[0]);
        d.geometry.geosets.resize(geosets, d.geometry.geosets[1]);
    };
    // Four lights and 254 geosets are the largest accepted counts, and each is paired with the
    // next number up, which must fail the chunk.
    const struct {
        const char* what;
        unsigned lights, geosets;
        bool ok;
    } cases[] = {{"4 lights", 4, 2, true},
                 {"5 lights", 5, 2, false},
                 {"254 geosets", 1, 254, true},
                 {"255 geosets", 1, 255, false}};
    for (const auto& c : cases) {
        MdlDesc d = Plain();
        geometry(d, c.lights, c.geosets);
        const std::string packed = MdlWriteGeometryPacked(d);
        MdlOut out;
        uint32_t flags = 0;
        EXPECT_EQ(ModelBloatGeometry((const uint8_t*)packed.data(), (uint32_t)packed.size(), &out, &flags), c.ok)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), MdlWriteGeometryExpanded(d).bytes) << c.what;
        }
    }
    // Counts the expanded header cannot hold fail their chunk instead of being cut.
    MdlDesc d = Plain();
    std::string skeleton = MdlWriteSkeletonPacked(d);
    MdlSkelWalk unused;
    (void)unused;
    MdlDesc tracks = Plain();
    // 256 is the first count that does not fit into a byte; cut to 8 bits it would become 0 and
    // the tracks would vanish silently.
    tracks.skeleton.floatTracks.assign(256, tracks.skeleton.floatTracks[0]);
    const std::string many = MdlWriteSkeletonPacked(tracks);
    MdlOut out;
    MdlSkelBloat result;
    EXPECT_FALSE(
        ModelBloatSkeleton(u"\x01\x02\x03", nullptr, (const uint8_t*)many.data(), (uint32_t)many.size(), &out, &result))
        << "256 float tracks";
    // The same description is shortened by one track, so the count is the only difference between
    // the refused and the accepted chunk.
    tracks.skeleton.floatTracks.resize(255);
    const std::string most = MdlWriteSkeletonPacked(tracks);
    // A fresh output and not the one handed to the refused call, so nothing left behind by that
    // call can reach this one.
    out = MdlOut{};
    EXPECT_TRUE(
        ModelBloatSkeleton(u"\x01\x02\x03", nullptr, (const uint8_t*)most.data(), (uint32_t)most.size(), &out, &result))
        << "255 float tracks";
    // 65,536 light animations: the count alone is enough to refuse.
    std::string lightAnims;
    {
        MdlDesc one = Plain();
        // Clearing the section and then setting its flag again gives a section that is present
        // with no entries. Its count is therefore in the file and can be overwritten.
        MdlDescClearGeomSection(&one.geometry, MDL_GS_LIGHT_ANIMS);
        one.geometry.section[MDL_GS_LIGHT_ANIMS] = true;
        lightAnims = MdlWriteGeometryPacked(one);
        // 48 + 4 + 56 puts the light animation count at byte 108. The sum relies on the sample
        // having two lights of 28 bytes and has to change with it.
        const size_t at = 48 + 4 + 2 * 28; // header, light count, two lights
        Patch32(&lightAnims, at, 0x10000);
        // Adds the 1,572,864 bytes that 65,536 entries of 24 bytes would need. Without them the
        // chunk could be refused for being too short, and the test would say nothing about the
        // count.
        lightAnims.append(65536 * 24, '\0');
    }
    out = MdlOut{};
    uint32_t flags = 0;
    EXPECT_FALSE(ModelBloatGeometry((const uint8_t*)lightAnims.data(), (uint32_t)lightAnims.size(), &out, &flags));
}

TEST_F(MdlDecompTest, ShortChunksExpandToNothingAndDamagedOnesFailWithoutReadingOutside) {
    MdlOut out;
    uint32_t flags = 7;
    const std::string four(4, '\x26');
    // A chunk of four bytes counts as empty: both expansions succeed and append nothing to the
    // output they share here.
    EXPECT_TRUE(ModelBloatGeometry((const uint8_t*)four.data(), 4, &out, &flags));
    MdlSkelBloat result;
    EXPECT_TRUE(ModelBloatSkeleton(u"\x01\x02\x03", nullptr, (const uint8_t*)four.data(), 4, &out, &result));
    EXPECT_TRUE(out.bytes.empty());
    // Every cut of both chunks fails (heap copies, so ASan sees any read past the end).
    const MdlDesc d = Plain();
    for (const std::string& whole : {MdlWriteGeometryPacked(d), MdlWriteSkeletonPacked(d)}) {
        const bool isGeometry = whole == MdlWriteGeometryPacked(d);
        // Starts at 5 because shorter chunks succeed. The step of 3 visits 5, 8, 11, 14 and so on,
        // which covers every remainder modulo 4 and so also cuts inside 4-byte fields.
        for (size_t cut = 5; cut < whole.size(); cut += 3) {
            // The copy holds exactly the cut bytes. Reading from the whole string instead would
            // find valid data after the cut, and an overrun would go unnoticed.
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + (long)cut);
            MdlOut o;
            const bool ok =
                isGeometry ? ModelBloatGeometry(bytes.data(), (uint32_t)cut, &o, &flags)
                           : ModelBloatSkeleton(u"\x01\x02\x03", nullptr, bytes.data(), (uint32_t)cut, &o, &result);
            EXPECT_FALSE(ok) << (isGeometry ? "geometry" : "skeleton") << " cut at " << cut;
        }
    }
}

TEST_F(MdlDecompTest, TextureCoordinateRunsThatEndEarlyFailTheGeoset) {
    // Geosets alone: the one geoset (3 vertices, tangents and bitangents, 2 sets of
    // coordinates, 6 entries) starts right after the header and the count.
    MdlDesc d = Plain();
    // With every other section off, the offset of the run table can be written down as a plain
    // sum.
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
        if (s != MDL_GS_GEOSETS)
            MdlDescClearGeomSection(&d.geometry, s);
    d.geometry.header.blitSlotFlag = 0;
    d.geometry.geosets = {d.geometry.geosets[1]};
    std::string packed = MdlWriteGeometryPacked(d);
    // The sum is 162. The last term covers normal, tangent and bitangent of three vertices at 4
    // bytes each; the assertion below stops the test if the layout or the sample moves the runs.
    const size_t runs = 48 + 4 + 32 + 3 * 2 + 3 * 12 + 3 * 3 * 4;
    // u integer parts 0 0 1 | 0 0 1: four runs of 2, 1, 2, 1.
    ASSERT_EQ(packed.substr(runs, 12), std::string("\x04\x00\x02\x00\x02\x00\x01\x00\x02\x00\x01\x00", 12));
    MdlOut out;
    uint32_t flags = 0;
    // The unchanged chunk must expand first, so that a failure in the loop can be put down to the
    // one changed byte.
    ASSERT_TRUE(ModelBloatGeometry((const uint8_t*)packed.data(), (uint32_t)packed.size(), &out, &flags));
    // Run lengths start at runs + 4, and the fourth lies 6 bytes further on. Shortening the first
    // from 2 to 1 gives 1 + 1 + 2 + 1 = 5 entries where 6 are needed, and the geoset fails. A
    // length of 0 does not mean an empty run: it lasts until the entries are used up, so it
    // succeeds in the first place as well as in the last.
    const struct {
        const char* what;
        size_t at;
        char length;
        bool ok;
    } cases[] = {
        {"the first run one shorter: the runs cover 5 of 6 entries", runs + 4, 1, false},
        {"the last run of length 0 never ends", runs + 4 + 6, 0, true},
        {"the first run of length 0 takes every entry", runs + 4, 0, true},
    };
    for (const auto& c : cases) {
        std::string damaged = packed;
        damaged[c.at] = c.length;
        std::vector<uint8_t> bytes(damaged.begin(), damaged.end()); // exact size, for ASan
        out = MdlOut{};
        EXPECT_EQ(ModelBloatGeometry(bytes.data(), (uint32_t)bytes.size(), &out, &flags), c.ok) << c.what;
    }
}

TEST_F(MdlDecompTest, ReducedLevelsAreKeptOnlyBelowNineTenthsOfTheIndices) {
    // A curved 8 x 8 grid with locked corners: a large error limit collapses most of it,
    // a tiny one nothing.
    MdlDesc d = Plain();
    // The height 0.3 (x² + y²) bends the surface, so removing a vertex costs a measurable error.
    // On a flat grid even the tiny limit could be met by a reduction.
    MdlDescGeoset grid;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            grid.vertices.push_back(
                {{(float)x, (float)y, 0.3f * (float)(x * x + y * y)}, {32767, 0x8000 | 16383}, {}, {}});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // Each cell gives the triangles a c b and b c e; the first cell has 0 8 1 and 1 8 9.
            // The 7 x 7 cells make 98 triangles, which are the 294 indices expected below.
            const uint16_t a = (uint16_t)(y * 8 + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + 8),
                           e = (uint16_t)(a + 9);
            grid.levels[0].insert(grid.levels[0].end(), {a, c, b, b, c, e});
        }
    // One run of 64 puts all the vertices into a single group with one bone.
    grid.groupRuns = {64};
    grid.groupBones = {1};
    grid.boneTable = {0};
    // The indices are the corners (0, 0), (7, 0), (0, 7) and (7, 7). Each entry is 12 bytes with
    // the vertex index in the first, which is enough for a grid of 64.
    for (uint8_t corner : {0, 7, 56, 63})
        grid.locked.push_back({corner, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    d.geometry.geosets = {grid};
    const struct {
        float error;
        bool reduced;
    } cases[] = {{1e-9f, false}, {1000.0f, true}};
    for (const auto& c : cases) {
        // Only the first factor changes between the cases. The second stays 0, so no further
        // reduction is asked for at level 2.
        d.geometry.header.lodError1 = c.error;
        d.geometry.header.lodError2 = 0;
        const std::string packed = MdlWriteGeometryPacked(d);
        MdlOut out;
        uint32_t flags = 0;
        ASSERT_TRUE(ModelBloatGeometry((const uint8_t*)packed.data(), (uint32_t)packed.size(), &out, &flags));
        MdlGeomWalk walk;
        ASSERT_TRUE(MdlWalkGeometry(out.bytes.data(), (uint32_t)out.Size(), &walk));
        MdlGeoset h;
        MdlRecordLoad(out.bytes.data() + walk.sections[MDL_GS_GEOSETS].offset, &h);
        EXPECT_EQ(h.indices[0], 294u);
        if (c.reduced) {
            // Nine tenths of 294 is 264.6, so a reduced level has at most 264 indices. It must
            // also keep some triangles, and only whole ones.
            EXPECT_LT(h.indices[1], 0.9 * 294) << "a level that drops more than a tenth is kept";
            EXPECT_GT(h.indices[1], 0u);
            EXPECT_EQ(h.indices[1] % 3, 0u);
        } else {
            // A level that is not kept repeats the index count of the level before it, so it is
            // never stored as empty.
            EXPECT_EQ(h.indices[1], 294u) << "a level that keeps nine tenths or more is not";
        }
        EXPECT_EQ(h.indices[2], h.indices[1]) << "no second factor";
    }
}

TEST_F(MdlDecompTest, AClothRecordTheClothExpansionRefusesFailsTheGeometryChunkOnly) {
    MdlDesc d = Plain();
    d.geometry.cloths[0].record.vertices = 200; // more than its bytes hold
    EXPECT_FALSE(Expand(kId, MdlWritePackedFile(d)));
    // The cloth record has no failure line of its own: the whole geometry chunk is reported, once,
    // and then left out of the file.
    EXPECT_EQ(Count("Model Decomp failed on '0x004321' chunk 3000"), 1u);
    const std::string expanded = Stream(kId, MDL_STREAM_EXPANDED);
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_GEOMETRY), "");
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_SKELETON), MdlWriteSkeletonExpanded(d).bytes);
}

// ---- the merge ---------------------------------------------------------------------------------

class MdlDecompMergeTest : public MdlDecompTest {
protected:
    // An animation file: its own sequences, the model's signatures and bone count.
    static MdlDesc Anim(std::vector<MdlPackedSequence> sequences) {
        // Built from the same description as the model, so signatures and bone count match and the
        // file is accepted for merging. A test that wants a refusal changes one of them
        // afterwards.
        MdlDesc a = Plain();
        a.skeleton.sequences = std::move(sequences);
        a.skeleton.sounds.clear();
        a.skeleton.seqEvents = {{1, 7}, {2, 8}};
        // Every sequence gets both events, whatever event range the caller wrote, so callers can
        // leave those two fields at 0.
        for (auto& s : a.skeleton.sequences)
            s.firstEvent = 0, s.endEvent = 2;
        return a;
    }
    void Add(CArchiveBuilder* builder, uint32_t id, const MdlDesc& d) { MdlAddToArchive(builder, id, d); }
    std::vector<MdlSequence> Sequences(const std::string& file, MdlSkelHeaderEx* header = nullptr) {
        const std::string chunk = Chunk(file, MDL_CHUNK_SKELETON);
        MdlSkelWalk walk;
        // A value-returning function cannot use the ASSERT macros, which return without a value;
        // this one records the failure and goes on.
        EXPECT_TRUE(MdlWalkSkeleton(chunk.data(), (uint32_t)chunk.size(), &walk));
        std::vector<MdlSequence> out(walk.header.sequences);
        // Sequence records are 23 bytes, packed without padding. Most start at odd places, so they
        // are loaded through MdlRecordLoad and not through a cast pointer.
        for (size_t i = 0; i < out.size(); ++i)
            MdlRecordLoad((const uint8_t*)chunk.data() + walk.sections[MDL_SS_SEQUENCES].offset + 23 * i, &out[i]);
        if (header)
            *header = walk.header;
        return out;
    }
};

TEST_F(MdlDecompMergeTest, TheFileListedFirstWinsEachSequenceIdAndTheNamesAreRecorded) {
    MdlDesc model = Plain();
    model.animFiles = {PseudoPath(0x501), PseudoPath(0x502)};
    CArchiveBuilder builder;
    // The ids overlap on purpose: 10 is also in the model and 30 is in both files. The differing
    // end values show later whose copy was taken.
    Add(&builder, 0x501, Anim({{10, 0, 5, 0, 0, 9.0f, 0}, {30, 0, 7, 0, 0, 3.0f, 0}}));
    Add(&builder, 0x502, Anim({{30, 0, 8, 0, 0, 4.0f, 0}, {40, 0, 9, 0, 0, 5.0f, 0}}));
    UseArchive(builder);
    EXPECT_TRUE(Expand(kId, MdlWritePackedFile(model)));
    const std::string expanded = Stream(kId, MDL_STREAM_EXPANDED);
    MdlSkelHeaderEx header;
    const std::vector<MdlSequence> s = Sequences(expanded, &header);
    ASSERT_EQ(s.size(), 4u);
    // The merged sequences come out in order of id. Skeleton 0 is the model itself, and a merged
    // file has its place in the list plus one.
    const uint32_t ids[] = {10, 20, 30, 40};
    const uint8_t skeletons[] = {0, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].id, ids[i]);
        EXPECT_EQ(s[i].skeleton, skeletons[i]) << "id " << ids[i];
    }
    EXPECT_EQ(s[0].end, 1000u) << "the model's own sequence 10 wins over the first file's";
    EXPECT_EQ(s[2].end, 7u) << "the first file's 30 wins over the second's";
    // Events renumbered: model 10 has two, 20 one; each file's sequence two.
    EXPECT_EQ(s[1].firstEvent, 2);
    EXPECT_EQ(s[2].firstEvent, 3);
    EXPECT_EQ(s[3].endEvent, 7);
    EXPECT_EQ(header.seqEvents, 7u);
    MdlNameList names;
    const std::string list = Chunk(expanded, MDL_CHUNK_ANIM_FILES);
    ASSERT_TRUE(MdlReadNameList(list.data(), (uint32_t)list.size(), false, &names));
    EXPECT_EQ(list, MdlWriteNameList({PseudoPath(0x501), PseudoPath(0x502)}, false));
}

TEST_F(MdlDecompMergeTest, DiskNamesResolveAgainstTheirListerAndAreKeptRelativeToTheModel) {
    // <dir>/anims/walk.mdl lists "run.mdl", which lies beside it, not beside the model.
    ASSERT_EQ(mkdir((TestTempDir() + "/anims").c_str(), 0755), 0);
    MdlDesc walk = Anim({{70, 0, 5, 0, 0, 1.0f, 0}});
    walk.animFiles = {u"run.mdl"};
    const MdlDesc run = Anim({{71, 0, 6, 0, 0, 1.0f, 0}});
    // The file is in expanded form but also carries a packed name list, which is how walk.mdl
    // comes to list a file of its own.
    ASSERT_TRUE(TestWriteFile(
        TestTempDir() + "/anims/walk.mdl",
        MdlWriteExpandedFileWith(walk, MDL_CHUNK_PACKED_ANIM_FILES, MdlWriteNameList(walk.animFiles, true))));
    ASSERT_TRUE(TestWriteFile(TestTempDir() + "/anims/run.mdl", MdlWriteExpandedFile(run)));
    // A decoy where "run.mdl" would resolve against the model's folder instead.
    ASSERT_TRUE(TestWriteFile(TestTempDir() + "/run.mdl", MdlWriteExpandedFile(Anim({{72, 0, 7, 0, 0, 1.0f, 0}}))));
    // One animation file comes from the archive and the others from disk, so both kinds of name
    // pass through the same merge.
    CArchiveBuilder builder;
    Add(&builder, 0x501, Anim({{60, 0, 5, 0, 0, 1.0f, 0}}));
    UseArchive(builder);

    MdlDesc model = Plain();
    model.animFiles = {PseudoPath(0x501), u"anims\\walk.mdl"};
    const std::string packed = MdlWritePackedFile(model);
    // Opened without a copy, so the container refers to the bytes of packed. That string has to
    // stay alive and unchanged until the handle is closed.
    HRiff source = RiffOpen(RIFF_CREATE_NOCOPY, (uint32_t)packed.size(), packed.data());
    ASSERT_TRUE(source);
    const std::string skeleton = MdlWriteSkeletonPacked(model);
    // The model path is absolute here, which gives the disk names a folder to be resolved against
    // and later made relative to.
    const std::u16string top = Wide(TestTempDir() + "/model.mdl");
    MdlOut out;
    MdlSkelBloat result;
    EXPECT_TRUE(ModelBloatSkeleton(top.c_str(), source, (const uint8_t*)skeleton.data(), (uint32_t)skeleton.size(),
                                   &out, &result));
    HandleClose(source);
    EXPECT_EQ(Count("PathIsRelative"), 0u) << "relative names under an absolute model path are what the format expects";
    EXPECT_EQ(Count("failed to combine"), 0u);
    // PathMakeRelative writes a name below the model's folder with a leading ".\\".
    const std::vector<std::u16string> stored = {PseudoPath(0x501), u".\\anims\\walk.mdl", u".\\anims\\run.mdl"};
    EXPECT_EQ(result.mergedNames, stored) << "pseudo-paths as listed, disk names relative to the model file";
    const std::string chunk(out.bytes.begin(), out.bytes.end());
    // The expansion returned a bare chunk, while Sequences() expects a whole file, so it is
    // wrapped in a container first.
    const std::vector<MdlSequence> s =
        Sequences(ChunkFileWriter(MDL_RIFF_TYPE).Chunk(MDL_CHUNK_SKELETON, chunk).String());
    std::vector<std::pair<uint32_t, int>> idAndSkeleton;
    for (const MdlSequence& q : s)
        idAndSkeleton.push_back({q.id, q.skeleton});
    const std::vector<std::pair<uint32_t, int>> expected = {{10, 0}, {20, 0}, {60, 1}, {70, 2}, {71, 3}};
    EXPECT_EQ(idAndSkeleton, expected) << "run.mdl came from anims/, not from the decoy beside the model";

    // Through the whole expansion the model is named by its pseudo-path, which has no
    // folder: a disk name is logged and resolved as it stands, and chunk 4008 keeps
    // the pseudo-path entries and the disk name in the order they were merged.
    const std::string cwd = TestTempDir() + "/anims";
    // The working directory belongs to the whole process, so it is saved and put back; otherwise
    // later tests with relative paths would run in the wrong folder.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    MdlDesc listed = Plain();
    listed.animFiles = {u"run.mdl", PseudoPath(0x501)};
    s_severities.clear();
    // This check only records a failure and continues, so the change back to the previous
    // directory below still takes place.
    EXPECT_TRUE(Expand(kId, MdlWritePackedFile(listed)));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(SeverityOf("!PathIsRelative(modelFileName)"), 2);
    const std::string expanded = Stream(kId, MDL_STREAM_EXPANDED);
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_ANIM_FILES), MdlWriteNameList({u"run.mdl", PseudoPath(0x501)}, false));
}

TEST_F(MdlDecompMergeTest, FilesThatDoNotMatchAreSkippedWithTheirReason) {
    // Each file breaks exactly one condition, so the logged reason can be matched to it. The
    // fourth case names an id that is not in the archive.
    MdlDesc signature = Anim({{50, 0, 5, 0, 0, 1.0f, 0}});
    signature.skeleton.header.modelSignature = 1;
    MdlDesc bones = Anim({{51, 0, 5, 0, 0, 1.0f, 0}});
    bones.skeleton.bones.pop_back();
    MdlDesc vis = Anim({{52, 0, 5, 0, 0, 1.0f, 0}});
    vis.skeleton.header.visSignature = 2;
    CArchiveBuilder builder;
    Add(&builder, 0x601, signature);
    Add(&builder, 0x602, bones);
    Add(&builder, 0x603, vis);
    UseArchive(builder);
    const struct {
        uint32_t id;
        const char* reason;
    } cases[] = {{0x601, "MdlBloat: Model signatures differ"},
                 {0x602, "MdlBloat: Animation counts differ"},
                 {0x603, "MdlBloat: Vis signatures differ"},
                 {0x699, "MdlBloat: unable to find anim file 0x699"}};
    for (const auto& c : cases) {
        s_severities.clear();
        MdlDesc model = Plain();
        model.animFiles = {PseudoPath(c.id)};
        EXPECT_TRUE(Expand(kId, MdlWritePackedFile(model))) << "the merge never fails the chunk";
        EXPECT_EQ(SeverityOf(c.reason), 2) << c.reason;
        char line[64];
        snprintf(line, sizeof line, "failed to combine skeleton %#08x", c.id);
        EXPECT_EQ(SeverityOf(line), 2) << c.reason;
        // A skipped file leaves no trace in the output: the bytes equal those of a model that
        // lists nothing, without a chunk of merged names.
        EXPECT_EQ(Stream(kId, MDL_STREAM_EXPANDED), MdlWriteExpandedFile(Plain())) << "as if nothing were listed";
    }
}

TEST_F(MdlDecompMergeTest, AFileListingItsListerIsMergedOnce) {
    MdlDesc a = Anim({{60, 0, 5, 0, 0, 1.0f, 0}});
    MdlDesc b = Anim({{61, 0, 5, 0, 0, 1.0f, 0}});
    // The two files list each other, and the second also lists the model. Without a record of what
    // was merged, following the lists would not end.
    a.animFiles = {PseudoPath(0x702)};
    b.animFiles = {PseudoPath(0x701), PseudoPath(kId)};
    CArchiveBuilder builder;
    Add(&builder, 0x701, a);
    Add(&builder, 0x702, b);
    // The model is in the archive as well, so its id can be found there; it must be recognised as
    // already merged instead of being added to itself.
    Add(&builder, kId, Plain());
    UseArchive(builder);
    MdlDesc model = Plain();
    model.animFiles = {PseudoPath(0x701), PseudoPath(0x701)};
    EXPECT_TRUE(Expand(kId, MdlWritePackedFile(model)));
    EXPECT_EQ(Count("already merged"), 3u) << "0x701 again from the model, then 0x701 and the model from 0x702";
    const std::string expanded = Stream(kId, MDL_STREAM_EXPANDED);
    EXPECT_EQ(Chunk(expanded, MDL_CHUNK_ANIM_FILES), MdlWriteNameList({PseudoPath(0x701), PseudoPath(0x702)}, false));
    // The model's two sequences plus one from each file. A second merge of 0x701 would show up in
    // the log count and the name list above.
    EXPECT_EQ(Sequences(expanded).size(), 4u);
}

TEST_F(MdlDecompMergeTest, CombinedEventsPast255LeaveTheSequencesThatDoNotFitWithoutEvents) {
    // The model's two sequences hold 3 events; each file adds one sequence of 100.
    CArchiveBuilder builder;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 3; ++i) {
        MdlDesc a = Anim({{100 + i, 0, 5, 0, 0, 1.0f, 0}});
        // Each file's single sequence covers all of its 100 events. The running total is 3, 103,
        // 203 and then 303, and the last no longer fits an event index of one byte.
        a.skeleton.seqEvents.assign(100, {i, (uint8_t)(i + 1)});
        a.skeleton.sequences[0].endEvent = 100;
        Add(&builder, 0x800 + i, a);
        names.push_back(PseudoPath(0x800 + i));
    }
    UseArchive(builder);
    MdlDesc model = Plain();
    model.animFiles = names;
    EXPECT_TRUE(Expand(kId, MdlWritePackedFile(model)));
    EXPECT_EQ(Count("combines more than 255 sequence events"), 1u);
    MdlSkelHeaderEx header;
    const std::vector<MdlSequence> s = Sequences(Stream(kId, MDL_STREAM_EXPANDED), &header);
    // The third file's sequence is still present; it loses its events and not its place, and its
    // range is empty at 203, where the combined events end.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[2].firstEvent, 3);
    EXPECT_EQ(s[2].endEvent, 103);
    EXPECT_EQ(s[3].endEvent, 203);
    EXPECT_EQ(s[4].firstEvent, s[4].endEvent) << "the third file's sequence would end at 303";
    EXPECT_EQ(s[4].firstEvent, 203);
    EXPECT_EQ(header.seqEvents, 203u);
}

TEST_F(MdlDecompMergeTest, AtMost255FilesAreMergedSinceASequenceNamesItsSkeletonInAByte) {
    CArchiveBuilder builder;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 256; ++i) {
        MdlDesc a = Anim({{1000 + i, 0, 5, 0, 0, 1.0f, 0}});
        // The events are removed so that the limit on combined events cannot interfere with the
        // limit on files.
        a.skeleton.seqEvents.clear();
        a.skeleton.sequences[0].endEvent = 0;
        Add(&builder, 0x900 + i, a);
        names.push_back(PseudoPath(0x900 + i));
    }
    UseArchive(builder);
    MdlDesc model = Plain();
    model.animFiles = names;
    EXPECT_TRUE(Expand(kId, MdlWritePackedFile(model)));
    char line[80];
    // The format pads to eight characters including the 0x, so the last of the 256 files, 0x900 +
    // 255, is logged as 0x0009ff.
    snprintf(line, sizeof line, "more than 255 animation files, '%#08x' not merged", 0x900 + 255);
    EXPECT_EQ(SeverityOf(line), 2);
    EXPECT_EQ(Count("not merged"), 1u);
    const std::vector<MdlSequence> s = Sequences(Stream(kId, MDL_STREAM_EXPANDED));
    // The last file accepted is the one with i = 254, whose sequence is 1254. Its skeleton number
    // is 255, the largest a byte holds, because 0 stands for the model.
    ASSERT_EQ(s.size(), 2u + 255);
    EXPECT_EQ(s.back().id, 1000u + 254);
    EXPECT_EQ(s.back().skeleton, 255);
}

TEST_F(MdlDecompMergeTest, SoundEventsBindToTheirSequencesOrToAnySequence) {
    MdlDesc model = Plain();
    // No sequence of the model has the id 999, so this event has nothing to bind to.
    model.skeleton.sounds.push_back({5, 999, 0, 0, 1.0f, {0, 0, 0}});
    EXPECT_TRUE(Expand(kId, MdlWritePackedFile(model)));
    EXPECT_EQ(SeverityOf("Model (0x004321): Sound effect missing sequence 999:0"), 2);
    const std::string chunk = Chunk(Stream(kId, MDL_STREAM_EXPANDED), MDL_CHUNK_SKELETON);
    MdlSkelWalk walk;
    ASSERT_TRUE(MdlWalkSkeleton(chunk.data(), (uint32_t)chunk.size(), &walk));
    ASSERT_EQ(walk.header.soundEvents, 3u) << "the missing one is dropped";
    // The section starts with one 32-bit sequence index per sound event, 12 bytes for three,
    // followed by records of 18 bytes. The third record is therefore at 12 + 2 * 18 = 48, and its
    // first field is the start time.
    const uint8_t* p = (const uint8_t*)chunk.data() + walk.sections[MDL_SS_SOUND_EVENTS].offset;
    EXPECT_EQ(MdlLoadU32(p), 0u);
    EXPECT_EQ(MdlLoadU32(p + 4), 1u);
    EXPECT_EQ(MdlLoadU32(p + 8), MDL_SOUND_ANY_SEQUENCE_INDEX);
    EXPECT_EQ(MdlLoadU32(p + 12 + 2 * 18), 0u) << "an any-sequence event starts at time 0";
}

// ---- incremental mode and pictures -------------------------------------------------------------

TEST_F(MdlDecompTest, AFileWithPicturesNeedsTwoStepsAndAPlainFileOne) {
    MdlDesc d = Plain();
    d.picture2 = "SECOND";
    const std::string packed = MdlWritePackedFile(d);
    // The caller's state carries the progress between calls: 0 starts a file, any other value
    // after a call means one more is due, and the last call sets it back to 0. The first step
    // leaves the pictures unwritten.
    uintptr_t state = 0;
    EXPECT_TRUE(ModelBloatFile(kId, (uint32_t)packed.size(), packed.data(), &state));
    EXPECT_NE(state, 0u);
    EXPECT_EQ(Stream(kId, MDL_STREAM_EXPANDED), MdlWriteExpandedFile(d));
    EXPECT_EQ(Stream(kId, MDL_STREAM_PICTURE), "<missing>");
    // The second call is given a fresh copy: nothing of the first buffer is kept.
    const std::string copy = packed;
    EXPECT_TRUE(ModelBloatFile(kId, (uint32_t)copy.size(), copy.data(), &state));
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(Stream(kId, MDL_STREAM_PICTURE), MdlWritePictureChunk(d.picture));
    EXPECT_EQ(Stream(kId, MDL_STREAM_PICTURE2), MdlWritePictureChunk(d.picture2));

    MdlDesc plain = Plain();
    // Only the container type is changed. With this type the file is finished in a single call, so
    // the state is 0 straight away.
    plain.riffType = MDL_RIFF_TYPE;
    const std::string two = MdlWritePackedFile(plain);
    EXPECT_TRUE(ModelBloatFile(kId + 1, (uint32_t)two.size(), two.data(), &state));
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(Stream(kId + 1, MDL_STREAM_EXPANDED), MdlWriteExpandedFile(plain));
    // Another container type writes nothing and is no failure.
    const std::string other = ChunkFileWriter(3).Chunk(3000, "x").String();
    EXPECT_TRUE(ModelBloatFile(kId + 2, (uint32_t)other.size(), other.data(), &state));
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(Stream(kId + 2, MDL_STREAM_EXPANDED), "<missing>");
}

TEST_F(MdlDecompTest, UnpackingPicturesFromAnEmptyStreamIsLogged) {
    // Nothing was stored under this id, so there is no packed file to take pictures from; the
    // result is 0 and the id appears in the log in hexadecimal.
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x777), 0);
    EXPECT_EQ(SeverityOf("IMdlDecompUnpackUiImpostor: unable to lock file 777"), 2);
    const MdlDesc d = Plain();
    // The packed file has to be in its stream beforehand, because unpacking is given only the id
    // and finds the bytes itself.
    WriteStream(0x778, MDL_STREAM_PACKED, MdlWritePackedFile(d));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x778), 1);
    EXPECT_EQ(Stream(0x778, MDL_STREAM_PICTURE), MdlWritePictureChunk(d.picture));
    EXPECT_EQ(Stream(0x778, MDL_STREAM_PICTURE2), "<missing>");
}

// Writes the seed corpora of the model_bloat and model_vle fuzz targets with the model
// file writer. Disabled in normal runs; regenerate with
//   Tests_Engine_Model --gtest_also_run_disabled_tests --gtest_filter='*WriteDecompFuzzSeeds'
TEST(MdlDecompSeeds, DISABLED_WriteDecompFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    // Stops before the null pointer would be turned into a string, which is undefined.
    ASSERT_NE(nullptr, root);
    const std::string bloat = std::string(root) + "/Fuzz/corpus/model_bloat/";
    const std::string vle = std::string(root) + "/Fuzz/corpus/model_vle/";
    // The result is not checked, since the folder may already exist. Only the last level is
    // created, and if it cannot be, the writes below fail their assertions.
    mkdir(bloat.c_str(), 0755);
    mkdir(vle.c_str(), 0755);
    const MdlDesc sample = MdlDescSample();
    MdlDesc plain = Plain();
    // The first byte is not part of the chunk: 0 goes before geometry and 1 before a skeleton, so
    // one corpus holds both kinds.
    ASSERT_TRUE(TestWriteFile(bloat + "geometry", std::string(1, '\0') + MdlWriteGeometryPacked(sample)));
    ASSERT_TRUE(TestWriteFile(bloat + "geometry-plain", std::string(1, '\0') + MdlWriteGeometryPacked(plain)));
    ASSERT_TRUE(TestWriteFile(bloat + "skeleton", std::string(1, '\1') + MdlWriteSkeletonPacked(sample)));
    MdlDesc wide = plain;
    wide.skeleton.wideSounds = true;
    ASSERT_TRUE(TestWriteFile(bloat + "skeleton-wide-sounds", std::string(1, '\1') + MdlWriteSkeletonPacked(wide)));
    ASSERT_TRUE(
        TestWriteFile(vle + "times", std::string(1, (char)0x83) + MdlEncodeTimes({5, 1000, 0x7FFFFFFF, 0xFFFFFFFFu})));
    const std::string pictures = std::string(root) + "/Fuzz/corpus/ui_picture/";
    mkdir(pictures.c_str(), 0755);
    MdlDesc picture = Plain();
    std::string dds = "DDS ";
    // Pads with zeros to 136 bytes: 128 for the DDS magic and header, and 8 more for data.
    dds.resize(128 + 8, '\0');
    picture.picture = dds;
    ASSERT_TRUE(TestWriteFile(pictures + "sample", MdlWritePackedFile(picture)));
    picture.picture = "not an image at all";
    ASSERT_TRUE(TestWriteFile(pictures + "undecodable", MdlWritePackedFile(picture)));
    ASSERT_TRUE(TestWriteFile(vle + "angles", std::string(1, 0x03) + MdlEncodeAngles({40000, 100, 65535, 20000})));

    // Whole files: {options; u32 animation file size; animation file; model file}, with
    // the ids the target stores them under.
    const std::string file = std::string(root) + "/Fuzz/corpus/model_bloat_file/";
    mkdir(file.c_str(), 0755);
    const uint32_t modelId = 0x4321, animId = 0x4322;
    // The animation file's length is stored before it, which is the only way to find where the
    // model file starts. With no animation file the length is 0 and the model begins at byte 5.
    auto input = [](uint8_t options, const std::string& anim, const std::string& model) {
        const uint32_t n = (uint32_t)anim.size();
        return std::string(1, (char)options) + std::string((const char*)&n, 4) + anim + model;
    };
    MdlDesc anim = plain;
    anim.riffType = MDL_RIFF_TYPE;
    anim.picture.clear();
    anim.skeleton.sounds.clear();
    anim.skeleton.sequences = {{50, 0, 5, 0, 2, 1.0f, 0}, {60, 0, 9, 0, 0, 2.0f, 0}};
    anim.skeleton.seqEvents = {{1, 7}, {2, 8}};
    MdlDesc model = plain;
    model.animFiles = {PseudoPath(animId)};
    ASSERT_TRUE(TestWriteFile(file + "merge", input(0, MdlWritePackedFile(anim), MdlWritePackedFile(model))));
    ASSERT_TRUE(TestWriteFile(file + "merge-stepped", input(1, MdlWritePackedFile(anim), MdlWritePackedFile(model))));
    MdlDesc cycle = anim;
    // The animation file lists the model and itself, and the model below lists the animation file
    // twice along with a disk name. This seeds the handling of repeated and circular lists.
    cycle.animFiles = {PseudoPath(modelId), PseudoPath(animId)};
    model.animFiles = {PseudoPath(animId), PseudoPath(animId), u"anims\\walk.mdl"};
    ASSERT_TRUE(
        TestWriteFile(file + "listing-each-other", input(1, MdlWritePackedFile(cycle), MdlWritePackedFile(model))));
    // Unlike the other whole files, this one keeps the sample's reduction factors, so the seeds
    // also reach the reduced levels.
    MdlDesc sample2 = sample;
    sample2.riffType = MDL_RIFF_TYPE;
    ASSERT_TRUE(TestWriteFile(file + "no-animation-file", input(0, "", MdlWritePackedFile(sample2))));
}

} // namespace

} // namespace MdlDecompTestLocal
