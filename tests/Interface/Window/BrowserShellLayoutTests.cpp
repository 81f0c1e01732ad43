/*
 * Checks how a browser window's width is divided into sidebar, centre and right panel, and how
 * dragging a side column changes that division. The layout tests turn a window state, a total
 * width and an optional panel into column widths and two shown flags. The resize tests take such a
 * layout as the start of a drag, feed pointer offsets to change, read the live widths, then call
 * finish, which returns the widths to store and ends the drag. Expected values are compared
 * exactly, so they depend on the rounding rules as well as the proportions.
 */
#include "Interface/Window/BrowserShellLayout.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Both widths and both flags are plain neighbours of the same type, so a swapped pair would still
// compile: left comes before right. The flags default to expanded, and a test names them only when
// it collapses a column.
BrowserWindowState windowState(double leftWidth, double rightWidth, bool leftCollapsed = false,
                               bool rightCollapsed = false)
{
    BrowserWindowState state;
    state.leftSidebarWidth = leftWidth;
    state.rightPanelWidth = rightWidth;
    state.isLeftSidebarCollapsed = leftCollapsed;
    state.isRightPanelCollapsed = rightCollapsed;
    return state;
}

TEST(BrowserShellLayoutTests, ColumnsForSidebarAndTerminalAtEachWidth)
{
    struct Case {
        double total;
        double left;
        double center;
        double right;
    };
    // At 980 the centre's 360 leaves 620 for sides that ask for 640, so both shrink by 620/640:
    // 271.25 and 348.75 round to 271 and 349. At 700 the right width is first limited to the 340
    // beside the centre; 280 and 340 then share that 340, giving about 153.5 and 186.5. At 300 no
    // room is left, yet the centre keeps 360.
    const Case cases[] = {
        {980, 271, 360, 349},
        {1180, 280, 540, 360},
        {700, 154, 360, 186},
        {300, 0, 360, 0},
    };
    const BrowserWindowState state = windowState(280, 360);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const BrowserShellLayout layout =
            BrowserShellLayout::resolve(c.total, state, BrowserPanel::terminal);
        EXPECT_EQ(layout, (BrowserShellLayout{c.left, c.center, c.right, true, true}));
    }
}

TEST(BrowserShellLayoutTests, RightColumnOnlyForAnExpandedPanelOfTheRightArea)
{
    struct Case {
        const char* name;
        std::optional<BrowserPanel> panel;
        bool rightCollapsed;
        bool shows;
    };
    const Case cases[] = {
        {"terminal", BrowserPanel::terminal, false, true},
        {"collapsed terminal", BrowserPanel::terminal, true, false},
        {"no panel", std::nullopt, false, false},
        {"a left-area panel", BrowserPanel::bookmarks, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BrowserShellLayout layout = BrowserShellLayout::resolve(
            1400, windowState(280, 360, false, c.rightCollapsed), c.panel);
        EXPECT_EQ(layout.showsRightPanel, c.shows);
        EXPECT_EQ(layout.rightWidth, c.shows ? 360 : 0);
        // With the panel hidden its width goes to the centre: 1120 instead of 760.
        EXPECT_EQ(layout.centerWidth, 1400 - 280 - layout.rightWidth);
    }
}

TEST(BrowserShellLayoutTests, CollapsedSidebarTakesNoWidth)
{
    const BrowserShellLayout layout =
        BrowserShellLayout::resolve(1000, windowState(280, 360, true), std::nullopt);
    EXPECT_EQ(layout, (BrowserShellLayout{0, 1000, 0, false, false}));
}

// The shown flags follow the state and the panel, not the resulting width. The centre stays at 360
// even in a shell of 200, so here the columns are wider than the shell.
TEST(BrowserShellLayoutTests, ScaledAwaySidebarStillCountsAsShown)
{
    const BrowserShellLayout layout =
        BrowserShellLayout::resolve(200, windowState(280, 360), BrowserPanel::terminal);
    EXPECT_EQ(layout, (BrowserShellLayout{0, 360, 0, true, true}));
}

TEST(BrowserShellLayoutTests, ColumnsFillTheShellWithinARoundingPoint)
{
    const BrowserWindowState state = windowState(333.3, 517.7);
    // Starts at 360 because below that the centre's minimum alone exceeds the total. Each step of
    // 7.5 is exact in a double, and the half points exercise rounding, which may leave the sum up
    // to one point off.
    for (double total = 360; total <= 2400; total += 7.5) {
        const BrowserShellLayout layout =
            BrowserShellLayout::resolve(total, state, BrowserPanel::terminal);
        const double sum = layout.leftWidth + layout.centerWidth + layout.rightWidth;
        EXPECT_LE(std::abs(sum - total), 1.0) << total;
    }
}

TEST(BrowserShellLayoutTests, RightPanelWidthClampedToTheShell)
{
    struct Case {
        double width;
        double total;
        double expected;
    };
    const Case cases[] = {
        {1400, 2000, 1000}, // half the shell
        {100, 1180, 300},   // the lower bound
        {100, 600, 240},    // too narrow for 300: the room above the centre, whatever was asked
        {900, 600, 240},    {360, 300, 0}, // no room at all
        {400.4, 1000, 400},                // rounded to a whole point
        {400.5, 1000, 401},                // halves away from zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserShellLayout::clampedRightPanelWidth(c.width, c.total), c.expected)
            << c.width << " in " << c.total;
    }
}

TEST(BrowserShellResizeTests, SnapRoundsToWholeDevicePixels)
{
    struct Case {
        double x;
        double scale;
        double expected;
    };
    // The value is scaled to device pixels, rounded and scaled back: 250.25 at 2 is 500.5, rounds
    // to 501 and returns 250.5. Scale 0 gives the same result as scale 1, and a negative half
    // rounds away from zero.
    const Case cases[] = {
        {250.3, 2, 250.5}, {250.3, 1, 250}, {250.25, 2, 250.5}, {250.2, 2, 250},
        {250.5, 1, 251},   {250.3, 0, 250}, {-2.5, 1, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserShellResize::snap(c.x, c.scale), c.expected) << c.x << " @" << c.scale;
    }
}

TEST(BrowserShellResizeTests, SidebarDragStopsAtItsBounds)
{
    const BrowserShellLayout start =
        BrowserShellLayout::resolve(1180, windowState(280, 360), std::nullopt);
    // The unbounded results would be 780 and -220, which stop at 420 and 220. The live layout is
    // read before finish, since finish clears the drag.
    for (const auto& [delta, expected] : {std::pair{500.0, 420.0}, std::pair{-500.0, 220.0}}) {
        BrowserShellResize resize;
        resize.change(PanelResizeSide::left, 1180, start, delta, 1);
        ASSERT_TRUE(resize.liveResizeWidths());
        EXPECT_EQ(resize.liveResizeWidths()->left, expected);
        EXPECT_EQ(resize.liveLayout(start).leftWidth, expected);
        EXPECT_EQ(resize.liveLayout(start).centerWidth, 1180 - expected);
        EXPECT_EQ(resize.finish().leftSidebarWidth, expected);
    }
}

TEST(BrowserShellResizeTests, SidebarDragLetsTheTerminalKeepItsShare)
{
    // 1180 wide: sidebar 280, centre 540, terminal 360, so the terminal holds 0.4 of what
    // lies right of the sidebar.
    const BrowserShellLayout start =
        BrowserShellLayout::resolve(1180, windowState(280, 360), BrowserPanel::terminal);
    BrowserShellResize resize;
    resize.change(PanelResizeSide::left, 1180, start, 100, 1);
    // The sidebar grows to 380, leaving 800; 0.4 of that is 320 for the terminal and 480 for the
    // centre.
    EXPECT_EQ(resize.liveResizeWidths(), (ShellResizeWidths{380, 320}));
    EXPECT_EQ(resize.liveLayout(start), (BrowserShellLayout{380, 480, 320, true, true}));

    // Stored only now, both sides.
    EXPECT_EQ(resize.finish(), (BrowserShellResize::StoredWidths{380, 320}));
}

TEST(BrowserShellResizeTests, RightPanelDragWidensToTheLeftUpToItsLimit)
{
    const BrowserShellLayout start =
        BrowserShellLayout::resolve(1180, windowState(280, 360), BrowserPanel::terminal);
    BrowserShellResize resize;
    // A negative offset moves the pointer left and widens the right panel, 360 + 100. The next
    // offset also counts from the start layout, not from 460.
    resize.change(PanelResizeSide::right, 1180, start, -100, 1);
    EXPECT_EQ(resize.liveResizeWidths()->right, 460);
    resize.change(PanelResizeSide::right, 1180, start, -1000, 1);
    EXPECT_EQ(resize.liveResizeWidths()->right, 590); // half of 1180
    // The sidebar keeps its share of what lies left of the panel: 280/820 of 590.
    EXPECT_EQ(resize.liveResizeWidths()->left, 220);
}

TEST(BrowserShellResizeTests, EveryChangeStartsFromTheLayoutAtTheFirstChange)
{
    const BrowserShellLayout first =
        BrowserShellLayout::resolve(1180, windowState(280, 360), std::nullopt);
    const BrowserShellLayout later =
        BrowserShellLayout::resolve(1180, windowState(300, 360), std::nullopt);
    BrowserShellResize resize;
    resize.change(PanelResizeSide::left, 1180, first, 10, 1);
    // Offsets are totals since the drag began: 280 + 40 is 320. Adding the offsets up would give
    // 330, and starting from the later layout 340.
    resize.change(PanelResizeSide::left, 1180, later, 40, 1);
    EXPECT_EQ(resize.resizeStartLayout(), first);
    EXPECT_EQ(resize.liveResizeWidths()->left, 320);
}

TEST(BrowserShellResizeTests, LiveWidthsAreSnappedAtTheDisplayScale)
{
    const BrowserShellLayout start =
        BrowserShellLayout::resolve(1180, windowState(280, 360), std::nullopt);
    BrowserShellResize resize;
    // 280 - 29.7 is 250.3, which lies on a half point at scale 2 but on a whole point at scale 1.
    resize.change(PanelResizeSide::left, 1180, start, -29.7, 2);
    EXPECT_EQ(resize.liveResizeWidths()->left, 250.5);
    resize.change(PanelResizeSide::left, 1180, start, -29.7, 1);
    EXPECT_EQ(resize.liveResizeWidths()->left, 250);
}

TEST(BrowserShellResizeTests, WidthsAreStoredOnlyAtTheEnd)
{
    const BrowserShellLayout start =
        BrowserShellLayout::resolve(1180, windowState(280, 360), std::nullopt);
    BrowserShellResize resize;
    EXPECT_FALSE(resize.isResizingPanel());
    for (double delta = 1; delta <= 50; ++delta) {
        resize.change(PanelResizeSide::left, 1180, start, delta, 1);
        EXPECT_TRUE(resize.isResizingPanel());
    }
    // Only the sidebar was shown at the start, so only its width is stored.
    EXPECT_EQ(resize.finish(), (BrowserShellResize::StoredWidths{330, std::nullopt}));
    EXPECT_FALSE(resize.isResizingPanel());
    EXPECT_FALSE(resize.resizeStartLayout());
    // With no drag under way, the live layout is the one passed in, unchanged.
    EXPECT_EQ(resize.liveLayout(start), start);
}

TEST(BrowserShellResizeTests, DragWithoutChangeStoresNothing)
{
    BrowserShellResize resize;
    EXPECT_EQ(resize.finish(), BrowserShellResize::StoredWidths{});
}

TEST(BrowserShellResizeTests, NarrowShellGivesTheRightPanelItsLimitWhateverThePointerDoes)
{
    const BrowserShellLayout start =
        BrowserShellLayout::resolve(600, windowState(280, 360, true), BrowserPanel::terminal);
    BrowserShellResize resize;
    // The panel starts at 240, the room beside the centre, and the offset asks for 160. The live
    // width stays at 240 because the usual minimum of 300 does not fit, so live and stored widths
    // differ here.
    resize.change(PanelResizeSide::right, 600, start, 80, 1);
    EXPECT_EQ(resize.liveResizeWidths()->right, 240);
    // The stored width still keeps the window state's own bounds.
    EXPECT_EQ(resize.finish().rightPanelWidth, 300);
}

} // namespace
} // namespace tavrin
