#include "Infrastructure/WebKitTabDownloads.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/CutOffDownloadServer.hpp"
#include "TestSupport/LoopbackConnectionServer.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tavrin;
using tavrin::testing::CutOffDownloadServer;
using tavrin::testing::FileNameWatcher;
using tavrin::testing::LocalHTTPServer;
using tavrin::testing::LoopbackConnectionServer;
using tavrin::testing::TemporaryDirectory;

namespace {

// Answers a download with a promised length of 600 KB but only its first 50 KB, then
// either holds the connection open (a transfer still running) or drops it (a broken one).
class StalledDownloadServer {
public:
    enum class Then { holdOpen, dropConnection };
    static constexpr std::size_t promisedBytes = 614400;
    static constexpr std::size_t sentBytes = 50 * 1024;

    explicit StalledDownloadServer(Then then)
        : then_(then), connections_([this](int client) { answer(client); })
    {
    }

    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(connections_.port()) + "/stalled.bin";
    }

private:
    void answer(int client)
    {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=\"stalled.bin\"\r\n"
                                 "Content-Length: " + std::to_string(promisedBytes) +
                                 "\r\nCache-Control: no-store\r\n\r\n";
        const std::string body = head + std::string(sentBytes, 'x');
        ::send(client, body.data(), body.size(), MSG_NOSIGNAL);
        if (then_ == Then::holdOpen) {
            while (!connections_.stopping()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    Then then_;
    // Last: it stops, and its answers return, before the rest goes.
    LoopbackConnectionServer connections_;
};

class WebKitTabDownloadsGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        // The XDG Downloads folder of this test, read through the user-dirs file as GLib does.
        const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
        std::filesystem::create_directories(config);
        tavrin::testing::writeFile(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" +
                                                                  downloadsFolder_.path().string() +
                                                                  "\"\n");
        ASSERT_EQ(DownloadDestinations::downloadsDirectory(), downloadsFolder_.path());

        session_ = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
        webView_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_.get(), nullptr))));
        // What the tab's navigation policy does with content a page cannot show.
        g_signal_connect(webView_.get(), "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer) -> gboolean {
                             if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
                                 !webkit_response_policy_decision_is_mime_type_supported(
                                     WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                                 webkit_policy_decision_download(decision);
                             } else {
                                 webkit_policy_decision_use(decision);
                             }
                             return TRUE;
                         }),
                         nullptr);
        downloads_ = std::make_unique<WebKitTabDownloads>(
            webView_.get(), [this](const DownloadEvent& event) { events_.push_back(event); });
    }
    void TearDown() override
    {
        downloads_.reset();
        webView_.reset();
    }

    template <typename Case> std::optional<Case> find() const
    {
        for (const auto& event : events_) {
            if (const auto* found = std::get_if<Case>(&event.value)) {
                return *found;
            }
        }
        return std::nullopt;
    }
    // A loaded machine can take long to start WebKit's network process: the deadline is
    // generous, the wait ends as soon as the event is there.
    template <typename Case> bool waitFor(double seconds = 120)
    {
        return MainQueue::runUntil([this] { return find<Case>().has_value(); }, seconds);
    }
    bool waitForTheEnd(double seconds = 120)
    {
        return MainQueue::runUntil(
            [this] {
                return find<DownloadEvent::Finished>() || find<DownloadEvent::Failed>() ||
                       find<DownloadEvent::Cancelled>();
            },
            seconds);
    }

    TemporaryDirectory downloadsFolder_;
    GObjectPtr<WebKitNetworkSession> session_;
    GObjectPtr<WebKitWebView> webView_;
    std::unique_ptr<WebKitTabDownloads> downloads_;
    std::vector<DownloadEvent> events_;
};

TEST_F(WebKitTabDownloadsGuiTests, AnAttachmentIsSavedUnderAFreeNameWithProgressUntilItFinishes)
{
    LocalHTTPServer server;
    const std::string body(300 * 1024, 'd');
    server.route("/files/report.bin",
                 {200,
                  "application/octet-stream",
                  body,
                  0,
                  {{"Content-Disposition", "attachment; filename=\"report.bin\""}}});
    tavrin::testing::writeFile(downloadsFolder_ / "report.bin", "an older download");

    webkit_web_view_load_uri(webView_.get(), server.url("/files/report.bin").c_str());
    ASSERT_TRUE(waitFor<DownloadEvent::Finished>());

    const auto started = std::get<DownloadEvent::Started>(events_.front().value);
    EXPECT_EQ(started.filename, "report (1).bin");
    EXPECT_EQ(started.destination, URL::fileURL(downloadsFolder_ / "report (1).bin"));
    EXPECT_EQ(started.bytesExpected, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(started.sourceURL, URL::parse(server.url("/files/report.bin")));
    // Progress is reported as the bytes arrive, up to the whole file.
    std::int64_t mostReceived = -1;
    for (const auto& event : events_) {
        if (const auto* progress = std::get_if<DownloadEvent::Progress>(&event.value)) {
            EXPECT_EQ(progress->id, started.id);
            EXPECT_GE(progress->bytesReceived, mostReceived);
            mostReceived = progress->bytesReceived;
        }
    }
    EXPECT_EQ(mostReceived, static_cast<std::int64_t>(body.size()));
    const auto finished = std::get<DownloadEvent::Finished>(events_.back().value);
    EXPECT_EQ(finished.id, started.id);
    EXPECT_EQ(finished.bytesReceived, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(tavrin::testing::readFile(downloadsFolder_ / "report (1).bin"), body);
    EXPECT_FALSE(
        DownloadDestinationReservations::shared().isReserved(downloadsFolder_ / "report (1).bin"));
    EXPECT_FALSE(find<DownloadEvent::Failed>());
}

TEST_F(WebKitTabDownloadsGuiTests, AMissingDownloadsFolderIsCreatedRatherThanFailingTheDownload)
{
    // A fresh account may have no Downloads folder yet, or one its user-dirs file names
    // but nobody made.
    const std::filesystem::path missing = downloadsFolder_ / "not" / "made" / "yet";
    tavrin::testing::writeFile(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) /
                                   "user-dirs.dirs",
                               "XDG_DOWNLOAD_DIR=\"" + missing.string() + "\"\n");
    ASSERT_EQ(DownloadDestinations::downloadsDirectory(), missing);
    LocalHTTPServer server;
    server.route("/notes.txt", {200,
                                "application/octet-stream",
                                "the notes",
                                0,
                                {{"Content-Disposition", "attachment; filename=\"notes.txt\""}}});

    webkit_web_view_load_uri(webView_.get(), server.url("/notes.txt").c_str());
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_FALSE(find<DownloadEvent::Failed>());
    ASSERT_TRUE(find<DownloadEvent::Finished>());
    EXPECT_EQ(tavrin::testing::readFile(missing / "notes.txt"), "the notes");
}

TEST_F(WebKitTabDownloadsGuiTests, ANameTooLongForTheFileSystemIsCutAndTheDownloadFinishes)
{
    // A server may suggest any name; 300 bytes is more than a file system takes, and
    // WebKit writes "<name>.wkdownload" before the file gets its name.
    const std::string longName = std::string(296, 'n') + ".txt";
    LocalHTTPServer server;
    server.route("/long", {200,
                           "application/octet-stream",
                           "long named",
                           0,
                           {{"Content-Disposition", "attachment; filename=\"" + longName + "\""}}});

    webkit_web_view_load_uri(webView_.get(), server.url("/long").c_str());
    ASSERT_TRUE(waitForTheEnd());
    if (const auto failed = find<DownloadEvent::Failed>()) {
        ADD_FAILURE() << "the download failed: " << failed->message;
    }
    ASSERT_TRUE(find<DownloadEvent::Finished>());
    const auto started = *find<DownloadEvent::Started>();
    EXPECT_EQ(started.filename.size(), 233u);
    EXPECT_TRUE(started.filename.ends_with("nnn.txt")) << started.filename;
    EXPECT_EQ(tavrin::testing::readFile(downloadsFolder_ / started.filename), "long named");
}

TEST_F(WebKitTabDownloadsGuiTests, ATransferCutOffMidwayReportsFailure)
{
    StalledDownloadServer server(StalledDownloadServer::Then::dropConnection);
    webkit_web_view_load_uri(webView_.get(), server.url().c_str());
    // WebKit reports the cut either as a failure or, when the close arrives with the last
    // bytes, as a finish: both must end as a failure.
    ASSERT_TRUE(waitForTheEnd());

    const auto started = find<DownloadEvent::Started>();
    ASSERT_TRUE(started);
    EXPECT_FALSE(find<DownloadEvent::Finished>());
    EXPECT_FALSE(find<DownloadEvent::Cancelled>());
    const auto failed = find<DownloadEvent::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, started->id);
    EXPECT_FALSE(failed->message.empty());
    EXPECT_EQ(failed->sourceURL, URL::parse(server.url())) << "a retry has its source";
    EXPECT_EQ(failed->bytesExpected, static_cast<std::int64_t>(StalledDownloadServer::promisedBytes));
    EXPECT_LE(failed->bytesReceived, static_cast<std::int64_t>(StalledDownloadServer::sentBytes));
    EXPECT_FALSE(std::filesystem::exists(downloadsFolder_ / "stalled.bin"))
        << "the truncated file does not take the final name";
}

// How a cut-off answer is sent, and whether its connection was to stay open.
struct CutOffCase {
    CutOffDownloadServer::Body body;
    CutOffDownloadServer::Connection connection = CutOffDownloadServer::Connection::close;
};

std::string cutOffCaseName(const CutOffCase& cutOff)
{
    return tavrin::testing::cutOffBodyName(cutOff.body) +
           (cutOff.connection == CutOffDownloadServer::Connection::keepAlive ? "KeptAlive" : "");
}

std::string cutOffCaseName(const ::testing::TestParamInfo<CutOffCase>& info)
{
    return cutOffCaseName(info.param);
}

void PrintTo(const CutOffCase& cutOff, std::ostream* out)
{
    *out << cutOffCaseName(cutOff);
}

// A body that stops short (of its length, of its gzip stream, of its last chunk) is an
// interrupted download whatever WebKit makes of it: the bytes never carry the final name,
// not even for a moment, and a retry fetches the whole file under that name.
class WebKitTabDownloadsCutOffGuiTests : public WebKitTabDownloadsGuiTests,
                                         public ::testing::WithParamInterface<CutOffCase> {};

TEST_P(WebKitTabDownloadsCutOffGuiTests, ABodyThatStopsShortIsInterruptedAndNeverTakesTheFinalName)
{
    {
        CutOffDownloadServer server(GetParam().body, GetParam().connection);
        const std::filesystem::path complete = downloadsFolder_ / CutOffDownloadServer::filename;
        std::optional<FileNameWatcher> watcher(std::in_place, complete);

        webkit_web_view_load_uri(webView_.get(), server.url().c_str());
        // Cut once bytes arrive. WebKit may hold a response back until its connection ends
        // (it sniffs the type of a binary body): then the download starts after the cut,
        // which must end the same way.
        ASSERT_TRUE(MainQueue::runUntil([&] { return server.sentPart(); }, 60));
        MainQueue::runUntil(
            [this] {
                const auto* progress = events_.empty()
                                           ? nullptr
                                           : std::get_if<DownloadEvent::Progress>(&events_.back().value);
                return progress && progress->bytesReceived > 0;
            },
            30);
        server.cutOff();
        ASSERT_TRUE(waitForTheEnd(60));

        const auto started = find<DownloadEvent::Started>();
        ASSERT_TRUE(started);
        EXPECT_EQ(started->filename, CutOffDownloadServer::filename);
        EXPECT_FALSE(find<DownloadEvent::Finished>());
        EXPECT_FALSE(find<DownloadEvent::Cancelled>());
        const auto failed = find<DownloadEvent::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->id, started->id);
        EXPECT_EQ(failed->message, "Download interrupted");
        EXPECT_EQ(failed->sourceURL, URL::parse(server.url()));
        EXPECT_LT(failed->bytesReceived.value_or(0),
                  static_cast<std::int64_t>(CutOffDownloadServer::fileBytes));
        // Whatever WebKit does with its own files, give it a turn to do it.
        MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_FALSE(watcher->everExisted()) << "the final name appeared";
        EXPECT_FALSE(std::filesystem::exists(complete));
        watcher.reset();

        // The retry gets the whole file, under the final name.
        const DownloadItem item(started->id, started->filename, started->destination,
                                DownloadState::failed, Date::now(), Date::now(), failed->message,
                                failed->bytesReceived.value_or(0), failed->bytesExpected,
                                std::nullopt, failed->sourceURL, std::nullopt);
        events_.clear();
        server.serveWholeFile();
        ASSERT_TRUE(downloads_->retryDownload(item));
        ASSERT_TRUE(waitForTheEnd(60));
        if (const auto again = find<DownloadEvent::Failed>()) {
            ADD_FAILURE() << "the retry failed: " << again->message;
        }
        ASSERT_TRUE(find<DownloadEvent::Finished>());
        EXPECT_EQ(find<DownloadEvent::Finished>()->id, item.id);
        EXPECT_TRUE(tavrin::testing::readFile(complete) == server.file());
        EXPECT_FALSE(std::filesystem::exists(WebKitTabDownloads::partialFile(complete)));
    }
}

// On a kept-alive connection libsoup reports a Content-Length body that ends early as a
// broken connection, so WebKit fails the download whatever the body decodes to.
INSTANTIATE_TEST_SUITE_P(
    Bodies, WebKitTabDownloadsCutOffGuiTests,
    ::testing::Values(
        CutOffCase{CutOffDownloadServer::Body::plain}, CutOffCase{CutOffDownloadServer::Body::gzip},
        CutOffCase{CutOffDownloadServer::Body::chunked},
        CutOffCase{CutOffDownloadServer::Body::plain, CutOffDownloadServer::Connection::keepAlive},
        CutOffCase{CutOffDownloadServer::Body::compressibleGzip,
                   CutOffDownloadServer::Connection::keepAlive}),
    [](const ::testing::TestParamInfo<CutOffCase>& info) { return cutOffCaseName(info); });

// Cuts WebKit reports exactly as it reports the whole body, so that nothing here can tell
// them apart (kept to show when the engine starts telling them): libsoup ends a chunked
// body at a connection that closes where a chunk's size line would come, as if the last
// (empty) chunk had come; and with "Connection: close" it ends a Content-Length body at
// the close and takes a gzip stream that stops there as a whole one. WebKit then reports
// `finished`, with the decoded bytes as the only count, the same headers and the same
// signals as for a whole body; a compressed file's decoded bytes say nothing of how much
// of it came.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_EngineReportsWhole, WebKitTabDownloadsCutOffGuiTests,
    ::testing::Values(CutOffCase{CutOffDownloadServer::Body::compressibleGzip},
                      CutOffCase{CutOffDownloadServer::Body::chunkedBetweenChunks},
                      CutOffCase{CutOffDownloadServer::Body::chunkedBetweenChunks,
                                 CutOffDownloadServer::Connection::keepAlive}),
    [](const ::testing::TestParamInfo<CutOffCase>& info) { return cutOffCaseName(info); });

TEST_F(WebKitTabDownloadsGuiTests, ATransferThatStopsReceivingIsInterruptedRatherThanWaitingForEver)
{
    // The server sends part of the file and then nothing, without closing: WebKit would
    // wait as long as the connection stays open.
    downloads_ = std::make_unique<WebKitTabDownloads>(
        webView_.get(), [this](const DownloadEvent& event) { events_.push_back(event); },
        std::chrono::milliseconds(1500));
    CutOffDownloadServer server(CutOffDownloadServer::Body::plain);
    FileNameWatcher watcher(downloadsFolder_ / CutOffDownloadServer::filename);
    webkit_web_view_load_uri(webView_.get(), server.url().c_str());
    ASSERT_TRUE(waitForTheEnd(100));

    const auto started = find<DownloadEvent::Started>();
    ASSERT_TRUE(started);
    const auto failed = find<DownloadEvent::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, started->id);
    EXPECT_EQ(failed->message, "Download interrupted");
    EXPECT_EQ(failed->sourceURL, URL::parse(server.url())) << "a retry has its source";
    EXPECT_FALSE(find<DownloadEvent::Finished>());
    EXPECT_FALSE(find<DownloadEvent::Cancelled>());
    // WebKit's own end of the cancelled transfer adds nothing.
    MainQueue::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                            [](const DownloadEvent& event) {
                                return !std::holds_alternative<DownloadEvent::Progress>(
                                    event.value);
                            }),
              2);
    EXPECT_FALSE(watcher.everExisted());
    EXPECT_FALSE(downloads_->cancelDownload(started->id)) << "nothing is running any more";
}

TEST_F(WebKitTabDownloadsGuiTests, CancellingARunningDownloadReportsCancelledOnce)
{
    StalledDownloadServer server(StalledDownloadServer::Then::holdOpen);
    webkit_web_view_load_uri(webView_.get(), server.url().c_str());
    // Started: the destination is decided and the server holds the rest of the file back.
    ASSERT_TRUE(waitFor<DownloadEvent::Started>());
    const UUID id = events_.front().id();

    EXPECT_TRUE(downloads_->cancelDownload(id));
    ASSERT_TRUE(waitFor<DownloadEvent::Cancelled>());
    // WebKit's own report of the cancellation may come later: a second one would show.
    MainQueue::runUntil([] { return false; }, 0.5);

    std::size_t cancellations = 0;
    for (const auto& event : events_) {
        cancellations += std::holds_alternative<DownloadEvent::Cancelled>(event.value);
    }
    EXPECT_EQ(cancellations, 1u);
    EXPECT_EQ(find<DownloadEvent::Cancelled>()->id, id);
    EXPECT_FALSE(find<DownloadEvent::Failed>());
    EXPECT_FALSE(downloads_->cancelDownload(id));
    EXPECT_FALSE(downloads_->cancelDownload(UUID()));
}

TEST_F(WebKitTabDownloadsGuiTests, ARetryDownloadsAgainFromTheSourceUnderTheSameIdentity)
{
    LocalHTTPServer server;
    server.route("/files/notes.txt",
                 {200,
                  "application/octet-stream",
                  "notes",
                  0,
                  {{"Content-Disposition", "attachment; filename=\"notes.txt\""}}});
    tavrin::testing::writeFile(downloadsFolder_ / "notes.txt", "partial");
    const DownloadItem item(UUID(), "notes.txt", URL::fileURL(downloadsFolder_ / "notes.txt"),
                            DownloadState::failed, Date::now(), std::nullopt, "lost", 3, 5,
                            std::nullopt, URL::parse(server.url("/files/notes.txt")),
                            ByteBuffer{1, 2, 3});

    ASSERT_TRUE(downloads_->retryDownload(item));
    ASSERT_TRUE(waitFor<DownloadEvent::Finished>());
    const auto started = *find<DownloadEvent::Started>();
    EXPECT_EQ(started.id, item.id);
    EXPECT_EQ(started.filename, "notes (1).txt");
    EXPECT_EQ(find<DownloadEvent::Finished>()->id, item.id);
    EXPECT_EQ(tavrin::testing::readFile(downloadsFolder_ / "notes (1).txt"), "notes");

    DownloadItem nowhere = item;
    nowhere.sourceURL.reset();
    EXPECT_FALSE(downloads_->retryDownload(nowhere));
}

} // namespace
