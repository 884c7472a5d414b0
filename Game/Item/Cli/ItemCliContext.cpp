// ItemCliContext: the item client's record in property slot 16, the item records and
// the bag records, the agents that show items lying in the world, and the getters of
// the item data.
//
// Items are found by direct indexing of the item table by id. Ids come from the game
// server as 32-bit words, so the table only ever grows to ids below ITEM_ID_LIMIT (an
// id above it would ask for gigabytes of pointers); a message naming a larger id is
// refused. Item and bag records come from pools tagged with their type names, so a
// record that outlives the reset shows in the leak report under that name.
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstItem.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

// Stands in for an unknown item, so ItemCliGetData can hand out a pointer callers may read without
// a null test. Its formula and profession are 0 here, which differs from the ITEM_FORMULA_NONE and
// ITEM_PROFESSION_NONE that CreateItem gives a real item.
const ItemData s_itemNoData = {};
constexpr const char* kItemTag = "ItemClient::CItem";
constexpr const char* kBagTag = "ItemClient::CBag";

void FreeText(char16_t** text) {
    MemFree(*text);
    *text = nullptr;
}

// Releases what an item owns (code list, texts); the details are no longer known.
void ReleaseOwned(CItem* item) {
    MemFree(item->code);
    item->code = nullptr;
    item->codeCount = 0;
    FreeText(&item->customText);
    FreeText(&item->data.nameDesc);
    FreeText(&item->data.nameString);
    FreeText(&item->data.nameFull);
    FreeText(&item->data.nameSingle);
    // The detail bit says that code and texts are present, so it goes with them;
    // ItemCliItemSetDetails sets it again once new ones are stored.
    item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_DETAIL;
}

// ItemCliAssignCancel looks the item up by id, so the item must still be in m_itemArray and still
// carry its assigned flag when this runs.
void CancelAssignment(ItemCliContext* c, CItem* item) {
    if (item->IsAssigned())
        ItemCliAssignCancel(c, item->itemId);
}

// The caller has already checked itemId against ITEM_ID_LIMIT and found no record under it; an
// existing one would lose its table entry here. With 10 entries and id 14 the table grows to 15,
// and entries 10 to 14 start as null.
CItem* CreateItem(ItemCliContext* c, uint32_t itemId) {
    // The sum is taken in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and skip the
    // growth.
    if ((uint64_t)itemId + 1 > c->m_itemArray.Count()) {
        const unsigned old = c->m_itemArray.Count();
        ArraySetCount(&c->m_itemArray, itemId + 1);
        // Ids skipped by the growth must read as null, since ItemCliFindItem takes a null entry to
        // mean that there is no such item.
        for (unsigned i = old; i <= itemId; ++i)
            c->m_itemArray.Data()[i] = nullptr;
    }
    CItem* item = new (PoolAlloc(&c->itemPool, sizeof(CItem), kItemTag)) CItem{};
    // For these two fields the "none" value is not zero, so the zeroed record is not enough.
    item->data.formula = ITEM_FORMULA_NONE;
    item->data.profession = ITEM_PROFESSION_NONE;
    item->itemId = itemId;
    c->m_itemArray.Data()[itemId] = item;
    return item;
}

// Works from the holders to the held: inventories, then bags, then items. The bag steps write into
// item records, so the items must still be alive then. It runs on a new context, at the end of a
// game connection and before the context is deleted.
void ContextReset(ItemCliContext* c) {
    ItemCliInvDestroyAll(c);
    // Looping over the array while freeing works because ItemCliBagFree nulls the entry and leaves
    // the array's length alone.
    for (CBag* bag : c->m_bagArray)
        if (bag) {
            // Unlinks the items first, so they outlive the bag without pointing at it.
            ItemCliBagClearItems(bag);
            if (bag->item)
                bag->item->bag = nullptr;
            ItemCliBagFree(c, bag);
        }
    ArrayClear(&c->m_bagArray);
    // The free list holds indexes into m_bagArray, so the two are emptied together; a leftover
    // index would make ItemCliBagAlloc write past the end of the emptied array.
    ArrayClear(&c->bagFreeList);
    PoolDestroy(&c->bagPool);
    // ItemCliItemDestroy also nulls its entry without shortening the array. It ends a running
    // assignment too, which takes that item's timer out of the timer table.
    for (CItem* item : c->m_itemArray)
        if (item)
            ItemCliItemDestroy(c, item);
    ArrayClear(&c->m_itemArray);
    // The pool goes after the records are destroyed one by one, because they own texts and code
    // lists allocated outside it.
    PoolDestroy(&c->itemPool);
    // This also turns the notices of arrived files off until ItemCliEnableFileNotify is called
    // again.
    ItemCliFileTableClear(c);
    ItemCliMarketClear(c);
    c->serverFlag = 0;
}

// ---- the agents of items lying in the world ----------------------------------------------------
struct ItemAgentRecord {
    // 0 from ItemCliAgentCreate until the added notice stores the agent.
    uint32_t agentId;
    // The id is kept instead of a pointer because the item can be destroyed or created anew while
    // the agent stands; each notice looks it up afresh.
    uint32_t itemId;
};

// Follows one agent from its added notice to its removed notice. The user record belongs to this
// procedure, which frees it on removal; other notice types change nothing.
void ItemCliAgentProc(const AgentNotifyRecord* record) {
    ItemAgentRecord* self = (ItemAgentRecord*)record->user;
    if (!self)
        return;
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = c ? ItemCliFindItem(c, self->itemId) : nullptr;
    if (record->type == AGENT_NOTIFY_ADDED) {
        // Stored before the item is checked, so the removed notice knows its agent even if the
        // item was missing at this point.
        self->agentId = record->agent;
        if (!item) {
            ItemCliRefuse("ItemCliAgentProc (agent %u, item %u): item", record->agent, self->itemId);
            return;
        }
        item->agentId = record->agent;
        AvItemCreate(record->agent, (void*)(uintptr_t)self->itemId);
        // An assignment may have started before the agent appeared. Its value is kept in the
        // item's timer, so the view's state is fetched from there.
        if (item->IsAssigned()) {
            bool found = false;
            const uint32_t value = ItemCliTimerGetValue(c, item->itemId, &found);
            if (found)
                AvItemSetState(record->agent, value);
            else
                ItemCliRefuse("ItemCliAgentProc (item %u): ptr", item->itemId);
        }
    } else if (record->type == AGENT_NOTIFY_REMOVED) {
        // The item may have been given a newer agent meanwhile. If agent 5 and then agent 9 were
        // added for it, removing 5 must leave 9 in place.
        if (item && item->agentId == self->agentId)
            item->agentId = 0;
        // Must come before the delete, since the agent id is read from the record.
        AvItemDestroy(self->agentId);
        delete self;
    }
}

} // namespace

// inventoryTable gets its slots in ItemCliContextCreate and is destroyed in ItemCliContextDestroy,
// outside the constructor and destructor.
ItemCliContext::ItemCliContext()
    : timerTable(16), m_bagArray(64), bagPool{}, bagFreeList(64),
      bookCells(16), m_itemArray(64), itemPool{}, inventoryTable(offsetof(ItemCliInventory, hashLink)),
      playerInventory(nullptr), marketLists{}, serverFlag(0) {
    PoolInit(&bagPool);
    PoolInit(&itemPool);
}

// Expects ContextReset to have run, so items and bags are already gone. Book cells are not part of
// that reset and are freed here.
ItemCliContext::~ItemCliContext() {
    // Each timer's destructor takes itself out of timerTable, and the loop ends when the count
    // reaches 0, so the table must be intact until this returns.
    ItemCliTimersDestroyAll(this);
    ArrayClear(&timerTable);
    HashDestroy(&fileTable.defs);
    PoolDestroy(&fileTable.pool);
    ItemCliBooksDestroy(this);
}

// Only prepares the callback and its record; the item and its view are connected when
// ItemCliAgentProc gets the added notice.
void ItemCliAgentCreate(AgentId agent, uint32_t itemId, uint32_t serverData, AgentNotifyFunc* notify, void** user,
                        float*, uint32_t*) {
    // Unexpected server data is logged, and the agent is still set up.
    if (serverData)
        ItemCliRefuse("ItemCliAgentCreate (agent %u, item %u): !serverData", agent, itemId);
    *notify = ItemCliAgentProc;
    *user = new ItemAgentRecord{0, itemId};
}

// ---- context ---------------------------------------------------------------------------------------
ItemCliContext* ItemCliGetContext() {
    return (ItemCliContext*)PropContextGetSlot(PROP_SLOT_ITEM);
}

// Writes a log line and nothing more; a caller that wants to stop must return by itself. Text
// beyond 511 characters is cut off.
void ItemCliRefuse(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    LogMsgAnsi(LOG_ERROR, "ItemCli: %s", text);
}

// Accepts a null context and any 32-bit id: an id past the table's end and an empty entry both
// give null.
CItem* ItemCliFindItem(ItemCliContext* c, uint32_t itemId) {
    return c && itemId < c->m_itemArray.Count() ? c->m_itemArray.Data()[itemId] : nullptr;
}

void* ItemCliContextCreate() {
    ItemCliContext* c = new ItemCliContext();
    // The table needs its slots before ContextReset works through the inventories.
    HashSetSlotCount(&c->inventoryTable, 8);
    // A context without agents (a tool's) has no items lying in a world.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentRegisterDef(4, ItemCliAgentCreate);
    ContextReset(c);
    return c;
}

void ItemCliContextDestroy(void* context) {
    ItemCliContext* c = (ItemCliContext*)context;
    if (!c)
        return;
    // The reset still uses the inventory table, so that table is destroyed after it.
    ContextReset(c);
    HashDestroy(&c->inventoryTable);
    delete c;
}

void ItemCliRegister() {
    PropSetCreateProc(PROP_SLOT_ITEM, ItemCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_ITEM, ItemCliContextDestroy);
}

void ItemCliStartup() {
    ItemTypeStartup();
    ItemCliRegister();
    GcGameModuleAdd(ItemCliGetRows());
}

// Empties the context but keeps it in its slot, ready for the next game connection.
void ItemCliReset() {
    if (ItemCliContext* c = ItemCliGetContext())
        ContextReset(c);
}

void ItemCliSetServerFlag(uint32_t value) {
    if (ItemCliContext* c = ItemCliGetContext())
        c->serverFlag = value;
}

uint32_t ItemCliGetServerFlag() {
    const ItemCliContext* c = ItemCliGetContext();
    return c ? c->serverFlag : 0;
}

// ---- items -------------------------------------------------------------------------------------------
bool ItemCliItemSetGeneral(ItemCliContext* c, uint32_t itemId, uint32_t fileIdWord, uint32_t type, uint32_t material,
                           uint32_t dye, uint32_t formulaPlusOne, uint32_t formulaExtra, uint32_t flags,
                           uint32_t unitValue, bool* existed) {
    *existed = false;
    // Checked before anything else, because CreateItem sizes the table by the id alone.
    if (itemId >= ITEM_ID_LIMIT) {
        ItemCliRefuse("ItemCliItemSetGeneral (item %u): item id at or above %u refused", itemId, ITEM_ID_LIMIT);
        return false;
    }
    // An item described again keeps its record, so bags and agents that refer to it stay valid;
    // what it owns is released and its fields are filled anew.
    CItem* item = ItemCliFindItem(c, itemId);
    uint32_t keptPrice = 0;
    if (item) {
        // Must come before the internal flags are masked below: without the assigned flag
        // ItemCliAssignCancel returns early, and the timer would stay in the table.
        CancelAssignment(c, item);
        *existed = true;
        // The list price is not part of this message, so it is carried over to the refilled
        // record.
        keptPrice = item->data.listPrice;
        ReleaseOwned(item);
        item->data.listPrice = 0;
        // Drops the assigned and detail bits and keeps the inventory bit, so an item in an
        // inventory stays in its place.
        item->data.internalFlags &= ITEM_FLAG_INTERNAL_INVENTORY;
    } else {
        item = CreateItem(c, itemId);
    }
    ItemData& d = item->data;
    d.type = (uint8_t)type;
    d.material = (uint8_t)material;
    d.dye = (uint16_t)dye;
    d.unitValue = unitValue;
    d.flags = flags;
    // The top bit is a request mark and not part of the id: 0x80001234 stores file id 0x1234 and
    // asks for that file at the end.
    d.fileId = fileIdWord & 0x7FFFFFFF;
    d.listPrice = keptPrice;
    // A placeholder until ItemCliItemSetDetails brings the real quantity.
    d.quantity = 1;
    d.formula = ITEM_FORMULA_NONE;
    d.formulaExtra = 0;
    d.profession = ITEM_PROFESSION_NONE;
    // The word is shifted by one so that 0 can mean no formula: 1 gives formula 0, and 6 gives
    // formula 5.
    if (formulaPlusOne) {
        d.formula = (uint16_t)(formulaPlusOne - 1);
        d.formulaExtra = (uint8_t)formulaExtra;
    }
    if (!item->IsInInventory()) {
        // A bag that is no longer in an inventory lets go of the item too, so no slot
        // holds an item that does not name its bag.
        if (item->parentBag)
            ItemCliBagClearSlot(item->parentBag, d.slot);
        item->parentBag = nullptr;
        d.slot = 0;
        d.equipSetMask = 0;
    }
    // A composite id names no single file, so it is not requested even when the mark is set.
    if ((fileIdWord & 0x80000000u) && !(flags & ITEM_FLAG_COMPOSITE))
        ItemCliFileTableAdd(c, itemId, 1, &d.fileId);
    return true;
}

void ItemCliItemSetDetails(ItemCliContext* c, uint32_t itemId, uint32_t detailValue, uint32_t quantity,
                           const char16_t* nameString, uint32_t codeCount, const uint32_t* code) {
    CItem* item = ItemCliFindItem(c, itemId);
    if (!item) {
        ItemCliRefuse("ItemCliItemSetDetails (item %u): item", itemId);
        return;
    }
    item->data.detailValue = detailValue;
    item->data.quantity = (uint16_t)quantity;
    // Only logged: the list is stored all the same and then ends with two terminators.
    if (codeCount && code[codeCount - 1] == ITEM_CODE_TERMINATOR)
        ItemCliRefuse("ItemCliItemSetDetails (item %u): !count || code[count - 1] != ITEM_CODE_TERMINATOR", itemId);
    // One extra word holds the terminator, so 3 words take 16 bytes. Widening before the addition
    // keeps a huge count from wrapping to a tiny block.
    uint32_t* words = (uint32_t*)MemAlloc(((size_t)codeCount + 1) * 4, 0, __FILE__, __LINE__);
    for (uint32_t i = 0; i < codeCount; ++i)
        words[i] = code[i];
    words[codeCount] = ITEM_CODE_TERMINATOR;
    // The old list is freed after the copy is made, so code may point into the item's current
    // list.
    MemFree(item->code);
    item->code = words;
    item->codeCount = codeCount + 1;
    FreeText(&item->data.nameString);
    item->data.nameString = StrDup(nameString ? nameString : u"");
    // Quantity, code list and base name must all be stored by now, since the names are composed
    // from them.
    ItemCliItemRebuildNames(c, item);
    item->data.internalFlags |= ITEM_FLAG_INTERNAL_DETAIL;
    if (item->data.type == ITEM_TYPE_BOOK) {
        // ITEM_BOOKS is passed as the default, so getting it back means the item names no book;
        // that case passes silently, while larger values are logged.
        const uint32_t book = ItemModifierGetValue(item->code, ITEM_MOD_BOOK, ITEM_BOOKS);
        if (book < ITEM_BOOKS) {
            const ConstItemBook* row = ConstItemGetBook(book);
            // A list shared by the whole context and refilled on each use, so its contents hold
            // just for the call below.
            TArray<uint32_t>& files = c->fileTable.scratch;
            ArraySetCount(&files, 0);
            // list1 may be null and otherwise ends with a 0 entry.
            for (const uint32_t* entry = row->list1; entry && *entry; ++entry)
                ArrayAdd(&files, *entry);
            if (row->fileId)
                ArrayAdd(&files, row->fileId);
            if (files.Count())
                ItemCliFileTableAdd(c, itemId, files.Count(), files.Data());
        } else if (book != ITEM_BOOKS) {
            ItemCliRefuse("ItemCliItemSetDetails (item %u): book %u is not a book", itemId, book);
        }
    }
}

void ItemCliItemRebuildNames(ItemCliContext* c, CItem* item) {
    FreeText(&item->data.nameFull);
    FreeText(&item->data.nameSingle);
    FreeText(&item->data.nameDesc);
    // Without a base name the three composed texts stay null.
    if (!item->data.nameString)
        return;
    // The base name arrived from the server: one that is no valid coded text composes as
    // string id 0 rather than reaching the text builders.
    const char16_t* base = item->data.nameString;
    // The length passed includes the terminating zero.
    if (!TextValidateCoded(base, StrLen(base) + 1)) {
        ItemCliRefuse("ItemCliItemRebuildNames (item %u): the name is no coded text", item->itemId);
        base = nullptr;
    }
    const char16_t *name = nullptr, *single = nullptr, *description = nullptr;
    c->nameComposer.m_itemId = item->itemId;
    ItemNameCompose(&c->nameComposer, base, item->data.quantity, item->data.type, 0, ITEM_NAME_STORED,
                    item->data.flags, item->data.unitValue, item->data.listPrice, item->codeCount, item->code, &name,
                    &single, &description);
    // The item keeps its own copies, which FreeText releases on the next rebuild or when the item
    // goes. The description may be missing, in which case nameDesc stays null.
    item->data.nameFull = StrDup(name);
    item->data.nameSingle = StrDup(single);
    if (description)
        item->data.nameDesc = StrDup(description);
}

// The quantity goes into the composed texts, so the caller stores the new quantity first and then
// everything is composed again.
void ItemCliItemRebuildQuantityNames(ItemCliContext* c, CItem* item) {
    ItemCliItemRebuildNames(c, item);
}

// Call this after the item's fields are final: the agent's view, the windows and the composite
// models are each told to refresh.
void ItemCliItemNotify(CItem* item) {
    if (item->agentId)
        AvItemRefresh(item->agentId);
    const uint32_t payload[1] = {item->itemId};
    FrameBroadcastMessage(UI_MSG_ITEM_CHANGED, payload, nullptr);
    CpsRefreshItem(item->itemId);
}

void ItemCliItemSetListPrice(ItemCliContext* c, uint32_t itemId, uint32_t price) {
    CItem* item = ItemCliFindItem(c, itemId);
    if (!item)
        return;
    // The price is also an input to the composed texts, which is why they may have to be rebuilt
    // below.
    item->data.listPrice = price;
    if (item->IsDetailHigh())
        ItemCliItemRebuildNames(c, item);
}

void ItemCliItemDestroy(ItemCliContext* c, CItem* item) {
    // Has to come before the table entry is cleared, because the cancel finds the item through the
    // table.
    CancelAssignment(c, item);
    ReleaseOwned(item);
    const uint32_t itemId = item->itemId;
    ASSERTMSG(itemId < c->m_itemArray.Count() && c->m_itemArray.Data()[itemId] == item, "m_itemArray[itemId] == item");
    if (itemId < c->m_itemArray.Count() && c->m_itemArray.Data()[itemId] == item)
        c->m_itemArray.Data()[itemId] = nullptr;
    // Nothing may keep pointing at the freed record: a slot still holding it, the bag
    // it provided (the bag record stays), weapon sets and bundles.
    if (item->parentBag)
        ItemCliBagClearSlot(item->parentBag, item->data.slot);
    // The bag may have been given another bag item since, so its pointer is cleared only if it
    // still names this one.
    if (item->bag && item->bag->item == item)
        item->bag->item = nullptr;
    ItemCliInvForgetItem(c, item);
    // The record was built in pool memory, so its destructor is called by hand and the memory goes
    // back to the pool.
    item->~CItem();
    PoolFree(&c->itemPool, item);
}

void ItemCliItemDestroyById(ItemCliContext* c, uint32_t itemId) {
    CItem* item = ItemCliFindItem(c, itemId);
    if (!item) {
        ItemCliRefuse("ItemCliItemDestroyById (item %u): item", itemId);
        return;
    }
    ItemCliItemDestroy(c, item);
}

// Takes the item out of its bag and leaves the record alive. A bag attached to an inventory goes
// through the inventory's own removal; a loose bag just has its slot cleared.
void ItemCliItemUnplace(ItemCliContext* c, CItem* item) {
    CBag* bag = item->parentBag;
    if (!bag)
        return;
    (void)c;
    if (bag->inventory)
        ItemCliInvRemoveItem(bag->inventory, item);
    else
        ItemCliBagClearSlot(bag, item->data.slot);
}

// ---- bags ----------------------------------------------------------------------------------------------
CBag* ItemCliBagAlloc(ItemCliContext* c) {
    unsigned index;
    // Reuses the index freed last: after indexes 2 and then 5 were freed, the next bag gets 5 and
    // the one after it 2.
    if (c->bagFreeList.Count()) {
        index = c->bagFreeList.Data()[c->bagFreeList.Count() - 1];
        ArraySetCount(&c->bagFreeList, c->bagFreeList.Count() - 1);
    } else {
        index = ArrayAdd(&c->m_bagArray, (CBag*)nullptr);
    }
    CBag* bag = new (PoolAlloc(&c->bagPool, sizeof(CBag), kBagTag)) CBag{};
    bag->bagType = ITEM_BAG_TYPE_FRESH;
    bag->items.m_chunkSize = 8;
    c->m_bagArray.Data()[index] = bag;
    return bag;
}

// The old slots are dropped without telling their items, so the bag must hold none when this is
// called.
void ItemCliBagInit(CBag* bag, uint32_t bagType, uint32_t bagSlot, uint32_t bagId, uint32_t slotCount, CItem* bagItem) {
    bag->bagType = bagType;
    bag->bagSlot = bagSlot;
    bag->bagId = bagId;
    bag->item = bagItem;
    bag->usedSlots = 0;
    // Without this the earlier bag would go on naming an item that now provides a different one.
    if (bagItem && bagItem->bag && bagItem->bag != bag)
        bagItem->bag->item = nullptr; // a bag item provides one bag at a time
    ArrayClear(&bag->items);
    ArraySetCount(&bag->items, slotCount);
    for (CItem*& slot : bag->items)
        slot = nullptr;
    if (bagItem)
        bagItem->bag = bag;
}

// Freed bags leave null entries in the array, so each entry is tested before its id is read.
CBag* ItemCliBagFind(ItemCliContext* c, uint32_t bagId) {
    for (CBag* bag : c->m_bagArray)
        if (bag && bag->bagId == bagId)
            return bag;
    return nullptr;
}

void ItemCliBagFree(ItemCliContext* c, CBag* bag) {
    unsigned index = 0;
    while (index < c->m_bagArray.Count() && c->m_bagArray.Data()[index] != bag)
        ++index;
    ASSERTMSG(index != c->m_bagArray.Count(), "slot != m_bagArray.Count()");
    if (index == c->m_bagArray.Count())
        return;
    // Nothing may keep pointing at the freed record.
    for (CItem* item : bag->items)
        if (item && item->parentBag == bag) {
            // The items live on without a place, so their side of the link is cleared before the
            // bag's memory goes.
            item->parentBag = nullptr;
            item->data.slot = 0;
            item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        }
    // The item may provide a newer bag by now, and that link must stay.
    if (bag->item && bag->item->bag == bag)
        bag->item->bag = nullptr;
    if (bag->inventory)
        ItemCliInvForgetBag(bag->inventory, bag);
    // The entry is emptied and not removed, so the other bags keep their indexes; the free list
    // offers it to the next ItemCliBagAlloc.
    c->m_bagArray.Data()[index] = nullptr;
    ArrayAdd(&c->bagFreeList, (uint32_t)index);
    bag->~CBag(); // unlinks the link, frees the slot array
    PoolFree(&c->bagPool, bag);
}

// Changes the bag's side alone; parentBag, slot and the inventory flag of the item are the
// caller's job.
void ItemCliBagSetItem(CBag* bag, uint32_t slot, CItem* item) {
    ASSERT(slot < bag->items.Count());
    if (slot >= bag->items.Count())
        return;
    CItem*& entry = bag->items.Data()[slot];
    // The count moves only when a slot changes between empty and filled. Replacing one item by
    // another, or clearing an empty slot, leaves it as it is.
    if (!entry && item)
        ++bag->usedSlots;
    else if (entry && !item)
        --bag->usedSlots;
    entry = item;
}

// Undoes both sides of a placement: the item forgets its bag and slot, and the bag loses the item
// and one used slot.
void ItemCliBagClearSlot(CBag* bag, uint32_t slot) {
    CItem* item = bag->GetItem(slot);
    if (!item)
        return;
    item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->parentBag = nullptr;
    item->data.slot = 0;
    ItemCliBagSetItem(bag, slot, nullptr);
}

void ItemCliBagClearItems(CBag* bag) {
    for (uint32_t slot = 0; slot < bag->items.Count(); ++slot)
        if (CItem* item = bag->items.Data()[slot]) {
            item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
            item->parentBag = nullptr;
            item->data.slot = 0;
            bag->items.Data()[slot] = nullptr;
        }
    // The slots were emptied directly, without ItemCliBagSetItem, so the count is set here in one
    // go.
    bag->usedSlots = 0;
}

// Moves the items to the front in their order: A, empty, B, empty, C becomes A, B, C in slots 0 to
// 2. The write position never passes the read position, so no unread item is overwritten, and
// usedSlots stays right.
void ItemCliBagCompact(CBag* bag) {
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag->items.Count(); ++from)
        if (CItem* item = bag->items.Data()[from]) {
            // Emptied before the store, so an item that already lies in the right slot is not
            // wiped.
            bag->items.Data()[from] = nullptr;
            bag->items.Data()[to] = item;
            item->data.slot = (uint8_t)to;
            ++to;
        }
}

// Slots beyond a smaller count must be empty beforehand: their items are not unlinked here and
// usedSlots is not changed.
void ItemCliBagResize(CBag* bag, uint32_t slotCount) {
    const unsigned old = bag->items.Count();
    ArraySetCount(&bag->items, slotCount);
    for (unsigned i = old; i < slotCount; ++i)
        bag->items.Data()[i] = nullptr;
}

// ---- getters ---------------------------------------------------------------------------------------------
const ItemData* ItemCliGetData(uint32_t itemId) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    return item ? &item->data : &s_itemNoData;
}

bool ItemCliValidate(uint32_t itemId) {
    return ItemCliFindItem(ItemCliGetContext(), itemId) != nullptr;
}

uint32_t ItemCliGetQuantity(uint32_t itemId) {
    return ItemCliGetData(itemId)->quantity;
}

const char16_t* ItemCliGetCustomText(uint32_t itemId) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    return item ? item->customText : nullptr;
}

// The count includes the terminator, so an item sent with 3 code words answers 4. The pointer is
// to the item's own list, which is freed when new details arrive.
const uint32_t* ItemCliGetCode(uint32_t itemId, uint32_t* count) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    if (count)
        *count = item ? item->codeCount : 0;
    return item ? item->code : nullptr;
}

uint32_t ItemCliGetAgent(uint32_t itemId) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    return item ? item->agentId : 0;
}

// Fills all four outputs even when it returns false. Slot 0 is also a real slot, so the result,
// not the slot, tells whether the item lies in a bag.
bool ItemCliGetPlace(uint32_t itemId, uint32_t* bagId, uint32_t* bagType, uint32_t* bagSlot, uint32_t* slot) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    const CBag* bag = item ? item->parentBag : nullptr;
    *bagId = bag ? bag->bagId : 0;
    *bagType = bag ? bag->bagType : 0;
    *bagSlot = bag ? bag->bagSlot : ITEM_BAG_SLOTS;
    *slot = bag ? item->data.slot : 0;
    return bag != nullptr;
}

// Concerns the bag this item itself provides, not the one it lies in.
uint32_t ItemCliGetProvidedBag(uint32_t itemId) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    return item && item->bag ? item->bag->bagId : 0;
}
