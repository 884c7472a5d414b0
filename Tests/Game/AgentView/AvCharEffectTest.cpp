// Character effects over writer-made figures: a blow's damage waits for its attack's
// triggers, the pain and hit sounds reach the sound system's play-request observer, the
// floating number's colour and sign, status changes, death and resurrection.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Game/AgentView/AvSoundLocal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Holds either payload under one type. The listener fills the member that the id selects and
// leaves the other zeroed, so a reader must look at the id before using number or words.
struct AvEffNumberMsg {
    uint32_t id;
    AvFloatNumberMsg number; // id 0x1000000F
    uint32_t words[2];       // other ids
};

// Gives the name in the form the sound observer records, so an expected file id can be compared
// directly with an entry of Played().
std::u16string EffSoundPath(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return path;
}

// The figure with a hit reaction and a rise besides the sequences the actions play.
std::vector<AvActSeq> EffFigure(float end = 0.0f) {
    std::vector<AvActSeq> seqs = AvActSequences();
    seqs.push_back({(uint32_t)CharAnimGetRow(53)->key[0], 0.5f, {}});
    // A positive end adds event 21 at that time to the attack sequences; zero leaves it out. Pair
    // passes its end to the attacker's figure alone, so the target's own attack never carries the
    // event.
    if (end > 0.0f)
        for (AvActSeq& seq : seqs)
            if (seq.key == kKeyAttack)
                seq.events.push_back({21, end});
    return seqs;
}

// The tests queue effects through the AvChar calls and then let them run in one of two ways: RunTo
// steps whole frames, which is needed when an effect waits for an attack's trigger, while
// PerformReadyEffects runs at once what waits for nothing. Results are read from the trace, the
// observed sounds, the recorded number messages and the view's visible data.
class AvCharEffectTest : public AvCharActTest {
protected:
    void SetUp() override {
        AvCharActTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a half-built world.
        if (HasFatalFailure())
            return;
        m_sound.emplace();
        const uint32_t listener = FrameCreate(0, 0, 0, NumberListener, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)AV_MSG_FLOAT_NUMBER, 0x1000000Bu, 0x1000001Fu})
            FrameSubscribe(listener, id);
        // The records outlive a fixture object, so those of an earlier test have to be dropped
        // here.
        Numbers().clear();
    }
    // Static because NumberListener is a plain callback that has no fixture pointer to store
    // through.
    static std::vector<AvEffNumberMsg>& Numbers() {
        static std::vector<AvEffNumberMsg> s_numbers;
        return s_numbers;
    }
    // The file names of the play requests since the last clear.
    static std::vector<std::u16string> Played() {
        std::vector<std::u16string> names;
        for (unsigned i = 0; i < SndObserverCount(); ++i)
            if (SndObserverGet(i)->kind == SND_OBSERVED_PLAY)
                names.push_back(SndObserverGet(i)->name);
        return names;
    }
    // Reads the health the view shows, as a fraction of the maximum: 1.0 is full, and a blow of
    // -0.2 leaves 0.8. It changes when the queued effect runs, not when the damage is announced.
    static float VisibleHealth(const CCharView* view) {
        return view->m_dataVisible.bar[AV_CHAR_STAT_HEALTH].value;
    }
    // Frames of 0.01 s until the trigger clock reaches the time.
    static void RunTo(double time) {
        // The small tolerance keeps rounding in the summed steps from costing an extra frame. The
        // clock can end up to about one frame past the time, so the tests leave a margin of that
        // order around the events they bracket.
        while (TriggerGetClock() < time - 1e-6)
            Frame(0.01f);
    }
    static unsigned TraceCount(const std::string& word) { return (unsigned)Trace(word).size(); }
    // An attacker (1) and its target (2) a hundred units east, idle; false when either is missing.
    bool Pair(CCharView** attacker, CCharView** target, float end = 0.0f) {
        *attacker = Char(1, EffFigure(end), 1000, 1000);
        *target = Char(2, EffFigure(), 1100, 1000);
        return *attacker && *target;
    }

    // Optional so that it starts in SetUp, after the base has built the world, and not with the
    // fixture object. It is destroyed with that object, which happens after TearDown.
    std::optional<AvSoundObserved> m_sound; // ends after the views

private:
    static int32_t NumberListener(const FrameMsgHdr* hdr, void* msg, void* result) {
        // The frame's own messages come through the same callback and go to the default handler;
        // only extended messages with a payload are recorded.
        if (hdr->msgId < FRAME_MSG_EX || !msg)
            return FrameDefProc(hdr, msg, result);
        AvEffNumberMsg record = {hdr->msgId, {}, {}};
        // The id decides how many bytes are copied. An id added to the subscriptions in SetUp
        // needs a payload of at least two words, or its own branch here.
        if (hdr->msgId == AV_MSG_FLOAT_NUMBER)
            memcpy(&record.number, msg, sizeof record.number);
        else
            memcpy(record.words, msg, sizeof record.words);
        Numbers().push_back(record);
        return 0;
    }
};

// Brackets the two moments of one blow. Nothing has happened at 0.44 s; by 0.47 s the impact,
// spark, reaction and sound have played with the health still full; by 0.52 s the execute has
// lowered the health and sent the number.
TEST_F(AvCharEffectTest, ABlowsDamageWaitsForTheImpactPointAndLandsAtTheExecute) {
    CCharView *attacker, *target;
    ASSERT_TRUE(Pair(&attacker, &target));
    // A number is sent only when the blow concerns the player, so one side has to be the local
    // player for the -40 below to appear.
    attacker->m_charFlags |= AV_CHAR_LOCAL_PLAYER;
    // The number is the fraction times the maximum: -0.2 of 200 gives -40.
    AvCharSetMax(2, AV_CHAR_STAT_HEALTH, 200);
    Frame(0.01f);
    AvCharTraceClear();
    SndObserverClear();
    const double start = TriggerGetClock();
    // The order matters: the attack and its impact come first so that the damage finds an action
    // of agent 1 to attach to and waits for its triggers. Damage without such an action is ready
    // at once.
    AvCharActAttack(1, 2, 0);
    AvCharActAttackImpact(1);
    AvCharDamage(2, 1, -0.2f, 0, 0);
    RunTo(start + 0.44);
    EXPECT_EQ(VisibleHealth(target), 1.0f);
    EXPECT_EQ(TraceCount("impact"), 0u);
    EXPECT_TRUE(Numbers().empty());
    EXPECT_TRUE(Played().empty());

    RunTo(start + 0.47);
    EXPECT_EQ(Trace("impact", false), std::vector<std::string>{"impact agent 1 on 2 flags 0x0"});
    EXPECT_EQ(TraceCount("spark"), 1u);
    EXPECT_EQ(TraceCount("hit"), 1u) << "the hit reaction";
    EXPECT_EQ(Played(), std::vector<std::u16string>{EffSoundPath(78986)}) << "kind 3 on material 0x8";
    EXPECT_EQ(VisibleHealth(target), 1.0f) << "not before the execute";
    EXPECT_EQ(TraceCount("effect"), 0u);

    RunTo(start + 0.52);
    EXPECT_EQ(Trace("effect", false), std::vector<std::string>{"effect 2 agent 2"});
    EXPECT_NEAR(VisibleHealth(target), 0.8f, 1e-6f);
    EXPECT_EQ(TraceCount("impact"), 1u) << "the damage plays no second impact";
    std::vector<int32_t> shown;
    for (const AvEffNumberMsg& m : Numbers())
        if (m.id == AV_MSG_FLOAT_NUMBER)
            shown.push_back((int32_t)m.number.w9);
    // The message carries the amount as an unsigned word, so it is cast back to signed before
    // comparing; a loss is negative.
    EXPECT_EQ(shown, std::vector<int32_t>{-40});
}

TEST_F(AvCharEffectTest, TheAttackEndStrikesTheRememberedTargetWithoutAReaction) {
    CCharView *attacker, *target;
    // Puts event 21 at 0.8 s of the attack, after the impact point near 0.45 s and before the 1.2
    // s at which the test looks.
    ASSERT_TRUE(Pair(&attacker, &target, 0.8f));
    Frame(0.01f);
    AvCharTraceClear();
    const double start = TriggerGetClock();
    AvCharActAttack(1, 2, 0);
    AvCharActAttackImpact(1);
    AvCharDamage(2, 1, -0.1f, 0, 0);
    RunTo(start + 1.2);
    EXPECT_EQ(Trace("impact", false),
              (std::vector<std::string>{"impact agent 1 on 2 flags 0x0", "impact agent 1 on 2 flags 0x10000"}));
    // Two impacts but one reaction: the second, with flag 0x10000, strikes without one.
    EXPECT_EQ(TraceCount("hit"), 1u);
}

TEST_F(AvCharEffectTest, ABlowFollowedByTheDeathPlaysItsImpactWithoutAReaction) {
    CCharView *attacker, *target;
    ASSERT_TRUE(Pair(&attacker, &target));
    Frame(0.01f);
    AvCharTraceClear();
    const double start = TriggerGetClock();
    AvCharActAttack(1, 2, 0);
    AvCharActAttackImpact(1);
    AvCharDamage(2, 1, -1.0f, 0, 0);
    // Sent while the blow is still waiting for its trigger. The pending death turns the impact
    // into one with flag 0x10000, which is why no hit reaction is traced.
    AvCharUpdateStatus(2, CHAR_STATUS_DEAD);
    RunTo(start + 0.6);
    EXPECT_EQ(Trace("impact", false), std::vector<std::string>{"impact agent 1 on 2 flags 0x10000"});
    EXPECT_EQ(TraceCount("hit"), 0u);
    EXPECT_EQ(TraceCount("death"), 1u);
    EXPECT_TRUE(target->m_dataVisible.TestStatus(CHAR_STATUS_DEAD));
    EXPECT_EQ(target->m_animation, (uint32_t)AV_ANIM_DEATH) << "the death plays at the next queue step";
}

TEST_F(AvCharEffectTest, PainSoundsFollowTheBlowsStrength) {
    CCharView* view = Char(2, EffFigure(), 1100, 1000);
    ASSERT_TRUE(view);
    // Each of the three sound keys gets a file of its own, so the file name played tells which
    // strength was chosen.
    AvSoundSeamSetModelFiles(view->m_model, 0x9D240AA8, {51002});
    AvSoundSeamSetModelFiles(view->m_model, 0x4FA575C2, {51003});
    AvSoundSeamSetModelFiles(view->m_model, 0x7F99CF5D, {51004});
    // Whether the weaker blows sound is random; fixed seeds make the counts the same on each run.
    RandomSetSeeds(7, 8);
    struct Case {
        float delta;
        uint32_t file;
        unsigned low, high; // plays out of 1000
    } cases[] = {{-0.6f, 51004, 1000, 1000}, {-0.5f, 51004, 1000, 1000}, {-0.3f, 51003, 550, 650},
                 {-0.1f, 51002, 150, 250},   {0.0f, 0, 0, 0}};
    for (const Case& c : cases) {
        unsigned plays = 0;
        for (int i = 0; i < 1000; ++i) {
            SndObserverClear();
            // The same bit leaves the health data alone, so a thousand blows do not wear the
            // character down. With source 0 there is no attack to wait for, and the next call runs
            // the effect.
            AvCharDamage(2, 0, c.delta, 0, 2); // kind bit 1: no number
            view->PerformReadyEffects();
            const std::vector<std::u16string> played = Played();
            ASSERT_LE(played.size(), 1u);
            if (!played.empty()) {
                ASSERT_EQ(played[0], EffSoundPath(c.file)) << c.delta;
                ++plays;
            }
        }
        EXPECT_GE(plays, c.low) << c.delta;
        EXPECT_LE(plays, c.high) << c.delta;
    }
}

TEST_F(AvCharEffectTest, TheFloatingNumbersColourAndSignFollowWhoSeesIt) {
    struct Case {
        const char* name;
        bool targetLocal, sourceLocal, observe, heal;
        uint8_t allegiance;
        uint32_t colour; // 0: no number
        bool ownDamage;  // 0x1000000B
    } cases[] = {
        {"local player hit", true, false, false, false, 1, 0xFFFF8080, true},
        {"hostile hit by the local player", false, true, false, false, 3, 0xFFFFFF00, false},
        {"friend hit by the local player", false, true, false, false, 1, 0xFFFF8080, true},
        {"observed hostile", false, false, true, false, 3, 0xFFFF8080, true},
        {"local player healed", true, false, false, true, 1, 0xFF00FFFF, false},
        {"nobody's concern", false, false, false, false, 3, 0, false},
    };
    CCharView *source, *target;
    ASSERT_TRUE(Pair(&source, &target));
    AvCharSetMax(2, AV_CHAR_STAT_HEALTH, 100);
    Frame(0.01f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the same two views, so each one sets or clears every flag it depends on;
        // otherwise the local player of one case would leak into the next.
        target->m_charFlags = c.targetLocal ? target->m_charFlags | AV_CHAR_LOCAL_PLAYER
                                            : target->m_charFlags & ~AV_CHAR_LOCAL_PLAYER;
        source->m_charFlags = c.sourceLocal ? source->m_charFlags | AV_CHAR_LOCAL_PLAYER
                                            : source->m_charFlags & ~AV_CHAR_LOCAL_PLAYER;
        target->m_allegiance = c.allegiance;
        // The observed case needs both the controlled agent and the observing mode, and the other
        // cases undo both.
        ManagerSetControlledAgent(c.observe ? 2 : 0);
        if (c.observe)
            ManagerSetModeFlags(AV_MODE_OBSERVING);
        else
            ManagerClearModeFlags(AV_MODE_OBSERVING);
        Numbers().clear();
        if (c.heal)
            AvCharStatChange(2, AV_CHAR_STAT_HEALTH, 1, 0.25f, 0, 0);
        else
            AvCharDamage(2, 1, -0.25f, 0, 0);
        target->PerformReadyEffects();
        std::vector<AvEffNumberMsg> numbers, own;
        // One blow can send two messages: the floating number, and for some cases 0x1000000B as
        // well. They are split by id so that each can be counted.
        for (const AvEffNumberMsg& m : Numbers())
            (m.id == AV_MSG_FLOAT_NUMBER ? numbers : own).push_back(m);
        if (!c.colour) {
            EXPECT_TRUE(Numbers().empty());
            continue;
        }
        ASSERT_EQ(numbers.size(), 1u);
        EXPECT_EQ(numbers[0].number.value, 0u) << "kind 0: a health change";
        EXPECT_EQ((int32_t)numbers[0].number.w9, c.heal ? 25 : -25);
        EXPECT_EQ(numbers[0].number.w8, 1u) << "the source";
        ASSERT_EQ(own.size(), c.ownDamage ? 1u : 0u);
        if (c.ownDamage) {
            EXPECT_EQ(own[0].id, 0x1000000Bu);
            // This message carries the size of the loss without a sign, 25 where the floating
            // number has -25.
            EXPECT_EQ(own[0].words[0], 25u);
        }
    }
    ManagerClearModeFlags(AV_MODE_OBSERVING);
    ManagerSetControlledAgent(0);
}

TEST_F(AvCharEffectTest, AStatusChangeSendsTheMaskedBitsAndAnEqualOneNothing) {
    CCharView* view = Char(2, EffFigure(), 1100, 1000);
    ASSERT_TRUE(view);
    Frame(0.01f);
    Messages().clear();
    AvCharUpdateStatus(2, 0x80000002 | 0x800 | 0x1);
    view->PerformReadyEffects();
    AvCharUpdateStatus(2, 0x80000002 | 0x800 | 0x1);
    view->PerformReadyEffects();
    AvCharUpdateStatus(2, 0x80000002);
    view->PerformReadyEffects();
    std::vector<std::vector<uint32_t>> status;
    for (const AvUiMessage& m : Messages())
        if (m.id == AV_MSG_CHAR_STATUS)
            status.push_back({m.words[0], m.words[1], m.words[2]});
    // The words are the agent, the new status and the bits that changed. Bit 0x1 is masked out, so
    // 0x80000803 is sent as 0x80000802; the repeat sends nothing; dropping 0x800 sends 0x80000002
    // with 0x800 as the change.
    EXPECT_EQ(status, (std::vector<std::vector<uint32_t>>{{2, 0x80000802, 0x80000802}, {2, 0x80000002, 0x800}}));
    EXPECT_EQ(view->m_dataVisible.status, 0x80000002u);
}

TEST_F(AvCharEffectTest, ResurrectionWithHealthLogsAndStillStandsUp) {
    CCharView* view = Char(2, EffFigure(), 1100, 1000);
    ASSERT_TRUE(view);
    AvCharSetStatus(2, CHAR_STATUS_DEAD);
    Frame(0.01f);
    Frame(0.01f);
    ASSERT_TRUE(view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD));
    EXPECT_EQ(VisibleHealth(view), 0.0f);
    AvCharSetStatus(2, 0);
    view->PerformReadyEffects();
    // Death has taken the health to zero, so this first resurrection has nothing to log.
    EXPECT_EQ(LogCount("Health non-zero on resurrect"), 0u);
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING));
    EXPECT_EQ(view->m_animation, 34u);

    AvCharSetStatus(2, CHAR_STATUS_DEAD);
    view->PerformReadyEffects();
    // Given while the character is still dead and ahead of the status change, so the resurrection
    // finds 0.5 instead of zero. That is logged, yet the character rises with animation 34 as
    // before.
    AvCharSetValue(2, AV_CHAR_STAT_HEALTH, 0.5f);
    AvCharSetStatus(2, 0);
    view->PerformReadyEffects();
    EXPECT_EQ(LogCount("Health non-zero on resurrect"), 1u);
    EXPECT_FALSE(view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD));
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING));
    EXPECT_EQ(view->m_animation, 34u);
}

TEST_F(AvCharEffectTest, ALevelUpWithoutAViewBroadcastsAtOnceAndStartsNoEffect) {
    CCharView* view = Char(2, EffFigure(), 1100, 1000);
    ASSERT_TRUE(view);
    Messages().clear();
    AvSeamClearCalls();
    // Agent 40 has no view whose queue could hold the change, so the message goes out within the
    // call.
    AvCharSetLevel(40, 7);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].id, (uint32_t)AV_MSG_CHAR_LEVEL);
    EXPECT_EQ(Messages()[0].words[0], 40u);
    EXPECT_EQ(Messages()[0].words[1], 7u);
    EXPECT_EQ(SeamCount("StartEffectFile"), 0u);
    Messages().clear();
    AvCharSetLevel(2, 9);
    EXPECT_TRUE(Messages().empty()) << "a view shows it at its next frame";
    view->PerformReadyEffects();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].words[1], 9u);
    EXPECT_EQ(view->m_dataVisible.level, 9u);
    EXPECT_EQ(SeamCount("StartEffectFile"), 1u);
}

TEST_F(AvCharEffectTest, AnOwnersDeathOrDeadEndRevealsItsReservedItemViews) {
    CCharView *one, *two;
    ASSERT_TRUE(Pair(&one, &two));
    AvReserveItemView(2, 50);
    AvReserveItemView(2, 51);
    AvReserveItemView(1, 52);
    AvReserveItemView(99, 53); // no view: nothing is reserved
    // Four calls but three reservations, two for agent 2 and one for agent 1.
    EXPECT_EQ(SeamCount("AvItemReserve"), 3u);
    AvCharSetStatus(2, CHAR_STATUS_DEAD);
    two->PerformReadyEffects();
    EXPECT_EQ(SeamCount("AvItemAppear"), 2u);
    EXPECT_EQ(AvCharReservedItemCount(), 1u);
    AvCharSetStatus(1, CHAR_STATUS_DEAD);
    one->PerformReadyEffects();
    EXPECT_EQ(AvCharReservedItemCount(), 0u);
    // Agent 2 is already dead here, and the item stays reserved until its view is destroyed.
    AvReserveItemView(2, 54);
    AvCharDestroy(2);
    EXPECT_EQ(AvCharReservedItemCount(), 0u) << "a dead owner's view that goes reveals them too";
    // The count runs through the whole test: two items at the first death, one at the second and
    // one when the view goes.
    EXPECT_EQ(SeamCount("AvItemAppear"), 4u);
}

TEST_F(AvCharEffectTest, EffectsOfAReleasedActionRunAsUnattachedOnes) {
    CCharView *attacker, *target;
    ASSERT_TRUE(Pair(&attacker, &target));
    AvCharActAttackImpact(1);
    AvCharDamage(2, 1, -0.3f, 0, 2);
    ASSERT_TRUE(target->m_effectQueue.Head());
    EXPECT_TRUE(target->m_effectQueue.Head()->action);
    attacker->FlushActions();
    // Flushing frees the attacker's actions while the target's queue may still refer to one. The
    // effect must either have left the queue or have lost its action pointer, or the next call
    // would follow a stale one.
    ASSERT_TRUE(target->m_effectQueue.Head() == nullptr || target->m_effectQueue.Head()->action == nullptr);
    target->PerformReadyEffects();
    EXPECT_FALSE(target->m_effectQueue.Head());
    EXPECT_NEAR(VisibleHealth(target), 1.0f, 1e-6f) << "kind bit 1 changes no data; the bar follows it";
}

} // namespace
