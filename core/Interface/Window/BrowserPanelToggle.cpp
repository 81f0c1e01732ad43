/*
 * Picks the toggles' texts and works out the icon's frame and divider purely from the arguments,
 * keeping no state between calls.
 */
#include "Interface/Window/BrowserPanelToggle.hpp"

#include <algorithm>

namespace tavrin {

std::string_view BrowserPanelToggle::text(BrowserPanelToggleSide side, bool isCollapsed)
{
    if (side == BrowserPanelToggleSide::left) {
        return isCollapsed ? "Show Sidebar" : "Hide Sidebar";
    }
    return isCollapsed ? "Show Terminal" : "Hide Terminal";
}

double BrowserPanelToggle::dividerFraction(BrowserPanelToggleSide side, bool isCollapsed)
{
    if (side == BrowserPanelToggleSide::left) {
        return isCollapsed ? 0.68 : 0.36;
    }
    // Mirrors the left side's fractions: 0.32 is 1 - 0.68 and 0.64 is 1 - 0.36.
    return isCollapsed ? 0.32 : 0.64;
}

BrowserPanelToggleIconGeometry BrowserPanelToggle::iconGeometry(double width, double height,
                                                                BrowserPanelToggleSide side,
                                                                bool isCollapsed)
{
    const double shortest = std::min(width, height);
    BrowserPanelToggleIconGeometry geometry;
    geometry.boxX = 1;
    geometry.boxY = 1;
    // One unit stays free on either side; a width below 2 gives 0, not a negative size.
    geometry.boxWidth = std::max(width - 2, 0.0);
    geometry.boxHeight = std::max(height - 2, 0.0);
    geometry.cornerRadius = 0.22 * shortest;
    // Adding boxX keeps this in icon coordinates: width 14, left, collapsed gives 1 + 12 * 0.68 =
    // 9.16.
    geometry.dividerX = geometry.boxX + geometry.boxWidth * dividerFraction(side, isCollapsed);
    return geometry;
}

} // namespace tavrin
