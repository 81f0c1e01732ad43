#pragma once

// Helpers for the explicit JSON codecs of value types, over nlohmann::json.
// Reading: a required key that is missing, null or of the wrong type throws
// JSONDecodingError; an optional key that is missing or null reads as absent.
// Writing: an absent optional is left out.

#include "Support/Date.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

using Json = nlohmann::json;

class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

// A value that JSON text cannot carry faithfully (a number that is not finite).
class JSONEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

enum class DateCoding {
    iso8601,                   // session file
    secondsSince1970,          // database
    secondsSinceReferenceDate, // agent JSON
};

// The pairs of an enumeration and its stored string. Declare one per enum:
//   inline constexpr EnumNames<ViewMode, 2> viewModeNames{{{ViewMode::standard, "standard"}, ...}};
template <typename E, std::size_t N> using EnumNames = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N>
std::string_view enumName(E value, const EnumNames<E, N>& names)
{
    for (const auto& [candidate, name] : names) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> enumValue(std::string_view name, const EnumNames<E, N>& names)
{
    for (const auto& [candidate, candidateName] : names) {
        if (candidateName == name) {
            return candidate;
        }
    }
    return std::nullopt;
}

namespace json {

// Throws unless `value` is an object.
const Json& requireObject(const Json& value, std::string_view context = {});
bool has(const Json& object, std::string_view key); // present and not null

const Json& requireValue(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
// Whole numbers only: 12 and 12.0 read, 12.5 or a string fails.
std::int64_t requireInteger(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
UUID requireUUID(const Json& object, std::string_view key);
URL requireURL(const Json& object, std::string_view key);
Date requireDate(const Json& object, std::string_view key, DateCoding coding);

std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<UUID> optionalUUID(const Json& object, std::string_view key);
std::optional<URL> optionalURL(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key, DateCoding coding);

// Value conversions (the key-less forms, for array elements and custom codecs).
std::string asString(const Json& value, std::string_view context);
std::int64_t asInteger(const Json& value, std::string_view context);
double asDouble(const Json& value, std::string_view context);
UUID asUUID(const Json& value, std::string_view context);
URL asURL(const Json& value, std::string_view context);
Date asDate(const Json& value, DateCoding coding, std::string_view context);

Json encodeDate(const Date& date, DateCoding coding);
inline Json encodeUUID(const UUID& id) { return id.uuidString(); }
inline Json encodeURL(const URL& url) { return url.absoluteString(); }

template <typename E, std::size_t N>
E requireEnum(const Json& object, std::string_view key, const EnumNames<E, N>& names)
{
    const std::string text = requireString(object, key);
    if (auto value = enumValue(text, names)) {
        return *value;
    }
    throw JSONDecodingError("Unknown value \"" + text + "\" for key \"" + std::string(key) + "\"");
}

template <typename E, std::size_t N>
std::optional<E> optionalEnum(const Json& object, std::string_view key, const EnumNames<E, N>& names)
{
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireEnum(object, key, names);
}

template <typename E, std::size_t N>
E asEnum(const Json& value, const EnumNames<E, N>& names, std::string_view context)
{
    const std::string text = asString(value, context);
    if (auto result = enumValue(text, names)) {
        return *result;
    }
    throw JSONDecodingError("Unknown value \"" + text + "\" for " + std::string(context));
}

template <typename E, std::size_t N> Json encodeEnum(E value, const EnumNames<E, N>& names)
{
    return std::string(enumName(value, names));
}

// Writes `value` under `key` only when present.
template <typename T> void setOptional(Json& object, std::string_view key, const std::optional<T>& value)
{
    if (value) {
        object[std::string(key)] = *value;
    }
}
template <typename T, typename Encode>
void setOptional(Json& object, std::string_view key, const std::optional<T>& value, Encode encode)
{
    if (value) {
        object[std::string(key)] = encode(*value);
    }
}

// Parses JSON text; throws JSONDecodingError on malformed input.
Json parse(std::string_view text);

} // namespace json
} // namespace tavrin
