// Calendar time: packed dates, the civil-date arithmetic against a day-by-day
// reference calendar, local time under fixed zones, the clock-format rule and the
// POSIX time-format mapping, and the counter conversions on an injected clock.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsTime.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <ctime>

namespace OsTimeTestLocal {

namespace {

constexpr uint64_t kDay = 864000000000ull;
constexpr uint64_t kMinute = 600000000ull;
constexpr uint64_t kSecond = 10000000ull;

struct Fields {
    uint32_t year, month, day, dayOfWeek, hour, minute, second;
};

void ExpectDesc(const OsTimeDesc& d, const Fields& f) {
    EXPECT_EQ(d.year, f.year);
    EXPECT_EQ(d.month, f.month);
    EXPECT_EQ(d.day, f.day);
    EXPECT_EQ(d.dayOfWeek, f.dayOfWeek);
    EXPECT_EQ(d.hour, f.hour);
    EXPECT_EQ(d.minute, f.minute);
    EXPECT_EQ(d.second, f.second);
}

TEST(OsTimePacked, DaysAndMinutesFrom1900) {
    struct Row {
        uint32_t packed;
        Fields expected;
    } rows[] = {
        {0, {1900, 1, 1, 1, 0, 0, 0}},
        {(60u << 16) | 1, {1900, 1, 2, 2, 1, 0, 0}},
        {(1439u << 16) | 59, {1900, 3, 1, 4, 23, 59, 0}}, // 1900 is not a leap year
        {(754u << 16) | 36525, {2000, 1, 2, 0, 12, 34, 0}},
        {0xFFFFFFFFu, {2079, 7, 21, 5, 12, 15, 0}}, // the largest packed value
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.packed);
        OsTimeDesc desc;
        OsTimeToDesc(OsTimeFromPacked(row.packed), &desc);
        ExpectDesc(desc, row.expected);
    }
    EXPECT_EQ(OsTimeFromPacked(0), OS_TIME_1900);
}

TEST(OsTimeDesc, KnownInstants) {
    struct Row {
        uint64_t fileTime;
        Fields expected;
    } rows[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0}},
        {126227808000000000ull, {2001, 1, 1, 1, 0, 0, 0}}, // a Monday
        {116444736000000000ull, {1970, 1, 1, 4, 0, 0, 0}}, // a Thursday
        {116444736000000000ull + 951827696ull * kSecond, {2000, 2, 29, 2, 12, 34, 56}},
        {116444736000000000ull + 4107542400ull * kSecond - 1, {2100, 2, 28, 0, 23, 59, 59}},
        {116444736000000000ull + 4107542400ull * kSecond, {2100, 3, 1, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileTime);
        OsTimeDesc desc;
        OsTimeToDesc(row.fileTime, &desc);
        ExpectDesc(desc, row.expected);
    }
}

// Walks the calendar day by day with the plain leap-year rule and compares every
// day from 1601 to 3000 with the era arithmetic.
TEST(OsTimeDesc, AgreesWithDayByDayCalendar) {
    static const uint32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t year = 1601, month = 1, day = 1, dayOfWeek = 1;
    for (uint64_t n = 0; year <= 3000; ++n) {
        OsTimeDesc desc;
        OsTimeToDesc(n * kDay + 13 * 3600 * kSecond, &desc);
        if (desc.year != year || desc.month != month || desc.day != day || desc.dayOfWeek != dayOfWeek) {
            ADD_FAILURE() << "day " << n << ": expected " << year << "-" << month << "-" << day << " (" << dayOfWeek
                          << "), got " << desc.year << "-" << desc.month << "-" << desc.day << " (" << desc.dayOfWeek
                          << ")";
            return;
        }
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        uint32_t length = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
        dayOfWeek = (dayOfWeek + 1) % 7;
        if (++day > length) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(OsTimeDesc, LargestFileTimeDoesNotOverflow) {
    OsTimeDesc desc;
    OsTimeToDesc(~0ull, &desc);
    EXPECT_EQ(desc.year, 60056u);
    EXPECT_EQ(desc.month, 5u);
    EXPECT_EQ(desc.day, 28u);
}

TEST(OsTimeDesc, NullDescriptionIsAnAssertion) {
    EXPECT_ASSERT_DEATH(OsTimeToDesc(0, nullptr), "desc");
}

class OsTimeLocal : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_tz = tz;
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(OsTimeLocal, FollowsTheZoneRules) {
    uint64_t t = 126227808000000000ull + 3 * 3600 * kSecond; // 2001-01-01 03:00 UTC
    OsTimeDesc desc;
    UseZone("UTC0");
    OsTimeToLocalDesc(t, &desc);
    ExpectDesc(desc, {2001, 1, 1, 1, 3, 0, 0});
    UseZone("EST5"); // five hours behind, no daylight saving: the previous day
    OsTimeToLocalDesc(t, &desc);
    ExpectDesc(desc, {2000, 12, 31, 0, 22, 0, 0});
    UseZone("JST-9");
    OsTimeToLocalDesc(t + 30 * kMinute + 15 * kSecond, &desc);
    ExpectDesc(desc, {2001, 1, 1, 1, 12, 30, 15});
}

TEST(OsTimeClockFormat, WindowsPatterns) {
    struct Row {
        const char16_t* pattern;
        uint32_t expected;
    } rows[] = {
        {u"HH:mm:ss", 5}, {u"H:mm:ss", 1}, {u"h:mm:ss tt", 2}, {u"hh:mm:ss tt", 6},  {u"hh:mm", 4}, {u"h:mm", 0},
        {u"Hh", 5},       {u"", 0},        {u"tt h", 2},       {u"HH 'h' mm tt", 5}, // H wins over the marker
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.pattern)));
        EXPECT_EQ(OsTimeClockFormatFromPattern(row.pattern), row.expected);
    }
}

TEST(OsTimeClockFormat, OnlyTheFirst80CharactersCount) {
    std::u16string pattern(80, u'm');
    pattern += u"HH";
    EXPECT_EQ(OsTimeClockFormatFromPattern(pattern.c_str()), 0u);
}

TEST(OsTimeClockFormat, PosixFormatsThroughTheMapping) {
    struct Row {
        const char* tfmt;
        const char* ampm;
        uint32_t expected;
    } rows[] = {
        {"%r", "%I:%M:%S %p", 6}, // en_US
        {"%r", "", 6},            // no AM/PM format: %I:%M:%S %p
        {"%r", "%l:%M %p", 2},    // the locale's own AM/PM format
        {"%T", "", 5},            // de_DE
        {"%H:%M:%S", "", 5},      // C
        {"%R", "", 5},
        {"%l:%M:%S %p", "", 2},
        {"%k:%M", "", 1},
        {"%OI:%M %p", "", 6},
        {"%H h %M", "", 5},          // a literal h sets nothing
        {"%M minutes at %S", "", 0}, // nor do literal t and H... letters
        {"Hour %M", "", 0},
        {"%%H %M", "", 0}, // an escaped percent is literal text
        {"%-I:%M %P", "", 6},
        {"%r", "%r", 6}, // a self-referring AM/PM format does not recurse
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tfmt) + " / " + row.ampm);
        char16_t pattern[81];
        OsTimePatternFromPosix(row.tfmt, row.ampm, pattern, 81);
        EXPECT_EQ(OsTimeClockFormatFromPattern(pattern), row.expected);
    }
}

TEST(OsTimeClockFormat, PatternIsCutToItsBuffer) {
    char16_t pattern[4];
    OsTimePatternFromPosix("%H%H%H", nullptr, pattern, 4);
    EXPECT_EQ(std::u16string(pattern), u"HH ");
}

class OsTimeUserLocale : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? value : "", value != nullptr});
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const Saved& s : m_saved) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> m_saved;
};

TEST_F(OsTimeUserLocale, CLocaleAndMissingLocalesUse24Hours) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(OsTimeGetClockFormat(), 5u);
    // A locale that is not installed falls back to the C locale's format.
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(OsTimeGetClockFormat(), 5u);
}

// ---- the counter on an injected clock -------------------------------------------------------
uint64_t s_counter;
uint64_t s_frequency;
uint32_t FakeTick() {
    return 1000;
}
uint64_t FakeFileTime() {
    return 0;
}
bool FakeCounter(uint64_t* counter) {
    *counter = s_counter;
    return true;
}
bool FakeFrequency(uint64_t* perSec) {
    *perSec = s_frequency;
    return true;
}
const ExeClockSource kFakeSource = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

class OsTimeCounter : public ::testing::Test {
protected:
    void SetUp() override { ExeTimeSetClockSource(&kFakeSource); }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
};

TEST_F(OsTimeCounter, ReadsTheClockSource) {
    s_frequency = 1000000;
    s_counter = 0x123456789ull;
    EXPECT_EQ(OsTimeGetCounter(), 0x123456789ull);
}

TEST_F(OsTimeCounter, Conversions) {
    s_frequency = 1000000; // a microsecond counter
    EXPECT_EQ(OsTimeCounterToMs(1500000), 1500u);
    EXPECT_EQ(OsTimeCounterToUs(1500000), 1500000u);
    // 5,000 seconds of microseconds do not fit 32 bits: the result is truncated.
    EXPECT_EQ(OsTimeCounterToUs(5000000000ull), (uint32_t)(5000000000ull & 0xFFFFFFFFu));
    s_frequency = 3;
    EXPECT_EQ(OsTimeCounterToMs(2), 666u);
    // A nanosecond counter after years of uptime: the product needs more than 64 bits.
    s_frequency = 1000000000;
    EXPECT_EQ(OsTimeCounterToMs(1ull << 62), 4611686018427ull);
}

} // namespace

} // namespace OsTimeTestLocal
