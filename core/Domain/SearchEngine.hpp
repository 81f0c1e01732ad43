#pragma once

// Search engines: named address templates in which "{query}" stands for the typed text,
// the engines built into the browser, and the keyword rule that lets a person pick an
// engine by typing its keyword and a space before the query.

#include "Support/JSON.hpp"
#include "Support/Text.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct SearchEngineQuery;

struct SearchEngine {
    UUID id;
    std::string name;
    std::string keyword;
    std::string searchURLTemplate;
    std::optional<std::string> suggestURLTemplate;
    bool isDefault = false;

    // The four built-in engines, in their fixed order; the first is the default engine
    // of a new library and the fallback when a window holds no engine at all.
    static const std::vector<SearchEngine>& defaults();

    // Always a web address: a template that does not parse once filled, or that names no
    // http(s) page with a host, falls back to a search on the first built-in engine's host.
    URL searchURL(std::string_view query) const;
    // Nothing for an engine without suggestions or a template that is no web address.
    std::optional<URL> suggestURL(std::string_view query) const;
    // Whether the template, once filled, is an http or https address with a host: any
    // other scheme (a script, a data page, a local file) would run or open something other
    // than a search.
    static bool isWebTemplate(std::string_view urlTemplate);

    // Picks the engine whose keyword, followed by a space, begins `text`; otherwise the
    // default engine with the trimmed text. When `searchEngines` is empty the default
    // engine's own keyword still counts.
    static SearchEngineQuery resolveQuery(std::string_view text,
                                          const SearchEngine& defaultSearchEngine,
                                          const std::vector<SearchEngine>& searchEngines);
    // The same for text checked and trimmed once by the caller. The query is always valid
    // UTF-8 and trimmed.
    static SearchEngineQuery resolveQuery(const text::CheckedText& text,
                                          const SearchEngine& defaultSearchEngine,
                                          const std::vector<SearchEngine>& searchEngines);

    // Replaces every "{query}" in `urlTemplate` with the query encoded as a query value.
    static std::string fillTemplate(std::string_view urlTemplate, std::string_view query);

    Json toJSON() const;
    static SearchEngine fromJSON(const Json& json); // throws JSONDecodingError

    friend bool operator==(const SearchEngine&, const SearchEngine&) = default;
};

struct SearchEngineQuery {
    SearchEngine engine;
    std::string query;
    bool isKeywordOverride = false;

    friend bool operator==(const SearchEngineQuery&, const SearchEngineQuery&) = default;
};

} // namespace tavrin
