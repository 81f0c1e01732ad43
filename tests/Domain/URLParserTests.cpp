#include "Domain/URLParser.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

const SearchEngine& firstEngine()
{
    return SearchEngine::defaults().front();
}

std::string searchFor(std::string_view encodedQuery)
{
    return "https://search.brave.com/search?q=" + std::string(encodedQuery);
}

TEST(URLParserTests, BlankTextParsesToTheEmptySearchQuery)
{
    for (const char* text : {"", "   ", "\n\t \u3000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(URLParser().parse(text, firstEngine()), ParsedInput::fromSearchQuery(""));
    }
}

TEST(URLParserTests, TypedTextBecomesAnAddressOrASearch)
{
    struct Case {
        const char* text;
        std::string address;
    };
    const Case cases[] = {
        // Typed schemes are kept exactly as typed.
        {"HTTP://Example.com/Path", "HTTP://Example.com/Path"},
        {"file:///tmp/a.html", "file:///tmp/a.html"},
        {"ftp://files.example.org/x", "ftp://files.example.org/x"},
        {"  https://example.com/a b  ", "https://example.com/a%20b"},
        {"https://", searchFor("https%3A%2F%2F")},
        // Local hosts and IPv4 addresses get plain http.
        {"localhost", "http://localhost"},
        {"LOCALHOST:3000/app", "http://LOCALHOST:3000/app"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"192.168.0.1/admin?x=1", "http://192.168.0.1/admin?x=1"},
        {"999.999.999.999", "http://999.999.999.999"},
        {"1.2.3", searchFor("1.2.3")},
        // The IPv4 pattern ends after the port and path: more text makes it a domain or a search.
        {"1.2.3.4abc", "https://1.2.3.4abc"},
        {"1.2.3.4?q", searchFor("1.2.3.4%3Fq")},
        {"localhost:99999999", searchFor("localhost%3A99999999")},
        // A '%' that begins no escape is kept as typed: the browser loads it as it stands.
        {"127.0.0.1:8080/x%", "http://127.0.0.1:8080/x%"},
        {"http://127.0.0.1:8123/sale-50%-off", "http://127.0.0.1:8123/sale-50%-off"},
        {"localhost:8123/login%zz", "http://localhost:8123/login%zz"},
        {"example.com/p?q=100%#5%", "https://example.com/p?q=100%#5%"},
        {"50% off", searchFor("50%25%20off")},
        // Domain-like names get https.
        {"  example.com  ", "https://example.com"},
        {"example.com:8080/a?b=1", "https://example.com:8080/a?b=1"},
        {"localhost.com", "https://localhost.com"},
        {"a..com", "https://a..com"},
        {"xn--bcher-kva.example", "https://xn--bcher-kva.example"},
        {"bücher.de/straße", "https://bücher.de/stra%C3%9Fe"},
        {"/example.com", "https:///example.com"},
        // Everything else is a search on the given engine.
        {"example", searchFor("example")},
        {"foo.bar baz", searchFor("foo.bar%20baz")},
        {".example.com", searchFor(".example.com")},
        {"example.com.", searchFor("example.com.")},
        {"example.c", searchFor("example.c")},
        {"user@example.com", searchFor("user%40example.com")},
        {"mailto:user@example.com", searchFor("mailto%3Auser%40example.com")},
        {"-a.com", searchFor("-a.com")},
        {"a-.com", searchFor("a-.com")},
        {"about:blank", searchFor("about%3Ablank")},
        {"c++ & rust", searchFor("c%2B%2B%20%26%20rust")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedInput parsed = URLParser().parse(c.text, firstEngine());
        ASSERT_TRUE(parsed.url());
        EXPECT_EQ(parsed.url()->absoluteString(), c.address);
    }
}

TEST(URLParserTests, SearchesUseTheGivenEngine)
{
    const SearchEngine& bing = SearchEngine::defaults().at(3);
    EXPECT_EQ(URLParser().parse("  two words ", bing).url()->absoluteString(),
              "https://www.bing.com/search?q=two%20words");
}

TEST(URLParserTests, LooksLikeDomain)
{
    struct Case {
        const char* text;
        bool looksLikeDomain;
    };
    const Case cases[] = {
        {"example.com", true},
        {" example.com\n", true},
        {"sub.example.co.uk:443/path/x.html", true},
        {"a..com", true},
        {"/example.com", true},
        {"a.b-c.de", true},
        {"例子.中国", true},
        {"bücher.de", true},
        {"١٢٣.com", true}, // digits of any script make a label
        {"e\u0301xample.com", true},
        {"a.co\u0301", true},
        {"", false},
        {"   ", false},
        {"example", false},
        {"foo.bar baz", false},
        {"foo.bar\u00A0baz", false},
        {".example.com", false},
        {"example.com.", false},
        {"example.c", false},
        {"1.2.3", false},
        {"a.١٢", false}, // the last label needs a letter
        {"-a.com", false},
        {"a-.com", false},
        {"a_b.com", false},
        {"user@example.com", false},
        {"mailto:user@example.com", false},
        {"http://example.com", false}, // the host part is "http"
        {":8080/x.y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(URLParser().looksLikeDomain(c.text), c.looksLikeDomain);
    }
}

TEST(URLParserTests, AHostLongerThanDNSAllowsIsNoDomain)
{
    const std::string label(63, 'a');
    const std::string host253 = label + "." + label + "." + label + "." + std::string(61, 'b');
    ASSERT_EQ(host253.size(), 253u);
    const std::string host254 = host253 + "b";
    const std::string longPath = "/" + std::string(100'000, 'p');
    struct Case {
        std::string text;
        bool looksLikeDomain;
    };
    const Case cases[] = {
        {host253, true},
        {host253 + ":8080" + longPath, true}, // only the host counts, not port and path
        {"///" + host253, true},              // leading slashes are passed over
        {longPath + "/" + host253, false},    // the first piece is the host
        {host254, false},
        {host254 + "/x", false},
        {"x." + std::string(1'000'000, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(URLParser().looksLikeDomain(c.text), c.looksLikeDomain);
    }
    EXPECT_EQ(URLParser().parse(host254, firstEngine()).url()->absoluteString(),
              searchFor(host254));
}

// Pasted text is looked at in bounded steps: a blank is found by its code point and judged
// with the one before it, not by splitting the whole text into characters.
TEST(URLParserTests, BlanksAreFoundInTextOfAnyLength)
{
    std::string words;
    while (words.size() < 2'000'000) {
        words += "word ";
    }
    const std::string longRun(2'000'000, 'x');
    struct Case {
        std::string text;
        bool looksLikeDomain;
    };
    const Case cases[] = {
        {"a.com/" + words, false},
        {"a.com/" + longRun + " z", false},
        {"a.com/" + longRun, true},
        {"a.com/x\u00A0y", false},
        {"a.com/x\u3000y", false},
        {"a.com/x\u0301 y", false}, // a blank after a combining mark begins a character
        // After a prepended mark a blank is part of the mark's character, not a blank one.
        {"a.com/x\u0600 y", true},
        {"a.com/x\u0600\u3000y", true},
        {"a.com/" + longRun + "\u0600 z", true},
        {"a.com/x\u0600\ny", false}, // a line break never joins
        {"a.com/x\u0600 y z", false},
        // Broken bytes never hide the blank after them, and an overlong blank is none.
        {"a.com/x\x80 y", false},
        {"a.com/x\xE2\x80 y", false},
        {"a.com/x\xC0\xA0y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(URLParser().looksLikeDomain(c.text), c.looksLikeDomain);
    }
    const ParsedInput parsed = URLParser().parse("a.com/" + words, firstEngine());
    ASSERT_TRUE(parsed.url());
    const std::string trimmed = "a.com/" + words.substr(0, words.size() - 1);
    EXPECT_EQ(parsed.url()->absoluteString(), firstEngine().searchURL(trimmed).absoluteString());
    EXPECT_EQ(URLParser().parse("a.com/x\u0600 y", firstEngine()),
              ParsedInput::fromURL(*URL::parse("https://a.com/x\u0600 y")));
}

// Local hosts and IPv4 addresses are matched from their start, whatever follows: a long
// path, a port too long to read there, or a line break that no path may hold.
TEST(URLParserTests, LocalHostsAndIPv4AddressesOfAnyLength)
{
    const std::string words = [] {
        std::string text;
        while (text.size() < 300'000) {
            text += "word ";
        }
        text += "end";
        return text;
    }();
    std::string encodedWords;
    for (const char c : words) {
        encodedWords += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    const std::string longPort(200, '1');
    struct Case {
        std::string text;
        std::string address;
    };
    const Case cases[] = {
        {"localhost/" + words, "http://localhost/" + encodedWords},
        {"LOCALHOST:8080/" + words, "http://LOCALHOST:8080/" + encodedWords},
        {"localhost:8080", "http://localhost:8080"},
        {"127.0.0.1:80/" + words, "http://127.0.0.1:80/" + encodedWords},
        {"10.0.0.255/a b", "http://10.0.0.255/a%20b"},
        {"localhost/a\nb", searchFor("localhost%2Fa%0Ab")},
        {"localhost/a\u2028b", searchFor("localhost%2Fa%E2%80%A8b")},
        {"localhost/a\u0085b", searchFor("localhost%2Fa%C2%85b")},
        {"localhost/\u00e9\u00a8", "http://localhost/%C3%A9%C2%A8"},
        {"localhost:/x", searchFor("localhost%3A%2Fx")},
        {"localhost:80x", searchFor("localhost%3A80x")},
        {"localhostx", searchFor("localhostx")},
        {"1.2.3.4567/x", searchFor("1.2.3.4567%2Fx")},
        {"127.0.0.1:" + longPort, searchFor("127.0.0.1%3A" + longPort)},
        {"127.0.0.1:" + longPort + "/" + words,
         searchFor("127.0.0.1%3A" + longPort + "%2F" +
                   [&] {
                       std::string encoded;
                       for (const char c : words) {
                           encoded += c == ' ' ? std::string("%20") : std::string(1, c);
                       }
                       return encoded;
                   }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ParsedInput parsed = URLParser().parse(c.text, firstEngine());
        ASSERT_TRUE(parsed.url());
        EXPECT_EQ(parsed.url()->absoluteString(), c.address);
    }
}

// A pasted text that is itself an address reads as a short one does, however long: spaces
// and characters outside ASCII escaped after the host, and an escape cut at the end, a
// control character or a port out of range making it a search.
TEST(URLParserTests, PastedAddressesOfAnyLength)
{
    std::string words;
    std::string encodedWords;
    std::string accented;
    std::string encodedAccented;
    while (words.size() < 1'000'000) {
        words += "word ";
        encodedWords += "word%20";
        accented += "\u00e9";
        encodedAccented += "%C3%A9";
    }
    const auto search = [](const std::string& text) {
        return firstEngine().searchURL(text).absoluteString();
    };
    struct Case {
        std::string text;
        std::string address;
    };
    const Case cases[] = {
        {"https://example.com/" + words + "end", "https://example.com/" + encodedWords + "end"},
        {"https://user:pw@[::1]:8080/" + words + "?q=%41#" + words + "end",
         "https://user:pw@[::1]:8080/" + encodedWords + "?q=%41#" + encodedWords + "end"},
        {"example.com/" + accented, "https://example.com/" + encodedAccented},
        {"localhost/" + words + "end", "http://localhost/" + encodedWords + "end"},
        // A '%' that begins no escape is kept as typed, at any length.
        {"localhost/" + words + "%4", "http://localhost/" + encodedWords + "%4"},
        {"https://example.com/" + words + "%", "https://example.com/" + encodedWords + "%"},
        {"https://example.com/" + words + "\x01", search("https://example.com/" + words + "\x01")},
        {"example.com:99999/" + accented, search("example.com:99999/" + accented)},
        {"https://exa%zzmple.com/" + words + "x", search("https://exa%zzmple.com/" + words + "x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ParsedInput parsed = URLParser().parse(c.text, firstEngine());
        ASSERT_TRUE(parsed.url());
        EXPECT_EQ(parsed.url()->absoluteString(), c.address);
    }
}

// A pasted text of any length is searched for with every character encoded, as a short
// one is.
TEST(URLParserTests, LongSearchesEncodeEveryCharacter)
{
    std::string text = "example.com/ ";
    std::string encoded = "example.com%2F%20";
    while (text.size() < 1'000'000) {
        text += "w\u00e9 &=+#?/";
        encoded += "w%C3%A9%20%26%3D%2B%23%3F%2F";
    }
    text += "z";
    encoded += "z";
    for (const SearchEngine& engine : SearchEngine::defaults()) {
        SCOPED_TRACE(engine.name);
        const ParsedInput parsed = URLParser().parse(text, engine);
        ASSERT_TRUE(parsed.url());
        const std::string address = engine.searchURLTemplate;
        const std::size_t at = address.find("{query}");
        EXPECT_EQ(parsed.url()->absoluteString(),
                  address.substr(0, at) + encoded + address.substr(at + 7));
    }
}

TEST(URLParserTests, NormalizedDisplayTextShowsHostAndPath)
{
    struct Case {
        const char* address;
        const char* display;
    };
    const Case cases[] = {
        {"https://example.com/", "example.com"},
        {"https://example.com", "example.com"},
        {"https://example.com:8443/a/b?x=1#top", "example.com/a/b"},
        {"http://user:pw@example.com/a/", "example.com/a/"},
        {"about:blank", "about:blank"},
        {"file:///tmp/a.html", "file:///tmp/a.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(URLParser().normalizedDisplayText(URL::parse(c.address)), c.display);
    }
    EXPECT_EQ(URLParser().normalizedDisplayText(std::nullopt), "");
}

TEST(URLParserTests, ParsedInputsCompareByCaseAndPayload)
{
    const auto address = ParsedInput::fromURL(*URL::parse("https://example.com"));
    EXPECT_EQ(address, ParsedInput::fromURL(*URL::parse("https://example.com")));
    EXPECT_NE(address, ParsedInput::fromURL(*URL::parse("https://example.org")));
    EXPECT_NE(ParsedInput::fromSearchQuery("https://example.com"), address);
    EXPECT_FALSE(address.searchQuery());
}

} // namespace
} // namespace tavrin
