/*
 * Checks how a window changes its tabs and groups: opening, closing, pinning, moving, splitting,
 * reopening and switching with Control-Tab. A test builds a window state, calls the view model and
 * reads back the state, the engines, the status message and, where needed, the calls noted by a
 * recording coordinator. An engine belongs to a tab id in the registry and is made when the tab is
 * first shown, which is why several tests show a tab before they script its page. Closing may have
 * to wait for a page's answer, so those tests settle the window after each step. The last tests
 * cover who holds the keyboard: a focus request or an agent's action must not take it from a
 * person who is typing.
 */
#include "Application/Window/BrowserViewModel.hpp"

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentServiceHarness.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Copies the ids in strip order. Since this is a copy, a list taken before an action can be
// compared with the strip after it.
std::vector<UUID> idsOf(const TabGroup& group)
{
    std::vector<UUID> ids;
    for (const Tab& tab : group.tabs) {
        ids.push_back(tab.id);
    }
    return ids;
}

// Uses at(), so a group that has gone missing throws and fails the test instead of reading past
// the end of the vector.
std::vector<UUID> groupIDs(const WindowHarness& window, std::size_t group)
{
    return idsOf(window->windowState().groups.at(group));
}

// Stamps the tabs so that the first listed is the oldest visit.
BrowserWindowState visitedInOrder(BrowserWindowState state, const std::vector<std::size_t>& order)
{
    // The entries of order are positions in the first group. For {1, 2, 3, 0} tab 1 gets the base
    // second, tab 2 one more, tab 3 two more and tab 0 three more, so by recent use the strip
    // reads 0, 3, 2, 1.
    for (std::size_t i = 0; i < order.size(); ++i) {
        state.groups[0].tabs[order[i]].lastVisited =
            Date::fromSecondsSince1970(1'650'000'000 + static_cast<double>(i));
    }
    return state;
}

// A window without a library, and with a coordinator just for the tests that count saves or
// requests to other windows. Without one there is nothing to ask about other windows.
WindowHarnessOptions options(BrowserWindowState state, bool withCoordinator = false)
{
    return {
        .windowState = std::move(state), .withLibrary = false, .withCoordinator = withCoordinator};
}

} // namespace

// --- Engines: the tab being shown gets its engine, and only it

TEST(BrowserViewModelTabsTests, ShowingATabWithoutAnEngineMakesExactlyThatEngine)
{
    struct Case {
        const char* name;
        std::function<void(WindowHarness&, const std::vector<UUID>&)> act;
        // The position in the strip of the tab that must be shown afterwards. The first tab is
        // shown at the start, so Control-Tab and closing that tab both lead to position 1.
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
        // The tab must start without an engine, or the count below could not tell an engine made
        // by the action from one that was already there.
        ASSERT_EQ(window.engine(ids[c.expectedShown]), nullptr) << c.name;
        // The profile keeps each engine it ever made, so this number does not drop when a tab
        // closes. Exactly one more means that no neighbouring tab was given an engine along the
        // way.
        const std::size_t made = window.profile->madeEngines.size();

        c.act(window, ids);

        EXPECT_EQ(window.profile->madeEngines.size(), made + 1) << c.name;
        EXPECT_EQ(window.focusedTab().id, ids[c.expectedShown]) << c.name;
        EXPECT_NE(window.engine(ids[c.expectedShown]), nullptr) << c.name;
    }
}

TEST(BrowserViewModelTabsTests, ATabMadeForAnAddressReadsLoadingFromTheMomentItExists)
{
    // Its engine starts the load as it is made and reports only on a later turn: the
    // window's tab reads as loading at once, before any report arrives.
    struct Case {
        const char* name;
        // Returns the id of the tab whose load is to be watched, since the ways of opening differ
        // in which tab that is.
        std::function<UUID(WindowHarness&, const std::vector<UUID>&)> act;
    };
    const URL url = *URL::parse("https://new.test/page");
    const std::vector<Case> cases{
        {"new tab",
         [&](WindowHarness& w, const auto&) {
             w->newTab(url);
             return w.focusedTab().id;
         }},
        {"split",
         [&](WindowHarness& w, const auto&) {
             w->split(url);
             return w.focusedTab().id;
         }},
        {"research tab", [&](WindowHarness& w, const auto&) {
             // Uses the id that the call returns instead of asking for the focused tab, so the row
             // does not depend on whether a research tab takes the focus.
             return w->openResearchTab(url, "Sources", true);
         }},
        {"shown at last",
         [](WindowHarness& w, const auto& ids) {
             w->select(ids[2]);
             return ids[2];
         }},
        {"restored", [](WindowHarness&, const auto& ids) { return ids[0]; }},
    };
    for (const Case& c : cases) {
        WindowHarness window(options(WindowHarness::windowWithGroups(1, 3)));
        const std::vector<UUID> ids = groupIDs(window, 0);
        const UUID made = c.act(window, ids);
        bool isLoading = false;
        // Searches the whole window rather than the first group, because the split puts its tab
        // into a group of its own.
        for (const Tab& tab : window->windowState().allTabs()) {
            isLoading = isLoading || (tab.id == made && tab.isLoading);
        }
        EXPECT_TRUE(isLoading) << c.name;
        ASSERT_NE(window.engine(made), nullptr) << c.name;
        // The load's end reaches the window as usual.
        window.engine(made)->report([](Tab& tab) { tab.isLoading = false; });
        window.settle();
        for (const Tab& tab : window->windowState().allTabs()) {
            EXPECT_FALSE(tab.id == made && tab.isLoading) << c.name;
        }
    }
}

// --- Closing

TEST(BrowserViewModelTabsTests, ClosingTheOnlyTabOfTheOnlyWindowLeavesAHomepageTab)
{
    // The coordinator is present so that a request to close the window would be counted. The
    // expected count is zero: with no other window left, a new homepage tab takes the place of the
    // closed one.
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
    // Tells the coordinator that another window exists, and that alone turns the same close from a
    // fresh homepage tab into the closing of the window.
    window.coordinator->windows = 2;
    const std::size_t saves = window.coordinator->count("noteWindowStateChanged");

    window->close(window.focusedTab().id, true);

    EXPECT_EQ(window.coordinator->count("closeWindow " + window->id().uuidString()), 1u);
    // The state has no tabs at this point. Saving it would store an empty window, so the count of
    // saves must not move.
    EXPECT_EQ(window.coordinator->count("noteWindowStateChanged"), saves);
    EXPECT_FALSE(window->windowState().hasTabs());
}

// The person's close (Ctrl+W, a row's close button) asks the page first: a page that asks
// keeps its tab until the person leaves it, with one question at a time.
TEST(BrowserViewModelTabsTests, ThePersonsCloseAsksThePageFirstOneQuestionAtATime)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 3)));
    const UUID asking = window.focusedTab().id;
    const UUID background = groupIDs(window, 0).back();
    FakeBrowserEngine* page = window.engine(asking);
    ASSERT_NE(page, nullptr);
    // Makes the page hold back its agreement: a close now adds an entry to the engine's pending
    // questions instead of finishing.
    page->asksBeforeClosing = true;
    const auto isOpen = [&](const UUID& id) {
        return window->windowState().groupIndexContaining(id).has_value();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        // The number of questions asked so far, not the number still open: an answered question
        // stays in the engine's list. That is why the count remains 1 after the person stays and
        // becomes 2 with the next close.
        std::size_t questions;
        bool stillOpen;
    };
    // The steps share one window and build on each other. The two closes made while the question
    // is up add none; the answer false ends that question, and the next close may then ask anew.
    // The answer true closes the tab without another question.
    const Step steps[] = {
        {"Ctrl+W", [&] { window->closeActiveTab(); }, 1, true},
        {"Ctrl+W again while asked", [&] { window->closeActiveTab(); }, 1, true},
        {"the row's close while asked", [&] { window->requestClose(asking); }, 1, true},
        {"stay on the page", [&] { page->pendingCloseQuestions.back()(false); }, 1, true},
        {"the row's close", [&] { window->requestClose(asking); }, 2, true},
        {"leave", [&] { page->pendingCloseQuestions.back()(true); }, 2, false},
    };
    for (const Step& step : steps) {
        step.act();
        window.settle();
        EXPECT_EQ(page->pendingCloseQuestions.size(), step.questions) << step.what;
        EXPECT_EQ(isOpen(asking), step.stillOpen) << step.what;
    }
    ASSERT_FALSE(window->recentlyClosedTabs().empty());
    // A close that had to wait for an answer is remembered like an immediate one, so the tab can
    // be reopened.
    EXPECT_EQ(window->recentlyClosedTabs().back().tab.id, asking);

    // A tab without a page, and a page that does not ask, close at once.
    ASSERT_EQ(window.engine(background), nullptr);
    window->requestClose(background);
    EXPECT_FALSE(isOpen(background));
    // The tab focused once the asking one was gone. Its page was not told to ask, so the close is
    // finished when the call returns and no settle is needed.
    const UUID plain = window.focusedTab().id;
    window->closeActiveTab();
    EXPECT_FALSE(isOpen(plain));
}

// The closes of several tabs of a group ask each page first too, one question at a time:
// a page the person keeps keeps its tab, the others close together.
TEST(BrowserViewModelTabsTests, GroupClosesAskEachPageFirstOneQuestionAtATime)
{
    struct Case {
        const char* path;
        bool toTheRight;
        const char* message;
    };
    // Both rows expect the same result: the first tab is focused, so its others and the tabs to
    // its right are the same three. The messages say 2, because one of the three is kept: the
    // count is of tabs that really closed.
    const Case cases[] = {
        {"Close Other Tabs in Group", false, "Closed 2 other tabs"},
        {"Close Tabs to Right", true, "Closed 2 tabs to right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WindowHarness window(options(WindowHarness::windowWithGroups(1, 4)));
        const std::vector<UUID> ids = groupIDs(window, 0);
        // Two pages with typed text, shown once so that they have a page; the last tab
        // never had one.
        for (std::size_t i : {1u, 2u}) {
            // Selecting a tab is what gives it a page. Without this step the two tabs would close
            // unasked, as the last one does.
            window->select(ids[i]);
            window.settle();
            ASSERT_NE(window.engine(ids[i]), nullptr);
            window.engine(ids[i])->asksBeforeClosing = true;
        }
        // Back to the first tab, which both closes spare and measure from.
        window->select(ids[0]);
        window.settle();
        FakeBrowserEngine* kept = window.engine(ids[1]);
        FakeBrowserEngine* left = window.engine(ids[2]);
        const auto openTabs = [&] { return groupIDs(window, 0).size(); };

        // The conditional is used as a statement: it picks which of the two closes to run, and
        // neither yields a value.
        c.toTheRight ? window->closeTabsToRightInFocusedGroup()
                     : window->closeOtherTabsInFocusedGroup();
        window.settle();
        // Even the last tab, which has no page to ask, is still open: nothing closes until every
        // question is answered.
        EXPECT_EQ(openTabs(), 4u) << "closed without asking";
        EXPECT_EQ(kept->pendingCloseQuestions.size(), 1u);
        EXPECT_EQ(left->pendingCloseQuestions.size(), 0u) << "two questions at once";

        // Goes on with the next row instead of ending the test, since the expectation above has
        // already reported the failure. Calling back() on an empty list would be undefined.
        if (kept->pendingCloseQuestions.empty()) {
            continue;
        }
        kept->pendingCloseQuestions.back()(false); // Stay on Page
        window.settle();
        // One answer is in and one page is still to be asked, so the strip is whole. Closing piece
        // by piece here would shift the tabs while a question is on screen.
        EXPECT_EQ(openTabs(), 4u);
        ASSERT_EQ(left->pendingCloseQuestions.size(), 1u) << "the next page is not asked";

        left->pendingCloseQuestions.back()(true); // Leave
        window.settle();
        // The kept tab remains in its old place and the focus has not moved, although the other
        // two closed around it.
        EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[0], ids[1]}));
        EXPECT_EQ(window.focusedTab().id, ids[0]);
        EXPECT_EQ(window->statusMessage(), c.message);
        // The tab that asked and was left and the tab without a page are both remembered; the kept
        // one must not be among them.
        ASSERT_EQ(window->recentlyClosedTabs().size(), 2u);
    }
}

// The other closes of a single tab ask its page first too, as Ctrl+W does: Shift+Delete
// on its row in the palette or the Shift Shift switcher (of its own window or another),
// and an agent's tab.close. Each close asks one question; a page the person keeps stays
// open (and the agent hears that it was not closed); leaving closes the tab into its own
// window's reopen stack.
TEST(BrowserViewModelTabsTests, EveryCloseOfATabAsksItsPageFirst)
{
    using Answers = std::vector<BrowserAgentResponse>;
    using Close =
        std::function<void(CoordinatorHarness&, BrowserAgentService&, const UUID&, Answers&)>;
    // Builds a close that goes through a row of the palette. The query narrows the rows in search
    // mode, while the switcher lists open tabs without one.
    const auto rowClose = [](CommandPaletteMode mode, std::string query) -> Close {
        return [mode, query](CoordinatorHarness& app, BrowserAgentService&, const UUID& tabID,
                             Answers&) {
            auto first = app.window(0);
            first->openCommandPalette(mode);
            first->updateCommandQuery(query);
            // Stays empty when no row stands for the tab, which the check below reports instead of
            // acting on whatever row happens to be highlighted.
            std::optional<std::int64_t> index;
            for (std::size_t i = 0; i < first->suggestions().size(); ++i) {
                const Suggestion& row = first->suggestions()[i];
                if (row.kind == SuggestionKind::tab && row.tabID == tabID) {
                    index = static_cast<std::int64_t>(i);
                }
            }
            ASSERT_TRUE(index) << "no row of the tab";
            // The highlight moves by a distance, not to a position: with the highlight on row 1
            // and the wanted tab on row 3, the step is 2. The next check confirms that the move
            // was not cut short, since a close on the wrong row would hit another tab.
            first->moveHighlight(*index - first->highlightedSuggestionIndex());
            ASSERT_EQ(first->highlightedSuggestionIndex(), *index);
            first->closeHighlightedTabSuggestion();
        };
    };
    // The agent's request is given every open window, so the tab is found wherever it lives. The
    // reply comes through a callback that may run long after this call has returned, when the
    // person has answered the page.
    const Close agentClose = [](CoordinatorHarness& app, BrowserAgentService& service,
                                const UUID& tabID, Answers& answers) {
        BrowserAgentWindows windows;
        for (const UUID& id : app.windowIDs()) {
            windows.push_back(app->window(id));
        }
        service.handle(agentRequest("tab.close", {{"id", tabID.uuidString()}}), windows, "",
                       [&answers](BrowserAgentResponse response) { answers.push_back(response); });
    };
    struct Case {
        const char* path;
        // Whether the tab lives in a second window. The palette used is still that of the first
        // window, so these rows cross from one window to another.
        bool inAnotherWindow;
        bool isAgent;
        Close close;
    };
    const std::vector<Case> cases{
        {"the palette, this window", false, false, rowClose(CommandPaletteMode::search, "asking")},
        {"the switcher, this window", false, false, rowClose(CommandPaletteMode::tabSwitcher, "")},
        {"the switcher, another window", true, false,
         rowClose(CommandPaletteMode::tabSwitcher, "")},
        {"an agent, this window", false, true, agentClose},
        {"an agent, another window", true, true, agentClose},
    };
    // Each path runs whole even when another stops early.
    const auto closeThrough = [](const Case& c) {
        SCOPED_TRACE(c.path);
        CoordinatorHarness app;
        BrowserAgentService service(app.scheduler, app.clock);
        auto first = app.window(0);
        // The window that owns the tab. State and reopen stack are read from here, not from the
        // window in which the close was asked for.
        std::shared_ptr<BrowserViewModel> holder = first;
        if (c.inAnotherWindow) {
            holder = app->openWindow(WindowHarness::tab("https://asking.test/"), false);
        } else {
            first->newTab(*URL::parse("https://asking.test/"));
        }
        // The new tab and its engine have to be in place before the page is looked up and told to
        // ask.
        app.settle();
        const UUID asking = holder->focusedTab()->id;
        FakeBrowserEngine* page = app.engine(asking);
        ASSERT_NE(page, nullptr);
        page->asksBeforeClosing = true;
        const auto isOpen = [&] {
            return holder->windowState().groupIndexContaining(asking).has_value();
        };
        Answers answers;
        // Settling is part of the close, so that what follows sees its outcome. A fatal failure
        // inside the close does not end this function by itself, hence the wrapper around each
        // call that passes it on.
        const auto closeIt = [&] {
            c.close(app, service, asking, answers);
            app.settle();
        };

        ASSERT_NO_FATAL_FAILURE(closeIt());
        // (A tab closed without asking took its engine with it.)
        ASSERT_TRUE(isOpen()) << "closed without asking its page";
        ASSERT_EQ(page->pendingCloseQuestions.size(), 1u) << "the page is asked";
        // The agent hears nothing while the question is open: neither outcome is decided yet.
        EXPECT_TRUE(answers.empty());
        ASSERT_NO_FATAL_FAILURE(closeIt());
        // The second close joins the question that is already up instead of adding another one.
        ASSERT_EQ(page->pendingCloseQuestions.size(), 1u) << "one question while it is up";

        page->pendingCloseQuestions.back()(false); // the person stays
        app.settle();
        EXPECT_TRUE(isOpen());
        // One answer from the person settles both requests that the agent made, so two replies
        // arrive. The paths through a palette row have nobody to reply to.
        EXPECT_EQ(answers.size(), c.isAgent ? 2u : 0u) << "each close of the agent is answered";
        for (const BrowserAgentResponse& answer : answers) {
            EXPECT_FALSE(answer.ok) << "a kept tab reported closed";
            EXPECT_EQ(errorOf(answer).first, "close_refused");
        }

        ASSERT_NO_FATAL_FAILURE(closeIt());
        // Two in total: the first, answered with stay, and this new one. Having stayed once does
        // not make the page immune to later closes, nor does it let the next one through unasked.
        ASSERT_EQ(page->pendingCloseQuestions.size(), 2u) << "the next close asks again";
        page->pendingCloseQuestions.back()(true); // the person leaves
        app.settle();
        EXPECT_FALSE(isOpen());
        ASSERT_FALSE(holder->recentlyClosedTabs().empty());
        EXPECT_EQ(holder->recentlyClosedTabs().back().tab.id, asking);
        if (c.isAgent) {
            // Two refusals from before plus the reply to the last close.
            ASSERT_EQ(answers.size(), 3u);
            EXPECT_EQ(okWordOf(answers.back()), "closed");
        }
    };
    for (const Case& c : cases) {
        closeThrough(c);
    }
}

TEST(BrowserViewModelTabsTests, TheReopenStackKeepsTheNewest25AndOnlyRememberedCloses)
{
    // 27 tabs give one close that is not remembered and 26 that are, one more than the stack
    // holds. The oldest remembered entry has to make room.
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 27)));
    const std::vector<UUID> ids = groupIDs(window, 0);

    // The second argument decides whether the close can be undone. With false the tab vanishes
    // without an entry, so it takes up no room in the stack.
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
    // Enters fullscreen by way of the engine's notification, as a page's own request would.
    window->tabControllerDidChangeElementFullscreen(shown, true);
    ASSERT_EQ(window->elementFullscreenTabID(), shown);

    window->close(shown, true);

    // If the id outlived its tab, the window would stay in fullscreen for a page that no longer
    // exists.
    EXPECT_EQ(window->elementFullscreenTabID(), std::nullopt);
    EXPECT_EQ(window->elementFullscreenTab(), std::nullopt);
}

// --- Pinning

TEST(BrowserViewModelTabsTests, PinningMovesATabAcrossThePinnedBoundary)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 5)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    const UUID active = window.focusedTab().id;

    // Pinning puts a tab at the end of the pinned section. None is pinned yet, so the third tab
    // moves to the front, and the active tab changes its place without losing the focus.
    window->setTabPinned(ids[2], true);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[2], ids[0], ids[1], ids[3], ids[4]}));
    EXPECT_EQ(window->statusMessage(), "Tab pinned");
    EXPECT_EQ(window.focusedTab().id, active);

    // Now one tab is pinned, so the fifth lands behind it at position 1 rather than at the front.
    window->setTabPinned(ids[4], true);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[2], ids[4], ids[0], ids[1], ids[3]}));

    // Unpinning goes to the first place after the pinned section: one pinned tab remains, so the
    // tab stands at position 1 and not at its original place.
    window->setTabPinned(ids[2], false);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[4], ids[2], ids[0], ids[1], ids[3]}));
    EXPECT_EQ(window->statusMessage(), "Tab unpinned");

    window->setTabPinned(ids[4], true); // already pinned: nothing, not even a status
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[4], ids[2], ids[0], ids[1], ids[3]}));
    EXPECT_EQ(window->statusMessage(), "Tab unpinned");

    // The active tab has been the first one all along. It stands at position 2 behind one pinned
    // tab, so pinning moves it to position 1.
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
    // Three groups have the indexes 0 to 2: 99 is brought down to 2, -3 up to 0, and 1 is used as
    // given.
    for (const Case c : {Case{99, 2}, Case{-3, 0}, Case{1, 1}}) {
        window->focusGroup(c.index);
        EXPECT_EQ(window->windowState().focusedGroupIndex, c.focused) << c.index;
    }
}

TEST(BrowserViewModelTabsTests, SplitRatiosHaveAFloor)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 1), true));
    // A ratio of 0 is raised to 0.01 and the shares are then scaled to add up to 1. The other pane
    // had 0.5, so the sum is 0.51 and the panes get about 0.02 and 0.98.
    window->setSplitRatio(0, 0);
    const auto& groups = window->windowState().groups;
    EXPECT_NEAR(groups[0].splitRatio, 0.01 / 0.51, 1e-9);
    EXPECT_NEAR(groups[1].splitRatio, 0.5 / 0.51, 1e-9);

    struct Case {
        std::vector<double> start;
        double delta;
        std::vector<double> expected;
    };
    // Dragging by -0.45 would leave 0.05, so the pane stops at 0.16. In the last row the pair owns
    // 0.3 and cannot hold two panes of 0.16, so the limit falls to half of that, 0.15 each, while
    // the third pane keeps its 0.7.
    const std::vector<Case> cases{
        {{0.5, 0.5}, -0.45, {0.16, 0.84}},
        {{0.5, 0.5}, 0.2, {0.7, 0.3}},
        {{0.2, 0.1, 0.7}, -0.2, {0.15, 0.15, 0.7}}, // the pair shares 0.3: half each at most
    };
    for (const Case& c : cases) {
        WindowHarness split(
            options(WindowHarness::windowWithGroups(static_cast<int>(c.start.size()), 1), true));
        const std::size_t saves = split.coordinator->count("noteWindowStateChanged");
        // The delta counts from the ratios at the start of the drag, not from the last preview, so
        // repeated previews do not add up. Previews are not saved; the end of the drag saves once.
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
    // The tab before which the moved one is to land, here the second of the other group, so the
    // moved tab takes position 1 there.
    const UUID before = window->windowState().groups[1].tabs[1].id;

    window->reorderTab(moving, before, 1);

    const std::vector<UUID> second = groupIDs(window, 1);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1], moving);
    // The same engine object means that the page went along with its scroll position, text and
    // history; a new engine would have loaded it again.
    EXPECT_EQ(window.engine(moving), engine);
    EXPECT_FALSE(engine->wasCalled("reload"));
}

TEST(BrowserViewModelTabsTests, ADropFromAnotherWindowAsksTheCoordinatorToMoveIt)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 2), true));
    // An id that none of this window's tabs has, which is how a tab dragged in from another window
    // looks from here.
    const UUID foreign;
    const TabGroup& target = window->windowState().groups[1];

    // The tab to land before is turned into its position in the target group, 1, and this is the
    // last part of the recorded call. The window changes nothing itself, since it does not own the
    // tab.
    window->reorderTab(foreign, target.tabs[1].id, 1);

    EXPECT_EQ(window.coordinator->count("moveTabToWindow " + foreign.uuidString() + " " +
                                        window->id().uuidString() + " " + target.id.uuidString() +
                                        " 1"),
              1u);
}

TEST(BrowserViewModelTabsTests, AnInsertedTabKeepsItsEngineAndIsSelected)
{
    WindowHarness source(options(WindowHarness::windowWithGroups(1, 2)));
    // Both windows use the registry of the source. Engines are found there by tab id, so the tab
    // can change windows while its engine stays where it is.
    WindowHarness target({.windowState = WindowHarness::windowWithGroups(1, 2),
                          .withLibrary = false,
                          .tabRegistry = source.registry});
    const UUID moving = source.focusedTab().id;
    const FakeBrowserEngine* engine = source.engine(moving);

    const std::optional<Tab> tab = source->extractTabForMove(moving);
    ASSERT_TRUE(tab);
    // No group is named, so the tab goes into the target's own group, at position 0.
    target->insertDetachedTab(*tab, std::nullopt, 0);

    EXPECT_EQ(target.focusedTab().id, moving);
    EXPECT_EQ(groupIDs(target, 0).front(), moving);
    EXPECT_EQ(target.engine(moving), engine);
}

// --- Keyboard operations

TEST(BrowserViewModelTabsTests, BulkClosesCountInTheirMessagesAndSpareOnlyTheFocusedTab)
{
    // Each row starts from a strip of the given length with one tab focused. With the focus on the
    // last of three tabs there is nothing to the right, so the old message has to stay; one closed
    // tab is worded in the singular.
    struct Case {
        int tabs;
        std::size_t focused;
        bool toTheRight;
        const char* message; // none: nothing closed and no message
        std::size_t left;
    };
    const std::vector<Case> cases{
        {1, 0, false, nullptr, 1},
        {2, 0, false, "Closed 1 other tab", 1},
        {4, 1, false, "Closed 3 other tabs", 1},
        {3, 2, true, nullptr, 3},
        {3, 1, true, "Closed 1 tab to right", 2},
        {4, 0, true, "Closed 3 tabs to right", 1},
    };
    for (const Case& c : cases) {
        WindowHarness window(options(WindowHarness::windowWithGroups(1, c.tabs)));
        const std::vector<UUID> ids = groupIDs(window, 0);
        window->select(ids[c.focused]);
        // Read after the selection, so that a message written by selecting is not taken for one
        // written by the close.
        const std::string before = window->statusMessage();

        // No settle follows: none of these pages asks, so the tabs are gone and counted when the
        // call returns.
        c.toTheRight ? window->closeTabsToRightInFocusedGroup()
                     : window->closeOtherTabsInFocusedGroup();

        EXPECT_EQ(window->statusMessage(), c.message ? c.message : before) << c.tabs;
        EXPECT_EQ(window->windowState().allTabs().size(), c.left) << c.tabs;
        EXPECT_EQ(window.focusedTab().id, ids[c.focused]) << c.tabs;
    }
}

TEST(BrowserViewModelTabsTests, PinnedTabsClosedAsOthersReopenAtTheirStripIndex)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 4)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    // Gives the strip two pinned tabs followed by two ordinary ones, with the last focused. Close
    // others spares the focused tab alone, pinned tabs included in what it closes.
    window->setTabPinned(ids[0], true);
    window->setTabPinned(ids[1], true);
    window->select(ids[3]);

    window->closeOtherTabsInFocusedGroup();
    ASSERT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[3]}));

    window->reopenClosedTab(); // ids[2]: its index 2 clamped to the strip's end
    window->reopenClosedTab(); // ids[1], pinned: kept inside the pinned section
    window->reopenClosedTab(); // ids[0], pinned
    // Newest first: the third tab joins at the end, [3, 2]. The second is pinned and no pinned tab
    // is open, so it goes to the front, [1, 3, 2]. The first returns to position 0, [0, 1, 3, 2].
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[0], ids[1], ids[3], ids[2]}));
    EXPECT_TRUE(window->windowState().groups[0].tabs[0].isPinned);
    EXPECT_TRUE(window->windowState().groups[0].tabs[1].isPinned);
    EXPECT_EQ(window.focusedTab().id, ids[0]);
}

TEST(BrowserViewModelTabsTests, GroupFocusWrapsAndNamesTheGroup)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(3, 1)));
    window->focusGroup(2);
    // From the last of three groups the next one is the first. The state counts from 0 and the
    // message from 1, so index 0 reads as group 1.
    window->focusNextGroup();
    EXPECT_EQ(window->windowState().focusedGroupIndex, 0);
    EXPECT_EQ(window->statusMessage(), "Group 1 of 3");
    window->focusPreviousGroup();
    EXPECT_EQ(window->windowState().focusedGroupIndex, 2);
    EXPECT_EQ(window->statusMessage(), "Group 3 of 3");

    WindowHarness single(options(WindowHarness::windowWithGroups(1, 2)));
    // With a single group there is nowhere to go, and the message stays as it was at the start.
    single->focusNextGroup();
    EXPECT_EQ(single->statusMessage(), "Ready");
}

TEST(BrowserViewModelTabsTests, FocusGroupOrTabPicksATabWhenUnsplit)
{
    WindowHarness single(options(WindowHarness::windowWithGroups(1, 3)));
    single->focusGroupOrTab(1);
    EXPECT_EQ(single.focusedTab().id, groupIDs(single, 0)[1]);
    // There is no eighth tab, so the selection stays. Picking a tab ignores a position that is too
    // high, whereas picking a group brings it into range.
    single->focusGroupOrTab(7);
    EXPECT_EQ(single.focusedTab().id, groupIDs(single, 0)[1]);

    WindowHarness split(options(WindowHarness::windowWithGroups(2, 3)));
    // With two groups the number means a group, and 3 is brought down to the last one, index 1.
    // The first tab of that group is its active one.
    split->focusGroupOrTab(3);
    EXPECT_EQ(split->windowState().focusedGroupIndex, 1);
    EXPECT_EQ(split.focusedTab().id, groupIDs(split, 1)[0]);
}

TEST(BrowserViewModelTabsTests, SplitOutsStopAtFourGroups)
{
    struct Case {
        int groups;
        std::size_t expectedGroups;
    };
    // With three groups there is room for one more; with four the count must stay. Each group has
    // two tabs, so splitting one off does not empty the group it came from.
    for (const Case c : {Case{3, 4}, Case{4, 4}}) {
        WindowHarness window(options(WindowHarness::windowWithGroups(c.groups, 2)));
        window->splitActiveTab(BrowserViewModel::SplitPlacement::left);
        EXPECT_EQ(window->windowState().groups.size(), c.expectedGroups) << c.groups;
        WindowHarness moving(options(WindowHarness::windowWithGroups(c.groups, 2)));
        // From the last group there is no neighbour on the right, so the move would have to make a
        // new group there, and the limit applies to that as well.
        moving->focusGroup(c.groups - 1);
        moving->moveActiveTabToAdjacentGroup(1);
        EXPECT_EQ(moving->windowState().groups.size(), c.expectedGroups) << c.groups;
    }
    // split() itself has no limit.
    WindowHarness window(options(WindowHarness::windowWithGroups(4, 1)));
    window->split(std::nullopt);
    EXPECT_EQ(window->windowState().groups.size(), 5u);
}

TEST(BrowserViewModelTabsTests, ANewPaneTakesItsRoomFromTheFocusedPaneAndKeepsTheSetShares)
{
    struct Case {
        const char* name;
        std::vector<double> start;
        std::int64_t focused;
        std::vector<double> expected;
    };
    // Normally the focused pane is halved: 0.34 becomes 0.17 and 0.17, and the other shares stay.
    // Four equal panes are dealt out anew as five of 0.2, since halving one would spoil a layout
    // nobody dragged.
    const Case cases[] = {
        {"four dragged panes", {0.4, 0.34, 0.16, 0.1}, 1, {0.4, 0.17, 0.17, 0.16, 0.1}},
        {"the last pane", {0.6, 0.4}, 1, {0.6, 0.2, 0.2}},
        {"the first pane", {0.6, 0.4}, 0, {0.3, 0.3, 0.4}},
        {"equal panes stay equal", {0.25, 0.25, 0.25, 0.25}, 2, {0.2, 0.2, 0.2, 0.2, 0.2}},
        // Halves narrower than a dragged divider keeps a pane take the room they lack from
        // the widest panes.
        {"a pane just wider than the least", {0.7, 0.3}, 1, {0.68, 0.16, 0.16}},
        {"a pane at the least", {0.84, 0.16}, 1, {0.68, 0.16, 0.16}},
        {"a narrow pane halved again", {0.5, 0.3, 0.1, 0.1}, 3, {0.28, 0.3, 0.1, 0.16, 0.16}},
        {"eight panes share at most an eighth each",
         {0.3, 0.2, 0.1, 0.1, 0.1, 0.1, 0.1},
         6,
         {0.15, 0.2, 0.1, 0.1, 0.1, 0.1, 0.125, 0.125}},
    };
    using Open = std::function<void(WindowHarness&)>;
    // Three ways to open a pane that must share the room alike. The two commands are followed by a
    // settle, so that work they put off is done before the ratios are read.
    const std::pair<const char*, Open> paths[] = {
        {"Ctrl+\\", [](WindowHarness& w) {
             w->commandBus().execute(BrowserCommandID::splitView);
             w.settle();
         }},
        {"current page", [](WindowHarness& w) {
             w->commandBus().execute(BrowserCommandID::splitCurrentPage);
             w.settle();
         }},
        {"agent", [](WindowHarness& w) { w->agentSplit(*URL::parse("https://agent.test/")); }},
    };
    for (const Case& c : cases) {
        for (const auto& [pathName, open] : paths) {
            SCOPED_TRACE(std::string(c.name) + " / " + pathName);
            BrowserWindowState state =
                WindowHarness::windowWithGroups(static_cast<int>(c.start.size()), 1);
            // The ratios and the focus are set in the state before the window exists, so no resize
            // or focus change of the window takes part in the result.
            state.setSplitRatios(c.start);
            state.focusedGroupIndex = c.focused;
            WindowHarness window(options(state));
            window.settle();
            open(window);
            const auto& groups = window->windowState().groups;
            ASSERT_EQ(groups.size(), c.expected.size());
            for (std::size_t i = 0; i < c.expected.size(); ++i) {
                EXPECT_NEAR(groups[i].splitRatio, c.expected[i], 1e-9) << i;
            }
        }
    }

    // Splitting the newest pane again and again, as Open Split View or an artifact's split
    // does: every new pane and the one it split stay at least as wide as a dragged divider
    // keeps a pane, or 1/n when n panes cannot all be.
    for (const auto& [pathName, open] : paths) {
        SCOPED_TRACE(std::string("again and again / ") + pathName);
        BrowserWindowState state = WindowHarness::windowWithGroups(2, 1);
        state.setSplitRatios({0.7, 0.3});
        state.focusedGroupIndex = 1;
        WindowHarness window(options(state));
        window.settle();
        // Six splits take the window from two panes to eight. The least width is 0.16 up to six
        // panes, as 1/6 is about 0.167; with seven it falls to about 0.143 and with eight to
        // 0.125.
        for (int step = 0; step < 6; ++step) {
            // Focuses the last pane again before each split, so the narrowest room is halved over
            // and over, the hardest case for the least width.
            window->focusGroup(static_cast<std::int64_t>(window->windowState().groups.size()) - 1);
            open(window);
            // Fetched anew in every round, because a reference to an element kept from the last
            // round may dangle once the vector has grown.
            const auto& groups = window->windowState().groups;
            const double least = std::min(BrowserWindowState::minimumSplitRatio,
                                          1.0 / static_cast<double>(groups.size()));
            double sum = 0;
            for (std::size_t i = 0; i < groups.size(); ++i) {
                EXPECT_GE(groups[i].splitRatio, least - 1e-9)
                    << "pane " << i << " of " << groups.size();
                sum += groups[i].splitRatio;
            }
            // Raising narrow panes must take the same amount from others, or the panes would no
            // longer fill the window exactly.
            EXPECT_NEAR(sum, 1.0, 1e-9);
        }
    }
}

TEST(BrowserViewModelTabsTests, MovingAGroupsOnlyTabIntoItsNeighbourRemovesTheGroup)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(3, 1)));
    const UUID moving = window.focusedTab().id;
    const std::vector<UUID> second = groupIDs(window, 1);

    // The first group gives up its one tab and disappears, so the neighbour moves from index 1 to
    // 0. The focus follows the moved tab, which is why the focused index is 0 and not 1.
    window->moveActiveTabToAdjacentGroup(1);

    ASSERT_EQ(window->windowState().groups.size(), 2u);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{second[0], moving}));
    EXPECT_EQ(window->windowState().focusedGroupIndex, 0);
    EXPECT_EQ(window.focusedTab().id, moving);
}

TEST(BrowserViewModelTabsTests, ResizingOneGroupSavesNothing)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 2), true));
    const std::size_t saves = window.coordinator->count("noteWindowStateChanged");
    // The single pane already fills the window, so there is no divider to move and nothing worth a
    // save.
    window->resizeFocusedSplit(0.05);
    EXPECT_EQ(window.coordinator->count("noteWindowStateChanged"), saves);

    WindowHarness split(options(WindowHarness::windowWithGroups(2, 1), true));
    split->focusGroup(1);
    // The focused pane grows by the given amount, from 0.5 to 0.55, even though it is the last one
    // and its divider lies on its left.
    split->resizeFocusedSplit(0.05);
    EXPECT_NEAR(split->windowState().groups[1].splitRatio, 0.55, 1e-9);
}

TEST(BrowserViewModelTabsTests, ClosingASplitMergesIntoTheNeighbour)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 2)));
    const std::vector<UUID> first = groupIDs(window, 0);
    const std::vector<UUID> second = groupIDs(window, 1);

    // The focused first group closes as a pane, but its tabs live on: they are added behind those
    // of the neighbour in their old order.
    window->closeFocusedSplit();

    ASSERT_EQ(window->windowState().groups.size(), 1u);
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{second[0], second[1], first[0], first[1]}));
    EXPECT_EQ(window->statusMessage(), "Split closed");
}

TEST(BrowserViewModelTabsTests, ADuplicateFollowsItsSourceAndKeepsItsPin)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 3)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    // Pinned so that the copy has a pin to inherit. A copy placed right behind its source but left
    // unpinned would stand inside the pinned section.
    window->setTabPinned(ids[0], true);

    window->duplicateActiveTab();

    const auto& tabs = window->windowState().groups[0].tabs;
    ASSERT_EQ(tabs.size(), 4u);
    EXPECT_EQ(tabs[1].id, window.focusedTab().id);
    EXPECT_TRUE(tabs[1].isPinned);
    EXPECT_EQ(tabs[1].url, tabs[0].url);
    // The source shows an ordinary page, so the copy must not carry the mark of a form's answer.
    // The next test covers the opposite case.
    EXPECT_FALSE(tabs[1].isFormResponse);
    EXPECT_EQ(window->statusMessage(), "Tab duplicated");
}

// A copy of a tab that shows a form's answer is made as such an answer: its engine shows
// that the answer is not kept rather than asking the site for the address.
TEST(BrowserViewModelTabsTests, ADuplicateOfAFormsAnswerIsMadeAsOne)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 2)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    ASSERT_NE(window.engine(ids[0]), nullptr);
    // The mark comes from the engine and reaches the window's tab after the settle. The copy is
    // made from the window's tab, so the check that follows is needed before duplicating.
    window.engine(ids[0])->report([](Tab& tab) { tab.isFormResponse = true; });
    window.settle();
    ASSERT_TRUE(window->windowState().groups[0].tabs[0].isFormResponse);

    window->duplicateActiveTab();

    const auto& tabs = window->windowState().groups[0].tabs;
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_TRUE(tabs[1].isFormResponse);
    ASSERT_NE(window.engine(tabs[1].id), nullptr);
    // The engine's own tab is read here, not the window's. A mark added to the window alone would
    // come too late, as the engine starts its load when it is made.
    EXPECT_TRUE(window.engine(tabs[1].id)->tab().isFormResponse)
        << "the copy's engine is made with the mark";
}

// --- Reopening

TEST(BrowserViewModelTabsTests, ThirtyClosesReopenTheNewest25ThenSayThereIsNone)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 31)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    for (std::size_t i = 1; i <= 30; ++i) {
        window->close(ids[i], true);
    }
    // 30 tabs were closed and 25 are kept, those at positions 6 to 30. The loop takes them back
    // newest first; with the tab that was never closed the window ends up with 26.
    for (std::size_t i = 30; i > 5; --i) {
        window->reopenClosedTab();
        EXPECT_EQ(window.focusedTab().id, ids[i]);
    }
    EXPECT_EQ(window->statusMessage(), "Tab reopened");
    // The 26th attempt finds the stack empty: the message changes, while no tab is added.
    window->reopenClosedTab();
    EXPECT_EQ(window->statusMessage(), "No recently closed tab");
    EXPECT_EQ(window->windowState().allTabs().size(), 26u);
}

TEST(BrowserViewModelTabsTests, TabsClosedToTheRightReopenNewestFirst)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 4)));
    const std::vector<UUID> ids = groupIDs(window, 0); // A, B, C, D

    // The first tab is focused, so B, C and D close and are remembered in strip order with their
    // positions 1, 2 and 3.
    window->closeTabsToRightInFocusedGroup();
    for (int i = 0; i < 3; ++i) {
        window->reopenClosedTab();
    }

    // D comes back first, and its position 3 is cut to the end: A, D. C belongs at 2: A, D, C. B
    // belongs at 1: A, B, D, C. D and C end up swapped because D returned before there was room
    // for its old place.
    EXPECT_EQ(groupIDs(window, 0), (std::vector<UUID>{ids[0], ids[1], ids[3], ids[2]}));
}

TEST(BrowserViewModelTabsTests, ATabWhoseSplitIsGoneReopensInANewGroupAtItsIndex)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 2)));
    const UUID closing = groupIDs(window, 1)[0];
    window->close(closing, true);
    // Closes the pane from which the tab came, so that the entry in the reopen stack names a group
    // that no longer exists.
    window->focusGroup(1);
    window->closeFocusedSplit(); // the second group merges into the first

    window->reopenClosedTab();

    // The tab is not squeezed into the merged group: a new group appears at the old index 1, holds
    // just this tab and gets the focus.
    ASSERT_EQ(window->windowState().groups.size(), 2u);
    EXPECT_EQ(groupIDs(window, 1), (std::vector<UUID>{closing}));
    EXPECT_EQ(window->windowState().focusedGroupIndex, 1);
}

TEST(BrowserViewModelTabsTests, AReopenedTabKeepsItsIdAndGetsANewEngine)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 2)));
    const UUID closing = window.focusedTab().id;
    const FakeBrowserEngine* old = window.engine(closing);
    ASSERT_NE(old, nullptr);
    window->close(closing, true);
    // A closed tab's engine leaves the registry at once, so a reopened tab cannot simply pick it
    // up again under the same id.
    EXPECT_EQ(window.engine(closing), nullptr);

    window->reopenClosedTab();

    EXPECT_EQ(window.focusedTab().id, closing);
    ASSERT_NE(window.engine(closing), nullptr);
    EXPECT_NE(window.engine(closing), old); // the profile keeps the old one alive: made anew
    EXPECT_EQ(window.profile->madeEngines.back().get(), window.engine(closing));
}

// --- Control-Tab

TEST(BrowserViewModelTabsTests, StandardControlTabWrapsAndStampsAtThePress)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 3)));
    const std::vector<UUID> ids = groupIDs(window, 0);
    window->select(ids[2]);
    // Moves the clock on, so that the time of the press differs from the earlier visit and an old
    // stamp cannot pass for a new one.
    window.clock->advance(60);

    window->handleControlTab(false);
    EXPECT_EQ(window.focusedTab().id, ids[0]);
    EXPECT_EQ(window.focusedTab().lastVisited, window.clock->now());
    EXPECT_FALSE(window->isTabSwitcherOverlayPresented());

    // True goes backwards: from the first tab it wraps round to the last.
    window->handleControlTab(true);
    EXPECT_EQ(window.focusedTab().id, ids[2]);
}

TEST(BrowserViewModelTabsTests, ZenControlTabWalksOneOrderAndStampsOnlyAtTheRelease)
{
    // Visited b, c, d, then a (a shown): the recent-use order is a, d, c, b.
    BrowserWindowState state = visitedInOrder(WindowHarness::windowWithGroups(1, 4), {1, 2, 3, 0});
    // The mode decides how Control-Tab behaves. In zen it opens the overlay and treats the whole
    // walk as a single switch that ends when the key is let go.
    state.viewMode = ViewMode::zen;
    const std::vector<UUID> ids = idsOf(state.groups[0]);
    WindowHarness window({.windowState = state, .withLibrary = false, .persistsSession = true});
    window.clock->advance(60);
    const int writes = window.sessionStore->saveCount;

    // Three presses from a lead to d, c and b. If each step counted as a visit, d would move to
    // the front after the first press and the second would lead back to a.
    const std::vector<UUID> expected{ids[3], ids[2], ids[1]};
    for (const UUID& next : expected) {
        window->handleControlTab(false);
        EXPECT_EQ(window.focusedTab().id, next);
        EXPECT_EQ(window->tabSwitcherOverlaySelectedID(), next);
        ASSERT_EQ(window->tabSwitcherOverlayTabs().size(), 4u);
        // The ends of the list stay a and b on every press: the order is fixed when the walk
        // begins, and just the highlighted id moves along it.
        EXPECT_EQ(window->tabSwitcherOverlayTabs()[0].id, ids[0]);
        EXPECT_EQ(window->tabSwitcherOverlayTabs()[3].id, ids[1]);
    }
    EXPECT_TRUE(window->isTabSwitcherOverlayPresented());
    // Tabs passed on the way are neither saved nor stamped, since the person was not visiting
    // them. The release does both for the tab where the walk ended.
    EXPECT_EQ(window.sessionStore->saveCount, writes);
    EXPECT_NE(window.focusedTab().lastVisited, window.clock->now());

    window->finishControlTabSwitching();

    EXPECT_EQ(window.focusedTab().id, ids[1]);
    EXPECT_EQ(window.focusedTab().lastVisited, window.clock->now());
    EXPECT_FALSE(window->isTabSwitcherOverlayPresented());
    EXPECT_TRUE(window->tabSwitcherOverlayTabs().empty());
    EXPECT_EQ(window->tabSwitcherOverlaySelectedID(), std::nullopt);
    EXPECT_GT(window.sessionStore->saveCount, writes);
}

TEST(BrowserViewModelTabsTests, ControlTabOnOneTabSelectsNothingButHidesAStaleOverlay)
{
    for (const ViewMode mode : {ViewMode::standard, ViewMode::zen}) {
        BrowserWindowState state = WindowHarness::windowWithGroups(1, 1);
        state.viewMode = mode;
        WindowHarness window(options(state, true));
        const Tab only = window.focusedTab();
        // Puts up an overlay that nobody asked for now, so the test can tell hiding it from never
        // having shown it.
        window->showTabSwitcherOverlay(only.id); // left shown by an earlier switch
        const std::size_t saves = window.coordinator->count("noteWindowStateChanged");

        window->handleControlTab(false);

        // Compares the whole tab, so a new visit time would be noticed too, not just a different
        // id.
        EXPECT_EQ(window.focusedTab(), only);
        EXPECT_EQ(window.coordinator->count("noteWindowStateChanged"), saves);
        // Standard mode has no use for the overlay and takes it down even with one tab. Zen shows
        // it on Control-Tab, so there it stays up until the release.
        EXPECT_EQ(window->isTabSwitcherOverlayPresented(), mode == ViewMode::zen);
    }
}

TEST(BrowserViewModelTabsTests, ReleasingWithoutAHighlightOnlyHides)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 2), true));
    const std::size_t saves = window.coordinator->count("noteWindowStateChanged");
    // A release without a press before it: there is no highlighted tab to settle on, so nothing
    // may be stamped or saved.
    window->finishControlTabSwitching();
    EXPECT_FALSE(window->isTabSwitcherOverlayPresented());
    EXPECT_EQ(window.coordinator->count("noteWindowStateChanged"), saves);
}

// --- Focus into a page

TEST(BrowserViewModelTabsTests, ClickingIntoAnotherPaneFocusesAndSelectsThatTab)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 2), true));
    // The second tab of the second group, so the click has to change both the focused group and
    // the active tab in it. It has not been shown yet, which is why its engine is checked at the
    // end.
    const UUID clicked = groupIDs(window, 1)[1];
    // A leftover record that would send the keyboard to the find bar. A click into the page is
    // newer and has to replace it.
    window.registry->setFocusTarget(BrowserFocusTarget::findBar(), clicked); // overwritten
    window.clock->advance(30);

    window->focusWebContent(clicked, 1);

    EXPECT_EQ(window->windowState().focusedGroupIndex, 1);
    EXPECT_EQ(window.focusedTab().id, clicked);
    EXPECT_EQ(window.focusedTab().lastVisited, window.clock->now());
    EXPECT_EQ(window->rememberedFocusTarget(clicked), BrowserFocusTarget::page());
    EXPECT_NE(window.engine(clicked), nullptr);
    // The coordinator hears once that this window has the focus, although both the group and the
    // tab changed.
    EXPECT_EQ(window.coordinator->count("markFocused"), 1u);
}

TEST(BrowserViewModelTabsTests, ARestorationRequestForAnotherTabDoesNothing)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(2, 1)));
    const UUID focused = window.focusedTab().id;
    const UUID other = groupIDs(window, 1)[0];

    // A restoration may arrive after the focus has moved on. One meant for a tab that is not
    // focused any more is dropped, even though that tab is visible in its own pane.
    window->applyWebFocusRestoration(other, BrowserFocusTarget::page());
    EXPECT_FALSE(window.engine(other)->wasCalled("focusPage"));

    window->applyWebFocusRestoration(focused, BrowserFocusTarget::page());
    EXPECT_TRUE(window.engine(focused)->wasCalled("focusPage"));
    // The two targets reach the engine differently: one focuses the page as a whole, the other
    // puts the caret back into the field that had it.
    window->applyWebFocusRestoration(focused, BrowserFocusTarget::webEditableInput());
    EXPECT_TRUE(window.engine(focused)->wasCalled("restoreEditableFocus"));
}

// A new pane asks for its page's focus on a later turn; the palette (Ctrl+L) or the find bar
// (Ctrl+F) shown meanwhile keeps the keyboard, or the keys typed into it go to the page.
TEST(BrowserViewModelTabsTests, ARestorationRequestOlderThanThePaletteOrTheFindBarLeavesTheKeyboardThere)
{
    struct Case {
        const char* name;
        std::function<void(BrowserViewModel&)> showPlace;
    };
    const std::vector<Case> cases{
        {"address palette", [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::search); }},
        {"new tab palette", [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::newTab); }},
        {"find bar", [](BrowserViewModel& m) { m.openFindInPage(); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WindowHarness window(options(WindowHarness::windowWithGroups(1, 1)));
        const UUID focused = window.focusedTab().id;
        window->applyFocusTarget(BrowserFocusTarget::page());
        // Taken before the palette or the find bar opens and carried out after it, which
        // reproduces a request that arrives late. Its contents are checked first, since a request
        // for something else would prove nothing.
        const BrowserFocusRestorationRequest request = window->focusRestorationRequest();
        ASSERT_EQ(request.tabID, focused);
        ASSERT_TRUE(request.target.isPage());

        row.showPlace(*window);
        window.settle();
        // The tab still matches, so the request cannot be dropped for naming another one. What has
        // to stop it is the place that took the keyboard in the meantime.
        window->applyWebFocusRestoration(focused, request.target);
        EXPECT_FALSE(window.engine(focused)->wasCalled("focusPage"));
    }
}

TEST(BrowserViewModelTabsTests, CrossWindowRequestsGoToTheCoordinator)
{
    WindowHarness window(options(WindowHarness::windowWithGroups(1, 2), true));
    const UUID foreign;
    const UUID shown = window.focusedTab().id;
    struct Case {
        std::function<void()> act;
        std::string call;
    };
    // Two rows name a tab that is not here and two the tab that is shown. The coordinator records
    // the call text with the id, so a request for the wrong tab does not count.
    const std::vector<Case> cases{
        {[&] { window->select(foreign); }, "selectTab " + foreign.uuidString()},
        {[&] { window->detach(foreign); }, "detachTabToNewWindow " + foreign.uuidString()},
        {[&] { window->detachActiveTab(); }, "detachTabToNewWindow " + shown.uuidString()},
        {[&] { window->dropTabToNewWindow(shown); }, "dropTabToNewWindow " + shown.uuidString()},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(window.coordinator->count(c.call), 1u) << c.call;
    }
    // The coordinator here just takes notes, so the shown tab is still in place after all four
    // requests: the window did not remove or switch it on its own.
    EXPECT_EQ(window.focusedTab().id, shown);
}

// What an agent opens never takes the keyboard from where the person types: the focused
// pane, its active tab and every focus record stay as they were, and no restoration is
// asked; a tab opens behind the focused one, and loads there. With nobody typing (a field
// the agent's own script focused is nobody typing), the agent's split and tab focus as
// the person's would.
// An agent's `tab select` shows the tab; wherever the person types (the terminal, the
// palette, a panel's field) the keyboard is asked nowhere and stays there.
TEST(BrowserViewModelAgentOpeningTests, AnAgentsSelectLeavesTheKeyboardWhereThePersonTypes)
{
    // The numbers 0 to 3 in a failure's trace follow this order.
    enum class Typing { nowhere, terminal, palette, panel };
    for (const Typing typing : {Typing::nowhere, Typing::terminal, Typing::palette, Typing::panel}) {
        SCOPED_TRACE(static_cast<int>(typing));
        WindowHarness window({.windowState = WindowHarness::windowWithGroups(1, 2)});
        const UUID other = window->windowState().groups[0].tabs[1].id;
        switch (typing) {
        case Typing::nowhere:
            break;
        case Typing::terminal:
            window->openPanel(BrowserPanel::terminal);
            window->setTerminalHasKeyboardFocus(true);
            break;
        case Typing::palette:
            window->openCommandPalette(CommandPaletteMode::commands);
            break;
        case Typing::panel:
            window->openPanel(BrowserPanel::bookmarks);
            window->setChromeFieldHasKeyboardFocus(true);
            break;
        }
        // This number changes when the window asks for the keyboard to be put somewhere. Both it
        // and the target are read after the setup, which may itself ask.
        const std::int64_t generation = window->focusRestorationGeneration();
        const BrowserFocusTarget before = window->activeFocusTarget();
        window->select(other);
        window.settle();
        EXPECT_EQ(window->focusedTab()->id, other);
        // With nobody typing the selection may move the keyboard, so the checks that it stayed do
        // not apply.
        if (typing == Typing::nowhere) {
            continue;
        }
        EXPECT_EQ(window->focusRestorationGeneration(), generation) << "the keyboard was asked";
        if (typing == Typing::terminal) {
            // The terminal is asked through its own flag instead of the focus target, which is
            // compared for the palette and the panel.
            EXPECT_TRUE(window->terminalHasKeyboardFocus());
        } else {
            EXPECT_EQ(window->activeFocusTarget(), before);
        }
        EXPECT_TRUE(window->personIsTyping());
        // Opened in one of the four rounds, the palette has to be open in that one and in no
        // other: selecting a tab neither closes nor shows it.
        EXPECT_EQ(window->isCommandPalettePresented(), typing == Typing::palette);
    }
}

TEST(BrowserViewModelAgentOpeningTests, WhatAnAgentOpensLeavesTheKeyboardWhereThePersonTypes)
{
    enum class Typing { nowhere, terminal, pageField, agentsField, palette, panel };
    struct Case {
        const char* what;
        Typing typing;
        bool split;
        // Focused and shown differ once there are two panes: the agent's split shows its tab in
        // the new pane, while the focus may remain in the person's pane.
        bool newIsFocused;    // the new tab is the focused one afterwards
        bool newIsShown;      // its pane shows it
    };
    const std::vector<Case> cases{
        {"split, nobody typing", Typing::nowhere, true, true, true},
        {"tab, nobody typing", Typing::nowhere, false, true, true},
        {"split, terminal", Typing::terminal, true, false, true},
        // From the terminal the agent's new tab shows in the pane (what the agent reads
        // next is what the person sees), the keyboard staying in the terminal.
        {"tab, terminal", Typing::terminal, false, true, true},
        {"split, page field", Typing::pageField, true, false, true},
        {"tab, page field", Typing::pageField, false, false, false},
        {"split, field the agent focused", Typing::agentsField, true, true, true},
        {"tab, field the agent focused", Typing::agentsField, false, true, true},
        {"split, palette", Typing::palette, true, false, true},
        {"tab, palette", Typing::palette, false, false, false},
        {"tab, panel", Typing::panel, false, false, false},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.what);
        WindowHarness window({.windowState = WindowHarness::windowWithGroups(1, 2)});
        // The tab the person is in before the agent acts, kept so that it can be found again
        // afterwards.
        const UUID person = window->focusedTab()->id;
        switch (step.typing) {
        case Typing::nowhere:
            break;
        case Typing::terminal:
            window->openPanel(BrowserPanel::terminal);
            window->setTerminalHasKeyboardFocus(true);
            break;
        case Typing::pageField:
            window.engine(person)->reportEditableFocus(true);
            break;
        case Typing::agentsField:
            // Marked before the focus is reported, so that at no moment does the field look like
            // one the person clicked into.
            window.engine(person)->editableFocusFromAgent = true;
            window.engine(person)->reportEditableFocus(true);
            break;
        case Typing::palette:
            window->openCommandPalette(CommandPaletteMode::commands);
            break;
        case Typing::panel:
            window->openPanel(BrowserPanel::bookmarks);
            window->setChromeFieldHasKeyboardFocus(true);
            break;
        }
        const bool personTypes = step.typing != Typing::nowhere && step.typing != Typing::agentsField;
        // The window's own view has to agree with the table before the agent acts: a field that
        // the agent's script focused does not count as typing, a field of the page focused
        // otherwise does.
        ASSERT_EQ(window->personIsTyping(), personTypes);
        const std::int64_t generation = window->focusRestorationGeneration();
        const URL address = *URL::parse("tavrin://artifact/a1");
        const UUID opened = step.split ? window->agentSplit(address) : window->agentNewTab(address);

        const auto location = window->tabLocation(opened);
        ASSERT_TRUE(location);
        EXPECT_EQ(location->tab.url, address);
        // A split adds a group to the single one there was; a tab joins the group that exists.
        EXPECT_EQ(window->windowState().groups.size(), step.split ? 2u : 1u);
        EXPECT_EQ(window->focusedTab()->id == opened, step.newIsFocused);
        // Asks whether the new tab is the active one of whichever group it landed in, focused or
        // not. For a split beside a typing person this is true while the line above it is false.
        EXPECT_EQ(window->windowState().groups[location->groupIndex].activeTabID == opened,
                  step.newIsShown);
        if (personTypes) {
            EXPECT_EQ(window->focusRestorationGeneration(), generation) << "the keyboard was asked";
            EXPECT_EQ(window->personIsTyping(), true);
            // Of the rows with a person typing, the tab opened over the terminal is the one that
            // takes the selection. There just the keyboard stays behind, so the old tab need not
            // be the focused one.
            if (!step.newIsFocused) {
                EXPECT_EQ(window->focusedTab()->id, person);
            }
        }
        ASSERT_NE(window.engine(opened), nullptr) << "shown or behind, the new tab loads";
        // A tab opened behind the focused one has not been shown, yet it must have an engine and
        // have started its load: the agent goes on to read the page without anyone selecting it.
        EXPECT_TRUE(window.engine(opened)->wasCalled("load " + address.absoluteString()));
        EXPECT_TRUE(window->tabLocation(opened)->tab.isLoading) << "and reads loading from the start";
    }
}
