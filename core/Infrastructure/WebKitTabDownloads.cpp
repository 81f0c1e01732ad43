#include "Infrastructure/WebKitTabDownloads.hpp"

#include "Support/MainQueue.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavrin {

struct WebKitTabDownloadSignals {
    static void started(WebKitNetworkSession*, WebKitDownload* download, gpointer self)
    {
        static_cast<WebKitTabDownloads*>(self)->didStart(download);
    }
    static gboolean decideDestination(WebKitDownload* download, gchar* suggestedFilename,
                                      gpointer self)
    {
        static_cast<WebKitTabDownloads*>(self)->decideDestination(download, suggestedFilename);
        return TRUE;
    }
    static void receivedData(WebKitDownload* download, guint64, gpointer self)
    {
        static_cast<WebKitTabDownloads*>(self)->receivedData(download);
    }
    static void failed(WebKitDownload* download, GError* error, gpointer self)
    {
        static_cast<WebKitTabDownloads*>(self)->didFail(download, error);
    }
    static void finished(WebKitDownload* download, gpointer self)
    {
        static_cast<WebKitTabDownloads*>(self)->didFinish(download);
    }
};

namespace {

DownloadTracker::Counters countersOf(WebKitDownload* download)
{
    DownloadTracker::Counters counters{.bytesReceived = static_cast<std::int64_t>(
                                           webkit_download_get_received_data_length(download)),
                                       .bytesExpected = std::nullopt,
                                       .encodedLength = std::nullopt};
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        const auto length =
            static_cast<std::int64_t>(webkit_uri_response_get_content_length(response));
        counters.bytesExpected = length;
        // A compressed transfer's length counts the compressed bytes, not the file's.
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* encoding =
            headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
        if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) {
            counters.bytesExpected.reset();
            counters.encodedLength = length;
        }
    }
    return counters;
}

// Gives the whole file its final name, never over a file that took that name meanwhile;
// the reason when it could not.
std::optional<std::string> moveIntoPlace(const std::filesystem::path& partial,
                                         const std::filesystem::path& complete)
{
    const std::string shown = complete.filename().string();
    if (partial.empty()) {
        return "Could not save " + shown + ": the downloaded file is missing";
    }
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, complete.c_str(), RENAME_NOREPLACE) ==
        0) {
        return std::nullopt;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: a new link fails the same way
        // when the name is taken.
        if (::link(partial.c_str(), complete.c_str()) == 0) {
            ::unlink(partial.c_str());
            return std::nullopt;
        }
        error = errno;
    }
    return "Could not save " + shown + ": " + std::strerror(error);
}

// The reservation of a download whose tab went away, held until WebKit ends it; a body
// that arrives whole still gets its final name.
struct OrphanedReservation {
    std::filesystem::path destination;
    bool failed = false;

    static void fail(WebKitDownload*, GError*, gpointer data)
    {
        static_cast<OrphanedReservation*>(data)->failed = true;
    }
    static void finish(WebKitDownload* download, gpointer data)
    {
        auto* orphan = static_cast<OrphanedReservation*>(data);
        const char* written = download ? webkit_download_get_destination(download) : nullptr;
        if (!orphan->failed && written && !orphan->destination.empty() &&
            DownloadTracker::isWholeBody(countersOf(download))) {
            moveIntoPlace(written, orphan->destination);
        }
        release(orphan);
    }
    static void release(OrphanedReservation* orphan)
    {
        if (!orphan->destination.empty()) {
            DownloadDestinationReservations::shared().release(orphan->destination);
            orphan->destination.clear();
        }
    }
    static void destroy(gpointer data, GClosure*)
    {
        auto* orphan = static_cast<OrphanedReservation*>(data);
        release(orphan);
        delete orphan;
    }
};

} // namespace

WebKitTabDownloads::WebKitTabDownloads(WebKitWebView* webView, Report report,
                                       std::chrono::milliseconds stalledAfter)
    : webView_(webView), session_(GObjectPtr<WebKitNetworkSession>::retain(
                             webkit_web_view_get_network_session(webView))),
      report_(std::move(report)), self_(std::make_shared<WebKitTabDownloads*>(this)),
      stalledAfter_(stalledAfter)
{
    if (session_) {
        g_signal_connect(session_.get(), "download-started",
                         G_CALLBACK(WebKitTabDownloadSignals::started), this);
    }
}

WebKitTabDownloads::~WebKitTabDownloads()
{
    if (stallTimer_ != 0) {
        g_source_remove(stallTimer_);
    }
    if (session_) {
        g_signal_handlers_disconnect_by_data(session_.get(), this);
    }
    for (auto& [key, download] : downloads_) {
        g_signal_handlers_disconnect_by_data(download.get(), this);
        if (auto destination = tracker_.handOff(key)) {
            auto* orphan = new OrphanedReservation{std::move(*destination)};
            g_signal_connect(download.get(), "failed", G_CALLBACK(OrphanedReservation::fail),
                             orphan);
            g_signal_connect_data(download.get(), "finished",
                                  G_CALLBACK(OrphanedReservation::finish), orphan,
                                  OrphanedReservation::destroy, GConnectFlags(0));
        }
    }
}

void WebKitTabDownloads::detachFromView()
{
    if (session_) {
        g_signal_handlers_disconnect_by_data(session_.get(), this);
        session_.reset();
    }
    // The view is not kept alive by this: another one may take its address later.
    webView_ = nullptr;
    report_ = [this](const DownloadEvent& event) {
        if (onDownloadEvent) {
            onDownloadEvent(event);
        }
    };
}

WebKitTabDownloads::Key WebKitTabDownloads::keyOf(WebKitDownload* download)
{
    return reinterpret_cast<Key>(download);
}

DownloadTracker::Counters WebKitTabDownloads::counters(WebKitDownload* download)
{
    return countersOf(download);
}

void WebKitTabDownloads::didStart(WebKitDownload* download)
{
    if (!webView_ || webkit_download_get_web_view(download) != webView_) {
        return;
    }
    if (!downloads_.contains(keyOf(download))) {
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        tracker_.announce(keyOf(download), uri ? URL::parse(uri) : std::nullopt);
    }
    watch(download);
}

void WebKitTabDownloads::watch(WebKitDownload* download)
{
    if (downloads_.contains(keyOf(download))) {
        return;
    }
    downloads_.emplace(keyOf(download), GObjectPtr<WebKitDownload>::retain(download));
    using Signals = WebKitTabDownloadSignals;
    g_signal_connect(download, "decide-destination", G_CALLBACK(Signals::decideDestination), this);
    g_signal_connect(download, "received-data", G_CALLBACK(Signals::receivedData), this);
    g_signal_connect(download, "failed", G_CALLBACK(Signals::failed), this);
    g_signal_connect(download, "finished", G_CALLBACK(Signals::finished), this);
}

void WebKitTabDownloads::decideDestination(WebKitDownload* download, const char* suggestedFilename)
{
    std::optional<std::int64_t> expected;
    std::optional<URL> responseURL;
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        expected = static_cast<std::int64_t>(webkit_uri_response_get_content_length(response));
        if (const char* uri = webkit_uri_response_get_uri(response)) {
            responseURL = URL::parse(uri);
        }
    }
    const auto decision =
        tracker_.decideDestination(keyOf(download), suggestedFilename ? suggestedFilename : "",
                                   expected, responseURL, counters(download));
    // The window hears of the download before WebKit writes a byte of it.
    for (const auto& event : decision.events) {
        report(event);
    }
    // WebKit opens the file but makes no folders: without this, an account that has no
    // Downloads folder yet (or a retry whose old folder was removed) fails every download.
    const std::string folder = decision.destination.parent_path().string();
    if (!folder.empty()) {
        g_mkdir_with_parents(folder.c_str(), 0755);
    }
    // WebKit creates the file it is given at once and renames its own temporary file to
    // it when the connection ends, whole or not: it gets the partial name, and the final
    // name is given only to a body found whole (didFinish).
    webkit_download_set_destination(download, partialFile(decision.destination).c_str());
    noteActivity(keyOf(download));
}

void WebKitTabDownloads::receivedData(WebKitDownload* download)
{
    noteActivity(keyOf(download));
    report(tracker_.progress(keyOf(download), counters(download)));
}

void WebKitTabDownloads::didFail(WebKitDownload* download, const GError* error)
{
    const bool cancelled =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    // A broken connection is what a person knows as an interrupted download; a failure
    // to write the file keeps WebKit's reason (a full disk, a folder that went away).
    std::string message(DownloadTracker::interruptedMessage);
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION) &&
        error->message) {
        message += ": ";
        message += error->message;
    }
    const auto event = tracker_.fail(keyOf(download), message, cancelled, counters(download));
    forget(keyOf(download));
    report(event);
}

void WebKitTabDownloads::didFinish(WebKitDownload* download)
{
    // WebKit reports a body the connection cut short as finished in several ways (a
    // short body sent with "Connection: close", a gzip stream that stops): the tracker
    // tells from the counters whether it is whole. A cut one stays under its partial name
    // for a retry; a whole one is renamed only now.
    const char* written = webkit_download_get_destination(download);
    const std::filesystem::path partial = written ? written : "";
    const auto event = tracker_.finish(
        keyOf(download), counters(download),
        [&](const std::filesystem::path& complete) { return moveIntoPlace(partial, complete); });
    forget(keyOf(download));
    report(event);
}

std::filesystem::path WebKitTabDownloads::partialFile(const std::filesystem::path& destination)
{
    return DownloadDestinations::partialFile(destination);
}

void WebKitTabDownloads::noteActivity(Key key)
{
    lastActivity_[key] = g_get_monotonic_time();
    if (stallTimer_ != 0) {
        return;
    }
    const auto interval =
        static_cast<guint>(std::clamp<long long>(stalledAfter_.count() / 4, 50, 1000));
    stallTimer_ = g_timeout_add(
        interval,
        +[](gpointer self) -> gboolean {
            return static_cast<WebKitTabDownloads*>(self)->checkForStalls() ? G_SOURCE_CONTINUE
                                                                            : G_SOURCE_REMOVE;
        },
        this);
}

bool WebKitTabDownloads::checkForStalls()
{
    const std::int64_t now = g_get_monotonic_time();
    const std::int64_t limit = static_cast<std::int64_t>(stalledAfter_.count()) * 1000;
    std::vector<Key> stalled;
    for (const auto& [key, since] : lastActivity_) {
        if (now - since >= limit) {
            stalled.push_back(key);
        }
    }
    for (const Key key : stalled) {
        interruptStalled(key);
    }
    if (lastActivity_.empty()) {
        stallTimer_ = 0;
        return false;
    }
    return true;
}

void WebKitTabDownloads::interruptStalled(Key key)
{
    const auto entry = downloads_.find(key);
    if (entry == downloads_.end()) {
        lastActivity_.erase(key);
        return;
    }
    const GObjectPtr<WebKitDownload> download = entry->second;
    const auto event = tracker_.fail(key, std::string(DownloadTracker::interruptedMessage), false,
                                     counters(download.get()));
    // Forgotten first: WebKit's own report of the cancellation has nothing left to say.
    forget(key);
    webkit_download_cancel(download.get());
    report(event);
}

bool WebKitTabDownloads::cancelDownload(const UUID& id)
{
    const auto key = tracker_.beginCancel(id);
    if (!key) {
        return false;
    }
    const auto entry = downloads_.find(*key);
    if (entry != downloads_.end()) {
        // Kept alive here: WebKit may report the failure, and this tab drop it, inside the call.
        const GObjectPtr<WebKitDownload> download = entry->second;
        webkit_download_cancel(download.get());
    }
    // WebKit reports the cancellation as a failure when it gets to it; whichever comes
    // first reports `cancelled`, the other finds the download gone.
    MainQueue::async([self = std::weak_ptr<WebKitTabDownloads*>(self_), key = *key, id] {
        if (const auto alive = self.lock()) {
            (*alive)->completeCancel(key, id);
        }
    });
    return true;
}

void WebKitTabDownloads::completeCancel(Key key, const UUID& id)
{
    std::optional<DownloadTracker::Counters> now;
    if (const auto entry = downloads_.find(key); entry != downloads_.end()) {
        now = counters(entry->second.get());
    }
    const auto event = tracker_.completeCancel(key, id, now);
    if (event) {
        forget(key);
    }
    report(event);
}

bool WebKitTabDownloads::retryDownload(const DownloadItem& item)
{
    // WebKitGTK keeps no resume data, so there is nothing to resume from: a retry always
    // downloads the file again from its source address, whatever the item holds.
    if (!item.sourceURL || !webView_) {
        return false;
    }
    // The download starts over: the bytes an interrupted transfer left are of no use now
    // (unless its name went to a download that runs now).
    if (item.destination.isFileURL() &&
        !DownloadDestinationReservations::shared().isReserved(item.destination.filePath())) {
        std::error_code error;
        std::filesystem::remove(partialFile(item.destination.filePath()), error);
    }
    WebKitDownload* download =
        webkit_web_view_download_uri(webView_, item.sourceURL->absoluteString().c_str());
    if (!download) {
        return false;
    }
    tracker_.prepareRetry(keyOf(download), item);
    watch(download);
    g_object_unref(download);
    return true;
}

void WebKitTabDownloads::forget(Key key)
{
    const auto entry = downloads_.find(key);
    if (entry == downloads_.end()) {
        lastActivity_.erase(key);
        return;
    }
    g_signal_handlers_disconnect_by_data(entry->second.get(), this);
    downloads_.erase(entry);
    lastActivity_.erase(key);
}

void WebKitTabDownloads::report(const std::optional<DownloadEvent>& event) const
{
    if (event && report_) {
        report_(*event);
    }
}

} // namespace tavrin
