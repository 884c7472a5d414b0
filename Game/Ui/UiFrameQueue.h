// UiFrameQueue: placement containers whose children (pop-up notices and the like) are
// shown one at a time across every queue of the interface: the queue of the highest
// priority first, and among queues of one priority the child queued first, whichever
// queue holds it. At most one queued frame is visible in the whole interface; when it is
// withdrawn or dismissed the next one shows at once.
//
// A queued child keeps its place in line as its frame user value (the enqueue number);
// FRAME_QUEUE_NOT_QUEUED means it is not in line. A child made with that user value
// already set by its own create stays out of line until it asks to be queued.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/UiPlacementContainer.h"

#include <cstdint>

constexpr uint32_t FRAME_QUEUE_NOT_QUEUED = 0xFFFFFFFF;
constexpr uint32_t FRAME_QUEUE_STYLE_SELF_DESTROY = 0x1000; // the queue goes with its last child

// Broadcast with 1 when a queued frame is shown and with 0 when one is hidden (the value
// is the payload argument itself).
constexpr uint32_t UI_MSG_QUEUED_FRAME_SHOWN = 0x1000009a;

// Messages to a queue (a child is addressed by its child code, passed as the value).
enum : uint32_t {
    UI_FRAME_QUEUE_MSG_CLEAR = 73,    // destroys every child
    UI_FRAME_QUEUE_MSG_WITHDRAW = 74, // value: child code
    UI_FRAME_QUEUE_MSG_ADD = 75,      // UiPlacementItem*; result: uint32_t* the child
    UI_FRAME_QUEUE_MSG_GET = 77,      // value: child code; result: uint32_t* the child
};
// Messages a queue sends its children.
enum : uint32_t {
    UI_FRAME_QUEUE_CHILD_SHOWN = 70,       // it has become the active frame
    UI_FRAME_QUEUE_CHILD_ASK_HIDE = 71,    // result: uint32_t* preset to 1; 0 keeps it shown
    UI_FRAME_QUEUE_CHILD_MORE_QUEUED = 72, // a sibling was queued behind the active child
};
// Notifications a child sends its queue (FrameNotifyParent).
enum : uint32_t {
    UI_FRAME_QUEUE_NOTIFY_DISMISSED = 6,  // done: hidden, out of line, the next one shows
    UI_FRAME_QUEUE_NOTIFY_LEAVE = 7,      // out of line but still shown
    UI_FRAME_QUEUE_NOTIFY_HIDDEN = 8,     // hidden, still in line
    UI_FRAME_QUEUE_NOTIFY_REQUEUE = 9,    // back in line
    UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE = 10, // notifyParam: uint32_t* answer
    UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED = 11, // notifyParam: uint32_t* answer (a later sibling in line)
};

// createParam: a UiFrameQueueCreate record (null: priority 0). Base: the placement container.
struct UiFrameQueueCreate {
    int32_t priority; // higher shows first
};
int32_t UiFrameQueueProc(const FrameMsgHdr* hdr, void* msg, void* result);

// Makes the child the active queued frame: shown, told (message 70), announced.
void UiFrameQueueActivate(uint32_t queue, uint32_t child);
// Shows the frame next in line across all queues; with none, nothing is active.
void UiFrameQueueActivateNext();
uint32_t UiFrameQueueGetActive();

uint32_t UiFrameQueueAddItem(uint32_t queue, uint32_t styles, int32_t code, FrameProc proc, void* createParam);
void UiFrameQueueWithdraw(uint32_t queue, int32_t code);

// ---- tests ----
void UiFrameQueueSetEnqueueCountForTests(uint32_t count);
