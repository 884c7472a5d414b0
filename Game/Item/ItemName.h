// ItemName: the coded texts of an item: its name with and without its quantity and its
// description lines (requirements, bonuses, value, price, usage), composed from the base
// name, the quantity, the type, the flags and the modifier words. Nothing here is decoded:
// every text is a coded text (string ids with arguments) for the text engine to decode in
// the player's language.
//
// The modifier words come from the game server. A word whose value selects no row of a
// table the composer reads (an attribute, kind, colour, damage type, skill, condition,
// item type or description beyond its table) is logged once per composition with the
// item's id and produces nothing; every other word is described as usual. So no server
// data can make the composer read outside a table, and every text it returns is a valid
// coded text.
//
// One composer serves every composition of an item context; its word arrays keep their
// storage between compositions, so composing allocates only when an array must grow. The
// texts returned live until the composer's next use (names and description) or the text
// engine's next recycling of scratch buffers.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Display flags: what the caller wants composed.
enum : uint32_t {
    ITEM_NAME_COLOR = 0x1,       // colour texts around lines and the name
    ITEM_NAME_WITH_QUANTITY = 0x2, // the getters hand out the name with quantity
    ITEM_NAME_CUSTOM_TEXT = 0x4,   // the getters add the custom text
    ITEM_NAME_PRICE = 0x8,         // the price marker and line
    ITEM_NAME_SUFFIX_NOTE = 0x10,  // the getters add text 77462
    ITEM_NAME_USAGE = 0x20,
    ITEM_NAME_TYPE_LINE = 0x40,
    ITEM_NAME_VALUE_LINE = 0x80,
    ITEM_NAME_SKIP_ATTRIBUTES = 0x100,
    ITEM_NAME_200 = 0x200,
    ITEM_NAME_ALWAYS_QUANTITY = 0x400,
    ITEM_NAME_STORED = 0xFF, // the flags of an item's stored texts
};

constexpr unsigned ITEM_NAME_COLORS = 9;
constexpr unsigned ITEM_NAME_ATTRIBS = 51; // attributes; 51 names none
constexpr unsigned ITEM_NAME_DAMAGES = 14; // damage types; 14 names none
constexpr unsigned ITEM_NAME_KINDS = 12;
constexpr unsigned ITEM_NAME_CONDITIONS = 9; // 9 names none

class ItemNameComposer {
public:
    ItemNameComposer();
    ItemNameComposer(const ItemNameComposer&) = delete;
    ItemNameComposer& operator=(const ItemNameComposer&) = delete;

    uint32_t m_attribValue = 0;
    uint32_t m_attribRestrict = ITEM_NAME_ATTRIBS;
    const char16_t* m_baseName = nullptr;
    uint32_t m_colorCurr = 1;
    uint32_t m_damage = ITEM_NAME_DAMAGES;
    uint32_t m_flags = 0;
    uint32_t m_attribText = 0;
    uint32_t m_itemFlags = 0;
    uint32_t m_type = 0;
    uint32_t m_value = 0;
    uint32_t m_scratch[2] = {};
    uint32_t m_section = 2;
    TArray<char16_t> m_requirement;
    TArray<char16_t> m_prefix;
    TArray<char16_t> m_line;
    TArray<char16_t> m_sections[3];
    TArray<char16_t> m_suffix;

    // The item the next composition is for (log lines only); 0 when none.
    uint32_t m_itemId = 0;
    // The composer's own: what the next word inherits from an attribute word, the skill
    // kept for a following word, the outputs and the small texts made on the way.
    uint32_t m_pendingKind = 0;
    bool m_kindBeforeAttrib = false;
    bool m_skipNext = false;
    bool m_reported = false;
    uint32_t m_keptSkill = 0;
    uint32_t m_quantity = 0;
    TArray<char16_t> m_name;
    TArray<char16_t> m_single;
    TArray<char16_t> m_description;
    TArray<char16_t> m_temp[8];
    unsigned m_tempNext = 0;
    TArray<char16_t> m_made[8]; // the texts with parameters made on the way
    unsigned m_madeNext = 0;
};

// Composes the texts of an item. code holds codeCount words (the terminator included);
// name receives the name with the quantity (the unit value for type 20), singleName the
// name with quantity 1, description the description lines (null when none). Outputs may
// be null. Returns the last text produced.
const char16_t* ItemNameCompose(ItemNameComposer* composer, const char16_t* baseName, uint32_t quantity,
                                uint32_t type, uint32_t value, uint32_t displayFlags, uint32_t itemFlags,
                                uint32_t unitValue, uint32_t listPrice, uint32_t codeCount, const uint32_t* code,
                                const char16_t** name, const char16_t** singleName, const char16_t** description);

// An amount of gold as platinum and gold (a scratch coded text).
const char16_t* ItemNameFormatGold(uint32_t amount, uint32_t flag);

// The text of an item class (arguments of the class requirements); 100298 when none.
uint32_t ItemNameClassText(uint32_t itemClass);
