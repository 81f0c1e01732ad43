/*
 * Checks how addresses are parsed, resolved and percent-encoded, first with fixed examples and
 * then against two references. One reference is GLib's own URI parser; the other is a set of small
 * helpers that restate the escaping rules, so that a mistake in the tested code is not copied into
 * what is expected of it. Generated texts pass first through normalizedByTheRules and then through
 * g_uri_parse, and the result decides whether URL::parse should take the text and which components
 * it should give. The generator starts from a fixed seed, so a failing text comes back on the next
 * run.
 */
#include "Support/URL.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using tavrin::PercentEncodingSet;
using tavrin::URL;

// The full text keeps its spelling while scheme() gives lower case: "HTTPS" stays in
// absoluteString() but reads as "https". The host is not folded, so "Example.com" keeps its
// capital.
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
    // Items are separated at the raw '&' before their values are decoded. In "q=1&r=x%26y" the
    // escaped '&' therefore does not begin a third item, and the second value comes out as "x&y".
    const auto items = url->queryItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "r");
    EXPECT_EQ(items[1].value, "x&y");
}

// Without "://" there is no authority, so all that follows the scheme's colon is the path. Missing
// components are empty optionals, not empty strings, and without a host there is no origin either.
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
    // The texts fail for different reasons: nothing at all, no scheme, a space in the host, an
    // unclosed IPv6 bracket, and control characters after the host. A tab or DEL there is refused,
    // unlike a space, which is escaped.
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
    // The base's directory is /a/b/, so "icon.png" lands there and "../up.png" one level higher.
    // The base's "?x=1" never survives: a reference of only "?y=2" keeps page.html but replaces
    // the query, "//" keeps just the scheme, and a full address replaces everything.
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
    // The argument is a plain file system path, not an encoded one. The space becomes %20 and "ï",
    // two bytes in UTF-8, becomes %C3%AF, while the slashes stay; filePath() decodes back to the
    // same bytes.
    const auto url = URL::fileURL("/tmp/My Files/naïve.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20Files/na%C3%AFve.txt");
    EXPECT_EQ(url.filePath(), "/tmp/My Files/naïve.txt");
}

TEST(URLTests, OriginHasSchemeHostAndExplicitPort)
{
    // The port appears only where the address writes one. For an IPv6 host the origin must carry
    // the brackets, although host() follows GLib and gives the bare "::1"; without them the
    // address's colons would run into the port's.
    EXPECT_EQ(URL::parse("https://example.com/x")->origin(), "https://example.com");
    EXPECT_EQ(URL::parse("http://localhost:3000/x")->origin(), "http://localhost:3000");
    EXPECT_EQ(URL::parse("http://[::1]:8080/")->origin(), "http://[::1]:8080");
}

TEST(URLTests, PercentEncodingSets)
{
    // One text shows where the sets differ: queryValue escapes '&', '=', '+', '/' and '?', which
    // the query set keeps, and the path set escapes '?' because it would begin a query. '#' is
    // escaped in all three, and "ü" becomes its two bytes.
    const std::string text = "a b&c=d+e/f?g#h~ü";
    EXPECT_EQ(tavrin::percentEncode(text, PercentEncodingSet::queryValue),
              "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h~%C3%BC");
    EXPECT_EQ(tavrin::percentEncode(text, PercentEncodingSet::urlQueryAllowed), "a%20b&c=d+e/f?g%23h~%C3%BC");
    EXPECT_EQ(tavrin::percentEncode(text, PercentEncodingSet::urlPathAllowed), "a%20b&c=d+e/f%3Fg%23h~%C3%BC");
    EXPECT_EQ(tavrin::percentDecode("a%20b%26c%C3%BC"), "a b&cü");
    // Decoding gives no value, rather than a partly decoded string, when an escape is cut short or
    // holds something other than hex digits.
    EXPECT_FALSE(tavrin::percentDecode("bad%2"));
    EXPECT_FALSE(tavrin::percentDecode("bad%zz"));
}

TEST(URLTests, EncodesCharactersOutsideASCIIAfterTheHost)
{
    // Only the part after the host is rewritten: "ß" becomes %C3%9F, the space %20 and each
    // quotation mark %22. The expected text has these in both the path and the query.
    const auto url = URL::parse("https://de.wikipedia.org/wiki/Straße now?q=\"x\"");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://de.wikipedia.org/wiki/Stra%C3%9Fe%20now?q=%22x%22");
    EXPECT_EQ(url->host(), "de.wikipedia.org");
}

namespace {

// Each byte as the encoding sets are documented, written out here apart from the code.
bool keptBy(unsigned char byte, PercentEncodingSet set)
{
    // These characters stand for themselves in all the sets, so the switch below lists only what a
    // set keeps beyond them.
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
    // Compared with the query and fragment sets, ';' and '?' are missing here, so both are escaped
    // in a path.
    case PercentEncodingSet::urlPathAllowed:
        extra = "!$&'()*+,/:=@";
        break;
    // Nothing is added for a single value, so '&', '=' and '+' are escaped and cannot be taken for
    // separators of the query.
    case PercentEncodingSet::queryValue:
        break;
    }
    return byte != 0 && extra.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Writes the high four bits and then the low four as upper-case hex digits, so 0xC3 gives "%C3".
// The parameter is unsigned, which keeps the shift within 0 to 15 and the table index in range.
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
        // Each byte is encoded alone and then all 256 in one string, which also catches mistakes
        // that show only when kept and escaped bytes meet. Byte 0 is included, so the strings are
        // built with a length and not from a C string.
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
        // Control characters are tested both after the host and inside it, since they are refused
        // in either place. That is decided before the escaping rule, so they never reach the
        // comparison below.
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
        // Between 'a' and 'b' the percent sign makes "/a%b", where only one hex digit follows
        // before the end.
        if (byte == '%') {
            // An escape GLib cannot read.
            EXPECT_FALSE(inPath);
            continue;
        }
        ASSERT_TRUE(inPath);
        EXPECT_EQ(inPath->absoluteString(),
                  "https://example.com/a" + (unsafe ? escaped(byte) : one) + "b");
    }
    // The same space is treated by position: in a host it refuses the address, while "mailto:a b"
    // has no authority and so the space is escaped.
    EXPECT_FALSE(URL::parse("https://exa mple.com/"));
    EXPECT_EQ(URL::parse("mailto:a b")->absoluteString(), "mailto:a%20b");
}

// An address is read as GLib reads it, its query and fragment too, however long they are.
TEST(URLTests, AcceptsExactlyWhatGLibAcceptsInEveryComponent)
{
    // The repeated piece is 32 bytes long and the loop stops at exactly 300,000 bytes, after 9,375
    // of them. It holds only whole escapes and characters that stay as written, so an accepted
    // address must keep its text unchanged.
    const std::string longQuery = [] {
        std::string query;
        while (query.size() < 300'000) {
            query += "word%20%C3%A9-._~&=+/?:@!$'()*,;";
        }
        return query;
    }();
    // Besides long components, the list places cut escapes next to separators. In "?%4#1" and
    // "?%#41" the digits after '#' belong to the fragment and must not complete the query's
    // escape.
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
        // The ENCODED flag leaves the escapes in the components undecoded, and HAS_PASSWORD splits
        // the user part at its colon. The null last argument means that no error details are
        // wanted; the result is a reference that must be released.
        GUri* uri = g_uri_parse(text.c_str(),
                                static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD),
                                nullptr);
        const bool glibReads = uri != nullptr;
        if (uri) {
            g_uri_unref(uri);
        }
        const auto url = URL::parse(text);
        // The condition on spaces concerns only "ex ample:?a", the one text here with a space,
        // which must be refused whatever GLib answers.
        EXPECT_EQ(url.has_value(), glibReads && text.find(' ') == std::string::npos);
        if (url) {
            EXPECT_EQ(url->absoluteString(), text);
        }
    }
}

namespace {

// What an address's text becomes, as the rules are documented, written out here apart from
// the code: control characters are refused anywhere and a space before the path; after the
// authority (the first "://" and what follows up to "/", "?" or "#") a space, every byte
// outside ASCII and "\"<>\\^`{|}" are escaped.
std::optional<std::string> normalizedByTheRules(std::string_view text)
{
    std::size_t authorityEnd = 0;
    if (const std::size_t separator = text.find("://"); separator != std::string_view::npos) {
        authorityEnd = std::min(text.find_first_of("/?#", separator + 3), text.size());
    }
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || (byte == ' ' && i < authorityEnd)) {
            return std::nullopt;
        }
        const bool unsafe = byte >= 0x80 || byte == ' ' ||
                            std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) !=
                                std::string_view::npos;
        // Bytes before the end of the authority are copied as they are, even those outside ASCII,
        // and GLib then judges them. '%' is not among the escaped characters, so an existing "%41"
        // is not encoded a second time.
        result += i >= authorityEnd && unsafe ? escaped(byte) : std::string(1, text[i]);
    }
    return result;
}

// Keeps a null component apart from an empty one: null becomes no value, while an empty string
// stays present. The returned string is a copy, so it does not depend on the GUri afterwards.
std::optional<std::string> glibText(GUri* uri, const char* (*component)(GUri*))
{
    const char* value = component(uri);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Texts made of pieces that each test one decision: schemes with and without an authority,
// user names, IPv6 and IPv4 hosts, ports in and out of range, escapes whole and cut,
// controls, spaces, bytes outside ASCII, and the separators of each component. Each text is
// also cut at every length of its first 40 bytes, so escapes end cut at the end.
std::vector<std::string> addressTexts()
{
    const std::vector<std::string> pieces = {
        "https://", "http:", "mailto:", "x+1.-:", "1a:", "about:", "file:///", "h://",
        "user:pw@", "a@b@", "us%zzer@", "example.com", "[::1]", "[::1", "[fe80::1%25eth0]",
        "127.0.0.1", "[fe80::1%eth0]", "exa mple", "exa%41mple", "%zz", ":8080", ":99999", ":8x", ":", ";x",
        "\xC3\xA9.example", "\xC3", "/", "/a b", "/\xC3\xA9", "/%41", "%4", "%", "%4g", "/..",
        "/./", "?", "#", "?%4", "#%", "\t", "\x7F", "\x01", "<>", "{}|", "//", "://", "@",
        "a", "Z9", ".", "+", "-", "~", "[", "]", "%2e%2E", "\xFF",
    };
    std::vector<std::string> texts;
    // A fixed start makes each run build the same texts. The unsigned multiplication wraps at 32
    // bits by definition, and the low eight bits are dropped because in this kind of generator
    // they repeat after very few steps. Adding or reordering pieces or schemes changes the texts
    // that are built.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFF;
    };
    const std::vector<std::string> schemes = {"https://", "http:", "mailto:", "x+1.-:",
                                              "about:",   "file:///", "h://"};
    // About a quarter of the texts get no scheme in front, and one to six pieces follow in each.
    for (int round = 0; round < 6000; ++round) {
        // Most texts begin with a scheme, so that what follows it decides.
        std::string text = next() % 4 == 0 ? "" : schemes[next() % schemes.size()];
        const std::size_t count = 1 + next() % 6;
        for (std::size_t i = 0; i < count; ++i) {
            text += pieces[next() % pieces.size()];
        }
        texts.push_back(text);
    }
    for (const std::string& whole :
         {std::string("https://user:pw@[::1]:8080/a%20b?c%41#d%4"), std::string("mailto:a@b?%zz"),
          std::string("h://x.test:65535/%C3%A9?q=%4#%")}) {
        // The bound is inclusive, so both the empty text and the whole address are among the cuts.
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            texts.push_back(whole.substr(0, length));
        }
    }
    return texts;
}

} // namespace

// The scheme and authority are read by GLib and the rest of an address by a pass of the
// address's own: every text is taken or refused as GLib takes or refuses it whole, with the
// same components.
TEST(URLTests, ReadsGeneratedAddressesExactlyAsGLibDoesWhole)
{
    // Counts the texts both sides accept. If nearly everything were refused, the comparisons of
    // components would hardly run and the test would still pass, so the count has a lower bound at
    // the end.
    int accepted = 0;
    for (const std::string& text : addressTexts()) {
        SCOPED_TRACE(text);
        const auto url = URL::parse(text);
        const auto normalized = normalizedByTheRules(text);
        // GLib is given the text after escaping, not the raw one, because the address escapes
        // before it is judged. A text the rules refuse outright never reaches GLib and counts as
        // refused.
        GUri* uri = normalized ? g_uri_parse(normalized->c_str(),
                                             static_cast<GUriFlags>(G_URI_FLAGS_ENCODED |
                                                                    G_URI_FLAGS_HAS_PASSWORD),
                                             nullptr)
                               : nullptr;
        const bool glibReads = uri != nullptr && !normalized->empty();
        // This has to stop the test on a mismatch, because the lines below dereference url
        // whenever GLib returned a result.
        ASSERT_EQ(url.has_value(), glibReads);
        if (!uri) {
            continue;
        }
        ++accepted;
        EXPECT_EQ(url->absoluteString(), *normalized);
        // The scheme is folded to lower case to match what scheme() promises. g_ascii_strdown
        // allocates a new string, hence the g_free after the comparison.
        gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
        EXPECT_EQ(url->scheme(), scheme);
        g_free(scheme);
        EXPECT_EQ(url->host(), glibText(uri, g_uri_get_host));
        // GLib reports a missing port as -1, which corresponds to an empty optional here.
        EXPECT_EQ(url->port(), g_uri_get_port(uri) < 0 ? std::nullopt
                                                       : std::optional<int>(g_uri_get_port(uri)));
        EXPECT_EQ(url->user(), glibText(uri, g_uri_get_user));
        // The path is compared directly, without glibText, because GLib gives an empty string and
        // not null when there is none.
        EXPECT_EQ(url->path(), g_uri_get_path(uri));
        EXPECT_EQ(url->query(), glibText(uri, g_uri_get_query));
        EXPECT_EQ(url->fragment(), glibText(uri, g_uri_get_fragment));
        g_uri_unref(uri);
    }
    // The pieces make both outcomes common.
    EXPECT_GT(accepted, 1000);
}

// A prefix put before typed text reads as the joined text does, wherever the two meet
// (inside "://" too).
TEST(URLTests, PrefixAndTextReadAsTheirJoinedText)
{
    for (const std::string& text : addressTexts()) {
        SCOPED_TRACE(text);
        const auto whole = URL::parse(text);
        for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4},
                                      std::size_t{5}, std::size_t{6}, std::size_t{7},
                                      text.size() / 2, text.size()}) {
            // Short texts need this limit: substr throws when its start lies beyond the end, but
            // gives an empty view when it lies exactly at the end.
            const std::size_t at = std::min(cut, text.size());
            const auto joined = URL::parse(std::string_view(text).substr(0, at),
                                           std::string_view(text).substr(at));
            ASSERT_EQ(joined.has_value(), whole.has_value()) << at;
            if (whole) {
                EXPECT_EQ(joined->absoluteString(), whole->absoluteString());
            }
        }
        // The string is moved into parse, so a copy is given up and the original stays usable for
        // the trace and the next round.
        std::string copy = text;
        const auto owned = URL::parse(std::move(copy));
        ASSERT_EQ(owned.has_value(), whole.has_value());
        if (whole) {
            EXPECT_EQ(owned->absoluteString(), whole->absoluteString());
        }
    }
    // Neither part contains "://" by itself; it forms only where they meet. The host must still be
    // found there, or the space after it could not be told from one inside it.
    EXPECT_EQ(URL::parse("http:/", "/localhost/a b")->absoluteString(), "http://localhost/a%20b");
    EXPECT_EQ(URL::parse("https://", "example.com/\xC3\xA9")->absoluteString(),
              "https://example.com/%C3%A9");
    EXPECT_FALSE(URL::parse("https://", "exa mple.com/"));
    EXPECT_FALSE(URL::parse("https://", "a.test/%4"));
}

// A long address given as a string of its own becomes the address's text when nothing in
// it needs escaping: pasted text can be megabytes, and a copy of them costs more than
// reading them.
TEST(URLTests, KeepsTheStringItIsGivenWhenNothingNeedsEscaping)
{
    std::string text = "https://example.com/" + std::string(1'000'000, 'a') + "?q=%41#top";
    // The address of the bytes must be taken before the move. Comparing it proves that the buffer
    // was handed over, which works only for a long string: a short one is usually stored inside
    // the string object and changes address when moved.
    const char* const bytes = text.data();
    const auto url = URL::parse(std::move(text));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString().data(), bytes);
    EXPECT_EQ(url->absoluteString().size(), 20u + 1'000'000u + 10u);
    EXPECT_EQ(url->host(), "example.com");

    // One space at the end is enough to need a longer text, since it grows from one byte to three.
    // Only the content is checked here, not the buffer.
    std::string spaced = "https://example.com/" + std::string(1'000'000, 'a') + " b";
    const auto escapedURL = URL::parse(std::move(spaced));
    ASSERT_TRUE(escapedURL);
    EXPECT_TRUE(escapedURL->absoluteString().ends_with("a%20b"));
    // A cut escape after a million ordinary bytes must still be found when the string is handed
    // over.
    EXPECT_FALSE(URL::parse(std::string("https://example.com/") + std::string(1'000'000, 'a') + "%4"));
}

// WebKit loads an address with a '%' that begins no whole escape as it stands; the tab
// names it so, and typed text may ask for it. Deciding where content may go reads parse.
TEST(URLTests, LoadableAddressesKeepAStrayPercentAfterTheHostAsWritten)
{
    // The optional fields tell a missing query or fragment from an empty one, so each case also
    // checks that a stray '%' does not create or swallow a component.
    struct Case {
        const char* text;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Case cases[] = {
        {"http://localhost:8123/evil/%zz", "/evil/%zz", std::nullopt, std::nullopt},
        {"http://127.0.0.1:8123/sale-50%-off", "/sale-50%-off", std::nullopt, std::nullopt},
        {"http://h.test/p?q=100%", "/p", "q=100%", std::nullopt},
        {"http://h.test/p?q=1#50%", "/p", "q=1", "50%"},
        {"tavrin://artifact/a1/%zz", "/a1/%zz", std::nullopt, std::nullopt},
        {"http://h.test/a%20b?x=%26%", "/a%20b", "x=%26%", std::nullopt},
    };
    for (const Case& c : cases) {
        // The strict reader must refuse each text first; otherwise the case would not show any
        // difference between the two readers.
        EXPECT_FALSE(URL::parse(c.text)) << c.text;
        const auto url = URL::parseLoadable(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_TRUE(url->hasStrayPercent()) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
    // The same reader otherwise: what parse reads it reads alike, and what parse refuses
    // for any other reason it refuses too (a '%' in the host, controls, no scheme).
    for (const char* text : {"https://example.com/a%20b?q=%41#x", "about:blank", "mailto:a@b.test"}) {
        const auto url = URL::parseLoadable(text);
        ASSERT_TRUE(url) << text;
        // Compares the whole optionals, so it would also fail if only one of the readers accepted
        // the text.
        EXPECT_EQ(url, URL::parse(text));
        EXPECT_FALSE(url->hasStrayPercent());
    }
    for (const char* text : {"", "example.com/50%", "http://ex%zz.test/", "http://h.test/%zz\x01",
                             "http://[::1/%"}) {
        EXPECT_FALSE(URL::parseLoadable(text)) << text;
    }
    // Spaces after the host are escaped as parse escapes them.
    EXPECT_EQ(URL::parseLoadable("http://h.test/50% off")->absoluteString(), "http://h.test/50%%20off");
    // The form with a separate prefix must accept the stray '%' as well. In "50%-off" the '-' is
    // no hex digit, so the sign is kept as written and not turned into "%25".
    EXPECT_EQ(URL::parseLoadable("http://", "127.0.0.1/sale-50%-off")->absoluteString(),
              "http://127.0.0.1/sale-50%-off");
}
