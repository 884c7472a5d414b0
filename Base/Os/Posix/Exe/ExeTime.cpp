// ExeTime: millisecond clock with a start offset, real time and the interval
// clock, over one replaceable clock source.
//
// The offset is computed without a lock: every first reading yields a valid odd
// offset, so two threads racing on the first reading store equally valid values
// and 0 (not yet computed) is never stored. The start-up table computes it before
// any thread exists anyway.
#include "Base/Os/Posix/Exe/ExeTime.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <atomic>
#include <cerrno>
#include <time.h>

namespace {

// Seconds from 1601-01-01 to 1970-01-01, in 100-ns units.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

uint32_t SystemTickMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

uint64_t SystemFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochAsFileTime + (uint64_t)ts.tv_sec * 10000000u + (uint64_t)ts.tv_nsec / 100u;
}

bool SystemCounter(uint64_t* counter) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *counter = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
    return true;
}

bool SystemFrequency(uint64_t* perSec) {
    *perSec = 1000000000u;
    return true;
}

constexpr ExeClockSource kSystemSource = {SystemTickMs, SystemFileTime, SystemCounter, SystemFrequency};

std::atomic<const ExeClockSource*> s_source{&kSystemSource};
std::atomic<uint32_t> s_offset{0};
std::atomic<void (*)(uint64_t)> s_sleepUntil{nullptr};

const ExeClockSource* Source() {
    return s_source.load(std::memory_order_acquire);
}

uint64_t ReadCounter() {
    uint64_t counter = 0;
    bool result = Source()->getCounter(&counter);
    ASSERT(result);
    return counter;
}

} // namespace

uint32_t ExeTimeOffsetFor(uint32_t t) {
    // v keeps the low 16 bits of t, sets bits 16 to 30 and takes bit 31 from the
    // inverse of bit 7 of t: the clock starts within 65,536 ms of 0x80000000 or of
    // 0x00000000, chosen by the first reading.
    uint32_t m = ~(t << 24);
    uint32_t v = (((m ^ t) & 0xFFFF) ^ m) | 0x7FFF0000u;
    return (v - t) | 1;
}

void ExeTimeInit() {
    if (s_offset.load(std::memory_order_relaxed) == 0)
        s_offset.store(ExeTimeOffsetFor(Source()->getTickMs()), std::memory_order_relaxed);
}

uint32_t ExeTimeGetMs() {
    uint32_t offset = s_offset.load(std::memory_order_relaxed);
    uint32_t tick = Source()->getTickMs();
    if (offset == 0) {
        offset = ExeTimeOffsetFor(tick);
        s_offset.store(offset, std::memory_order_relaxed);
    }
    return tick + offset;
}

uint64_t ExeTimeGetFileTime() {
    return Source()->getFileTime();
}

void ExeIntervalStart(ExeIntervalClock* clock) {
    uint64_t frequency = 0;
    bool result = Source()->getFrequency(&frequency);
    ASSERT(result);
    // A zero frequency would divide by zero on every read.
    ASSERT(frequency);
    clock->frequency = frequency ? frequency : 1;
    clock->baseCounter = ReadCounter();
    clock->baseMs = clock->last = ExeTimeGetMs();
}

uint32_t ExeIntervalRead(ExeIntervalClock* clock) {
    uint64_t counter = ReadCounter();
    uint32_t now = ExeTimeGetMs();
    uint32_t elapsed = (uint32_t)((counter - clock->baseCounter) * 1000u / clock->frequency);
    uint32_t drift = now - clock->baseMs;

    if (elapsed - drift <= 100 || drift - elapsed <= 100) {
        uint32_t result = clock->baseMs + elapsed;
        clock->last = result;
        // Keep the base within a second or so of now: the 64-bit product above
        // then never overflows.
        if (elapsed > 1000 && drift > 1000) {
            clock->baseCounter += clock->frequency;
            clock->baseMs += 1000;
        }
        return result;
    }

    // The two clocks disagree by more than 100 ms: follow the millisecond clock,
    // but never step back behind a result already handed out.
    uint32_t result = now;
    if (clock->last - now < 0x7FFFFFFFu)
        result = clock->last;
    clock->baseCounter = counter;
    clock->baseMs = clock->last = result;
    return result;
}

void ExeTimeSetClockSource(const ExeClockSource* source) {
    s_source.store(source ? source : &kSystemSource, std::memory_order_release);
}

void ExeTimeSetSleepUntil(void (*proc)(uint64_t deadline)) {
    s_sleepUntil.store(proc, std::memory_order_release);
}

bool ExeTimeHasSleepUntil() {
    return s_sleepUntil.load(std::memory_order_acquire) != nullptr;
}

void ExeSleepUntilCounter(uint64_t deadline) {
    const ExeClockSource* source = Source();
    if (source == &kSystemSource) {
        // The counter is CLOCK_MONOTONIC in nanoseconds.
        timespec ts = {(time_t)(deadline / 1000000000u), (long)(deadline % 1000000000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        return;
    }
    if (void (*proc)(uint64_t) = s_sleepUntil.load(std::memory_order_acquire)) {
        proc(deadline);
        return;
    }
    uint64_t now = ReadCounter(), frequency = 1;
    source->getFrequency(&frequency);
    if (deadline > now && frequency) {
        uint64_t ms = ((deadline - now) * 1000 + frequency - 1) / frequency;
        timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
}

void ExeTimeResetOffset() {
    s_offset.store(0, std::memory_order_relaxed);
}
