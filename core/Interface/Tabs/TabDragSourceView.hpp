#pragma once

// Lets a tab chip be dragged: a left click selects the tab, a left drag of more than 3
// points starts a drag (move only) that carries the tab's id, and the drag's end reports
// whether the tab was released away from every window of ours with no target taking it,
// which asks for the tab to go into a new window. Presses in the trailing area left to
// the close button are not taken; middle and right clicks pass by untouched.

#include "Interface/Tabs/TabDragDecision.hpp"
#include "Support/UUID.hpp"

#include <functional>
#include <string>

namespace Gtk {
class Widget;
}
typedef struct _GdkDevice GdkDevice;

namespace tavrin {

struct TabDragSourceOptions {
    UUID tabID;
    std::string title;
    double excludedTrailingWidth = 0;
    std::function<void()> onSelect;
    std::function<void()> onDragStarted;
    // One main-loop turn after the drag's end; true: move the tab into a new window.
    std::function<void(bool shouldDetach)> onDragEnded;
};

struct TabDragSourceView {
    TabDragSourceView() = delete;

    // The source lives with the widget; a drag it started outlives the widget, and still
    // reports its end.
    static void attach(Gtk::Widget& widget, TabDragSourceOptions options);

    // Whether the pointer lies over a mapped window of this application, as the window
    // system says now.
    static bool pointerIsOverOwnWindow(GdkDevice* pointer);
};

} // namespace tavrin
