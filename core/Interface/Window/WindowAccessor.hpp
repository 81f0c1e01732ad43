#pragma once

// Ties a view to the native window it lives in: hands the window over once the view has
// one (and again whenever asked, so the owner's window steps repeat harmlessly), and
// reports each time that window becomes the active one. Moving the view to another window
// moves the watch; destroying the accessor ends it.
//
// What must be in place before the window's first event (its key handling) is attached at
// once, the moment the view is put in the window, usually before the window is shown: the
// hand-over comes on a later turn, which a busy machine drawing frame after frame can hold
// back for seconds while keys already arrive.

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace tavrin {

class WindowAccessor {
public:
    struct Callbacks {
        std::function<void(Gtk::Window&)> onWindow;
        std::function<void()> onWindowFocused;
        // Called at once each time the view is put in a window (and by the constructor for
        // a view that has one already). GTK tells a view of its new window after it has
        // told the view's descendants: what is attached here to the window comes after
        // what they attached, and its event controllers run before theirs.
        std::function<void(Gtk::Window&)> onAttached = {};
    };

    // The view must outlive the accessor.
    WindowAccessor(Gtk::Widget& view, Callbacks callbacks);
    ~WindowAccessor();
    WindowAccessor(const WindowAccessor&) = delete;
    WindowAccessor& operator=(const WindowAccessor&) = delete;

    // Schedules the hand-over on a later turn of the main loop, as after every update of
    // the view; nothing happens while the view has no window.
    void update();

    Gtk::Window* observedWindow() const;

private:
    struct Implementation;
    std::shared_ptr<Implementation> implementation_;
};

} // namespace tavrin
