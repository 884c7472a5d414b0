// Ring: detaching and owning a headless ring.
#include "Base/Rtl/Ring.h"

void RingInit(TRingLink* node) {
    node->m_prev = node;
    node->m_next = node;
    node->m_owner = nullptr;
}

void RingLinkAfter(TRingLink* node, TRingLink* existing) {
    if (node == existing)
        return;
    node->m_prev->m_next = node->m_next;
    node->m_next->m_prev = node->m_prev;
    node->m_prev = existing;
    node->m_next = existing->m_next;
    existing->m_next->m_prev = node;
    existing->m_next = node;
}

void RingDetachAll(TRingLink* node) {
    while (node->m_next != node) {
        TRingLink* next = node->m_next;
        RingInit(node);
        node = next;
    }
    // The last node reached (or the node itself, when alone) is a ring of one.
    node->m_owner = nullptr;
}

void RingSetOwner(TRingLink* node, void* owner) {
    TRingLink* n = node;
    do {
        n->m_owner = owner;
        n = n->m_next;
    } while (n != node);
}
