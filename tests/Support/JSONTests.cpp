#include "Support/JSON.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavrin;

namespace {

enum class Fruit { apple, pear };
constexpr EnumNames<Fruit, 2> fruitNames{{{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};

} // namespace

TEST(JSONTests, IntegersMustBeWhole)
{
    const Json object = json::parse(R"({"a": 12, "b": 12.0, "c": 12.5, "d": "12", "e": -3})");
    EXPECT_EQ(json::requireInteger(object, "a"), 12);
    EXPECT_EQ(json::requireInteger(object, "b"), 12);
    EXPECT_EQ(json::requireInteger(object, "e"), -3);
    EXPECT_THROW(json::requireInteger(object, "c"), JSONDecodingError);
    EXPECT_THROW(json::requireInteger(object, "d"), JSONDecodingError);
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
    EXPECT_THROW(json::optionalString(object, "number"), JSONDecodingError);
    EXPECT_THROW(json::requireString(Json::array(), "x"), JSONDecodingError);
}

TEST(JSONTests, EnumsReadByStoredNameOnly)
{
    const Json object = json::parse(R"({"a": "pear", "b": "banana", "c": "Pear"})");
    EXPECT_EQ(json::requireEnum(object, "a", fruitNames), Fruit::pear);
    EXPECT_THROW(json::requireEnum(object, "b", fruitNames), JSONDecodingError);
    EXPECT_THROW(json::requireEnum(object, "c", fruitNames), JSONDecodingError);
    EXPECT_EQ(json::encodeEnum(Fruit::apple, fruitNames), "apple");
}

TEST(JSONTests, DatesFollowTheCodingPassedIn)
{
    const Date date{978307200.5};
    EXPECT_EQ(json::encodeDate(date, DateCoding::iso8601), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(json::encodeDate(date, DateCoding::secondsSince1970).get<double>(), 978307200.5);
    EXPECT_DOUBLE_EQ(json::encodeDate(date, DateCoding::secondsSinceReferenceDate).get<double>(), 0.5);

    const Json object = json::parse(R"({"iso": "2001-01-01T00:00:01Z", "ref": -1.5, "bad": "2001-01-01T00:00:01.5Z"})");
    EXPECT_EQ(json::requireDate(object, "iso", DateCoding::iso8601), Date{978307201});
    EXPECT_EQ(json::requireDate(object, "ref", DateCoding::secondsSinceReferenceDate), Date{978307198.5});
    EXPECT_THROW(json::requireDate(object, "bad", DateCoding::iso8601), JSONDecodingError);
    EXPECT_THROW(json::requireDate(object, "iso", DateCoding::secondsSince1970), JSONDecodingError);
}

TEST(JSONTests, UUIDsAndURLsAreValidated)
{
    const Json object = json::parse(
        R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "badID": "nope", "url": "https://a.test/", "badURL": "a b"})");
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
    json::setOptional(object, "date", std::optional<Date>{Date{0}},
                      [](const Date& d) { return json::encodeDate(d, DateCoding::iso8601); });
    EXPECT_EQ(object.dump(), R"({"date":"1970-01-01T00:00:00Z","some":"x"})");
}

TEST(JSONTests, MalformedTextFailsWithADecodingError)
{
    EXPECT_THROW(json::parse("{"), JSONDecodingError);
    EXPECT_THROW(json::parse(""), JSONDecodingError);
    EXPECT_EQ(json::parse("[1]").size(), 1u);
}
