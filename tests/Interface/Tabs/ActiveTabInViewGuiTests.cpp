// The window's tab lists keep the active tab in view: in a sidebar or a top strip far longer
// than the window, the row or chip of the tab that becomes active (opened by an agent,
// reached with Ctrl+Tab or Ctrl+1..9, opened from the palette, restored with the window)
// scrolls into the part of the list that shows.

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

struct Layout {
    const char* name;
    BrowserTabPlacement placement;
    int groups;
};

const Layout layouts[] = {
    {"the sidebar", BrowserTabPlacement::vertical, 1},
    {"the sidebar with three panes", BrowserTabPlacement::vertical, 3},
    {"the top strip", BrowserTabPlacement::top, 1},
};

Gtk::Widget* ancestorWithClass(Gtk::Widget& widget, const char* cssClass)
{
    for (Gtk::Widget* at = widget.get_parent(); at; at = at->get_parent()) {
        if (at->has_css_class(cssClass)) {
            return at;
        }
    }
    return nullptr;
}

// Stops at the nearest scrolled window, so a row is measured against the list that directly holds
// it and not against an outer one.
Gtk::Widget* scrollerAround(Gtk::Widget& widget)
{
    for (Gtk::Widget* at = widget.get_parent(); at; at = at->get_parent()) {
        if (dynamic_cast<Gtk::ScrolledWindow*>(at)) {
            return at;
        }
    }
    return nullptr;
}

class ActiveTabInViewGuiTests : public testing::RootViewGuiTest {
protected:
    void TearDown() override
    {
        // The base class goes first, because presentRoot was handed the harness, which therefore
        // has to outlive what was presented.
        RootViewGuiTest::TearDown();
        harness.reset();
    }

    // The returned reference is good until the harness is reset or this is called again. The
    // placement given here overrides the one in the state.
    WindowHarness& makeWindow(BrowserWindowState state, BrowserTabPlacement placement)
    {
        state.tabPlacement = placement;
        harness = std::make_unique<WindowHarness>(
            testing::WindowHarnessOptions{.windowState = std::move(state), .withLibrary = false});
        return *harness;
    }

    // What the person sees of the focused tab's row (or, on top, its chip); empty when it
    // shows whole within its list.
    std::string activeTabHidden()
    {
        // Each reason for failing comes back as text, and the caller keeps polling while there is
        // any. A widget tree that has not caught up with the model therefore counts as not shown
        // yet, not as an error.
        const auto focused = (*harness)->focusedTab();
        if (!focused) {
            return "no focused tab";
        }
        const BrowserWindowState& state = (*harness)->windowState();
        if (state.tabPlacement == BrowserTabPlacement::vertical) {
            std::vector<Tab> tabs = state.allTabs();
            const auto rows = testing::findAllByClass(*root, "vertical-tab-row");
            // Rows and tabs are paired by position, which only means something when there are
            // equally many of them.
            if (rows.size() != tabs.size()) {
                return std::to_string(rows.size()) + " rows for " + std::to_string(tabs.size());
            }
            for (std::size_t i = 0; i < tabs.size(); ++i) {
                if (tabs[i].id == focused->id) {
                    return hiddenIn(*rows[i], *scrollerAround(*rows[i]), 0);
                }
            }
            return "the focused tab has no row";
        }
        const auto group = static_cast<std::size_t>(state.clampedFocusedGroupIndex());
        const auto groups = testing::findAllByClass(*root, "tab-strip-group");
        if (groups.size() != state.groups.size()) {
            return "no strip";
        }
        const auto chips = testing::findAllByClass(*groups[group], "tab-chip");
        const auto& tabs = state.groups[group].tabs;
        if (chips.size() != tabs.size()) {
            return std::to_string(chips.size()) + " chips for " + std::to_string(tabs.size());
        }
        Gtk::Widget* accessory = testing::findByClass(*root, "tab-strip-accessory");
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (tabs[i].id == focused->id) {
                const bool isLast = group + 1 == groups.size();
                // The accessory lies over the end of the last group, and what it covers does not
                // count as visible. If the group ends at 1180 and the accessory starts at 1100,
                // the last 80 pixels are taken off. Earlier groups lose nothing.
                const double covered =
                    isLast && accessory ? bounds(*groups[group]).maxX() - bounds(*accessory).x : 0;
                return hiddenIn(*chips[i], *groups[group], covered);
            }
        }
        return "the focused tab has no chip";
    }

    // Empty when `item` lies whole within `list`, less `coveredEnd` at its trailing end.
    std::string hiddenIn(Gtk::Widget& item, Gtk::Widget& list, double coveredEnd)
    {
        const Bounds shown = bounds(list);
        const Bounds at = bounds(item);
        const bool vertical =
            (*harness)->windowState().tabPlacement == BrowserTabPlacement::vertical;
        const double start = vertical ? at.y - shown.y : at.x - shown.x;
        const double end = vertical ? at.maxY() - shown.y : at.maxX() - shown.x;
        const double length = (vertical ? shown.height : shown.width) - coveredEnd;
        // Half a pixel of slack at both ends allows for fractional layout. In a list 700 high, a
        // row at 664 to 700 shows whole, while one at 680 to 716 does not. An unmapped item or one
        // without width counts as hidden wherever it is.
        if (item.get_mapped() && at.width > 0 && start >= -0.5 && end <= length + 0.5) {
            return {};
        }
        return "at " + std::to_string(start) + ".." + std::to_string(end) + " of a list of " +
               std::to_string(length);
    }

    // Scrolling takes several frames, so the position is polled for up to ten seconds, and the
    // last reason found goes into the message. A failure here does not end the test, so the later
    // steps still run.
    void expectActiveTabShows(const std::string& step)
    {
        std::string hidden;
        const bool shows = harness->settleUntil(
            [&] {
                hidden = activeTabHidden();
                return hidden.empty();
            },
            10);
        EXPECT_TRUE(shows) << step << ": the active tab's row " << hidden;
    }

    std::string target() { return "--window " + std::to_string(testing::xWindowID(*window)) + " "; }

    void press(const std::string& keys)
    {
        // Keys go to whichever window has the focus, so the window must be active first. A failed
        // assertion leaves only this helper; the test itself carries on.
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + keys));
    }

    std::unique_ptr<WindowHarness> harness;
};

// A window restored with its active tab far down (or along) its list, then tabs opened by
// an agent, then the keys a person moves with: each time the active tab shows.
TEST_F(ActiveTabInViewGuiTests, TheActiveTabsRowScrollsIntoViewWheneverItChanges)
{
    // Without a display of its own the test ends here having checked nothing, since the key
    // presses below act on the display as a whole.
    if (!testing::onOwnDisplay()) {
        return;
    }
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        BrowserWindowState state = WindowHarness::windowWithGroups(layout.groups, 20);
        const auto last = static_cast<std::size_t>(layout.groups - 1);
        state.focusedGroupIndex = static_cast<std::int64_t>(last);
        // Index 19 is the twentieth tab of the last group, so the restored window starts with its
        // active tab at the far end of the list.
        state.groups[last].activeTabID = state.groups[last].tabs[19].id;
        WindowHarness& window = makeWindow(state, layout.placement);
        presentRoot(window, 1180, 760, true);
        // The local harness reference hides the fixture's window member, so the GTK window has to
        // be reached through this.
        this->window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return this->window->is_active(); }, 20));
        expectActiveTabShows("the restored window");

        // One request at a time, as an agent's arrive.
        for (int i = 0; i < 40; ++i) {
            window->agentNewTab(*URL::parse("https://agent-" + std::to_string(i) + ".test/"));
            // The condition is never true, so this simply runs the main loop for 0.02 seconds and
            // lets the window react to one tab before the next arrives.
            window.settleUntil([] { return false; }, 0.02);
        }
        expectActiveTabShows("forty tabs opened by an agent");

        struct Step {
            const char* keys;
            const char* name;
        };
        // The steps build on each other: each starts from the tab the previous one selected, and
        // each has to change the selection. Ctrl+1 only proves something because the step before
        // it went back to the last tab.
        const Step steps[] = {
            {"ctrl+Tab", "Ctrl+Tab from the last tab round to the first"},
            {"ctrl+shift+Tab", "Ctrl+Shift+Tab back round to the last"},
            {"ctrl+1", "Ctrl+1"},
            {"ctrl+shift+Tab", "Ctrl+Shift+Tab round to the last again"},
            {"ctrl+2", "Ctrl+2"},
        };
        for (const Step& step : steps) {
            const UUID before = window.focusedTab().id;
            press(step.keys);
            // Waits for the selection to change before looking at the list; otherwise the old tab,
            // still in view, could pass the check below.
            ASSERT_TRUE(window.settleUntil([&] { return window.focusedTab().id != before; }, 10))
                << step.name << " selected no other tab";
            expectActiveTabShows(step.name);
        }

        // A new tab from the palette: Ctrl+T, an address, Return.
        const std::size_t tabs = window->windowState().allTabs().size();
        press("ctrl+t");
        // Typing before the palette is up would send the characters elsewhere. The next wait
        // serves the same end: Return must not be pressed until the whole address has arrived.
        ASSERT_TRUE(window.settleUntil([&] { return window->isCommandPalettePresented(); }, 10));
        ASSERT_TRUE(testing::xdotool("type --delay 20 'palette.test'"));
        ASSERT_TRUE(
            window.settleUntil([&] { return window->commandQuery() == "palette.test"; }, 10));
        press("Return");
        // The count has to grow by exactly one before the position is checked, so that the check
        // is about the new tab and not the one focused before it.
        ASSERT_TRUE(window.settleUntil(
            [&] { return window->windowState().allTabs().size() == tabs + 1; }, 10));
        expectActiveTabShows("a new tab from the palette");

        // Clears the view and then the harness by hand, in the same order as TearDown, so the next
        // layout does not replace a harness still in use. After the last round TearDown runs once
        // more, so the base class must bear a second call; resetting an empty harness does
        // nothing.
        RootViewGuiTest::TearDown();
        harness.reset();
    }
}

} // namespace
} // namespace tavrin
