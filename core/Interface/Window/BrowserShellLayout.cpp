/*
 * Turns the stored column widths into the three widths the shell shows, and replaces the side
 * widths with temporary ones while a side is dragged. resolve() gives the layout without a drag.
 * The first change() keeps that layout as the drag's start, later changes measure from it, and
 * liveLayout() puts the dragged widths over whatever layout it is given. finish() hands back what
 * to store and clears the drag, so the next one takes a new start.
 */
#include "Interface/Window/BrowserShellLayout.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// Only the terminal lives in the right column; every other panel opens in the sidebar.
bool presentedInRightPanel(BrowserPanel panel)
{
    return panel == BrowserPanel::terminal;
}

double clampedLeftWidth(double width)
{
    return std::clamp(width, BrowserWindowState::minimumLeftSidebarWidth,
                      BrowserWindowState::maximumLeftSidebarWidth);
}

} // namespace

double BrowserShellLayout::clampedRightPanelWidth(double width, double totalWidth)
{
    const double room = totalWidth - minimumCenterWidth;
    const double maximum = room < 0 ? 0 : std::min(room, totalWidth * 0.5);
    // std::clamp needs a lower bound no higher than its upper one, so a shell too narrow for 300
    // skips it. At a total of 1000 the limit is min(640, 500) = 500; at 640 it is min(280, 320) =
    // 280, which is returned whatever width was asked for.
    if (maximum >= minimumRightPanelWidth) {
        return std::round(std::clamp(width, minimumRightPanelWidth, maximum));
    }
    return std::round(maximum);
}

BrowserShellLayout BrowserShellLayout::resolve(double totalWidth, const BrowserWindowState& state,
                                               std::optional<BrowserPanel> rightPanel)
{
    const double left = state.isLeftSidebarCollapsed ? 0 : state.leftSidebarWidth;
    const bool showsRight =
        rightPanel && presentedInRightPanel(*rightPanel) && !state.isRightPanelCollapsed;
    const double right = showsRight ? clampedRightPanelWidth(state.rightPanelWidth, totalWidth) : 0;

    const double available = totalWidth - minimumCenterWidth;
    const double sum = left + right;
    double scale = 1;
    // With a total of 900 and sides of 300 each, 540 points are available for 600, so the scale is
    // 0.9 and both sides become 270. A total below 360 scales them to 0, yet the centre still
    // reports 360 and so runs past the shell.
    if (sum > 0 && available < sum) {
        scale = available < 0 ? 0 : available / sum;
    }

    BrowserShellLayout layout;
    layout.leftWidth = std::round(left * scale);
    layout.rightWidth = std::round(right * scale);
    layout.centerWidth =
        std::max(totalWidth - layout.leftWidth - layout.rightWidth, minimumCenterWidth);
    layout.showsLeftSidebar = !state.isLeftSidebarCollapsed;
    layout.showsRightPanel = showsRight;
    return layout;
}

double BrowserShellResize::snap(double x, double scale)
{
    const double s = scale > 0 && std::isfinite(scale) ? scale : 1;
    return std::round(x * s) / s;
}

void BrowserShellResize::change(PanelResizeSide side, double totalWidth,
                                const BrowserShellLayout& resolved, double delta, double scale)
{
    resizePanel(side, totalWidth, resizeStartLayout_.value_or(resolved), delta, scale);
}

void BrowserShellResize::resizePanel(PanelResizeSide side, double totalWidth,
                                     const BrowserShellLayout& start, double delta, double scale)
{
    // Later changes pass the same start back in, so this assignment alters it only on the first.
    resizeStartLayout_ = start;
    isResizingPanel_ = true;
    const double total = std::max(totalWidth, 1.0);

    double left = 0;
    double right = 0;
    if (side == PanelResizeSide::left) {
        left = snap(clampedLeftWidth(start.leftWidth + delta), scale);
        if (start.showsRightPanel) {
            // The right panel keeps its share of what lies right of the sidebar.
            const double share =
                start.rightWidth / std::max(start.centerWidth + start.rightWidth, 1.0);
            // Starting from 300, 500 and 400 of 1200, the share is 400 / 900; a sidebar dragged to
            // 390 leaves 810, so this column becomes 360.
            right = snap(BrowserShellLayout::clampedRightPanelWidth(
                             std::max(total - left, 0.0) * share, total),
                         scale);
        }
    } else {
        // Dragging the right column's edge to the left widens it.
        right = snap(BrowserShellLayout::clampedRightPanelWidth(start.rightWidth - delta, total),
                     scale);
        if (start.showsLeftSidebar) {
            const double share =
                start.leftWidth / std::max(start.leftWidth + start.centerWidth, 1.0);
            left = snap(clampedLeftWidth(std::max(total - right, 0.0) * share), scale);
        }
    }
    liveResizeWidths_ = ShellResizeWidths{left, right};
}

BrowserShellLayout BrowserShellResize::liveLayout(const BrowserShellLayout& layout) const
{
    if (!liveResizeWidths_) {
        return layout;
    }
    BrowserShellLayout live = layout;
    live.leftWidth = layout.showsLeftSidebar ? liveResizeWidths_->left : 0;
    live.rightWidth = layout.showsRightPanel ? liveResizeWidths_->right : 0;
    live.centerWidth = std::max(layout.leftWidth + layout.centerWidth + layout.rightWidth -
                                    live.leftWidth - live.rightWidth,
                                BrowserShellLayout::minimumCenterWidth);
    return live;
}

BrowserShellResize::StoredWidths BrowserShellResize::finish()
{
    StoredWidths stored;
    if (liveResizeWidths_ && resizeStartLayout_) {
        // The start layout decides which sides are stored, because a hidden side has a live width
        // of 0 that must not replace its stored width.
        if (resizeStartLayout_->showsLeftSidebar) {
            stored.leftSidebarWidth = clampedLeftWidth(liveResizeWidths_->left);
        }
        if (resizeStartLayout_->showsRightPanel) {
            stored.rightPanelWidth =
                std::clamp(liveResizeWidths_->right, BrowserWindowState::minimumRightPanelWidth,
                           BrowserWindowState::maximumRightPanelWidth);
        }
    }
    resizeStartLayout_.reset();
    liveResizeWidths_.reset();
    isResizingPanel_ = false;
    return stored;
}

} // namespace tavrin
