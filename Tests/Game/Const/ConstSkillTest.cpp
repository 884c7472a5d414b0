// Skill rules: rank scaling, energy costs, the skill-bar conflict rules, and the
// attributes of each profession in their start-up order.
#include "Game/Const/ConstSkill.h"
#include "Tests/Support/TestSupport.h"

#include <vector>

namespace ConstSkillTestLocal {

namespace {

// Rank 0 gives the low value and rank 15 the high one, with a straight line between: rank 8 from
// 10 to 40 is 10 + 30 * 8 / 15 = 26. The line goes on past 15, so rank 20 gives 50. A falling pair
// works the same way, 40 - 30 * 3 / 15 = 34, and a negative result such as -24 becomes 0. Each
// division here is exact, so the cases do not settle how fractions round.
TEST(ConstSkill, ScaleValueInterpolatesByRankAndNeverGoesBelowZero) {
    struct Case {
        int rank, low, high, expected;
    } cases[] = {
        {0, 10, 40, 10}, {15, 10, 40, 40}, {8, 10, 40, 26}, {12, 0, -30, 0},
        {7, 10, 40, 24}, {20, 10, 40, 50}, {3, 40, 10, 34}, {15, 5, -30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillScaleValue(c.rank, c.low, c.high), c.expected) << c.rank << " " << c.low << " " << c.high;
}

// The argument is an index, not a cost: index 11 means 15 and index 17 means 200. Index 18 can
// still be read and holds -1, which is not a cost, so a caller has to stop there.
TEST(ConstSkill, EnergyIndexesNameTheirCosts) {
    EXPECT_EQ(*ConstSkillGetEnergy(0), 0);
    EXPECT_EQ(*ConstSkillGetEnergy(11), 15);
    EXPECT_EQ(*ConstSkillGetEnergy(17), 200);
    EXPECT_EQ(*ConstSkillGetEnergy(18), -1);
}

TEST(ConstSkill, SpecialTypes) {
    for (unsigned type = 0; type < 32; ++type)
        EXPECT_EQ(ConstSkillIsSpecialType(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
}

// Skills are found by their properties, so the rules hold for any content.
constexpr uint32_t RULE_FLAGS = SKILL_FLAG_ONE_PER_BAR | SKILL_FLAG_REPEATABLE | SKILL_FLAG_THREE_PER_BAR;

// The three rule flags must match exactly, so asking for 0 finds skills with none of them, and
// other flags are ignored. Group 0 stands for any group except 5 and 6, whose own conflict would
// disturb the other cases. The search starts at id 1, leaving out skill 0.
std::vector<uint32_t> FindSkills(uint32_t flags, unsigned barGroup, unsigned wanted) {
    std::vector<uint32_t> found;
    for (uint32_t id = 1; id < SKILLS && found.size() < wanted; ++id) {
        const ConstSkillData* s = ConstSkillGet(id);
        bool plainGroup = s->barGroup != 5 && s->barGroup != 6;
        if ((s->flags & RULE_FLAGS) == flags && (barGroup ? s->barGroup == barGroup : plainGroup))
            found.push_back(id);
    }
    EXPECT_EQ(found.size(), wanted) << "content lacks skills with flags " << flags << ", group " << barGroup;
    // Pads a short result with zeros after the failure is recorded, so the fixed indexes in the
    // calling test stay in range.
    found.resize(wanted, 0);
    return found;
}

// The expected value is a mask with bit n standing for slot n, and 0 means no conflict. The slot
// is where the skill is to be placed, and what the bar now holds there is about to be replaced.
struct BarCase {
    const char* rule;
    uint32_t skill;
    unsigned slot;
    uint32_t bar[SKILL_BAR_SLOTS];
    unsigned expected;
};

TEST(ConstSkill, BarConflictsFollowTheFourRules) {
    auto plain = FindSkills(0, 0, 2);
    auto repeatable = FindSkills(SKILL_FLAG_REPEATABLE, 0, 1);
    auto one = FindSkills(SKILL_FLAG_ONE_PER_BAR, 0, 3);
    // Five are needed: the skill being placed and up to four others on the bar.
    auto three = FindSkills(SKILL_FLAG_THREE_PER_BAR, 0, 5);
    auto group5 = FindSkills(0, 5, 1);
    auto group6 = FindSkills(0, 6, 1);
    const uint32_t p = plain[0], e = plain[1]; // e fills the slots that do not matter
    // In the first three-per-bar conflict, slots 7 and 6 use up the two others allowed, so slots 5
    // and 1 are marked: mask 0x22. When slot 7 is itself the target it is passed over, the
    // allowance goes to slots 6 and 5, and only slot 4 is marked. Counting from slot 0 upwards
    // would mark different slots.
    const BarCase cases[] = {
        {"a skill already on the bar marks its slot", p, 0, {e, e, e, p, e, e, e, e}, 1u << 3},
        {"a repeatable skill may sit twice", repeatable[0], 0, {e, e, e, repeatable[0], e, e, e, e}, 0},
        {"a plain skill conflicts with nothing else", p, 2, {e, e, e, e, e, e, e, e}, 0},
        {"two one-per-bar skills: the other's slot", one[0], 2, {e, e, one[2], e, e, one[1], e, e}, 1u << 5},
        {"one-per-bar never marks the target slot", one[0], 5, {e, e, e, e, e, one[1], e, e}, 0},
        {"three-per-bar: two others are fine", three[0], 0, {e, e, e, e, e, e, three[2], three[1]}, 0},
        {"three-per-bar: the third other counted from slot 7 down",
         three[0],
         0,
         {e, three[4], e, e, e, three[3], three[2], three[1]},
         (1u << 5) | (1u << 1)},
        {"three-per-bar: the target slot is neither marked nor counted",
         three[0],
         7,
         {e, e, e, e, three[4], three[3], three[2], three[1]},
         1u << 4},
        {"group 5 marks group 6", group5[0], 0, {e, group6[0], e, e, e, e, e, e}, 1u << 1},
        {"group 6 marks group 5", group6[0], 0, {e, e, e, e, e, e, e, group5[0]}, 1u << 7},
    };
    for (const BarCase& c : cases)
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.slot, c.bar), c.expected) << c.rule;
}

// The position is a cursor that must start at 0 and be handed back unchanged between calls.
// ATTRIBUTES is the end marker, so it can never be a listed attribute, and an unknown profession
// gives an empty list.
std::vector<unsigned> AttributesOf(unsigned profession) {
    std::vector<unsigned> out;
    unsigned position = 0;
    for (unsigned a; (a = ConstAttribNextOfProfession(profession, &position)) != ATTRIBUTES;)
        out.push_back(a);
    return out;
}

// The start-up sort's order of equal keys, as the attribute window lists them.
TEST(ConstAttrib, ProfessionsListTheirAttributesInTheSortOrder) {
    // The index is the profession: row 0 is empty and row 11 holds the shared attributes. The
    // numbers within a row are not in ascending order, so replacing the sort by one that treats
    // equal keys differently would reorder the lists.
    const std::vector<unsigned> expected[] = {
        {},
        {20, 21, 17, 19, 18},
        {25, 22, 23, 24},
        {16, 15, 13, 14},
        {6, 7, 5, 4},
        {0, 3, 1, 2},
        {11, 8, 10, 9, 12},
        {31, 35, 29, 30},
        {36, 32, 34, 33},
        {37, 39, 40, 38},
        {44, 41, 43, 42},
        {27, 26, 28, 45, 46, 47, 48, 49, 50},
    };
    for (unsigned profession = 0; profession < 12; ++profession) {
        EXPECT_EQ(AttributesOf(profession), expected[profession]) << profession;
        // Checks the way back from attribute to profession, so the lists and the per-attribute
        // data cannot drift apart unnoticed.
        for (unsigned a : expected[profession])
            EXPECT_EQ(ConstAttribGetProfession(a), profession) << a;
    }
}

TEST(ConstAttrib, UnknownProfessionEndsAtOnce) {
    unsigned position = 0;
    EXPECT_EQ(ConstAttribNextOfProfession(12, &position), ATTRIBUTES);
    // The cursor is reset because the previous call may have moved it. Otherwise the next call
    // could end at once only because it started at the end.
    position = 0;
    EXPECT_EQ(ConstAttribNextOfProfession(0, &position), ATTRIBUTES);
    // Starts at the end for a profession that does have attributes, so the result comes from the
    // cursor and not from an empty list.
    position = ATTRIBUTES;
    EXPECT_EQ(ConstAttribNextOfProfession(11, &position), ATTRIBUTES);
}

TEST(ConstAttrib, RowsCarryTheirTextsAndPrimaryFlag) {
    EXPECT_EQ(ConstAttribGet(0), 2078u);
    EXPECT_EQ(ConstAttribGetDescription(0), 2079u);
    EXPECT_EQ(ConstAttribGet(12), 2098u);
    EXPECT_EQ(ConstAttribGetDescription(39), 36914u);
    EXPECT_EQ(ConstAttribGet(50), 100265u);
    // One primary attribute per profession, none among the shared ones.
    for (unsigned profession = 1; profession <= 11; ++profession) {
        unsigned primaries = 0;
        for (unsigned a : AttributesOf(profession))
            primaries += ConstAttribIsPrimary(a) ? 1 : 0;
        EXPECT_EQ(primaries, profession == 11 ? 0u : 1u) << profession;
    }
    // Both attributes belong to profession 7, whose list begins with 31. The primary one is
    // therefore found by its flag and not by taking the first in the list.
    EXPECT_TRUE(ConstAttribIsPrimary(35));
    EXPECT_FALSE(ConstAttribIsPrimary(29));
}

} // namespace

} // namespace ConstSkillTestLocal
