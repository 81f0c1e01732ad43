#pragma once

// What the palette's views decide on their own, kept apart from the toolkit: which focus
// the field notes when the palette shows or changes mode, when the list follows the
// highlighted row, and where the list scrolls to centre a row.

#include "Application/Window/BrowserWindowTypes.hpp"
#include "Domain/BrowserFocusModels.hpp"

#include <cstdint>
#include <optional>

namespace tavrin {

// The field edits an address in the search modes; every other mode is the launcher.
BrowserFocusTarget paletteFocusTarget(CommandPaletteMode mode);

// Follows the palette's presentation: the field takes focus (and the window notes it) when
// the palette first shows and whenever its mode changes while it stays shown, never for a
// repeat of the same mode.
class PaletteFocusTracker {
public:
    // The focus to note for the state now; none when nothing changed that calls for one.
    std::optional<BrowserFocusTarget> update(bool presented, CommandPaletteMode mode);

private:
    std::optional<CommandPaletteMode> shownMode_;
};

// The list scrolls a newly highlighted row to its centre, except when the pointer chose
// the row: that row is under the pointer already, and moving the list would slide another
// row under a still pointer, which would then be highlighted and scrolled in turn.
class PaletteHighlightScroll {
public:
    // The pointer is about to highlight the row at `index`.
    void notePointerHighlight(std::int64_t index) { pointerIndex_ = index; }
    // Whether a change of the highlight from `previous` to `current` scrolls; consumes
    // the pointer's note.
    bool shouldScroll(std::int64_t previous, std::int64_t current);

private:
    std::optional<std::int64_t> pointerIndex_;
};

// The scroll offset that puts a row's centre at the centre of the visible page, within
// what the content allows.
double centredScrollOffset(double rowTop, double rowHeight, double pageSize, double lower,
                           double upper);

} // namespace tavrin
