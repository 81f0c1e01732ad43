#pragma once

// What a press, a move and the end of a chip's drag mean, apart from any toolkit: which
// presses the drag source takes, when a move starts a drag, and when the drag's end asks
// for the tab to go into a new window.

namespace tavrin {

// How a drag session ended, as the platform reports it.
enum class TabDragEnd {
    accepted,          // a target took the drop
    cancelledNoTarget, // released where no target took it
    cancelledByUser,   // Escape, or the drag was otherwise called off
    failed,            // the session broke down
};

struct TabDragDecision {
    TabDragDecision() = delete;

    // A drag starts once the pointer is more than this far (straight-line) from the press.
    static constexpr double startDistance = 3;

    // The source takes a press within its width, left of the trailing area it leaves to
    // the close button.
    static bool takesPress(double x, double width, double excludedTrailingWidth);
    static bool startsDrag(double deltaX, double deltaY);
    // Only a release that no target took, away from every visible window of ours, tears
    // the tab off; a release over one of our windows (the page included) moves nothing.
    static bool shouldDetach(TabDragEnd end, bool releasedOverOwnWindow);
};

} // namespace tavrin
