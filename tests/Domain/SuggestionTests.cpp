/*
 * Pins down the suggestion value types: how two enums turn into text and back, which differences
 * make two rows unequal, and what each ready-made option set holds. The tests share no state and
 * can run in any order. Where a test loops over a table, SCOPED_TRACE names the entry, so a
 * failure shows which text or preset broke.
 */
#include "Domain/Suggestion.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SuggestionTests, KindsAndSectionRolesConvertToTheirRawTextsAndBack)
{
    const std::pair<SuggestionKind, const char*> kinds[] = {
        {SuggestionKind::command, "command"}, {SuggestionKind::tab, "tab"},
        {SuggestionKind::history, "history"}, {SuggestionKind::search, "search"},
        {SuggestionKind::theme, "theme"},
    };
    for (const auto& [kind, text] : kinds) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(kind), text);
        EXPECT_EQ(suggestionKind(text), kind);
    }
    const std::pair<SuggestionSectionRole, const char*> roles[] = {
        {SuggestionSectionRole::primary, "primary"},   {SuggestionSectionRole::search, "search"},
        {SuggestionSectionRole::tabs, "tabs"},         {SuggestionSectionRole::history, "history"},
        {SuggestionSectionRole::commands, "commands"}, {SuggestionSectionRole::themes, "themes"},
    };
    for (const auto& [role, text] : roles) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(role), text);
        EXPECT_EQ(suggestionSectionRole(text), role);
    }
    // The lookup is exact. A capital letter, a trailing space or an empty text gives nullopt
    // instead of the nearest kind.
    for (const char* text : {"Tab", "Command", "", "tabs "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(suggestionKind(text), std::nullopt);
    }
    // "tab" is a valid kind, but the matching role is written "tabs", so a text from one enum must
    // not be accepted by the other.
    for (const char* text : {"Primary", "History", "tab"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(suggestionSectionRole(text), std::nullopt);
    }
}

TEST(SuggestionTests, RowsCompareEveryFieldAndItemsTakeTheirRowsID)
{
    const Suggestion row{.id = "command-reload",
                         .title = "Reload",
                         .subtitle = "Reload the page",
                         .kind = SuggestionKind::command,
                         .commandID = BrowserCommandID::reload};
    Suggestion other = row;
    other.commandID = BrowserCommandID::forceReload;
    EXPECT_NE(row, other);
    // Put back before the next field changes, so that the second inequality can come from
    // shortcutText alone.
    other.commandID = BrowserCommandID::reload;
    EXPECT_EQ(row, other);
    other.shortcutText = "Ctrl+R";
    EXPECT_NE(row, other);

    const SuggestionSectionItem item{3, row};
    EXPECT_EQ(item.id(), "command-reload");
}

TEST(SuggestionTests, OptionPresets)
{
    struct Case {
        const char* name;
        SuggestionOptions options;
        SuggestionOptions expected;
    };
    // The expected options are filled in by position, so reordering the fields of
    // SuggestionOptions can change what these rows mean without a compile error. For the new tab,
    // having a query switches on the second and third flags and raises the last number from 0 to
    // 5; the rest stays the same.
    const Case cases[] = {
        {"search", SuggestionOptions::search, {true, true, true, false, false, 12, 6, 5}},
        {"commandPalette",
         SuggestionOptions::commandPalette,
         {false, false, false, true, true, 80, 0, 0}},
        {"tabSwitcher",
         SuggestionOptions::tabSwitcher,
         {true, false, false, false, false, 50, 50, 0}},
        {"newTab without a query",
         SuggestionOptions::newTab(false),
         {true, false, false, false, false, 50, 50, 0}},
        {"newTab with a query",
         SuggestionOptions::newTab(true),
         {true, true, true, false, false, 50, 50, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.options, c.expected);
    }
}

} // namespace
} // namespace tavrin
