// Time: slot 1's time state, the process-wide time mode and the conversions.
//
// A time state belongs to its property context and to the thread that runs it; the
// mode is one word written by the event layer.
#include "Base/Rtl/Time.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"

#include <atomic>

namespace {

// Only MODE_CONTEXT is compared against, so the other two values act alike in the getters.
enum : uint32_t { MODE_LOAD = 0, MODE_CONTEXT = 1, MODE_PLATFORM = 2 };

// Relaxed order is enough: the word publishes no other data, since the time state is reached
// through its property slot.
std::atomic<uint32_t> s_mode{MODE_LOAD};

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr uint64_t kUnitsPerMinute = 600000000;

void* TimeCreate() {
    // The zero fill matters: a realTime of 0 is what lets TimeSetContext accept its one write.
    return MEM_ALLOC(sizeof(TimeContext), MEM_FLAG_ZERO);
}

void TimeDestroy(void* state) {
    MemFree(state);
}

// The context's time state when the getters are to read it.
TimeContext* GetModeContext() {
    if (s_mode.load(std::memory_order_relaxed) != MODE_CONTEXT)
        return nullptr;
    TimeContext* context = (TimeContext*)PropContextGetSlot(PROP_SLOT_TIME);
    // With no state in the slot, null sends the getters to the platform clock even in context
    // mode.
    if (context)
        ASSERT(context->realTime);
    return context;
}

} // namespace

void TimeStartup() {
    PropSetCreateProc(PROP_SLOT_TIME, TimeCreate);
    PropSetDestroyProc(PROP_SLOT_TIME, TimeDestroy);
}

uint32_t TimeGetMs() {
    if (TimeContext* context = GetModeContext())
        return context->tick;
    return ExeTimeGetMs();
}

uint32_t TimeGetPlatformMs() {
    return ExeTimeGetMs();
}

uint64_t TimeGetFileTime() {
    if (TimeContext* context = GetModeContext())
        return context->realTime;
    return ExeTimeGetFileTime();
}

uint32_t TimeGetSeconds() {
    return TimeToSeconds(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    // The epoch is a whole number of minutes, so it can be subtracted after the division.
    return (uint32_t)(TimeGetFileTime() / kUnitsPerMinute) - TIME_EPOCH_2001_MINUTES;
}

uint64_t TimeFromSeconds(uint32_t seconds) {
    // Widened first, as a 32-bit product would overflow from 430 seconds on.
    return (uint64_t)seconds * kUnitsPerSecond + TIME_EPOCH_2001;
}

uint32_t TimeToSeconds(uint64_t realTime) {
    // Part seconds are dropped. The subtraction is unsigned, so realTime must not lie before 2001.
    return (uint32_t)((realTime - TIME_EPOCH_2001) / kUnitsPerSecond);
}

void TimeSplitInterval(uint32_t seconds, TimeInterval* interval) {
    static const struct {
        uint32_t unit;
        uint32_t threshold;
    } s_units[] = {
        {TIME_UNIT_YEARS, 31556926}, {TIME_UNIT_MONTHS, 2629744}, {TIME_UNIT_WEEKS, 604800},
        {TIME_UNIT_DAYS, 86400},     {TIME_UNIT_HOURS, 3600},     {TIME_UNIT_MINUTES, 60},
    };
    // Rows run from largest to smallest and the first that fits wins, the rest being dropped:
    // 90000 seconds skips years, months and weeks and gives 1 day.
    for (const auto& row : s_units) {
        if (seconds >= row.threshold) {
            *interval = {row.unit, seconds / row.threshold};
            return;
        }
    }
    *interval = {TIME_UNIT_SECONDS, seconds};
}

void TimeUseContext() {
    s_mode.store(MODE_CONTEXT, std::memory_order_relaxed);
}

void TimeUsePlatform() {
    s_mode.store(MODE_PLATFORM, std::memory_order_relaxed);
}

void TimeSetContext(uint64_t realTime, uint32_t tick) {
    TimeContext* context = (TimeContext*)PropContextGetSlot(PROP_SLOT_TIME);
    ASSERT(context);
    ASSERT(realTime);
    if (!context || !realTime)
        return;
    ASSERT(!context->realTime);
    // A later call leaves the running clock as it is; from here only TimeAdvance moves it.
    if (context->realTime)
        return;
    context->realTime = realTime;
    context->tick = tick;
}

uint32_t TimeAdvance(uint32_t milliseconds) {
    TimeContext* context = (TimeContext*)PropContextGetSlot(PROP_SLOT_TIME);
    ASSERT(context);
    if (!context)
        return 0;
    ASSERT(context->realTime);
    context->tick += milliseconds;
    // One millisecond is 10000 units. The cast keeps the product from overflowing at 429497 ms and
    // above; tick may wrap, while realTime carries on.
    context->realTime += (uint64_t)milliseconds * 10000u;
    return context->tick;
}
