// UiArt: the game UI shell's shared art routines and decorations.
//
// STAND-IN: until the shell's art exists, UiArtSeams.cpp serves these calls: the bar art
// counts its calls and outlines the rectangle, the corner mark and the art panel draw nothing. The real
// module replaces UiArtSeams.cpp and the seam section of this header.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Paints the 256 x 64 bar art across the rectangle into a content layer of the frame.
void UiArtSetBarArt(uint32_t frameId, const FrameRect* rect, uint32_t layer);
// Decoration class: a 16 x 16 mark at the lower right corner while bit 0 of its hook
// word (the subclass flags) is set.
int32_t UiArtCornerMarkProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The art panel: a frame class that later draws the panel art behind its children.
int32_t UiArtPanelProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The loading screen's bottom band: 128 units high along the frame's bottom edge from
// art 205455, its left and right parts 384 units wide (w / 2 each on a narrow frame),
// into a content layer.
constexpr unsigned UI_ART_LOADING_BAND_VERTICES = 18;
constexpr uint32_t UI_ART_LOADING_BAND_FILE = 205455;
struct UiArtBandVertex {
    float x, y, u, v;
};
void UiArtLoadingBandVertices(FrameVec2 size, UiArtBandVertex out[UI_ART_LOADING_BAND_VERTICES]);
void UiArtBuildLoadingBand(uint32_t frameId, const FrameVec2* size, uint32_t layer);

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned UiArtSeamBarArtCalls();
void UiArtSeamReset();
