/*
 * Checks a flag that says whether a page element is shown fullscreen, fed by the page's
 * announcements and by the engine's own state. The page speaks first: pageWillEnter raises the
 * flag at once and arms a delayed fallback, which clears it if the engine does not follow. The
 * tracker reads the engine's state through a callback, so a test sets `engine` before it calls the
 * tracker. Changes of the flag are collected in `reports`, and a fake clock decides when the
 * fallback runs.
 */
#include "Application/ElementFullscreenTracker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavrin {
namespace {

using EngineState = ElementFullscreenTracker::EngineState;

// A main loop of delayed steps that advances only when told.
class FakeClock {
public:
    ElementFullscreenTracker::Scheduler scheduler()
    {
        return [this](double seconds, std::function<void()> work) {
            // Shared by the list and the returned canceller, so cancelling still works on a live
            // step after it has run.
            auto step = std::make_shared<Step>(Step{now_ + seconds, std::move(work)});
            steps_.push_back(step);
            return [step] { step->cancelled = true; };
        };
    }

    void advance(double seconds)
    {
        now_ += seconds;
        // Steps run in the order they were scheduled, not by due time. The index and the copied
        // pointer stay valid if a step schedules another and the vector grows.
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            auto step = steps_[i];
            // The small tolerance absorbs rounding: a sum such as 0.89 + 0.01 may land just below
            // the due time.
            if (!step->cancelled && !step->ran && step->due <= now_ + 1e-9) {
                // Set before the work runs, so a step that advances the clock itself is not run
                // twice.
                step->ran = true;
                step->work();
            }
        }
    }

private:
    struct Step {
        double due;
        std::function<void()> work;
        bool cancelled = false;
        bool ran = false;
    };
    double now_ = 0;
    std::vector<std::shared_ptr<Step>> steps_;
};

struct Harness {
    FakeClock clock;
    EngineState engine = EngineState::notInFullscreen;
    std::vector<bool> reports;
    // Declared last, so it is destroyed first, while the clock and the reports its callbacks use
    // still exist. The callbacks hold the harness's address, so a harness must not be moved.
    std::unique_ptr<ElementFullscreenTracker> tracker = std::make_unique<ElementFullscreenTracker>(
        [this] { return engine; }, clock.scheduler(),
        [this](bool active) { reports.push_back(active); });
};

TEST(ElementFullscreenTracker, EngineFollowingTheAnnouncementKeepsTheFlagOnAndDisarmsTheFallback)
{
    Harness h;
    h.tracker->pageWillEnter();
    h.clock.advance(0.4);
    h.engine = EngineState::entering;
    h.tracker->engineStateChanged();
    h.engine = EngineState::inFullscreen;
    h.tracker->engineStateChanged();
    EXPECT_FALSE(h.tracker->hasPendingFallback());
    // 2.4 seconds after the announcement, well past the fallback's delay, the flag is still on.
    h.clock.advance(2);
    EXPECT_TRUE(h.tracker->isActive());
    EXPECT_EQ(h.reports, std::vector<bool>{true});
}

TEST(ElementFullscreenTracker, ARefusedRequestIsClearedAfterTheFallbackDelay)
{
    Harness h;
    h.tracker->pageWillEnter();
    h.clock.advance(0.89);
    EXPECT_TRUE(h.tracker->isActive());
    // Reaches 0.9 seconds, when the fallback runs and finds the engine not in fullscreen.
    h.clock.advance(0.01);
    EXPECT_FALSE(h.tracker->isActive());
    EXPECT_FALSE(h.tracker->hasPendingFallback());
    EXPECT_EQ(h.reports, (std::vector<bool>{true, false}));
}

TEST(ElementFullscreenTracker, ASecondAnnouncementRearmsTheFallback)
{
    Harness h;
    h.tracker->pageWillEnter();
    h.clock.advance(0.5);
    h.tracker->pageWillEnter();
    h.clock.advance(0.8); // 1.3 s after the first, 0.8 s after the second
    EXPECT_TRUE(h.tracker->isActive());
    // 0.9 seconds after the second announcement. A first fallback left armed would have cleared
    // the flag 0.4 seconds after it.
    h.clock.advance(0.1);
    EXPECT_FALSE(h.tracker->isActive());
    EXPECT_EQ(h.reports, (std::vector<bool>{true, false}));
}

TEST(ElementFullscreenTracker, LeavingWaitsForTheEngineToFinishExiting)
{
    Harness h;
    // No announcement from the page: the engine's state alone raises the flag.
    h.engine = EngineState::inFullscreen;
    h.tracker->engineStateChanged();
    h.tracker->pageWillExit();
    // Exiting still counts as fullscreen, so the page's word that it has left does not clear the
    // flag yet.
    h.engine = EngineState::exiting;
    h.tracker->pageDidExit();
    EXPECT_TRUE(h.tracker->isActive());
    h.engine = EngineState::notInFullscreen;
    h.tracker->engineStateChanged();
    EXPECT_FALSE(h.tracker->isActive());
    EXPECT_EQ(h.reports, (std::vector<bool>{true, false}));
}

TEST(ElementFullscreenTracker, EachPhaseSetsTheFlagAsItsRuleSays)
{
    struct Case {
        void (ElementFullscreenTracker::*phase)();
        EngineState engine;
        bool expectedActive;
        bool expectedFallback;
    };
    // Only pageWillEnter leaves a fallback armed; the other phases disarm it. pageDidExit takes
    // the flag from the engine: off when it is not in fullscreen, on while it is entering or
    // exiting.
    const Case cases[] = {
        {&ElementFullscreenTracker::pageWillEnter, EngineState::notInFullscreen, true, true},
        {&ElementFullscreenTracker::pageDidEnter, EngineState::notInFullscreen, true, false},
        {&ElementFullscreenTracker::pageWillExit, EngineState::notInFullscreen, true, false},
        {&ElementFullscreenTracker::pageDidExit, EngineState::notInFullscreen, false, false},
        {&ElementFullscreenTracker::pageDidExit, EngineState::exiting, true, false},
        {&ElementFullscreenTracker::pageDidExit, EngineState::entering, true, false},
    };
    for (const Case& c : cases) {
        Harness h;
        h.tracker->pageWillEnter(); // armed, flag on
        h.engine = c.engine;
        (h.tracker.get()->*c.phase)();
        EXPECT_EQ(h.tracker->isActive(), c.expectedActive);
        EXPECT_EQ(h.tracker->hasPendingFallback(), c.expectedFallback);
    }
}

TEST(ElementFullscreenTracker, RepeatedAnnouncementsReportOnce)
{
    Harness h;
    h.tracker->pageDidEnter();
    h.tracker->pageDidEnter();
    h.tracker->pageWillExit();
    // The page's announcements held the flag on against the engine's state; this call lets the
    // engine decide and turns it off.
    h.tracker->engineStateChanged(); // engine not in fullscreen
    h.tracker->engineStateChanged();
    EXPECT_EQ(h.reports, (std::vector<bool>{true, false}));
}

TEST(ElementFullscreenTracker, DestroyingTheTrackerCancelsThePendingFallback)
{
    Harness h;
    h.tracker->pageWillEnter();
    // A step left in the clock would call into a destroyed tracker one second later.
    h.tracker.reset();
    h.clock.advance(1);
    EXPECT_EQ(h.reports, std::vector<bool>{true});
}

TEST(ElementFullscreenTracker, UnknownEngineStatesCountAsNotInFullscreen)
{
    EXPECT_FALSE(ElementFullscreenTracker::isPresentationActive(EngineState::notInFullscreen));
    EXPECT_TRUE(ElementFullscreenTracker::isPresentationActive(EngineState::entering));
    EXPECT_TRUE(ElementFullscreenTracker::isPresentationActive(EngineState::inFullscreen));
    EXPECT_TRUE(ElementFullscreenTracker::isPresentationActive(EngineState::exiting));
    // A number that none of the states above has must read as off, or an unexpected engine value
    // could hold the flag on.
    EXPECT_FALSE(ElementFullscreenTracker::isPresentationActive(static_cast<EngineState>(42)));
}

} // namespace
} // namespace tavrin
