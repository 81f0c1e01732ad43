/*
 * Turns a profile's content rules on and off around an install that reports back through a
 * callback. Both enable and reinstall go through install, which numbers the attempt, and finish
 * acts only on the latest number. targetState_ holds what was asked for, isEnabled_ what the steps
 * have led to.
 */
#include "Application/Window/ContentBlockingSwitch.hpp"

#include <stdexcept>

namespace tavrin {

ContentBlockingSwitch::ContentBlockingSwitch(std::shared_ptr<BrowserProfile> profile)
    : profile_(std::move(profile))
{
    if (!profile_) {
        throw std::invalid_argument("Content blocking needs a browsing profile");
    }
}

void ContentBlockingSwitch::enable(const std::vector<std::string>& exemptDomains,
                                   Completion completion)
{
    // Set before the install finishes, so a reinstall asked for meanwhile is accepted; isEnabled_
    // waits for finish.
    targetState_ = true;
    install(exemptDomains, true, std::move(completion));
}

void ContentBlockingSwitch::disable()
{
    // With install 4 still running this makes the generation 5, so finish(4) reports overtaken.
    ++generation_;
    targetState_ = false;
    profile_->removeContentRules();
    isEnabled_ = false;
    changed.emit();
}

bool ContentBlockingSwitch::reinstall(const std::vector<std::string>& exemptDomains,
                                      Completion completion)
{
    // An unset target also differs from true, so it is refused like false, and the completion is
    // not called.
    if (targetState_ != true) {
        return false;
    }
    install(exemptDomains, false, std::move(completion));
    return true;
}

void ContentBlockingSwitch::adoptStateOf(const ContentBlockingSwitch& previous)
{
    if (previous.targetState_ == false) {
        targetState_ = false;
        isEnabled_ = false;
    }
}

void ContentBlockingSwitch::install(const std::vector<std::string>& exemptDomains, bool isEnable,
                                    Completion completion)
{
    const std::uint64_t generation = ++generation_;
    // The callback does not keep the switch alive; once it is gone, the completion is not called
    // either.
    std::weak_ptr<ContentBlockingSwitch> weakSelf = weak_from_this();
    profile_->installContentRules(
        exemptDomains, [weakSelf, generation, isEnable, completion = std::move(completion)](
                           std::optional<std::string> error) {
            if (auto self = weakSelf.lock()) {
                self->finish(generation, isEnable, error, completion);
            }
        });
}

void ContentBlockingSwitch::finish(std::uint64_t generation, bool isEnable,
                                   const std::optional<std::string>& error,
                                   const Completion& completion)
{
    if (generation != generation_) {
        if (completion) {
            completion(Outcome::overtaken, "");
        }
        return;
    }
    // A failed reinstall while isEnabled_ is true takes neither branch: the state stays, and the
    // completion still gets failed.
    if (!error) {
        isEnabled_ = true;
    } else if (isEnable || !isEnabled_) {
        // Off for real: a rule list an earlier step installed would otherwise keep
        // blocking behind a switch that reads off.
        targetState_ = false;
        isEnabled_ = false;
        ++generation_;
        profile_->removeContentRules();
    }
    if (completion) {
        completion(error ? Outcome::failed : Outcome::applied, error.value_or(""));
    }
    changed.emit();
}

} // namespace tavrin
