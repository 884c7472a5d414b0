// GmApi: the in-game view's face to the rest of the interface: the game-view context
// (state that outlives the game view and its floating windows for one logged-in
// identity), the small services the windows share (how long a text stays up, the name
// of an item's kind, a mission's state for map labels, the value pairs of the list
// prefs, who may be watched, the skill icon cache, the camera forwarders, remembering a
// player met), and the game camera with its rig (GmCam*.cpp).
//
// Guarantees: one context from UI start-up to UI shutdown, cleared (never recreated)
// when the identity changes; the other in-game contexts are created, reset and
// destroyed with it in one fixed order. Game thread only. Values the server sent (a
// mission id) are logged and answered with a safe value; wrong arguments only our own
// code can pass are assertions.
#pragma once

#include <cmath>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

// ---- the game-view context -----------------------------------------------------------------
constexpr unsigned GM_DECK_BUILDER_SLOTS = 8;   // the controlled character, then 7 heroes
constexpr unsigned GM_HERO_COMMANDER_SLOTS = 7; // the hero commander windows' rows
constexpr unsigned GM_PARTY_SEARCH_LISTS = 3;
constexpr uint32_t GM_PARTY_BATTLE_TYPE_DEFAULT = 11;
constexpr float GM_MAP_ZOOM_MIN = 1.0f;
constexpr float GM_MAP_ZOOM_MAX = 3.5f;

struct GmHeroCommander {
    uint32_t partyIndex; // 0xFFFFFFFF until the party order is known
    uint32_t slotIndex;  // < GM_HERO_COMMANDER_SLOTS
    uint32_t agentId;    // the sort key: the array is kept ascending by it
};
// Fields in the record's order. Invariants: every commander's slot holds its agent in
// heroCommanderSlot; both name storages always hold a terminated string.
struct GmContext {
    uint32_t deckBuilderListValue[GM_DECK_BUILDER_SLOTS];
    TArray<GmHeroCommander> heroCommanders;
    uint32_t heroCommanderSlot[GM_HERO_COMMANDER_SLOTS]; // agent ids, 0 free
    float mapZoom;                                       // 1.0 .. 3.5
    uint32_t partyBattleType;
    TArray<char16_t> nameStorage[2]; // typed names for map types 15 and 4
    uint32_t partySearchTab;         // < GM_PARTY_SEARCH_LISTS
};

// UI start-up: makes the record, then the automated-tournament, guild, help-guide,
// observer and person contexts, in that order.
void GmContextCreate();
// UI shutdown: destroys those contexts in the same order, then the record.
void GmContextDestroy();
// A new identity: resets those contexts and the skill icons, then clears the record.
void GmContextReset();
// The reset values of every field (storage kept).
void GmContextClear(GmContext* context);
// The record; null (after the report) before creation and after shutdown.
GmContext* GmContextGet();

// ---- shared services ------------------------------------------------------------------------
// Seconds a popup with this coded text stays up: 1 + 0.075 per UTF-16 unit.
float GmApiTextGetDisplaySeconds(const char16_t* text);
// Item flag bits the kind name reads.
enum : uint32_t {
    GM_ITEM_FLAG_KIND_A = 0x10000,
    GM_ITEM_FLAG_KIND_B = 0x100000,
    GM_ITEM_FLAG_KIND_SPECIAL = 0x4000000,
};
constexpr uint32_t GM_ITEM_TEXT_NONE = 100298;
// The string id naming an item's kind (GM_ITEM_TEXT_NONE for none).
uint32_t GmItemTypeGetTextId(uint32_t itemType, uint32_t itemFlags);
// Map states the labels read beside the map types: a location still locked.
constexpr uint32_t GM_MAP_STATE_LOCKED = 10;
constexpr uint32_t GM_MAP_STATE_SPECIAL_OPEN = 5;
constexpr uint32_t GM_MAP_STATE_SPECIAL_MISSION = 38;
// A mission's map type, or GM_MAP_STATE_LOCKED while its location is locked to the
// character. A mission id out of range (from the server) is logged and answers 0.
uint32_t GmApiMissionGetMapState(uint32_t mission);
// The {internal, stored} pairs of the list prefs 0, 16, 17 and 18; null and 0 for others.
struct PrefMapping;
void GmApiGetPairList(unsigned listKind, const PrefMapping** pairs, unsigned* count);
// Whether selecting the player or agent watches it (observers, the own player, and the
// own party's members, heroes and henchmen while the own character is dead).
bool GmApiPlayerIsWatchable(uint32_t playerNumber);
bool GmApiAgentIsWatchable(uint32_t agent);
// The skill icon cache, counted: the first acquire makes it, the last release ends it.
// Update services it every frame and must only run between the two.
void GmApiSkillIconCacheAcquire();
void GmApiSkillIconCacheRelease();
void GmApiSkillIconCachePreload(uint32_t count, const uint32_t* iconFileIds);
void GmApiSkillIconCacheUpdate(uint32_t value);
// The game camera's field of view (degrees) and rotation speed (a factor).
void GmApiCamSetFovDegrees(float degrees);
void GmApiCamSetSensitivity(float sensitivity);
// The camera's standard eye and target for a ground point and a yaw (radians).
void GmApiCamGetDefaultView(const float point[2], float yaw, float eye[3], float target[3]);
// Remembers a player met (category 3: a party member, 4: a trade partner) by name in
// the friend module's local lists; a player without a name is skipped.
void GmViewRememberPerson(uint32_t playerNumber, uint32_t category);
// The coded description of a skill; extra is passed through (the concise offer gives 1
// for the concise form, 0 for the full one).
const char16_t* GmApiSkillGetDescription(uint32_t skill, uint32_t extra);

// Where the services read the game: by default the constant tables and the client
// modules; tests hand in their own, null restores the defaults.
struct ConstMissionClientData;
struct CharCliHero;
constexpr uint32_t GM_EQUIP_UNKNOWN = 0xFFFFFFFF;
struct GmApiSources {
    const ConstMissionClientData* (*mission)(unsigned index);
    uint32_t (*missionCompletion)(uint32_t mission);
    const uint32_t* (*unlockBits)(uint32_t* wordCount); // bit n: unlock n is held
    const uint32_t* (*progressBitsA)(uint32_t* wordCount);
    const uint32_t* (*progressBitsB)(uint32_t* wordCount);
    bool (*isObserver)();
    uint32_t (*ownPlayer)();
    uint32_t (*playerAgent)(uint32_t playerNumber);
    const char16_t* (*playerName)(uint32_t playerNumber);
    bool (*agentExists)(uint32_t agent);
    uint32_t (*agentFlags)(uint32_t agent);
    uint32_t (*agentPlayer)(uint32_t agent); // 0: not a player's
    uint32_t (*controlledAgent)();
    bool (*ownPartyHasMember)(uint32_t playerNumber);
    bool (*ownPartyHasHenchman)(uint32_t agent);
    bool (*ownPartyHasHero)(uint32_t agent);
    void (*addMet)(const char16_t* charName, const char16_t* friendName, uint32_t category);
    uint32_t (*skillType)(uint32_t skill); // the type column of the skill's row
    // The party record of a player: its first word (the player number) and its second
    // (its number in the party); false when the player is in no party.
    bool (*partyRecord)(uint32_t playerNumber, uint32_t words[2]);
    uint32_t (*ownParty)(); // the own party's id, 0 without one
    // The activated heroes one by one (*iterator from 0; null at the end), and what the
    // view's advice at map entry reads of each.
    const CharCliHero* (*heroNext)(uint32_t* iterator);
    uint32_t (*attribPointsFree)(uint32_t agent);
    uint32_t (*attribPointsTotal)(uint32_t agent);
    bool (*hotKeySkill)(uint32_t agent, uint32_t hotKey); // a skill sits in the slot
    // The item in an equipment slot, 0 none, GM_EQUIP_UNKNOWN while the inventory is
    // not known.
    uint32_t (*equipped)(uint32_t inventory, uint32_t equipSlot);
    const char16_t* (*agentName)(uint32_t agent);                 // coded, null unknown
    // The agents the agent views hold that match the filter (the party marks at setup).
    void (*collectAgents)(uint32_t filter, TArray<uint32_t>* agents);
};
void GmApiSetSources(const GmApiSources* sources);
const GmApiSources* GmApiGetSources();

// ---- the game view ---------------------------------------------------------------------------
// The frame that shows the world while a character plays (child 6 of the Game frame).
// Its heads-up children are found by control code: codes below
// GM_CONTROL_DIRECTLY_MAPPED_TERM map one to one to children and carry show state;
// codes from 0x1000000 up are ranges of 0x1000000 keyed by an agent id.
struct FrameMsgHdr;
using FrameProc = int32_t (*)(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t GM_CONTROL_DIRECTLY_MAPPED_TERM = 134;
enum : int32_t {
    GM_CONTROL_CINEMATIC_EFFECTS = 1,
    GM_CONTROL_ERROR_TEXT = 4,
    GM_CONTROL_PERF = 7,
    GM_CONTROL_QUEST_COMPLETE = 8,
    GM_CONTROL_OVERLAY = 9,
    GM_CONTROL_BOOK = 10,
    GM_CONTROL_COMPASS = 13,
    GM_CONTROL_DAMAGE_MONITOR = 14,
    GM_CONTROL_LEVEL_PROGRESS = 79,
    GM_CONTROL_MISSION_PROGRESS = 84,
    GM_CONTROL_MISSION_STATUS = 85,
    GM_CONTROL_PARTY_MAIN = 89,
    GM_CONTROL_SCORE_SUMMARY = 100,
    GM_CONTROL_STAT_ENERGY = 108,
    GM_CONTROL_STAT_HEALTH = 109,
    GM_CONTROL_TARGET = 111,
    GM_CONTROL_TRADE_BUTTON = 112,
    GM_CONTROL_WORLD_MAP = 133,
    GM_CONTROL_PARTY_SPAWNED = 134,
    GM_CONTROL_PROMOTION = 270,
};
enum : uint32_t {
    GM_CODE_FLOAT = 0x1000000,
    GM_CODE_MONOLOG = 0x2000000,
    GM_CODE_NAME = 0x3000000,
    GM_CODE_PARTY = 0x4000000,
    GM_CODE_RANGE = 0x1000000,
};
// The reasons that may hide a directly mapped child; it is shown exactly when none does.
enum : uint32_t {
    GM_SHOW_LOGIC = 0,
    GM_SHOW_CINEMATIC = 1,
    GM_SHOW_WORLD_MAP = 2,
    GM_SHOW_CUSTOMIZE = 3,
    GM_SHOW_TYPES = 4,
};
// The view's state word.
enum : uint32_t {
    GM_VIEW_MOUSE_MOVED = 0x1,
    GM_VIEW_HOVER_OFF = 0x2,
    GM_VIEW_SKILL_REPORTS = 0x4,
    GM_VIEW_EXAMINE = 0x8,
    GM_VIEW_MATCH_TRIED = 0x10,
    GM_VIEW_CINEMATIC_SETUP = 0x20,
    GM_VIEW_NO_LABELS = 0x40,
    GM_VIEW_CLICK_SELECTS_ONLY = 0x80,
    GM_VIEW_BUTTON_HELD = 0x100,
    GM_VIEW_NO_CLICK_MOVE = 0x400,
    GM_VIEW_SCENE_BUFFERS = 0x800,
    GM_VIEW_POST_EFFECT = 0x1000,
    GM_VIEW_LABELS_NEAR = 0x4000,
    GM_VIEW_LABELS_ALL = 0x8000,
    GM_VIEW_PLAIN_TARGETING = 0x10000,
    GM_VIEW_CONCISE_TOGGLE = 0x20000,
    GM_VIEW_IN_CINEMATIC = 0x40000,
    GM_VIEW_WORLD_MAP_SHOWN = 0x80000,
};
// The view's creation value: bit 0 says that a cinematic is running.
constexpr uintptr_t GM_VIEW_CREATE_IN_CINEMATIC = 0x1;

int32_t GmViewProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Sets (hidden) or clears (shown) the show type's bit of a directly mapped code and
// shows an existing child exactly when no bit is left; returns the child or 0.
uint32_t GmViewSetChildShown(uint32_t view, uint32_t code, bool shown, uint32_t showType);
// Show type 1 for codes 10..133, show type 2 for 11..131; then, for an observer, the
// spawned party frames follow the party window's show state.
void GmViewSetChildrenShown(uint32_t view, uint32_t showType, bool shown);
// Places the customisation list's child from its window preference and shows or hides
// it for show type 3.
void GmViewApplyCustomize(uint32_t view, unsigned index);
// The customisation list: players 26 children, observers 9.
unsigned GmViewGetCustomizeCount();
int32_t GmViewGetCustomizeCode(unsigned index);
// The view's last width and height (0 before the first size and after destruction).
void GmViewGetSize(float size[2]);
// The show bytes and the state word (tests and diagnostics).
uint8_t GmViewGetShowByte(uint32_t code);
uint32_t GmViewGetState();
// rangeBegin + key; the key must stay inside the range.
uint32_t GmViewCheckCode(uint32_t rangeBegin, uint32_t key);
void GmViewDestroyChildren(uint32_t view, int32_t code);
// Opens or closes the world map (child 133) with its fade; the toggle opens it while it
// is absent or closing and closes it while it is opening or open.
void GmViewShowWorldMap(uint32_t view, bool show);
void GmViewToggleWorldMap(uint32_t view);
// The party window (child 89): hiding destroys it; showing needs an own party (players)
// or the observed-party service (observers), raises an existing one or makes it.
void GmViewShowParty(uint32_t view, bool show);
// Players: outside outposts the window comes and goes; in an outpost an existing one is
// raised. Observers: the window and the spawned party frames are hidden or shown
// together and preference 36 remembers it.
void GmViewToggleParty(uint32_t view);
// The party mark over a player's agent: any old one goes, a new one is made for
// another player's valid agent in an outpost of a mission that shows marks.
void GmViewPartyMark(uint32_t view, uint32_t playerNumber);
bool GmViewDestroyChild(uint32_t view, int32_t code); // true when one was destroyed

// ---- the floating windows (GmViewDialogs.cpp) ------------------------------------------------
// The game's movable windows are the view's children of codes 18..74, one per row of one
// table; every window is opened, raised, toggled and closed through GmViewShowDialog so
// that each gets the same chrome, title, key label, layout and remembered place.
// The open bit and rectangle of a window live in its window preference.
struct GmFloatingDialog {
    FrameProc frameProc;        // null: the window's owner is not built yet (the view's seam serves it)
    const char16_t* frameName;  // the key of the window's control in the layouts
    uint32_t dlgFlags;          // the dialog decoration's flags; 0x08 / 0x10 resizable in x / y
    uint32_t frameStyle;        // frame styles at creation
    uint8_t flags;              // GM_DIALOG_REMEMBER_OPEN, GM_DIALOG_REOPEN_ALWAYS
    uint32_t titleTextId;       // GM_DIALOG_TITLE_NONE: the window sets its own
    uint32_t keyCommand;        // GM_DIALOG_KEY_NONE: none
    uint32_t startMenuItem;     // GM_DIALOG_START_MENU_NONE: none
    uint32_t prefWindow;        // GM_DIALOG_PREF_NONE: none
};
constexpr uint32_t GM_FLOATING_DIALOGS = 57;
constexpr int32_t GM_DIALOG_CODE_FIRST = 18; // row n is child n + 18
enum : uint8_t { GM_DIALOG_REMEMBER_OPEN = 0x1, GM_DIALOG_REOPEN_ALWAYS = 0x2 };
constexpr uint32_t GM_DIALOG_TITLE_NONE = 100298, GM_DIALOG_KEY_NONE = 298, GM_DIALOG_START_MENU_NONE = 17,
                   GM_DIALOG_PREF_NONE = 102;
// Rows other code names.
enum : uint32_t {
    DLG_AGENT_COMMANDERS = 7, // rows 0..6: a hero commander's slot index is its row
    DLG_ANNOUNCEMENT = 7,
    DLG_DECK_BUILDER = 10,
    DLG_INVENTORY = 17,
    DLG_INV_AGGREGATE = 19,
    DLG_INV_EQUIP_SET = 21,
    DLG_MAP_WINDOW = 23,
    DLG_PVP_ITEM_CREATE = 38,
    DLG_SALVAGE = 40,
    DLG_SELECT_MISSION = 42,
    DLG_TEMPLATES_MANAGE = 50,
    DLG_TRADE = 53,
    DLG_VENDOR = 54,
    DLG_VENDOR_NPC = 55,
};
constexpr unsigned GM_TEMPLATE_DIALOGS = 7;
// The row (asserted below GM_FLOATING_DIALOGS; null past it).
const GmFloatingDialog* GmViewGetFloatingDialog(uint32_t row);
// Opens (show) or closes a row's window; an open window is raised when createValue is
// null and built anew with it otherwise. Returns the window, 0 when closed.
uint32_t GmViewShowDialog(uint32_t view, uint32_t row, bool show, void* createValue);
// Shows the row exactly when its window does not exist.
uint32_t GmViewToggleDialog(uint32_t view, uint32_t row, void* createValue);
// Places a window from a window preference; a record that names no place of its own
// (the form anchor, or neither an edge nor an offset: the account blob drops a hidden
// window's form anchor) leaves it to its form. Not resizable in x (y): the form's width
// (height).
void GmViewRestoreDialogRect(uint32_t frame, bool resizableX, bool resizableY, uint32_t pref);
// Stores the window's position into the preference, keeping its flag bits.
void GmViewSaveDialogRect(uint32_t frame, uint32_t pref);
// Closes the two NPC interaction windows (rows 25 and 55).
void GmViewHideDialogs(uint32_t view);
// Template-dialog index (< GM_TEMPLATE_DIALOGS, asserted) -> row.
uint32_t GmViewTemplateToDialog(uint32_t templateDialog);
// Map entry: reopens the rows whose remembered open bit is set (see the table's flags).
void GmViewReopenDialogs(uint32_t view);
// The UI messages the registry answers, subscribed by the view's setup.
void GmViewDialogsSubscribe(uint32_t view);
// One UI message of the view: true when the registry handled it completely.
bool GmViewDialogsOnUiMessage(uint32_t view, uint32_t msgId, void* msg, void* result);
// Frame message 63 (key table changed): titles and key labels of the open windows again.
void GmViewDialogsKeyRemap(uint32_t view);
// The NPC agent whose window is open (0 none), kept by the view.
uint32_t GmViewGetNpcAgent();
void GmViewSetNpcAgent(uint32_t agent);
// The advice for a hero that entered the map (attribute points, skills, weapon, the
// special hero's notice), as the view gives each activated hero at setup.
void GmViewAdviseHero(const CharCliHero* hero);
// The item upgrade record the item module announced last (zeros before any), kept by the view.
void GmViewGetUpgradeRecord(uint32_t record[4]);
void GmViewSetUpgradeRecord(const uint32_t record[4]);
// Records of the registry's UI messages.
struct GmTemplateShownQuery { // 0x100001b5
    uint32_t templateDialog;
    uint32_t* isShown;
};

// ---- the view's message hub (GmViewHub.cpp) -----------------------------------------------------
// The UI messages of the game layer the view answers beside its own, the drops on the
// view (frame message 38) and the drag over it (40): true when handled. Values a message
// carries from the server are checked; one that fails is a log line and changes nothing.
bool GmViewHubOnUiMessage(uint32_t view, uint32_t msgId, void* msg, void* result);
// The view's children's notifications (frame message 46): true when handled.
struct FrameMsgNotify;
bool GmViewHubOnNotify(uint32_t view, const FrameMsgNotify* notify);
// Subscribes the view to the hub's UI messages (setup).
void GmViewHubSubscribe(uint32_t view);
// The screen effects: nine kinds, each scales the post-processing's motion blur,
// distortion and tint by an intensity (0 fades the effect out).
constexpr unsigned GM_SCREEN_EFFECTS = 9;
struct GmScreenEffect {
    float blurAmount, blurZoom;                             // motion blur: amount x t, 1 + (zoom - 1) x t
    float distortAmplitude, distortFrequency, distortSpeed; // distortion: amplitude x t
    float tint;                                             // tint amount x t
    uint8_t color[3];                                       // red, green, blue
};
const GmScreenEffect* GmViewGetScreenEffect(unsigned kind); // null past the table
void GmViewScreenEffect(uint32_t kind, float intensity);
// The agent views' filter word for the joined map: the wide one (preference 59) only off
// an outpost, in a mission that allows it, by observer or player; else 0x404.
uint32_t GmViewAgentFilterWord(bool wide);
// The view's state word, set and cleared by the hub (GmView.cpp keeps it).
void GmViewSetStateBits(uint32_t set, uint32_t clear);
// The item destruction's time base (milliseconds of TimeGetMs): a single item dropped
// within a minute of it asks first.
uint32_t GmViewGetDestroyTimeBase();
void GmViewSetDestroyTimeBase(uint32_t ms);

// ---- the view's frame: update, tick, rendering and hover ------------------------------------
// Looks from eye to target (up (0, 0, -1)) through the view's perspective of fov radians
// (not 0) and far plane GM_VIEW_FAR; a view volume with a corner beyond 1e6 (or not a
// number) is logged as an invalid frustum and leaves the view transform at identity.
constexpr float GM_VIEW_FAR = 48000.0f;
void GmViewSetCamera(uint32_t view, const float eye[3], const float target[3], float fov);
// The camera the view last handed on (zeros before the first camera update).
void GmViewGetCamera(float eye[3], float target[3], float* fov);
// Failed attempts at action 0 (a plain click that does nothing); every tick takes the
// frame time off, never below 0.
float GmViewGetActionAttempts();
void GmViewSetActionAttempts(float attempts);
// Cursor art over agents: hostile characters (allegiance 3), every other agent.
constexpr uint32_t GM_CURSOR_HOSTILE = 9077, GM_CURSOR_AGENT = 9075;
constexpr uint32_t GM_AGENT_TYPE_CHARACTER = 0xDB;
constexpr uint8_t GM_ALLEGIANCE_HOSTILE = 3;
constexpr uint32_t GM_HOVER_FILTER_OBSERVER = 0x40026DB, GM_HOVER_FILTER_PLAYER = 0x60026DB;
// The services the frame messages call, in their order; tests put recorders into the
// table to see the order and the arguments, and the reset restores the real ones.
HANDLE_TYPE(HGrModel);
struct GmViewFrameProcs {
    // message 60
    void (*download)();
    void (*textUpdate)(uint32_t elapsedMs);
    void (*textRecycle)();
    void (*flush)(uint32_t intervalMs);
    void (*camUpdate)(float dt, float eye[3], float target[3], float* fov);
    void (*setCamera)(uint32_t view, const float eye[3], const float target[3], float fov);
    void (*avSetEye)(const float eye[3], const float target[3]);
    void (*personUpdate)(float seconds);
    // message 61
    int (*avUpdate)(float seconds);
    // The mission's match parts (its progress bars) advance by the game's seconds; the
    // mission clock itself reads the real time when asked.
    void (*missionTick)(float gameSeconds);
    // message 67
    void (*modelAdvance)(float seconds);
    void (*mapUpdate)(float elapsed, const float eye[3], const float target[3], const float up[3],
                      float viewDirection[3]);
    void (*modelViewSet)(const float eye[3], const float direction[3]);
    void (*avCollect)(float seconds, TArray<HGrModel>* models);
    void (*mapCollect)(float seconds, TArray<HGrModel>* models, TArray<HGrModel>* extra, int* clear,
                       uint32_t* clearColor);
    void (*postRender)(const TArray<HGrModel>* models, const TArray<HGrModel>* extra, uint32_t clear,
                       uint32_t clearColor);
    bool (*postEnabled)();
    void (*deviceFlush)();
    // hover and cursor
    uint32_t (*pick)(uint32_t filter, const float point[2]);
    void (*setHover)(uint32_t agent);
    uint32_t (*agentType)(uint32_t agent);
    uint8_t (*allegiance)(uint32_t agent);
    bool (*buttonHeld)(uint32_t button);
    bool (*cinematic)();
    void (*cursorSet)(uint32_t view, uint32_t artFileId);
    void (*cursorClear)(uint32_t view);
    // the camera's mode requests (setup, cinematics, the orbit state)
    void (*camRequest)(uint32_t mode, uint32_t value);
};
GmViewFrameProcs* GmViewGetFrameProcs();
void GmViewFrameProcsReset();

// ---- the camera rig ----------------------------------------------------------------------
// The shared record every camera controller positions the view through: it turns a focus,
// a facing, a tension and a field of view into a smoothed eye, target and fov, following
// goal values the input operations move, and keeps the eye out of the ground and out of
// blocking geometry. Angles in radians, z grows downward (a positive pitch puts the eye
// above the focus, looking down).
enum : uint32_t {
    GM_CAM_PITCH_CURVE = 0, // the goal pitch follows the distance curve
    GM_CAM_PITCH_FREE = 1,  // the goal pitch is set by input; other kinds: nothing is smoothed
};
enum : uint32_t {
    GM_CAM_FLAG_FREE_LOOK = 0x1,
    GM_CAM_FLAG_INVERT_Y = 0x2,
    GM_CAM_FLAG_NO_OBSTRUCTION = 0x4,
    GM_CAM_FLAG_ALTITUDE = 0x8,    // keep the eye 100 above the ground instead of the profile
    GM_CAM_FLAG_NO_TERRAIN = 0x10, // neither ground strategy
    GM_CAM_FLAG_PERSIST = 0x20,    // yaw and distance are kept across controllers
};
// Rotate input kinds (bits).
enum : uint32_t {
    GM_CAM_ROTATE_TILT = 2,
    GM_CAM_ROTATE_LOOK = 4,
};
// The six timers: seconds since each event.
enum : unsigned {
    GM_CAM_TIMER_TURN_KEY = 0,
    GM_CAM_TIMER_ROTATE,
    GM_CAM_TIMER_INTERACT,
    GM_CAM_TIMER_SELECT,
    GM_CAM_TIMER_RESET,
    GM_CAM_TIMER_ZOOM,
    GM_CAM_TIMERS,
};

// A smoothed point: Set moves current toward the goal, snapping on a jump of 500 or more.
struct GmCamSmoothPoint {
    float current[3];
    float goal[3];
};
void GmCamSmoothPointSet(GmCamSmoothPoint* point, float dt, float maxSpeed, float rate, const float goal[3], bool snap);
struct GmCamSmoothFov {
    float current;
    float goal;
};
void GmCamSmoothFovSet(GmCamSmoothFov* fov, float dt, float goal);

struct GmCamRig {
    uint32_t pitchKind = GM_CAM_PITCH_FREE;
    float farPitch = 0.5235988f;   // curve pitch at the curve's far distance
    float nearPitch = -0.3926991f; // curve pitch at the curve's near distance
    float curveFar = 900.0f;
    float curveNear = 25.0f;
    float yaw = HUGE_VALF; // HUGE_VALF: unset
    float pitch = 0.0f;
    float distance = 400.0f;
    float height = 0.0f; // vertical offset added to the focus
    uint32_t flags = 0;
    float m_persistentAngle = HUGE_VALF;
    float persistentDistance = 400.0f;
    float tension = 6.0f;
    float timers[GM_CAM_TIMERS] = {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF, 0.0f, HUGE_VALF};
    float goalYaw = HUGE_VALF;
    float goalPitch = 0.224f;
    float goalDistance = 400.0f;
    float goalDistanceMax = 900.0f;
    float goalDistanceMin = 25.0f;
    float goalHeight = 0.0f;
    GmCamSmoothPoint eye = {{HUGE_VALF, HUGE_VALF, HUGE_VALF}, {HUGE_VALF, HUGE_VALF, HUGE_VALF}};
    GmCamSmoothPoint opposite = {{HUGE_VALF, HUGE_VALF, HUGE_VALF}, {HUGE_VALF, HUGE_VALF, HUGE_VALF}};
    GmCamSmoothPoint target = {{HUGE_VALF, HUGE_VALF, HUGE_VALF}, {HUGE_VALF, HUGE_VALF, HUGE_VALF}};
    GmCamSmoothFov fov = {0.0f, 0.0f}; // the camera's default fov, set by GmCamRigReset
    TArray<MathVec3> m_lineList;       // terrain profile scratch, reused every frame
};

// The map queries the rig reaches, by default the map facade's. Tests put a fake map here;
// null restores the facade.
template <class T>
struct BlockGridCursor;
struct MapPoint;
struct GmCamRigQueries {
    bool (*terrainLine)(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* vertices);
    void (*vertexRect)(uint32_t rect[4]);
    void (*heightCursor)(BlockGridCursor<float>* out, const uint32_t rect[4]);
    float (*altitude)(const MapPoint& point, float probeRadius);
    void (*rect)(float rect[4]);
    int (*lineOfSight)(const float from[3], const float to[3], uint32_t flags, float* distance, float radius);
};
void GmCamRigSetQueries(const GmCamRigQueries* queries);

// The per-frame solve; every controller that produces a view calls it once.
void GmCamRigUpdate(GmCamRig* rig, float dt, float tension, const float focus[3], const float facing[2], float fov);
void GmCamRigRotateYaw(GmCamRig* rig, float delta, bool immediate);
void GmCamRigRotatePitch(GmCamRig* rig, float delta, bool immediate);
void GmCamRigFaceDirection(GmCamRig* rig, const float direction[2]);
void GmCamRigZoomBy(GmCamRig* rig, float delta, bool immediate);
void GmCamRigUnwrapYaw(GmCamRig* rig);
float GmCamRigPitchForDistance(const GmCamRig* rig, float distance);
void GmCamRigReset(GmCamRig* rig, float defaultFov);
// The controllers' default input: rotation by mouse look or tilt (sensitivity is the
// camera's rotation speed factor), and the wheel's zoom by notches.
void GmCamRigRotate(GmCamRig* rig, uint32_t kind, const float v[2], float sensitivity);
void GmCamRigZoom(GmCamRig* rig, float notches);

float GmCamAngleWrap(float angle);
float GmCamAngleApproach(float current, float goal, float tension, float dt, float* step);
float GmCamValueApproach(float current, float goal, float tension, float dt);

// Terrain and obstruction avoidance.
float GmCamRigProfilePitch(GmCamRig* rig, const float direction[2], float pitch, float distance, const float focus[3]);
float GmCamRigProfileSlope(GmCamRig* rig, const float direction[2], float slope, float distance, const float focus[3]);
void GmCamRigRaiseOverTerrain(const float eye[3], float radius, float out[3]);
bool GmCamSweepSphereTriangle(const float centre[3], float radius, const float direction[3], float maxDistance,
                              const float a[3], const float b[3], const float c[3], float* distance);

// ---- the game camera ---------------------------------------------------------------------
// One static camera that decides every frame where the view of the world looks from and
// at: it follows one agent through an interchangeable controller chosen from the mode
// requests below, adds shake and the reverse view, keeps the last usable view when a new
// one would look straight up or down, and fades the player's own model when the eye comes
// close. Game thread only; agents are 32-bit agent ids (0 none).
enum : uint32_t {
    GM_CAM_MODE_CINEMATIC = 0,
    GM_CAM_MODE_ORBIT = 1,
    GM_CAM_MODE_FREE = 2,
    GM_CAM_MODE_STICK = 3,
    GM_CAM_MODE_WALK = 4,
    GM_CAM_MODE_MOUSE_CAPTURE = 5, // stored, never chooses a controller
    GM_CAM_MODE_MOUSE_MOVE = 6,
    GM_CAM_MODE_FOCUS = 7,
    GM_CAM_MODE_OBSERVE = 8,
    GM_CAM_MODE_OUTPOST = 9, // stored, never chooses a controller
    GM_CAM_MODE_PAIR = 10,
    GM_CAM_MODES = 11,
};
// Controller kinds, the pure function of the mode requests.
enum : uint32_t {
    GM_CAM_KIND_FOLLOW = 0,
    GM_CAM_KIND_CINEMATIC = 1,
    GM_CAM_KIND_ORBIT = 2,
    GM_CAM_KIND_FREE = 3,
    GM_CAM_KIND_STICK = 4,
    GM_CAM_KIND_WALK = 5,
    GM_CAM_KIND_MOUSE_MOVE = 6,
    GM_CAM_KIND_FOCUS = 7,
    GM_CAM_KIND_OBSERVE = 8,
    GM_CAM_KIND_PAIR = 9,
    GM_CAM_KINDS = 10,
};
// Skills on the controlled character that change the follow controllers.
enum : uint32_t {
    GM_CAM_SKILL_LOOK_AHEAD = 2504, // the view looks ahead of the character; no own-model fade
    GM_CAM_SKILL_LOW_FOCUS = 3401,
};
// A buff of the controlled character as the character module reports it.
struct GmCamBuffRecord {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
};

// Start-up step: builds the camera (its buff table) and resets it; the at-exit step
// empties and destroys it.
void GmCamStartup();
void GmCamShutdown();
// The per-frame update: outputs are untouched when there is no view.
void GmCamUpdate(float dt, float eye[3], float target[3], float* fov);
// The current view with the reverse view honoured (zeroed first).
void GmCamGetView(float eye[3], float target[3], float* fov);
// Target minus eye of the current view.
void GmCamGetLookVector(bool reverseAllowed, float out[3]);
// A view of a ground point from the default distance and pitch, looking along yaw.
void GmCamGetDefaultView(const float point[2], float yaw, float eye[3], float target[3]);
void GmCamSetAgent(uint32_t agent);
void GmCamSetMarker(uint32_t marker);
void GmCamOnAgentRemoved(uint32_t agent);
// A new agent to turn toward; the camera agent, 0 or the current one clears it.
void GmCamSetLookAtAgent(uint32_t agent);
// Mode requests (mode < GM_CAM_MODES; only our own code passes modes).
void GmCamSetRequest(uint32_t mode, uint32_t value);
uint32_t GmCamGetRequest(uint32_t mode);
// Zeroes the requests, deletes the controller and forgets the buffs.
void GmCamReset();
// A true value is ignored while the free camera is requested.
void GmCamSetReverse(bool reverse);
void GmCamSetFreeLook(bool freeLook);
bool GmCamGetFreeLook();
void GmCamSetInvertY(bool invert);
// Continuous rotation (gamepad), applied every frame.
void GmCamSetRotationRate(float x, float y);
void GmCamRotate(uint32_t kind, const float delta[2]);
void GmCamZoom(int notches); // positive zooms in
void GmCamNoteTurnKey();
void GmCamNoteInteract();
void GmCamNoteSelect();
void GmCamSetFovDegrees(float degrees);
void GmCamSetSensitivity(float sensitivity); // at least 0.001
// Random jitter of the given amplitude for the given seconds.
void GmCamSetJitter(float amplitude, float seconds);
// A smooth shake through random points, one every period.
void GmCamShake(float amplitude, float period, float seconds);
void GmCamBuffAdd(const GmCamBuffRecord& buff);
void GmCamBuffRemove(uint32_t buffId); // unknown ids do nothing
// The skills of the paired camera, which count only in their own missions.
bool GmCamIsPairSkill(uint32_t skill);
// The free camera's own keys, registered with the view while the free camera is
// requested; the view offers it presses only then and every release. A press it takes
// (true) goes no further; the print key's press goes on.
void GmCamFreeRegisterKeys(uint32_t view);
bool GmCamFreeKeyDown(uint32_t key);
void GmCamFreeKeyUp(uint32_t key);

// ---- walking by keys, mouse and gamepad (GmWalk.cpp) -------------------------------------------
// Walking turns movement input into requests to the character module, which predicts
// the movement and tells the server; it never talks to the server itself. Times are the
// millisecond tick. Game thread only.
struct EventDispatch;
struct GmWalkPoint {
    float x, y;
    uint32_t plane;
    uint32_t data;
};
// The key commands walking takes.
enum : uint32_t {
    GM_WALK_KEY_STRAFE_LEFT = 145,
    GM_WALK_KEY_STRAFE_RIGHT = 146,
    GM_WALK_KEY_TURN_LEFT = 162,
    GM_WALK_KEY_TURN_RIGHT = 163,
    GM_WALK_KEY_BACK = 172,
    GM_WALK_KEY_FORWARD = 173,
    GM_WALK_KEY_ABOUT_FACE = 177,
    GM_WALK_KEY_AUTO_RUN = 183,
};
// Mouse bits of GmWalkSetButtons: 0x2 and 0x4 are the other held buttons.
enum : uint32_t {
    GM_WALK_MOUSE_HOLD = 0x1,
    GM_WALK_MOUSE_MIDDLE = 0x2,
    GM_WALK_MOUSE_RIGHT = 0x4,
};
void GmWalkRegisterKeys(uint32_t frame); // the eight commands, any modifiers
void GmWalkKeyDown(uint32_t command, uint32_t* handled);
void GmWalkKeyUp(uint32_t command, uint32_t* handled);
void GmWalkSetPlayer(uint32_t playerNumber); // resets, then this player's character walks
void GmWalkClear();                          // resets; nobody walks, double-tap off
void GmWalkReset();                          // keys, about-face, held camera modes, mouse and stick
void GmWalkSetDoubleTap(uint32_t on);
void GmWalkStopAutoRun();
// Key walking sends nothing until the next walking key press (a move to a point or an
// action was prepared).
void GmWalkSuppress();
// The double-tap timer of a key state ran out (an event timer handler).
void GmWalkTapExpired(EventDispatch* dispatch, const void* data);
void GmWalkAboutFace();
void GmWalkUpdate(float dt);
// The character module's requests, each sent only when it changes something.
bool GmWalkSendDirection(const float position[2], const float direction[2], float distance, int32_t forward,
                         int32_t strafe, bool remember);
bool GmWalkSendTurn(float rate);
void GmWalkStop();
// The pointer and the stick. Screen points are the view's normalised mouse points.
void GmWalkClickGround(const float point[2]);
void GmWalkHoldStart();
void GmWalkSetPointer(const float point[2]);
void GmWalkSetButtons(uint32_t buttons, bool clearSuppression);
void GmWalkMouseUp();
void GmWalkSetStick(const float stick[2]);
void GmWalkClickTo(const float point[2]);
void GmWalkGetPointer(float point[2]); // the last pointer point walking heard
void GmWalkToMapPoint(uint32_t id);
void GmWalkToPoint(const GmWalkPoint& point);
bool GmWalkSendPoint(const GmWalkPoint& point);

// ---- actions on targets (GmCoreAction.cpp) ------------------------------------------------------
// The actions a player can take on an agent in the world: six world actions (walk up,
// talk, pick up, open...) sent to the server, and the call that tells the party about
// the agent. The list a menu shows and the action a selection runs are decided here.
enum : uint32_t {
    CORE_ACTIONS = 31,
    CORE_ACTION_CALL = 3,
    CORE_ACTION_WORLD_FIRST = 24,
    CORE_ACTION_WORLD_TERM = 30,
    CORE_ACTION_NONE = 31, // the menu's disabled placeholder
    WORLD_ACTIONS = 6,     // world action n is code CORE_ACTION_WORLD_FIRST + n; 6 is none
};
constexpr uint32_t GM_WORLD_ACTION_NONE = WORLD_ACTIONS;
// Text ids of the menu's entries.
constexpr uint32_t GM_CORE_ACTION_TEXT_NONE = 38889, GM_CORE_ACTION_TEXT_CALL = 38888;
// The agent's default world action, or GM_WORLD_ACTION_NONE.
uint32_t GmCoreActionGetDefaultWorld(uint32_t agent);
// The codes a menu on the agent offers, in their order: the default world action first,
// the others in display order, the call last. Empty for an observer or an invalid agent.
unsigned GmCoreActionBuildList(uint32_t agent, uint32_t codes[CORE_ACTIONS]);
// The label text of a code (38891 for world action 1 on anything but a living character).
uint32_t GmCoreActionGetLabel(uint32_t code, uint32_t agent);
// Performs a code of the list on the agent; other codes do nothing.
void GmCoreActionPerform(uint32_t code, uint32_t agent);
// Performs world action 0..5; with the double-click flag no call goes with it.
void GmCoreActionPerformWorld(uint32_t action, uint32_t agent, bool doubleClick);
// Fills an open drop menu (UiCtlDropMenuProc) with the agent's list, one entry per code
// labelled by GmCoreActionGetLabel; an empty list gets one disabled entry (CORE_ACTION_NONE,
// GM_CORE_ACTION_TEXT_NONE).
void GmCoreActionFillMenu(uint32_t menu, uint32_t agent);
// The core action menu: a drop menu button (UiCtlDropMenuBtnProc below it) over a drop menu
// (child GM_CORE_ACTION_CHILD_MENU) that lists the actions on its target and performs the
// one chosen. Messages: GM_CORE_ACTION_MSG_AGENT {agent id}, _NAME {decoded name}, _WORD72
// and _WORD73 {a word} set the target (0 clears it); only an agent offers actions.
enum : uint32_t {
    GM_CORE_ACTION_MSG_AGENT = 70,
    GM_CORE_ACTION_MSG_NAME = 71,
    GM_CORE_ACTION_MSG_WORD72 = 72,
    GM_CORE_ACTION_MSG_WORD73 = 73,
};
constexpr int32_t GM_CORE_ACTION_CHILD_MENU = 0;
constexpr unsigned GM_CORE_ACTION_NAME_CHARS = 20; // a name's room, the terminator included
int32_t GmCoreActionProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the character action menu (GmCharAction.cpp) -----------------------------------------------
// A button that opens a list of up to six actions on a named character (the friends list
// makes one per entry): a press opens or closes the list, a press dragged onto an entry
// and released chooses it, and a click on an entry chooses it and closes the list. The
// choice reaches the parent as GM_CHAR_ACTION_NOTIFY_CHOSEN with the action as data.
constexpr uint32_t CHAR_ACTIONS = 6;
constexpr uint32_t GM_CHAR_ACTION_NONE = CHAR_ACTIONS;
constexpr uint32_t GM_CHAR_ACTION_NOTIFY_CHOSEN = 9;
constexpr int32_t GM_CHAR_ACTION_CHILD_LIST = 0;
constexpr float GM_CHAR_ACTION_DRAG = 4.0f; // how far a press must move before it chooses
struct GmCharActionCreate {
    uint32_t actionMask;  // bits 0..5: the actions offered
    const char16_t* name; // the character's name (copied, at most 19 characters kept)
};
// The string id each action's entry shows, with the name as its argument.
uint32_t GmCharActionTextId(uint32_t action);
int32_t GmCharActionProc(const FrameMsgHdr* hdr, void* msg, void* result);
// An entry of the list; createParam: GmCharActionEntryCreate.
struct GmCharActionEntryCreate {
    uint32_t action; // < CHAR_ACTIONS
    const char16_t* name;
};
int32_t GmCharActionEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The action of the list's first entry whose rectangle holds the point (the list's client
// coordinates; left and top edges inside, right and bottom outside); GM_CHAR_ACTION_NONE
// when none does.
struct FrameVec2;
uint32_t GmCharActionHitTest(uint32_t list, FrameVec2 point);

// ---- selection (GmViewSelect.cpp) ---------------------------------------------------------------
// Every way of choosing an agent (a click in the world, a party list, a targeting key)
// ends in the selection UI messages: the agent becomes the manual target, the server is
// told to watch it when the player may, and the default world action may run on it.
enum : uint32_t {
    UI_MSG_GAME_SELECT_AGENT = 0x100000b1,  // UiMsgGameSelect with an agent id
    UI_MSG_GAME_SELECT_PLAYER = 0x100000b2, // UiMsgGameSelect with a player number
};
struct UiMsgGameSelect {
    enum : uint32_t { FLAG_DBL_CLICK = 1, FLAG_DUE_TO_CLICK = 2, FLAG_NO_INTERACT = 4 };
    uint32_t selectFlags;
    uint32_t id; // agent id or player number
};
// The client hint shown after five plain actions 0 that did nothing in a mission that
// teaches targeting.
constexpr uint32_t GM_HINT_ACTION_ATTEMPTS_TEXT = 2243, GM_HINT_ACTION_ATTEMPTS_MS = 15000;
// The mission test of click-to-move: no walking to a clicked point in this mission.
constexpr uint32_t GM_MISSION_NO_CLICK_MOVE = 467;
// The two selection messages (true: handled).
bool GmViewSelectOnUiMessage(uint32_t view, uint32_t msgId, const void* msg);
void GmViewSelectSubscribe(uint32_t view);
// The default action on a selected agent (selectFlags without FLAG_NO_INTERACT; a double
// click always carries FLAG_DUE_TO_CLICK). With interactRequest, attacks, pick-ups and
// the rest become a walk to the agent.
void GmViewSelectAgent(uint32_t agent, bool interactRequest, uint32_t selectFlags);
// A slot of the own party: targets it without acting.
void GmViewSelectPartySlot(uint32_t slot);
// The next (or previous) valid member, henchman or hero of the own party from the target.
void GmViewCyclePartyTarget(bool forward);
// Button 0 pressed on the view (frame message 34): picks and announces the agent under
// the pointer or walks to the point; true when the press was used.
struct FrameMsgMouse;
bool GmViewSelectClick(uint32_t view, const FrameMsgMouse* mouse);

// ---- agent status panels, the target panel and the status dot ---------------------------------
// (GmAgentStatus.cpp, GmAgentSelection.cpp, GmAgentStatusDot.cpp)
// An agent status panel shows one agent (or a player's agent): a name line, health and
// energy bars with numbers and regeneration marks, a row of status marks and, for a
// fellow party member in an outpost, the party-flag image. Its frame styles choose what
// it shows and how it behaves; it reads the agent's statistics every frame. Values from
// the server (fractions, combo states) are clamped or logged, never asserted.
enum : uint32_t {
    AGENT_STATUS_STYLE_NO_MARKS = 0x1000,       // no status marks; the name line gets 0x1100
    AGENT_STATUS_STYLE_COMPACT = 0x2000,        // thin bars
    AGENT_STATUS_STYLE_ACTION_MENU = 0x4000,    // child 0 is the core action menu
    AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000,      // hover and target highlights, a yellow manual target
    AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,   // child 4 is an energy bar
    AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,   // child 3 is a health bar
    AGENT_STATUS_STYLE_PRESENCE = 0x40000,      // notices the agent's view leaving and coming back
    AGENT_STATUS_STYLE_INTERACTIVE = 0x80000,   // numbers on the bars, no name or marks, call-outs
    AGENT_STATUS_STYLE_TEAM_COLOR = 0x100000,   // the health bar in the agent's colour
    AGENT_STATUS_STYLE_PARTY = 0x200000,        // the party window's bars and name line
    AGENT_STATUS_STYLE_FULL_NON_CHAR = 0x400000, // a non-character's health bar is full
};
enum : uint32_t {
    AGENT_STATUS_FLAG_DEAD = 0x1,
    AGENT_STATUS_FLAG_DISABLED = 0x2,
    AGENT_STATUS_FLAG_MOUSE = 0x4,
    AGENT_STATUS_FLAG_ABSENT = 0x8, // only with AGENT_STATUS_STYLE_PRESENCE
    AGENT_STATUS_FLAG_MANUAL_TARGET = 0x10,
};
enum : int32_t {
    GM_AGENT_STATUS_CHILD_ACTION_MENU = 0,
    GM_AGENT_STATUS_CHILD_PARTY_FLAG = 1,
    GM_AGENT_STATUS_CHILD_NAME = 2,
    GM_AGENT_STATUS_CHILD_HEALTH = 3,
    GM_AGENT_STATUS_CHILD_ENERGY = 4,
    GM_AGENT_STATUS_CHILD_MARKS = 5,
};
// Messages; records are pointers to one word.
enum : uint32_t {
    GM_AGENT_STATUS_MSG_AGENT = 70,         // {agent id}: follow an agent
    GM_AGENT_STATUS_MSG_ENABLE = 71,        // {enabled}
    GM_AGENT_STATUS_MSG_PLAYER = 72,        // {player id}: follow a player's agent
    GM_AGENT_STATUS_MSG_MANUAL_TARGET = 73, // {on}
};
// The name line's colours, the first that applies.
enum : uint32_t {
    GM_AGENT_STATUS_NAME_DISABLED = 0xFF808080,
    GM_AGENT_STATUS_NAME_DEAD = 0xFFA0A0A0,
    GM_AGENT_STATUS_NAME_ABSENT = 0xFFC0C0C0,
    GM_AGENT_STATUS_NAME_TARGET = 0xFFFFEB46,
    GM_AGENT_STATUS_NAME_NORMAL = 0xFFFFFFFF,
};
constexpr uint32_t GM_AGENT_STATUS_TEXT_NUMBER = 4;         // the bar's number, {1 number}
constexpr uint32_t GM_AGENT_STATUS_PARTY_FLAG_ART = 301080; // 128 x 32: 32 x 32 images
constexpr uint32_t GM_AGENT_STATUS_BAR_FULL = 2048;
constexpr uint32_t GM_UI_MSG_PARTY_MEMBER_FLAG = 0x10000127; // {party, member entry}
int32_t GmAgentStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The party-flag image (child 1): image 1 of the class's list over the whole frame.
int32_t GmAgentStatusImageProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t GmAgentStatusNameColor(uint32_t flags, uint32_t styles);
// What a bar shows of a statistics record (fractions clamped to 0..1, a NaN as 0): value
// and lowered maximum of GM_AGENT_STATUS_BAR_FULL (scaled bars: scale x the least of
// the two fractions, and scale x full); on interactive bars the number (at least
// minNumber, 0 for statistics flag 0x10) and the regeneration marks rate x maximum /
// divisor, rounded.
struct AvCharStats;
struct GmAgentStatusBar {
    uint32_t value, lowMax;
    bool hasText;
    uint32_t number;
    int32_t marks;
};
GmAgentStatusBar GmAgentStatusBarValues(const AvCharStats& stats, float divisor, uint32_t minNumber, float scale,
                                        bool interactive);
// What a panel holds now (tests); false for a frame without one.
struct GmAgentStatusInfo {
    uint32_t agent, player, flags;
};
bool GmAgentStatusGetInfo(uint32_t frameId, GmAgentStatusInfo* info);

// The target panel: the status panel of the agent selected by hand over a tinted
// background, with a close button that clears the manual target. It wants the width
// offered and 0.2 of it in height.
enum : int32_t { GM_AGENT_SELECTION_CHILD_STATUS = 0, GM_AGENT_SELECTION_CHILD_BACKGROUND = 1, GM_AGENT_SELECTION_CHILD_CLOSE = 2 };
constexpr uint32_t GM_AGENT_SELECTION_CLOSE_ART = 293019;            // 64 x 16: 16 x 16 images
constexpr uint32_t GM_TEAM_TOKEN_NEUTRAL_A = 0x6e6f6e63, GM_TEAM_TOKEN_NEUTRAL_B = 0x6e6f6e6e;
constexpr float GM_AGENT_SELECTION_FADE_FROM = 0.65f, GM_AGENT_SELECTION_FADE_SECONDS = 0.25f;
int32_t GmAgentSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmAgentSelectionCloseProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The background's colour word for a target: its colour at alpha 0x80 for a valid
// character off an outpost that is no neutral team's (and hostile where the mission's
// flag 0x20000 asks for it), else 0.
uint32_t GmAgentSelectionTint(uint32_t agent);

// The status dot: up to five 16 x 16 marks right to left: the combo state's, then the
// character flags 0x80, 0x2, 0x800 and 0x8000. Create record: the agent id (a value).
constexpr uint32_t CHAR_COMBO_STATES = 4;
enum : int32_t { GM_AGENT_STATUS_DOT_CHILD_COMBO = 0, GM_AGENT_STATUS_DOT_MARKS = 5 };
constexpr uint32_t GM_AGENT_STATUS_DOT_ART = 143004, GM_AGENT_STATUS_COMBO_ART = 164481; // 32 x 32 each
constexpr uint32_t GM_AGENT_STATUS_DOT_FLAGS = 0x8882;
constexpr uint32_t GM_UI_MSG_COMBO_STATE = 0x1000000a; // {agent, combo state}
int32_t GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* msg, void* result);

// What these frames read of the game and ask of it: by default the agent views, the
// selection, the character, mission and party clients and the call key; tests hand in
// their own, null restores the defaults.
struct GmAgentStatusSources {
    bool (*valid)(uint32_t agent);         // a live agent with a view
    uint32_t (*type)(uint32_t agent);      // its view type (GM_AGENT_TYPE_CHARACTER)
    bool (*isCharacter)(uint32_t agent);   // a character view or pending character data
    uint32_t (*charFlags)(uint32_t agent);
    void (*health)(uint32_t agent, AvCharStats* out);
    void (*energy)(uint32_t agent, AvCharStats* out);
    uint32_t (*colorId)(uint32_t agent);   // a character's colour id (needs the view)
    uint32_t (*comboState)(uint32_t agent); // needs the view
    uint8_t (*allegiance)(uint32_t agent);
    uint32_t (*color)(uint32_t agent);     // the agent's display colour (ARGB)
    uint32_t (*teamToken)(uint32_t agent);
    uint32_t (*target)();
    uint32_t (*manualTarget)();
    void (*setManualTarget)(uint32_t agent);
    uint32_t (*mapKind)();
    uint32_t (*missionFlags)();
    bool (*observer)();
    uint32_t (*playerAgent)(uint32_t player);
    uint32_t (*controlledAgent)();
    bool (*ownPartyMember)(uint32_t player);
    bool (*memberFlag)(uint32_t player); // the own party member's flag 2
    bool (*callKeyDown)();
    void (*callAgent)(uint32_t kind, uint32_t agent);
};
void GmAgentStatusSetSources(const GmAgentStatusSources* sources);
const GmAgentStatusSources* GmAgentStatusGetSources();

// ---- the view's key commands (GmViewKeys.cpp) -------------------------------------------------
// Registers the view's key commands (players hear more than observers).
void GmViewRegisterKeys(uint32_t view, bool observer);
// Frame messages 30 and 32: a key command pressed or released on the view.
struct FrameMsgKey;
void GmViewKeyPressed(uint32_t view, const FrameMsgKey* key, bool observer);
void GmViewKeyReleased(uint32_t view, const FrameMsgKey* key, bool observer);
// A game master's developer keys (GmViewDevKeys.cpp), registered and heard only for game
// masters and acting only under modifiers 6. GmViewDevKey says whether it took the key.
void GmViewRegisterDevKeys(uint32_t view);
bool GmViewDevKey(uint32_t view, uint32_t key, uint32_t modifiers);
void GmViewDevKeyRelease(uint32_t view, uint32_t key);
// UI messages 0x10000023..0x10000027 {agent, skill} while the skill-use reports are on: the
// report as a chat line of kind 5.
void GmViewSkillUseReport(uint32_t msgId, const void* msg);
// Frame messages 34, 44 and 45 on the view: the look buttons capture the mouse, button 0
// selects (GmViewSelectClick), the wheel zooms. False when the press is ignored (a
// cinematic, the world map covering the world) and walking must not hear it either.
bool GmViewMouseInput(uint32_t view, uint32_t msgId, const FrameMsgMouse* mouse);
// The start menu's items (0..16) as the start-menu buttons and bar activate them: an item
// not offered now (GmStartMenuItemIsAvailable) does nothing.
constexpr uint32_t GM_START_MENU_ITEMS = 17;
void GmViewActivateStartMenuItem(uint32_t view, uint32_t item);
// The agent views' label mask again from the state word's label bits (0x4000, 0x8000).
void GmViewApplyLabelMask();
// The view's message box (child GM_VIEW_CHILD_MESSAGE_BOX; its yes broadcasts 0x10000178):
// opened afresh, replacing one already open.
constexpr int32_t GM_VIEW_CHILD_MESSAGE_BOX = 87;
uint32_t GmViewOpenMessageBox(uint32_t view);

// ---- labels, screen overlay and announcement (GmLabel.cpp, GmOverlay.cpp, GmAnnouncement.cpp) -------
// A large centred title over a sub-title that fade in one after the other, stay and
// fade out. The request's fields in order; the sub text may be null; a hold of 0 or
// less stays 4 s. The game's notices (UI message 0x10000029) carry this record.
struct GmLabelRequest {
    const char16_t* text;    // coded
    const char16_t* subText; // coded, null for none
    uint32_t subStyleFlag;   // nonzero: the sub text in text style 8 (else 9)
    float holdSeconds;
    uint32_t color; // ARGB
};
// Fades every label out, then shows this one as a child of the parent (styles 0).
uint32_t GmLabelShow(uint32_t parent, int32_t childCode, const GmLabelRequest* request);
// The current map's name over its state's sub text (child code 0), 3 s after the call;
// 0 when the map shows none.
uint32_t GmLabelShowMapName(uint32_t parent);
// Every label fades out over 1 s and is gone when its fade ends.
void GmLabelFadeAll();
int32_t GmLabelProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The mission flag of a guild's map, whose holder the map name's sub text names.
constexpr uint32_t GM_MISSION_FLAG_GUILD_MAP = 0x10000000;
// The map states' sub texts, one row a state (sub text 0: none). State 4 names the
// current guild with text 510.
struct GmLabelMapStateText {
    uint32_t state;
    uint32_t subText;
};
const GmLabelMapStateText* GmLabelGetMapStateTexts(unsigned* count);
// The full-frame colour flash (child 9 of the view): create record {ARGB, 1}.
struct GmOverlayCreate {
    uint32_t color;
    uint32_t one;
};
int32_t GmOverlayProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Floating window 7: a scrolling markup text; create argument: its coded text.
int32_t GmAnnouncementProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Floating window 13: the friends list (one at most).
int32_t FriendsProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- cinematic effects (GmCinematicEffects.cpp) ------------------------------------------------
// Letterbox bars, the skip button and its vote count, captions, titles and colour fades
// while a cinematic plays (child 1 of the view). Style 0x1000 starts it fully covered.
enum : int32_t {
    GM_CINE_CHILD_BUTTON_SKIP = 0,
    GM_CINE_CHILD_BAR_BOTTOM = 1,
    GM_CINE_CHILD_BAR_TOP = 2,
    GM_CINE_CHILD_FADE = 3,
    GM_CINE_CHILD_TITLE = 4,
    GM_CINE_CHILD_SKIP_COUNT = 5,
    GM_CINE_CHILD_CAPTION = 6,
};
constexpr uint32_t GM_CINE_STYLE_COVERED = 0x1000;
int32_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The height of each bar for a screen of width by height units:
// max(H / 8, min(H - W / 1.85, H / 2)) / 2.
float GmCinematicEffectsBarHeight(float width, float height);
// The bars of the root frame's size as insets {left 0, bottom b, right 0, top b}.
struct GmInsets {
    float left, bottom, right, top;
};
GmInsets GmCinematicEffectsGetBars();
// Bars on (a solid black image at the bottom and at the top) or off.
void GmCinematicEffectsSetBars(uint32_t frame, bool on);
// The colour fade (child 3): a solid colour material with the layer value, faded to full
// over the seconds (at once for 0 or less).
void GmCinematicEffectsFade(uint32_t frame, uint32_t color, uint32_t layerValue, float seconds);
void GmCinematicEffectsLayout(uint32_t frame);

// ---- quest and mission completion (GmQuestComplete.cpp) -----------------------------------------
// A trophy model playing one animation, the completion notes and the rewards over the
// view (child 8); it ends itself once all of them have.
enum : int32_t {
    GM_QUEST_CHILD_NOTES = 0,
    GM_QUEST_CHILD_REWARDS = 1,
};
int32_t GmQuestCompleteProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The trophy of a completion message: model file id, sequence id and whether the reward
// lines go to the chat. medal is 0x10000152's, held and gained 0x10000153's flags.
struct GmQuestCompleteTrophy {
    uint32_t model;
    uint32_t sequence;
    bool postRewards;
};
GmQuestCompleteTrophy GmQuestCompleteChoose(uint32_t msgId, uint32_t medal, uint32_t held, uint32_t gained);
// The rewards' coded text into the buffer (empty for a count of 0); entries are {kind,
// a, b, c} words, kind 4 a simple reward, else a medal value.
void GmQuestCompleteBuildRewards(TArray<char16_t>* out, const uint32_t (*entries)[4], uint32_t count);

// What these pieces read of the game: by default the client modules; tests hand in
// their own, null restores the defaults.
struct GmHudSources {
    bool (*altMode)();                            // the party's alternate mission mode
    uint32_t (*currentGuild)();                   // the guild index of the current place, 0 none
    const char16_t* (*guildName)(uint32_t index); // null when the client holds none
    const char16_t* (*guildTag)(uint32_t index);
    // The holder of a guild map: false when the guild module names none.
    bool (*mapHolder)(uint32_t mission, const char16_t** name, const char16_t** tag);
};
void GmHudSetSources(const GmHudSources* sources);
const GmHudSources* GmHudGetSources();

// ---- the character doll (GmDoll.cpp) -----------------------------------------------------------
// A frame (GmDollProc) that renders one composite character with its own camera, two
// lights and an optional scrolling background; dragging turns it and the wheel zooms it
// toward the shown view preset. Owners drive it with the doll messages below. Styles:
constexpr uint32_t DOLL_STYLE_BACKGROUND = 0x1000;        // the two tinted scrolling layers behind
constexpr uint32_t GM_DOLL_STYLE_COMPOSITE_FLAG = 0x2000; // passed to the composite's creation
constexpr uint32_t GM_DOLL_STYLE_CLOSE_UP = 0x4000;       // centre 34 up instead of 40.12
constexpr uint32_t GM_DOLL_STYLE_BLACK = 0x8000;          // background and model in passes of their own
constexpr uint32_t GM_DOLL_STYLE_COMPOSITE_ALT = 0x10000; // the composite is made as kind 7
constexpr uint32_t GM_DOLL_STYLE_NO_EQUIPMENT = 0x20000;  // message 76 ignored
enum : uint32_t {
    GM_DOLL_MSG_PAUSE = 70,           // const float* seconds the animation holds
    GM_DOLL_MSG_APPEARANCE = 71,      // value: appearance word (0: the controlled character's)
    GM_DOLL_MSG_BACKGROUND = 72,      // const GmDollBackgroundColor*
    GM_DOLL_MSG_PART_MASK = 73,       // value: parts hidden
    GM_DOLL_MSG_COMPOSITE = 74,       // a composite handle to show (a reference is taken), or null
    GM_DOLL_MSG_COMPOSITE_NARROW = 75, // the same, and every framing uses 10 degrees from then on
    GM_DOLL_MSG_EQUIP = 76,           // const GmDollEquip*
    GM_DOLL_MSG_MOUSE = 77,           // const GmDollMouse*
    GM_DOLL_MSG_ALPHA = 78,           // const float* 0..1
    GM_DOLL_MSG_TEAM_COLOR = 79,      // const CpsTabard* (copied) or null
    GM_DOLL_MSG_TEAM_COLOR_ID = 80,   // value: team colour id
    GM_DOLL_MSG_FLAGS = 81,           // const GmDollFlagsChange*
    GM_DOLL_MSG_VIEW = 82,            // const GmDollView*
    GM_DOLL_MSG_COMPONENT = 83,       // const GmDollComponent*
    DOLL_MSG_EX = 84,                 // the first message of classes built on the doll
};
// Notifications to the owner: a button went down on the doll (the mouse record), the
// hover changed.
enum : uint32_t { GM_DOLL_NOTIFY_MOUSE_DOWN = 6, GM_DOLL_NOTIFY_HOVER = 7 };
// Doll flags (message 81).
enum : uint32_t {
    GM_DOLL_FLAG_NO_TEAM_COLOR = 0x1,
    GM_DOLL_FLAG_HIDE_HEAD = 0x2, // slot 4
    GM_DOLL_FLAG_HIDE_SLOT_7 = 0x4,
    GM_DOLL_FLAG_HIDE_SLOT_8 = 0x8,
};
// Mouse flags by rotatable and framing (message 77).
constexpr uint32_t GM_DOLL_MOUSE_ROTATE = 21, GM_DOLL_MOUSE_FIXED = 17, GM_DOLL_MOUSE_ROTATE_ZOOM = 55,
                   GM_DOLL_MOUSE_ZOOM = 51;
constexpr uint32_t GM_DOLL_DRAG_ZOOM_ONLY = 0x2; // held middle button: a drag zooms without turning
constexpr unsigned GM_DOLL_SLOTS = 9;
constexpr uint32_t GM_DOLL_COMPONENT_IDS = 3803;
constexpr uint32_t GM_DOLL_PRESETS = 14, GM_DOLL_PRESET_NONE = 14; // 14: free framing
constexpr float GM_DOLL_FOV_DEFAULT = 0.90757126f;                 // 52 degrees
constexpr float GM_DOLL_FOV_NARROW = 0.17453294f;                  // 10 degrees, also the fit's floor
constexpr float GM_DOLL_FOV_FIT = -1.0f;                           // a preset fitted to the model's height
constexpr float GM_DOLL_CENTRE_DEFAULT = 40.12f, GM_DOLL_CENTRE_CLOSE_UP = 34.0f;

struct GmDollBackgroundColor {
    uint8_t r, g, b, a;
    uint32_t atOnce;
};
struct GmDollEquip {
    uint32_t item, slot, dye;
};
struct GmDollMouse {
    uint32_t rotatable, cursor, preset;
};
struct GmDollFlagsChange {
    uint32_t clear, set;
};
struct GmDollView {
    uint32_t preset, animate;
};
struct GmDollComponent {
    uint32_t id, flag, value;
};
struct GmDollPreset {
    uint32_t attachment; // the model's attachment key the framing looks at
    float offset;        // raised by this much (up is -z)
    float fov;           // GM_DOLL_FOV_FIT: fitted
    float heightOffset;  // of the near eye
    bool heading;        // the doll turns to the attachment's heading
};
int32_t GmDollProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the doll's rules, open to tests ----
const GmDollPreset* GmDollGetPreset(uint32_t preset); // null past the table
// 2 atan2(height, 110), at least 10 degrees.
float GmDollFitFieldOfView(float height);
// The framing at a zoom: the field of view and target the fraction zoom of the way from
// the far view (52 degrees at the centre point) to the preset's.
void GmDollZoomedView(float presetFov, const MathVec3& presetTarget, const MathVec3& centre, float zoom, float* fov,
                      MathVec3* target);
// The zoom goal when a preset is selected while another (or none) is shown.
float GmDollZoomGoalOnSelect(uint32_t shown, uint32_t requested, float goal);
// The yaw that turns toward the heading by the shorter way.
float GmDollTurnToward(float yaw, float heading);
// The eye: the fraction zoom of the way from 110 units away 7 degrees above the target
// to 110 units away level with it (plus the preset's height offset).
void GmDollEyePoint(const MathVec3& target, float yaw, float zoom, float heightOffset, float eye[3]);
// A light's direction: the horizontal viewing direction turned about the up axis, then
// tilted about the horizontal axis across it.
MathVec3 GmDollLightDirection(float yaw, float turn, float tilt);
uint32_t GmDollMouseFlags(uint32_t rotatable, uint32_t preset);
float GmDollLightBrightness(); // 0.5 under a non-zero model texture level, else 1

// ---- tests ----
struct GmDollState {
    uint32_t appearance;
    unsigned appearances; // words received (71)
    float pause;
    uint32_t partMask;
    uint32_t preset;
    uint32_t rotatable;
    uint32_t cursor;
    uint32_t flags;
    float zoom, zoomGoal, fov, fovGoal, yaw, yawGoal;
    MathVec3 target;
    uint32_t pending;
    uint32_t items[GM_DOLL_SLOTS];
    const void* composite;       // what is shown (no reference)
    const void* playerComposite; // the one built from the appearance
    const void* model;
    uint32_t teamColorId;
    bool hasTeamColor;
    float alpha;
    const void* background; // the background's graphics model
    float backgroundColor[4];
    const void* lights[2]; // the two directional lights
};
// False for a frame without the doll.
bool GmDollGetStateForTests(uint32_t frameId, GmDollState* out);

// ---- hints and notification texts (GmHint.cpp, GmNotifyText.cpp) ---------------------------------
// Popups of the view's queues "Hint" and "NotifyText". A hint (create record: the
// character client's CharCliHint of UI message 0x100000df) shows its icon file's picture
// or, for a skill-slot kind, the skill in that slot of the controlled character, beside
// its coded text; it stays its duration (milliseconds; 0: the text's reading time) plus
// one second. A notification text (create record: GmNotifyTextRecord) stays its reading
// time plus one second, at least four seconds.
constexpr uint32_t HINT_ID_BIT_CLIENT = 0x10000000; // hints made by the client itself
constexpr uint32_t HINT_KIND_SKILL_SLOT_FIRST = 6, HINT_KIND_SKILL_SLOT_LAST = 13; // slot = kind - 6
constexpr uint32_t GM_UI_MSG_HINT_SHOWN = 0x1000019a; // value: the hint's kind
enum : int32_t { GM_HINT_CHILD_TEXT = 0, GM_HINT_CHILD_PICTURE = 1, GM_HINT_CHILD_SKILL = 2 };
constexpr uint32_t GM_HINT_ICON_LEFT = 0x94, GM_HINT_ICON_RIGHT = 0x98; // the icon's placement by side
struct CharCliHint;
int32_t GmHintProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The hint's children and time from its record.
void GmHintBuild(uint32_t frameId, const CharCliHint* hint);
// The text is laid out: its reading time becomes the hint's, and it starts when active.
void GmHintOnTextReady(uint32_t frameId);
// Fades in, runs the timer, broadcasts GM_UI_MSG_HINT_SHOWN and raises the popup.
void GmHintStart(uint32_t frameId);
float GmHintGetSecondsForTests(uint32_t frameId); // -1 for a frame without a hint
bool GmHintIsLeftForTests(uint32_t frameId);

struct GmNotifyTextRecord { // UI message 0x100000a0
    const char16_t* codedText;
};
enum : int32_t { GM_NOTIFY_TEXT_CHILD_TEXT = 0 };
int32_t GmNotifyTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
void GmNotifyTextStart(uint32_t frameId);
float GmNotifyTextGetSecondsForTests(uint32_t frameId); // -1 without one

// ---- the unlock blurb (GmUnlockBlurb.cpp) -------------------------------------------------------
// The popup of the view's "UnlockBlurb" queue announcing a hero the account unlocked.
// Create record: a GmUnlockRecord (copied); only type GM_UNLOCK_HERO has a blurb.
enum : uint32_t { GM_UNLOCK_HERO = 0 };
struct GmUnlockRecord {
    uint32_t type;
    const void* data; // type 0: a GmUnlockHero
};
struct GmUnlockHero { // UI message 0x100000bc
    uint32_t heroId;
    uint32_t word;
    uint32_t appearanceA, appearanceB;
};
enum : int32_t {
    GM_UNLOCK_CHILD_DOLL = 1,
    GM_UNLOCK_CHILD_TITLE = 4,
    GM_UNLOCK_CHILD_NAME = 5,
    GM_UNLOCK_CHILD_DESCRIPTION = 6,
};
int32_t GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* msg, void* result);
void GmUnlockBlurbBuild(uint32_t frameId, const GmUnlockRecord* record);
bool GmUnlockBlurbBuildHero(uint32_t frameId, const GmUnlockHero* hero); // false: no client data
// Fades in, runs the timer, writes the chat line and raises the popup.
void GmUnlockBlurbStart(uint32_t frameId);
uint32_t GmUnlockBlurbGetIcon(uint32_t frameId); // the doll
void GmUnlockBlurbCalcSize(uint32_t frameId, float offered, float* width, float* height);
float GmUnlockBlurbGetSecondsForTests(uint32_t frameId); // -1 without one

// ---- the agent doll (GmAgentDoll.cpp) ------------------------------------------------------------
// A character doll (child GM_AGENT_DOLL_CHILD_DOLL) kept in step with one agent: its
// appearance, its inventory's equipment, the player's display options, the guild cape or
// a given team colour. Styles: 0x2000 a border child; AGENT_DOLL_STYLE_ENABLE_BACKGROUND
// the doll's background; GM_DOLL_STYLE_CLOSE_UP a tooltip with the agent's name.
constexpr uint32_t AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000;
enum : uint32_t {
    GM_AGENT_DOLL_MSG_SET_AGENT = 84,  // value: agent id (0: none)
    GM_AGENT_DOLL_MSG_BACKGROUND = 85, // const GmDollBackgroundColor*
    GM_AGENT_DOLL_MSG_MARKER_A = 86,   // value: on
    GM_AGENT_DOLL_MSG_MARKER_B = 87,   // value: on
    GM_AGENT_DOLL_MSG_MOUSE = 88,      // const GmDollMouse*
    GM_AGENT_DOLL_MSG_TEAM_COLOR = 89, // const CpsTabard* (copied) or null
    GM_AGENT_DOLL_MSG_VIEW = 90,       // const GmDollView*
};
enum : uint32_t { GM_AGENT_DOLL_MARKER_MSG_A = 70, GM_AGENT_DOLL_MARKER_MSG_B = 71 }; // the marker overlay's
enum : int32_t { GM_AGENT_DOLL_CHILD_BORDER = 0, GM_AGENT_DOLL_CHILD_DOLL = 1, GM_AGENT_DOLL_CHILD_MARKER = 2 };
// To the owner: the doll was pressed (the mouse record), the hover changed.
enum : uint32_t { GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN = 8, GM_AGENT_DOLL_NOTIFY_HOVER = 9 };
constexpr uint32_t GM_UI_MSG_ITEM_DROPPED_ON_AGENT = 0x1000019d; // {item, agent}
int32_t GmAgentDollProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The doll flags (message 81's set mask) from the player's flag word: before the first
// map join none; in an outpost or explorable map the options' bits; the mission flag
// 0x40000 without 0x40000000 hides the costume; a team colour of the doll's own shows it
// and hides the costume.
uint32_t GmAgentDollDisplayOptions(bool joined, bool outpost, uint32_t playerFlags, uint32_t missionFlags,
                                   bool ownTeamColor);

// ---- the effects bar, its icons and their arrival floater (GmEffect*.cpp) -----------------------
HANDLE_TYPE(HGrMaterial);
// A row or column of square icons for one agent: the skill effects on it, the upkeeps it
// maintains (upkeep bars only) and three status icons (mission status, count, morale
// percent). Icons keep fixed sort groups, arrive with a pop (the effect floater), count
// down and blink, and answer presses. Bar styles:
constexpr uint32_t GM_EFFECT_STYLE_FIXED = 0x1000;   // wants exactly the space offered
constexpr uint32_t GM_EFFECT_STYLE_UPKEEP = 0x2000;  // upkeep icons only
constexpr uint32_t GM_EFFECT_STYLE_COMPACT = 0x4000; // icons made with style 0x1000 (smaller pop)
// Alignment flags (the bar's place on the screen), told to every icon with message 71.
enum : uint32_t { GM_EFFECT_ALIGN_RIGHT = 0x1, GM_EFFECT_ALIGN_LOWER = 0x2, GM_EFFECT_ALIGN_TALL = 0x4 };
// The icons' child codes; codes from CTL_EFFECT_UPKEEP_TERM up are no icons.
enum : int32_t {
    CTL_EFFECT_MISSION = 1,
    CTL_EFFECT_COUNT = 2,
    CTL_EFFECT_PERCENT = 3,
    CTL_EFFECT_SKILL_FIRST = 4, // + skill id
    CTL_EFFECT_SKILL_TERM = 0x1000004,
    CTL_EFFECT_UPKEEP_FIRST = 0x1000004, // + buff id
    CTL_EFFECT_UPKEEP_TERM = 0x2000004,
};
enum : uint32_t {
    GM_EFFECT_MSG_SET_AGENT = 70, // const uint32_t*: agent id (0: none)
    GM_EFFECT_MSG_ICON_SIZE = 71, // const float*: the largest icon side
    // To icons: 70 plays the arrival, 71 {alignment flags}, 72 {CharCliBuffTarget*} adds
    // a skill effect's instance.
    GM_EFFECT_ICON_MSG_ARRIVE = 70,
    GM_EFFECT_ICON_MSG_ALIGN = 71,
    GM_EFFECT_ICON_MSG_ADD = 72,
};
constexpr float GM_EFFECT_ICON_SIZE = 52.0f;
constexpr int32_t GM_CONTROL_EFFECTS = 75, GM_CONTROL_SKILL_UPKEEP = 103; // the view's two bars
constexpr uint32_t GM_EFFECT_GROUP_NONE = 14; // the icon's user value before it is sorted
int32_t GmEffectProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The sort group of a skill type (1..29), GM_EFFECT_GROUP_NONE outside.
uint32_t GmEffectGroupOfSkillType(uint32_t type);
// What the bar asks for when offered w x h with n icons of at most iconSize (not fixed).
FrameVec2 GmEffectCalcSize(float w, float h, float iconSize, unsigned n);

// The arrival floater: one image animated by opacity, position and scale key tracks; it
// notifies its parent 6 when the tracks end. Interpolation of a key toward its value:
enum : uint32_t { GM_EFFECT_KEY_LINEAR = 1, GM_EFFECT_KEY_CUBIC = 2, GM_EFFECT_KEY_CUBE_ROOT = 3 };
struct GmEffectScalarKey {
    float duration; // seconds from the previous key
    uint32_t interpolation;
    float value;
};
struct GmEffectPositionKey {
    float duration;
    uint32_t interpolation;
    float x, y;
};
struct GmEffectFloaterCreate {
    HGrModel model;    // the floater takes a reference of its own
    float texRect[4];  // uMin, vMin, uMax, vMax of the image on its texture
    float size[2];     // multiplied by the scale
    const GmEffectScalarKey* opacityKeys;
    uint32_t opacityCount;
    const GmEffectPositionKey* positionKeys;
    uint32_t positionCount;
    const GmEffectScalarKey* scaleKeys;
    uint32_t scaleCount;
};
int32_t GmEffectFloaterProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A floater over the icon (child code, depth layer) with the icons' tracks: the normal pop
// or, for an icon of style 0x1000, the compact one. 0 without a model.
uint32_t GmEffectCreateFloater(uint32_t icon, int32_t code, int32_t depth, HGrModel model, const float texRect[4]);
// The floater's current values (false for a frame that is no floater).
struct GmEffectFloaterValues {
    float time, duration, opacity, x, y, scale;
    bool finished;
};
bool GmEffectFloaterGetValues(uint32_t frameId, GmEffectFloaterValues* out);
constexpr uint32_t GM_EFFECT_FLOATER_MSG_VALUES = 70; // result: GmEffectFloaterValues*; answers 1
// A quad model of the material's texture rectangle laid over that rectangle itself (the
// floater's transform moves it into place); null without a material.
HGrModel GmEffectBuildImageModel(HGrMaterial material, const float texRect[4]);

// ---- mission status, mission progress and the experience bar ------------------------------------
// The mission status (GmMissionStatus.cpp): the item the "MissionStatus" container holds
// (code 0). Children: 0 the score box, 1 the redirect clock (or the leader wait), 2 the
// party-wait clock, 3 the game clock. Each clock is a GmMissionStatusClockProc frame
// filled by its frame message 70 {GmMissionStatusClockMsg}.
enum : int32_t {
    GM_STATUS_CHILD_SCORE = 0,
    GM_STATUS_CHILD_REDIRECT = 1,
    GM_STATUS_CHILD_PARTY_WAIT = 2,
    GM_STATUS_CHILD_GAME_CLOCK = 3,
};
enum : uint32_t {
    CLOCK_FLAG_URGENT = 0x1,         // the tip background tinted red
    CLOCK_FLAG_BUTTON_0 = 0x2,       // button 0 (text 1210)
    CLOCK_FLAG_BUTTON_0_FLASH = 0x4, // button 0 flashes every 0.5 s
    CLOCK_FLAG_BUTTON_1 = 0x8,       // button 1 (text 24)
    CLOCK_FLAG_TIP_STYLE = 0x10,     // the tip panel instead of the plain border
    CLOCK_FLAG_BUTTON_2 = 0x40,      // button 2 (text 63139)
};
enum : uint32_t {
    TIMER_TYPE_NONE = 0,
    TIMER_TYPE_COUNTDOWN = 1,
    TIMER_TYPE_COUNTUP = 2,
    TIMER_TYPE_GAME_CLOCK = 3, // the mission client's clock
};
// A clock's children: 0 to 2 the buttons, 3 the time text, 4 the caption.
enum : int32_t { GM_CLOCK_CHILD_TIME = 3, GM_CLOCK_CHILD_CAPTION = 4 };
constexpr uint32_t GM_CLOCK_MSG_SET = 70;
struct GmMissionStatusClockMsg {
    uint32_t clockSeconds;
    uint32_t unused; // senders write 0
    uint32_t flags;
    const char16_t* codedText; // null or empty: no caption
    uint32_t timerType;
    uint32_t value; // handed back in the button broadcasts
};
enum : uint32_t {
    GM_UI_MSG_CLOCK_BUTTON_0 = 0x100001a2,  // {value}
    GM_UI_MSG_CLOCK_BUTTON_2 = 0x10000187,  // {value}: the automated tournament window opens
    GM_UI_MSG_AUTO_TOURNAMENT_QUERY = 0x10000186, // the result word: 1 while that window is shown
    GM_UI_MSG_AUTO_TOURNAMENT = 0x10000188, // record non-null: that window opened; null: closed
};
int32_t GmMissionStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmMissionStatusClockProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The clock's time at a whole second: nearest, never below 0 and held at the rounding's
// largest value (about 48 days) above it.
uint32_t GmMissionStatusRoundSeconds(double seconds);

// The mission progress (GmMissionProgress.cpp): the "MissionProgress" container (code 84)
// of one bar per progress entry, child code = the progress id. A bar: child 0 the meter,
// child 1 the caption; the meter's child 0 the fill bar.
enum : int32_t { GM_PROGRESS_CHILD_METER = 0, GM_PROGRESS_CHILD_CAPTION = 1, GM_PROGRESS_CHILD_FILL = 0 };
constexpr uint32_t MISSION_PROGRESS_ORIENTATIONS = 2; // 0 horizontal, 1 vertical
constexpr uint32_t GM_PROGRESS_MSG_ORIENTATION = 70;  // value: the orientation
constexpr uint32_t GM_PROGRESS_SMOOTH_MISSION = 467;  // its meters move by a damped follow
constexpr float GM_PROGRESS_SCALE = 2048;
int32_t GmMissionProgressProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmMissionProgressBarProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmMissionProgressMeterProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmMissionProgressCaptionProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The fill bar's value of a server fraction: NaN counts as 0, clamped to [0, 1], x 2048.
uint32_t GmMissionProgressScale(float fraction);
// One step of dt seconds of the damped follow (smoothing time 0.5 s) of *x toward t.
void GmMissionProgressDamp(float* x, float* v, float t, float dt);

// The experience bar (GmLevelProgress.cpp): child 79 "LevelProgress". Children: 1 the bar,
// 0 the button while flag preference 49 is set.
enum : int32_t { GM_LEVEL_CHILD_BUTTON = 0, GM_LEVEL_CHILD_BAR = 1 };
constexpr uint32_t GM_LEVEL_PREF_BUTTON = 49;
int32_t GmLevelProgressProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the help guide (GmHelpGuide.cpp) ----------------------------------------------------------
// The window of web pages about what matters to the player now: the active quests and the
// current mission, guilds, recent missions and skills, the character's professions and
// skills, a few fixed links, and a search box. Floating dialog 16 ("HelpGuide").
//
// The recent lists live from UI start-up to shutdown and are emptied with the game-view
// context; most recent first. Ids past their tables (they come from the server) are
// logged and change nothing.
constexpr uint32_t HELP_GUIDE_RECENT_MISSIONS = 5;
constexpr uint32_t HELP_GUIDE_RECENT_SKILLS = 18;
constexpr uint32_t HELP_GUIDE_LISTED_SKILLS = 10; // of the recent skills, those not on the bar
constexpr uint32_t HELP_ENTRY_GROUP_TYPES = 6;
enum : uint32_t {
    UI_MSG_HELP_GUIDE_MISSIONS = 0x10000194, // a recent mission was added or moved to the top
    UI_MSG_HELP_GUIDE_SKILLS = 0x10000195,   // a recent skill was added or moved to the top
};
struct HelpGuideWikiMission {
    uint32_t missionId;  // < MISSIONS
    uint32_t missionMap; // 0 outpost, 1 game map
};
void HelpGuideContextCreate();
void HelpGuideContextReset();
void HelpGuideContextDestroy();
// A mission visited: moved or put at the top (at most 5 kept); UI_MSG_HELP_GUIDE_MISSIONS
// unless it was the top already. A map other than 0 and 1 is logged and taken as 1.
void HelpGuideAddWikiMission(uint32_t missionId, uint32_t missionMap);
// A skill seen in the HUD: the same with at most 18 and UI_MSG_HELP_GUIDE_SKILLS.
void HelpGuideAddSkill(uint32_t skill);
// The recent lists, most recent first; the counts (0 without a context).
unsigned HelpGuideGetWikiMissions(HelpGuideWikiMission out[HELP_GUIDE_RECENT_MISSIONS]);
unsigned HelpGuideGetSkills(uint32_t out[HELP_GUIDE_RECENT_SKILLS]);
// The type text of a mission's wiki entry by its map (0 outpost, 1 game map; another is
// logged and taken as 1) and its map type (column 3 of its client data): a string id;
// a type without a row is logged and answers 3.
uint32_t HelpGuideWikiTypeText(uint32_t missionId, uint32_t missionMap, uint32_t mapType);

// The window: children 0 the search button, 1 the search edit box, 2 a separator, 3 the
// view whose content is the page list. The page list: children 0 and 1 the two lists of
// groups (the fixed links; the others), 2 and 3 their headings. A list's item code is
// its group type.
enum : int32_t {
    HELP_GUIDE_CHILD_SEARCH = 0,
    HELP_GUIDE_CHILD_EDIT = 1,
    HELP_GUIDE_CHILD_SEPARATOR = 2,
    HELP_GUIDE_CHILD_VIEW = 3,
    HELP_PAGES_CHILD_FIXED = 0,
    HELP_PAGES_CHILD_GROUPS = 1,
    HELP_PAGES_CHILD_FIXED_HEADING = 2,
    HELP_PAGES_CHILD_GROUPS_HEADING = 3,
};
int32_t GmHelpGuideProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmHelpGuidePagesProc(const FrameMsgHdr* hdr, void* msg, void* result);
// An entry group: createParam a const HelpEntryGroupCreate*; style 0x1000 adds the header
// (child 0) above the entry list (child 1). Message 70 answers (uint32_t* result) whether
// any entry's page is available; the group notifies its parent 6 with 1 when its first
// page becomes available and with 0 when its last goes.
struct HelpEntryGroupCreate {
    uint32_t groupType; // < HELP_ENTRY_GROUP_TYPES
};
constexpr uint32_t HELP_ENTRY_GROUP_STYLE_HEADER = 0x1000;
constexpr uint32_t HELP_ENTRY_GROUP_MSG_AVAILABLE = 70;
enum : int32_t { HELP_GROUP_CHILD_HEADER = 0, HELP_GROUP_CHILD_LIST = 1 };
int32_t CHelpEntryGroupFrameProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Whether a group type's list is open (the state outlives the windows).
bool HelpGuideGroupTypeIsOpen(uint32_t groupType);

// What the help guide reads of the game: by default the client modules; tests hand in
// their own (null restores the defaults). The entry class too: the web link by default.
struct GuildAllianceEntry;
struct GmHelpGuideSources {
    uint32_t (*controlledAgent)();
    uint32_t (*questEnum)(uint32_t* iterator);     // CHAR_QUEST_NONE at the end
    const char16_t* (*questName)(uint32_t quest);   // coded
    uint32_t (*questLogEnum)(uint32_t* iterator);  // the quest log's second list
    uint32_t (*missionId)();
    uint32_t (*missionMap)();
    uint32_t (*guildEnum)(uint32_t* iterator);     // guild indices, GUILD_INDEX_NONE at the end
    const GuildAllianceEntry* (*allianceNext)(const GuildAllianceEntry* entry);
    const char16_t* (*guildName)(uint32_t guildIndex); // null for none
    bool (*hotKeySkill)(uint32_t agent, uint32_t hotKey, uint32_t* skill);
    uint32_t (*professionPrimary)(uint32_t agent);   // 0 or past the table: none
    uint32_t (*professionSecondary)(uint32_t agent);
    FrameProc entryProc;
};
void GmHelpGuideSetSources(const GmHelpGuideSources* sources);
GmHelpGuideSources* GmHelpGuideGetSources();

// ---- the damage monitor (GmDmgMonitor.cpp) -------------------------------------------------------
// Child 14 "DamageMonitor": one row per skill that recently damaged the controlled
// character (its icon popping in, its name, the number of hits), each fading a few
// seconds after its last hit; a row under the pointer, and every row while the character
// is dead, stays. Monitor child 0 is the list of rows (item codes from 0); a row's
// children are 0 the icon floater, 1 the name, 2 the hit count.
constexpr uint32_t UI_MSG_DAMAGE_OWN = 0x1000000b; // GmDamageRecord
struct GmDamageRecord {
    uint32_t amount;
    uint32_t skill; // 0: none
};
constexpr float GM_DMG_MONITOR_SHOW_SECONDS = 4.75f, GM_DMG_MONITOR_FADE_SECONDS = 0.25f,
                GM_DMG_MONITOR_EMPTY_OPACITY = 0.05f;
constexpr uint32_t GM_DMG_MONITOR_COUNT_TEXT = 55319;
enum : int32_t { GM_DMG_CHILD_LIST = 0, GM_DMG_ITEM_CHILD_ICON = 0, GM_DMG_ITEM_CHILD_NAME = 1, GM_DMG_ITEM_CHILD_COUNT = 2 };
enum : uint32_t {
    GM_DMG_ITEM_MSG_RESET = 70,  // hit count 1, count hidden
    GM_DMG_ITEM_MSG_AGE = 71,    // float* result
    GM_DMG_ITEM_MSG_RECORD = 72, // GmDamageRecord* result
    GM_DMG_ITEM_MSG_HIT = 73,    // one more hit
    GM_DMG_ITEM_MSG_SET = 74,    // const GmDamageRecord*
};
int32_t GmDmgMonitorProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmDmgMonitorItemProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The row height of a font height.
float GmDmgMonitorRowHeight(float fontHeight);
// The monitor's handling of a damage record (UI_MSG_DAMAGE_OWN).
void GmDmgMonitorOnDamage(uint32_t monitor, const GmDamageRecord* record);
// A row's state (tests and diagnostics); false for a frame that is no row.
struct GmDmgMonitorItemState {
    uint32_t skill, amount, hits;
    float age, opacity;
};
bool GmDmgMonitorItemGetState(uint32_t item, GmDmgMonitorItemState* out);
// What the monitor reads of the game: by default the client modules; null restores them.
struct GmDmgMonitorSources {
    bool (*isObserver)();
    bool (*controlledIsDead)();
    uint32_t (*pointerFocus)();
};
void GmDmgMonitorSetSources(const GmDmgMonitorSources* sources);
GmDmgMonitorSources* GmDmgMonitorGetSources();

// ---- the animation monitor (GmAnim.cpp) ------------------------------------------------------------
// Child 0 "AnimMonitor" of the view, made on the first animation report: a window of one
// row per agent with the sequence and animation its view plays. Closing it hides it; the
// next report for an agent without a row shows it again, and it hides itself when its
// last row goes. Window children: 0 to 3 the column headers, 4 the separator, 5 the view
// whose content is the list of rows (a row's child code is its agent id). A row's
// children: 0 agent, 1 name, 2 sequence, 3 animation.
constexpr uint32_t UI_MSG_MONITOR_SEQUENCE = 0x10000015; // const GmAnimRecord*
constexpr uint32_t UI_MSG_MONITOR_REMOVE = 0x10000016;   // record value: the agent id
struct GmAnimRecord {
    uint32_t agentId;
    const char16_t* name; // coded texts; null shows nothing
    const char16_t* sequence;
    const char16_t* animation;
};
constexpr unsigned GM_ANIM_COLUMNS = 4;
enum : int32_t { GM_ANIM_CHILD_HEADER = 0, GM_ANIM_CHILD_SEPARATOR = 4, GM_ANIM_CHILD_VIEW = 5 };
enum : int32_t { GM_ANIM_ROW_AGENT = 0, GM_ANIM_ROW_NAME = 1, GM_ANIM_ROW_SEQUENCE = 2, GM_ANIM_ROW_ANIMATION = 3 };
constexpr uint32_t GM_ANIM_ROW_MSG_SET = 70; // const GmAnimRecord*
// Where each column starts, as a fraction of the width.
extern const float g_gmAnimColumnX[GM_ANIM_COLUMNS];
int32_t GmAnimMonitorProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmAnimRowProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The row of an agent in a monitor, 0 when none.
uint32_t GmAnimMonitorGetRow(uint32_t monitor, uint32_t agentId);

// ---- the performance frame (GmPerf.cpp) ------------------------------------------------------------
// Child 7 "Perf" of the view while command-line flag 22 is set: a line of graphics and
// network counters (text 1115, refreshed every second) over a graph of the sound
// statistics. Every Perf frame shows the same text; they share one graph and one refresh
// timer, which live exactly while a Perf frame does.
constexpr uint32_t GM_PERF_TEXT = 1115;
constexpr unsigned GM_PERF_SERIES = 5;
int32_t GmPerfProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The refresh timer's handler: the text of every Perf frame, then again in a second.
struct EventDispatch;
void GmPerfRefresh(EventDispatch* dispatch, const void* data);
// The shared graph, null while no Perf frame exists (tests and diagnostics).
HANDLE_TYPE(HGrPerfGraph);
HGrPerfGraph GmPerfGetGraph();
// The decoded text a Perf frame shows (null for a frame that is no Perf frame).
const char16_t* GmPerfGetText(uint32_t frameId);
// What the frame reads: by default the graphics, message and sound counters; tests hand
// in their own, null restores the defaults.
struct GmPerfSources {
    uint32_t (*grCounter)(unsigned counter, unsigned period);
    uint32_t (*msgCounter)(uint32_t counter);
    uint32_t (*sndStat)(unsigned index);
};
void GmPerfSetSources(const GmPerfSources* sources);
GmPerfSources* GmPerfGetSources();

// ---- the account promotion popup (GmPromotion.cpp) --------------------------------------------------
// Child 270 of the view: an offer for the account with its remaining time, whose link the
// player may follow. The create record is a GmPromotionMsg; the data are the UI message's
// words: type 0 {promotion}; 1 {promotion, remaining seconds, -, date in seconds since
// 2001}; 2 {promotion, remaining seconds, own-offer flag}. A promotion of 10 or more and
// a type other than 0 to 2 are logged, and the popup destroys itself without showing.
struct GmPromotionMsg {
    uint32_t msgType;
    const uint32_t* data;
};
constexpr uint32_t GM_PROMOTION_NO_FEATURE = 132;
constexpr uint32_t GM_PROMOTION_FEATURE_FIRST = 78, GM_PROMOTION_FEATURE_LAST = 97;
constexpr uint32_t GM_PROMOTION_UNLOCK_OFFSET = 11; // a feature's unlock key is the feature - 11
constexpr uint32_t GM_UI_MSG_OPEN_OFFER = 0x1000017e; // record {1}: the root's offer dialog
constexpr float GM_PROMOTION_WIDTH = 400;
enum : int32_t { GM_PROMOTION_CHILD_TEXT = 0 };
int32_t GmPromotionProc(const FrameMsgHdr* hdr, void* msg, void* result);
// On create: the feature, the promotion by type, the text child, the first text.
void GmPromotionBuild(uint32_t frameId, const GmPromotionMsg* msg);
// The countdown by elapsed seconds and the text by type; the 1 s timer while time remains.
void GmPromotionUpdate(uint32_t frameId, float elapsed);
// The account feature the offers name: the first of 78..97 with an unlock, else 132.
uint32_t GmPromotionChooseFeature();
// The pages the link opens for a feature (none for most).
unsigned GmPromotionGetPages(uint32_t feature, const char* const** pages);
struct GmPromotionState {
    uint32_t feature, promotion, msgType;
    float remaining;
    bool ownOffer;
};
bool GmPromotionGetState(uint32_t frameId, GmPromotionState* out); // false for a frame that is no popup
// What the popup reads of the account: by default the login's unlock counts and the
// account client's promotions; null restores them.
struct GmPromotionSources {
    uint32_t (*unlockCount)(uint16_t key);
    uint32_t (*promotionOverride)(); // ACCOUNT_PROMOTIONS (10) when none
};
void GmPromotionSetSources(const GmPromotionSources* sources);
GmPromotionSources* GmPromotionGetSources();
