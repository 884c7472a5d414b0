// AvTrigger: the views' timed events and the pooled records they carry.
//
// Triggers wait in one min-heap keyed by their due time (f32) against the trigger
// clock (f64 seconds since initialisation); the per-frame pump fires every trigger due
// by then, including those created by handlers during the pump. Guarantees: a trigger
// is freed exactly once, by the firing code when it fires (even if its handler
// cancelled it), by TriggerCancel otherwise, or by shutdown; a trigger whose target
// agent has no view any more fires into nothing. Game thread only.
#include "Game/AgentView/AvLocal.h"

#include "Base/Rtl/Pool.h"

#include <new>
#include <vector>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

TPool s_triggerPool;
TPool s_actionPool;
TPool s_effectPool;
TPriQ<CTrigger>* s_queue;
double s_clock;

TPriQ<CTrigger>* Queue() {
    if (!s_queue) {
        s_queue = new TPriQ<CTrigger>(PRIQ_OFFSET(CTrigger, m_priority));
        PriQSetFloatOrder(s_queue);
    }
    return s_queue;
}

CTrigger* Create(uint32_t type, float delay, uintptr_t value, void* owner, AgentId target,
                 IAgentView::TriggerCallback callback) {
    const float due = (float)s_clock + delay;
    void* block = PoolAlloc(&s_triggerPool, sizeof(CTrigger), "IAgentView::CTrigger");
    CTrigger* trigger = new (block) CTrigger(type, due, value, owner, target, callback);
    ASSERTMSG(!trigger->m_priority.IsLinked(), "!priority->IsLinked()");
    Queue()->Insert(trigger);
    return trigger;
}

// Out of the queue and the owner's list.
void Detach(CTrigger* trigger) {
    if (trigger->m_priority.IsLinked())
        Queue()->Remove(trigger);
    trigger->m_ownerLink.Unlink();
}

void Free(CTrigger* trigger) {
    trigger->~CTrigger();
    PoolFree(&s_triggerPool, trigger);
}

void Fire(CTrigger* trigger) {
    trigger->m_fired = 1;
    if (trigger->m_target) {
        if (IAgentView::CAgentView* view = ManagerFindAgent(trigger->m_target))
            view->OnTrigger(trigger);
    } else if (trigger->m_callback) {
        trigger->m_callback(trigger);
    }
    Detach(trigger);
    Free(trigger);
}

} // namespace

namespace IAgentView {

ActionChar::ActionChar() : effects(LIST_OFFSET(EffectChar, actionLink)) {}

CTrigger::CTrigger(uint32_t type, float due, uintptr_t value, void* owner, AgentId target, TriggerCallback callback)
    : m_target(target), m_type(type), m_callback(target ? nullptr : callback), m_value(value), m_owner(owner),
      m_actions(LIST_OFFSET(ActionChar, thirdLink)) {
    m_priority = TPriQLink{0, nullptr, 0, PriQFloatBits(due)};
}

// The records travelling with the trigger stay with their owners.
CTrigger::~CTrigger() {
    m_actions.UnlinkAll();
}

float CTrigger::GetDueTime() const {
    return PriQFloatOf(m_priority.m_priority);
}

} // namespace IAgentView

int TriggerOwnerLinkOffset() {
    return LIST_OFFSET(CTrigger, m_ownerLink);
}

void TriggerInitialize() {
    AvSeamRecord("TriggerInitialize");
    s_clock = 0.0;
    Queue();
}

void TriggerUpdate(float seconds) {
    AvSeamRecord("TriggerUpdate");
    s_clock += seconds;
    for (CTrigger* top = Queue()->Top(); top && (double)top->GetDueTime() <= s_clock; top = Queue()->Top())
        Fire(top);
}

CTrigger* TriggerCreateForAgent(uint32_t type, float delay, uintptr_t value, void* owner, AgentId target) {
    return Create(type, delay, value, owner, target, nullptr);
}

CTrigger* TriggerCreateWithCallback(uint32_t type, float delay, uintptr_t value, void* owner,
                                    IAgentView::TriggerCallback callback) {
    return Create(type, delay, value, owner, 0, callback);
}

void TriggerFireNow(CTrigger* trigger) {
    if (trigger && !trigger->m_fired)
        Fire(trigger);
}

void TriggerCancel(CTrigger* trigger) {
    if (!trigger)
        return;
    Detach(trigger);
    if (!trigger->m_fired)
        Free(trigger);
}

void TriggerShutdown() {
    AvSeamRecord("TriggerShutdown");
    if (s_queue) {
        while (CTrigger* trigger = s_queue->Dequeue()) {
            trigger->m_ownerLink.Unlink();
            Free(trigger);
        }
        PriQClear(s_queue);
        delete s_queue;
        s_queue = nullptr;
    }
    PoolDestroy(&s_triggerPool);
    s_clock = 0.0;
}

double TriggerGetClock() {
    return s_clock;
}

unsigned TriggerGetQueuedCount() {
    return s_queue ? s_queue->Count() : 0;
}

ActionChar* ActionCharAlloc() {
    return new (PoolAlloc(&s_actionPool, sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar();
}

void ActionCharFree(ActionChar* record) {
    if (!record)
        return;
    // Its effects stay queued on their views and run as unattached ones.
    while (EffectChar* effect = record->effects.Head()) {
        effect->action = nullptr;
        record->effects.Unlink(effect);
    }
    record->thirdLink.Unlink();
    record->sequenceLink.Unlink();
    record->queueLink.Unlink();
    record->~ActionChar();
    PoolFree(&s_actionPool, record);
}

EffectChar* EffectCharAlloc() {
    return new (PoolAlloc(&s_effectPool, sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar();
}

void EffectCharFree(EffectChar* record) {
    if (!record)
        return;
    record->actionLink.Unlink();
    record->queueLink.Unlink();
    record->~EffectChar();
    PoolFree(&s_effectPool, record);
}

void AgentViewPoolsDestroy() {
    AvSeamRecord("AgentViewPoolsDestroy");
    PoolDestroy(&s_actionPool);
    PoolDestroy(&s_effectPool);
}

// ---- a view's flush ------------------------------------------------------------------------------
void IAgentView::CAgentView::FlushTriggerList(TList<CTrigger>* list, bool (*firesNow)(uint32_t type),
                                              void (*drop)(CAgentView* view, CTrigger* trigger)) {
    std::vector<CTrigger*> pending;
    for (CTrigger* t = list->Head(); t; t = list->Next(t))
        pending.push_back(t);
    for (CTrigger* trigger : pending) {
        // A trigger fired before may have ended this one: only the pointer is compared.
        bool listed = false;
        for (CTrigger* t = list->Head(); t && !listed; t = list->Next(t))
            listed = t == trigger;
        if (!listed)
            continue;
        if (firesNow(trigger->GetType()))
            TriggerFireNow(trigger);
        else
            drop(this, trigger);
    }
}
