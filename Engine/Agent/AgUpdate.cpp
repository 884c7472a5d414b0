// AgUpdate: the frame step of the predicted world, the removal of every agent and the
// resynchronisation of the predicted world from the server's.
//
// Guarantees: a frame step delivers every pending notification and fires every timer
// that falls due within it, each at its own time; AgentRemoveAll with flush leaves no
// agent object behind, without flush no agent exists for the API at once while the
// removal notifications wait for the next delivery.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

int32_t AgentUpdate(uint32_t elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
    AgentContext* context = AgGetContext();
    if (!context)
        return -1;
    TrackRate(&elapsedMs);
    TrackUpdate();
    AgTimerAdvance(&context->world[WORLD_ASYNC].timerQueue, elapsedMs);
    return -1;
}

void AgentRemoveAll(bool flush) {
    LogMsgAnsi(LOG_DEBUG, "Agent: AgentRemoveAll(%d)", flush ? 1 : 0);
    // A context that never held the agent state has nothing to remove.
    if (!PropContextGetSlot(PROP_SLOT_AGENT))
        return;
    AgentContext* context = AgGetContext();
    if (flush)
        AgentUpdate(0);
    ++context->apiClearing;
    for (AgentWorld& world : context->world) {
        for (unsigned id = world.agentArray.Count(); id-- > 0;) {
            CAgent* a = world.agentArray.Data()[id];
            if (a && !(a->m_flags & INTERNAL_FLAG_DESTROYING))
                a->RemoveFromWorld();
        }
    }
    if (flush)
        AgentUpdate(0);
    ASSERT(context->apiClearing > 0);
    --context->apiClearing;
}

void AgentResyncAll() {
    AgentContext* context = AgGetContext();
    const TArray<CAgent*>& array = context->world[WORLD_ASYNC].agentArray;
    for (AgentId id = 0; id < array.Count(); ++id) {
        CAgent* a = array.Data()[id];
        if (!a || (a->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        if (TrackIsControlled(id))
            TrackClearControlled(id);
        a->Resync(AgAgentGet(WORLD_SYNC, id), id != context->track.controlledAgent);
    }
}
