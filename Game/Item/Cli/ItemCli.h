// ItemCli: the item client's services to the account client: the name and description
// of a PvP unlock composed with a modifier list.
//
// STAND-IN: until the item names exist, ItemCliStandIn.cpp composes nothing (null name
// and description, false) and records each call's arguments for tests.
#pragma once

#include <cstdint>

// Composes the unlock's name and description with the given modifier words (count
// words at modifiers); unlock must be below ITEM_PVP_UNLOCK_COUNT.
bool ItemCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, uint32_t count, const uint32_t* modifiers,
                             const char16_t** name, const char16_t** description);

// ---- stand-in seam (tests) --------------------------------------------------------------
constexpr unsigned ITEM_CLI_STAND_IN_MODIFIERS = 64;
struct ItemCliStandInNameCall {
    uint32_t unlock;
    uint32_t displayFlags;
    uint32_t count;
    uint32_t modifiers[ITEM_CLI_STAND_IN_MODIFIERS]; // the first count (at most 64) as given
};
unsigned ItemCliStandInGetNameCalls(const ItemCliStandInNameCall** calls);
void ItemCliStandInReset();
