#pragma once

// A theme: fourteen colours written as hexadecimal text and whether the theme is dark.
// Turning the texts into colour values, and the colours derived from the dark flag, is
// the drawing layer's business (Interface/ThemeColor).

#include "Support/JSON.hpp"

#include <string>

namespace tavrin {

struct ThemeColors {
    std::string backgroundPrimary;
    std::string backgroundSecondary;
    std::string backgroundTertiary;
    std::string surface;
    std::string surfaceHover;
    std::string surfaceActive;
    std::string border;
    std::string textPrimary;
    std::string textSecondary;
    std::string textMuted;
    std::string accent;
    std::string success;
    std::string warning;
    std::string error;

    Json toJSON() const;
    static ThemeColors fromJSON(const Json& json); // throws JSONDecodingError

    friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

struct ThemeSchema {
    std::string id;
    std::string name;
    bool isDark = true;
    ThemeColors colors;

    Json toJSON() const;
    static ThemeSchema fromJSON(const Json& json); // throws JSONDecodingError

    friend bool operator==(const ThemeSchema&, const ThemeSchema&) = default;
};

} // namespace tavrin
