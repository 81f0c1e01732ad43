#include "Support/URL.hpp"

#include "Support/Hex.hpp"

#include <glib.h>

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
// host.
enum class ByteRole : unsigned char { kept, escapedAfterHost, refused, refusedBeforePath };

constexpr std::array<ByteRole, 256> byteRoles()
{
    std::array<ByteRole, 256> roles{};
    for (std::size_t byte = 0; byte < roles.size(); ++byte) {
        if (byte < 0x20 || byte == 0x7F) {
            roles[byte] = ByteRole::refused;
        } else if (byte == 0x20) {
            roles[byte] = ByteRole::refusedBeforePath;
        } else if (byte >= 0x80 || std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) !=
                                       std::string_view::npos) {
            roles[byte] = ByteRole::escapedAfterHost;
        }
    }
    return roles;
}

constexpr std::array<ByteRole, 256> byteRole = byteRoles();

// Like the platform's URL parser, control characters (and a space before the path) make
// text unparseable, while spaces, characters outside ASCII and the few ASCII characters
// a URL may not hold are percent-encoded after the host, so "https://de.wikipedia.org/wiki/Straße"
// reads as an address. One pass counts what changes and one writes the result at its
// final size: pasted text can be megabytes.
std::optional<std::string> normalizedURLText(std::string_view text)
{
    const std::size_t schemeEnd = text.find("://");
    std::size_t authorityEnd = 0;
    if (schemeEnd != std::string_view::npos) {
        authorityEnd = text.find_first_of("/?#", schemeEnd + 3);
        if (authorityEnd == std::string_view::npos) {
            authorityEnd = text.size();
        }
    }
    std::size_t escaped = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (byteRole[static_cast<unsigned char>(text[i])]) {
        case ByteRole::kept:
            break;
        case ByteRole::refused:
            return std::nullopt;
        case ByteRole::refusedBeforePath:
            if (i < authorityEnd) {
                return std::nullopt;
            }
            ++escaped;
            break;
        case ByteRole::escapedAfterHost:
            escaped += i >= authorityEnd ? 1 : 0;
            break;
        }
    }
    if (escaped == 0) {
        return std::string(text);
    }
    std::string result(text.size() + 2 * escaped, '\0');
    char* out = result.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (i >= authorityEnd && byteRole[byte] != ByteRole::kept) {
            out = writeEscape(out, byte);
        } else {
            *out++ = text[i];
        }
    }
    return result;
}

} // namespace

namespace {

// Whether every '%' of `text` begins an escape of two hexadecimal digits.
bool holdsOnlyWholeEscapes(std::string_view text)
{
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (at + 2 >= text.size() || hex::digitValue(text[at + 1]) < 0 ||
            hex::digitValue(text[at + 2]) < 0) {
            return false;
        }
    }
    return true;
}

// Whether GLib reads the normalized text as an absolute address. GLib ends the host and
// path at the first '?' or '#', and checks no more in the query and the fragment than
// that each escape is whole: the text is judged by what comes before them, and they by
// their escapes. A pasted search's query is megabytes; its address is read in
// microseconds.
bool glibReadsAddress(const std::string& normalized)
{
    const std::size_t queryStart = normalized.find_first_of("?#");
    if (queryStart == std::string::npos) {
        return static_cast<bool>(parseURI(normalized));
    }
    return holdsOnlyWholeEscapes(std::string_view(normalized).substr(queryStart + 1)) &&
           parseURI(normalized.substr(0, queryStart + 1));
}

} // namespace

std::optional<URL> URL::parse(std::string_view text)
{
    auto normalized = normalizedURLText(text);
    if (!normalized || normalized->empty() || !glibReadsAddress(*normalized)) {
        return std::nullopt;
    }
    return URL(std::move(*normalized));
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
    return parse(result);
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
    auto uri = parseURI(text_);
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
    auto uri = parseURI(text_);
    return uri ? optionalText(g_uri_get_host(uri.get())) : std::nullopt;
}

std::optional<int> URL::port() const
{
    auto uri = parseURI(text_);
    if (!uri || g_uri_get_port(uri.get()) < 0) {
        return std::nullopt;
    }
    return g_uri_get_port(uri.get());
}

std::string URL::path() const
{
    auto uri = parseURI(text_);
    return uri ? std::string(g_uri_get_path(uri.get())) : std::string();
}

std::optional<std::string> URL::query() const
{
    auto uri = parseURI(text_);
    return uri ? optionalText(g_uri_get_query(uri.get())) : std::nullopt;
}

std::optional<std::string> URL::fragment() const
{
    auto uri = parseURI(text_);
    return uri ? optionalText(g_uri_get_fragment(uri.get())) : std::nullopt;
}

std::optional<std::string> URL::user() const
{
    auto uri = parseURI(text_);
    return uri ? optionalText(g_uri_get_user(uri.get())) : std::nullopt;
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
