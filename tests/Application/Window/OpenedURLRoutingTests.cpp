/*
 * Checks the mapping from an opened address to the browser's own scheme, first as text in and text
 * out, then through a window. The window test passes the mapped URL to handleTavrinURL and reads
 * back groups, tabs and the focused address, so a mistake in either escaping or unescaping shows.
 */
#include "Application/Window/OpenedURLRouting.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

TEST(OpenedURLRouting, BrowserAddressesPassWebAddressesAreWrappedOthersAreDropped)
{
    struct Case {
        std::string opened;
        std::optional<std::string> routed;
    };
    // A bare & would end the url parameter, so it becomes %26, and + becomes %2B. The space in "x
    // y" is escaped twice: to %20, then its percent sign to %25, giving %2520.
    const Case cases[] = {
        {"tavrin://open?url=https%3A%2F%2Fa.test%2F&disposition=active",
         "tavrin://open?url=https%3A%2F%2Fa.test%2F&disposition=active"},
        {"tavrin://panel/terminal", "tavrin://panel/terminal"},
        {"https://a.test/", "tavrin://open?url=https%3A%2F%2Fa.test%2F&disposition=new-tab"},
        {"http://a.test/p?q=1&r=a+b=c#top",
         "tavrin://open?url=http%3A%2F%2Fa.test%2Fp%3Fq%3D1%26r%3Da%2Bb%3Dc%23top"
         "&disposition=new-tab"},
        {"HTTPS://A.test/x y",
         "tavrin://open?url=HTTPS%3A%2F%2FA.test%2Fx%2520y&disposition=new-tab"},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://f.test/x", std::nullopt},
        {"mailto:a@b.test", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<URL> routed = browserURLForOpenedURI(c.opened);
        // A dropped address compares as nullopt, so it is never dereferenced and differs from an
        // empty string.
        EXPECT_EQ(routed ? std::optional<std::string>(routed->absoluteString()) : std::nullopt,
                  c.routed)
            << c.opened;
    }
}

// "tavrin URL" from a shell or the desktop opens the address in a new tab of the focused
// pane, as the browser's help says, whole; an address of the browser's own scheme keeps
// the disposition it names.
TEST(OpenedURLRouting, AWrappedAddressOpensWholeInANewTab)
{
    // The %2F travels as %252F; decoding it twice would yield a plain slash and fail the
    // comparison.
    const std::string opened = "https://a.test/search?q=a+b&lang=en&x=%2F#results";
    WindowHarness window{{.withLibrary = false}};
    const std::size_t tabsBefore = window->windowState().groups.at(0).tabs.size();

    window->handleTavrinURL(*browserURLForOpenedURI(opened));

    ASSERT_EQ(window->windowState().groups.size(), 1u) << "no split beside the page";
    EXPECT_EQ(window->windowState().groups.at(0).tabs.size(), tabsBefore + 1);
    EXPECT_EQ(window.focusedTab().url->absoluteString(), opened);

    window->handleTavrinURL(*browserURLForOpenedURI(
        "tavrin://open?url=https%3A%2F%2Fb.test%2F&disposition=split"));
    // Counts on the single group left by the first address: one plus the split.
    EXPECT_EQ(window->windowState().groups.size(), 2u);
    EXPECT_EQ(window.focusedTab().url->absoluteString(), "https://b.test/");
}
