// The window's key gestures over real pages after an agent has filled the window with
// tabs: a double Shift tapped as a person taps it opens the tab switcher on screen, as
// Ctrl+Tab moves along the tabs.
//
// Two taps count when their presses are less than the double-Shift interval apart by the
// times the X server gave the events. On a machine whose every core is busy (and an agent's
// forty-five new pages loading make it so) the typing tool and the X server themselves wait
// for a core: taps sent 0.22 s apart arrived stamped 0.41 to 0.9 s apart, and rightly count
// as two single taps. The tests therefore read the stamps the window received and judge
// each pair by them: a pair stamped within the interval opens the switcher, one stamped
// later does not.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;

class WindowKeyGesturesGuiTests : public testing::WindowChordsGuiTest {
protected:
    static void settle(double seconds = 0.2)
    {
        MainQueue::runUntil([] { return false; }, seconds);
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

    // Records the X server's time of every Shift press the window receives, once each: a
    // page's view hands a key it did not use back to the window with its first time stamp.
    void watchShiftPresses()
    {
        auto watch = Gtk::EventControllerKey::create();
        watch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        Gtk::EventControllerKey* controller = watch.get();
        watch->signal_key_pressed().connect(
            [this, controller](guint keyval, guint, Gdk::ModifierType) {
                const std::uint32_t time = controller->get_current_event_time();
                if ((keyval == GDK_KEY_Shift_L || keyval == GDK_KEY_Shift_R) &&
                    std::find(shiftPresses.begin(), shiftPresses.end(), time) ==
                        shiftPresses.end()) {
                    shiftPresses.push_back(time);
                }
                return false;
            },
            false);
        window->add_controller(watch);
    }

    struct DoubleShiftTries {
        int timely = 0; // pairs stamped within the interval
        int opened = 0; // of those, the pairs that showed the switcher
        int late = 0;   // pairs stamped the interval or more apart
        int lateOpened = 0;
    };

    // Two Shift taps as a person makes them (a short press, a pause, another), again until
    // `wanted` pairs reached the window stamped within the interval, at most `most` times.
    DoubleShiftTries tapDoubleShifts(int wanted, int most)
    {
        DoubleShiftTries tries;
        for (int attempt = 0; attempt < most && tries.timely < wanted; ++attempt) {
            settle(KeyEventCapture::doubleShiftInterval + 0.1);
            const std::size_t before = shiftPresses.size();
            // Raised above the busy cores where the system lets it, so fewer pairs arrive late.
            if (std::system("nice -n -10 xdotool keydown Shift_L sleep 0.07 keyup Shift_L "
                            "sleep 0.15 keydown Shift_L sleep 0.07 keyup Shift_L "
                            ">/dev/null 2>&1") != 0) {
                ADD_FAILURE() << "xdotool could not type";
                break;
            }
            if (!MainQueue::runUntil([&] { return shiftPresses.size() >= before + 2; }, 20)) {
                ADD_FAILURE() << "the window received " << shiftPresses.size() - before
                              << " of the two Shift presses";
                break;
            }
            const double apart = (static_cast<double>(shiftPresses[before + 1]) -
                                  static_cast<double>(shiftPresses[before])) /
                                 1000.0;
            if (apart < KeyEventCapture::doubleShiftInterval) {
                ++tries.timely;
                if (MainQueue::runUntil([&] { return switcherShows(); }, 10)) {
                    ++tries.opened;
                } else {
                    ADD_FAILURE() << "two Shift taps stamped " << apart
                                  << " s apart showed no tab switcher";
                }
            } else {
                ++tries.late;
                settle(0.3);
                if (switcherShows()) {
                    ++tries.lateOpened;
                    ADD_FAILURE() << "two Shift taps stamped " << apart
                                  << " s apart showed the tab switcher";
                }
            }
            (*harness)->closeCommandPalette();
            EXPECT_TRUE(MainQueue::runUntil([&] { return !switcherShows(); }, 10));
        }
        return tries;
    }

    std::vector<std::uint32_t> shiftPresses;
};

// Each placement of the tab list is a test of its own: twenty agent tabs and their pages
// take most of a minute on a loaded machine, so one test for both would outlast its time.
class WindowKeyGesturesPerPlacementGuiTests
    : public WindowKeyGesturesGuiTests,
      public ::testing::WithParamInterface<BrowserTabPlacement> {};

TEST_P(WindowKeyGesturesPerPlacementGuiTests,
       ADoubleShiftOpensTheSwitcherAfterAnAgentOpenedTwentyTabs)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    server.fallback([](const testing::LocalHTTPServer::Request& request) {
        return testing::LocalHTTPServer::Response{.body = "<!doctype html><title>Page " +
                                                          request.target + "</title><p>text"};
    });
    BrowserWindowState state(UUID(), {TabGroup({Tab::fresh(URL::parse(server.url("/first")))})});
    state.tabPlacement = GetParam();
    makeHarness(std::move(state));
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

    watchShiftPresses();
    const DoubleShiftTries tries = tapDoubleShifts(1, 12);
    EXPECT_EQ(tries.timely, 1) << "no pair of Shift taps reached the window in time";
}

// No prefix: the rows read as the suite's own tests (WindowKeyGesturesPerPlacementGuiTests.
// ...TwentyTabs/Sidebar), so the runners that pick the window's suites by name find them.
INSTANTIATE_TEST_SUITE_P(, WindowKeyGesturesPerPlacementGuiTests,
                         ::testing::Values(BrowserTabPlacement::vertical, BrowserTabPlacement::top),
                         [](const ::testing::TestParamInfo<BrowserTabPlacement>& info) {
                             return std::string(info.param == BrowserTabPlacement::vertical
                                                    ? "Sidebar"
                                                    : "TopStrip");
                         });

TEST_F(WindowKeyGesturesGuiTests, ADoubleShiftOpensTheSwitcherAfterFortyFiveAgentTabsOnBusyCores)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    server.fallback([](const testing::LocalHTTPServer::Request& request) {
        return testing::LocalHTTPServer::Response{.body = "<!doctype html><title>Page " +
                                                          request.target + "</title><p>text"};
    });
    // The sidebar's list, whose rows are made again as tabs arrive; the top strip is the
    // twenty-tab test's too.
    makeHarness(
        BrowserWindowState(UUID(), {TabGroup({Tab::fresh(URL::parse(server.url("/first")))})}));
    ASSERT_EQ((*harness)->windowState().tabPlacement, BrowserTabPlacement::vertical);
    presentRoot(*harness, 1180, 760, true);
    window->present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 20));
    ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded(); }, 30));

    // One request at a time, as an agent's arrive, while the window draws.
    for (int i = 0; i < 45; ++i) {
        (*harness)->agentNewTab(*URL::parse(server.url("/agent-" + std::to_string(i))));
        settle(0.05);
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded(); }, 60));

    // No other key first: the double Shift is the first thing the person presses.
    testing::BusyCores busy;
    watchShiftPresses();
    const DoubleShiftTries tries = tapDoubleShifts(3, 12);
    EXPECT_GT(tries.timely, 0) << "no pair of Shift taps reached the window in time (" << tries.late
                               << " stamped too far apart)";
    EXPECT_EQ(tries.opened, tries.timely);
    EXPECT_EQ(tries.lateOpened, 0);
}

} // namespace
} // namespace tavrin
