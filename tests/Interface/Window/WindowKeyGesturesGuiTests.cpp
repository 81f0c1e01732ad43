// The window's key gestures over real pages after an agent has filled the window with
// tabs: a double Shift tapped as a person taps it opens the tab switcher on screen, as
// Ctrl+Tab moves along the tabs.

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

namespace tavrin {
namespace {

using testing::WindowHarness;

class WindowKeyGesturesGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds = 0.2)
    {
        MainQueue::runUntil([] { return false; }, seconds);
    }

    void TearDown() override
    {
        RootViewGuiTest::TearDown();
        if (harness) {
            harness->model.reset();
            harness.reset();
        }
        registry->removeAllControllers();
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

    bool switcherShows()
    {
        Gtk::Widget* layer = root->layer(BrowserRootLayer::commandPalette);
        Gtk::Widget* surface =
            layer ? testing::findByClass(*layer, "command-palette-surface") : nullptr;
        return (*harness)->isCommandPalettePresented() &&
               (*harness)->paletteMode() == CommandPaletteMode::tabSwitcher && surface &&
               surface->get_mapped();
    }

    testing::LocalHTTPServer server;
    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    std::unique_ptr<WindowHarness> harness;
};

TEST_F(WindowKeyGesturesGuiTests, ADoubleShiftOpensTheSwitcherAfterAnAgentOpenedTwentyTabs)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    server.fallback([](const testing::LocalHTTPServer::Request& request) {
        return testing::LocalHTTPServer::Response{.body = "<!doctype html><title>Page " +
                                                          request.target + "</title><p>text"};
    });
    for (const BrowserTabPlacement placement :
         {BrowserTabPlacement::vertical, BrowserTabPlacement::top}) {
        SCOPED_TRACE(placement == BrowserTabPlacement::vertical ? "sidebar" : "top strip");
        BrowserWindowState state(UUID(),
                                 {TabGroup({Tab::fresh(URL::parse(server.url("/first")))})});
        state.tabPlacement = placement;
        harness = std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
            .windowState = std::move(state),
            .withLibrary = false,
            .customize = [this](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = registry;
                parameters.scheduler = registry->scheduler();
            }});
        presentRoot(*harness, 1180, 760, true);
        window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 20));
        ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded(); }, 30));

        // One request at a time, as an agent's arrive.
        for (int i = 0; i < 20; ++i) {
            (*harness)->agentNewTab(*URL::parse(server.url("/agent-" + std::to_string(i))));
            settle(0.05);
        }
        ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded(); }, 60));
        settle(0.5);

        const UUID before = (*harness)->focusedTab()->id;
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+Tab"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return (*harness)->focusedTab()->id != before; }, 10))
            << "Ctrl+Tab moved to no other tab";
        settle(KeyEventCapture::doubleShiftInterval + 0.1);

        // Two taps as a person makes them: a short press, a pause, another.
        ASSERT_TRUE(testing::xdotool("keydown Shift_L sleep 0.07 keyup Shift_L sleep 0.15 "
                                     "keydown Shift_L sleep 0.07 keyup Shift_L"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return switcherShows(); }, 20))
            << "a double Shift showed no tab switcher";

        RootViewGuiTest::TearDown();
        harness->model.reset();
        harness.reset();
        registry->removeAllControllers();
    }
}

} // namespace
} // namespace tavrin
