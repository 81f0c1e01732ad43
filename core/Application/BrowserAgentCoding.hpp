#pragma once

// Small codec helpers shared by the agent wire types.

#include "Support/JSON.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::agentcoding {

inline std::string keyContext(std::string_view key)
{
    return "key \"" + std::string(key) + "\"";
}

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

// The nested record under `key`, decoded by `decode`; missing or null reads as absent.
template <typename Decode>
auto optionalRecord(const Json& object, std::string_view key, Decode decode)
    -> std::optional<decltype(decode(object))>
{
    if (!json::has(object, key)) {
        return std::nullopt;
    }
    return decode(object.at(std::string(key)));
}

inline std::vector<std::string> requireStringList(const Json& object, std::string_view key)
{
    const std::string context = keyContext(key);
    return requireList(object, key,
                       [&](const Json& element) { return json::asString(element, context); });
}

// Encodes each element with `encode` (a lambda over the element, so that dated and
// undated element codecs read the same at the call site).
template <typename T, typename Encode> Json encodeList(const std::vector<T>& values, Encode encode)
{
    Json array = Json::array();
    for (const T& value : values) {
        array.push_back(encode(value));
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

} // namespace tavrin::agentcoding
