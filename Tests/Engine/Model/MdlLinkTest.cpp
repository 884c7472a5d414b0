// Links between models and alpha: a child is linked once, at the first action point of
// the key, holding one reference; the link flags choose what the child follows; an
// unlink keeps the list dense and gives the reference back; alpha reaches the linked
// models that follow it, and crossing 255 switches the submodels between the main and
// the second material list.
#include "Engine/Gr/GrEffectLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

namespace MdlLinkTestLocal {

namespace {

class MdlLinkTest : public MdlApiFixture {
protected:
    HModel Part(const std::string& name) { return Create(name + ".mdl", MdlTestDesc()); }
    static TArray<CModel*>* Links(HModel parent, unsigned slot) { return Rec(parent)->m_actionPoints[slot].links; }
    static int32_t Refs(HModel model) { return Rec(model)->m_refCount.load(); }
};

} // namespace

TEST_F(MdlLinkTest, AChildLinkedTwiceIsLoggedAndKeepsItsFirstLink) {
    HModel first = Part("first"), second = Part("second"), child = Part("child");
    ModelLink(first, kKeyB, child, 0);
    ASSERT_TRUE(Links(first, 1));
    EXPECT_EQ(Refs(child), 2) << "the handle and the link";
    s_log.clear();
    ModelLink(second, kKeyA, child, 0);
    EXPECT_EQ(LogCount("ModelLink(): Trying to link model that is already linked"), 1u);
    EXPECT_FALSE(Links(second, 0));
    EXPECT_EQ(Rec(second)->m_linkCount, 0u);
    EXPECT_EQ(Rec(first)->m_linkCount, 1u);
    EXPECT_EQ(Refs(child), 2);
    // A key the parent lacks links nothing.
    HModel other = Part("other");
    ModelLink(first, 0x999, other, 0);
    EXPECT_FALSE(ModelGetFlags(other) & MODEL_FLAG_LINKED);
}

TEST_F(MdlLinkTest, AOneShotLinkOfAPlaceholderIsLoggedAndNotMade) {
    HModel parent = Part("parent");
    const std::u16string missing = Wide(TestTempDir() + "/missing.mdl");
    HModel placeholder = Create(missing);
    ASSERT_EQ(ModelIsLoaded(placeholder), 0);
    s_log.clear();
    ModelLink(parent, kKeyA, placeholder, MODEL_LINK_ONE_SHOT);
    FileDisplayName shown;
    FileDisplayNameInit(&shown, missing.c_str());
    EXPECT_EQ(LogCount(std::string("Model ") + shown.text + ": invalid model file cannot be linked"), 1u);
    EXPECT_FALSE(ModelGetFlags(placeholder) & MODEL_FLAG_LINKED);
    EXPECT_EQ(Rec(parent)->m_linkCount, 0u);
    // Without the one-shot flag a placeholder links like any model.
    ModelLink(parent, kKeyA, placeholder, 0);
    EXPECT_TRUE(ModelGetFlags(placeholder) & MODEL_FLAG_LINKED);
}

// What each link flag gives the child; the parent's target alpha is 100 and its
// primary sequence has id 10.
TEST_F(MdlLinkTest, LinkFlagsChooseWhatTheChildFollows) {
    constexpr uint32_t kFollow = MODEL_FLAG_FOLLOW_ALPHA | MODEL_FLAG_FOLLOW_SEQUENCE;
    struct Case {
        uint32_t linkFlags;
        uint32_t childFlags;
        uint8_t alpha;
        uint32_t playFlags; // 0: no sequence played
    } cases[] = {
        {0, kFollow, 100, 2},
        {MODEL_LINK_ONE_SHOT, kFollow | MODEL_FLAG_ONE_SHOT, 100, 6},
        {MODEL_LINK_OWN_ALPHA, MODEL_FLAG_FOLLOW_SEQUENCE, 255, 2},
        {MODEL_LINK_ANIMATE_DISABLED, kFollow | MODEL_FLAG_ANIMATE_DISABLED, 100, 2},
        {MODEL_LINK_WORLD_PLACED, kFollow | MODEL_FLAG_WORLD_PLACED, 100, 2},
        {MODEL_LINK_OWN_SEQUENCE, MODEL_FLAG_FOLLOW_ALPHA, 100, 0},
    };
    constexpr uint32_t kLinkBits =
        kFollow | MODEL_FLAG_ONE_SHOT | MODEL_FLAG_ANIMATE_DISABLED | MODEL_FLAG_WORLD_PLACED | MODEL_FLAG_LINKED;
    HModel parent = Part("parent");
    ModelSetAlpha(parent, 100);
    int n = 0;
    for (const Case& c : cases) {
        HModel child = Part("child" + std::to_string(n++));
        *ModelSeams() = ModelSeamState{};
        ModelLink(parent, kKeyA, child, c.linkFlags);
        EXPECT_EQ(ModelGetFlags(child) & kLinkBits, c.childFlags | MODEL_FLAG_LINKED) << c.linkFlags;
        EXPECT_EQ(ModelGetAlpha(child, 0), c.alpha) << c.linkFlags;
        EXPECT_EQ(ModelSeams()->lastPlayFlags, c.playFlags) << c.linkFlags;
        if (c.playFlags) {
            EXPECT_EQ(ModelSeams()->lastSequenceId, 10u) << c.linkFlags;
        }
    }
    EXPECT_TRUE(ModelGetFlags(parent) & MODEL_FLAG_DIRTY);
}

// Unlinking moves the last child into the gap and gives the link's reference back; a
// child whose handle is gone is destroyed with it.
TEST_F(MdlLinkTest, UnlinkKeepsTheListDenseAndDropsTheReference) {
    HModel parent = Part("parent");
    HModel a = Part("a"), b = Part("b"), c = Part("c");
    for (HModel child : {a, b, c})
        ModelLink(parent, kKeyA, child, MODEL_LINK_WORLD_PLACED);
    TArray<CModel*>* links = Links(parent, 0);
    ASSERT_EQ(links->Count(), 3u);
    ModelUnlink(parent, kKeyA, a);
    ASSERT_EQ(links->Count(), 2u);
    EXPECT_EQ(links->Data()[0], Rec(c));
    EXPECT_EQ(links->Data()[1], Rec(b));
    EXPECT_EQ(Rec(parent)->m_linkCount, 2u);
    EXPECT_EQ(Refs(a), 1);
    EXPECT_EQ(ModelGetFlags(a) &
                  (MODEL_FLAG_LINKED | MODEL_FLAG_WORLD_PLACED | MODEL_FLAG_FOLLOW_ALPHA | MODEL_FLAG_FOLLOW_SEQUENCE),
              0u);
    EXPECT_TRUE(ModelGetFlags(a) & MODEL_FLAG_DIRTY);
    // Unlinking again, or a model that is not linked there, does nothing.
    ModelUnlink(parent, kKeyA, a);
    ModelUnlink(parent, kKeyB, b);
    EXPECT_EQ(links->Count(), 2u);

    ModelTestState before, after;
    ModelGetTestState(&before);
    Close(b);
    ModelGetTestState(&after);
    EXPECT_EQ(after.liveModels, before.liveModels) << "the link keeps the model alive";
    HModel again = (HModel)HandleDuplicate(c);
    ModelUnlink(parent, kKeyA, again);
    HandleClose(again);
    ModelTestState end;
    ModelGetTestState(&end);
    EXPECT_EQ(end.liveModels, before.liveModels) << "c still has its own handle";
}

TEST_F(MdlLinkTest, TheLastReferenceOfALinkedChildGoesWithItsUnlink) {
    HModel parent = Part("parent"), child = Part("child");
    ModelLink(parent, kKeyB, child, 0);
    HModel second = (HModel)HandleDuplicate(child);
    Close(child);
    ModelTestState before;
    ModelGetTestState(&before);
    ModelUnlink(parent, kKeyB, second);
    HandleClose(second);
    ModelTestState after;
    ModelGetTestState(&after);
    EXPECT_EQ(after.liveModels, before.liveModels - 1);
}

// Alpha goes down the links that follow it, to grandchildren too, and stops at a
// child linked with its own alpha.
TEST_F(MdlLinkTest, AlphaReachesFollowingGrandchildrenAndStopsAtOwnAlpha) {
    HModel parent = Part("parent"), child = Part("child"), grandchild = Part("grandchild");
    HModel own = Part("own"), belowOwn = Part("belowown");
    ModelLink(parent, kKeyA, child, 0);
    ModelLink(child, kKeyA, grandchild, 0);
    ModelLink(parent, kKeyB, own, MODEL_LINK_OWN_ALPHA);
    ModelLink(own, kKeyA, belowOwn, 0);
    ModelSetAlpha(parent, 40);
    EXPECT_EQ(ModelGetAlpha(child, 0), 40);
    EXPECT_EQ(ModelGetAlpha(grandchild, 0), 40);
    EXPECT_EQ(ModelGetAlpha(own, 0), 255);
    EXPECT_EQ(ModelGetAlpha(belowOwn, 0), 255);
    EXPECT_EQ(ModelGetFlags(grandchild) & (MODEL_FLAG_DIRTY | MODEL_FLAG_COLORS_CHANGED),
              MODEL_FLAG_DIRTY | MODEL_FLAG_COLORS_CHANGED);
    // The current alpha follows the same way.
    ModelSetCurrentAlphaForTests(parent, 40);
    EXPECT_EQ(ModelGetAlpha(grandchild, 1), 40);
    EXPECT_EQ(ModelGetAlpha(belowOwn, 1), 255);
}

// Crossing 255 re-selects the submodel materials: the second (translucent) list below
// 255, the main list at 255, and the main list throughout while model flag 0x1000 is set.
TEST_F(MdlLinkTest, CrossingOpaqueSwitchesBetweenTheMaterialLists) {
    HModel model = Part("alpha");
    CModel* rec = Rec(model);
    auto submodel = [&] {
        const GrSubmodel& s = IGrModelDeref(rec->m_grModel)->m_submodel.Data()[0];
        return std::make_tuple(s.shaderId, s.materialFlags, s.sortOrder, s.texSetId);
    };
    const auto main = submodel();
    ModelSetCurrentAlphaForTests(model, 254);
    const auto second = submodel();
    EXPECT_NE(second, main);
    ModelSetCurrentAlphaForTests(model, 100);
    EXPECT_EQ(submodel(), second) << "no crossing, no change";
    ModelSetCurrentAlphaForTests(model, 255);
    EXPECT_EQ(submodel(), main);
    rec->m_flags |= MODEL_FLAG_TINTED;
    ModelSetCurrentAlphaForTests(model, 100);
    EXPECT_EQ(submodel(), main) << "tinted models keep the main list";
    Close(model);
}

// A child's cloud emitters of type 2 emit from the parent's geosets while it is
// linked; other emitters keep no model.
TEST_F(MdlLinkTest, SurfaceEmittersOfAChildUseTheParentWhileLinked) {
    MdlDesc desc = MdlTestDesc();
    MdlDescCloud cloud;
    cloud.record.slot = -1;
    cloud.record.scale = 1;
    cloud.record.rangeA[0] = cloud.record.rangeA[1] = 1;
    MdlCloudEmitter surface{};
    surface.type = 2;
    surface.values[0] = 1;
    surface.values[12] = surface.values[13] = 1;
    MdlCloudEmitter ring = surface;
    ring.type = 0;
    ring.sortKey = 1;
    cloud.emitters = {surface, ring};
    desc.geometry.clouds = {cloud};
    HModel parent = Part("parent"), child = Create("sparks.mdl", desc);
    CIGrCloud* grCloud = IGrCloudDeref(Rec(child)->m_clouds[0].cloud);
    ASSERT_TRUE(grCloud);
    ASSERT_EQ(grCloud->m_emitters.Count(), 2u);
    const CModelGeometryRecord* g = Rec(child)->m_geom;
    const unsigned surfaceAt = g->m_emitters[0].type == 2 ? g->m_emitterOrdinal[0] : g->m_emitterOrdinal[1];
    EXPECT_EQ(grCloud->m_emitters.Data()[surfaceAt].model, nullptr);
    ModelLink(parent, kKeyA, child, 0);
    EXPECT_EQ(grCloud->m_emitters.Data()[surfaceAt].model, IGrModelDeref(ModelGetGrModel(parent)));
    EXPECT_EQ(grCloud->m_emitters.Data()[surfaceAt].submodelCount, 1u) << "the parent's one geoset";
    EXPECT_EQ(grCloud->m_emitters.Data()[1 - surfaceAt].model, nullptr);
    ModelUnlink(parent, kKeyA, child);
    EXPECT_EQ(grCloud->m_emitters.Data()[surfaceAt].model, nullptr);
}

// Sound-script values reach every sound the model has, and the sounds it starts later.
TEST_F(MdlLinkTest, SoundScriptValuesReachTheAmbientSounds) {
    MdlDesc desc = MdlTestDesc();
    desc.sounds = {u"\\sounds\\wind.wav"};
    desc.skeleton.sounds = {MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 0, 0, {0, 0, 0}},
                            MdlPackedSoundWide{0, MDL_ANY_SEQUENCE_ID, 0, 0, 0, {1, 0, 0}}};
    HModel model = Create("windy.mdl", desc);
    SndObserverClear();
    ModelSetSoundScriptValue(model, 0xBEEF, 3);
    ModelSetSoundScriptValue(model, 0x1234, 4);
    ModelSetSoundScriptValue(model, 0xBEEF, 5);
    std::vector<std::pair<uint32_t, int32_t>> set;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        if (call->kind == SND_OBSERVED_SET_SCRIPT_VALUE)
            set.push_back({call->key, call->value});
    }
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{0xBEEF, 3}, {0xBEEF, 3}, {0x1234, 4},
                                                                {0x1234, 4}, {0xBEEF, 5}, {0xBEEF, 5}};
    EXPECT_EQ(set, expected);
    const TArray<ModelScriptValue>& values = Rec(model)->m_scriptValues;
    ASSERT_EQ(values.Count(), 2u);
    EXPECT_EQ(values.Data()[0].nameHash, 0x1234u) << "sorted by hash";
    EXPECT_EQ(values.Data()[1].value, 5);
}

// Every entry reports a null handle and answers 0.
TEST_F(MdlLinkTest, EntriesReportANullHandleAndAnswerZero) {
    AssertCapture capture;
    float dist = 5, height = 7;
    unsigned layer = 3;
    EXPECT_EQ(ModelIsLoaded(nullptr), 0);
    EXPECT_EQ(ModelGetScale(nullptr), 0.0f);
    EXPECT_EQ(ModelIntersectRay(nullptr, {0, 0, 0}, {0, 0, 1}, 0, &dist, &layer), 0);
    EXPECT_EQ(ModelQueryHeight(nullptr, {0, 0, 0}, 1, 0, &height), 0);
    ModelSetPosition(nullptr, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
    ModelLink(nullptr, kKeyA, nullptr, 0);
    EXPECT_EQ(dist, 5.0f);
    EXPECT_EQ(height, 7.0f);
    EXPECT_EQ(layer, 3u);
    EXPECT_TRUE(capture.Saw("iModel"));
    EXPECT_TRUE(capture.Saw("iLink"));
}

} // namespace MdlLinkTestLocal
