// The skill bar: its grid and edge rules, the mode table, which drags a slot takes, and
// placing a skill as plans over the eight hot keys (the skill moving when all its copies
// are on the bar, or more than the allowance; a second elite; a fourth limited skill
// announced); then a bar over the frame system: its slots laid out by the grid, and a
// bar without an agent that asks the character client nothing.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Game/Ui/Game/GmSkBar.h"
#include "Game/Ui/Game/GmSkHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace GmSkBarTestLocal {

TEST(GmSkBarRules, GridForTheBarsShape) {
    const struct {
        float w, h;
        uint32_t styles, columns, rows;
        float size;
    } cases[] = {
        {400, 50, 0, 8, 1, 50},
        {100, 200, 0, 2, 4, 50},
        {50, 400, 0, 1, 8, 50},
        {200, 100, 0, 4, 2, 50},
        {100, 200, GM_SK_BAR_STYLE_ONE_ROW, 8, 1, 12.5f},
        {400, 30, GM_SK_BAR_STYLE_ONE_ROW, 8, 1, 30},
        {400, 0, 0, 8, 1, 0},
    };
    for (const auto& c : cases) {
        const GmSkBarGrid g = GmSkBarGetGrid(c.w, c.h, c.styles);
        EXPECT_EQ(g.columns, c.columns) << c.w << " x " << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(g.size, c.size) << c.w << " x " << c.h;
    }
}

TEST(GmSkBarRules, EdgeByTheScreenQuarters) {
    const struct {
        GmSkBarPlacement p;
        uint32_t edge;
    } cases[] = {
        {{300, 10, 400, 50, 1000, 800}, 0},  // low, wide
        {{300, 700, 400, 50, 1000, 800}, 3}, // high, wide
        {{10, 200, 50, 400, 1000, 800}, 1},  // left, tall
        {{940, 200, 50, 400, 1000, 800}, 2}, // right, tall
        {{300, 375, 400, 50, 1000, 800}, 0}, // centred exactly on the middle: the lower half
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmSkBarGetEdge(c.p), c.edge) << c.p.x << ", " << c.p.y;
}

TEST(GmSkBarRules, ModeTable) {
    EXPECT_EQ(GmSkBarGetMode(0).art[0], 143021u);
    EXPECT_EQ(GmSkBarGetMode(0).art[1], 143023u);
    EXPECT_EQ(GmSkBarGetMode(1).art[0], 143022u);
    EXPECT_EQ(GmSkBarGetMode(2).art[1], 143024u);
    EXPECT_TRUE(GmSkBarGetMode(2).mirrorLeftRight);
    EXPECT_TRUE(GmSkBarGetMode(3).mirrorTopBottom);
    EXPECT_FALSE(GmSkBarGetMode(0).mirrorLeftRight || GmSkBarGetMode(0).mirrorTopBottom);
    const uint32_t anchors[4][2] = {{10, 3}, {12, 10}, {10, 12}, {3, 10}};
    const float offsets[4][2] = {{0, 18}, {18, 0}, {-18, 0}, {0, -18}};
    const float extensions[4][4] = {{16, 11, 16, 7}, {11, 16, 7, 16}, {7, 16, 11, 16}, {16, 7, 16, 11}};
    for (uint32_t e = 0; e < MODE_EDGES; ++e) {
        EXPECT_EQ(GmSkBarGetMode(e).tipAnchor, anchors[e][0]);
        EXPECT_EQ(GmSkBarGetMode(e).tipAlign, anchors[e][1]);
        EXPECT_EQ(GmSkBarGetMode(e).tipOffset.x, offsets[e][0]);
        EXPECT_EQ(GmSkBarGetMode(e).tipOffset.y, offsets[e][1]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(GmSkBarGetMode(e).extension[k], extensions[e][k]);
    }
}

TEST(GmSkBarRules, DragsASlotTakes) {
    constexpr uint32_t kAgent = 5;
    const struct {
        uint32_t slotAgent, slotSkill;
        GmSkDragRecord drag;
        uint32_t mapKind;
        bool accept;
    } cases[] = {
        {kAgent, 10, {20, kAgent, 8}, 0, true},  // from the list in an outpost
        {kAgent, 10, {20, kAgent, 8}, 1, false}, // from the list in a combat map
        {kAgent, 10, {20, kAgent, 3}, 1, true},  // from the bar in a combat map
        {kAgent, 20, {20, kAgent, 3}, 0, false}, // the slot's own skill
        {kAgent, 10, {20, 6, 3}, 0, false},      // another agent's
        {0, 10, {20, 0, 8}, 0, false},           // no agent
    };
    int i = 0;
    for (const auto& c : cases)
        EXPECT_EQ(GmSkBarAcceptsDrag(c.slotAgent, c.slotSkill, c.drag, c.mapKind), c.accept) << "case " << i++;
}

// Skills of the table with the flags a scenario needs.
std::vector<uint32_t> SkillsWith(uint32_t flag, uint32_t without, unsigned n) {
    std::vector<uint32_t> found;
    for (uint32_t skill = 1; skill < SKILLS && found.size() < n; ++skill)
        if (const ConstSkillData* row = ConstSkillGet(skill);
            row && (row->flags & flag) == flag && !(row->flags & without) && row->barGroup != 5 && row->barGroup != 6)
            found.push_back(skill);
    return found;
}

TEST(GmSkBarPlacement, AllCopiesOnTheBarMoveTheSkill) {
    const std::vector<uint32_t> plain = SkillsWith(0, SKILLFLAG_ELITE | SKILLFLAG_LIMITED, 2);
    ASSERT_EQ(plain.size(), 2u);
    uint32_t skills[8] = {}, copies[8] = {};
    skills[5] = plain[0];
    const GmSkBarPlan move = GmSkBarPlanPlacement(plain[0], 2, skills, copies, 1);
    EXPECT_TRUE(move.place);
    EXPECT_EQ(move.emptied, 1u << 5) << "hot key 5 empties";
    EXPECT_EQ(move.copy, 0u);
    // Mend: two copies on the bar with an allowance of one (it fell): the copy 0 moves.
    skills[6] = plain[0];
    copies[6] = 1;
    const GmSkBarPlan fell = GmSkBarPlanPlacement(plain[0], 2, skills, copies, 1);
    EXPECT_EQ(fell.emptied, 1u << 5);
    EXPECT_EQ(fell.copy, 0u) << "not a third copy";
    // Room for another copy of a skill a bar may hold more than once: the next free copy.
    const std::vector<uint32_t> multiple = SkillsWith(0x10, SKILLFLAG_ELITE | SKILLFLAG_LIMITED, 1);
    ASSERT_EQ(multiple.size(), 1u);
    skills[5] = skills[6] = multiple[0];
    const GmSkBarPlan another = GmSkBarPlanPlacement(multiple[0], 2, skills, copies, 3);
    EXPECT_EQ(another.copy, 2u);
    EXPECT_EQ(another.emptied & (1u << 5 | 1u << 6), 0u);
    EXPECT_FALSE(GmSkBarPlanPlacement(plain[1], 2, skills, copies, 0).place) << "no allowance: nothing happens";
}

TEST(GmSkBarPlacement, ASecondEliteEmptiesTheFirstUnlessItIsTheTarget) {
    const std::vector<uint32_t> elites = SkillsWith(SKILLFLAG_ELITE, SKILLFLAG_LIMITED, 2);
    ASSERT_EQ(elites.size(), 2u);
    uint32_t skills[8] = {}, copies[8] = {};
    skills[1] = elites[0];
    EXPECT_EQ(GmSkBarPlanPlacement(elites[1], 4, skills, copies, 1).emptied, 1u << 1);
    EXPECT_EQ(GmSkBarPlanPlacement(elites[1], 1, skills, copies, 1).emptied, 0u) << "the target itself";
}

TEST(GmSkBarPlacement, AFourthLimitedSkillEmptiesOneAndIsAnnounced) {
    const std::vector<uint32_t> limited = SkillsWith(SKILLFLAG_LIMITED, SKILLFLAG_ELITE, 4);
    ASSERT_EQ(limited.size(), 4u);
    uint32_t skills[8] = {}, copies[8] = {};
    skills[0] = limited[0];
    skills[3] = limited[1];
    skills[6] = limited[2];
    const GmSkBarPlan plan = GmSkBarPlanPlacement(limited[3], 7, skills, copies, 1);
    EXPECT_TRUE(plan.place);
    ASSERT_NE(plan.emptied, 0u);
    EXPECT_EQ(plan.emptied & ~(1u << 0 | 1u << 3 | 1u << 6), 0u) << "one of the others";
    EXPECT_EQ(plan.announce, plan.emptied) << "each removed limited skill is announced";
}

class GmSkBarTest : public GmHudTest {
protected:
    void TearDown() override {
        if (m_bar && FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        GmHudTest::TearDown();
    }
    uint32_t Bar(uint32_t styles, float w, float h) {
        m_bar = FrameCreate(0, styles, 101, GmSkBarProc, nullptr, nullptr);
        FrameMove(m_bar, FrameVec2{100, 100}, FrameVec2{w, h});
        FrameLayoutPass();
        return m_bar;
    }
    FrameRect SlotRect(uint32_t i) const { return FrameGetFrameRect(FrameGetChild(m_bar, (int32_t)i)); }
    uint32_t m_bar = 0;
};

TEST_F(GmSkBarTest, SlotsFillRowsLeftToRightFromTheTop) {
    Bar(0xC000, 100, 200);
    for (uint32_t i = 0; i < GM_SK_BAR_SLOTS; ++i) {
        const FrameRect r = SlotRect(i);
        EXPECT_FLOAT_EQ(r.left, 100 + 50.0f * (float)(i % 2)) << "slot " << i;
        EXPECT_FLOAT_EQ(r.top, 300 - 50.0f * (float)(i / 2)) << "slot " << i;
        EXPECT_FLOAT_EQ(r.right - r.left, 50) << "slot " << i;
        EXPECT_TRUE(FrameGetChild(FrameGetChild(m_bar, (int32_t)i), GM_SK_SLOT_CHILD_ICON)) << "slot " << i;
    }
    FrameRect dims = {};
    FrameSendMessage(m_bar, GM_SK_BAR_MSG_ICON_DIMS, &dims, nullptr);
    EXPECT_FLOAT_EQ(dims.left, SlotRect(0).left);
    const FrameVec2 wanted = FrameCalcFitDims(m_bar, FrameVec2{400, 50});
    EXPECT_FLOAT_EQ(wanted.x, 400);
    EXPECT_FLOAT_EQ(wanted.y, 50);
}

TEST_F(GmSkBarTest, ABarWithoutAnAgentAsksTheClientNothing) {
    Bar(0xC000, 400, 50);
    FrameSendMessage(m_bar, GM_SK_BAR_MSG_AGENT, nullptr, nullptr);
    const uint32_t slot = FrameGetChild(m_bar, 3);
    const uint32_t icon = FrameGetChild(slot, GM_SK_SLOT_CHILD_ICON);
    ASSERT_TRUE(icon);
    EXPECT_FALSE(FrameGetChild(icon, GM_CTL_SK_OVERLAY_KEY)) << "no key label without the character";
    FrameLayoutPass();
}

} // namespace GmSkBarTestLocal
