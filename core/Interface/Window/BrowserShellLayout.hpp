#pragma once

// The widths of the window shell's three columns (left sidebar, centre workspace, right
// work panel), and how a drag on a column's inner edge changes them. Pure arithmetic: the
// shell widget evaluates it on every allocation and stores widths through the window model.

#include "Domain/BrowserFocusModels.hpp"
#include "Domain/BrowserModels.hpp"

#include <optional>

namespace tavrin {

struct BrowserShellLayout {
    static constexpr double minimumCenterWidth = 360;
    static constexpr double minimumRightPanelWidth = 300;

    double leftWidth = 0;
    double centerWidth = 0;
    double rightWidth = 0;
    bool showsLeftSidebar = false;
    bool showsRightPanel = false;

    // The centre keeps at least 360 points; when the two sides together would take more,
    // both shrink in proportion. The right column shows only for a panel presented in the
    // right area while the right panel is not collapsed.
    static BrowserShellLayout resolve(double totalWidth, const BrowserWindowState& state,
                                      std::optional<BrowserPanel> rightPanel);

    // The stored right-panel width fitted to the shell: 300 up to the smaller of
    // (total - 360) and half the total; a shell too narrow for 300 gets that limit itself.
    static double clampedRightPanelWidth(double width, double totalWidth);

    friend bool operator==(const BrowserShellLayout&, const BrowserShellLayout&) = default;
};

enum class PanelResizeSide { left, right };

// The two side widths shown while a side is dragged.
struct ShellResizeWidths {
    double left = 0;
    double right = 0;

    friend bool operator==(const ShellResizeWidths&, const ShellResizeWidths&) = default;
};

// The shell's own state during a side drag. Every change is computed from the layout at
// the start of the drag, so the pointer's cumulative translation is all that matters; the
// window state learns the widths once, when the drag ends.
class BrowserShellResize {
public:
    // What the end of a drag stores in the window state: a width for each side the start
    // layout showed, each followed by one persistence of the session.
    struct StoredWidths {
        std::optional<double> leftSidebarWidth;
        std::optional<double> rightPanelWidth;

        friend bool operator==(const StoredWidths&, const StoredWidths&) = default;
    };

    // A length rounded to whole device pixels at the given scale (halves away from zero),
    // so live columns do not shimmer between pixels; a scale that is not positive counts as 1.
    static double snap(double x, double scale);

    // One change of a drag: `delta` is the translation in points since the drag began,
    // `resolved` the layout of the current allocation (it becomes the start layout at the
    // first change), `scale` the display's scale factor now.
    void change(PanelResizeSide side, double totalWidth, const BrowserShellLayout& resolved,
                double delta, double scale);

    // The layout to show: `layout` itself outside a drag; during one the live widths, and
    // the centre taking what they leave (at least 360).
    BrowserShellLayout liveLayout(const BrowserShellLayout& layout) const;

    // Ends the drag. A drag without any change stores nothing.
    StoredWidths finish();

    bool isResizingPanel() const { return isResizingPanel_; }
    const std::optional<BrowserShellLayout>& resizeStartLayout() const
    {
        return resizeStartLayout_;
    }
    const std::optional<ShellResizeWidths>& liveResizeWidths() const { return liveResizeWidths_; }

private:
    void resizePanel(PanelResizeSide side, double totalWidth, const BrowserShellLayout& start,
                     double delta, double scale);

    std::optional<BrowserShellLayout> resizeStartLayout_;
    std::optional<ShellResizeWidths> liveResizeWidths_;
    bool isResizingPanel_ = false;
};

} // namespace tavrin
