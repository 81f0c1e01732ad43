#pragma once

// Keeps the browser up to date without windows of its own: starts the update engine,
// looks for a new version 3 s after start, answers every request of the engine in
// silence, and tells the windows' update buttons what is happening through status
// notifications. A person's click on a button asks for the install.

#include "Application/Updates/DirectUpdateStatus.hpp"
#include "Application/Window/WindowPorts.hpp"
#include "UpdateFramework.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tavrin {

class DirectUpdateManager;

// Stands in for the engine's interface: every request is answered at once and reported
// to the manager as a status.
class SilentUpdateUserDriver final : public UpdateUserDriver {
public:
    explicit SilentUpdateUserDriver(std::weak_ptr<DirectUpdateManager> delegate)
        : delegate_(std::move(delegate))
    {
    }

    void permissionRequested(std::function<void(UpdatePermission)> reply) override;
    void updateFound(const UpdateItem& item, bool userInitiated,
                     std::function<void(UpdateChoice)> reply) override;
    void downloadStarted() override;
    void expectedContentLengthReceived(std::uint64_t length) override;
    void dataReceived(std::uint64_t length) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override;
    void installingUpdate() override;
    void updaterError(const std::string& message, std::function<void()> acknowledgement) override;
    void updateNotFound(std::function<void()> acknowledgement) override;
    void updateInstalledAndRelaunched(std::function<void()> acknowledgement) override;

    std::uint64_t expectedContentLength() const { return expectedContentLength_; }
    std::uint64_t receivedContentLength() const { return receivedContentLength_; }

private:
    std::weak_ptr<DirectUpdateManager> delegate_;
    std::uint64_t expectedContentLength_ = 0;
    std::uint64_t receivedContentLength_ = 0;
};

class DirectUpdateManager final : public UpdateFrameworkDelegate,
                                  public std::enable_shared_from_this<DirectUpdateManager> {
public:
    static constexpr double firstCheckDelay = 3.0;

    DirectUpdateManager(std::unique_ptr<UpdateFramework> framework,
                        std::shared_ptr<Scheduler> scheduler, DirectUpdateStatusBus& bus);
    ~DirectUpdateManager() override;

    // The process's manager over the engine this build has (updates off without a feed).
    static const std::shared_ptr<DirectUpdateManager>& shared();

    // Once: starts the engine; on success listens for install requests and schedules the
    // first check. A failure is posted once and updates stay off.
    void start();

    // Reports of the silent driver.
    void userDriverFoundUpdate(const std::string& version, bool userInitiated);
    void userDriverStartedDownload();
    void userDriverUpdatedDownloadProgress(std::optional<double> fraction);
    void userDriverStartedInstalling();
    void userDriverFailed(const std::string& message);

    // The engine's delegate.
    void validUpdateFound(const UpdateItem& item) override;
    void noUpdateFound() override;

    const std::optional<std::string>& lastVersion() const { return lastVersion_; }
    UpdateFramework* framework() const { return framework_.get(); }
    SilentUpdateUserDriver* userDriver() const { return userDriver_.get(); }

private:
    void checkForUpdateInformation();
    void installRequested();
    void publish(const std::string& state, std::optional<std::string> version = std::nullopt,
                 std::optional<double> progress = std::nullopt,
                 std::optional<std::string> message = std::nullopt);

    std::unique_ptr<UpdateFramework> framework_;
    std::shared_ptr<Scheduler> scheduler_;
    DirectUpdateStatusBus& bus_;
    std::unique_ptr<SilentUpdateUserDriver> userDriver_;
    bool started_ = false;
    std::optional<std::string> lastVersion_;
    NotificationCenter::Observation installObservation_;
};

} // namespace tavrin
