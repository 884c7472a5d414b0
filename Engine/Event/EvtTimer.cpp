// EvtTimer: the one-shot timers of an event context.
//
// A timer is due at a context time; at the start of every frame event the timers due
// by then fire in order of due time, each with its argument and the context seconds
// since it was added. A handler may add timers; one due by then fires in the same
// round. Removing a timer that has already fired finds nothing and does nothing.
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

void EvtTimerInit(EvtTimerQueue* timers) {
    PriQSetLinkOffset(&timers->queue, PRIQ_OFFSET(EvtTimer, prio));
}

void EvtTimerDestroy(EvtTimerQueue* timers) {
    while (EvtTimer* timer = timers->queue.Dequeue())
        delete timer;
    PriQClear(&timers->queue);
}

void EvtTimerQueueAdd(EvtTimerQueue* timers, uint32_t now, float seconds, EventHandler handler, uintptr_t argument) {
    ASSERTMSG(handler, "handler");
    if (!handler)
        return;
    EvtTimer* timer = new EvtTimer();
    timer->handler = handler;
    timer->argument = argument;
    timer->start = now;
    timer->prio.m_priority = now + (uint32_t)(int64_t)((double)seconds * 1000.0);
    timers->queue.Insert(timer);
}

void EvtTimerQueueRemove(EvtTimerQueue* timers, EventHandler handler, uintptr_t argument) {
    TPriQ<EvtTimer>& queue = timers->queue;
    for (unsigned i = 0; i < queue.Count(); ++i) {
        EvtTimer* timer = (EvtTimer*)queue.m_array[i];
        if (timer->handler == handler && timer->argument == argument) {
            queue.Remove(timer);
            delete timer;
            return;
        }
    }
}

void EvtTimerFire(EvtTimerQueue* timers, uint32_t t) {
    static EventDispatch s_timerDispatch = {0, EVENT_TIMER, sizeof(EventTimerData), nullptr, nullptr};
    for (;;) {
        EvtTimer* timer = timers->queue.Top();
        if (!timer || (int32_t)(timer->prio.m_priority - t) > 0)
            break;
        timers->queue.Remove(timer);
        EventTimerData data;
        data.argument = timer->argument;
        data.seconds = (float)((double)(int32_t)(t - timer->start) / 1000.0);
        EventHandler handler = timer->handler;
        delete timer;
        ASSERTMSG(handler, "handler");
        if (handler) {
            EventDispatch record = s_timerDispatch; // a handler cannot spoil the template
            handler(&record, &data);
        }
    }
}

bool EvtTimerEarliest(EvtTimerQueue* timers, uint32_t* due) {
    EvtTimer* timer = timers->queue.Top();
    if (!timer)
        return false;
    *due = timer->prio.m_priority;
    return true;
}
