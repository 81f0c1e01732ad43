/*
 * Forwards window operations to GTK while the toplevel pointer is set.
 */
#include "Interface/Window/GtkNativeWindow.hpp"

#include <gtk/gtk.h>

namespace tavrin {

bool GtkNativeWindow::isKeyWindow() const
{
    return window_ && gtk_window_is_active(window_);
}

void GtkNativeWindow::present()
{
    if (window_) {
        gtk_window_present(window_);
    }
}

void GtkNativeWindow::close()
{
    if (window_) {
        gtk_window_close(window_);
    }
}

GtkWindow* GtkNativeWindow::toplevel(const std::shared_ptr<NativeWindow>& window)
{
    // Null for an empty pointer as well as for another kind of NativeWindow.
    auto* native = dynamic_cast<GtkNativeWindow*>(window.get());
    return native ? native->window() : nullptr;
}

} // namespace tavrin
