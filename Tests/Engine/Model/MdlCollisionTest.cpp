// The readers of a model file's collision data: each chunk read when whole and of its
// version, ignored as a whole when shorter than its counts claim, the plane-set kinds
// mapped and an unknown kind ending the read; opening by archive id and by path.
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Model/MdlTestUtil.h"
#include "Tests/Fixtures/ChunkFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace MdlCollisionTestLocal {

namespace {

// Writes the lowest byte first whatever the host's byte order, as the chunk data built from it
// needs.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)(v >> (8 * i));
    return s;
}
// Copies the bits of the float and does not convert its value: 1.0f becomes the word 0x3F800000.
std::string F32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return U32(v);
}
// Sixteen bytes: three floats and a word, the size of one collision record.
std::string Quad(float a, float b, float c, uint32_t d) {
    return F32(a) + F32(b) + F32(c) + U32(d);
}

// What one file gave, in plain vectors that can be compared. The flags start at 0xDEAD, so a test
// that expects 0 also proves the reader writes zeros when the header is absent or refused.
struct Read {
    uint32_t skeletonFlags = 0xDEAD, geometryFlags = 0xDEAD;
    std::vector<ModelCollisionRecord> records;
    std::vector<ModelCylinder> cylinders;
    std::vector<uint32_t> flags, counts;
    std::vector<ModelPlane> planes;
};

template <class T>
std::vector<T> Vec(const TArray<T>& a) {
    return std::vector<T>(a.Data(), a.Data() + a.Count());
}

// Writes the bytes to a file, opens it and runs both readers on the one handle. Checks are EXPECT
// because the function returns a value, which gtest's ASSERT macros don't allow; a failed open
// hands back the untouched defaults.
Read ReadFile(const std::string& bytes) {
    // Counts across all calls in the process, so no two calls share a file name.
    static unsigned n;
    const std::string path = TestTempDir() + "/collision" + std::to_string(n++) + ".bin";
    EXPECT_TRUE(TestWriteFile(path, bytes));
    Read out;
    // Starts at a nonzero value so that the 0 checked below must come from the opener.
    uint32_t error = 99;
    HFile file = ModelOpenCollisionData(MdlWide(path).c_str(), &error);
    EXPECT_TRUE(file);
    EXPECT_EQ(error, 0u);
    if (!file)
        return out;
    TArray<ModelCollisionRecord> records;
    TArray<ModelCylinder> cylinders;
    ModelReadCollisionInfo(file, &out.skeletonFlags, &out.geometryFlags, &records, &cylinders);
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    // Reads after the info reader has used the same handle, so the plane reader has to find its
    // chunk wherever the first one stopped.
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    // The arrays are copied out after the close, so their contents must not depend on the open
    // file.
    HandleClose(file);
    out.records = Vec(records);
    out.cylinders = Vec(cylinders);
    out.flags = Vec(flags);
    out.counts = Vec(counts);
    out.planes = Vec(planes);
    return out;
}

// A container holding just this one chunk; whatever the other readers look for is missing and must
// come back empty.
std::string File(uint32_t chunk, const std::string& data) {
    return ChunkFileWriter(MDL_RIFF_TYPE).Chunk(chunk, data).String();
}

} // namespace

// The header: words 1 and 2 only from a whole chunk of version 1.
TEST(MdlCollision, HeaderNeedsVersionOneAndThreeWords) {
    // A whole header is 12 bytes. Eleven bytes must give neither word, even though the first is
    // complete, while extra bytes after the twelfth are ignored.
    struct Case {
        const char* name;
        std::string chunk;
        uint32_t geometry, skeleton;
    } cases[] = {
        {"whole", U32(1) + U32(0x40) + U32(0x82), 0x40, 0x82},
        {"longer", U32(1) + U32(0x40) + U32(0x82) + U32(7), 0x40, 0x82},
        {"eight bytes", U32(1) + U32(0x40), 0, 0},
        {"eleven bytes", U32(1) + U32(0x40) + std::string(3, '\x82'), 0, 0},
        {"version 2", U32(2) + U32(0x40) + U32(0x82), 0, 0},
    };
    for (const Case& c : cases) {
        Read r = ReadFile(File(MDL_CHUNK_COLLISION_HEADER, c.chunk));
        EXPECT_EQ(r.geometryFlags, c.geometry) << c.name;
        EXPECT_EQ(r.skeletonFlags, c.skeleton) << c.name;
    }
}

// Records and cylinders: all of a chunk or nothing of it.
TEST(MdlCollision, RecordsAndCylindersAllOrNothing) {
    // Each record and each cylinder is 16 bytes, after 8 bytes of version and count. A count of 3
    // thus needs 56 bytes where two records give 40. The count 2^28 times 16 is 2^32, which is 0
    // in 32 bits, so a size worked out in 32 bits would wrongly pass.
    const std::string rec1 = Quad(1, 2, 3, 0x20001), rec2 = Quad(4, 5, 6, 2);
    const std::string cyl1 = U32(0) + F32(36) + F32(72) + F32(0), cyl2 = U32(2) + F32(10) + F32(5) + F32(-5);
    struct Case {
        const char* name;
        uint32_t chunk;
        std::string data;
        size_t records, cylinders;
        // Whether a "Model: " line is expected. The two chunks differ on a zero count: no records
        // is silent, zero cylinders is reported.
        bool logged;
    } cases[] = {
        {"records", MDL_CHUNK_COLLISION, U32(2) + U32(2) + rec1 + rec2, 2, 0, false},
        {"no records", MDL_CHUNK_COLLISION, U32(2) + U32(0), 0, 0, false},
        {"records version 1", MDL_CHUNK_COLLISION, U32(1) + U32(2) + rec1 + rec2, 0, 0, true},
        {"records short of the count", MDL_CHUNK_COLLISION, U32(2) + U32(3) + rec1 + rec2, 0, 0, true},
        {"count of 2^28 records", MDL_CHUNK_COLLISION, U32(2) + U32(0x10000000) + rec1, 0, 0, true},
        {"cylinders", MDL_CHUNK_CYLINDERS, U32(1) + U32(2) + cyl1 + cyl2, 0, 2, false},
        {"zero cylinders", MDL_CHUNK_CYLINDERS, U32(1) + U32(0), 0, 0, true},
        {"cylinders short of the count", MDL_CHUNK_CYLINDERS, U32(1) + U32(2) + cyl1 + "abc", 0, 0, true},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that lines from an earlier case don't count towards a later
        // one that expects none.
        MdlLogCapture log;
        Read r = ReadFile(File(c.chunk, c.data));
        EXPECT_EQ(r.records.size(), c.records) << c.name;
        EXPECT_EQ(r.cylinders.size(), c.cylinders) << c.name;
        EXPECT_EQ(MdlLogCapture::Count("Model: ") > 0, c.logged) << c.name;
    }
    // The loop checked only sizes; these reads check that the fields land in the right places,
    // using the second entry to prove the stride too.
    Read r = ReadFile(File(MDL_CHUNK_COLLISION, U32(2) + U32(2) + rec1 + rec2));
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[1].position[2], 6.0f);
    EXPECT_EQ(r.records[0].flags, 0x20001u);
    r = ReadFile(File(MDL_CHUNK_CYLINDERS, U32(1) + U32(2) + cyl1 + cyl2));
    ASSERT_EQ(r.cylinders.size(), 2u);
    EXPECT_EQ(r.cylinders[1].slot, 2u);
    EXPECT_EQ(r.cylinders[1].bottom, -5.0f);
}

// The same chunks as the props read them: each record a path vertex {layer, flags, portal,
// portal target, x, y, z}, each cylinder a per-layer record {key, value, two words}, the
// header's two words; a chunk short of its count gives nothing of it.
TEST(MdlCollision, CollisionDataAsVerticesAndLayerRecords) {
    // Four single bytes and three floats, again 16 bytes: the same record size as above, with the
    // first word taken as four small fields.
    const std::string vertex = std::string{1, 4, 2, 3} + F32(10) + F32(-20) + F32(-30);
    const std::string layer = U32(0) + F32(36) + F32(72) + F32(0);
    const std::string image = ChunkFileWriter(MDL_RIFF_TYPE)
                                  .Chunk(MDL_CHUNK_COLLISION_HEADER, U32(1) + U32(0x40) + U32(0x82))
                                  .Chunk(MDL_CHUNK_COLLISION, U32(2) + U32(1) + vertex)
                                  .Chunk(MDL_CHUNK_CYLINDERS, U32(1) + U32(1) + layer)
                                  .String();
    const std::string path = TestTempDir() + "/collision-data.bin";
    ASSERT_TRUE(TestWriteFile(path, image));
    HFile file = ModelOpenCollisionData(MdlWide(path).c_str(), nullptr);
    ASSERT_TRUE(file);
    uint32_t wordA = 0, flags = 0;
    TArray<ModelCollisionVertex> vertices;
    TArray<ModelCollisionLayer> layers;
    ModelReadCollisionData(file, &wordA, &flags, &vertices, &layers);
    HandleClose(file);
    EXPECT_EQ(wordA, 0x40u);
    EXPECT_EQ(flags, 0x82u);
    ASSERT_EQ(vertices.Count(), 1u);
    const ModelCollisionVertex& v = vertices[0];
    // Packs the four byte fields into one decimal number: 1 x 1000 + 4 x 100 + 2 x 10 + 3 = 1423.
    // Two swapped fields would change it.
    EXPECT_EQ((unsigned)v.layer * 1000 + v.flags * 100 + v.portal * 10 + v.portalTarget, 1423u);
    EXPECT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.z, -30.0f);
    ASSERT_EQ(layers.Count(), 1u);
    EXPECT_EQ(layers[0].key, 0u);
    EXPECT_EQ(layers[0].value, 36.0f);
    EXPECT_EQ(layers[0].more[0], 72.0f);

    MdlLogCapture log;
    // Both chunks claim two entries and carry one. The first is complete, yet must not be
    // delivered.
    const std::string shortImage = ChunkFileWriter(MDL_RIFF_TYPE)
                                       .Chunk(MDL_CHUNK_COLLISION, U32(2) + U32(2) + vertex)
                                       .Chunk(MDL_CHUNK_CYLINDERS, U32(1) + U32(2) + layer)
                                       .String();
    ASSERT_TRUE(TestWriteFile(path, shortImage));
    file = ModelOpenCollisionData(MdlWide(path).c_str(), nullptr);
    ASSERT_TRUE(file);
    // Empties what the first read left; otherwise its one vertex and one layer could be mistaken
    // for output of the short file.
    ArraySetCount(&vertices, 0);
    ArraySetCount(&layers, 0);
    // Null for the two header words: a caller may ask for the arrays alone.
    ModelReadCollisionData(file, nullptr, nullptr, &vertices, &layers);
    HandleClose(file);
    EXPECT_EQ(vertices.Count() + layers.Count(), 0u);
}

// Plane sets: kinds 0 to 4 become the path flags 12, 13, 14, 4 and 8; a kind 5 is
// logged and ends the read with the sets before it kept; damage drops the chunk.
TEST(MdlCollision, PlaneSetKindsAndDamage) {
    // Builds one set: kind, plane count, then 16 bytes per plane. Each plane carries its kind and
    // its position in the set as the first two values, so the checks at the end can tell which
    // plane they got.
    auto set = [](uint32_t kind, unsigned planes) {
        std::string s = U32(kind) + U32(planes);
        for (unsigned p = 0; p < planes; ++p)
            s += F32((float)kind) + F32((float)p) + F32(0) + F32(1);
        return s;
    };
    // Damage costs the good sets too: in "last set short" the second set claims 2 planes, 32
    // bytes, but has 20, and the sound first set is dropped with it. Kind 5 differs: the kind 3
    // set before it stays as flag 4, and the kind 0 set after it is not read.
    struct Case {
        const char* name;
        std::string data;
        std::vector<uint32_t> flags, counts;
        const char* log;
    } cases[] = {
        {"kinds 0 to 4",
         U32(1) + U32(5) + set(0, 1) + set(1, 2) + set(2, 0) + set(3, 1) + set(4, 3),
         {12, 13, 14, 4, 8},
         {1, 2, 0, 1, 3},
         nullptr},
        {"kind 5 stops",
         U32(1) + U32(3) + set(3, 2) + set(5, 1) + set(0, 1),
         {4},
         {2},
         "No valid case for switch variable 'inFlags'"},
        {"version 2", U32(2) + U32(1) + set(0, 1), {}, {}, "plane sets"},
        {"no sets", U32(1) + U32(0), {}, {}, "plane sets"},
        {"last set short", U32(1) + U32(2) + set(0, 1) + U32(1) + U32(2) + std::string(20, 'x'), {}, {}, "plane sets"},
        {"sets missing", U32(1) + U32(3) + set(0, 1), {}, {}, "plane sets"},
    };
    for (const Case& c : cases) {
        MdlLogCapture log;
        Read r = ReadFile(File(MDL_CHUNK_PLANES, c.data));
        EXPECT_EQ(r.flags, c.flags) << c.name;
        EXPECT_EQ(r.counts, c.counts) << c.name;
        // Planes of all sets lie in one flat array, so its size is the sum of the counts: 1 + 2 +
        // 0 + 1 + 3 = 7 for the first case.
        size_t planes = 0;
        for (uint32_t n : c.counts)
            planes += n;
        EXPECT_EQ(r.planes.size(), planes) << c.name;
        if (c.log)
            EXPECT_EQ(MdlLogCapture::Count(c.log), 1u) << c.name;
        else
            EXPECT_EQ(MdlLogCapture::Count("Model: "), 0u) << c.name;
    }
    // Set 0 has one plane, so set 1 starts at index 1 and index 2 is its second plane, whose
    // second value is 1.
    Read r = ReadFile(File(MDL_CHUNK_PLANES, U32(1) + U32(2) + set(3, 1) + set(4, 2)));
    ASSERT_EQ(r.planes.size(), 3u);
    EXPECT_EQ(r.planes[0].value[0], 3.0f);
    EXPECT_EQ(r.planes[2].value[1], 1.0f);
    EXPECT_EQ(r.planes[2].value[3], 1.0f);
}

// The writer's whole collision file reads back as described; a file that is no model
// container reads as nothing; a missing file is logged with its name.
TEST(MdlCollision, WholeFileMissingFileAndForeignBytes) {
    MdlDesc desc = MdlDescSample();
    // One set of kind 2 with one plane, which must come back as path flag 14.
    desc.planeSets = {{2, {{1, 2, 3, 4}}}};
    Read r = ReadFile(MdlWriteCollisionFile(desc));
    EXPECT_EQ(r.geometryFlags, desc.geometry.header.classFlags);
    EXPECT_EQ(r.skeletonFlags, desc.skeleton.header.classFlags);
    EXPECT_EQ(r.records.size(), desc.collision.size());
    EXPECT_EQ(r.cylinders.size(), desc.skeleton.cylinders.size());
    EXPECT_EQ(r.flags, std::vector<uint32_t>{14});

    {
        MdlLogCapture log;
        // ReadFile also expects the open to succeed with error 0: foreign bytes are not an open
        // failure, they only yield nothing when read.
        Read foreign = ReadFile("not a container at all");
        EXPECT_EQ(foreign.geometryFlags, 0u);
        EXPECT_TRUE(foreign.records.empty() && foreign.flags.empty());
    }
    MdlLogCapture log;
    // Starts at 0 here, the reverse of ReadFile, because a failure must set it to something else.
    uint32_t error = 0;
    const std::u16string missing = MdlWide(TestTempDir() + "/absent.bin");
    EXPECT_EQ(ModelOpenCollisionData(missing.c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    // The text is matched only up to the opening bracket, leaving the reason that follows
    // unchecked.
    EXPECT_EQ(MdlLogCapture::Count("Model: collision data for model file '" + TestTempDir() +
                                   "/absent.bin' could not be opened ("),
              1u);
}

// Writes the seed corpus of the model_collision fuzz target. Disabled in normal runs;
// regenerate it with
//   Tests_Engine_Model --gtest_also_run_disabled_tests --gtest_filter='*WriteCollisionSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(MdlCollision, DISABLED_WriteCollisionSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/model_collision/";
    // Creates the last directory only, and the result is ignored because it may exist already. If
    // the parent is missing, the writes below fail and report it.
    mkdir(dir.c_str(), 0755);
    MdlDesc desc = MdlDescSample();
    desc.planeSets = {{0, {{1, 2, 3, 4}}}, {4, {{0, 0, 1, 0}, {1, 0, 0, 5}}}};
    const std::string plane = F32(0) + F32(0) + F32(1) + F32(2);
    // Pairs well-formed chunks with damaged ones so the corpus reaches both outcomes:
    // "records-short" claims 5 records and has one, "planes-short" claims 9 sets and has one,
    // "planes-kind5" puts an unknown kind after a good set.
    const std::pair<const char*, std::string> seeds[] = {
        {"whole", MdlWriteCollisionFile(desc)},
        {"header", File(MDL_CHUNK_COLLISION_HEADER, U32(1) + U32(0x40) + U32(0x82))},
        {"records", File(MDL_CHUNK_COLLISION, U32(2) + U32(1) + Quad(1, 2, 3, 0x20001))},
        {"records-short", File(MDL_CHUNK_COLLISION, U32(2) + U32(5) + Quad(1, 2, 3, 1))},
        {"cylinders", File(MDL_CHUNK_CYLINDERS, U32(1) + U32(1) + U32(0) + F32(36) + F32(72) + F32(0))},
        {"planes", File(MDL_CHUNK_PLANES, U32(1) + U32(2) + U32(3) + U32(1) + plane + U32(2) + U32(0))},
        {"planes-kind5", File(MDL_CHUNK_PLANES, U32(1) + U32(2) + U32(1) + U32(1) + plane + U32(5) + U32(1) + plane)},
        {"planes-short", File(MDL_CHUNK_PLANES, U32(1) + U32(9) + U32(0) + U32(1) + plane)},
    };
    for (const auto& seed : seeds)
        ASSERT_TRUE(TestWriteFile(dir + seed.first, seed.second)) << seed.first;
}

} // namespace MdlCollisionTestLocal
