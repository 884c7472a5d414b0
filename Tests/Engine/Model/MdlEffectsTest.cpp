// The effects a model animates besides its bones: visibility tracks and the objects
// they switch, submodel colours (and the global time past 2^31 ticks), the sounds a
// sequence starts around its loop seam and their end, spawned models, script values,
// cloths with a rigidness out of range and their reduced mode by level of detail, clouds
// every 500 ticks, light animations, material constants by the list in use, and effect
// ends at action points the bones have not placed.
#include "Engine/Gr/GrEffectLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrStreakLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>
#include <cstring>

namespace MdlEffectsTestLocal {

namespace {

class MdlEffectsTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelViewReset();
    }
    void TearDown() override {
        ModelViewReset();
        MdlApiFixture::TearDown();
    }
    // Steps the model by ticks (with a queue, as a frame does).
    static void Step(HModel model, uint32_t ticks, uint32_t flags = 0) {
        TArray<HGrModel> queue;
        ModelAnimate(model, (float)ticks / MODEL_TICKS_PER_SECOND, &queue, flags);
    }
    static const GrSubmodel& Submodel(HModel model, unsigned index) {
        return IGrModelDeref(ModelGetGrModel(model))->m_submodel.Data()[index];
    }
    static std::vector<const SndObservedCall*> Calls(uint32_t kind) {
        std::vector<const SndObservedCall*> calls;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            if (SndObserverGet(i)->kind == kind)
                calls.push_back(SndObserverGet(i));
        }
        return calls;
    }
};

std::string Bytes4(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Two geosets; a visibility track (mask bit 5, one key) switching geoset 1.
MdlDesc VisibilityDesc(uint32_t initial) {
    MdlDesc d = MdlTestDesc();
    d.geometry.geosets.push_back(d.geometry.geosets[0]);
    d.skeleton.visTracks = {MdlDescVisTrack{5, initial, {0}}};
    d.geometry.visLists = {{{0, 1}}};
    return d;
}

// One locked cloth of three vertices with the rigidness and scale given.
MdlDesc ClothDesc(uint8_t rigidness, float scale) {
    MdlDesc d = MdlTestDesc();
    MdlDescCloth cloth;
    cloth.record.flags = MDL_CLOTH_ALL_LOCKED;
    cloth.record.scale = scale;
    cloth.record.rigidness = rigidness;
    cloth.record.texSets = 1;
    cloth.record.vertices = 3;
    cloth.lockedValues = {0, 0, 0};
    cloth.vertices = std::string(3 * 20, '\x3F');
    cloth.indices = {0, 1, 2};
    d.geometry.cloths = {cloth};
    return d;
}

// A lightning with the flags, one source at action point 0 and one target at 1.
MdlDescLightning TestLightning(uint32_t flags) {
    MdlDescLightning lightning;
    const float values[8] = {0.1f, 0.2f, 1, 4, 0, 1, 1, 1};
    std::copy(values, values + 8, lightning.record.values);
    lightning.record.flags = flags;
    lightning.sources = {MdlLightningSource{0, 0, 0.5f, 1, 0, 0}};
    lightning.targets = {MdlLightningTarget{0, 1, 1.0f, 0}};
    return lightning;
}

// A streak in the model-space slot with two emitters from action point 0 to 1: the
// first coloured by track 0xC5 at the sequence time, the second plain.
void AddStreakPair(MdlDesc* d) {
    d->geometry.streaks = {MdlStreak{0, 1, -1, 0}};
    MdlStreakEmitter coloured = MdlTestStreakEmitter();
    coloured.actionPointA = 0;
    coloured.actionPointB = 1;
    coloured.flags = 0x8;
    coloured.colorHash = 0xC5;
    MdlStreakEmitter plain = coloured;
    plain.emitter = 1;
    plain.colorHash = 0;
    d->geometry.streakEmitters = {coloured, plain};
}

// A sequence 0 .. 1000 (id 10) that loops, with sound events at 50 and 950.
MdlDesc SoundDesc() {
    MdlDesc d = MdlTestDesc();
    d.sounds = {u"\\sounds\\start.wav", u"\\sounds\\end.wav"};
    d.skeleton.sounds = {MdlPackedSoundWide{50, 10, 0, 0, 1.0f, {1, 2, 3}},
                         MdlPackedSoundWide{950, 10, 0, 1, 2.0f, {0, 0, 0}}};
    return d;
}

} // namespace

// A visible track whose mask bit the model clears is no longer evaluated: its objects go
// off at the next step and come back when the bit returns. A track that starts
// invisible switches its geoset off at once.
TEST_F(MdlEffectsTest, VisibilityTracksFollowTheirMaskBit) {
    HModel shown = Create("vis1.mdl", VisibilityDesc(1));
    Step(shown, 100);
    EXPECT_EQ(Submodel(shown, 1).visible, 1u);
    Rec(shown)->m_visibility &= ~(1u << 5);
    Step(shown, 100);
    EXPECT_EQ(Submodel(shown, 1).visible, 0u) << "not evaluated: off";
    EXPECT_EQ(Submodel(shown, 0).visible, 1u) << "not on the track's list";
    Rec(shown)->m_visibility |= 1u << 5;
    Step(shown, 100);
    EXPECT_EQ(Submodel(shown, 1).visible, 1u) << "evaluated again: on";

    HModel hidden = Create("vis0.mdl", VisibilityDesc(0));
    Step(hidden, 100);
    EXPECT_EQ(Submodel(hidden, 1).visible, 0u);
}

// File data: more tracks than object lists, and objects beyond their kind's count, are
// stepped without reading outside the lists (ASan) and logged once.
TEST_F(MdlEffectsTest, VisibilityObjectsBeyondTheFileAreSkippedWithOneLogLine) {
    MdlDesc d = VisibilityDesc(0);
    d.skeleton.visTracks = {MdlDescVisTrack{0, 0, {0}}, MdlDescVisTrack{1, 0, {0}}, MdlDescVisTrack{2, 0, {0}}};
    d.geometry.visLists = {{{0, 7}, {1, 3}, {2, 9}, {4, 2}, {0, 1}}, {{9, 0}, {0, 0}}};
    HModel model = Create("visbad.mdl", d);
    s_log.clear();
    Step(model, 100);
    EXPECT_EQ(LogCount("visibility object"), 1u);
    EXPECT_EQ(LogCount("No valid case for switch variable 'vo->type'"), 1u);
    EXPECT_EQ(Submodel(model, 1).visible, 0u) << "the good object after the bad ones";
    EXPECT_EQ(Submodel(model, 0).visible, 0u) << "after the object of unknown type";
    EXPECT_EQ(Rec(model)->m_visibility & 7, 0u) << "the third track is recorded, with no list to switch";
    Rec(model)->m_visibility |= 7; // the tracks switch everything off once more
    Step(model, 100);
    EXPECT_EQ(LogCount("visibility object"), 1u) << "once per model";
}

// A colour track on the global time keeps moving when the model time passes 2^31 ticks.
TEST_F(MdlEffectsTest, GlobalTimeColourTracksKeepMovingPastTwoToThe31) {
    MdlDesc d = MdlTestDesc();
    d.geometry.layered[0].record.colorTrackHash = 0xC010;
    d.skeleton.colorTracks = {MdlDescTrack{0xC010, {0, 100000}, Bytes4({0, 0, 0, 255}) + Bytes4({200, 100, 0, 255})}};
    HModel model = Create("colour.mdl", d);
    struct Case {
        uint32_t time, red;
    } cases[] = {
        {0x80000000u - 1000, 200 * 82648 / 100000},
        {0x80000000u + 1000, 200 * 84648 / 100000},
        {0xFFFFFFFFu, 200 * 67295 / 100000},
    };
    for (const Case& c : cases) {
        ModelState()->modelTime = c.time;
        Step(model, 2000);
        const uint32_t color = Submodel(model, 0).color;
        EXPECT_NEAR((double)((color >> 16) & 0xFF), (double)c.red, 1.0) << c.time;
        EXPECT_EQ(color >> 24, 255u) << c.time;
    }
}

// Model flag 0x1000 (tinted) sends no track colours; a colour change is sent once.
TEST_F(MdlEffectsTest, ColoursGoOutOnlyWithTracksOrAfterAChange) {
    MdlDesc d = MdlTestDesc();
    d.geometry.layered[0].record.colorTrackHash = 0xC010;
    d.skeleton.colorTracks = {MdlDescTrack{0xC010, {0, 1000}, Bytes4({10, 20, 30, 255}) + Bytes4({10, 20, 30, 255})}};
    HModel model = Create("tinted.mdl", d);
    Step(model, 100);
    EXPECT_EQ(Submodel(model, 0).color, 0xFF0A141Eu);
    Rec(model)->m_flags |= MODEL_FLAG_TINTED;
    IGrModelDeref(ModelGetGrModel(model))->m_submodel.Data()[0].color = 0x12345678;
    Step(model, 100);
    EXPECT_EQ(Submodel(model, 0).color, 0x12345678u) << "the tint colours the submodels";

    HModel plain = Create("plain.mdl", MdlTestDesc());
    Rec(plain)->m_flags |= MODEL_FLAG_COLORS_CHANGED | MODEL_FLAG_ANIMATED;
    Rec(plain)->m_colors[3][0] = 1.0f;
    Rec(plain)->m_colors[3][1] = 0.5f;
    Rec(plain)->m_colors[3][2] = 0;
    Step(plain, 100);
    EXPECT_EQ(Submodel(plain, 0).color, 0xFFFF7F00u) << "the default colour from setting 3";
    EXPECT_FALSE(ModelGetFlags(plain) & MODEL_FLAG_COLORS_CHANGED);
    IGrModelDeref(ModelGetGrModel(plain))->m_submodel.Data()[0].color = 0x11111111;
    Step(plain, 100);
    EXPECT_EQ(Submodel(plain, 0).color, 0x11111111u) << "no change, no colour";
}

// A step that passes the loop's end fires the end of the old loop and the start of the
// new one; the sounds play where the model puts them with flags 0x801 (0x2801 with
// model flag 0x8), and take the model's script values.
TEST_F(MdlEffectsTest, ALoopSeamFiresBothEndsInOneStep) {
    for (uint32_t alt : {0u, (uint32_t)MODEL_FLAG_SOUND_ALT}) {
        HModel model = Create(alt ? "loopalt.mdl" : "loop.mdl", SoundDesc(), alt, {100, 0, 0});
        ModelSetSoundScriptValue(model, 0x77, 9);
        Step(model, 900);
        SndObserverClear();
        Step(model, 200);
        const std::vector<const SndObservedCall*> plays = Calls(SND_OBSERVED_PLAY);
        ASSERT_EQ(plays.size(), 2u);
        EXPECT_EQ(std::u16string(plays[0]->name), u"\\sounds\\end.wav") << "the old loop's end first";
        EXPECT_EQ(std::u16string(plays[1]->name), u"\\sounds\\start.wav");
        EXPECT_EQ(plays[1]->flags, alt ? 0x2801u : 0x801u);
        EXPECT_EQ(plays[1]->info.position[0], 101.0f);
        EXPECT_EQ(plays[1]->info.position[1], 2.0f);
        EXPECT_EQ(Calls(SND_OBSERVED_SET_SCRIPT_VALUE).size(), 2u) << "each new sound takes the value";
        EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_LIVE_SOUNDS);
    }
}

// A sound that has ended is closed at the next step; with none left the model drops
// flag 0x400000. Model flag 0x4 starts no sound; a path index beyond the paths none.
TEST_F(MdlEffectsTest, EndedSoundsAreRemovedAndTheFlagDrops) {
    HModel model = Create("ends.mdl", SoundDesc());
    Step(model, 100);
    ASSERT_EQ(Rec(model)->m_sounds.Count(), 1u);
    HSound sound = Rec(model)->m_sounds.Data()[0].sound;
    ModelSetPosition(model, {5, 0, 0}, {0, 1, 0}, {0, 0, -1});
    SndObserverClear();
    Step(model, 100);
    const std::vector<const SndObservedCall*> moves = Calls(SND_OBSERVED_SET_POSITION);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0]->position[0], 6.0f) << "moved with the model";
    ASSERT_TRUE(SndObserverEndSound(sound));
    Step(model, 100);
    EXPECT_EQ(Rec(model)->m_sounds.Count(), 0u);
    EXPECT_FALSE(ModelGetFlags(model) & MODEL_FLAG_LIVE_SOUNDS);

    HModel quiet = Create("quiet.mdl", SoundDesc(), MODEL_FLAG_NO_SOUNDS);
    MdlDesc bad = SoundDesc();
    bad.sounds.pop_back();
    bad.skeleton.sounds[0].soundFile = 5;
    HModel broken = Create("badpath.mdl", bad);
    SndObserverClear();
    s_log.clear();
    Step(quiet, 1000);
    Step(broken, 1000);
    EXPECT_TRUE(Calls(SND_OBSERVED_PLAY).empty());
    EXPECT_EQ(Rec(broken)->m_sounds.Count(), 0u);
    EXPECT_GE(LogCount("pathIndex<m_skel->m_soundPathCount"), 1u);
}

// Script values stay sorted; the same value again reaches no sound; a new one reaches
// every live sound.
TEST_F(MdlEffectsTest, ScriptValuesAreSortedAndReachEveryLiveSound) {
    MdlDesc d = SoundDesc();
    d.skeleton.sounds.push_back(MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 0, 0, {0, 0, 0}});
    HModel model = Create("script.mdl", d);
    Step(model, 100); // one sequence sound beside the ambient one
    SndObserverClear();
    ModelSetSoundScriptValue(model, 0x30, 1);
    ModelSetSoundScriptValue(model, 0x10, 2);
    ModelSetSoundScriptValue(model, 0x20, 3);
    ModelSetSoundScriptValue(model, 0x10, 2);
    ModelSetSoundScriptValue(model, 0x10, 4);
    std::vector<std::pair<uint32_t, int32_t>> set;
    for (const SndObservedCall* call : Calls(SND_OBSERVED_SET_SCRIPT_VALUE))
        set.push_back({call->key, call->value});
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{0x30, 1}, {0x30, 1}, {0x10, 2}, {0x10, 2},
                                                                {0x20, 3}, {0x20, 3}, {0x10, 4}, {0x10, 4}};
    EXPECT_EQ(set, expected);
    const TArray<ModelScriptValue>& values = Rec(model)->m_scriptValues;
    ASSERT_EQ(values.Count(), 3u);
    EXPECT_EQ(values.Data()[0].nameHash, 0x10u);
    EXPECT_EQ(values.Data()[0].value, 4);
    EXPECT_EQ(values.Data()[1].nameHash, 0x20u);
    EXPECT_EQ(values.Data()[2].nameHash, 0x30u);
}

// A spawn event creates its model; without a parent attach key it is closed at once,
// with one it is linked as a one-shot child.
TEST_F(MdlEffectsTest, SpawnEventsLinkOnlyModelsWithAnAttachKey) {
    struct Case {
        uint32_t key;
    } cases[] = {{0}, {kKeyB}};
    for (const Case& c : cases) {
        MdlDesc child = MdlTestDesc();
        child.skeleton.header.parentAttachKey = c.key;
        const std::string childName = "spark" + std::to_string(c.key) + ".mdl";
        const std::u16string childPath = Loose(childName, child);
        MdlDesc parent = MdlTestDesc();
        parent.spawnFiles = {Wide(childName)};
        parent.skeleton.spawns = {MdlDescSpawn{500, 0, 0}};
        HModel model = Create("spawner" + std::to_string(c.key) + ".mdl", parent);
        auto live = [] {
            ModelTestState state;
            ModelGetTestState(&state);
            return state.liveModels;
        };
        const unsigned before = live();
        Step(model, 400);
        EXPECT_EQ(live(), before) << "nothing before its time";
        Step(model, 200);
        EXPECT_EQ(live(), before + (c.key ? 1 : 0)) << c.key;
        EXPECT_TRUE(ModelFileIsLoaded(childPath.c_str())) << "created either way";
        TArray<CModel*>* links = Rec(model)->m_actionPoints[1].links;
        if (c.key) {
            ASSERT_TRUE(links && links->Count() == 1);
            EXPECT_TRUE(links->Data()[0]->m_flags & MODEL_FLAG_ONE_SHOT);
        } else {
            EXPECT_TRUE(!links || links->Count() == 0);
        }
    }
}

// A cloth whose rigidness is out of 1..31 is reported and stepped all the same.
TEST_F(MdlEffectsTest, ClothRigidnessOutOfRangeIsReportedAndStepped) {
    for (uint8_t rigidness : {(uint8_t)0, (uint8_t)32, (uint8_t)9}) {
        HModel model = Create("cloth" + std::to_string(rigidness) + ".mdl", ClothDesc(rigidness, 2));
        s_log.clear();
        Step(model, 1000);
        EXPECT_EQ(LogCount("pCloth->rigidness > 0 && pCloth->rigidness < 32"), rigidness == 9 ? 0u : 1u)
            << (int)rigidness;
    }
}

// Clouds step once 500 ticks have gathered, with the gathered time; an emitter follows
// its cloud's and its action point's enabled flags.
TEST_F(MdlEffectsTest, CloudsStepEveryFiveHundredTicksWithTheGatheredTime) {
    MdlDesc d = MdlTestDesc();
    d.geometry.clouds = {MdlTestCloud()};
    d.geometry.clouds[0].emitters[0].actionPoint = 1;
    d.geometry.clouds[0].emitters[0].values[0] = 0.001f; // a particle a millisecond
    HModel model = Create("clouds.mdl", d);
    CModel* rec = Rec(model);
    CIGrCloud* cloud = IGrCloudDeref(rec->m_clouds[0].cloud);
    Step(model, 300);
    EXPECT_EQ(rec->m_cloudAccumulator, 300u);
    EXPECT_EQ(cloud->m_particleArray.Count(), 0u) << "not stepped yet";
    Step(model, 300);
    EXPECT_EQ(rec->m_cloudAccumulator, 0u);
    EXPECT_GT(cloud->m_particleArray.Count(), 0u) << "stepped with 600 ticks";
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_LIVE_CLOUDS);

    const unsigned before = cloud->m_particleArray.Count();
    rec->m_actionPoints[1].enabled = 0;
    Step(model, 600);
    EXPECT_EQ(cloud->m_particleArray.Count(), before) << "the emitter's action point is off: no births";
}

// A light animation interpolates its colour bytes (truncated) and its three values; an
// animation naming no light is skipped after its report.
TEST_F(MdlEffectsTest, LightAnimationsInterpolateColourIntensityAndRange) {
    MdlDesc d = MdlTestDesc();
    d.geometry.lights = {MdlLight{0, 10, 20, 30, 1.0f, 1.0f, 10.0f, {0, 0, 0}}};
    MdlDescLightAnim anim;
    anim.colorTimes = {0, 0.01f};
    anim.colors = {{{0, 0, 0}}, {{255, 100, 3}}};
    anim.intensityTimes = {0, 0.01f};
    anim.intensities = {0, 2};
    anim.endTimes = {0, 0.01f};
    anim.ends = {10, 30};
    MdlDescLightAnim bad;
    bad.light = 0;
    d.geometry.lightAnims = {anim, bad};
    HModel model = Create("lights.mdl", d);
    s_log.clear();
    Step(model, 500);
    const GrLightRecord& light = IGrLightDeref(Rec(model)->m_lights[0])->m_record;
    // Halfway: red 127.5, green 50, blue 1.5, truncated; intensity 1.
    EXPECT_FLOAT_EQ(light.color[2], 127 / 255.0f);
    EXPECT_FLOAT_EQ(light.color[1], 50 / 255.0f);
    EXPECT_FLOAT_EQ(light.color[0], 1 / 255.0f);
    EXPECT_FLOAT_EQ(light.farDist, 20.0f);
    EXPECT_FLOAT_EQ(light.nearDist, 1.0f) << "no keys: the record's";
    EXPECT_EQ(LogCount("anim->lightId"), 1u);
}

namespace {

std::string Floats(std::initializer_list<float> values) {
    std::string s;
    for (float v : values)
        s.append((const char*)&v, sizeof v);
    return s;
}

const float* KeyedValue(const GrSubmodel& submodel, uint32_t key) {
    for (const GrKeyedValue& k : submodel.keyed) {
        if (k.key == key)
            return k.value;
    }
    return nullptr;
}

} // namespace

// The four kinds of binary constants, each halfway along its track at sequence time
// 500 (flag 0x1), reach the submodel of the material that owns them; a constant
// without a track gets zeros.
TEST_F(MdlEffectsTest, BinaryConstantsOfAllFourKindsReachTheirSubmodel) {
    MdlDesc d = MdlTestDesc();
    MdlDescBinaryMtl binary;
    binary.constants = {MdlDescConstant{0x1 | 0x6, 0xA1, "fxAlpha"}, MdlDescConstant{0x1 | 0x2, 0xF1, "fxFloat"},
                        MdlDescConstant{0x1 | 0x4, 0xC1, "fxColour"}, MdlDescConstant{0x1, 0x71, "fxVector"},
                        MdlDescConstant{0x1, 0x99, "fxNone"}};
    d.geometry.binary = {binary};
    d.materials = {u"fx.mat"};
    d.geometry.geosets[0].material = 2; // after the two layered materials
    d.skeleton.alphaTracks = {MdlDescTrack{0xA1, {0, 400, 1000}, std::string("\x00\x66\xFF", 3)}};
    d.skeleton.floatTracks = {MdlDescTrack{0xF1, {0, 1000}, Floats({0, 8})}};
    d.skeleton.colorTracks = {MdlDescTrack{0xC1, {0, 1000}, Bytes4({0, 0, 0, 0}) + Bytes4({255, 102, 50, 200})}};
    d.skeleton.vectorTracks = {MdlDescTrack{0x71, {0, 1000}, Floats({0, 0, 0, 0, 2, 4, 6, 8})}};
    HModel model = Create("consts.mdl", d);
    ASSERT_TRUE(ModelGetFlags(model) & MODEL_FLAG_BINARY_MTLS);
    Step(model, 500);
    const GrSubmodel& s = Submodel(model, 0);
    struct Case {
        const char* name;
        float expected[4];
    } cases[] = {
        {"fxAlpha", {0.4f, 0.4f, 0.4f, 0.4f}}, // the key at or before 500: 0x66
        {"fxFloat", {4, 4, 4, 4}},
        {"fxColour", {127 / 255.0f, 51 / 255.0f, 25 / 255.0f, 100 / 255.0f}},
        {"fxVector", {1, 2, 3, 4}},
        {"fxNone", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const float* value = KeyedValue(s, GrMatConstGetId(c.name));
        ASSERT_TRUE(value) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(value[i], c.expected[i], 1e-5) << c.name << "[" << i << "]";
    }
}

// A lightning with flag 0x2 takes its source from colour setting 1 and its target from
// setting 2, both carried from world into model space; with flag 0x1 only the target's
// height comes from setting 2, the rest from its action point.
TEST_F(MdlEffectsTest, LightningEndsFollowTheColourSettings) {
    struct Case {
        uint32_t flags;
        float source[3], target[3];
    } cases[] = {
        {0x2, {10, 5, 7}, {-10, 0, 3}},
        {0x1, {101, 0, 0}, {100, 1, 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        MdlDesc d = MdlTestDesc();
        d.geometry.lightnings = {TestLightning(c.flags)};
        HModel model = Create("bolt" + std::to_string(n++) + ".mdl", d, 0, {100, 0, 0});
        const float settings[2][3] = {{110, 5, 7}, {90, 0, 3}};
        std::copy(settings[0], settings[0] + 3, Rec(model)->m_colors[1]);
        std::copy(settings[1], settings[1] + 3, Rec(model)->m_colors[2]);
        Rec(model)->m_actionPoints[0].position = {101, 0, 0}; // as the bone pass places them
        Rec(model)->m_actionPoints[1].position = {100, 1, 0};
        Step(model, 100);
        const CIGrLightning* grLightning = IGrLightningDeref(Rec(model)->m_iLightnings[0]);
        ASSERT_EQ(grLightning->m_sources.Count(), 1u);
        ASSERT_EQ(grLightning->m_targets.Count(), 1u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(grLightning->m_sources.Data()[0].ep.position[k], c.source[k], 1e-4) << c.flags << "," << k;
            EXPECT_NEAR(grLightning->m_targets.Data()[0].position[k], c.target[k], 1e-4) << c.flags << "," << k;
        }
    }
}

// Streak emitters are fed their action points in the space of the streak's slot (for
// slot -1 the slot the build stored as the identity: world coordinates); an emitter with a colour track takes its
// colour at the sequence time (flag 0x8), one without keeps its own.
TEST_F(MdlEffectsTest, StreakEmittersFollowTheirActionPointsAndColourTracks) {
    MdlDesc d = MdlTestDesc();
    AddStreakPair(&d);
    d.skeleton.colorTracks = {MdlDescTrack{0xC5, {0, 1000}, Bytes4({0, 0, 0, 255}) + Bytes4({200, 100, 50, 255})}};
    HModel model = Create("streak.mdl", d, 0, {100, 0, 0});
    Rec(model)->m_actionPoints[0].position = {101, 0, 0}; // as the bone pass places them
    Rec(model)->m_actionPoints[1].position = {100, 1, 0};
    Step(model, 500);
    const CIGrStreak* streak = IGrStreakDeref(Rec(model)->m_streaks[0]);
    ASSERT_EQ(streak->m_emitters.Count(), 2u);
    const GrStreakEmitter* e0 = streak->m_emitters.Data()[0];
    EXPECT_EQ(e0->color, 0xFF643219u);
    EXPECT_EQ(streak->m_emitters.Data()[1]->color, 0xFFFFFFFFu);
    EXPECT_NEAR(e0->aLast.x, 101.0f, 1e-4);
    EXPECT_NEAR(e0->aLast.y, 0.0f, 1e-4);
    EXPECT_NEAR(e0->bLast.x, 100.0f, 1e-4);
    EXPECT_NEAR(e0->bLast.y, 1.0f, 1e-4);
}

// Material constants go to the entries of the material list in use: the main list at
// full alpha or when the model is tinted, else the second list, which names a binary
// material's constants only through a replacement (none here), so none are sent.
TEST_F(MdlEffectsTest, ConstantsBelowFullAlphaFollowTheSecondList) {
    struct Case {
        const char* what;
        uint8_t alpha;
        bool tinted;
        bool sent;
    } cases[] = {
        {"full alpha: main list", 255, false, true},
        {"below 255: second list", 128, false, false},
        {"below 255, tinted: main list", 128, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        MdlDesc d = MdlTestDesc();
        MdlDescBinaryMtl binary;
        binary.constants = {MdlDescConstant{0x1 | 0x2, 0xF1, "fxFloat"}};
        d.geometry.binary = {binary};
        d.materials = {u"fx.mat"};
        d.geometry.geosets[0].material = 2;
        d.skeleton.floatTracks = {MdlDescTrack{0xF1, {0, 1000}, Floats({0, 8})}};
        HModel model = Create("alpha" + std::to_string(n++) + ".mdl", d);
        ASSERT_TRUE(ModelGetFlags(model) & MODEL_FLAG_BINARY_MTLS) << c.what;
        if (c.tinted)
            Rec(model)->m_flags |= MODEL_FLAG_TINTED;
        ModelSetAlpha(model, c.alpha);
        ModelSetCurrentAlphaForTests(model, c.alpha);
        Step(model, 500);
        const float* value = KeyedValue(Submodel(model, 0), GrMatConstGetId("fxFloat"));
        EXPECT_EQ(value != nullptr, c.sent) << c.what;
        if (value && c.sent) {
            EXPECT_NEAR(value[0], 4, 1e-5) << c.what;
        }
    }
}

// An action point the bones have not placed stands at +infinity: a lightning end on it
// is off and placed at the origin, and a streak emitter between such points is not fed,
// so no infinite point reaches their geometry.
TEST_F(MdlEffectsTest, UnplacedActionPointsFeedNoInfinitePoints) {
    MdlDesc d = MdlTestDesc();
    d.geometry.lightnings = {TestLightning(0)};
    AddStreakPair(&d);
    HModel model = Create("unplaced.mdl", d, 0, {100, 0, 0});
    ASSERT_FALSE(std::isfinite(Rec(model)->m_actionPoints[1].position.x)) << "not placed by the bones";
    Step(model, 100);
    const CIGrLightning* bolt = IGrLightningDeref(Rec(model)->m_iLightnings[0]);
    ASSERT_EQ(bolt->m_targets.Count(), 1u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bolt->m_sources.Data()[0].ep.position[k], 0.0f) << k;
        EXPECT_EQ(bolt->m_targets.Data()[0].position[k], 0.0f) << k;
    }
    const GrStreakEmitter* fed = IGrStreakDeref(Rec(model)->m_streaks[0])->m_emitters.Data()[0];
    EXPECT_TRUE(std::isfinite(fed->aLast.x) && std::isfinite(fed->bLast.x));

    // Placed, both take their points.
    Rec(model)->m_actionPoints[0].position = {101, 0, 0};
    Rec(model)->m_actionPoints[1].position = {100, 1, 0};
    Step(model, 100);
    EXPECT_EQ(bolt->m_targets.Data()[0].position[1], 1.0f);
    EXPECT_NEAR(fed->aLast.x, 101.0f, 1e-4);
}

// Cloths run reduced at levels of detail 2 and 4 and whole at level 1; the switch is
// made only when the caller allows detail changes.
TEST_F(MdlEffectsTest, ClothsSwitchToReducedWithTheLevelOfDetail) {
    HModel model = Create("lod.mdl", ClothDesc(9, 1));
    struct Step {
        float distance; // from the eye at the origin
        uint32_t flags;
        uint32_t level;
        bool reduced;
    } steps[] = {
        {100, 0, 1, false}, {600, 0, 2, true},  {100, 0, 1, false},
        {2000, 0, 4, true}, {2000, 0, 4, true}, {100, MODEL_ANIMATE_NO_DETAIL, 4, true}, // no detail change, no switch
        {100, 0, 1, false},
    };
    for (const auto& s : steps) {
        ModelSetPositionOnly(model, {s.distance, 0, 0});
        MdlEffectsTest::Step(model, 100, s.flags);
        EXPECT_EQ(Rec(model)->m_state & MODEL_STATE_LOD_MASK, s.level) << s.distance;
        EXPECT_EQ((Rec(model)->m_state & MODEL_STATE_CLOTHS_REDUCED) != 0, s.reduced) << s.distance;
    }
}

// ---- end to end ------------------------------------------------------------------------------
//
// One model with every effect: two visibility tracks (a geoset and the cloud), a colour
// track on the global time, binary constants of all four kinds, a cloud, a cloth, a
// lightning with flag 2, a streak with two emitters, a light animation, sound events
// around the loop seam of a one-second sequence and a spawn event, animated for 200
// frames of 1/60 s (a script value arrives at frame 100). The decoded stream of every
// tenth frame equals Golden/EffectsScene.txt and the sound stand-in's log of every
// frame Golden/EffectsSounds.txt. QV_UPDATE_GOLDEN=1 writes both anew (on a
// developer's machine, never in CI; read the difference before committing it).
namespace {

class MdlEffectsEndToEndTest : public MdlEffectsTest {
protected:
    void SetUp() override {
        MdlEffectsTest::SetUp();
        GrTransformStartup();
        const float eye[3] = {0, -300, -100}, target[3] = {0, 0, -20}, up[3] = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        const float rect[4] = {-400, -300, 400, 300};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 800);
        ModelViewSet(eye[0], eye[1], eye[2], target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]);
        GrDeviceFlush(nullptr);
        Sent();
    }
    void TearDown() override {
        MdlEffectsTest::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
};

MdlDesc EffectsDesc(const std::u16string& childName) {
    MdlDesc d = ClothDesc(9, 2);
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 100000, 0, 0, 1.0f, 0}};
    // Geoset 0 on the binary material, geoset 1 on layered material 0 with a colour track.
    d.geometry.geosets.push_back(d.geometry.geosets[0]);
    d.geometry.geosets[0].material = 2;
    d.geometry.layered[0].record.colorTrackHash = 0xC010;
    MdlDescBinaryMtl binary;
    binary.constants = {MdlDescConstant{0x1 | 0x6, 0xA1, "fxAlpha"}, MdlDescConstant{0x2, 0xF1, "fxFloat"},
                        MdlDescConstant{0x1 | 0x4, 0xC1, "fxColour"}, MdlDescConstant{0x1, 0x71, "fxVector"}};
    d.geometry.binary = {binary};
    d.materials = {u"fx.mat"};
    d.skeleton.alphaTracks = {MdlDescTrack{0xA1, {0, 40000, 100000}, std::string("\x00\x66\xFF", 3)}};
    d.skeleton.floatTracks = {MdlDescTrack{0xF1, {0, 50000}, Floats({0, 8})}};
    d.skeleton.vectorTracks = {MdlDescTrack{0x71, {0, 100000}, Floats({0, 0, 0, 0, 2, 4, 6, 8})}};
    d.skeleton.colorTracks = {
        MdlDescTrack{0xC010, {0, 70000}, Bytes4({0, 0, 0, 255}) + Bytes4({200, 100, 0, 255})},
        MdlDescTrack{0xC1, {0, 100000}, Bytes4({0, 0, 0, 0}) + Bytes4({255, 102, 50, 200})},
        MdlDescTrack{0xC5, {0, 100000}, Bytes4({0, 0, 0, 255}) + Bytes4({200, 100, 50, 255})},
    };
    // Track 0 (mask bit 5) shows geoset 1 until 0.6 s of each loop; track 1 (bit 6)
    // shows the cloud from 0.3 s.
    d.skeleton.visTracks = {MdlDescVisTrack{5, 1, {60000}}, MdlDescVisTrack{6, 0, {30000}}};
    d.geometry.visLists = {{{0, 1}}, {{2, 0}}};
    d.geometry.clouds = {MdlTestCloud()};
    d.geometry.clouds[0].emitters[0].actionPoint = 1;
    d.geometry.lightnings = {TestLightning(0x2)};
    AddStreakPair(&d);
    d.geometry.lights = {MdlLight{0, 10, 20, 30, 1.0f, 1.0f, 10.0f, {0, 0, 0}}};
    MdlDescLightAnim anim;
    anim.colorTimes = {0, 0.5f};
    anim.colors = {{{0, 0, 0}}, {{255, 100, 3}}};
    anim.intensityTimes = {0, 0.5f};
    anim.intensities = {0, 2};
    anim.endTimes = {0, 0.5f};
    anim.ends = {10, 30};
    d.geometry.lightAnims = {anim};
    d.sounds = {u"\\sounds\\start.wav", u"\\sounds\\end.wav"};
    d.skeleton.sounds = {MdlPackedSoundWide{5000, 10, 0, 0, 1.0f, {1, 2, 3}},
                         MdlPackedSoundWide{95000, 10, 0, 1, 2.0f, {0, 0, 0}}};
    d.spawnFiles = {childName};
    d.skeleton.spawns = {MdlDescSpawn{50000, 0, 0}};
    return d;
}

std::string SoundLine(unsigned frame, const SndObservedCall& call) {
    char line[400];
    std::string name;
    for (const char16_t* p = call.name; *p; ++p)
        name += (char)*p;
    if (call.kind == SND_OBSERVED_PLAY)
        snprintf(line, sizeof line, "frame %u play %s flags=%#x at (%.3f %.3f %.3f)\n", frame, name.c_str(), call.flags,
                 call.info.position[0], call.info.position[1], call.info.position[2]);
    else if (call.kind == SND_OBSERVED_SET_POSITION)
        snprintf(line, sizeof line, "frame %u move to (%.3f %.3f %.3f) %s\n", frame, call.position[0], call.position[1],
                 call.position[2], call.result ? "playing" : "ended");
    else
        snprintf(line, sizeof line, "frame %u script %#x = %d\n", frame, call.key, call.value);
    return line;
}

} // namespace

TEST_F(MdlEffectsEndToEndTest, EveryEffectForTwoHundredFrames) {
    MdlDesc child = MdlTestDesc();
    child.skeleton.header.parentAttachKey = kKeyB;
    child.skeleton.rootDepth = 1;
    Loose("spark.mdl", child);
    HModel model = Create("effects.mdl", EffectsDesc(Wide("spark.mdl")), MODEL_FLAG_MATERIALS_AT_ONCE, {0, 0, 0});
    ASSERT_TRUE(ModelGetFlags(model) & MODEL_FLAG_BINARY_MTLS);
    std::map<std::string, std::string> labels;
    labels["model=" + std::to_string(IGrModelDeref(ModelGetGrModel(model))->m_id)] = "effects";
    Rec(model)->m_colors[1][0] = 50;  // the lightning's source, in world space
    Rec(model)->m_colors[2][2] = -40; // and its target
    s_log.clear();
    SndObserverClear();
    std::string stream, sounds;
    for (unsigned frame = 0; frame < 200; ++frame) {
        if (frame == 100)
            ModelSetSoundScriptValue(model, 0x77, 5);
        ModelAdvanceTime(1.0f / 60);
        TArray<HGrModel> queue;
        ModelAnimate(model, 1.0f / 60, &queue, 0);
        GrModelsSetView(queue.Count(), queue.Data());
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, queue.Count(), queue.Data(), 0);
        GrDeviceEndFrame(nullptr);
        const std::string text = Canonical(Sent(), labels);
        if (frame % 10 == 0) {
            // The binary material's constants as its submodel holds them (the material
            // file is absent, so its draws are not in the stream).
            std::string constants = "constants";
            for (const char* name : {"fxAlpha", "fxFloat", "fxColour", "fxVector"}) {
                const float* v = KeyedValue(Submodel(model, 0), GrMatConstGetId(name));
                char value[96];
                snprintf(value, sizeof value, " %s=(%.3f %.3f %.3f %.3f)", name, v ? v[0] : -1, v ? v[1] : -1,
                         v ? v[2] : -1, v ? v[3] : -1);
                constants += value;
            }
            stream += "frame " + std::to_string(frame) + "\n" + constants + "\n" + text;
        }
        for (unsigned i = 0; i < SndObserverCount(); ++i)
            sounds += SoundLine(frame, *SndObserverGet(i));
        SndObserverClear();
    }
    // The fixture's bones place no action points and it ships no texture file: those
    // two lines are expected, nothing else.
    for (const std::string& line : s_log)
        if (line.find("cloud emitters up to") == std::string::npos && line.find("file not found") == std::string::npos)
            ADD_FAILURE() << "logged: " << line;
    GrExpectGolden("Tests/Engine/Model/Golden", "EffectsScene", stream);
    GrExpectGolden("Tests/Engine/Model/Golden", "EffectsSounds", sounds);
}

} // namespace MdlEffectsTestLocal
