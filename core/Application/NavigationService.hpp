#pragma once

// Turns what the user typed into the address to open: engine keywords first, then the
// address rules of URLParser, then a search.

#include "Domain/SearchEngine.hpp"
#include "Domain/URLParser.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

struct NavigationService {
    URLParser parser;

    // Nothing for text that is blank.
    std::optional<URL> destination(std::string_view text, const SearchEngine& searchEngine) const;
    // Nothing for blank text and for an engine keyword followed by nothing.
    std::optional<URL> destination(std::string_view text, const SearchEngine& defaultSearchEngine,
                                   const std::vector<SearchEngine>& searchEngines) const;
    // The same for text resolved already (`SearchEngine::resolveQuery`), whose query is
    // trimmed valid UTF-8 and is not checked again.
    std::optional<URL> destination(const SearchEngineQuery& resolved) const;
};

} // namespace tavrin
