#pragma once

// The texts, symbols and colours the library panels, the settings sections and the
// shortcut editor derive from the window model's values. No toolkit: the views call
// these and the headless tests check them.

#include "Domain/BrowserModels.hpp"
#include "Domain/LibraryModels.hpp"
#include "Domain/PrivacyModels.hpp"
#include "Domain/ShortcutCatalog.hpp"
#include "Domain/ThemeSchema.hpp"
#include "Interface/ThemeColor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// Every word's first letter upper-case and the rest lower-case ("screenCapture" reads
// "Screencapture").
std::string capitalizedWords(std::string_view text);

namespace downloadRow {

// In progress accent, finished success, failed warning, cancelled textMuted.
Color stateColor(DownloadState state, const ThemeSchema& theme);
std::string_view stateSymbol(DownloadState state);
// Sizes as the desktop shows file sizes: decimal units ("512 bytes", "1.2 MB").
std::string formattedByteCount(std::int64_t bytes);
std::string subtitle(const DownloadItem& item);
// "50%"; "--%" without a known total.
std::string percentText(const DownloadItem& item);
// "1.5 kB/s"; "--/s" without a positive estimate.
std::string speedText(const DownloadItem& item);
std::string progressText(const DownloadItem& item);
// 0 ... 1 for the progress bar; 0 without a known total.
double progressValue(const DownloadItem& item);

} // namespace downloadRow

namespace permissionRow {

std::string_view kindSymbol(PermissionKind kind);
// "Camera: Granted".
std::string title(const PermissionGrant& grant);

} // namespace permissionRow

namespace adBlockPanel {

// "No active website", else "<domain> allowed" / " not protected" / " protected".
std::string currentSiteStatus(const std::optional<std::string>& domain, bool isExempt,
                              bool isEnabled);
bool isSiteProtected(const std::optional<std::string>& domain, bool isExempt, bool isEnabled);

} // namespace adBlockPanel

namespace settingsPanel {

// The picker's button: accent at 0.18 when selected, else rowFill at 0.55 of its opacity.
Color pickerFill(const ThemeSchema& theme, bool selected);
Color pickerForeground(const ThemeSchema& theme, bool selected);
inline constexpr double pickerButtonHeight = 28;

// The focused tab's security state as a symbol and a word; none: no focused tab.
std::string_view securitySettingsIcon(const std::optional<SecurityState>& state);
std::string securityStateText(const std::optional<SecurityState>& state);
// The tab's permissions by the kind's case name, each with its capitalised texts.
struct SecurityPermissionRow {
    PermissionKind kind;
    std::string title;    // "Screencapture"
    std::string subtitle; // "Granted"
    friend bool operator==(const SecurityPermissionRow&, const SecurityPermissionRow&) = default;
};
std::vector<SecurityPermissionRow> securityPermissionRows(const TabPermissions& permissions);

} // namespace settingsPanel

namespace shortcutSettings {

struct ShortcutSettingsSection {
    std::string title; // the category's display title
    std::vector<EffectiveShortcut> shortcuts;
};

// Trimmed of white space and newlines, lower-cased.
std::string filterQuery(std::string_view filter);
// The categories in order, each with its shortcuts (catalog order) whose search text holds
// the query as one plain substring; categories left empty are dropped.
std::vector<ShortcutSettingsSection>
filteredShortcutSections(const std::vector<EffectiveShortcut>& shortcuts, std::string_view filter);
std::size_t filteredShortcutCount(const std::vector<ShortcutSettingsSection>& sections);

std::string_view categoryIcon(ShortcutCategory category);
// "System shortcut", "Customized shortcut" or "Default shortcut".
std::string_view rowSubtitle(const EffectiveShortcut& shortcut);
// One cap per piece of the display text split at "+" ("Ctrl+Shift+N": three caps); a "+"
// key keeps its own cap.
std::vector<std::string> keyCaps(std::string_view displayText);
// "3 custom"; nothing without overrides.
std::optional<std::string> customCountText(std::size_t overrides);
// The note for a stored binding set aside at start for clashing with another shortcut:
// "Print: the stored Ctrl+K clashed with Commands and was set aside. Print uses Ctrl+P."
std::string setAsideNoteText(std::string_view title, std::string_view storedBinding,
                             std::string_view clashingTitle, std::string_view bindingInForce);
bool isBlank(std::string_view text);

} // namespace shortcutSettings

} // namespace tavrin
