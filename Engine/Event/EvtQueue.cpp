// EvtQueue: the thread-safe byte queue of events of an event context.
//
// Any thread appends under the queue's own lock; the context's thread takes every
// filled node in one batch and reads the events without the lock. An event is a
// 4-byte header {id | live bit, payload bytes}, the payload and padding to 4 bytes,
// and never spans two nodes. Nodes (8,192 bytes, or larger for large events) are
// recycled through a free list, so a steady flow of events allocates nothing. Once an
// end event (6) is appended the queue is closed: later appends and posts return 0.
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Mem.h"

namespace {

uint32_t Pad4(uint32_t bytes) {
    return (bytes + 3) & ~3u;
}

EvtNode* NodeAlloc(uint32_t needed) {
    uint32_t capacity = needed <= EVT_NODE_BYTES ? EVT_NODE_BYTES : (needed + 1023) & ~1023u;
    void* block = MEM_ALLOC(sizeof(EvtNode) + capacity, 0);
    EvtNode* node = new (block) EvtNode();
    node->data = (uint8_t*)(node + 1);
    node->curr = node->data;
    node->term = node->data;
    node->dataSize = capacity;
    return node;
}

void NodeFree(EvtNode* node) {
    node->~EvtNode();
    MemFree(node);
}

void FreeList(TList<EvtNode>* list) {
    while (EvtNode* node = list->Head()) {
        list->Unlink(node);
        NodeFree(node);
    }
}

// The node the next `needed` bytes go into (lock held).
EvtNode* NodeForWrite(EvtQueue* queue, uint32_t needed) {
    EvtNode* tail = queue->m_filled.Tail();
    if (tail && (uint32_t)(tail->data + tail->dataSize - tail->term) >= needed)
        return tail;
    EvtNode* node = nullptr;
    for (EvtNode* f = queue->m_free.Head(); f; f = queue->m_free.Next(f)) {
        if (f->dataSize >= needed) {
            node = f;
            break;
        }
    }
    if (!node)
        node = NodeAlloc(needed);
    node->curr = node->data;
    node->term = node->data;
    queue->m_filled.LinkBefore(node, nullptr); // last
    return node;
}

// Writes one event from pieces (lock held, queue open, sizes checked).
void WriteEvent(EvtQueue* queue, unsigned id, bool live, unsigned count, const uint32_t* sizes,
                const void* const* datas, uint32_t total) {
    EvtNode* node = NodeForWrite(queue, (uint32_t)sizeof(QueueHdr) + Pad4(total));
    QueueHdr hdr = {(uint16_t)(id | (live ? SOURCE_FLAG : 0)), (uint16_t)total};
    MemCopy(node->term, &hdr, sizeof(hdr));
    node->term += sizeof(hdr);
    for (unsigned i = 0; i < count; ++i) {
        if (sizes[i])
            MemCopy(node->term, datas[i], sizes[i]);
        node->term += sizes[i];
    }
    uint32_t pad = Pad4(total) - total;
    MemZero(node->term, pad);
    node->term += pad;
    ASSERTMSG(node->term <= node->data + node->dataSize, "node->term <= node->data + node->dataSize");
}

int AppendPieces(EvtQueue* queue, unsigned id, bool live, unsigned count, const uint32_t* sizes,
                 const void* const* datas) {
    ASSERTMSG(id < SOURCE_FLAG, "hdr.id < SOURCE_FLAG");
    uint64_t total = 0;
    for (unsigned i = 0; i < count; ++i)
        total += sizes[i];
    // The header holds 16 bits of size: a larger event cannot be queued.
    ASSERTMSG(total <= 0xFFFF, "bytes <= 0xFFFF");
    if (id >= SOURCE_FLAG || total > 0xFFFF)
        return 0;
    CritSectEnter(&queue->m_lock);
    int result = 0;
    if (!(queue->m_flags & EVT_QUEUE_CLOSED)) {
        if (id == EVENT_END)
            queue->m_flags |= EVT_QUEUE_CLOSED;
        WriteEvent(queue, id, live, count, sizes, datas, (uint32_t)total);
        result = 1;
    }
    CritSectLeave(&queue->m_lock);
    return result;
}

} // namespace

void EvtQueueInit(EvtQueue* queue, bool live) {
    queue->m_flags = live ? (uint32_t)EVT_QUEUE_LIVE : 0u;
    queue->m_filled.SetLinkOffset(LIST_OFFSET(EvtNode, link));
    queue->m_free.SetLinkOffset(LIST_OFFSET(EvtNode, link));
    CritSectInit(&queue->m_lock);
}

void EvtQueueDestroy(EvtQueue* queue) {
    FreeList(&queue->m_filled);
    FreeList(&queue->m_free);
    CritSectDestroy(&queue->m_lock);
}

void EvtQueueSetLive(EvtQueue* queue, bool live) {
    CritSectEnter(&queue->m_lock);
    queue->m_flags = live ? (queue->m_flags | EVT_QUEUE_LIVE) : (queue->m_flags & ~EVT_QUEUE_LIVE);
    CritSectLeave(&queue->m_lock);
}

int EvtQueueAppend(EvtQueue* queue, unsigned id, uint32_t bytes, const void* data, uint32_t bytes2, const void* data2,
                   bool live) {
    ASSERTMSG(!bytes || data, "!bytes || data");
    ASSERTMSG(!bytes2 || data2, "!bytes2 || data2");
    if ((bytes && !data) || (bytes2 && !data2))
        return 0;
    const uint32_t sizes[2] = {bytes, bytes2};
    const void* const datas[2] = {data, data2};
    return AppendPieces(queue, id, live, 2, sizes, datas);
}

int EvtQueuePostMsg(EvtQueue* queue, uintptr_t target, uint32_t messageId, unsigned count, const uint32_t* sizes,
                    const void* const* datas) {
    uint32_t dataBytes = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERTMSG(!sizes[i] || datas[i], "!bytes || data");
        if (sizes[i] && !datas[i])
            return 0;
        if (sizes[i] > 0xFFFF || dataBytes + sizes[i] > 0xFFFF) {
            ASSERTMSG(false, "bytes <= 0xFFFF");
            return 0;
        }
        dataBytes += sizes[i];
    }
    ASSERTMSG(count <= 7, "count <= 7");
    if (count > 7)
        return 0;
    EventPostMsg msg;
    MemZero(&msg, sizeof(msg)); // the padding is queued (and recorded) too
    msg.messageId = messageId;
    msg.target = target;
    msg.bytes = dataBytes;
    uint32_t allSizes[8] = {(uint32_t)sizeof(msg)};
    const void* allDatas[8] = {&msg};
    for (unsigned i = 0; i < count; ++i) {
        allSizes[i + 1] = sizes[i];
        allDatas[i + 1] = datas[i];
    }
    CritSectEnter(&queue->m_lock);
    bool live = (queue->m_flags & EVT_QUEUE_LIVE) != 0;
    CritSectLeave(&queue->m_lock);
    return AppendPieces(queue, EVENT_POST, live, count + 1, allSizes, allDatas);
}

bool EvtQueueIsEmpty(EvtQueue* queue) {
    CritSectEnter(&queue->m_lock);
    bool empty = true;
    for (EvtNode* node = queue->m_filled.Head(); node; node = queue->m_filled.Next(node))
        if (node->curr != node->term)
            empty = false;
    CritSectLeave(&queue->m_lock);
    return empty;
}

uint32_t EvtQueueByteCount(EvtQueue* queue) {
    CritSectEnter(&queue->m_lock);
    uint32_t bytes = 0;
    for (EvtNode* node = queue->m_filled.Head(); node; node = queue->m_filled.Next(node))
        bytes += (uint32_t)(node->term - node->curr);
    CritSectLeave(&queue->m_lock);
    return bytes;
}

void EvtQueueTakeAll(EvtQueue* queue, EvtQueueIter* iter) {
    iter->queue = queue;
    iter->nodes.SetLinkOffset(LIST_OFFSET(EvtNode, link));
    CritSectEnter(&queue->m_lock);
    // Spare nodes are given back while work is waiting, so a burst does not keep its
    // memory for ever.
    if (queue->m_filled.Head() && queue->m_free.Head())
        FreeList(&queue->m_free);
    ListMoveRange(&iter->nodes, &queue->m_filled, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    CritSectLeave(&queue->m_lock);
}

const void* EvtQueueNext(EvtQueueIter* iter, unsigned* id, uint32_t* bytes, bool* live) {
    ASSERTMSG(id, "id");
    ASSERTMSG(bytes, "bytes");
    for (;;) {
        EvtNode* node = iter->nodes.Head();
        if (!node)
            return nullptr;
        ASSERTMSG(node->curr != nullptr, "node->curr != NULL");
        if (node->curr >= node->term) {
            // Read to its end: back to the queue's free list.
            CritSectEnter(&iter->queue->m_lock);
            iter->queue->m_free.LinkBefore(node, nullptr);
            CritSectLeave(&iter->queue->m_lock);
            continue;
        }
        QueueHdr hdr;
        MemCopy(&hdr, node->curr, sizeof(hdr));
        const uint8_t* data = node->curr + sizeof(hdr);
        node->curr += sizeof(hdr) + Pad4(hdr.bytes);
        *id = hdr.id & ~SOURCE_FLAG;
        *bytes = hdr.bytes;
        if (live)
            *live = (hdr.id & SOURCE_FLAG) != 0;
        return data;
    }
}

void EvtQueuePushBack(EvtQueueIter* iter, unsigned id, uint32_t bytes, bool live) {
    EvtNode* node = iter->nodes.Head();
    ASSERTMSG(node, "node");
    if (!node)
        return;
    uint32_t back = (uint32_t)sizeof(QueueHdr) + Pad4(bytes);
    ASSERTMSG((int)(bytes + sizeof(QueueHdr)) <= node->curr - node->data,
              "(int)(bytes + sizeof(QueueHdr)) <= node->curr - node->data");
    if ((int)back > node->curr - node->data)
        return;
    QueueHdr hdr;
    MemCopy(&hdr, node->curr - back, sizeof(hdr));
    ASSERTMSG(hdr.id == (id | (live ? SOURCE_FLAG : 0)),
              "((QueueHdr *)node->curr)->id == source ? id & SOURCE_FLAG : id");
    node->curr -= back;
}

void EvtQueueEnd(EvtQueueIter* iter) {
    EvtQueue* queue = iter->queue;
    CritSectEnter(&queue->m_lock);
    // The unread part goes back in front of anything appended meanwhile.
    while (EvtNode* node = iter->nodes.Tail()) {
        if (node->curr >= node->term)
            queue->m_free.LinkBefore(node, nullptr);
        else
            queue->m_filled.LinkAfter(node, nullptr);
    }
    CritSectLeave(&queue->m_lock);
}

uint32_t EvtQueueTailCapacity(EvtQueue* queue) {
    CritSectEnter(&queue->m_lock);
    EvtNode* tail = queue->m_filled.Tail();
    uint32_t capacity = tail ? tail->dataSize : 0;
    CritSectLeave(&queue->m_lock);
    return capacity;
}

unsigned EvtQueueFilledNodes(EvtQueue* queue) {
    CritSectEnter(&queue->m_lock);
    unsigned count = 0;
    for (EvtNode* node = queue->m_filled.Head(); node; node = queue->m_filled.Next(node))
        ++count;
    CritSectLeave(&queue->m_lock);
    return count;
}
