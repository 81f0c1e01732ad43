/*
 * Puts the browser's root view into real GTK windows and checks what ends up on screen: positions,
 * mapped widgets, style classes, scroll offsets and the effect of real mouse and key input. A test
 * usually builds a WindowHarness, presents a root over its model, changes the model, and lets the
 * main loop run before it measures, because layout and many updates happen on later turns. The
 * window and root belong to the fixture, so a test that presents several times closes and drops
 * the window before the next round. Tests that send input through xdotool return early unless they
 * have a display of their own.
 */
#include "Interface/Window/BrowserRootView.hpp"

#include "Interface/Tabs/VerticalTabsPanel.hpp"
#include "Interface/Window/BrowserNavBar.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

class BrowserRootViewGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds = 0.2)
    {
        // The condition never holds, so the loop runs for the whole time given and handles
        // whatever layout and drawing is due.
        MainQueue::runUntil([] { return false; }, seconds);
    }

    // Presents a root for the harness's model and waits for its first layout. The root is read
    // only after presentRoot has set it, and widgets have no useful size before the settle.
    BrowserRootView& present(WindowHarness& harness, int width, int height)
    {
        presentRoot(harness, width, height, true);
        settle();
        return *root;
    }

    // Finds a widget below the root by its style class. When there is none it records a failure
    // and returns the root, so the caller still has a valid reference and the test goes on to its
    // other checks.
    Gtk::Widget& byClass(std::string_view name)
    {
        Gtk::Widget* found = testing::findByClass(*root, name);
        EXPECT_NE(found, nullptr) << name;
        return found ? *found : *root;
    }
};

TEST_F(BrowserRootViewGuiTests, WindowNeverShrinksBelowTheMinimumContentSize)
{
    WindowHarness harness;
    // Asks for less than the minimum in both directions, so each bound below is really put to the
    // test.
    present(harness, 600, 400);
    EXPECT_GE(root->get_width(), 980);
    EXPECT_GE(root->get_height(), 640);
    EXPECT_TRUE(window->has_css_class("tavrin-window"));
}

TEST_F(BrowserRootViewGuiTests, PillFollowsTheNavigationBarLayout)
{
    // A bar as wide as the window (sidebar collapsed), and one 900 points wide beside the
    // sidebar.
    for (const bool collapsesSidebar : {true, false}) {
        // With the sidebar shown, 1180 less its 280 leaves the 900 for the bar. The sidebar is
        // collapsed before the window is presented, so there is no animation to wait for.
        WindowHarness harness;
        if (collapsesSidebar) {
            harness->toggleLeftSidebar();
        }
        present(harness, collapsesSidebar ? 1280 : 1180, 760);
        BrowserNavBar& bar = root->shell().navBar();
        const double barWidth = bar.get_width();
        EXPECT_EQ(barWidth, collapsesSidebar ? root->get_width() : root->get_width() - 280);
        const auto controls = root->shell().nativeWindowControls();
        // Resolved again from the widths measured on screen, so the pill is held to the layout
        // rule for the same input and not to fixed numbers.
        const WindowChromeLayout layout =
            WindowChromeLayout::resolve(barWidth, collapsesSidebar, true, controls);
        const Bounds actions = testing::boundsIn(byClass("toolbar-actions"), bar).value();
        const AddressPillPlacement placement = layout.addressPillPlacement(barWidth, actions.width);
        const Bounds pill = testing::boundsIn(bar.addressPill().widget(), bar).value();
        EXPECT_NEAR(pill.x, placement.x, 1) << barWidth;
        EXPECT_NEAR(pill.width, placement.width, 1) << barWidth;
        if (collapsesSidebar) {
            // The pill is only part of the centred cluster, so its own middle lies 17 to the right
            // of the bar's: at a width of 1280 that is 657, not 640.
            EXPECT_NEAR(pill.x + pill.width / 2 - 17, barWidth / 2, 1) << "the cluster is centred";
            // The width is 46 percent of the bar, held between 390 and 600. For 1280 that gives
            // 588.8, just inside the upper limit.
            EXPECT_NEAR(pill.width, std::min(std::max(0.46 * barWidth, 390.0), 600.0), 1);
        } else {
            // Centred, it would run under the ad-block switch: it moves left instead.
            EXPECT_LE(pill.maxX(), actions.x - layout.itemSpacing + 0.5);
        }

        // The palette's anchor is the pill, in the root's coordinates.
        const auto anchor = root->commandPaletteToolbarAnchor();
        ASSERT_TRUE(anchor.has_value());
        // The pill was measured against the bar above; here it is measured against the root, since
        // the anchor is given in the root's coordinates.
        EXPECT_NEAR(anchor->x, bounds(bar.addressPill().widget()).x, 0.5);
        EXPECT_GE(anchor->height, 28);
        // The window goes while its harness is still alive, as the root works on the harness's
        // model. The short settle lets the closing finish before the next window comes.
        window->close();
        window.reset();
        settle(0.05);
    }
}

TEST_F(BrowserRootViewGuiTests, ZenShowsOnlyTheContentInsetAndHidesEveryControl)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    auto anchor = root->commandPaletteToolbarAnchor();
    ASSERT_TRUE(anchor.has_value());
    EXPECT_TRUE(byClass("browser-nav-bar").get_mapped());
    // This reads only the flag a parent sets on its child, whereas get_mapped also needs the
    // widget itself to be visible and its ancestors mapped.
    EXPECT_TRUE(byClass("window-controls-end").get_child_visible());

    harness->toggleZenMode();
    // The animation is brought to its end first; bounds taken halfway through it would be passing
    // values.
    root->shell().finishAnimations();
    settle();
    for (const char* chrome :
         {"browser-nav-bar", "browser-sidebar", "left-panel-toggle", "right-panel-toggle",
          "window-controls-start", "window-controls-end", "panel-resize-hit-area"}) {
        // The controls are hidden, not removed: byClass has to find each of them still, or it
        // records a failure.
        EXPECT_FALSE(byClass(chrome).get_mapped()) << chrome;
    }
    // The window's own classes follow on a later turn of the main loop.
    EXPECT_TRUE(MainQueue::runUntil([&] { return window->has_css_class("zen"); }, 5));
    const Bounds content = bounds(byClass("browser-content"));
    // Left and top are measured from the root's origin, right and bottom from its far edges, so
    // the content must fill all that the inset leaves.
    EXPECT_EQ(content.x, BrowserWindowShell::zenInset);
    EXPECT_EQ(content.y, BrowserWindowShell::zenInset);
    EXPECT_EQ(content.maxX(), root->get_width() - BrowserWindowShell::zenInset);
    EXPECT_EQ(content.maxY(), root->get_height() - BrowserWindowShell::zenInset);
    EXPECT_FALSE(root->commandPaletteToolbarAnchor().has_value()) << "no anchor in zen";

    // The same switch has to bring everything back, including the window's class, which again
    // follows later.
    harness->toggleZenMode();
    root->shell().finishAnimations();
    settle();
    EXPECT_TRUE(byClass("browser-nav-bar").get_mapped());
    EXPECT_TRUE(MainQueue::runUntil([&] { return !window->has_css_class("zen"); }, 5));
}

TEST_F(BrowserRootViewGuiTests, SidebarCollapsesAndItsToggleSaysSo)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    // The reference is kept over the collapse, so the new tooltip has to appear on the same
    // widget.
    Gtk::Widget& toggle = byClass("left-panel-toggle");
    EXPECT_EQ(toggle.get_tooltip_text(), "Hide Sidebar");
    EXPECT_EQ(bounds(byClass("browser-workspace")).x, 280);

    harness->toggleLeftSidebar();
    root->shell().finishAnimations();
    settle();
    EXPECT_EQ(toggle.get_tooltip_text(), "Show Sidebar");
    // The workspace takes over the sidebar's 280 points: it starts at 0 and is as wide as the
    // root.
    EXPECT_EQ(bounds(byClass("browser-workspace")).x, 0);
    EXPECT_EQ(bounds(byClass("browser-workspace")).width, root->get_width());
    // The bar now keeps room for the toggle and window buttons at its leading end.
    ASSERT_TRUE(root->shell().navBar().layout().has_value());
    EXPECT_GE(root->shell().navBar().layout()->leadingInset, 132);
}

TEST_F(BrowserRootViewGuiTests, WindowControlsTogglesAndBarButtonsNeverOverlap)
{
    auto settings = Gtk::Settings::get_default();
    // GTK keeps this setting for the whole display, so it outlives a single window; the value
    // found here is written back after the loops.
    const Glib::ustring original = settings->property_gtk_decoration_layout().get_value();
    // Names before the colon are placed at the start of the title bar, names after it at the end,
    // so the two values cover buttons on either side.
    for (const char* layout : {":minimize,maximize,close", "close,minimize,maximize:"}) {
        settings->property_gtk_decoration_layout() = layout;
        for (const int width : {980, 1180, 1280}) {
            // Collapsed (0), the default sidebar and the widest one.
            for (const double sidebar : {0.0, 280.0, 420.0}) {
                // A width of 0 stands for the collapsed sidebar and is never passed to the model
                // as a width.
                const bool collapsed = sidebar == 0;
                WindowHarness harness;
                if (collapsed) {
                    harness->toggleLeftSidebar();
                } else {
                    harness->setLeftSidebarWidth(sidebar);
                }
                present(harness, width, 760);
                std::vector<std::pair<std::string, Bounds>> placed;
                for (const char* name :
                     {"window-controls-start", "window-controls-end", "left-panel-toggle",
                      "right-panel-toggle", "tab-layout-menu", "navigation-controls",
                      "toolbar-actions", "address-pill"}) {
                    Gtk::Widget& widget = byClass(name);
                    // The side without window buttons and the menu of a collapsed sidebar take up
                    // no room, so they cannot overlap anything. The count below keeps the test
                    // from passing with too little left to compare.
                    if (!widget.get_mapped() || widget.get_width() == 0) {
                        continue;
                    }
                    placed.emplace_back(name, bounds(widget));
                }
                // Gathered only for the failure message, to show which widgets were counted.
                std::string names;
                for (const auto& [name, ignored] : placed) {
                    names += name + " ";
                }
                // The buttons on the desktop's side, both toggles, the bar's two ends and
                // the pill; the tab-layout menu while the sidebar shows.
                EXPECT_GE(placed.size(), collapsed ? 6u : 7u) << layout << " " << names;
                // Starting j after i compares each pair once and no widget with itself; seven
                // widgets make 21 pairs.
                for (std::size_t i = 0; i < placed.size(); ++i) {
                    for (std::size_t j = i + 1; j < placed.size(); ++j) {
                        EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                            << layout << " at " << width << " sidebar " << sidebar << ": "
                            << placed[i].first << " and " << placed[j].first;
                    }
                }
                // The pill is where the bar's layout puts it.
                BrowserNavBar& bar = root->shell().navBar();
                ASSERT_TRUE(bar.layout().has_value());
                const Bounds actions = testing::boundsIn(byClass("toolbar-actions"), bar).value();
                // This uses the layout the bar itself holds, while the pill test above resolves
                // one afresh.
                const AddressPillPlacement expected =
                    bar.layout()->addressPillPlacement(bar.get_width(), actions.width);
                const Bounds pill = testing::boundsIn(bar.addressPill().widget(), bar).value();
                EXPECT_NEAR(pill.x, expected.x, 1) << layout << " at " << width;
                EXPECT_NEAR(pill.width, expected.width, 1) << layout << " at " << width;
                window->close();
                window.reset();
                settle(0.05);
            }
        }
    }
    settings->property_gtk_decoration_layout() = original;
}

TEST_F(BrowserRootViewGuiTests, SettingsPickerKeepsItsScrollOverAThemeChange)
{
    WindowHarness harness;
    harness->selectSettingsSection(BrowserSettingsSection::general);
    present(harness, 1180, 760);
    // Looks the picker up at each call, because a theme change replaces the widget and a kept
    // pointer would go stale.
    const auto picker = [&]() -> Gtk::ScrolledWindow* {
        return dynamic_cast<Gtk::ScrolledWindow*>(
            testing::findByClass(*root, "settings-section-picker"));
    };
    ASSERT_NE(picker(), nullptr);
    Gtk::ScrolledWindow* before = picker();
    auto adjustment = before->get_hadjustment();
    // An adjustment clamps its value to upper less page size, so 90 would be cut short before the
    // picker has been laid out with more than that to scroll.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return adjustment->get_upper() - adjustment->get_page_size() > 100; }, 5));
    adjustment->set_value(90);

    // The first change goes to the theme not in use and the second goes back, so both rounds are
    // real changes: from dark, it is light and then dark.
    const bool startsDark = harness->activeTheme().id == "dark";
    for (const char* theme : {startsDark ? "light" : "dark", startsDark ? "dark" : "light"}) {
        harness->changeTheme(theme);
        // The old pointer is only compared, not followed, as its widget may be gone by now.
        ASSERT_TRUE(MainQueue::runUntil([&] { return picker() && picker() != before; }, 5))
            << "a new theme builds the panel again";
        before = picker();
        // The new picker can take its offset a few turns after it is built, so the value is waited
        // for; half a point of difference is allowed.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return std::abs(picker()->get_hadjustment()->get_value() - 90) < 0.5; }, 5))
            << theme << ": " << picker()->get_hadjustment()->get_value();
    }
}

// A shortcut or command that opens a settings section far along the picker (from the
// panel showing another section, or from no panel at all) brings its button into view.
TEST_F(BrowserRootViewGuiTests, SettingsPickerShowsTheSectionAShortcutOrCommandOpens)
{
    // One way to open a section. With fromGeneral the panel already shows General when `open`
    // runs, so an existing picker has to scroll; without it the test selects no section
    // beforehand.
    struct Case {
        const char* name;
        bool fromGeneral;
        std::function<void(BrowserViewModel&)> open;
        BrowserSettingsSection section;
    };
    const std::vector<Case> cases{
        {"Open Downloads", false, [](BrowserViewModel& m) { m.execute(BrowserCommandID::openDownloads); },
         BrowserSettingsSection::downloads},
        {"Open Site Permissions", false,
         [](BrowserViewModel& m) { m.execute(BrowserCommandID::openPermissions); },
         BrowserSettingsSection::permissions},
        {"Open AdBlock over General", true,
         [](BrowserViewModel& m) { m.execute(BrowserCommandID::openAdBlock); },
         BrowserSettingsSection::adblock},
        {"passwords over General", true,
         [](BrowserViewModel& m) { m.openPanel(BrowserPanel::passwords); },
         BrowserSettingsSection::passwords},
        {"the shortcuts section", false,
         [](BrowserViewModel& m) { m.selectSettingsSection(BrowserSettingsSection::shortcuts); },
         BrowserSettingsSection::shortcuts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness harness;
        if (c.fromGeneral) {
            harness->selectSettingsSection(BrowserSettingsSection::general);
        }
        present(harness, 1180, 760);
        // Runs after the window is presented, so the section has to come into view in a window
        // already on screen.
        c.open(*harness);
        Gtk::Widget* button = nullptr;
        Gtk::Widget* picker = nullptr;
        std::string where;
        const bool shown = harness.settleUntil(
            [&] {
                // Both widgets are looked up again on each try, since opening a section can build
                // the panel anew.
                picker = testing::findByClass(*root, "settings-section-picker");
                button = testing::findByClass(*root, "settings-section-" +
                                                         std::string(rawValue(c.section)));
                if (!picker || !button || !button->get_mapped()) {
                    return false;
                }
                const auto area = testing::boundsIn(*picker, *root);
                const auto place = testing::boundsIn(*button, *root);
                // No bounds or no width means the button has not been laid out yet, so this try
                // says nothing about its place.
                if (!area || !place || place->width <= 0) {
                    return false;
                }
                where = std::to_string(int(place->x)) + "..." + std::to_string(int(place->maxX())) +
                        " in " + std::to_string(int(area->x)) + "..." +
                        std::to_string(int(area->maxX()));
                // The whole button has to lie within the picker, give or take half a point: in a
                // picker from 0 to 280, a right edge at 280.4 passes and one at 281 does not.
                return place->x >= area->x - 0.5 && place->maxX() <= area->maxX() + 0.5;
            },
            5);
        EXPECT_TRUE(shown) << where;
        EXPECT_EQ(harness->selectedSettingsSection(), c.section);
        window->close();
        window.reset();
        settle(0.05);
    }
}

TEST_F(BrowserRootViewGuiTests, ElementFullscreenHidesTheShellAndEveryLayer)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    auto* palette = Gtk::make_managed<Gtk::Label>("palette");
    auto* badge = Gtk::make_managed<Gtk::Label>("badge");
    // A label fills its space by default and could then be as wide as the root; centred, it takes
    // only its own width, which the check further down relies on.
    palette->set_halign(Gtk::Align::CENTER);
    palette->set_valign(Gtk::Align::START);
    root->setLayer(BrowserRootLayer::commandPalette, palette);
    root->setLayer(BrowserRootLayer::zenBadge, badge);
    settle();
    // Front to back: the palette is the last child drawn.
    EXPECT_EQ(root->get_last_child(), palette);
    EXPECT_TRUE(palette->get_mapped());
    EXPECT_LT(bounds(*palette).width, root->get_width()) << "a layer keeps its own alignment";

    const UUID tabID = harness.focusedTab().id;
    // Calls the model as a tab controller would, so no page has to go fullscreen for the test.
    harness->tabControllerDidChangeElementFullscreen(tabID, true);
    settle();
    EXPECT_TRUE(root->showsElementFullscreen());
    // Unmapped but still held by the root: the same two labels are used again after the fullscreen
    // ends.
    EXPECT_FALSE(palette->get_mapped());
    EXPECT_FALSE(badge->get_mapped());
    EXPECT_FALSE(root->shell().get_mapped());

    harness->tabControllerDidChangeElementFullscreen(tabID, false);
    settle();
    EXPECT_FALSE(root->showsElementFullscreen());
    EXPECT_TRUE(palette->get_mapped());
    EXPECT_TRUE(root->shell().get_mapped());
}

TEST_F(BrowserRootViewGuiTests, TabListShowsEveryPaneAndSelectsOneRow)
{
    // Two groups of three tabs each, hence two captions and six rows.
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 3)});
    present(harness, 1180, 760);
    settle();
    const auto captions = testing::findAllByClass(*root, "split-caption");
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(captions[0])->get_text(), "Split 1");
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(captions[1])->get_text(), "Split 2");
    const auto rows = testing::findAllByClass(*root, "vertical-tab-row");
    ASSERT_EQ(rows.size(), 6u);
    // Counting over all rows catches a second selection in the unfocused pane, which has an active
    // tab too.
    int selected = 0;
    for (Gtk::Widget* row : rows) {
        selected += row->has_css_class("selected") ? 1 : 0;
    }
    EXPECT_EQ(selected, 1) << "only the focused pane's active tab";
    EXPECT_TRUE(rows[0]->has_css_class("selected"));
}

// A long list builds the parts of the rows it shows (and a screenful around them), not of
// every tab; scrolling to the end builds the rows that come into view.
TEST_F(BrowserRootViewGuiTests, ALongTabListBuildsOnlyTheRowsInView)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 300)});
    present(harness, 1180, 760);
    settle();
    const auto rows = testing::findAllByClass(*root, "vertical-tab-row");
    // Every tab has its row widget from the start; what is built late is the content of the row.
    ASSERT_EQ(rows.size(), 300u);
    // A row has its title label only once its parts are built, so the number of titles is the
    // number of built rows.
    const auto built = [&] { return testing::findAllByClass(*root, "tab-title").size(); };
    // Checked first, since an empty list would also pass the upper bound below.
    ASSERT_GT(built(), 0u);
    EXPECT_LT(built(), 100u) << "rows far below the shown part were built";
    // The last row must still be bare here, or finding its title after the scroll would prove
    // nothing.
    ASSERT_EQ(testing::findByClass(*rows.back(), "tab-title"), nullptr);

    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(
        rows.front()->get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
    ASSERT_NE(scroller, nullptr);
    const auto adjustment = scroller->get_vadjustment();
    // Upper less page size is the largest value an adjustment takes, which is the very end of the
    // list.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return testing::findByClass(*rows.back(), "tab-title") != nullptr; }, 10))
        << "the last row did not get its parts once scrolled into view";
    auto* title = dynamic_cast<Gtk::Label*>(testing::findByClass(*rows.back(), "tab-title"));
    ASSERT_NE(title, nullptr);
    // The parts must belong to the right tab, not merely exist: the label has to carry the last
    // tab's title.
    EXPECT_EQ(title->get_text().raw(), harness->windowState().groups[0].tabs.back().title);
}

// A shortcut pressed as soon as the window is active acts, though the main loop never
// gets to an idle turn (as on a busy machine that draws frame after frame): the root took
// the window's keys the moment it was put in the window.
TEST_F(BrowserRootViewGuiTests, AShortcutActsFromTheWindowsFirstKeysWithoutAnIdleTurn)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness;
    // Always ready, just above the idle priority: no idle source runs while it is there.
    struct IdleTurnsHeldBack {
        // In GLib a lower number goes first, so a source that is always ready at one below the
        // idle priority is chosen ahead of idle sources on every turn.
        guint source = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE - 1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
            nullptr, nullptr);
        // Runs on a failed assertion as well, which returns from the test early; a source left
        // behind would hold back idle work in later tests.
        ~IdleTurnsHeldBack() { g_source_remove(source); }
    } heldBack;
    // Built by hand because present() settles the main loop first, while here the keys should
    // follow as soon as the window is active.
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1100, 700);
    root = Gtk::make_managed<BrowserRootView>(harness.model);
    window->set_child(*root);
    ASSERT_TRUE(testing::presentAndWait(*window));
    // The X window exists only once the window has been presented, so its id is asked for after
    // that.
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 500 400"));
    // The window's shortcuts are taken only while it is the active window.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    // Makes sure that zen mode, when it is seen below, came from the shortcut.
    ASSERT_EQ(harness->windowState().viewMode, ViewMode::standard);

    ASSERT_TRUE(testing::xdotool("key ctrl+shift+s"));
    EXPECT_TRUE(harness.settleUntil(
        [&] { return harness->windowState().viewMode == ViewMode::zen; }, 30))
        << harness->statusMessage();
}

TEST_F(BrowserRootViewGuiTests, MiddleClickOnARowClosesItsTab)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 3)});
    present(harness, 1180, 760);
    settle();
    const auto rows = testing::findAllByClass(*root, "vertical-tab-row");
    ASSERT_EQ(rows.size(), 3u);
    // Taken before the click, because closing the tab moves the next one into its index.
    const UUID closing = harness->windowState().groups[0].tabs[1].id;
    // Measured against the window and not the root, as xdotool is given a position within the
    // window.
    const Bounds row = testing::boundsIn(*rows[1], *window).value();
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " " +
                                 std::to_string(int(row.x + row.width / 2)) + " " +
                                 std::to_string(int(row.y + row.height / 2))));
    // Gives GTK a chance to see the pointer over the row before the button goes down.
    settle(0.1);
    // Button 2 is the middle one in X.
    ASSERT_TRUE(testing::xdotool("click 2"));
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return harness->windowState().groups[0].tabs.size() == 2; }, 5));
    // A count of two would also fit if a neighbour had been closed; this makes sure it was the
    // clicked tab.
    EXPECT_FALSE(harness->windowState().groupIndexContaining(closing).has_value());
    settle();
    EXPECT_EQ(testing::findAllByClass(*root, "vertical-tab-row").size(), 2u);
}

TEST_F(BrowserRootViewGuiTests, DraggingTheSidebarEdgeResizesLiveAndStoresOnceAtTheEnd)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    // Session saving is switched on so that the store has something to count.
    WindowHarness harness({.persistsSession = true});
    present(harness, 1180, 760);
    ASSERT_EQ(harness->windowState().leftSidebarWidth, 280);
    // Opening the window may already have saved, so only the difference from here on is judged.
    const int savesBefore = harness.sessionStore->saveCount;
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    const Bounds strip = testing::boundsIn(byClass("panel-resize-hit-area"), *window).value();
    // Well below the top of the strip, and kept the same throughout so that the drag is purely
    // sideways.
    const int y = int(strip.y + 300);
    int x = int(strip.x + strip.width / 2);
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " " + std::to_string(x) + " " +
                                 std::to_string(y)));
    settle(0.1);
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    settle(0.1);
    // Five steps of 20 move the edge by 100, from 280 to 380. The pause after each lets the move
    // arrive as one of its own rather than merged with the next.
    for (int step = 0; step < 5; ++step) {
        x += 20;
        ASSERT_TRUE(testing::xdotool("mousemove " + target + " " + std::to_string(x) + " " +
                                     std::to_string(y)));
        settle(0.1);
    }
    // Live: the columns follow the pointer, nothing is stored yet.
    EXPECT_EQ(root->shell().currentLayout().leftWidth, 380);
    EXPECT_EQ(harness->windowState().leftSidebarWidth, 280);
    EXPECT_EQ(harness.sessionStore->saveCount, savesBefore);
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return harness->windowState().leftSidebarWidth == 380; }, 5));
    // Leaves time for a second save to show up, so the count below means exactly one and not one
    // so far.
    settle();
    EXPECT_EQ(harness.sessionStore->saveCount, savesBefore + 1);
    EXPECT_EQ(bounds(byClass("browser-workspace")).x, 380);
}

// Pictures for eyes: written only when TAVRIN_SCREENSHOT_DIR names a folder.
TEST_F(BrowserRootViewGuiTests, PicturesForEyes)
{
    const char* folder = std::getenv("TAVRIN_SCREENSHOT_DIR");
    if (!folder) {
        // Reported as skipped and not as passed, since nothing has been checked.
        GTEST_SKIP() << "TAVRIN_SCREENSHOT_DIR not set";
    }
    struct Shot {
        const char* name;
        const char* theme;
        bool zen;
    };
    for (const Shot& shot :
         {Shot{"window-dark.png", "dark", false}, Shot{"window-light.png", "light", false},
          Shot{"window-zen.png", "dark", true}}) {
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 3)});
        // Theme and zen are set before the window is presented, so the picture shows a window that
        // started that way and not one in the midst of a change.
        harness->changeTheme(shot.theme);
        if (shot.zen) {
            harness->toggleZenMode();
        }
        present(harness, 1180, 760);
        settle(0.3);
        testing::savePNG(testing::renderWidget(*root), std::filesystem::path(folder) / shot.name);
        window->close();
        window.reset();
        settle(0.05);
    }
}

} // namespace
} // namespace tavrin
