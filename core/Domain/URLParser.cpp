#include "Domain/URLParser.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <array>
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

// Patterns that decide on the start of a text are searched in its first bytes only: no
// more than the longest text their start can match ("localhost" or four groups of digits,
// at four bytes a character), cut at a character's first byte.
constexpr std::size_t patternStartBytes = 128;

std::string_view leadingBytes(std::string_view text)
{
    if (text.size() <= patternStartBytes) {
        return text;
    }
    std::size_t end = patternStartBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// The start of a local-host or IPv4 address, its port included: the whole pattern adds
// only an optional "/" and a path of anything but line breaks. Digits match greedily and
// nothing but a ':', a '/' or the end may follow them, so the greedy match is the only
// start the whole pattern could use.
const text::Regex& localHostStart()
{
    static const text::Regex pattern(R"(^localhost(:\d+)?)", {.caseInsensitive = true});
    return pattern;
}

const text::Regex& ipv4Start()
{
    static const text::Regex pattern(R"(^(\d{1,3}\.){3}\d{1,3}(:\d+)?)", {.caseInsensitive = true});
    return pattern;
}

// Whether the bytes may hold a line break ("." matches none of them): the ASCII ones, and
// the UTF-8 of U+0085, U+2028 and U+2029.
bool mayHoldLineBreak(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x0A && byte <= 0x0D) {
            return true;
        }
        if (byte == 0x85 && i >= 1 && static_cast<unsigned char>(text[i - 1]) == 0xC2) {
            return true;
        }
        if ((byte == 0xA8 || byte == 0xA9) && i >= 2 &&
            static_cast<unsigned char>(text[i - 1]) == 0x80 &&
            static_cast<unsigned char>(text[i - 2]) == 0xE2) {
            return true;
        }
    }
    return false;
}

// Whether `text` matches `whole`, known to begin as `start` does. The start is matched in
// the first bytes; the rest is checked byte by byte, and the whole pattern is searched
// only when the start runs to the end of those bytes or a line break may follow.
bool matchesFromStart(std::string_view text, const text::Regex& start, const text::Regex& whole)
{
    const std::string_view leading = leadingBytes(text);
    const auto match = start.firstMatch(leading);
    if (!match) {
        return false;
    }
    if (match->end == leading.size() && leading.size() < text.size()) {
        return whole.search(text);
    }
    const std::string_view rest = text.substr(match->end);
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != '/') {
        return false;
    }
    return !mayHoldLineBreak(rest) || whole.search(text);
}

bool isLocalHostOrIPv4(std::string_view text)
{
    return matchesFromStart(text, localHostStart(), localHostPattern()) ||
           matchesFromStart(text, ipv4Start(), ipv4Pattern());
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

// Where the code point at `index` ends. A broken sequence ends before the first byte that
// cannot continue it, so no byte of the next code point (a blank above all) is taken in.
std::size_t nextCodePointStart(std::string_view text, std::size_t index)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t end = index + 1;
    while (end < text.size() && end < index + length &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return end;
}

// The code point one sequence from `nextCodePointStart` encodes; U+FFFD for a broken,
// overlong or surrogate one, as the text functions read them.
char32_t codePointAt(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(
                                               static_cast<unsigned char>(sequence[i])); };
    const char32_t lead = byte(0);
    if (lead < 0x80) {
        return lead;
    }
    const std::size_t expected = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (expected == 0 || sequence.size() != expected) {
        return U'\uFFFD';
    }
    char32_t c = lead & (0x7F >> expected);
    for (std::size_t i = 1; i < expected; ++i) {
        c = (c << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest = expected == 2 ? 0x80 : expected == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return U'\uFFFD';
    }
    return c;
}

// A user-perceived character is white space when its first code point is. A white-space
// code point joins the character before it only after a prepended mark (U+0600 and the
// like) or as a line feed after a carriage return: whether it begins a character is
// settled by it and the code point before it, read from their properties, so the check
// walks the code points once however long the text and starts no character iterator.
bool holdsWhiteSpaceCharacter(std::string_view text)
{
    const std::array<bool, 256>& mayBeginWhiteSpace = text::whiteSpaceLeadBytes();
    // The last pair judged: pasted text repeats the same few pairs (a mark and a blank).
    char32_t judgedPrevious = U'\uFFFF';
    char32_t judgedWhiteSpace = U'\uFFFF';
    std::size_t previousStart = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t start = index;
        index = nextCodePointStart(text, index);
        // Most code points are no white space by their first byte alone (and a broken
        // sequence reads as U+FFFD, no white space either): only the rest are looked up.
        if (mayBeginWhiteSpace[static_cast<unsigned char>(text[start])]) {
            const auto lead = static_cast<unsigned char>(text[start]);
            const char32_t c = lead < 0x80 ? lead : codePointAt(text.substr(start, index - start));
            if (text::isWhiteSpace(c)) {
                if (start == 0) {
                    return true;
                }
                const char32_t previous =
                    codePointAt(text.substr(previousStart, start - previousStart));
                // A pair judged before joined (else the walk would have ended there).
                if (previous != judgedPrevious || c != judgedWhiteSpace) {
                    if (text::whiteSpaceBeginsCharacter(previous, c)) {
                        return true;
                    }
                    judgedPrevious = previous;
                    judgedWhiteSpace = c;
                }
            }
        }
        previousStart = start;
    }
    return false;
}

bool looksLikeTrimmedDomain(std::string_view trimmed);

} // namespace

ParsedInput URLParser::parse(std::string_view text, const SearchEngine& defaultSearchEngine) const
{
    // Pasted text can be megabytes: valid text is trimmed where it lies, and only broken
    // text, whose bad bytes are replaced, is copied.
    const text::CheckedText checked(text);
    return parseTrimmed(checked.trimmed(), defaultSearchEngine);
}

ParsedInput URLParser::parseTrimmed(std::string_view trimmed,
                                    const SearchEngine& defaultSearchEngine) const
{
    if (trimmed.empty()) {
        return ParsedInput::fromSearchQuery("");
    }
    if (matchesSchemePattern(trimmed)) {
        if (auto url = URL::parseLoadable(trimmed)) {
            return ParsedInput::fromURL(std::move(*url));
        }
    }
    if (matchesLocalHostOrIPv4Pattern(trimmed)) {
        // Both patterns allow any path, so GLib may still refuse the address: search for
        // the text then rather than open nothing.
        if (auto url = URL::parseLoadable("http://", trimmed)) {
            return ParsedInput::fromURL(std::move(*url));
        }
        return ParsedInput::fromURL(defaultSearchEngine.searchURL(trimmed));
    }
    if (looksLikeTrimmedDomain(trimmed)) {
        if (auto url = URL::parseLoadable("https://", trimmed)) {
            return ParsedInput::fromURL(std::move(*url));
        }
    }
    return ParsedInput::fromURL(defaultSearchEngine.searchURL(trimmed));
}

bool URLParser::matchesSchemePattern(std::string_view trimmed)
{
    // The pattern needs its scheme, "://" and one character more: all in the first bytes.
    return schemePattern().search(leadingBytes(trimmed));
}

bool URLParser::matchesLocalHostOrIPv4Pattern(std::string_view trimmed)
{
    return isLocalHostOrIPv4(trimmed);
}

bool URLParser::looksLikeDomain(std::string_view text) const
{
    if (text::isValidUTF8(text)) {
        return looksLikeTrimmedDomain(text::trimmedValidUTF8(text));
    }
    return looksLikeTrimmedDomain(text::trimmed(text));
}

namespace {

bool looksLikeTrimmedDomain(std::string_view trimmed)
{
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

} // namespace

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
