// AgTimer: each agent world's clock and the timers on it.
//
// Guarantees: timers fire in the order of their target times (signed differences, so
// a clock that wraps past 2^32 keeps its order), equal targets by the smaller
// tie-break key; each timer fires at its own time, with the world's clock set to it;
// pending notifications are delivered before every fire. A timer that keeps setting
// itself to the current time cannot hold an advance for ever: after AG_REPS_ERROR
// fires at one time such a timer is queued one millisecond ahead instead.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/Log.h"

namespace {

// Offsets of the link and the key inside a timer, measured once on a probe (the
// timer has virtual members, so offsetof does not apply).
struct Probe final : CAgentTimer {
    void OnTimer() override {}
};

int LinkOffset() {
    static Probe probe;
    const CAgentTimer* base = &probe;
    return (int)((const char*)&base->m_link - (const char*)base);
}

int KeyOffset() {
    static Probe probe;
    const CAgentTimer* base = &probe;
    return (int)((const char*)&base->m_tieKey - (const char*)base);
}

constexpr const char* TEXT_PAST = "(int)(timer->GetTargetMs() - m_time) >= 0";
constexpr const char* TEXT_AT_TIME = "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)";

// Sets the target and queues the timer in `queue`; a queued timer is re-inserted
// without the insertion's checks.
void SetIn(AgTimerQueue* queue, CAgentTimer* timer, uint32_t targetMs) {
    if (queue->m_errorRepsAtTime && targetMs == queue->m_time) {
        LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "Agent: %s", TEXT_AT_TIME);
        ++targetMs;
    }
    if (timer->IsLinked()) {
        AgTimerQueueRemove(queue, timer->m_link.m_index);
        timer->m_link.m_priority = targetMs;
        queue->heap.Insert(timer);
        return;
    }
    timer->m_link.m_priority = targetMs;
    AgTimerInsert(queue, timer);
}

} // namespace

AgTimerQueue::AgTimerQueue() : heap(LinkOffset()) {
    PriQSetTieBreak(&heap, KeyOffset());
}

CAgentTimer::~CAgentTimer() {
    AgTimerRemove(this);
}

int32_t AgTimerInsert(AgTimerQueue* queue, CAgentTimer* timer) {
    ASSERTMSG(!timer->IsLinked(), "!priority->IsLinked()");
    if (timer->IsLinked())
        return 0;
    queue->heap.Insert(timer);
    int32_t delay = (int32_t)(timer->GetTargetMs() - queue->m_time);
    // Server-driven motion can reach these: a timer in the past fires at the next
    // advance, one at the current time after the repetition limit a step later.
    if (delay < 0)
        LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "Agent: %s", TEXT_PAST);
    else if (queue->m_errorRepsAtTime && delay == 0)
        LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "Agent: %s", TEXT_AT_TIME);
    return delay;
}

void AgTimerQueueRemove(AgTimerQueue* queue, unsigned index) {
    ASSERTMSG(queue->heap.Count(), "this->m_count");
    if (!queue->heap.Count())
        return;
    PriQRemove(&queue->heap, index);
}

void AgTimerSet(CAgentTimer* timer, uint32_t targetMs) {
    AgTimerQueue* queue = timer->IsLinked() ? (AgTimerQueue*)nullptr : &AgGetContext()->world[WORLD_SYNC].timerQueue;
    if (!queue) {
        // A queued timer stays in its own queue.
        AgentContext* context = AgGetContext();
        for (AgentWorld& world : context->world)
            if (timer->m_link.m_queue == &world.timerQueue.heap)
                queue = &world.timerQueue;
        ASSERTMSG(queue, "queue");
        if (!queue)
            return;
    }
    SetIn(queue, timer, targetMs);
}

void AgTimerSetAsync(CAgentTimer* timer, uint32_t targetMs) {
    AgentContext* context = AgGetContext();
    AgTimerQueue* queue = &context->world[WORLD_ASYNC].timerQueue;
    if (timer->IsLinked() && timer->m_link.m_queue == &context->world[WORLD_SYNC].timerQueue.heap)
        queue = &context->world[WORLD_SYNC].timerQueue;
    SetIn(queue, timer, targetMs);
}

void AgTimerRemove(CAgentTimer* timer) {
    if (!timer->IsLinked())
        return;
    TPriQBase* heap = (TPriQBase*)timer->m_link.m_queue;
    PriQRemove(heap, timer->m_link.m_index);
}

int32_t AgTimerAdvance(AgTimerQueue* queue, uint32_t elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
    ASSERT(!queue->m_advancing);
    if (queue->m_advancing)
        return -1;
    queue->m_advancing = 1;
    unsigned reps = 0;
    CAgentTimer* pending = nullptr;
    for (;;) {
        NotifyFlush();
        CAgentTimer* timer = queue->heap.Top();
        if (!timer)
            break;
        ASSERT(timer->IsLinked());
        uint32_t delay = timer->GetTargetMs() - queue->m_time;
        if ((int32_t)delay < 0) {
            // Set into the past (logged when it was queued): it fires now.
            LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "Agent: %s", "(int)delay >= 0");
            delay = 0;
        }
        if (delay == 0) {
            ++reps;
            queue->m_errorRepsAtTime = reps >= AG_REPS_ERROR;
            if (reps >= AG_REPS_LIMIT)
                LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "Agent: %s", "repsAtTime < 0x1000");
            ++queue->m_fires;
            timer->OnTimer();
            // Past the limit, whatever still waits at this time moves a step on, so
            // the advance ends even with a timer that neither re-sets nor leaves.
            CAgentTimer* top = queue->heap.Top();
            if (reps >= AG_REPS_LIMIT && top && top->GetTargetMs() == queue->m_time) {
                PriQRemove(&queue->heap, 0);
                top->m_link.m_priority = queue->m_time + 1;
                queue->heap.Insert(top);
            }
            continue;
        }
        if (delay > elapsedMs) {
            pending = timer;
            break;
        }
        queue->m_time += delay;
        elapsedMs -= delay;
        reps = 0;
        ++queue->m_fires;
        timer->OnTimer();
    }
    if (elapsedMs) {
        queue->m_time += elapsedMs;
        queue->m_errorRepsAtTime = 0;
    }
    queue->m_advancing = 0;
    if (!pending)
        return -1;
    uint32_t delay = pending->GetTargetMs() - queue->m_time;
    ASSERT(delay);
    return (int32_t)delay;
}

void AgTimerSetTime(AgTimerQueue* queue, uint32_t newTime) {
    uint32_t shift = newTime - queue->m_time;
    // Every target moves by the same amount, so the heap order stays as it is.
    for (unsigned i = 0; i < queue->heap.Count(); ++i)
        queue->heap.LinkOf(queue->heap.m_array.Data()[i])->m_priority += shift;
    queue->m_time = newTime;
}
