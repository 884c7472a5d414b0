// UiCtlProgress: the game's progress bars on the engine bar (CtlProgressProc), which
// keeps the value, maximum and text and asks its class for content with message 78.
//
// The action bar: textured fills by action skin (0 to 3 from the action art, 4 a plain
// two-part bar), the value's text across a bar tall enough for it, and a frame.
// Message 82 sets the skin.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4; // skins 0..3 textured, 4 plain
constexpr uint32_t UI_CTL_PROGRESS_ACTION_FILL_FILES[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420, 205421, 205422};
constexpr uint32_t UI_CTL_PROGRESS_ACTION_FRAME_FILE = 205424;

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The fill geometry of a textured fill of an art whose columns slice0..slice1 mark the
// fill's end: the boundary h and the art's pieces across the rect (left, right edges and
// the texel columns each covers; a piece of zero width is absent).
struct UiCtlFillPiece {
    float left, right; // UI units
    float u0, u1;      // art texel columns
};
struct UiCtlFillGeometry {
    float boundary;
    unsigned pieceCount;
    UiCtlFillPiece pieces[2];
};
UiCtlFillGeometry UiCtlProgressFillGeometry(float left, float right, uint32_t value, uint32_t maximum, float artWidth,
                                            float slice0, float slice1);
// Where the plain bar (skin 4) splits: left + width x value / maximum, the left for maximum 0.
float UiCtlProgressPlainSplit(float left, float right, uint32_t value, uint32_t maximum);
