// MissionCli: the mission client: which map instance the player is in and how the
// client gets there. It asks the authentication server for a map instance, connects
// to the game server that holds it, takes that server's join messages, reports the
// player's language choices, keeps the reconnect record (archive file 11) so that a
// dropped connection can be resumed, and resets every game-layer module when the game
// connection ends.
//
// Its state lives in property slot 17. Everything runs on the game thread. Ids that
// come from a server (mission ids of messages and request results) are checked before
// they index a table: an id of MISSIONS or more reads as the all-zero mission row.
#pragma once

#include "Game/Const/Const.h" // MISSIONS (877): mission ids are 0..876, 877 is no mission

#include <cstdint>

struct GcGameModuleRows;
struct ConstMissionClientData;

enum : uint32_t {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME = 1,
    MISSION_MAPS = 2, // no map: before the first join and after every reset
};
constexpr uint32_t GAME_TYPES = 17; // game types 0..16; 17 is none
constexpr uint32_t LANGUAGES = 18;  // district languages 0..17; 18 is none

// playerFlags bits.
enum : uint32_t {
    PLAYER_FLAG_SERVER0 = 0x1,     // bit 0 of message 365
    PLAYER_FLAG_CONNECTED = 0x2,   // the game connection is up
    PLAYER_FLAG_CLIENT2 = 0x4,     // bit 1 of message 365
    PLAYER_FLAG_GAME_MASTER = 0x8, // bit 2 of message 365
    PLAYER_FLAG_OBSERVER = 0x10,   // the last join observes
};

// The status word: the connection's private state.
enum : uint32_t {
    MISSION_STATUS_SERVER0 = 0x1,           // message 392
    MISSION_STATUS_LEAVING = 0x2,           // connect cancelled or left
    MISSION_STATUS_REQUEST_CANCELLED = 0x4, // map request cancelled
    MISSION_STATUS_RECONNECT_KEPT = 0x8,    // message 397: the record is kept up to date
    MISSION_STATUS_REDIRECT_WAITING = 0x10, // message 420 during a connect
    MISSION_STATUS_CONNECTING = 0x20,       // connect requested
    MISSION_STATUS_CONNECT_DONE = 0x40,     // connect result (or connection closed)
    MISSION_STATUS_JOINED = 0x80,           // join message 408 or message 392
    MISSION_STATUS_REQUEST_PENDING = 0x200, // map request sent
};

// Posted results of event 35 the module reads.
enum : uint32_t {
    MISSION_POST_MAP_RESULT = 29,
    MISSION_POST_CONNECT_RESULT = 30,
    MISSION_POST_CLOSED = 31,
};

// UI messages.
enum : uint32_t {
    UI_MSG_MISSION_CHAPTERS = 0x10000006,      // no payload
    UI_MSG_MISSION_PLAYER_FLAGS = 0x1000008a,  // no payload
    UI_MSG_MISSION_393 = 0x10000093,           // no payload
    UI_MSG_MISSION_391 = 0x10000094,           // MissionCliMsg391
    UI_MSG_MISSION_394 = 0x10000095,           // {value}
    UI_MSG_MISSION_MAP_LOAD = 0x10000096,      // MissionCliMapLoad
    UI_MSG_MISSION_395 = 0x10000097,           // {value}
    UI_MSG_MISSION_403 = 0x10000098,           // {0, 1 when the byte is 2}
    UI_MSG_MISSION_432 = 0x10000099,           // {u16, u8, u32}
    UI_MSG_MISSION_TEXT = 0x100000a8,          // {text}
    UI_MSG_MISSION_DISTRICT = 0x100000c3,      // the district as the payload value
    UI_MSG_MISSION_CLOSED = 0x1000010e,        // {reason}
    UI_MSG_MISSION_CONNECT = 0x1000010f,       // {mission, reload in place, is new}
    UI_MSG_MISSION_REQUEST_RESULT = 0x10000110, // {code, six address words, one word}
};

// 0x10000096: a subscriber that takes the map sets *accept.
struct MissionCliMapLoad {
    const char16_t* path; // the map file's archive path
    uint32_t missionId;
    uint32_t map;
    float x, y;
    float facing; // radians
    uint32_t spawn;
    uint32_t* accept;
};
// 0x10000094.
struct MissionCliMsg391 {
    uint32_t words[4];
    const char16_t* name;
    uint32_t value;
    uint32_t bytes;
    const uint8_t* data;
};

// ---- registration and lifetime --------------------------------------------------------------
void MissionCliRegister(); // slot 17's procedures
void* MissionCliContextCreate();
void MissionCliContextDestroy(void* context);
// Start-up row: the slot and the rows on the game protocol.
void MissionCliStartup();
const GcGameModuleRows* MissionCliGetRows();

// ---- getters (current property context; none fails) --------------------------------------------
uint32_t MissionCliGetMap();
uint32_t MissionCliGetMissionId();
uint32_t MissionCliGetHomeMissionId();
int32_t MissionCliGetDistrict();
uint32_t MissionCliGetDistrictLanguage();
uint32_t MissionCliGetPlayerId();
bool MissionCliIsObserver();
bool MissionCliIsGameMaster();
bool MissionCliIsClientFlag2();
bool MissionCliIsConnected();
bool MissionCliIsStatusFlag0();
bool MissionCliIsRequestPending();
uint32_t MissionCliGetMapType();
uint32_t MissionCliGetWorld();
uint32_t MissionCliGetMissionFlags();
bool MissionCliIsChapter5();
// The game type of a mission's map type with the truth value f; GAME_TYPES for none.
uint32_t MissionCliGetGameType(uint32_t missionId, bool f);
// The table lookup itself, by map type.
uint32_t MissionCliGameTypeOf(bool f, uint32_t mapType);
bool MissionCliUseAltAssets();
bool MissionCliChatChannelsOpen();
uint32_t MissionCliGetChapterAccessUnion(); // mask C | mask A
uint32_t MissionCliGetChapterAccessA();
uint32_t MissionCliGetChapterAccess(); // mask B
void MissionCliResetChapterAccess();
const uint8_t* MissionCliGetCharacterId(); // 16 bytes
const char16_t* MissionCliGetCharacterName();
const char16_t* MissionCliGetAccountName();
void MissionCliSetCharacterId(const uint8_t id[16]);
void MissionCliSetCharacterName(const char16_t* name);
void MissionCliSetAccountName(const char16_t* name);
void MissionCliGetServerAddress(uint8_t out[24]);
uint64_t MissionCliGetServerTime(); // local real time plus the server's offset
uint32_t MissionCliGetSummaryValue();
bool MissionCliHasReconnectRecord(const uint8_t characterId[16]);
void MissionCliGetReconnectAddress(uint8_t out[24]); // zeros without a valid record

// The client-data row of a mission; an id of MISSIONS or more gives the all-zero row
// (logged when fromServer: the id came from a server).
const ConstMissionClientData* MissionCliGetClientData(uint32_t missionId, bool fromServer);

// ---- actions --------------------------------------------------------------------------------------
void MissionCliRequestMap(uint32_t gameType, uint32_t missionId, int32_t territory, uint32_t district,
                          int32_t language);
void MissionCliRequestPartyMap(uint32_t gameType, const uint32_t partyList[4]);
void MissionCliRequestReturn(const void* extra);
void MissionCliRetryRequest();
int MissionCliRejoin(); // 0 without a valid record
void MissionCliLeaveGame();
void MissionCliCancelRequests();
void MissionCliDeleteReconnectRecord();
void MissionCliSetLanguageA(uint32_t value);
void MissionCliSetLanguageB(uint32_t value);
void MissionCliRegisterEvents();
void MissionCliUnregisterEvents();
void MissionCliConnect(uint32_t serverKey, uint32_t missionId, uint32_t instanceFlag, const uint8_t address[24],
                       uint32_t serverValue, uint32_t extraValue, uint32_t isNew);
// A posted message of event 35 as the module's handler receives it.
void MissionCliOnPosted(uint32_t messageId, const void* data, uint32_t bytes);

// ---- senders ------------------------------------------------------------------------------------
void MissionCliSendCharacterCreate(const char16_t* name, const uint8_t appearance[8]);
void MissionCliSendKnownMissions(uint32_t bytes, const uint8_t* mask); // 145, at most 112 bytes
void MissionCliSendMissionRequest(uint32_t missionId);                  // 146
void MissionCliSendFeatRequest(uint32_t a, uint32_t b);                 // 140
void MissionCliSendObserve(uint32_t gameKey);                           // 141
void MissionCliSendObserveListRequest();                                // 142
void MissionCliSendManifestDone();                                      // 135
void MissionCliSendTournamentReport(uint32_t tournament, uint32_t round, uint32_t value); // 149

// ---- clock, progress bars, scores and feats ---------------------------------------------------------
enum : uint32_t {
    UI_MSG_MISSION_FEAT_COMPLETE = 0x10000084, // {feat set, group}
    UI_MSG_MISSION_CLOCK_REMOVED = 0x10000091, // no payload
    UI_MSG_MISSION_CLOCK = 0x10000092,         // {flag bit 0, flag bit 1, text}
    UI_MSG_MISSION_PROGRESS_ADDED = 0x100000ac,   // {bar id}
    UI_MSG_MISSION_PROGRESS_REMOVED = 0x100000ad, // {bar id}
    UI_MSG_MISSION_PROGRESS_CHANGED = 0x100000ae, // {bar id}
    UI_MSG_MISSION_SCORE = 0x100000af,            // {index, MissionCliScoreFields*}
    UI_MSG_MISSION_SCORE_REMOVED = 0x100000b0,    // {index}
};
constexpr uint32_t MISSION_CLOCK_RUNNING = 4;
constexpr uint32_t MISSION_SCORE_TIMER = 2, MISSION_SCORE_RUNNING = 8;
constexpr uint32_t MISSION_PROGRESS_BARS = 32;
constexpr uint32_t MISSION_FEAT_NAMES = 8;

// MissionCliClockGet: 0 and *out 0 without a clock; else 1 and the remaining time
// (limit 0: the elapsed time), in ms.
int MissionCliClockGet(uint32_t* out);
struct MissionCliProgress {
    uint32_t barId;
    const char16_t* text1; // null when empty
    const char16_t* text2;
    int32_t kind;
    float rate, fill;
    uint32_t valueA, valueB;
};
int MissionCliProgressGet(uint32_t barId, MissionCliProgress* out); // 0 and zeros without the bar
void MissionCliProgressAdvance(float seconds);                       // every frame
// The bar ids in creation order.
uint32_t MissionCliProgressList(uint32_t* ids, uint32_t room);
// The fields of a score message, as 0x100000af carries them.
struct MissionCliScoreFields {
    uint32_t flags, limit;
    const char16_t* text1;
    uint32_t valueA;
    const char16_t* text2;
    uint32_t valueB, valueC, valueD;
};
struct MissionCliScorePayload {
    uint32_t index;
    const MissionCliScoreFields* fields;
};
const MissionCliScoreFields* MissionCliScoreGet(uint32_t index); // null without a record
uint32_t MissionCliScoreGetTime(uint32_t index);
struct MissionCliFeatEntry {
    uint32_t featSet, second, group, entryIndex, value;
    const char16_t* title;
    uint32_t nameCount;
    const char16_t* names[MISSION_FEAT_NAMES];
};
const MissionCliFeatEntry* MissionCliFeatGet(uint32_t featSet, uint32_t group, uint32_t entryIndex);
void MissionCliFeatRequest(uint32_t featSet, uint32_t group);

// ---- configuration values, teams and notices ---------------------------------------------------------
enum : uint32_t {
    UI_MSG_MISSION_NOTICE = 0x10000029,         // MissionCliNotice
    UI_MSG_MISSION_COLLECTED_TEXT = 0x100000a0, // {text}
};
enum : uint32_t { TEAM_PARTY_FLAG_ACCOUNT = 1, TEAM_PARTY_FLAG_GUILD = 2, TEAM_PARTY_FLAG_EMBLEM = 4 };
constexpr uint32_t MISSION_TEAM_SIDE_NONE = 7;
struct MissionCliNotice {
    const char16_t* text;
    const char16_t* second; // null for none
    uint32_t zero;
    float minusOne;
    uint32_t color;
};
// The named value table's value, or the default ("MsgQueueFlushMs", "CostumeRefreshFix").
uint32_t MissionCliGetNamedValue(const char* name, uint32_t defaultValue);
uint32_t MissionCliGetConfigNumber(const char* name, uint32_t defaultValue); // message 386's table
const char16_t* MissionCliGetConfigText(const char* name);                   // message 387's; null for none
uint32_t MissionCliGetNoticeNumber();                                        // message 390
uint32_t MissionCliTeamGetCount();
const char16_t* MissionCliTeamGetName(uint32_t partyId); // a coded text
uint32_t MissionCliTeamGetColour(uint32_t partyId);
uint32_t MissionCliTeamGetValue1(uint32_t partyId);
uint32_t MissionCliTeamGetValue2(uint32_t partyId);
const uint32_t* MissionCliTeamGetEmblem(uint32_t partyId); // 7 words, or null
uint32_t MissionCliTeamGetSide(uint32_t partyId);          // 7 without a record
// The party id of the n-th record (from 0) of the team; 0 when there are fewer.
uint32_t MissionCliTeamGetPartyId(uint32_t teamId, uint32_t n);
// Appends every record's party id (room for room ids); the number of records.
uint32_t MissionCliTeamListPartyIds(uint32_t* out, uint32_t room);
int MissionCliValidateTeam(uint32_t teamId);

// ---- observing and tournaments --------------------------------------------------------------------------
enum : uint32_t {
    UI_MSG_MISSION_OBSERVE_LIST = 0x1000010d,   // no payload
    UI_MSG_MISSION_CHALLENGES = 0x10000114,     // no payload
    UI_MSG_MISSION_TOURN_NOTICE = 0x1000013b,   // MissionCliTournNotice
    UI_MSG_MISSION_TOURNAMENTS = 0x1000015b,    // no payload
    UI_MSG_MISSION_TOURN_ROUND = 0x1000015c,    // {tournament, round}
};
struct MissionCliObserveTeam {
    // second byte, bit 0 and bit 1 of the first byte, bytes 3 to 7, the u16, the last byte
    uint32_t words[10];
    const char16_t* name;
};
struct MissionCliObserveView {
    uint32_t gameKey;
    uint32_t head[5];
    uint32_t teamCount;
    MissionCliObserveTeam teams[2]; // a team beyond the count is zero
};
uint32_t MissionCliObserveGetCount();
const MissionCliObserveView* MissionCliObserveGetByIndex(uint32_t index);
const MissionCliObserveView* MissionCliObserveFind(uint32_t gameKey);
void MissionCliObserveRequest(uint32_t gameKey); // 141
void MissionCliObserveRefresh();                 // 142, at most once in 15 s

constexpr uint32_t TOURN_FIELDS = 23;
struct MissionCliTournInfo {
    uint32_t id, kind, nameId;
    uint32_t fields[TOURN_FIELDS]; // the message's fields 1 to 23 as they came
    uint32_t countdown, format1, formatKind, format2, state;
    uint32_t startTime; // TimeGetSeconds units
};
struct MissionCliMatch {
    uint32_t a;
    char16_t text[32];
    char16_t tag[5];
    int32_t fields[17]; // the message's later fields; the 13th place's 0xFFFF is -1
    uint32_t sequence;  // 1, 2, ... within its round
};
struct MissionCliTournNotice {
    const char16_t* text;
    uint32_t kind, tournament, remaining;
};
const MissionCliTournInfo* MissionCliTournGet(uint32_t id);
const MissionCliTournInfo* MissionCliTournNext(uint32_t* cursor); // start at 0; null at the end
uint32_t MissionCliTournGetCount();
uint32_t MissionCliTournGetChallengeState(uint32_t tournament); // 0 without a challenge
const MissionCliMatch* MissionCliTournGetMatch(uint32_t tournament, uint32_t round, uint32_t index);
uint32_t MissionCliTournGetRoundValue(uint32_t tournament, uint32_t round);
uint32_t MissionCliTournReportRound(uint32_t tournament, uint32_t round);
void MissionCliTournRefreshNotice();

// ---- mission data cache and manifests -------------------------------------------------------------------
enum : uint32_t { UI_MSG_MISSION_NEW_COMPOSITES = 0x10000111 }; // {count, ids}
void MissionCliCacheLoad();
void MissionCliCacheSave();
void MissionCliCacheMark(uint32_t mission, uint32_t stamp);
void MissionCliCacheClearMask();
bool MissionCliCacheIsKnown(uint32_t mission);
void MissionCliBuildSkillComposites();
void MissionCliManifestReset();

// ---- seams (tests) --------------------------------------------------------------------------------
// Every record the module hands the game connection, before it is sent.
void MissionCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));
// Each step of the module reset, by name, as it runs.
void MissionCliSetResetObserver(void (*observer)(const char* step));
