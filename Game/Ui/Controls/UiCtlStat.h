// UiCtlStat: the small controls with which the attribute and statistic windows list
// named values: the stat line (a label on the left, a value on the right), the section
// header that opens a group of lines, and the "+" button placed beside a line whose
// value the player may raise. Values of one column line up because every value box is
// at least UI_STAT_VALUE_MIN_WIDTH wide.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    UI_STAT_CHILD_LABEL = 0,
    UI_STAT_CHILD_VALUE = 1,
};
// Messages of the stat line.
enum : uint32_t {
    UI_STAT_MSG_SET_LABEL = 70,  // const char16_t* coded text
    UI_STAT_MSG_SET_VALUE = 71,  // const char16_t* coded text
    UI_STAT_MSG_SET_NUMBER = 72, // value: int32_t number
};
enum : uint32_t {
    UI_STAT_STRING_NUMBER = 4,   // number argument 1: the value
    UI_STAT_STRING_NEGATIVE = 5, // number argument 1: the value's magnitude
    UI_STAT_STRING_LITERAL = 8,  // literal argument 7 as it stands
};
constexpr uint32_t UI_STAT_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t UI_STAT_VALUE_COLOR = 0xFFF0F0F0;
constexpr float UI_STAT_VALUE_MIN_WIDTH = 23;
constexpr float UI_STAT_GAP = 5;
constexpr uint32_t UI_STAT_HEADER_ART = 134732;
constexpr uint32_t UI_STAT_HEADER_TITLE_COLOR = 0xFFDCDCDC;

int32_t UiCtlStatProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The value box: a text in the panel art, centred, one line.
int32_t UiCtlStatValueProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlStatValueBorderProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The section header: its art and the frame's title (FrameSetTitle) above its children.
int32_t UiCtlStatHeaderProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The "+" button (small skin).
int32_t UiCtlStatPlusBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules, open to tests ----
// The coded value text of a number: string 5 with the magnitude for a negative number
// (-2,147,483,648 included), else string 4 with the number.
const char16_t* UiCtlStatNumberText(int32_t n);
// The header's art and title rectangles for a client rectangle.
FrameRect UiCtlStatHeaderArtRect(const FrameRect& client);
FrameRect UiCtlStatHeaderTitleRect(const FrameRect& client);
