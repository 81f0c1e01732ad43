#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// Which characters percent-encoding leaves as they are.
enum class PercentEncodingSet {
    urlQueryAllowed,    // everything legal in a query component is kept ("&", "=", "+" too)
    urlPathAllowed,     // everything legal in a path is kept ("/" too)
    urlFragmentAllowed, // everything legal in a fragment is kept
    queryValue,         // only the unreserved A-Z a-z 0-9 - . _ ~ are kept (space -> %20)
};

std::string percentEncode(std::string_view text, PercentEncodingSet set);
// Decodes %XX escapes; returns nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

// An absolute URL. The text it was made from is kept as its absoluteString (after
// GLib's parse, which leaves escapes as they are); components are read from it.
class URL {
public:
    // Absolute URLs only (a scheme is required); nothing for text GLib cannot parse.
    static std::optional<URL> parse(std::string_view text);
    static std::optional<URL> parse(const char* text) { return parse(std::string_view(text)); }
    // The same, keeping `text` itself when it needs no escapes rather than copying it.
    static std::optional<URL> parse(std::string&& text);
    // Reads `prefix` + `text` (a scheme put before typed text) as parse does, written once
    // into the address's own text rather than joined first.
    static std::optional<URL> parse(std::string_view prefix, std::string_view text);
    // An address the engine loads as it stands: read as parse does, except that a '%' in
    // the path, query or fragment that begins no whole escape ("/50%-off", "?q=%zz") is
    // kept as written rather than refusing the text, as WebKit and other browsers keep
    // it. For the address a tab shows and what a person types, never for a decision
    // about where content may go: that reads parse's answer.
    static std::optional<URL> parseLoadable(std::string_view text);
    static std::optional<URL> parseLoadable(std::string_view prefix, std::string_view text);
    // Resolves a relative reference (or an absolute one) against this URL.
    std::optional<URL> resolving(std::string_view reference) const;
    static URL fileURL(const std::filesystem::path& absolutePath);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;                 // lower-case
    std::optional<std::string> host() const;    // as written (IDN and IPv6 kept), no brackets
    std::optional<int> port() const;            // explicit port only
    std::string path() const;                   // percent-encoded, as written
    std::optional<std::string> query() const;   // without "?"
    std::optional<std::string> fragment() const;// without "#"
    std::optional<std::string> user() const;
    std::vector<URLQueryItem> queryItems() const; // names and values decoded

    bool isFileURL() const { return scheme() == "file"; }
    std::filesystem::path filePath() const; // decoded path of a file URL
    // scheme://host[:port] for URLs with a host, nothing otherwise.
    std::optional<std::string> origin() const;

    // Whether the address holds a '%' that begins no whole escape (parseLoadable only).
    bool hasStrayPercent() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }
    friend bool operator<(const URL& a, const URL& b) { return a.text_ < b.text_; }

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

} // namespace tavrin
