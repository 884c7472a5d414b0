// The character model on writer-made composite data with fixed random seeds: which
// sequence each idle list plays (an empty list falls back to list 1), the fade through
// the material set, the idle restart time, the measure before and after the model
// loads, the one linked item, the player's own composite and the shell's equipment
// routine.
#include "Tests/Game/Ui/Char/UiChFixture.h"

#include "Base/Rtl/Random.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace UiChModelTestLocal {

namespace {

// Drives character models through sequence choice, fading, idle restarts, measuring, linking,
// dressing and drawing, and reads the results from the model's fields, the composite or the
// recorded command stream. A test loads the composite data through the fixture, makes a character
// and, where the result needs a finished body, checks that it is built. Calls on the model then
// change its state, and UiChModelUpdate carries time, fade and pending restarts over to the engine
// model. Tests that depend on particular random draws set the seeds themselves.
TEST_F(UiChModelTest, EachListPlaysOneOfItsSequencesAndAnEmptyListPlaysListOnesFirstId) {
    Load();
    UiChModel* m = Character();
    ASSERT_TRUE(Built(m));
    const uint32_t other[1] = {kUcOtherSequence};
    // List 3 gets a single sequence, so its result is certain. List 4 is emptied and must then
    // give the same sequences as list 1.
    UiChModelSetSequenceList(m, 3, 1, other);
    UiChModelSetSequenceList(m, 4, 0, nullptr);
    struct Case {
        unsigned list;
        std::vector<uint32_t> allowed; // sequence indices of the skeleton
    } cases[] = {{4, {1, 2}}, {0, {1, 2}}, {1, {1, 2}}, {3, {0}}};
    for (const Case& c : cases) {
        std::set<uint32_t> seen;
        // The set of sequences seen must equal the allowed set, so both of two must turn up. If
        // they are equally likely, 40 draws miss one of them with a chance of 2 in 2^40.
        for (unsigned i = 0; i < 40; ++i) {
            UiChModelPlaySequence(m, c.list, 0);
            seen.insert(m->m_currentSequence);
            EXPECT_EQ(m->m_animTime, 0.0f);
            ModelSequenceInfo info = {};
            ModelQuerySequence(m->m_model, m->m_currentSequence, &info);
            EXPECT_GT(info.duration, 0.0f);
            EXPECT_EQ(m->m_sequenceLength, info.duration) << c.list;
        }
        EXPECT_EQ(std::vector<uint32_t>(seen.begin(), seen.end()), c.allowed) << "list " << c.list;
    }
}

TEST_F(UiChModelTest, TheFadeMovesTowardItsTargetAndSelectsTheRoundedMaterialSet) {
    Load();
    struct Case {
        // The rows show a rate of 4 per second: 0.2 rises by 0.4 to 0.6 in 0.1 s. From 0.9 the
        // same step would reach 1.3 and stops at the target 1.0.
        float current, target, seconds, after;
        bool animated;
    } cases[] = {
        {0.0f, 0.0f, 0.1f, 0.0f, false}, // faded out: nothing animated or gathered
        {0.2f, 1.0f, 0.1f, 0.6f, true},
        {0.9f, 1.0f, 0.1f, 1.0f, true}, // reaches the target, no further
        {1.0f, 0.5f, 0.1f, 0.6f, true},
        {0.55f, 0.5f, 0.25f, 0.5f, true},
        {0.3f, 0.0f, 0.5f, 0.0f, false}, // fades out in this step
    };
    for (const Case& c : cases) {
        UiChModel* m = Character();
        ASSERT_TRUE(Built(m));
        m->m_fadeCurrent = c.current;
        m->m_fadeTarget = c.target;
        // A start other than zero shows that the time is added to, also in the rows where the
        // model is faded out.
        m->m_animTime = 1.5f;
        TArray<HGrModel> list;
        View();
        UiChModelUpdate(m, c.seconds, &list);
        EXPECT_NEAR(m->m_fadeCurrent, c.after, 1e-6) << c.current << " -> " << c.target;
        EXPECT_NEAR(m->m_animTime, 1.5f + c.seconds, 1e-6);
        EXPECT_EQ(ModelHasAnimated(m->m_model) != 0, c.animated) << c.current << " -> " << c.target;
        EXPECT_EQ(m->m_gathered.Count(), list.Count());
        if (!c.animated) {
            EXPECT_EQ(list.Count(), 0u);
        }
        // The alpha is compared where the fade moved. It is the fade times 255, rounded: 0.6 gives
        // 153, and 0.5 gives 127.5 and so 128.
        if (c.after != c.current) {
            EXPECT_EQ(ModelGetAlpha(m->m_model, 0), (uint8_t)std::lround(c.after * 255)) << c.current;
        }
        Release(m);
    }
}

TEST_F(UiChModelTest, TheIdleRestartTimeLiesWithinHalfTheSequenceAndFollowsTheSeed) {
    Load();
    UiChModel* m = Character();
    ASSERT_TRUE(Built(m));
    std::vector<float> first;
    for (int run = 0; run < 2; ++run) {
        RandomSetSeeds(0xBEEF, 0xF00D);
        std::vector<float> times;
        // An update of zero seconds isolates the restart: whatever time the model has afterwards
        // was drawn and not elapsed. The update also has to clear the restart flag.
        for (unsigned i = 0; i < 20; ++i) {
            UiChModelPlaySequence(m, 1, 0);
            UiChModelMarkIdleRestart(m);
            UiChModelUpdate(m, 0, nullptr);
            EXPECT_FALSE(m->m_flags & UI_CH_MODEL_IDLE_RESTART);
            // The time in hundredths of the sequence, which must be a whole number from 0 to 49.
            // For a sequence of 2 seconds the steps are 0.02 and the largest time is 0.98.
            const float steps = m->m_animTime / (0.01f * m->m_sequenceLength);
            EXPECT_GE(m->m_animTime, 0.0f);
            EXPECT_LE(m->m_animTime, 0.49f * m->m_sequenceLength + 1e-6f);
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << "a whole number of hundredths";
            times.push_back(m->m_animTime);
        }
        // The second run starts from the same seeds and repeats the same calls, so the times must
        // be equal to the last bit.
        if (run == 0)
            first = times;
        else
            EXPECT_EQ(times, first) << "the same seed, the same times";
    }
}

// The model stands where the animation time says: updates add up rather than step the
// model by the whole time again, and an idle restart takes it back into the sequence.
TEST_F(UiChModelTest, TheModelsOwnTimeFollowsTheAnimationTime) {
    Load();
    UiChModel* m = Character();
    ASSERT_TRUE(Built(m));
    UiChModelPlaySequence(m, 1, 0);
    const CModel* model = ModelResolve(m->m_model, "model");
    ASSERT_TRUE(model && model->m_primary.sequence);
    // Taken after the sequence starts, so posed() measures from there and does not depend on the
    // engine's absolute time.
    const uint32_t start = model->m_primary.time;
    auto posed = [&] { return (double)(model->m_primary.time - start) / MODEL_TICKS_PER_SECOND; };
    const float step = m->m_sequenceLength / 5; // three steps stay inside the sequence
    for (int i = 0; i < 3; ++i)
        UiChModelUpdate(m, step, nullptr);
    EXPECT_NEAR(m->m_animTime, 3 * step, 1e-6);
    // The tolerance is wider than for m_animTime because the engine model counts whole ticks.
    EXPECT_NEAR(posed(), 3 * step, 1e-4); // each step drops a part of a tick
    RandomSetSeeds(1, 2);
    // The model stands at three fifths of the sequence, and a restart goes to 0.49 of it at most.
    // So the engine model has to move back, whatever time is drawn.
    UiChModelMarkIdleRestart(m);
    UiChModelUpdate(m, 0, nullptr);
    EXPECT_NEAR(posed(), m->m_animTime, 1e-4);
}

TEST_F(UiChModelTest, MeasureAnswersZerosUntilTheModelLoadsThenTheBodyScaleHeights) {
    Load(false);
    // Start at 1, so the zeros expected for a model that is not loaded must really be written.
    float h = 1, lo = 1, hi = 1;
    UiChModel* missing = Character(UcAppearance(3));
    EXPECT_FALSE(Built(missing));
    UiChModelMeasure(missing, &h, &lo, &hi);
    EXPECT_EQ(std::vector<float>({h, lo, hi}), std::vector<float>({0, 0, 0}));
    Release(missing);

    Load(true);
    for (uint32_t bodyScale : {0u, 3u, 0xCu}) {
        const uint32_t appearance = UcAppearance(bodyScale);
        UiChModel* m = Character(appearance);
        ASSERT_TRUE(Built(m));
        UiChModelMeasure(m, &h, &lo, &hi);
        // The height follows the character's own body scale, while the limits come from field
        // values 0x8 for the lowest and 0x7 for the highest. They must be the same for all three
        // characters.
        const float scale = CpsGetBodyScale(appearance, 0, kUcProfession);
        EXPECT_NEAR(h, kUcHeight * scale, 1e-4) << bodyScale;
        EXPECT_NEAR(lo, kUcHeight * CpsGetBodyScale(UcAppearance(0x8), 0, kUcProfession), 1e-4) << bodyScale;
        EXPECT_NEAR(hi, kUcHeight * CpsGetBodyScale(UcAppearance(0x7), 0, kUcProfession), 1e-4) << bodyScale;
        EXPECT_LT(lo, hi);
        EXPECT_NEAR(UiChModelGetScale(m), scale, 1e-6) << "the real appearance is back";
    }
}

TEST_F(UiChModelTest, OnlyOneItemLinksAtATime) {
    Load();
    UiChModel* m = Character();
    UiChModelLinkItem(m, kUcSword);
    ASSERT_TRUE(m->m_linked) << "a loaded item links at its own attach key";
    // The link made above is still in place, so a second one must stop at the assertion, even for
    // the same item.
    EXPECT_ASSERT_DEATH(UiChModelLinkItem(m, kUcSword), "!m_linked");
}

TEST_F(UiChModelTest, DestroyingThePlayersModelClearsThePlayersComposite) {
    Load();
    UiChModel* other = Character();
    UiChModel* own = Character();
    UiChModelMakePlayerComposite(own);
    EXPECT_EQ(UiChModelGetPlayer(), own);
    EXPECT_EQ(CpsControlledPlayer(), CpsPlayerFromHandle(own->m_composite));
    // A new body for the player's model stays the player's composite.
    UiChModelSetAppearance(own, UcAppearance() | 1u << 6);
    // The handle is read again from the model and not kept from before, so the check also holds if
    // the new body brings a new composite.
    EXPECT_EQ(CpsControlledPlayer(), CpsPlayerFromHandle(own->m_composite));
    // The other model goes first, while the player's still exists, to show that its release does
    // not clear the player's composite.
    Release(other);
    EXPECT_TRUE(CpsControlledPlayer()) << "another model leaves it";
    Release(own);
    EXPECT_FALSE(CpsControlledPlayer());
    EXPECT_FALSE(UiChModelGetPlayer());
}

TEST_F(UiChModelTest, AnEquipmentItemIsStoredAndItsSlotReappliedByTheShell) {
    Load();
    UiChModel* m = Character();
    UiChModelSetEquipmentItem(m, 4242, 5);
    const UiCharModelCalls* calls = UiCharModelGetCallsForTests();
    // The shell's routine must run once, for the model's own composite and with the slot and item
    // passed in.
    EXPECT_EQ(calls->count, 1u);
    EXPECT_EQ(calls->composite, m->m_composite);
    EXPECT_EQ(calls->slot, 5u);
    EXPECT_EQ(calls->item, 4242u);
    EXPECT_EQ(m->m_equipment[5], 4242u);
}

TEST_F(UiChModelTest, TheStarterOutfitIsTheChaptersFourPartsInAStarterColour) {
    Load();
    UiChModel* m = Character();
    ASSERT_TRUE(Built(m));
    // Worn beforehand, so the outfit has to replace an item that is already there.
    UiChModelAddItem(m, UC_CHEST, 9, 0);
    struct Case {
        uint32_t chapter, color;
        bool randomColor; // the colour is not a starter colour: one is drawn
        std::vector<uint32_t> items; // components 6, 3, 4, 5
    } cases[] = {
        {1, 5, false, {1001, 1101, 1201, 1301}},
        {1, 1, true, {1001, 1101, 1201, 1301}},
        {1, 9, false, {1001, 1101, 1201, 1301}},
        {0, 5, false, {0, 0, 0, 0}}, // no such chapter: undressed only
    };
    for (const Case& c : cases) {
        RandomSetSeeds(0xABC, 0xDEF);
        // Shows whether dressing used the generator: after reseeding, the next value equals this
        // one if nothing was drawn in between. Colour 1 must use up a draw, colours 5 and 9 must
        // not.
        const uint32_t first = RandomGet();
        RandomSetSeeds(0xABC, 0xDEF);
        UiChModelDressStarter(m, c.chapter, c.color);
        EXPECT_EQ(RandomGet() != first, c.randomColor) << c.chapter << " " << c.color;
        CpsPlayerTestView view;
        ASSERT_TRUE(CpsPlayerGetTestView(m->m_composite, &view));
        // Read in the order in which the expected items are listed: chapter 1 has 1001 in
        // component 6 and 1101 in component 3. Chapter 0 must clear the outfit of the row before.
        EXPECT_EQ(std::vector<uint32_t>({view.itemId[6], view.itemId[3], view.itemId[4], view.itemId[5]}), c.items)
            << c.chapter << " " << c.color;
    }
}

// The dressed character's frame as the back end is handed it: its models, their
// materials and transforms, and the sword's (Golden/DressedCharacterFrame.txt).
TEST_F(UiChModelTest, TheDressedCharactersFrameIsItsCommandStream) {
    Load();
    UiChModel* m = Dressed();
    // Gives pending composite work fifty empty frames to finish, so the compared frame does not
    // depend on how far loading has come.
    for (unsigned i = 0; i < 50; ++i) {
        CompositePollPending();
        GrDeviceRender(nullptr, 0, nullptr, 0);
        GrDeviceEndFrame(nullptr);
        Settle();
    }
    View();
    TArray<HGrModel> list;
    UiChModelUpdate(m, 0, &list);
    ASSERT_TRUE(list.Count());
    std::map<std::string, std::string> labels;
    GrModelsSetView(list.Count(), list.Data());
    // Drops what the frames above recorded, so the stream holds just the one frame that follows.
    GrRecordingClearBuffers();
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
    GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
    GrDeviceEndFrame(nullptr);
    std::string stream;
    // The buffers are decoded and joined in recorded order, since the order of the commands is
    // part of what is compared.
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        stream += GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrRecordingClearBuffers();
    GrExpectGolden("Tests/Game/Ui/Char/Golden", "DressedCharacterFrame", Canonical(stream, labels));
}

} // namespace

} // namespace UiChModelTestLocal
