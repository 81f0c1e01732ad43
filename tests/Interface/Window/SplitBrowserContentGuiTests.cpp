// The split web area on a display: panes and dividers where the layout puts them, the
// focus ring, the empty-tab view, a real divider drag, and the find bar taking and giving
// back the keyboard through the menu's Ctrl+F and Escape.

#include "Interface/Window/SplitBrowserContent.hpp"

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Window/MainMenu.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin {
namespace {

using testing::WindowHarness;

// Owns the window and the content, while each test makes its own model and hands it to present.
// The helpers find widgets by CSS class in the live window, so the tests see what is really built
// and laid out.
class SplitBrowserContentGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void TearDown() override
    {
        // One test also calls this between its cases, and the framework calls it again at the end,
        // so both steps have to work when nothing is left to remove.
        content.reset();
        window.unset_child();
    }

    void present(const std::shared_ptr<BrowserViewModel>& model, int width = 1000,
                 int height = 600)
    {
        content = std::make_unique<SplitBrowserContent>(model);
        chromeStyle::applyTheme(window, model->activeTheme());
        window.set_default_size(width, height);
        // Many checks compare with exact sizes, such as a right edge at 1000 or a height of 600,
        // so the window must keep the size it is given.
        window.set_resizable(false);
        window.set_child(content->widget());
        ASSERT_TRUE(testing::presentAndWait(window));
        // Lets the layout that follows the first showing finish before a test reads any bounds.
        settle();
    }

    // The condition never holds, so this runs the main loop for the full 0.1.
    static void settle() { MainQueue::runUntil([] { return false; }, 0.1); }

    // Searches anew at each call, so the result follows splits that come and go. The tests index
    // it from left to right and compare each entry with the layout at the same index.
    std::vector<Gtk::Widget*> panes() { return testing::findAllByClass(window, "split-pane"); }
    std::vector<Gtk::Widget*> dividers()
    {
        return testing::findAllByClass(window, "split-resize-handle");
    }
    // The widget must lie in the window and have been laid out, since the optional result is read
    // directly.
    testing::Bounds bounds(Gtk::Widget* widget) { return *testing::boundsIn(*widget, window); }

    // The leading accent bar of a pane's focus ring, as drawn.
    int ringAlpha(Gtk::Widget* pane)
    {
        Gtk::Widget* ring = testing::findByClass(*pane, "split-focus-indicator");
        // Returns -1 when the pane has no ring at all. Callers test for more than 0, so a missing
        // ring and a clear one both count as off.
        return ring ? testing::pixelAt(testing::renderWidget(*ring), 0, 40).alpha : -1;
    }

    Gtk::Entry* findField(Gtk::Widget& root)
    {
        // Gives null while the bar has not been built, which the waits below rely on.
        return dynamic_cast<Gtk::Entry*>(testing::findByClass(root, "find-field"));
    }

    bool fieldHasFocus(Gtk::Entry* field)
    {
        Gtk::Widget* focus = window.get_focus();
        // A GTK entry passes the keyboard focus to a text widget inside it, so the focused widget
        // is usually a descendant of the field and not the field itself.
        return field && focus && (focus == field || focus->is_ancestor(*field));
    }

    Gtk::Window window;
    std::unique_ptr<SplitBrowserContent> content;
};

TEST_F(SplitBrowserContentGuiTests, PanesAndDividersFollowTheLayoutAndTheRingTheFocus)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(3, 2)});
    present(harness.model);
    ASSERT_EQ(panes().size(), 3u);
    ASSERT_EQ(dividers().size(), 2u);
    // The expected places come from the calculator with the same 6-point dividers: three panes
    // share 1000 - 12 = 988 points. One point of tolerance allows for rounding to whole pixels.
    const auto layouts = SplitLayoutCalculator::layouts(1000, harness->windowState().groups, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(bounds(panes()[i]).x, layouts[i].x, 1) << i;
        EXPECT_NEAR(bounds(panes()[i]).width, layouts[i].width, 1) << i;
        EXPECT_EQ(bounds(panes()[i]).height, 600);
    }
    EXPECT_EQ(bounds(dividers()[0]).x, bounds(panes()[0]).maxX());
    EXPECT_EQ(bounds(dividers()[0]).width, 6);
    EXPECT_EQ(bounds(panes()[2]).maxX(), 1000);

    // The ring is drawn on the next frame: wait for it.
    const auto ringOn = [&](std::size_t ringed) {
        return MainQueue::runUntil(
            [&] {
                for (std::size_t i = 0; i < panes().size(); ++i) {
                    // Comparing the two truth values demands a ring on the chosen pane and none on
                    // the others, so a ring left behind on the old pane fails too.
                    if ((ringAlpha(panes()[i]) > 0) != (i == ringed)) {
                        return false;
                    }
                }
                return true;
            },
            10);
    };
    EXPECT_TRUE(ringOn(0));
    harness->focusGroup(7); // beyond the last: the last pane
    EXPECT_TRUE(ringOn(2));
    harness->focusGroup(1);
    EXPECT_TRUE(ringOn(1));

    // Closing a split takes its pane and a divider away.
    harness->closeFocusedSplit();
    // The removed pane and the new widths show only after the main loop has run.
    settle();
    EXPECT_EQ(panes().size(), 2u);
    EXPECT_EQ(dividers().size(), 1u);
    // The remaining panes take over the freed width, so the last one still ends at the window's
    // edge.
    EXPECT_EQ(bounds(panes()[1]).maxX(), 1000);
}

TEST_F(SplitBrowserContentGuiTests, AGroupWithoutTabsShowsTheNewTabButton)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 1);
    state.groups[1].tabs.clear();
    // The active tab is cleared along with the tabs, or the group would name a tab it no longer
    // has.
    state.groups[1].activeTabID.reset();
    WindowHarness harness({.windowState = state});
    int newTabCommands = 0;
    // The handler only counts, so no tab is opened and the empty view stays in place.
    harness->commandBus().registerCommand(BrowserCommandID::newTab,
                                          [&](const CommandPayload&) { ++newTabCommands; });
    present(harness.model);
    ASSERT_EQ(panes().size(), 2u);
    EXPECT_EQ(testing::findByClass(*panes()[0], "empty-tab-view"), nullptr);
    Gtk::Widget* empty = testing::findByClass(*panes()[1], "empty-tab-view");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(bounds(empty).width, bounds(panes()[1]).width);
    auto* button = dynamic_cast<Gtk::Button*>(testing::findByClass(*empty, "empty-tab-button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->get_label(), "New Tab");
    g_signal_emit_by_name(button->gobj(), "clicked");
    // An emitted signal runs its handlers before it returns, so the count can be read without
    // running the main loop.
    EXPECT_EQ(newTabCommands, 1);
}

TEST_F(SplitBrowserContentGuiTests, TheFindBarFloatsAtThePanesCornerAndWorksThroughTheModel)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 1)});
    present(harness.model);
    const UUID tab = harness.focusedTab().id;
    harness->openFindInPage();
    Gtk::Entry* field = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // The field is looked up on each pass because the bar may not exist at first. The
            // pointer found last is used by the checks that follow.
            field = findField(*panes()[0]);
            return fieldHasFocus(field);
        },
        20));
    EXPECT_EQ(harness->activeFocusTarget(), BrowserFocusTarget::findBar());
    // Only the focused group's pane gets a bar.
    EXPECT_EQ(findField(*panes()[1]), nullptr);
    Gtk::Widget* bar = testing::findByClass(*panes()[0], "find-bar");
    // The bar slides in, so its place is read only once it has come to rest 12 points below the
    // top. It keeps the same 12 points from the pane's right edge.
    ASSERT_TRUE(MainQueue::runUntil([&] { return bounds(bar).y == 12; }, 20));
    EXPECT_EQ(bounds(bar).maxX(), bounds(panes()[0]).maxX() - 12);
    EXPECT_EQ(bounds(bar).height, 38);
    EXPECT_NE(testing::findByTooltip(*bar, "Find Previous"), nullptr);
    EXPECT_NE(testing::findByTooltip(*bar, "Find Next"), nullptr);
    EXPECT_NE(testing::findByTooltip(*bar, "Close Find"), nullptr);

    // For eyes: TAVRIN_TEST_PICTURES=<folder> keeps a picture of the pane with its bar.
    if (const char* folder = std::getenv("TAVRIN_TEST_PICTURES")) {
        testing::savePNG(testing::renderWidget(window),
                         std::filesystem::path(folder) / "split-find-bar.png");
    }

    field->set_text("   ");
    // The model takes over the text at once and keeps the spaces untrimmed.
    EXPECT_EQ(harness->findState(tab).query, "   ");
    auto* counter = dynamic_cast<Gtk::Label*>(testing::findByClass(*bar, "find-counter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->get_text(), ""); // blank query: no count, yet it counts as typed
    EXPECT_TRUE(counter->has_css_class("warning"));
    field->set_text("");
    EXPECT_FALSE(counter->has_css_class("warning"));

    g_signal_emit_by_name(testing::findByTooltip(*bar, "Close Find")->gobj(), "clicked");
    // The model closes at once, while the bar is still sliding away. That is why the revealer's
    // target state is checked next and the loss of focus is waited for.
    EXPECT_FALSE(harness->findState(tab).isPresented);
    settle();
    auto* revealer = dynamic_cast<Gtk::Revealer*>(bar->get_parent());
    ASSERT_NE(revealer, nullptr);
    EXPECT_FALSE(revealer->get_reveal_child());
    // Once the bar has slid away the keyboard is no longer in its field.
    EXPECT_TRUE(MainQueue::runUntil([&] { return !fieldHasFocus(field); }, 20));
}

// In a narrow pane the find bar stays inside the pane: its field gives up width first (from
// its full width down to a width that still shows the query), the counter and the buttons
// keep theirs. In a pane of a fifth of the window the icon and then the counter go and the
// field narrows further: the bar never reaches over the neighbour pane and its own buttons,
// and both panes' bars, open at once, keep every button whole.
TEST_F(SplitBrowserContentGuiTests, InANarrowPaneTheFindFieldShrinksFirstAndStaysReadable)
{
    // Full means a width of exactly 210. Shrunk means 64 up to below 210, and narrowest lowers the
    // bottom limit to 32, so narrowest also accepts whatever shrunk accepts.
    enum class Field { full, shrunk, narrowest };
    struct Case {
        // The share applies to the 994 points beside the 6-point divider: 0.3 gives about 298, 0.2
        // about 199 and 0.18 about 179. The second pane gets the rest, so 0.7 makes it the narrow
        // one.
        double firstShare;
        Field first; // the first pane's field
        Field second;
    };
    // 0.3 of the thousand is about a third of the default window beside the sidebar.
    const Case cases[] = {
        {0.7, Field::full, Field::shrunk},   {0.36, Field::shrunk, Field::full},
        {0.3, Field::shrunk, Field::full},   {0.2, Field::narrowest, Field::full},
        {0.18, Field::narrowest, Field::full}, {0.82, Field::full, Field::narrowest},
    };
    for (const Case c : cases) {
        SCOPED_TRACE("first pane's share " + std::to_string(c.firstShare));
        BrowserWindowState state = WindowHarness::windowWithGroups(2, 1);
        state.setSplitRatios({c.firstShare, 1 - c.firstShare});
        WindowHarness harness({.windowState = state});
        present(harness.model);
        // Opens a bar in both groups through the tab's id, since without one the bar opens in the
        // focused pane alone.
        for (const TabGroup& group : harness->windowState().groups) {
            harness->openFindInPage(group.tabs.front().id);
        }
        for (std::size_t index : {0u, 1u}) {
            SCOPED_TRACE("pane " + std::to_string(index));
            const Field expected = index == 0 ? c.first : c.second;
            Gtk::Entry* field = nullptr;
            // The assignment inside the condition keeps the field that was found; a null result
            // means wait on.
            ASSERT_TRUE(
                MainQueue::runUntil([&] { return (field = findField(*panes()[index])); }, 20));
            field->set_text("kangaroo");
            Gtk::Widget* bar = testing::findByClass(*panes()[index], "find-bar");
            ASSERT_NE(bar, nullptr);
            const testing::Bounds pane = bounds(panes()[index]);
            // Holds the reason for the latest failed pass, so that a timeout can say what was
            // still wrong instead of just that it ran out.
            std::string fault;
            const bool laidOut = MainQueue::runUntil(
                [&] {
                    const testing::Bounds shown = bounds(bar);
                    const testing::Bounds entry = bounds(field);
                    // While the bar slides in its bounds are still changing, so nothing else is
                    // judged before it has arrived.
                    if (shown.y != 12 || shown.width <= 0) {
                        fault = "the bar has not arrived";
                        return false;
                    }
                    if (shown.x < pane.x || shown.maxX() > pane.maxX()) {
                        fault = "the bar " + std::to_string(int(shown.x)) + "..." +
                                std::to_string(int(shown.maxX())) + " leaves the pane " +
                                std::to_string(int(pane.x)) + "..." +
                                std::to_string(int(pane.maxX()));
                        return false;
                    }
                    const bool fieldAsExpected =
                        expected == Field::full     ? entry.width == 210
                        : expected == Field::shrunk ? entry.width >= 64 && entry.width < 210
                                                    : entry.width >= 32 && entry.width < 210;
                    if (!fieldAsExpected) {
                        fault = "the field is " + std::to_string(int(entry.width)) + " wide";
                        return false;
                    }
                    for (const char* tooltip : {"Find Previous", "Find Next", "Close Find"}) {
                        Gtk::Widget* button = testing::findByTooltip(*bar, tooltip);
                        // A button counts as whole if it is at least 16 wide and lies within the
                        // pane on both sides.
                        if (!button || bounds(button).width < 16 || bounds(button).x < pane.x ||
                            bounds(button).maxX() > pane.maxX()) {
                            fault = std::string(tooltip) + " is cut";
                            return false;
                        }
                    }
                    return true;
                },
                20);
            EXPECT_TRUE(laidOut) << fault << " (pane " << pane.width << " wide)";
        }
        // The content has to go before this round's harness does at the end of the loop body, and
        // the next case needs an empty window.
        TearDown();
    }
}

TEST_F(SplitBrowserContentGuiTests, CtrlFFocusesTheFindBarAndEscapeClosesIt)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::CoordinatorHarness app;
    auto model = app.window(0);
    ASSERT_TRUE(model);
    // What the window's find command does once its handlers are in.
    model->commandBus().registerCommand(
        BrowserCommandID::openFindInPage,
        [weak = std::weak_ptr<BrowserViewModel>(model)](const CommandPayload&) {
            // The weak pointer keeps the handler from holding the model alive; once the model is
            // gone the command does nothing.
            if (auto owner = weak.lock()) {
                owner->openFindInPage();
            }
        });
    auto application = Gtk::Application::create("app.tavrin.browser.splittest",
                                                Gio::Application::Flags::NON_UNIQUE);
    // The application is registered without being run, because the test turns the main loop
    // itself.
    ASSERT_TRUE(application->register_application());
    auto menu = MainMenu::install(*application, app.coordinator);
    ASSERT_TRUE(menu);
    EXPECT_EQ(application->get_accels_for_action("app.shortcut-find"),
              std::vector<Glib::ustring>{"<Control>f"});
    // Shortcuts set on the application reach only windows that belong to it, so without this
    // Ctrl+F would do nothing here.
    window.set_application(application);
    present(model);
    const UUID tab = model->focusedTab()->id;
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 300 300"));
    settle();

    ASSERT_TRUE(testing::xdotool("key ctrl+f"));
    Gtk::Entry* field = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            field = findField(window);
            return fieldHasFocus(field);
        },
        20));
    EXPECT_TRUE(model->findState(tab).isPresented);

    // Ctrl+F again after the focus went elsewhere brings it back to the field.
    window.unset_focus();
    // The window's focus and the model's note of it are separate, so both have to move away before
    // the second Ctrl+F.
    model->noteFocus(BrowserFocusTarget::page(), tab);
    ASSERT_TRUE(testing::xdotool("key ctrl+f"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return fieldHasFocus(field); }, 20));

    ASSERT_TRUE(testing::xdotool("type abc"));
    // Waiting on the model rather than on the field proves that the typed keys went the whole way.
    ASSERT_TRUE(MainQueue::runUntil([&] { return model->findState(tab).query == "abc"; }, 20));
    ASSERT_TRUE(testing::xdotool("key Escape"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !model->findState(tab).isPresented; }, 20));
    // Closing the bar also clears the query.
    EXPECT_EQ(model->findState(tab).query, "");
    // The window belongs to the fixture and outlives the local application, so the two are parted
    // before the application goes.
    window.set_application({});
}

TEST_F(SplitBrowserContentGuiTests, ADividerDraggedAHundredPointsInAThousandMovesTheRatiosByATenth)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(2, 1), .persistsSession = true});
    present(harness.model);
    ASSERT_EQ(dividers().size(), 1u);
    const double startFirst = harness->windowState().groups[0].splitRatio;
    const double startSecond = harness->windowState().groups[1].splitRatio;
    const int savesBefore = harness.sessionStore->saveCount;
    const testing::Bounds divider = bounds(dividers()[0]);
    // Aims at the middle of the divider, so the press lands on it despite rounding.
    const int x = static_cast<int>(divider.x + divider.width / 2);
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));

    ASSERT_TRUE(testing::xdotool("mousemove " + target + " " + std::to_string(x) + " 300"));
    settle();
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    settle();
    // The positions count from the press and not from each other, so the whole travel is 100.
    for (const int step : {10, 30, 60, 90, 100}) {
        ASSERT_TRUE(
            testing::xdotool("mousemove " + target + " " + std::to_string(x + step) + " 300"));
        settle();
    }
    EXPECT_EQ(harness.sessionStore->saveCount, savesBefore); // nothing saved mid-drag
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    settle();
    harness.settle();
    // The ratio moves by 100 / 1000, measured against the full width and not the 994 points of the
    // panes. What the first group gains the second loses, so their sum stays the same.
    EXPECT_NEAR(harness->windowState().groups[0].splitRatio, startFirst + 0.1, 1e-9);
    EXPECT_NEAR(harness->windowState().groups[1].splitRatio, startSecond - 0.1, 1e-9);
    // Five moves and one release lead to a single save.
    EXPECT_EQ(harness.sessionStore->saveCount, savesBefore + 1);
    // The divider followed the pointer: a tenth of the panes' 994 points.
    settle();
    EXPECT_NEAR(bounds(dividers()[0]).x, divider.x + 99.4, 1);

    // A click on the second pane (no page there to take it) focuses its group.
    ASSERT_EQ(harness->windowState().focusedGroupIndex, 0);
    // The point has to lie to the right of the moved divider, and the first group must still have
    // the focus, or the click would prove nothing.
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 800 300 click 1"));
    EXPECT_TRUE(
        MainQueue::runUntil([&] { return harness->windowState().focusedGroupIndex == 1; }, 20));
}

} // namespace
} // namespace tavrin
