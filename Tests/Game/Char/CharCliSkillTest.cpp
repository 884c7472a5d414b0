// The skill bar store and the skill inventory store: adrenaline, recharge on a clock that
// wraps (the event context's clock, moved by hand), rearranged and fresh bars, pending
// uses, the inventory's copies, the bar's requests, and the server data they refuse.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliSkillUiText.h"

#include "Base/Rtl/Time.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace CharCliSkillTestLocal {

using CharCliSkillUiTextLocal::CharCliSkillUiText;
using Lines = std::vector<std::string>;

// Skills with adrenaline costs and effects of their own; the rest are the table's.
constexpr uint32_t kCost30 = 10, kCost50 = 11, kNoCost = 12, kEffects = 20;
// Rows that stand in for the table's own, by skill. The hooks SetUp installs capture nothing, so
// this and the three records below live at namespace scope and SetUp clears them before each test.
std::map<uint32_t, ConstSkillData> s_rows;
std::vector<uint32_t> s_preloaded;
// Only the procedures are kept. The pointer passed along with them is dropped, and RunDeferred
// calls each one with null.
std::vector<void (*)(void*)> s_deferred;
// One entry per request, holding the record's raw bytes; Sent turns an entry into words.
std::vector<std::vector<uint8_t>> s_sent;

// A skill absent from s_rows falls through to the real table, so a test may use other skills, such
// as 50, without preparing them.
const ConstSkillData* Row(uint32_t skill) {
    const auto found = s_rows.find(skill);
    return found != s_rows.end() ? &found->second : ConstSkillGet(skill);
}

class CharCliSkillTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would go on with a broken fixture.
        if (HasFatalFailure())
            return;
        s_rows.clear();
        // Each row starts as a copy of the real one and only the cost changes. The adrenaline
        // tests can then count on 30, 50 and 0 whatever the table holds.
        for (auto [skill, cost] : {std::pair{kCost30, 30u}, {kCost50, 50u}, {kNoCost, 0u}, {kEffects, 0u}}) {
            ConstSkillData row = *ConstSkillGet(skill);
            row.adrenaline = cost;
            s_rows[skill] = row;
        }
        // Three real effects, 5, 7 and 9, with the EFFECTS index between them. The preload test
        // expects exactly those three, in this order, so the gaps show that a skipped entry does
        // not end the walk.
        uint32_t* effects = s_rows[kEffects].effect;
        const uint32_t six[6] = {5, EFFECTS, 7, EFFECTS, EFFECTS, 9};
        memcpy(effects, six, sizeof(six));
        // Row reads s_rows, so the rows are filled before the store is pointed at it.
        CharCliSkillSetRowsForTests(Row);
        s_preloaded.clear();
        CharCliSkillSetPreloadForTests([](uint32_t fileId) { s_preloaded.push_back(fileId); });
        s_deferred.clear();
        // Nothing deferred runs by itself. A test sees the state before the deferred work, then
        // calls RunDeferred to see the state after it.
        CharCliSetDeferForTests([](void (*proc)(void*), void*) { s_deferred.push_back(proc); });
        s_sent.clear();
        // The bytes are copied because the tests look at the requests after the call that sent
        // them has returned.
        CharCliSetSendObserver([](uint32_t bytes, const void* record) {
            s_sent.emplace_back((const uint8_t*)record, (const uint8_t*)record + bytes);
        });
        m_ui = std::make_unique<CharCliSkillUiText>();
        SetPlayer(4, 1); // a game map
    }
    // Undoes SetUp in reverse order, and before the base class tears down what the hooks were set
    // on.
    void TearDown() override {
        m_ui.reset();
        CharCliSetSendObserver(nullptr);
        CharCliSetDeferForTests(nullptr);
        CharCliSkillSetPreloadForTests(nullptr);
        CharCliSkillSetRowsForTests(nullptr);
        CharCliTest::TearDown();
    }
    // A short copies list is filled up with zeros, so the store reads as many copies as skills.
    // With fresh at 1 the bar is made or cleared; with 0 an existing bar is rearranged and keeps
    // its state by skill and copy.
    static void Bar(uint32_t agent, std::vector<uint32_t> skills, std::vector<uint32_t> copies, uint32_t fresh = 1) {
        copies.resize(skills.size());
        SkillBarSetAll(agent, (uint32_t)skills.size(), skills.data(), copies.data(), fresh);
    }
    // Reads the store directly and returns a copy, so a result does not follow later changes.
    // Without a bar the test is marked failed and gets an empty key, which lets it run on instead
    // of reading through nothing.
    static CharCliHotKey Key(uint32_t agent, uint32_t k) {
        for (CharCliSkillBar* bar : Ctx()->skillStore.bars)
            if (bar->agent == agent)
                return bar->hotKey[k];
        ADD_FAILURE() << "no bar for " << agent;
        return {};
    }
    // The list is swapped out first. A procedure that defers again then adds to the emptied list,
    // not to the one being walked, and waits for the next call.
    static void RunDeferred() {
        std::vector<void (*)(void*)> procs;
        procs.swap(s_deferred);
        for (auto proc : procs)
            proc(nullptr);
    }
    // Word 0 is the request's number and the fields follow. The index must be below s_sent.size(),
    // which the tests assert first.
    static std::vector<uint32_t> Sent(unsigned index) {
        std::vector<uint32_t> words(s_sent[index].size() / 4);
        memcpy(words.data(), s_sent[index].data(), words.size() * 4);
        return words;
    }
    // Makes agent 40 the controlled character (player 4).
    static void Controlled() { CharCliPlayerInfo(4, 40, 0, 0, 0, u"Me"); }
    // Taking the lines also empties the record. A bare Ui() in a test therefore throws away the
    // messages of the preparation, so the next check sees only what came after.
    Lines Ui() { return m_ui->Take(); }
    static unsigned LogCount() { return (unsigned)g_logged.size(); }

    std::unique_ptr<CharCliSkillUiText> m_ui;
};

// ---- adrenaline ------------------------------------------------------------------------------

TEST_F(CharCliSkillTest, AdrenalineGainsStopAtTheCostSkipRechargingKeysAndShowAfterTheQueuedViewEvents) {
    // Keys 0 and 3 hold the same skill and differ only by copy. Recharging copy 1 must stop the
    // gain on key 3 alone; key 4 is empty.
    Bar(9, {kCost30, kCost50, kNoCost, kCost30, 0}, {0, 0, 0, 1, 0});
    SkillBarStartRecharge(9, kCost30, 1, 5);
    Ui();
    struct Step {
        uint32_t amount;
        uint32_t key0, key1;
        bool rose;
    } steps[] = {{20, 20, 20, true}, {20, 30, 40, true}, {20, 30, 50, true}, {20, 30, 50, false}};
    // Each step adds 20. Key 0 goes 20, then 40 cut to 30; key 1 goes 20, 40, then 60 cut to 50.
    // In the third step only key 1 still rises, which is enough to tell the bar; in the fourth
    // both are full and nothing is sent or deferred.
    for (const Step& step : steps) {
        SkillBarAddAdrenaline(9, step.amount);
        EXPECT_EQ(Key(9, 0).adrenaline, step.key0);
        EXPECT_EQ(Key(9, 1).adrenaline, step.key1);
        EXPECT_EQ(Key(9, 2).adrenaline, 0u) << "a skill without a cost gains nothing";
        EXPECT_EQ(Key(9, 3).adrenaline, 0u) << "a recharging key gains nothing";
        EXPECT_EQ(Key(9, 4).adrenaline, 0u) << "an empty key gains nothing";
        if (step.rose) {
            EXPECT_EQ(Ui(), Lines{"0x10000058 {9, 25}"});
            // Key reads the stored amount, while CharCliSkillGetAdrenaline reads the shown one.
            // The two differ between the gain and the deferred display.
            EXPECT_NE(CharCliSkillGetAdrenaline(9, 1), step.key1) << "shown only after the queued view events";
            ASSERT_EQ(s_deferred.size(), 1u);
            RunDeferred();
            EXPECT_EQ(Ui(), Lines{"0x10000059 {9}"});
            EXPECT_EQ(CharCliSkillGetAdrenaline(9, 0), step.key0);
            EXPECT_EQ(CharCliSkillGetAdrenaline(9, 1), step.key1);
        } else {
            EXPECT_EQ(Ui(), Lines{});
            EXPECT_TRUE(s_deferred.empty());
        }
    }
    // Each queued update was taken out by its deferred display, and the step without a gain queued
    // none.
    EXPECT_TRUE(Ctx()->skillAdrenalineUpdateArray.Count() == 0);
}

// The gain defers a display, and the bar is forgotten before it runs. The deferred procedure has
// to look the bar up again and pass over one that is gone.
TEST_F(CharCliSkillTest, ADeferredDisplayForABarThatWentShowsNothing) {
    Bar(9, {kCost30}, {0});
    SkillBarAddAdrenaline(9, 10);
    SkillForget(9);
    Ui();
    RunDeferred();
    EXPECT_EQ(Ui(), Lines{});
}

TEST_F(CharCliSkillTest, UsingAdrenalineEmptiesTheUsedKeyAndTakes25FromTheOthers) {
    // Four copies of one skill, so the copy number alone decides which key counts as the used one.
    Bar(9, {kCost50, kCost50, kCost50, kCost50, 0}, {0, 1, 2, 3});
    const uint32_t before[4] = {30, 25, 50, 26};
    for (uint32_t k = 0; k < 4; ++k)
        SkillBarSetAdrenaline(9, kCost50, k, before[k]);
    Ui();
    // Copy 2 is used and drops from 50 to 0. The others lose 25: 30 becomes 5, 25 becomes 0 and 26
    // becomes 1.
    SkillBarUseAdrenaline(9, kCost50, 2);
    const uint32_t after[4] = {5, 0, 0, 1};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Key(9, k).adrenaline, after[k]) << k;
        // A loss is shown at once, without RunDeferred, unlike a gain. One message covers all the
        // keys.
        EXPECT_EQ(Key(9, k).adrenalineShown, after[k]) << k;
    }
    EXPECT_EQ(Ui(), Lines{"0x10000059 {9}"});
    SkillBarClearAdrenaline(9);
    EXPECT_EQ(Key(9, 0).adrenaline, 0u);
    EXPECT_EQ(Ui(), Lines{"0x10000059 {9}"});
}

// ---- recharge --------------------------------------------------------------------------------

TEST_F(CharCliSkillTest, RechargeEndsOnTheClockWithTheirSpecialValues) {
    Bar(9, {kCost30, kCost50}, {0, 0});
    // The 12 gives the first recharge some adrenaline to clear, which is why it also sends
    // 0x10000059. The second start finds none left and sends only its own message.
    SkillBarSetAdrenaline(9, kCost30, 0, 12);
    Ui();
    SkillBarStartRecharge(9, kCost30, 0, 0);
    EXPECT_EQ(Key(9, 0).rechargeEnd, 0u);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 0u);
    EXPECT_EQ(Ui(), (Lines{"0x10000059 {9}", "0x1000005D {9, 10, 0, 0, 0}"}))
        << "0 seconds leaves the key ready and still tells the bar";
    SkillBarStartRecharge(9, kCost30, 0, 12);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 12000u);
    EXPECT_EQ(Ui(), Lines{"0x1000005D {9, 10, 0, 12, 12}"}) << "no adrenaline was shown, so no 0x10000059";
    // One millisecond short of the 12000. The next advance goes 4999 past the end, yet the key
    // still reads 1, because 0 is kept for ready and only SkillBarSetReady gives it.
    TimeAdvance(11999);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 1u);
    TimeAdvance(5000);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 1u) << "until the server says ready";
    SkillBarSetReady(9, kCost30, 0);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 0u);
    EXPECT_EQ(Ui(), Lines{});
    // The stored end and the time left use different special values: CHAR_SKILL_RECHARGE_NEVER in
    // the key, 0x7FFFFFFF from the two functions that read it.
    SkillBarDisableRecharge(9, kCost50, 0);
    EXPECT_EQ(Key(9, 1).rechargeEnd, CHAR_SKILL_RECHARGE_NEVER);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 0x7FFFFFFFu);
    EXPECT_EQ(Ui(), Lines{"0x1000005D {9, 11, 0, inf, inf}"});
    EXPECT_EQ(SkillBarCheckUse(9, 1), 0x7FFFFFFFu);
    // A new recharge replaces the never value. It takes the whole length, 30 seconds, and the part
    // still to run, 0.5; only the second sets the end, 500 ms from now, while the message carries
    // both.
    SkillBarSetRecharge(9, kCost50, 0, 30, 0.5f);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 500u);
    EXPECT_EQ(SkillBarCheckUse(9, 1), 500u);
    EXPECT_EQ(Ui(), Lines{"0x1000005D {9, 11, 0, 30, 0.5}"});
    // 100 ms past the end the two readers part: the display still says 1 until the server reports
    // the key ready, but the check already lets a use go out.
    TimeAdvance(600);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 1u);
    EXPECT_EQ(SkillBarCheckUse(9, 1), 0u) << "a use may go out once the end has passed";
    EXPECT_EQ(SkillBarCheckUse(9, 0), 0u);
    EXPECT_EQ(SkillBarCheckUse(8, 0), 0u) << "no bar: the server answers";
}

TEST_F(CharCliSkillTest, RechargeEndsWrapAcross2To32AndAreMovedOffTheSpecialValues) {
    Bar(9, {kCost30, kCost50}, {0, 0});
    // Now 500 ms before the wrap: one second ends at 500 after it.
    TimeAdvance(0xFFFFFFFFu - TimeGetMs() - 499);
    // 0xFFFFFE0C is 500 below 2 to the 32nd, so adding 1000 ms wraps the end round to 500.
    ASSERT_EQ(TimeGetMs(), 0xFFFFFE0Cu);
    SkillBarStartRecharge(9, kCost30, 0, 1);
    EXPECT_EQ(Key(9, 0).rechargeEnd, 500u);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 1000u);
    // The clock has wrapped too and now stands at 100, so 500 - 100 leaves 400. The time left must
    // come from the wrapped difference, since comparing the raw values fails while only one of
    // them has wrapped.
    TimeAdvance(600);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 0), 400u);
    // Now 1000 ms before the wrap: one second would end at 0, which means ready.
    TimeAdvance(0xFFFFFFFFu - TimeGetMs() - 999);
    // The end moves from 0 to 1 so that the key does not read as ready. That costs one
    // millisecond, hence 1001 left.
    SkillBarStartRecharge(9, kCost50, 0, 1);
    EXPECT_EQ(Key(9, 1).rechargeEnd, 1u);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 1001u);
    // One second more than 0xFFFFFFFF - 1000 from now would be the never value.
    TimeAdvance(0xFFFFFFFFu - TimeGetMs() - 1000);
    // The sum is exactly 0xFFFFFFFF. Stepping off it gives 0, which is special as well, so the
    // test for never has to come before the test for 0; the other order would leave the key ready.
    SkillBarSetRecharge(9, kCost50, 0, 1, 1.0f);
    EXPECT_EQ(Key(9, 1).rechargeEnd, 1u) << "moved off 0xFFFFFFFF and then off 0";
    // A month of recharge still reads as time left, not as an end already past.
    SkillBarStartRecharge(9, kCost50, 0, 31 * 86400);
    // 31 days are 2678400000 ms, more than 0x7FFFFFFF, so as a signed difference they would look
    // like the past. The result is capped instead, at the number a key that never recharges gives.
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 0x7FFFFFFFu);
}

// ---- the bar's skills ------------------------------------------------------------------------

TEST_F(CharCliSkillTest, ARearrangedBarKeepsAdrenalineAndRechargeByPairAndAFreshOneClearsThem) {
    // Skill 11 is on the bar twice, so state must follow the pair of skill and copy, not the skill
    // alone.
    Bar(9, {kCost30, kCost50, kCost50}, {0, 0, 1});
    SkillBarSetAdrenaline(9, kCost50, 1, 40);
    SkillBarStartRecharge(9, kCost30, 0, 10);
    SkillBarSetSwitch(9, 2, 1);
    SkillBarSetActive(9, kCost50, 0);
    Ui();
    // The pair 11, 1 moves from key 2 to key 0 with its 40 adrenaline, and 10, 0 moves from key 0
    // to key 1 with its 10 seconds. The switch bits and the active key belong to positions, so
    // they are cleared rather than moved.
    Bar(9, {kCost50, kCost30, kNoCost}, {1, 0, 0}, 0);
    EXPECT_EQ(Key(9, 0).adrenaline, 40u);
    EXPECT_EQ(Key(9, 0).copy, 1u);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 10000u);
    EXPECT_EQ(Key(9, 2).skill, kNoCost);
    EXPECT_FALSE(CharCliSkillTestSwitch(9, 2));
    EXPECT_FALSE(CharCliSkillIsActive(9, 1));
    EXPECT_EQ(Ui(), Lines{"0x1000005E {9}"});
    // The same two pairs stay on the same keys, so only the fresh flag can have cleared them.
    Bar(9, {kCost50, kCost30}, {1, 0}, 1);
    EXPECT_EQ(Key(9, 0).adrenaline, 0u);
    EXPECT_EQ(CharCliSkillGetRechargeLeft(9, 1), 0u);
    // For an agent without a bar a rearrangement is dropped and sends nothing; the one message
    // below comes from the fresh bar of agent 9.
    Bar(10, {kCost30}, {0}, 0);
    EXPECT_EQ(Ctx()->skillStore.bars.Count(), 1u) << "only a fresh message makes a bar";
    EXPECT_EQ(Ui(), Lines{"0x1000005E {9}"});
}

TEST_F(CharCliSkillTest, SkillEffectModelsArePreloadedOnAGameMapExceptTheNoEffectRow) {
    Bar(9, {kEffects}, {0});
    const uint32_t expected[3] = {ConstEffectGet(5)->fileId, ConstEffectGet(7)->fileId, ConstEffectGet(9)->fileId};
    EXPECT_EQ(s_preloaded, std::vector<uint32_t>(expected, expected + 3));
    s_preloaded.clear();
    // The map kind is read at each call. In an outpost neither the whole bar nor a single key
    // loads models.
    SetPlayer(4, 0); // an outpost
    Bar(9, {kEffects}, {0});
    SkillBarSetHotKey(9, 1, kEffects, 1);
    EXPECT_TRUE(s_preloaded.empty());
    SetPlayer(4, 1);
    // The key already holds this pair from the outpost call, and setting it again still loads the
    // three models now that the map is a game map.
    SkillBarSetHotKey(9, 1, kEffects, 1);
    EXPECT_EQ(s_preloaded.size(), 3u);
}

TEST_F(CharCliSkillTest, SwitchBitsAndTheActiveKeyTellTheBar) {
    Bar(9, {kCost30, kCost50}, {0, 0});
    Ui();
    SkillBarSetSwitch(9, 1, 1);
    // Bit 1 was set and 0x05 has bits 0 and 2, so three bits differ and three messages follow in
    // key order. The bits that stay as they were send nothing.
    SkillBarSetSwitches(9, 0x05);
    EXPECT_EQ(Ui(), (Lines{"0x1000005A {9, 1, 1}", "0x1000005A {9, 0, 1}", "0x1000005A {9, 1, 0}",
                           "0x1000005A {9, 2, 1}"}));
    EXPECT_TRUE(CharCliSkillTestSwitch(9, 2));
    // Of these five calls the second and the last change nothing and are silent. Moving to the
    // other skill first ends the old active key and then starts the new one, which makes four
    // messages in all.
    SkillBarSetActive(9, kCost30, 0);
    SkillBarSetActive(9, kCost30, 0);
    SkillBarSetActive(9, kCost50, 0);
    SkillBarClearActive(9);
    SkillBarClearActive(9);
    EXPECT_EQ(Ui(), (Lines{"0x1000005C {9, 10, 0, 1}", "0x1000005C {9, 10, 0, 0}", "0x1000005C {9, 11, 0, 1}",
                           "0x1000005C {9, 11, 0, 0}"}));
}

// ---- pending uses ----------------------------------------------------------------------------

TEST_F(CharCliSkillTest, OnlyTheFirstPendingUseAndTheLastReleaseTellTheBar) {
    Bar(9, {kCost30}, {1});
    Ui();
    // Uses are counted per skill and copy, so two adds need two releases before the key stops
    // being pending.
    SkillPendingAdd(9, kCost30, 1);
    SkillPendingAdd(9, kCost30, 1);
    EXPECT_EQ(Ui(), Lines{"0x1000005B {9, 10, 1, 1}"});
    EXPECT_TRUE(CharCliSkillIsPending(9, 0));
    SkillPendingRelease(9, kCost30, 1);
    EXPECT_EQ(Ui(), Lines{});
    SkillPendingRelease(9, kCost30, 1);
    EXPECT_EQ(Ui(), Lines{"0x1000005B {9, 10, 1, 0}"});
    EXPECT_FALSE(CharCliSkillIsPending(9, 0));
    const unsigned logged = LogCount();
    // One release too many is logged and must not take the count below zero or tell the bar again.
    SkillPendingRelease(9, kCost30, 1);
    ASSERT_EQ(LogCount(), logged + 1);
    EXPECT_EQ(g_logged.back(), "CharCli: Pending skill 10 copy 1 not found");
    EXPECT_EQ(Ui(), Lines{});
}

// ---- the skill inventory ---------------------------------------------------------------------

TEST_F(CharCliSkillTest, RemovingASkillTellsOfEachCopyFromTheLast) {
    // Three copies are numbered 0 to 2 and the message names the last. Removal goes down from
    // there, so the copies still to be told of keep their numbers.
    SkillAdd(30, 3);
    EXPECT_EQ(Ui(), Lines{"0x10000051 {30, 2, 4294967295}"});
    SkillRemove(30);
    EXPECT_EQ(Ui(), (Lines{"0x10000060 {30, 2}", "0x10000060 {30, 1}", "0x10000060 {30, 0}"}));
    EXPECT_EQ(SkillGetCopies(30), 0u);
    SkillSetCopies(31, 1);
    SkillRemove(31);
    EXPECT_EQ(Ui(), Lines{"0x10000060 {31, 0}"}) << "a skill without a count has one copy";
}

TEST_F(CharCliSkillTest, SetCopiesKeepsTheCountOnlyAboveOne) {
    struct Case {
        uint32_t copies;
        uint32_t reads;
        bool counted;
    } cases[] = {{3, 3, true}, {1, 1, false}, {0, 0, false}, {2, 2, true}};
    // The cases run on the same skill, so each starts where the one before ended: 3 to 1 drops the
    // stored count, 1 to 0 drops the skill, and 0 to 2 brings both back.
    for (const Case& c : cases) {
        SkillSetCopies(40, c.copies);
        EXPECT_EQ(SkillGetCopies(40), c.reads) << c.copies;
        // The lookup also hands back a position, which is not used here; whether an entry was
        // found is what matters.
        unsigned index;
        EXPECT_EQ(ArrayFindSorted(&Ctx()->skillStore.m_inventoryCountSortArray, 40u, &index) != nullptr, c.counted)
            << c.copies;
    }
    EXPECT_EQ(Ui(), Lines{}) << "setting copies broadcasts nothing";
}

TEST_F(CharCliSkillTest, SkillNextWalksTheOwnedSkillsAndNeverPastTheLast) {
    // Bits 3, 40 and 3433 (past the last skill) as message 218 may give them.
    uint32_t words[108] = {};
    words[0] = 1u << 3;
    // Bit 8 of word 1 is skill 32 + 8 = 40.
    words[1] = 1u << 8;
    // 3433 is 107 * 32 + 9, so this is bit 9 of the last of the 108 words. The words have room for
    // 3456 bits, more than there are skills.
    words[3433 / 32] = 1u << (3433 % 32);
    SkillInvSetSkillBits(108, words);
    SkillSetCopies(40, 4);
    // The one message comes from the skill bits; setting the copies adds none.
    EXPECT_EQ(Ui(), Lines{"0x1000005F"});
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    uint32_t position = 0, skill, copies;
    // The position carries the walk from call to call and starts at 0. Skill 3 has no stored count
    // and so reads as one copy.
    while (SkillNext(&position, &skill, &copies))
        seen.push_back({skill, copies});
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}, {40, 4}}));
    EXPECT_EQ(SkillGetCopies(3433), 0u);
}

TEST_F(CharCliSkillTest, ReplacingCopyOneTurnsItsKeyIntoTheTargetAndRenumbersTheCopyAbove) {
    // SkillReplace takes no agent: the bar it changes is that of the controlled character, so
    // there has to be one.
    Controlled();
    SkillAdd(50, 3);
    Bar(40, {50, 50, 50, kCost30}, {0, 1, 2, 0});
    Ui();
    SetPlayer(4, 0); // an outpost: the target's models are preloaded all the same
    // Key 1 holds copy 1 and becomes copy 0 of the target. Key 2 moves from copy 2 to copy 1 to
    // close the gap, and key 0 lies below it and stays. The inventory goes from three copies to
    // two.
    SkillReplace(kEffects, 50, 1);
    EXPECT_EQ(s_preloaded.size(), 3u);
    EXPECT_EQ(Key(40, 0).skill, 50u);
    EXPECT_EQ(Key(40, 0).copy, 0u);
    EXPECT_EQ(Key(40, 1).skill, kEffects);
    EXPECT_EQ(Key(40, 1).copy, 0u);
    EXPECT_EQ(Key(40, 2).skill, 50u);
    EXPECT_EQ(Key(40, 2).copy, 1u);
    EXPECT_EQ(SkillGetCopies(50), 2u);
    EXPECT_EQ(SkillGetCopies(kEffects), 1u);
    // The target is added before the source copy goes, and the bar is told last, when the
    // inventory already agrees with it.
    EXPECT_EQ(Ui(), (Lines{"0x10000051 {20, 0, 4294967295}", "0x10000060 {50, 1}", "0x1000005E {40}"}));
    SkillReplace(kEffects + 1, kCost30, 0);
    EXPECT_EQ(SkillGetCopies(kCost30), 0u) << "one copy: the source leaves the inventory";
}

// ---- requests --------------------------------------------------------------------------------

TEST_F(CharCliSkillTest, AssignAllNumbersRepeatedSkillsAndOnlyInAnOutpost) {
    Bar(9, {kCost30}, {0});
    // Two gaps and a repeated skill: the gaps must stay where they are, and the second kCost30
    // must get a copy number of its own.
    const uint32_t skills[6] = {kNoCost, 0, kCost30, kCost50, 0, kCost30};
    SkillBarAssignAll(9, 6, skills);
    EXPECT_TRUE(s_sent.empty()) << "a game map refuses";
    SetPlayer(4, 0);
    Ui();
    SkillBarAssignAll(9, 6, skills);
    ASSERT_EQ(s_sent.size(), 1u);
    // After the count the request has room for eight skills, and the two places not used are sent
    // as 0. It carries no copy numbers; the client gives those to its own bar.
    EXPECT_EQ(Sent(0), (std::vector<uint32_t>{92, 9, 6, kNoCost, 0, kCost30, kCost50, 0, kCost30, 0, 0}));
    EXPECT_EQ(Key(9, 2).copy, 0u);
    EXPECT_EQ(Key(9, 5).skill, kCost30);
    EXPECT_EQ(Key(9, 5).copy, 1u);
    // The bar changes and is told along with the request, without waiting for an answer.
    EXPECT_EQ(Ui(), Lines{"0x1000005E {9}"});
}

TEST_F(CharCliSkillTest, AssignSwapAndOrdersSendTheirRequests) {
    SetPlayer(4, 0);
    Bar(9, {kCost30, kCost50}, {0, 0});
    SkillBarSetSwitch(9, 0, 1);
    SkillBarAssign(9, 3, kNoCost, 2);
    // Two filled keys trade places, and request 93 names both pairs. In the next swap key 4 is
    // empty, so request 94 names one pair and the key it goes to.
    SkillBarSwap(9, 0, 1);
    SkillBarSwap(9, 1, 4);
    SkillBarOrderUse(9, 0, 77); // not on a game map
    SetPlayer(4, 1);
    // After the first swap key 0 holds kCost50, which is why requests 27 and 28 name that skill.
    SkillBarOrderUse(9, 0, 77);
    SkillBarOrderCancel(9, 0);
    SkillBarOrderUse(9, 6, 77); // an empty key
    ASSERT_EQ(s_sent.size(), 5u);
    EXPECT_EQ(Sent(0), (std::vector<uint32_t>{91, 9, 3, kNoCost, 2}));
    EXPECT_EQ(Sent(1), (std::vector<uint32_t>{93, 9, kCost30, 0, kCost50, 0}));
    EXPECT_EQ(Sent(2), (std::vector<uint32_t>{94, 9, kCost30, 0, 4}));
    EXPECT_EQ(Sent(3), (std::vector<uint32_t>{27, 9, kCost50, 0, 77}));
    EXPECT_EQ(Sent(4), (std::vector<uint32_t>{28, 9, kCost50, 0}));
    // kCost30 went from key 0 to key 1 and then to key 4, and its switch bit went the same way.
    EXPECT_EQ(Key(9, 4).skill, kCost30);
    EXPECT_TRUE(CharCliSkillTestSwitch(9, 4)) << "the switch bit moves with its key";
}

// ---- server data the store refuses -------------------------------------------------------------

TEST_F(CharCliSkillTest, BadServerDataIsLoggedOnceAndChangesNothing) {
    Bar(9, {kCost30, kCost50}, {0, 0});
    // The 7 is a mark: a call that cleared or rebuilt the bar before refusing its data would lose
    // it.
    SkillBarSetAdrenaline(9, kCost30, 0, 7);
    Ui();
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* logged;
    } cases[] = {
        {"99 hot key 8", [] { SkillBarSetSwitch(9, 8, 1); }, "hotKey < CHAR_SKILL_HOTKEYS"},
        {"99 hot key 40", [] { SkillBarSetSwitch(9, 40, 1); }, "hotKey < CHAR_SKILL_HOTKEYS"},
        {"216 hot key 8", [] { SkillBarSetHotKey(9, 8, kCost30, 0); }, "hotKey < arrsize"},
        {"216 hot key 40", [] { SkillBarSetHotKey(9, 40, kCost30, 0); }, "hotKey < arrsize"},
        {"216 skill 3433", [] { SkillBarSetHotKey(9, 0, SKILLS, 0); }, "skill < SKILLS"},
        {"103 skill 3433", [] { SkillBarSetActive(9, SKILLS, 0); }, "skill < SKILLS"},
        {"103 a pair on no key", [] { SkillBarSetActive(9, kCost30, 5); }, "hotKeyIndex < arrsize"},
        {"208 skill 3433", [] { SkillBarSetAdrenaline(9, SKILLS, 0, 1); }, "skill < SKILLS"},
        {"217 skill 3433",
         [] {
             // The first skill is good and the second is not, and the message asks for a fresh
             // bar. The whole list has to be checked before the first key is written, or key 0
             // would lose its adrenaline.
             const uint32_t skills[2] = {kCost30, SKILLS}, copies[2] = {};
             SkillBarSetAll(9, 2, skills, copies, 1);
         },
         "skill < SKILLS"},
        {"219 skill 3433", [] { SkillAdd(SKILLS, 1); }, "skill < SKILLS"},
        {"219 copies past the bound", [] { SkillAdd(60, 0x10000); }, "copies <= 65535"},
        {"220 skill 3433", [] { SkillSetCopies(SKILLS + 5, 1); }, "skill < SKILLS"},
        {"221 skill 3433", [] { SkillRemove(0xFFFF); }, "skill < SKILLS"},
        {"213 skill 3433", [] { SkillReplace(SKILLS, kCost30, 0); }, "skill < SKILLS"},
        {"225 skill 3433", [] { SkillPendingRelease(9, SKILLS, 0); }, "skill < SKILLS"},
        {"227 skill 3433", [] { SkillPendingAdd(9, SKILLS, 0); }, "skill < SKILLS"},
        {"228 skill 3433", [] { SkillBarStartRecharge(9, SKILLS, 0, 1); }, "skill < SKILLS"},
        {"229 skill 3433", [] { SkillBarSetReady(9, SKILLS, 0); }, "skill < SKILLS"},
        {"230 skill 3433", [] { SkillBarDisableRecharge(9, SKILLS, 0); }, "skill < SKILLS"},
        {"231 skill 3433", [] { SkillBarSetRecharge(9, SKILLS, 0, 1, 1.0f); }, "skill < SKILLS"},
        {"231 NaN seconds", [] { SkillBarSetRecharge(9, kCost30, 0, 1, NAN); }, "seconds is not a time"},
        {"231 negative seconds", [] { SkillBarSetRecharge(9, kCost30, 0, 1, -1.0f); }, "seconds is not a time"},
    };
    // The cases share one bar, so a change that slips through also shows in the cases after it.
    // The last two need a check of their own kind: NaN compares false with everything, so a plain
    // test for less than 0 would let it pass.
    for (const Case& c : cases) {
        const unsigned logged = LogCount();
        c.call();
        // Asserting exactly one new line also makes sure that g_logged.back() exists and belongs
        // to this case.
        ASSERT_EQ(LogCount(), logged + 1) << c.name;
        EXPECT_NE(g_logged.back().find(c.logged), std::string::npos) << c.name << ": " << g_logged.back();
        EXPECT_EQ(Ui(), Lines{}) << c.name;
        EXPECT_EQ(Key(9, 0).skill, kCost30) << c.name;
        EXPECT_EQ(Key(9, 0).adrenaline, 7u) << c.name;
        EXPECT_EQ(Key(9, 0).rechargeEnd, 0u) << c.name;
        EXPECT_EQ(Ctx()->skillStore.bars.Data()[0]->switchBits, 0u) << c.name;
        // Skill 60 is the one given 0x10000 copies, one past the bound; the count must be refused,
        // not cut down to fit.
        EXPECT_EQ(SkillGetCopies(60), 0u) << c.name;
    }
}

TEST_F(CharCliSkillTest, UsingSkillZeroIsLoggedAndGoesOn) {
    Bar(9, {kCost30}, {0});
    SkillBarSetAdrenaline(9, kCost30, 0, 30);
    Ui();
    // Key 0 does not hold skill 0, so it counts as one of the other keys and loses 25 of its 30,
    // although the call logged its assertion first.
    SkillBarUseAdrenaline(9, 0, 0);
    EXPECT_TRUE(Logged("SkillBarUseAdrenaline (agent 9, skill 0, copy 0): asserting skill"));
    EXPECT_EQ(Key(9, 0).adrenaline, 5u);
    EXPECT_EQ(Ui(), Lines{"0x10000059 {9}"});
}

TEST_F(CharCliSkillTest, MessagesForAnAgentWithoutABarOrAPairOnNoKeyChangeNothing) {
    Bar(9, {kCost30}, {0});
    Ui();
    // These cases are ordinary and must stay silent, unlike the bad data above, so the log count
    // is compared as well as the messages.
    const unsigned logged = LogCount();
    SkillBarSetSwitch(8, 1, 1);
    SkillBarAddAdrenaline(8, 5);
    // The bar exists here, but copy 1 of kCost30 is on no key, and neither is kCost50 in the next
    // call.
    SkillBarStartRecharge(9, kCost30, 1, 5);
    SkillBarDisableRecharge(9, kCost50, 0);
    SkillPendingAdd(8, kCost30, 0);
    SkillBarSetHotKey(8, 1, kCost30, 0);
    EXPECT_EQ(Ui(), Lines{});
    EXPECT_EQ(LogCount(), logged);
    EXPECT_EQ(Key(9, 0).rechargeEnd, 0u);
}

} // namespace CharCliSkillTestLocal
