// UiError: the game UI shell's error texts, plain message texts and the network-cancel
// wait dialog, as the screens create them.
//
// STAND-IN: until the shell's error texts exist, UiErrorSeams.cpp serves these calls
// with recording frames: each records its (parent, child code, kind, error word) or its
// coded text, draws nothing and notifies its parent with 6 when control message 70
// (its close button) reaches it (a literal's dialog notifies 7 on message 71, its accept
// button); the wait dialog notifies 7 on message 70 (its cancel
// button). The real module replaces UiErrorSeams.cpp and the seam section of this header.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// An error text dialog child for a request kind or network notice and its reply record
// (every record starts with its 32-bit error) -> the child. Dismissing it notifies 6.
uint32_t UiErrorTextFrameCreate(uint32_t parent, int32_t childCode, uint32_t kind, const void* record);
// An error text dialog child for a bare error code -> the child. Dismissing it notifies 6.
uint32_t UiErrorCodeFrameCreate(uint32_t parent, int32_t childCode, uint32_t errorCode);
// A text dialog child with a coded text -> the child. Dismissing it notifies 6.
uint32_t UiTextFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, int withClose, int flag);
// A name-error dialog child for an error code and a literal text (the refused name)
// -> the child. It notifies 7 to accept (send again) or 6 to close.
uint32_t UiErrorLiteralFrameCreate(uint32_t parent, int32_t childCode, uint32_t code, const char16_t* literal);
// The network-cancel wait dialog; notifies 7 when its cancel is pressed.
int32_t DlgNetCancelProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct UiErrorSeamRecord {
    uint32_t frame;
    uint32_t parent;
    int32_t childCode;
    uint32_t kind;  // 0 for a plain text or a bare error code
    uint32_t error; // the record's first word or the bare code; 0 for a plain text
    char16_t text[256]; // a plain text's coded text or a literal, cut to fit
};
unsigned UiErrorSeamCount();
const UiErrorSeamRecord* UiErrorSeamGet(unsigned index); // null past the end
unsigned UiErrorSeamWaitDialogs();                       // wait dialogs created
void UiErrorSeamReset();
