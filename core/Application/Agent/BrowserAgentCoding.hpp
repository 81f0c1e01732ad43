#pragma once

// Small codec helpers shared by the agent wire types. Records nest other records by
// their own codecs; those that hold dates take the date coding as a second argument,
// and the helpers below let both kinds read the same at the call site.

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

// `value` itself, which must be an array; `context` names it in the error.
inline const Json& asArray(const Json& value, std::string_view context)
{
    if (!value.is_array()) {
        throw JSONDecodingError("Expected an array for " + std::string(context));
    }
    return value;
}

// The array under `key`: missing, null or not an array fails.
inline const Json& requireArray(const Json& object, std::string_view key)
{
    return asArray(json::requireValue(object, key), keyContext(key));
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

// The list under `key`, decoded by `decode`; missing or null reads as empty, anything
// else that is not an array fails.
template <typename Decode>
auto optionalList(const Json& object, std::string_view key, Decode decode)
    -> std::vector<decltype(decode(object))>
{
    if (!json::has(object, key)) {
        return {};
    }
    return requireList(object, key, decode);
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

// A list of plain values under `key`, each read by `convert` (json::asString and the
// like), whose errors name the key.
template <typename Convert>
auto requireValueList(const Json& object, std::string_view key, Convert convert)
{
    const std::string context = keyContext(key);
    return requireList(object, key, [&](const Json& element) { return convert(element, context); });
}

inline std::vector<std::string> requireStringList(const Json& object, std::string_view key)
{
    return requireValueList(object, key, json::asString);
}

inline std::vector<double> requireNumberList(const Json& object, std::string_view key)
{
    return requireValueList(object, key, json::asDouble);
}

// A one-argument decoder, for requireList and optionalRecord, from a codec that also
// takes the date coding.
template <typename Decode> auto withDates(Decode decode, DateCoding dates)
{
    return [decode, dates](const Json& value) { return decode(value, dates); };
}

// Encoders, for encodeList and json::setOptional: each record by its own codec, with
// the date coding for the records that hold dates.
inline auto recordEncoder()
{
    return [](const auto& record) { return toJSON(record); };
}

inline auto recordEncoder(DateCoding dates)
{
    return [dates](const auto& record) { return toJSON(record, dates); };
}

// Encodes each element with `encode`.
template <typename T, typename Encode> Json encodeList(const std::vector<T>& values, Encode encode)
{
    Json array = Json::array();
    for (const T& value : values) {
        array.push_back(encode(value));
    }
    return array;
}

template <typename T> Json encodeRecords(const std::vector<T>& records)
{
    return encodeList(records, recordEncoder());
}

template <typename T> Json encodeRecords(const std::vector<T>& records, DateCoding dates)
{
    return encodeList(records, recordEncoder(dates));
}

// Plain values (strings, numbers) as they are; an empty list is still an array.
template <typename T> Json encodeValues(const std::vector<T>& values)
{
    return encodeList(values, [](const T& value) { return Json(value); });
}

} // namespace tavrin::agentcoding
