// ItCliApi: what the windows read of the item client: item fields, modifier values,
// names and descriptions, the player's inventory and bags, and whether an upgrade
// component fits an item. Everything reads the replica on the game thread.
//
// A getter asked about an item that does not exist (or has no details where it needs
// them) writes a log line and returns its safe value; windows ask with ids they were
// handed earlier, so this is reported but never ends the process. Texts are coded texts
// that live until the next composition or the text engine's recycling.
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstItem.h"
#include "Game/Item/ItemName.h"

#include <vector>

namespace {

// Also the value ItemCliGetElement returns for a refused item. It lies one past the last valid
// element, so passing it on to ItemCliGetElementText is allowed and takes the branch for an
// element without a name.
constexpr uint32_t kNoElement = ITEM_ELEMENTS;
constexpr uint32_t kNoDamage = 14;
constexpr uint32_t kNoType = ITEM_TYPES;

// Record of the calls made to ItemCliPvpUnlockGetName. It is allocated on first use by either that
// function or ItemCliStandInGetNameCalls, and ItemCliStandInReset frees it. Null means nothing has
// touched it since the last reset.
std::vector<ItemCliStandInNameCall>* s_unlockNameCalls;

// Checks existence only, and what becomes the end of the log line. A getter that reads fields
// which need the item's details must go through NeedDetailed instead.
CItem* NeedItem(const char* function, uint32_t itemId, const char* what = "item") {
    CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    if (!item)
        ItemCliRefuse("%s (item %u): %s", function, itemId, what);
    return item;
}

// The item when it exists and has its details.
CItem* NeedDetailed(const char* function, uint32_t itemId) {
    CItem* item = NeedItem(function, itemId);
    // NeedItem has already logged a missing item, so this line is written only for an item that
    // exists without details. A refused id therefore gives one log line from here, not two.
    if (item && !item->IsDetailHigh()) {
        ItemCliRefuse("%s (item %u): item->IsDetailHigh()", function, itemId);
        return nullptr;
    }
    return item;
}

// Null both when there is no context and when the context holds no player inventory. Neither case
// is logged, and the getters built on this answer 0 for both.
ItemCliInventory* PlayerInventory() {
    ItemCliContext* c = ItemCliGetContext();
    return c ? c->playerInventory : nullptr;
}

// The range test comes before the array access, so callers may pass any slot number. An
// out-of-range slot, an empty slot and a missing inventory all give null, without a log line.
const CBag* PlayerBag(uint32_t bagSlot) {
    const ItemCliInventory* inv = PlayerInventory();
    return inv && bagSlot < ITEM_BAG_SLOTS ? inv->m_bag[bagSlot] : nullptr;
}

// The context has a single composer, and each use overwrites its m_itemId. Call this right before
// composing, and only with an item already found, because the context is not tested for null here.
ItemNameComposer* Composer(CItem* item) {
    ItemCliContext* c = ItemCliGetContext();
    c->nameComposer.m_itemId = item->itemId;
    return &c->nameComposer;
}

// Composes an item's texts with its own fields.
void Compose(CItem* item, uint32_t displayFlags, uint32_t quantity, uint32_t value, const char16_t** name,
             const char16_t** single, const char16_t** description) {
    const ItemData& d = item->data;
    const char16_t* base = d.nameString;
    // The length handed to the validator includes the terminating zero, hence the + 1. A name that
    // is missing or fails validation is replaced by null and never reaches the composer.
    if (!base || !TextValidateCoded(base, StrLen(base) + 1))
        base = nullptr; // composes with string id 0
    // A quantity of 0 means the item's own: for a stack of 25, passing 0 composes with 25 and
    // passing 1 composes with 1.
    ItemNameCompose(Composer(item), base, quantity ? quantity : d.quantity, d.type, value, displayFlags, d.flags,
                    d.unitValue, d.listPrice, item->codeCount, item->code, name, single, description);
}

// Steps 3 and 4 of the getters: the custom text and the note 77462.
const char16_t* AddNotes(CItem* item, uint32_t displayFlags, const char16_t* description) {
    // Each note is joined to existing text with coded string 2 in between, or becomes the whole
    // text when the description is null or empty. If neither note applies, the description comes
    // back as it was, possibly null.
    if ((displayFlags & ITEM_NAME_CUSTOM_TEXT) && item->customText) {
        const TextParam custom[] = {TextParamText(7, item->customText), TEXT_PARAM_END};
        if (description && *description)
            description = TextAppendCodedParams(TextAppendCoded(description, 2), 2503, custom);
        else
            description = TextMakeCodedParams(2503, custom);
    }
    // Tests the description as the previous step left it, so when both notes apply this one
    // follows the custom text.
    if ((displayFlags & ITEM_NAME_SUFFIX_NOTE) && (item->data.flags & 0x40000000)) {
        if (description && *description)
            description = TextAppendCoded(TextAppendCoded(description, 2), 77462);
        else
            description = TextMakeCoded(77462);
    }
    return description;
}

// A name composed from a constant row (PvP items and unlocks).
bool ComposeRow(uint32_t textId, uint32_t type, uint32_t flags, uint32_t displayFlags, uint32_t count,
                const uint32_t* code, const char16_t** name, const char16_t** description) {
    // Without a context this returns false and leaves name and description alone; both callers
    // have already set them to null.
    ItemCliContext* c = ItemCliGetContext();
    if (!c)
        return false;
    // A constant row has no item behind it. Without this the shared composer would keep the id of
    // the last item it composed.
    c->nameComposer.m_itemId = 0;
    // The row's list ends with the terminator the composer expects.
    TArray<uint32_t>& words = c->fileTable.scratch;
    // The word list is built in the context's shared scratch array, so whatever it held before is
    // lost and the result must be used before the array is filled again.
    ArraySetCount(&words, 0);
    // Copying stops at count or at the first word that reaches the terminator value, whichever
    // comes first. With count 3 and a list of two words plus a terminator, two words are copied
    // and the next line adds the terminator back, giving 3. A null list gives the terminator
    // alone.
    for (uint32_t i = 0; code && i < count && code[i] < ITEM_CODE_TERMINATOR; ++i)
        ArrayAdd(&words, code[i]);
    ArrayAdd(&words, ITEM_CODE_TERMINATOR);
    const char16_t* base = TextMakeCoded(textId);
    const char16_t* single = nullptr;
    // The quantity is fixed at 1 and only the single form of the name is requested, which is what
    // the caller receives as name. The lowest flag bit of the row is cleared before the composer
    // sees it.
    ItemNameCompose(&c->nameComposer, base, 1, type, 0, displayFlags, flags & ~1u, 0, 0, words.Count(), words.Data(),
                    nullptr, &single, description);
    if (name)
        *name = single;
    return true;
}

} // namespace

// ---- item fields ----------------------------------------------------------------------------------------
uint32_t ItemCliGetFormula(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliGetFormula", itemId);
    return item ? item->data.formula : 0;
}

uint32_t ItemCliGetFormulaExtra(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliGetFormulaExtra", itemId);
    // The extra value counts only when the item has a formula; with ITEM_FORMULA_NONE the result
    // is 0 whatever the field holds.
    return item && item->data.formula != ITEM_FORMULA_NONE ? item->data.formulaExtra : 0;
}

uint32_t ItemCliGetEquipSetMask(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliGetEquipSetMask", itemId);
    return item ? item->data.equipSetMask : 0;
}

uint32_t ItemCliGetProfession(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetProfession", itemId);
    return item ? item->data.profession : 0;
}

uint32_t ItemCliGetSlot(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliGetSlot", itemId);
    return item ? item->data.slot : 0;
}

bool ItemCliHasCustomText(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliHasCustomText", itemId);
    return item && item->customText;
}

bool ItemCliIsInInventory(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliIsInInventory", itemId);
    return item && item->IsInInventory();
}

bool ItemCliIsPlainSingle(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliIsPlainSingle", itemId);
    // A quantity of 0 passes as well as 1. Details are not required here, so an item without them
    // is judged on the fields it has.
    return item && item->data.quantity <= 1 && !item->customText && !(item->data.flags & 0x80);
}

// Pairs with ItemCliGetDetailValueAlt: flag 0x40 decides which of the two answers, so for an item
// with details exactly one returns true. A missing item is not logged, and *value is 0 whenever
// the result is false.
bool ItemCliGetDetailValue(uint32_t itemId, uint32_t* value) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    const bool ok = item && item->IsDetailHigh() && !(item->data.flags & 0x40);
    *value = ok ? item->data.detailValue : 0;
    return ok;
}

bool ItemCliGetDetailValueAlt(uint32_t itemId, uint32_t* value) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    const bool ok = item && item->IsDetailHigh() && (item->data.flags & 0x40);
    *value = ok ? item->data.detailValue : 0;
    return ok;
}

uint32_t ItemCliGetInventoryId(uint32_t itemId) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    if (!item)
        return 0;
    // The containing bag is preferred, and item->bag is used only when the item lies in none. If
    // neither leads to an inventory the result is 0, without a log line.
    const CBag* bag = item->parentBag ? item->parentBag : item->bag;
    return bag && bag->inventory ? bag->inventory->inventoryId : 0;
}

uint32_t ItemCliGetBagSlot(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliGetBagSlot", itemId);
    // ITEM_BAG_SLOTS means the item is in no bag. It is one past the last slot PlayerBag accepts,
    // so handing it on to the bag getters yields their empty answers.
    return item && item->parentBag ? item->parentBag->bagSlot : ITEM_BAG_SLOTS;
}

uint32_t ItemCliGetEquippedSlot(uint32_t itemId) {
    CItem* item = NeedItem("ItemCliGetEquippedSlot", itemId);
    // Only an item whose containing bag has type 2 counts as equipped; for anything else,
    // including a refused item, the result is ITEM_TYPE_NO_SLOT.
    return item && item->parentBag && item->parentBag->bagType == 2 ? item->data.slot : ITEM_TYPE_NO_SLOT;
}

void ItemCliGetItemBag(uint32_t itemId, uint32_t* bagSlot, uint32_t* usedSlots) {
    CItem* item = NeedItem("ItemCliGetItemBag", itemId);
    // Reads item->bag, not the parentBag that ItemCliGetBagSlot uses, so the two functions can
    // report different slots for the same item.
    const CBag* bag = item ? item->bag : nullptr;
    *bagSlot = bag ? bag->bagSlot : ITEM_BAG_SLOTS;
    *usedSlots = bag ? bag->usedSlots : 0;
}

uint32_t ItemCliTypeGetEquipSlot(uint32_t type) {
    return ItemTypeGetEquipSlot(type);
}

uint32_t ItemCliGetEquipMask(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetEquipMask", itemId);
    return item ? ItemTypeGetEquipMask(item->data.type) : 0;
}

bool ItemCliIsEquippable(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliIsEquippable", itemId);
    if (!item)
        return false;
    const CBag* bag6 = PlayerBag(6);
    // The test for no parent bag must come first. PlayerBag(6) may be null, and an item outside
    // any bag would otherwise compare equal to it and be turned down. Type 0 is excluded
    // separately, whatever equip slot it maps to.
    return (!item->parentBag || item->parentBag != bag6) && ItemTypeGetEquipSlot(item->data.type) != ITEM_TYPE_NO_SLOT &&
           item->data.type != 0;
}

// ---- modifier values ---------------------------------------------------------------------------------------
uint32_t ItemCliGetComponents(uint32_t itemId, uint32_t* components) {
    *components = 0;
    CItem* item = NeedDetailed("ItemCliGetComponents", itemId);
    if (!item)
        return 14;
    *components = ItemModifierGetValue(item->code, 590, 0);
    // Modifier 590 is read twice because the fallbacks differ: an item without it gives 0 in
    // *components but 14 as the result. A refused item gives the same pair.
    return ItemModifierGetValue(item->code, 590, 14);
}

uint32_t ItemCliGetElement(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetElement", itemId);
    return item ? ItemModifierGetArg(item->code, 592, kNoElement) : kNoElement;
}

uint32_t ItemCliGetDamageType(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetDamageType", itemId);
    return item ? ItemModifierGetArg(item->code, 587, kNoDamage) : kNoDamage;
}

uint32_t ItemCliGetUpgradeTargetType(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetUpgradeTargetType", itemId);
    // Answers with a single target type, while ItemCliUpgradeFits walks all the 603 words of a
    // component. Use that function, not this value, to decide whether an upgrade fits.
    return item && item->data.type == ITEM_TYPE_UPGRADE ? ItemModifierGetArg(item->code, 603, kNoType) : kNoType;
}

uint32_t ItemCliGetModifier606(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetModifier606", itemId);
    return item ? ItemModifierGetArg(item->code, 606, 10) : 10;
}

uint32_t ItemCliGetModifier598(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetModifier598", itemId);
    return item ? ItemModifierGetValue(item->code, 598, 0) : 0;
}

uint32_t ItemCliGetModifier614(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetModifier614", itemId);
    return item ? ItemModifierGetValue(item->code, 614, 0) : 0;
}

uint32_t ItemCliGetBook(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetBook", itemId);
    return item ? ItemModifierGetValue(item->code, ITEM_MOD_BOOK, ITEM_BOOKS) : ITEM_BOOKS;
}

uint32_t ItemCliGetBookPage(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetBookPage", itemId);
    return item ? ItemModifierGetValue(item->code, 648, 0) : 0;
}

uint32_t ItemCliGetPvpItemIndex(uint32_t itemId) {
    CItem* item = NeedDetailed("ItemCliGetPvpItemIndex", itemId);
    if (!item || !(item->data.flags & 0x10000000))
        return 0;
    // The index comes from the item's own words, so it is checked against the table size before
    // the row is read. A row without a figure also gives 0, the same answer as for an item lacking
    // flag 0x10000000.
    const uint32_t index = ItemModifierGetValue(item->code, 630, 0);
    if (index >= ITEM_PVP_ITEM_COUNT)
        return 0;
    return ConstItemPvpGetItem(index)->figure ? index : 0;
}

// ---- names and texts --------------------------------------------------------------------------------------
const char16_t* ItemCliGetNameText(uint32_t itemId, uint32_t displayFlags, uint32_t quantity) {
    CItem* item = NeedDetailed("ItemCliGetNameText", itemId);
    if (!item)
        return nullptr;
    // The stored full name serves only when both low flag bits are set and no quantity is given.
    // Flags 7 with quantity 0 take this path; flags 1, or a quantity of 5, are composed afresh.
    if ((displayFlags & 3) == 3 && quantity == 0)
        return item->data.nameFull;
    const char16_t *name = nullptr, *single = nullptr;
    Compose(item, displayFlags, quantity, 0, &name, &single, nullptr);
    return (displayFlags & ITEM_NAME_WITH_QUANTITY) ? name : single;
}

const char16_t* ItemCliGetNameEx(uint32_t itemId, uint32_t displayFlags, uint32_t quantity, uint32_t value,
                                 const char16_t** name, const char16_t** description) {
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
    CItem* item = NeedDetailed("ItemCliGetNameEx", itemId);
    if (!item)
        return nullptr;
    const char16_t *n = nullptr, *d = nullptr;
    // The mask leaves out bit 2, so 0xFD and 0xFF both use the stored texts, while 0xF5 lacks a
    // needed bit and is composed. Any non-zero quantity also forces composing.
    if ((displayFlags & 0xFD) == 0xFD && quantity == 0) {
        n = (displayFlags & ITEM_NAME_WITH_QUANTITY) ? item->data.nameFull : item->data.nameSingle;
        d = item->data.nameDesc;
    } else {
        const char16_t* single = nullptr;
        // The description is requested only if the caller wants one. Both name forms are composed,
        // and the flag then selects which is returned.
        Compose(item, displayFlags, quantity, value, &n, &single, description ? &d : nullptr);
        if (!(displayFlags & ITEM_NAME_WITH_QUANTITY))
            n = single;
    }
    // The notes are added here for stored and composed descriptions alike, as neither path above
    // adds them.
    if (description)
        *description = AddNotes(item, displayFlags, d);
    if (name)
        *name = n;
    return n;
}

const char16_t* ItemCliGetName(uint32_t itemId, uint32_t displayFlags, uint32_t quantity, const char16_t** name,
                               const char16_t** description) {
    return ItemCliGetNameEx(itemId, displayFlags, quantity, 0, name, description);
}

const char16_t* ItemCliGetDescription(uint32_t itemId, uint32_t displayFlags, uint32_t value) {
    CItem* item = NeedDetailed("ItemCliGetDescription", itemId);
    if (!item)
        return nullptr;
    const char16_t* d = nullptr;
    // The mask ignores bits 0x02, 0x08 and 0x10: flags 0xE5 and 0xFF both use the stored
    // description, 0xC5 does not. A non-zero value has to be worked into the text, so it forces
    // composing.
    if (value == 0 && (displayFlags & 0xE5) == 0xE5)
        d = item->data.nameDesc;
    else
        Compose(item, displayFlags, 0, value, nullptr, nullptr, &d);
    return AddNotes(item, displayFlags, d);
}

const char16_t* ItemCliGetElementText(uint32_t element) {
    if (element >= ITEM_ELEMENTS)
        return TextMakeCoded(0); // the element comes from a modifier word: none has no name
    return TextMakeCoded(ConstItemGetElement(element)->text);
}

const char16_t* ItemCliFormatGold(uint32_t amount, uint32_t flag) {
    return ItemNameFormatGold(amount, flag);
}

bool ItemCliPvpItemGetName(uint32_t pvpItemIndex, uint32_t displayFlags, const char16_t** name,
                           const char16_t** description) {
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
    if (pvpItemIndex >= ITEM_PVP_ITEM_COUNT) {
        ItemCliRefuse("ItemCliPvpItemGetName: pvpItemIndex %u < ITEM_PVP_ITEM_COUNT", pvpItemIndex);
        return false;
    }
    const ConstItemPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    uint32_t count = 0;
    // Counts the words before the first zero or terminator, so a list of two words and a zero
    // gives 2, and a null list gives 0. The zero has to be caught here, since ComposeRow stops
    // only at the count or the terminator.
    while (row->list && row->list[count] && row->list[count] < ITEM_CODE_TERMINATOR)
        ++count;
    return ComposeRow(row->text, row->kind, row->flags, displayFlags, count, row->list, name, description);
}

bool ItemCliPvpItemGetAttribute(uint32_t pvpItemIndex, uint32_t* attrib, uint32_t* value) {
    *attrib = 51;
    *value = 0;
    // An index out of range is answered with 51 and 0 but, unlike in ItemCliPvpItemGetName, not
    // logged.
    if (pvpItemIndex >= ITEM_PVP_ITEM_COUNT)
        return false;
    const ConstItemPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    for (const uint32_t* w = row->list; w && *w && *w < ITEM_CODE_TERMINATOR; ++w) {
        const uint32_t id = ItemModifierId(*w);
        // A 633 word settles the search. A word with id 1 only fills the outputs and the loop goes
        // on, so a later 633 replaces it. If no 633 follows, the outputs keep the last id 1 word
        // although the result is false. The value is the word's low byte: one ending in 0x0C gives
        // 12.
        if (id == 633 || id == 1) {
            *attrib = ItemModifierArgOf(*w);
            *value = *w & 0xFF;
            if (id == 633)
                return true;
        }
    }
    return false;
}

bool ItemCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, uint32_t count, const uint32_t* modifiers,
                             const char16_t** name, const char16_t** description) {
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
    // Refused indices leave before the recording below, so the record holds only calls with a
    // valid unlock.
    if (unlock >= ITEM_PVP_UNLOCK_COUNT) {
        ItemCliRefuse("ItemCliPvpUnlockGetName: unlockIndex %u < ITEM_PVP_UNLOCK_COUNT", unlock);
        return false;
    }
    if (!s_unlockNameCalls)
        s_unlockNameCalls = new std::vector<ItemCliStandInNameCall>();
    ItemCliStandInNameCall call = {unlock, displayFlags, 0, {}};
    // The record keeps at most ITEM_CLI_STAND_IN_MODIFIERS words, which bounds the write into its
    // array. Composing below still uses the caller's full count. A null list is recorded with
    // count 0.
    for (; modifiers && call.count < count && call.count < ITEM_CLI_STAND_IN_MODIFIERS; ++call.count)
        call.modifiers[call.count] = modifiers[call.count];
    s_unlockNameCalls->push_back(call);
    const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(unlock);
    // The words come from the caller, not from the row, which supplies only the text and flags.
    // The type is always ITEM_TYPE_UPGRADE.
    return ComposeRow(row->text, ITEM_TYPE_UPGRADE, row->flags, displayFlags, count, modifiers, name, description);
}

// The pointer leads into the vector's own storage. It holds only until the next
// ItemCliPvpUnlockGetName, which may move the storage, or until ItemCliStandInReset.
unsigned ItemCliStandInGetNameCalls(const ItemCliStandInNameCall** calls) {
    if (!s_unlockNameCalls)
        s_unlockNameCalls = new std::vector<ItemCliStandInNameCall>();
    *calls = s_unlockNameCalls->data();
    return (unsigned)s_unlockNameCalls->size();
}

// Setting the pointer back to null is what lets the next call allocate a new record; pointers
// handed out earlier are dead after this.
void ItemCliStandInReset() {
    delete s_unlockNameCalls;
    s_unlockNameCalls = nullptr;
}

// ---- the player's inventory and bags ---------------------------------------------------------------------
bool ItemCliHasPlayerInventory() {
    // Tells a missing inventory apart from an empty one, which the getters below cannot do because
    // they answer 0 for both.
    return PlayerInventory() != nullptr;
}

uint32_t ItemCliGetGold() {
    const ItemCliInventory* inv = PlayerInventory();
    return inv ? inv->gold : 0;
}

uint32_t ItemCliGetAccountGold() {
    const ItemCliInventory* inv = PlayerInventory();
    return inv ? inv->accountGold : 0;
}

uint32_t ItemCliGetStorageBagCount() {
    const ItemCliInventory* inv = PlayerInventory();
    return inv ? inv->storageBagCount : 0;
}

uint32_t ItemCliGetActiveSet() {
    const ItemCliInventory* inv = PlayerInventory();
    return inv ? inv->activeSet : 0;
}

void ItemCliGetWeaponSet(uint32_t set, uint32_t* first, uint32_t* second) {
    *first = *second = 0;
    const ItemCliInventory* inv = PlayerInventory();
    // Checked before the inventory, so a bad set number is logged even while there is no
    // inventory.
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliRefuse("ItemCliGetWeaponSet: set %u < 4", set);
        return;
    }
    if (!inv)
        return;
    const CItem* a = inv->sets[set][0];
    // The second hand is reported as 0 when the first item is two-handed, even if this entry is
    // filled: a two-handed item 40 with item 41 behind it gives 40 and 0.
    const CItem* b = inv->sets[set][1];
    *first = a ? a->itemId : 0;
    *second = b && !(a && (a->data.flags & ITEM_FLAG_TWO_HANDED)) ? b->itemId : 0;
}

uint32_t ItemCliGetBagId(int32_t bagSlot) {
    // Negative slots are accepted and answer 0, like a slot without a bag.
    const CBag* bag = bagSlot < 0 ? nullptr : PlayerBag((uint32_t)bagSlot);
    return bag ? bag->bagId : 0;
}

uint32_t ItemCliGetBagItemId(uint32_t bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag && bag->item ? bag->item->itemId : 0;
}

uint32_t ItemCliGetBagUsedSlots(uint32_t bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->usedSlots : 0;
}

uint32_t ItemCliGetBagSlotCount(uint32_t bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->SlotCount() : 0;
}

void ItemCliBagGetItems(uint32_t bagSlot, TArray<uint32_t>* ids) {
    const CBag* bag = PlayerBag(bagSlot);
    // Without a bag the array is left as the caller passed it, so it may still hold older ids.
    if (!bag)
        return;
    // Positions match bag slots and empty slots are kept as 0: a bag of 5 with item 70 in slot 2
    // gives 0, 0, 70, 0, 0.
    ArraySetCount(ids, bag->SlotCount());
    for (uint32_t i = 0; i < bag->SlotCount(); ++i)
        ids->Data()[i] = bag->GetItem(i) ? bag->GetItem(i)->itemId : 0;
}

bool ItemBagSlotIsBasic(uint32_t bagSlot) {
    return bagSlot < 5;
}

uint32_t ItemCliFindItemByValue(uint32_t value, uint32_t prevItemId) {
    const ItemCliInventory* inv = PlayerInventory();
    return inv ? ItemCliInvFindItemByValue(inv->inventoryId, 1, value, prevItemId) : 0;
}

void ItemCliGetInventoryItems(uint32_t inventoryId, uint32_t max, uint32_t* ids, uint32_t* count) {
    *count = 0;
    if (!ItemCliInvExists(inventoryId)) {
        ItemCliRefuse("ItemCliGetInventoryItems (inventory %u): inventory", inventoryId);
        return;
    }
    // Both passes share ids, max and the count, which is zeroed once above and must not be reset
    // between them.
    ItemCliInvCollectItems(inventoryId, 1, max, ids, count);
    ItemCliInvCollectItems(inventoryId, 2, max, ids, count);
}

uint32_t ItemCliGetEquipped(uint32_t inventoryId, uint32_t equipSlot, uint32_t* shown) {
    *shown = 0;
    // The slot range and the inventory are checked together and logged with the same line, so the
    // numbers in it tell which one failed.
    if (equipSlot >= ITEM_EQUIP_SLOT_COUNT || !ItemCliInvExists(inventoryId)) {
        ItemCliRefuse("ItemCliGetEquipped (inventory %u, slot %u): inventory", inventoryId, equipSlot);
        return 0;
    }
    const uint32_t itemId = ItemCliInvGetItem(inventoryId, ITEM_BAG_SLOTS, equipSlot);
    *shown = itemId ? ItemCliInvIsShownById(inventoryId, itemId) : 0;
    return itemId;
}

// ---- upgrades ---------------------------------------------------------------------------------------------
bool ItemTypeAcceptsUpgradeKind(uint32_t kind, uint32_t type) {
    // A kind that is itself an item type fits that type without looking at the table. A kind with
    // no case below fits nothing else.
    if (kind == type)
        return true;
    int bit;
    switch (kind) {
    case 0: bit = 1; break;
    case 37: bit = 5; break;
    case 38: bit = 3; break;
    case 39: bit = 4; break;
    case 40: bit = 0; break;
    case 41: bit = 2; break;
    default: return false;
    }
    // Each mapped kind owns one bit of the type's flags2. Kind 38 reads bit 3, so flags2 of 0x08
    // accepts it, while 0x10 accepts only kind 39.
    return (ItemTypeGetRow(type)->flags2 >> bit) & 1;
}

// ItemCliUpgradeFits passes the component's flags as c, the base item's type as t and the base
// item's flags as b. With strict false, the checks on the base flags 0x442 and 0x400 are skipped.
bool ItemUpgradeFitsBase(uint32_t c, uint32_t t, uint32_t b, bool strict) {
    // Exactly one of the three component flags must be set, since each has its own rule below.
    // 0x10000 alone gives 1 and goes on; 0x110000 gives 2 and is refused, as is a component with
    // none.
    const unsigned set = ((c & 0x10000) != 0) + ((c & 0x100000) != 0) + ((c & 0x4000000) != 0);
    if (set != 1)
        return false;
    const uint32_t flags2 = ItemTypeGetRow(t)->flags2;
    if (c & 0x4000000)
        return (b & 0x8000000) && ((flags2 >> 6) & 1);
    if (c & 0x10000) {
        // The strict test refuses a base with 0x40 and 0x2 set but 0x400 clear: 0x42 is refused,
        // 0x442 gets past it. Flag 0x4000 refuses in either mode.
        if ((strict && (b & 0x442) == 0x42) || (b & 0x4000))
            return false;
        return (flags2 >> 7) & 1;
    }
    // In strict mode a type with flags2 bit 0x200 also needs 0x400 on the base item. Flag 0x8000
    // refuses in either mode. After that, bit 8 of the type's flags2 decides.
    if ((strict && (flags2 & 0x200) && !(b & 0x400)) || (b & 0x8000))
        return false;
    return (flags2 >> 8) & 1;
}

bool ItemCliUpgradeFits(uint32_t baseItemId, uint32_t componentItemId) {
    // Looked up directly rather than through NeedDetailed, so a failure on either side gives one
    // log line naming both ids.
    CItem* base = ItemCliFindItem(ItemCliGetContext(), baseItemId);
    CItem* component = ItemCliFindItem(ItemCliGetContext(), componentItemId);
    if (!base || !component || !base->IsDetailHigh() || !component->IsDetailHigh()) {
        ItemCliRefuse("ItemCliUpgradeFits (base %u, component %u): baseItem / componentItem", baseItemId,
                      componentItemId);
        return false;
    }
    if (component->data.type != ITEM_TYPE_UPGRADE)
        return false;
    // A component with ITEM_PROFESSION_NONE goes on any base; otherwise the two professions must
    // be equal.
    if (component->data.profession != ITEM_PROFESSION_NONE && component->data.profession != base->data.profession)
        return false;
    if (!ItemUpgradeFitsBase(component->data.flags, base->data.type, base->data.flags, true))
        return false;
    // One accepting 603 word is enough, so a component may list several target kinds. A component
    // with no 603 word fits nothing, even if its flags passed the check above.
    for (uint32_t i = 0; i < component->codeCount && component->code[i] < ITEM_CODE_TERMINATOR; ++i)
        if (ItemModifierId(component->code[i]) == 603 &&
            ItemTypeAcceptsUpgradeKind(ItemModifierArgOf(component->code[i]), base->data.type))
            return true;
    return false;
}
