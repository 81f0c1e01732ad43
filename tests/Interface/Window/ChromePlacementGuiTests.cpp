// Cards and controls of the chrome stay where a person can reach them: the cards about a
// page never cover the sidebar, the navigation bar or the tab strip; right after the tabs
// move to the top, the active chip's close button and the strip's "+" show; and the
// settings picker keeps its place when the theme changes under it.

#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Support/MainQueue.hpp"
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

BrowserAgentActivityEvent activityHint()
{
    BrowserAgentActivityEvent event;
    event.id = UUID::random();
    event.category = BrowserAgentActivityCategory::page;
    event.visibility = BrowserAgentActivityVisibility::hint;
    event.title = "Opened the pricing page";
    event.message = "The agent opened a page in a new tab.";
    return event;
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

TEST_F(ChromePlacementGuiTests, TheVerificationCardNeverCoversTheChrome)
{
    for (const BrowserTabPlacement placement :
         {BrowserTabPlacement::vertical, BrowserTabPlacement::top}) {
        SCOPED_TRACE(placement == BrowserTabPlacement::top ? "tabs on top" : "tabs in the sidebar");
        WindowHarness harness;
        harness->setTabPlacement(placement);
        harness.settle();
        presentRoot(harness, 980, 700, true);
        settle();
        harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                           URL::parse("https://shop.example.com/x"),
                                           "captcha_required", "diag");
        Gtk::Widget* card = shownByName("captcha-intervention-prompt");
        ASSERT_NE(card, nullptr);
        const Bounds shown = bounds(*card);
        std::vector<std::string> chrome{"browser-sidebar", "browser-nav-bar"};
        if (placement == BrowserTabPlacement::top) {
            chrome.push_back("tab-strip");
        }
        for (const std::string& name : chrome) {
            const Bounds part = bounds(byClass(*root, name));
            EXPECT_FALSE(shown.intersects(part))
                << "the card " << text(shown) << " covers the " << name << " " << text(part);
        }
        RootViewGuiTest::TearDown();
    }
}

TEST_F(ChromePlacementGuiTests, RightAfterTabsMoveToTheTopTheActiveCloseAndNewTabShow)
{
    // Many tabs, the last one active: its chip lies at the far end, under Split/+ until
    // the strip scrolls it out.
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 12);
    state.groups[0].activeTabID = state.groups[0].tabs.back().id;
    WindowHarness harness({.windowState = state});
    presentRoot(harness, 1180, 760, true);
    settle();
    harness->publishAgentActivity(activityHint());
    ASSERT_NE(shownByName("agent-activity-hint"), nullptr);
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

    Gtk::Widget* hint = shownByName("agent-activity-hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(bounds(*hint).intersects(bounds(*plus)))
        << "the activity chip " << text(bounds(*hint)) << " covers the strip's + "
        << text(bounds(*plus));
    EXPECT_FALSE(bounds(*hint).intersects(bounds(*strip)))
        << "the activity chip " << text(bounds(*hint)) << " covers the tab strip "
        << text(bounds(*strip));
}

// A person picks Appearance in a narrow sidebar (the picker scrolled to show it) and then a
// theme: the panel drawn in the new theme shows the same part of the picker.
TEST_F(ChromePlacementGuiTests, TheSettingsPickerKeepsItsPlaceWhenTheThemeChanges)
{
    WindowHarness harness;
    harness->setLeftSidebarWidth(BrowserWindowState::minimumLeftSidebarWidth);
    harness->selectSettingsSection(BrowserSettingsSection::appearance);
    harness.settle();
    presentRoot(harness, 1180, 760, true);
    settle();
    Gtk::Box& slot = root->shell().leftPanelSlot();
    const auto picker = [&]() -> Gtk::ScrolledWindow* {
        return dynamic_cast<Gtk::ScrolledWindow*>(
            testing::findByClass(slot, "settings-section-picker"));
    };
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            auto* scroll = picker();
            if (!scroll || !scroll->get_mapped()) {
                return false;
            }
            auto adjustment = scroll->get_hadjustment();
            return adjustment->get_upper() > adjustment->get_page_size() + 40;
        },
        10))
        << "the sections are wider than the sidebar";
    // Scrolled as a person would have it to reach Appearance.
    Gtk::Widget& appearance = byClass(*picker(), "settings-section-appearance");
    auto adjustment = picker()->get_hadjustment();
    const double place = std::min(bounds(appearance).x - bounds(*picker()).x + adjustment->get_value() - 8,
                                  adjustment->get_upper() - adjustment->get_page_size());
    ASSERT_GT(place, 20);
    adjustment->set_value(place);
    settle();
    auto* before = dynamic_cast<BrowserPanelView*>(slot.get_first_child());
    ASSERT_NE(before, nullptr);

    harness->changeTheme("light");
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            auto* now = dynamic_cast<BrowserPanelView*>(slot.get_first_child());
            return now && now != before && now->get_mapped() && picker() && picker()->get_mapped();
        },
        10));
    // However long the new picker takes to lay out, it ends where the old one was.
    settle(0.5);
    EXPECT_EQ(harness->selectedSettingsSection(), BrowserSettingsSection::appearance);
    EXPECT_NEAR(picker()->get_hadjustment()->get_value(), place, 1);
    Gtk::Widget& selected = byClass(*picker(), "settings-section-appearance");
    EXPECT_TRUE(selected.has_css_class("selected"));
    const Bounds shown = bounds(*picker());
    const Bounds button = bounds(selected);
    EXPECT_GE(button.x, shown.x - 0.5) << "the selected section shows";
    EXPECT_LE(button.maxX(), shown.maxX() + 0.5) << "the selected section shows";
}

} // namespace
} // namespace tavrin
