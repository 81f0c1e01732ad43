#pragma once

// How the split area's own marks look in each state: the divider between two panes and
// the focus ring of the focused pane. Both are drawn by their widgets from these colours.

#include "Domain/ThemeSchema.hpp"
#include "Interface/ThemeColor.hpp"

namespace tavrin {

struct SplitResizeHandleAppearance {
    Color track;          // fills the whole handle
    Color line;           // the thin capsule in its middle
    double lineWidth = 1; // thickens on hover and while dragged
    double verticalPadding = 0;

    // The tab strip's compact form has a thinner highlighted line and stops short of the
    // strip's edges.
    static SplitResizeHandleAppearance resolve(const ThemeSchema& theme, bool compact,
                                               bool isHovering, bool isDragging);

    friend bool operator==(const SplitResizeHandleAppearance&,
                           const SplitResizeHandleAppearance&) = default;
};

// A 1-point border inside the pane with an accent bar along its top and leading edges.
// An invisible ring keeps its place and draws in the clear colour.
struct SplitFocusIndicatorAppearance {
    static constexpr double lineWidth = 1;

    Color border;
    Color accent;

    static SplitFocusIndicatorAppearance resolve(const ThemeSchema& theme, bool isVisible);

    friend bool operator==(const SplitFocusIndicatorAppearance&,
                           const SplitFocusIndicatorAppearance&) = default;
};

} // namespace tavrin
