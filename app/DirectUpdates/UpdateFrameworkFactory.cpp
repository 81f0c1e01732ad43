/*
 * Picks the update engine from the feed address and public key compiled into the build, and keeps
 * one process-wide relaunch handler. The application stores that handler here, and the signed-feed
 * engine reaches it through a callback when it asks for a relaunch.
 */
#include "UpdateFrameworkFactory.hpp"

#include "FeedUpdater.hpp"

#ifndef TAVRIN_UPDATE_FEED_URL
#define TAVRIN_UPDATE_FEED_URL ""
#endif
#ifndef TAVRIN_UPDATE_PUBLIC_KEY
#define TAVRIN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "0"
#endif

namespace tavrin {

namespace {

std::function<void(const std::string&)>& relaunchHandler()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

} // namespace

void setUpdateRelaunchHandler(std::function<void(const std::string& binary)> handler)
{
    relaunchHandler() = std::move(handler);
}

std::unique_ptr<UpdateFramework> makeUpdateFramework()
{
    const std::string feedURL = TAVRIN_UPDATE_FEED_URL;
    const std::string publicKey = TAVRIN_UPDATE_PUBLIC_KEY;
    // Both values are needed: with either one empty, the engine that reports no update is returned
    // and no install folder is looked up or cleaned.
    if (feedURL.empty() || publicKey.empty()) {
        return std::make_unique<NullUpdateFramework>();
    }
    const std::string installFolder = FeedUpdater::runningInstallFolder();
    // This version has started: the one it replaced is no longer needed.
    FeedUpdater::removePreviousVersion(installFolder);
    return std::make_unique<FeedUpdater>(FeedUpdater::Parameters{
        .feedURL = feedURL,
        .publicKey = publicKey,
        .currentVersion = TAVRIN_VERSION,
        .downloadFolder = {},
        .installFolder = installFolder,
        .relaunch = [](const std::string& binary) {
            // The handler is looked up at relaunch, not captured, so one set or replaced after the
            // engine was made still applies; with none set, the request does nothing.
            if (relaunchHandler()) {
                relaunchHandler()(binary);
            }
        },
        .schedulesAutomaticChecks = true,
    });
}

} // namespace tavrin
