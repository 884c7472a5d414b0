// Ring: the headless ring of the graphics back end's buffer allocations.
//
// Nodes link into a circle with no terminator; every node of a ring names the same
// owner. A node alone is a ring of one (previous = next = itself).
#pragma once

struct TRingLink {
    TRingLink* m_prev;
    TRingLink* m_next;
    void* m_owner;
};

// Makes the node a ring of one with no owner.
void RingInit(TRingLink* node);
// Links `node` (taken out of its ring first) after `existing`, in existing's ring.
void RingLinkAfter(TRingLink* node, TRingLink* existing);
// From the node along the next pointers, resets every node to a ring of one with a
// null owner, until a node that already is a ring of one.
void RingDetachAll(TRingLink* node);
// Sets the owner of every node of the node's ring.
void RingSetOwner(TRingLink* node, void* owner);
