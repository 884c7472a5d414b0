// The character client's getters for the windows: stats and their visibility bits, the
// faction comparison, the server's lists, titles and the rank texts of title tiers, the
// controlled character's object, the skill search, and the skill bar's getters, which
// take agent 0 only from a synthetic client.
#include "Tests/Game/Char/CharCliTestSupport.h"

#include "Game/Const/ConstSkill.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace CharCliGettersTestLocal {

using CharCliGettersTest = CharCliTest;

// Turns a missing text into the visible word "(null)", because building a u16string from a null
// pointer is undefined. A comparison with a real text then fails with a readable message.
std::u16string Copy(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string(u"(null)");
}

TEST_F(CharCliGettersTest, RankTextsShowOneDecimalPlaceOnlyWithFlagBitZero) {
    // With bit 0 set the value counts tenths: 37 is split into 37 / 10 = 3 and 37 % 10 = 7, the
    // two parameters of text 33145.
    EXPECT_EQ(Copy(CharCliRankText(1, 37)),
              Copy(TextMakeCodedParams(33145, {TextParamNumber(1, 3), TextParamNumber(2, 7)})));
    // With bit 0 clear the whole 37 goes into text 4 as one number.
    EXPECT_EQ(Copy(CharCliRankText(0, 37)), Copy(TextMakeCodedParams(4, {TextParamNumber(1, 37)})));
    // Flag word 3 has bit 1 set as well, which must change nothing. The value 5 shows that a
    // leading zero is kept: the parameters are 0 and 5.
    EXPECT_EQ(Copy(CharCliRankText(3, 5)),
              Copy(TextMakeCodedParams(33145, {TextParamNumber(1, 0), TextParamNumber(2, 5)})));
}

TEST_F(CharCliGettersTest, TitleTierTextsWithAndWithoutTheirRank) {
    const std::u16string name = TextMakeCoded(905);
    // Tier 2 gets flag 1 and value 37, so its rank text is the one-decimal form. Setting tier 4
    // afterwards leaves 3 as a gap in the array, which is used below.
    CharCliTitleTierSet(2, 1, 37, name.c_str());
    CharCliTitleTierSet(4, 0, 12, u"");
    EXPECT_EQ(Copy(CharCliTitleTierText(2, 0, 0)), name);
    // Kept as a string of its own because both turns of the loop need it as a parameter.
    const std::u16string rank = CharCliRankText(1, 37);
    // The flag picks the text the result starts with, 10 when set and 11 when clear. Text 33146 is
    // then appended with the tier's name and its rank as coded parameters.
    for (uint32_t flag : {0u, 1u}) {
        const std::u16string expected =
            TextAppendCodedParams(TextMakeCoded(flag ? 10 : 11), 33146,
                                  {TextParamCoded(10, name.c_str()), TextParamCoded(11, rank.c_str())});
        EXPECT_EQ(Copy(CharCliTitleTierText(2, flag, 1)), expected) << "sex flag " << flag;
    }
    // The three ways to get no text: an entry with an empty name, a gap inside the array, and an
    // index past its end. All of them answer null, so a caller has to check before using the
    // result.
    EXPECT_EQ(CharCliTitleTierText(4, 0, 1), nullptr) << "a tier without a name";
    EXPECT_EQ(CharCliTitleTierText(3, 0, 1), nullptr) << "a tier the server never sent";
    EXPECT_EQ(CharCliTitleTierText(9, 0, 0), nullptr) << "past the array";
    ASSERT_TRUE(CharCliTitleTierGet(2));
    EXPECT_EQ(CharCliTitleTierGet(2)->value, 37u);
    EXPECT_EQ(CharCliTitleTierGet(9), nullptr);
}

TEST_F(CharCliGettersTest, TitlesEnumerateThoseWithAValue) {
    // The two arrays differ only in word 1, which makes it the word that decides whether a title
    // is listed and what CharCliTitleGetValue returns.
    const uint32_t with[8] = {0, 5}, without[8] = {0, 0};
    const std::u16string name = TextMakeCoded(905);
    CharCliTitleSet(1, with, name.c_str(), u"");
    CharCliTitleSet(2, without, name.c_str(), u"");
    CharCliTitleSet(4, with, name.c_str(), u"");
    std::vector<uint32_t> titles;
    uint32_t it = 0;
    // The iterator starts at 0 and is moved on by each call until 0xFFFFFFFF marks the end. Title
    // 2 is left out for its value 0, and titles 0 and 3 because they were never set, which leaves
    // 1 and 4.
    for (uint32_t title; (title = CharCliTitleEnum(&it)) != 0xFFFFFFFF;)
        titles.push_back(title);
    EXPECT_EQ(titles, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(CharCliTitleEnum(&it), 0xFFFFFFFFu) << "stays at the end";
    EXPECT_EQ(CharCliTitleGetValue(4), 5u);
    EXPECT_EQ(CharCliTitleGetValue(40), 0u) << "past the array";
    EXPECT_EQ(Copy(CharCliTitleGetName(1)), name);
    EXPECT_EQ(CharCliTitleGetName(40), nullptr);
}

TEST_F(CharCliGettersTest, StatsVisibilityAndFactionComparison) {
    // Only bit 3 of the flags is set, as 1 << 3 is 8. Index 3 is therefore visible and index 2 is
    // not.
    CharCliPlayerFlagsMerge(0x8, 0xFF);
    EXPECT_EQ(CharCliStatsVisible(3), 1u);
    EXPECT_EQ(CharCliStatsVisible(2), 0u);
    EXPECT_EQ(CharCliGetPlayerFlags(), 0x8u);
    struct Case {
        uint32_t stat1, stat3, result;
    };
    // The answer is 1 when stat 1 is below stat 3, 0 when it is above and 4 when they are equal.
    // The rows with 0x80000000 require an unsigned comparison: read as signed, that value would be
    // negative and both answers would swap.
    const Case cases[] = {{5, 5, 4}, {3, 5, 1}, {5, 3, 0}, {1, 0x80000000, 1}, {0x80000000, 1, 0}, {0, 0, 4}};
    for (const Case& c : cases) {
        Ctx()->stat[1][1] = c.stat1;
        Ctx()->stat[3][1] = c.stat3;
        // Being equal to stat 1, this word would turn every unequal case into 4 if the comparison
        // read it by mistake.
        Ctx()->stat[3][0] = c.stat1; // the live value does not count
        EXPECT_EQ(CharCliFactionCompare(), c.result) << c.stat1 << " against " << c.stat3;
    }
    // CHAR_STATS_VIS itself is the first index out of range, so the bound is exclusive.
    EXPECT_ASSERT_DEATH(CharCliStatsVisible(CHAR_STATS_VIS), "vis < CHAR_STATS_VIS");
}

TEST_F(CharCliGettersTest, ServerListsAndValues) {
    CharCliTextValueAdd(TextMakeCoded(905), 3);
    CharCliTextValueAdd(TextMakeCoded(906), 4);
    // value starts at 9, a number that appears in no entry, so the 3 read below must have been
    // written by the call.
    uint32_t it = 0, value = 9;
    const char16_t* text = nullptr;
    EXPECT_EQ(CharCliTextValueEnum(&it, &text, &value), 1u);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(CharCliTextValueEnum(&it, &text, &value), 1u);
    EXPECT_EQ(Copy(text), Copy(TextMakeCoded(906)));
    // At the end the function returns 0 and also clears both outputs, so a caller never keeps the
    // text of the entry before.
    EXPECT_EQ(CharCliTextValueEnum(&it, &text, &value), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(value, 0u);
    CharCliAgentValueSet(7, 11);
    EXPECT_EQ(CharCliAgentValueGet(7), 11u);
    // An agent without an entry answers 0, the same as an agent whose stored value is 0.
    EXPECT_EQ(CharCliAgentValueGet(8), 0u);
    // The account name data does not exist until it is created, and the getter says so with null.
    EXPECT_EQ(CharCliGetAcctNameData(), nullptr);
    const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
    CharCliAcctNameCreate(u"mira", values);
    ASSERT_TRUE(CharCliGetAcctNameData());
    EXPECT_EQ(Narrow(CharCliGetAcctNameData()->name), "mira");
}

// ---- the controlled character's object -------------------------------------------------------------

class CharCliControlledTest : public CharCliTest {
protected:
    // Makes agent 9 the controlled character by placing its object and storing the pointer in the
    // context, which is where the functions under test look. Before this call the pointer is
    // unset, so tests make their "no object" checks first.
    CCharCliChar* Control(uint32_t status = 0) {
        SetPlayer(1, 1);
        SetObject(9, CHAR_CLASS_PLAYER_BASE + 1, status);
        Ctx()->playerControlledChar = CharCliCharGet(9);
        return Ctx()->playerControlledChar;
    }
};

TEST_F(CharCliControlledTest, RecentMeansMovedLessThan2500MsAgo) {
    EXPECT_EQ(CharCliControlledRecent(), 0u) << "no object";
    CCharCliChar* self = Control();
    // The clock is read once and each case counts back from it. Unsigned subtraction wraps, so the
    // word is well defined even if ago is larger than now, and the difference to now still comes
    // out as ago.
    const uint32_t now = AgentGetTimeMs();
    struct Case {
        uint32_t ago;
        uint32_t recent;
    };
    // The limit is exclusive: 2499 ms counts as recent and 2500 ms does not.
    for (const Case& c : {Case{0, 1}, Case{2499, 1}, Case{2500, 0}, Case{100000, 0}}) {
        self->m_lastMovement = now - c.ago;
        if (!self->m_lastMovement)
            continue; // the clock at exactly that point: the word reads "never"
        EXPECT_EQ(CharCliControlledRecent(), c.recent) << c.ago << " ms";
    }
    // 0 is a marker for "never moved", not a time, so it must not count as recent even when the
    // clock itself is still low.
    self->m_lastMovement = 0;
    EXPECT_EQ(CharCliControlledRecent(), 0u) << "never moved";
}

TEST_F(CharCliControlledTest, WordsFlagAndTurning) {
    // Filled with 5 so that the zeros below prove the getter writes its output even without an
    // object.
    float words[2] = {5, 5};
    CharCliControlledGetWords(words);
    EXPECT_EQ(words[0], 0.0f);
    EXPECT_EQ(words[1], 0.0f);
    EXPECT_EQ(CharCliControlledFlag0(), 0u);
    CCharCliChar* self = Control();
    self->m_walkDirection[0] = 0.5f;
    self->m_walkDirection[1] = -1;
    // Two flags are set, yet the getter must answer exactly 1. It has to mask out one bit rather
    // than hand back the flag word.
    self->m_flags |= CCharCliChar::FLAG_TURN_SUSPENDED | CCharCliChar::FLAG_NEVER_TURNS;
    CharCliControlledGetWords(words);
    EXPECT_EQ(words[0], 0.5f);
    EXPECT_EQ(words[1], -1.0f);
    EXPECT_EQ(CharCliControlledFlag0(), 1u) << "bit 0 alone";
    CharCliControlledSet(1);
    EXPECT_TRUE(self->m_flags & CCharCliChar::FLAG_TURN_ENABLED);
    CharCliControlledSet(0);
    EXPECT_FALSE(self->m_flags & CCharCliChar::FLAG_TURN_ENABLED);
}

TEST_F(CharCliControlledTest, QueryAndRotateLeaveADeadCharacterAlone) {
    EXPECT_EQ(CharCliControlledQuery(CharCliPoint{1000, 1000, 0, 0}), 0u) << "no object";
    Control(CHAR_STATUS_DEAD);
    // A dead character gets the complement of the dead bit moved down by 4. That differs from the
    // 0 for no object and from the 1 for a point already reached.
    EXPECT_EQ(CharCliControlledQuery(CharCliPoint{1000, 1000, 0, 0}), ~(CHAR_STATUS_DEAD >> 4));
    CCharCliChar* self = Control(0);
    self->m_flags |= CCharCliChar::FLAG_CONTROLLED;
    // A point within one unit of the character: no move order, answer 1.
    EXPECT_EQ(CharCliControlledQuery(CharCliPoint{1000.5f, 1000, 0, 0}), 1u);
    CharCliControlledRotate(0.5f);
    EXPECT_EQ(self->m_rotationRate, 0.5f);
    // The status is written straight into the object, so the rotation rate of 0.5 set just before
    // stays in place. The next call must leave it there.
    self->m_status = CHAR_STATUS_DEAD;
    CharCliControlledRotate(-0.5f);
    EXPECT_EQ(self->m_rotationRate, 0.5f) << "a dead character does not turn";
    // The range is checked even though the character is dead at this moment, so a bad rate is
    // caught whatever the state. Both -1 and 1 are allowed.
    EXPECT_ASSERT_DEATH(CharCliControlledRotate(1.5f), "(rotation >= -1.0f) && (rotation <= 1.0f)");
}

TEST_F(CharCliControlledTest, FacingIsTheObjectsOwnWhetherItWalksOrStands) {
    float facing[2] = {5, 5};
    const float north[2] = {0, 1};
    CharCliControlledGetFacing(facing);
    EXPECT_EQ(facing[0], 0.0f) << "no object";
    EXPECT_EQ(facing[1], 0.0f);
    // Without an object the call must simply return; the getter above answers zeros in the same
    // situation.
    CharCliControlledSetFacing(north); // nothing to turn
    CCharCliChar* self = Control();
    self->m_flags |= CCharCliChar::FLAG_CONTROLLED;
    // Walking east while facing north gives the two vectors different values, so a function that
    // read or wrote the wrong one would be found out.
    self->m_walkDirection[0] = 1; // walking east by keys while it faces north
    CharCliControlledSetFacing(north);
    CharCliControlledGetFacing(facing);
    EXPECT_EQ(facing[0], 0.0f);
    EXPECT_EQ(facing[1], 1.0f);
    // Turning does not end with storing the direction: the turn timer bit must be set too. The
    // mask leaves the other timer bits out of the comparison.
    EXPECT_EQ(self->m_timerBits & CCharCliChar::TIMER_TURN, CCharCliChar::TIMER_TURN) << "the turn is checked";
    float words[2];
    CharCliControlledGetWords(words);
    EXPECT_EQ(words[0], 1.0f) << "the walk direction stays apart";
    // A dead character is not turned.
    self->m_status = CHAR_STATUS_DEAD;
    const float west[2] = {-1, 0};
    CharCliControlledSetFacing(west);
    CharCliControlledGetFacing(facing);
    // Had the turn west been accepted, this component would be 0. It is still the 1 from facing
    // north.
    EXPECT_EQ(facing[1], 1.0f);
}

TEST_F(CharCliControlledTest, HiddenFlagIsSetAndClearedAlone) {
    CharCliControlledSetHidden(1); // no object: nothing
    EXPECT_EQ(CharCliControlledIsHidden(), 0u);
    CCharCliChar* self = Control();
    // Another flag is set beforehand and the whole word is remembered. Comparing whole words below
    // shows that setting and clearing the hidden flag touches no other bit.
    const uint32_t flags = self->m_flags | CCharCliChar::FLAG_TURN_ENABLED;
    self->m_flags = flags;
    CharCliControlledSetHidden(1);
    EXPECT_EQ(CharCliControlledIsHidden(), 1u);
    EXPECT_EQ(self->m_flags, flags | CCharCliChar::FLAG_HIDDEN);
    CharCliControlledSetHidden(0);
    EXPECT_EQ(CharCliControlledIsHidden(), 0u);
    EXPECT_EQ(self->m_flags, flags);
}

// ---- the skill search -------------------------------------------------------------------------------

TEST_F(CharCliGettersTest, SkillFindWalksPlayerSkillsOfTheChapterAndProfession) {
    // A player skill and the one after it of the same chapter and profession.
    uint32_t first = SKILLS, second = SKILLS;
    // The pair is looked up in the skill constants, so the test does not depend on particular ids.
    // SKILLS stands for "not found" and cannot be a valid id. The loop stops at the first later
    // skill that shares the first one's chapter and profession.
    for (uint32_t id = 1; id < SKILLS && second == SKILLS; ++id) {
        const ConstSkillData* row = ConstSkillGet(id);
        if (row->playerSkill != 1)
            continue;
        if (first == SKILLS) {
            first = id;
            continue;
        }
        const ConstSkillData* a = ConstSkillGet(first);
        if (row->chapter == a->chapter && row->profession == a->profession)
            second = id;
    }
    // If the first player skill has no partner, the search runs to the end and the test stops here
    // instead of expecting a skill that does not exist.
    ASSERT_LT(second, SKILLS);
    const ConstSkillData* row = ConstSkillGet(first);
    // The iterator holds the last id already looked at, so first - 1 makes first the next
    // candidate. Ids start at 1, so the subtraction cannot wrap.
    uint32_t it = first - 1, skill = 0;
    EXPECT_EQ(CharCliSkillFind(row->chapter, row->profession, &it, &skill), 1u);
    EXPECT_EQ(skill, first);
    EXPECT_EQ(it, first);
    EXPECT_EQ(CharCliSkillFind(row->chapter, row->profession, &it, &skill), 1u);
    EXPECT_EQ(skill, second);
    // Nothing follows the last id, so the search answers 0 and must leave the iterator where it
    // is.
    it = SKILLS - 1;
    EXPECT_EQ(CharCliSkillFind(row->chapter, row->profession, &it, &skill), 0u) << "3432 ends at once";
    EXPECT_EQ(it, SKILLS - 1u);
    it = 0;
    EXPECT_EQ(CharCliSkillFind(99, row->profession, &it, &skill), 0u) << "no chapter 99";
    // Adding 1 to this value would wrap to 0 and start the walk again from the beginning. The
    // search has to refuse it instead.
    it = 0xFFFFFFFF;
    EXPECT_EQ(CharCliSkillFind(row->chapter, row->profession, &it, &skill), 0u) << "an iterator past the end";
}

// ---- the skill bar's getters and agent 0 ----------------------------------------------------------

TEST_F(CharCliGettersTest, SkillBarGettersTakeAgentZeroOnlyFromASyntheticClient) {
    // Each getter is wrapped in a callable without arguments so that one loop can run them all
    // under the same two conditions, without and with the synthetic flag.
    const std::vector<std::pair<const char*, std::function<void()>>> getters = {
        {"hot key",
         [] {
             uint32_t skill, copy;
             CharCliSkillGetHotKey(0, 1, &skill, &copy);
         }},
        {"adrenaline", [] { CharCliSkillGetAdrenaline(0, 1); }},
        {"switch", [] { CharCliSkillTestSwitch(0, 1); }},
        {"pending", [] { CharCliSkillIsPending(0, 1); }},
        {"active", [] { CharCliSkillIsActive(0, 1); }},
        {"recharge", [] { CharCliSkillGetRechargeLeft(0, 1); }},
    };
    EXPECT_ASSERT_DEATH(getters[0].second(), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    for (const auto& [name, call] : getters) {
        {
            // The capture collects the assert report and lets the call carry on, so every getter
            // can be tried in one process. Its own block ends it before the second capture begins.
            AssertCapture capture;
            call();
            EXPECT_TRUE(capture.Saw("agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)")) << name;
        }
        Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
        {
            AssertCapture capture;
            call();
            EXPECT_TRUE(capture.Reports().empty()) << name << ": allowed with the flag";
        }
        // Cleared again so that the next getter's first call is made without the flag; otherwise
        // its assert would not be raised.
        Ctx()->clientFlags = 0;
    }
    // A synthetic client's bar of agent 0 answers like any other.
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    const uint32_t skills[1] = {7}, copies[1] = {0};
    // Skill 7 goes into slot 0 of agent 0's bar. Since skill starts at 0 below, reading 7 shows
    // that the getter really looked up that bar and did more than pass the assert.
    SkillBarSetAll(0, 1, skills, copies, 1);
    uint32_t skill = 0, copy = 9;
    EXPECT_TRUE(CharCliSkillGetHotKey(0, 0, &skill, &copy));
    EXPECT_EQ(skill, 7u);
}

} // namespace CharCliGettersTestLocal
