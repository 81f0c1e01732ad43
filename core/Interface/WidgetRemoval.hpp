#pragma once

// A gtkmm widget that is a plain member of a view object stays in its parent when the
// object goes: the parent holds its own reference. A view whose widget carries handlers
// into the view takes it out first, so nothing calls into a destroyed view and no empty
// widget keeps its place in the layout.

namespace Gtk {
class Widget;
}

namespace tavrin {

// Takes the widget out of a box, an overlay, a window or any other parent that has a
// removal of its own; nothing without a parent.
void removeFromParent(Gtk::Widget& widget);

} // namespace tavrin
