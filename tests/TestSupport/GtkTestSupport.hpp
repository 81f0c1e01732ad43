#pragma once

// Finding the widgets of a real window the way a person sees them: by name.

#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace tavrin::testing {

// The widget itself or its first descendant (depth first) with the name, or null.
GtkWidget* findNamedWidget(GtkWidget* root, std::string_view name);
// The first visible toplevel window with the name, or null.
GtkWindow* visibleToplevelNamed(std::string_view name);
// How many visible toplevel windows have the name.
int visibleToplevelCount(std::string_view name);

} // namespace tavrin::testing
