/*
 * Checks the update button against a real GTK display by publishing statuses on a bus and reading
 * back what the button shows. Each button is built with the same bus that the test publishes to,
 * so one publish reaches the buttons of several windows, and a click comes back as a notification
 * on the center behind that bus. The last test leaves the bus alone and looks only at where the
 * button sits in the navigation bar.
 */
#include "Interface/Window/DirectUpdateToolbarButton.hpp"

#include "Interface/Window/BrowserNavBar.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

class DirectUpdateToolbarButtonGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    NotificationCenter center;
    // Built from `center`, so it has to be declared after it. The windows in the test bodies are
    // locals and go before both.
    DirectUpdateStatusBus bus{center};
};

TEST_F(DirectUpdateToolbarButtonGuiTests, EveryWindowShowsAnAvailableUpdateAlsoOneOpenedLater)
{
    Gtk::Window first;
    Gtk::Window second;
    auto* one = Gtk::make_managed<DirectUpdateToolbarButton>(bus);
    auto* two = Gtk::make_managed<DirectUpdateToolbarButton>(bus);
    first.set_child(*one);
    second.set_child(*two);
    ASSERT_TRUE(testing::presentAndWait(first));
    EXPECT_FALSE(one->get_visible()) << "idle: nothing";

    bus.publish({.state = "available", .version = "0.2.0"});
    for (auto* button : {one, two}) {
        EXPECT_TRUE(button->get_visible());
        EXPECT_TRUE(button->get_sensitive());
        EXPECT_EQ(button->get_tooltip_text(), "Install update 0.2.0");
    }

    // Nothing is published after this point, so what the third button shows can only come from a
    // status the bus has kept.
    Gtk::Window later;
    auto* three = Gtk::make_managed<DirectUpdateToolbarButton>(bus);
    later.set_child(*three);
    ASSERT_TRUE(testing::presentAndWait(later));
    EXPECT_TRUE(three->get_visible()) << "starts from the last status";
    EXPECT_EQ(three->get_tooltip_text(), "Install update 0.2.0");

    int requests = 0;
    // Watches the center rather than the bus, because that is where the click's request comes out.
    // `requests` is declared first, so it outlives the callback that refers to it.
    auto observation =
        center.observe(directUpdateInstallRequested, [&](const Notification&) { ++requests; });
    g_signal_emit_by_name(three->gobj(), "clicked");
    EXPECT_EQ(requests, 1);
}

TEST_F(DirectUpdateToolbarButtonGuiTests, ProgressSpinnerAndFailure)
{
    Gtk::Window window;
    auto* button = Gtk::make_managed<DirectUpdateToolbarButton>(bus);
    window.set_child(*button);
    ASSERT_TRUE(testing::presentAndWait(window));

    // A progress of 0.42 selects the "percent" page and reads "42%". The button stays visible but
    // cannot be pressed during the download.
    bus.publish({.state = "downloading", .version = "0.2.0", .progress = 0.42});
    auto* stack = dynamic_cast<Gtk::Stack*>(button->get_child());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->get_visible_child_name(), "percent");
    auto* label = dynamic_cast<Gtk::Label*>(stack->get_visible_child());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), "42%");
    EXPECT_FALSE(button->get_sensitive());

    // Same state without a progress value: the button must not keep the 42% from the status
    // before.
    bus.publish({.state = "downloading", .version = "0.2.0"});
    EXPECT_EQ(stack->get_visible_child_name(), "spinner") << "the old progress is cleared";

    bus.publish({.state = "failed", .message = "Update could not be verified"});
    EXPECT_EQ(stack->get_visible_child_name(), "failed");
    EXPECT_TRUE(button->get_sensitive());
    EXPECT_EQ(button->get_tooltip_text(), "Update could not be verified");

    bus.publish({.state = "idle"});
    EXPECT_FALSE(button->get_visible());
}

TEST_F(DirectUpdateToolbarButtonGuiTests, TheNavigationBarHoldsTheButtonFirstAmongItsActions)
{
    testing::WindowHarness harness;
    Gtk::Window window;
    auto* root = Gtk::make_managed<BrowserRootView>(harness.model);
    window.set_child(*root);
    Gtk::Box& slot = root->shell().navBar().updateButtonSlot();
    auto* button = dynamic_cast<DirectUpdateToolbarButton*>(slot.get_first_child());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->get_name(), DirectUpdateToolbarButton::widgetName);
    // A slot without a parent gives null here, which fails the comparison instead of crashing the
    // test.
    EXPECT_EQ(slot.get_parent() ? slot.get_parent()->get_first_child() : nullptr, &slot);
}

} // namespace
} // namespace tavrin
