#pragma once

// The style sheet of one theme: every style class the chrome's widgets carry (named after
// the roles they play: "glass-palette", "toolbar-icon-button", ...), coloured from the
// theme through ThemeColor and scoped under the theme's class on the window, so windows
// of different themes can share one display.

#include "Domain/ThemeSchema.hpp"

#include <string>

namespace tavrin {

struct ChromeStyleSheet {
    ChromeStyleSheet() = delete;

    // Largest corner radius with a "radius-N" class of its own.
    static constexpr int largestCornerRadiusClass = 24;

    // "theme-" and the theme's id, with anything but ASCII letters, digits and "-" made "-".
    static std::string themeClass(const ThemeSchema& theme);

    static std::string css(const ThemeSchema& theme);
};

} // namespace tavrin
