/*
 * Turns command identifiers and categories into stored names and back, holds the table of command
 * rows, and gives rows a JSON form and failures their text. Name conversions go through the
 * header's name tables, while rows are found by position: an identifier's numeric value is its
 * index in the row table. The order of the enum, the name table and the row table is therefore one
 * shared contract. The row table and the identifier list are function-local statics handed out by
 * const reference, so callers read a single copy and need no set-up call first.
 */
#include "Domain/Command.hpp"

namespace tavrin {

// Looks the identifier up in the name table, so goBack gives "goBack". This is the stored form,
// not the palette title "Go Back", which belongs to the row in defaults().
std::string_view rawValue(BrowserCommandID id)
{
    return enumName(id, browserCommandIDNames);
}

// Searches the same table that rawValue reads, so a name written by one is understood by the
// other. An unknown name comes back as an empty optional, and the caller decides whether that is
// an error.
std::optional<BrowserCommandID> browserCommandID(std::string_view rawValue)
{
    return enumValue(rawValue, browserCommandIDNames);
}

const std::array<BrowserCommandID, 62>& allBrowserCommandIDs()
{
    // The lambda runs once, on the first call, and C++ guarantees that single run even if several
    // threads arrive together. Later calls return the same array.
    static const std::array<BrowserCommandID, 62> all = [] {
        std::array<BrowserCommandID, 62> ids{};
        for (std::size_t index = 0; index < ids.size(); ++index) {
            // Takes the identifier half of each name pair, so the result follows the name table:
            // index 0 is newWindow and index 61 is openDeveloperTools. The loop runs to
            // ids.size(), so the name table needs at least that many entries.
            ids[index] = browserCommandIDNames[index].first;
        }
        return ids;
    }();
    return all;
}

std::string_view rawValue(CommandCategory category)
{
    return enumName(category, commandCategoryNames);
}

// Matches against stored names such as "tabs", not the labels that displayTitle returns, such as
// "Tabs".
std::optional<CommandCategory> commandCategory(std::string_view rawValue)
{
    return enumValue(rawValue, commandCategoryNames);
}

std::string_view displayTitle(CommandCategory category)
{
    // With no default branch, compilers that check enum switches can point out a category added
    // without a label. The views refer to string literals, so they stay valid for the whole run of
    // the program.
    switch (category) {
    case CommandCategory::navigation:
        return "Navigation";
    case CommandCategory::tabs:
        return "Tabs";
    case CommandCategory::layout:
        return "Layout";
    case CommandCategory::privacy:
        return "Privacy";
    case CommandCategory::appearance:
        return "Appearance";
    case CommandCategory::settings:
        return "Settings";
    case CommandCategory::terminal:
        return "Terminal";
    }
    // Reached only when the value is none of the named categories, for instance after a cast from
    // an out-of-range number. The label is then empty.
    return {};
}

// Rows must stand in exactly the order of the enum, because defaultCommand indexes this vector by
// the identifier's value and does not compare ids. If the goBack row at index 6 were left out,
// defaultCommand(goBack) would return "Go Forward" and every later identifier would be off by one
// too. The compiler does not check this, so add, move or remove a row together with its enum case.
// An empty keyword list, as for nextTab, is a valid row.
const std::vector<Command>& Command::defaults()
{
    // Titles, subtitles and keywords are what the palette shows and searches.
    using ID = BrowserCommandID;
    using Category = CommandCategory;
    // clang-format off
    static const std::vector<Command> table{
        {ID::newWindow, "New Window", "Open a new Tavrin window", Category::settings, {"window"}},
        {ID::newPrivateWindow, "New Private Window", "Open an incognito window with non-persistent WebKit storage", Category::privacy, {"private", "incognito", "window"}},
        {ID::focusAddressBar, "Focus Address Bar", "Search or enter a URL", Category::navigation, {"search", "url", "palette"}},
        {ID::openCommandPalette, "Show Commands", "Open command mode", Category::navigation, {"command", "palette", "actions"}},
        {ID::openTabSwitcher, "Quick Tab Switcher", "Show tabs ordered by recent use", Category::tabs, {"shift shift", "webstorm", "recent tabs", "mru"}},
        {ID::navigate, "Navigate", "Open the typed URL or search query", Category::navigation, {"go", "open"}},
        {ID::goBack, "Go Back", "Navigate back in the active tab", Category::navigation, {"history", "previous"}},
        {ID::goForward, "Go Forward", "Navigate forward in the active tab", Category::navigation, {"history", "next"}},
        {ID::reload, "Reload Tab", "Reload the active tab", Category::navigation, {"refresh"}},
        {ID::forceReload, "Force Reload Tab", "Reload the active tab from origin", Category::navigation, {"hard refresh"}},
        {ID::newTab, "New Tab", "Create a tab in the focused group", Category::tabs, {"tab", "create"}},
        {ID::duplicateTab, "Duplicate Tab", "Open a copy beside the active tab", Category::tabs, {"copy", "clone", "current", "page"}},
        {ID::closeTab, "Close Tab", "Close the active tab", Category::tabs, {"remove"}},
        {ID::reopenClosedTab, "Reopen Closed Tab", "Restore the last closed tab", Category::tabs, {"undo", "restore"}},
        {ID::closeOtherTabsInGroup, "Close Other Tabs in Group", "Keep only the active tab in this split group", Category::tabs, {"close others", "group", "split", "pane"}},
        {ID::closeTabsToRight, "Close Tabs to Right", "Close tabs after the active tab in this group", Category::tabs, {"right", "after", "cleanup"}},
        {ID::nextTab, "Next Tab", "Move to the next tab", Category::tabs, {}},
        {ID::previousTab, "Previous Tab", "Move to the previous tab", Category::tabs, {}},
        {ID::togglePinTab, "Pin / Unpin Tab", "Keep the active tab compact in its group", Category::tabs, {"pin", "unpin", "pinned", "compact"}},
        {ID::detachTabToNewWindow, "Move Tab to New Window", "Detach the active tab without reloading it", Category::tabs, {"detach", "window", "move", "new window", "pop out"}},
        {ID::splitView, "Open Split View", "Create a new group beside the active one", Category::layout, {"pane", "group", "side"}},
        {ID::splitCurrentPage, "Open Current Page in Split", "Duplicate the active page into a new split group", Category::layout, {"split current", "duplicate split", "page", "side"}},
        {ID::closeSplit, "Close Split", "Merge the focused split back into the first group", Category::layout, {"close group", "editor group"}},
        {ID::focusGroup1, "Focus Group or Tab 1", "Focus editor group 1, or tab 1 outside split view", Category::layout, {"one", "first"}},
        {ID::focusGroup2, "Focus Group or Tab 2", "Focus editor group 2, or tab 2 outside split view", Category::layout, {"two", "second"}},
        {ID::focusGroup3, "Focus Group or Tab 3", "Focus editor group 3, or tab 3 outside split view", Category::layout, {"three", "third"}},
        {ID::focusGroup4, "Focus Group or Tab 4", "Focus editor group 4, or tab 4 outside split view", Category::layout, {"four", "fourth"}},
        {ID::focusNextGroup, "Focus Next Group", "Move focus to the next split group", Category::layout, {"pane", "split", "next"}},
        {ID::focusPreviousGroup, "Focus Previous Group", "Move focus to the previous split group", Category::layout, {"pane", "split", "previous", "back"}},
        {ID::resizeSplitSmaller, "Shrink Group", "Decrease the focused split group width", Category::layout, {"resize", "smaller"}},
        {ID::resizeSplitLarger, "Grow Group", "Increase the focused split group width", Category::layout, {"resize", "larger"}},
        {ID::moveTabToPreviousGroup, "Move Tab to Previous Group", "Move the active tab into the group on the left", Category::layout, {"move left", "editor"}},
        {ID::moveTabToNextGroup, "Move Tab to Next Group", "Move the active tab into the group on the right", Category::layout, {"move right", "editor"}},
        {ID::splitTabLeft, "Split Tab Left", "Move the active tab into a new group on the left", Category::layout, {"split left"}},
        {ID::splitTabRight, "Split Tab Right", "Move the active tab into a new group on the right", Category::layout, {"split right"}},
        {ID::toggleZenMode, "Toggle Zen Mode", "Hide browser chrome and stay command-based", Category::layout, {"focus"}},
        {ID::toggleLeftSidebar, "Toggle Sidebar", "Show or hide the browser sidebar", Category::layout, {"left", "panel"}},
        {ID::toggleRightPanel, "Toggle Right Panel", "Show or hide the right workspace panel", Category::layout, {"right", "inspector"}},
        {ID::toggleTabPlacement, "Switch Tab Layout", "Move tabs between the sidebar and top bar", Category::layout, {"tabs", "vertical", "top"}},
        {ID::changeTheme, "Change Color Theme", "Switch editor-style color schema", Category::appearance, {"schema", "color"}},
        {ID::addBookmark, "Add Bookmark", "Bookmark the active page", Category::settings, {"favorite", "star"}},
        {ID::openBookmarks, "Open Bookmarks", "Browse saved pages", Category::settings, {}},
        {ID::openSettings, "Open Settings", "Configure Tavrin", Category::settings, {}},
        {ID::openPasswords, "Open Passwords", "Unlock local credentials", Category::privacy, {"keyring", "password"}},
        {ID::openDownloads, "Open Downloads", "Show recent WebKit downloads", Category::settings, {"download", "files"}},
        {ID::openPermissions, "Open Site Permissions", "Review camera and microphone decisions", Category::privacy, {"camera", "microphone", "media", "site"}},
        {ID::openAdBlock, "Open AdBlock", "Inspect WebKit content blocking", Category::privacy, {"privacy", "rules", "blocker"}},
        {ID::openTerminal, "Open Terminal", "Open an agent-ready Tavrin terminal", Category::terminal, {"agent", "cli", "shell"}},
        {ID::newTerminal, "New Terminal", "Create a terminal tab in the right panel", Category::terminal, {"shell", "pty", "agent"}},
        {ID::closeActiveTerminal, "Close Active Terminal", "Close the focused terminal tab", Category::terminal, {"shell", "pty"}},
        {ID::focusNextTerminal, "Next Terminal", "Focus the next terminal tab", Category::terminal, {"shell", "tab"}},
        {ID::focusPreviousTerminal, "Previous Terminal", "Focus the previous terminal tab", Category::terminal, {"shell", "tab"}},
        {ID::closeOrCancel, "Close / Cancel", "Dismiss transient UI or release focus", Category::navigation, {"escape", "cancel"}},
        {ID::toggleAdBlock, "Toggle Ad Block", "Enable or disable WebKit content blocking", Category::privacy, {"privacy", "blocker"}},
        {ID::zoomIn, "Zoom In", "Increase page zoom", Category::appearance, {"view", "scale"}},
        {ID::zoomOut, "Zoom Out", "Decrease page zoom", Category::appearance, {"view", "scale"}},
        {ID::resetZoom, "Reset Zoom", "Reset page zoom", Category::appearance, {"actual size"}},
        {ID::openFindInPage, "Find in Page", "Search inside the active page", Category::navigation, {"find", "search page"}},
        {ID::findNext, "Find Next", "Move to the next find result", Category::navigation, {"find"}},
        {ID::findPrevious, "Find Previous", "Move to the previous find result", Category::navigation, {"find"}},
        {ID::printPage, "Print Page", "Print the active page", Category::settings, {"pdf"}},
        {ID::openDeveloperTools, "Developer Tools", "Open WebKit inspection tools when available", Category::settings, {"inspect", "devtools"}},
    };
    // clang-format on
    return table;
}

const Command& Command::defaultCommand(BrowserCommandID id)
{
    // The cast turns the identifier into a row index: reload is the ninth case, has value 8 and
    // gives the "Reload Tab" row. The index is not range-checked, so the identifier must be one of
    // the named cases. The reference points into the static table and needs no copy to outlive the
    // call.
    return defaults()[static_cast<std::size_t>(id)];
}

Json Command::toJSON() const
{
    // Identifier and category are written by name rather than by number, so reordering the enums
    // leaves saved data readable, while renaming an entry in a name table does not. The keys must
    // match the ones fromJSON asks for.
    return Json{
        {"id", json::encodeEnum(id, browserCommandIDNames)},
        {"title", title},
        {"subtitle", subtitle},
        {"category", json::encodeEnum(category, commandCategoryNames)},
        {"keywords", keywords},
    };
}

// Reads the members one at a time into a local Command and returns it only when all of them have
// decoded, so an exception never hands the caller a half-filled row. The text is taken as given:
// nothing compares the title, category or keywords with the row that defaults() has for the same
// identifier.
Command Command::fromJSON(const Json& object)
{
    // Runs first because the member lookups below only make sense on an object.
    json::requireObject(object, "command");
    Command command;
    command.id = json::requireEnum(object, "id", browserCommandIDNames);
    command.title = json::requireString(object, "title");
    command.subtitle = json::requireString(object, "subtitle");
    command.category = json::requireEnum(object, "category", commandCategoryNames);
    const Json& keywords = json::requireValue(object, "keywords");
    // Checked before the loop so that the loop walks array elements only. An empty array passes
    // and leaves the command without keywords.
    if (!keywords.is_array()) {
        throw JSONDecodingError("Expected an array for key \"keywords\"");
    }
    for (const Json& keyword : keywords) {
        // Keywords are appended in array order with duplicates kept. Order matters to equality,
        // since operator== compares the vectors element by element.
        command.keywords.push_back(json::asString(keyword, "keywords"));
    }
    return command;
}

// Gives a copy of the string only when the payload was made with text(). A theme payload also
// carries a string but yields nothing here, because get_if tests for the Text wrapper and not for
// the string inside it.
std::optional<std::string> CommandPayload::textValue() const
{
    if (const auto* text = std::get_if<Text>(&value_)) {
        return text->value;
    }
    return std::nullopt;
}

// A URL passed as plain text is not converted: only a payload made with url() gives a value.
std::optional<URL> CommandPayload::urlValue() const
{
    if (const auto* url = std::get_if<URL>(&value_)) {
        return *url;
    }
    return std::nullopt;
}

// The counterpart of textValue for the ThemeID wrapper; a payload made with text() gives an empty
// optional even if its string happens to name a theme.
std::optional<std::string> CommandPayload::themeIDValue() const
{
    if (const auto* theme = std::get_if<ThemeID>(&value_)) {
        return theme->value;
    }
    return std::nullopt;
}

// UUID is stored without a wrapper, so this test relies on tab identifiers being the sole UUID
// alternative in the variant.
std::optional<UUID> CommandPayload::tabIDValue() const
{
    if (const auto* tab = std::get_if<UUID>(&value_)) {
        return *tab;
    }
    return std::nullopt;
}

namespace {

// Builds the message from its arguments alone, which lets the CommandFailure constructor call it
// before any member of the exception exists.
std::string failureText(CommandFailure::Kind kind, BrowserCommandID id)
{
    std::string name;
    // The names repeat the enumerators by hand, so a new Kind needs a case here; without one the
    // name stays empty and the message would read "(reload)".
    switch (kind) {
    case CommandFailure::Kind::unknownCommand:
        name = "unknownCommand";
        break;
    case CommandFailure::Kind::invalidPayload:
        name = "invalidPayload";
        break;
    case CommandFailure::Kind::disabled:
        name = "disabled";
        break;
    }
    // The explicit std::string is needed because, before C++26, a std::string cannot be joined to
    // a string_view with +. For disabled and reload the result is "disabled(reload)".
    return name + "(" + std::string(rawValue(id)) + ")";
}

} // namespace

// The base class is initialised before the members, so the message is made from the parameters;
// reading kind_ or commandID_ at that point would use values not yet set.
CommandFailure::CommandFailure(Kind kind, BrowserCommandID commandID)
    : std::runtime_error(failureText(kind, commandID)), kind_(kind), commandID_(commandID)
{
}

} // namespace tavrin
