/*
 * Holds the fixed table of built-in keyboard shortcuts, the lookups on it, and the normalizing,
 * display and JSON forms of a key binding. The table is built on the first call to allShortcuts
 * and stays unchanged after that; the menu rows and the default bindings by id are derived from it
 * once and kept, while lookups by command or category scan it in row order and return copies.
 * Bindings made through the constructor are normalized, but those read from JSON keep what was
 * written. User overrides are only encoded and decoded here: no catalog lookup consults them.
 */
#include "Domain/ShortcutCatalog.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

// Takes the name from shortcutCategoryNames, the same table toJSON and fromJSON of a definition
// use, so changing an entry there changes the stored form as well.
std::string_view rawValue(ShortcutCategory category)
{
    return enumName(category, shortcutCategoryNames);
}

// Wording for people, kept apart from rawValue so that it can be changed without touching stored
// data. It also goes into both searchText results, so a new wording changes which searches find a
// row.
std::string_view displayTitle(ShortcutCategory category)
{
    switch (category) {
    case ShortcutCategory::navigation:
        return "Navigation";
    case ShortcutCategory::tabs:
        return "Tabs";
    case ShortcutCategory::splitView:
        return "Split View";
    case ShortcutCategory::search:
        return "Search";
    case ShortcutCategory::bookmarks:
        return "Bookmarks";
    case ShortcutCategory::view:
        return "View";
    case ShortcutCategory::terminal:
        return "Terminal";
    case ShortcutCategory::system:
        return "System";
    }
    // Reached only by a value that none of the cases names. With no default label, a compiler can
    // still warn when a new category lacks a case.
    return {};
}

// Lists the categories in the order of shortcutCategoryNames, so that table settles the order as
// well as the names. Built once, on the first call; callers share the one vector.
const std::vector<ShortcutCategory>& allShortcutCategories()
{
    static const std::vector<ShortcutCategory> all = [] {
        std::vector<ShortcutCategory> categories;
        for (const auto& [category, name] : shortcutCategoryNames) {
            categories.push_back(category);
        }
        return categories;
    }();
    return all;
}

// The stored name, as encodeModifiers writes it. It can differ from the label on screen: the
// modifier shown as "Ctrl" is the enumerator command.
std::string_view rawValue(ShortcutModifier modifier)
{
    return enumName(modifier, shortcutModifierNames);
}

// Maps the modifiers to the key labels of a PC keyboard: command reads "Ctrl" and control reads
// "Super", so command with "t" shows as "Ctrl+T". Bindings on the tab key don't follow this
// mapping fully; ShortcutBinding::displayText handles them.
std::string_view displayText(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::command:
        return "Ctrl";
    case ShortcutModifier::control:
        return "Super";
    case ShortcutModifier::option:
        return "Alt";
    case ShortcutModifier::shift:
        return "Shift";
    }
    return {};
}

// The order is the enumerator's numeric value. Renumbering the enumerators would change how
// normalizedModifiers arranges a binding, and with it the order in which the modifiers are shown
// and written to JSON.
int sortOrder(ShortcutModifier modifier)
{
    return static_cast<int>(modifier);
}

// ShortcutBinding

ShortcutBinding::ShortcutBinding(std::string_view key, std::vector<ShortcutModifier> modifiers)
    : key(normalizedKey(key)), modifiers(normalizedModifiers(std::move(modifiers)))
{
}

// Builds a binding without normalizing, so case, blanks, modifier order and duplicates stay as
// given. Code that receives such a binding can't count on the normalized form: a stored key "Tab"
// is not equal to "tab", so displayText treats it as an ordinary key and shows "TAB".
ShortcutBinding ShortcutBinding::stored(std::string key, std::vector<ShortcutModifier> modifiers)
{
    // Starts from the default constructor and assigns the fields, because the constructor taking a
    // key and modifiers would normalize both.
    ShortcutBinding binding;
    binding.key = std::move(key);
    binding.modifiers = std::move(modifiers);
    return binding;
}

// Trims the ends and lower-cases, so " T " becomes "t". Blanks inside the key stay, which "shift
// shift" depends on. A key of nothing but blanks ends up empty, which displayText reports as
// "Unassigned".
std::string ShortcutBinding::normalizedKey(std::string_view key)
{
    return text::lowercased(text::trimmed(key));
}

// Gives one form to the same set of modifiers, whatever order they came in: {shift, command} and
// {command, shift, shift} yield equal vectors.
std::vector<ShortcutModifier>
ShortcutBinding::normalizedModifiers(std::vector<ShortcutModifier> modifiers)
{
    std::sort(modifiers.begin(), modifiers.end(),
              [](ShortcutModifier a, ShortcutModifier b) { return sortOrder(a) < sortOrder(b); });
    // std::unique drops only neighbouring duplicates, so this relies on the sort above having
    // brought equal modifiers together.
    modifiers.erase(std::unique(modifiers.begin(), modifiers.end()), modifiers.end());
    return modifiers;
}

// Compares exactly against lower-case names, so it expects a key that went through normalizedKey.
// "esc" and "enter" are accepted as second spellings, and read the same as "escape" and "return".
std::string ShortcutBinding::keyDisplayText(std::string_view key)
{
    if (key == "left") {
        return "Left";
    }
    if (key == "right") {
        return "Right";
    }
    if (key == "up") {
        return "Up";
    }
    if (key == "down") {
        return "Down";
    }
    if (key == "tab") {
        return "Tab";
    }
    if (key == "escape" || key == "esc") {
        return "Esc";
    }
    if (key == "return" || key == "enter") {
        return "Return";
    }
    if (key == "shift shift") {
        return "Shift Shift";
    }
    // Any other key is shown in capitals: "t" as "T", while signs such as "," and "\" have no
    // capital and stay as they are. A new key with a longer name needs its own case above, or
    // "home" would read "HOME".
    return text::uppercased(key);
}

// Joins the modifiers, in the order the binding holds them, and then the key. The tab key has its
// own modifier labels: control and shift read "Ctrl+Shift+Tab" with "tab", but "Super+Shift+Left"
// with "left".
std::string ShortcutBinding::displayText() const
{
    // An empty key means no shortcut, so modifiers that are still stored with it are not shown.
    if (key.empty()) {
        return "Unassigned";
    }
    std::vector<std::string> parts;
    for (ShortcutModifier modifier : modifiers) {
        if (key != "tab") {
            parts.emplace_back(tavrin::displayText(modifier));
        } else if (modifier == ShortcutModifier::control) {
            // Tab cycling is held on the physical Ctrl key, whatever the stored modifier says.
            parts.emplace_back(tavrin::displayText(ShortcutModifier::command));
        } else if (modifier == ShortcutModifier::command) {
            // Ctrl is taken by the line above: "command" keeps its own word here, so that no
            // two bindings read alike ("Cmd+Ctrl+Tab", never "Ctrl+Ctrl+Tab"). The service
            // refuses such a binding; one stored earlier still shows for what it is.
            parts.emplace_back("Cmd");
        } else {
            // Option and shift carry the same label with the tab key as with any other.
            parts.emplace_back(tavrin::displayText(modifier));
        }
    }
    parts.push_back(keyDisplayText(key));
    // Without modifiers the key stands alone with no "+", as in "Esc" or "Shift Shift".
    return text::join(parts, "+");
}

namespace {

// Writes the modifiers by name, in the order given and with any duplicates.
Json encodeModifiers(const std::vector<ShortcutModifier>& modifiers)
{
    // Must start as an array: a default-constructed Json is null, so a binding without modifiers
    // would be written as null, which decodeModifiers refuses.
    Json array = Json::array();
    for (ShortcutModifier modifier : modifiers) {
        array.push_back(json::encodeEnum(modifier, shortcutModifierNames));
    }
    return array;
}

// Reads the names back in their written order. Sorting and removing duplicates is left to whoever
// needs the normalized form.
std::vector<ShortcutModifier> decodeModifiers(const Json& object)
{
    const Json& array = json::requireValue(object, "modifiers");
    // Iterating over a Json value that is no array doesn't fail by itself: a lone string is
    // visited as one element and null as none. Without this check "shift" would pass for a list,
    // and null for a binding without modifiers.
    if (!array.is_array()) {
        throw JSONDecodingError("Expected an array for key \"modifiers\"");
    }
    std::vector<ShortcutModifier> modifiers;
    for (const Json& element : array) {
        modifiers.push_back(json::asEnum(element, shortcutModifierNames, "modifiers"));
    }
    return modifiers;
}

} // namespace

Json ShortcutBinding::toJSON() const
{
    return Json{{"key", key}, {"modifiers", encodeModifiers(modifiers)}};
}

// Goes through stored and not the normalizing constructor, so reading a binding and writing it
// again leaves its key and its modifier order unchanged.
ShortcutBinding ShortcutBinding::fromJSON(const Json& object)
{
    json::requireObject(object, "binding");
    return stored(json::requireString(object, "key"), decodeModifiers(object));
}

// ShortcutDefinition, ShortcutOverride, EffectiveShortcut

std::string ShortcutDefinition::searchText() const
{
    // One lower-cased line, so the search term must be lower-cased as well before it is looked up
    // in it. The string_view parts are turned into std::string because "+" doesn't join a
    // std::string with a view.
    return text::lowercased(title + " " + std::string(rawValue(commandID)) + " " +
                            std::string(displayTitle(category)) + " " + displayText());
}

// Writes the enums by name and not by number, so reordering the enumerators doesn't alter the
// meaning of stored definitions. A key renamed here must be renamed in fromJSON too.
Json ShortcutDefinition::toJSON() const
{
    return Json{
        {"id", id},
        {"title", title},
        {"commandID", json::encodeEnum(commandID, browserCommandIDNames)},
        {"key", key},
        {"modifiers", encodeModifiers(modifiers)},
        {"category", json::encodeEnum(category, shortcutCategoryNames)},
        {"configurable", configurable},
        {"registersInMenu", registersInMenu},
        {"allowInTextInput", allowInTextInput},
    };
}

// Assigns each field by name, so unlike the positional rows of the catalog it doesn't depend on
// the order in which the struct declares them. The key and modifiers are taken as written, without
// normalizing.
ShortcutDefinition ShortcutDefinition::fromJSON(const Json& object)
{
    json::requireObject(object, "shortcut definition");
    ShortcutDefinition definition;
    definition.id = json::requireString(object, "id");
    definition.title = json::requireString(object, "title");
    definition.commandID = json::requireEnum(object, "commandID", browserCommandIDNames);
    definition.key = json::requireString(object, "key");
    definition.modifiers = decodeModifiers(object);
    definition.category = json::requireEnum(object, "category", shortcutCategoryNames);
    definition.configurable = json::requireBool(object, "configurable");
    definition.registersInMenu = json::requireBool(object, "registersInMenu");
    definition.allowInTextInput = json::requireBool(object, "allowInTextInput");
    return definition;
}

Json ShortcutOverride::toJSON() const
{
    return Json{{"id", id}, {"binding", binding.toJSON()}};
}

// The id is not compared with the catalog, so an override for a shortcut that has no row is still
// decoded; matching ids to rows is up to the caller. The binding keeps its stored form, as in
// ShortcutBinding::fromJSON.
ShortcutOverride ShortcutOverride::fromJSON(const Json& object)
{
    json::requireObject(object, "shortcut override");
    return ShortcutOverride{json::requireString(object, "id"),
                            ShortcutBinding::fromJSON(json::requireValue(object, "binding"))};
}

// Searches by the binding in effect, not by the definition's default: once "New Tab" is moved to
// another key, its old "ctrl+t" no longer finds it. The last word lets a search for "custom" or
// "default" pick rows by their state. The parentheses matter, since "+" binds tighter than "?:".
std::string EffectiveShortcut::searchText() const
{
    return text::lowercased(definition.title + " " + std::string(rawValue(definition.commandID)) +
                            " " + std::string(displayTitle(definition.category)) + " " +
                            binding.displayText() + " " +
                            (isCustomized ? "custom customized" : "default"));
}

// ShortcutCatalog

const std::vector<ShortcutDefinition>& ShortcutCatalog::allShortcuts()
{
    // Rows: id, title, command, key, modifiers, category, configurable, in the menu,
    // allowed in text input.
    using ID = BrowserCommandID;
    using Category = ShortcutCategory;
    using enum ShortcutModifier;
    // clang-format off
    static const std::vector<ShortcutDefinition> catalog{
        {"new-window", "New Window", ID::newWindow, "n", {command}, Category::system, true, true, true},
        {"new-private-window", "New Private Window", ID::newPrivateWindow, "n", {command, shift}, Category::system, true, true, true},
        {"new-tab", "New Tab", ID::newTab, "t", {command}, Category::tabs, true, true, true},
        {"duplicate-tab", "Duplicate Tab", ID::duplicateTab, "d", {command, shift}, Category::tabs, true, true, false},
        {"close-tab", "Close Tab", ID::closeTab, "w", {command}, Category::tabs, true, true, false},
        {"reopen-closed-tab", "Reopen Closed Tab", ID::reopenClosedTab, "t", {command, shift}, Category::tabs, true, true, false},
        {"next-tab", "Next Tab", ID::nextTab, "tab", {control}, Category::tabs, true, false, false},
        {"previous-tab", "Previous Tab", ID::previousTab, "tab", {control, shift}, Category::tabs, true, false, false},
        {"tab-switcher", "Quick Tab Switcher", ID::openTabSwitcher, "shift shift", {}, Category::tabs, false, false, false},
        {"detach-tab", "Move Tab to New Window", ID::detachTabToNewWindow, "n", {command, option}, Category::tabs, true, true, false},
        {"focus-address", "Focus Address Bar", ID::focusAddressBar, "l", {command}, Category::navigation, true, true, true},
        {"commands", "Commands", ID::openCommandPalette, "k", {command}, Category::navigation, true, true, true},
        {"go-back", "Go Back", ID::goBack, "left", {command}, Category::navigation, true, true, false},
        {"go-forward", "Go Forward", ID::goForward, "right", {command}, Category::navigation, true, true, false},
        {"reload", "Reload Tab", ID::reload, "r", {command}, Category::navigation, true, true, true},
        {"force-reload", "Force Reload Tab", ID::forceReload, "r", {command, shift}, Category::navigation, true, true, true},
        {"focus-group-1", "Focus Group or Tab 1", ID::focusGroup1, "1", {command}, Category::tabs, true, true, true},
        {"focus-group-2", "Focus Group or Tab 2", ID::focusGroup2, "2", {command}, Category::tabs, true, true, true},
        {"focus-group-3", "Focus Group or Tab 3", ID::focusGroup3, "3", {command}, Category::tabs, true, true, true},
        {"focus-group-4", "Focus Group or Tab 4", ID::focusGroup4, "4", {command}, Category::tabs, true, true, true},
        {"split-view", "Split View", ID::splitView, "\\", {command}, Category::splitView, true, true, false},
        {"split-current-page", "Open Current Page in Split", ID::splitCurrentPage, "\\", {command, option}, Category::splitView, true, true, false},
        {"close-split", "Close Split", ID::closeSplit, "\\", {command, shift}, Category::splitView, true, true, false},
        {"focus-prev-group", "Focus Previous Group", ID::focusPreviousGroup, "left", {control, shift}, Category::splitView, true, true, false},
        {"focus-next-group", "Focus Next Group", ID::focusNextGroup, "right", {control, shift}, Category::splitView, true, true, false},
        {"shrink-group", "Shrink Group", ID::resizeSplitSmaller, ",", {command, control}, Category::splitView, true, true, false},
        {"grow-group", "Grow Group", ID::resizeSplitLarger, ".", {command, control}, Category::splitView, true, true, false},
        {"move-tab-prev-group", "Move Tab to Previous Group", ID::moveTabToPreviousGroup, "left", {option, shift}, Category::splitView, true, true, false},
        {"move-tab-next-group", "Move Tab to Next Group", ID::moveTabToNextGroup, "right", {option, shift}, Category::splitView, true, true, false},
        {"split-tab-left", "Split Tab Left", ID::splitTabLeft, "left", {command, option}, Category::splitView, true, true, false},
        {"split-tab-right", "Split Tab Right", ID::splitTabRight, "right", {command, option}, Category::splitView, true, true, false},
        {"find", "Find in Page", ID::openFindInPage, "f", {command}, Category::search, true, true, true},
        {"find-next", "Find Next", ID::findNext, "g", {command}, Category::search, true, true, true},
        {"find-previous", "Find Previous", ID::findPrevious, "g", {command, shift}, Category::search, true, true, true},
        {"add-bookmark", "Add Bookmark", ID::addBookmark, "d", {command}, Category::bookmarks, true, true, false},
        {"open-bookmarks", "Open Bookmarks", ID::openBookmarks, "o", {command, shift}, Category::bookmarks, true, true, true},
        {"open-downloads", "Open Downloads", ID::openDownloads, "j", {command, shift}, Category::system, true, true, true},
        {"open-passwords", "Open Passwords", ID::openPasswords, "p", {command, option}, Category::system, true, true, true},
        {"open-adblock", "Open AdBlock", ID::openAdBlock, "b", {command, option}, Category::system, true, true, true},
        {"open-terminal", "Open Terminal", ID::openTerminal, "`", {command, option}, Category::terminal, true, true, true},
        {"new-terminal", "New Terminal", ID::newTerminal, "`", {command, option, shift}, Category::terminal, true, true, true},
        {"close-active-terminal", "Close Active Terminal", ID::closeActiveTerminal, "w", {command, option}, Category::terminal, true, true, false},
        {"next-terminal", "Next Terminal", ID::focusNextTerminal, "]", {command, option}, Category::terminal, true, true, false},
        {"previous-terminal", "Previous Terminal", ID::focusPreviousTerminal, "[", {command, option}, Category::terminal, true, true, false},
        {"toggle-view", "Toggle Zen Mode", ID::toggleZenMode, "s", {command, shift}, Category::view, true, true, true},
        {"toggle-left-sidebar", "Toggle Sidebar", ID::toggleLeftSidebar, "1", {command, option}, Category::view, true, true, true},
        {"toggle-right-panel", "Toggle Right Panel", ID::toggleRightPanel, "2", {command, option}, Category::view, true, true, true},
        {"toggle-tab-placement", "Switch Tab Layout", ID::toggleTabPlacement, "3", {command, option}, Category::view, true, true, true},
        {"zoom-in", "Zoom In", ID::zoomIn, "=", {command}, Category::view, true, true, true},
        {"zoom-out", "Zoom Out", ID::zoomOut, "-", {command}, Category::view, true, true, true},
        {"reset-zoom", "Reset Zoom", ID::resetZoom, "0", {command}, Category::view, true, true, true},
        {"toggle-adblock", "Toggle AdBlock", ID::toggleAdBlock, "b", {command, shift}, Category::view, true, true, true},
        {"open-settings", "Settings", ID::openSettings, ",", {command}, Category::system, true, true, true},
        {"developer-tools", "Developer Tools", ID::openDeveloperTools, "i", {command, shift}, Category::system, true, true, true},
        {"close-cancel", "Close / Cancel", ID::closeOrCancel, "escape", {}, Category::system, false, false, false},
        {"print", "Print", ID::printPage, "p", {command}, Category::system, true, true, true},
    };
    // clang-format on
    return catalog;
}

// The catalog rows flagged for the menu, in catalog order. Four rows are left out: the two that
// cycle through tabs, the quick tab switcher and "Close / Cancel". The rows are copies made on the
// first call, shared by every later one.
const std::vector<ShortcutDefinition>& ShortcutCatalog::menuShortcuts()
{
    static const std::vector<ShortcutDefinition> rows = [] {
        std::vector<ShortcutDefinition> menu;
        for (const ShortcutDefinition& definition : allShortcuts()) {
            if (definition.registersInMenu) {
                menu.push_back(definition);
            }
        }
        return menu;
    }();
    return rows;
}

// Default bindings keyed by the row's id, the same kind of id a ShortcutOverride carries.
// Iterating over the map goes by id alphabetically, not in catalog order.
const std::map<std::string, ShortcutBinding>& ShortcutCatalog::defaultBindingsByID()
{
    static const std::map<std::string, ShortcutBinding> bindings = [] {
        std::map<std::string, ShortcutBinding> byID;
        for (const ShortcutDefinition& definition : allShortcuts()) {
            // emplace keeps the first entry for an id, so a second row with the same id would be
            // dropped here without notice. Ids in the catalog have to be unique.
            byID.emplace(definition.id, definition.defaultBinding());
        }
        return byID;
    }();
    return bindings;
}

// These are the commands whose catalog rows use the left or right arrow, keys that also move the
// caret while typing. The set goes by command and not by key, so a command stays in it after being
// bound to another key, and a new arrow shortcut has to be added by hand.
const std::set<BrowserCommandID>& ShortcutCatalog::textInputPassthroughCommandIDs()
{
    static const std::set<BrowserCommandID> commands{
        BrowserCommandID::goBack,
        BrowserCommandID::goForward,
        BrowserCommandID::focusPreviousGroup,
        BrowserCommandID::focusNextGroup,
        BrowserCommandID::moveTabToPreviousGroup,
        BrowserCommandID::moveTabToNextGroup,
        BrowserCommandID::splitTabLeft,
        BrowserCommandID::splitTabRight,
    };
    return commands;
}

// Commands that have no row in the catalog. The list is kept by hand: giving one of them a row
// takes it out of commandsWithoutShortcuts, but not out of this set.
const std::set<BrowserCommandID>& ShortcutCatalog::commandIDsAllowedWithoutShortcuts()
{
    static const std::set<BrowserCommandID> commands{
        BrowserCommandID::navigate,         BrowserCommandID::closeOtherTabsInGroup,
        BrowserCommandID::closeTabsToRight, BrowserCommandID::togglePinTab,
        BrowserCommandID::changeTheme,      BrowserCommandID::openPermissions,
    };
    return commands;
}

std::vector<ShortcutDefinition> ShortcutCatalog::shortcuts(ShortcutCategory category)
{
    std::vector<ShortcutDefinition> rows;
    for (const ShortcutDefinition& definition : allShortcuts()) {
        if (definition.category == category) {
            rows.push_back(definition);
        }
    }
    return rows;
}

// Stops at the first row for the command, so if a command ever gets several rows, their order
// decides which one speaks for it here and in the lookups built on this one. The overload
// returning a vector gives them all.
std::optional<ShortcutDefinition> ShortcutCatalog::shortcut(BrowserCommandID commandID)
{
    for (const ShortcutDefinition& definition : allShortcuts()) {
        if (definition.commandID == commandID) {
            return definition;
        }
    }
    return std::nullopt;
}

std::vector<ShortcutDefinition> ShortcutCatalog::shortcuts(BrowserCommandID commandID)
{
    std::vector<ShortcutDefinition> rows;
    for (const ShortcutDefinition& definition : allShortcuts()) {
        if (definition.commandID == commandID) {
            rows.push_back(definition);
        }
    }
    return rows;
}

// A command without a row, such as navigate, is allowed, since no catalog entry restricts it.
// Otherwise the flag of its first row decides: newTab gives true, closeTab false.
bool ShortcutCatalog::allowsInTextInput(BrowserCommandID commandID)
{
    const auto definition = shortcut(commandID);
    return !definition || definition->allowInTextInput;
}

// Answers separately from allowsInTextInput, and the two can differ: goBack is not allowed in text
// input but passes through, while closeTab gives false for both.
bool ShortcutCatalog::passesThroughTextInput(BrowserCommandID commandID)
{
    return textInputPassthroughCommandIDs().contains(commandID);
}

// Text for the shortcut in the catalog; a binding changed by the user does not show up here.
// Nothing is returned for a command without a row, which differs from a binding with an empty key,
// shown as "Unassigned".
std::optional<std::string> ShortcutCatalog::displayText(BrowserCommandID commandID)
{
    if (const auto definition = shortcut(commandID)) {
        return definition->displayText();
    }
    return std::nullopt;
}

// Keeps the order of Command::defaults(). The result is worked out anew on each call, with a scan
// of the catalog for every command, so a caller that needs it often should hold on to it.
std::vector<Command> ShortcutCatalog::commandsWithoutShortcuts()
{
    std::vector<Command> commands;
    for (const Command& command : Command::defaults()) {
        if (!shortcut(command.id)) {
            commands.push_back(command);
        }
    }
    return commands;
}

} // namespace tavrin
