#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Interface/Window/WindowAccessor.hpp"

#include "Application/ThemeService.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>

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
