// UiGame: the "Game" frame, the one frame under the root that owns the top screens
// (login and character screen, account creation and editing, character creation, the
// store, the loading screen, the game view and the boxes that block them while the
// network works). It creates and destroys those children in answer to the game-layer
// modules' UI messages and to the children's notifications, derives the UI state from
// which child exists, and drives travel, login, logout and the character summary.
//
// Guarantees: at most one Game frame exists; texts that arrive from the servers (the
// message boxes' coded texts) are validated before any child sees them, and a value a
// server sent (a district language or territory, a profession in a summary) is logged
// and never stored or asserted on. Everything runs on the game thread inside frame
// messages.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct CompositeSummary;

// Child codes of the Game frame.
enum : int32_t {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHARACTER_CREATION = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME_SCREEN = 5,
    UI_GAME_CHILD_VIEW = 6, // CONTROL_GAME_VIEW
    UI_GAME_CHILD_SKILL_TEXT_OFFER = 7,
    UI_GAME_CHILD_CREATE_NET_CANCEL = 8,
    UI_GAME_CHILD_RECONNECT_ERROR = 9,
    UI_GAME_CHILD_RECONNECT_LOGIN = 10,
    UI_GAME_CHILD_OK_DIALOG = 11,
    UI_GAME_CHILD_YES_NO_DIALOG = 12,
    UI_GAME_CHILD_TRAVEL_NET_CANCEL = 13,
    UI_GAME_CHILD_ACCOUNT_TEXT = 14,
    UI_GAME_CHILD_OTHER = 15,
    UI_GAME_CHILD_REQUEST_ERROR = 16,
    UI_GAME_CHILD_CONNECTION_ERROR = 17,
    UI_GAME_CHILDREN = 18,
};

// UI messages the Game frame follows and sends.
enum : uint32_t {
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,
    UI_MSG_GAME_SESSION = 0x10000050, // {on, 0}
    UI_MSG_OBSERVER_MARKER_VIEW = 0x1000006f,
    UI_MSG_MISSION_LEAVE = 0x1000008d,
    UI_MSG_CHAR_CREATE_READY = 0x10000093,
    UI_MSG_MAP_LOAD = 0x10000096,            // UiGameMapLoadMsg
    UI_MSG_CHAR_SUMMARY_UPDATE = 0x10000099, // {mission or 877, ignored, value}
    UI_MSG_LEAVE_GAME = 0x1000009b,          // {leave, to character screen}
    UI_MSG_SERVER_MESSAGE_BOX = 0x100000a8,  // {coded text}
    UI_MSG_GAME_DISCONNECTED = 0x1000010e,   // {reason}
    UI_MSG_MAP_LOADING = 0x1000010f,         // {three words}
    UI_MSG_MAP_REQUEST_RESULT = 0x10000110,  // {error, six address words, flag word}
    UI_MSG_SKILL_ICON_PRELOAD = 0x10000111,  // {count, list}
    UI_MSG_PARTY_PROMPT = 0x1000013c,        // {word, coded text}
    UI_MSG_PREGAME_CREATED = 0x10000143,     // no payload
    UI_MSG_CHAR_CREATE_QUERY_A = 0x10000167, // result word preset to 0
    UI_MSG_CHAR_CREATE_QUERY_B = 0x10000168, // result word preset to 0
    UI_MSG_ENTER_WORLD_DEFAULT = 0x1000016f,
    UI_MSG_TRAVEL_CANCELLED = 0x10000171,
    UI_MSG_TRAVEL_MISSION_549 = 0x10000176,
    UI_MSG_TRAVEL_BY_KEY = 0x10000177, // 16-byte instance key
    UI_MSG_TRAVEL_HOME = 0x10000178,
    UI_MSG_TRAVEL_RETURN = 0x10000179,
    UI_MSG_TRAVEL_DISTRICT = 0x1000017a, // {mission, territory, language, district}
};

// UI states (UiGetState).
enum : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_IN_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_IN_GAME = 8,
    UI_STATE_LEAVING_GAME = 9,
};

// s_flags bits.
enum : uint32_t {
    UI_GAME_FLAG_CREATE_REQUESTED = 0x1,
    UI_GAME_FLAG_CREATE_OPTION = 0x2,
    UI_GAME_FLAG_LOGOUT_AFTER_LEAVE = 0x4,
    UI_GAME_FLAG_LEAVING = 0x8,
};

// The travel record: nine 32-bit words.
struct UiTravelRequest {
    uint8_t instanceKey[16];
    uint32_t district;
    int32_t language;   // -1: any
    uint32_t missionId; // 877: none
    int32_t territory;  // -3: none
    uint32_t kind;      // 0 by key, 1 by mission, 2 return
};
static_assert(sizeof(UiTravelRequest) == 36, "UiTravelRequest keeps its nine words");
void UiTravelByKey(UiTravelRequest* r, const uint8_t key[16]);
void UiTravelByMission(UiTravelRequest* r, uint32_t missionId);
void UiTravelByDistrict(UiTravelRequest* r, uint32_t missionId, int32_t territory, int32_t language, uint32_t district);
void UiTravelReturn(UiTravelRequest* r);

// 0x10000096's record.
struct UiGameMapLoadMsg {
    const char16_t* path;
    uint32_t mapId;
    uint32_t mapKind; // 0 outpost, 1 game
    float start[2];
    float facing;
    uint32_t connectFlags;
    uint32_t* result;
};

// The records the children notify with are their own: character creation's 8 a
// CharCreateRecord, the pre-game screen's 12 a UiChPlayRecord and its 11 the 304-byte
// login reply (as the network client posts it: the account name at byte 4, the account
// key at 220, the chapter and feature bits, four words all zero for an account that has
// none, at 256).
constexpr unsigned UI_GAME_LOGIN_BYTES = 304;
constexpr unsigned UI_GAME_LOGIN_ACCOUNT_NAME = 4;
constexpr unsigned UI_GAME_LOGIN_ACCOUNT_NAME_CHARS = 64;
constexpr unsigned UI_GAME_LOGIN_ACCOUNT_KEY = 220;
constexpr unsigned UI_GAME_LOGIN_ACCOUNT_BITS = 256;

// The Game frame's procedure (child code 2 of the root, depth layer -1).
int32_t UiGameProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t UiGameGetFrame(); // 0 when none exists

void UiGameShowLoginScreen();
void UiGameShowCharacterScreen();
void UiGameLogout();
void UiGameCreateView();
void UiGameEnterWorld(uint32_t missionId, const uint8_t key[16], uint32_t onlineStatus, const uint8_t* summary,
                      uint32_t summaryBytes);
void UiGameRequestTravel(const UiTravelRequest* request, uint32_t fromMessage);
void UiGameOnDisconnect(uint32_t reason);
void UiGameLeaveWorld();
void UiGameSendCharacterSummary(uint32_t missionId, uint32_t ignored, uint32_t value);
void UiGameOnLogin(const uint8_t record[UI_GAME_LOGIN_BYTES]);
void UiGameOpenAccountCreate(uint32_t styles, void* createArg);
void UiGameOpenAccountEdit(uint32_t styles);

// The game-skinned message boxes of children 11 and 12 (create argument: a coded text).
int32_t UiGameOkDialogProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiGameYesNoDialogProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- what tests read -----------------------------------------------------------------------
struct UiGameState {
    uint32_t instances;
    uint32_t flags;
    uint32_t missionConnectFlags;
    uint32_t downloadMode;
    uint32_t downloadModeFrameCount;
    UiTravelRequest travel;
};
const UiGameState* UiGameGetState();
// Forgets the last character summary sent, so the next one is sent whatever it holds.
void UiGameSummaryForget();

// ---- stand-in seam (tests) --------------------------------------------------------------
// STAND-IN: the children of later screens and the calls into the game view and its
// camera, the store, the skill-icon cache and the model textures' load counter go
// through this table. UiGameSeams.cpp gives its defaults:
// the screens that exist are the real procedures; the others are placeholder frames
// that pass every message on; the skill-icon cache and the camera's start view are the
// game view's services (GmApi.h); the other calls only record themselves. A real module
// replaces its entry's default.
struct UiGameSeams {
    FrameProc loadingProc;        // child 0
    FrameProc accountCreateProc;  // child 1
    FrameProc accountEditProc;    // child 2
    FrameProc charCreateProc;     // child 3
    FrameProc storeProc;          // child 4
    FrameProc pregameProc;        // child 5
    FrameProc gameViewProc;       // child 6
    FrameProc skillTextOfferProc; // child 7
    FrameProc netCancelProc;      // children 8 and 13
    FrameProc reconnectProc;      // children 9 and 10
    void (*storeSetOpen)(uint32_t open);
    void (*skillIconCacheAcquire)();
    void (*skillIconCacheRelease)();
    void (*skillIconCacheUpdate)(uint32_t value);
    void (*skillIconCachePreload)(uint32_t count, const uint32_t* list);
    // The game camera's standard eye and target for a ground point and a yaw (radians),
    // from which the map load warms the map.
    void (*camDefaultView)(const float point[2], float yaw, float eye[3], float target[3]);
    // Raises (1) and lowers (0) the model textures' load counter around the warming pass.
    // STAND-IN until the model layer keeps one: the default records the call.
    void (*modelTexLoadHold)(uint32_t hold);
    void (*districtCountsExpire)();
    // The player's composite look (false: none) and the summary's way to the
    // authentication server.
    bool (*playerLook)(CompositeSummary* look);
    void (*sendSummary)(const char16_t* name, const uint8_t id[16], unsigned bytes, const void* data);
    // The saved location in a character's summary: false when it holds none.
    bool (*readLocation)(const uint8_t* summary, uint32_t bytes, uint32_t* missionId, uint8_t key[16]);
};
UiGameSeams* UiGameGetSeams();
// The account screens' module, which stands above this one, gives its screens (children
// 1, 2 and 7) when it starts; they become the table's defaults, which a reset keeps.
void UiGameSetAccountScreens(FrameProc create, FrameProc edit, FrameProc skillTextOffer);
// The store's module gives its frame (child 4) when it starts, kept by a reset as well.
void UiGameSetStoreProc(FrameProc store);
void UiGameSeamsReset();
// Every seam call in order ("storeSetOpen 1", "skillIconCacheUpdate 100", ...).
unsigned UiGameSeamCallCount();
const char* UiGameSeamCallGet(unsigned index); // null past the end
void UiGameSeamCallsReset();
