// OsTime: calendar fields of the system's 64-bit file time, the compact packed
// dates that servers send, the user's clock format and the performance counter.
//
// Guarantees: UTC calendar fields come from our own civil-date arithmetic (the
// proleptic Gregorian calendar from 1601 on, valid over the whole 64-bit range),
// never from the C library, so they are the same on every machine. Local time
// goes through the system's time-zone rules. The clock format is read from the
// user's locale without touching the process locale (numbers stay in the C
// locale). The counter reads the platform layer's injectable clock source.
#pragma once

#include <cstdint>

// 1900-01-01 00:00 UTC as a file time (100-ns units since 1601-01-01).
constexpr uint64_t OS_TIME_1900 = 94354848000000000ull;

struct OsTimeDesc {
    uint32_t year;
    uint32_t month;     // 1-12
    uint32_t day;       // 1-31
    uint32_t dayOfWeek; // 0 Sunday .. 6 Saturday
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

enum : uint32_t {
    OS_CLOCK_24HOUR = 1,    // the user's time format uses a 24-hour clock
    OS_CLOCK_AMPM = 2,      // an AM/PM marker is shown
    OS_CLOCK_TWODIGITS = 4, // hours are shown with two digits
};

// A packed date: bits 0-15 days since 1900-01-01, bits 16-31 minutes since midnight.
uint64_t OsTimeFromPacked(uint32_t packed);
// Calendar fields of the UTC time; asserts "desc".
void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc);
// Calendar fields after conversion to the user's local time.
void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc);

// Clock-format flags (OS_CLOCK_*) of the user's time format.
uint32_t OsTimeGetClockFormat();
// The same rule applied to a time format in the Windows pattern letters
// (H, HH, h, hh, tt; at most 80 characters are looked at).
uint32_t OsTimeClockFormatFromPattern(const char16_t* pattern);
// Rewrites a POSIX time format (nl_langinfo T_FMT) into the Windows pattern
// letters: %T, %R and %r are expanded first (%r into ampmFormat, or "%I:%M:%S %p"
// when that is null or empty), then %H -> HH, %k -> H, %I and %OI -> hh,
// %l -> h, %p -> tt; every other conversion and all literal text are dropped.
// Always terminates dst (dstChars >= 1).
void OsTimePatternFromPosix(const char* posixFormat, const char* ampmFormat, char16_t* dst, unsigned dstChars);

// The performance counter and conversions of counter differences.
uint64_t OsTimeGetCounter();
uint64_t OsTimeCounterToMs(uint64_t counter);
// Microseconds, truncated to 32 bits (about 71 minutes at most).
uint32_t OsTimeCounterToUs(uint64_t counter);
