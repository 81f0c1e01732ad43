#pragma once

// The remote search suggestions of the address field: one plain HTTP GET of the
// engine's suggestion address through the process-wide HTTP session, asynchronous on
// the main context. The answer is read in pieces as it arrives and parsed once whole; an
// answer longer than 256 KiB is dropped when it passes that length, so a runaway service
// costs neither memory nor time on the main loop.

#include "Application/SearchSuggestionFetching.hpp"

#include <cstddef>
#include <string_view>

namespace tavrin {

class URLSessionSearchSuggestionProvider final : public SearchSuggestionFetching {
public:
    static constexpr std::size_t maximumPhraseCount = 5;
    static constexpr std::size_t maximumAnswerBytes = 256 * 1024;

    URLSessionSearchSuggestionProvider() = default;

    void suggestions(const std::string& query, const SearchEngine& searchEngine,
                     GCancellable* cancellable, Completion completion) override;

    // The two answer forms the suggestion services use: an array whose second element
    // is a list of strings (["query", ["a", "b"]]), or an array of objects carrying a
    // "phrase" string. Anything else gives no phrases. At most five, as received. The body
    // is UTF-8, or UTF-16 or UTF-32 of either byte order when it begins with a byte-order
    // mark.
    static std::vector<std::string> parseSuggestions(std::string_view body);
};

} // namespace tavrin
