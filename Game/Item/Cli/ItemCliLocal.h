// ItemCliLocal: the item client's records and the operations its files share. Only the
// item client's own files include it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Agent/Agent.h"
#include "Game/Item/Cli/ItemCli.h"

#include <cstdint>

struct ItemCliInventory;

namespace ItemClient {

struct CBag;

struct CItem {
    uint32_t itemId;
    uint32_t agentId; // the agent showing it in the world, 0 when none
    CBag* bag;        // the bag a bag item provides
    CBag* parentBag;  // the bag whose slot holds it
    uint32_t* code;   // owned, ends with ITEM_CODE_TERMINATOR
    uint32_t codeCount;
    char16_t* customText; // owned
    ItemData data;

    bool IsAssigned() const { return data.internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED; }
    bool IsDetailHigh() const { return data.internalFlags & ITEM_FLAG_INTERNAL_DETAIL; }
    bool IsInInventory() const { return data.internalFlags & ITEM_FLAG_INTERNAL_INVENTORY; }
    CBag* GetBag() const { return bag; }
};

struct CBag {
    uint32_t bagType; // 1 to 5, ITEM_BAG_TYPE_FRESH while fresh
    uint32_t bagSlot; // ITEM_BAG_SLOTS for none
    uint32_t bagId;
    CItem* item; // the bag item that provides it
    uint32_t usedSlots;
    ItemCliInventory* inventory;
    TArray<CItem*> items; // one per slot, null when empty
    TLink link;           // kept unlinked

    CItem* GetItem(uint32_t slot) const { return slot < items.Count() ? items.Data()[slot] : nullptr; }
    uint32_t SlotCount() const { return items.Count(); }
};

// Later parts of the module (K05): the file table and the name composer.
struct CFileTable {};
struct ItemNameComposer {};

} // namespace ItemClient

struct ItemCliInventory {
    uint32_t inventoryId;
    ItemClient::CBag* m_bag[ITEM_BAG_SLOTS];
    ItemClient::CBag* m_bagEquip;
    ItemClient::CItem* bundle;
    uint32_t storageBagCount;
    ItemClient::CItem* sets[ITEM_PLAYER_EQUIP_SETS][2];
    uint32_t activeSet;
    ItemEquipSpec* m_equipSpec;
    uint32_t m_equipSpecValid;
    uint32_t foreign;
    uint32_t gold;
    uint32_t accountGold;
    THashLink hashLink;
};

struct ItemCliContext {
    ItemCliContext();
    // The assignment timers are a later part; the table holds nothing yet.
    uint32_t timerTable;
    TArray<ItemClient::CBag*> m_bagArray;
    TPool bagPool;
    TArray<uint32_t> bagFreeList;
    TArray<TArray<uint32_t>> bookCells;
    ItemClient::CFileTable fileTable;
    TArray<ItemClient::CItem*> m_itemArray;
    TPool itemPool;
    THash<ItemCliInventory> inventoryTable;
    ItemCliInventory* playerInventory;
    uint32_t marketLists;
    ItemClient::ItemNameComposer nameComposer;
    uint32_t serverFlag; // message 426
};

using ItemClient::CBag;
using ItemClient::CItem;

// ---- context ----------------------------------------------------------------------------------
ItemCliContext* ItemCliGetContext(); // null outside a game context
// Logs a refused server message or a missing thing ("ItemCli: <what>").
void ItemCliRefuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The item of an id, or null (ids beyond the table, freed ids, ids at the limit).
CItem* ItemCliFindItem(ItemCliContext* c, uint32_t itemId);

// ---- items -----------------------------------------------------------------------------------------
// False (nothing changed) for an id at or above ITEM_ID_LIMIT.
bool ItemCliItemSetGeneral(ItemCliContext* c, uint32_t itemId, uint32_t fileIdWord, uint32_t type, uint32_t material,
                           uint32_t dye, uint32_t formulaPlusOne, uint32_t formulaExtra, uint32_t flags,
                           uint32_t unitValue, bool* existed);
void ItemCliItemSetDetails(ItemCliContext* c, uint32_t itemId, uint32_t detailValue, uint32_t quantity,
                           const char16_t* nameString, uint32_t codeCount, const uint32_t* code);
void ItemCliItemRebuildNames(ItemCliContext* c, CItem* item);
void ItemCliItemNotify(CItem* item);
void ItemCliItemSetListPrice(ItemCliContext* c, uint32_t itemId, uint32_t price);
void ItemCliItemDestroy(ItemCliContext* c, CItem* item);
void ItemCliItemDestroyById(ItemCliContext* c, uint32_t itemId);
// Takes the item out of the bag that holds it: through its inventory when the bag has
// one, else by emptying the slot.
void ItemCliItemUnplace(ItemCliContext* c, CItem* item);

// ---- bags ------------------------------------------------------------------------------------------
CBag* ItemCliBagAlloc(ItemCliContext* c);
void ItemCliBagInit(CBag* bag, uint32_t bagType, uint32_t bagSlot, uint32_t bagId, uint32_t slotCount, CItem* bagItem);
CBag* ItemCliBagFind(ItemCliContext* c, uint32_t bagId);
void ItemCliBagFree(ItemCliContext* c, CBag* bag);
void ItemCliBagSetItem(CBag* bag, uint32_t slot, CItem* item);
void ItemCliBagClearItems(CBag* bag);
void ItemCliBagCompact(CBag* bag);
void ItemCliBagResize(CBag* bag, uint32_t slotCount);
// Empties one slot as ItemCliBagClearItems does for every slot.
void ItemCliBagClearSlot(CBag* bag, uint32_t slot);

// ---- agents: the factory of agent kind 4 (the creation value is the item id) ---------------------
void ItemCliAgentCreate(AgentId agent, uint32_t itemId, uint32_t serverData, AgentNotifyFunc* notify, void** user,
                        float* visibilityRadius, uint32_t* visibilityDefMask);

// ---- inventories -----------------------------------------------------------------------------------
ItemCliInventory* ItemCliInvCreate(ItemCliContext* c, uint32_t inventoryId, uint32_t foreign);
ItemCliInventory* ItemCliInvFind(ItemCliContext* c, uint32_t inventoryId);
void ItemCliInvRemove(ItemCliContext* c, uint32_t inventoryId);
void ItemCliInvDestroyAll(ItemCliContext* c);
// Drops every reference an inventory keeps to a bag or an item about to be freed.
void ItemCliInvForgetBag(ItemCliInventory* inv, CBag* bag);
void ItemCliInvForgetItem(ItemCliContext* c, CItem* item);
void ItemCliInvCreateBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagType, uint32_t bagSlot, uint32_t bagId,
                         uint32_t slotCount, uint32_t bagItemId);
void ItemCliInvEquipBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagSlot, uint32_t bagId, uint32_t slotCount,
                        uint32_t bagItemId);
void ItemCliInvUnequipBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagItemId, uint32_t bagId, uint32_t slot);
void ItemCliInvDetachBagById(ItemCliContext* c, uint32_t inventoryId, uint32_t bagId);
void ItemCliInvSwapBasicBags(ItemCliInventory* inv, uint32_t slot1, uint32_t slot2);
void ItemCliInvCompactBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagId);
void ItemCliInvResizeBag(ItemCliContext* c, uint32_t inventoryId, uint32_t bagId, uint32_t slotCount);
bool ItemCliInvPutItem(ItemCliInventory* inv, CItem* item, CBag* bag, uint32_t slot);
bool ItemCliInvTakeItem(ItemCliInventory* inv, CItem* item, CBag* bag, uint32_t slot);
void ItemCliInvMoveItem(ItemCliInventory* inv, CItem* item, CBag* bag, uint32_t slot);
void ItemCliInvRemoveItem(ItemCliInventory* inv, CItem* item);
void ItemCliInvSwapItems(ItemCliInventory* inv, CItem* item1, CItem* item2);
void ItemCliInvSetWeaponSet(ItemCliInventory* inv, uint32_t set, CItem* first, CItem* second);
void ItemCliInvSelectSet(ItemCliInventory* inv, uint32_t set);
void ItemCliInvSyncActiveSet(ItemCliInventory* inv);
void ItemCliInvLeaveSets(ItemCliInventory* inv, CItem* item);
void ItemCliInvSetBundle(ItemCliInventory* inv, CItem* item);
void ItemCliInvRefreshHandSlot(ItemCliInventory* inv, uint32_t equipSlot);
uint32_t ItemCliInvIsShown(const ItemCliInventory* inv, const CItem* item);
void ItemCliInvAddGold(ItemCliInventory* inv, uint32_t delta);
void ItemCliInvAddAccountGold(ItemCliInventory* inv, uint32_t delta);
void ItemCliInvSetEquipSpec(ItemCliContext* c, uint32_t inventoryId, uint32_t count, const uint32_t* entries);

// ---- sending ---------------------------------------------------------------------------------------
void ItemCliSend(uint32_t bytes, const void* record);

// ---- seams of the later parts ----------------------------------------------------------------------
void ItemCliSeamRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ItemCliTimerStart(CItem* item, uint32_t value, uint32_t milliseconds);
void ItemCliTimerCancel(CItem* item);
void ItemCliTimerEnd(CItem* item, uint32_t value);
uint32_t ItemCliTimerGetValue(CItem* item);
void ItemCliFileTableAdd(ItemCliContext* c, uint32_t itemId, uint32_t fileId);
void ItemCliFileTableClear(ItemCliContext* c);
void ItemCliMarketClear(ItemCliContext* c);
void ItemCliMarketRemoveItem(ItemCliContext* c, uint32_t itemId);
void ItemCliMarketAddPending(uint32_t itemId, uint32_t first, uint32_t second, uint32_t age);
void ItemCliMarketCommit(uint32_t list, uint32_t value);
void ItemCliBookCellSet(uint32_t row, uint32_t column, const char16_t* const texts[4]);
// Composes the name with the quantity and the description again (message 312).
void ItemCliItemRebuildQuantityNames(ItemCliContext* c, CItem* item);
