#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

std::vector<UUID> idsOf(const TabGroup& group)
{
    std::vector<UUID> ids;
    for (const Tab& tab : group.tabs) {
        ids.push_back(tab.id);
    }
    return ids;
}

std::vector<UUID> groupIDs(const WindowHarness& window, std::size_t group)
{
    return idsOf(window->windowState().groups.at(group));
}

// Stamps the tabs so that the first listed is the oldest visit.
BrowserWindowState visitedInOrder(BrowserWindowState state, const std::vector<std::size_t>& order)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        state.groups[0].tabs[order[i]].lastVisited =
            Date::fromSecondsSince1970(1'650'000'000 + static_cast<double>(i));
    }
    return state;
}

WindowHarnessOptions options(BrowserWindowState state, bool withCoordinator = false)
{
    return {.windowState = std::move(state), .withLibrary = false,
            .withCoordinator = withCoordinator};
}

} // namespace

// --- Engines: the tab being shown gets its engine, and only it

TEST(BrowserViewModelTabsTests, ShowingATabWithoutAnEngineMakesExactlyThatEngine)
{
    struct Case {
        const char* name;
        std::function<void(WindowHarness&, const std::vector<UUID>&)> act;
        std::size_t expectedShown;
    };
    const std::vector<Case> cases{
        {"select", [](WindowHarness& w, const auto& ids) { w->select(ids[2]); }, 2},
        {"control-tab", [](WindowHarness& w, const auto&) { w->handleControlTab(false); }, 1},
        {"close into", [](WindowHarness& w, const auto& ids) { w->close(ids[0], true); }, 1},
    };
    for (const Case& c : cases) {
        WindowHarness window(options(WindowHarness::windowWithGroups(1, 3)));
        const std::vector<UUID> ids = groupIDs(window, 0);
        ASSERT_EQ(window.engine(ids[c.expectedShown]), nullptr) << c.name;
        const std::size_t made = window.profile->madeEngines.size();

        c.act(window, ids);

        EXPECT_EQ(window.profile->madeEngines.size(), made + 1) << c.name;
        EXPECT_EQ(window.focusedTab().id, ids[c.expectedShown]) << c.name;
        EXPECT_NE(window.engine(ids[c.expectedShown]), nullptr) << c.name;
    }
}

// --- Closing

TEST(BrowserViewModelTabsTests, ClosingTheOnlyTabOfTheOnlyWindowLeavesAHomepageTab)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 1), true));
    const UUID only = window.focusedTab().id;

    window->close(only, true);

    const Tab fresh = window.focusedTab();
    EXPECT_NE(fresh.id, only);
    EXPECT_EQ(fresh.title, "home.test");
    EXPECT_EQ(window->windowState().allTabs().size(), 1u);
    EXPECT_EQ(window.coordinator->count("closeWindow"), 0u);
    EXPECT_NE(window.engine(fresh.id), nullptr);
}

TEST(BrowserViewModelTabsTests, ClosingTheOnlyTabOfOneOfTwoWindowsClosesTheWindowWithoutSaving)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 1), true));
    window.coordinator->windows = 2;
    const std::size_t saves = window.coordinator->count("noteWindowStateChanged");

    window->close(window.focusedTab().id, true);

    EXPECT_EQ(window.coordinator->count("closeWindow " + window->id().uuidString()), 1u);
    EXPECT_EQ(window.coordinator->count("noteWindowStateChanged"), saves);
    EXPECT_FALSE(window->windowState().hasTabs());
}

TEST(BrowserViewModelTabsTests, TheReopenStackKeepsTheNewest25AndOnlyRememberedCloses)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 27)));
    const std::vector<UUID> ids = groupIDs(window, 0);

    window->close(ids[0], false);
    EXPECT_TRUE(window->recentlyClosedTabs().empty());
    for (std::size_t i = 1; i <= 26; ++i) {
        window->close(ids[i], true);
    }

    ASSERT_EQ(window->recentlyClosedTabs().size(), 25u);
    EXPECT_EQ(window->recentlyClosedTabs().front().tab.id, ids[2]); // ids[1] dropped
    EXPECT_EQ(window->recentlyClosedTabs().back().tab.id, ids[26]);
}

TEST(BrowserViewModelTabsTests, ClosingTheFullscreenTabClearsIt)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 2)));
    const UUID shown = window.focusedTab().id;
    window->tabControllerDidChangeElementFullscreen(shown, true);
    ASSERT_EQ(window->elementFullscreenTabID(), shown);

    window->close(shown, true);

    EXPECT_EQ(window->elementFullscreenTabID(), std::nullopt);
    EXPECT_EQ(window->elementFullscreenTab(), std::nullopt);
}

// --- Pinning

TEST(BrowserViewModelTabsTests, PinningMovesATabAcrossThePinnedBoundary)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 5)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    const UUID active = window.focusedTab().id;

    window->setTabPinned(ids[2], true);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[2], ids[0], ids[1], ids[3], ids[4]}));
    EXPECT_EQ(window->statusMessage(), "Tab pinned");
    EXPECT_EQ(window.focusedTab().id, active);

    window->setTabPinned(ids[4], true);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[2], ids[4], ids[0], ids[1], ids[3]}));

    window->setTabPinned(ids[2], false);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[4], ids[2], ids[0], ids[1], ids[3]}));
    EXPECT_EQ(window->statusMessage(), "Tab unpinned");

    window->setTabPinned(ids[4], true); // already pinned: nothing, not even a status
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[4], ids[2], ids[0], ids[1], ids[3]}));
    EXPECT_EQ(window->statusMessage(), "Tab unpinned");

    window->togglePinActiveTab(); // ids[0]
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[4], ids[0], ids[2], ids[1], ids[3]}));
}

// --- Groups and split panes

TEST(BrowserViewModelTabsTests, FocusGroupClampsTheIndex)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(3, 1)));
    struct Case {
        std::int64_t index;
        std::int64_t focused;
    };
    for (const Case c : {Case{99, 2}, Case{-3, 0}, Case{1, 1}}) {
        window->focusGroup(c.index);
        EXPECT_EQ(window->windowState().focusedGroupIndex, c.focused) << c.index;
    }
}

TEST(BrowserViewModelTabsTests, SplitRatiosHaveAFloor)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 1), true));
    window->setSplitRatio(0, 0);
    const auto& groups = window->windowState().groups;
    EXPECT_NEAR(groups[0].splitRatio, 0.01 / 0.51, 1e-9);
    EXPECT_NEAR(groups[1].splitRatio, 0.5 / 0.51, 1e-9);

    struct Case {
        std::vector<double> start;
        double delta;
        std::vector<double> expected;
    };
    const std::vector<Case> cases{
        {{0.5, 0.5}, -0.45, {0.16, 0.84}},
        {{0.5, 0.5}, 0.2, {0.7, 0.3}},
        {{0.2, 0.1, 0.7}, -0.2, {0.15, 0.15, 0.7}}, // the pair shares 0.3: half each at most
    };
    for (const Case& c : cases) {
        WindowHarness split(options(WindowHarness::windowWithGroups(
                                        static_cast<int>(c.start.size()), 1),
                                    true));
        const std::size_t saves = split.coordinator->count("noteWindowStateChanged");
        split->previewResizeSplit(0, c.start, c.delta);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(split->windowState().groups[i].splitRatio, c.expected[i], 1e-9) << i;
        }
        EXPECT_EQ(split.coordinator->count("noteWindowStateChanged"), saves);
        split->finishResizeSplit();
        EXPECT_EQ(split.coordinator->count("noteWindowStateChanged"), saves + 1);
    }
}

// --- Moving

TEST(BrowserViewModelTabsTests, ReorderingWithinTheWindowKeepsTheEngine)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 2)));
    const UUID moving = window.focusedTab().id;
    const FakeBrowserEngine* engine = window.engine(moving);
    const UUID before = window->windowState().groups[1].tabs[1].id;

    window->reorderTab(moving, before, 1);

    const std::vector<UUID> second = groupIDs(window, 1);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1], moving);
    EXPECT_EQ(window.engine(moving), engine);
    EXPECT_FALSE(engine->wasCalled("reload"));
}

TEST(BrowserViewModelTabsTests, ADropFromAnotherWindowAsksTheCoordinatorToMoveIt)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 2), true));
    const UUID foreign;
    const TabGroup& target = window->windowState().groups[1];

    window->reorderTab(foreign, target.tabs[1].id, 1);

    EXPECT_EQ(window.coordinator->count("moveTabToWindow " + foreign.uuidString() + " " +
                                        window->id().uuidString() + " " +
                                        target.id.uuidString() + " 1"),
              1u);
}

TEST(BrowserViewModelTabsTests, AnInsertedTabKeepsItsEngineAndIsSelected)
{
    WindowHarness source(options(WindowHarness::windowWithGroups(1, 2)));
    WindowHarness target({.windowState = WindowHarness::windowWithGroups(1, 2),
                          .withLibrary = false, .tabRegistry = source.registry});
    const UUID moving = source.focusedTab().id;
    const FakeBrowserEngine* engine = source.engine(moving);

    const std::optional<Tab> tab = source->extractTabForMove(moving);
    ASSERT_TRUE(tab);
    target->insertDetachedTab(*tab, std::nullopt, 0);

    EXPECT_EQ(target.focusedTab().id, moving);
    EXPECT_EQ(groupIDs(target, 0).front(), moving);
    EXPECT_EQ(target.engine(moving), engine);
}
