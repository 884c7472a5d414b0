// MsgPerf: the message layer's traffic counters (bytes received and sent) and their
// rates over the last four seconds.
//
// Guarantees: no added byte is ever lost, whatever the number of adding threads: a
// counter's running total is one atomic word that only grows (modulo 2^32). The
// eight slots only remember when a 512 ms period began and what the total was at its
// end; the slot in use reads the running total. Rates are formed in 64 bits and
// saturate at the 32-bit maximum. Periods are compared by 32-bit difference, so the
// wrap of the millisecond tick changes nothing.
#include "Net/Msg/Msg.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Time.h"

#include <atomic>

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

constexpr uint32_t kSlots = 8;
constexpr uint32_t kPeriodMask = ~(uint32_t)511; // 512 ms periods
constexpr uint32_t kWindowMs = 4096;

struct PerfTable {
    std::atomic<uint32_t> current;          // slot of the running period
    std::atomic<uint32_t> total;            // every byte ever added, modulo 2^32
    std::atomic<uint32_t> slotTime[kSlots]; // start of each slot's period
    uint32_t slotTotal[kSlots];             // total at the end of each closed period (under the lock)
    bool slotOpened[kSlots];                // the slot has covered a period (under the lock)
};

PerfTable s_tables[MSG_PERF_COUNTERS];
CritSect s_lock;
std::atomic<bool> s_lockExists;

class PerfLock {
public:
    PerfLock() : m_held(s_lockExists.load(std::memory_order_acquire)) {
        if (m_held)
            CritSectEnter(&s_lock);
    }
    ~PerfLock() {
        if (m_held)
            CritSectLeave(&s_lock);
    }
    PerfLock(const PerfLock&) = delete;
    PerfLock& operator=(const PerfLock&) = delete;

private:
    bool m_held;
};

uint32_t NowPeriod() {
    return TimeGetMs() & kPeriodMask;
}

// Counting starts with slot 0 open at the current period; the other slots have
// never covered a period and take no part in rates until they do.
void ResetTables() {
    const uint32_t now = NowPeriod();
    for (PerfTable& table : s_tables) {
        table.current.store(0, std::memory_order_relaxed);
        table.total.store(0, std::memory_order_relaxed);
        for (uint32_t i = 0; i < kSlots; ++i) {
            table.slotTime[i].store(now, std::memory_order_relaxed);
            table.slotTotal[i] = 0;
            table.slotOpened[i] = i == 0;
        }
    }
}

} // namespace

void MsgPerfAdd(uint32_t counter, uint32_t bytes) {
    ASSERT(counter < arrsize(s_tables));
    if (counter >= arrsize(s_tables))
        return;
    PerfTable* table = &s_tables[counter];
    const uint32_t now = NowPeriod();

    uint32_t current = table->current.load(std::memory_order_acquire);
    if (table->slotTime[current].load(std::memory_order_acquire) != now) {
        PerfLock lock;
        // Another thread may have opened the period meanwhile.
        current = table->current.load(std::memory_order_acquire);
        if (table->slotTime[current].load(std::memory_order_acquire) != now) {
            const uint32_t next = (current + 1) % kSlots;
            // The closing period ends with everything added so far; an add racing
            // with the switch counts in the new period, never nowhere.
            table->slotTotal[current] = table->total.load(std::memory_order_acquire);
            table->slotOpened[next] = true;
            table->slotTime[next].store(now, std::memory_order_release);
            table->current.store(next, std::memory_order_release);
        }
    }
    table->total.fetch_add(bytes, std::memory_order_acq_rel);
}

uint32_t MsgPerfGetCounter(uint32_t counter) {
    ASSERT(counter < arrsize(s_tables));
    if (counter >= arrsize(s_tables))
        return 0;
    PerfTable* table = &s_tables[counter];
    const uint32_t now = NowPeriod();

    PerfLock lock;
    const uint32_t current = table->current.load(std::memory_order_acquire);
    const uint32_t total = table->total.load(std::memory_order_acquire);
    // From the oldest slot towards the running one: the first period that began
    // within the window gives the rate.
    for (uint32_t step = 1; step < kSlots; ++step) {
        const uint32_t slot = (current + step) % kSlots;
        if (!table->slotOpened[slot])
            continue;
        const uint32_t age = now - table->slotTime[slot].load(std::memory_order_relaxed);
        if (age > kWindowMs)
            continue;
        if (!age)
            return 0;
        // The difference is taken modulo 2^32 like the totals; the product would
        // not fit 32 bits once a few megabytes pass within the window.
        const uint64_t bytes = (uint32_t)(total - table->slotTotal[slot]);
        const uint64_t rate = bytes * 1000 / age;
        return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)rate;
    }
    return 0;
}

uint32_t MsgPerfGetTotal(uint32_t counter) {
    ASSERT(counter < arrsize(s_tables));
    return counter < arrsize(s_tables) ? s_tables[counter].total.load(std::memory_order_acquire) : 0;
}

void MsgPerfReset() {
    PerfLock lock;
    ResetTables();
}

void MsgPerfStartup() {
    if (s_lockExists.load(std::memory_order_acquire))
        return;
    CritSectInit(&s_lock);
    ResetTables();
    s_lockExists.store(true, std::memory_order_release);
}

void MsgPerfShutdown() {
    if (s_lockExists.exchange(false, std::memory_order_acq_rel))
        CritSectDestroy(&s_lock);
}
