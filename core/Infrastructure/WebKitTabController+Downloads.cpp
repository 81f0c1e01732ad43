// Downloads of the tab's page: WebKitTabDownloads follows them and reports through the
// controller's download callback.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitTabDownloads.hpp"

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
