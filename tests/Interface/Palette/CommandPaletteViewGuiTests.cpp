#include "Interface/Palette/CommandPaletteView.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include <algorithm>
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

class CommandPaletteViewGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
        }
        settle(0.05);
    }

    static void settle(double seconds = 0.3) { MainQueue::runUntil([] { return false; }, seconds); }

    BrowserRootView& present(WindowHarness& harness, int width, int height)
    {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, height);
        root = Gtk::make_managed<BrowserRootView>(harness.model);
        window->set_child(*root);
        configureTavrinWindow(*window, harness->windowState().viewMode, harness->activeTheme());
        EXPECT_TRUE(testing::presentAndWait(*window));
        MainQueue::runUntil([&] { return root->get_width() >= minimumWindowContentWidth; }, 5);
        root->shell().finishAnimations();
        settle();
        return *root;
    }

    CommandPaletteView& layer()
    {
        auto* view = dynamic_cast<CommandPaletteView*>(root->layer(BrowserRootLayer::commandPalette));
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Opens the palette and waits for its fade-in to settle.
    void open(WindowHarness& harness, CommandPaletteMode mode)
    {
        harness->openCommandPalette(mode);
        MainQueue::runUntil([&] { return layer().surface().get_mapped(); }, 5);
        settle(0.35);
    }

    Bounds bounds(Gtk::Widget& widget, Gtk::Widget& in)
    {
        return testing::boundsIn(widget, in).value_or(Bounds{});
    }

    std::string target() { return "--window " + std::to_string(testing::xWindowID(*window)) + " "; }

    // Moves the pointer to a point of the window (in two steps, so the last is a real move).
    void pointTo(double x, double y)
    {
        ASSERT_TRUE(testing::xdotool("mousemove " + target() + std::to_string(int(x) + 1) + " " +
                                     std::to_string(int(y) + 1)));
        settle(0.1);
        ASSERT_TRUE(testing::xdotool("mousemove " + target() + std::to_string(int(x)) + " " +
                                     std::to_string(int(y))));
        settle(0.15);
    }

    // Presses a key; the window's commands run as posted tasks, run here for a harness
    // on the fake scheduler.
    void key(const std::string& name)
    {
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + name));
        settle(0.15);
        if (fakeScheduler) {
            fakeScheduler->settle();
            settle(0.1);
        }
    }

    WindowHarness* fakeScheduler = nullptr;

    std::unique_ptr<Gtk::Window> window;
    BrowserRootView* root = nullptr;
};

void expectPlacedBy(const Bounds& surface, const CommandPaletteLayout& expected)
{
    EXPECT_NEAR(surface.x, expected.x, 1);
    EXPECT_NEAR(surface.y, expected.y, 1);
    EXPECT_NEAR(surface.width, expected.width, 1);
    EXPECT_NEAR(surface.height, expected.height, 1);
}

TEST_F(CommandPaletteViewGuiTests, SurfaceStandsWhereTheLayoutPutsItOverThePillOrCentred)
{
    for (const bool zen : {false, true}) {
        SCOPED_TRACE(zen ? "zen: centred" : "over the pill");
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 3)});
        if (zen) {
            harness->toggleZenMode();
        }
        present(harness, 1180, 760);
        open(harness, CommandPaletteMode::search);
        const auto anchor = root->commandPaletteToolbarAnchor();
        ASSERT_EQ(anchor.has_value(), !zen);
        const auto expected = CommandPaletteLayout::resolve(
            root->get_width(), root->get_height(),
            static_cast<std::int64_t>(harness->suggestions().size()),
            static_cast<std::int64_t>(harness->suggestionSections().size()),
            harness->showsCommandPaletteQuickActions(),
            anchor ? std::optional<PaletteAnchorRect>(
                         PaletteAnchorRect{anchor->x, anchor->y, anchor->width, anchor->height})
                   : std::nullopt);
        expectPlacedBy(bounds(layer().surface(), *root), expected);
        if (zen) {
            EXPECT_NEAR(expected.width, std::clamp(root->get_width() * 0.52, 560.0, 760.0), 1e-9);
        } else {
            EXPECT_NEAR(expected.x, std::max(38.0, anchor->x), 1) << "at the pill's left edge";
        }
        // Drawn in the window itself, not a popup surface of its own.
        EXPECT_EQ(layer().surface().get_native(), window->get_native());
        window->close();
        window.reset();
        settle(0.05);
    }
}

TEST_F(CommandPaletteViewGuiTests, ANarrowLayerPlacesThePaletteByTheSameRuleAndFollowsResizes)
{
    // The window itself keeps a larger minimum: the layer alone, as narrow as a root can be.
    WindowHarness harness;
    const PaletteAnchorRect anchor{300, 6, 460, 28};
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(900, 700);
    auto* view = Gtk::make_managed<CommandPaletteView>(
        harness.model, [anchor] { return std::optional<PaletteAnchorRect>(anchor); });
    window->set_child(*view);
    ASSERT_TRUE(testing::presentAndWait(*window));
    harness->openCommandPalette(CommandPaletteMode::commands);
    MainQueue::runUntil([&] { return view->surface().get_mapped(); }, 5);
    settle(0.35);
    for (const int height : {700, 420}) {
        window->set_default_size(900, height);
        MainQueue::runUntil([&] { return view->get_height() == height; }, 5);
        settle();
        SCOPED_TRACE(height);
        const auto expected = CommandPaletteLayout::resolve(
            view->get_width(), view->get_height(),
            static_cast<std::int64_t>(harness->suggestions().size()),
            static_cast<std::int64_t>(harness->suggestionSections().size()),
            harness->showsCommandPaletteQuickActions(), anchor);
        EXPECT_NEAR(expected.width, 520, 1e-9);
        expectPlacedBy(bounds(view->surface(), *view), expected);
    }
}

TEST_F(CommandPaletteViewGuiTests, RowsShowTheirKindHintsAndOnlyTheWindowsFaviconNeverAFetch)
{
    testing::LocalHTTPServer server;
    server.route("/row-icon.png", {200, "image/png", "x"});
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 3);
    for (Tab& tab : state.groups[0].tabs) {
        tab.faviconURL = URL::parse(server.url("/row-icon.png"));
    }
    WindowHarness harness({.windowState = state});
    present(harness, 1180, 760);
    open(harness, CommandPaletteMode::tabSwitcher);
    ASSERT_GE(harness->suggestions().size(), 3u);
    harness->moveHighlight(2); // from none to the second row
    settle();
    CommandPaletteSurface& surface = layer().surface();
    Gtk::Widget* highlighted = surface.row(1);
    ASSERT_NE(highlighted, nullptr);
    EXPECT_TRUE(highlighted->has_css_class("highlighted"));
    EXPECT_NE(testing::findByClass(*highlighted, "palette-row-hint"), nullptr);
    const auto* hint =
        dynamic_cast<Gtk::Label*>(testing::findByClass(*highlighted, "palette-row-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->get_visible());
    EXPECT_EQ(hint->get_text().raw(), "->");
    int activeShown = 0;
    for (std::size_t i = 0; i < harness->suggestions().size(); ++i) {
        Gtk::Widget* row = surface.row(static_cast<std::int64_t>(i));
        ASSERT_NE(row, nullptr);
        Gtk::Widget* capsule = testing::findByClass(*row, "palette-active-capsule");
        const bool isFocused = harness->suggestions()[i].tabID == harness.focusedTab().id;
        EXPECT_EQ(capsule && capsule->get_visible(), isFocused) << i;
        activeShown += capsule && capsule->get_visible() ? 1 : 0;
        if (i != 1) {
            EXPECT_FALSE(row->has_css_class("highlighted"));
        }
    }
    EXPECT_EQ(activeShown, 1);
    settle(0.5);
    EXPECT_FALSE(server.wasRequested("/row-icon.png")) << "the chrome fetched a page's icon";
}

TEST_F(CommandPaletteViewGuiTests, EmptyStateAndGearFollowTheMode)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    open(harness, CommandPaletteMode::themes);
    harness->updateCommandQuery("zzzz-no-such-theme");
    settle();
    CommandPaletteSurface& surface = layer().surface();
    Gtk::Widget* empty = testing::findByClass(surface, "palette-empty-state");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->get_mapped());
    auto* message = dynamic_cast<Gtk::Label*>(testing::findByClass(*empty, "palette-empty-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->get_text().raw(), "No matching themes");
    EXPECT_EQ(surface.searchField().get_placeholder_text().raw(), "Choose color theme...");

    auto* gear = dynamic_cast<Gtk::Button*>(testing::findByTooltip(surface, "Settings"));
    ASSERT_NE(gear, nullptr);
    EXPECT_FALSE(gear->has_css_class("active"));
    gear->activate();
    settle();
    EXPECT_EQ(harness->paletteMode(), CommandPaletteMode::settings);
    EXPECT_TRUE(gear->has_css_class("active"));
    EXPECT_TRUE(surface.focused());
    EXPECT_EQ(surface.searchField().get_placeholder_text().raw(), "Search settings...");
    EXPECT_EQ(harness->activeFocusTarget(), BrowserFocusTarget::commandPalette());
}

TEST_F(CommandPaletteViewGuiTests, AClickOutsideThePaletteReachesNothing)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 3)});
    present(harness, 1180, 760);
    open(harness, CommandPaletteMode::search);
    const auto before = harness->windowState();
    const std::string query = harness->commandQuery();
    // The third tab's row in the tab list lies outside the palette.
    const auto rows = testing::findAllByClass(root->shell(), "vertical-tab-row");
    ASSERT_EQ(rows.size(), 3u);
    const Bounds row = bounds(*rows[2], *window);
    const Bounds palette = bounds(layer().surface(), *window);
    ASSERT_FALSE(row.intersects(palette));
    pointTo(row.x + row.width / 2, row.y + row.height / 2);
    ASSERT_TRUE(testing::xdotool("click 1"));
    settle(0.3);
    EXPECT_TRUE(harness->isCommandPalettePresented());
    EXPECT_EQ(harness->commandQuery(), query);
    EXPECT_EQ(harness->windowState(), before);
}

TEST_F(CommandPaletteViewGuiTests, ShortcutsOpenTheModesAndArrowsAndReturnAcceptTheHighlightedRow)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 3)});
    fakeScheduler = &harness;
    present(harness, 1180, 760);
    window->present();
    settle(0.3);

    key("ctrl+l");
    ASSERT_TRUE(harness->isCommandPalettePresented());
    EXPECT_EQ(harness->paletteMode(), CommandPaletteMode::search);
    settle(0.3);
    Gtk::Entry& field = layer().surface().searchField();
    EXPECT_EQ(field.get_text().raw(), harness.focusedTab().url->absoluteString());
    EXPECT_TRUE(layer().surface().focused());
    int start = 0;
    int end = 0;
    EXPECT_TRUE(field.get_selection_bounds(start, end));
    EXPECT_EQ(end - start, int(field.get_text_length())) << "the address is selected";
    EXPECT_EQ(harness->activeFocusTarget(), BrowserFocusTarget::addressSearch());

    key("Escape");
    EXPECT_FALSE(harness->isCommandPalettePresented());
    key("ctrl+k");
    ASSERT_TRUE(harness->isCommandPalettePresented());
    EXPECT_EQ(harness->paletteMode(), CommandPaletteMode::commands);
    settle(0.3);
    EXPECT_EQ(field.get_placeholder_text().raw(), "Run command...");
    EXPECT_EQ(harness->activeFocusTarget(), BrowserFocusTarget::commandPalette());

    // The tab switcher: Down, Down, Up leave the first row highlighted; Return takes it.
    harness->closeCommandPalette();
    open(harness, CommandPaletteMode::tabSwitcher);
    ASSERT_GE(harness->suggestions().size(), 2u);
    key("Down");
    key("Down");
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 1);
    key("Up");
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 0);
    const Suggestion chosen = harness->suggestions()[0];
    ASSERT_TRUE(chosen.tabID.has_value());
    key("Return");
    EXPECT_FALSE(harness->isCommandPalettePresented());
    EXPECT_EQ(harness.focusedTab().id, *chosen.tabID);

    // Typing: each edit writes the query and drops the highlight.
    open(harness, CommandPaletteMode::commands);
    key("Down");
    ASSERT_EQ(harness->highlightedSuggestionIndex(), 0);
    ASSERT_TRUE(testing::xdotool("type --delay 40 new"));
    settle(0.3);
    EXPECT_EQ(harness->commandQuery(), "new");
    EXPECT_EQ(harness->highlightedSuggestionIndex(), -1);
    EXPECT_EQ(field.get_text().raw(), "new");
}

} // namespace
} // namespace tavrin
