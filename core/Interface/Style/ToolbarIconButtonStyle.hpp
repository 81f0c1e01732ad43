#pragma once

// The look of the chrome's small square icon buttons: a 28-point square whose rounded
// fill and hairline border answer to being pressed and to the caller's "active" state.

#include "Domain/ThemeSchema.hpp"
#include "Interface/ThemeColor.hpp"

namespace tavrin {

struct ToolbarIconButtonStyle {
    static constexpr double size = 28;
    static constexpr double cornerRadius = 7;
    static constexpr double borderWidth = 0.7;
    static constexpr double labelFontSize = 13;
    // The freedesktop symbolic icons stand in for the label's symbol at this size.
    static constexpr double iconSize = 14;

    bool active = false;
    bool drawsBackground = true;
    bool drawsBorder = true;

    Color foreground(const ThemeSchema& theme) const;
    Color fill(const ThemeSchema& theme, bool pressed) const;
    Color border(const ThemeSchema& theme, bool pressed) const;

    friend bool operator==(const ToolbarIconButtonStyle&, const ToolbarIconButtonStyle&) = default;
};

} // namespace tavrin
