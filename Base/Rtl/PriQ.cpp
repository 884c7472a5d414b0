// PriQ: sift up and down over the heap array, keeping every element's index word.
#include "Base/Rtl/PriQ.h"

namespace {

bool CheckOffset(const TPriQBase* queue) {
    ASSERTMSG(queue->m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    return queue->m_linkOffset != LINK_OFFSET_UNINIT;
}

// Element a comes strictly before element b.
bool Before(const TPriQBase* queue, const void* a, const void* b) {
    // The subtraction wraps: 0xFFFFFFF0 against 0x10 gives -32, so the word just below the wrap
    // comes first.
    uint32_t pa = queue->LinkOf(a)->m_priority;
    uint32_t pb = queue->LinkOf(b)->m_priority;
    if (queue->m_floatOrder ? PriQBeforeFloat(pa, pb) : PriQBefore(pa, pb))
        return true;
    // Reaching here with different words means a is not before b, so the key may only decide
    // between identical priorities.
    if (queue->m_tieKeyOffset < 0 || pa != pb)
        return false;
    uint32_t ka, kb;
    memcpy(&ka, (const char*)a + queue->m_tieKeyOffset, sizeof ka);
    memcpy(&kb, (const char*)b + queue->m_tieKeyOffset, sizeof kb);
    return ka < kb;
}

// Keeps slot and stored index in step. The slot's former occupant is overwritten, so it must
// already have been moved or saved.
void Place(TPriQBase* queue, void* element, unsigned index) {
    queue->m_array.Data()[index] = element;
    TPriQLink* link = queue->LinkOf(element);
    link->m_queue = queue;
    link->m_index = index;
}

// Moves the hole at `index` up while `element` is strictly before the parent;
// returns the final index.
unsigned SiftUp(TPriQBase* queue, const void* element, unsigned index) {
    // The element itself is not stored here; displaced parents are, and the caller places the
    // element at the returned index. From index 5 the hole can go to 2, then 0.
    void** heap = queue->m_array.Data();
    while (index > 0) {
        unsigned parent = (index - 1) / 2;
        if (!Before(queue, element, heap[parent]))
            break;
        Place(queue, heap[parent], index);
        index = parent;
    }
    return index;
}

// Pulls the earlier child up into the hole until the element is strictly before it. Unlike in
// SiftUp, an equal child also moves, so an element sinks past its equals.
unsigned SiftDown(TPriQBase* queue, const void* element, unsigned index) {
    void** heap = queue->m_array.Data();
    unsigned count = queue->m_array.Count();
    for (;;) {
        unsigned child = 2 * index + 1;
        if (child >= count)
            break;
        // The last parent may have only a left child.
        if (child + 1 < count && Before(queue, heap[child + 1], heap[child]))
            ++child;
        if (Before(queue, element, heap[child]))
            break;
        Place(queue, heap[child], index);
        index = child;
    }
    return index;
}

} // namespace

TPriQBase::~TPriQBase() {
    // Elements must not keep pointing at a queue that is gone.
    PriQClear(this);
}

void PriQSetLinkOffset(TPriQBase* queue, int linkOffset) {
    ASSERTMSG(!queue->m_array.Count(), "!m_array.Count()");
    queue->m_linkOffset = linkOffset;
}

void PriQSetFloatOrder(TPriQBase* queue) {
    // A switch with elements queued would leave them arranged by the old order.
    ASSERTMSG(!queue->m_array.Count(), "!m_array.Count()");
    queue->m_floatOrder = true;
}

void PriQSetTieBreak(TPriQBase* queue, int keyOffset) {
    ASSERTMSG(!queue->m_array.Count(), "!m_array.Count()");
    queue->m_tieKeyOffset = keyOffset;
}

void PriQInsert(TPriQBase* queue, void* element) {
    if (!CheckOffset(queue))
        return;
    // The priority must be set before this call, because sifting reads it. Nothing here re-sifts
    // after a later change to it.
    TPriQLink* priority = queue->LinkOf(element);
    ASSERTMSG(!priority->IsLinked(), "!priority->IsLinked()");
    if (priority->IsLinked())
        return;
    unsigned index = queue->m_array.Count();
    ArrayResize(&queue->m_array, index + 1, index + 1);
    index = SiftUp(queue, element, index);
    Place(queue, element, index);
}

void PriQRemove(TPriQBase* queue, unsigned index) {
    if (!CheckOffset(queue))
        return;
    unsigned count = queue->m_array.Count();
    ASSERTMSG(index < count, "index < m_count");
    if (index >= count)
        return;
    void** heap = queue->m_array.Data();
    TPriQLink* removed = queue->LinkOf(heap[index]);
    removed->m_queue = nullptr;
    removed->m_index = 0;
    // Saved before the array shrinks and drops its slot.
    void* last = heap[count - 1];
    ArrayResize(&queue->m_array, 0, count - 1);
    // Without this return, Place would link the removed element again, beyond the new end.
    if (index == count - 1)
        return;
    // The last element may come from another branch and precede the hole's parent. Removing index
    // 3 from 1, 10, 2, 11, 12, 3, 4 moves 4 above 10.
    unsigned up = SiftUp(queue, last, index);
    if (up == index)
        up = SiftDown(queue, last, index);
    Place(queue, last, up);
}

void* PriQTop(const TPriQBase* queue) {
    return queue->m_array.Count() ? queue->m_array.Data()[0] : nullptr;
}

void PriQClear(TPriQBase* queue) {
    // The destructor also comes here for a queue whose offset was never set.
    if (queue->m_linkOffset != LINK_OFFSET_UNINIT) {
        for (unsigned i = 0; i < queue->m_array.Count(); ++i) {
            TPriQLink* link = queue->LinkOf(queue->m_array.Data()[i]);
            link->m_queue = nullptr;
            link->m_index = 0;
        }
    }
    ArrayClear(&queue->m_array);
}

void PriQSetPosition(TPriQBase* queue, unsigned index) {
    void** element = ArrayItemPtr(&queue->m_array, index);
    if (element)
        Place(queue, *element, index);
}

// The element's pointer stays in the array and still counts.
void PriQClearLink(TPriQBase* queue, unsigned index) {
    void** element = ArrayItemPtr(&queue->m_array, index);
    if (!element)
        return;
    TPriQLink* link = queue->LinkOf(*element);
    link->m_queue = nullptr;
    link->m_index = 0;
}
