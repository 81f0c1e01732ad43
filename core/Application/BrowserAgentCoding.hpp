#pragma once

// Small codec helpers shared by the agent wire types. Everything the agent protocol
// carries is dated in seconds since 2001-01-01, so the date coding is fixed here rather
// than passed through every codec.

#include "Support/JSON.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::agentcoding {

inline constexpr DateCoding dateCoding = DateCoding::secondsSinceReferenceDate;

inline std::string keyContext(std::string_view key) { return "key \"" + std::string(key) + "\""; }

// The array under `key`: missing, null or not an array fails.
inline const Json& requireArray(const Json& object, std::string_view key)
{
    const Json& value = json::requireValue(object, key);
    if (!value.is_array()) {
        throw JSONDecodingError("Expected an array for " + keyContext(key));
    }
    return value;
}

template <typename Decode>
auto decodeArray(const Json& array, Decode decode) -> std::vector<decltype(decode(array))>
{
    std::vector<decltype(decode(array))> result;
    result.reserve(array.size());
    for (const Json& element : array) {
        result.push_back(decode(element));
    }
    return result;
}

template <typename Decode> auto requireList(const Json& object, std::string_view key, Decode decode)
{
    return decodeArray(requireArray(object, key), decode);
}

inline std::vector<std::string> requireStringList(const Json& object, std::string_view key)
{
    const std::string context = keyContext(key);
    return requireList(object, key,
                       [&](const Json& element) { return json::asString(element, context); });
}

template <typename T> Json encodeList(const std::vector<T>& values)
{
    Json array = Json::array();
    for (const T& value : values) {
        array.push_back(value.toJSON());
    }
    return array;
}

inline Json encodeStrings(const std::vector<std::string>& values)
{
    Json array = Json::array();
    for (const std::string& value : values) {
        array.push_back(value);
    }
    return array;
}

inline Json encodeDate(const Date& date) { return json::encodeDate(date, dateCoding); }

} // namespace tavrin::agentcoding
