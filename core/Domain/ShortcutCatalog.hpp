#pragma once

// The fixed catalog of keyboard shortcuts and the value types around it. The shortcut
// service lays the user's changed bindings over this catalog; everything else asks the
// service.
//
// Modifiers keep their stored names everywhere ("command", "control", "option",
// "shift"). On Linux they are pressed as Ctrl, Super, Alt and Shift, and that is how
// they are shown. The one exception is Control-Tab: tab cycling is held on the physical
// Ctrl key, so a "control" modifier next to the Tab key shows as "Ctrl", and "command"
// there shows as "Cmd" to stay distinct.

#include "Domain/Command.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

enum class ShortcutCategory {
    navigation,
    tabs,
    splitView,
    search,
    bookmarks,
    view,
    terminal,
    system
};

inline constexpr EnumNames<ShortcutCategory, 8> shortcutCategoryNames{{
    {ShortcutCategory::navigation, "navigation"},
    {ShortcutCategory::tabs, "tabs"},
    {ShortcutCategory::splitView, "splitView"},
    {ShortcutCategory::search, "search"},
    {ShortcutCategory::bookmarks, "bookmarks"},
    {ShortcutCategory::view, "view"},
    {ShortcutCategory::terminal, "terminal"},
    {ShortcutCategory::system, "system"},
}};

std::string_view rawValue(ShortcutCategory category);
// Section title in settings and menus ("Split View").
std::string_view displayTitle(ShortcutCategory category);
// Every category, in section order.
const std::vector<ShortcutCategory>& allShortcutCategories();

enum class ShortcutModifier { command, control, option, shift };

inline constexpr EnumNames<ShortcutModifier, 4> shortcutModifierNames{{
    {ShortcutModifier::command, "command"},
    {ShortcutModifier::control, "control"},
    {ShortcutModifier::option, "option"},
    {ShortcutModifier::shift, "shift"},
}};

std::string_view rawValue(ShortcutModifier modifier);
// The key a person presses for it on Linux: "Ctrl", "Super", "Alt", "Shift".
std::string_view displayText(ShortcutModifier modifier);
// command 0, control 1, option 2, shift 3.
int sortOrder(ShortcutModifier modifier);

struct ShortcutBinding {
    // Lower-case key name: one character ("n", "1", ",", "\\", "`"), a named key ("left",
    // "tab", "escape", "return", ...) or "shift shift" for a double press of Shift.
    // Empty means unassigned.
    std::string key;
    std::vector<ShortcutModifier> modifiers;

    ShortcutBinding() = default;
    // Bindings made in code are normalized: the key trimmed and lower-cased, the
    // modifiers without repeats in the order command, control, option, shift.
    ShortcutBinding(std::string_view key, std::vector<ShortcutModifier> modifiers);
    // A binding exactly as stored or imported, not normalized.
    static ShortcutBinding stored(std::string key, std::vector<ShortcutModifier> modifiers);

    static std::string normalizedKey(std::string_view key);
    static std::vector<ShortcutModifier>
    normalizedModifiers(std::vector<ShortcutModifier> modifiers);
    // "Left", "Tab", "Esc", "Return", "Shift Shift", else the key upper-cased.
    static std::string keyDisplayText(std::string_view key);

    bool isEmpty() const { return key.empty(); }
    // "Ctrl+Shift+K"; "Unassigned" for an empty key.
    std::string displayText() const;

    // {"key", "modifiers"}; decoding keeps both as written and throws JSONDecodingError
    // for an unknown modifier name.
    Json toJSON() const;
    static ShortcutBinding fromJSON(const Json& json);

    friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

struct ShortcutDefinition {
    std::string id; // kebab-case, unique in the catalog: the key of the user's overrides
    std::string title;
    BrowserCommandID commandID = BrowserCommandID::newWindow;
    std::string key;
    std::vector<ShortcutModifier> modifiers;
    ShortcutCategory category = ShortcutCategory::system;
    bool configurable = true;     // false: the user cannot change the binding
    bool registersInMenu = true;  // the menu bar offers it as an item
    bool allowInTextInput = true; // acts even while a text field has keyboard focus

    ShortcutBinding defaultBinding() const { return ShortcutBinding(key, modifiers); }
    std::string displayText() const { return defaultBinding().displayText(); }
    // Title, command, category title and binding text, lower-cased:
    // "new window newwindow system ctrl+n".
    std::string searchText() const;

    Json toJSON() const;
    static ShortcutDefinition fromJSON(const Json& json);

    friend bool operator==(const ShortcutDefinition&, const ShortcutDefinition&) = default;
};

// One changed binding, the element of the shortcut export document.
struct ShortcutOverride {
    std::string id;
    ShortcutBinding binding;

    Json toJSON() const;
    static ShortcutOverride fromJSON(const Json& json);

    friend bool operator==(const ShortcutOverride&, const ShortcutOverride&) = default;
};

// A catalog row as it is in force for the user.
struct EffectiveShortcut {
    ShortcutDefinition definition;
    ShortcutBinding binding;
    bool isCustomized = false;

    const std::string& id() const { return definition.id; }
    const std::string& title() const { return definition.title; }
    BrowserCommandID commandID() const { return definition.commandID; }
    ShortcutCategory category() const { return definition.category; }
    bool configurable() const { return definition.configurable; }
    bool registersInMenu() const { return definition.registersInMenu; }
    bool allowInTextInput() const { return definition.allowInTextInput; }
    std::string displayText() const { return binding.displayText(); }
    // What the shortcut settings filter matches: the definition's words, the binding in
    // force and "custom customized" or "default".
    std::string searchText() const;

    friend bool operator==(const EffectiveShortcut&, const EffectiveShortcut&) = default;
};

// The catalog and what derives from it: process-wide constants built once, on first use.
struct ShortcutCatalog {
    ShortcutCatalog() = delete;

    static const std::vector<ShortcutDefinition>& allShortcuts();
    static const std::vector<ShortcutDefinition>& menuShortcuts();
    static const std::map<std::string, ShortcutBinding>& defaultBindingsByID();
    // The arrow-key commands: refused in a text field, their key goes to the field.
    static const std::set<BrowserCommandID>& textInputPassthroughCommandIDs();
    // Exactly the commands that no catalog row runs.
    static const std::set<BrowserCommandID>& commandIDsAllowedWithoutShortcuts();

    static std::vector<ShortcutDefinition> shortcuts(ShortcutCategory category);
    static std::optional<ShortcutDefinition> shortcut(BrowserCommandID commandID);
    static std::vector<ShortcutDefinition> shortcuts(BrowserCommandID commandID);
    static bool allowsInTextInput(BrowserCommandID commandID);
    static bool passesThroughTextInput(BrowserCommandID commandID);
    static std::optional<std::string> displayText(BrowserCommandID commandID);
    // The command-table rows without a shortcut, in table order.
    static std::vector<Command> commandsWithoutShortcuts();
};

} // namespace tavrin
