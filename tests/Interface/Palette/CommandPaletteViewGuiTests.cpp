#include "Interface/Palette/CommandPaletteView.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

// Pages served on the loopback interface and loaded by WebKit in the window's tabs.
struct LivePages {
    testing::LocalHTTPServer server;
    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());

    void page(const std::string& path, const std::string& title, const std::string& body)
    {
        server.route(path, {200, "text/html; charset=utf-8",
                            "<!doctype html><title>" + title + "</title>" + body});
    }
    Tab tab(const std::string& path) const { return Tab::fresh(URL::parse(server.url(path))); }
    testing::WindowHarnessOptions window(const Tab& tab)
    {
        return {.windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
                .customize = [this](BrowserViewModel::Parameters& parameters) {
                    parameters.tabRegistry = registry;
                    parameters.scheduler = registry->scheduler();
                }};
    }
};

// The focused tab has finished loading a page with this title.
bool showsPage(const WindowHarness& harness, const std::string& title)
{
    const auto tab = harness->focusedTab();
    return tab && !tab->isLoading && tab->title == title;
}


class CommandPaletteViewGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds = 0.3) { MainQueue::runUntil([] { return false; }, seconds); }

    BrowserRootView& present(WindowHarness& harness, int width, int height)
    {
        presentRoot(harness, width, height);
        settle();
        return *root;
    }

    CommandPaletteView& layer()
    {
        auto* view =
            dynamic_cast<CommandPaletteView*>(root->layer(BrowserRootLayer::commandPalette));
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Opens the palette and waits for its fade-in and its growth to full size to end.
    void open(WindowHarness& harness, CommandPaletteMode mode)
    {
        harness->openCommandPalette(mode);
        // A busy machine may take a while to show it; its buttons act only once it is there.
        ASSERT_TRUE(MainQueue::runUntil([&] { return layer().surface().get_mapped(); }, 20));
        waitForFullScale(layer().surface());
        settle(0.35);
    }

    // The surface's drawn size over its allocated size (1 once it stands at full size);
    // 0 before it is laid out.
    static double drawnScale(Gtk::Widget& surface)
    {
        Gtk::Widget* parent = surface.get_parent();
        if (!parent || surface.get_width() <= 0) {
            return 0;
        }
        const auto drawn = testing::boundsIn(surface, *parent);
        return drawn ? drawn->width / surface.get_width() : 0;
    }

    // Bounds read during the opening transition are scaled: placement checks wait for it.
    static void waitForFullScale(Gtk::Widget& surface)
    {
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return !surface.has_css_class("entering") &&
                       std::abs(drawnScale(surface) - 1) < 1e-4;
            },
            20))
            << "the palette stays at scale " << drawnScale(surface);
    }

    // Closes the window, then the model, then the pages' web views, in that order.
    void closeLive(WindowHarness& harness, LivePages& pages)
    {
        if (window) {
            window->close();
            window.reset();
        }
        settle(0.05);
        harness.model.reset();
        pages.registry->removeAllControllers();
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
    // Opens the palette of a window that has never shown it with `shortcut`, from a page
    // whose text field has the keyboard, and types at once with every core busy: every key
    // ends in the palette's field, in order, and none in the page.
    void typeRightAfterShortcut(const std::string& shortcut)
    {
        if (!testing::onOwnDisplay()) {
            return;
        }
        LivePages pages;
        // One text field over the whole page: the page's title shows any key it takes.
        pages.page("/form", "Form",
                   "<body style='margin:0'><input id=field "
                   "style='position:fixed;left:0;top:0;width:100%;height:100%;border:0' "
                   "onfocus=\"document.title = 'focused'\" "
                   "oninput=\"document.title = 'typed ' + this.value\"></body>");
        const std::string typed = "127.0.0.1:8765/two.html?n=1";
        const Tab tab = pages.tab("/form");
        WindowHarness harness(pages.window(tab));
        present(harness, 1180, 760);
        ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "Form"); }, 30));
        window->present();
        // Keys reach the window only once it is the active one.
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
        settle();
        auto engine = harness->engine(tab.id);
        ASSERT_NE(engine, nullptr);
        Gtk::Widget* page = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));
        const Bounds frame = bounds(*page, *window);
        pointTo(frame.x + frame.width * 0.75, frame.y + frame.height * 0.75);
        ASSERT_TRUE(testing::xdotool("click 1"));
        // The page itself says when its field has the keyboard.
        ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "focused"); }, 30))
            << "the click did not focus the page's field: " << harness.focusedTab().title;
        ASSERT_FALSE(harness->isCommandPalettePresented());

        {
            testing::BusyCores busy;
            // The shortcut and every key as fast as X takes them, the main loop not running
            // in between: this window's palette has never been shown, and every key is
            // queued before the shortcut's command has run.
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + shortcut));
            ASSERT_TRUE(testing::xdotool("type --delay 0 '" + typed + "'"));
            EXPECT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == typed; }, 60))
                << "the field holds \"" << harness->commandQuery() << "\"";
        }
        EXPECT_TRUE(harness->isCommandPalettePresented());
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return layer().surface().searchField().get_text().raw() == typed; }, 30))
            << "the field shows \"" << layer().surface().searchField().get_text().raw() << "\"";
        EXPECT_TRUE(layer().surface().focused()) << "the field does not have the keyboard";
        EXPECT_EQ(harness.focusedTab().title, "focused") << "the page took the palette's keys";
        closeLive(harness, pages);
    }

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
    waitForFullScale(view->surface());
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
    auto* message =
        dynamic_cast<Gtk::Label*>(testing::findByClass(*empty, "palette-empty-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->get_text().raw(), "No matching themes");
    EXPECT_EQ(surface.searchField().get_placeholder_text().raw(), "Choose color theme...");

    auto* gear = dynamic_cast<Gtk::Button*>(testing::findByTooltip(surface, "Settings"));
    ASSERT_NE(gear, nullptr);
    EXPECT_FALSE(gear->has_css_class("active"));
    // A button's activation clicks it at the end of its press animation.
    gear->activate();
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return harness->paletteMode() == CommandPaletteMode::settings; }, 10));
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
    // Keys reach the window only once it is the active one.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));

    key("ctrl+l");
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->isCommandPalettePresented(); }, 10));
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
    EXPECT_TRUE(MainQueue::runUntil([&] { return !harness->isCommandPalettePresented(); }, 10));
    key("ctrl+k");
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->isCommandPalettePresented(); }, 10));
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

// README's example typed as written, with the pointer resting over the middle of the
// window where the list comes up: Ctrl+K, "split", ↓ and Return split the window (the
// active tab moves into a new pane) and close nothing. ↓ starts from the top even after
// the pointer lit a row.
TEST_F(CommandPaletteViewGuiTests, DownAfterTypingStartsFromTheTopWhereverThePointerRests)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 2)});
    fakeScheduler = &harness;
    present(harness, 1180, 760);
    window->present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    pointTo(590, 330);

    key("ctrl+k");
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->isCommandPalettePresented(); }, 10));
    ASSERT_TRUE(MainQueue::runUntil([&] { return layer().surface().focused(); }, 10));
    ASSERT_TRUE(testing::xdotool("type --delay 0 split"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "split"; }, 20))
        << harness->commandQuery();
    ASSERT_FALSE(harness->suggestions().empty());
    EXPECT_EQ(harness->suggestions().front().id, "command-splitTabLeft");

    // The pointer lights a row further down; ↓ still goes to the first one.
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(MainQueue::runUntil([&] { return (row = layer().surface().row(2)) != nullptr; }, 10));
    const Bounds frame = bounds(*row, *window);
    pointTo(frame.x + frame.width / 2, frame.y + frame.height / 2);
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 2);
    key("Down");
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 0);
    key("Return");
    EXPECT_TRUE(MainQueue::runUntil([&] { return !harness->isCommandPalettePresented(); }, 10));
    EXPECT_EQ(harness->windowState().groups.size(), 2u) << "the window did not split";
    EXPECT_EQ(harness->windowState().allTabs().size(), 2u) << "a tab was closed";
}

// Ctrl+L again while the palette shows the address selects it again, as the first Ctrl+L
// does: what is typed then replaces the address, never follows it.
TEST_F(CommandPaletteViewGuiTests, CtrlLAgainWhileThePaletteIsOpenSelectsTheAddress)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 2)});
    fakeScheduler = &harness;
    present(harness, 1180, 760);
    window->present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    const std::string address = harness.focusedTab().url->absoluteString();

    for (const char* second : {"ctrl+l", "ctrl+t"}) {
        SCOPED_TRACE(second);
        key("ctrl+l");
        ASSERT_TRUE(MainQueue::runUntil([&] { return layer().surface().focused(); }, 10));
        ASSERT_TRUE(testing::xdotool("type --delay 0 typed"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "typed"; }, 20))
            << harness->commandQuery();
        key(second);
        ASSERT_TRUE(testing::xdotool("type --delay 0 bee"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "bee"; }, 20))
            << "the field holds \"" << harness->commandQuery() << "\"";
        key("Escape");
        ASSERT_TRUE(MainQueue::runUntil([&] { return !harness->isCommandPalettePresented(); }, 10));
    }
}

TEST_F(CommandPaletteViewGuiTests, AfterEveryKeystrokeTheRowsShowTheNewListExactly)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 12)});
    present(harness, 1180, 760);
    open(harness, CommandPaletteMode::commands);
    CommandPaletteSurface& surface = layer().surface();
    const auto labelText = [](Gtk::Widget& in, const char* cssClass) -> std::optional<std::string> {
        auto* label = dynamic_cast<Gtk::Label*>(testing::findByClass(in, cssClass));
        if (!label || !label->get_visible()) {
            return std::nullopt;
        }
        return label->get_text().raw();
    };
    // Rows are shown again in the views a longer or shorter list left behind.
    for (const char* query : {"", "e", "tab", "zzzz-nothing", "o", "split", ""}) {
        SCOPED_TRACE(std::string("query \"") + query + "\"");
        harness->updateCommandQuery(query);
        settle(0.1);
        const auto& suggestions = harness->suggestions();
        const auto& sections = harness->suggestionSections();
        const auto shownRows = testing::findAllByClass(surface, "palette-row");
        EXPECT_EQ(shownRows.size(), surface.builtRowCount());
        EXPECT_EQ(shownRows.size(), std::min<std::size_t>(suggestions.size(), 16));
        for (std::size_t i = 0; i < shownRows.size(); ++i) {
            SCOPED_TRACE(i);
            Gtk::Widget* row = surface.row(static_cast<std::int64_t>(i));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row, shownRows[i]) << "rows out of display order";
            const Suggestion& expected = suggestions[i];
            EXPECT_EQ(labelText(*row, "palette-row-title"), expected.title);
            EXPECT_EQ(labelText(*row, "palette-row-subtitle"),
                      expected.subtitle.empty() ? std::nullopt
                                                : std::optional<std::string>(expected.subtitle));
            EXPECT_EQ(labelText(*row, "palette-shortcut"), expected.shortcutText);
            EXPECT_FALSE(row->has_css_class("highlighted"));
        }
        const auto titles = testing::findAllByClass(surface, "palette-group-title");
        ASSERT_LE(titles.size(), sections.size());
        for (std::size_t i = 0; i < titles.size(); ++i) {
            std::string upper = sections[i].title;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            EXPECT_EQ(dynamic_cast<Gtk::Label*>(titles[i])->get_text().raw(), upper) << i;
        }
        // Every section holding a shown row has its title shown.
        std::set<std::string> sectionsShown;
        for (const SuggestionSection& section : sections) {
            for (const SuggestionSectionItem& item : section.items) {
                if (item.index < static_cast<std::int64_t>(shownRows.size())) {
                    sectionsShown.insert(section.id);
                }
            }
        }
        EXPECT_EQ(titles.size(), sectionsShown.size());
        EXPECT_EQ(testing::findByClass(surface, "palette-empty-state")->get_visible(),
                  suggestions.empty());
    }
}

TEST_F(CommandPaletteViewGuiTests,
       OpeningGrowsTheSurfaceFromJustBelowFullSizeToWhereTheLayoutPutsIt)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 3)});
    present(harness, 1180, 760);
    CommandPaletteSurface& surface = layer().surface();
    // Every frame of the opening, the scale it was drawn at.
    double smallest = 2;
    const guint watch = surface.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (const double scale = drawnScale(surface); scale > 0) {
            smallest = std::min(smallest, scale);
        }
        return true;
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again");
        smallest = 2;
        harness->openCommandPalette(CommandPaletteMode::search);
        ASSERT_TRUE(MainQueue::runUntil([&] { return surface.get_mapped(); }, 5));
        waitForFullScale(surface);
        EXPECT_NEAR(smallest, 0.98, 0.005) << "it did not grow from 0.98";
        const auto& layout = layer().currentLayout();
        ASSERT_TRUE(layout.has_value());
        expectPlacedBy(bounds(surface, *root), *layout);
        harness->closeCommandPalette();
        ASSERT_TRUE(MainQueue::runUntil([&] { return !layer().get_visible(); }, 5));
        EXPECT_TRUE(surface.has_css_class("entering")) << "closing shrinks it back";
    }
    surface.remove_tick_callback(watch);
}

TEST_F(CommandPaletteViewGuiTests, ATypedLoopbackAddressAndReturnLoadItInTheFocusedTab)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    LivePages pages;
    pages.page("/start", "Start", "<p>start</p>");
    pages.page("/typed", "Typed page", "<p>typed</p>");
    const Tab start = pages.tab("/start");
    WindowHarness harness(pages.window(start));
    present(harness, 1180, 760);
    ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "Start"); }, 20));
    window->present();
    // Keys reach the window only once it is the active one.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    settle();

    key("ctrl+l");
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->isCommandPalettePresented(); }, 10));
    settle(0.3);
    // The selected address is replaced by what is typed.
    const std::string typed = "127.0.0.1:" + std::to_string(pages.server.port()) + "/typed";
    ASSERT_TRUE(testing::xdotool("type --delay 30 '" + typed + "'"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == typed; }, 10))
        << harness->commandQuery();
    key("Return");
    EXPECT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "Typed page"); }, 20))
        << "the focused tab shows " << harness.focusedTab().title;
    EXPECT_FALSE(harness->isCommandPalettePresented());
    EXPECT_TRUE(pages.server.wasRequested("/typed"));
    EXPECT_EQ(harness.focusedTab().id, start.id) << "not in the focused tab";
    EXPECT_EQ(harness->windowState().allTabs().size(), 1u);
    ASSERT_TRUE(harness.focusedTab().url.has_value());
    EXPECT_EQ(harness.focusedTab().url->absoluteString(), "http://" + typed);
    closeLive(harness, pages);
}

TEST_F(CommandPaletteViewGuiTests, EscapeClosesThePaletteAndTypingReachesThePageAgain)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    LivePages pages;
    // One text field over the whole page: the page's title shows what it holds.
    pages.page("/form", "Form",
               "<body style='margin:0'><input id=field "
               "style='position:fixed;left:0;top:0;width:100%;height:100%;border:0' "
               "onfocus=\"document.title = 'focused'\" "
               "oninput=\"document.title = 'typed ' + this.value\"></body>");
    const Tab tab = pages.tab("/form");
    WindowHarness harness(pages.window(tab));
    present(harness, 1180, 760);
    ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "Form"); }, 20));
    window->present();
    // Keys reach the window only once it is the active one.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    settle();
    auto engine = harness->engine(tab.id);
    ASSERT_NE(engine, nullptr);
    WebKitWebView* view = WebKitTabController::webViewOf(*engine);
    ASSERT_NE(view, nullptr);
    Gtk::Widget* page = Glib::wrap(GTK_WIDGET(view));
    const Bounds frame = bounds(*page, *window);
    ASSERT_GT(frame.width, 100);
    pointTo(frame.x + frame.width * 0.75, frame.y + frame.height * 0.75);
    ASSERT_TRUE(testing::xdotool("click 1"));
    // Each step waits for what the next one needs: on a busy machine the click, the keys
    // and the focus changes all arrive late.
    // The page itself says when its field has the focus.
    ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "focused"); }, 20))
        << "the click did not focus the page's field: " << harness.focusedTab().title;
    ASSERT_TRUE(testing::xdotool("type --delay 40 a"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "typed a"); }, 10))
        << "the page's field did not take the key: " << harness.focusedTab().title;

    key("ctrl+l");
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->isCommandPalettePresented(); }, 10));
    Gtk::Widget& field = layer().surface().searchField();
    // An entry's focus sits on the text inside it.
    const auto fieldHasFocus = [&] {
        Gtk::Widget* focus = window->get_focus();
        return focus && (focus == &field || focus->is_ancestor(field));
    };
    ASSERT_TRUE(MainQueue::runUntil(fieldHasFocus, 10))
        << "the palette's field did not take the focus";
    ASSERT_TRUE(testing::xdotool("type --delay 40 zz"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "zz"; }, 10))
        << "the palette holds " << harness->commandQuery();
    EXPECT_EQ(harness.focusedTab().title, "typed a") << "the page took the palette's keys";

    key("Escape");
    EXPECT_TRUE(MainQueue::runUntil([&] { return !harness->isCommandPalettePresented(); }, 10));
    ASSERT_TRUE(MainQueue::runUntil([&] { return page->has_focus(); }, 10))
        << "the page did not get the focus back";
    ASSERT_TRUE(testing::xdotool("type --delay 40 bc"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "typed abc"); }, 10))
        << "after Escape the page shows " << harness.focusedTab().title;
    EXPECT_FALSE(harness->isCommandPalettePresented());
    EXPECT_EQ(layer().surface().searchField().get_text().raw().find("bc"), std::string::npos)
        << "the closed palette's field took the keys";
    closeLive(harness, pages);
}


// Keys and presses reach their targets in the order they were made: the keys typed after
// Ctrl+K are held for the palette while its command waits, but a press on the page's
// other field before it opens ends that: what is typed after the press goes to that field,
// never across the press into the palette.
TEST_F(CommandPaletteViewGuiTests, KeysTypedAfterAPressNeverWaitForThePaletteAcrossIt)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    LivePages pages;
    // Two fields side by side; the title tells what each holds.
    pages.page("/two", "Two",
               "<body style='margin:0'>"
               "<input id=first style='position:fixed;left:0;top:0;width:50%;height:100%;border:0' "
               "onfocus=\"document.title = 'first'\">"
               "<input id=second "
               "style='position:fixed;left:50%;top:0;width:50%;height:100%;border:0' "
               "onfocus=\"document.title = 'second'\" "
               "oninput=\"document.title = 'second ' + this.value\"></body>");
    const Tab tab = pages.tab("/two");
    // The window's commands wait for this test to run them (its harness's own scheduler).
    testing::WindowHarnessOptions options = pages.window(tab);
    options.customize = [&pages](BrowserViewModel::Parameters& parameters) {
        parameters.tabRegistry = pages.registry;
    };
    WindowHarness harness(std::move(options));
    present(harness, 1180, 760);
    auto engine = harness->engine(tab.id);
    ASSERT_NE(engine, nullptr);
    WebKitWebView* view = WebKitTabController::webViewOf(*engine);
    const auto pageTitle = [view] {
        const char* title = webkit_web_view_get_title(view);
        return std::string(title ? title : "");
    };
    ASSERT_TRUE(harness.settleUntil([&] { return pageTitle() == "Two"; }, 30));
    window->present();
    // Keys reach the window only once it is the active one.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    settle();
    Gtk::Widget* page = Glib::wrap(GTK_WIDGET(view));
    const Bounds frame = bounds(*page, *window);
    pointTo(frame.x + frame.width * 0.25, frame.y + frame.height * 0.5);
    ASSERT_TRUE(testing::xdotool("click 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return pageTitle() == "first"; }, 30)) << pageTitle();
    harness.settle();
    ASSERT_FALSE(harness->isCommandPalettePresented());

    {
        testing::BusyCores busy;
        // Ctrl+K, keys, a press on the second field and more keys, all before the palette's
        // command has run.
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+k"));
        ASSERT_TRUE(testing::xdotool("type --delay 0 ab"));
        ASSERT_TRUE(testing::xdotool("mousemove " + target() +
                                     std::to_string(int(frame.x + frame.width * 0.75)) + " " +
                                     std::to_string(int(frame.y + frame.height * 0.5))));
        ASSERT_TRUE(testing::xdotool("click 1"));
        // WebKit passes a press and the keys after it to its page on separate queues: the
        // keys wait until the page has the press, so that only the palette's holding is
        // tested here.
        ASSERT_TRUE(MainQueue::runUntil([&] { return pageTitle() == "second"; }, 60))
            << pageTitle();
        ASSERT_TRUE(testing::xdotool("type --delay 0 cd"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return pageTitle() == "second cd"; }, 60))
            << "the second field's page says \"" << pageTitle() << "\"";
    }
    // The palette's command runs now: it holds what was typed for it, before the press.
    ASSERT_TRUE(harness.settleUntil([&] { return harness->commandQuery() == "ab"; }, 30))
        << "the palette holds \"" << harness->commandQuery() << "\"";
    closeLive(harness, pages);
}

TEST_F(CommandPaletteViewGuiTests, KeysTypedRightAfterCtrlLReachTheFieldOnTheFirstOpening)
{
    typeRightAfterShortcut("ctrl+l");
}

TEST_F(CommandPaletteViewGuiTests, KeysTypedRightAfterCtrlTReachTheFieldOnTheFirstOpening)
{
    typeRightAfterShortcut("ctrl+t");
}

TEST_F(CommandPaletteViewGuiTests, KeysTypedRightAfterCtrlKReachTheFieldOnTheFirstOpening)
{
    typeRightAfterShortcut("ctrl+k");
}

TEST_F(CommandPaletteViewGuiTests, HoveredRowsLightUpWithoutScrollingWhileKeysCentreTheRow)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 20)});
    fakeScheduler = &harness;
    present(harness, 1180, 760);
    window->present();
    open(harness, CommandPaletteMode::tabSwitcher);
    CommandPaletteSurface& surface = layer().surface();
    const auto adjustment = surface.list().get_vadjustment();
    ASSERT_GE(harness->suggestions().size(), 12u);
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size() + 200) << "the list scrolls";
    const double top = adjustment->get_value();

    // The pointer moves down over rows 2 to 5, then rests on row 5.
    for (const std::int64_t index : {2, 3, 4, 5}) {
        SCOPED_TRACE(index);
        Gtk::Widget* row = surface.row(index);
        ASSERT_NE(row, nullptr);
        const Bounds frame = bounds(*row, *window);
        pointTo(frame.x + frame.width / 2, frame.y + frame.height / 2);
        EXPECT_EQ(harness->highlightedSuggestionIndex(), index);
        EXPECT_DOUBLE_EQ(adjustment->get_value(), top) << "hovering scrolled the list";
    }
    settle(0.4);
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 5);
    EXPECT_DOUBLE_EQ(adjustment->get_value(), top);

    // The keys start from the top, not from the row the pointer lit; a key's highlight
    // is scrolled to the centre, and the row that then comes under the still pointer does
    // not take the highlight, so the list stays put.
    key("Down");
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 0);
    for (int step = 0; step < 6; ++step) {
        key("Down");
    }
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 6);
    ASSERT_TRUE(MainQueue::runUntil([&] { return adjustment->get_value() != top; }, 5))
        << "the highlighted row was not scrolled to";
    settle(0.4);
    EXPECT_EQ(harness->highlightedSuggestionIndex(), 6)
        << "the row under the still pointer took it";
    Gtk::Widget* row = surface.row(6);
    ASSERT_NE(row, nullptr);
    const Bounds shown = bounds(*row, surface.list());
    EXPECT_NEAR(shown.y + shown.height / 2, adjustment->get_page_size() / 2, 1.5);
    const double centred = adjustment->get_value();
    settle(0.4);
    EXPECT_DOUBLE_EQ(adjustment->get_value(), centred) << "the list ran away";
}

// The switcher over forty tabs, opened with a double Shift: whatever the keys do to the
// highlight (twenty Downs in a row, Down past the last row, Up all the way, a filter typed
// and Down again), the highlighted row shows whole in the list, so Return never opens a
// row the person cannot see.
TEST_F(CommandPaletteViewGuiTests, TheHighlightedRowAlwaysShowsWholeInTheList)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 40)});
    fakeScheduler = &harness;
    present(harness, 1180, 760);
    window->present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    ASSERT_TRUE(testing::xdotool("key --delay 80 Shift_L Shift_L"));
    ASSERT_TRUE(harness.settleUntil([&] { return harness->isCommandPalettePresented(); }, 10))
        << "a double Shift opened no switcher";
    ASSERT_EQ(harness->paletteMode(), CommandPaletteMode::tabSwitcher);
    ASSERT_TRUE(MainQueue::runUntil([&] { return layer().surface().get_mapped(); }, 20));
    waitForFullScale(layer().surface());
    CommandPaletteSurface& surface = layer().surface();

    // Empty when the highlighted row shows whole within the list's visible part.
    const auto highlightHidden = [&]() -> std::string {
        const std::int64_t index = harness->highlightedSuggestionIndex();
        if (index < 0) {
            return "nothing highlighted";
        }
        Gtk::Widget* row = surface.row(index);
        if (!row) {
            return "row " + std::to_string(index) + " is not built";
        }
        const Bounds at = bounds(*row, surface.list());
        const double height = surface.list().get_height();
        if (at.height > 0 && at.y >= -0.5 && at.maxY() <= height + 0.5) {
            return {};
        }
        return "row " + std::to_string(index) + " at " + std::to_string(at.y) + ".." +
               std::to_string(at.maxY()) + " of a list " + std::to_string(height) + " high";
    };
    const auto downs = [](int count) {
        std::string keys = "key --delay 30";
        for (int i = 0; i < count; ++i) {
            keys += " Down";
        }
        return keys;
    };
    const auto ups = [](int count) {
        std::string keys = "key --delay 30";
        for (int i = 0; i < count; ++i) {
            keys += " Up";
        }
        return keys;
    };
    struct Step {
        std::string keys;
        const char* name;
        std::int64_t highlight; // -1: any
    };
    const std::vector<Step> steps{
        {downs(20), "twenty Downs", 19},
        {downs(5), "five more", 24},
        {downs(30), "Down past the last row", 39},
        {ups(12), "twelve Ups", 27},
        {ups(27), "Up to the first row", 0},
        {downs(1), "Down", 1},
        {"type --delay 30 'test'", "a filter typed", -1},
        {downs(18), "eighteen Downs in the filtered list", 17},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(testing::xdotool(step.keys));
        if (step.highlight >= 0) {
            ASSERT_TRUE(harness.settleUntil(
                [&] { return harness->highlightedSuggestionIndex() == step.highlight; }, 10))
                << "highlight " << harness->highlightedSuggestionIndex();
        } else {
            ASSERT_TRUE(harness.settleUntil([&] { return harness->commandQuery() == "test"; }, 10));
            continue;
        }
        std::string hidden;
        EXPECT_TRUE(harness.settleUntil(
            [&] {
                hidden = highlightHidden();
                return hidden.empty();
            },
            10))
            << hidden;
    }
}

TEST_F(CommandPaletteViewGuiTests, TheCentredPaletteFitsFourQuickActionsToARow)
{
    WindowHarness harness;
    harness->toggleZenMode();
    present(harness, 1180, 760);
    // The root 1180 wide, whatever the window's frame takes.
    const int frame = 1180 - root->get_width();
    window->set_default_size(1180 + frame, 760);
    MainQueue::runUntil([&] { return root->get_width() == 1180; }, 5);
    ASSERT_EQ(root->get_width(), 1180);
    open(harness, CommandPaletteMode::commands);
    ASSERT_TRUE(harness->showsCommandPaletteQuickActions());
    ASSERT_FALSE(root->commandPaletteToolbarAnchor().has_value());
    const auto& layout = layer().currentLayout();
    ASSERT_TRUE(layout.has_value());
    EXPECT_NEAR(layout->width, 613.6, 1e-9);
    EXPECT_NEAR(bounds(layer().surface(), *root).width, 613.6, 1);

    // Rows of 4, 4 and 2 (5 would need 618 of the 593.6 inside the grid's padding).
    Gtk::FlowBox& grid = layer().surface().quickActionGrid();
    std::map<int, int> buttonsPerRow;
    std::set<int> columns;
    int buttons = 0;
    for (Gtk::Widget* child = grid.get_first_child(); child; child = child->get_next_sibling()) {
        if (!dynamic_cast<Gtk::FlowBoxChild*>(child) || !child->get_visible()) {
            continue;
        }
        const Bounds frame = bounds(*child, grid);
        EXPECT_GE(frame.width, 118) << buttons;
        ++buttonsPerRow[int(std::lround(frame.y))];
        columns.insert(int(std::lround(frame.x)));
        ++buttons;
    }
    EXPECT_EQ(buttons, 10);
    EXPECT_EQ(columns.size(), 4u);
    std::vector<int> rowSizes;
    for (const auto& [y, count] : buttonsPerRow) {
        rowSizes.push_back(count);
    }
    EXPECT_EQ(rowSizes, (std::vector<int>{4, 4, 2}));
}

TEST_F(CommandPaletteViewGuiTests, ThePaletteLooksTheSameOverAWhiteAndABlackPage)
{
    // Alone on a display: no other test's pointer lights up a row, nor takes the focus
    // (and with it the field's caret) between the two pictures.
    if (!testing::onOwnDisplay()) {
        return;
    }
    // The same palette (commands, no text) over each page, drawn with the window.
    struct Shot {
        const char* path;
        const char* colour;
        Glib::RefPtr<Gdk::Texture> picture;
        Bounds palette;
        Bounds page;
        Bounds field;
    };
    std::vector<Shot> shots{{"/white", "#ffffff", {}, {}, {}, {}},
                            {"/black", "#000000", {}, {}, {}, {}}};
    // A blinking caret would differ between the two pictures.
    auto settings = Gtk::Settings::get_default();
    const bool blinks = settings->property_gtk_cursor_blink().get_value();
    settings->property_gtk_cursor_blink() = false;
    const std::shared_ptr<void> restoreBlink(
        nullptr, [settings, blinks](void*) { settings->property_gtk_cursor_blink() = blinks; });
    const char* folder = std::getenv("TAVRIN_SCREENSHOT_DIR");
    const std::filesystem::path pictures =
        folder ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
    for (Shot& shot : shots) {
        SCOPED_TRACE(shot.path);
        LivePages pages;
        pages.page(shot.path, shot.path,
                   std::string("<body style='margin:0;height:100vh;background:") + shot.colour +
                       "'></body>");
        const Tab tab = pages.tab(shot.path);
        WindowHarness harness(pages.window(tab));
        present(harness, 1180, 760);
        ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, shot.path); }, 20));
        settle(0.5); // the page on screen
        open(harness, CommandPaletteMode::commands);
        auto engine = harness->engine(tab.id);
        ASSERT_NE(engine, nullptr);
        Gtk::Widget* page = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));
        shot.page = bounds(*page, *root);
        shot.palette = bounds(layer().surface(), *root);
        shot.field = bounds(layer().surface().searchField(), *root);
        shot.picture = testing::renderWidget(*root);
        ASSERT_TRUE(shot.picture);
        testing::savePNG(shot.picture,
                         pictures / (std::string("tavrin-palette-over") +
                                     std::string(shot.path).replace(0, 1, "-") + ".png"));
        closeLive(harness, pages);
    }
    const Shot& white = shots[0];
    const Shot& black = shots[1];
    ASSERT_NEAR(white.palette.x, black.palette.x, 0.5);
    ASSERT_NEAR(white.palette.width, black.palette.width, 0.5);

    // The page really is white in one and black in the other, below the palette.
    const int pageX = int(white.page.maxX() - 30);
    const int pageY = int(white.page.maxY() - 30);
    ASSERT_GT(pageY, int(white.palette.maxY() + 60));
    const testing::PixelMap overWhite(white.picture);
    const testing::PixelMap overBlack(black.picture);
    const auto pageWhite = overWhite.at(pageX, pageY);
    const auto pageBlack = overBlack.at(pageX, pageY);
    EXPECT_GT(std::min({pageWhite.red, pageWhite.green, pageWhite.blue}), 235);
    EXPECT_LT(std::max({pageBlack.red, pageBlack.green, pageBlack.blue}), 20);

    // Inside its border, shadow and corners, the palette differs little between the two.
    int largest = 0;
    int probes = 0;
    for (double y = white.palette.y + 12; y < white.palette.maxY() - 12; y += 2) {
        for (double x = white.palette.x + 12; x < white.palette.maxX() - 12; x += 2) {
            // The field's caret may stand in one picture and not in the other.
            if (x >= white.field.x - 2 && x <= white.field.maxX() + 2 && y >= white.field.y - 2 &&
                y <= white.field.maxY() + 2) {
                continue;
            }
            const auto a = overWhite.at(int(x), int(y));
            const auto b = overBlack.at(int(x), int(y));
            largest = std::max({largest, std::abs(a.red - b.red), std::abs(a.green - b.green),
                                std::abs(a.blue - b.blue)});
            ++probes;
        }
    }
    EXPECT_GT(probes, 1000);
    EXPECT_LE(largest, 6) << "the page shows through the palette";
}

} // namespace
} // namespace tavrin

namespace tavrin {
namespace {

// The mean brightness (0-255) of the left sidebar as drawn: the chrome's own colours.
double sidebarBrightness(Gtk::Widget& root)
{
    const auto picture = testing::renderWidget(root);
    if (!picture) {
        return -1;
    }
    const testing::PixelMap pixels(picture);
    double sum = 0;
    int count = 0;
    for (int y = 80; y < std::min(pixels.height(), 600); y += 7) {
        for (int x = 4; x < 200; x += 7) {
            const testing::Pixel p = pixels.at(x, y);
            sum += 0.2126 * p.red + 0.7152 * p.green + 0.0722 * p.blue;
            ++count;
        }
    }
    return count ? sum / count : -1;
}

class CommandPaletteThemeGuiTests : public CommandPaletteViewGuiTests {
protected:
    // A dark window whose page has the keyboard; the palette opened with Ctrl+K.
    void openCommandsOverADarkWindow(WindowHarness& harness, LivePages& pages)
    {
        present(harness, 1180, 760);
        ASSERT_TRUE(MainQueue::runUntil([&] { return showsPage(harness, "Plain"); }, 30));
        window->present();
        // Keys reach only the window that has the keyboard: a click into the page gives it.
        auto engine = harness->engine(harness.focusedTab().id);
        ASSERT_NE(engine, nullptr);
        Gtk::Widget* page = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));
        const Bounds frame = bounds(*page, *window);
        pointTo(frame.x + frame.width * 0.75, frame.y + frame.height * 0.75);
        ASSERT_TRUE(testing::xdotool("click 1"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
        settle();
        ASSERT_EQ(harness->activeTheme().id, "dark");
        ASSERT_TRUE(window->has_css_class("theme-dark"));
        darkBrightness = sidebarBrightness(*root);
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+k"));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return harness->isCommandPalettePresented() && layer().surface().focused(); },
            30))
            << "the palette's field did not take the keyboard";
        (void)pages;
    }

    // The window shows the light theme: its model, its window class and its drawn chrome.
    void expectLight(WindowHarness& harness)
    {
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return !harness->isCommandPalettePresented() && window->has_css_class("theme-light"); },
            30))
            << "the window keeps the classes of theme " << harness->activeTheme().id;
        EXPECT_EQ(harness->windowState().activeThemeID, "light");
        EXPECT_FALSE(window->has_css_class("theme-dark"));
        double lightBrightness = 0;
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                lightBrightness = sidebarBrightness(*root);
                return lightBrightness > darkBrightness + 80;
            },
            30))
            << "the chrome is drawn at brightness " << lightBrightness << ", dark was "
            << darkBrightness;
    }

    double darkBrightness = 0;
};

TEST_F(CommandPaletteThemeGuiTests, TypingLightAfterCtrlKAndReturnTurnsTheWindowLight)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    LivePages pages;
    pages.page("/plain", "Plain", "<p>plain</p>");
    const Tab tab = pages.tab("/plain");
    WindowHarness harness(pages.window(tab));
    openCommandsOverADarkWindow(harness, pages);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testing::xdotool("type --delay 20 light"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "light"; }, 30));
    // The theme is offered by its name.
    const auto offered = [&] {
        const auto rows = harness->suggestions();
        return std::ranges::any_of(rows, [](const Suggestion& row) { return row.id == "theme-light"; });
    };
    ASSERT_TRUE(MainQueue::runUntil(offered, 10)) << "no Light row for \"light\"";
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
    expectLight(harness);
    EXPECT_FALSE(pages.server.wasRequested("/search")) << "a web search ran";
    ASSERT_TRUE(harness.focusedTab().url.has_value());
    EXPECT_EQ(harness.focusedTab().url->absoluteString(), pages.server.url("/plain"))
        << "the page went elsewhere";
    EXPECT_EQ(harness->windowState().allTabs().size(), 1u);

    // And back by the other name.
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+k"));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return harness->isCommandPalettePresented() && layer().surface().focused(); }, 30));
    ASSERT_TRUE(testing::xdotool("type --delay 20 dark"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "dark"; }, 30));
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return !harness->isCommandPalettePresented() && window->has_css_class("theme-dark"); },
        30));
    EXPECT_EQ(harness->windowState().activeThemeID, "dark");
    closeLive(harness, pages);
}

TEST_F(CommandPaletteThemeGuiTests, ArrowingToLightUnderThemeAndReturnTurnsTheWindowLight)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    LivePages pages;
    pages.page("/plain", "Plain", "<p>plain</p>");
    const Tab tab = pages.tab("/plain");
    WindowHarness harness(pages.window(tab));
    openCommandsOverADarkWindow(harness, pages);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testing::xdotool("type --delay 20 theme"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->commandQuery() == "theme"; }, 30));
    const auto lightIndex = [&]() -> std::int64_t {
        const auto rows = harness->suggestions();
        const auto found = std::ranges::find(rows, std::string("theme-light"), &Suggestion::id);
        return found == rows.end() ? -1 : found - rows.begin();
    };
    ASSERT_TRUE(MainQueue::runUntil([&] { return lightIndex() >= 0; }, 10));
    for (int presses = 0; presses < 20 && harness->highlightedSuggestionIndex() != lightIndex();
         ++presses) {
        const std::int64_t before = harness->highlightedSuggestionIndex();
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers Down"));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return harness->highlightedSuggestionIndex() != before; }, 30));
    }
    ASSERT_EQ(harness->highlightedSuggestionIndex(), lightIndex());
    settle(0.2);
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
    expectLight(harness);
    closeLive(harness, pages);
}

} // namespace
} // namespace tavrin
