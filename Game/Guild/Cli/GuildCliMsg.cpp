// GuildCliMsg: the guild client's rows on the game protocol (receive 277 to 307, send
// 178 to 190), the host records its handlers decode into, the one-line handlers, the
// rank gates and the senders.
//
// Records are host records (32-bit words, strings as terminated char16_t arrays), each
// checked against the size the message layer computes from its field list. Every
// request carries the caller's cookie first; a request the player's rank does not
// allow, or one naming an invitation the client does not hold, is answered locally
// with 0x100000dd and never reaches the connection.
#include "Game/Guild/Cli/GuildCliLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRecord.h"

namespace {

// These are widths on the wire. In a host record each of them fills a whole 32-bit word, which is
// why a U8 and a U32 field both appear as uint32_t in the structs below.
constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
constexpr MsgField GUID = MsgFieldBlob(16);

// Ties a struct to its field list at compile time. Only the total size is compared, so two swapped
// members of equal size would pass unnoticed: member order has to be checked by eye.
#define GUILD_RECV(record, list)                                                                                       \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")
// The same check for outgoing records, against the size limit of the send side.
#define GUILD_SEND(record, list)                                                                                       \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_SEND_MAX_FIELD_BYTES), #record " matches its fields")

// ---- receive field lists ---------------------------------------------------------------------------
#define GUILD_CAPE U8, U8, U8, U8, U8, U16, U8
// In each list the first entry is the message id and the fields follow in wire order. The structs
// below repeat that order member by member.
constexpr MsgField kRecv277[] = {277, U16, GUID, U8, U32};
constexpr MsgField kRecv278[] = {278, GUID};
constexpr MsgField kRecv279[] = {279, U16, GUID, U8};
constexpr MsgField kRecv280[] = {280};
// GUILD_CAPE stands for seven integers, which land in the cape array as seven words.
constexpr MsgField kRecv281[] = {281, U16, U8, U8, U32, MsgFieldString(32), MsgFieldString(6), GUILD_CAPE};
// The widths differ from those of 285, yet both decode to three words and share GuildMsgTwo.
constexpr MsgField kRecv282[] = {282, U32, U8};
constexpr MsgField kRecv283[] = {283};
constexpr MsgField kRecv284[] = {284, U8};
constexpr MsgField kRecv285[] = {285, U16, U32};
constexpr MsgField kRecv286[] = {286, U32, MsgFieldString(64)};
constexpr MsgField kRecv287[] = {287, U16, GUID, MsgFieldString(32), MsgFieldString(6), U8, GUILD_CAPE, U8, U32, U8};
// Carries the fields of 287 plus a territory after the status and three more numbers before the
// last field.
constexpr MsgField kRecv288[] = {288, U16, GUID, MsgFieldString(32), MsgFieldString(6), U8, U8, GUILD_CAPE, U8, U32,
                                 U32, U32, U32, U8};
constexpr MsgField kRecv289[] = {289, U16, U8, U32};
constexpr MsgField kRecv290[] = {290, GUID, MsgFieldString(32), MsgFieldString(6), MsgFieldString(20), U32, U32, U8};
constexpr MsgField kRecv291[] = {291, GUID, U8};
constexpr MsgField kRecv292[] = {292, U16, U32};
constexpr MsgField kRecv293[] = {293, U16, U8};
// The first integer after the strings is decoded but not used by the handler. It must stay in the
// list, or each later field would be read from the wrong place.
constexpr MsgField kRecv294[] = {294, MsgFieldString(20), MsgFieldString(20), MsgFieldString(20), MsgFieldString(64),
                                 U32, U32, U32, U32, U8};
constexpr MsgField kRecv295[] = {295, MsgFieldString(20)};
constexpr MsgField kRecv296[] = {296, MsgFieldString(20)};
constexpr MsgField kRecv297[] = {297, MsgFieldString(20)};
// The leading integer is likewise decoded and ignored.
constexpr MsgField kRecv298[] = {298, U32, MsgFieldString(64)};
constexpr MsgField kRecv299[] = {299, U32, U32};
constexpr MsgField kRecv300[] = {300, U8};
constexpr MsgField kRecv301[] = {301, U16};
constexpr MsgField kRecv302[] = {302, MsgFieldString(256), MsgFieldString(20)};
constexpr MsgField kRecv303[] = {303, U16, U32};
constexpr MsgField kRecv304[] = {304};
constexpr MsgField kRecv305[] = {305, U32, U8};
constexpr MsgField kRecv306[] = {306, U32};
constexpr MsgField kRecv307[] = {307};
#undef GUILD_CAPE

// Stands for the messages that carry nothing but their id; their handlers do not read the record.
struct GuildMsgEmpty {
    uint32_t id;
};
GUILD_RECV(GuildMsgEmpty, kRecv280);
// Also decodes 300, 301 and 306, each of which has a single integer field of some width.
struct GuildMsgWord {
    uint32_t id, value;
};
GUILD_RECV(GuildMsgWord, kRecv284);
// Shared by 282, 285, 292, 293, 299, 303 and 305. All have two integers, so the record is 12 bytes
// in each case, whatever the wire widths. What the two words mean depends on the message, and the
// handlers pass them on by position.
struct GuildMsgTwo {
    uint32_t id, a, b;
};
GUILD_RECV(GuildMsgTwo, kRecv285);
GUILD_RECV(GuildMsgTwo, kRecv299);
struct GuildMsgThree {
    uint32_t id, a, b, c;
};
GUILD_RECV(GuildMsgThree, kRecv289);
// Comes to 4 + 4 + 16 + 4 + 4 = 32 bytes. The guid's length is a multiple of four, so no padding
// slips in before the next word.
struct GuildMsgAlliance {
    uint32_t id, index;
    uint8_t guid[16];
    uint32_t rank, value;
};
GUILD_RECV(GuildMsgAlliance, kRecv277);
struct GuildMsgGuid {
    uint32_t id;
    uint8_t guid[16];
};
GUILD_RECV(GuildMsgGuid, kRecv278);
struct GuildMsgOwn {
    uint32_t id, index;
    uint8_t guid[16];
    uint32_t rank;
};
GUILD_RECV(GuildMsgOwn, kRecv279);
// value and side come before number here, and On281 assigns by name, so GuildHolder is free to use
// another order.
struct GuildMsgHolder {
    uint32_t id, locationId, value, side, number;
    char16_t guildName[32];
    char16_t tag[6];
    uint32_t cape[GUILD_CAPE_WORDS];
};
GUILD_RECV(GuildMsgHolder, kRecv281);
struct GuildMsgEvent {
    uint32_t id, value;
    char16_t text[64];
};
GUILD_RECV(GuildMsgEvent, kRecv286);
struct GuildMsgInfo {
    uint32_t id, index;
    uint8_t guid[16];
    char16_t name[32];
    char16_t tag[6];
    uint32_t status;
    uint32_t cape[GUILD_CAPE_WORDS];
    uint32_t faction, factionPoints, flags;
};
GUILD_RECV(GuildMsgInfo, kRecv287);
// The three numbers stand in the order 3, 2, 1, as the wire has them; On288 puts them back in
// ascending order.
struct GuildMsgFullInfo {
    uint32_t id, index;
    uint8_t guid[16];
    char16_t name[32];
    char16_t tag[6];
    uint32_t status, territory;
    uint32_t cape[GUILD_CAPE_WORDS];
    uint32_t faction, factionPoints, number3, number2, number1, flags;
};
GUILD_RECV(GuildMsgFullInfo, kRecv288);
struct GuildMsgInvitation {
    uint32_t id;
    uint8_t guid[16];
    char16_t guildName[32];
    char16_t tag[6];
    char16_t inviterName[20];
    uint32_t value1, value2, kind;
};
GUILD_RECV(GuildMsgInvitation, kRecv290);
struct GuildMsgGuidKind {
    uint32_t id;
    uint8_t guid[16];
    uint32_t kind;
};
GUILD_RECV(GuildMsgGuidKind, kRecv291);
// 4 bytes of id, 248 bytes of text (124 units of two bytes) and five words make 272. The unused
// word keeps offlineMinutes and its followers in place.
struct GuildMsgMember {
    uint32_t id;
    char16_t name[20], charName[20], name3[20], note[64];
    uint32_t unused, offlineMinutes, value, status, rank;
};
GUILD_RECV(GuildMsgMember, kRecv294);
// Serves 295, 296 and 297, whose field lists are alike. The one check against 295 speaks for the
// others only as long as they stay so.
struct GuildMsgName {
    uint32_t id;
    char16_t name[20];
};
GUILD_RECV(GuildMsgName, kRecv295);
struct GuildMsgNote {
    uint32_t id, unused;
    char16_t note[64];
};
GUILD_RECV(GuildMsgNote, kRecv298);
struct GuildMsgAnnouncement {
    uint32_t id;
    char16_t text[256];
    char16_t author[20];
};
GUILD_RECV(GuildMsgAnnouncement, kRecv302);

// ---- send field lists and records -----------------------------------------------------------------------
constexpr MsgField kSend178[] = {178, U32, MsgFieldString(20)};
// Each send list has the caller's cookie as its first field, so each send record begins with id
// and cookie.
constexpr MsgField kSend179[] = {179, U32, MsgFieldString(20)};
constexpr MsgField kSend180[] = {180, U32, MsgFieldString(32), U8};
constexpr MsgField kSend181[] = {181, U32, GUID, U8};
constexpr MsgField kSend182[] = {182, U32, GUID, U8};
constexpr MsgField kSend183[] = {183, U32, MsgFieldString(20)};
constexpr MsgField kSend184[] = {184, U32, U16};
constexpr MsgField kSend185[] = {185, U32, MsgFieldString(20)};
constexpr MsgField kSend186[] = {186, U32};
constexpr MsgField kSend187[] = {187, U32};
constexpr MsgField kSend188[] = {188, U32, MsgFieldString(20)};
constexpr MsgField kSend189[] = {189, U32, MsgFieldString(256)};
constexpr MsgField kSend190[] = {190, U32, U8, MsgFieldString(32)};

// For 186 and 187, which carry nothing beyond the cookie.
struct GuildSendCookie {
    uint32_t id, cookie;
};
GUILD_SEND(GuildSendCookie, kSend186);
// For 178, 179, 183, 185 and 188, all built by SendName.
struct GuildSendName {
    uint32_t id, cookie;
    char16_t name[20];
};
GUILD_SEND(GuildSendName, kSend178);
struct GuildSendInvite {
    uint32_t id, cookie;
    char16_t name[32];
    uint32_t kind;
};
GUILD_SEND(GuildSendInvite, kSend180);
// For 181 and 182, which differ only in the id.
struct GuildSendInvitation {
    uint32_t id, cookie;
    uint8_t guid[16];
    uint32_t kind;
};
GUILD_SEND(GuildSendInvitation, kSend181);
struct GuildSendValue {
    uint32_t id, cookie, value;
};
GUILD_SEND(GuildSendValue, kSend184);
struct GuildSendText {
    uint32_t id, cookie;
    char16_t text[256];
};
GUILD_SEND(GuildSendText, kSend189);
// Here kind stands before the name, while GuildSendInvite has it after. Both records are 76 bytes,
// so the size check alone would not catch a mix-up.
struct GuildSendCancel {
    uint32_t id, cookie, kind;
    char16_t name[32];
};
GUILD_SEND(GuildSendCancel, kSend190);

#undef GUILD_RECV
#undef GUILD_SEND

// ---- handlers ---------------------------------------------------------------------------------------
uint32_t On277(const void* r, void*) {
    // Copies the record into a typed local. The guid pointer passed on leads into that local, so
    // it is good only for the duration of the call.
    const GuildMsgAlliance m = MsgRecordAs<GuildMsgAlliance>(r);
    // The handlers have to return a number while the operations return nothing, so the comma
    // operator runs the call and then yields 1. A message whose content is refused further down
    // still returns 1.
    return GuildCliOnAllianceAdd(m.index, m.guid, m.rank, m.value), 1;
}
uint32_t On278(const void* r, void*) {
    return GuildCliOnAllianceRemove(MsgRecordAs<GuildMsgGuid>(r).guid), 1;
}
uint32_t On279(const void* r, void*) {
    const GuildMsgOwn m = MsgRecordAs<GuildMsgOwn>(r);
    return GuildCliOnOwnGuild(m.index, m.guid, m.rank), 1;
}
// One body for two messages: the rows bind 280 to the false version and 304 to the true one.
template <bool FULL>
uint32_t OnLeft(const void*, void*) {
    return GuildCliOnOwnGuildLeft(FULL), 1;
}
uint32_t On281(const void* r, void*) {
    const GuildMsgHolder m = MsgRecordAs<GuildMsgHolder>(r);
    // Starts from zeros and is then filled member by member, so anything GuildHolder has beyond
    // these is zero.
    GuildHolder h = {};
    h.value = m.value;
    h.side = m.side;
    h.number = m.number;
    StrCopy(h.guildName, m.guildName, 32);
    // The wire tag has room for six units, but the copy is bounded to five, as in the module's own
    // records.
    StrCopy(h.tag, m.tag, 5);
    MemCopy(h.cape, m.cape, sizeof(h.cape));
    h.locationId = m.locationId;
    return GuildCliOnHolder(h), 1;
}
uint32_t On282(const void* r, void*) {
    const GuildMsgTwo m = MsgRecordAs<GuildMsgTwo>(r);
    return GuildCliOnHoldersDone(m.a, m.b), 1;
}
uint32_t On283(const void*, void*) {
    return GuildCliOnFirstLoad(), 1;
}
uint32_t On284(const void* r, void*) {
    return GuildCliOnRank(MsgRecordAs<GuildMsgWord>(r).value), 1;
}
// Bound to 285, 292 and 303. It passes m.id along because the record looks the same for all three.
uint32_t OnNumber(const void* r, void*) {
    const GuildMsgTwo m = MsgRecordAs<GuildMsgTwo>(r);
    return GuildCliOnNumber(m.id, m.a, m.b), 1;
}
uint32_t On286(const void* r, void*) {
    const GuildMsgEvent m = MsgRecordAs<GuildMsgEvent>(r);
    return GuildCliOnEvent(m.value, m.text), 1;
}
uint32_t On287(const void* r, void*) {
    const GuildMsgInfo m = MsgRecordAs<GuildMsgInfo>(r);
    // Filled by position, so it depends on the member order of GuildCliInfo. The braces stand for
    // the cape, which is an array and is copied in the next step; the zeros are the numbers this
    // message lacks.
    GuildCliInfo info = {m.index, m.guid, m.name, m.tag, m.status, GUILD_TERRITORY_UNKNOWN, {}, m.faction,
                         m.factionPoints, 0, 0, 0, m.flags};
    MemCopy(info.cape, m.cape, sizeof(info.cape));
    return GuildCliOnInfo(info, false), 1;
}
uint32_t On288(const void* r, void*) {
    const GuildMsgFullInfo m = MsgRecordAs<GuildMsgFullInfo>(r);
    // number1, number2 and number3 are picked by name, which undoes the reversed wire order.
    GuildCliInfo info = {m.index,   m.guid,          m.name,    m.tag,     m.status,  m.territory, {},
                         m.faction, m.factionPoints, m.number1, m.number2, m.number3, m.flags};
    MemCopy(info.cape, m.cape, sizeof(info.cape));
    return GuildCliOnInfo(info, true), 1;
}
uint32_t On289(const void* r, void*) {
    const GuildMsgThree m = MsgRecordAs<GuildMsgThree>(r);
    return GuildCliOnFaction(m.a, m.b, m.c), 1;
}
uint32_t On290(const void* r, void*) {
    const GuildMsgInvitation m = MsgRecordAs<GuildMsgInvitation>(r);
    return GuildCliOnInvitation(m.guid, m.guildName, m.tag, m.inviterName, m.value1, m.value2, m.kind), 1;
}
uint32_t On291(const void* r, void*) {
    const GuildMsgGuidKind m = MsgRecordAs<GuildMsgGuidKind>(r);
    return GuildCliOnInvitationRemove(m.guid, m.kind), 1;
}
uint32_t On293(const void* r, void*) {
    const GuildMsgTwo m = MsgRecordAs<GuildMsgTwo>(r);
    return GuildCliOnStatus(m.a, m.b), 1;
}
// Hands over each field except m.unused.
uint32_t On294(const void* r, void*) {
    const GuildMsgMember m = MsgRecordAs<GuildMsgMember>(r);
    return GuildCliOnMember(m.name, m.charName, m.name3, m.note, m.offlineMinutes, m.value, m.status, m.rank), 1;
}
uint32_t On295(const void* r, void*) {
    const GuildMsgName m = MsgRecordAs<GuildMsgName>(r);
    return GuildCliOnMemberRemove(m.name), 1;
}
uint32_t On296(const void* r, void*) {
    const GuildMsgName m = MsgRecordAs<GuildMsgName>(r);
    return GuildCliOnUpdateCharName(m.name), 1;
}
uint32_t On297(const void* r, void*) {
    const GuildMsgName m = MsgRecordAs<GuildMsgName>(r);
    return GuildCliOnUpdateApply(m.name), 1;
}
uint32_t On298(const void* r, void*) {
    const GuildMsgNote m = MsgRecordAs<GuildMsgNote>(r);
    return GuildCliOnUpdateNote(m.note), 1;
}
// The first word is offlineMinutes and the second the status, the reverse of their order in
// MemberUpdate.
uint32_t On299(const void* r, void*) {
    const GuildMsgTwo m = MsgRecordAs<GuildMsgTwo>(r);
    return GuildCliOnUpdateStatus(m.a, m.b), 1;
}
uint32_t On300(const void* r, void*) {
    return GuildCliOnUpdateRank(MsgRecordAs<GuildMsgWord>(r).value), 1;
}
uint32_t On301(const void* r, void*) {
    return GuildCliOnHomeMap(MsgRecordAs<GuildMsgWord>(r).value), 1;
}
uint32_t On302(const void* r, void*) {
    const GuildMsgAnnouncement m = MsgRecordAs<GuildMsgAnnouncement>(r);
    return GuildCliOnAnnouncement(m.text, m.author), 1;
}
uint32_t On305(const void* r, void*) {
    const GuildMsgTwo m = MsgRecordAs<GuildMsgTwo>(r);
    return GuildCliOnResult(m.a, m.b), 1;
}
uint32_t On306(const void* r, void*) {
    return GuildCliOnValue306(MsgRecordAs<GuildMsgWord>(r).value), 1;
}
uint32_t On307(const void*, void*) {
    // Without a context nothing is announced, but the message still counts as handled.
    if (GuildCliGetContext())
        FrameBroadcastMessage(UI_MSG_GUILD_307, nullptr, nullptr);
    return 1;
}

// Each row joins a field list to its handler. The handler casts the record to one particular
// struct, so pairing a list with the wrong handler would misread memory with no complaint from the
// type system.
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv277, On277),         MsgDescMake(kRecv278, On278),         MsgDescMake(kRecv279, On279),
    MsgDescMake(kRecv280, OnLeft<false>), MsgDescMake(kRecv281, On281),         MsgDescMake(kRecv282, On282),
    MsgDescMake(kRecv283, On283),         MsgDescMake(kRecv284, On284),         MsgDescMake(kRecv285, OnNumber),
    MsgDescMake(kRecv286, On286),         MsgDescMake(kRecv287, On287),         MsgDescMake(kRecv288, On288),
    MsgDescMake(kRecv289, On289),         MsgDescMake(kRecv290, On290),         MsgDescMake(kRecv291, On291),
    MsgDescMake(kRecv292, OnNumber),      MsgDescMake(kRecv293, On293),         MsgDescMake(kRecv294, On294),
    MsgDescMake(kRecv295, On295),         MsgDescMake(kRecv296, On296),         MsgDescMake(kRecv297, On297),
    MsgDescMake(kRecv298, On298),         MsgDescMake(kRecv299, On299),         MsgDescMake(kRecv300, On300),
    MsgDescMake(kRecv301, On301),         MsgDescMake(kRecv302, On302),         MsgDescMake(kRecv303, OnNumber),
    MsgDescMake(kRecv304, OnLeft<true>),  MsgDescMake(kRecv305, On305),         MsgDescMake(kRecv306, On306),
    MsgDescMake(kRecv307, On307),
};
// 307 - 277 + 1 = 31. This catches a forgotten or added row but not two rows in the wrong order.
static_assert(sizeof(kRecvRows) / sizeof(kRecvRows[0]) == 31, "receive rows 277 to 307");

// Outgoing rows have no handler; they only describe how a record is packed.
const MsgDesc kSendRows[] = {
    MsgDescMake(kSend178), MsgDescMake(kSend179), MsgDescMake(kSend180), MsgDescMake(kSend181), MsgDescMake(kSend182),
    MsgDescMake(kSend183), MsgDescMake(kSend184), MsgDescMake(kSend185), MsgDescMake(kSend186), MsgDescMake(kSend187),
    MsgDescMake(kSend188), MsgDescMake(kSend189), MsgDescMake(kSend190),
};
static_assert(sizeof(kSendRows) / sizeof(kSendRows[0]) == 13, "send rows 178 to 190");

const GcGameModuleRows kGuildRows = {kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                                     sizeof(kRecvRows) / sizeof(kRecvRows[0])};

// Null until GuildCliSetSendObserver installs one, and passing null there switches it off again.
void (*s_guildSendObserver)(uint32_t bytes, const void* record);

template <class T>
void SendRecord(const T& record) {
    // The observer is called first and regardless of the connection, so it sees requests even when
    // there is nothing to send them on. Locally refused requests never get here.
    if (s_guildSendObserver)
        s_guildSendObserver(sizeof(record), &record);
    // Without a game connection the record is dropped silently, and the caller gets no result for
    // its cookie.
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, sizeof(record), &record);
}

// Answers a request locally through UI_MSG_GUILD_RESULT. The cookie lets the asker match the
// answer to its request.
void Refuse(uint32_t cookie, uint32_t result) {
    const uint32_t payload[2] = {cookie, result};
    FrameBroadcastMessage(UI_MSG_GUILD_RESULT, payload, nullptr);
}

// Whether the player's rank passes a gate (the player's rank above `above`); a failed
// gate is answered with GUILD_RESULT_RANK. Without a context nothing happens at all.
bool Gate(uint32_t above, uint32_t cookie) {
    GuildCliContext* c = GuildCliGetContext();
    if (!c)
        return false;
    // The limit itself does not pass: with above = 3 a player of rank 3 is refused, and ranks 4
    // and 5 go through.
    if (c->playerRank > above)
        return true;
    Refuse(cookie, GUILD_RESULT_RANK);
    return false;
}

void SendName(uint32_t id, uint32_t above, const char16_t* name, uint32_t cookie) {
    if (!Gate(above, cookie))
        return;
    // The empty braces zero the whole name buffer, so no leftover stack content follows the
    // terminator in the record.
    GuildSendName r = {id, cookie, {}};
    // A null name is sent as an empty string. Only the rank is checked here, not whether the name
    // is in the roster.
    StrCopy(r.name, name ? name : u"", 20);
    SendRecord(r);
}

// No rank gate, because an invitation is addressed to the player, who need not have a rank in any
// guild.
void SendInvitation(uint32_t id, uint32_t invitationId, uint32_t cookie) {
    // Tested apart from the lookup, since GuildCliGetInvitation returns null in both cases:
    // without a context nothing happens, while an unknown id is answered with a result.
    if (!GuildCliGetContext())
        return;
    const GuildInvitation* inv = GuildCliGetInvitation(invitationId);
    if (!inv) {
        Refuse(cookie, GUILD_RESULT_NO_INVITATION);
        return;
    }
    // The client's own id means nothing outside this process, so the request carries the guid and
    // kind of the stored invitation. The invitation stays in the list until a message removes it.
    GuildSendInvitation r = {id, cookie, {}, inv->kind};
    MemCopy(r.guid, inv->guid, 16);
    SendRecord(r);
}

} // namespace

const GcGameModuleRows* GuildCliGetRows() {
    return &kGuildRows;
}

void GuildCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_guildSendObserver = observer;
}

// ---- requests -------------------------------------------------------------------------------------------
void GuildCliRequestDemote(const char16_t* name, uint32_t cookie) {
    // The second argument is the rank the player must exceed, so only rank 5 may send this.
    SendName(178, 4, name, cookie);
}

void GuildCliRequestPassLeadership(const char16_t* name, uint32_t cookie) {
    SendName(179, 4, name, cookie); // ranks end at 5: above 4 is 5
}

void GuildCliRequestInvite(const char16_t* name, uint32_t kind, uint32_t cookie) {
    // The gate depends on what is offered: kind 0 takes a rank above 4, any other kind a rank
    // above 3. A player of rank 4 can therefore send kind 1 but not kind 0.
    if (!Gate(kind == 0 ? 4 : 3, cookie))
        return;
    GuildSendInvite r = {180, cookie, {}, kind};
    StrCopy(r.name, name ? name : u"", 32);
    SendRecord(r);
}

void GuildCliRequestAcceptInvite(uint32_t invitationId, uint32_t cookie) {
    SendInvitation(181, invitationId, cookie);
}

void GuildCliRequestDeclineInvite(uint32_t invitationId, uint32_t cookie) {
    SendInvitation(182, invitationId, cookie);
}

void GuildCliRequestRemoveGuest(const char16_t* name, uint32_t cookie) {
    // Open to ranks 4 and 5, like the kick and the promotion.
    SendName(183, 3, name, cookie);
}

void GuildCliRequestAllianceRemove(uint32_t value, uint32_t cookie) {
    // The field is 16 bits wide on the wire, so the higher bits are cut off here: 0x10005 goes out
    // as 5.
    if (Gate(4, cookie))
        SendRecord(GuildSendValue{184, cookie, value & 0xFFFF});
}

void GuildCliRequestKick(const char16_t* name, uint32_t cookie) {
    SendName(185, 3, name, cookie);
}

void GuildCliRequestLeave(uint32_t cookie) {
    // Open to any rank.
    if (GuildCliGetContext())
        SendRecord(GuildSendCookie{186, cookie});
}

void GuildCliRequestLeaveAlliance(uint32_t cookie) {
    GuildCliContext* c = GuildCliGetContext();
    if (!c)
        return;
    // The leading guild cannot leave its own alliance: nothing is sent, no result follows.
    if (GuildCliOwnLeadsAlliance(c))
        return;
    // Reached only with a context and when the own guild does not lead. Like leaving the guild, it
    // asks for no rank.
    SendRecord(GuildSendCookie{187, cookie});
}

void GuildCliRequestPromote(const char16_t* name, uint32_t cookie) {
    SendName(188, 3, name, cookie);
}

void GuildCliRequestSetAnnouncement(const char16_t* text, uint32_t cookie) {
    if (!Gate(3, cookie))
        return;
    GuildSendText r = {189, cookie, {}};
    // At most 256 units, the size of the wire field. A null text sends an empty announcement.
    StrCopy(r.text, text ? text : u"", 256);
    SendRecord(r);
}

void GuildCliRequestCancelInvite(const char16_t* name, uint32_t kind, uint32_t cookie) {
    // A rank above 3 is enough for every kind, so a player of rank 4 may cancel a kind 0
    // invitation that GuildCliRequestInvite would not let them send.
    if (!Gate(3, cookie))
        return;
    // The third value is the kind, following the order of this record and not that of
    // GuildSendInvite.
    GuildSendCancel r = {190, cookie, kind, {}};
    StrCopy(r.name, name ? name : u"", 32);
    SendRecord(r);
}
