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

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned UiArtSeamBarArtCalls();
void UiArtSeamReset();
