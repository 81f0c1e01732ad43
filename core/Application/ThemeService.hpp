#pragma once

// The themes a window can show, and how a stored theme id is resolved to one of them.

#include "Domain/ThemeSchema.hpp"

#include <string_view>
#include <vector>

namespace tavrin {

struct ThemeService {
    std::vector<ThemeSchema> themes;

    // "dark" then "light"; every service of the browser is made from this list.
    static const std::vector<ThemeSchema>& defaultThemes();

    // The first theme with exactly this id, else the first "dark" theme, else the first
    // theme. A service over no themes answers with the built-in dark theme.
    ThemeSchema theme(std::string_view id) const;

    friend bool operator==(const ThemeService&, const ThemeService&) = default;
};

} // namespace tavrin
