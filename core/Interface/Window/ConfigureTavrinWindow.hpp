#pragma once

// The browser window's own chrome set-up: no title bar (the chrome draws edge to edge and
// places the desktop's window buttons itself), the theme's style sheet and class, a view
// mode class ("zen" hides the chrome) and the smallest content size. Repeating it with
// the same values changes nothing, so it runs after every update of the window's view.

#include "Domain/BrowserModels.hpp"
#include "Domain/ThemeSchema.hpp"

namespace Gtk {
class Window;
}

namespace tavrin {

inline constexpr int minimumWindowContentWidth = 980;
inline constexpr int minimumWindowContentHeight = 640;

// The minimum size goes on the window's content (its child), so the window is given its
// root view first.
void configureTavrinWindow(Gtk::Window& window, ViewMode viewMode, const ThemeSchema& theme);

} // namespace tavrin
