/*
 * Checks how focus targets compare and how panels turn into text and back.
 */
#include "Domain/BrowserFocusModels.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(BrowserFocusTarget, PanelTargetsCompareByTheirPanelAndOthersByKind)
{
    // A default target is the page, so code that sets no focus target means the page.
    EXPECT_EQ(BrowserFocusTarget(), BrowserFocusTarget::page());
    EXPECT_EQ(BrowserFocusTarget::panel(BrowserPanel::settings),
              BrowserFocusTarget::panel(BrowserPanel::settings));
    EXPECT_NE(BrowserFocusTarget::panel(BrowserPanel::settings),
              BrowserFocusTarget::panel(BrowserPanel::bookmarks));
    EXPECT_NE(BrowserFocusTarget::addressSearch(), BrowserFocusTarget::commandPalette());
    EXPECT_EQ(BrowserFocusTarget::panel(BrowserPanel::terminal).panelValue(),
              BrowserPanel::terminal);
    // Targets other than panels carry no panel, so callers must handle an empty answer.
    EXPECT_EQ(BrowserFocusTarget::findBar().panelValue(), std::nullopt);
}

TEST(BrowserPanel, RawValuesAreTheCaseNamesInDeclaredOrder)
{
    std::vector<std::string> names;
    for (BrowserPanel panel : allBrowserPanels) {
        names.emplace_back(rawValue(panel));
        EXPECT_EQ(browserPanelFromRawValue(rawValue(panel)), panel);
    }
    // Pins names and order together: renaming or moving a case fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"bookmarks", "settings", "passwords", "downloads",
                                               "permissions", "adblock", "terminal"}));
    // Lookup is case-sensitive.
    EXPECT_EQ(browserPanelFromRawValue("Settings"), std::nullopt);
}

} // namespace
} // namespace tavrin
