#pragma once

// Decides whether typed text is an address or a search, and gives the short text by
// which an address is shown.

#include "Domain/SearchEngine.hpp"
#include "Support/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

// The outcome of parsing typed text: an address to load (the typed address or a search
// address), or a query left to the caller (only ever the empty one, for blank text).
class ParsedInput {
public:
    static ParsedInput fromURL(URL url) { return ParsedInput(std::move(url)); }
    static ParsedInput fromSearchQuery(std::string query) { return ParsedInput(std::move(query)); }

    const URL* url() const { return std::get_if<URL>(&value_); }
    // For a caller that moves the address out rather than copying it (a search address
    // for pasted text can be megabytes).
    URL* url() { return std::get_if<URL>(&value_); }
    const std::string* searchQuery() const { return std::get_if<std::string>(&value_); }

    friend bool operator==(const ParsedInput&, const ParsedInput&) = default;

private:
    explicit ParsedInput(std::variant<URL, std::string> value) : value_(std::move(value)) {}
    std::variant<URL, std::string> value_;
};

struct URLParser {
    ParsedInput parse(std::string_view text, const SearchEngine& defaultSearchEngine) const;
    // The same for text already trimmed and known to be valid UTF-8 (a resolved query, or
    // `text::CheckedText::trimmed`): it is neither checked nor trimmed again.
    ParsedInput parseTrimmed(std::string_view trimmedValidText,
                             const SearchEngine& defaultSearchEngine) const;
    // A host name of at least two DNS-like labels, with an optional port and path.
    bool looksLikeDomain(std::string_view text) const;
    // Host and path ("example.com/a/b"); the whole address when it has no host.
    std::string normalizedDisplayText(const std::optional<URL>& url) const;

    // The parser's patterns, matched against trimmed text of any length in bounded steps:
    // the scheme pattern "^(https?|ftp|file)://.+", and the local-host pattern
    // "^localhost(:\d+)?(/.*)?$" or the IPv4 pattern "^(\d{1,3}\.){3}\d{1,3}(:\d+)?(/.*)?$"
    // (case ignored).
    static bool matchesSchemePattern(std::string_view trimmed);
    static bool matchesLocalHostOrIPv4Pattern(std::string_view trimmed);

    friend bool operator==(const URLParser&, const URLParser&) = default;
};

} // namespace tavrin
