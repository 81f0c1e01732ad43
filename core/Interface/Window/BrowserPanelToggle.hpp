#pragma once

// The two buttons floating over the shell's top corners that hide and show the sidebar
// and the terminal panel: their texts and the geometry of the sidebar toggle's drawn icon.

#include <string_view>

namespace tavrin {

enum class BrowserPanelToggleSide { left, right };

struct BrowserPanelToggleIconGeometry {
    // The rounded frame of the icon, in the icon's own coordinates.
    double boxX = 0;
    double boxY = 0;
    double boxWidth = 0;
    double boxHeight = 0;
    double cornerRadius = 0;
    // The vertical divider inside the frame, from the box's top to its bottom.
    double dividerX = 0;

    friend bool operator==(const BrowserPanelToggleIconGeometry&,
                           const BrowserPanelToggleIconGeometry&) = default;
};

struct BrowserPanelToggle {
    static constexpr double iconSize = 14;
    static constexpr double lineWidth = 1.45;

    // Both the tooltip and the accessible label: "Show Sidebar", "Hide Terminal", ...
    static std::string_view text(BrowserPanelToggleSide side, bool isCollapsed);

    // Where the divider stands, as a fraction of the frame's width: the sidebar's share
    // of the drawn window grows when the sidebar is shown.
    static double dividerFraction(BrowserPanelToggleSide side, bool isCollapsed);

    static BrowserPanelToggleIconGeometry
    iconGeometry(double width, double height, BrowserPanelToggleSide side, bool isCollapsed);
};

} // namespace tavrin
