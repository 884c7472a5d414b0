// EvtApi: event contexts and the loop that steps them.
//
// The event lock guards the context queue (ordered by due time by signed difference,
// ties by sequence number), the context count, the quit flag and every context's
// scheduling element. It is never held while a context steps, and never taken while
// a queue or context lock is held (the reverse order is allowed: the pump asks
// queues whether they are empty). A context is stepped by one thread at a time (it is
// out of the queue meanwhile); the interactive context always by the worker that
// first stepped it, which waits for its frames in place and so keeps the run token.
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr uint32_t MAX_WAIT_MS = 600000;
constexpr uint32_t MAX_ELAPSED_MS = 600000;
constexpr uint32_t STAT_PERIOD_MS = 2000;
constexpr uint32_t MAX_IDLE_SLEEP_MS = 16;

CritSect s_eventLock;
bool s_lockReady;
TList<EventContext> s_contextQueue(LIST_OFFSET(EventContext, schedLink));
unsigned s_contextCount;
std::atomic<bool> s_quit;
std::atomic<uint32_t> s_sequence;
uint32_t s_frameRate;
int64_t s_framePeriodUs;
EventEndCallback s_endCallback;
EventHooks s_hooks;

// Set while EvtContextCreate makes its property context: slot 3 is an event context
// only for property contexts that the loop itself creates, so other property
// contexts (tools, tests of other modules) start no loop.
thread_local const EvtCreateRecord* t_creating;

// The step running on this thread, for the crash report.
struct StepRecord {
    bool active;
    uint32_t mapId;
    uint32_t flags;
    uint32_t elapsedMs;
};
thread_local StepRecord t_step;

uint32_t NextSequence() {
    return s_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

void HookSleep(uint32_t ms) {
    if (s_hooks.sleep)
        s_hooks.sleep(ms);
    else
        ExeSleep(ms);
}

// Event lock held: the first context registers the loop, the last one removes it.
void HookRegisterPump(bool registered) {
    if (s_hooks.registerPump)
        s_hooks.registerPump(registered);
    else if (registered)
        ExeTimerAddIdleProc(EventPump);
    else
        ExeTimerRemoveIdleProc(EventPump);
}

void HookSignalExit() {
    if (s_hooks.signalExit)
        s_hooks.signalExit();
    else
        ExeIoSignalExit();
}

// The performance counter and its frequency, through the platform clock source.
uint64_t CounterNow(uint64_t* frequency) {
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    if (frequency)
        *frequency = clock.frequency ? clock.frequency : 1;
    return clock.baseCounter;
}

int64_t CounterToUs(int64_t ticks, uint64_t frequency) {
    bool negative = ticks < 0;
    uint64_t t = negative ? (uint64_t)-ticks : (uint64_t)ticks;
    uint64_t us = (t / frequency) * 1000000u + (t % frequency) * 1000000u / frequency;
    return negative ? -(int64_t)us : (int64_t)us;
}

// Microseconds left in the interactive context's frame (negative: overdue).
int64_t FrameRemainingUs(const EventContext* context) {
    uint64_t frequency;
    uint64_t now = CounterNow(&frequency);
    return s_framePeriodUs - CounterToUs((int64_t)(now - context->frameStart), frequency);
}

// The interactive worker's wait for its next frame, remainingUs away, outside the
// event lock: one sleep, never polling, never spinning. An absolute sleep on the
// clock's seam never ends before the frame is due, so the next pump steps it; a wake
// the system delays costs the frame that delay, not a core spent waiting for it. A
// caller's own sleep procedure (a test's, with no sleep-until on its clock) gets the
// whole milliseconds up to the frame instead: its clock moves by what it sleeps.
void WaitForFrame(int64_t remainingUs) {
    if (s_hooks.sleep && !ExeTimeHasSleepUntil()) {
        HookSleep((uint32_t)((remainingUs + 999) / 1000));
        return;
    }
    if (remainingUs <= 0)
        return;
    uint64_t frequency;
    uint64_t now = CounterNow(&frequency);
    // Rounded up to a whole tick: a wake a fraction of a tick short of the frame would
    // cost a second sleep.
    const uint64_t ticks = (uint64_t)remainingUs / 1000000u * frequency +
                           ((uint64_t)remainingUs % 1000000u * frequency + 999999u) / 1000000u;
    ExeSleepUntilCounter(now + ticks);
}

bool DueBefore(const EventContext* a, const EventContext* b) {
    int32_t d = (int32_t)(a->due - b->due);
    if (d != 0)
        return d < 0;
    return (int32_t)(a->sequence - b->sequence) < 0;
}

// Event lock held.
void QueueInsert(EventContext* context) {
    EventContext* at = s_contextQueue.Head();
    while (at && !DueBefore(context, at))
        at = s_contextQueue.Next(at);
    s_contextQueue.LinkBefore(context, at);
    context->queued = true;
}

void QueueRemove(EventContext* context) {
    if (context->queued) {
        s_contextQueue.Unlink(context);
        context->queued = false;
    }
}

// Makes a context due at t unless it is due earlier already (event lock taken here).
void Reschedule(EventContext* context, uint32_t t) {
    CritSectEnter(&s_eventLock);
    if ((int32_t)(t - context->due) <= 0) {
        context->due = t;
        context->sequence = NextSequence();
        if (context->queued) {
            QueueRemove(context);
            QueueInsert(context);
        }
    }
    CritSectLeave(&s_eventLock);
}

// Every queued context due at t (event lock held).
void AllDueAt(uint32_t t, bool useNow) {
    for (EventContext* c = s_contextQueue.Head(); c; c = s_contextQueue.Next(c)) {
        uint32_t when = useNow ? ExeTimeGetMs() : t;
        if ((int32_t)(when - c->due) <= 0) {
            c->due = when;
            c->sequence = NextSequence();
        }
    }
    // Re-sort: a few contexts at most.
    TList<EventContext> sorted(LIST_OFFSET(EventContext, schedLink));
    while (EventContext* c = s_contextQueue.Head()) {
        s_contextQueue.Unlink(c);
        EventContext* at = sorted.Head();
        while (at && !DueBefore(c, at))
            at = sorted.Next(at);
        sorted.LinkBefore(c, at);
    }
    ListMoveRange(&s_contextQueue, &sorted, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

EventContext* ActiveContext() {
    EventContext* context = EventContextGetActive();
    ASSERTMSG(context, "context");
    return context;
}

// ---- seams of later parts: recorder, playback, input ----------------------------------
// Input pump and key and button state: the input events (EvtOs).
void SeamPumpInput(EventContext* context) {
    EvtOsPump(context);
}
void SeamKeyStateSee(EventContext*, unsigned id, uint32_t bytes, const void* data) {
    EvtOsTrack(id, bytes, data);
}
// The file recorder and the recorder stream. The file recorder refuses the record
// that would pass its limit: the recording is then dropped whole, since a record
// with a hole in it could not be replayed.
void Record(EventContext* context, unsigned id, uint32_t bytes, const void* data, bool live) {
    if (id >= EVT_REC_IDS)
        return;
    if (context->recordFile[0] && !EvtRecRecord(&context->fileRecorder, id, bytes, data, live)) {
        EvtRecClear(&context->fileRecorder);
        context->recordFile[0] = 0;
    }
    if (context->streamRecorder)
        EvtRecRecord(&context->recorderStream, id, bytes, data, live);
}

// ---- delivery ---------------------------------------------------------------------------

// Replayed events are dispatched with mode 1, plus 2 when they were live in the run
// that recorded them; the others with 2 when live, else 1.
void Deliver(EventContext* context, unsigned id, uint32_t bytes, const void* data, bool live, bool replayed = false) {
    uint32_t mode = replayed ? EVENT_MODE_REPLAYED | (live ? (uint32_t)EVENT_MODE_LIVE : 0u)
                             : (live ? (uint32_t)EVENT_MODE_LIVE : (uint32_t)EVENT_MODE_REPLAYED);
    static_assert(EVENT_FLAG_DISPATCH_REPLAYED == EVENT_MODE_REPLAYED << 8 &&
                      EVENT_FLAG_DISPATCH_LIVE == EVENT_MODE_LIVE << 8,
                  "the dispatch flags are the mode's bits");
    uint32_t dispatchFlags = mode << 8;
    SeamKeyStateSee(context, id, bytes, data);
    uint32_t* out = nullptr;
    switch (id) {
        case EVENT_FRAME_TIME: {
            uint32_t ms = 0;
            if (bytes >= 4)
                MemCopy(&ms, data, 4);
            context->contextTime = TimeAdvance(ms);
            break;
        }
        case EVENT_FRAME:
            EvtTimerFire(&context->timers, context->contextTime);
            context->maxWait = MAX_WAIT_MS;
            context->check[0] = context->check[1] = 0;
            out = context->check;
            break;
        case EVENT_START: {
            EventStartData start = {};
            if (bytes >= sizeof(start))
                MemCopy(&start, data, sizeof(start));
            if (start.realTime)
                TimeSetContext(start.realTime, start.contextTime);
            context->flags |= EVENT_FLAG_STARTED;
            context->contextTime = start.contextTime;
            context->startTime = start.contextTime;
            break;
        }
        case EVENT_END:
            context->flags |= EVENT_FLAG_ENDED;
            break;
        case EVENT_REPLAY_RESUMED:
            context->flags |= EVENT_FLAG_RESUMED;
            break;
        case EVENT_CHECK: {
            uint32_t pair[2] = {0, 0};
            if (bytes >= sizeof(pair))
                MemCopy(pair, data, sizeof(pair));
            if (pair[0] != context->check[0] || pair[1] != context->check[1]) {
                EventCheckDiff diff = {{pair[0], pair[1]}, {context->check[0], context->check[1]}};
                EvtDispatchCall(&context->handlers, mode, EVENT_CHECK_DIFFERS, sizeof(diff), &diff, nullptr);
            }
            break;
        }
        default:
            break;
    }
    Record(context, id, bytes, data, live);
    if (id < EVENTS) {
        context->flags |= dispatchFlags;
        EvtDispatchCall(&context->handlers, mode, id, bytes, data, out);
        context->flags &= ~dispatchFlags;
    }
}

void DeliverQueue(EventContext* context, EvtQueue* queue) {
    EvtQueueIter iter;
    EvtQueueTakeAll(queue, &iter);
    unsigned id;
    uint32_t bytes;
    bool live;
    while (const void* data = EvtQueueNext(&iter, &id, &bytes, &live))
        Deliver(context, id, bytes, data, live);
    EvtQueueEnd(&iter);
}

// The gate of a completion id is open once the live completion has happened.
bool GateOpen(EventContext* context, uint32_t completionId) {
    CritSectEnter(&context->lock);
    uint32_t word = completionId / 32;
    bool open = word < context->gateWords && (context->gateBits[word] >> (completionId % 32) & 1);
    CritSectLeave(&context->lock);
    return open;
}

// A record comes from outside, so a replayed event must make sense where it stands:
// the clock starts once, from a real time, before any frame time advances it, and a
// payload whose head gives the length of what follows must hold that much, since
// handlers read by the head.
bool ReplayEventValid(EventContext* context, unsigned id, uint32_t bytes, const void* data) {
    if (id == EVENT_FRAME_TIME)
        return (context->flags & EVENT_FLAG_STARTED) != 0;
    if (id == EVENT_START) {
        EventStartData start;
        if (bytes < sizeof(start) || (context->flags & EVENT_FLAG_STARTED))
            return false;
        MemCopy(&start, data, sizeof(start));
        return start.realTime && start.createBytes <= bytes - sizeof(start);
    }
    if (id == EVENT_POST) {
        EventPostMsg msg;
        if (bytes < sizeof(msg))
            return false;
        MemCopy(&msg, data, sizeof(msg));
        return msg.bytes <= bytes - sizeof(msg);
    }
    return true;
}

// The replay branch of a step: the recorded events of the stream queue, up to and
// including one frame, then the reader's next feed.
void Replay(EventContext* context) {
    EvtQueueIter iter;
    EvtQueueTakeAll(&context->stream, &iter);
    unsigned id;
    uint32_t bytes;
    bool live;
    bool stop = false;
    while (!stop) {
        const void* data = EvtQueueNext(&iter, &id, &bytes, &live);
        if (!data)
            break;
        switch (id) {
            case EVENT_FRAME_TIME: {
                context->flags &= ~EVENT_FLAG_WAIT_FRAME_TIME;
                if (!ReplayEventValid(context, id, bytes, data)) {
                    LogMsg(LOG_ERROR, u"Event log file invalid");
                    break;
                }
                if (!(context->flags & EVENT_FLAG_NO_FRAME_WAIT)) {
                    uint32_t ms = 0;
                    if (bytes >= sizeof(ms))
                        MemCopy(&ms, data, sizeof(ms));
                    uint32_t recorded = (context->contextTime - context->startTime) + ms;
                    uint32_t real = context->lastStep - context->beginTime;
                    if (recorded > real) {
                        // Ahead of the recording run: wait until real time catches up
                        // (no frame of a recording lasts longer than the maximum wait).
                        context->maxWait = recorded - real < MAX_WAIT_MS ? recorded - real : MAX_WAIT_MS;
                        context->flags |= EVENT_FLAG_WAIT_FRAME_TIME;
                        EvtQueuePushBack(&iter, id, bytes, live);
                        stop = true;
                        break;
                    }
                }
                Deliver(context, id, bytes, data, live, true);
                break;
            }
            case EVENT_FRAME:
                DeliverQueue(context, &context->input);
                if (context->flags & EVENT_FLAG_ENDED)
                    EvtQueuePushBack(&iter, id, bytes, live);
                else
                    Deliver(context, id, bytes, data, live, true);
                stop = true; // one recorded frame per step
                break;
            case EVENT_END:
            case EVENT_CREATE:
            case EVENT_REPLAY_RESUMED:
                break; // the replaying context makes its own
            case EVENT_GATE: {
                uint32_t completionId = 0;
                if (bytes >= sizeof(completionId))
                    MemCopy(&completionId, data, sizeof(completionId));
                // One lock section: a completion posted now either opened the gate
                // already or finds it waiting and makes the context due again.
                CritSectEnter(&context->lock);
                bool open = GateOpen(context, completionId);
                context->gateWaiting = open ? 0 : completionId;
                context->gateBlocked = !open;
                CritSectLeave(&context->lock);
                if (open) {
                    Deliver(context, id, bytes, data, live, true);
                } else {
                    EvtQueuePushBack(&iter, id, bytes, live);
                    stop = true;
                }
                break;
            }
            default:
                if (ReplayEventValid(context, id, bytes, data))
                    Deliver(context, id, bytes, data, live, true);
                else
                    LogMsg(LOG_ERROR, u"Event log file invalid");
                break;
        }
    }
    EvtQueueEnd(&iter);
    if (context->reader && !context->reader->Feed(context, EvtQueueByteCount(&context->stream))) {
        delete context->reader;
        context->reader = nullptr;
    }
}

// One step; 1 while the context lives, 0 once it has destroyed itself.
int Step(EventContext* context, uint32_t now) {
    uint64_t frequency;
    uint64_t stepStart = CounterNow(&frequency);
    if (now - context->periodStart > context->periodMs) {
        context->busyPrevious = context->busyCurrent;
        context->busyRatio = (float)((double)CounterToUs((int64_t)context->busyPrevious, frequency) / 1000.0 /
                                     (double)context->periodMs);
        context->framesPrevious = context->framesCurrent;
        context->busyCurrent = 0;
        context->framesCurrent = 0;
        context->periodStart = now;
    }
    ++context->framesCurrent;

    int32_t signedElapsed = (int32_t)(now - context->lastStep);
    uint32_t elapsed = signedElapsed <= 0 ? 0 : (uint32_t)signedElapsed;
    if (elapsed > MAX_ELAPSED_MS)
        elapsed = MAX_ELAPSED_MS;
    context->lastStep = now;

    PropContextSet(context->property);
    t_step = {true, context->mapId, context->flags, context->lastStep - context->beginTime};
    if (context->flags & EVENT_FLAG_INTERACTIVE)
        SeamPumpInput(context);

    if (s_quit.load()) {
        Deliver(context, EVENT_END, 0, nullptr, true);
    } else if (context->reader || !EvtQueueIsEmpty(&context->stream)) {
        Replay(context);
    } else if ((context->flags & EVENT_FLAG_PLAYBACK) && (context->flags & EVENT_FLAG_END_ON_DRY)) {
        Deliver(context, EVENT_END, 0, nullptr, false);
    } else if (context->flags & EVENT_FLAG_STARTED) {
        Deliver(context, EVENT_FRAME_TIME, sizeof(elapsed), &elapsed, true);
        DeliverQueue(context, &context->input);
        if (!(context->flags & EVENT_FLAG_ENDED)) {
            Deliver(context, EVENT_FRAME, sizeof(elapsed), &elapsed, true);
            uint32_t pair[2] = {context->check[0], context->check[1]};
            Deliver(context, EVENT_CHECK, sizeof(pair), pair, true);
        }
    } else {
        DeliverQueue(context, &context->input);
    }

    if (context->streamRecorder)
        EvtRecFlush(&context->recorderStream, context->streamRecorder);

    if (context->flags & EVENT_FLAG_ENDED) {
        if ((context->flags & EVENT_FLAG_INTERACTIVE) && context->recordFile[0])
            EvtRecSave(&context->fileRecorder, context->recordFile);
        t_step.active = false;
        PropContextDestroy(context->property);
        return 0;
    }
    t_step.active = false;
    context->busyCurrent += CounterNow(nullptr) - stepStart;
    return 1;
}

// Replay stopped at a gate whose completion has not happened yet.
bool GateBlocked(EventContext* context) {
    CritSectEnter(&context->lock);
    bool blocked = context->gateBlocked && !GateOpen(context, context->gateWaiting);
    CritSectLeave(&context->lock);
    return blocked;
}

// The due time of a context that lives on after its step (event lock held).
uint32_t NextDue(EventContext* context) {
    uint32_t last = context->lastStep;
    if (context->flags & EVENT_FLAG_INTERACTIVE) {
        if (s_framePeriodUs) {
            int64_t remaining = FrameRemainingUs(context);
            return remaining > 0 ? last + (uint32_t)(remaining / 1000) : last;
        }
        return last;
    }
    if (s_quit.load())
        return last;
    if (context->flags & EVENT_FLAG_WAIT_FRAME_TIME)
        return last + context->maxWait;
    if (GateBlocked(context))
        return last + MAX_WAIT_MS;
    if (!EvtQueueIsEmpty(&context->stream))
        return last;
    if (context->reader)
        return last + MAX_WAIT_MS;
    // A replay that has run dry ends on its next step.
    if ((context->flags & EVENT_FLAG_PLAYBACK) && (context->flags & EVENT_FLAG_END_ON_DRY))
        return last;
    if (!EvtQueueIsEmpty(&context->input))
        return last;
    uint32_t timerDue;
    if (EvtTimerEarliest(&context->timers, &timerDue) && timerDue - context->contextTime < context->maxWait)
        return last + (timerDue - context->contextTime);
    return last + context->maxWait;
}

// ---- property slot 3 ----------------------------------------------------------------------

void* SlotCreate() {
    if (!t_creating)
        return nullptr;
    CritSectEnter(&s_eventLock);
    if (s_contextCount++ == 0) {
        TimeUseContext();
        HookRegisterPump(true);
    }
    CritSectLeave(&s_eventLock);
    EventContext* context = new EventContext();
    context->property = PropContextGet();
    EvtDispatchInit(&context->handlers);
    EvtQueueInit(&context->input, true);
    EvtQueueInit(&context->stream, false);
    EvtTimerInit(&context->timers);
    EvtRecInit(&context->recorderStream, 0);
    EvtRecInit(&context->fileRecorder, 0);
    context->schedLink.Reset();
    CritSectInit(&context->lock);
    context->periodMs = STAT_PERIOD_MS;
    context->frameStart = CounterNow(nullptr);
    return context;
}

void SlotDestroy(void* state) {
    EventContext* context = (EventContext*)state;
    if (!context)
        return;
    if (context->flags & EVENT_FLAG_INTERACTIVE) {
        EventEndCallback callback = s_endCallback;
        s_endCallback = nullptr;
        if (callback)
            callback();
        CritSectEnter(&s_eventLock);
        if (!s_quit.load()) {
            s_quit.store(true);
            AllDueAt(context->lastStep, false);
        }
        CritSectLeave(&s_eventLock);
    }
    delete context->reader;
    context->reader = nullptr;
    delete context->streamRecorder;
    context->streamRecorder = nullptr;
    EvtRecDestroy(&context->fileRecorder);
    EvtRecDestroy(&context->recorderStream);
    MemFree(context->gateBits);
    CritSectDestroy(&context->lock);
    CritSectEnter(&s_eventLock);
    QueueRemove(context);
    CritSectLeave(&s_eventLock);
    EvtTimerDestroy(&context->timers);
    EvtQueueDestroy(&context->input);
    EvtQueueDestroy(&context->stream);
    EvtDispatchDestroy(&context->handlers);
    delete context;

    CritSectEnter(&s_eventLock);
    ASSERTMSG(s_contextCount, "s_contextCount");
    bool last = false;
    if (s_contextCount) {
        --s_contextCount;
        last = s_contextCount == 0;
    }
    if (last) {
        HookRegisterPump(false);
        TimeUsePlatform();
        HookSignalExit();
    }
    CritSectLeave(&s_eventLock);
}

} // namespace

// ---- module -----------------------------------------------------------------------------

void EventStartup() {
    if (!s_lockReady) {
        CritSectInit(&s_eventLock);
        s_lockReady = true;
    }
    PropSetCreateProc(PROP_SLOT_EVENT, SlotCreate);
    PropSetDestroyProc(PROP_SLOT_EVENT, SlotDestroy);
}

void EventShutdown() {
    PropSetCreateProc(PROP_SLOT_EVENT, nullptr);
    PropSetDestroyProc(PROP_SLOT_EVENT, nullptr);
}

const void* EventPostRead(const void* payload, EventPostMsg* msg) {
    MemCopy(msg, payload, sizeof(*msg));
    return (const uint8_t*)payload + sizeof(*msg);
}

EventContext* EvtContextCreate(const EvtCreateRecord* record) {
    PropContext* caller = PropContextGet();
    t_creating = record;
    PropContext* property =
        PropContextCreate((record->flags & EVENT_FLAG_INTERACTIVE) ? (uint32_t)PROP_FLAG_INTERACTIVE : 0u);
    t_creating = nullptr;
    ASSERTMSG(property, "property");
    if (!property) {
        delete record->streamReader;
        delete record->streamRecorder;
        return nullptr;
    }
    PropContextSet(property);
    EventContext* context = (EventContext*)PropContextGetSlot(PROP_SLOT_EVENT);
    ASSERTMSG(context, "context");
    if (!context) {
        delete record->streamReader;
        delete record->streamRecorder;
        PropContextDestroy(property);
        PropContextSet(caller);
        return nullptr;
    }
    uint32_t now = ExeTimeGetMs();
    context->maxWait = MAX_WAIT_MS;
    context->flags = record->flags;
    context->lastStep = now;
    context->beginTime = now;
    context->periodStart = now;
    context->mapId = record->mapId;
    EvtQueueSetLive(&context->input, !(record->flags & EVENT_FLAG_PLAYBACK));
    context->due = now;
    context->sequence = NextSequence();
    if (record->recordFile) {
        StrCopy(context->recordFile, record->recordFile, 260);
        context->fileRecorder.limit = EVT_REC_FILE_LIMIT;
    }
    if (record->streamReader) {
        context->reader = record->streamReader;
        context->reader->Attach(context);
    }
    if (record->streamRecorder) {
        context->streamRecorder = record->streamRecorder;
        context->streamRecorder->Attach(context);
    }
    if (record->initHandler) {
        EvtDispatchRegister(&context->handlers, EVENT_CREATE, record->initHandler, 0);
        Deliver(context, EVENT_CREATE, sizeof(record->initData), &record->initData, true);
    }
    if (record->startHandler)
        EvtDispatchRegister(&context->handlers, EVENT_START, record->startHandler, 0);
    if (!(record->flags & EVENT_FLAG_PLAYBACK)) {
        EventStartData start = {ExeTimeGetFileTime(), now, record->createBytes};
        if (!EvtQueueAppend(&context->input, EVENT_START, sizeof(start), &start, record->createBytes,
                            record->createData, true)) {
            ASSERTMSG(false, "createBytes <= 0xFFFF - sizeof(EventStartData)");
        }
    }
    CritSectEnter(&s_eventLock);
    bool quit = s_quit.load();
    if (!quit)
        QueueInsert(context);
    CritSectLeave(&s_eventLock);
    if (quit) {
        // Never queued, it would never be stepped nor destroyed: end it now.
        PropContextDestroy(property);
        context = nullptr;
    }
    PropContextSet(caller);
    return context;
}

EventContext* EventContextCreate(EventHandler createHandler, uint32_t createBytes, const void* createData,
                                 const char16_t* recordFile) {
    ASSERTMSG(!PropContextGet(), "!PropContextGet()");
    ASSERTMSG(createHandler, "createHandler");
    if (PropContextGet() || !createHandler)
        return nullptr;
    EvtCreateRecord record = {};
    record.flags = EVENT_FLAG_INTERACTIVE;
    record.startHandler = createHandler;
    record.createBytes = createBytes;
    record.createData = createData;
    record.recordFile = recordFile;
    return EvtContextCreate(&record);
}

EventContext* EventContextGetActive() {
    ASSERTMSG(PropContextGet(), "PropContextGet()");
    if (!PropContextGet())
        return nullptr;
    return (EventContext*)PropContextGetSlot(PROP_SLOT_EVENT);
}

bool EventContextIsPlayback() {
    EventContext* context = ActiveContext();
    return context && (context->flags & EVENT_FLAG_PLAYBACK);
}

void EventSetMapId(uint32_t mapId) {
    if (EventContext* context = ActiveContext())
        context->mapId = mapId;
}

void EventContextSetMission(uint32_t missionId) {
    EventContext* context = ActiveContext();
    ASSERTMSG(context, "context");
    if (context)
        context->missionId = missionId;
}

int EventPost(EventContext* context, uintptr_t target, uint32_t messageId, const void* data, uint32_t bytes) {
    ASSERTMSG(context, "context");
    if (!context)
        return 0;
    if ((context->flags & EVENT_FLAG_PLAYBACK) && !target)
        return 1;
    const uint32_t sizes[1] = {bytes};
    const void* const datas[1] = {data};
    if (!EvtQueuePostMsg(&context->input, target, messageId, 1, sizes, datas))
        return 0;
    if (!(context->flags & EVENT_FLAG_INTERACTIVE))
        Reschedule(context, ExeTimeGetMs());
    return 1;
}

void EventPostGate(EventContext* context, uint32_t completionId) {
    ASSERTMSG(context, "context");
    if (!context)
        return;
    if (!(context->flags & EVENT_FLAG_PLAYBACK)) {
        EvtQueueAppend(&context->input, EVENT_GATE, sizeof(completionId), &completionId, 0, nullptr, true);
        return;
    }
    CritSectEnter(&context->lock);
    uint32_t word = completionId / 32;
    if (word >= context->gateWords) {
        uint32_t words = (word / 64 + 1) * 64;
        uint32_t* bits = (uint32_t*)MEM_REALLOC(context->gateBits, words * sizeof(uint32_t), 0);
        MemZero(bits + context->gateWords, (words - context->gateWords) * sizeof(uint32_t));
        context->gateBits = bits;
        context->gateWords = words;
    }
    context->gateBits[word] |= 1u << (completionId % 32);
    bool wake = context->gateWaiting == completionId;
    CritSectLeave(&context->lock);
    if (wake)
        Reschedule(context, ExeTimeGetMs());
}

void EventContextEnd() {
    EventContext* context = ActiveContext();
    if (!context)
        return;
    EvtQueueAppend(&context->input, EVENT_END, 0, nullptr, 0, nullptr, true);
    Reschedule(context, context->lastStep);
}

void EventQuit() {
    if (PropContextGet()) {
        EventContext* context = (EventContext*)PropContextGetSlot(PROP_SLOT_EVENT);
        if (context && (context->flags & EVENT_FLAG_PLAYBACK))
            return;
    }
    CritSectEnter(&s_eventLock);
    s_quit.store(true);
    if (s_contextCount)
        AllDueAt(0, true);
    else
        HookSignalExit();
    CritSectLeave(&s_eventLock);
}

bool EventQuitPending() {
    return s_quit.load();
}

void EventSetFrameRate(uint32_t framesPerSecond) {
    CritSectEnter(&s_eventLock);
    s_frameRate = framesPerSecond;
    s_framePeriodUs = framesPerSecond ? 1000000 / framesPerSecond : 0;
    CritSectLeave(&s_eventLock);
}

void EventSetEndCallback(EventEndCallback callback) {
    s_endCallback = callback;
}

unsigned EventWriteCrashContext(char* dst, unsigned dstChars) {
    if (!dst || !dstChars)
        return 0;
    dst[0] = 0;
    if (!t_step.active || !(t_step.flags & EVENT_FLAG_INTERACTIVE))
        return 0;
    uint32_t seconds = t_step.elapsedMs / 1000;
    int written = snprintf(dst, dstChars, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n", t_step.mapId,
                           t_step.flags, seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (written < 0)
        return 0;
    return (unsigned)written < dstChars ? (unsigned)written : dstChars - 1;
}

uint32_t EventPump(uint32_t now, unsigned threadId) {
    ASSERTMSG(threadId, "threadId");
    uint32_t pumpSeq = NextSequence();
    CritSectEnter(&s_eventLock);
    uint32_t sleep = 0xFFFFFFFF;
    bool haveNextDue = false;
    uint32_t nextDue = 0;
    bool interactive = false;
    bool stepped = false;
    int64_t frameWaitUs = 0; // the interactive context's next frame, when this call waits for it
    for (;;) {
        EventContext* root = s_contextQueue.Head();
        if (!root)
            break;
        bool rootInteractive = (root->flags & EVENT_FLAG_INTERACTIVE) != 0;
        if (rootInteractive) {
            if (root->ownerThread && root->ownerThread != threadId) {
                sleep = 1;
                break;
            }
            root->ownerThread = threadId;
            interactive = true;
            sleep = 0;
        } else {
            now = ExeTimeGetMs();
        }
        int32_t dueDiff = (int32_t)(now - root->due);
        if (!((int32_t)(pumpSeq - root->sequence) > 0 && dueDiff >= 0)) {
            // Ahead of now by signed difference (the clock starts next to a wrap).
            if (dueDiff < 0)
                sleep = (rootInteractive && !s_framePeriodUs) ? 0 : (uint32_t)-dueDiff;
            else
                sleep = 0;
            // A call that stepped returns at once; the next one waits for the frame.
            if (rootInteractive && s_framePeriodUs && !stepped && dueDiff < 0) {
                int64_t remaining = FrameRemainingUs(root);
                frameWaitUs = remaining > 0 ? remaining : (int64_t)-dueDiff * 1000;
            }
            break;
        }
        if (rootInteractive && s_framePeriodUs) {
            int64_t remaining = FrameRemainingUs(root);
            if (remaining > 0) {
                sleep = 1;
                if (!stepped)
                    frameWaitUs = remaining;
                break;
            }
            root->frameStart = CounterNow(nullptr);
        }
        QueueRemove(root);
        CritSectLeave(&s_eventLock);
        int lives = Step(root, now);
        stepped = true;
        CritSectEnter(&s_eventLock);
        if (lives) {
            root->sequence = NextSequence();
            root->due = NextDue(root);
            QueueInsert(root);
            if (!rootInteractive) {
                haveNextDue = true;
                nextDue = s_contextQueue.Head()->due;
            }
        }
    }
    CritSectLeave(&s_eventLock);
    PropContextSet(nullptr);
    if (interactive) {
        if (frameWaitUs > 0)
            WaitForFrame(frameWaitUs);
        sleep = 0;
    }
    // The interactive worker waits in place and never asks to sleep.
    if (haveNextDue && !interactive) {
        int32_t d = (int32_t)(nextDue - now);
        if (d <= 0)
            sleep = 0;
        else {
            if ((uint32_t)d < sleep)
                sleep = (uint32_t)d;
            if (sleep > MAX_IDLE_SLEEP_MS)
                sleep = MAX_IDLE_SLEEP_MS;
        }
    }
    ASSERTMSG(!interactive || !sleep, "!isInteractive || !sleep");
    return sleep;
}

void EventRegisterHandler(unsigned id, EventHandler handler, int priority) {
    EventContext* context = ActiveContext();
    ASSERTMSG(id < EVENTS, "id < EVENTS");
    ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    if (context)
        EvtDispatchRegister(&context->handlers, id, handler, priority);
}

void EventUnregisterHandler(unsigned id, EventHandler handler) {
    EventContext* context = ActiveContext();
    if (context)
        EvtDispatchUnregister(&context->handlers, id, handler);
}

void EventTimerAdd(float seconds, EventHandler handler, uintptr_t argument) {
    EventContext* context = ActiveContext();
    ASSERTMSG(handler, "handler");
    if (!context || !handler)
        return;
    EvtTimerQueueAdd(&context->timers, context->contextTime, seconds, handler, argument);
    if (!(context->flags & (EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK))) {
        uint32_t due;
        bool timerValid = EvtTimerEarliest(&context->timers, &due);
        ASSERTMSG(timerValid, "timerValid");
        if (timerValid)
            Reschedule(context, context->lastStep + (due - context->contextTime));
    }
}

void EventTimerRemove(EventHandler handler, uintptr_t argument) {
    EventContext* context = ActiveContext();
    if (context)
        EvtTimerQueueRemove(&context->timers, handler, argument);
}

uint32_t EvtContextGetDue(EventContext* context) {
    CritSectEnter(&s_eventLock);
    uint32_t due = context->due;
    CritSectLeave(&s_eventLock);
    return due;
}

void EvtContextMakeDue(EventContext* context, uint32_t t) {
    Reschedule(context, t);
}

unsigned EvtContextCount() {
    CritSectEnter(&s_eventLock);
    unsigned count = s_contextCount;
    CritSectLeave(&s_eventLock);
    return count;
}

void EventSetHooks(const EventHooks* hooks) {
    if (hooks)
        s_hooks = *hooks;
    else
        s_hooks = EventHooks{};
}

void EventResetForTests() {
    CritSectEnter(&s_eventLock);
    ASSERTMSG(!s_contextCount, "!s_contextCount");
    s_quit.store(false);
    s_frameRate = 0;
    s_framePeriodUs = 0;
    s_endCallback = nullptr;
    CritSectLeave(&s_eventLock);
}
