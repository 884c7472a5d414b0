// DiagLocal: the diagnostic's insides, shared by its own files only.
#pragma once

#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsLock.h"
#include "Net/DiagLib/DiagLib.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct OsEvent;
struct ExeAddr;

// The report: narrow text, appended to under its lock by every thread of a run.
struct DiagReport {
    CritSect lock;
    std::string text;
};
void DiagReportInit(DiagReport* report);
void DiagReportDestroy(DiagReport* report);
void DiagAppend(DiagReport* report, const char* data, size_t bytes);
void DiagPrintf(DiagReport* report, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Carriage returns and NUL bytes dropped, every line feed CR LF.
std::string DiagToCrLf(const std::string& text);

// Runs a console program and appends its output (see the file's comment).
void DiagExecute(const char* commandLine, DiagReport* report, OsEvent* cancel);
// Appends "%s() failed %u\n%s": the call, the error and the system's text for it.
void DiagAppendFailure(DiagReport* report, const char* call, uint32_t error);
// Starts one of the diagnostic's threads; null with the last error set when it cannot.
HExeThread DiagThreadCreate(ExeThreadProc proc, uintptr_t arg, const char16_t* name);
// The readers' rule: read (which answers the bytes it stored, 0 or less at the end)
// is asked for blocks of up to 8,192 bytes; whole lines go to append, a full block
// without a line feed goes as it is, and what is left at the end goes last.
void DiagReadLines(int (*read)(void* source, char* dst, unsigned bytes), void* source,
                   void (*append)(void* sink, const char* data, size_t bytes), void* sink);

unsigned DiagWindowsClass(unsigned platform, unsigned major, unsigned minor);
const char* DiagTraceCommandForClass(unsigned windowsClass);
const char* DiagGetCommand(DiagCommandRow row);
const char* DiagGetTestText(unsigned test);
uint16_t DiagMapPort(uint16_t port);

// The probes (DiagProbe.cpp). Each appends its lines and returns when done or
// cancelled.
struct DiagRunState;
void DiagHttpProbe(DiagRunState* run, const char* target);
void DiagConnectProbe(DiagRunState* run, const char* target);
void DiagRouteTrace(DiagRunState* run, const char* target);
// Runs the graphics row with a new temporary file ("QVT" prefix), appends the file's
// contents (or the read error) and deletes it.
void DiagGraphicsReport(DiagRunState* run);

// One run of the tests: the shared state of the test thread and its helpers.
struct DiagRunState {
    DiagReport report;
    OsEvent* cancelEvent; // manual reset
    OsEvent* testEvent;   // auto reset, set by asynchronous completions
    volatile bool cancelled;
};
// Waits for the test event: up to 10,000 ms after start (the clock reading taken
// before the work was started, so a completion that comes before the wait begins
// cannot move the limit) with the cancel event, then (after a cancel or the time
// running out) cancel() and steps of 1,000 ms, cancelling again before each, until
// the test event is set.
void DiagWaitForTest(DiagRunState* run, void (*cancel)(void* context), void* context, uint32_t start);
// OsEventWaitAny with its time limit of ms after start measured on the platform's
// clock (ExeTimeGetMs), so tests that drive that clock decide when a wait runs out.
uint32_t DiagWaitEvents(unsigned count, OsEvent* const* events, uint32_t ms, uint32_t start);
// Looks a name up with the port; the addresses (none when it failed) go to addrs.
unsigned DiagLookup(DiagRunState* run, const char* name, uint16_t port, ExeAddr* addrs, unsigned maxAddrs);
