/*
 * Runs one table of candidate icon strings and page addresses through
 * FaviconDiscovery::faviconURL. A usable candidate is trimmed and resolved against the page;
 * otherwise the answer is /favicon.ico at the page's origin, and pages that are not http or https
 * get no icon.
 */
#include "Application/FaviconDiscovery.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FaviconDiscovery, KeepsWebAddressesAndOtherwiseFallsBackToTheSiteIcon)
{
    struct Case {
        std::optional<std::string_view> result;
        const char* page;
        const char* expected; // nullptr: no icon
    };
    const Case cases[] = {
        {"https://cdn.example.com/icon.png", "https://example.com/a",
         "https://cdn.example.com/icon.png"},
        {"  /static/icon.png\n", "https://example.com/a/b", "https://example.com/static/icon.png"},
        {"icon.png", "https://example.com/a/b", "https://example.com/a/icon.png"},
        {"data:image/png;base64,AAAA", "https://example.com/a", "https://example.com/favicon.ico"},
        {"", "https://example.com/a", "https://example.com/favicon.ico"},
        {std::nullopt, "http://example.com:8080/a?q=1#f", "http://example.com:8080/favicon.ico"},
        {std::nullopt, "http://user@[::1]:3000/x", "http://user@[::1]:3000/favicon.ico"},
        {std::nullopt, "file:///tmp/page.html", nullptr},
        {"/icon.png", "file:///tmp/page.html", nullptr},
        {std::nullopt, "about:blank", nullptr},
        {std::nullopt, "tavrin://artifact/abc/index.html", nullptr},
    };
    for (const Case& c : cases) {
        // The parsed page is dereferenced unchecked, so a new row needs an address that URL::parse
        // accepts.
        const auto icon = FaviconDiscovery::faviconURL(c.result, *URL::parse(c.page));
        if (c.expected) {
            // ASSERT rather than EXPECT, because the next line dereferences icon.
            ASSERT_TRUE(icon) << c.page;
            EXPECT_EQ(icon->absoluteString(), c.expected) << c.page;
        } else {
            // The streamed text is evaluated only on failure, when icon does hold a value.
            EXPECT_FALSE(icon) << c.page << " gave " << icon->absoluteString();
        }
    }
}

} // namespace
} // namespace tavrin
