// A window model over the real WebKit profile: only the tab each pane shows loads.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

Tab pageTab(const LocalHTTPServer& server, const std::string& path)
{
    return Tab::fresh(URL::parse(server.url(path)));
}

} // namespace

TEST(BrowserViewModelGui, OnlyTheTabsThePanesShowGetALoadingPage)
{
    gtk_init();
    LocalHTTPServer server;
    for (const char* path : {"/left", "/right", "/later"}) {
        server.route(path, {200, "text/html; charset=utf-8",
                            std::string("<!doctype html><title>") + path + "</title>"});
    }
    const Tab left = pageTab(server, "/left");
    const Tab right = pageTab(server, "/right");
    const Tab later = pageTab(server, "/later");
    const BrowserWindowState state(UUID(), {TabGroup({left, later}, left.id), TabGroup({right})});

    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    WindowHarness window({.windowState = state,
                          .withLibrary = false,
                          .customize = [&](BrowserViewModel::Parameters& parameters) {
                              parameters.tabRegistry = registry;
                              parameters.scheduler = registry->scheduler();
                          }});

    ASSERT_EQ(registry->controllerCount(), 2u);
    for (const Tab& shown : {left, right}) {
        auto engine = window->engine(shown.id);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->tab().isLoading);
        EXPECT_NE(WebKitTabController::webViewOf(*engine), nullptr);
    }
    EXPECT_EQ(window->engine(later.id), nullptr);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return server.wasRequested("/left") && server.wasRequested("/right"); }, 20));
    EXPECT_FALSE(server.wasRequested("/later"));

    // Selecting the background tab (here by its page going fullscreen) gives it its page.
    window->tabControllerDidChangeElementFullscreen(later.id, true);
    ASSERT_NE(window->engine(later.id), nullptr);
    EXPECT_TRUE(MainQueue::runUntil([&] { return server.wasRequested("/later"); }, 20));

    window.model.reset();
    registry->removeAllControllers();
}
