// UiPlacementContainer: a frame that lines its children up at a corner, an edge or the
// centre, following where the container itself sits in its parent: a container near the
// right edge of the screen keeps its children against its right side, so they grow away
// from the edge. The anchor is recomputed whenever the container moves and is kept in the
// class's param word (2 left, 8 right, 4 bottom, 0x10 top; none on an axis: centred).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Messages (the child is addressed by its child code, passed as the message value).
enum : uint32_t {
    UI_PLACEMENT_MSG_ADD = 70,     // UiPlacementItem*; result: uint32_t* the child
    UI_PLACEMENT_MSG_REMOVE = 71,  // value: child code
    UI_PLACEMENT_MSG_GET = 72,     // value: child code; result: uint32_t* the child (0: none)
};
struct UiPlacementItem {
    uint32_t styles; // 0x300 is added: the child's size changes lay the container out again
    int32_t code;
    FrameProc proc;
    void* createParam;
};
constexpr uint32_t UI_PLACEMENT_CHILD_STYLES = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;

// No mouse input of its own; measuring answers its own size.
int32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t UiPlacementContainerAddItem(uint32_t container, uint32_t styles, int32_t code, FrameProc proc,
                                     void* createParam);
uint32_t UiPlacementContainerGetItem(uint32_t container, int32_t code);

// Where a child of cw x ch goes in a client area of w x h for the anchor.
FrameVec2 UiPlacementContainerPlace(uint32_t anchor, float w, float h, float cw, float ch);
