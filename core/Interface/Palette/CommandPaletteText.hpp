#pragma once

// The palette's texts and symbols derived from the window's state: the search field's
// placeholder, the hint of what Return does, the mode and kind symbols, the empty state's
// message, and the ten quick actions. No toolkit: the surface draws what these return.

#include "Application/Window/BrowserWindowTypes.hpp"
#include "Domain/Suggestion.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class BrowserViewModel;

namespace CommandPaletteText {

std::string placeholder(CommandPaletteMode mode);
// The hint beside the field: what Return will do now; none for a blank query without a
// highlighted row.
std::optional<std::string> actionIndicator(CommandPaletteMode mode, const std::string& query,
                                           const std::optional<Suggestion>& highlighted);
// suggestions[index] when the index lies in the list.
std::optional<Suggestion> highlightedSuggestion(const std::vector<Suggestion>& suggestions,
                                                std::int64_t index);
std::string modeSymbol(CommandPaletteMode mode);
std::string kindSymbol(SuggestionKind kind);
std::string emptyStateMessage(CommandPaletteMode mode);
// The hint on the highlighted row: "->" for a tab, "return" otherwise.
std::string highlightedRowHint(SuggestionKind kind);
// What a row's one line shows of a title or subtitle. A line holds some hundred characters,
// and laying out a pasted text of megabytes takes seconds: a longer text shows its first
// whole characters that fit in `rowTextBytes`, then an ellipsis.
inline constexpr std::size_t rowTextBytes = 1024;
std::string rowText(const std::string& text);

} // namespace CommandPaletteText

// One of the palette's quick-action buttons.
struct PaletteQuickAction {
    std::string title;
    std::string symbol;
};

namespace PaletteQuickActions {

inline constexpr std::size_t count = 10;
const std::array<PaletteQuickAction, count>& all();
// Runs the action at `index` on the window: the mode switches leave the palette open in
// the new mode; the others close it after acting.
void run(BrowserViewModel& viewModel, std::size_t index);

} // namespace PaletteQuickActions

} // namespace tavrin
