/*
 * Checks the precedence of a tab's icon with a table of flag combinations: loading beats a
 * favicon, a favicon beats the pin, and the globe remains.
 */
#include "Interface/Tabs/TabFavicon.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(TabFaviconTests, SpinnerThenFaviconThenPinOrGlobe)
{
    struct Case {
        bool loading;
        bool favicon;
        bool pinned;
        TabFaviconContent expected;
    };
    const Case cases[] = {
        {true, true, true, TabFaviconContent::progress},
        {false, true, true, TabFaviconContent::favicon},
        {false, false, true, TabFaviconContent::pinSymbol},
        {false, false, false, TabFaviconContent::globeSymbol},
        {true, false, false, TabFaviconContent::progress},
    };
    for (const Case& c : cases) {
        // A failed row does not stop the loop, so the message prints the three flags to tell which
        // row it was.
        EXPECT_EQ(tabFaviconContent(c.loading, c.favicon, c.pinned), c.expected)
            << c.loading << c.favicon << c.pinned;
    }
}

} // namespace
} // namespace tavrin
