/*
 * Checks the typed layer over the JSON library: a value is read by key from a parsed object, and a
 * missing, mistyped or invalid one surfaces as JSONDecodingError. The tests cover integers,
 * strings, enums, dates, UUIDs and URLs. Dates and enums are also written, since the caller passes
 * the same coding or name table in both directions.
 */
#include "Support/JSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

using namespace tavrin;

namespace {

enum class Fruit { apple, pear };
// Pairs each value with the name it is stored under. The 2 is the number of entries and has to
// grow with the enum.
constexpr EnumNames<Fruit, 2> fruitNames{{{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};

} // namespace

TEST(JSONTests, IntegersMustBeWhole)
{
    const Json object = json::parse(R"({"a": 12, "b": 12.0, "c": 12.5, "d": "12", "e": -3})");
    EXPECT_EQ(json::requireInteger(object, "a"), 12);
    // A number written with a fraction part is accepted as long as that part is zero.
    EXPECT_EQ(json::requireInteger(object, "b"), 12);
    EXPECT_EQ(json::requireInteger(object, "e"), -3);
    EXPECT_THROW(json::requireInteger(object, "c"), JSONDecodingError);
    EXPECT_THROW(json::requireInteger(object, "d"), JSONDecodingError);
}

TEST(JSONTests, IntegersCoverTheWholeSigned64BitRange)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // The parser keeps some of these as integers and others as doubles, and both kinds must meet
    // the same limits. The trap is the upper one: INT64_MAX has no exact double and rounds up to
    // 2^63, so comparing a double with "at most INT64_MAX" would let 2^63 through. INT64_MIN is
    // exactly -2^63 and is allowed in both spellings.
    const Case cases[] = {
        {"9.21e18", 9210000000000000000},
        {"9223372036854774784.0", 9223372036854774784}, // the largest double below 2^63
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9.223372036854775808e18", INT64_MIN},
        {"9.223372036854775808e18", std::nullopt}, // 2^63
        {"9223372036854775808", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        // The number is pasted in as text so that the parser sees this very spelling; a C++
        // literal would already have settled its type.
        const Json object = json::parse(std::string(R"({"n": )") + c.text + "}");
        if (c.expected) {
            EXPECT_EQ(json::requireInteger(object, "n"), *c.expected) << c.text;
        } else {
            EXPECT_THROW(json::requireInteger(object, "n"), JSONDecodingError) << c.text;
        }
    }
}

TEST(JSONTests, MissingOrNullRequiredKeysFailAndOptionalsReadAsAbsent)
{
    const Json object = json::parse(R"({"present": "x", "null": null, "number": 3})");
    EXPECT_EQ(json::requireString(object, "present"), "x");
    EXPECT_THROW(json::requireString(object, "missing"), JSONDecodingError);
    EXPECT_THROW(json::requireString(object, "null"), JSONDecodingError);
    EXPECT_THROW(json::requireString(object, "number"), JSONDecodingError);
    EXPECT_FALSE(json::optionalString(object, "missing"));
    EXPECT_FALSE(json::optionalString(object, "null"));
    // Optional forgives only absence and null; a value of the wrong type still fails.
    EXPECT_THROW(json::optionalString(object, "number"), JSONDecodingError);
    // A container that is not an object gives the same error type as a missing key.
    EXPECT_THROW(json::requireString(Json::array(), "x"), JSONDecodingError);
}

TEST(JSONTests, EnumsReadByStoredNameOnly)
{
    const Json object = json::parse(R"({"a": "pear", "b": "banana", "c": "Pear"})");
    EXPECT_EQ(json::requireEnum(object, "a", fruitNames), Fruit::pear);
    EXPECT_THROW(json::requireEnum(object, "b", fruitNames), JSONDecodingError);
    // Names match by exact case, so "Pear" is not "pear".
    EXPECT_THROW(json::requireEnum(object, "c", fruitNames), JSONDecodingError);
    EXPECT_EQ(json::encodeEnum(Fruit::apple, fruitNames), "apple");
}

TEST(JSONTests, DatesFollowTheCodingPassedIn)
{
    // 978307200 seconds after 1970 is 2001-01-01T00:00:00Z, the reference date. The extra half
    // second therefore reads as 0.5 from there, while the ISO form has whole seconds only and
    // drops it.
    const Date date = Date::fromSecondsSince1970(978307200.5);
    EXPECT_EQ(json::encodeDate(date, DateCoding::iso8601), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(json::encodeDate(date, DateCoding::secondsSince1970).get<double>(), 978307200.5);
    EXPECT_DOUBLE_EQ(json::encodeDate(date, DateCoding::secondsSinceReferenceDate).get<double>(), 0.5);

    const Json object = json::parse(R"({"iso": "2001-01-01T00:00:01Z", "ref": -1.5, "bad": "2001-01-01T00:00:01.5Z"})");
    EXPECT_EQ(json::requireDate(object, "iso", DateCoding::iso8601),
              Date::fromSecondsSince1970(978307201));
    // A time before the reference date is negative: 978307200 - 1.5 = 978307198.5.
    EXPECT_EQ(json::requireDate(object, "ref", DateCoding::secondsSinceReferenceDate),
              Date::fromSecondsSince1970(978307198.5));
    // Fractional seconds are refused on reading, not rounded.
    EXPECT_THROW(json::requireDate(object, "bad", DateCoding::iso8601), JSONDecodingError);
    EXPECT_THROW(json::requireDate(object, "iso", DateCoding::secondsSince1970), JSONDecodingError);
}

TEST(JSONTests, EachDateCodingReadsBackWhatItWrote)
{
    struct Case {
        DateCoding coding;
        Json stored;
    };
    // The comparison below is exact, so a date may not lose bits by passing through the other
    // epoch. Near 978307200 doubles lie about 1.2e-7 apart: adding that offset to 1e-6 and taking
    // it away again would give about 9.5e-7. Small values are tried against both epochs, and the
    // last case lies one second before 1970.
    const Case cases[] = {
        {DateCoding::secondsSinceReferenceDate, 0.1},
        {DateCoding::secondsSinceReferenceDate, 1e-6},
        {DateCoding::secondsSinceReferenceDate, -0.1},
        {DateCoding::secondsSinceReferenceDate, 798000000.123456789},
        {DateCoding::secondsSince1970, 0.1},
        {DateCoding::secondsSince1970, 1776000000.987654321},
        {DateCoding::secondsSince1970, -1e-6},
        {DateCoding::iso8601, "2026-04-12T09:30:07Z"},
        {DateCoding::iso8601, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        const Json object = {{"at", c.stored}};
        const Date date = json::requireDate(object, "at", c.coding);
        const Json written = json::encodeDate(date, c.coding);
        EXPECT_EQ(written, c.stored) << c.stored.dump() << " came back as " << written.dump();
    }
}

TEST(JSONTests, UUIDsAndURLsAreValidated)
{
    const Json object = json::parse(
        R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "badID": "nope", "url": "https://a.test/", "badURL": "a b"})");
    // Lower-case input is accepted, but the identifier is written in upper case.
    EXPECT_EQ(json::requireUUID(object, "id").uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_THROW(json::requireUUID(object, "badID"), JSONDecodingError);
    EXPECT_EQ(json::requireURL(object, "url").absoluteString(), "https://a.test/");
    EXPECT_THROW(json::requireURL(object, "badURL"), JSONDecodingError);
}

TEST(JSONTests, AbsentOptionalsAreLeftOut)
{
    Json object = Json::object();
    json::setOptional(object, "none", std::optional<std::string>{});
    json::setOptional(object, "some", std::optional<std::string>{"x"});
    // The last argument turns the value into JSON, which lets the caller choose the date coding.
    json::setOptional(object, "date", std::optional<Date>{Date()},
                      [](const Date& d) { return json::encodeDate(d, DateCoding::iso8601); });
    // The empty optional leaves no key at all, not a null. "date" comes before "some" because the
    // object sorts its keys, whatever order they were set in.
    EXPECT_EQ(object.dump(), R"({"date":"1970-01-01T00:00:00Z","some":"x"})");
}

TEST(JSONTests, MalformedTextFailsWithADecodingError)
{
    EXPECT_THROW(json::parse("{"), JSONDecodingError);
    EXPECT_THROW(json::parse(""), JSONDecodingError);
    // The top level need not be an object.
    EXPECT_EQ(json::parse("[1]").size(), 1u);
}
