// Store: the in-game store's frames that other screens host.
//
// The wizard and cancel buttons are the store's own (StoreBtn.cpp).
//
// STAND-IN: until the store exists, StoreSeams.cpp serves NetStatusProc, the
// download-status indicator: a 16 x 16 frame that draws nothing and counts its
// creations. The real module replaces StoreSeams.cpp and the seam section of this header.
#pragma once

#include "Engine/Frame/Frame.h"

// The download-status indicator's frame procedure (the pre-game scene's child 3).
int32_t NetStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The store's wizard buttons, which character creation and the account screens reuse:
// game buttons labelled with coded text 28 (next; styles 0x4000 and 0x20000: Enter
// clicks it) and 27 (previous; styles 0x2000 and 0x20000: Escape clicks it). A click
// notifies the parent with 6.
int32_t StoreBtnNextProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t StoreBtnPrevProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The store's cancel button, which the account screens reuse as "BtnCancel": a game
// button labelled with coded text 24 that Escape clicks.
int32_t StoreBtnCancelProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned StoreStandInGetNetStatusCreates();
void StoreStandInReset();
