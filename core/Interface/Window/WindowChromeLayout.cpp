/*
 * Works out the bar's geometry from plain numbers. resolve() picks the band and fills in the
 * insets, spacing and a preferred pill width; addressPillPlacement() then fits that width into the
 * actual bar, using the same insets.
 */
#include "Interface/Window/WindowChromeLayout.hpp"

#include <algorithm>

namespace tavrin {

// Buttons 100 wide give 108; buttons 60 wide give 68, so the default 96 stands.
double PanelTogglePlacement::leadingPadding(const NativeWindowControls& controls)
{
    return std::max(defaultLeadingPadding, controls.leadingWidth > 0
                                               ? controls.leadingWidth + gapAfterLeadingControls
                                               : 0.0);
}

double PanelTogglePlacement::trailingPadding(const NativeWindowControls& controls)
{
    return defaultTrailingPadding + std::max(controls.trailingWidth, 0.0);
}

WindowChromeLayout WindowChromeLayout::resolve(double width, bool reservesNativeWindowControls,
                                               bool reservesRightPanelToggle,
                                               const NativeWindowControls& controls)
{
    WindowChromeLayout layout;
    // Narrow implies compact, so code that tells the three bands apart must test isNarrow first.
    layout.isCompact = width < 720;
    layout.isNarrow = width < 520;

    if (reservesNativeWindowControls) {
        // The insets were chosen for a toggle at 96 points; a toggle pushed further right
        // by wider window buttons takes the bar's first item with it.
        const double toggleShift = PanelTogglePlacement::leadingPadding(controls) -
                                   PanelTogglePlacement::defaultLeadingPadding;
        // With leading buttons 100 wide the toggle shifts by 12, and a bar that is not narrow gets
        // 144.
        layout.leadingInset = (layout.isNarrow ? 124 : 132) + toggleShift;
    } else {
        layout.leadingInset = layout.isCompact ? 8 : 12;
    }

    if (reservesRightPanelToggle) {
        layout.trailingInset = (layout.isCompact ? 48 : 52) + std::max(controls.trailingWidth, 0.0);
    } else {
        layout.trailingInset = layout.isCompact ? 8 : 12;
    }

    layout.itemSpacing = layout.isCompact ? 6 : 12;

    const double insets = layout.leadingInset + layout.trailingInset;
    if (layout.isNarrow) {
        layout.addressWidth = std::min(std::max(width - (24 + insets + 59 + 90), 150.0), 300.0);
    } else if (layout.isCompact) {
        layout.addressWidth =
            std::min(std::max(width - (insets + 90 + 90 + 34 + 24), 240.0), 460.0);
    } else {
        // A width of 1000 gives 460; the floor of 390 holds below about 848 and the cap of 600
        // above about 1304.
        layout.addressWidth = std::min(std::max(0.46 * width, 390.0), 600.0);
    }
    return layout;
}

// Gaps lie only between buttons: 2 * 28 + 3 = 59 when narrow, 3 * 28 + 2 * 3 = 90 otherwise.
double WindowChromeLayout::navigationControlsWidth() const
{
    const int buttons = isNarrow ? 2 : 3;
    return buttons * iconButtonSize + (buttons - 1) * navigationControlsSpacing;
}

AddressPillPlacement WindowChromeLayout::addressPillPlacement(double barWidth,
                                                              double trailingActionsWidth) const
{
    const double bookmark = isNarrow ? 0 : iconButtonSize + addressClusterSpacing;
    // The room between the navigation controls (and the bookmark button) and the trailing
    // actions; the trailing inset already holds the window buttons and the panel toggle.
    const double lowest = leadingInset + navigationControlsWidth() + itemSpacing + bookmark;
    const double highest =
        barWidth - trailingInset - std::max(trailingActionsWidth, 0.0) - itemSpacing;
    double x = lowest;
    if (!isCompact) {
        const double clusterX = (barWidth - (bookmark + addressWidth)) / 2;
        // The outer max lets the leading limit win when both cannot hold. In a bar of 1000 with
        // nothing reserved, lowest is 148 and the centred x is 287; trailing actions of 300 put
        // highest at 676, so the pill of 460 moves back to 216 at full width.
        x = std::max(lowest, std::min(clusterX + bookmark, highest - addressWidth));
    }
    // When highest falls before x the difference is negative, and the width becomes 0.
    const double width = std::max(0.0, std::min(addressWidth, highest - x));
    return {x, width};
}

} // namespace tavrin
