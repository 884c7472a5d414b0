// OsTime: civil-date arithmetic over file times, packed dates, the user's clock
// format and the performance counter.
//
// The UTC conversion counts days in 400-year eras (146,097 days each) from
// 0000-03-01, so leap years need no table and no C-library call; it is exact for
// every 64-bit file time. The clock format is taken from the user's locale through
// newlocale/nl_langinfo_l, which leaves the process locale (and so the number
// formatting of the whole program) untouched.
#include "Base/Os/Posix/OsTime.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"

#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr uint64_t kTicksPerDay = 1440 * kTicksPerMinute;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kSecondsTo1970 = 11644473600ll;
// Days from 0000-03-01 (the start of the civil era count) to 1601-01-01.
constexpr int64_t kDaysFromEraStartTo1601 = 584694;
constexpr unsigned kMaxPatternChars = 80;

static_assert(OS_TIME_1900 == 109207ull * kTicksPerDay, "1900-01-01 is day 109,207 after 1601-01-01");

// Year, month and day of a day count since 1601-01-01 (proleptic Gregorian).
void CivilFromDays(uint64_t days1601, uint32_t* year, uint32_t* month, uint32_t* day) {
    uint64_t z = days1601 + kDaysFromEraStartTo1601;
    uint64_t era = z / 146097;
    uint64_t doe = z - era * 146097;                                      // [0, 146096]
    uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
    uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365], from March
    uint64_t mp = (5 * doy + 2) / 153;                                    // [0, 11], March = 0
    *day = (uint32_t)(doy - (153 * mp + 2) / 5 + 1);
    *month = (uint32_t)(mp < 10 ? mp + 3 : mp - 9);
    *year = (uint32_t)(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// Appends a Windows pattern token, separated by a space so that neighbouring
// tokens never join into a different one ("h" and "H" into "hH").
void AppendToken(char16_t* dst, unsigned dstChars, unsigned* length, const char* token) {
    if (*length && *length + 1 < dstChars)
        dst[(*length)++] = u' ';
    for (; *token && *length + 1 < dstChars; ++token)
        dst[(*length)++] = (char16_t)*token;
    dst[*length] = 0;
}

void ConvertPosix(const char* format, const char* ampmFormat, char16_t* dst, unsigned dstChars, unsigned* length,
                  unsigned depth) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue; // literal text sets no flag
        ++p;
        // glibc flags and field widths, then the E and O modifiers.
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == 'E' || *p == 'O')
            ++p;
        if (!*p)
            break;
        switch (*p) {
            case 'T':
                ConvertPosix("%H:%M:%S", nullptr, dst, dstChars, length, depth + 1);
                break;
            case 'R':
                ConvertPosix("%H:%M", nullptr, dst, dstChars, length, depth + 1);
                break;
            case 'r':
                // A locale whose AM/PM format refers to %r again would recurse forever.
                if (depth == 0 && ampmFormat && *ampmFormat)
                    ConvertPosix(ampmFormat, nullptr, dst, dstChars, length, depth + 1);
                else
                    ConvertPosix("%I:%M:%S %p", nullptr, dst, dstChars, length, depth + 1);
                break;
            case 'H':
                AppendToken(dst, dstChars, length, "HH");
                break;
            case 'k':
                AppendToken(dst, dstChars, length, "H");
                break;
            case 'I':
                AppendToken(dst, dstChars, length, "hh");
                break;
            case 'l':
                AppendToken(dst, dstChars, length, "h");
                break;
            case 'p':
            case 'P':
                AppendToken(dst, dstChars, length, "tt");
                break;
            default:
                break; // minutes, seconds and everything else carry no flag
        }
    }
}

} // namespace

uint64_t OsTimeFromPacked(uint32_t packed) {
    return (uint64_t)(packed & 0xFFFF) * kTicksPerDay + (uint64_t)(packed >> 16) * kTicksPerMinute + OS_TIME_1900;
}

void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    if (!desc)
        return;
    uint64_t days = fileTime / kTicksPerDay;
    uint64_t seconds = (fileTime % kTicksPerDay) / kTicksPerSecond;
    CivilFromDays(days, &desc->year, &desc->month, &desc->day);
    desc->dayOfWeek = (uint32_t)((days + 1) % 7); // 1601-01-01 was a Monday
    desc->hour = (uint32_t)(seconds / 3600);
    desc->minute = (uint32_t)(seconds / 60 % 60);
    desc->second = (uint32_t)(seconds % 60);
}

void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    if (!desc)
        return;
    time_t t = (time_t)((int64_t)(fileTime / kTicksPerSecond) - kSecondsTo1970);
    tm local;
    if (!localtime_r(&t, &local)) {
        // Outside what the system's zone rules cover: UTC is the best answer left.
        OsTimeToDesc(fileTime, desc);
        return;
    }
    desc->year = (uint32_t)(local.tm_year + 1900);
    desc->month = (uint32_t)(local.tm_mon + 1);
    desc->day = (uint32_t)local.tm_mday;
    desc->dayOfWeek = (uint32_t)local.tm_wday;
    desc->hour = (uint32_t)local.tm_hour;
    desc->minute = (uint32_t)local.tm_min;
    desc->second = (uint32_t)local.tm_sec;
}

uint32_t OsTimeClockFormatFromPattern(const char16_t* pattern) {
    if (!pattern)
        return 0;
    bool upperH = false, twoH = false, marker = false;
    for (unsigned i = 0; i < kMaxPatternChars && pattern[i]; ++i) {
        char16_t c = pattern[i];
        if (c == u'H')
            upperH = true;
        if (c == u't')
            marker = true;
        char16_t next = (i + 1 < kMaxPatternChars) ? pattern[i + 1] : 0;
        if ((c == u'h' || c == u'H') && (next == u'h' || next == u'H'))
            twoH = true;
    }
    if (upperH)
        return twoH ? (uint32_t)(OS_CLOCK_24HOUR | OS_CLOCK_TWODIGITS) : (uint32_t)OS_CLOCK_24HOUR;
    return (twoH ? (uint32_t)OS_CLOCK_TWODIGITS : 0u) | (marker ? (uint32_t)OS_CLOCK_AMPM : 0u);
}

void OsTimePatternFromPosix(const char* posixFormat, const char* ampmFormat, char16_t* dst, unsigned dstChars) {
    if (!dst || !dstChars)
        return;
    dst[0] = 0;
    unsigned length = 0;
    if (posixFormat)
        ConvertPosix(posixFormat, ampmFormat, dst, dstChars, &length, 0);
}

uint32_t OsTimeGetClockFormat() {
    char16_t pattern[kMaxPatternChars + 1];
    locale_t user = newlocale(LC_ALL_MASK, "", (locale_t)0);
    if (user) {
        OsTimePatternFromPosix(nl_langinfo_l(T_FMT, user), nl_langinfo_l(T_FMT_AMPM, user), pattern,
                               kMaxPatternChars + 1);
        freelocale(user);
    } else {
        // The user's locale is not installed: the C locale's format.
        OsTimePatternFromPosix("%H:%M:%S", nullptr, pattern, kMaxPatternChars + 1);
    }
    return OsTimeClockFormatFromPattern(pattern);
}

uint64_t OsTimeGetCounter() {
    // The interval clock's start reads the platform clock source's counter and
    // frequency, which tests replace.
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    return clock.baseCounter;
}

namespace {
uint64_t CounterFrequency() {
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    return clock.frequency ? clock.frequency : 1;
}
} // namespace

uint64_t OsTimeCounterToMs(uint64_t counter) {
    // 128-bit product: a nanosecond counter times 1,000 would overflow 64 bits
    // after about 213 days of uptime.
    return (uint64_t)((unsigned __int128)counter * 1000u / CounterFrequency());
}

uint32_t OsTimeCounterToUs(uint64_t counter) {
    return (uint32_t)((unsigned __int128)counter * 1000000u / CounterFrequency());
}
