/*
 * Picks a button's colours from the theme by its active and pressed state, and falls back to
 * Color::black(0) where a part is switched off or idle.
 */
#include "Interface/Style/ToolbarIconButtonStyle.hpp"

namespace tavrin {

Color ToolbarIconButtonStyle::foreground(const ThemeSchema& theme) const
{
    return active ? themeColor::textPrimary(theme) : themeColor::textSecondary(theme);
}

Color ToolbarIconButtonStyle::fill(const ThemeSchema& theme, bool pressed) const
{
    if (!drawsBackground) {
        return Color::black(0);
    }
    // Pressed wins over active, so a selected button still answers to a press.
    if (pressed) {
        return themeColor::neutralPressedFill(theme);
    }
    return active ? themeColor::neutralSelectedFill(theme) : Color::black(0);
}

Color ToolbarIconButtonStyle::border(const ThemeSchema& theme, bool pressed) const
{
    if (!drawsBorder || !(active || pressed)) {
        return Color::black(0);
    }
    return themeColor::neutralSelectedBorder(theme);
}

} // namespace tavrin
