// The animation step: the level of detail by distance and bounding cylinder, the
// geosets hidden by the caller and by stopping, the fade-in of late textures, and
// queueing.
#include "Engine/Gr/GrEffectLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>

namespace MdlStepTestLocal {

namespace {

// Each test starts and ends with the view state reset, because the tests change settings that are
// not tied to one model, such as the model time, the pinned full detail and the late materials.
// The base fixture is set up first and torn down last, so the resets run while it is still in
// place.
class MdlStepTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelViewReset();
    }
    void TearDown() override {
        // Put back here as well as in the test that sets it, so that a test ending early cannot
        // hold up the materials of the next one.
        ModelSeams()->materialsLate = 0;
        ModelViewReset();
        MdlApiFixture::TearDown();
    }
};

// A model with one cloud, of the skeleton class given.
MdlDesc CloudDesc(uint32_t classFlags = 0) {
    MdlDesc d = MdlTestDesc();
    d.geometry.clouds = {MdlTestCloud()};
    d.skeleton.header.classFlags = classFlags;
    return d;
}

MdlDesc ClassDesc(uint32_t classFlags) {
    MdlDesc d = MdlTestDesc();
    d.skeleton.header.classFlags = classFlags;
    return d;
}

// One live particle of the model's first cloud with that much life left.
void GiveLife(HModel model, float life) {
    CModel* rec = (CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void.
    // It checks that the step has a cloud to add to before the array is touched.
    ASSERT_TRUE(rec->m_clouds && rec->m_clouds[0].cloud);
    GrCloudParticle particle{};
    // The age is not zero, so that life left and whole lifetime differ: for a life of 4.5 the
    // lifetime is 5.5 and 5.5 - 1 = 4.5 is left. A result of 5.5 would show that the age had been
    // ignored.
    particle.age = 1;
    particle.lifetime = 1 + life;
    ArrayAdd(&IGrCloudDeref(rec->m_clouds[0].cloud)->m_particleArray, particle);
}

// Compares graphics-core handles, since the queue holds those and not model handles. A linked
// child is found in the same queue that was passed for its parent.
bool Queued(const TArray<HGrModel>& queue, HModel model) {
    for (unsigned i = 0; i < queue.Count(); ++i)
        if (queue.Data()[i] == ModelGetGrModel(model))
            return true;
    return false;
}

// The index is not checked here, so the caller must pass one below the submodel count.
uint32_t SubmodelVisible(HModel model, unsigned index) {
    return IGrModelDeref(ModelGetGrModel(model))->m_submodel.Data()[index].visible;
}

MdlDesc CylinderDesc(float radius) {
    MdlDesc d = MdlTestDesc();
    d.skeleton.cylinders = {MdlCylinder{0, radius, 72, 0}};
    return d;
}

} // namespace

// Size is the larger of the cylinder's diameter and height; the squared distance times
// 72 / size switches at 250,000 and 1,562,500.
TEST_F(MdlStepTest, DetailLevelFollowsDistanceScaledByTheCylinder) {
    // Each pair of distances lies just on either side of a switch. Radius 36 gives a diameter of
    // 72, so the scale is 1 and the switches fall at 500 and 1250: 499 squared is 249,001, 501
    // squared is 251,001. Radius 100 gives size 200, so the same switches move out by sqrt(200 /
    // 72), about 1.667, to about 833 and 2083.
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
        // The counter gives each case a file name of its own, so no case shares a name with a
        // model of another radius. The model is moved along x alone, and the expected levels take
        // the view to be at the origin.
        HModel model = Create("lod" + std::to_string(n++) + ".mdl", CylinderDesc(c.radius), 0, {c.distance, 0, 0});
        TArray<HGrModel> queue;
        ModelAnimate(model, 0, &queue, 0);
        EXPECT_EQ(ModelGetStateFlags(model) & MODEL_STATE_LOD_MASK, c.level) << c.radius << " at " << c.distance;
        // The pin is not an argument of the model, so it has to be released again before the next
        // case. The near cases expect level 1 anyway; it is the far ones that show the pin at
        // work.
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
    // Called for its side effect: a non-zero second argument marks the model as stopping, and the
    // life it returns is not needed.
    ModelGetEffectLife(model, 1); // stopping
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_STOPPING);
    // The caller's flag is 0 again, as in the step that showed the geosets, so the hidden state
    // can come from the stopping mark alone.
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_TRUE(ModelGetStateFlags(model) & MODEL_STATE_GEOSETS_HIDDEN);
}

TEST_F(MdlStepTest, LateTexturesFadeInOverFortyThousandTicks) {
    HModel model = Create("fade.mdl", MdlTestDesc());
    CModel* rec = Rec(model);
    // Takes back the ready state so that the next step has to ask for the materials again. With
    // materialsLate set, that request finds them not ready, which is what later starts the fade.
    rec->m_state &= ~MODEL_STATE_MATERIALS_READY;
    ModelSeams()->materialsLate = 1;
    TArray<HGrModel> queue;
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_EQ(queue.Count(), 0u) << "nothing to draw before the materials";
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_MATERIALS_AT_ONCE) << "asked once, a rebuild need not wait again";
    ModelSeams()->materialsLate = 0;
    // The step at this time is the first to find the materials, so 1000 becomes the start from
    // which the fade is measured.
    ModelState()->modelTime = 1000;
    ModelAnimate(model, 0.01f, &queue, 0);
    EXPECT_EQ(ModelGetAlpha(model, 1), 0) << "the fade starts";
    struct Step {
        uint32_t time;
        // Alpha is 255 * (time - 1000) / 40000, rounded down: 10,000 ticks give 63.75, so 63;
        // 20,000 give 127.5, so 127; 40,000 give the full 255, and the fading state is then
        // cleared.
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
    // Looks for the model's own handle instead of expecting an empty queue, so the check is about
    // this model alone.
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
        // The order of linking matters: both shots go in at the same key before the third, so that
        // they come first in the walk. With shot0, shot1, third, unlinking shot0 puts the third at
        // its place, and a walk that then moved on by one would pass over it.
        ModelLink(parent, kKeyB, shot, MODEL_LINK_ONE_SHOT);
        Rec(shot)->m_primary.time = Rec(shot)->m_primary.sequence->end; // finished
    }
    ModelLink(parent, kKeyB, third, 0);
    // Cleared so that finding the flag set afterwards proves that this very step reached the
    // child.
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

// Caller flag 0x4 hides the model's clouds and keeps children of the classes 0xF2 out
// of the queue; 0x8 keeps the model's own graphics-core models out while its bones
// still run.
TEST_F(MdlStepTest, CallerFlagsHideCloudsAndKeepModelsOutOfTheQueue) {
    HModel parent = Create("clouds.mdl", CloudDesc());
    HModel effect = Create("effect.mdl", ClassDesc(0x2));
    HModel plain = Create("plain.mdl", MdlTestDesc());
    ModelLink(parent, kKeyA, effect, 0);
    ModelLink(parent, kKeyB, plain, 0);
    // The submodels of the geosets come first and those of the clouds follow, so the geoset count
    // is the index of the first cloud's submodel.
    const unsigned cloudSubmodel = Rec(parent)->m_geom->m_geoCount;
    TArray<HGrModel> queue;
    ModelAnimate(parent, 0.001f, &queue, MODEL_ANIMATE_HIDE_CLOUDS);
    EXPECT_TRUE(ModelGetStateFlags(parent) & MODEL_STATE_CLOUDS_HIDDEN);
    EXPECT_EQ(SubmodelVisible(parent, cloudSubmodel), 0u);
    EXPECT_TRUE(Queued(queue, parent));
    EXPECT_TRUE(Queued(queue, plain));
    EXPECT_FALSE(Queued(queue, effect)) << "a child of class 0x2 does not queue itself";

    ArraySetCount(&queue, 0);
    // The same tree without the flag: the clouds and the child of class 0x2 must both come back,
    // so the flag holds for one step and leaves nothing behind.
    ModelAnimate(parent, 0.001f, &queue, 0);
    EXPECT_FALSE(ModelGetStateFlags(parent) & MODEL_STATE_CLOUDS_HIDDEN);
    EXPECT_NE(SubmodelVisible(parent, cloudSubmodel), 0u) << "shown again";
    EXPECT_TRUE(Queued(queue, effect));

    ArraySetCount(&queue, 0);
    // The steps above have already placed the model, so the flag is cleared to make the check
    // below speak for the step without queueing.
    Rec(parent)->m_flags &= ~MODEL_FLAG_PLACED;
    ModelAnimate(parent, 0.001f, &queue, MODEL_ANIMATE_NO_QUEUE);
    EXPECT_FALSE(Queued(queue, parent));
    EXPECT_TRUE(ModelGetFlags(parent) & MODEL_FLAG_PLACED) << "the bones ran";
}

// Class flag 0x40 places a child at the parent's position, 0x80 in the parent's basis,
// whatever the action point says; 0x4 steps it at a disabled action point.
TEST_F(MdlStepTest, ChildClassFlagsChooseItsPlaceAndWhetherItSteps) {
    HModel parent = Create("parent.mdl", MdlTestDesc(), 0, {10, 20, 30});
    ModelSetPosition(parent, {10, 20, 30}, {1, 0, 0}, {0, 0, -1});
    HModel atParent = Create("at.mdl", ClassDesc(0x40));
    HModel inBasis = Create("basis.mdl", ClassDesc(0x80));
    // Both children share one key, so the same action point would place them alike; a difference
    // between them comes from their class flags.
    ModelLink(parent, kKeyA, atParent, 0);
    ModelLink(parent, kKeyA, inBasis, 0);
    TArray<HGrModel> queue;
    ModelAnimate(parent, 0.001f, &queue, 0);

    float basis[3][4];
    // Builds the expected rows from the same position and directions that ModelSetPosition was
    // given, at scale 1. The fourth column holds the translation, as in the table below.
    ModelMakeBasis({10, 20, 30}, {1, 0, 0}, {0, 0, -1}, 1, basis[0], basis[1], basis[2]);
    const float translation[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
    struct Case {
        HModel child;
        const float (*want)[4];
    } cases[] = {{atParent, translation}, {inBasis, basis}};
    for (const Case& c : cases) {
        // The transform is read back from the top of the world stack, so an entry is pushed for it
        // and popped afterwards, which leaves the stack as it was. The pointer m refers to that
        // entry and must not be used after the pop.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelGetTransform(ModelGetGrModel(c.child), 0);
        const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_WORLD);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m->m[r][k], c.want[r][k], 1e-5) << (c.child == atParent ? "0x40 " : "0x80 ") << r << k;
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        EXPECT_EQ(Rec(c.child)->m_position.x, 10) << "the parent's position";
    }

    HModel plain = Create("plain.mdl", MdlTestDesc());
    HModel anyway = Create("anyway.mdl", ClassDesc(0x4));
    ModelLink(parent, kKeyB, plain, 0);
    ModelLink(parent, kKeyB, anyway, 0);
    // This is the action point that kKeyB links to. The two children linked at kKeyA hang on
    // another one.
    Rec(parent)->m_actionPoints[1].enabled = 0;
    Rec(plain)->m_flags &= ~MODEL_FLAG_PLACED;
    Rec(anyway)->m_flags &= ~MODEL_FLAG_PLACED;
    ModelAnimate(parent, 0.001f, &queue, 0);
    EXPECT_FALSE(ModelGetFlags(plain) & MODEL_FLAG_PLACED) << "not stepped at a disabled action point";
    EXPECT_TRUE(ModelGetFlags(anyway) & MODEL_FLAG_PLACED) << "class 0x4 is stepped there";
}

// The effect life is the longest of the clouds of the model and its linked models; with
// stop every model visited is marked stopping.
TEST_F(MdlStepTest, EffectLifeIsTheLongestOfTheTreeAndStopMarksEveryModel) {
    HModel parent = Create("parent.mdl", CloudDesc());
    HModel child = Create("child.mdl", CloudDesc());
    ModelLink(parent, kKeyA, child, 0);
    EXPECT_EQ(ModelGetEffectLife(parent, 0), 0.0f) << "no particles";
    // The child is given the longer life, so the parent's answer of 4.5 can come only from
    // visiting the linked model, and a sum would give 6.5.
    GiveLife(parent, 2);
    GiveLife(child, 4.5f);
    EXPECT_FLOAT_EQ(ModelGetEffectLife(parent, 0), 4.5f);
    EXPECT_FLOAT_EQ(ModelGetEffectLife(child, 0), 4.5f);
    EXPECT_FALSE(ModelGetFlags(child) & MODEL_FLAG_STOPPING);
    // Stopping does not shorten the answer: the life is still 4.5, and both models are marked in
    // the same call.
    EXPECT_FLOAT_EQ(ModelGetEffectLife(parent, 1), 4.5f);
    EXPECT_TRUE(ModelGetFlags(parent) & MODEL_FLAG_STOPPING);
    EXPECT_TRUE(ModelGetFlags(child) & MODEL_FLAG_STOPPING);
}

// A one-shot child whose sequence has ended stays linked and drawn while its clouds
// live, and is unlinked in the first step after they have died.
TEST_F(MdlStepTest, AOneShotChildStaysWhileItsCloudsLive) {
    HModel parent = Create("parent.mdl", MdlTestDesc());
    HModel shot = Create("shot.mdl", CloudDesc());
    ModelLink(parent, kKeyB, shot, MODEL_LINK_ONE_SHOT);
    // Sets the sequence at its end, so without living clouds the next step would unlink the child.
    // The one particle added below has a life of 1, well beyond the step of 0.01.
    Rec(shot)->m_primary.time = Rec(shot)->m_primary.sequence->end;
    GiveLife(shot, 1);
    TArray<HGrModel> queue;
    ModelAnimate(parent, 0.01f, &queue, 0);
    EXPECT_TRUE(ModelGetFlags(shot) & MODEL_FLAG_LINKED);
    EXPECT_TRUE(Queued(queue, shot));
    EXPECT_TRUE(ModelGetFlags(shot) & MODEL_FLAG_STOPPING) << "its geosets go, its clouds stay";
    // Emptying the array stands for the death of the particles, so the test need not step through
    // their remaining life.
    ArraySetCount(&IGrCloudDeref(Rec(shot)->m_clouds[0].cloud)->m_particleArray, 0);
    ArraySetCount(&queue, 0);
    ModelAnimate(parent, 0.01f, &queue, 0);
    EXPECT_FALSE(ModelGetFlags(shot) & MODEL_FLAG_LINKED);
    EXPECT_FALSE(Queued(queue, shot));
}

} // namespace MdlStepTestLocal
