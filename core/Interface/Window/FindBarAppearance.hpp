#pragma once

// The find bar's fixed measures and its match counter's colour.

#include "Domain/ThemeSchema.hpp"
#include "Interface/ThemeColor.hpp"

#include <cstdint>
#include <string_view>

namespace tavrin {

struct FindBarAppearance {
    static constexpr double height = 38;
    static constexpr double itemSpacing = 7;
    static constexpr double leadingPadding = 12;
    static constexpr double trailingPadding = 8;
    static constexpr double fieldWidth = 210;
    // In a pane too narrow for the whole bar the field gives up width first, down to this,
    // which still shows a query of about eight letters.
    static constexpr double minimumFieldWidth = 64;
    static constexpr double counterWidth = 58;
    static constexpr double cornerRadius = 9;
    // Distance from the pane's top and trailing edges.
    static constexpr double paneInset = 12;

    // The warning colour says "typed, found nothing". The query is taken as typed, not
    // trimmed: a query of spaces shows no counter text yet counts as typed.
    static bool counterShowsWarning(std::string_view query, std::int64_t totalMatches);
    static Color counterColor(const ThemeSchema& theme, std::string_view query,
                              std::int64_t totalMatches);
};

} // namespace tavrin
