// GmView: the game view, the frame that shows the world while a character plays. It owns
// the heads-up children, found by control code: it builds them at map entry, keeps one
// show byte per directly mapped code (a bit per reason that hides the child: the view's
// own logic, a cinematic, the world map, the player's customisation), places the
// customisable ones from their window preferences, and keeps its state word.
//
// Guarantees: every creation starts from a cleared state (state word, show bytes,
// customisation list); a child is shown exactly when its show byte is 0, so a child
// hidden for two reasons stays hidden until both are gone; missing children are
// tolerated everywhere (every send or show looks the child up first). A mission id the
// server sent outside the table is logged and read as an all-zero row. Codes and show
// types only our own code computes are assertions.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Game/Ui/Game/Book/Book.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Game/Ui/UiIcon.h"
#include "Game/Ui/UiPlacementContainer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Works only on true arrays; on a pointer the division would give a wrong count without any error.
// The HUD lists in Setup and the static_asserts below pass arrays.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// ---- the children the view builds, by code -------------------------------------------------------
constexpr int32_t GM_NO_DEPTH = INT32_MIN;
// Read by CreateChild to choose the frame procedure: seam rows ask the seam table, queue rows also
// pass a create record, and container rows get the placement container's procedure with no create
// parameter.
enum ChildKind : uint8_t {
    GM_CHILD_SEAM,      // a window of a later module, from the seam table
    GM_CHILD_QUEUE,     // a frame queue; queueKind is its priority
    GM_CHILD_CONTAINER, // a placement container
};
// Which message, if any, hands the child the controlled agent after setup.
enum AgentMsg : uint8_t { GM_AGENT_NONE = 0, GM_AGENT_70 = 70, GM_AGENT_71 = 71 };
// One buildable child. The name is the key the HUD lists use and is also given to FrameCreate,
// while the code is what later lookups by FrameGetChild and the show bytes go by.
struct ChildRow {
    int32_t code;
    const char16_t* name;
    uint32_t styles;
    // GM_NO_DEPTH leaves the layer untouched. It is INT32_MIN because 0 or a negative number could
    // not serve as the marker: rows below use -1, -2 and -3 as real layers.
    int32_t depth;
    uint32_t title; // string id of the customisation's title, 0 none
    ChildKind kind;
    int32_t queueKind;
    // The enum's value is itself the message id, so SendAgent sends it unchanged: 70 to codes 75,
    // 103, 108 and 109, 71 to code 101.
    AgentMsg agentMsg;
};
// The order of rows does not decide the order of creation, which comes from the name lists below.
// Names must be unique, since RowByName returns the first match, and every name in those lists
// needs a row here.
const ChildRow s_children[] = {
    {GM_CONTROL_PERF, u"Perf", 0, 8, 0, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {11, u"Bundle", 0, 2, 734, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {12, u"Chat", 0, GM_NO_DEPTH, 845, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {13, u"Compass", 0, -1, 735, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {14, u"DamageMonitor", 0, 1, 51742, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {15, u"StClock", 0x800, 9, 78872, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {75, u"Effects", 0x1000, -2, 737, GM_CHILD_SEAM, 0, GM_AGENT_70},
    {76, u"District", 0x2000, GM_NO_DEPTH, 736, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {77, u"DnStat", 0, GM_NO_DEPTH, 57883, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {79, u"LevelProgress", 0, GM_NO_DEPTH, 739, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {84, u"MissionProgress", 0, GM_NO_DEPTH, 742, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {85, u"MissionStatus", 0, 4, 59866, GM_CHILD_CONTAINER, 0, GM_AGENT_NONE},
    {86, u"ObserveAuto", 0, GM_NO_DEPTH, 743, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {88, u"ObservedPartiesHud", 0, -3, 744, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {92, u"NpcDialogue1", 0, GM_NO_DEPTH, 731, GM_CHILD_QUEUE, 3, GM_AGENT_NONE},
    {93, u"NpcDialogue2", 0, GM_NO_DEPTH, 732, GM_CHILD_QUEUE, 3, GM_AGENT_NONE},
    {94, u"Blurb", 0, GM_NO_DEPTH, 733, GM_CHILD_QUEUE, 0, GM_AGENT_NONE},
    {95, u"Hint", 0, GM_NO_DEPTH, 741, GM_CHILD_QUEUE, 2, GM_AGENT_NONE},
    {96, u"NotifyText", 0, GM_NO_DEPTH, 51771, GM_CHILD_QUEUE, 0, GM_AGENT_NONE},
    {101, u"SkillBar", 0xc000, GM_NO_DEPTH, 745, GM_CHILD_SEAM, 0, GM_AGENT_71},
    {102, u"SkillMonitor", 0, 1, 746, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {103, u"SkillUpkeep", 0x3000, GM_NO_DEPTH, 748, GM_CHILD_SEAM, 0, GM_AGENT_70},
    {104, u"SkillWarmup", 0, 1, 747, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {108, u"StatEnergy", 0x92000, 1, 738, GM_CHILD_SEAM, 0, GM_AGENT_70},
    {109, u"StatHealth", 0xa2000, 1, 740, GM_CHILD_SEAM, 0, GM_AGENT_70},
    {110, u"StartMenuBar", 0x20, 7, 749, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {111, u"Target", 0, GM_NO_DEPTH, 750, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {GM_CONTROL_TRADE_BUTTON, u"BtnTrade", 0x20000, GM_NO_DEPTH, 39368, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
    {113, u"WeaponBar", 0, GM_NO_DEPTH, 752, GM_CHILD_SEAM, 0, GM_AGENT_NONE},
};
// Replaces the row's 0xc000 for code 101 in an outpost. It is the same word with bit 0x2000 added.
constexpr uint32_t GM_SKILL_BAR_STYLES_OUTPOST = 0xe000;

// The heads-up display in its order of creation.
const char16_t* const s_hudObservers[] = {u"ObserveAuto", u"ObservedPartiesHud"};
// Players get this list and observers get the one above; both then get the two common lists. The
// order here is the order of the FrameCreate calls.
const char16_t* const s_hudPlayers[] = {
    u"NpcDialogue1", u"NpcDialogue2",  u"Bundle",          u"Compass",  u"Effects",
    u"Hint",         u"LevelProgress", u"MissionProgress", u"SkillBar", u"SkillWarmup",
    u"SkillUpkeep",  u"StatEnergy",    u"StatHealth",      u"BtnTrade", u"WeaponBar",
};
// Created after the list for the viewer's role. WantChild can still drop an entry, as it does with
// District outside an outpost.
const char16_t* const s_hudBoth[] = {u"Blurb", u"Chat", u"DamageMonitor", u"District", u"DnStat", u"StClock"};
// Created last of all. Perf is listed unconditionally here and filtered by its parameter flag in
// WantChild.
const char16_t* const s_hudBothLate[] = {u"MissionStatus", u"NotifyText",   u"Perf",
                                         u"SkillMonitor",  u"StartMenuBar", u"Target"};

// ---- the customisation lists -----------------------------------------------------------------------
const int32_t s_customizePlayerCodes[] = {11, 12, 13, 14,  15,  76,  77,  75,  79,  84,  85,  92,  93,
                                          94, 95, 96, 101, 102, 103, 104, 110, 108, 109, 111, 112, 113};
// Parallel to the codes above: the same index names one window. Index 0 ties code 11 to window
// preference 3, and index 20 ties code 110 to preference 26.
const uint32_t s_customizePlayerPrefs[] = {3, 4,  7,  8,  6,  10, 11, 12, 29, 14, 15, 0,  1,
                                           2, 13, 17, 20, 21, 23, 24, 26, 28, 30, 31, 33, 34};
// A 1 keeps the window shown whatever its saved open flag says. The ones stand at indices 0, 10
// and 20, which are codes 11, 85 and 110.
const uint32_t s_customizePlayerAlways[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
// Observers have windows of their own for codes the players also use. Code 12 is placed from
// preference 5 here and from preference 4 for a player, so the two layouts do not overwrite each
// other.
const int32_t s_customizeObserverCodes[] = {12, 14, 85, 86, 88, 102, 104, 110, 111};
const uint32_t s_customizeObserverPrefs[] = {5, 9, 16, 18, 19, 22, 25, 27, 32};
// Only index 7, code 110, is always shown to an observer.
const uint32_t s_customizeObserverAlways[] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
// The three arrays are read with one index, so an entry added to one must be added to all. The
// count 26 is repeated in s_customizePlayers and in the size of ViewState::customizeFlags.
static_assert(arrsize(s_customizePlayerCodes) == 26 && arrsize(s_customizePlayerPrefs) == 26 &&
              arrsize(s_customizePlayerAlways) == 26);
// The same rule for the observer arrays, whose count 9 is repeated in s_customizeObservers.
static_assert(arrsize(s_customizeObserverCodes) == 9 && arrsize(s_customizeObserverPrefs) == 9 &&
              arrsize(s_customizeObserverAlways) == 9);
constexpr int32_t GM_VIEW_FIRST_FREE_CODE = 135;

// A view over three parallel static arrays. It owns nothing, and its pointers stay valid for the
// whole run, which AnswerQuery relies on when it hands them out.
struct CustomizeList {
    unsigned codeCount;
    const int32_t* codes;
    // This member and the next have the same type, so swapping them in an initialiser would
    // compile and silently read preference numbers as flags.
    const uint32_t* always;
    const uint32_t* prefs;
};
const CustomizeList s_customizePlayers = {26, s_customizePlayerCodes, s_customizePlayerAlways, s_customizePlayerPrefs};
const CustomizeList s_customizeObservers = {9, s_customizeObserverCodes, s_customizeObserverAlways,
                                            s_customizeObserverPrefs};

// ---- preferences and other numbers the setup reads --------------------------------------------------
enum : unsigned {
    GM_PREF_FLOAT_STYLE = 17,
    GM_PREF_CLICK_ACTS = 21,
    GM_PREF_INVERT_Y = 22,
    GM_PREF_CLICK_MOVES = 23,
    GM_PREF_OBSERVE_OVERVIEW = 24,
    GM_PREF_AUTO_TARGET_A = 57,
    GM_PREF_AUTO_TARGET_B = 58,
    GM_PREF_WIDE_FILTER = 59,
    GM_PREF_DOUBLE_TAP = 66,
    // Read by PartyObservers when the observed parties arrive and written back by
    // GmViewToggleParty.
    GM_PREF_OBSERVER_PARTY_SHOWN = 36,
    GM_PREF_LABELS_NEAR = 89,
    GM_PREF_LABELS_ALL = 90,
    GM_PREF_GAMEPAD = 93,
};
constexpr uint32_t GM_PARAM_PERF = 22;
constexpr uint32_t GM_MISSION_FLAG_SCENE_BUFFERS = 0x20000;
constexpr uint32_t GM_MISSION_FLAG_WIDE_FILTER = 0x40000;
constexpr uint32_t GM_AGENT_FILTER = 0x404;
constexpr uint32_t GM_AGENT_FILTER_WIDE_OBSERVER = 0x800249F, GM_AGENT_FILTER_WIDE_PLAYER = 0xA00249F;
constexpr uint32_t GM_MAP_TYPE_NO_LABELS = 4;
constexpr uint32_t GM_DESTROY_TIME_BACK_MS = 15000;
// First code GmViewSetChildrenShown covers for a cinematic; its last is the end of the directly
// mapped codes. Code 10 is thus hidden by a cinematic but not by the world map.
constexpr uint32_t GM_FIRST_CINEMATIC_CODE = 10;
// The world map's range is 11 to 131, both ends included.
constexpr uint32_t GM_FIRST_WORLD_MAP_CODE = 11;
constexpr uint32_t GM_LAST_WORLD_MAP_CODE = 131;
// The bit of PrefWindow::flags that GmViewApplyCustomize reads to decide whether the player wants
// the window shown.
constexpr uint32_t GM_WINDOW_OPEN = 0x1;

// The notices posted at map entry: the guild's stored texts in an outpost, and advice
// about the activated heroes.
enum : uint32_t { GM_CHAT_NOTICES = 10, GM_CHAT_HEROES = 11 };
struct GuildNotice {
    uint32_t stringId;
    uint32_t storedText; // the guild module's index
};
// The order of the rows is the order of the chat lines: stored text 2 first, then 0, then 1. A
// text that is null or empty posts nothing.
const GuildNotice s_guildNotices[] = {{32923, 2}, {32921, 0}, {32922, 1}};
enum : uint32_t {
    GM_STR_HERO_LINE = 1643, // the hero's name, then the advice
    GM_STR_HERO_ATTRIBUTES = 56362,
    GM_STR_HERO_NO_SKILLS = 56560,
    GM_STR_HERO_NO_WEAPON = 56561,
    GM_STR_HERO_SPECIAL = 82876,
    GM_STR_HERO_SPECIAL_PART = 82779,
};
enum : uint32_t { GM_KEY_HERO_WINDOW = 143, GM_KEY_INVENTORY = 139 };
// One of two conditions in AdviseHero; the other is that less than half of the hero's points are
// spent.
constexpr uint32_t GM_HERO_FREE_POINTS_ADVISED = 10;
constexpr uint32_t GM_HERO_SKILL_SLOTS = 8;
constexpr uint32_t GM_HERO_WEAPON_SLOT = 0;
constexpr uint32_t GM_HERO_SPECIAL = 16;
// The same bit as GM_MISSION_FLAG_WIDE_FILTER, read from the same flags word. A mission that
// carries it therefore meets both tests.
constexpr uint32_t GM_MISSION_FLAG_HERO_SPECIAL = 0x40000;

// The stage of the world map, kept as the user value of its own frame: opening during the fade in,
// open once the timer fires, closing from the call that hides it.
constexpr uint32_t GM_WORLD_MAP_OPENING = 0, GM_WORLD_MAP_CLOSING = 1, GM_WORLD_MAP_OPEN = 2;
// Serves as both the length of the fade and the delay of GM_TIMER_WORLD_MAP, so the timer falls
// due as the map reaches full opacity. Change them together.
constexpr float GM_WORLD_MAP_FADE_SECONDS = 0.3f;
// Both timers are set on the view's frame, so their ids must differ for Timer to tell them apart.
enum : uint32_t { GM_TIMER_ERROR_TEXT = 0, GM_TIMER_WORLD_MAP = 1 };
constexpr float GM_ERROR_FADE_SECONDS = 1.5f;
// Played when a player's view is destroyed and also when the orbit ends.
constexpr uint32_t GM_SOUND_LEAVE = 265626;
constexpr uint32_t GM_SOUND_FLAGS = 65;
constexpr uint32_t GM_PARTY_MARK_WORLD_NONE = 1;
// Either bit alone rules the marks out. 0x80000 is also GM_MISSION_FLAG_PARTY_STATE, so a mission
// whose party window follows GM_MSG_PARTY_STATE gets no marks.
constexpr uint32_t GM_PARTY_MARK_MISSION_FLAGS_NONE = 0x80010;
constexpr uint32_t GM_PARTY_MARK_FILTER_OBSERVER = 0x100, GM_PARTY_MARK_FILTER_PLAYER = 0x2000100;
constexpr uint32_t GM_PARTY_MARK_COLOUR_FIRST = 0xFFFFFFFF, GM_PARTY_MARK_COLOUR_OTHER = 0xFF00FFFF;
constexpr int32_t GM_PARTY_MARK_DEPTH = -7;
constexpr uint32_t GM_PARTY_MARK_STYLES = 0x100;
// Share of the view's width offered to the score summary when its fitting size is worked out.
constexpr float GM_SCORE_SUMMARY_WIDTH = 0.4f;
// Distance from the bottom of the view to the lower edge of the score summary. The larger one
// applies while GM_VIEW_IN_CINEMATIC is set.
constexpr float GM_SCORE_SUMMARY_BOTTOM = 95.0f, GM_SCORE_SUMMARY_BOTTOM_CINEMATIC = 195.0f;

constexpr uint32_t GM_SOUND_ORBIT = 265625;
constexpr uint32_t GM_SOUND_ERROR = 230194;
constexpr float GM_ORBIT_FADE_IN_SECONDS = 4.0f, GM_ORBIT_FADE_OUT_SECONDS = 1.0f;
constexpr float GM_ORBIT_TINT_SATURATION = 0.4f;
// The only kind of chat line ErrorText acts on; lines of other kinds leave the current error text
// and its timer alone.
constexpr uint32_t GM_ERROR_KIND = 7;
constexpr uint32_t GM_ERROR_STYLES = 0x24020;
constexpr uint32_t GM_ERROR_TEXT_STYLE = 8;
constexpr uint32_t GM_ERROR_COLOUR = 0xFFFC423B;

// Lies outside both customisation lists, so GmViewShowParty reads it itself when it makes the
// window.
constexpr uint32_t GM_PARTY_WINDOW_PREF = 72;
constexpr int32_t GM_CONTROL_PARTY_HELPER = 60;
constexpr uint32_t GM_PARTY_STYLES = 0x20;
constexpr uint32_t GM_DIALOG_ROW_MAP_WINDOW = 23;
constexpr uint32_t GM_MISSION_FLAG_PARTY_STATE = 0x80000;

constexpr float GM_PROMOTION_FADE_SECONDS = 0.5f;
constexpr uint32_t GM_PROMOTION_MOUSE_FLAGS = 17;
constexpr uint32_t GM_VIEW_MOUSE_FLAGS = 0x2f;
constexpr float GM_PROMOTION_CENTRED_WIDTH = 350, GM_PROMOTION_CENTRED_HEIGHT = 128;
// The top is counted up from the view's bottom edge: in a view 768 high the popup starts at 768 -
// 198 = 570.
constexpr float GM_PROMOTION_CORNER_X = 25, GM_PROMOTION_CORNER_TOP = 198;

// GmViewProc turns a promotion message into its kind by subtracting GM_MSG_PROMOTION_FIRST, so
// those three ids must stay consecutive.
enum : uint32_t {
    GM_MSG_AGENT_PARTY_MARK = 0x10000007,
    GM_MSG_PROMOTION_FIRST = 0x10000144, // kinds 0 to 2
    GM_MSG_PROMOTION_LAST = 0x10000146,
    GM_MSG_PARTY_PLAYERS = 0x10000112,
    GM_MSG_PARTY_OBSERVERS = 0x10000129,
    GM_MSG_PARTY_STATE = 0x1000012e,
    GM_MSG_ERROR_TEXT = 0x1000007e,
    GM_MSG_ORBIT_BEGIN = 0x1000008b,
    GM_MSG_ORBIT_END = 0x1000008c,
    GM_MSG_PLAYER_PARTY_MARK = 0x10000048,
    GM_MSG_CHAR_CONTROL_GAINED = 0x10000021,
    GM_MSG_CONTROLLED_AGENT = 0x10000022,
    GM_MSG_CINEMATIC_BEGIN = 0x10000075,
    GM_MSG_CINEMATIC_END = 0x10000079,
    GM_MSG_LEAVE = 0x1000009b,
};
// Subscribed as a block in Setup. The two party messages are left out because Setup subscribes
// just the one for the viewer's role, and GM_MSG_LEAVE is left out because the view itself
// broadcasts it.
const uint32_t s_uiMessages[] = {
    GM_MSG_PROMOTION_FIRST,  GM_MSG_PROMOTION_FIRST + 1, GM_MSG_PROMOTION_LAST,      GM_MSG_PARTY_STATE,
    GM_MSG_AGENT_PARTY_MARK, GM_MSG_PLAYER_PARTY_MARK,   GM_MSG_ERROR_TEXT,          GM_MSG_ORBIT_BEGIN,
    GM_MSG_ORBIT_END,        UI_MSG_PREF_FLAG,           GM_MSG_CHAR_CONTROL_GAINED, GM_MSG_CONTROLLED_AGENT,
    GM_MSG_CINEMATIC_BEGIN,  GM_MSG_CINEMATIC_END,       UI_MSG_PREF_WINDOW,         UI_MSG_QUERY_FLOATING_WINDOWS,
    UI_MSG_ITEM_310};

// ---- the view's state (one view at a time) -----------------------------------------------------------
struct ViewState {
    // The live view, 0 when there is none. PrefFlagChanged uses it as the frame for the hub, as it
    // is not passed one.
    uint32_t frame;
    // The GM_VIEW_* bits. Besides the handlers here, other modules change them through
    // GmViewSetStateBits.
    uint32_t state;
    // Indexed by control code. Bit 1 << showType set means hidden for that reason, so a byte has
    // room for eight reasons. A byte can be set while its child does not exist.
    uint8_t show[GM_CONTROL_DIRECTLY_MAPPED_TERM];
    bool observer;
    // Keeps the id exactly as the server gave it, even outside the table; Setup and CinematicEnd
    // compare it with MISSIONS before they create labels.
    uint32_t mission;
    uint32_t mapKind;
    // A copy rather than a pointer, so code can read its fields without first asking whether the
    // mission was found.
    ConstMissionClientData row;
    uint32_t npcAgent;
    uint32_t upgrade[4]; // the item upgrade record, kept across views
    uint32_t destroyTimeBase;
    // The size from the last FRAME_MSG_SIZE and 0 after Destroy. Promotion needs it because it
    // positions its popup outside of a resize.
    float size[2];
    // Null until the first view is set up; read it through Customize(), which supplies the
    // players' list in that case.
    const CustomizeList* customize;
    // As long as the longer of the two lists. It lives here and not on the stack because
    // AnswerQuery gives its address to the asker.
    uint32_t customizeFlags[26]; // the always-shown bit as the layout options read it
    // Drains by one per second in Tick and stops at 0.
    float actionAttempts;
    FrameVec2 mouse;     // the last mouse position over the view, -1..1
    uint32_t hoverFrame; // counts rendered frames; the hover pick runs on one in four
    uint32_t cursorArt;  // the cursor art set over the last picked agent, 0 none
};
ViewState s_view;

// The camera as the last update left it; eye equal to target until it first has a view.
struct ViewCamera {
    float eye[3];
    float target[3];
    float fov;
};
// Written by Update through the camera procedure and read by each later step of the frame. Destroy
// clears it, which makes CameraHasView false again.
ViewCamera s_camera;
TArray<HGrModel> s_models, s_extra; // one frame's models, kept for their storage

// ---- the frame services -------------------------------------------------------------------------------
void RealModelViewSet(const float eye[3], const float direction[3]) {
    // Adapts the array form used by the frame table to the six separate numbers of ModelViewSet.
    ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
}
void RealAvCollect(float seconds, TArray<HGrModel>* models) {
    AvCollectModels(seconds, models, nullptr, nullptr);
}
void RealDeviceFlush() {
    // The rendering can run before a device exists or after it is gone, and then there is nothing
    // to flush.
    if (GrDeviceIsCreated())
        GrDeviceFlush(nullptr);
}
void RealCursorSet(uint32_t view, uint32_t artFileId) {
    // FileIdToPath fills this buffer, and the path is needed only for the call that follows.
    char16_t path[8];
    FileIdToPath(path, artFileId);
    FrameSetCursorFile(view, path);
}
// Filled by position, so the order must match the members of GmViewFrameProcs. Two neighbours with
// the same signature could be swapped without the compiler noticing.
const GmViewFrameProcs s_realFrameProcs = {
    DownloadUpdate,
    TextUpdate,
    TextRecycleBuffers,
    GcFlushTick,
    GmCamUpdate,
    GmViewSetCamera,
    AvSetEye,
    PersonTick,
    AvUpdate,
    MissionCliProgressAdvance,
    ModelAdvanceTime,
    MapUpdate,
    RealModelViewSet,
    RealAvCollect,
    MapCollectModels,
    PostProcRender,
    PostProcIsEnabled,
    RealDeviceFlush,
    AvPickAgent,
    AvSetHover,
    AvGetType,
    AvCharGetAllegiance,
    [](uint32_t button) { return FrameGetButtonState(button); },
    CinematicCliIsRunning,
    RealCursorSet,
    FrameClearCursor,
    GmCamSetRequest,
};
// The working copy that Update, Tick, Render, Hover and the camera requests call through. Entries
// can be replaced through GmViewGetFrameProcs, and GmViewFrameProcsReset copies the table above
// back.
GmViewFrameProcs s_frameProcs = s_realFrameProcs;

// A linear search by exact name, giving null when no row matches. It runs once per HUD name when a
// view is built, not per frame.
const ChildRow* RowByName(const char16_t* name) {
    for (const ChildRow& row : s_children)
        if (!StrCmp(row.name, name))
            return &row;
    return nullptr;
}

// The list for the current role. The fallback lets the public customisation calls work before any
// view has been set up.
const CustomizeList* Customize() {
    return s_view.customize ? s_view.customize : &s_customizePlayers;
}

// Depends on mapKind, so it answers for the current map only after ReadMission has run.
bool InOutpost() {
    return s_view.mapKind == MISSION_MAP_OUTPOST;
}

// The mission's client data: a mission id from the server outside the table reads as
// a row of zeros (no labels, no help guide start, no flags).
void ReadMission() {
    s_view.mission = MissionCliGetMissionId();
    s_view.mapKind = MissionCliGetMap();
    // Cleared before the lookup, so the previous map's row cannot remain when the id is outside
    // the table or the source returns no row.
    memset(&s_view.row, 0, sizeof(s_view.row));
    if (s_view.mission >= MISSIONS) {
        LogMsg(LOG_ERROR, u"GmView: mission %u is outside the mission table; its client data reads as zeros",
               s_view.mission);
        return;
    }
    if (const ConstMissionClientData* row = GmApiGetSources()->mission(s_view.mission))
        s_view.row = *row;
}

// Makes one child and returns its frame id, or 0 when no procedure is found for it. Callers need
// not check: a child that is absent is simply not found by later lookups.
uint32_t CreateChild(uint32_t view, const ChildRow& row) {
    uint32_t styles = row.styles;
    if (row.code == 101 && InOutpost())
        styles = GM_SKILL_BAR_STYLES_OUTPOST;
    FrameProc proc = nullptr;
    void* createParam = nullptr;
    // Lives on this stack frame, so the queue must take what it needs while FrameCreate runs. It
    // is filled for every row, but its address is passed only for the queue rows.
    UiFrameQueueCreate queue = {row.queueKind};
    switch (row.kind) {
        case GM_CHILD_QUEUE:
            proc = UiFrameQueueProc;
            createParam = &queue;
            break;
        case GM_CHILD_CONTAINER:
            proc = UiPlacementContainerProc;
            break;
        case GM_CHILD_SEAM:
            // The seam table is asked by both name and code. A null answer means the window is not
            // provided, and the child is left out.
            proc = GmViewGetSeams()->childProc(row.name, row.code);
            break;
    }
    if (!proc)
        return 0;
    const uint32_t child = FrameCreate(view, styles, row.code, proc, createParam, row.name);
    // Skipped for the sentinel, so those children keep whatever layer FrameCreate gave them.
    if (row.depth != GM_NO_DEPTH)
        FrameSetDepthLayer(child, row.depth);
    // The container is only a frame for placement and draws its content through this item, which
    // has to be added after the container exists.
    if (row.code == GM_CONTROL_MISSION_STATUS) // the clocks and the score box are the container's item
        UiPlacementContainerAddItem(child, 0, 0, GmMissionStatusProc, nullptr);
    return child;
}

// Asked for each listed row just before creation. For code 113 the chapter test matters only
// outside an outpost: in an outpost the answer is yes, elsewhere it is yes unless the map belongs
// to chapter 5.
bool WantChild(const ChildRow& row) {
    switch (row.code) {
        case 76: // the district control, only in an outpost
            return InOutpost();
        case 113: // no weapon sets in an explorable map of chapter 5
            return InOutpost() || !MissionCliIsChapter5();
        case GM_CONTROL_PERF:
            return ParamGetFlag(GM_PARAM_PERF) != 0;
        default:
            return true;
    }
}

// Creates the listed children in list order, passing over those WantChild turns down.
void CreateByNames(uint32_t view, const char16_t* const* names, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const ChildRow* row = RowByName(names[i]);
        // A name without a row is a mistake in our own tables, hence the assertion; the test below
        // still skips it where assertions do not stop the program.
        ASSERT(row);
        if (row && WantChild(*row))
            CreateChild(view, *row);
    }
}

// Hands the agent to the children whose rows name a message. Setup calls it after the children
// exist, and GM_MSG_CONTROLLED_AGENT calls it again when control changes.
void SendAgent(uint32_t view, uint32_t agent) {
    for (const ChildRow& row : s_children) {
        if (row.agentMsg == GM_AGENT_NONE)
            continue;
        if (const uint32_t child = FrameGetChild(view, row.code)) {
            // A fresh copy for each child, since the message carries a pointer: a receiver that
            // wrote through it could not change what the next child gets.
            uint32_t value = agent;
            FrameSendMessage(child, row.agentMsg, &value, nullptr);
        }
    }
}

// The two style words differ in bit 0x1000, set only when the view is made inside a cinematic. The
// child always goes to layer 5.
void CreateCinematicEffects(uint32_t view, bool inCinematic) {
    const uint32_t child =
        FrameCreate(view, inCinematic ? 0x1080 : 0x80, GM_CONTROL_CINEMATIC_EFFECTS,
                    GmViewGetSeams()->childProc(u"CinematicEffects", GM_CONTROL_CINEMATIC_EFFECTS), nullptr, nullptr);
    FrameSetDepthLayer(child, 5);
}

// The agent views' label mask for the state word's label bits.
void ApplyLabelMask() {
    // Starts from 0, so with neither label bit set the agent views get an empty mask.
    uint32_t mask = 0;
    const bool outpost = InOutpost();
    if (s_view.state & GM_VIEW_LABELS_ALL)
        mask = outpost ? 0x2000001 : 0x2008;
    // Adds to the mask above, so both preferences combine. In an outpost they give 0x2000001 |
    // 0x6A0 = 0x20006A1; for a player elsewhere, 0x2008 | 0xA000693 = 0xA00269B.
    if (s_view.state & GM_VIEW_LABELS_NEAR)
        mask |= outpost ? 0x6A0 : (s_view.observer ? 0x8000693 : 0xA000693);
    AvSetLabelMask(mask);
}

// Walking hears the sticks and the buttons (every press but the drop's); its keys come
// with the view's.
void WalkInputSetup(uint32_t view) {
    FrameSetMouseFlags(view, GM_VIEW_MOUSE_FLAGS, 0);
}

// Step 1: the view's state, the camera and walking.
void ResetState(uint32_t view) {
    // Must come first: the outpost tests, the agent filter word and the scene buffer test below
    // all read what it stores.
    ReadMission();
    s_view.frame = view;
    s_view.observer = MissionCliIsObserver();
    // Chosen once per view, since the role does not change during it; the preference handlers use
    // the same list.
    s_view.customize = s_view.observer ? &s_customizeObservers : &s_customizePlayers;
    // The chat line completes names from here on.
    ChatEditEnableNames();
    // The world draws even with the interface hidden.
    FrameSetDrawn(view, 0);
    // Cleared before the preference bits are added further down. Setup goes on adding the label
    // and cinematic bits after this function returns.
    s_view.state = 0;
    s_view.npcAgent = 0;
    s_view.actionAttempts = 0;
    s_view.mouse = FrameVec2{0, 0};
    s_view.hoverFrame = 0;
    s_view.cursorArt = 0;
    // Starts the base 15 seconds in the past: at clock 20000 it is 5000. The subtraction is
    // unsigned, so with a clock below 15000 it wraps, and elapsed time taken by unsigned
    // subtraction still comes out right.
    s_view.destroyTimeBase = TimeGetMs() - GM_DESTROY_TIME_BACK_MS;
    GmViewSeams* seams = GmViewGetSeams();
    AvSelectSetAutoModeA(PrefGetFlag(GM_PREF_AUTO_TARGET_A) != 0);
    AvSelectSetAutoModeB(PrefGetFlag(GM_PREF_AUTO_TARGET_B) != 0);
    AvSetFloatStyle(PrefGetFlag(GM_PREF_FLOAT_STYLE));
    // Needs the observer flag and the mission row, both set above.
    AvSetFilterWord(GmViewAgentFilterWord(PrefGetFlag(GM_PREF_WIDE_FILTER) != 0));
    // No child is hidden for any reason at the start. This has to precede the creation of the
    // children and the first calls that hide them.
    memset(s_view.show, 0, sizeof(s_view.show));
    UiIconLoadOverlays();
    seams->atInitialize();
    // The controlled agent may not be known yet at this point; GM_MSG_CONTROLLED_AGENT gives the
    // camera its agent again later.
    GmCamSetAgent(AvGetControlledAgent());
    // An observer has no character to walk.
    if (!s_view.observer)
        GmWalkSetPlayer(MissionCliGetPlayerId());
    GmCamReset();
    // Each mode is requested with an explicit 0 or 1 instead of only being switched on, so a mode
    // asked for by the previous view does not carry over into this one.
    s_frameProcs.camRequest(GM_CAM_MODE_FOCUS, s_view.observer ? 1 : 0);
    s_frameProcs.camRequest(GM_CAM_MODE_OBSERVE, s_view.observer ? PrefGetFlag(GM_PREF_OBSERVE_OVERVIEW) : 0);
    s_frameProcs.camRequest(GM_CAM_MODE_OUTPOST, InOutpost() ? 1 : 0);
    if (s_view.observer && !PrefGetFlag(GM_PREF_OBSERVE_OVERVIEW))
        CharCliRequest31(0);
    GmCamSetInvertY(PrefGetFlag(GM_PREF_INVERT_Y) != 0);
    SkillIconReset();
    GmWalkClear();
    GmWalkSetDoubleTap(PrefGetFlag(GM_PREF_DOUBLE_TAP));
    // The state bits are the opposite of the preferences: the bit is set when the preference is
    // off. PrefFlagChanged keeps the same inversion when the player changes them later.
    if (!PrefGetFlag(GM_PREF_CLICK_MOVES))
        s_view.state |= GM_VIEW_NO_CLICK_MOVE;
    if (!PrefGetFlag(GM_PREF_CLICK_ACTS))
        s_view.state |= GM_VIEW_CLICK_SELECTS_ONLY;
    // Render reads this bit to decide whether the map gets a second model list. An outpost does
    // without it, whatever the mission's flag says.
    if (!InOutpost() && (s_view.row.flags & GM_MISSION_FLAG_SCENE_BUFFERS))
        s_view.state |= GM_VIEW_SCENE_BUFFERS;
}

// Marks are made only in outposts of missions that show them.
bool PartyMarksShown() {
    const uint32_t type = s_view.row.type;
    // Map type 1, mission types 13 and 19, and either flag bit each exclude the marks, and so does
    // any map that is not an outpost. A row of zeros passes the other tests, so in an outpost an
    // unknown mission does get marks.
    return s_view.row.mapType != GM_PARTY_MARK_WORLD_NONE && InOutpost() && type != 19 && type != 13 &&
           !(s_view.row.flags & GM_PARTY_MARK_MISSION_FLAGS_NONE);
}

// Covers the agents already present when the view is made. Later ones come one at a time through
// the two party mark messages in GmViewProc.
void PartyMarksForAgents(uint32_t view) {
    if (!PartyMarksShown())
        return;
    TArray<AgentId> agents;
    // The player filter is the observer filter with bit 0x2000000 added. Agents that belong to no
    // player answer 0 and are skipped below.
    GmApiGetSources()->collectAgents(s_view.observer ? GM_PARTY_MARK_FILTER_OBSERVER : GM_PARTY_MARK_FILTER_PLAYER,
                                     &agents);
    for (AgentId agent : agents)
        if (const uint32_t player = GmApiGetSources()->agentPlayer(agent))
            GmViewPartyMark(view, player);
}

// The name of the first key bound to a key command as a text's first string
// parameter; an empty literal when no key is bound.
TextParam KeyParam(uint32_t keyCommand) {
    // Starting the enumeration at index 0 is what makes this the first binding; further keys for
    // the same command are not looked at.
    unsigned index = 0;
    uint32_t key = 0;
    // A key name is itself a coded text and goes in as a coded segment, while the fallback is
    // plain text. The two need different parameter kinds.
    if (FrameEnumKeyMapping(keyCommand, &index, &key))
        return TextParamCoded(PARAM_SEG1, ConstKeyGetName(key));
    return TextParamText(PARAM_STR1, u"");
}

// Setup calls this only in an outpost.
void PostGuildNotices() {
    for (const GuildNotice& notice : s_guildNotices)
        if (const char16_t* text = GmViewGetSeams()->guildStoredText(notice.storedText); text && *text)
            CommCliPostChat(GM_CHAT_NOTICES,
                            TextMakeCodedParams(notice.stringId, {TextParamText(PARAM_STR1, text)}));
}

// A line about a hero: its name, then the advice.
void PostHeroLine(const char16_t* name, const char16_t* advice) {
    // The agent may have no name to give. An empty plain text then takes its place, so the line
    // still carries the advice.
    const TextParam who = name ? TextParamCoded(PARAM_SEG1, name) : TextParamText(PARAM_STR1, u"");
    CommCliPostChat(GM_CHAT_HEROES, TextMakeCodedParams(GM_STR_HERO_LINE, {who, TextParamCoded(PARAM_SEG2, advice)}));
}

// What a hero that just entered the map still lacks: attribute points to spend, and in
// an explorable map skills and a weapon; and the notice of the special hero in
// missions made for it.
void AdviseHero(const CharCliHero& hero) {
    // Runs for each hero at map entry and through GmViewAdviseHero. One hero can cause several
    // lines, since the checks are independent.
    const GmApiSources* sources = GmApiGetSources();
    const char16_t* name = sources->agentName(hero.agent);
    const uint32_t free = sources->attribPointsFree(hero.agent);
    const uint32_t total = sources->attribPointsTotal(hero.agent);
    // Guards the unsigned subtraction: if more points were free than the total, the difference
    // would wrap to a huge number of spent points.
    const uint32_t spent = total > free ? total - free : 0;
    // Both conditions must hold. With 30 points and 10 free, 20 are spent and 40 < 30 fails, so
    // nothing is posted; with 20 free, 10 are spent and 20 < 30 posts the advice.
    if (free >= GM_HERO_FREE_POINTS_ADVISED && 2 * spent < total)
        PostHeroLine(name, TextMakeCodedParams(GM_STR_HERO_ATTRIBUTES, {TextParamNumber(PARAM_NUM1, free),
                                                                       KeyParam(GM_KEY_HERO_WINDOW)}));
    if (!InOutpost()) {
        // The loop ends at the first filled slot, so one skill is enough to suppress the line.
        bool anySkill = false;
        for (uint32_t slot = 0; slot < GM_HERO_SKILL_SLOTS && !anySkill; ++slot)
            anySkill = sources->hotKeySkill(hero.agent, slot);
        if (!anySkill)
            PostHeroLine(name, TextMakeCodedParams(GM_STR_HERO_NO_SKILLS, {KeyParam(GM_KEY_HERO_WINDOW)}));
        if (!sources->equipped(hero.inventory, GM_HERO_WEAPON_SLOT))
            PostHeroLine(name, TextMakeCodedParams(GM_STR_HERO_NO_WEAPON, {KeyParam(GM_KEY_INVENTORY)}));
    }
    // Tested in outposts as well, and posted to the notices channel instead of the heroes' one.
    if (hero.hero == GM_HERO_SPECIAL && (s_view.row.flags & GM_MISSION_FLAG_HERO_SPECIAL))
        CommCliPostChat(GM_CHAT_NOTICES, TextMakeCodedParams(GM_STR_HERO_SPECIAL, {TextParamCoded(
                                                                 PARAM_SEG1, TextMakeCoded(GM_STR_HERO_SPECIAL_PART))}));
}

// Builds a new view. The order matters: state first, then children, then everything that looks
// children up by code, such as the agent message, the form and the customisation. The label mask
// and the help guide come last, when the state word is complete.
void Setup(uint32_t view, uintptr_t createValue) {
    const bool inCinematic = (createValue & GM_VIEW_CREATE_IN_CINEMATIC) != 0;
    ResetState(view);
    // A party window left over here would mean this frame was already set up once; GmViewShowParty
    // makes it later, on demand.
    ASSERTMSG(!FrameGetChild(view, GM_CONTROL_PARTY_MAIN), "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    PartyMarksForAgents(view);

    // The heads-up display.
    if (s_view.observer)
        CreateByNames(view, s_hudObservers, arrsize(s_hudObservers));
    else
        CreateByNames(view, s_hudPlayers, arrsize(s_hudPlayers));
    CreateByNames(view, s_hudBoth, arrsize(s_hudBoth));
    CreateByNames(view, s_hudBothLate, arrsize(s_hudBothLate));
    GmViewGetSeams()->startMenuItemsCreate(view);
    // The trade button starts hidden for the view's own reason. The customisation below works on
    // another bit, so an open flag in the saved window cannot bring the button out by itself.
    if (!s_view.observer)
        GmViewSetChildShown(view, GM_CONTROL_TRADE_BUTTON, false, GM_SHOW_LOGIC);
    // Has to follow the creation of the children, because it finds them by code.
    SendAgent(view, AvGetControlledAgent());

    GmViewReopenDialogs(view);
    // The form gives each window its default place. The loop below then lays the saved windows
    // over it, so the order cannot be turned round.
    FrameFormOpen(view, u"GmView");
    for (unsigned i = 0; i < Customize()->codeCount; ++i)
        GmViewApplyCustomize(view, i);

    // With the gamepad preference the sticks come to the view before anyone else.
    if (PrefGetFlag(GM_PREF_GAMEPAD)) {
        FrameSetGamepadFlags(view, FRAME_GAMEPAD_ANALOG, 0);
        FrameRaiseGamepadFrame(view);
    }

    // The role decides which keys are registered, and the key handlers in GmViewProc are given the
    // same flag.
    GmViewRegisterKeys(view, s_view.observer);
    WalkInputSetup(view);
    for (uint32_t id : {60u, 61u, 63u, 67u})
        FrameSubscribe(view, id);
    for (uint32_t id : s_uiMessages)
        FrameSubscribe(view, id);
    GmViewHubSubscribe(view);
    GmViewSelectSubscribe(view);
    // A view hears just one of the two, so PartyPlayers runs for players and PartyObservers for
    // observers.
    FrameSubscribe(view, s_view.observer ? GM_MSG_PARTY_OBSERVERS : GM_MSG_PARTY_PLAYERS);
    GmViewDialogsSubscribe(view);

    // State word and the cinematic.
    if (s_view.row.type == GM_MAP_TYPE_NO_LABELS || s_view.row.figure10)
        s_view.state |= GM_VIEW_NO_LABELS;
    // Two bits with different lives: IN_CINEMATIC keeps the world undrawn until CinematicBegin
    // clears it, while CINEMATIC_SETUP lasts until CinematicEnd and marks that the labels are
    // still to be made.
    if (inCinematic) {
        s_view.state |= GM_VIEW_CINEMATIC_SETUP | GM_VIEW_IN_CINEMATIC;
        // Comes before the effects child is created, so this pass over the codes does not find
        // that child and hide it.
        GmViewSetChildrenShown(view, GM_SHOW_CINEMATIC, false);
        CreateCinematicEffects(view, true);
    } else {
        s_view.state &= ~GM_VIEW_CINEMATIC_SETUP;
        s_view.state |= GM_VIEW_MATCH_TRIED;
        CreateCinematicEffects(view, false);
    }
    // The label bits must be in the state word before ApplyLabelMask, which reads them from there.
    if (PrefGetFlag(GM_PREF_LABELS_NEAR))
        s_view.state |= GM_VIEW_LABELS_NEAR;
    if (PrefGetFlag(GM_PREF_LABELS_ALL))
        s_view.state |= GM_VIEW_LABELS_ALL;
    ApplyLabelMask();
    // A mission the table does not know has no labels and no help guide.
    const bool known = s_view.mission < MISSIONS;
    // Inside a cinematic the labels are put off, and CinematicEnd creates them under the same
    // conditions.
    if (known && !(s_view.state & (GM_VIEW_CINEMATIC_SETUP | GM_VIEW_NO_LABELS)))
        GmViewGetSeams()->labelsCreate(view);
    if (InOutpost())
        PostGuildNotices();
    const GmApiSources* sources = GmApiGetSources();
    uint32_t iterator = 0;
    // The iterator starts at 0 and is advanced by the source, and a null hero ends the walk. With
    // no heroes nothing is posted.
    while (const CharCliHero* hero = sources->heroNext(&iterator))
        AdviseHero(*hero);
    if (known && s_view.row.type != 14)
        GmViewGetSeams()->helpGuideStart(s_view.mission, s_view.mapKind);
}

// Plays a sound named by its file id, which FileIdToPath first turns into a path.
void PlayFile(uint32_t fileId, uint32_t flags) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    SndPlay(path, flags);
}

// Undoes what ResetState and Setup switched on outside the view's own frame: name completion,
// walking, the camera and the icon overlays.
void Destroy(uint32_t view) {
    if (!s_view.observer)
        PlayFile(GM_SOUND_LEAVE, GM_SOUND_FLAGS);
    ChatEditDisableNames();
    GmWalkClear();
    GmCamReset();
    GmViewGetSeams()->atShutdown();
    // The overlays go with every icon the caches hold; the next view loads them again.
    UiIconReleaseAll();
    // The broadcast carries two zero words instead of a null record, so listeners can read it.
    uint32_t record[2] = {};
    FrameBroadcastMessage(GM_MSG_LEAVE, record, nullptr);
    s_view.size[0] = s_view.size[1] = 0;
    // Eye and target become equal again, so GmViewProc stops passing on the old camera and a new
    // view waits for its first update.
    s_camera = ViewCamera{};
    // The state is shared by all views. If another view has already taken it over, its frame id
    // must not be wiped by the old one going away.
    if (s_view.frame == view)
        s_view.frame = 0;
}

// Starts a cinematic for a view of either origin: one made inside it, whose children Setup already
// hid, or one that was already playing.
void CinematicBegin(uint32_t view) {
    // Only a view made inside the cinematic has this bit. Clearing it lets Render draw again and
    // moves the score summary from 195 to 95 above the bottom, which is why the layout is redone.
    if (s_view.state & GM_VIEW_IN_CINEMATIC) {
        s_view.state &= ~GM_VIEW_IN_CINEMATIC;
        FrameInvalidateLayout(view);
    }
    s_frameProcs.camRequest(GM_CAM_MODE_CINEMATIC, 1);
    GmWalkStopAutoRun();
    // Setting the bit a second time changes nothing, so the children Setup already hid need no
    // special case.
    GmViewSetChildrenShown(view, GM_SHOW_CINEMATIC, false);
    AvSelectDisable();
    GmViewGetSeams()->labelsRemove(view);
}

// The counterpart of CinematicBegin: it withdraws the camera mode and the cinematic's show bit and
// enables selection again.
void CinematicEnd(uint32_t view) {
    s_frameProcs.camRequest(GM_CAM_MODE_CINEMATIC, 0);
    // Clears only the cinematic's bit; a child hidden by the player or by the view's own logic
    // stays hidden.
    GmViewSetChildrenShown(view, GM_SHOW_CINEMATIC, true);
    s_view.state |= GM_VIEW_MATCH_TRIED;
    AvSelectEnable();
    // Clearing the bit makes this happen once per view. The two tests inside repeat the ones Setup
    // applies to its own labels.
    if (s_view.state & GM_VIEW_CINEMATIC_SETUP) {
        s_view.state &= ~GM_VIEW_CINEMATIC_SETUP;
        if (!(s_view.state & GM_VIEW_NO_LABELS) && s_view.mission < MISSIONS)
            GmViewGetSeams()->labelsCreate(view);
    }
}

// Besides placing the score summary, this chooses the form for the display mode and keeps the size
// for Promotion and GmViewGetSize.
void Resize(uint32_t view, const FrameMsgSize* size) {
    if (const uint32_t summary = FrameGetChild(view, GM_CONTROL_SCORE_SUMMARY)) {
        const FrameVec2 fitted =
            FrameCalcFitDims(summary, FrameVec2{GM_SCORE_SUMMARY_WIDTH * size->width, size->height});
        const float bottom =
            (s_view.state & GM_VIEW_IN_CINEMATIC) ? GM_SCORE_SUMMARY_BOTTOM_CINEMATIC : GM_SCORE_SUMMARY_BOTTOM;
        // Centred across and measured up from the bottom. In a view of 1000 by 800 with a fitted
        // size of 400 by 200, x is 300 and y is 800 - 95 - 200 = 505, or 405 with the cinematic
        // distance.
        FrameMove(summary, FrameVec2{(size->width - fitted.x) / 2, size->height - bottom - fitted.y}, fitted);
    }
    const HGrDevice device = GrDeviceGetDefault();
    // Without a device the view counts as windowed.
    const bool fullScreen = device && GrDeviceGetMode(device) == GR_MODE_FULLSCREEN;
    FrameFormOpen(view, fullScreen ? u"GmView-FullScreen" : u"GmView-Windowed");
    s_view.size[0] = size->width;
    s_view.size[1] = size->height;
}

// Both timers finish something begun elsewhere: ErrorText set the first, GmViewShowWorldMap the
// second.
void Timer(uint32_t view, uint32_t code) {
    if (code == GM_TIMER_ERROR_TEXT) {
        const uint32_t error = FrameGetChild(view, GM_CONTROL_ERROR_TEXT);
        ASSERTMSG(error, "error");
        if (error)
            FrameFadeOpacity(error, 1.0f, 0.0f, GM_ERROR_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    } else if (code == GM_TIMER_WORLD_MAP) {
        const uint32_t worldMap = FrameGetChild(view, GM_CONTROL_WORLD_MAP);
        ASSERTMSG(worldMap, "worldMapFrameId");
        if (!worldMap)
            return;
        // The map counts as open only now that the fade has run. GmViewShowWorldMap tests this
        // value to know whether the children have been hidden and must be shown again.
        FrameSetUserValue(worldMap, GM_WORLD_MAP_OPEN);
        s_view.state |= GM_VIEW_WORLD_MAP_SHOWN;
        // Done at the end of the fade and not at its start, so the heads-up windows stay visible
        // while the map is still partly transparent.
        GmViewSetChildrenShown(view, GM_SHOW_WORLD_MAP, false);
    }
}

// The controlled character's view enters (begin) or leaves a state of its own: the
// camera orbits it, and a player's picture fades to a dark tint and back.
void Orbit(uint32_t view, bool begin) {
    s_frameProcs.camRequest(GM_CAM_MODE_ORBIT, begin ? 1 : 0);
    // Automatic running is stopped on leaving the orbit, for an observer as well; the return for
    // observers comes after this.
    if (!begin)
        GmWalkStopAutoRun();
    if (s_view.observer)
        return;
    if (begin) {
        // The tint is set before the fade starts, so the fade already works towards it.
        PostProcSetTint(0.0f, 0, GM_ORBIT_TINT_SATURATION);
        PostProcFadeIn(GM_ORBIT_FADE_IN_SECONDS);
        PlayFile(GM_SOUND_ORBIT, GM_SOUND_FLAGS);
    } else {
        PostProcFadeOut(GM_ORBIT_FADE_OUT_SECONDS);
        PlayFile(GM_SOUND_LEAVE, GM_SOUND_FLAGS);
    }
}

// The record behind GM_MSG_ERROR_TEXT. GmViewProc casts the message pointer straight to it, so the
// order and types of the members must match what the sender passes.
struct ChatLine {
    uint32_t kind;
    const char16_t* text;
};

// Shows one error line at a time. Messages of another kind or without text return before anything
// on screen is touched.
void ErrorText(uint32_t view, const ChatLine* line) {
    if (!line || line->kind != GM_ERROR_KIND || !line->text)
        return;
    // The old text and its timer go together. A timer left running would fade the new text after
    // whatever was left of the old one's 1.5 seconds.
    GmViewDestroyChildren(view, GM_CONTROL_ERROR_TEXT);
    FrameKillTimer(view, GM_TIMER_ERROR_TEXT);
    const uint32_t text = FrameCreate(view, GM_ERROR_STYLES, GM_CONTROL_ERROR_TEXT, CtlTextProc, nullptr, u"TxtError");
    FrameSetDepthLayer(text, 1);
    FrameSetTextStyle(text, GM_ERROR_TEXT_STYLE);
    // The text control takes its colour by value in the message word.
    FrameSendMessage(text, 74, (void*)(uintptr_t)GM_ERROR_COLOUR, nullptr);
    CtlTextSetCodedText(text, line->text);
    PlayFile(GM_SOUND_ERROR, 0);
    // Timer starts the fade when this runs out.
    FrameSetTimer(view, GM_TIMER_ERROR_TEXT, GM_ERROR_FADE_SECONDS);
    FrameFormOpen(view, u"GmView-Popup");
}

// Keeps the state word in step with a preference changed during play. Preferences not handled here
// go on to the hub.
void PrefFlagChanged(const PrefUiMsg* changed) {
    if (!changed)
        return;
    // Sets or clears one bit and leaves the others as they are.
    const auto follow = [&](uint32_t bit, bool set) { s_view.state = set ? s_view.state | bit : s_view.state & ~bit; };
    switch (changed->pref) {
        case GM_PREF_CLICK_ACTS:
            // Inverted as in ResetState: a value of 0 sets GM_VIEW_CLICK_SELECTS_ONLY.
            follow(GM_VIEW_CLICK_SELECTS_ONLY, !changed->value);
            break;
        case GM_PREF_CLICK_MOVES:
            follow(GM_VIEW_NO_CLICK_MOVE, !changed->value);
            break;
        case GM_PREF_LABELS_NEAR:
            follow(GM_VIEW_LABELS_NEAR, changed->value != 0);
            // The agent views hold a mask of their own, so changing the state bit alone would not
            // show until the next time the mask is applied.
            ApplyLabelMask();
            break;
        case GM_PREF_LABELS_ALL:
            follow(GM_VIEW_LABELS_ALL, changed->value != 0);
            ApplyLabelMask();
            break;
        case GM_PREF_DOUBLE_TAP:
            GmWalkSetDoubleTap(changed->value);
            break;
        default:
            GmViewHubOnUiMessage(s_view.frame, UI_MSG_PREF_FLAG, (void*)changed, nullptr);
            break;
    }
}

// The party window is shown exactly when its show byte is 0.
void ShowPartyByByte(uint32_t view) {
    // Does nothing without a window. The byte keeps its value, and GmViewShowParty applies it when
    // it makes one.
    if (const uint32_t party = FrameGetChild(view, GM_CONTROL_PARTY_MAIN))
        FrameShow(party, s_view.show[GM_CONTROL_PARTY_MAIN] == 0);
}

// Changes the byte only, and only the logic bit. Callers follow it with ShowPartyByByte to bring
// the window into line.
void SetPartyLogicBit(bool hidden) {
    const uint8_t bit = 1u << GM_SHOW_LOGIC;
    s_view.show[GM_CONTROL_PARTY_MAIN] = hidden ? (uint8_t)(s_view.show[GM_CONTROL_PARTY_MAIN] | bit)
                                                : (uint8_t)(s_view.show[GM_CONTROL_PARTY_MAIN] & ~bit);
}

void ShowSpawnedParties(uint32_t view, bool shown) {
    // Walks the children one by one because several can carry this same code, and a lookup by code
    // would not list them all.
    for (uint32_t child = FrameGetRelative(view, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_REL_NEXT, child))
        if (FrameGetCode(child) == GM_CONTROL_PARTY_SPAWNED)
            FrameShow(child, shown);
}

// Stops at the first match. GmViewToggleParty uses the answer to decide whether to ask for the
// main party window.
bool AnySpawnedParty(uint32_t view) {
    for (uint32_t child = FrameGetRelative(view, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_REL_NEXT, child))
        if (FrameGetCode(child) == GM_CONTROL_PARTY_SPAWNED)
            return true;
    return false;
}

// Players: the members of the party the message names are remembered as met, and the
// window is made anew.
void PartyPlayers(uint32_t view, const uint32_t* record) {
    // Without a record nobody is remembered, but the window is still rebuilt below.
    if (record) {
        const uint32_t party = *record;
        const GmApiSources* sources = GmApiGetSources();
        const uint32_t controlled = sources->controlledAgent();
        const uint32_t count = PartyCliGetMemberCount(party);
        for (uint32_t i = 0; i < count; ++i) {
            const PartyPlayer* member = PartyCliGetMember(party, i);
            if (!member)
                continue;
            const uint32_t agent = sources->playerAgent(member->playerId);
            // Leaves out members without an agent, members whose agent is not present here and the
            // player's own character.
            if (agent && sources->agentExists(agent) && agent != controlled)
                GmViewRememberPerson(member->playerId, 3);
        }
    }
    // Closing first is what makes it new: if a window is already there, the second call would only
    // activate it.
    GmViewShowParty(view, false);
    GmViewShowParty(view, true);
    GmViewGetSeams()->heroCommandersRefresh();
}

void PartyObservers(uint32_t view) {
    GmViewShowParty(view, false);
    GmViewShowParty(view, true);
    // The preference is the saved answer to shown, the bit means hidden, hence the negation. The
    // rebuilt window is brought into line by the next call.
    SetPartyLogicBit(!PrefGetFlag(GM_PREF_OBSERVER_PARTY_SHOWN));
    ShowPartyByByte(view);
    GmViewShowDialog(view, GM_DIALOG_ROW_MAP_WINDOW, true, nullptr);
}

void PartyState(uint32_t view, const uint32_t* record) {
    // The message counts only in an outpost whose mission carries the flag; elsewhere it leaves
    // the logic bit alone.
    if (!record || !InOutpost() || !(s_view.row.flags & GM_MISSION_FLAG_PARTY_STATE))
        return;
    // A nonzero word hides the party window and 0 lifts that reason.
    SetPartyLogicBit(*record != 0);
    ShowPartyByByte(view);
}

// The account promotion popup (child 270): kind 0 centred, the others in the lower left.
void Promotion(uint32_t view, uint32_t kind, const void* record) {
    // A new promotion replaces the one on screen, whatever its kind.
    GmViewDestroyChildren(view, GM_CONTROL_PROMOTION);
    // On the stack and passed by address, so the popup's procedure has to read it during creation.
    const GmPromotionMsg create = {kind, (const uint32_t*)record};
    const uint32_t popup = FrameCreate(view, kind == 0 ? 0x330 : 0x320, GM_CONTROL_PROMOTION,
                                       GmViewGetSeams()->childProc(u"Promotion", GM_CONTROL_PROMOTION),
                                       (void*)&create, nullptr);
    FrameSetMouseFlags(popup, GM_PROMOTION_MOUSE_FLAGS, 0);
    FrameSubclass(popup, UiCtlHintProc, kind == 0 ? 4 : 5);
    FrameFadeOpacity(popup, 0.0f, 1.0f, GM_PROMOTION_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    // Uses the size from the last resize. At 1024 by 768, kind 0 lands at (337, 320) and the other
    // kinds at (25, 570).
    const float width = s_view.size[0], height = s_view.size[1];
    if (kind == 0)
        FrameSetPos(popup,
                    FrameVec2{(width - GM_PROMOTION_CENTRED_WIDTH) / 2, (height - GM_PROMOTION_CENTRED_HEIGHT) / 2});
    else
        FrameSetPos(popup, FrameVec2{GM_PROMOTION_CORNER_X, height - GM_PROMOTION_CORNER_TOP});
}

// Fills the asker's record with pointers into static data. Nothing is to be freed, and the flags
// are written again at each query.
void AnswerQuery(uint32_t view, UiFloatingWindows* answer) {
    ASSERTMSG(answer, "create");
    if (!answer)
        return;
    const CustomizeList* list = Customize();
    // Turns the always-shown table into the asker's own flag: a window the player cannot hide is
    // marked as not listed.
    for (unsigned i = 0; i < list->codeCount; ++i)
        s_view.customizeFlags[i] = list->always[i] ? UI_FLOATING_NOT_LISTED : 0;
    answer->gameView = view;
    answer->count = list->codeCount;
    answer->childCodes = list->codes;
    answer->flags = s_view.customizeFlags;
    answer->prefs = list->prefs;
    answer->firstFreeCode = GM_VIEW_FIRST_FREE_CODE;
}

// Finds the window a changed preference belongs to and places it again. A preference of the other
// role's list matches nothing and is ignored.
void PrefWindowChanged(uint32_t view, const PrefUiWindowMsg* changed) {
    if (!changed)
        return;
    const CustomizeList* list = Customize();
    // Counts down with an unsigned index: the test happens before the decrement, so the loop ends
    // at 0 without wrapping. Each preference occurs once in a list, so the direction does not
    // affect the result.
    for (unsigned i = list->codeCount; i-- > 0;) {
        if (list->prefs[i] == changed->pref) {
            GmViewApplyCustomize(view, i);
            return;
        }
    }
}

// ---- the frame: update, tick, rendering and hover ------------------------------------------------------
constexpr uint32_t GM_FLUSH_MS_DEFAULT = 16;
constexpr float GM_FRUSTUM_LIMIT = 1e6f;
constexpr uint32_t GM_PERSPECTIVE_FLAGS = 2; // the fov spans the screen's height
// The up direction given to the look-at and to the map update: height grows towards negative z.
const float s_up[3] = {0, 0, -1};

// Before the camera has a view its eye equals its target, and nothing is handed on.
bool CameraHasView() {
    // An exact comparison is enough, since the question is whether the two points were ever set
    // apart, not how far.
    return s_camera.eye[0] != s_camera.target[0] || s_camera.eye[1] != s_camera.target[1] ||
           s_camera.eye[2] != s_camera.target[2];
}

// The first half of a frame's work: downloads, text and outgoing messages, then the camera, then
// what depends on the camera.
void Update(uint32_t view, const FrameMsgUpdate* update) {
    const float seconds = update->smoothedElapsed;
    s_frameProcs.download();
    // Seconds to whole milliseconds, rounded and not cut: 0.0166 s becomes 17, not 16.
    s_frameProcs.textUpdate((uint32_t)std::lround(seconds * 1000.0f));
    s_frameProcs.textRecycle();
    // The server's named value decides how often queued messages go out, with 16 as the fallback.
    s_frameProcs.flush(MissionCliGetNamedValue("MsgQueueFlushMs", GM_FLUSH_MS_DEFAULT));
    // Writes s_camera in place, so every line after this one sees this frame's camera and every
    // line before it last frame's.
    s_frameProcs.camUpdate(seconds, s_camera.eye, s_camera.target, &s_camera.fov);
    // A camera without a view yet (no agent to follow) has no perspective to give.
    if (CameraHasView())
        s_frameProcs.setCamera(view, s_camera.eye, s_camera.target, s_camera.fov);
    // Called even without a view, unlike the perspective above.
    s_frameProcs.avSetEye(s_camera.eye, s_camera.target);
    GmViewGetSeams()->atAvoidUpdate(seconds);
    s_frameProcs.personUpdate(seconds);
    // The sender may leave out the answer buffer. When present it takes two words, a random number
    // and 0.
    if (update->param) {
        update->param[0] = RandomGet();
        update->param[1] = 0;
    }
}

void Tick(const FrameMsgTick* tick) {
    const float seconds = tick->smoothedElapsed;
    // StickInput stores an observer's stick position too, but without this update it has no
    // effect.
    if (!s_view.observer)
        GmWalkUpdate(seconds);
    s_frameProcs.avUpdate(seconds);
    // Mission progress gets the raw time, while walking, the agent views and the attempts counter
    // get the smoothed one.
    s_frameProcs.missionTick(tick->rawElapsed);
    // Clamped at 0: with 0.5 left and a tick of 0.7 s the result is 0, not -0.2.
    s_view.actionAttempts = std::max(0.0f, s_view.actionAttempts - seconds);
}

// The cursor art over an agent: hostile characters have their own.
uint32_t CursorArtFor(uint32_t agent) {
    // No agent means no art, and Hover then clears the cursor.
    if (!agent)
        return 0;
    // The type is tested first, so allegiance is asked only of characters.
    if (s_frameProcs.agentType(agent) == GM_AGENT_TYPE_CHARACTER &&
        s_frameProcs.allegiance(agent) == GM_ALLEGIANCE_HOSTILE)
        return GM_CURSOR_HOSTILE;
    return GM_CURSOR_AGENT;
}

// Keeps the hover mark and the cursor in step with what lies under the mouse. It runs from Render,
// once per rendered frame.
void Hover(uint32_t view) {
    // During a cinematic the cursor is cleared on every frame, and the remembered art with it, so
    // the first pick afterwards sets the cursor anew.
    if (s_frameProcs.cinematic()) {
        s_frameProcs.cursorClear(view);
        s_view.cursorArt = 0;
        return;
    }
    // Lets through counts 0, 4, 8 and so on. The counter advances before the tests below, and its
    // wrap at 2^32 keeps the rhythm, since that is a multiple of 4.
    if (s_view.hoverFrame++ & 3)
        return;
    // Without the move record's flag there is no pick, and the hover and the cursor stay.
    if (!(s_view.state & GM_VIEW_BUTTON_HELD))
        return;
    const float point[2] = {s_view.mouse.x, s_view.mouse.y};
    const uint32_t agent =
        s_frameProcs.pick(s_view.observer ? GM_HOVER_FILTER_OBSERVER : GM_HOVER_FILTER_PLAYER, point);
    const bool held = s_frameProcs.buttonHeld(0) || s_frameProcs.buttonHeld(1) || s_frameProcs.buttonHeld(2);
    // The hover mark changes only after the mouse has really moved, with hovering not switched off
    // and no button down. The cursor art below follows the pick regardless.
    if ((s_view.state & GM_VIEW_MOUSE_MOVED) && !(s_view.state & GM_VIEW_HOVER_OFF) && !held)
        s_frameProcs.setHover(agent);
    // The art chosen is remembered rather than the agent's type, so that a hostile
    // character followed by a friendly one changes the cursor too.
    const uint32_t art = CursorArtFor(agent);
    // Spares the file lookup in cursorSet when the art is the one already shown.
    if (art == s_view.cursorArt)
        return;
    s_view.cursorArt = art;
    if (art)
        s_frameProcs.cursorSet(view, art);
    else
        s_frameProcs.cursorClear(view);
}

// The world is not drawn while the world map, fully open and itself shown, covers the
// screen, nor while a view made inside a cinematic waits for the cinematic to begin.
bool PostPassSkipped() {
    if (s_view.state & GM_VIEW_IN_CINEMATIC)
        return true;
    // Both parts are needed: the state bit says the map finished opening, and its show byte says
    // nothing is hiding the map itself at the moment.
    return (s_view.state & GM_VIEW_WORLD_MAP_SHOWN) && s_view.show[GM_CONTROL_WORLD_MAP] == 0;
}

// The second half of the frame: advance the models, update the map, collect what is to be drawn,
// run the hover pick, then draw. Collecting goes on even when the drawing is skipped.
void Render(uint32_t view, const FrameMsgRendered* rendered) {
    const float seconds = rendered->renderElapsed;
    s_frameProcs.modelAdvance(seconds);
    // Filled by the map update and passed to the model view on the next line, so these two calls
    // cannot change places.
    float direction[3] = {0, 0, 0};
    s_frameProcs.mapUpdate(seconds, s_camera.eye, s_camera.target, s_up, direction);
    s_frameProcs.modelViewSet(s_camera.eye, direction);
    // Emptied before collecting, because the collectors add to the lists. Setting the count to 0
    // keeps the storage from earlier frames.
    ArraySetCount(&s_models, 0);
    ArraySetCount(&s_extra, 0);
    s_frameProcs.avCollect(seconds, &s_models);
    Hover(view);
    // A null list tells both the map and the post pass that this mission uses no scene buffers.
    TArray<HGrModel>* buffers = (s_view.state & GM_VIEW_SCENE_BUFFERS) ? &s_extra : nullptr;
    int clear = 0;
    uint32_t clearColor = 0;
    s_frameProcs.mapCollect(seconds, &s_models, buffers, &clear, &clearColor);
    if (!PostPassSkipped())
        s_frameProcs.postRender(&s_models, buffers, (uint32_t)clear, clearColor);
    // Copies the post pass's condition into the state word on each frame, so other modules can
    // read it there.
    if (s_frameProcs.postEnabled())
        s_view.state |= GM_VIEW_POST_EFFECT;
    else
        s_view.state &= ~GM_VIEW_POST_EFFECT;
    s_frameProcs.deviceFlush();
    // The models belong to the map and the views; the lists only borrowed them.
    ArraySetCount(&s_models, 0);
    // Emptied at the end too, so no pointer to a model that may be gone by the next frame stays in
    // the lists.
    ArraySetCount(&s_extra, 0);
}

// The sticks: the right one turns the camera at a rate, the left one walks (an
// observer's walking never moves anyone).
void StickInput(const EventPadAxes* axes) {
    GmCamSetRotationRate(axes->rightX, axes->rightY);
    const float stick[2] = {axes->leftX, axes->leftY};
    GmWalkSetStick(stick);
}

// The mouse moved while looking: the movement arrives as a share of the window, the
// camera turns by pixels (downward positive); the held buttons say how it turns.
void LookInput(const FrameMsgMouse* motion) {
    // Zero to begin with, so the turn is 0 if no size is filled in.
    EventOsSize size = {0, 0};
    EventOsGetClientSize(&size);
    // In a window of 800 by 600 a movement of (0.01, 0.02) becomes 8 pixels across and -12 down.
    // The sign flips because the incoming y grows upwards.
    const float delta[2] = {motion->point.x * (float)size.width, -motion->point.y * (float)size.height};
    GmCamRotate(motion->buttonState, delta);
}

// The mouse buttons (players only).
void WalkInput(uint32_t msgId, const void* msg) {
    // The left button is not in the mask; its press reaches walking through selection instead.
    constexpr uint32_t kOtherButtons = GM_WALK_MOUSE_MIDDLE | GM_WALK_MOUSE_RIGHT;
    // GmViewProc calls this for either role, and an observer has nothing to steer.
    if (s_view.observer)
        return;
    const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
    // The cinematic test applies to presses alone. A release still passes during a cinematic, so a
    // button pressed before it does not stay held for walking.
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        // A press on the ground walks there through selection's click (GmViewSelect.cpp).
        if (s_frameProcs.cinematic())
            return;
        GmWalkSetButtons(mouse->buttonState & kOtherButtons, true);
        return;
    }
    // Button 0 is the one missing from the mask above, so its release gets a call of its own.
    if (mouse->button == 0)
        GmWalkMouseUp();
    GmWalkSetButtons(mouse->buttonState & kOtherButtons, false);
}

// Stores the position for Hover and sets the bits that Hover tests.
void MouseMoved(const FrameMsgMouse* move) {
    // A message that repeats the old position does not count as movement. The comparison must come
    // before the new position is stored.
    if (move->point.x != s_view.mouse.x || move->point.y != s_view.mouse.y)
        s_view.state |= GM_VIEW_MOUSE_MOVED;
    s_view.mouse = move->point;
    // Follows the record's button field on each move. While this bit is clear, Hover makes no
    // pick.
    if (move->button)
        s_view.state |= GM_VIEW_BUTTON_HELD;
    else
        s_view.state &= ~GM_VIEW_BUTTON_HELD;
    // Dropped on each move message, whether the position changed or not.
    s_view.state &= ~0x200u;
    if (!s_view.observer) {
        const float point[2] = {move->point.x, move->point.y};
        GmWalkSetPointer(point);
    }
}

} // namespace

// The view's message procedure. A case that ends in return 0 keeps the message to itself; one that
// ends in break also lets FrameDefProc handle it. The record is cast by message id, and most cases
// test it for null first.
int32_t GmViewProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t view = hdr->frameId;
    // Every handler sees the current camera.
    if (view && CameraHasView())
        GmViewSetCamera(view, s_camera.eye, s_camera.target, s_camera.fov);
    // The dialogs see every message first and can keep it from the switch below.
    if (view && GmViewDialogsOnUiMessage(view, hdr->msgId, msg, result))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_UPDATE:
            if (msg)
                Update(view, (const FrameMsgUpdate*)msg);
            break;
        case FRAME_MSG_TICK:
            if (msg)
                Tick((const FrameMsgTick*)msg);
            break;
        case FRAME_MSG_KEY_REMAP:
            GmViewDialogsKeyRemap(view);
            break;
        case FRAME_MSG_RENDERED:
            if (msg)
                Render(view, (const FrameMsgRendered*)msg);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            if (msg)
                MouseMoved((const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_GET_CLASS: {
            // Added to the class's styles with an or, so styles already in the word remain.
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->styles |= FRAME_STYLE_MOUSE_NORMALIZED;
            return 0;
        }
        case FRAME_MSG_CREATE:
            // The message points to the creation parameter, and that parameter's pointer value is
            // itself the flags word. Without a message the flags are 0, which means no cinematic.
            Setup(view, msg ? (uintptr_t) * (void* const*)msg : 0);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(view);
            break;
        case FRAME_MSG_SIZE:
            if (msg)
                Resize(view, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_TIMER:
            if (msg)
                Timer(view, ((const FrameMsgTimer*)msg)->code);
            break;
        case GM_MSG_AGENT_PARTY_MARK:
            if (msg) {
                // Agents that belong to no player answer 0 and get no mark.
                const uint32_t player = GmApiGetSources()->agentPlayer(*(const uint32_t*)msg);
                if (player)
                    GmViewPartyMark(view, player);
            }
            return 0;
        case GM_MSG_PROMOTION_FIRST:
        case GM_MSG_PROMOTION_FIRST + 1:
        case GM_MSG_PROMOTION_LAST:
            // The distance from the first id is the kind: 0x10000144 gives 0 and 0x10000146 gives
            // 2.
            Promotion(view, hdr->msgId - GM_MSG_PROMOTION_FIRST, msg);
            return 0;
        case GM_MSG_PARTY_PLAYERS:
            PartyPlayers(view, (const uint32_t*)msg);
            return 0;
        case GM_MSG_PARTY_OBSERVERS:
            PartyObservers(view);
            return 0;
        case GM_MSG_PARTY_STATE:
            PartyState(view, (const uint32_t*)msg);
            return 0;
        case GM_MSG_ERROR_TEXT:
            ErrorText(view, (const ChatLine*)msg);
            return 0;
        case GM_MSG_ORBIT_BEGIN:
        case GM_MSG_ORBIT_END:
            Orbit(view, hdr->msgId == GM_MSG_ORBIT_BEGIN);
            return 0;
        case UI_MSG_PREF_FLAG:
            PrefFlagChanged((const PrefUiMsg*)msg);
            return 0;
        case GM_MSG_PLAYER_PARTY_MARK:
            if (msg)
                GmViewPartyMark(view, *(const uint32_t*)msg);
            return 0;
        case GM_MSG_CHAR_CONTROL_GAINED:
            // Here the message word is the player number itself, not a pointer to it as in the
            // case above, so it is converted and not dereferenced.
            GmWalkSetPlayer((uint32_t)(uintptr_t)msg);
            return 0;
        case FRAME_MSG_KEY_COMMAND:
            GmViewKeyPressed(view, (const FrameMsgKey*)msg, s_view.observer);
            break;
        case FRAME_MSG_KEY_RELEASE:
            GmViewKeyReleased(view, (const FrameMsgKey*)msg, s_view.observer);
            break;
        case FRAME_MSG_GAMEPAD_INPUT:
            if (msg)
                StickInput((const EventPadAxes*)msg);
            break;
        case FRAME_MSG_MOUSE_MOTION:
            if (msg)
                LookInput((const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
            // The click handler goes first, and walking hears of the button only when that handler
            // returns true.
            if (msg && GmViewMouseInput(view, hdr->msgId, (const FrameMsgMouse*)msg))
                WalkInput(hdr->msgId, msg);
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            GmViewMouseInput(view, hdr->msgId, (const FrameMsgMouse*)msg);
            break;
        case GM_MSG_CONTROLLED_AGENT:
            if (msg) {
                GmCamSetAgent(*(const uint32_t*)msg);
                // Control may come after the setup handed the heads-up windows no agent.
                SendAgent(view, *(const uint32_t*)msg);
            }
            return 0;
        case GM_MSG_CINEMATIC_BEGIN:
            CinematicBegin(view);
            return 0;
        case GM_MSG_CINEMATIC_END:
            CinematicEnd(view);
            return 0;
        case UI_MSG_PREF_WINDOW:
            PrefWindowChanged(view, (const PrefUiWindowMsg*)msg);
            return 0;
        case UI_MSG_QUERY_FLOATING_WINDOWS:
            AnswerQuery(view, (UiFloatingWindows*)msg);
            return 0;
        case UI_MSG_ITEM_310: {
            // The server opened a book {item, sound file}: the book window comes on demand.
            uint32_t book = FrameGetChild(view, GM_CONTROL_BOOK);
            if (!book)
                book = FrameCreate(view, FRAME_STYLE_POPUP, GM_CONTROL_BOOK, BkMainProc, nullptr, u"Book");
            if (book && msg)
                FrameSendMessage(book, BK_MSG_OPEN, msg, nullptr);
            return 0;
        }
        default:
            // Selection is asked before the hub, so a message it takes does not reach the hub.
            if (GmViewSelectOnUiMessage(view, hdr->msgId, msg))
                return 0;
            // Notifications from child controls have a record of their own and go to a separate
            // hub entry; the other messages go to the general one.
            if (hdr->msgId == FRAME_MSG_NOTIFY ? GmViewHubOnNotify(view, (const FrameMsgNotify*)msg)
                                               : GmViewHubOnUiMessage(view, hdr->msgId, msg, result))
                return 0;
            break;
    }
    // Without a frame there is nothing for the default procedure to act on.
    return view ? FrameDefProc(hdr, msg, result) : 0;
}

// Adds or removes one reason for hiding a child and returns the child's id, 0 if it does not
// exist. With reasons 1 and 2 set the byte is 6; removing reason 1 leaves 4, still hidden;
// removing reason 2 gives 0 and shows it.
uint32_t GmViewSetChildShown(uint32_t view, uint32_t code, bool shown, uint32_t showType) {
    ASSERTMSG(code < GM_CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERTMSG(showType < GM_SHOW_TYPES, "showType < SHOW_TYPES");
    // Repeats the assertions as a test, because either value out of range would write outside the
    // array or shift past the byte.
    if (code >= GM_CONTROL_DIRECTLY_MAPPED_TERM || showType >= GM_SHOW_TYPES)
        return 0;
    const uint8_t bit = (uint8_t)(1u << showType);
    if (shown)
        s_view.show[code] &= (uint8_t)~bit;
    else
        s_view.show[code] |= bit;
    // The byte has changed by now even if no child is found, so the reason is on record for
    // whoever reads the byte later.
    const uint32_t child = FrameGetChild(view, (int32_t)code);
    if (child)
        FrameShow(child, s_view.show[code] == 0);
    return child;
}

// Applies one reason to a whole range of codes, both ends included. Codes without a child only
// have their byte updated.
void GmViewSetChildrenShown(uint32_t view, uint32_t showType, bool shown) {
    uint32_t first = GM_FIRST_WORLD_MAP_CODE, last = GM_LAST_WORLD_MAP_CODE;
    switch (showType) {
        case GM_SHOW_CINEMATIC:
            first = GM_FIRST_CINEMATIC_CODE;
            last = GM_CONTROL_DIRECTLY_MAPPED_TERM - 1;
            break;
        case GM_SHOW_WORLD_MAP:
            break;
        default:
            ErrAssertFailed("No valid case for switch variable '\"\"'", __FILE__, __LINE__);
            break;
    }
    for (uint32_t code = first; code <= last; ++code)
        GmViewSetChildShown(view, code, shown, showType);
    // An observer can have several spawned party windows under one code. They have no bytes of
    // their own here and follow the main party window's byte, read after the loop has updated it.
    if (!s_view.observer)
        return;
    const bool partyShown = s_view.show[GM_CONTROL_PARTY_MAIN] == 0;
    for (uint32_t child = FrameGetRelative(view, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_REL_NEXT, child))
        if (FrameGetCode(child) == GM_CONTROL_PARTY_SPAWNED)
            FrameShow(child, partyShown);
}

// Places one customisable window and sets or clears the player's reason for hiding it. Without the
// child it changes nothing, not even the show byte.
void GmViewApplyCustomize(uint32_t view, unsigned index) {
    const CustomizeList* list = Customize();
    ASSERTMSG(index < list->codeCount, "customizeIndex < create.codeCount");
    if (index >= list->codeCount)
        return;
    const int32_t code = list->codes[index];
    const uint32_t child = FrameGetChild(view, code);
    if (!child)
        return;
    // Placed as the floating windows are: a record without a place of its own (a window
    // saved hidden, whose form anchor the account blob drops) leaves it to its form.
    GmViewRestoreDialogRect(child, true, true, list->prefs[index]);
    // Zeroed first, so a preference that fills in nothing reads as not open.
    PrefWindow window = {};
    PrefGetWindow(list->prefs[index], &window);
    // Touches the customisation bit only, so a window the player wants stays hidden during a
    // cinematic. Code 110 has its always flag set and is wanted whatever its saved flags say.
    GmViewSetChildShown(view, (uint32_t)code, list->always[index] || (window.flags & GM_WINDOW_OPEN),
                        GM_SHOW_CUSTOMIZE);
}

// The number of valid indices for GmViewApplyCustomize and GmViewGetCustomizeCode, 26 for a player
// and 9 for an observer.
unsigned GmViewGetCustomizeCount() {
    return Customize()->codeCount;
}

int32_t GmViewGetCustomizeCode(unsigned index) {
    const CustomizeList* list = Customize();
    ASSERTMSG(index < list->codeCount, "customizeIndex < create.codeCount");
    // -1 marks an index past the end.
    return index < list->codeCount ? list->codes[index] : -1;
}

// Both are 0 before the first size message and again after the view is destroyed.
void GmViewGetSize(float size[2]) {
    size[0] = s_view.size[0];
    size[1] = s_view.size[1];
}

uint8_t GmViewGetShowByte(uint32_t code) {
    ASSERTMSG(code < GM_CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    // A code outside the range reads as 0, the value of a child that nothing hides.
    return code < GM_CONTROL_DIRECTLY_MAPPED_TERM ? s_view.show[code] : 0;
}

// The wide words need the preference, a map that is not an outpost and the mission's flag
// together. Both contain the bits of the plain 0x404, and the player's has 0x2000000 more than the
// observer's.
uint32_t GmViewAgentFilterWord(bool wide) {
    if (wide && !InOutpost() && (s_view.row.flags & GM_MISSION_FLAG_WIDE_FILTER))
        return s_view.observer ? GM_AGENT_FILTER_WIDE_OBSERVER : GM_AGENT_FILTER_WIDE_PLAYER;
    return GM_AGENT_FILTER;
}

uint32_t GmViewGetState() {
    return s_view.state;
}

// For callers that change the label bits through GmViewSetStateBits, which does not update the
// mask itself.
void GmViewApplyLabelMask() {
    ApplyLabelMask();
}

void GmViewSetStateBits(uint32_t set, uint32_t clear) {
    // Clears first and sets second, so a bit named in both words ends up set.
    s_view.state = (s_view.state & ~clear) | set;
}

uint32_t GmViewGetDestroyTimeBase() {
    return s_view.destroyTimeBase;
}

void GmViewSetDestroyTimeBase(uint32_t ms) {
    s_view.destroyTimeBase = ms;
}

// Forms a child code from the start of a range and a key. The first half of the assertion catches
// a sum that wrapped round. The code is returned in any case, so keys from outside must be checked
// by the caller, as GmViewPartyMark does.
uint32_t GmViewCheckCode(uint32_t rangeBegin, uint32_t key) {
    const uint32_t code = rangeBegin + key;
    ASSERTMSG(code >= rangeBegin && code < rangeBegin + GM_CODE_RANGE,
              "code >= rangeBegin && code < rangeBegin + 0x01000000");
    return code;
}

// Removes every child with the code, also when there are several. The loop relies on a destroyed
// child no longer being found by the next lookup.
void GmViewDestroyChildren(uint32_t view, int32_t code) {
    while (const uint32_t child = FrameGetChild(view, code))
        FrameDestroy(child);
}

// Removes at most one child and tells whether there was one.
bool GmViewDestroyChild(uint32_t view, int32_t code) {
    const uint32_t child = FrameGetChild(view, code);
    if (!child)
        return false;
    FrameDestroy(child);
    return true;
}

// Opens or closes the world map in stages kept in its user value. Reversing half way works in both
// directions: a closing map is reused, and an opening one has its timer stopped.
void GmViewShowWorldMap(uint32_t view, bool show) {
    uint32_t worldMap = FrameGetChild(view, GM_CONTROL_WORLD_MAP);
    if (show) {
        // A map that is opening or open is left as it is, so the fade does not start again.
        if (worldMap && FrameGetUserValue(worldMap) != GM_WORLD_MAP_CLOSING)
            return;
        if (!worldMap) {
            // Stays 0 when the home mission is outside the table or has no row. The number is
            // passed by value in the creation pointer.
            uint32_t world = 0;
            const uint32_t home = MissionCliGetHomeMissionId();
            if (home < MISSIONS)
                if (const ConstMissionClientData* row = GmApiGetSources()->mission(home))
                    world = row->mapType;
            worldMap = FrameCreate(view, 0xa0, GM_CONTROL_WORLD_MAP,
                                   GmViewGetSeams()->childProc(u"WorldMap", GM_CONTROL_WORLD_MAP),
                                   (void*)(uintptr_t)world, nullptr);
            // Starts invisible, so the map does not flash at full opacity before the fade begins.
            FrameSetOpacity(worldMap, 0.0f);
        }
        FrameSetUserValue(worldMap, GM_WORLD_MAP_OPENING);
        FrameFadeOpacity(worldMap, 0.0f, 1.0f, GM_WORLD_MAP_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        // When it fires, Timer marks the map open and hides the children beneath it.
        FrameSetTimer(view, GM_TIMER_WORLD_MAP, GM_WORLD_MAP_FADE_SECONDS);
        uint32_t open = 1;
        FrameSendMessage(worldMap, FRAME_MSG_EX, &open, nullptr);
        return;
    }
    if (!worldMap)
        return;
    const uint32_t state = FrameGetUserValue(worldMap);
    // The children were not hidden yet, so there is nothing to show again. The timer must go, or
    // it would mark the closing map as open and hide them.
    if (state == GM_WORLD_MAP_OPENING) {
        FrameKillTimer(view, GM_TIMER_WORLD_MAP);
    } else if (state == GM_WORLD_MAP_OPEN) {
        // Only a map that had reached the open stage hid the children, so only this case lifts
        // that reason.
        s_view.state &= ~GM_VIEW_WORLD_MAP_SHOWN;
        GmViewSetChildrenShown(view, GM_SHOW_WORLD_MAP, true);
    }
    uint32_t open = 0;
    FrameSendMessage(worldMap, FRAME_MSG_EX, &open, nullptr);
    // Lets a later request to show the map recognise this frame and fade it in again instead of
    // creating a second one.
    FrameSetUserValue(worldMap, GM_WORLD_MAP_CLOSING);
    FrameFadeOpacity(worldMap, 1.0f, 0.0f, GM_WORLD_MAP_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

// A map on its way out is brought back; one that is opening or open is closed.
void GmViewToggleWorldMap(uint32_t view) {
    const uint32_t worldMap = FrameGetChild(view, GM_CONTROL_WORLD_MAP);
    if (!worldMap) {
        GmViewShowWorldMap(view, true);
        return;
    }
    switch (FrameGetUserValue(worldMap)) {
        case GM_WORLD_MAP_CLOSING:
            GmViewShowWorldMap(view, true);
            break;
        case GM_WORLD_MAP_OPENING:
        case GM_WORLD_MAP_OPEN:
            GmViewShowWorldMap(view, false);
            break;
        default:
            ErrAssertFailed("No valid case for switch variable '\"\"'", __FILE__, __LINE__);
            GmViewShowWorldMap(view, true);
            break;
    }
}

// Brings one player's mark up to date: the old mark goes in any case, and a new one is made only
// if the party record still calls for it.
void GmViewPartyMark(uint32_t view, uint32_t playerNumber) {
    if (!PartyMarksShown())
        return;
    const GmApiSources* sources = GmApiGetSources();
    const uint32_t agent = sources->playerAgent(playerNumber);
    // Tested before GmViewCheckCode, which treats such a value as our own mistake and asserts. Ids
    // from the server are logged and dropped instead.
    if (agent >= GM_CODE_RANGE) {
        // The agent id comes from the server; its code would land in the next range.
        LogMsg(LOG_ERROR, u"GmView: party mark of player %u: agent %u is outside the code range", playerNumber, agent);
        return;
    }
    const int32_t code = (int32_t)GmViewCheckCode(GM_CODE_PARTY, agent);
    // Has to come before the returns below, so that a player who no longer has a record loses the
    // mark.
    GmViewDestroyChildren(view, code);
    uint32_t words[2] = {};
    if (!agent || !sources->agentExists(agent) || !sources->partyRecord(playerNumber, words))
        return;
    // A mark is made only when the record's first word names this same player, and the player's
    // own character gets none.
    if (words[0] != playerNumber || playerNumber == sources->ownPlayer())
        return;
    // The record handed to the mark: the player, the second word and the colour. A second word of
    // 1 gives 0xFFFFFFFF, any other value 0xFF00FFFF.
    uint32_t record[3] = {playerNumber, words[1],
                          words[1] == 1 ? GM_PARTY_MARK_COLOUR_FIRST : GM_PARTY_MARK_COLOUR_OTHER};
    const uint32_t mark =
        FrameCreate(view, GM_PARTY_MARK_STYLES, code, GmViewGetSeams()->childProc(u"AtParty", code), record, nullptr);
    FrameSetDepthLayer(mark, GM_PARTY_MARK_DEPTH);
}

// Creates or destroys the main party window. Showing an existing one only activates it, so callers
// that want it rebuilt close it first.
void GmViewShowParty(uint32_t view, bool show) {
    if (!show) {
        GmViewDestroyChild(view, GM_CONTROL_PARTY_MAIN);
        return;
    }
    // An observer needs observed parties and a player a party of their own; otherwise the request
    // is dropped without a window.
    const bool available = s_view.observer ? GmViewGetSeams()->observedParties() : GmApiGetSources()->ownParty() != 0;
    if (!available)
        return;
    if (const uint32_t party = FrameGetChild(view, GM_CONTROL_PARTY_MAIN)) {
        FrameActivate(party);
        return;
    }
    const uint32_t party = FrameCreate(view, GM_PARTY_STYLES, GM_CONTROL_PARTY_MAIN,
                                       GmViewGetSeams()->childProc(u"Party", GM_CONTROL_PARTY_MAIN), nullptr, u"Party");
    // The reasons may have been recorded while the window did not exist, so a new window must take
    // them over here.
    if (s_view.show[GM_CONTROL_PARTY_MAIN])
        FrameShow(party, 0);
    if (FrameGetChild(view, GM_CONTROL_PARTY_HELPER)) {
        uint32_t one = 1;
        FrameSendMessage(party, 73, &one, nullptr);
    }
    // The form comes first and the saved position is set after it, so the saved one decides.
    FrameFormOpen(view, u"GmView-Party");
    PrefWindow window = {};
    PrefGetWindow(GM_PARTY_WINDOW_PREF, &window);
    FramePosition position;
    PrefWindowToPosition(&window, &position);
    FrameSetPosition(party, &position);
}

// Players and observers differ: a player's window is created and destroyed, an observer's is
// hidden through the logic bit and remembered in a preference.
void GmViewToggleParty(uint32_t view) {
    if (!s_view.observer) {
        const uint32_t party = FrameGetChild(view, GM_CONTROL_PARTY_MAIN);
        // Outside an outpost this opens or closes the window. In an outpost it only activates an
        // existing one and does not close it.
        if (!InOutpost())
            GmViewShowParty(view, party == 0);
        else if (party)
            FrameActivate(party);
        return;
    }
    // If the bit was set it is cleared, and the other way round; the other reasons in the byte are
    // left alone.
    SetPartyLogicBit(!(s_view.show[GM_CONTROL_PARTY_MAIN] & (1u << GM_SHOW_LOGIC)));
    ShowPartyByByte(view);
    // Taken after the change and from the whole byte. This value goes into the preference and to
    // the spawned windows.
    const bool shown = s_view.show[GM_CONTROL_PARTY_MAIN] == 0;
    PrefSetFlag(GM_PREF_OBSERVER_PARTY_SHOWN, shown ? 1 : 0);
    ShowSpawnedParties(view, shown);
    // With no spawned window to show, the main party window is created, or activated if it is
    // there.
    if (shown && !AnySpawnedParty(view))
        GmViewShowParty(view, true);
}

// Puts the camera into the view transform and the frame's perspective, then tests the result by
// projecting the corners of the visible volume back into the world.
void GmViewSetCamera(uint32_t view, const float eye[3], const float target[3], float fov) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, s_up);
    ASSERTMSG(fov != 0.0f, "fov != 0.0f");
    // During a cinematic, or with the old field of view asked for by parameter, the perspective
    // flags are 0, so the angle is not tied to the screen's height.
    const bool oldFov = s_frameProcs.cinematic() || ParamGetFlag(PARAM_FLAG_OLDFOV);
    FrameSetPerspective(view, fov, GM_VIEW_FAR, oldFov ? 0 : GM_PERSPECTIVE_FLAGS);
    float corners[8][3];
    bool valid = true;
    for (unsigned i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 the side, bit 1 the height, bit 2 the depth. For
        // i = 5 that is x = 1, y = -1, depth 1.
        GrTransformScreenToWorld(corners[i], (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (int)(i >> 2));
        // Written so that a coordinate that is not a number counts as outside too.
        for (float v : corners[i])
            valid = valid && v >= -GM_FRUSTUM_LIMIT && v <= GM_FRUSTUM_LIMIT;
    }
    if (valid)
        return;
    LogMsgAnsi(LOG_ERROR, "Invalid frustum:");
    LogMsgAnsi(LOG_ERROR, "Fov = %f", fov);
    LogMsgAnsi(LOG_ERROR, "Position = %f, %f, %f", eye[0], eye[1], eye[2]);
    LogMsgAnsi(LOG_ERROR, "Target = %f, %f, %f", target[0], target[1], target[2]);
    LogMsgAnsi(LOG_ERROR, "Fov = %f", fov);
    for (unsigned i = 0; i < 8; ++i)
        LogMsgAnsi(LOG_ERROR, "Point %u: %f, %f, %f", i, corners[i][0], corners[i][1], corners[i][2]);
    // A transform that failed the test is replaced by the identity, so later projections do not
    // work with it.
    GrTransformIdentity(GR_TRANSFORM_VIEW);
}

// Copies the camera of the last update. Eye equal to target means there is no view yet.
void GmViewGetCamera(float eye[3], float target[3], float* fov) {
    memcpy(eye, s_camera.eye, sizeof(s_camera.eye));
    memcpy(target, s_camera.target, sizeof(s_camera.target));
    *fov = s_camera.fov;
}

float GmViewGetActionAttempts() {
    return s_view.actionAttempts;
}

void GmViewSetActionAttempts(float attempts) {
    s_view.actionAttempts = attempts;
}

// Holds what GmViewSetNpcAgent stored last and is 0 at the start of each view.
uint32_t GmViewGetNpcAgent() {
    return s_view.npcAgent;
}

void GmViewSetNpcAgent(uint32_t agent) {
    s_view.npcAgent = agent;
}

// A null hero is ignored. Setup gives the same advice to the heroes it finds at map entry.
void GmViewAdviseHero(const CharCliHero* hero) {
    if (hero)
        AdviseHero(*hero);
}

// Copies all four words out. ResetState does not clear them, so a record set under one view can be
// read under the next.
void GmViewGetUpgradeRecord(uint32_t record[4]) {
    memcpy(record, s_view.upgrade, sizeof(s_view.upgrade));
}

void GmViewSetUpgradeRecord(const uint32_t record[4]) {
    memcpy(s_view.upgrade, record, sizeof(s_view.upgrade));
}

// Gives the live table, not a copy: an entry replaced through this pointer is used from the next
// call on, until GmViewFrameProcsReset.
GmViewFrameProcs* GmViewGetFrameProcs() {
    return &s_frameProcs;
}

void GmViewFrameProcsReset() {
    s_frameProcs = s_realFrameProcs;
}
