// ConstSkill and ConstAttrib: skill rows, energy costs, rank scaling, the skill-bar
// rule and the attributes of each profession in their fixed order.
#include "Game/Const/ConstSkill.h"

#include "Base/Rtl/RtlMath.h"
#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstSkillContent.h"

namespace {

// Serves skill and attribute rows from constant tables, scales skill figures by rank and works out
// which bar slots clash with a skill. The one table filled at run time is s_attribIndex:
// ConstSkillInitSortIndexes must run before ConstAttribNextOfProfession can walk it. The row
// getters test an index by ASSERT and again in code, so a bad one gives null, 0 or
// TEXT_STRING_NONE.
constexpr ConstContent::SkillTable s_skillTable = ConstContent::MakeSkillTable();
constexpr const ConstSkillData (&s_skill)[SKILLS] = s_skillTable.rows;

// Indexes 0 to 10 equal their cost, but index 11 is 15 and index 17 is 200, so a skill's energy
// byte must go through this table and not be read as a cost.
const int32_t s_energyTable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};

struct ConstAttribData {
    uint32_t profession; // 11: no profession
    uint32_t attribute;  // equals the row
    uint32_t name;
    uint32_t description;
    uint32_t primary;
};
static_assert(sizeof(ConstAttribData) == 20);

// Rows must stay in attribute order because the getters index by attribute id. That order does not
// group professions: profession 7 owns 29, 30, 31 and 35, with rows of profession 8 in between,
// hence the sorted index. Professions 1 to 10 have one primary row each; 11 has none.
const ConstAttribData s_attrib[] = {
    {5, 0, 2078, 2079, 1},       {5, 1, 2080, 2081, 0},       {5, 2, 2082, 2083, 0},       {5, 3, 2084, 2085, 0},
    {4, 4, 2086, 2087, 0},       {4, 5, 2090, 2091, 0},       {4, 6, 2092, 2093, 1},       {4, 7, 2088, 2089, 0},
    {6, 8, 2094, 2095, 0},       {6, 9, 2096, 2097, 0},       {6, 10, 2100, 2101, 0},      {6, 11, 2102, 2103, 0},
    {6, 12, 2098, 2099, 1},      {3, 13, 2106, 2107, 0},      {3, 14, 2110, 2111, 0},      {3, 15, 2108, 2109, 0},
    {3, 16, 2104, 2105, 1},      {1, 17, 2112, 2113, 1},      {1, 18, 2114, 2115, 0},      {1, 19, 2116, 2117, 0},
    {1, 20, 2118, 2119, 0},      {1, 21, 2120, 2121, 0},      {2, 22, 2128, 2129, 0},      {2, 23, 2130, 2131, 1},
    {2, 24, 2132, 2133, 0},      {2, 25, 2134, 2135, 0},      {11, 26, 2122, 2123, 0},     {11, 27, 2124, 2125, 0},
    {11, 28, 2126, 2127, 0},     {7, 29, 2138, 2139, 0},      {7, 30, 2140, 2141, 0},      {7, 31, 2142, 2143, 0},
    {8, 32, 2144, 2145, 0},      {8, 33, 2148, 2149, 0},      {8, 34, 2150, 2151, 0},      {7, 35, 2136, 2137, 1},
    {8, 36, 2146, 2147, 1},      {9, 37, 36640, 36641, 0},    {9, 38, 34005, 34006, 0},    {9, 39, 36890, 36914, 0},
    {9, 40, 36915, 36916, 1},    {10, 41, 36642, 36643, 0},   {10, 42, 36917, 36918, 0},   {10, 43, 36919, 36920, 0},
    {10, 44, 36921, 36922, 1},   {11, 45, 71982, 71983, 0},   {11, 46, 100257, 100258, 0}, {11, 47, 100261, 100262, 0},
    {11, 48, 100259, 100260, 0}, {11, 49, 100263, 100264, 0}, {11, 50, 100265, 100266, 0},
};
static_assert(arrsize(s_attrib) == ATTRIBUTES);

// The attribute rows ordered by profession (built at start-up).
const ConstAttribData* s_attribIndex[ATTRIBUTES];

uint32_t AttribProfessionKey(const void* row) {
    return ((const ConstAttribData*)row)->profession;
}

} // namespace

const ConstSkillData* ConstSkillGet(unsigned index) {
    ASSERT(index < arrsize(s_skill));
    return index < arrsize(s_skill) ? &s_skill[index] : nullptr;
}

const int32_t* ConstSkillGetEnergy(unsigned index) {
    ASSERT(index < arrsize(s_energyTable));
    return index < arrsize(s_energyTable) ? &s_energyTable[index] : nullptr;
}

// Adds the rounded share of the range to low: rank 12 from 10 to 40 gives 10 + 30 * 12 / 15 = 34.
// Rank is not capped, so rank 16 gives 42, and a falling figure can drop below 0 at high ranks,
// where it is held at 0.
int ConstSkillScaleValue(int rank, int low, int high) {
    int d = MathRoundToInt(float(high - low) * float(rank) / 15.0f);
    int value = low + d;
    return value < 0 ? 0 : value;
}

unsigned ConstSkillGetBarConflicts(unsigned skill, unsigned slot, const uint32_t hotkeySkills[SKILL_BAR_SLOTS]) {
    ASSERT(skill < arrsize(s_skill));
    if (skill >= arrsize(s_skill))
        return 0;
    const ConstSkillData& placed = s_skill[skill];
    unsigned mask = 0;
    // Counts other slots that share the three-per-bar flag with the placed skill. The first two
    // are allowed, making three with the placed one.
    unsigned j = 0;
    // Walks from the last slot down, so the lower slots get marked once the limit is passed: with
    // flagged skills in slots 1, 3, 5 and 7 and placement in slot 0, slots 7 and 5 pass and 3 and
    // 1 conflict, giving mask 10.
    for (unsigned hotkey = SKILL_BAR_SLOTS; hotkey-- > 0;) {
        ASSERT(hotkeySkills[hotkey] < arrsize(s_skill));
        if (hotkeySkills[hotkey] >= arrsize(s_skill))
            continue;
        const ConstSkillData& other = s_skill[hotkeySkills[hotkey]];
        bool conflict = false;
        // A repeatable duplicate falls through to the other rules. This test does not look at
        // slot, so a non-repeatable skill already in slot marks that slot too.
        if (hotkeySkills[hotkey] == skill && !(placed.flags & SKILL_FLAG_REPEATABLE)) {
            conflict = true;
        } else {
            if ((placed.flags & other.flags & SKILL_FLAG_ONE_PER_BAR) && hotkey != slot)
                conflict = true;
            // ++j must stay last in the condition, so that it counts only flagged skills outside
            // slot.
            if ((placed.flags & other.flags & SKILL_FLAG_THREE_PER_BAR) && hotkey != slot && ++j > 2)
                conflict = true;
            if ((placed.barGroup == 5 && other.barGroup == 6) || (placed.barGroup == 6 && other.barGroup == 5))
                conflict = true;
        }
        if (conflict)
            mask |= 1u << hotkey;
    }
    return mask;
}

bool ConstSkillIsSpecialType(unsigned type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

void ConstSkillInitSortIndexes() {
    for (unsigned i = 0; i < ATTRIBUTES; ++i)
        s_attribIndex[i] = &s_attrib[i];
    // Attributes within a profession come out in the order this sort leaves equal keys, so another
    // sort could change the order callers receive.
    ConstSortRows((const void**)s_attribIndex, ATTRIBUTES, AttribProfessionKey);
}

uint32_t ConstAttribGet(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return index < arrsize(s_attrib) ? s_attrib[index].name : TEXT_STRING_NONE;
}

uint32_t ConstAttribGetDescription(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return index < arrsize(s_attrib) ? s_attrib[index].description : TEXT_STRING_NONE;
}

uint32_t ConstAttribIsPrimary(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return index < arrsize(s_attrib) ? s_attrib[index].primary : 0;
}

// The fallback 0 matches no row, as the table uses professions 1 to 11.
uint32_t ConstAttribGetProfession(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return index < arrsize(s_attrib) ? s_attrib[index].profession : 0;
}

unsigned ConstAttribNextOfProfession(unsigned profession, unsigned* position) {
    // The index exists once the game's start-up table has run.
    ASSERT(s_attribIndex[0]);
    if (!s_attribIndex[0])
        return ATTRIBUTES;
    // Position 0 means start: a binary search finds the first row whose profession is not lower.
    // Profession 2 starts at 5, after the five rows of profession 1. Later calls skip the search
    // because a successful return leaves the position at 1 or more.
    if (*position == 0) {
        unsigned low = 0, high = ATTRIBUTES;
        while (low < high) {
            unsigned mid = (low + high) / 2;
            if (s_attribIndex[mid]->profession < profession)
                low = mid + 1;
            else
                high = mid;
        }
        *position = low;
    }
    // The range test must come first: after the last row of profession 11 the position is
    // ATTRIBUTES, one past the index.
    if (*position >= ATTRIBUTES || s_attribIndex[*position]->profession != profession)
        return ATTRIBUTES;
    return s_attribIndex[(*position)++]->attribute;
}
