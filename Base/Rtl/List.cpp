// List: the operations of the intrusive list that need the list's offset.
//
// Linking first undoes the element's old link, so an element that is already in this
// or another list is moved, never threaded twice. Misuse (an unset offset, a null
// element, an element linked relative to itself, an existing element of a list with
// another offset, an unknown link type) is reported by assertion.
#include "Base/Rtl/List.h"

namespace {

bool CheckOffset(const TListBase* list) {
    ASSERTMSG(list->m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    return list->m_linkOffset != LINK_OFFSET_UNINIT;
}

// The link of an existing element, checked to belong to a list with this offset;
// the terminator when there is no element.
TLink* AnchorLink(TListBase* list, void* existing) {
    if (!existing)
        return &list->m_terminator;
    ASSERTMSG(!TermCheck((unsigned_ptr)existing), "!TermCheck(ptr)");
    TLink* link = list->LinkOf(existing);
    ASSERTMSG(list->m_linkOffset == link->CalcLinkOffset(), "linkOffset == CalcLinkOffset()");
    return link;
}

// Threads `link` (of `element`) in after `after`; both belong to `list`.
void LinkAfter(TListBase* list, TLink* after, TLink* link, void* element) {
    TLink* next = (TLink*)((after->m_next & ~(unsigned_ptr)1) + (unsigned_ptr)(ptrdiff_t)list->m_linkOffset);
    link->m_prevLink = after;
    link->m_next = after->m_next;
    next->m_prevLink = link;
    after->m_next = (unsigned_ptr)element;
}

} // namespace

TListBase::~TListBase() {
    if (m_linkOffset != LINK_OFFSET_UNINIT && Head())
        ListUnlinkAll(this);
    // An empty terminator points at itself; there is nothing left to undo.
}

void TListBase::SetLinkOffset(int linkOffset) {
    ASSERTMSG(m_linkOffset == LINK_OFFSET_UNINIT || !Head(), "!Head()");
    m_linkOffset = linkOffset;
    m_terminator.m_prevLink = &m_terminator;
    m_terminator.m_next = TerminatorValue();
}

void* TListBase::Head() const {
    unsigned_ptr next = m_terminator.m_next;
    return TermCheck(next) ? nullptr : (void*)next;
}

void* TListBase::Tail() const {
    if (m_terminator.m_prevLink == &m_terminator)
        return nullptr;
    return ElementOf(m_terminator.m_prevLink);
}

void* TListBase::Next(const void* element) const {
    unsigned_ptr next = LinkOf(element)->m_next;
    return TermCheck(next) ? nullptr : (void*)next;
}

void* TListBase::Prev(const void* element) const {
    const TLink* link = LinkOf(element);
    if (link->m_prevLink == &m_terminator || link->m_prevLink == link)
        return nullptr;
    return ElementOf(link->m_prevLink);
}

void ListLink(TListBase* list, void* element, unsigned linkType, void* existingElement) {
    if (!CheckOffset(list))
        return;
    ASSERTMSG(element, "node");
    if (!element)
        return;
    ASSERTMSG(!TermCheck((unsigned_ptr)element), "!TermCheck(ptr)");
    ASSERTMSG(element != existingElement, "node != existingNode");
    if (element == existingElement)
        return;
    ASSERTMSG((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
              "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    TLink* link = list->LinkOf(element);
    switch (linkType) {
        case LIST_LINK_AFTER: {
            TLink* anchor = AnchorLink(list, existingElement);
            link->Unlink();
            LinkAfter(list, anchor, link, element);
            break;
        }
        case LIST_LINK_BEFORE: {
            TLink* anchor = AnchorLink(list, existingElement);
            link->Unlink();
            // The anchor's predecessor is read after the unlink: the element may
            // have been that predecessor.
            LinkAfter(list, anchor->m_prevLink, link, element);
            break;
        }
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'linkType'");
            break;
    }
}

void ListUnlink(TListBase* list, void* element) {
    if (!CheckOffset(list))
        return;
    ASSERTMSG(element, "node");
    if (!element)
        return;
    list->LinkOf(element)->Unlink();
}

void ListUnlinkAll(TListBase* list) {
    if (!CheckOffset(list))
        return;
    TLink* terminator = &list->m_terminator;
    for (TLink* link = terminator->m_prevLink; link != terminator;) {
        TLink* prev = link->m_prevLink;
        link->Reset();
        link = prev;
    }
    terminator->m_prevLink = terminator;
    terminator->m_next = list->TerminatorValue();
}

void ListMoveRange(TListBase* dest, TListBase* source, void* afterElement, void* beforeElement, unsigned linkType,
                   void* destElement) {
    if (!CheckOffset(dest))
        return;
    ASSERTMSG(dest->m_linkOffset == source->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    TLink* sourceTerminator = &source->m_terminator;
    ASSERTMSG(sourceTerminator != &dest->m_terminator, "sourceTerminator != &m_terminator");
    ASSERTMSG((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
              "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    if (dest->m_linkOffset != source->m_linkOffset || sourceTerminator == &dest->m_terminator)
        return;

    TLink* afterLink = afterElement ? source->LinkOf(afterElement) : sourceTerminator;
    TLink* beforeLink = beforeElement ? source->LinkOf(beforeElement) : sourceTerminator;
    unsigned_ptr firstValue = afterLink->m_next;
    TLink* firstLink = (TLink*)((firstValue & ~(unsigned_ptr)1) + (unsigned_ptr)(ptrdiff_t)source->m_linkOffset);
    if (firstLink == beforeLink)
        return; // nothing lies between the bounds
    void* firstNode = TermCheck(firstValue) ? nullptr : (void*)firstValue;
    ASSERTMSG(firstNode, "firstNode");
    TLink* lastLink = beforeLink->m_prevLink;
    unsigned_ptr lastNextNode = lastLink->m_next;
    ASSERTMSG(lastNextNode, "lastNextNode");
    if (!firstNode || !lastNextNode)
        return;

    TLink* anchor;
    switch (linkType) {
        case LIST_LINK_AFTER:
            anchor = AnchorLink(dest, destElement);
            break;
        case LIST_LINK_BEFORE:
            anchor = AnchorLink(dest, destElement)->m_prevLink;
            break;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'linkType'");
            return;
    }

    // Close the gap in the source.
    afterLink->m_next = lastNextNode;
    beforeLink->m_prevLink = afterLink;

    // Splice the range in after the anchor.
    TLink* next = (TLink*)((anchor->m_next & ~(unsigned_ptr)1) + (unsigned_ptr)(ptrdiff_t)dest->m_linkOffset);
    firstLink->m_prevLink = anchor;
    lastLink->m_next = anchor->m_next;
    next->m_prevLink = lastLink;
    anchor->m_next = (unsigned_ptr)firstNode;
}

void ListInitAt16(TListBase* list) {
    list->SetLinkOffset(16);
}
