// ConstItem and ConstItemPvp: item texts, books, dye colours per material, item
// elements, crafting formulas, starter items, and the PvP item and unlock lists.
//
// Rows are read-only; every accessor checks its index against the named count and
// returns a null row, 0 or TEXT_STRING_NONE after the report.
#pragma once

#include "Game/Const/Const.h"
#include "Game/Const/Programmer/ConstColor.h"

#include <cstdint>

constexpr unsigned ITEM_ATTRIBUTES = 549;
constexpr unsigned ITEM_BOOKS = 33;
constexpr unsigned ITEM_DESCRIPTIONS = 355;
constexpr unsigned ITEM_ELEMENTS = 41;
constexpr unsigned ITEM_FORMULAS = 1498;
constexpr unsigned ITEM_STARTER_TYPES = 6;
constexpr unsigned ITEM_PVP_ITEM_COUNT = 340;
constexpr unsigned ITEM_PVP_UNLOCK_COUNT = 390;

struct ConstItemBook {
    uint32_t bookId;  // ITEM_BOOKS in rows without a book
    uint32_t figure1; // 0..4
    uint32_t figure2; // 0..3
    uint32_t text;    // string id
    uint32_t fileId;  // archive file id
    const uint32_t* list1;
    const uint32_t* list2;
};
static_assert(sizeof(ConstItemBook) == 20 + 4 * (sizeof(void*) == 8) + 2 * sizeof(void*));

struct ConstItemElement {
    uint32_t text;   // string id
    uint32_t kind;   // 0..3
    uint32_t figure; // 0..37
};
static_assert(sizeof(ConstItemElement) == 12);

struct ConstItemFormula {
    float figure;
    uint32_t cost;          // 1..15000
    uint32_t figure2;       // 0, 1 or 15
    uint32_t materialCount; // 1..4
    const uint32_t* materials;
};
static_assert(sizeof(ConstItemFormula) == 16 + sizeof(void*));

struct ConstItemPvpItem {
    uint32_t figure;
    uint32_t text; // string id, TEXT_STRING_NONE for none
    uint32_t kind; // 2..46
    uint32_t figure2;
    uint32_t profession; // 1..11
    uint32_t chapter;    // 0..3
    uint32_t flags;
    uint32_t figure3; // 0..6
    const uint32_t* list;
};
static_assert(sizeof(ConstItemPvpItem) == 32 + sizeof(void*));

struct ConstItemPvpUnlock {
    uint32_t figure;
    uint32_t text;
    uint32_t kind;    // 0..46
    uint32_t chapter; // 0..3
    uint32_t flags;
    uint32_t figure2;    // 0..2
    uint32_t profession; // 1..11
    uint32_t threshold;  // unique per row; a character figure is compared against it
    uint32_t figure3;    // 0, 3 or 5
    const uint32_t* list;
};
static_assert(sizeof(ConstItemPvpUnlock) == (sizeof(void*) == 8 ? 48 : 40));

uint32_t ConstItemGetAttribute(unsigned attribute);     // string id
const ConstItemBook* ConstItemGetBook(unsigned book);   // row
uint32_t ConstItemGetColor(unsigned color);             // string id of a dye colour
uint32_t ConstItemGetDescription(unsigned description); // string id
const ConstItemElement* ConstItemGetElement(unsigned element);
const ConstItemFormula* ConstItemGetFormula(unsigned formula);
// The dye record of a colour on a material.
const ConstDye* ConstItemGetColorMaterial(unsigned color, unsigned material);
// The starter item of chapter 1..5, profession and type; *second (may be null)
// receives the parallel table's number.
uint32_t ConstItemGetStarterItems(unsigned chapter, unsigned profession, unsigned type, uint32_t* second);
// The starter colours a new character's items may take, index 0..7; 0 past the end.
constexpr unsigned ITEM_STARTER_COLORS = 8;
uint32_t ConstItemGetStarterColor(unsigned index);

const ConstItemPvpItem* ConstItemPvpGetItem(unsigned index);
const ConstItemPvpUnlock* ConstItemPvpGetUnlock(unsigned unlockIndex);
