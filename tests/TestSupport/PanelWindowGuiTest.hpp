#pragma once

// A fixture for panel views shown on their own: a window model from fakes, and a real
// window of a sidebar's height in the model's theme to show one view in.

#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>

namespace tavrin::testing {

class PanelWindowGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initializeGtk()) << "no display"; }

    void SetUp() override
    {
        harness = std::make_unique<WindowHarness>();
        chromeStyle::applyTheme(window, model().activeTheme());
        window.set_default_size(380, 900);
    }
    void TearDown() override
    {
        window.unset_child();
        window.destroy();
    }

    BrowserViewModel& model() { return **harness; }

    // The main loop's tasks (panel redraws, button tasks) and the window's own, until both
    // are quiet.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            MainQueue::runUntil([] { return false; }, 0.05);
            harness->settle();
        }
    }

    void show(Gtk::Widget& view)
    {
        window.set_child(view);
        ASSERT_TRUE(presentAndWait(window));
        settle();
    }

    std::unique_ptr<WindowHarness> harness;
    Gtk::Window window;
};

} // namespace tavrin::testing
