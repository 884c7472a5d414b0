// ItemCli: the item client's services to the agent views and the composite models:
// the data record of an item the server described.
//
// STAND-IN: until the item client exists, ItemStandIn.cpp answers ItemCliGetData from a
// table that tests fill; an unknown item answers an all-zero record. The real module
// replaces ItemStandIn.cpp and the seam section.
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

// ---- stand-in seam (tests) --------------------------------------------------------------
void ItemStandInSet(uint32_t itemId, const ItemCliData& data);
void ItemStandInReset();
