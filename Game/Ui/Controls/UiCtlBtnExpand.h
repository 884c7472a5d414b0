// UiCtlBtnExpand: the expand toggle of trees and folding sections: a check box that acts
// when pressed, drawn as an arrow that shows closed or open, lit under the pointer.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Base UiCtlBtnProc; adds the check-box and click-on-press styles to the frame.
int32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t UI_BTN_EXPAND_ART = 193142; // 32 x 32: four images of 16 x 16
constexpr uint32_t UI_BTN_EXPAND_STYLES = 0x18000;

// The image: 0 closed, 1 closed and hovered, 2 open, 3 open and hovered.
uint32_t UiCtlBtnExpandImage(bool open, bool hovered);
