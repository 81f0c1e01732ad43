#include "Interface/Window/WindowAccessor.hpp"

#include <gtkmm.h>

namespace tavrin {

namespace {

// The window the view is in, while its C++ window lives. A closed browser window is
// deleted while GTK objects (a page's dialog over it) still hold its GTK window a moment
// longer, with the view still inside: wrapping that object anew makes no window, only
// glibmm's warnings, and there is nothing left to hand over.
Gtk::Window* liveWindowOf(Gtk::Widget& view)
{
    GtkRoot* root = gtk_widget_get_root(view.gobj());
    if (!root) {
        return nullptr;
    }
    return dynamic_cast<Gtk::Window*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(root)));
}

} // namespace

struct WindowAccessor::Implementation : std::enable_shared_from_this<Implementation> {
    Gtk::Widget& view;
    Callbacks callbacks;
    Gtk::Window* observed = nullptr;
    sigc::connection activeWatch;
    sigc::connection destroyWatch;
    sigc::connection rootWatch;

    Implementation(Gtk::Widget& view, Callbacks callbacks)
        : view(view), callbacks(std::move(callbacks))
    {
    }

    ~Implementation() { stopObserving(); }

    void stopObserving()
    {
        activeWatch.disconnect();
        destroyWatch.disconnect();
        observed = nullptr;
    }

    void observe(Gtk::Window& window)
    {
        if (observed == &window) {
            return;
        }
        stopObserving();
        observed = &window;
        destroyWatch = window.signal_destroy().connect([this] { stopObserving(); });
        activeWatch = window.property_is_active().signal_changed().connect([this] {
            if (observed && observed->is_active() && callbacks.onWindowFocused) {
                callbacks.onWindowFocused();
            }
        });
        // A window that was already active before we watched it is the focused one too:
        // the window manager may activate it before the view's first idle turn.
        if (window.is_active() && callbacks.onWindowFocused) {
            callbacks.onWindowFocused();
        }
    }

    void handOver()
    {
        auto* window = liveWindowOf(view);
        if (!window) {
            return;
        }
        observe(*window);
        if (callbacks.onWindow) {
            callbacks.onWindow(*window);
        }
    }

    void attach()
    {
        auto* window = liveWindowOf(view);
        if (window && callbacks.onAttached) {
            callbacks.onAttached(*window);
        }
    }

    void scheduleHandOver()
    {
        // Held weakly: an accessor destroyed before the turn comes hands nothing over.
        // A zero timeout runs at the default priority, before GTK's drawing: an idle source
        // keeps the idle priority whatever Glib::signal_idle() is asked for, and a busy
        // frame clock held the hand-over (the window's set-up and focus watch) back.
        Glib::signal_timeout().connect_once(
            [weak = weak_from_this()] {
                if (const auto self = weak.lock()) {
                    self->handOver();
                }
            },
            0);
    }
};

WindowAccessor::WindowAccessor(Gtk::Widget& view, Callbacks callbacks)
    : implementation_(std::make_shared<Implementation>(view, std::move(callbacks)))
{
    // The view gets its window when it is put in one; hand it over then.
    implementation_->rootWatch = view.property_root().signal_changed().connect(
        [weak = std::weak_ptr<Implementation>(implementation_)] {
            if (const auto self = weak.lock()) {
                self->attach();
                self->scheduleHandOver();
            }
        });
    implementation_->attach();
    implementation_->scheduleHandOver();
}

WindowAccessor::~WindowAccessor()
{
    implementation_->rootWatch.disconnect();
}

void WindowAccessor::update()
{
    implementation_->scheduleHandOver();
}

Gtk::Window* WindowAccessor::observedWindow() const
{
    return implementation_->observed;
}

} // namespace tavrin
