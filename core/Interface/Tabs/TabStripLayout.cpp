/*
 * Works out the widths and positions of the tab strip from plain numbers and the window's group
 * state. A drop takes the longest path: dropDestination moves the pointer into row coordinates
 * with contentX, lets TabDropCalculator choose the place using the widths from dropMetrics, and
 * brings the indicator back with viewX. Nothing is kept between calls, so they may come in any
 * order. The compact and focus flags passed in must match how the group is drawn, or the results
 * shift against the chips.
 */
#include "Interface/Tabs/TabStripLayout.hpp"

#include <algorithm>

namespace tavrin {

double TabStripLayout::accessoryWidth(double stripWidth)
{
    return showsSplitViewButton(stripWidth) ? wideAccessoryWidth : narrowAccessoryWidth;
}

double TabStripLayout::offsetRevealingChip(double offset, double visibleWidth, double chipX,
                                           double chipWidth)
{
    // A chip too wide for the view comes here even when it starts further right; the trailing-edge
    // case below would scroll its start out of sight.
    if (chipX < offset || chipWidth >= visibleWidth) {
        return std::max(chipX, 0.0);
    }
    // With offset 0 and 300 visible, a 176 wide chip at 200 ends at 376, so the offset becomes 76.
    // The result is not limited to the row's end.
    if (chipX + chipWidth > offset + visibleWidth) {
        return chipX + chipWidth - visibleWidth;
    }
    return offset;
}

bool TabStripLayout::showsSplitViewButton(double stripWidth)
{
    return stripWidth >= wideAccessoryFromWidth;
}

bool TabStripLayout::isCompactGroup(double groupWidth)
{
    return groupWidth < compactGroupBelowWidth;
}

double TabStripLayout::chipWidth(bool isPinned, bool compact)
{
    // Pinned is tested first, so a pinned chip keeps its width in a compact group too.
    if (isPinned) {
        return pinnedChipWidth;
    }
    return compact ? compactChipWidth : regularChipWidth;
}

double TabStripLayout::chipTrailingPadding(bool isPinned, bool compact)
{
    return isRegularChip(isPinned, compact) ? 6 : 9;
}

double TabStripLayout::excludedTrailingWidth(bool isPinned, bool compact)
{
    return isRegularChip(isPinned, compact) ? closeButtonAreaWidth : 0;
}

TabDropMetrics TabStripLayout::dropMetrics(bool compact)
{
    return {pinnedChipWidth, compact ? compactChipWidth : regularChipWidth};
}

double TabStripLayout::contentX(double pointerX, double scrollOffset, bool isFocused)
{
    // For a focused group scrolled by 100, pointer 50 gives 148; viewX turns 148 back into 50, so
    // both must use the same offset and focus flag.
    return pointerX + scrollOffset - (isFocused ? focusedGroupLeadingPadding : 0);
}

double TabStripLayout::viewX(double contentX, double scrollOffset, bool isFocused)
{
    return contentX - scrollOffset + (isFocused ? focusedGroupLeadingPadding : 0);
}

TabDropDestination TabStripLayout::dropDestination(double pointerX, double scrollOffset,
                                                   const TabGroup& group, std::int64_t groupIndex,
                                                   bool isFocused, bool compact,
                                                   std::optional<bool> draggedTabIsPinned)
{
    TabDropDestination destination =
        TabDropCalculator::destination(contentX(pointerX, scrollOffset, isFocused), group,
                                       groupIndex, dropMetrics(compact), draggedTabIsPinned);
    // The calculator answers in row coordinates, and the x is the one value that needs converting.
    destination.indicator.x = viewX(destination.indicator.x, scrollOffset, isFocused);
    return destination;
}

std::vector<TabStripLayout::Group> TabStripLayout::groups(double stripWidth,
                                                          const BrowserWindowState& state)
{
    std::vector<Group> result;
    const auto layouts = SplitLayoutCalculator::layouts(stripWidth, state.groups, separatorWidth);
    const std::int64_t focused = state.clampedFocusedGroupIndex();
    // The cast comes before the subtraction: with no groups this is -1 instead of a wrapped
    // unsigned value.
    const auto lastIndex = static_cast<std::int64_t>(state.groups.size()) - 1;
    for (const EditorGroupLayout& layout : layouts) {
        // The accessory depends on the whole strip's width, not the group's: two groups in a 900
        // wide strip give the last one 74.
        result.push_back({layout, isCompactGroup(layout.width), layout.index == focused,
                          layout.index == lastIndex ? accessoryWidth(stripWidth) : 0});
    }
    return result;
}

std::string_view TabStripLayout::indicatorHelp(const TabDropIndicatorPlacement& placement)
{
    // There is no catch-all overload, so a new placement kind without its own text fails to
    // compile here.
    struct Help {
        std::string_view operator()(const TabDropIndicatorPlacement::BeforeTab&) const
        {
            return "Insert before tab";
        }
        std::string_view operator()(const TabDropIndicatorPlacement::AfterTab&) const
        {
            return "Insert after tab";
        }
        std::string_view operator()(const TabDropIndicatorPlacement::EndOfGroup&) const
        {
            return "Insert at end of group";
        }
        std::string_view operator()(const TabDropIndicatorPlacement::EmptyGroup&) const
        {
            return "Drop into empty group";
        }
    };
    return std::visit(Help{}, placement.value);
}

} // namespace tavrin
