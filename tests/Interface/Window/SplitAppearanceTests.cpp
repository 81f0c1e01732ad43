/*
 * Checks the functions that choose colours, line widths and find bar parts from a theme and a
 * state, without opening a window. Most tests walk a table whose rows hold the inputs next to the
 * expected result, and a trace names the row that failed. A new state is covered by adding a row.
 */
#include "Interface/Window/FindBarAppearance.hpp"
#include "Interface/Window/SplitAppearance.hpp"

#include "TestSupport/ThemeTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

const ThemeSchema& dark()
{
    return testing::darkTheme();
}

const ThemeSchema& light()
{
    return testing::lightTheme();
}

using testing::expectColor;

TEST(SplitAppearanceTests, ResizeHandleStates)
{
    struct Case {
        const char* name;
        const ThemeSchema& theme;
        bool compact;
        bool hovering;
        bool dragging;
        Color track;
        Color line;
        double lineWidth;
    };
    const Case cases[] = {
        {"dark idle", dark(), false, false, false, Color::black(0), Color::white(0.08), 1},
        {"dark hover", dark(), false, true, false, Color::white(0.24 * 0.08),
         Color::white(0.24 * 0.82), 3},
        {"dark drag", dark(), false, false, true, Color::white(0.24 * 0.08), Color::white(0.24), 3},
        {"drag wins over hover", dark(), false, true, true, Color::white(0.24 * 0.08),
         Color::white(0.24), 3},
        {"light idle", light(), false, false, false, Color::black(0), Color::black(0.065), 1},
        {"light drag", light(), false, false, true, Color::black(0.18 * 0.08), Color::black(0.18),
         3},
        {"compact hover", dark(), true, true, false, Color::white(0.24 * 0.08),
         Color::white(0.24 * 0.82), 2},
        {"compact idle", dark(), true, false, false, Color::black(0), Color::white(0.08), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SplitResizeHandleAppearance appearance =
            SplitResizeHandleAppearance::resolve(c.theme, c.compact, c.hovering, c.dragging);
        expectColor(appearance.track, c.track);
        expectColor(appearance.line, c.line);
        EXPECT_EQ(appearance.lineWidth, c.lineWidth);
        // The padding depends on compact alone, not on hover or drag.
        EXPECT_EQ(appearance.verticalPadding, c.compact ? 5 : 0);
    }
}

TEST(SplitAppearanceTests, FocusRingIsClearWhenHidden)
{
    const SplitFocusIndicatorAppearance shown =
        SplitFocusIndicatorAppearance::resolve(dark(), true);
    EXPECT_EQ(shown.border, themeColor::splitFocusBorder(dark()));
    EXPECT_EQ(shown.accent, themeColor::splitFocusAccent(dark()));
    const SplitFocusIndicatorAppearance hidden =
        SplitFocusIndicatorAppearance::resolve(light(), false);
    // Only the opacity matters for a hidden ring, so the colour beneath it is left open.
    EXPECT_EQ(hidden.border.opacity, 0);
    EXPECT_EQ(hidden.accent.opacity, 0);
}

TEST(SplitAppearanceTests, FindCounterWarnsOnlyForATypedQueryWithoutMatches)
{
    struct Case {
        const char* query;
        std::int64_t total;
        bool warns;
    };
    // Spaces count as a typed query, so they warn at a total of 0. An empty query does not warn,
    // whatever the total.
    const Case cases[] = {
        {"", 0, false},     {"kiwi", 0, true},
        {"   ", 0, true}, // shows no counter text, yet counts as typed
        {"kiwi", 3, false}, {"", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.query << "\" " << c.total);
        // The flag and the colour are checked from the same inputs so that the two cannot drift
        // apart.
        EXPECT_EQ(FindBarAppearance::counterShowsWarning(c.query, c.total), c.warns);
        EXPECT_EQ(FindBarAppearance::counterColor(dark(), c.query, c.total),
                  c.warns ? themeColor::warning(dark()) : themeColor::textMuted(dark()));
    }
}

// A find bar that does not fit its pane gives up its icon, then its counter, then field
// width down to the smallest; what fits shows everything at the usual minimum.
TEST(SplitAppearanceTests, AFindBarTooWideForItsPaneDropsTheIconThenTheCounterThenFieldWidth)
{
    using Fit = FindBarAppearance::Fit;
    struct Case {
        const char* name;
        double available;
        // An empty Fit means that icon and counter show and the field keeps its usual minimum.
        Fit expected;
    };
    // A bar that needs 260 in all, with a 16-wide icon: 23 to drop it, 65 more the counter.
    const Case cases[] = {
        {"room to spare", 400, {}},
        {"just enough", 260, {}},
        {"one short", 259, {false, true, 64}},
        {"without the icon", 237, {false, true, 64}},
        {"one short of that", 236, {false, false, 64}},
        {"without the counter", 172, {false, false, 64}},
        {"the field gives up", 160, {false, false, 52}},
        {"down to the smallest", 20, {false, false, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the icon the bar needs 260 - 23 = 237, and without the counter 237 - 65 = 172.
        // At 160 the missing 12 come off the field, 64 - 12 = 52. At 20 the field would fall below
        // zero, so it stops at 32.
        const Fit fit = FindBarAppearance::fit(c.available, 260, 16);
        EXPECT_EQ(fit.showsIcon, c.expected.showsIcon);
        EXPECT_EQ(fit.showsCounter, c.expected.showsCounter);
        EXPECT_DOUBLE_EQ(fit.fieldMinimum, c.expected.fieldMinimum);
    }
}

} // namespace
} // namespace tavrin
