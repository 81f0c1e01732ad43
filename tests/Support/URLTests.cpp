#include "Support/URL.hpp"

#include <gtest/gtest.h>

#include <glib.h>

using tavrin::PercentEncodingSet;
using tavrin::URL;

TEST(URLTests, ReadsComponentsAndKeepsTheText)
{
    const auto url = URL::parse("HTTPS://user@Example.com:8443/a%20b/c?q=1&r=x%26y#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "HTTPS://user@Example.com:8443/a%20b/c?q=1&r=x%26y#frag");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a%20b/c");
    EXPECT_EQ(url->query(), "q=1&r=x%26y");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->user(), "user");
    const auto items = url->queryItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "r");
    EXPECT_EQ(items[1].value, "x&y");
}

TEST(URLTests, AbsentComponentsAreAbsent)
{
    const auto url = URL::parse("about:blank");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "about");
    EXPECT_FALSE(url->host());
    EXPECT_FALSE(url->port());
    EXPECT_FALSE(url->query());
    EXPECT_FALSE(url->origin());
    EXPECT_EQ(url->path(), "blank");
}

TEST(URLTests, RefusesRelativeAndMalformedText)
{
    for (const char* text : {"", "example.com/path", "/just/a/path", "http://exa mple.com/", "http://[::1/",
                             "https://a.test/x\ty", "https://a.test/\x7F"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
}

TEST(URLTests, ResolvesRelativeReferences)
{
    const auto base = URL::parse("https://example.com/a/b/page.html?x=1");
    ASSERT_TRUE(base);
    struct Case {
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"/favicon.ico", "https://example.com/favicon.ico"},
        {"icon.png", "https://example.com/a/b/icon.png"},
        {"../up.png", "https://example.com/a/up.png"},
        {"//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
        {"?y=2", "https://example.com/a/b/page.html?y=2"},
        {"http://other.test/", "http://other.test/"},
    };
    for (const auto& c : cases) {
        const auto resolved = base->resolving(c.reference);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.expected);
    }
}

TEST(URLTests, FileURLsRoundTripPathsWithSpacesAndNonASCII)
{
    const auto url = URL::fileURL("/tmp/My Files/naïve.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20Files/na%C3%AFve.txt");
    EXPECT_EQ(url.filePath(), "/tmp/My Files/naïve.txt");
}

TEST(URLTests, OriginHasSchemeHostAndExplicitPort)
{
    EXPECT_EQ(URL::parse("https://example.com/x")->origin(), "https://example.com");
    EXPECT_EQ(URL::parse("http://localhost:3000/x")->origin(), "http://localhost:3000");
    EXPECT_EQ(URL::parse("http://[::1]:8080/")->origin(), "http://[::1]:8080");
}

TEST(URLTests, PercentEncodingSets)
{
    const std::string text = "a b&c=d+e/f?g#h~ü";
    EXPECT_EQ(tavrin::percentEncode(text, PercentEncodingSet::queryValue),
              "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h~%C3%BC");
    EXPECT_EQ(tavrin::percentEncode(text, PercentEncodingSet::urlQueryAllowed), "a%20b&c=d+e/f?g%23h~%C3%BC");
    EXPECT_EQ(tavrin::percentEncode(text, PercentEncodingSet::urlPathAllowed), "a%20b&c=d+e/f%3Fg%23h~%C3%BC");
    EXPECT_EQ(tavrin::percentDecode("a%20b%26c%C3%BC"), "a b&cü");
    EXPECT_FALSE(tavrin::percentDecode("bad%2"));
    EXPECT_FALSE(tavrin::percentDecode("bad%zz"));
}

TEST(URLTests, EncodesCharactersOutsideASCIIAfterTheHost)
{
    const auto url = URL::parse("https://de.wikipedia.org/wiki/Straße now?q=\"x\"");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://de.wikipedia.org/wiki/Stra%C3%9Fe%20now?q=%22x%22");
    EXPECT_EQ(url->host(), "de.wikipedia.org");
}

namespace {

// Each byte as the encoding sets are documented, written out here apart from the code.
bool keptBy(unsigned char byte, PercentEncodingSet set)
{
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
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
        break;
    }
    return byte != 0 && extra.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string escaped(unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    return {'%', digits[byte >> 4], digits[byte & 0x0F]};
}

} // namespace

TEST(URLTests, PercentEncodingOfEveryByteInEverySet)
{
    for (const auto set : {PercentEncodingSet::urlQueryAllowed, PercentEncodingSet::urlPathAllowed,
                           PercentEncodingSet::urlFragmentAllowed, PercentEncodingSet::queryValue}) {
        std::string all;
        std::string expected;
        for (int value = 0; value < 256; ++value) {
            const auto byte = static_cast<unsigned char>(value);
            SCOPED_TRACE(value);
            const std::string one(1, static_cast<char>(byte));
            const std::string wanted = keptBy(byte, set) ? one : escaped(byte);
            EXPECT_EQ(tavrin::percentEncode(one, set), wanted);
            all += one;
            expected += wanted;
        }
        EXPECT_EQ(tavrin::percentEncode(all, set), expected);
        EXPECT_EQ(tavrin::percentEncode("", set), "");
    }
}

TEST(URLTests, NormalizesEveryByteAfterTheHostAndRefusesControlsAnywhere)
{
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        SCOPED_TRACE(value);
        const std::string one(1, static_cast<char>(byte));
        const bool control = byte < 0x20 || byte == 0x7F;
        const bool unsafe = byte >= 0x80 || byte == ' ' ||
                            std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) !=
                                std::string_view::npos;
        const auto inPath = URL::parse("https://example.com/a" + one + "b");
        if (control) {
            EXPECT_FALSE(inPath);
            EXPECT_FALSE(URL::parse("https://exa" + one + "mple.com/"));
            continue;
        }
        if (byte == '%') {
            // An escape GLib cannot read.
            EXPECT_FALSE(inPath);
            continue;
        }
        ASSERT_TRUE(inPath);
        EXPECT_EQ(inPath->absoluteString(),
                  "https://example.com/a" + (unsafe ? escaped(byte) : one) + "b");
    }
    EXPECT_FALSE(URL::parse("https://exa mple.com/"));
    EXPECT_EQ(URL::parse("mailto:a b")->absoluteString(), "mailto:a%20b");
}

// An address is read as GLib reads it, its query and fragment too, however long they are.
TEST(URLTests, AcceptsExactlyWhatGLibAcceptsInEveryComponent)
{
    const std::string longQuery = [] {
        std::string query;
        while (query.size() < 300'000) {
            query += "word%20%C3%A9-._~&=+/?:@!$'()*,;";
        }
        return query;
    }();
    const std::string texts[] = {
        "https://example.com/a?b=c#d",
        "https://example.com/?" + longQuery,
        "https://example.com/?" + longQuery + "#" + longQuery,
        "https://example.com/#" + longQuery + "?x#y",
        "https://example.com/?" + longQuery + "%4",
        "https://example.com/?" + longQuery + "%",
        "https://example.com/?" + longQuery + "%zz" + longQuery,
        "https://example.com/?%4#1",
        "https://example.com/?%#41",
        "https://example.com/?a#%4",
        "https://example.com/?a#b%41",
        "https://example.com/?%00%C3%ff",
        "https://example.com?",
        "https://example.com#",
        "https://example.com:99999/?" + longQuery,
        "https://example.com:8x/?a",
        "https://exa%zzmple.com/?a",
        "https://[::1/?a",
        "https://user:pw@example.com/?a",
        "https://example.com/%zz?a",
        "https://example.com/a/../b?c",
        "?a=" + longQuery,
        "#" + longQuery,
        "x?://a",
        "ex ample:?a",
        "mailto:a@b.example?subject=" + longQuery,
        "about:blank#top",
        "file:///tmp/a?b",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        GUri* uri = g_uri_parse(text.c_str(),
                                static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD),
                                nullptr);
        const bool glibReads = uri != nullptr;
        if (uri) {
            g_uri_unref(uri);
        }
        const auto url = URL::parse(text);
        EXPECT_EQ(url.has_value(), glibReads && text.find(' ') == std::string::npos);
        if (url) {
            EXPECT_EQ(url->absoluteString(), text);
        }
    }
}
