// UiCtlSkin: the game's look of the engine's scroll bar, scrolling view, slider, drop list,
// list and tabbed pages. Each class names its engine control as its base and answers only
// what that control asks of a skin (content kinds, the border, text draws and its metrics
// record); input, state and notifications stay with the engine control, and a frame
// created with one of these classes behaves exactly as the engine control does.
//
// The records are the engine's own (Engine/Controls/Ctl.h); the classes named in them are
// these skins, so a skinned list gets a skinned scroll bar and a skinned drop list a
// skinned popup. Shared image lists are made on class start and closed on class end.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Archive file ids of the skins' art.
enum : uint32_t {
    UI_SCROLL_ART_ARROWS = 134723,      // 64 x 16: four 16 x 16 arrow images, vertical bar
    UI_SCROLL_ART_ARROWS_HORZ = 134724, // the same for a horizontal bar
    UI_SCROLL_ART_THUMB = 134725,       // 16 x 16, stretched over the thumb
    UI_SCROLL_ART_THUMB_HORZ = 134726,
    UI_SCROLL_ART_TRACK = 134727, // 16 x 16, sliced over the track
    UI_SCROLL_ART_TRACK_HORZ = 134728,
    UI_SLIDER_ART_TRACK = 134729, // 32 x 16, sliced
    UI_SLIDER_ART_TRACK_DISABLED = 205451,
    UI_SLIDER_ART_THUMB = 134730, // 32 x 32, stretched over the thumb
    UI_SLIDER_ART_THUMB_DISABLED = 205452,
    UI_DROPLIST_ART_OPEN = 134715, // 128 x 32, sliced over the field
    UI_DROPLIST_ART = 134713,
    UI_DROPLIST_ART_DISABLED = 300838,
    UI_DROPLIST_ART_POPUP = 134714, // 32 x 32, sliced behind the popup's rows
    UI_PAGE_ART_STRIP = 134720,     // 32 x 32, sliced behind each page
    UI_PAGE_ART_TAB_CHECKED = 134721,
    UI_PAGE_ART_TAB = 134722,
};

// Text colours of the skins.
constexpr uint32_t UI_SKIN_WHITE = 0xFFFFFFFF;
constexpr uint32_t UI_SKIN_GREY = 0xFFA0A0A0;  // disabled, header cells
constexpr uint32_t UI_SKIN_LIGHT = 0xFFF0F0F0; // a list's plain rows
constexpr uint32_t UI_SKIN_GOLD = 0xFFFFEAB8;  // a list's selected row

// The scrolling view: its scroll bars are UiCtlScrollProc bars.
int32_t UiCtlViewProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The scroll bar: arrow images, thumb and track art, arrows of 16 x 16.
int32_t UiCtlScrollProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The slider: track and thumb art, enabled and disabled; thumb metrics {16, 32, 32}.
int32_t UiCtlSliderProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The drop list: the field art (open, enabled, disabled) with the hover glow, its border,
// the popup record naming UiCtlDropListPopupProc, and the field's text colour.
int32_t UiCtlDropListProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The drop list's popup: a UiCtlListProc list on its panel art.
int32_t UiCtlDropListPopupProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The list: the selection art behind the selected row, the list record naming
// UiCtlScrollProc, and the cells' text colours.
int32_t UiCtlListProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Tabbed pages: the page record names the two classes below; no border of its own.
int32_t UiCtlPageProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Added to every page of a UiCtlPageProc control: the panel art under the page.
int32_t UiCtlPageTabStripProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Added to every tab of a UiCtlPageProc control: the tab art and the label colour.
int32_t UiCtlPageTabProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules the classes draw and answer by ----
// The arrow image (0 to 3) for content kind 1 (forward) or 2 (back) while element (the
// scroll bar's message 71) is pressed.
uint32_t UiCtlScrollArrowImage(uint32_t kind, uint32_t element);
// The art of the scroll bar's track (content kind 3) or thumb (kind 4) for its styles;
// 0 for other kinds.
uint32_t UiCtlScrollPartArt(uint32_t kind, uint32_t styles);
// The slider's art for content kind 1 (track) or 2 (thumb); 0 for other kinds.
uint32_t UiCtlSliderArt(uint32_t kind, bool enabled);
// The drop list's field art.
uint32_t UiCtlDropListArt(bool open, bool enabled);
// The colour of a list cell's text by the list's text message (89 plain, 90 header cell,
// 91 selected row); 0 for other messages.
uint32_t UiCtlListTextColor(uint32_t msgId);
// The rect the selection art is drawn over for a row rect.
FrameRect UiCtlListHighlightRect(const FrameRect& row);
// A tab's art and border by its checked state.
uint32_t UiCtlPageTabArt(bool checked);
FrameRect UiCtlPageTabBorder(bool checked);
