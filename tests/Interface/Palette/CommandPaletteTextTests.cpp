/*
 * Checks the texts and symbol names the command palette shows for its modes, suggestions and quick
 * actions, and how it shortens long row texts. The functions under test take plain values and
 * return strings, so no widget is needed. Most tests are tables of inputs and expected texts; the
 * action label and the row text have rules of their own, whose order and limits are tested case by
 * case.
 */
#include "Interface/Palette/CommandPaletteText.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Only the kind and the subtitle matter to these tests, so the other fields get fixed values.
Suggestion suggestion(SuggestionKind kind, std::string subtitle = {})
{
    Suggestion s;
    s.id = "s";
    s.title = "Title";
    s.subtitle = std::move(subtitle);
    s.kind = kind;
    return s;
}

TEST(CommandPaletteTextTests, PlaceholderPerMode)
{
    const std::pair<CommandPaletteMode, const char*> cases[] = {
        {CommandPaletteMode::search, "Search or enter URL..."},
        {CommandPaletteMode::newTab, "Search or enter URL for new tab..."},
        {CommandPaletteMode::tabSwitcher, "Switch to tab..."},
        {CommandPaletteMode::settings, "Search settings..."},
        {CommandPaletteMode::bookmarks, "Search bookmarks..."},
        {CommandPaletteMode::addBookmark, "Add bookmark..."},
        {CommandPaletteMode::themes, "Choose color theme..."},
        {CommandPaletteMode::commands, "Run command..."},
    };
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(CommandPaletteText::placeholder(mode), text);
    }
}

// The first rule that applies wins. Commands mode comes before everything, even a highlighted tab
// or a blank query. A highlighted suggestion decides next, and without one a blank query gives no
// label. New tab mode comes before the full stop rule, so "example.com" gives "New tab" there but
// "Go" in search mode.
TEST(CommandPaletteTextTests, ActionIndicatorRulesInOrder)
{
    using M = CommandPaletteMode;
    using K = SuggestionKind;
    const struct {
        const char* name;
        M mode;
        std::string query;
        // Empty when no row is highlighted, so that the label depends on the mode and the query
        // alone.
        std::optional<Suggestion> highlighted;
        // Empty means that no label is shown at all, which is not the same as an empty label.
        std::optional<std::string> expected;
    } cases[] = {
        {"commands always run", M::commands, "new", suggestion(K::tab), "Run"},
        {"commands blank", M::commands, "", std::nullopt, "Run"},
        {"tab switches", M::search, "x", suggestion(K::tab), "Switch"},
        {"search with engine", M::search, "x", suggestion(K::search, "Search with Example"),
         "Search"},
        {"search other subtitle", M::search, "x", suggestion(K::search, "Suggested"), "Open"},
        {"history opens", M::search, "x", suggestion(K::history), "Open"},
        {"blank query", M::search, " \t\n ", std::nullopt, std::nullopt},
        {"blank query new tab", M::newTab, "  ", std::nullopt, std::nullopt},
        {"new tab", M::newTab, "example.com", std::nullopt, "New tab"},
        {"full stop goes", M::search, " example.com ", std::nullopt, "Go"},
        {"otherwise search", M::search, "cats", std::nullopt, "Search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandPaletteText::actionIndicator(c.mode, c.query, c.highlighted), c.expected);
    }
}

TEST(CommandPaletteTextTests, HighlightedSuggestionOnlyInRange)
{
    const std::vector<Suggestion> list{suggestion(SuggestionKind::tab),
                                       suggestion(SuggestionKind::history)};
    // An index of -1 and one equal to the list's size both give an empty result, so the caller
    // need not check the range first.
    EXPECT_FALSE(CommandPaletteText::highlightedSuggestion(list, -1));
    EXPECT_FALSE(CommandPaletteText::highlightedSuggestion(list, 2));
    EXPECT_EQ(CommandPaletteText::highlightedSuggestion(list, 1)->kind, SuggestionKind::history);
}

// Themes and tab switcher have a message of their own, and the other modes share "No results".
// Commands mode shares that message too but keeps its own symbol.
TEST(CommandPaletteTextTests, EmptyStateSymbolsAndMessages)
{
    using M = CommandPaletteMode;
    const struct {
        M mode;
        const char* symbol;
        const char* message;
    } cases[] = {
        {M::commands, "command", "No results"},
        {M::themes, "paintpalette", "No matching themes"},
        {M::tabSwitcher, "square.on.square", "No matching tabs"},
        {M::settings, "magnifyingglass", "No results"},
        {M::bookmarks, "magnifyingglass", "No results"},
        {M::addBookmark, "magnifyingglass", "No results"},
        {M::search, "magnifyingglass", "No results"},
        {M::newTab, "magnifyingglass", "No results"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandPaletteText::modeSymbol(c.mode), c.symbol);
        EXPECT_EQ(CommandPaletteText::emptyStateMessage(c.mode), c.message);
    }
}

TEST(CommandPaletteTextTests, KindSymbolsAndRowHints)
{
    EXPECT_EQ(CommandPaletteText::kindSymbol(SuggestionKind::command), "command");
    EXPECT_EQ(CommandPaletteText::kindSymbol(SuggestionKind::tab), "globe");
    EXPECT_EQ(CommandPaletteText::kindSymbol(SuggestionKind::history), "clock");
    EXPECT_EQ(CommandPaletteText::kindSymbol(SuggestionKind::search), "magnifyingglass");
    EXPECT_EQ(CommandPaletteText::kindSymbol(SuggestionKind::theme), "paintpalette");
    EXPECT_EQ(CommandPaletteText::highlightedRowHint(SuggestionKind::tab), "->");
    EXPECT_EQ(CommandPaletteText::highlightedRowHint(SuggestionKind::history), "return");
}

// A row shows a text that fits its line whole; a pasted text of megabytes shows its first
// whole characters (never half of one) and an ellipsis.
TEST(CommandPaletteTextTests, RowsShowTheStartOfALongText)
{
    using CommandPaletteText::rowText;
    using CommandPaletteText::rowTextBytes;
    EXPECT_EQ(rowText(""), "");
    EXPECT_EQ(rowText("example.com/path"), "example.com/path");
    // A text of exactly the limit is still shown whole, with no ellipsis.
    const std::string fits(rowTextBytes, 'a');
    EXPECT_EQ(rowText(fits), fits);
    const std::string pasted(2'000'000, 'w');
    // The limit counts only the bytes of the text. The ellipsis is added on top, so the result is
    // longer than rowTextBytes.
    EXPECT_EQ(rowText(pasted), std::string(rowTextBytes, 'w') + "\u2026");
    // "e" and a combining acute are one character of three bytes: the cut falls before
    // the character that would pass the limit.
    std::string accented;
    while (accented.size() < 100'000) {
        accented += "e\u0301";
    }
    const std::string shown = rowText(accented);
    // Takes off the ellipsis by its length in bytes, which is more than one in UTF-8, to leave
    // only the part taken from the input.
    const std::string start = shown.substr(0, shown.size() - std::string("\u2026").size());
    // Integer division rounds down to whole characters of three bytes: a limit of 100 would give
    // 33 * 3 = 99.
    EXPECT_EQ(start.size(), rowTextBytes / 3 * 3);
    EXPECT_EQ(accented.compare(0, start.size(), start), 0);
    // The last character shown must still have its accent. Cutting between the e and the combining
    // mark would be valid UTF-8 but would change the letter.
    EXPECT_TRUE(shown.ends_with("e\u0301\u2026"));
}

// Titles and symbols are compared by position, so the order is part of what is tested. The loop
// follows the list of actions, so an action added there needs its pair at the same place here.
TEST(CommandPaletteTextTests, QuickActionTitlesAndSymbolsInOrder)
{
    const std::pair<const char*, const char*> expected[] = {
        {"New Tab", "plus"},         {"Split", "rectangle.split.2x1"},
        {"Zen Mode", "moon"},        {"Bookmarks", "bookmark"},
        {"Passwords", "key"},        {"Downloads", "arrow.down.circle"},
        {"Permissions", "hand.raised"}, {"AdBlock", "shield"},
        {"Themes", "paintpalette"},  {"Commands", "command"},
    };
    const auto& actions = PaletteQuickActions::all();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].title, expected[i].first);
        EXPECT_EQ(actions[i].symbol, expected[i].second);
    }
}

} // namespace
} // namespace tavrin
