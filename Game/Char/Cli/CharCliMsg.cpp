// CharCliMsg: the character client's rows on the game protocol: the field lists of the
// messages it receives, the host record each decodes into, and one-line handlers that
// hand the fields to the module's operations.
//
// The records are host records (32-bit words, strings as terminated char16_t arrays,
// counted areas at their maximum), never casts of wire bytes; each record's size is
// checked against the size the message layer computes from its field list.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
constexpr MsgField W32 = MSG_DWORD;

#define CHAR_RECORD(record, list)                                                                                      \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")

// 61 agent removed
constexpr MsgField kRecv61[] = {61, W32};
struct CharMsgAgentRemove {
    uint32_t id, agent;
};
CHAR_RECORD(CharMsgAgentRemove, kRecv61);

// 85 NPC class
constexpr MsgField kRecv85[] = {85, U32, U32, U32, U32, U32, U32, U8, U8, MsgFieldString(8)};
struct CharMsgNpcClass {
    uint32_t id, classIndex;
    uint32_t words[5]; // A, B, model, appearance, flags
    uint32_t primary, level;
    char16_t name[8];
};
CHAR_RECORD(CharMsgNpcClass, kRecv85);

// 86 NPC class composites
constexpr MsgField kRecv86[] = {86, U32, MsgFieldArraySize(MONSTER_COMPOSITE_MAX_DWORDS, 2), MSG_ARRAY};
struct CharMsgNpcComposites {
    uint32_t id, classIndex, count;
    uint32_t ids[MONSTER_COMPOSITE_MAX_DWORDS];
};
CHAR_RECORD(CharMsgNpcComposites, kRecv86);

// 87 player announced by name
constexpr MsgField kRecv87[] = {87, U32, MsgFieldString(32)};
struct CharMsgPlayerAnnounce {
    uint32_t id, player;
    char16_t name[32];
};
CHAR_RECORD(CharMsgPlayerAnnounce, kRecv87);

// 88 player info
constexpr MsgField kRecv88[] = {88, U32, W32, U32, U8, U32, U32, MsgFieldString(32)};
struct CharMsgPlayerInfo {
    uint32_t id, player, agent, appearance, secondary, flags, unused;
    char16_t name[32];
};
CHAR_RECORD(CharMsgPlayerInfo, kRecv88);

// 89 player removed
constexpr MsgField kRecv89[] = {89, U32};
struct CharMsgPlayerRemove {
    uint32_t id, player;
};
CHAR_RECORD(CharMsgPlayerRemove, kRecv89);

// 153 per-agent model override
constexpr MsgField kRecv153[] = {153, W32, U32};
struct CharMsgAgentModel {
    uint32_t id, agent, model;
};
CHAR_RECORD(CharMsgAgentModel, kRecv153);

// 154 per-agent name
constexpr MsgField kRecv154[] = {154, W32, MsgFieldString(32)};
struct CharMsgAgentName {
    uint32_t id, agent;
    char16_t name[32];
};
CHAR_RECORD(CharMsgAgentName, kRecv154);

// 169 display record
constexpr MsgField kRecv169[] = {169, W32, U32, U32};
struct CharMsgDisplay {
    uint32_t id, agent, token, classId;
};
CHAR_RECORD(CharMsgDisplay, kRecv169);

// 173 class override
constexpr MsgField kRecv173[] = {173, W32, U32};
struct CharMsgClassOverride {
    uint32_t id, agent, npc;
};
CHAR_RECORD(CharMsgClassOverride, kRecv173);

// 174 controlled character's name
constexpr MsgField kRecv174[] = {174, MsgFieldString(32)};
struct CharMsgControlledName {
    uint32_t id;
    char16_t name[32];
};
CHAR_RECORD(CharMsgControlledName, kRecv174);

// 175 group owner and value
constexpr MsgField kRecv175[] = {175, U16, U8};
struct CharMsgGroupOwner {
    uint32_t id, player, value;
};
CHAR_RECORD(CharMsgGroupOwner, kRecv175);

// 176 group change
constexpr MsgField kRecv176[] = {176, U16, U16};
struct CharMsgGroupChange {
    uint32_t id, player, leader;
};
CHAR_RECORD(CharMsgGroupChange, kRecv176);

// 241 team token
constexpr MsgField kRecv241[] = {241, U32};
struct CharMsgTeamToken {
    uint32_t id, token;
};
CHAR_RECORD(CharMsgTeamToken, kRecv241);

// 243 player value
constexpr MsgField kRecv243[] = {243, U16, U32};
struct CharMsgPlayerValue {
    uint32_t id, player, value;
};
CHAR_RECORD(CharMsgPlayerValue, kRecv243);

// 63 (sent) a turn {f32 angle, f32 rate factor}, each as its 32 bits
constexpr MsgField kSend63[] = {63, U32, U32};
struct CharMsgTurn {
    uint32_t id, angle, factor;
};
CHAR_RECORD(CharMsgTurn, kSend63);

#undef CHAR_RECORD

template <class T>
const T& As(const void* record) {
    return *(const T*)record;
}

uint32_t On61(const void* r, void*) {
    return CharCliAgentRemove(As<CharMsgAgentRemove>(r).agent), 1;
}
uint32_t On85(const void* r, void*) {
    const CharMsgNpcClass& m = As<CharMsgNpcClass>(r);
    return CharCliNpcClassSet(m.classIndex, m.words, m.primary, m.level, m.name), 1;
}
uint32_t On86(const void* r, void*) {
    const CharMsgNpcComposites& m = As<CharMsgNpcComposites>(r);
    return CharCliNpcClassSetComposites(m.classIndex, m.count, m.ids), 1;
}
uint32_t On87(const void* r, void*) {
    return CharCliPlayerAnnounce(As<CharMsgPlayerAnnounce>(r).player, As<CharMsgPlayerAnnounce>(r).name), 1;
}
uint32_t On88(const void* r, void*) {
    const CharMsgPlayerInfo& m = As<CharMsgPlayerInfo>(r);
    return CharCliPlayerInfo(m.player, m.agent, m.appearance, m.secondary, m.flags, m.name), 1;
}
uint32_t On89(const void* r, void*) {
    return CharCliPlayerRemove(As<CharMsgPlayerRemove>(r).player), 1;
}
uint32_t On153(const void* r, void*) {
    return CharCliAgentSetModel(As<CharMsgAgentModel>(r).agent, As<CharMsgAgentModel>(r).model), 1;
}
uint32_t On154(const void* r, void*) {
    return CharCliAgentSetName(As<CharMsgAgentName>(r).agent, As<CharMsgAgentName>(r).name), 1;
}
uint32_t On169(const void* r, void*) {
    const CharMsgDisplay& m = As<CharMsgDisplay>(r);
    return CharCliDisplayAdd(m.agent, m.token, m.classId), 1;
}
uint32_t On173(const void* r, void*) {
    return CharCliAgentSetClassOverride(As<CharMsgClassOverride>(r).agent, As<CharMsgClassOverride>(r).npc), 1;
}
uint32_t On174(const void* r, void*) {
    return CharCliSetControlledName(As<CharMsgControlledName>(r).name), 1;
}
uint32_t On175(const void* r, void*) {
    return CharCliPlayerSetGroupOwner(As<CharMsgGroupOwner>(r).player, As<CharMsgGroupOwner>(r).value), 1;
}
uint32_t On176(const void* r, void*) {
    return CharCliPlayerSetLeader(As<CharMsgGroupChange>(r).player, As<CharMsgGroupChange>(r).leader), 1;
}
uint32_t On241(const void* r, void*) {
    return CharCliSetTeamToken(As<CharMsgTeamToken>(r).token), 1;
}
uint32_t On243(const void* r, void*) {
    return CharCliPlayerSetValue(As<CharMsgPlayerValue>(r).player, As<CharMsgPlayerValue>(r).value), 1;
}

const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv61, On61),   MsgDescMake(kRecv85, On85),   MsgDescMake(kRecv86, On86),
    MsgDescMake(kRecv87, On87),   MsgDescMake(kRecv88, On88),   MsgDescMake(kRecv89, On89),
    MsgDescMake(kRecv153, On153), MsgDescMake(kRecv154, On154), MsgDescMake(kRecv169, On169),
    MsgDescMake(kRecv173, On173), MsgDescMake(kRecv174, On174), MsgDescMake(kRecv175, On175),
    MsgDescMake(kRecv176, On176), MsgDescMake(kRecv241, On241), MsgDescMake(kRecv243, On243),
};

const MsgDesc kSendRows[] = {MsgDescMake(kSend63)};

const GcGameModuleRows kRows = {kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                                sizeof(kRecvRows) / sizeof(kRecvRows[0])};

void (*s_charSendObserver)(uint32_t bytes, const void* record);

} // namespace

void CharCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_charSendObserver = observer;
}

void CharCliSend(uint32_t bytes, const void* record) {
    if (s_charSendObserver)
        s_charSendObserver(bytes, record);
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, bytes, record);
}

const GcGameModuleRows* CharCliGetRows() {
    return &kRows;
}
