// DlgOptions: the options window and its general and graphics pages.
//
// The window is a tabbed dialog (general, graphics, sound, key bindings, window
// customisation) in which every control writes its setting straight into the
// preferences, or into the graphics device's mode metrics, as the player changes it;
// there is no OK step. The only exception is a display-mode change: the device takes
// the new mode at once, and a countdown dialog reverts it unless the player keeps it
// within 15 seconds, so a mode the monitor cannot show is never kept.
//
// Guarantees: the last selected tab is remembered while the program runs; the window's
// position is kept in a window pref (its own one outside the world); a mode the device
// refuses is reverted at once, and a revert that still leaves the device unusable ends
// the program after an alert rather than running on a dead device. Everything runs on
// the UI thread.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/Controls/UiCtlPlace.h" // UI_MSG_OPTIONS_CUSTOMIZE_PAGE: 1 while the customisation tab is shown

#include <cstdint>
#include <vector>

// ---- the options window ----------------------------------------------------------------
// UI messages the window and its pages broadcast; payload: a const uint32_t* word.
enum : uint32_t {
    UI_MSG_CHAT_FILTER_LEVEL = 0x1000013d,     // the chosen chat filter level
};
// Frame styles of the window (the root's screen keys choose them).
enum : uint32_t {
    DLG_OPTIONS_STYLE_OUTSIDE_WORLD = 0x1000, // no key-binding or customisation tab; window pref 70
    DLG_OPTIONS_STYLE_CUSTOMIZE = 0x2000,     // opened on the customisation tab
};
enum : int32_t {
    DLG_OPTIONS_CHILD_HEADER = 0,
    DLG_OPTIONS_CHILD_PAGES = 1, // a UiCtlPageProc control; page code = tab index
};
enum : int32_t {
    DLG_OPTIONS_TAB_GENERAL = 0,
    DLG_OPTIONS_TAB_GRAPHICS = 1,
    DLG_OPTIONS_TAB_SOUND = 2,
    DLG_OPTIONS_TAB_KEYS = 3,
    DLG_OPTIONS_TAB_CUSTOMIZE = 4,
    DLG_OPTIONS_TABS = 5,
};
enum : unsigned {
    DLG_OPTIONS_WINDOW_PREF = 69,
    DLG_OPTIONS_WINDOW_PREF_OUTSIDE = 70,
};

// One tab: its title, the procedure of its page (created with a null createParam, as
// the only child of a frame list inside a scrolling view when scrolled, else directly
// as the tab's page) and whether it exists outside the world.
struct DlgOptionsPage {
    uint32_t titleString;
    FrameProc pageProc; // null: the tab is shown disabled
    bool scrolled;
    bool outsideWorld;
};
// The DLG_OPTIONS_TABS rows in tab order (DlgOptionsPages.cpp).
const DlgOptionsPage* DlgOptionsGetPageTable();

int32_t DlgOptionsProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Stores the window's placement in its window pref (flags 12, or 13 while marked visible).
void DlgOptionsSavePosition(uint32_t window);
// The page frame of a tab (inside its view and list when scrolled); 0 when none.
uint32_t DlgOptionsGetPage(uint32_t window, int32_t tab);
// The tab selected last (0 at start).
int32_t DlgOptionsGetCurrentPage();
void DlgOptionsResetForTests();

// ---- the general page ------------------------------------------------------------------
enum : int32_t {
    DLG_OPT_GENERAL_LANGUAGES_LIST = 30,
    DLG_OPT_GENERAL_AUDIO_LIST = 31,
    DLG_OPT_GENERAL_FILTER_LIST = 32,
    DLG_OPT_GENERAL_CLOCK_LIST = 4,
    DLG_OPT_GENERAL_FLOATER_SLIDER = 33,
    DLG_OPT_GENERAL_FOV_SLIDER = 34,
    DLG_OPT_GENERAL_ROTATE_SLIDER = 35,
    DLG_OPT_GENERAL_HEADER = 29,
    DLG_OPT_GENERAL_KOREAN_RATINGS = 9,
    DLG_OPT_GENERAL_ERROR = 36, // the refusal text of a language change
};
constexpr unsigned DLG_OPT_GENERAL_NATIVE_NAMES = 11; // languages 0 to 10
constexpr uint32_t DLG_OPT_GENERAL_AUDIO_FOLLOWS_TEXT = 0xFFFF;
int32_t DlgOptGeneralProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the graphics page ------------------------------------------------------------------
enum : int32_t {
    DLG_OPT_GR_ADVANCED = 0,
    DLG_OPT_GR_TIMEOUT = 8,
    DLG_OPT_GR_MESSAGE = 9,
    DLG_OPT_GR_RESOLUTION = 11,
    DLG_OPT_GR_REFRESH = 12,
    DLG_OPT_GR_MULTISAMPLE = 13,
    DLG_OPT_GR_QUALITY = 14,
    DLG_OPT_GR_UI_SCALE = 15,
};
constexpr unsigned DLG_OPT_GR_TIMEOUT_SECONDS = 15;
int32_t DlgOptGrProc(const FrameMsgHdr* hdr, void* msg, void* result);

// One entry of the resolution list.
struct DlgOptGrMode {
    uint32_t mode;       // 0 full screen, 2 windowed
    uint32_t windowKind; // windowed entries: 0 framed, 1 and 2 borderless
    uint32_t width, height;
    uint32_t refreshFirst, refreshCount; // into the rate array
};
struct DlgOptGrModeList {
    std::vector<DlgOptGrMode> modes; // three windowed entries, then full screen by size
    std::vector<uint32_t> rates;
};
// One adapter mode by index; nonzero while there is one.
typedef int (*DlgOptGrModeQuery)(void* user, unsigned index, uint32_t* width, uint32_t* height, uint32_t* bits,
                                 uint32_t* rate);
constexpr unsigned DLG_OPT_GR_WINDOWED_ENTRIES = 3;
constexpr unsigned DLG_OPT_GR_MAX_QUERIED_MODES = 65536; // an adapter that never ends its list
// The entries of the adapter's modes of at least 24 bits and 800 x 600, one per size,
// each with its distinct rates after the default rate 0, ascending.
void DlgOptGrBuildModes(DlgOptGrModeQuery query, void* user, DlgOptGrModeList* out);
// Whether the device can post-process: capability bits 0x84200 of metric 19 equal
// 0x84000 and more than 32 MB of video memory.
bool DlgOptGrPostProcAvailable();
// Writes a quality preset (0 to 3) into the preferences, the device and the map.
void DlgOptGrSetQuality(uint32_t page, uint32_t position);

// ---- the advanced panel -------------------------------------------------------------------
enum : int32_t {
    DLG_OPT_GR_ADV_TERRAIN = 15,
    DLG_OPT_GR_ADV_REFLECT = 16,
    DLG_OPT_GR_ADV_TEXTURE = 17,
    DLG_OPT_GR_ADV_SHADOW = 18,
    DLG_OPT_GR_ADV_SHADER = 19,
    DLG_OPT_GR_ADV_FPS = 20,
    DLG_OPT_GR_ADV_GAMMA = 21,
    DLG_OPT_GR_ADV_FORCE_FILTERING = 8,
    DLG_OPT_GR_ADV_POST_PROCESS = 9,
    DLG_OPT_GR_ADV_VSYNC = 10,
    DLG_OPT_GR_ADV_PLAYER_RESOLUTION = 11,
    DLG_OPT_GR_ADV_NO_LOD = 12,
    DLG_OPT_GR_ADV_INTERFACE = 13,
    DLG_OPT_GR_ADV_AUTO_DETECT = 14,
};
constexpr uint32_t DLG_OPT_GR_ADV_MSG_READ = 70; // show the current settings again
int32_t DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The gamma slider's position for a gamma metric (16.16; 0 means 1.0) and back.
int32_t DlgOptGrGammaToSlider(uint32_t gammaMetric);
uint32_t DlgOptGrSliderToGamma(int32_t position);

// Drop-list helper: each {string, value} row added as an item with its value (the engine's
// CtlDropListSelectValue selects one by its value).
struct DropListItem {
    uint32_t string;
    uint32_t value;
};
void DropListAddItems(uint32_t list, unsigned count, const DropListItem* items);

// ---- the countdown dialog ---------------------------------------------------------------
// A message dialog (base UiDlgMsgProc, buttons 4 and 6 added) that counts down in its
// text and, at 0, tells its parent 9 (as its button 4 does) and closes.
int32_t DlgTimeoutProc(const FrameMsgHdr* hdr, void* msg, void* result);
void DlgTimeoutStart(uint32_t dialog, uint32_t seconds);
constexpr uint32_t DLG_TIMEOUT_TEXT = 1416;
