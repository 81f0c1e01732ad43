#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

PasswordFormMessage passwordFieldShown(const UUID& tabID, const std::string& origin)
{
    return PasswordFormMessage::presence(
        {origin, tabID, PasswordFieldAnchor{{10, 20, 200, 30}, std::nullopt, "form"}});
}

} // namespace

// A window open for days opens and closes thousands of tabs and groups: what it keeps
// about each (the page's password form, the focus of its group, the agent's records) goes
// when the tab does, so the window's records come back to their size at the start.
TEST(BrowserViewModelClosedTabTests, ClosingTabsAndGroupsLeavesNoRecordOfThemBehind)
{
    struct Case {
        const char* name;
        int groups;       // more panes of one tab each, closed with their tab
        int tabsPerGroup; // opened in the first pane and closed again
    };
    const std::vector<Case> cases{
        {"a few tabs", 1, 3},
        {"many tabs", 1, 200},
        {"many groups", 40, 0},
        {"tabs and groups", 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness harness{{.windowState = WindowHarness::windowWithGroups(1 + c.groups, 1)}};
        const UUID firstTab = harness.focusedTab().id;
        std::vector<UUID> opened;
        for (std::size_t g = 1; g < harness->windowState().groups.size(); ++g) {
            opened.push_back(harness->windowState().groups[g].tabs.front().id);
        }
        harness->tabControllerDidReceivePasswordFormMessage(
            passwordFieldShown(firstTab, "https://g0-t0.test"));
        harness->rememberFocus(BrowserFocusTarget::page(), firstTab, false,
                               TabFocusRecording::automatic);
        const std::size_t originsAtStart = harness->passwordFormOriginsByTab().size();
        const std::size_t groupTargetsAtStart = harness->groupFocusTargets().size();
        ASSERT_EQ(originsAtStart, 1u);
        ASSERT_EQ(groupTargetsAtStart, 1u);

        for (int t = 0; t < c.tabsPerGroup; ++t) {
            harness->newTab(URL::parse("https://opened-" + std::to_string(t) + ".test/"));
            opened.push_back(harness.focusedTab().id);
        }
        for (const UUID& tabID : opened) {
            harness->tabControllerDidReceivePasswordFormMessage(
                passwordFieldShown(tabID, "https://site.test"));
            harness->rememberFocus(BrowserFocusTarget::findBar(), tabID, false,
                                   TabFocusRecording::automatic);
        }
        ASSERT_GT(harness->passwordFormOriginsByTab().size(), originsAtStart);

        for (const UUID& tabID : opened) {
            harness->close(tabID, true);
        }
        harness.settle();

        EXPECT_EQ(harness->windowState().allTabs().size(), 1u);
        EXPECT_EQ(harness->passwordFormOriginsByTab().size(), originsAtStart);
        EXPECT_TRUE(harness->suppressedPasswordFormSignaturesByTab().size() <= originsAtStart);
        EXPECT_EQ(harness->groupFocusTargets().size(), harness->windowState().groups.size());
        EXPECT_TRUE(harness->passwordFieldAnchorsByTab().size() <= originsAtStart);
        for (const UUID& tabID : opened) {
            EXPECT_NE(std::find(harness.agentEndpoint->forgottenTabs.begin(),
                                harness.agentEndpoint->forgottenTabs.end(), tabID),
                      harness.agentEndpoint->forgottenTabs.end())
                << "the agent is told the tab closed";
        }
    }
}
