// PriQ: the binary-heap priority queue.
//
// A min-heap of element pointers; each element carries a TPriQLink holding its
// owning queue, its index in the heap and its 32-bit priority. Priorities compare
// by signed 32-bit difference, so millisecond times that wrap still order right as
// long as the queued ones lie within 2^31 of each other. Because every element knows
// its index, removal from the middle is logarithmic without a search. Equal
// priorities come out in heap order, not insertion order, unless the queue is given
// a tie-break (PriQSetTieBreak): then the smaller unsigned key word comes first.
//
// A queue may instead order its priorities as floats (PriQSetFloatOrder): the
// priority word then holds a float's bits and smaller floats come first, +infinity
// last. Cost-ordered work such as mesh reduction uses it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

#include <cstdint>
#include <cstring>

struct TPriQLink {
    uint32_t m_reserved; // a word the queue does not use
    void* m_queue;       // owning queue; null when not queued
    unsigned m_index;    // index in the heap array
    uint32_t m_priority;

    bool IsLinked() const { return m_queue != nullptr; }
};

// a before b: the signed difference is negative.
inline bool PriQBefore(uint32_t a, uint32_t b) {
    return (int32_t)(a - b) < 0;
}

// a before b, both words holding float bits: the smaller float first.
inline bool PriQBeforeFloat(uint32_t a, uint32_t b) {
    float fa, fb;
    memcpy(&fa, &a, sizeof fa);
    memcpy(&fb, &b, sizeof fb);
    return fa < fb;
}

// The priority word for a float priority, and back.
inline uint32_t PriQFloatBits(float priority) {
    uint32_t bits;
    memcpy(&bits, &priority, sizeof bits);
    return bits;
}
inline float PriQFloatOf(uint32_t bits) {
    float priority;
    memcpy(&priority, &bits, sizeof priority);
    return priority;
}

class TPriQBase {
public:
    TPriQBase() : m_linkOffset(LINK_OFFSET_UNINIT) {}
    explicit TPriQBase(int linkOffset) : m_linkOffset(linkOffset) {}
    ~TPriQBase();
    TPriQBase(const TPriQBase&) = delete;
    TPriQBase& operator=(const TPriQBase&) = delete;

    TPriQLink* LinkOf(const void* element) const { return (TPriQLink*)((char*)element + m_linkOffset); }
    unsigned Count() const { return m_array.Count(); }

    int m_linkOffset;
    bool m_floatOrder = false; // priorities are float bits (PriQSetFloatOrder)
    int m_tieKeyOffset = -1;   // element offset of the tie-break key; -1 for none
    TArray<void*> m_array;
};

void PriQSetLinkOffset(TPriQBase* queue, int linkOffset);
// Orders the (empty) queue's priorities as floats instead of wrapping words.
void PriQSetFloatOrder(TPriQBase* queue);
// Orders the (empty) queue's equal priorities by a 32-bit key at an element offset,
// the smaller unsigned key first.
void PriQSetTieBreak(TPriQBase* queue, int keyOffset);
// Queues an element that is not queued.
void PriQInsert(TPriQBase* queue, void* element);
// Removes the element at a heap index; its queue and index words are cleared.
void PriQRemove(TPriQBase* queue, unsigned index);
// The element with the smallest priority, or null when empty.
void* PriQTop(const TPriQBase* queue);
// Every element leaves the queue (queue and index words 0); the array is freed.
void PriQClear(TPriQBase* queue);
// Stores the queue and the index in the element at an index.
void PriQSetPosition(TPriQBase* queue, unsigned index);
// Clears the queue and index words of the element at an index.
void PriQClearLink(TPriQBase* queue, unsigned index);

template <class T>
class TPriQ : public TPriQBase {
public:
    TPriQ() = default;
    explicit TPriQ(int linkOffset) : TPriQBase(linkOffset) {}

    T* Top() const { return (T*)PriQTop(this); }
    void Insert(T* element) { PriQInsert(this, element); }
    // Removes a queued element (of this queue) through its stored index.
    void Remove(T* element) {
        TPriQLink* link = LinkOf(element);
        ASSERTMSG(link->m_queue == this, "link->m_queue == this");
        if (link->m_queue == this)
            PriQRemove(this, link->m_index);
    }
    T* Dequeue() {
        T* top = Top();
        if (top)
            PriQRemove(this, 0);
        return top;
    }
};

#define PRIQ_OFFSET(type, member) ((int)offsetof(type, member))
