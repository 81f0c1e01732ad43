#include "Application/NavigationService.hpp"

namespace tavrin {

std::optional<URL> NavigationService::destination(std::string_view text,
                                                  const SearchEngine& searchEngine) const
{
    const ParsedInput parsed = parser.parse(text, searchEngine);
    if (const URL* url = parsed.url()) {
        return *url;
    }
    const std::string& query = *parsed.searchQuery();
    if (query.empty()) {
        return std::nullopt;
    }
    return searchEngine.searchURL(query);
}

std::optional<URL>
NavigationService::destination(std::string_view text, const SearchEngine& defaultSearchEngine,
                               const std::vector<SearchEngine>& searchEngines) const
{
    const SearchEngineQuery resolved =
        SearchEngine::resolveQuery(text, defaultSearchEngine, searchEngines);
    if (!resolved.isKeywordOverride) {
        return destination(resolved.query, resolved.engine);
    }
    // After a keyword the text is always a search, even when it looks like an address.
    if (resolved.query.empty()) {
        return std::nullopt;
    }
    return resolved.engine.searchURL(resolved.query);
}

} // namespace tavrin
