// The damage monitor on frame time the test hands out: hits of one skill share a row that
// counts them, a new skill takes an empty row, a new row while one fits, else the row
// that aged longest, and with no row at all the hit is dropped; rows fade after their
// time unless the pointer is on the icon or the controlled character is dead (but not
// for an observer); rows that no longer fit go from the end; the icon's pop.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Const/ConstSkill.h"
#include "Game/Ui/UiIcon.h"

#include <gtest/gtest.h>

#include <vector>

namespace GmDmgMonitorTestLocal {

// File-scope state read by the lambdas that SetUp installs as the monitor's sources; assigning one
// changes the next answer without installing the sources again.
bool s_observer, s_dead;
uint32_t s_focus;

// Puts a real monitor frame on sources the test controls and drives it by broadcast messages
// alone: Hit delivers damage, Rendered passes time, and Rows and State read back what the monitor
// made of them.
class GmDmgMonitorTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        HelpGuideContextCreate();
        UiIconLoadOverlays();
        s_observer = s_dead = false;
        s_focus = 0;
        GmDmgMonitorSources* src = GmDmgMonitorGetSources();
        src->isObserver = [] { return s_observer; };
        src->controlledIsDead = [] { return s_dead; };
        src->pointerFocus = [] { return s_focus; };
        // Three skills with rows and names.
        for (uint32_t skill = 1, found = 0; skill < SKILLS && found < 3; ++skill)
            if (const ConstSkillData* row = ConstSkillGet(skill); row && row->text[0])
                m_skills[found++] = skill;
    }
    void TearDown() override {
        // The fading test destroys its monitors itself and leaves the old id in m_monitor, so the
        // id is checked before it is destroyed here.
        if (Alive(m_monitor))
            FrameDestroy(m_monitor);
        // The layout pass runs while the replaced sources, the icon overlays and the guide context
        // still exist; these then go in the reverse of SetUp's order.
        FrameLayoutPass();
        GmDmgMonitorSetSources(nullptr);
        UiIconReleaseAll();
        HelpGuideContextDestroy();
        GmHudTest::TearDown();
    }
    // A monitor with room for this many rows (a fraction: part of one more).
    void Make(float rows) {
        // The frame must exist before Resize, because the row height comes from the monitor's own
        // font height.
        m_monitor = FrameCreate(0, 0, GM_CONTROL_DAMAGE_MONITOR, GmDmgMonitorProc, nullptr, nullptr);
        Resize(rows);
    }
    void Resize(float rows) {
        FrameMove(m_monitor, FrameVec2{100, 100}, FrameVec2{300, rows * Row()});
        FrameLayoutPass();
    }
    float Row() const { return GmDmgMonitorRowHeight(FrameGetFontHeight(m_monitor)); }
    // Ends with a layout pass, so a test can look at the rows directly after the hit.
    static void Hit(uint32_t skill, uint32_t amount = 10) {
        const GmDamageRecord record = {amount, skill};
        FrameBroadcastMessage(UI_MSG_DAMAGE_OWN, &record, nullptr);
        FrameLayoutPass();
    }
    // Rendered frames of 50 ms.
    static void Rendered(float seconds) {
        // Rounded rather than truncated: 4.75 s is 95 steps of 0.05 s, and a quotient a hair below
        // 95 would otherwise lose a frame.
        for (int steps = (int)std::lround(seconds / kStep); steps > 0; --steps) {
            const FrameMsgRendered rendered = {kStep};
            FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
        }
    }
    // Live rows in the list's sibling order, not in order of age; the takeover test relies on this
    // to find the new skill in the old row's place.
    std::vector<uint32_t> Rows() const {
        std::vector<uint32_t> rows;
        const uint32_t list = FrameGetChild(m_monitor, GM_DMG_CHILD_LIST);
        for (uint32_t row = FrameGetRelative(list, FRAME_REL_FIRST, 0); row; row = FrameGetRelative(list, FRAME_REL_NEXT, row))
            if (Alive(row))
                rows.push_back(row);
        return rows;
    }
    static GmDmgMonitorItemState State(uint32_t row) {
        GmDmgMonitorItemState state = {};
        EXPECT_TRUE(GmDmgMonitorItemGetState(row, &state));
        return state;
    }
    std::vector<uint32_t> RowSkills() const {
        std::vector<uint32_t> skills;
        for (uint32_t row : Rows())
            skills.push_back(State(row).skill);
        return skills;
    }
    // Only the first n entries are copied, so the unused zeros at the end of the array never reach
    // a comparison.
    static std::vector<uint32_t> GuideSkills() {
        uint32_t skills[HELP_GUIDE_RECENT_SKILLS] = {};
        const unsigned n = HelpGuideGetSkills(skills);
        return std::vector<uint32_t>(skills, skills + n);
    }

    uint32_t m_monitor = 0;
    // The lowest ids from 1 up that have a table row and a nonzero text[0]. An entry stays 0 if
    // fewer than three are found, and 0 means no skill to the monitor.
    uint32_t m_skills[3] = {};
};

TEST_F(GmDmgMonitorTest, ThreeHitsOfOneSkillShowOneRowCountingThree) {
    Make(3);
    const uint32_t a = m_skills[0];
    ASSERT_TRUE(a);
    Hit(a, 10);
    ASSERT_EQ(Rows().size(), 1u);
    const uint32_t count = FrameGetChild(Rows()[0], GM_DMG_ITEM_CHILD_COUNT);
    EXPECT_FALSE(FrameIsShown(count)) << "hidden until a second hit";
    Hit(a, 20);
    Hit(a, 30);
    ASSERT_EQ(Rows().size(), 1u);
    const GmDmgMonitorItemState state = State(Rows()[0]);
    EXPECT_EQ(state.skill, a);
    EXPECT_EQ(state.hits, 3u);
    EXPECT_EQ(state.amount, 60u) << "the amounts add up";
    EXPECT_TRUE(FrameIsShown(count));
    EXPECT_EQ(TextOf(count), "55319(1=3)");
    EXPECT_EQ(TextOf(FrameGetChild(Rows()[0], GM_DMG_ITEM_CHILD_NAME)), std::to_string(ConstSkillGet(a)->text[0]));
    EXPECT_EQ(GuideSkills(), std::vector<uint32_t>{a}) << "the help guide saw the skill";
}

TEST_F(GmDmgMonitorTest, DamageWithoutAKnownSkillChangesNothing) {
    Make(3);
    LogCapture log;
    for (uint32_t skill : {0u, (uint32_t)SKILLS, 0xFFFFFFFFu})
        Hit(skill);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(GuideSkills().empty());
    EXPECT_EQ(g_logged.size(), 2u) << "the two skills past the table are logged, skill 0 is none";
}

TEST_F(GmDmgMonitorTest, WhenMoreSkillsHitThanRowsFitTheRowThatAgedLongestIsTakenOver) {
    // Two whole rows fit; the remaining half gives no room for a third.
    Make(2.5f);
    const uint32_t a = m_skills[0], b = m_skills[1], c = m_skills[2];
    Hit(a);
    Hit(a);
    // When c arrives, a's row has aged 2 s and b's 1 s. Both are still short of fading, so no row
    // is empty and one has to be taken over. The two hits on a make the later count of 1 proof of
    // a reset.
    Rendered(1);
    Hit(b);
    Rendered(1);
    Hit(c, 7);
    EXPECT_EQ(RowSkills(), (std::vector<uint32_t>{c, b})) << "a's row aged longest";
    const GmDmgMonitorItemState taken = State(Rows()[0]);
    EXPECT_EQ(taken.hits, 1u) << "the count starts again";
    EXPECT_EQ(taken.amount, 7u);
    EXPECT_FLOAT_EQ(taken.age, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Rows()[0], GM_DMG_ITEM_CHILD_COUNT)));
    // A smaller monitor keeps the rows that fit, from the start.
    Resize(1.2f);
    EXPECT_EQ(RowSkills(), std::vector<uint32_t>{c});
}

TEST_F(GmDmgMonitorTest, RowsFadeAfterTheirTimeUnlessHoveredOrTheCharacterIsDead) {
    const struct Case {
        const char* what;
        bool observer, dead, hovered, fades;
    } cases[] = {
        {"alive, not hovered", false, false, false, true},
        {"the icon under the pointer", false, false, true, false},
        {"the controlled character dead", false, true, false, false},
        {"an observer whose view is of a dead character", true, true, false, true},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh monitor, so no row or age carries over from the case before.
        Make(3);
        s_observer = c.observer;
        s_dead = c.dead;
        Hit(m_skills[0]);
        ASSERT_EQ(Rows().size(), 1u);
        const uint32_t row = Rows()[0];
        // Set after the hit, because the icon exists only once the row does.
        s_focus = c.hovered ? FrameGetChild(row, GM_DMG_ITEM_CHILD_ICON) : 0;
        ASSERT_TRUE(!c.hovered || s_focus) << "the row has its icon";
        Rendered(4.75f);
        EXPECT_FLOAT_EQ(State(row).opacity, 1) << c.what << ": shown for 4.75 s";
        // Brings the row to 4.85 s, where a fading row is already partly transparent; the next
        // 0.25 s takes it to 5.1 s, past the end of the fade.
        Rendered(0.1f);
        EXPECT_EQ(State(row).opacity < 1, c.fades) << c.what;
        Rendered(0.25f);
        EXPECT_EQ(State(row).skill == 0, c.fades) << c.what << ": faded out, the row is empty";
        if (c.fades) {
            // The empty row takes the next skill.
            Hit(m_skills[1]);
            // The same frame id shows that the emptied row is reused, although the monitor has
            // room for two more.
            EXPECT_EQ(Rows(), std::vector<uint32_t>{row}) << c.what;
            EXPECT_EQ(State(row).skill, m_skills[1]);
            EXPECT_FLOAT_EQ(State(row).opacity, 1);
        }
        // Destroyed here because the next Make overwrites m_monitor, and TearDown would reach only
        // the last monitor.
        FrameDestroy(m_monitor);
        FrameLayoutPass();
    }
}

TEST_F(GmDmgMonitorTest, AMonitorWithoutRoomForARowDropsTheHit) {
    // Created without Make, which would give the frame a size and lay it out.
    m_monitor = FrameCreate(0, 0, GM_CONTROL_DAMAGE_MONITOR, GmDmgMonitorProc, nullptr, nullptr);
    Hit(m_skills[0]); // never laid out: its height is 0
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(GuideSkills(), std::vector<uint32_t>{m_skills[0]}) << "the help guide still hears of the skill";
    Resize(0.5f);
    Hit(m_skills[1]);
    EXPECT_TRUE(Rows().empty());
    Resize(1);
    Hit(m_skills[1]);
    // Exactly one row's height is enough for a row. Only the hit after the resize shows; the
    // dropped ones are not replayed.
    EXPECT_EQ(RowSkills(), std::vector<uint32_t>{m_skills[1]}) << "the next layout that fits a row shows later hits";
}

TEST_F(GmDmgMonitorTest, TheIconPopsFromEightToFortyEightAndSettlesAtThirtyTwo) {
    Make(3);
    Hit(m_skills[0]);
    ASSERT_EQ(Rows().size(), 1u);
    const uint32_t icon = FrameGetChild(Rows()[0], GM_DMG_ITEM_CHILD_ICON);
    ASSERT_TRUE(icon) << "the icon floater";
    const struct {
        float at, scale;
    } samples[] = {{0, 8}, {0.05f, 48}, {0.1f, 46}, {0.15f, 32}, {1, 32}};
    float now = 0;
    for (const auto& s : samples) {
        // The samples hold absolute times while a tick carries the time since the last one: 0.05 s
        // three times, then 0.85 s. The sample at 0 sends no tick and reads the starting scale.
        const FrameMsgTick tick = {s.at - now, s.at - now};
        if (s.at > now)
            FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
        now = s.at;
        GmEffectFloaterValues v = {};
        ASSERT_TRUE(GmEffectFloaterGetValues(icon, &v));
        EXPECT_NEAR(v.scale, s.scale, 1e-3) << s.at << " s";
        EXPECT_FLOAT_EQ(v.x, 16);
        EXPECT_FLOAT_EQ(v.y, 16);
        EXPECT_FLOAT_EQ(v.opacity, 1);
        EXPECT_NEAR(v.duration, 2.25f, 1e-5);
    }
}

} // namespace GmDmgMonitorTestLocal
