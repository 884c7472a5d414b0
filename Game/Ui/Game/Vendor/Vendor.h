// Vendor: the window an NPC's trade services open in, and what its pages share.
//
// The window (VendorProc) holds one tabbed page per service the NPC offers; the game view
// opens it and hands it each service record with message 70. The pages (merchant, trader,
// crafter, collector and the rest) follow one transaction protocol (VnTransact), show items
// as vendor rows (VnItemProc, a row class with four operations a page overrides), pick
// amounts with the quantity box (VnQuantityProc) and count crafting materials through the
// element cache.
//
// Guarantees: a service record is outside data (the server's message, copied by the
// character client): a type without a page, or a record for another service than a
// page's, is a log line and builds nothing. The element cache and the row classes' shared
// state are the only state that outlives a window; both have a reset for tests.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>

// ---- service records and the window -----------------------------------------------------------
enum : uint32_t {
    CHAR_TRANSACTION_ACCOUNT_NAME = 0,
    CHAR_TRANSACTION_BUY = 1,
    CHAR_TRANSACTION_COLLECT = 2,
    CHAR_TRANSACTION_CRAFT = 3,
    CHAR_TRANSACTION_CUSTOMIZE = 4,
    CHAR_TRANSACTION_GUILD_ADD_SERVICE = 5,
    CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6,
    CHAR_TRANSACTION_NONE = 7,
    CHAR_TRANSACTION_GUILD_REGISTER = 8,
    CHAR_TRANSACTION_GUILD_TABARD = 9,
    CHAR_TRANSACTION_LEARN_SKILL = 10,
    CHAR_TRANSACTION_SELL = 11,
    CHAR_TRANSACTION_TRADE_BUY = 12,
    CHAR_TRANSACTION_TRADE_SELL = 13,
    CHAR_TRANSACTION_HERO_UNLOCK = 14,
    CHAR_TRANSACTION_UNLOCK_ITEM = 15,
    CHAR_TRANSACTION_UNLOCK_SKILL = 16,
    CHAR_TRANSACTIONS = 17,
};
// The character client's names for what it broadcasts about a transaction.
enum : uint32_t {
    UiMsgTransactService = UI_MSG_CHAR_DIALOG,         // a CharCliDialogHead and the service's words
    UiMsgTransactResult = UI_MSG_CHAR_TRANSACT_RESULT, // {service, result}: refused or failed
    UiMsgTransactDone = UI_MSG_CHAR_TRANSACT_DONE,     // {service}: went through
};

// The window's only child: the tabbed page control. Pages carry codes 0, 1, ... by arrival.
constexpr int32_t CTL_PAGE = 0;
constexpr uint32_t VN_MSG_ADD_SERVICE = 70; // to the window: a service record; to a page: tabs switched

// Rows 54 and 55 of the game view's floating dialogs.
int32_t VendorProc(const FrameMsgHdr* hdr, void* msg, void* result);

struct VnPageRow {
    FrameProc frameProc; // null: the service has no page
    uint32_t titleTextId;
};
// The page kind of a service type (null for 17 and above).
const VnPageRow* VnGetPageRow(uint32_t service);
// Test hook: the page procedure of a row whose page is not built yet (null restores it).
void VnSetPageProc(uint32_t service, FrameProc frameProc);

// The text shown when the server refuses or fails a transaction of a service.
uint32_t VnTransactResultText(uint32_t service, uint32_t result);

// Success sounds (UI sound file ids).
enum : uint32_t {
    VN_SOUND_BUY = 0x01023876,     // also skills learned, trader buy and sell, item and skill unlock
    VN_SOUND_COLLECT = 0x01023877, // also craft
    VN_SOUND_SELL = 0x01023878,
    VN_SOUND_CUSTOMIZE = 0x01023879,
};

// The flag preference that keeps a bag slot's "use for sale" choice.
uint32_t VnBagGetPrefFlag(uint32_t bagSlot);

// ---- the transaction protocol of every page ---------------------------------------------------
// A page keeps one of these; its own service, the child code of its result text, its
// success sound (0: none) and the bit of its flags word that marks a request in flight.
struct VnTransact {
    uint32_t service;
    int32_t resultChildCode;
    uint32_t successSound;
    uint32_t pendingBit; // 1, or 2 for the collector
    uint32_t flags;
};
// Subscribes the page to the result and done messages.
void VnTransactSubscribe(uint32_t page);
// A request leaves: the pending bit is set.
void VnTransactBegin(VnTransact* transact);
// Answers UiMsgTransactResult and UiMsgTransactDone for the page; true when the message
// was one of the two (whether or not it was the page's).
bool VnTransactOnMessage(VnTransact* transact, uint32_t page, uint32_t msgId, const void* msg);
// The page's record is of its service; else a log line naming the module and false.
bool VnServiceCheck(const void* record, uint32_t service, const char16_t* module);

// ---- vendor rows ------------------------------------------------------------------------------
enum : uint32_t {
    VN_ITEM_STYLE_DETAIL = 0x1000, // large, with a description; no tooltip, no hover highlight
    VN_ITEM_STYLE_FORM = 0x2000,   // opens "VnItem-Detail" or "VnItem"
};
enum : int32_t {
    VN_ITEM_CHILD_IMAGE = 0,
    VN_ITEM_CHILD_SELECTION = 1,
    VN_ITEM_CHILD_DESC = 2,
    VN_ITEM_CHILD_NAME = 3,
};
enum : uint32_t {
    VN_ITEM_ICON_PLAIN = 2,
    VN_ITEM_ICON_IN_USE = 66,
    VN_ITEM_NAME_FLAGS = 77,
    VN_ITEM_NAME_FLAGS_QUANTITY = 79,
};
struct VnItemCreate {
    uint32_t itemId;
};
// The row base: a page's row class derives and overrides the four operations.
class CVnItem {
public:
    CVnItem(uint32_t frameId, uint32_t styles);
    virtual ~CVnItem();                               // 0
    virtual void AdjustNameFlags(uint32_t* flags) {}  // 1: may change the name flags
    virtual void SetItem(const VnItemCreate* record); // 2
    virtual void SetTooltip();                        // 3
    void Refresh(bool initial);

    uint32_t m_frameId;
    uint32_t m_styles;
    uint32_t m_itemId = 0;
    uint32_t m_nameQuantity = 0;
};
// The row procedure. A page's row procedure handles its own messages and passes the rest
// here; it binds its own class by answering message 9 before this one sees it (the
// object in *hdr->param).
int32_t VnItemProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the quantity box -------------------------------------------------------------------------
enum : int32_t { VN_QUANTITY_CHILD_EDIT = 0, VN_QUANTITY_CHILD_SPINNER = 1, VN_QUANTITY_CHILD_LABEL = 2 };
struct VnQuantityCreate {
    uint32_t step, max, initial;
};
int32_t VnQuantityProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The rule: above max gives max; below step gives step; else down to a multiple of step.
uint32_t VnQuantityClamp(uint32_t step, uint32_t max, uint32_t n);
// The edit's text as an amount: digits only, saturating at 0xFFFFFFFF; 0 when none.
uint32_t VnQuantityParse(const char16_t* text);

// ---- the element cache ------------------------------------------------------------------------
constexpr uint32_t VN_ELEMENTS = 41;
constexpr uint32_t VN_ELEMENT_CACHE_SCAN = 89;
constexpr uint32_t VN_ITEM_KIND_MATERIAL = 11;
void VnElementCacheCreate();
void VnElementCacheDestroy();
uint32_t VnElementCacheGetTotal(uint32_t element);
// cursor 0 starts at the list's head; -1 after the end (and 0 is returned from then on).
uint32_t VnElementCacheNextItem(uint32_t element, int32_t* cursor);
void VnElementCacheAddItem(uint32_t itemId);
bool VnElementCacheUpdateItem(uint32_t itemId);
bool VnElementCacheRemoveItem(uint32_t itemId);
// Test hook: forgets a cache a test left behind.
void VnElementCacheTestReset();

// ---- the list every page shows items in -----------------------------------------------------
// A skinned scrolling view with a selectable frame list inside and the dialog border.
uint32_t VnListCreate(uint32_t page, uint32_t styles, int32_t code);
// A row under the list: code = item id.
uint32_t VnListAddItem(uint32_t list, uint32_t styles, uint32_t itemId, FrameProc rowProc);

// ---- what the vendor code asks of the item client (tests replace it) ---------------------------
struct VnItemSources {
    uint32_t (*kind)(uint32_t itemId);    // the kind byte of the item's data
    uint32_t (*element)(uint32_t itemId); // 41 and up: none
    uint32_t (*quantity)(uint32_t itemId);
    void (*containerItems)(uint32_t max, uint32_t* ids, uint32_t* count); // the player's
    bool (*flag4)(uint32_t itemId);
    uint32_t (*equippedSlot)(uint32_t itemId); // 9: not equipped
    bool (*inUseMark)(uint32_t itemId);
    const char16_t* (*name)(uint32_t itemId, uint32_t flags, uint32_t quantity, const char16_t** name,
                            const char16_t** description);
};
const VnItemSources* VnGetItemSources();
void VnSetItemSources(const VnItemSources* sources); // null: the item client's
