#pragma once

// The navigation bar's layout for a width: three bands (wide from 720 points, compact
// below, narrow below 520), the room kept at both ends for controls that lie over the bar,
// and where the address pill goes. Also where the two panel toggles sit beside the
// desktop's own window buttons, whose width only the running window can measure.

namespace tavrin {

// The measured widths of the window's own buttons (Gtk::WindowControls) at the leading
// and trailing end of the title area; 0 where the desktop's layout puts none.
struct NativeWindowControls {
    double leadingWidth = 0;
    double trailingWidth = 0;

    friend bool operator==(const NativeWindowControls&, const NativeWindowControls&) = default;
};

// Where the sidebar and right-panel toggles float over the top corners of the shell.
struct PanelTogglePlacement {
    static constexpr double defaultLeadingPadding = 96;
    static constexpr double defaultTrailingPadding = 10;
    static constexpr double topPadding = 9;
    static constexpr double size = 24;
    // Room between the leading window buttons and the sidebar toggle.
    static constexpr double gapAfterLeadingControls = 8;

    // The sidebar toggle's distance from the window's leading edge: 96 points, or more
    // when the leading window buttons reach further.
    static double leadingPadding(const NativeWindowControls& controls);
    // The right-panel toggle's distance from the trailing edge: 10 points left of the
    // trailing window buttons.
    static double trailingPadding(const NativeWindowControls& controls);
};

struct AddressPillPlacement {
    double x = 0; // from the bar's leading edge
    double width = 0;

    friend bool operator==(const AddressPillPlacement&, const AddressPillPlacement&) = default;
};

struct WindowChromeLayout {
    static constexpr double height = 42;
    static constexpr double iconButtonSize = 28;
    static constexpr double navigationControlsSpacing = 3;
    static constexpr double addressClusterSpacing = 6;

    bool isCompact = false;
    bool isNarrow = false;
    double leadingInset = 0;
    double trailingInset = 0;
    double itemSpacing = 0;
    double addressWidth = 0;

    // `reservesNativeWindowControls`: the window buttons and the sidebar toggle lie over the
    // bar's leading end (the sidebar is collapsed); `reservesRightPanelToggle`: the
    // right-panel toggle lies over its trailing end (no right panel beside the bar). The
    // measured window buttons widen the reserved room beyond what the toggles alone need.
    static WindowChromeLayout resolve(double width, bool reservesNativeWindowControls,
                                      bool reservesRightPanelToggle,
                                      const NativeWindowControls& controls = {});

    // Back, forward and (unless narrow) reload.
    double navigationControlsWidth() const;
    // The pill in a bar of `barWidth` whose trailing actions (ad-block switch, main menu,
    // update button, private badge) take `trailingActionsWidth`: wide bars centre the
    // bookmark button and the pill over the whole bar; narrower ones put them right after
    // the navigation controls, the bookmark button left out when narrow. The pill never
    // reaches into the trailing actions nor back over the navigation controls: it moves
    // towards the leading end first, then gives up width, down to nothing.
    AddressPillPlacement addressPillPlacement(double barWidth, double trailingActionsWidth) const;

    friend bool operator==(const WindowChromeLayout&, const WindowChromeLayout&) = default;
};

} // namespace tavrin
