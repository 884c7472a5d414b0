// ConstItemContent: PLACEHOLDER item, PvP, formula and dye rows, generated.
//
// The rows of the item attribute, book, description, element, formula, starter-item
// and PvP tables and the dye records per material are game content this client does
// not carry. These have the exact layouts and counts (290 attribute rows without a
// text, unique unlock thresholds, the value ranges of each field); replace this file
// with the game's content data (literal tables of the same types and names).
// Included by ConstItem.cpp only.
#pragma once

#include "Game/Const/ConstItem.h"

namespace ConstContent {

struct ItemTables {
    uint32_t attribute[ITEM_ATTRIBUTES];
    ConstItemBook book[ITEM_BOOKS];
    uint32_t description[ITEM_DESCRIPTIONS];
    ConstItemElement element[ITEM_ELEMENTS];
    ConstItemFormula formula[ITEM_FORMULAS];
    ConstDye dye[ITEM_MATERIALS][ITEM_COLORS];
    uint32_t starter[MISSION_CHAPTER_COUNT][ITEM_STARTER_TYPES][CHAR_PROFESSIONS];
    uint32_t starter2[MISSION_CHAPTER_COUNT][ITEM_STARTER_TYPES][CHAR_PROFESSIONS];
    ConstItemPvpItem pvpItem[ITEM_PVP_ITEM_COUNT];
    ConstItemPvpUnlock pvpUnlock[ITEM_PVP_UNLOCK_COUNT];
};

// The material lists the formulas point into: four materials, read from the start.
constexpr uint32_t s_formulaMaterials[4] = {1, 2, 3, 4};

constexpr ItemTables MakeItemTables() {
    ItemTables t{};
    for (uint32_t i = 0; i < ITEM_ATTRIBUTES; ++i)
        t.attribute[i] = i < 290 ? TEXT_STRING_NONE : 20000 + i;
    for (uint32_t i = 0; i < ITEM_BOOKS; ++i)
        t.book[i] = {i % 3 ? i : ITEM_BOOKS, i % 5, i % 4, 21000 + i, 150000 + i, nullptr, nullptr};
    for (uint32_t i = 0; i < ITEM_DESCRIPTIONS; ++i)
        t.description[i] = 22000 + i;
    for (uint32_t i = 0; i < ITEM_ELEMENTS; ++i)
        t.element[i] = {23000 + i, i % 4, i % 38};
    for (uint32_t i = 0; i < ITEM_FORMULAS; ++i)
        t.formula[i] = {float(i % 10) * 0.5f, 1 + (i * 97) % 15000, i % 3 == 2 ? 15u : i % 3, 1 + i % 4,
                        s_formulaMaterials};
    for (uint32_t m = 0; m < ITEM_MATERIALS; ++m)
        for (uint32_t c = 0; c < ITEM_COLORS; ++c)
            t.dye[m][c] = {{uint8_t(96 + (m * 7 + c * 5) % 64), uint8_t(40 + c * 3), uint8_t((c * 18 + m) % 256),
                            uint8_t(20 + (c * 11) % 60), uint8_t(60 + (m * 3 + c * 13) % 140)}};
    for (uint32_t ch = 0; ch < MISSION_CHAPTER_COUNT; ++ch)
        for (uint32_t ty = 0; ty < ITEM_STARTER_TYPES; ++ty)
            for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
                t.starter[ch][ty][p] = 1000 * (ch + 1) + 100 * ty + p;
                t.starter2[ch][ty][p] = 5000 + 1000 * (ch + 1) + 100 * ty + p;
            }
    for (uint32_t i = 0; i < ITEM_PVP_ITEM_COUNT; ++i)
        t.pvpItem[i] = {i,      i % 9 ? 24000 + i : TEXT_STRING_NONE, 2 + i % 45, i % 34, 1 + i % 11, i % 4, 0, i % 7,
                        nullptr};
    for (uint32_t i = 0; i < ITEM_PVP_UNLOCK_COUNT; ++i)
        t.pvpUnlock[i] = {i,      25000 + i, i % 47, i % 4, 0, i % 3, 1 + i % 11, i * 230, i % 3 * (i % 2 ? 3u : 5u),
                          nullptr};
    return t;
}

} // namespace ConstContent
