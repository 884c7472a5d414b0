// The effect store: source and target buffs in buff-id order, the messages that refuse
// with their log lines, timed buffs and their extension, and the states that outlive
// their last buff until the agent is forgotten.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliSkillUiText.h"

#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace CharCliBuffTestLocal {

using CharCliSkillUiTextLocal::CharCliSkillUiText;
using Lines = std::vector<std::string>;

// Adds a collector of window messages to the base fixture, and helpers that read the store through
// its iteration functions, so the tests see records in the order the store keeps them.
class CharCliBuffTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A failed assertion in the base SetUp only leaves that function, so it has to be checked
        // here before anything is built on top of it.
        if (HasFatalFailure())
            return;
        m_ui = std::make_unique<CharCliSkillUiText>();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the collector goes while the base fixture is still
        // in place.
        m_ui.reset();
        CharCliTest::TearDown();
    }
    // Hands over the lines gathered since the last call and leaves none behind, so a bare Ui()
    // discards what the preparation produced.
    Lines Ui() { return m_ui->Take(); }
    // BuffTargetNext moves the index on and returns null at the end, so the index must start at 0.
    // The ids are not sorted here, which is what gives the order checks their meaning. An agent
    // without records gives an empty list.
    static std::vector<uint32_t> TargetBuffs(uint32_t agent) {
        std::vector<uint32_t> out;
        uint32_t index = 0;
        while (const CharCliBuffTarget* record = BuffTargetNext(agent, &index))
            out.push_back(record->buff);
        return out;
    }
    static std::vector<uint32_t> SourceBuffs(uint32_t agent) {
        std::vector<uint32_t> out;
        uint32_t index = 0;
        while (const CharCliBuffSource* record = BuffSourceNext(agent, &index))
            out.push_back(record->buff);
        return out;
    }
    // Returns null when the agent does not have the buff. The tests look the record up again after
    // each change instead of holding the pointer.
    static const CharCliBuffTarget* Target(uint32_t agent, uint32_t buff) {
        uint32_t index = 0;
        while (const CharCliBuffTarget* record = BuffTargetNext(agent, &index))
            if (record->buff == buff)
                return record;
        return nullptr;
    }

    std::unique_ptr<CharCliSkillUiText> m_ui;
};

// The arguments are target 7, source 5, skill, value and buff id. Timed buff 25 lands between 20
// and 30, so timed and maintained buffs share one ordered list. Removing 30 from the source side
// leaves it on the target side, because the two lists are independent.
TEST_F(CharCliBuffTest, RecordsStayInBuffIdOrderWhateverTheArrivalOrder) {
    for (uint32_t buff : {30u, 10u, 50u, 20u, 40u}) {
        BuffSourceAdd(7, 5, 100 + buff, 1, buff);
        BuffTargetAdd(7, 5, 100 + buff, 1, buff);
    }
    BuffTargetAddTimed(7, 200, 2, 25, 8.0f);
    EXPECT_EQ(SourceBuffs(5), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(TargetBuffs(7), (std::vector<uint32_t>{10, 20, 25, 30, 40, 50}));
    BuffSourceRemove(5, 30);
    BuffTargetRemove(7, 10);
    EXPECT_EQ(SourceBuffs(5), (std::vector<uint32_t>{10, 20, 40, 50}));
    EXPECT_EQ(TargetBuffs(7), (std::vector<uint32_t>{20, 25, 30, 40, 50}));
    EXPECT_TRUE(TargetBuffs(5).empty());
    EXPECT_TRUE(SourceBuffs(99).empty());
}

// One window message per call, in call order. A maintained buff reports its source and duration 0,
// a timed one source 0 and its duration. The extension passes on buff, value and duration without
// the agent.
TEST_F(CharCliBuffTest, EachMessageTellsTheWindowsWithItsRecord) {
    BuffSourceAdd(7, 5, 300, 1, 50);
    BuffTargetAdd(7, 5, 300, 1, 51);
    BuffTargetAddTimed(7, 301, 2, 52, 8.0f);
    BuffTargetExtendTimed(7, 3, 52, 10.0f);
    BuffSourceRemove(5, 50);
    BuffTargetRemove(7, 51);
    EXPECT_EQ(Ui(), (Lines{
                        "0x10000062 {5, {skill 300, value 1, buff 50, target 7}}",
                        "0x10000055 {7, {skill 300, value 1, buff 51, source 5, duration 0}}",
                        "0x10000055 {7, {skill 301, value 2, buff 52, source 0, duration 8}}",
                        "0x10000056 {52, 3, 10}",
                        "0x10000063 {5, 50}",
                        "0x10000057 51",
                    }));
}

// The store is filled once and shared by all cases, so each refusal must leave it unchanged for
// the next. The number in a case name is the receive id.
TEST_F(CharCliBuffTest, RefusedMessagesLogTheirTextAndKeepWhatIsStored) {
    BuffSourceAdd(7, 5, 300, 1, 50);
    BuffTargetAdd(7, 5, 300, 1, 51);
    BuffTargetAddTimed(7, 301, 2, 52, 8.0f);
    Ui();
    // A duplicate is decided by agent and buff id alone: the 62 case changes target and skill and
    // is still refused. Agent 6 has no state, while agents 5 and 7 have one without the named
    // buff, which gives the two different texts. Buff 51 has a source agent and so cannot be
    // extended.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"62 duplicate", [] { BuffSourceAdd(8, 5, 302, 9, 50); },
         "CharCli: BuffSourceAdd (agent 5, skill 302): BuffId exists on agent already"},
        {"63 no state", [] { BuffSourceRemove(6, 50); },
         "CharCli: BuffSourceRemove (agent 6, buffId 50): No BuffState exists for agent"},
        {"63 absent", [] { BuffSourceRemove(5, 49); },
         "CharCli: BuffSourceRemove (agent 5, buffId 49): BuffId is not on agent"},
        {"64 duplicate", [] { BuffTargetAdd(7, 6, 303, 9, 51); },
         "CharCli: BuffTargetAdd (agent 7, skill 303, buffId 51): BuffId exists on agent already"},
        {"65 duplicate", [] { BuffTargetAddTimed(7, 304, 9, 52, 3.0f); },
         "CharCli: BuffTargetAdd (agent 7, skill 304, buffId 52): BuffId exists on agent already"},
        {"66 no state", [] { BuffTargetExtendTimed(6, 3, 52, 1.0f); },
         "CharCli: BuffTargetExtendTimed (agent 6, buffId 52): No BuffState exists for agent"},
        {"66 absent", [] { BuffTargetExtendTimed(7, 3, 53, 1.0f); },
         "CharCli: BuffTargetExtendTimed (agent 7, buffId 53): BuffId not found for agent"},
        {"66 on a maintained buff", [] { BuffTargetExtendTimed(7, 3, 51, 1.0f); },
         "CharCli: BuffTargetExtendTimed (agent 7, buffId 51): !buffTarget->sourceAgent"},
        {"66 NaN", [] { BuffTargetExtendTimed(7, 3, 52, NAN); },
         "CharCli: BuffTargetExtendTimed (agent 7, buffId 52): duration is not finite"},
        {"65 infinite", [] { BuffTargetAddTimed(7, 305, 9, 60, INFINITY); },
         "CharCli: BuffTargetAddTimed (agent 7, buffId 60): duration is not finite"},
        {"67 no state", [] { BuffTargetRemove(6, 51); },
         "CharCli: BuffTargetRemove (agent 6, buffId 51): No BuffState exists for agent"},
        {"67 absent", [] { BuffTargetRemove(7, 50); },
         "CharCli: BuffTargetRemove (agent 7, buffId 50): BuffId is not on agent"},
    };
    for (const Case& c : cases) {
        // Counted before the call, so exactly one new log line is required; a second line from the
        // same refusal would fail too.
        const size_t logged = g_logged.size();
        c.call();
        ASSERT_EQ(g_logged.size(), logged + 1) << c.name;
        EXPECT_EQ(g_logged.back(), c.text) << c.name;
        EXPECT_EQ(Ui(), Lines{}) << c.name;
        EXPECT_EQ(SourceBuffs(5), std::vector<uint32_t>{50}) << c.name;
        EXPECT_EQ(TargetBuffs(7), (std::vector<uint32_t>{51, 52})) << c.name;
    }
    // The ids checked in the loop would not reveal a refused add that overwrote the stored record,
    // so the fields are compared with the first values.
    uint32_t index = 0;
    const CharCliBuffSource* first = BuffSourceNext(5, &index);
    EXPECT_EQ(first->skill, 300u) << "the first record is kept whole";
    EXPECT_EQ(first->target, 7u);
    EXPECT_EQ(Target(7, 51)->sourceAgent, 5u);
    EXPECT_EQ(Target(7, 52)->duration, 8.0f);
}

// An extension replaces the duration instead of adding to it: 8 becomes 0, and the start moves
// 1500 ms on to the time of the call. Zero does not remove the buff; only a removal message does
// that here.
TEST_F(CharCliBuffTest, AnExtensionOfZeroKeepsTheRecordWithAFreshStart) {
    BuffTargetAddTimed(7, 301, 2, 52, 8.0f);
    const uint32_t added = Target(7, 52)->start;
    // Exact equality works because the test moves the clock itself with TimeAdvance.
    EXPECT_EQ(added, TimeGetMs());
    TimeAdvance(1500);
    BuffTargetExtendTimed(7, 3, 52, 0.0f);
    ASSERT_TRUE(Target(7, 52));
    EXPECT_EQ(Target(7, 52)->duration, 0.0f);
    EXPECT_EQ(Target(7, 52)->start, added + 1500);
    EXPECT_EQ(Target(7, 52)->value, 2u) << "the extension's value goes to the windows only";
}

TEST_F(CharCliBuffTest, AnEmptyStateLastsUntilTheAgentIsForgottenOrTheReset) {
    BuffTargetAdd(7, 5, 300, 1, 51);
    BuffTargetRemove(7, 51);
    // Removing the only buff leaves the agent's state behind with empty lists.
    ASSERT_EQ(Ctx()->effectStore.states.Count(), 1u);
    EXPECT_TRUE(TargetBuffs(7).empty());
    g_logged.clear();
    // The log text tells the two situations apart: a state without the buff gives this line, a
    // vanished state would give "No BuffState exists for agent".
    BuffTargetRemove(7, 51);
    EXPECT_EQ(g_logged, Lines{"CharCli: BuffTargetRemove (agent 7, buffId 51): BuffId is not on agent"})
        << "the state is still there";
    CharCliAgentForget(7);
    EXPECT_EQ(Ctx()->effectStore.states.Count(), 0u);
    // The count is 0 at this point, so this add creates a new state, and the reset has something
    // to clear.
    BuffSourceAdd(7, 5, 300, 1, 50);
    CharCliReset();
    EXPECT_EQ(Ctx()->effectStore.states.Count(), 0u);
    EXPECT_TRUE(SourceBuffs(5).empty());
}

} // namespace CharCliBuffTestLocal
