// Sequences, blends and deformers: the time advance (loops, play-once, the events it
// passes), cross-fades, timed and seam blends, the id lookup with its fallback table,
// the queries and the deformer list.
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

namespace MdlSeqTestLocal {

namespace {

// Sequences (sorted by id): 10 a walk of 60,000 ticks, 20 a short loop of 20,000, 30 a
// loop with an offset, 40 a one-shot attack. Deformer set 0 of 10 moves bones 3 and 1.
MdlDesc SeqDesc() {
    MdlDesc d = MdlTestDesc();
    d.skeleton.bones = {MdlDescBone{}, MdlDescBone{}, MdlDescBone{}};
    d.skeleton.sequences = {
        MdlPackedSequence{10, 0, 60000, 0, 0, 1.5f, 0}, MdlPackedSequence{20, 100000, 120000, 0, 0, 2.0f, 0},
        MdlPackedSequence{30, 200000, 201000, 0, 0, 0, 0}, MdlPackedSequence{40, 300000, 301000, 0, 0, 0, 0}};
    d.skeleton.deformers = {MdlDescDeformer{0, 10, 0, {3, 1}}, MdlDescDeformer{0, 20, 1, {2}}};
    return d;
}

class MdlSeqTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelSequenceFallbacksReset();
        ModelEventSeamLog().clear();
    }
    void TearDown() override {
        ModelSequenceFallbacksReset();
        MdlApiFixture::TearDown();
    }
    CModel* Make(MdlDesc desc = SeqDesc()) {
        m_handle = Create("seq" + std::to_string(m_made++) + ".mdl", desc);
        return Rec(m_handle);
    }
    const ModelSequence* Seq(CModel* model, uint32_t id) { return ModelFindSequence(model->m_skel, id); }
    HModel m_handle = nullptr;
    int m_made = 0;
};

} // namespace

// The state advance: where the time lands, what it returns, and the event ranges it
// hands on (sound ranges relative to the start, spawn ranges in skeleton time).
TEST_F(MdlSeqTest, AdvanceLoopsPlaysOnceAndFiresThePassedEvents) {
    CModel* model = Make();
    struct Case {
        const char* what;
        uint32_t id, flags, loopOffset, from, ticks;
        uint32_t time;
        int playing;
        std::vector<std::array<int64_t, 4>> events;
    } cases[] = {
        {"inside", 30, 0, 0, 200100, 500, 200600, 1, {{100, 600, 200100, 200600}}},
        {"exactly on the end", 30, 0, 0, 200900, 100, 200000, 1, {{900, 1000, 200900, 201000}, {0, 0, 200000, 200000}}},
        {"past the end", 30, 0, 0, 200900, 350, 200250, 1, {{900, 1000, 200900, 201000}, {0, 250, 200000, 200250}}},
        {"loop offset", 30, 0, 400, 200900, 300, 200600, 1, {{900, 1000, 200900, 201000}, {400, 600, 200400, 200600}}},
        // A loop offset as long as the sequence leaves nothing to loop over: the whole
        // sequence loops.
        {"offset = length",
         30,
         0,
         1000,
         200900,
         300,
         200200,
         1,
         {{900, 1000, 200900, 201000}, {0, 200, 200000, 200200}}},
        {"offset beyond", 30, 0, 5000, 200900, 300, 200200, 1, {{900, 1000, 200900, 201000}, {0, 200, 200000, 200200}}},
        {"once reaches the end", 40, MODEL_PLAY_ONCE, 0, 300900, 500, 301000, 1, {{900, 1000, 300900, 301000}}},
        {"once after the end", 40, MODEL_PLAY_ONCE, 0, 301000, 500, 301000, 0, {}},
        {"paused", 30, MODEL_PLAY_PAUSED, 0, 200100, 500, 200100, 1, {}},
    };
    for (const Case& c : cases) {
        ModelSequence seq = *Seq(model, c.id);
        seq.loopOffset = c.loopOffset;
        ModelSeqState state = {c.flags, c.from, &seq};
        ModelEventSeamLog().clear();
        EXPECT_EQ(ModelAdvanceState(model, &state, c.ticks), c.playing) << c.what;
        EXPECT_EQ(state.time, c.time) << c.what;
        const std::vector<ModelEventSeamRecord>& log = ModelEventSeamLog();
        ASSERT_EQ(log.size(), c.events.size()) << c.what;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].soundFrom, c.events[i][0]) << c.what;
            EXPECT_EQ(log[i].soundTo, c.events[i][1]) << c.what;
            EXPECT_EQ(log[i].spawnFrom, c.events[i][2]) << c.what;
            EXPECT_EQ(log[i].spawnTo, c.events[i][3]) << c.what;
        }
    }
}

TEST_F(MdlSeqTest, PlayOnceStopsTheModelInTheStepAfterTheEnd) {
    CModel* model = Make();
    ModelPlaySequenceById(m_handle, 40, MODEL_PLAY_ONCE | MODEL_PLAY_NO_FADE);
    model->m_primary.time = 300900;
    model->m_flags &= ~MODEL_FLAG_DIRTY;
    ModelSequenceStep(model, 500);
    EXPECT_TRUE(model->m_flags & MODEL_FLAG_DIRTY) << "the step that reaches the end still plays";
    model->m_flags &= ~MODEL_FLAG_DIRTY;
    ModelSequenceStep(model, 500);
    EXPECT_FALSE(model->m_flags & MODEL_FLAG_DIRTY) << "stopped";
}

TEST_F(MdlSeqTest, KeepHoldsTheTimeOtherwiseRestartWithACrossFade) {
    CModel* model = Make();
    ModelPlaySequenceById(m_handle, 30, MODEL_PLAY_NO_FADE);
    model->m_primary.time = 200500;
    ModelPlaySequenceById(m_handle, 30, MODEL_PLAY_KEEP);
    EXPECT_EQ(model->m_primary.time, 200500u);
    EXPECT_EQ(model->m_primary.playFlags, MODEL_PLAY_KEEP);
    EXPECT_EQ(model->m_blendDuration, 0u);

    ModelPlaySequenceById(m_handle, 30, 0);
    EXPECT_EQ(model->m_primary.time, 200000u) << "restarted";
    EXPECT_EQ(model->m_secondary.time, 200500u) << "the old pose fades out";
    EXPECT_EQ(model->m_blendDuration, 20000u);
    EXPECT_EQ(model->m_rampOut, 20000u);
    EXPECT_FLOAT_EQ(model->m_blendRatio, 1.0f);
    // Half way through the fade the old pose weighs one half.
    model->m_primary.playFlags = MODEL_PLAY_ONCE;
    EXPECT_FLOAT_EQ(ModelSequenceStep(model, 10000), 0.5f);
    ModelPlaySequenceById(m_handle, 10, MODEL_PLAY_FROM_END | MODEL_PLAY_NO_FADE);
    EXPECT_EQ(model->m_primary.time, 60000u);
    EXPECT_EQ(model->m_blendDuration, 0u) << "no cross-fade cancels the blend";
}

// Loops longer than 20,000 ticks without an offset blend with the other end near the
// seam: w = 0.5 - e / 20,000.
TEST_F(MdlSeqTest, OnlyLongLoopsWithoutOffsetGetASeamBlend) {
    struct Case {
        uint32_t id, loopOffset, time;
        float w;
        uint32_t secondaryTime;
    } cases[] = {
        {10, 0, 4000 - 100, 0.3f, 60000}, // 4,000 after the start (after the step of 100)
        {10, 0, 56000 - 100, 0.3f, 0},    // 4,000 before the end
        {10, 0, 30000, 0.0f, 0},          // the middle
        {20, 0, 100000, 0.0f, 0},         // 20,000 long: no seam blend
        {10, 500, 1000, 0.0f, 0},         // a loop offset: none
    };
    for (const Case& c : cases) {
        CModel* model = Make();
        ModelSequence* seq = const_cast<ModelSequence*>(Seq(model, c.id));
        seq->loopOffset = c.loopOffset;
        model->m_primary = {0, c.time, seq};
        model->m_secondary = {};
        EXPECT_NEAR(ModelSequenceStep(model, 100), c.w, 1e-6) << c.id << " at " << c.time;
        if (c.w > 0) {
            EXPECT_EQ(model->m_secondary.sequence, seq);
            EXPECT_EQ(model->m_secondary.time, c.secondaryTime);
        }
        Close(m_handle);
    }
}

TEST_F(MdlSeqTest, TimedBlendRampsAndIgnoresASecondBlend) {
    CModel* model = Make();
    // Blend sequence 1 (id 20) for 1 s, ramping in over 0.2 s and out over 0.2 s, at 0.8.
    ModelBlendSequence(m_handle, 1, 0.05f, 1.0f, 0.2f, 0.2f, 0.8f);
    EXPECT_TRUE(model->m_flags & MODEL_FLAG_BLENDING);
    EXPECT_EQ(model->m_secondary.time, 105000u);
    ModelBlendSequence(m_handle, 2, 0, 1.0f, 0, 0, 1.0f);
    EXPECT_EQ(model->m_secondary.sequence->id, 20u) << "ignored while the first runs";
    EXPECT_NEAR(ModelSequenceStep(model, 10000), 0.5f * 0.8f, 1e-6);
    EXPECT_NEAR(ModelSequenceStep(model, 40000), 0.8f, 1e-6);
    EXPECT_NEAR(ModelSequenceStep(model, 40000), 0.5f * 0.8f, 1e-6);
    ModelSequenceStep(model, 10000);
    EXPECT_FALSE(model->m_flags & MODEL_FLAG_BLENDING) << "over after its duration";
}

TEST_F(MdlSeqTest, UnknownIdsUseTheFallbackTableOnceThenTheFirstSequence) {
    CModel* model = Make();
    const uint32_t pairs[][2] = {{99, 30}, {98, 97}, {97, 40}, {96, 0xFFFFFFFFu}};
    ModelSetSequenceFallbacks(4, pairs);
    struct Case {
        uint32_t asked, played;
    } cases[] = {{40, 40}, {99, 30}, {98, 10}, {96, 10}, {12345, 10}};
    for (const Case& c : cases) {
        ModelPlaySequenceById(m_handle, c.asked, MODEL_PLAY_NO_FADE);
        EXPECT_EQ(model->m_primary.sequence->id, c.played) << c.asked;
    }
    AssertCapture capture;
    ModelSetSequenceFallbacks(4, pairs);
    EXPECT_TRUE(capture.Saw("!s_fallback"));
}

TEST_F(MdlSeqTest, QueriesOfTheSequences) {
    Make();
    ModelSequenceInfo info;
    ModelQuerySequence(m_handle, 1, &info);
    EXPECT_EQ(info.id, 20u);
    EXPECT_FLOAT_EQ(info.duration, 0.2f);
    EXPECT_FLOAT_EQ(info.value, 2.0f);
    s_log.clear();
    ModelQuerySequence(m_handle, 7, &info);
    EXPECT_EQ(LogCount("Attempt to query invalid sequence 7 on model"), 1u);
    EXPECT_EQ(info.id, 10u) << "index 0 instead";
    unsigned count = 9, start = 9;
    ModelGetSequenceRange(m_handle, 30, &count, &start);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(start, 2u);
    ModelGetSequenceRange(m_handle, 31, &count, &start);
    EXPECT_EQ(count, 0u);
    TArray<uint32_t> ids;
    ModelGetSequenceIds(m_handle, &ids);
    ASSERT_EQ(ids.Count(), 4u);
    EXPECT_EQ(ids.Data()[3], 40u);

    MdlDesc none = SeqDesc();
    none.skeleton.sequences.clear();
    Make(none);
    info = {7, 7, 7};
    ModelQuerySequence(m_handle, 0, &info);
    EXPECT_EQ(info.id, 0u) << "zeros without sequences";
    EXPECT_EQ(info.duration, 0.0f);
}

TEST_F(MdlSeqTest, DeformersAreSortedByBoneTimedAndRemoved) {
    CModel* model = Make();
    ModelAddDeformers(m_handle, 10, 0.25f, 0);
    ASSERT_EQ(model->m_deformers.Count(), 2u);
    EXPECT_EQ(model->m_deformers.Data()[0].bone, 0u) << "bone numbers are 1-based";
    EXPECT_EQ(model->m_deformers.Data()[1].bone, 2u);
    EXPECT_FLOAT_EQ(model->m_deformers.Data()[0].weight, 0.25f);
    ModelSetDeformerTime(m_handle, 10, 0.5f);
    EXPECT_EQ(model->m_deformers.Data()[1].state.time, 30000u);
    ModelSetDeformerTime(m_handle, 10, 7.0f);
    EXPECT_EQ(model->m_deformers.Data()[1].state.time, 60000u) << "clamped to 1";
    ModelAddDeformers(m_handle, 10, 0.5f, MODEL_PLAY_KEEP); // again: new flags, time kept
    ASSERT_EQ(model->m_deformers.Count(), 2u);
    EXPECT_EQ(model->m_deformers.Data()[0].state.time, 60000u);
    ModelRemoveDeformers(m_handle, 10);
    EXPECT_EQ(model->m_deformers.Count(), 0u);

    s_log.clear();
    ModelAddDeformers(m_handle, 11, 1, 0);
    EXPECT_EQ(LogCount("has no deformers for sequence 0xb"), 1u);
    ModelAddDeformers(m_handle, 30, 1, 0); // a sequence without deformer sets
    EXPECT_EQ(LogCount("has no deformers for sequence 0x1e:0"), 1u);
    EXPECT_EQ(model->m_deformers.Count(), 0u);
}

// A play-once deformer leaves the list once it stops; the others keep their order.
TEST_F(MdlSeqTest, StoppedDeformersLeaveTheList) {
    CModel* model = Make();
    ModelAddDeformers(m_handle, 10, 1, MODEL_PLAY_ONCE);
    ModelSequenceStep(model, 60000); // reaches the end
    EXPECT_EQ(model->m_deformers.Count(), 2u);
    ModelSequenceStep(model, 10);
    EXPECT_EQ(model->m_deformers.Count(), 0u);
}

// Children that follow sequences play the parent's id in their own skeleton, on play and
// on a timed blend: from the start, unless they hang at the keeping action point or
// are one-shot links, which keep the time of a sequence they already play.
TEST_F(MdlSeqTest, FollowingChildrenPlayTheParentsSequences) {
    MdlDesc parentDesc = SeqDesc();
    parentDesc.skeleton.actionPoints.push_back(MdlActionPoint{MODEL_FOLLOW_KEY, {0, 0, 0}, 0, 0});
    CModel* parent = Make(parentDesc);
    HModel parentHandle = m_handle;
    struct Child {
        uint32_t key, linkFlags;
        bool keeps, follows;
        CModel* model = nullptr;
    } children[] = {
        {kKeyA, 0, false, true},
        {MODEL_FOLLOW_KEY, 0, true, true},
        {kKeyB, MODEL_LINK_ONE_SHOT, true, true},
        {kKeyA, MODEL_LINK_OWN_SEQUENCE, false, false},
    };
    for (Child& c : children) {
        c.model = Make();
        ModelLink(parentHandle, c.key, m_handle, c.linkFlags);
    }
    ModelPlaySequenceById(parentHandle, 20, 0);
    for (const Child& c : children) {
        EXPECT_EQ(c.model->m_primary.sequence->id, c.follows ? 20u : 10u) << c.key;
        if (c.follows) {
            EXPECT_EQ(c.model->m_primary.time, 100000u) << c.key;
        }
        c.model->m_primary.time = 100500;
    }
    ModelPlaySequenceById(parentHandle, 20, 0);
    for (const Child& c : children) {
        if (c.follows) {
            EXPECT_EQ(c.model->m_primary.time, c.keeps ? 100500u : 100000u) << c.key;
        }
    }
    ModelBlendSequence(parentHandle, 2, 0, 1, 0, 0, 1); // sequence 30
    for (const Child& c : children)
        EXPECT_EQ(c.model->m_primary.sequence->id, c.follows ? 30u : 10u) << c.key;
    EXPECT_EQ(parent->m_secondary.sequence->id, 30u);
}

} // namespace MdlSeqTestLocal
