#include "Application/NavigationFailure.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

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
    EXPECT_NE(NavigationFailurePresentation::suppressed,
              (NavigationFailurePresentation{true, "x", SecurityState::secure}));
}

TEST(NavigationErrorHTML, EscapesMarkupCharactersInOrderAndLeavesTheRest)
{
    EXPECT_EQ(htmlEscaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(htmlEscaped("&lt;"), "&amp;lt;");
}

TEST(NavigationErrorHTML, ShowsAndRetriesTheEscapedAddressAndPassesItToTheRouterAsOneValue)
{
    const URL failing = *URL::parse("https://bad.example/a/b?x=1&y='2'#frag");
    const std::string html = navigationErrorHTML(
        failing, error("WebKitNetworkError", 399, "Could not <resolve> \"host\""));

    const std::string escaped = "https://bad.example/a/b?x=1&amp;y='2'#frag";
    EXPECT_NE(html.find("<code>" + escaped + "</code>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"" + escaped + "\">Retry</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a "
                        "href=\"tavrin://"
                        "open?url=https%3A%2F%2Fbad.example%2Fa%2Fb%3Fx%3D1%26y%3D%272%27%23frag"
                        "&disposition=active\">Open in Tavrin</a>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<p>Could not &lt;resolve&gt; &quot;host&quot;</p>"), std::string::npos);
    EXPECT_NE(html.find("<p>WebKitNetworkError 399</p>"), std::string::npos);
    EXPECT_NE(html.find("<title>Can't Open Page</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>Can't Open Page</h1>"), std::string::npos);
    EXPECT_EQ(html.rfind("<!doctype html>", 0), 0u);
}

TEST(NavigationErrorHTML, TheRouterLinkReadsBackAsTheFailingAddress)
{
    const URL failing = *URL::parse("http://127.0.0.1:9/p?q=a b&disposition=split#x");
    const std::string html = navigationErrorHTML(failing, error("WebKitNetworkError", 399));
    const std::string marker = "href=\"tavrin://open?";
    const auto start = html.find(marker);
    ASSERT_NE(start, std::string::npos);
    const auto end = html.find('"', start + marker.size());
    const auto link = URL::parse(html.substr(start + 6, end - start - 6));
    ASSERT_TRUE(link);
    const auto items = link->queryItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (URLQueryItem{"url", failing.absoluteString()}));
    EXPECT_EQ(items[1], (URLQueryItem{"disposition", "active"}));
}

} // namespace
} // namespace tavrin
