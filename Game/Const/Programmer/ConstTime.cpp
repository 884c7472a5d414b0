// ConstTime: the time formatters over the day, month and unit name tables.
#include "Game/Const/Programmer/ConstTime.h"

#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Formats file times and second counts by choosing a string id and filling its numbered
// parameters. Dates and clock times are first broken into an OsTimeDesc, while durations are split
// by division. Weekday, month and unit names are made as coded strings of their own and then
// nested as segment parameters. Numbers that need leading zeros are printed to local buffers and
// passed as text.
const uint32_t s_dayStr[] = {1592, 1593, 1594, 1595, 1596, 1597, 1598};
// Entry 0 and 13 are no month; 1..12 the names, 14..25 the second forms.
const uint32_t s_monthStr[] = {
    TEXT_STRING_NONE, 1606, 1607, 1608, 1609, 1610, 1611, 1612, 1613, 1614, 1615, 1616, 1617,
    TEXT_STRING_NONE, 1618, 1619, 1620, 1621, 1622, 1623, 1624, 1625, 1626, 1627, 1628, 1629};
static_assert(arrsize(s_monthStr) == 26);
// Indexed by time unit, so the order must match the TIME_UNIT_* values. Entries 1 and 2 are the
// same ids as STRING_MINUTES_UNIT and STRING_HOURS_UNIT.
const uint32_t s_unitStrs[] = {1636, 1637, 1638, 1639, 1640, 1641, 1642};

constexpr uint32_t STRING_DATE = 1631;
constexpr uint32_t STRING_DATE_NUMERIC = 61774;
constexpr uint32_t STRING_DATE_NUMERIC_FORM = 1630;
constexpr uint32_t STRING_DURATION_HOURS = 31895;
constexpr uint32_t STRING_DURATION = 31896;
constexpr uint32_t STRING_ELAPSED = 1635;
constexpr uint32_t STRING_HOURS_MINUTES = 59835;
constexpr uint32_t STRING_HOURS_UNIT = 1638;
constexpr uint32_t STRING_MINUTES_UNIT = 1637;
constexpr uint32_t STRING_CLOCK = 100275;
constexpr uint32_t STRING_CLOCK_AMPM = 1634;
constexpr uint32_t STRING_AM = 1632;
constexpr uint32_t STRING_PM = 1633;

// Two small numbers as text; the buffers live on the caller's stack for one call.
void FormatTwoDigits(char16_t (&out)[12], uint32_t value) {
    // Two digits is a minimum width: 7 gives 07 and 100 gives 100. Twelve characters hold the ten
    // digits of the largest 32-bit value and the terminator.
    StrPrintf(out, 12, u"%02u", value);
}

} // namespace

const char16_t* ConstTimeGetMonthName(unsigned month, bool form) {
    ASSERT(month);
    // Recorded before the offset is added, because month 0 with form set becomes 13 and no longer
    // looks like zero.
    bool valid = month != 0;
    // The second forms lie 13 entries further on: month 3 becomes entry 16, id 1620.
    if (form)
        month += 13;
    ASSERT(month < arrsize(s_monthStr));
    if (!valid || month >= arrsize(s_monthStr))
        return TextMakeCoded(TEXT_STRING_NONE);
    return TextMakeCoded(s_monthStr[month]);
}

const char16_t* ConstTimeFormatDate(uint64_t fileTime) {
    OsTimeDesc desc;
    OsTimeToLocalDesc(fileTime, &desc);
    unsigned month = desc.month;
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    ASSERT(desc.dayOfWeek < arrsize(s_dayStr));
    // Both values index tables below, so this test still guards them where ASSERT does not stop
    // execution.
    if (!month || month >= arrsize(s_monthStr) || desc.dayOfWeek >= arrsize(s_dayStr))
        return TextMakeCoded(0);
    const char16_t* day = TextMakeCoded(s_dayStr[desc.dayOfWeek]);
    const char16_t* monthName = TextMakeCoded(s_monthStr[month]);
    return TextMakeCodedParams(STRING_DATE,
                               {TextParamCoded(PARAM_SEG1, day), TextParamNumber(PARAM_NUM2, desc.day),
                                TextParamCoded(PARAM_SEG3, monthName), TextParamNumber(PARAM_NUM4, desc.year)});
}

const char16_t* ConstTimeFormatDateNumeric(uint64_t fileTime, bool form) {
    OsTimeDesc desc;
    OsTimeToLocalDesc(fileTime, &desc);
    // The month is passed as a number and no name table is indexed, so the range tests of
    // ConstTimeFormatDate are not needed.
    return TextMakeCodedParams(form ? STRING_DATE_NUMERIC_FORM : STRING_DATE_NUMERIC,
                               {TextParamNumber(PARAM_NUM2, desc.day), TextParamNumber(PARAM_NUM3, desc.month),
                                TextParamNumber(PARAM_NUM4, desc.year)});
}

const char16_t* ConstTimeFormatDuration(uint32_t seconds) {
    uint32_t hours = seconds / 3600;
    char16_t minutesText[12], secondsText[12];
    // The second modulo takes the whole hours out: 3725 seconds is 62 minutes, shown as 02, with
    // 05 seconds and 1 hour.
    FormatTwoDigits(minutesText, seconds / 60 % 60);
    FormatTwoDigits(secondsText, seconds % 60);
    // Below one hour the hours are left out. Minutes and seconds keep parameters 2 and 3, so both
    // strings number them alike.
    if (!hours)
        return TextMakeCodedParams(STRING_DURATION,
                                   {TextParamText(PARAM_STR2, minutesText), TextParamText(PARAM_STR3, secondsText)});
    char16_t hoursText[12];
    // Hours are not carried into days, so 360000 seconds shows 100 hours.
    FormatTwoDigits(hoursText, hours);
    return TextMakeCodedParams(STRING_DURATION_HOURS,
                               {TextParamText(PARAM_STR1, hoursText), TextParamText(PARAM_STR2, minutesText),
                                TextParamText(PARAM_STR3, secondsText)});
}

const char16_t* ConstTimeFormatElapsed(ConstTimeSimpleElapsed simpleElapsedDesc) {
    ASSERT(simpleElapsedDesc.timeUnit < arrsize(s_unitStrs));
    if (simpleElapsedDesc.timeUnit >= arrsize(s_unitStrs))
        return TextMakeCoded(0);
    const char16_t* unit = TextMakeCoded(s_unitStrs[simpleElapsedDesc.timeUnit]);
    return TextMakeCodedParams(
        STRING_ELAPSED, {TextParamNumber(PARAM_NUM1, simpleElapsedDesc.count), TextParamCoded(PARAM_SEG1, unit)});
}

const char16_t* ConstTimeFormatElapsedSince(uint32_t seconds) {
    TimeInterval interval;
    TimeSplitInterval(seconds, &interval);
    // The unit chosen by the split becomes a table index, which ConstTimeFormatElapsed checks.
    return ConstTimeFormatElapsed({interval.unit, interval.count});
}

const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds) {
    const char16_t* hoursUnit = TextMakeCoded(STRING_HOURS_UNIT);
    const char16_t* minutesUnit = TextMakeCoded(STRING_MINUTES_UNIT);
    // Leftover seconds are dropped and hours may pass 24: 90059 seconds gives 25 hours and 0
    // minutes.
    return TextMakeCodedParams(STRING_HOURS_MINUTES,
                               {TextParamNumber(PARAM_NUM1, seconds / 3600), TextParamCoded(PARAM_SEG1, hoursUnit),
                                TextParamNumber(PARAM_NUM2, seconds / 60 % 60),
                                TextParamCoded(PARAM_SEG2, minutesUnit)});
}

const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags) {
    OsTimeDesc desc;
    if (flags & CONST_TIME_CLOCK_UTC)
        OsTimeToDesc(fileTime, &desc);
    else
        OsTimeToLocalDesc(fileTime, &desc);
    bool use24 = (flags & CONST_TIME_CLOCK_24) != 0;
    bool showAmPm = (flags & CONST_TIME_CLOCK_AMPM) != 0;
    ASSERT(!showAmPm || !use24);
    unsigned hour = desc.hour;
    // On the 12-hour clock, hours 0 and 12 both show 12, and 15 shows 3.
    if (!use24) {
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    char16_t hourText[12], minuteText[12];
    // Only the hour's leading zero is optional; minutes have at least two digits in every layout.
    StrPrintf(hourText, 12, (flags & CONST_TIME_CLOCK_TWODIGITS) ? u"%02u" : u"%u", hour);
    FormatTwoDigits(minuteText, desc.minute);
    // Taken from desc.hour, because the reduced hour no longer tells morning from afternoon.
    const char16_t* half = TextMakeCoded(desc.hour < 12 ? STRING_AM : STRING_PM);
    return TextMakeCodedParams(
        showAmPm ? STRING_CLOCK_AMPM : STRING_CLOCK,
        {TextParamText(PARAM_STR1, hourText), TextParamText(PARAM_STR2, minuteText), TextParamCoded(PARAM_SEG3, half)});
}
