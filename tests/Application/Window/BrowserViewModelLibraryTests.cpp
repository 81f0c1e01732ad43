/*
 * Drives a browser window's view model against bookmark, history, credential, download and
 * ad-block exemption stores, and checks what the window then shows and says. A WindowHarness
 * builds the model with fakes around it; rows go straight into the stores, and opening a panel
 * makes the window read them, so seeding has to come first. After that a test acts on the model
 * and compares its lists and status message with the stores, the fake engine, the clipboard or the
 * system opener. Failure cases switch the stores to failing after the seeding, or build the window
 * with no library.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Dereferences the parse result unchecked, so the text must be an address that parses.
URL url(const std::string& text)
{
    return *URL::parse(text);
}

// Builds one group holding one tab. The flag marks the window state alone; the harness has its own
// isPrivate option, and the tests of private windows set both.
BrowserWindowState windowAt(const std::string& address, bool isPrivate = false)
{
    BrowserWindowState state(UUID(), {TabGroup({WindowHarness::tab(address)})});
    state.isPrivate = isPrivate;
    return state;
}

// A history lister that counts what the window asks of it.
struct CountingHistoryLister final : HistoryListing {
    // The parameter hides the member of the same name: inside the initializer's parentheses, inner
    // is the parameter, which is moved into the member.
    explicit CountingHistoryLister(std::shared_ptr<HistoryListing> inner) : inner(std::move(inner))
    {
    }
    std::vector<HistoryRecord> recentHistory(int limit) override
    {
        // Counted before forwarding, so a read that throws would count as well.
        ++reads;
        return inner->recentHistory(limit);
    }
    void clearHistory() override { inner->clearHistory(); }
    std::shared_ptr<HistoryListing> inner;
    // Counts calls of recentHistory; clearHistory leaves it alone.
    int reads = 0;
};

// Fills every store of a library with more rows than a reload reads, each list's rows
// a second apart so that the stores' order is known.
void seedLibrary(const LibraryStores& stores, int rows)
{
    // The row number goes into each address and title, so a test can tell which rows came back:
    // 205 rows run from 0 to 204.
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        stores.bookmarkStore->addOrUpdateBookmark(url("https://bookmark" + n + ".test/"),
                                                  "Bookmark " + n, std::nullopt);
        // Visit i happened i seconds after the first one, which makes the last row written the
        // most recent: "Visit 204" out of 205.
        stores.historyRecorder->recordVisit(url("https://visit" + n + ".test/"), "Visit " + n,
                                            Date::fromSecondsSince1970(1'600'000'000 + i));
        stores.credentialStore->upsertCredential(
            PasswordCredential{UUID(), "https://login" + n + ".test", "user" + n,
                               Date::fromSecondsSince1970(1'600'000'000 + i),
                               Date::fromSecondsSince1970(1'600'000'000 + i)});
        // Both dates grow with i, the second staying 100 seconds behind the first in each row, so
        // the highest number is the newest download by either date.
        stores.downloadStore->upsertDownload(
            DownloadItem(UUID(), "file" + n + ".bin", URL::fileURL("/tmp/file" + n + ".bin"),
                         DownloadState::finished, Date::fromSecondsSince1970(1'600'000'000 + i),
                         Date::fromSecondsSince1970(1'600'000'100 + i), std::nullopt, 10, 10,
                         std::nullopt, std::nullopt, std::nullopt));
    }
    // These three domains do not depend on the row count, so the exemption list has three entries
    // however many rows are asked for.
    for (const char* domain : {"one.test", "two.test", "three.test"}) {
        stores.adBlockExemptionStore->addExemption(domain);
    }
}

} // namespace

// --- Reloading the lists

TEST(BrowserViewModelLibraryReload, EachListTakesItsLimitInTheStoresOrder)
{
    WindowHarness window;
    // 205 is five more than the largest limit checked below, 200. With fewer rows than the limit,
    // a full list and a cut one would look the same.
    seedLibrary(window.dataStore->libraryStores(), 205);

    // One panel is opened, yet all five lists are checked: opening any one of them has to refresh
    // the others too.
    window->openPanel(BrowserPanel::bookmarks);

    const LibraryStores stores = window.dataStore->libraryStores();
    // Equality with the store's own answer fixes both the rows and their order. The separate size
    // check is needed because two lists that were both too short would still be equal.
    EXPECT_EQ(window->bookmarks(), stores.bookmarkStore->allBookmarks(200));
    EXPECT_EQ(window->bookmarks().size(), 200u);
    EXPECT_EQ(window->recentHistory(), stores.historyLister->recentHistory(100));
    EXPECT_EQ(window->recentHistory().size(), 100u);
    EXPECT_EQ(window->recentHistory().front().title, "Visit 204") << "most recent first";
    EXPECT_EQ(window->savedCredentials(), stores.credentialStore->allCredentials(200));
    EXPECT_EQ(window->savedCredentials().size(), 200u);
    EXPECT_EQ(window->adBlockExemptions(), stores.adBlockExemptionStore->allExemptions());
    EXPECT_EQ(window->adBlockExemptions().size(), 3u);
    EXPECT_EQ(window->downloads(), stores.downloadStore->allDownloads(200));
    // The size is asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(window->downloads().size(), 200u);
    EXPECT_EQ(window->downloads().front().filename, "file204.bin") << "newest start first";
    EXPECT_EQ(window->statusMessage(), "Bookmarks");
}

TEST(BrowserViewModelLibraryReload, APrivateWindowReadsBookmarksAndCredentialsOnly)
{
    // Filled in by the customize callback while the harness is being built, and kept here so that
    // the reads can be checked at the end.
    std::shared_ptr<CountingHistoryLister> lister;
    WindowHarness window({.windowState = windowAt("https://private.test/", true),
                          .isPrivate = true,
                          .customize = [&](BrowserViewModel::Parameters& parameters) {
                              // Three rows go into each store first, so an empty list below means
                              // that the window did not ask, not that there was nothing to find.
                              seedLibrary(*parameters.libraryStores, 3);
                              lister = std::make_shared<CountingHistoryLister>(
                                  parameters.libraryStores->historyLister);
                              // The wrapper replaces the lister in the model's parameters and
                              // forwards to the one it replaced, so history reads made through
                              // these stores are counted.
                              parameters.libraryStores->historyLister = lister;
                          }});
    // The download arrives as an event from a tab and is in the list before the panel opens, so
    // the reload that follows has to leave it there.
    window->tabControllerDidEmitDownload({DownloadEvent::Started{
        UUID(), "private.bin", URL::fileURL("/tmp/private.bin"), std::nullopt, std::nullopt}});

    window->openPanel(BrowserPanel::bookmarks);

    EXPECT_EQ(window->bookmarks().size(), 3u);
    EXPECT_EQ(window->savedCredentials().size(), 3u);
    EXPECT_TRUE(window->recentHistory().empty());
    EXPECT_TRUE(window->adBlockExemptions().empty());
    EXPECT_EQ(lister->reads, 0) << "a private window never reads the history";
    // With no exemption or download store to ask, the seeded rows of both stay out of the window's
    // lists.
    EXPECT_EQ(window->adBlockExemptionStore(), nullptr);
    EXPECT_EQ(window->downloadStore(), nullptr);
    // One row, not four: the three seeded downloads must not join the window's own.
    ASSERT_EQ(window->downloads().size(), 1u) << "the private window's own download stays";
    EXPECT_EQ(window->downloads().front().filename, "private.bin");
}

TEST(BrowserViewModelLibraryReload, AFailingStoreShowsAnEmptyListWithoutAMessage)
{
    // The throwing library works normally until setFails(true), which lets the seeding and the
    // first reload succeed.
    WindowHarness window({.throwingLibrary = true});
    seedLibrary(window.dataStore->libraryStores(), 3);
    window->openPanel(BrowserPanel::bookmarks);
    // The lists must hold rows at this point, or finding them empty later would prove nothing
    // about the failure.
    ASSERT_EQ(window->bookmarks().size(), 3u);
    ASSERT_EQ(window->downloads().size(), 3u);

    // The second opening reloads with failing stores. Rows from the first reload must go, not
    // linger as if they were current.
    window.throwingLibrary->setFails(true);
    window->openPanel(BrowserPanel::downloads);

    EXPECT_TRUE(window->bookmarks().empty());
    EXPECT_TRUE(window->recentHistory().empty());
    EXPECT_TRUE(window->savedCredentials().empty());
    EXPECT_TRUE(window->adBlockExemptions().empty());
    EXPECT_TRUE(window->downloads().empty());
    // The downloads panel announces itself as "Settings", so a store's error text would show up
    // here as a different message.
    EXPECT_EQ(window->statusMessage(), "Settings") << "only the panel's own title";
}

TEST(BrowserViewModelLibraryReload, TheAutofillOffersAreEmptyAfterAReload)
{
    // The offers come from the saved credentials of the focused tab's form; until the
    // window knows of a form, a reload leaves none.
    WindowHarness window;
    // Two logins are stored, so the empty offers cannot be explained by an empty credential store.
    seedLibrary(window.dataStore->libraryStores(), 2);
    window->openPanel(BrowserPanel::passwords);
    EXPECT_TRUE(window->autofillCandidates().empty());
}

// --- Bookmarks, history and the focused page

TEST(BrowserViewModelLibrary, BookmarkToggleTable)
{
    // An empty stored address means that nothing is bookmarked beforehand. The number of statuses
    // decides how many times the toggle runs.
    struct Case {
        std::string name;
        std::string stored;                // bookmarked before the toggle
        std::string focused;               // the focused page
        std::vector<std::string> statuses; // one toggle per status
        std::size_t bookmarksAfter;
        bool bookmarkedAfter;
    };
    // Addresses are compared exactly: a trailing slash or a capital letter in the path makes
    // another page, so the toggle adds a second bookmark, 1 + 1 = 2. The same address is removed
    // instead, 1 - 1 = 0, and two toggles on an unmarked page go 0, 1, 0.
    const std::vector<Case> cases{
        {"trailing slash", "https://a.test/page", "https://a.test/page/", {"Bookmarked"}, 2, true},
        {"letter case", "https://a.test/page", "https://a.test/Page", {"Bookmarked"}, 2, true},
        {"exact address",
         "https://a.test/page",
         "https://a.test/page",
         {"Bookmark removed"},
         0,
         false},
        {"twice", "", "https://b.test/", {"Bookmarked", "Bookmark removed"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window({.windowState = windowAt(c.focused)});
        if (!c.stored.empty()) {
            window.dataStore->bookmarks()->addOrUpdateBookmark(url(c.stored), "Stored",
                                                               std::nullopt);
            // The row was written behind the window's back; opening the panel makes the window
            // read it before the first toggle.
            window->openPanel(BrowserPanel::bookmarks);
        }
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            window->toggleBookmarkForFocusedTab();
            EXPECT_EQ(window->statusMessage(), c.statuses[i]);
            // Each step reloads the list, and the answer follows it.
            EXPECT_EQ(window->bookmarks(), window.dataStore->bookmarks()->allBookmarks(200));
            // The expected status doubles as the expected state. In the "twice" case that gives
            // true after the first toggle and false after the second.
            EXPECT_EQ(window->isFocusedTabBookmarked(), c.statuses[i] == "Bookmarked");
        }
        EXPECT_EQ(window->bookmarks().size(), c.bookmarksAfter);
        EXPECT_EQ(window->isFocusedTabBookmarked(), c.bookmarkedAfter);
    }
}

TEST(BrowserViewModelLibrary, ABookmarkedPageKeepsItsTitle)
{
    WindowHarness window({.windowState = windowAt("https://titled.test/")});
    const Tab tab = window.focusedTab();
    // The title comes from the page, not from the window state the harness started with. Settling
    // before the toggle lets the report reach the window, so the bookmark can pick it up.
    window.engine(tab.id)->report([](Tab& reported) { reported.title = "A titled page"; });
    window.settle();

    window->toggleBookmarkForFocusedTab();

    ASSERT_EQ(window->bookmarks().size(), 1u);
    EXPECT_EQ(window->bookmarks().front().title, "A titled page");
    EXPECT_EQ(window->bookmarks().front().folder, std::nullopt);
}

TEST(BrowserViewModelLibrary, FailuresAndMissingStoresTable)
{
    // Each row carries its own harness options and action, so one loop covers two kinds of
    // trouble: stores that throw, and a window with no stores at all.
    struct Case {
        std::string name;
        WindowHarnessOptions options;
        std::function<void(BrowserViewModel&)> act;
        std::string status;
    };
    const auto failing = WindowHarnessOptions{.windowState = windowAt("https://fail.test/"),
                                              .throwingLibrary = true};
    const auto noLibrary =
        WindowHarnessOptions{.windowState = windowAt("https://none.test/"), .withLibrary = false};
    // The delete actions capture this record by reference. It is declared before the table so that
    // it outlives them.
    const BookmarkRecord stored{1, url("https://fail.test/"), "Stored", std::nullopt, {}, {}};
    const std::vector<Case> cases{
        {"toggle, store fails", failing,
         [](BrowserViewModel& model) { model.toggleBookmarkForFocusedTab(); },
         "Bookmark failed: store failed"},
        {"delete, store fails", failing,
         [&](BrowserViewModel& model) { model.deleteBookmark(stored); },
         "Bookmark failed: store failed"},
        {"clear history, store fails", failing,
         [](BrowserViewModel& model) { model.clearHistory(); },
         "History clear failed: store failed"},
        {"toggle, no library", noLibrary,
         [](BrowserViewModel& model) { model.toggleBookmarkForFocusedTab(); },
         "Bookmarks unavailable: the library database is not open"},
        {"toggle again, no library", noLibrary,
         [](BrowserViewModel& model) {
             // The second toggle must get the same answer as the first: a refused toggle leaves
             // nothing behind that would turn the next one into a removal.
             model.toggleBookmarkForFocusedTab();
             model.toggleBookmarkForFocusedTab();
         },
         "Bookmarks unavailable: the library database is not open"},
        {"delete, no library", noLibrary,
         [&](BrowserViewModel& model) { model.deleteBookmark(stored); },
         "Bookmarks unavailable: the library database is not open"},
        {"clear history, no library", noLibrary,
         [](BrowserViewModel& model) { model.clearHistory(); },
         "History unavailable: the library database is not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window(c.options);
        // Without a library there is no data store to fill and no failure switch to set, so those
        // rows go straight to the action.
        if (window.dataStore) {
            window.dataStore->bookmarks()->addOrUpdateBookmark(url("https://fail.test/"), "Stored",
                                                               std::nullopt);
            window.dataStore->history()->recordVisit(url("https://fail.test/"), "Stored",
                                                     Date::fromSecondsSince1970(1'600'000'000));
            // Loads the stored rows into the window while the stores still work; the switch comes
            // last because seeding and loading would fail after it.
            window->openPanel(BrowserPanel::bookmarks);
            window.throwingLibrary->setFails(true);
        }
        // Taken just before the action. A reload from failing stores would empty the lists, so
        // comparing with these copies catches one.
        const auto bookmarksBefore = window->bookmarks();
        const auto historyBefore = window->recentHistory();

        c.act(*window);

        EXPECT_EQ(window->statusMessage(), c.status);
        EXPECT_EQ(window->bookmarks(), bookmarksBefore) << "nothing reloaded";
        EXPECT_EQ(window->recentHistory(), historyBefore);
        if (window.dataStore) {
            // Asks the stores themselves, past the window's copies: the failed action must not
            // have removed the one row each of them holds.
            EXPECT_EQ(window.dataStore->bookmarks()->allBookmarks(10).size(), 1u);
            EXPECT_EQ(window.dataStore->history()->recentHistory(10).size(), 1u);
        }
    }
}

TEST(BrowserViewModelLibrary, DeletingABookmarkAndClearingHistoryReloadTheLists)
{
    WindowHarness window({.windowState = windowAt("https://kept.test/")});
    auto bookmarks = window.dataStore->bookmarks();
    // Keeps the record the store handed back, so that the deletion below names a row that really
    // exists.
    const BookmarkRecord gone =
        bookmarks->addOrUpdateBookmark(url("https://gone.test/"), "Gone", std::nullopt);
    bookmarks->addOrUpdateBookmark(url("https://kept.test/"), "Kept", std::nullopt);
    window.dataStore->history()->recordVisit(url("https://visited.test/"), "Visited",
                                             Date::fromSecondsSince1970(1'600'000'000));
    window->openPanel(BrowserPanel::bookmarks);
    ASSERT_EQ(window->bookmarks().size(), 2u);
    ASSERT_EQ(window->recentHistory().size(), 1u);
    const Tab tab = window.focusedTab();
    // Gives the tab a way back before history is cleared, otherwise the last check would have
    // nothing to lose.
    window.engine(tab.id)->report([](Tab& reported) { reported.canGoBack = true; });
    window.settle();

    window->deleteBookmark(gone);
    EXPECT_EQ(window->statusMessage(), "Bookmark removed");
    ASSERT_EQ(window->bookmarks().size(), 1u);
    EXPECT_EQ(window->bookmarks().front().title, "Kept");
    // The deleted row was another page's. The focused tab is at kept.test, so its own bookmark
    // must still be found after the reload.
    EXPECT_TRUE(window->isFocusedTabBookmarked());

    window->clearHistory();
    EXPECT_EQ(window->statusMessage(), "History cleared");
    EXPECT_TRUE(window->recentHistory().empty());
    EXPECT_TRUE(window.dataStore->history()->recentHistory(10).empty());
    EXPECT_TRUE(window.focusedTab().canGoBack) << "the tab's own history stays";
}

// The web engine keeps an icon for every page it drew one for: Clear History makes it
// forget them too, from a normal or a private window (history is shared); a clear that did
// not happen leaves them.
TEST(BrowserViewModelLibrary, ClearingHistoryForgetsThePagesIcons)
{
    // expectedClears is the number of times the profile is told to drop its icons during one
    // clearHistory call.
    struct Case {
        const char* name;
        WindowHarnessOptions options;
        bool fails;
        int expectedClears;
    };
    const Case cases[] = {
        {"a normal window", {.windowState = windowAt("https://a.test/")}, false, 1},
        {"a private window", {.windowState = windowAt("https://a.test/", true), .isPrivate = true}, false, 1},
        {"the library fails",
         {.windowState = windowAt("https://a.test/"), .throwingLibrary = true}, true, 0},
        {"no library", {.windowState = windowAt("https://a.test/"), .withLibrary = false}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window(c.options);
        // The throwing library is touched in the failing row alone, the one whose options ask for
        // it.
        if (c.fails) {
            window.throwingLibrary->setFails(true);
        }
        // The icons may go once the library has cleared its rows and not before: a failing or
        // absent library has to leave the count at 0.
        window->clearHistory();
        EXPECT_EQ(window.profile->clearPageIconsCount, c.expectedClears);
    }
}

TEST(BrowserViewModelLibrary, OpeningABookmarkOrAHistoryRowNavigatesAndClosesThePanel)
{
    WindowHarness window({.windowState = windowAt("https://start.test/")});
    const Tab tab = window.focusedTab();
    // Both records are made by hand and never stored, so opening them has to work from the address
    // they carry, without looking up a row.
    const BookmarkRecord bookmark{1, url("https://bookmarked.test/"), "B", std::nullopt, {}, {}};
    const HistoryRecord visit{1, url("https://visited.test/"), "V", {}, 1};

    window->openPanel(BrowserPanel::bookmarks);
    window->openBookmark(bookmark);
    // The call is looked for on the engine of the tab that was focused at the start: the page
    // loads in place, not in a new tab.
    EXPECT_TRUE(window.engine(tab.id)->wasCalled("navigate https://bookmarked.test/"));
    EXPECT_EQ(window->activePanel(), std::nullopt);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());

    // A different panel is open this time, so closing it cannot depend on the row having come from
    // the bookmarks panel.
    window->openPanel(BrowserPanel::settings);
    window->openHistory(visit);
    EXPECT_TRUE(window.engine(tab.id)->wasCalled("navigate https://visited.test/"));
    EXPECT_EQ(window->activePanel(), std::nullopt);
}

TEST(BrowserViewModelLibrary, PageAddressTable)
{
    // opens is the answer the fake desktop gives. clipboard and opened are the complete expected
    // contents, so an empty list means that nothing was copied or handed over.
    struct Case {
        std::string name;
        std::optional<std::string> address; // none: the tab has not reported one
        std::function<void(BrowserViewModel&)> act;
        bool opens;
        std::string status;
        std::vector<std::string> clipboard;
        std::vector<std::string> opened;
    };
    const auto copy = [](BrowserViewModel& model) { model.copyFocusedTabURL(); };
    const auto open = [](BrowserViewModel& model) { model.openFocusedTabExternally(); };
    const auto toggle = [](BrowserViewModel& model) { model.toggleBookmarkForFocusedTab(); };
    // A refused address still appears under opened, because the desktop was asked and said no.
    // With no address there is nothing to ask about, so both lists stay empty and the status says
    // why.
    const std::vector<Case> cases{
        {"copy",
         "https://copy.test/a?b=1",
         copy,
         true,
         "URL copied",
         {"https://copy.test/a?b=1"},
         {}},
        {"copy without address", std::nullopt, copy, true, "No active page", {}, {}},
        {"open", "https://open.test/", open, true, "Opened externally", {}, {"https://open.test/"}},
        {"open refused",
         "https://open.test/",
         open,
         false,
         "Could not open externally",
         {},
         {"https://open.test/"}},
        {"open without address", std::nullopt, open, true, "No active page", {}, {}},
        {"bookmark without address", std::nullopt, toggle, true, "No page to bookmark", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab = WindowHarness::tab("https://placeholder.test/");
        // Replaces the placeholder, and for the rows without an address removes it, leaving a tab
        // that exists but has no page to name.
        tab.url = c.address ? std::optional(url(*c.address)) : std::nullopt;
        WindowHarness window({.windowState = BrowserWindowState(UUID(), {TabGroup({tab})})});
        // Set before the action, because here the opener answers during the call.
        window.systemOpener->opens = c.opens;

        c.act(*window);

        EXPECT_EQ(window->statusMessage(), c.status);
        EXPECT_EQ(window.clipboard->strings, c.clipboard);
        std::vector<std::string> opened;
        for (const URL& address : window.systemOpener->openedURLs) {
            opened.push_back(address.absoluteString());
        }
        EXPECT_EQ(opened, c.opened);
        // No row ends with a bookmark, not even the toggle, which has no address to store.
        EXPECT_TRUE(window->bookmarks().empty());
    }
}

TEST(BrowserViewModelLibrary, TheExternalOpenStatusWaitsForTheDesktopsAnswer)
{
    WindowHarness window({.windowState = windowAt("https://later.test/")});
    // The opener now keeps its callbacks in pendingAnswers, and the test decides when the desktop
    // replies.
    window.systemOpener->answersLater = true;
    window->openFocusedTabExternally();
    ASSERT_EQ(window.systemOpener->pendingAnswers.size(), 1u);
    EXPECT_NE(window->statusMessage(), "Opened externally");

    // Read just before the answer, so that the answer alone accounts for exactly one more change
    // notice.
    const int changes = window.changeCount;
    window.systemOpener->pendingAnswers.front()(true);
    EXPECT_EQ(window->statusMessage(), "Opened externally");
    EXPECT_EQ(window.changeCount, changes + 1);

    // An answer that arrives after the window is gone changes nothing.
    window->openFocusedTabExternally();
    // The newest callback belongs to the request just made. It is copied out so that it can be
    // called once the model is gone.
    auto late = window.systemOpener->pendingAnswers.back();
    window.model.reset();
    // There is no model left to check, so the test passes when this call returns without touching
    // the destroyed window.
    late(false);
}
