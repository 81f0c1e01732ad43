#pragma once

// Putting the chrome's styling on widgets: a window takes its theme's style sheet and
// class, a surface takes the glass of its role, and the display learns our own icons.

#include "Domain/ThemeSchema.hpp"
#include "Interface/GlassSurfaceRole.hpp"

namespace Gtk {
class Popover;
class Widget;
}

namespace tavrin::chromeStyle {

// Installs the theme's style sheet on the widget's display (once per theme, again when the
// theme's colours change) and gives the widget, as a rule the window, the theme's class in
// place of any other theme's. Also makes our icons known to the display's icon theme.
void applyTheme(Gtk::Widget& window, const ThemeSchema& theme);

// The glass of a role on a surface: its classes "glass-<role>", "radius-N" (the radius to
// the nearest whole point, at most the largest radius class), "glass-stroke" and
// "glass-shadow" when asked for, replacing whatever glass the widget had.
void glassSurface(Gtk::Widget& widget, GlassSurfaceRole role, double cornerRadius, bool stroke,
                  bool shadow);

// Keeps a popover one painted surface on a display without a compositor. There, what the
// popover's window does not paint (the margin GTK keeps for its shadow, the space beside
// its arrow, the rounded corners) reaches the screen as black: each time it opens on such
// a display it goes without arrow, shadow and rounding ("solid-popover"), and with them
// again once a compositor runs.
void keepPopoverSolidWithoutCompositor(Gtk::Popover& popover);

} // namespace tavrin::chromeStyle
