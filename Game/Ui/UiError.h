// UiError: the game UI shell's error texts, plain message texts and the network-cancel
// wait dialog, as the screens create them: small host frames that show a game-skinned
// message dialog and tell their parent when it is closed.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/Dialog/DlgNetCancel.h"

#include <cstdint>

// An error text dialog child for a request kind or network notice and its reply record
// (every record starts with its 32-bit error; the caller hands the whole record of its
// kind, see UiErrorGetReplyLayout) -> the child. Dismissing it notifies 6.
uint32_t UiErrorTextFrameCreate(uint32_t parent, int32_t childCode, uint32_t kind, const void* record);
// An error text dialog child for a bare error code -> the child. Dismissing it notifies 6.
uint32_t UiErrorCodeFrameCreate(uint32_t parent, int32_t childCode, uint32_t errorCode);
// A text dialog child with a coded text -> the child. Dismissing it notifies 6.
uint32_t UiTextFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, int flagA, int flagB);
// A name-error dialog child for an error code and a literal text (the refused name)
// -> the child. Dismissing it notifies 6; for code 104 it asks, and OK notifies 7.
uint32_t UiErrorLiteralFrameCreate(uint32_t parent, int32_t childCode, uint32_t code, const char16_t* literal);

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
// ---- what tests read ------------------------------------------------------------------------
// Each dialog the creators above make, and each wait dialog, is told to an observer with
// the caller's own words: the kind and the record's first word, a bare code, a plain
// coded text or a code and its literal.
struct UiErrorCreated {
    uint32_t frame;
    uint32_t parent;
    int32_t childCode;
    uint32_t kind;        // 0 for a plain text, a bare code or a wait dialog
    uint32_t error;       // the record's first word or the bare code; 0 for a plain text
    const char16_t* text; // a plain text's coded text or a literal; null for none
    bool wait;            // a network-cancel wait dialog
    // The coded text the dialog shows, its code included; null for the account dialog and a
    // wait dialog. A scratch text: an observer that keeps it copies it.
    const char16_t* shown;
};
using UiErrorObserver = void (*)(const UiErrorCreated* created);
void UiErrorSetObserver(UiErrorObserver observer); // null: none
void UiErrorObserve(const UiErrorCreated& created);
