// The start notice in a shown window: a bar of its own between the bars and the page, in
// either theme, that stays while the window's replies come and go in the status bubble,
// and goes when its × is pressed.

#include "Interface/Window/StartNoticeBar.hpp"

#include "Application/Window/BrowserViewModel.hpp"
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

class StartNoticeBarGuiTests : public testing::RootViewGuiTest {
protected:
    Gtk::Widget* bar() { return testing::findByClass(*root, "start-notice"); }

    std::string barText()
    {
        Gtk::Widget* shown = bar();
        auto* label =
            shown ? dynamic_cast<Gtk::Label*>(testing::findByClass(*shown, "start-notice-text"))
                  : nullptr;
        return label ? label->get_text().raw() : std::string();
    }

    bool barShows(const std::string& text)
    {
        Gtk::Widget* shown = bar();
        return shown && shown->get_mapped() && shown->get_width() > 0 && shown->get_height() > 0 &&
               barText() == text;
    }

    bool bubbleShows(const std::string& text)
    {
        auto* label = dynamic_cast<Gtk::Label*>(testing::findByClass(*root, "status-bubble"));
        return label && label->get_mapped() && label->get_text().raw() == text;
    }
};

TEST_F(StartNoticeBarGuiTests, TheNoticeStandsAboveThePageBesideTheBubbleUntilClosed)
{
    const std::string notice = "Part of the saved session could not be read: the file is kept "
                               "as /tmp/session.json.corrupt";
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 1)});
        harness->changeTheme(theme);
        // Said while the window is built, before it has a view.
        harness->reportStartProblem(notice);
        presentRoot(harness, 1180, 760, true);
        ASSERT_TRUE(MainQueue::runUntil([&] { return barShows(notice); }, 10));

        // Across the workspace, between the bars and the panes, over no page.
        Gtk::Widget* content = testing::findByClass(*root, "split-browser-content");
        Gtk::Widget* workspace = testing::findByClass(*root, "browser-workspace");
        ASSERT_TRUE(content && workspace);
        const Bounds shown = bounds(*bar());
        EXPECT_LE(shown.maxY(), bounds(*content).y + 0.5);
        EXPECT_NEAR(shown.width, bounds(*workspace).width, 1);
        EXPECT_GT(shown.y, bounds(*workspace).y) << "under the address bar";
        // Opaque, and drawn in the theme: its fill is not the page's.
        const auto drawn = testing::renderWidget(*bar());
        ASSERT_TRUE(drawn);
        const testing::Pixel fill = testing::pixelAt(drawn, 4, 4);
        EXPECT_EQ(fill.alpha, 255);
        const int brightness = fill.red + fill.green + fill.blue;
        if (std::string(theme) == "dark") {
            EXPECT_LT(brightness, 3 * 128);
        } else {
            EXPECT_GT(brightness, 3 * 128);
        }

        // The person's own action is answered at once in the bubble; the notice stays.
        harness->toggleAdBlock();
        ASSERT_TRUE(MainQueue::runUntil([&] { return bubbleShows("AdBlock disabled"); }, 10));
        EXPECT_TRUE(barShows(notice));

        // Its × takes it away: the panes take its room.
        Gtk::Widget* close = testing::findByClass(*bar(), "start-notice-close");
        ASSERT_TRUE(close);
        const Bounds button = bounds(*close);
        Gtk::Widget* picked = root->pick(button.x + button.width / 2, button.y + button.height / 2);
        EXPECT_TRUE(picked == close || (picked && picked->is_ancestor(*close)))
            << "the × takes the click";
        const double contentTop = bounds(*content).y;
        dynamic_cast<Gtk::Button*>(close)->activate();
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return !bar()->get_visible() && bounds(*content).y < contentTop - 4; }, 10));
        EXPECT_EQ(harness->startNotice(), std::nullopt);
        EXPECT_EQ(harness->statusMessage(), "AdBlock disabled") << "the status keeps what it said";

        TearDown();
    }
}

} // namespace
} // namespace tavrin
