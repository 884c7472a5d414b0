// ItemCode: the item types and the modifier words of an item's code list.
//
// The type table has one row per item type (46): the equipment slot the type fills
// (ITEM_TYPE_NO_SLOT for none), the string id of the type's name and two flag words.
// It is filled by a start-up row before any item arrives; every getter answers the
// "no slot, no text" row for a type the table does not have, since types come from the
// game server.
//
// A code list is a run of 32-bit modifier words ended by the first word at or above
// ITEM_CODE_TERMINATOR; a null list counts as empty.
#pragma once

#include <cstdint>

constexpr unsigned ITEM_TYPES = 46;
constexpr uint32_t ITEM_TYPE_BAG = 3;
constexpr uint32_t ITEM_TYPE_BUNDLE = 6; // carried in the hands
constexpr uint32_t ITEM_TYPE_UPGRADE = 8;
constexpr uint32_t ITEM_TYPE_BOOK = 43;
constexpr uint32_t ITEM_TYPE_NO_SLOT = 9; // an equipment slot of none
constexpr uint32_t ITEM_TYPE_NO_TEXT = 100298;

constexpr uint32_t ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr uint32_t ITEM_MOD_BOOK = 647; // a book's row in the book table

struct ItemTypeRow {
    uint32_t equipSlot;
    uint32_t textId;
    uint32_t flags;
    uint32_t flags2; // which upgrades the type accepts
};

// Start-up row: every row {9, 100298, 0, 0}, then the types that have their own.
void ItemTypeStartup();
const ItemTypeRow* ItemTypeGetRow(uint32_t type);
uint32_t ItemTypeGetEquipSlot(uint32_t type); // 9 for none and for a type of 46 or more
uint32_t ItemTypeGetEquipMask(uint32_t type); // 1 << slot; 0 for no slot
uint32_t ItemTypeGetTextId(uint32_t type);

// The fields of a modifier word.
inline uint32_t ItemModifierId(uint32_t word) {
    return (word >> 20) & 0x3FF;
}
inline uint32_t ItemModifierValueOf(uint32_t word) {
    return word & 0x3FFFF;
}
inline uint32_t ItemModifierArgOf(uint32_t word) {
    return (word >> 8) & 0x3FF;
}
// Bits 0-17 (value) or 8-17 (argument) of the first word with modifier id `id`, or the
// default when the list has none before its terminator.
uint32_t ItemModifierGetValue(const uint32_t* code, uint32_t id, uint32_t defaultValue);
uint32_t ItemModifierGetArg(const uint32_t* code, uint32_t id, uint32_t defaultValue);
