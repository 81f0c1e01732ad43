#pragma once

// Feeds a widget's pointer events to a ResizeDragTracker: a left-button drag as press,
// drags and release in window coordinates, and the pointer entering and leaving. The
// widget shows the left-right resize cursor.

#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class ResizeDragTracker;

class ResizeDragGestures {
public:
    // The widget and the tracker must outlive this object. Destroying it takes its event
    // controllers off the widget, which a parent may keep after its owner has gone.
    ResizeDragGestures(Gtk::Widget& widget, ResizeDragTracker& tracker);
    ~ResizeDragGestures();
    ResizeDragGestures(const ResizeDragGestures&) = delete;
    ResizeDragGestures& operator=(const ResizeDragGestures&) = delete;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
