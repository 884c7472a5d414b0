// UiCtlBtn: the game's look of the engine button (push button, check box, radio button).
// The engine button keeps its input, state and notifications; this class draws the face
// (frame style UI_BTN_STYLE_SKINNED), the check box images and the label colours, answers
// the border with the press offset, and raises the minimum width by its flags word.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The button's flags word (FrameSetClassFlags, or a class deriving from the button).
enum : uint32_t {
    UI_BTN_FLAG_ALT_SKIN = 0x01,  // smaller border, its own art
    UI_BTN_FLAG_MIN_100 = 0x02,   // at least 100 wide
    UI_BTN_FLAG_MIN_120 = 0x04,   // at least 120 wide (when 0x02 is clear)
};
constexpr uint32_t UI_BTN_STYLE_SKINNED = 0x20000;   // the face is drawn with the game's art
constexpr uint32_t UI_BTN_STYLE_EMPHASIS = 0x404000; // any of these bits: the emphasised face
constexpr uint32_t UI_BTN_ART_GLOW = 134700;
constexpr uint32_t UI_BTN_ART_CHECK = 134699;

// createParam: the coded label (as the engine button).
int32_t UiCtlBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules the class draws and answers by ----
// The face art of a skinned button.
uint32_t UiCtlBtnArt(bool altSkin, bool disabled, bool checkedOrPushed, uint32_t styles);
// The check-box image: 0 unchecked, 1 unchecked pushed, 2 checked, 3 checked pushed,
// 4 disabled checked, 5 disabled unchecked.
uint32_t UiCtlBtnCheckImage(bool checked, bool pushed, bool disabled);
// The border of a skinned button, the press offset added while checked or pushed.
FrameRect UiCtlBtnBorder(bool altSkin, bool checkedOrPushed);
// The width raised to the flags' minimum.
float UiCtlBtnMinWidth(uint32_t flags, float width);
// The label colour: grey when disabled or dimmed, else white.
uint32_t UiCtlBtnLabelColor(bool disabled, uintptr_t dimWord);

// A button in a tip panel: child 0 is a UiCtlBtnProc in the alternative skin made with the
// frame's styles (low 12 bits 0x280) and createParam. Messages from 70 go to the button,
// its notifications above 5 go on as the frame's own, the frame's size is the button's.
int32_t UiCtlBtnFrameProc(const FrameMsgHdr* hdr, void* msg, void* result);
