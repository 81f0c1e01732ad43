#include "Domain/SearchEngine.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <array>

namespace tavrin {

namespace {

constexpr std::string_view queryPlaceholder = "{query}";
// The first built-in engine's search host, used when an engine's own template is broken.
constexpr std::string_view fallbackSearchAddress = "https://search.brave.com/search?q=";

// The lower-cased start of `text`, at least `bytes` long where the text is. Only the
// start can hold a keyword and its blank, and pasted text can be megabytes. A code point
// takes at most four bytes and lowers to at least one, so four times as many bytes of the
// text are enough. Lowering maps each code point on its own but for the capital sigma,
// which looks past itself: a start that holds one, or broken bytes, is lowered whole.
std::string loweredStart(std::string_view text, std::size_t bytes)
{
    if (bytes <= text.size() / 4) {
        std::size_t end = 4 * bytes;
        // At the text's end the cut is whole already: the byte after it is not the text's.
        while (end > 0 && end < text.size() &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        const std::string_view start = text.substr(0, end);
        if (start.find("\u03A3") == std::string_view::npos && text::isValidUTF8(start)) {
            return text::lowercased(start);
        }
    }
    return text::lowercased(text);
}

UUID fixedID(std::string_view text)
{
    // The built-in ids are literals below; a typo must fail loudly on first use.
    if (auto id = UUID::parse(text)) {
        return *id;
    }
    throw std::logic_error("Malformed built-in search engine id");
}

// The query as a query *value*: "&", "=", "+" and "#" must not end or split the
// parameter they are put in, so only the unreserved characters stay as they are (as
// percentEncode's queryValue set keeps them).
constexpr bool keptInQueryValue(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// By byte: how many bytes it takes in the encoded query (1 kept, 3 escaped).
constexpr std::array<unsigned char, 256> encodedWidths()
{
    std::array<unsigned char, 256> widths{};
    for (std::size_t byte = 0; byte < widths.size(); ++byte) {
        widths[byte] = keptInQueryValue(static_cast<unsigned char>(byte)) ? 1 : 3;
    }
    return widths;
}
constexpr std::array<unsigned char, 256> encodedWidth = encodedWidths();

std::size_t encodedQueryBytes(std::string_view query)
{
    std::size_t bytes = 0;
    for (const char c : query) {
        bytes += encodedWidth[static_cast<unsigned char>(c)];
    }
    return bytes;
}

// Writes the encoded query at `out` (room for encodedQueryBytes made by the caller) and
// answers where it ends.
char* writeEncodedQuery(char* out, std::string_view query)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        if (encodedWidth[byte] == 1) {
            *out++ = c;
        } else {
            out[0] = '%';
            out[1] = digits[byte >> 4];
            out[2] = digits[byte & 0x0F];
            out += 3;
        }
    }
    return out;
}

// The template with every placeholder replaced by the encoded query, written straight into
// one string of its final size: a pasted query can be megabytes, and every fresh megabyte
// the machine hands out costs more than the encoding itself.
std::string fill(std::string_view urlTemplate, std::string_view query)
{
    std::size_t placeholders = 0;
    for (std::size_t at = urlTemplate.find(queryPlaceholder); at != std::string_view::npos;
         at = urlTemplate.find(queryPlaceholder, at + queryPlaceholder.size())) {
        ++placeholders;
    }
    const std::size_t encodedBytes = placeholders > 0 ? encodedQueryBytes(query) : 0;
    std::string filled(urlTemplate.size() - placeholders * queryPlaceholder.size() +
                           placeholders * encodedBytes,
                       '\0');
    char* out = filled.data();
    std::size_t start = 0;
    for (std::size_t at = urlTemplate.find(queryPlaceholder); at != std::string_view::npos;
         at = urlTemplate.find(queryPlaceholder, start)) {
        out = std::copy(urlTemplate.begin() + static_cast<std::ptrdiff_t>(start),
                        urlTemplate.begin() + static_cast<std::ptrdiff_t>(at), out);
        out = writeEncodedQuery(out, query);
        start = at + queryPlaceholder.size();
    }
    std::copy(urlTemplate.begin() + static_cast<std::ptrdiff_t>(start), urlTemplate.end(), out);
    return filled;
}

// A filled template that may be opened: a web page on a host.
std::optional<URL> webAddress(std::string filled)
{
    auto url = URL::parse(std::move(filled));
    if (!url || (url->scheme() != "http" && url->scheme() != "https") ||
        url->host().value_or("").empty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

const std::vector<SearchEngine>& SearchEngine::defaults()
{
    static const std::vector<SearchEngine> engines{
        {fixedID("8C793CB2-8237-4D97-A46D-3E03327C6CB6"), "Brave", "brave",
         "https://search.brave.com/search?q={query}",
         "https://search.brave.com/api/suggest?q={query}", true},
        {fixedID("550090D4-A97C-4869-A65F-63A8B8734278"), "Google", "google",
         "https://www.google.com/search?q={query}",
         "https://suggestqueries.google.com/complete/search?client=firefox&q={query}", false},
        {fixedID("2217A050-4D64-40C9-B600-0C4919C69B6E"), "DuckDuckGo", "ddg",
         "https://duckduckgo.com/?q={query}", "https://duckduckgo.com/ac/?q={query}&type=list",
         false},
        {fixedID("78154B51-D55C-44BE-826F-A5469A2DF30C"), "Bing", "bing",
         "https://www.bing.com/search?q={query}", std::nullopt, false},
    };
    return engines;
}

std::string SearchEngine::fillTemplate(std::string_view urlTemplate, std::string_view query)
{
    return fill(urlTemplate, query);
}

bool SearchEngine::isWebTemplate(std::string_view urlTemplate)
{
    return webAddress(fill(urlTemplate, "q")).has_value();
}

URL SearchEngine::searchURL(std::string_view query) const
{
    if (auto url = webAddress(fill(searchURLTemplate, query))) {
        return std::move(*url);
    }
    // The encoded query holds only unreserved characters and escapes, so this parses.
    return *URL::parse(fill(std::string(fallbackSearchAddress) + std::string(queryPlaceholder), query));
}

std::optional<URL> SearchEngine::suggestURL(std::string_view query) const
{
    if (!suggestURLTemplate) {
        return std::nullopt;
    }
    return webAddress(fillTemplate(*suggestURLTemplate, query));
}

SearchEngineQuery SearchEngine::resolveQuery(std::string_view text,
                                             const SearchEngine& defaultSearchEngine,
                                             const std::vector<SearchEngine>& searchEngines)
{
    return resolveQuery(text::CheckedText(text), defaultSearchEngine, searchEngines);
}

SearchEngineQuery SearchEngine::resolveQuery(const text::CheckedText& checked,
                                             const SearchEngine& defaultSearchEngine,
                                             const std::vector<SearchEngine>& searchEngines)
{
    const std::string_view text = checked.raw();
    struct Candidate {
        const SearchEngine* engine;
        std::string keyword; // trimmed and lower-cased
        std::size_t storedLength;
    };
    std::vector<Candidate> candidates;
    auto consider = [&](const SearchEngine& engine) {
        std::string keyword = text::lowercased(text::trimmed(engine.keyword));
        if (!keyword.empty()) {
            candidates.push_back(
                {&engine, std::move(keyword), text::graphemeCount(engine.keyword)});
        }
    };
    if (searchEngines.empty()) {
        consider(defaultSearchEngine);
    } else {
        std::for_each(searchEngines.begin(), searchEngines.end(), consider);
    }
    std::size_t longestKeyword = 0;
    for (const Candidate& candidate : candidates) {
        longestKeyword = std::max(longestKeyword, candidate.keyword.size());
    }
    const std::string lowercasedText = loweredStart(text, longestKeyword + 1);
    // Longest keyword first, so that 'g news' wins over 'g' for 'g news today'.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.storedLength > b.storedLength; });

    for (const Candidate& candidate : candidates) {
        if (!text::startsWith(lowercasedText, candidate.keyword + " ")) {
            continue;
        }
        // Cut the text as typed by the keyword's user-perceived length: lower-casing can
        // change the byte length ("İ" becomes two code points), the character count not.
        const std::size_t keywordLength = text::graphemeCount(candidate.keyword);
        return {*candidate.engine, text::trimmed(text::graphemeDropFirst(text, keywordLength)),
                true};
    }
    return {defaultSearchEngine, std::string(checked.trimmed()), false};
}

Json SearchEngine::toJSON() const
{
    Json json{
        {"id", json::encodeUUID(id)}, {"name", name},
        {"keyword", keyword},         {"searchURLTemplate", searchURLTemplate},
        {"isDefault", isDefault},
    };
    json::setOptional(json, "suggestURLTemplate", suggestURLTemplate);
    return json;
}

SearchEngine SearchEngine::fromJSON(const Json& json)
{
    json::requireObject(json, "SearchEngine");
    return {
        json::requireUUID(json, "id"),
        json::requireString(json, "name"),
        json::requireString(json, "keyword"),
        json::requireString(json, "searchURLTemplate"),
        json::optionalString(json, "suggestURLTemplate"),
        json::requireBool(json, "isDefault"),
    };
}

} // namespace tavrin
