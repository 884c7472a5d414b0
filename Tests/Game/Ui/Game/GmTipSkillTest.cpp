// The skill tooltip and its stat controls: which stats a skill row shows and in what
// order from the right, the description by power type with the two hints naming the key
// of the toggle command, the refresh rules, and the stat values as coded texts.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Ui/Game/Controls/GmCtlSkStat.h"
#include "Game/Ui/Game/GmSkHelpers.h"
#include "Game/Ui/Game/GmTipSkill.h"

#include <gtest/gtest.h>

#include <vector>

namespace GmTipSkillTestLocal {

// A skill with an energy cost, a two-second activation and a ten-second recharge.
constexpr uint32_t kSkill = 500;
// The one row that the fixture's skillRow source hands out, for kSkill. SetUp blanks and refills
// it before each test. It has static storage because the source lambdas capture nothing and could
// not reach a member.
ConstSkillData s_row;

// A row stores its energy cost as an index into a cost table, not as an amount, so the fixture
// needs an index whose cost is above zero. The first such index from 0 to 31 is taken. Null
// entries are skipped, and 0 comes back when none fits.
uint32_t EnergyIndex() {
    for (uint32_t i = 0; i < 32; ++i)
        if (const int32_t* energy = ConstSkillGetEnergy(i); energy && *energy > 0)
            return i;
    return 0;
}

TEST(GmTipSkillRules, StatsOfARowRightToLeft) {
    ConstSkillData row = {};
    row.adrenaline = 100;
    row.healthSacrifice = 10;
    row.activation = 0.25f;
    row.recharge = 4;
    row.displayBits = 3;
    row.flags = 0x1;
    uint32_t stats[7] = {};
    EXPECT_EQ(GmTipSkillStats(row, stats), 5u);
    EXPECT_EQ(std::vector<uint32_t>(stats, stats + 5), (std::vector<uint32_t>{6, 5, 1, 9, 4}));
    // Two stats drop out together: 6, the recharge, and 9, the byte in displayBits, which is still
    // 3 and is hidden by the cleared flag alone. The others keep their order, so {6, 5, 1, 9, 4}
    // becomes {5, 1, 4}.
    row.recharge = 0x7FFFFFFF; // never recharges: no recharge stat
    row.flags = 0;             // the byte shows only with flag 0x1
    EXPECT_EQ(GmTipSkillStats(row, stats), 3u);
    EXPECT_EQ(std::vector<uint32_t>(stats, stats + 3), (std::vector<uint32_t>{5, 1, 4}));
}

TEST(GmTipSkillRules, StatTableAndValues) {
    // Both arrays are indexed by stat type: type 4, for one, has icon 7 and tip string 73188.
    // Types 0, 8 and 9 share tip string 3, while no two types share an icon.
    const uint32_t icons[GM_CTL_SKILL_STAT_TYPES] = {8, 4, 5, 1, 7, 2, 3, 0, 6, 10};
    const uint32_t tips[GM_CTL_SKILL_STAT_TYPES] = {3, 905, 906, 907, 73188, 910, 908, 909, 3, 3};
    for (uint32_t type = 0; type < GM_CTL_SKILL_STAT_TYPES; ++type) {
        ASSERT_TRUE(GmCtlSkStatGetInfo(type));
        EXPECT_EQ(GmCtlSkStatGetInfo(type)->icon, icons[type]) << type;
        EXPECT_EQ(GmCtlSkStatGetInfo(type)->tipString, tips[type]) << type;
    }
    EXPECT_FALSE(GmCtlSkStatGetInfo(GM_CTL_SKILL_STAT_TYPES));
}

// Runs the tip over the real skill sources with three of them replaced: the row, the preference
// flags and the attribute level. Tip builds a real frame, whose text child Description then reads;
// Outline calls the text builder directly and needs no frame.
class GmTipSkillTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        s_row = ConstSkillData{};
        s_row.skillId = kSkill;
        s_row.type = 14;
        s_row.attribute = 5;
        s_row.barGroup = GM_SK_TITLE_NONE;
        s_row.energy = (uint8_t)EnergyIndex();
        s_row.activation = 2.0f;
        s_row.recharge = 10;
        s_row.text[0] = 1001;
        s_row.text[1] = 1002;
        s_row.text[2] = 1003;
        m_skill = kSkill;
        s_concise = 0;
        m_sk = GmSkRealSources();
        m_sk.skillRow = [](uint32_t skill) -> const ConstSkillData* { return skill == kSkill ? &s_row : nullptr; };
        m_sk.prefFlag = [](uint32_t pref) -> uint32_t { return pref == GM_SK_PREF_FLAG_CONCISE ? s_concise : 0; };
        // Whatever agent and attribute are asked for, the level is 8, so the agent numbers in the
        // tests need no agent behind them.
        m_sk.attribLevel = [](uint32_t, uint32_t, int32_t* level) {
            *level = 8;
            return true;
        };
        // The helpers get the address of a fixture member, so TearDown has to take it back before
        // the fixture is destroyed.
        GmSkSetSourcesForTests(&m_sk);
    }
    void TearDown() override {
        // The tip is destroyed first, while the replaced sources it was built on are still
        // installed.
        if (m_tip && FrameIsValid(m_tip))
            FrameDestroy(m_tip);
        // The remap table outlives a test, and the hint test binds key 30 in it.
        FrameKeyResetRemapTable();
        GmSkSetSourcesForTests(nullptr);
        GmHudTest::TearDown();
    }
    uint32_t Tip(const TipSkillMsgCreate& create) {
        // The frame's create parameter is the address of the caller's record. Where the caller
        // writes it in braces, that record is a temporary which is gone once the statement calling
        // Tip ends.
        const TipSkillMsgCreate* param = &create;
        m_tip = FrameCreate(0, 0, 1, GmTipSkillProc, (void*)param, nullptr);
        return m_tip;
    }
    std::string Description() const { return MlTextOf(FrameGetChild(m_tip, GM_TIP_SKILL_CHILD_DESCRIPTION)); }
    static std::string Outline(const TipSkillMsgCreate& create) {
        TArray<char16_t> text;
        GmTipSkillDescription(create, &text);
        return CodedOutline(text.Data());
    }

    static inline uint32_t s_concise = 0;
    GmSkSources m_sk = {};
    uint32_t m_skill = 0;
    uint32_t m_tip = 0;
};

TEST_F(GmTipSkillTest, EnergyActivationAndRechargeShowStatsSixFiveThreeFromTheRight) {
    Tip({m_skill, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0});
    ASSERT_TRUE(m_tip);
    for (int32_t absent : {1, 4, 7, 9})
        EXPECT_FALSE(FrameGetChild(m_tip, absent)) << "stat " << absent;
    // The tip is given its own fitting size within 1000 by 1000, and the rectangles are read only
    // after the layout pass has placed the children in it.
    const FrameVec2 size = FrameCalcFitDims(m_tip, FrameVec2{1000, 1000});
    FrameMove(m_tip, FrameVec2{100, 100}, size);
    FrameLayoutPass();
    const FrameRect tip = FrameGetFrameRect(m_tip);
    const FrameRect six = FrameGetFrameRect(FrameGetChild(m_tip, 6));
    const FrameRect five = FrameGetFrameRect(FrameGetChild(m_tip, 5));
    const FrameRect three = FrameGetFrameRect(FrameGetChild(m_tip, 3));
    EXPECT_GT(six.left, five.left);
    EXPECT_GT(five.left, three.left);
    EXPECT_LE(six.right, tip.right);
    for (const FrameRect& r : {six, five, three})
        EXPECT_GE(r.right - r.left, GM_TIP_SKILL_STAT_MIN_WIDTH);
    EXPECT_FLOAT_EQ(five.right, six.left) << "side by side";
    EXPECT_FLOAT_EQ(three.right, five.left);
    const FrameRect name = FrameGetFrameRect(FrameGetChild(m_tip, GM_TIP_SKILL_CHILD_NAME));
    const FrameRect description = FrameGetFrameRect(FrameGetChild(m_tip, GM_TIP_SKILL_CHILD_DESCRIPTION));
    EXPECT_LE(name.right, three.left) << "the name at the left of the stats";
    // Here y grows upward, so lower on the screen means a smaller number. With name.bottom at 180
    // and six.bottom at 178, the header ends at min(180, 182) = 180 and the description's top may
    // be at most 175.
    EXPECT_LE(description.top, std::min(name.bottom, six.bottom + 4) - 5 + 0.01f) << "5 below the header";
}

TEST_F(GmTipSkillTest, TheDescriptionFollowsThePowerType) {
    EXPECT_EQ(Outline({m_skill, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0}), CodedOutline(GmSkGetDescription(m_skill)));
    EXPECT_EQ(Outline({m_skill, 0, TipSkillMsgCreate::POWER_GIVEN_RANK, 0, 12}),
              CodedOutline(GmSkGetDescriptionAtRank(m_skill, 12)));
    // The fourth field, the agent, counts here and the fifth, the rank, is left at 0; for the
    // given rank above it is the other way round.
    EXPECT_EQ(Outline({m_skill, 0, TipSkillMsgCreate::POWER_AGENT_RANK, 77, 0}),
              CodedOutline(GmSkGetDescriptionAtRank(m_skill, GmSkGetAttributeRank(m_skill, 77))));
    EXPECT_ASSERT_DEATH(Outline({m_skill, 0, 3, 0, 0}), "No valid case for switch variable 'm_powerType'");
}

TEST_F(GmTipSkillTest, AHerosDisabledHotKeyShowsTheSecondHintWithTheToggleKey) {
    const TipSkillMsgCreate disabled = {m_skill, TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT,
                                        TipSkillMsgCreate::POWER_RANGE, 0, 0};
    // No key stands for the command: the command's own name.
    const std::string unbound = Outline(disabled);
    EXPECT_NE(unbound.find("56680(10=[" + CodedOutline(ConstKeyGetName(GM_TIP_SKILL_KEY_TOGGLE_AI)) + "])"),
              std::string::npos)
        << unbound;
    EXPECT_EQ(unbound.find("54515"), std::string::npos);
    // Key 30 bound to it.
    std::vector<uint32_t> table(FRAME_KEYS);
    // The whole table is read, changed at one entry and written back, so the other keys keep their
    // meaning. The index is the key and the value is the command it stands for.
    FrameGetKeyRemapTable(FRAME_KEYS, table.data());
    table[30] = GM_TIP_SKILL_KEY_TOGGLE_AI;
    FrameSetKeyRemapTable(FRAME_KEYS, table.data());
    const std::string bound = Outline(disabled);
    EXPECT_NE(bound.find("56680(10=[" + CodedOutline(ConstKeyGetName(30)) + "])"), std::string::npos) << bound;
    const std::string enabled =
        Outline({m_skill, TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT, TipSkillMsgCreate::POWER_RANGE, 0, 0});
    EXPECT_NE(enabled.find("54515(10=[" + CodedOutline(ConstKeyGetName(30)) + "])"), std::string::npos) << enabled;
    // Flags 3 leave the enable hint's bit set where the builder demands it clear: a tip may ask
    // for one of the two hints, not both.
    EXPECT_ASSERT_DEATH(Outline({m_skill, 3, TipSkillMsgCreate::POWER_RANGE, 0, 0}),
                        "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
}

TEST_F(GmTipSkillTest, TheConcisePreferenceRewritesAnOpenDescriptionAnotherAgentsRankDoesNot) {
    constexpr uint32_t kAgent = 41;
    Tip({m_skill, 0, TipSkillMsgCreate::POWER_AGENT_RANK, kAgent, 0});
    const std::string full = Description();
    ASSERT_FALSE(full.empty());
    // The preference changes without a message, so the open tip still shows the old style. From
    // here a concise text proves that the description was rebuilt, which the level, fixed at 8,
    // could not show.
    s_concise = 1;
    const uint32_t attribute[2] = {kAgent + 1, s_row.attribute};
    FrameSendMessage(m_tip, 0x10000030, (void*)attribute, nullptr);
    EXPECT_EQ(Description(), full) << "another agent's change does nothing";
    const uint32_t pref[2] = {GM_SK_PREF_FLAG_CONCISE, 1};
    FrameSendMessage(m_tip, 0x1000013f, (void*)pref, nullptr);
    const std::string concise = Description();
    EXPECT_NE(concise, full);
    // Switched back silently again: the full text returns only if the agent's own attribute
    // message makes the tip rebuild.
    s_concise = 0;
    const uint32_t own[2] = {kAgent, s_row.attribute};
    FrameSendMessage(m_tip, 0x10000030, (void*)own, nullptr);
    EXPECT_EQ(Description(), full) << "the agent's own change rebuilds it";
}

TEST_F(GmTipSkillTest, ASkillOfZeroIsOurOwnBug) {
    EXPECT_ASSERT_DEATH(Tip({0, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0}), "m_skillId");
}

} // namespace GmTipSkillTestLocal
