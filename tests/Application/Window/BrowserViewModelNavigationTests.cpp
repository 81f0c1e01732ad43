/*
 * Checks how a window's view model drives the page in its focused tab: history moves, loading,
 * zoom, printing, developer tools and find in page. Fake engines record the calls they get and
 * hold search and count requests until a test answers them, so late, stale or reordered answers
 * can be played out by hand. Find state is kept per tab in the registry, where tests also write it
 * directly to set a starting point. Changes that a page reports reach the window after settle().
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Two panes of two tabs: the first pane focused, each pane's first tab shown.
class BrowserViewModelNavigationTests : public ::testing::Test {
protected:
    // Declaration order matters: the window is built from this state, and the ids below are read
    // from the same state, so they name tabs the window really has.
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window{{.windowState = state, .withLibrary = false}};
    UUID focusedID = state.groups[0].tabs[0].id;
    UUID backgroundID = state.groups[1].tabs[0].id;

    // Dereferences the engine unchecked, so the focused tab must have one.
    FakeBrowserEngine& page() { return *window.engine(focusedID); }
    FindInPageState find() { return window->findState(focusedID); }
    // Answers the oldest pending page search and count.
    void answerFind(bool found)
    {
        // The entry is copied and removed before its completion runs, so a completion that starts
        // another search cannot disturb the one being answered. A request must be pending, since
        // front() on an empty list is undefined.
        auto pending = page().pendingFinds.front();
        page().pendingFinds.erase(page().pendingFinds.begin());
        pending.completion(found);
    }
    void answerCount(std::int64_t count)
    {
        // Counts wait in a list of their own, apart from the searches, which is what lets a test
        // answer the two in either order.
        auto pending = page().pendingCounts.front();
        page().pendingCounts.erase(page().pendingCounts.begin());
        pending.completion(count);
    }
    void setCounts(std::int64_t index, std::int64_t total)
    {
        // Writes the state directly, with no search started. The revision and the result message
        // keep their values, and the bar counts as open with the query "ab".
        window.registry->updateFindState(focusedID, [&](FindInPageState& find) {
            find.isPresented = true;
            find.query = "ab";
            find.currentMatchIndex = index;
            find.totalMatches = total;
        });
    }
};

} // namespace

// --- Navigation

TEST(BrowserViewModelNavigation, GoingBackWithoutHistorySaysSoAndCorrectsTheStaleFlag)
{
    BrowserWindowState stale = WindowHarness::windowWithGroups(1, 1);
    // The stored flags claim that both directions are possible; the live answers set below
    // contradict them one at a time.
    stale.groups[0].tabs[0].canGoBack = true;
    stale.groups[0].tabs[0].canGoForward = true;
    WindowHarness window{{.windowState = stale, .withLibrary = false}};
    const UUID focusedID = stale.groups[0].tabs[0].id;
    FakeBrowserEngine& page = *window.engine(focusedID);
    // Back is impossible and forward still possible, so the failed step back must correct one flag
    // and leave the other true.
    page.liveCanGoBack = false;
    page.liveCanGoForward = true;

    window->goBack();

    EXPECT_EQ(window->statusMessage(), "No previous page");
    EXPECT_FALSE(page.wasCalled("goBack"));
    EXPECT_FALSE(window.focusedTab().canGoBack);
    EXPECT_TRUE(window.focusedTab().canGoForward);

    // Forward becomes impossible as well, while its stored flag is still true from the first half.
    page.liveCanGoForward = false;
    window->goForward();
    EXPECT_EQ(window->statusMessage(), "No next page");
    EXPECT_FALSE(window.focusedTab().canGoForward);
}

TEST_F(BrowserViewModelNavigationTests, BackAndForwardAreAskedOfThePageNotTheStoredFlags)
{
    EXPECT_FALSE(window->focusedTabCanGoBack());
    // The reverse of the stale case: the page can go back although the stored flag says no, and
    // the page's word decides.
    page().liveCanGoBack = true;
    EXPECT_TRUE(window->focusedTabCanGoBack());
    // Asking the page does not write its answer into the tab.
    EXPECT_FALSE(window.focusedTab().canGoBack);
    window->goBack();
    EXPECT_TRUE(page().wasCalled("goBack"));
    EXPECT_EQ(window->statusMessage(), "Ready");
}

TEST_F(BrowserViewModelNavigationTests, NavigatingDropsElementReferencesAndLoadsInTheFocusedTab)
{
    window->navigateActiveTab(URL::parse("https://next.test/").value());
    EXPECT_TRUE(page().wasCalled("navigate https://next.test/"));
    // Exactly one notice for one navigation. References to elements of the old page mean nothing
    // once another page loads.
    ASSERT_EQ(window.agentEndpoint->invalidatedTabs.size(), 1u);
    EXPECT_EQ(window.agentEndpoint->invalidatedTabs[0], focusedID);
}

TEST_F(BrowserViewModelNavigationTests, BothReloadsDropElementReferences)
{
    // false asks for the ordinary reload and true for the forced one; each gives its own notice,
    // hence the same tab twice below.
    window->reload(false);
    window->reload(true);
    EXPECT_TRUE(page().wasCalled("reload"));
    EXPECT_TRUE(page().wasCalled("forceReload"));
    EXPECT_EQ(window.agentEndpoint->invalidatedTabs, (std::vector<UUID>{focusedID, focusedID}));
}

// The engine reports each move inside the document (an in-page link, the page's
// pushState or replaceState, back and forward between such entries, an agent's navigation
// to a fragment) as the page it stays on: the window shows it, keeps its title, never reads
// loading, and saves it.
TEST(BrowserViewModelNavigation, MovesInsideTheDocumentShowInTheWindowAndAreSaved)
{
    // The coordinator is switched on because saving is observed through its noteWindowStateChanged
    // calls.
    WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 1),
                          .withLibrary = false,
                          .withCoordinator = true}};
    FakeBrowserEngine* engine = window.engine(window.focusedTab().id);
    ASSERT_NE(engine, nullptr);
    const auto page = [&]() -> FakeBrowserEngine& { return *engine; };
    // A complete first page supplies the title that the later moves do not mention and must not
    // lose.
    page().report([](Tab& tab) {
        tab.url = URL::parse("https://site.test/doc");
        tab.title = "Long Document";
        tab.isLoading = false;
    });
    window.settle();
    struct Move {
        const char* what;
        const char* address;
        bool canGoBack;
        bool canGoForward;
    };
    // The rows are one continuous walk, not separate cases. After replaceState, back lands on
    // #part2 with a way forward, and forward returns to /doc/replaced, where there is none.
    // Reordering them would break the story the flags tell.
    const Move moves[] = {
        {"an in-page link", "https://site.test/doc#part2", true, false},
        {"pushState", "https://site.test/doc/pushed", true, false},
        {"replaceState", "https://site.test/doc/replaced", true, false},
        {"back", "https://site.test/doc#part2", true, true},
        {"forward", "https://site.test/doc/replaced", true, false},
        {"an agent's fragment", "https://site.test/doc/replaced#end", true, false},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        // Counted anew for each move, so saves caused by earlier reports do not hide a missing
        // one.
        const std::size_t saves = window.coordinator->count("noteWindowStateChanged");
        // The report touches the address and the two flags. The title and the loading flag are
        // left out, so the checks below show that they survive.
        page().report([&](Tab& tab) {
            tab.url = URL::parse(move.address);
            tab.canGoBack = move.canGoBack;
            tab.canGoForward = move.canGoForward;
        });
        window.settle();
        const Tab shown = window.focusedTab();
        ASSERT_TRUE(shown.url);
        EXPECT_EQ(shown.url->absoluteString(), move.address);
        EXPECT_EQ(shown.title, "Long Document");
        EXPECT_FALSE(shown.isLoading);
        EXPECT_EQ(shown.canGoBack, move.canGoBack);
        EXPECT_EQ(shown.canGoForward, move.canGoForward);
        // More than one save per move is acceptable; none is not.
        EXPECT_GT(window.coordinator->count("noteWindowStateChanged"), saves) << "not saved";
    }
}

TEST(BrowserViewModelNavigation, NavigatingAWindowWithAnEmptyFocusedGroupOpensATab)
{
    WindowHarness window{{.withLibrary = false}};
    // Taking the tab out leaves the window with a focused group and no tab in it, which the next
    // line confirms.
    window->extractTabForMove(window.focusedTab().id);
    ASSERT_FALSE(window->focusedTab());

    window->navigateActiveTab(URL::parse("https://opened.test/").value());

    const Tab opened = window.focusedTab();
    EXPECT_EQ(opened.url->absoluteString(), "https://opened.test/");
    // The new tab must have an engine behind it, not just an address.
    EXPECT_NE(window.engine(opened.id), nullptr);
}

// --- Zoom, print, developer tools

TEST_F(BrowserViewModelNavigationTests, ZoomStaysWithinItsLimits)
{
    struct Case {
        double start;
        // A pointer to a member function, so each row can name the zoom command it runs.
        void (BrowserViewModel::*step)();
        double expected;
    };
    // A step in from 1.0 gives 1.1, but from 2.95 it would pass 3.0 and stops there, and at 3.0 it
    // changes nothing. A step out from 0.55 ends at the lower limit, 0.5.
    const Case cases[] = {
        {2.95, &BrowserViewModel::zoomIn, 3.0},   {3.0, &BrowserViewModel::zoomIn, 3.0},
        {0.55, &BrowserViewModel::zoomOut, 0.5},  {1.0, &BrowserViewModel::zoomIn, 1.1},
        {2.4, &BrowserViewModel::resetZoom, 1.0},
    };
    for (const Case& c : cases) {
        // Sets the page's zoom directly, so no row depends on where the previous one ended.
        page().setZoomFactor(c.start);
        ((*window).*c.step)();
        // Compared with a tolerance, since a value such as 1.1 has no exact binary form.
        EXPECT_NEAR(page().zoomFactor(), c.expected, 1e-9) << "from " << c.start;
    }
}

TEST_F(BrowserViewModelNavigationTests, PrintAndDeveloperToolsActOnTheFocusedPage)
{
    window->printPage();
    window->openDeveloperTools();
    EXPECT_TRUE(page().wasCalled("printPage"));
    EXPECT_TRUE(page().wasCalled("focusPage"));
    EXPECT_TRUE(page().wasCalled("openDeveloperTools"));
    EXPECT_EQ(window->statusMessage(), "Developer tools opened. Agents can use page inspect, "
                                       "page errors and page snapshot.");

    // A second window, emptied of its tab, shows that the command reports the lack of a page and
    // needs no engine to do so.
    WindowHarness empty{{.withLibrary = false}};
    empty->extractTabForMove(empty.focusedTab().id);
    empty->openDeveloperTools();
    EXPECT_EQ(empty->statusMessage(), "No active tab to inspect");
}

// --- Find in page

TEST_F(BrowserViewModelNavigationTests, EachKeystrokeRaisesTheRevisionAndZeroesTheCounts)
{
    // Starts from match 2 of 5, so that zeroing is visible. The revision is still 0, which makes
    // the first keystroke number 1.
    setCounts(2, 5);
    window->updateFindQuery("a");
    EXPECT_EQ(find().revision, 1);
    EXPECT_EQ(find().totalMatches, 0);
    EXPECT_EQ(find().currentMatchIndex, 0);
    window->updateFindQuery("ab");
    EXPECT_EQ(find().revision, 2);
    // A keystroke sends the count and the search together. Neither is answered here, so the
    // counters stay at zero.
    EXPECT_TRUE(page().wasCalled("countMatches ab"));
    EXPECT_TRUE(page().wasCalled("find next ab"));
}

TEST_F(BrowserViewModelNavigationTests, ASpacesOnlyQuerySearchesNothing)
{
    // Old results are in place, so the blank query has to clear them by itself, with no answer
    // from the page to help.
    setCounts(1, 4);
    window->updateFindQuery("   ");
    EXPECT_TRUE(page().pendingFinds.empty());
    EXPECT_TRUE(page().pendingCounts.empty());
    EXPECT_EQ(find().resultMessage, "");
    EXPECT_EQ(find().totalMatches, 0);
}

TEST_F(BrowserViewModelNavigationTests, NextAndPreviousWrap)
{
    struct Case {
        std::int64_t index;
        bool backwards;
        std::int64_t expected;
    };
    // Matches count from 1, and 0 means none is current yet. With three matches, next from 3 gives
    // 1, previous from 1 gives 3, previous from 0 also gives 3, and next from 2 is a plain step to
    // 3.
    for (const Case c :
         {Case{3, false, 1}, Case{1, true, 3}, Case{0, true, 3}, Case{2, false, 3}}) {
        setCounts(c.index, 3);
        c.backwards ? window->findPrevious() : window->findNext();
        // The index moves at once: no search has been answered yet.
        EXPECT_EQ(find().currentMatchIndex, c.expected) << c.index << (c.backwards ? " back" : "");
        // Unanswered requests pile up over the rows, so the newest one, at the back, belongs to
        // this step.
        EXPECT_EQ(page().pendingFinds.back().backwards, c.backwards);
    }
}

TEST_F(BrowserViewModelNavigationTests, FindNextWithTheBarClosedOpensItFirst)
{
    // Sets a query but leaves the bar closed, as the state has it by default.
    window.registry->updateFindState(focusedID, [](FindInPageState& find) { find.query = "x"; });
    window->findNext();
    EXPECT_TRUE(find().isPresented);
    EXPECT_EQ(window->statusMessage(), "Find in page");
    // Opening the bar does not use up the command: the search for the kept query goes out as well.
    EXPECT_TRUE(page().wasCalled("find next x"));
}

TEST_F(BrowserViewModelNavigationTests, CountAndSearchAnswersInEitherOrder)
{
    struct Case {
        bool countFirst;
        std::int64_t count;
        bool found;
        std::int64_t index, total;
        std::string message;
    };
    // The later answer decides. Count 3 and then "not found" ends at 0 of 0 with "No results",
    // while the same two in the other order end at 1 of 3 with no message.
    const Case cases[] = {
        {true, 3, true, 1, 3, ""},
        {false, 3, true, 1, 3, ""},
        {false, 3, false, 1, 3, ""}, // a positive count after "no match" wins
        {true, 0, true, 0, 0, ""},   // a found match after a zero count clears the message
        {true, 3, false, 0, 0, "No results"},
        {false, 0, false, 0, 0, "No results"},
    };
    for (const Case& c : cases) {
        // Drops requests left from the previous row, so the front of each list belongs to this
        // row's query.
        page().pendingFinds.clear();
        page().pendingCounts.clear();
        // The revision rises with each query, so building it into the text gives a different query
        // per row, the first being "q0".
        window->updateFindQuery("q" + std::to_string(find().revision));
        if (c.countFirst) {
            answerCount(c.count);
            answerFind(c.found);
        } else {
            answerFind(c.found);
            answerCount(c.count);
        }
        EXPECT_EQ(find().currentMatchIndex, c.index) << c.countFirst << c.count << c.found;
        EXPECT_EQ(find().totalMatches, c.total) << c.countFirst << c.count << c.found;
        EXPECT_EQ(find().resultMessage, c.message) << c.countFirst << c.count << c.found;
    }
}

TEST_F(BrowserViewModelNavigationTests, StaleCountsAndStaleSearchAnswersAreDropped)
{
    window->updateFindQuery("a");
    window->updateFindQuery("ab");
    // Two queries leave two searches waiting, oldest first. Once this one is answered, the search
    // for "ab" is at the front.
    answerFind(false); // for "a": would zero the counters and say "No results"
    answerCount(7);    // for "a"
    EXPECT_EQ(find().resultMessage, "");
    EXPECT_EQ(find().totalMatches, 0);
    // Both lists now hold the answers for "ab" alone. These are accepted, giving match 1 of 3.
    answerCount(3);
    answerFind(true);
    EXPECT_EQ(find().totalMatches, 3);
    EXPECT_EQ(find().currentMatchIndex, 1);
    EXPECT_EQ(find().resultMessage, "");
}

TEST_F(BrowserViewModelNavigationTests, ASearchForATabNotInTheWindowSaysNoTab)
{
    const UUID stranger;
    // The registry keeps find state by id even when no tab of the window has that id, so there is
    // a query to run and a place for the message.
    window.registry->updateFindState(stranger, [](FindInPageState& find) { find.query = "x"; });
    window->runFind(stranger, false, true);
    EXPECT_EQ(window->findState(stranger).resultMessage, "No tab");
}

TEST_F(BrowserViewModelNavigationTests, OpeningKeepsTheQueryAndClosesPanelAndPalette)
{
    setCounts(2, 3);
    window.registry->updateFindState(focusedID,
                                     [](FindInPageState& find) { find.resultMessage = "x"; });
    // Opened in this order, the panel and the palette are both showing, as the two assertions
    // confirm, so one call has to close both.
    window->applyFocusTarget(BrowserFocusTarget::panel(BrowserPanel::settings));
    window->applyFocusTarget(BrowserFocusTarget::commandPalette());
    ASSERT_TRUE(window->activePanel());
    ASSERT_TRUE(window->isCommandPalettePresented());

    window->openFindInPage();

    EXPECT_EQ(find().query, "ab");
    // The position is kept along with the query; the old message is the part that goes.
    EXPECT_EQ(find().currentMatchIndex, 2);
    EXPECT_EQ(find().resultMessage, "");
    EXPECT_FALSE(window->activePanel());
    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_EQ(window->statusMessage(), "Find in page");
}

TEST_F(BrowserViewModelNavigationTests, ClosingABackgroundTabsBarResetsItAndMovesNoFocus)
{
    // Each of these values differs from the default, so the comparison with a fresh
    // FindInPageState below proves a full reset, revision included.
    window.registry->updateFindState(backgroundID, [](FindInPageState& find) {
        find.isPresented = true;
        find.query = "x";
        find.revision = 4;
    });
    // The generation rises when focus is to be moved back to the page. Closing a bar in the other
    // pane must leave it as it is.
    const auto generation = window->focusRestorationGeneration();
    window->closeFindInPage(backgroundID);
    EXPECT_EQ(window->findState(backgroundID), FindInPageState{});
    EXPECT_EQ(window->focusRestorationGeneration(), generation);
    EXPECT_TRUE(window.engine(backgroundID)->wasCalled("finishFind"));

    setCounts(1, 2);
    // With no argument the focused tab's bar is closed, and there the generation does rise.
    window->closeFindInPage();
    EXPECT_EQ(find().revision, 0);
    EXPECT_GT(window->focusRestorationGeneration(), generation);
}

TEST_F(BrowserViewModelNavigationTests, FocusingThePageOverAPresentedBarRemovesTheHighlight)
{
    // Opens the bar, without which moving focus to the page would have no highlight to remove.
    setCounts(1, 2);
    window->applyFocusTarget(BrowserFocusTarget::page());
    EXPECT_FALSE(find().isPresented);
    EXPECT_TRUE(page().wasCalled("finishFind"));
}

// The page shows no highlight of a search the bar no longer holds: after the query is
// cleared, and after the bar is closed and opened again empty.
TEST_F(BrowserViewModelNavigationTests, AnEmptyBarLeavesNoHighlightOnThePage)
{
    using Step = std::function<void(BrowserViewModel&)>;
    // Three ways to end with an open bar and nothing to search for. The last relies on closing to
    // reset the query, so that reopening finds it empty.
    const std::pair<const char*, Step> paths[] = {
        {"query cleared", [](BrowserViewModel& w) { w.updateFindQuery(""); }},
        {"query of spaces", [](BrowserViewModel& w) { w.updateFindQuery("   "); }},
        {"closed and opened again", [](BrowserViewModel& w) {
             w.closeFindInPage();
             w.openFindInPage();
         }},
    };
    for (const auto& [name, step] : paths) {
        SCOPED_TRACE(name);
        window->openFindInPage();
        window->updateFindQuery("ab");
        answerCount(2);
        answerFind(true);
        // Forgets the calls made while setting up, so that what is found below comes from the step
        // itself.
        page().calls.clear();
        step(*window);
        const auto& calls = page().calls;
        // Looks backwards for the last call that sets or removes a highlight. The space in "find "
        // matches "find next ab" but not "finishFind". The last one matters because a search sent
        // after finishFind would bring the highlight back.
        const auto lastSearch = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) {
            return c == "finishFind" || c.rfind("find ", 0) == 0;
        });
        ASSERT_NE(lastSearch, calls.rend()) << "the page was told nothing";
        EXPECT_EQ(*lastSearch, "finishFind");
        EXPECT_TRUE(find().isPresented);
        // Closing resets the tab's find state, so the next path starts clean.
        window->closeFindInPage();
    }
}

TEST(BrowserViewModelNavigation, AnAnswerAfterTheWindowIsGoneIsDropped)
{
    auto window = std::make_unique<WindowHarness>(WindowHarnessOptions{.withLibrary = false});
    const UUID tabID = window->focusedTab().id;
    (*window)->updateFindQuery("ab");
    FakeBrowserEngine* page = window->engine(tabID);
    // The completions are copied out, and the registry is held below, so that both can still be
    // used once the model is destroyed.
    auto find = page->pendingFinds.front().completion;
    auto count = page->pendingCounts.front().completion;
    std::shared_ptr<TabRegistry> registry = window->registry;
    window->model.reset();
    // A living window would take these in turn: "No results" first, then 5 matches. Zero matches
    // and an empty message show that neither was taken.
    find(false);
    count(5);
    EXPECT_EQ(registry->findState(tabID).totalMatches, 0);
    EXPECT_EQ(registry->findState(tabID).resultMessage, "");
}
