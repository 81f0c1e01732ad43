/*
 * Converts between the time kept as whole seconds plus remainder and its outside forms: the system
 * clock, doubles on either origin, and ISO text. A finite double is split by rounding to the
 * nearest second and then passes through normalized, which settles the remainder's range. Text
 * goes by way of whole days and two civil-date functions that undo each other, so a change to one
 * needs its match in the other.
 */
#include "Support/Date.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tavrin {

namespace {

// Days since 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    // January and February count as the end of the year before, which puts the leap day last.
    // 2000-02-29 becomes year 1999, era 4, year of era 399, day of year 365, and so day 11016.
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: -1
    // (January of year 0) gives era -1 and year of era 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days before dividing by 365. On the era's last day, 146096,
    // they leave 145999 and so year 399; without the last term it would be year 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    year = static_cast<long long>(yearOfEra) + era * 400;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthPrime = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthPrime + 2) / 5 + 1;
    month = monthPrime < 10 ? monthPrime + 3 : monthPrime - 9;
    year += month <= 2;
}

// Does no bounds check, so the caller must have tested the text's length. Signs and spaces fail
// like any other non-digit.
bool readDigits(std::string_view text, std::size_t offset, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = offset; i < offset + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

unsigned daysInMonth(long long year, unsigned month)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

Date Date::now()
{
    // The fraction is split off before anything becomes a double, so the large second count costs
    // it no precision.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    return normalized(static_cast<double>(whole.count()),
                      std::chrono::duration<double>(since - whole).count());
}

Date Date::normalized(double wholeSeconds, double remainder)
{
    // Only one end of the range is open, so that a half second has a single form and compares
    // equal: (10, -0.5) becomes (9, 0.5).
    if (remainder > 0.5) {
        return Date(wholeSeconds + 1, remainder - 1);
    }
    if (remainder <= -0.5) {
        return Date(wholeSeconds - 1, remainder + 1);
    }
    return Date(wholeSeconds, remainder);
}

Date Date::fromSeconds(double seconds, double origin)
{
    // Infinity minus itself is NaN, so such a value skips the split.
    if (!std::isfinite(seconds)) {
        return Date(seconds, 0);
    }
    const double whole = std::round(seconds);
    return normalized(whole + origin, seconds - whole);
}

Date Date::fromSecondsSince1970(double seconds)
{
    return fromSeconds(seconds, 0);
}

Date Date::fromSecondsSinceReferenceDate(double seconds)
{
    return fromSeconds(seconds, referenceDateOffset);
}

Date Date::addingSeconds(double seconds) const
{
    if (!std::isfinite(seconds) || !std::isfinite(wholeSeconds_)) {
        return fromSecondsSince1970(secondsSince1970() + seconds);
    }
    const double whole = std::round(seconds);
    return normalized(wholeSeconds_ + whole, remainder_ + (seconds - whole));
}

std::string Date::iso8601String() const
{
    // A negative remainder puts the time before its whole second: (10, -0.3) is 9.7 and prints
    // second 9.
    const long long whole = static_cast<long long>(wholeSeconds_) - (remainder_ < 0 ? 1 : 0);
    long long days = whole / 86400;
    long long secondsOfDay = whole % 86400;
    // For times before 1970: -1 becomes second 86399 of day -1, which is 1969-12-31T23:59:59Z.
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        days -= 1;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year, month, day,
                  secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60);
    return buffer;
}

std::optional<Date> Date::fromISO8601(std::string_view text)
{
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day) ||
        !readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute) ||
        !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month's range must be tested before daysInMonth, which uses it as a table index.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return fromSecondsSince1970(
        static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second));
}

} // namespace tavrin
