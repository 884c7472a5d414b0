// UiCtlAnimSelection: the animated selection frame, a dashed outline that runs around
// the frame it is made as (frames named "Selection"), drawn over the frame's content.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The dash art in the data archive: 32 texels wide; its lower and upper halves are the
// outline's two bands.
constexpr uint32_t UI_ANIM_SELECTION_ART = 164397;
// Frame style of a thin outline that runs slowly: bands 4/77 of the frame wide, 0.2
// rounds a second (otherwise 10/77 and 0.5 rounds).
constexpr uint32_t UI_ANIM_SELECTION_STYLE_THIN = 0x1000;

int32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The dash offset reached, 0 to 1 of a round; 0 for a frame of another class.
float UiCtlAnimSelectionOffset(uint32_t frameId);
