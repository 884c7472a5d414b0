// HwTest: the hardware self-test that the option "stress" turns on.
//
// A floating-point and memory stress computation over a 4 MiB buffer (8 blocks of
// 65,536 doubles), checked pass by pass against a table of expected mixing states. The
// table was produced by the same computation in double precision under the project's
// floating-point flags (no contraction, SSE2 arithmetic), so a sound machine always
// reaches it; a mismatch means the processor or the memory got a result wrong.
//
// Guarantees: each call does a bounded amount of work, scaled from the measured cost
// of earlier calls to the caller's budget in milliseconds, never fewer than 10 steps;
// a budget above HW_TEST_MAX_BUDGET_MS is taken as that bound (logged once), so one
// call never holds its frame for long; once the stop procedure reports a pending
// quit, a call does no further step. Once a check fails the test stays failed. Call
// from one thread only.
#pragma once

#include <cstdint>

// The largest budget of one call, in milliseconds.
constexpr uint32_t HW_TEST_MAX_BUDGET_MS = 1000;

// One slice of the self-test within about budgetMs: 1 while no check has failed, 0 once
// one has.
int HwTestRun(uint32_t budgetMs);
// Asked before every step: true ends the call's work at once (a quit is pending).
// Null (the default) never stops.
typedef bool (*HwTestStopProc)();
void HwTestSetStopProc(HwTestStopProc proc);
// The caption of the malfunction message (narrow, UTF-8; at most 255 characters are
// kept). Starts as "The application".
void HwTestSetCaption(const char* text);
// Shows the malfunction message, switches the leak report off and ends the process with
// exit code 1.
[[noreturn]] void HwTestFail();

// ---- test seams ----------------------------------------------------------------------
struct HwTestState {
    uint32_t block; // 0 to 7
    uint32_t pass;  // 0 to 1,023; 1,024 and above: the buffer is refilled next
    bool failed;
    uint32_t totalUnits;
    uint32_t totalMs;
};
void HwTestGetState(HwTestState* state);
// The buffer (8 x 65,536 doubles), null before the first HwTestRun.
double* HwTestGetBuffer();
// Starts over: not failed, the buffer refilled on the next step, the totals cleared.
void HwTestReset();
// Called just before HwTestFail ends the process.
typedef void (*HwTestExitHook)();
void HwTestSetExitHook(HwTestExitHook hook);
