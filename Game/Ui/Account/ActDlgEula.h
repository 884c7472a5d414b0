// ActDlgEula: the licence agreement dialog "Eula" (dialog DLG_EULA of the login frame).
//
// Opened after a login whose territory's agreement version differs from the one the
// account accepted; its create argument is the territory (a value). It shows the
// agreement in the player's text language (language 0's for languages 11 and up) as a
// scrolling list of measured lines and tells the login frame 6 {version} when accepted
// or 7 when declined, both buttons disabled first. A missing file shows no text and can
// still be accepted; a file that cannot be read leaves only Decline.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t ACT_EULA_TERRITORIES = 7;

enum : int32_t {
    ACT_EULA_CHILD_TITLE = 0,
    ACT_EULA_CHILD_TEXT = 1, // a view whose content is the list of lines
    ACT_EULA_CHILD_ACCEPT = 2,
    ACT_EULA_CHILD_DECLINE = 3,
};

// One measured line: its text (inside the dialog's copy), characters, width and height.
struct ActEulaLine {
    const char16_t* text;
    uint32_t chars;
    float width, height;
};
// A line item's message: its record into the result (ActEulaLine**).
constexpr uint32_t ACT_EULA_MSG_LINE = 70;

int32_t ActDlgEulaProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A line of the list; createParam: an ActEulaLine (copied).
int32_t ActEulaLineProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The record of a line item; null for another frame.
const ActEulaLine* ActEulaLineGet(uint32_t item);
