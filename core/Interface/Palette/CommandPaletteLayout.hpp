#pragma once

// Where the command palette's body goes in the window and how large it is: over the address
// pill when the pill's frame is known, else centred near the top; its height follows the
// rows, the section titles and the quick-action grid between a floor and a ceiling.
// Pure arithmetic on points; no toolkit.

#include <cstdint>
#include <optional>

namespace tavrin {

// A rectangle in the window root's coordinate space, in points.
struct PaletteAnchorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const PaletteAnchorRect&, const PaletteAnchorRect&) = default;
};

struct CommandPaletteLayout {
    static constexpr double minimumHeight = 224;
    static constexpr double maximumHeight = 560;
    static constexpr double headerHeight = 38;
    static constexpr double rowHeight = 46;     // a row with its outer padding
    static constexpr double sectionHeight = 18; // a section title
    static constexpr double listPadding = 12;   // 6 above and below the list
    static constexpr double emptyStateHeight = 126;
    static constexpr std::int64_t countedRows = 7;
    static constexpr int quickActionCount = 10;
    static constexpr double quickActionMinimumWidth = 118;
    static constexpr double quickActionSpacing = 7;
    // The height estimate's column stride: a button and its gap, with a point to spare.
    static constexpr double quickActionColumnStride = 126;

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // `toolbarAnchor` counts only with a positive width and height.
    static CommandPaletteLayout resolve(double viewportWidth, double viewportHeight,
                                        std::int64_t suggestionCount, std::int64_t sectionCount,
                                        bool showsQuickActions,
                                        const std::optional<PaletteAnchorRect>& toolbarAnchor);
    // The natural height before the floor and the ceiling.
    static double estimatedContentHeight(double width, std::int64_t suggestionCount,
                                         std::int64_t sectionCount, bool showsQuickActions);
    // The room for the quick-action heading and grid at a palette width.
    static double quickActionsHeight(double width);
    // How many quick-action buttons fit on one row at a palette width.
    static int quickActionColumns(double width);

    friend bool operator==(const CommandPaletteLayout&, const CommandPaletteLayout&) = default;
};

} // namespace tavrin
