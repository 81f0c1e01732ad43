#pragma once

// Feeds a widget's pointer events to a ResizeDragTracker: a left-button drag as press,
// drags and release in window coordinates, and the pointer entering and leaving. The
// widget shows the left-right resize cursor.

namespace Gtk {
class Widget;
}

namespace tavrin {

class ResizeDragTracker;

// The tracker must live as long as the widget's controllers (as a rule, both belong to
// the same view object).
void attachResizeDragGestures(Gtk::Widget& widget, ResizeDragTracker& tracker);

} // namespace tavrin
