#include "Interface/Window/WindowChromeLayout.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(WindowChromeLayoutTests, BandsInsetsSpacingAndAddressWidth)
{
    struct Case {
        double width;
        bool reserves; // both reservations
        bool compact;
        bool narrow;
        double leading;
        double trailing;
        double spacing;
        double address;
    };
    const Case cases[] = {
        {400, false, true, true, 8, 8, 6, 211},       {400, true, true, true, 124, 48, 6, 150},
        {519, false, true, true, 8, 8, 6, 300},       {520, false, true, false, 8, 8, 6, 266},
        {600, false, true, false, 8, 8, 6, 346},      {600, true, true, false, 132, 48, 6, 240},
        {719, false, true, false, 8, 8, 6, 460},      {720, true, false, false, 132, 52, 12, 390},
        {720, false, false, false, 12, 12, 12, 390},  {1000, false, false, false, 12, 12, 12, 460},
        {1000, true, false, false, 132, 52, 12, 460}, {1400, false, false, false, 12, 12, 12, 600},
        {1400, true, false, false, 132, 52, 12, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << (c.reserves ? " reserving" : ""));
        const WindowChromeLayout layout =
            WindowChromeLayout::resolve(c.width, c.reserves, c.reserves);
        EXPECT_EQ(layout, (WindowChromeLayout{c.compact, c.narrow, c.leading, c.trailing, c.spacing,
                                              c.address}));
    }
}

TEST(WindowChromeLayoutTests, EachReservationWidensOnlyItsOwnEnd)
{
    const WindowChromeLayout leading = WindowChromeLayout::resolve(600, true, false);
    EXPECT_EQ(leading.leadingInset, 132);
    EXPECT_EQ(leading.trailingInset, 8);
    const WindowChromeLayout trailing = WindowChromeLayout::resolve(600, false, true);
    EXPECT_EQ(trailing.leadingInset, 8);
    EXPECT_EQ(trailing.trailingInset, 48);
}

TEST(WindowChromeLayoutTests, MeasuredWindowButtonsWidenTheReservedRoom)
{
    const NativeWindowControls controls{.leadingWidth = 110, .trailingWidth = 80};
    // The toggle moves from 96 to 118, and the bar's first item with it.
    EXPECT_EQ(PanelTogglePlacement::leadingPadding(controls), 118);
    EXPECT_EQ(PanelTogglePlacement::trailingPadding(controls), 90);
    const WindowChromeLayout layout = WindowChromeLayout::resolve(1000, true, true, controls);
    EXPECT_EQ(layout.leadingInset, 132 + 22);
    EXPECT_EQ(layout.trailingInset, 52 + 80);
    // Without the reservations the buttons lie over the sidebar and the right panel.
    EXPECT_EQ(WindowChromeLayout::resolve(1000, false, false, controls),
              WindowChromeLayout::resolve(1000, false, false));
    // Narrow leading buttons leave the toggle at 96.
    EXPECT_EQ(PanelTogglePlacement::leadingPadding({.leadingWidth = 60}), 96);
    EXPECT_EQ(PanelTogglePlacement::leadingPadding({}), 96);
    EXPECT_EQ(PanelTogglePlacement::trailingPadding({}), 10);
}

TEST(WindowChromeLayoutTests, AddressPillPlacement)
{
    struct Case {
        double width;
        bool reserves;
        AddressPillPlacement expected;
    };
    const Case cases[] = {
        // Wide: the bookmark button and the pill centred over the whole bar, insets aside.
        {1280, true, {(1280 - (34 + 0.46 * 1280)) / 2 + 34, 0.46 * 1280}},
        {1000, false, {(1000 - 494) / 2.0 + 34, 460}},
        {1000, true, {(1000 - 494) / 2.0 + 34, 460}},
        {900, false, {(900 - 448) / 2.0 + 34, 414}},
        // Compact: after the three navigation buttons and the bookmark button; the 240
        // floor gives way where it would reach the 59-point trailing actions.
        {600, true, {132 + 90 + 6 + 34, 600 - 48 - 59 - 6 - (132 + 90 + 6 + 34)}},
        // Narrow: two navigation buttons and no bookmark button.
        {400, false, {8 + 59 + 6, 211}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const WindowChromeLayout layout =
            WindowChromeLayout::resolve(c.width, c.reserves, c.reserves);
        EXPECT_EQ(layout.addressPillPlacement(c.width, 59), c.expected);
    }
}

TEST(WindowChromeLayoutTests, PillNeverRunsUnderTheButtonsBesideItAtAnyWindowWidth)
{
    // Every window from the minimum up, with the sidebar at its default and widest width or
    // collapsed, the window buttons on either side (or none), and the trailing actions with or
    // without the update button and the private badge.
    const NativeWindowControls buttonLayouts[] = {
        {.leadingWidth = 0, .trailingWidth = 104},
        {.leadingWidth = 104, .trailingWidth = 0},
        {.leadingWidth = 0, .trailingWidth = 0},
    };
    int checked = 0;
    for (const NativeWindowControls& controls : buttonLayouts) {
        for (const double sidebar : {0.0, 280.0, 420.0}) {
            for (const double actionsWidth : {59.0, 59.0 + 29.0, 59.0 + 29.0 + 31.0}) {
                for (double window = 980; window <= 2600; window += 7) {
                    const double bar = window - sidebar;
                    const bool collapsed = sidebar == 0;
                    const WindowChromeLayout layout =
                        WindowChromeLayout::resolve(bar, collapsed, true, controls);
                    const AddressPillPlacement pill =
                        layout.addressPillPlacement(bar, actionsWidth);
                    SCOPED_TRACE(::testing::Message()
                                 << "window " << window << " sidebar " << sidebar << " buttons "
                                 << controls.leadingWidth << "/" << controls.trailingWidth
                                 << " actions " << actionsWidth << ": pill " << pill.x << " + "
                                 << pill.width << " in a bar of " << bar);
                    const double navigationEnd =
                        layout.leadingInset + layout.navigationControlsWidth();
                    const double bookmarkX = pill.x - WindowChromeLayout::addressClusterSpacing -
                                             (layout.isNarrow ? 0 : 28);
                    const double actionsX = bar - layout.trailingInset - actionsWidth;
                    EXPECT_GE(bookmarkX, navigationEnd);
                    EXPECT_LE(pill.x + pill.width, actionsX);
                    EXPECT_GE(pill.width, 140) << "a usable pill at every window size";
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(WindowChromeLayoutTests, PillStaysCentredWhenTheBarHasRoom)
{
    const WindowChromeLayout layout = WindowChromeLayout::resolve(1280, false, true);
    const AddressPillPlacement pill = layout.addressPillPlacement(1280, 59);
    EXPECT_NEAR(pill.x + pill.width / 2 - 17, 640, 1e-9);
    EXPECT_NEAR(pill.width, 0.46 * 1280, 1e-9);
}

} // namespace
} // namespace tavrin
