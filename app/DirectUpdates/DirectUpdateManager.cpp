/*
 * Turns what the update engine asks and reports into status notices for the windows, without any
 * dialog of its own. The driver half answers the engine's callbacks at once and passes them on
 * through a weak pointer, so a callback that comes after the manager is gone still gets its reply.
 * The manager half starts the engine, asks for a first check and takes install requests from the
 * bus. Reports of the download and install phases name no version, so the manager keeps the last
 * one found and adds it to those statuses.
 */
#include "DirectUpdateManager.hpp"

#include "UpdateFrameworkFactory.hpp"

#include <algorithm>

namespace tavrin {

// ---------------------------------------------------------------------------
// The silent driver
// ---------------------------------------------------------------------------

void SilentUpdateUserDriver::permissionRequested(std::function<void(UpdatePermission)> reply)
{
    // Checks on; downloads only when the person asks.
    reply(UpdatePermission{.automaticallyChecks = true,
                           .automaticallyDownloads = false,
                           .sendsSystemProfile = false});
}

void SilentUpdateUserDriver::updateFound(const UpdateItem& item, bool userInitiated,
                                         std::function<void(UpdateChoice)> reply)
{
    if (auto manager = delegate_.lock()) {
        // A notice that cannot be installed stays "available" even when the person asked:
        // reporting it as installing would leave the button spinning for good.
        manager->userDriverFoundUpdate(item.displayVersion,
                                       userInitiated && !item.isInformationOnly);
    }
    // Installing needs both a person's request and an installable item. In the other cases the
    // dismissal lets the engine end its session.
    reply(userInitiated && !item.isInformationOnly ? UpdateChoice::install : UpdateChoice::dismiss);
}

void SilentUpdateUserDriver::downloadStarted()
{
    // Both counters start again here, so a second download in the same run does not begin with the
    // bytes of the first.
    expectedContentLength_ = 0;
    receivedContentLength_ = 0;
    if (auto manager = delegate_.lock()) {
        manager->userDriverStartedDownload();
    }
}

void SilentUpdateUserDriver::expectedContentLengthReceived(std::uint64_t length)
{
    expectedContentLength_ = length;
    receivedContentLength_ = 0;
}

void SilentUpdateUserDriver::dataReceived(std::uint64_t length)
{
    receivedContentLength_ += length;
    auto manager = delegate_.lock();
    if (!manager) {
        return;
    }
    // A total of 0 means the size is not known: the status then carries no fraction and nothing is
    // divided by zero. With 30 of 120 bytes the fraction is 0.25; more bytes than announced are
    // capped at 1.0.
    if (expectedContentLength_ > 0) {
        const double fraction = static_cast<double>(receivedContentLength_) /
                                static_cast<double>(expectedContentLength_);
        manager->userDriverUpdatedDownloadProgress(std::min(fraction, 1.0));
    } else {
        manager->userDriverUpdatedDownloadProgress(std::nullopt);
    }
}

void SilentUpdateUserDriver::extractionStarted()
{
    if (auto manager = delegate_.lock()) {
        manager->userDriverStartedInstalling();
    }
}

// The figure is dropped, so unpacking stays the same "installing" status that extractionStarted()
// reports.
void SilentUpdateUserDriver::extractionProgress(double)
{
    if (auto manager = delegate_.lock()) {
        manager->userDriverStartedInstalling();
    }
}

void SilentUpdateUserDriver::readyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply)
{
    if (auto manager = delegate_.lock()) {
        manager->userDriverStartedInstalling();
    }
    // No second question is put: updateFound() lets an install begin only after a person asked for
    // it.
    reply(UpdateChoice::install);
}

void SilentUpdateUserDriver::installingUpdate()
{
    if (auto manager = delegate_.lock()) {
        manager->userDriverStartedInstalling();
    }
}

void SilentUpdateUserDriver::updaterError(const std::string& message,
                                          std::function<void()> acknowledgement)
{
    if (auto manager = delegate_.lock()) {
        manager->userDriverFailed(message);
    }
    // Comes after the report, because the acknowledgement lets the engine close the session that
    // failed.
    acknowledgement();
}

void SilentUpdateUserDriver::updateNotFound(std::function<void()> acknowledgement)
{
    acknowledgement();
}

void SilentUpdateUserDriver::updateInstalledAndRelaunched(std::function<void()> acknowledgement)
{
    acknowledgement();
}

// ---------------------------------------------------------------------------
// The manager
// ---------------------------------------------------------------------------

DirectUpdateManager::DirectUpdateManager(std::unique_ptr<UpdateFramework> framework,
                                         std::shared_ptr<Scheduler> scheduler,
                                         DirectUpdateStatusBus& bus)
    : framework_(std::move(framework)), scheduler_(std::move(scheduler)), bus_(bus)
{
}

DirectUpdateManager::~DirectUpdateManager() = default;

void DirectUpdateManager::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    // The weak pointer exists only once a shared_ptr owns this object, so the driver is made here
    // and not in the constructor, where weak_from_this() would still be empty.
    userDriver_ = std::make_unique<SilentUpdateUserDriver>(weak_from_this());
    // An empty string means success. On failure the method returns before the observer and the
    // timer are set, so neither a click nor the first check reaches the engine.
    const std::string failure = framework_->start(*userDriver_, *this);
    if (!failure.empty()) {
        // Updates stay off for this run; the engine is not asked again.
        publish("failed", std::nullopt, std::nullopt, failure);
        return;
    }
    // Both callbacks below hold only this weak pointer, so neither a waiting timer nor the
    // observation keeps the manager alive.
    std::weak_ptr<DirectUpdateManager> weakSelf = weak_from_this();
    installObservation_ = bus_.center().observe(directUpdateInstallRequested,
                                                [weakSelf](const Notification&) {
                                                    if (auto self = weakSelf.lock()) {
                                                        self->installRequested();
                                                    }
                                                });
    scheduler_->after(firstCheckDelay, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->checkForUpdateInformation();
        }
    });
}

void DirectUpdateManager::checkForUpdateInformation()
{
    // Returns before publishing, so a running session's "downloading" or "installing" is not
    // replaced by "checking".
    if (framework_->sessionInProgress()) {
        return;
    }
    publish("checking");
    framework_->checkForUpdateInformation();
}

// Unlike the automatic check, a click goes through while a session runs, because the engine can
// let the person join it. When the engine can neither check nor has a session, it is not running
// and the click changes no status.
void DirectUpdateManager::installRequested()
{
    if (!framework_->canCheckForUpdates() && !framework_->sessionInProgress()) {
        return;
    }
    publish("checking");
    framework_->checkForUpdates();
}

void DirectUpdateManager::userDriverFoundUpdate(const std::string& version, bool userInitiated)
{
    // Stored before publishing, since the later download, install and failure statuses take their
    // version from here.
    lastVersion_ = version;
    publish(userInitiated ? "installing" : "available", version);
}

void DirectUpdateManager::userDriverStartedDownload()
{
    publish("downloading", lastVersion_);
}

void DirectUpdateManager::userDriverUpdatedDownloadProgress(std::optional<double> fraction)
{
    publish("downloading", lastVersion_, fraction);
}

void DirectUpdateManager::userDriverStartedInstalling()
{
    publish("installing", lastVersion_);
}

void DirectUpdateManager::userDriverFailed(const std::string& message)
{
    publish("failed", lastVersion_, std::nullopt, message);
}

// Outcome of an automatic check: the version is only offered, and a click must start a new check
// to install it.
void DirectUpdateManager::validUpdateFound(const UpdateItem& item)
{
    lastVersion_ = item.displayVersion;
    publish("available", item.displayVersion);
}

void DirectUpdateManager::noUpdateFound()
{
    publish("idle");
}

void DirectUpdateManager::publish(const std::string& state, std::optional<std::string> version,
                                  std::optional<double> progress,
                                  std::optional<std::string> message)
{
    bus_.publish(DirectUpdateStatus{.state = state,
                                    .version = std::move(version),
                                    .progress = progress,
                                    .message = std::move(message)});
}

const std::shared_ptr<DirectUpdateManager>& DirectUpdateManager::shared()
{
    // Built at the first call and kept until the process ends. The caller still has to call
    // start().
    static const std::shared_ptr<DirectUpdateManager> manager =
        std::make_shared<DirectUpdateManager>(makeUpdateFramework(),
                                              std::make_shared<MainQueueScheduler>(),
                                              DirectUpdateStatusBus::shared());
    return manager;
}

} // namespace tavrin
