// Event: event contexts, their handler tables, queues and timers, and the loop.
//
// The whole game runs as event contexts. Each owns a property context (slot 3 is
// the context itself), a handler table by event id, an input queue that any thread
// may post to, one-shot timers and its own clock. The loop (EventPump) is an idle
// procedure of the platform layer: the worker holding the run token calls it, it
// steps the contexts that are due in order of due time (ties in order of the
// sequence counter) and returns how long the worker may sleep. The interactive
// context is bound to the worker that first steps it and is paced to the frame
// rate in place: 1-ms sleeps until the frame's millisecond, yields while more than
// 250 microseconds remain, a spin for the last 250 microseconds.
//
// Guarantees: handlers of higher priority run first, equal priorities in
// registration order, and a handler may (un)register handlers, itself included,
// while it is called; a post is delivered exactly once and in posting order, or
// refused (0) once the context's end event is queued; no lock of this module is
// held across a handler call.
#pragma once

#include <cstddef>
#include <cstdint>

struct EventContext;

constexpr unsigned EVENTS = 40; // dispatchable ids 0..39; 40 and 41 are queued but never dispatched

enum : unsigned {
    EVENT_ACTIVATE = 0,        // 4: active flag
    EVENT_FRAME_TIME = 1,      // 4: elapsed ms; the context clock advances
    EVENT_FRAME = 2,           // 4: elapsed ms; due timers fire, then handlers render (out: check pair)
    EVENT_CHAR = 3,            // 12
    EVENT_START = 4,           // EventStartData, then the create data
    EVENT_MOUSE_LOOK = 5,      // 4
    EVENT_END = 6,             // 0
    EVENT_CHECK_DIFFERS = 7,   // EventCheckDiff
    EVENT_CREATE = 24,         // 4
    EVENT_KEY_DOWN = 25,       // 12
    EVENT_KEY_UP = 26,         // 12
    EVENT_FOCUS_LOST = 27,     // 0
    EVENT_POST = 35,           // EventPostMsg, then the data
    EVENT_FOCUS_GAINED = 36,   // 0
    EVENT_REPLAY_RESUMED = 38, // 0
    EVENT_TIMER = 39,          // reserved for timers: no handler may be registered for it
    EVENT_GATE = 40,           // 4: completion id
    EVENT_CHECK = 41,          // 8: the check pair written by event 2's handlers
};

// Flag bits of a context.
enum : uint32_t {
    EVENT_FLAG_INTERACTIVE = 0x1,
    EVENT_FLAG_PLAYBACK = 0x4,
    EVENT_FLAG_END_ON_DRY = 0x10,
    EVENT_FLAG_STARTED = 0x40,
    EVENT_FLAG_ENDED = 0x80,
    EVENT_FLAG_DISPATCH_REPLAYED = 0x100,
    EVENT_FLAG_DISPATCH_LIVE = 0x200,
    EVENT_FLAG_WAIT_FRAME_TIME = 0x400,
    EVENT_FLAG_RESUMED = 0x800,
    EVENT_FLAG_NO_FRAME_WAIT = 0x1000,
};

// Dispatch mode bits.
enum : uint32_t {
    EVENT_MODE_REPLAYED = 1,
    EVENT_MODE_LIVE = 2,
};

// What every handler receives first.
struct EventDispatch {
    uint32_t mode;  // EVENT_MODE_*
    uint32_t id;    // event id
    uint32_t bytes; // payload bytes
    int* stop;      // store 1 to stop the dispatch (null for timers)
    uint32_t* out;  // event 2: the context's check pair; otherwise null
};

// Payloads sit 4-byte aligned in the queue; read records with 64-bit or pointer
// fields through MemCopy (or the helpers below), never by a cast.
typedef void (*EventHandler)(EventDispatch* dispatch, const void* data);

// Event 4's payload (recorded: fixed size).
struct EventStartData {
    uint64_t realTime;    // 100-ns units since 1601
    uint32_t contextTime; // ms
    uint32_t createBytes; // bytes of create data that follow
};
static_assert(sizeof(EventStartData) == 16, "start record");

// Event 7's payload (recorded: fixed size).
struct EventCheckDiff {
    uint32_t recorded[2];
    uint32_t current[2];
};
static_assert(sizeof(EventCheckDiff) == 16, "check record");

// Event 35's payload head; the target is pointer-sized, so the head is 24 bytes
// on 64-bit. The data follows the head.
struct EventPostMsg {
    uint32_t messageId;
    uintptr_t target;
    uint32_t bytes;
};
static_assert(sizeof(EventPostMsg) == 3 * sizeof(uintptr_t), "post head");
// Copies the head of an event 35 payload out and returns its data.
const void* EventPostRead(const void* payload, EventPostMsg* msg);

// A timer handler's payload (EVENT_TIMER); the argument may carry a pointer.
struct EventTimerData {
    uintptr_t argument;
    float seconds; // context time since the timer was added
};

typedef void (*EventEndCallback)();

// Start-up step (engine table): the event lock and the procedures of slot 3.
void EventStartup();
void EventShutdown();

// Creates the interactive context from a thread without a property context. The
// create handler handles event 4, which carries a copy of the create data.
// Returns the context, or null when the quit flag was already set (the context is
// then destroyed at once instead of being left unqueued).
EventContext* EventContextCreate(EventHandler createHandler, uint32_t createBytes, const void* createData,
                                 const char16_t* recordFile);
EventContext* EventContextGetActive(); // asserts "PropContextGet()"
bool EventContextIsPlayback();
void EventSetMapId(uint32_t mapId);
// Queues event 35 {messageId, target, bytes} + data. 0 once the end event is
// queued. Safe from any thread.
int EventPost(EventContext* context, uintptr_t target, uint32_t messageId, const void* data, uint32_t bytes);
void EventPostGate(EventContext* context, uint32_t completionId);
void EventContextEnd();
void EventQuit();
void EventSetFrameRate(uint32_t framesPerSecond); // 0: unpaced
void EventSetEndCallback(EventEndCallback callback);
// Stores the current step's context (map id, flags, elapsed time) as the "Game
// Context" section text for the crash report; returns the characters written.
unsigned EventWriteCrashContext(char* dst, unsigned dstChars);
// The idle procedure: returns the ms the calling worker may sleep.
uint32_t EventPump(uint32_t now, unsigned threadId);

// Handler tables of the active context.
void EventRegisterHandler(unsigned id, EventHandler handler, int priority);
void EventUnregisterHandler(unsigned id, EventHandler handler);

// Event timers of the active context: one-shot, fired at the start of event 2.
void EventTimerAdd(float seconds, EventHandler handler, uintptr_t argument);
void EventTimerRemove(EventHandler handler, uintptr_t argument);

// ---- seams (tests) -------------------------------------------------------------------
// The waits in place, the exit signal and the loop's registration as an idle
// procedure; null members use ExeSleep, ExeIoSignalExit and ExeTimerAddIdleProc /
// ExeTimerRemoveIdleProc. A caller that pumps by hand (tests, tools, benchmarks)
// replaces the registration: registering starts the platform's worker threads, and
// they would pump the same contexts beside it, as worker 1 or 2, on the same clocks.
struct EventHooks {
    void (*sleep)(uint32_t ms);
    void (*signalExit)();
    void (*registerPump)(bool registered); // true with the first context, false after the last
};
void EventSetHooks(const EventHooks* hooks); // null restores the defaults; only with no context
// Clears the quit flag, the frame rate and the end callback. Only with no context.
void EventResetForTests();
