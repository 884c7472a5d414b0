// TradeCli: the client's side of a trade between the player and another player: whether
// a session is open, the player's own offer and the partner's (gold and items with
// quantities), the state of the own offer, and the one request that waits for the
// server's answer. State lives in property slot 22; the trade window calls the requests
// and the server answers on the game protocol (send 0 to 7, receive 0 to 9).
//
// At most one request is pending: every request returns false and sends nothing while
// another waits or its precondition fails. An answer while no session is open is
// ignored. A quantity is a byte on the wire, so an item offered with more than 255 is
// refused before anything is sent and the two sides never disagree about the offer.
#pragma once

#include <cstdint>

struct GcGameModuleRows;

struct TradeOfferEntry {
    uint32_t itemId;
    uint32_t quantity;
};

enum : uint32_t {
    UI_MSG_TRADE_ITEM_ADDED = 0x10000102,   // {itemId}
    UI_MSG_TRADE_ITEM_REMOVED = 0x10000103, // {itemId}
    UI_MSG_TRADE_ENDED = 0x1000015D,        // none
    UI_MSG_TRADE_PARTNER_GOLD = 0x1000015E, // none
    UI_MSG_TRADE_CLOSED = 0x1000015F,       // none
    UI_MSG_TRADE_SESSION = 0x10000160,      // {kind (1 invitation, 0 started), player}
    UI_MSG_TRADE_6 = 0x10000161,            // none
    UI_MSG_TRADE_PARTNER_EMPTIED = 0x10000162, // none
    UI_MSG_TRADE_ANSWER_3 = 0x10000163,     // none
    UI_MSG_TRADE_OFFER_COUNT = 0x10000164,  // {count}
    UI_MSG_TRADE_REFUSED = 0x10000165,      // none
    UI_MSG_TRADE_DONE = 0x10000166,         // none
};
constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;

// ---- the module ---------------------------------------------------------------------------
void TradeCliRegister(); // slot 22's procedures
void TradeCliStartup();  // start-up row: slot 22 and the protocol rows
void* TradeCliContextCreate();
void TradeCliContextDestroy(void* context);
const GcGameModuleRows* TradeCliGetRows();
// Every record this module sends passes the observer first (tests), null for none.
void TradeCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));

// ---- requests -------------------------------------------------------------------------------
bool TradeCliCancel();
bool TradeCliAccept();
bool TradeCliAddItem(uint32_t itemId, uint32_t quantity);
bool TradeCliWithdrawAccept();
bool TradeCliRemoveItem(uint32_t itemId);
bool TradeCliUnlockOffer();
bool TradeCliLockOffer(uint32_t gold);

// ---- state ----------------------------------------------------------------------------------
// The offer's gold, entry count and entries (valid until the next message or request).
void TradeCliGetOwnOffer(uint32_t* gold, uint32_t* count, const TradeOfferEntry** entries);
void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeOfferEntry** entries);
bool TradeCliIsBusy();
// Flags: bit 0 session open, bit 1 own offer locked, bit 2 own acceptance given.
uint32_t TradeCliGetFlags();
void TradeCliSetPartnerName(const char16_t* name); // a copy; null frees it
// True when a partner name is stored and name equals it.
bool TradeCliIsPartnerName(const char16_t* name);
// Empties both offers and the state (the partner name stays): the end of a game connection.
void TradeCliReset();
