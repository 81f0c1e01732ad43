/*
 * Checks the geometry and the drag rules of the tab strip as plain functions of numbers, without
 * drawing a strip. The layout tests go from a group's width to its compactness and accessory
 * padding, then to chip widths, and from there to the drop marker under a pointer and the scroll
 * offset that reveals a chip. The decision tests cover when a press is taken, when it turns into a
 * drag and when a released tab detaches. Rows sit on both sides of the thresholds, and a scoped
 * trace identifies the row that failed.
 */
#include "Interface/Tabs/TabDragDecision.hpp"
#include "Interface/Tabs/TabStripLayout.hpp"

#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using P = TabDropIndicatorPlacement;
using testing::WindowHarness;

// Both limits belong to the wider side: 300 is no longer compact, and 720 already has the wider
// accessory and the split-view button. The neighbours 299 and 719 pin that down. Width 0 is
// accepted and counts as compact.
TEST(TabStripLayoutTests, AccessoryWidensAt720AndCompactGroupsEndAt300)
{
    struct Case {
        double width;
        double accessory;
        bool splitView;
        bool compact;
    };
    const Case cases[] = {
        {299, 48, false, true}, {300, 48, false, false}, {719, 48, false, false},
        {720, 74, true, false}, {0, 48, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(TabStripLayout::accessoryWidth(c.width), c.accessory);
        EXPECT_EQ(TabStripLayout::showsSplitViewButton(c.width), c.splitView);
        EXPECT_EQ(TabStripLayout::isCompactGroup(c.width), c.compact);
    }
}

// Pinned wins over compact: a pinned chip is 40 wide in either kind of group. Just the regular
// chip excludes 28 at its trailing end, the same 28 and 176 that the takesPress test below works
// with.
TEST(TabStripLayoutTests, ChipsArePinnedCompactOrRegular)
{
    struct Case {
        bool pinned;
        bool compact;
        double width;
        double trailingPadding;
        double excludedTrailing;
        bool regular;
    };
    const Case cases[] = {
        {false, false, 176, 6, 28, true},
        {false, true, 128, 9, 0, false},
        {true, false, 40, 9, 0, false},
        {true, true, 40, 9, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pinned " << c.pinned << " compact " << c.compact);
        EXPECT_EQ(TabStripLayout::chipWidth(c.pinned, c.compact), c.width);
        EXPECT_EQ(TabStripLayout::chipTrailingPadding(c.pinned, c.compact), c.trailingPadding);
        EXPECT_EQ(TabStripLayout::excludedTrailingWidth(c.pinned, c.compact), c.excludedTrailing);
        EXPECT_EQ(TabStripLayout::isRegularChip(c.pinned, c.compact), c.regular);
    }
}

// Two panes of equal ratio: each is (width - 6) / 2 wide. Only the last carries the
// accessory's padding, and compactness comes from each pane's own width.
TEST(TabStripLayoutTests, GroupsFollowTheirPanesAndOnlyTheLastIsPadded)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 1);
    state.focusedGroupIndex = 1;
    struct Case {
        double stripWidth;
        double paneWidth;
        bool compact;
        double lastPadding;
    };
    // The strip widths are worked back from the limits: (604 - 6) / 2 = 299 is still compact, (606
    // - 6) / 2 = 300 is not, and (1446 - 6) / 2 = 720 brings the wider padding.
    const Case cases[] = {{604, 299, true, 48}, {606, 300, false, 48}, {1446, 720, false, 74}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stripWidth);
        const auto groups = TabStripLayout::groups(c.stripWidth, state);
        // A wrong count has to end the test here, because the indexing below would read past the
        // end.
        ASSERT_EQ(groups.size(), 2u);
        for (const auto& group : groups) {
            EXPECT_EQ(group.layout.width, c.paneWidth);
            EXPECT_EQ(group.compact, c.compact);
        }
        EXPECT_EQ(groups[0].trailingPadding, 0);
        EXPECT_EQ(groups[1].trailingPadding, c.lastPadding);
        EXPECT_FALSE(groups[0].isFocused);
        EXPECT_TRUE(groups[1].isFocused);
        EXPECT_EQ(groups[0].layout.separatorWidthAfter, 6);
    }
}

// The row [pinned, A, B, C]: pinned chips are drawn 40 wide, the others 128 (compact) or
// 176. The pointer's x counts from the group's edge; the row scrolls under it and a focused
// group's chips start 2 points in. The marker's x comes back in the group's coordinates.
TEST(TabStripLayoutTests, DropPositionFollowsTheDrawnChipsWhereverTheRowIsScrolled)
{
    Tab pinned = WindowHarness::tab("https://pinned.test/");
    pinned.isPinned = true;
    const Tab a = WindowHarness::tab("https://a.test/");
    const Tab b = WindowHarness::tab("https://b.test/");
    const Tab c = WindowHarness::tab("https://c.test/");
    const TabGroup group({pinned, a, b, c});

    struct Case {
        const char* name;
        double pointerX;
        double scroll;
        bool focused;
        bool compact;
        // Without a value the pointer alone decides. True or false confines the insertion to the
        // pinned or the regular part of the row.
        std::optional<bool> draggedPinned;
        std::int64_t index;
        // The tab now standing at the insertion index, empty at the end of the row. It can differ
        // from the tab the placement names: after the pinned chip, the target is A.
        std::optional<UUID> target;
        double markerX;
        P placement;
    };
    // The scroll is added to the pointer and the focus pad taken off; the marker goes the opposite
    // way. Scrolled by 200 and focused, 102 + 200 - 2 = 300. In a compact row C starts at 40 + 2 *
    // 128 = 296 with its middle at 360, so the drop goes before it and the marker is at 296 + 2 -
    // 200 = 98. In a regular row B spans 216 to 392, and 300 is just short of its middle at 304.
    const Case cases[] = {
        {"before the pinned chip", 10, 0, false, false, {}, 0, pinned.id, 0, P::beforeTab(pinned.id)},
        {"after the 40-point pinned chip", 30, 0, false, false, {}, 1, a.id, 40, P::afterTab(pinned.id)},
        {"regular: left half of B", 300, 0, false, false, {}, 2, b.id, 216, P::beforeTab(b.id)},
        // With 176-point steps in a compact row this pointer would land before B.
        {"compact: left half of C", 300, 0, false, true, {}, 3, c.id, 296, P::beforeTab(c.id)},
        {"compact, scrolled by 200", 100, 200, false, true, {}, 3, c.id, 96, P::beforeTab(c.id)},
        {"compact, scrolled, focused", 102, 200, true, true, {}, 3, c.id, 98, P::beforeTab(c.id)},
        {"focused pad moves the edge", 21, 0, true, false, {}, 0, pinned.id, 2, P::beforeTab(pinned.id)},
        {"focused pad, just past half", 23, 0, true, false, {}, 1, a.id, 42, P::afterTab(pinned.id)},
        {"a pinned tab stays with the pinned", 300, 0, false, true, true, 1, a.id, 40, P::beforeTab(a.id)},
        {"a regular tab stays after them", 5, 0, false, false, false, 1, a.id, 40, P::beforeTab(a.id)},
        {"past the last chip, scrolled", 500, 100, false, false, {}, 4, std::nullopt, 468, P::endOfGroup()},
    };
    // In the two rows with a known pinned state the pointer alone would give index 3 and index 0.
    // Both are held to 1, the border between pinned and regular, and the marker follows to 40.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TabDropDestination d = TabStripLayout::dropDestination(
            k.pointerX, k.scroll, group, 1, k.focused, k.compact, k.draggedPinned);
        EXPECT_EQ(d.groupIndex, 1);
        EXPECT_EQ(d.insertionIndex, k.index);
        EXPECT_EQ(d.targetTabID, k.target);
        EXPECT_EQ(d.indicator.groupIndex, 1);
        EXPECT_DOUBLE_EQ(d.indicator.x, k.markerX);
        EXPECT_EQ(d.indicator.placement, k.placement);
    }

    // There is no chip to measure, so the marker sits at the focused group's pad of 2 although the
    // pointer is at 40.
    const TabDropDestination empty =
        TabStripLayout::dropDestination(40, 0, TabGroup(), 0, true, false, std::nullopt);
    EXPECT_EQ(empty.indicator.placement, P::emptyGroup());
    EXPECT_EQ(empty.indicator.x, 2);
}

TEST(TabStripLayoutTests, MarkerHelpNamesItsPlacement)
{
    const UUID id;
    EXPECT_EQ(TabStripLayout::indicatorHelp(P::beforeTab(id)), "Insert before tab");
    EXPECT_EQ(TabStripLayout::indicatorHelp(P::afterTab(id)), "Insert after tab");
    EXPECT_EQ(TabStripLayout::indicatorHelp(P::endOfGroup()), "Insert at end of group");
    EXPECT_EQ(TabStripLayout::indicatorHelp(P::emptyGroup()), "Drop into empty group");
}

// An accepted drop has already been dealt with by its target, and a cancel by the user must leave
// the tab where it was. That leaves cancelledNoTarget, which still does not detach over one of our
// own windows.
TEST(TabDragDecisionTests, OnlyAnUntakenReleaseAwayFromOurWindowsDetaches)
{
    struct Case {
        TabDragEnd end;
        bool overOwnWindow;
        bool detaches;
    };
    const Case cases[] = {
        {TabDragEnd::accepted, false, false},         {TabDragEnd::accepted, true, false},
        {TabDragEnd::cancelledNoTarget, false, true}, {TabDragEnd::cancelledNoTarget, true, false},
        {TabDragEnd::cancelledByUser, false, false},  {TabDragEnd::cancelledByUser, true, false},
        {TabDragEnd::failed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.end) << " " << c.overOwnWindow);
        EXPECT_EQ(TabDragDecision::shouldDetach(c.end, c.overOwnWindow), c.detaches);
    }
}

// The limit is strict and ignores direction: exactly 3 does not start a drag, and (2, 2) is only
// about 2.8 away.
TEST(TabDragDecisionTests, DragStartsPastThreePointsStraightLine)
{
    struct Case {
        double dx;
        double dy;
        bool starts;
    };
    // (3, 3) is 4.2 points away: a box rule of 3 would not start it.
    const Case cases[] = {{3, 0, false}, {0, -3, false}, {4, 0, true}, {-4, 0, true},
                          {3, 3, true},  {2, 2, false},  {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(TabDragDecision::startsDrag(c.dx, c.dy), c.starts);
    }
}

// The taken range starts at 0 and stops short of the width less the excluded part: 176 - 28 = 148,
// so 147.9 is taken and 148 is not. With nothing excluded it stops short of 176.
TEST(TabDragDecisionTests, PressesInTheCloseButtonAreaAreLeftAlone)
{
    struct Case {
        double x;
        double excluded;
        bool taken;
    };
    const Case cases[] = {{0, 28, true},   {147.9, 28, true}, {148, 28, false},
                          {170, 28, false}, {175, 0, true},   {176, 0, false}, {-1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " excluding " << c.excluded);
        EXPECT_EQ(TabDragDecision::takesPress(c.x, 176, c.excluded), c.taken);
    }
}

// The offset moves no further than needed: the chip at 528 ends at 704, and 704 - 323 = 381. For a
// chip wider than the view, meeting the end would give 300 + 176 - 100 = 376 and hide its start,
// so the start wins.
TEST(TabStripLayoutTests, OffsetRevealingAChip)
{
    struct Case {
        double offset;
        double visible;
        double chipX;
        double chipWidth;
        double expected;
    };
    const Case cases[] = {
        {0, 323, 0, 176, 0},       // already shows
        {0, 323, 528, 176, 381},   // past the trailing end: its end meets the visible end
        {381, 323, 176, 176, 176}, // before the leading edge: its start meets it
        {100, 323, 150, 176, 100}, // whole inside
        {0, 100, 300, 176, 300},   // wider than what shows: its start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabStripLayout::offsetRevealingChip(c.offset, c.visible, c.chipX, c.chipWidth),
                  c.expected)
            << c.offset << " " << c.chipX;
    }
}

} // namespace
} // namespace tavrin
