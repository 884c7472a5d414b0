// ItemCli: the item client: the replica of the items, bags and inventories the game
// server describes, kept in property slot 16, with its rows on the game protocol
// (receives 308 to 364, sends 100 to 134), its requests and its getters.
//
// Everything here is filled from server messages, so nothing a server sends ends the
// process: a message naming a missing item, bag or inventory, a bag slot out of range
// or an item id of ITEM_ID_LIMIT or more is a log line ("ItemCli: ...", severity 2)
// and changes nothing. No bag slot ever points at a freed item, and no bag at a
// removed inventory; the reset at the end of a game connection leaves every table
// empty.
//
// The windows read items through the getters below (ItCliApi): a missing item is a log
// line and the getter's safe value. Names and descriptions are coded texts composed by
// ItemName from the item's base name, quantity and modifier words.
#pragma once

#include "Base/Rtl/Array.h"
#include "Game/Item/ItemCode.h"

#include <cstdint>

struct GcGameModuleRows;

constexpr uint32_t ITEM_ID_LIMIT = 0x100000; // item ids at or above it are refused
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;          // the file id is a composite id
constexpr uint32_t ITEM_FLAG_TWO_HANDED = 0x200000;    // in equipment slot 0, slot 1 is not shown
constexpr uint32_t ITEM_FLAG_CUSTOM_COLOR = 0x20000000; // the dye is the item's own
constexpr uint32_t ITEM_FLAG_2000 = 0x2000;            // cleared when an assignment ends

// Client-side flags of an item (ItemData::internalFlags).
constexpr uint32_t ITEM_FLAG_INTERNAL_ASSIGNED = 0x1;
constexpr uint32_t ITEM_FLAG_INTERNAL_DETAIL = 0x2;
constexpr uint32_t ITEM_FLAG_INTERNAL_INVENTORY = 0x4;

constexpr uint32_t ITEM_FORMULA_NONE = 1498; // ITEM_FORMULAS
constexpr uint32_t ITEM_PROFESSION_NONE = 11;
constexpr uint32_t ITEM_EQUIP_SLOT_COUNT = 9; // slots of the equipment bag
constexpr uint32_t ITEM_EQUIP_SET_MASK = 15;
constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
constexpr uint32_t ITEM_BAG_SLOTS = 21; // 21 also names no slot
constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr uint32_t ITEM_BAG_TYPE_FRESH = 7;
constexpr uint32_t ITEM_DYE_MIX_MAX = 4;
constexpr uint32_t ITEM_UPGRADE_SLOTS = 3;
constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX = 4;
constexpr uint32_t ITEM_EQUIP_SPEC_ITEMS = 7;

// The data part of an item record: what the windows, the agent views and the
// composite models read.
struct ItemData {
    uint32_t fileId; // a model file, or a composite id with ITEM_FLAG_COMPOSITE
    uint8_t type;
    uint8_t material; // unpacked with the dye
    uint16_t dye;
    uint32_t unitValue;
    uint32_t flags;
    uint32_t detailValue;
    char16_t* nameDesc;   // owned coded texts, null when none
    char16_t* nameString; // the base name as the server sent it
    char16_t* nameFull;
    char16_t* nameSingle;
    uint32_t internalFlags; // ITEM_FLAG_INTERNAL_*
    uint32_t listPrice;
    uint16_t formula; // ITEM_FORMULA_NONE when none
    uint8_t formulaExtra;
    uint16_t quantity;
    uint8_t equipSetMask; // weapon sets the item belongs to
    uint8_t profession;   // ITEM_PROFESSION_NONE when unbound
    uint8_t slot;         // slot in its parent bag
};

// The data of an item; an unknown item (or none, or a thread without an item client)
// answers an all-zero record. Valid until the next message.
const ItemData* ItemCliGetData(uint32_t itemId);
bool ItemCliValidate(uint32_t itemId);
uint32_t ItemCliGetQuantity(uint32_t itemId);
const char16_t* ItemCliGetCustomText(uint32_t itemId); // null when none
// The item's code list ending with ITEM_CODE_TERMINATOR (null without details).
const uint32_t* ItemCliGetCode(uint32_t itemId, uint32_t* count);
uint32_t ItemCliGetAgent(uint32_t itemId);
// Where an item lies: its bag's id, bag type, inventory slot (21 none) and slot; false
// when it lies in no bag.
bool ItemCliGetPlace(uint32_t itemId, uint32_t* bagId, uint32_t* bagType, uint32_t* bagSlot, uint32_t* slot);
// The bag a bag item provides (its id), 0 when none.
uint32_t ItemCliGetProvidedBag(uint32_t itemId);

// Composes the unlock's name and description with the given modifier words (count
// words at modifiers); unlock must be below ITEM_PVP_UNLOCK_COUNT.
bool ItemCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, uint32_t count, const uint32_t* modifiers,
                             const char16_t** name, const char16_t** description);

// ---- queries of the windows (ItCliApi) ---------------------------------------------------------
// A missing item is a log line ("item"), and the safe value (0, false, null) is returned;
// getters marked "detailed" also need the item's details.
uint32_t ItemCliGetFormula(uint32_t itemId);
uint32_t ItemCliGetFormulaExtra(uint32_t itemId);
uint32_t ItemCliGetEquipSetMask(uint32_t itemId);
uint32_t ItemCliGetProfession(uint32_t itemId); // detailed
uint32_t ItemCliGetSlot(uint32_t itemId);
bool ItemCliHasCustomText(uint32_t itemId); // detailed
bool ItemCliIsInInventory(uint32_t itemId);
bool ItemCliIsPlainSingle(uint32_t itemId);
bool ItemCliGetDetailValue(uint32_t itemId, uint32_t* value);
bool ItemCliGetDetailValueAlt(uint32_t itemId, uint32_t* value);
uint32_t ItemCliGetInventoryId(uint32_t itemId);
uint32_t ItemCliGetBagSlot(uint32_t itemId);     // 21 when in no bag
uint32_t ItemCliGetEquippedSlot(uint32_t itemId); // 9 when not equipped
void ItemCliGetItemBag(uint32_t itemId, uint32_t* bagSlot, uint32_t* usedSlots);
uint32_t ItemCliTypeGetEquipSlot(uint32_t type);
uint32_t ItemCliGetEquipMask(uint32_t itemId);
bool ItemCliIsEquippable(uint32_t itemId);
// Modifier values (detailed), with the defaults that mean "none".
uint32_t ItemCliGetComponents(uint32_t itemId, uint32_t* components); // 14 (components 0) when none
uint32_t ItemCliGetElement(uint32_t itemId);                          // 41 when none
uint32_t ItemCliGetDamageType(uint32_t itemId);                       // 14 when none
uint32_t ItemCliGetUpgradeTargetType(uint32_t itemId);                // 46 when none
uint32_t ItemCliGetModifier606(uint32_t itemId);                      // 10 when none
uint32_t ItemCliGetModifier598(uint32_t itemId);
uint32_t ItemCliGetModifier614(uint32_t itemId);
uint32_t ItemCliGetBook(uint32_t itemId); // 33 when none
uint32_t ItemCliGetBookPage(uint32_t itemId);
struct ItemBookCell {
    const char16_t* text[4]; // null where the cell has none; valid until the next message
};
bool ItemCliGetBookCell(uint32_t itemId, uint32_t column, ItemBookCell* cell);
uint32_t ItemCliGetPvpItemIndex(uint32_t itemId);
// Names and descriptions (coded texts; display flags as ItemName.h gives them).
const char16_t* ItemCliGetNameText(uint32_t itemId, uint32_t displayFlags, uint32_t quantity);
const char16_t* ItemCliGetNameEx(uint32_t itemId, uint32_t displayFlags, uint32_t quantity, uint32_t value,
                                 const char16_t** name, const char16_t** description);
const char16_t* ItemCliGetName(uint32_t itemId, uint32_t displayFlags, uint32_t quantity, const char16_t** name,
                               const char16_t** description);
const char16_t* ItemCliGetDescription(uint32_t itemId, uint32_t displayFlags, uint32_t value);
const char16_t* ItemCliGetElementText(uint32_t element); // the empty coded text for 41 and beyond
const char16_t* ItemCliFormatGold(uint32_t amount, uint32_t flag);
bool ItemCliPvpItemGetName(uint32_t pvpItemIndex, uint32_t displayFlags, const char16_t** name,
                           const char16_t** description);
bool ItemCliPvpItemGetAttribute(uint32_t pvpItemIndex, uint32_t* attrib, uint32_t* value);
// The player's inventory.
bool ItemCliHasPlayerInventory();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetAccountGold();
uint32_t ItemCliGetStorageBagCount();
uint32_t ItemCliGetActiveSet();
void ItemCliGetWeaponSet(uint32_t set, uint32_t* first, uint32_t* second);
uint32_t ItemCliGetBagId(int32_t bagSlot);
uint32_t ItemCliGetBagItemId(uint32_t bagSlot);
uint32_t ItemCliGetBagUsedSlots(uint32_t bagSlot);
uint32_t ItemCliGetBagSlotCount(uint32_t bagSlot);
// Fills ids with the bag's slot count of entries; unchanged when there is no bag.
void ItemCliBagGetItems(uint32_t bagSlot, TArray<uint32_t>* ids);
bool ItemBagSlotIsBasic(uint32_t bagSlot);
uint32_t ItemCliFindItemByValue(uint32_t value, uint32_t prevItemId);
void ItemCliGetInventoryItems(uint32_t inventoryId, uint32_t max, uint32_t* ids, uint32_t* count);
uint32_t ItemCliGetEquipped(uint32_t inventoryId, uint32_t equipSlot, uint32_t* shown);
bool ItemCliUpgradeFits(uint32_t baseItemId, uint32_t componentItemId);
bool ItemUpgradeFitsBase(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags, bool strict);
bool ItemTypeAcceptsUpgradeKind(uint32_t kind, uint32_t type);
// The mission clock turns the notices of arrived item files on (off after each reset).
void ItemCliEnableFileNotify();

// ---- the module ----------------------------------------------------------------------------
void ItemCliRegister(); // slot 16's procedures
void ItemCliStartup();  // start-up row: the type table, slot 16 and the protocol rows
void* ItemCliContextCreate();
void ItemCliContextDestroy(void* context);
// Empties what one game server filled (the mission client's reset at the end of a game
// connection): inventories, bags, items, the file table, the market lists.
void ItemCliReset();
// The item flag the game server sets with the mission client's message 426.
void ItemCliSetServerFlag(uint32_t value);
uint32_t ItemCliGetServerFlag();
const GcGameModuleRows* ItemCliGetRows();
// Every record this module sends passes the observer first (tests), null for none.
void ItemCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));

// ---- inventories ---------------------------------------------------------------------------
// The player's own inventory (created without the foreign flag); 0 when none.
uint32_t ItemCliGetPlayerInventoryId();
bool ItemCliInvExists(uint32_t inventoryId);
bool ItemCliInvIsForeign(uint32_t inventoryId);
uint32_t ItemCliInvGetGold(uint32_t inventoryId);
uint32_t ItemCliInvGetAccountGold(uint32_t inventoryId);
uint32_t ItemCliInvGetBundle(uint32_t inventoryId);
uint32_t ItemCliInvGetActiveSet(uint32_t inventoryId);
uint32_t ItemCliInvGetStorageBagCount(uint32_t inventoryId);
// The items of a weapon set (0 for none); false for no such set.
bool ItemCliInvGetWeaponSet(uint32_t inventoryId, uint32_t set, uint32_t* first, uint32_t* second);
// The bag in an inventory slot (0 to 20) or the equipment bag (slot ITEM_BAG_SLOTS): its
// id, type and slot count; false when none.
bool ItemCliInvGetBag(uint32_t inventoryId, uint32_t bagSlot, uint32_t* bagId, uint32_t* bagType,
                      uint32_t* slotCount);
// The item in a slot of an inventory's bag (bagSlot 21: the equipment bag); 0 for none.
uint32_t ItemCliInvGetItem(uint32_t inventoryId, uint32_t bagSlot, uint32_t slot);
// The item in an equipment slot of the player's inventory, 0 for none.
uint32_t ItemCliGetEquipped(uint32_t equipSlot);
// The shown state of an inventory's item (0 outside the inventory).
uint32_t ItemCliInvIsShownById(uint32_t inventoryId, uint32_t itemId);
// The first item after prevItem (0: from the start) in the inventory's bags of
// bagType whose detail value equals value; 0 when none.
uint32_t ItemCliInvFindItemByValue(uint32_t inventoryId, uint32_t bagType, uint32_t value, uint32_t prevItem);
// Appends the ids of the items in the inventory's bags of bagType, at most max in all.
void ItemCliInvCollectItems(uint32_t inventoryId, uint32_t bagType, uint32_t max, uint32_t* ids, uint32_t* count);

// The equipment template of an inventory: its slots, items, unlocks and colours.
struct ItemEquipSpecEntry {
    uint32_t slot;
    uint32_t pvpItemIndex;
    uint32_t unlockCount;
    uint32_t unlockId[3];
    uint32_t color;
};
struct ItemEquipSpec {
    uint32_t itemCount;
    ItemEquipSpecEntry entries[ITEM_EQUIP_SPEC_ITEMS];
};
void ItemCliEquipSpecRequest(uint32_t inventoryId);
bool ItemCliGetEquipSpec(uint32_t inventoryId, ItemEquipSpec* out);
bool ItemCliHasEquipSpec(uint32_t inventoryId);

// ---- requests (the windows) ---------------------------------------------------------------------
void ItemCliBookRequest(uint32_t bookItemId);
void ItemCliBookPutRequest(uint32_t bookItemId, uint32_t itemId, uint32_t page);
void ItemCliBookTakeRequest(uint32_t bookItemId, uint32_t page, int32_t bagSlot, uint32_t slot);
void ItemCliDestroyRequest(uint32_t itemId);
void ItemCliDyeRequest(uint32_t dstItemId, uint32_t dyeItemCount, const uint32_t* dyeItemIds);
void ItemCliBagEquipRequest(uint32_t itemId, int32_t bagSlot);
void ItemCliCombineRequest(uint32_t srcItemId, uint32_t dstItemId);
void ItemCliTomeRequest(uint32_t itemId, uint32_t skillId);
void ItemCliRequest111(uint32_t itemId);
// Moves an item to a bag slot of the player's inventory (bagSlot -1: the first backpack
// bag with room); false when nothing was sent.
bool ItemCliMoveRequest(uint32_t itemId, int32_t bagSlot, uint32_t slot);
void ItemCliAuxBagRequest(uint32_t bagSlot);
void ItemCliBagSlotRequest(int32_t bagSlot, int32_t value);
bool ItemCliSplitRequest(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot);
void ItemCliItemToItemRequest(uint32_t targetInventoryId, uint32_t sourceItemId, uint32_t targetItemId);
void ItemCliRequest119();
void ItemCliRequest120();
void ItemCliRequest121();
void ItemCliRequest122(uint32_t value);
void ItemCliGoldTransferRequest(uint32_t gold, uint32_t accountGold);
void ItemCliBagUnequipRequest(uint32_t itemId, uint32_t bagSlot, uint32_t slot);
void ItemCliUseRequest(uint32_t itemId);
void ItemCliUpgradeRequest(uint32_t value, uint32_t upgradeItemId);
void ItemCliTargetItemRequest(uint32_t targetInventoryId, uint32_t targetItemId);
void ItemCliRequest128();
void ItemCliRequest129();
void ItemCliStarterColorRequest(uint32_t equipSlot, uint32_t color);
void ItemCliPvpItemRequest(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                           const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot, uint32_t extra);

// ---- UI messages ---------------------------------------------------------------------------------
enum : uint32_t {
    UI_MSG_ITEM_BAG_ATTACHED = 0x100000E1,   // {inventoryId, bagSlot, bag item id or 0}
    UI_MSG_ITEM_BAG_COMPACTED = 0x100000E2,  // {inventoryId, bagSlot}
    UI_MSG_ITEM_BAGS_SWAPPED = 0x100000E3,   // {inventoryId, slot1, slot2}
    UI_MSG_ITEM_BAG_DETACHED = 0x100000E4,   // {inventoryId, bagSlot}
    UI_MSG_ITEM_BAG_RESIZED = 0x100000E5,    // {inventoryId, bagSlot, slotCount}
    UI_MSG_ITEM_SET_SELECTED = 0x100000E7,   // {inventoryId, set}
    UI_MSG_ITEM_315 = 0x100000E8,            // {0, value}
    UI_MSG_ITEM_SET_CHANGED = 0x100000E9,    // {inventoryId, set}
    UI_MSG_ITEM_GOLD = 0x100000EA,           // {inventoryId, gold}
    UI_MSG_ITEM_ACCOUNT_GOLD = 0x100000EB,   // {inventoryId, account gold}
    UI_MSG_ITEM_PUT = 0x100000EC,            // {inventoryId, itemId, bagSlot, slot}
    UI_MSG_ITEM_EQUIPPED = 0x100000ED,       // {inventoryId, itemId, equipSlot, shown}
    UI_MSG_ITEM_SET_MASK = 0x100000EE,       // {inventoryId, itemId, equipSetMask}
    UI_MSG_ITEM_TAKEN = 0x100000EF,          // {inventoryId, itemId, bagSlot, slot}
    UI_MSG_ITEM_UNEQUIPPED = 0x100000F0,     // {inventoryId, itemId, equipSlot}
    UI_MSG_ITEM_309 = 0x100000F1,            // {value}
    UI_MSG_ITEM_310 = 0x100000F2,            // {first, second}
    UI_MSG_ITEM_MARKET_LIST = 0x100000F3,    // {list index}
    UI_MSG_ITEM_346 = 0x100000F5,            // {itemId}
    UI_MSG_ITEM_KEPT = 0x100000F6,           // {itemId}
    UI_MSG_ITEM_REMOVED = 0x100000F7,        // {itemId}
    UI_MSG_ITEM_EQUIP_SPEC = 0x100000F8,     // {inventoryId}
    UI_MSG_ITEM_SAME = 0x100000F9,           // {itemId}
    UI_MSG_ITEM_354 = 0x100000FB,            // {first, second, data0, data1, data2}
    UI_MSG_ITEM_355 = 0x100000FC,            // none
    UI_MSG_ITEM_356 = 0x100000FD,            // none
    UI_MSG_ITEM_357 = 0x100000FE,            // none
    UI_MSG_ITEM_358 = 0x100000FF,            // {value}
    UI_MSG_ITEM_339 = 0x10000101,            // {itemId, first, second}
    UI_MSG_ITEM_CHANGED = 0x10000104,        // {itemId}
    UI_MSG_ITEM_FILES_ARRIVED = 0x10000105,  // {itemId}
    UI_MSG_ITEM_361 = 0x10000106,            // {first, second, data0, data1, data2}
    UI_MSG_ITEM_360 = 0x10000107,            // {first, second}
    UI_MSG_ITEM_362 = 0x10000108,            // none
    UI_MSG_ITEM_363 = 0x10000109,            // none
    UI_MSG_ITEM_364 = 0x1000010A,            // {value}
};

// ---- tests ---------------------------------------------------------------------------------
// The PvP unlock names composed so far (the account client's tests read what it asked
// for); kept until reset.
constexpr unsigned ITEM_CLI_STAND_IN_MODIFIERS = 64;
struct ItemCliStandInNameCall {
    uint32_t unlock;
    uint32_t displayFlags;
    uint32_t count;
    uint32_t modifiers[ITEM_CLI_STAND_IN_MODIFIERS]; // the first count (at most 64) as given
};
unsigned ItemCliStandInGetNameCalls(const ItemCliStandInNameCall** calls);
void ItemCliStandInReset();
