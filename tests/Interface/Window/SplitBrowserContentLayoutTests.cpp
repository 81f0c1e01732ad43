/*
 * Checks the layout rules of a split window as plain values, without opening a window. The helpers
 * build groups, prompts and candidates; `panes` turns a window state into one entry per group, and
 * the tab an entry shows is the key by which `passwordPromptOverlay` picks what lies over it.
 * `SplitDividerDrag` is the one part that keeps state between calls: `begin`, any number of
 * `change` calls, then `end`.
 */
#include "Interface/Window/SplitBrowserContentLayout.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

Tab tab(std::string title)
{
    Tab result = Tab::fresh(std::nullopt);
    result.title = std::move(title);
    return result;
}

BrowserWindowState windowWithGroups(std::vector<TabGroup> groups, std::int64_t focused = 0)
{
    BrowserWindowState state;
    state.groups = std::move(groups);
    state.focusedGroupIndex = focused;
    return state;
}

PasswordSavePrompt savePromptFor(const UUID& tabID)
{
    PasswordSavePrompt prompt;
    prompt.origin = "https://login.example.org";
    prompt.username = "ada";
    prompt.tabID = tabID;
    return prompt;
}

AutofillCandidate candidateFor(const UUID& tabID, std::string username)
{
    AutofillCandidate candidate;
    candidate.credential.username = std::move(username);
    candidate.tabID = tabID;
    return candidate;
}

TEST(SplitBrowserContentLayoutTests, OnePanePerGroupWithItsShownTab)
{
    const Tab first = tab("first");
    const Tab second = tab("second");
    const Tab third = tab("third");
    // The left group's active id names its second tab, so that one is shown; the right group has
    // no active id and falls back to its first tab.
    TabGroup left({first, second}, second.id, 0.5);
    TabGroup right({third}, std::nullopt, 0.5);
    const BrowserWindowState state = windowWithGroups({left, right}, 1);

    // The divider's 6 comes off the width before the ratios apply: 1006 - 6 = 1000, and half of
    // that is 500.
    const std::vector<SplitPane> panes = SplitBrowserContentLayout::panes(1006, state, false);
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].groupID, left.id);
    EXPECT_EQ(panes[0].shownTab, second);
    EXPECT_EQ(panes[0].layout.width, 500);
    EXPECT_EQ(panes[0].layout.separatorWidthAfter, 6);
    EXPECT_FALSE(panes[0].showsFocusRing);
    EXPECT_EQ(panes[1].shownTab, third);
    EXPECT_EQ(panes[1].layout.separatorWidthAfter, 0); // no divider after the last pane
    EXPECT_TRUE(panes[1].showsFocusRing);
}

TEST(SplitBrowserContentLayoutTests, EmptyGroupsAndStaleActiveIDs)
{
    const Tab only = tab("only");
    TabGroup stale({only}, UUID(), 0.5); // the active id names no tab of the group
    // A group without tabs still gets a pane, so pane positions keep matching group positions.
    TabGroup empty;
    empty.splitRatio = 0.5;
    const std::vector<SplitPane> panes =
        SplitBrowserContentLayout::panes(800, windowWithGroups({stale, empty}), false);
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].shownTab, only);         // its first tab
    EXPECT_EQ(panes[1].shownTab, std::nullopt); // the empty-tab view

    // No groups means no panes, and so does a width of 0 even when a group with a tab is there.
    EXPECT_TRUE(SplitBrowserContentLayout::panes(800, windowWithGroups({}), false).empty());
    EXPECT_TRUE(
        SplitBrowserContentLayout::panes(0, windowWithGroups({TabGroup({only})}), false).empty());
}

TEST(SplitBrowserContentLayoutTests, FocusRingOnTheNearestPaneAndNoneInElementFullscreen)
{
    std::vector<TabGroup> groups(3);
    struct Case {
        std::int64_t focused;
        bool fullscreen;
        std::optional<std::int64_t> ringAt;
    };
    // A focused index out of range is moved to the nearest pane: -4 becomes 0 and 9 becomes 2, the
    // last of three. In fullscreen even the valid index 1 gives no ring.
    const Case cases[] = {
        {1, false, 1},
        {-4, false, 0},
        {9, false, 2},
        {1, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused);
        const auto panes = SplitBrowserContentLayout::panes(
            900, windowWithGroups(groups, c.focused), c.fullscreen);
        // Stays empty when no pane has a ring, which is what the fullscreen row expects.
        std::optional<std::int64_t> ringAt;
        for (const SplitPane& pane : panes) {
            if (pane.showsFocusRing) {
                EXPECT_FALSE(ringAt) << "two rings";
                ringAt = pane.layout.index;
            }
        }
        EXPECT_EQ(ringAt, c.ringAt);
    }
    // With no groups the answer is 0 even though 3 was asked for, so the index alone does not
    // prove that a pane exists there.
    EXPECT_EQ(SplitBrowserContentLayout::focusedPaneIndex(windowWithGroups({}, 3)), 0);
}

TEST(SplitBrowserContentLayoutTests, SavePromptGoesOnlyOverThePaneShowingItsTab)
{
    const Tab a = tab("a");
    const Tab b = tab("b");
    // The two candidates for the first tab stand on either side of the other tab's, so the filter
    // has to skip one and keep the order of the rest.
    const std::vector<AutofillCandidate> candidates{
        candidateFor(a.id, "ada"), candidateFor(b.id, "bea"), candidateFor(a.id, "alan")};
    const PasswordSavePrompt prompt = savePromptFor(b.id);

    // This tab has both a save prompt and a candidate, "bea"; the save prompt wins.
    const PasswordPromptOverlay overB =
        SplitBrowserContentLayout::passwordPromptOverlay(b.id, prompt, candidates);
    EXPECT_EQ(overB.kind, PasswordPromptOverlay::Kind::save);
    EXPECT_EQ(overB.savePrompt, prompt);
    EXPECT_EQ(overB.anchorTabID, b.id);

    // Meanwhile the first pane shows its own autofill rows, in their order.
    const PasswordPromptOverlay overA =
        SplitBrowserContentLayout::passwordPromptOverlay(a.id, prompt, candidates);
    EXPECT_EQ(overA.kind, PasswordPromptOverlay::Kind::autofill);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(overA.autofillCandidates, (std::vector{candidates[0], candidates[2]}));
    EXPECT_EQ(overA.anchorTabID, a.id);

    // A tab with neither a prompt nor candidates, and a pane with no tab at all, both give the
    // default overlay.
    const Tab c = tab("c");
    EXPECT_EQ(SplitBrowserContentLayout::passwordPromptOverlay(c.id, prompt, candidates),
              PasswordPromptOverlay{});
    EXPECT_EQ(SplitBrowserContentLayout::passwordPromptOverlay(std::nullopt, prompt, candidates),
              PasswordPromptOverlay{});
}

TEST(SplitBrowserContentLayoutTests, StaleActiveIDDoesNotHideTheShownTabsPrompt)
{
    // The group's active id names a tab that is gone; the pane shows the first tab, and the
    // save prompt and anchor of that tab belong over it.
    const Tab shown = tab("shown");
    const TabGroup group({shown}, UUID());
    const BrowserWindowState state = windowWithGroups({group});
    const SplitPane pane = SplitBrowserContentLayout::panes(800, state, false).at(0);
    ASSERT_TRUE(pane.shownTab);

    // The overlay is asked for with the id of the tab the pane shows. The group's own active id
    // would match neither the prompt nor the candidate.
    const PasswordPromptOverlay save = SplitBrowserContentLayout::passwordPromptOverlay(
        pane.shownTab->id, savePromptFor(shown.id), {});
    EXPECT_EQ(save.kind, PasswordPromptOverlay::Kind::save);
    EXPECT_EQ(save.anchorTabID, shown.id);

    const PasswordPromptOverlay autofill = SplitBrowserContentLayout::passwordPromptOverlay(
        pane.shownTab->id, std::nullopt, {candidateFor(shown.id, "ada")});
    EXPECT_EQ(autofill.kind, PasswordPromptOverlay::Kind::autofill);
    EXPECT_EQ(autofill.anchorTabID, shown.id);
}

TEST(SplitBrowserContentLayoutTests, DividerDragAsksForRatiosFromTheStart)
{
    const std::vector<TabGroup> groups{TabGroup({tab("a")}, std::nullopt, 0.5),
                                       TabGroup({tab("b")}, std::nullopt, 0.3),
                                       TabGroup({tab("c")}, std::nullopt, 0.2)};
    SplitDividerDrag drag;
    EXPECT_EQ(drag.change(0, 100, 1000), std::nullopt); // no drag yet

    drag.begin(0, groups);
    // Each translation is the whole distance since the drag began, not a step since the last call:
    // the deltas are 0.02, 0.06, 0.1 and 0.1, never a running sum of 0.28. The starting ratios
    // therefore stay as they were at `begin`, and repeating a value repeats the preview.
    for (const double translation : {20.0, 60.0, 100.0, 100.0}) {
        const auto preview = drag.change(0, translation, 1000);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->afterGroupAt, 0);
        EXPECT_EQ(preview->startingRatios, (std::vector{0.5, 0.3, 0.2}));
        EXPECT_DOUBLE_EQ(preview->deltaRatio, translation / 1000);
    }
    // The drag began on divider 0, so a change reported for divider 1 yields nothing.
    EXPECT_EQ(drag.change(1, 100, 1000), std::nullopt); // another divider

    drag.end();
    EXPECT_EQ(drag.session(), std::nullopt);
    EXPECT_EQ(drag.change(0, 100, 1000), std::nullopt);
}

TEST(SplitBrowserContentLayoutTests, DeltaRatioOfATinyAreaDividesByOne)
{
    EXPECT_DOUBLE_EQ(SplitBrowserContentLayout::deltaRatio(100, 1000), 0.1);
    EXPECT_DOUBLE_EQ(SplitBrowserContentLayout::deltaRatio(-50, 500), -0.1);
    EXPECT_DOUBLE_EQ(SplitBrowserContentLayout::deltaRatio(0.5, 1), 0.5);
    // A width of 0 is divided as if it were 1, so the result is 0.5 and not infinity.
    EXPECT_DOUBLE_EQ(SplitBrowserContentLayout::deltaRatio(0.5, 0), 0.5);
}

} // namespace
} // namespace tavrin
