#pragma once

// Helpers for the tests of the agent wire types.

#include "Support/JSON.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavrin::testing {

inline std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

// Decodes, encodes and decodes again: the record and the JSON must both survive.
template <typename T> T roundTrip(const Json& object)
{
    const T decoded = T::fromJSON(object);
    EXPECT_EQ(T::fromJSON(decoded.toJSON()), decoded);
    return decoded;
}

// A table of objects that must each fail to decode as `T`.
template <typename T> void expectEachFailsToDecode(const std::vector<Json>& objects)
{
    for (const Json& object : objects) {
        EXPECT_THROW(T::fromJSON(object), JSONDecodingError) << object.dump();
    }
}

} // namespace tavrin::testing
