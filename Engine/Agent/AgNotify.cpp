// AgNotify: the agents' notifications to the game layer and the registry of who
// receives them.
//
// The module never calls the game layer in the middle of its own work: notifications
// are queued and delivered at defined points (before every timer fire, at the end of
// an advance and of every server message). Two queues alternate, so a notification a
// callback queues during the first pass of a flush is delivered in the same flush and
// one queued during the second pass waits for the next; a flush therefore always
// ends. A removed agent's later notifications are dropped, and the delivery of its
// removal destroys both of its copies.
#include "Engine/Agent/AgLocal.h"

#include <initializer_list>

namespace {

AgNotifyQueue& Notify() {
    return AgGetContext()->notifyQueue;
}

bool BeingDestroyed(AgentId agent) {
    CAgent* sync = AgAgentFind(WORLD_SYNC, agent);
    return !sync || (sync->m_flags & INTERNAL_FLAG_DESTROYING);
}

void DestroyBoth(AgentId agent) {
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        CAgent* object = AgAgentFind(world, agent);
        ASSERTMSG(object, world == WORLD_SYNC ? "syncPtr" : "asyncPtr");
        // The destructor empties the array slot.
        delete object;
    }
}

} // namespace

void NotifyRegister(AgentId agent, AgentNotifyFunc func, void* user) {
    ASSERT(agent);
    ASSERT(func);
    AgNotifyQueue& notify = Notify();
    unsigned count = notify.registry.Count();
    if (agent >= count) {
        ArrayResize(&notify.registry, agent + 1, agent + 1);
        for (unsigned i = count; i <= agent; ++i)
            notify.registry.Data()[i] = AgNotifyRegistryEntry{};
    }
    notify.registry.Data()[agent] = AgNotifyRegistryEntry{func, user};
}

void NotifyUnregister(AgentId agent) {
    ASSERT(agent);
    AgNotifyQueue& notify = Notify();
    if (agent < notify.registry.Count())
        notify.registry.Data()[agent] = AgNotifyRegistryEntry{};
}

void NotifyQueue(uint32_t type, const CAgent* agent, const CAgent* other, uint32_t value) {
    ASSERTMSG(agent, "target");
    if (!agent)
        return;
    if (BeingDestroyed(agent->m_agent) || (other && BeingDestroyed(other->m_agent)))
        return;
    AgNotifyQueue& notify = Notify();
    const AgNotifyRegistryEntry* entry =
        agent->m_agent < notify.registry.Count() ? &notify.registry.Data()[agent->m_agent] : nullptr;
    ASSERTMSG(entry && entry->func, "entry.func");
    if (!entry || !entry->func)
        return;
    AgNotifyEntry queued = {};
    queued.func = entry->func;
    queued.record.type = type;
    queued.record.agent = agent->m_agent;
    queued.record.def = agent->m_def;
    queued.record.user = entry->user;
    if (other) {
        queued.record.other = other->m_agent;
        queued.record.otherDef = other->m_def;
        queued.record.otherUser =
            other->m_agent < notify.registry.Count() ? notify.registry.Data()[other->m_agent].user : nullptr;
    }
    queued.record.value = value;
    ArrayAdd(&notify.queue[notify.fillIndex], queued);
}

void NotifyFlush() {
    AgNotifyQueue& notify = Notify();
    for (unsigned pass = 0; pass < 2; ++pass) {
        if (!notify.queue[notify.fillIndex].Count())
            return;
        // New notifications go to the other queue while this one is delivered.
        TArray<AgNotifyEntry>& delivering = notify.queue[notify.fillIndex];
        notify.fillIndex = 1 - notify.fillIndex;
        // Callbacks may add to the fill queue (and so move its storage), never to this one.
        for (unsigned i = 0; i < delivering.Count(); ++i) {
            AgNotifyEntry entry = delivering.Data()[i];
            entry.func(&entry.record);
            if (entry.record.type == AGENT_NOTIFY_REMOVED)
                DestroyBoth(entry.record.agent);
        }
        ArrayClear(&delivering);
    }
}

bool NotifyIsEmpty() {
    AgNotifyQueue& notify = Notify();
    return !notify.queue[0].Count() && !notify.queue[1].Count();
}
