/*
 * Maps the window's enum values to presentation rules, titles and symbol names, and reads and
 * writes terminal tabs as JSON. The lookups hold no state: each is a switch without a default
 * case, followed by a fallback return. The two dismissal questions read their answers from
 * presentationBehavior, so that table is the place to change them. A terminal tab is built either
 * through the public constructor, which tidies the folder, or by decoding, which leaves the parsed
 * address alone.
 */
#include "Application/Window/BrowserWindowTypes.hpp"

namespace tavrin {

BrowserPanelPresentationBehavior presentationBehavior(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::bookmarks:
    case BrowserPanel::downloads:
        return {BrowserPanelArea::leftSidebar,
                BrowserPanelCommandPaletteBehavior::dismissWhenPaletteOpens,
                BrowserPanelDismissalBehavior::allowImplicitDismissal};
    case BrowserPanel::terminal:
        return {BrowserPanelArea::rightWorkPanel,
                BrowserPanelCommandPaletteBehavior::preserveVisible,
                BrowserPanelDismissalBehavior::preserveUntilExplicitClose};
    // These panels leave the switch for the shared return below, which gives the same three values
    // as the struct's own defaults. With no default case, a compiler that warns about unhandled
    // enumerators can point here when a panel is added.
    case BrowserPanel::settings:
    case BrowserPanel::passwords:
    case BrowserPanel::permissions:
    case BrowserPanel::adblock:
        break;
    }
    return {BrowserPanelArea::leftSidebar, BrowserPanelCommandPaletteBehavior::preserveVisible,
            BrowserPanelDismissalBehavior::preserveUntilExplicitClose};
}

bool shouldDismissWhenCommandPaletteOpens(BrowserPanel panel)
{
    return presentationBehavior(panel).commandPaletteBehavior ==
           BrowserPanelCommandPaletteBehavior::dismissWhenPaletteOpens;
}

// Gives the same answers as shouldDismissWhenCommandPaletteOpens for the present table, but reads
// a field of its own, so a panel may later differ in one and not in the other.
bool allowsImplicitDismissal(BrowserPanel panel)
{
    return presentationBehavior(panel).dismissalBehavior ==
           BrowserPanelDismissalBehavior::allowImplicitDismissal;
}

std::string_view title(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::bookmarks:
        return "Bookmarks";
    case BrowserPanel::settings:
        return "Settings";
    case BrowserPanel::passwords:
        return "Passwords";
    case BrowserPanel::downloads:
        return "Downloads";
    case BrowserPanel::permissions:
        return "Permissions";
    case BrowserPanel::adblock:
        return "AdBlock";
    case BrowserPanel::terminal:
        return "Terminal";
    }
    // Reached only by a value that no case names; running off the end of the function instead
    // would be undefined behavior.
    return "";
}

std::string_view systemImageName(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::bookmarks:
        return "bookmark";
    case BrowserPanel::settings:
        return "gearshape";
    case BrowserPanel::passwords:
        return "key";
    case BrowserPanel::downloads:
        return "arrow.down.circle";
    case BrowserPanel::permissions:
        return "hand.raised";
    case BrowserPanel::adblock:
        return "shield";
    case BrowserPanel::terminal:
        return "terminal";
    }
    return "";
}

// Tests the panel itself instead of asking presentationBehavior, so another panel on the right has
// to be added here, in that table and in rightWorkPanels.
bool presentedInRightPanel(BrowserPanel panel)
{
    return panel == BrowserPanel::terminal;
}

// Uses the same name table as browserSettingsSectionFromRawValue, so both directions agree. These
// names are not the titles: the ad blocking section is "adblock" here and "AdBlock" in title.
std::string_view rawValue(BrowserSettingsSection section)
{
    return enumName(section, browserSettingsSectionNames);
}

std::optional<BrowserSettingsSection> browserSettingsSectionFromRawValue(std::string_view text)
{
    return enumValue(text, browserSettingsSectionNames);
}

std::string_view title(BrowserSettingsSection section)
{
    switch (section) {
    case BrowserSettingsSection::general:
        return "General";
    case BrowserSettingsSection::history:
        return "History";
    case BrowserSettingsSection::downloads:
        return "Downloads";
    case BrowserSettingsSection::appearance:
        return "Appearance";
    case BrowserSettingsSection::layout:
        return "Layout";
    case BrowserSettingsSection::security:
        return "Security";
    case BrowserSettingsSection::passwords:
        return "Passwords";
    case BrowserSettingsSection::permissions:
        return "Permissions";
    case BrowserSettingsSection::adblock:
        return "AdBlock";
    case BrowserSettingsSection::shortcuts:
        return "Shortcuts";
    }
    return "";
}

// Passwords, downloads, permissions and adblock have the same symbol here as in the panel
// overload. The settings panel does not: it has "gearshape", while the general section it maps to
// has "magnifyingglass".
std::string_view systemImageName(BrowserSettingsSection section)
{
    switch (section) {
    case BrowserSettingsSection::general:
        return "magnifyingglass";
    case BrowserSettingsSection::history:
        return "clock";
    case BrowserSettingsSection::downloads:
        return "arrow.down.circle";
    case BrowserSettingsSection::appearance:
        return "paintpalette";
    case BrowserSettingsSection::layout:
        return "rectangle.split.2x1";
    case BrowserSettingsSection::security:
        return "lock.shield";
    case BrowserSettingsSection::passwords:
        return "key";
    case BrowserSettingsSection::permissions:
        return "hand.raised";
    case BrowserSettingsSection::adblock:
        return "shield";
    case BrowserSettingsSection::shortcuts:
        return "keyboard";
    }
    return "";
}

// Downloads has a section here although presentationBehavior also describes it as a sidebar panel
// that may be dismissed implicitly, so a result does not rule out a presentation of its own.
std::optional<BrowserSettingsSection> browserSettingsSection(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::settings:
        return BrowserSettingsSection::general;
    case BrowserPanel::passwords:
        return BrowserSettingsSection::passwords;
    case BrowserPanel::downloads:
        return BrowserSettingsSection::downloads;
    case BrowserPanel::permissions:
        return BrowserSettingsSection::permissions;
    case BrowserPanel::adblock:
        return BrowserSettingsSection::adblock;
    case BrowserPanel::bookmarks:
    case BrowserPanel::terminal:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view rawValue(CommandPaletteMode mode)
{
    return enumName(mode, commandPaletteModeNames);
}

// ---------------------------------------------------------------------------
// Terminal tabs
// ---------------------------------------------------------------------------

namespace {

// Works on the text of the path alone: the folder need not exist and symbolic links are not
// followed. "/a/b/../c" becomes "/a/c" even where b is a link to somewhere else.
URL standardizedFolderURL(const URL& url)
{
    if (!url.isFileURL()) {
        return url;
    }
    const std::filesystem::path path = url.filePath();
    const std::filesystem::path normal = path.lexically_normal();
    // An already normal folder keeps its original address instead of one rebuilt from the path,
    // because tabs are compared by address text.
    return normal == path ? url : URL::fileURL(normal);
}

// Converts nothing: a number or null under the key is an error, while an empty string is accepted.
// The key is named in the message, so a failed decode tells which field was wrong.
std::string requiredString(const Json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end()) {
        throw JSONDecodingError(std::string("missing key \"") + key + "\"");
    }
    if (!found->is_string()) {
        throw JSONDecodingError(std::string("key \"") + key + "\" is not a string");
    }
    return found->get<std::string>();
}

} // namespace

// Inside the parentheses each name means the parameter, which hides the member of the same name.
// Code added to the body would read the moved-from id and title unless it says this->.
BrowserTerminalTab::BrowserTerminalTab(std::string id, std::string title, const URL& cwdURL)
    : id(std::move(id)), title(std::move(title)), cwdURL(standardizedFolderURL(cwdURL))
{
}

// The private tag selects this overload, which skips standardizedFolderURL; only the class itself
// can name it.
BrowserTerminalTab::BrowserTerminalTab(AsRead, std::string id, std::string title, URL cwdURL)
    : id(std::move(id)), title(std::move(title)), cwdURL(std::move(cwdURL))
{
}

Json BrowserTerminalTab::toJSON() const
{
    return Json{{"id", id}, {"title", title}, {"cwdURL", cwdURL.absoluteString()}};
}

BrowserTerminalTab BrowserTerminalTab::fromJSON(const Json& json)
{
    // Checked before the keys, so that an array or a plain string is reported as the wrong shape
    // and not as a missing "id".
    if (!json.is_object()) {
        throw JSONDecodingError("a terminal tab is not an object");
    }
    std::string id = requiredString(json, "id");
    std::string title = requiredString(json, "title");
    const std::string address = requiredString(json, "cwdURL");
    auto url = URL::parse(address);
    if (!url) {
        throw JSONDecodingError("key \"cwdURL\" is not an address: " + address);
    }
    return BrowserTerminalTab(AsRead{}, std::move(id), std::move(title), std::move(*url));
}

} // namespace tavrin
