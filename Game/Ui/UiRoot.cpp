// UiRoot: the root frame (see UiRoot.h).
//
// The root answers its frame messages itself (a case per message) and passes every one on
// to FrameDefProc. Its per-frame upkeep runs on frame message 60 while no world is shown:
// the root unsubscribes when the world starts reporting and subscribes again when the
// player leaves the game, and the game view does the upkeep in between.
#include "Game/Ui/UiRoot.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/HwTest.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiLocal.h"
#include "Game/Ui/UiScreen.h"
#include "Net/Msg/Msg.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t UI_NET_FLUSH_MS = 16; // when the game server names no interval
constexpr uint32_t UI_ROOT_TIMER_RATING = 0;
constexpr uint32_t UI_ROOT_TIMER_REMINDER = 1;
// The timer is only a poll: OnReminderTimer posts nothing until UI_ROOT_REMINDER_GAP_MINUTES have
// passed since the last reminder, so one can come up to about five minutes late.
constexpr float UI_ROOT_REMINDER_SECONDS = 300;
constexpr float UI_ROOT_RATING_SECONDS = 3600;
constexpr uint32_t UI_ROOT_REMINDER_GAP_MINUTES = 60;
constexpr uint32_t UI_ROOT_LONG_SESSION_MINUTES = 120;
constexpr uint32_t UI_ROOT_FADE_IN = 4, UI_ROOT_FADE_OUT = 1;
constexpr float UI_ROOT_FADE_SECONDS = 0.25f;
// Counted from the notice's creation; the fade of UI_ROOT_FADE_SECONDS starts when this time is
// over.
constexpr float UI_ROOT_RATING_SHOWN_SECONDS = 3.5f;
constexpr int32_t UI_ROOT_TERRITORY_RATED = 1;

// Prefs.
enum : unsigned {
    PREF_FLAG_RATING_NOTICE = 18,
    PREF_FLAG_WARN_URL_GENERIC = 67,
    PREF_FLAG_WARN_URL_WIKI = 68,
};
// Strings.
enum : uint32_t {
    STR_OK = 23,
    STR_CANCEL = 24,
    STR_NEW_LINE = 7,
    STR_URL_WARNING = 68604,
    STR_URL_DONT_WARN = 68605,
    STR_URL_WIKI = 69099,
    STR_LEAVE_NOTICE = 87737,
    STR_CHAT_WORD = 1643,
    STR_CHAT_WORD_OBSERVER = 1644,
    STR_CHAT_NAMED = 2067,
    STR_REMINDER = 31476,
    STR_REMINDER_LONG = 31477,
};
// Archive files.
enum : uint32_t {
    FILE_DIALOG_ICONS = 144535,
    FILE_WINDOW_BUTTONS = 143762,
    FILE_RATING_NOTICE = 106033,
};
// Styles of the children.
enum : uint32_t {
    STYLE_BTN_EXIT = 0x20000,
    STYLE_BTN_RESTORE = 0x1020000,
    STYLE_BTN_MIN = 0x820000,
    // This bit and the next are the parts of STYLE_BTN_RESTORE and STYLE_BTN_MIN that tell the
    // three buttons apart: 0x1020000 is 0x1000000 plus the common 0x20000. UiRootButtonProc tests
    // them to choose the picture, and a button with neither bit is the exit button.
    STYLE_BTN_IS_RESTORE = 0x1000000,
    STYLE_BTN_IS_MIN = 0x800000,
    STYLE_RATING = 0x20,
    STYLE_URL_WARNING = 0x2B000,
    STYLE_LEAVE_NOTICE = 0x89000,
};

// The root's subscriptions: those of step 5 (with the per-frame update) and of step 9.
const uint32_t s_firstSubscriptions[] = {
    UI_MSG_AGENT_INIT_REPORTING, UI_MSG_OBSERVER_MARKER_VIEW, UI_MSG_GAME_SESSION,      UI_MSG_LEAVE_GAME,
    UI_MSG_ROOT_RATING_ARM,      UI_MSG_ROOT_RATING_STOP,     UI_MSG_LEAVE_GAME_NOTICE, UI_MSG_LEAVE_GAME_PENDING,
    FRAME_MSG_UPDATE,
};
// Each of these messages only makes the chat edit refresh its names. OnUiMessage walks this same
// table, so a number added here is both subscribed and handled.
const uint32_t s_nameRefreshes[] = {0x100000c9, 0x100000ca, 0x100000d6, 0x100000d7,
                                    0x100000d8, 0x10000112, 0x10000121, 0x10000126};
// Subscribed when a game session starts, not in Create, so no chat line reaches the root before
// ChatStart has run.
const uint32_t s_chatLines[] = {UI_MSG_CHAT_LINE, UI_MSG_CHAT_LINE_WORD, UI_MSG_CHAT_LINE_NAMED,
                                UI_MSG_CHAT_LINE_PLAYER};

// The keys (code, registration flags).
struct KeyRow {
    uint32_t key, flags;
};
const KeyRow s_keys[] = {{UI_ROOT_KEY_SCREENSHOT, 5}, {UI_ROOT_KEY_ALT_LANGUAGE, 5}, {UI_ROOT_KEY_HIDE_UI, 41},
                         {UI_ROOT_KEY_NET_GRAPH, 33}};
// OnKeyCommand compares this value and the next for equality, so one more modifier held down makes
// the key do nothing. The screenshot key tests a single bit instead and works with any modifiers.
constexpr uint32_t UI_ROOT_MOD_NET_GRAPH = 4;
constexpr uint32_t UI_ROOT_MOD_HIDE_UI = 6;
constexpr uint32_t UI_ROOT_MOD_SHOT_NO_UI = EVENT_MOD_SHIFT;

// The cursors (file, hot spot).
struct CursorRow {
    uint32_t file;
    int32_t x, y;
};
// The row's index is the cursor number given to FrameSetSystemCursorArt, so the order of the rows
// matters.
const CursorRow s_cursors[] = {{8957, 0, 0},      {134682, 8, 0},    {134688, 16, 16},
                               {134690, 16, 16}, {134692, 16, 16}, {134694, 16, 16}};

struct Graph {
    const char16_t* title;
    const char16_t* names[2];
    uint32_t colors[2];
    float range[2];
};
// The rows match the slots of s_netGraph, and the two names of a row match the order of the two
// figures NetGraphSample adds. Swapping names here without swapping the figures would mislabel the
// lines.
const Graph s_graphs[3] = {
    {u"Network Traffic", {u"Bytes in", u"Bytes out"}, {0xFFCDCD00, 0xFF00CDCD}, {0, 2000}},
    {u"Ping (ms)", {u"Current", u"Average"}, {0xFF00CDCD, 0xFFFFFF00}, {0, 1000}},
    {u"Srv Context Cpu", {u"Last CPU", u"Last Tick Rate"}, {0xFFCDCD00, 0xFF00C8E1}, {0, 100}},
};

// Holds 0 or 1: the state below is kept once for the process, so two roots at a time would share
// it. Create and Destroy assert this.
uint32_t s_count;
uint32_t s_frame;
// s_updating follows the upkeep subscriptions, s_shotPending the frame-end subscription, and
// s_graphTimer is true while a graph timer is waiting. They keep a subscription or timer from
// being added or removed twice.
bool s_uiHidden, s_perfOverlay, s_updating, s_shotPending, s_graphTimer, s_movedRegistered;
// Set by the leave notice message and by OK in the notice; UI_MSG_LEAVE_GAME_PENDING reads it
// back.
uint32_t s_leaveConfirmed;
// Slot 0 also tells whether the graphs have been made at all; slots 1 and 2 may stay null for the
// whole run.
HGrPerfGraph s_netGraph[3];
// Owned here, allocated with MemAlloc. It lives as long as the URL warning dialog, whose
// notifications carry no URL of their own.
char* s_urlCopy;
UiRootState s_state;
UiHwTestRunProc s_hwTestRun = HwTestRun;
UiHwTestFailProc s_hwTestFail = HwTestFail;
const UiRootUpkeepProcs s_realUpkeep = {DownloadUpdate, TextUpdate, TextRecycleBuffers, GcFlushTick, SndUpdate};
UiRootUpkeepProcs s_upkeep = s_realUpkeep;
HFrameImageList s_buttonImages;
// Counts class registrations, so the images shared by the window buttons are loaded by the first
// and closed with the last.
uint32_t s_buttonClasses;

void FileArt(char16_t* path, uint32_t file) {
    FileIdToPath(path, file);
}

bool IsWikiUrl(const char* url) {
    return UiUrlIsWiki(url);
}

// Wiki addresses and all others have separate warning flags, so turning the warning off for one
// kind leaves the other in force. A set flag means that the warning is shown.
unsigned WarnPrefOf(const char* url) {
    return IsWikiUrl(url) ? PREF_FLAG_WARN_URL_WIKI : PREF_FLAG_WARN_URL_GENERIC;
}

void FreeUrlCopy() {
    // Clearing the pointer makes a second call harmless, which the callers count on: the dialog's
    // destruction and UiRootOpenUrlRequest may both free the same copy.
    if (s_urlCopy) {
        MemFree(s_urlCopy);
        s_urlCopy = nullptr;
    }
}

// The two UI messages are the ones that end the upkeep, so they are subscribed and dropped
// together with the update message. Callers test s_updating first.
void SubscribeUpdate(uint32_t frame) {
    FrameSubscribe(frame, FRAME_MSG_UPDATE);
    FrameSubscribe(frame, UI_MSG_AGENT_INIT_REPORTING);
    FrameSubscribe(frame, UI_MSG_OBSERVER_MARKER_VIEW);
    s_updating = true;
}

void UnsubscribeUpdate(uint32_t frame) {
    FrameUnsubscribe(frame, FRAME_MSG_UPDATE);
    FrameUnsubscribe(frame, UI_MSG_AGENT_INIT_REPORTING);
    FrameUnsubscribe(frame, UI_MSG_OBSERVER_MARKER_VIEW);
    s_updating = false;
}

void OnGraphTimer(EventDispatch*, const void*);

// Removes the timer only if one is waiting, so it can be called whether or not graphs were ever
// shown.
void StopGraphTimer() {
    if (s_graphTimer) {
        EventTimerRemove(OnGraphTimer, 0);
        s_graphTimer = false;
    }
}

// One sample of each graph that exists, then again in a second.
void NetGraphSample() {
    ASSERTMSG(s_netGraph[0], "s_netGraph");
    if (!s_netGraph[0])
        return;
    // Received comes first and sent second, as in the names "Bytes in" and "Bytes out".
    const float traffic[2] = {(float)MsgPerfGetCounter(MSG_PERF_RECV), (float)MsgPerfGetCounter(MSG_PERF_SEND)};
    GrPerfGraphAddPoint(s_netGraph[0], traffic);
    if (s_netGraph[1]) {
        // The connection keeps the last ten pings and their mean.
        uint32_t latest = 0, average = 0;
        GcGetPingStats(&latest, &average);
        const float ping[2] = {(float)latest, (float)average};
        GrPerfGraphAddPoint(s_netGraph[1], ping);
    }
    if (s_netGraph[2]) {
        float cpu = 0;
        uint32_t tickRate = 0;
        GcGetServerFigures(&cpu, &tickRate);
        // The processor figure is a fraction and is scaled to the graph's range of 0 to 100: 0.25
        // is drawn as 25.
        const float figures[2] = {cpu * 100, (float)tickRate};
        GrPerfGraphAddPoint(s_netGraph[2], figures);
    }
    // The timer is armed for one shot and each sample arms the next, so the chain goes on until
    // StopGraphTimer breaks it.
    EventTimerAdd(1.0f, OnGraphTimer, 0);
    s_graphTimer = true;
}

void OnGraphTimer(EventDispatch*, const void*) {
    // The timer that called this has run out, so the flag is cleared before NetGraphSample arms a
    // new one and sets it again.
    s_graphTimer = false;
    NetGraphSample();
}

HGrPerfGraph MakeGraph(const Graph& g) {
    return GrPerfGraphCreate(g.title, 2, g.names, g.colors, g.range, 0, nullptr);
}

void CloseGraphs() {
    // The timer goes first, so that no sample can add points to a closed graph.
    StopGraphTimer();
    for (HGrPerfGraph& graph : s_netGraph)
        if (graph) {
            HandleClose(graph);
            graph = nullptr;
        }
}

void ToggleNetGraph() {
    s_perfOverlay = !s_perfOverlay;
    GrDeviceSetDebugMode(GrDeviceGetDefault(), s_perfOverlay ? 1 : 0);
    // Switching off changes only the device's debug mode. The graphs and their timer stay until
    // CloseGraphs, and the next switch-on finds slot 0 filled and returns here without making them
    // or arming a second timer.
    if (!s_perfOverlay || s_netGraph[0])
        return;
    s_netGraph[0] = MakeGraph(s_graphs[0]);
    if (!s_netGraph[0])
        return;
    // This test and the next are made only when the graphs are first created; a later change of
    // status does not add or remove a graph before the root is destroyed.
    if (MissionCliIsGameMaster())
        s_netGraph[1] = MakeGraph(s_graphs[1]);
    if (GcGetAccountValueC() == 1)
        s_netGraph[2] = MakeGraph(s_graphs[2]);
    // Takes the first sample at once and thereby starts the one-second chain.
    NetGraphSample();
}

void ToggleUiHidden() {
    // Drawing and selection in the world switch together. Destroy calls this once more if the
    // interface is still hidden, so each push of 0 is followed by a push of 1.
    s_uiHidden = !s_uiHidden;
    if (s_uiHidden) {
        FrameDrawAllPush(0);
        AvSelectDisable();
    } else {
        FrameDrawAllPush(1);
        AvSelectEnable();
    }
}

void OnKeyCommand(uint32_t frame, const FrameMsgKey* key) {
    if (!key)
        return;
    switch (key->key) {
        case UI_ROOT_KEY_NET_GRAPH:
            if (key->modifiers == UI_ROOT_MOD_NET_GRAPH)
                ToggleNetGraph();
            break;
        case UI_ROOT_KEY_HIDE_UI:
            if (key->modifiers == UI_ROOT_MOD_HIDE_UI)
                ToggleUiHidden();
            break;
        case UI_ROOT_KEY_SCREENSHOT:
            // With shift held the argument is 0, for a picture without the interface; otherwise it
            // is 1.
            UiScreenshotPrepare((key->modifiers & UI_ROOT_MOD_SHOT_NO_UI) ? 0 : 1);
            // The picture is not taken here but at the end of the frame, where UiRootProc calls
            // UiScreenshotCapture. The flag keeps a second key press in the same frame from
            // subscribing twice.
            if (UiScreenshotIsPending() && !s_shotPending) {
                FrameSubscribe(frame, FRAME_MSG_FRAME_END);
                s_shotPending = true;
            }
            break;
        case UI_ROOT_KEY_ALT_LANGUAGE:
            // The other language lasts while the key is held; the key release message in
            // UiRootProc ends it.
            UiLanguageBeginAlternate();
            break;
        default:
            break;
    }
}

// The play-time reminder: at most one an hour.
void OnReminderTimer() {
    UiContext* context = UiContextGet();
    if (!context)
        return;
    const uint32_t now = TimeGetMinutes();
    // With the last reminder at minute 100, minute 159 gives 59 and returns, while minute 160
    // gives 60 and posts.
    if (now - context->lastReminder < UI_ROOT_REMINDER_GAP_MINUTES)
        return;
    context->lastReminder = now;
    const uint32_t played = now - context->sessionStart;
    // The time is compared in minutes, and exactly 120 still gets the ordinary text; the long one
    // starts at 121.
    const uint32_t string = played > UI_ROOT_LONG_SESSION_MINUTES ? STR_REMINDER_LONG : STR_REMINDER;
    // ConstTimeFormatDuration is given seconds, hence the factor of 60: 125 minutes played become
    // 7500.
    CommCliPostChat(2, TextMakeCodedParams(string, {TextParamCoded(10, ConstTimeFormatDuration(played * 60))}));
}

// The rating notice, for the territory that requires it.
void OnRatingTimer(uint32_t frame) {
    // Returning here skips only this round, because UiRootProc has already set the timer for the
    // next hour.
    if (GcGetAccountTerritory() != UI_ROOT_TERRITORY_RATED || !PrefGetFlag(PREF_FLAG_RATING_NOTICE))
        return;
    // An existing notice is used again, so there are never two children with this code.
    uint32_t notice = FrameGetChild(frame, UI_ROOT_CHILD_RATING);
    if (!notice)
        notice = FrameCreate(frame, STYLE_RATING, UI_ROOT_CHILD_RATING, UiRootRatingProc, nullptr, u"RatingKorea");
    FrameSetDepthLayer(notice, 1);
    FrameFadeOpacity(notice, 0, 1, UI_ROOT_FADE_SECONDS, UI_ROOT_FADE_IN);
    FrameFormOpen(frame, u"UiRoot");
}

void OnSize(uint32_t frame) {
    const HGrDevice device = GrDeviceGetDefault();
    if (!device)
        return;
    const unsigned mode = GrDeviceGetMode(device);
    // Modes from GR_MODE_NONE up are not display modes, so there are no metrics to ask for and the
    // stored preferences must not be overwritten.
    if (mode >= GR_MODE_NONE)
        return;
    const uint32_t borderless = GrDeviceGetModeMetric(device, mode, GR_METRIC_WINDOW_STYLE);
    // The root draws its own exit, restore and minimise buttons only when the window has no frame
    // of its own: full screen, or windowed with a nonzero window style metric.
    const int show = (mode == GR_MODE_FULLSCREEN || borderless) ? 1 : 0;
    // The loop needs the codes from the exit button to the minimise button to be consecutive.
    for (int32_t code = UI_ROOT_CHILD_BTN_EXIT; code <= UI_ROOT_CHILD_BTN_MIN; ++code)
        if (const uint32_t button = FrameGetChild(frame, code))
            FrameShow(button, show);
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED ? 1 : 0);
    PrefSetValue(UI_PREF_VALUE_SCREEN_BORDERLESS, borderless);
    const uint32_t width = GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT);
    // The two sizes are remembered apart, so a visit to full screen does not change the size the
    // window comes back to. A borderless window is stored as a window.
    if (mode != GR_MODE_FULLSCREEN) {
        PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_X, width);
        PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_Y, height);
    } else {
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_X, width);
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_Y, height);
    }
}

void OnScaleCheck() {
    const HGrDevice device = GrDeviceGetDefault();
    if (!device)
        return;
    const unsigned mode = GrDeviceGetMode(device);
    if (mode >= GR_MODE_NONE)
        return;
    const uint32_t width = GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT);
    // Both dimensions must be larger: 1024 x 768 uses the chosen scale, while 800 x 600 and 1024 x
    // 600 use -1 whatever the preference says. The preference itself is left alone and applies
    // again when the window grows.
    const int32_t wanted = (width > 800 && height > 600) ? PrefGetEnum(UI_PREF_ENUM_UI_SCALE) : -1;
    // The scale is set only when it differs, so a repeated check costs no new layout.
    if (wanted != FrameGetTextScale())
        FrameSetTextScale(wanted);
}

void OnWindowMoved(EventDispatch*, const void*) {
    const HGrDevice device = GrDeviceGetDefault();
    // Only a move in windowed mode is stored; a position reported in full screen would otherwise
    // replace the one the player chose.
    if (!device || GrDeviceGetMode(device) != GR_MODE_WINDOWED)
        return;
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_X, GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_Y, GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

// A game-skinned message dialog under the root: created, decorated and labelled.
struct Label {
    // The message that sets one text of the dialog, sent with the coded string as its payload. The
    // uses below show 72 for the body, 77 for OK and 73 for Cancel.
    uint32_t msgId;
    const char16_t* coded;
};
uint32_t MakeMessageDialog(uint32_t frame, int32_t code, uint32_t styles, const Label* labels, unsigned count) {
    const uint32_t dialog = FrameCreate(frame, styles, code, UiDlgMsgProc, nullptr, nullptr);
    if (!dialog)
        return 0;
    // The decoration is in place before the labels are sent, so it sees the label messages too.
    FrameSubclass(dialog, UiCtlDlgProc, 0);
    // The frame is tested before each label, because handling a message may destroy the dialog;
    // the remaining labels are then dropped.
    for (unsigned i = 0; i < count && FrameIsValid(dialog); ++i)
        FrameSendMessage(dialog, labels[i].msgId, (void*)labels[i].coded, nullptr);
    return dialog;
}

void ShowLeaveNotice(uint32_t frame) {
    // An older notice is removed first, so that the child code names one dialog and its
    // notifications are not mixed up.
    if (const uint32_t old = FrameGetChild(frame, UI_ROOT_CHILD_LEAVE_NOTICE))
        FrameDestroy(old);
    const Label labels[] = {{72, TextMakeCoded(STR_LEAVE_NOTICE)},
                            {77, TextMakeCoded(STR_OK)},
                            {73, TextMakeCoded(STR_CANCEL)}};
    MakeMessageDialog(frame, UI_ROOT_CHILD_LEAVE_NOTICE, STYLE_LEAVE_NOTICE, labels, 3);
}

void BroadcastLeaveGame(uint32_t toCharacterScreen) {
    // The first word is fixed at 1 and the second carries the destination. The root itself
    // subscribes to this message, so the broadcast also runs its own UI_MSG_LEAVE_GAME case.
    uint32_t payload[2] = {1, toCharacterScreen};
    FrameBroadcastMessage(UI_MSG_LEAVE_GAME, payload, nullptr);
}

void OnNotify(uint32_t frame, const FrameMsgNotify* n) {
    if (!n)
        return;
    const HGrDevice device = GrDeviceGetDefault();
    switch (n->childCode) {
        case UI_ROOT_CHILD_BTN_EXIT:
            if (n->notifyId == 6)
                EventQuit();
            break;
        case UI_ROOT_CHILD_BTN_RESTORE:
            if (n->notifyId == 6 && device) {
                // In windowed mode the restore button shows only while the window is borderless,
                // so restoring there means clearing the window style. From another mode it means
                // switching to windowed mode.
                if (GrDeviceGetMode(device) == GR_MODE_WINDOWED)
                    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 0);
                else
                    GrDeviceSetMode(device, GR_MODE_WINDOWED);
            }
            break;
        case UI_ROOT_CHILD_BTN_MIN:
            if (n->notifyId == 6 && device)
                OsWindowMinimize((uint32_t)GrDeviceGetWindow(device));
            break;
        case UI_ROOT_CHILD_URL_WARNING: {
            ASSERTMSG(s_urlCopy, "urlCopy");
            // Each branch below uses the copy, so a notification without one is reported and
            // dropped.
            if (!s_urlCopy)
                break;
            // The copy is freed here and not at OK or Cancel, because the dialog still exists then
            // and its destruction notification arrives later.
            if (n->notifyId == FRAME_NOTIFY_DESTROY) {
                FreeUrlCopy();
            } else if (n->notifyId == DLG_MSG_NOTIFY_CANCEL) {
                // Cancel does not open the address but broadcasts it. The payload is the root's
                // own copy, so a receiver must not keep the pointer beyond the message.
                FrameBroadcastMessage(UI_MSG_URL_COPIED, s_urlCopy, nullptr);
            } else if (n->notifyId == DLG_MSG_NOTIFY_OK) {
                uint32_t checked = 0;
                // Message 71 writes the state of the "don't warn" box into checked, which stays 0
                // if nothing answers.
                FrameSendMessage(n->childId, 71, nullptr, &checked);
                if (checked)
                    PrefSetFlag(WarnPrefOf(s_urlCopy), 0);
                // The preference is cleared before the launch, so the player's choice is kept even
                // though the launch may minimise the game.
                UiRootLaunchUrl(s_urlCopy);
            }
            break;
        }
        case UI_ROOT_CHILD_LEAVE_NOTICE:
            if (n->notifyId == DLG_MSG_NOTIFY_OK) {
                // The flag is set before the broadcast, so anyone who asks with
                // UI_MSG_LEAVE_GAME_PENDING while handling it gets 1.
                s_leaveConfirmed = 1;
                MissionCliResetChapterAccess();
                BroadcastLeaveGame(1);
            }
            break;
        default:
            break;
    }
}

void Create(uint32_t frame) {
    ASSERTMSG(!s_count, "!s_count++");
    ++s_count;
    s_frame = frame;
    // The flag set next lets Destroy remove the handler only if it was really registered.
    EventRegisterHandler(EVENT_WINDOW_MOVE, OnWindowMoved, 0);
    s_movedRegistered = true;
    HwTestSetCaption("Veldrun");
    HwTestSetStopProc(EventQuitPending);

    char16_t art[16];
    FileArt(art, FILE_DIALOG_ICONS);
    if (HFrameImageList icons =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{64, 64}, ImgDims{256, 64}, art, 3)) {
        DlgMsgSetImageList(icons);
        HandleClose(icons);
    }
    // The index is the cursor number, and the same path buffer is filled anew for each file.
    for (uint32_t i = 0; i < sizeof(s_cursors) / sizeof(s_cursors[0]); ++i) {
        FileArt(art, s_cursors[i].file);
        FrameSetSystemCursorArt(i, art, GrPoint{s_cursors[i].x, s_cursors[i].y});
    }
    for (const KeyRow& k : s_keys)
        FrameRegisterKey(frame, k.key, k.flags);
    for (uint32_t id : s_firstSubscriptions)
        FrameSubscribe(frame, id);
    // The table just subscribed contains the same three messages as SubscribeUpdate, so the flag
    // is set here without calling it.
    s_updating = true;
    UiGameGetSeams()->storeSetOpen(1);

    const uint32_t game = FrameCreate(frame, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    // The game view gets a layer of its own, -1, while the window buttons keep the default one;
    // the rating notice is later put on layer 1.
    FrameSetDepthLayer(game, -1);
    FrameCreate(frame, STYLE_BTN_EXIT, UI_ROOT_CHILD_BTN_EXIT, UiRootButtonProc, nullptr, u"BtnExit");
    FrameCreate(frame, STYLE_BTN_RESTORE, UI_ROOT_CHILD_BTN_RESTORE, UiRootButtonProc, nullptr, u"BtnRestore");
    FrameCreate(frame, STYLE_BTN_MIN, UI_ROOT_CHILD_BTN_MIN, UiRootButtonProc, nullptr, u"BtnMin");

    FrameSubclass(frame, UiScreenProc, 0);
    // The form is opened once the children exist, since it covers the game view and the window
    // buttons.
    FrameFormOpen(frame, u"UiRoot");

    for (uint32_t id : s_nameRefreshes)
        FrameSubscribe(frame, id);
    FrameSubscribe(frame, UI_MSG_OPEN_URL);
    FrameSubscribe(frame, FRAME_MSG_SCALE);
}

void Destroy() {
    ASSERTMSG(s_count == 1, "!--s_count");
    if (s_count)
        --s_count;
    ChatStop();
    CloseGraphs();
    if (s_movedRegistered) {
        // The handler is not tied to the frame, so it has to be removed by hand or window moves
        // would go on being handled without a root.
        EventUnregisterHandler(EVENT_WINDOW_MOVE, OnWindowMoved);
        s_movedRegistered = false;
    }
    HwTestSetStopProc(nullptr);
    // The hidden interface is the root's count: a new root starts with it shown.
    if (s_uiHidden)
        ToggleUiHidden();
    // Covers a warning dialog that is still open when the root goes.
    FreeUrlCopy();
    // From here on UiRootGetFrame returns 0, and UiRootOpenUrlRequest cannot put up a warning.
    s_frame = 0;
    s_updating = s_shotPending = s_perfOverlay = false;
    s_leaveConfirmed = 0;
}

// The UI messages (0x10000000 and up) the root subscribed to.
bool OnUiMessage(uint32_t frame, uint32_t msgId, void* msg, void* result) {
    const uint32_t* words = (const uint32_t*)msg;
    for (uint32_t id : s_nameRefreshes)
        if (msgId == id) {
            ChatEditRefreshNames();
            return true;
        }
    switch (msgId) {
        case UI_MSG_AGENT_INIT_REPORTING:
        case UI_MSG_OBSERVER_MARKER_VIEW:
            // Either message means that the game view takes over the upkeep. Both subscriptions
            // are dropped at once, and the flag covers the second message should it still arrive.
            if (s_updating)
                UnsubscribeUpdate(frame);
            ChatLogSetReady(1);
            return true;
        case UI_MSG_GAME_SESSION:
            CommCliClearSent();
            // The old timer is removed before a new one may be set, so a session change starts the
            // five minutes afresh and a message with two zero words leaves no reminder running.
            FrameKillTimer(frame, UI_ROOT_TIMER_REMINDER);
            // One nonzero word is enough to start chat; {0, 0} and a null message only clear the
            // sent list and stop the reminder.
            if (words && (words[0] || words[1])) {
                ChatStart();
                for (uint32_t id : s_chatLines)
                    FrameSubscribe(frame, id);
                FrameSetTimer(frame, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
            }
            return true;
        case UI_MSG_CHAT_LINE: {
            const UiRootChatLine* line = (const UiRootChatLine*)msg;
            // This line arrives ready to show, whereas the cases below first build the string from
            // a sender and a text.
            if (line)
                ChatLogAddLine(line->text, line->channel);
            return true;
        }
        // The character module's lines: the coded text is always argument 11, the sender
        // argument 10.
        case UI_MSG_CHAT_LINE_WORD: {
            const CharCliCodedLine* line = (const CharCliCodedLine*)msg;
            if (line)
                ChatLogAddLine(TextMakeCodedParams(STR_CHAT_WORD, {TextParamCoded(10, (const char16_t*)line->extra1),
                                                                   TextParamCoded(11, line->text)}),
                               line->channel);
            return true;
        }
        case UI_MSG_CHAT_LINE_NAMED: {
            const CharCliCodedLine* line = (const CharCliCodedLine*)msg;
            if (!line)
                return true;
            // With a suffix the sender is the name and the suffix together (argument 10);
            // without one the plain name is its argument 7.
            const char16_t* name = line->extra1 ? (const char16_t*)line->extra1 : u"";
            const char16_t* suffix = (const char16_t*)line->extra3;
            const char16_t* coded =
                (suffix && suffix[0])
                    ? TextMakeCodedParams(STR_CHAT_WORD,
                                          {TextParamCoded(10, TextMakeCodedParams(STR_CHAT_NAMED,
                                                                                  {TextParamText(7, name),
                                                                                   TextParamText(8, suffix)})),
                                           TextParamCoded(11, line->text)})
                    : TextMakeCodedParams(STR_CHAT_WORD, {TextParamText(7, name), TextParamCoded(11, line->text)});
            ChatLogAddLine(coded, line->channel);
            return true;
        }
        case UI_MSG_CHAT_LINE_PLAYER: {
            const CharCliCodedLine* line = (const CharCliCodedLine*)msg;
            if (!line)
                return true;
            // Only channel 11 seen by an observer gets the other string; the same channel for a
            // player, and other channels for an observer, use the ordinary one.
            const uint32_t string =
                (line->channel == 11 && MissionCliIsObserver()) ? STR_CHAT_WORD_OBSERVER : STR_CHAT_WORD;
            // Here the field carries a player number and not a pointer, so it is turned back into
            // an integer and never dereferenced.
            const uint32_t player = (uint32_t)(uintptr_t)line->extra1;
            ChatLogAddLine(TextMakeCodedParams(string, {TextParamCoded(10, CharCliPlayerGetCodedName(player)),
                                                        TextParamCoded(11, line->text)}),
                           line->channel);
            return true;
        }
        case UI_MSG_LEAVE_GAME:
            ChatLogSetReady(0);
            MissionCliLeaveGame();
            // Takes the upkeep back from the game view. The test matters when the player leaves
            // before the world ever reported: the root is then still subscribed and must not
            // subscribe again.
            if (!s_updating)
                SubscribeUpdate(frame);
            return true;
        case UI_MSG_ROOT_RATING_ARM:
            FrameKillTimer(frame, UI_ROOT_TIMER_RATING);
            // The first notice comes after one second; UiRootProc then sets the timer to
            // UI_ROOT_RATING_SECONDS each time it fires. Killing it first lets the message be sent
            // repeatedly.
            FrameSetTimer(frame, UI_ROOT_TIMER_RATING, 1);
            return true;
        case UI_MSG_ROOT_RATING_STOP:
            FrameKillTimer(frame, UI_ROOT_TIMER_RATING);
            return true;
        case UI_MSG_OPEN_URL:
            UiRootOpenUrlRequest((const char*)msg);
            return true;
        case UI_MSG_LEAVE_GAME_NOTICE:
            // A null message counts as 0, so it withdraws a pending leave without showing the
            // notice.
            s_leaveConfirmed = words ? words[0] : 0;
            if (s_leaveConfirmed)
                ShowLeaveNotice(frame);
            return true;
        case UI_MSG_LEAVE_GAME_PENDING:
            // The answer goes through the result pointer, which a sender may leave out.
            if (result)
                *(uint32_t*)result = s_leaveConfirmed;
            return true;
        default:
            return false;
    }
}

} // namespace

int32_t UiRootProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(frame);
            break;
        case FRAME_MSG_DESTROY:
            Destroy();
            break;
        case FRAME_MSG_KEY_COMMAND:
            OnKeyCommand(frame, (const FrameMsgKey*)msg);
            break;
        case FRAME_MSG_KEY_RELEASE: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            if (key && key->key == UI_ROOT_KEY_ALT_LANGUAGE)
                UiLanguageEndAlternate();
            break;
        }
        case FRAME_MSG_NOTIFY:
            OnNotify(frame, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            OnSize(frame);
            break;
        case FRAME_MSG_TIMER: {
            const FrameMsgTimer* timer = (const FrameMsgTimer*)msg;
            if (!timer)
                break;
            if (timer->code == UI_ROOT_TIMER_REMINDER) {
                // The timer is set again before the work is done, because OnReminderTimer has
                // early returns and the cycle must go on after each of them. The rating timer
                // below follows the same order.
                FrameSetTimer(frame, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
                OnReminderTimer();
            } else if (timer->code == UI_ROOT_TIMER_RATING) {
                FrameSetTimer(frame, UI_ROOT_TIMER_RATING, UI_ROOT_RATING_SECONDS);
                OnRatingTimer(frame);
            }
            break;
        }
        case FRAME_MSG_UPDATE: {
            const FrameMsgUpdate* update = (const FrameMsgUpdate*)msg;
            // The flag is tested again, so an update that arrives after the subscription was
            // dropped does no second round of upkeep next to the game view's.
            if (s_updating)
                UiRootFrameUpdate(update ? update->smoothedElapsed : 0);
            break;
        }
        case FRAME_MSG_FRAME_END:
            if (s_shotPending) {
                // The flag and the subscription are cleared before the capture, so each request
                // gives one picture and a new request can subscribe again.
                s_shotPending = false;
                FrameUnsubscribe(frame, FRAME_MSG_FRAME_END);
                UiScreenshotCapture();
            }
            break;
        case FRAME_MSG_SCALE:
            OnScaleCheck();
            break;
        default:
            // Messages below 0x10000000 belong to the frame system and are not offered to
            // OnUiMessage. One that it does not know returns false and goes to the default
            // procedure.
            if (hdr->msgId >= 0x10000000 && OnUiMessage(frame, hdr->msgId, msg, result))
                return 1;
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void UiRootFrameUpdate(float seconds) {
    // The downloader belongs to the interactive context (a tool's context has none).
    if (PropIsInteractive())
        s_upkeep.download();
    // The text system is given whole milliseconds, rounded to the nearest: a frame of 0.0166
    // seconds becomes 17, not 16.
    s_upkeep.text((uint32_t)std::lround(seconds * 1000.0f));
    s_upkeep.recycle();
    // The interval comes from the named value "MsgQueueFlushMs", with UI_NET_FLUSH_MS as the
    // fallback.
    s_upkeep.flush(MissionCliGetNamedValue("MsgQueueFlushMs", UI_NET_FLUSH_MS));
    // Once a map exists its own update steps the sound: never twice a frame.
    if (!MapIsCreated())
        s_upkeep.sound();
    // Runs one step of the hardware test per frame, and only when the stress parameter is nonzero.
    if (const uint32_t stress = ParamGetValue(PARAM_VALUE_STRESS)) {
        if (!s_hwTestRun(stress)) {
            if (const HGrDevice device = GrDeviceGetDefault()) {
                // On a failed test the device is put into windowed mode and validated before the
                // failure procedure is called, so that procedure starts outside full screen.
                GrDeviceSetMode(device, GR_MODE_WINDOWED);
                GrDeviceValidate(device);
            }
            s_hwTestFail();
        }
    }
}

uint32_t UiRootGetFrame() {
    return s_frame;
}

void UiRootOpenUrlRequest(const char* url) {
    ASSERTMSG(url, "url");
    if (!url)
        return;
    ASSERTMSG(url[0], "url[0]");
    if (!url[0])
        return;
    // A cleared flag means that the player ticked "don't warn" for this kind of address, so it
    // opens at once. This path needs no root frame.
    if (!PrefGetFlag(WarnPrefOf(url))) {
        UiRootLaunchUrl(url);
        return;
    }
    const uint32_t frame = s_frame;
    if (!frame)
        return;
    if (const uint32_t old = FrameGetChild(frame, UI_ROOT_CHILD_URL_WARNING))
        FrameDestroy(old); // its destruction frees the old copy
    // Does nothing if destroying the old dialog has already freed the copy; otherwise it keeps the
    // pointer from being overwritten while it still owns memory.
    FreeUrlCopy();
    // The extra byte is for the terminator, so "abc" takes 4 bytes.
    const size_t bytes = strlen(url) + 1;
    char* copy = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    memcpy(copy, url, bytes);
    // The copy is the dialog's from its first notification on.
    s_urlCopy = copy;
    // The dialog is created after s_urlCopy is set, because OnNotify drops any notification from
    // it that finds no copy.
    const uint32_t dialog = FrameCreate(frame, STYLE_URL_WARNING, UI_ROOT_CHILD_URL_WARNING, UiDlgMsgProc, nullptr,
                                        nullptr);
    if (!dialog) {
        // Without a dialog no destruction notification will come, so the copy is freed here.
        FreeUrlCopy();
        return;
    }
    FrameSubclass(dialog, UiCtlDlgProc, 0);
    FrameSendMessage(dialog, 74, (void*)0, nullptr);
    const char16_t* text = TextMakeCoded(STR_URL_WARNING);
    if (IsWikiUrl(url)) {
        // Wiki addresses get a second paragraph; TextAppendCoded returns the longer string, which
        // has to be taken over each time.
        text = TextAppendCoded(text, STR_NEW_LINE);
        text = TextAppendCoded(text, STR_URL_WIKI);
    }
    FrameSendMessage(dialog, 72, (void*)text, nullptr);
    // Gives the check box its text; OnNotify reads its state with message 71 when OK is pressed.
    FrameSendMessage(dialog, 75, (void*)TextMakeCoded(STR_URL_DONT_WARN), nullptr);
    FrameSendMessage(dialog, 77, (void*)TextMakeCoded(STR_OK), nullptr);
    FrameSendMessage(dialog, 73, (void*)TextMakeCoded(STR_CANCEL), nullptr);
}

void UiRootLaunchUrl(const char* url) {
    ASSERTMSG(url, "url");
    if (!url)
        return;
    ASSERTMSG(url[0], "url[0]");
    if (!url[0])
        return;
    const HGrDevice device = GrDeviceGetDefault();
    // The browser must come up over a full-screen game.
    if (device && GrDeviceGetMode(device) == GR_MODE_FULLSCREEN)
        OsWindowMinimize((uint32_t)GrDeviceGetWindow(device));
    UrlOpenAnsi(url);
    // Sent after the browser has been asked to open the address. The payload is the caller's
    // pointer, which is good only for the length of the broadcast.
    FrameBroadcastMessage(UI_MSG_URL_OPENED, url, nullptr);
}

// ---- the window buttons ---------------------------------------------------------------------------
int32_t UiRootButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The class messages are answered before the frameId test, because they may come without a
    // frame.
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlBtnProc;
            return 0;
        }
        case FRAME_MSG_CLASS_REGISTER:
            // The first registration loads the sheet and later ones only raise the count. The six
            // images of 21 x 21 are a pushed and a normal picture for each of the three buttons.
            if (!s_buttonClasses++) {
                char16_t art[16];
                FileArt(art, FILE_WINDOW_BUTTONS);
                s_buttonImages =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{21, 21}, ImgDims{128, 32}, art, 6);
            }
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            // The count is tested before it is lowered, so a surplus unregister cannot wrap it
            // below zero; the images are closed only when it reaches 0.
            if (s_buttonClasses && !--s_buttonClasses && s_buttonImages) {
                HandleClose(s_buttonImages);
                s_buttonImages = nullptr;
            }
            return 0;
        default:
            break;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_GET_BORDER)
        return 0; // no border
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint && (paint->layers & 1) && s_buttonImages) {
            // The normal pictures are the odd ones: 1 for exit, 3 for restore, 5 for minimise. A
            // pushed button uses the picture just before its own, so restore goes from 3 to 2.
            uint32_t image = (hdr->styles & STYLE_BTN_IS_RESTORE) ? 3 : (hdr->styles & STYLE_BTN_IS_MIN) ? 5 : 1;
            uint32_t pushed = 0;
            // Message 73 asks the button for its pushed state; the 0 set beforehand stands if it
            // gives no answer.
            FrameSendMessage(hdr->frameId, 73, nullptr, &pushed);
            if (pushed)
                --image;
            const float rect[4] = {0, 0, paint->width, paint->height};
            FrameSetContentImage(hdr->frameId, rect, s_buttonImages, image, 0, nullptr);
        }
        // The picture is the whole button, so the default painting is left out.
        return 0;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the rating notice ------------------------------------------------------------------------------
int32_t UiRootRatingProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Timer code 0 belongs to this frame's own timers and does not meet the root's
            // UI_ROOT_TIMER_RATING, which is also 0 but set on the root frame.
            FrameSetTimer(hdr->frameId, 0, UI_ROOT_RATING_SHOWN_SECONDS);
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (paint->layers & 1)) {
                char16_t art[16];
                FileArt(art, FILE_RATING_NOTICE);
                // The art is stretched over the frame's current size, while the source stays the
                // full 256 x 128 picture.
                const float rect[4] = {0, 0, paint->width, paint->height};
                FrameSetContentArt(hdr->frameId, rect, art, ImgDims{256, 128}, FrameVec2{0, 0}, FrameVec2{256, 128},
                                   7, 0, 0, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_TIMER:
            // No timer code is checked, because the notice sets just the one timer.
            FrameFadeOpacity(hdr->frameId, 1, 0, UI_ROOT_FADE_SECONDS, UI_ROOT_FADE_OUT);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- tests ---------------------------------------------------------------------------------------
const UiRootState* UiRootGetState() {
    // Copies the current values into one static structure, so an earlier result changes with the
    // next call. The graph handles and the URL pointer are the live ones and stay the root's
    // property.
    s_state.uiHidden = s_uiHidden;
    s_state.perfOverlay = s_perfOverlay;
    s_state.leaveConfirmed = s_leaveConfirmed;
    s_state.updating = s_updating;
    for (unsigned i = 0; i < 3; ++i)
        s_state.netGraphs[i] = s_netGraph[i];
    s_state.urlCopy = s_urlCopy;
    return &s_state;
}

void UiRootSeamSetHwTestProcs(UiHwTestRunProc run, UiHwTestFailProc fail) {
    // Null brings back the real procedure, so a test can replace either one alone and undo it with
    // two nulls.
    s_hwTestRun = run ? run : HwTestRun;
    s_hwTestFail = fail ? fail : HwTestFail;
}

void UiRootSeamSetUpkeepProcs(const UiRootUpkeepProcs* procs) {
    // The table is copied, so the caller's structure need not outlive the call. Empty entries are
    // then filled with the real procedures, because UiRootFrameUpdate calls all five without
    // testing them.
    s_upkeep = procs ? *procs : s_realUpkeep;
    if (!s_upkeep.download)
        s_upkeep.download = s_realUpkeep.download;
    if (!s_upkeep.text)
        s_upkeep.text = s_realUpkeep.text;
    if (!s_upkeep.recycle)
        s_upkeep.recycle = s_realUpkeep.recycle;
    if (!s_upkeep.flush)
        s_upkeep.flush = s_realUpkeep.flush;
    if (!s_upkeep.sound)
        s_upkeep.sound = s_realUpkeep.sound;
}

void UiRootSeamReset() {
    // Puts the variables back without calling the frame, event or graph systems; unwinding those
    // is Destroy's work. Only the URL copy is released, since it is plain memory owned here.
    s_count = 0;
    s_frame = 0;
    s_uiHidden = s_perfOverlay = s_updating = s_shotPending = false;
    s_leaveConfirmed = 0;
    s_graphTimer = false;
    for (HGrPerfGraph& graph : s_netGraph)
        graph = nullptr;
    FreeUrlCopy();
    s_movedRegistered = false;
}
