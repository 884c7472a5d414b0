// ItemCode: see ItemCode.h.
#include "Game/Item/ItemCode.h"

namespace {

// All zero until ItemTypeStartup runs. Zero is a real equipment slot, so a lookup before start-up
// would answer slot 0 instead of ITEM_TYPE_NO_SLOT.
ItemTypeRow s_itemTypes[ITEM_TYPES];
const ItemTypeRow s_itemTypeNone = {ITEM_TYPE_NO_SLOT, ITEM_TYPE_NO_TEXT, 0, 0};

struct ItemTypeInit {
    uint8_t type;
    ItemTypeRow row;
};
// Types 3 (bags), 14 and 23 have no row of their own.
constexpr ItemTypeInit s_itemTypeInit[] = {
    {0, {2, 37284, 0x2, 0x0}},         {1, {0, 100298, 0x0, 0x400}},      {2, {0, 37285, 0x2000000, 0x1E9}},
    {4, {5, 37287, 0x2, 0x182}},       {5, {0, 37288, 0x2200000, 0x1E9}}, {6, {0, 100298, 0x800, 0x400}},
    {7, {2, 37289, 0x2, 0x182}},       {8, {9, 37290, 0x1000000, 0x0}},   {9, {9, 37291, 0x1080000, 0x0}},
    {10, {9, 37292, 0x1080000, 0x0}},  {11, {9, 37293, 0x80000, 0x0}},    {12, {1, 37294, 0x0, 0x351}},
    {13, {6, 37295, 0x2, 0x182}},      {15, {0, 37297, 0x2200000, 0x1E9}}, {16, {4, 37308, 0x2, 0x182}},
    {17, {9, 37309, 0x0, 0x0}},        {18, {9, 37310, 0x1080000, 0x0}},  {19, {3, 37311, 0x2, 0x182}},
    {20, {9, 37312, 0x80000, 0x0}},    {21, {9, 37313, 0x0, 0x0}},        {22, {0, 37314, 0x2000000, 0x365}},
    {24, {1, 37316, 0x0, 0x351}},      {25, {2, 100298, 0x0, 0x400}},     {26, {0, 37317, 0x2200000, 0x1E5}},
    {27, {0, 37318, 0x2000000, 0x1E9}}, {28, {0, 37319, 0x0, 0x400}},     {29, {9, 37320, 0x1000000, 0x0}},
    {30, {9, 37322, 0x80000, 0x0}},    {31, {9, 37379, 0x1080000, 0x0}},  {32, {0, 37380, 0x2200000, 0x1E9}},
    {33, {9, 100298, 0x1000000, 0x0}}, {34, {9, 37381, 0x1000000, 0x0}},  {35, {0, 37382, 0x2200000, 0x1E9}},
    {36, {0, 37383, 0x2000000, 0x1E9}}, {37, {9, 37395, 0x0, 0x400}},     {38, {9, 37384, 0x0, 0x400}},
    {39, {9, 37403, 0x0, 0x400}},      {40, {9, 37397, 0x0, 0x400}},      {41, {9, 56061, 0x0, 0x400}},
    {42, {0, 57908, 0x0, 0x400}},      {43, {9, 69414, 0x1000000, 0x0}},  {44, {7, 89031, 0x2, 0x2}},
    {45, {8, 89032, 0x2, 0x2}},
};
// 46 types less the three without a row; a row dropped or added by mistake stops the build.
static_assert(sizeof(s_itemTypeInit) / sizeof(s_itemTypeInit[0]) == 43, "43 types have a row of their own");

// Returns the first word with this id, or null. The scan has no length, so a list that is not null
// must hold a word at or above ITEM_CODE_TERMINATOR.
const uint32_t* FindModifier(const uint32_t* code, uint32_t id) {
    if (!code)
        return nullptr;
    for (; *code < ITEM_CODE_TERMINATOR; ++code)
        if (ItemModifierId(*code) == id)
            return code;
    return nullptr;
}

} // namespace

// The defaults must go in first, because the second loop overwrites just the listed types; 3, 14
// and 23 keep the default row.
void ItemTypeStartup() {
    for (ItemTypeRow& row : s_itemTypes)
        row = s_itemTypeNone;
    for (const ItemTypeInit& init : s_itemTypeInit)
        s_itemTypes[init.type] = init.row;
}

const ItemTypeRow* ItemTypeGetRow(uint32_t type) {
    return type < ITEM_TYPES ? &s_itemTypes[type] : &s_itemTypeNone;
}

uint32_t ItemTypeGetEquipSlot(uint32_t type) {
    return ItemTypeGetRow(type)->equipSlot;
}

// Type 4 has slot 5 and gives 0x20. Type 8 has slot 9, the "none" value, and gives 0 instead of a
// ninth bit.
uint32_t ItemTypeGetEquipMask(uint32_t type) {
    const uint32_t slot = ItemTypeGetEquipSlot(type);
    return slot < ITEM_TYPE_NO_SLOT ? 1u << slot : 0;
}

uint32_t ItemTypeGetTextId(uint32_t type) {
    return ItemTypeGetRow(type)->textId;
}

// The default stands for a missing word alone: a word that is present with value 0 answers 0.
uint32_t ItemModifierGetValue(const uint32_t* code, uint32_t id, uint32_t defaultValue) {
    const uint32_t* word = FindModifier(code, id);
    return word ? ItemModifierValueOf(*word) : defaultValue;
}

// Reads the upper ten bits of the same 18-bit field that ItemModifierGetValue returns whole, so a
// value of 0x1234 has argument 0x12.
uint32_t ItemModifierGetArg(const uint32_t* code, uint32_t id, uint32_t defaultValue) {
    const uint32_t* word = FindModifier(code, id);
    return word ? ItemModifierArgOf(*word) : defaultValue;
}
