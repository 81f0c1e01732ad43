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
    // Narrower still (a pane of a fifth of the window), the icon goes, then the counter,
    // then the field gives up more, down to this.
    static constexpr double smallestFieldWidth = 32;
    static constexpr double counterWidth = 58;
    static constexpr double cornerRadius = 9;
    // Distance from the pane's top and trailing edges.
    static constexpr double paneInset = 12;

    // What the bar shows in `available` width, when the whole bar (icon, counter and the
    // field at its minimum) needs `wholeMinimum` and the icon `iconWidth`: a bar that fits
    // shows everything; one that does not drops the icon, then the counter, then narrows
    // the field. The previous, next and close buttons always stay.
    struct Fit {
        bool showsIcon = true;
        bool showsCounter = true;
        double fieldMinimum = minimumFieldWidth;
        friend bool operator==(const Fit&, const Fit&) = default;
    };
    static Fit fit(double available, double wholeMinimum, double iconWidth);

    // The warning colour says "typed, found nothing". The query is taken as typed, not
    // trimmed: a query of spaces shows no counter text yet counts as typed.
    static bool counterShowsWarning(std::string_view query, std::int64_t totalMatches);
    static Color counterColor(const ThemeSchema& theme, std::string_view query,
                              std::int64_t totalMatches);
};

} // namespace tavrin
