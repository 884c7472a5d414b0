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
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FileIdGate.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"

#include <cstring>
#include <vector>

namespace {

// Ties three things together for each message number: a field list, a host record of the same
// shape and, for received messages, a handler. A received record reaches its On function as an
// untyped pointer, is viewed as its struct and handed to a module operation or broadcast to
// frames. Outgoing records take the opposite path, from a filled struct through CharCliSend to the
// game connection. Two row tables at the end collect the lists and handlers, and CharCliGetRows
// exposes them. The records are tied to their lists by size only, so a change to one must be made
// to the other in the same order.
constexpr MsgField U8 = MsgFieldInt(1);
// The argument is the field's width in bytes. Whatever the width, an integer field fills one full
// 32-bit word of the host record, which is why the structs below declare uint32_t even for U8 and
// U16 fields.
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
// Takes one 32-bit word in a record, the same room as U32, so swapping the two in a list passes
// the size check. The descriptor kind still differs, so keep the one that the list already has.
constexpr MsgField W32 = MSG_DWORD;

// Compares sizes at compile time and nothing else. Message 85, for example, has an id, six U32 and
// two U8, which is nine words or 36 bytes, plus eight char16_t, giving 52 bytes on both sides. Two
// swapped fields of equal size would still compile, so the order has to be kept by hand.
#define CHAR_RECORD(record, list)                                                                                      \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")

// 61 agent removed
constexpr MsgField kRecv61[] = {61, W32};
// The first word of a record is the message number, which is also the first element of its field
// list. The payload fields start at the second word.
struct CharMsgAgentRemove {
    uint32_t id, agent;
};
CHAR_RECORD(CharMsgAgentRemove, kRecv61);

// 85 NPC class
constexpr MsgField kRecv85[] = {85, U32, U32, U32, U32, U32, U32, U8, U8, MsgFieldString(8)};
// Six U32 fields arrive in a row: the first is classIndex and the other five land in words, which
// the handler passes on as one array pointer. The two U8 fields after them still take a word each.
struct CharMsgNpcClass {
    uint32_t id, classIndex;
    uint32_t words[5]; // A, B, model, appearance, flags
    uint32_t primary, level;
    char16_t name[8];
};
CHAR_RECORD(CharMsgNpcClass, kRecv85);

// 86 NPC class composites
constexpr MsgField kRecv86[] = {86, U32, MsgFieldArraySize(MONSTER_COMPOSITE_MAX_DWORDS, 2), MSG_ARRAY};
// The pair of an array size and MSG_ARRAY becomes a count word followed by the whole array at its
// maximum length. A second size argument of 2 goes with 32-bit elements. Entries at or beyond
// count are not part of the message, so readers must stop at count.
struct CharMsgNpcComposites {
    uint32_t id, classIndex, count;
    uint32_t ids[MONSTER_COMPOSITE_MAX_DWORDS];
};
CHAR_RECORD(CharMsgNpcComposites, kRecv86);

// 87 player announced by name
constexpr MsgField kRecv87[] = {87, U32, MsgFieldString(32)};
// The string field of 32 becomes an inline array of 32 char16_t, so a name takes 64 bytes in the
// record however short it is. Handlers pass the array's address, which points into the record
// itself.
struct CharMsgPlayerAnnounce {
    uint32_t id, player;
    char16_t name[32];
};
CHAR_RECORD(CharMsgPlayerAnnounce, kRecv87);

// 88 player info
constexpr MsgField kRecv88[] = {88, U32, W32, U32, U8, U32, U32, MsgFieldString(32)};
// Seven words and a 32-unit name, 92 bytes. The word called unused is decoded but not passed on;
// it has to stay because removing it would shift name by four bytes.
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
// The three payload words are handed over in this order, with token before classId. All three are
// plain words, so a swap here would pass the size check unnoticed.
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
// The player number travels as 16 bits here and in messages 176 and 243, but as a U32 in 87 to 89.
// The record widens it to 32 bits in both cases, so handlers treat it the same way.
struct CharMsgGroupOwner {
    uint32_t id, player, value;
};
CHAR_RECORD(CharMsgGroupOwner, kRecv175);

// 176 group change
constexpr MsgField kRecv176[] = {176, U16, U16};
// Both numbers travel as 16 bits and are widened to a word each. The player comes first, then the
// leader it is given.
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
// Angle and factor are floats carried as raw bit patterns in integer fields. A sender has to copy
// the bits in; assigning a float to these members would convert the value to an integer and lose
// the fraction.
struct CharMsgTurn {
    uint32_t id, angle, factor;
};
CHAR_RECORD(CharMsgTurn, kSend63);

// 13 (sent) lower and 14 (sent) raise an attribute {agent, sequence, attribute}
constexpr MsgField kSend13[] = {13, W32, U32, U32};
constexpr MsgField kSend14[] = {14, W32, U32, U32};
// Shared by messages 13 and 14, whose lists have the same fields. The id word is what tells
// lowering from raising, so it has to be filled from the caller's choice and not fixed here.
struct CharMsgAttribChange {
    uint32_t id, agent, sequence, attribute;
};
CHAR_RECORD(CharMsgAttribChange, kSend13);
CHAR_RECORD(CharMsgAttribChange, kSend14);

// 15 (sent) set attributes {agent, ids, values}: two lists of at most 16
constexpr MsgField kSend15[] = {15, W32, MsgFieldArraySize(16, 2), MSG_ARRAY, MsgFieldArraySize(16, 2), MSG_ARRAY};
// Each list has its own count and sits at a fixed place: ids take words 3 to 18 and the second
// count is word 19, counting from 0, even when only one id is sent. The record is 36 words, or 144
// bytes, in total.
struct CharMsgAttribSet {
    uint32_t id, agent;
    uint32_t idCount;
    uint32_t ids[16];
    uint32_t valueCount;
    uint32_t values[16];
};
CHAR_RECORD(CharMsgAttribSet, kSend15);

// Requests whose fields are all words or integers: one 32-bit word each in the record.
constexpr MsgField kSend20[] = {20, W32, U32};
constexpr MsgField kSend21[] = {21, W32, W32};
constexpr MsgField kSend22[] = {22, W32};
// A U8 request still has a full word in the record, so one layout rule serves this whole group:
// the id first, then one word per field in list order.
constexpr MsgField kSend31[] = {31, U8};
constexpr MsgField kSend32[] = {32, W32, U32};
constexpr MsgField kSend33[] = {33, W32, U32};
constexpr MsgField kSend34[] = {34, U8, W32};
constexpr MsgField kSend35[] = {35, W32, U32};
constexpr MsgField kSend36[] = {36, W32, U32, U32};
constexpr MsgField kSend37[] = {37, W32, U8};
// A list with no field after the number describes a message that is just its id, so its record is
// a single word.
constexpr MsgField kSend39[] = {39};
constexpr MsgField kSend40[] = {40, U32};
constexpr MsgField kSend43[] = {43, U32, U8};
constexpr MsgField kSend46[] = {46, U32};
constexpr MsgField kSend47[] = {47, U32};
constexpr MsgField kSend48[] = {48, W32, U32};
constexpr MsgField kSend49[] = {49, U8};
constexpr MsgField kSend50[] = {50, W32};
constexpr MsgField kSend56[] = {56, W32, U8};
constexpr MsgField kSend58[] = {58, U32};
constexpr MsgField kSend59[] = {59, U32};
constexpr MsgField kSend62[] = {62, W32, U8};
constexpr MsgField kSend64[] = {64, W32, U8};
constexpr MsgField kSend65[] = {65, W32};
constexpr MsgField kSend66[] = {66, U8};
constexpr MsgField kSend67[] = {67, U32};
constexpr MsgField kSend72[] = {72, W32};
constexpr MsgField kSend74[] = {74, U8};
constexpr MsgField kSend80[] = {80, W32, U8};
constexpr MsgField kSend81[] = {81, W32, U32};
constexpr MsgField kSend82[] = {82, U32};
constexpr MsgField kSend84[] = {84, U32};
constexpr MsgField kSend86[] = {86, U32, U32};
constexpr MsgField kSend87[] = {87, U32};
constexpr MsgField kSend88[] = {88};
constexpr MsgField kSend89[] = {89};
constexpr MsgField kSend90[] = {90, U32};
constexpr MsgField kSend42[] = {42, U32, MsgFieldArraySize(16, 2), MSG_ARRAY};
// This record is declared outside this file and filled by other code, so the check here is what
// links it to the field list. Changing either alone by any size stops the build.
CHAR_RECORD(CharCliReq42, kSend42);
constexpr MsgField kSend53[] = {53, U32, MsgFieldString(32), MsgFieldString(6)};
CHAR_RECORD(CharCliReq53, kSend53);
constexpr MsgField kSend77[] = {77, U8, MsgFieldString(122)};
// The id, one word for the U8 and 122 char16_t: 252 bytes. The text room is the same length as in
// the received text pieces.
CHAR_RECORD(CharCliReq77, kSend77);
constexpr MsgField kSend191[] = {191, MsgFieldString(32), U8};
CHAR_RECORD(CharCliReq191, kSend191);
// 70 (sent) the controlled character's position {f32x2, u32 plane}
constexpr MsgField kSend70[] = {70, MSG_VEC2, U32};
// The two floats must stay adjacent and in this order, since together they fill one MSG_VEC2
// field. The plane is sent as U32, whereas the positions received below carry it as U16.
struct CharMsgPosition {
    uint32_t id;
    float x, y;
    uint32_t plane;
};
CHAR_RECORD(CharMsgPosition, kSend70);
// Positions (61 walk to a point, 71 interact at a point) as 70.
constexpr MsgField kSend61[] = {61, MSG_VEC2, U32};
constexpr MsgField kSend71[] = {71, MSG_VEC2, U32};
// One struct serves three message numbers, so each of the three lists is checked against it.
// Adding a field to one of those messages means giving that message its own record.
CHAR_RECORD(CharMsgPosition, kSend61);
CHAR_RECORD(CharMsgPosition, kSend71);
// 60 (sent) a walk by keys {position, scaled direction, kind}
constexpr MsgField kSend60[] = {60, MSG_VEC2, U32, MSG_VEC2, U32};
CHAR_RECORD(CharCliReq60, kSend60);
// 38 and 69 (sent) a skill use {skill, copy, b, c}
constexpr MsgField kSend38[] = {38, W32, U32, U32, U8};
// Differs from message 38 in the place of the W32 field: first there, third here. Both records
// have five words, so a record laid out for one would fit the other in size but put values in the
// wrong fields.
constexpr MsgField kSend69[] = {69, U32, U32, W32, U8};
// Heroes and mercenaries: 29 add, 30 kick {hero}; 85 the roster {hero, value}.
constexpr MsgField kSend29[] = {29, U16};
constexpr MsgField kSend30[] = {30, U16};
// Combines a 16-bit hero number with a full 32-bit value; both take a word in the record, three
// words with the id.
constexpr MsgField kSend85[] = {85, U16, U32};
// Vendors and items.
constexpr MsgField kSend52[] = {52, U32, U8, U32};
// Eight fields of mixed width give a record of nine words with the id. The narrow fields hold just
// 8 or 16 bits, so a value that needs more does not fit even though its record word could hold it.
constexpr MsgField kSend55[] = {55, U32, U8, U8, U8, U8, U8, U16, U8};
constexpr MsgField kSend78[] = {78, U8, U16, U8};
constexpr MsgField kSend79[] = {79, W32, U8, U16, U8};
// The skill bar store's requests: 91 assign a key, 93 swap two skills, 94 move one.
constexpr MsgField kSend91[] = {91, W32, U32, U32, U32};
// Has one U32 more than messages 91 and 94, so its record is six words where theirs are five.
constexpr MsgField kSend93[] = {93, W32, U32, U32, U32, U32};
constexpr MsgField kSend94[] = {94, W32, U32, U32, U32};
// 95 character creation's profession {chapter, profession}
constexpr MsgField kSend95[] = {95, U8, U8};
// 192 the player's target {target, secondary}
constexpr MsgField kSend192[] = {192, W32, W32};
// 51 guild services {selection, a, items}
constexpr MsgField kSend51[] = {51, U32, U8, MsgFieldArraySize(4, 2), MSG_ARRAY};
CHAR_RECORD(CharCliReq51, kSend51);
// 92 the whole skill bar {agent, skills}
constexpr MsgField kSend92[] = {92, W32, MsgFieldArraySize(8, 2), MSG_ARRAY};
CHAR_RECORD(CharCliReq92, kSend92);
// 68 the character preference blob {data}
constexpr MsgField kSend68[] = {68, MsgFieldArraySize(256, 0), MSG_ARRAY};
// The size argument 0 goes with byte elements, so this record is an id, a count word and 256
// bytes, 264 in all. The count is therefore in bytes here, not in words.
CHAR_RECORD(CharCliReq68, kSend68);
// 73 and 76 transactions; 75 a trader's quote.
constexpr MsgField kSend73[] = {73, U8, U32, MsgFieldArraySize(16, 2), MSG_ARRAY, U32, MsgFieldArraySize(16, 2),
                                MSG_ARRAY};
// Two counted lists are separated by a plain U32. The second group begins at a fixed offset after
// 16 reserved elements, no matter how many the first list holds.
CHAR_RECORD(CharCliReq73, kSend73);
// The same two groups as message 73 but with one more U8 at the front, which moves everything
// behind it by a word. The two records are not interchangeable.
constexpr MsgField kSend75[] = {75, U8, U8, U32, MsgFieldArraySize(16, 2), MSG_ARRAY, U32, MsgFieldArraySize(16, 2),
                                MSG_ARRAY};
CHAR_RECORD(CharCliReq75, kSend75);
// Each side has two counted areas, one of 16 words and one of 16 bytes. With their count words
// that is 68 and 20 bytes per side, and the record comes to 192 bytes with the id, the U8 and the
// two U32 fields.
constexpr MsgField kSend76[] = {76,
                                U8,
                                U32,
                                MsgFieldArraySize(16, 2),
                                MSG_ARRAY,
                                MsgFieldArraySize(16, 0),
                                MSG_ARRAY,
                                U32,
                                MsgFieldArraySize(16, 2),
                                MSG_ARRAY,
                                MsgFieldArraySize(16, 0),
                                MSG_ARRAY};
CHAR_RECORD(CharCliReq76, kSend76);
// Quests: 16 and 17 {quest}, 18 no active quest.
constexpr MsgField kSend16[] = {16, U32};
constexpr MsgField kSend17[] = {17, U32};
constexpr MsgField kSend18[] = {18};
// 19 the active quest {quest, 1 when it has no marker}
constexpr MsgField kSend19[] = {19, U32, U8};
// The game view and the compass: 24 a hot key's order, 25 a ping, 26 a point.
constexpr MsgField kSend24[] = {24, W32, U32};
constexpr MsgField kSend25[] = {25, W32, MSG_VEC2, U32};
constexpr MsgField kSend26[] = {26, MSG_VEC2, U32};
// The skill bar store's orders to a hero: 27 use, 28 cancel.
constexpr MsgField kSend27[] = {27, W32, U32, U32, W32};
constexpr MsgField kSend28[] = {28, W32, U32, U32};
// 45 drop the carried bundle
constexpr MsgField kSend45[] = {45};
// Registered, never sent: the ids stay known to the connection.
constexpr MsgField kSend23[] = {23, U32};
constexpr MsgField kSend41[] = {41, U32};
constexpr MsgField kSend54[] = {54, U32, MsgFieldArraySize(4, 2), MSG_ARRAY};
constexpr MsgField kSend57[] = {57, U32, MsgFieldArraySize(4, 2), MSG_ARRAY};
constexpr MsgField kSend83[] = {83, U32, U32, U8, U8, U8, U8, U8};
constexpr MsgField kSend96[] = {96, MsgFieldString(32)};
constexpr MsgField kSend97[] = {97, MsgFieldString(32), U8};

// ---- server messages 48 to 252 beyond the players and agents ----
// A map position on the wire: x and y, then the plane.
struct CharMsgPos {
    // Three words that stand for a MSG_VEC2 followed by a U16 in the received lists. The wire's
    // 16-bit plane is widened here, so the struct is 12 bytes and can be placed in the middle of a
    // record.
    float x, y;
    uint32_t plane;
};
struct CharMsgItem119 {
    // One repeated group of message 119, matching the five fields that follow MsgFieldStruct in
    // its list: U16, U8, U32, U32, U8. Each is widened to a word, so an item is 20 bytes.
    uint32_t b, c, d, e, f;
};
// Compared with the result of AvGetType when an agent is not a character, to route messages 163
// and 166 to the gadget calls.
constexpr uint32_t kAvTypeGadget = 0x200;

// 48
constexpr MsgField kRecv48[] = {48, MsgFieldString(32), U32, U32, U32, U32, U32, U32};
// The name comes before the six values, the same six that message 50 can later replace without
// sending the name again. Message 49 does the reverse and carries just the name.
struct CharMsg48 {
    uint32_t id;
    char16_t name[32];
    uint32_t values[6];
};
CHAR_RECORD(CharMsg48, kRecv48);

// 49
constexpr MsgField kRecv49[] = {49, MsgFieldString(32)};
struct CharMsg49 {
    uint32_t id;
    char16_t name[32];
};
CHAR_RECORD(CharMsg49, kRecv49);

// 50
constexpr MsgField kRecv50[] = {50, U32, U32, U32, U32, U32, U32};
struct CharMsg50 {
    uint32_t id;
    uint32_t values[6];
};
CHAR_RECORD(CharMsg50, kRecv50);

// 51
constexpr MsgField kRecv51[] = {51, MsgFieldString(64)};
struct CharMsg51 {
    uint32_t id;
    char16_t text[64];
};
CHAR_RECORD(CharMsg51, kRecv51);

// 52
constexpr MsgField kRecv52[] = {52, U16, W32};
struct CharMsg52 {
    uint32_t id;
    uint32_t player;
    uint32_t value;
};
CHAR_RECORD(CharMsg52, kRecv52);

// 53
constexpr MsgField kRecv53[] = {53, W32, U32, U32};
// The two values are float bit patterns held in integers. They have to go through F before use;
// read as integers they would be meaningless large numbers.
struct CharMsg53 {
    uint32_t id;
    uint32_t agent;
    uint32_t a; // float bits
    uint32_t b; // float bits
};
CHAR_RECORD(CharMsg53, kRecv53);

// 54
constexpr MsgField kRecv54[] = {54, W32, U32};
struct CharMsg54 {
    uint32_t id;
    uint32_t agent;
    uint32_t sequence;
};
CHAR_RECORD(CharMsg54, kRecv54);

// 55
constexpr MsgField kRecv55[] = {55, W32, U8, U8};
struct CharMsg55 {
    uint32_t id;
    uint32_t agent;
    uint32_t free;
    uint32_t total;
};
CHAR_RECORD(CharMsg55, kRecv55);

// 56
constexpr MsgField kRecv56[] = {56, W32, U8};
struct CharMsg56 {
    uint32_t id;
    uint32_t agent;
    uint32_t points;
};
CHAR_RECORD(CharMsg56, kRecv56);

// 57
constexpr MsgField kRecv57[] = {57, W32, U8};
struct CharMsg57 {
    uint32_t id;
    uint32_t agent;
    uint32_t points;
};
CHAR_RECORD(CharMsg57, kRecv57);

// 58
constexpr MsgField kRecv58[] = {58, W32, MsgFieldArraySize(48, 2), MSG_ARRAY};
// The 48 words are up to three lists of equal length laid end to end, not 48 separate entries. The
// handler divides the count by three to find where each list starts.
struct CharMsg58 {
    uint32_t id;
    uint32_t agent;
    uint32_t listCount;
    uint32_t list[48];
};
CHAR_RECORD(CharMsg58, kRecv58);

// 59
constexpr MsgField kRecv59[] = {59, W32, U8, U8, U8};
struct CharMsg59 {
    uint32_t id;
    uint32_t agent;
    uint32_t attribute;
    uint32_t base;
    uint32_t value;
};
CHAR_RECORD(CharMsg59, kRecv59);

// 60
constexpr MsgField kRecv60[] = {60, MsgFieldString(8), MsgFieldString(128), U8, U32};
// The first string has room for 8 units and the second for 128. The handler checks the first and
// turns either one into a null pointer when it is empty.
struct CharMsg60 {
    uint32_t id;
    char16_t a[8];
    char16_t b[128];
    uint32_t c;
    uint32_t d;
};
CHAR_RECORD(CharMsg60, kRecv60);

// 62
constexpr MsgField kRecv62[] = {62, W32, W32, U16, U32, U32};
// Laid out exactly like message 64. The number alone decides whether the entry goes to the
// source's side or the target's side, so the two handlers must not be swapped.
struct CharMsg62 {
    uint32_t id;
    uint32_t target;
    uint32_t source;
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
};
CHAR_RECORD(CharMsg62, kRecv62);

// 63
constexpr MsgField kRecv63[] = {63, W32, U32};
struct CharMsg63 {
    uint32_t id;
    uint32_t agent;
    uint32_t buff;
};
CHAR_RECORD(CharMsg63, kRecv63);

// 64
constexpr MsgField kRecv64[] = {64, W32, W32, U16, U32, U32};
struct CharMsg64 {
    uint32_t id;
    uint32_t target;
    uint32_t source;
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
};
CHAR_RECORD(CharMsg64, kRecv64);

// 65
constexpr MsgField kRecv65[] = {65, W32, U16, U32, U32, U32};
// Has no source field, unlike 62 and 64, and ends with a duration in float bits. Those extra bits
// are what lead it to the timed variant of the add.
struct CharMsg65 {
    uint32_t id;
    uint32_t target;
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
    uint32_t duration; // float bits
};
CHAR_RECORD(CharMsg65, kRecv65);

// 66
constexpr MsgField kRecv66[] = {66, W32, U32, U32, U32};
// Value comes before buff in the wire order, and both are plain words, so a mix-up between them
// compiles. The duration is again float bits.
struct CharMsg66 {
    uint32_t id;
    uint32_t agent;
    uint32_t value;
    uint32_t buff;
    uint32_t duration; // float bits
};
CHAR_RECORD(CharMsg66, kRecv66);

// 67
constexpr MsgField kRecv67[] = {67, W32, U32};
struct CharMsg67 {
    uint32_t id;
    uint32_t agent;
    uint32_t buff;
};
CHAR_RECORD(CharMsg67, kRecv67);

// 68
constexpr MsgField kRecv68[] = {68, U32, U32};
struct CharMsg68 {
    uint32_t id;
    uint32_t a; // float bits
    uint32_t b; // float bits
};
CHAR_RECORD(CharMsg68, kRecv68);

// 69
constexpr MsgField kRecv69[] = {69, U32, U32, W32};
struct CharMsg69 {
    uint32_t id;
    uint32_t a; // float bits
    uint32_t b; // float bits
    uint32_t c;
};
CHAR_RECORD(CharMsg69, kRecv69);

// 70
constexpr MsgField kRecv70[] = {70, U32, U32, MSG_VEC2, U16};
// The nested position fills the MSG_VEC2 and U16 fields, leaving the record at six words with no
// padding, since every member is four bytes wide.
struct CharMsg70 {
    uint32_t id;
    uint32_t a; // float bits
    uint32_t b; // float bits
    CharMsgPos point;
};
CHAR_RECORD(CharMsg70, kRecv70);

// 71
constexpr MsgField kRecv71[] = {71, W32, U8};
struct CharMsg71 {
    uint32_t id;
    uint32_t agent;
    uint32_t a;
};
CHAR_RECORD(CharMsg71, kRecv71);

// 72
constexpr MsgField kRecv72[] = {72, U32, MSG_VEC2, U16, U16, U32, MsgFieldString(8), MsgFieldString(8), MsgFieldString(8), U16};
// The fields are matched by position, not by name. After the 12-byte point, a takes the U16 and
// mission takes the U32 that follows it, and the handler passes them on in that same order. The
// three strings have room for eight units each, and the record is 80 bytes.
struct CharMsg72 {
    uint32_t id;
    uint32_t quest;
    CharMsgPos point;
    uint32_t a;
    uint32_t mission;
    char16_t name[8];
    char16_t text2[8];
    char16_t text3[8];
    uint32_t b;
};
CHAR_RECORD(CharMsg72, kRecv72);

// 73
constexpr MsgField kRecv73[] = {73, U32};
struct CharMsg73 {
    uint32_t id;
    uint32_t quest;
};
CHAR_RECORD(CharMsg73, kRecv73);

// 74
constexpr MsgField kRecv74[] = {74, MsgFieldArraySize(64, 2), MSG_ARRAY};
// Up to 64 words of bits, which is 2048 bits when the list is full. The count is in words, and the
// handler passes it on unconverted.
struct CharMsg74 {
    uint32_t id;
    uint32_t bitsCount;
    uint32_t bits[64];
};
CHAR_RECORD(CharMsg74, kRecv74);

// 75
constexpr MsgField kRecv75[] = {75, U32, MsgFieldString(128), MsgFieldString(128)};
struct CharMsg75 {
    uint32_t id;
    uint32_t quest;
    char16_t a[128];
    char16_t b[128];
};
CHAR_RECORD(CharMsg75, kRecv75);

// 76
constexpr MsgField kRecv76[] = {76, U32, MSG_VEC2, U16, U16};
// Shared in layout with messages 80 and 82. All three end in the same operation, told apart by the
// number their handlers pass.
struct CharMsg76 {
    uint32_t id;
    uint32_t quest;
    CharMsgPos point;
    uint32_t mission;
};
CHAR_RECORD(CharMsg76, kRecv76);

// 77
constexpr MsgField kRecv77[] = {77, U32, U32, U32};
struct CharMsg77 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg77, kRecv77);

// 79
constexpr MsgField kRecv79[] = {79, U32, U32, MsgFieldString(8), MsgFieldString(8), MsgFieldString(8), U16};
// Carries the same three strings as message 72 but no position, which is why it has a flags word
// directly after the quest number.
struct CharMsg79 {
    uint32_t id;
    uint32_t quest;
    uint32_t flags;
    char16_t name[8];
    char16_t text2[8];
    char16_t text3[8];
    uint32_t a;
};
CHAR_RECORD(CharMsg79, kRecv79);

// 80
constexpr MsgField kRecv80[] = {80, U32, MSG_VEC2, U16, U16};
struct CharMsg80 {
    uint32_t id;
    uint32_t quest;
    CharMsgPos point;
    uint32_t mission;
};
CHAR_RECORD(CharMsg80, kRecv80);

// 81
constexpr MsgField kRecv81[] = {81, U32};
struct CharMsg81 {
    uint32_t id;
    uint32_t quest;
};
CHAR_RECORD(CharMsg81, kRecv81);

// 82
constexpr MsgField kRecv82[] = {82, U32, MSG_VEC2, U16, U16};
struct CharMsg82 {
    uint32_t id;
    uint32_t quest;
    CharMsgPos point;
    uint32_t mission;
};
CHAR_RECORD(CharMsg82, kRecv82);

// 83
constexpr MsgField kRecv83[] = {83, U32, MsgFieldString(128)};
struct CharMsg83 {
    uint32_t id;
    uint32_t quest;
    char16_t text[128];
};
CHAR_RECORD(CharMsg83, kRecv83);

// 90
constexpr MsgField kRecv90[] = {90, U32};
struct CharMsg90 {
    uint32_t id;
    uint32_t flags;
};
CHAR_RECORD(CharMsg90, kRecv90);

// 91
constexpr MsgField kRecv91[] = {91, W32, W32, U32};
struct CharMsg91 {
    uint32_t id;
    uint32_t agent;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg91, kRecv91);

// 92
constexpr MsgField kRecv92[] = {92, MsgFieldString(122)};
// One piece of a longer text; 122 units is the room of a single piece. Message 127 has the same
// shape and feeds a second, separate accumulation.
struct CharMsg92 {
    uint32_t id;
    char16_t piece[122];
};
CHAR_RECORD(CharMsg92, kRecv92);

// 93
constexpr MsgField kRecv93[] = {93, U16, U8};
struct CharMsg93 {
    uint32_t id;
    uint32_t player;
    uint32_t channel;
};
CHAR_RECORD(CharMsg93, kRecv93);

// 94
constexpr MsgField kRecv94[] = {94, W32, U8, MsgFieldString(8)};
// The line's text is not here: the record names the agent and the channel, and the 8-unit string
// is an extra argument. It relies on state built up by earlier messages.
struct CharMsg94 {
    uint32_t id;
    uint32_t agent;
    uint32_t channel;
    char16_t a[8];
};
CHAR_RECORD(CharMsg94, kRecv94);

// 95
constexpr MsgField kRecv95[] = {95, U8, MsgFieldString(32), MsgFieldString(6)};
struct CharMsg95 {
    uint32_t id;
    uint32_t channel;
    char16_t name[32];
    char16_t a[6];
};
CHAR_RECORD(CharMsg95, kRecv95);

// 96
constexpr MsgField kRecv96[] = {96, U16, U8};
struct CharMsg96 {
    uint32_t id;
    uint32_t player;
    uint32_t channel;
};
CHAR_RECORD(CharMsg96, kRecv96);

// 97
constexpr MsgField kRecv97[] = {97, W32, U32};
struct CharMsg97 {
    uint32_t id;
    uint32_t agent;
    uint32_t mode;
};
CHAR_RECORD(CharMsg97, kRecv97);

// 98
constexpr MsgField kRecv98[] = {98, W32, W32};
struct CharMsg98 {
    uint32_t id;
    uint32_t agent;
    uint32_t value;
};
CHAR_RECORD(CharMsg98, kRecv98);

// 99
constexpr MsgField kRecv99[] = {99, W32, U8, U8};
struct CharMsg99 {
    uint32_t id;
    uint32_t agent;
    uint32_t hotKey;
    uint32_t flag;
};
CHAR_RECORD(CharMsg99, kRecv99);

// 100
constexpr MsgField kRecv100[] = {100, W32, U8};
struct CharMsg100 {
    uint32_t id;
    uint32_t agent;
    uint32_t bits;
};
CHAR_RECORD(CharMsg100, kRecv100);

// 101
constexpr MsgField kRecv101[] = {101, W32, MSG_VEC2, U16};
struct CharMsg101 {
    uint32_t id;
    uint32_t agent;
    CharMsgPos point;
};
CHAR_RECORD(CharMsg101, kRecv101);

// 102
constexpr MsgField kRecv102[] = {102, MSG_VEC2, U16};
struct CharMsg102 {
    uint32_t id;
    CharMsgPos point;
};
CHAR_RECORD(CharMsg102, kRecv102);

// 103
constexpr MsgField kRecv103[] = {103, W32, U16, U32};
// The skill number is 16 bits wide on the wire and copy is a full U32. Skill and copy together
// identify an entry in the skill bar messages here and below.
struct CharMsg103 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg103, kRecv103);

// 104
constexpr MsgField kRecv104[] = {104, W32};
struct CharMsg104 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg104, kRecv104);

// 105
constexpr MsgField kRecv105[] = {105, U32};
struct CharMsg105 {
    uint32_t id;
    uint32_t file;
};
CHAR_RECORD(CharMsg105, kRecv105);

// 106
constexpr MsgField kRecv106[] = {106, U8, U32};
struct CharMsg106 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg106, kRecv106);

// 107
constexpr MsgField kRecv107[] = {107, U32, U32, U32};
struct CharMsg107 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg107, kRecv107);

// 108
constexpr MsgField kRecv108[] = {108, W32, U32, U32};
// Two consecutive item words, declared as an array because the handler passes them by pointer with
// a count of 2. Message 109 does the same with nine.
struct CharMsg108 {
    uint32_t id;
    uint32_t agent;
    uint32_t items[2];
};
CHAR_RECORD(CharMsg108, kRecv108);

// 109
constexpr MsgField kRecv109[] = {109, W32, U32, U32, U32, U32, U32, U32, U32, U32, U32};
struct CharMsg109 {
    uint32_t id;
    uint32_t agent;
    uint32_t items[9];
};
CHAR_RECORD(CharMsg109, kRecv109);

// 110
constexpr MsgField kRecv110[] = {110, W32, U32, U32};
// Names a single slot together with its item. The handler treats the item word as an array of one,
// so it can share the operation used for the longer lists.
struct CharMsg110 {
    uint32_t id;
    uint32_t agent;
    uint32_t slot;
    uint32_t item;
};
CHAR_RECORD(CharMsg110, kRecv110);

// 111
constexpr MsgField kRecv111[] = {111, U8};
struct CharMsg111 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg111, kRecv111);

// 112
constexpr MsgField kRecv112[] = {112, W32};
struct CharMsg112 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg112, kRecv112);

// 113
constexpr MsgField kRecv113[] = {113, U16, W32, U32, U32};
struct CharMsg113 {
    uint32_t id;
    uint32_t hero;
    uint32_t agent;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg113, kRecv113);

// 114
constexpr MsgField kRecv114[] = {114, U16, U8, U8, U8, U32, U32, U8, U8};
// The seven values after hero are separate fields of mixed wire width, so they are collected into
// an array by the handler. Message 115 starts with the same seven in the same order.
struct CharMsg114 {
    uint32_t id;
    uint32_t hero;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
    uint32_t e;
    uint32_t f;
    uint32_t g;
};
CHAR_RECORD(CharMsg114, kRecv114);

// 115
constexpr MsgField kRecv115[] = {115, U16, U8, U8, U8, U32, U32, U8, U8, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, MsgFieldString(32)};
// Extends message 114 with eleven words and a name. The eleven are read as one word, then two
// groups of five, so their order matters as much as their number.
struct CharMsg115 {
    uint32_t id;
    uint32_t hero;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
    uint32_t e;
    uint32_t f;
    uint32_t g;
    uint32_t extra[11];
    char16_t name[32];
};
CHAR_RECORD(CharMsg115, kRecv115);

// 116
constexpr MsgField kRecv116[] = {116, W32};
struct CharMsg116 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg116, kRecv116);

// 117
constexpr MsgField kRecv117[] = {117, U16};
struct CharMsg117 {
    uint32_t id;
    uint32_t hero;
};
CHAR_RECORD(CharMsg117, kRecv117);

// 118
constexpr MsgField kRecv118[] = {118, U16};
struct CharMsg118 {
    uint32_t id;
    uint32_t hero;
};
CHAR_RECORD(CharMsg118, kRecv118);

// 119
constexpr MsgField kRecv119[] = {119, U8, MsgFieldStruct(32), U16, U8, U32, U32, U8};
// The struct field is followed in the list by the item's own fields, and itemCount tells how many
// items are filled. With 33 items of 20 bytes and three leading words the record is 672 bytes.
struct CharMsg119 {
    uint32_t id;
    uint32_t a;
    uint32_t itemCount;
    CharMsgItem119 items[32 + 1]; // the message layer keeps room for one item more
};
CHAR_RECORD(CharMsg119, kRecv119);

// 120
constexpr MsgField kRecv120[] = {120, U16, U32};
struct CharMsg120 {
    uint32_t id;
    uint32_t hero;
    uint32_t value;
};
CHAR_RECORD(CharMsg120, kRecv120);

// 121
constexpr MsgField kRecv121[] = {121, U32, MsgFieldString(8), U32, U32, U32};
struct CharMsg121 {
    uint32_t id;
    uint32_t hint;
    char16_t data[8];
    uint32_t seconds;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg121, kRecv121);

// 122
constexpr MsgField kRecv122[] = {122, U32};
struct CharMsg122 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg122, kRecv122);

// 123
constexpr MsgField kRecv123[] = {123, U32};
struct CharMsg123 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg123, kRecv123);

// 124
constexpr MsgField kRecv124[] = {124, U32};
struct CharMsg124 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg124, kRecv124);

// 125
constexpr MsgField kRecv125[] = {125, U8, MsgFieldString(128), U32, U32};
struct CharMsg125 {
    uint32_t id;
    uint32_t a;
    char16_t text[128];
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg125, kRecv125);

// 127
constexpr MsgField kRecv127[] = {127, MsgFieldString(122)};
struct CharMsg127 {
    uint32_t id;
    char16_t piece[122];
};
CHAR_RECORD(CharMsg127, kRecv127);

// 128
constexpr MsgField kRecv128[] = {128, W32};
struct CharMsg128 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg128, kRecv128);

// 129
constexpr MsgField kRecv129[] = {129, W32, U16};
struct CharMsg129 {
    uint32_t id;
    uint32_t a;
    uint32_t unlock;
};
CHAR_RECORD(CharMsg129, kRecv129);

// 130
constexpr MsgField kRecv130[] = {130, W32, U8, U32};
struct CharMsg130 {
    uint32_t id;
    uint32_t a;
    uint32_t kind;
    uint32_t b;
};
CHAR_RECORD(CharMsg130, kRecv130);

// 131
constexpr MsgField kRecv131[] = {131, MsgFieldArraySize(16, 2), MSG_ARRAY};
// The count goes with 32-bit values. This list is not complete in itself: its values are appended
// to an accumulator that a later message hands over.
struct CharMsg131 {
    uint32_t id;
    uint32_t valuesCount;
    uint32_t values[16];
};
CHAR_RECORD(CharMsg131, kRecv131);

// 132
constexpr MsgField kRecv132[] = {132, U8};
struct CharMsg132 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg132, kRecv132);

// 133
constexpr MsgField kRecv133[] = {133, U8};
struct CharMsg133 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg133, kRecv133);

// 134
constexpr MsgField kRecv134[] = {134, U8, U32, U32, U32, U32, U32, U32, U32, U16, U16, U16, U16, U16, U8, U8, U8, U8, U8};
// The seven U32, five U16 and five U8 fields are all widened to words, which is why the members
// are named by their wire width although their types are equal. The handler narrows the last two
// groups again.
struct CharMsg134 {
    uint32_t id;
    uint32_t a;
    uint32_t words[7];
    uint32_t shorts[5];
    uint32_t bytes[5];
};
CHAR_RECORD(CharMsg134, kRecv134);

// 135
constexpr MsgField kRecv135[] = {135, U8};
struct CharMsg135 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg135, kRecv135);

// 136
constexpr MsgField kRecv136[] = {136, U8, MSG_VEC3, MSG_VEC2};
// Three floats and then two, with nothing between them, matching MSG_VEC3 and MSG_VEC2. The
// handler passes each array by address.
struct CharMsg136 {
    uint32_t id;
    uint32_t a;
    float v[3];
    float w[2];
};
CHAR_RECORD(CharMsg136, kRecv136);

// 137
constexpr MsgField kRecv137[] = {137, MsgFieldArraySize(64, 2), MSG_ARRAY};
// A piece holds at most 64 words, so at most 256 bytes of the map stream. A stream of 1000 bytes
// thus takes at least four pieces: three full ones for 768 bytes and one of 58 words for the other
// 232.
struct CharMsg137 {
    uint32_t id;
    uint32_t wordsCount;
    uint32_t words[64];
};
CHAR_RECORD(CharMsg137, kRecv137);

// 138
constexpr MsgField kRecv138[] = {138, U32, U32, U32};
// Opens the stream that the pieces of message 137 fill, so it has to arrive first although its
// number is higher. The bytes field is the length of the whole stream, not of this message.
struct CharMsg138 {
    uint32_t id;
    uint32_t x;
    uint32_t y;
    uint32_t bytes;
};
CHAR_RECORD(CharMsg138, kRecv138);

// 139
constexpr MsgField kRecv139[] = {139, U32, U32};
struct CharMsg139 {
    uint32_t id;
    uint32_t x;
    uint32_t y;
};
CHAR_RECORD(CharMsg139, kRecv139);

// 140
constexpr MsgField kRecv140[] = {140, U32, MSG_VEC2, U16, U8, U32, U32, MsgFieldString(8)};
// The member a comes from a U8, while b and c come from U32 fields. Messages 142 and 143 later
// change the first and the last of these for an existing marker.
struct CharMsg140 {
    uint32_t id;
    uint32_t marker;
    CharMsgPos point;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    char16_t name[8];
};
CHAR_RECORD(CharMsg140, kRecv140);

// 141
constexpr MsgField kRecv141[] = {141, U32};
struct CharMsg141 {
    uint32_t id;
    uint32_t marker;
};
CHAR_RECORD(CharMsg141, kRecv141);

// 142
constexpr MsgField kRecv142[] = {142, U32, U8};
struct CharMsg142 {
    uint32_t id;
    uint32_t marker;
    uint32_t a;
};
CHAR_RECORD(CharMsg142, kRecv142);

// 143
constexpr MsgField kRecv143[] = {143, U32, U32};
struct CharMsg143 {
    uint32_t id;
    uint32_t marker;
    uint32_t c;
};
CHAR_RECORD(CharMsg143, kRecv143);

// 144
constexpr MsgField kRecv144[] = {144, U16, U32, MsgFieldArraySize(16, 2), MSG_ARRAY};
// Each knot word packs two signed 16-bit numbers, the first in the low half. The full list of 16
// words therefore yields 32 numbers.
struct CharMsg144 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    uint32_t knotsCount;
    uint32_t knots[16];
};
CHAR_RECORD(CharMsg144, kRecv144);

// 145
constexpr MsgField kRecv145[] = {145, U32, U32};
struct CharMsg145 {
    uint32_t id;
    uint32_t pair;
    uint32_t b;
};
CHAR_RECORD(CharMsg145, kRecv145);

// 146
constexpr MsgField kRecv146[] = {146, W32, U32};
struct CharMsg146 {
    uint32_t id;
    uint32_t agent;
    uint32_t value;
};
CHAR_RECORD(CharMsg146, kRecv146);

// 147
constexpr MsgField kRecv147[] = {147, MsgFieldArraySize(32, 2), MSG_ARRAY, MsgFieldArraySize(32, 2), MSG_ARRAY, MsgFieldArraySize(32, 2), MSG_ARRAY, MsgFieldArraySize(32, 2), MSG_ARRAY, MsgFieldArraySize(32, 2), MSG_ARRAY};
// Five independent lists, each with its own count and 32 reserved words. A list always starts 132
// bytes after the one before it, and the record is 664 bytes.
struct CharMsg147 {
    uint32_t id;
    uint32_t l0Count;
    uint32_t l0[32];
    uint32_t l1Count;
    uint32_t l1[32];
    uint32_t l2Count;
    uint32_t l2[32];
    uint32_t l3Count;
    uint32_t l3[32];
    uint32_t l4Count;
    uint32_t l4[32];
};
CHAR_RECORD(CharMsg147, kRecv147);

// 148
constexpr MsgField kRecv148[] = {148, U16, U32};
struct CharMsg148 {
    uint32_t id;
    uint32_t mission;
    uint32_t flags;
};
CHAR_RECORD(CharMsg148, kRecv148);

// 149
constexpr MsgField kRecv149[] = {149, U32, U32, U32, U32, U32};
struct CharMsg149 {
    uint32_t id;
    uint32_t gained;
    uint32_t held;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg149, kRecv149);

// 150
constexpr MsgField kRecv150[] = {150, U8, MsgFieldString(128)};
struct CharMsg150 {
    uint32_t id;
    uint32_t medal;
    char16_t text[128];
};
CHAR_RECORD(CharMsg150, kRecv150);

// 151
constexpr MsgField kRecv151[] = {151, U8, U32, U32, U32};
struct CharMsg151 {
    uint32_t id;
    uint32_t kind;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg151, kRecv151);

// 152
constexpr MsgField kRecv152[] = {152, U16, U8};
struct CharMsg152 {
    uint32_t id;
    uint32_t mission;
    uint32_t a;
};
CHAR_RECORD(CharMsg152, kRecv152);

// 155
constexpr MsgField kRecv155[] = {155, W32, U32};
struct CharMsg155 {
    uint32_t id;
    uint32_t agent;
    uint32_t morale;
};
CHAR_RECORD(CharMsg155, kRecv155);

// 156
constexpr MsgField kRecv156[] = {156, W32, U32, U32};
struct CharMsg156 {
    uint32_t id;
    uint32_t agent;
    uint32_t a; // float bits
    uint32_t b; // float bits
};
CHAR_RECORD(CharMsg156, kRecv156);

// 157
constexpr MsgField kRecv157[] = {157, W32, MsgFieldString(32), U8, MsgFieldString(122)};
struct CharMsg157 {
    uint32_t id;
    uint32_t a;
    char16_t name[32];
    uint32_t c;
    char16_t text[122];
};
CHAR_RECORD(CharMsg157, kRecv157);

// 158
constexpr MsgField kRecv158[] = {158, U32, W32, U32};
struct CharMsg158 {
    uint32_t id;
    uint32_t event;
    uint32_t agent;
    uint32_t value;
};
CHAR_RECORD(CharMsg158, kRecv158);

// 159
constexpr MsgField kRecv159[] = {159, U32, W32, W32, U32};
// Message 158 with a source agent inserted before the value. The shared operation gets 0 for the
// source when the shorter form arrives.
struct CharMsg159 {
    uint32_t id;
    uint32_t event;
    uint32_t agent;
    uint32_t source;
    uint32_t value;
};
CHAR_RECORD(CharMsg159, kRecv159);

// 160
constexpr MsgField kRecv160[] = {160, MSG_VEC2, U16, W32, U16, U8, U8};
// The position comes first here, where most records with a position begin with an agent. After it
// the wire widths are W32, U16, U8 and U8, each widened to a word.
struct CharMsg160 {
    uint32_t id;
    CharMsgPos point;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};
CHAR_RECORD(CharMsg160, kRecv160);

// 161
constexpr MsgField kRecv161[] = {161, U32, W32, U32};
// The value is a float in bit form, while channel and agent are ordinary words. Message 162 adds
// one more word between agent and value.
struct CharMsg161 {
    uint32_t id;
    uint32_t channel;
    uint32_t agent;
    uint32_t value; // float bits
};
CHAR_RECORD(CharMsg161, kRecv161);

// 162
constexpr MsgField kRecv162[] = {162, U32, W32, W32, U32};
struct CharMsg162 {
    uint32_t id;
    uint32_t channel;
    uint32_t agent;
    uint32_t a;
    uint32_t value; // float bits
};
CHAR_RECORD(CharMsg162, kRecv162);

// 163
constexpr MsgField kRecv163[] = {163, W32, MSG_VEC2, U16, U32, U32, U32, U8};
// Only x holds float bits; the other words are used as integers. The position inside has its own
// x, so m.x and m.point.x are different things.
struct CharMsg163 {
    uint32_t id;
    uint32_t agent;
    CharMsgPos point;
    uint32_t x; // float bits
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg163, kRecv163);

// 164
constexpr MsgField kRecv164[] = {164, W32, MsgFieldString(122)};
struct CharMsg164 {
    uint32_t id;
    uint32_t a;
    char16_t text[122];
};
CHAR_RECORD(CharMsg164, kRecv164);

// 165
constexpr MsgField kRecv165[] = {165, W32, U8, U8};
struct CharMsg165 {
    uint32_t id;
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
};
CHAR_RECORD(CharMsg165, kRecv165);

// 166
constexpr MsgField kRecv166[] = {166, W32, U32, U32};
struct CharMsg166 {
    uint32_t id;
    uint32_t agent;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg166, kRecv166);

// 167
constexpr MsgField kRecv167[] = {167, MSG_VEC2, U16, U32};
struct CharMsg167 {
    uint32_t id;
    CharMsgPos point;
    uint32_t file;
};
CHAR_RECORD(CharMsg167, kRecv167);

// 168
constexpr MsgField kRecv168[] = {168, W32, U32};
struct CharMsg168 {
    uint32_t id;
    uint32_t agent;
    uint32_t file;
};
CHAR_RECORD(CharMsg168, kRecv168);

// 170
constexpr MsgField kRecv170[] = {170};
// A message without payload: its arrival is the whole information. The struct still exists so that
// the size check and the handler follow the common pattern.
struct CharMsg170 {
    uint32_t id;
};
CHAR_RECORD(CharMsg170, kRecv170);

// 171
constexpr MsgField kRecv171[] = {171, W32, U8};
struct CharMsg171 {
    uint32_t id;
    uint32_t agent;
    uint32_t select;
};
CHAR_RECORD(CharMsg171, kRecv171);

// 172
constexpr MsgField kRecv172[] = {172, U32, U8};
// The second payload word is decoded to keep the list and the record in step, but the handler
// works from the marker alone.
struct CharMsg172 {
    uint32_t id;
    uint32_t marker;
    uint32_t unused;
};
CHAR_RECORD(CharMsg172, kRecv172);

// 177
constexpr MsgField kRecv177[] = {177, W32, W32, MsgFieldString(32), U32, U32, U32};
struct CharMsg177 {
    uint32_t id;
    uint32_t agent;
    uint32_t a;
    char16_t name[32];
    uint32_t b;
    uint32_t c;
    uint32_t d;
};
CHAR_RECORD(CharMsg177, kRecv177);

// 178
constexpr MsgField kRecv178[] = {178, W32};
struct CharMsg178 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg178, kRecv178);

// 179
constexpr MsgField kRecv179[] = {179, W32, MsgFieldString(32)};
struct CharMsg179 {
    uint32_t id;
    uint32_t agent;
    char16_t name[32];
};
CHAR_RECORD(CharMsg179, kRecv179);

// 180
constexpr MsgField kRecv180[] = {180, MsgFieldArraySize(256, 0), MSG_ARRAY};
// Byte elements, so the count is a number of bytes, and the payload is opaque at this level. It is
// the receiving counterpart of the request 68, with the same 256-byte room.
struct CharMsg180 {
    uint32_t id;
    uint32_t dataCount;
    uint8_t data[256];
};
CHAR_RECORD(CharMsg180, kRecv180);

// 181
constexpr MsgField kRecv181[] = {181, W32, U32};
struct CharMsg181 {
    uint32_t id;
    uint32_t agent;
    uint32_t bits;
};
CHAR_RECORD(CharMsg181, kRecv181);

// 182
constexpr MsgField kRecv182[] = {182, W32, U8, U8, U8};
struct CharMsg182 {
    uint32_t id;
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t flag;
};
CHAR_RECORD(CharMsg182, kRecv182);

// 183
constexpr MsgField kRecv183[] = {183};
struct CharMsg183 {
    uint32_t id;
};
CHAR_RECORD(CharMsg183, kRecv183);

// 184
constexpr MsgField kRecv184[] = {184, MsgFieldString(128), U32};
struct CharMsg184 {
    uint32_t id;
    char16_t text[128];
    uint32_t value;
};
CHAR_RECORD(CharMsg184, kRecv184);

// 185
constexpr MsgField kRecv185[] = {185};
struct CharMsg185 {
    uint32_t id;
};
CHAR_RECORD(CharMsg185, kRecv185);

// 186
constexpr MsgField kRecv186[] = {186, U32, U32, MsgFieldString(128)};
// The member id is already the message number, so the entry's own identifier is called id_. Using
// id in the handler would compile and pass 186 for every entry.
struct CharMsg186 {
    uint32_t id;
    uint32_t id_;
    uint32_t flags;
    char16_t text[128];
};
CHAR_RECORD(CharMsg186, kRecv186);

// 187
constexpr MsgField kRecv187[] = {187, U32};
struct CharMsg187 {
    uint32_t id;
    uint32_t id_;
};
CHAR_RECORD(CharMsg187, kRecv187);

// 188
constexpr MsgField kRecv188[] = {188, U32, MsgFieldString(128)};
struct CharMsg188 {
    uint32_t id;
    uint32_t id_;
    char16_t text[128];
};
CHAR_RECORD(CharMsg188, kRecv188);

// 189
constexpr MsgField kRecv189[] = {189, W32};
struct CharMsg189 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg189, kRecv189);

// 190
constexpr MsgField kRecv190[] = {190, MsgFieldArraySize(64, 2), MSG_ARRAY};
struct CharMsg190 {
    uint32_t id;
    uint32_t valuesCount;
    uint32_t values[64];
};
CHAR_RECORD(CharMsg190, kRecv190);

// 191
constexpr MsgField kRecv191[] = {191, U32, U32, U32, MsgFieldString(128), MsgFieldString(128)};
// The three words come together before both texts. The broadcast payload built from this record
// interleaves them instead, so the two layouts cannot be exchanged by a cast.
struct CharMsg191 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    char16_t t1[128];
    char16_t t2[128];
};
CHAR_RECORD(CharMsg191, kRecv191);

// 192
constexpr MsgField kRecv192[] = {192, U32, U32};
struct CharMsg192 {
    uint32_t id;
    uint32_t slices;
    uint32_t mask;
};
CHAR_RECORD(CharMsg192, kRecv192);

// 193
constexpr MsgField kRecv193[] = {193, U32, U32};
struct CharMsg193 {
    uint32_t id;
    uint32_t slice;
    uint32_t mask;
};
CHAR_RECORD(CharMsg193, kRecv193);

// 194
constexpr MsgField kRecv194[] = {194, U8, U32};
struct CharMsg194 {
    uint32_t id;
    uint32_t kind;
    uint32_t b;
};
CHAR_RECORD(CharMsg194, kRecv194);

// 195
constexpr MsgField kRecv195[] = {195, W32};
struct CharMsg195 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg195, kRecv195);

// 196
constexpr MsgField kRecv196[] = {196, U8, MsgFieldString(122)};
struct CharMsg196 {
    uint32_t id;
    uint32_t kind;
    char16_t text[122];
};
CHAR_RECORD(CharMsg196, kRecv196);

// 197
constexpr MsgField kRecv197[] = {197, U8, U32};
struct CharMsg197 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg197, kRecv197);

// 198
constexpr MsgField kRecv198[] = {198, U8, U32, MsgFieldArraySize(16, 2), MSG_ARRAY};
struct CharMsg198 {
    uint32_t id;
    uint32_t kind;
    uint32_t b;
    uint32_t valuesCount;
    uint32_t values[16];
};
CHAR_RECORD(CharMsg198, kRecv198);

// 199
constexpr MsgField kRecv199[] = {199, U8, U32, U32};
struct CharMsg199 {
    uint32_t id;
    uint32_t kind;
    uint32_t b;
    uint32_t c;
};
CHAR_RECORD(CharMsg199, kRecv199);

// 200
constexpr MsgField kRecv200[] = {200, U8, U8};
struct CharMsg200 {
    uint32_t id;
    uint32_t kind;
    uint32_t b;
};
CHAR_RECORD(CharMsg200, kRecv200);

// 201
constexpr MsgField kRecv201[] = {201, U8, U32};
// The word b holds float bits, but it is passed on as it is, because the operation it goes to
// takes plain words for several dialog messages.
struct CharMsg201 {
    uint32_t id;
    uint32_t kind;
    uint32_t b; // float bits
};
CHAR_RECORD(CharMsg201, kRecv201);

// 202
constexpr MsgField kRecv202[] = {202, U8};
struct CharMsg202 {
    uint32_t id;
    uint32_t kind;
};
CHAR_RECORD(CharMsg202, kRecv202);

// 203
constexpr MsgField kRecv203[] = {203, U8};
struct CharMsg203 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg203, kRecv203);

// 204
constexpr MsgField kRecv204[] = {204, U8, U32, U8, U8};
struct CharMsg204 {
    uint32_t id;
    uint32_t type;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};
CHAR_RECORD(CharMsg204, kRecv204);

// 205
constexpr MsgField kRecv205[] = {205, U32, U32};
struct CharMsg205 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg205, kRecv205);

// 206
constexpr MsgField kRecv206[] = {206, W32, U32};
struct CharMsg206 {
    uint32_t id;
    uint32_t agent;
    uint32_t amount;
};
CHAR_RECORD(CharMsg206, kRecv206);

// 207
constexpr MsgField kRecv207[] = {207, W32};
struct CharMsg207 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg207, kRecv207);

// 208
constexpr MsgField kRecv208[] = {208, W32, U16, U32, U32};
struct CharMsg208 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t value;
};
CHAR_RECORD(CharMsg208, kRecv208);

// 209
constexpr MsgField kRecv209[] = {209, W32, U16, U32};
struct CharMsg209 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg209, kRecv209);

// 210
constexpr MsgField kRecv210[] = {210, MsgFieldArraySize(128, 2), MSG_ARRAY};
struct CharMsg210 {
    uint32_t id;
    uint32_t bitsCount;
    uint32_t bits[128];
};
CHAR_RECORD(CharMsg210, kRecv210);

// 211
constexpr MsgField kRecv211[] = {211};
struct CharMsg211 {
    uint32_t id;
};
CHAR_RECORD(CharMsg211, kRecv211);

// 212
constexpr MsgField kRecv212[] = {212};
struct CharMsg212 {
    uint32_t id;
};
CHAR_RECORD(CharMsg212, kRecv212);

// 213
constexpr MsgField kRecv213[] = {213, U16, U16, U32};
struct CharMsg213 {
    uint32_t id;
    uint32_t target;
    uint32_t source;
    uint32_t copy;
};
CHAR_RECORD(CharMsg213, kRecv213);

// 214
constexpr MsgField kRecv214[] = {214, MsgFieldArraySize(8, 2), MSG_ARRAY};
struct CharMsg214 {
    uint32_t id;
    uint32_t valuesCount;
    uint32_t values[8];
};
CHAR_RECORD(CharMsg214, kRecv214);

// 215
constexpr MsgField kRecv215[] = {215, MsgFieldArraySize(4, 2), MSG_ARRAY};
struct CharMsg215 {
    uint32_t id;
    uint32_t valuesCount;
    uint32_t values[4];
};
CHAR_RECORD(CharMsg215, kRecv215);

// 216
constexpr MsgField kRecv216[] = {216, W32, U8, U16, U32};
struct CharMsg216 {
    uint32_t id;
    uint32_t agent;
    uint32_t hotKey;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg216, kRecv216);

// 217
constexpr MsgField kRecv217[] = {217, W32, MsgFieldArraySize(8, 2), MSG_ARRAY, MsgFieldArraySize(8, 2), MSG_ARRAY, U8};
// Skills and their copies are two parallel lists with separate counts, so the copy list may be
// shorter than the skill list. The handler fills the difference with zero.
struct CharMsg217 {
    uint32_t id;
    uint32_t agent;
    uint32_t skillsCount;
    uint32_t skills[8];
    uint32_t copiesCount;
    uint32_t copies[8];
    uint32_t fresh;
};
CHAR_RECORD(CharMsg217, kRecv217);

// 218
constexpr MsgField kRecv218[] = {218, MsgFieldArraySize(128, 2), MSG_ARRAY};
struct CharMsg218 {
    uint32_t id;
    uint32_t bitsCount;
    uint32_t bits[128];
};
CHAR_RECORD(CharMsg218, kRecv218);

// 219
constexpr MsgField kRecv219[] = {219, U16, U32};
struct CharMsg219 {
    uint32_t id;
    uint32_t skill;
    uint32_t copies;
};
CHAR_RECORD(CharMsg219, kRecv219);

// 220
constexpr MsgField kRecv220[] = {220, U16, U32};
struct CharMsg220 {
    uint32_t id;
    uint32_t skill;
    uint32_t copies;
};
CHAR_RECORD(CharMsg220, kRecv220);

// 221
constexpr MsgField kRecv221[] = {221, U16};
struct CharMsg221 {
    uint32_t id;
    uint32_t skill;
};
CHAR_RECORD(CharMsg221, kRecv221);

// 222
constexpr MsgField kRecv222[] = {222, W32, U32};
struct CharMsg222 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg222, kRecv222);

// 223
constexpr MsgField kRecv223[] = {223, U8, MsgFieldArraySize(16, 2), MSG_ARRAY};
struct CharMsg223 {
    uint32_t id;
    uint32_t which;
    uint32_t valuesCount;
    uint32_t values[16];
};
CHAR_RECORD(CharMsg223, kRecv223);

// 224
constexpr MsgField kRecv224[] = {224, U8};
struct CharMsg224 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg224, kRecv224);

// 225
constexpr MsgField kRecv225[] = {225, W32, U16, U32};
struct CharMsg225 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg225, kRecv225);

// 226
constexpr MsgField kRecv226[] = {226, W32, U16, U32};
struct CharMsg226 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg226, kRecv226);

// 227
constexpr MsgField kRecv227[] = {227, W32, U16, U32};
struct CharMsg227 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg227, kRecv227);

// 228
constexpr MsgField kRecv228[] = {228, W32, U16, U32, U32};
struct CharMsg228 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t seconds;
};
CHAR_RECORD(CharMsg228, kRecv228);

// 229
constexpr MsgField kRecv229[] = {229, W32, U16, U32};
struct CharMsg229 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg229, kRecv229);

// 230
constexpr MsgField kRecv230[] = {230, W32, U16, U32};
struct CharMsg230 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
};
CHAR_RECORD(CharMsg230, kRecv230);

// 231
constexpr MsgField kRecv231[] = {231, W32, U16, U32, U32, U32};
// Seconds is a float in bit form here, whereas in message 228 the field of the same name is used
// as a plain integer. Copying code between the two handlers would misread the time.
struct CharMsg231 {
    uint32_t id;
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t total;
    uint32_t seconds; // float bits
};
CHAR_RECORD(CharMsg231, kRecv231);

// 232
constexpr MsgField kRecv232[] = {232, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32};
// Fifteen U32 fields are gathered into one array because the operation takes them as a block by
// pointer. The array length and the number of U32 entries in the list must change together.
struct CharMsg232 {
    uint32_t id;
    uint32_t values[15];
};
CHAR_RECORD(CharMsg232, kRecv232);

// 233
constexpr MsgField kRecv233[] = {233, U32};
struct CharMsg233 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg233, kRecv233);

// 234
constexpr MsgField kRecv234[] = {234, U32};
struct CharMsg234 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg234, kRecv234);

// 235
constexpr MsgField kRecv235[] = {235, U32};
struct CharMsg235 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg235, kRecv235);

// 236
constexpr MsgField kRecv236[] = {236, U32};
struct CharMsg236 {
    uint32_t id;
    uint32_t a;
};
CHAR_RECORD(CharMsg236, kRecv236);

// 237
constexpr MsgField kRecv237[] = {237, U32, U32};
struct CharMsg237 {
    uint32_t id;
    uint32_t stat;
    uint32_t delta;
};
CHAR_RECORD(CharMsg237, kRecv237);

// 238
constexpr MsgField kRecv238[] = {238, U32, U32};
struct CharMsg238 {
    uint32_t id;
    uint32_t flags;
    uint32_t mask;
};
CHAR_RECORD(CharMsg238, kRecv238);

// 239
constexpr MsgField kRecv239[] = {239, W32, U32};
struct CharMsg239 {
    uint32_t id;
    uint32_t agent;
    uint32_t flags;
};
CHAR_RECORD(CharMsg239, kRecv239);

// 240
constexpr MsgField kRecv240[] = {240, W32, U32};
struct CharMsg240 {
    uint32_t id;
    uint32_t agent;
    uint32_t flags;
};
CHAR_RECORD(CharMsg240, kRecv240);

// 242
constexpr MsgField kRecv242[] = {242, U32, U32, U32, MsgFieldString(8)};
struct CharMsg242 {
    uint32_t id;
    uint32_t index;
    uint32_t a;
    uint32_t b;
    char16_t name[8];
};
CHAR_RECORD(CharMsg242, kRecv242);

// 244
constexpr MsgField kRecv244[] = {244, U32, U32};
struct CharMsg244 {
    uint32_t id;
    uint32_t title;
    uint32_t value;
};
CHAR_RECORD(CharMsg244, kRecv244);

// 245
constexpr MsgField kRecv245[] = {245, U32, U32, U32, U32, U32, U32, U32, U32, U32, MsgFieldString(8), MsgFieldString(8)};
// The list has nine U32 fields: the first is the title and the other eight become words. Two
// 8-unit strings follow, so the record is 72 bytes.
struct CharMsg245 {
    uint32_t id;
    uint32_t title;
    uint32_t words[8];
    char16_t name[8];
    char16_t text[8];
};
CHAR_RECORD(CharMsg245, kRecv245);

// 246
constexpr MsgField kRecv246[] = {246, U32, U32};
struct CharMsg246 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg246, kRecv246);

// 247
constexpr MsgField kRecv247[] = {247, W32};
struct CharMsg247 {
    uint32_t id;
    uint32_t agent;
};
CHAR_RECORD(CharMsg247, kRecv247);

// 248
constexpr MsgField kRecv248[] = {248, MsgFieldArraySize(16, 2), MSG_ARRAY};
struct CharMsg248 {
    uint32_t id;
    uint32_t valuesCount;
    uint32_t values[16];
};
CHAR_RECORD(CharMsg248, kRecv248);

// 249
constexpr MsgField kRecv249[] = {249, MsgFieldArraySize(32, 2), MSG_ARRAY};
struct CharMsg249 {
    uint32_t id;
    uint32_t bitsCount;
    uint32_t bits[32];
};
CHAR_RECORD(CharMsg249, kRecv249);

// 250
constexpr MsgField kRecv250[] = {250, U16, U32, U32};
struct CharMsg250 {
    uint32_t id;
    uint32_t bit;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg250, kRecv250);

// 251
constexpr MsgField kRecv251[] = {251, U32, U32};
struct CharMsg251 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
CHAR_RECORD(CharMsg251, kRecv251);

// 252
constexpr MsgField kRecv252[] = {252, MsgFieldString(32), U8};
struct CharMsg252 {
    uint32_t id;
    char16_t name[32];
    uint32_t a;
};
CHAR_RECORD(CharMsg252, kRecv252);

#undef CHAR_RECORD

// Views the untyped record as T without copying. It does not look at the id, so a handler must
// name the struct that belongs to its own message; the wrong type would compile and read past or
// across fields. The reference is good for as long as the caller's buffer is.
template <class T>
const T& As(const void* record) {
    return *(const T*)record;
}

// The comma expression runs the operation first, drops whatever it returns and yields 1, which
// also works when the operation returns void. All the handlers below use this form, so a refusal
// inside an operation is not visible in the handler's result.
uint32_t On61(const void* r, void*) {
    return CharCliAgentRemove(As<CharMsgAgentRemove>(r).agent), 1;
}
// Passes words as a pointer to five values and name as a pointer into the record. Both are tied to
// the record's lifetime, not to the operation's.
uint32_t On85(const void* r, void*) {
    const CharMsgNpcClass& m = As<CharMsgNpcClass>(r);
    return CharCliNpcClassSet(m.classIndex, m.words, m.primary, m.level, m.name), 1;
}
// The count goes first and the array second. The array always has its full length in memory, so
// the count is the only sign of where the received entries end.
uint32_t On86(const void* r, void*) {
    const CharMsgNpcComposites& m = As<CharMsgNpcComposites>(r);
    return CharCliNpcClassSetComposites(m.classIndex, m.count, m.ids), 1;
}
uint32_t On87(const void* r, void*) {
    return CharCliPlayerAnnounce(As<CharMsgPlayerAnnounce>(r).player, As<CharMsgPlayerAnnounce>(r).name), 1;
}
// Spells out the arguments instead of passing the record, which is where the word named unused is
// left behind.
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
// All three arguments have the same integer type, so the compiler would not notice a changed
// order; it has to follow the parameters of CharCliDisplayAdd.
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

// ---- the small operations of the rows above (the rest live in CharCliServer.cpp) ----

float F(uint32_t bits) {
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, while a
    // cast to float would give 1065353216. Using memcpy also avoids reading an integer object
    // through a float pointer, which C++ does not allow.
    float value;
    memcpy(&value, &bits, 4);
    return value;
}
// The fourth member has no counterpart on the wire and is set to 0, so points built here compare
// and copy with a defined value in every word.
CharCliPoint P(const CharMsgPos& pos) {
    return CharCliPoint{pos.x, pos.y, pos.plane, 0};
}
// Passes the address of the payload, not a copy. Most callers give a local variable, so the
// pointer is valid only while this call runs and a listener that needs the data later has to copy
// it.
void RowBroadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}
// Puts the number itself into the pointer argument. A listener for these ids must read the
// argument as an integer and must not dereference it, unlike the ids sent through RowBroadcast.
// The step through uintptr_t makes the widening to pointer size explicit.
void RowBroadcastValue(uint32_t id, uint32_t value) {
    FrameBroadcastMessage(id, (const void*)(uintptr_t)value, nullptr);
}
// Turns an empty string into a null pointer so that a listener can test for absence. The argument
// itself must not be null, because its first unit is read.
const char16_t* OrNull(const char16_t* text) {
    return *text ? text : nullptr;
}

// Only the first string is checked, and a failed check drops the whole message before anything is
// broadcast. The payload is not in wire order: a constant -1.0f sits between c and d.
void On60Op(const char16_t* a, const char16_t* b, uint32_t c, uint32_t d) {
    if (!CharCliCodedFromServer(u"Msg60", a))
        return;
    const CharCliMsgAccount60 payload = {OrNull(a), OrNull(b), c, -1.0f, d};
    RowBroadcast(0x10000029, &payload);
}
// The broadcast carries floats, so the raw words are converted here once and the listeners never
// see bit patterns.
void On68Op(uint32_t a, uint32_t b) {
    const float payload[2] = {F(a), F(b)};
    RowBroadcast(0x10000070, payload);
}
// Builds a payload of two floats and an integer in a local unnamed struct. Listeners have to agree
// with this layout, three words in this order, without a shared type that would enforce it.
void On69Op(uint32_t a, uint32_t b, uint32_t c) {
    const struct {
        float a, b;
        uint32_t c;
    } payload = {F(a), F(b), c};
    RowBroadcast(0x10000072, &payload);
}
// The same pair of floats as message 69, followed by a whole point in place of the single word.
// That includes the point's fourth member, so the payload is longer than the wire fields suggest.
void On70Op(uint32_t a, uint32_t b, const CharCliPoint& point) {
    const struct {
        float a, b;
        CharCliPoint point;
    } payload = {F(a), F(b), point};
    RowBroadcast(0x10000073, &payload);
}
// A template so that it can take the record as it is instead of a dozen parameters. The three
// checks run left to right and stop at the first failure, so a quest is added with all of its
// texts accepted or not at all.
template <class M>
void On72Op(const M& m) {
    if (!CharCliCodedFromServer(u"QuestAdd", m.name) || !CharCliCodedFromServer(u"QuestAdd", m.text2) ||
        !CharCliCodedFromServer(u"QuestAdd", m.text3))
        return;
    // The u16 after the position is the marker's mission, the u32 after it the flags.
    CharCliQuestAdd(m.quest, P(m.point), m.a, m.mission, m.name, m.text2, m.text3, m.b);
}
// Follows the same all-or-nothing rule as On72Op with its own label for the check. There is no
// position to convert, so it calls the variant without a marker.
template <class M>
void On79Op(const M& m) {
    if (!CharCliCodedFromServer(u"QuestAddNoMarker", m.name) || !CharCliCodedFromServer(u"QuestAddNoMarker", m.text2) ||
        !CharCliCodedFromServer(u"QuestAddNoMarker", m.text3))
        return;
    CharCliQuestAddNoMarker(m.quest, m.flags, m.name, m.text2, m.text3, m.a);
}
// Acts only when the message is about the controlled character. The test for a nonzero agent comes
// first so that an agent of 0 cannot match a controlled id of 0. Messages about any other agent
// are dropped without a trace.
void On91Op(uint32_t agent, uint32_t a, uint32_t b) {
    if (agent && agent == CharCliAgentGetControlled())
    {
        CharCliSeamRecord("AgentView91(%u, %u)", a, b);
        AvCharOnMessage91(agent, a, b);
    }
}
// Stores the point before the broadcast, so a listener that reads the context finds the new value.
// Without a context neither step happens, and no listener hears of the point.
void On102Op(const CharCliPoint& point) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    c->designatedPoint = CharCliMapPoint{point.x, point.y, point.plane, 0};
    RowBroadcast(0x1000009F, &point);
}
// The first wire field counts fifths: 7 becomes 1.4. The cast comes before the division, since
// integer division would give 1. The payload puts b first, the reverse of the wire order.
void On106Op(uint32_t a, uint32_t b) {
    const struct {
        uint32_t b;
        float a;
    } payload = {b, (float)a / 5.0f};
    RowBroadcast(0x10000034, &payload);
}
// Adapts the short hero message to the same operation as message 115. The missing parts are filled
// with 0, two lists of five zeros and a null name; one zero array serves for both lists.
template <class M>
void On114Op(const M& m) {
    const uint32_t values[7] = {m.a, m.b, m.c, m.d, m.e, m.f, m.g};
    const uint32_t none[5] = {};
    HeroDataAdd(m.hero, values, 0, none, none, nullptr);
}
// Splits the eleven extra words by position: word 0 alone, words 1 to 5 as the first list and
// words 6 to 10 as the second. Both lists are passed as bare pointers, so their length of five is
// an agreement with HeroDataAdd.
template <class M>
void On115Op(const M& m) {
    const uint32_t values[7] = {m.a, m.b, m.c, m.d, m.e, m.f, m.g};
    HeroDataAdd(m.hero, values, m.extra[0], m.extra + 1, m.extra + 6, m.name);
}
// Copies the items from structs into rows of five words, the form the operation takes. Column
// order follows the wire order of the item's fields.
template <class M>
void On119Op(const M& m) {
    uint32_t items[32][5];
    // Stops at the smaller of the received count and the 32 rows of the local table, so the extra
    // item slot in the record is not copied. Rows past the count are left unset and must not be
    // read.
    for (uint32_t i = 0; i < m.itemCount && i < 32; ++i) {
        items[i][0] = m.items[i].b;
        items[i][1] = m.items[i].c;
        items[i][2] = m.items[i].d;
        items[i][3] = m.items[i].e;
        items[i][4] = m.items[i].f;
    }
    CharCliRecords119(m.a, m.itemCount, items);
}
// Sends the address of a one-word array, not the word itself. Replacing this with
// RowBroadcastValue would look equivalent but would make listeners dereference a number.
void On122Op(uint32_t a) {
    const uint32_t payload[1] = {a};
    RowBroadcast(0x100000E0, payload);
}
void On125Op(uint32_t a, const char16_t* text, uint32_t b, uint32_t c) {
    const CharCliTextA1 payload = {a, text, b, c};
    RowBroadcast(0x100000A1, &payload);
}
// The payload turns the wire order round: unlock first, then a. Its third word is computed here, 1
// when SkillInvTestUnlock accepts the unlock and 0 when not, so listeners get the answer as it
// stands at this moment.
void On129Op(uint32_t a, uint32_t unlock) {
    const uint32_t payload[3] = {unlock, a, SkillInvTestUnlock(unlock) ? 1u : 0u};
    RowBroadcast(0x100000A3, payload);
}
// One message fans out to six broadcast ids by kind, and the payload's length depends on the
// branch: three words, one, two or none. A kind above 5 matches no branch and is ignored.
void On130Op(uint32_t a, uint32_t kind, uint32_t b) {
    if (kind == 0) {
        // The two low bits of b become separate words but are not reduced to 0 or 1. With b equal
        // to 3 the payload is {a, 1, 2}, so listeners should test the third word for nonzero, not
        // for 1.
        const uint32_t payload[3] = {a, b & 1, b & 2};
        RowBroadcast(0x10000040, payload);
    } else if (kind == 1) {
        const uint32_t payload[1] = {a};
        RowBroadcast(0x10000041, payload);
    } else if (kind == 2) {
        const uint32_t payload[2] = {a, b};
        RowBroadcast(0x10000042, payload);
    } else if (kind <= 5) {
        // Kinds 3, 4 and 5 map to three consecutive ids, 0x10000043 to 0x10000045. The earlier
        // branches have taken 0 to 2, so the subtraction cannot wrap below zero.
        FrameBroadcastMessage(0x10000043 + (kind - 3), nullptr, nullptr);
    }
}
// Records the values as received, then narrows two of the groups for the view call. The first two
// of the seven words are passed singly and the other five as an array starting at index 2.
template <class M>
void On134Op(const M& m) {
    CharCliSeamRecord("AgentView134(%u, %u, %u, [%u %u %u %u %u], [%u %u %u %u %u], [%u %u %u %u %u])", m.a, m.words[0],
                      m.words[1], m.words[2], m.words[3], m.words[4], m.words[5], m.words[6], m.shorts[0], m.shorts[1],
                      m.shorts[2], m.shorts[3], m.shorts[4], m.bytes[0], m.bytes[1], m.bytes[2], m.bytes[3], m.bytes[4]);
    // The view call takes arrays of 16-bit and 8-bit elements, while the record stores a word for
    // each. Passing the record's arrays by a cast would read the wrong bytes, so they are rebuilt.
    // The fields are U16 and U8 in the list, so nothing is lost.
    uint16_t shorts[5];
    uint8_t bytes[5];
    for (unsigned i = 0; i < 5; ++i) {
        shorts[i] = (uint16_t)m.shorts[i];
        bytes[i] = (uint8_t)m.bytes[i];
    }
    AvOnMessage134(m.a, m.words[0], m.words[1], m.words + 2, shorts, bytes);
}
// Broadcasts only when the reveal was applied. CharCliMapReveal returns false without a context,
// with an empty grid or for a cell outside it. It returns true even if the cells around the point
// were explored before, so the broadcast does not prove a visible change.
void On139Op(uint32_t x, uint32_t y) {
    if (CharCliMapReveal(x, y))
        FrameBroadcastMessage(0x1000008E, nullptr, nullptr);
}
// The name is checked before the marker is touched, so a rejected name leaves an existing marker
// as it was. The broadcast carries just the marker's number and follows only a successful set.
template <class M>
void On140Op(const M& m) {
    if (!CharCliCodedFromServer(u"MarkerSet", m.name))
        return;
    if (CharCliMarkerSet(m.marker, P(m.point), m.a, m.b, m.c, m.name))
        RowBroadcastValue(0x1000008F, m.marker);
}
// Handles removal and the two single-field changes, since all three end in the same broadcast. Any
// number other than 141 and 142 takes the last branch, so a new caller has to add its own case.
// The value is ignored for a removal.
void On141Op(uint32_t msg, uint32_t marker, uint32_t value) {
    const bool used = msg == 141   ? CharCliMarkerRemove(marker)
                      : msg == 142 ? CharCliMarkerSetA(marker, value)
                                   : CharCliMarkerSetC(marker, value);
    // The result tells whether the operation applied; only then are listeners told. They receive
    // the same id for set, change and removal, so a listener has to look the marker up to learn
    // which it was.
    if (used)
        RowBroadcastValue(0x1000008F, marker);
}
// Unpacks each knot into two signed numbers and broadcasts a view of the local array. The payload
// holds a pointer to that array, so a listener that copies just the payload struct would keep a
// dangling pointer.
void On144Op(uint32_t a, uint32_t b, uint32_t count, const uint32_t* knots) {
    int32_t pairs[2 * 16];
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        // The cast to int16_t restores the sign before widening. For the word 0xFFFE0005 the low
        // half gives 5 and the high half gives -2; without the cast the second would be 65534.
        pairs[2 * i] = (int16_t)(knots[i] & 0xFFFF);
        pairs[2 * i + 1] = (int16_t)(knots[i] >> 16);
    }
    // The count is the number of knots, so the array behind it holds twice as many integers: 3
    // knots mean 6 valid entries.
    const CharCliKnots payload = {a, b, count, pairs};
    RowBroadcast(0x1000009C, &payload);
}
// Splits its single packed word like a knot of message 144, low half first. The payload is signed
// throughout, so b is reinterpreted as signed too, and 0xFFFFFFFF arrives as -1.
void On145Op(uint32_t pair, uint32_t b) {
    const int32_t payload[3] = {(int16_t)(pair & 0xFFFF), (int16_t)(pair >> 16), (int32_t)b};
    RowBroadcast(0x1000009D, payload);
}
// Brings the five separately counted lists together as two parallel arrays. Index i of one has to
// describe index i of the other, so both must be kept in the same order when a list is added.
template <class M>
void On147Op(const M& m) {
    const uint32_t counts[5] = {m.l0Count, m.l1Count, m.l2Count, m.l3Count, m.l4Count};
    const uint32_t* const lists[5] = {m.l0, m.l1, m.l2, m.l3, m.l4};
    CharCliMissionSetCompletion(counts, lists);
    // Sent after the completion data is stored, so a listener that reads it back gets the new
    // state. It carries no payload and has the same id as in message 148, which makes it a plain
    // request to read again.
    FrameBroadcastMessage(0x100000C5, nullptr, nullptr);
}
void On148Op(uint32_t mission, uint32_t flags) {
    CharCliMissionSetBits(mission, flags);
    FrameBroadcastMessage(0x100000C5, nullptr, nullptr);
}
// The mission's flag is set before the broadcast. The second value is not stored here; it is only
// passed to the listeners, so one that misses the broadcast cannot get it from this function.
void On152Op(uint32_t mission, uint32_t a) {
    CharCliMissionSetFlag(mission);
    const uint32_t payload[2] = {mission, a};
    RowBroadcast(0x100000C0, payload);
}
// Updates two places with the same pair: the module's pool record and the character's view. Both
// are needed, as neither call is given the other's data. The floats have already been converted by
// the handler.
void On156Op(uint32_t agent, float a, float b) {
    CharCliPoolSetSecond(agent, a, b);
    AvCharSetCap(agent, 0, a, b);
}
// Rearranges the fields for the payload: the name and the text become neighbours, then a constant
// 0, and c moves to the end.
void On157Op(uint32_t a, const char16_t* name, uint32_t c, const char16_t* text) {
    const CharCliText0C payload = {a, name, text, 0, c};
    RowBroadcast(0x1000000C, &payload);
}
// Plays a sound file on an agent if the file id passes the gate. The recording and the path are
// made only for accepted ids, so a refused id has no effect beyond what the gate itself does.
void On168Op(uint32_t agent, uint32_t file) {
    // Being static, the gate is one object shared by all agents and all calls, and it keeps its
    // state between messages.
    static FileIdGate s_gate{"CharCli: agent sound"};
    if (!FileIdAccept(&s_gate, file))
        return;
    CharCliSeamRecord("AgentViewSound(%u, %u, 4)", agent, file);
    char16_t path[16];
    FileIdToPath(path, file);
    AvCharPlayFile(agent, path, 4);
}
// Routes one message to one of two view calls by what the agent is. The character test comes first
// and the gadget test is made only if it fails; an agent that is neither is ignored, and nothing
// is recorded for it.
template <class M>
void On163Op(const M& m) {
    const MapPoint point = {m.point.x, m.point.y, m.point.plane, 0};
    if (AvCharExists(m.agent)) {
        CharCliSeamRecord("AgentView163(%u, {%g, %g, %u}, %g, %u, %u)", m.agent, (double)m.point.x,
                          (double)m.point.y, m.point.plane, (double)F(m.x), m.a, m.b);
        AvCharOnMessage163(m.agent, point, F(m.x), m.a, m.b);
    } else if (AvGetType(m.agent) == kAvTypeGadget) {
        CharCliSeamRecord("GadgetView163(%u, {%g, %g, %u}, %g, %u, %u)", m.agent, (double)m.point.x,
                          (double)m.point.y, m.point.plane, (double)F(m.x), m.a, m.b);
        AvGadgetOnMessage163(m.agent, point, F(m.x), m.a, m.b);
    }
}
void On164Op(uint32_t a, const char16_t* text) {
    const CharCliText17 payload = {a, text, {0, 0}};
    RowBroadcast(0x10000017, &payload);
}
// Uses the same routing as On163Op: a character, else a gadget, else nothing. A new kind of agent
// would have to be added in both places.
void On166Op(uint32_t agent, uint32_t a, uint32_t b) {
    if (AvCharExists(agent)) {
        CharCliSeamRecord("AgentView166(%u, %u, %u)", agent, a, b);
        AvCharOnMessage166(agent, a, b);
    } else if (AvGetType(agent) == kAvTypeGadget) {
        CharCliSeamRecord("GadgetView166(%u, %u, %u)", agent, a, b);
        AvGadgetOnMessage166(agent, a, b);
    }
}
// The agent is observed in either case; the select field decides only whether it also becomes the
// manual target. With select at 0 the current target stays.
void On171Op(uint32_t agent, uint32_t select) {
    ObserveAgent(agent);
    if (select)
        AvSelectSetManualTarget(agent);
}
// A marker is not an agent, so the manual target is reset to 0 instead of being left on the agent
// that was chosen before.
void On172Op(uint32_t marker) {
    ObserveMarker(marker);
    AvSelectSetManualTarget(0);
}
// The professions are stored first and the attributes refreshed afterwards, so that the refresh
// works with the new pair. Reversing the calls would refresh against the old one. Any nonzero flag
// counts as true.
void On182Op(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag) {
    CharCliProfessionSet(agent, primary, secondary, flag != 0);
    AttribRefresh(agent);
}
// The message has no fields, so the payload is fixed. It is still passed by address, and listeners
// can read three words as they would for any other sender of this id.
void On183Op() {
    const uint32_t payload[3] = {0, 0, 1};
    RowBroadcast(0x10000146, payload);
}
// Pairs each text with its word, giving a, t1, b, t2, c, where the record has the three words
// first. The texts are pointers into the record and last no longer than it does.
template <class M>
void On191Op(const M& m) {
    const CharCliText158 payload = {m.a, m.t1, m.b, m.t2, m.c};
    RowBroadcast(0x10000158, &payload);
}
void On197Op(uint32_t a, uint32_t b) {
    const uint32_t payload[2] = {a, b};
    RowBroadcast(UI_MSG_CHAR_TRANSACT_RESULT, payload);
}
void On203Op(uint32_t a) {
    const uint32_t payload[1] = {a};
    RowBroadcast(UI_MSG_CHAR_TRANSACT_DONE, payload);
}
// Puts a fixed 15 in front of the two wire values, so the listener's first word does not come from
// the server.
void On205Op(uint32_t a, uint32_t b) {
    const uint32_t payload[3] = {15, a, b};
    RowBroadcast(0x100000BA, payload);
}
// The replacement is made before the broadcast, and the broadcast names the target skill only. A
// listener that wants the new skill has to read it from the updated state.
void On213Op(uint32_t target, uint32_t source, uint32_t copy) {
    SkillReplace(target, source, copy);
    RowBroadcastValue(0x10000054, target);
}
// Rebuilds the copy list at full hot key length before handing it over. The operation gets a count
// for the skills but none for the copies, so it can index the copies by key without knowing how
// many arrived.
void On217Op(uint32_t agent, uint32_t skillCount, const uint32_t* skills, uint32_t copyCount, const uint32_t* copies,
             uint32_t fresh) {
    // A short copy list leaves the remaining keys at their first copy.
    uint32_t keyCopies[CHAR_SKILL_HOTKEYS] = {};
    // Bounded by both the received count and the number of hot keys. With 3 copies received, keys
    // 0 to 2 take them and the rest keep the zero from the initialiser.
    for (uint32_t k = 0; k < copyCount && k < CHAR_SKILL_HOTKEYS; ++k)
        keyCopies[k] = copies[k];
    SkillBarSetAll(agent, skillCount, skills, keyCopies, fresh);
}
// An agent of 0 does not count as the controlled character and goes on to SkillPendingAdd. Without
// the early return the controlled character's skill would be entered twice.
void On227Op(uint32_t agent, uint32_t skill, uint32_t copy) {
    // The client added the controlled character's own pending skill itself.
    if (agent && agent == CharCliAgentGetControlled())
        return;
    SkillPendingAdd(agent, skill, copy);
}
// Messages 239 and 240 store the same flags in the pool and differ only in the view call. The
// number is passed in because the record layouts are equal and cannot tell them apart.
void On239Op(uint32_t msg, uint32_t agent, uint32_t flags) {
    CharCliPoolSetStatus(agent, flags);
    // Message 239 sets the status in the view, and anything else updates it. The pool is written
    // before this choice, so it is the same for both.
    if (msg == 239)
        AvCharSetStatus(agent, flags);
    else
        AvCharUpdateStatus(agent, flags);
}
void On246Op(uint32_t a, uint32_t b) {
    const uint32_t payload[2] = {a, b};
    RowBroadcast(0x100000BB, payload);
}
// The received count is in 32-bit words and the bit array takes bytes, hence the factor of 4: a
// full list of 32 words is 128 bytes, or 1024 bits. Without a context the bits are dropped.
void On249Op(uint32_t count, const uint32_t* bits) {
    CharCliContext* c = CharCliGetContext();
    if (c)
        BitArraySetBytes(&c->titleBits, bits, count * 4);
}
// The payload starts with the number and then the name, the reverse of the record. The name is
// passed as a pointer and not copied.
void On252Op(const char16_t* name, uint32_t a) {
    const CharCliName6D payload = {a, name};
    RowBroadcast(0x1000006D, &payload);
}

// This and the handlers after it all begin by viewing the record and marking it as used. The void
// cast matters for messages without payload, such as 170 or 183, where the body reads no field and
// the compiler would warn.
uint32_t On48(const void* r, void*) {
    const CharMsg48& m = As<CharMsg48>(r);
    (void)m;
    return CharCliAcctNameCreate(m.name, m.values), 1;
}

uint32_t On49(const void* r, void*) {
    const CharMsg49& m = As<CharMsg49>(r);
    (void)m;
    return CharCliAcctNameSetName(m.name), 1;
}

uint32_t On50(const void* r, void*) {
    const CharMsg50& m = As<CharMsg50>(r);
    (void)m;
    return CharCliAcctNameSetValues(m.values), 1;
}

// The text array itself is the payload, so a listener receives a character pointer directly and
// not a struct that contains one.
uint32_t On51(const void* r, void*) {
    const CharMsg51& m = As<CharMsg51>(r);
    (void)m;
    return FrameBroadcastMessage(0x10000028, m.text, nullptr), 1;
}

uint32_t On52(const void* r, void*) {
    const CharMsg52& m = As<CharMsg52>(r);
    (void)m;
    return PartyCliSetPlayerValue(m.player, m.value), 1;
}

uint32_t On53(const void* r, void*) {
    const CharMsg53& m = As<CharMsg53>(r);
    (void)m;
    // The call is recorded before it is made and with the same converted values. Handlers that go
    // into the agent view follow this order, so the record exists even if the view then ignores
    // the call.
    CharCliSeamRecord("AgentView53(%u, %g, %g)", m.agent, F(m.a), F(m.b));
    return AvCharOnMessage53(m.agent, F(m.a), F(m.b)), 1;
}

uint32_t On54(const void* r, void*) {
    const CharMsg54& m = As<CharMsg54>(r);
    (void)m;
    return AttribAck(m.agent, m.sequence), 1;
}

uint32_t On55(const void* r, void*) {
    const CharMsg55& m = As<CharMsg55>(r);
    (void)m;
    return AttribStateCreate(m.agent, m.free, m.total), 1;
}

uint32_t On56(const void* r, void*) {
    const CharMsg56& m = As<CharMsg56>(r);
    (void)m;
    return AttribSetPointsAvail(m.agent, m.points), 1;
}

uint32_t On57(const void* r, void*) {
    const CharMsg57& m = As<CharMsg57>(r);
    (void)m;
    return AttribSetPointsTotal(m.agent, m.points), 1;
}

uint32_t On58(const void* r, void*) {
    const CharMsg58& m = As<CharMsg58>(r);
    (void)m;
    // Divides the list into three equal parts. With listCount 6 the length is 2 and the parts
    // start at entries 0, 2 and 4. The division rounds down, so with 7 the last entry is left out
    // and the parts do not overlap.
    return AttribSetAll(m.agent, m.listCount / 3, m.list, m.list + m.listCount / 3, m.list + 2 * (m.listCount / 3)), 1;
}

uint32_t On59(const void* r, void*) {
    const CharMsg59& m = As<CharMsg59>(r);
    (void)m;
    return AttribSet(m.agent, m.attribute, m.base, m.value), 1;
}

uint32_t On60(const void* r, void*) {
    const CharMsg60& m = As<CharMsg60>(r);
    (void)m;
    return On60Op(m.a, m.b, m.c, m.d), 1;
}

uint32_t On62(const void* r, void*) {
    const CharMsg62& m = As<CharMsg62>(r);
    (void)m;
    return BuffSourceAdd(m.target, m.source, m.skill, m.value, m.buff), 1;
}

uint32_t On63(const void* r, void*) {
    const CharMsg63& m = As<CharMsg63>(r);
    (void)m;
    return BuffSourceRemove(m.agent, m.buff), 1;
}

uint32_t On64(const void* r, void*) {
    const CharMsg64& m = As<CharMsg64>(r);
    (void)m;
    return BuffTargetAdd(m.target, m.source, m.skill, m.value, m.buff), 1;
}

uint32_t On65(const void* r, void*) {
    const CharMsg65& m = As<CharMsg65>(r);
    (void)m;
    // Converts the duration on the way in; value and buff stay integers. There is no source agent
    // to pass, unlike in the untimed add of message 64.
    return BuffTargetAddTimed(m.target, m.skill, m.value, m.buff, F(m.duration)), 1;
}

uint32_t On66(const void* r, void*) {
    const CharMsg66& m = As<CharMsg66>(r);
    (void)m;
    return BuffTargetExtendTimed(m.agent, m.value, m.buff, F(m.duration)), 1;
}

uint32_t On67(const void* r, void*) {
    const CharMsg67& m = As<CharMsg67>(r);
    (void)m;
    return BuffTargetRemove(m.agent, m.buff), 1;
}

uint32_t On68(const void* r, void*) {
    const CharMsg68& m = As<CharMsg68>(r);
    (void)m;
    return On68Op(m.a, m.b), 1;
}

uint32_t On69(const void* r, void*) {
    const CharMsg69& m = As<CharMsg69>(r);
    (void)m;
    return On69Op(m.a, m.b, m.c), 1;
}

uint32_t On70(const void* r, void*) {
    const CharMsg70& m = As<CharMsg70>(r);
    (void)m;
    return On70Op(m.a, m.b, P(m.point)), 1;
}

uint32_t On71(const void* r, void*) {
    const CharMsg71& m = As<CharMsg71>(r);
    (void)m;
    CharCliSeamRecord("AgentView71(%u, %u)", m.agent, m.a);
    return AvCharOnMessage71(m.agent, m.a), 1;
}

uint32_t On72(const void* r, void*) {
    const CharMsg72& m = As<CharMsg72>(r);
    (void)m;
    return On72Op(m), 1;
}

uint32_t On73(const void* r, void*) {
    const CharMsg73& m = As<CharMsg73>(r);
    (void)m;
    return CharCliQuestFinish(m.quest), 1;
}

uint32_t On74(const void* r, void*) {
    const CharMsg74& m = As<CharMsg74>(r);
    (void)m;
    return CharCliQuestSetDoneBits(m.bitsCount, m.bits), 1;
}

uint32_t On75(const void* r, void*) {
    const CharMsg75& m = As<CharMsg75>(r);
    (void)m;
    return CharCliQuestSetDesc(m.quest, m.a, m.b), 1;
}

uint32_t On76(const void* r, void*) {
    const CharMsg76& m = As<CharMsg76>(r);
    (void)m;
    // The number 76 is passed as the first argument because messages 80 and 82 call the same
    // operation with equal data. It is the operation's only means of telling which of them came.
    return CharCliQuestMarker(76, m.quest, P(m.point), m.mission), 1;
}

uint32_t On77(const void* r, void*) {
    const CharMsg77& m = As<CharMsg77>(r);
    (void)m;
    // Shares its operation with message 107; the broadcast id is chosen here, 0x10000150 against
    // 0x10000151 there.
    return CharCliRewardBroadcast(0x10000150, m.a, m.b, m.c), 1;
}

uint32_t On79(const void* r, void*) {
    const CharMsg79& m = As<CharMsg79>(r);
    (void)m;
    return On79Op(m), 1;
}

uint32_t On80(const void* r, void*) {
    const CharMsg80& m = As<CharMsg80>(r);
    (void)m;
    return CharCliQuestMarker(80, m.quest, P(m.point), m.mission), 1;
}

uint32_t On81(const void* r, void*) {
    const CharMsg81& m = As<CharMsg81>(r);
    (void)m;
    return CharCliQuestRemove(m.quest), 1;
}

uint32_t On82(const void* r, void*) {
    const CharMsg82& m = As<CharMsg82>(r);
    (void)m;
    return CharCliQuestMarker(82, m.quest, P(m.point), m.mission), 1;
}

uint32_t On83(const void* r, void*) {
    const CharMsg83& m = As<CharMsg83>(r);
    (void)m;
    return CharCliQuestAppendDesc(m.quest, m.text), 1;
}

uint32_t On90(const void* r, void*) {
    const CharMsg90& m = As<CharMsg90>(r);
    (void)m;
    // One operation serves many small messages, and its first argument is the message number. A
    // message with one value passes 0 for the second, and one without fields passes 0 for both.
    // The number must match the handler, since the values alone do not show what they mean.
    return CharCliServerFlags(90, m.flags, 0), 1;
}

uint32_t On91(const void* r, void*) {
    const CharMsg91& m = As<CharMsg91>(r);
    (void)m;
    return On91Op(m.agent, m.a, m.b), 1;
}

uint32_t On92(const void* r, void*) {
    const CharMsg92& m = As<CharMsg92>(r);
    (void)m;
    // The first argument selects the accumulator: 0 here and 1 for message 127. Mixing them up
    // would join pieces of two unrelated texts.
    return CharCliCodedPiece(0, m.piece), 1;
}

uint32_t On93(const void* r, void*) {
    const CharMsg93& m = As<CharMsg93>(r);
    (void)m;
    // Messages 93 and 96 have the same fields, so the number goes along to keep them distinct
    // inside the shared operation.
    return CharCliCodedLineFromPlayer(93, m.player, m.channel), 1;
}

uint32_t On94(const void* r, void*) {
    const CharMsg94& m = As<CharMsg94>(r);
    (void)m;
    return CharCliCodedLineFromAgent(m.agent, m.channel, m.a), 1;
}

uint32_t On95(const void* r, void*) {
    const CharMsg95& m = As<CharMsg95>(r);
    (void)m;
    return CharCliCodedLineFromName(m.channel, m.name, m.a), 1;
}

uint32_t On96(const void* r, void*) {
    const CharMsg96& m = As<CharMsg96>(r);
    (void)m;
    return CharCliCodedLineFromPlayer(96, m.player, m.channel), 1;
}

uint32_t On97(const void* r, void*) {
    const CharMsg97& m = As<CharMsg97>(r);
    (void)m;
    return HeroPetSetAiMode(m.agent, m.mode), 1;
}

uint32_t On98(const void* r, void*) {
    const CharMsg98& m = As<CharMsg98>(r);
    (void)m;
    return HeroPetSetValue(m.agent, m.value), 1;
}

uint32_t On99(const void* r, void*) {
    const CharMsg99& m = As<CharMsg99>(r);
    (void)m;
    return SkillBarSetSwitch(m.agent, m.hotKey, m.flag), 1;
}

uint32_t On100(const void* r, void*) {
    const CharMsg100& m = As<CharMsg100>(r);
    (void)m;
    return SkillBarSetSwitches(m.agent, m.bits), 1;
}

uint32_t On101(const void* r, void*) {
    const CharMsg101& m = As<CharMsg101>(r);
    (void)m;
    return CommandMoveToPoint(m.agent, P(m.point)), 1;
}

uint32_t On102(const void* r, void*) {
    const CharMsg102& m = As<CharMsg102>(r);
    (void)m;
    return On102Op(P(m.point)), 1;
}

uint32_t On103(const void* r, void*) {
    const CharMsg103& m = As<CharMsg103>(r);
    (void)m;
    return SkillBarSetActive(m.agent, m.skill, m.copy), 1;
}

uint32_t On104(const void* r, void*) {
    const CharMsg104& m = As<CharMsg104>(r);
    (void)m;
    return SkillBarClearActive(m.agent), 1;
}

uint32_t On105(const void* r, void*) {
    const CharMsg105& m = As<CharMsg105>(r);
    (void)m;
    return CharCliRequestFile(m.file), 1;
}

uint32_t On106(const void* r, void*) {
    const CharMsg106& m = As<CharMsg106>(r);
    (void)m;
    return On106Op(m.a, m.b), 1;
}

uint32_t On107(const void* r, void*) {
    const CharMsg107& m = As<CharMsg107>(r);
    (void)m;
    return CharCliRewardBroadcast(0x10000151, m.a, m.b, m.c), 1;
}

uint32_t On108(const void* r, void*) {
    const CharMsg108& m = As<CharMsg108>(r);
    (void)m;
    // Sets two entries from slot 0 on. Messages 108, 109 and 110 share one operation that takes a
    // first slot, a count and a pointer: two from 0, nine from 0, or one at the given slot.
    return CharCliEquipmentSet(108, m.agent, 0, 2, m.items), 1;
}

uint32_t On109(const void* r, void*) {
    const CharMsg109& m = As<CharMsg109>(r);
    (void)m;
    return CharCliEquipmentSet(109, m.agent, 0, 9, m.items), 1;
}

uint32_t On110(const void* r, void*) {
    const CharMsg110& m = As<CharMsg110>(r);
    (void)m;
    // The address of the single item serves as an array of length one. The count of 1 must stay
    // with it, because the record ends right after this word.
    return CharCliEquipmentSet(110, m.agent, m.slot, 1, &m.item), 1;
}

uint32_t On111(const void* r, void*) {
    const CharMsg111& m = As<CharMsg111>(r);
    (void)m;
    return CharCliServerFlags(111, m.a, 0), 1;
}

uint32_t On112(const void* r, void*) {
    const CharMsg112& m = As<CharMsg112>(r);
    (void)m;
    return CharCliServerFlags(112, m.agent, 0), 1;
}

uint32_t On113(const void* r, void*) {
    const CharMsg113& m = As<CharMsg113>(r);
    (void)m;
    return HeroActivate(m.hero, m.agent, m.a, m.b), 1;
}

uint32_t On114(const void* r, void*) {
    const CharMsg114& m = As<CharMsg114>(r);
    (void)m;
    return On114Op(m), 1;
}

uint32_t On115(const void* r, void*) {
    const CharMsg115& m = As<CharMsg115>(r);
    (void)m;
    return On115Op(m), 1;
}

uint32_t On116(const void* r, void*) {
    const CharMsg116& m = As<CharMsg116>(r);
    (void)m;
    return HeroDeactivate(m.agent), 1;
}

uint32_t On117(const void* r, void*) {
    const CharMsg117& m = As<CharMsg117>(r);
    (void)m;
    return HeroDisable(m.hero), 1;
}

uint32_t On118(const void* r, void*) {
    const CharMsg118& m = As<CharMsg118>(r);
    (void)m;
    return HeroEnable(m.hero), 1;
}

uint32_t On119(const void* r, void*) {
    const CharMsg119& m = As<CharMsg119>(r);
    (void)m;
    return On119Op(m), 1;
}

uint32_t On120(const void* r, void*) {
    const CharMsg120& m = As<CharMsg120>(r);
    (void)m;
    return HeroSetPoolValue(m.hero, m.value), 1;
}

uint32_t On121(const void* r, void*) {
    const CharMsg121& m = As<CharMsg121>(r);
    (void)m;
    return CharCliHintShow(m.hint, m.data, m.seconds, m.a, m.b), 1;
}

uint32_t On122(const void* r, void*) {
    const CharMsg122& m = As<CharMsg122>(r);
    (void)m;
    return On122Op(m.a), 1;
}

uint32_t On123(const void* r, void*) {
    const CharMsg123& m = As<CharMsg123>(r);
    (void)m;
    return CharCliServerFlags(123, m.a, 0), 1;
}

uint32_t On124(const void* r, void*) {
    const CharMsg124& m = As<CharMsg124>(r);
    (void)m;
    return CharCliServerFlags(124, m.a, 0), 1;
}

uint32_t On125(const void* r, void*) {
    const CharMsg125& m = As<CharMsg125>(r);
    (void)m;
    return On125Op(m.a, m.text, m.b, m.c), 1;
}

uint32_t On127(const void* r, void*) {
    const CharMsg127& m = As<CharMsg127>(r);
    (void)m;
    return CharCliCodedPiece(1, m.piece), 1;
}

uint32_t On128(const void* r, void*) {
    const CharMsg128& m = As<CharMsg128>(r);
    (void)m;
    return CharCliCodedLineFacing(m.agent), 1;
}

uint32_t On129(const void* r, void*) {
    const CharMsg129& m = As<CharMsg129>(r);
    (void)m;
    return On129Op(m.a, m.unlock), 1;
}

uint32_t On130(const void* r, void*) {
    const CharMsg130& m = As<CharMsg130>(r);
    (void)m;
    return On130Op(m.a, m.kind, m.b), 1;
}

uint32_t On131(const void* r, void*) {
    const CharMsg131& m = As<CharMsg131>(r);
    (void)m;
    // Appends to accumulator 0, which message 214 and most kinds of message 223 also feed.
    // Accumulator 1 is fed by 215, 248 and kind 2 of 223. The collected values are used when one
    // of the hand-over messages arrives.
    return CharCliAccumAppend(0, m.valuesCount, m.values), 1;
}

uint32_t On132(const void* r, void*) {
    const CharMsg132& m = As<CharMsg132>(r);
    (void)m;
    // One of the messages that hand over accumulated values; 133, 211 and 224 are the others. The
    // number tells the operation which of them asked, so what it hands over depends on the appends
    // that came before.
    return CharCliAccumHand(132, m.a), 1;
}

uint32_t On133(const void* r, void*) {
    const CharMsg133& m = As<CharMsg133>(r);
    (void)m;
    return CharCliAccumHand(133, m.a), 1;
}

uint32_t On134(const void* r, void*) {
    const CharMsg134& m = As<CharMsg134>(r);
    (void)m;
    return On134Op(m), 1;
}

uint32_t On135(const void* r, void*) {
    const CharMsg135& m = As<CharMsg135>(r);
    (void)m;
    CharCliSeamRecord("AgentView135(%u)", m.a);
    return AvOnMessage135(m.a), 1;
}

uint32_t On136(const void* r, void*) {
    const CharMsg136& m = As<CharMsg136>(r);
    (void)m;
    CharCliSeamRecord("AgentView136(%u, {%g, %g, %g}, {%g, %g})", m.a, (double)m.v[0], (double)m.v[1],
                      (double)m.v[2], (double)m.w[0], (double)m.w[1]);
    // The position and the pair are passed as bare pointers to three and two floats, so the view
    // call must know the lengths from its own signature.
    return AvOnMessage136(m.a, m.v, m.w), 1;
}

uint32_t On137(const void* r, void*) {
    const CharMsg137& m = As<CharMsg137>(r);
    (void)m;
    // Adds one piece to the open map stream. The words are unpacked to bytes there, and a count
    // larger than what is still missing is cut to the remainder. When the stream is complete this
    // same call decodes it and closes it, so there is no separate end message.
    return CharCliMapStreamPiece(m.wordsCount, m.words), 1;
}

uint32_t On138(const void* r, void*) {
    const CharMsg138& m = As<CharMsg138>(r);
    (void)m;
    // Arguments go as width, height and total bytes. Starting again while a stream is open
    // replaces it, and a refused start also closes the earlier one, so pieces that follow a
    // refusal find nothing open. A length of 0 decodes at once and gives an all-unexplored grid.
    return CharCliMapStreamStart(m.x, m.y, m.bytes), 1;
}

uint32_t On139(const void* r, void*) {
    const CharMsg139& m = As<CharMsg139>(r);
    (void)m;
    return On139Op(m.x, m.y), 1;
}

uint32_t On140(const void* r, void*) {
    const CharMsg140& m = As<CharMsg140>(r);
    (void)m;
    return On140Op(m), 1;
}

uint32_t On141(const void* r, void*) {
    const CharMsg141& m = As<CharMsg141>(r);
    (void)m;
    // Passes a placeholder value of 0, since a removal needs the marker only. The literal number
    // picks the branch in On141Op and has to agree with the handler's own message.
    return On141Op(141, m.marker, 0), 1;
}

uint32_t On142(const void* r, void*) {
    const CharMsg142& m = As<CharMsg142>(r);
    (void)m;
    return On141Op(142, m.marker, m.a), 1;
}

uint32_t On143(const void* r, void*) {
    const CharMsg143& m = As<CharMsg143>(r);
    (void)m;
    return On141Op(143, m.marker, m.c), 1;
}

uint32_t On144(const void* r, void*) {
    const CharMsg144& m = As<CharMsg144>(r);
    (void)m;
    return On144Op(m.a, m.b, m.knotsCount, m.knots), 1;
}

uint32_t On145(const void* r, void*) {
    const CharMsg145& m = As<CharMsg145>(r);
    (void)m;
    return On145Op(m.pair, m.b), 1;
}

uint32_t On146(const void* r, void*) {
    const CharMsg146& m = As<CharMsg146>(r);
    (void)m;
    // The value is given on as an unconverted word. Unlike several neighbours, this record has no
    // float bits.
    return CharCliAgentValueSet(m.agent, m.value), 1;
}

uint32_t On147(const void* r, void*) {
    const CharMsg147& m = As<CharMsg147>(r);
    (void)m;
    return On147Op(m), 1;
}

uint32_t On148(const void* r, void*) {
    const CharMsg148& m = As<CharMsg148>(r);
    (void)m;
    return On148Op(m.mission, m.flags), 1;
}

uint32_t On149(const void* r, void*) {
    const CharMsg149& m = As<CharMsg149>(r);
    (void)m;
    return CharCliMissionNonMedal(m.gained, m.held, m.a, m.b, m.c), 1;
}

uint32_t On150(const void* r, void*) {
    const CharMsg150& m = As<CharMsg150>(r);
    (void)m;
    return CharCliMissionMedal(m.medal, m.text), 1;
}

uint32_t On151(const void* r, void*) {
    const CharMsg151& m = As<CharMsg151>(r);
    (void)m;
    return CharCliMissionRewardAdd(m.kind, m.a, m.b, m.c), 1;
}

uint32_t On152(const void* r, void*) {
    const CharMsg152& m = As<CharMsg152>(r);
    (void)m;
    return On152Op(m.mission, m.a), 1;
}

uint32_t On155(const void* r, void*) {
    const CharMsg155& m = As<CharMsg155>(r);
    (void)m;
    return MoraleSet(m.agent, m.morale), 1;
}

uint32_t On156(const void* r, void*) {
    const CharMsg156& m = As<CharMsg156>(r);
    (void)m;
    // Both words are converted before the call, so On156Op receives real floats and has no need to
    // know how they travelled.
    return On156Op(m.agent, F(m.a), F(m.b)), 1;
}

uint32_t On157(const void* r, void*) {
    const CharMsg157& m = As<CharMsg157>(r);
    (void)m;
    return On157Op(m.a, m.name, m.c, m.text), 1;
}

uint32_t On158(const void* r, void*) {
    const CharMsg158& m = As<CharMsg158>(r);
    (void)m;
    // Supplies 0 as the source agent, the place that message 159 fills from its record. The order
    // is event, agent, source, value.
    return CharCliAgentEvent(m.event, m.agent, 0, m.value), 1;
}

uint32_t On159(const void* r, void*) {
    const CharMsg159& m = As<CharMsg159>(r);
    (void)m;
    return CharCliAgentEvent(m.event, m.agent, m.source, m.value), 1;
}

uint32_t On160(const void* r, void*) {
    const CharMsg160& m = As<CharMsg160>(r);
    (void)m;
    CharCliSeamRecord("AgentView160({%g, %g, %u}, %u, %u, %u, %u)", (double)m.point.x, (double)m.point.y,
                      m.point.plane, m.a, m.b, m.c, m.d);
    return AvCharOnMessage160(MapPoint{m.point.x, m.point.y, m.point.plane, 0}, m.a, m.b, m.c, m.d), 1;
}

uint32_t On161(const void* r, void*) {
    const CharMsg161& m = As<CharMsg161>(r);
    (void)m;
    // The third argument is 0 because this form has no second word; message 162 passes its own.
    // The value is converted from float bits in both.
    return CharCliValueChange(m.channel, m.agent, 0, F(m.value)), 1;
}

uint32_t On162(const void* r, void*) {
    const CharMsg162& m = As<CharMsg162>(r);
    (void)m;
    return CharCliValueChange(m.channel, m.agent, m.a, F(m.value)), 1;
}

uint32_t On163(const void* r, void*) {
    const CharMsg163& m = As<CharMsg163>(r);
    (void)m;
    return On163Op(m), 1;
}

uint32_t On164(const void* r, void*) {
    const CharMsg164& m = As<CharMsg164>(r);
    (void)m;
    return On164Op(m.a, m.text), 1;
}

uint32_t On165(const void* r, void*) {
    const CharMsg165& m = As<CharMsg165>(r);
    (void)m;
    // The record holds the professions as words but the call takes bytes. Both are U8 fields in
    // the list, so the casts cannot cut off a value.
    return AvCharSetProfessions(m.agent, (uint8_t)m.primary, (uint8_t)m.secondary), 1;
}

uint32_t On166(const void* r, void*) {
    const CharMsg166& m = As<CharMsg166>(r);
    (void)m;
    return On166Op(m.agent, m.a, m.b), 1;
}

uint32_t On167(const void* r, void*) {
    const CharMsg167& m = As<CharMsg167>(r);
    (void)m;
    return CharCliSoundAt(P(m.point), m.file), 1;
}

uint32_t On168(const void* r, void*) {
    const CharMsg168& m = As<CharMsg168>(r);
    (void)m;
    return On168Op(m.agent, m.file), 1;
}

uint32_t On170(const void* r, void*) {
    const CharMsg170& m = As<CharMsg170>(r);
    (void)m;
    return CharCliServerFlags(170, 0, 0), 1;
}

uint32_t On171(const void* r, void*) {
    const CharMsg171& m = As<CharMsg171>(r);
    (void)m;
    return On171Op(m.agent, m.select), 1;
}

uint32_t On172(const void* r, void*) {
    const CharMsg172& m = As<CharMsg172>(r);
    (void)m;
    return On172Op(m.marker), 1;
}

uint32_t On177(const void* r, void*) {
    const CharMsg177& m = As<CharMsg177>(r);
    (void)m;
    return PetAdd(m.agent, m.a, m.name, m.b, m.c, m.d), 1;
}

uint32_t On178(const void* r, void*) {
    const CharMsg178& m = As<CharMsg178>(r);
    (void)m;
    return PetRemove(m.agent), 1;
}

uint32_t On179(const void* r, void*) {
    const CharMsg179& m = As<CharMsg179>(r);
    (void)m;
    return PetRename(m.agent, m.name), 1;
}

uint32_t On180(const void* r, void*) {
    const CharMsg180& m = As<CharMsg180>(r);
    (void)m;
    // The count is in bytes and may be anything up to 256. The rest of the array is not part of
    // the message and must not be read as preferences.
    return CharCliPrefsLoad(m.dataCount, m.data), 1;
}

uint32_t On181(const void* r, void*) {
    const CharMsg181& m = As<CharMsg181>(r);
    (void)m;
    return OnProfessionSecondaryBits(m.agent, m.bits), 1;
}

uint32_t On182(const void* r, void*) {
    const CharMsg182& m = As<CharMsg182>(r);
    (void)m;
    return On182Op(m.agent, m.primary, m.secondary, m.flag), 1;
}

uint32_t On183(const void* r, void*) {
    const CharMsg183& m = As<CharMsg183>(r);
    (void)m;
    return On183Op(), 1;
}

uint32_t On184(const void* r, void*) {
    const CharMsg184& m = As<CharMsg184>(r);
    (void)m;
    return CharCliTextValueAdd(m.text, m.value), 1;
}

uint32_t On185(const void* r, void*) {
    const CharMsg185& m = As<CharMsg185>(r);
    (void)m;
    return CharCliServerFlags(185, 0, 0), 1;
}

uint32_t On186(const void* r, void*) {
    const CharMsg186& m = As<CharMsg186>(r);
    (void)m;
    // Passes id_, the entry's identifier, and not id, which is the message number. The same care
    // is needed in the next two handlers.
    return CharCliQuestLogAdd(m.id_, m.flags, m.text), 1;
}

uint32_t On187(const void* r, void*) {
    const CharMsg187& m = As<CharMsg187>(r);
    (void)m;
    return CharCliQuestLogDone(m.id_), 1;
}

uint32_t On188(const void* r, void*) {
    const CharMsg188& m = As<CharMsg188>(r);
    (void)m;
    return CharCliQuestLogAppend(m.id_, m.text), 1;
}

uint32_t On189(const void* r, void*) {
    const CharMsg189& m = As<CharMsg189>(r);
    (void)m;
    return CharCliServerFlags(189, m.agent, 0), 1;
}

uint32_t On190(const void* r, void*) {
    const CharMsg190& m = As<CharMsg190>(r);
    (void)m;
    // Adds one part of a longer list of up to 64 words. Messages 192 and 193 close the list, so
    // the values appended here are incomplete until one of them arrives.
    return CharCliScoreAppend(m.valuesCount, m.values), 1;
}

uint32_t On191(const void* r, void*) {
    const CharMsg191& m = As<CharMsg191>(r);
    (void)m;
    return On191Op(m), 1;
}

uint32_t On192(const void* r, void*) {
    const CharMsg192& m = As<CharMsg192>(r);
    (void)m;
    // The number distinguishes this from message 193, which goes to the same operation with its
    // own first value. Both act on whatever was appended before them.
    return CharCliScoreClose(192, m.slices, m.mask), 1;
}

uint32_t On193(const void* r, void*) {
    const CharMsg193& m = As<CharMsg193>(r);
    (void)m;
    return CharCliScoreClose(193, m.slice, m.mask), 1;
}

uint32_t On194(const void* r, void*) {
    const CharMsg194& m = As<CharMsg194>(r);
    (void)m;
    // Seven messages share this operation. Its arguments are the number, the kind, up to three
    // words, a list with its length and a text; each message fills what it has and passes 0 or
    // null for the rest. A handler that fills another position would go unnoticed by the compiler,
    // as the three words have one type.
    return CharCliDialog(194, m.kind, m.b, 0, 0, nullptr, 0, nullptr), 1;
}

uint32_t On195(const void* r, void*) {
    const CharMsg195& m = As<CharMsg195>(r);
    (void)m;
    return CharCliDialogAgent(m.agent), 1;
}

uint32_t On196(const void* r, void*) {
    const CharMsg196& m = As<CharMsg196>(r);
    (void)m;
    return CharCliDialog(196, m.kind, 0, 0, 0, nullptr, 0, m.text), 1;
}

uint32_t On197(const void* r, void*) {
    const CharMsg197& m = As<CharMsg197>(r);
    (void)m;
    return On197Op(m.a, m.b), 1;
}

uint32_t On198(const void* r, void*) {
    const CharMsg198& m = As<CharMsg198>(r);
    (void)m;
    // Here the list pointer comes before its length, the reverse of the order in most other calls
    // of this file.
    return CharCliDialog(198, m.kind, m.b, 0, 0, m.values, m.valuesCount, nullptr), 1;
}

uint32_t On199(const void* r, void*) {
    const CharMsg199& m = As<CharMsg199>(r);
    (void)m;
    return CharCliDialog(199, m.kind, m.b, m.c, 0, nullptr, 0, nullptr), 1;
}

uint32_t On200(const void* r, void*) {
    const CharMsg200& m = As<CharMsg200>(r);
    (void)m;
    return CharCliDialog(200, m.kind, m.b, 0, 0, nullptr, 0, nullptr), 1;
}

uint32_t On201(const void* r, void*) {
    const CharMsg201& m = As<CharMsg201>(r);
    (void)m;
    // Passes b as raw bits and not through F, because the parameter is an integer word. The
    // operation has to turn the bits back into a float itself, and it can tell from the number 201
    // that it must.
    return CharCliDialog(201, m.kind, m.b, 0, 0, nullptr, 0, nullptr), 1;
}

uint32_t On202(const void* r, void*) {
    const CharMsg202& m = As<CharMsg202>(r);
    (void)m;
    return CharCliDialog(202, m.kind, 0, 0, 0, nullptr, 0, nullptr), 1;
}

uint32_t On203(const void* r, void*) {
    const CharMsg203& m = As<CharMsg203>(r);
    (void)m;
    return On203Op(m.a), 1;
}

uint32_t On204(const void* r, void*) {
    const CharMsg204& m = As<CharMsg204>(r);
    (void)m;
    return CharCliDialog(204, m.type, m.b, m.c, m.d, nullptr, 0, nullptr), 1;
}

uint32_t On205(const void* r, void*) {
    const CharMsg205& m = As<CharMsg205>(r);
    (void)m;
    return On205Op(m.a, m.b), 1;
}

uint32_t On206(const void* r, void*) {
    const CharMsg206& m = As<CharMsg206>(r);
    (void)m;
    return SkillBarAddAdrenaline(m.agent, m.amount), 1;
}

uint32_t On207(const void* r, void*) {
    const CharMsg207& m = As<CharMsg207>(r);
    (void)m;
    return SkillBarClearAdrenaline(m.agent), 1;
}

uint32_t On208(const void* r, void*) {
    const CharMsg208& m = As<CharMsg208>(r);
    (void)m;
    return SkillBarSetAdrenaline(m.agent, m.skill, m.copy, m.value), 1;
}

uint32_t On209(const void* r, void*) {
    const CharMsg209& m = As<CharMsg209>(r);
    (void)m;
    return SkillBarUseAdrenaline(m.agent, m.skill, m.copy), 1;
}

uint32_t On210(const void* r, void*) {
    const CharMsg210& m = As<CharMsg210>(r);
    (void)m;
    return SkillInvSetUnlockBits(m.bitsCount, m.bits), 1;
}

uint32_t On211(const void* r, void*) {
    const CharMsg211& m = As<CharMsg211>(r);
    (void)m;
    // A hand-over message with no field, so the second argument is 0. It acts on values that
    // earlier messages accumulated.
    return CharCliAccumHand(211, 0), 1;
}

uint32_t On212(const void* r, void*) {
    const CharMsg212& m = As<CharMsg212>(r);
    (void)m;
    return FrameBroadcastMessage(0x10000053, nullptr, nullptr), 1;
}

uint32_t On213(const void* r, void*) {
    const CharMsg213& m = As<CharMsg213>(r);
    (void)m;
    return On213Op(m.target, m.source, m.copy), 1;
}

uint32_t On214(const void* r, void*) {
    const CharMsg214& m = As<CharMsg214>(r);
    (void)m;
    return CharCliAccumAppend(0, m.valuesCount, m.values), 1;
}

uint32_t On215(const void* r, void*) {
    const CharMsg215& m = As<CharMsg215>(r);
    (void)m;
    return CharCliAccumAppend(1, m.valuesCount, m.values), 1;
}

uint32_t On216(const void* r, void*) {
    const CharMsg216& m = As<CharMsg216>(r);
    (void)m;
    return SkillBarSetHotKey(m.agent, m.hotKey, m.skill, m.copy), 1;
}

uint32_t On217(const void* r, void*) {
    const CharMsg217& m = As<CharMsg217>(r);
    (void)m;
    return On217Op(m.agent, m.skillsCount, m.skills, m.copiesCount, m.copies, m.fresh), 1;
}

uint32_t On218(const void* r, void*) {
    const CharMsg218& m = As<CharMsg218>(r);
    (void)m;
    return SkillInvSetSkillBits(m.bitsCount, m.bits), 1;
}

uint32_t On219(const void* r, void*) {
    const CharMsg219& m = As<CharMsg219>(r);
    (void)m;
    return SkillAdd(m.skill, m.copies), 1;
}

uint32_t On220(const void* r, void*) {
    const CharMsg220& m = As<CharMsg220>(r);
    (void)m;
    return SkillSetCopies(m.skill, m.copies), 1;
}

uint32_t On221(const void* r, void*) {
    const CharMsg221& m = As<CharMsg221>(r);
    (void)m;
    return SkillRemove(m.skill), 1;
}

uint32_t On222(const void* r, void*) {
    const CharMsg222& m = As<CharMsg222>(r);
    (void)m;
    return CharCliServerFlags(222, m.a, m.b), 1;
}

uint32_t On223(const void* r, void*) {
    const CharMsg223& m = As<CharMsg223>(r);
    (void)m;
    // Chooses the accumulator by the which field: 2 selects accumulator 1, and any other value
    // selects 0. Unknown values are therefore accepted and end up in accumulator 0.
    return CharCliAccumAppend(m.which == 2 ? 1 : 0, m.valuesCount, m.values), 1;
}

uint32_t On224(const void* r, void*) {
    const CharMsg224& m = As<CharMsg224>(r);
    (void)m;
    return CharCliAccumHand(224, m.a), 1;
}

uint32_t On225(const void* r, void*) {
    const CharMsg225& m = As<CharMsg225>(r);
    (void)m;
    // Messages 225 and 226 do the same thing here: both release the pending entry found by agent,
    // skill and copy. The number is not passed on, so the operation cannot tell them apart.
    return SkillPendingRelease(m.agent, m.skill, m.copy), 1;
}

uint32_t On226(const void* r, void*) {
    const CharMsg226& m = As<CharMsg226>(r);
    (void)m;
    return SkillPendingRelease(m.agent, m.skill, m.copy), 1;
}

uint32_t On227(const void* r, void*) {
    const CharMsg227& m = As<CharMsg227>(r);
    (void)m;
    return On227Op(m.agent, m.skill, m.copy), 1;
}

uint32_t On228(const void* r, void*) {
    const CharMsg228& m = As<CharMsg228>(r);
    (void)m;
    // Seconds goes on as an integer. Message 231 has float seconds and needs a conversion, so the
    // two must be kept apart.
    return SkillBarStartRecharge(m.agent, m.skill, m.copy, m.seconds), 1;
}

uint32_t On229(const void* r, void*) {
    const CharMsg229& m = As<CharMsg229>(r);
    (void)m;
    return SkillBarSetReady(m.agent, m.skill, m.copy), 1;
}

uint32_t On230(const void* r, void*) {
    const CharMsg230& m = As<CharMsg230>(r);
    (void)m;
    return SkillBarDisableRecharge(m.agent, m.skill, m.copy), 1;
}

uint32_t On231(const void* r, void*) {
    const CharMsg231& m = As<CharMsg231>(r);
    (void)m;
    // The total stays an integer while seconds is converted from float bits, so the two times in
    // this one call have different types.
    return SkillBarSetRecharge(m.agent, m.skill, m.copy, m.total, F(m.seconds)), 1;
}

uint32_t On232(const void* r, void*) {
    const CharMsg232& m = As<CharMsg232>(r);
    (void)m;
    return CharCliStatsSet(m.values), 1;
}

uint32_t On233(const void* r, void*) {
    const CharMsg233& m = As<CharMsg233>(r);
    (void)m;
    return CharCliServerFlags(233, m.a, 0), 1;
}

uint32_t On234(const void* r, void*) {
    const CharMsg234& m = As<CharMsg234>(r);
    (void)m;
    return CharCliServerFlags(234, m.a, 0), 1;
}

uint32_t On235(const void* r, void*) {
    const CharMsg235& m = As<CharMsg235>(r);
    (void)m;
    return CharCliServerFlags(235, m.a, 0), 1;
}

uint32_t On236(const void* r, void*) {
    const CharMsg236& m = As<CharMsg236>(r);
    (void)m;
    return CharCliServerFlags(236, m.a, 0), 1;
}

uint32_t On237(const void* r, void*) {
    const CharMsg237& m = As<CharMsg237>(r);
    (void)m;
    return CharCliStatDelta(m.stat, m.delta), 1;
}

uint32_t On238(const void* r, void*) {
    const CharMsg238& m = As<CharMsg238>(r);
    (void)m;
    // Takes flags and a mask in the wire order. Both are plain words, so swapping them would
    // compile and change the wrong bits.
    return CharCliPlayerFlagsMerge(m.flags, m.mask), 1;
}

uint32_t On239(const void* r, void*) {
    const CharMsg239& m = As<CharMsg239>(r);
    (void)m;
    return On239Op(239, m.agent, m.flags), 1;
}

uint32_t On240(const void* r, void*) {
    const CharMsg240& m = As<CharMsg240>(r);
    (void)m;
    return On239Op(240, m.agent, m.flags), 1;
}

uint32_t On242(const void* r, void*) {
    const CharMsg242& m = As<CharMsg242>(r);
    (void)m;
    return CharCliTitleTierSet(m.index, m.a, m.b, m.name), 1;
}

uint32_t On244(const void* r, void*) {
    const CharMsg244& m = As<CharMsg244>(r);
    (void)m;
    return CharCliTitleSetValue(m.title, m.value), 1;
}

uint32_t On245(const void* r, void*) {
    const CharMsg245& m = As<CharMsg245>(r);
    (void)m;
    return CharCliTitleSet(m.title, m.words, m.name, m.text), 1;
}

uint32_t On246(const void* r, void*) {
    const CharMsg246& m = As<CharMsg246>(r);
    (void)m;
    return On246Op(m.a, m.b), 1;
}

uint32_t On247(const void* r, void*) {
    const CharMsg247& m = As<CharMsg247>(r);
    (void)m;
    return CharCliAgentForget(m.agent), 1;
}

uint32_t On248(const void* r, void*) {
    const CharMsg248& m = As<CharMsg248>(r);
    (void)m;
    return CharCliAccumAppend(1, m.valuesCount, m.values), 1;
}

uint32_t On249(const void* r, void*) {
    const CharMsg249& m = As<CharMsg249>(r);
    (void)m;
    // The count is in words at this point; On249Op multiplies it to get bytes.
    return On249Op(m.bitsCount, m.bits), 1;
}

uint32_t On250(const void* r, void*) {
    const CharMsg250& m = As<CharMsg250>(r);
    (void)m;
    return CharCliTitleBitSet(m.bit, m.a, m.b), 1;
}

uint32_t On251(const void* r, void*) {
    const CharMsg251& m = As<CharMsg251>(r);
    (void)m;
    return CharCliServerFlags(251, m.a, m.b), 1;
}

uint32_t On252(const void* r, void*) {
    const CharMsg252& m = As<CharMsg252>(r);
    (void)m;
    return On252Op(m.name, m.a), 1;
}

// Pairs each received field list with its handler. The list's number and the handler's number must
// agree: a handler views the record as its own struct without checking, so a wrong pairing would
// compile and read one message with another's layout. A handler without a row here is not reached
// from the connection.
const MsgDesc kRecvRows[] = {
MsgDescMake(kRecv48, On48),
MsgDescMake(kRecv49, On49),
MsgDescMake(kRecv50, On50),
MsgDescMake(kRecv51, On51),
MsgDescMake(kRecv52, On52),
MsgDescMake(kRecv53, On53),
MsgDescMake(kRecv54, On54),
MsgDescMake(kRecv55, On55),
MsgDescMake(kRecv56, On56),
MsgDescMake(kRecv57, On57),
MsgDescMake(kRecv58, On58),
MsgDescMake(kRecv59, On59),
MsgDescMake(kRecv60, On60),
MsgDescMake(kRecv62, On62),
MsgDescMake(kRecv63, On63),
MsgDescMake(kRecv64, On64),
MsgDescMake(kRecv65, On65),
MsgDescMake(kRecv66, On66),
MsgDescMake(kRecv67, On67),
MsgDescMake(kRecv68, On68),
MsgDescMake(kRecv69, On69),
MsgDescMake(kRecv70, On70),
MsgDescMake(kRecv71, On71),
MsgDescMake(kRecv72, On72),
MsgDescMake(kRecv73, On73),
MsgDescMake(kRecv74, On74),
MsgDescMake(kRecv75, On75),
MsgDescMake(kRecv76, On76),
MsgDescMake(kRecv77, On77),
MsgDescMake(kRecv79, On79),
MsgDescMake(kRecv80, On80),
MsgDescMake(kRecv81, On81),
MsgDescMake(kRecv82, On82),
MsgDescMake(kRecv83, On83),
MsgDescMake(kRecv90, On90),
MsgDescMake(kRecv91, On91),
MsgDescMake(kRecv92, On92),
MsgDescMake(kRecv93, On93),
MsgDescMake(kRecv94, On94),
MsgDescMake(kRecv95, On95),
MsgDescMake(kRecv96, On96),
MsgDescMake(kRecv97, On97),
MsgDescMake(kRecv98, On98),
MsgDescMake(kRecv99, On99),
MsgDescMake(kRecv100, On100),
MsgDescMake(kRecv101, On101),
MsgDescMake(kRecv102, On102),
MsgDescMake(kRecv103, On103),
MsgDescMake(kRecv104, On104),
MsgDescMake(kRecv105, On105),
MsgDescMake(kRecv106, On106),
MsgDescMake(kRecv107, On107),
MsgDescMake(kRecv108, On108),
MsgDescMake(kRecv109, On109),
MsgDescMake(kRecv110, On110),
MsgDescMake(kRecv111, On111),
MsgDescMake(kRecv112, On112),
MsgDescMake(kRecv113, On113),
MsgDescMake(kRecv114, On114),
MsgDescMake(kRecv115, On115),
MsgDescMake(kRecv116, On116),
MsgDescMake(kRecv117, On117),
MsgDescMake(kRecv118, On118),
MsgDescMake(kRecv119, On119),
MsgDescMake(kRecv120, On120),
MsgDescMake(kRecv121, On121),
MsgDescMake(kRecv122, On122),
MsgDescMake(kRecv123, On123),
MsgDescMake(kRecv124, On124),
MsgDescMake(kRecv125, On125),
MsgDescMake(kRecv127, On127),
MsgDescMake(kRecv128, On128),
MsgDescMake(kRecv129, On129),
MsgDescMake(kRecv130, On130),
MsgDescMake(kRecv131, On131),
MsgDescMake(kRecv132, On132),
MsgDescMake(kRecv133, On133),
MsgDescMake(kRecv134, On134),
MsgDescMake(kRecv135, On135),
MsgDescMake(kRecv136, On136),
MsgDescMake(kRecv137, On137),
MsgDescMake(kRecv138, On138),
MsgDescMake(kRecv139, On139),
MsgDescMake(kRecv140, On140),
MsgDescMake(kRecv141, On141),
MsgDescMake(kRecv142, On142),
MsgDescMake(kRecv143, On143),
MsgDescMake(kRecv144, On144),
MsgDescMake(kRecv145, On145),
MsgDescMake(kRecv146, On146),
MsgDescMake(kRecv147, On147),
MsgDescMake(kRecv148, On148),
MsgDescMake(kRecv149, On149),
MsgDescMake(kRecv150, On150),
MsgDescMake(kRecv151, On151),
MsgDescMake(kRecv152, On152),
MsgDescMake(kRecv155, On155),
MsgDescMake(kRecv156, On156),
MsgDescMake(kRecv157, On157),
MsgDescMake(kRecv158, On158),
MsgDescMake(kRecv159, On159),
MsgDescMake(kRecv160, On160),
MsgDescMake(kRecv161, On161),
MsgDescMake(kRecv162, On162),
MsgDescMake(kRecv163, On163),
MsgDescMake(kRecv164, On164),
MsgDescMake(kRecv165, On165),
MsgDescMake(kRecv166, On166),
MsgDescMake(kRecv167, On167),
MsgDescMake(kRecv168, On168),
MsgDescMake(kRecv170, On170),
MsgDescMake(kRecv171, On171),
MsgDescMake(kRecv172, On172),
MsgDescMake(kRecv177, On177),
MsgDescMake(kRecv178, On178),
MsgDescMake(kRecv179, On179),
MsgDescMake(kRecv180, On180),
MsgDescMake(kRecv181, On181),
MsgDescMake(kRecv182, On182),
MsgDescMake(kRecv183, On183),
MsgDescMake(kRecv184, On184),
MsgDescMake(kRecv185, On185),
MsgDescMake(kRecv186, On186),
MsgDescMake(kRecv187, On187),
MsgDescMake(kRecv188, On188),
MsgDescMake(kRecv189, On189),
MsgDescMake(kRecv190, On190),
MsgDescMake(kRecv191, On191),
MsgDescMake(kRecv192, On192),
MsgDescMake(kRecv193, On193),
MsgDescMake(kRecv194, On194),
MsgDescMake(kRecv195, On195),
MsgDescMake(kRecv196, On196),
MsgDescMake(kRecv197, On197),
MsgDescMake(kRecv198, On198),
MsgDescMake(kRecv199, On199),
MsgDescMake(kRecv200, On200),
MsgDescMake(kRecv201, On201),
MsgDescMake(kRecv202, On202),
MsgDescMake(kRecv203, On203),
MsgDescMake(kRecv204, On204),
MsgDescMake(kRecv205, On205),
MsgDescMake(kRecv206, On206),
MsgDescMake(kRecv207, On207),
MsgDescMake(kRecv208, On208),
MsgDescMake(kRecv209, On209),
MsgDescMake(kRecv210, On210),
MsgDescMake(kRecv211, On211),
MsgDescMake(kRecv212, On212),
MsgDescMake(kRecv213, On213),
MsgDescMake(kRecv214, On214),
MsgDescMake(kRecv215, On215),
MsgDescMake(kRecv216, On216),
MsgDescMake(kRecv217, On217),
MsgDescMake(kRecv218, On218),
MsgDescMake(kRecv219, On219),
MsgDescMake(kRecv220, On220),
MsgDescMake(kRecv221, On221),
MsgDescMake(kRecv222, On222),
MsgDescMake(kRecv223, On223),
MsgDescMake(kRecv224, On224),
MsgDescMake(kRecv225, On225),
MsgDescMake(kRecv226, On226),
MsgDescMake(kRecv227, On227),
MsgDescMake(kRecv228, On228),
MsgDescMake(kRecv229, On229),
MsgDescMake(kRecv230, On230),
MsgDescMake(kRecv231, On231),
MsgDescMake(kRecv232, On232),
MsgDescMake(kRecv233, On233),
MsgDescMake(kRecv234, On234),
MsgDescMake(kRecv235, On235),
MsgDescMake(kRecv236, On236),
MsgDescMake(kRecv237, On237),
MsgDescMake(kRecv238, On238),
MsgDescMake(kRecv239, On239),
MsgDescMake(kRecv240, On240),
MsgDescMake(kRecv242, On242),
MsgDescMake(kRecv244, On244),
MsgDescMake(kRecv245, On245),
MsgDescMake(kRecv246, On246),
MsgDescMake(kRecv247, On247),
MsgDescMake(kRecv248, On248),
MsgDescMake(kRecv249, On249),
MsgDescMake(kRecv250, On250),
MsgDescMake(kRecv251, On251),
MsgDescMake(kRecv252, On252),

    MsgDescMake(kRecv61, On61),   MsgDescMake(kRecv85, On85),   MsgDescMake(kRecv86, On86),
    MsgDescMake(kRecv87, On87),   MsgDescMake(kRecv88, On88),   MsgDescMake(kRecv89, On89),
    MsgDescMake(kRecv153, On153), MsgDescMake(kRecv154, On154), MsgDescMake(kRecv169, On169),
    MsgDescMake(kRecv173, On173), MsgDescMake(kRecv174, On174), MsgDescMake(kRecv175, On175),
    MsgDescMake(kRecv176, On176), MsgDescMake(kRecv241, On241), MsgDescMake(kRecv243, On243),
};

// The rows for outgoing messages have a field list and no handler. The order of the rows does not
// follow the message numbers, so each is identified by the number at the start of its list and not
// by its index.
const MsgDesc kSendRows[] = {MsgDescMake(kSend63), MsgDescMake(kSend13), MsgDescMake(kSend14), MsgDescMake(kSend15),
                             MsgDescMake(kSend20),
                             MsgDescMake(kSend21),
                             MsgDescMake(kSend22),
                             MsgDescMake(kSend31),
                             MsgDescMake(kSend32),
                             MsgDescMake(kSend33),
                             MsgDescMake(kSend34),
                             MsgDescMake(kSend35),
                             MsgDescMake(kSend36),
                             MsgDescMake(kSend37),
                             MsgDescMake(kSend39),
                             MsgDescMake(kSend40),
                             MsgDescMake(kSend43),
                             MsgDescMake(kSend46),
                             MsgDescMake(kSend47),
                             MsgDescMake(kSend48),
                             MsgDescMake(kSend49),
                             MsgDescMake(kSend50),
                             MsgDescMake(kSend56),
                             MsgDescMake(kSend58),
                             MsgDescMake(kSend59),
                             MsgDescMake(kSend62),
                             MsgDescMake(kSend64),
                             MsgDescMake(kSend65),
                             MsgDescMake(kSend66),
                             MsgDescMake(kSend67),
                             MsgDescMake(kSend72),
                             MsgDescMake(kSend74),
                             MsgDescMake(kSend80),
                             MsgDescMake(kSend81),
                             MsgDescMake(kSend82),
                             MsgDescMake(kSend84),
                             MsgDescMake(kSend86),
                             MsgDescMake(kSend87),
                             MsgDescMake(kSend88),
                             MsgDescMake(kSend89),
                             MsgDescMake(kSend90),
                             MsgDescMake(kSend42),
                             MsgDescMake(kSend53),
                             MsgDescMake(kSend77),
                             MsgDescMake(kSend191),
                             MsgDescMake(kSend70),
                             MsgDescMake(kSend61),
                             MsgDescMake(kSend71),
                             MsgDescMake(kSend60),
                             MsgDescMake(kSend38),
                             MsgDescMake(kSend69),
                             MsgDescMake(kSend29),
                             MsgDescMake(kSend30),
                             MsgDescMake(kSend85),
                             MsgDescMake(kSend52),
                             MsgDescMake(kSend55),
                             MsgDescMake(kSend78),
                             MsgDescMake(kSend79),
                             MsgDescMake(kSend91),
                             MsgDescMake(kSend93),
                             MsgDescMake(kSend94),
                             MsgDescMake(kSend95),
                             MsgDescMake(kSend192),
                             MsgDescMake(kSend51),
                             MsgDescMake(kSend92),
                             MsgDescMake(kSend68),
                             MsgDescMake(kSend73),
                             MsgDescMake(kSend75),
                             MsgDescMake(kSend76),
                             MsgDescMake(kSend23),
                             MsgDescMake(kSend41),
                             MsgDescMake(kSend54),
                             MsgDescMake(kSend57),
                             MsgDescMake(kSend83),
                             MsgDescMake(kSend96),
                             MsgDescMake(kSend97),
                             MsgDescMake(kSend16),
                             MsgDescMake(kSend17),
                             MsgDescMake(kSend18),
                             MsgDescMake(kSend19),
                             MsgDescMake(kSend24),
                             MsgDescMake(kSend25),
                             MsgDescMake(kSend26),
                             MsgDescMake(kSend27),
                             MsgDescMake(kSend28),
                             MsgDescMake(kSend45)};

// The lengths are computed from the arrays, so a new row is counted without another change. Only
// pointers are kept, which is sound because both tables are static and live as long as the
// program.
const GcGameModuleRows kRows = {kSendRows, sizeof(kSendRows) / sizeof(kSendRows[0]), kRecvRows,
                                sizeof(kRecvRows) / sizeof(kRecvRows[0])};

// Null until an observer is set, as static storage starts at zero. There is a single slot, so one
// observer at a time can listen.
void (*s_charSendObserver)(uint32_t bytes, const void* record);

} // namespace

// Replaces the observer that was set before, without telling it. Passing null turns the
// observation off.
void CharCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_charSendObserver = observer;
}

// All the senders below pass through here. The observer is called first and sees the unpacked host
// record, even when there is no connection. The caller keeps ownership of the record, and the size
// has to be that of the full struct.
void CharCliSend(uint32_t bytes, const void* record) {
    if (s_charSendObserver)
        s_charSendObserver(bytes, record);
    // Without a game connection the message is dropped: it is neither queued nor reported, and the
    // caller gets no sign of it.
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, bytes, record);
}

// Serves both directions of an attribute change: the caller passes 13 to lower or 14 to raise. The
// id is not checked here, and any other number would go out with this layout.
void CharCliSendAttribChange(uint32_t id, uint32_t agent, uint32_t sequence, uint32_t attribute) {
    const CharMsgAttribChange record = {id, agent, sequence, attribute};
    CharCliSend(sizeof(record), &record);
}

// Sends the position with the fixed number 70. The same struct also fits 61 and 71, but those need
// another id in the first word, so this function cannot be used for them.
void CharCliSendPosition(float x, float y, uint32_t plane) {
    const CharMsgPosition record = {70, x, y, plane};
    CharCliSend(sizeof(record), &record);
}

// Sends count pairs of attribute and value as two parallel lists. The caller's arrays must hold at
// least count entries and are copied into the record. A count of 0 is allowed and sends two empty
// lists.
void CharCliSendAttribSet(uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* values) {
    ASSERTMSG(count <= CHAR_ATTRIB_REQUEST_MAX, "count <= CHAR_ATTRIB_REQUEST_MAX");
    // Repeats the asserted condition so that nothing is sent or copied if execution goes on after
    // the assertion. The record's arrays have 16 entries, so the limit must not be raised above
    // that without enlarging them.
    if (count > CHAR_ATTRIB_REQUEST_MAX)
        return;
    // The braces set the whole record to zero, so the entries past count hold zeros and not
    // leftover stack contents when the full struct is handed on.
    CharMsgAttribSet record = {};
    record.id = 15;
    record.agent = agent;
    // The message has a count for each list, and the two are meant to be parallel. Setting both
    // from one number keeps them equal.
    record.idCount = record.valueCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        record.ids[i] = ids[i];
        record.values[i] = values[i];
    }
    // The size is that of the whole struct, 144 bytes, whatever count is. The two count words tell
    // how many entries are in use.
    CharCliSend(sizeof(record), &record);
}

// Returns the address of a constant that lives as long as the program, so the caller may keep the
// pointer and must not free it.
const GcGameModuleRows* CharCliGetRows() {
    return &kRows;
}
