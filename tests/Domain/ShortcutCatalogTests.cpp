/*
 * Checks the browser's command list and its shortcut catalog against tables and counts written out
 * by hand, so that an edit to either one must be made here as well. The first test walks the
 * command list in order and follows each command to its catalog row. Later tests start from the
 * catalog and check uniqueness, the sets derived from its flags, and the lookups by command. The
 * rest build bindings from code or from JSON and compare their normalized form, shown text and
 * search text. The tests share no state that they change, so they can run alone or in a different
 * order.
 */
#include "Domain/ShortcutCatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using M = ShortcutModifier;

// Keeps the order of the rows, so a comparison with a written list checks the sequence as well as
// the membership.
std::vector<std::string> ids(const std::vector<ShortcutDefinition>& rows)
{
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.id);
    }
    return result;
}

// Every command with its title, subtitle, category and keywords, and the catalog row that
// runs it (its place in the catalog, id, title, default binding, category, flags and the
// text it shows), written out once from the tables the browser is built to.
TEST(ShortcutCatalogTests, EveryCommandAndItsShortcutAreAsTabled)
{
    using ID = BrowserCommandID;
    using C = CommandCategory;
    using S = ShortcutCategory;
    // Expected side of one catalog row. It is filled by position from a braced list, so the order
    // of the fields must stay in step with the table below; swapping two of the three flags would
    // still compile and quietly change what is expected.
    struct Shortcut {
        std::size_t position; // 1-based, in catalog order
        std::string id;
        // Held apart from the command's own title because the two can differ: openCommandPalette
        // is titled "Show Commands" as a command but "Commands" in the catalog, and printPage is
        // "Print Page" against "Print".
        std::string title;
        std::string key;
        // Compared as a vector, so order counts. The table lists them as command, control, option,
        // shift, which is also the order a normalized binding has.
        std::vector<M> modifiers;
        ShortcutCategory category;
        bool allowInTextInput;
        bool configurable;
        bool registersInMenu;
        // Full text including the key, as displayText() gives it. It is written by hand rather
        // than built from key and modifiers, because the words depend on the key: control reads
        // "Super" in "Super+Shift+Right" but "Ctrl" in "Ctrl+Tab".
        std::string shown;
    };
    // One command in the table. Rows must stand in the order of Command::defaults(), because the
    // loop below pairs the two lists by index; a command inserted in the middle needs its row at
    // the same place, or the rows after it fail too.
    struct Row {
        BrowserCommandID id;
        std::string title;
        std::string subtitle;
        CommandCategory category;
        std::vector<std::string> keywords;
        // Holds nullopt for a command that has no catalog row, which is itself an expectation: the
        // loop fails if the catalog does have one.
        std::optional<Shortcut> shortcut;
    };
    // openPasswords searches by the platform's words: a keyring and the account password.
    // clang-format off
    const std::vector<Row> rows{
        {ID::newWindow, "New Window", "Open a new Tavrin window", C::settings, {"window"},
         Shortcut{1, "new-window", "New Window", "n", {M::command}, S::system, true, true, true, "Ctrl+N"}},
        {ID::newPrivateWindow, "New Private Window", "Open an incognito window with non-persistent WebKit storage", C::privacy, {"private", "incognito", "window"},
         Shortcut{2, "new-private-window", "New Private Window", "n", {M::command, M::shift}, S::system, true, true, true, "Ctrl+Shift+N"}},
        {ID::focusAddressBar, "Focus Address Bar", "Search or enter a URL", C::navigation, {"search", "url", "palette"},
         Shortcut{11, "focus-address", "Focus Address Bar", "l", {M::command}, S::navigation, true, true, true, "Ctrl+L"}},
        {ID::openCommandPalette, "Show Commands", "Open command mode", C::navigation, {"command", "palette", "actions"},
         Shortcut{12, "commands", "Commands", "k", {M::command}, S::navigation, true, true, true, "Ctrl+K"}},
        {ID::openTabSwitcher, "Quick Tab Switcher", "Show tabs ordered by recent use", C::tabs, {"shift shift", "webstorm", "recent tabs", "mru"},
         Shortcut{9, "tab-switcher", "Quick Tab Switcher", "shift shift", {}, S::tabs, false, false, false, "Shift Shift"}},
        {ID::navigate, "Navigate", "Open the typed URL or search query", C::navigation, {"go", "open"},
         std::nullopt},
        {ID::goBack, "Go Back", "Navigate back in the active tab", C::navigation, {"history", "previous"},
         Shortcut{13, "go-back", "Go Back", "left", {M::command}, S::navigation, false, true, true, "Ctrl+Left"}},
        {ID::goForward, "Go Forward", "Navigate forward in the active tab", C::navigation, {"history", "next"},
         Shortcut{14, "go-forward", "Go Forward", "right", {M::command}, S::navigation, false, true, true, "Ctrl+Right"}},
        {ID::reload, "Reload Tab", "Reload the active tab", C::navigation, {"refresh"},
         Shortcut{15, "reload", "Reload Tab", "r", {M::command}, S::navigation, true, true, true, "Ctrl+R"}},
        {ID::forceReload, "Force Reload Tab", "Reload the active tab from origin", C::navigation, {"hard refresh"},
         Shortcut{16, "force-reload", "Force Reload Tab", "r", {M::command, M::shift}, S::navigation, true, true, true, "Ctrl+Shift+R"}},
        {ID::newTab, "New Tab", "Create a tab in the focused group", C::tabs, {"tab", "create"},
         Shortcut{3, "new-tab", "New Tab", "t", {M::command}, S::tabs, true, true, true, "Ctrl+T"}},
        {ID::duplicateTab, "Duplicate Tab", "Open a copy beside the active tab", C::tabs, {"copy", "clone", "current", "page"},
         Shortcut{4, "duplicate-tab", "Duplicate Tab", "d", {M::command, M::shift}, S::tabs, false, true, true, "Ctrl+Shift+D"}},
        {ID::closeTab, "Close Tab", "Close the active tab", C::tabs, {"remove"},
         Shortcut{5, "close-tab", "Close Tab", "w", {M::command}, S::tabs, false, true, true, "Ctrl+W"}},
        {ID::reopenClosedTab, "Reopen Closed Tab", "Restore the last closed tab", C::tabs, {"undo", "restore"},
         Shortcut{6, "reopen-closed-tab", "Reopen Closed Tab", "t", {M::command, M::shift}, S::tabs, false, true, true, "Ctrl+Shift+T"}},
        {ID::closeOtherTabsInGroup, "Close Other Tabs in Group", "Keep only the active tab in this split group", C::tabs, {"close others", "group", "split", "pane"},
         std::nullopt},
        {ID::closeTabsToRight, "Close Tabs to Right", "Close tabs after the active tab in this group", C::tabs, {"right", "after", "cleanup"},
         std::nullopt},
        {ID::nextTab, "Next Tab", "Move to the next tab", C::tabs, {},
         Shortcut{7, "next-tab", "Next Tab", "tab", {M::control}, S::tabs, false, true, false, "Ctrl+Tab"}},
        {ID::previousTab, "Previous Tab", "Move to the previous tab", C::tabs, {},
         Shortcut{8, "previous-tab", "Previous Tab", "tab", {M::control, M::shift}, S::tabs, false, true, false, "Ctrl+Shift+Tab"}},
        {ID::togglePinTab, "Pin / Unpin Tab", "Keep the active tab compact in its group", C::tabs, {"pin", "unpin", "pinned", "compact"},
         std::nullopt},
        {ID::detachTabToNewWindow, "Move Tab to New Window", "Detach the active tab without reloading it", C::tabs, {"detach", "window", "move", "new window", "pop out"},
         Shortcut{10, "detach-tab", "Move Tab to New Window", "n", {M::command, M::option}, S::tabs, false, true, true, "Ctrl+Alt+N"}},
        {ID::splitView, "Open Split View", "Create a new group beside the active one", C::layout, {"pane", "group", "side"},
         Shortcut{21, "split-view", "Split View", "\\", {M::command}, S::splitView, false, true, true, "Ctrl+\\"}},
        {ID::splitCurrentPage, "Open Current Page in Split", "Duplicate the active page into a new split group", C::layout, {"split current", "duplicate split", "page", "side"},
         Shortcut{22, "split-current-page", "Open Current Page in Split", "\\", {M::command, M::option}, S::splitView, false, true, true, "Ctrl+Alt+\\"}},
        {ID::closeSplit, "Close Split", "Merge the focused split back into the first group", C::layout, {"close group", "editor group"},
         Shortcut{23, "close-split", "Close Split", "\\", {M::command, M::shift}, S::splitView, false, true, true, "Ctrl+Shift+\\"}},
        {ID::focusGroup1, "Focus Group or Tab 1", "Focus editor group 1, or tab 1 outside split view", C::layout, {"one", "first"},
         Shortcut{17, "focus-group-1", "Focus Group or Tab 1", "1", {M::command}, S::tabs, true, true, true, "Ctrl+1"}},
        {ID::focusGroup2, "Focus Group or Tab 2", "Focus editor group 2, or tab 2 outside split view", C::layout, {"two", "second"},
         Shortcut{18, "focus-group-2", "Focus Group or Tab 2", "2", {M::command}, S::tabs, true, true, true, "Ctrl+2"}},
        {ID::focusGroup3, "Focus Group or Tab 3", "Focus editor group 3, or tab 3 outside split view", C::layout, {"three", "third"},
         Shortcut{19, "focus-group-3", "Focus Group or Tab 3", "3", {M::command}, S::tabs, true, true, true, "Ctrl+3"}},
        {ID::focusGroup4, "Focus Group or Tab 4", "Focus editor group 4, or tab 4 outside split view", C::layout, {"four", "fourth"},
         Shortcut{20, "focus-group-4", "Focus Group or Tab 4", "4", {M::command}, S::tabs, true, true, true, "Ctrl+4"}},
        {ID::focusNextGroup, "Focus Next Group", "Move focus to the next split group", C::layout, {"pane", "split", "next"},
         Shortcut{25, "focus-next-group", "Focus Next Group", "right", {M::control, M::shift}, S::splitView, false, true, true, "Super+Shift+Right"}},
        {ID::focusPreviousGroup, "Focus Previous Group", "Move focus to the previous split group", C::layout, {"pane", "split", "previous", "back"},
         Shortcut{24, "focus-prev-group", "Focus Previous Group", "left", {M::control, M::shift}, S::splitView, false, true, true, "Super+Shift+Left"}},
        {ID::resizeSplitSmaller, "Shrink Group", "Decrease the focused split group width", C::layout, {"resize", "smaller"},
         Shortcut{26, "shrink-group", "Shrink Group", ",", {M::command, M::control}, S::splitView, false, true, true, "Ctrl+Super+,"}},
        {ID::resizeSplitLarger, "Grow Group", "Increase the focused split group width", C::layout, {"resize", "larger"},
         Shortcut{27, "grow-group", "Grow Group", ".", {M::command, M::control}, S::splitView, false, true, true, "Ctrl+Super+."}},
        {ID::moveTabToPreviousGroup, "Move Tab to Previous Group", "Move the active tab into the group on the left", C::layout, {"move left", "editor"},
         Shortcut{28, "move-tab-prev-group", "Move Tab to Previous Group", "left", {M::option, M::shift}, S::splitView, false, true, true, "Alt+Shift+Left"}},
        {ID::moveTabToNextGroup, "Move Tab to Next Group", "Move the active tab into the group on the right", C::layout, {"move right", "editor"},
         Shortcut{29, "move-tab-next-group", "Move Tab to Next Group", "right", {M::option, M::shift}, S::splitView, false, true, true, "Alt+Shift+Right"}},
        {ID::splitTabLeft, "Split Tab Left", "Move the active tab into a new group on the left", C::layout, {"split left"},
         Shortcut{30, "split-tab-left", "Split Tab Left", "left", {M::command, M::option}, S::splitView, false, true, true, "Ctrl+Alt+Left"}},
        {ID::splitTabRight, "Split Tab Right", "Move the active tab into a new group on the right", C::layout, {"split right"},
         Shortcut{31, "split-tab-right", "Split Tab Right", "right", {M::command, M::option}, S::splitView, false, true, true, "Ctrl+Alt+Right"}},
        {ID::toggleZenMode, "Toggle Zen Mode", "Hide browser chrome and stay command-based", C::layout, {"focus"},
         Shortcut{45, "toggle-view", "Toggle Zen Mode", "s", {M::command, M::shift}, S::view, true, true, true, "Ctrl+Shift+S"}},
        {ID::toggleLeftSidebar, "Toggle Sidebar", "Show or hide the browser sidebar", C::layout, {"left", "panel"},
         Shortcut{46, "toggle-left-sidebar", "Toggle Sidebar", "1", {M::command, M::option}, S::view, true, true, true, "Ctrl+Alt+1"}},
        {ID::toggleRightPanel, "Toggle Right Panel", "Show or hide the right workspace panel", C::layout, {"right", "inspector"},
         Shortcut{47, "toggle-right-panel", "Toggle Right Panel", "2", {M::command, M::option}, S::view, true, true, true, "Ctrl+Alt+2"}},
        {ID::toggleTabPlacement, "Switch Tab Layout", "Move tabs between the sidebar and top bar", C::layout, {"tabs", "vertical", "top"},
         Shortcut{48, "toggle-tab-placement", "Switch Tab Layout", "3", {M::command, M::option}, S::view, true, true, true, "Ctrl+Alt+3"}},
        {ID::changeTheme, "Change Color Theme", "Switch editor-style color schema", C::appearance, {"schema", "color"},
         std::nullopt},
        {ID::addBookmark, "Add Bookmark", "Bookmark the active page", C::settings, {"favorite", "star"},
         Shortcut{35, "add-bookmark", "Add Bookmark", "d", {M::command}, S::bookmarks, false, true, true, "Ctrl+D"}},
        {ID::openBookmarks, "Open Bookmarks", "Browse saved pages", C::settings, {},
         Shortcut{36, "open-bookmarks", "Open Bookmarks", "o", {M::command, M::shift}, S::bookmarks, true, true, true, "Ctrl+Shift+O"}},
        {ID::openSettings, "Open Settings", "Configure Tavrin", C::settings, {},
         Shortcut{53, "open-settings", "Settings", ",", {M::command}, S::system, true, true, true, "Ctrl+,"}},
        {ID::openPasswords, "Open Passwords", "Unlock local credentials", C::privacy, {"keyring", "password"},
         Shortcut{38, "open-passwords", "Open Passwords", "p", {M::command, M::option}, S::system, true, true, true, "Ctrl+Alt+P"}},
        {ID::openDownloads, "Open Downloads", "Show recent WebKit downloads", C::settings, {"download", "files"},
         Shortcut{37, "open-downloads", "Open Downloads", "j", {M::command, M::shift}, S::system, true, true, true, "Ctrl+Shift+J"}},
        {ID::openPermissions, "Open Site Permissions", "Review camera and microphone decisions", C::privacy, {"camera", "microphone", "media", "site"},
         std::nullopt},
        {ID::openAdBlock, "Open AdBlock", "Inspect WebKit content blocking", C::privacy, {"privacy", "rules", "blocker"},
         Shortcut{39, "open-adblock", "Open AdBlock", "b", {M::command, M::option}, S::system, true, true, true, "Ctrl+Alt+B"}},
        {ID::openTerminal, "Open Terminal", "Open an agent-ready Tavrin terminal", C::terminal, {"agent", "cli", "shell"},
         Shortcut{40, "open-terminal", "Open Terminal", "`", {M::command, M::option}, S::terminal, true, true, true, "Ctrl+Alt+`"}},
        {ID::newTerminal, "New Terminal", "Create a terminal tab in the right panel", C::terminal, {"shell", "pty", "agent"},
         Shortcut{41, "new-terminal", "New Terminal", "`", {M::command, M::option, M::shift}, S::terminal, true, true, true, "Ctrl+Alt+Shift+`"}},
        {ID::closeActiveTerminal, "Close Active Terminal", "Close the focused terminal tab", C::terminal, {"shell", "pty"},
         Shortcut{42, "close-active-terminal", "Close Active Terminal", "w", {M::command, M::option}, S::terminal, false, true, true, "Ctrl+Alt+W"}},
        {ID::focusNextTerminal, "Next Terminal", "Focus the next terminal tab", C::terminal, {"shell", "tab"},
         Shortcut{43, "next-terminal", "Next Terminal", "]", {M::command, M::option}, S::terminal, false, true, true, "Ctrl+Alt+]"}},
        {ID::focusPreviousTerminal, "Previous Terminal", "Focus the previous terminal tab", C::terminal, {"shell", "tab"},
         Shortcut{44, "previous-terminal", "Previous Terminal", "[", {M::command, M::option}, S::terminal, false, true, true, "Ctrl+Alt+["}},
        {ID::closeOrCancel, "Close / Cancel", "Dismiss transient UI or release focus", C::navigation, {"escape", "cancel"},
         Shortcut{55, "close-cancel", "Close / Cancel", "escape", {}, S::system, false, false, false, "Esc"}},
        {ID::toggleAdBlock, "Toggle Ad Block", "Enable or disable WebKit content blocking", C::privacy, {"privacy", "blocker"},
         Shortcut{52, "toggle-adblock", "Toggle AdBlock", "b", {M::command, M::shift}, S::view, true, true, true, "Ctrl+Shift+B"}},
        {ID::zoomIn, "Zoom In", "Increase page zoom", C::appearance, {"view", "scale"},
         Shortcut{49, "zoom-in", "Zoom In", "=", {M::command}, S::view, true, true, true, "Ctrl+="}},
        {ID::zoomOut, "Zoom Out", "Decrease page zoom", C::appearance, {"view", "scale"},
         Shortcut{50, "zoom-out", "Zoom Out", "-", {M::command}, S::view, true, true, true, "Ctrl+-"}},
        {ID::resetZoom, "Reset Zoom", "Reset page zoom", C::appearance, {"actual size"},
         Shortcut{51, "reset-zoom", "Reset Zoom", "0", {M::command}, S::view, true, true, true, "Ctrl+0"}},
        {ID::openFindInPage, "Find in Page", "Search inside the active page", C::navigation, {"find", "search page"},
         Shortcut{32, "find", "Find in Page", "f", {M::command}, S::search, true, true, true, "Ctrl+F"}},
        {ID::findNext, "Find Next", "Move to the next find result", C::navigation, {"find"},
         Shortcut{33, "find-next", "Find Next", "g", {M::command}, S::search, true, true, true, "Ctrl+G"}},
        {ID::findPrevious, "Find Previous", "Move to the previous find result", C::navigation, {"find"},
         Shortcut{34, "find-previous", "Find Previous", "g", {M::command, M::shift}, S::search, true, true, true, "Ctrl+Shift+G"}},
        {ID::printPage, "Print Page", "Print the active page", C::settings, {"pdf"},
         Shortcut{56, "print", "Print", "p", {M::command}, S::system, true, true, true, "Ctrl+P"}},
        {ID::openDeveloperTools, "Developer Tools", "Open WebKit inspection tools when available", C::settings, {"inspect", "devtools"},
         Shortcut{54, "developer-tools", "Developer Tools", "i", {M::command, M::shift}, S::system, true, true, true, "Ctrl+Shift+I"}},

    };
    // clang-format on
    ASSERT_EQ(rows.size(), 62u);
    // Has to stop the test on a mismatch, since the loop indexes both lists with one counter and
    // would read past the end of the shorter one.
    ASSERT_EQ(Command::defaults().size(), rows.size());
    const auto& catalog = ShortcutCatalog::allShortcuts();
    // Counts the table rows that carry a shortcut, for the closing comparison with the catalog's
    // size.
    std::size_t shortcutRows = 0;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        const Command& command = Command::defaults()[index];
        // Adds the command's name to failures raised inside this pass of the loop. Without it a
        // failed flag check would print only true and false, with nothing to tell which of the 62
        // rows it came from.
        SCOPED_TRACE(std::string(rawValue(row.id)));
        EXPECT_EQ(command.id, row.id);
        EXPECT_EQ(command.title, row.title);
        EXPECT_EQ(command.subtitle, row.subtitle);
        EXPECT_EQ(command.category, row.category);
        EXPECT_EQ(command.keywords, row.keywords);

        const auto definition = ShortcutCatalog::shortcut(row.id);
        // Checks both directions at once: a missing catalog row and an unexpected one each fail.
        // It also ends the test on a mismatch, so past the check below both optionals are known to
        // hold a value and can be dereferenced.
        ASSERT_EQ(definition.has_value(), row.shortcut.has_value());
        if (!row.shortcut) {
            continue;
        }
        ++shortcutRows;
        const Shortcut& expected = *row.shortcut;
        // Guards the upper end of the index on the next line. The lower end rests on the table,
        // whose positions begin at 1; a position of 0 would wrap round when one is subtracted from
        // the unsigned value.
        ASSERT_LE(expected.position, catalog.size());
        // Ties the lookup by command to the row's place in the catalog. For focusAddressBar the
        // position is 11, so catalog[10] must equal what shortcut() returned, and the field checks
        // that follow then describe that same row.
        EXPECT_EQ(catalog[expected.position - 1], *definition);
        EXPECT_EQ(definition->id, expected.id);
        EXPECT_EQ(definition->title, expected.title);
        EXPECT_EQ(definition->key, expected.key);
        EXPECT_EQ(definition->modifiers, expected.modifiers);
        EXPECT_EQ(definition->category, expected.category);
        EXPECT_EQ(definition->allowInTextInput, expected.allowInTextInput);
        EXPECT_EQ(definition->configurable, expected.configurable);
        EXPECT_EQ(definition->registersInMenu, expected.registersInMenu);
        EXPECT_EQ(definition->displayText(), expected.shown);
    }
    // Closes the check from the catalog's side. The expected ids differ from row to row, so
    // matched rows stand at different positions; when their number equals the catalog's size, no
    // catalog row is absent from the table. Here 62 commands less 6 without a shortcut give 56.
    EXPECT_EQ(shortcutRows, catalog.size());
}

// Walks the catalog once, gathering what it has seen, and then uses the gathered commands to work
// out which ones have no row. The table of the first test is not needed, so these rules hold for a
// new row even before its expected text is written.
TEST(ShortcutCatalogTests, CatalogKeepsItsInvariants)
{
    const auto& rows = ShortcutCatalog::allShortcuts();
    // Must stop here if the count is wrong, as front() and back() need a list that is not empty.
    // The number changes with each row added or removed, together with the map size checked
    // further down and the menu count in the next test.
    ASSERT_EQ(rows.size(), 56u);
    EXPECT_EQ(rows.front().id, "new-window");
    EXPECT_EQ(rows.back().id, "print");

    std::set<std::string> seenIDs;
    // A vector searched with std::count needs only equality between bindings, where a std::set
    // would also need an ordering. The repeated linear search costs little for 56 rows.
    std::vector<ShortcutBinding> seenBindings;
    std::set<BrowserCommandID> seenCommands;
    for (const auto& row : rows) {
        // insert() reports false in second when the value was already there, so the second row
        // with a repeated id is the one named in the failure. The next line does the same for
        // commands: a command may have one row at most, which lets a lookup by command give a
        // single answer.
        EXPECT_TRUE(seenIDs.insert(row.id).second) << "id " << row.id;
        EXPECT_TRUE(seenCommands.insert(row.commandID).second) << "command of " << row.id;
        const ShortcutBinding binding = row.defaultBinding();
        // Compares key and modifiers together, before this row's own binding is added. Sharing a
        // key is fine when the modifiers differ: "n" appears with command, with command and shift,
        // and with command and option. Two rows with the same pair would leave one key press
        // claimed by two commands.
        EXPECT_EQ(std::count(seenBindings.begin(), seenBindings.end(), binding), 0) << row.id;
        seenBindings.push_back(binding);
        // The catalog is written in normalized form.
        EXPECT_EQ(binding.key, row.key) << row.id;
        // The comparison respects order, so a row that listed shift before command would not match
        // a binding holding command first, even though the same keys are meant.
        EXPECT_EQ(binding.modifiers, row.modifiers) << row.id;
        // at() throws when the id is absent, so a missing entry fails the test rather than being
        // compared with an empty binding. The size check after the loop covers the opposite case,
        // an entry in the map that belongs to no row.
        EXPECT_EQ(ShortcutCatalog::defaultBindingsByID().at(row.id), binding);
    }
    EXPECT_EQ(ShortcutCatalog::defaultBindingsByID().size(), 56u);

    // Every command has a row or is one of the six reached only through the palette.
    std::set<BrowserCommandID> withoutRow;
    // Takes the full list of commands and subtracts those seen in the catalog. A new command
    // without a row lands in withoutRow and fails the comparison until it gets a row or is added
    // to the allowed set.
    for (BrowserCommandID id : allBrowserCommandIDs()) {
        if (!seenCommands.contains(id)) {
            withoutRow.insert(id);
        }
    }
    EXPECT_EQ(withoutRow, ShortcutCatalog::commandIDsAllowedWithoutShortcuts());
    // Gathered in a vector because order is part of the expectation here, unlike in the set
    // comparison above. The expected ids follow the order in which these six commands stand in the
    // first test's table.
    std::vector<BrowserCommandID> listed;
    for (const Command& command : ShortcutCatalog::commandsWithoutShortcuts()) {
        listed.push_back(command.id);
    }
    EXPECT_EQ(listed, (std::vector<BrowserCommandID>{
                          BrowserCommandID::navigate, BrowserCommandID::closeOtherTabsInGroup,
                          BrowserCommandID::closeTabsToRight, BrowserCommandID::togglePinTab,
                          BrowserCommandID::changeTheme, BrowserCommandID::openPermissions}));
}

// Rebuilds the derived groups by hand from each row's flags and key, then compares them with what
// the catalog offers or with a written list. A changed flag therefore shows up by the name of the
// row, not just as a different count.
TEST(ShortcutCatalogTests, DerivedSetsFollowTheRows)
{
    const auto& menu = ShortcutCatalog::menuShortcuts();
    // Follows from the flags: 56 rows less the 4 collected in notInMenu below. Turning
    // registersInMenu on or off for a row changes both this number and that set.
    EXPECT_EQ(menu.size(), 52u);
    std::set<std::string> notInMenu;
    std::set<std::string> fixed;
    std::set<BrowserCommandID> arrowCommands;
    for (const auto& row : ShortcutCatalog::allShortcuts()) {
        if (!row.registersInMenu) {
            notInMenu.insert(row.id);
        }
        if (!row.configurable) {
            fixed.insert(row.id);
        }
        // Picks rows by the key alone, whatever the modifiers, so "left" with command and "left"
        // with option and shift both count. The result must equal the passthrough set, so binding
        // a further command to a left or right arrow by default means adding it there too.
        if (row.key == "left" || row.key == "right") {
            arrowCommands.insert(row.commandID);
        }
    }
    EXPECT_EQ(notInMenu,
              (std::set<std::string>{"next-tab", "previous-tab", "tab-switcher", "close-cancel"}));
    EXPECT_EQ(fixed, (std::set<std::string>{"tab-switcher", "close-cancel"}));
    EXPECT_EQ(arrowCommands, ShortcutCatalog::textInputPassthroughCommandIDs());
    // The eight are back and forward, focus on the next and previous group, moving a tab to either
    // group, and splitting a tab to either side. In the first test's table each of them has
    // allowInTextInput set to false.
    EXPECT_EQ(arrowCommands.size(), 8u);

    // Selecting by category must keep catalog order: add-bookmark is at position 35 and
    // open-bookmarks at 36. The search rows below stand at 32, 33 and 34.
    EXPECT_EQ(ids(ShortcutCatalog::shortcuts(ShortcutCategory::bookmarks)),
              (std::vector<std::string>{"add-bookmark", "open-bookmarks"}));
    EXPECT_EQ(ids(ShortcutCatalog::shortcuts(ShortcutCategory::search)),
              (std::vector<std::string>{"find", "find-next", "find-previous"}));
    // The map is keyed by the row's id, not by the command's name: "toggle-view" is the row of
    // toggleZenMode.
    EXPECT_EQ(ShortcutCatalog::defaultBindingsByID().at("toggle-view"),
              ShortcutBinding("s", {M::command, M::shift}));
}

// Covers the answers a caller gets for a command that has no row, using navigate, and then sets
// them beside commands that have one.
TEST(ShortcutCatalogTests, CommandLookupsAnswerForCommandsWithAndWithoutRows)
{
    EXPECT_FALSE(ShortcutCatalog::shortcut(BrowserCommandID::navigate));
    EXPECT_FALSE(ShortcutCatalog::displayText(BrowserCommandID::navigate));
    EXPECT_TRUE(ShortcutCatalog::shortcuts(BrowserCommandID::navigate).empty());
    // With no row there is no flag to read, and the answer is then yes: a command without a
    // shortcut is not held back in a text field. It is not a passthrough command either, so the
    // two questions are not simple opposites by definition.
    EXPECT_TRUE(ShortcutCatalog::allowsInTextInput(BrowserCommandID::navigate));
    EXPECT_FALSE(ShortcutCatalog::passesThroughTextInput(BrowserCommandID::navigate));

    // goBack is bound to Ctrl+Left, and its row turns allowInTextInput off; it is also among the
    // arrow commands, so it passes through. reload has the flag on and is allowed.
    EXPECT_FALSE(ShortcutCatalog::allowsInTextInput(BrowserCommandID::goBack));
    EXPECT_TRUE(ShortcutCatalog::passesThroughTextInput(BrowserCommandID::goBack));
    EXPECT_TRUE(ShortcutCatalog::allowsInTextInput(BrowserCommandID::reload));
    EXPECT_EQ(ShortcutCatalog::shortcut(BrowserCommandID::openSettings)->id, "open-settings");
    // The lookup gives an optional text, as the check on navigate above shows. Comparing it
    // directly with a string also fails when it is empty, so no separate check for a value is
    // needed.
    EXPECT_EQ(ShortcutCatalog::displayText(BrowserCommandID::openTerminal), "Ctrl+Alt+`");
}

TEST(ShortcutCatalogTests, BindingsMadeInCodeAreNormalized)
{
    // Exercises each normalizing step at once. The key loses the spaces and the line break around
    // it and becomes lower case, so " K \n" turns into "k"; the modifiers are put in order and the
    // repeated shift is dropped, leaving command and shift.
    const ShortcutBinding binding(" K \n", {M::shift, M::command, M::shift});
    EXPECT_EQ(binding.key, "k");
    EXPECT_EQ(binding.modifiers, (std::vector<M>{M::command, M::shift}));
    EXPECT_EQ(binding.displayText(), "Ctrl+Shift+K");
    EXPECT_EQ(binding, ShortcutBinding("k", {M::command, M::shift}));
    // A binding counts as empty when it has no key, even if modifiers were given. The next line
    // shows that blanks are trimmed before that is decided, so a key of two spaces is empty as
    // well.
    EXPECT_EQ(ShortcutBinding("", {M::command}).isEmpty(), true);
    EXPECT_EQ(ShortcutBinding("  ", {}).isEmpty(), true);
}

TEST(ShortcutCatalogTests, DisplayTextUsesTheKeysAPersonPresses)
{
    // Pairs a binding with the exact text expected for it. The failure message adds only the key,
    // so cases that share a key are told apart by their expected text.
    struct Case {
        ShortcutBinding binding;
        std::string shown;
    };
    // The usual words are Ctrl for command, Super for control, Alt for option and Shift for shift.
    // With the tab key control becomes Ctrl and command becomes Cmd, so command and control give
    // "Ctrl+Super+," on a comma but "Cmd+Ctrl+Tab" on tab. Without a key the modifiers are ignored
    // and the text is "Unassigned".
    const std::vector<Case> cases{
        {ShortcutBinding("", {M::command, M::shift}), "Unassigned"},
        {ShortcutBinding("n", {M::command}), "Ctrl+N"},
        {ShortcutBinding("n", {M::command, M::option}), "Ctrl+Alt+N"},
        {ShortcutBinding(",", {M::command, M::control}), "Ctrl+Super+,"},
        {ShortcutBinding("left", {M::control, M::shift}), "Super+Shift+Left"},
        // Tab cycling is held on the physical Ctrl key; "command" beside it keeps a word
        // of its own so the two never read alike.
        {ShortcutBinding("tab", {M::control}), "Ctrl+Tab"},
        {ShortcutBinding("tab", {M::control, M::shift}), "Ctrl+Shift+Tab"},
        {ShortcutBinding("tab", {M::command}), "Cmd+Tab"},
        {ShortcutBinding("tab", {M::command, M::control}), "Cmd+Ctrl+Tab"},
        {ShortcutBinding("tab", {M::option}), "Alt+Tab"},
        {ShortcutBinding("shift shift", {}), "Shift Shift"},
        {ShortcutBinding("escape", {}), "Esc"},
        {ShortcutBinding("esc", {}), "Esc"},
        {ShortcutBinding("enter", {}), "Return"},
        {ShortcutBinding("up", {M::option}), "Alt+Up"},
        {ShortcutBinding("f5", {M::command}), "Ctrl+F5"},
        {ShortcutBinding("\\", {M::command, M::shift}), "Ctrl+Shift+\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.binding.displayText(), c.shown) << c.binding.key;
    }
}

// Tries eight keys with each of the 16 modifier combinations and requires a different text for
// each, so that a user can tell two bindings apart by reading them. It does not say what the texts
// are; the cases above do that.
TEST(ShortcutCatalogTests, NoTwoBindingsReadAlike)
{
    const std::vector<M> all{M::command, M::control, M::option, M::shift};
    std::map<std::string, ShortcutBinding> byText;
    // The keys cover the different ways of naming: a letter, a digit, punctuation, a function key,
    // named keys and the special case of tab. Adding "esc" next to "escape" would fail, because
    // both are shown as "Esc". So would an empty key, which reads "Unassigned" with or without
    // modifiers.
    for (const char* key : {"k", "tab", "left", "escape", "shift shift", ",", "1", "f5"}) {
        // Each of the four bits stands for one entry of the list above, so counting from 0 to 15
        // visits each subset once. Mask 5 is binary 0101, which sets bits 0 and 2 and picks
        // command and option; mask 0 gives the bare key.
        for (unsigned mask = 0; mask < 16; ++mask) {
            std::vector<M> modifiers;
            for (unsigned bit = 0; bit < 4; ++bit) {
                if (mask & (1u << bit)) {
                    modifiers.push_back(all[bit]);
                }
            }
            const ShortcutBinding binding(key, modifiers);
            const std::string text = binding.displayText();
            // emplace() leaves an existing entry alone and returns false for isNew, so the first
            // binding with a given text stays in the map and the later one is reported.
            const auto [entry, isNew] = byText.emplace(text, binding);
            EXPECT_TRUE(isNew) << text << " shown for two bindings";
            // Each word once: no "Ctrl+Ctrl+Tab".
            std::set<std::string> words;
            // Splits at plus signs only, so "Shift Shift" counts as one word and may stand beside
            // the modifier Shift. For "Ctrl+K", of length 6, the words are 0 to 4 and 5 to 6;
            // find() then has no plus left, min() caps the end at the length, and start becomes 7,
            // which ends the loop. A key shown with a plus in it would be split too, so the list
            // has none.
            for (std::size_t start = 0; start <= text.size();) {
                const std::size_t end = std::min(text.find('+', start), text.size());
                EXPECT_TRUE(words.insert(text.substr(start, end - start)).second) << text;
                start = end + 1;
            }
        }
    }
    // 128 different texts. A clash would leave the map smaller, so this repeats the loop's finding
    // as one total and also shows that the loops ran in full.
    EXPECT_EQ(byText.size(), 8u * 16u);
}

// Reading from JSON skips the normalizing that the constructor does, so a stored binding can be
// written back unchanged.
TEST(ShortcutCatalogTests, BindingsReadFromJSONKeepWhatWasWritten)
{
    const Json stored = Json::parse(R"({"key": "K", "modifiers": ["shift", "command"]})");
    const ShortcutBinding binding = ShortcutBinding::fromJSON(stored);
    EXPECT_EQ(binding.key, "K");
    EXPECT_EQ(binding.modifiers, (std::vector<M>{M::shift, M::command}));
    // The shown text follows the stored order of the modifiers, hence Shift before Ctrl. A
    // normalized binding with the same keys reads "Ctrl+Shift+K".
    EXPECT_EQ(binding.displayText(), "Shift+Ctrl+K");
    // The constructor turns its arguments into "k" with command and shift, while the stored
    // binding keeps "K" with shift and command. Equality compares what is held, so code that
    // matches stored bindings against built ones has to normalize first.
    EXPECT_NE(binding, ShortcutBinding("K", {M::shift, M::command}));
    EXPECT_EQ(binding.toJSON(), stored);

    // Four ways to be malformed although the JSON itself parses: a modifier name that is not
    // known, no modifiers, no key, and a key that is a number. Both fields are thus required, and
    // each case must raise JSONDecodingError in particular; a different exception type also fails
    // the check.
    for (const char* text : {R"({"key": "k", "modifiers": ["hyper"]})", R"({"key": "k"})",
                             R"({"modifiers": []})", R"({"key": 3, "modifiers": []})"}) {
        EXPECT_THROW(ShortcutBinding::fromJSON(Json::parse(text)), JSONDecodingError) << text;
    }
}

TEST(ShortcutCatalogTests, SearchTextsJoinTheRowsWords)
{
    // The reference is used to the end of the test, which relies on allShortcuts() handing out a
    // list that outlives the call.
    const ShortcutDefinition& newWindow = ShortcutCatalog::allShortcuts().front();
    // Lower case throughout, with the title, "newwindow", the category and the shown binding
    // joined by spaces. The hyphenated id "new-window" is not part of it.
    EXPECT_EQ(newWindow.searchText(), "new window newwindow system ctrl+n");
    EXPECT_EQ(ShortcutDefinition::fromJSON(newWindow.toJSON()), newWindow);

    // Pairs the unchanged definition with another binding and marks it as customized. The search
    // text then takes its keys from the binding, so "ctrl+m" replaces "ctrl+n", and the flag adds
    // "custom customized" at the end; with the flag off the last word is "default".
    EffectiveShortcut effective{newWindow, ShortcutBinding("m", {M::command}), true};
    EXPECT_EQ(effective.searchText(), "new window newwindow system ctrl+m custom customized");
    effective = EffectiveShortcut{newWindow, newWindow.defaultBinding(), false};
    EXPECT_EQ(effective.searchText(), "new window newwindow system ctrl+n default");
    // Both values come from the wrapped definition, so they stay the same whichever binding is in
    // effect.
    EXPECT_EQ(effective.id(), "new-window");
    EXPECT_EQ(effective.commandID(), BrowserCommandID::newWindow);
}

TEST(ShortcutCatalogTests, CategoriesAndModifiersHaveTheirNames)
{
    // The same eight categories that the rows of the first test's table use between them.
    EXPECT_EQ(allShortcutCategories().size(), 8u);
    EXPECT_EQ(displayTitle(ShortcutCategory::splitView), "Split View");
    EXPECT_EQ(rawValue(ShortcutCategory::splitView), "splitView");
    EXPECT_EQ(rawValue(M::option), "option");
    EXPECT_EQ(displayText(M::option), "Alt");
    // This is the word for the modifier by itself. It has no key to look at, so the change to
    // "Ctrl" beside tab happens only in the text of a whole binding.
    EXPECT_EQ(displayText(M::control), "Super");
    // No catalog row combines control with option, so the rows' own modifier lists do not settle
    // which of the two comes first; this line does.
    EXPECT_LT(sortOrder(M::control), sortOrder(M::option));
}

} // namespace
} // namespace tavrin
