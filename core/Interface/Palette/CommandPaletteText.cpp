/*
 * Turns palette state into the strings the surface shows and quick-action clicks into calls on the
 * window's model. The text functions keep no state: CommandPaletteSurface::update passes in the
 * model's mode, query and highlighted row on each refresh, and the rows ask for their own texts.
 * The quick actions are a fixed table joined to a switch by position alone, so the two must change
 * together.
 */
#include "Interface/Palette/CommandPaletteText.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {
namespace {

// Finds the first non-blank, then searches backwards no further than it. For all-blank text both
// ends meet and the result is empty.
std::string trimmed(const std::string& text)
{
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace)
                   .base();
    return std::string(begin, end);
}

} // namespace

namespace CommandPaletteText {

std::string placeholder(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::search: return "Search or enter URL...";
    case CommandPaletteMode::newTab: return "Search or enter URL for new tab...";
    case CommandPaletteMode::tabSwitcher: return "Switch to tab...";
    case CommandPaletteMode::settings: return "Search settings...";
    case CommandPaletteMode::bookmarks: return "Search bookmarks...";
    case CommandPaletteMode::addBookmark: return "Add bookmark...";
    case CommandPaletteMode::themes: return "Choose color theme...";
    case CommandPaletteMode::commands: return "Run command...";
    }
    // Reached only by a value outside the listed modes; without a default, compilers that check
    // enum switches can report a mode left out.
    return "Search or enter URL...";
}

std::optional<std::string> actionIndicator(CommandPaletteMode mode, const std::string& query,
                                           const std::optional<Suggestion>& highlighted)
{
    // Decided before the query or row is looked at, so even a blank query gives "Run" here.
    if (mode == CommandPaletteMode::commands) {
        return "Run";
    }
    if (highlighted) {
        if (highlighted->kind == SuggestionKind::tab) {
            return "Switch";
        }
        // rfind from position 0 is a prefix test. A search row with any other subtitle falls
        // through to "Open".
        if (highlighted->kind == SuggestionKind::search &&
            highlighted->subtitle.rfind("Search with", 0) == 0) {
            return "Search";
        }
        return "Open";
    }
    const std::string text = trimmed(query);
    if (text.empty()) {
        return std::nullopt;
    }
    // Tested before the dot: "example.org" gives "New tab" in this mode and "Go" in the others
    // that get this far.
    if (mode == CommandPaletteMode::newTab) {
        return "New tab";
    }
    if (text.find('.') != std::string::npos) {
        return "Go";
    }
    return "Search";
}

std::string rowText(const std::string& text)
{
    // Counts bytes, not characters: 1024 bytes pass unchanged, 1025 are cut. The ellipsis comes on
    // top of the limit.
    if (text.size() <= rowTextBytes) {
        return text;
    }
    // The parameter does not hide the namespace text, because lookup before :: ignores variables.
    return text::graphemePrefixFittingBytes(text, rowTextBytes) + "\u2026";
}

std::optional<Suggestion> highlightedSuggestion(const std::vector<Suggestion>& suggestions,
                                                std::int64_t index)
{
    // The size is cast to signed so that -1, the surface's value for no highlight, is not compared
    // as a huge unsigned number.
    if (index < 0 || index >= static_cast<std::int64_t>(suggestions.size())) {
        return std::nullopt;
    }
    return suggestions[static_cast<std::size_t>(index)];
}

std::string modeSymbol(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::commands: return "command";
    case CommandPaletteMode::themes: return "paintpalette";
    case CommandPaletteMode::tabSwitcher: return "square.on.square";
    default: return "magnifyingglass";
    }
}

// The view maps these names to freedesktop icons and shows "image-missing" for one it cannot map.
std::string kindSymbol(SuggestionKind kind)
{
    switch (kind) {
    case SuggestionKind::command: return "command";
    case SuggestionKind::tab: return "globe";
    case SuggestionKind::history: return "clock";
    case SuggestionKind::search: return "magnifyingglass";
    case SuggestionKind::theme: return "paintpalette";
    }
    return "magnifyingglass";
}

std::string emptyStateMessage(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::themes: return "No matching themes";
    case CommandPaletteMode::tabSwitcher: return "No matching tabs";
    default: return "No results";
    }
}

std::string highlightedRowHint(SuggestionKind kind)
{
    return kind == SuggestionKind::tab ? "->" : "return";
}

} // namespace CommandPaletteText

namespace PaletteQuickActions {

// Built once, on the first call. An entry's position is the index its button hands to run().
const std::array<PaletteQuickAction, count>& all()
{
    static const std::array<PaletteQuickAction, count> actions{{
        {"New Tab", "plus"},
        {"Split", "rectangle.split.2x1"},
        {"Zen Mode", "moon"},
        {"Bookmarks", "bookmark"},
        {"Passwords", "key"},
        {"Downloads", "arrow.down.circle"},
        {"Permissions", "hand.raised"},
        {"AdBlock", "shield"},
        {"Themes", "paintpalette"},
        {"Commands", "command"},
    }};
    return actions;
}

void run(BrowserViewModel& viewModel, std::size_t index)
{
    // Cases follow the order of all(): 8 is "Themes". A break goes on to close the palette, a
    // return skips that, and an unknown index does nothing.
    switch (index) {
    case 0: viewModel.openCommandPalette(CommandPaletteMode::newTab); return;
    case 1: viewModel.execute(BrowserCommandID::splitView, CommandPayload::none()); break;
    case 2: viewModel.execute(BrowserCommandID::toggleZenMode, CommandPayload::none()); break;
    case 3: viewModel.openPanel(BrowserPanel::bookmarks); break;
    case 4: viewModel.execute(BrowserCommandID::openPasswords, CommandPayload::none()); break;
    case 5: viewModel.openPanel(BrowserPanel::downloads); break;
    case 6: viewModel.openPanel(BrowserPanel::permissions); break;
    case 7: viewModel.openPanel(BrowserPanel::adblock); break;
    case 8: viewModel.openCommandPalette(CommandPaletteMode::themes); return;
    case 9: viewModel.openCommandPalette(CommandPaletteMode::commands); return;
    default: return;
    }
    viewModel.closeCommandPalette();
}

} // namespace PaletteQuickActions

} // namespace tavrin
