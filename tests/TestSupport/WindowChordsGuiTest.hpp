#pragma once

// The fixture of the gui tests that press the window's chords through the X server over
// real WebKit pages: a test server, a registry of real tabs, the window's harness over
// them, and a click through the X server that puts the keyboard where a person's click
// puts it.
//
//     class MyChordGuiTests : public testing::WindowChordsGuiTest {};

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <string>

namespace tavrin::testing {

// A window of `state` without a library whose tabs are real WebKit pages of `registry`,
// run on the registry's scheduler.
inline std::unique_ptr<WindowHarness> windowOverRegistry(BrowserWindowState state,
                                                         std::shared_ptr<TabRegistry> registry)
{
    return std::make_unique<WindowHarness>(WindowHarnessOptions{
        .windowState = std::move(state),
        .withLibrary = false,
        .customize = [registry](BrowserViewModel::Parameters& parameters) {
            parameters.tabRegistry = registry;
            parameters.scheduler = registry->scheduler();
        }});
}

class WindowChordsGuiTest : public RootViewGuiTest {
protected:
    void TearDown() override
    {
        RootViewGuiTest::TearDown();
        if (harness) {
            harness->model.reset();
            harness.reset();
        }
        registry->removeAllControllers();
    }

    // The test's window, showing `state` over the test's registry; held in `harness`.
    WindowHarness& makeHarness(BrowserWindowState state)
    {
        harness = windowOverRegistry(std::move(state), registry);
        return *harness;
    }

    bool allLoaded() const
    {
        for (const Tab& tab : (*harness)->windowState().allTabs()) {
            if (tab.isLoading) {
                return false;
            }
        }
        return true;
    }

    std::size_t tabCount() const { return (*harness)->windowState().allTabs().size(); }

    // Moves the pointer to the middle of the widget and clicks there, through the X server.
    void clickInto(GtkWidget* widget)
    {
        graphene_point_t inWindow;
        const graphene_point_t point = GRAPHENE_POINT_INIT(
            float(gtk_widget_get_width(widget)) / 2, float(gtk_widget_get_height(widget)) / 2);
        ASSERT_TRUE(
            gtk_widget_compute_point(widget, GTK_WIDGET(window->gobj()), &point, &inWindow));
        double surfaceX = 0;
        double surfaceY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &surfaceX, &surfaceY);
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(xWindowID(*window)) + " " +
                            std::to_string(int(inWindow.x + surfaceX)) + " " +
                            std::to_string(int(inWindow.y + surfaceY)) + " click 1"));
    }
    void clickInto(Gtk::Widget& widget) { clickInto(widget.gobj()); }

    LocalHTTPServer server;
    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    std::unique_ptr<WindowHarness> harness;
};

} // namespace tavrin::testing
