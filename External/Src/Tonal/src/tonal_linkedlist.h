// tonal_linkedlist: the engine's circular doubly linked list node.
//
// A list is a sentinel node linked to itself; every member node carries a data
// word that leads back to the record it sits in, so a list can run through
// records whose link is not their first field.
#pragma once

namespace Tonal {

struct LinkedListNode {
    LinkedListNode* next;
    LinkedListNode* prev;
    void* data;

    void initNode() {
        next = this;
        prev = this;
        data = nullptr;
    }
    bool isEmpty() const { return next == this; }
    // Links this node just before `head`, that is at the tail of head's list.
    void addBefore(LinkedListNode* head) {
        prev = head->prev;
        next = head;
        head->prev->next = this;
        head->prev = this;
    }
    // Links this node just after `head`.
    void addAfter(LinkedListNode* head) {
        next = head->next;
        prev = head;
        head->next->prev = this;
        head->next = this;
    }
    // Unlinks the node and leaves it linked to itself.
    void removeNode() {
        prev->next = next;
        next->prev = prev;
        next = this;
        prev = this;
    }
};

} // namespace Tonal
