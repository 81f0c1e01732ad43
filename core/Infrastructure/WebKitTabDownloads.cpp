#include "Infrastructure/WebKitTabDownloads.hpp"

#include "Support/MainQueue.hpp"

#include <webkit/webkit.h>

#include <filesystem>
#include <string>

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

// The reservation of a download whose tab went away, held until WebKit ends it.
struct OrphanedReservation {
    std::filesystem::path destination;

    static void release(WebKitDownload*, gpointer data)
    {
        auto* orphan = static_cast<OrphanedReservation*>(data);
        if (!orphan->destination.empty()) {
            DownloadDestinationReservations::shared().release(orphan->destination);
            orphan->destination.clear();
        }
    }
    static void destroy(gpointer data, GClosure*)
    {
        auto* orphan = static_cast<OrphanedReservation*>(data);
        release(nullptr, orphan);
        delete orphan;
    }
};

} // namespace

WebKitTabDownloads::WebKitTabDownloads(WebKitWebView* webView, Report report)
    : webView_(webView), session_(GObjectPtr<WebKitNetworkSession>::retain(
                             webkit_web_view_get_network_session(webView))),
      report_(std::move(report)), self_(std::make_shared<WebKitTabDownloads*>(this))
{
    if (session_) {
        g_signal_connect(session_.get(), "download-started",
                         G_CALLBACK(WebKitTabDownloadSignals::started), this);
    }
}

WebKitTabDownloads::~WebKitTabDownloads()
{
    if (session_) {
        g_signal_handlers_disconnect_by_data(session_.get(), this);
    }
    for (auto& [key, download] : downloads_) {
        g_signal_handlers_disconnect_by_data(download.get(), this);
        if (auto destination = tracker_.handOff(key)) {
            g_signal_connect_data(download.get(), "finished",
                                  G_CALLBACK(OrphanedReservation::release),
                                  new OrphanedReservation{std::move(*destination)},
                                  OrphanedReservation::destroy, GConnectFlags(0));
        }
    }
}

WebKitTabDownloads::Key WebKitTabDownloads::keyOf(WebKitDownload* download)
{
    return reinterpret_cast<Key>(download);
}

DownloadTracker::Counters WebKitTabDownloads::counters(WebKitDownload* download)
{
    DownloadTracker::Counters counters{.bytesReceived = static_cast<std::int64_t>(
                                           webkit_download_get_received_data_length(download)),
                                       .bytesExpected = std::nullopt};
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        counters.bytesExpected =
            static_cast<std::int64_t>(webkit_uri_response_get_content_length(response));
        // A compressed transfer's length counts the compressed bytes, not the file's.
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
        if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) {
            counters.bytesExpected.reset();
        }
    }
    return counters;
}

void WebKitTabDownloads::didStart(WebKitDownload* download)
{
    if (webkit_download_get_web_view(download) != webView_) {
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
    webkit_download_set_destination(download, decision.destination.c_str());
}

void WebKitTabDownloads::receivedData(WebKitDownload* download)
{
    report(tracker_.progress(keyOf(download), counters(download)));
}

void WebKitTabDownloads::didFail(WebKitDownload* download, const GError* error)
{
    const bool cancelled =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    const std::string message = error && error->message ? error->message : "Download failed";
    const auto event = tracker_.fail(keyOf(download), message, cancelled, counters(download));
    forget(keyOf(download));
    report(event);
}

void WebKitTabDownloads::didFinish(WebKitDownload* download)
{
    const auto event = tracker_.finish(keyOf(download), counters(download));
    if (event && !std::holds_alternative<DownloadEvent::Finished>(event->value)) {
        // Cut short: WebKit has already given the file its final name. The truncated
        // bytes go back under the name a download in progress has, so nothing complete-
        // looking is left in the Downloads folder, and a retry writes the final name anew.
        if (const char* destination = webkit_download_get_destination(download)) {
            const std::filesystem::path complete(destination);
            std::error_code error;
            std::filesystem::rename(complete, partialFile(complete), error);
        }
    }
    forget(keyOf(download));
    report(event);
}

std::filesystem::path WebKitTabDownloads::partialFile(const std::filesystem::path& destination)
{
    std::filesystem::path partial = destination;
    partial += ".wkdownload";
    return partial;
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
    if (!item.sourceURL) {
        return false;
    }
    // The download starts over: the bytes an interrupted transfer left are of no use now.
    if (item.destination.isFileURL()) {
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
        return;
    }
    g_signal_handlers_disconnect_by_data(entry->second.get(), this);
    downloads_.erase(entry);
}

void WebKitTabDownloads::report(const std::optional<DownloadEvent>& event) const
{
    if (event && report_) {
        report_(*event);
    }
}

} // namespace tavrin
