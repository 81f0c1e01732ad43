/*
 * Checks the label, divider position and icon geometry of the panel toggles, with plain static
 * calls that need no window.
 */
#include "Interface/Window/BrowserPanelToggle.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(BrowserPanelToggleTests, TextsAndDividerFractions)
{
    struct Case {
        BrowserPanelToggleSide side;
        bool collapsed;
        const char* text;
        double fraction;
    };
    // The right side mirrors the left: 1 - 0.68 is 0.32 and 1 - 0.36 is 0.64.
    const Case cases[] = {
        {BrowserPanelToggleSide::left, true, "Show Sidebar", 0.68},
        {BrowserPanelToggleSide::left, false, "Hide Sidebar", 0.36},
        {BrowserPanelToggleSide::right, true, "Show Terminal", 0.32},
        {BrowserPanelToggleSide::right, false, "Hide Terminal", 0.64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BrowserPanelToggle::text(c.side, c.collapsed), c.text);
        // Compared exactly, so a fraction computed as 1 - 0.68 could fail here by its last bit.
        EXPECT_EQ(BrowserPanelToggle::dividerFraction(c.side, c.collapsed), c.fraction);
    }
}

TEST(BrowserPanelToggleTests, IconFrameIsInsetByAPointWithTheDividerAtItsFraction)
{
    // A 14 by 14 icon loses one point on each side, which leaves a 12 by 12 box at 1, 1; the
    // divider falls at 1 + 12 * 0.68 = 9.16.
    const BrowserPanelToggleIconGeometry collapsed =
        BrowserPanelToggle::iconGeometry(14, 14, BrowserPanelToggleSide::left, true);
    EXPECT_EQ(collapsed.boxX, 1);
    EXPECT_EQ(collapsed.boxY, 1);
    EXPECT_EQ(collapsed.boxWidth, 12);
    EXPECT_EQ(collapsed.boxHeight, 12);
    EXPECT_DOUBLE_EQ(collapsed.cornerRadius, 0.22 * 14);
    EXPECT_DOUBLE_EQ(collapsed.dividerX, 1 + 12 * 0.68);

    // With unequal sides the box is 18 wide and the divider falls at 1 + 18 * 0.36 = 7.48.
    const BrowserPanelToggleIconGeometry expanded =
        BrowserPanelToggle::iconGeometry(20, 14, BrowserPanelToggleSide::left, false);
    EXPECT_DOUBLE_EQ(expanded.cornerRadius, 0.22 * 14); // the shorter side
    EXPECT_DOUBLE_EQ(expanded.dividerX, 1 + 18 * 0.36);
}

} // namespace
} // namespace tavrin
