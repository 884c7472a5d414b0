// Store: the in-game store's frames that other screens host.
//
// STAND-IN: until the store exists, StoreSeams.cpp serves NetStatusProc, the
// download-status indicator: a 16 x 16 frame that draws nothing and counts its
// creations. The real module replaces StoreSeams.cpp and the seam section of this header.
#pragma once

#include "Engine/Frame/Frame.h"

// The download-status indicator's frame procedure (the pre-game scene's child 3).
int32_t NetStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned StoreStandInGetNetStatusCreates();
void StoreStandInReset();
