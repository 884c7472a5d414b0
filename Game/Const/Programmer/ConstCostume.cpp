// ConstCostume: body and hat sets and the reverse lookups by item.
#include "Game/Const/Programmer/ConstCostume.h"

#include "Game/Const/ConstLocal.h"
#include "Game/Const/Programmer/ConstCostumeContent.h"

namespace {

// Answers costume queries from a table built at compile time, forwards from set to item and
// backwards from item to set. Callers count sets and professions from 1 while the arrays start at
// 0, so each access subtracts one. The subtraction is unsigned: 0 wraps to a huge value, and one
// comparison rejects both 0 and numbers that are too high.
constexpr ConstContent::CostumeTables s_costume = ConstContent::MakeCostumeTables();

} // namespace

uint32_t ConstCostumeGetBodyKind(unsigned set) {
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    return set - 1 < COSTUME_BODY_COUNT ? s_costume.body[set - 1].kind : 0;
}

uint32_t ConstCostumeGetBodyItem(unsigned set, unsigned slot, unsigned profession) {
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    ASSERT(slot < 4);
    ASSERT(profession < CHAR_PROFESSIONS);
    if (set - 1 >= COSTUME_BODY_COUNT || slot >= 4 || profession - 1 >= COSTUME_PROFESSIONS)
        return 0;
    return s_costume.body[set - 1].item[profession - 1][slot];
}

unsigned ConstCostumeFindBodySet(uint32_t item, unsigned profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    if (profession - 1 >= COSTUME_PROFESSIONS)
        return 0;
    // Only slot 3 identifies a body set, so an item from slots 0 to 2 finds nothing. For
    // profession 1, item 30103 returns set 2.
    for (unsigned set = 0; set < COSTUME_BODY_COUNT; ++set)
        if (s_costume.body[set].item[profession - 1][3] == item)
            return set + 1;
    return 0;
}

uint32_t ConstCostumeGetHat(unsigned set) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    return set - 1 < COSTUME_HAT_COUNT ? s_costume.hat[set - 1].kind : 0;
}

uint32_t ConstCostumeGetHatItem(unsigned set, unsigned profession) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    ASSERT(profession < CHAR_PROFESSIONS);
    if (set - 1 >= COSTUME_HAT_COUNT || profession - 1 >= COSTUME_PROFESSIONS)
        return 0;
    return s_costume.hat[set - 1].item[profession - 1];
}

unsigned ConstCostumeFindHatSet(uint32_t item, unsigned profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    if (profession - 1 >= COSTUME_PROFESSIONS)
        return 0;
    // The scan stays within one profession's column, so another profession's hat item is not
    // matched.
    for (unsigned set = 0; set < COSTUME_HAT_COUNT; ++set)
        if (s_costume.hat[set].item[profession - 1] == item)
            return set + 1;
    return 0;
}
