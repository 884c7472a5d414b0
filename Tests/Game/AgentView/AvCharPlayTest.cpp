// Character animation on a writer-made figure: the movement table's directions and rows
// at their thresholds, what follows the end of each animation, emotes against the
// current priority, the play speed of a sequence stretched to a time and its limit, the
// one start per render, channelling fitted to its time, and the held lying posture.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

namespace {

TEST(AvCharMovementTable, DirectionsTurnAtTheTwoCosinesOnTheSideTheyLieOn) {
    struct Case {
        float c, k;
        unsigned direction;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0},       {0.92389f, 1.0f, 0},  {0.92388f, 1.0f, 7},   {0.92388f, -1.0f, 1},
        {0.382684f, 1.0f, 7},  {0.382683f, 1.0f, 6}, {0.382683f, -1.0f, 2}, {0.0f, 0.0f, 6},
        {-0.382683f, 1.0f, 5}, {-0.38268f, -1.0f, 2}, {-0.5f, -1.0f, 3},    {-0.92388f, 1.0f, 5},
        {-0.92389f, -1.0f, 4}, {-1.0f, 0.0f, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvCharMovementDirection(c.c, c.k), c.direction) << "c " << c.c << " k " << c.k;
}

// The speed is passed squared: 22500 is 150 squared and 99225 is 315 squared. The slow flag
// outranks the rest, giving row 0 even to an alert player at 99225. Row 1 needs a player as well
// as the speed; another character at 99225 stays in row 2.
TEST(AvCharMovementTable, RowsTurnAtTheWalkAndRunSpeeds) {
    struct Case {
        bool slow, player, alert;
        float s;
        unsigned row;
    };
    const Case cases[] = {
        {false, false, false, 22499, 4}, {false, false, false, 22500, 2}, {false, false, true, 22500, 3},
        {false, true, false, 99224, 2},  {false, true, false, 99225, 1},  {false, false, false, 99225, 2},
        {true, true, true, 99225, 0},    {true, false, false, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvCharMovementRow(c.slow, c.player, c.alert, c.s), c.row) << c.s;
    // The arguments are the row, then the direction, so (4, 4) is the slowest row going backwards.
    EXPECT_EQ(AvCharMovementAnimation(0, 0), 29u);
    EXPECT_EQ(AvCharMovementAnimation(1, 6), 25u);
    EXPECT_EQ(AvCharMovementAnimation(3, 7), 22u);
    EXPECT_EQ(AvCharMovementAnimation(4, 4), 18u);
}

// Adds nothing to its base: gtest takes the suite's name from the fixture class, so these tests
// need a class of their own.
class AvCharPlayTest : public AvCharActTest {};

TEST_F(AvCharPlayTest, TheViewChoosesByItsVelocityFacingStatusAndTurning) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    struct Case {
        float vx, vy;
        uint32_t status;
        uint32_t animation;
    };
    // The two speeds lie on either side of the row threshold: the first squares to 22499 and stays
    // in row 4 (animation 17 ahead), the second squares to exactly 22500 and reaches row 2
    // (animation 24 ahead). Going backwards, row 2 gives 18, the same animation as row 4.
    const float walk = std::sqrt(22499.0f), run = 150.0f;
    const Case cases[] = {
        {walk, 0, 0, 17}, {run, 0, 0, 24}, {-run, 0, 0, 18}, {0, run, 0, 25}, {0, -run, 0, 26},
        {run, 0, 0x8, 29}, {0, 0, 0, CHAR_ANIMATIONS},
    };
    for (const Case& c : cases) {
        view->m_velocity = MathVec3{c.vx, c.vy, 0};
        view->m_dataVisible.status = c.status;
        EXPECT_EQ(view->ChooseMovementAnimation(), c.animation) << c.vx << "," << c.vy;
    }
    // The last case left velocity and status at 0, where the choice was CHAR_ANIMATIONS, meaning
    // no movement animation. Only the turning flag is new here, so 32 comes from it alone.
    view->m_flags |= AV_FLAG_TURNING_NEGATIVE;
    EXPECT_EQ(view->ChooseMovementAnimation(), 32u);
    view->m_dataVisible.status = AV_STATUS_SITTING;
    EXPECT_EQ(view->ChooseIdleAnimation(), 0u);
    view->m_dataVisible.status = AV_STATUS_KNEELING;
    EXPECT_EQ(view->ChooseIdleAnimation(), 1u);
}

TEST_F(AvCharPlayTest, EveryEndedAnimationIsFollowedAsItsRowSays) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // What follows each ended animation for a character standing idle, not alert.
    struct Case {
        uint32_t ended;
        uint32_t next;
    };
    // Animations 4 to 7 lead back to the idle four below them, as 6 does to 2. The alert idle 3
    // falls to 2 because the alert flag is clear. A row naming itself twice is one that stays.
    std::vector<Case> cases = {{0, 0}, {1, 1}, {2, 2}, {57, 57}, {3, 2}, {4, 0}, {5, 1}, {6, 2}, {7, 3}, {12, 2},
                               {58, 2}, {59, 2}, {13, 13}, {60, 60}, {35, 35}, {36, 36}, {40, 40}, {21, 21}, {31, 31},
                               {53, 53}, {54, 54}, {61, 61}};
    // These all come to rest in the standing idle because the status stays 0 throughout; among
    // them are the changes into and out of sitting, kneeling and lying.
    for (uint32_t a : {8u, 9u, 10u, 11u, 14u, 15u, 16u, 33u, 34u, 55u})
        cases.push_back({a, 2});
    for (uint32_t a : {17u, 18u, 19u, 20u, 24u, 25u, 26u, 27u, 28u, 29u, 30u})
        cases.push_back({a, a});
    for (const Case& c : cases) {
        view->PlayAnimation(c.ended);
        view->OnAnimationEnd(c.ended);
        EXPECT_EQ(view->m_animation, c.next) << "after " << c.ended;
        // Each case must start without the actions and the alert of the one before. With the alert
        // left on, 3 would be followed by 3 or 7 instead of 2.
        view->FlushActions();
        view->m_charFlags &= ~AV_CHAR_ALERT;
    }
    // Movement sequences start again where they are.
    view->PlayAnimation(17);
    // The frame lets the first start of 17 reach the model, so that the end that follows asks for
    // a new one.
    Frame(0.016f);
    view->OnAnimationEnd(17);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_TIMING_PENDING);
    // An attack's end arms the alert, then rests: alert idles.
    for (uint32_t a = 41; a <= 52; ++a) {
        // Cleared on each pass, since the attack before has just set it and the check below would
        // otherwise pass without this attack's end doing anything.
        view->m_charFlags &= ~AV_CHAR_ALERT;
        view->PlayAnimation(a);
        view->OnAnimationEnd(a);
        EXPECT_TRUE(view->m_charFlags & AV_CHAR_ALERT) << a;
        // Either is accepted: 3 is the alert idle and 7 is the animation that leads back to it.
        EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7) << a;
        view->FlushActions();
    }
    // The alert idle follows itself while alert.
    view->SetAlert();
    view->PlayAnimation(3);
    view->OnAnimationEnd(3);
    EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7);
    view->FlushActions();
    // 56 goes on to 57 when the set has it and the current priority allows.
    view->PlayAnimation(56);
    view->OnAnimationEnd(56);
    EXPECT_EQ(view->m_animation, 57u);
    // Animations past the table are ignored.
    view->OnAnimationEnd(63);
    EXPECT_EQ(view->m_animation, 57u);
}

TEST_F(AvCharPlayTest, TheDeathsEndReleasesTheQueueAndFadesTheShadow) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    view->PlayAnimation(AV_ANIM_DEATH);
    // Two actions are queued so that the checks below prove the whole queue is released, from the
    // character's own list and from the global one, and not just its head.
    view->QueueAction(AV_ACT_ATTACK_STOP);
    view->QueueAction(AV_ACT_PICK_UP);
    view->OnAnimationEnd(AV_ANIM_DEATH);
    EXPECT_FALSE(view->m_actionQueue.Head());
    EXPECT_FALSE(AvCharGlobalHead());
    EXPECT_EQ(SeamCount("ShadowFade"), 1u);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_DEATH);
}

TEST_F(AvCharPlayTest, AnEmoteIsRefusedAbovePriority768AndPlaysOtherwise) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    struct Case {
        uint32_t current;
        bool looping;
        uint32_t after;
    };
    const Case cases[] = {
        {AV_ANIM_IDLE, false, AV_ANIM_EMOTE},
        {AV_ANIM_IDLE, true, AV_ANIM_EMOTE_LOOP},
        {AV_ANIM_ATTACK, false, AV_ANIM_EMOTE}, // 0x120: below the emote's 0x300
        {AV_ANIM_DEATH, false, AV_ANIM_DEATH},  // 0x500
        {AV_ANIM_CORPSE, true, AV_ANIM_CORPSE},
    };
    for (const Case& c : cases) {
        view->PlayAnimation(c.current);
        AvCharPlayEmote(1, kEmoteId, c.looping, 0);
        EXPECT_EQ(view->m_animation, c.after) << c.current;
        // The sequence id is compared only where the emote was accepted; after a refusal the view
        // keeps what it was playing.
        if (c.after == AV_ANIM_EMOTE || c.after == AV_ANIM_EMOTE_LOOP) {
            EXPECT_EQ(view->m_seqId, kEmoteId);
        }
    }
    // PlayAnimation itself does not weigh priorities: it replaces the corpse animation left by the
    // last case. The refusal belongs to callers such as AvCharPlayEmote.
    view->PlayAnimation(AV_ANIM_IDLE);
    AvCharPlayEmote(1, 0x0BADBEEF, false, 0);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE) << "a sequence the figure lacks plays nothing";
    AvCharPlayEmote(1, kEmoteId, true, 0);
    AvCharStopEmote(1);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE);
    view->PlayAnimation(AV_ANIM_EMOTE);
    AvCharStopEmote(1);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_EMOTE) << "only the looping emote stops";
}

TEST_F(AvCharPlayTest, ASequenceStretchedToATimePlaysSlowerAndAScaleAbove50IsRefused) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    const int32_t index = AvSeqChooseIndex(view->m_model, kEmoteTwoId, 0);
    ASSERT_NE(index, -1);
    // The scale is the sequence's length over the wanted time. The sequence lasts 1 s, so 2 s
    // gives 0.5, 0.02 s gives 50, and 0.01 s would give 100, which is logged and replaced by 1.
    view->PlayAnimation(AV_ANIM_EMOTE, kEmoteTwoId, index, 2.0f);
    EXPECT_FLOAT_EQ(view->m_animScale, 0.5f);
    EXPECT_EQ(LogCount("Animation scale limit exceeded"), 0u);
    view->PlayAnimation(AV_ANIM_EMOTE, kEmoteTwoId, index, 0.01f);
    EXPECT_FLOAT_EQ(view->m_animScale, 1.0f);
    EXPECT_EQ(LogCount("Animation scale limit exceeded"), 1u);
    view->PlayAnimation(AV_ANIM_EMOTE, kEmoteTwoId, index, 0.02f);
    EXPECT_FLOAT_EQ(view->m_animScale, 50.0f) << "50 itself is allowed";
    view->PlayAnimation(AV_ANIM_EMOTE, kEmoteTwoId, index, 0.0f);
    EXPECT_FLOAT_EQ(view->m_animScale, 1.0f) << "a time of 0 is refused too";
    // The end trigger falls at the stretched length.
    view->PlayAnimation(AV_ANIM_EMOTE, kEmoteTwoId, index, 2.0f);
    AvCharTraceClear();
    // The end trigger is set when the render starts the sequence, so a frame must run before the
    // trace can show it. The check stops at "2.0" to leave room for the milliseconds.
    Frame(0.016f);
    const std::vector<std::string> ends = Trace("set");
    ASSERT_FALSE(ends.empty());
    EXPECT_NE(ends.back().find("set 3 agent 1 at 2.0"), std::string::npos) << ends.back();
}

TEST_F(AvCharPlayTest, ASequenceStartsOnceAtTheRenderHoweverManyWereRequested) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // Renders the idle first, so that its start is not counted among those requested below.
    Frame(0.016f);
    AvCharTraceClear();
    view->PlayAnimation(AV_ANIM_PICK_UP);
    AvCharPlayEmote(1, kEmoteTwoId, false, 0);
    view->PlayAnimation(AV_ANIM_CAST_SELF);
    EXPECT_TRUE(Trace("start").empty()) << "nothing reaches the model before the render";
    TArray<HGrModel> list;
    view->CollectModels(false, 0.016f, &list);
    // A second collection without a new request must not start the sequence again. The one start
    // is of 36, the last animation asked for; the two before it never reach the model.
    view->CollectModels(false, 0.016f, &list);
    ArrayClear(&list);
    const std::vector<std::string> starts = Trace("start", false);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].rfind("start agent 1 animation 36 ", 0), 0u) << starts[0];
    EXPECT_EQ(Trace("set", false).size(), 1u) << "one end trigger";
}

TEST_F(AvCharPlayTest, TheFirstStartOfAModelNotYetAnimatedSkipsTheCrossFade) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvCharTraceClear();
    Frame(0.016f);
    ASSERT_EQ(Trace("start", false).size(), 1u);
    EXPECT_NE(Trace("start", false)[0].find(" flags 2 "), std::string::npos) << "idle: blend 0 plus no fade";
    view->PlayAnimation(AV_ANIM_PICK_UP);
    // Drops the idle's start, so that entry 0 below is the pick-up's, made on a model that has
    // already been animated once.
    AvCharTraceClear();
    Frame(0.016f);
    EXPECT_NE(Trace("start", false)[0].find(" flags 4 "), std::string::npos) << Trace("start", false)[0];
}

TEST_F(AvCharPlayTest, ChannellingFitsStartAndEndIntoAShorterChannelTime) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // Start and end last 1 s each, 2 s in all. Fitted into 1 s, both run at 2 / 1 = 2 times their
    // speed, and the change from 56 to 58 falls at 0.5 s.
    view->PlayChannel(1.0f);
    EXPECT_EQ(view->m_animation, 56u);
    EXPECT_FLOAT_EQ(view->m_animScale, 2.0f) << "1 s of start played in 0.5 s";
    const std::vector<std::string> sets = Trace("set", false);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), "set 19 agent 1 at 0.500 key 0");
    Frame(0.25f);
    // Together the two frames make 0.51 s, just past the trigger at 0.5 s.
    Frame(0.26f);
    EXPECT_EQ(view->m_animation, 58u);
    EXPECT_FLOAT_EQ(view->m_animScale, 2.0f) << "the end in the remaining 0.5 s";
    // A channel longer than both plays them at their own speed.
    view->PlayAnimation(AV_ANIM_IDLE);
    view->PlayChannel(3.0f);
    EXPECT_FLOAT_EQ(view->m_animScale, 1.0f);
    // Above priority 513 nothing happens.
    view->PlayAnimation(AV_ANIM_DEATH);
    view->PlayChannel(1.0f);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_DEATH);
}

TEST_F(AvCharPlayTest, WithoutTheStartAndEndTheEndIsStretchedToTheWholeChannel) {
    std::vector<AvActSeq> seqs = AvActSequences();
    // Only the start is taken out. The end, 1 s long, is still there and plays at once over the
    // whole 4 s, at 1 / 4 = 0.25.
    seqs.erase(std::remove_if(seqs.begin(), seqs.end(), [](const AvActSeq& s) { return s.key == kKeyChannelStart; }),
               seqs.end());
    CCharView* view = Char(1, seqs);
    ASSERT_TRUE(view);
    view->PlayChannel(4.0f);
    EXPECT_EQ(view->m_animation, 58u);
    EXPECT_FLOAT_EQ(view->m_animScale, 0.25f);
}

TEST_F(AvCharPlayTest, ACharacterCreatedLyingHoldsItsPostureSequence) {
    std::vector<AvActSeq> seqs = AvActSequences();
    seqs.push_back({0x592F606E, 1.0f, {}, true}); // posture 3
    // Posture and status are given before the view exists, because the lying flag checked below is
    // set as the view is created from them.
    AvCharSetPosture(1, 3);
    AvCharUpdateStatus(1, AV_STATUS_LYING);
    // The figure must be there at construction: the class names no file, so the
    // posture is played again once the test gives the view its figure.
    CCharView* view = Char(1, seqs);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_LYING);
    view->PlayHeldPosture();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_STAND_UP);
    EXPECT_EQ(view->m_seqId, 0x592F606Eu);
    view->m_dataVisible.posture = 4; // a sequence the figure lacks: the set's 16
    view->PlayHeldPosture();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_STAND_UP);
    EXPECT_NE(view->m_seqId, 0x3597DD74u);
}

TEST_F(AvCharPlayTest, StatusChangesPlayTheirPostures) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    struct Case {
        uint32_t before, after, animation;
    };
    const Case cases[] = {
        {0, AV_STATUS_LYING, 14}, {AV_STATUS_LYING, 0, 16}, {0, AV_STATUS_KNEELING, 10},
        {AV_STATUS_KNEELING, 0, 11}, {0, AV_STATUS_SITTING, 8}, {AV_STATUS_SITTING, 0, 9},
    };
    for (const Case& c : cases) {
        // Back to idle before each change, so that an animation left from the previous case cannot
        // pass for the expected one.
        view->PlayAnimation(AV_ANIM_IDLE);
        view->PlayStatusAnimation(c.before, c.after);
        EXPECT_EQ(view->m_animation, c.animation) << c.before << "->" << c.after;
    }
    // With this flag set, the same change from lying to 0 that played 16 above plays nothing.
    view->m_charFlags |= AV_CHAR_LYING;
    view->PlayAnimation(AV_ANIM_IDLE);
    view->PlayStatusAnimation(AV_STATUS_LYING, 0);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE) << "a held posture does not stand up";
}

TEST_F(AvCharPlayTest, TheFidgetPlaysTheIdlesFidgetAndComesBack) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->FindTrigger(AV_TRIG_FIDGET));
    const float due = view->FindTrigger(AV_TRIG_FIDGET)->GetDueTime();
    EXPECT_GE(due, 5.0f);
    EXPECT_LT(due, 15.0f);
    // Called directly instead of waiting for the trigger. From the idle 2 it plays 6, and the end
    // of 6 leads back to 2.
    view->OnFidget();
    EXPECT_EQ(view->m_animation, 6u);
    ASSERT_TRUE(view->FindTrigger(AV_TRIG_FIDGET)) << "re-armed";
    view->OnAnimationEnd(6);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE);
}

TEST_F(AvCharPlayTest, AttackSpeedsFromTheServerAreCheckedAndABadOneKeepsTheLast) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvCharSetAttackSpeed(1, 1.5f, 0.8f);
    EXPECT_FLOAT_EQ(view->m_attackInterval, 1.5f);
    EXPECT_FLOAT_EQ(view->m_attackModifier, 0.8f);
    // Each call has one bad value: an interval of 0, a negative interval, a negative modifier, and
    // NaN, which fails every ordered comparison and so slips past a plain test for "not above 0".
    // The pair is refused as a whole: the valid modifier 1.0 is not stored either.
    AvCharSetAttackSpeed(1, 0.0f, 1.0f);
    AvCharSetAttackSpeed(1, -1.0f, 1.0f);
    AvCharSetAttackSpeed(1, 1.0f, -0.5f);
    AvCharSetAttackSpeed(1, NAN, 1.0f);
    EXPECT_FLOAT_EQ(view->m_attackInterval, 1.5f);
    EXPECT_FLOAT_EQ(view->m_attackModifier, 0.8f);
    EXPECT_EQ(LogCount("refused"), 4u);
    AvCharSetAttackSpeed(2, 1.0f, 1.0f); // no view: reported, nothing else
}

} // namespace
