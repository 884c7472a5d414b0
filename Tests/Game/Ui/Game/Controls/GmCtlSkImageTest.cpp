// The skill icon: its border, colour, combo and weapon rules as tables, and the icon over
// the frame system: which overlay children its messages make and remove, the precedence
// among them, the requirement overlay with and without the warning style, skill ids past
// the table, and the download placeholder while the art is missing.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Game/Ui/Game/GmSkHelpers.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

namespace GmCtlSkImageTestLocal {

// The rule tests pass hand-made skill rows straight to the icon's functions and compare the
// answers with tables. The fixture tests run a real icon frame instead: SetUp fills the skill rows
// and installs a table of replacement sources, a test then creates the icon and sends it messages,
// and the outcome is read from which child frames exist and are shown. The replacement sources
// answer from variables in this namespace, so a test can change the world under a live icon, but
// the icon notices only with its next message.
ConstSkillData MakeRow(uint32_t type, uint32_t profession, bool elite) {
    ConstSkillData row = {};
    row.type = type;
    row.profession = (uint8_t)profession;
    row.flags = elite ? SKILLFLAG_ELITE : 0;
    return row;
}

// Without the typed style only elite matters: 8, or 9 for elite. With it each kind has an even
// geoset and its elite form is one higher. Type 6 also looks at the profession, so profession 3
// gives 2 and 3 while profession 10 gives 10 and 11; types 14 and 25 share 6 and 7.
TEST(GmCtlSkImageRules, BorderGeosetsByTypeEliteAndStyle) {
    const struct {
        uint32_t type, profession;
        bool elite;
        uint32_t plain, typed;
    } cases[] = {{8, 1, false, 8, 0},   {8, 1, true, 9, 1},   {6, 3, false, 8, 2}, {6, 3, true, 9, 3},
                 {6, 10, false, 8, 10}, {6, 10, true, 9, 11}, {4, 2, false, 8, 4}, {4, 2, true, 9, 5},
                 {14, 1, false, 8, 6},  {14, 1, true, 9, 7},  {25, 10, true, 9, 7}};
    for (const auto& c : cases) {
        const ConstSkillData row = MakeRow(c.type, c.profession, c.elite);
        EXPECT_EQ(GmCtlSkImageGeoset(&row, 0), c.plain) << "type " << c.type << " elite " << c.elite;
        EXPECT_EQ(GmCtlSkImageGeoset(&row, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER), c.typed)
            << "type " << c.type << " profession " << c.profession << " elite " << c.elite;
    }
    // A null row falls back to the plain border 8 even though the typed style is asked for.
    EXPECT_EQ(GmCtlSkImageGeoset(nullptr, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER), 8u) << "no skill";
    // Geosets do not lie in the art in their own order. Geoset 0 is cell 4 and the plain border,
    // geoset 8, is cell 0, so a geoset must go through this mapping before it is used as a cell.
    const uint32_t cells[GM_CTL_SK_GEOSETS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    for (uint32_t k = 0; k < GM_CTL_SK_GEOSETS; ++k)
        EXPECT_EQ(GmCtlSkImageGeosetCell(k), cells[k]) << "geoset " << k;
}

// As with the borders, type 6 splits by profession: 1 and 10 give different colours.
TEST(GmCtlSkImageRules, TypeColours) {
    const struct {
        uint32_t type, profession, colour;
    } cases[] = {{4, 1, 0xFFE93DB5}, {6, 1, 0xFFA8D438}, {6, 10, 0xFFBE9F49}, {8, 1, 0xFFDFB13E}, {14, 1, 0xFF4E9C49}};
    for (const auto& c : cases) {
        const ConstSkillData row = MakeRow(c.type, c.profession, false);
        EXPECT_EQ(GmCtlSkImageTypeColour(&row, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER), c.colour) << "type " << c.type;
        // Without the typed style the type is ignored, and all five rows must give the same
        // colour.
        EXPECT_EQ(GmCtlSkImageTypeColour(&row, 0), 0xFFC3C1BBu);
    }
    // No skill gives opaque white, which differs from the colour an untyped skill gets.
    EXPECT_EQ(GmCtlSkImageTypeColour(nullptr, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER), 0xFFFFFFFFu);
}

// Inputs: adrenaline, unavailable, active, recharge, requirements failed, glow wanted.
TEST(GmCtlSkImageRules, OverlayPrecedence) {
    // Unavailable beats everything, then recharge beats active. Adrenaline yields to unavailable
    // and to an active overlay that really shows. In the second row active is set but the recharge
    // hides it, so adrenaline stays; in the third there is no recharge, active shows and
    // adrenaline goes. The glow needs to be wanted, with no overlay showing and no failed
    // requirement.
    const struct {
        bool a, u, act, rc, reqFailed, glow;
        bool showA, showU, showAct, showRc, readyGlow;
    } cases[] = {
        {true, true, true, true, false, true, false, true, false, false, false},
        {true, false, true, true, false, false, true, false, false, true, false},   // adrenaline beside the sweep
        {true, false, true, false, false, false, false, false, true, false, false}, // active hides adrenaline
        {false, false, false, false, false, true, false, false, false, false, true},
        {false, false, false, false, true, true, false, false, false, false, false}, // a failed requirement
        {false, false, false, true, false, true, false, false, false, true, false},
        {false, false, false, false, false, false, false, false, false, false, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        // The record is filled by position, so the order of its members matters here. The one
        // requirement column feeds two neighbouring inputs, which therefore change together in
        // every row.
        GmCtlSkPrecedenceIn in = {c.a, c.u, c.act, c.rc, c.reqFailed, c.reqFailed, c.glow};
        const GmCtlSkPrecedenceOut out = GmCtlSkImagePrecedence(in);
        EXPECT_EQ(out.showAdrenaline, c.showA) << "case " << i;
        EXPECT_EQ(out.showUnavailable, c.showU) << "case " << i;
        EXPECT_EQ(out.showActive, c.showAct) << "case " << i;
        EXPECT_EQ(out.showRecharge, c.showRc) << "case " << i;
        EXPECT_EQ(out.readyGlow, c.readyGlow) << "case " << i;
        ++i;
    }
}

TEST(GmCtlSkImageRules, WeaponImagesAndItemTypes) {
    // The mask 0xB9 has an image of its own, as has 0x46, and together they make 0xFF, which takes
    // the image of 0xB9. A single bit gets its own image, except 0x4, which shares image 9 with
    // the empty mask.
    const struct {
        uint32_t compat, image;
    } images[] = {{0xB9, 4}, {0xFF, 4}, {0x46, 5}, {0x1, 0},  {0x2, 1}, {0x8, 2},
                  {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}, {0x4, 9}, {0x0, 9}};
    for (const auto& c : images)
        EXPECT_EQ(GmCtlSkImageWeaponImage(c.compat), c.image) << std::hex << c.compat;
    // Each item type maps to one bit of the same kind of mask. Types 22 and 26 share 0x4, and a
    // type that is no weapon gives 0, which matches no mask.
    const struct {
        uint32_t type, bit;
    } types[] = {{2, 0x1},  {5, 0x2},   {15, 0x10}, {22, 0x4}, {26, 0x4}, {27, 0x80},
                 {32, 0x8}, {35, 0x20}, {36, 0x40}, {0, 0},    {3, 0},    {37, 0}};
    for (const auto& c : types)
        EXPECT_EQ(GmCtlSkImageWeaponBit(c.type), c.bit) << "item type " << c.type;
}

// The first argument is the target's combo state and the second its flags; each adds its own bits.
// State 1 gives 0x2 and flag 128 gives 0x8, together 0xA.
TEST(GmCtlSkImageRules, ComboLinks) {
    EXPECT_EQ(GmCtlSkImageSatisfiedConditions(3, 0), 0x1u);
    EXPECT_EQ(GmCtlSkImageSatisfiedConditions(1, 128), 0xAu);
    EXPECT_EQ(GmCtlSkImageSatisfiedConditions(2, 2048), 0x14u);
    EXPECT_EQ(GmCtlSkImageSatisfiedConditions(0, 0), 0u);
    // When several conditions are set, one link is chosen by rank and not by bit order: 0x6 gives
    // the link of 0x2, 0x5 that of 0x4, and 0x9 that of 0x1. No condition gives 6.
    const uint32_t required[][2] = {{0x2, 1}, {0x6, 1}, {0x4, 2},  {0x5, 2}, {0x1, 0},
                                    {0x9, 0}, {0x8, 3}, {0x10, 4}, {0, 6}};
    for (const auto& c : required)
        EXPECT_EQ(GmCtlSkImageRequiredLink(c[0]), c[1]) << std::hex << c[0];
    // The provided link depends on the type here, so one row is reused and only its type changes.
    // Type 14 gives 6, the same number that an empty requirement gives.
    ConstSkillData row = MakeRow(6, 1, false);
    EXPECT_EQ(GmCtlSkImageProvidedLink(row), 3u);
    row.type = 4;
    EXPECT_EQ(GmCtlSkImageProvidedLink(row), 4u);
    row.type = 25;
    EXPECT_EQ(GmCtlSkImageProvidedLink(row), 5u);
    row.type = 14;
    EXPECT_EQ(GmCtlSkImageProvidedLink(row), 6u);
}

// ---- the icon over the frame system -------------------------------------------------------------------
constexpr uint32_t kSelf = 11, kFoe = 22;
// The ids must stay consecutive and in the order of s_skills, because TestRow finds a row by
// subtracting kComboSkill.
constexpr uint32_t kComboSkill = 100, kAxeSkill = 101, kPlainSkill = 102, kMissingArt = 103;
ConstSkillData s_skills[4];
uint32_t s_targetCombo = 0;
// Item type 2 gives weapon bit 0x1, which the axe skill's mask 0x2 does not contain.
uint32_t s_weaponType = 2;
bool s_hasArt = true;

// Ids outside 100 to 103 have no row. That covers skill 0, which a test uses to empty the icon,
// and SKILLS, which is past the table.
const ConstSkillData* TestRow(uint32_t skill) {
    return skill >= kComboSkill && skill <= kMissingArt ? &s_skills[skill - kComboSkill] : nullptr;
}

GmCtlSkImageSources TestSources() {
    // Starting from the real sources keeps every entry filled; entries not replaced below still
    // call the real functions.
    GmCtlSkImageSources s = GmCtlSkImageRealSources();
    s.skillRow = TestRow;
    s.controlledAgent = [] { return kSelf; };
    s.target = [] { return kFoe; };
    s.agentValid = [](uint32_t agent) { return agent == kSelf || agent == kFoe; };
    // Only the foe answers 3; every other agent, the controlled one included, answers 1.
    s.allegiance = [](uint32_t agent) -> uint32_t { return agent == kFoe ? 3 : 1; };
    s.comboState = [](uint32_t) { return s_targetCombo; };
    s.agentFlags = [](uint32_t) -> uint32_t { return 0; };
    s.isObserver = [] { return false; };
    s.useAltAssets = [] { return false; };
    s.weaponType = [](uint32_t, uint32_t* type) {
        *type = s_weaponType;
        return true;
    };
    // Every agent has inventory 5. The equipment message in the weapon test carries the same
    // number first, which ties the message to the icon's agent.
    s.inventoryOfAgent = [](uint32_t) -> uint32_t { return 5; };
    s.archiveHas = [](uint32_t) { return s_hasArt; };
    return s;
}

class GmCtlSkImageTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        // The rows are shared by all tests, so each is rebuilt from zero before the special fields
        // are set; the other order would wipe them.
        for (auto& row : s_skills)
            row = MakeRow(14, 1, false);
        s_skills[0].flags2[0] = 0x2; // needs a target in combo state 1
        s_skills[1].flags2[1] = 0x2; // axe attack
        // Only this row gets an icon file. The others keep 0, so they have no art that could be
        // missing.
        s_skills[3].icon = 424243;
        for (uint32_t i = 0; i < 4; ++i)
            s_skills[i].skillId = kComboSkill + i;
        s_targetCombo = 0;
        s_weaponType = 2;
        s_hasArt = true;
        m_sources = TestSources();
        // The icon's code is given the address of a fixture member, so TearDown has to take it
        // away before the fixture is gone.
        GmCtlSkImageSetSourcesForTests(&m_sources);
    }
    void TearDown() override {
        // The icon goes while the replacement sources are still installed, so nothing it does on
        // the way out reaches the real ones. The check allows for tests that made no icon or
        // already lost it.
        if (m_icon && FrameIsValid(m_icon))
            FrameDestroy(m_icon);
        GmCtlSkImageSetSourcesForTests(nullptr);
        GmHudTest::TearDown();
    }
    uint32_t Icon(uint32_t styles) {
        m_icon = FrameCreate(0, styles, 1, GmCtlSkImageProc, nullptr, nullptr);
        FrameMove(m_icon, FrameVec2{10, 10}, FrameVec2{56, 56});
        // The layout pass gives the icon its 56 x 56 size before the first message arrives.
        FrameLayoutPass();
        return m_icon;
    }
    void Send(uint32_t msg, const void* value) { FrameSendMessage(m_icon, msg, (void*)value, nullptr); }
    void SendWord(uint32_t msg, uint32_t value) {
        // The skill message carries a pointer to the id, while the other word messages carry the
        // value in the pointer itself. Mixing the two up would make the icon read an address as a
        // value, or the reverse.
        if (msg == GM_CTL_SK_IMAGE_MSG_SKILL)
            Send(msg, &value);
        else
            Send(msg, (const void*)(uintptr_t)value);
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_icon, code); }
    // A child can exist and still be hidden by the precedence rules, so this asks for both. Tests
    // use Child alone where the overlay must be gone altogether.
    bool Shown(int32_t code) const { return Child(code) && FrameIsShown(Child(code)); }
    GmCtlSkRequirementsMsg Requirements() const {
        GmCtlSkRequirementsMsg m = {};
        // Sending the same record back answers "unchanged": read it by trying each field.
        const uint32_t req = Child(GM_CTL_SK_OVERLAY_REQUIREMENTS);
        // The overlay answers through this pointer, so the variable starts at 0. Only the failed
        // field of the result is filled in; callers must first make sure that the child exists.
        uint32_t failed = 0;
        FrameSendMessage(req, GM_CTL_SK_MSG_SET, &failed, nullptr);
        m.failed = failed;
        return m;
    }
    GmCtlSkImageSources m_sources = {};
    uint32_t m_icon = 0;
};

TEST_F(GmCtlSkImageTest, AdrenalineFillsUntilTheChargeReachesTheCost) {
    Icon(0);
    // The charge comes first and the cost second: 5 of 10 gives a ratio of exactly 0.5, which a
    // float holds without rounding, so a plain comparison is enough.
    const GmCtlSkImageCharge half = {5, 10}, full = {10, 10};
    Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE, &half);
    ASSERT_TRUE(Child(GM_CTL_SK_OVERLAY_ADRENALINE));
    GmCtlSkFill fill = {};
    FrameSendMessage(Child(GM_CTL_SK_OVERLAY_ADRENALINE), GM_CTL_SK_MSG_GET_FILL, &fill, nullptr);
    EXPECT_EQ(fill.ratio, 0.5f);
    Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE, &full);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_ADRENALINE)) << "charge equal to cost removes the fill";
    // The fill is put back first, so that its absence after the null message is due to that
    // message.
    Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE, &half);
    Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE, nullptr);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_ADRENALINE));
    EXPECT_ASSERT_DEATH(Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE_TIMER, nullptr),
                        "Clearing the adrenaline timer on a skill image is currently not supported.");
}

TEST_F(GmCtlSkImageTest, KeyLabelsComeAndGo) {
    Icon(0);
    SendWord(GM_CTL_SK_IMAGE_MSG_KEY, 50);
    ASSERT_TRUE(Child(GM_CTL_SK_OVERLAY_KEY));
    EXPECT_EQ(GmCtlSkKeyLabelImage(50), 1);
    SendWord(GM_CTL_SK_IMAGE_MSG_KEY, GM_CTL_SK_KEY_NONE);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_KEY)) << "117 removes the label";
    // 117 is the highest value accepted and means no key; 118 is the first that trips the
    // assertion.
    EXPECT_ASSERT_DEATH(SendWord(GM_CTL_SK_IMAGE_MSG_KEY, 118), "key <= KEYS");
}

TEST_F(GmCtlSkImageTest, FlagsMakeAndRemoveTheirChildren) {
    Icon(0);
    const struct {
        uint32_t msg;
        int32_t child;
    } flags[] = {{75, GM_CTL_SK_OVERLAY_DISABLED}, {79, GM_CTL_SK_OVERLAY_MARK}, {81, GM_CTL_SK_OVERLAY_HOVER},
                 {83, GM_CTL_SK_OVERLAY_IN_USE},   {85, GM_CTL_SK_OVERLAY_DROP}, {78, GM_CTL_SK_OVERLAY_UNAVAILABLE},
                 {82, GM_CTL_SK_OVERLAY_ACTIVE}};
    for (const auto& f : flags) {
        // Each flag is cleared before the next is set, so no overlay can influence another.
        // Existence is checked and not visibility.
        SendWord(f.msg, 1);
        EXPECT_TRUE(Child(f.child)) << "message " << f.msg;
        SendWord(f.msg, 0);
        EXPECT_FALSE(Child(f.child)) << "message " << f.msg;
    }
}

TEST_F(GmCtlSkImageTest, PrecedenceOverTheChildrenAndTheReadyGlow) {
    Icon(0);
    // The wish for the glow is sent only once. The icon remembers it, and the last check relies on
    // the glow coming back without a second message.
    SendWord(GM_CTL_SK_IMAGE_MSG_READY_GLOW, 1);
    EXPECT_TRUE(Child(GM_CTL_SK_OVERLAY_READY)) << "nothing else shows";
    const GmCtlSkTimeMsg sweep = {5, 20};
    Send(GM_CTL_SK_IMAGE_MSG_RECHARGE, &sweep);
    EXPECT_TRUE(Shown(GM_CTL_SK_OVERLAY_RECHARGE));
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_READY)) << "the sweep puts the glow away";
    SendWord(GM_CTL_SK_IMAGE_MSG_ACTIVE, 1);
    EXPECT_FALSE(Shown(GM_CTL_SK_OVERLAY_ACTIVE)) << "the sweep hides the active overlay";
    const GmCtlSkImageCharge charge = {1, 4};
    Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE, &charge);
    EXPECT_TRUE(Shown(GM_CTL_SK_OVERLAY_ADRENALINE)) << "beside the sweep: the active overlay is hidden";
    Send(GM_CTL_SK_IMAGE_MSG_RECHARGE, nullptr);
    EXPECT_TRUE(Shown(GM_CTL_SK_OVERLAY_ACTIVE));
    EXPECT_FALSE(Shown(GM_CTL_SK_OVERLAY_ADRENALINE)) << "hidden by the active overlay";
    // Now active, adrenaline and recharge are all set, so the unavailable flag that follows has
    // something to hide.
    Send(GM_CTL_SK_IMAGE_MSG_RECHARGE, &sweep);
    SendWord(GM_CTL_SK_IMAGE_MSG_UNAVAILABLE, 1);
    EXPECT_TRUE(Shown(GM_CTL_SK_OVERLAY_UNAVAILABLE));
    EXPECT_FALSE(Shown(GM_CTL_SK_OVERLAY_RECHARGE));
    EXPECT_FALSE(Shown(GM_CTL_SK_OVERLAY_ADRENALINE));
    // Clearing unavailable and active leaves the recharge and the adrenaline, which may show side
    // by side. Neither was sent again, so hidden overlays must have kept their state.
    SendWord(GM_CTL_SK_IMAGE_MSG_UNAVAILABLE, 0);
    SendWord(GM_CTL_SK_IMAGE_MSG_ACTIVE, 0);
    EXPECT_TRUE(Shown(GM_CTL_SK_OVERLAY_RECHARGE));
    EXPECT_TRUE(Shown(GM_CTL_SK_OVERLAY_ADRENALINE));
    Send(GM_CTL_SK_IMAGE_MSG_RECHARGE, nullptr);
    Send(GM_CTL_SK_IMAGE_MSG_ADRENALINE, nullptr);
    EXPECT_TRUE(Child(GM_CTL_SK_OVERLAY_READY)) << "back when all are gone";
}

TEST_F(GmCtlSkImageTest, WithTheWarningStyleAFailedComboShowsTheRequiredImageAndTheCover) {
    Icon(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    // The combo rule applies only to the controlled character, so the icon must belong to kSelf
    // before the skill can fail it.
    SendWord(GM_CTL_SK_IMAGE_MSG_AGENT, kSelf);
    SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, kComboSkill);
    ASSERT_TRUE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS));
    EXPECT_EQ(Requirements().failed, 1u) << "the target is not in combo state 1";
    s_targetCombo = 1;
    const uint32_t note = 0;
    // Changing the variable tells the icon nothing; this notification makes it look at the target
    // again. State 1 now supplies condition 0x2, which the skill asks for.
    Send(0x10000020, &note);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS)) << "satisfied: nothing to show";
}

TEST_F(GmCtlSkImageTest, WithoutTheWarningStyleTheRequiredImageShowsAndTheCoverNever) {
    Icon(0);
    SendWord(GM_CTL_SK_IMAGE_MSG_AGENT, kSelf);
    SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, kComboSkill);
    ASSERT_TRUE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS));
    // The combo is as unmet as in the test above, but without the style the overlay shows the
    // required image and its failed mark stays 0.
    EXPECT_EQ(Requirements().failed, 0u);
    s_targetCombo = 1;
    SendWord(GM_CTL_SK_IMAGE_MSG_AGENT, kFoe); // not the controlled character: no required combo
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS));
}

TEST_F(GmCtlSkImageTest, TheWeaponRuleFailsForAWeaponTheSkillDoesNotTake) {
    Icon(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    SendWord(GM_CTL_SK_IMAGE_MSG_AGENT, kSelf);
    // The axe skill takes mask 0x2, and only item type 5 gives that bit. Item type 2 gives 0x1,
    // and 0x1 & 0x2 is 0, so the overlay appears.
    const struct {
        uint32_t itemType;
        bool failed;
    } cases[] = {{5, false}, {2, true},  {15, true}, {22, true}, {26, true},
                 {27, true}, {32, true}, {35, true}, {36, true}};
    for (const auto& c : cases) {
        s_weaponType = c.itemType;
        // Going through skill 0 makes the next message a real change of skill, so the rule is
        // worked out afresh with the new weapon.
        SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, 0);
        SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, kAxeSkill);
        EXPECT_EQ(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS) != 0, c.failed) << "item type " << c.itemType;
    }
    s_weaponType = 2;
    const uint32_t equip[3] = {5, 0, 0};
    s_weaponType = 5;
    // The loop ends on item type 36 with the overlay up. The first word, 5, names the agent's
    // inventory, and the icon reads the weapon again with no new skill message.
    Send(0x100000ed, equip);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS)) << "the agent's inventory changed weapons";
}

TEST_F(GmCtlSkImageTest, ASkillPastTheTableGivesTheEmptyIconAndALogLine) {
    Icon(0);
    SendWord(GM_CTL_SK_IMAGE_MSG_AGENT, kSelf);
    SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, kComboSkill);
    ASSERT_TRUE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS));
    // Capturing starts after the valid skill is set, so the lines counted below come from the id
    // past the table.
    LogCapture log;
    SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, SKILLS);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_REQUIREMENTS)) << "the empty icon has no requirement";
    size_t lines = 0;
    // Adding the comparison counts matching lines. The expected text fixes SKILLS at 3433, so a
    // change of the table's size needs a change here.
    for (const std::string& line : g_logged)
        lines += line.find("GmCtlSkImage: skill 3433") != std::string::npos;
    EXPECT_EQ(lines, 1u) << "one line";
}

TEST_F(GmCtlSkImageTest, AnIconWhoseArtIsMissingShowsThePlaceholder) {
    // The answer is set before the skill is sent, so the icon never finds the art present.
    s_hasArt = false;
    Icon(0);
    SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, kMissingArt);
    // A little time has to pass before the placeholder is checked.
    Advance(0.05f);
    EXPECT_TRUE(Child(GM_CTL_SK_OVERLAY_DOWNLOAD));
    // The archive still answers no, but this skill has icon 0 and so nothing to wait for. The
    // placeholder must go at once, with no further time passing.
    SendWord(GM_CTL_SK_IMAGE_MSG_SKILL, kPlainSkill);
    EXPECT_FALSE(Child(GM_CTL_SK_OVERLAY_DOWNLOAD)) << "a new skill drops the placeholder";
}

} // namespace GmCtlSkImageTestLocal
