/*
 * Splits seconds since 1970 into calendar fields and packs them into three timestamp layouts. Each
 * Put function clamps the time to the years its field can hold before ToCivil splits it, so
 * narrowing the year loses nothing. FormatLocal stands apart: it formats a line of text from the C
 * library's local time.
 */
#include "mkisofs/Calendar.h"

#include "mkisofs/Bytes.h"

#include <cstdio>
#include <ctime>

namespace iso {

Civil ToCivil(int64_t seconds)
{
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step down: -1 gives day 0, rest
    // -1, which becomes day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to civil date (proleptic Gregorian), era-based.
    int64_t z = days + 719468;
    // An era is 400 years or 146097 days, counted from March 1st of year 0. Subtracting 146096
    // makes the division round down for negative z.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    // Years here start in March, which puts the leap day last. 1970-01-01 gives y 1969, doy 306
    // and mp 10, hence January 1st, and the year then steps up to 1970.
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    Civil c;
    c.Year = static_cast<int>(y);
    c.Month = static_cast<int>(m);
    c.Day = static_cast<int>(d);
    c.Hour = static_cast<int>(rest / 3600);
    c.Minute = static_cast<int>(rest / 60 % 60);
    c.Second = static_cast<int>(rest % 60);
    return c;
}

namespace {

// Days from 1970-01-01 to January 1st of 'year' (proleptic Gregorian).
int64_t YearStart(int64_t year)
{
    int64_t y = year - 1; // the year before, whose leap days count
    return 365 * (year - 1970) + (y / 4 - y / 100 + y / 400) - (1969 / 4 - 1969 / 100 + 1969 / 400);
}

// Seconds clamped to what a field can hold: its first to its last second.
int64_t Clamp(int64_t s, int minYear, int maxYear)
{
    const int64_t lo = YearStart(minYear) * 86400;
    const int64_t hi = YearStart(int64_t(maxYear) + 1) * 86400 - 1;
    return s < lo ? lo : s > hi ? hi : s;
}

} // namespace

void PutIsoTime7(uint8_t* p, const Time& t)
{
    Civil c = ToCivil(Clamp(t.Seconds, 1900, 2155));
    p[0] = static_cast<uint8_t>(c.Year - 1900);
    p[1] = static_cast<uint8_t>(c.Month);
    p[2] = static_cast<uint8_t>(c.Day);
    p[3] = static_cast<uint8_t>(c.Hour);
    p[4] = static_cast<uint8_t>(c.Minute);
    p[5] = static_cast<uint8_t>(c.Second);
    p[6] = 0;
}

void PutIsoTime17(uint8_t* p, const Time& t)
{
    Civil c = ToCivil(Clamp(t.Seconds, 1, 9999));
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02u", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                  c.Second, static_cast<unsigned>(t.Nanos / 10000000u) % 100u);
    // Sixteen digits without snprintf's terminator; the 17th byte is the binary zone offset.
    PutText(p, std::string_view(text, 16));
    p[16] = 0;
}

void PutUdfTime(uint8_t* p, const Time& t)
{
    Civil c = ToCivil(Clamp(t.Seconds, 1, 9999));
    PutLE16(p, 0x1000); // type 1 (local time), offset 0 minutes
    PutLE16(p + 2, static_cast<uint32_t>(c.Year));
    p[4] = static_cast<uint8_t>(c.Month);
    p[5] = static_cast<uint8_t>(c.Day);
    p[6] = static_cast<uint8_t>(c.Hour);
    p[7] = static_cast<uint8_t>(c.Minute);
    p[8] = static_cast<uint8_t>(c.Second);
    // The fraction is split into three bytes of base 100: 123456789 ns is 123456 microseconds,
    // stored as 12, 34, 56.
    uint32_t micros = t.Nanos / 1000u;
    p[9] = static_cast<uint8_t>(micros / 10000u);
    p[10] = static_cast<uint8_t>(micros / 100u % 100u);
    p[11] = static_cast<uint8_t>(micros % 100u);
}

void FormatLocal(int64_t seconds, char out[32])
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm* tm = std::localtime(&tt);
    // localtime returns null for a time it can't represent.
    if (!tm) {
        std::snprintf(out, 32, "?");
        return;
    }
    std::snprintf(out, 32, "%s %s %2d %02d:%02d:%02d %d", days[tm->tm_wday % 7], months[tm->tm_mon % 12],
                  tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec, tm->tm_year + 1900);
}

} // namespace iso
