// The size formulas (hand-computed sizes, and counts whose sizes pass 32 bits refused),
// the model vertex-format word and its layout, the checked reader, and the writer's
// codes pinned against byte strings written by hand.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace MdlFormatTestLocal {

TEST(MdlSize, Formulas) {
    MdlGeoset geoset{};
    geoset.indices[0] = 6;
    geoset.indices[1] = geoset.indices[2] = 3;
    geoset.vertices = 4;
    geoset.fvf = MdlFvfMake(1, false, false, 2, false); // 12 + 4 + 12 + 8 = 36 bytes a vertex
    geoset.groups = 2;
    geoset.boneTable = 3;
    geoset.locked = 1;
    MdlGeoset huge = geoset;
    huge.vertices = 0x20000000;
    MdlCloth cloth{};
    cloth.a = 1, cloth.locked = 3, cloth.vertices = 3, cloth.texSets = 1, cloth.edges0 = 2, cloth.edges1 = 1;
    cloth.records36 = 1, cloth.indices0 = 3, cloth.indices1 = 3, cloth.vertices1 = 2;
    MdlCloth badCloth = cloth;
    badCloth.vertices1 = 4; // more reduced vertices than the cloth has
    MdlCloth allLocked = badCloth;
    allLocked.flags = MDL_CLOTH_NO_LEVEL1; // no transitions: the reduced count is not read
    MdlPackedCloth packed{};
    packed.a = 1, packed.flags = MDL_CLOTH_ALL_LOCKED, packed.vertices = 3, packed.texSets = 1, packed.indices = 3;
    packed.records36 = 1, packed.weights = 2;

    struct Case {
        const char* name;
        std::function<bool(uint32_t*)> size;
        bool ok;
        uint32_t bytes;
    } const cases[] = {
        {"light animation 1,2,3,4", [](uint32_t* b) { return MdlSizeLightAnim(1, 2, 3, 4, b); }, true, 103},
        {"light animation nA 0x30000000", [](uint32_t* b) { return MdlSizeLightAnim(0x30000000, 0, 0, 0, b); }, false,
         0},
        {"bone keys 1,2,3", [](uint32_t* b) { return MdlSizeBoneKeys(1, 2, 3, b); }, true, 110},
        {"texture animation keys 2,3", [](uint32_t* b) { return MdlSizeTexAnimKeys(2, 3, b); }, true, 84},
        {"colour track 3", [](uint32_t* b) { return MdlSizeTrack(MDL_TRACK_COLOR, 3, b); }, true, 32},
        {"cloud scale track 0", [](uint32_t* b) { return MdlSizeTrack(MDL_TRACK_CLOUD_SCALE, 0, b); }, true, 8},
        {"alpha track 3", [](uint32_t* b) { return MdlSizeTrack(MDL_TRACK_ALPHA, 3, b); }, true, 23},
        {"vector track 2", [](uint32_t* b) { return MdlSizeTrack(MDL_TRACK_VECTOR, 2, b); }, true, 48},
        {"vector track 0x0CCCCCCD", [](uint32_t* b) { return MdlSizeTrack(MDL_TRACK_VECTOR, 0x0CCCCCCD, b); }, false,
         0},
        {"visibility track 5", [](uint32_t* b) { return MdlSizeVisTrack(5, b); }, true, 32},
        {"visibility track at the limit", [](uint32_t* b) { return MdlSizeVisTrack(0x3FFFFFFC, b); }, true, 0xFFFFFFFC},
        {"visibility track one past", [](uint32_t* b) { return MdlSizeVisTrack(0x3FFFFFFD, b); }, false, 0},
        {"deformer set 3", [](uint32_t* b) { return MdlSizeDeformerSet(3, b); }, true, 28},
        {"geoset", [&](uint32_t* b) { return MdlSizeGeoset(geoset, b); }, true, 230},
        {"geoset V 0x20000000", [&](uint32_t* b) { return MdlSizeGeoset(huge, b); }, false, 0},
        {"cloth", [&](uint32_t* b) { return MdlSizeCloth(cloth, b); }, true, 212},
        {"cloth reducing to more vertices", [&](uint32_t* b) { return MdlSizeCloth(badCloth, b); }, false, 0},
        {"cloth without a reduced level", [&](uint32_t* b) { return MdlSizeCloth(allLocked, b); }, true, 194},
        {"compressed cloth", [&](uint32_t* b) { return MdlSizePackedCloth(packed, b); }, true, 155},
        {"lightnings 1,2,3", [](uint32_t* b) { return MdlSizeLightnings(1, 2, 3, b); }, true, 144},
        {"lightnings 0x10000000", [](uint32_t* b) { return MdlSizeLightnings(0x10000000, 0, 0, b); }, false, 0},
        {"streaks 2,1", [](uint32_t* b) { return MdlSizeStreaks(2, 1, b); }, true, 116},
        {"particles 1,2,3", [](uint32_t* b) { return MdlSizeParticles(1, 2, 3, b); }, true, 320},
        {"particles items 0xFFFFFFFF", [](uint32_t* b) { return MdlSizeParticles(1, 1, 0xFFFFFFFF, b); }, false, 0},
        {"collision mesh 3,4", [](uint32_t* b) { return MdlSizeCollisionMesh(3, 4, b); }, true, 62},
        {"section 9 record 3,4", [](uint32_t* b) { return MdlSizeSection9Record(3, 4, b); }, true, 66},
        {"section 9 record y 0x20000000", [](uint32_t* b) { return MdlSizeSection9Record(1, 0x20000000, b); }, false,
         0},
    };
    for (const Case& c : cases) {
        uint32_t bytes = 0xDEADBEEF;
        EXPECT_EQ(c.ok, c.size(&bytes)) << c.name;
        if (c.ok) {
            EXPECT_EQ(c.bytes, bytes) << c.name;
        }
    }
}

TEST(MdlReader, FailsWithoutReadingAndStaysFailed) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    CMdlReader r(bytes, sizeof(bytes));
    uint32_t word = 0;
    EXPECT_TRUE(r.U32(&word));
    EXPECT_EQ(0x04030201u, word);
    EXPECT_FALSE(r.U32(&word)) << "two bytes left";
    EXPECT_EQ(0x04030201u, word) << "nothing read";
    uint8_t byte = 0;
    EXPECT_FALSE(r.U8(&byte)) << "a failed reader stays failed";
    EXPECT_EQ(nullptr, r.Take(0xFFFFFFFFFFFFull));

    CMdlReader strings((const uint8_t*)"ab\0c", 4);
    EXPECT_TRUE(strings.SkipNarrowString());
    EXPECT_FALSE(strings.SkipNarrowString()) << "no terminator before the end";
}

TEST(MdlFvf, WordsLayoutAndStride) {
    for (unsigned s = 0; s <= 8; ++s)
        for (int bits = 0; bits < 16; ++bits) {
            const bool tangents = bits & 1, bitangents = bits & 2, force = bits & 8;
            const uint32_t groups = bits & 4 ? 2 : 1;
            const bool group = groups > 1 || force;
            const uint32_t mdl = MdlFvfMake(s, tangents, bitangents, groups, force);
            SCOPED_TRACE(::testing::Message() << "S " << s << " word " << std::hex << mdl);
            EXPECT_EQ(0x5u | ((1u << s) - 1) << 4 | (tangents ? 0x1000u : 0) | (bitangents ? 0x2000u : 0) |
                          (group ? 0x2u : 0),
                      mdl);
            const uint32_t gr = MdlFvfToGr(mdl);
            EXPECT_EQ(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(s) | (group ? (uint32_t)GR_FVF_GROUP : 0u) |
                          (tangents ? (uint32_t)GR_FVF_TANGENT : 0u) | (bitangents ? (uint32_t)GR_FVF_BITANGENT : 0u),
                      gr);
            MdlFvfLayout layout;
            ASSERT_TRUE(MdlFvfGetLayout(mdl, &layout));
            EXPECT_EQ(GrFvfGetVertexSize(gr), layout.stride);
            const int g = group ? 4 : 0;
            EXPECT_EQ(0, layout.position);
            EXPECT_EQ(group ? 12 : -1, layout.group);
            EXPECT_EQ(12 + g, layout.normal);
            EXPECT_EQ(-1, layout.color);
            EXPECT_EQ(tangents ? 24 + g : -1, layout.tangent);
            EXPECT_EQ(bitangents ? 24 + g + (tangents ? 12 : 0) : -1, layout.bitangent);
            const int texBase = 24 + g + (tangents ? 12 : 0) + (bitangents ? 12 : 0);
            for (unsigned j = 0; j < 8; ++j)
                EXPECT_EQ(j < s ? texBase + 8 * (int)j : -1, layout.texCoord[j]) << "set " << j;
            EXPECT_EQ((uint32_t)texBase + 8 * s, layout.stride);
        }
    // The colour bit sits between the normal and the tangent.
    MdlFvfLayout layout;
    ASSERT_TRUE(MdlFvfGetLayout(MDL_FVF_POSITION | MDL_FVF_NORMAL | MDL_FVF_COLOR | MDL_FVF_TANGENT, &layout));
    EXPECT_EQ(24, layout.color);
    EXPECT_EQ(28, layout.tangent);
    // A word from a file with bits the format does not define is refused.
    EXPECT_FALSE(MdlFvfGetLayout(0x4005, &layout));
}

namespace {

std::string Hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        snprintf(buf, sizeof(buf), "%02X ", c);
        out += buf;
    }
    return out;
}

} // namespace

TEST(MdlCodes, HandWrittenBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    } const cases[] = {
        // t = last1 + (last1 - last2) ± magnitude: 0 (+0), 10 (+10), 20 (+0), 40 (+10).
        {"times 0, 10, 20, 40", MdlEncodeTimes({0, 10, 20, 40}), std::string("\x40\x4A\x40\x4A", 4)},
        {"a magnitude of five bytes", MdlEncodeTimes({0x80000000}), std::string("\xC0\x80\x80\x80\x10", 5)},
        {"two bytes, then a subtraction", MdlEncodeTimes({100, 150}), std::string("\xE4\x01\x32", 3)},
        // 65535 is one step down from 0, 0 one step up from 65535.
        {"angles across 0 and 65535", MdlEncodeAngles({65535, 0, 65535, 0x2000}),
         std::string("\x41\x01\x41\x81\x80\x01", 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.expected), Hex(c.bytes)) << c.name;
}

// A geoset of two vertices and two texture sets whose u integer parts run 1, 1 | 1, 2:
// the first run crosses into the second set. A packed normal with bit 15 set decodes
// to a negative z in the expanded vertex.
TEST(MdlCodes, GeosetRunsAndNormals) {
    MdlDesc desc;
    MdlDescGeoset g;
    g.vertices = {{{0, 0, 0}, {32767, 0x8000 | 16383}, {}, {}}, {{1, 0, 0}, {65535, 16383}, {}, {}}};
    g.texSets = {{{1, 0, 5, 6}, {1, 0, 7, 8}}, {{1, 0, 9, 10}, {2, 0, 65535, 0}}};
    g.levels[0] = {0, 1, 1};
    g.groupRuns = {2};
    g.groupBones = {1};
    g.boneTable = {0};
    desc.geometry.geosets = {g};
    const std::string packed = MdlWriteGeometryPacked(desc);
    const size_t runs = 48 + 4 + 32 + 3 * 2 + 2 * 12 + 2 * 4;
    const std::string expected("\x02\x00\x01\x00"
                               "\x03\x00\x01\x00"
                               "\x04\x00"
                               "\x01\x00\x02\x00"
                               "\x00\x00"
                               "\x05\x00\x06\x00",
                               20);
    EXPECT_EQ(Hex(expected), Hex(packed.substr(runs, expected.size())));

    float n[3];
    const uint16_t code[2] = {32767, 0x8000 | 16383};
    MdlDecodeNormal(code, n);
    EXPECT_LT(std::fabs(n[0]), 1e-4f);
    EXPECT_LT(std::fabs(n[1]), 1e-4f);
    EXPECT_LT(n[2], -0.999f);
    const MdlWrittenGeometry expanded = MdlWriteGeometryExpanded(desc);
    MdlGeoset header;
    const uint8_t* at = (const uint8_t*)expanded.bytes.data() + expanded.sections[MDL_GS_GEOSETS].offset;
    MdlRecordLoad(at, &header);
    MdlFvfLayout layout;
    ASSERT_TRUE(MdlFvfGetLayout(header.fvf, &layout));
    const uint8_t* vertex0 = at + 36 + 2 * 3;
    float stored[3];
    memcpy(stored, vertex0 + layout.normal, 12);
    EXPECT_EQ(0, memcmp(n, stored, 12));
    float uv[2];
    memcpy(uv, vertex0 + layout.stride + layout.texCoord[1], 8); // vertex 1, set 1
    EXPECT_EQ(MdlDecodeTexCoord(2, 65535), uv[0]);
    EXPECT_EQ(3.0f, uv[0]);
}

// The rotation keys of the expanded skeleton are unit quaternions kept on one side.
TEST(MdlCodes, RotationsAreUnitAndContinuous) {
    const MdlDesc desc = MdlDescSample();
    const MdlWrittenSkeleton k = MdlWriteSkeletonExpanded(desc);
    const uint8_t* bones = (const uint8_t*)k.bytes.data() + k.sections[MDL_SS_BONES].offset;
    const MdlDescBone& bone = desc.skeleton.bones[0];
    const uint8_t* keys = bones + 16 * desc.skeleton.bones.size();
    const uint8_t* rotations = keys + 6 + 16 * bone.positions.size() + 4 * bone.rotations.size();
    float previous[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < bone.rotations.size(); ++i) {
        float q[4];
        memcpy(q, rotations + 16 * i, 16);
        EXPECT_NEAR(1.0f, q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1e-4f) << i;
        EXPECT_GE(q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3], i ? 0.0f : -2.0f);
        memcpy(previous, q, 16);
    }
    // Codes 32767 give angles of almost zero: the identity rotation.
    float q[4];
    const uint16_t zero[3] = {32767, 32767, 32767};
    MdlDecodeRotation(zero, q);
    EXPECT_NEAR(1.0f, q[3], 1e-4f);
}

// Sound events are bound to their sequence by id and sub-index and sorted by sequence,
// then time; the any-sequence id binds to 0x10000 at time 0, an unknown id is dropped.
TEST(MdlWriter, SoundEventsBoundToSequences) {
    MdlDesc desc = MdlDescSample();
    MdlDescSkeleton& k = desc.skeleton;
    k.sounds.push_back({900, 10, 1, 0, 0, {0, 0, 0}});   // sub-index 1 of id 10: sequence 1 has id 20, dropped
    k.sounds.push_back({50, 20, 0, 0, 0, {0, 0, 0}});    // before the other event of sequence 1
    k.sounds.push_back({10, 12345, 0, 0, 0, {0, 0, 0}}); // no such sequence
    const MdlWrittenSkeleton written = MdlWriteSkeletonExpanded(desc);
    const MdlSection& section = written.sections[MDL_SS_SOUND_EVENTS];
    ASSERT_EQ(4u, section.count);
    const uint8_t* p = (const uint8_t*)written.bytes.data() + section.offset;
    const uint32_t expectedIndex[4] = {0, 1, 1, MDL_SOUND_ANY_SEQUENCE_INDEX};
    const uint32_t expectedTime[4] = {100, 50, 300, 0};
    for (unsigned i = 0; i < 4; ++i) {
        uint32_t index;
        memcpy(&index, p + 4 * i, 4);
        MdlSound sound;
        MdlRecordLoad(p + 16 + 18 * i, &sound);
        EXPECT_EQ(expectedIndex[i], index) << i;
        EXPECT_EQ(expectedTime[i], sound.time) << i;
    }
}

// The compressed geoset and cloth take the bytes the expansion measures: the geoset
// I × 2 + V × 16 (+ 4V per tangent set) + 4 + 4 (A + W) + 4SV + 3G + K + 12R after its
// 32-byte header, the cloth its record formula.
TEST(MdlWriter, PackedSizesFollowTheMeasures) {
    MdlDesc desc;
    desc.geometry.geosets = {MdlDescSample().geometry.geosets[1]};
    const MdlDescGeoset& g = desc.geometry.geosets[0];
    const size_t I = g.levels[0].size(), V = g.vertices.size(), S = g.texSets.size(), G = g.groupRuns.size();
    const size_t K = g.boneTable.size(), R = g.locked.size();
    // Runs of equal integer parts, u then v, continuing across sets.
    size_t runs = 0;
    for (bool v : {false, true}) {
        int last = 0x10000;
        for (const auto& set : g.texSets)
            for (const MdlDescTexCoord& t : set) {
                const int value = v ? t.v : t.u;
                runs += value != last;
                last = value;
            }
    }
    const size_t measured = 32 + 2 * I + 16 * V + 8 * V + 4 + 4 * runs + 4 * S * V + 3 * G + K + 12 * R;
    EXPECT_EQ(48 + 4 + measured, MdlWriteGeometryPacked(desc).size());

    MdlDesc cloth;
    cloth.geometry.cloths = MdlDescSample().geometry.cloths;
    cloth.geometry.cloths[0].weightRecords = {{{0, 0, 255}}};
    MdlPackedCloth record = cloth.geometry.cloths[0].record;
    record.a = 1, record.indices = 3, record.records36 = 1, record.weights = 1;
    uint32_t bytes = 0;
    ASSERT_TRUE(MdlSizePackedCloth(record, &bytes));
    EXPECT_EQ(48 + 8 + bytes, MdlWriteGeometryPacked(cloth).size());
}

// The compressed skeleton keeps its own order (colour tracks before visibility tracks,
// cloud scale tracks last) and a bone's keys as coded times, values and angle codes,
// the three angles of a key side by side.
TEST(MdlWriter, PackedSkeletonOrderAndBoneKeys) {
    MdlDesc desc;
    MdlDescSkeleton& k = desc.skeleton;
    MdlDescBone bone;
    bone.flags = 0x8;
    bone.positions = {{0, {1, 0, 0}}};
    bone.rotations = {{10, {65535, 0, 1}}};
    k.bones = {bone};
    k.cloudScaleTracks = {MdlDescTrack{4, {0}, std::string("\0\0\x80\x3F", 4)}};
    k.visTracks = {MdlDescVisTrack{3, 1, {0, 500}}};
    k.colorTracks = {MdlDescTrack{5, {7}, std::string("\x01\x02\x03\x04", 4)}};
    const std::string packed = MdlWriteSkeletonPacked(desc);
    MdlSkelHeader header;
    MdlRecordLoad((const uint8_t*)packed.data(), &header);
    EXPECT_EQ((uint32_t)(MDL_SKEL_BONES | MDL_SKEL_COLOR_TRACKS | MDL_SKEL_VIS_TRACKS | MDL_SKEL_CLOUD_SCALE_TRACKS),
              header.flags);
    const std::string expected(
        // bones: count 1, root depth 0
        "\x01\0\0\0\0\0\0\0"
        // pivot 0, 0, 0; flags 8; 1 position key, 1 rotation key, 0 scale keys
        "\0\0\0\0\0\0\0\0\0\0\0\0\x08\0\0\0\x01\0\x01\0\0\0"
        // position time 0, position (1, 0, 0)
        "\x40"
        "\0\0\x80\x3F\0\0\0\0\0\0\0\0"
        // rotation time 10, angles 65535 (down 1), 0 (up 0), 1 (up 1)
        "\x4A\x41\x00\x01"
        // colour tracks: 1 {hash 5; 1 key; time 7; rgba}
        "\x01\0\0\0\x05\0\0\0\x01\0\0\0\x07\0\0\0\x01\x02\x03\x04"
        // visibility tracks: 1 {bit 3; 2 keys; initial 1; 0, 500}
        "\x01\0\0\0\x03\0\0\0\x02\0\0\0\x01\0\0\0\0\0\0\0\xF4\x01\0\0"
        // cloud scale tracks: 1 {hash 4; 1 key; time 0; 1.0}
        "\x01\0\0\0\x04\0\0\0\x01\0\0\0\0\0\0\0\0\0\x80\x3F",
        8 + 22 + 1 + 12 + 4 + 20 + 24 + 20);
    EXPECT_EQ(Hex(expected), Hex(packed.substr(44)));
}

namespace {

std::vector<std::u16string> s_logged;

void LogSink(int severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_logged.push_back(text);
}

} // namespace

// A geoset whose vertex-format word carries bits the format does not define is bad
// outside data: it is logged with the module's name, the walk refuses the geosets and
// nothing asserts.
TEST(MdlWalk, BadVertexFormatIsLoggedNotAsserted) {
    const MdlDesc desc = MdlDescSample();
    MdlWrittenGeometry written = MdlWriteGeometryExpanded(desc);
    const size_t fvf = written.sections[MDL_GS_GEOSETS].offset + MdlFieldOffset(&MdlGeoset::fvf);
    written.bytes[fvf + 1] |= 0x40; // bit 0x4000
    s_logged.clear();
    AssertCapture asserts;
    ASSERT_TRUE(LogAddSink(LogSink));
    MdlGeomWalk walk;
    EXPECT_FALSE(MdlWalkGeometry(written.bytes.data(), (uint32_t)written.bytes.size(), &walk));
    LogRemoveSink(LogSink);
    EXPECT_EQ(MDL_GS_GEOSETS, walk.failed);
    EXPECT_TRUE(asserts.Reports().empty());
    ASSERT_FALSE(s_logged.empty());
    EXPECT_NE(std::u16string::npos, s_logged[0].find(u"Model: vertex format word with unknown bits"));
}

} // namespace MdlFormatTestLocal
