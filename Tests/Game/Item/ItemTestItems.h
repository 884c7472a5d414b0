// ItemTestItems: items for the tests of other modules (the composite models, the agent
// views), made by the item client itself in the current context's slot 16 as the
// game server's general data would make them.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Game/Item/Cli/ItemCliLocal.h"

// Creates or updates the item with the data's model file, type, material, dye, flags
// and unit value.
inline void ItemTestSetData(uint32_t itemId, const ItemData& data) {
    ItemCliContext* c = ItemCliGetContext();
    if (!c) {
        c = (ItemCliContext*)ItemCliContextCreate();
        PropContextSetSlot(PROP_SLOT_ITEM, c);
    }
    bool existed = false;
    ItemCliItemSetGeneral(c, itemId, data.fileId, data.type, data.material, data.dye, 0, 0, data.flags,
                          data.unitValue, &existed);
}

// Forgets every item: the current context's item client goes with them.
inline void ItemTestReset() {
    ItemCliContextDestroy(ItemCliGetContext());
    PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
}
