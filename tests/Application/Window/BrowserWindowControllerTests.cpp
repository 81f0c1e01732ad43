/*
 * Checks the tab-group and window controllers against small groups whose lastVisited stamps are
 * fixed numbers of seconds, so a stamp that an operation touched can be told from one it left
 * alone. The group tests run one operation on a controller over three tabs, or over one, and read
 * the result back through it. The window tests share a fixture with two groups, the second
 * focused, that counts how often the controller's changed signal fires. Its left and right keep
 * the starting ids and order to compare against, while the current state is read from the
 * controller.
 */
#include "Application/Window/BrowserWindowController.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The small second counts used here fall in early 1970, so a stamp set from Date::now() during a
// test compares later than any of them.
Date at(double seconds)
{
    return Date::fromSecondsSince1970(seconds);
}

Tab makeTab(std::string title, double lastVisited)
{
    Tab tab;
    tab.title = std::move(title);
    // Reads tab.title because the title parameter has already been moved from. The title becomes
    // the URL's path, so it has to be text that still parses there, like the short words used
    // here.
    tab.url = *URL::parse("https://example.com/" + tab.title);
    tab.lastVisited = at(lastVisited);
    return tab;
}

// Three tabs, "b" active, visited most recently in the order c, a, b (b the oldest).
TabGroup threeTabGroup()
{
    std::vector<Tab> tabs{makeTab("a", 20), makeTab("b", 10), makeTab("c", 30)};
    // The id is copied out before the move, after which the vector can no longer be relied on to
    // hold b.
    UUID active = tabs[1].id;
    return TabGroup(std::move(tabs), active);
}

// Keeps strip order, so comparing two results shows which position changed.
std::vector<Date> stamps(const std::vector<Tab>& tabs)
{
    std::vector<Date> result;
    for (const Tab& tab : tabs) {
        result.push_back(tab.lastVisited);
    }
    return result;
}

TEST(EditorGroupControllerTests, ReadsThroughToItsGroup)
{
    TabGroup group = threeTabGroup();
    EditorGroupController controller(group);
    EXPECT_EQ(controller.id(), group.id);
    EXPECT_EQ(controller.tabs(), group.tabs);
    EXPECT_EQ(controller.activeTabID(), group.tabs[1].id);
}

TEST(EditorGroupControllerTests, VisualCyclingStampsTheNewActiveTab)
{
    EditorGroupController controller(threeTabGroup());
    // Taken before the step, so a stamp set during it cannot be earlier. The check is GE because
    // both readings may be equal.
    const Date before = Date::now();

    auto next = controller.selectNextVisual(false);

    ASSERT_EQ(next, controller.tabs()[2].id);
    EXPECT_EQ(controller.activeTabID(), next);
    EXPECT_GE(controller.tabs()[2].lastVisited, before);
    // Only the tab arrived at is stamped: neither a, which was not involved, nor b, which was
    // left, changes.
    EXPECT_EQ(controller.tabs()[0].lastVisited, at(20));
    EXPECT_EQ(controller.tabs()[1].lastVisited, at(10));
}

TEST(EditorGroupControllerTests, RecentUseCyclingLeavesEveryStampAlone)
{
    EditorGroupController controller(threeTabGroup());
    const auto before = stamps(controller.tabs());

    // By recent use: c (30), a (20), b (10); forward from b wraps to c.
    auto next = controller.selectNextMRU(false);

    EXPECT_EQ(next, controller.tabs()[2].id);
    EXPECT_EQ(controller.activeTabID(), next);
    // Stamping each step would reorder the list being walked: from c to a, a would become the
    // newest (a, c, b), and the next step forward would return to c and never reach b.
    EXPECT_EQ(stamps(controller.tabs()), before);
}

TEST(EditorGroupControllerTests, CyclingAGroupOfOneAnswersNothingAndChangesNothing)
{
    TabGroup single({makeTab("only", 5)});
    EditorGroupController controller(single);

    EXPECT_EQ(controller.selectNextVisual(false), std::nullopt);
    EXPECT_EQ(controller.selectNextMRU(true), std::nullopt);
    // Compares the whole group with the one passed in, after both kinds of cycling.
    EXPECT_EQ(controller.group, single);
}

TEST(EditorGroupControllerTests, SelectingATabOutsideTheGroupAnswersFalse)
{
    EditorGroupController controller(threeTabGroup());
    EXPECT_FALSE(controller.selectTab(UUID()));
    // The false turns stamping off: a becomes active but keeps its 20.
    EXPECT_TRUE(controller.selectTab(controller.tabs()[0].id, false));
    EXPECT_EQ(controller.activeTabID(), controller.tabs()[0].id);
    EXPECT_EQ(controller.tabs()[0].lastVisited, at(20));
}

// Members are built in declaration order, so left and right exist before the controller's state is
// made from them. Index 1 focuses right. Each test gets a new fixture, so changes made by one
// never reach another.
struct BrowserWindowControllerTests : ::testing::Test {
    BrowserWindowControllerTests()
        : left(threeTabGroup()), right({makeTab("d", 40)}),
          controller(BrowserWindowState(UUID(), {left, right}, 1))
    {
        // Connected after the controller is built, so only signals from later calls are counted.
        controller.changed.connect([this] { ++changes; });
    }
    TabGroup left;
    TabGroup right;
    BrowserWindowController controller;
    int changes = 0;
};

TEST_F(BrowserWindowControllerTests, FocusedGroupIDFollowsTheClampedIndex)
{
    EXPECT_EQ(controller.focusedGroupID(), right.id);

    BrowserWindowState state = controller.state();
    // Two groups leave 0 and 1 as valid indices, so 7 is taken as 1 (right) and, further down, -2
    // as 0 (left).
    state.focusedGroupIndex = 7;
    controller.setState(state);
    EXPECT_EQ(controller.focusedGroupID(), right.id);
    state.focusedGroupIndex = -2;
    controller.setState(state);
    EXPECT_EQ(controller.focusedGroupID(), left.id);
}

TEST_F(BrowserWindowControllerTests,
       InsertingIntoAnUnknownGroupUsesTheFocusedGroupAndKeepsItFocused)
{
    Tab tab = makeTab("new", 1);
    // The fresh UUID matches no group, and without an index the tab goes to the end.
    controller.insertTab(tab, UUID(), std::nullopt);

    EXPECT_EQ(controller.focusedGroupID(), right.id);
    EXPECT_EQ(controller.groups()[1].tabs.back().id, tab.id);
    EXPECT_EQ(controller.groups()[1].activeTabID, tab.id);
    EXPECT_EQ(changes, 1);
}

TEST_F(BrowserWindowControllerTests, InsertingIntoANamedGroupFocusesItAtTheIndex)
{
    Tab tab = makeTab("new", 1);
    // The focus starts on right, so it has to move here; index 0 puts the tab before a.
    controller.insertTab(tab, left.id, 0);

    EXPECT_EQ(controller.focusedGroupID(), left.id);
    EXPECT_EQ(controller.groups()[0].tabs.front().id, tab.id);
    EXPECT_EQ(controller.groups()[0].activeTabID, tab.id);
}

TEST_F(BrowserWindowControllerTests, EachOperationSignalsOnce)
{
    struct Case {
        const char* name;
        std::function<void(BrowserWindowController&)> run;
    };
    const UUID a = left.tabs[0].id;
    const UUID d = right.tabs[0].id;
    // The cases run in this order on one controller, each from the state the last one left. A
    // select or close that finds no tab is still expected to signal once.
    const std::vector<Case> cases{
        {"select", [&](auto& c) { EXPECT_TRUE(c.selectTab(a)); }},
        {"select unknown", [&](auto& c) { EXPECT_FALSE(c.selectTab(UUID())); }},
        {"next visual", [&](auto& c) { c.selectNextVisual(false); }},
        {"next MRU", [&](auto& c) { c.selectNextMRU(true); }},
        {"split", [&](auto& c) { c.splitGroup(makeTab("split", 2)); }},
        {"extract", [&](auto& c) { EXPECT_EQ(c.extractTab(d)->id, d); }},
        {"close", [&](auto& c) { EXPECT_EQ(c.closeTab(a)->id, a); }},
        {"close unknown", [&](auto& c) { EXPECT_EQ(c.closeTab(UUID()), std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so the count belongs to that operation alone.
        changes = 0;
        c.run(controller);
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(BrowserWindowControllerTests, SelectionStampsOnlyWhenAsked)
{
    const Date before = Date::now();
    // Selecting a tab in the other group moves the focus there even when stamping is off.
    ASSERT_TRUE(controller.selectTab(left.tabs[0].id, false));
    EXPECT_EQ(controller.groups()[0].tabs[0].lastVisited, at(20));
    EXPECT_EQ(controller.focusedGroupID(), left.id);

    ASSERT_TRUE(controller.selectTab(left.tabs[2].id));
    EXPECT_GE(controller.groups()[0].tabs[2].lastVisited, before);
}

TEST_F(BrowserWindowControllerTests, CyclingStampsInStripOrderAndNotByRecentUse)
{
    // Makes b active with its stamp still 10, so the recent-use order stays c, a, b and the next
    // step wraps to c.
    ASSERT_TRUE(controller.selectTab(left.tabs[1].id, false));
    const auto before = stamps(controller.groups()[0].tabs);

    EXPECT_EQ(controller.selectNextMRU(false), left.tabs[2].id);
    EXPECT_EQ(stamps(controller.groups()[0].tabs), before);

    const Date now = Date::now();
    // c is active now and last in the strip, so the step wraps round to a.
    EXPECT_EQ(controller.selectNextVisual(false), left.tabs[0].id);
    EXPECT_GE(controller.groups()[0].tabs[0].lastVisited, now);
}

TEST_F(BrowserWindowControllerTests, SplittingAddsAFocusedGroupRightOfTheFocusedOne)
{
    // Moves the focus to the first group, so that the new one must land at index 1, between left
    // and right, and not merely at the end.
    ASSERT_TRUE(controller.selectTab(left.tabs[0].id));
    Tab tab = makeTab("split", 3);
    controller.splitGroup(tab);

    ASSERT_EQ(controller.groups().size(), 3u);
    EXPECT_EQ(controller.groups()[1].tabs, std::vector<Tab>{tab});
    EXPECT_EQ(controller.groups()[1].title, std::nullopt);
    EXPECT_EQ(controller.focusedGroupID(), controller.groups()[1].id);
}

} // namespace
} // namespace tavrin
