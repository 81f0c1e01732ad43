#pragma once

// What the update manager drives: a software-update engine that finds, downloads and
// installs new versions and asks its user driver at every step. Nothing of it is shown:
// the manager's silent driver answers every request and turns the steps into status
// notifications.

#include <cstdint>
#include <functional>
#include <string>

namespace tavrin {

struct UpdateItem {
    std::string displayVersion;
    // A notice of a new version that cannot be installed from here.
    bool isInformationOnly = false;
};

struct UpdatePermission {
    bool automaticallyChecks = true;
    bool automaticallyDownloads = false;
    bool sendsSystemProfile = false;
};

enum class UpdateChoice { install, dismiss };

// The engine's requests while it works, all on the main thread. Each request with a reply
// or acknowledgement gets exactly one.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void permissionRequested(std::function<void(UpdatePermission)> reply) = 0;
    virtual void updateFound(const UpdateItem& item, bool userInitiated,
                             std::function<void(UpdateChoice)> reply) = 0;
    virtual void downloadStarted() = 0;
    virtual void expectedContentLengthReceived(std::uint64_t length) = 0;
    virtual void dataReceived(std::uint64_t length) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void readyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void installingUpdate() = 0;
    virtual void updaterError(const std::string& message, std::function<void()> acknowledgement) = 0;
    virtual void updateNotFound(std::function<void()> acknowledgement) = 0;
    virtual void updateInstalledAndRelaunched(std::function<void()> acknowledgement) = 0;
};

// The engine's reports on a background information check.
class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;
    virtual void validUpdateFound(const UpdateItem& item) = 0;
    virtual void noUpdateFound() = 0;
};

class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    // Starts the engine with its driver and delegate (both outlive it). An empty answer is
    // success; otherwise the reason it cannot run.
    virtual std::string start(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) = 0;
    // Looks for a new version and only reports it to the delegate.
    virtual void checkForUpdateInformation() = 0;
    // The person's check: a version found goes to the driver as user-initiated.
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool sessionInProgress() const = 0;
};

// Updates off: for builds without a signed feed (distribution packages among them). It
// starts, and answers every check inside the call with "no update".
class NullUpdateFramework final : public UpdateFramework {
public:
    std::string start(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) override
    {
        driver_ = &driver;
        delegate_ = &delegate;
        return {};
    }
    void checkForUpdateInformation() override
    {
        if (delegate_) {
            delegate_->noUpdateFound();
        }
    }
    void checkForUpdates() override
    {
        if (delegate_) {
            delegate_->noUpdateFound();
        }
    }
    bool canCheckForUpdates() const override { return true; }
    bool sessionInProgress() const override { return false; }

private:
    UpdateUserDriver* driver_ = nullptr;
    UpdateFrameworkDelegate* delegate_ = nullptr;
};

} // namespace tavrin
