// MsgQueue: the flush queue that batches the sends of message connections.
//
// Connections that sent since the last flush wait in the queue, last sender at the
// tail. A flush records its time, sends every queued connection's buffer and empties
// the queue, so a message leaves at the latest one interval after it was written.
// Times are 32-bit millisecond ticks compared by signed difference, so the queue
// keeps working across the tick's wrap.
#include "Net/Msg/MsgConnLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Time.h"

#include <cstddef>
#include <limits>
#include <new>

MsgQueue* MsgQueueCreate(uint32_t intervalMs) {
    void* block = MEM_ALLOC(sizeof(MsgQueue), MEM_FLAG_ZERO);
    MsgQueue* queue = new (block) MsgQueue();
    queue->conns.SetLinkOffset(LIST_OFFSET(MsgConn, queueLink));
    queue->members.SetLinkOffset(LIST_OFFSET(MsgConn, memberLink));
    queue->interval = intervalMs;
    queue->lastFlush = TimeGetMs() - intervalMs - 1; // the first flush is due at once
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    ASSERT(queue);
    if (!queue)
        return;
    // Members must not keep a pointer to the freed queue, queued or not.
    queue->conns.UnlinkAll();
    while (MsgConn* mc = queue->members.Head()) {
        mc->msgQ = nullptr;
        queue->members.Unlink(mc);
    }
    queue->~MsgQueue();
    MemFree(queue);
}

void MsgQueueFlush(MsgQueue* queue) {
    ASSERT(queue);
    if (!queue)
        return;
    queue->lastFlush = TimeGetMs();
    while (MsgConn* mc = queue->conns.Head()) {
        queue->conns.Unlink(mc);
        if (mc->sendBytes)
            MsgConnFlush(mc);
    }
}

float MsgQueueGetWait(const MsgQueue* queue) {
    ASSERT(queue);
    if (!queue || !queue->conns.Head())
        return std::numeric_limits<float>::infinity();
    const int32_t ms = (int32_t)(queue->interval + queue->lastFlush - TimeGetMs());
    return (float)ms * 0.001f;
}

void MsgQueueSetInterval(MsgQueue* queue, uint32_t intervalMs) {
    ASSERT(queue);
    if (queue)
        queue->interval = intervalMs;
}
