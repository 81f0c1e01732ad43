#include "Infrastructure/PromptWindow.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace tavrin {

namespace {

// Where the keyboard was when a prompt came over its window.
struct KeyboardHome {
    GWeakRef window;
    GWeakRef focus;

    KeyboardHome(GtkWindow* parent)
    {
        g_weak_ref_init(&window, parent);
        g_weak_ref_init(&focus, gtk_root_get_focus(GTK_ROOT(parent)));
    }
    ~KeyboardHome()
    {
        g_weak_ref_clear(&window);
        g_weak_ref_clear(&focus);
    }
};

bool isAnyWindowActive()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        auto window = GObjectPtr<GtkWindow>::adopt(
            static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index)));
        if (gtk_window_is_active(window.get())) {
            return true;
        }
    }
    return false;
}

// Whether another window stands over `parent` (a prompt that came meanwhile keeps it).
bool hasShownWindowOver(GtkWindow* parent)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        auto window = GObjectPtr<GtkWindow>::adopt(
            static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index)));
        if (gtk_window_get_transient_for(window.get()) == parent &&
            gtk_widget_get_mapped(GTK_WIDGET(window.get()))) {
            return true;
        }
    }
    return false;
}

// Makes `window` the active one again. On X, GTK would ask with the time of the person's
// last key or click; when the prompt went without one (a tab's page answered, Close was
// pressed by an agent's or a script's hand) that time is older than the prompt's own
// taking of the keyboard, and the X server silently refuses the request. The keyboard
// was the browser's when the prompt came, so it is taken back as of now.
void takeKeyboardBack(GtkWindow* window)
{
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface && GDK_IS_X11_SURFACE(surface)) {
        gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
        return;
    }
#endif
    gtk_window_present(window);
}

void handKeyboardBack(GtkWidget* prompt, gpointer data)
{
    auto* home = static_cast<KeyboardHome*>(data);
    const bool hadKeyboard = gtk_window_is_active(GTK_WINDOW(prompt));
    auto window = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&home->window)));
    auto focus = GObjectPtr<GtkWidget>::adopt(static_cast<GtkWidget*>(g_weak_ref_get(&home->focus)));
    if (!window) {
        return;
    }
    // On the next turn: the prompt is hidden by then, and whatever its answer did (a tab
    // closed, another prompt shown) is done.
    MainQueue::async([window = std::move(window), focus = std::move(focus), hadKeyboard] {
        if (!gtk_widget_get_visible(GTK_WIDGET(window.get())) || hasShownWindowOver(window.get()) ||
            (!hadKeyboard && isAnyWindowActive())) {
            return;
        }
        takeKeyboardBack(window.get());
        // The widget that had the keyboard has it again, if it is still in that window
        // (the page of a tab that closed is not).
        if (focus && gtk_widget_get_root(focus.get()) == GTK_ROOT(window.get()) &&
            gtk_widget_get_mapped(focus.get())) {
            gtk_widget_grab_focus(focus.get());
        }
    });
}

} // namespace

std::unique_ptr<Gtk::Window> makePromptWindow(const std::string& name, const std::string& title,
                                              int width, GtkWindow* parent, bool isModal)
{
    auto window = std::make_unique<Gtk::Window>();
    window->set_name(name);
    window->set_title(title);
    window->set_modal(isModal);
    window->set_resizable(false);
    window->set_default_size(width, -1);
    if (parent) {
        gtk_window_set_transient_for(window->gobj(), parent);
        g_signal_connect_data(window->gobj(), "unmap", G_CALLBACK(handKeyboardBack),
                              new KeyboardHome(parent),
                              +[](gpointer data, GClosure*) {
                                  delete static_cast<KeyboardHome*>(data);
                              },
                              GConnectFlags(0));
    }
    return window;
}

void dismissOnCloseOrEscape(Gtk::Window& window, std::function<void()> dismiss)
{
    window.signal_close_request().connect(
        [dismiss] {
            dismiss();
            return true;
        },
        false);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [dismiss](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape) {
                return false;
            }
            dismiss();
            return true;
        },
        false);
    window.add_controller(keys);
}

} // namespace tavrin
