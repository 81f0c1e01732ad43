#pragma once

// The small values only a browser window uses: how each work panel is presented, the
// sections of the settings panel, the command palette's modes, the verification card,
// the reopen stack's entries, the focus-recording rule and terminal tabs.

#include "Domain/BrowserFocusModels.hpp"
#include "Domain/BrowserModels.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// ---------------------------------------------------------------------------
// Work panels
// ---------------------------------------------------------------------------

enum class BrowserPanelArea { leftSidebar, rightWorkPanel };
enum class BrowserPanelCommandPaletteBehavior { preserveVisible, dismissWhenPaletteOpens };
enum class BrowserPanelDismissalBehavior { preserveUntilExplicitClose, allowImplicitDismissal };

struct BrowserPanelPresentationBehavior {
    BrowserPanelArea area = BrowserPanelArea::leftSidebar;
    BrowserPanelCommandPaletteBehavior commandPaletteBehavior =
        BrowserPanelCommandPaletteBehavior::preserveVisible;
    BrowserPanelDismissalBehavior dismissalBehavior =
        BrowserPanelDismissalBehavior::preserveUntilExplicitClose;

    friend bool operator==(const BrowserPanelPresentationBehavior&,
                           const BrowserPanelPresentationBehavior&) = default;
};

BrowserPanelPresentationBehavior presentationBehavior(BrowserPanel panel);
// Bookmarks and downloads close when the palette opens or focus moves elsewhere.
bool shouldDismissWhenCommandPaletteOpens(BrowserPanel panel);
bool allowsImplicitDismissal(BrowserPanel panel);
std::string_view title(BrowserPanel panel);
// The symbol's name as agents know it ("gearshape"); views map it to an icon.
std::string_view systemImageName(BrowserPanel panel);
bool presentedInRightPanel(BrowserPanel panel);
inline constexpr std::array<BrowserPanel, 1> rightWorkPanels{BrowserPanel::terminal};

// ---------------------------------------------------------------------------
// Settings sections
// ---------------------------------------------------------------------------

enum class BrowserSettingsSection {
    general,
    history,
    downloads,
    appearance,
    layout,
    security,
    passwords,
    permissions,
    adblock,
    shortcuts
};

inline constexpr EnumNames<BrowserSettingsSection, 10> browserSettingsSectionNames{{
    {BrowserSettingsSection::general, "general"},
    {BrowserSettingsSection::history, "history"},
    {BrowserSettingsSection::downloads, "downloads"},
    {BrowserSettingsSection::appearance, "appearance"},
    {BrowserSettingsSection::layout, "layout"},
    {BrowserSettingsSection::security, "security"},
    {BrowserSettingsSection::passwords, "passwords"},
    {BrowserSettingsSection::permissions, "permissions"},
    {BrowserSettingsSection::adblock, "adblock"},
    {BrowserSettingsSection::shortcuts, "shortcuts"},
}};

inline constexpr std::array<BrowserSettingsSection, 10> allBrowserSettingsSections{
    BrowserSettingsSection::general,   BrowserSettingsSection::history,
    BrowserSettingsSection::downloads, BrowserSettingsSection::appearance,
    BrowserSettingsSection::layout,    BrowserSettingsSection::security,
    BrowserSettingsSection::passwords, BrowserSettingsSection::permissions,
    BrowserSettingsSection::adblock,   BrowserSettingsSection::shortcuts};

std::string_view rawValue(BrowserSettingsSection section);
std::optional<BrowserSettingsSection> browserSettingsSectionFromRawValue(std::string_view text);
std::string_view title(BrowserSettingsSection section);
std::string_view systemImageName(BrowserSettingsSection section);
// The section a panel is shown as, inside the settings panel; nothing for the bookmarks
// panel and the terminal, which are panels of their own.
std::optional<BrowserSettingsSection> browserSettingsSection(BrowserPanel panel);

// ---------------------------------------------------------------------------
// Command palette
// ---------------------------------------------------------------------------

enum class CommandPaletteMode {
    search,
    newTab,
    tabSwitcher,
    settings,
    bookmarks,
    addBookmark,
    themes,
    commands
};

inline constexpr EnumNames<CommandPaletteMode, 8> commandPaletteModeNames{{
    {CommandPaletteMode::search, "search"},
    {CommandPaletteMode::newTab, "newTab"},
    {CommandPaletteMode::tabSwitcher, "tabSwitcher"},
    {CommandPaletteMode::settings, "settings"},
    {CommandPaletteMode::bookmarks, "bookmarks"},
    {CommandPaletteMode::addBookmark, "addBookmark"},
    {CommandPaletteMode::themes, "themes"},
    {CommandPaletteMode::commands, "commands"},
}};

std::string_view rawValue(CommandPaletteMode mode);

// ---------------------------------------------------------------------------
// Other window values
// ---------------------------------------------------------------------------

// The card that asks the person to help a page's human verification.
struct BrowserCaptchaInterventionPrompt {
    UUID id;
    UUID tabID;
    std::string title;
    std::optional<URL> url;
    std::string reason;
    std::string diagnostic;

    friend bool operator==(const BrowserCaptchaInterventionPrompt&,
                           const BrowserCaptchaInterventionPrompt&) = default;
};

// One entry of the reopen stack: the tab as it was when closed and where it stood.
struct RecentlyClosedTab {
    Tab tab;
    UUID groupID;
    std::int64_t groupIndex = 0;
    std::int64_t tabIndex = 0;
    bool wasSplitActive = false; // the window had more than one group then

    friend bool operator==(const RecentlyClosedTab&, const RecentlyClosedTab&) = default;
};

// What rememberFocus records for the tab (the window and group records are kept always):
// `automatic` records an editable field or the find bar always, the page only for a tab
// that remembers nothing yet, anything else never; `always` records every target;
// `never` none.
enum class TabFocusRecording { automatic, always, never };

// One terminal tab of a window. Not saved with the session.
struct BrowserTerminalTab {
    std::string id; // "terminal-" and an upper-case UUID
    std::string title;
    URL cwdURL; // the working folder, a file address

    // Keeps the id and title as given and the folder with "." and ".." resolved.
    BrowserTerminalTab(std::string id, std::string title, const URL& cwdURL);

    // The keys "id", "title" and "cwdURL" (the address as text); decoding keeps the
    // address exactly as read and ignores other keys.
    Json toJSON() const;
    static BrowserTerminalTab fromJSON(const Json& json); // JSONDecodingError

    // Equal ids, titles and address texts: another spelling of the folder differs.
    friend bool operator==(const BrowserTerminalTab&, const BrowserTerminalTab&) = default;

private:
    struct AsRead {};
    BrowserTerminalTab(AsRead, std::string id, std::string title, URL cwdURL);
};

} // namespace tavrin
