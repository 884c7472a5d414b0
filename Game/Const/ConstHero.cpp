// ConstHero and ConstTitle: hero and title rows.
//
// PLACEHOLDER (game content): the three string ids of heroes 1 to 27 and 36, 37 are
// generated (61000 + 3 * hero + n); hero ids, figures, the shared file id, hero 0 and
// the single text of heroes 28 to 35 are the game's.
#include "Game/Const/ConstHero.h"

#include "Game/Const/ConstLocal.h"

namespace {

// Builds the hero and title tables at compile time and returns their rows by id. Hero rows combine
// a figure chosen per hero, one shared file id and three text ids chosen by hero range; title rows
// pair a position with the text at that position. The getters report a bad index and then return
// null.
constexpr uint32_t HERO_FILE_ID = 157942;

constexpr uint32_t HeroFigure(uint32_t hero) {
    switch (hero) {
        case 0:
            return 0;
        case 2:
        case 3:
        case 4:
        case 10:
        case 12:
        case 15:
        case 36:
            return 6000;
        case 16:
            return 999999;
        case 17:
            return 7777;
        case 37:
            return 10000;
        // A newly added hero gets 3000 unless it is given its own case.
        default:
            return 3000;
    }
}

// The array is wrapped in a struct because a C++ function cannot return a bare array.
struct HeroTable {
    ConstHeroClientData rows[HEROES];
};

constexpr HeroTable MakeHeroTable() {
    HeroTable t{};
    for (uint32_t hero = 0; hero < HEROES; ++hero) {
        ConstHeroClientData& h = t.rows[hero];
        h.heroId = hero;
        h.figure = HeroFigure(hero);
        h.fileId = HERO_FILE_ID;
        for (uint32_t n = 0; n < 3; ++n) {
            // Hero 0 has no texts but still gets a file id. Heroes 28 to 35 repeat one id in the
            // three slots, so hero 30 has 93658 three times. The others take three consecutive
            // ids: hero 1 has 61003 to 61005.
            if (hero == 0)
                h.text[n] = TEXT_STRING_NONE;
            else if (hero >= 28 && hero <= 35)
                h.text[n] = 93656 + (hero - 28);
            else
                h.text[n] = 61000 + 3 * hero + n;
        }
    }
    return t;
}

constexpr HeroTable s_heroTable = MakeHeroTable();
constexpr const ConstHeroClientData (&s_heroClientData)[HEROES] = s_heroTable.rows;

// The position is the title id, so inserting a text in the middle renumbers the titles after it.
constexpr uint32_t s_titleText[] = {16419, 27516, 27524, 32056, 32071, 32086, 32095, 32104, 32109, 32119, 32125, 32129,
                                    32139, 32149, 32153, 39320, 39328, 51047, 51149, 51158, 53240, 55298, 57300, 57716,
                                    58718, 58722, 58727, 58731, 58736, 58740, 58744, 58748, 58752, 58756, 57731, 61734,
                                    61738, 61742, 70085, 70098, 70111, 70124, 72137, 81193, 82604, 84011, 84021, 88535};
static_assert(arrsize(s_titleText) == TITLES);

struct TitleTable {
    ConstTitleClientData rows[TITLES];
};
constexpr TitleTable MakeTitleTable() {
    TitleTable t{};
    for (uint32_t i = 0; i < TITLES; ++i)
        t.rows[i] = {i, s_titleText[i]};
    return t;
}
constexpr TitleTable s_titleTable = MakeTitleTable();
constexpr const ConstTitleClientData (&s_titleClientData)[TITLES] = s_titleTable.rows;

} // namespace

const ConstHeroClientData* ConstHeroGetClientData(unsigned index) {
    // The check after the report still guards the read if ASSERT lets execution go on.
    ASSERT(index < arrsize(s_heroClientData));
    return index < arrsize(s_heroClientData) ? &s_heroClientData[index] : nullptr;
}

const ConstTitleClientData* ConstTitleGetClientData(unsigned index) {
    ASSERT(index < arrsize(s_titleClientData));
    return index < arrsize(s_titleClientData) ? &s_titleClientData[index] : nullptr;
}
