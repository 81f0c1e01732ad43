/*
 * Covers what the user sees when a page does not load. NavigationFailurePresentation decides
 * whether an error is shown at all, NavigationFailureExplanation turns its domain and code into
 * plain words, and navigationErrorHTML puts these on a page with links to retry. The last test
 * covers a related page that stands in for a form's answer. The pages are checked by searching for
 * exact fragments of markup, so a change to the markup has to be made here too.
 */
#include "Application/NavigationFailure.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Builds an error from its parts. The default description serves rows that are decided by domain
// and code alone.
NavigationError error(std::string_view domain, std::int64_t code,
                      std::string description = "Failed")
{
    return {.domain = std::string(domain),
            .code = code,
            .localizedDescription = std::move(description)};
}

TEST(NavigationFailurePresentation, ReplacedLoadsAndDownloadsStaySilentOtherFailuresWarn)
{
    struct Case {
        // This member hides the function error only inside Case; the rows below still call the
        // function.
        NavigationError error;
        bool suppressed;
    };
    const Case cases[] = {
        {error(NavigationError::networkDomain, NavigationError::networkCancelled), true},
        {error(NavigationError::policyDomain, NavigationError::frameLoadInterruptedByPolicyChange),
         true},
        {error(NavigationError::pluginDomain, NavigationError::pluginWillHandleLoad), true},
        // The same codes in another domain are ordinary failures.
        {error(NavigationError::networkDomain, 102), false},
        {error(NavigationError::policyDomain, 302), false},
        {error("WebKitNetworkError", 399), false}, // transport failure
        {error("GResolverError", 0), false},
        {error("", 0), false},
    };
    // What each failure that is not suppressed must produce, whatever its domain, even an empty
    // one. The title has a curly apostrophe, while the page from navigationErrorHTML uses a
    // straight one, so the two strings are not interchangeable.
    const NavigationFailurePresentation shown{.shouldSuppress = false,
                                              .title = "Can\u2019t Open Page",
                                              .securityState = SecurityState::warning};
    for (const Case& c : cases) {
        EXPECT_EQ(NavigationFailurePresentation::forError(c.error),
                  c.suppressed ? NavigationFailurePresentation::suppressed : shown)
            << c.error.domain << " " << c.error.code;
    }
}

TEST(NavigationFailurePresentation, SuppressedIsComparedByEveryField)
{
    EXPECT_EQ(NavigationFailurePresentation::suppressed,
              (NavigationFailurePresentation{true, "", SecurityState::secure}));
    // Only the title differs. A presentation that asks to be suppressed but has a title is
    // therefore not equal to the suppressed constant.
    EXPECT_NE(NavigationFailurePresentation::suppressed,
              (NavigationFailurePresentation{true, "x", SecurityState::secure}));
}

TEST(NavigationErrorHTML, EscapesMarkupCharactersInOrderAndLeavesTheRest)
{
    // The ampersand has to be replaced first. If < were turned into &lt; before that, its own
    // ampersand would be escaped again and give &amp;lt;. The single quote is left alone, so
    // values placed in attributes need double quotes around them.
    EXPECT_EQ(htmlEscaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // Text that already looks escaped is escaped again, so the page shows it literally as it was
    // given.
    EXPECT_EQ(htmlEscaped("&lt;"), "&amp;lt;");
}

TEST(NavigationErrorHTML, ShowsAndRetriesTheEscapedAddressAndPassesItToTheRouterAsOneValue)
{
    const URL failing = *URL::parse("https://bad.example/a/b?x=1&y='2'#frag");
    const std::string html = navigationErrorHTML(
        failing, error("WebKitNetworkError", 399, "Could not <resolve> \"host\""));

    // Of the characters in this address only the ampersand changes; the single quotes stay.
    const std::string escaped = "https://bad.example/a/b?x=1&amp;y='2'#frag";
    EXPECT_NE(html.find("<code>" + escaped + "</code>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"" + escaped + "\">Retry</a>"), std::string::npos) << html;
    // Here the address is percent-encoded as a query value instead. Its own & becomes %26 and its
    // # becomes %23; left bare, the & would end the url item after x=1 and the # would cut off the
    // disposition.
    EXPECT_NE(html.find("<a "
                        "href=\"tavrin://"
                        "open?url=https%3A%2F%2Fbad.example%2Fa%2Fb%3Fx%3D1%26y%3D%272%27%23frag"
                        "&disposition=active\">Open in Tavrin</a>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<p>Could not &lt;resolve&gt; &quot;host&quot;</p>"), std::string::npos);
    EXPECT_NE(html.find("<p>Network error 399</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<title>Can't Open Page</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>Can't Open Page</h1>"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this tests that the page begins
    // with the doctype.
    EXPECT_EQ(html.rfind("<!doctype html>", 0), 0u);
}

// What failed reads in plain words, whichever layer of the platform reported it; the
// engine's internal error-domain names never reach the page.
TEST(NavigationErrorHTML, SaysWhatFailedInPlainWordsAndNeverShowsAnErrorDomainName)
{
    struct Case {
        NavigationError error;
        std::string reason; // empty: none of its own
        std::string kind;
    };
    // Domain and code together choose the reason. A code without a sentence of its own falls back
    // to a general one for its domain: 1234 in g-io-error-quark gives "The connection to the
    // server failed." An unknown domain gives no reason and just "Error 7". The kind keeps the
    // number in either case.
    const Case cases[] = {
        {error("g-resolver-error-quark", 0, "Error resolving \u201cnowhere.test\u201d: Name or service not known"),
         "The server's address could not be found.", "Address lookup error 0"},
        {error("g-resolver-error-quark", 1),
         "The server's address could not be looked up just now. Check the network connection "
         "and try again.",
         "Address lookup error 1"},
        {error("g-io-error-quark", 39, "Could not connect to 127.0.0.1: Connection refused"),
         "The server refused the connection.", "Connection error 39"},
        {error("g-io-error-quark", 24, "Socket I/O timed out"),
         "The server took too long to respond.", "Connection error 24"},
        {error("g-io-error-quark", 38), "The network could not be reached. Check the network connection.",
         "Connection error 38"},
        {error("g-io-error-quark", 1234), "The connection to the server failed.",
         "Connection error 1234"},
        {error("g-tls-error-quark", 2),
         "The server's certificate is not valid, so the connection is not secure.",
         "Secure connection error 2"},
        {error("g-tls-error-quark", 4), "A secure connection to the server could not be made.",
         "Secure connection error 4"},
        {error("soup-session-error-quark", 2), "The page redirected too many times.",
         "HTTP error 2"},
        {error("WebKitNetworkError", 301), "This kind of address cannot be opened.",
         "Network error 301"},
        {error("WebKitPolicyError", 103), "The address uses a port that browsers do not open.",
         "Page policy error 103"},
        {NavigationError::redirectedToBrowserAddress(*URL::parse("tavrin://settings")), "",
         "Browser error 1"},
        {error("some-new-error-quark", 7), "", "Error 7"},
    };
    const URL failing = *URL::parse("https://nowhere.test/");
    for (const Case& c : cases) {
        // Adds the domain and code to any failure reported in this round of the loop.
        SCOPED_TRACE(c.error.domain + " " + std::to_string(c.error.code));
        const auto explanation = NavigationFailureExplanation::forError(c.error);
        EXPECT_EQ(explanation.reason, c.reason);
        EXPECT_EQ(explanation.kind, c.kind);
        const std::string html = navigationErrorHTML(failing, c.error);
        EXPECT_EQ(html.find("quark"), std::string::npos) << html;
        // Catches names without "quark" in them, such as WebKitNetworkError. Rows need a domain
        // that is not empty, because find matches an empty string at position 0 and the check
        // would fail.
        EXPECT_EQ(html.find(c.error.domain), std::string::npos) << html;
        EXPECT_NE(html.find("<p>" + htmlEscaped(c.kind) + "</p>"), std::string::npos) << html;
        if (!c.reason.empty()) {
            EXPECT_NE(html.find("<p class=\"reason\">" + htmlEscaped(c.reason) + "</p>"),
                      std::string::npos)
                << html;
        }
        // The engine's own sentence stays below, as the detail.
        EXPECT_NE(html.find("<p>" + htmlEscaped(c.error.localizedDescription) + "</p>"),
                  std::string::npos)
            << html;
    }
}

TEST(NavigationErrorHTML, TheRouterLinkReadsBackAsTheFailingAddress)
{
    // The address carries a disposition of its own. Unless it is encoded as one value, the link
    // would read back with an extra item, split, ahead of the real one.
    const URL failing = *URL::parse("http://127.0.0.1:9/p?q=a b&disposition=split#x");
    const std::string html = navigationErrorHTML(failing, error("WebKitNetworkError", 399));
    const std::string marker = "href=\"tavrin://open?";
    const auto start = html.find(marker);
    ASSERT_NE(start, std::string::npos);
    const auto end = html.find('"', start + marker.size());
    // The 6 skips href=" so that the text starts at the scheme, and the length stops just before
    // the closing quote.
    const auto link = URL::parse(html.substr(start + 6, end - start - 6));
    ASSERT_TRUE(link);
    const auto items = link->queryItems();
    // Stops the test here if the count is wrong, since the next lines index both items.
    ASSERT_EQ(items.size(), 2u);
    // Compared with the parsed form, not the literal above, as parsing may rewrite characters such
    // as the space.
    EXPECT_EQ(items[0], (URLQueryItem{"url", failing.absoluteString()}));
    EXPECT_EQ(items[1], (URLQueryItem{"disposition", "active"}));
}

// The stand-in for a form's answer names the address and links to it, escaped, keeps the
// answer's title (or says what it is without one) and asks the site for no icon.
TEST(FormAnswerNoticeHTML, NamesAndLinksTheEscapedAddressUnderTheAnswersTitle)
{
    const URL url = *URL::parse("https://shop.example/order?item=a&note=\"<b>\"");
    const std::string html = formAnswerNoticeHTML(url, "Order <placed>");
    // Escaped from the parsed address, so the expectation holds whichever characters parsing has
    // already percent-encoded.
    const std::string escaped = htmlEscaped(url.absoluteString());
    EXPECT_NE(html.find("<code>" + escaped + "</code>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"" + escaped + "\">Load Address</a>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<title>Order &lt;placed&gt;</title>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << "no markup of the address's own";
    EXPECT_NE(html.find("<link rel=\"icon\" href=\"data:,\">"), std::string::npos)
        << "WebKit would otherwise ask the site for /favicon.ico";
    // A title of nothing but spaces counts as missing, just like an empty one, and gets the fixed
    // wording.
    for (const char* title : {"", "   "}) {
        EXPECT_NE(formAnswerNoticeHTML(url, title).find("<title>Form Not Sent Again</title>"),
                  std::string::npos)
            << "title '" << title << "'";
    }
}

} // namespace
} // namespace tavrin
