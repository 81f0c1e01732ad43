#pragma once

// Colour values and the colours a theme paints with: its fourteen colour texts read as
// hexadecimal, and the neutral, split, row and glass colours derived from whether the
// theme is dark. Nothing is cached; every accessor reads the theme again.

#include "Domain/ThemeSchema.hpp"
#include "Interface/GlassSurfaceRole.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

typedef struct _GdkRGBA GdkRGBA;

namespace tavrin {

// An sRGB colour; every component from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // "#rrggbb" (opaque) or "#rrggbbaa"; never rejects text, see ThemeColor.cpp.
    static Color fromHex(std::string_view text);
    static Color white(double opacity = 1) { return Color{1, 1, 1, 1}.multiplyingOpacity(opacity); }
    static Color black(double opacity = 1) { return Color{0, 0, 0, 1}.multiplyingOpacity(opacity); }

    Color multiplyingOpacity(double factor) const { return {red, green, blue, opacity * factor}; }
    // "rgba(79,140,255,0.5)", for GTK style sheets.
    std::string cssText() const;
    GdkRGBA gdkRGBA() const; // defined with the GTK glue

    friend bool operator==(const Color&, const Color&) = default;
};

namespace themeColor {

// The theme's own colours.
Color backgroundPrimary(const ThemeSchema& theme);
Color backgroundSecondary(const ThemeSchema& theme);
Color backgroundTertiary(const ThemeSchema& theme);
Color surface(const ThemeSchema& theme);
Color surfaceHover(const ThemeSchema& theme);
Color surfaceActive(const ThemeSchema& theme);
Color border(const ThemeSchema& theme);
Color textPrimary(const ThemeSchema& theme);
Color textSecondary(const ThemeSchema& theme);
Color textMuted(const ThemeSchema& theme);
Color accent(const ThemeSchema& theme);
Color success(const ThemeSchema& theme);
Color warning(const ThemeSchema& theme);
Color error(const ThemeSchema& theme);

// White over a dark theme, black over a light one; the theme's colour texts play no part.
Color neutralHoverFill(const ThemeSchema& theme);
Color neutralSelectedFill(const ThemeSchema& theme);
Color neutralPressedFill(const ThemeSchema& theme);
Color neutralSelectedBorder(const ThemeSchema& theme);
Color splitFocusBorder(const ThemeSchema& theme);
Color splitFocusAccent(const ThemeSchema& theme);
Color splitResizeTrack(const ThemeSchema& theme);
Color splitResizeHover(const ThemeSchema& theme);
Color rowFill(const ThemeSchema& theme);
Color rowBorder(const ThemeSchema& theme);
Color rowHoverFill(const ThemeSchema& theme);

// The border is white or black like the neutral colours; the highlight is white in both,
// stronger over a light theme.
Color glassBorder(const ThemeSchema& theme, GlassSurfaceRole role);
Color glassHighlight(const ThemeSchema& theme, GlassSurfaceRole role);

// Legibility: WCAG contrast of two opaque colours (1 to 21), a colour laid over another,
// and a foreground moved toward the theme's own text colour just as far as it takes to
// reach `ratio` over each of the backgrounds (unchanged when it already does).
inline constexpr double readableContrastRatio = 4.5;
double contrastRatio(const Color& first, const Color& second);
Color composited(const Color& top, const Color& under);
Color readableOn(const Color& foreground, std::initializer_list<Color> backgrounds,
                 const ThemeSchema& theme, double ratio = readableContrastRatio);

// Glyphs of the chrome that sit on a tinted control: the sidebar toggles (the accent on
// the toggle's fill, over the sidebar or the workspace) and a tab's close button (muted,
// on the selected tab's fill).
Color panelToggleForeground(const ThemeSchema& theme);
Color tabCloseForeground(const ThemeSchema& theme);

} // namespace themeColor
} // namespace tavrin
