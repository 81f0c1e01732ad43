#pragma once

// The downloads that start in one tab's web view, followed through WebKit's signals and
// reported as DownloadEvents. WebKitGTK announces every download of a network session
// on the session, so each tab picks out the ones of its own view. The rules (names,
// identities, speed, how a download ends) are DownloadTracker's; this class only reads
// WebKit's objects and hands the tracker's events on. When the tab goes away, the object
// is detached from its view and lives on with the downloads still running.

#include "Application/DownloadEvent.hpp"
#include "Application/DownloadTracker.hpp"
#include "Application/RunningDownloads.hpp"
#include "Domain/LibraryModels.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/UUID.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _GError GError;

namespace tavrin {

class WebKitTabDownloads final : public RunningDownloads {
public:
    using Report = std::function<void(const DownloadEvent&)>;

    // A transfer that receives nothing for this long is interrupted: WebKit may neither
    // finish nor fail a body whose connection broke in some ways, and a row must not
    // wait for it for ever.
    static constexpr std::chrono::milliseconds defaultStalledAfter = std::chrono::seconds(120);

    // Follows the downloads of `webView` (not kept alive by this) in its network session.
    WebKitTabDownloads(WebKitWebView* webView, Report report,
                       std::chrono::milliseconds stalledAfter = defaultStalledAfter);
    // Downloads still running go on without reports; their file names stay reserved
    // until WebKit ends them.
    ~WebKitTabDownloads() override;
    WebKitTabDownloads(const WebKitTabDownloads&) = delete;
    WebKitTabDownloads& operator=(const WebKitTabDownloads&) = delete;

    // True when a download of this tab with that identity is running and WebKit was asked
    // to cancel it; `cancelled` follows on a later main-loop turn.
    bool cancelDownload(const UUID& id) override;
    bool hasEnded() const override { return downloads_.empty(); }
    // The tab is going away: no new download of its view is followed and none is
    // retried here; the running ones report through `onDownloadEvent` from now on.
    void detachFromView();
    // Starts the item's download again from its source address (nothing to start from:
    // false). It reports `started` again under the item's identity.
    bool retryDownload(const DownloadItem& item);
    // Where the bytes of a download stay until the whole body has arrived, and where those
    // of one that did not complete are kept ("<name>.wkdownload"). WebKit is handed this
    // name, never the final one: only a body found whole is renamed to the final name.
    static std::filesystem::path partialFile(const std::filesystem::path& destination);

private:
    friend struct WebKitTabDownloadSignals;
    using Key = DownloadTracker::Key;

    static Key keyOf(WebKitDownload* download);
    static DownloadTracker::Counters counters(WebKitDownload* download);

    void didStart(WebKitDownload* download);
    void watch(WebKitDownload* download);
    void decideDestination(WebKitDownload* download, const char* suggestedFilename);
    void receivedData(WebKitDownload* download);
    void didFail(WebKitDownload* download, const GError* error);
    void didFinish(WebKitDownload* download);
    void completeCancel(Key key, const UUID& id);
    void noteActivity(Key key);
    bool checkForStalls(); // false once nothing is left to watch
    void interruptStalled(Key key);
    void forget(Key key);
    void report(const std::optional<DownloadEvent>& event) const;

    WebKitWebView* webView_;
    GObjectPtr<WebKitNetworkSession> session_;
    Report report_;
    DownloadTracker tracker_;
    std::unordered_map<Key, GObjectPtr<WebKitDownload>> downloads_;
    // When each running transfer last received a byte (GLib's monotonic clock), and the
    // timer that looks for the ones that stopped.
    std::chrono::milliseconds stalledAfter_;
    std::unordered_map<Key, std::int64_t> lastActivity_;
    unsigned stallTimer_ = 0;
    // Lets a pending main-loop task find out that this object is gone.
    std::shared_ptr<WebKitTabDownloads*> self_;
};

} // namespace tavrin
