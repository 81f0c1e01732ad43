/*
 * Checks how a total width is divided among tab groups that each carry a split ratio. A table
 * drives most of it: each row's ratios become groups, the calculator lays them out, and every
 * resulting pane is compared with the expected position, width and gap. The rows mix ordinary
 * splits with unusable widths and ratios. A second test uses a fractional width to show that
 * nothing is rounded to whole pixels.
 */
#include "Interface/SplitLayoutCalculator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Only the ratio is set on each group; everything else keeps its default. Order is kept, so group
// i belongs to expected pane i.
std::vector<TabGroup> groupsWithRatios(const std::vector<double>& ratios)
{
    std::vector<TabGroup> groups;
    for (const double ratio : ratios) {
        TabGroup group;
        group.splitRatio = ratio;
        groups.push_back(group);
    }
    return groups;
}

TEST(SplitLayoutCalculatorTests, PaneFrames)
{
    struct Pane {
        double x;
        double width;
        double separatorAfter;
    };
    struct Case {
        const char* name;
        double totalWidth;
        std::vector<double> ratios;
        double separator;
        std::vector<Pane> panes;
    };
    // The gaps come off the width before the ratios apply. For ratios 1 and 3 in 1006, 1006 - 6
    // leaves 1000, split 250 and 750, with the second pane at 250 + 6 = 256. When only 10 is
    // available for two gaps of 6, the panes shrink to zero but their positions still advance by
    // whole gaps: 0, 6, 12.
    const std::vector<Case> cases{
        {"no groups", 800, {}, 6, {}},
        {"zero width", 0, {1}, 6, {}},
        {"negative width", -10, {0.5, 0.5}, 6, {}},
        {"width not a number", nan, {1}, 6, {}},
        {"one group takes everything", 800, {0.3}, 6, {{0, 800, 0}}},
        {"halves", 1006, {0.5, 0.5}, 6, {{0, 500, 6}, {506, 500, 0}}},
        {"unnormalised ratios scale by their sum", 1006, {1, 3}, 6, {{0, 250, 6}, {256, 750, 0}}},
        {"four quarters",
         1018,
         {0.25, 0.25, 0.25, 0.25},
         6,
         {{0, 250, 6}, {256, 250, 6}, {512, 250, 6}, {768, 250, 0}}},
        {"three groups, other gap", 310, {1, 1, 1}, 5, {{0, 100, 5}, {105, 100, 5}, {210, 100, 0}}},
        {"all ratios zero share equally",
         618,
         {0, 0, 0},
         6,
         {{0, 202, 6}, {208, 202, 6}, {416, 202, 0}}},
        {"negative sum shares equally", 506, {-1, -1}, 6, {{0, 250, 6}, {256, 250, 0}}},
        {"ratio not a number shares equally", 506, {nan, 1}, 6, {{0, 250, 6}, {256, 250, 0}}},
        {"infinite ratio shares equally", 506, {infinity, 1}, 6, {{0, 250, 6}, {256, 250, 0}}},
        {"narrower than the separators", 10, {1, 1, 1}, 6, {{0, 0, 6}, {6, 0, 6}, {12, 0, 0}}},
        {"negative ratio gets no width; the last pane takes the rest",
         1012,
         {-0.2, 0.6, 0.6},
         6,
         {{0, 0, 6}, {6, 600, 6}, {612, 400, 0}}},
        {"infinite width gives no infinite pane", infinity, {1, 1}, 6, {{0, 0, 6}, {6, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TabGroup> groups = groupsWithRatios(c.ratios);
        const auto layouts = SplitLayoutCalculator::layouts(c.totalWidth, groups, c.separator);
        // Fatal on purpose: the loop below indexes the expected panes by the layout's position.
        ASSERT_EQ(layouts.size(), c.panes.size());
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(layouts[i].groupID, groups[i].id);
            EXPECT_EQ(layouts[i].index, static_cast<std::int64_t>(i));
            EXPECT_DOUBLE_EQ(layouts[i].x, c.panes[i].x);
            EXPECT_DOUBLE_EQ(layouts[i].width, c.panes[i].width);
            EXPECT_EQ(layouts[i].separatorWidthAfter, c.panes[i].separatorAfter);
        }
    }
}

TEST(SplitLayoutCalculatorTests, PanesAndGapsFillTheWidthExactlyWithoutSnapping)
{
    const auto groups = groupsWithRatios({0.2, 0.35, 0.45});
    const auto layouts =
        SplitLayoutCalculator::layouts(1001.5, groups, SplitLayoutCalculator::separatorWidth);
    ASSERT_EQ(layouts.size(), 3u);
    // Two gaps of 6 leave 989.5, and 0.2 of that is 197.9.
    EXPECT_DOUBLE_EQ(layouts[0].width, 197.9);
    const auto& last = layouts.back();
    EXPECT_DOUBLE_EQ(last.x + last.width, 1001.5);
    EXPECT_EQ(SplitLayoutCalculator::separatorWidth, 6.0);
}

} // namespace
} // namespace tavrin
