#pragma once

// The remote search suggestions of the address field: one plain HTTP GET of the
// engine's suggestion address through the process-wide HTTP session, asynchronous on
// the main context.

#include "Application/SearchSuggestionFetching.hpp"

#include <cstddef>
#include <string_view>

namespace tavrin {

class URLSessionSearchSuggestionProvider final : public SearchSuggestionFetching {
public:
    static constexpr std::size_t maximumPhraseCount = 5;

    URLSessionSearchSuggestionProvider() = default;

    void suggestions(const std::string& query, const SearchEngine& searchEngine,
                     GCancellable* cancellable, Completion completion) override;

    // The two answer forms the suggestion services use: an array whose second element
    // is a list of strings (["query", ["a", "b"]]), or an array of objects carrying a
    // "phrase" string. Anything else gives no phrases. At most five, as received.
    static std::vector<std::string> parseSuggestions(std::string_view body);
};

} // namespace tavrin
