/*
 * Drives a window's commands through its command bus and checks two things about each: nothing
 * observable moves inside `execute`, and the right effect is there once the scheduler has run. A
 * table holds one row per command, with a step that prepares the window and a step that checks the
 * effect, and one test walks it with a new window for each row. Snapshots taken before and after
 * `execute` are compared whole, so the window has to be settled before the first snapshot. The
 * later tests cover what a single row can't: payloads, missing tabs or coordinators, commands
 * queued together, and a window destroyed while its task is still waiting.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/ContentBlockingSwitch.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// What a command could change, read before and after `execute`: nothing of it may move
// until the scheduler runs the command's task.
struct Observation {
    // The whole window state, kept by value, so later changes to the window can't alter a snapshot
    // already taken. Rows also read it as the "before" picture.
    BrowserWindowState state;
    std::string status;
    bool palette = false;
    std::string query;
    std::optional<BrowserPanel> panel;
    std::optional<BrowserPanel> rightPanel;
    std::size_t terminalTabs = 0;
    // The coordinator, engine, install and authentication counts are running totals of recorded
    // calls, so even a call that leaves the window state alone shows up as a difference.
    std::size_t coordinatorCalls = 0;
    std::size_t engineCalls = 0;
    std::size_t engines = 0;
    std::size_t bookmarks = 0;
    std::size_t installs = 0;
    std::size_t authentications = 0;
    bool findVisible = false;

    // Defaulted, so a field added above joins the comparison by itself; a field that `observe`
    // doesn't fill would compare equal and detect nothing.
    friend bool operator==(const Observation&, const Observation&) = default;
};

// Reads the window and the fakes around it without waiting for the scheduler, so calling it
// straight after `execute` shows only what happened synchronously.
Observation observe(const WindowHarness& window)
{
    Observation seen;
    seen.state = window->windowState();
    seen.status = window->statusMessage();
    seen.palette = window->isCommandPalettePresented();
    seen.query = window->commandQuery();
    seen.panel = window->activePanel();
    seen.rightPanel = window->visibleRightPanel();
    seen.terminalTabs = window->terminalTabs().size();
    // The coordinator is optional in the harness; without one the count is 0 in both snapshots and
    // drops out of the comparison.
    seen.coordinatorCalls = window.coordinator ? window.coordinator->calls.size() : 0;
    // Sums over the engines the profile has made, not just the focused tab's, so a command that
    // reached a background tab too early is noticed as well.
    for (const auto& engine : window.profile->madeEngines) {
        seen.engineCalls += engine->calls.size();
    }
    seen.engines = window.profile->engineCount();
    seen.bookmarks = window->bookmarks().size();
    // Installing and removing content rules are counted together, so ad blocking being switched
    // either way changes this number.
    seen.installs = window.profile->installs.size() +
                    static_cast<std::size_t>(window.profile->removeContentRulesCount);
    seen.authentications = window.deviceAuthenticator->reasons.size();
    // A window may have no focused tab; the flag then keeps its default of false.
    if (auto tab = window->focusedTab()) {
        seen.findVisible = window->findState(tab->id).isPresented;
    }
    return seen;
}

class BrowserViewModelCommandsTests : public ::testing::Test {
protected:
    // Two groups of three tabs give the commands about neighbours, splits and closing something to
    // act on. The coordinator is there because the commands that open or detach windows go through
    // it.
    static WindowHarnessOptions options()
    {
        return {.windowState = WindowHarness::windowWithGroups(2, 3), .withCoordinator = true};
    }
};

// One command of the table. The test settles the window after `prepare`, takes the snapshot,
// executes, settles again and then calls `check` with that snapshot.
struct Row {
    BrowserCommandID id;
    // Brings the window to where the command has something to do (settled afterwards).
    std::function<void(WindowHarness&)> prepare;
    // The command's effect, after the scheduler ran its task.
    std::function<void(WindowHarness&, const Observation& before)> check;
};

// Looks at the tab focused at the time of the call, so it suits commands that leave the focus
// where it was. A tab without an engine counts as not called.
bool engineCalled(const WindowHarness& window, const std::string& call)
{
    const Tab tab = window.focusedTab();
    return window.engine(tab.id) && window.engine(tab.id)->wasCalled(call);
}

// Builds the table in the order of `browserCommandIDNames`, which the test compares index by
// index: a new command needs its row at the same position. The small factories below return checks
// shared by several rows; each check captures its expected value by copy because it outlives the
// factory call that made it.
std::vector<Row> rows()
{
    using ID = BrowserCommandID;
    using Mode = CommandPaletteMode;
    const auto none = [](WindowHarness&) {};
    const auto palette = [](Mode mode) {
        return [mode](WindowHarness& w, const Observation&) {
            EXPECT_TRUE(w->isCommandPalettePresented());
            EXPECT_EQ(w->commandPaletteMode(), mode);
        };
    };
    const auto engineCall = [](std::string call) {
        return [call](WindowHarness& w, const Observation&) { EXPECT_TRUE(engineCalled(w, call)); };
    };
    // Rows start with group 0 of two focused. The commands for groups 3 and 4 therefore end at
    // index 1, the last one, and stepping back from group 0 wraps to 1 too.
    const auto focusedGroup = [](std::int64_t index) {
        return [index](WindowHarness& w, const Observation&) {
            EXPECT_EQ(w->windowState().focusedGroupIndex, index);
        };
    };
    // Downloads, permissions and ad blocking have no panel of their own here: their rows all
    // expect the settings panel.
    const auto panel = [](BrowserPanel shown) {
        return [shown](WindowHarness& w, const Observation&) { EXPECT_EQ(w->activePanel(), shown); };
    };
    // From tab 0 of three, the next tab is index 1 and the previous one wraps round to index 2.
    const auto focusedTabAt = [](std::int64_t group, std::int64_t index) {
        return [group, index](WindowHarness& w, const Observation&) {
            const auto location = w->focusedTabLocation();
            // The location is optional, so the assertion ends the check before the dereferences
            // below could touch an empty value.
            ASSERT_TRUE(location);
            EXPECT_EQ(location->groupIndex, group);
            EXPECT_EQ(location->tabIndex, index);
        };
    };
    const auto groupCount = [](std::size_t count) {
        return [count](WindowHarness& w, const Observation&) {
            EXPECT_EQ(w->windowState().groups.size(), count);
        };
    };
    // Starts the terminal rows with two tabs, so that a new one makes three, closing one leaves
    // one, and moving the focus has somewhere to go.
    const auto withTerminal = [](WindowHarness& w) {
        w->createTerminalTab();
        w->createTerminalTab();
    };

    return {
        {ID::newWindow, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w.coordinator->count("openWindow"), 1u);
         }},
        {ID::newPrivateWindow, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w.coordinator->count("openPrivateWindow"), 1u);
         }},
        {ID::focusAddressBar, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_TRUE(w->isCommandPalettePresented());
             EXPECT_EQ(w->commandPaletteMode(), CommandPaletteMode::search);
             // The palette opens holding the page's full address, not an empty query.
             EXPECT_EQ(w->commandQuery(), w.focusedTab().url->absoluteString());
         }},
        {ID::openCommandPalette, none, palette(Mode::commands)},
        {ID::openTabSwitcher, none, palette(Mode::tabSwitcher)},
        {ID::navigate, [](WindowHarness& w) { w->updateCommandQuery("https://typed.test/"); },
         engineCall("navigate https://typed.test/")},
        {ID::goBack, [](WindowHarness& w) { w.engine(w.focusedTab().id)->liveCanGoBack = true; },
         engineCall("goBack")},
        {ID::goForward,
         [](WindowHarness& w) { w.engine(w.focusedTab().id)->liveCanGoForward = true; },
         engineCall("goForward")},
        {ID::reload, none, engineCall("reload")},
        {ID::forceReload, none, engineCall("forceReload")},
        {ID::newTab, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_TRUE(w->isCommandPalettePresented());
             EXPECT_EQ(w->commandPaletteMode(), CommandPaletteMode::newTab);
             // Opening the new-tab palette is the command's whole effect, so the count must equal
             // the one in the snapshot.
             EXPECT_EQ(w->windowState().allTabs().size(), before.state.allTabs().size())
                 << "no tab until the person picks something";
         }},
        {ID::duplicateTab, none,
         [](WindowHarness& w, const Observation& before) {
             // The focused group starts with three tabs, so the copy makes four; the copy is also
             // the tab that gets the focus.
             EXPECT_EQ(w->windowState().groups[0].tabs.size(), 4u);
             EXPECT_EQ(w.focusedTab().url, before.state.groups[0].tabs[0].url);
         }},
        {ID::closeTab, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->windowState().groups[0].tabs.size(), 2u);
         }},
        {ID::reopenClosedTab,
         [](WindowHarness& w) { w->close(w->windowState().groups[0].tabs[2].id, true); },
         [](WindowHarness& w, const Observation&) {
             // Preparation closed the third tab, leaving two, so three means that it came back.
             EXPECT_EQ(w->windowState().groups[0].tabs.size(), 3u);
             EXPECT_EQ(w->statusMessage(), "Tab reopened");
         }},
        {ID::closeOtherTabsInGroup, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->windowState().groups[0].tabs.size(), 1u);
         }},
        {ID::closeTabsToRight, [](WindowHarness& w) { w->nextTab(); },
         [](WindowHarness& w, const Observation&) {
             // Preparation moved the focus to index 1, so only the tab at index 2 lies to the
             // right: three minus one leaves two.
             EXPECT_EQ(w->windowState().groups[0].tabs.size(), 2u);
         }},
        {ID::nextTab, none, focusedTabAt(0, 1)},
        {ID::previousTab, none, focusedTabAt(0, 2)},
        {ID::togglePinTab, none,
         [](WindowHarness& w, const Observation&) { EXPECT_TRUE(w.focusedTab().isPinned); }},
        {ID::detachTabToNewWindow, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w.coordinator->count("detachTabToNewWindow"), 1u);
         }},
        {ID::splitView, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->windowState().groups.size(), 3u);
             // The new group takes the focus and shows the homepage, whereas the row for splitting
             // the current page expects the address that was focused before.
             EXPECT_EQ(w.focusedTab().url->absoluteString(), "https://home.test/");
         }},
        {ID::splitCurrentPage, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_EQ(w->windowState().groups.size(), 3u);
             EXPECT_EQ(w.focusedTab().url, before.state.groups[0].tabs[0].url);
         }},
        {ID::closeSplit, none, groupCount(1)},
        {ID::focusGroup1, [](WindowHarness& w) { w->focusGroup(1); }, focusedGroup(0)},
        {ID::focusGroup2, none, focusedGroup(1)},
        {ID::focusGroup3, none, focusedGroup(1)},
        {ID::focusGroup4, none, focusedGroup(1)},
        {ID::focusNextGroup, none, focusedGroup(1)},
        {ID::focusPreviousGroup, none, focusedGroup(1)},
        {ID::resizeSplitSmaller, none,
         [](WindowHarness& w, const Observation&) {
             // Shrinking and growing are checked from the same starting layout and end 0.05 either
             // side of 0.5. The tolerance allows for floating-point rounding.
             EXPECT_NEAR(w->windowState().groups[0].splitRatio, 0.45, 1e-9);
         }},
        {ID::resizeSplitLarger, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_NEAR(w->windowState().groups[0].splitRatio, 0.55, 1e-9);
         }},
        {ID::moveTabToPreviousGroup, none,
         [](WindowHarness& w, const Observation&) {
             // The first group has no neighbour before it, so the tab gets a group of its own. The
             // old group keeps its two other tabs and survives, which makes three groups.
             EXPECT_EQ(w->windowState().groups.size(), 3u) << "split out at the left edge";
         }},
        {ID::moveTabToNextGroup, none,
         [](WindowHarness& w, const Observation&) {
             // A neighbour exists on this side, so the tab joins its three tabs and no group is
             // added.
             EXPECT_EQ(w->windowState().groups[1].tabs.size(), 4u);
         }},
        {ID::splitTabLeft, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_EQ(w->windowState().groups.size(), 3u);
             // Comparing identifiers, not addresses, shows that the tab itself was moved, where a
             // duplicate would carry the same address. The new group stands before the old one, at
             // index 0.
             EXPECT_EQ(w->windowState().groups[0].tabs[0].id, before.state.groups[0].tabs[0].id);
         }},
        {ID::splitTabRight, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_EQ(w->windowState().groups.size(), 3u);
             // The new group goes directly after the tab's old group, at index 1, and pushes the
             // former second group to index 2.
             EXPECT_EQ(w->windowState().groups[1].tabs[0].id, before.state.groups[0].tabs[0].id);
         }},
        {ID::toggleZenMode, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_NE(w->windowState().viewMode, before.state.viewMode);
         }},
        {ID::toggleLeftSidebar, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_NE(w->windowState().isLeftSidebarCollapsed,
                       before.state.isLeftSidebarCollapsed);
         }},
        {ID::toggleRightPanel, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->visibleRightPanel(), BrowserPanel::terminal);
         }},
        {ID::toggleTabPlacement, none,
         [](WindowHarness& w, const Observation& before) {
             EXPECT_NE(w->windowState().tabPlacement, before.state.tabPlacement);
         }},
        {ID::changeTheme, none, palette(Mode::themes)},
        {ID::addBookmark, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->bookmarks().size(), 1u);
             EXPECT_EQ(w->statusMessage(), "Bookmarked");
         }},
        {ID::openBookmarks, none, panel(BrowserPanel::bookmarks)},
        {ID::openSettings, none, panel(BrowserPanel::settings)},
        {ID::openPasswords, none,
         [](WindowHarness& w, const Observation&) {
             // The authenticator is asked once, and the passwords section is selected by the time
             // the command has finished.
             EXPECT_EQ(w.deviceAuthenticator->reasons.size(), 1u);
             EXPECT_EQ(w->activePanel(), BrowserPanel::settings);
             EXPECT_EQ(w->selectedSettingsSection(), BrowserSettingsSection::passwords);
         }},
        {ID::openDownloads, none, panel(BrowserPanel::settings)},
        {ID::openPermissions, none, panel(BrowserPanel::settings)},
        {ID::openAdBlock, none, panel(BrowserPanel::settings)},
        {ID::openTerminal, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->visibleRightPanel(), BrowserPanel::terminal);
             EXPECT_EQ(w->terminalTabs().size(), 1u);
         }},
        {ID::newTerminal, withTerminal,
         [](WindowHarness& w, const Observation&) { EXPECT_EQ(w->terminalTabs().size(), 3u); }},
        {ID::closeActiveTerminal, withTerminal,
         [](WindowHarness& w, const Observation&) { EXPECT_EQ(w->terminalTabs().size(), 1u); }},
        {ID::focusNextTerminal, withTerminal,
         [](WindowHarness& w, const Observation&) {
             // The terminal created last, at index 1, is the active one, so the next after it is
             // index 0. With two tabs, stepping back from it ends at index 0 as well.
             EXPECT_EQ(w->activeTerminalTabID(), w->terminalTabs()[0].id) << "wraps";
         }},
        {ID::focusPreviousTerminal, withTerminal,
         [](WindowHarness& w, const Observation&) {
             EXPECT_EQ(w->activeTerminalTabID(), w->terminalTabs()[0].id);
         }},
        {ID::closeOrCancel, [](WindowHarness& w) { w->openFindInPage(); },
         [](WindowHarness& w, const Observation&) {
             EXPECT_FALSE(w->findState(w.focusedTab().id).isPresented);
         }},
        {ID::toggleAdBlock, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_FALSE(w->isAdBlockEnabled());
             // The shared blocking target must follow the window's own flag. A missing target
             // counts as true, so the check passes only when "off" was really recorded.
             EXPECT_FALSE(w.registry->contentBlocking().targetState().value_or(true));
         }},
        {ID::zoomIn, none, engineCall("zoomIn")},
        {ID::zoomOut, none, engineCall("zoomOut")},
        {ID::resetZoom, none, engineCall("resetZoom")},
        {ID::openFindInPage, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_TRUE(w->findState(w.focusedTab().id).isPresented);
         }},
        {ID::findNext, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_TRUE(w->findState(w.focusedTab().id).isPresented);
         }},
        {ID::findPrevious, none,
         [](WindowHarness& w, const Observation&) {
             EXPECT_TRUE(w->findState(w.focusedTab().id).isPresented);
         }},
        {ID::printPage, none, engineCall("printPage")},
        {ID::openDeveloperTools, none, engineCall("openDeveloperTools")},
    };
}

} // namespace

// Takes the table through one cycle per row: settle, prepare, settle, snapshot, execute, compare,
// settle, check. The comparison right after `execute` proves the deferral, and the row's check
// proves that the deferred task did its work.
TEST_F(BrowserViewModelCommandsTests, EveryCommandTakesEffectOnlyOnALaterTurnOfTheMainLoop)
{
    const std::vector<Row> table = rows();
    // Must stop the test on a mismatch, because the loop uses one index for both lists and would
    // read past the end of the shorter one.
    ASSERT_EQ(table.size(), browserCommandIDNames.size()) << "one row per command";
    for (std::size_t index = 0; index < table.size(); ++index) {
        const Row& row = table[index];
        ASSERT_EQ(row.id, browserCommandIDNames[index].first) << "rows in command order";
        SCOPED_TRACE(std::string(browserCommandIDNames[index].second));
        // Each row gets a window of its own, so no command inherits tabs, panels or recorded calls
        // from the one before.
        WindowHarness window(options());
        // Runs the task queued at construction first; otherwise its content-rule install would be
        // mixed up with the effects of the command.
        window.settle();
        row.prepare(window);
        // Work that the preparation queued has to finish before the snapshot, or it would later
        // pass for the command's effect.
        window.settle();
        const Observation before = observe(window);

        window->commandBus().execute(row.id);
        EXPECT_TRUE(observe(window) == before) << "nothing happens inside execute";

        window.settle();
        row.check(window, before);
        // `rfind` with position 0 gives 0 only if the text starts with the prefix, so this holds
        // for any status that doesn't report a failed command.
        EXPECT_NE(window->statusMessage().rfind("Command failed: ", 0), 0u);
    }
}

// Sends the navigate command each kind of payload and checks that the focused tab loads the
// expected address or that nothing happens at all.
TEST_F(BrowserViewModelCommandsTests, NavigatePayloads)
{
    struct Case {
        std::string name;
        CommandPayload payload;
        std::optional<std::string> loads; // in the focused tab; none: nothing at all
    };
    const std::vector<Case> cases{
        {"an address", CommandPayload::url(*URL::parse("https://given.test/")),
         "https://given.test/"},
        {"ordinary text searches the default engine", CommandPayload::text("tavrin browser"),
         SearchEngine::defaults().front().searchURL("tavrin browser").absoluteString()},
        {"typed host", CommandPayload::text("example.org"), "https://example.org"},
        {"a keyword and a space", CommandPayload::text(SearchEngine::defaults()[1].keyword + " "),
         std::nullopt},
        {"a theme id", CommandPayload::themeID("light"), std::nullopt},
        {"a tab id", CommandPayload::tabID(UUID::random()), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window;
        window.settle();
        const Tab tab = window.focusedTab();
        // Settling has already made the tab load its first page, so the engine's call list isn't
        // empty; the cases that load nothing compare against this count.
        const std::size_t calls = window.engine(tab.id)->calls.size();
        const std::string status = window->statusMessage();

        window->commandBus().execute(BrowserCommandID::navigate, c.payload);
        window.settle();

        const auto& engineCalls = window.engine(tab.id)->calls;
        if (c.loads) {
            EXPECT_TRUE(window.engine(tab.id)->wasCalled("navigate " + *c.loads))
                << ::testing::PrintToString(engineCalls);
        } else {
            EXPECT_EQ(engineCalls.size(), calls);
            EXPECT_EQ(window->statusMessage(), status) << "says nothing";
        }
    }
}

// A window whose only group is empty has no page to navigate, so the command has to make the tab
// that shows the address.
TEST_F(BrowserViewModelCommandsTests, NavigateWithoutAFocusedTabOpensOne)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 1);
    state.groups[0].tabs.clear();
    // The active identifier goes together with the tabs; left behind, it would name a tab that no
    // longer exists.
    state.groups[0].activeTabID.reset();
    WindowHarness window({.windowState = state});
    window.settle();
    ASSERT_FALSE(window->focusedTab());

    window->commandBus().execute(BrowserCommandID::navigate,
                                 CommandPayload::url(*URL::parse("https://opened.test/")));
    window.settle();

    ASSERT_TRUE(window->focusedTab());
    EXPECT_EQ(window->focusedTab()->url->absoluteString(), "https://opened.test/");
}

// With an identifier the theme is applied straight away and the palette stays closed; the table's
// row, which sends no payload, expects the theme palette instead.
TEST_F(BrowserViewModelCommandsTests, ChangeThemeWithAnIdAppliesIt)
{
    WindowHarness window;
    window->commandBus().execute(BrowserCommandID::changeTheme, CommandPayload::themeID("light"));
    window.settle();
    EXPECT_EQ(window->windowState().activeThemeID, "light");
    EXPECT_EQ(window->statusMessage().rfind("Theme: ", 0), 0u);
    EXPECT_FALSE(window->isCommandPalettePresented());
}

// The bookmark command toggles: the table's row shows it adding a bookmark, this test shows the
// second use taking it away.
TEST_F(BrowserViewModelCommandsTests, AddBookmarkOnABookmarkedPageRemovesIt)
{
    WindowHarness window;
    // Calls the window directly, not through the bus, so the bookmark exists at once and no
    // settling is needed before the assertion below.
    window->toggleBookmarkForFocusedTab();
    ASSERT_EQ(window->bookmarks().size(), 1u);
    window->commandBus().execute(BrowserCommandID::addBookmark);
    window.settle();
    EXPECT_TRUE(window->bookmarks().empty());
    EXPECT_EQ(window->statusMessage(), "Bookmark removed");
}

// Closing the panel hides it but keeps its terminal tab. The first toggle must therefore show that
// same tab, with the count still 1, and the second must hide the panel again.
TEST_F(BrowserViewModelCommandsTests, ToggleRightPanelOpensACollapsedTerminalAndHidesAShownOne)
{
    WindowHarness window;
    window->openPanel(BrowserPanel::terminal);
    window->closeTerminalPanel();
    ASSERT_FALSE(window->visibleRightPanel());

    window->commandBus().execute(BrowserCommandID::toggleRightPanel);
    window.settle();
    EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);
    EXPECT_EQ(window->terminalTabs().size(), 1u) << "the existing tab";

    window->commandBus().execute(BrowserCommandID::toggleRightPanel);
    window.settle();
    EXPECT_FALSE(window->visibleRightPanel());
}

// Runs the command three times against a window with the palette open over the find bar: the first
// closes the palette, the second the find bar, and the third finds nothing to close.
TEST_F(BrowserViewModelCommandsTests, CloseOrCancelClosesOnlyTheInnermostThing)
{
    WindowHarness window;
    window->openFindInPage();
    window->openCommandPalette(CommandPaletteMode::commands);
    const Tab tab = window.focusedTab();

    window->commandBus().execute(BrowserCommandID::closeOrCancel);
    window.settle();
    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_TRUE(window->findState(tab.id).isPresented) << "the find bar waits for the next one";

    window->commandBus().execute(BrowserCommandID::closeOrCancel);
    window.settle();
    EXPECT_FALSE(window->findState(tab.id).isPresented);

    // Copies of the state and status, taken when everything is closed, so that the third run can
    // be compared with what was there before it.
    const BrowserWindowState state = window->windowState();
    const std::string status = window->statusMessage();
    window->commandBus().execute(BrowserCommandID::closeOrCancel);
    window.settle();
    EXPECT_EQ(window->windowState(), state) << "nothing open: nothing changes";
    EXPECT_EQ(window->statusMessage(), status);
}

// With several groups the numbered commands choose a group; with a single group the same number
// chooses a tab in it.
TEST_F(BrowserViewModelCommandsTests, FocusGroupCommandsWithOneAndTwoGroups)
{
    {
        // Four tabs tell the third tab, index 2, apart from the last one, index 3, so an outcome
        // of 2 can't come from stopping at the end.
        WindowHarness window({.windowState = WindowHarness::windowWithGroups(1, 4)});
        window->commandBus().execute(BrowserCommandID::focusGroup3);
        window.settle();
        EXPECT_EQ(window->focusedTabLocation()->tabIndex, 2) << "the third tab";

        // `const auto` makes a copy, so the comparison is with the groups as they were before the
        // resize.
        const auto state = window->windowState();
        window->commandBus().execute(BrowserCommandID::resizeSplitLarger);
        window.settle();
        EXPECT_EQ(window->windowState().groups, state.groups) << "one group: no resize";
    }
    {
        WindowHarness window({.windowState = WindowHarness::windowWithGroups(2, 2)});
        window->commandBus().execute(BrowserCommandID::focusGroup4);
        window.settle();
        EXPECT_EQ(window->windowState().focusedGroupIndex, 1) << "the last group there is";
    }
}

// Queues three commands before the scheduler runs any of them. Each depends on the focus or order
// left by the one before, so running them in another order would give a different result.
TEST_F(BrowserViewModelCommandsTests, CommandsTakeEffectInTheOrderIssued)
{
    WindowHarness window({.windowState = WindowHarness::windowWithGroups(1, 3)});
    window->commandBus().execute(BrowserCommandID::nextTab);
    window->commandBus().execute(BrowserCommandID::togglePinTab);
    window->commandBus().execute(BrowserCommandID::nextTab);
    window.settle();
    // The second tab was pinned (moving to the front), then the one after it selected.
    const auto& tabs = window->windowState().groups[0].tabs;
    // From t0, t1, t2 the first command focuses t1 and pinning turns the order into t1, t0, t2.
    // Had the pin run first, t0 would be the pinned tab.
    EXPECT_TRUE(tabs[0].isPinned);
    EXPECT_EQ(tabs[0].url->absoluteString(), "https://g0-t1.test/");
    // The pinned tab stood at index 0 when the last command ran, so the focus moves on to index 1,
    // where t0 now is.
    EXPECT_EQ(window->focusedTabLocation()->tabIndex, 1);
}

// Destroys the window between `execute` and the scheduler's turn. The queued task must neither
// keep the window alive nor act for it.
TEST_F(BrowserViewModelCommandsTests, AWindowGoneBeforeItsTaskRunsDoesNothing)
{
    WindowHarness window({.withCoordinator = true});
    auto scheduler = window.scheduler;
    std::weak_ptr<BrowserViewModel> weak = window.model;
    window->commandBus().execute(BrowserCommandID::newWindow);
    // A second owner for the bus, so the bus is still there when the task runs and only the window
    // is missing.
    std::shared_ptr<CommandBus> bus = window.commandBus;
    window.model.reset();
    // Shows that the waiting task holds no owning reference; if it did, the window would still
    // exist here and the rest would prove nothing.
    ASSERT_TRUE(weak.expired());
    scheduler->runUntilIdle();
    EXPECT_EQ(window.coordinator->count("openWindow"), 0u);
}

// Opening windows is the coordinator's work. Without one, both commands leave the state alone, and
// the status stays at its initial text with no failure message.
TEST_F(BrowserViewModelCommandsTests, NewWindowWithoutACoordinatorDoesNothing)
{
    WindowHarness window;
    const BrowserWindowState state = window->windowState();
    window->commandBus().execute(BrowserCommandID::newWindow);
    window->commandBus().execute(BrowserCommandID::newPrivateWindow);
    window.settle();
    EXPECT_EQ(window->windowState(), state);
    EXPECT_EQ(window->statusMessage(), "Ready");
}

// Switches blocking off, on, and off again while the rules for "on" are still compiling. The last
// choice has to win, even though the compile finishes after it.
TEST_F(BrowserViewModelCommandsTests, ToggleAdBlockWhileAnEnableCompilesEndsOff)
{
    WindowHarness window;
    window.settle();
    // Blocking off, then on again: the enable waits for its compile.
    window->commandBus().execute(BrowserCommandID::toggleAdBlock);
    window.settle();
    // Finishes the installs still pending, such as the one begun at the start, without an error.
    // Exchanging the callback for an empty one before calling it makes sure that it runs once
    // only.
    for (auto& install : window.profile->installs) {
        if (install.completion) {
            std::exchange(install.completion, {})({});
        }
    }
    window.settle();
    ASSERT_FALSE(window->isAdBlockEnabled());
    // Counted after the earlier installs are finished, so the one extra install below must come
    // from switching blocking on again.
    const std::size_t installs = window.profile->installs.size();
    window->commandBus().execute(BrowserCommandID::toggleAdBlock);
    window.settle();
    ASSERT_EQ(window.profile->installs.size(), installs + 1) << "compiling";

    window->commandBus().execute(BrowserCommandID::toggleAdBlock);
    window.settle();
    // The compile for the abandoned "on" succeeds only now, after the switch back to off; its
    // completion must not turn blocking on again.
    std::exchange(window.profile->installs.back().completion, {})({});
    window.settle();

    EXPECT_FALSE(window->isAdBlockEnabled());
    EXPECT_FALSE(window.registry->contentBlocking().targetState().value_or(true));
}
