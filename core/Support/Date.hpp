#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A point in time, with the three stored forms the browser uses: ISO-8601 text (session
// file), seconds since 1970 (database) and seconds since 2001-01-01T00:00:00Z (agent JSON).
//
// One double of seconds since 1970 would round a 2001-based value to 2^-23 s when the
// 978,307,200 s between the origins is added (0.1 would come back as 0.10000002384185791).
// So the time is kept as a whole number of seconds since 1970 plus a remainder in
// (-0.5, 0.5]: the remainder of any double, on either origin, is itself a double, so each
// stored form reads back bit for bit and a conversion between the origins rounds once.
class Date {
public:
    static constexpr double referenceDateOffset = 978307200.0; // 2001-01-01 in Unix seconds

    Date() = default;

    static Date now();
    static Date fromSecondsSince1970(double seconds);
    static Date fromSecondsSinceReferenceDate(double seconds);

    double secondsSince1970() const { return wholeSeconds_ + remainder_; }
    double secondsSinceReferenceDate() const
    {
        return (wholeSeconds_ - referenceDateOffset) + remainder_;
    }
    Date addingSeconds(double seconds) const;
    double timeIntervalSince(const Date& other) const
    {
        return (wholeSeconds_ - other.wholeSeconds_) + (remainder_ - other.remainder_);
    }

    // "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction of a second is dropped (floor).
    std::string iso8601String() const;
    // Accepts exactly "YYYY-MM-DDTHH:MM:SSZ"; a fraction, an offset or a bad field fails.
    static std::optional<Date> fromISO8601(std::string_view text);

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;

private:
    Date(double wholeSeconds, double remainder) : wholeSeconds_(wholeSeconds), remainder_(remainder)
    {
    }
    // `seconds` since `origin` (a whole number of seconds since 1970).
    static Date fromSeconds(double seconds, double origin);
    // Brings a remainder in (-1.5, 1.5) into (-0.5, 0.5] (exactly: only whole seconds move).
    static Date normalized(double wholeSeconds, double remainder);

    // Since 1970 and integral; a time that is not finite is kept here whole.
    double wholeSeconds_ = 0;
    double remainder_ = 0;
};

} // namespace tavrin
