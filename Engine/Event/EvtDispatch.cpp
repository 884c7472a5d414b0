// EvtDispatch: the handler table of an event context.
//
// Each event id has a list of handlers ordered by priority (highest first) and, among
// equal priorities, by registration order. A running dispatch keeps its place with a
// marker node inside the list, so handlers may register and unregister handlers
// (themselves included) while they are called without skipping or repeating anyone.
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

void EvtDispatchInit(EvtDispatch* table) {
    for (unsigned i = 0; i < EVENTS; ++i)
        table->m_handler[i].SetLinkOffset(LIST_OFFSET(EvtHandlerNode, link));
}

void EvtDispatchDestroy(EvtDispatch* table) {
    for (unsigned i = 0; i < EVENTS; ++i) {
        while (EvtHandlerNode* node = table->m_handler[i].Head()) {
            table->m_handler[i].Unlink(node);
            delete node;
        }
    }
}

void EvtDispatchRegister(EvtDispatch* table, unsigned id, EventHandler handler, int priority) {
    ASSERTMSG(id < EVENTS, "id < EVENTS");
    ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERTMSG(handler, "handler");
    if (id >= EVENTS || id == EVENT_TIMER || !handler)
        return;
    EvtHandlerNode* node = new EvtHandlerNode();
    node->marker = 0;
    node->handler = handler;
    node->priority = priority;
    TList<EvtHandlerNode>& list = table->m_handler[id];
    // Before the first handler of lower priority; markers are passed over so a
    // running dispatch still reaches a new handler placed behind its position.
    EvtHandlerNode* before = list.Head();
    while (before && (before->marker || before->priority >= priority))
        before = list.Next(before);
    list.LinkBefore(node, before);
}

void EvtDispatchUnregister(EvtDispatch* table, unsigned id, EventHandler handler) {
    ASSERTMSG(id < EVENTS, "id < EVENTS");
    ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERTMSG(handler, "handler");
    if (id >= EVENTS || id == EVENT_TIMER || !handler)
        return;
    TList<EvtHandlerNode>& list = table->m_handler[id];
    for (EvtHandlerNode* node = list.Head(); node; node = list.Next(node)) {
        if (!node->marker && node->handler == handler) {
            list.Unlink(node);
            delete node;
            return;
        }
    }
}

void EvtDispatchCall(EvtDispatch* table, uint32_t mode, unsigned id, uint32_t bytes, const void* data, uint32_t* out) {
    ASSERTMSG(id < EVENTS, "id < arrsize(m_handler)");
    if (id >= EVENTS)
        return;
    int stop = 0;
    EventDispatch record = {mode, id, bytes, &stop, out};
    TList<EvtHandlerNode>& list = table->m_handler[id];
    EvtHandlerNode marker;
    marker.marker = 1;
    marker.handler = nullptr;
    marker.priority = 0;
    list.LinkAfter(&marker, nullptr); // LIST_LINK_AFTER with no element: first
    for (;;) {
        EvtHandlerNode* node = list.Next(&marker);
        if (!node)
            break;
        list.LinkAfter(&marker, node);
        // Another marker belongs to a dispatch of the same id further up the stack:
        // this inner dispatch ends where the outer one stands.
        if (node->marker)
            break;
        node->handler(&record, data);
        if (stop)
            break;
    }
    list.Unlink(&marker);
}
