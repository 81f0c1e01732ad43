// Addresses and search templates: an address read from anywhere (a page, a link, the
// session) and a query filled into an engine's template. What they promise: a parsed
// address reads back as itself; a filled template keeps the query whole as one query
// value, and every built-in engine makes an address of any query.

#include "FuzzCheck.hpp"

#include "Domain/SearchEngine.hpp"
#include "Support/Text.hpp"
#include "Support/URL.hpp"

using namespace tavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = tavrin::fuzz::textOf(data, size);

    if (const auto url = URL::parse(text)) {
        const auto again = URL::parse(url->absoluteString());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->absoluteString() == url->absoluteString());
    }

    // The first line a template, the rest the query.
    const std::size_t cut = text.find('\n');
    const std::string_view urlTemplate = cut == std::string_view::npos ? text : text.substr(0, cut);
    const std::string_view query = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    const std::string filled = SearchEngine::fillTemplate(urlTemplate, query);
    if (urlTemplate.find("{query}") == std::string_view::npos) {
        FUZZ_CHECK(filled == urlTemplate);
    } else {
        // The query's bytes never reach the address as they stand where they could end
        // the value or the address.
        const std::string once = SearchEngine::fillTemplate("{query}", query);
        for (char c : once) {
            FUZZ_CHECK(c != '&' && c != '#' && c != ' ' && c != '\n' && c != '=');
        }
    }
    for (const SearchEngine& engine : SearchEngine::defaults()) {
        const URL address = engine.searchURL(query);
        FUZZ_CHECK(!address.absoluteString().empty());
        engine.suggestURL(query);
    }
    return 0;
}
