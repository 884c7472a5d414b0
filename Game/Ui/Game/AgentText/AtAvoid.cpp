// AtAvoid: name plates, party marks and speech bubbles never cover each other. Every
// such item is registered (in creation order) from its construction to its
// destruction; once a frame the update places them all, sorts the visible ones by
// their vertical centre and pushes each one up until it is clear of every item below
// it. Horizontal positions never change here. Nothing is allocated per frame: the
// registry and the two sorted lists are intrusive.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr unsigned AT_AVOID_SLOTS = 8;

struct AvoidLists {
    THash<AtAvoidNode> registry{(int)offsetof(AtAvoidNode, hashLink)};
    // Two heads used in turn: the update builds the new order in one while it takes
    // the items out of the other.
    TList<AtAvoidNode> sorted[2] = {TList<AtAvoidNode>((int)offsetof(AtAvoidNode, sortedLink)),
                                    TList<AtAvoidNode>((int)offsetof(AtAvoidNode, sortedLink))};
    TList<AtAvoidNode>* current = &sorted[0];
};

unsigned s_avoidCount;
AvoidLists* s_lists;

AvoidLists* Lists() {
    // Set up the first time in the program's life; the lists empty themselves as items go.
    static AvoidLists s_storage;
    if (!s_lists) {
        HashSetSlotCount(&s_storage.registry, AT_AVOID_SLOTS);
        s_lists = &s_storage;
    }
    return s_lists;
}

float Centre(const AtAvoid* item) {
    return item->m_rect.bottom + (item->m_rect.top - item->m_rect.bottom) * 0.5f;
}

// Into the current list in front of the first item whose centre lies strictly higher,
// so that equal centres keep creation order.
void Insert(TList<AtAvoidNode>* list, AtAvoidNode* node) {
    const float centre = Centre(node->item);
    AtAvoidNode* at = list->Head();
    while (at && !(Centre(at->item) > centre))
        at = list->Next(at);
    list->LinkBefore(node, at);
}

// The item climbs onto the top of the first earlier item it overlaps, and the search
// starts again from the nearest one, until no earlier item overlaps it.
void Push(TList<AtAvoidNode>* list, AtAvoidNode* node) {
    AtAvoid* item = node->item;
    for (AtAvoidNode* before = list->Prev(node); before;) {
        if (!AtRectsOverlap(before->item->m_rect, item->m_rect)) {
            before = list->Prev(before);
            continue;
        }
        const float rise = before->item->m_rect.top - item->m_rect.bottom;
        item->m_rect.bottom += rise;
        item->m_rect.top += rise;
        item->m_position.y += rise;
        before = list->Prev(node);
    }
    item->ApplyPosition();
}

} // namespace

AtAvoid::AtAvoid(uint32_t frameId) : AtBase(frameId) {
    HashLinkInit(&m_node.hashLink);
    m_node.key = frameId;
    m_node.item = this;
    Lists()->registry.Add(&m_node, HashKeyDword(frameId));
    ++s_avoidCount;
}

AtAvoid::~AtAvoid() {
    ASSERT(s_avoidCount);
    if (s_avoidCount)
        --s_avoidCount;
    AvoidLists* lists = Lists();
    for (TList<AtAvoidNode>& list : lists->sorted)
        if (list.IsLinked(&m_node))
            list.Unlink(&m_node);
    lists->registry.Remove(&m_node);
}

void AtAvoidInitialize() {
    ASSERT(!s_avoidCount);
    Lists();
}

void AtAvoidShutdown() {
    AvoidLists* lists = Lists();
    while (AtAvoidNode* first = lists->registry.Head())
        delete first->item;
}

unsigned AtAvoidGetCount() {
    return s_avoidCount;
}

AtAvoid* AtAvoidFind(uint32_t frameId) {
    AtAvoidNode* node = HashFindDword(&Lists()->registry, frameId);
    return node ? node->item : nullptr;
}

AtAvoid* AtAvoidSortedHead() {
    AtAvoidNode* node = Lists()->current->Head();
    return node ? node->item : nullptr;
}

AtAvoid* AtAvoidSortedNext(const AtAvoid* item) {
    AtAvoidNode* node = Lists()->current->Next(&item->m_node);
    return node ? node->item : nullptr;
}

void AtAvoidUpdate(float) {
    AvoidLists* lists = Lists();
    TList<AtAvoidNode>* old = lists->current;
    lists->current = old == &lists->sorted[0] ? &lists->sorted[1] : &lists->sorted[0];
    TList<AtAvoidNode>* list = lists->current;
    ASSERTMSG(!list->Head(), "!s_sortedList->Head()");
    // Sorting pass, in creation order; a hidden item keeps no place.
    for (AtAvoidNode* node = lists->registry.Head(); node; node = lists->registry.Next(node)) {
        AtAvoid* item = node->item;
        item->Update();
        if (old->IsLinked(node))
            old->Unlink(node);
        if (item->m_flags & AT_FLAG_HIDDEN) {
            if (list->IsLinked(node))
                list->Unlink(node);
            continue;
        }
        Insert(list, node);
    }
    // Pushing pass, from the lowest centre up; the first item keeps its place.
    for (AtAvoidNode* node = list->Head(); node; node = list->Next(node))
        Push(list, node);
}
