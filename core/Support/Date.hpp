#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A point in time as seconds since 1970-01-01T00:00:00Z, with the three stored forms
// the browser uses: ISO-8601 text (session file), seconds since 1970 (database) and
// seconds since 2001-01-01T00:00:00Z (agent JSON).
struct Date {
    double secondsSince1970 = 0;

    static constexpr double referenceDateOffset = 978307200.0; // 2001-01-01 in Unix seconds

    static Date now();
    static Date fromSecondsSince1970(double seconds) { return Date{seconds}; }
    static Date fromSecondsSinceReferenceDate(double seconds)
    {
        return Date{seconds + referenceDateOffset};
    }

    double secondsSinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }
    Date addingSeconds(double seconds) const { return Date{secondsSince1970 + seconds}; }
    double timeIntervalSince(const Date& other) const
    {
        return secondsSince1970 - other.secondsSince1970;
    }

    // "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction of a second is dropped (floor).
    std::string iso8601String() const;
    // Accepts exactly "YYYY-MM-DDTHH:MM:SSZ"; a fraction, an offset or a bad field fails.
    static std::optional<Date> fromISO8601(std::string_view text);

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

} // namespace tavrin
