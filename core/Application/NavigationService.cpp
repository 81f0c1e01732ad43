#include "Application/NavigationService.hpp"

namespace tavrin {

namespace {

std::optional<URL> destinationOf(ParsedInput parsed, const SearchEngine& searchEngine)
{
    // Moved out, not copied: the search address of a pasted text can be megabytes.
    if (URL* url = parsed.url()) {
        return std::move(*url);
    }
    const std::string& query = *parsed.searchQuery();
    if (query.empty()) {
        return std::nullopt;
    }
    return searchEngine.searchURL(query);
}

} // namespace

std::optional<URL> NavigationService::destination(std::string_view text,
                                                  const SearchEngine& searchEngine) const
{
    return destinationOf(parser.parse(text, searchEngine), searchEngine);
}

std::optional<URL>
NavigationService::destination(std::string_view text, const SearchEngine& defaultSearchEngine,
                               const std::vector<SearchEngine>& searchEngines) const
{
    return destination(SearchEngine::resolveQuery(text, defaultSearchEngine, searchEngines));
}

std::optional<URL> NavigationService::destination(const SearchEngineQuery& resolved) const
{
    if (!resolved.isKeywordOverride) {
        return destinationOf(parser.parseTrimmed(resolved.query, resolved.engine),
                             resolved.engine);
    }
    // After a keyword the text is always a search, even when it looks like an address.
    if (resolved.query.empty()) {
        return std::nullopt;
    }
    return resolved.engine.searchURL(resolved.query);
}

} // namespace tavrin
