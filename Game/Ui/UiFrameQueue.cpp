// UiFrameQueue: one queued frame shown at a time across every queue (see UiFrameQueue.h).
#include "Game/Ui/UiFrameQueue.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"

#include <cstring>

namespace {

// Kept sorted by inverted priority, so higher priorities come first; a new queue goes
// before the older queues of its priority.
struct QueueEntry {
    // The queue's frame id, unique in the list while each queue is inserted on create and removed
    // on destroy.
    uint32_t queue;
    uint32_t inverted;
};
TArray<QueueEntry> s_frameQueues;
// The frame whose turn it is, or 0 if there is none. It is one value for all queues, so a frame
// active in one queue holds back the others.
uint32_t s_activeQueuedFrame;
// Shared by all queues, so that numbers from two queues of equal priority can be compared.
uint32_t s_enqueueCount;

uint32_t Invert(int32_t priority) {
    // Priority 5 gives 0x7FFFFFFA, 0 gives 0x7FFFFFFF and -1 gives 0x80000000. The 64-bit
    // subtraction keeps negative priorities from overflowing.
    return (uint32_t)(0x7FFFFFFFLL - (int64_t)priority); // larger priorities give smaller words
}

int FindQueue(uint32_t queue) {
    for (unsigned i = 0; i < s_frameQueues.Count(); ++i)
        if (s_frameQueues[i].queue == queue)
            return (int)i;
    return -1;
}

void InsertQueue(uint32_t queue, int32_t priority) {
    const QueueEntry entry = {queue, Invert(priority)};
    unsigned at = 0;
    // The strict comparison stops at the first entry of equal priority, which puts the new queue
    // before it.
    while (at < s_frameQueues.Count() && s_frameQueues[at].inverted < entry.inverted)
        ++at;
    // Appending first makes room, and Data() is read afterwards because growing may move the
    // array. Then the tail shifts up by one: with 4 entries and at = 1, 4 - 1 - 1 = 2 entries
    // move.
    ArrayAdd(&s_frameQueues, entry);
    QueueEntry* data = s_frameQueues.Data();
    memmove(data + at + 1, data + at, (s_frameQueues.Count() - 1 - at) * sizeof(QueueEntry));
    data[at] = entry;
}

void RemoveQueue(uint32_t queue) {
    const int index = FindQueue(queue);
    ASSERTMSG(index >= 0, "ptr != term");
    if (index < 0)
        return;
    QueueEntry* data = s_frameQueues.Data();
    memmove(data + index, data + index + 1, (s_frameQueues.Count() - 1 - index) * sizeof(QueueEntry));
    ArraySetCount(&s_frameQueues, s_frameQueues.Count() - 1);
}

// The frame's user value holds its number. The active frame keeps its number too, until Dequeue
// clears it.
bool Queued(uint32_t child) {
    return FrameGetUserValue(child) != FRAME_QUEUE_NOT_QUEUED;
}

// Numbers count up from 0 and skip the word that marks "not queued".
uint32_t NextNumber() {
    const uint32_t number = s_enqueueCount;
    // 0xFFFFFFFE is the last number given out; the next one is 0.
    s_enqueueCount = number >= 0xFFFFFFFEu ? 0 : number + 1;
    return number;
}

void Announce(uint32_t shown) {
    FrameBroadcastMessage(UI_MSG_QUEUED_FRAME_SHOWN, (const void*)(uintptr_t)shown, nullptr);
}

// Takes the child out of line and puts it before its siblings, where a later look for
// the next queued child passes over it first.
void Dequeue(uint32_t child) {
    FrameSetUserValue(child, FRAME_QUEUE_NOT_QUEUED);
    FrameSetOrder(child, 0, 0);
}

// After the active frame went: the next one, unless the whole queue is going.
void Advance(uint32_t child) {
    // A child that left the line while another was active must not disturb the active one.
    if (child != s_activeQueuedFrame)
        return;
    s_activeQueuedFrame = 0;
    UiFrameQueueActivateNext();
}

uint32_t FirstQueued(uint32_t queue) {
    for (uint32_t child = FrameGetRelative(queue, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(queue, FRAME_REL_NEXT, child))
        if (Queued(child) && !FrameIsDestroying(child))
            return child;
    return 0;
}

void Withdraw(uint32_t queue, uint32_t child) {
    if (!child)
        return;
    // A child not on screen is destroyed without being asked.
    if (!FrameIsShown(child)) {
        FrameDestroy(child);
        return;
    }
    if (!Queued(child))
        return;
    // The child may write 0 to stay on screen; if it leaves the value alone, it is hidden. Either
    // way it leaves the line and the next frame gets its turn.
    uint32_t hide = 1;
    FrameSendMessage(child, UI_FRAME_QUEUE_CHILD_ASK_HIDE, nullptr, &hide);
    // The child's handler may have destroyed it, so its id must be checked before further use.
    if (!FrameIsValid(child))
        return;
    Dequeue(child);
    if (hide) {
        FrameShow(child, 0);
        Announce(0);
    }
    Advance(child);
}

bool OtherChild(uint32_t queue, uint32_t child) {
    for (uint32_t other = FrameGetRelative(queue, FRAME_REL_FIRST, 0); other;
         other = FrameGetRelative(queue, FRAME_REL_NEXT, other))
        if (other != child && !FrameIsDestroying(other))
            return true;
    return false;
}

void OnChildNotify(const FrameMsgHdr* hdr, const FrameMsgNotify* n) {
    const uint32_t queue = hdr->frameId, child = n->childId;
    // Only direct children of this queue are served.
    if (!child || FrameGetParent(child) != queue)
        return;
    switch (n->notifyId) {
        case FRAME_NOTIFY_DESTROY:
        case UI_FRAME_QUEUE_NOTIFY_DISMISSED: {
            const bool destroyed = n->notifyId == FRAME_NOTIFY_DESTROY;
            // Dequeue has to come before Advance, or the search could pick the same child again.
            // Announce(0) comes before the next frame's Announce(1), so listeners end on the right
            // state.
            Dequeue(child);
            FrameShow(child, 0);
            Announce(0);
            Advance(child);
            // Only a destroyed child can take the queue with it, and only as the last one; a
            // dismissed child still exists.
            if (destroyed && (hdr->styles & FRAME_QUEUE_STYLE_SELF_DESTROY) && !FrameIsDestroying(queue) &&
                !OtherChild(queue, child))
                FrameDestroy(queue);
            break;
        }
        // The child gives up its turn but is not hidden, so it may stay on screen beside the next
        // one.
        case UI_FRAME_QUEUE_NOTIFY_LEAVE:
            Dequeue(child);
            Advance(child);
            break;
        // The child is hidden but keeps its turn; no other frame is activated.
        case UI_FRAME_QUEUE_NOTIFY_HIDDEN:
            FrameShow(child, 0);
            Announce(0);
            break;
        case UI_FRAME_QUEUE_NOTIFY_REQUEUE:
            // The active child and one already in line keep their numbers.
            if (child != s_activeQueuedFrame && !Queued(child)) {
                FrameSetUserValue(child, NextNumber());
                FrameSetOrder(child, 0, 0);
            }
            if (!s_activeQueuedFrame)
                UiFrameQueueActivateNext();
            break;
        case UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE:
            ASSERTMSG(n->notifyParam, "isActive");
            if (n->notifyParam)
                *(uint32_t*)n->notifyParam = child == s_activeQueuedFrame;
            break;
        case UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED: {
            ASSERTMSG(n->notifyParam, "isSiblingEnqueued");
            if (!n->notifyParam)
                break;
            uint32_t later = 0;
            // Looks only at siblings after the child, and stops at the first queued one.
            for (uint32_t s = FrameGetRelative(queue, FRAME_REL_NEXT, child); s && !later;
                 s = FrameGetRelative(queue, FRAME_REL_NEXT, s))
                later = Queued(s);
            *(uint32_t*)n->notifyParam = later;
            break;
        }
        default:
            break;
    }
}

} // namespace

void UiFrameQueueActivate(uint32_t queue, uint32_t child) {
    // Set before the child is shown and told, so a handler that asks whether it is active gets the
    // right answer.
    s_activeQueuedFrame = child;
    FrameShow(child, 1);
    FrameSendMessage(child, UI_FRAME_QUEUE_CHILD_SHOWN, nullptr, nullptr);
    Announce(1);
    // The messages above may have destroyed the queue.
    if (FrameIsValid(queue)) {
        FrameRequestResize(queue);
        FrameInvalidateLayout(queue);
    }
}

// Walks the queues from the highest priority down and compares the first queued child of each
// queue at the first priority that has one.
void UiFrameQueueActivateNext() {
    uint32_t bestQueue = 0, best = 0, bestInverted = 0;
    for (const QueueEntry& entry : s_frameQueues) {
        if (best && entry.inverted != bestInverted)
            break; // a lower priority: the candidate stands
        if (FrameIsDestroying(entry.queue))
            continue;
        const uint32_t candidate = FirstQueued(entry.queue);
        if (!candidate)
            continue;
        // Among queues of equal priority the lower number wins, so the child enqueued earlier is
        // shown.
        if (!best || FrameGetUserValue(candidate) < FrameGetUserValue(best)) {
            bestQueue = entry.queue;
            best = candidate;
            bestInverted = entry.inverted;
        }
    }
    // With no candidate this stays 0, and the next added child is shown at once.
    s_activeQueuedFrame = 0;
    if (best)
        UiFrameQueueActivate(bestQueue, best);
}

uint32_t UiFrameQueueGetActive() {
    return s_activeQueuedFrame;
}

int32_t UiFrameQueueProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiPlacementContainerProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t queue = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const UiFrameQueueCreate* create = msg ? *(const UiFrameQueueCreate* const*)msg : nullptr;
            // Numbering restarts when the first queue appears, as no other queue's numbers are
            // left to compare with.
            if (!s_frameQueues.Count())
                s_enqueueCount = 0;
            InsertQueue(queue, create ? create->priority : 0);
            FrameSetMouseFlags(queue, 0, 0xFFFFFFFF);
            break;
        }
        case FRAME_MSG_DESTROY: {
            // Worked out before the queue is removed. RemoveQueue then runs before the search, so
            // a child of the dying queue cannot be chosen.
            const bool heldActive = s_activeQueuedFrame && FrameGetParent(s_activeQueuedFrame) == queue;
            RemoveQueue(queue);
            if (heldActive) {
                s_activeQueuedFrame = 0;
                UiFrameQueueActivateNext();
            }
            break;
        }
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnChildNotify(hdr, (const FrameMsgNotify*)msg);
            break;
        case UI_FRAME_QUEUE_MSG_CLEAR:
            FrameDestroyChildren(queue);
            return 1;
        case UI_FRAME_QUEUE_MSG_WITHDRAW:
            // msg carries the child's code as an integer, not a pointer. An unknown code gives no
            // child, and Withdraw does nothing.
            Withdraw(queue, FrameGetChild(queue, (int32_t)(intptr_t)msg));
            return 1;
        case UI_FRAME_QUEUE_MSG_ADD: {
            const UiPlacementItem* item = (const UiPlacementItem*)msg;
            ASSERTMSG(item, "item");
            if (!item)
                return 0;
            // Works on a copy so that the caller's item keeps its styles. The child is created
            // hidden and shown only by UiFrameQueueActivate.
            UiPlacementItem hidden = *item;
            hidden.styles |= FRAME_STYLE_HIDDEN;
            uint32_t child = 0;
            FrameSendMessage(queue, UI_PLACEMENT_MSG_ADD, &hidden, &child);
            if (result)
                *(uint32_t*)result = child;
            // A child that marked itself as not queued during creation gets no number and stays
            // out of line.
            if (!child || !Queued(child))
                return 1;
            FrameSetUserValue(child, NextNumber());
            if (!s_activeQueuedFrame)
                UiFrameQueueActivate(queue, child);
            else if (FrameGetParent(s_activeQueuedFrame) == queue)
                FrameSendMessage(s_activeQueuedFrame, UI_FRAME_QUEUE_CHILD_MORE_QUEUED, nullptr, nullptr);
            return 1;
        }
        case UI_FRAME_QUEUE_MSG_GET:
            ASSERTMSG(result, "childFrame");
            if (result)
                *(uint32_t*)result = FrameGetChild(queue, (int32_t)(intptr_t)msg);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The child's id comes back through the message's result; it stays 0 if no child was made.
uint32_t UiFrameQueueAddItem(uint32_t queue, uint32_t styles, int32_t code, FrameProc proc, void* createParam) {
    UiPlacementItem item = {styles, code, proc, createParam};
    uint32_t child = 0;
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ADD, &item, &child);
    return child;
}

void UiFrameQueueWithdraw(uint32_t queue, int32_t code) {
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_WITHDRAW, (void*)(intptr_t)code, nullptr);
}

// Call this after the first queue exists, since creating a queue while there is none sets the
// count back to 0.
void UiFrameQueueSetEnqueueCountForTests(uint32_t count) {
    s_enqueueCount = count;
}
