#pragma once

// The pointer rules of a drag handle that resizes what lies beside it (a split divider, a
// column edge): a begin, cumulative horizontal translations, an end, and the hover state
// that outlives the pointer leaving during a drag. Positions are in window coordinates:
// the handle moves as its owner resizes, so its own coordinates would drift under the
// pointer. The GTK widgets feed it their gesture and motion events.

#include <functional>
#include <optional>

namespace tavrin {

class ResizeDragTracker {
public:
    struct Callbacks {
        std::function<void(bool)> onHoverChanged;
        std::function<void(bool)> onDraggingChanged;
        std::function<void()> onBegin;
        std::function<void(double)> onChange; // translation since the press, in points
        std::function<void()> onEnd;
    };

    ResizeDragTracker() = default;
    explicit ResizeDragTracker(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

    void pointerEntered();
    // Ignored during a drag, so the handle stays highlighted while the pointer runs ahead.
    void pointerLeft();
    void press(double xInWindow);
    // Nothing without a press. Vertical movement plays no part.
    void drag(double xInWindow);
    // `releasedInside`: the release point lies within the handle; it decides the hover.
    void release(bool releasedInside);

    bool isDragging() const { return startingX_.has_value(); }
    bool isHovering() const { return isHovering_; }

private:
    void setHovering(bool hovering);

    Callbacks callbacks_;
    std::optional<double> startingX_;
    bool isHovering_ = false;
};

} // namespace tavrin
