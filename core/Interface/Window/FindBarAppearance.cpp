/*
 * Decides what the find bar gives up in a narrow pane and when its counter takes the warning
 * colour.
 */
#include "Interface/Window/FindBarAppearance.hpp"

#include <algorithm>

namespace tavrin {

bool FindBarAppearance::counterShowsWarning(std::string_view query, std::int64_t totalMatches)
{
    return totalMatches == 0 && !query.empty();
}

FindBarAppearance::Fit FindBarAppearance::fit(double available, double wholeMinimum,
                                              double iconWidth)
{
    Fit fit;
    // The shortfall is paid off step by step. With 200 available, 300 needed and an icon of 16:
    // 100 missing, 77 after the icon and its spacing, 12 after the counter and its spacing, so the
    // field's minimum becomes 64 - 12 = 52.
    double missing = wholeMinimum - available;
    if (missing <= 0) {
        return fit;
    }
    fit.showsIcon = false;
    missing -= iconWidth + itemSpacing;
    if (missing <= 0) {
        return fit;
    }
    fit.showsCounter = false;
    missing -= counterWidth + itemSpacing;
    if (missing <= 0) {
        return fit;
    }
    fit.fieldMinimum = std::max(smallestFieldWidth, minimumFieldWidth - missing);
    return fit;
}

Color FindBarAppearance::counterColor(const ThemeSchema& theme, std::string_view query,
                                      std::int64_t totalMatches)
{
    return counterShowsWarning(query, totalMatches) ? themeColor::warning(theme)
                                                    : themeColor::textMuted(theme);
}

} // namespace tavrin
