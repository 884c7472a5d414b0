// UiRoot: the root frame of the interface ("Root", made once by UiCreateRootFrame). It
// holds the three window buttons, the Game frame and a few notices; it owns the keys that
// work everywhere (screenshot, hide the UI, the network graphs, the alternate language),
// the per-frame upkeep while no world is shown, the play-time reminder and the rating
// notice, URL requests, and the bookkeeping after a change of display mode or window size.
// The screen keys of UiScreen (the exit and options dialogs) are its second class.
//
// Guarantees: one root frame at a time; what the root made (graphs, the URL copy, the
// hidden-UI count it pushed) is released when it goes. A URL is handed to the shell only
// as the narrow text the requester sent, after the warning the player asked for.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Child codes of the root frame.
enum : int32_t {
    UI_ROOT_CHILD_OPTIONS = 0,     // UiScreen's options dialog
    UI_ROOT_CHILD_EXIT_DIALOG = 1, // UiScreen's exit dialog
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_BTN_EXIT = 3,
    UI_ROOT_CHILD_BTN_RESTORE = 4,
    UI_ROOT_CHILD_BTN_MIN = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_URL_WARNING = 8,
    UI_ROOT_CHILD_LEAVE_NOTICE = 9,
};

// UI messages the root follows or sends (beside those of UiGame.h, Ui.h and CommCli.h).
enum : uint32_t {
    UI_MSG_ROOT_RATING_ARM = 0x10000142,       // restart the rating timer at 1 second
    UI_MSG_ROOT_RATING_STOP = 0x10000143,      // stop the rating timer
    // The character module's coded lines, its CharCliCodedLine {channel, coded text, ...}:
    UI_MSG_CHAT_LINE_WORD = 0x1000007f,        // ... the sender's coded name
    UI_MSG_CHAT_LINE_NAMED = 0x10000080,       // ... the sender's name, its suffix (extra3)
    UI_MSG_CHAT_LINE_PLAYER = 0x10000081,      // ... the player (extra1)
    UI_MSG_URL_COPIED = 0x1000017c,            // narrow URL text
    UI_MSG_URL_OPENED = 0x1000017d,            // narrow URL text
    UI_MSG_LEAVE_GAME_NOTICE = 0x1000017e,     // {flag}
    UI_MSG_LEAVE_GAME_PENDING = 0x10000180,    // result word
};

// Key codes of the root's keys.
enum : uint32_t {
    UI_ROOT_KEY_NET_GRAPH = 41,
    UI_ROOT_KEY_HIDE_UI = 72,
    UI_ROOT_KEY_SCREENSHOT = 174,
    UI_ROOT_KEY_ALT_LANGUAGE = 187,
};

// The record of UI_MSG_CHAT_LINE.
struct UiRootChatLine {
    uint32_t channel;
    const char16_t* text;
};

int32_t UiRootProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The three window buttons (an engine button that draws an image of the root's list).
int32_t UiRootButtonProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The rating notice (child 6).
int32_t UiRootRatingProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A URL request (narrow text): the warning dialog when the URL's warn pref is set, else
// opened at once.
void UiRootOpenUrlRequest(const char* url);
// Opens the URL with the shell (the window minimised first in full screen) and
// broadcasts UI_MSG_URL_OPENED.
void UiRootLaunchUrl(const char* url);
// The per-frame upkeep while no world is shown (elapsed seconds): the downloader, the
// text engine, the game connection's flush, the sound system's step (unless a map's
// update steps it) and, with "stress", one step of the hardware self-test.
void UiRootFrameUpdate(float seconds);
// The root frame, 0 when none exists.
uint32_t UiRootGetFrame();

// ---- what tests read and set ------------------------------------------------------------------
struct UiRootState {
    uint32_t uiHidden;        // the hide-UI key's toggle
    uint32_t perfOverlay;     // the graph key's toggle
    uint32_t leaveConfirmed;  // the leave-game-confirmed word
    uint32_t updating;        // the per-frame update is subscribed
    const void* netGraphs[3]; // traffic, ping, server CPU (null: none)
    const char* urlCopy;      // child 8's copy of its URL
};
const UiRootState* UiRootGetState();
// The self-test the "stress" option runs once a frame (null: the platform's HwTestRun and
// HwTestFail).
typedef int (*UiHwTestRunProc)(uint32_t budgetMs);
typedef void (*UiHwTestFailProc)();
void UiRootSeamSetHwTestProcs(UiHwTestRunProc run, UiHwTestFailProc fail);
// The services of the per-frame upkeep, in the order it calls them (null: the real ones:
// DownloadUpdate, TextUpdate, TextRecycleBuffers, GcFlushTick, SndUpdate), so a test can
// see the order and the arguments.
struct UiRootUpkeepProcs {
    void (*download)();
    void (*text)(uint32_t elapsedMs);
    void (*recycle)();
    void (*flush)(uint32_t intervalMs);
    void (*sound)();
};
void UiRootSeamSetUpkeepProcs(const UiRootUpkeepProcs* procs);
// Forgets the module state (no root frame may exist).
void UiRootSeamReset();
