#pragma once

// How a window asks a search engine's suggestion service to complete what the user is
// typing. The answer comes later, on the main context; the window cancels the request
// of an older query when the text changes.

#include "Domain/SearchEngine.hpp"

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrin {

class SearchSuggestionFetching {
public:
    using Completion = std::function<void(std::vector<std::string> phrases)>;

    virtual ~SearchSuggestionFetching() = default;

    // At most five phrases for `query` from the engine's suggestion service. Never
    // fails: a blank query, an engine without suggestions, a transport or HTTP error,
    // an unreadable answer and a cancelled request all complete with no phrases.
    // `completion` runs exactly once, on the main context, and never before this call
    // has returned. `cancellable` may be null.
    virtual void suggestions(const std::string& query, const SearchEngine& searchEngine,
                             GCancellable* cancellable, Completion completion) = 0;
};

} // namespace tavrin
