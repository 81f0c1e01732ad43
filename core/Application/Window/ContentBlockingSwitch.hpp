#pragma once

// Ad and tracker blocking of one browsing profile. Every window of the profile shares the
// profile's user content rules, so whether blocking is on is the profile's state, kept
// here once and mirrored by each window's `isAdBlockEnabled`.
//
// Each switch and each reinstall takes a new generation; a compile that finishes after a
// newer one started is reported as overtaken and changes nothing, so a slow enable can
// never turn blocking back on after a later disable.
//
// Owned by the profile's TabRegistry. Main thread only.

#include "Application/Window/WindowPorts.hpp"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class ContentBlockingSwitch final : public std::enable_shared_from_this<ContentBlockingSwitch> {
public:
    enum class Outcome {
        applied,   // the rules went in
        failed,    // compiling or installing failed; `errorDescription` says why
        overtaken, // a newer switch or reinstall came first; nothing changed
    };
    using Completion = std::function<void(Outcome outcome, const std::string& errorDescription)>;

    explicit ContentBlockingSwitch(std::shared_ptr<BrowserProfile> profile);
    ContentBlockingSwitch(const ContentBlockingSwitch&) = delete;
    ContentBlockingSwitch& operator=(const ContentBlockingSwitch&) = delete;

    // Whether the profile's pages are blocked as far as the last finished step says; true
    // before the first switch, as a new window reads it.
    bool isEnabled() const { return isEnabled_; }
    // What the latest switch asked for; none while nothing ever switched the profile.
    std::optional<bool> targetState() const { return targetState_; }
    bool wasSet() const { return targetState_.has_value(); }
    std::uint64_t generation() const { return generation_; }

    // Compiles the rules with the exempt domains and installs them. A failure switches
    // blocking off for the profile (no older rule list stays behind the off state).
    void enable(const std::vector<std::string>& exemptDomains, Completion completion = {});
    // Removes the rules at once; an install still compiling is overtaken.
    void disable();
    // While blocking is meant to be on: compiles again with changed exemptions (a failure
    // keeps the rules already in). False, and nothing done, while it is meant to be off or
    // was never switched (switching on will use the exemptions then in force).
    bool reinstall(const std::vector<std::string>& exemptDomains, Completion completion = {});
    // For a profile that replaces `previous`: a profile switched off starts off; one
    // switched on is switched on (and compiled) by its first window's start.
    void adoptStateOf(const ContentBlockingSwitch& previous);

    // After every finished step of the current generation.
    sigc::signal<void()> changed;

private:
    void install(const std::vector<std::string>& exemptDomains, bool isEnable,
                 Completion completion);
    void finish(std::uint64_t generation, bool isEnable, const std::optional<std::string>& error,
                const Completion& completion);

    std::shared_ptr<BrowserProfile> profile_;
    bool isEnabled_ = true;
    std::optional<bool> targetState_;
    std::uint64_t generation_ = 0;
};

} // namespace tavrin
