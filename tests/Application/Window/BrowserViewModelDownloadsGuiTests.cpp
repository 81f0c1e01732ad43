// A window model over the real WebKit engine downloads a file from the test server: its
// start, progress and finish reach the window's list and the library.

#include "Application/DownloadDestinations.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CutOffDownloadServer.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <optional>

using namespace tavrin;
using namespace tavrin::testing;

// Runs whole downloads through a window model backed by the real WebKit engine and a local server,
// then compares the row in the window's list with the library's row and the file on disk. The
// tests share one order: GTK starts, the downloads folder is redirected to a temporary one, the
// server is set up, the window is built over a registry, and the main queue is pumped until the
// row leaves inProgress. Parameters vary how the body is sent, how a transfer ends once its tab is
// closed, and how a page opens a popup. At the end the model is released before the registry drops
// its controllers.
TEST(BrowserViewModelDownloadsGui, ADownloadReachesTheListAndTheLibrary)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    // A fatal assertion inside a helper returns only from that helper. The macro stops the test as
    // well, so no download starts when the folder was not set up.
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    LocalHTTPServer server;
    // 409600 bytes. The checks below need at least one change that is still in progress with some
    // bytes received.
    const std::string body(400 * 1024, 'x');
    server.route("/files/archive.bin",
                 attachment(body, "archive.bin"));

    auto registry = makeWebKitRegistry();
    const Tab tab = Tab::fresh(URL::parse(server.url("/files/archive.bin")));
    WindowHarness window(windowOver(registry, BrowserWindowState(UUID(), {TabGroup({tab})})));
    ASSERT_NE(window->downloadStore(), nullptr);

    // Each change of the list once the window's operation ended, with the library's row
    // of the same download at that moment.
    std::vector<std::pair<DownloadItem, std::optional<DownloadItem>>> seen;
    // The slot holds references to locals of this test and compares against the last recorded
    // entry, so signals that leave the row as it was add nothing to the list.
    sigc::connection watching = window->changed.connect([&] {
        if (window->downloads().empty() ||
            (!seen.empty() && seen.back().first == window->downloads().front())) {
            return;
        }
        const DownloadItem& entry = window->downloads().front();
        // Stays empty when the library has no row with this id. The comparison after the run then
        // fails for that change.
        std::optional<DownloadItem> row;
        for (const DownloadItem& item : window.dataStore->downloads()->allDownloads(10)) {
            if (item.id == entry.id) {
                row = item;
            }
        }
        seen.emplace_back(entry, row);
    });

    // The empty check comes first because the list has no row until the engine reports the
    // download, and front() on an empty list is undefined.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() &&
                   window->downloads().front().state != DownloadState::inProgress;
        },
        90));
    // From here the recorded changes are fixed, so later signals cannot alter them while they are
    // checked.
    watching.disconnect();

    const DownloadItem finished = window->downloads().front();
    EXPECT_EQ(finished.state, DownloadState::finished);
    EXPECT_EQ(finished.filename, "archive.bin");
    EXPECT_EQ(finished.destination, URL::fileURL(downloadsFolder.path() / "archive.bin"));
    EXPECT_EQ(finished.bytesReceived, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(finished.bytesExpected, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(finished.sourceURL, URL::parse(server.url("/files/archive.bin")));
    EXPECT_EQ(readFile(downloadsFolder.path() / "archive.bin"), body);
    EXPECT_EQ(window->statusMessage(), "Download finished");

    // Three is the least that can hold one start at 0 bytes, one step with bytes received and one
    // finish.
    ASSERT_GE(seen.size(), 3u) << "a start, some progress and the finish";
    EXPECT_EQ(seen.front().first.state, DownloadState::inProgress);
    EXPECT_EQ(seen.front().first.bytesReceived, 0);
    bool sawProgress = false;
    for (const auto& [entry, row] : seen) {
        // An empty optional never equals a value, so a missing library row fails here just as an
        // outdated one does.
        EXPECT_EQ(row, entry) << "every change is in the library at once";
        sawProgress =
            sawProgress || (entry.state == DownloadState::inProgress && entry.bytesReceived > 0);
    }
    EXPECT_TRUE(sawProgress);
    // Comparing whole vectors also proves that the library holds one row, not one for each change.
    EXPECT_EQ(window.dataStore->downloads()->allDownloads(10), std::vector{finished});

    // The model goes first, so it no longer exists when the controllers it was built over are
    // removed.
    window.model.reset();
    registry->removeAllControllers();
}

// A transfer whose body stops short, however it was sent, ends as an interrupted row in
// the list and in the library, its bytes never under the final name; the row's retry
// then brings the whole file.
class BrowserViewModelCutOffDownloadsGui
    : public ::testing::TestWithParam<CutOffDownloadServer::Body> {};

// One row is followed through both halves of the test: the broken transfer and the retry. The
// server is switched between them, and the row's id must stay the same.
TEST_P(BrowserViewModelCutOffDownloadsGui, ACutOffDownloadIsAnInterruptedRowThatCanBeRetried)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    CutOffDownloadServer server(GetParam());
    const std::filesystem::path complete = downloadsFolder / CutOffDownloadServer::filename;
    // Made before the window exists, so that it covers the whole first transfer. It sits in an
    // optional so it can be ended before the retry, which is meant to create this very file.
    std::optional<FileNameWatcher> watcher(std::in_place, complete);

    auto registry = makeWebKitRegistry();
    const Tab tab = Tab::fresh(URL::parse(server.url()));
    WindowHarness window(windowOver(registry, BrowserWindowState(UUID(), {TabGroup({tab})})));
    ASSERT_NE(window->downloadStore(), nullptr);
    // Looks the row up afresh on each call, by the id of the list's first entry. An empty list or
    // an unknown id gives an empty optional, which equals no row.
    const auto libraryRow = [&]() -> std::optional<DownloadItem> {
        for (const DownloadItem& item : window.dataStore->downloads()->allDownloads(10)) {
            if (!window->downloads().empty() && item.id == window->downloads().front().id) {
                return item;
            }
        }
        return std::nullopt;
    };

    // Bytes arrive; then the server's connection breaks. WebKit may hold a response back
    // from the tab until its connection ends (it sniffs the type of a binary body): then
    // the row comes after the cut, which must end the same way.
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.sentPart(); }, 60));
    // The result is left unasserted: running out of time here is the held-back case, and the test
    // goes on to the cut without a row.
    MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() && window->downloads().front().bytesReceived > 0;
        },
        30);
    server.cutOff();
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() &&
                   window->downloads().front().state != DownloadState::inProgress;
        },
        60));

    // A copy, because the list's own entry changes during the retry and the old id is compared
    // afterwards.
    const DownloadItem row = window->downloads().front();
    EXPECT_EQ(row.state, DownloadState::failed);
    EXPECT_EQ(row.errorMessage, "Download interrupted");
    EXPECT_EQ(row.filename, CutOffDownloadServer::filename);
    EXPECT_EQ(row.destination, URL::fileURL(complete));
    // Strictly less: a row that counted the full size would claim a file that never arrived.
    EXPECT_LT(row.bytesReceived, static_cast<std::int64_t>(CutOffDownloadServer::fileBytes));
    EXPECT_TRUE(row.canRetry());
    EXPECT_EQ(libraryRow(), row);
    // The condition is never true, so the main loop runs for the full time and late file events
    // can still come in before the watcher is asked.
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(watcher->everExisted()) << "the final name appeared";
    watcher.reset();

    // Must come before the retry, whose request would otherwise meet the server that cuts its body
    // short.
    server.serveWholeFile();
    window->retryDownload(row);
    // The literal has to agree with the server's file name constant, as does the one in the cancel
    // case further down.
    EXPECT_EQ(window->statusMessage(), "Retrying cut.bin");
    // The row was failed a moment ago, so this wait relies on the retry having put it back in
    // progress before returning. Otherwise it would end on the old state and the finished check
    // would fail.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->downloads().front().state != DownloadState::inProgress; }, 60));
    const DownloadItem retried = window->downloads().front();
    // A retry reuses its row and does not add a second one.
    EXPECT_EQ(retried.id, row.id);
    EXPECT_EQ(retried.state, DownloadState::finished) << retried.errorMessage.value_or("");
    EXPECT_EQ(libraryRow(), retried);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files in full.
    EXPECT_TRUE(readFile(complete) == server.file());

    window.model.reset();
    registry->removeAllControllers();
}

INSTANTIATE_TEST_SUITE_P(Bodies, BrowserViewModelCutOffDownloadsGui,
                         ::testing::Values(CutOffDownloadServer::Body::plain,
                                           CutOffDownloadServer::Body::gzip,
                                           CutOffDownloadServer::Body::chunked),
                         [](const ::testing::TestParamInfo<CutOffDownloadServer::Body>& info) {
                             // The text becomes the suffix of the test's name, so gtest needs it
                             // to be unique for each body and made of characters allowed in a
                             // name.
                             return cutOffBodyName(info.param);
                         });

// A download goes on when the tab it started in is closed: its row follows the transfer
// to its end, whichever way the transfer ends, and its Cancel still stops it.
enum class AfterTheTabCloses { theBodyArrives, theServerCutsIt, thePersonCancels };

class BrowserViewModelClosedTabDownloadsGui : public ::testing::TestWithParam<AfterTheTabCloses> {};

TEST_P(BrowserViewModelClosedTabDownloadsGui, TheRowFollowsTheTransferAfterItsTabIsClosed)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    CutOffDownloadServer server(CutOffDownloadServer::Body::plain);
    const std::filesystem::path complete = downloadsFolder / CutOffDownloadServer::filename;

    auto registry = makeWebKitRegistry();
    // A second tab without an address keeps the window from running out of tabs when the
    // downloading one is closed.
    const Tab staying = Tab::fresh(std::nullopt);
    const Tab downloading = Tab::fresh(URL::parse(server.url()));
    WindowHarness window(
        windowOver(registry, BrowserWindowState(UUID(), {TabGroup({staying, downloading})})));
    ASSERT_NE(window->downloadStore(), nullptr);
    // The tab shown gets its engine, which loads its address.
    window->select(downloading.id);
    const auto libraryRow = [&]() -> std::optional<DownloadItem> {
        for (const DownloadItem& item : window.dataStore->downloads()->allDownloads(10)) {
            if (!window->downloads().empty() && item.id == window->downloads().front().id) {
                return item;
            }
        }
        return std::nullopt;
    };

    // Asserted here, since the tab has to close in the middle of a transfer: a row must exist and
    // have bytes.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() && window->downloads().front().bytesReceived > 0;
        },
        60));
    window->close(downloading.id, true);
    // With the controller gone from the registry, whatever updates the row from now on does not
    // depend on that tab still being there.
    ASSERT_FALSE(registry->contains(downloading.id));
    const DownloadItem running = window->downloads().front();
    // Closing the tab must not end the transfer by itself, or the three ends below would not be
    // what is tested.
    ASSERT_EQ(running.state, DownloadState::inProgress);

    DownloadState expected = DownloadState::finished;
    // A new end needs a case here, an entry in the instantiated values and a name in the switch
    // beside them.
    switch (GetParam()) {
    case AfterTheTabCloses::theBodyArrives:
        server.sendTheRest();
        break;
    case AfterTheTabCloses::theServerCutsIt:
        server.cutOff();
        expected = DownloadState::failed;
        break;
    case AfterTheTabCloses::thePersonCancels:
        window->cancelDownload(running);
        // Read before the main queue runs again, so the message must be set by the cancel call
        // itself and not by the later end of the transfer.
        EXPECT_EQ(window->statusMessage(), "Cancelling cut.bin");
        expected = DownloadState::cancelled;
        break;
    }
    // No empty check is needed while the row stays in the list, so an end that removed the row
    // would break this condition.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->downloads().front().state != DownloadState::inProgress; }, 60));

    const DownloadItem row = window->downloads().front();
    EXPECT_EQ(row.id, running.id);
    EXPECT_EQ(row.state, expected) << row.errorMessage.value_or("");
    EXPECT_EQ(libraryRow(), row) << "the library keeps the end too";
    if (expected == DownloadState::finished) {
        EXPECT_EQ(row.bytesReceived, static_cast<std::int64_t>(CutOffDownloadServer::fileBytes));
        EXPECT_TRUE(readFile(complete) == server.file());
    } else {
        // Holds for a cut and a cancel alike: a partial file must not be left under the final
        // name.
        EXPECT_FALSE(std::filesystem::exists(complete));
    }
    if (expected == DownloadState::failed) {
        EXPECT_EQ(row.errorMessage, "Download interrupted");
        EXPECT_TRUE(row.canRetry());
    }

    window.model.reset();
    registry->removeAllControllers();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BrowserViewModelClosedTabDownloadsGui,
    ::testing::Values(AfterTheTabCloses::theBodyArrives, AfterTheTabCloses::theServerCutsIt,
                      AfterTheTabCloses::thePersonCancels),
    [](const ::testing::TestParamInfo<AfterTheTabCloses>& info) -> std::string {
        switch (info.param) {
        case AfterTheTabCloses::theBodyArrives:
            return "TheBodyArrives";
        case AfterTheTabCloses::theServerCutsIt:
            return "TheServerCutsIt";
        case AfterTheTabCloses::thePersonCancels:
            return "ThePersonCancels";
        }
        // Reached only by a value outside the three enumerators. Without it the function could end
        // without returning a string.
        return "Unknown";
    });

// However the server sends a file (compressed or not, with a length or without), its row
// gives the size of the file written: never the length of the compressed bytes, and no
// total while only that is known.
class BrowserViewModelDownloadSizesGui
    : public ::testing::TestWithParam<CutOffDownloadServer::Body> {};

TEST_P(BrowserViewModelDownloadSizesGui, TheRowGivesTheSizeOfTheFileWritten)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    CutOffDownloadServer server(GetParam());
    // Set before the window is built, because the tab requests its address as soon as it is
    // loaded.
    server.serveWholeFile();
    const auto fileBytes = static_cast<std::int64_t>(CutOffDownloadServer::fileBytes);

    auto registry = makeWebKitRegistry();
    const Tab tab = Tab::fresh(URL::parse(server.url()));
    WindowHarness window(windowOver(registry, BrowserWindowState(UUID(), {TabGroup({tab})})));
    std::vector<std::optional<std::int64_t>> totals;
    // Totals are recorded at every change, unset ones included, since a wrong total could show
    // briefly and be corrected by the finish.
    sigc::connection watching = window->changed.connect([&] {
        if (!window->downloads().empty()) {
            totals.push_back(window->downloads().front().bytesExpected);
        }
    });
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() &&
                   window->downloads().front().state != DownloadState::inProgress;
        },
        90));
    watching.disconnect();

    const DownloadItem row = window->downloads().front();
    ASSERT_EQ(row.state, DownloadState::finished) << row.errorMessage.value_or("");
    EXPECT_EQ(row.bytesReceived, fileBytes);
    // The finished row must have a total even if none was known during the transfer.
    EXPECT_EQ(row.bytesExpected, fileBytes);
    for (const auto& total : totals) {
        // An unset total is accepted on the way. A set one must be the file's size, so the length
        // of a gzip body reported as the total would fail.
        if (total) {
            EXPECT_EQ(*total, fileBytes) << "a total the file never had";
        }
    }
    EXPECT_EQ(window.dataStore->downloads()->allDownloads(10), std::vector{row});
    EXPECT_TRUE(readFile(downloadsFolder / CutOffDownloadServer::filename) == server.file());

    window.model.reset();
    registry->removeAllControllers();
}

INSTANTIATE_TEST_SUITE_P(Bodies, BrowserViewModelDownloadSizesGui,
                         ::testing::Values(CutOffDownloadServer::Body::plain,
                                           CutOffDownloadServer::Body::gzip,
                                           CutOffDownloadServer::Body::compressibleGzip,
                                           CutOffDownloadServer::Body::chunked),
                         [](const ::testing::TestParamInfo<CutOffDownloadServer::Body>& info) {
                             return cutOffBodyName(info.param);
                         });

// A window a page opens only to download a file (its address answered as an attachment)
// leaves no empty tab behind: the download runs to its end, the tab goes, and the opener's
// tab is the focused one again. A window that showed a page of its own before that page
// downloaded stays, with its page.
struct DownloadingPopupCase {
    // Used as the suffix of the test's name, so it must be unique and valid in a gtest name.
    const char* name;
    // Runs inside the opener page, so its relative addresses and element ids refer to the routes
    // and markup set up in the test.
    const char* openerScript;
    // Decides whether two tabs or one are expected at the end, and which of them has the focus.
    bool popupStays;
};

class BrowserViewModelDownloadingPopupGui : public ::testing::TestWithParam<DownloadingPopupCase> {
};

TEST_P(BrowserViewModelDownloadingPopupGui, APopupThatOnlyDownloadsLeavesNoTabBehind)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    LocalHTTPServer server;
    const std::string body(200 * 1024, 'p');
    server.route("/files/file.bin",
                 attachment(body, "file.bin"));
    server.route("/opener", {200, "text/html; charset=utf-8",
                             "<!doctype html><title>Opener</title><main><h1>Files</h1>"
                             "<a id='file' target='_blank' href='/files/file.bin'>file</a>"
                             "</main>"});
    // The page waits for its load event and 100 ms more before it goes to the file, so the popup
    // has shown a page of its own by the time the download starts.
    server.route("/landing", {200, "text/html; charset=utf-8",
                              "<!doctype html><title>Landing</title><p>Your file follows."
                              "<script>addEventListener('load', () => setTimeout(() => "
                              "location.href = '/files/file.bin', 100));</script>"});

    auto registry = makeWebKitRegistry();
    const Tab opener = Tab::fresh(URL::parse(server.url("/opener")));
    WindowHarness window(windowOver(registry, BrowserWindowState(UUID(), {TabGroup({opener})})));
    // The script needs the finished document, for instance to find the link by its id. The
    // controller is tested for null because it may not exist yet.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto engine = registry->controller(opener.id);
            return engine && engine->tab().title == "Opener" && !engine->tab().isLoading;
        },
        60));

    // The page's script runs as from the person's click, which may open a window.
    bool ran = false;
    // The length of -1 marks a null-terminated script. The null arguments mean no parameters, the
    // page's own script world, no source address and no cancellable.
    webkit_web_view_call_async_javascript_function(
        WebKitTabController::webViewOf(*registry->controller(opener.id)), GetParam().openerScript,
        -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // A script error gives null and is not reported here, and the flag is set either way.
            // A failed script shows up in the next wait, as no download appears.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                g_object_unref(value);
            }
            *static_cast<bool*>(data) = true;
        },
        &ran);
    ASSERT_TRUE(MainQueue::runUntil([&] { return ran; }, 30));
    const std::size_t tabsLeft = GetParam().popupStays ? 2 : 1;
    // The row's end and the tab's closing may come in either order, so both are awaited together.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() &&
                   window->downloads().front().state != DownloadState::inProgress &&
                   window->windowState().allTabs().size() == tabsLeft;
        },
        60))
        << window->windowState().allTabs().size() << " tabs";

    const DownloadItem row = window->downloads().front();
    EXPECT_EQ(row.state, DownloadState::finished) << row.errorMessage.value_or("");
    EXPECT_EQ(readFile(downloadsFolder / "file.bin"), body);
    ASSERT_TRUE(window->focusedTab());
    // Nothing changes later.
    MainQueue::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(window->windowState().allTabs().size(), tabsLeft);
    ASSERT_TRUE(window->focusedTab());
    if (GetParam().popupStays) {
        EXPECT_NE(window->focusedTab()->id, opener.id);
        // Going to an attachment does not replace the page, so the popup still has the title it
        // loaded with.
        EXPECT_EQ(window->focusedTab()->title, "Landing");
    } else {
        EXPECT_EQ(window->focusedTab()->id, opener.id);
    }

    window.model.reset();
    registry->removeAllControllers();
}

// The first two cases reach the file by script and by a link with target _blank, and both must
// leave only the opener. The third opens a page first, so its tab stays.
INSTANTIATE_TEST_SUITE_P(
    Openers, BrowserViewModelDownloadingPopupGui,
    ::testing::Values(
        DownloadingPopupCase{"WindowOpen", "window.open('/files/file.bin');", false},
        DownloadingPopupCase{"LinkToANewWindow", "document.getElementById('file').click();", false},
        DownloadingPopupCase{"APageThatThenDownloads", "window.open('/landing');", true}),
    [](const ::testing::TestParamInfo<DownloadingPopupCase>& info) -> std::string {
        return info.param.name;
    });
