#pragma once

// The update engine of builds with a signed feed: fetches the feed and its minisign
// signature, trusts the feed only once both signatures hold, downloads the archive the
// feed names only when the person asks, checks its length and SHA-256 against the signed
// feed, and installs it only into a portable copy of the browser, by renames that keep the
// previous version beside it.

#include "FeedVerification.hpp"
#include "UpdateFramework.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;

namespace tavrin {

class FeedUpdater final : public UpdateFramework {
public:
    static constexpr unsigned automaticCheckInterval = 24 * 60 * 60;
    static constexpr std::size_t maximumFeedSize = 64 * 1024;
    static constexpr std::size_t maximumSignatureSize = 4 * 1024;
    static constexpr const char* cannotUpdateMessage =
        "This copy of Tavrin cannot update itself; update it with your package manager.";
    static constexpr const char* notVerifiedMessage = "Update could not be verified";

    struct Parameters {
        std::string feedURL;
        std::string publicKey; // the base64 line of a minisign public key
        std::string currentVersion;
        // Where downloads go (made 0700); $XDG_CACHE_HOME/Tavrin/updates by default.
        std::string downloadFolder;
        // The portable folder this copy runs from; empty when it is not one.
        std::string installFolder;
        // Saves every window, quits, and runs `binary` once the application has shut down.
        std::function<void(const std::string& binary)> relaunch;
        // Whether the checks every 24 h run (off in tests).
        bool schedulesAutomaticChecks = true;
    };

    explicit FeedUpdater(Parameters parameters);
    ~FeedUpdater() override;

    std::string start(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) override;
    void checkForUpdateInformation() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;
    bool sessionInProgress() const override { return sessionInProgress_; }

    // The portable folder the running executable belongs to (its bin/ folder's parent),
    // or empty.
    static std::string runningInstallFolder();
    // Removes `<folder>.old` left by the last update, once this version has started.
    static void removePreviousVersion(const std::string& folder);

    // The file a download was last written to (for tests).
    const std::string& downloadedFile() const { return downloadedFile_; }

private:
    struct Fetched;
    void check(bool userInitiated);
    void checkFetched(bool userInitiated, std::string error, std::string feed,
                      std::string signature);
    void download();
    void downloadFinished(std::string error, std::string path);
    void install(const std::string& archive);
    void fail(const std::string& message);
    void finish();

    Parameters parameters_;
    UpdateUserDriver* driver_ = nullptr;
    UpdateFrameworkDelegate* delegate_ = nullptr;
    std::optional<MinisignPublicKey> key_;
    UpdatePermission permission_;
    bool started_ = false;
    bool sessionInProgress_ = false;
    bool userJoined_ = false;
    std::optional<UpdateFeed> found_;
    std::string downloadedFile_;
    unsigned timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    GCancellable* cancellable_ = nullptr;
};

} // namespace tavrin
