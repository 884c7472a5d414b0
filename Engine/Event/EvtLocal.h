// EvtLocal: the insides of the event module (only its own files and tests).
//
// EvtDispatch is the handler table, EvtQueue the locked byte queue of events,
// EvtTimerQueue the one-shot timers; EventContext ties them to a property context
// and to the loop's scheduling order.
#pragma once

#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtRec.h"

#include <atomic>
#include <cstdint>

struct PropContext;

// ---- handler table -----------------------------------------------------------------
struct EvtHandlerNode {
    uint32_t marker; // 1: the iteration marker of a running dispatch
    EventHandler handler;
    int priority;
    TLink link;
};

struct EvtDispatch {
    TList<EvtHandlerNode> m_handler[EVENTS];
};

void EvtDispatchInit(EvtDispatch* table);
void EvtDispatchDestroy(EvtDispatch* table);
void EvtDispatchRegister(EvtDispatch* table, unsigned id, EventHandler handler, int priority);
void EvtDispatchUnregister(EvtDispatch* table, unsigned id, EventHandler handler);
void EvtDispatchCall(EvtDispatch* table, uint32_t mode, unsigned id, uint32_t bytes, const void* data, uint32_t* out);

// ---- event queue -------------------------------------------------------------------
constexpr uint32_t EVT_NODE_BYTES = 8192;
constexpr uint16_t SOURCE_FLAG = 0x8000; // live bit of a queued event's id

struct QueueHdr {
    uint16_t id; // | SOURCE_FLAG when live
    uint16_t bytes;
};
static_assert(sizeof(QueueHdr) == 4, "queued event header");

struct EvtNode {
    TLink link;
    uint8_t* curr; // read position
    uint8_t* term; // write position
    uint32_t dataSize;
    uint8_t* data; // the bytes follow the node
};

enum : uint32_t {
    EVT_QUEUE_CLOSED = 1,
    EVT_QUEUE_LIVE = 2,
};

struct EvtQueue {
    uint32_t m_flags;
    TList<EvtNode> m_filled;
    TList<EvtNode> m_free;
    CritSect m_lock;
};

struct EvtQueueIter {
    EvtQueue* queue;
    TList<EvtNode> nodes;
};

void EvtQueueInit(EvtQueue* queue, bool live);
void EvtQueueDestroy(EvtQueue* queue);
void EvtQueueSetLive(EvtQueue* queue, bool live);
// 0 when the queue is closed (an event 6 was appended).
int EvtQueueAppend(EvtQueue* queue, unsigned id, uint32_t bytes, const void* data, uint32_t bytes2, const void* data2,
                   bool live);
int EvtQueuePostMsg(EvtQueue* queue, uintptr_t target, uint32_t messageId, unsigned count, const uint32_t* sizes,
                    const void* const* datas);
// Appends the complete records (record file format) at data, each with its own live
// bit, up to the first incomplete or invalid one; *bytes becomes the bytes consumed.
// 0 when an append failed (the queue was closed).
int EvtQueueAppendRecords(EvtQueue* queue, const void* data, uint32_t* bytes);
bool EvtQueueIsEmpty(EvtQueue* queue);
uint32_t EvtQueueByteCount(EvtQueue* queue);
// Batches: one lock to take everything queued; handlers run without the lock.
void EvtQueueTakeAll(EvtQueue* queue, EvtQueueIter* iter);
const void* EvtQueueNext(EvtQueueIter* iter, unsigned* id, uint32_t* bytes, bool* live);
void EvtQueuePushBack(EvtQueueIter* iter, unsigned id, uint32_t bytes, bool live);
void EvtQueueEnd(EvtQueueIter* iter);
// Capacity of the node an event of that payload lands in (tests).
uint32_t EvtQueueTailCapacity(EvtQueue* queue);
unsigned EvtQueueFilledNodes(EvtQueue* queue);

// ---- timers ------------------------------------------------------------------------
struct EvtTimer {
    EventHandler handler;
    uintptr_t argument;
    uint32_t start; // context ms when added
    TPriQLink prio; // priority = due (context ms)
};

struct EvtTimerQueue {
    TPriQ<EvtTimer> queue;
};

void EvtTimerInit(EvtTimerQueue* timers);
void EvtTimerDestroy(EvtTimerQueue* timers);
void EvtTimerQueueAdd(EvtTimerQueue* timers, uint32_t now, float seconds, EventHandler handler, uintptr_t argument);
void EvtTimerQueueRemove(EvtTimerQueue* timers, EventHandler handler, uintptr_t argument);
void EvtTimerFire(EvtTimerQueue* timers, uint32_t t);
bool EvtTimerEarliest(EvtTimerQueue* timers, uint32_t* due);

// ---- contexts ----------------------------------------------------------------------
struct EventContext {
    // Posting threads read the kind bits while the pumping thread sets its step bits.
    std::atomic<uint32_t> flags;
    PropContext* property;
    EvtDispatch handlers;
    EvtQueue input;
    EvtQueue stream;
    EvtTimerQueue timers;
    // scheduling element
    TLink schedLink;
    bool queued;
    uint32_t due;
    uint32_t sequence;
    uint32_t check[2];
    uint32_t maxWait;
    uint32_t lastStep;
    uint32_t beginTime;
    uint32_t contextTime;
    uint32_t startTime;
    // statistics
    uint64_t busyCurrent;
    uint64_t busyPrevious;
    uint32_t periodMs;
    uint32_t periodStart;
    uint32_t framesCurrent;
    uint32_t framesPrevious;
    float busyRatio;
    uint64_t frameStart; // counter at which the current frame began
    uint32_t mapId;
    uint32_t missionId; // the mission the game connects to (EventContextSetMission)
    CritSect lock; // the gate bits
    uint32_t* gateBits;
    uint32_t gateWords;
    uint32_t gateWaiting;
    bool gateBlocked; // replay stopped at the gate of gateWaiting
    unsigned ownerThread;
    // Replay and recording: the reader feeding the stream queue, the stream object
    // the recorder stream is flushed to each step, and the file recorder, which
    // records while recordFile is not empty.
    CEvtStreamReader* reader;
    CEvtStreamWriter* streamRecorder;
    EvtRec recorderStream;
    EvtRec fileRecorder;
    char16_t recordFile[260];
};

// The shared creation of every kind of context.
struct EvtCreateRecord {
    uint32_t flags;
    EventHandler initHandler;
    uint32_t initData;
    uint32_t mapId;
    EventHandler startHandler;
    uint32_t createBytes;
    const void* createData;
    CEvtStreamReader* streamReader;   // owned by the context from here on
    CEvtStreamWriter* streamRecorder; // owned by the context from here on
    const char16_t* recordFile;
};
EventContext* EvtContextCreate(const EvtCreateRecord* record);
// Makes a context due at t unless it is due earlier already (takes the event lock).
void EvtContextMakeDue(EventContext* context, uint32_t t);

// Tests: the context's scheduling state.
uint32_t EvtContextGetDue(EventContext* context);
unsigned EvtContextCount();

// ---- input events (EvtOs) ---------------------------------------------------------------
struct OsInputRecord;
// The interactive step's input: messages, records, gamepads, the quit message.
void EvtOsPump(EventContext* context);
// One input record into the events of the queue.
void EvtOsTranslate(EvtQueue* queue, const OsInputRecord* record);
void EvtOsPollGamepads(EvtQueue* queue);
// Every delivered event updates the key and button state.
void EvtOsTrack(unsigned id, uint32_t bytes, const void* data);
// EventBeginMouseLook for a given context.
void EvtOsBeginMouseLook(EventContext* context, unsigned button);
// EventReleaseButtonCapture for a given context.
void EvtOsReleaseButtonCapture(EventContext* context, unsigned button);
// Tests: forgets the translation and the delivered state.
void EvtOsResetForTests();
