#include "Support/URL.hpp"

#include "Support/Hex.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tavrin {

namespace {

constexpr GUriFlags parseFlags =
    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD);

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriHolder = std::unique_ptr<GUri, UriDeleter>;

UriHolder parseURI(const std::string& text)
{
    return UriHolder(g_uri_parse(text.c_str(), parseFlags, nullptr));
}

// The whole address's parts. An address kept with a stray '%' (URL::parseLoadable) is
// refused by the strict reading, and read by GLib's relaxed one, which leaves such a '%'
// as it stands; every other address reads as the strict reading gives it.
UriHolder parseWholeURI(const std::string& text)
{
    if (UriHolder strict = parseURI(text)) {
        return strict;
    }
    return UriHolder(g_uri_parse(
        text.c_str(), static_cast<GUriFlags>(parseFlags | G_URI_FLAGS_PARSE_RELAXED), nullptr));
}

std::optional<std::string> optionalText(const char* value)
{
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

constexpr bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

constexpr bool isAllowed(unsigned char c, PercentEncodingSet set)
{
    if (isUnreserved(c)) {
        return true;
    }
    std::string_view extra;
    switch (set) {
    case PercentEncodingSet::urlQueryAllowed:
    case PercentEncodingSet::urlFragmentAllowed:
        extra = "!$&'()*+,/:;=?@";
        break;
    case PercentEncodingSet::urlPathAllowed:
        extra = "!$&'()*+,/:=@";
        break;
    case PercentEncodingSet::queryValue:
        return false;
    }
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Pasted text can be megabytes: each byte is looked up once in a table of its set, and
// the result is written into a string of its final size.
using ByteTable = std::array<bool, 256>;

constexpr ByteTable allowedBytes(PercentEncodingSet set)
{
    ByteTable table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = isAllowed(static_cast<unsigned char>(byte), set);
    }
    return table;
}

const ByteTable& allowedBytesTable(PercentEncodingSet set)
{
    static constexpr ByteTable query = allowedBytes(PercentEncodingSet::urlQueryAllowed);
    static constexpr ByteTable path = allowedBytes(PercentEncodingSet::urlPathAllowed);
    static constexpr ByteTable fragment = allowedBytes(PercentEncodingSet::urlFragmentAllowed);
    static constexpr ByteTable value = allowedBytes(PercentEncodingSet::queryValue);
    switch (set) {
    case PercentEncodingSet::urlQueryAllowed:
        return query;
    case PercentEncodingSet::urlPathAllowed:
        return path;
    case PercentEncodingSet::urlFragmentAllowed:
        return fragment;
    case PercentEncodingSet::queryValue:
        break;
    }
    return value;
}

constexpr char upperHexDigits[] = "0123456789ABCDEF";

// Writes `byte` as "%XX" at `out`, returning the position after it.
char* writeEscape(char* out, unsigned char byte)
{
    out[0] = '%';
    out[1] = upperHexDigits[byte >> 4];
    out[2] = upperHexDigits[byte & 0x0F];
    return out + 3;
}

} // namespace

std::string percentEncode(std::string_view text, PercentEncodingSet set)
{
    const ByteTable& allowed = allowedBytesTable(set);
    std::size_t escaped = 0;
    for (const char character : text) {
        escaped += allowed[static_cast<unsigned char>(character)] ? 0 : 1;
    }
    std::string result(text.size() + 2 * escaped, '\0');
    char* out = result.data();
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (allowed[byte]) {
            *out++ = character;
        } else {
            out = writeEscape(out, byte);
        }
    }
    return result;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const auto byte = hex::byteValue(text[i + 1], text[i + 2]);
        if (!byte) {
            return std::nullopt;
        }
        result.push_back(static_cast<char>(*byte));
        i += 2;
    }
    return result;
}

namespace {

// What normalizing does with each byte of an address: control characters make it
// unparseable, a space does before the path, and the unsafe bytes are escaped after the
// host. A '%' is kept, and must begin a whole escape in the path, query and fragment.
enum class ByteRole : unsigned char { kept, escapedAfterHost, refused, refusedBeforePath, percent };

constexpr std::array<ByteRole, 256> byteRoles()
{
    std::array<ByteRole, 256> roles{};
    for (std::size_t byte = 0; byte < roles.size(); ++byte) {
        if (byte < 0x20 || byte == 0x7F) {
            roles[byte] = ByteRole::refused;
        } else if (byte == 0x20) {
            roles[byte] = ByteRole::refusedBeforePath;
        } else if (byte == '%') {
            roles[byte] = ByteRole::percent;
        } else if (byte >= 0x80 || std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) !=
                                       std::string_view::npos) {
            roles[byte] = ByteRole::escapedAfterHost;
        }
    }
    return roles;
}

constexpr std::array<ByteRole, 256> byteRole = byteRoles();

constexpr bool isEscaped(ByteRole role)
{
    return role == ByteRole::escapedAfterHost || role == ByteRole::refusedBeforePath;
}

// An address's text as two pieces read as one: a short prefix (a scheme put before typed
// text, or nothing) and the text. Normalizing reads both and writes the address once.
class JoinedText {
public:
    JoinedText(std::string_view head, std::string_view tail) : head_(head), tail_(tail) {}

    std::size_t size() const { return head_.size() + tail_.size(); }
    char operator[](std::size_t at) const
    {
        return at < head_.size() ? head_[at] : tail_[at - head_.size()];
    }
    std::size_t findFirstOf(std::string_view characters, std::size_t from) const
    {
        if (from < head_.size()) {
            const std::size_t at = head_.find_first_of(characters, from);
            if (at != std::string_view::npos) {
                return at;
            }
            from = head_.size();
        }
        const std::size_t at = tail_.find_first_of(characters, from - head_.size());
        return at == std::string_view::npos ? at : head_.size() + at;
    }
    std::size_t find(std::string_view needle) const
    {
        for (std::size_t at = findFirstOf(needle.substr(0, 1), 0); at != std::string_view::npos;
             at = findFirstOf(needle.substr(0, 1), at + 1)) {
            std::size_t matched = 1;
            while (matched < needle.size() && at + matched < size() &&
                   (*this)[at + matched] == needle[matched]) {
                ++matched;
            }
            if (matched == needle.size()) {
                return at;
            }
        }
        return std::string_view::npos;
    }
    // Calls `visit(piece, offset)` for each piece with the offset of its first byte.
    template <typename Visit> void forEachPiece(Visit&& visit) const
    {
        visit(head_, std::size_t{0});
        visit(tail_, head_.size());
    }

private:
    std::string_view head_;
    std::string_view tail_;
};

bool isASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where GLib begins an address's path: after the authority ("//" and the text up to the
// first "/", "?" or "#") when the scheme is followed by one, else just after the scheme's
// ':'. Text without a scheme is no address whatever follows: 0.
template <typename Text> std::size_t glibPathStart(const Text& text)
{
    std::size_t at = 0;
    while (at < text.size() &&
           (isASCIILetter(text[at]) ||
            (at > 0 && (isASCIIDigit(text[at]) || text[at] == '.' || text[at] == '+' ||
                        text[at] == '-')))) {
        ++at;
    }
    if (at == 0 || at == text.size() || text[at] != ':') {
        return 0;
    }
    ++at;
    if (at + 2 > text.size() || text[at] != '/' || text[at + 1] != '/') {
        return at;
    }
    return std::min(text.findFirstOf("/?#", at + 2), text.size());
}

// Like the platform's URL parser, control characters (and a space before the path) make
// text unparseable, while spaces, characters outside ASCII and the few ASCII characters
// a URL may not hold are percent-encoded after the host, so "https://de.wikipedia.org/wiki/Straße"
// reads as an address. One pass counts what changes and one writes the result at its
// final size: pasted text can be megabytes, and a fresh megabyte costs more than the
// escaping.
//
// GLib decides on the scheme and the authority (the host, its port, the user); in the
// path, the query and the fragment it checks no more than that each escape is whole, and
// then copies and normalizes the path, which the address does not keep. So the counting
// pass checks those escapes too ('?' and '#' are no digits, so no escape spans two
// components), and GLib is given the scheme and authority alone. GLib's path never begins
// after the first "/", "?" or "#" that follows a "://", so the bytes up to it are kept as
// they are: escapes are checked in the text as given, and they read the same once the
// unsafe bytes after them are escaped (no escaped byte is a digit or a '%').
class Normalization {
public:
    explicit Normalization(const JoinedText& text, bool keepsStrayPercents = false)
        : text_(text)
    {
        const std::size_t schemeEnd = text.find("://");
        if (schemeEnd != std::string_view::npos) {
            authorityEnd_ = std::min(text.findFirstOf("/?#", schemeEnd + 3), text.size());
        }
        const std::size_t pathStart = glibPathStart(text);
        text.forEachPiece([&](std::string_view piece, std::size_t offset) {
            if (refused_) {
                return;
            }
            for (std::size_t i = 0; i < piece.size(); ++i) {
                const ByteRole role = byteRole[static_cast<unsigned char>(piece[i])];
                // Most bytes are kept: the common case decides on one look-up.
                if (role == ByteRole::kept) {
                    continue;
                }
                switch (role) {
                case ByteRole::kept:
                    break;
                case ByteRole::refused:
                    refused_ = true;
                    return;
                case ByteRole::refusedBeforePath:
                    if (offset + i < authorityEnd_) {
                        refused_ = true;
                        return;
                    }
                    ++escaped_;
                    break;
                case ByteRole::escapedAfterHost:
                    escaped_ += offset + i >= authorityEnd_ ? 1 : 0;
                    break;
                case ByteRole::percent:
                    if (i + 2 < piece.size()) {
                        // A whole escape inside the piece: its two digits are kept bytes
                        // and need no second look.
                        if (hex::digitValue(piece[i + 1]) >= 0 && hex::digitValue(piece[i + 2]) >= 0) {
                            i += 2;
                        } else if (offset + i >= pathStart && !keepsStrayPercents) {
                            refused_ = true;
                            return;
                        }
                    } else if (offset + i >= pathStart && !keepsStrayPercents &&
                               !beginsWholeEscape(offset + i)) {
                        refused_ = true;
                        return;
                    }
                    break;
                }
            }
        });
    }

    bool refused() const { return refused_; }
    bool changesText() const { return escaped_ > 0; }

    std::string normalized() const
    {
        std::string result(text_.size() + 2 * escaped_, '\0');
        char* out = result.data();
        text_.forEachPiece([&](std::string_view piece, std::size_t offset) {
            if (escaped_ == 0) {
                out = std::copy(piece.begin(), piece.end(), out);
                return;
            }
            for (std::size_t i = 0; i < piece.size(); ++i) {
                const auto byte = static_cast<unsigned char>(piece[i]);
                if (offset + i >= authorityEnd_ && isEscaped(byteRole[byte])) {
                    out = writeEscape(out, byte);
                } else {
                    *out++ = piece[i];
                }
            }
        });
        return result;
    }

private:
    bool beginsWholeEscape(std::size_t at) const
    {
        return at + 2 < text_.size() && hex::digitValue(text_[at + 1]) >= 0 &&
               hex::digitValue(text_[at + 2]) >= 0;
    }

    const JoinedText& text_;
    std::size_t authorityEnd_ = 0;
    std::size_t escaped_ = 0;
    bool refused_ = false;
};

// A view of a whole text with the members glibPathStart reads.
struct WholeText {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    char operator[](std::size_t at) const { return text[at]; }
    std::size_t findFirstOf(std::string_view characters, std::size_t from) const
    {
        return text.find_first_of(characters, from);
    }
};

// GLib's reading of the scheme and authority of an address: all it needs to give them,
// and all of a normalized text it may refuse.
UriHolder parseAuthority(const std::string& text)
{
    const std::size_t pathStart = glibPathStart(WholeText{text});
    return parseURI(pathStart == text.size() ? text : text.substr(0, pathStart));
}

} // namespace

std::optional<URL> URL::parse(std::string_view text)
{
    return parse(std::string_view(), text);
}

std::optional<URL> URL::parse(std::string_view prefix, std::string_view text)
{
    const JoinedText joined(prefix, text);
    const Normalization normalization(joined);
    if (normalization.refused()) {
        return std::nullopt;
    }
    std::string normalized = normalization.normalized();
    if (normalized.empty() || !parseAuthority(normalized)) {
        return std::nullopt;
    }
    return URL(std::move(normalized));
}

std::optional<URL> URL::parseLoadable(std::string_view text)
{
    return parseLoadable(std::string_view(), text);
}

std::optional<URL> URL::parseLoadable(std::string_view prefix, std::string_view text)
{
    // The stray '%' lies after the path's start, which GLib is never given here: the
    // scheme and the authority are read and checked as parse reads them.
    const JoinedText joined(prefix, text);
    const Normalization normalization(joined, true);
    if (normalization.refused()) {
        return std::nullopt;
    }
    std::string normalized = normalization.normalized();
    if (normalized.empty() || !parseAuthority(normalized)) {
        return std::nullopt;
    }
    return URL(std::move(normalized));
}

std::optional<URL> URL::parse(std::string&& text)
{
    const JoinedText joined({}, text);
    const Normalization normalization(joined);
    if (normalization.refused()) {
        return std::nullopt;
    }
    std::string normalized = normalization.changesText() ? normalization.normalized() : std::move(text);
    if (normalized.empty() || !parseAuthority(normalized)) {
        return std::nullopt;
    }
    return URL(std::move(normalized));
}

std::optional<URL> URL::resolving(std::string_view reference) const
{
    const std::string copy(reference);
    gchar* resolved = g_uri_resolve_relative(text_.c_str(), copy.c_str(), parseFlags, nullptr);
    if (!resolved) {
        return std::nullopt;
    }
    std::string result(resolved);
    g_free(resolved);
    return parse(std::move(result));
}

URL URL::fileURL(const std::filesystem::path& absolutePath)
{
    gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr);
    std::string text =
        uri ? uri
            : "file://" + percentEncode(absolutePath.string(), PercentEncodingSet::urlPathAllowed);
    g_free(uri);
    return URL(text);
}

std::string URL::scheme() const
{
    auto uri = parseAuthority(text_);
    if (!uri) {
        return {};
    }
    gchar* lowered = g_ascii_strdown(g_uri_get_scheme(uri.get()), -1);
    std::string result(lowered);
    g_free(lowered);
    return result;
}

std::optional<std::string> URL::host() const
{
    auto uri = parseAuthority(text_);
    return uri ? optionalText(g_uri_get_host(uri.get())) : std::nullopt;
}

std::optional<int> URL::port() const
{
    auto uri = parseAuthority(text_);
    if (!uri || g_uri_get_port(uri.get()) < 0) {
        return std::nullopt;
    }
    return g_uri_get_port(uri.get());
}

std::string URL::path() const
{
    auto uri = parseWholeURI(text_);
    return uri ? std::string(g_uri_get_path(uri.get())) : std::string();
}

std::optional<std::string> URL::query() const
{
    auto uri = parseWholeURI(text_);
    return uri ? optionalText(g_uri_get_query(uri.get())) : std::nullopt;
}

std::optional<std::string> URL::fragment() const
{
    auto uri = parseWholeURI(text_);
    return uri ? optionalText(g_uri_get_fragment(uri.get())) : std::nullopt;
}

std::optional<std::string> URL::user() const
{
    auto uri = parseAuthority(text_);
    return uri ? optionalText(g_uri_get_user(uri.get())) : std::nullopt;
}

bool URL::hasStrayPercent() const
{
    return !parse(std::string_view(text_)).has_value();
}

std::vector<URLQueryItem> URL::queryItems() const
{
    std::vector<URLQueryItem> items;
    const auto text = query();
    if (!text || text->empty()) {
        return items;
    }
    std::size_t start = 0;
    while (start <= text->size()) {
        const std::size_t end = std::min(text->find('&', start), text->size());
        const std::string_view part(text->data() + start, end - start);
        const std::size_t equals = part.find('=');
        URLQueryItem item;
        const std::string_view name = part.substr(0, equals);
        item.name = percentDecode(name).value_or(std::string(name));
        if (equals != std::string_view::npos) {
            const std::string_view value = part.substr(equals + 1);
            item.value = percentDecode(value).value_or(std::string(value));
        }
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

std::filesystem::path URL::filePath() const
{
    gchar* filename = g_filename_from_uri(text_.c_str(), nullptr, nullptr);
    if (!filename) {
        return percentDecode(path()).value_or(path());
    }
    std::filesystem::path result(filename);
    g_free(filename);
    return result;
}

std::optional<std::string> URL::origin() const
{
    const auto hostName = host();
    if (!hostName || hostName->empty()) {
        return std::nullopt;
    }
    std::string result = scheme() + "://";
    result += hostName->find(':') != std::string::npos ? "[" + *hostName + "]" : *hostName;
    if (const auto explicitPort = port()) {
        result += ":" + std::to_string(*explicitPort);
    }
    return result;
}

} // namespace tavrin
