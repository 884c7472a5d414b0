// TradeCli: the trade client (see TradeCli.h): its context in slot 22, its rows on the
// game protocol, the requests with their one-pending rule and the server's answers.
#include "Game/Trade/Cli/TradeCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>

namespace {

// Holds one side of the trade. Both sides use the same shape, so EmptyOffer and GetOffer work on
// either.
struct TradeOffer {
    uint32_t gold = 0;
    TArray<TradeOfferEntry> items{32};
};

// The server's answer carries only a result code, so the context has to remember what was asked.
// OnAnswer applies the pending request to the own offer when the server agrees, and the partner's
// offer changes only through receive handlers, EndSession and TradeCliReset.
struct TradeCliContext {
    uint32_t flags = 0;
    // One of the REQ_ values, or 0 while nothing waits. The two arguments mean something only
    // together with it.
    uint32_t pending = 0;
    // The item id for REQ_ADD and REQ_REMOVE, the gold for REQ_LOCK, otherwise 0.
    uint32_t pendingArg1 = 0;
    uint32_t pendingArg2 = 0;
    TradeOffer ownOffer;
    TradeOffer partnerOffer;
    // Owned by the context and separate from the session: neither EndSession nor TradeCliReset
    // touches it.
    char16_t* partnerName = nullptr;
};

// Locked and accepted are set as soon as their request is sent, so OnAnswer must take them back on
// a refusal.
enum : uint32_t { FLAG_OPEN = 1, FLAG_LOCKED = 2, FLAG_ACCEPTED = 4 };
// Local numbers, not message ids: accepting is 2 here but record 7 on the wire. They start at 1
// because a pending value of 0 means that nothing waits.
enum : uint32_t {
    REQ_CANCEL = 1,
    REQ_ACCEPT,
    REQ_ADD,
    REQ_WITHDRAW,
    REQ_REMOVE,
    REQ_UNLOCK,
    REQ_LOCK,
};

constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U32 = MsgFieldInt(4);

// ---- rows ---------------------------------------------------------------------------------------
constexpr MsgField kSend0[] = {0, U32};
// The first element of a row is its message id and the rest are its fields, so a row with the id
// alone is a complete message.
constexpr MsgField kSend1[] = {1};
constexpr MsgField kSend2[] = {2, U32, U8};
constexpr MsgField kSend3[] = {3, U32};
constexpr MsgField kSend4[] = {4};
constexpr MsgField kSend5[] = {5, U32, U8};
constexpr MsgField kSend6[] = {6};
constexpr MsgField kSend7[] = {7};

constexpr MsgField kRecv0[] = {0, U32};
constexpr MsgField kRecv1[] = {1, U8};
constexpr MsgField kRecv2[] = {2, U8, U32};
constexpr MsgField kRecv3[] = {3, U32};
constexpr MsgField kRecv4[] = {4, U32, U8};
constexpr MsgField kRecv5[] = {5, U32};
constexpr MsgField kRecv6[] = {6};
constexpr MsgField kRecv7[] = {7};
constexpr MsgField kRecv8[] = {8};
constexpr MsgField kRecv9[] = {9};

// In memory every field takes a full uint32_t, whatever its width on the wire. kSend2 has an id, a
// four-byte field and a one-byte field, which gives the 12 bytes of Rec2.
struct Rec0 {
    uint32_t id;
};
struct Rec1 {
    uint32_t id, a;
};
struct Rec2 {
    uint32_t id, a, b;
};
// The handlers and requests treat raw records as these structs, so a row whose layout drifts from
// its struct must stop the build.
static_assert(sizeof(Rec1) == MsgDescConstSize(kRecv0, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec2) == MsgDescConstSize(kRecv2, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec2) == MsgDescConstSize(kSend2, MSG_SEND_MAX_FIELD_BYTES));
static_assert(sizeof(Rec0) == MsgDescConstSize(kSend1, MSG_SEND_MAX_FIELD_BYTES));

void (*s_tradeSendObserver)(uint32_t bytes, const void* record);

TradeCliContext* Ctx() {
    return (TradeCliContext*)PropContextGetSlot(PROP_SLOT_TRADE);
}

void Broadcast(uint32_t id, const uint32_t* payload = nullptr) {
    FrameBroadcastMessage(id, payload, nullptr);
}
void BroadcastItem(uint32_t id, uint32_t itemId) {
    const uint32_t payload[1] = {itemId};
    Broadcast(id, payload);
}

// The observer runs even without a game connection, so requests can be observed offline. The
// record is then dropped, and callers are not told.
void Send(uint32_t bytes, const void* record) {
    if (s_tradeSendObserver)
        s_tradeSendObserver(bytes, record);
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, bytes, record);
}

void EmptyOffer(TradeOffer* offer) {
    offer->gold = 0;
    ArraySetCount(&offer->items, 0);
}

// The session ends: every own item leaves the offer, then the state is cleared.
void EndSession(TradeCliContext* c, uint32_t uiMsg) {
    // The removals must go out before EmptyOffer, which discards the ids they carry. Partner items
    // get no such message.
    for (const TradeOfferEntry& e : c->ownOffer.items)
        BroadcastItem(UI_MSG_TRADE_ITEM_REMOVED, e.itemId);
    Broadcast(uiMsg);
    c->flags = 0;
    c->pending = 0;
    EmptyOffer(&c->ownOffer);
    EmptyOffer(&c->partnerOffer);
}

// Stores the request and sends its record; false while another waits.
bool Request(uint32_t kind, uint32_t arg1, uint32_t arg2, uint32_t bytes, const void* record) {
    TradeCliContext* c = Ctx();
    // This check keeps the one-pending rule for every request, and a missing context counts as a
    // refusal too.
    if (!c || c->pending)
        return false;
    // Stored before sending, so the observer already sees the client as busy.
    c->pending = kind;
    c->pendingArg1 = arg1;
    c->pendingArg2 = arg2;
    Send(bytes, record);
    return true;
}

// ---- receive handlers ---------------------------------------------------------------------------
uint32_t OnAnswer(const void* r, void*) {
    // The record's value is only the result: 0 done, 1 refused, 2 session over. Which request it
    // settles comes from the pending field.
    const Rec1 m = MsgRecordAs<Rec1>(r);
    TradeCliContext* c = Ctx();
    if (!c || !(c->flags & FLAG_OPEN))
        return 1;
    switch (m.a) {
    case 0:
        switch (c->pending) {
        case REQ_ADD:
            // The item enters the offer only now. After TradeCliAddItem(500, 3) the pending
            // arguments are 500 and 3, and this appends {500, 3}.
            ArrayAdd(&c->ownOffer.items, TradeOfferEntry{c->pendingArg1, c->pendingArg2});
            BroadcastItem(UI_MSG_TRADE_ITEM_ADDED, c->pendingArg1);
            c->pendingArg1 = c->pendingArg2 = 0;
            break;
        // Dropping the lock along with the acceptance lets TradeCliLockOffer be called again.
        case REQ_WITHDRAW: c->flags &= ~(FLAG_LOCKED | FLAG_ACCEPTED); break;
        case REQ_REMOVE: {
            TArray<TradeOfferEntry>& items = c->ownOffer.items;
            // Only the first entry matching both id and quantity goes, even if an equal one
            // follows.
            for (uint32_t i = 0; i < items.Count(); ++i)
                if (items.Data()[i].itemId == c->pendingArg1 && items.Data()[i].quantity == c->pendingArg2) {
                    // Copied first, because the move below overwrites this entry.
                    const uint32_t itemId = items.Data()[i].itemId;
                    // Closes the gap and keeps the order. With three entries and i = 1, one entry
                    // moves down; for the last entry the size is zero.
                    memmove(&items.Data()[i], &items.Data()[i + 1], (items.Count() - i - 1) * sizeof(TradeOfferEntry));
                    ArraySetCount(&items, items.Count() - 1);
                    BroadcastItem(UI_MSG_TRADE_ITEM_REMOVED, itemId);
                    break;
                }
            c->pendingArg1 = c->pendingArg2 = 0;
            break;
        }
        case REQ_UNLOCK: c->flags &= ~FLAG_LOCKED; break;
        // TradeCliLockOffer has already set the flag, so only the gold is left to store.
        case REQ_LOCK:
            c->ownOffer.gold = c->pendingArg1;
            c->pendingArg1 = 0;
            break;
        default: break;
        }
        // Cleared before the broadcast, so a window reacting to it can send the next request at
        // once.
        c->pending = 0;
        Broadcast(UI_MSG_TRADE_DONE);
        break;
    // A refusal undoes what was set at sending time. Withdraw and unlock change their flags only
    // on success, so they need nothing here.
    case 1:
        switch (c->pending) {
        case REQ_ACCEPT: c->flags &= ~FLAG_ACCEPTED; break;
        case REQ_ADD:
        case REQ_REMOVE: c->pendingArg1 = c->pendingArg2 = 0; break;
        case REQ_LOCK:
            c->pendingArg1 = 0;
            c->flags &= ~FLAG_LOCKED;
            break;
        default: break;
        }
        c->pending = 0;
        Broadcast(UI_MSG_TRADE_REFUSED);
        break;
    case 2: EndSession(c, UI_MSG_TRADE_ENDED); break;
    // The pending request keeps waiting after this result.
    case 3: Broadcast(UI_MSG_TRADE_ANSWER_3); break;
    default: break;
    }
    return 1;
}

uint32_t OnClosed(const void*, void*) {
    if (TradeCliContext* c = Ctx())
        EndSession(c, UI_MSG_TRADE_CLOSED);
    return 1;
}

// The amount replaces the previous one; it is not added to it.
uint32_t OnPartnerGold(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    if (TradeCliContext* c = Ctx()) {
        c->partnerOffer.gold = m.a;
        Broadcast(UI_MSG_TRADE_PARTNER_GOLD);
    }
    return 1;
}

// Each record appends an entry without looking for an equal one, and no UI message is sent from
// here.
uint32_t OnPartnerItem(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    if (TradeCliContext* c = Ctx())
        ArrayAdd(&c->partnerOffer.items, TradeOfferEntry{m.a, m.b});
    return 1;
}

uint32_t OnInvitation(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    TradeCliContext* c = Ctx();
    if (!c)
        return 1;
    c->flags |= FLAG_OPEN;
    // The answer goes out before any window hears of the invitation.
    const Rec1 answer = {0, m.a};
    // Sent directly rather than through Request, so it goes out even while a request waits and
    // does not occupy the pending place.
    Send(sizeof(answer), &answer);
    const uint32_t payload[2] = {1, m.a};
    Broadcast(UI_MSG_TRADE_SESSION, payload);
    return 1;
}

// Opens the session as an invitation does, but sends no answer; kind 0 in the payload tells the
// two apart.
uint32_t OnSession(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    if (TradeCliContext* c = Ctx()) {
        c->flags |= FLAG_OPEN;
        const uint32_t payload[2] = {0, m.a};
        Broadcast(UI_MSG_TRADE_SESSION, payload);
    }
    return 1;
}

uint32_t On6(const void*, void*) {
    Broadcast(UI_MSG_TRADE_6);
    return 1;
}

// Serves records 7 and 8, told apart by the id. Both empty the partner's offer, but only 7 also
// withdraws the player's own acceptance.
uint32_t OnPartnerEmptied(const void* r, void*) {
    const Rec0 m = MsgRecordAs<Rec0>(r);
    if (TradeCliContext* c = Ctx()) {
        EmptyOffer(&c->partnerOffer);
        if (m.id == 7)
            c->flags &= ~FLAG_ACCEPTED;
        Broadcast(UI_MSG_TRADE_PARTNER_EMPTIED);
    }
    return 1;
}

uint32_t OnOfferCount(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    // An unexpected status is only logged; the count is broadcast all the same.
    if (m.a != TRADE_STATUS_OFFER_COUNT)
        LogMsgAnsi(LOG_ERROR, "TradeCli: message 2: statusCode == TRADE_STATUS_OFFER_COUNT (status %u)", m.a);
    const uint32_t payload[1] = {m.b};
    Broadcast(UI_MSG_TRADE_OFFER_COUNT, payload);
    return 1;
}

// Table order as the protocol lists the module's rows.
const MsgDesc kSendRows[] = {
    MsgDescMake(kSend1), MsgDescMake(kSend0), MsgDescMake(kSend7), MsgDescMake(kSend2),
    MsgDescMake(kSend4), MsgDescMake(kSend5), MsgDescMake(kSend6), MsgDescMake(kSend3),
};
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv1, OnAnswer),     MsgDescMake(kRecv9, OnClosed),    MsgDescMake(kRecv3, OnPartnerGold),
    MsgDescMake(kRecv4, OnPartnerItem), MsgDescMake(kRecv0, OnInvitation), MsgDescMake(kRecv5, OnSession),
    MsgDescMake(kRecv6, On6),          MsgDescMake(kRecv7, OnPartnerEmptied), MsgDescMake(kRecv8, OnPartnerEmptied),
    MsgDescMake(kRecv2, OnOfferCount),
};
// The counts are written by hand and must follow the tables: 8 send rows and 10 receive rows.
const GcGameModuleRows kTradeRows = {kSendRows, 8, kRecvRows, 10};

// A null offer reads as no gold and no entries. The entries pointer leads into the live array, not
// to a copy.
void GetOffer(const TradeOffer* offer, uint32_t* gold, uint32_t* count, const TradeOfferEntry** entries) {
    *gold = offer ? offer->gold : 0;
    *count = offer ? offer->items.Count() : 0;
    *entries = offer ? offer->items.Data() : nullptr;
}

} // namespace

// ---- the module -------------------------------------------------------------------------------------
void* TradeCliContextCreate() {
    return new TradeCliContext();
}

void TradeCliContextDestroy(void* context) {
    TradeCliContext* c = (TradeCliContext*)context;
    if (!c)
        return;
    // The name is a raw pointer, so delete would not free it; the item arrays free themselves.
    MemFree(c->partnerName);
    delete c;
}

void TradeCliRegister() {
    PropSetCreateProc(PROP_SLOT_TRADE, TradeCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_TRADE, TradeCliContextDestroy);
}

void TradeCliStartup() {
    TradeCliRegister();
    GcGameModuleAdd(&kTradeRows);
}

const GcGameModuleRows* TradeCliGetRows() {
    return &kTradeRows;
}

void TradeCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_tradeSendObserver = observer;
}

// ---- requests -----------------------------------------------------------------------------------------
bool TradeCliCancel() {
    TradeCliContext* c = Ctx();
    if (!c || c->pending)
        return false;
    // With no session there is nothing to cancel, which counts as success without sending.
    // Otherwise the session stays open until the server replies.
    if (!(c->flags & FLAG_OPEN))
        return true;
    const Rec0 r = {1};
    return Request(REQ_CANCEL, 0, 0, sizeof(r), &r);
}

bool TradeCliAccept() {
    const Rec0 r = {7};
    if (!Request(REQ_ACCEPT, 0, 0, sizeof(r), &r))
        return false;
    // Set only once Request has succeeded, which also proves that the context exists.
    Ctx()->flags |= FLAG_ACCEPTED;
    return true;
}

bool TradeCliAddItem(uint32_t itemId, uint32_t quantity) {
    // The wire carries a byte: a larger stack would be recorded here and not there.
    if (quantity > 0xFF) {
        LogMsgAnsi(LOG_ERROR, "TradeCli: TradeCliAddItem (item %u): quantity %u does not fit a byte", itemId, quantity);
        return false;
    }
    // A quantity of 255 still passes and 256 is refused above.
    const Rec2 r = {2, itemId, quantity};
    return Request(REQ_ADD, itemId, quantity, sizeof(r), &r);
}

bool TradeCliWithdrawAccept() {
    TradeCliContext* c = Ctx();
    if (!c || !(c->flags & FLAG_ACCEPTED))
        return false;
    const Rec0 r = {4};
    return Request(REQ_WITHDRAW, 0, 0, sizeof(r), &r);
}

bool TradeCliRemoveItem(uint32_t itemId) {
    TradeCliContext* c = Ctx();
    if (!c)
        return false;
    for (const TradeOfferEntry& e : c->ownOffer.items)
        if (e.itemId == itemId) {
            // The caller gives only the id. The quantity comes from the stored entry, so OnAnswer
            // can find the same pair again.
            const Rec2 r = {5, itemId, e.quantity};
            return Request(REQ_REMOVE, itemId, e.quantity, sizeof(r), &r);
        }
    return false;
}

// The lock flag stays set until the server agrees.
bool TradeCliUnlockOffer() {
    TradeCliContext* c = Ctx();
    if (!c || !(c->flags & FLAG_LOCKED))
        return false;
    const Rec0 r = {6};
    return Request(REQ_UNLOCK, 0, 0, sizeof(r), &r);
}

bool TradeCliLockOffer(uint32_t gold) {
    TradeCliContext* c = Ctx();
    if (!c || (c->flags & FLAG_LOCKED))
        return false;
    const Rec1 r = {3, gold};
    if (!Request(REQ_LOCK, gold, 0, sizeof(r), &r))
        return false;
    // The flag is set at once but the gold waits for the answer, so TradeCliGetOwnOffer returns
    // the old amount until then.
    c->flags |= FLAG_LOCKED;
    return true;
}

// ---- state ---------------------------------------------------------------------------------------------
void TradeCliGetOwnOffer(uint32_t* gold, uint32_t* count, const TradeOfferEntry** entries) {
    TradeCliContext* c = Ctx();
    GetOffer(c ? &c->ownOffer : nullptr, gold, count, entries);
}

void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeOfferEntry** entries) {
    TradeCliContext* c = Ctx();
    GetOffer(c ? &c->partnerOffer : nullptr, gold, count, entries);
}

bool TradeCliIsBusy() {
    TradeCliContext* c = Ctx();
    return c && c->pending;
}

uint32_t TradeCliGetFlags() {
    TradeCliContext* c = Ctx();
    return c ? c->flags : 0;
}

void TradeCliSetPartnerName(const char16_t* name) {
    TradeCliContext* c = Ctx();
    if (!c)
        return;
    MemFree(c->partnerName);
    c->partnerName = name ? StrDup(name) : nullptr;
}

bool TradeCliIsPartnerName(const char16_t* name) {
    TradeCliContext* c = Ctx();
    return c && c->partnerName && name && StrCmp(c->partnerName, name) == 0;
}

// Clears silently: unlike EndSession, it broadcasts neither item removals nor an end message.
void TradeCliReset() {
    TradeCliContext* c = Ctx();
    if (!c)
        return;
    EmptyOffer(&c->ownOffer);
    EmptyOffer(&c->partnerOffer);
    c->flags = 0;
    c->pending = 0;
    c->pendingArg1 = 0;
}
