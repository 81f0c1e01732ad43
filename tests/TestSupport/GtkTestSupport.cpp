/*
 * Walks GTK's own lists and widget tree to look widgets up by name. The two toplevel queries share
 * one walk and differ only in their visitor: one stops at the first match, the other counts them
 * all. The pointers returned are borrowed, so callers must not unref them.
 */
#include "TestSupport/GtkTestSupport.hpp"

#include <gtk/gtk.h>

#include <functional>

namespace tavrin::testing {

namespace {

// Calls `visit` for each visible match until it returns false.
void forEachVisibleToplevel(std::string_view name, const std::function<bool(GtkWindow*)>& visit)
{
    GListModel* windows = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(windows); ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(windows, index));
        g_object_unref(window); // the list keeps its own reference
        if (gtk_widget_get_visible(GTK_WIDGET(window)) &&
            name == gtk_widget_get_name(GTK_WIDGET(window)) && !visit(window)) {
            return;
        }
    }
}

} // namespace

GtkWidget* findNamedWidget(GtkWidget* root, std::string_view name)
{
    if (!root) {
        return nullptr;
    }
    // GTK gives a widget without a name of its own its class name, so such a name can match too.
    if (name == gtk_widget_get_name(root)) {
        return root;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findNamedWidget(child, name)) {
            return found;
        }
    }
    return nullptr;
}

GtkWindow* visibleToplevelNamed(std::string_view name)
{
    GtkWindow* found = nullptr;
    forEachVisibleToplevel(name, [&](GtkWindow* window) {
        found = window;
        return false;
    });
    return found;
}

int visibleToplevelCount(std::string_view name)
{
    int count = 0;
    forEachVisibleToplevel(name, [&](GtkWindow*) {
        ++count;
        return true;
    });
    return count;
}

} // namespace tavrin::testing
