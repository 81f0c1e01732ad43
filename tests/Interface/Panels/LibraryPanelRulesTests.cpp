/*
 * Checks the text, icon, colour and filter rules behind the library panels by calling them
 * directly, with no window or widget. The tests mostly walk small tables of inputs and expected
 * results, so a new case is usually one more table row. The filter tests share a fixture that owns
 * a shortcut service; its list() hands the filter either the service's shortcuts or a copy that
 * the test has altered, and ids() and titles() flatten the filtered sections for comparison.
 * Expected totals come from the shortcut catalog, so they follow it when it grows.
 */
#include "Interface/Panels/LibraryPanelRules.hpp"

#include "Application/ShortcutService.hpp"
#include "TestSupport/ThemeTestSupport.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::darkTheme;
using testing::expectColor;
using testing::lightTheme;

using S = DownloadState;
// Stands for an unknown total in the table rows. download() turns it into an empty optional, so -1
// itself never reaches an item as its expected size.
constexpr std::int64_t none = -1;

// A download of report.pdf in ~/Downloads; `expected` none: unknown size.
DownloadItem download(DownloadState state, std::int64_t received = 0,
                      std::int64_t expected = none, std::optional<double> rate = std::nullopt,
                      const char* error = nullptr, bool retrySource = false)
{
    // The null check on `error` matters: a std::string must not be built from a null pointer. The
    // name, path and start date stay fixed, so the expected texts can be written out in full.
    return DownloadItem(UUID(), "report.pdf", URL::fileURL("/home/ada/Downloads/report.pdf"),
                        state, Date::fromSecondsSince1970(1'700'000'000), std::nullopt,
                        error ? std::optional<std::string>(error) : std::nullopt, received,
                        expected == none ? std::nullopt : std::optional<std::int64_t>(expected),
                        rate,
                        retrySource ? URL::parse("https://files.test/report.pdf") : std::nullopt,
                        std::nullopt);
}

TEST(DownloadPanelRowTests, SubtitleFollowsStateAndRetrySource)
{
    struct Case {
        DownloadItem item;
        std::string subtitle;
    };
    // The error text and the retry suffix are chosen separately. A failed item shows its error, or
    // "Download failed" without one, and then gains " - no retry source" if it has no source URL:
    // "Disk full" becomes "Disk full - no retry source". An item in progress names the folder, a
    // finished one the whole file path.
    const Case cases[] = {
        {download(S::inProgress), "Downloading to /home/ada/Downloads"},
        {download(S::finished), "Finished: /home/ada/Downloads/report.pdf"},
        {download(S::failed, 0, none, std::nullopt, nullptr, true), "Download failed"},
        {download(S::failed, 0, none, std::nullopt, "Disk full", true), "Disk full"},
        {download(S::failed), "Download failed - no retry source"},
        {download(S::failed, 0, none, std::nullopt, "Disk full"), "Disk full - no retry source"},
        {download(S::cancelled, 0, none, std::nullopt, nullptr, true), "Cancelled - retry available"},
        {download(S::cancelled), "Cancelled - no retry source"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(downloadRow::subtitle(c.item), c.subtitle);
    }
}

TEST(DownloadPanelRowTests, PercentSpeedAndProgressTexts)
{
    // Sizes as the desktop writes them: decimal units after a no-break space.
    struct Case {
        DownloadItem item;
        std::string percent;
        std::string speed;
        std::string progress;
        // The fraction for the progress bar, from 0 to 1, not rounded as the percent text is.
        double bar;
    };
    // The fraction is received over expected, capped at 1: 512 of 1024 gives 0.5, while 3000 of
    // 1024 gives 1.0 and "100%". With 1 of 200 the bar keeps 0.005 but the text says "1%", not
    // "0%". An unknown total gives "--%" and an empty bar, even for a finished item. A rate of 0
    // reads like a missing one, "--/s". Once a download has ended, the progress text drops percent
    // and speed for the state word.
    const Case cases[] = {
        {download(S::inProgress, 512, 1024), "50%", "--/s", "512 bytes of 1.0\u00a0kB - 50% - --/s", 0.5},
        {download(S::inProgress, 3000, 1024, 1500.9),
         "100%", "1.5\u00a0kB/s", "3.0\u00a0kB of 1.0\u00a0kB - 100% - 1.5\u00a0kB/s", 1.0},
        {download(S::inProgress, 2'500'000, none, 0.0), "--%", "--/s", "2.5\u00a0MB of unknown - --% - --/s", 0.0},
        {download(S::inProgress, 1, 200), "1%", "--/s", "1 byte of 200 bytes - 1% - --/s", 0.005},
        {download(S::finished, 1'200'000, 1'200'000),
         "100%", "--/s", "1.2\u00a0MB - Finished", 1.0},
        {download(S::finished, 4'000), "--%", "--/s", "4.0\u00a0kB - Finished", 0.0},
        {download(S::failed, 500, 2000),
         "25%", "--/s", "500 bytes of 2.0\u00a0kB - Failed", 0.25},
        {download(S::cancelled, 500), "--%", "--/s", "500 bytes of unknown - Cancelled", 0},
    };
    for (const Case& c : cases) {
        const DownloadItem& item = c.item;
        // The progress text differs in each row, so it serves as the label of the failing case.
        EXPECT_EQ(downloadRow::percentText(item), c.percent) << c.progress;
        EXPECT_EQ(downloadRow::speedText(item), c.speed) << c.progress;
        EXPECT_EQ(downloadRow::progressText(item), c.progress);
        EXPECT_DOUBLE_EQ(downloadRow::progressValue(item), c.bar) << c.progress;
    }
}

TEST(DownloadPanelRowTests, StateSymbolsAndColours)
{
    const ThemeSchema& theme = darkTheme();
    struct Case {
        DownloadState state;
        std::string_view symbol;
        Color colour;
    };
    // The colours are taken from the theme's own roles, not written as numbers: a changed palette
    // passes, but a state tied to another role fails.
    const Case cases[] = {
        {DownloadState::inProgress, "arrow.down.circle.fill", themeColor::accent(theme)},
        {DownloadState::finished, "checkmark.circle.fill", themeColor::success(theme)},
        {DownloadState::failed, "exclamationmark.triangle.fill", themeColor::warning(theme)},
        {DownloadState::cancelled, "xmark.circle.fill", themeColor::textMuted(theme)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(downloadRow::stateSymbol(c.state), c.symbol);
        expectColor(downloadRow::stateColor(c.state, theme), c.colour);
    }
}

TEST(PermissionPanelRowTests, TitlesAndSecurityTextsAreCapitalised)
{
    const URL origin = *URL::parse("https://meet.test");
    struct Case {
        PermissionKind kind;
        PermissionStatus status;
        std::string title;
        std::string_view symbol;
    };
    // Capitalising a name also lowers the rest of it, which is why screenCapture reads
    // "Screencapture" and not "ScreenCapture".
    const Case cases[] = {
        {PermissionKind::camera, PermissionStatus::granted, "Camera: Granted", "camera"},
        {PermissionKind::microphone, PermissionStatus::denied, "Microphone: Denied", "mic"},
        {PermissionKind::notifications, PermissionStatus::requested, "Notifications: Requested", "bell"},
        {PermissionKind::geolocation, PermissionStatus::granted, "Geolocation: Granted", "location"},
        {PermissionKind::screenCapture, PermissionStatus::denied, "Screencapture: Denied",
         "rectangle.on.rectangle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(permissionRow::title({UUID(), origin, c.kind, c.status, Date()}), c.title);
        EXPECT_EQ(permissionRow::kindSymbol(c.kind), c.symbol);
    }

    // The security section: each kind by its case name, capitalised, with its status.
    const auto rows = settingsPanel::securityPermissionRows({
        {PermissionKind::screenCapture, PermissionStatus::granted},
        {PermissionKind::microphone, PermissionStatus::denied},
        {PermissionKind::camera, PermissionStatus::granted},
        {PermissionKind::notifications, PermissionStatus::requested},
        {PermissionKind::geolocation, PermissionStatus::granted},
    });
    // The kinds were passed in another order; the rows are expected alphabetically by title, from
    // Camera to Screencapture. Comparing whole vectors makes that order part of the check.
    const std::vector<settingsPanel::SecurityPermissionRow> expected{
        {PermissionKind::camera, "Camera", "Granted"},
        {PermissionKind::geolocation, "Geolocation", "Granted"},
        {PermissionKind::microphone, "Microphone", "Denied"},
        {PermissionKind::notifications, "Notifications", "Requested"},
        {PermissionKind::screenCapture, "Screencapture", "Granted"},
    };
    EXPECT_EQ(rows, expected);
    // The helper treats each word alone: its first letter goes up and the others go down, so
    // "CASE" becomes "Case".
    EXPECT_EQ(capitalizedWords("mIxed CASE words"), "Mixed Case Words");
}

TEST(SecuritySectionTests, IconAndStateWordForEverySecurityState)
{
    struct Case {
        std::optional<SecurityState> state;
        std::string_view icon;
        std::string word;
    };
    // A missing state must look just like SecurityState::unknown, so callers without a security
    // state need no case of their own.
    const Case cases[] = {
        {SecurityState::secure, "lock.fill", "Secure"},
        {SecurityState::local, "folder", "Local"},
        {SecurityState::insecure, "lock.open", "Insecure"},
        {SecurityState::warning, "exclamationmark.triangle", "Warning"},
        {SecurityState::unknown, "questionmark.circle", "Unknown"},
        {std::nullopt, "questionmark.circle", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsPanel::securitySettingsIcon(c.state), c.icon) << c.word;
        EXPECT_EQ(settingsPanel::securityStateText(c.state), c.word);
    }
}

TEST(AdBlockPanelTests, CurrentSiteStatusAndProtection)
{
    struct Case {
        std::optional<std::string> domain;
        bool exempt;
        bool enabled;
        std::string status;
        bool isProtected;
    };
    // The inputs are weighed in order: no domain wins over everything, then the exemption, then
    // the switch. So "news.test" with an exemption reads "allowed" whether blocking is on or off.
    // Protection needs all three: a domain, no exemption and blocking enabled, which is the last
    // row alone.
    const Case cases[] = {
        {std::nullopt, false, true, "No active website", false},
        {std::nullopt, true, false, "No active website", false},
        {"news.test", true, true, "news.test allowed", false},
        {"news.test", true, false, "news.test allowed", false},
        {"news.test", false, false, "news.test not protected", false},
        {"news.test", false, true, "news.test protected", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adBlockPanel::currentSiteStatus(c.domain, c.exempt, c.enabled), c.status);
        EXPECT_EQ(adBlockPanel::isSiteProtected(c.domain, c.exempt, c.enabled), c.isProtected)
            << c.status;
    }
}

TEST(SettingsPickerTests, SelectedSectionTakesTheAccentFill)
{
    // The loop runs over pointers because a braced list cannot hold references, and this avoids
    // copying the themes.
    for (const ThemeSchema* theme : {&darkTheme(), &lightTheme()}) {
        // The expected fills are worked out from each theme's base colours, so the 0.18 and 0.55
        // factors are what is pinned here: accent for the selected section, row fill for the
        // others.
        expectColor(settingsPanel::pickerFill(*theme, true),
                    themeColor::accent(*theme).multiplyingOpacity(0.18));
        expectColor(settingsPanel::pickerFill(*theme, false),
                    themeColor::rowFill(*theme).multiplyingOpacity(0.55));
        expectColor(settingsPanel::pickerForeground(*theme, true), themeColor::textPrimary(*theme));
        expectColor(settingsPanel::pickerForeground(*theme, false), themeColor::textSecondary(*theme));
    }
    // Dark rows are white at 0.085, so an unselected button is white at 0.04675.
    EXPECT_NEAR(settingsPanel::pickerFill(darkTheme(), false).opacity, 0.085 * 0.55, 1e-9);
    // The light theme's rows start from 0.05, so the same factor leaves 0.0275.
    EXPECT_NEAR(settingsPanel::pickerFill(lightTheme(), false).opacity, 0.05 * 0.55, 1e-9);
}

// Gives the filter tests a service of their own per test, so an override imported in one cannot
// show up in another.
class ShortcutFilterTests : public ::testing::Test {
protected:
    ShortcutService service{std::make_unique<testing::MemoryShortcutRepository>(),
                            ShortcutCatalog::allShortcuts()};

    // The shortcuts the filter runs over: the service's unless a test gives its own.
    std::vector<EffectiveShortcut> shortcuts;
    // An empty vector means "use the service", so a test cannot use it to ask for a list with no
    // shortcuts at all.
    std::vector<EffectiveShortcut> list() const
    {
        return shortcuts.empty() ? service.effectiveShortcuts() : shortcuts;
    }

    // Joins the sections into one list, keeping section order and the order inside each section,
    // so comparisons check both.
    std::vector<std::string> ids(std::string_view filter) const
    {
        std::vector<std::string> found;
        for (const auto& section : shortcutSettings::filteredShortcutSections(list(), filter)) {
            for (const auto& shortcut : section.shortcuts) {
                found.push_back(shortcut.id());
            }
        }
        return found;
    }
    // The section headings alone, in order. A category shows up here only if the filter returned a
    // section for it.
    std::vector<std::string> titles(std::string_view filter) const
    {
        std::vector<std::string> found;
        for (const auto& section : shortcutSettings::filteredShortcutSections(list(), filter)) {
            found.push_back(section.title);
        }
        return found;
    }
};

TEST_F(ShortcutFilterTests, BlankFilterListsEveryCategoryInOrder)
{
    // Read from the catalog, so adding a shortcut does not break the count.
    const std::size_t all = ShortcutCatalog::allShortcuts().size();
    // Spaces, tabs and newlines alone count as no filter, and isBlank() must agree with the filter
    // about that.
    for (std::string_view blank : {"", "   ", " \n\t "}) {
        const auto sections =
            shortcutSettings::filteredShortcutSections(service.effectiveShortcuts(), blank);
        EXPECT_EQ(shortcutSettings::filteredShortcutCount(sections), all);
        EXPECT_TRUE(shortcutSettings::isBlank(blank));
    }
    EXPECT_EQ(titles(""), (std::vector<std::string>{"Navigation", "Tabs", "Split View", "Search",
                                                    "Bookmarks", "View", "Terminal", "System"}));
    // Catalog order inside a category.
    const auto tabs = ids("tabs");
    // front() on an empty vector is undefined, so the size is asserted first.
    ASSERT_GE(tabs.size(), 2u);
    EXPECT_EQ(tabs.front(), "new-tab");
}

TEST_F(ShortcutFilterTests, QueriesMatchOneSubstringOfTheSearchText)
{
    const std::size_t all = ShortcutCatalog::allShortcuts().size();
    // The stored "command" and "option" are shown as Ctrl and Alt: the table below finds this row
    // by "ctrl+alt+k".
    service.importJSON(R"({"version": 1, "overrides": [
        {"id": "print", "binding": {"key": "k", "modifiers": ["command", "option"]}}]})");
    // Without this override in place the "custom" and "ctrl+alt+k" rows below would have nothing
    // to find.
    ASSERT_EQ(service.overrides().size(), 1u);
    // The service refuses an imported override without a key, keeping what it had; the
    // filter still reads such a row as "Unassigned", so it is given one directly.
    EXPECT_THROW(service.importJSON(R"({"version": 1, "overrides": [
        {"id": "reset-zoom", "binding": {"key": "", "modifiers": []}}]})"),
                 ShortcutValidationError);
    // A refused import must leave the earlier override alone, so the count is still 1 and not 0.
    ASSERT_EQ(service.overrides().size(), 1u);
    // From here on list() returns this copy, and the edits below reach the filter without the
    // service knowing of them.
    shortcuts = service.effectiveShortcuts();
    for (EffectiveShortcut& shortcut : shortcuts) {
        if (shortcut.id() == "reset-zoom") {
            shortcut.binding = ShortcutBinding();
            // Set by hand because the service did not make this change. The filter finds the row
            // under "custom" through this flag.
            shortcut.isCustomized = true;
        }
    }

    struct Case {
        std::string filter;
        std::vector<std::string> ids;
    };
    // Before matching, the query is trimmed and its case ignored, so "  NEWTAB " finds new-tab. It
    // is then sought as one piece of text, not word by word, which is why "zen toggle" finds
    // nothing. Results keep the list's order rather than the order of the changes: reset-zoom
    // comes before print although print was customized first.
    const std::vector<Case> cases{
        {"custom", {"reset-zoom", "print"}},
        {"unassigned", {"reset-zoom"}},
        {"  NEWTAB ", {"new-tab"}},
        {"close tab", {"close-tab"}},
        // The query runs across the space between the title and the command name.
        {"tab close", {"close-tab"}},
        {"zen toggle", {}},
        {"ctrl+alt+k", {"print"}},
        {"split view",
         {"split-view", "split-current-page", "close-split", "focus-prev-group", "focus-next-group",
          "shrink-group", "grow-group", "move-tab-prev-group", "move-tab-next-group",
          "split-tab-left", "split-tab-right"}},
        {"ctrl+shift",
         {"force-reload", "duplicate-tab", "reopen-closed-tab", "previous-tab", "close-split",
          "find-previous", "open-bookmarks", "toggle-view", "toggle-adblock",
          "new-private-window", "open-downloads", "developer-tools"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(c.filter), c.ids) << c.filter;
    }
    // All eleven matches above sit in one category, so a single heading remains.
    EXPECT_EQ(titles("split view"), std::vector<std::string>{"Split View"});
    // "default" is every shortcut that is not customized (no title holds the word).
    EXPECT_EQ(ids("default").size(), all - 2);
    // The count adds up shortcuts across sections, so a query without matches must come to 0.
    EXPECT_EQ(shortcutSettings::filteredShortcutCount(
                  shortcutSettings::filteredShortcutSections(list(), "zen toggle")),
              0u);
    // One, not two: this asks the service, and reset-zoom was altered only in the test's copy.
    EXPECT_EQ(shortcutSettings::customCountText(service.overrides().size()), "1 custom");
    // Zero gives no text at all rather than "0 custom", so a caller can leave the label out.
    EXPECT_EQ(shortcutSettings::customCountText(0), std::nullopt);
    EXPECT_EQ(shortcutSettings::setAsideNoteText("Print", "Ctrl+K", "Commands", "Ctrl+P"),
              "Print: the stored Ctrl+K clashed with Commands and was set aside. Print uses "
              "Ctrl+P.");
    // With an empty last argument there is no key to report, and the closing sentence is left off.
    EXPECT_EQ(shortcutSettings::setAsideNoteText("Print", "Ctrl+K", "Commands", ""),
              "Print: the stored Ctrl+K clashed with Commands and was set aside.");
}

TEST(ShortcutRowTests, CapsIconsAndSubtitles)
{
    struct CapCase {
        std::string display;
        std::vector<std::string> caps;
    };
    // The text is split at plus signs, except that a plus at the end is itself the key: "Ctrl++"
    // gives "Ctrl" and "+". Text without a plus stays whole as one cap.
    const CapCase caps[] = {
        {"Ctrl+Shift+N", {"Ctrl", "Shift", "N"}},
        {"Ctrl+Alt+K", {"Ctrl", "Alt", "K"}},
        {"Unassigned", {"Unassigned"}},
        {"Ctrl++", {"Ctrl", "+"}},
        {"Esc", {"Esc"}},
    };
    for (const CapCase& c : caps) {
        EXPECT_EQ(shortcutSettings::keyCaps(c.display), c.caps) << c.display;
    }
    EXPECT_EQ(shortcutSettings::categoryIcon(ShortcutCategory::splitView), "rectangle.split.2x1");
    EXPECT_EQ(shortcutSettings::categoryIcon(ShortcutCategory::navigation), "arrow.left.arrow.right");

    ShortcutService service(std::make_unique<testing::MemoryShortcutRepository>(),
                            ShortcutCatalog::allShortcuts());
    // The binding comes first and the shortcut's id second; both are plain text, so swapping them
    // would still compile.
    service.setBindingText("ctrl+alt+k", "print");
    struct SubtitleCase {
        std::string id;
        std::string_view subtitle;
    };
    // The service above has one override, for print, so one row is customized and new-tab still
    // has its default. The close-cancel row gets a wording of its own.
    const SubtitleCase subtitles[] = {
        {"close-cancel", "System shortcut"},
        {"print", "Customized shortcut"},
        {"new-tab", "Default shortcut"},
    };
    for (const SubtitleCase& c : subtitles) {
        EXPECT_EQ(shortcutSettings::rowSubtitle(*service.shortcut(c.id)), c.subtitle) << c.id;
    }
    // The binding was typed in lower case; the display text comes back in the standard spelling.
    EXPECT_EQ(service.shortcut("print")->displayText(), "Ctrl+Alt+K");
}

} // namespace
} // namespace tavrin
