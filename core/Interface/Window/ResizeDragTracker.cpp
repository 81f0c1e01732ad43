/*
 * Turns pointer events into hover, drag and translation callbacks. startingX_ doubles as the drag
 * flag: press sets it, release clears it.
 */
#include "Interface/Window/ResizeDragTracker.hpp"

namespace tavrin {

namespace {

template <typename Callback, typename... Arguments>
void call(const Callback& callback, Arguments... arguments)
{
    if (callback) {
        callback(arguments...);
    }
}

} // namespace

void ResizeDragTracker::setHovering(bool hovering)
{
    isHovering_ = hovering;
    call(callbacks_.onHoverChanged, hovering);
}

void ResizeDragTracker::pointerEntered()
{
    setHovering(true);
}

void ResizeDragTracker::pointerLeft()
{
    if (!isDragging()) {
        setHovering(false);
    }
}

void ResizeDragTracker::press(double xInWindow)
{
    startingX_ = xInWindow;
    call(callbacks_.onDraggingChanged, true);
    call(callbacks_.onBegin);
}

void ResizeDragTracker::drag(double xInWindow)
{
    if (startingX_) {
        // Measured from the press, not the last move: pressed at 300, moves to 340 and 290 report
        // 40 and -10.
        call(callbacks_.onChange, xInWindow - *startingX_);
    }
}

void ResizeDragTracker::release(bool releasedInside)
{
    // Cleared first, so callbacks already see isDragging() as false.
    startingX_.reset();
    call(callbacks_.onDraggingChanged, false);
    // Catches up with any leave ignored during the drag.
    setHovering(releasedInside);
    call(callbacks_.onEnd);
}

} // namespace tavrin
