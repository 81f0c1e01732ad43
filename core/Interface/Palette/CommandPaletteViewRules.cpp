/*
 * Makes the palette's focus and scroll decisions from plain values, where the tracker and the
 * highlight rule each remember one value between calls.
 */
#include "Interface/Palette/CommandPaletteViewRules.hpp"

#include <algorithm>

namespace tavrin {

BrowserFocusTarget paletteFocusTarget(CommandPaletteMode mode)
{
    return mode == CommandPaletteMode::search || mode == CommandPaletteMode::newTab
               ? BrowserFocusTarget::addressSearch()
               : BrowserFocusTarget::commandPalette();
}

std::optional<BrowserFocusTarget> PaletteFocusTracker::update(bool presented,
                                                              CommandPaletteMode mode)
{
    if (!presented) {
        // Forgetting the mode lets the next showing ask for focus again, even in the same mode.
        shownMode_.reset();
        return std::nullopt;
    }
    if (shownMode_ == mode) {
        return std::nullopt;
    }
    shownMode_ = mode;
    return paletteFocusTarget(mode);
}

bool PaletteHighlightScroll::shouldScroll(std::int64_t previous, std::int64_t current)
{
    const std::optional<std::int64_t> pointer = pointerIndex_;
    // Cleared before the early return, so an old note cannot hold back a later scroll.
    pointerIndex_.reset();
    if (current < 0 || current == previous) {
        return false;
    }
    return pointer != current;
}

double centredScrollOffset(double rowTop, double rowHeight, double pageSize, double lower,
                           double upper)
{
    const double wanted = rowTop + rowHeight / 2 - pageSize / 2;
    // Content shorter than the page, say 300 against 400, would give -100; the max keeps the
    // clamp's bounds in order.
    const double largest = std::max(lower, upper - pageSize);
    return std::clamp(wanted, lower, largest);
}

} // namespace tavrin
