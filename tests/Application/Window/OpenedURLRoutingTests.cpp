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
    const Case cases[] = {
        {"tavrin://open?url=https%3A%2F%2Fa.test%2F&disposition=active",
         "tavrin://open?url=https%3A%2F%2Fa.test%2F&disposition=active"},
        {"tavrin://panel/terminal", "tavrin://panel/terminal"},
        {"https://a.test/", "tavrin://open?url=https%3A%2F%2Fa.test%2F"},
        {"http://a.test/p?q=1&r=a+b=c#top",
         "tavrin://open?url=http%3A%2F%2Fa.test%2Fp%3Fq%3D1%26r%3Da%2Bb%3Dc%23top"},
        {"HTTPS://A.test/x y", "tavrin://open?url=HTTPS%3A%2F%2FA.test%2Fx%2520y"},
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
        EXPECT_EQ(routed ? std::optional<std::string>(routed->absoluteString()) : std::nullopt,
                  c.routed)
            << c.opened;
    }
}

TEST(OpenedURLRouting, AWrappedAddressReachesTheWindowWhole)
{
    const std::string opened = "https://a.test/search?q=a+b&lang=en&x=%2F#results";
    WindowHarness window{{.withLibrary = false}};

    window->handleTavrinURL(*browserURLForOpenedURI(opened));

    ASSERT_EQ(window->windowState().groups.size(), 2u) << "the router's default is a split";
    EXPECT_EQ(window.focusedTab().url->absoluteString(), opened);
}
