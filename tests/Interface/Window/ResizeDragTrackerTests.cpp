/*
 * Drives the drag tracker with plain numbers, without a widget or a display, and checks which
 * callbacks fire and in what order. The fixture turns each callback into a string in one shared
 * list, so a missing, extra or reordered call fails the comparison. Positions go in as absolute
 * coordinates and come out as distances from the press.
 */
#include "Interface/Window/ResizeDragTracker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

class ResizeDragTrackerTests : public ::testing::Test {
protected:
    ResizeDragTrackerTests()
    {
        tracker.setCallbacks({
            .onHoverChanged = [this](bool on) { calls.push_back(on ? "hover" : "unhover"); },
            .onDraggingChanged =
                [this](bool on) { calls.push_back(on ? "dragging" : "not dragging"); },
            .onBegin = [this] { calls.push_back("begin"); },
            .onChange = [this](double t) { calls.push_back("change " + std::to_string(int(t))); },
            .onEnd = [this] { calls.push_back("end"); },
        });
    }

    ResizeDragTracker tracker;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(ResizeDragTrackerTests, PressAndReleaseWithoutMovementBeginsAndEnds)
{
    tracker.press(300);
    tracker.release(true);
    // The state changes are told before the end. The true given to release turns hover on although
    // no enter was reported.
    EXPECT_EQ(calls, (Calls{"dragging", "begin", "not dragging", "hover", "end"}));
}

TEST_F(ResizeDragTrackerTests, TranslationsAreMeasuredFromThePressNotTheLastStep)
{
    tracker.press(300);
    for (const double x : {290.0, 280.0, 260.0}) {
        tracker.drag(x);
    }
    // From the press at 300, the position 260 gives -40; measured from the previous step it would
    // give -20.
    EXPECT_EQ(calls, (Calls{"dragging", "begin", "change -10", "change -20", "change -40"}));
}

TEST_F(ResizeDragTrackerTests, HoverOutlivesTheLeaveOfADragAndFollowsTheRelease)
{
    tracker.pointerEntered();
    tracker.press(300);
    tracker.pointerLeft(); // the pointer runs ahead of the handle
    EXPECT_TRUE(tracker.isHovering());
    tracker.drag(400);
    tracker.release(false);
    EXPECT_FALSE(tracker.isHovering());
    // No "unhover" stands between "begin" and "change 100": the leave during the drag is held back
    // until release(false).
    EXPECT_EQ(calls, (Calls{"hover", "dragging", "begin", "change 100", "not dragging", "unhover",
                            "end"}));

    calls.clear();
    tracker.pointerEntered();
    tracker.press(10);
    tracker.release(true);
    EXPECT_TRUE(tracker.isHovering());
}

TEST_F(ResizeDragTrackerTests, DragWithoutPressReportsNothing)
{
    tracker.drag(50);
    tracker.pointerLeft();
    EXPECT_EQ(calls, (Calls{"unhover"}));
    EXPECT_FALSE(tracker.isDragging());
}

} // namespace
} // namespace tavrin
