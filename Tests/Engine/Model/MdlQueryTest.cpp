// The queries of a placed model: heights and rays against its collision layers (in
// world space, through its rotation and scale), the collision geoset under a point
// with its checksum, the action points of a model never animated, the marker point and
// the sequence files.
#include "Engine/Gr/GrGeoLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>

namespace MdlQueryTestLocal {

namespace {

class MdlQueryTest : public MdlApiFixture {
protected:
    static uint32_t Points(HGrGeoset geoset) { return IGrGeosetGetVertexCount(IGrGeosetDeref(geoset)); }
};

// count floors of half side 50 stacked at z = 0, -1, -2, ...; with lift, the first
// floor's corner (-50, 50) is raised by 0.5, which moves the triangle over (10, 20).
MdlDescMesh Floors(unsigned count, float lift) {
    MdlDescMesh mesh;
    for (unsigned f = 0; f < count; ++f) {
        const MdlDescMesh floor = MdlTestFloor(50, -(float)f);
        const uint16_t base = (uint16_t)mesh.positions.size();
        for (uint16_t i : floor.indices)
            mesh.indices.push_back((uint16_t)(base + i));
        mesh.positions.insert(mesh.positions.end(), floor.positions.begin(), floor.positions.end());
    }
    mesh.positions[3][2] += lift;
    return mesh;
}

} // namespace

// The floor of a model turned a quarter about the vertical, scaled 2 and placed at
// (100, 200, 50): model (x, y, z) lies at world (100 + 2y, 200 - 2x, 50 + 2z), so its
// floor at z = -5 is the world height 40 over x 0..200, y 100..300.
TEST_F(MdlQueryTest, HeightOfARotatedScaledFloorAndTheLayerChecks) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.collisionMeshes = {MdlTestFloor(50, -5)};
    HModel model = Create("height.mdl", desc);
    ModelSetPosition(model, {100, 200, 50}, {1, 0, 0}, {0, 0, -1});
    ModelSetScale(model, 2);
    float height = -1;
    EXPECT_EQ(ModelQueryHeight(model, {120, 230, 0}, 1, 0, &height), 1);
    EXPECT_FLOAT_EQ(height, 40.0f);
    height = -1;
    EXPECT_EQ(ModelQueryHeight(model, {10, 290, 1000}, 1, 3, &height), 1) << "a cylinder of radius 3";
    EXPECT_FLOAT_EQ(height, 40.0f);
    height = -1;
    EXPECT_EQ(ModelQueryHeight(model, {250, 230, 0}, 1, 0, &height), 0) << "beside the floor";
    EXPECT_EQ(height, -1.0f);
    {
        AssertCapture capture;
        EXPECT_EQ(ModelQueryHeight(model, {120, 230, 0}, 0, 0, &height), 0);
        EXPECT_TRUE(capture.Saw("layer"));
    }
    {
        AssertCapture capture;
        EXPECT_EQ(ModelQueryHeight(model, {120, 230, 0}, 2, 0, &height), 0);
        EXPECT_TRUE(capture.Saw("layer < m_collisionCount"));
    }
    EXPECT_EQ(height, -1.0f) << "untouched";
}

// The first layer (in layer order) that the ray meets within the caller's distance.
TEST_F(MdlQueryTest, IntersectRayNamesTheFirstLayerHit) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.collisionMeshes = {MdlTestFloor(5, -10), MdlTestFloor(50, 0)};
    HModel model = Create("layers.mdl", desc);
    struct Case {
        float x, y, limit;
        int hit;
        unsigned layer;
        float dist;
    } cases[] = {
        {1, 2, 1000, 1, 1, 90},
        {20, 20, 1000, 1, 2, 100},
        {20, 20, 95, 0, 0, 95},
        {500, 500, 1000, 0, 0, 1000},
    };
    for (const Case& c : cases) {
        float dist = c.limit;
        unsigned layer = 77;
        EXPECT_EQ(ModelIntersectRay(model, {c.x, c.y, -100}, {0, 0, 1}, 0, &dist, &layer), c.hit) << c.x;
        EXPECT_EQ(layer, c.layer) << c.x;
        EXPECT_FLOAT_EQ(dist, c.dist) << c.x;
    }
    float dist = 1000;
    unsigned layer = 0;
    EXPECT_EQ(ModelIntersectRay(model, {6, 0, -100}, {0, 0, 1}, 2, &dist, &layer), 1) << "a cylinder reaches layer 1";
    EXPECT_EQ(layer, 1u);
}

// Asked twice at the same point, the geoset is unchanged the second time; a change of
// the first of four triangles under the point gives another checksum and a new geoset.
TEST_F(MdlQueryTest, CollisionGeosetChangesWithAnyTriangle) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.collisionMeshes = {Floors(4, 0)};
    HModel model = Create("stack.mdl", desc);
    desc.geometry.collisionMeshes = {Floors(4, 0.5f)};
    HModel moved = Create("moved.mdl", desc);

    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    int changed = -1;
    EXPECT_EQ(ModelGetCollisionGeoset(model, {10, 20, 0}, 1, 0, &geoset, &checksum, &changed), 1);
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(geoset);
    EXPECT_EQ(Points(geoset), 12u);
    const HGrGeoset first = geoset;
    const uint32_t firstChecksum = checksum;
    EXPECT_EQ(ModelGetCollisionGeoset(model, {10, 20, 0}, 1, 0, &geoset, &checksum, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(geoset, first) << "the geoset is kept";
    EXPECT_EQ(checksum, firstChecksum);

    EXPECT_EQ(ModelGetCollisionGeoset(moved, {10, 20, 0}, 1, 0, &geoset, &checksum, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_NE(checksum, firstChecksum);
    EXPECT_NE(geoset, first);

    // Nothing under the point: checksum 0 and no geoset.
    EXPECT_EQ(ModelGetCollisionGeoset(model, {500, 20, 0}, 1, 0, &geoset, &checksum, &changed), 1);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
    {
        AssertCapture capture;
        EXPECT_EQ(ModelGetCollisionGeoset(model, {10, 20, 0}, 3, 0, &geoset, &checksum, &changed), 0);
        EXPECT_TRUE(capture.Saw("layer < m_collisionCount"));
    }
}

// 16-bit indices reach 65,535 points: more triangles under the point are cut to 21,845
// with one log line.
TEST_F(MdlQueryTest, CollisionGeosetKeepsWhatSixteenBitIndicesReach) {
    MdlDesc desc = MdlTestDesc();
    MdlDescMesh mesh = MdlTestFloor(50, 0);
    mesh.indices.clear();
    for (unsigned t = 0; t < 21846; ++t)
        mesh.indices.insert(mesh.indices.end(), {0, 3, 2});
    desc.geometry.collisionMeshes = {mesh};
    HModel model = Create("many.mdl", desc);
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    int changed = 0;
    s_log.clear();
    EXPECT_EQ(ModelGetCollisionGeoset(model, {10, 20, 0}, 1, 0, &geoset, &checksum, &changed), 1);
    ASSERT_TRUE(geoset);
    EXPECT_EQ(Points(geoset), 65535u);
    EXPECT_EQ(LogCount("collision triangles under the point, the first 21845 kept"), 1u);
    HandleClose(geoset);
}

TEST_F(MdlQueryTest, ActionPointsOfAModelNeverAnimatedAreItsPosition) {
    HModel model = Create("points.mdl", MdlTestDesc());
    ModelSetPosition(model, {5, 6, 7}, {1, 0, 0}, {0, 0, -1});
    EXPECT_EQ(ModelHasAnimated(model), 0);
    struct Case {
        uint32_t key;
        unsigned count;
    } cases[] = {{kKeyA, 2}, {kKeyB, 1}, {0x999, 0}};
    for (const Case& c : cases) {
        TArray<MathVec3> positions, directions;
        ModelGetActionPoints(model, c.key, &positions, &directions);
        ASSERT_EQ(positions.Count(), c.count);
        ASSERT_EQ(directions.Count(), c.count);
        for (unsigned i = 0; i < c.count; ++i) {
            EXPECT_EQ(positions.Data()[i].x, 5.0f);
            EXPECT_EQ(positions.Data()[i].z, 7.0f);
            EXPECT_EQ(directions.Data()[i].x, 1.0f);
        }
    }
    TArray<uint32_t> keys;
    ModelGetActionPointKeys(model, &keys);
    ASSERT_EQ(keys.Count(), 3u);
    EXPECT_EQ(keys.Data()[1], kKeyB);
}

// Only which = 2, and only for exactly one action point with the marker key.
TEST_F(MdlQueryTest, MarkerPointNeedsExactlyOneMarker) {
    MdlDesc one = MdlTestDesc();
    one.skeleton.actionPoints.push_back(MdlActionPoint{MODEL_MARKER_KEY, {4, 5, 6}, 0, 0});
    MdlDesc two = one;
    two.skeleton.actionPoints.push_back(MdlActionPoint{MODEL_MARKER_KEY, {1, 1, 1}, 0, 0});
    HModel marked = Create("one.mdl", one), twice = Create("two.mdl", two), none = Create("none.mdl", MdlTestDesc());
    MathVec3 position{};
    float radius = -1;
    EXPECT_EQ(ModelGetMarkerPoint(marked, 2, &position, &radius), 1);
    EXPECT_EQ(position.y, 5.0f);
    EXPECT_EQ(radius, Rec(marked)->m_skel->m_s.m_radius);
    EXPECT_EQ(ModelGetMarkerPoint(marked, 1, &position, &radius), 0);
    EXPECT_EQ(ModelGetMarkerPoint(twice, 2, &position, &radius), 0);
    EXPECT_EQ(ModelGetMarkerPoint(none, 2, &position, &radius), 0);
}

// The triples are sorted by sequence id; the files of the first run of the id, and a
// triple naming a sound file beyond the names skipped with one log line.
TEST_F(MdlQueryTest, SequenceFilesOfAnIdAndATripleBeyondTheNames) {
    MdlDesc desc = MdlTestDesc();
    char16_t a[4], b[4], c[4];
    FileIdToPath(a, 0x1001);
    FileIdToPath(b, 0x1002);
    FileIdToPath(c, 0x1003);
    desc.sounds = {a, b, c};
    desc.skeleton.triples = {MdlTriple{0, 0, 5}, MdlTriple{1, 0, 7},  MdlTriple{9, 0, 7},
                             MdlTriple{2, 0, 7}, MdlTriple{12, 0, 7}, MdlTriple{0, 0, 9}};
    HModel model = Create("triples.mdl", desc);
    s_log.clear();
    TArray<uint32_t> files;
    ModelGetSequenceFiles(model, 7, &files);
    ASSERT_EQ(files.Count(), 2u);
    EXPECT_EQ(files.Data()[0], 0x1002u);
    EXPECT_EQ(files.Data()[1], 0x1003u);
    EXPECT_EQ(LogCount("sequence file 9 beyond the 3 sound files"), 1u);
    EXPECT_EQ(LogCount("sequence file 12"), 0u) << "one line per call";
    ArrayClear(&files);
    ModelGetSequenceFiles(model, 8, &files);
    EXPECT_EQ(files.Count(), 0u);
    ModelGetSequenceFiles(model, 9, &files);
    ASSERT_EQ(files.Count(), 1u);
    EXPECT_EQ(files.Data()[0], 0x1001u);
    ArrayClear(&files);
}

// A sound key lists its files as a sequence id does: the model's footstep, hit and voice
// sounds are picked from them.
TEST_F(MdlQueryTest, SoundFilesOfAKeyInTheFilesOrder) {
    MdlDesc desc = MdlTestDesc();
    char16_t a[4], b[4];
    FileIdToPath(a, 0x2001);
    FileIdToPath(b, 0x2002);
    desc.sounds = {a, b};
    desc.skeleton.triples = {MdlTriple{1, 0, 0x300F0AA8}, MdlTriple{0, 0, 0x300F0AA8}, MdlTriple{5, 0, 0x4FA575C2},
                             MdlTriple{0, 0, 0x9D240AA8}};
    HModel model = Create("keys.mdl", desc);
    s_log.clear();
    struct Case {
        uint32_t key;
        std::vector<uint32_t> files;
    } cases[] = {{0x300F0AA8, {0x2002, 0x2001}}, {0x9D240AA8, {0x2001}}, {0x4FA575C2, {}}, {0x12345678, {}}};
    for (const Case& c : cases) {
        TArray<uint32_t> files;
        ModelGetSoundFiles(model, c.key, &files);
        EXPECT_EQ(std::vector<uint32_t>(files.Data(), files.Data() + files.Count()), c.files) << std::hex << c.key;
        ArrayClear(&files);
    }
    EXPECT_EQ(LogCount("sound key file 5 beyond the 2 sound files"), 1u);
}

// A listed sound file whose name is no archive path names no file id: it is left out of
// the key's files (logged once) rather than handed on as file 0 to the sound player.
TEST_F(MdlQueryTest, ASoundFileThatIsNoArchivePathIsLeftOut) {
    MdlDesc desc = MdlTestDesc();
    char16_t a[4];
    FileIdToPath(a, 0x2001);
    desc.sounds = {u"Sound\\step.wav", a, u""};
    // Sorted by key, as the file keeps them: two model keys and a footstep key.
    desc.skeleton.triples = {MdlTriple{0, 0, 0x300F0AA8}, MdlTriple{1, 0, 0x300F0AA8}, MdlTriple{0, 0, 0x4FA575C2},
                             MdlTriple{2, 0, 0x9D240AA8}, MdlTriple{1, 0, 0xD5197425}};
    HModel model = Create("paths.mdl", desc);
    s_log.clear();
    struct Case {
        uint32_t key;
        std::vector<uint32_t> files;
    } cases[] = {{0x300F0AA8, {0x2001}}, {0x4FA575C2, {}}, {0x9D240AA8, {}}, {0xD5197425, {0x2001}}};
    for (const Case& c : cases) {
        AssertCapture capture;
        TArray<uint32_t> files;
        ModelGetSoundFiles(model, c.key, &files);
        EXPECT_EQ(std::vector<uint32_t>(files.Data(), files.Data() + files.Count()), c.files) << std::hex << c.key;
        ArrayClear(&files);
        EXPECT_TRUE(capture.Reports().empty()) << std::hex << c.key;
    }
    EXPECT_LE(LogCount("listed sound file that is no archive file"), 1u) << "once";

    // The same model is the sound-key fuzz target's seed (QV_UPDATE_GOLDEN=1 with
    // QV_SOURCE_DIR writes it anew).
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/ModelSoundKeys/not-an-archive-path";
    const std::string seed = MdlWriteLooseFile(desc);
    if (getenv("QV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(TestWriteFile(path, seed));
    }
    std::string stored;
    EXPECT_TRUE(TestReadFile(path, &stored)) << path;
    EXPECT_EQ(stored, seed);
}

// An archive file's collision data is its stream 11; without it the delivered file is
// expanded first and stream 11 opened again; a file that still has none is logged by
// its display name.
TEST_F(MdlQueryTest, CollisionDataOfArchiveFiles) {
    MdlDesc desc = MdlTestDesc();
    desc.planeSets = {{3, {{0, 0, 1, 0}}}};
    const std::string collision = MdlWriteCollisionFile(desc);
    const std::string packed = MdlWritePackedFile(desc);
    CArchiveBuilder builder;
    builder.AddFile(0x321, MDL_STREAM_COLLISION, ArchiveBytes(collision.begin(), collision.end()));
    builder.AddFile(0x322, MDL_STREAM_PACKED, ArchiveBytes(packed.begin(), packed.end()));
    const std::string notModel = "ffto\x03";
    builder.AddFile(0x323, MDL_STREAM_PACKED, ArchiveBytes(notModel.begin(), notModel.end()));
    UseArchive(builder);

    uint32_t error = 99;
    HFile file = ModelOpenCollisionData(PseudoPath(0x321).c_str(), &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, 0u);
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    ASSERT_EQ(flags.Count(), 1u);
    EXPECT_EQ(flags.Data()[0], 4u);
    EXPECT_FALSE(FileArchiveExists(nullptr, 0x321, MDL_STREAM_EXPANDED)) << "nothing was expanded";

    file = ModelOpenCollisionData(PseudoPath(0x322).c_str(), &error);
    EXPECT_TRUE(file) << "the delivered file was expanded";
    HandleCloseSafe(file);
    EXPECT_TRUE(FileArchiveExists(nullptr, 0x322, MDL_STREAM_COLLISION));

    s_log.clear();
    EXPECT_EQ(ModelOpenCollisionData(PseudoPath(0x323).c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(LogCount("Model: collision data for model file '0x000323' could not be opened ("), 1u);
}

} // namespace MdlQueryTestLocal
