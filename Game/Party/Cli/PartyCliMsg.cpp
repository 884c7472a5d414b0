// PartyCliMsg: the party client's rows on the game protocol (receive 433 to 484, send
// 151 to 177), the host records its handlers decode into, the one-line handlers, the
// request checks and the senders.
//
// Records are host records (32-bit words, strings as terminated char16_t arrays), each
// checked against the size the message layer computes from its field list. Server
// texts (442, 467, 472, 482) are validated before anything builds on them: an empty
// or invalid one travels as no text, and 467's is dropped.
#include "Game/Party/Cli/PartyCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRecord.h"

namespace {

// The argument is the field's width on the wire in bytes. In the host records each of these takes
// a full 32-bit word, so one record type can serve lists that differ only in U8 against U16.
constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);

// Fails the build when a record and its field list disagree in size. Only the total is compared,
// so two words swapped inside a record still pass; field order has to be kept by hand. Lists of
// the same shape share a record and are checked through one of them.
#define PARTY_RECV(record, list)                                                                                       \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")
// The same check for outgoing records, with the size computed under the send limit instead of the
// receive limit.
#define PARTY_SEND(record, list)                                                                                       \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_SEND_MAX_FIELD_BYTES), #record " matches its fields")

// ---- receive field lists ---------------------------------------------------------------------------
constexpr MsgField kRecv433[] = {433, U16, U8};
// 434 and 436 carry the same fields, so one macro feeds both lists and the single size check of
// PartyMsgOffer against 434 holds for 436 too.
#define PARTY_OFFER_FIELDS U8, U8, MsgFieldString(32), U32, U8, U32
constexpr MsgField kRecv434[] = {434, PARTY_OFFER_FIELDS};
constexpr MsgField kRecv435[] = {435};
constexpr MsgField kRecv436[] = {436, PARTY_OFFER_FIELDS};
#undef PARTY_OFFER_FIELDS
constexpr MsgField kRecv437[] = {437};
constexpr MsgField kRecv438[] = {438, U8};
constexpr MsgField kRecv439[] = {439, U8};
constexpr MsgField kRecv440[] = {440};
constexpr MsgField kRecv441[] = {441};
constexpr MsgField kRecv442[] = {442, U16, U8, MsgFieldString(122)};
constexpr MsgField kRecv443[] = {443, U8};
constexpr MsgField kRecv444[] = {444, U32};
constexpr MsgField kRecv445[] = {445, U8};
constexpr MsgField kRecv446[] = {446, U16, U16, MsgFieldString(20), U8, U8};
constexpr MsgField kRecv447[] = {447, U16, U16};
constexpr MsgField kRecv448[] = {448, U16};
constexpr MsgField kRecv449[] = {449, U16, U16, U16, U8, U8};
constexpr MsgField kRecv450[] = {450, U16, U16, U16};
constexpr MsgField kRecv451[] = {451, U16};
constexpr MsgField kRecv452[] = {452, U16};
constexpr MsgField kRecv453[] = {453, U16};
constexpr MsgField kRecv454[] = {454, U16};
constexpr MsgField kRecv455[] = {455, U16};
constexpr MsgField kRecv456[] = {456, U16};
constexpr MsgField kRecv457[] = {457, U8};
constexpr MsgField kRecv458[] = {458, U16, U16, U8};
constexpr MsgField kRecv459[] = {459, U16, U16};
constexpr MsgField kRecv460[] = {460, U16, U16};
constexpr MsgField kRecv461[] = {461, U16, U16};
constexpr MsgField kRecv462[] = {462, U16, U16};
constexpr MsgField kRecv463[] = {463, U16, U16};
constexpr MsgField kRecv464[] = {464, U16, U16, U8};
constexpr MsgField kRecv465[] = {465, U16};
constexpr MsgField kRecv466[] = {466, U16};
constexpr MsgField kRecv467[] = {467, MsgFieldString(122)};
constexpr MsgField kRecv468[] = {468};
constexpr MsgField kRecv469[] = {469, U8};
// Two counted arrays, decoded into PartyMsgOverview: up to 16 ids, then up to 16 entries of three
// words each.
constexpr MsgField kRecv470[] = {470, MsgFieldArraySize(16, 1), MSG_ARRAY, MsgFieldStruct(16), U32, U32, U32};
constexpr MsgField kRecv471[] = {471};
constexpr MsgField kRecv472[] = {472, U8, U8, MsgFieldString(122)};
constexpr MsgField kRecv473[] = {473, U16, U8};
constexpr MsgField kRecv474[] = {474, U16, U16};
constexpr MsgField kRecv475[] = {475, U16, U16};
// The wire order is not the order of PartySearchEntry: the fields that become a and b arrive after
// c to f. PartyMsgSearchEntry follows the wire, and On476 puts them in place.
constexpr MsgField kRecv476[] = {476, U16, U16, U8, U8, U8, U8, U8, MsgFieldString(32), MsgFieldString(20), U8, U8, U8,
                                 U32};
constexpr MsgField kRecv477[] = {477, U16};
constexpr MsgField kRecv478[] = {478, U16};
constexpr MsgField kRecv479[] = {479, U16, U8, U8};
constexpr MsgField kRecv480[] = {480, U16, U8, U8};
constexpr MsgField kRecv481[] = {481, U8};
constexpr MsgField kRecv482[] = {482, MsgFieldString(122)};
constexpr MsgField kRecv483[] = {483, U8};
constexpr MsgField kRecv484[] = {484, U8};

// Serves each receive message with one integer after the id, whether a byte (438), a 16-bit value
// (448) or a full word (444), since all of them widen to one word.
struct PartyMsgWord {
    uint32_t id, value;
};
PARTY_RECV(PartyMsgWord, kRecv438);
// Serves the messages with two integers; a and b take their meaning from the handler, for example
// party and player in On463.
struct PartyMsgTwo {
    uint32_t id, a, b;
};
PARTY_RECV(PartyMsgTwo, kRecv433);
struct PartyMsgThree {
    uint32_t id, a, b, c;
};
PARTY_RECV(PartyMsgThree, kRecv450);
struct PartyMsgFive {
    uint32_t id, a, b, c, d, e;
};
PARTY_RECV(PartyMsgFive, kRecv449);
// Strings sit inline at full capacity: 3 words, 32 characters and 3 words make 12 + 64 + 12 = 88
// bytes. The even character count keeps the words after it aligned without padding.
struct PartyMsgOffer {
    uint32_t id, slot, kind;
    char16_t name[32];
    uint32_t value, flag, tournament;
};
PARTY_RECV(PartyMsgOffer, kRecv434);
// Shared by 442 and 472, whose lists have the same shape, hence the two checks below. The size is
// 12 + 122 * 2 = 256 bytes.
struct PartyMsgNotice {
    uint32_t id, value, flag;
    char16_t text[122];
};
PARTY_RECV(PartyMsgNotice, kRecv442);
PARTY_RECV(PartyMsgNotice, kRecv472);
struct PartyMsgHenchman {
    uint32_t id, party, agent;
    char16_t name[20];
    uint32_t a, b;
};
PARTY_RECV(PartyMsgHenchman, kRecv446);
struct PartyMsgText {
    uint32_t id;
    char16_t text[122];
};
PARTY_RECV(PartyMsgText, kRecv467);
// The ids are packed as 16-bit elements, unlike single integers, which widen to a word. The 16 of
// them fill 32 bytes, so entryCount follows without a gap.
struct PartyMsgOverview {
    uint32_t id, idCount;
    uint16_t ids[16];
    uint32_t entryCount;
    PartyOverviewEntry entries[16 + 1]; // the message layer keeps room for one item more
};
PARTY_RECV(PartyMsgOverview, kRecv470);
PARTY_RECV(PartyMsgTwo, kRecv474);
PARTY_RECV(PartyMsgThree, kRecv479);
// Members are in wire order, which is why a and b stand after f. The letters match those of
// PartySearchEntry, so On476 can pair them by name.
struct PartyMsgSearchEntry {
    uint32_t id, entry, c, d, e, f, a, b;
    char16_t text[32];
    char16_t name[20];
    uint32_t g, h, i, j;
};
PARTY_RECV(PartyMsgSearchEntry, kRecv476);

// ---- send field lists and records -----------------------------------------------------------------------
constexpr MsgField kSend151[] = {151};
constexpr MsgField kSend152[] = {152};
constexpr MsgField kSend153[] = {153};
constexpr MsgField kSend154[] = {154, U8};
constexpr MsgField kSend155[] = {155, U16};
constexpr MsgField kSend156[] = {156, U16};
constexpr MsgField kSend157[] = {157, U16};
constexpr MsgField kSend158[] = {158, U16};
constexpr MsgField kSend159[] = {159, U16};
constexpr MsgField kSend160[] = {160, MsgFieldString(20)};
constexpr MsgField kSend161[] = {161};
constexpr MsgField kSend162[] = {162};
constexpr MsgField kSend163[] = {163, U8, MsgFieldString(64)};
constexpr MsgField kSend164[] = {164, U8};
constexpr MsgField kSend165[] = {165, U16, U32, U8};
constexpr MsgField kSend166[] = {166};
constexpr MsgField kSend167[] = {167, U16};
constexpr MsgField kSend168[] = {168, U16};
constexpr MsgField kSend169[] = {169, U8, MsgFieldString(32), U16};
constexpr MsgField kSend170[] = {170};
constexpr MsgField kSend171[] = {171, U16};
constexpr MsgField kSend172[] = {172, U16};
constexpr MsgField kSend173[] = {173, U8};
constexpr MsgField kSend174[] = {174, U8};
constexpr MsgField kSend175[] = {175, MsgFieldBlob(16), U8};
constexpr MsgField kSend176[] = {176, U16, U8, U16, U8, U8};
constexpr MsgField kSend177[] = {177, U8};

// The whole record of a request that says everything by its id, such as 151, 161 or 170.
struct PartySendEmpty {
    uint32_t id;
};
PARTY_SEND(PartySendEmpty, kSend151);
// One word after the id, whatever width the field list gives it on the wire: one byte for 154, two
// for 155.
struct PartySendOne {
    uint32_t id, value;
};
PARTY_SEND(PartySendOne, kSend155);
struct PartySendName {
    uint32_t id;
    char16_t name[20];
};
PARTY_SEND(PartySendName, kSend160);
struct PartySendMission {
    uint32_t id, slot;
    char16_t text[64];
};
PARTY_SEND(PartySendMission, kSend163);
struct PartySendThree {
    uint32_t id, a, b, c;
};
PARTY_SEND(PartySendThree, kSend165);
struct PartySendSearch {
    uint32_t id, value;
    char16_t name[32];
    uint32_t searchId;
};
PARTY_SEND(PartySendSearch, kSend169);
// The blob is kept as raw bytes, not words: 4 + 16 + 4 = 24 bytes, with value still aligned.
struct PartySendGuid {
    uint32_t id;
    uint8_t guid[16];
    uint32_t value;
};
PARTY_SEND(PartySendGuid, kSend175);
struct PartySendOptions {
    uint32_t id, a, b, c, d, e;
};
PARTY_SEND(PartySendOptions, kSend176);

#undef PARTY_RECV
#undef PARTY_SEND

// A server text that may be built on: null when empty or invalid (logged).
const char16_t* ServerText(const char16_t* text) {
    // An empty text is an ordinary case and gives null without a log line; only a text that fails
    // validation is logged.
    if (!text[0])
        return nullptr;
    // The length passed includes the terminator, so a text of 3 characters is validated as 4.
    if (!TextValidateCoded(text, StrLen(text) + 1)) {
        LogMsgAnsi(LOG_ERROR, "Invalid coded string received from server");
        return nullptr;
    }
    // The result is the argument itself, not a copy. The handlers pass a string inside their local
    // record, so the pointer dies when the handler returns.
    return text;
}

// ---- handlers ---------------------------------------------------------------------------------------
uint32_t On433(const void* r, void*) {
    const PartyMsgTwo m = MsgRecordAs<PartyMsgTwo>(r);
    return PartyCliOnOwnParty(m.a, m.b), 1;
}
// 434 and 436 differ only in whether the operation notifies, so the row table picks the instance:
// true for 434, false for 436.
template <bool NOTIFY>
uint32_t OnOffer(const void* r, void*) {
    const PartyMsgOffer m = MsgRecordAs<PartyMsgOffer>(r);
    return PartyCliOnOffer(m.slot, m.kind, m.name, m.value, m.flag, m.tournament, NOTIFY), 1;
}
uint32_t On435(const void*, void*) {
    return PartyCliOnOffersCleared(true), 1;
}
// Touches no context: the message has no fields, and the broadcast carries no payload.
uint32_t On437(const void*, void*) {
    return FrameBroadcastMessage(UI_MSG_PARTY_OFFERS, nullptr, nullptr), 1;
}
uint32_t On438(const void* r, void*) {
    return PartyCliOnOfferRemoved(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On439(const void* r, void*) {
    return PartyCliOnEnterResult(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On440(const void*, void*) {
    return PartyCliOnQueued(), 1;
}
uint32_t On441(const void*, void*) {
    return PartyCliOnUnqueued(), 1;
}
// The operation receives null for an empty or invalid text, and otherwise a pointer into m, which
// is valid only during the call.
uint32_t On442(const void* r, void*) {
    const PartyMsgNotice m = MsgRecordAs<PartyMsgNotice>(r);
    return PartyCliOnNotice(m.value, m.flag, ServerText(m.text)), 1;
}
uint32_t On443(const void* r, void*) {
    return PartyCliOnStatus(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On444(const void* r, void*) {
    return PartyCliOnTournamentWord(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On445(const void* r, void*) {
    return PartyCliOnAltMode(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On446(const void* r, void*) {
    const PartyMsgHenchman m = MsgRecordAs<PartyMsgHenchman>(r);
    return PartyCliOnHenchmanAdd(m.party, m.agent, m.name, m.a, m.b), 1;
}
uint32_t On447(const void* r, void*) {
    const PartyMsgTwo m = MsgRecordAs<PartyMsgTwo>(r);
    return PartyCliOnHenchmanRemove(m.a, m.b), 1;
}
uint32_t On448(const void* r, void*) {
    return PartyCliOnHenchmenClear(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On449(const void* r, void*) {
    const PartyMsgFive m = MsgRecordAs<PartyMsgFive>(r);
    return PartyCliOnHeroAdd(m.a, m.b, m.c, m.d, m.e), 1;
}
uint32_t On450(const void* r, void*) {
    const PartyMsgThree m = MsgRecordAs<PartyMsgThree>(r);
    return PartyCliOnHeroRemove(m.a, m.b, m.c), 1;
}
// The list number is not in the message; the id implies it. The row table binds 451 to list 2 and
// 452 to list 1.
template <uint32_t LIST>
uint32_t OnInvitationAdd(const void* r, void*) {
    return PartyCliOnInvitationAdd(LIST, MsgRecordAs<PartyMsgWord>(r).value), 1;
}
// List and reason both come from the message id: 453 is list 2 reason 1, 454 list 1 reason 0, 455
// list 1 reason 2, and 456 list 2 reason 3. The record carries just the party.
template <uint32_t LIST, uint32_t REASON>
uint32_t OnInvitationRemove(const void* r, void*) {
    return PartyCliOnInvitationRemove(LIST, MsgRecordAs<PartyMsgWord>(r).value, REASON), 1;
}
uint32_t On457(const void* r, void*) {
    return PartyCliOnLeader(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On458(const void* r, void*) {
    const PartyMsgThree m = MsgRecordAs<PartyMsgThree>(r);
    return PartyCliOnPlayerAdd(m.a, m.b, m.c), 1;
}
// 459 to 462 name a party and a player; which bit changes, in which direction and which UI message
// follows are fixed by the id through the template arguments.
template <uint32_t BIT, bool SET, uint32_t UI>
uint32_t OnPlayerState(const void* r, void*) {
    const PartyMsgTwo m = MsgRecordAs<PartyMsgTwo>(r);
    return PartyCliOnPlayerState(m.a, m.b, BIT, SET, UI), 1;
}
uint32_t On463(const void* r, void*) {
    const PartyMsgTwo m = MsgRecordAs<PartyMsgTwo>(r);
    return PartyCliOnPlayerRemove(m.a, m.b), 1;
}
// Unlike 459 to 462, this message carries the new state itself: any nonzero third value sets bit 1
// and zero clears it. Both directions use the same UI message.
uint32_t On464(const void* r, void*) {
    const PartyMsgThree m = MsgRecordAs<PartyMsgThree>(r);
    return PartyCliOnPlayerState(m.a, m.b, 1, m.c != 0, UI_MSG_PARTY_PLAYER_FLAG_1), 1;
}
uint32_t On465(const void* r, void*) {
    return PartyCliOnBuildStart(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On466(const void* r, void*) {
    return PartyCliOnBuildEnd(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On467(const void* r, void*) {
    // As mission message 411: the same UI message and the same check.
    const PartyMsgText m = MsgRecordAs<PartyMsgText>(r);
    if (const char16_t* text = ServerText(m.text)) {
        // The payload is an array holding the text pointer, so receivers get the address of a
        // pointer and not the characters directly. Both it and the text live on this stack frame.
        const char16_t* const payload[1] = {text};
        FrameBroadcastMessage(UI_MSG_MISSION_TEXT, payload, nullptr);
    }
    return 1;
}
uint32_t On468(const void*, void*) {
    return PartyCliOn468(), 1;
}
uint32_t On469(const void* r, void*) {
    return PartyCliOnSecondResult(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
// Turns the packed 16-bit ids into the 32-bit array that PartyCliOnOverview takes. Both arrays and
// the record are local, so the operation has them only for the length of the call.
uint32_t On470(const void* r, void*) {
    const PartyMsgOverview m = MsgRecordAs<PartyMsgOverview>(r);
    uint32_t ids[16];
    // Bounds the loop by the size of the arrays whatever the record says: a count of 20 is read as
    // 16. The entry count gets the same cap below, so the extra seventeenth entry slot is never
    // passed on.
    const uint32_t idCount = m.idCount < 16 ? m.idCount : 16;
    for (uint32_t i = 0; i < idCount; ++i)
        ids[i] = m.ids[i];
    return PartyCliOnOverview(idCount, ids, m.entryCount < 16 ? m.entryCount : 16, m.entries), 1;
}
uint32_t On471(const void*, void*) {
    return PartyCliOnReadyAllowed(), 1;
}
// Reuses the record of 442, as the two lists have the same shape; here its value member is the
// ready value.
uint32_t On472(const void* r, void*) {
    const PartyMsgNotice m = MsgRecordAs<PartyMsgNotice>(r);
    return PartyCliOnReady(m.value, m.flag, ServerText(m.text)), 1;
}
uint32_t On473(const void* r, void*) {
    const PartyMsgTwo m = MsgRecordAs<PartyMsgTwo>(r);
    return PartyCliOnPartyValue(m.a, m.b), 1;
}
// 474 and 475 name the same pair, from and to; the id alone says whether the request was made or
// ended.
template <bool MADE>
uint32_t OnSearchRequest(const void* r, void*) {
    const PartyMsgTwo m = MsgRecordAs<PartyMsgTwo>(r);
    return PartyCliOnSearchRequest(m.a, m.b, MADE), 1;
}
uint32_t On476(const void* r, void*) {
    const PartyMsgSearchEntry m = MsgRecordAs<PartyMsgSearchEntry>(r);
    // Filled by position, so this order must follow the members of PartySearchEntry: the id, then
    // a and b, then c to f. The two strings start empty and are copied in below.
    PartySearchEntry entry = {m.entry, m.a, m.b, m.c, m.d, m.e, m.f, {}, {}, m.g, m.h, m.i, m.j};
    // The message layer ends its strings; the copy keeps them ended whatever arrives.
    StrCopy(entry.text, m.text, 32);
    StrCopy(entry.name, m.name, 20);
    return PartyCliOnSearchEntry(entry), 1;
}
uint32_t On477(const void* r, void*) {
    return PartyCliOnSearchOwn(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On478(const void* r, void*) {
    return PartyCliOnSearchRemove(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
// The second and third values are the entry's e and f; 480 has the same shape but updates a and b.
uint32_t On479(const void* r, void*) {
    const PartyMsgThree m = MsgRecordAs<PartyMsgThree>(r);
    return PartyCliOnSearchValuesEF(m.a, m.b, m.c), 1;
}
uint32_t On480(const void* r, void*) {
    const PartyMsgThree m = MsgRecordAs<PartyMsgThree>(r);
    return PartyCliOnSearchValuesAB(m.a, m.b, m.c), 1;
}
uint32_t On481(const void* r, void*) {
    return PartyCliOnMissionResult(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
// Unlike 467, an empty or invalid text does not stop the message: the operation is still called,
// with null.
uint32_t On482(const void* r, void*) {
    const PartyMsgText m = MsgRecordAs<PartyMsgText>(r);
    return PartyCliOnMissionText(ServerText(m.text)), 1;
}
uint32_t On483(const void* r, void*) {
    return PartyCliOnMissionIndex(MsgRecordAs<PartyMsgWord>(r).value), 1;
}
uint32_t On484(const void* r, void*) {
    return PartyCliOnIndexText(MsgRecordAs<PartyMsgWord>(r).value), 1;
}

// Pairs each field list with its handler, one row for each id in ascending order. For the template
// handlers this table is also where list, reason, bit and direction are chosen, so a wrong
// argument here compiles but changes the wrong state.
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv433, On433),
    MsgDescMake(kRecv434, OnOffer<true>),
    MsgDescMake(kRecv435, On435),
    MsgDescMake(kRecv436, OnOffer<false>),
    MsgDescMake(kRecv437, On437),
    MsgDescMake(kRecv438, On438),
    MsgDescMake(kRecv439, On439),
    MsgDescMake(kRecv440, On440),
    MsgDescMake(kRecv441, On441),
    MsgDescMake(kRecv442, On442),
    MsgDescMake(kRecv443, On443),
    MsgDescMake(kRecv444, On444),
    MsgDescMake(kRecv445, On445),
    MsgDescMake(kRecv446, On446),
    MsgDescMake(kRecv447, On447),
    MsgDescMake(kRecv448, On448),
    MsgDescMake(kRecv449, On449),
    MsgDescMake(kRecv450, On450),
    MsgDescMake(kRecv451, OnInvitationAdd<2>),
    MsgDescMake(kRecv452, OnInvitationAdd<1>),
    MsgDescMake(kRecv453, OnInvitationRemove<2, 1>),
    MsgDescMake(kRecv454, OnInvitationRemove<1, 0>),
    MsgDescMake(kRecv455, OnInvitationRemove<1, 2>),
    MsgDescMake(kRecv456, OnInvitationRemove<2, 3>),
    MsgDescMake(kRecv457, On457),
    MsgDescMake(kRecv458, On458),
    MsgDescMake(kRecv459, OnPlayerState<2, false, UI_MSG_PARTY_PLAYER_CLEAR_2>),
    MsgDescMake(kRecv460, OnPlayerState<2, true, UI_MSG_PARTY_PLAYER_SET_2>),
    MsgDescMake(kRecv461, OnPlayerState<0, true, UI_MSG_PARTY_PLAYER_SET_0>),
    MsgDescMake(kRecv462, OnPlayerState<0, false, UI_MSG_PARTY_PLAYER_CLEAR_0>),
    MsgDescMake(kRecv463, On463),
    MsgDescMake(kRecv464, On464),
    MsgDescMake(kRecv465, On465),
    MsgDescMake(kRecv466, On466),
    MsgDescMake(kRecv467, On467),
    MsgDescMake(kRecv468, On468),
    MsgDescMake(kRecv469, On469),
    MsgDescMake(kRecv470, On470),
    MsgDescMake(kRecv471, On471),
    MsgDescMake(kRecv472, On472),
    MsgDescMake(kRecv473, On473),
    MsgDescMake(kRecv474, OnSearchRequest<true>),
    MsgDescMake(kRecv475, OnSearchRequest<false>),
    MsgDescMake(kRecv476, On476),
    MsgDescMake(kRecv477, On477),
    MsgDescMake(kRecv478, On478),
    MsgDescMake(kRecv479, On479),
    MsgDescMake(kRecv480, On480),
    MsgDescMake(kRecv481, On481),
    MsgDescMake(kRecv482, On482),
    MsgDescMake(kRecv483, On483),
    MsgDescMake(kRecv484, On484),
};
// 484 - 433 + 1 = 52. The assertion catches a missing or an extra row, but not two rows in the
// wrong order.
static_assert(sizeof(kRecvRows) / sizeof(kRecvRows[0]) == 52, "receive rows 433 to 484");

// Outgoing rows need only the field list, so no handler is given.
const MsgDesc kSendRows[] = {
    MsgDescMake(kSend151), MsgDescMake(kSend152), MsgDescMake(kSend153), MsgDescMake(kSend154), MsgDescMake(kSend155),
    MsgDescMake(kSend156), MsgDescMake(kSend157), MsgDescMake(kSend158), MsgDescMake(kSend159), MsgDescMake(kSend160),
    MsgDescMake(kSend161), MsgDescMake(kSend162), MsgDescMake(kSend163), MsgDescMake(kSend164), MsgDescMake(kSend165),
    MsgDescMake(kSend166), MsgDescMake(kSend167), MsgDescMake(kSend168), MsgDescMake(kSend169), MsgDescMake(kSend170),
    MsgDescMake(kSend171), MsgDescMake(kSend172), MsgDescMake(kSend173), MsgDescMake(kSend174), MsgDescMake(kSend175),
    MsgDescMake(kSend176), MsgDescMake(kSend177),
};
// 177 - 151 + 1 = 27.
static_assert(sizeof(kSendRows) / sizeof(kSendRows[0]) == 27, "send rows 151 to 177");

// Holds pointers to the two tables above; all three are static, so the address PartyCliGetRows
// returns stays valid for the whole run.
const GcGameModuleRows kPartyRows = {kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                                     sizeof(kRecvRows) / sizeof(kRecvRows[0])};

// Static storage starts it as null, which means no observer.
void (*s_partySendObserver)(uint32_t bytes, const void* record);

// Takes the byte count from the type, so T must be one of the records checked above, complete with
// its id as the first word. Passing a pointer here would send the pointer's own bytes.
template <class T>
void SendRecord(const T& record) {
    PartyCliSend(sizeof(record), &record);
}

void SendEmpty(uint32_t id) {
    SendRecord(PartySendEmpty{id});
}

void SendOne(uint32_t id, uint32_t value) {
    SendRecord(PartySendOne{id, value});
}

PartyCliContext* Ctx() {
    return PartyCliGetContext();
}

// A missing context counts as not being the leader, so the requests that test this need no null
// check of their own.
bool Leader(PartyCliContext* c) {
    return c && (c->flags & PARTY_FLAG_LEADER);
}

// Looks the party up in an invitation list; "found" is reported when it is missing
// (the request still goes: the server knows better).
void CheckInvitation(PartyCliContext* c, uint32_t list, uint32_t party, const char* operation) {
    // Only 1 selects the first list; any other number means the second.
    const TList<PartyClient::Party>& l = list == 1 ? c->invitations1 : c->invitations2;
    for (const PartyClient::Party* p = l.Head(); p; p = l.Next(p))
        if (p->partyId == party)
            return;
    LogMsgAnsi(LOG_ERROR, "PartyCli %s (party %u): found", operation, party);
}

// Common path of 155 to 157. Without the leader flag nothing is logged or sent; with it, a party
// missing from the list is logged and the request still goes out.
void SendInvitationRequest(uint32_t id, uint32_t list, uint32_t party, const char* operation) {
    PartyCliContext* c = Ctx();
    if (!Leader(c))
        return;
    CheckInvitation(c, list, party, operation);
    SendOne(id, party);
}

// Runs a request's check: code 81 sends it and sets the pending bit, any other code is
// broadcast instead.
void Checked(uint32_t sendId, uint32_t slot, void (*send)(const void*), const void* arg) {
    // The callback is a plain function pointer with an opaque argument. It runs before this
    // function returns, so callers may point arg at their own locals.
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    const uint32_t code = PartyCliRequestCheck(sendId, slot);
    if (code == PARTY_STATUS_OK) {
        send(arg);
        // The id picks the pending bit: 151 and 152 belong to entering, the others to the mission
        // requests. A later check can then see that an answer is still awaited.
        c->flags |= sendId <= 152 ? PARTY_FLAG_ENTER_PENDING : PARTY_FLAG_MISSION_PENDING;
        return;
    }
    // The two groups report failure in different ways: 151 and 152 through the status broadcast
    // with its chat line, the mission requests through the mission result with a fixed index and
    // no chat line.
    if (sendId <= 152)
        PartyCliBroadcastStatus(code);
    else
        PartyCliBroadcastMissionResult(code, PARTY_STATUS_SECOND_VIEW, PartyCliStatusText(code));
}

// The slot is used twice: as a field of the record and as the offer the check looks up. A null
// text is sent as an empty one.
void SendMissionByOffer(uint32_t slot, const char16_t* text) {
    PartySendMission r = {163, slot, {}};
    StrCopy(r.text, text ? text : u"", 64);
    struct Arg {
        const PartySendMission* record;
    } arg = {&r};
    // The lambda captures nothing, because only then does it convert to the function pointer
    // Checked expects; the record reaches it through arg.
    Checked(163, slot, [](const void* a) { SendRecord(*((const Arg*)a)->record); }, &arg);
}

} // namespace

const GcGameModuleRows* PartyCliGetRows() {
    return &kPartyRows;
}

// There is one observer at a time: a new one replaces the last, and null turns observing off.
void PartyCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_partySendObserver = observer;
}

// The way out for the records sent here. The observer runs first and does not depend on a
// connection, so it also sees records that go nowhere.
void PartyCliSend(uint32_t bytes, const void* record) {
    if (s_partySendObserver)
        s_partySendObserver(bytes, record);
    // Without a game connection the record is dropped silently; the caller gets no result to test.
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, bytes, record);
}

// Only decides and changes nothing. The first failing test gives the code, so the order matters:
// pending request, queue and ready state, leadership, then the offer. Without a context the flags
// count as 0: 151 passes the queue test and ends as not leader, while 152 is refused for not being
// queued.
uint32_t PartyCliRequestCheck(uint32_t sendId, uint32_t slot) {
    PartyCliContext* c = Ctx();
    const uint32_t flags = c ? c->flags : 0;
    const uint32_t ready = c ? c->ready : 0;
    // Comes before all other tests, so while an answer is awaited each request reports busy,
    // whatever else is wrong with it.
    if (flags & PARTY_FLAG_PENDING_MASK)
        return PARTY_STATUS_BUSY;
    const bool queued = (flags & PARTY_FLAG_QUEUED) != 0;
    switch (sendId) {
        case 151:
            if (queued)
                return PARTY_STATUS_REFUSED;
            break;
        case 152:
            if (!queued)
                return PARTY_STATUS_REFUSED;
            break;
        // Needs the party to be queued and not yet ready, the strictest state test of the five
        // ids.
        case 163:
            if (!queued || ready)
                return PARTY_STATUS_REFUSED;
            break;
        // These do not look at the queue: only a nonzero ready value refuses them.
        default: // 164 and 165
            if (ready)
                return PARTY_STATUS_REFUSED;
            break;
    }
    if (!(flags & PARTY_FLAG_LEADER))
        return PARTY_STATUS_NOT_LEADER;
    // Tested last, so someone who is not the leader hears that first, even for an empty slot.
    if (sendId == 163 && !PartyCliGetOffer(slot))
        return PARTY_STATUS_REFUSED;
    return PARTY_STATUS_OK;
}

// The same text goes out twice, once to the UI with its code and once as a chat line. The payload
// is a local, valid during the broadcast.
void PartyCliBroadcastStatus(uint32_t code) {
    const PartyUiPair payload = {code, PartyCliStatusText(code)};
    FrameBroadcastMessage(UI_MSG_PARTY_STATUS, &payload, nullptr);
    CommCliPostChat(PARTY_CHAT_CHANNEL, PartyCliStatusText(code));
}

// The payload's layout is a contract with the receivers of this UI message: two words, then the
// text pointer.
void PartyCliBroadcastMissionResult(uint32_t code, uint32_t index, const char16_t* text) {
    const struct {
        uint32_t code, index;
        const char16_t* text;
    } payload = {code, index, text};
    FrameBroadcastMessage(UI_MSG_PARTY_MISSION_RESULT, &payload, nullptr);
}

// ---- requests -------------------------------------------------------------------------------------------
void PartyCliRequestEnter() {
    // Slot 0 is a filler here, since the check reads the slot for 163 alone.
    Checked(151, 0, [](const void*) { SendEmpty(151); }, nullptr);
}

void PartyCliRequestCancelEnter() {
    Checked(152, 0, [](const void*) { SendEmpty(152); }, nullptr);
}

void PartyCliRequestOverview() {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Bit 0 says that the overview has arrived. Until then each call sends a new 153; afterwards
    // no request goes out.
    if (!(c->contextFlags & 1)) {
        SendEmpty(153);
        return;
    }
    // Already here: answered from the stored overview.
    const PartyOverview overview = {(uint32_t)c->overviewIds.size(), c->overviewIds.data(),
                                    (uint32_t)c->overviewEntries.size(), c->overviewEntries.data()};
    // Receivers get a pointer to a structure whose arrays are the context's own vectors, so what
    // it points to holds only until the stored overview changes.
    const PartyOverview* const payload[1] = {&overview};
    FrameBroadcastMessage(UI_MSG_PARTY_OVERVIEW, payload, nullptr);
}

// Needs the own party but not the leader flag. The local flag changes at once, without waiting for
// the server.
void PartyCliSetAltMode(int flag) {
    PartyCliContext* c = Ctx();
    if (!c || !c->m_partyClient) {
        LogMsgAnsi(LOG_ERROR, "PartyCli SetAltMode (%d): m_partyClient", flag);
        return;
    }
    c->flags = flag ? c->flags | PARTY_FLAG_ALT_MODE : c->flags & ~PARTY_FLAG_ALT_MODE;
    // Any nonzero flag is sent as 1, so a call with 5 sends 1.
    SendOne(154, flag ? 1 : 0);
}

// Accepting and declining look in list 1, cancelling in list 2; the number affects only the logged
// check, not the record sent.
void PartyCliAcceptInvitation(uint32_t party) {
    SendInvitationRequest(155, 1, party, "AcceptInvitation");
}

void PartyCliCancelInvitation(uint32_t party) {
    SendInvitationRequest(156, 2, party, "CancelInvitation");
}

void PartyCliDeclineInvitation(uint32_t party) {
    SendInvitationRequest(157, 1, party, "DeclineInvitation");
}

void PartyCliInviteAgent(uint32_t agent) {
    if (Leader(Ctx()))
        SendOne(158, agent);
}

void PartyCliInvitePlayer(uint32_t playerId) {
    if (Leader(Ctx()))
        SendOne(159, playerId);
}

// The name is cut to the 20 characters of the record, and null is sent as an empty name.
void PartyCliInviteByName(const char16_t* name) {
    if (!Leader(Ctx()))
        return;
    PartySendName r = {160, {}};
    StrCopy(r.name, name ? name : u"", 20);
    SendRecord(r);
}

void PartyCliLeave() {
    PartyCliContext* c = Ctx();
    const PartyClient::Party* p = c ? c->m_partyClient : nullptr;
    if (!p) {
        LogMsgAnsi(LOG_ERROR, "PartyCli Leave: m_partyClient");
        return;
    }
    // Leaving makes sense only with company: one player and one henchman make 2 and send 161,
    // while a lone player makes 1 and nothing is sent. Minions do not count.
    if (p->players.size() + p->henchmen.size() + p->heroes.size() >= 2)
        SendEmpty(161);
}

// Has its own small check instead of Checked: it tests neither leadership nor the queue, and a
// refusal goes out as a status with its chat line.
void PartyCliRequest162() {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Either bit blocks the request, so it cannot overlap an earlier 162 or a mission request
    // still awaiting its answer.
    if (c->flags & (PARTY_FLAG_SECOND_PENDING | PARTY_FLAG_MISSION_PENDING)) {
        PartyCliBroadcastStatus(PARTY_STATUS_REFUSED);
        return;
    }
    c->flags |= PARTY_FLAG_SECOND_PENDING;
    SendEmpty(162);
}

void PartyCliRequestMissionByOffer(uint32_t slot, const char16_t* text) {
    SendMissionByOffer(slot, text);
}

void PartyCliRequestMissionByTournament(uint32_t tournament) {
    uint32_t slot = 0, cursor = 0;
    // The cursor carries the position from one call to the next, and the walk ends at null. The
    // first offer with this tournament wins.
    while (const PartyOffer* offer = PartyCliNextOffer(&cursor))
        if (offer->tournament == tournament) {
            slot = offer->slot;
            break;
        }
    SendMissionByOffer(slot, u"");
}

void PartyCliRequestMission(uint32_t mission, uint32_t value, uint32_t flag) {
    struct Arg {
        uint32_t mission, value, flag;
    } arg = {mission, value, flag};
    // The value MISSIONS selects 164, which carries the flag alone; any other mission goes as 165
    // with all three values. The value argument is therefore ignored for 164.
    Checked(mission == MISSIONS ? 164 : 165, 0,
            [](const void* a) {
                const Arg& r = *(const Arg*)a;
                // The choice is made again here because the callback sees only arg, not the id
                // passed to Checked. Both tests must stay the same, or the id checked would differ
                // from the id sent.
                if (r.mission == MISSIONS)
                    SendOne(164, r.flag);
                else
                    SendRecord(PartySendThree{165, r.mission, r.value, r.flag});
            },
            &arg);
}

void PartyCliRequestReady() {
    PartyCliContext* c = Ctx();
    // The mask 0xA7 looks at bits 0, 1, 2, 5 and 7; the result 0xA0 requires bits 5 and 7 set and
    // bits 0 to 2 clear. Flags of 0xA8 pass, as bit 3 is ignored, while 0xA1 and 0x80 do not. A
    // failed test returns silently, with no status broadcast.
    if (!c || (c->flags & 0xA7) != 0xA0 || c->ready)
        return;
    // Sets the same bit as the checked mission requests, so it also holds back a 162 until the bit
    // is cleared.
    c->flags |= PARTY_FLAG_MISSION_PENDING;
    SendEmpty(166);
}

void PartyCliKickAgent(uint32_t agent) {
    if (Leader(Ctx()))
        SendOne(167, agent);
}

void PartyCliKickPlayer(uint32_t playerId) {
    if (Leader(Ctx()))
        SendOne(168, playerId);
}

// For the leader only. An unknown searchId does not stop the request; it only changes the id that
// is sent.
void PartyCliSetSearchEntry(uint32_t value, const char16_t* name, uint32_t searchId) {
    if (!Leader(Ctx()))
        return;
    // An id without an advertised entry goes as 0, "none", never as a stale id.
    PartySendSearch r = {169, value, {}, PartyCliSearchGet(searchId) ? searchId : 0};
    StrCopy(r.name, name ? name : u"", 32);
    SendRecord(r);
}

void PartyCliRequest170() {
    if (Leader(Ctx()))
        SendEmpty(170);
}

// Needs a known entry but not the leader flag; an unknown id is ignored without a log line.
void PartyCliSearchRequestJoin(uint32_t id) {
    if (PartyCliSearchGet(id))
        SendOne(171, id);
}

void PartyCliSearchWithdraw(uint32_t id) {
    if (PartyCliSearchGet(id))
        SendOne(172, id);
}

// An own id of 0 means there is no own entry, so there is nothing to send a value for.
void PartyCliSearchSendValue(uint32_t value) {
    if (PartyCliSearchGetOwnId())
        SendOne(173, value);
}

// Needs the own party, as PartyCliSetAltMode does, but keeps no local copy of the value.
void PartyCliSendValue174(uint32_t value) {
    PartyCliContext* c = Ctx();
    if (!c || !c->m_partyClient) {
        LogMsgAnsi(LOG_ERROR, "PartyCli SendValue174 (%u): m_partyClient", value);
        return;
    }
    SendOne(174, value);
}

// Goes out without any test of context, party or leadership. With a null guid the 16 bytes stay
// zero as initialised.
void PartyCliSendGuid(const uint8_t guid[16], uint32_t value) {
    PartySendGuid r = {175, {}, value};
    if (guid)
        MemCopy(r.guid, guid, 16);
    SendRecord(r);
}

// Also sent without a check. On the wire a and c have two bytes and b, d and e one, so callers
// must keep their values within these widths.
void PartyCliSendOptions(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    SendRecord(PartySendOptions{176, a, b, c, d, e});
}

void PartyCliSendOption(uint32_t value) {
    SendOne(177, value);
}
