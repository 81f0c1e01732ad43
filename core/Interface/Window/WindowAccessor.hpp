#pragma once

// Ties a view to the native window it lives in: hands the window over once the view has
// one (and again whenever asked, so the owner's window steps repeat harmlessly), and
// reports each time that window becomes the active one. Moving the view to another window
// moves the watch; destroying the accessor ends it.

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
