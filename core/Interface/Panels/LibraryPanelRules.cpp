/*
 * Maps downloads, permissions, site protection, security states and shortcuts to the strings,
 * symbol names and colours that views display. The functions keep no state between calls, so they
 * can run in any order. Small formatters feed larger ones: byte counts go into speeds and totals,
 * which go into the progress line, and capitalizedWords turns raw case names into titles. The
 * string_view results point at string literals and stay valid for the whole run. The switches have
 * no default label; the return after each one serves a value outside the listed cases.
 */
#include "Interface/Panels/LibraryPanelRules.hpp"

#include "Support/Text.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tavrin {

// Walks the text by grapheme rather than by byte, so a letter and its combining accent change case
// together. Only white space starts a new word: "do not track" becomes "Do Not Track", while
// "pop-up" becomes "Pop-up".
std::string capitalizedWords(std::string_view text)
{
    std::string result;
    bool startOfWord = true;
    for (const std::string& grapheme : text::graphemes(text)) {
        // White space is copied unchanged, so runs of spaces and line breaks survive. It also arms
        // the flag again for the next letter.
        if (text::containsOnly(grapheme, text::isWhiteSpaceOrNewline)) {
            result += grapheme;
            startOfWord = true;
            continue;
        }
        result += startOfWord ? text::uppercased(grapheme) : text::lowercased(grapheme);
        startOfWord = false;
    }
    return result;
}

namespace downloadRow {

Color stateColor(DownloadState state, const ThemeSchema& theme)
{
    switch (state) {
    case DownloadState::inProgress:
        return themeColor::accent(theme);
    case DownloadState::finished:
        return themeColor::success(theme);
    case DownloadState::failed:
        return themeColor::warning(theme);
    case DownloadState::cancelled:
        return themeColor::textMuted(theme);
    }
    return themeColor::textMuted(theme);
}

std::string_view stateSymbol(DownloadState state)
{
    switch (state) {
    case DownloadState::inProgress:
        return "arrow.down.circle.fill";
    case DownloadState::finished:
        return "checkmark.circle.fill";
    case DownloadState::failed:
        return "exclamationmark.triangle.fill";
    case DownloadState::cancelled:
        return "xmark.circle.fill";
    }
    return "xmark.circle.fill";
}

// A negative count is raised to 0 first, because the cast to unsigned would turn -1 into
// 18446744073709551615 bytes. The unit words come from GLib and follow the user's locale.
std::string formattedByteCount(std::int64_t bytes)
{
    gchar* formatted = g_format_size(static_cast<guint64>(std::max<std::int64_t>(bytes, 0)));
    std::string text(formatted);
    // g_format_size returns a newly allocated string. The std::string above has copied it, so it
    // can be released here.
    g_free(formatted);
    return text;
}

namespace {

// A file URL is converted to a local path by filePath(); for another kind of URL its path
// component is taken as it stands.
std::filesystem::path destinationPath(const DownloadItem& item)
{
    if (item.destination.isFileURL()) {
        return item.destination.filePath();
    }
    return std::filesystem::path(item.destination.path());
}

std::string expectedText(const DownloadItem& item)
{
    return item.bytesExpected ? formattedByteCount(*item.bytesExpected) : std::string("unknown");
}

} // namespace

// A running download names only the folder, a finished one the whole path: for /tmp/dl/a.zip that
// is "Downloading to /tmp/dl", then "Finished: /tmp/dl/a.zip".
std::string subtitle(const DownloadItem& item)
{
    switch (item.state) {
    case DownloadState::inProgress:
        return "Downloading to " + destinationPath(item).parent_path().string();
    case DownloadState::finished:
        return "Finished: " + destinationPath(item).string();
    case DownloadState::failed: {
        // The recorded message comes first and the fixed text stands in when there is none. If a
        // retry is impossible the suffix is added, as in "Timed out - no retry source".
        const std::string reason = item.errorMessage.value_or("Download failed");
        return item.canRetry() ? reason : reason + " - no retry source";
    }
    case DownloadState::cancelled:
        return item.canRetry() ? "Cancelled - retry available" : "Cancelled - no retry source";
    }
    return {};
}

std::string percentText(const DownloadItem& item)
{
    const auto percentage = item.progressPercentage();
    return percentage ? std::to_string(*percentage) + "%" : std::string("--%");
}

std::string speedText(const DownloadItem& item)
{
    // Written as a negated "greater than" so that NaN is turned away along with zero and negative
    // rates: each comparison with NaN is false.
    if (!item.estimatedBytesPerSecond || !(*item.estimatedBytesPerSecond > 0)) {
        return "--/s";
    }
    // The fraction is dropped before formatting: an estimate of 1536.9 becomes 1536 and reads "1.5
    // kB/s".
    return formattedByteCount(static_cast<std::int64_t>(*item.estimatedBytesPerSecond)) + "/s";
}

std::string progressText(const DownloadItem& item)
{
    const std::string received = formattedByteCount(item.bytesReceived);
    switch (item.state) {
    case DownloadState::inProgress:
        // With 1000000 of 4000000 bytes at 500000 per second this reads "1.0 MB of 4.0 MB - 25% -
        // 500.0 kB/s". With neither total nor speed known, 512 bytes read "512 bytes of unknown -
        // --% - --/s".
        return received + " of " + expectedText(item) + " - " + percentText(item) + " - " +
               speedText(item);
    case DownloadState::finished:
        // A finished download shows one size: the expected total if there was one, otherwise the
        // count of bytes received.
        return formattedByteCount(item.bytesExpected.value_or(item.bytesReceived)) + " - Finished";
    case DownloadState::failed:
        return received + " of " + expectedText(item) + " - Failed";
    case DownloadState::cancelled:
        return received + " of " + expectedText(item) + " - Cancelled";
    }
    return {};
}

double progressValue(const DownloadItem& item)
{
    return item.progressFraction().value_or(0.0);
}

} // namespace downloadRow

namespace permissionRow {

std::string_view kindSymbol(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::camera:
        return "camera";
    case PermissionKind::microphone:
        return "mic";
    case PermissionKind::geolocation:
        return "location";
    case PermissionKind::notifications:
        return "bell";
    case PermissionKind::screenCapture:
        return "rectangle.on.rectangle";
    }
    return "hand.raised";
}

std::string title(const PermissionGrant& grant)
{
    return capitalizedWords(rawValue(grant.kind)) + ": " + capitalizedWords(rawValue(grant.status));
}

} // namespace permissionRow

namespace adBlockPanel {

std::string currentSiteStatus(const std::optional<std::string>& domain, bool isExempt,
                              bool isEnabled)
{
    if (!domain) {
        return "No active website";
    }
    // The exemption is tested before the blocker's switch, so an exempt site reads "allowed" even
    // while blocking is off.
    if (isExempt) {
        return *domain + " allowed";
    }
    return *domain + (isEnabled ? " protected" : " not protected");
}

// True for exactly the inputs that make currentSiteStatus answer " protected". Change both
// together, or the flag and the text will disagree.
bool isSiteProtected(const std::optional<std::string>& domain, bool isExempt, bool isEnabled)
{
    return isEnabled && domain.has_value() && !isExempt;
}

} // namespace adBlockPanel

namespace settingsPanel {

Color pickerFill(const ThemeSchema& theme, bool selected)
{
    return selected ? themeColor::accent(theme).multiplyingOpacity(0.18)
                    : themeColor::rowFill(theme).multiplyingOpacity(0.55);
}

Color pickerForeground(const ThemeSchema& theme, bool selected)
{
    return selected ? themeColor::textPrimary(theme) : themeColor::textSecondary(theme);
}

std::string_view securitySettingsIcon(const std::optional<SecurityState>& state)
{
    // No focused tab gives the same symbol as the unknown state, so the icon alone does not tell
    // the two apart.
    if (!state) {
        return "questionmark.circle";
    }
    switch (*state) {
    case SecurityState::secure:
        return "lock.fill";
    case SecurityState::local:
        return "folder";
    case SecurityState::insecure:
        return "lock.open";
    case SecurityState::warning:
        return "exclamationmark.triangle";
    case SecurityState::unknown:
        return "questionmark.circle";
    }
    return "questionmark.circle";
}

std::string securityStateText(const std::optional<SecurityState>& state)
{
    return state ? capitalizedWords(rawValue(*state)) : std::string("Unknown");
}

std::vector<SecurityPermissionRow> securityPermissionRows(const TabPermissions& permissions)
{
    std::vector<SecurityPermissionRow> rows;
    for (const auto& [kind, status] : permissions) {
        rows.push_back({kind, capitalizedWords(rawValue(kind)), capitalizedWords(rawValue(status))});
    }
    // By the case name's code points, not by the enumeration's order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        // Compares the raw case names, not the capitalised titles shown in the rows, so a change
        // to the title's wording leaves the order alone.
        return rawValue(a.kind) < rawValue(b.kind);
    });
    return rows;
}

} // namespace settingsPanel

namespace shortcutSettings {

std::string filterQuery(std::string_view filter)
{
    return text::lowercased(text::trimmed(filter));
}

std::vector<ShortcutSettingsSection>
filteredShortcutSections(const std::vector<EffectiveShortcut>& shortcuts, std::string_view filter)
{
    const std::string query = filterQuery(filter);
    std::vector<ShortcutSettingsSection> sections;
    // The outer loop fixes the order of the sections and the inner one keeps the order of the
    // input list. A shortcut appears only if its category is in allShortcutCategories(), so a new
    // category has to be listed there too.
    for (ShortcutCategory category : allShortcutCategories()) {
        ShortcutSettingsSection section{std::string(displayTitle(category)), {}};
        for (const EffectiveShortcut& shortcut : shortcuts) {
            if (shortcut.category() != category) {
                continue;
            }
            // The query is already lower-case and the comparison is exact, so a match relies on
            // searchText() being lower-case as well. "new tab" has to occur as that unbroken run;
            // an empty query lets each shortcut through.
            if (!query.empty() && shortcut.searchText().find(query) == std::string::npos) {
                continue;
            }
            section.shortcuts.push_back(shortcut);
        }
        if (!section.shortcuts.empty()) {
            sections.push_back(std::move(section));
        }
    }
    return sections;
}

std::size_t filteredShortcutCount(const std::vector<ShortcutSettingsSection>& sections)
{
    std::size_t count = 0;
    for (const auto& section : sections) {
        count += section.shortcuts.size();
    }
    return count;
}

std::string_view categoryIcon(ShortcutCategory category)
{
    switch (category) {
    case ShortcutCategory::navigation:
        return "arrow.left.arrow.right";
    case ShortcutCategory::tabs:
        return "square.on.square";
    case ShortcutCategory::splitView:
        return "rectangle.split.2x1";
    case ShortcutCategory::search:
        return "magnifyingglass";
    case ShortcutCategory::bookmarks:
        return "bookmark";
    case ShortcutCategory::view:
        return "textformat.size";
    case ShortcutCategory::terminal:
        return "terminal";
    case ShortcutCategory::system:
        return "gearshape";
    }
    return "gearshape";
}

std::string_view rowSubtitle(const EffectiveShortcut& shortcut)
{
    // Tested before isCustomized, so a shortcut that can't be changed reads "System shortcut"
    // whatever its customised flag says.
    if (!shortcut.configurable()) {
        return "System shortcut";
    }
    return shortcut.isCustomized ? "Customized shortcut" : "Default shortcut";
}

std::vector<std::string> keyCaps(std::string_view displayText)
{
    std::vector<std::string> caps;
    for (std::string& piece : text::split(displayText, '+')) {
        // A "+" next to another "+" or at either end leaves empty pieces, which would show as
        // blank caps. For "Ctrl++" only "Ctrl" survives this loop, and the step below adds the
        // plus key.
        if (!piece.empty()) {
            caps.push_back(std::move(piece));
        }
    }
    // "Ctrl++": the key itself is the plus sign.
    if (displayText.size() > 1 && displayText.ends_with("++")) {
        caps.push_back("+");
    } else if (displayText == "+") {
        caps.push_back("+");
    }
    return caps;
}

std::optional<std::string> customCountText(std::size_t overrides)
{
    if (overrides == 0) {
        return std::nullopt;
    }
    return std::to_string(overrides) + " custom";
}

std::string setAsideNoteText(std::string_view title, std::string_view storedBinding,
                             std::string_view clashingTitle, std::string_view bindingInForce)
{
    std::string note(title);
    note.append(": the stored ").append(storedBinding);
    note.append(" clashed with ").append(clashingTitle).append(" and was set aside.");
    // An empty binding means that the shortcut has none in force, so the note ends after "was set
    // aside." instead of naming an empty key.
    if (!bindingInForce.empty()) {
        note.append(" ").append(title).append(" uses ").append(bindingInForce).append(".");
    }
    return note;
}

bool isBlank(std::string_view text)
{
    return text::trimmed(text).empty();
}

} // namespace shortcutSettings

} // namespace tavrin
