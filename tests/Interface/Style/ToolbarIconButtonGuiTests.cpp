/*
 * Shows real toolbar buttons in a GTK window and checks their size, icon, painted fill and click
 * action. The fixture themes a window holding one row; each test appends its buttons and presents
 * the window before it measures, since widgets have no allocated size until then. Fill is judged
 * from pixels of the rendered window, not from style values.
 */
#include "Interface/Style/ToolbarIconButton.hpp"

#include "Application/ThemeService.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

using testing::Pixel;

class ToolbarIconButtonGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        // The pixel checks below count on the first default theme being the dark one, with its 17,
        // 17, 19 background.
        chromeStyle::applyTheme(window, ThemeService::defaultThemes().front());
        row.set_spacing(10);
        row.set_margin(10);
        window.set_child(row);
    }

    // The fill beside the icon, away from the border, over the window's background.
    Pixel fillOf(ToolbarIconButton& button)
    {
        const auto bounds = testing::boundsIn(button.widget(), window);
        if (!bounds) {
            return {};
        }
        // Bounds are relative to the window, and so is the rendered image. A row of 14 is half the
        // 28 pixel height, and 3 pixels in from the left clears the border without reaching the
        // icon.
        return testing::pixelAt(testing::renderWidget(window), static_cast<int>(bounds->x) + 3,
                                static_cast<int>(bounds->y) + 14);
    }

    Gtk::Window window;
    Gtk::Box row;
};

TEST_F(ToolbarIconButtonGuiTests, KeepsItsSquareWithTheTooltipAsItsLabel)
{
    ToolbarIconButton button("chevron.left", "Back");
    row.append(button.widget());
    ASSERT_TRUE(testing::presentAndWait(window));

    const auto bounds = testing::boundsIn(button.widget(), window);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->width, 28);
    EXPECT_EQ(bounds->height, 28);
    EXPECT_EQ(testing::findByTooltip(window, "Back"), &button.widget());
    auto* image = dynamic_cast<Gtk::Image*>(button.widget().get_child());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->get_icon_name(), "pan-start-symbolic");
}

TEST_F(ToolbarIconButtonGuiTests, ActiveFillShowsOnlyWhereTheStyleDrawsIt)
{
    ToolbarIconButton inactive("shield.slash", "AdBlock disabled");
    ToolbarIconButton active("shield.fill", "AdBlock enabled", {.active = true});
    ToolbarIconButton unfilled("bookmark.fill", "Remove Bookmark",
                               {.active = true, .drawsBackground = false});
    for (ToolbarIconButton* button : {&inactive, &active, &unfilled}) {
        row.append(button->widget());
    }
    ASSERT_TRUE(testing::presentAndWait(window));

    // The dark window is #111113; the active fill is white at 0.115 over it.
    const Pixel background{17, 17, 19, 255};
    EXPECT_EQ(fillOf(inactive), background);
    EXPECT_EQ(fillOf(unfilled), background);
    // For red, 17 + 238 * 0.115 is about 44.4, and for blue 19 + 236 * 0.115 is about 46.1. The
    // margin of 2 takes up rounding in the blend.
    const Pixel filled = fillOf(active);
    EXPECT_NEAR(filled.red, 17 + (255 - 17) * 0.115, 2);
    EXPECT_NEAR(filled.blue, 19 + (255 - 19) * 0.115, 2);

    active.setStyle({});
    // Every poll renders the window anew, so the check passes as soon as the cleared style has
    // been painted.
    EXPECT_TRUE(MainQueue::runUntil([&] { return fillOf(active) == background; }, 5));
    int clicks = 0;
    active.setAction([&] { ++clicks; });
    // Emitting the signal runs the handler before the call returns, so the count can be read
    // without waiting.
    g_signal_emit_by_name(active.widget().gobj(), "clicked");
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace tavrin
