/*
 * Merges page announcements and engine state into one flag and calls onChange_ when it flips. An
 * entry announcement raises the flag at once and arms a timer; the end of an exit, an engine
 * change and the timer itself each ask the engine whether the flag may stay.
 */
#include "Application/ElementFullscreenTracker.hpp"

#include "Support/MainQueue.hpp"

#include <utility>

namespace tavrin {

bool ElementFullscreenTracker::isPresentationActive(EngineState state)
{
    switch (state) {
    case EngineState::entering:
    case EngineState::inFullscreen:
    case EngineState::exiting:
        return true;
    case EngineState::notInFullscreen:
        return false;
    }
    return false;
}

ElementFullscreenTracker::Scheduler ElementFullscreenTracker::mainQueueScheduler()
{
    return [](double seconds, std::function<void()> work) -> Cancel {
        MainQueue::Timer timer = MainQueue::after(seconds, std::move(work));
        return [timer]() mutable { timer.cancel(); };
    };
}

ElementFullscreenTracker::ElementFullscreenTracker(std::function<EngineState()> engineState,
                                                   Scheduler scheduler,
                                                   std::function<void(bool)> onChange)
    : engineState_(std::move(engineState)), scheduler_(std::move(scheduler)),
      onChange_(std::move(onChange))
{
}

ElementFullscreenTracker::~ElementFullscreenTracker()
{
    cancelFallback();
}

void ElementFullscreenTracker::setActive(bool isActive)
{
    if (isActive == isActive_) {
        return;
    }
    // Stored before the callback, so a listener that reads isActive() sees the new value.
    isActive_ = isActive;
    if (onChange_) {
        onChange_(isActive);
    }
}

void ElementFullscreenTracker::pageWillEnter()
{
    setActive(true);
    scheduleFallback();
}

void ElementFullscreenTracker::pageDidEnter()
{
    cancelFallback();
    setActive(true);
}

void ElementFullscreenTracker::pageWillExit()
{
    cancelFallback();
    setActive(true);
}

void ElementFullscreenTracker::pageDidExit()
{
    cancelFallback();
    // An engine still in `exiting` counts as active, so the flag can outlast the page's
    // announcement until engineStateChanged.
    setActive(engineKeepsPresentation());
}

void ElementFullscreenTracker::engineStateChanged()
{
    if (engineKeepsPresentation()) {
        cancelFallback();
        setActive(true);
    } else {
        setActive(false);
    }
}

void ElementFullscreenTracker::scheduleFallback()
{
    // A repeated announcement restarts the full delay instead of leaving two timers.
    cancelFallback();
    std::weak_ptr<bool> alive = alive_;
    cancelFallback_ = scheduler_(warmupFallbackSeconds, [this, alive] {
        // Work that runs after the tracker is gone must not touch `this`; the expired token stops
        // it.
        if (alive.expired()) {
            return;
        }
        cancelFallback_ = nullptr;
        if (!engineKeepsPresentation()) {
            setActive(false);
        }
    });
}

void ElementFullscreenTracker::cancelFallback()
{
    // The member is emptied before the call, so hasPendingFallback() is already false while
    // `cancel` runs.
    if (auto cancel = std::exchange(cancelFallback_, nullptr)) {
        cancel();
    }
}

} // namespace tavrin
