/*
 * Computes the palette's rectangle from the viewport, an optional anchor and the content counts.
 * resolve settles width and position before height, because the width decides how many
 * quick-action columns fit and y decides how much room is left below. The other methods depend
 * only on their arguments and the class constants.
 */
#include "Interface/Palette/CommandPaletteLayout.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin {

CommandPaletteLayout CommandPaletteLayout::resolve(
    double viewportWidth, double viewportHeight, std::int64_t suggestionCount,
    std::int64_t sectionCount, bool showsQuickActions,
    const std::optional<PaletteAnchorRect>& toolbarAnchor)
{
    const double w = viewportWidth;
    const double h = viewportHeight;
    const double margin = w < 720 ? 10 : 38;
    const double available = std::max(w - 2 * margin, 280.0);

    CommandPaletteLayout layout;
    if (toolbarAnchor && toolbarAnchor->width > 0 && toolbarAnchor->height > 0) {
        const double minimumWidth = std::min(w < 720 ? 320.0 : 520.0, available);
        const double maximumWidth = std::min(w < 900 ? available : 600.0, available);
        layout.width = std::min(std::max(toolbarAnchor->width, minimumWidth), maximumWidth);
        // Keeps the anchor's left edge unless the right margin would be crossed: in a 1000 wide
        // viewport with a 520 wide palette, an anchor at 400 stays, one at 600 moves to 442.
        layout.x = std::min(std::max(w - margin - layout.width, margin),
                            std::max(toolbarAnchor->x, margin));
        const double top = toolbarAnchor->y;
        layout.y = top <= 4 ? 4 : std::min(top, 8.0);
    } else {
        layout.width = std::min(std::clamp(w * 0.52, 560.0, 760.0), available);
        layout.x = std::max((w - layout.width) / 2, margin);
        const double top = h * 0.13;
        // Stays between 44 and 96: a height of 600 gives 78, a height of 800 gives 104 and is cut
        // to 96.
        layout.y = top <= 44 ? 44 : std::min(top, 96.0);
    }

    const double natural =
        estimatedContentHeight(layout.width, suggestionCount, sectionCount, showsQuickActions);
    // The ceiling never drops below minimumHeight, so in a very low viewport the floor wins over
    // the 28 points kept free below.
    const double ceiling =
        std::max(std::min(h - layout.y - 28, maximumHeight), minimumHeight);
    layout.height = std::min(std::max(natural, minimumHeight), ceiling);
    return layout;
}

double CommandPaletteLayout::estimatedContentHeight(double width, std::int64_t suggestionCount,
                                                    std::int64_t sectionCount,
                                                    bool showsQuickActions)
{
    // Three suggestions in two sections give 36 + 12 + 138 = 186; rows past countedRows add
    // nothing.
    const double list =
        suggestionCount <= 0
            ? emptyStateHeight
            : static_cast<double>(std::max<std::int64_t>(sectionCount, 1)) * sectionHeight +
                  listPadding +
                  static_cast<double>(std::min(suggestionCount, countedRows)) * rowHeight;
    const double quickActions = showsQuickActions ? quickActionsHeight(width) : 0;
    return quickActions + list + headerHeight;
}

int CommandPaletteLayout::quickActionColumns(double width)
{
    const double inner = std::max(width - 24, 132.0);
    // A row has one gap fewer than buttons, hence the extra spacing: width 600 gives 583 / 126, so
    // 4 columns.
    const auto columns = static_cast<int>(
        std::trunc((inner + quickActionSpacing) / quickActionColumnStride));
    return std::max(columns, 1);
}

double CommandPaletteLayout::quickActionsHeight(double width)
{
    const int columns = quickActionColumns(width);
    // Rounds up: 10 actions in 4 columns take 3 rows, 154 points in all.
    const int rows = (quickActionCount + columns - 1) / columns;
    return rows * 30.0 + 36 + std::max(rows - 1, 0) * 7.0 + 14;
}

} // namespace tavrin
