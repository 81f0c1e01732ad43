// A window model over the real WebKit engine downloads a file from the test server: its
// start, progress and finish reach the window's list and the library.

#include "Application/DownloadDestinations.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CutOffDownloadServer.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>

using namespace tavrin;
using namespace tavrin::testing;

TEST(BrowserViewModelDownloadsGui, ADownloadReachesTheListAndTheLibrary)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config);
    writeFile(config / "user-dirs.dirs",
              "XDG_DOWNLOAD_DIR=\"" + downloadsFolder.path().string() + "\"\n");
    ASSERT_EQ(DownloadDestinations::downloadsDirectory(), downloadsFolder.path());

    LocalHTTPServer server;
    const std::string body(400 * 1024, 'x');
    server.route("/files/archive.bin",
                 {200,
                  "application/octet-stream",
                  body,
                  0,
                  {{"Content-Disposition", "attachment; filename=\"archive.bin\""}}});

    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const Tab tab = Tab::fresh(URL::parse(server.url("/files/archive.bin")));
    WindowHarness window({.windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
                          .customize = [&](BrowserViewModel::Parameters& parameters) {
                              parameters.tabRegistry = registry;
                              parameters.scheduler = registry->scheduler();
                          }});
    ASSERT_NE(window->downloadStore(), nullptr);

    // Each change of the list once the window's operation ended, with the library's row
    // of the same download at that moment.
    std::vector<std::pair<DownloadItem, std::optional<DownloadItem>>> seen;
    sigc::connection watching = window->changed.connect([&] {
        if (window->downloads().empty() ||
            (!seen.empty() && seen.back().first == window->downloads().front())) {
            return;
        }
        const DownloadItem& entry = window->downloads().front();
        std::optional<DownloadItem> row;
        for (const DownloadItem& item : window.dataStore->downloads()->allDownloads(10)) {
            if (item.id == entry.id) {
                row = item;
            }
        }
        seen.emplace_back(entry, row);
    });

    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() &&
                   window->downloads().front().state != DownloadState::inProgress;
        },
        90));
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

    ASSERT_GE(seen.size(), 3u) << "a start, some progress and the finish";
    EXPECT_EQ(seen.front().first.state, DownloadState::inProgress);
    EXPECT_EQ(seen.front().first.bytesReceived, 0);
    bool sawProgress = false;
    for (const auto& [entry, row] : seen) {
        EXPECT_EQ(row, entry) << "every change is in the library at once";
        sawProgress =
            sawProgress || (entry.state == DownloadState::inProgress && entry.bytesReceived > 0);
    }
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(window.dataStore->downloads()->allDownloads(10), std::vector{finished});

    window.model.reset();
    registry->removeAllControllers();
}

// A transfer whose body stops short, however it was sent, ends as an interrupted row in
// the list and in the library, its bytes never under the final name; the row's retry
// then brings the whole file.
class BrowserViewModelCutOffDownloadsGui
    : public ::testing::TestWithParam<CutOffDownloadServer::Body> {};

TEST_P(BrowserViewModelCutOffDownloadsGui, ACutOffDownloadIsAnInterruptedRowThatCanBeRetried)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config);
    writeFile(config / "user-dirs.dirs",
              "XDG_DOWNLOAD_DIR=\"" + downloadsFolder.path().string() + "\"\n");
    ASSERT_EQ(DownloadDestinations::downloadsDirectory(), downloadsFolder.path());

    CutOffDownloadServer server(GetParam());
    const std::filesystem::path complete = downloadsFolder / CutOffDownloadServer::filename;
    std::optional<FileNameWatcher> watcher(std::in_place, complete);

    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const Tab tab = Tab::fresh(URL::parse(server.url()));
    WindowHarness window({.windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
                          .customize = [&](BrowserViewModel::Parameters& parameters) {
                              parameters.tabRegistry = registry;
                              parameters.scheduler = registry->scheduler();
                          }});
    ASSERT_NE(window->downloadStore(), nullptr);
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
    MainQueue::runUntil(
        [&] { return !window->downloads().empty() && window->downloads().front().bytesReceived > 0; },
        30);
    server.cutOff();
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !window->downloads().empty() &&
                   window->downloads().front().state != DownloadState::inProgress;
        },
        60));

    const DownloadItem row = window->downloads().front();
    EXPECT_EQ(row.state, DownloadState::failed);
    EXPECT_EQ(row.errorMessage, "Download interrupted");
    EXPECT_EQ(row.filename, CutOffDownloadServer::filename);
    EXPECT_EQ(row.destination, URL::fileURL(complete));
    EXPECT_LT(row.bytesReceived, static_cast<std::int64_t>(CutOffDownloadServer::fileBytes));
    EXPECT_TRUE(row.canRetry());
    EXPECT_EQ(libraryRow(), row);
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(watcher->everExisted()) << "the final name appeared";
    watcher.reset();

    server.serveWholeFile();
    window->retryDownload(row);
    EXPECT_EQ(window->statusMessage(), "Retrying cut.bin");
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->downloads().front().state != DownloadState::inProgress; }, 60));
    const DownloadItem retried = window->downloads().front();
    EXPECT_EQ(retried.id, row.id);
    EXPECT_EQ(retried.state, DownloadState::finished) << retried.errorMessage.value_or("");
    EXPECT_EQ(libraryRow(), retried);
    EXPECT_TRUE(readFile(complete) == server.file());

    window.model.reset();
    registry->removeAllControllers();
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BrowserViewModelCutOffDownloadsGui,
    ::testing::Values(CutOffDownloadServer::Body::plain, CutOffDownloadServer::Body::gzip,
                      CutOffDownloadServer::Body::chunked),
    [](const ::testing::TestParamInfo<CutOffDownloadServer::Body>& info) {
        return cutOffBodyName(info.param);
    });
