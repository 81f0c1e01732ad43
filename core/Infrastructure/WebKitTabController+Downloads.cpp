// Downloads of the tab's page: WebKitTabDownloads follows them and reports through the
// controller's download callback.

#include "Infrastructure/WebKitTabController.hpp"

#include "Application/NavigationPolicy.hpp"
#include "Application/SecurityEvaluator.hpp"
#include "Infrastructure/WebKitTabDownloads.hpp"

#include <webkit/webkit.h>

namespace tavrin {

void WebKitTabController::connectDownloads()
{
    downloads_ =
        std::make_unique<WebKitTabDownloads>(webView_.get(), [this](const DownloadEvent& event) {
            if (callbacks.onDownloadEvent) {
                callbacks.onDownloadEvent(event);
            }
            if (std::holds_alternative<DownloadEvent::Started>(event.value)) {
                hasStartedDownload_ = true;
                reportPopupOnlyDownloadOnceStarted();
            }
        });
}

void WebKitTabController::becameDownloadBeforeAnyPage()
{
    // Reloading the file's address would only fetch the file again (and the view has no
    // page to reload), and the view's empty starting document is no page to read: the tab
    // reads as the empty tab it is, and an agent reads it as not loaded.
    downloadedBeforeAnyPage_ = true;
    WebKitWebView* view = webView_.get();
    update([&](Tab& tab) {
        tab.isLoading = false;
        tab.url.reset();
        tab.title = "New Tab";
        tab.faviconURL.reset();
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
        tab.securityState = SecurityEvaluator::securityState(std::nullopt);
    });
    // A tab opened only for this file has nothing to show: its window closes it (unless
    // it is its pane's only tab) once the download has started and its row stands.
    isPopupOnlyDownloading_ = true;
    reportPopupOnlyDownloadOnceStarted();
}

void WebKitTabController::reportPopupOnlyDownloadOnceStarted()
{
    // Closed before its download has started, the window would take the download with it.
    if (!isPopupOnlyDownloading_ || !hasStartedDownload_) {
        return;
    }
    isPopupOnlyDownloading_ = false;
    if (callbacks.onPopupOnlyDownloaded) {
        callbacks.onPopupOnlyDownloaded(tab_.id);
    }
}

bool WebKitTabController::isAttachmentResponse(WebKitPolicyDecision* decision)
{
    WebKitURIResponse* response =
        webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition =
        headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition && NavigationPolicy::isAttachment(disposition);
}

bool WebKitTabController::cancelDownload(const UUID& id)
{
    return downloads_ && downloads_->cancelDownload(id);
}

bool WebKitTabController::retryDownload(const DownloadItem& item)
{
    return downloads_ && downloads_->retryDownload(item);
}

std::shared_ptr<RunningDownloads> WebKitTabController::releaseRunningDownloads()
{
    if (!downloads_ || downloads_->hasEnded()) {
        return nullptr;
    }
    std::shared_ptr<WebKitTabDownloads> running(std::move(downloads_));
    running->detachFromView();
    // Whatever the view downloads from now on is followed afresh.
    connectDownloads();
    return running;
}

} // namespace tavrin
