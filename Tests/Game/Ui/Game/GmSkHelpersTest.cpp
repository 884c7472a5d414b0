// The skill helpers over made-up skill rows and client answers: the type labels as one
// table (every type plain and elite, the range flags under both settings of the concise
// preference, the attack and profession-and-title rules, the chapter-5 rule), the logged
// fall-backs and the assertions on rows that contradict themselves; the scaled numbers,
// the attribute line and the description block; seconds in quarters, with the server's
// bad values logged; the attribute and title ranks (a title track without a maximum
// gives 0); the map rules and sealed decks; and the target a hot key's skill goes to.
#include "Game/Ui/Game/GmSkHelpers.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstSealedDeck.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace GmSkHelpersTestLocal {

// kAgent is the agent the fakes report as controlled. The hot key test lists kAlly and kFoe in
// World::allegiance but never kStranger, so the validity answer for kStranger is false.
constexpr uint32_t kSkill = 40, kOther = 41, kAgent = 7, kAlly = 30, kFoe = 31, kStranger = 32;

// What the fake sources answer from. The defaults describe an unremarkable case: concise texts on,
// no deck seed, a map without a row, no targets and an empty hot key, so a test sets only what it
// is about. The fixture holds it by value and gtest builds a new fixture for each test, so no
// change outlives its test.
struct World {
    std::map<uint32_t, ConstSkillData> rows;
    std::map<uint32_t, ConstMissionClientData> maps;
    uint32_t concise = 1, seed = 0, mission = 100, profession = 1;
    bool chapter5 = false, callKey = false;
    std::map<uint32_t, int32_t> levels;
    bool hero = false;
    uint32_t title = 48, tier = 0, maximum = 10, tierFlags = 0, tierValue = 0;
    uint32_t hotKeySkill = 0;
    uint32_t manual = 0, automatic = 0;
    std::map<uint32_t, uint32_t> allegiance; // valid agents
    std::vector<std::string> uses;
    uint32_t madeManual = 0;
};
// The lambdas in s_fake capture nothing, so this pointer is their only way to the running test's
// World. It is null outside SetUp to TearDown, and an answer asked for then would dereference
// null.
World* s_world;

// The initialisers are matched to the members of GmSkSources by position. A member added or moved
// there needs its lambda at the same place here, and two neighbours of the same signature could be
// swapped without the compiler noticing.
const GmSkSources s_fake = {
    [](uint32_t skill) -> const ConstSkillData* {
        auto it = s_world->rows.find(skill);
        return it == s_world->rows.end() ? nullptr : &it->second;
    },
    [](uint32_t pref) { return pref == GM_SK_PREF_FLAG_CONCISE ? s_world->concise : 0u; },
    [](uint32_t pref) { return pref == GM_SK_PREF_VALUE_DECK_SEED ? s_world->seed : 0u; },
    [] { return s_world->chapter5; },
    [] { return s_world->mission; },
    [](uint32_t mission) -> const ConstMissionClientData* {
        auto it = s_world->maps.find(mission);
        return it == s_world->maps.end() ? nullptr : &it->second;
    },
    [] { return kAgent; },
    [](uint32_t agent, uint32_t attribute, int32_t* level) {
        auto it = s_world->levels.find(attribute);
        *level = it == s_world->levels.end() ? 0 : it->second;
        // A missing attribute gives level 0 and false, and so does every agent but kAgent as far
        // as the return value goes. For another agent the level may still have been written, so
        // the caller has to heed the result.
        return agent == kAgent && it != s_world->levels.end();
    },
    [](uint32_t) { return s_world->hero; },
    [](uint32_t* iterator) {
        // Titles 3 and the world's one are held.
        const uint32_t held[2] = {3, s_world->title};
        // The iterator is a plain index: 0 gives title 3, 1 gives the world's title, and from 2 on
        // the answer is 0xFFFFFFFF, the end. Since title 3 comes first, a search that stops at the
        // first held title does not find the world's one.
        return *iterator < 2 ? held[(*iterator)++] : 0xFFFFFFFFu;
    },
    [](uint32_t title, uint32_t* tier, uint32_t* maximum) {
        *tier = title == s_world->title ? s_world->tier : 99;
        *maximum = title == s_world->title ? s_world->maximum : 0;
        // A title other than the world's answers tier 99 and maximum 0. Tier 99 then reads as flag
        // 1 and value 0 in the next source, so asking about the wrong title cannot produce a
        // plausible rank.
        return true;
    },
    [](uint32_t tier, uint32_t* flags, uint32_t* value) {
        *flags = tier == s_world->tier ? s_world->tierFlags : 1;
        *value = tier == s_world->tier ? s_world->tierValue : 0;
        return true;
    },
    [](uint32_t agent) { return agent == kAgent ? s_world->profession : CHAR_PROFESSIONS; },
    [](uint32_t agent, uint32_t hotKey, uint32_t* skill) {
        *skill = agent == kAgent && hotKey == 2 ? s_world->hotKeySkill : 0;
        // Only hot key 2 of kAgent can hold a skill. With hotKeySkill at 0 the result is false,
        // which is how an empty key looks to the helpers.
        return *skill != 0;
    },
    [] { return s_world->callKey; },
    [] { return s_world->manual; },
    [] { return s_world->automatic; },
    [](uint32_t agent) { s_world->madeManual = agent; },
    [](uint32_t agent) { return agent == kAgent || s_world->allegiance.count(agent) != 0; },
    [](uint32_t agent) {
        auto it = s_world->allegiance.find(agent);
        // An agent that is not listed reads as 1, the same value the hot key test gives kAlly.
        // kAgent is never listed, so the user counts as friendly to itself.
        return it == s_world->allegiance.end() ? 1u : it->second;
    },
    [](uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t callFlag) {
        // One use becomes one string in the order agent, hot key, target, call flag: "7 2 31 0" is
        // agent 7 using key 2 on agent 31 without calling it. Comparing the whole vector also
        // catches a second use.
        s_world->uses.push_back(std::to_string(agent) + " " + std::to_string(hotKey) + " " + std::to_string(target) +
                                " " + std::to_string(callFlag));
        return 0u;
    },
};

class GmSkHelpersTest : public ::testing::Test {
protected:
    // s_world is set before the fakes are installed, so there is no moment at which a fake could
    // be asked without a world behind it.
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        s_world = &m_world;
        GmSkSetSourcesForTests(&s_fake);
    }
    // The order is the reverse of SetUp: the fakes are taken out before s_world is cleared, and
    // the prop context stops being the current one before it is destroyed.
    void TearDown() override {
        GmSkSetSourcesForTests(nullptr);
        s_world = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // A row of the given type and flags, no attribute, no title, every pair zero.
    ConstSkillData& Row(uint32_t skill, uint32_t type, uint32_t flags = 0) {
        // Row replaces the whole row, so calling it again for the same skill drops whatever a test
        // had set by hand. The reference it returns points into the map and stays valid when other
        // rows are added, which lets tests go on editing a row between calls.
        ConstSkillData row = {};
        row.skillId = skill;
        row.type = type;
        row.flags = flags;
        row.attribute = (uint8_t)GM_SK_ATTRIBUTE_NONE;
        row.barGroup = (uint8_t)GM_SK_TITLE_NONE;
        // SKILLS is one past the last skill id, so the row links to nothing until a test sets
        // linkedSkill.
        row.linkedSkill = SKILLS;
        // The ids differ so that an outline shows which text was chosen: the description tests
        // expect text[1], 70001, for the concise form and text[2], 70002, for the full one.
        row.text[0] = 70000;
        row.text[1] = 70001;
        row.text[2] = 70002;
        return m_world.rows[skill] = row;
    }
    // The combo state is the low byte of word12. Only that byte is replaced, so a target kind set
    // in the byte above survives, and combo has to stay below 256 or it would spill into it.
    static void SetAttack(ConstSkillData& row, uint32_t compat, uint32_t combo) {
        row.flags2[1] = compat;
        row.word12 = (row.word12 & ~0xFFu) | combo;
    }
    // The target kind is the second byte of word12: kind 3 is stored as 0x0300, and the combo byte
    // below is left alone. The shift binds tighter than the bitwise or, so it needs no brackets.
    static void SetTargetKind(ConstSkillData& row, uint32_t kind) { row.word12 = (row.word12 & ~0xFF00u) | kind << 8; }
    // Null becomes an empty string, so two coded texts can be compared by content, not by pointer,
    // even when one is missing.
    static std::u16string Coded(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

    PropContext* m_context = nullptr;
    World m_world;
};

// ---- labels ---------------------------------------------------------------------------------------
// Every type with no flag and with the elite flag (the types of one label show it either way).
TEST_F(GmSkHelpersTest, EveryTypeHasItsPlainAndEliteLabel) {
    // An elite label of 0 means the elite row is not tried; for types 1 and 23 it would be an
    // assertion, as a later test shows. Types 14 and 22 are absent because their label depends on
    // more than the type, and type 0 because it has none. Label 1 on types 17 and 18 stands for no
    // label.
    const struct {
        uint32_t type, plain, elite;
    } cases[] = {
        {1, 34036, 0},      {2, 931, 0},        {3, 956, 957},  {4, 948, 949},      {5, 946, 947},
        {6, 950, 951},      {7, 936, 937},      {8, 940, 941},  {9, 32224, 32225},  {10, 960, 961},
        {11, 32222, 32223}, {12, 952, 953},     {13, 52243, 0}, {15, 944, 945},     {16, 942, 943},
        {17, 1, 1},         {18, 1, 1},         {19, 923, 924}, {20, 938, 939},     {21, 958, 959},
        {23, 32219, 0},     {24, 32220, 32221}, {25, 954, 955}, {26, 38863, 39729}, {27, 36382, 36383},
        {28, 18450, 18451}, {29, 51773, 0},
    };
    for (const auto& c : cases) {
        Row(kSkill, c.type);
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), c.plain) << "type " << c.type;
        if (!c.elite)
            continue;
        Row(kSkill, c.type, SKILLFLAG_ELITE);
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), c.elite) << "elite type " << c.type;
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, true), c.type == 17 || c.type == 18 ? 1u : c.plain)
            << "plain leaves out elite, type " << c.type;
    }
}

TEST_F(GmSkHelpersTest, RangeFlagsShowOnlyInConciseTextsAndNeverInPlainOnes) {
    // Type 4 with elite and touch shows the three outcomes: 64889 with concise texts on, the
    // ordinary elite label 949 with them off, and 948 when a plain label is asked for, which drops
    // both flags. The type 6 variant is not a range flag: its elite label 92312 appears even with
    // concise at 0.
    const struct {
        uint32_t type, flags, concise;
        bool plain;
        uint32_t label;
    } cases[] = {
        {4, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, 1, false, 64889},
        {4, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, 0, false, 949},
        {4, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, 1, true, 948},
        {4, SKILLFLAG_TOUCH, 1, false, 64891},
        {4, SKILLFLAG_HALF_RANGE, 1, false, 64890},
        {4, SKILLFLAG_HALF_RANGE | SKILLFLAG_ELITE, 1, false, 71977},
        {5, SKILLFLAG_HALF_RANGE, 1, false, 64887},
        {5, SKILLFLAG_TOUCH | SKILLFLAG_ELITE, 1, false, 64886},
        {5, SKILLFLAG_HALF_RANGE | SKILLFLAG_ELITE, 0, false, 947},
        {7, SKILLFLAG_HALF_RANGE | SKILLFLAG_ELITE, 1, false, 82818},
        {7, SKILLFLAG_TOUCH, 1, false, 64885},
        {10, SKILLFLAG_HALF_RANGE, 1, false, 71979},
        {10, SKILLFLAG_TOUCH | SKILLFLAG_ELITE, 1, false, 64894},
        {6, SKILLFLAG_TYPE6_VARIANT, 1, false, 92313},
        {6, SKILLFLAG_TYPE6_VARIANT | SKILLFLAG_ELITE, 0, false, 92312},
        // Range flags on a type that ignores them are gone with the concise texts off.
        {3, SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE, 0, false, 956},
        {1, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, 1, true, 34036},
    };
    // The last two rows would be assertions if the flags were not removed first: type 3 refuses
    // range flags and type 1 refuses elite. Dropping the flags therefore has to come before the
    // checks on the row.
    for (const auto& c : cases) {
        m_world.concise = c.concise;
        Row(kSkill, c.type, c.flags);
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, c.plain), c.label)
            << "type " << c.type << " flags " << c.flags << " concise " << c.concise << " plain " << c.plain;
    }
}

TEST_F(GmSkHelpersTest, AttackSkillsReadTheirComboStateAndWeapons) {
    // compat is matched as a whole value, not bit by bit: 185 is 128 + 32 + 16 + 8 + 1 and has a
    // label of its own. The combo state chooses the label for compat 8, while 185 gives 919 for
    // combo 0 and combo 2 alike.
    const struct {
        uint32_t compat, combo, flags, label;
    } cases[] = {
        {8, 1, 0, 927},
        {8, 1, SKILLFLAG_ELITE, 928},
        {8, 2, 0, 929},
        {8, 3, SKILLFLAG_ELITE, 926},
        {185, 2, 0, 919},
        {185, 3, SKILLFLAG_ELITE, 920},
        {1, 0, 0, 913},
        {2, 0, SKILLFLAG_HALF_RANGE, 64883},
        {2, 0, SKILLFLAG_HALF_RANGE | SKILLFLAG_ELITE, 71973},
        {16, 0, SKILLFLAG_ELITE, 918},
        {32, 0, 0, 36630},
        {64, 0, SKILLFLAG_TOUCH, 71975},
        {64, 0, SKILLFLAG_TOUCH | SKILLFLAG_ELITE, 71974},
        {64, 0, 0, 36632},
        {70, 0, SKILLFLAG_ELITE, 40706},
        {128, 0, 0, 921},
        {185, 0, 0, 919},
        {255, 0, SKILLFLAG_ELITE, 912},
    };
    for (const auto& c : cases) {
        SetAttack(Row(kSkill, GM_SK_TYPE_ATTACK, c.flags), c.compat, c.combo);
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), c.label) << "compat " << c.compat << " combo " << c.combo;
    }
}

TEST_F(GmSkHelpersTest, ProfessionAndTitleSkillsGoByTitleFirst) {
    // Title 40 decides by itself: professions 2 and 8 both land on its pair 73526 and 73527. For
    // titles 48 and 5 the profession chooses, 2 giving 932 or 933 and 8 giving 934 or 935.
    const struct {
        uint32_t title, profession, flags, label;
    } cases[] = {
        {40, 2, 0, 73526}, {40, 8, SKILLFLAG_ELITE, 73527}, {48, 2, 0, 932}, {48, 2, SKILLFLAG_ELITE, 933},
        {48, 8, 0, 934},   {5, 8, SKILLFLAG_ELITE, 935},
    };
    for (const auto& c : cases) {
        ConstSkillData& row = Row(kSkill, GM_SK_TYPE_PROFESSION_TITLE, c.flags);
        row.barGroup = (uint8_t)c.title;
        row.profession = (uint8_t)c.profession;
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), c.label) << "title " << c.title << " profession " << c.profession;
    }
}

TEST_F(GmSkHelpersTest, Type29HasNoLabelOnlyInChapter5) {
    // The row stays the same for both halves of the test, so the change from 51773 to 1 can only
    // come from the chapter answer.
    Row(kSkill, 29);
    EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), 51773u);
    m_world.chapter5 = true;
    EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), 1u);
    EXPECT_EQ(Coded(GmSkGetTypeText(kSkill)), Coded(TextMakeCoded(1)));
}

TEST_F(GmSkHelpersTest, SkillsNoRuleDescribesLogTheirLineAndReadTheFallback) {
    // Each row just misses a rule: compat 3 joins two weapon bits that have no shared label,
    // compat 16 has no labels for combo states, compat 8 knows states 1 to 3 but not 4, and
    // profession 5 has no label without a title. The number in the log is the compat value in
    // hexadecimal, so 16 reads 0x0010.
    const struct {
        uint32_t type, compat, combo, profession;
        const char* line;
    } cases[] = {
        {0, 0, 0, 0, "GmSkHelpers: There is no string to describe skill 40's type."},
        {14, 3, 0, 0,
         "GmSkHelpers: There is no string to describe an attack skill with attackCompat flags of 0x0003. (skill 40)"},
        {14, 16, 1, 0,
         "GmSkHelpers: There is no string to describe an attack skill that provides combo state 1 and has attackCompat "
         "flags of 0x0010. (skill 40)"},
        {14, 8, 4, 0,
         "GmSkHelpers: There is no string to describe an attack skill that provides combo state 4 and has attackCompat "
         "flags of 0x0008. (skill 40)"},
        {22, 0, 0, 5,
         "GmSkHelpers: There is no string to describe a global skill that is associated with profession 5 and title "
         "48. "
         "(skill 40)"},
    };
    for (const auto& c : cases) {
        ConstSkillData& row = Row(kSkill, c.type);
        SetAttack(row, c.compat, c.combo);
        row.profession = (uint8_t)c.profession;
        LogCapture log;
        // The fallback is string 3, distinct from string 1, which means that a skill deliberately
        // has no label and is not logged.
        EXPECT_EQ(GmSkGetTypeStringId(kSkill, false), 3u) << c.line;
        EXPECT_EQ(g_logged, std::vector<std::string>{c.line});
    }
}

TEST_F(GmSkHelpersTest, RowsThatContradictThemselvesAreAssertions) {
    // The range rows rely on World::concise being 1 by default, since with it at 0 the range flags
    // are dropped before they are checked. The expected strings are the text of the asserted
    // expressions, so renaming skillFlags in the helpers means changing them here too.
    const struct {
        uint32_t type, flags;
        const char* expression;
    } cases[] = {
        {1, SKILLFLAG_ELITE, "!(skillFlags & SKILLFLAG_ELITE)"},
        {23, SKILLFLAG_ELITE, "!(skillFlags & SKILLFLAG_ELITE)"},
        {3, SKILLFLAG_HALF_RANGE, "!(skillFlags & SKILLFLAG_HALF_RANGE)"},
        {8, SKILLFLAG_TOUCH, "!(skillFlags & SKILLFLAG_TOUCH)"},
        {13, SKILLFLAG_TOUCH, "!(skillFlags & SKILLFLAG_TOUCH)"},
        {4, SKILLFLAG_HALF_RANGE | SKILLFLAG_TOUCH,
         "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))"},
    };
    for (const auto& c : cases) {
        Row(kSkill, c.type, c.flags);
        EXPECT_ASSERT_DEATH(GmSkGetTypeStringId(kSkill, false), c.expression) << "type " << c.type;
    }
}

// ---- texts ----------------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, AScaledPairShowsItsRangeInColourOnlyWhenItsEndsDiffer) {
    // a is the value at rank 0 and b the value at rank 15, with a straight line between them. For
    // 10 and 34 at rank 12 that is 10 + 24 * 12 / 15 = 29.2, shown as 29. For -20 and 10 it is -20
    // + 30 * 12 / 15 = 4, while the low end of -20 is raised to 0.
    const struct {
        int32_t a, b;
        uint32_t low, high;
        const char* number; // the number's own outline
        bool marked;
    } cases[] = {
        {10, 34, 0, 12, "859(1=10 2=29)", true}, {5, 5, 0, 12, "4(1=5)", false},
        {10, 34, 15, 15, "4(1=34)", true}, // one rank: a number, still marked
        {3, 3, 7, 7, "4(1=3)", false},           {-20, 10, 0, 12, "859(1=0 2=4)", true}, // never below 0
    };
    const std::string on = CodedOutline(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, u"<c=#8fff8f>")}));
    const std::string off = CodedOutline(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, u"</c>")}));
    for (const auto& c : cases) {
        TArray<char16_t> buffer;
        GmSkFormatScaledValue(&buffer, c.a, c.b, c.low, c.high);
        // The colour goes by whether a and b differ, not by whether two numbers are shown: 10 and
        // 34 at the single rank 15 print just 34 but keep the marks, while 5 and 5 over ranks 0 to
        // 12 get none.
        const std::string expected = c.marked ? on + " + " + c.number + " + " + off : c.number;
        EXPECT_EQ(CodedOutline(buffer.Data()), expected) << c.a << ".." << c.b;
    }
}

TEST_F(GmSkHelpersTest, TheDescriptionBlockJoinsLabelBodyAndAttributeLine) {
    ConstSkillData& row = Row(kSkill, 4);
    row.attribute = 3;
    row.duration0 = 5, row.duration15 = 5; // A
    row.scaleA0 = 1, row.scaleA15 = 1;     // B
    row.scaleB0 = 2, row.scaleB15 = 2;     // C
    const std::string attribute = "878(10=[" + std::to_string(ConstAttribGet(3)) + "])";
    // The values 1, 2 and 5 are all different so that swapped parameters show: in the body,
    // parameter 10 is the scaleA pair, 11 the scaleB pair and 12 the duration. Each pair has equal
    // ends, which keeps colour marks out of the expected outline.
    EXPECT_EQ(CodedOutline(GmSkFormatDescription(kSkill, 0, 12, false)),
              "876(10=[948] 11=[70002(10=[4(1=1)] 11=[4(1=2)] 12=[4(1=5)])] 12=[" + attribute + "])");
    EXPECT_EQ(CodedOutline(GmSkFormatDescription(kSkill, 0, 12, true)),
              "876(10=[948] 11=[70001(10=[4(1=1)] 11=[4(1=2)] 12=[4(1=5)])] 12=[" + attribute + "])");
    // No label: string 877 with the body and the attribute line.
    Row(kOther, 17).attribute = 3;
    // Type 17 has no label, so the body and the attribute line move up from parameters 11 and 12
    // to 10 and 11. The pairs of this row are zero and still print as 0.
    EXPECT_EQ(CodedOutline(GmSkFormatDescription(kOther, 0, 0, false)),
              "877(10=[70002(10=[4(1=0)] 11=[4(1=0)] 12=[4(1=0)])] 11=[" + attribute + "])");
}

TEST_F(GmSkHelpersTest, TheDescriptionFollowsTheConcisePreferenceAndTheTitleRanks) {
    ConstSkillData& row = Row(kSkill, 17);
    // With 0 at rank 0 and 15 at rank 15 the scaled value equals the rank, so the numbers in the
    // outline are the rank range itself: 0 to 12 for an attribute skill, and 7 alone when rank 7
    // is asked for.
    row.scaleA0 = 0, row.scaleA15 = 15; // B: the rank itself
    m_world.concise = 0;
    EXPECT_NE(CodedOutline(GmSkGetDescription(kSkill)).find("70002(10=[8(7="), std::string::npos);
    EXPECT_NE(CodedOutline(GmSkGetDescription(kSkill)).find("859(1=0 2=12)"), std::string::npos);
    m_world.concise = 1;
    EXPECT_NE(CodedOutline(GmSkGetDescription(kSkill)).find("70001("), std::string::npos);
    EXPECT_NE(CodedOutline(GmSkGetDescriptionAtRank(kSkill, 7)).find("4(1=7)"), std::string::npos);
    row.barGroup = 5; // a title skill reaches rank 15
    EXPECT_NE(CodedOutline(GmSkGetDescription(kSkill)).find("859(1=0 2=15)"), std::string::npos);
}

TEST_F(GmSkHelpersTest, TheAttributeLineNamesTheAttributeOrTheTitle) {
    Row(kSkill, 4);
    EXPECT_EQ(CodedOutline(GmSkGetAttributeText(kSkill)), "1") << "attribute 51";
    Row(kSkill, 8).attribute = 3;
    EXPECT_EQ(CodedOutline(GmSkGetAttributeText(kSkill)), "1") << "type 8";
    Row(kSkill, 4).attribute = 3;
    EXPECT_EQ(CodedOutline(GmSkGetAttributeText(kSkill)), "878(10=[" + std::to_string(ConstAttribGet(3)) + "])");
    ConstSkillData& title = Row(kSkill, 4);
    // Attribute 3 is set along with the title, so the expected title line shows that the title
    // wins when a row has both.
    title.attribute = 3;
    title.barGroup = 5;
    EXPECT_EQ(CodedOutline(GmSkGetAttributeText(kSkill)),
              "97702(10=[" + std::to_string(ConstTitleGetClientData(5)->text) + "])");
}

TEST_F(GmSkHelpersTest, SecondsReadInQuartersAndTheServersBadValuesAreLogged) {
    // Builds the outline of a one-character literal, which is how the fraction signs appear:
    // U+00BC is a quarter, U+00BD a half and U+00BE three quarters.
    const auto literal = [](char16_t c) {
        const char16_t text[2] = {c, 0};
        return CodedOutline(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, text)}));
    };
    // 0.2 seconds is 0.8 quarters and reads as one quarter. 0.1 is only 0.4 quarters but also
    // reads as one, so a short positive time never looks like none. Zero gives string 1 without a
    // log line, whereas negative, NaN and infinite values give the same string and are logged.
    const struct {
        float seconds;
        std::string text;
        bool logged;
    } cases[] = {
        {1.5f, "4(1=1) + " + literal(0x00BD), false},
        {0.2f, literal(0x00BC), false},
        {0.1f, literal(0x00BC), false},
        {2.75f, "4(1=2) + " + literal(0x00BE), false},
        {3.0f, "4(1=3)", false},
        {0.0f, "1", false},
        {-1.0f, "1", true},
        {std::nanf(""), "1", true},
        {INFINITY, "1", true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(CodedOutline(GmSkFormatSeconds(c.seconds)), c.text) << c.seconds;
        EXPECT_EQ(g_logged.size(), c.logged ? 1u : 0u) << c.seconds;
        if (c.logged && !g_logged.empty()) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test, and the rest of the message may be reworded freely.
            EXPECT_EQ(g_logged[0].rfind("GmSkHelpers: ", 0), 0u) << g_logged[0];
        }
    }
    // The number is held at 1000000000. Converting a float as large as 1e30 to an integer type
    // that cannot hold it is undefined in C++, so the limit has to apply before the conversion.
    EXPECT_EQ(CodedOutline(GmSkFormatSeconds(1e30f)), "4(1=1000000000)") << "a huge value stays a number";
}

// ---- ranks ----------------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, TheAttributeRankIsTheAgentsLevelNeverBelowZero) {
    Row(kSkill, 4).attribute = 3;
    m_world.levels[3] = 9;
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 9u);
    m_world.levels[3] = -2;
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u);
    // The new row loses its attribute while the level of attribute 3 stays in the world, so a 0
    // here comes from the row and not from the level of -2.
    Row(kSkill, 4);
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u) << "no attribute";
}

TEST_F(GmSkHelpersTest, TheTitleRankScalesTheTierToTheTrack) {
    Row(kSkill, 4).barGroup = 20;
    m_world.title = 20;
    m_world.tier = 6;
    m_world.maximum = 12;
    // On this track the value 2 gives rank 5 and 6 gives 15, that is 2.5 ranks a point. The value
    // 12 would come to 30 at that rate and is held at 15, the highest rank.
    const struct { uint32_t value, rank; } cases[] = {{0, 0}, {2, 5}, {6, 15}, {12, 15}};
    for (const auto& c : cases) {
        m_world.tierValue = c.value;
        EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), c.rank) << "tier value " << c.value;
    }
    // The loop leaves the tier value at 12, which just gave rank 15, so the 0 for a hero, and the
    // one below for a title that is not held, cannot come from the tier.
    m_world.hero = true;
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u) << "a hero";
    m_world.hero = false;
    m_world.title = 21;
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u) << "the title is not held";
}

TEST_F(GmSkHelpersTest, ATitleTrackWithoutMaximumGivesRankZeroLoggedOnce) {
    Row(kSkill, 4).barGroup = 20;
    m_world.title = 20;
    m_world.tierValue = 6;
    // The tier value is 6 and its flags are 0, so nothing but the maximum can bring the rank to 0.
    // Both calls run under one capture, and the second must add no line.
    m_world.maximum = 0;
    LogCapture log;
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u);
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u);
    EXPECT_EQ(g_logged, std::vector<std::string>{"GmSkHelpers: title 20 has a track maximum of 0"});
}

TEST_F(GmSkHelpersTest, ATierFlaggedAsRanklessGivesZeroAndIsLogged) {
    Row(kSkill, 4).barGroup = 20;
    m_world.title = 20;
    m_world.tierValue = 6;
    // The maximum keeps its default of 10 and the value is 6, so without the flag the rank would
    // not be 0.
    m_world.tierFlags = 1;
    LogCapture log;
    EXPECT_EQ(GmSkGetAttributeRank(kSkill, kAgent), 0u);
    EXPECT_EQ(g_logged.size(), 1u);
}

TEST_F(GmSkHelpersTest, ATitleRankOfAnotherAgentIsAnAssertion) {
    Row(kSkill, 4).barGroup = 20;
    // The agent check belongs to the title path: the title sources take no agent and answer for
    // the controlled one only, whereas attribute levels are asked for by agent.
    EXPECT_ASSERT_DEATH(GmSkGetAttributeRank(kSkill, kAgent + 1), "CharCliAgentGetControlled() == agentId");
}

// ---- availability ---------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, TheMapRulesRefuseSkills) {
    // Map type 1 refuses elites when figure13 is 0 but takes them when it is 20. Map flag 0x40000
    // refuses limited and map-refused skills, yet lets an elite through on a type 0 map.
    const struct {
        uint32_t mission, mapFlags, mapType, figure13, skillFlags;
        bool available;
    } cases[] = {
        {723, 0, 1, 0, SKILLFLAG_ELITE | SKILLFLAG_LIMITED, false}, // the map's elite rule comes first
        {723, 0, 0, 0, SKILLFLAG_ELITE | SKILLFLAG_LIMITED, true},
        {100, 0x40000, 0, 0, SKILLFLAG_LIMITED, false},
        {100, 0x40000, 0, 0, SKILLFLAG_MAP_REFUSED, false},
        {100, 0x40000, 0, 0, SKILLFLAG_ELITE, true},
        {100, 0, 0, 0, SKILLFLAG_LIMITED, true},
        {100, 0, 1, 0, SKILLFLAG_ELITE, false},
        {100, 0, 1, 20, SKILLFLAG_ELITE, true},
    };
    for (const auto& c : cases) {
        m_world.mission = c.mission;
        // Several cases share mission 100, so the map row is cleared first; otherwise the flags,
        // type or figure13 of the case before would carry over.
        ConstMissionClientData& map = m_world.maps[c.mission] = {};
        map.flags = c.mapFlags;
        map.type = c.mapType;
        map.figure13 = c.figure13;
        Row(kSkill, 4, c.skillFlags);
        EXPECT_EQ(GmSkIsAvailable(kSkill), c.available) << "map " << c.mission << " flags " << c.mapFlags;
    }
    // There is no row for skill 0, so it has to be accepted before any row is looked up.
    EXPECT_TRUE(GmSkIsAvailable(0)) << "no skill";
}

TEST_F(GmSkHelpersTest, ASealedDeckAllowsItsOwnSkillsAndJudgesALinkedSkillAsItsLink) {
    constexpr uint32_t kSeed = 12345, kProfession = 3;
    TArray<uint32_t> deck;
    // The pool is built from the same seed and profession the world answers with later, so its
    // first entry is a skill the helpers must find in the deck. The loop below then looks for the
    // lowest id that the same deck does not hold.
    ConstSealedDeckBuildPool(&deck, kSeed, SEALED_DECK_STANDARD_SIZE, kProfession, true);
    ASSERT_GT(deck.Count(), 0u);
    const uint32_t inDeck = deck.Data()[0];
    uint32_t outside = 1;
    while (outside < SKILLS && ConstSealedDeckBuild(outside, kSeed, kProfession, false))
        ++outside;
    ASSERT_FALSE(ConstSealedDeckBuild(outside, kSeed, kProfession, false));
    m_world.mission = 796;
    // An empty map row has type 0 and no flags, so the ordinary map rules refuse nothing and each
    // result below is the deck's own.
    m_world.maps[796] = {};
    m_world.profession = kProfession;
    Row(inDeck, 4).profession = kProfession;
    Row(outside, 4).profession = kProfession;
    EXPECT_TRUE(GmSkIsAvailable(outside)) << "no seed: every skill";
    m_world.seed = kSeed;
    EXPECT_TRUE(GmSkIsAvailable(inDeck));
    EXPECT_FALSE(GmSkIsAvailable(outside));
    // A stand-in with the link flag is judged as the skill it links.
    ConstSkillData& link = Row(outside, 4, SKILLFLAG_LINKED);
    // Row has just reset this skill, so its profession must be set again. The same id was refused
    // a moment ago, so being accepted now is due to the link to inDeck alone.
    link.profession = kProfession;
    link.linkedSkill = inDeck;
    EXPECT_TRUE(GmSkIsAvailable(outside));
    // An elite of another profession never is.
    Row(kOther, 4, SKILLFLAG_ELITE).profession = kProfession + 1;
    EXPECT_FALSE(GmSkIsAvailable(kOther));
    // Without a seed the sealed-deck map allows it.
    m_world.seed = 0;
    EXPECT_TRUE(GmSkIsAvailable(kOther));
}

// ---- hot keys -------------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, AHotKeysSkillGoesToTheTargetItsKindAccepts) {
    const struct {
        const char* name;
        uint32_t kind, manual, automatic;
        bool callKey;
        std::string use;
        uint32_t madeManual;
    } cases[] = {
        {"enemy skill, no manual target: the automatic one, made manual", GM_SK_TARGET_ENEMY, 0, kFoe, false,
         "7 2 31 0", kFoe},
        {"enemy skill, an ally picked by hand: the automatic foe", GM_SK_TARGET_ENEMY, kAlly, kFoe, false, "7 2 31 0",
         kFoe},
        {"enemy skill, a foe picked by hand", GM_SK_TARGET_ENEMY, kFoe, kAlly, true, "7 2 31 1", 0},
        {"enemy skill, nobody suits: the manual target as it is", GM_SK_TARGET_ENEMY, kAlly, kAlly, false, "7 2 30 0",
         0},
        {"enemy skill, no target at all", GM_SK_TARGET_ENEMY, 0, 0, false, "7 2 0 0", 0},
        {"enemy skill, a manual target without a view counts as none", GM_SK_TARGET_ENEMY, kStranger, 0, false,
         "7 2 0 0", 0},
        {"self skill, a foe picked by hand: the user", GM_SK_TARGET_SELF, kFoe, kFoe, false, "7 2 7 0", 0},
        {"ally skill, an ally picked by hand", GM_SK_TARGET_ALLY, kAlly, kFoe, false, "7 2 30 0", 0},
        {"ally skill, a foe picked by hand: the user", GM_SK_TARGET_ALLY, kFoe, 0, false, "7 2 7 0", 0},
        {"no target kind: target 0", GM_SK_TARGET_NONE, kFoe, kFoe, true, "7 2 0 1", 0},
    };
    // The value 3 marks a foe and 1 an ally. kStranger is left out on purpose, which makes it an
    // agent that is not valid.
    m_world.allegiance = {{kAlly, 1}, {kFoe, 3}};
    for (const auto& c : cases) {
        SetTargetKind(Row(kSkill, 4), c.kind);
        m_world.hotKeySkill = kSkill;
        m_world.manual = c.manual;
        m_world.automatic = c.automatic;
        m_world.callKey = c.callKey;
        // m_world lives through the whole loop, so the recorded uses and the target made manual
        // are cleared for each case; otherwise an earlier automatic target would show up in a case
        // that expects 0.
        m_world.uses.clear();
        m_world.madeManual = 0;
        EXPECT_EQ(GmSkUseHotKey(kAgent, 2), 0u) << c.name;
        EXPECT_EQ(m_world.uses, std::vector<std::string>{c.use}) << c.name;
        EXPECT_EQ(m_world.madeManual, c.madeManual) << c.name;
    }
}

TEST_F(GmSkHelpersTest, AnEmptyHotKeyOrASkillPastTheTableUsesNothing) {
    // The result is 0 both for an ignored key and for the fake's successful use, so it cannot tell
    // them apart. The check that uses is empty, which covers both calls, is the one that proves
    // nothing was used.
    EXPECT_EQ(GmSkUseHotKey(kAgent, 2), 0u);
    m_world.hotKeySkill = SKILLS;
    LogCapture log;
    EXPECT_EQ(GmSkUseHotKey(kAgent, 2), 0u);
    EXPECT_TRUE(m_world.uses.empty());
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].rfind("GmSkHelpers: ", 0), 0u);
}

TEST_F(GmSkHelpersTest, AHotKeyPastTheBarIsAnAssertion) {
    // Valid hot keys are 0 to 7, so 8 is the first one refused. The second call uses key 0, which
    // is valid, so that only the agent check can fire.
    EXPECT_ASSERT_DEATH(GmSkUseHotKey(kAgent, 8), "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    EXPECT_ASSERT_DEATH(GmSkUseHotKey(kAgent + 1, 0), "CharCliAgentGetControlled() == agentId");
}

} // namespace GmSkHelpersTestLocal
