// ItemCliLocal: the item client's records and the operations its files share. Only the
// item client's own files include it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Agent/Agent.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Item/ItemName.h"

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

// The content files items need: which were asked for, whether they have arrived, and
// the items waiting for the notice that their files are there.
struct FileDef {
    uint32_t fileId;
    uint32_t done;
    THashLink link;
};
struct CFileTable {
    CFileTable();
    THash<FileDef> defs;
    TPool pool;
    TArray<uint32_t> scratch;
    TArray<uint32_t> waiting; // item ids, in order
    bool registered;          // the completion callback is with the downloader
    bool notify;              // 0x10000105 notices are wanted (the mission clock turns them on)
};

// An entry of an item timer: due at an agent-world time, with its two arguments.
struct ItemTimerEntry {
    uint32_t due;
    void* first;
    uint32_t second;
    ItemTimerEntry* next;
};

// A timer of the context's timer table: a list of entries by due time on the agent
// world's clock, fired earliest first.
class CItemTimer : public CAgentTimer {
public:
    explicit CItemTimer(uint32_t id) : itemId(id) {}
    ~CItemTimer() override;
    virtual void Tick();
    virtual void Expire(void* first, uint32_t second) = 0;
    virtual void Discarded(void* first, uint32_t second);
    void OnTimer() override { Tick(); }

    uint32_t itemId;
    ItemTimerEntry* m_list = nullptr;
    TArray<CItemTimer*>* m_table = nullptr; // the table holding it, null when none
};

// Holds an item assigned until its entry expires.
class CItemAssignTimer final : public CItemTimer {
public:
    explicit CItemAssignTimer(uint32_t id) : CItemTimer(id) {}
    void Expire(void* first, uint32_t second) override;
    uint32_t value = 0;
};

// A market list: rows {itemId, first, second, listedAt}.
struct MarketRow {
    uint32_t itemId;
    uint32_t first;
    uint32_t second;
    uint32_t listedAt; // seconds since 2001
};
struct MarketList {
    TArray<MarketRow> rows{16};
    uint32_t value = 0;
};
constexpr unsigned ITEM_MARKET_LISTS = 6;
constexpr uint32_t ITEM_BOOK_ROW_LIMIT = 1024; // book rows at or above it are refused

// A book cell: four owned texts or nulls.
struct BookCell {
    char16_t* text[4];
};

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
    ~ItemCliContext();
    TArray<ItemClient::CItemTimer*> timerTable; // at most one timer per item
    TArray<ItemClient::CBag*> m_bagArray;
    TPool bagPool;
    TArray<uint32_t> bagFreeList;
    TArray<TArray<ItemClient::BookCell>*> bookCells; // rows, null when empty
    ItemClient::CFileTable fileTable;
    TArray<ItemClient::CItem*> m_itemArray;
    TPool itemPool;
    THash<ItemCliInventory> inventoryTable;
    ItemCliInventory* playerInventory;
    TArray<ItemClient::MarketRow> marketPending{16};
    ItemClient::MarketList* marketLists[ItemClient::ITEM_MARKET_LISTS];
    ItemNameComposer nameComposer;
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

// ---- assignment timers, markets, files, books ------------------------------------------------------
void ItemTimerAdd(ItemClient::CItemTimer* timer, void* first, uint32_t delayMs, uint32_t second);
void ItemTimerTick(ItemClient::CItemTimer* timer);
void ItemTimerRemove(ItemClient::CItemTimer* timer, void* first);
void ItemTimerDestroy(ItemClient::CItemTimer* timer);
ItemClient::CItemTimer* ItemCliTimerFind(ItemCliContext* c, uint32_t itemId);
// Starts (or restarts) the item's assignment: ms 0 ends it inside the call.
void ItemCliAssignStart(ItemCliContext* c, uint32_t ms, uint32_t value, uint32_t itemId);
void ItemCliAssignCancel(ItemCliContext* c, uint32_t itemId);
void ItemCliTimersDestroyAll(ItemCliContext* c);
// The value of the item's assignment timer; *found false (and 0) when it has none.
uint32_t ItemCliTimerGetValue(ItemCliContext* c, uint32_t itemId, bool* found);
void ItemCliFileTableAdd(ItemCliContext* c, uint32_t itemId, uint32_t count, const uint32_t* fileIds);
void ItemCliFileTableClear(ItemCliContext* c);
void ItemCliMarketClear(ItemCliContext* c);
void ItemCliMarketRemoveItem(ItemCliContext* c, uint32_t itemId);
void ItemCliMarketAddPending(ItemCliContext* c, uint32_t itemId, uint32_t first, uint32_t second, uint32_t age);
void ItemCliMarketCommit(ItemCliContext* c, uint32_t list, uint32_t value);
void ItemCliBookSetCell(ItemCliContext* c, uint32_t row, uint32_t column, const char16_t* const texts[4]);
void ItemCliBooksDestroy(ItemCliContext* c);
// Composes the name with the quantity and the description again (message 312).
void ItemCliItemRebuildQuantityNames(ItemCliContext* c, CItem* item);
