#pragma once

// The fixture of the gui tests of the window's layers: a window model's root view in a
// shown window, configured as the presenter configures it.
//
//     class MyLayerGuiTests : public testing::RootViewGuiTest {};
//     BrowserRootView& root = presentRoot(harness, 1200, 800);

#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>

namespace tavrin::testing {

class RootViewGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initializeGtk()) << "no display"; }

    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
        }
        MainQueue::runUntil([] { return false; }, 0.05);
    }

    // Shows the harness's root view in a window of that size, waits until the root has
    // taken its window over and ends the shell's animations. `inContentBox` puts the
    // root in a box first, as the presenter does.
    BrowserRootView& presentRoot(WindowHarness& harness, int width, int height,
                                 bool inContentBox = false)
    {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, height);
        root = Gtk::make_managed<BrowserRootView>(harness.model);
        if (inContentBox) {
            auto* content = Gtk::make_managed<Gtk::Box>();
            content->append(*root);
            window->set_child(*content);
        } else {
            window->set_child(*root);
        }
        configureTavrinWindow(*window, harness->windowState().viewMode, harness->activeTheme());
        EXPECT_TRUE(presentAndWait(*window));
        // The root hands its window over and configures it on a later turn.
        MainQueue::runUntil([&] { return root->get_width() >= minimumWindowContentWidth; }, 5);
        root->shell().finishAnimations();
        return *root;
    }

    Bounds bounds(Gtk::Widget& widget) { return boundsIn(widget, *root).value_or(Bounds{}); }

    std::unique_ptr<Gtk::Window> window;
    BrowserRootView* root = nullptr;
};

} // namespace tavrin::testing
