/*
 * Feeds a window's view model with download events and panel operations, then compares the list it
 * shows, the rows in its store and its status line. Small builders at the top make events and
 * stored rows, and the fixture hands events straight to the view model, so their effect can be
 * checked without waiting. The table tests run their cases on one shared window, so each pass
 * clears the list and sets a known state before it acts. Rows written directly to the store reach
 * the list only through a reload, which the tests trigger by opening the downloads panel or by
 * building the window after the rows exist.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Fixed ids let several events in a row address the same download. The parse result is
// dereferenced unchecked while the program starts, so each text must be a valid UUID.
const UUID idA = *UUID::parse("AAAAAAAA-0000-0000-0000-000000000001");
const UUID idB = *UUID::parse("BBBBBBBB-0000-0000-0000-000000000002");
// No test starts a download under this id, so an event carrying it finds no entry in the list.
const UUID unknownID = *UUID::parse("CCCCCCCC-0000-0000-0000-000000000003");

// Equal names give equal URLs, so a test can put source("a") into an event and compare the entry
// with a second call later.
URL source(const std::string& name)
{
    return *URL::parse("https://files.test/" + name);
}

// The destination is only a path under /tmp/downloads; building the event creates no file there.
// Leaving out the size or the source means the event does not know them, which differs from giving
// a size of 0.
DownloadEvent started(const UUID& id, const std::string& name,
                      std::optional<std::int64_t> expected = std::nullopt,
                      std::optional<URL> sourceURL = std::nullopt)
{
    return {DownloadEvent::Started{id, name, URL::fileURL("/tmp/downloads/" + name), expected,
                                   sourceURL}};
}

// Passes its numbers on as they are, so a test can send negative counts, a size of 0 or a speed
// that is not finite and see what the view model makes of them.
DownloadEvent progress(const UUID& id, std::int64_t received,
                       std::optional<std::int64_t> expected = std::nullopt,
                       std::optional<double> speed = std::nullopt)
{
    return {DownloadEvent::Progress{id, received, expected, speed}};
}

// Builds a row whose fields agree with its state: an ended one has an end time five seconds after
// its start and no speed, a running one has a speed of 12.5 and no end time, and only a failed one
// carries the error "lost". Each call makes its own id, so two rows with the same file name remain
// different downloads.
DownloadItem storedItem(const std::string& name, DownloadState state, double startedAt,
                        const std::filesystem::path& folder = "/tmp/downloads",
                        std::optional<ByteBuffer> resumeData = std::nullopt,
                        std::optional<URL> sourceURL = std::nullopt)
{
    const bool ended = state != DownloadState::inProgress;
    // The count is 40 of 100 bytes in whatever state, so a retry that starts over (0) can be told
    // from one that goes on (40).
    return DownloadItem(
        UUID(), name, URL::fileURL(folder / name), state, Date::fromSecondsSince1970(startedAt),
        ended ? std::optional(Date::fromSecondsSince1970(startedAt + 5)) : std::nullopt,
        state == DownloadState::failed ? std::optional<std::string>("lost") : std::nullopt, 40, 100,
        ended ? std::nullopt : std::optional(12.5), sourceURL, resumeData);
}

class BrowserViewModelDownloadsTests : public ::testing::Test {
protected:
    // Calls the view model directly, without the engine's queue in between, so the list can be
    // checked on the next line without settle().
    void emit(const DownloadEvent& event) { window->tabControllerDidEmitDownload(event); }
    std::vector<DownloadItem> stored() const
    {
        // The limit lies far above the few rows a test writes, so the result is the whole store
        // and its size can be compared with the list's.
        return window.dataStore->downloads()->allDownloads(1000);
    }
    std::optional<DownloadItem> listed(const UUID& id) const
    {
        for (const DownloadItem& item : window->downloads()) {
            if (item.id == id) {
                return item;
            }
        }
        return std::nullopt;
    }
    // Every entry of the list is stored exactly as listed.
    void expectEveryEntryWritten() const
    {
        const std::vector<DownloadItem> rows = stored();
        // Looking up the listed ids alone would miss a row left behind in the store; the equal
        // sizes rule that out.
        EXPECT_EQ(rows.size(), window->downloads().size());
        for (const DownloadItem& item : window->downloads()) {
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const DownloadItem& r) { return r.id == item.id; });
            // The fatal check leaves this helper before the end iterator is dereferenced below. It
            // does not end the calling test, which carries on with its next step.
            ASSERT_NE(row, rows.end()) << item.filename;
            EXPECT_EQ(*row, item) << item.filename;
        }
    }

    WindowHarness window;
};

} // namespace

// --- Events

TEST_F(BrowserViewModelDownloadsTests, EventTable)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // NaN fails every ordered comparison, so a plain test for speed < 0 would let it through. That
    // is why it has its own case beside infinity and -1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        std::vector<DownloadEvent> events;
        std::string status; // "": unchanged
        // Runs once, after the last event of the case. A fatal assertion inside it ends only this
        // function, and the loop moves on to the next case.
        std::function<void(const std::vector<DownloadItem>& list)> check;
    };
    // An end event for an id without an entry still sets the status line but adds nothing to the
    // list, while progress without an entry changes neither. A received count may also go down: -7
    // after 30 is stored as 0, not ignored.
    const std::vector<Case> cases{
        {"started twice: one fresh record at the front",
         {started(idA, "a.bin", 100, source("a")), started(idB, "b.bin"), progress(idA, 60),
          started(idA, "again.bin", 0)},
         "Downloading again.bin",
         [](const std::vector<DownloadItem>& list) {
             // The second start of idA replaces its first entry instead of adding a third one. The
             // 60 received bytes, the size of 100 and the source are gone, and the new entry
             // stands ahead of idB, although idB was started after the first idA.
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].id, idA);
             EXPECT_EQ(list[0].filename, "again.bin");
             EXPECT_EQ(list[0].bytesReceived, 0);
             EXPECT_EQ(list[0].bytesExpected, std::nullopt) << "0 is no size";
             EXPECT_EQ(list[0].sourceURL, std::nullopt);
             EXPECT_EQ(list[0].state, DownloadState::inProgress);
             EXPECT_EQ(list[1].id, idB);
         }},
        {"progress before any start",
         {progress(idA, 10, 100, 5.0)},
         "",
         [](const std::vector<DownloadItem>& list) { EXPECT_TRUE(list.empty()); }},
        {"expected size 0 or negative keeps the known one",
         {started(idA, "a.bin", 500), progress(idA, 10, 0), progress(idA, 20, -4)},
         "Downloading a.bin",
         [](const std::vector<DownloadItem>& list) {
             ASSERT_EQ(list.size(), 1u);
             // Neither 0 nor -4 counts as a size, so the 500 from the start event stays.
             EXPECT_EQ(list[0].bytesExpected, 500);
             // A rejected size does not reject the whole event: the counts 10 and then 20 are
             // still taken.
             EXPECT_EQ(list[0].bytesReceived, 20);
             EXPECT_EQ(list[0].state, DownloadState::inProgress);
         }},
        {"progress learns the size and the speed",
         {started(idA, "a.bin"), progress(idA, 10, 900, 2048.0)},
         "Downloading a.bin",
         [](const std::vector<DownloadItem>& list) {
             // The start event gave no size, so the first usable one, 900, fills it in.
             EXPECT_EQ(list[0].bytesExpected, 900);
             EXPECT_EQ(list[0].estimatedBytesPerSecond, 2048.0);
         }},
        {"negative received is 0",
         {started(idA, "a.bin"), progress(idA, 30), progress(idA, -7)},
         "Downloading a.bin",
         [](const std::vector<DownloadItem>& list) { EXPECT_EQ(list[0].bytesReceived, 0); }},
        {"infinite speed is none",
         {started(idA, "a.bin"), progress(idA, 1, {}, 50.0), progress(idA, 2, {}, infinity)},
         "Downloading a.bin",
         [](const std::vector<DownloadItem>& list) {
             // The earlier progress set a speed of 50.0, so finding none here shows that an
             // unusable speed clears the old value instead of leaving it in place.
             EXPECT_EQ(list[0].estimatedBytesPerSecond, std::nullopt);
         }},
        {"NaN speed is none",
         {started(idA, "a.bin"), progress(idA, 1, {}, 50.0), progress(idA, 2, {}, nan)},
         "Downloading a.bin",
         [](const std::vector<DownloadItem>& list) {
             // Same sequence as for infinity: 50.0 first, then a value that must wipe it.
             EXPECT_EQ(list[0].estimatedBytesPerSecond, std::nullopt);
         }},
        {"negative speed is none",
         {started(idA, "a.bin"), progress(idA, 1, {}, 50.0), progress(idA, 2, {}, -1.0)},
         "Downloading a.bin",
         [](const std::vector<DownloadItem>& list) {
             // A negative speed is not clamped to 0 the way a negative byte count is; it becomes
             // no speed at all.
             EXPECT_EQ(list[0].estimatedBytesPerSecond, std::nullopt);
         }},
        {"finished without sizes ends at what it received",
         {started(idA, "a.bin"),
          progress(idA, 1234, {}, 99.0),
          {DownloadEvent::Finished{idA, std::nullopt, std::nullopt}}},
         "Download finished",
         [](const std::vector<DownloadItem>& list) {
             EXPECT_EQ(list[0].state, DownloadState::finished);
             EXPECT_EQ(list[0].bytesReceived, 1234);
             // With no size in the event or the entry, the 1234 bytes received so far become the
             // expected size too, so a finished entry reads as complete.
             EXPECT_EQ(list[0].bytesExpected, 1234);
             // The 99.0 of the last progress is dropped, since an ended transfer has no speed.
             EXPECT_EQ(list[0].estimatedBytesPerSecond, std::nullopt);
             EXPECT_TRUE(list[0].finishedAt.has_value());
             EXPECT_EQ(list[0].errorMessage, std::nullopt);
         }},
        {"finished with sizes takes them",
         {started(idA, "a.bin", 10), {DownloadEvent::Finished{idA, 2000, 2000}}},
         "Download finished",
         [](const std::vector<DownloadItem>& list) {
             // Sizes in the finish event win over what the entry knew: the 10 expected at the
             // start gives way to 2000.
             EXPECT_EQ(list[0].bytesReceived, 2000);
             EXPECT_EQ(list[0].bytesExpected, 2000);
         }},
        {"cancelled keeps its resume data",
         {started(idA, "a.bin", 100, source("a")),
          progress(idA, 50, {}, 3.0),
          {DownloadEvent::Cancelled{idA, 55, std::nullopt, ByteBuffer{1, 2, 3}}}},
         "Download cancelled",
         [](const std::vector<DownloadItem>& list) {
             EXPECT_EQ(list[0].state, DownloadState::cancelled);
             // The event's own count of 55 replaces the 50 of the last progress, while the size it
             // leaves out stays at the known 100.
             EXPECT_EQ(list[0].bytesReceived, 55);
             EXPECT_EQ(list[0].bytesExpected, 100);
             EXPECT_EQ(list[0].resumeData, (ByteBuffer{1, 2, 3}));
             EXPECT_EQ(list[0].estimatedBytesPerSecond, std::nullopt);
             // Both the source and the resume data are present here; the panel table further down
             // covers entries with just one of them or neither.
             EXPECT_TRUE(list[0].canRetry());
         }},
        {"failed: empty resume data clears it, no source keeps the record's",
         {started(idA, "a.bin", 100, source("a")),
          {DownloadEvent::Cancelled{idA, 55, std::nullopt, ByteBuffer{1, 2, 3}}},
          {DownloadEvent::Failed{idA, "Network gone", -3, -1, std::nullopt, ByteBuffer{}}}},
         "Download failed: Network gone",
         [](const std::vector<DownloadItem>& list) {
             // The failure arrives for an entry that was already cancelled, and it still
             // overwrites the state, so an ended entry goes on taking events for its id.
             EXPECT_EQ(list[0].state, DownloadState::failed);
             EXPECT_EQ(list[0].errorMessage, "Network gone");
             // The empty buffer counts as a statement that nothing can be resumed, so the bytes 1,
             // 2, 3 kept by the cancel are removed.
             EXPECT_EQ(list[0].resumeData, std::nullopt);
             EXPECT_EQ(list[0].sourceURL, source("a"));
             // The two negative numbers are treated differently: -3 received becomes 0, while -1
             // expected is no size and leaves the 100 in place.
             EXPECT_EQ(list[0].bytesReceived, 0);
             EXPECT_EQ(list[0].bytesExpected, 100);
         }},
        {"failed with a source takes it",
         {started(idA, "a.bin"),
          {DownloadEvent::Failed{idA, "x", std::nullopt, std::nullopt, source("moved"),
                                 ByteBuffer{9}}}},
         "Download failed: x",
         [](const std::vector<DownloadItem>& list) {
             // The entry had no source of its own, so the one in the failure event is what a later
             // retry can use.
             EXPECT_EQ(list[0].sourceURL, source("moved"));
             EXPECT_EQ(list[0].resumeData, ByteBuffer{9});
         }},
        {"unknown id: finished",
         {{DownloadEvent::Finished{unknownID, 5, 5}}},
         "Download finished",
         [](const std::vector<DownloadItem>& list) { EXPECT_TRUE(list.empty()); }},
        {"unknown id: failed",
         {{DownloadEvent::Failed{unknownID, "boom", {}, {}, {}, {}}}},
         "Download failed: boom",
         [](const std::vector<DownloadItem>& list) { EXPECT_TRUE(list.empty()); }},
        {"unknown id: cancelled",
         {{DownloadEvent::Cancelled{unknownID, {}, {}, {}}}},
         "Download cancelled",
         [](const std::vector<DownloadItem>& list) { EXPECT_TRUE(list.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing has to come first because it sets its own status, "Downloads cleared". Opening
        // the bookmarks panel then replaces that with "Bookmarks", the text a case with an empty
        // status expects to find untouched.
        window->clearDownloads();
        window->openPanel(BrowserPanel::bookmarks); // a known status before the events
        for (const DownloadEvent& event : c.events) {
            emit(event);
            // Checked after each event rather than once at the end, because a later event that
            // writes the whole entry would hide an earlier one that changed only the list.
            expectEveryEntryWritten();
        }
        EXPECT_EQ(window->statusMessage(), c.status.empty() ? "Bookmarks" : c.status);
        c.check(window->downloads());
    }
}

TEST_F(BrowserViewModelDownloadsTests, EventsComeThroughTheTabsEngine)
{
    const Tab tab = window.focusedTab();
    // Takes the route through the tab's engine instead of the fixture's emit. The event waits in a
    // queue, so the list is still empty until settle() has run the pending work.
    window.engine(tab.id)->callbacks.onDownloadEvent(started(idA, "through.bin", 10));
    EXPECT_TRUE(window->downloads().empty()) << "delivered on a later turn";
    window.settle();
    ASSERT_EQ(window->downloads().size(), 1u);
    EXPECT_EQ(window->downloads().front().filename, "through.bin");
    // The start event carries no time. The view model stamps the entry from the harness clock,
    // which is why an exact comparison works.
    EXPECT_EQ(window->downloads().front().startedAt, window.clock->now());
}

// A tab whose only load became a download has no page: it is closed once its download has
// started, and the tab the person was on before shows again; a pane's only tab (a split, the
// window's only tab) stays as an empty tab rather than taking its pane or window with it.
TEST(BrowserViewModelOnlyDownloadingTabs, TheTabGoesAndThePreviousTabShowsAgainUnlessItIsItsPanesOnlyOne)
{
    enum class Opener { person, agent, agentSplit, onlyTab };
    struct Case {
        const char* name;
        Opener opener;
        bool closed;
    };
    const Case cases[] = {
        {"a person's new tab", Opener::person, true},
        {"an agent's new tab", Opener::agent, true},
        {"an agent's split", Opener::agentSplit, false},
        {"the window's only tab", Opener::onlyTab, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One pane with two tabs, so that there is a previous tab to go back to, or with a single
        // tab where the download must hit the window's only one.
        WindowHarness window({.windowState = WindowHarness::windowWithGroups(
                                  1, c.opener == Opener::onlyTab ? 1 : 2)});
        window.settle();
        const std::vector<Tab> before = window->windowState().allTabs();
        // The person was last on the first tab, after the second.
        if (before.size() == 2) {
            // The steps of ten seconds keep the visits apart: the second tab is selected at +10,
            // the first at +20, and the downloading tab is opened at +30. Without them the visits
            // would share one time and the tab used last could be a tie.
            window.clock->advance(10);
            window->select(before[1].id);
            window.clock->advance(10);
            window->select(before[0].id);
            window.clock->advance(10);
        }
        UUID downloading = before.front().id;
        switch (c.opener) {
        case Opener::person:
            window->newTab(source("only.bin"));
            // The id is read from the focused tab, so this must happen before anything else moves
            // the focus. The two agent calls return the id themselves.
            downloading = window.focusedTab().id;
            break;
        case Opener::agent:
            downloading = window->agentNewTab(source("only.bin"));
            break;
        case Opener::agentSplit:
            downloading = window->agentSplit(source("only.bin"));
            break;
        case Opener::onlyTab:
            break;
        }
        window.settle();
        ASSERT_NE(window.engine(downloading), nullptr);
        // Counted with the downloading tab already open. Two tabs and the new one make 3, so
        // closing it must leave 2, while the split stays at 3 and the only tab at 1.
        const std::size_t count = window->windowState().allTabs().size();

        window.engine(downloading)->callbacks.onPopupOnlyDownloaded(downloading);
        window.settle();

        const std::vector<Tab> after = window->windowState().allTabs();
        const bool present = std::any_of(after.begin(), after.end(),
                                         [&](const Tab& tab) { return tab.id == downloading; });
        EXPECT_EQ(present, !c.closed);
        // The presence check alone would not notice if another tab were closed along with the
        // downloading one.
        EXPECT_EQ(after.size(), c.closed ? count - 1 : count);
        if (c.closed) {
            EXPECT_EQ(window.focusedTab().id, before[0].id) << "the tab the person was on";
        }
    }
}

// --- Downloads across reloads

TEST(BrowserViewModelDownloadsReload, AnEarlierRunsRunningRowIsClosedByTheFirstReload)
{
    // It started later than the finished row, and it stands first in both expected lists.
    DownloadItem leftRunning = storedItem("left.bin", DownloadState::inProgress, 1'600'000'000);
    DownloadItem finished = storedItem("done.bin", DownloadState::finished, 1'500'000'000);
    // The rows go into the store while the window's parameters are being prepared, so the view
    // model meets them on its first load, just as it would meet rows left by an earlier run.
    WindowHarness window({.customize = [&](BrowserViewModel::Parameters& parameters) {
        parameters.libraryStores->downloadStore->upsertDownload(leftRunning);
        parameters.libraryStores->downloadStore->upsertDownload(finished);
    }});

    // The expected row is a copy with only four fields changed, so the comparison also proves that
    // the 40 of 100 bytes, the start time and the id survive. The end time is that of the load,
    // not a guess at when the transfer stopped.
    DownloadItem closed = leftRunning;
    closed.state = DownloadState::failed;
    closed.finishedAt = window.clock->now();
    closed.errorMessage = "Download interrupted";
    closed.estimatedBytesPerSecond = std::nullopt;
    EXPECT_EQ(window->downloads(), (std::vector{closed, finished}));
    // The closing is written back too; otherwise the store would still hold a running row for the
    // next load.
    EXPECT_EQ(window.dataStore->downloads()->allDownloads(10), (std::vector{closed, finished}));

    // Closed once: a later reload finds nothing more to close.
    window.clock->advance(60);
    // The clock has moved 60 seconds since the first load, so closing the row a second time would
    // give it a later end time and break the comparison below.
    window->openPanel(BrowserPanel::downloads);
    EXPECT_EQ(window->downloads(), (std::vector{closed, finished}));
}

// The stored row looks just like the one in the test above. The difference is that its start was
// reported during this run, and that must protect it from being closed as interrupted.
TEST(BrowserViewModelDownloadsReload, ADownloadOfThisRunStaysRunningThroughReloads)
{
    WindowHarness window;
    window->tabControllerDidEmitDownload(started(idA, "running.bin", 1000));
    window->tabControllerDidEmitDownload(progress(idA, 100, {}, 10.0));

    // A recorded visit reloads the lists, as does opening a panel.
    const Tab tab = window.focusedTab();
    window.engine(tab.id)->report([](Tab& reported) { reported.title = "Visited"; });
    window.settle();
    window->openPanel(BrowserPanel::downloads);

    ASSERT_EQ(window->downloads().size(), 1u);
    EXPECT_EQ(window->downloads().front().state, DownloadState::inProgress);
    EXPECT_EQ(window->downloads().front().errorMessage, std::nullopt);
    // Closing a row removes its speed, so the kept 10.0 is a further sign that no reload touched
    // it.
    EXPECT_EQ(window->downloads().front().estimatedBytesPerSecond, 10.0);

    // After a reload the entry must still be found by its id, or the rest of the transfer would be
    // lost.
    window->tabControllerDidEmitDownload(progress(idA, 700));
    EXPECT_EQ(window->downloads().front().bytesReceived, 700);
    window->tabControllerDidEmitDownload({DownloadEvent::Finished{idA, 1000, 1000}});
    EXPECT_EQ(window->downloads().front().state, DownloadState::finished);
    EXPECT_EQ(window.dataStore->downloads()->allDownloads(10), window->downloads());

    // A second window over the same library leaves the running row of this run alone too.
    window->tabControllerDidEmitDownload(started(idB, "second.bin"));
    // The second window shares the first one's stores but never receives the start event for idB.
    // Knowing that the row belongs to this run therefore cannot rest on the events one view model
    // has seen.
    WindowHarness second({.customize = [&](BrowserViewModel::Parameters& parameters) {
        parameters.libraryStores = window.dataStore->libraryStores();
    }});
    // Looked up by id because the store also holds the finished idA, and both were started at the
    // same clock time, so their order is not relied on.
    const auto secondsView = std::find_if(second->downloads().begin(), second->downloads().end(),
                                          [](const DownloadItem& item) { return item.id == idB; });
    ASSERT_NE(secondsView, second->downloads().end());
    EXPECT_EQ(secondsView->state, DownloadState::inProgress);
}

TEST(BrowserViewModelDownloadsReload, WindowsWithoutADownloadStoreKeepTheirListAndWriteNothing)
{
    for (const bool isPrivate : {true, false}) {
        SCOPED_TRACE(isPrivate ? "private window" : "no library");
        // One flag drives both settings: true gives a private window that does have a library,
        // false an ordinary window without one.
        WindowHarness window({.isPrivate = isPrivate, .withLibrary = isPrivate});
        window->tabControllerDidEmitDownload(started(idA, "kept.bin"));
        window->tabControllerDidEmitDownload(progress(idA, 5));
        // Opening the panel would normally reload from the store. Here there is nothing to read,
        // and the list must not be replaced by an empty one.
        window->openPanel(BrowserPanel::downloads);
        ASSERT_EQ(window->downloads().size(), 1u);
        EXPECT_EQ(window->downloads().front().bytesReceived, 5);

        window->clearDownloads();
        EXPECT_TRUE(window->downloads().empty());
        EXPECT_EQ(window->statusMessage(), "Downloads cleared");
        // Only the private window has a data store; in the other pass the pointer is null and
        // there is nothing to look into.
        if (window.dataStore) {
            EXPECT_TRUE(window.dataStore->downloads()->allDownloads(10).empty());
        }
    }
}

// --- The downloads panel

TEST_F(BrowserViewModelDownloadsTests, PanelOperationsTable)
{
    const std::filesystem::path folder = window.directory.path();
    // Only here.bin exists on disk. The cases with gone.bin name a path in the same folder that is
    // never created, which leads to the "file missing" answers.
    writeFile(folder / "here.bin", "bytes");
    const Tab tab = window.focusedTab();
    // One engine serves the whole table, so a setting made on it in one case lasts until something
    // puts it back.
    FakeBrowserEngine* engine = window.engine(tab.id);

    struct Case {
        std::string name;
        DownloadItem item;
        // Runs after the item has been loaded into the list, so it may read the front entry, as
        // the cancel case does to register its id with the engine.
        std::function<void()> prepare;
        std::function<void(const DownloadItem&)> act;
        std::string status;
        std::function<void(const DownloadItem& item)> check;
    };
    // The operations receive the case's own copy of the item, not a reference into the list, so
    // the list may change while they run.
    const auto cancel = [&](const DownloadItem& item) { window->cancelDownload(item); };
    const auto retry = [&](const DownloadItem& item) { window->retryDownload(item); };
    const auto open = [&](const DownloadItem& item) { window->openDownload(item); };
    const auto reveal = [&](const DownloadItem& item) { window->revealDownload(item); };
    const auto nothing = [] {};
    // Compares the complete entry, so a refused operation may not alter a single field.
    const auto unchanged = [&](const DownloadItem& item) {
        EXPECT_EQ(window->downloads().front(), item);
    };
    const ByteBuffer resume{7, 7};
    // Cancel has two refusals: an ended entry is "not active", while a running one whose id no
    // engine holds is "no longer active". Retry gives a finished entry the same "missing source"
    // text as one without a source, even though the finished one has source("a").
    const std::vector<Case> cases{
        {"cancel a finished one", storedItem("a.bin", DownloadState::finished, 1), nothing, cancel,
         "Download is not active", unchanged},
        {"cancel a running one", storedItem("a.bin", DownloadState::inProgress, 1),
         [&] { engine->activeDownloads.insert(window->downloads().front().id); }, cancel,
         "Cancelling a.bin",
         [&](const DownloadItem& item) {
             // Cancelling only tells the engine to drop the transfer. The entry stays in progress
             // until the tab sends its cancelled event, which does not happen in this case.
             EXPECT_FALSE(engine->activeDownloads.contains(item.id));
             EXPECT_EQ(window->downloads().front(), item) << "changes when the tab reports";
         }},
        {"cancel one no tab holds", storedItem("a.bin", DownloadState::inProgress, 1), nothing,
         cancel, "Download is no longer active", unchanged},
        {"retry without source or resume data", storedItem("a.bin", DownloadState::failed, 1),
         nothing, retry, "Download cannot be retried: missing source", unchanged},
        {"retry a finished one",
         storedItem("a.bin", DownloadState::finished, 1, folder, std::nullopt, source("a")),
         nothing, retry, "Download cannot be retried: missing source", unchanged},
        {"retry that does not start",
         storedItem("a.bin", DownloadState::failed, 1, folder, std::nullopt, source("a")),
         [&] { engine->retryAnswer = false; }, retry, "Download retry failed to start",
         [&](const DownloadItem& item) {
             unchanged(item);
             // Put back by hand because the loop resets only the opener's switches, and the later
             // retry cases use this same engine.
             engine->retryAnswer = true;
         }},
        {"retry from the source starts over",
         storedItem("a.bin", DownloadState::failed, 1, folder, std::nullopt, source("a")), nothing,
         retry, "Retrying a.bin",
         [&](const DownloadItem& item) {
             const DownloadItem& entry = window->downloads().front();
             EXPECT_EQ(entry.state, DownloadState::inProgress);
             // Without resume data the transfer begins again, so the count falls from 40 to 0,
             // while the size of 100 and the source below are kept.
             EXPECT_EQ(entry.bytesReceived, 0);
             EXPECT_EQ(entry.startedAt, window.clock->now());
             EXPECT_EQ(entry.finishedAt, std::nullopt);
             EXPECT_EQ(entry.errorMessage, std::nullopt);
             EXPECT_EQ(entry.bytesExpected, item.bytesExpected);
             EXPECT_EQ(entry.sourceURL, item.sourceURL);
             EXPECT_TRUE(engine->wasCalled("retryDownload"));
         }},
        {"retry with resume data keeps the count",
         storedItem("a.bin", DownloadState::cancelled, 1, folder, resume), nothing, retry,
         "Retrying a.bin",
         [&](const DownloadItem&) {
             const DownloadItem& entry = window->downloads().front();
             EXPECT_EQ(entry.state, DownloadState::inProgress);
             // This entry has no source, so resume data alone is enough for a retry. The 40 bytes
             // stay counted because the transfer goes on from there, and the data itself is
             // removed from the entry once used.
             EXPECT_EQ(entry.bytesReceived, 40);
             EXPECT_EQ(entry.resumeData, std::nullopt);
         }},
        {"open an unfinished one", storedItem("here.bin", DownloadState::inProgress, 1, folder),
         nothing, open, "Download is not finished yet", unchanged},
        {"open a missing file", storedItem("gone.bin", DownloadState::finished, 1, folder), nothing,
         open, "Downloaded file missing: " + (folder / "gone.bin").string(), unchanged},
        {"open", storedItem("here.bin", DownloadState::finished, 1, folder), nothing, open,
         "Opening here.bin",
         [&](const DownloadItem& item) {
             // The loop empties this record before each case, so a size of 1 means this one
             // operation opened the file exactly once.
             ASSERT_EQ(window.systemOpener->openedURLs.size(), 1u);
             EXPECT_EQ(window.systemOpener->openedURLs.back(), item.destination);
         }},
        {"open refused", storedItem("here.bin", DownloadState::finished, 1, folder),
         [&] { window.systemOpener->opens = false; }, open, "Could not open here.bin", unchanged},
        {"reveal a missing file", storedItem("gone.bin", DownloadState::finished, 1, folder),
         nothing, reveal, "Downloaded file missing: " + (folder / "gone.bin").string(), unchanged},
        {"reveal a running one", storedItem("here.bin", DownloadState::inProgress, 1, folder),
         nothing, reveal, "Showing here.bin in the file manager",
         [&](const DownloadItem&) {
             // Unlike opening, revealing does not ask for a finished download; it is enough that
             // the file exists.
             EXPECT_EQ(window.systemOpener->revealed,
                       (std::vector<std::filesystem::path>{folder / "here.bin"}));
         }},
        {"reveal refused", storedItem("here.bin", DownloadState::failed, 1, folder),
         [&] { window.systemOpener->reveals = false; }, reveal,
         "Could not show here.bin in the file manager", unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->clearDownloads();
        window.systemOpener->opens = true;
        window.systemOpener->reveals = true;
        window.systemOpener->openedURLs.clear();
        window.systemOpener->revealed.clear();
        // Without a start event in this run, the reload below would close the stored running row
        // as interrupted, and the list would not match the item.
        if (c.item.state == DownloadState::inProgress) {
            // A transfer of this run, as its tab reported it.
            emit(started(c.item.id, c.item.filename));
        }
        // Replaces the row the start event wrote under the same id, so the list gets the case's
        // own values, such as 40 of 100 bytes, when the panel reloads it.
        window.dataStore->downloads()->upsertDownload(c.item);
        window->openPanel(BrowserPanel::downloads);
        ASSERT_EQ(window->downloads(), std::vector{c.item});
        c.prepare();

        c.act(c.item);

        EXPECT_EQ(window->statusMessage(), c.status);
        c.check(c.item);
        expectEveryEntryWritten();
    }
}

TEST_F(BrowserViewModelDownloadsTests, RetryNeedsAFocusedTab)
{
    // A group without tabs leaves the window with no focused tab. The item itself has a source and
    // could be retried, so the refusal can only come from the tab.
    WindowHarness empty({.windowState = BrowserWindowState(UUID(), {TabGroup()})});
    ASSERT_EQ(empty->focusedTab(), std::nullopt);
    const DownloadItem item =
        storedItem("a.bin", DownloadState::failed, 1, "/tmp", std::nullopt, source("a"));
    empty.dataStore->downloads()->upsertDownload(item);
    empty->openPanel(BrowserPanel::downloads);

    empty->retryDownload(item);

    EXPECT_EQ(empty->statusMessage(), "Download retry needs an active tab");
    EXPECT_EQ(empty->downloads(), std::vector{item});
}

TEST_F(BrowserViewModelDownloadsTests, RemovingAndClearingGoFromListAndStore)
{
    const DownloadItem first = storedItem("first.bin", DownloadState::finished, 2);
    const DownloadItem running = storedItem("running.bin", DownloadState::inProgress, 1);
    window.dataStore->downloads()->upsertDownload(first);
    // This entry has the id idA. The local item with the same file name has a different id and is
    // in neither the list nor the store.
    window->tabControllerDidEmitDownload(started(idA, "running.bin"));
    window->openPanel(BrowserPanel::downloads);
    ASSERT_EQ(window->downloads().size(), 2u);

    // An entry the list no longer holds is still removed from the store.
    window->removeDownload(running);
    EXPECT_EQ(window->statusMessage(), "Download removed");
    // Still two entries, because removal goes by id: the listed running.bin belongs to idA and is
    // not mistaken for its namesake.
    EXPECT_EQ(window->downloads().size(), 2u);

    window->removeDownload(first);
    EXPECT_EQ(window->statusMessage(), "Download removed");
    ASSERT_EQ(window->downloads().size(), 1u);
    EXPECT_EQ(window->downloads().front().id, idA);
    EXPECT_EQ(stored().size(), 1u);

    window->clearDownloads();
    EXPECT_EQ(window->statusMessage(), "Downloads cleared");
    EXPECT_TRUE(window->downloads().empty());
    EXPECT_TRUE(stored().empty());
    // The transfer goes on: its next event finds no entry and adds none.
    emit(progress(idA, 10));
    EXPECT_TRUE(window->downloads().empty());
}

TEST_F(BrowserViewModelDownloadsTests, StoreFailuresDoNotCostTheList)
{
    WindowHarness failing({.throwingLibrary = true});
    // Switched on after the window is built, so construction meets a working library and just the
    // calls below run into failures.
    failing.throwingLibrary->setFails(true);
    failing->tabControllerDidEmitDownload(started(idA, "a.bin"));
    failing->tabControllerDidEmitDownload(progress(idA, 3));
    ASSERT_EQ(failing->downloads().size(), 1u);
    // The count moved on although the store was failing, so updating the list does not depend on a
    // successful write.
    EXPECT_EQ(failing->downloads().front().bytesReceived, 3);
    failing->removeDownload(failing->downloads().front());
    EXPECT_EQ(failing->statusMessage(), "Download removed");
    EXPECT_TRUE(failing->downloads().empty());
}
