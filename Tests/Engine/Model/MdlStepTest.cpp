// The animation step: the level of detail by distance and bounding cylinder, the
// geosets hidden by the caller and by stopping, the fade-in of late textures, and
// queueing.
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>

namespace {

class MdlStepTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelViewReset();
    }
    void TearDown() override {
        ModelSeams()->materialsLate = 0;
        ModelViewReset();
        MdlApiFixture::TearDown();
    }
};

MdlDesc CylinderDesc(float radius) {
    MdlDesc d = MdlTestDesc();
    d.skeleton.cylinders = {MdlCylinder{0, radius, 72, 0}};
    return d;
}

} // namespace

// Size is the larger of the cylinder's diameter and height; the squared distance times
// 72 / size switches at 250,000 and 1,562,500.
TEST_F(MdlStepTest, DetailLevelFollowsDistanceScaledByTheCylinder) {
    struct Case {
        float radius, distance;
        uint32_t level;
    } cases[] = {
        {36, 499, 1},
        {36, 501, 2},
        {36, 1249, 2},
        {36, 1251, 4},
        {100, 500 * std::sqrt(200.0f / 72) - 1, 1},
        {100, 500 * std::sqrt(200.0f / 72) + 1, 2},
        {100, 1250 * std::sqrt(200.0f / 72) - 1, 2},
        {100, 1250 * std::sqrt(200.0f / 72) + 1, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        HModel model = Create("lod" + std::to_string(n++) + ".mdl", CylinderDesc(c.radius), 0, {c.distance, 0, 0});
        TArray<HGrModel> queue;
        ModelAnimate(model, 0, &queue, 0);
        EXPECT_EQ(ModelGetStateFlags(model) & MODEL_STATE_LOD_MASK, c.level) << c.radius << " at " << c.distance;
        ModelForceFullDetail(1);
        ModelAnimate(model, 0, &queue, 0);
        EXPECT_EQ(ModelGetStateFlags(model) & MODEL_STATE_LOD_MASK, 1u) << "pinned";
        ModelForceFullDetail(0);
        ModelAnimate(model, 0, &queue, 0);
        EXPECT_EQ(ModelGetStateFlags(model) & MODEL_STATE_LOD_MASK, c.level) << "released";
    }
}

TEST_F(MdlStepTest, CallerHidesGeosetsForOneStepAndStoppingKeepsThemHidden) {
    HModel model = Create("hide.mdl", MdlTestDesc());
    TArray<HGrModel> queue;
    ModelAnimate(model, 0.01f, &queue, MODEL_ANIMATE_HIDE_GEOSETS);
    EXPECT_TRUE(ModelGetStateFlags(model) & MODEL_STATE_GEOSETS_HIDDEN);
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_FALSE(ModelGetStateFlags(model) & MODEL_STATE_GEOSETS_HIDDEN);
    ModelGetEffectLife(model, 1); // stopping
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_STOPPING);
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_TRUE(ModelGetStateFlags(model) & MODEL_STATE_GEOSETS_HIDDEN);
}

TEST_F(MdlStepTest, LateTexturesFadeInOverFortyThousandTicks) {
    HModel model = Create("fade.mdl", MdlTestDesc());
    CModel* rec = Rec(model);
    rec->m_state &= ~MODEL_STATE_MATERIALS_READY;
    ModelSeams()->materialsLate = 1;
    TArray<HGrModel> queue;
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_EQ(queue.Count(), 0u) << "nothing to draw before the materials";
    ModelSeams()->materialsLate = 0;
    ModelState()->modelTime = 1000;
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_EQ(ModelGetAlpha(model, 1), 0) << "the fade starts";
    struct Step {
        uint32_t time;
        uint8_t alpha;
    } steps[] = {{11000, 63}, {21000, 127}, {41000, 255}};
    for (const Step& s : steps) {
        ModelState()->modelTime = s.time;
        ArraySetCount(&queue, 0);
        ModelAnimate(model, 0.01f, &queue, 0);
        EXPECT_EQ(ModelGetAlpha(model, 1), s.alpha) << s.time;
    }
    EXPECT_FALSE(ModelGetStateFlags(model) & MODEL_STATE_FADING_IN);
}

TEST_F(MdlStepTest, ZeroAlphaIsEvaluatedButNotQueued) {
    HModel model = Create("alpha.mdl", MdlTestDesc());
    ModelSetAlpha(model, 0);
    TArray<HGrModel> queue;
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_EQ(ModelGetAlpha(model, 1), 0);
    for (unsigned i = 0; i < queue.Count(); ++i)
        EXPECT_NE(queue.Data()[i], ModelGetGrModel(model));
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_PLACED) << "the bones ran";
}

// Two one-shot children that finish in the same frame ahead of a third: unlinking the
// first moves the third into its place, and the walk must still step and queue it.
TEST_F(MdlStepTest, OneShotSiblingsFinishingTogetherLeaveTheThirdSteppedAndQueued) {
    HModel parent = Create("parent.mdl", MdlTestDesc());
    HModel shots[2] = {Create("shot0.mdl", MdlTestDesc()), Create("shot1.mdl", MdlTestDesc())};
    HModel third = Create("third.mdl", MdlTestDesc());
    for (HModel shot : shots) {
        ModelLink(parent, kKeyB, shot, MODEL_LINK_ONE_SHOT);
        Rec(shot)->m_primary.time = Rec(shot)->m_primary.sequence->end; // finished
    }
    ModelLink(parent, kKeyB, third, 0);
    Rec(third)->m_flags &= ~MODEL_FLAG_PLACED;
    TArray<HGrModel> queue;
    ModelAnimate(parent, 0.01f, &queue, 0);
    EXPECT_FALSE(ModelGetFlags(shots[0]) & MODEL_FLAG_LINKED);
    EXPECT_FALSE(ModelGetFlags(shots[1]) & MODEL_FLAG_LINKED);
    EXPECT_TRUE(ModelGetFlags(third) & MODEL_FLAG_LINKED);
    EXPECT_TRUE(ModelGetFlags(third) & MODEL_FLAG_PLACED) << "stepped";
    bool queued = false;
    for (unsigned i = 0; i < queue.Count(); ++i)
        queued = queued || queue.Data()[i] == ModelGetGrModel(third);
    EXPECT_TRUE(queued);
    for (HModel shot : shots) {
        for (unsigned i = 0; i < queue.Count(); ++i)
            EXPECT_NE(queue.Data()[i], ModelGetGrModel(shot)) << "a finished child queues nothing";
    }
}
