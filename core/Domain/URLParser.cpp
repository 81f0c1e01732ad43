#include "Domain/URLParser.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <vector>

namespace tavrin {

namespace {

const text::Regex& schemePattern()
{
    static const text::Regex pattern("^(https?|ftp|file)://.+", {.caseInsensitive = true});
    return pattern;
}

const text::Regex& localHostPattern()
{
    static const text::Regex pattern(R"(^localhost(:\d+)?(/.*)?$)", {.caseInsensitive = true});
    return pattern;
}

const text::Regex& ipv4Pattern()
{
    static const text::Regex pattern(R"(^(\d{1,3}\.){3}\d{1,3}(:\d+)?(/.*)?$)",
                                     {.caseInsensitive = true});
    return pattern;
}

std::vector<std::string> nonEmptyPieces(std::string_view text, char separator)
{
    std::vector<std::string> pieces = text::split(text, separator);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

std::string firstPieceOrEmpty(std::string_view text, char separator)
{
    auto pieces = nonEmptyPieces(text, separator);
    return pieces.empty() ? std::string() : std::move(pieces.front());
}

// A user-perceived character is judged by its first code point.
char32_t leadingCodePoint(std::string_view character)
{
    const std::u32string codePoints = text::codePoints(character);
    return codePoints.empty() ? U'\0' : codePoints.front();
}

bool isLetterOrNumber(std::string_view character)
{
    const char32_t c = leadingCodePoint(character);
    return text::isAlphabetic(c) || text::hasNumericType(c);
}

bool isDNSLabel(std::string_view label)
{
    const std::vector<std::string> characters = text::graphemes(label);
    if (characters.empty() || !isLetterOrNumber(characters.front()) ||
        !isLetterOrNumber(characters.back())) {
        return false;
    }
    return std::ranges::all_of(characters, [](const std::string& character) {
        return character == "-" || isLetterOrNumber(character);
    });
}

bool holdsLetterOrMark(std::string_view label)
{
    const std::u32string codePoints = text::codePoints(label);
    return std::ranges::any_of(codePoints,
                               [](char32_t c) { return text::isLetter(c) || text::isMark(c); });
}

} // namespace

ParsedInput URLParser::parse(std::string_view text, const SearchEngine& defaultSearchEngine) const
{
    const std::string trimmed = text::trimmed(text);
    if (trimmed.empty()) {
        return ParsedInput::fromSearchQuery("");
    }
    if (schemePattern().search(trimmed)) {
        if (auto url = URL::parse(trimmed)) {
            return ParsedInput::fromURL(std::move(*url));
        }
    }
    if (localHostPattern().search(trimmed) || ipv4Pattern().search(trimmed)) {
        // Both patterns allow any path, so GLib may still refuse the address: search for
        // the text then rather than open nothing.
        if (auto url = URL::parse("http://" + trimmed)) {
            return ParsedInput::fromURL(std::move(*url));
        }
        return ParsedInput::fromURL(defaultSearchEngine.searchURL(trimmed));
    }
    if (looksLikeDomain(trimmed)) {
        if (auto url = URL::parse("https://" + trimmed)) {
            return ParsedInput::fromURL(std::move(*url));
        }
    }
    return ParsedInput::fromURL(defaultSearchEngine.searchURL(trimmed));
}

bool URLParser::looksLikeDomain(std::string_view text) const
{
    const std::string trimmed = text::trimmed(text);
    if (trimmed.empty() || trimmed.find('.') == std::string::npos) {
        return false;
    }
    const std::vector<std::string> characters = text::graphemes(trimmed);
    if (std::ranges::any_of(characters, [](const std::string& character) {
            return text::isWhiteSpace(leadingCodePoint(character));
        })) {
        return false;
    }
    const std::string host = firstPieceOrEmpty(firstPieceOrEmpty(trimmed, '/'), ':');
    if (host.starts_with('.') || host.ends_with('.')) {
        return false;
    }
    const std::vector<std::string> labels = nonEmptyPieces(host, '.');
    if (labels.size() < 2 || !std::ranges::all_of(labels, isDNSLabel)) {
        return false;
    }
    const std::string& topLevel = labels.back();
    return text::graphemeCount(topLevel) >= 2 && holdsLetterOrMark(topLevel);
}

std::string URLParser::normalizedDisplayText(const std::optional<URL>& url) const
{
    if (!url) {
        return {};
    }
    // GLib reports an empty host for "file:///..."; such an address has no host to show.
    const std::optional<std::string> host = url->host();
    if (!host || host->empty()) {
        return url->absoluteString();
    }
    const std::string path = url->path();
    return path == "/" ? *host : *host + path;
}

} // namespace tavrin
