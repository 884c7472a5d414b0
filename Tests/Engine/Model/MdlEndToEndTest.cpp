// A built model at rest, end to end: a file with every kind of component is created,
// placed with a rotation and scale 2, and its graphics-core model rendered as one frame
// on the recording entry; the decoded stream must equal the golden text beside this
// file (Golden/BuiltModel.txt), and the sound system must have been asked for the two
// ambient sounds where the model puts them. QV_UPDATE_GOLDEN=1 writes the golden anew
// (on a developer's machine, never in CI; read the difference before committing it).
#include "Tests/Engine/Model/MdlRenderFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <cstdlib>

namespace MdlEndToEndTestLocal {

namespace {

using MdlEndToEndTest = MdlRenderFixture;

MdlDescGeoset Quad(float z, uint16_t material) {
    MdlDescGeoset g =
        MdlTestGeoset({{{-5, -5, z}}, {{5, -5, z}}, {{5, 5, z}}, {{-5, 5, z}}}, {0, 1, 2, 0, 2, 3}, material);
    g.levels[1] = {0, 1, 2};
    g.levels[2] = {0, 2, 3};
    return g;
}

// Two geosets with three index levels, a cloud with one emitter, a cloth, a lightning,
// a streak with two emitters, two lights, two ambient sounds, two collision layers.
MdlDesc Everything() {
    MdlDesc d = MdlTestDesc();
    MdlDescGeometry& g = d.geometry;
    g.header.classFlags = 0x8000 | 0x10000; // identity and projection texture slots
    g.geosets = {Quad(0, 0), Quad(-2, 1)};
    g.lights = {MdlLight{0, 255, 128, 1, 1.5f, 2.0f, 30.0f, {1, 2, 3}}, MdlLight{1, 9, 8, 7, 0.5f, 0, 0, {0, 0, -1}}};
    // The cloud's particles blend by their texture's alpha (file op 4).
    MdlDescLayeredMtl particles;
    particles.layers = {MdlDescLayer{0, 0, 0, 4, 0, 0}};
    g.layered.push_back(particles);
    g.clouds = {MdlTestCloud()};
    g.clouds[0].record.material = 2;
    MdlDescCloth cloth = MdlTestCloth();
    cloth.record.material = 1;
    cloth.record.rigidness = 0;
    g.cloths = {cloth};
    MdlDescLightning lightning;
    const float values[8] = {0.1f, 0.2f, 1, 4, 0, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        lightning.record.values[i] = values[i];
    lightning.sources = {MdlLightningSource{0, 0, 0.5f, 1, 0, 0}};
    lightning.targets = {MdlLightningTarget{0, 1, 1.0f, 0}};
    g.lightnings = {lightning};
    g.streaks = {MdlStreak{0, 1, -1, 0}};
    const MdlStreakEmitter streakEmitter = MdlTestStreakEmitter();
    g.streakEmitters = {streakEmitter, streakEmitter};
    g.streakEmitters[1].emitter = 1;
    g.collisionMeshes = {MdlTestFloor(5, 0), MdlTestFloor(50, 10)};
    d.sounds = {u"\\sounds\\wind.wav", u"\\sounds\\bird.wav"};
    d.skeleton.sounds = {MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 0, 0.5f, {1, 2, 3}},
                         MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 1, 0, {0, 10, 0}}};
    return d;
}

} // namespace

TEST_F(MdlEndToEndTest, ABuiltModelAtRestDrawsItsComponentsInOrder) {
    PlainFile("stone.dds", DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), ImgFileBytes(8, 0x55)));
    s_log.clear();
    HModel model = Create("everything.mdl", Everything(), 0, {0, 0, 100});
    for (const std::string& line : s_log)
        ADD_FAILURE() << "logged: " << line;
    ASSERT_EQ(ModelIsLoaded(model), 1);
    // The materials wait for their texture: the frame is drawn once it is in.
    ASSERT_TRUE(WaitForMaterials(model));
    Sent();
    ModelSetPosition(model, {0, 0, 100}, {1, 0, 0}, {0, 0, -1});
    ModelSetScale(model, 2);
    HGrModel grModel = ModelGetGrModel(model);
    ASSERT_TRUE(grModel);
    ASSERT_EQ(IGrModelDeref(grModel)->m_submodel.Count(), 6u) << "geosets, cloud, cloth, lightning, streak";

    // The texture slots after the skeleton's (none): the identity, then the projection.
    const TArray<GrMatrix>& texture = IGrModelDeref(grModel)->m_texture;
    ASSERT_GE(texture.Count(), 2u);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float projection[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(texture.Data()[0].m[r][c], identity[r][c]) << r << "," << c;
            EXPECT_EQ(texture.Data()[1].m[r][c], projection[r][c]) << r << "," << c;
        }
    }

    GrExpectGolden("Tests/Engine/Model/Golden", "BuiltModel", DrawAtRest(model, "built"));

    // The ambient sounds were asked for at the model's creation place.
    std::vector<const SndObservedCall*> plays;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        if (SndObserverGet(i)->kind == SND_OBSERVED_PLAY)
            plays.push_back(SndObserverGet(i));
    }
    ASSERT_EQ(plays.size(), 2u);
    const float expected[2][3] = {{1, 2, 103}, {0, 10, 100}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plays[i]->flags, 0x811u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(plays[i]->info.position[k], expected[i][k]) << i << "," << k;
    }
}

} // namespace MdlEndToEndTestLocal
