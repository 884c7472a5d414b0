// List: the intrusive doubly linked list.
//
// An element carries its own TLink, so a list never allocates, copies or frees its
// elements; it only threads pointers through them, and the same element may sit in
// several lists through several links. The list is a ring closed by a terminator
// link; the value after the last element is the terminator's address minus the
// list's link offset with bit 0 set, so a link can be undone without knowing its
// list. Every operation is a constant-time pointer update except ListUnlinkAll.
// One untyped body (TListBase, given the link offset) serves every element type.
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstddef>
#include <cstdint>

typedef uintptr_t unsigned_ptr;

// A list whose link offset is not set yet.
constexpr int LINK_OFFSET_UNINIT = (int)0xDDDDDDDD;

enum : unsigned {
    LIST_LINK_AFTER = 1,  // after the existing element, or first when there is none
    LIST_LINK_BEFORE = 2, // before the existing element, or last when there is none
};

// True for a tagged terminator value (bit 0 set), false for a real element pointer.
inline bool TermCheck(unsigned_ptr value) {
    return (value & 1) != 0;
}

class TLink {
public:
    TLink() { Reset(); }
    ~TLink() { Unlink(); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    bool IsLinked() const { return m_prevLink != this; }

    // Takes the link out of whatever list holds it and leaves it unlinked.
    // Unlinking an unlinked link changes nothing.
    void Unlink() {
        if (m_prevLink == this)
            return;
        TLink* next = NextLink();
        next->m_prevLink = m_prevLink;
        m_prevLink->m_next = m_next;
        Reset();
    }

    // The byte offset of this link inside its element, read from the previous
    // link's pointer to this element (0 for an unlinked link).
    ptrdiff_t CalcLinkOffset() const {
        return (ptrdiff_t)((unsigned_ptr)this - (m_prevLink->m_next & ~(unsigned_ptr)1));
    }

    // The following link (the terminator after the last element).
    TLink* NextLink() const { return (TLink*)((m_next & ~(unsigned_ptr)1) + (unsigned_ptr)CalcLinkOffset()); }

    // An unlinked link points back at itself.
    void Reset() {
        ASSERTMSG(!((unsigned_ptr)this & 3), "!((unsigned_ptr)this & 3)");
        m_prevLink = this;
        m_next = (unsigned_ptr)this | 1;
    }

    TLink* m_prevLink;   // previous element's link, or the list's terminator
    unsigned_ptr m_next; // next element, or the tagged terminator value
};

class TListBase {
public:
    TListBase() : m_linkOffset(LINK_OFFSET_UNINIT) {}
    explicit TListBase(int linkOffset) : m_linkOffset(LINK_OFFSET_UNINIT) { SetLinkOffset(linkOffset); }
    ~TListBase();
    TListBase(const TListBase&) = delete;
    TListBase& operator=(const TListBase&) = delete;

    // Requires an empty list; recomputes the terminator value for the new offset.
    void SetLinkOffset(int linkOffset);
    int LinkOffset() const { return m_linkOffset; }

    void* Head() const;
    void* Tail() const;
    void* Next(const void* element) const;
    void* Prev(const void* element) const;
    bool IsLinked(const void* element) const { return LinkOf(element)->IsLinked(); }

    TLink* LinkOf(const void* element) const {
        return (TLink*)((unsigned_ptr)element + (unsigned_ptr)(ptrdiff_t)m_linkOffset);
    }
    void* ElementOf(const TLink* link) const {
        return (void*)((unsigned_ptr)link - (unsigned_ptr)(ptrdiff_t)m_linkOffset);
    }
    unsigned_ptr TerminatorValue() const {
        return ((unsigned_ptr)&m_terminator - (unsigned_ptr)(ptrdiff_t)m_linkOffset) | 1;
    }

    int m_linkOffset;
    TLink m_terminator;
};

// Unlinks the element from wherever it is, then links it into the list relative to
// the existing element (see LIST_LINK_AFTER / LIST_LINK_BEFORE).
void ListLink(TListBase* list, void* element, unsigned linkType, void* existingElement);
// Unlinks the element and resets its link.
void ListUnlink(TListBase* list, void* element);
// Resets every element's link (last to first) and leaves the list empty.
void ListUnlinkAll(TListBase* list);
// Moves the elements strictly between the two source bounds (null: the source's
// terminator) into the destination relative to destElement, keeping their order.
void ListMoveRange(TListBase* dest, TListBase* source, void* afterElement, void* beforeElement, unsigned linkType,
                   void* destElement);
// Gives an empty list the link offset 16.
void ListInitAt16(TListBase* list);

// The typed face of a list of T.
template <class T>
class TList : public TListBase {
public:
    TList() = default;
    explicit TList(int linkOffset) : TListBase(linkOffset) {}

    T* Head() const { return (T*)TListBase::Head(); }
    T* Tail() const { return (T*)TListBase::Tail(); }
    T* Next(const T* element) const { return (T*)TListBase::Next(element); }
    T* Prev(const T* element) const { return (T*)TListBase::Prev(element); }
    void LinkAfter(T* element, T* existing = nullptr) { ListLink(this, element, LIST_LINK_AFTER, existing); }
    void LinkBefore(T* element, T* existing = nullptr) { ListLink(this, element, LIST_LINK_BEFORE, existing); }
    void Unlink(T* element) { ListUnlink(this, element); }
    void UnlinkAll() { ListUnlinkAll(this); }
};

// The link offset of a member link, for list and table constructors.
#define LIST_OFFSET(type, member) ((int)offsetof(type, member))
