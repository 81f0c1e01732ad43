#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Interface/Window/WindowAccessor.hpp"

#include "Application/ThemeService.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <vector>

namespace tavrin {
namespace {

class WindowSetupGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    static void settle()
    {
        MainQueue::runUntil([] { return false; }, 0.2);
    }
};

TEST_F(WindowSetupGuiTests, WindowKeepsItsMinimumSizeThemeAndViewMode)
{
    const auto& themes = ThemeService::defaultThemes();
    Gtk::Window window;
    Gtk::Box content;
    window.set_child(content);
    window.set_default_size(400, 300);
    configureTavrinWindow(window, ViewMode::standard, themes.at(0));
    Gtk::Widget* titlebar = window.get_titlebar();
    ASSERT_NE(titlebar, nullptr);
    EXPECT_FALSE(titlebar->get_visible());
    ASSERT_TRUE(testing::presentAndWait(window));
    EXPECT_GE(content.get_width(), 980);
    EXPECT_GE(content.get_height(), 640);
    EXPECT_TRUE(window.has_css_class("theme-dark"));
    EXPECT_FALSE(window.has_css_class("zen"));

    configureTavrinWindow(window, ViewMode::zen, themes.at(1));
    EXPECT_EQ(window.get_titlebar(), titlebar); // repeated set-up changes nothing else
    EXPECT_TRUE(window.has_css_class("zen"));
    EXPECT_TRUE(window.has_css_class("theme-light"));
    EXPECT_FALSE(window.has_css_class("theme-dark"));
    configureTavrinWindow(window, ViewMode::standard, themes.at(1));
    EXPECT_FALSE(window.has_css_class("zen"));
}

// Set up again once shown (the root view does so on a later turn), the window keeps its
// native window: a new one would drop the keyboard focus the desktop gave the first.
TEST_F(WindowSetupGuiTests, ASetUpAfterShowingKeepsTheNativeWindow)
{
    const auto& themes = ThemeService::defaultThemes();
    Gtk::Window window;
    Gtk::Box content;
    window.set_child(content);
    window.set_default_size(400, 300);
    ASSERT_TRUE(testing::presentAndWait(window));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    ASSERT_NE(surface, nullptr);

    configureTavrinWindow(window, ViewMode::zen, themes.at(0));
    EXPECT_EQ(gtk_native_get_surface(GTK_NATIVE(window.gobj())), surface);
    EXPECT_TRUE(window.get_mapped());
    EXPECT_TRUE(window.has_css_class("zen"));
    EXPECT_TRUE(window.has_css_class("theme-dark"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return content.get_width() >= 980; }, 5))
        << content.get_width();
}

// What must be in place before the window's first event is attached in the same turn the
// view is put in the window; the hand-over follows on a later one.
TEST_F(WindowSetupGuiTests, AccessorAttachesTheWindowAtOnce)
{
    Gtk::Box view;
    std::vector<Gtk::Window*> attached;
    int handOvers = 0;
    WindowAccessor accessor(view, {.onWindow = [&](Gtk::Window&) { ++handOvers; },
                                   .onWindowFocused = {},
                                   .onAttached = [&](Gtk::Window& window) {
                                       attached.push_back(&window);
                                   }});
    EXPECT_TRUE(attached.empty()); // no window yet

    Gtk::Window window;
    window.set_child(view);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached.front(), &window);
    EXPECT_EQ(handOvers, 0);
    // The accessor's first hand-over, asked for before the view had a window, may come in
    // the same turn.
    ASSERT_TRUE(MainQueue::runUntil([&] { return handOvers >= 1; }, 5));
    // Updates hand over again; they attach nothing.
    const int before = handOvers;
    accessor.update();
    ASSERT_TRUE(MainQueue::runUntil([&] { return handOvers == before + 1; }, 5));
    EXPECT_EQ(attached.size(), 1u);

    Gtk::Window other;
    window.unset_child();
    EXPECT_EQ(attached.size(), 1u); // out of a window: nothing to attach
    other.set_child(view);
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached.back(), &other);
    other.unset_child();
}

TEST_F(WindowSetupGuiTests, AccessorHandsNothingOverFromAWindowDeletedWhileGtkStillHoldsIt)
{
    Gtk::Box view;
    int handOvers = 0;
    WindowAccessor accessor(
        view, {.onWindow = [&](Gtk::Window&) { ++handOvers; }, .onWindowFocused = {}});
    auto* window = new Gtk::Window;
    window->set_child(view);
    ASSERT_TRUE(MainQueue::runUntil([&] { return handOvers >= 1; }, 5));
    settle(); // the hand-overs asked for while the view was put in the window
    const int before = handOvers;

    // As a browser window closed while a page's dialog stood over it: the C++ window goes
    // with a hand-over pending, and its GTK window, the view still inside, a moment later.
    GtkWindow* held = GTK_WINDOW(g_object_ref(window->gobj()));
    accessor.update();
    delete window;
    ASSERT_EQ(gtk_widget_get_root(GTK_WIDGET(view.gobj())), GTK_ROOT(held));
    {
        const testing::WarningCount count;
        settle();
        EXPECT_EQ(count.warnings(), 0);
    }
    EXPECT_EQ(handOvers, before);
    gtk_window_set_child(held, nullptr);
    g_object_unref(held);
}

TEST_F(WindowSetupGuiTests, AccessorHandsOverTheWindowOnEveryUpdate)
{
    Gtk::Box view;
    int handOvers = 0;
    Gtk::Window* handed = nullptr;
    WindowAccessor accessor(view, {.onWindow =
                                       [&](Gtk::Window& window) {
                                           ++handOvers;
                                           handed = &window;
                                       },
                                   .onWindowFocused = {}});
    settle();
    EXPECT_EQ(handOvers, 0); // no window yet

    Gtk::Window window;
    window.set_child(view);
    ASSERT_TRUE(MainQueue::runUntil([&] { return handOvers == 1; }, 5));
    EXPECT_EQ(handed, &window);
    EXPECT_EQ(accessor.observedWindow(), &window);
    accessor.update();
    accessor.update();
    ASSERT_TRUE(MainQueue::runUntil([&] { return handOvers == 3; }, 5));
    EXPECT_EQ(handed, &window);
}

TEST_F(WindowSetupGuiTests, AccessorReportsItsOwnWindowBecomingActive)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    // A loaded machine can take seconds to start the window manager and move activation.
    testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    Gtk::Window first;
    Gtk::Window second;
    Gtk::Box view;
    first.set_child(view);
    int focused = 0;
    auto accessor = std::make_unique<WindowAccessor>(
        view, WindowAccessor::Callbacks{.onWindow = {}, .onWindowFocused = [&] { ++focused; }});
    ASSERT_TRUE(testing::presentAndWait(first));
    ASSERT_TRUE(MainQueue::runUntil([&] { return focused == 1; }, 20));

    ASSERT_TRUE(testing::presentAndWait(second));
    ASSERT_TRUE(MainQueue::runUntil([&] { return second.is_active(); }, 20));
    settle();
    EXPECT_EQ(focused, 1); // another window's activation is not ours

    first.present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return focused == 2; }, 20));

    accessor.reset();
    second.present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return second.is_active(); }, 20));
    first.present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return first.is_active(); }, 20));
    settle();
    EXPECT_EQ(focused, 2);
}

} // namespace
} // namespace tavrin
