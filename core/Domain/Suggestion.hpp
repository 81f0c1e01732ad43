#pragma once

// What the address field and the command palette list: one Suggestion per row, rows
// grouped into titled sections, and the presentation that carries both the flat,
// numbered list and the sections. Plain values; the suggestion service computes them.

#include "Domain/Command.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// What accepting a row does: run a command, switch to a tab, open a history page, open
// an address (a search address or a typed address), apply a theme.
enum class SuggestionKind { command, tab, history, search, theme };

inline constexpr EnumNames<SuggestionKind, 5> suggestionKindNames{{
    {SuggestionKind::command, "command"},
    {SuggestionKind::tab, "tab"},
    {SuggestionKind::history, "history"},
    {SuggestionKind::search, "search"},
    {SuggestionKind::theme, "theme"},
}};

std::string_view rawValue(SuggestionKind kind);
// Exact raw text only: "Tab" gives nothing.
std::optional<SuggestionKind> suggestionKind(std::string_view rawValue);

struct Suggestion {
    std::string id; // unique within one presentation
    std::string title;
    std::string subtitle;
    SuggestionKind kind = SuggestionKind::search;
    std::optional<BrowserCommandID> commandID;
    std::optional<UUID> tabID;
    std::optional<URL> url;
    std::optional<URL> faviconURL;
    std::optional<std::string> themeID;
    std::optional<std::string> shortcutText;

    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// What the palette is being used for; the window maps its palette modes onto these.
enum class SuggestionUseCase { addressSearch, newTab, tabSwitcher, commands, themes };

// What the typed text is taken to mean.
enum class SuggestionIntent { empty, urlLike, search, command, tab, theme };

enum class SuggestionSectionRole { primary, search, tabs, history, commands, themes };

inline constexpr EnumNames<SuggestionSectionRole, 6> suggestionSectionRoleNames{{
    {SuggestionSectionRole::primary, "primary"},
    {SuggestionSectionRole::search, "search"},
    {SuggestionSectionRole::tabs, "tabs"},
    {SuggestionSectionRole::history, "history"},
    {SuggestionSectionRole::commands, "commands"},
    {SuggestionSectionRole::themes, "themes"},
}};

std::string_view rawValue(SuggestionSectionRole role);
std::optional<SuggestionSectionRole> suggestionSectionRole(std::string_view rawValue);

// A row inside a section; `index` is its position in the presentation's flat list.
struct SuggestionSectionItem {
    int index = 0;
    Suggestion suggestion;

    const std::string& id() const { return suggestion.id; }

    friend bool operator==(const SuggestionSectionItem&, const SuggestionSectionItem&) = default;
};

struct SuggestionSection {
    std::string id;
    SuggestionSectionRole role = SuggestionSectionRole::primary;
    std::string title;
    std::vector<SuggestionSectionItem> items; // display order, never empty

    friend bool operator==(const SuggestionSection&, const SuggestionSection&) = default;
};

// One computed palette list. The items of all sections, in order, are exactly
// `suggestions`; every item's index is its position there; ids are unique.
struct SuggestionPresentation {
    std::vector<Suggestion> suggestions;
    std::vector<SuggestionSection> sections;
    SuggestionIntent intent = SuggestionIntent::empty;
    bool showsQuickActions = false;
    // Whether the window should ask the engine's suggestion service for phrases.
    bool allowsRemoteSearchSuggestions = false;

    friend bool operator==(const SuggestionPresentation&, const SuggestionPresentation&) = default;
};

// The switches and limits of the suggestion service's flat list.
struct SuggestionOptions {
    bool includeTabs = false;
    bool includeHistory = false;
    bool includeSearch = false;
    bool includeCommands = false;
    bool includeThemes = false;
    int limit = 0;        // most rows in the result
    int tabLimit = 0;     // most open-tab rows
    int historyLimit = 0; // most history records asked of the store

    // The address field: tabs, history and a search row.
    static const SuggestionOptions search;
    // The command palette: commands and themes.
    static const SuggestionOptions commandPalette;
    static const SuggestionOptions tabSwitcher;
    // History and search only once something is typed.
    static SuggestionOptions newTab(bool hasQuery);

    friend bool operator==(const SuggestionOptions&, const SuggestionOptions&) = default;
};

inline const SuggestionOptions SuggestionOptions::search{.includeTabs = true,
                                                         .includeHistory = true,
                                                         .includeSearch = true,
                                                         .limit = 12,
                                                         .tabLimit = 6,
                                                         .historyLimit = 5};
inline const SuggestionOptions SuggestionOptions::commandPalette{
    .includeCommands = true, .includeThemes = true, .limit = 80};
inline const SuggestionOptions SuggestionOptions::tabSwitcher{
    .includeTabs = true, .limit = 50, .tabLimit = 50};

inline SuggestionOptions SuggestionOptions::newTab(bool hasQuery)
{
    return {.includeTabs = true,
            .includeHistory = hasQuery,
            .includeSearch = hasQuery,
            .limit = 50,
            .tabLimit = 50,
            .historyLimit = hasQuery ? 5 : 0};
}

} // namespace tavrin
