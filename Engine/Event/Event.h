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
// Creates the interactive context that replays a record file (see the recording
// section below); null when the quit flag was already set.
EventContext* EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename);
EventContext* EventContextGetActive(); // asserts "PropContextGet()"
bool EventContextIsPlayback();
void EventSetMapId(uint32_t mapId);
// Stores the mission the game connects to in the current context (asserts "context").
void EventContextSetMission(uint32_t missionId);
// Queues event 35 {messageId, target, bytes} + data. 0 once the end event is
// queued. Safe from any thread.
int EventPost(EventContext* context, uintptr_t target, uint32_t messageId, const void* data, uint32_t bytes);
void EventPostGate(EventContext* context, uint32_t completionId);
void EventContextEnd();
void EventQuit();
// True once a quit was asked for (EventQuit or the end of the loop); long work on the
// loop's thread checks it so a quit is not kept waiting. Safe from any thread.
bool EventQuitPending();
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

// ---- recording and playback -----------------------------------------------------------
// A context created with a record file name records every event it delivers and
// saves the record to that file when it ends; a record that would pass 5 MiB ends
// the recording and nothing is saved. A playback context replays such a file frame
// by frame in place of live input: events 6, 24 and 38 of the record are skipped,
// a recorded check pair (event 41) that differs from the one the replayed frame
// wrote raises event 7 {recorded, current}, and the context ends when the record
// runs dry. Start-up reaches both only through string params that have no option.

// Appends the complete records at data (record format, no header) to the context's
// stream queue and makes the context due. *bytes: in, the bytes at data; out, the
// bytes consumed (an incomplete record at the end is left for the next call).
// 0 for a missing argument or when an append failed. Safe from any thread.
int EventPostStream(EventContext* context, const void* data, uint32_t* bytes);
// The active context replays without waiting for recorded frame times.
void EventSetReplayNoWait();
// The two start-up paths in one call: a non-empty playbackFile creates a playback
// context replaying it, otherwise the interactive context is created as by
// EventContextCreate, recording into recordFile when that is not empty. Start-up's
// tests come in here, since the params that name the files have no option.
EventContext* EventRecordingPlaybackStart(EventHandler createHandler, uint32_t createBytes, const void* createData,
                                          const char16_t* recordFile, const char16_t* playbackFile);

// ---- input events and the key and button state ---------------------------------------
// Every step of the interactive context pumps the window messages and turns each
// input record into an event of its input queue, polls the four gamepads and, on
// the platform's quit message, appends event 6. The key and button state follows
// the events as they are delivered, so that a replay reproduces it.

constexpr unsigned KEYS = 117;  // the program's key codes 0..116
constexpr unsigned BUTTONS = 5; // 0 left, 1 middle, 2 right, 3 and 4 the extra buttons

enum : unsigned {
    EVENT_PRIVATE_0 = 8,          // 0
    EVENT_PRIVATE_1 = 9,          // 0
    EVENT_PAD_CONNECTED = 10,     // 4: pad
    EVENT_PAD_DISCONNECTED = 11,  // 4: pad
    EVENT_PAD_AXES = 12,          // EventPadAxes
    EVENT_PAD_BUTTON_DOWN = 13,   // EventPadButton
    EVENT_PAD_BUTTON_UP = 14,     // EventPadButton
    EVENT_IME_CAND_CHANGE = 15,   // 8 header words, then the strings
    EVENT_IME_CAND_CLOSE = 16,    // 0
    EVENT_IME_CAND_OPEN = 17,     // as 15
    EVENT_IME_CHAR = 18,          // EventChar
    EVENT_IME_STATE = 19,         // EventImeValue
    EVENT_IME_READING = 20,       // 4 header words, then the characters
    EVENT_IME_READING_CLOSE = 21, // 0
    EVENT_IME_SELECTION = 22,     // EventImeValue
    EVENT_IME_COMPOSITION = 23,   // 9 words, then the text and the runs
    EVENT_MOUSE_LOOK_MOVE = 28,   // EventMouse: the movement in relative mode
    EVENT_MOUSE_DOWN = 29,        // EventMouse
    EVENT_MOUSE_LEAVE = 30,       // 0
    EVENT_MOUSE_MOVE = 31,        // EventMouse
    EVENT_MOUSE_UP = 32,          // EventMouse
    EVENT_MOUSE_WHEEL = 33,       // EventMouse
    EVENT_WINDOW_MOVE = 34,       // 8: x, y
    EVENT_SIZE = 37,              // 8: width, height
};

// Modifier mask bits.
enum : uint32_t {
    EVENT_MOD_ALT = 1,
    EVENT_MOD_CTRL = 2,
    EVENT_MOD_SHIFT = 4,
};

struct EventChar { // events 3 and 18
    uint32_t character;
    uint32_t flags; // 0x4000: repeat
    uint32_t modifiers;
};
struct EventKey { // events 25 and 26
    uint32_t key;
    uint32_t flags;
    uint32_t modifiers;
};
struct EventMouse { // events 28, 29, 31, 32 and 33
    uint32_t value; // button; 5 for moves; the signed wheel delta
    uint32_t flag;  // 1 for a double click
    float x;        // normalised: 0 left, 1 right
    float y;        // normalised: 0 bottom, 1 top
    uint32_t buttons;
    uint32_t modifiers;
};
struct EventPadAxes {
    uint32_t pad;
    float leftX, leftY, rightX, rightY, leftTrigger, rightTrigger;
};
struct EventPadButton {
    uint32_t pad;
    uint32_t bit; // bit number in the gamepad's button mask
};
struct EventImeValue { // events 19 and 22
    int32_t x;
    int32_t value;
    uint32_t flags;
};
static_assert(sizeof(EventMouse) == 24 && sizeof(EventPadAxes) == 28, "input payloads");

struct EventOsSize {
    int32_t width;
    int32_t height;
};

// The delivered state. Keys asserts "key < KEYS", buttons "button < BUTTONS".
bool EventOsIsKeyDown(unsigned key);
// The platform's toggle state (Caps Lock, key 5, only).
bool EventOsIsKeyToggled(unsigned key);
bool EventOsIsButtonDown(unsigned button);
void EventOsGetClientSize(EventOsSize* size);
void EventOsGetMousePos(float* x, float* y);
uint32_t EventOsGetModifiers();
uint32_t EventOsGetImeValue();
uint32_t EventOsGetImeFlags();
void EventOsSetImeState(uint32_t value, uint32_t flags);
// Starts relative mouse mode for as long as the button stays down (not in a replay);
// the button must be down and delivered.
void EventBeginMouseLook(unsigned button);
// Gives up the window's mouse capture that a held button keeps (not in a replay): the
// buttons still down are released by the next pump, as when the capture is lost. A
// delivered button must be down.
void EventReleaseButtonCapture(unsigned button);
