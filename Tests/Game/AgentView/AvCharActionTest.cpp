// Character actions over a writer-made figure: an attack's timing against its hit event
// (wind-up first, or the sequence stretched), the quick attack, skill activations short
// and long, the queue blocked by a sidelined action and unblocked by congestion, the
// global congestion after the first 30 s, flushes, projectile waits and deferred
// callbacks, and the footstep's sound row from the map's surface. Times are the trigger
// clock's; actions are performed at clock 0 unless a frame says otherwise.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

#include "Engine/Map/Map.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"

#include <optional>

namespace {

// Exercises how a character view turns queued actions into animations, timed triggers, messages
// and sounds. A test builds a view with Char, queues work through the AvCharAct calls, and lets
// ProcessActions, PumpActions or Frame perform it. An action that has to wait moves from the
// view's action queue to its sideline queue until a trigger releases it, and some of them block
// the queue meanwhile. The call trace, the clock and the list of unfinished actions over all views
// are shared state, so a test clears the trace just before the part it checks. Sets reduces that
// trace to short strings, which makes the order and due times of triggers comparable in one
// expectation.
class AvCharActionTest : public AvCharActTest {
protected:
    // The triggers set since the trace was cleared, as "code at due", in order.
    static std::vector<std::string> Sets() {
        // Lines that do not yield all three numbers are skipped, and so are codes 1, 3, 9 and 10,
        // which the timing expectations leave out. The time is cut to five characters, not
        // rounded: 0.200000 gives "0.200", but -0.100000 gives "-0.10" because the sign takes a
        // place. An expected string has to follow that cut.
        std::vector<std::string> out;
        for (const std::string& line : Trace("set", false)) {
            unsigned code = 0, agent = 0;
            float at = 0;
            if (sscanf(line.c_str(), "set %u agent %u at %f", &code, &agent, &at) == 3 && code != 1 && code != 3 &&
                code != 9 && code != 10)
                out.push_back(std::to_string(code) + " at " + std::to_string(at).substr(0, 5));
        }
        return out;
    }
};

TEST_F(AvCharActionTest, AnAttackWhoseHitComesEarlyWindsUpFirstAndTheTriggersFallAroundTheHit) {
    // The hit event lies 0.3 s into the sequence while the hit is due at half of the 1.0 s attack,
    // at 0.5 s. The missing 0.2 s is filled by the wind-up, so trigger 4 is due at 0.2. Triggers
    // 18 and 8 come 0.1 s and 0.05 s before the hit, trigger 6 on it.
    CCharView* view = Char(1, AvActSequences(0.3f));
    Char(2);
    ASSERT_TRUE(view);
    AvCharTraceClear();
    AvCharActAttack(1, 2, 0);
    AvCharActAttackImpact(1);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_WIND_UP);
    EXPECT_EQ(Sets(), (std::vector<std::string>{"4 at 0.200", "18 at 0.400", "8 at 0.450", "6 at 0.500"}));
    EXPECT_TRUE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED) << "the impact waits under trigger 8";
    EXPECT_TRUE(AvCharFind(2)->m_charFlags & AV_CHAR_ALERT) << "the target is alerted";
    // The steps add up to clock 0.21, 0.46 and 0.51. Each total lies just past one due time and
    // short of the next, so every stage is seen alone: trigger 4 first, then 8, then 6. Changing
    // one step moves all later ones.
    Frame(0.21f);
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_ATTACK) << "trigger 4 starts the attack";
    EXPECT_FLOAT_EQ(view->m_animScale, 1.0f) << "at its own speed: the hit falls at 0.2 + 0.3";
    Frame(0.25f);
    EXPECT_TRUE(Traced("fire 8 agent 1"));
    // Trigger 8 alone does not open the queue; the flag is gone only after the frame in which
    // trigger 6 fires.
    EXPECT_TRUE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
    Frame(0.05f);
    EXPECT_TRUE(Traced("fire 6 agent 1"));
    EXPECT_FALSE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
    EXPECT_FALSE(view->m_actionSidelineQueue.Head());
    EXPECT_FALSE(AvCharGlobalHead());
}

TEST_F(AvCharActionTest, AnAttackWhoseHitComesLateIsStretchedSoTheHitFallsAtHalfTheTime) {
    // Here the event at 0.6 s lies past the due time of 0.5 s, so there is no room for a wind-up.
    // The scale becomes 0.6 / 0.5 = 1.2, and no trigger 4 appears in the list because the attack
    // sequence starts at once.
    CCharView* view = Char(1, AvActSequences(0.6f));
    ASSERT_TRUE(view);
    AvCharTraceClear();
    AvCharActAttack(1, 0, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_ATTACK);
    EXPECT_NEAR(view->m_animScale, 1.2f, 1e-5f) << "played over 1.0 x 0.5 / 0.6";
    EXPECT_EQ(Sets(), (std::vector<std::string>{"18 at 0.400", "8 at 0.450", "6 at 0.500"}));
}

TEST_F(AvCharActionTest, AQuickAttackHitsAtFourTenthsAndEndsThreeTenthsLater) {
    CCharView* view = Char(1, AvActSequences(0.5f));
    ASSERT_TRUE(view);
    AvCharTraceClear();
    // The variant has to be set before the attack is queued, and it counts for one attack only, as
    // the second half of the test shows.
    AvCharSetAttackVariant(1);
    AvCharActAttack(1, 0, 0);
    view->ProcessActions();
    // T = 1.0 x 1.25: the hit at 0.5, the end at 0.5 + 0.375.
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_ATTACK_QUICK);
    // The hit is 0.4 x 1.25 = 0.5 and the end 0.3 x 1.25 = 0.375 later, at 0.875. Trigger 18 is
    // set twice, 0.1 s before the hit and again 0.05 s before the end.
    EXPECT_EQ(Sets(), (std::vector<std::string>{"18 at 0.400", "8 at 0.450", "6 at 0.500", "18 at 0.825",
                                                "7 at 0.875"}));
    // The variant flag was taken: the next attack is a plain one.
    AvCharTraceClear();
    // The quick attack's actions are flushed so that what the next ProcessActions performs belongs
    // to the second attack alone.
    view->FlushActions();
    view->PlayAnimation(AV_ANIM_IDLE); // out of the combat stance the quick attack left
    AvCharActAttack(1, 0, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_ATTACK);
}

TEST_F(AvCharActionTest, AnAttackWithoutASpeedFollowsTheArithmeticAndLogsTheMissingSpeed) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // A zero interval puts the hit at time 0, and the leads of 0.1 and 0.05 s then give negative
    // due times. Such triggers count as already due, so the next frame is enough to fire trigger
    // 6. The scale ends up at 1.0 and each of the two log lines appears once.
    view->m_attackInterval = 0.0f; // the server never sent one
    AvCharTraceClear();
    AvCharActAttack(1, 0, 0);
    view->ProcessActions();
    EXPECT_EQ(LogCount("m_attackInterval"), 1u);
    EXPECT_EQ(LogCount("Animation scale limit exceeded"), 1u);
    EXPECT_FLOAT_EQ(view->m_animScale, 1.0f);
    EXPECT_EQ(Sets(), (std::vector<std::string>{"18 at -0.10", "8 at -0.05", "6 at 0.000"}));
    Frame(0.016f);
    EXPECT_TRUE(Traced("fire 6 agent 1"));
}

TEST_F(AvCharActionTest, AShortActivationPlaysNothingAndExecutesAtItsTime) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvSkillInfo skill;
    skill.activation = 0.05f;
    AvCharSeamSetSkill(77, &skill);
    AvCharTraceClear();
    // At 0.05 s the activation leaves the idle animation in place, yet it still sends the timing
    // message, whose third word holds the activation time as the bits of a float. F turns them
    // back.
    AvCharActSkillActivate(1, 0, 77);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE);
    // The execution is queued behind the activation and waits for trigger 6. No second message may
    // exist before the clock passes 0.05, which is why the count is 1 here and 2 only after the
    // 0.06 s frame.
    AvCharActSkillExecute(1);
    view->ProcessActions();
    EXPECT_EQ(Sets(), (std::vector<std::string>{"6 at 0.050"}));
    ASSERT_EQ(SkillMessages().size(), 1u);
    EXPECT_EQ(SkillMessages()[0].id, (uint32_t)AV_MSG_SKILL_TIMING);
    EXPECT_FLOAT_EQ(F(SkillMessages()[0].words[2]), 0.05f);
    Frame(0.06f);
    ASSERT_EQ(SkillMessages().size(), 2u);
    EXPECT_EQ(SkillMessages()[1].id, (uint32_t)AV_MSG_SKILL_EXECUTED);
    EXPECT_EQ(SkillMessages()[1].words[1], 77u);
    EXPECT_EQ(view->m_skillId, 0u) << "cleared once executed";
}

TEST_F(AvCharActionTest, ALongActivationLoopsTheCastThenPlaysTheActivationWithItsEventAtTheEnd) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvSkillInfo skill;
    skill.activation = 2.0f;
    AvCharSeamSetSkill(78, &skill);
    AvCharTraceClear();
    // The second argument is the target, here the caster itself, which selects the cast on
    // oneself.
    AvCharActSkillActivate(1, 1, 78);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_CAST_SELF);
    // The cast loops until trigger 5 at 2.0 - 0.5 = 1.5 s, when the activation sequence takes over
    // for the remaining half second and ends with trigger 6.
    EXPECT_EQ(Sets(), (std::vector<std::string>{"5 at 1.500", "6 at 2.000"}));
    // Fifteen steps of 0.1 s only reach about 1.5 s, and float sums may stop just short of it. The
    // extra 0.01 s puts the clock surely past trigger 5.
    for (int i = 0; i < 15; ++i)
        Frame(0.1f);
    Frame(0.01f);
    EXPECT_EQ(view->m_animation, 48u) << "long, on oneself";
    // An activation of the pending time given first, on another, short.
    AvCharTraceClear();
    view->FlushActions();
    // The time given here replaces the 2.0 s of skill 78 for the next activation only. Once taken
    // it reads as infinity again, which stands for nothing pending, so a later activation falls
    // back to the skill's own time.
    AvCharActActivationTime(1, 0.3f);
    AvCharActSkillActivate(1, 2, 78);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 52u);
    EXPECT_NEAR(view->m_animScale, 0.5f / 0.6f, 1e-5f) << "0.5 s stretched so its event at 0.25 s falls at 0.3 s";
    EXPECT_TRUE(std::isinf(AvCharGetPendingActivation()));
}

TEST_F(AvCharActionTest, ABlockedQueueIsUnblockedAfterSixSecondsWithOneLogLineAndItsTriggersFireThatFrame) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // An interval of 100 s puts the hit at 50 s. The impact therefore holds the queue blocked far
    // longer than the six seconds under test, and nothing but the congestion rule can open it.
    AvCharSetAttackSpeed(1, 100.0f, 1.0f); // the hit 50 s away
    AvCharActAttack(1, 0, 0);
    AvCharActAttackImpact(1);
    // Queued behind the blocking impact, this sequence stays in the action queue and shows later
    // whether the block was really lifted.
    AvCharActSequence(1, kEmoteTwoId, 0, 0);
    Frame(0.016f);
    ASSERT_TRUE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
    ASSERT_TRUE(view->m_actionQueue.Head());
    AvCharTraceClear();
    // With the first frame the clock reaches 0.016 + 59 x 0.1 = 5.916 s, still under six seconds.
    // The next step makes it 6.016 s and has to trip the rule.
    for (int i = 0; i < 59; ++i)
        Frame(0.1f);
    EXPECT_EQ(LogCount("ActionChar queue congestion"), 0u);
    EXPECT_TRUE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
    Frame(0.1f);
    EXPECT_EQ(LogCount("ActionChar queue congestion"), 1u);
    // These triggers were due tens of seconds later, so seeing them fire in this frame proves that
    // they were forced and did not simply run out.
    for (const char* fired : {"fire 4 agent 1", "fire 8 agent 1", "fire 18 agent 1"})
        EXPECT_TRUE(Traced(fired)) << fired;
    EXPECT_FALSE(view->m_actionQueue.Head()) << "the sequence behind the block was performed";
    // Two more frames make sure that the log line belongs to the event and is not repeated while
    // the view recovers.
    Frame(0.016f);
    Frame(0.016f);
    EXPECT_EQ(LogCount("ActionChar queue congestion"), 1u);
    EXPECT_FALSE(view->m_actionSidelineQueue.Head());
}

TEST_F(AvCharActionTest, AnUnblockedQueueWhoseOldestActionIsTwoSecondsOldFiresItsTriggersAtOnce) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // The hit is again 50 s away, but no impact is queued, so the queue stays open. This checks
    // the two-second rule apart from the six-second rule for blocked queues.
    AvCharSetAttackSpeed(1, 100.0f, 1.0f);
    AvCharActAttack(1, 0, 0);
    view->ProcessActions();
    AvCharActSequence(1, kEmoteTwoId, 0, 0);
    TriggerUpdate(1.9f); // the clock runs, the view is not pumped
    AvCharTraceClear();
    view->PumpActions();
    EXPECT_FALSE(Traced("fire 6")) << "younger than 2 s: performed in order only";
    EXPECT_FALSE(view->m_actionQueue.Head());
    // The first sequence was performed at clock 1.9, so a new one is needed to grow old. After
    // another 2.1 s it is over the limit, and the pump fires the attack's waiting triggers along
    // with performing it.
    AvCharActSequence(1, kEmoteTwoId, 0, 0);
    TriggerUpdate(2.1f);
    view->PumpActions();
    for (const char* fired : {"fire 18 agent 1", "fire 8 agent 1", "fire 6 agent 1"})
        EXPECT_TRUE(Traced(fired)) << fired;
    EXPECT_FALSE(view->m_actionQueue.Head());
    EXPECT_EQ(LogCount("ActionChar queue congestion"), 0u);
}

TEST_F(AvCharActionTest, GlobalCongestionFlushesEveryViewOnlyAfterTheFirstThirtySeconds) {
    CCharView* one = Char(1);
    CCharView* two = Char(2);
    ASSERT_TRUE(one && two);
    // With the hit 100 s away the impact cannot finish during the 30.5 s that this test runs, so
    // the oldest action in the global list stays there throughout.
    AvCharSetAttackSpeed(1, 200.0f, 1.0f);
    AvCharActAttack(1, 0, 0);
    AvCharActAttackImpact(1);
    AvCharActSequence(1, kEmoteTwoId, 0, 0);
    AvCharActRangedImpact(2); // waits under a trigger 7 set at once
    // The global list's oldest action stays (the sidelined impact left it) past 5 s, but
    // the game is younger than 30 s.
    for (int i = 0; i < 29; ++i) {
        TriggerUpdate(1.0f);
        EXPECT_FALSE(CheckGlobalCongestion()) << i;
    }
    ASSERT_TRUE(AvCharGlobalHead());
    // The clock goes from 29 s to 30.5 s. The oldest action was past its five-second limit long
    // before, so the only thing that changes the answer is the age of the game.
    TriggerUpdate(1.5f);
    EXPECT_TRUE(CheckGlobalCongestion());
    AvSeamClearCalls();
    // CheckGlobalCongestion only reports the state. The manager's update acts on it and flushes
    // both views, though only the first has a blocked queue, and logs a single line for the whole
    // flush.
    ManagerUpdate(0.016f);
    EXPECT_EQ(LogCount("Sequence queue congestion"), 1u);
    EXPECT_EQ(SeamCount("AvCharFlushNull"), 1u);
    for (CCharView* view : {one, two}) {
        EXPECT_FALSE(view->m_actionQueue.Head());
        EXPECT_FALSE(view->m_actionSidelineQueue.Head());
    }
    EXPECT_FALSE(AvCharGlobalHead());
    EXPECT_FALSE(CheckGlobalCongestion());
}

TEST_F(AvCharActionTest, AFlushLeavesBothQueuesAndTheTriggerListEmpty) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvSkillInfo skill;
    skill.activation = 3.0f;
    AvCharSeamSetSkill(79, &skill);
    // The ten-second interval keeps the first impact waiting until about 5 s, so what is queued
    // after it stays in the action queue. The mix covers several kinds of waiting action, and the
    // two assertions before the flush make sure there is something to remove.
    AvCharSetAttackSpeed(1, 10.0f, 1.0f);
    AvCharActAttack(1, 0, 0);
    AvCharActAttackImpact(1);
    AvCharActRangedImpact(1);
    AvCharActSkillActivate(1, 0, 79);
    AvCharActSkillExecute(1);
    AvCharActPickUp(1, 5);
    AvCharActProjectileWait(1, 9, 0);
    view->ProcessActions();
    ASSERT_TRUE(view->m_actionQueue.Head());
    ASSERT_TRUE(view->m_triggerList.Head());
    view->Flush();
    EXPECT_FALSE(view->m_actionQueue.Head());
    EXPECT_FALSE(view->m_actionSidelineQueue.Head());
    EXPECT_FALSE(view->m_triggerList.Head());
    EXPECT_FALSE(AvCharGlobalHead());
    // The flag has to go together with the queues: with the trigger list empty, no trigger would
    // be left to clear it.
    EXPECT_FALSE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
}

TEST_F(AvCharActionTest, AProjectileWaitWithNothingInFlightPassesAtOnce) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvCharActProjectileWait(1, 4, 0);
    uint32_t pair[2];
    // The link pair names the action queued last, by its code and its agent.
    AvCharGetLinkPair(pair);
    EXPECT_EQ(pair[0], (uint32_t)AV_ACT_PROJECTILE_WAIT);
    EXPECT_EQ(pair[1], 1u);
    AvCharSetTag(1, 5); // an effect that waits with the action
    view->ProcessActions();
    // The wait is parked without blocking the queue, and the tag set after it is held back with
    // it. m_tag changes only when the wait ends in the next frame.
    ASSERT_TRUE(view->m_actionSidelineQueue.Head());
    EXPECT_FALSE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
    EXPECT_EQ(view->m_tag, 0u);
    Frame(0.016f);
    EXPECT_FALSE(view->m_actionSidelineQueue.Head());
    EXPECT_EQ(view->m_tag, 5u);
}

TEST_F(AvCharActionTest, AProjectileLaunchedAtTheExecutePointReleasesItsWaiterOnArrival) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    MapPoint target = {};
    target.x = 1200;
    target.y = 1000;
    // Projectile 3 flies for 0.5 s, and the wait queued next names the same number, which ties the
    // two together.
    AvCharActProjectile(1, target, 0.5f, 3, 77);
    AvCharActProjectileWait(1, 3, 0);
    view->ProcessActions();
    EXPECT_TRUE(view->m_animFlags & AV_ANIM_QUEUE_BLOCKED);
    Frame(0.016f);
    EXPECT_EQ(SeamCount("ProjectileCreate"), 1u);
    ASSERT_TRUE(view->m_actionSidelineQueue.Head()) << "the waiter is parked under the flight";
    // The clock stands at 0.416 s here and at 0.526 s after the next step. Even counted from the
    // frame that created the projectile, at 0.016 s, the flight is unfinished at the first and
    // over at the second.
    Frame(0.4f);
    EXPECT_TRUE(view->m_actionSidelineQueue.Head());
    Frame(0.11f);
    EXPECT_FALSE(view->m_actionSidelineQueue.Head());
}

// The callbacks are plain function pointers, so their lambdas cannot capture a local vector and
// write to this shared one. It outlives a test, which is why each user clears it first.
std::vector<int>& AvDeferredOrder() {
    static std::vector<int> s_order;
    return s_order;
}

TEST_F(AvCharActionTest, ADeferredCallbackRunsAtOnceWhenIdleAndElseAfterEveryEarlierAction) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvDeferredOrder().clear();
    const AvDeferProc proc = [](void* value) { AvDeferredOrder().push_back((int)(intptr_t)value); };
    // No action is unfinished anywhere, so the callback runs inside this call. The small integer
    // travels in the pointer itself and is never dereferenced.
    AvCharDeferUntilIdle(proc, (void*)1);
    EXPECT_EQ(AvDeferredOrder(), std::vector<int>{1});
    // Callback 2 stands behind two actions and callback 3 behind one more. A single ProcessActions
    // finishes all three actions, and the callbacks have to come out in the order they were
    // queued.
    AvCharActPickUp(1, 0);
    AvCharActAttackStop(1);
    AvCharDeferUntilIdle(proc, (void*)2);
    AvCharActPickUp(1, 0);
    AvCharDeferUntilIdle(proc, (void*)3);
    EXPECT_EQ(AvDeferredOrder(), std::vector<int>{1});
    view->ProcessActions();
    EXPECT_EQ(AvDeferredOrder(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(AvCharGlobalHead());
}

TEST_F(AvCharActionTest, DeferredCallbacksWaitForAnEarlierActionOfAnotherView) {
    CCharView* one = Char(1);
    CCharView* two = Char(2);
    ASSERT_TRUE(one && two);
    AvDeferredOrder().clear();
    AvCharActPickUp(1, 0);
    AvCharDeferUntilIdle([](void*) { AvDeferredOrder().push_back(7); }, nullptr);
    // This action is younger than the callback. Finishing it first must not release the callback,
    // which still has the first view's action ahead of it.
    AvCharActPickUp(2, 0);
    two->ProcessActions();
    EXPECT_TRUE(AvDeferredOrder().empty());
    one->ProcessActions();
    EXPECT_EQ(AvDeferredOrder(), std::vector<int>{7});
}

TEST_F(AvCharActionTest, DeferredCallbacksWaitForASidelinedBlowToLand) {
    CCharView* one = Char(1);
    CCharView* two = Char(2);
    ASSERT_TRUE(one && two);
    AvDeferredOrder().clear();
    AvCharActAttack(1, 2, 0);
    AvCharActAttackImpact(1);
    AvCharDeferUntilIdle([](void*) { AvDeferredOrder().push_back(9); }, nullptr);
    one->ProcessActions();
    // Leaving the action queue does not count as finished: the sidelined impact still holds back
    // whatever was queued after it.
    ASSERT_TRUE(one->m_actionSidelineQueue.Head()) << "the impact waits under its trigger";
    AvCharActPickUp(2, 0);
    two->ProcessActions();
    EXPECT_TRUE(AvDeferredOrder().empty()) << "a later action's release does not pass the waiting blow";
    // The loop ends as soon as the sideline queue is empty and gives up after 0.6 s, past the hit
    // at 0.5 s, so a blow that never lands fails the test instead of hanging it.
    for (int i = 0; i < 60 && one->m_actionSidelineQueue.Head(); ++i)
        Frame(0.01f);
    EXPECT_FALSE(one->m_actionSidelineQueue.Head());
    EXPECT_EQ(AvDeferredOrder(), std::vector<int>{9});
}

TEST_F(AvCharActionTest, StopAndCancelEndTheAttackAndTheCast) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvCharActAttack(1, 0, 0);
    view->ProcessActions();
    AvCharActAttackStop(1);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE);
    // The stop comes at clock 0, before any of these could fire. One left behind would go off
    // later for an attack that has ended.
    for (uint32_t code : {AV_TRIG_ATTACK, AV_TRIG_SWING, AV_TRIG_IMPACT, AV_TRIG_EXECUTE})
        EXPECT_FALSE(view->FindTrigger(code)) << code;
    AvSkillInfo skill;
    skill.activation = 2.0f;
    AvCharSeamSetSkill(80, &skill);
    AvCharActSkillActivate(1, 0, 80);
    view->ProcessActions();
    // The activation has already sent its timing message. Clearing here makes the count of one
    // below refer to the cancellation alone.
    SkillMessages().clear();
    AvCharActSkillInterrupted(1);
    view->ProcessActions();
    EXPECT_FALSE(view->FindTrigger(AV_TRIG_ACTIVATION));
    EXPECT_FALSE(view->FindTrigger(AV_TRIG_EXECUTE));
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE);
    ASSERT_EQ(SkillMessages().size(), 1u);
    EXPECT_EQ(SkillMessages()[0].id, (uint32_t)AV_MSG_SKILL_CANCELLED);
    EXPECT_EQ(SkillMessages()[0].words[1], 80u);
    EXPECT_EQ(view->m_skillId, 0u);
}

TEST_F(AvCharActionTest, APickUpPlaysItsAnimationAndCompletesAtItsEvent) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvCharTraceClear();
    AvCharActPickUp(1, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_PICK_UP);
    EXPECT_EQ(Sets(), (std::vector<std::string>{"16 at 0.400"}));
    // The animation's event is due at 0.4 s, and the pick-up completes only when that trigger
    // fires.
    Frame(0.41f);
    EXPECT_EQ(SeamCount("AvCharCompletePickUps"), 1u);
}

TEST_F(AvCharActionTest, FootstepsOfTheControlledCharacterFallAtTheFeetEventsWithSoundAndFootprint) {
    CCharView* view = Char(1, AvActSequences(), 1000, 1000, 8);
    Char(2);
    ASSERT_TRUE(view);
    AvSetControlledAgent(1);
    ASSERT_TRUE(view->m_charFlags & AV_CHAR_CONTROLLED);
    view->PlayAnimation(17);
    AvCharFind(2)->PlayAnimation(17);
    TArray<HGrModel> others;
    // The footstep triggers are set while models are collected, not by PlayAnimation, so both
    // views need this call before their triggers can be checked.
    AvCharFind(2)->CollectModels(false, 0.016f, &others);
    ArrayClear(&others);
    EXPECT_FALSE(AvCharFind(2)->FindTrigger(AV_TRIG_FOOTSTEP)) << "outside game maps only the own character steps";
    AvCharTraceClear();
    AvSeamClearCalls();
    TArray<HGrModel> list;
    view->CollectModels(false, 0.016f, &list);
    ArrayClear(&list);
    const std::vector<std::string> sets = Trace("set", false);
    ASSERT_GE(sets.size(), 3u);
    EXPECT_EQ(sets[0], "set 10 agent 1 at 0.250 key 0");
    EXPECT_EQ(sets[1], "set 10 agent 1 at 0.750 key 1");
    // Only the first foot's event at 0.25 s has passed and the second waits until 0.75 s, hence
    // one footprint and one pair of armour queries.
    TriggerUpdate(0.3f);
    EXPECT_EQ(SeamCount("ArmourClass"), 2u) << "the gear sound asks for the two armour pieces";
    EXPECT_EQ(SeamCount("FootprintPlace"), 1u);
}

// The footstep's sound row is the map's surface under the character on its plane: a
// surface of the map where one lies, the plain ground's 4 elsewhere on the terrain, and
// 12 on a prop plane the map knows nothing of.
class AvCharFootstepSurfaceTest : public AvCharActionTest {
protected:
    // The surfaces added by the test live outside the fixture and would otherwise still lie on the
    // map for the next test.
    void TearDown() override {
        MapSeamResetSurfaces();
        AvCharActionTest::TearDown();
    }
    // Being optional, it starts observing only when the test creates it. As a member it is
    // destroyed after TearDown has run.
    std::optional<AvSoundObserved> m_sound; // ends after the views
};

TEST_F(AvCharFootstepSurfaceTest, TheFootstepSoundTakesTheMapsSurfaceOnTheCharactersPlane) {
    m_sound.emplace();
    struct Case {
        uint32_t plane, kind; // kind 0: no surface of the map's own there
        unsigned index;       // the footstep key of foot 0: 20 x (kind / 4) + 2 x material 2 - 22
    };
    // For kind 24 the key is 20 x 6 + 4 - 22 = 102, and for kind 40 it is 20 x 10 + 4 - 22 = 182.
    // Without a surface, plane 0 counts as 4 and gives 2, while plane 1 counts as 12 and gives 42.
    const Case cases[] = {{0, 0, 2}, {0, 24, 102}, {1, 0, 42}, {1, 40, 182}};
    AgentId agent = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plane " << c.plane << " kind " << c.kind);
        // Each case has its own agent 300 units further on. The surfaces reach only 50 units to
        // each side, so one case's surface never lies under another's character.
        const float x = 1000.0f + 300.0f * (float)agent;
        CCharView* view = Char(agent, AvActSequences(), x, 1000, 8);
        ASSERT_TRUE(view);
        view->m_plane = c.plane;
        if (c.kind) {
            const float rect[4] = {x - 50, 950, x + 50, 1050};
            MapSeamAddSurface(c.plane, rect, c.kind);
        }
        // All four candidate keys get a file of their own, so a wrong row would play a sound too,
        // but under another name. Key 102, for instance, maps to file 71102.
        for (unsigned index : {2u, 42u, 102u, 182u})
            AvSoundSeamSetModelFiles(view->m_model, AvSoundFootstepKey(index), {71000 + index});
        AvSetControlledAgent(agent);
        view->PlayAnimation(17);
        TArray<HGrModel> list;
        view->CollectModels(false, 0.016f, &list);
        ArrayClear(&list);
        // Clearing here limits the search below to sounds played by the trigger update, which
        // passes the first foot's event at 0.25 s.
        SndObserverClear();
        TriggerUpdate(0.3f);
        char16_t expected[16];
        FileIdToPath(expected, 71000 + c.index);
        bool heard = false;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            // Other sounds may play in the same step, so one matching call is enough and the rest
            // are ignored.
            if (call->kind == SND_OBSERVED_PLAY && std::u16string(call->name).find(expected) != std::u16string::npos)
                heard = true;
        }
        EXPECT_TRUE(heard) << "footstep key " << c.index;
        ++agent;
    }
}

TEST_F(AvCharActionTest, ASequenceByIdPlaysOnlyFromALowPriorityAndIsReleasedInEveryCase) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    AvCharActSequence(1, kEmoteTwoId, 0x10, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_SEQUENCE_LOOP);
    EXPECT_EQ(view->m_seqId, kEmoteTwoId);
    view->PlayAnimation(AV_ANIM_PICK_UP); // priority 0x50
    AvCharActSequence(1, kEmoteId, 0, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_PICK_UP);
    // The refused sequence is dropped, not kept for later; left in the queue it would start once
    // the pick-up ended.
    EXPECT_FALSE(view->m_actionQueue.Head());
    // An unknown sequence rests; the aura option links the class aura.
    view->PlayAnimation(AV_ANIM_IDLE);
    AvCharActSequence(1, 0x0BADBEEF, 0x1, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, (uint32_t)AV_ANIM_IDLE);
    EXPECT_EQ(SeamCount("AvCharLinkClassAura"), 1u);
}

TEST_F(AvCharActionTest, ACodeNoViewQueuesAnAnimationPastTheTableAndARunawayQueueAreOurOwnFaults) {
    CCharView* view = Char(1);
    ASSERT_TRUE(view);
    // A death test runs its statement in a child process, so the code queued there never reaches
    // this view. The later blocks therefore start from a clean queue.
    EXPECT_DEATH(
        {
            view->QueueAction(4);
            view->ProcessActions();
        },
        "No valid case for switch variable 'action->code'");
    EXPECT_DEATH(view->PlayAnimation(CHAR_ANIMATIONS), "animation < CHAR_ANIMATIONS");
    EXPECT_DEATH(
        {
            for (int i = 0; i < 501; ++i)
                AvCharActActivationTime(1, 1.0f);
            view->ProcessActions();
        },
        "loop < 500");
    // This is the other side of the limit: 501 actions in one call abort above, while exactly 500
    // pass and leave the queue empty.
    for (int i = 0; i < 500; ++i)
        AvCharActActivationTime(1, 1.0f);
    view->ProcessActions();
    EXPECT_FALSE(view->m_actionQueue.Head()) << "500 in one call are fine";
}

} // namespace
