#pragma once

// The top tab strip's sizes and placements: how wide its accessory and chips are, which
// groups draw compact chips, and how a pointer over a scrolled row of chips becomes a drop
// position and back. Pure arithmetic, so the strip and its tests agree on every number.

#include "Domain/BrowserModels.hpp"
#include "Interface/SplitLayoutCalculator.hpp"
#include "Interface/TabDropSupport.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

struct TabStripLayout {
    TabStripLayout() = delete;

    static constexpr double height = 32;
    static constexpr double separatorWidth = 6;
    static constexpr double narrowAccessoryWidth = 48;
    static constexpr double wideAccessoryWidth = 74;
    static constexpr double wideAccessoryFromWidth = 720;
    static constexpr double compactGroupBelowWidth = 300;
    static constexpr double pinnedChipWidth = 40;
    static constexpr double compactChipWidth = 128;
    static constexpr double regularChipWidth = 176;
    static constexpr double closeButtonAreaWidth = 28;
    static constexpr double chipLeadingPadding = 9;
    static constexpr double focusedGroupLeadingPadding = 2;
    static constexpr double focusBarWidth = 2;

    // 48 points below 720, else 74 (which also holds "Split View").
    static double accessoryWidth(double stripWidth);
    // The scroll offset of a group's row that shows the chip at `chipX` (row content
    // coordinates) whole in `visibleWidth` (the group's width less what lies over its
    // trailing end); `offset` when it already shows, the leading edge when it cannot fit.
    static double offsetRevealingChip(double offset, double visibleWidth, double chipX,
                                      double chipWidth);
    static bool showsSplitViewButton(double stripWidth);
    static bool isCompactGroup(double groupWidth);

    // A chip is "regular" when it is neither pinned nor compact: only those have a close
    // button and keep their trailing close-button area out of the drag.
    static bool isRegularChip(bool isPinned, bool compact) { return !isPinned && !compact; }
    static double chipWidth(bool isPinned, bool compact);
    static double chipTrailingPadding(bool isPinned, bool compact);
    static double excludedTrailingWidth(bool isPinned, bool compact);

    // The widths the chips of a group are drawn with, so the drop position and its marker
    // line up with the chips (40 pinned; 128 compact, else 176).
    static TabDropMetrics dropMetrics(bool compact);

    // A pointer x in the group's own coordinates as an x in its row of chips: the row
    // scrolls by `scrollOffset`, and a focused group's chips start after a 2-point pad.
    static double contentX(double pointerX, double scrollOffset, bool isFocused);
    // The reverse, for drawing the marker over the scrolled row.
    static double viewX(double contentX, double scrollOffset, bool isFocused);

    // Where a tab dropped at `pointerX` over the group would land, the marker's x already
    // in the group's view coordinates.
    static TabDropDestination dropDestination(double pointerX, double scrollOffset,
                                              const TabGroup& group, std::int64_t groupIndex,
                                              bool isFocused, bool compact,
                                              std::optional<bool> draggedTabIsPinned);

    // One group of the strip as placed for a strip `stripWidth` wide.
    struct Group {
        EditorGroupLayout layout;
        bool compact = false;
        bool isFocused = false;
        // The last group's chips scroll clear of the accessory lying over its end.
        double trailingPadding = 0;

        friend bool operator==(const Group&, const Group&) = default;
    };
    static std::vector<Group> groups(double stripWidth, const BrowserWindowState& state);

    // The insertion marker's help text for its placement.
    static std::string_view indicatorHelp(const TabDropIndicatorPlacement& placement);
};

} // namespace tavrin
