// ConstTime: dates, clock times, durations and elapsed times as coded strings.
//
// Every result is a scratch coded string of the current text context (valid until
// TextRecycleBuffers). Times are 64-bit file times (100-ns units since 1601).
#pragma once

#include "Base/Rtl/Time.h"
#include "Game/Const/Const.h"

#include <cstdint>

enum : uint32_t {
    CONST_TIME_CLOCK_24 = 1,        // 24-hour clock
    CONST_TIME_CLOCK_AMPM = 2,      // show AM or PM (not with CONST_TIME_CLOCK_24)
    CONST_TIME_CLOCK_TWODIGITS = 4, // hours with two digits
    CONST_TIME_CLOCK_UTC = 8,       // universal time instead of local time
};

// "<day of week>, <day> <month> <year>" in local time.
const char16_t* ConstTimeFormatDate(uint64_t fileTime);
// Day, month and year as numbers in local time; form selects the second layout.
const char16_t* ConstTimeFormatDateNumeric(uint64_t fileTime, bool form);
// [hh:]mm:ss of a number of seconds.
const char16_t* ConstTimeFormatDuration(uint32_t seconds);
// An elapsed time in one unit (TIME_UNIT_*).
struct ConstTimeSimpleElapsed {
    uint32_t timeUnit;
    uint32_t count;
};

// "<count> <unit>".
const char16_t* ConstTimeFormatElapsed(ConstTimeSimpleElapsed simpleElapsedDesc);
// The same for a number of seconds in its largest whole unit.
const char16_t* ConstTimeFormatElapsedSince(uint32_t seconds);
// "<hours> h <minutes> min" of a number of seconds.
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds);
// The name of month 1..12; form selects the second form of the name.
const char16_t* ConstTimeGetMonthName(unsigned month, bool form);
// The clock time with CONST_TIME_CLOCK_* flags.
const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags);
