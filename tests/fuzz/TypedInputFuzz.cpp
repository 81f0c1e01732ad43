// What a person types or pastes into the address field: a keyword search, an address or
// a search. What the parsers promise: every text gives an address to load (blank text a
// query), a keyword only where the text begins with it, and the hand-made pattern
// matchers answer as the regular expressions they stand for.

#include "FuzzCheck.hpp"

#include "Domain/SearchEngine.hpp"
#include "Domain/URLParser.hpp"
#include "Support/Text.hpp"

using namespace tavrin;

namespace {

const text::Regex& pattern(int which)
{
    static const text::Regex scheme("^(https?|ftp|file)://.+", {.caseInsensitive = true});
    static const text::Regex localHost(R"(^localhost(:\d+)?(/.*)?$)", {.caseInsensitive = true});
    static const text::Regex ipv4(R"(^(\d{1,3}\.){3}\d{1,3}(:\d+)?(/.*)?$)",
                                  {.caseInsensitive = true});
    return which == 0 ? scheme : which == 1 ? localHost : ipv4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = tavrin::fuzz::textOf(data, size);
    const std::vector<SearchEngine>& engines = SearchEngine::defaults();
    const SearchEngine& engine = engines.front();

    const SearchEngineQuery resolved = SearchEngine::resolveQuery(text, engine, engines);
    FUZZ_CHECK(text::isValidUTF8(resolved.query));
    FUZZ_CHECK(text::trimmed(resolved.query) == resolved.query);
    if (resolved.isKeywordOverride) {
        // The blank after the keyword may be the text's last character ("bing ").
        const std::string start = text::lowercased(text::trimmed(text)) + " ";
        FUZZ_CHECK(start.rfind(text::lowercased(resolved.engine.keyword) + " ", 0) == 0);
    }
    const text::CheckedText checked(text);
    FUZZ_CHECK(SearchEngine::resolveQuery(checked, engine, engines) == resolved);

    const URLParser parser;
    const ParsedInput parsed = parser.parse(text, engine);
    if (parsed.searchQuery()) {
        FUZZ_CHECK(text::trimmed(text).empty());
    } else {
        FUZZ_CHECK(parsed.url() != nullptr);
    }
    parser.looksLikeDomain(text);

    // The loadable reading differs from the strict one only by a '%' that begins no
    // escape: what parse reads it reads alike, and what it reads that parse refuses has
    // such a '%'. Every part of it reads.
    const auto strict = URL::parse(text);
    const auto loadable = URL::parseLoadable(text);
    if (strict) {
        FUZZ_CHECK(loadable && *loadable == *strict && !loadable->hasStrayPercent());
    }
    if (loadable) {
        FUZZ_CHECK(strict.has_value() != loadable->hasStrayPercent());
        loadable->path();
        loadable->query();
        loadable->fragment();
        loadable->queryItems();
        loadable->origin();
    }
    if (parsed.url()) {
        parser.normalizedDisplayText(*parsed.url());
    }

    if (text::isValidUTF8(text)) {
        // The matchers read only the first bytes where they can; the answer is the
        // whole pattern's. They are given trimmed text, as the parser gives them: the
        // patterns' "$" would also match before a last line break.
        const std::string_view trimmed = text::trimmedValidUTF8(text);
        FUZZ_CHECK(URLParser::matchesSchemePattern(trimmed) == pattern(0).search(trimmed));
        FUZZ_CHECK(URLParser::matchesLocalHostOrIPv4Pattern(trimmed) ==
                   (pattern(1).search(trimmed) || pattern(2).search(trimmed)));
    }
    return 0;
}
