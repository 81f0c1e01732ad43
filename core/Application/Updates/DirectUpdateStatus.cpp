/*
 * Carries update statuses through a notification centre and turns them into a button's look. A
 * publisher's status becomes a JSON object, is posted, and is parsed again by the bus's observer,
 * which keeps it as the last one. Install requests travel the same centre under their own name,
 * without a payload. The button's appearance is worked out from a status alone and touches no bus
 * state.
 */
#include "Application/Updates/DirectUpdateStatus.hpp"

#include <cmath>

namespace tavrin {

DirectUpdateStatus DirectUpdateStatus::fromUserInfo(const nlohmann::json& userInfo)
{
    DirectUpdateStatus status;
    if (!userInfo.is_object()) {
        return status;
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = userInfo.find(key);
        if (found != userInfo.end() && found->is_string()) {
            return found->get<std::string>();
        }
        return std::nullopt;
    };
    // A missing or non-string state counts as idle, which forStatus() answers with the default
    // appearance.
    status.state = text("state").value_or("idle");
    status.version = text("version");
    status.message = text("message");
    if (auto found = userInfo.find("progress");
        found != userInfo.end() && found->is_number_float()) {
        status.progress = found->get<double>();
    }
    return status;
}

nlohmann::json DirectUpdateStatus::userInfo() const
{
    nlohmann::json info = {{"state", state}};
    // Unset fields get no key at all, so fromUserInfo() reads them back as unset.
    if (version) {
        info["version"] = *version;
    }
    if (progress) {
        info["progress"] = *progress;
    }
    if (message) {
        info["message"] = *message;
    }
    return info;
}

DirectUpdateStatusBus::DirectUpdateStatusBus(NotificationCenter& center) : center_(center)
{
    // Statuses posted on the centre by anyone count, not only this bus's own.
    observation_ = center_.observe(directUpdateStatusDidChange, [this](const Notification& note) {
        last_ = DirectUpdateStatus::fromUserInfo(note.userInfo);
    });
}

DirectUpdateStatusBus& DirectUpdateStatusBus::shared()
{
    static DirectUpdateStatusBus bus(NotificationCenter::defaultCenter());
    return bus;
}

void DirectUpdateStatusBus::publish(const DirectUpdateStatus& status)
{
    // Leaves `last_` alone: the observer set up in the constructor updates it when the
    // notification arrives.
    center_.post(directUpdateStatusDidChange, status.userInfo());
}

void DirectUpdateStatusBus::requestInstall()
{
    center_.post(directUpdateInstallRequested);
}

DirectUpdateButtonAppearance DirectUpdateButtonAppearance::forStatus(const DirectUpdateStatus& status)
{
    using Label = DirectUpdateButtonAppearance::Label;
    DirectUpdateButtonAppearance appearance;
    const std::string& state = status.state;
    if (state == "idle") {
        return appearance;
    }
    appearance.isVisible = true;

    if (state == "checking" || state == "installing") {
        appearance.label = Label::spinner;
    } else if (state == "downloading") {
        // Without a finite progress there is no number to print, so the spinner stands in.
        if (status.progress && std::isfinite(*status.progress)) {
            appearance.label = Label::percent;
            // Truncated rather than rounded, so 0.999 shows "99%" and not a premature "100%".
            const double percent = std::trunc(*status.progress * 100.0);
            appearance.percentText = std::to_string(static_cast<long long>(percent)) + "%";
        } else {
            appearance.label = Label::spinner;
        }
    } else if (state == "failed") {
        appearance.label = Label::failedSymbol;
    } else {
        appearance.label = Label::availableSymbol;
    }

    if (state == "available") {
        appearance.helpText = status.version ? "Install update " + *status.version : "Install update";
    } else if (state == "downloading") {
        appearance.helpText = "Downloading update";
    } else if (state == "installing") {
        appearance.helpText = "Installing and relaunching";
    } else if (state == "failed") {
        appearance.helpText = status.message.value_or("Update failed");
    } else {
        appearance.helpText = "Checking for updates";
    }

    // Disabled while work is under way; "available" and "failed" leave the button enabled.
    appearance.isEnabled = state != "checking" && state != "downloading" && state != "installing";
    return appearance;
}

} // namespace tavrin
