// ExeThread: named threads, their list, and the deadlock watchdog.
//
// Every thread of the program but the watchdog is made here and stays in one list
// from before it runs until its body has returned, so reports can walk all threads
// and shutdown can tell whether they have ended. A thread starts held at a gate and
// runs only once its record, with its system id, is linked, so even a body that
// returns at once is unlinked correctly and every listed thread can be signalled
// by a report. Each thread has its own alternate signal stack while its body runs,
// so a stack overflow on it is reported. Names are cut to 15 characters.
//
// The watchdog wakes every 5 s (a setting); while the report key chord is enabled
// (flags bit 0) and Ctrl, Alt, Shift, D and L are all held, each pass writes one
// "Check Deadlock" report over the thread list. SIGUSR1 asks it for the same report,
// so it can be triggered from a terminal. At exit, threads still alive after a 10-s
// grace period (a setting) are reported as "Deadlock on shutdown".
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

struct ExeThreadObj;
typedef ExeThreadObj* HExeThread;

struct ExeThreadRecord;
typedef unsigned (*ExeThreadProc)(ExeThreadRecord* thread);

constexpr unsigned EXE_THREAD_NAME_CHARS = 16; // 15 plus the terminator

// Owned by the thread list from creation until the body returns.
struct ExeThreadRecord {
    TLink link;
    ExeThreadProc proc;
    HExeThread handle;
    uintptr_t arg;
    uint32_t reserved; // -1
    char16_t name[EXE_THREAD_NAME_CHARS];
    uint32_t systemId; // the system's thread id; set before the record is linked
};

// The calling thread's kernel id (what a record's systemId holds); safe in a signal
// handler.
uint32_t ExeThreadCurrentSystemId();

// Starts proc(record) on a new thread; the handle belongs to the caller.
HExeThread ExeThreadCreate(ExeThreadProc proc, uintptr_t arg, const char16_t* name);
// Waits up to ms (OS_INFINITE: without limit); true once the thread has ended.
bool ExeThreadWait(HExeThread thread, uint32_t ms);
// Gives the handle up; a thread still running goes on by itself.
void ExeThreadClose(HExeThread thread);
// Waits without limit for the thread to end and closes the handle.
void ExeThreadWaitClose(HExeThread thread);
// Scheduling priority, best effort: a refused request changes nothing. While
// normal-only is set (test mains) every request keeps the normal class.
void ExeThreadSetHighestPriority(HExeThread thread);
// Above normal: the nice value below.
void ExeThreadSetAboveNormalPriority(HExeThread thread);
constexpr int EXE_THREAD_ABOVE_NORMAL_NICE = -5;
void ExeThreadSetNormalPriorityOnly(bool normalOnly);

// Calls proc for each listed thread under the list lock, in list order.
void ExeThreadForEach(void (*proc)(void* context, const ExeThreadRecord* thread), void* context);

// Watchdog flags: bit 0 enables the report key chord.
enum : uint32_t { EXE_DEADLOCK_FLAG_KEYS = 1 };
// Adds set, then removes clear; a nonzero set starts the watchdog when needed.
void ExeDeadlockSetFlags(uint32_t set, uint32_t clear);
uint32_t ExeDeadlockGetFlags();
// Exit step: stops the watchdog (waiting up to ms), waits the grace period for
// named threads to end and reports those that did not.
void ExeDeadlockShutdown(uint32_t ms);
// The reports note when they were written.
void ExeThreadNoteReportTime();
uint32_t ExeThreadGetReportTime();

// ---- settings and seams (tests shorten the durations) ---------------------------------
struct ExeThreadSettings {
    uint32_t watchdogPeriodMs; // 5,000
    uint32_t shutdownGraceMs;  // 10,000
};
// Null restores the defaults. A new period counts from the watchdog's next wait.
void ExeThreadSetSettings(const ExeThreadSettings* settings);

// The asynchronous key state the chord reads (Windows virtual-key codes); the
// default reads the window model's key state. Null restores it.
typedef bool (*ExeKeyStateProc)(uint32_t virtualKey);
void ExeDeadlockSetKeyStateProc(ExeKeyStateProc proc);
// Where the watchdog's reports go; null restores ErrReportDeadlock.
typedef void (*ExeDeadlockReportProc)(const TList<ExeThreadRecord>* threads, const ExeThreadRecord* deadlocked);
void ExeDeadlockSetReportProc(ExeDeadlockReportProc proc);
// Wakes the watchdog for one pass now (as its period would).
void ExeDeadlockWake();
// Passes the watchdog has finished since the process started.
uint32_t ExeDeadlockGetPasses();
