/*
 * Reads typed values out of parsed JSON and reports a mismatch as a JSONDecodingError that names
 * the key or context. The work is layered: find treats missing and null alike, the "as" functions
 * check and convert one value, and the "require" functions join the two. The "optional" functions
 * ask has first and then hand over to their "require" twin, so a present value of the wrong type
 * throws instead of reading as absent.
 */
#include "Support/JSON.hpp"

#include <cmath>
#include <limits>

namespace tavrin::json {

namespace {

std::string keyContext(std::string_view key)
{
    return "key \"" + std::string(key) + "\"";
}

// Being noreturn lets the converters below end on this call without a return value.
[[noreturn]] void fail(std::string_view context, std::string_view problem)
{
    throw JSONDecodingError(std::string(problem) + " for " + std::string(context));
}

const Json* find(const Json& object, std::string_view key)
{
    // The library's find returns end() on a value that is not an object, so without this test a
    // wrong type would pass for a missing key.
    if (!object.is_object()) {
        throw JSONDecodingError("Expected an object when reading " + keyContext(key));
    }
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    // Points into `object`, so it holds only while that object lives and the entry is not removed.
    return &*it;
}

} // namespace

// Hands back the same reference, not a copy, so the check can be used inline; the value must
// outlive its use.
const Json& requireObject(const Json& value, std::string_view context)
{
    if (!value.is_object()) {
        throw JSONDecodingError("Expected an object" + (context.empty() ? std::string() : " for " + std::string(context)));
    }
    return value;
}

bool has(const Json& object, std::string_view key)
{
    return find(object, key) != nullptr;
}

const Json& requireValue(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value) {
        throw JSONDecodingError("Missing " + keyContext(key));
    }
    return *value;
}

std::string asString(const Json& value, std::string_view context)
{
    if (!value.is_string()) {
        fail(context, "Expected a string");
    }
    return value.get<std::string>();
}

std::int64_t asInteger(const Json& value, std::string_view context)
{
    // The library's integer test is true for signed and unsigned storage alike, and only the
    // unsigned kind can exceed the result's range: 9223372036854775807 reads, one more throws.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(context, "Integer out of range");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // -2^63 and 2^63 are exact doubles: every whole number in [-2^63, 2^63) fits.
        constexpr double limit = 9223372036854775808.0;
        // The range must be tested before the cast, because converting a double that does not fit
        // is undefined behaviour. The upper end is excluded since 2^63 is one past the largest
        // result; 12.5 fails because its floor is 12.
        if (!std::isfinite(number) || std::floor(number) != number || number < -limit ||
            number >= limit) {
            fail(context, "Expected a whole number");
        }
        return static_cast<std::int64_t>(number);
    }
    fail(context, "Expected a number");
}

double asDouble(const Json& value, std::string_view context)
{
    // Integers pass too, so 5 reads as 5.0; beyond 2^53 a whole number may be rounded.
    if (!value.is_number()) {
        fail(context, "Expected a number");
    }
    return value.get<double>();
}

UUID asUUID(const Json& value, std::string_view context)
{
    // A value that is not a string already throws here; the message below is for a string that
    // does not parse, and quotes it.
    const std::string text = asString(value, context);
    if (auto id = UUID::parse(text)) {
        return *id;
    }
    fail(context, "Invalid UUID \"" + text + "\"");
}

URL asURL(const Json& value, std::string_view context)
{
    const std::string text = asString(value, context);
    if (auto url = URL::parse(text)) {
        return *url;
    }
    fail(context, "Invalid URL \"" + text + "\"");
}

Date asDate(const Json& value, DateCoding coding, std::string_view context)
{
    // The stored form is the caller's to name and is not guessed from the value: a number under
    // iso8601 throws, as does a string under the other two.
    switch (coding) {
    case DateCoding::iso8601: {
        const std::string text = asString(value, context);
        if (auto date = Date::fromISO8601(text)) {
            return *date;
        }
        fail(context, "Invalid ISO-8601 date \"" + text + "\"");
    }
    case DateCoding::secondsSince1970:
        return Date::fromSecondsSince1970(asDouble(value, context));
    case DateCoding::secondsSinceReferenceDate:
        return Date::fromSecondsSinceReferenceDate(asDouble(value, context));
    }
    fail(context, "Unknown date coding");
}

std::string requireString(const Json& object, std::string_view key)
{
    return asString(requireValue(object, key), keyContext(key));
}

bool requireBool(const Json& object, std::string_view key)
{
    const Json& value = requireValue(object, key);
    // No conversion is tried: 0, 1 and "true" all throw.
    if (!value.is_boolean()) {
        fail(keyContext(key), "Expected a boolean");
    }
    return value.get<bool>();
}

std::int64_t requireInteger(const Json& object, std::string_view key)
{
    return asInteger(requireValue(object, key), keyContext(key));
}

double requireDouble(const Json& object, std::string_view key)
{
    return asDouble(requireValue(object, key), keyContext(key));
}

UUID requireUUID(const Json& object, std::string_view key)
{
    return asUUID(requireValue(object, key), keyContext(key));
}

URL requireURL(const Json& object, std::string_view key)
{
    return asURL(requireValue(object, key), keyContext(key));
}

Date requireDate(const Json& object, std::string_view key, DateCoding coding)
{
    return asDate(requireValue(object, key), coding, keyContext(key));
}

// Missing or null gives nullopt, while a number under the key throws in requireString. An `object`
// that is not an object throws in has.
std::optional<std::string> optionalString(const Json& object, std::string_view key)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireString(object, key);
}

std::optional<bool> optionalBool(const Json& object, std::string_view key)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireBool(object, key);
}

// 12.0 gives 12 and null gives nullopt, but 12.5 throws.
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireInteger(object, key);
}

std::optional<double> optionalDouble(const Json& object, std::string_view key)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireDouble(object, key);
}

std::optional<UUID> optionalUUID(const Json& object, std::string_view key)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireUUID(object, key);
}

std::optional<URL> optionalURL(const Json& object, std::string_view key)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireURL(object, key);
}

// A date text that cannot be read throws, so nullopt never hides a damaged value.
std::optional<Date> optionalDate(const Json& object, std::string_view key, DateCoding coding)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireDate(object, key, coding);
}

// The ISO form loses the fraction, so a date with one does not read back equal; the two numeric
// forms keep it.
Json encodeDate(const Date& date, DateCoding coding)
{
    switch (coding) {
    case DateCoding::iso8601:
        return date.iso8601String();
    case DateCoding::secondsSince1970:
        return date.secondsSince1970();
    case DateCoding::secondsSinceReferenceDate:
        return date.secondsSinceReferenceDate();
    }
    // Reached only by a value outside the enumeration; the null written then reads back as absent.
    return nullptr;
}

Json parse(std::string_view text)
{
    try {
        // The whole text must be one JSON value: empty text or anything but whitespace after the
        // value fails. Catching the library's base exception leaves callers one error type to
        // handle.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw JSONDecodingError(std::string("Invalid JSON: ") + error.what());
    }
}

} // namespace tavrin::json
