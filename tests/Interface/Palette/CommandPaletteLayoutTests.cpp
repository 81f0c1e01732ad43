/*
 * Checks the arithmetic that places and sizes the command palette, using plain numbers and no
 * widgets. The first test runs the whole calculation, from window size, content and optional
 * anchor to a rectangle; the other two check the content height and the quick action grid that
 * feed into it.
 */
#include "Interface/Palette/CommandPaletteLayout.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(CommandPaletteLayoutTests, PlacementTable)
{
    using Anchor = std::optional<PaletteAnchorRect>;
    struct Case {
        const char* name;
        double w, h;
        std::int64_t suggestions, sections;
        bool quickActions;
        Anchor anchor;
        CommandPaletteLayout expected;
    };
    // Heights follow from the content: 12 rows in 4 sections count as 7 rows, so 7 * 46 + 4 * 18 +
    // 12 + 38 = 444. A single row needs only 114 and is raised to the floor of 224, which holds
    // even in a window 100 high.
    const Case cases[] = {
        {"centred, empty", 1180, 760, 0, 0, true, std::nullopt, {283.2, 96, 613.6, 318}},
        {"centred, 6 rows in 2 sections", 1180, 760, 6, 2, true, std::nullopt,
         {283.2, 96, 613.6, 516}},
        {"seven-row cap", 1180, 760, 12, 4, false, std::nullopt, {283.2, 96, 613.6, 444}},
        {"anchored, raised to minimum", 1180, 760, 0, 0, true, PaletteAnchorRect{300, 6, 460, 28},
         {300, 6, 520, 355}},
        {"anchored, capped at 600", 1600, 1000, 0, 0, false, PaletteAnchorRect{500, 7, 640, 28},
         {500, 7, 600, 224}},
        {"anchor left of margin", 1180, 760, 0, 0, false, PaletteAnchorRect{5, 6, 460, 28},
         {38, 6, 520, 224}},
        {"anchor overflowing right", 1180, 760, 0, 0, false, PaletteAnchorRect{900, 6, 460, 28},
         {1180 - 38 - 520, 6, 520, 224}},
        {"anchor top 0", 1180, 760, 0, 0, false, PaletteAnchorRect{300, 0, 460, 28},
         {300, 4, 520, 224}},
        {"anchor top 20", 1180, 760, 0, 0, false, PaletteAnchorRect{300, 20, 460, 28},
         {300, 8, 520, 224}},
        {"zero-width anchor ignored", 1180, 760, 0, 0, true, PaletteAnchorRect{300, 6, 0, 28},
         {283.2, 96, 613.6, 318}},
        {"zero-height anchor ignored", 1180, 760, 0, 0, true, PaletteAnchorRect{300, 6, 460, 0},
         {283.2, 96, 613.6, 318}},
        {"ceiling at height 300", 1180, 300, 5, 1, false, std::nullopt, {283.2, 44, 613.6, 228}},
        {"floor 224", 1180, 760, 1, 1, false, std::nullopt, {283.2, 96, 613.6, 224}},
        {"narrow: margin 10", 700, 760, 0, 0, false, std::nullopt, {70, 96, 560, 224}},
        {"very short window keeps the floor", 1180, 100, 0, 0, false, std::nullopt,
         {283.2, 44, 613.6, 224}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandPaletteLayout layout = CommandPaletteLayout::resolve(
            c.w, c.h, c.suggestions, c.sections, c.quickActions, c.anchor);
        // The expected values are decimal fractions such as 283.2 that a double cannot hold
        // exactly, hence the tolerance.
        EXPECT_NEAR(layout.x, c.expected.x, 1e-9);
        EXPECT_NEAR(layout.y, c.expected.y, 1e-9);
        EXPECT_NEAR(layout.width, c.expected.width, 1e-9);
        EXPECT_NEAR(layout.height, c.expected.height, 1e-9);
    }
}

// A row takes 46 and a section title 18, with 12 and 38 added once: 46 + 18 + 12 + 38 = 114 for
// one row in one section. Without rows, the quick actions (154 at this width) come on top of 126
// and 38.
TEST(CommandPaletteLayoutTests, NaturalHeightCountsRowsSectionsAndHeader)
{
    EXPECT_DOUBLE_EQ(CommandPaletteLayout::estimatedContentHeight(613.6, 1, 1, false), 114);
    EXPECT_DOUBLE_EQ(CommandPaletteLayout::estimatedContentHeight(613.6, 5, 1, false), 298);
    EXPECT_DOUBLE_EQ(CommandPaletteLayout::estimatedContentHeight(613.6, 3, 0, false),
                     18 + 12 + 3 * 46 + 38); // at least one section title counts
    EXPECT_DOUBLE_EQ(CommandPaletteLayout::estimatedContentHeight(613.6, 0, 0, true),
                     126 + 154 + 38);
}

// The widths sit on both sides of each step: 394 still gives 2 columns and 395 gives 3. The
// heights match ten actions at 37 per row plus 43, so 3 columns need 4 rows and 4 * 37 + 43 = 191.
TEST(CommandPaletteLayoutTests, QuickActionHeightsByWidth)
{
    const struct {
        double width;
        int columns;
        double height;
    } cases[] = {{280, 2, 228}, {394, 2, 228}, {395, 3, 191}, {520, 3, 191}, {521, 4, 154},
                 {613.6, 4, 154}, {646, 4, 154}, {647, 5, 117}, {760, 5, 117}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(CommandPaletteLayout::quickActionColumns(c.width), c.columns);
        EXPECT_DOUBLE_EQ(CommandPaletteLayout::quickActionsHeight(c.width), c.height);
    }
}

} // namespace
} // namespace tavrin
