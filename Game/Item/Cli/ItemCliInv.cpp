// ItemCliInv: inventories: the bags in their 21 slots and the equipment bag, placing,
// moving, swapping and taking out items, the four weapon sets, the shown state of the
// hand slots, the bundle, gold and the equipment template.
//
// Every change is told to the windows with the item client's UI messages, in the
// order in which the windows rebuild their slots. A bag record points at its inventory
// only while one of the inventory's slots holds it, and an inventory never keeps a
// bag or an item that has been freed: removing an inventory empties and frees its
// equipment bag with the other bags, and the item and bag records tell the inventories
// before they go.
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

#include <initializer_list>

namespace {

// Words past the end of the list stay 0 in the payload. The loop does not check the length, so a
// caller may pass at most eight words; the longest list here has four.
void Broadcast(uint32_t id, std::initializer_list<uint32_t> words) {
    uint32_t payload[8] = {};
    unsigned n = 0;
    for (uint32_t w : words)
        payload[n++] = w;
    FrameBroadcastMessage(id, payload, nullptr);
}

// Type 2 marks the equipment bag, which is kept in m_bagEquip and not in the m_bag array.
bool IsEquipBag(const CBag* bag) {
    return bag->bagType == 2;
}

// Types 1 and 4 keep the slot they were given, while types 3 and 5 have one fixed slot each. The
// rest get 21: AttachBag puts type 2 into m_bagEquip whatever its slot, and leaves an unknown type
// unattached.
uint32_t SlotOfBagType(uint32_t bagType, uint32_t bagSlot) {
    switch (bagType) {
    case 1:
    case 4:
        return bagSlot;
    case 3:
        return 6;
    case 5:
        return 5;
    default:
        return ITEM_BAG_SLOTS;
    }
}

// Bit `set` of an item's mask: whether that set of any inventory holds it.
void RecomputeSetBit(CItem* item, uint32_t set) {
    // The mask belongs to the item and not to one inventory, so a bit may be cleared only when no
    // inventory in the table holds the item in that set. With no context, nothing is found and the
    // bit is cleared.
    bool held = false;
    if (ItemCliContext* c = ItemCliGetContext())
        for (ItemCliInventory* inv = c->inventoryTable.Head(); inv && !held; inv = c->inventoryTable.Next(inv))
            held = inv->sets[set][0] == item || inv->sets[set][1] == item;
    // Set 2 is bit value 4: a mask of 1 becomes 5 when the item is held there, and 5 goes back to
    // 1 when it is not.
    if (held)
        item->data.equipSetMask |= (uint8_t)(1u << set);
    else
        item->data.equipSetMask &= (uint8_t)~(1u << set);
}

// Call this after inv->sets has been changed, because the bit is worked out from the sets as they
// stand. The message goes out even if the mask comes out the same.
void UpdateSetBit(ItemCliInventory* inv, CItem* item, uint32_t set) {
    RecomputeSetBit(item, set);
    Broadcast(UI_MSG_ITEM_SET_MASK, {inv->inventoryId, item->itemId, item->data.equipSetMask});
}

// The bag is told before its items, so that each put message names a bag slot the receiver already
// knows.
void AnnounceBasicBag(ItemCliInventory* inv, CBag* bag) {
    Broadcast(UI_MSG_ITEM_BAG_ATTACHED, {inv->inventoryId, bag->bagSlot, bag->item ? bag->item->itemId : 0});
    for (uint32_t slot = 0; slot < bag->SlotCount(); ++slot)
        if (CItem* item = bag->GetItem(slot))
            Broadcast(UI_MSG_ITEM_PUT, {inv->inventoryId, item->itemId, bag->bagSlot, slot});
}

// Mirror image of AnnounceBasicBag: items first, then the bag. The items stay in the bag record;
// only the messages say they are gone. It reads bag->bagSlot, so that field must still hold the
// old slot.
void AnnounceBasicBagGone(ItemCliInventory* inv, CBag* bag) {
    for (uint32_t slot = 0; slot < bag->SlotCount(); ++slot)
        if (CItem* item = bag->GetItem(slot))
            Broadcast(UI_MSG_ITEM_TAKEN, {inv->inventoryId, item->itemId, bag->bagSlot, slot});
    Broadcast(UI_MSG_ITEM_BAG_DETACHED, {inv->inventoryId, bag->bagSlot});
}

// Attaches a freshly made bag to its slot; a slot of 21 (or one that is taken) leaves
// it unattached in the bag table.
void AttachBag(ItemCliInventory* inv, CBag* bag) {
    if (bag->bagType == 2) {
        if (inv->m_bagEquip) {
            ItemCliRefuse("ItemCliInvAttachBag (inventory %u, bag %u): !m_bagEquip", inv->inventoryId, bag->bagId);
            // Slot 21 marks the record as unattached, so it does not claim a place that another
            // bag holds.
            bag->bagSlot = ITEM_BAG_SLOTS;
            return;
        }
        inv->m_bagEquip = bag;
    } else {
        // This is the quiet way out for a bag meant to stay unattached; the inventory pointer, the
        // item flags and the messages below are left out.
        if (bag->bagSlot >= ITEM_BAG_SLOTS)
            return;
        if (inv->m_bag[bag->bagSlot]) {
            ItemCliRefuse("ItemCliInvAttachBag (inventory %u, bag %u): !m_bag[bagSlot]", inv->inventoryId, bag->bagId);
            // The refused bag gives up its slot number, since other code here looks up
            // m_bag[bag->bagSlot] and would otherwise land on the bag that is really there.
            bag->bagSlot = ITEM_BAG_SLOTS;
            return;
        }
        inv->m_bag[bag->bagSlot] = bag;
    }
    // Only attached bags of type 4 are counted, so whatever clears their slot has to count them
    // down again, as ItemCliInvForgetBag and ItemCliInvDetachBagById do.
    if (bag->bagType == 4)
        ++inv->storageBagCount;
    for (CItem* item : bag->items)
        if (item)
            item->data.internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    // Set only now that a slot holds the bag; the early returns above do not reach it.
    bag->inventory = inv;
    if (bag->bagType == 1)
        AnnounceBasicBag(inv, bag);
}

// Takes apart everything that refers to the inventory before the record is deleted. The inventory
// stays in the table until near the end, which is why each set entry and bag slot is emptied
// before the work that depends on it.
void DestroyInventory(ItemCliContext* c, ItemCliInventory* inv) {
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
        for (CItem*& held : inv->sets[set])
            if (CItem* item = held) {
                // RecomputeSetBit still finds this inventory in the table, so the entry must be
                // empty first or the bit would stay set. An item in both places of a set loses the
                // bit on the second pass.
                held = nullptr;
                RecomputeSetBit(item, set);
            }
    // The loop runs one step past the array: slots 0 to 20 are m_bag, and step 21 stands for
    // m_bagEquip.
    for (uint32_t slot = 0; slot <= ITEM_BAG_SLOTS; ++slot) {
        CBag*& entry = slot < ITEM_BAG_SLOTS ? inv->m_bag[slot] : inv->m_bagEquip;
        if (CBag* bag = entry) {
            // Both directions of the link are cut before the bag is emptied and freed, so neither
            // side can lead to the other during that work.
            entry = nullptr;
            bag->inventory = nullptr;
            ItemCliBagClearItems(bag);
            ItemCliBagFree(c, bag);
        }
    }
    inv->bundle = nullptr;
    inv->storageBagCount = inv->activeSet = inv->foreign = inv->gold = inv->accountGold = 0;
    MemFree(inv->m_equipSpec);
    inv->m_equipSpec = nullptr;
    if (c->playerInventory == inv)
        c->playerInventory = nullptr;
    // The record must leave the table before it is deleted, because the table links run through
    // the record itself.
    c->inventoryTable.Remove(inv);
    delete inv;
}

ItemCliInventory* FindById(uint32_t inventoryId) {
    ItemCliContext* c = ItemCliGetContext();
    return c ? ItemCliInvFind(c, inventoryId) : nullptr;
}

// An item that lies in no bag is left alone. The bag and slot come from the item's own record, so
// these must agree with where the bag holds it.
void TakeOut(ItemCliInventory* inv, CItem* item) {
    if (item->parentBag)
        ItemCliInvTakeItem(inv, item, item->parentBag, item->data.slot);
}

} // namespace

// ---- the table ---------------------------------------------------------------------------------------
ItemCliInventory* ItemCliInvCreate(ItemCliContext* c, uint32_t inventoryId, uint32_t foreign) {
    ItemCliInventory* inv = new ItemCliInventory{};
    // The link has to be initialised before the table's Add uses it.
    HashLinkInit(&inv->hashLink);
    inv->inventoryId = inventoryId;
    inv->foreign = foreign ? 1 : 0;
    c->inventoryTable.Add(inv, HashKeyDword(inventoryId));
    // The inventory that is not foreign becomes the player's own; if another one is created later,
    // the later one takes its place.
    if (!inv->foreign)
        c->playerInventory = inv;
    return inv;
}

ItemCliInventory* ItemCliInvFind(ItemCliContext* c, uint32_t inventoryId) {
    return HashFindDword(&c->inventoryTable, inventoryId);
}

void ItemCliInvRemove(ItemCliContext* c, uint32_t inventoryId) {
    ItemCliInventory* inv = ItemCliInvFind(c, inventoryId);
    if (!inv) {
        ItemCliRefuse("ItemCliInvRemove (inventory %u): inventory", inventoryId);
        return;
    }
    DestroyInventory(c, inv);
}

void ItemCliInvDestroyAll(ItemCliContext* c) {
    // DestroyInventory removes the record from the table, so Head gives a new one each time and
    // the loop ends. Stepping on with Next would read a deleted record.
    while (ItemCliInventory* inv = c->inventoryTable.Head())
        DestroyInventory(c, inv);
    c->playerInventory = nullptr;
}

// Drops a bag without any message. It compares pointers across the slots and does not rely on
// bag->bagSlot, so it also works for a bag that was never attached here.
void ItemCliInvForgetBag(ItemCliInventory* inv, CBag* bag) {
    if (inv->m_bagEquip == bag)
        inv->m_bagEquip = nullptr;
    for (CBag*& entry : inv->m_bag)
        if (entry == bag) {
            entry = nullptr;
            // The test for zero keeps the unsigned count from wrapping round to a huge number.
            if (bag->bagType == 4 && inv->storageBagCount)
                --inv->storageBagCount;
        }
    bag->inventory = nullptr;
}

// Goes through every inventory because sets and bundles in several of them may point at the same
// item. The item's set mask is left as it is, and no message is sent.
void ItemCliInvForgetItem(ItemCliContext* c, CItem* item) {
    for (ItemCliInventory* inv = c->inventoryTable.Head(); inv; inv = c->inventoryTable.Next(inv)) {
        for (auto& pair : inv->sets)
            for (CItem*& held : pair)
                if (held == item)
                    held = nullptr;
        if (inv->bundle == item)
            inv->bundle = nullptr;
    }
}

// ---- bags in inventories --------------------------------------------------------------------------------
void ItemCliInvCreateBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagType, uint32_t bagSlot, uint32_t bagId,
                         uint32_t slotCount, uint32_t bagItemId) {
    ItemCliInventory* inv = ItemCliInvFind(c, inventoryId);
    if (!inv) {
        ItemCliRefuse("ItemCliInvCreateBag (inventory %u, bag %u): inventory", inventoryId, bagId);
        return;
    }
    // A bag that already has this id is freed first, so that the id leads to one record only.
    if (CBag* old = ItemCliBagFind(c, bagId))
        ItemCliBagFree(c, old);
    uint32_t slot = SlotOfBagType(bagType, bagSlot);
    // An out of range slot does not stop the bag from being made. For example, type 1 with slot 30
    // is reported, then becomes 21, and the bag exists in the table but is not attached.
    if (slot > ITEM_BAG_SLOTS) {
        ItemCliRefuse("ItemCliInvCreateBag (inventory %u, bag %u): bag slot %u out of range", inventoryId, bagId, slot);
        slot = ITEM_BAG_SLOTS;
    }
    // The item may be missing; the bag is then made without one and its attach message carries
    // item id 0.
    CItem* bagItem = ItemCliFindItem(c, bagItemId);
    CBag* bag = ItemCliBagAlloc(c);
    ItemCliBagInit(bag, bagType, slot, bagId, slotCount, bagItem);
    // The item that is the bag counts as being in the inventory, although this code gives it no
    // parent bag.
    if (bagItem)
        bagItem->data.internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    AttachBag(inv, bag);
}

void ItemCliInvEquipBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagSlot, uint32_t bagId, uint32_t slotCount,
                        uint32_t bagItemId) {
    ItemCliInventory* inv = ItemCliInvFind(c, inventoryId);
    if (!inv) {
        ItemCliRefuse("ItemCliInvEquipBag (inventory %u, bag %u): inventory", inventoryId, bagId);
        return;
    }
    // Unlike ItemCliInvCreateBag, a bad slot is refused outright here, before the item or an old
    // bag is touched.
    if (bagSlot > ITEM_BAG_SLOT_BASIC_LAST) {
        ItemCliRefuse("ItemCliInvEquipBag (inventory %u, bag slot %u): not a backpack slot", inventoryId, bagSlot);
        return;
    }
    CItem* bagItem = ItemCliFindItem(c, bagItemId);
    // The item leaves the slot it lies in before it becomes the bag's own item, so it is not both
    // an item in a bag and an equipped bag.
    if (bagItem)
        ItemCliItemUnplace(c, bagItem);
    if (CBag* old = ItemCliBagFind(c, bagId))
        ItemCliBagFree(c, old);
    CBag* bag = ItemCliBagAlloc(c);
    ItemCliBagInit(bag, 1, bagSlot, bagId, slotCount, bagItem);
    if (bagItem)
        bagItem->data.internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    AttachBag(inv, bag);
}

// Turns an equipped bag back into an ordinary item lying in a slot of another bag. The bag record
// is detached but not freed, and keeps its contents.
void ItemCliInvUnequipBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagItemId, uint32_t bagId, uint32_t slot) {
    ItemCliInventory* inv = ItemCliInvFind(c, inventoryId);
    CItem* item = ItemCliFindItem(c, bagItemId);
    CBag* target = ItemCliBagFind(c, bagId);
    if (!inv || !item || !target) {
        ItemCliRefuse("ItemCliInvUnequipBag (inventory %u, item %u, bag %u): %s", inventoryId, bagItemId, bagId,
                      !inv ? "inventory" : !item ? "item" : "targetBag");
        return;
    }
    CBag* bag = item->bag;
    // The bag must really sit in this inventory's backpack slot; the range test comes first so
    // that the array index is valid.
    if (!bag || bag->bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inv->m_bag[bag->bagSlot] != bag) {
        ItemCliRefuse("ItemCliInvUnequipBag (inventory %u, item %u): bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= "
                      "ITEM_BAG_SLOT_BASIC_LAST",
                      inventoryId, bagItemId);
        return;
    }
    // The bag's item cannot go into the bag itself. The target slot is tested before anything is
    // detached, because a refusal by ItemCliInvPutItem at the end would leave the item in no slot
    // with its bag already gone.
    if (target == bag || slot >= target->SlotCount() || target->GetItem(slot)) {
        ItemCliRefuse("ItemCliInvUnequipBag (inventory %u, item %u, bag %u, slot %u): !bagParent->GetItem(slot)",
                      inventoryId, bagItemId, bagId, slot);
        return;
    }
    inv->m_bag[bag->bagSlot] = nullptr;
    bag->inventory = nullptr;
    // bagSlot still has its old value after the slot is emptied, so the messages name the right
    // place.
    if (bag->bagType == 1)
        AnnounceBasicBagGone(inv, bag);
    // The item and the bag let go of each other before the item is placed, so that it is an
    // ordinary item again when the put message goes out.
    item->bag = nullptr;
    bag->item = nullptr;
    ItemCliInvPutItem(inv, item, target, slot);
}

void ItemCliInvDetachBagById(ItemCliContext* c, uint32_t inventoryId, uint32_t bagId) {
    ItemCliInventory* inv = ItemCliInvFind(c, inventoryId);
    CBag* bag = ItemCliBagFind(c, bagId);
    if (!inv || !bag) {
        ItemCliRefuse("ItemCliInvDetachBag (inventory %u, bag %u): %s", inventoryId, bagId, !inv ? "inventory" : "bag");
        return;
    }
    // An unattached bag has slot 21, one past the array, so the range is tested before m_bag is
    // read.
    if (IsEquipBag(bag) ? inv->m_bagEquip != bag
                        : (bag->bagSlot >= ITEM_BAG_SLOTS || inv->m_bag[bag->bagSlot] != bag)) {
        ItemCliRefuse("ItemCliInvDetachBag (inventory %u, bag %u): %s", inventoryId, bagId,
                      IsEquipBag(bag) ? "m_bagEquip" : "m_bag[bagSlot]");
        return;
    }
    // The link between the bag and its item goes both ways, so both ends are cleared.
    if (bag->item) {
        bag->item->bag = nullptr;
        bag->item = nullptr;
    }
    for (CItem* item : bag->items)
        if (item) {
            // The items stay in the detached bag but no longer count as being in an inventory, so
            // they may not remain in its weapon sets either.
            item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
            if (item->data.equipSetMask)
                ItemCliInvLeaveSets(inv, item);
        }
    if (IsEquipBag(bag))
        inv->m_bagEquip = nullptr;
    else
        inv->m_bag[bag->bagSlot] = nullptr;
    if (bag->bagType == 4 && inv->storageBagCount)
        --inv->storageBagCount;
    // The record is only detached here; freeing it is left to others.
    bag->inventory = nullptr;
    if (bag->bagType == 1)
        AnnounceBasicBagGone(inv, bag);
}

void ItemCliInvSwapBasicBags(ItemCliInventory* inv, uint32_t slot1, uint32_t slot2) {
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST) {
        ItemCliRefuse("ItemCliInvSwapBasicBags (inventory %u, %u, %u): not backpack slots", inv->inventoryId, slot1,
                      slot2);
        return;
    }
    // Either slot may be empty, so this also moves a single bag into a free slot.
    CBag* bag1 = inv->m_bag[slot1];
    inv->m_bag[slot1] = inv->m_bag[slot2];
    inv->m_bag[slot2] = bag1;
    // Each record's bagSlot must match its place in the array, since the detach and unequip checks
    // compare m_bag[bag->bagSlot] with the bag.
    if (inv->m_bag[slot1])
        inv->m_bag[slot1]->bagSlot = slot1;
    if (inv->m_bag[slot2])
        inv->m_bag[slot2]->bagSlot = slot2;
    Broadcast(UI_MSG_ITEM_BAGS_SWAPPED, {inv->inventoryId, slot1, slot2});
}

void ItemCliInvCompactBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagId) {
    CBag* bag = ItemCliBagFind(c, bagId);
    if (!bag) {
        ItemCliRefuse("ItemCliInvCompactBag (inventory %u, bag %u): bag", inventoryId, bagId);
        return;
    }
    ItemCliBagCompact(bag);
    // Only bags of type 1 are announced, as with attaching and detaching.
    if (bag->bagType == 1)
        Broadcast(UI_MSG_ITEM_BAG_COMPACTED, {inventoryId, bag->bagSlot});
}

void ItemCliInvResizeBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagId, uint32_t slotCount) {
    CBag* bag = ItemCliBagFind(c, bagId);
    if (!bag) {
        ItemCliRefuse("ItemCliInvResizeBag (inventory %u, bag %u): bag", inventoryId, bagId);
        return;
    }
    // The slots that go are emptied first, so no dropped item keeps pointing at the bag.
    for (uint32_t slot = slotCount; slot < bag->SlotCount(); ++slot)
        ItemCliBagClearSlot(bag, slot);
    // Going from 20 slots to 15, slots 15 to 19 have been cleared by now. When the bag grows, the
    // loop above does nothing.
    ItemCliBagResize(bag, slotCount);
    Broadcast(UI_MSG_ITEM_BAG_RESIZED, {inventoryId, bag->bagSlot, slotCount});
}

// ---- items in inventories ------------------------------------------------------------------------------
bool ItemCliInvPutItem(ItemCliInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    if (!bag) {
        ItemCliRefuse("ItemCliInvPutItem (inventory %u, item %u): bagParent", inv->inventoryId, item->itemId);
        return false;
    }
    // A slot that already holds this same item is refused too, which is why ItemCliInvMoveItem
    // takes the item out first.
    if (slot >= bag->SlotCount() || bag->GetItem(slot)) {
        ItemCliRefuse("ItemCliInvPutItem (inventory %u, item %u, bag %u, slot %u): !bagParent->GetItem(slot)",
                      inv->inventoryId, item->itemId, bag->bagId, slot);
        return false;
    }
    // This comes after the checks, so a refused put leaves the item where it was.
    if (item->parentBag) // an item lies in one slot at a time
        ItemCliItemUnplace(nullptr, item);
    // The bag's slot, the flag, the parent bag and the slot number must all agree before a message
    // is sent, because ItemCliInvIsShown reads them from the item.
    ItemCliBagSetItem(bag, slot, item);
    item->data.internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->parentBag = bag;
    item->data.slot = (uint8_t)slot;
    if (IsEquipBag(bag)) {
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inv->inventoryId, item->itemId, slot, ItemCliInvIsShown(inv, item)});
        // Equipment slots 0 and 1 are the two hands, and slot ^ 1 is the other one: 0 gives 1 and
        // 1 gives 0. The other hand is sent again because a two-handed item in slot 0 hides slot
        // 1.
        if (slot <= 1) {
            ItemCliInvRefreshHandSlot(inv, slot ^ 1);
            ItemCliInvSyncActiveSet(inv);
        }
    } else {
        Broadcast(UI_MSG_ITEM_PUT, {inv->inventoryId, item->itemId, bag->bagSlot, slot});
    }
    return true;
}

bool ItemCliInvTakeItem(ItemCliInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    // The item must really lie in the given slot, otherwise another item's place would be emptied.
    if (!bag || bag->GetItem(slot) != item) {
        ItemCliRefuse("ItemCliInvTakeItem (inventory %u, item %u): %s", inv->inventoryId, item->itemId,
                      !bag ? "bag" : "bag->GetItem(slot) == item");
        return false;
    }
    ItemCliBagSetItem(bag, slot, nullptr);
    item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->parentBag = nullptr;
    item->data.slot = 0;
    if (IsEquipBag(bag)) {
        // The order is unequipped, the other hand, taken, then the active set. The slot is already
        // empty at this point, so when a two-handed item leaves slot 0, the item in slot 1 is sent
        // again as shown.
        Broadcast(UI_MSG_ITEM_UNEQUIPPED, {inv->inventoryId, item->itemId, slot});
        if (slot <= 1)
            ItemCliInvRefreshHandSlot(inv, slot ^ 1);
        Broadcast(UI_MSG_ITEM_TAKEN, {inv->inventoryId, item->itemId, bag->bagSlot, slot});
        // Copies the emptied hand into the active set, so the item leaves that set but stays in
        // the others that hold it.
        if (slot <= 1)
            ItemCliInvSyncActiveSet(inv);
    } else {
        Broadcast(UI_MSG_ITEM_TAKEN, {inv->inventoryId, item->itemId, bag->bagSlot, slot});
    }
    return true;
}

void ItemCliInvMoveItem(ItemCliInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    // The item's own slot is allowed as the target; it is then taken out and put back. Testing
    // everything before TakeOut means that a refused move changes nothing.
    if (!bag || slot >= bag->SlotCount() || (bag->GetItem(slot) && bag->GetItem(slot) != item)) {
        ItemCliRefuse("ItemCliInvMoveItem (inventory %u, item %u, slot %u): %s", inv->inventoryId, item->itemId, slot,
                      !bag ? "bag" : "!bagParent->GetItem(slot)");
        return;
    }
    TakeOut(inv, item);
    ItemCliInvPutItem(inv, item, bag, slot);
    // Items in a type 4 bag may not belong to a weapon set, so the item leaves them all once it
    // has arrived.
    if (bag->bagType == 4)
        ItemCliInvLeaveSets(inv, item);
}

void ItemCliInvRemoveItem(ItemCliInventory* inv, CItem* item) {
    TakeOut(inv, item);
    // TakeOut clears at most the active set, and only for an item in a hand slot, so the remaining
    // sets are cleared here.
    if (item->data.equipSetMask)
        ItemCliInvLeaveSets(inv, item);
}

void ItemCliInvSwapItems(ItemCliInventory* inv, CItem* item1, CItem* item2) {
    if (!item1->IsInInventory() || !item1->parentBag || !item2->IsInInventory() || !item2->parentBag) {
        ItemCliRefuse("ItemCliInvSwapItems (inventory %u, items %u, %u): %s", inv->inventoryId, item1->itemId,
                      item2->itemId,
                      item1->IsInInventory() && item1->parentBag ? "item2->IsInInventory()" : "item1->IsInInventory()");
        return;
    }
    if (item1 == item2)
        return;
    // Both places are noted first, because ItemCliInvTakeItem clears the parent bag and sets the
    // slot to 0.
    CBag* bag1 = item1->parentBag;
    CBag* bag2 = item2->parentBag;
    const uint32_t slot1 = item1->data.slot, slot2 = item2->data.slot;
    // The tests are crossed on purpose: item2 is going to bag1, so it is item2 that must leave the
    // sets when bag1 is of type 4.
    if (bag1->bagType == 4)
        ItemCliInvLeaveSets(inv, item2);
    if (bag2->bagType == 4)
        ItemCliInvLeaveSets(inv, item1);
    // Both items are taken out before either is put back, since ItemCliInvPutItem refuses a slot
    // that is still taken.
    ItemCliInvTakeItem(inv, item1, bag1, slot1);
    ItemCliInvTakeItem(inv, item2, bag2, slot2);
    ItemCliInvPutItem(inv, item1, bag2, slot2);
    ItemCliInvPutItem(inv, item2, bag1, slot1);
}

// ---- weapon sets ------------------------------------------------------------------------------------------
void ItemCliInvSetWeaponSet(ItemCliInventory* inv, uint32_t set, CItem* first, CItem* second) {
    // Weapon sets are kept only for inventories that are not foreign; the other set functions stop
    // in the same way.
    if (inv->foreign)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliRefuse("ItemCliInvSetWeaponSet (inventory %u, set %u): set < ITEM_PLAYER_EQUIP_SETS", inv->inventoryId,
                      set);
        return;
    }
    CItem* const wanted[2] = {first, second};
    for (unsigned pos = 0; pos < 2; ++pos) {
        CItem* current = inv->sets[set][pos];
        if (wanted[pos] == current)
            continue;
        // The entry is replaced before the bits are worked out. Turning {A, B} into {B, A}, the
        // first step gives {B, B} and clears A's bit; the second gives {B, A}, keeps B's bit and
        // sets A's again.
        inv->sets[set][pos] = wanted[pos];
        if (current)
            UpdateSetBit(inv, current, set);
        if (wanted[pos])
            UpdateSetBit(inv, wanted[pos], set);
    }
    // Sent even when both entries were already as wanted.
    Broadcast(UI_MSG_ITEM_SET_CHANGED, {inv->inventoryId, set});
}

// Changes only the number of the active set and moves no items. Hand changes after this call are
// written to the new set by ItemCliInvSyncActiveSet; those before it went to the old one.
void ItemCliInvSelectSet(ItemCliInventory* inv, uint32_t set) {
    if (inv->foreign)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliRefuse("ItemCliInvSelectSet (inventory %u, set %u): set < ITEM_PLAYER_EQUIP_SETS", inv->inventoryId, set);
        return;
    }
    if (set == inv->activeSet)
        return;
    inv->activeSet = set;
    Broadcast(UI_MSG_ITEM_SET_SELECTED, {inv->inventoryId, set});
}

// Copies the two hand slots into the active set, not the other way round. An empty hand empties
// its place in the set.
void ItemCliInvSyncActiveSet(ItemCliInventory* inv) {
    if (inv->foreign || !inv->m_bagEquip)
        return;
    if (inv->m_bagEquip->SlotCount() < 2) {
        ItemCliRefuse("ItemCliInvSyncActiveSet (inventory %u): the equipment bag has fewer than two slots",
                      inv->inventoryId);
        return;
    }
    ItemCliInvSetWeaponSet(inv, inv->activeSet, inv->m_bagEquip->GetItem(0), inv->m_bagEquip->GetItem(1));
}

void ItemCliInvLeaveSets(ItemCliInventory* inv, CItem* item) {
    // Only item types whose equipment slot is 0 or 1, the hands, are looked for in the sets.
    if (inv->foreign || ItemTypeGetEquipSlot(item->data.type) >= 2)
        return;
    // A mask of 5 means sets 0 and 2 are visited. Bits can also come from another inventory; this
    // inventory's set is then passed on unchanged and the bit stays.
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(item->data.equipSetMask & (1u << set)))
            continue;
        // Only the places that hold this item become empty; the other item of the pair keeps its
        // place.
        CItem* first = inv->sets[set][0] == item ? nullptr : inv->sets[set][0];
        CItem* second = inv->sets[set][1] == item ? nullptr : inv->sets[set][1];
        ItemCliInvSetWeaponSet(inv, set, first, second);
    }
}

// ---- bundle and shown state --------------------------------------------------------------------------------
void ItemCliInvSetBundle(ItemCliInventory* inv, CItem* item) {
    // A null item ends the bundle. The pointer is stored first, because both hands are then sent
    // again with a shown state that depends on it.
    inv->bundle = item;
    ItemCliInvRefreshHandSlot(inv, 0);
    ItemCliInvRefreshHandSlot(inv, 1);
}

// Sends the item in the slot again with its shown state worked out afresh. An empty slot sends
// nothing of its own.
void ItemCliInvRefreshHandSlot(ItemCliInventory* inv, uint32_t equipSlot) {
    if (inv->m_bagEquip)
        if (CItem* item = inv->m_bagEquip->GetItem(equipSlot))
            Broadcast(UI_MSG_ITEM_EQUIPPED, {inv->inventoryId, item->itemId, equipSlot, ItemCliInvIsShown(inv, item)});
    // The bundle comes after the item in slot 0, so the last message for that slot is the bundle
    // as shown, following the hidden weapon.
    if (equipSlot == 0 && inv->bundle && inv->bundle->data.type == ITEM_TYPE_BUNDLE)
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inv->inventoryId, inv->bundle->itemId, 0, 1});
}

// Returns 1 or 0, the value that goes straight into the equipped message. Among items in the
// inventory, only those in the two hand slots can be hidden: by a bundle, or in slot 1 by a
// two-handed item in slot 0.
uint32_t ItemCliInvIsShown(const ItemCliInventory* inv, const CItem* item) {
    if (!item->IsInInventory())
        return 0;
    // An item in an ordinary bag counts as shown, whatever the hands hold.
    if (!inv->m_bagEquip || item->parentBag != inv->m_bagEquip)
        return 1;
    switch (item->data.slot) {
    case 0:
        return inv->bundle ? 0 : 1;
    case 1: {
        if (inv->bundle)
            return 0;
        const CItem* hand = inv->m_bagEquip->GetItem(0);
        return hand && (hand->data.flags & ITEM_FLAG_TWO_HANDED) ? 0 : 1;
    }
    default:
        return 1;
    }
}

// ---- gold ------------------------------------------------------------------------------------------------------
void ItemCliInvAddGold(ItemCliInventory* inv, uint32_t delta) {
    // A loss is passed as a wrapped negative number: with 100 gold, a delta of 0xFFFFFFF6 (minus
    // 10) leaves 90.
    inv->gold += delta; // 32-bit, wrapping
    Broadcast(UI_MSG_ITEM_GOLD, {inv->inventoryId, inv->gold});
}

void ItemCliInvAddAccountGold(ItemCliInventory* inv, uint32_t delta) {
    // Wraps in the same way as the gold above, but is a separate total with its own message.
    inv->accountGold += delta;
    Broadcast(UI_MSG_ITEM_ACCOUNT_GOLD, {inv->inventoryId, inv->accountGold});
}

// ---- equipment template --------------------------------------------------------------------------------------
void ItemCliInvSetEquipSpec(ItemCliContext* c, uint32_t inventoryId, uint32_t count, const uint32_t* entries) {
    ItemCliInventory* inv = ItemCliInvFind(c, inventoryId);
    // The template's memory must already be there; without it the data is dropped with no report.
    if (!inv || !inv->m_equipSpec)
        return;
    ItemEquipSpec* spec = inv->m_equipSpec;
    *spec = ItemEquipSpec{};
    // This is the count as received. The loop below stops at ITEM_EQUIP_SPEC_ITEMS, so it can be
    // larger than the number of entries filled in.
    spec->itemCount = count;
    for (uint32_t i = 0; i < count && i < ITEM_EQUIP_SPEC_ITEMS; ++i) {
        // Each received item: slot, pvpItemIndex, unlockCount, three unlock ids, colour.
        const uint32_t* w = entries + 7 * i;
        // Each item takes seven words, so the third one (i = 2) starts at word 14 and has its
        // colour at word 20.
        ItemEquipSpecEntry& e = spec->entries[i];
        e.slot = w[0];
        e.pvpItemIndex = w[1];
        e.unlockCount = w[2];
        // At most three ids are read, whatever the count says. The colour stays at word 6 even
        // when fewer unlocks are used.
        for (uint32_t u = 0; u < w[2] && u < 3; ++u)
            e.unlockId[u] = w[3 + u];
        e.color = w[6];
    }
    // Marks the template as filled; until then ItemCliGetEquipSpec and ItemCliHasEquipSpec report
    // that there is none.
    inv->m_equipSpecValid = 1;
    Broadcast(UI_MSG_ITEM_EQUIP_SPEC, {inventoryId});
}

bool ItemCliGetEquipSpec(uint32_t inventoryId, ItemEquipSpec* out) {
    *out = ItemEquipSpec{};
    const ItemCliInventory* inv = FindById(inventoryId);
    // An unknown inventory is reported as a refused call, while a template that has not arrived
    // yet is an ordinary false. In both cases the caller's copy is left empty.
    if (!inv) {
        ItemCliRefuse("ItemCliGetEquipSpec (inventory %u): inventory", inventoryId);
        return false;
    }
    if (!inv->m_equipSpec || !inv->m_equipSpecValid)
        return false;
    *out = *inv->m_equipSpec;
    return true;
}

bool ItemCliHasEquipSpec(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    return inv && inv->m_equipSpec && inv->m_equipSpecValid;
}

// ---- getters ---------------------------------------------------------------------------------------------------
uint32_t ItemCliGetPlayerInventoryId() {
    const ItemCliContext* c = ItemCliGetContext();
    // 0 stands for no player inventory, also when there is no context.
    return c && c->playerInventory ? c->playerInventory->inventoryId : 0;
}

bool ItemCliInvExists(uint32_t inventoryId) {
    return FindById(inventoryId) != nullptr;
}

bool ItemCliInvIsForeign(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    return inv && inv->foreign;
}

uint32_t ItemCliInvGetGold(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    // An unknown inventory gives 0, the same as having no gold; ItemCliInvExists tells the two
    // apart. The number getters below work the same way.
    return inv ? inv->gold : 0;
}

uint32_t ItemCliInvGetAccountGold(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    return inv ? inv->accountGold : 0;
}

uint32_t ItemCliInvGetBundle(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    return inv && inv->bundle ? inv->bundle->itemId : 0;
}

uint32_t ItemCliInvGetActiveSet(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    return inv ? inv->activeSet : 0;
}

uint32_t ItemCliInvGetStorageBagCount(uint32_t inventoryId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    return inv ? inv->storageBagCount : 0;
}

bool ItemCliInvGetWeaponSet(uint32_t inventoryId, uint32_t set, uint32_t* first, uint32_t* second) {
    const ItemCliInventory* inv = FindById(inventoryId);
    *first = *second = 0;
    // Both results are already 0 here, so a failed call leaves no old ids behind. True with two
    // zeros means the set exists but is empty.
    if (!inv || set >= ITEM_PLAYER_EQUIP_SETS)
        return false;
    *first = inv->sets[set][0] ? inv->sets[set][0]->itemId : 0;
    *second = inv->sets[set][1] ? inv->sets[set][1]->itemId : 0;
    return true;
}

namespace {
// Accepts a null inventory, so callers can pass the result of FindById directly. Slot 21 means the
// equipment bag, and higher slots give null.
const CBag* BagOfSlot(const ItemCliInventory* inv, uint32_t bagSlot) {
    if (!inv)
        return nullptr;
    return bagSlot < ITEM_BAG_SLOTS ? inv->m_bag[bagSlot] : bagSlot == ITEM_BAG_SLOTS ? inv->m_bagEquip : nullptr;
}
} // namespace

bool ItemCliInvGetBag(uint32_t inventoryId, uint32_t bagSlot, uint32_t* bagId, uint32_t* bagType,
                      uint32_t* slotCount) {
    const CBag* bag = BagOfSlot(FindById(inventoryId), bagSlot);
    *bagId = bag ? bag->bagId : 0;
    *bagType = bag ? bag->bagType : 0;
    *slotCount = bag ? bag->SlotCount() : 0;
    // False means the slot holds no bag or the inventory is unknown; the three results are then 0.
    return bag != nullptr;
}

uint32_t ItemCliInvGetItem(uint32_t inventoryId, uint32_t bagSlot, uint32_t slot) {
    const CBag* bag = BagOfSlot(FindById(inventoryId), bagSlot);
    const CItem* item = bag ? bag->GetItem(slot) : nullptr;
    return item ? item->itemId : 0;
}

uint32_t ItemCliGetEquipped(uint32_t equipSlot) {
    // ITEM_BAG_SLOTS used as a bag slot selects the equipment bag in BagOfSlot.
    return ItemCliInvGetItem(ItemCliGetPlayerInventoryId(), ITEM_BAG_SLOTS, equipSlot);
}

uint32_t ItemCliInvIsShownById(uint32_t inventoryId, uint32_t itemId) {
    const ItemCliInventory* inv = FindById(inventoryId);
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    // An unknown inventory or item gives 0, the same answer as a hidden item.
    return inv && item ? ItemCliInvIsShown(inv, item) : 0;
}

namespace {
// Visits the items of the inventory's bags of bagType in slot order until visit says stop.
template <class F>
void ForEachItem(const ItemCliInventory* inv, uint32_t bagType, F visit) {
    // The upper limit is included so that the equipment bag, slot 21, is visited as well, after
    // the others.
    for (uint32_t bagSlot = 0; bagSlot <= ITEM_BAG_SLOTS; ++bagSlot) {
        const CBag* bag = BagOfSlot(inv, bagSlot);
        if (!bag || bag->bagType != bagType)
            continue;
        // When visit returns false the whole walk ends, not just the current bag.
        for (CItem* item : bag->items)
            if (item && !visit(item))
                return;
    }
}
} // namespace

uint32_t ItemCliInvFindItemByValue(uint32_t inventoryId, uint32_t bagType, uint32_t value, uint32_t prevItem) {
    const ItemCliInventory* inv = FindById(inventoryId);
    if (!inv) {
        ItemCliRefuse("ItemCliInvFindItemByValue (inventory %u): inventory", inventoryId);
        return 0;
    }
    if (prevItem && !ItemCliFindItem(ItemCliGetContext(), prevItem)) {
        ItemCliRefuse("ItemCliInvFindItemByValue (inventory %u, item %u): prevItem", inventoryId, prevItem);
        return 0;
    }
    // prevItem works as a cursor: 0 starts at the first item, and passing the last result finds
    // the next match. With items 11, 12 and 13 of values 5, 7 and 5, a search for 5 gives 11, then
    // 13, then 0.
    bool searching = prevItem == 0;
    uint32_t found = 0;
    ForEachItem(inv, bagType, [&](CItem* item) {
        if (!searching) {
            // The previous item itself is skipped and the search starts with the one after it. If
            // it lies in no bag of this type, searching stays false and the result is 0.
            searching = item->itemId == prevItem;
            return true;
        }
        if (item->data.detailValue == value) {
            found = item->itemId;
            return false;
        }
        return true;
    });
    return found;
}

void ItemCliInvCollectItems(uint32_t inventoryId, uint32_t bagType, uint32_t max, uint32_t* ids, uint32_t* count) {
    const ItemCliInventory* inv = FindById(inventoryId);
    if (!inv) {
        ItemCliRefuse("ItemCliInvCollectItems (inventory %u): inventory", inventoryId);
        return;
    }
    ForEachItem(inv, bagType, [&](CItem* item) {
        // The count is not reset here, so the caller must set it before the first call and can
        // gather several bag types into one array. max limits the total: with 3 ids present and a
        // max of 5, two more are added.
        if (*count >= max)
            return false;
        ids[(*count)++] = item->itemId;
        return true;
    });
}
