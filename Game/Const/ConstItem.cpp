// ConstItem and ConstItemPvp: item tables and their bound checks.
#include "Game/Const/ConstItem.h"

#include "Game/Const/ConstItemContent.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Looks up item data in one compile-time set of tables, plus two short colour lists kept here.
// Getters that return rows answer null for a bad index, and those that return string ids answer
// TEXT_STRING_NONE. Returned rows point into static storage, so callers must not free them.
constexpr ConstContent::ItemTables s_itemTables = ConstContent::MakeItemTables();

const uint32_t s_itemColor[] = {2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2165, 2166, 53231, 53649, 92318};
static_assert(arrsize(s_itemColor) == ITEM_COLORS);

} // namespace

uint32_t ConstItemGetAttribute(unsigned attribute) {
    ASSERT(attribute < ITEM_ATTRIBUTES);
    // TEXT_STRING_NONE is also a valid answer: the first 290 attributes have no text.
    return attribute < ITEM_ATTRIBUTES ? s_itemTables.attribute[attribute] : TEXT_STRING_NONE;
}

const ConstItemBook* ConstItemGetBook(unsigned book) {
    ASSERT(book < ITEM_BOOKS);
    // A non-null row may still hold no book; its bookId is then ITEM_BOOKS.
    return book < ITEM_BOOKS ? &s_itemTables.book[book] : nullptr;
}

uint32_t ConstItemGetColor(unsigned color) {
    ASSERT(color < ITEM_COLORS);
    return color < ITEM_COLORS ? s_itemColor[color] : TEXT_STRING_NONE;
}

uint32_t ConstItemGetDescription(unsigned description) {
    ASSERT(description < ITEM_DESCRIPTIONS);
    return description < ITEM_DESCRIPTIONS ? s_itemTables.description[description] : TEXT_STRING_NONE;
}

const ConstItemElement* ConstItemGetElement(unsigned element) {
    ASSERT(element < ITEM_ELEMENTS);
    return element < ITEM_ELEMENTS ? &s_itemTables.element[element] : nullptr;
}

const ConstItemFormula* ConstItemGetFormula(unsigned formula) {
    ASSERT(formula < ITEM_FORMULAS);
    return formula < ITEM_FORMULAS ? &s_itemTables.formula[formula] : nullptr;
}

const ConstDye* ConstItemGetColorMaterial(unsigned color, unsigned material) {
    ASSERT(color < ITEM_COLORS);
    ASSERT(material < ITEM_MATERIALS);
    if (color >= ITEM_COLORS || material >= ITEM_MATERIALS)
        return nullptr;
    // The table is indexed by material first, the reverse of the parameter order.
    return &s_itemTables.dye[material][color];
}

uint32_t ConstItemGetStarterItems(unsigned chapter, unsigned profession, unsigned type, uint32_t* second) {
    ASSERT(chapter);
    ASSERT(chapter <= MISSION_CHAPTER_COUNT);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(type < ITEM_STARTER_TYPES);
    // Chapters count from 1, so 0 is refused before the subtraction below could wrap around.
    if (!chapter || chapter > MISSION_CHAPTER_COUNT || profession >= CHAR_PROFESSIONS || type >= ITEM_STARTER_TYPES) {
        // Cleared on failure too, so the caller does not read a stale number.
        if (second)
            *second = 0;
        return 0;
    }
    if (second)
        *second = s_itemTables.starter2[chapter - 1][type][profession];
    // Chapter 2, type 1, profession 0 gives 2100 here and 7100 through second.
    return s_itemTables.starter[chapter - 1][type][profession];
}

uint32_t ConstItemGetStarterColor(unsigned index) {
    static const uint32_t s_starterColor[ITEM_STARTER_COLORS] = {9, 2, 3, 4, 5, 6, 7, 8};
    // Index 0 gives colour 9 and index 1 gives colour 2. Running past the end is answered with 0
    // and no report.
    return index < ITEM_STARTER_COLORS ? s_starterColor[index] : 0;
}

const ConstItemPvpItem* ConstItemPvpGetItem(unsigned index) {
    ASSERT(index < ITEM_PVP_ITEM_COUNT);
    return index < ITEM_PVP_ITEM_COUNT ? &s_itemTables.pvpItem[index] : nullptr;
}

const ConstItemPvpUnlock* ConstItemPvpGetUnlock(unsigned unlockIndex) {
    // The index is a row position, not the threshold stored in the row.
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    return unlockIndex < ITEM_PVP_UNLOCK_COUNT ? &s_itemTables.pvpUnlock[unlockIndex] : nullptr;
}
