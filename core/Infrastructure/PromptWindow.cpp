#include "Infrastructure/PromptWindow.hpp"

#include <gtkmm.h>

namespace tavrin {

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
