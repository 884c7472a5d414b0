// ItemCli: the item client's services to the other game modules: the data record of an
// item the server described (agent views, composite models), and the name and
// description of a PvP unlock composed with a modifier list (account client).
//
// STAND-IN: until the item client exists, ItemCliStandIn.cpp answers ItemCliGetData from
// a table that tests fill (an unknown item answers an all-zero record), composes no
// unlock names (null name and description, false) and records each such call for tests.
// The real module replaces ItemCliStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;          // the file id is a composite id
constexpr uint32_t ITEM_FLAG_CUSTOM_COLOR = 0x20000000; // the dye is the item's own

struct ItemCliData {
    uint32_t fileId; // a model file, or a composite id with ITEM_FLAG_COMPOSITE
    uint8_t linkKind;
    uint8_t tint;
    uint16_t dye;
    uint32_t word2;
    uint32_t flags;
};

// The item's record (never null).
const ItemCliData* ItemCliGetData(uint32_t itemId);

// Composes the unlock's name and description with the given modifier words (count
// words at modifiers); unlock must be below ITEM_PVP_UNLOCK_COUNT.
bool ItemCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, uint32_t count, const uint32_t* modifiers,
                             const char16_t** name, const char16_t** description);

// Empties what one game server filled (the mission client's reset at the end of a
// game connection); the stand-in holds nothing of the kind.
void ItemCliReset();
// The item flag the game server sets with the mission client's message 426; the
// stand-in logs it at Debug.
void ItemCliSetServerFlag(uint32_t value);

// ---- stand-in seam (tests) --------------------------------------------------------------
void ItemStandInSet(uint32_t itemId, const ItemCliData& data);
void ItemStandInReset();
constexpr unsigned ITEM_CLI_STAND_IN_MODIFIERS = 64;
struct ItemCliStandInNameCall {
    uint32_t unlock;
    uint32_t displayFlags;
    uint32_t count;
    uint32_t modifiers[ITEM_CLI_STAND_IN_MODIFIERS]; // the first count (at most 64) as given
};
unsigned ItemCliStandInGetNameCalls(const ItemCliStandInNameCall** calls);
void ItemCliStandInReset();
