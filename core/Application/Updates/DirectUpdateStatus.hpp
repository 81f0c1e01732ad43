#pragma once

// The silent updater's side of the window chrome: the status it posts on the default
// notification centre, the request a person's click posts back, and what the update
// button shows for a status. Main thread only.

#include "Support/NotificationCenter.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tavrin {

// Posted by the update driver after every change of its state; the user info holds
// "state" and, when known, "version", "progress" (0 ... 1) and "message".
inline constexpr const char* directUpdateStatusDidChange = "DirectUpdateStatusDidChange";
// Posted by the update button with no user info: the person asks for the update.
inline constexpr const char* directUpdateInstallRequested = "DirectUpdateInstallRequested";

struct DirectUpdateStatus {
    std::string state = "idle";
    std::optional<std::string> version;
    std::optional<double> progress;
    std::optional<std::string> message;

    // Every value of the user info replaces the status's own: "state" when it is text,
    // else "idle"; the others when they have their type, else none.
    static DirectUpdateStatus fromUserInfo(const nlohmann::json& userInfo);
    // Absent values are left out of the object, not given an empty value.
    nlohmann::json userInfo() const;

    friend bool operator==(const DirectUpdateStatus&, const DirectUpdateStatus&) = default;
};

// The status notifications of one notification centre, remembering the last one posted
// so that a button made later starts where the others are.
class DirectUpdateStatusBus {
public:
    explicit DirectUpdateStatusBus(NotificationCenter& center);

    // Over the default notification centre.
    static DirectUpdateStatusBus& shared();

    void publish(const DirectUpdateStatus& status);
    void requestInstall();
    // The last status posted on the centre, "idle" before any.
    const DirectUpdateStatus& lastStatus() const { return last_; }
    NotificationCenter& center() const { return center_; }

private:
    NotificationCenter& center_;
    NotificationCenter::Observation observation_;
    DirectUpdateStatus last_;
};

// What the update button shows for a status.
struct DirectUpdateButtonAppearance {
    enum class Label { spinner, percent, failedSymbol, availableSymbol };

    bool isVisible = false;
    Label label = Label::spinner;
    std::string percentText; // "42%" with the percent label
    std::string helpText;
    bool isEnabled = false;

    static DirectUpdateButtonAppearance forStatus(const DirectUpdateStatus& status);
    // The symbols of the two symbol labels.
    static constexpr const char* failedSymbolName = "exclamationmark.triangle.fill";
    static constexpr const char* availableSymbolName = "arrow.down.circle.fill";

    friend bool operator==(const DirectUpdateButtonAppearance&,
                           const DirectUpdateButtonAppearance&) = default;
};

} // namespace tavrin
