/*
 * Decides, without building a widget, when the agent activity overlay is a chip and when it is the
 * full card. The fixture plays the window: the state asks it for the current event and the pin
 * through callbacks and reports through a third one that counts changes. Each test publishes
 * events, lets the real main loop run, then reads the flags. The current event is set before the
 * state is fed, so a delayed step that asks for it finds the one on show.
 */
#include "Interface/Prompts/AgentActivityOverlayState.hpp"

#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using V = BrowserAgentActivityVisibility;

// The delayed opening on the real main loop, with a short delay in place of 1.8 seconds.
class AgentActivityOverlayStateTests : public ::testing::Test {
protected:
    // In seconds. With 0.05 the long wait below takes 3 * 0.05 = 0.15 seconds, so tests expecting
    // that nothing happens stay quick.
    static constexpr double delay = 0.05;

    std::shared_ptr<AgentActivityOverlayState> makeState()
    {
        // Both callbacks read the fixture's members when called, so a test can change the pin or
        // the current event after the feed and the pending step sees the new value.
        auto state = AgentActivityOverlayState::make(
            {.currentEventID = [this] { return current; }, .isPinned = [this] { return pinned; }},
            delay);
        state->onChange = [this] { ++changes; };
        return state;
    }

    static BrowserAgentActivityEvent event(V visibility)
    {
        BrowserAgentActivityEvent e;
        e.id = UUID::random();
        e.visibility = visibility;
        e.title = "Opened a page";
        return e;
    }

    // The window makes the event current, then the overlay is fed it.
    void publish(AgentActivityOverlayState& state, const BrowserAgentActivityEvent& e)
    {
        current = e.id;
        state.show(e);
    }

    // Runs the main loop well past the delay (three delays).
    static void waitPastDelay() { MainQueue::runUntil([] { return false; }, 3 * delay); }

    std::optional<UUID> current;
    bool pinned = false;
    int changes = 0;
};

TEST_F(AgentActivityOverlayStateTests, HintStillCurrentAfterTheDelayOpensIntoTheCard)
{
    auto state = makeState();
    publish(*state, event(V::hint));
    EXPECT_FALSE(state->isExpanded(pinned)) << "a chip at first";
    // Five seconds is only a ceiling for a busy machine; the wait ends as soon as the flag is set.
    EXPECT_TRUE(MainQueue::runUntil([&] { return state->didAutoExpand(); }, 5));
    EXPECT_TRUE(state->isExpanded(pinned));
    EXPECT_EQ(changes, 1);
    // Hovering and leaving afterwards keeps it open.
    state->setHovering(true);
    state->setHovering(false);
    EXPECT_TRUE(state->isExpanded(pinned));
}

TEST_F(AgentActivityOverlayStateTests, HintReplacedBeforeTheDelayStaysAChipAndSchedulesNothingNew)
{
    auto state = makeState();
    publish(*state, event(V::hint));
    const auto newer = event(V::hint);
    publish(*state, newer);
    // Long past the first event's step and past any step the newer one could have started.
    waitPastDelay();
    waitPastDelay();
    EXPECT_FALSE(state->didAutoExpand());
    EXPECT_FALSE(state->isExpanded(pinned));
    EXPECT_EQ(state->shownEventID(), newer.id);
    EXPECT_EQ(changes, 0);
}

TEST_F(AgentActivityOverlayStateTests, PinnedWhenTheStepFiresLeavesTheFlagUnset)
{
    auto state = makeState();
    publish(*state, event(V::hint));
    pinned = true;
    waitPastDelay();
    EXPECT_FALSE(state->didAutoExpand());
    EXPECT_TRUE(state->isExpanded(true)) << "the pin alone opens it";
    pinned = false;
    EXPECT_FALSE(state->isExpanded(false)) << "unpinning returns to the chip";
}

TEST_F(AgentActivityOverlayStateTests, AnIdChangeRecomputesTheFlagWithoutANewStep)
{
    struct Case {
        V first;
        V second;
        bool expandedAfterChange;
    };
    // The flag after the change follows the second event alone: a hint clears it even after a
    // card, and a card or a call for the user sets it even after a hint.
    const Case cases[] = {
        {V::card, V::hint, false},
        {V::requiresUser, V::hint, false},
        {V::hint, V::card, true},
        {V::card, V::requiresUser, true},
    };
    // A new state for each row makes its first event a first one again; the delayed opening
    // belongs to that case only.
    for (const auto& c : cases) {
        auto state = makeState();
        publish(*state, event(c.first));
        EXPECT_EQ(state->didAutoExpand(), c.first != V::hint);
        publish(*state, event(c.second));
        EXPECT_EQ(state->didAutoExpand(), c.expandedAfterChange);
        EXPECT_EQ(state->isExpanded(false), c.expandedAfterChange);
        waitPastDelay();
        EXPECT_EQ(state->isExpanded(false), c.expandedAfterChange)
            << "no step was scheduled for the replacing event";
    }
}

TEST_F(AgentActivityOverlayStateTests, TheSameEventFedAgainKeepsItsFlags)
{
    auto state = makeState();
    const auto e = event(V::hint);
    publish(*state, e);
    ASSERT_TRUE(MainQueue::runUntil([&] { return state->didAutoExpand(); }, 5));
    auto edited = e;
    edited.message = "now with more text";
    publish(*state, edited);
    EXPECT_TRUE(state->didAutoExpand());
}

TEST_F(AgentActivityOverlayStateTests, AfterLeavingTheScreenTheNextHintIsAFirstOneAgain)
{
    auto state = makeState();
    publish(*state, event(V::card));
    state->setHovering(true);
    state->reset();
    current.reset();
    EXPECT_FALSE(state->isHovering());
    EXPECT_FALSE(state->didAutoExpand());
    publish(*state, event(V::hint));
    EXPECT_TRUE(MainQueue::runUntil([&] { return state->didAutoExpand(); }, 5));
}

TEST_F(AgentActivityOverlayStateTests, AStepFiringAfterTheOverlayWentIsHarmless)
{
    auto state = makeState();
    publish(*state, event(V::hint));
    // Drops the test's own handle while the step is still pending. The counter lives in the
    // fixture, so it can still be read after the step's time has passed.
    state.reset();
    waitPastDelay();
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace tavrin
