// The build: the placeholder, the geoset levels, the texture slots of generated
// coordinates, the ambient sounds, the cloud scale ramp, the spawn at build time (and
// a file that spawns itself), and indices of one table into another that point
// outside it.
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

namespace {

class MdlBuildTest : public MdlApiFixture {
protected:
    static unsigned LiveModels() {
        ModelTestState state;
        ModelGetTestState(&state);
        return state.liveModels;
    }
    static std::vector<const SndObservedCall*> Plays() {
        std::vector<const SndObservedCall*> plays;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            if (SndObserverGet(i)->kind == SND_OBSERVED_PLAY)
                plays.push_back(SndObserverGet(i));
        }
        return plays;
    }
};

MdlDesc WithSpawn(const std::u16string& file, uint32_t attachKey) {
    MdlDesc desc = MdlTestDesc();
    desc.spawnFiles = {file};
    desc.skeleton.spawns = {MdlDescSpawn{MDL_SPAWN_AT_BUILD, 0, 0}};
    desc.skeleton.header.parentAttachKey = attachKey;
    return desc;
}

} // namespace

TEST_F(MdlBuildTest, ASkeletonWithoutSequencesGivesThePlaceholder) {
    MdlDesc desc = MdlTestDesc();
    desc.skeleton.sequences.clear();
    HModel model = Create("still.mdl", desc);
    EXPECT_EQ(ModelIsLoaded(model), 0);
    ASSERT_TRUE(ModelGetGrModel(model));
    EXPECT_EQ(IGrModelDeref(ModelGetGrModel(model))->m_submodel.Count(), 1u) << "one cylinder";
    EXPECT_TRUE(Rec(model)->m_geom->m_geoCount) << "even with geosets";
    EXPECT_EQ(ModelIsLoaded(Create("sample.mdl", MdlDescSample())), 1);
}

// Reduced levels with the index count of the level before share its geoset.
TEST_F(MdlBuildTest, LevelsWithEqualIndexCountsShareOneGeoset) {
    MdlDesc desc = MdlTestDesc();
    MdlDescGeoset quad = MdlTestGeoset({{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}, {0, 1, 2, 0, 2, 3}, 1);
    quad.levels[1] = {0, 1, 2};
    desc.geometry.geosets.push_back(quad);
    HModel model = Create("levels.mdl", desc);
    const CModelGeometryRecord* g = Rec(model)->m_geom;
    ASSERT_EQ(g->m_geoCount, 2u);
    auto object = [&](unsigned level, unsigned i) { return IGrGeosetDeref(g->m_geoHandles[level * 2 + i]); };
    EXPECT_EQ(object(0, 0), object(1, 0));
    EXPECT_EQ(object(0, 0), object(2, 0));
    EXPECT_NE(object(0, 1), object(1, 1)) << "a level of its own";
    EXPECT_EQ(object(1, 1), object(2, 1));
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetDeref(g->m_geoHandles[2 + 1])), 3u);
}

// A layer with generated coordinates and no flag 0x800 takes the slot after the
// texture animations, or after the identity slot when that is reserved, and the flag.
TEST_F(MdlBuildTest, GeneratedCoordinatesTakeTheSlotAfterTheAnimations) {
    for (bool identity : {false, true}) {
        MdlDesc desc = MdlTestDesc();
        desc.geometry.layered[1].layers = {MdlDescLayer{0, -1, 0, 0, 0, 0}};
        if (identity)
            desc.geometry.header.classFlags |= 0x8000;
        MdlDescTexAnim anim;
        anim.hash = 0x77;
        desc.skeleton.texAnims = {anim, anim};
        HModel model = Create(identity ? "identity.mdl" : "plain.mdl", desc);
        const CModelGeometryRecord* g = Rec(model)->m_geom;
        ASSERT_EQ(g->m_layeredLayerCount, 2u);
        EXPECT_EQ(g->m_layers[MODEL_LAYER_XFORM_SLOT][1], identity ? 3u : 2u) << identity;
        EXPECT_TRUE(g->m_layers[MODEL_LAYER_FLAGS][1] & 0x800) << identity;
        EXPECT_FALSE(g->m_layers[MODEL_LAYER_FLAGS][0] & 0x800) << identity;
    }
}

// The sound events bound to no sequence play at build time with flags 0x811 at their
// place in the world; model flag 0x4 starts none.
TEST_F(MdlBuildTest, AmbientSoundsPlayWhereTheModelPutsThem) {
    MdlDesc desc = MdlTestDesc();
    desc.sounds = {u"wind.wav", u"\\sounds\\bird.wav"};
    desc.skeleton.sounds = {MdlPackedSoundWide{10, 10, 0, 0, 2.0f, {0, 0, 0}},
                            MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 0, 0.5f, {1, -2, 3}},
                            MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 1, 7.0f, {0, 10, 0}}};
    const std::u16string name = Loose("ambient.mdl", desc);
    HModel quiet = Create(name, MODEL_FLAG_NO_SOUNDS, {100, 200, 300});
    EXPECT_TRUE(Plays().empty());
    EXPECT_FALSE(ModelGetFlags(quiet) & MODEL_FLAG_LIVE_SOUNDS);

    HModel model = Create(name, 0, {100, 200, 300});
    const std::vector<const SndObservedCall*> plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    const std::u16string folder = name.substr(0, name.rfind(u'\\') + 1);
    EXPECT_EQ(std::u16string(plays[0]->name), folder + u"wind.wav");
    EXPECT_EQ(std::u16string(plays[1]->name), u"\\sounds\\bird.wav") << "an absolute path as it is";
    const float expected[2][3] = {{101, 198, 303}, {100, 210, 300}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plays[i]->flags, 0x811u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(plays[i]->info.position[k], expected[i][k]) << i << "," << k;
    }
    EXPECT_EQ(plays[1]->info.radius, 7.0f);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_LIVE_SOUNDS);
    EXPECT_EQ(Rec(model)->m_ambientSounds.Count(), 2u);
}

TEST_F(MdlBuildTest, AMissingCloudScaleTrackIsLoggedOnce) {
    MdlDesc desc = MdlTestDesc();
    MdlDescCloud cloud;
    cloud.record.slot = -1;
    cloud.record.scale = 1;
    cloud.record.rangeA[0] = cloud.record.rangeA[1] = 1;
    cloud.record.scaleTrackHash = 0x5151;
    MdlCloudEmitter emitter{};
    emitter.values[0] = 1;
    emitter.values[12] = emitter.values[13] = 1; // the particle mass
    cloud.emitters = {emitter};
    desc.geometry.clouds = {cloud, cloud};
    const std::u16string name = Loose("cloud.mdl", desc);
    s_log.clear();
    HModel model = Create(name);
    FileDisplayName shown;
    FileDisplayNameInit(&shown, name.c_str());
    EXPECT_EQ(LogCount(std::string(shown.text) + ": missing cloud scale anim"), 1u);
    ASSERT_EQ(Rec(model)->m_cloudCount, 2u);
    EXPECT_TRUE(Rec(model)->m_clouds[1].cloud) << "built without a ramp";
}

// The last spawn event at 0x7FFFFFFF links its model for good at build time, at the
// spawned model's attach key.
TEST_F(MdlBuildTest, ASpawnAtBuildTimeIsLinkedWithFlagsZero) {
    MdlDesc spawned = MdlTestDesc();
    spawned.skeleton.header.parentAttachKey = kKeyB;
    Loose("spark.mdl", spawned);
    HModel model = Create("spawner.mdl", WithSpawn(u"spark.mdl", 0));
    TArray<CModel*>* links = Rec(model)->m_actionPoints[1].links;
    ASSERT_TRUE(links);
    ASSERT_EQ(links->Count(), 1u);
    CModel* child = links->Data()[0];
    EXPECT_EQ(child->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT | MODEL_FLAG_FOLLOW_ALPHA |
                                MODEL_FLAG_FOLLOW_SEQUENCE | MODEL_FLAG_WORLD_PLACED),
              MODEL_FLAG_LINKED | MODEL_FLAG_FOLLOW_ALPHA | MODEL_FLAG_FOLLOW_SEQUENCE)
        << "never unlinked as a one-shot";
    EXPECT_EQ(child->m_refCount.load(), 1) << "the link holds the only reference";
    EXPECT_EQ(LiveModels(), 2u);
}

// A file that spawns itself at build time stops after eight nested models.
TEST_F(MdlBuildTest, AFileThatSpawnsItselfNestsEightDeep) {
    const std::u16string name = Loose("self.mdl", WithSpawn(u"self.mdl", kKeyA));
    s_log.clear();
    HModel model = Create(name);
    EXPECT_EQ(LiveModels(), 9u) << "the model and eight nested ones";
    EXPECT_EQ(LogCount("spawns at build time nest deeper than 8; not spawned"), 1u);
    unsigned depth = 0;
    for (CModel* m = Rec(model); m->m_actionPoints[0].links; m = m->m_actionPoints[0].links->Data()[0])
        ++depth;
    EXPECT_EQ(depth, 8u);
    Close(model);
    EXPECT_EQ(LiveModels(), 0u);
}

// Indices that one table gives into another are checked: each bad one is logged once
// and its object skipped, nothing is read outside (the sanitizers watch).
TEST_F(MdlBuildTest, IndicesBeyondTheirTableAreSkippedWithOneLine) {
    MdlDesc desc = WithSpawn(u"absent.mdl", kKeyA);
    desc.skeleton.spawns[0].spawnFile = 3;
    MdlStreakEmitter emitter{};
    emitter.streak = 5;
    emitter.values[0] = emitter.values[1] = 1;
    desc.geometry.streaks = {MdlStreak{0, 0, -1, 0}};
    desc.geometry.streakEmitters = {emitter, emitter};
    s_log.clear();
    HModel model = Create("indices.mdl", desc);
    EXPECT_EQ(LogCount("spawn file 3 beyond the 1 there are"), 1u);
    EXPECT_EQ(LogCount("streak 5 beyond the 1 there are"), 1u);
    EXPECT_EQ(LiveModels(), 1u);
    EXPECT_EQ(ModelIsLoaded(model), 1);
}
