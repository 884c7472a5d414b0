// UiCtlEdit: the game's edit boxes and what the auto-complete edit shows its candidates
// in, and the labelled edit box.
//
// Each class names the engine control it stands on (answering message 4) and handles
// only what the look needs; input, text, state and notifications stay with the engine
// control. Both edit boxes carry the edit-box hook (UiCtlEditBox.h), attached when they
// are created.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The edit box (base CtlEditProc). createParam: unused.
int32_t UiCtlEditProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The auto-complete edit (base CtlEditAutoCompleteProc). Its candidates show in a
// UiCtlCandidateListProc of UiCtlTextSelectableProc rows.
int32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The auto-complete edit's popup (a scrolling view): its background art is turned upside
// down while the list lies below the middle of its parent, so it opens away from the edit.
int32_t UiCtlCandidateListProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A selectable row of text in the game's colours, over the selection art.
int32_t UiCtlTextSelectableProc(const FrameMsgHdr* hdr, void* msg, void* result);

constexpr uint32_t UI_CANDIDATE_LIST_ART = 142998;

// The labelled edit box: a markup-text label at the left, centred against the edit box
// that fills the rest of the row. createParam: a UiCtlLabelEditCreate.
struct UiCtlLabelEditCreate {
    uint32_t editStyles;   // the edit's styles (0x300 is added)
    const char16_t* label; // coded
};
enum : int32_t {
    UI_LABEL_EDIT_CHILD_EDIT = 0,
    UI_LABEL_EDIT_CHILD_LABEL = 1,
};
// Messages 70 to 81 go to the edit box, and its notifications 6 to 11 reach the parent as
// the frame's own; 82 the label's fit size (msg: const FrameVec2* limit or null; result:
// FrameVec2*); 83 the label's text colour (the value, as the markup text's message 78).
int32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules the classes draw and answer by ----
// Whether a list placed at pos (in its parent's client area) with dims lies below the
// middle of a parent client area of parentDims.
bool UiCtlCandidateListBelow(FrameVec2 pos, FrameVec2 dims, FrameVec2 parentDims);
// The candidate list's border, bottom and top exchanged when it lies below.
FrameRect UiCtlCandidateListBorder(bool below);
// A selectable row's text colour: grey when disabled, gold when selected, else light.
uint32_t UiCtlTextSelectableColor(bool disabled, bool selected);
