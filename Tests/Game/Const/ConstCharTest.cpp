// Characters and accounts: appearance counts, the split and join of combined hair,
// skin and appearance-2 indexes, the weekly rotations, and spot checks of the name,
// hero, title and account lists.
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/Programmer/ConstAccount.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Tests/Support/TestSupport.h"

namespace ConstCharTestLocal {

namespace {

TEST(ConstChar, AppearanceCounts) {
    // The first four members are the arguments in call order and count is the expected result.
    // Thus {0, 2, 9, 0, 10} expects 10 for appearance 0, set 2, profession 9, sex 0. A count of 0
    // is a normal answer, not an error.
    struct Case {
        unsigned appearance, set, profession, sex, count;
    } cases[] = {
        {3, 0, 1, 0, 0}, {2, 2, 10, 1, 11}, {0, 0, 1, 1, 16}, {0, 2, 9, 0, 10}, {1, 1, 7, 0, 7},
        {1, 1, 7, 1, 7}, {7, 2, 10, 1, 8},  {6, 2, 9, 1, 0},  {2, 0, 3, 0, 12}, {0, 1, 6, 1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstCharGetAppearance(c.appearance, c.set, c.profession, c.sex), c.count)
            << c.appearance << " " << c.set << " " << c.profession << " " << c.sex;
}

// The hair and skin colour sets of ConstColorHair/ConstColorSkin are what the
// appearance counts offer.
TEST(ConstChar, ColourSetsMatchTheAppearanceCounts) {
    // Professions start at 1 because ConstCharGetAppearance asserts on 0. It also asserts on sets
    // from 3 up, so CHAR_COLOR_SETS may not exceed 3.
    for (unsigned set = 0; set < CHAR_COLOR_SETS; ++set)
        for (unsigned profession = 1; profession < CHAR_PROFESSIONS; ++profession)
            for (unsigned sex = 0; sex < 2; ++sex) {
                // Starts at 99 so that a count left unwritten shows up as a mismatch.
                unsigned hair = 99, skin = 99;
                ConstColorHairGetInfo(set, sex, profession, &hair);
                ConstColorSkinGetInfo(set, sex, profession, &skin);
                EXPECT_EQ(hair, ConstCharGetAppearance(CHAR_APPEARANCE_HAIR_COLOR, set, profession, sex));
                EXPECT_EQ(skin, ConstCharGetAppearance(CHAR_APPEARANCE_SKIN_COLOR, set, profession, sex));
            }
}

// The first three members are inputs, the last two the expected outputs. Sex matters only to the
// appearance-2 rows; the hair and skin splits do not take it.
struct SplitCase {
    unsigned combined, profession, sex, index, set;
};

// A combined index numbers the offered entries of set 0, then set 1, then set 2, and can skip
// entries within a set. For skin of profession 1, 12 is set 1 index 4, 13 is set 1 index 6 and 14
// is set 2 index 0, so index 5 of set 1 has no number of its own. Subtracting set sizes would
// therefore give wrong answers.
TEST(ConstChar, SplitCases) {
    const SplitCase hair[] = {
        {9, 2, 0, 6, 1}, {3, 2, 0, 3, 0},  {11, 2, 0, 0, 2}, {26, 2, 0, 15, 2}, {11, 4, 0, 8, 1},
        {9, 5, 0, 2, 1}, {13, 6, 0, 7, 1}, {5, 7, 0, 5, 1},  {15, 9, 0, 15, 2}, {40, 1, 0, 0, 0},
    };
    for (const SplitCase& c : hair) {
        // Neither output may keep the 77. This matters most for combined index 40, where both are
        // expected to be reset to 0.
        unsigned index = 77, set = 77;
        ConstCharSplitHairColor(c.combined, c.profession, &index, &set);
        EXPECT_EQ(index, c.index) << "hair " << c.combined << " " << c.profession;
        EXPECT_EQ(set, c.set) << "hair " << c.combined << " " << c.profession;
    }
    const SplitCase skin[] = {
        {13, 1, 0, 6, 1}, {12, 1, 0, 4, 1}, {14, 1, 0, 0, 2}, {12, 2, 0, 6, 1},
        {17, 5, 0, 6, 2}, {40, 3, 0, 0, 0}, {6, 8, 0, 6, 1},  {7, 10, 0, 7, 2},
    };
    for (const SplitCase& c : skin) {
        unsigned index = 77, set = 77;
        ConstCharSplitSkinColor(c.combined, c.profession, &index, &set);
        EXPECT_EQ(index, c.index) << "skin " << c.combined << " " << c.profession;
        EXPECT_EQ(set, c.set) << "skin " << c.combined << " " << c.profession;
    }
    const SplitCase look2[] = {
        {9, 1, 0, 0, 1},  {18, 1, 0, 0, 2}, {19, 1, 0, 2, 2}, {16, 3, 1, 7, 1},  {22, 3, 1, 4, 2},
        {12, 3, 0, 1, 1}, {19, 3, 0, 1, 2}, {40, 4, 1, 0, 0}, {31, 4, 1, 10, 2},
    };
    for (const SplitCase& c : look2) {
        unsigned index = 77, set = 77;
        // Sex comes last, after the outputs, and changes the result: profession 3 turns 16 into
        // set 1 index 7 for sex 1, while 19 is already in set 2 for sex 0.
        ConstCharSplitLook2(c.combined, c.profession, &index, &set, c.sex);
        EXPECT_EQ(index, c.index) << "look2 " << c.combined << " " << c.profession << " " << c.sex;
        EXPECT_EQ(set, c.set) << "look2 " << c.combined << " " << c.profession << " " << c.sex;
    }
}

// Covers every combined index below the count for each profession, so a change to the colour lists
// that breaks either direction is caught even where SplitCases has no row.
TEST(ConstChar, JoinOfSplitGivesTheCombinedIndexBack) {
    for (unsigned profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
        for (unsigned i = 0; i < ConstCharGetHairColorCount(profession); ++i) {
            // Can stay uninitialised only because i is below the count; for larger indexes the
            // split may leave the set unwritten.
            unsigned index, set;
            ConstCharSplitHairColor(i, profession, &index, &set);
            // ASSERT ends the whole test on failure, so a bad index is not passed on to the join.
            // Sex 0 is enough, as the hair functions take no sex.
            ASSERT_LT(index, ConstCharGetAppearance(CHAR_APPEARANCE_HAIR_COLOR, set, profession, 0));
            EXPECT_EQ(ConstCharJoinHairColor(index, set, profession), i) << "hair " << profession << " " << i;
        }
        for (unsigned i = 0; i < ConstCharGetSkinColorCount(profession); ++i) {
            unsigned index, set;
            ConstCharSplitSkinColor(i, profession, &index, &set);
            ASSERT_LT(index, ConstCharGetAppearance(CHAR_APPEARANCE_SKIN_COLOR, set, profession, 0));
            EXPECT_EQ(ConstCharJoinSkinColor(index, set, profession), i) << "skin " << profession << " " << i;
        }
        // The appearance-2 count depends on sex, so each sex has its own range, and split, count
        // and join must all get the same one.
        for (unsigned sex = 0; sex < 2; ++sex)
            for (unsigned i = 0; i < ConstCharGetLook2Count(profession, sex); ++i) {
                unsigned index, set;
                ConstCharSplitLook2(i, profession, &index, &set, sex);
                ASSERT_LT(index, ConstCharGetAppearance(CHAR_APPEARANCE_LOOK2, set, profession, sex));
                EXPECT_EQ(ConstCharJoinLook2(index, set, profession, sex), i)
                    << "look2 " << profession << " " << sex << " " << i;
            }
    }
}

// The first line is an ordinary join, the inverse of the first hair row in SplitCases. The others
// show that an entry without its own number still gives a usable index, and that it is not always
// 0: two of them give 6 and 4.
TEST(ConstChar, JoinFallbacks) {
    EXPECT_EQ(ConstCharJoinHairColor(6, 1, 2), 9u);
    EXPECT_EQ(ConstCharJoinHairColor(2, 1, 1), 0u); // a set-1 colour that repeats set-0 colour 0
    EXPECT_EQ(ConstCharJoinSkinColor(5, 1, 3), 0u); // not offered
    EXPECT_EQ(ConstCharJoinSkinColor(7, 2, 5), 6u); // not offered
    EXPECT_EQ(ConstCharJoinLook2(1, 2, 1, 0), 0u);  // not offered
    EXPECT_EQ(ConstCharJoinLook2(6, 1, 3, 1), 4u);  // not offered
    EXPECT_EQ(ConstCharJoinLook2(0, 2, 3, 0), 0u);  // not offered
}

// Just past the count the set keeps the caller's value, unlike combined index 40 in SplitCases,
// which resets it to 0. Callers cannot count on the set being written for such an index.
TEST(ConstChar, IndexesPastTheCountLeaveTheSetUnchanged) {
    unsigned index = 0, set = 5;
    ConstCharSplitHairColor(30, 1, &index, &set);
    EXPECT_EQ(set, 5u);
    set = 5;
    ConstCharSplitSkinColor(25, 2, &index, &set);
    EXPECT_EQ(set, 5u);
    set = 5;
    ConstCharSplitLook2(30, 2, &index, &set, 0);
    EXPECT_EQ(set, 5u);
}

// Times are in minutes, 10080 being 7 * 24 * 60. List A repeats after 9 weeks and list B after 6,
// so the two drift apart. The week must round down: start - 1 belongs to week -1 and gives 128,
// whereas C++ division, which truncates toward zero, would call it week 0 and give 12.
TEST(ConstChar, WeeklyRotations) {
    const uint32_t start = 222660;
    EXPECT_EQ(ConstCharGetWeeklyMapAAt(start), 12u);
    EXPECT_EQ(ConstCharGetWeeklyMapBAt(start), 28u);
    EXPECT_EQ(ConstCharGetWeeklyMapAAt(start + 10079), 12u);
    EXPECT_EQ(ConstCharGetWeeklyMapAAt(start + 10080), 130u);
    EXPECT_EQ(ConstCharGetWeeklyMapBAt(start + 10080), 9u);
    EXPECT_EQ(ConstCharGetWeeklyMapAAt(start + 9 * 10080), 12u);
    EXPECT_EQ(ConstCharGetWeeklyMapBAt(start + 6 * 10080 + 5), 28u);
    // Before the first week the rotation runs backwards, never out of the lists.
    EXPECT_EQ(ConstCharGetWeeklyMapAAt(start - 1), 128u);
    // 0 - 222660 is about -22.09 weeks, which rounds down to -23. Modulo 6 that is entry 1, the
    // same map as one week after the start.
    EXPECT_EQ(ConstCharGetWeeklyMapBAt(0), 9u); // week -23
}

TEST(ConstChar, NamesAndSmallRules) {
    EXPECT_EQ(ConstCharGetProfession(0), 2040u);
    EXPECT_EQ(ConstCharGetProfession(10), 31549u);
    EXPECT_EQ(ConstCharGetProfessionDesc(9), 31556u);
    EXPECT_EQ(ConstCharGetProfessionAbbrev(8), 2057u);
    EXPECT_EQ(ConstCharGetProfChapter(8), 2u);
    EXPECT_EQ(ConstCharGetProfChapter(9), 3u);
    EXPECT_EQ(ConstCharGetCondition(8), 24984u);
    EXPECT_EQ(ConstCharGetDamageText(11), 2005u);
    EXPECT_EQ(ConstCharGetDamageText2(13), 2022u);
    EXPECT_EQ(ConstCharGetKind(0), 2039u);
    EXPECT_EQ(ConstCharGetKindSlaying(11), 2403u);
    EXPECT_EQ(ConstCharGetMissionMedal(2), 33635u);
    EXPECT_EQ(ConstCharGetHeroSlotSkin(7), 35u);
    EXPECT_TRUE(ConstCharIsNoneTag(0x6e6f6e63));
    EXPECT_TRUE(ConstCharIsNoneTag(0x6e6f6e6e));
    // Differs from the two accepted tags only in its lowest byte, so comparing just the upper
    // bytes would not be enough.
    EXPECT_FALSE(ConstCharIsNoneTag(0x6e6f6e65));
    // Medal 0 is below the table bound but has a check of its own, leaving 1 to 3 as valid
    // arguments.
    EXPECT_ASSERT_DEATH(ConstCharGetMissionMedal(0), "missionMedal != CHAR_MISSION_MEDAL_NONE");
    // Profession 0 has a name, as checked above, but no appearance counts.
    EXPECT_ASSERT_DEATH(ConstCharGetAppearance(0, 0, 0, 0), "profession");
    EXPECT_ASSERT_DEATH(ConstCharGetAppearance(0, 0, 1, 2), "sex <= 1");
}

TEST(ConstHero, RowsAndFigures) {
    struct Case {
        unsigned hero;
        uint32_t figure;
    } cases[] = {{0, 0}, {1, 3000}, {2, 6000}, {16, 999999}, {17, 7777}, {36, 6000}, {37, 10000}};
    for (const Case& c : cases) {
        const ConstHeroClientData* hero = ConstHeroGetClientData(c.hero);
        // Lookup is by position, so each row's stored id must equal its index; inserting a row out
        // of order breaks this.
        EXPECT_EQ(hero->heroId, c.hero);
        EXPECT_EQ(hero->figure, c.figure) << c.hero;
        EXPECT_EQ(hero->fileId, 157942u);
    }
    EXPECT_EQ(ConstHeroGetClientData(0)->text[2], TEXT_STRING_NONE);
    EXPECT_EQ(ConstHeroGetClientData(30)->text[0], 93658u);
    EXPECT_EQ(ConstHeroGetClientData(30)->text[2], 93658u);
    EXPECT_EQ(ConstTitleGetClientData(0)->text, 16419u);
    EXPECT_EQ(ConstTitleGetClientData(34)->text, 57731u);
    EXPECT_EQ(ConstTitleGetClientData(47)->titleId, 47u);
    EXPECT_EQ(ConstTitleGetClientData(47)->text, 88535u);
}

TEST(ConstAccount, FeaturesPromotionsAndOffers) {
    struct Feature {
        unsigned feature;
        uint32_t text;
    } features[] = {
        {0, TEXT_STRING_NONE},  {1, 2073}, {2, 2074}, {44, 2074}, {45, 2075}, {4, 2077}, {5, 2076}, {36, 78987},
        {131, TEXT_STRING_NONE}};
    // Several features share a text (2 and 44 both give 2074) and the order is irregular (4 gives
    // 2077, 5 gives 2076), so the text cannot be computed from the feature number. Features 0 and
    // 131 are valid yet have no text.
    for (const Feature& f : features)
        EXPECT_EQ(ConstAccountGetFeature(f.feature), f.text) << f.feature;
    EXPECT_EQ(ConstAccountGetPromotion(7), 326477u);
    EXPECT_EQ(ConstAccountGetPromotionName(7, 0), 57877u);
    // A second argument of 79 replaces the name that 0 gives for the same promotion.
    EXPECT_EQ(ConstAccountGetPromotionName(7, 79), 82764u);
    EXPECT_EQ(ConstAccountGetPromotionText(2, 0), 73491u);
    EXPECT_EQ(ConstAccountGetPromotionText(2, 81), 88083u);
    EXPECT_EQ(ConstAccountGetPromotionText(2, 82), 88082u);
    struct Offer {
        unsigned code;
        uint32_t title, text1, text2, banner;
    } offers[] = {{77, 81955, 81953, 81954, 0},      {78, 82404, 82799, 82800, 0}, {79, 82405, 81953, 81954, 345011},
                  {82, 82405, 81953, 81954, 359265}, {97, 82405, 81953, 81954, 0}, {98, 81955, 81953, 81954, 0}};
    // Codes 79, 82 and 97 share title and texts but not the banner, where 0 is an expected value.
    // Code 98 gives the same four values as 77, so 97 and 98 lie on either side of a change.
    for (const Offer& o : offers) {
        EXPECT_EQ(ConstAccountGetOfferTitle(o.code), o.title) << o.code;
        EXPECT_EQ(ConstAccountGetOfferText1(o.code), o.text1) << o.code;
        EXPECT_EQ(ConstAccountGetOfferText2(o.code), o.text2) << o.code;
        EXPECT_EQ(ConstAccountGetOfferBanner(o.code), o.banner) << o.code;
    }
}

} // namespace

} // namespace ConstCharTestLocal
