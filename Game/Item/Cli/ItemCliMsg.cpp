// ItemCliMsg: the item client's rows on the game protocol: the field lists of the 56
// messages it receives (308 to 364, without 329) and the 34 it sends (100 to 134,
// without 117), the records its handlers decode into, the one-line handlers, the UI
// messages that only pass a server message on, and the senders with their checks.
//
// Records are host records (32-bit words, strings as terminated char16_t arrays,
// counted areas at their maximum), copied out of the decoded buffer and checked
// against the size the message layer computes from their field lists. A sender whose
// check fails logs it and still sends, as the windows expect, except where nothing
// can be sent (no bag in a slot) or where a count would not fit its field: such a
// request is dropped with a log line instead of reaching the packer.
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstItem.h"
#include "Game/Download/Download.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRecord.h"

#include <cmath>
#include <cstring>

namespace {

// Widths on the wire. In the record each integer still takes a full 32-bit word, and the leading
// message id takes one too: 308 has U32, U16, U32, so its record is 4 + 3 x 4 = 16 bytes.
constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
constexpr MsgField S8 = MsgFieldString(8);

// The assertion covers only the one list it names. Many lists share a record by having the same
// number of integers, so after changing a list check the record its handler copies, even when the
// build still passes.
#define ITEM_RECV(record, list)                                                                                        \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")
#define ITEM_SEND(record, list)                                                                                        \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_SEND_MAX_FIELD_BYTES), #record " matches its fields")

// ---- receive field lists ---------------------------------------------------------------------------
#define ITEM_GENERAL_FIELDS U32, U32, U8, U8, U16, U16, U8, U32, U32
// MsgFieldStruct(64) is a counted repeat of the fields after it, here one U32. Because the repeat
// runs to the end of the list, these fields have to come last wherever they are used, as in 351 to
// 353.
#define ITEM_DETAIL_FIELDS U32, U32, MsgFieldString(64), MsgFieldStruct(64), U32
constexpr MsgField kRecv308[] = {308, U32, U16, U32};
constexpr MsgField kRecv309[] = {309, U32};
constexpr MsgField kRecv310[] = {310, U32, U32};
constexpr MsgField kRecv311[] = {311, U32, U8, S8, S8, S8, S8};
constexpr MsgField kRecv312[] = {312, U32, U32};
constexpr MsgField kRecv313[] = {313, U32, MsgFieldString(32)};
constexpr MsgField kRecv314[] = {314, U32, U32};
constexpr MsgField kRecv315[] = {315, U8, U32};
constexpr MsgField kRecv316[] = {316, U32, U16, U8};
constexpr MsgField kRecv317[] = {317, U16, U32, U16, U8};
constexpr MsgField kRecv318[] = {318, U16, U8, U8, U16, U8, U32};
constexpr MsgField kRecv319[] = {319, U16, U32};
constexpr MsgField kRecv320[] = {320, U16, U32};
constexpr MsgField kRecv321[] = {321, U16};
constexpr MsgField kRecv322[] = {322, U16, U16};
constexpr MsgField kRecv323[] = {323, U16, U8};
constexpr MsgField kRecv324[] = {324, U16};
constexpr MsgField kRecv325[] = {325, U16, U8, U16, U8, U32};
constexpr MsgField kRecv326[] = {326, U16, U8, U32, U32};
constexpr MsgField kRecv327[] = {327, U16, U8};
constexpr MsgField kRecv328[] = {328, U16, U16, U8};
constexpr MsgField kRecv330[] = {330, U16, U32, U16, U8};
constexpr MsgField kRecv331[] = {331, U16, U8, U8};
constexpr MsgField kRecv332[] = {332, U16, U32};
constexpr MsgField kRecv333[] = {333, U16, U16};
constexpr MsgField kRecv334[] = {334, U16, U32};
constexpr MsgField kRecv335[] = {335, U16, U32};
constexpr MsgField kRecv336[] = {336, U16, U32};
constexpr MsgField kRecv337[] = {337, U16, U32, U32};
constexpr MsgField kRecv338[] = {338, U16, U32, U16, U8};
constexpr MsgField kRecv339[] = {339, U32, U8, U8};
constexpr MsgField kRecv340[] = {340, U32, U32};
constexpr MsgField kRecv341[] = {341, U32};
constexpr MsgField kRecv342[] = {342, U32, U32, U32, U32};
constexpr MsgField kRecv343[] = {343, U8, U8};
constexpr MsgField kRecv344[] = {344, U32, U16};
constexpr MsgField kRecv345[] = {345, U32, U8};
constexpr MsgField kRecv346[] = {346, U32, U32};
// The seven fields after MsgFieldStruct(7) form one repeated entry, and each becomes a word of
// entries[i] in ItemMsg347, whatever its width on the wire.
constexpr MsgField kRecv347[] = {347, U16, MsgFieldStruct(7), U8, U16, U8, U16, U16, U16, U16};
constexpr MsgField kRecv348[] = {348, U32, U32};
constexpr MsgField kRecv349[] = {349, ITEM_GENERAL_FIELDS};
constexpr MsgField kRecv350[] = {350, ITEM_GENERAL_FIELDS};
constexpr MsgField kRecv351[] = {351, U32, ITEM_DETAIL_FIELDS};
constexpr MsgField kRecv352[] = {352, ITEM_GENERAL_FIELDS, ITEM_DETAIL_FIELDS};
constexpr MsgField kRecv353[] = {353, ITEM_GENERAL_FIELDS, ITEM_DETAIL_FIELDS};
// The array has its own count word ahead of the values: ItemMsg354 holds it in count, followed by
// room for three 32-bit values in data.
constexpr MsgField kRecv354[] = {354, U16, U32, MsgFieldArraySize(3, 2), MSG_ARRAY};
constexpr MsgField kRecv355[] = {355};
constexpr MsgField kRecv356[] = {356};
constexpr MsgField kRecv357[] = {357};
constexpr MsgField kRecv358[] = {358, U8};
constexpr MsgField kRecv359[] = {359, U16, U16};
constexpr MsgField kRecv360[] = {360, U8, U32};
constexpr MsgField kRecv361[] = {361, U16, U32, MsgFieldArraySize(3, 2), MSG_ARRAY};
constexpr MsgField kRecv362[] = {362};
constexpr MsgField kRecv363[] = {363};
constexpr MsgField kRecv364[] = {364, U8};
#undef ITEM_GENERAL_FIELDS
#undef ITEM_DETAIL_FIELDS

// ---- send field lists, in the table's order ----------------------------------------------------------------
constexpr MsgField kSend100[] = {100, U32};
constexpr MsgField kSend101[] = {101, U32, U32, U8};
constexpr MsgField kSend102[] = {102, U32, U8, U16, U8};
constexpr MsgField kSend103[] = {103, U16};
constexpr MsgField kSend104[] = {104, U32};
// The pair (4, 2) matches a count and four 32-bit values in ItemSend105, while (4, 1) in 133
// matches a count and four 16-bit values in ItemSend133. The element type in the record has to
// follow the second number.
constexpr MsgField kSend105[] = {105, U32, MsgFieldArraySize(4, 2), MSG_ARRAY};
constexpr MsgField kSend106[] = {106, U32, U8};
constexpr MsgField kSend107[] = {107, U32, U32};
constexpr MsgField kSend108[] = {108, U32, U32};
constexpr MsgField kSend109[] = {109, U32, U32};
constexpr MsgField kSend110[] = {110, U32, U32};
constexpr MsgField kSend111[] = {111, U32};
constexpr MsgField kSend112[] = {112, U8, MsgFieldStruct(6), U8, U32};
constexpr MsgField kSend113[] = {113, U32, U16, U8};
constexpr MsgField kSend114[] = {114, U16};
constexpr MsgField kSend115[] = {115, U8, U8};
constexpr MsgField kSend116[] = {116, U32, U16, U16, U8};
constexpr MsgField kSend118[] = {118, U16, U32, U32};
constexpr MsgField kSend119[] = {119};
constexpr MsgField kSend120[] = {120};
constexpr MsgField kSend121[] = {121};
constexpr MsgField kSend122[] = {122, U8};
constexpr MsgField kSend123[] = {123, U32, U32};
constexpr MsgField kSend126[] = {126, U8, U32};
constexpr MsgField kSend127[] = {127, U16, U32};
constexpr MsgField kSend128[] = {128};
constexpr MsgField kSend129[] = {129};
constexpr MsgField kSend130[] = {130, U8};
// 124 and 125 stand after 130 here and in kSendRows, so neither follows numeric order.
constexpr MsgField kSend124[] = {124, U32, U32, U8};
constexpr MsgField kSend125[] = {125, U32};
constexpr MsgField kSend131[] = {131, U8, U8};
constexpr MsgField kSend132[] = {132, U16};
constexpr MsgField kSend133[] = {133, U16, U16, MsgFieldArraySize(4, 1), MSG_ARRAY, U8, U8, U8};
constexpr MsgField kSend134[] = {134, U8, U8, U8};

// ---- records ---------------------------------------------------------------------------------------------
struct ItemMsg1 {
    // Word 0 is the message id in every record. Handlers that serve several messages read it to
    // tell them apart, and broadcasts start at the word after it.
    uint32_t id, a;
};
ITEM_RECV(ItemMsg1, kRecv309);
struct ItemMsg2 {
    uint32_t id, a, b;
};
ITEM_RECV(ItemMsg2, kRecv310);
struct ItemMsg3 {
    uint32_t id, a, b, c;
};
ITEM_RECV(ItemMsg3, kRecv308);
struct ItemMsg4 {
    // Serves any message with four integers, so the letters mean something different per handler:
    // in 317 they are inventory, item, bag and slot, in 342 the item, two values and an age.
    uint32_t id, a, b, c, d;
};
ITEM_RECV(ItemMsg4, kRecv317);
struct ItemMsg5 {
    uint32_t id, a, b, c, d, e;
};
ITEM_RECV(ItemMsg5, kRecv325);
struct ItemMsg6 {
    uint32_t id, a, b, c, d, e, f;
};
ITEM_RECV(ItemMsg6, kRecv318);
struct ItemMsg311 {
    uint32_t id, row, column;
    // Each text takes 8 x 2 = 16 bytes whatever its length, so the record is 12 + 4 x 16 = 76
    // bytes.
    char16_t texts[4][8];
};
ITEM_RECV(ItemMsg311, kRecv311);
struct ItemMsg313 {
    uint32_t id, itemId;
    char16_t text[32];
};
ITEM_RECV(ItemMsg313, kRecv313);
struct ItemMsg347 {
    uint32_t id, inventoryId, count;
    // Eight rows of seven words, though the field list allows seven entries. The record is 3 + 56
    // = 59 words, or 236 bytes, and leaving out the spare row would fail the assertion below.
    uint32_t entries[7 + 1][7]; // the layer sizes repeat areas one item larger
};
ITEM_RECV(ItemMsg347, kRecv347);
struct ItemGeneral {
    // Members are matched to ITEM_GENERAL_FIELDS by position alone. Swapping two of them keeps the
    // size, so the assertions would still pass while the values landed in the wrong members.
    uint32_t itemId, fileId, type, material, dye, formulaPlusOne, formulaExtra, flags, unitValue;
};
struct ItemDetail {
    uint32_t detailValue, quantity;
    char16_t name[64];
    uint32_t codeCount;
    // One word more than the 64 codes the field allows, for the same sizing rule as in ItemMsg347.
    // codeCount says how many are in use.
    uint32_t code[64 + 1];
};
struct ItemMsg349 {
    uint32_t id;
    ItemGeneral g;
};
ITEM_RECV(ItemMsg349, kRecv349);
struct ItemMsg351 {
    uint32_t id, itemId;
    ItemDetail d;
};
ITEM_RECV(ItemMsg351, kRecv351);
struct ItemMsg352 {
    uint32_t id;
    ItemGeneral g;
    ItemDetail d;
};
ITEM_RECV(ItemMsg352, kRecv352);
struct ItemMsg354 {
    uint32_t id, first, second, count;
    uint32_t data[3];
};
ITEM_RECV(ItemMsg354, kRecv354);

// The payload usually points into a handler's local record, so it is valid only until that handler
// returns.
void Broadcast(uint32_t id, const uint32_t* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

ItemCliContext* Ctx() {
    return ItemCliGetContext();
}

CItem* FindItem(uint32_t itemId) {
    return ItemCliFindItem(Ctx(), itemId);
}

// The item a message must name, or null after the log line.
CItem* NeedItem(const char* what, uint32_t itemId) {
    CItem* item = FindItem(itemId);
    if (!item)
        ItemCliRefuse("%s (item %u): item", what, itemId);
    return item;
}

// Covers two failures with one log line: no game context, and no inventory of that id. Callers
// only have to test the result for null.
ItemCliInventory* NeedInventory(const char* what, uint32_t inventoryId) {
    ItemCliContext* c = Ctx();
    ItemCliInventory* inv = c ? ItemCliInvFind(c, inventoryId) : nullptr;
    if (!inv)
        ItemCliRefuse("%s (inventory %u): inventory", what, inventoryId);
    return inv;
}

// Takes a bag id, not a slot number. The context is tested first because ItemCliBagFind is called
// only with one.
CBag* NeedBag(const char* what, uint32_t bagId) {
    ItemCliContext* c = Ctx();
    CBag* bag = c ? ItemCliBagFind(c, bagId) : nullptr;
    if (!bag)
        ItemCliRefuse("%s (bag %u): bag", what, bagId);
    return bag;
}

// round(seconds x 1,000) for the 32 bits of a server float; values no 32-bit count of
// milliseconds can hold are clamped (NaN as 0) with a log line.
uint32_t AssignMilliseconds(uint32_t itemId, uint32_t bits) {
    float seconds;
    // Copies the bit pattern instead of converting the number: the word 0x40200000 becomes 2.5
    // seconds. A pointer cast would break the aliasing rules.
    memcpy(&seconds, &bits, 4);
    double s = seconds;
    // Written as a negated comparison so that NaN, which fails every comparison, is caught as
    // well. The upper limit loses nothing: floats of this size are 0.5 apart, and the next one,
    // 4,294,967.5 s, would be 4,294,967,500 ms, above the 32-bit maximum of 4,294,967,295.
    if (!(s >= 0.0) || s > 4294967.0) {
        ItemCliRefuse("OnAssign (item %u): seconds %g out of range, clamped", itemId, s);
        // NaN and negatives become 0, and anything too large, infinity included, becomes 4,294,967
        // s. The result then always fits the cast below.
        s = std::isnan(s) ? 0.0 : s < 0.0 ? 0.0 : 4294967.0;
    }
    // The multiplication is done in double, so the float's small error is rounded away: 0.1 s
    // arrives as about 0.1000000015 and gives 100 ms.
    return (uint32_t)std::llround(s * 1000.0);
}

// ---- handlers ---------------------------------------------------------------------------------------------
uint32_t On308(const void* r, void*) {
    const ItemMsg3 m = MsgRecordAs<ItemMsg3>(r);
    CItem* item = NeedItem("OnAssign", m.a);
    if (!item)
        return 1;
    // Converted before the detail check, so an out-of-range time is logged even when the item is
    // then refused.
    const uint32_t ms = AssignMilliseconds(m.a, m.c);
    if (!item->IsDetailHigh()) {
        ItemCliRefuse("OnAssign (item %u): item->IsDetailHigh()", m.a);
        return 1;
    }
    // An assignment still running is cancelled first, so that its timer entry cannot end the new
    // one early.
    if (item->IsAssigned())
        ItemCliAssignCancel(Ctx(), m.a);
    // Set after the cancel and before the start. With ms 0 the start ends the assignment inside
    // the call, and setting the flag afterwards would leave the item marked assigned with nothing
    // left to end it.
    item->data.internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(Ctx(), ms, m.b, m.a);
    return 1;
}
uint32_t On309(const void* r, void*) {
    const ItemMsg1 m = MsgRecordAs<ItemMsg1>(r);
    // The comma operator runs the void call and then returns 1. Every handler here returns 1, also
    // after refusing a message, so a refusal shows only in the log.
    return Broadcast(UI_MSG_ITEM_309, &m.a), 1;
}
uint32_t On310(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    return Broadcast(UI_MSG_ITEM_310, &m.a), 1;
}
uint32_t On311(const void* r, void*) {
    const ItemMsg311 m = MsgRecordAs<ItemMsg311>(r);
    // The four pointers lead into the local record, so they must not be kept beyond the call; a
    // BookCell owns its own texts.
    const char16_t* const texts[4] = {m.texts[0], m.texts[1], m.texts[2], m.texts[3]};
    return ItemCliBookSetCell(Ctx(), m.row, m.column, texts), 1;
}
uint32_t On312(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    CItem* item = NeedItem("OnQuantity", m.a);
    if (!item)
        return 1;
    if (!item->IsDetailHigh()) {
        ItemCliRefuse("OnQuantity (item %u): item->IsDetailHigh()", m.a);
        return 1;
    }
    // The message carries 32 bits but the cast keeps the low 16, so 65,537 would be stored as 1.
    item->data.quantity = (uint16_t)m.b;
    // The composed name contains the quantity, so it is rebuilt after the new value is stored and
    // before the notice, which lets listeners read both up to date.
    ItemCliItemRebuildQuantityNames(Ctx(), item);
    ItemCliItemNotify(item);
    return 1;
}
uint32_t On313(const void* r, void*) {
    const ItemMsg313 m = MsgRecordAs<ItemMsg313>(r);
    CItem* item = NeedItem("OnCustomText", m.itemId);
    if (!item)
        return 1;
    // The item owns its text, so the old one is released before the pointer is overwritten.
    // Otherwise each new text would leak the previous one.
    MemFree(item->customText);
    // Duplicated because m is a local copy that is gone when the handler returns.
    item->customText = StrDup(m.text);
    ItemCliItemNotify(item);
    return 1;
}
uint32_t On314(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // Passes the single file id as an array of one by taking the address of the record's word.
    return ItemCliFileTableAdd(Ctx(), m.a, 1, &m.b), 1;
}
uint32_t On315(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // Only a first value of 3 reaches the windows, and it is replaced by 0 in the payload: {3, 40}
    // is broadcast as {0, 40}, while {2, 40} does nothing.
    if (m.a == 3) {
        const uint32_t payload[2] = {0, m.b};
        Broadcast(UI_MSG_ITEM_315, payload);
    }
    return 1;
}
// Gives 316 a row in the table without any effect on the items.
uint32_t OnIgnored(const void*, void*) {
    return 1;
}
uint32_t On317(const void* r, void*) {
    const ItemMsg4 m = MsgRecordAs<ItemMsg4>(r);
    // Each lookup runs only when the one before it succeeded. A message therefore logs at most one
    // missing thing, and testing the bag alone proves that all three were found.
    ItemCliInventory* inv = NeedInventory("OnPlace", m.a);
    CItem* item = inv ? NeedItem("OnPlace", m.b) : nullptr;
    CBag* bag = item ? NeedBag("OnPlace", m.c) : nullptr;
    if (!bag)
        return 1;
    // An item that could not be placed stops here, before any files are asked for.
    if (!ItemCliInvPutItem(inv, item, bag, m.d))
        return 1;
    // For a composite item the file id is looked up in the composite manifest, which yields the
    // files it is made of. They are requested as soon as the item is placed, and an empty manifest
    // requests nothing.
    if (item->data.flags & ITEM_FLAG_COMPOSITE) {
        TArray<uint32_t> files;
        CpsGetManifest(1, &item->data.fileId, &files);
        if (files.Count())
            DownloadRequestFiles(files.Count(), files.Data(), 16);
        ArrayClear(&files);
    }
    return 1;
}
uint32_t On318(const void* r, void*) {
    const ItemMsg6 m = MsgRecordAs<ItemMsg6>(r);
    // The six words are the inventory id, bag type, bag slot, bag id, slot count and the id of the
    // bag item, in the order the call takes them.
    return ItemCliInvCreateBag(Ctx(), m.a, m.b, m.c, m.d, m.e, m.f), 1;
}
// Shared by 319, 320, 334 and 335, which have the same two fields. The id chooses between carried
// and account gold and between adding and taking away.
uint32_t OnGold(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    ItemCliInventory* inv = NeedInventory("OnGold", m.a);
    if (!inv)
        return 1;
    switch (m.id) {
    case 319:
        ItemCliInvAddGold(inv, m.b);
        break;
    case 320:
        ItemCliInvAddAccountGold(inv, m.b);
        break;
    case 334:
        // The negative amount is written as its 32-bit wraparound. Taking 50 from 200 adds
        // 4,294,967,246, and the sum modulo 2^32 is 150.
        ItemCliInvAddGold(inv, 0u - m.b);
        break;
    // Only 335 gets here, since kRecvRows binds this handler to no other id. A further message
    // given to this handler would need its own case.
    default:
        ItemCliInvAddAccountGold(inv, 0u - m.b);
        break;
    }
    return 1;
}
// Bound to both 321 and 324. The id is passed on without a lookup, so an unknown inventory is left
// to ItemCliInvRemove.
uint32_t OnRemoveInventory(const void* r, void*) {
    return ItemCliInvRemove(Ctx(), MsgRecordAs<ItemMsg1>(r).a), 1;
}
uint32_t On322(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    return ItemCliInvCompactBag(Ctx(), m.a, m.b), 1;
}
uint32_t On323(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // An id that is already in use keeps its inventory and contents; the second creation is only
    // logged.
    if (ItemCliInvFind(Ctx(), m.a)) {
        ItemCliRefuse("OnInventoryCreate (inventory %u): !inventory", m.a);
        return 1;
    }
    return ItemCliInvCreate(Ctx(), m.a, m.b), 1;
}
uint32_t On325(const void* r, void*) {
    const ItemMsg5 m = MsgRecordAs<ItemMsg5>(r);
    // Same values as in 318 but without a bag type: inventory id, bag slot, bag id, slot count,
    // bag item id.
    return ItemCliInvEquipBag(Ctx(), m.a, m.b, m.c, m.d, m.e), 1;
}
uint32_t On326(const void* r, void*) {
    const ItemMsg4 m = MsgRecordAs<ItemMsg4>(r);
    ItemCliInventory* inv = NeedInventory("OnWeaponSet", m.a);
    // FindItem is used instead of NeedItem, so an id that finds nothing reaches the set as null
    // without a log line. That is how one hand can be given no item.
    if (inv)
        ItemCliInvSetWeaponSet(inv, m.b, FindItem(m.c), FindItem(m.d));
    return 1;
}
uint32_t On327(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    if (ItemCliInventory* inv = NeedInventory("OnSelectSet", m.a))
        ItemCliInvSelectSet(inv, m.b);
    return 1;
}
uint32_t On328(const void* r, void*) {
    const ItemMsg3 m = MsgRecordAs<ItemMsg3>(r);
    return ItemCliInvResizeBag(Ctx(), m.a, m.b, m.c), 1;
}
uint32_t On330(const void* r, void*) {
    const ItemMsg4 m = MsgRecordAs<ItemMsg4>(r);
    // The same chain of lookups as in 317, but for an item that changes place, so no composite
    // files are requested.
    ItemCliInventory* inv = NeedInventory("OnMove", m.a);
    CItem* item = inv ? NeedItem("OnMove", m.b) : nullptr;
    CBag* bag = item ? NeedBag("OnMove", m.c) : nullptr;
    if (bag)
        ItemCliInvMoveItem(inv, item, bag, m.d);
    return 1;
}
uint32_t On331(const void* r, void*) {
    const ItemMsg3 m = MsgRecordAs<ItemMsg3>(r);
    // Swapping a slot with itself ends before the inventory lookup, so it logs nothing even for an
    // unknown inventory.
    if (m.b == m.c)
        return 1;
    if (ItemCliInventory* inv = NeedInventory("OnSwapBags", m.a))
        ItemCliInvSwapBasicBags(inv, m.b, m.c);
    return 1;
}
uint32_t On332(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // An unknown item ends the handler silently, while an item that exists but lies in no
    // inventory is logged below.
    CItem* item = FindItem(m.b);
    if (!item)
        return 1;
    if (!item->IsInInventory()) {
        ItemCliRefuse("OnRemoveItem (item %u): item->IsInInventory()", m.b);
        return 1;
    }
    if (ItemCliInventory* inv = NeedInventory("OnRemoveItem", m.a))
        ItemCliInvRemoveItem(inv, item);
    return 1;
}
uint32_t On333(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    return ItemCliInvDetachBagById(Ctx(), m.a, m.b), 1;
}
uint32_t On336(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // An item id that finds nothing is passed on as null without a log line.
    if (ItemCliInventory* inv = NeedInventory("OnBundle", m.a))
        ItemCliInvSetBundle(inv, FindItem(m.b));
    return 1;
}
uint32_t On337(const void* r, void*) {
    const ItemMsg3 m = MsgRecordAs<ItemMsg3>(r);
    ItemCliInventory* inv = NeedInventory("OnSwapItems", m.a);
    CItem* item1 = FindItem(m.b);
    CItem* item2 = FindItem(m.c);
    // A missing inventory has already been logged by NeedInventory, so the items are reported only
    // when it was found. When both items are missing, only item1 is named.
    if (inv && (!item1 || !item2))
        ItemCliRefuse("OnSwapItems (items %u, %u): %s", m.b, m.c, !item1 ? "item1" : "item2");
    else if (inv)
        ItemCliInvSwapItems(inv, item1, item2);
    return 1;
}
uint32_t On338(const void* r, void*) {
    const ItemMsg4 m = MsgRecordAs<ItemMsg4>(r);
    // The words are inventory id, bag item id, bag id and slot, in the order the call takes them.
    return ItemCliInvUnequipBag(Ctx(), m.a, m.b, m.c, m.d), 1;
}
uint32_t On339(const void* r, void*) {
    const ItemMsg3 m = MsgRecordAs<ItemMsg3>(r);
    return Broadcast(UI_MSG_ITEM_339, &m.a), 1;
}
uint32_t On340(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    CItem* item = NeedItem("OnListPrice", m.a);
    if (!item)
        return 1;
    ItemCliItemSetListPrice(Ctx(), m.a, m.b);
    // Sent after the price is stored, so that listeners read the new one.
    ItemCliItemNotify(item);
    return 1;
}
uint32_t On341(const void* r, void*) {
    const ItemMsg1 m = MsgRecordAs<ItemMsg1>(r);
    // Ends a listing by setting its price to 0. Unlike 340 it does not need the item: an unknown
    // id logs nothing here and the notice is simply skipped.
    ItemCliItemSetListPrice(Ctx(), m.a, 0);
    if (CItem* item = FindItem(m.a))
        ItemCliItemNotify(item);
    return 1;
}
uint32_t On342(const void* r, void*) {
    const ItemMsg4 m = MsgRecordAs<ItemMsg4>(r);
    // The row is only added to the pending rows; it joins a market list when 343 commits them. The
    // last word is an age, while MarketRow keeps the time of listing.
    return ItemCliMarketAddPending(Ctx(), m.a, m.b, m.c, m.d), 1;
}
uint32_t On343(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // Commits the rows collected from the 342 messages before it. The first word chooses the list
    // and the second is the value stored with it, so the rows have to arrive first.
    return ItemCliMarketCommit(Ctx(), m.a, m.b), 1;
}
uint32_t On344(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    CItem* item = NeedItem("OnAssignEnd", m.a);
    if (!item)
        return 1;
    // The timer goes before the flags are cleared, so no entry is left to expire for an assignment
    // that has already ended. An item without a timer still has its flags cleared.
    if (ItemClient::CItemTimer* timer = ItemCliTimerFind(Ctx(), m.a))
        ItemTimerDestroy(timer);
    item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    item->data.flags &= ~ITEM_FLAG_2000;
    // agentId is 0 while no agent shows the item in the world, and then there is no state to set.
    if (item->agentId)
        AvItemSetState(item->agentId, m.b);
    return 1;
}
uint32_t On345(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // The cast loses nothing, because the field is a single byte on the wire.
    if (CItem* item = NeedItem("OnProfession", m.a))
        item->data.profession = (uint8_t)m.b;
    return 1;
}
uint32_t On346(const void* r, void*) {
    // Broadcast only when both words are the same nonzero id: {5, 5} passes, {5, 6} and {0, 0} are
    // dropped.
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    if (m.a && m.a == m.b)
        Broadcast(UI_MSG_ITEM_346, &m.a);
    return 1;
}
uint32_t On347(const void* r, void*) {
    const ItemMsg347 m = MsgRecordAs<ItemMsg347>(r);
    // Hands over the entries as one flat run of words. Entry i starts at word 7 x i, so entry 2
    // begins at word 14.
    return ItemCliInvSetEquipSpec(Ctx(), m.inventoryId, m.count, &m.entries[0][0]), 1;
}
// Two ids in one message, where 0 means none. {9, 7} removes item 7 and then announces 9 as kept,
// {0, 7} only removes, {9, 0} only announces, and {9, 9} removes nothing and sends its own notice.
uint32_t On348(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    const uint32_t kept = m.a, removed = m.b;
    if (kept && kept == removed) {
        Broadcast(UI_MSG_ITEM_SAME, &kept);
        return 1;
    }
    if (removed) {
        if (CItem* item = NeedItem("OnRemove", removed)) {
            // Taken out of its bag before it is destroyed; otherwise the slot would keep a pointer
            // to a freed item.
            ItemCliItemUnplace(Ctx(), item);
            ItemCliItemDestroy(Ctx(), item);
            // Sent after the item is gone, so receivers have the id alone and can no longer look
            // the item up by it.
            Broadcast(UI_MSG_ITEM_REMOVED, &removed);
        }
    }
    if (kept)
        Broadcast(UI_MSG_ITEM_KEPT, &kept);
    return 1;
}

// The general part of 349 to 353; false when the id was refused.
bool SetGeneral(uint32_t messageId, const ItemGeneral& g, const char16_t* name, bool replace, bool* existed) {
    ItemCliContext* c = Ctx();
    *existed = false;
    // Checked before anything else, so a refused id neither destroys an existing item nor creates
    // a new one.
    if (g.itemId >= ITEM_ID_LIMIT) {
        ItemCliRefuse("message %u: item id %u at or above %u refused", messageId, g.itemId, ITEM_ID_LIMIT);
        return false;
    }
    // The top bit is left out of the test, so 0x80000000 counts as no file too. The case is only
    // logged, and the item is set up all the same.
    if (!(g.fileId & 0x7FFFFFFF)) {
        if (name) {
            uint32_t first;
            // Logs the first two characters of the name as one number, not as text. On a
            // little-endian machine "AB" gives 0x00420041, printed as 4325441.
            memcpy(&first, name, 4);
            ItemCliRefuse("message %u: FileId=0, item name=%d. type=%d (msg.fileId)", messageId, (int)first,
                          (int)g.type);
        } else {
            ItemCliRefuse("message %u: FileId=0, type=%d (msg.fileId)", messageId, (int)g.type);
        }
    }
    // 350 and 353 replace: the old item leaves its bag and the market and is destroyed, so nothing
    // of it carries over. 349 and 352 update the item in place.
    if (replace) {
        if (CItem* old = FindItem(g.itemId)) {
            // Destroying comes last because the unplacing still reads the item, and nothing may
            // point to it once it is freed.
            ItemCliItemUnplace(c, old);
            ItemCliMarketRemoveItem(c, g.itemId);
            ItemCliItemDestroy(c, old);
        }
    }
    return ItemCliItemSetGeneral(c, g.itemId, g.fileId, g.type, g.material, g.dye, g.formulaPlusOne, g.formulaExtra,
                                 g.flags, g.unitValue, existed);
}

void SetDetails(uint32_t itemId, const ItemDetail& d) {
    ItemCliItemSetDetails(Ctx(), itemId, d.detailValue, d.quantity, d.name, d.codeCount, d.code);
}

// Bound to 349 and 350, which differ only in whether an existing item is replaced.
uint32_t On349(const void* r, void*) {
    const ItemMsg349 m = MsgRecordAs<ItemMsg349>(r);
    bool existed;
    // Only an update of an item that was already there is announced. A new or replaced item gets
    // no notice from here.
    if (SetGeneral(m.id, m.g, nullptr, m.id == 350, &existed) && existed && m.id == 349)
        ItemCliItemNotify(FindItem(m.g.itemId));
    return 1;
}
uint32_t On351(const void* r, void*) {
    const ItemMsg351 m = MsgRecordAs<ItemMsg351>(r);
    // Checked here because the details are set without SetGeneral, which makes this test for the
    // other messages that carry an item.
    if (m.itemId >= ITEM_ID_LIMIT) {
        ItemCliRefuse("message 351: item id %u at or above %u refused", m.itemId, ITEM_ID_LIMIT);
        return 1;
    }
    return SetDetails(m.itemId, m.d), 1;
}
uint32_t On352(const void* r, void*) {
    const ItemMsg352 m = MsgRecordAs<ItemMsg352>(r);
    bool existed;
    // The name goes along only for the log line about a missing file id. A refused id stops here,
    // so no details are written for it.
    if (!SetGeneral(m.id, m.g, m.d.name, m.id == 353, &existed))
        return 1;
    SetDetails(m.g.itemId, m.d);
    // The notice waits until the details are in place, so listeners never see new general data
    // beside old details.
    if (existed && m.id == 352)
        ItemCliItemNotify(FindItem(m.g.itemId));
    return 1;
}
uint32_t On354(const void* r, void*) {
    const ItemMsg354 m = MsgRecordAs<ItemMsg354>(r);
    // The windows get five words: the two leading values and all three data places. The count
    // itself is not passed on.
    const uint32_t payload[5] = {m.first, m.second, m.data[0], m.data[1], m.data[2]};
    Broadcast(m.id == 354 ? UI_MSG_ITEM_354 : UI_MSG_ITEM_361, payload);
    return 1;
}
uint32_t OnEmpty(const void* r, void*) {
    uint32_t id;
    // These messages consist of nothing but their id, so only the first word of the buffer is
    // read.
    memcpy(&id, r, 4);
    // Maps the five bound ids to their UI messages. The last branch stands for 363, so another id
    // bound to this handler would be announced as 363 unless it gets its own test.
    const uint32_t ui = id == 355   ? UI_MSG_ITEM_355
                        : id == 356 ? UI_MSG_ITEM_356
                        : id == 357 ? UI_MSG_ITEM_357
                        : id == 362 ? UI_MSG_ITEM_362
                                    : UI_MSG_ITEM_363;
    FrameBroadcastMessage(ui, nullptr, nullptr);
    return 1;
}
uint32_t OnValue(const void* r, void*) {
    const ItemMsg1 m = MsgRecordAs<ItemMsg1>(r);
    return Broadcast(m.id == 358 ? UI_MSG_ITEM_358 : UI_MSG_ITEM_364, &m.a), 1;
}
uint32_t On359(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    // Goes to the agent view's queue and not to the windows.
    return AvQueueValue(m.a, m.b), 1;
}
uint32_t On360(const void* r, void*) {
    const ItemMsg2 m = MsgRecordAs<ItemMsg2>(r);
    return Broadcast(UI_MSG_ITEM_360, &m.a), 1;
}

// Pairs each field list with its handler. The handler copies a record type of its own choice, and
// nothing in a row checks that the two agree, so change the list and the record together.
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv308, On308),
    MsgDescMake(kRecv309, On309),
    MsgDescMake(kRecv310, On310),
    MsgDescMake(kRecv311, On311),
    MsgDescMake(kRecv312, On312),
    MsgDescMake(kRecv313, On313),
    MsgDescMake(kRecv314, On314),
    MsgDescMake(kRecv315, On315),
    MsgDescMake(kRecv316, OnIgnored),
    MsgDescMake(kRecv317, On317),
    MsgDescMake(kRecv318, On318),
    MsgDescMake(kRecv319, OnGold),
    MsgDescMake(kRecv320, OnGold),
    MsgDescMake(kRecv321, OnRemoveInventory),
    MsgDescMake(kRecv322, On322),
    MsgDescMake(kRecv323, On323),
    MsgDescMake(kRecv324, OnRemoveInventory),
    MsgDescMake(kRecv325, On325),
    MsgDescMake(kRecv326, On326),
    MsgDescMake(kRecv327, On327),
    MsgDescMake(kRecv328, On328),
    MsgDescMake(kRecv330, On330),
    MsgDescMake(kRecv331, On331),
    MsgDescMake(kRecv332, On332),
    MsgDescMake(kRecv333, On333),
    MsgDescMake(kRecv334, OnGold),
    MsgDescMake(kRecv335, OnGold),
    MsgDescMake(kRecv336, On336),
    MsgDescMake(kRecv337, On337),
    MsgDescMake(kRecv338, On338),
    MsgDescMake(kRecv339, On339),
    MsgDescMake(kRecv340, On340),
    MsgDescMake(kRecv341, On341),
    MsgDescMake(kRecv342, On342),
    MsgDescMake(kRecv343, On343),
    MsgDescMake(kRecv344, On344),
    MsgDescMake(kRecv345, On345),
    MsgDescMake(kRecv346, On346),
    MsgDescMake(kRecv347, On347),
    MsgDescMake(kRecv348, On348),
    MsgDescMake(kRecv349, On349),
    MsgDescMake(kRecv350, On349),
    MsgDescMake(kRecv351, On351),
    MsgDescMake(kRecv352, On352),
    MsgDescMake(kRecv353, On352),
    MsgDescMake(kRecv354, On354),
    MsgDescMake(kRecv355, OnEmpty),
    MsgDescMake(kRecv356, OnEmpty),
    MsgDescMake(kRecv357, OnEmpty),
    MsgDescMake(kRecv358, OnValue),
    MsgDescMake(kRecv359, On359),
    MsgDescMake(kRecv360, On360),
    MsgDescMake(kRecv361, On354),
    MsgDescMake(kRecv362, OnEmpty),
    MsgDescMake(kRecv363, OnEmpty),
    MsgDescMake(kRecv364, OnValue),
};
// 308 to 364 are 57 ids, less 329 makes 56. A dropped or doubled row fails the build, but two
// exchanged handlers do not.
static_assert(sizeof(kRecvRows) / sizeof(kRecvRows[0]) == 56, "receive rows 308 to 364 without 329");

const MsgDesc kSendRows[] = {
    MsgDescMake(kSend100), MsgDescMake(kSend101), MsgDescMake(kSend102), MsgDescMake(kSend103), MsgDescMake(kSend104),
    MsgDescMake(kSend105), MsgDescMake(kSend106), MsgDescMake(kSend107), MsgDescMake(kSend108), MsgDescMake(kSend109),
    MsgDescMake(kSend110), MsgDescMake(kSend111), MsgDescMake(kSend112), MsgDescMake(kSend113), MsgDescMake(kSend114),
    MsgDescMake(kSend115), MsgDescMake(kSend116), MsgDescMake(kSend118), MsgDescMake(kSend119), MsgDescMake(kSend120),
    MsgDescMake(kSend121), MsgDescMake(kSend122), MsgDescMake(kSend123), MsgDescMake(kSend126), MsgDescMake(kSend127),
    MsgDescMake(kSend128), MsgDescMake(kSend129), MsgDescMake(kSend130), MsgDescMake(kSend124), MsgDescMake(kSend125),
    MsgDescMake(kSend131), MsgDescMake(kSend132), MsgDescMake(kSend133), MsgDescMake(kSend134),
};
// 100 to 134 are 35 ids, less 117 makes 34.
static_assert(sizeof(kSendRows) / sizeof(kSendRows[0]) == 34, "send rows 100 to 134 without 117");

// Points to the two static tables, so the address ItemCliGetRows returns stays valid for the whole
// run.
const GcGameModuleRows kItemRows = {kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                                    sizeof(kRecvRows) / sizeof(kRecvRows[0])};

// Starts as null, as every static does. There is one place, so setting a new observer replaces the
// previous one and setting null removes it.
void (*s_itemSendObserver)(uint32_t bytes, const void* record);

// ---- send records ------------------------------------------------------------------------------------------
struct ItemSend0 {
    uint32_t id;
};
ITEM_SEND(ItemSend0, kSend119);
struct ItemSend1 {
    uint32_t id, a;
};
ITEM_SEND(ItemSend1, kSend100);
struct ItemSend2 {
    uint32_t id, a, b;
};
ITEM_SEND(ItemSend2, kSend107);
struct ItemSend3 {
    uint32_t id, a, b, c;
};
ITEM_SEND(ItemSend3, kSend113);
struct ItemSend4 {
    uint32_t id, a, b, c, d;
};
ITEM_SEND(ItemSend4, kSend116);
struct ItemSend105 {
    // Always has room for four dyes, which makes 7 words or 28 bytes. count says how many are
    // meant.
    uint32_t id, item, count, dyes[4];
};
ITEM_SEND(ItemSend105, kSend105);
struct ItemSend133 {
    uint32_t id, inventoryId, pvpItemIndex, count;
    // The only 16-bit members among the send records. Four of them take 8 bytes, so the words
    // after them stay aligned without padding: 16 + 8 + 12 = 36 bytes.
    uint16_t unlocks[4];
    uint32_t color, equipSlot, extra;
};
ITEM_SEND(ItemSend133, kSend133);

template <class T>
void SendRecord(const T& record) {
    // The size comes from the record type, so counted areas are handed over at full length and the
    // count member tells how much of them is used.
    ItemCliSend(sizeof(record), &record);
}

void CheckItem(const char* what, uint32_t itemId) {
    // Only logs. It returns nothing, so a sender cannot stop on it and goes on to send the
    // request. Id 0 is reported without a lookup.
    if (!itemId || !FindItem(itemId))
        ItemCliRefuse("%s (item %u): item", what, itemId);
}

ItemCliInventory* PlayerInventory(const char* what) {
    ItemCliContext* c = Ctx();
    // No game context and no player inventory share one log line. Senders that should stay quiet
    // in that case read the context themselves.
    if (!c || !c->playerInventory) {
        ItemCliRefuse("%s: inventory", what);
        return nullptr;
    }
    return c->playerInventory;
}

// The bag of a player inventory slot for a move (-1: the first backpack bag with room);
// null when there is none.
CBag* TargetBag(ItemCliInventory* inv, int32_t bagSlot) {
    if (bagSlot == -1) {
        // Takes the first bag in slot order with a free slot, passing over empty bag slots. With a
        // first bag at 20 of 20 and a second at 3 of 5, the second is chosen.
        for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s)
            if (CBag* bag = inv->m_bag[s]; bag && bag->usedSlots < bag->SlotCount())
                return bag;
        return nullptr;
    }
    // The sign is tested before the cast, which would turn a negative number into a huge one. -1
    // was already handled above.
    if (bagSlot < 0 || (uint32_t)bagSlot >= ITEM_BAG_SLOTS) {
        ItemCliRefuse("bag slot %d out of range", bagSlot);
        return nullptr;
    }
    // Null when no bag is in that slot. Unlike the search above, a named bag is returned even when
    // it is full.
    return inv->m_bag[bagSlot];
}

} // namespace

const GcGameModuleRows* ItemCliGetRows() {
    return &kItemRows;
}

void ItemCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_itemSendObserver = observer;
}

void ItemCliSend(uint32_t bytes, const void* record) {
    // Called before the connection is looked up, so the observer also sees requests that are not
    // sent because there is no connection.
    if (s_itemSendObserver)
        s_itemSendObserver(bytes, record);
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, bytes, record);
}

// ---- senders ------------------------------------------------------------------------------------------------
void ItemCliBookRequest(uint32_t bookItemId) {
    // A failed check leaves a log line and the request goes out anyway; the same holds for the
    // other senders that use CheckItem.
    CheckItem("ItemCliBookRequest", bookItemId);
    SendRecord(ItemSend1{100, bookItemId});
}

void ItemCliBookPutRequest(uint32_t bookItemId, uint32_t itemId, uint32_t page) {
    CheckItem("ItemCliBookPutRequest", bookItemId);
    CheckItem("ItemCliBookPutRequest", itemId);
    SendRecord(ItemSend3{101, bookItemId, itemId, page});
}

void ItemCliBookTakeRequest(uint32_t bookItemId, uint32_t page, int32_t bagSlot, uint32_t slot) {
    CheckItem("ItemCliBookTakeRequest", bookItemId);
    if (page >= 18)
        ItemCliRefuse("ItemCliBookTakeRequest (page %u): page < 18", page);
    ItemCliInventory* inv = PlayerInventory("ItemCliBookTakeRequest");
    // Stays 0 when the caller names no bag, either with -1 or with ITEM_BAG_SLOTS. Those requests
    // are sent even without a player inventory.
    uint32_t bagId = 0;
    if (bagSlot != -1 && bagSlot != (int32_t)ITEM_BAG_SLOTS) {
        // The range is tested before the array is indexed. A negative or too large slot, a missing
        // inventory and a slot without a bag all end as null, and then nothing is sent.
        CBag* bag = inv && bagSlot >= 0 && bagSlot < (int32_t)ITEM_BAG_SLOTS ? inv->m_bag[bagSlot] : nullptr;
        if (!bag)
            return;
        bagId = bag->bagId;
    }
    SendRecord(ItemSend4{102, bookItemId, page, bagId, slot});
}

void ItemCliDestroyRequest(uint32_t itemId) {
    CheckItem("ItemCliDestroyRequest", itemId);
    SendRecord(ItemSend1{104, itemId});
}

void ItemCliDyeRequest(uint32_t dstItemId, uint32_t dyeItemCount, const uint32_t* dyeItemIds) {
    CheckItem("ItemCliDyeRequest", dstItemId);
    // Tested before the loop below copies into the fixed array of the record, and a request above
    // the limit is dropped whole, not shortened.
    if (dyeItemCount > ITEM_DYE_MIX_MAX) {
        ItemCliRefuse("ItemCliDyeRequest (count %u): dyeItemCount <= ITEM_DYE_MIX_MAX; not sent", dyeItemCount);
        return;
    }
    // An empty dye list is logged but still sent, with count 0.
    if (!dyeItemCount)
        ItemCliRefuse("ItemCliDyeRequest: dyeItemCount >= 1");
    // The empty braces zero all four places, so those beyond the count go out as 0.
    ItemSend105 record = {105, dstItemId, dyeItemCount, {}};
    for (uint32_t i = 0; i < dyeItemCount; ++i) {
        CheckItem("ItemCliDyeRequest", dyeItemIds[i]);
        record.dyes[i] = dyeItemIds[i];
    }
    SendRecord(record);
}

void ItemCliBagEquipRequest(uint32_t itemId, int32_t bagSlot) {
    const CItem* item = FindItem(itemId);
    // The item must not provide a bag yet; ItemCliBagUnequipRequest tests the opposite. Either way
    // the request is still sent.
    if (!item || item->data.type != ITEM_TYPE_BAG || item->bag)
        ItemCliRefuse("ItemCliBagEquipRequest (item %u): a bag item that provides no bag", itemId);
    // Shifted by one so that -1, for no particular slot, becomes 0, and slot 0 becomes 1.
    SendRecord(ItemSend2{106, itemId, (uint32_t)(bagSlot + 1)});
}

void ItemCliCombineRequest(uint32_t srcItemId, uint32_t dstItemId) {
    CheckItem("ItemCliCombineRequest", srcItemId);
    CheckItem("ItemCliCombineRequest", dstItemId);
    SendRecord(ItemSend2{107, srcItemId, dstItemId});
}

void ItemCliTomeRequest(uint32_t itemId, uint32_t skillId) {
    CheckItem("ItemCliTomeRequest", itemId);
    SendRecord(ItemSend2{108, itemId, skillId});
}

void ItemCliRequest111(uint32_t itemId) {
    CheckItem("ItemCliRequest111", itemId);
    SendRecord(ItemSend1{111, itemId});
}

// Returns true only when a request was handed to the sender, which does not mean that the server
// will move the item.
bool ItemCliMoveRequest(uint32_t itemId, int32_t bagSlot, uint32_t slot) {
    ItemCliInventory* inv = PlayerInventory("ItemCliMoveRequest");
    if (!inv)
        return false;
    CBag* bag = TargetBag(inv, bagSlot);
    if (!bag)
        return false;
    const CItem* item = FindItem(itemId);
    // An item already in that very place is not sent again. An item id that finds nothing passes
    // this test, and the request goes out.
    if (item && item->parentBag == bag && item->data.slot == slot)
        return false;
    SendRecord(ItemSend3{113, itemId, bag->bagId, slot});
    return true;
}

void ItemCliAuxBagRequest(uint32_t bagSlot) {
    ItemCliContext* c = Ctx();
    ItemCliInventory* inv = c ? c->playerInventory : nullptr;
    // Acts on bag slot 6 only; any other slot, or no bag in it, ends silently. The message carries
    // the bag's id, not the slot.
    if (bagSlot != 6 || !inv || !inv->m_bag[6])
        return;
    SendRecord(ItemSend1{114, inv->m_bag[6]->bagId});
}

void ItemCliBagSlotRequest(int32_t bagSlot, int32_t value) {
    ItemCliContext* c = Ctx();
    ItemCliInventory* inv = c ? c->playerInventory : nullptr;
    // The order matters: the range and the inventory are tested before the slot is read. Each
    // failure ends without a log line.
    if (bagSlot < 0 || value < 0 || bagSlot >= (int32_t)ITEM_BAG_SLOTS || !inv || !inv->m_bag[bagSlot])
        return;
    SendRecord(ItemSend2{115, (uint32_t)bagSlot, (uint32_t)value});
}

bool ItemCliSplitRequest(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot) {
    ItemCliInventory* inv = PlayerInventory("ItemCliSplitRequest");
    if (!inv)
        return false;
    const CItem* item = FindItem(itemId);
    // Here a missing item stops the request, because its quantity is needed for the next test.
    if (!item) {
        ItemCliRefuse("ItemCliSplitRequest (item %u): item", itemId);
        return false;
    }
    // Asking for the whole stack is allowed: from a stack of 10, 10 passes and 11 returns false.
    if (item->data.quantity < quantity)
        return false;
    CBag* bag = TargetBag(inv, bagSlot);
    // Splitting onto the item's own slot is refused, as is a target without a bag.
    if (!bag || (item->parentBag == bag && item->data.slot == slot))
        return false;
    SendRecord(ItemSend4{116, itemId, quantity, bag->bagId, slot});
    return true;
}

void ItemCliItemToItemRequest(uint32_t targetInventoryId, uint32_t sourceItemId, uint32_t targetItemId) {
    ItemCliContext* c = Ctx();
    // The inventory need not be the player's own; any inventory the context knows will do. If it
    // is unknown, the request is logged and still sent.
    if (!targetInventoryId || !c || !ItemCliInvFind(c, targetInventoryId))
        ItemCliRefuse("ItemCliItemToItemRequest (inventory %u): inventory", targetInventoryId);
    CheckItem("ItemCliItemToItemRequest", sourceItemId);
    CheckItem("ItemCliItemToItemRequest", targetItemId);
    SendRecord(ItemSend3{118, targetInventoryId, sourceItemId, targetItemId});
}

void ItemCliRequest119() {
    SendRecord(ItemSend0{119});
}
void ItemCliRequest120() {
    SendRecord(ItemSend0{120});
}
void ItemCliRequest121() {
    SendRecord(ItemSend0{121});
}
void ItemCliRequest122(uint32_t value) {
    SendRecord(ItemSend1{122, value});
}
void ItemCliGoldTransferRequest(uint32_t gold, uint32_t accountGold) {
    SendRecord(ItemSend2{123, gold, accountGold});
}

void ItemCliBagUnequipRequest(uint32_t itemId, uint32_t bagSlot, uint32_t slot) {
    const CItem* item = FindItem(itemId);
    if (!item || item->data.type != ITEM_TYPE_BAG || !item->bag)
        ItemCliRefuse("ItemCliBagUnequipRequest (item %u): a bag item that provides a bag", itemId);
    ItemCliContext* c = Ctx();
    ItemCliInventory* inv = c ? c->playerInventory : nullptr;
    const CBag* bag = inv && bagSlot < ITEM_BAG_SLOTS ? inv->m_bag[bagSlot] : nullptr;
    // Without a bag in that slot the id goes out as 0. The slot is shifted by one: slot 4 is sent
    // as 5, and a caller's -1 wraps around to 0.
    SendRecord(ItemSend3{124, itemId, bag ? bag->bagId : 0, slot + 1});
}

void ItemCliUseRequest(uint32_t itemId) {
    CheckItem("ItemCliUseRequest", itemId);
    SendRecord(ItemSend1{125, itemId});
}

void ItemCliUpgradeRequest(uint32_t value, uint32_t upgradeItemId) {
    CheckItem("ItemCliUpgradeRequest", upgradeItemId);
    SendRecord(ItemSend2{126, value, upgradeItemId});
}

void ItemCliTargetItemRequest(uint32_t targetInventoryId, uint32_t targetItemId) {
    ItemCliContext* c = Ctx();
    if (!targetInventoryId || !c || !ItemCliInvFind(c, targetInventoryId))
        ItemCliRefuse("ItemCliTargetItemRequest (inventory %u): inventory", targetInventoryId);
    CheckItem("ItemCliTargetItemRequest", targetItemId);
    SendRecord(ItemSend2{127, targetInventoryId, targetItemId});
}

void ItemCliRequest128() {
    SendRecord(ItemSend0{128});
}
void ItemCliRequest129() {
    SendRecord(ItemSend0{129});
}

void ItemCliStarterColorRequest(uint32_t equipSlot, uint32_t color) {
    if (equipSlot >= ITEM_EQUIP_SLOT_COUNT || color >= ITEM_COLORS)
        ItemCliRefuse("ItemCliStarterColorRequest (%u, %u): equipSlot < ITEM_EQUIP_SLOTS && color < ITEM_COLORS",
                      equipSlot, color);
    SendRecord(ItemSend2{131, equipSlot, color});
}

void ItemCliEquipSpecRequest(uint32_t inventoryId) {
    ItemCliContext* c = Ctx();
    ItemCliInventory* inv = c ? ItemCliInvFind(c, inventoryId) : nullptr;
    if (!inv) {
        ItemCliRefuse("ItemCliEquipSpecRequest (inventory %u): inventory", inventoryId);
    } else {
        // Allocated zeroed on the first request and reused by later ones, so repeated requests do
        // not allocate again.
        if (!inv->m_equipSpec)
            inv->m_equipSpec = (ItemEquipSpec*)MemAlloc(sizeof(ItemEquipSpec), MEM_FLAG_ZERO, __FILE__, __LINE__);
        // Marks whatever the inventory already holds as not valid from the moment a new spec is
        // requested. The spec itself arrives with message 347.
        inv->m_equipSpecValid = 0;
    }
    SendRecord(ItemSend1{132, inventoryId});
}

void ItemCliPvpItemRequest(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                           const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot, uint32_t extra) {
    ItemCliContext* c = Ctx();
    if (!c || !ItemCliInvFind(c, inventoryId))
        ItemCliRefuse("ItemCliPvpItemRequest (inventory %u): inventory", inventoryId);
    // Two limits apply. Above ITEM_UPGRADE_SLOTS_MAX the request is dropped before the copy into
    // the record; above ITEM_UPGRADE_SLOTS it is only logged and still sent.
    if (unlockCount > ITEM_UPGRADE_SLOTS_MAX) {
        ItemCliRefuse("ItemCliPvpItemRequest (unlocks %u): unlockCount < ITEM_UPGRADE_SLOTS_MAX; not sent", unlockCount);
        return;
    }
    if (unlockCount > ITEM_UPGRADE_SLOTS)
        ItemCliRefuse("ItemCliPvpItemRequest (unlocks %u): unlockCount <= ITEM_UPGRADE_SLOTS", unlockCount);
    if (pvpItemIndex >= ITEM_PVP_ITEM_COUNT)
        ItemCliRefuse("ItemCliPvpItemRequest (item %u): pvpItemIndex < ITEM_PVP_ITEM_COUNT", pvpItemIndex);
    // A slot equal to ITEM_EQUIP_SLOT_COUNT is accepted here, while ItemCliStarterColorRequest
    // logs it.
    if (equipSlot > ITEM_EQUIP_SLOT_COUNT)
        ItemCliRefuse("ItemCliPvpItemRequest (slot %u): equipSlot <= ITEM_EQUIP_SLOTS", equipSlot);
    ItemSend133 record = {133, inventoryId, pvpItemIndex, unlockCount, {}, color, equipSlot, extra};
    for (uint32_t i = 0; i < unlockCount; ++i) {
        if (unlockIds[i] >= ITEM_PVP_UNLOCK_COUNT)
            ItemCliRefuse("ItemCliPvpItemRequest (unlock %u): unlockId < ITEM_PVP_UNLOCK_COUNT", unlockIds[i]);
        // The wire carries unlock ids as 16 bits. An id out of range is logged above but still
        // copied, keeping its low 16 bits only: 65,537 would go out as 1.
        record.unlocks[i] = (uint16_t)unlockIds[i];
    }
    SendRecord(record);
}
