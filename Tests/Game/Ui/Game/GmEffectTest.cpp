// The effects bar: icons sorted into their groups (by skill type, status icons first),
// one icon per skill however many casters, the first instance of an icon made during the
// effect's broadcast handed over once, types without a group logged and last, an upkeep
// bar that shows upkeeps only; the size it asks for and the corner it fills from, and a
// bar offered no space at all.
#include "Tests/Game/Ui/Game/GmEffectTestSupport.h"

#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GmEffectTestLocal {

constexpr uint32_t kTypeHex = 3, kTypeWard = 19; // groups 9 and 10

TEST(GmEffectGroups, SkillTypesSortIntoTheirGroupsAndUnknownTypesIntoNone) {
    const struct {
        uint32_t type, group;
    } cases[] = {{8, 4},  {4, 5},  {22, 6},  {5, 7},  {10, 8}, {3, 9}, {19, 10}, {12, 11}, {6, 12},
                 {1, 13}, {29, 13}, {0, GM_EFFECT_GROUP_NONE}, {30, GM_EFFECT_GROUP_NONE},
                 {0xFFFFFFFF, GM_EFFECT_GROUP_NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(GmEffectGroupOfSkillType(c.type), c.group) << c.type;
}

TEST(GmEffectSize, TheBarAsksForLinesOfIconsThatFitItsShortSide) {
    const struct {
        float w, h, iconSize;
        unsigned n;
        float wantW, wantH;
    } cases[] = {
        {200, 52, 52, 7, 364, 52},   // one line fits across: one line of seven
        {200, 104, 52, 5, 156, 104}, // two lines across: three columns
        {52, 300, 52, 4, 52, 208},   // a tall bar: the same turned
        {200, 52, 40, 3, 120, 40},   // icons no larger than their size
        {40, 52, 52, 2, 40, 40},     // one icon fits along: the bar asks for one
        {52, 52, 52, 0, 52, 0},      // nothing to show: no line
        {0, 0, 52, 3, 1, 1},         // offered no space: one line of side 1
        {0.5f, 0.2f, 52, 2, 1, 1},
    };
    for (const auto& c : cases) {
        const FrameVec2 size = GmEffectCalcSize(c.w, c.h, c.iconSize, c.n);
        EXPECT_FLOAT_EQ(size.x, c.wantW) << c.w << " x " << c.h << ", " << c.n;
        EXPECT_FLOAT_EQ(size.y, c.wantH) << c.w << " x " << c.h << ", " << c.n;
    }
}

TEST_F(GmEffectTest, AnEffectOfAnEarlierGroupGoesBeforeLaterOnesAndAGroupKeepsItsOrderOfArrival) {
    s_types = {{100, kTypeWard}, {200, kTypeHex}, {300, kTypeHex}, {400, kTypeWard}};
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(100, 1));
    Effect(kSelf, Record(200, 2));
    Effect(kSelf, Record(300, 3));
    Effect(kSelf, Record(400, 4));
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{SkillCode(200), SkillCode(300), SkillCode(100), SkillCode(400)}));
    // Status icons stand before every skill effect: mission, percent, count.
    Count(kSelf, 3);
    Morale(kSelf, 90);
    Effect(kSelf, Record(GM_EFFECT_MISSION_SKILL, 5));
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{CTL_EFFECT_MISSION, CTL_EFFECT_PERCENT, CTL_EFFECT_COUNT,
                                                SkillCode(200), SkillCode(300), SkillCode(100), SkillCode(400)}));
}

TEST_F(GmEffectTest, ASecondEffectOfASkillAddsAnInstanceAndPlaysTheArrivalAgainInPlace) {
    s_types = {{200, kTypeHex}, {300, kTypeHex}};
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(200, 1, kCasterA));
    Effect(kSelf, Record(300, 2, kCasterA));
    const uint32_t icon = FrameGetChild(bar, SkillCode(200));
    Tick(0.6f); // both arrivals are over
    ASSERT_FALSE(FrameGetChild(icon, 1));
    Effect(kSelf, Record(200, 3, kCasterB));
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{SkillCode(200), SkillCode(300)}));
    EXPECT_EQ(State(icon).instanceCount, 2u);
    EXPECT_TRUE(FrameGetChild(icon, 1)) << "the arrival plays again";
}

TEST_F(GmEffectTest, AnIconMadeDuringTheEffectsBroadcastGetsItsFirstInstanceOnce) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(200, 1));
    const uint32_t icon = FrameGetChild(bar, SkillCode(200));
    ASSERT_TRUE(icon);
    const GmEffectSkillState state = State(icon);
    EXPECT_EQ(state.instanceCount, 1u);
    EXPECT_EQ(state.effectIds[0], 1u);
    // A new agent's list is handed over whole, both instances of one skill included.
    s_effects[kOther] = {Record(200, 7, kCasterA), Record(200, 8, kCasterB)};
    SetAgent(bar, kOther);
    EXPECT_EQ(State(FrameGetChild(bar, SkillCode(200))).instanceCount, 2u);
}

TEST_F(GmEffectTest, ASkillTypeWithoutAGroupIsLoggedAndSortsLast) {
    s_types = {{100, 0}, {200, 30}, {300, kTypeWard}};
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    LogCapture log;
    Effect(kSelf, Record(100, 1));
    Effect(kSelf, Record(200, 2));
    Effect(kSelf, Record(300, 3));
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{SkillCode(300), SkillCode(100), SkillCode(200)}));
    EXPECT_TRUE(Logged("GmEffect::ActivateEffect() ERROR: Skill type 0 could not be assigned to a sort group. "
                       "(Skill: 100) \n PLEASE REPORT THIS ERROR IN THE FORUMS!"));
    EXPECT_TRUE(Logged("Skill type 30 could not be assigned to a sort group. (Skill: 200)"));
}

TEST_F(GmEffectTest, ServerIdsBeyondTheIconCodesAreLoggedAndMakeNoIcon) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    const uint32_t upkeeps = Bar(kSelf, 100, 300, 400, 52, GM_EFFECT_STYLE_UPKEEP);
    LogCapture log;
    Effect(kSelf, Record(0x1000000, 1));
    Upkeep(kSelf, CharCliBuffSource{100, 0, 0x1000000, kOther});
    EXPECT_TRUE(Codes(bar).empty());
    EXPECT_TRUE(Codes(upkeeps).empty());
    EXPECT_TRUE(Logged("skill 16777216 is beyond the icons' codes"));
    EXPECT_TRUE(Logged("buff 16777216 is beyond the icons' codes"));
}

TEST_F(GmEffectTest, AnUpkeepBarShowsUpkeepsOnly) {
    s_upkeeps[kSelf] = {CharCliBuffSource{100, 0, 5, kOther}};
    s_count = 3;
    s_morale = 90;
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52, GM_EFFECT_STYLE_UPKEEP);
    Effect(kSelf, Record(200, 1));
    Count(kSelf, 4);
    Morale(kSelf, 80);
    Upkeep(kSelf, CharCliBuffSource{300, 0, 6, kOther});
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{CTL_EFFECT_UPKEEP_FIRST + 5, CTL_EFFECT_UPKEEP_FIRST + 6}));
    // The upkeep ends: its icon goes.
    const uint32_t gone[2] = {kSelf, 5};
    FrameBroadcastMessage(UI_MSG_BUFF_SOURCE_REMOVED, gone, nullptr);
    FrameLayoutPass();
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{CTL_EFFECT_UPKEEP_FIRST + 6}));
}

TEST_F(GmEffectTest, EffectsOfOtherAgentsAndHelpGuideSkillsByType) {
    HelpGuideContextCreate();
    s_types = {{100, 8}, {200, kTypeHex}};
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kOther, Record(300, 9));
    EXPECT_TRUE(Codes(bar).empty());
    Effect(kSelf, Record(100, 1));
    Effect(kSelf, Record(200, 2));
    uint32_t skills[HELP_GUIDE_RECENT_SKILLS] = {};
    const unsigned n = HelpGuideGetSkills(skills);
    EXPECT_EQ(std::vector<uint32_t>(skills, skills + n), std::vector<uint32_t>{200}) << "type 8 stays out of the help guide";
    HelpGuideContextDestroy();
}

// The bar fills from the corner of the screen edges it is aligned to.
TEST_F(GmEffectTest, ABarFillsFromTheCornerOfItsScreenEdges) {
    const struct {
        const char* where;
        float x, y, w, h;
        float firstX, firstY, secondX, secondY; // icons' lower-left corners, relative to the bar
    } cases[] = {
        {"top right, wide", 700, 900, 260, 52, 208, 0, 156, 0},
        {"top left, wide", 20, 900, 260, 52, 0, 0, 52, 0},
        {"lower left, tall", 20, 100, 52, 260, 0, 0, 0, 52},
        {"top left, tall", 20, 600, 52, 260, 0, 208, 0, 156},
        {"lower right, two lines", 700, 50, 260, 104, 208, 0, 156, 0},
    };
    for (const auto& c : cases) {
        const uint32_t bar = Bar(kSelf, c.x, c.y, c.w, c.h, GM_EFFECT_STYLE_FIXED);
        Effect(kSelf, Record(100, 1));
        Effect(kSelf, Record(200, 2));
        const FrameRect b = Rect(bar);
        const FrameRect first = Rect(FrameGetChild(bar, SkillCode(100)));
        const FrameRect second = Rect(FrameGetChild(bar, SkillCode(200)));
        EXPECT_FLOAT_EQ(first.right - first.left, 52) << c.where;
        EXPECT_FLOAT_EQ(first.left - b.left, c.firstX) << c.where;
        EXPECT_FLOAT_EQ(first.bottom - b.bottom, c.firstY) << c.where;
        EXPECT_FLOAT_EQ(second.left - b.left, c.secondX) << c.where;
        EXPECT_FLOAT_EQ(second.bottom - b.bottom, c.secondY) << c.where;
        FrameDestroy(bar);
        s_effects.clear();
    }
}

TEST_F(GmEffectTest, AFixedBarWantsTheOfferAndAnotherItsIconsLines) {
    const uint32_t fixed = Bar(kSelf, 100, 100, 200, 52, GM_EFFECT_STYLE_FIXED);
    const uint32_t sized = Bar(kSelf, 100, 300, 200, 52);
    for (uint32_t skill = 100; skill < 107; ++skill)
        Effect(kSelf, Record(skill, skill));
    const FrameVec2 offer = {200, 52};
    const FrameVec2 a = FrameCalcFitDims(fixed, offer), b = FrameCalcFitDims(sized, offer);
    EXPECT_FLOAT_EQ(a.x, 200);
    EXPECT_FLOAT_EQ(a.y, 52);
    EXPECT_FLOAT_EQ(b.x, 364);
    EXPECT_FLOAT_EQ(b.y, 52);
    // Smaller icons fit two lines across.
    const float size = 26;
    FrameSendMessage(sized, GM_EFFECT_MSG_ICON_SIZE, (void*)&size, nullptr);
    const FrameVec2 c = FrameCalcFitDims(sized, offer);
    EXPECT_FLOAT_EQ(c.x, 104);
    EXPECT_FLOAT_EQ(c.y, 52);
}

TEST_F(GmEffectTest, ABarOfferedNoSpaceAnswersAFiniteSizeAndLaysOut) {
    const uint32_t bar = Bar(kSelf, 100, 100, 0, 0, GM_EFFECT_STYLE_FIXED);
    const uint32_t sized = Bar(kSelf, 100, 300, 0, 0);
    for (uint32_t skill = 100; skill < 103; ++skill)
        Effect(kSelf, Record(skill, skill));
    const FrameVec2 want = FrameCalcFitDims(sized, FrameVec2{0, 0});
    EXPECT_TRUE(std::isfinite(want.x) && std::isfinite(want.y));
    // The layout of a bar that has no extent (a collapsed parent's).
    FrameMsgSize size = {0, 0, FrameRect{0, 0, 0, 0}};
    FrameDispatch(Frame::FromId(bar), FRAME_MSG_SIZE, &size, nullptr);
    FrameLayoutPass();
    FramePosition placed = {};
    FrameGetPosition(FrameGetChild(bar, SkillCode(102)), &placed);
    EXPECT_TRUE(std::isfinite(placed.left) && std::isfinite(placed.bottom));
    EXPECT_FLOAT_EQ(placed.right - placed.left, 1);
}

TEST_F(GmEffectTest, ANewAgentRebuildsTheIcons) {
    s_effects[kOther] = {Record(300, 9)};
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(100, 1));
    SetAgent(bar, kOther);
    FrameLayoutPass();
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{SkillCode(300)}));
    SetAgent(bar, 0);
    FrameLayoutPass();
    EXPECT_TRUE(Codes(bar).empty());
}

} // namespace GmEffectTestLocal
