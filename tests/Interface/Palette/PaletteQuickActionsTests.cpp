/*
 * Checks how quick actions, panels and highlighting change the palette's state in the window's
 * view model. One test runs the quick actions in index order, each from an open palette with a
 * typed query. Two others compare where focus goes when the palette is closed, first after a panel
 * has already hidden it and then while it is still shown. The last tries row indexes inside and
 * outside the list.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Palette/CommandPaletteText.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
using testing::WindowHarness;

TEST(PaletteQuickActionsTests, ModeSwitchesStayOpenTheRestClose)
{
    const struct {
        const char* title;
        bool staysOpen;
        CommandPaletteMode mode;
    } cases[] = {
        {"New Tab", true, CommandPaletteMode::newTab},
        {"Split", false, CommandPaletteMode::search},
        {"Zen Mode", false, CommandPaletteMode::search},
        {"Bookmarks", false, CommandPaletteMode::search},
        {"Passwords", false, CommandPaletteMode::search},
        {"Downloads", false, CommandPaletteMode::search},
        {"Permissions", false, CommandPaletteMode::search},
        {"AdBlock", false, CommandPaletteMode::search},
        {"Themes", true, CommandPaletteMode::themes},
        {"Commands", true, CommandPaletteMode::commands},
    };
    // The index ties the actions to both tables, so cases and panels need a row for each index
    // below count. A title out of place ends the test at once, since the later checks would read
    // the wrong row.
    for (std::size_t index = 0; index < PaletteQuickActions::count; ++index) {
        SCOPED_TRACE(cases[index].title);
        ASSERT_EQ(PaletteQuickActions::all()[index].title, cases[index].title);
        WindowHarness harness;
        harness->openCommandPalette(CommandPaletteMode::search);
        harness->updateCommandQuery("typed");
        PaletteQuickActions::run(*harness, index);
        EXPECT_EQ(harness->isCommandPalettePresented(), cases[index].staysOpen);
        // An empty entry means no panel check, as for Split at index 1. A set entry asks only that
        // some panel is showing.
        const std::optional<BrowserPanel> panels[] = {
            std::nullopt, std::nullopt, std::nullopt, BrowserPanel::bookmarks, std::nullopt,
            BrowserPanel::downloads, BrowserPanel::permissions, BrowserPanel::adblock,
            std::nullopt, std::nullopt};
        if (const auto panel = panels[index]) {
            // The panel shows (some through a section of the settings panel).
            EXPECT_TRUE(harness->activePanel().has_value()) << index;
        }
        // The mode column counts only for actions that stay open; in the other rows it is not
        // compared.
        if (cases[index].staysOpen) {
            EXPECT_EQ(harness->commandPaletteMode(), cases[index].mode);
        }
    }
}

TEST(PaletteQuickActionsTests, APanelOpenedFromThePaletteStaysOpenWhenThePaletteCloses)
{
    WindowHarness window;
    // The palette's panel buttons open their panel (which hides the palette) and then close
    // the palette: the panel the person asked for stays, with the focus.
    const struct {
        BrowserPanel opened;
        BrowserPanel shown;
    } cases[] = {
        {BrowserPanel::bookmarks, BrowserPanel::bookmarks},
        {BrowserPanel::downloads, BrowserPanel::settings},
        {BrowserPanel::permissions, BrowserPanel::settings},
        {BrowserPanel::adblock, BrowserPanel::settings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(title(c.opened)));
        // The cases share one window, so the panel left by the previous case is closed first.
        window->closePanel();
        window->openCommandPalette(CommandPaletteMode::search);
        window->openPanel(c.opened);
        window->closeCommandPalette();
        EXPECT_FALSE(window->isCommandPalettePresented());
        EXPECT_EQ(window->activePanel(), c.shown);
        EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::panel(c.shown));
    }
}

TEST(PaletteQuickActionsTests, ClosingAShownPaletteOverSettingsGivesThePageTheFocus)
{
    WindowHarness window;
    window->openPanel(BrowserPanel::settings);
    window->openCommandPalette(CommandPaletteMode::commands);
    // The palette is still shown at this call, so focus moves to the page although settings stays
    // open. In the test above, openPanel had already hidden it, and the same call left focus on
    // the panel.
    window->closeCommandPalette();
    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
}

TEST(PaletteQuickActionsTests, ThePointerHighlightsOnlyARowOfTheList)
{
    WindowHarness window;
    window->openCommandPalette(CommandPaletteMode::commands);
    const auto count = static_cast<std::int64_t>(window->suggestions().size());
    ASSERT_GT(count, 2);
    window->highlightSuggestion(2);
    EXPECT_EQ(window->highlightedSuggestionIndex(), 2);
    // Indexes below 0 or from count upwards are ignored, neither clamped nor taken as clearing the
    // highlight, so row 2 stays.
    for (std::int64_t outside : {std::int64_t(-1), count, count + 5}) {
        window->highlightSuggestion(outside);
        EXPECT_EQ(window->highlightedSuggestionIndex(), 2) << outside;
    }
}

} // namespace
} // namespace tavrin
