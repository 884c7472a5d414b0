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

// ---- seams (tests) --------------------------------------------------------------------------------
// Every record the module hands the game connection, before it is sent.
void MissionCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));
// Each step of the module reset, by name, as it runs.
void MissionCliSetResetObserver(void (*observer)(const char* step));
