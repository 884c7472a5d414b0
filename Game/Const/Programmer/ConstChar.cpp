// ConstChar: character name lists, appearance counts, the combined appearance
// indexes and the weekly rotations.
//
// The combined-index rules are written out per profession because the game's
// colour sets overlap: some set-1 colours repeat set-0 colours and are never
// offered under a combined index of their own, and a few entries are not offered at
// all. Split and join below are the two directions of that one layout.
#include "Game/Const/Programmer/ConstChar.h"

#include "Base/Rtl/Time.h"
#include "Game/Const/ConstLocal.h"

namespace {

// This list and the next ones run in parallel by profession number. Entry 0 has texts of its own,
// so the text getters accept 0, although CheckProfession refuses it for appearances.
const uint32_t s_charProfession[] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
const uint32_t s_charProfessionDesc[] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
const uint32_t s_charProfessionAbbrev[] = {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 31553, 31554};
// Placeholder: the card captions are the professions' names until the content's own
// caption ids replace this row (see Game/Const/README.md).
const uint32_t s_charProfessionCardText[] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
static_assert(arrsize(s_charProfessionCardText) == CHAR_PROFESSIONS);
// These are not colour-set numbers. Professions 7 and 8 have 2 here but their choices are in set
// 1, and 9 and 10 have 3 here but use set 2.
const uint32_t s_profChapter[] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
static_assert(arrsize(s_charProfession) == CHAR_PROFESSIONS && arrsize(s_charProfessionDesc) == CHAR_PROFESSIONS &&
              arrsize(s_charProfessionAbbrev) == CHAR_PROFESSIONS && arrsize(s_profChapter) == CHAR_PROFESSIONS);

const uint32_t s_charFaction[] = {27709, 27710, 27711, 95122};
const uint32_t s_charCondition[] = {24968, 24970, 24972, 24974, 24976, 24978, 24980, 24982, 24984};
// Entries 7 and 13 share the text 2009, so a text id does not lead back to one damage number. Each
// id in the second list is the one here plus 13, in the same order.
const uint32_t s_charDamage[] = {2001, 2002, 2003, 2004, 2006, 2007, 2008, 2009, 2010, 2012, 2013, 2005, 2011, 2009};
const uint32_t s_charDamage2[] = {2014, 2015, 2016, 2017, 2019, 2020, 2021, 2022, 2023, 2025, 2026, 2018, 2024, 2022};
static_assert(arrsize(s_charDamage) == arrsize(s_charDamage2));
const uint32_t s_charKind[] = {2039, 2028, 2038, 2035, 2036, 2033, 2031, 2037, 2029, 2030, 2032, 2034};
// Follows the order of s_charKind entry by entry; a kind added or moved in one list must be in the
// other too.
const uint32_t s_charKindSlaying[] = {2408, 2397, 2407, 2404, 2405, 2402, 2400, 2406, 2398, 2399, 2401, 2403};
static_assert(arrsize(s_charKind) == arrsize(s_charKindSlaying));
const uint32_t s_charMissionMedal[] = {TEXT_STRING_NONE, 33633, 33635, 33634};

// Choices by appearance, colour set, sex and profession 0..10.
typedef uint8_t AppearanceRow[CHAR_PROFESSIONS];
// The empty rows 3 to 6 are all zeros, meaning no choices, and so is profession 0. In the two
// colour appearances both sexes have equal counts, which is why the colour methods below can pass
// sex 0.
const AppearanceRow s_appearance[CHAR_APPEARANCES][CHAR_COLOR_SETS][2] = {
    // 0
    {{{0, 9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {0, 16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
     {{0, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {0, 7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
     {{0, 8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {0, 8, 8, 8, 8, 8, 8, 0, 0, 9, 9}}},
    // 1: hair colour
    {{{0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
     {{0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
     {{0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16}}},
    // 2
    {{{0, 9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {0, 10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
     {{0, 9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {0, 10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
     {{0, 9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {0, 9, 9, 8, 11, 9, 9, 0, 0, 13, 11}}},
    {},
    {},
    {},
    {},
    // 7: skin colour
    {{{0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
     {{0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
     {{0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8}}},
};

// The number of combined indexes, which must agree with the layout below. Profession 2 has 7
// colours of set 0, 4 extra ones of set 1 and 16 of set 2: 27.
const uint8_t s_hairColorCount[] = {0, 24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
// Profession 5 has 6 colours of set 0, 5 of set 1 and 7 of set 2, giving 18.
const uint8_t s_skinColorCount[] = {0, 22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
// The rows are the sexes. Profession 3, sex 0 has 12 + 7 + 9 = 28, counting only the entries
// offered and not the full sets.
const uint8_t s_look2Count[2][CHAR_PROFESSIONS] = {{0, 26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                                   {0, 29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};

// Hair: the combined index of each set-1 colour, per profession 1..6.
struct IndexList {
    // Only this many entries are meaningful; the rest are zero. The array's 11 places fit the
    // longest list, the set-1 hair colours of profession 4.
    unsigned count;
    uint8_t entry[11];
};
// Values below the profession's set-0 count point at the set-0 colour that is repeated; higher
// ones are indexes of their own. For profession 2, with 7 set-0 colours, entry 2 joins to 4, a
// repeat, while entry 6 joins to 9. The split table below must list exactly the entries with a
// value of their own, in the order of those values.
const IndexList s_hairSet1Join[7] = {
    {0, {}},
    {8, {5, 2, 0, 6, 3, 1, 4, 7}},
    {8, {7, 8, 4, 0, 2, 3, 9, 10}},
    {5, {5, 6, 3, 7, 1}},
    {11, {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9}},
    {8, {8, 7, 9, 10, 5, 11, 12, 13}},
    {10, {10, 0, 4, 2, 11, 12, 1, 13, 6, 5}},
};
// Hair: the set-1 entries offered under combined indexes from the set-0 count on.
const IndexList s_hairSet1Split[7] = {
    {0, {}}, {0, {}}, {4, {0, 1, 6, 7}}, {3, {0, 1, 3}}, {1, {8}}, {6, {0, 2, 3, 5, 6, 7}}, {4, {0, 4, 5, 7}},
};
// Hair: where set 2 starts in the combined index.
const uint8_t s_hairSet2Base[CHAR_PROFESSIONS] = {0, 8, 11, 8, 12, 14, 14, 0, 0, 0, 0};

// Appearance 2, profession 3: the set-1 and set-2 entries offered, by sex.
const IndexList s_look2Prof3Set1[2] = {{7, {1, 2, 3, 4, 5, 6, 7}}, {9, {0, 1, 2, 3, 4, 5, 7, 8, 9}}};
// The position in the list, not the value, is added to the base, so leaving out entry 0 or 3 makes
// no gap in the combined index.
const IndexList s_look2Prof3Set2[2] = {{9, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {7, {0, 1, 2, 4, 5, 6, 7}}};
// Equal to the set-0 counts, 12 and 10. The set-2 bases add the lengths of the set-1 lists: 12 + 7
// and 10 + 9 are both 19.
const uint8_t s_look2Prof3Base1[2] = {12, 10};
const uint8_t s_look2Prof3Base2[2] = {19, 19};
const uint8_t s_look2Prof3Missing[2] = {0, 4}; // where entries not offered join
// Appearance 2, profession 1, sex 0: the set-2 entries offered from combined 18 on.
const IndexList s_look2Prof1Set2 = {8, {0, 2, 3, 4, 5, 6, 7, 8}};

// One entry for each week, in order, starting again after the last: nine weeks here, six in the
// next list. Adding or removing an entry changes which one nearly every later week gets.
const uint32_t s_weeklyMapA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
const uint32_t s_weeklyMapB[] = {28, 9, 14, 92, 6, 30};
// Where week 0 begins, on the same minute scale as TimeGetMinutes.
constexpr uint32_t WEEKLY_START_MINUTES = 222660;
constexpr uint32_t MINUTES_PER_WEEK = 10080;

// Asserts and also returns the result, so callers can refuse a bad profession before it reaches a
// table. Profession 0 fails as well.
bool CheckProfession(unsigned profession) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    return profession && profession < CHAR_PROFESSIONS;
}

bool CheckSex(unsigned sex) {
    ASSERT(sex <= 1);
    return sex <= 1;
}

// Checks nothing, so all four numbers must have been checked by the caller. The table has sex
// before profession, the reverse of the parameters.
unsigned Count(unsigned appearance, unsigned set, unsigned profession, unsigned sex) {
    return s_appearance[appearance][set][sex][profession];
}

// Position of value in a list, or the list's count.
unsigned Find(const IndexList& list, unsigned value) {
    for (unsigned i = 0; i < list.count; ++i)
        if (list.entry[i] == value)
            return i;
    // The count can never be a position, so callers test for a result below it to know that the
    // value was found.
    return list.count;
}

// Returns nothing, so that the split methods can write both results and leave in one statement.
// Both pointers must be valid.
void Put(unsigned* index, unsigned* set, unsigned i, unsigned s) {
    *index = i;
    *set = s;
}

// Gives the entry for the week that contains a minute. The list must not be empty, as count is a
// divisor.
uint32_t Weekly(const uint32_t* list, unsigned count, uint32_t minutes) {
    // Signed 64-bit values keep a time before the start negative; unsigned subtraction would wrap
    // to a huge number.
    int64_t offset = int64_t(minutes) - int64_t(WEEKLY_START_MINUTES);
    // Rounds down for negative offsets too, where plain division would round towards zero and make
    // week 0 two weeks long. Offsets -1 and -10080 both give week -1, and -10081 gives -2.
    int64_t week = offset >= 0 ? offset / MINUTES_PER_WEEK : -((-offset + MINUTES_PER_WEEK - 1) / MINUTES_PER_WEEK);
    int64_t entry = week % int64_t(count);
    // The remainder takes the sign of the week: week -1 with nine entries gives -1, and adding 9
    // selects entry 8, the last.
    if (entry < 0)
        entry += count;
    return list[entry];
}

} // namespace

// Expands to two statements, the second a return, so it has to be the last thing in a method. It
// uses var up to three times; pass a plain variable, not an expression with side effects.
#define CONST_LIST_GET(table, var, none)                                                                               \
    ASSERT(var < arrsize(table));                                                                                      \
    return var < arrsize(table) ? table[var] : none

uint32_t ConstCharGetProfession(unsigned profession) {
    CONST_LIST_GET(s_charProfession, profession, TEXT_STRING_NONE);
}

uint32_t ConstCharGetProfessionCardText(unsigned profession) {
    CONST_LIST_GET(s_charProfessionCardText, profession, TEXT_STRING_NONE);
}

uint32_t ConstCharGetProfessionDesc(unsigned profession) {
    // The bound is taken from the names list; the static assertion on the list sizes makes it
    // valid for the descriptions.
    ASSERT(profession < arrsize(s_charProfession));
    return profession < arrsize(s_charProfession) ? s_charProfessionDesc[profession] : TEXT_STRING_NONE;
}

uint32_t ConstCharGetProfessionAbbrev(unsigned profession) {
    CONST_LIST_GET(s_charProfessionAbbrev, profession, TEXT_STRING_NONE);
}

uint32_t ConstCharGetProfChapter(unsigned profession) {
    // A bad profession gives 0, which is also the real value for professions 0 to 6, so the result
    // does not reveal an error.
    CONST_LIST_GET(s_profChapter, profession, 0);
}

uint32_t ConstCharGetFaction(unsigned faction) {
    CONST_LIST_GET(s_charFaction, faction, TEXT_STRING_NONE);
}

uint32_t ConstCharGetCondition(unsigned condition) {
    CONST_LIST_GET(s_charCondition, condition, TEXT_STRING_NONE);
}

uint32_t ConstCharGetDamageText(unsigned damage) {
    CONST_LIST_GET(s_charDamage, damage, TEXT_STRING_NONE);
}

uint32_t ConstCharGetDamageText2(unsigned damage) {
    // Bounded by the first damage list, which the static assertion keeps as long as this one.
    ASSERT(damage < arrsize(s_charDamage));
    return damage < arrsize(s_charDamage) ? s_charDamage2[damage] : TEXT_STRING_NONE;
}

uint32_t ConstCharGetKind(unsigned kind) {
    CONST_LIST_GET(s_charKind, kind, TEXT_STRING_NONE);
}

uint32_t ConstCharGetKindSlaying(unsigned kind) {
    CONST_LIST_GET(s_charKindSlaying, kind, TEXT_STRING_NONE);
}

uint32_t ConstCharGetMissionMedal(unsigned missionMedal) {
    ASSERT(missionMedal != CHAR_MISSION_MEDAL_NONE);
    CONST_LIST_GET(s_charMissionMedal, missionMedal, TEXT_STRING_NONE);
}

unsigned ConstCharGetAppearance(unsigned appearance, unsigned chapter, unsigned profession, unsigned sex) {
    ASSERT(appearance < CHAR_APPEARANCES);
    ASSERT(chapter < 3);
    // The single & makes both checks run, so each bad argument gets its own assertion.
    bool valid = CheckProfession(profession) & CheckSex(sex);
    if (appearance >= CHAR_APPEARANCES || chapter >= 3 || !valid)
        return 0;
    // The chapter is used directly as the colour set. A profession without choices in that set
    // gives 0, such as profession 7 in chapter 0.
    return Count(appearance, chapter, profession, sex);
}

unsigned ConstCharGetHairColorCount(unsigned profession) {
    return CheckProfession(profession) ? s_hairColorCount[profession] : 0;
}

unsigned ConstCharGetSkinColorCount(unsigned profession) {
    return CheckProfession(profession) ? s_skinColorCount[profession] : 0;
}

unsigned ConstCharGetLook2Count(unsigned profession, unsigned sex) {
    bool valid = CheckProfession(profession) & CheckSex(sex);
    return valid ? s_look2Count[sex][profession] : 0;
}

// ---- hair colour ---------------------------------------------------------------------
void ConstCharSplitHairColor(unsigned combined, unsigned profession, unsigned* index, unsigned* set) {
    if (!CheckProfession(profession))
        return Put(index, set, 0, 0);
    // Too large a value becomes the first choice rather than an error.
    if (combined >= CHAR_COMBINED_LIMIT)
        combined = 0;
    unsigned count0 = Count(CHAR_APPEARANCE_HAIR_COLOR, 0, profession, 0);
    if (combined < count0)
        return Put(index, set, combined, 0);
    *index = combined;
    if (profession <= 6) {
        const IndexList& set1 = s_hairSet1Split[profession];
        // The subtraction cannot wrap, since combined is at least count0 here. Profession 2,
        // combined 9: 9 - 7 = 2, and entry 2 of the list is colour 6 of set 1.
        if (combined - count0 < set1.count)
            return Put(index, set, set1.entry[combined - count0], 1);
        // The base is the set-0 count plus the length of the split list, so this cannot wrap
        // either. A value beyond set 2 leaves *index as combined and does not write *set, so the
        // caller should give *set a value first.
        unsigned entry = combined - s_hairSet2Base[profession];
        if (entry < Count(CHAR_APPEARANCE_HAIR_COLOR, 2, profession, 0))
            Put(index, set, entry, 2);
        return;
    }
    // Professions 7 and 8 have colours only in set 1, and 9 and 10 only in set 2, so combined is
    // already the index.
    unsigned only = profession <= 8 ? 1 : 2;
    if (combined < Count(CHAR_APPEARANCE_HAIR_COLOR, only, profession, 0))
        Put(index, set, combined, only);
}

// Joining what the split method gave returns the same combined index. The reverse does not hold
// for repeated colours: profession 2, colour 2 of set 1 joins to 4, which splits to colour 4 of
// set 0.
unsigned ConstCharJoinHairColor(unsigned index, unsigned set, unsigned profession) {
    ASSERT(set < CHAR_COLOR_SETS);
    if (!CheckProfession(profession) || set >= CHAR_COLOR_SETS)
        return 0;
    // Besides refusing bad input with 0, this keeps the table read below inside the filled
    // entries.
    if (index >= Count(CHAR_APPEARANCE_HAIR_COLOR, set, profession, 0))
        return 0;
    if (set == 0)
        return index;
    if (set == 2)
        return index + s_hairSet2Base[profession];
    // The join table ends at profession 6; for 7 and 8 the index needs no change.
    return profession <= 6 ? s_hairSet1Join[profession].entry[index] : index;
}

// ---- skin colour ---------------------------------------------------------------------
void ConstCharSplitSkinColor(unsigned combined, unsigned profession, unsigned* index, unsigned* set) {
    if (!CheckProfession(profession))
        return Put(index, set, 0, 0);
    if (combined >= CHAR_COMBINED_LIMIT)
        combined = 0;
    unsigned count0 = Count(CHAR_APPEARANCE_SKIN_COLOR, 0, profession, 0);
    unsigned count2 = Count(CHAR_APPEARANCE_SKIN_COLOR, 2, profession, 0);
    if (combined < count0)
        return Put(index, set, combined, 0);
    *index = combined;
    if (profession >= 7) {
        unsigned only = profession <= 8 ? 1 : 2;
        if (combined < Count(CHAR_APPEARANCE_SKIN_COLOR, only, profession, 0))
            Put(index, set, combined, only);
        return;
    }
    // Set-1 entries 0..4 follow set 0; professions 1 and 2 also offer entry 6.
    unsigned c = combined - count0;
    // Profession 3 has 7 set-0 colours, so combined 9 gives 2 in set 1.
    if (c < 5)
        return Put(index, set, c, 1);
    unsigned set2Base = count0 + 5;
    if (profession <= 2) {
        if (c == 5)
            return Put(index, set, 6, 1);
        // The extra set-1 entry moves set 2 up by one: for profession 1 it starts at 8 + 5 + 1 =
        // 14.
        ++set2Base;
    }
    unsigned entry = combined - set2Base;
    // Profession 5 offers set-2 entries 0..6 only.
    unsigned offered = profession == 5 ? 7 : count2;
    if (entry < offered)
        Put(index, set, entry, 2);
}

unsigned ConstCharJoinSkinColor(unsigned index, unsigned set, unsigned profession) {
    ASSERT(set < CHAR_COLOR_SETS);
    if (!CheckProfession(profession) || set >= CHAR_COLOR_SETS)
        return 0;
    if (index >= Count(CHAR_APPEARANCE_SKIN_COLOR, set, profession, 0))
        return 0;
    if (set == 0 || profession >= 7)
        return index;
    unsigned count0 = Count(CHAR_APPEARANCE_SKIN_COLOR, 0, profession, 0);
    if (set == 1) {
        if (index < 5)
            return count0 + index;
        // Entry 5 has no combined index, so it gets the first colour. The entry after it moves
        // down by one: profession 1, entry 6 gives 8 + 6 - 1 = 13.
        if (index == 5)
            return 0; // not offered
        return count0 + index - 1;
    }
    // The set-2 entry that the split method leaves out shares combined 6, which splits back to
    // entry 0 of set 1.
    if (profession == 5 && index == 7)
        return 6;
    return count0 + 5 + (profession <= 2 ? 1 : 0) + index;
}

// ---- appearance 2 --------------------------------------------------------------------
void ConstCharSplitLook2(unsigned combined, unsigned profession, unsigned* index, unsigned* set, unsigned sex) {
    bool valid = CheckProfession(profession) & CheckSex(sex);
    if (!valid)
        return Put(index, set, 0, 0);
    if (combined >= CHAR_COMBINED_LIMIT)
        combined = 0;
    // The sizes of sets 0, 1 and 2 for this profession and sex; they differ by sex here, unlike
    // the colours.
    unsigned b = Count(CHAR_APPEARANCE_LOOK2, 0, profession, sex);
    unsigned c = Count(CHAR_APPEARANCE_LOOK2, 1, profession, sex);
    unsigned d = Count(CHAR_APPEARANCE_LOOK2, 2, profession, sex);
    if (combined < b)
        return Put(index, set, combined, 0);
    *index = combined;
    if (profession == 1 && sex == 0) {
        if (combined < b + c)
            return Put(index, set, combined - b, 1);
        // Set 2 starts at 18, the 9 + 9 choices before it. Entry 1 is left out, so combined 19
        // gives entry 2.
        if (combined - 18 < s_look2Prof1Set2.count)
            Put(index, set, s_look2Prof1Set2.entry[combined - 18], 2);
        return;
    }
    if (profession == 3) {
        const IndexList& set1 = s_look2Prof3Set1[sex];
        const IndexList& set2 = s_look2Prof3Set2[sex];
        // The first base equals b, so the difference cannot wrap. For sex 0, combined 12 gives
        // entry 1 of set 1, and 19 is past the seven entries and goes on to set 2.
        if (combined - s_look2Prof3Base1[sex] < set1.count)
            return Put(index, set, set1.entry[combined - s_look2Prof3Base1[sex]], 1);
        if (combined - s_look2Prof3Base2[sex] < set2.count)
            Put(index, set, set2.entry[combined - s_look2Prof3Base2[sex]], 2);
        return;
    }
    // The other cases simply lay the sets end to end. Profession 4, sex 1 has 11, 10 and 11
    // choices, so combined 25 gives 25 - 21 = 4 in set 2.
    if (combined < b + c)
        return Put(index, set, combined - b, 1);
    if (combined < b + c + d)
        Put(index, set, combined - b - c, 2);
}

unsigned ConstCharJoinLook2(unsigned index, unsigned set, unsigned profession, unsigned sex) {
    ASSERT(set < CHAR_COLOR_SETS);
    bool valid = CheckProfession(profession) & CheckSex(sex);
    if (!valid || set >= CHAR_COLOR_SETS)
        return 0;
    if (index >= Count(CHAR_APPEARANCE_LOOK2, set, profession, sex))
        return 0;
    unsigned b = Count(CHAR_APPEARANCE_LOOK2, 0, profession, sex);
    unsigned c = Count(CHAR_APPEARANCE_LOOK2, 1, profession, sex);
    if (set == 0)
        return index;
    if (profession == 3) {
        const IndexList& list = set == 1 ? s_look2Prof3Set1[sex] : s_look2Prof3Set2[sex];
        unsigned base = set == 1 ? s_look2Prof3Base1[sex] : s_look2Prof3Base2[sex];
        unsigned position = Find(list, index);
        // For sex 1, entry 4 of set 2 is at position 3 and gives 19 + 3 = 22. Entry 3 is not in
        // the list and gets the substitute 4.
        return position < list.count ? base + position : s_look2Prof3Missing[sex];
    }
    if (profession == 1 && sex == 0 && set == 2) {
        if (index == 0)
            return 18;
        if (index == 1)
            return 0; // not offered
        // One less than 18 because entry 1 is skipped: entry 2 gives 19.
        return index + 17;
    }
    return set == 1 ? b + index : b + c + index;
}

// ---- rotations and small rules -------------------------------------------------------
uint32_t ConstCharGetWeeklyMapAAt(uint32_t minutes) {
    // Minute 222660 gives the first entry, 12, and minute 232740, a week later, gives 130.
    return Weekly(s_weeklyMapA, arrsize(s_weeklyMapA), minutes);
}

uint32_t ConstCharGetWeeklyMapBAt(uint32_t minutes) {
    return Weekly(s_weeklyMapB, arrsize(s_weeklyMapB), minutes);
}

uint32_t ConstCharGetWeeklyMapA() {
    // Reads the clock on each call, so the answer changes as soon as a new week starts.
    return ConstCharGetWeeklyMapAAt(TimeGetMinutes());
}

uint32_t ConstCharGetWeeklyMapB() {
    return ConstCharGetWeeklyMapBAt(TimeGetMinutes());
}

uint32_t ConstCharGetHeroSlotSkin(unsigned id) {
    ASSERT(id < 8);
    // Ids 0 to 7 give 28 to 35; any other id gives 38, which is outside that run.
    return id < 8 ? 28 + id : 38;
}

// Either of two values counts, and they differ only in the lowest byte, so the whole tag has to be
// compared.
bool ConstCharIsNoneTag(uint32_t tag) {
    return tag == 0x6e6f6e63 || tag == 0x6e6f6e6e;
}
