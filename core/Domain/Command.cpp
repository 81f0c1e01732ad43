#include "Domain/Command.hpp"

namespace tavrin {

std::string_view rawValue(BrowserCommandID id)
{
    return enumName(id, browserCommandIDNames);
}

std::optional<BrowserCommandID> browserCommandID(std::string_view rawValue)
{
    return enumValue(rawValue, browserCommandIDNames);
}

const std::array<BrowserCommandID, 62>& allBrowserCommandIDs()
{
    static const std::array<BrowserCommandID, 62> all = [] {
        std::array<BrowserCommandID, 62> ids{};
        for (std::size_t index = 0; index < ids.size(); ++index) {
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

std::optional<CommandCategory> commandCategory(std::string_view rawValue)
{
    return enumValue(rawValue, commandCategoryNames);
}

std::string_view displayTitle(CommandCategory category)
{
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
    return {};
}

const std::vector<Command>& Command::defaults()
{
    // Titles, subtitles and keywords are what the palette shows and searches.
    static const std::vector<Command> table{
        {BrowserCommandID::newWindow, "New Window", "Open a new Tavrin window", CommandCategory::settings, {"window"}},
        {BrowserCommandID::newPrivateWindow, "New Private Window", "Open an incognito window with non-persistent WebKit storage", CommandCategory::privacy, {"private", "incognito", "window"}},
        {BrowserCommandID::focusAddressBar, "Focus Address Bar", "Search or enter a URL", CommandCategory::navigation, {"search", "url", "palette"}},
        {BrowserCommandID::openCommandPalette, "Show Commands", "Open command mode", CommandCategory::navigation, {"command", "palette", "actions"}},
        {BrowserCommandID::openTabSwitcher, "Quick Tab Switcher", "Show tabs ordered by recent use", CommandCategory::tabs, {"shift shift", "webstorm", "recent tabs", "mru"}},
        {BrowserCommandID::navigate, "Navigate", "Open the typed URL or search query", CommandCategory::navigation, {"go", "open"}},
        {BrowserCommandID::goBack, "Go Back", "Navigate back in the active tab", CommandCategory::navigation, {"history", "previous"}},
        {BrowserCommandID::goForward, "Go Forward", "Navigate forward in the active tab", CommandCategory::navigation, {"history", "next"}},
        {BrowserCommandID::reload, "Reload Tab", "Reload the active tab", CommandCategory::navigation, {"refresh"}},
        {BrowserCommandID::forceReload, "Force Reload Tab", "Reload the active tab from origin", CommandCategory::navigation, {"hard refresh"}},
        {BrowserCommandID::newTab, "New Tab", "Create a tab in the focused group", CommandCategory::tabs, {"tab", "create"}},
        {BrowserCommandID::duplicateTab, "Duplicate Tab", "Open a copy beside the active tab", CommandCategory::tabs, {"copy", "clone", "current", "page"}},
        {BrowserCommandID::closeTab, "Close Tab", "Close the active tab", CommandCategory::tabs, {"remove"}},
        {BrowserCommandID::reopenClosedTab, "Reopen Closed Tab", "Restore the last closed tab", CommandCategory::tabs, {"undo", "restore"}},
        {BrowserCommandID::closeOtherTabsInGroup, "Close Other Tabs in Group", "Keep only the active tab in this split group", CommandCategory::tabs, {"close others", "group", "split", "pane"}},
        {BrowserCommandID::closeTabsToRight, "Close Tabs to Right", "Close tabs after the active tab in this group", CommandCategory::tabs, {"right", "after", "cleanup"}},
        {BrowserCommandID::nextTab, "Next Tab", "Move to the next tab", CommandCategory::tabs, {}},
        {BrowserCommandID::previousTab, "Previous Tab", "Move to the previous tab", CommandCategory::tabs, {}},
        {BrowserCommandID::togglePinTab, "Pin / Unpin Tab", "Keep the active tab compact in its group", CommandCategory::tabs, {"pin", "unpin", "pinned", "compact"}},
        {BrowserCommandID::detachTabToNewWindow, "Move Tab to New Window", "Detach the active tab without reloading it", CommandCategory::tabs, {"detach", "window", "move", "new window", "pop out"}},
        {BrowserCommandID::splitView, "Open Split View", "Create a new group beside the active one", CommandCategory::layout, {"pane", "group", "side"}},
        {BrowserCommandID::splitCurrentPage, "Open Current Page in Split", "Duplicate the active page into a new split group", CommandCategory::layout, {"split current", "duplicate split", "page", "side"}},
        {BrowserCommandID::closeSplit, "Close Split", "Merge the focused split back into the first group", CommandCategory::layout, {"close group", "editor group"}},
        {BrowserCommandID::focusGroup1, "Focus Group or Tab 1", "Focus editor group 1, or tab 1 outside split view", CommandCategory::layout, {"one", "first"}},
        {BrowserCommandID::focusGroup2, "Focus Group or Tab 2", "Focus editor group 2, or tab 2 outside split view", CommandCategory::layout, {"two", "second"}},
        {BrowserCommandID::focusGroup3, "Focus Group or Tab 3", "Focus editor group 3, or tab 3 outside split view", CommandCategory::layout, {"three", "third"}},
        {BrowserCommandID::focusGroup4, "Focus Group or Tab 4", "Focus editor group 4, or tab 4 outside split view", CommandCategory::layout, {"four", "fourth"}},
        {BrowserCommandID::focusNextGroup, "Focus Next Group", "Move focus to the next split group", CommandCategory::layout, {"pane", "split", "next"}},
        {BrowserCommandID::focusPreviousGroup, "Focus Previous Group", "Move focus to the previous split group", CommandCategory::layout, {"pane", "split", "previous", "back"}},
        {BrowserCommandID::resizeSplitSmaller, "Shrink Group", "Decrease the focused split group width", CommandCategory::layout, {"resize", "smaller"}},
        {BrowserCommandID::resizeSplitLarger, "Grow Group", "Increase the focused split group width", CommandCategory::layout, {"resize", "larger"}},
        {BrowserCommandID::moveTabToPreviousGroup, "Move Tab to Previous Group", "Move the active tab into the group on the left", CommandCategory::layout, {"move left", "editor"}},
        {BrowserCommandID::moveTabToNextGroup, "Move Tab to Next Group", "Move the active tab into the group on the right", CommandCategory::layout, {"move right", "editor"}},
        {BrowserCommandID::splitTabLeft, "Split Tab Left", "Move the active tab into a new group on the left", CommandCategory::layout, {"split left"}},
        {BrowserCommandID::splitTabRight, "Split Tab Right", "Move the active tab into a new group on the right", CommandCategory::layout, {"split right"}},
        {BrowserCommandID::toggleZenMode, "Toggle Zen Mode", "Hide browser chrome and stay command-based", CommandCategory::layout, {"focus"}},
        {BrowserCommandID::toggleLeftSidebar, "Toggle Sidebar", "Show or hide the browser sidebar", CommandCategory::layout, {"left", "panel"}},
        {BrowserCommandID::toggleRightPanel, "Toggle Right Panel", "Show or hide the right workspace panel", CommandCategory::layout, {"right", "inspector"}},
        {BrowserCommandID::toggleTabPlacement, "Switch Tab Layout", "Move tabs between the sidebar and top bar", CommandCategory::layout, {"tabs", "vertical", "top"}},
        {BrowserCommandID::changeTheme, "Change Color Theme", "Switch editor-style color schema", CommandCategory::appearance, {"schema", "color"}},
        {BrowserCommandID::addBookmark, "Add Bookmark", "Bookmark the active page", CommandCategory::settings, {"favorite", "star"}},
        {BrowserCommandID::openBookmarks, "Open Bookmarks", "Browse saved pages", CommandCategory::settings, {}},
        {BrowserCommandID::openSettings, "Open Settings", "Configure Tavrin", CommandCategory::settings, {}},
        {BrowserCommandID::openPasswords, "Open Passwords", "Unlock local credentials", CommandCategory::privacy, {"keyring", "password"}},
        {BrowserCommandID::openDownloads, "Open Downloads", "Show recent WebKit downloads", CommandCategory::settings, {"download", "files"}},
        {BrowserCommandID::openPermissions, "Open Site Permissions", "Review camera and microphone decisions", CommandCategory::privacy, {"camera", "microphone", "media", "site"}},
        {BrowserCommandID::openAdBlock, "Open AdBlock", "Inspect WebKit content blocking", CommandCategory::privacy, {"privacy", "rules", "blocker"}},
        {BrowserCommandID::openTerminal, "Open Terminal", "Open an agent-ready Tavrin terminal", CommandCategory::terminal, {"agent", "cli", "shell"}},
        {BrowserCommandID::newTerminal, "New Terminal", "Create a terminal tab in the right panel", CommandCategory::terminal, {"shell", "pty", "agent"}},
        {BrowserCommandID::closeActiveTerminal, "Close Active Terminal", "Close the focused terminal tab", CommandCategory::terminal, {"shell", "pty"}},
        {BrowserCommandID::focusNextTerminal, "Next Terminal", "Focus the next terminal tab", CommandCategory::terminal, {"shell", "tab"}},
        {BrowserCommandID::focusPreviousTerminal, "Previous Terminal", "Focus the previous terminal tab", CommandCategory::terminal, {"shell", "tab"}},
        {BrowserCommandID::closeOrCancel, "Close / Cancel", "Dismiss transient UI or release focus", CommandCategory::navigation, {"escape", "cancel"}},
        {BrowserCommandID::toggleAdBlock, "Toggle Ad Block", "Enable or disable WebKit content blocking", CommandCategory::privacy, {"privacy", "blocker"}},
        {BrowserCommandID::zoomIn, "Zoom In", "Increase page zoom", CommandCategory::appearance, {"view", "scale"}},
        {BrowserCommandID::zoomOut, "Zoom Out", "Decrease page zoom", CommandCategory::appearance, {"view", "scale"}},
        {BrowserCommandID::resetZoom, "Reset Zoom", "Reset page zoom", CommandCategory::appearance, {"actual size"}},
        {BrowserCommandID::openFindInPage, "Find in Page", "Search inside the active page", CommandCategory::navigation, {"find", "search page"}},
        {BrowserCommandID::findNext, "Find Next", "Move to the next find result", CommandCategory::navigation, {"find"}},
        {BrowserCommandID::findPrevious, "Find Previous", "Move to the previous find result", CommandCategory::navigation, {"find"}},
        {BrowserCommandID::printPage, "Print Page", "Print the active page", CommandCategory::settings, {"pdf"}},
        {BrowserCommandID::openDeveloperTools, "Developer Tools", "Open WebKit inspection tools when available", CommandCategory::settings, {"inspect", "devtools"}},
    };
    return table;
}

const Command& Command::defaultCommand(BrowserCommandID id)
{
    return defaults()[static_cast<std::size_t>(id)];
}

Json Command::toJSON() const
{
    return Json{
        {"id", json::encodeEnum(id, browserCommandIDNames)},
        {"title", title},
        {"subtitle", subtitle},
        {"category", json::encodeEnum(category, commandCategoryNames)},
        {"keywords", keywords},
    };
}

Command Command::fromJSON(const Json& object)
{
    json::requireObject(object, "command");
    Command command;
    command.id = json::requireEnum(object, "id", browserCommandIDNames);
    command.title = json::requireString(object, "title");
    command.subtitle = json::requireString(object, "subtitle");
    command.category = json::requireEnum(object, "category", commandCategoryNames);
    const Json& keywords = json::requireValue(object, "keywords");
    if (!keywords.is_array()) {
        throw JSONDecodingError("Expected an array for key \"keywords\"");
    }
    for (const Json& keyword : keywords) {
        command.keywords.push_back(json::asString(keyword, "keywords"));
    }
    return command;
}

std::optional<std::string> CommandPayload::textValue() const
{
    if (const auto* text = std::get_if<Text>(&value_)) {
        return text->value;
    }
    return std::nullopt;
}

std::optional<URL> CommandPayload::urlValue() const
{
    if (const auto* url = std::get_if<URL>(&value_)) {
        return *url;
    }
    return std::nullopt;
}

std::optional<std::string> CommandPayload::themeIDValue() const
{
    if (const auto* theme = std::get_if<ThemeID>(&value_)) {
        return theme->value;
    }
    return std::nullopt;
}

std::optional<UUID> CommandPayload::tabIDValue() const
{
    if (const auto* tab = std::get_if<UUID>(&value_)) {
        return *tab;
    }
    return std::nullopt;
}

namespace {

std::string failureText(CommandFailure::Kind kind, BrowserCommandID id)
{
    std::string name;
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
    return name + "(" + std::string(rawValue(id)) + ")";
}

} // namespace

CommandFailure::CommandFailure(Kind kind, BrowserCommandID commandID)
    : std::runtime_error(failureText(kind, commandID)), kind_(kind), commandID_(commandID)
{
}

} // namespace tavrin
