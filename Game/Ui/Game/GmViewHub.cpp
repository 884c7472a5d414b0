// GmViewHub: the game view's message hub. It turns the game layer's UI messages into
// interface changes (texts over agents, the queues of NPC lines, hints and notices, the
// screen effects, the camera's jitter and shake, the items' destruction, salvage and
// moves, the trade request, chat notices, the person notices of friends and guild
// members), answers the drops on the view and the drag over it, and carries out its
// children's notifications.
//
// Guarantees: a value that arrives from the server through the client modules (an agent
// id, an item id, a record's pointer, a feature number, a mode) is checked before use;
// one that fails is a log line with the check's text and the message changes nothing.
// A child a message must reach but the view lacks (an observer has no NPC dialogue or
// hint queue) is a log line too. Our own tables and codes stay assertions. The item
// destruction asks first while less than a minute has passed since its time base (map
// entry puts it 15 s back, a completed trade to now) or while a trade is open.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstAccount.h"
#include "Game/Friend/Friend.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmViewHubSeams.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Game/Ui/UiAccountFeature.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Game/Ui/UiIcon.h"
#include "Game/Ui/UiPlacementContainer.h"

#include <cmath>
#include <cstring>

namespace {

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// ---- the UI messages ------------------------------------------------------------------------
enum : uint32_t {
    MSG_FEATURE_NOTICE = 0x10000001,
    MSG_AGENT_VIEW_REMOVED = 0x10000008,
    MSG_AGENT_FLAGS = 0x10000009,
    MSG_NPC_LINE = 0x1000000c,
    MSG_FLOAT_TEXT = 0x1000000d,
    MSG_FLOAT_TEXT_END = 0x1000000e,
    MSG_NUMBER = 0x1000000f,
    MSG_NUMBER_END = 0x10000010,
    MSG_MODEL_TEXT = 0x10000011,
    MSG_MODEL_TEXT_END = 0x10000012,
    MSG_ANIMATION = 0x10000015,
    MSG_SPEECH = 0x10000017,
    MSG_SPEECH_END = 0x10000018,
    MSG_NAME = 0x10000019,
    MSG_NAME_END = 0x1000001a,
    MSG_NAME_UPDATE = 0x1000001b,
    MSG_NAME_REFRESH = 0x1000001c,
    MSG_OVERLAY = 0x1000001f,
    MSG_LABELS = 0x10000029,
    MSG_SELECTION = 0x10000020,
    MSG_SKILL_VALUE = 0x1000002d,
    MSG_SKILL_VALUE_POINTER = 0x10000030,
    MSG_SCREEN_EFFECT = 0x10000034,
    MSG_HERO_ACTIVATED = 0x10000038,
    MSG_HERO_AI_MODE = 0x1000003a,
    MSG_PREPARE_ACTION = 0x1000004f,
    MSG_OFFER_ASKED = 0x10000045,
    MSG_BUFF_ADDED = 0x10000055,
    MSG_BUFF_REMOVED = 0x10000057,
    MSG_CAMERA_QUERY = 0x1000006e,
    MSG_CAMERA_MARKER = 0x1000006f,
    MSG_CAMERA_JITTER = 0x10000070,
    MSG_CAMERA_SHAKE = 0x10000071,
    MSG_JITTER_FROM_AGENT = 0x10000072,
    MSG_JITTER_FROM_POINT = 0x10000073,
    MSG_CHAT_LINE = 0x1000007f,
    MSG_CHAT_LINE_PLAYER = 0x10000081,
    MSG_FRIEND_CHANGED = 0x10000089,
    MSG_GAME_MASTER = 0x1000008a,
    MSG_CHAT_RECORD = 0x10000090,
    MSG_FEAT_DETAIL = 0x10000097,
    MSG_NOTICE = 0x100000a0,
    MSG_REPORTS_ONLY = 0x100000a2,
    MSG_UNLOCK_HERO = 0x100000bc,
    MSG_UNLOCK_B = 0x100000be,
    MSG_UNLOCK_C = 0x100000c0,
    MSG_UNLOCK_D = 0x100000c1,
    MSG_DISTRICT = 0x100000c3,
    MSG_GUILD_JOINED = 0x100000c9,
    MSG_GUILD_INVITATION = 0x100000d3,
    MSG_GUILD_MEMBER = 0x100000d8,
    MSG_GUILD_LEFT = 0x100000ca,
    MSG_HINT = 0x100000df,
    MSG_HINT_END = 0x100000e0,
    MSG_BAG_ATTACHED = 0x100000e1,
    MSG_ITEM_TAKEN = 0x100000ef,
    MSG_ITEM_REMOVED = 0x100000f7,
    MSG_SALVAGE = 0x100000fb,
    MSG_PENDING_NOTICE_A = 0x100000fe,
    MSG_PENDING_NOTICE_B = 0x100000ff,
    MSG_SALVAGE_PAIR = 0x10000100,
    MSG_ITEM_CHANGED = 0x10000104,
    MSG_ITEM_FILES = 0x10000105,
    MSG_UPGRADE_VALUE = 0x10000106,
    MSG_PARTY_HERO_ADDED = 0x1000011c,
    MSG_PARTY_HERO_REMOVED = 0x1000011d,
    MSG_PARTY_PLAYER_ADDED = 0x10000121,
    MSG_REDIRECT = 0x1000012d,
    MSG_SEARCH_ASKED = 0x10000135,
    MSG_MISSION_RESULT = 0x10000138,
    MSG_QUEST_ADDED = 0x10000149,
    MSG_QUEST_COMPLETE_FIRST = 0x10000150,
    MSG_QUEST_COMPLETE_LAST = 0x10000154,
    MSG_SCORE = 0x10000158,
    MSG_FEAT_DIALOG = 0x1000016b,
    MSG_HOVER_AGENT = 0x10000185,
    MSG_EXAMINE = 0x10000191,
    MSG_EXAMINE_TOGGLE = 0x10000192,
    MSG_SUPPRESSING = 0x1000019b,
    MSG_GIVE_ITEM = 0x1000019d,
    MSG_MOVE_ITEM = 0x1000019e,
    MSG_TRADE_ASK = 0x100001a0,
    MSG_UPGRADE_DROPPED = 0x100001a1,
    // sent
    MSG_HERO_COMMANDER_CLOSE = 0x10000197,
    MSG_OPEN_OFFER = 0x1000017e,
    MSG_MESSAGE_BOX_YES = 0x10000178,
};
// Sent to the view directly (the animation reports) or subscribed by the view's own
// setup (the preference flags): not in the list.
const uint32_t s_hubMessages[] = {
    MSG_FEATURE_NOTICE,
    MSG_AGENT_VIEW_REMOVED,
    MSG_AGENT_FLAGS,
    MSG_NPC_LINE,
    MSG_FLOAT_TEXT,
    MSG_FLOAT_TEXT_END,
    MSG_NUMBER,
    MSG_NUMBER_END,
    MSG_MODEL_TEXT,
    MSG_MODEL_TEXT_END,
    MSG_SPEECH,
    MSG_SPEECH_END,
    MSG_NAME,
    MSG_NAME_END,
    MSG_NAME_UPDATE,
    MSG_OVERLAY,
    MSG_LABELS,
    MSG_SELECTION,
    MSG_SKILL_VALUE,
    MSG_SKILL_VALUE_POINTER,
    MSG_SCREEN_EFFECT,
    MSG_HERO_ACTIVATED,
    MSG_HERO_AI_MODE,
    MSG_OFFER_ASKED,
    MSG_PREPARE_ACTION,
    MSG_BUFF_ADDED,
    MSG_BUFF_REMOVED,
    MSG_CAMERA_QUERY,
    MSG_CAMERA_MARKER,
    MSG_CAMERA_JITTER,
    MSG_CAMERA_SHAKE,
    MSG_JITTER_FROM_AGENT,
    MSG_JITTER_FROM_POINT,
    MSG_CHAT_LINE,
    MSG_CHAT_LINE_PLAYER,
    MSG_FRIEND_CHANGED,
    MSG_GAME_MASTER,
    MSG_CHAT_RECORD,
    MSG_FEAT_DETAIL,
    MSG_NOTICE,
    MSG_REPORTS_ONLY,
    MSG_UNLOCK_HERO,
    MSG_UNLOCK_B,
    MSG_UNLOCK_C,
    MSG_UNLOCK_D,
    MSG_DISTRICT,
    MSG_GUILD_JOINED,
    MSG_GUILD_LEFT,
    MSG_GUILD_INVITATION,
    MSG_GUILD_MEMBER,
    MSG_HINT,
    MSG_HINT_END,
    MSG_BAG_ATTACHED,
    MSG_ITEM_TAKEN,
    MSG_ITEM_REMOVED,
    MSG_SALVAGE,
    MSG_PENDING_NOTICE_A,
    MSG_PENDING_NOTICE_B,
    MSG_SALVAGE_PAIR,
    MSG_ITEM_CHANGED,
    MSG_ITEM_FILES,
    MSG_UPGRADE_VALUE,
    MSG_PARTY_HERO_ADDED,
    MSG_PARTY_HERO_REMOVED,
    MSG_PARTY_PLAYER_ADDED,
    MSG_REDIRECT,
    MSG_SEARCH_ASKED,
    MSG_MISSION_RESULT,
    MSG_QUEST_ADDED,
    MSG_QUEST_COMPLETE_FIRST,
    MSG_QUEST_COMPLETE_FIRST + 1,
    MSG_QUEST_COMPLETE_FIRST + 2,
    MSG_QUEST_COMPLETE_FIRST + 3,
    MSG_QUEST_COMPLETE_LAST,
    MSG_SCORE,
    MSG_FEAT_DIALOG,
    MSG_HOVER_AGENT,
    MSG_EXAMINE,
    MSG_EXAMINE_TOGGLE,
    MSG_SUPPRESSING,
    MSG_GIVE_ITEM,
    MSG_MOVE_ITEM,
    MSG_TRADE_ASK,
    MSG_UPGRADE_DROPPED,
};

// ---- children and numbers ------------------------------------------------------------------------
enum : int32_t {
    CHILD_ANIM_MONITOR = 0,
    CHILD_FEAT_DETAIL = 2,
    CHILD_FEAT_DIALOG = 3,
    CHILD_PARTY_BATTLE = 6,
    CHILD_TEXT_DIALOG = 6,
    CHILD_QUEST_COMPLETE = 8,
    CHILD_OVERLAY = 9,
    CHILD_CHAT = 12,
    CHILD_COMPASS = 13,
    CHILD_INVENTORY = 35,
    CHILD_INV_AGGREGATE = 37,
    CHILD_MAP_WINDOW = 41,
    CHILD_SELECT_MISSION = 60,
    CHILD_TRADE = 71,
    CHILD_DISTRICT = 76,
    CHILD_LEVEL_PROGRESS = 79,
    CHILD_MISSION_STATUS = 85,
    CHILD_MESSAGE_BOX = 87,
    CHILD_REDIRECT = 90,
    CHILD_DESTROY_BOX = 91,
    CHILD_NPC_QUEUE_1 = 92,
    CHILD_NPC_QUEUE_2 = 93,
    CHILD_HINT_QUEUE = 95,
    CHILD_NOTIFY_QUEUE = 96,
    CHILD_UNLOCK_QUEUE = 97,
    CHILD_SALVAGE_BOX = 98,
    CHILD_SALVAGE_FLAG_BOX = 99,
    CHILD_SCORE_SUMMARY = 100,
    CHILD_GOLD_SPLIT = 105,
    CHILD_STACK_SPLIT = 106,
    CHILD_START_MENU_BAR = 110,
    CHILD_START_MENU_FIRST = 114,
    CHILD_START_MENU_LAST = 130,
};
constexpr uint32_t GM_START_MENU_ITEMS = 17;
constexpr uint32_t GM_QUIT_BOX = 96; // the leave box shares the notice queue's code
constexpr int32_t GM_AGENT_TEXT_DEPTH = -7;
constexpr uint32_t GM_NAME_STYLES = 0x100;
constexpr uint32_t GM_SPEECH_MS = 3000;
constexpr uint32_t GM_ACCOUNT_FEATURES = 132;
constexpr uint32_t GM_MISSION_FLAG_NO_SPEECH = 0x40000;
constexpr float GM_JITTER_FALLOFF = 0.0032f;
constexpr uint32_t GM_DESTROY_ASK_MS = 59999;
constexpr uint32_t GM_NPC_QUEUE_2_FLAGS = 4096;
constexpr uint32_t GM_HIDDEN_STATE_BITS = 0x300;
constexpr uint32_t GM_OBSERVER_PARTY_PREF = 36;
constexpr uint32_t GM_PARTY_BATTLE_SLOT = 1;

enum : uint32_t {
    CHAT_PARTY = 7,
    CHAT_NOTICES = 10,
    CHAT_HEROES = 11,
};
enum : uint32_t {
    STR_LITERAL = 8,
    STR_FEATURE_NOTICE = 1728,
    STR_HERO_LINE = 1643,
    STR_AI_MODE_FIRST = 56359, // modes 0 to 2
    STR_QUEST_NOTICE = 1735,
    STR_SEARCH_ASKED = 57793,
    STR_GUILD_INVITED = 32919,    // {guild}
    STR_GUILD_INVITES = 1844,     // {inviter, guild}
    STR_GUILD_INVITE_ANY = 32920, // {inviter, guild, 0}
    STR_SALVAGE_REFUSED = 2516,
    STR_SALVAGE_ASK = 31618,
    STR_SALVAGE_ASK_FLAG = 44178,
    STR_DESTROY_IN_TRADE = 1111,
    STR_DESTROY_SOON = 1112,
    STR_GOLD_SPLIT_TITLE = 809,
    STR_GOLD_SPLIT_PROMPT = 808,
    STR_STACK_SPLIT_TITLE = 806,
    STR_STACK_SPLIT_PROMPT = 807,
    STR_YES = 25,
    STR_NO = 26,
    STR_MESSAGE_BOX = 830,
};
constexpr uint32_t GM_AI_MODES = 3;
constexpr uint32_t GM_SALVAGE_BOX_STYLES = 0x254030;
constexpr uint32_t GM_DESTROY_BOX_STYLES = 0x94000;
constexpr uint32_t GM_MESSAGE_BOX_STYLES = 0x254000;
constexpr uint32_t DLG_MSG_TEXT_YES = 78, DLG_MSG_TEXT_NO = 76;

// Item flags and values the salvage decision reads.
constexpr uint32_t ITEM_FLAGS_NOT_SALVAGED = 0x1100;
constexpr uint32_t ITEM_FLAGS_SALVAGED_ANYWAY = 0x4110000;
constexpr uint32_t ITEM_FLAGS_ASK_IN_MODE = 0x420000;
constexpr uint32_t ITEM_FLAGS_ASK = 0x800000;
constexpr uint32_t GM_SALVAGE_MODE_ASKS = 3;

// The frame queue's entry record (message 75).
struct QueueEntry {
    uint32_t styles;
    int32_t code;
    FrameProc proc;
    const void* createParam;
};
static_assert(sizeof(QueueEntry) == sizeof(UiPlacementItem));

// The split dialogs' create record.
struct SplitCreate {
    uint32_t item; // 0 for gold
    uint32_t maximum;
    uint32_t title;
    uint32_t prompt;
};

// The drop on the view (drag types).
enum : uint32_t {
    DRAG_COMPASS = 0,
    DRAG_GOLD = 3,
    DRAG_ITEM = 5,
    DRAG_BAG_ITEM = 6,
    DRAG_TRADE_ITEM = 7,
    DRAG_SKILL = 8,
    DRAG_9 = 9,
    DRAG_START_MENU = 10,
    DRAG_TOOL = 15,
};
enum : int32_t { DROP_COMPASS = 1, DROP_ITEM = 5, DROP_TOOL = 15 };

// ---- the screen effects ----------------------------------------------------------------------------
const GmScreenEffect s_screenEffects[GM_SCREEN_EFFECTS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, {0, 92, 255}},
    {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, {255, 255, 255}},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, {67, 149, 0}},
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, {120, 120, 252}},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, {28, 240, 248}},
    {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, {255, 255, 255}},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, {18, 95, 237}},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, {67, 149, 0}},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, {120, 120, 252}},
};
constexpr float GM_SCREEN_EFFECT_FADE_SECONDS = 1.0f;
constexpr float GM_SCREEN_EFFECT_SATURATION = 1.0f;

// ---- what the hub remembers ----------------------------------------------------------------------------
struct HubState {
    uint32_t salvage[2]; // {item, kit} of the last salvage started
};
HubState s_hub;

// ---- helpers ---------------------------------------------------------------------------------------------
const ConstMissionClientData* MissionRow() {
    const uint32_t mission = MissionCliGetMissionId();
    return mission < MISSIONS ? GmApiGetSources()->mission(mission) : nullptr;
}

uint32_t MissionFlags() {
    const ConstMissionClientData* row = MissionRow();
    return row ? row->flags : 0;
}

bool InExplorable() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool HiddenByLayout(int32_t code) {
    return (GmViewGetShowByte((uint32_t)code) & (1u << GM_SHOW_CUSTOMIZE)) != 0;
}

// The code of an agent's text child; an agent id from the server that would leave the
// range is a log line.
bool AgentCode(uint32_t rangeBegin, uint32_t agent, int32_t* code) {
    if (agent >= GM_CODE_RANGE) {
        LogMsg(LOG_ERROR, u"GmView: agent %u is outside the code range", agent);
        return false;
    }
    *code = (int32_t)GmViewCheckCode(rangeBegin, agent);
    return true;
}

uint32_t Value(const void* msg) {
    return (uint32_t)(uintptr_t)msg;
}

uint32_t Word(const void* msg, unsigned index) {
    return msg ? ((const uint32_t*)msg)[index] : 0;
}

FrameProc ChildProc(const char16_t* name, int32_t code) {
    return GmViewGetSeams()->childProc(name, code);
}

uint32_t CreateChild(uint32_t view, uint32_t styles, int32_t code, const char16_t* procName, const void* record,
                     const char16_t* frameName = nullptr) {
    return FrameCreate(view, styles, code, ChildProc(procName, code), const_cast<void*>(record), frameName);
}

void PostChat(uint32_t channel, const char16_t* text) {
    if (text)
        CommCliPostChat(channel, text);
}

const char16_t* ItemName(uint32_t item) {
    return ItemCliGetNameText(item, 0, 0);
}

// A yes-or-no box of the view, replacing one of its code: yes notifies 11.
uint32_t YesNoBox(uint32_t view, int32_t code, uint32_t styles, const char16_t* codedText) {
    GmViewDestroyChildren(view, code);
    const DlgMsgCreate create = {codedText};
    const uint32_t box = FrameCreate(view, styles, code, UiDlgMsgProc, (void*)&create, nullptr);
    FrameSubclass(box, UiCtlDlgProc, 0);
    FrameSendMessage(box, DLG_MSG_TEXT_YES, (void*)TextMakeCoded(STR_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_TEXT_NO, (void*)TextMakeCoded(STR_NO), nullptr);
    return box;
}

// A question box about an item: the item's name in the text, the item kept as the box's
// user value for the answer.
uint32_t QuestionBox(uint32_t view, int32_t code, uint32_t styles, uint32_t textId, uint32_t item) {
    const char16_t* name = ItemName(item);
    const uint32_t box = YesNoBox(
        view, code, styles,
        TextMakeCodedParams(textId, {name ? TextParamCoded(PARAM_SEG1, name) : TextParamText(PARAM_STR1, u"")}));
    FrameSetUserValue(box, item);
    return box;
}

uint32_t SplitDialog(uint32_t view, int32_t code, const SplitCreate& create, const char16_t* procName) {
    GmViewDestroyChildren(view, code);
    const uint32_t dialog = CreateChild(view, 0x30, code, procName, &create);
    FrameSetUserValue(dialog, create.item);
    return dialog;
}

// A trade window on its way out (its destruction notification) is no longer open.
bool TradeOpen(uint32_t view) {
    const uint32_t trade = FrameGetChild(view, CHILD_TRADE);
    return trade && !FrameIsDestroying(trade);
}

// The trade button shows when the target is another player's character that is not
// hostile and no trade is open.
void TradeButtonFollowTarget(uint32_t view, uint32_t target) {
    const GmApiSources* sources = GmApiGetSources();
    const uint32_t player = target ? sources->agentPlayer(target) : 0;
    const bool canTrade = player && player != sources->ownPlayer() &&
                          AvCharGetAllegiance(target) != GM_ALLEGIANCE_HOSTILE && !TradeOpen(view);
    GmViewSetChildShown(view, GM_CONTROL_TRADE_BUTTON, canTrade, GM_SHOW_LOGIC);
}

// The prefix, the ten digits of the largest id and the terminator: every id goes out whole.
constexpr unsigned GM_EXAMINE_CHARS = 10 + 10 + 1;
void Examine(uint32_t target) {
    char16_t text[GM_EXAMINE_CHARS];
    StrPrintf(text, arrsize(text), u"/.examine %u", target);
    CommCliSendChat(text, 0);
}

// ---- texts over agents ------------------------------------------------------------------------------
void AgentText(uint32_t view, uint32_t rangeBegin, const char16_t* procName, const void* record, bool replace,
               uint32_t styles = 0) {
    int32_t code = 0;
    if (!record || !AgentCode(rangeBegin, Word(record, 0), &code))
        return;
    if (replace)
        GmViewDestroyChildren(view, code);
    const uint32_t child = CreateChild(view, styles, code, procName, record);
    if (styles != GM_NAME_STYLES)
        FrameSetDepthLayer(child, GM_AGENT_TEXT_DEPTH);
}

void AgentTextEnd(uint32_t view, uint32_t rangeBegin, uint32_t agent) {
    int32_t code = 0;
    if (AgentCode(rangeBegin, agent, &code))
        GmViewDestroyChildren(view, code);
}

// Speech texts are not shown in an explorable map whose mission keeps them quiet.
bool SpeechAllowed() {
    return !(InExplorable() && (MissionFlags() & GM_MISSION_FLAG_NO_SPEECH));
}

void Speech(uint32_t view, uint32_t agent, const char16_t* text, uint32_t truncate) {
    if (!agent || !text)
        return;
    const AtMonologRequest record = {agent, text, GM_SPEECH_MS, truncate};
    AgentText(view, GM_CODE_MONOLOG, u"AtMonolog", &record, true);
}

void ChatLine(uint32_t view, const CharCliCodedLine* line) {
    if (!line || line->extra3 || !SpeechAllowed())
        return;
    if (line->channel == 1 || line->channel == 11)
        Speech(view, line->extra2, line->text, 0);
}

void ChatLinePlayer(uint32_t view, const CharCliCodedLine* line) {
    if (!line || !SpeechAllowed())
        return;
    if (line->channel != 1 && line->channel != 3 && line->channel != 11)
        return;
    const uint32_t agent = GmApiGetSources()->playerAgent((uint32_t)(uintptr_t)line->extra1);
    Speech(view, agent, line->text, 1);
}

// ---- the queues ------------------------------------------------------------------------------------------
uint32_t FindQueue(uint32_t view, int32_t code, const char* check) {
    const uint32_t queue = FrameGetChild(view, code);
    if (!queue)
        LogMsgAnsi(LOG_ERROR, "GmView: %s: no queue %d for the message; it reaches nobody", check, code);
    return queue;
}

void Enqueue(uint32_t queue, uint32_t styles, int32_t code, uint32_t entry, const void* record) {
    QueueEntry item = {styles, code, GmViewHubGetSeams()->entryProc(entry), record};
    uint32_t child = 0;
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ADD, &item, &child);
}

void NpcLine(uint32_t view, const CharCliText0C* line) {
    if (!line) {
        LogMsgAnsi(LOG_ERROR, "GmView: msg.data: an NPC line without its record");
        return;
    }
    const int32_t code = line->c ? CHILD_NPC_QUEUE_1 : CHILD_NPC_QUEUE_2;
    const uint32_t queue = FindQueue(view, code, "dialogueFrame");
    if (!queue)
        return;
    if (HiddenByLayout(code)) {
        // The player laid the queue out of sight: the line goes to the chat instead.
        const CharCliCodedLine chat = {CHAT_HEROES, line->text, nullptr, line->a, nullptr};
        FrameBroadcastMessage(MSG_CHAT_LINE, (void*)&chat, nullptr);
        return;
    }
    Enqueue(queue, code == CHILD_NPC_QUEUE_2 ? GM_NPC_QUEUE_2_FLAGS : 0, (int32_t)line->a, GM_HUB_ENTRY_NPC_LINE, line);
}

void Hint(uint32_t view, const CharCliHint* hint) {
    if (!hint || HiddenByLayout(CHILD_HINT_QUEUE))
        return;
    const uint32_t queue = FindQueue(view, CHILD_HINT_QUEUE, "hintQueueFrame");
    if (!queue)
        return;
    uint32_t shown = 0;
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_GET, (void*)(uintptr_t)hint->hintId, &shown);
    if (!shown)
        Enqueue(queue, 0, (int32_t)hint->hintId, GM_HUB_ENTRY_HINT, hint);
}

void HintEnd(uint32_t view, const void* msg) {
    if (!msg || HiddenByLayout(CHILD_HINT_QUEUE))
        return;
    if (const uint32_t queue = FindQueue(view, CHILD_HINT_QUEUE, "hintQueueFrame"))
        FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_WITHDRAW, (void*)(uintptr_t)Word(msg, 0), nullptr);
}

void Unlock(uint32_t view, uint32_t kind, const void* record) {
    uint32_t queue = FrameGetChild(view, CHILD_UNLOCK_QUEUE);
    if (!queue) {
        UiFrameQueueCreate create = {1};
        queue = FrameCreate(view, FRAME_QUEUE_STYLE_SELF_DESTROY, CHILD_UNLOCK_QUEUE, UiFrameQueueProc, &create,
                            u"UnlockBlurb");
        FrameFormOpen(view, u"GmView-Popup");
    }
    const struct {
        uint32_t kind;
        const void* record;
    } entry = {kind, record};
    Enqueue(queue, 0, 0, GM_HUB_ENTRY_UNLOCK, &entry);
}

// ---- the camera ------------------------------------------------------------------------------------------
void JitterFrom(const float source[3], bool horizontal, float strength, float seconds) {
    float own[3];
    if (!GmViewHubGetSeams()->agentPosition(AvGetControlledAgent(), own))
        return;
    const float dx = source[0] - own[0], dy = source[1] - own[1], dz = horizontal ? 0.0f : source[2] - own[2];
    const float s = strength - GM_JITTER_FALLOFF * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (s > 0.0f)
        GmCamSetJitter(s, seconds);
}

void JitterFromAgent(const void* msg) {
    const struct Record {
        float strength, seconds;
        uint32_t agent;
    }* record = (const Record*)msg;
    float position[3];
    if (record && GmViewHubGetSeams()->agentPosition(record->agent, position))
        JitterFrom(position, false, record->strength, record->seconds);
}

void JitterFromPoint(const void* msg) {
    const struct Record {
        float strength, seconds;
        CharCliPoint point;
    }* record = (const Record*)msg;
    if (!record)
        return;
    const float position[3] = {record->point.x, record->point.y, 0.0f};
    JitterFrom(position, true, record->strength, record->seconds);
}

// ---- chat notices -----------------------------------------------------------------------------------------
// An account feature's count changed: a feature that counts toward one of the account
// unlock kinds posts its text beside the kind's name; a feature of no kind, or a kind or
// feature without a text, posts nothing.
void FeatureNotice(const void* msg) {
    const uint32_t feature = Word(msg, 0);
    if (!msg || feature >= GM_ACCOUNT_FEATURES) {
        LogMsg(LOG_ERROR, u"GmView: msg.feature < ACCOUNT_FEATURES: feature %u", feature);
        return;
    }
    const uint32_t kind = UiAccountFeatureKindOf(feature);
    if (kind == UI_ACCOUNT_FEATURE_KINDS)
        return;
    const uint32_t notice = ConstAccountGetFeature(feature), name = UiAccountFeatureGetLimit(kind);
    if (notice == TEXT_STRING_NONE || name == TEXT_STRING_NONE)
        return;
    PostChat(CHAT_NOTICES, TextMakeCodedParams(STR_FEATURE_NOTICE, {TextParamCoded(PARAM_SEG1, TextMakeCoded(notice)),
                                                                    TextParamCoded(PARAM_SEG2, TextMakeCoded(name))}));
}

void HeroAiMode(const CharCliHero* hero) {
    if (!hero)
        return;
    if (hero->aiMode >= GM_AI_MODES) {
        LogMsgAnsi(LOG_ERROR, "No valid case for switch variable 'hero.aiMode'");
        return;
    }
    const char16_t* name = GmApiGetSources()->agentName(hero->agent);
    const TextParam who = name ? TextParamCoded(PARAM_SEG1, name) : TextParamText(PARAM_STR1, u"");
    const char16_t* mode = TextMakeCoded(STR_AI_MODE_FIRST + hero->aiMode);
    PostChat(CHAT_HEROES, TextMakeCodedParams(STR_HERO_LINE, {who, TextParamCoded(PARAM_SEG2, mode)}));
}

void FriendChanged(const FriendMsgChanged* changed) {
    if (!changed || !changed->record) {
        LogMsgAnsi(LOG_ERROR, "GmView: msg.data: a friend change without its record");
        return;
    }
    const FriendRecord* record = changed->record;
    if (record->category != FRIEND_CATEGORY_FRIEND)
        return;
    const uint32_t was = changed->previousStatus;
    if (was == 0 && record->status)
        PersonNotifyFriendOnline(record->friendName, record->charName);
    else if (was != 0 && was != FRIEND_STATUS_UNKNOWN && !record->status)
        PersonNotifyFriendOffline(record->friendName, record->charName);
}

// A guild member came on line (status from 0 to another) or went off line (to 0): the
// person notices hear of it, unless the member is the player's own character, whose
// status the roster lists too.
void GuildMemberChanged(const GuildUiMemberUpdate* update) {
    if (!update || !update->member) {
        LogMsgAnsi(LOG_ERROR, "GmView: msg.data: a guild member change without its record");
        return;
    }
    const GuildMember& member = *update->member;
    const char16_t* own = MissionCliGetCharacterName();
    if (own && !StrCmpI(member.charName, own, arrsize(member.charName)))
        return;
    const uint32_t was = update->previousStatus;
    if (was == 0 && member.status)
        PersonNotifyGuildMemberOnline(member.name, member.charName);
    else if (was != 0 && !member.status)
        PersonNotifyGuildMemberOffline(member.name, member.charName);
}

void SearchAsked(const void* msg) {
    const PartySearchEntry* entry = msg ? PartyCliSearchGet(Word(msg, 0)) : nullptr;
    if (!entry) {
        LogMsgAnsi(LOG_ERROR, "GmView: searchParty: no party search entry %u", Word(msg, 0));
        return;
    }
    PostChat(CHAT_PARTY, TextMakeCodedParams(STR_SEARCH_ASKED, {TextParamText(PARAM_STR1, entry->name)}));
}

// A guild's invitation by its kind: to the player, by a player, or of another kind; the
// other kinds post nothing.
void GuildInvitation(const ::GuildInvitation* const* record) {
    if (!record || !*record) {
        LogMsgAnsi(LOG_ERROR, "GmView: msg.data: a guild invitation without its record");
        return;
    }
    const ::GuildInvitation& invitation = **record;
    const TextParam guild = TextParamText(PARAM_STR1, invitation.guildName);
    switch (invitation.kind) {
        case 0:
            PostChat(CHAT_NOTICES, TextMakeCodedParams(STR_GUILD_INVITED, {guild}));
            break;
        case 1:
            PostChat(CHAT_NOTICES,
                     TextMakeCodedParams(STR_GUILD_INVITES, {TextParamText(PARAM_STR1, invitation.inviterName),
                                                             TextParamText(PARAM_STR2, invitation.guildName)}));
            break;
        case 2:
            PostChat(CHAT_NOTICES,
                     TextMakeCodedParams(STR_GUILD_INVITE_ANY, {TextParamText(PARAM_STR1, invitation.inviterName),
                                                                TextParamText(PARAM_STR2, invitation.guildName),
                                                                TextParamNumber(PARAM_NUM1, 0)}));
            break;
        default:
            break;
    }
}

void QuestAdded(const CharCliQuestMsg* quest) {
    if (!quest)
        return;
    CharCliQuestText text = {};
    CharCliQuestGetText(quest->quest, &text);
    if (!text.name)
        return;
    const struct {
        const char16_t* text;
    } notice = {TextMakeCodedParams(STR_QUEST_NOTICE, {TextParamCoded(PARAM_SEG1, text.name)})};
    FrameBroadcastMessage(MSG_NOTICE, (void*)&notice, nullptr);
}

// ---- items --------------------------------------------------------------------------------------------------
void SalvageNow() {
    ItemCliRequest121();
}

void Salvage(uint32_t view, const void* msg) {
    if (!msg)
        return;
    const uint32_t item = Word(msg, 1);
    if (!ItemCliValidate(item)) {
        LogMsgAnsi(LOG_ERROR, "GmView: salvage of an unknown item %u", item);
        return;
    }
    const uint32_t record[6] = {item, Word(msg, 2), Word(msg, 3), Word(msg, 4), s_hub.salvage[0], s_hub.salvage[1]};
    const uint32_t flags = ItemCliGetData(item)->flags;
    const bool noFormula = ItemCliGetFormula(item) == ITEM_FORMULA_NONE;
    const bool plain = noFormula || (flags & ITEM_FLAGS_NOT_SALVAGED);
    if (plain && !(flags & ITEM_FLAGS_SALVAGED_ANYWAY)) {
        PostChat(CHAT_PARTY, TextMakeCoded(STR_SALVAGE_REFUSED));
        ItemCliRequest119();
        return;
    }
    if (GmViewHubGetSeams()->salvageMode(s_hub.salvage[1]) == GM_SALVAGE_MODE_ASKS) {
        if (flags & ITEM_FLAGS_ASK_IN_MODE)
            QuestionBox(view, CHILD_SALVAGE_BOX, GM_SALVAGE_BOX_STYLES, STR_SALVAGE_ASK, item);
        else
            SalvageNow();
        return;
    }
    if (flags & ITEM_FLAGS_ASK) {
        QuestionBox(view, CHILD_SALVAGE_FLAG_BOX, GM_SALVAGE_BOX_STYLES, STR_SALVAGE_ASK_FLAG, item);
        return;
    }
    if (plain || (flags & ITEM_FLAGS_SALVAGED_ANYWAY) || (flags & ITEM_FLAGS_ASK_IN_MODE))
        GmViewShowDialog(view, DLG_SALVAGE, true, (void*)record);
    else
        SalvageNow();
}

// A single item asks first while a trade is open or within a minute of the time base;
// a stack opens the split dialog for the amount.
void DestroyItem(uint32_t view, uint32_t item) {
    if (!ItemCliValidate(item)) {
        LogMsgAnsi(LOG_ERROR, "GmView: drop of an unknown item %u", item);
        return;
    }
    const uint32_t quantity = ItemCliGetQuantity(item);
    if (quantity > 1) {
        SplitDialog(view, CHILD_STACK_SPLIT, {item, quantity, STR_STACK_SPLIT_TITLE, STR_STACK_SPLIT_PROMPT},
                    u"ItemSplit");
        return;
    }
    if (TradeOpen(view)) {
        QuestionBox(view, CHILD_DESTROY_BOX, GM_DESTROY_BOX_STYLES, STR_DESTROY_IN_TRADE, item);
        return;
    }
    if (TimeGetMs() - GmViewGetDestroyTimeBase() > GM_DESTROY_ASK_MS)
        GmViewHubGetSeams()->dropItem(item, 0);
    else
        QuestionBox(view, CHILD_DESTROY_BOX, GM_DESTROY_BOX_STYLES, STR_DESTROY_SOON, item);
}

void DropGold(uint32_t view) {
    const uint32_t gold = ItemCliGetGold();
    if (!gold)
        return;
    if (gold < 2)
        GmViewHubGetSeams()->dropGold(gold);
    else
        SplitDialog(view, CHILD_GOLD_SPLIT, {0, gold, STR_GOLD_SPLIT_TITLE, STR_GOLD_SPLIT_PROMPT}, u"GoldSplit");
}

void GiveItem(const void* msg) {
    const uint32_t item = Word(msg, 0), agent = Word(msg, 1);
    if (!item || !agent) {
        LogMsgAnsi(LOG_ERROR, "GmView: %s: give item %u to agent %u", item ? "msg.targetAgentId" : "msg.sourceItemId",
                   item, agent);
        return;
    }
    GmItemMoveToAgent(item, agent);
}

// {item, target, bag slot, to-agent}: the target is the agent to give the item to, or
// nothing for a bag of the player's inventory.
void MoveItem(const void* msg) {
    const uint32_t item = Word(msg, 0);
    if (!msg || !ItemCliValidate(item)) {
        LogMsgAnsi(LOG_ERROR, "GmView: msg.sourceItemId: move of an unknown item %u", item);
        return;
    }
    if (Word(msg, 3)) {
        GmItemMoveToAgent(item, Word(msg, 1));
        return;
    }
    GmItemMoveToBag(item, ItemCliGetQuantity(item), ItemCliGetPlayerInventoryId(), Word(msg, 2));
}

void TradeAsk(uint32_t view, uint32_t agent) {
    if (!agent || !GmApiGetSources()->agentExists(agent)) {
        LogMsgAnsi(LOG_ERROR, "GmView: AvValidate(targetAgentId): no agent %u to trade with", agent);
        return;
    }
    const uint32_t trade = FrameGetChild(view, CHILD_TRADE);
    if (trade) {
        const GmApiSources* sources = GmApiGetSources();
        const uint32_t player = sources->agentPlayer(agent);
        if (!player) {
            LogMsgAnsi(LOG_ERROR, "GmView: targetPlayerId: agent %u belongs to no player", agent);
            return;
        }
        const char16_t* name = sources->playerName(player);
        if (name && TradeCliIsPartnerName(name)) {
            uint32_t value = agent;
            FrameSendMessage(trade, 70, &value, nullptr);
            return;
        }
        // Another player: the open trade ends before the new one is asked for.
        GmViewShowDialog(view, DLG_TRADE, false, nullptr);
        TradeCliCancel();
    }
    GmViewHubGetSeams()->tradeRequest(agent);
}

// ---- preferences ------------------------------------------------------------------------------------------
void PrefFlag(const PrefUiMsg* changed) {
    if (!changed)
        return;
    switch (changed->pref) {
        case 17:
            AvSetFloatStyle(changed->value);
            break;
        case 22:
            GmCamSetInvertY(changed->value != 0);
            break;
        case 57:
            AvSelectSetAutoModeA(changed->value != 0);
            break;
        case 58:
            AvSelectSetAutoModeB(changed->value != 0);
            break;
        case 59:
            AvSetFilterWord(GmViewAgentFilterWord(changed->value != 0));
            break;
        default:
            break;
    }
}

// ---- drops ----------------------------------------------------------------------------------------------------
void Drop(uint32_t view, const FrameMsgDrag* drag) {
    const int32_t kind = drag->result ? *drag->result : 0;
    const uint32_t word = drag->data ? *(const uint32_t*)drag->data : 0;
    switch (drag->type) {
        case DRAG_COMPASS:
            if (const uint32_t compass = FrameGetChild(view, CHILD_COMPASS))
                FrameSendMessage(compass, 70, (void*)drag, nullptr);
            break;
        case DRAG_GOLD:
            if (kind == DROP_ITEM)
                DropGold(view);
            break;
        case DRAG_ITEM:
        case DRAG_BAG_ITEM:
            if (kind == DROP_ITEM)
                DestroyItem(view, word);
            break;
        case DRAG_TOOL:
            if (kind == DROP_TOOL) {
                const float point[2] = {drag->point.x, drag->point.y};
                if (const uint32_t agent = GmViewHubGetSeams()->agentAt(point))
                    GmViewHubGetSeams()->giveDragged(agent, word);
            }
            break;
        default:
            break;
    }
}

int32_t DragOver(uint32_t view, const FrameMsgDrag* drag) {
    (void)view;
    switch (drag->type) {
        case DRAG_COMPASS:
            return DROP_COMPASS;
        case DRAG_GOLD:
            return InExplorable() && !CinematicCliIsRunning() ? DROP_ITEM : 0;
        case DRAG_TRADE_ITEM:
        case DRAG_SKILL:
            return InExplorable() ? DROP_ITEM : 0;
        case DRAG_9:
            return 9;
        case DRAG_START_MENU:
            return 10;
        case DRAG_TOOL: {
            GmViewSetStateBits(GM_VIEW_MOUSE_MOVED | GM_HIDDEN_STATE_BITS, 0);
            const float point[2] = {drag->point.x, drag->point.y};
            return GmViewHubGetSeams()->agentAt(point) ? DROP_TOOL : 0;
        }
        case DRAG_ITEM:
        case DRAG_BAG_ITEM:
            return drag->data && GmViewHubGetSeams()->itemDropAllowed(*(const uint32_t*)drag->data) ? DROP_ITEM : 0;
        default:
            return 0;
    }
}

// ---- observers' party frames -----------------------------------------------------------------------------
unsigned SpawnedParties(uint32_t view, bool shownOnly) {
    unsigned count = 0;
    for (uint32_t child = FrameGetRelative(view, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_REL_NEXT, child))
        if (FrameGetCode(child) == GM_CONTROL_PARTY_SPAWNED && !FrameIsDestroying(child) &&
            (!shownOnly || FrameIsShown(child)))
            ++count;
    return count;
}

bool PartyWindowShown(uint32_t view) {
    const uint32_t party = FrameGetChild(view, GM_CONTROL_PARTY_MAIN);
    return party && FrameIsShown(party);
}

void PartyFrameClosed(uint32_t view, const FrameMsgNotify* notify) {
    if (!MissionCliIsObserver())
        return;
    if (notify->childCode == GM_CONTROL_PARTY_SPAWNED)
        FrameDestroy(notify->childId);
    else
        GmViewSetChildShown(view, GM_CONTROL_PARTY_MAIN, false, GM_SHOW_LOGIC);
    if (!PartyWindowShown(view) && !SpawnedParties(view, true))
        PrefSetFlag(GM_OBSERVER_PARTY_PREF, 0);
}

void PartyFrameSpawn(uint32_t view, const FrameMsgNotify* notify) {
    if (!MissionCliIsObserver())
        return;
    const unsigned shown = (PartyWindowShown(view) ? 1 : 0) + SpawnedParties(view, true);
    if (shown >= GmViewHubGetSeams()->observedPartyCount())
        return;
    FrameVec2 position = {}, dims = {};
    FrameGetRectInfo(notify->childId, &position, &dims, nullptr, nullptr);
    const uint32_t frame = FrameCreate(view, 0x20, GM_CONTROL_PARTY_SPAWNED,
                                       ChildProc(u"Party", GM_CONTROL_PARTY_SPAWNED), notify->notifyData, nullptr);
    // Beside the notifying frame, to its right, centred on it vertically.
    FrameMove(frame, FrameVec2{position.x + dims.x, position.y}, dims);
}

// ---- the messages ---------------------------------------------------------------------------------------
bool OnMessage(uint32_t view, uint32_t msgId, void* msg, void* result) {
    GmViewHubSeams* seams = GmViewHubGetSeams();
    // The skill-use reports a game master's developer key subscribed.
    if (msgId >= 0x10000023 && msgId <= 0x10000027) {
        GmViewSkillUseReport(msgId, msg);
        return true;
    }
    switch (msgId) {
        case FRAME_MSG_DROP:
            if (msg)
                Drop(view, (const FrameMsgDrag*)msg);
            return true;
        case FRAME_MSG_DRAG_OVER:
            if (msg && ((FrameMsgDrag*)msg)->result)
                *((FrameMsgDrag*)msg)->result = DragOver(view, (const FrameMsgDrag*)msg);
            return true;
        case MSG_FEATURE_NOTICE:
            FeatureNotice(msg);
            return true;
        case MSG_AGENT_VIEW_REMOVED:
            GmCamOnAgentRemoved(Value(msg));
            return true;
        case MSG_AGENT_FLAGS: {
            int32_t code = 0;
            if (msg && (int32_t)Word(msg, 2) < 0 && AgentCode(GM_CODE_NAME, Word(msg, 0), &code))
                if (const uint32_t name = FrameGetChild(view, code))
                    FrameSendMessage(name, MSG_AGENT_FLAGS, msg, result);
            return true;
        }
        case MSG_NPC_LINE:
            NpcLine(view, (const CharCliText0C*)msg);
            return true;
        case MSG_FLOAT_TEXT:
            AgentText(view, GM_CODE_FLOAT, u"AtFloat", msg, false);
            return true;
        case MSG_NUMBER:
            AgentText(view, GM_CODE_FLOAT, u"AtModelNumber", msg, false);
            return true;
        case MSG_MODEL_TEXT:
            AgentText(view, GM_CODE_FLOAT, u"AtModelText", msg, false);
            return true;
        case MSG_FLOAT_TEXT_END:
        case MSG_NUMBER_END:
        case MSG_MODEL_TEXT_END:
            AgentTextEnd(view, GM_CODE_FLOAT, Value(msg));
            return true;
        case MSG_ANIMATION: {
            // Found by its name: the map's name label shares child code 0 for its first
            // seconds on a map, when every agent reports what it starts playing.
            uint32_t monitor = FrameGetChildByName(view, StrHashI(u"AnimMonitor"));
            if (!monitor) {
                monitor = CreateChild(view, 0, CHILD_ANIM_MONITOR, u"AnimMonitor", nullptr, u"AnimMonitor");
                FrameFormOpen(view, u"GmView");
            }
            FrameSendMessage(monitor, MSG_ANIMATION, msg, result);
            return true;
        }
        case MSG_SPEECH:
            AgentText(view, GM_CODE_MONOLOG, u"AtMonolog", msg, true);
            return true;
        case MSG_SPEECH_END:
            AgentTextEnd(view, GM_CODE_MONOLOG, Value(msg));
            return true;
        case MSG_NAME:
            AgentText(view, GM_CODE_NAME, u"AtName", msg, true, GM_NAME_STYLES);
            return true;
        case MSG_NAME_END:
            AgentTextEnd(view, GM_CODE_NAME, Value(msg));
            return true;
        case MSG_NAME_UPDATE: {
            int32_t code = 0;
            if (msg && AgentCode(GM_CODE_NAME, Word(msg, 0), &code))
                if (const uint32_t name = FrameGetChild(view, code))
                    FrameSendMessage(name, MSG_NAME_REFRESH, msg, result);
            return true;
        }
        case MSG_OVERLAY: {
            GmViewDestroyChildren(view, CHILD_OVERLAY);
            const uint32_t overlay = CreateChild(view, 0x80, CHILD_OVERLAY, u"Overlay", msg);
            ASSERTMSG(overlay, "overlay");
            if (overlay) {
                FrameSetDepthLayer(overlay, 1);
                // Gone when the flash has faded (it stayed, invisible, until the next flash).
                FrameFadeOpacity(overlay, 0.5f, 0.0f, 0.25f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
            }
            return true;
        }
        case MSG_LABELS:
            if (msg)
                seams->labels(view, msg);
            return true;
        case MSG_SELECTION: {
            if (!msg)
                return true;
            const uint32_t target = Word(msg, 0);
            TradeButtonFollowTarget(view, target);
            // A new selection holds the hover until the mouse moves again.
            if (Word(msg, 1))
                GmViewSetStateBits(0, GM_VIEW_MOUSE_MOVED);
            if (Word(msg, 5))
                GmCamSetLookAtAgent(0);
            if ((GmViewGetState() & GM_VIEW_EXAMINE) && MissionCliIsGameMaster())
                Examine(target);
            return true;
        }
        case MSG_SKILL_VALUE:
            if (msg)
                GmCtlSkImageRefresh(Word(msg, 0), Word(msg, 1));
            return true;
        case MSG_SKILL_VALUE_POINTER: {
            const struct Record {
                uint32_t skill;
                const uint32_t* value;
            }* record = (const Record*)msg;
            if (record && record->value)
                GmCtlSkImageRefresh(record->skill, *record->value);
            return true;
        }
        case MSG_SCREEN_EFFECT: {
            const struct Record {
                uint32_t kind;
                float intensity;
            }* record = (const Record*)msg;
            if (!record)
                return true;
            if (record->kind >= GM_SCREEN_EFFECTS) {
                LogMsg(LOG_ERROR, u"GmView: screen effect %u is outside the table", record->kind);
                return true;
            }
            GmViewScreenEffect(record->kind, record->intensity);
            return true;
        }
        case MSG_HERO_ACTIVATED:
            GmViewAdviseHero((const CharCliHero*)msg);
            return true;
        case MSG_HERO_AI_MODE:
            HeroAiMode((const CharCliHero*)msg);
            return true;
        case MSG_PREPARE_ACTION:
            // An action prepared on another agent than the NPC whose window is open ends
            // the conversation; key walking gives way to the action in every case.
            if (seams->selectionTarget() != GmViewGetNpcAgent())
                GmViewHideDialogs(view);
            GmWalkSuppress();
            return true;
        case MSG_OFFER_ASKED:
            FrameBroadcastMessage(MSG_OPEN_OFFER, (void*)(uintptr_t)1, nullptr);
            return true;
        case MSG_BUFF_ADDED: {
            const CharCliBuffTargetMsg* added = (const CharCliBuffTargetMsg*)msg;
            if (added && added->record && added->agent && added->agent == AvGetControlledAgent())
                GmCamBuffAdd({added->record->skill, added->record->value, added->record->buff});
            return true;
        }
        case MSG_BUFF_REMOVED:
            GmCamBuffRemove(Value(msg));
            return true;
        case MSG_CAMERA_QUERY: {
            const struct Record {
                float* eye;
                float* fov;
                float* target;
            }* query = (const Record*)msg;
            if (query && query->eye && query->fov && query->target)
                GmCamGetView(query->eye, query->target, query->fov);
            return true;
        }
        case MSG_CAMERA_MARKER:
            GmCamSetMarker(Value(msg));
            return true;
        case MSG_CAMERA_JITTER:
            if (msg)
                GmCamSetJitter(((const float*)msg)[0], ((const float*)msg)[1]);
            return true;
        case MSG_CAMERA_SHAKE:
            if (msg)
                GmCamShake(((const float*)msg)[0], ((const float*)msg)[1], ((const float*)msg)[2]);
            return true;
        case MSG_JITTER_FROM_AGENT:
            JitterFromAgent(msg);
            return true;
        case MSG_JITTER_FROM_POINT:
            JitterFromPoint(msg);
            return true;
        case MSG_CHAT_LINE:
            ChatLine(view, (const CharCliCodedLine*)msg);
            return true;
        case MSG_CHAT_LINE_PLAYER:
            ChatLinePlayer(view, (const CharCliCodedLine*)msg);
            return true;
        case MSG_FRIEND_CHANGED:
            FriendChanged((const FriendMsgChanged*)msg);
            return true;
        case MSG_GAME_MASTER:
            FrameUnregisterKeys(view);
            GmViewRegisterKeys(view, MissionCliIsObserver());
            GmViewGetSeams()->startMenuItemsCreate(view);
            if (!MissionCliIsGameMaster())
                GmViewSetStateBits(0, GM_VIEW_EXAMINE);
            return true;
        case MSG_CHAT_RECORD:
            if (const uint32_t chat = FrameGetChild(view, CHILD_CHAT))
                FrameSendMessage(chat, 75, msg, result);
            return true;
        case MSG_FEAT_DETAIL: {
            uint32_t detail = FrameGetChild(view, CHILD_FEAT_DETAIL);
            if (!detail) {
                detail = CreateChild(view, 0x80, CHILD_FEAT_DETAIL, u"FeatDetail", nullptr);
                FrameSetDepthLayer(detail, -4);
            }
            uint32_t value = Value(msg);
            FrameSendMessage(detail, 70, &value, nullptr);
            return true;
        }
        case MSG_FEAT_DIALOG:
            if (!FrameGetChild(view, CHILD_FEAT_DIALOG)) {
                const uint32_t dialog = CreateChild(view, 0x1020, CHILD_FEAT_DIALOG, u"FeatDetail", nullptr);
                FrameSubclass(dialog, UiCtlDlgProc, 89);
                FrameSetMinSize(dialog, FrameVec2{300, 300});
                FrameMove(dialog, FrameVec2{362, 234}, FrameVec2{300, 300});
                uint32_t five = 5;
                FrameSendMessage(dialog, 70, &five, nullptr);
            }
            return true;
        case MSG_NOTICE:
            if (const uint32_t queue = FindQueue(view, CHILD_NOTIFY_QUEUE, "notifyFrame"))
                Enqueue(queue, 0, 0, GM_HUB_ENTRY_NOTICE, msg);
            return true;
        case MSG_REPORTS_ONLY:
            LogMsgAnsi(LOG_ERROR, "GmView: UI message 0x100000a2 does nothing");
            return true;
        case MSG_UNLOCK_HERO:
            Unlock(view, 0, msg);
            return true;
        case MSG_UNLOCK_B:
            Unlock(view, 1, msg);
            return true;
        case MSG_UNLOCK_C:
            if (Word(msg, 1))
                Unlock(view, 2, msg);
            return true;
        case MSG_UNLOCK_D:
            Unlock(view, 3, msg);
            return true;
        case MSG_DISTRICT:
            if (const uint32_t district = FrameGetChild(view, CHILD_DISTRICT)) {
                uint32_t record[4] = {MissionCliGetMissionId(), 0, MissionCliGetDistrictLanguage(), Value(msg)};
                FrameSendMessage(district, 70, record, nullptr);
            }
            return true;
        case MSG_GUILD_JOINED:
        case MSG_GUILD_LEFT:
            GmViewSetStateBits(0, GM_VIEW_NO_LABELS);
            if (!(GmViewGetState() & GM_VIEW_CINEMATIC_SETUP))
                GmViewGetSeams()->labelsCreate(view);
            return true;
        case MSG_GUILD_INVITATION:
            GuildInvitation((const ::GuildInvitation* const*)msg);
            return true;
        case MSG_GUILD_MEMBER:
            GuildMemberChanged((const GuildUiMemberUpdate*)msg);
            return true;
        case MSG_HINT:
            Hint(view, (const CharCliHint*)msg);
            return true;
        case MSG_HINT_END:
            HintEnd(view, msg);
            return true;
        case MSG_BAG_ATTACHED:
            if (msg) {
                const uint32_t pref = seams->itemTutorialPref(Word(msg, 2));
                if (pref != GM_HUB_NO_TUTORIAL_PREF)
                    PrefSetFlag(pref, 1);
            }
            return true;
        case MSG_ITEM_TAKEN:
            if (msg)
                UiIconForgetItem(Word(msg, 1));
            return true;
        case MSG_ITEM_REMOVED:
            if (msg)
                UiIconForgetItem(Word(msg, 0));
            return true;
        case MSG_SALVAGE:
            Salvage(view, msg);
            return true;
        case MSG_PENDING_NOTICE_A:
        case MSG_PENDING_NOTICE_B:
            ItemCliRequest120();
            return true;
        case MSG_SALVAGE_PAIR:
            s_hub.salvage[0] = Word(msg, 0);
            s_hub.salvage[1] = Word(msg, 1);
            return true;
        case MSG_ITEM_CHANGED:
        case MSG_ITEM_FILES:
            if (msg)
                UiIconReleaseItem(Word(msg, 0));
            return true;
        case MSG_UPGRADE_VALUE:
            if (msg) {
                uint32_t upgrade[4];
                GmViewGetUpgradeRecord(upgrade);
                upgrade[2] = Word(msg, 1);
                GmViewSetUpgradeRecord(upgrade);
                ItemCliUpgradeRequest(upgrade[1], upgrade[3]);
            }
            return true;
        case MSG_UPGRADE_DROPPED:
            if (msg) {
                uint32_t upgrade[4];
                GmViewGetUpgradeRecord(upgrade);
                upgrade[0] = Word(msg, 2);
                upgrade[1] = Word(msg, 1);
                upgrade[3] = Word(msg, 3);
                GmViewSetUpgradeRecord(upgrade);
                ItemCliTargetItemRequest(ItemCliGetInventoryId(Word(msg, 2)), Word(msg, 2));
            }
            return true;
        case MSG_PARTY_HERO_ADDED: {
            const PartyUiPair* pair = (const PartyUiPair*)msg;
            const PartyHero* hero = pair ? (const PartyHero*)pair->entry : nullptr;
            if (!hero)
                return true;
            GmCtlSkImageRefreshAgent(hero->agent);
            if (hero->owner == GmApiGetSources()->ownPlayer())
                GmAgentCommanderLocate(hero->agent);
            return true;
        }
        case MSG_PARTY_HERO_REMOVED:
            if (msg && Word(msg, 2) == GmApiGetSources()->ownPlayer()) {
                uint32_t hero = Word(msg, 1);
                FrameBroadcastMessage(MSG_HERO_COMMANDER_CLOSE, &hero, nullptr);
                GmAgentCommanderRemove(hero);
            }
            return true;
        case MSG_PARTY_PLAYER_ADDED: {
            const PartyUiPair* pair = (const PartyUiPair*)msg;
            const PartyPlayer* player = pair ? (const PartyPlayer*)pair->entry : nullptr;
            if (player && GmApiGetSources()->playerAgent(player->playerId) != GmApiGetSources()->controlledAgent())
                GmViewRememberPerson(player->playerId, FRIEND_CATEGORY_PARTY);
            return true;
        }
        case MSG_REDIRECT: {
            GmViewDestroyChildren(view, CHILD_REDIRECT);
            const uint32_t redirect = CreateChild(view, 0, CHILD_REDIRECT, u"DlgRedirect", msg, u"DlgRedirect");
            FrameSetDepthLayer(redirect, 2);
            FrameFormOpen(view, u"GmView-Popup");
            return true;
        }
        case MSG_SEARCH_ASKED:
            SearchAsked(msg);
            return true;
        case MSG_MISSION_RESULT: {
            const struct Record {
                uint32_t code, kind;
                const char16_t* text;
            }* record = (const Record*)msg;
            if (record && record->kind == 8 && PartyCliTestFlag7() && record->text) {
                GmViewDestroyChildren(view, CHILD_TEXT_DIALOG);
                UiTextFrameCreate(view, CHILD_TEXT_DIALOG, record->text, record->code == 81, 0);
            }
            return true;
        }
        case MSG_QUEST_ADDED:
            QuestAdded((const CharCliQuestMsg*)msg);
            return true;
        case MSG_SCORE: {
            if (const uint32_t summary = FrameGetChild(view, CHILD_SCORE_SUMMARY)) {
                FrameSendMessage(summary, 70, msg, nullptr);
                return true;
            }
            const uint32_t summary = CreateChild(view, 0x100, CHILD_SCORE_SUMMARY, u"ScoreSummary", msg);
            FrameSetDepthLayer(summary, 3);
            return true;
        }
        case MSG_HOVER_AGENT:
            if (const uint32_t agent = Value(msg)) {
                GmViewSetStateBits(GM_VIEW_HOVER_OFF, 0);
                AvSetHover(agent);
            } else {
                GmViewSetStateBits(0, GM_VIEW_HOVER_OFF);
            }
            return true;
        case MSG_EXAMINE:
            if (MissionCliIsGameMaster())
                Examine(AvSelectGetTarget());
            return true;
        case MSG_EXAMINE_TOGGLE:
            if (MissionCliIsGameMaster()) {
                const bool on = !(GmViewGetState() & GM_VIEW_EXAMINE);
                GmViewSetStateBits(on ? (uint32_t)GM_VIEW_EXAMINE : 0u, on ? 0u : (uint32_t)GM_VIEW_EXAMINE);
                PostChat(CHAT_NOTICES,
                         TextMakeCodedParams(STR_LITERAL, {TextParamText(PARAM_STR1, on ? u"Examine mode enabled."
                                                                                        : u"Examine mode disabled.")}));
            }
            return true;
        case MSG_SUPPRESSING: {
            uint32_t* answer = (uint32_t*)(msg ? msg : result);
            ASSERTMSG(answer, "suppressingActions");
            if (answer)
                *answer = (GmViewGetState() & GM_VIEW_PLAIN_TARGETING) ? 1 : 0;
            return true;
        }
        case MSG_GIVE_ITEM:
            GiveItem(msg);
            return true;
        case MSG_MOVE_ITEM:
            MoveItem(msg);
            return true;
        case MSG_TRADE_ASK:
            TradeAsk(view, Value(msg));
            return true;
        case UI_MSG_PREF_FLAG:
            PrefFlag((const PrefUiMsg*)msg);
            return true;
        default:
            if (msgId >= MSG_QUEST_COMPLETE_FIRST && msgId <= MSG_QUEST_COMPLETE_LAST) {
                // The screen subscribes to the five messages itself: it hears every later
                // one from the broadcast, and only the one that creates it (sent before it
                // subscribed) is handed on; handing on every one showed each twice.
                if (!FrameGetChild(view, CHILD_QUEST_COMPLETE)) {
                    const uint32_t complete = CreateChild(view, 0x80, CHILD_QUEST_COMPLETE, u"QuestComplete", nullptr);
                    FrameSetDepthLayer(complete, 6);
                    FrameSendMessage(complete, msgId, msg, result);
                }
                return true;
            }
            return false;
    }
}

// ---- the children's notifications --------------------------------------------------------------------
bool OnDialogBox(const FrameMsgNotify* notify) {
    if (notify->notifyId != DLG_MSG_NOTIFY_YES)
        return false;
    switch (notify->childCode) {
        case CHILD_DESTROY_BOX:
            GmViewHubGetSeams()->dropItem(FrameGetUserValue(notify->childId), 0);
            return true;
        case GM_QUIT_BOX:
            EventQuit();
            return true;
        case CHILD_SALVAGE_BOX:
        case CHILD_SALVAGE_FLAG_BOX:
            SalvageNow();
            return true;
        case CHILD_MESSAGE_BOX:
            FrameBroadcastMessage(MSG_MESSAGE_BOX_YES, nullptr, nullptr);
            return true;
        default:
            return false;
    }
}

bool OnSplit(uint32_t view, const FrameMsgNotify* notify) {
    if (notify->notifyId != 6)
        return false;
    const uint32_t amount = (uint32_t)(uintptr_t)notify->notifyData;
    switch (notify->childCode) {
        case CHILD_GOLD_SPLIT:
            ASSERTMSG(amount, "param.notifyData");
            if (amount)
                GmViewHubGetSeams()->dropGold(amount);
            return true;
        case CHILD_STACK_SPLIT: {
            const uint32_t item = FrameGetUserValue(notify->childId);
            ASSERTMSG(item, "notify.itemId");
            if (item && amount)
                GmViewHubGetSeams()->dropItem(item, amount);
            return true;
        }
        default:
            (void)view;
            return false;
    }
}

// Notifications the view passes on to another child as a message with their data: the
// aggregate inventory's creation (2) and destruction (3) to the inventory, the map
// window's choice to the compass, the mission selection's end (3) and choice to the
// party window.
struct Forward {
    int32_t from;
    uint32_t notify;
    int32_t to;
    uint32_t msgId;
};
const Forward s_forwards[] = {
    {CHILD_INV_AGGREGATE, 2, CHILD_INVENTORY, 70},
    {CHILD_INV_AGGREGATE, 3, CHILD_INVENTORY, 71},
    {CHILD_MAP_WINDOW, 6, CHILD_COMPASS, 71},
    {CHILD_SELECT_MISSION, 3, GM_CONTROL_PARTY_MAIN, 73},
    {CHILD_SELECT_MISSION, 6, GM_CONTROL_PARTY_MAIN, 71},
};

bool OnForward(uint32_t view, const FrameMsgNotify* notify) {
    for (const Forward& forward : s_forwards) {
        if (forward.from != notify->childCode || forward.notify != notify->notifyId)
            continue;
        if (const uint32_t to = FrameGetChild(view, forward.to))
            FrameSendMessage(to, forward.msgId, notify->notifyData, nullptr);
        return true;
    }
    return false;
}

bool OnNotify(uint32_t view, const FrameMsgNotify* notify) {
    const int32_t code = notify->childCode;
    const uint32_t id = notify->notifyId;
    const uintptr_t data = (uintptr_t)notify->notifyData;
    if (OnDialogBox(notify) || OnSplit(view, notify) || OnForward(view, notify))
        return true;
    if (code >= GM_DIALOG_CODE_FIRST && code < GM_DIALOG_CODE_FIRST + 57 && id == 1) {
        GmViewShowDialog(view, (uint32_t)(code - GM_DIALOG_CODE_FIRST), false, nullptr);
        return true;
    }
    if (code >= CHILD_START_MENU_FIRST && code <= CHILD_START_MENU_LAST) {
        const uint32_t item = (uint32_t)(code - CHILD_START_MENU_FIRST);
        switch (id) {
            case 6:
                GmViewHubGetSeams()->startMenuActivate(view, item);
                return true;
            case 9:
                GmStartMenuItemCreate(item, view, code);
                return true;
            case 11:
                if (data < GM_START_MENU_ITEMS)
                    GmStartMenuItemCreate((uint32_t)data, view, code);
                return true;
            default:
                return false;
        }
    }
    switch (code) {
        case CHILD_INVENTORY:
            switch (id) {
                case 7:
                    GmViewShowDialog(view, DLG_INV_AGGREGATE, false, nullptr);
                    return true;
                case 8:
                    if (notify->notifyParam)
                        *(uint32_t*)notify->notifyParam = FrameGetChild(view, CHILD_INV_AGGREGATE) != 0;
                    return true;
                case 9:
                    GmViewToggleDialog(view, DLG_INV_EQUIP_SET, nullptr);
                    return true;
                case 10:
                    // The equipment panel offers PvP items only to a character the
                    // server lets create them.
                    if (!InExplorable() && CharCliControlledTestFlag11())
                        GmViewToggleDialog(view, DLG_PVP_ITEM_CREATE, nullptr);
                    return true;
                default:
                    return false;
            }
        case CHILD_TRADE:
            switch (id) {
                case 3:
                    TradeButtonFollowTarget(view, AvSelectGetTarget());
                    return true;
                case 6:
                    GmViewSetDestroyTimeBase(TimeGetMs());
                    return true;
                case 7:
                    GmViewShowDialog(view, DLG_INVENTORY, true, nullptr);
                    FrameFormOpen(view, u"GmView-Trade");
                    GmViewSetChildShown(view, GM_CONTROL_TRADE_BUTTON, false, GM_SHOW_LOGIC);
                    return true;
                default:
                    return false;
            }
        case CHILD_START_MENU_BAR:
            if (id == 9) {
                const uint32_t item = notify->notifyData ? *(const uint32_t*)notify->notifyData : GM_START_MENU_ITEMS;
                if (item < GM_START_MENU_ITEMS)
                    GmStartMenuItemCreate(item, view, CHILD_START_MENU_FIRST + (int32_t)item);
                return true;
            }
            if (id == 10) {
                GmViewHubGetSeams()->startMenuActivate(view, (uint32_t)data);
                return true;
            }
            return false;
        case CHILD_PARTY_BATTLE:
            // The party's battle notice closed while the party waits in a mission queue:
            // the first offer is asked for, and the mission status hears of it. The
            // status frame is the container's item: the container's own message 70 adds
            // an item and would read a whole item record.
            if (id == 6 && PartyCliIsFlag6()) {
                PartyCliRequestMissionByOffer(GM_PARTY_BATTLE_SLOT, u"");
                const uint32_t container = FrameGetChild(view, CHILD_MISSION_STATUS);
                if (const uint32_t status = container ? UiPlacementContainerGetItem(container, 0) : 0) {
                    uint32_t one = 1;
                    FrameSendMessage(status, 70, &one, nullptr);
                }
                return true;
            }
            return false;
        case CHILD_LEVEL_PROGRESS:
            if (id == 6) {
                GmViewShowDialog(view, DLG_DECK_BUILDER, true, nullptr);
                return true;
            }
            return false;
        case GM_CONTROL_PARTY_MAIN:
        case GM_CONTROL_PARTY_SPAWNED:
            switch (id) {
                case 6:
                    PartyFrameClosed(view, notify);
                    return true;
                case 7:
                    if (code == GM_CONTROL_PARTY_MAIN)
                        PartyFrameSpawn(view, notify);
                    return true;
                case 8:
                    ASSERTMSG(code != GM_CONTROL_PARTY_SPAWNED, "param.controlId != CONTROL_PARTY_SPAWNED");
                    if (code != GM_CONTROL_PARTY_SPAWNED)
                        GmViewShowDialog(view, DLG_SELECT_MISSION, true, notify->notifyData);
                    return true;
                default:
                    return false;
            }
        case GM_CONTROL_TRADE_BUTTON:
            if (id == 6) {
                FrameBroadcastMessage(MSG_TRADE_ASK, (void*)(uintptr_t)AvSelectGetTarget(), nullptr);
                return true;
            }
            return false;
        case GM_CONTROL_WORLD_MAP:
            if (id == 6) {
                GmViewShowWorldMap(view, false);
                return true;
            }
            return false;
        default:
            return false;
    }
}

} // namespace

bool GmViewHubOnUiMessage(uint32_t view, uint32_t msgId, void* msg, void* result) {
    if (!view)
        return false;
    return OnMessage(view, msgId, msg, result);
}

bool GmViewHubOnNotify(uint32_t view, const FrameMsgNotify* notify) {
    if (!view || !notify)
        return false;
    return OnNotify(view, notify);
}

void GmViewHubSubscribe(uint32_t view) {
    for (uint32_t id : s_hubMessages)
        FrameSubscribe(view, id);
}

const GmScreenEffect* GmViewGetScreenEffect(unsigned kind) {
    return kind < GM_SCREEN_EFFECTS ? &s_screenEffects[kind] : nullptr;
}

void GmViewScreenEffect(uint32_t kind, float intensity) {
    ASSERTMSG(kind < GM_SCREEN_EFFECTS, "kind < arrsize(s_screenEffects)");
    if (kind >= GM_SCREEN_EFFECTS || !PostProcIsInitialized())
        return;
    if (intensity == 0.0f) {
        PostProcFadeOut(GM_SCREEN_EFFECT_FADE_SECONDS);
        return;
    }
    const GmScreenEffect& row = s_screenEffects[kind];
    const float t = kind == 0 ? intensity : intensity * intensity;
    const uint32_t color = 0xFF000000u | (uint32_t)row.color[0] << 16 | (uint32_t)row.color[1] << 8 | row.color[2];
    PostProcSetMotionBlur(row.blurAmount * t, 1.0f + (row.blurZoom - 1.0f) * t);
    PostProcSetTint(row.tint * t, color, GM_SCREEN_EFFECT_SATURATION);
    PostProcSetDistort(row.distortAmplitude * t, row.distortFrequency, row.distortSpeed);
    PostProcFadeIn(GM_SCREEN_EFFECT_FADE_SECONDS);
}

uint32_t GmViewOpenMessageBox(uint32_t view) {
    static_assert(GM_VIEW_CHILD_MESSAGE_BOX == CHILD_MESSAGE_BOX);
    return YesNoBox(view, GM_VIEW_CHILD_MESSAGE_BOX, GM_MESSAGE_BOX_STYLES, TextMakeCoded(STR_MESSAGE_BOX));
}
