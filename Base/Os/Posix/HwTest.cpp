// HwTest: the hardware self-test (see HwTest.h for what it checks and guarantees).
#include "Base/Os/Posix/HwTest.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/HwTestLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/Dialog/PlatDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// Spends a per-frame time budget on repeatable integer and floating-point work over a 4 MiB buffer
// and compares the results with a table of known answers. HwTestRun turns the budget into a number
// of steps from the speed measured so far, and each step fills or checks one block. A cycle fills
// the blocks, then checks them pass after pass, each pass working on what the last one left in
// memory. A mismatch is remembered, so later runs return 0 until HwTestReset. The state is static
// and has no lock, so calls must not overlap.
const uint32_t g_hwTestExpected[HW_TEST_PASSES] = {
#include "Base/Os/Posix/HwTestTable.inc"
};

namespace {

constexpr size_t kBufferBytes = (size_t)HW_TEST_BLOCKS * HW_TEST_BLOCK_ELEMENTS * sizeof(double);
static_assert(kBufferBytes == 0x400000, "the self-test buffer is 4 MiB");

double* s_buffer;
bool s_unavailable;
uint32_t s_block;
uint32_t s_pass = 0xFFFFFFFF; // refill first
// Running state of each block, carried from one pass into the next. Blocks start with equal
// contents and state 0, so one expected value per pass serves them all.
uint32_t s_states[HW_TEST_BLOCKS];
bool s_failed;
uint32_t s_totalUnits;
uint32_t s_totalMs;
char s_caption[256] = "The application";
HwTestExitHook s_exitHook;
HwTestStopProc s_stopProc;
bool s_budgetClampLogged;

// The upper 32 bits of the double's bit pattern.
uint32_t Hi(double x) {
    // Copying the bytes avoids the aliasing rules a pointer cast would break; 1.0 gives
    // 0x3FF00000.
    uint64_t bits;
    memcpy(&bits, &x, sizeof(bits));
    return (uint32_t)(bits >> 32);
}

void ReleaseBuffer() {
    if (s_buffer)
        munmap(s_buffer, kBufferBytes);
    s_buffer = nullptr;
}

void Step() {
    double* block = s_buffer + (size_t)s_block * HW_TEST_BLOCK_ELEMENTS;
    // True at the start (0xFFFFFFFF) and again after the last pass, so the buffer is refilled and
    // the cycle repeats.
    if (s_pass >= HW_TEST_PASSES) {
        HwTestFillBlock(block);
        if (++s_block == HW_TEST_BLOCKS) {
            s_block = 0;
            s_pass = 0;
            // The expected values assume state 0 at pass 0, so the states restart together with
            // the contents.
            memset(s_states, 0, sizeof(s_states));
        }
        return;
    }
    uint32_t state = HwTestCheckBlock(block, s_states[s_block]);
    s_states[s_block] = state;
    // On a mismatch the block and pass stay where they are, so HwTestGetState shows where it
    // failed.
    if (state != g_hwTestExpected[s_pass]) {
        s_failed = true;
        return;
    }
    if (++s_block == HW_TEST_BLOCKS) {
        s_block = 0;
        ++s_pass;
    }
}

} // namespace

void HwTestFillBlock(double* block) {
    // Values run from 1.0 at index 0 up to the element count, so no divisor starts at zero.
    for (uint32_t i = HW_TEST_BLOCK_ELEMENTS; i-- > 0;)
        block[i] = i + 1.0;
}

uint32_t HwTestCheckBlock(double* e, uint32_t s) {
    // Works as an index mask only while the element count is a power of two.
    const uint32_t mask = HW_TEST_BLOCK_ELEMENTS - 1;
    for (unsigned round = 0; round < 1024; ++round) {
        // All four indices are drawn from the old contents before any store, so a wrong bit read
        // from memory alters the state and with it the later indices.
        s += 0x10293841;
        uint32_t a = s & mask;
        s *= Hi(e[a]);
        uint32_t b = s & mask;
        s ^= Hi(e[b]);
        uint32_t c = s & mask;
        s -= Hi(e[c]);
        uint32_t d = s & mask;
        // The indices may coincide: each store is seen by the reads after it.
        e[a] = e[a] + e[b];
        e[b] = e[b] + e[c];
        e[c] = e[c] + e[c];
        e[d] = e[d] + e[a];
        double r = (e[a] * e[b]) / (e[a] + e[b] + e[c] + e[d]);
        // Keeps stored values from growing without bound. The factor is a power of two, so scaling
        // adds no rounding: 2^40 becomes 2^24 in one turn.
        while (r > 4294967295.0)
            r *= 1.0 / 65536.0;
        e[d] = r;
    }
    return s;
}

uint32_t HwTestStepsFor(uint32_t totalUnits, uint32_t totalMs, uint32_t budgetMs) {
    uint64_t steps = HW_TEST_MIN_STEPS;
    if (budgetMs > HW_TEST_MAX_BUDGET_MS)
        budgetMs = HW_TEST_MAX_BUDGET_MS;
    // Units per millisecond so far times the budget: 3000 units in 100 ms with a budget of 2 ms
    // give 60 steps, before the limits below. With no time measured yet the minimum stands.
    if (totalMs)
        steps = (uint64_t)totalUnits * budgetMs / totalMs;
    if (steps < HW_TEST_MIN_STEPS)
        steps = HW_TEST_MIN_STEPS;
    return steps > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)steps;
}

void HwTestAddTotals(uint32_t* totalUnits, uint32_t* totalMs, uint32_t steps, uint32_t ms) {
    // An unsigned sum smaller than its operand has wrapped: 0xFFFFFFF0 + 0x20 gives 0x10. Both
    // totals restart together, since only their ratio matters.
    if (*totalUnits + steps < *totalUnits || *totalMs + ms < *totalMs) {
        *totalUnits = 0;
        *totalMs = 0;
    }
    *totalUnits += steps;
    *totalMs += ms;
}

int HwTestRun(uint32_t budgetMs) {
    if (!s_buffer && !s_unavailable) {
        void* memory = mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            // No memory to test with says nothing about the hardware: the test stays off.
            s_unavailable = true;
            LogMsgAnsi(LOG_ERROR, "HwTest: no memory for the self-test buffer");
        } else {
            s_buffer = (double*)memory;
            s_block = 0;
            s_pass = 0xFFFFFFFF;
            atexit(ReleaseBuffer);
        }
    }
    if (s_failed)
        return 0;
    if (!s_buffer)
        return 1;
    if (budgetMs > HW_TEST_MAX_BUDGET_MS && !s_budgetClampLogged) {
        s_budgetClampLogged = true;
        LogMsgAnsi(LOG_ERROR, "HwTest: budget of %u ms a frame taken as %u ms", budgetMs, HW_TEST_MAX_BUDGET_MS);
    }
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    uint32_t start = ExeIntervalRead(&clock);
    uint32_t steps = HwTestStepsFor(s_totalUnits, s_totalMs, budgetMs);
    uint32_t done = 0;
    // The stop procedure is asked before every step, so a run may do fewer steps than planned,
    // even none; only those done are counted.
    while (done < steps && !s_failed && !(s_stopProc && s_stopProc())) {
        Step();
        ++done;
    }
    HwTestAddTotals(&s_totalUnits, &s_totalMs, done, ExeIntervalRead(&clock) - start);
    return s_failed ? 0 : 1;
}

void HwTestSetStopProc(HwTestStopProc proc) {
    s_stopProc = proc;
}

void HwTestSetCaption(const char* text) {
    if (!text)
        return;
    snprintf(s_caption, sizeof(s_caption), "%s", text);
}

void HwTestFail() {
    char message[512];
    // A full caption of 255 characters still fits with the text.
    snprintf(message, sizeof(message),
             "%s detected a possible hardware malfunction. This may be due to a faulty or overheating processor or "
             "memory chip. The application will now terminate.",
             s_caption);
    PlatDialogMessageBox(s_caption, message, PLAT_MB_OK | PLAT_MB_TASKMODAL);
    MemSetNoLeakReport();
    if (s_exitHook)
        s_exitHook();
    // Skips the at-exit routines, ReleaseBuffer among them; reached only if the hook returns.
    _exit(1);
}

// ---- test seams ----------------------------------------------------------------------
void HwTestGetState(HwTestState* state) {
    state->block = s_block;
    state->pass = s_pass;
    state->failed = s_failed;
    state->totalUnits = s_totalUnits;
    state->totalMs = s_totalMs;
}

double* HwTestGetBuffer() {
    return s_buffer;
}

void HwTestReset() {
    s_block = 0;
    // Checks have overwritten the blocks, so a refill must come first. The buffer itself is kept.
    s_pass = 0xFFFFFFFF;
    memset(s_states, 0, sizeof(s_states));
    s_failed = false;
    s_totalUnits = 0;
    s_totalMs = 0;
    s_budgetClampLogged = false;
}

void HwTestSetExitHook(HwTestExitHook hook) {
    s_exitHook = hook;
}
