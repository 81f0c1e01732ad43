#pragma once

// A floating surface's drop shadow drawn by a layer beneath it rather than by the surface's
// own box-shadow. GTK's GL renderer draws a blurred box-shadow in nine pieces, and when the
// box is only a little taller than twice the blur (a one-line card: 44 to 64 points for the
// overlay role) the side pieces come out far too dark: a grey band sticks out on both sides
// of the card. The layer gives the same shadow through a blur of the rounded shape there,
// and through the ordinary shadow with every other renderer.

#include "Interface/GlassSurfaceRole.hpp"

namespace Gtk {
class Widget;
}

namespace tavrin::chromeStyle {

// Puts `surface` (a glass surface of `role` without "glass-shadow") over a layer drawing the
// role's shadow for the surface's rounded rectangle, and returns what holds both: place it
// where the surface would go. The layer takes the theme's shadow colour from the style
// sheet (class "glass-shadow-layer" and "glass-shadow-layer-<role>"), so it follows a theme
// change; it takes no clicks.
Gtk::Widget* withGlassShadowLayer(Gtk::Widget& surface, GlassSurfaceRole role, double cornerRadius);

} // namespace tavrin::chromeStyle
