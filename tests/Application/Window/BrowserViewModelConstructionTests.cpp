#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

std::vector<UUID> tabIDs(const BrowserWindowState& state)
{
    std::vector<UUID> ids;
    for (const Tab& tab : state.allTabs()) {
        ids.push_back(tab.id);
    }
    return ids;
}

} // namespace

TEST(BrowserViewModelConstruction, WithoutAStateTheWindowIsTheSessionsFirstWindow)
{
    BrowserWindowState stored = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window({.storedWorkspace = BrowserWorkspace{UUID(), {stored}}});

    EXPECT_EQ(window->id(), stored.id);
    EXPECT_EQ(tabIDs(window->windowState()), tabIDs(stored));
    EXPECT_EQ(window.sessionStore->loadCount, 1);
}

TEST(BrowserViewModelConstruction, WithoutAStateOrSessionTheWindowHoldsOneHomepageTab)
{
    WindowHarness window;

    ASSERT_EQ(window->windowState().allTabs().size(), 1u);
    EXPECT_EQ(window.focusedTab().url->absoluteString(), "https://home.test/");
}

TEST(BrowserViewModelConstruction, AGivenStateIsUsedAndTheSessionIsNeverRead)
{
    BrowserWindowState given = WindowHarness::windowWithGroups(1, 3);
    WindowHarness window({.windowState = given});

    EXPECT_EQ(window->windowState(), given);
    EXPECT_EQ(window.sessionStore->loadCount, 0);
}
