/*
 * Drives the strip's drag, drop and divider state against a harness window whose coordinator
 * records the calls it gets. A drag runs from dragStarted through dropUpdated to a drop handler,
 * which moves the tab or asks the coordinator, and ends in finishTabDrag, which must find nothing
 * left to do after a handled drop. A drop that began elsewhere has no dragged id, so the handler
 * reads one from the fake item providers, and the tests turn the main queue before looking at the
 * outcome. The fixture gathers the change count and drop outcomes that the tests compare.
 */
#include "Interface/Tabs/TabStripLayout.hpp"
#include "Interface/Tabs/TabStripState.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace tavrin {
namespace {

using testing::WindowHarness;

// A drop offer carrying one text, under the tab-id type or as plain text only.
class OfferedText final : public TabDragPayload::ItemProvider {
public:
    OfferedText(std::string text, bool asTabID) : text_(std::move(text)), asTabID_(asTabID) {}

    // Without asTabID the offer denies the tab-id type, which leaves loadString as the way to the
    // text.
    bool hasItemConforming(std::string_view type) const override
    {
        return asTabID_ && type == TabDragPayload::tabIDContentType;
    }
    bool canLoadString() const override { return true; }
    // The requested type is ignored, and done runs before this returns. Any delay the tests have
    // to wait for therefore comes from the code under test, not from this provider.
    void loadData(std::string_view, std::function<void(std::optional<std::string>)> done) override
    {
        done(text_);
    }
    void loadString(std::function<void(std::optional<std::string>)> done) override { done(text_); }

private:
    std::string text_;
    bool asTabID_;
};

// Refuses both kinds of content, and its loads drop the callback without calling it. A handler
// that took such a drop and waited for an answer would never report a finish.
class NothingReadable final : public TabDragPayload::ItemProvider {
public:
    bool hasItemConforming(std::string_view) const override { return false; }
    bool canLoadString() const override { return false; }
    void loadData(std::string_view, std::function<void(std::optional<std::string>)>) override {}
    void loadString(std::function<void(std::optional<std::string>)>) override {}
};

// Starts each test with two groups of three tabs and a coordinator. The strip under test is wired
// to that window's model, and its change notifications are counted.
class TabStripStateTests : public ::testing::Test {
protected:
    TabStripStateTests()
        : window({.windowState = WindowHarness::windowWithGroups(2, 3), .withCoordinator = true}),
          state(window.model)
    {
        state.onChange = [this] { ++changes; };
    }

    // Hands out a reference into the window's state, so tests copy the ids they need before a drop
    // reorders the tabs. A bad index throws from at().
    const TabGroup& group(std::size_t index) const
    {
        return window->windowState().groups.at(index);
    }
    std::vector<UUID> ids(std::size_t index) const
    {
        std::vector<UUID> result;
        for (const Tab& tab : group(index).tabs) {
            result.push_back(tab.id);
        }
        return result;
    }
    // Builds a drop before the given tab, or after the last one when there is none: three tabs
    // give index 3. The given tab must be in the target group, since the lookup is dereferenced
    // unchecked. The indicator is a filler, at x 0 and the end of the group whatever the index, so
    // it says nothing about where the tab lands.
    TabDropDestination destination(std::int64_t groupIndex, std::optional<UUID> before) const
    {
        const TabGroup& target = group(static_cast<std::size_t>(groupIndex));
        std::int64_t index = static_cast<std::int64_t>(target.tabs.size());
        if (before) {
            index = *target.indexOfTab(*before);
        }
        return {groupIndex, index, before, {groupIndex, 0, TabDropIndicatorPlacement::endOfGroup()}};
    }
    // The bare name counts detaches of any tab; adding an id to the name, as some tests do,
    // narrows the count to that tab.
    std::size_t detaches() const { return window.coordinator->count("detachTabToNewWindow"); }
    // Answers from the payload arrive on a later turn of the main context.
    static void turn() { MainQueue::runUntil([] { return false; }, 0.05); }

    // Must be declared before state, which is built from its model and has to be destroyed first.
    WindowHarness window;
    TabStripState state;
    int changes = 0;
    std::vector<bool> finishes;
    // Keeps the outcomes in order, so a test sees both whether a drop finished and how often.
    TabStripState::DropFinished record = [this](bool moved) { finishes.push_back(moved); };
};

// A drop handled by a group clears the drag at once; the drag's own end, whatever it
// reports, then finds nothing to do.
TEST_F(TabStripStateTests, AHandledDropMovesTheTabAndTheDragEndThenDoesNothing)
{
    struct Case {
        const char* name;
        std::size_t fromGroup;
        std::size_t toGroup;
    };
    // The second case runs on the window the first one left: group 0 then has its old last tab in
    // front, and its new last tab goes to group 1.
    for (const Case& c : {Case{"within a group", 0, 0}, Case{"across groups", 0, 1}}) {
        SCOPED_TRACE(c.name);
        finishes.clear();
        const UUID dragged = group(c.fromGroup).tabs.back().id;
        const UUID before = group(c.toGroup).tabs.front().id;
        state.dragStarted(dragged);
        EXPECT_EQ(state.draggedTabID(), dragged);
        state.dropUpdated(destination(static_cast<std::int64_t>(c.toGroup), before));
        ASSERT_TRUE(state.activeDropDestination());

        // No providers are passed: the id comes from dragStarted, so the move is complete, and the
        // outcome recorded, without a turn of the main queue.
        EXPECT_TRUE(state.handleTabDrop({}, destination(static_cast<std::int64_t>(c.toGroup), before),
                                        record));
        EXPECT_EQ(finishes, std::vector<bool>{true});
        EXPECT_EQ(ids(c.toGroup).front(), dragged);
        EXPECT_FALSE(state.draggedTabID());
        EXPECT_FALSE(state.activeDropDestination());

        const auto after = window->windowState();
        // Both values are tried because true would detach the tab that has just been moved if the
        // drag were still known.
        state.finishTabDrag(dragged, true);
        state.finishTabDrag(dragged, false);
        EXPECT_EQ(window->windowState(), after);
        EXPECT_EQ(detaches(), 0u);
    }
}

TEST_F(TabStripStateTests, ANewWindowDropDetachesOnceAndTheDragEndAddsNothing)
{
    const UUID dragged = group(0).tabs[1].id;
    state.dragStarted(dragged);
    EXPECT_TRUE(state.handleNewWindowDrop({}, record));
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_EQ(window.coordinator->count("detachTabToNewWindow " + dragged.uuidString()), 1u);
    EXPECT_FALSE(state.draggedTabID());
    // Asks for a detach again; if the drop had not cleared the drag, this would open a second
    // window for the same tab.
    state.finishTabDrag(dragged, true);
    EXPECT_EQ(detaches(), 1u);
}

TEST_F(TabStripStateTests, TheDragEndDetachesOnlyWhenAskedAndOnlyForItsOwnTab)
{
    struct Case {
        const char* name;
        bool endsForDraggedTab;
        bool shouldDetach;
        std::size_t detachesAfter;
        bool stillDragging;
    };
    // An end reported for another tab must leave both the drag and its destination alone, even
    // when it asks for a detach.
    const Case cases[] = {
        {"released outside every window", true, true, 1, false},
        {"released over a window or cancelled", true, false, 0, false},
        {"the end of another tab's drag", false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's coordinator is shared by the rows, so the expected count starts from zero
        // in each.
        window.coordinator->calls.clear();
        const UUID dragged = group(1).tabs[0].id;
        state.dragStarted(dragged);
        state.dropUpdated(destination(1, std::nullopt));
        const auto before = window->windowState();
        state.finishTabDrag(c.endsForDraggedTab ? dragged : group(1).tabs[2].id, c.shouldDetach);
        EXPECT_EQ(detaches(), c.detachesAfter);
        EXPECT_EQ(state.draggedTabID().has_value(), c.stillDragging);
        EXPECT_EQ(state.activeDropDestination().has_value(), c.stillDragging);
        EXPECT_EQ(window->windowState(), before); // the strip itself moves nothing
        // Clears the drag that the last row leaves open; after the other rows it has nothing to
        // do.
        state.finishTabDrag(dragged, false);
    }
}

// Leaving a group clears only that group's destination.
TEST_F(TabStripStateTests, LeavingAGroupClearsOnlyItsOwnDestination)
{
    state.dropUpdated(destination(1, std::nullopt));
    const int before = changes;
    state.dropExited(0);
    EXPECT_TRUE(state.activeDropDestination());
    // An exit that clears nothing must not notify either.
    EXPECT_EQ(changes, before);
    state.dropExited(1);
    EXPECT_FALSE(state.activeDropDestination());
    EXPECT_EQ(changes, before + 1);
}

// No value is different from false. The layout tests show that false keeps a drop behind the
// pinned chips, while no value lets the pointer decide. Each dragStarted here replaces the drag
// before it.
TEST_F(TabStripStateTests, TheDraggedTabsPinnedStateIsKnownOnlyForThisWindowsTabs)
{
    EXPECT_EQ(state.draggedTabIsPinned(), std::nullopt);
    const UUID tab = group(0).tabs[0].id;
    window->setTabPinned(tab, true);
    state.dragStarted(tab);
    EXPECT_EQ(state.draggedTabIsPinned(), true);
    state.dragStarted(group(0).tabs[2].id);
    EXPECT_EQ(state.draggedTabIsPinned(), false);
    state.dragStarted(UUID());
    EXPECT_EQ(state.draggedTabIsPinned(), std::nullopt);
}

// A drag that did not start in this strip is read from the drop: a tab of this window is
// reordered here, any other id goes to the coordinator, and text that is no tab id (or
// an offer with nothing to read) changes nothing.
TEST_F(TabStripStateTests, DropsFromElsewhereAreReadFromTheirPayload)
{
    const UUID foreign;
    std::string lowerForeign = foreign.uuidString();
    // The coordinator is still expected to be asked with the uuidString() spelling, so an id has
    // to be recognised whatever its case. The unsigned char parameter keeps the argument in the
    // range that std::tolower accepts.
    std::ranges::transform(lowerForeign, lowerForeign.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Case {
        const char* name;
        // The offered text, given the window's first group's last tab.
        std::function<std::shared_ptr<TabDragPayload::ItemProvider>(const UUID& ownTab)> offer;
        // Taken is the handler's immediate answer, finished what the callback reports later.
        // Unusable text is taken and then finishes with false; an unreadable offer is refused at
        // once and reports nothing.
        bool taken;
        std::vector<bool> finished;
        std::size_t moves; // moves from another window asked of the coordinator
        bool ownTabMoved;
    };
    const Case cases[] = {
        {"this window's tab, tab-id type",
         [](const UUID& own) { return std::make_shared<OfferedText>(own.uuidString(), true); },
         true, {true}, 0, true},
        {"another window's tab, lower-case plain text",
         [&](const UUID&) { return std::make_shared<OfferedText>(lowerForeign, false); }, true,
         {true}, 1, false},
        {"plain text that is no tab id",
         [](const UUID&) { return std::make_shared<OfferedText>("hello", false); }, true,
         {false}, 0, false},
        {"nothing readable", [](const UUID&) { return std::make_shared<NothingReadable>(); },
         false, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own for each row, so that a tab moved by one row cannot change the
        // positions or the call counts of the next.
        WindowHarness fresh({.windowState = WindowHarness::windowWithGroups(2, 3),
                             .withCoordinator = true});
        TabStripState strip(fresh.model);
        const UUID ownTab = fresh->windowState().groups[0].tabs[2].id;
        const UUID before = fresh->windowState().groups[1].tabs[0].id;
        const TabDropDestination over{1, 0, before,
                                      {1, 0, TabDropIndicatorPlacement::beforeTab(before)}};
        const auto stateBefore = fresh->windowState();
        finishes.clear();
        // Sets a destination without a dragStarted, as for a drag that comes from outside; the
        // handler then has to go to the payload.
        strip.dropUpdated(over);
        EXPECT_EQ(strip.handleTabDrop({c.offer(ownTab)}, over, record), c.taken);
        EXPECT_FALSE(strip.activeDropDestination()); // the marker goes at the drop
        // Has to come before the checks and before strip goes out of scope, as the payload's
        // answer is handled on a later turn.
        turn();
        EXPECT_EQ(finishes, c.finished);
        EXPECT_EQ(fresh.coordinator->count("moveTabToWindow " + foreign.uuidString()), c.moves);
        if (c.ownTabMoved) {
            EXPECT_EQ(fresh->windowState().groups[1].tabs.front().id, ownTab);
        } else {
            // For a foreign tab the window's own state also stays as it was: the strip only asks
            // the coordinator for the move.
            EXPECT_EQ(fresh->windowState(), stateBefore);
        }
    }
}

TEST_F(TabStripStateTests, ANewWindowDropFromElsewhereDetachesTheTabItCarries)
{
    const UUID carried;
    // The carried id belongs to no tab of this window, yet the detach is still passed on to the
    // coordinator with that id.
    EXPECT_TRUE(state.handleNewWindowDrop(
        {std::make_shared<OfferedText>(carried.uuidString(), true)}, record));
    turn();
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_EQ(window.coordinator->count("detachTabToNewWindow " + carried.uuidString()), 1u);

    EXPECT_TRUE(state.handleNewWindowDrop({std::make_shared<OfferedText>("x", false)}, record));
    turn();
    // The outcomes add up over the test: true from the first drop, false from the text that is no
    // id.
    EXPECT_EQ(finishes, (std::vector<bool>{true, false}));
    EXPECT_EQ(detaches(), 1u);
    EXPECT_FALSE(state.handleNewWindowDrop({std::make_shared<NothingReadable>()}, record));
}

// Every step of a divider drag starts again from the ratios at its beginning, at a share
// of the strip's whole width; one save, at the end.
TEST_F(TabStripStateTests, ADividerDragResizesFromItsStartAndSavesOnce)
{
    const double first = group(0).splitRatio;
    const double second = group(1).splitRatio;
    // With a coordinator, the window's save is its note to the coordinator.
    const auto saves = [&] { return window.coordinator->count("noteWindowStateChanged"); };
    const std::size_t savesBefore = saves();
    state.resizeBegan(0);
    ASSERT_TRUE(state.resizeSession());
    EXPECT_EQ(state.resizeSession()->leftGroupIndex, 0);
    state.resizeChanged(0, 60, 600);
    // The same translation again must change nothing: 60 of 600 is 0.1 from the start, and adding
    // it to the current ratio would give 0.2.
    state.resizeChanged(0, 60, 600);
    EXPECT_NEAR(group(0).splitRatio, first + 0.1, 1e-9);
    EXPECT_NEAR(group(1).splitRatio, second - 0.1, 1e-9);
    state.resizeChanged(1, 300, 600); // another divider: ignored
    EXPECT_NEAR(group(0).splitRatio, first + 0.1, 1e-9);
    state.resizeChanged(0, -1000, 600); // clamped at the smallest pane
    EXPECT_NEAR(group(0).splitRatio, BrowserWindowState::minimumSplitRatio, 1e-9);
    // Back at no translation the ratios are exactly the starting ones, so the clamped step before
    // has left no trace.
    state.resizeChanged(0, 0, 600);
    EXPECT_DOUBLE_EQ(group(0).splitRatio, first);
    EXPECT_DOUBLE_EQ(group(1).splitRatio, second);
    // Settling first gives a save made during the drag the chance to show up in the count.
    window.settle();
    EXPECT_EQ(saves(), savesBefore);
    // Ending another divider's drag must keep this session open, and it takes the matching end to
    // close and save it.
    state.resizeEnded(1);
    EXPECT_TRUE(state.resizeSession());
    state.resizeEnded(0);
    window.settle();
    EXPECT_FALSE(state.resizeSession());
    EXPECT_EQ(saves(), savesBefore + 1);
}

} // namespace
} // namespace tavrin
