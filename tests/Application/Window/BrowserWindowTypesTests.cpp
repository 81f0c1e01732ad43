/*
 * Pins down the fixed tables that give each browser panel its area, dismissal behaviour, settings
 * section and title, and checks that settings sections survive a round trip through their raw
 * values. The panel and section tests walk lists of cases and compare the free functions' answers
 * with expected ones. The last test covers equality of focus targets and of the requests that
 * carry them.
 */
#include "Application/Window/BrowserWindowTypes.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(BrowserWindowTypes, OnlyBookmarksAndDownloadsGiveWayToThePaletteAndToFocus)
{
    for (BrowserPanel panel : allBrowserPanels) {
        // One expected value serves two functions, so the palette rule and the implicit dismissal
        // rule must agree for every panel in the list.
        const bool implicit = panel == BrowserPanel::bookmarks || panel == BrowserPanel::downloads;
        EXPECT_EQ(shouldDismissWhenCommandPaletteOpens(panel), implicit) << rawValue(panel);
        EXPECT_EQ(allowsImplicitDismissal(panel), implicit) << rawValue(panel);
        EXPECT_EQ(presentedInRightPanel(panel), panel == BrowserPanel::terminal) << rawValue(panel);
    }
    const BrowserPanelPresentationBehavior terminal{
        BrowserPanelArea::rightWorkPanel, BrowserPanelCommandPaletteBehavior::preserveVisible,
        BrowserPanelDismissalBehavior::preserveUntilExplicitClose};
    EXPECT_EQ(presentationBehavior(BrowserPanel::terminal), terminal);
    // The array's size is part of its type, so adding a second right-hand panel stops this line
    // from compiling until it is updated.
    EXPECT_EQ(rightWorkPanels, (std::array<BrowserPanel, 1>{BrowserPanel::terminal}));
}

TEST(BrowserWindowTypes, PanelsOpenAsTheirSettingsSection)
{
    struct Case {
        BrowserPanel panel;
        std::optional<BrowserSettingsSection> section;
        std::string_view title;
    };
    // Written out by hand, not taken from allBrowserPanels, so a new panel is covered only once it
    // has a row. The nullopt rows are panels without a settings section.
    for (const Case& c : std::vector<Case>{
             {BrowserPanel::bookmarks, std::nullopt, "Bookmarks"},
             {BrowserPanel::settings, BrowserSettingsSection::general, "Settings"},
             {BrowserPanel::passwords, BrowserSettingsSection::passwords, "Passwords"},
             {BrowserPanel::downloads, BrowserSettingsSection::downloads, "Downloads"},
             {BrowserPanel::permissions, BrowserSettingsSection::permissions, "Permissions"},
             {BrowserPanel::adblock, BrowserSettingsSection::adblock, "AdBlock"},
             {BrowserPanel::terminal, std::nullopt, "Terminal"}}) {
        EXPECT_EQ(browserSettingsSection(c.panel), c.section) << rawValue(c.panel);
        EXPECT_EQ(title(c.panel), c.title);
    }
}

TEST(BrowserWindowTypes, SettingsSectionsAreStoredByCaseName)
{
    // Fails when a section is added or removed, so the number has to change along with the list.
    ASSERT_EQ(allBrowserSettingsSections.size(), 10u);
    for (BrowserSettingsSection section : allBrowserSettingsSections) {
        EXPECT_EQ(browserSettingsSectionFromRawValue(rawValue(section)), section);
        EXPECT_FALSE(title(section).empty());
        EXPECT_FALSE(systemImageName(section).empty());
    }
    EXPECT_EQ(title(BrowserSettingsSection::adblock), "AdBlock");
    // Matching is case-sensitive: a capitalised name is refused, not mapped to the nearest
    // section.
    EXPECT_FALSE(browserSettingsSectionFromRawValue("General"));
}

TEST(BrowserWindowTypes, RestorationRequestsDifferByGeneration)
{
    // Both requests share this id, so the generation, 1 against 2, is all that sets them apart.
    const UUID tab;
    const BrowserFocusRestorationRequest first{1, tab, BrowserFocusTarget::page(), std::nullopt};
    BrowserFocusRestorationRequest second = first;
    second.generation = 2;
    EXPECT_NE(first, second);
    EXPECT_EQ(BrowserFocusTarget::panel(BrowserPanel::settings),
              BrowserFocusTarget::panel(BrowserPanel::settings));
    EXPECT_NE(BrowserFocusTarget::panel(BrowserPanel::settings),
              BrowserFocusTarget::panel(BrowserPanel::passwords));
    EXPECT_NE(BrowserFocusTarget::panel(BrowserPanel::settings), BrowserFocusTarget::page());
}
