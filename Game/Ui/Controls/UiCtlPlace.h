// UiCtlPlace: the placement frame of the window customisation. It covers one floating
// window of the game view while the customisation page is shown: the player drags its
// body or one of its eight handles, double-clicks it to bring back where the window was
// when the page opened, or moves it pixel by pixel with the arrow keys. The window
// follows, and each change ends in the window's preference, from which the game view
// places it. A window not yet laid out is waited for on the frame ticks rather than
// covered at a wrong place.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// UI messages of the customisation.
enum : uint32_t {
    // Broadcast with a zeroed UiFloatingWindows that the game view fills.
    UI_MSG_QUERY_FLOATING_WINDOWS = 0x10000169,
    // The customisation page is going: every placement frame destroys itself.
    UI_MSG_CUSTOMIZE_CLOSED = 0x10000174,
    // The options window shows a page: record {visible word}, 1 for the customisation page.
    UI_MSG_OPTIONS_CUSTOMIZE_PAGE = 0x10000175,
};
// The game view's floating windows, as it answers UI_MSG_QUERY_FLOATING_WINDOWS; the
// arrays are the game view's and hold count entries.
struct UiFloatingWindows {
    uint32_t gameView; // the frame whose children the windows are
    uint32_t count;
    const int32_t* childCodes;
    const uint32_t* flags; // bit 0: not listed for showing and hiding
    const uint32_t* prefs; // window preference ids
    int32_t firstFreeCode; // the game view's first unused child code
};
constexpr uint32_t UI_FLOATING_NOT_LISTED = 0x1;

// Elements of the placement frame (its hit test): the handles and the body.
enum : uint32_t {
    UI_PLACE_TOP_LEFT = 4,
    UI_PLACE_TOP_RIGHT = 5,
    UI_PLACE_BOTTOM_RIGHT = 6,
    UI_PLACE_BOTTOM_LEFT = 7,
    UI_PLACE_TOP = 8,
    UI_PLACE_RIGHT = 9,
    UI_PLACE_BOTTOM = 10,
    UI_PLACE_LEFT = 11,
    UI_PLACE_BODY = 12,
};
// Colours of the frame.
constexpr uint32_t UI_PLACE_COLOR_FOCUS = 0xFFFFFF00;
constexpr uint32_t UI_PLACE_COLOR_HIGHLIGHT = 0xFFFFFFFF;
constexpr uint32_t UI_PLACE_COLOR_PLAIN = 0xFFC8C8C8;

// createParam: the window it covers, a child of the placement frame's parent.
struct UiCtlPlaceCreate {
    int32_t windowCode;
    uint32_t pref;
};
int32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The 8 x 8 box of a handle of a rectangle of the given size; an empty rectangle for
// any other element.
FrameRect UiCtlPlaceHandleBox(uint32_t element, FrameVec2 dims);
// The element at a point of a rectangle of the given size: the first handle whose box
// holds it, else the body when it lies inside, else 0.
uint32_t UiCtlPlaceHitTest(FrameVec2 point, FrameVec2 dims);
// The border colour by focus and highlight.
uint32_t UiCtlPlaceColor(bool focus, bool highlight);
// Whether the frame is still waiting for its window to be laid out (asked with its
// message 70, whose result word is the answer).
bool UiCtlPlaceIsWaiting(uint32_t frameId);
