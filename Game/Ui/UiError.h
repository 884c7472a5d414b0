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

// ---- error texts --------------------------------------------------------------------------
// Reply records by request kind, as the network client posts them (every one starts with
// its 32-bit error). The texts read only the fields of their kind's record, so a caller
// hands a whole record of that kind: kind 14 the 304-byte login record (text at 4,
// address at 172, territory at 196, four 16-bit details at 200, duration at 280, reason at
// 284); 29 the map-request result {error, address (24 bytes), flag}; 13, 22, 30 and 35
// {error, ..., address} as UiErrorReplyLayout gives; 16, 18, 37 and 203 a text; 55, 59 and
// 60 {error, sub-code}. UI_ERROR_REPLY_MAX_BYTES bounds every layout.
constexpr unsigned UI_ERROR_REPLY_MAX_BYTES = 304;
struct UiErrorReplyLayout {
    uint32_t kind;
    uint32_t bytes;        // the record's size
    int32_t text;          // offset of a wide text, -1 for none
    uint32_t textChars;
    int32_t address;       // offset of a 24-byte address record, -1 for none
    int32_t territory;     // -1 for none
    int32_t duration;      // minutes; -1 for none
    int32_t reason;
    int32_t subCode;
    int32_t detail;        // four 16-bit values
    int32_t flag;
};
// The layout of a kind (a kind without one: the error word alone, 4 bytes).
const UiErrorReplyLayout* UiErrorGetReplyLayout(uint32_t kind);

// The coded text of an error reply; *codeShown gets the code to show (a store sub-code
// makes it code x 10000 + sub-code).
const char16_t* UiErrorGetText(uint32_t kind, const void* record, uint32_t* codeShown);
const char16_t* UiErrorGetCodeText(uint32_t code);
const char16_t* UiErrorGetDurationText(uint32_t minutes, uint32_t reason);
// address: a 24-byte address record or null; *addressUsed is set when the text shows it.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const uint8_t* address, bool* addressUsed);
const char16_t* UiErrorGetStoreText(const void* record, uint32_t* codeShown);
const char16_t* UiErrorAppendAddress(uint32_t code, const uint8_t* address, const char16_t* text);
// The store's sub-code text (0 without an entry).
uint32_t UiErrorStoreSubCodeString(uint32_t subCode);

// ---- error hosts ----------------------------------------------------------------------------
// The host frames that carry a game-skinned message dialog as child 0 (create argument:
// the coded text). The parent hears 6 when the dialog is closed (the question host: 6
// for its second button, 7 for OK; the account host: 7 for 6 and 6 for 7).
int32_t UiErrorDialogProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiErrorQuestionDialogProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiErrorAccountDialogProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A host for a built text and the code shown -> the host.
uint32_t UiErrorFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, uint32_t code);
uint32_t UiErrorAccountFrameCreate(uint32_t parent, int32_t childCode);
// The account dialog the account host shows (the pre-game screens' own; a placeholder
// frame until they register theirs).
void UiErrorSetAccountDialogProc(FrameProc proc);
// The hosts behind the creators above whose names still go to the stand-in below: the
// screens' tests read the stand-in's records, so the stand-in keeps the names until
// they move over (then each name's body is the host creator here).
uint32_t UiErrorHostTextFrameCreate(uint32_t parent, int32_t childCode, uint32_t kind, const void* record);
uint32_t UiErrorHostCodeFrameCreate(uint32_t parent, int32_t childCode, uint32_t code);
uint32_t UiErrorHostLiteralFrameCreate(uint32_t parent, int32_t childCode, uint32_t code, const char16_t* literal);
uint32_t UiHostTextFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, int flagA, int flagB);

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
