// Controls of the chrome stay where a person can reach them: right after the tabs move to
// the top, the active chip's close button is not under the strip's Split/+.

#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

std::string text(const Bounds& b)
{
    return std::to_string(int(b.x)) + "," + std::to_string(int(b.y)) + " " +
           std::to_string(int(b.width)) + "x" + std::to_string(int(b.height));
}

class ChromePlacementGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds = 0.3)
    {
        MainQueue::runUntil([] { return false; }, seconds);
    }

    Gtk::Widget& byClass(Gtk::Widget& in, std::string_view name)
    {
        Gtk::Widget* found = testing::findByClass(in, name);
        EXPECT_NE(found, nullptr) << name;
        return found ? *found : in;
    }

    // The named widget once it is mapped and still for a moment (its revealer has
    // arrived).
    Gtk::Widget* shownByName(std::string_view name)
    {
        Gtk::Widget* found = nullptr;
        Bounds last;
        int still = 0;
        MainQueue::runUntil(
            [&] {
                found = GTK_IS_WIDGET(root->gobj())
                            ? Glib::wrap(testing::findNamedWidget(GTK_WIDGET(root->gobj()), name))
                            : nullptr;
                if (!found || !found->get_mapped()) {
                    return false;
                }
                const Bounds now = bounds(*found);
                still = (now.x == last.x && now.y == last.y && now.width == last.width) ? still + 1 : 0;
                last = now;
                return still >= 3;
            },
            10);
        return found && found->get_mapped() ? found : nullptr;
    }
};

TEST_F(ChromePlacementGuiTests, RightAfterTabsMoveToTheTopTheActiveChipsCloseShows)
{
    // Many tabs, the last one active: its chip lies at the far end, under Split/+ until
    // the strip scrolls it out.
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 12);
    state.groups[0].activeTabID = state.groups[0].tabs.back().id;
    WindowHarness harness({.windowState = state});
    presentRoot(harness, 1180, 760, true);
    settle();
    harness->setTabPlacement(BrowserTabPlacement::top);

    Gtk::Widget* strip = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            strip = testing::findByClass(*root, "tab-strip");
            return strip && strip->get_mapped() && strip->get_width() > 300;
        },
        10));
    Gtk::Widget& accessory = byClass(*strip, "tab-strip-accessory");
    Gtk::Widget* plus = testing::findByTooltip(accessory, "New Tab");
    ASSERT_NE(plus, nullptr);
    Gtk::Widget* close = nullptr;
    const auto clear = [&] {
        close = nullptr;
        for (Gtk::Widget* chip : testing::findAllByClass(*strip, "tab-chip")) {
            if (chip->has_css_class("selected")) {
                close = testing::findByClass(*chip, "tab-close-button");
            }
        }
        return close && close->get_mapped() && close->get_width() > 0 &&
               !bounds(*close).intersects(bounds(accessory));
    };
    EXPECT_TRUE(MainQueue::runUntil(clear, 10))
        << "the active chip's close button "
        << (close ? text(bounds(*close)) : std::string("missing")) << " lies under Split/+ "
        << text(bounds(accessory));

}

} // namespace
} // namespace tavrin
