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
        });
}

bool WebKitTabController::cancelDownload(const UUID& id)
{
    return downloads_ && downloads_->cancelDownload(id);
}

bool WebKitTabController::retryDownload(const DownloadItem& item)
{
    return downloads_ && downloads_->retryDownload(item);
}

} // namespace tavrin
