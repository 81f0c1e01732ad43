#pragma once

// Whether a page element (usually a video player) is presented fullscreen. Two sources
// feed one flag: the page's own announcements, which come early, and the engine's
// fullscreen state, which is authoritative but lags. When the page announces fullscreen
// and the engine never follows (the request was refused), a fallback clears the flag
// after 0.9 seconds.

#include <functional>
#include <memory>

namespace tavrin {

class ElementFullscreenTracker {
public:
    enum class EngineState { notInFullscreen, entering, inFullscreen, exiting };

    // Runs `work` once after `seconds` on the main loop; calling the returned function
    // before then stops it.
    using Cancel = std::function<void()>;
    using Scheduler = std::function<Cancel(double seconds, std::function<void()> work)>;

    static constexpr double warmupFallbackSeconds = 0.9;

    static bool isPresentationActive(EngineState state);
    // Delays on the GLib main context.
    static Scheduler mainQueueScheduler();

    ElementFullscreenTracker(std::function<EngineState()> engineState, Scheduler scheduler,
                             std::function<void(bool isActive)> onChange);
    ~ElementFullscreenTracker();
    ElementFullscreenTracker(const ElementFullscreenTracker&) = delete;
    ElementFullscreenTracker& operator=(const ElementFullscreenTracker&) = delete;

    bool isActive() const { return isActive_; }
    bool hasPendingFallback() const { return static_cast<bool>(cancelFallback_); }

    // The page's announcements.
    void pageWillEnter();
    void pageDidEnter();
    void pageWillExit();
    void pageDidExit();
    // The engine's state changed; it is read through `engineState`.
    void engineStateChanged();

    // The only writer of the flag: a change is reported once, a repeat not at all.
    void setActive(bool isActive);

private:
    bool engineKeepsPresentation() const { return isPresentationActive(engineState_()); }
    void scheduleFallback();
    void cancelFallback();

    std::function<EngineState()> engineState_;
    Scheduler scheduler_;
    std::function<void(bool)> onChange_;
    bool isActive_ = false;
    Cancel cancelFallback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrin
