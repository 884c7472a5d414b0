// UiCtlText: the game's looks of the engine text for headings and window titles.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// A heading (base CtlTextProc) in text style 8. Its border is zero; with frame style
// UI_HEADER_TEXT_STYLE_PAD half a font height above and below.
int32_t UiCtlHeaderTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t UI_HEADER_TEXT_STYLE_PAD = 0x20000;
// A window's title bar text (base CtlTextProc): white, font flags 16, text style 8, on the
// title strip art. createParam: the coded text.
int32_t UiCtlTitleTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t UI_TITLE_TEXT_ART = 164469;

// The heading's border for its styles and font height.
FrameRect UiCtlHeaderTextBorder(uint32_t styles, float fontHeight);
