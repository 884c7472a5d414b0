// MissionCliMsg: the mission client's rows on the game protocol: the field lists of the
// 68 messages it receives (365 to 432) and the 15 it sends (135 to 149), the host
// records the messages of its own handlers decode into, the one-line handlers and the
// senders.
//
// Records are host records (32-bit words, strings as terminated char16_t arrays,
// counted areas at their maximum), never casts of wire bytes; each record's size is
// checked against the size the message layer computes from its field list. Bytes the
// client only passes on (message 391's) travel unchanged.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>

namespace {

// U8, U16 and U32 give the width on the wire in bytes. In the host record each of them fills one
// full 32-bit word, so {365, U8} decodes to 8 bytes: the id word and the value word.
constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
constexpr MsgField W32 = MSG_DWORD;
// One F32X2 field fills two consecutive floats in the record, the x and y of messages 404 and 419.
constexpr MsgField F32X2 = MSG_VEC2;

// Stops the build when a record and its field list differ in total size. Only the sum is compared,
// so two words swapped inside a record still pass; the member order must be kept in step with the
// list by hand.
#define MISSION_RECV(record, list)                                                                                     \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")
// The same check against the send limit on field bytes, which is a separate constant from the
// receive limit.
#define MISSION_SEND(record, list)                                                                                     \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_SEND_MAX_FIELD_BYTES), #record " matches its fields")

// ---- receive field lists, in the table's order ------------------------------------------------------
constexpr MsgField kRecv365[] = {365, U8};
constexpr MsgField kRecv366[] = {366};
constexpr MsgField kRecv367[] = {367};
// Messages 368 and 371 decode into the same MissionRecTourn, so their fields are written once here
// and cannot drift apart. A change to this list needs the same change in that record.
#define MISSION_TOURNAMENT_FIELDS                                                                                      \
    U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, U16, U16, U32, U8, U8, U32, U8
constexpr MsgField kRecv368[] = {368, MISSION_TOURNAMENT_FIELDS};
constexpr MsgField kRecv369[] = {369, U32};
constexpr MsgField kRecv370[] = {370, U32};
constexpr MsgField kRecv371[] = {371, MISSION_TOURNAMENT_FIELDS};
#undef MISSION_TOURNAMENT_FIELDS
// Must stay identical to the list of 374, since both decode into MissionRecChallenge.
constexpr MsgField kRecv372[] = {372, U32, U16, U8, MsgFieldString(64)};
constexpr MsgField kRecv373[] = {373, U32, U16};
constexpr MsgField kRecv374[] = {374, U32, U16, U8, MsgFieldString(64)};
constexpr MsgField kRecv375[] = {375, U16, MsgFieldString(64), MsgFieldString(6), U16, U8, U8, U8, U8, U16, U16,
                                 U8,  U8,  U8,  U8,  U16, U16, U32, U32, U32, U8};
constexpr MsgField kRecv376[] = {376, U32, U16, U8};
constexpr MsgField kRecv377[] = {377, U8};
constexpr MsgField kRecv378[] = {378};
constexpr MsgField kRecv379[] = {379, U8, U8, U8, U8};
constexpr MsgField kRecv380[] = {380, MsgFieldString(20)};
constexpr MsgField kRecv381[] = {381};
constexpr MsgField kRecv382[] = {382, U32};
constexpr MsgField kRecv383[] = {383, MsgFieldString(122), U8, U32, U32};
constexpr MsgField kRecv384[] = {384, U32};
constexpr MsgField kRecv385[] = {385, MsgFieldString(122), U8};
constexpr MsgField kRecv386[] = {386, MsgFieldString(128), U32};
constexpr MsgField kRecv387[] = {387, MsgFieldString(128), MsgFieldString(256)};
constexpr MsgField kRecv388[] = {388, MsgFieldString(128), U32};
constexpr MsgField kRecv389[] = {389};
constexpr MsgField kRecv390[] = {390, U32};
// The last two entries describe one counted area: in the record they become a count word and then
// the full 1024 bytes. The whole record is 4 + 16 + 40 + 4 + 4 + 1024 = 1092 bytes.
constexpr MsgField kRecv391[] = {391, MsgFieldBlob(16), MsgFieldString(20), U16, MsgFieldArraySize(1024, 0), MSG_ARRAY};
constexpr MsgField kRecv392[] = {392};
constexpr MsgField kRecv393[] = {393};
constexpr MsgField kRecv394[] = {394, U32};
constexpr MsgField kRecv395[] = {395, U8};
constexpr MsgField kRecv396[] = {396, U16};
constexpr MsgField kRecv397[] = {397};
constexpr MsgField kRecv398[] = {398, U16, U16, U32};
constexpr MsgField kRecv399[] = {399, U8, U32};
constexpr MsgField kRecv400[] = {400, U16};
constexpr MsgField kRecv401[] = {401, U16, U8, U8, U8, U32, MsgFieldString(64), MsgFieldStruct(8), MsgFieldString(20)};
constexpr MsgField kRecv402[] = {402, U16, U8};
constexpr MsgField kRecv403[] = {403, U8};
constexpr MsgField kRecv404[] = {404, U32, F32X2, U16, U8, U8, MsgFieldBlob(8)};
constexpr MsgField kRecv405[] = {405, MsgFieldArraySize(1024, 0), MSG_ARRAY};
constexpr MsgField kRecv406[] = {406, U8, U16, U32};
constexpr MsgField kRecv407[] = {407, U8};
// These six fields are also the first six of message 419, which joins and starts the map load in
// one message. A change to the join fields has to be made in both lists.
constexpr MsgField kRecv408[] = {408, W32, U16, U8, U32, U8, U8};
constexpr MsgField kRecv409[] = {409, U32, U32};
constexpr MsgField kRecv410[] = {410, U16};
constexpr MsgField kRecv411[] = {411, MsgFieldString(122)};
constexpr MsgField kRecv412[] = {412, U32, U16, U16, U8, U8, U8, MsgFieldStruct(2), U8, U8, U8, U8, U8, U8, U8, U16,
                                 U8,  MsgFieldString(48)};
constexpr MsgField kRecv413[] = {413};
constexpr MsgField kRecv414[] = {414, MsgFieldStruct(16), U16, U32};
constexpr MsgField kRecv415[] = {415, U8, MsgFieldString(122), MsgFieldString(122), U8, U32, U32, U32, U32};
constexpr MsgField kRecv416[] = {416, U8};
constexpr MsgField kRecv417[] = {417, U8, U8, U32, U32, U32, U32};
constexpr MsgField kRecv418[] = {418, U8, MsgFieldString(122), MsgFieldString(122)};
// The six join fields of 408, then the map fields of 404, with the character name placed before
// the eight time bytes.
constexpr MsgField kRecv419[] = {419, W32, U16, U8, U32, U8, U8, U32, F32X2, U16, U8, U8, MsgFieldString(20),
                                 MsgFieldBlob(8)};
constexpr MsgField kRecv420[] = {420, MsgFieldBlob(24), U32, U8, U16, U8, U32};
constexpr MsgField kRecv421[] = {421, U8,  U8, U32, MsgFieldString(122), U32, MsgFieldString(122),
                                 U32, U8,  U8};
constexpr MsgField kRecv422[] = {422, U8};
constexpr MsgField kRecv423[] = {423, U8, U32};
constexpr MsgField kRecv424[] = {424, U8, U32};
constexpr MsgField kRecv425[] = {425, U8};
constexpr MsgField kRecv426[] = {426, U32};
constexpr MsgField kRecv427[] = {427, U16, U32, U32, MsgFieldString(20)};
constexpr MsgField kRecv428[] = {428, U16, U32, U8, U8, U8, MsgFieldString(20)};
constexpr MsgField kRecv429[] = {429, U16, U8, U8, U8, U8, U8, U16, U8, U32, U32, MsgFieldString(32), MsgFieldString(6)};
constexpr MsgField kRecv430[] = {430, MsgFieldString(122)};
constexpr MsgField kRecv431[] = {431, U32};
constexpr MsgField kRecv432[] = {432, U16, U8, U32};

// ---- the records of this module's own handlers ----------------------------------------------------------
struct MissionMsgWord {
    // Serves the local handlers whose message has a single integer field. U8, U16 and U32 each
    // widen to one word, so the size check on 365 holds for lists such as {400, U16} and {426,
    // U32} too.
    uint32_t id, value;
};
MISSION_RECV(MissionMsgWord, kRecv365);
struct MissionMsgChapters {
    // The words arrive in the order A, B, C, D, while the context keeps its masks as C, D, A, B.
    // They are handed on as four separate arguments, so this record must never be copied straight
    // over chapterMask.
    uint32_t id, a, b, c, d;
};
MISSION_RECV(MissionMsgChapters, kRecv379);
struct MissionMsgName {
    uint32_t id;
    char16_t name[20];
};
MISSION_RECV(MissionMsgName, kRecv380);
struct MissionMsg391 {
    // The data area keeps its full 1024 bytes whatever the message carried; count tells how many
    // of them belong to it.
    uint32_t id;
    uint8_t head[16];
    char16_t name[20];
    uint32_t value;
    uint32_t count;
    uint8_t data[1024];
};
MISSION_RECV(MissionMsg391, kRecv391);
struct MissionMsgFade {
    uint32_t id, tagA, tagB, milliseconds;
};
MISSION_RECV(MissionMsgFade, kRecv398);
struct MissionMsgMapChange {
    // The time is held as bytes so that the record needs only 4-byte alignment. It starts at
    // offset 28 and the record ends at 36; an 8-byte aligned integer would move to offset 32, grow
    // the record to 40 and fail the size check.
    uint32_t id, mapFile;
    float x, y;
    uint32_t plane, facing, spawn;
    uint8_t serverTime[8];
};
MISSION_RECV(MissionMsgMapChange, kRecv404);
struct MissionMsgJoin {
    uint32_t id, player, mission, map, district, districtLanguage, observe;
};
MISSION_RECV(MissionMsgJoin, kRecv408);
struct MissionMsgTwoWords {
    uint32_t id, a, b;
};
MISSION_RECV(MissionMsgTwoWords, kRecv409);
struct MissionMsgText {
    uint32_t id;
    char16_t text[122];
};
MISSION_RECV(MissionMsgText, kRecv411);
struct MissionMsgJoinLoad {
    // The members up to observe match MissionMsgJoin. The sizes add up to 32 bytes of words, 8 of
    // floats, 12 of words, 40 of name and 8 of time, 100 in all.
    uint32_t id, player, mission, map, district, districtLanguage, observe, mapFile;
    float x, y;
    uint32_t plane, facing, spawn;
    char16_t name[20];
    uint8_t serverTime[8];
};
MISSION_RECV(MissionMsgJoinLoad, kRecv419);
struct MissionMsgRedirect {
    uint32_t id;
    // The address block comes before the words, as in the field list; with the id and the five
    // words after it the record is 4 + 24 + 20 = 48 bytes.
    uint8_t address[24];
    uint32_t key, territory, mission, instanceFlag, value;
};
MISSION_RECV(MissionMsgRedirect, kRecv420);
struct MissionMsg432 {
    uint32_t id, a, b, c;
};
MISSION_RECV(MissionMsg432, kRecv432);

// The parts' records (MissionCliParts.h).
MISSION_RECV(MissionRecWord, kRecv369);
MISSION_RECV(MissionRecWord, kRecv370);
MISSION_RECV(MissionRecTourn, kRecv368);
MISSION_RECV(MissionRecTourn, kRecv371);
MISSION_RECV(MissionRecChallenge, kRecv372);
MISSION_RECV(MissionRecChallenge, kRecv374);
MISSION_RECV(MissionRecTwo, kRecv373);
MISSION_RECV(MissionRecMatch, kRecv375);
MISSION_RECV(MissionRecThree, kRecv376);
MISSION_RECV(MissionRecWord, kRecv377);
MISSION_RECV(MissionRecWord, kRecv382);
MISSION_RECV(MissionRecClock, kRecv383);
MISSION_RECV(MissionRecWord, kRecv384);
MISSION_RECV(MissionRecClockText, kRecv385);
MISSION_RECV(MissionRecNamed, kRecv386);
MISSION_RECV(MissionRecNamedText, kRecv387);
MISSION_RECV(MissionRecNamed, kRecv388);
MISSION_RECV(MissionRecWord, kRecv390);
MISSION_RECV(MissionRecTwo, kRecv399);
MISSION_RECV(MissionRecFeat, kRecv401);
MISSION_RECV(MissionRecTwo, kRecv402);
MISSION_RECV(MissionRecBytes, kRecv405);
MISSION_RECV(MissionRecThree, kRecv406);
MISSION_RECV(MissionRecWord, kRecv407);
MISSION_RECV(MissionRecObserve, kRecv412);
MISSION_RECV(MissionRecStamps, kRecv414);
MISSION_RECV(MissionRecBar, kRecv415);
MISSION_RECV(MissionRecWord, kRecv416);
MISSION_RECV(MissionRecBarChange, kRecv417);
MISSION_RECV(MissionRecBarTexts, kRecv418);
MISSION_RECV(MissionRecScore, kRecv421);
MISSION_RECV(MissionRecWord, kRecv422);
MISSION_RECV(MissionRecTwo, kRecv423);
MISSION_RECV(MissionRecTwo, kRecv424);
MISSION_RECV(MissionRecTeamAccount, kRecv427);
MISSION_RECV(MissionRecTeam, kRecv428);
MISSION_RECV(MissionRecTeamGuild, kRecv429);
MISSION_RECV(MissionRecText, kRecv430);

// ---- send field lists and their records ---------------------------------------------------------------------
constexpr MsgField kSend135[] = {135};
constexpr MsgField kSend136[] = {136};
constexpr MsgField kSend137[] = {137};
constexpr MsgField kSend138[] = {138, MsgFieldString(20), MsgFieldBlob(8)};
constexpr MsgField kSend139[] = {139};
// The record carries both values as 32-bit words, but the wire gives the first two bytes and the
// second one byte. Callers must keep them within 65535 and 255.
constexpr MsgField kSend140[] = {140, U16, U8};
constexpr MsgField kSend141[] = {141, U32};
constexpr MsgField kSend142[] = {142};
constexpr MsgField kSend143[] = {143, MsgFieldBlob(16)};
constexpr MsgField kSend144[] = {144, U8, U8};
// This list has no record type of its own. The limit of 112 must agree with kMax in
// MissionCliSendKnownMissions, which builds the message by hand.
constexpr MsgField kSend145[] = {145, MsgFieldArraySize(112, 0), MSG_ARRAY};
constexpr MsgField kSend146[] = {146, U16};
constexpr MsgField kSend147[] = {147, U8};
constexpr MsgField kSend148[] = {148, U8};
constexpr MsgField kSend149[] = {149, U32, U16, U8};

struct MissionSendCreate {
    uint32_t id;
    char16_t name[20];
    uint8_t appearance[8];
};
MISSION_SEND(MissionSendCreate, kSend138);
struct MissionSendTwo {
    uint32_t id, a, b;
};
MISSION_SEND(MissionSendTwo, kSend140);
MISSION_SEND(MissionSendTwo, kSend144);
struct MissionSendOne {
    // Fits each message with one integer field. 148 has the same list as 147, so the check on 147
    // covers both.
    uint32_t id, value;
};
MISSION_SEND(MissionSendOne, kSend141);
MISSION_SEND(MissionSendOne, kSend146);
MISSION_SEND(MissionSendOne, kSend147);
struct MissionSendGuid {
    uint32_t id;
    uint8_t guid[16];
};
MISSION_SEND(MissionSendGuid, kSend143);
struct MissionSendThree {
    uint32_t id, a, b, c;
};
MISSION_SEND(MissionSendThree, kSend149);

#undef MISSION_RECV
#undef MISSION_SEND

// ---- handlers -----------------------------------------------------------------------------------------------
uint32_t On365(const void* r, void*) {
    // The comma expression makes the call first and then yields 1, the result that each handler in
    // this file returns, also for input it ignores.
    return MissionCliSetPlayerFlags(MsgRecordAs<MissionMsgWord>(r).value), 1;
}
uint32_t On379(const void* r, void*) {
    const MissionMsgChapters m = MsgRecordAs<MissionMsgChapters>(r);
    return MissionCliSetChapterMasks(m.a, m.b, m.c, m.d), 1;
}
uint32_t On380(const void* r, void*) {
    const MissionMsgName m = MsgRecordAs<MissionMsgName>(r);
    return MissionCliSetCharacterName(m.name), 1;
}
uint32_t OnNothing(const void*, void*) {
    return 1; // 389 walks the deferred list, which this client never fills; 396 has no effect
}
uint32_t On391(const void* r, void*) {
    // The broadcast payload points into this local copy for its name and data. Those pointers end
    // with the handler, so a listener that wants to keep either must copy it during the broadcast.
    const MissionMsg391 m = MsgRecordAs<MissionMsg391>(r);
    MissionCliMsg391 payload = {};
    MemCopy(payload.words, m.head, 16);
    payload.name = m.name;
    payload.value = m.value;
    // The number of bytes in use, not the size of the area: a message with 40 bytes of data gives
    // 40 here, although the record reserves 1024.
    payload.bytes = m.count;
    payload.data = m.data;
    FrameBroadcastMessage(UI_MSG_MISSION_391, &payload, nullptr);
    return 1;
}
uint32_t On392(const void*, void*) {
    return MissionCliServerFlag0(), 1;
}
uint32_t On393(const void*, void*) {
    // The empty message 137 goes out before the broadcast, so anything a listener sends in
    // response follows it on the connection.
    MissionCliSendEmpty(137);
    FrameBroadcastMessage(UI_MSG_MISSION_393, nullptr, nullptr);
    return 1;
}
uint32_t On394(const void* r, void*) {
    const uint32_t payload[1] = {MsgRecordAs<MissionMsgWord>(r).value};
    FrameBroadcastMessage(UI_MSG_MISSION_394, payload, nullptr);
    return 1;
}
uint32_t On395(const void* r, void*) {
    const uint32_t payload[1] = {MsgRecordAs<MissionMsgWord>(r).value};
    FrameBroadcastMessage(UI_MSG_MISSION_395, payload, nullptr);
    return 1;
}
uint32_t On397(const void*, void*) {
    return MissionCliKeepReconnectRecord(), 1;
}
uint32_t On398(const void* r, void*) {
    const MissionMsgFade m = MsgRecordAs<MissionMsgFade>(r);
    // The server may send a fade before the map has loaded or after it went; the
    // environment it would fade does not exist then.
    if (!MapIsCreated()) {
        LogMsgAnsi(LOG_DEBUG, "Environment fade %u/%u without a map", m.tagA, m.tagB);
        return 1;
    }
    // The map environment takes seconds. The cast comes before the division, so 1500 milliseconds
    // become 1.5 and the fraction is not lost.
    return MapEnvFade(m.tagA, m.tagB, (float)m.milliseconds / 1000.0f), 1;
}
uint32_t On400(const void* r, void*) {
    return MissionCliErrorRedirect(MsgRecordAs<MissionMsgWord>(r).value), 1;
}
uint32_t On403(const void* r, void*) {
    // The first word is always 0 and the second is a flag for the value 2 alone: 2 gives {0, 1},
    // while 0, 1 or 3 give {0, 0}.
    const uint32_t payload[2] = {0, MsgRecordAs<MissionMsgWord>(r).value == 2 ? 1u : 0u};
    FrameBroadcastMessage(UI_MSG_MISSION_403, payload, nullptr);
    return 1;
}
uint32_t On404(const void* r, void*) {
    const MissionMsgMapChange m = MsgRecordAs<MissionMsgMapChange>(r);
    // The server time is set before the map load starts, the same order as in On419, so code run
    // by the load already finds the new time.
    MissionCliSetServerTime(m.serverTime);
    // The last argument, confirm, is 1 here and 0 in On419; it is the one fixed difference between
    // the two map load calls.
    MissionCliMapLoadStart(m.mapFile, m.x, m.y, m.facing, m.spawn, 1);
    return 1;
}
uint32_t On408(const void* r, void*) {
    const MissionMsgJoin m = MsgRecordAs<MissionMsgJoin>(r);
    MissionCliJoin(m.player, m.mission, m.map, m.district, m.districtLanguage, m.observe);
    // Message 408 carries no map data, so the join is finished here. On419 makes the same
    // MissionCliJoin call but goes on to the map load in place of this step.
    MissionCliJoinDone();
    return 1;
}
uint32_t On409(const void* r, void*) {
    const MissionMsgTwoWords m = MsgRecordAs<MissionMsgTwoWords>(r);
    float value;
    // The field was decoded as an integer, so its bits are copied and not converted: 0x3F800000
    // must become 1.0, where a cast would give 1065353216.0. Copying through memcpy also respects
    // the aliasing rules.
    memcpy(&value, &m.a, sizeof(value)); // the server sends the float's bits
    return GcSetServerFigures(value, m.b), 1;
}
constexpr uint32_t kMissionMusicStates = 23;
uint32_t On410(const void* r, void*) {
    const uint32_t state = MsgRecordAs<MissionMsgWord>(r).value;
    // Valid states run from 0 to 22. A value of 23 or more is dropped without a log line, and no
    // music call is made.
    if (state < kMissionMusicStates)
        AvPlayMusic(state);
    return 1;
}
uint32_t On411(const void* r, void*) {
    const MissionMsgText m = MsgRecordAs<MissionMsgText>(r);
    const char16_t* text = m.text;
    // An empty text is a normal case and ends here quietly, so it is neither reported as invalid
    // nor broadcast.
    if (!text[0])
        return 1; // no text
    // The length passed includes the terminator, so three characters are checked as 4. The check
    // must come before the broadcast, because listeners receive the text as a coded string; a text
    // that fails is logged and goes no further.
    if (!TextValidateCoded(text, StrLen(text) + 1)) {
        LogMsgAnsi(LOG_ERROR, "Invalid coded string received from server");
        return 1;
    }
    // The payload is an array holding one pointer, not the characters themselves. The text lives
    // in the local record, so it is valid only while the broadcast runs.
    const char16_t* const payload[1] = {text};
    FrameBroadcastMessage(UI_MSG_MISSION_TEXT, payload, nullptr);
    return 1;
}
uint32_t On419(const void* r, void*) {
    const MissionMsgJoinLoad m = MsgRecordAs<MissionMsgJoinLoad>(r);
    // Does the work of 408, 380 and 404 from one message: join, server time, name, then map load.
    // The load start stays last so that the mission, the time and the name are all in place when
    // it begins.
    MissionCliJoin(m.player, m.mission, m.map, m.district, m.districtLanguage, m.observe);
    MissionCliSetServerTime(m.serverTime);
    MissionCliSetCharacterName(m.name);
    MissionCliMapLoadStart(m.mapFile, m.x, m.y, m.facing, m.spawn, 0);
    return 1;
}
uint32_t On420(const void* r, void*) {
    const MissionMsgRedirect m = MsgRecordAs<MissionMsgRedirect>(r);
    return MissionCliRedirect(m.address, m.key, m.territory, m.mission, m.instanceFlag, m.value), 1;
}
constexpr uint32_t kMissionOverrideIds[6] = {0x01026D89, 0x01043F75, 0x010082F0, 0x01043F75, 0x01043F75, 0x01026D95};
uint32_t On425(const void* r, void*) {
    const uint32_t mode = MsgRecordAs<MissionMsgWord>(r).value;
    // Modes 0 and 1 set the override from the same six ids and pass the mode along; mode 2 removes
    // it. Any other value leaves the current override as it is.
    if (mode == 0 || mode == 1)
        MapEnvOverrideSet(kMissionOverrideIds, mode);
    else if (mode == 2)
        MapEnvOverrideClear();
    return 1;
}
uint32_t On426(const void* r, void*) {
    const uint32_t value = MsgRecordAs<MissionMsgWord>(r).value;
    // The value is kept in two places, the item client and this module's context. Both are written
    // here together so that they agree.
    ItemCliSetServerFlag(value);
    MissionCliGetContext()->summaryValue = value;
    return 1;
}
uint32_t On431(const void* r, void*) {
    return MissionCliSetDistrict(MsgRecordAs<MissionMsgWord>(r).value), 1;
}
uint32_t On432(const void* r, void*) {
    const MissionMsg432 m = MsgRecordAs<MissionMsg432>(r);
    const uint32_t payload[3] = {m.a, m.b, m.c};
    FrameBroadcastMessage(UI_MSG_MISSION_432, payload, nullptr);
    return 1;
}

// One row for each id in ascending order, pairing the field list with its handler. Handlers named
// On with a number are the ones above; those named MissionCliOn belong to the module's parts. A
// new message needs its list, a record check and a row here.
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv365, On365),     MsgDescMake(kRecv366, MissionCliOn366),     MsgDescMake(kRecv367, MissionCliOn367),
    MsgDescMake(kRecv368, MissionCliOn368),     MsgDescMake(kRecv369, MissionCliOn369),     MsgDescMake(kRecv370, MissionCliOn370),
    MsgDescMake(kRecv371, MissionCliOn371),     MsgDescMake(kRecv372, MissionCliOn372),     MsgDescMake(kRecv373, MissionCliOn373),
    MsgDescMake(kRecv374, MissionCliOn374),     MsgDescMake(kRecv375, MissionCliOn375),     MsgDescMake(kRecv376, MissionCliOn376),
    MsgDescMake(kRecv377, MissionCliOn377),     MsgDescMake(kRecv378, MissionCliOn378),     MsgDescMake(kRecv379, On379),
    MsgDescMake(kRecv380, On380),     MsgDescMake(kRecv381, MissionCliOn381),     MsgDescMake(kRecv382, MissionCliOn382),
    MsgDescMake(kRecv383, MissionCliOn383),     MsgDescMake(kRecv384, MissionCliOn384),     MsgDescMake(kRecv385, MissionCliOn385),
    MsgDescMake(kRecv386, MissionCliOn386),     MsgDescMake(kRecv387, MissionCliOn387),     MsgDescMake(kRecv388, MissionCliOn388),
    MsgDescMake(kRecv389, OnNothing), MsgDescMake(kRecv390, MissionCliOn390),     MsgDescMake(kRecv391, On391),
    MsgDescMake(kRecv392, On392),     MsgDescMake(kRecv393, On393),     MsgDescMake(kRecv394, On394),
    MsgDescMake(kRecv395, On395),     MsgDescMake(kRecv396, OnNothing), MsgDescMake(kRecv397, On397),
    MsgDescMake(kRecv398, On398),     MsgDescMake(kRecv399, MissionCliOn399),     MsgDescMake(kRecv400, On400),
    MsgDescMake(kRecv401, MissionCliOn401),     MsgDescMake(kRecv402, MissionCliOn402),     MsgDescMake(kRecv403, On403),
    MsgDescMake(kRecv404, On404),     MsgDescMake(kRecv405, MissionCliOn405),     MsgDescMake(kRecv406, MissionCliOn406),
    MsgDescMake(kRecv407, MissionCliOn407),     MsgDescMake(kRecv408, On408),     MsgDescMake(kRecv409, On409),
    MsgDescMake(kRecv410, On410),     MsgDescMake(kRecv411, On411),     MsgDescMake(kRecv412, MissionCliOn412),
    MsgDescMake(kRecv413, MissionCliOn413),     MsgDescMake(kRecv414, MissionCliOn414),     MsgDescMake(kRecv415, MissionCliOn415),
    MsgDescMake(kRecv416, MissionCliOn416),     MsgDescMake(kRecv417, MissionCliOn417),     MsgDescMake(kRecv418, MissionCliOn418),
    MsgDescMake(kRecv419, On419),     MsgDescMake(kRecv420, On420),     MsgDescMake(kRecv421, MissionCliOn421),
    MsgDescMake(kRecv422, MissionCliOn422),     MsgDescMake(kRecv423, MissionCliOn423),     MsgDescMake(kRecv424, MissionCliOn424),
    MsgDescMake(kRecv425, On425),     MsgDescMake(kRecv426, On426),     MsgDescMake(kRecv427, MissionCliOn427),
    MsgDescMake(kRecv428, MissionCliOn428),     MsgDescMake(kRecv429, MissionCliOn429),     MsgDescMake(kRecv430, MissionCliOn430),
    MsgDescMake(kRecv431, On431),     MsgDescMake(kRecv432, On432),
};
// 432 - 365 + 1 = 68. The count catches a missing or doubled row, but not a list paired with the
// wrong handler.
static_assert(sizeof(kRecvRows) / sizeof(kRecvRows[0]) == 68, "receive rows 365 to 432");

// Send rows carry only a field list, since nothing is dispatched for an outgoing message.
const MsgDesc kSendRows[] = {
    MsgDescMake(kSend135), MsgDescMake(kSend136), MsgDescMake(kSend137), MsgDescMake(kSend138),
    MsgDescMake(kSend139), MsgDescMake(kSend140), MsgDescMake(kSend141), MsgDescMake(kSend142),
    MsgDescMake(kSend143), MsgDescMake(kSend144), MsgDescMake(kSend145), MsgDescMake(kSend146),
    MsgDescMake(kSend147), MsgDescMake(kSend148), MsgDescMake(kSend149),
};
static_assert(sizeof(kSendRows) / sizeof(kSendRows[0]) == 15, "send rows 135 to 149");

// The order is the send table and its count, then the receive table and its count. The counts come
// from the arrays, so added rows are picked up without a change here.
const GcGameModuleRows kMissionRows = {kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                                       sizeof(kRecvRows) / sizeof(kRecvRows[0])};

// Null until one is set, as for any static pointer, and null means that nobody observes.
void (*s_missionSendObserver)(uint32_t bytes, const void* record);

// The size comes from the static type, so the argument must be the complete record with its id as
// the first word. Passing a pointer would send the pointer's own bytes.
template <class T>
void SendRecord(const T& record) {
    MissionCliSend(sizeof(record), &record);
}

} // namespace

const GcGameModuleRows* MissionCliGetRows() {
    // The tables have static storage, so the pointer stays valid for the whole run and the caller
    // does not own it.
    return &kMissionRows;
}

void MissionCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    // There is one slot: a new observer replaces the previous one, and null turns observing off.
    s_missionSendObserver = observer;
}

void MissionCliSend(uint32_t bytes, const void* record) {
    // The observer runs first and does not depend on a connection, so it sees a record even when
    // nothing can be sent. Without a game connection the message is then dropped; it is not queued
    // for later.
    if (s_missionSendObserver)
        s_missionSendObserver(bytes, record);
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, bytes, record);
}

// ---- senders --------------------------------------------------------------------------------------------------
void MissionCliSendEmpty(uint32_t id) {
    // The record is the id word alone, 4 bytes, which fits only messages whose list has no fields.
    SendRecord(id);
}

void MissionCliSendGuid(const uint8_t guid[16]) {
    MissionSendGuid record = {143, {}};
    MemCopy(record.guid, guid, 16);
    SendRecord(record);
}

void MissionCliSendLanguages(uint32_t a, uint32_t b) {
    SendRecord(MissionSendTwo{144, a, b});
}

void MissionCliSendLanguage(uint32_t id, uint32_t value) {
    // The id is chosen by the caller because 147 and 148 share one layout. The value travels as
    // one byte and must fit in it.
    SendRecord(MissionSendOne{id, value});
}

void MissionCliSendCharacterCreate(const char16_t* name, const uint8_t appearance[8]) {
    // The empty braces zero both arrays, so the characters after a short name, and the appearance
    // when none is given, go out as zeros and not as leftover stack bytes.
    MissionSendCreate record = {138, {}, {}};
    // A null name is sent as an empty one. The limit of 20 counts characters, not bytes, and
    // matches both the record's array and the field list.
    StrCopy(record.name, name ? name : u"", 20);
    if (appearance)
        MemCopy(record.appearance, appearance, 8);
    SendRecord(record);
}

void MissionCliSendKnownMissions(uint32_t bytes, const uint8_t* mask) {
    constexpr uint32_t kMax = 112;
    // Limits the count to what the message can hold and makes it 0 when there is no mask: 200
    // bytes with a mask become 112, 40 bytes with a null mask become 0, and 40 bytes with a mask
    // stay 40.
    if (bytes > kMax || !mask)
        bytes = mask ? kMax : 0;
    // A counted array goes out through the word-list sender.
    const uintptr_t words[] = {145, bytes, (uintptr_t)mask};
    // This message does not pass through MissionCliSend, so the observer has to be called here or
    // it would miss 145. It gets a host record of fixed size, 4 + 4 + 112 = 120 bytes, with the
    // area past the count left at zero.
    if (s_missionSendObserver) {
        uint8_t record[4 + 4 + kMax] = {};
        const uint32_t head[2] = {145, bytes};
        MemCopy(record, head, 8);
        if (bytes && mask)
            MemCopy(record + 8, mask, bytes);
        s_missionSendObserver(sizeof(record), record);
    }
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSend(connection, words, 3);
}

void MissionCliSendMissionRequest(uint32_t missionId) {
    // The id goes out in two bytes, so it must not exceed 65535.
    SendRecord(MissionSendOne{146, missionId});
}

void MissionCliSendFeatRequest(uint32_t a, uint32_t b) {
    SendRecord(MissionSendTwo{140, a, b});
}

void MissionCliSendObserve(uint32_t gameKey) {
    SendRecord(MissionSendOne{141, gameKey});
}

void MissionCliSendObserveListRequest() {
    MissionCliSendEmpty(142);
}

void MissionCliSendManifestDone() {
    MissionCliSendEmpty(135);
}

void MissionCliSendTournamentReport(uint32_t tournament, uint32_t round, uint32_t value) {
    // The tournament keeps its full 32 bits, while the round travels in two bytes and the value in
    // one; larger numbers do not fit the message.
    SendRecord(MissionSendThree{149, tournament, round, value});
}
