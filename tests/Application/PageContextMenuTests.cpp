/*
 * Pins the layout of the page's context menu, which is built from two history flags and an
 * optional link. The first five entries keep their places with or without a link; a link adds a
 * separator and two entries that carry its address. The tests pick entries by position, so a
 * reordered menu fails here even if its titles stay the same.
 */
#include "Application/PageContextMenu.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// A separator becomes "-", so one comparison covers titles, grouping and order.
std::vector<std::string> titles(const std::vector<PageContextMenuEntry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(entry.isSeparator() ? "-" : entry.title);
    }
    return result;
}

TEST(PageContextMenuTests, PlainTextGetsFiveEntriesAndALinkEight)
{
    const auto plain = PageContextMenu::entries(false, false, std::nullopt);
    EXPECT_EQ(titles(plain), (std::vector<std::string>{"Back", "Forward", "Reload", "-", "Copy"}));

    const auto link = URL::parse("https://example.com/next?page=2");
    const auto overLink = PageContextMenu::entries(true, true, link);
    EXPECT_EQ(titles(overLink),
              (std::vector<std::string>{"Back", "Forward", "Reload", "-", "Copy", "-",
                                        "Open Link in New Tab", "Copy Link"}));
    EXPECT_EQ(overLink[6].action, PageContextMenuEntry::Action::openLinkInNewTab);
    EXPECT_EQ(overLink[6].link, link);
    EXPECT_EQ(overLink[7].action, PageContextMenuEntry::Action::copyLink);
    EXPECT_EQ(overLink[7].link, link);
}

TEST(PageContextMenuTests, OnlyBackAndForwardFollowTheHistory)
{
    struct Case {
        bool canGoBack;
        bool canGoForward;
    };
    // Index 3 is the separator and is left out; Reload (2) and Copy (4) stay enabled whatever the
    // history.
    for (const auto c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        const auto entries = PageContextMenu::entries(c.canGoBack, c.canGoForward, std::nullopt);
        EXPECT_EQ(entries[0].isEnabled, c.canGoBack);
        EXPECT_EQ(entries[1].isEnabled, c.canGoForward);
        EXPECT_TRUE(entries[2].isEnabled);
        EXPECT_TRUE(entries[4].isEnabled);
    }
}

} // namespace
