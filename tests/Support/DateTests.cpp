/*
 * Checks how a Date converts between text, seconds since 1970 and seconds since the start of 2001.
 * The two origins lie 978307200 seconds apart, which is why that number recurs in the expected
 * values. The cases go from formatting and strict parsing to exact round trips and arithmetic, and
 * share no state.
 */
#include "Support/Date.hpp"

#include <gtest/gtest.h>

using tavrin::Date;

TEST(DateTests, WritesISO8601InUTCWithWholeSeconds)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut towards the past, not towards zero: -0.5 prints as the last second of
    // 1969, just as -1 does.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {978307200, "2001-01-01T00:00:00Z"},
        {978307200.999, "2001-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {-0.5, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1798761599, "2026-12-31T23:59:59Z"},
        {-2208988800, "1900-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Date::fromSecondsSince1970(c.seconds).iso8601String(), c.text) << c.seconds;
        // Text drops the fraction, so 978307200.999 and -0.5 cannot come back from it and skip
        // this comparison.
        if (c.seconds == static_cast<long long>(c.seconds)) {
            EXPECT_EQ(Date::fromISO8601(c.text), Date::fromSecondsSince1970(c.seconds)) << c.text;
        }
    }
}

TEST(DateTests, ReadsOnlyTheExactISO8601Form)
{
    for (const char* text : {"2001-01-01T00:00:00.5Z", "2001-01-01T00:00:00+00:00", "2001-01-01 00:00:00Z",
                             "2001-01-01T00:00:00", "2001-13-01T00:00:00Z", "2001-02-29T00:00:00Z",
                             "2001-01-01T24:00:00Z", "2001-01-01T00:60:00Z", "20O1-01-01T00:00:00Z", ""}) {
        EXPECT_FALSE(Date::fromISO8601(text).has_value()) << text;
    }
}

TEST(DateTests, ReferenceDateIsTheStartOf2001)
{
    EXPECT_EQ(Date::fromSecondsSinceReferenceDate(0).iso8601String(), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(Date::fromSecondsSince1970(978307200.25).secondsSinceReferenceDate(), 0.25);
    // A default Date stands at the 1970 origin.
    EXPECT_DOUBLE_EQ(Date().secondsSinceReferenceDate(), -978307200.0);
    EXPECT_DOUBLE_EQ(Date::fromSecondsSinceReferenceDate(-978307200.0).secondsSince1970(), 0.0);
}

TEST(DateTests, SecondsOnEitherOriginReadBackExactly)
{
    for (const double seconds :
         {0.1, 1e-6, -0.1, -1e-6, 0.0, 1e-300, 798000000.123456789, -978307200.5}) {
        // Compared with no tolerance. A detour through the other origin would lose 1e-300, which
        // vanishes when added to 978307200.
        EXPECT_EQ(Date::fromSecondsSinceReferenceDate(seconds).secondsSinceReferenceDate(),
                  seconds);
        EXPECT_EQ(Date::fromSecondsSince1970(seconds).secondsSince1970(), seconds);
    }
    // Across the origins a value rounds once, to the nearest double of the exact sum.
    EXPECT_EQ(Date::fromSecondsSinceReferenceDate(0.1).secondsSince1970(), 978307200.1);
    // The literal is already rounded to a double, so the difference is not quite 0.1 and is
    // computed here the same way.
    EXPECT_EQ(Date::fromSecondsSince1970(978307200.1).secondsSinceReferenceDate(),
              978307200.1 - 978307200.0);
    EXPECT_EQ(Date::fromSecondsSinceReferenceDate(0.1),
              Date::fromSecondsSince1970(978307200.0).addingSeconds(0.1));
}

TEST(DateTests, ArithmeticAndOrderFollowTheTimeItself)
{
    // Quarters and halves are exact in binary, which makes plain equality fair below.
    const Date start = Date::fromSecondsSinceReferenceDate(0.75);
    const Date later = start.addingSeconds(0.5);
    EXPECT_EQ(later.secondsSinceReferenceDate(), 1.25);
    EXPECT_EQ(later.timeIntervalSince(start), 0.5);
    EXPECT_EQ(start.timeIntervalSince(later), -0.5);
    EXPECT_EQ(start.addingSeconds(-1.5).secondsSinceReferenceDate(), -0.75);
    EXPECT_LT(start, later);
    EXPECT_LT(Date::fromSecondsSince1970(-0.25), Date());
    EXPECT_EQ(start.addingSeconds(86400).iso8601String(), "2001-01-02T00:00:00Z");
}
