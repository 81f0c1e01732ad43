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

// The longest name DNS allows, in bytes. Pasted text can be megabytes long, and each
// label costs a walk over its characters: a longer host is no domain, found without
// looking at its labels.
constexpr std::size_t maximumHostBytes = 253;

// The first non-empty piece between "/"s, then the first non-empty piece of that between
// ":"s; empty when either split leaves nothing.
std::string_view hostPart(std::string_view text)
{
    const std::size_t pieceStart = text.find_first_not_of('/');
    if (pieceStart == std::string_view::npos) {
        return {};
    }
    const std::string_view piece = text.substr(pieceStart, text.find('/', pieceStart) - pieceStart);
    const std::size_t hostStart = piece.find_first_not_of(':');
    if (hostStart == std::string_view::npos) {
        return {};
    }
    const std::string_view host = piece.substr(hostStart);
    return host.substr(0, host.find(':'));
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

// A user-perceived character is white space when its first code point is. Text with no
// white-space code point at all (any long address) is settled by one pass over its code
// points; only text that holds one is split into characters.
bool holdsWhiteSpaceCharacter(std::string_view text)
{
    if (!std::ranges::any_of(text::codePoints(text), text::isWhiteSpace)) {
        return false;
    }
    return std::ranges::any_of(text::graphemes(text), [](const std::string& character) {
        return text::isWhiteSpace(leadingCodePoint(character));
    });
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
    // Every test must hold, so the cheap bound on the host goes first.
    const std::string_view host = hostPart(trimmed);
    if (host.size() > maximumHostBytes || host.starts_with('.') || host.ends_with('.')) {
        return false;
    }
    if (holdsWhiteSpaceCharacter(trimmed)) {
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
