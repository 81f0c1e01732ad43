/*
 * Removal goes through the parent's own call where its type is recognised, so that the container
 * drops its record of the child together with the parent link.
 */
#include "Interface/WidgetRemoval.hpp"

#include <gtkmm.h>

namespace tavrin {

void removeFromParent(Gtk::Widget& widget)
{
    Gtk::Widget* parent = widget.get_parent();
    if (!parent) {
        return;
    }
    if (auto* box = dynamic_cast<Gtk::Box*>(parent)) {
        box->remove(widget);
    } else if (auto* overlay = dynamic_cast<Gtk::Overlay*>(parent)) {
        // An overlay keeps its main child apart from the widgets laid over it, and the two are
        // taken out by different calls.
        overlay->get_child() == &widget ? overlay->unset_child() : overlay->remove_overlay(widget);
    } else if (auto* window = dynamic_cast<Gtk::Window*>(parent)) {
        window->unset_child();
    } else if (auto* fixed = dynamic_cast<Gtk::Fixed*>(parent)) {
        fixed->remove(widget);
    } else if (auto* handle = dynamic_cast<Gtk::WindowHandle*>(parent)) {
        handle->unset_child();
    } else if (auto* revealer = dynamic_cast<Gtk::Revealer*>(parent)) {
        revealer->unset_child();
    } else {
        // Custom containers of ours own their children through gtk_widget_set_parent.
        widget.unparent();
    }
}

} // namespace tavrin
