// The build: the placeholder, the geoset levels, the texture slots of generated
// coordinates, the ambient sounds, the cloud scale ramp, the spawn at build time (and
// a file that spawns itself), and indices of one table into another that point
// outside it.
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

namespace MdlBuildTestLocal {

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

// The binding of a geometry to its skeleton's tracks, once per geometry: colour tracks
// of the materials by hash (1-based), binary constants in the table their flags choose,
// binary texture transforms by hash or in the reserved identity and projection slots.
TEST_F(MdlBuildTest, MaterialsAreBoundToTheSkeletonsTracksByHash) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.header.classFlags |= 0x8000 | 0x10000; // identity and projection slots
    desc.geometry.layered[0].record.colorTrackHash = 0xC0C0;
    desc.geometry.layered[1].record.colorTrackHash = 0xDEAD; // no such track
    MdlDescBinaryMtl binary;
    binary.record = MdlBinaryMtl{0, 0, 0x1111, 0, 0, 0};
    binary.layers = {{0x1, 0, 0}};
    binary.constants = {{0x6, 0xA1, "a"}, {0x2, 0xF1, "f"}, {0x4, 0xC0C0, "c"}, {0x0, 0xB1, "v"}, {0x2, 0xA1, "x"}};
    binary.xforms = {{{0, 0x78}}, {{1, 0}}, {{0, 0}}};
    desc.geometry.binary = {binary};
    desc.materials = {u"gloss.mat"};
    auto track = [](uint32_t hash, unsigned bytes) { return MdlDescTrack{hash, {0}, std::string(bytes, '\0')}; };
    desc.skeleton.colorTracks = {track(0x1111, 4), track(0xC0C0, 4)};
    desc.skeleton.floatTracks = {track(0xF0, 4), track(0xF1, 4)};
    desc.skeleton.alphaTracks = {track(0xA1, 1)};
    desc.skeleton.vectorTracks = {track(0xB0, 16), track(0xB1, 16)};
    MdlDescTexAnim first, second;
    first.hash = 0x77;
    second.hash = 0x78;
    desc.skeleton.texAnims = {first, second};
    HModel model = Create("bound.mdl", desc);
    ASSERT_EQ(ModelIsLoaded(model), 1);
    const CModelGeometryRecord* g = Rec(model)->m_geom;
    EXPECT_EQ(g->m_layeredMtls[0].colorTrackIndex1, 2u);
    EXPECT_EQ(g->m_layeredMtls[1].colorTrackIndex1, 0u);
    ASSERT_EQ(g->m_binaryMtls.mtlCount, 1u);
    EXPECT_EQ(g->m_binaryMtls.mtls[0].colorTrackIndex1, 1u);
    ASSERT_EQ(g->m_binaryMtls.constCount, 5u);
    const uint32_t tracks[5] = {1, 2, 2, 2, 0};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(g->m_binaryMtls.consts[i].trackIndex1, tracks[i]) << i;
    ASSERT_EQ(g->m_binaryMtls.xformCount, 3u);
    EXPECT_EQ(g->m_binaryMtls.xforms[0].slot, 1u) << "the animation with the hash";
    EXPECT_EQ(g->m_binaryMtls.xforms[1].slot, 3u) << "projection, after the identity slot";
    EXPECT_EQ(g->m_binaryMtls.xforms[2].slot, 2u) << "identity";
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_COLOR_TRACKS);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_BINARY_MTLS);
}

// A component whose material index is beyond the materials is logged and drawn with
// the shared white material.
TEST_F(MdlBuildTest, AMaterialIndexBeyondTheListIsLoggedAndGetsWhite) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.geosets[0].material = 9;
    s_log.clear();
    HModel model = Create("unmatched.mdl", desc);
    EXPECT_EQ(ModelIsLoaded(model), 1);
    EXPECT_GE(LogCount("Model: mtlIndex < mtlCount"), 1u);
    EXPECT_TRUE(ModelGetGrModel(model));
}

// Lights take the mapped type (file 0 omni, 1 directional) and, when omni with a range
// end, their range; blit textures are held by the model and handed out as duplicates.
TEST_F(MdlBuildTest, LightsAndBlitTextures) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.lights = {MdlLight{0, 255, 0, 0, 1.5f, 2.0f, 30.0f, {1, 2, 3}},
                            MdlLight{1, 0, 0, 255, 0.5f, 4.0f, 8.0f, {0, 0, -1}}};
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[2] = GrBuildSolidTexture(0xFF00FF00);
    HModel model = ModelCreate(Loose("lit.mdl", desc).c_str(), {0, 0, 0}, 0, blits);
    m_models.push_back(model);
    const CModel* rec = Rec(model);
    ASSERT_TRUE(rec->m_lights);
    const CIGrLight* omni = IGrLightDeref(rec->m_lights[0]);
    const CIGrLight* directional = IGrLightDeref(rec->m_lights[1]);
    ASSERT_TRUE(omni && directional);
    EXPECT_EQ(omni->m_record.type, (uint32_t)GR_LIGHT_OMNI);
    EXPECT_EQ(omni->m_record.farDist, 30.0f);
    EXPECT_EQ(directional->m_record.type, (uint32_t)GR_LIGHT_DIRECTIONAL);

    HandleClose(blits[2]);
    HGrTexture out = nullptr, companion = (HGrTexture)1;
    ModelGetTextureBlit(model, 2, &out, &companion);
    ASSERT_TRUE(out) << "the model holds its own handle";
    EXPECT_EQ(companion, nullptr);
    HandleClose(out);
    ModelGetTextureBlit(model, 1, &out, nullptr);
    EXPECT_EQ(out, nullptr);
    AssertCapture capture;
    ModelGetTextureBlit(model, MODEL_NUM_TEX_BLITIDS, &out, nullptr);
    EXPECT_TRUE(capture.Saw("blitTexId < MODEL_NUM_TEX_BLITIDS"));
}

} // namespace MdlBuildTestLocal
