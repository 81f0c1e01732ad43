/*
 * Drives the window's view model through its commands for panels, sidebar, zen mode, theme,
 * settings sections and shortcuts, and reads the outcome back as window state, status text, focus
 * target and number of session saves. A test puts the window in a known state, notes the save
 * count and sometimes the focus generation, gives the command and compares. The order matters:
 * set-up commands such as toggling the sidebar save too, so the count is taken after them. Tables
 * run their rows on one window, so a row starts from what the row before it left behind.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Holds the one window a test works on. The harness stands for the model through its arrow
// operator, while its fakes (session store, shortcut service, terminal sessions) are reached with
// a dot.
class BrowserViewModelPanelsTests : public ::testing::Test {
protected:
    // The session is persisted so that the save count has something to count. The panels, layout
    // and shortcuts tested here are run without a library.
    WindowHarness window{{.withLibrary = false, .persistsSession = true}};
    // A running total since the window was made. Tests compare it with an earlier reading, as in
    // before + 1, and do not expect a fixed total.
    int saves() const { return window.sessionStore->saveCount; }
};

} // namespace

// --- Panels

TEST_F(BrowserViewModelPanelsTests, OpeningAPanelTable)
{
    // A row names the panel asked for and the panel that ends up shown, which differ for the
    // settings pages: asking for passwords shows settings with the passwords section. An empty
    // section means that the selected section stays as it was.
    struct Case {
        BrowserPanel panel;
        BrowserPanel shown;
        std::optional<BrowserSettingsSection> section;
        std::string status;
    };
    const std::vector<Case> cases{
        {BrowserPanel::bookmarks, BrowserPanel::bookmarks, std::nullopt, "Bookmarks"},
        {BrowserPanel::settings, BrowserPanel::settings, BrowserSettingsSection::general,
         "Settings"},
        {BrowserPanel::passwords, BrowserPanel::settings, BrowserSettingsSection::passwords,
         "Settings"},
        {BrowserPanel::downloads, BrowserPanel::settings, BrowserSettingsSection::downloads,
         "Settings"},
        {BrowserPanel::permissions, BrowserPanel::settings, BrowserSettingsSection::permissions,
         "Settings"},
        {BrowserPanel::adblock, BrowserPanel::settings, BrowserSettingsSection::adblock,
         "Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.panel)));
        // Shortcuts is a section that no row expects to be opened, so a section left alone can be
        // told from one that was set. Selecting it also shows the sidebar, which makes the toggle
        // on the next line a collapse in every round.
        window->selectSettingsSection(BrowserSettingsSection::shortcuts);
        window->toggleLeftSidebar();
        ASSERT_TRUE(window->windowState().isLeftSidebarCollapsed);
        window->applyFocusTarget(BrowserFocusTarget::commandPalette());
        ASSERT_TRUE(window->isCommandPalettePresented());
        // Read after the set-up, because collapsing the sidebar is saved by itself and would
        // otherwise be counted against openPanel.
        const int before = saves();

        window->openPanel(c.panel);

        EXPECT_EQ(window->activePanel(), c.shown);
        // For bookmarks the section is empty, so value_or expects the shortcuts chosen above; for
        // downloads it expects downloads.
        EXPECT_EQ(window->selectedSettingsSection(),
                  c.section.value_or(BrowserSettingsSection::shortcuts));
        EXPECT_EQ(window->statusMessage(), c.status);
        EXPECT_FALSE(window->windowState().isLeftSidebarCollapsed);
        EXPECT_FALSE(window->isCommandPalettePresented()) << "the palette closes";
        EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::panel(c.shown));
        EXPECT_EQ(saves(), before) << "only the terminal saves";
        EXPECT_FALSE(window->visibleRightPanel());
    }
}

TEST_F(BrowserViewModelPanelsTests, OpeningTheTerminalMakesOneTabShowsThePanelAndSavesTwice)
{
    window->closeTerminalPanel();
    const int before = saves();

    window->openPanel(BrowserPanel::terminal);

    EXPECT_EQ(window->terminalTabs().size(), 1u);
    EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);
    EXPECT_EQ(window->statusMessage(), "Terminal");
    EXPECT_EQ(window->activePanel(), std::nullopt);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::panel(BrowserPanel::terminal));
    EXPECT_EQ(saves(), before + 2) << "the new tab's save and the panel's";

    window->openPanel(BrowserPanel::terminal);
    EXPECT_EQ(window->terminalTabs().size(), 1u) << "an existing tab is reused";
}

TEST_F(BrowserViewModelPanelsTests, TogglingTheRightPanelShowsAndHidesTheTerminal)
{
    window->toggleRightPanel();
    EXPECT_EQ(window->statusMessage(), "Terminal");
    EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);
    const auto tabs = window->terminalTabs();
    // Gives the fake a session for this tab, so that there is one that hiding could end. With no
    // session the empty list of terminated ones below would prove little.
    window.terminalSessions->sessions = {tabs.at(0).id};
    const int before = saves();

    window->toggleRightPanel();

    EXPECT_EQ(window->statusMessage(), "Terminal hidden");
    EXPECT_EQ(window->visibleRightPanel(), std::nullopt);
    EXPECT_TRUE(window->windowState().isRightPanelCollapsed);
    EXPECT_EQ(window->terminalTabs(), tabs);
    EXPECT_TRUE(window.terminalSessions->terminated.empty()) << "hiding ends no shell";
    EXPECT_EQ(saves(), before + 1);
}

TEST_F(BrowserViewModelPanelsTests, ClosingAPanelGivesThePageFocusBackAndLeavesTheRightPanel)
{
    window->openPanel(BrowserPanel::terminal);
    window->openPanel(BrowserPanel::passwords);
    // The generation grows with a request to put the focus back. Comparing it shows that closing
    // made a new request, which the focus target alone could not tell from one made earlier.
    const auto generation = window->focusRestorationRequest().generation;

    window->closePanel();

    EXPECT_EQ(window->activePanel(), std::nullopt);
    EXPECT_EQ(window->revealedPassword(), std::nullopt);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
    EXPECT_GT(window->focusRestorationRequest().generation, generation);
    EXPECT_EQ(window->activeRightPanel(), BrowserPanel::terminal) << "the right panel stays";
}

// --- Layout

TEST_F(BrowserViewModelPanelsTests, TheLeftSidebarToggles)
{
    const int before = saves();
    window->toggleLeftSidebar();
    EXPECT_EQ(window->statusMessage(), "Sidebar hidden");
    EXPECT_TRUE(window->windowState().isLeftSidebarCollapsed);
    window->toggleLeftSidebar();
    EXPECT_EQ(window->statusMessage(), "Sidebar shown");
    EXPECT_FALSE(window->windowState().isLeftSidebarCollapsed);
    EXPECT_EQ(saves(), before + 2);
}

TEST_F(BrowserViewModelPanelsTests, WidthsAreClampedAndEachIsSaved)
{
    // The stored width is the asked one held within a range: 220 to 420 for the left sidebar, 300
    // to 1400 for the right panel. So 100 becomes 220 on the left but 300 on the right, 500
    // becomes 420, and 640 on the right passes unchanged.
    struct Case {
        bool left;
        double width;
        double stored;
    };
    const std::vector<Case> cases{
        {true, 100, 220},    {true, 500, 420},  {true, 300, 300},
        {false, 2000, 1400}, {false, 100, 300}, {false, 640, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const int before = saves();
        // Sets the status to "Layout" without saving, so the check at the end of the round shows
        // that a change of width leaves the status text alone.
        window->selectSettingsSection(BrowserSettingsSection::layout);
        if (c.left) {
            window->setLeftSidebarWidth(c.width);
            EXPECT_EQ(window->windowState().leftSidebarWidth, c.stored);
        } else {
            window->setRightPanelWidth(c.width);
            EXPECT_EQ(window->windowState().rightPanelWidth, c.stored);
        }
        EXPECT_EQ(saves(), before + 1);
        EXPECT_EQ(window->statusMessage(), "Layout");
    }
}

TEST_F(BrowserViewModelPanelsTests, TabPlacementTable)
{
    // The toggles flag picks the way to the new placement: the toggle command, or setting it by
    // name. Both have to end in the same placement, status and single save.
    struct Case {
        BrowserTabPlacement from;
        bool toggles;
        BrowserTabPlacement to;
        std::string status;
    };
    const std::vector<Case> cases{
        {BrowserTabPlacement::vertical, false, BrowserTabPlacement::top, "Tabs: top"},
        {BrowserTabPlacement::top, false, BrowserTabPlacement::vertical, "Tabs: sidebar"},
        {BrowserTabPlacement::top, true, BrowserTabPlacement::vertical, "Tabs: sidebar"},
        {BrowserTabPlacement::vertical, true, BrowserTabPlacement::top, "Tabs: top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + (c.toggles ? " by toggling" : ""));
        window->setTabPlacement(c.from);
        // Putting the window in the starting placement may or may not save: the first row ends at
        // top, so the second row's start at top changes nothing, while the third row has to move
        // from vertical back to top. Counting from here makes the expected difference one in both
        // cases.
        const int before = saves();
        if (c.toggles) {
            window->toggleTabPlacement();
        } else {
            window->setTabPlacement(c.to);
        }
        EXPECT_EQ(window->windowState().tabPlacement, c.to);
        EXPECT_EQ(window->statusMessage(), c.status);
        EXPECT_EQ(saves(), before + 1);
    }
}

TEST_F(BrowserViewModelPanelsTests, TheCurrentPlacementChangesNothing)
{
    window->selectSettingsSection(BrowserSettingsSection::layout);
    const int before = saves();
    // Counts the model's change notices. A placement set to its present value must not save and
    // must not make the views draw again either.
    const int changes = window.changeCount;
    window->setTabPlacement(window->windowState().tabPlacement);
    EXPECT_EQ(window->statusMessage(), "Layout");
    EXPECT_EQ(saves(), before);
    EXPECT_EQ(window.changeCount, changes);
}

TEST_F(BrowserViewModelPanelsTests, ZenModeTwiceIsStandardAgainAndSavesTwice)
{
    window->selectSettingsSection(BrowserSettingsSection::layout);
    const int before = saves();
    window->toggleZenMode();
    EXPECT_EQ(window->windowState().viewMode, ViewMode::zen);
    window->toggleZenMode();
    EXPECT_EQ(window->windowState().viewMode, ViewMode::standard);
    EXPECT_EQ(saves(), before + 2);
    EXPECT_EQ(window->statusMessage(), "Layout") << "zen mode sets no status";
}

// Zen shows only the pages: whatever shows a panel or a terminal leaves it, so what takes
// the keyboard is in sight.
TEST_F(BrowserViewModelPanelsTests, ShowingAPanelOrATerminalInZenLeavesZen)
{
    // A row holds a call on the model, so that quite different commands can share one set-up and
    // one set of checks.
    struct Case {
        const char* name;
        std::function<void(BrowserViewModel&)> show;
    };
    const std::vector<Case> cases{
        {"open terminal", [](BrowserViewModel& m) { m.openPanel(BrowserPanel::terminal); }},
        {"new terminal", [](BrowserViewModel& m) { m.createTerminalTab(); }},
        {"next terminal", [](BrowserViewModel& m) { m.focusAdjacentTerminalTab(1); }},
        {"a terminal tab by id",
         [](BrowserViewModel& m) { m.focusTerminalTab(m.terminalTabs().front().id); }},
        {"right panel toggle", [](BrowserViewModel& m) { m.toggleRightPanel(); }},
        {"bookmarks", [](BrowserViewModel& m) { m.openPanel(BrowserPanel::bookmarks); }},
        {"downloads", [](BrowserViewModel& m) { m.openPanel(BrowserPanel::downloads); }},
        {"passwords", [](BrowserViewModel& m) { m.openPanel(BrowserPanel::passwords); }},
        {"a settings section",
         [](BrowserViewModel& m) { m.selectSettingsSection(BrowserSettingsSection::shortcuts); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row that focuses a terminal by id takes the front of the tab list, which must not be
        // empty. Both panels are then closed, so that a panel seen after the command was shown by
        // that command.
        window->createTerminalTab();
        window->closeTerminalPanel();
        window->closePanel();
        window->toggleZenMode();
        ASSERT_EQ(window->windowState().viewMode, ViewMode::zen);
        const int before = saves();

        c.show(*window);

        EXPECT_EQ(window->windowState().viewMode, ViewMode::standard);
        // Either side will do: bookmarks and the settings pages come up in the sidebar, terminals
        // in the right panel.
        EXPECT_TRUE(window->activePanel() || window->visibleRightPanel());
        // More than before, with no exact number, because the commands differ: opening the
        // terminal for the first time saves twice, for instance, and others add the save for
        // leaving zen.
        EXPECT_GT(saves(), before) << "the layout left zen is saved";
    }
}

TEST_F(BrowserViewModelPanelsTests, EnteringZenGivesTheKeyboardToThePage)
{
    // A sidebar panel closes: zen would hide it with its field still taking keys.
    window->openPanel(BrowserPanel::downloads);
    window->toggleZenMode();
    EXPECT_EQ(window->activePanel(), std::nullopt);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
    window->toggleZenMode();

    // The terminal stays open for after zen; the keyboard leaves it for the page.
    window->openPanel(BrowserPanel::terminal);
    // Puts the keyboard in the terminal first, so that entering zen has something to take away.
    // The page then has to be the focus target while the right panel stays active.
    window->setTerminalHasKeyboardFocus(true);
    const auto generation = window->focusRestorationRequest().generation;
    window->toggleZenMode();
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
    EXPECT_GT(window->focusRestorationRequest().generation, generation);
    EXPECT_EQ(window->activeRightPanel(), BrowserPanel::terminal);
    EXPECT_EQ(window->terminalTabs().size(), 1u);
}

TEST_F(BrowserViewModelPanelsTests, CollapsingTheSidebarClosesItsPanelAndGivesThePageTheKeyboard)
{
    // Opens the settings panel in the sidebar, which gives the collapse a panel to close and a
    // focus to hand back.
    window->selectSettingsSection(BrowserSettingsSection::shortcuts);
    const auto generation = window->focusRestorationRequest().generation;
    window->toggleLeftSidebar();
    EXPECT_TRUE(window->windowState().isLeftSidebarCollapsed);
    EXPECT_EQ(window->statusMessage(), "Sidebar hidden");
    EXPECT_EQ(window->activePanel(), std::nullopt);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
    EXPECT_GT(window->focusRestorationRequest().generation, generation);
    EXPECT_FALSE(window->hasTextInputFocusForShortcuts());
}

// --- Theme and settings

TEST_F(BrowserViewModelPanelsTests, ThemeTable)
{
    // The id is stored just as given, also when no theme has it, and the fallback happens on
    // reading: "no-such-theme" stays in the state while the active theme is dark.
    struct Case {
        std::string id;
        std::string status;
        std::string activeID;
    };
    // The order of rows counts. The unknown id follows light, so ending at dark shows a real
    // fallback and not the earlier theme left in place.
    const std::vector<Case> cases{
        {"light", "Theme: Light", "light"},
        {"no-such-theme", "Theme: Dark", "dark"},
        {"dark", "Theme: Dark", "dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int before = saves();
        window->changeTheme(c.id);
        EXPECT_EQ(window->windowState().activeThemeID, c.id) << "stored as given";
        EXPECT_EQ(window->statusMessage(), c.status);
        EXPECT_EQ(window->activeTheme().id, c.activeID);
        EXPECT_EQ(saves(), before + 1);
    }
}

TEST_F(BrowserViewModelPanelsTests, SelectingASectionOpensSettingsOnACollapsedSidebarWithoutSaving)
{
    window->toggleLeftSidebar();
    window->applyFocusTarget(BrowserFocusTarget::commandPalette());
    // Taken after the sidebar was collapsed, which saves. Selecting a section shows the sidebar
    // again, and that must not add a save.
    const int before = saves();

    window->selectSettingsSection(BrowserSettingsSection::shortcuts);

    EXPECT_EQ(window->selectedSettingsSection(), BrowserSettingsSection::shortcuts);
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
    EXPECT_FALSE(window->windowState().isLeftSidebarCollapsed);
    EXPECT_EQ(window->statusMessage(), "Shortcuts");
    EXPECT_TRUE(window->isCommandPalettePresented()) << "the palette is left alone";
    EXPECT_EQ(saves(), before);
}

// Checks the plain mapping function without a window. Bookmarks and the terminal have no settings
// section; the general settings panel maps to the general one.
TEST(BrowserSettingsSectionForPanel, OnlyTheSettingsPanelsMapToASection)
{
    const std::vector<std::pair<BrowserPanel, std::optional<BrowserSettingsSection>>> cases{
        {BrowserPanel::bookmarks, std::nullopt},
        {BrowserPanel::settings, BrowserSettingsSection::general},
        {BrowserPanel::passwords, BrowserSettingsSection::passwords},
        {BrowserPanel::downloads, BrowserSettingsSection::downloads},
        {BrowserPanel::permissions, BrowserSettingsSection::permissions},
        {BrowserPanel::adblock, BrowserSettingsSection::adblock},
        {BrowserPanel::terminal, std::nullopt},
    };
    for (const auto& [panel, section] : cases) {
        EXPECT_EQ(browserSettingsSection(panel), section) << rawValue(panel);
    }
}

// --- Shortcuts

TEST_F(BrowserViewModelPanelsTests, AnImportNamingAnUnknownShortcutChangesNothing)
{
    // Gives the service one override of its own beforehand. With an empty list, an import that
    // wrongly cleared everything would look the same as one that changed nothing.
    window.shortcutService->setBindingText("Ctrl+Shift+Y", "print");
    const auto before = window.shortcutService->overrides();

    window->importShortcuts(
        R"({"version": 1, "overrides": [{"id": "nope", "binding": {"key": "y", "modifiers": ["command"]}}]})");

    EXPECT_EQ(window->statusMessage(), "Unknown shortcut: nope");
    EXPECT_EQ(window.shortcutService->overrides(), before);
}

TEST_F(BrowserViewModelPanelsTests, ExportImportAndResetRoundTrip)
{
    window.shortcutService->setBindingText("Ctrl+Shift+Y", "print");
    const std::string exported = window->exportShortcutsJSON();
    ASSERT_FALSE(exported.empty());
    // Kept from before the reset, since the reset empties the service. The import then has to
    // rebuild exactly these overrides from the exported text alone.
    const auto overrides = window.shortcutService->overrides();

    window->resetAllShortcuts();
    EXPECT_EQ(window->statusMessage(), "Shortcuts reset");
    EXPECT_TRUE(window.shortcutService->overrides().empty());

    window->importShortcuts(exported);
    EXPECT_EQ(window->statusMessage(), "Shortcuts imported");
    EXPECT_EQ(window.shortcutService->overrides(), overrides);

    window->importShortcuts("not json");
    // The wording of the failure is left open; what counts is that it is not reported as a success
    // and that the overrides imported before are still there.
    EXPECT_NE(window->statusMessage(), "Shortcuts imported");
    EXPECT_EQ(window.shortcutService->overrides(), overrides);
}
