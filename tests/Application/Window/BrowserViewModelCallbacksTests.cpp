/*
 * Feeds a browser window's view model the changes a page would report and checks what they do to
 * the window's tabs, the history store, the saved session, the agent endpoint and the status line.
 * Engine reports are made on a fake engine and reach the view model through the registry once the
 * harness has settled; other tests call the view model's methods directly and read the outcome at
 * once. Window state and history are read back separately, because a change can belong in one and
 * not the other. Visits are looked up by the exact text of the address, so each test picks its
 * addresses to keep its counts apart.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Takes the parsed value without a check, so pass only text that parses as a URL.
URL address(const std::string& text)
{
    return URL::parse(text).value();
}

// Two panes of two tabs, the first focused, saving itself, with a real history store.
class BrowserViewModelCallbacksTests : public ::testing::Test {
protected:
    // Must stay declared before window and focusedID: members are initialised in declaration order
    // and both read it. It keeps the starting layout, so tests can take tab ids from it after the
    // window has moved on.
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window{{.windowState = state, .persistsSession = true}};
    // Fixed when the fixture is built. It goes on naming the first tab of the first pane even
    // after the focus moves or that tab leaves the window.
    UUID focusedID = state.groups[0].tabs[0].id;

    // Looks the engine up on each call and dereferences it unchecked, so the registry must still
    // hold an engine for the tab.
    FakeBrowserEngine& page() { return *window.engine(focusedID); }
    // Reports through the registry's deferred delivery.
    void report(const std::function<void(Tab&)>& mutation)
    {
        page().report(mutation);
        // Without settling, the change would still be waiting in the registry and the expectations
        // would read the old state. It also keeps two reports in a row apart, so a load's start
        // and its finish arrive as separate changes.
        window.settle();
    }
    std::string historyTitle(const std::string& text)
    {
        for (const HistoryRecord& record : window.dataStore->history()->recentHistory(100)) {
            if (record.url.absoluteString() == text) {
                return record.title;
            }
        }
        // A text no page uses as its title, so a missing record can't be mistaken for one with an
        // empty title.
        return "(not recorded)";
    }
    // Gives 0 when there is no record, so "never visited" can be compared as a plain number. The
    // text must match exactly: a query or a different path is another address.
    int visits(const std::string& text)
    {
        for (const HistoryRecord& record : window.dataStore->history()->recentHistory(100)) {
            if (record.url.absoluteString() == text) {
                return record.visitCount;
            }
        }
        return 0;
    }
    // Reads the window's copy of the tab, not the engine's. It is empty once the tab has left the
    // window, so callers that dereference it must know the tab is still there.
    std::optional<Tab> stored(const UUID& id)
    {
        for (const Tab& tab : window->windowState().allTabs()) {
            if (tab.id == id) {
                return tab;
            }
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(BrowserViewModelCallbacksTests, OnlyAnAddressChangeDropsElementReferences)
{
    report([](Tab& tab) { tab.title = "Renamed"; });
    // The title below did arrive, so the empty list means the change was judged harmless to
    // references, not that it was lost.
    EXPECT_TRUE(window.agentEndpoint->invalidatedTabs.empty());
    EXPECT_EQ(stored(focusedID)->title, "Renamed");

    report([](Tab& tab) { tab.url = address("https://other.test/"); });
    EXPECT_EQ(window.agentEndpoint->invalidatedTabs.size(), 1u);
    // Losing the address counts as a change of address too: the count goes from 1 to 2 although
    // the tab now has none.
    report([](Tab& tab) { tab.url.reset(); });
    EXPECT_EQ(window.agentEndpoint->invalidatedTabs.size(), 2u);
}

TEST(BrowserViewModelCallbacks, PinAndDiscardFlagsStayTheWindows)
{
    BrowserWindowState flagged = WindowHarness::windowWithGroups(1, 1);
    flagged.groups[0].tabs[0].isPinned = true;
    flagged.groups[0].tabs[0].isDiscarded = true;
    WindowHarness window{{.windowState = flagged, .withLibrary = false}};
    // A copy with both flags turned off. Had the window taken the reported tab whole, pin and
    // discard would be lost; the new title proves that the rest of the report was accepted.
    Tab reported = window.focusedTab();
    reported.title = "Page";
    reported.isPinned = false;
    reported.isDiscarded = false;
    window->tabControllerDidChange(reported);
    EXPECT_TRUE(window.focusedTab().isPinned);
    EXPECT_TRUE(window.focusedTab().isDiscarded);
    EXPECT_EQ(window.focusedTab().title, "Page");
}

TEST_F(BrowserViewModelCallbacksTests, AVisitIsRecordedOncePerFinishedLoad)
{
    const int savesBefore = window.sessionStore->saveCount;
    report([](Tab& tab) {
        tab.url = address("https://site.test/");
        tab.isLoading = true;
    });
    // The address is known by now, but nothing is recorded until isLoading falls.
    EXPECT_EQ(visits("https://site.test/"), 0);
    report([](Tab& tab) { tab.isLoading = false; });
    EXPECT_EQ(visits("https://site.test/"), 1);
    // A chatty page: title and icon again after the load.
    report([](Tab& tab) { tab.title = "Site"; });
    report([](Tab& tab) { tab.faviconURL = address("https://site.test/icon.png"); });
    EXPECT_EQ(visits("https://site.test/"), 1);
    EXPECT_EQ(stored(focusedID)->title, "Site");
    // Four reports have been made since the baseline: start, finish, title and icon. The bound is
    // a minimum, so extra saves don't fail the test.
    EXPECT_GE(window.sessionStore->saveCount, savesBefore + 4);
    // Reloading the same address is another visit.
    report([](Tab& tab) { tab.isLoading = true; });
    // The address never changes here; isLoading rising and falling again is what brings the count
    // from 1 to 2.
    report([](Tab& tab) { tab.isLoading = false; });
    EXPECT_EQ(visits("https://site.test/"), 2);
}

// A load that ends back on the page it left (it became a download, or was stopped or
// replaced) is no visit of that page; a load that lands is one, wherever it started.
TEST_F(BrowserViewModelCallbacksTests, ALoadThatEndsBackOnThePageItLeftIsNoVisit)
{
    struct Case {
        const char* name;
        const char* loading;  // what the tab reads while the load goes on
        const char* endsOn;   // what it reads once the load is over
        int pageVisits;       // of https://site.test/ afterwards
    };
    // The first four cases end on the same address with the same flags. Only what the tab read
    // during the load tells them apart: the reload stayed on the page's own address and counts,
    // the other three read something else and came back.
    const Case cases[] = {
        {"a download from a link", "https://site.test/file.zip", "https://site.test/", 1},
        {"a download from another site", "https://files.test/a.bin", "https://site.test/", 1},
        {"a page redirecting to a download and back", "https://site.test/?go", "https://site.test/", 1},
        {"a reload", "https://site.test/", "https://site.test/", 2},
        {"a link to another page", "https://site.test/next", "https://site.test/next", 1},
    };
    for (const Case& c : cases) {
        // A new window and store for each case, so each count starts at 0 and no visit carries
        // over from the case before.
        WindowHarness fresh{{.windowState = WindowHarness::windowWithGroups(1, 1), .persistsSession = true}};
        const UUID id = fresh.focusedTab().id;
        // These two do the work of the fixture's report() and visits(), but on this round's window
        // instead of the fixture's.
        const auto send = [&](const std::function<void(Tab&)>& mutation) {
            fresh.engine(id)->report(mutation);
            fresh.settle();
        };
        const auto count = [&] {
            for (const HistoryRecord& record : fresh.dataStore->history()->recentHistory(100)) {
                if (record.url.absoluteString() == "https://site.test/") {
                    return record.visitCount;
                }
            }
            return 0;
        };
        // An ordinary first load, which gives the page the one visit that pageVisits already
        // includes.
        send([](Tab& tab) {
            tab.url = address("https://site.test/");
            tab.isLoading = true;
        });
        send([](Tab& tab) { tab.isLoading = false; });
        // Stops here on failure, since the later counts mean nothing unless the page starts with
        // exactly one visit.
        ASSERT_EQ(count(), 1) << c.name;
        send([&](Tab& tab) {
            tab.url = address(c.loading);
            tab.isLoading = true;
        });
        // For the link download the tab reads file.zip while loading, then the page again with
        // loading over: the count stays 1. For the reload it reads the page both times: 2. The
        // last case ends on /next, and as count() looks only at the first page, that one stays at
        // 1.
        send([&](Tab& tab) {
            tab.url = address(c.endsOn);
            tab.isLoading = false;
        });
        EXPECT_EQ(count(), c.pageVisits) << c.name;
        // The page's title arriving again afterwards counts nothing either.
        send([](Tab& tab) { tab.title = "Site again"; });
        EXPECT_EQ(count(), c.pageVisits) << c.name;
    }
}

TEST_F(BrowserViewModelCallbacksTests, ATitleArrivingAfterTheLoadRenamesItsVisitWithoutCountingAnother)
{
    // The load finishes while the tab still shows the host; the page sets its title later.
    report([](Tab& tab) {
        tab.url = address("http://127.0.0.1:8000/late.html");
        tab.title = "127.0.0.1";
        tab.isLoading = true;
    });
    report([](Tab& tab) { tab.isLoading = false; });
    // The record takes whatever title the tab has when the load finishes, here still the host.
    EXPECT_EQ(historyTitle("http://127.0.0.1:8000/late.html"), "127.0.0.1");
    report([](Tab& tab) { tab.title = "Late Title"; });
    EXPECT_EQ(historyTitle("http://127.0.0.1:8000/late.html"), "Late Title");
    EXPECT_EQ(visits("http://127.0.0.1:8000/late.html"), 1);
    // This asks the view model, not the store: its own list has to follow the rename as well.
    EXPECT_EQ(window->recentHistory().front().title, "Late Title") << "the lists show it";
    // The rename isn't a one-time allowance; while the tab stays on the page, a later title
    // replaces the earlier one.
    report([](Tab& tab) { tab.title = "Changed Again"; });
    EXPECT_EQ(historyTitle("http://127.0.0.1:8000/late.html"), "Changed Again");
    EXPECT_EQ(visits("http://127.0.0.1:8000/late.html"), 1);

    // A page whose title is there when the load finishes.
    report([](Tab& tab) {
        tab.url = address("http://127.0.0.1:8000/titled.html");
        tab.isLoading = true;
    });
    // Title and finish come in one report. Until then the tab still carried "Changed Again", so
    // the visit has to be recorded with the title from this very report.
    report([](Tab& tab) {
        tab.title = "At Load";
        tab.isLoading = false;
    });
    EXPECT_EQ(historyTitle("http://127.0.0.1:8000/titled.html"), "At Load");
    EXPECT_EQ(visits("http://127.0.0.1:8000/titled.html"), 1);
    // A title belongs to the address the tab is on, so the new page's title must not reach the
    // earlier record.
    EXPECT_EQ(historyTitle("http://127.0.0.1:8000/late.html"), "Changed Again") << "the old page keeps its own";
}

TEST_F(BrowserViewModelCallbacksTests, ALoadThatEndsInAnErrorPageOrACrashIsNoVisit)
{
    const std::string failing = "http://127.0.0.1:9/refused";
    report([&](Tab& tab) {
        tab.url = address(failing);
        tab.title = "127.0.0.1";
        tab.securityState = SecurityState::local;
        tab.isLoading = true;
    });
    // The failure, then the error page's own finish at the failed address.
    report([](Tab& tab) {
        // isLoading falls here just as it does after a good load, and the address stays the same.
        // Only the title and the warning state in the same report set the failure apart.
        tab.isLoading = false;
        tab.title = "Can\u2019t Open Page";
        tab.securityState = SecurityState::warning;
    });
    // The error page now starts and ends a load at the failed address, which looks like a reload.
    // The security state isn't touched again, so it is still the warning from the report before.
    report([](Tab& tab) { tab.isLoading = true; });
    report([](Tab& tab) {
        tab.isLoading = false;
        // A plain apostrophe here, a typographic one in the first failure title: the two texts
        // differ, so matching one exact title would not cover both.
        tab.title = "Can't Open Page";
    });
    EXPECT_EQ(visits(failing), 0);
    EXPECT_EQ(stored(focusedID)->url, address(failing)) << "the tab still names what failed";

    // A page that loaded, then crashed: one visit, which keeps the page's own title.
    report([](Tab& tab) {
        tab.url = address("https://site.test/");
        tab.title = "Site";
        // Clears the warning left by the failed page, so this load can count as a visit.
        tab.securityState = SecurityState::secure;
        tab.isLoading = true;
    });
    report([](Tab& tab) { tab.isLoading = false; });
    // A later title normally renames the visit. This one comes with the warning state, so it
    // describes the crash and the record keeps "Site".
    report([](Tab& tab) {
        tab.title = "Page crashed";
        tab.securityState = SecurityState::warning;
    });
    EXPECT_EQ(visits("https://site.test/"), 1);
    EXPECT_EQ(historyTitle("https://site.test/"), "Site");
}

TEST_F(BrowserViewModelCallbacksTests, ATabMovedInFromAnotherWindowIsNoNewVisit)
{
    report([](Tab& tab) {
        tab.url = address("https://site.test/");
        tab.isLoading = true;
    });
    report([](Tab& tab) {
        tab.title = "Site";
        tab.isLoading = false;
    });
    ASSERT_EQ(visits("https://site.test/"), 1);

    // The same tab, with its engine, arrives in a second window over the same library.
    Tab moved = *stored(focusedID);
    // The copy above has to be taken first: once the tab is extracted, stored() no longer finds it
    // in this window.
    window->extractTabForMove(focusedID);
    // Sharing the registry lets the second window find the tab's engine; sharing the library
    // stores means a second visit would show up in the very record checked below.
    WindowHarness other{{.windowState = WindowHarness::windowWithGroups(1, 1),
                         .tabRegistry = window.registry,
                         .customize = [&](BrowserViewModel::Parameters& parameters) {
                             parameters.libraryStores = window.dataStore->libraryStores();
                         }}};
    other->insertDetachedTab(moved, std::nullopt, std::nullopt);
    // The second window never saw this tab load, so its first report is an unfamiliar address that
    // isn't loading. That must not be taken for a finished load.
    other->tabControllerDidChange(moved);
    moved.title = "Site, again";
    // The title still reaches the existing record, although another window recorded the visit.
    other->tabControllerDidChange(moved);
    // Kept in a local, because begin(), end() and the iterator found must all belong to the same
    // container.
    auto history = window.dataStore->history()->recentHistory(100);
    const auto record = std::find_if(history.begin(), history.end(), [](const HistoryRecord& r) {
        return r.url.absoluteString() == "https://site.test/";
    });
    ASSERT_NE(record, history.end());
    EXPECT_EQ(record->visitCount, 1);
    EXPECT_EQ(record->title, "Site, again");
}

TEST_F(BrowserViewModelCallbacksTests, OnlyWebAndFileSchemesEnterHistory)
{
    struct Case {
        std::string address;
        std::string stored; // how the store keeps it when recorded
        bool recorded;
    };
    // The scheme alone decides: the blob address contains https and still stays out. The capitals
    // case shows that the scheme is compared without regard to case, while the store keeps the
    // text as it was given.
    const Case cases[] = {
        {"about:blank", "about:blank", false},
        {"data:text/plain,hi", "data:text/plain,hi", false},
        {"blob:https://x.test/1", "blob:https://x.test/1", false},
        {"tavrin://settings", "tavrin://settings", false},
        {"HTTPS://caps.test/", "HTTPS://caps.test/", true},
        {"file:///tmp/page.html", "file:///tmp/page.html", true},
    };
    for (const Case& c : cases) {
        report([&](Tab& tab) {
            tab.url = address(c.address);
            // No start of a load is reported in this loop. A new address that arrives with loading
            // already over is enough for a record.
            tab.isLoading = false;
        });
        EXPECT_EQ(visits(c.stored) > 0, c.recorded) << c.address;
    }
}

TEST(BrowserViewModelCallbacks, APrivateWindowSavesButNeverRecords)
{
    WindowHarness window{{.isPrivate = true, .persistsSession = true}};
    const UUID tabID = window.focusedTab().id;
    const int saves = window.sessionStore->saveCount;
    window.engine(tabID)->report([](Tab& tab) { tab.url = address("https://private.test/"); });
    window.settle();
    // Saving went on, so the window did take the report in. Without this check, the empty history
    // could simply mean that nothing had arrived.
    EXPECT_GT(window.sessionStore->saveCount, saves);
    EXPECT_TRUE(window.dataStore->history()->recentHistory(10).empty());
}

TEST_F(BrowserViewModelCallbacksTests, AChangeForATabThatLeftOnlyDropsReferences)
{
    // Engine and tab are taken while the tab is still in the window; the copy then plays a late
    // report for a tab that has left.
    FakeBrowserEngine& engine = page();
    Tab left = engine.tab();
    window->extractTabForMove(focusedID);
    // Both baselines are taken after the extraction, so that changes or saves made by the move
    // itself aren't blamed on the late report. The state is a copy, not a view of the live one.
    const int saves = window.sessionStore->saveCount;
    const auto before = window->windowState();
    left.url = address("https://elsewhere.test/");
    window->tabControllerDidChange(left);
    EXPECT_EQ(window->windowState(), before);
    EXPECT_EQ(window.sessionStore->saveCount, saves);
    EXPECT_EQ(visits("https://elsewhere.test/"), 0);
    // Compares the whole list: exactly one entry, for this tab. The extraction before it must
    // therefore not have added one.
    EXPECT_EQ(window.agentEndpoint->invalidatedTabs, std::vector<UUID>{focusedID});
}

TEST_F(BrowserViewModelCallbacksTests, APopupFromAnUnfocusedPaneOpensInTheFocusedGroup)
{
    const auto config = std::make_shared<PopupConfiguration>();
    const auto generation = window->focusRestorationGeneration();
    // The request carries no opener, so its place comes from the window's focus: first pane, right
    // after the active tab at index 0, which is index 1.
    auto popup = window->tabControllerDidRequestPopup(address("https://pop.test/a"), config);
    ASSERT_NE(popup, nullptr);
    const auto& focusedGroup = window->windowState().groups[0];
    EXPECT_EQ(window->windowState().focusedGroupIndex, 0);
    // The title is the host of the requested address, while the tab's own address stays empty
    // until the page reports one.
    EXPECT_EQ(focusedGroup.tabs[1].title, "pop.test");
    EXPECT_FALSE(focusedGroup.tabs[1].url);
    EXPECT_EQ(window.focusedTab().id, focusedGroup.tabs[1].id);
    // The engine handed back to the page must be the one registered for the new tab, or the
    // popup's content would run outside the tab that shows it.
    EXPECT_EQ(window.engine(focusedGroup.tabs[1].id), popup.get());
    EXPECT_GT(window->focusRestorationGeneration(), generation);

    window->tabControllerDidRequestPopup(std::nullopt, config);
    EXPECT_EQ(window.focusedTab().title, "New Tab");
}

// What a page opens (a popup, with or without an address, or a new tab it asks for) goes
// right after the tab that opened it, never to the end of the group.
TEST(BrowserViewModelPageOpenedTabs, ATabOpenedByAPageStandsRightAfterItsOpener)
{
    using Open = std::function<void(BrowserViewModel&)>;
    // Captured by reference in the table below, so it has to outlive the loop that calls those
    // entries.
    const auto config = std::make_shared<PopupConfiguration>();
    const std::pair<const char*, Open> paths[] = {
        {"popup", [&](BrowserViewModel& w) {
             w.tabControllerDidRequestPopup(address("https://pop.test/"), config);
         }},
        {"popup without an address",
         [&](BrowserViewModel& w) { w.tabControllerDidRequestPopup(std::nullopt, config); }},
        {"new tab asked by the page",
         [&](BrowserViewModel& w) { w.tabControllerDidRequestNewTab(address("https://n.test/")); }},
    };
    struct Case {
        const char* name;
        // Both numbers are positions in the first pane. The new tab is expected at opener + 1: an
        // opener at 2 puts it at 3, and the last of four, at 3, puts it at 4.
        std::size_t opener;
        bool pinnedOpener;
        std::size_t expected;
    };
    const Case cases[] = {
        {"first of four", 0, false, 1},
        {"third of four", 2, false, 3},
        {"last of four", 3, false, 4},
        {"a pinned opener: after the pinned tabs", 0, true, 1},
    };
    for (const auto& [pathName, open] : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pathName) + " / " + c.name);
            BrowserWindowState state = WindowHarness::windowWithGroups(2, 4);
            // Cut to a single tab, so a tab that lands in the wrong pane shows at once as a second
            // one there.
            state.groups[1].tabs.resize(1);
            if (c.pinnedOpener) {
                state.groups[0].tabs[c.opener].isPinned = true;
            }
            const UUID opener = state.groups[0].tabs[c.opener].id;
            // The requests don't name their opener; making the tab active in the focused pane is
            // what makes it the opener.
            state.groups[0].activeTabID = opener;
            WindowHarness window{{.windowState = state, .withLibrary = false}};
            window.settle();
            open(*window);
            window.settle();
            const TabGroup& group = window->windowState().groups[0];
            // Four tabs plus the new one. This has to stop the test on failure, because the last
            // case reads index 4 next.
            ASSERT_EQ(group.tabs.size(), 5u);
            EXPECT_EQ(group.tabs[c.expected].id, window.focusedTab().id) << "the new tab";
            // The new tab goes in behind the opener, so the opener's own position must not shift.
            EXPECT_EQ(group.tabs[c.opener].id, opener);
            EXPECT_EQ(window->windowState().groups[1].tabs.size(), 1u);
        }
    }
}

TEST_F(BrowserViewModelCallbacksTests, PagesOpenAtMostTwentyTabsInTenSeconds)
{
    const auto config = std::make_shared<PopupConfiguration>();
    const std::size_t before = window->windowState().allTabs().size();
    int opened = 0;
    for (int i = 0; i < 25; ++i) {
        // A refused popup comes back as null, so counting the non-null results counts the tabs
        // that opened: 20 of 25.
        opened +=
            window->tabControllerDidRequestPopup(address("https://spam.test/"), config) ? 1 : 0;
    }
    EXPECT_EQ(opened, 20);
    EXPECT_EQ(window->windowState().allTabs().size(), before + 20);
    EXPECT_EQ(window->statusMessage(), "Blocked tabs opened by a page");

    // The clock isn't moved during the loop, so the 20 openings share one reading. One step past
    // ten seconds therefore frees the whole allowance.
    window.clock->advance(10.5);
    EXPECT_NE(window->tabControllerDidRequestPopup(address("https://spam.test/"), config), nullptr);
}

TEST_F(BrowserViewModelCallbacksTests, TheTwentyFirstNewTabRequestOpensNothing)
{
    // New tab requests have the same limit of 20: numbers 0 to 19 open and take the focus one
    // after another, which leaves /19 in front.
    for (int i = 0; i < 20; ++i) {
        window->tabControllerDidRequestNewTab(address("https://n.test/" + std::to_string(i)));
    }
    EXPECT_EQ(window.focusedTab().url->absoluteString(), "https://n.test/19");
    const std::size_t count = window->windowState().allTabs().size();
    window->tabControllerDidRequestNewTab(address("https://n.test/blocked"));
    // The refusal is read from the tab count and the status line, as this test has no returned
    // engine to look at.
    EXPECT_EQ(window->windowState().allTabs().size(), count);
    EXPECT_EQ(window->statusMessage(), "Blocked tabs opened by a page");
}

TEST_F(BrowserViewModelCallbacksTests, ExternalLinksReportByStatusAndACardWhenUnopened)
{
    // The flag tells whether the link was opened. Success gives a passing status message and no
    // activity event.
    window->tabControllerDidRouteExternalURL(address("mailto:a@b.test"), true);
    EXPECT_EQ(window->statusMessage(), "Opened external link");
    EXPECT_TRUE(window->agentActivityEvents().empty());

    // A link that couldn't be opened gives both a status message and a card; the card carries the
    // address as its message.
    window->tabControllerDidRouteExternalURL(address("zoommtg://join"), false);
    ASSERT_EQ(window->agentActivityEvents().size(), 1u);
    const BrowserAgentActivityEvent& card = window->agentActivityEvents()[0];
    EXPECT_EQ(card.title, "External link failed");
    EXPECT_EQ(card.visibility, BrowserAgentActivityVisibility::card);
    EXPECT_EQ(card.message, "zoommtg://join");
    EXPECT_EQ(card.detail, "No application on this computer opens this kind of link.");
    ASSERT_EQ(card.suggestedActions.size(), 1u);
    EXPECT_EQ(card.suggestedActions[0].systemImage, "doc.on.doc");
    // The card must also become the current event, not just an entry in the list.
    EXPECT_EQ(window->currentAgentActivityEvent(), card);
    EXPECT_EQ(window->statusMessage(), "External link failed");
}

// A page that asks the person ("Leave this page?") from a tab behind another, as in a
// group close, is shown in its pane while it asks; the keyboard stays in the pane the
// person uses, and a tab already shown changes nothing.
TEST_F(BrowserViewModelCallbacksTests, APageThatAsksThePersonIsShownInItsPane)
{
    struct Case {
        const char* what;
        std::size_t group;
        std::size_t tab;
    };
    // Group and tab are positions in the starting layout, where each pane shows its tab 0. The
    // first two cases have to change what a pane shows, the last two must leave everything as it
    // is.
    const Case cases[] = {
        {"behind the focused tab", 0, 1},
        {"behind the tab of the other pane", 1, 1},
        {"already shown in the other pane", 1, 0},
        {"the focused tab", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one window, and the first one leaves tab 1 in front, so each round puts
        // both panes back on their first tab. The focus is set after each selection, so the start
        // doesn't depend on whether selecting a tab moves it.
        window->selectLocal(focusedID, false);
        window->focusGroup(0);
        const UUID otherShown = state.groups[1].tabs[0].id;
        window->selectLocal(otherShown, false);
        window->focusGroup(0);
        window.settle();
        ASSERT_EQ(window->focusedTab()->id, focusedID);

        const Tab& asking = state.groups[c.group].tabs[c.tab];
        // The result isn't needed. The call comes before the engine lookup because a tab behind
        // another may not have an engine yet.
        window->controller(asking);
        FakeBrowserEngine* engine = window.engine(asking.id);
        ASSERT_NE(engine, nullptr);
        // The callback must be set before it is called on the next line; the test plays the
        // engine's part by calling it directly.
        ASSERT_TRUE(engine->callbacks.onAsksPerson);
        engine->callbacks.onAsksPerson(asking.id);
        window.settle();

        const BrowserWindowState& now = window->windowState();
        EXPECT_EQ(now.groups[c.group].activeTab()->id, asking.id) << "not shown in its pane";
        EXPECT_EQ(now.clampedFocusedGroupIndex(), 0) << "the keyboard moved to another pane";
        // With two panes, 1 - group is the other one, which must keep its tab. For group 1, tab 1,
        // the second pane now shows the asking tab, while the first still shows focusedID and
        // keeps the keyboard.
        EXPECT_EQ(now.groups[1 - c.group].activeTab()->id,
                  c.group == 0 ? otherShown : focusedID);
    }
}
