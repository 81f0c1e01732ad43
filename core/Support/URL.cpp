#include "Support/URL.hpp"

#include "Support/Hex.hpp"

#include <glib.h>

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

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isAllowed(unsigned char c, PercentEncodingSet set)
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

} // namespace

std::string percentEncode(std::string_view text, PercentEncodingSet set)
{
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (isAllowed(byte, set)) {
            result.push_back(character);
        } else {
            result.push_back('%');
            hex::appendByte(result, byte);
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

// Like the platform's URL parser, control characters (and a space before the path) make
// text unparseable, while spaces, characters outside ASCII and the few ASCII characters
// a URL may not hold are percent-encoded after the host, so "https://de.wikipedia.org/wiki/Straße"
// reads as an address.
static std::optional<std::string> normalizedURLText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const std::size_t schemeEnd = text.find("://");
    std::size_t authorityEnd = 0;
    if (schemeEnd != std::string_view::npos) {
        authorityEnd = text.find_first_of("/?#", schemeEnd + 3);
        if (authorityEnd == std::string_view::npos) {
            authorityEnd = text.size();
        }
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || (byte == 0x20 && i < authorityEnd)) {
            return std::nullopt;
        }
        const bool unsafe =
            byte >= 0x80 || byte == 0x20 ||
            std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) != std::string_view::npos;
        if (unsafe && i >= authorityEnd) {
            result.push_back('%');
            hex::appendByte(result, byte);
        } else {
            result.push_back(static_cast<char>(byte));
        }
    }
    return result;
}

std::optional<URL> URL::parse(std::string_view text)
{
    const auto normalized = normalizedURLText(text);
    if (!normalized || normalized->empty()) {
        return std::nullopt;
    }
    const std::string& copy = *normalized;
    if (!parseURI(copy)) {
        return std::nullopt;
    }
    return URL(copy);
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
