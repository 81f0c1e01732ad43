/*
 * Checks how a window records, chooses and applies its focus among the page, an editable field,
 * the find bar, the panels and the palette. The window and each group keep a target in the view
 * model, while the registry keeps one per tab along with its find state and last editable field.
 * Choosing a target weighs these records and drops what is no longer there; applying it changes
 * the visible surfaces and issues a numbered restoration request. Reports from a page come through
 * fake engines, and the view model's records follow them only after settle().
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

using Target = BrowserFocusTarget;

// Only the id is filled in and the rest keeps its defaults, so two calls with the same id compare
// equal.
WebEditableFocusDescriptor fieldNamed(const std::string& id)
{
    WebEditableFocusDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

// Two panes of two tabs: the first pane focused, each pane's first tab shown.
class BrowserViewModelFocusTests : public ::testing::Test {
protected:
    // Must stay the first member: members are built in declaration order, and both the window and
    // the ids below read from it.
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window{{.windowState = state, .withLibrary = false}};
    UUID focusedID = state.groups[0].tabs[0].id;
    UUID backgroundID = state.groups[1].tabs[0].id; // shown in the other pane
    UUID firstGroupID = state.groups[0].id;

    TabRegistry& registry() { return *window.registry; }
    // Records a target for the focused group and the window, not for the tab.
    void rememberForGroup(const Target& target)
    {
        window->rememberFocus(target, focusedID, false, TabFocusRecording::never);
    }
};

} // namespace

// --- Recording

TEST_F(BrowserViewModelFocusTests, TheRecordingTableDecidesWhatATabRemembers)
{
    struct Case {
        Target target;
        bool tabRemembersSomething;
        TabFocusRecording recording;
        bool recorded;
    };
    // Under automatic recording the page is noted only for a tab that remembers nothing, so it
    // cannot push out a field or find bar, while those two replace what is there. Panels and both
    // palette targets belong to the window and are not noted automatically. With always or never,
    // neither the target nor the tab's memory matters.
    const std::vector<Case> cases{
        {Target::page(), false, TabFocusRecording::automatic, true},
        {Target::page(), true, TabFocusRecording::automatic, false},
        {Target::webEditableInput(), true, TabFocusRecording::automatic, true},
        {Target::findBar(), true, TabFocusRecording::automatic, true},
        {Target::panel(BrowserPanel::settings), false, TabFocusRecording::automatic, false},
        {Target::addressSearch(), false, TabFocusRecording::automatic, false},
        {Target::commandPalette(), false, TabFocusRecording::automatic, false},
        {Target::page(), true, TabFocusRecording::always, true},
        {Target::webEditableInput(), false, TabFocusRecording::always, true},
        {Target::commandPalette(), false, TabFocusRecording::always, true},
        {Target::page(), false, TabFocusRecording::never, false},
        {Target::webEditableInput(), false, TabFocusRecording::never, false},
        {Target::panel(BrowserPanel::bookmarks), false, TabFocusRecording::never, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A new id in each pass keeps the record made for one case from being seen by the next. It
        // belongs to no open tab, so the answer comes from the registry's records alone.
        const UUID tab;
        if (c.tabRemembersSomething) {
            registry().setFocusTarget(Target::findBar(), tab);
        }
        EXPECT_EQ(window->shouldRecordInTab(c.target, tab, c.recording), c.recorded)
            << "case " << i;
    }
}

TEST_F(BrowserViewModelFocusTests,
       RememberingThePageKeepsATabsEditableFieldButMovesTheWindowAndGroup)
{
    registry().setFocusTarget(Target::webEditableInput(), focusedID);

    // No tab is named, so the record goes to the focused one and its group. The tab already
    // remembers its field, and automatic recording of the page leaves that alone while the group
    // and the window move on.
    window->rememberFocus(Target::page(), std::nullopt, false, TabFocusRecording::automatic);

    EXPECT_EQ(window->rememberedFocusTarget(focusedID), Target::webEditableInput());
    EXPECT_EQ(window->activeFocusTarget(), Target::page());
    EXPECT_EQ(window->windowFocusTarget(), Target::page());
    EXPECT_EQ(window->groupFocusTargets().at(firstGroupID), Target::page());
}

TEST_F(BrowserViewModelFocusTests, ATabsTargetIsRecordedForItsOwnGroup)
{
    window->rememberFocus(Target::findBar(), backgroundID, false, TabFocusRecording::automatic);

    // The group is found from the named tab, not from the focus, so the second pane's record
    // changes although the first pane has the focus.
    EXPECT_EQ(window->groupFocusTargets().at(state.groups[1].id), Target::findBar());
    // Nothing in this test records for the first group, and at() would throw without an entry, so
    // this is the page record the window made when it was built.
    EXPECT_EQ(window->groupFocusTargets().at(firstGroupID), Target::page());
    EXPECT_EQ(window->rememberedFocusTarget(backgroundID), Target::findBar());
}

TEST_F(BrowserViewModelFocusTests, CapturingBeforeASelectionChangeRecordsTheSurfaceInFront)
{
    window->applyFocusTarget(Target::commandPalette());
    // Takes the surface actually in front, here the palette, so the window and the group can
    // return to it after the selection has changed.
    window->captureCurrentFocusForActiveTab();

    EXPECT_EQ(window->windowFocusTarget(), Target::commandPalette());
    EXPECT_EQ(window->groupFocusTargets().at(firstGroupID), Target::commandPalette());
    EXPECT_EQ(window->rememberedFocusTarget(focusedID), Target::page()); // not the tab's to keep
}

// --- Choosing the target to restore

TEST_F(BrowserViewModelFocusTests, ValidationDowngradesWhatIsNoLongerThere)
{
    const UUID bare;      // no engine, nothing remembered
    const UUID described; // a remembered field
    registry().setEditableFocusDescriptor(fieldNamed("q"), described);
    const UUID finding;
    // An open find state is what makes a find bar target valid. The bare tab has none, so the same
    // target becomes the page for it.
    registry().setFindState({true, "q", "", 0, 0, 1}, finding);
    window.engine(backgroundID)->reportEditableFocus(true); // the engine says so

    struct Case {
        Target target;
        std::optional<UUID> tab;
        Target expected;
    };
    // An editable field holds up for either of two reasons: the engine reports one now, or a
    // descriptor is remembered. Without a tab neither can be asked and the page is used. Palette
    // and panel targets do not depend on a tab and pass unchanged.
    const std::vector<Case> cases{
        {Target::webEditableInput(), backgroundID, Target::webEditableInput()},
        {Target::webEditableInput(), described, Target::webEditableInput()},
        {Target::webEditableInput(), bare, Target::page()},
        {Target::webEditableInput(), std::nullopt, Target::page()},
        {Target::findBar(), finding, Target::findBar()},
        {Target::findBar(), bare, Target::page()},
        {Target::findBar(), std::nullopt, Target::page()},
        {Target::commandPalette(), bare, Target::commandPalette()},
        {Target::panel(BrowserPanel::adblock), std::nullopt, Target::panel(BrowserPanel::adblock)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(window->validatedFocusTarget(cases[i].target, cases[i].tab), cases[i].expected)
            << "case " << i;
    }
    // The two engines belong to the tabs shown in the two panes. The other three ids have none,
    // and asking about them must not create one.
    EXPECT_EQ(window.profile->engineCount(), 2u) << "validation makes no engine";
}

TEST_F(BrowserViewModelFocusTests, TheStrongerCandidateWinsAndTheTabsWinsATie)
{
    struct Case {
        const char* name;
        std::optional<Target> tabTarget;
        std::optional<Target> groupTarget;
        bool allowGroupFallback;
        Target expected;
    };
    // Together the cases give an order: an editable field beats the palette targets, and those
    // beat the page, as a panel does. Address search and the command palette rank the same, so the
    // tab's own target stays.
    const std::vector<Case> cases{
        {"group beats a page tab", Target::page(), Target::commandPalette(), true,
         Target::commandPalette()},
        {"editable tab beats any group", Target::webEditableInput(), Target::commandPalette(), true,
         Target::webEditableInput()},
        {"tie keeps the tab's", Target::addressSearch(), Target::commandPalette(), true,
         Target::addressSearch()},
        {"panel beats page", Target::page(), Target::panel(BrowserPanel::settings), true,
         Target::panel(BrowserPanel::settings)},
        {"without fallback the tab alone", Target::page(), Target::commandPalette(), false,
         Target::page()},
        {"a closed find bar is the page, group unasked", Target::findBar(),
         Target::commandPalette(), false, Target::page()},
        {"no tab target: the group's", std::nullopt, Target::commandPalette(), false,
         Target::commandPalette()},
    };
    for (const Case& c : cases) {
        // A new window for each case, because group and tab records from the one before would take
        // part in the choice.
        WindowHarness fresh({.windowState = state, .withLibrary = false});
        if (c.groupTarget) {
            // Recording with never writes the group's target but leaves the tab's alone, so the
            // two candidates can be set independently.
            fresh->rememberFocus(*c.groupTarget, focusedID, false, TabFocusRecording::never);
        }
        fresh.registry->removeController(focusedID); // forget construction's page record
        // Without a target here the tab has no record at all, and the group's is then used even
        // though the fallback is off.
        if (c.tabTarget) {
            fresh.registry->setFocusTarget(*c.tabTarget, focusedID);
        }
        // Set after the controller is removed, since the removal forgets the tab's records. The
        // descriptor lets the editable target pass validation; the find bar gets no open state, so
        // that case falls back to the page.
        fresh.registry->setEditableFocusDescriptor(fieldNamed("q"), focusedID);
        EXPECT_EQ(fresh->focusTargetForCurrentSelection(c.allowGroupFallback), c.expected)
            << c.name;
    }
}

TEST_F(BrowserViewModelFocusTests, WithoutAGroupRecordTheWindowsTargetIsUsed)
{
    const BrowserWindowState empty(UUID(), {TabGroup()});
    WindowHarness bare({.windowState = empty, .withLibrary = false});
    ASSERT_FALSE(bare->focusedTab());
    // There is no tab whose group could be recorded, so only the window's own target is set.
    bare->rememberFocus(Target::panel(BrowserPanel::bookmarks), std::nullopt, false,
                        TabFocusRecording::automatic);

    EXPECT_EQ(bare->focusTargetForCurrentSelection(false), Target::panel(BrowserPanel::bookmarks));
}

// --- Applying a target

TEST_F(BrowserViewModelFocusTests, ApplyingATargetMakesItCurrentAndAsksThePageOnce)
{
    const std::vector<Target> targets{Target::commandPalette(),
                                      Target::addressSearch(),
                                      Target::findBar(),
                                      Target::webEditableInput(),
                                      Target::panel(BrowserPanel::settings),
                                      Target::page()};
    // Set up front because each request carries the focused tab's remembered field, also when the
    // target is a panel or the palette.
    registry().setEditableFocusDescriptor(fieldNamed("q"), focusedID);
    std::int64_t generation = window->focusRestorationRequest().generation;
    for (const Target& target : targets) {
        window->applyFocusTarget(target);
        // Each applied target must raise the number by exactly one, so the six targets end at the
        // starting value plus 6.
        ++generation;
        const BrowserFocusRestorationRequest expected{generation, focusedID, target,
                                                      fieldNamed("q")};
        EXPECT_EQ(window->focusRestorationRequest(), expected);
        EXPECT_EQ(window->activeFocusTarget(), target);
        EXPECT_EQ(window->windowFocusTarget(), target);
    }
}

TEST_F(BrowserViewModelFocusTests, ThePaletteTargetsOpenThePaletteInTheirMode)
{
    window->applyFocusTarget(Target::commandPalette());
    EXPECT_TRUE(window->isCommandPalettePresented());
    EXPECT_EQ(window->paletteMode(), CommandPaletteMode::commands);
    EXPECT_EQ(window->commandQuery(), "");
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1);
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::commandPalette());

    // The palette is already open in command mode. Since this target belongs to another mode, the
    // palette switches and its empty query is replaced by the focused tab's address.
    window->applyFocusTarget(Target::addressSearch());
    EXPECT_EQ(window->paletteMode(), CommandPaletteMode::search);
    EXPECT_EQ(window->commandQuery(), "https://g0-t0.test/");
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::addressSearch());

    window->dismissCommandPalette();
    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_EQ(window->commandQuery(), "");
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1);
    EXPECT_EQ(window->paletteMode(), CommandPaletteMode::search);
}

TEST_F(BrowserViewModelFocusTests, TheAddressFieldOfAWindowWithoutTabsStartsEmpty)
{
    WindowHarness bare(
        {.windowState = BrowserWindowState(UUID(), {TabGroup()}), .withLibrary = false});
    bare->applyFocusTarget(Target::addressSearch());
    EXPECT_TRUE(bare->isCommandPalettePresented());
    // The query is normally filled from the focused tab; with no tab there is no address to take,
    // but the palette opens all the same.
    EXPECT_EQ(bare->commandQuery(), "");
}

TEST_F(BrowserViewModelFocusTests, OnlyThePageTargetClosesAndResetsTheFindBar)
{
    const FindInPageState open{true, "needle", "3 matches", 1, 3, 4};
    registry().setFindState(open, focusedID);

    // Moving to a field in the page leaves the find bar exactly as it was, including its matches.
    window->applyFocusTarget(Target::webEditableInput());
    EXPECT_EQ(registry().findState(focusedID), open);

    window->applyFocusTarget(Target::page());
    // The page target does more than hide the bar: the query, the result text and the counts all
    // return to their defaults.
    EXPECT_EQ(registry().findState(focusedID), FindInPageState{});
    // One entry in all, so neither writing to the registry directly nor the editable target
    // reported a change.
    EXPECT_EQ(window.findStateChanges, std::vector<UUID>{focusedID});
}

TEST_F(BrowserViewModelFocusTests, TheFindBarTargetPresentsTheBarKeepingItsQuery)
{
    registry().setFindState({false, "needle", "No matches", 0, 0, 2}, focusedID);
    // Opens the palette first, so that applying the find bar target also has to close something.
    window->applyFocusTarget(Target::commandPalette());

    window->applyFocusTarget(Target::findBar());

    EXPECT_FALSE(window->isCommandPalettePresented());
    // Presenting the bar keeps the query and the last number but clears the old "No matches" text,
    // which belonged to the earlier search.
    const FindInPageState expected{true, "needle", "", 0, 0, 2};
    EXPECT_EQ(registry().findState(focusedID), expected);
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::findBar());
    EXPECT_EQ(window->rememberedFocusTarget(focusedID), Target::findBar());
}

TEST_F(BrowserViewModelFocusTests, APanelTargetShowsThePanelAndAnyFocusChangeClosesAnImplicitOne)
{
    window->applyFocusTarget(Target::panel(BrowserPanel::settings));
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::panel(BrowserPanel::settings));

    window->applyFocusTarget(Target::page());
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings) << "settings stay until closed";

    window->applyFocusTarget(Target::panel(BrowserPanel::bookmarks));
    // Bookmarks close as soon as the focus goes elsewhere, whereas settings stayed open under the
    // page target above. Code that adds a panel has to decide which of the two it follows.
    window->applyFocusTarget(Target::commandPalette());
    EXPECT_EQ(window->activePanel(), std::nullopt);
}

TEST_F(BrowserViewModelFocusTests, AnOperationChangingFiveFieldsAnnouncesOnce)
{
    // An open bookmarks panel and a closed palette make sure that all five fields really change:
    // the panel closes, the palette opens with a query, and the target and the request are new.
    window->applyFocusTarget(Target::panel(BrowserPanel::bookmarks));
    const int changesBefore = window.changeCount;
    int fieldSignals = 0;
    std::vector<sigc::connection> connections{
        window->activePanel.changed.connect([&] { ++fieldSignals; }),
        window->commandQuery.changed.connect([&] { ++fieldSignals; }),
        window->isCommandPalettePresented.changed.connect([&] { ++fieldSignals; }),
        window->activeFocusTarget.changed.connect([&] { ++fieldSignals; }),
        window->focusRestorationRequest.changed.connect([&] { ++fieldSignals; }),
    };
    // Starts at -1 so that an observer that was never called cannot be mistaken for one called
    // before any field had changed.
    int seenByObserver = -1;
    window->changed.connect([&] { seenByObserver = fieldSignals; });

    window->applyFocusTarget(Target::addressSearch());

    EXPECT_EQ(fieldSignals, 5);
    EXPECT_EQ(window.changeCount, changesBefore + 1);
    EXPECT_EQ(seenByObserver, 5) << "announced after the state is complete";
    for (auto& connection : connections) {
        connection.disconnect();
    }
}

TEST_F(BrowserViewModelFocusTests, AnOperationThatChangesNothingAnnouncesNothing)
{
    // Both calls below ask for what the window already has: no panel is open that a focus change
    // would close, and quick actions are already shown.
    const int before = window.changeCount;
    window->clearImplicitPanelForFocusChange();
    window->setShowsCommandPaletteQuickActions(true);
    EXPECT_EQ(window.changeCount, before);
}

// --- Where focus is now

TEST_F(BrowserViewModelFocusTests, TheEffectiveTargetIsReadFromTheSurfacesWithoutMakingAnEngine)
{
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::page());

    // No settle() is needed here, because the effective target asks the engine directly instead of
    // waiting for the queued report.
    window.engine(focusedID)->reportEditableFocus(true);
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::webEditableInput());

    registry().removeController(focusedID);
    // Counted after the removal, so an engine made just to answer the question would show up as
    // one more.
    const std::size_t engines = window.profile->engineCount();
    EXPECT_EQ(window->currentEffectiveFocusTarget(), Target::page());
    EXPECT_EQ(window.profile->engineCount(), engines);

    WindowHarness bare(
        {.windowState = BrowserWindowState(UUID(), {TabGroup()}), .withLibrary = false});
    bare->rememberFocus(Target::findBar(), std::nullopt, false, TabFocusRecording::automatic);
    EXPECT_EQ(bare->currentEffectiveFocusTarget(), Target::findBar()) << "the window's record";
}

// --- Reports from the page

TEST_F(BrowserViewModelFocusTests, TheFocusedTabsEditableFieldBecomesTheWindowsFocus)
{
    const std::int64_t generation = window->focusRestorationGeneration();
    window.engine(focusedID)->reportEditableFocus(true, fieldNamed("q"));
    EXPECT_EQ(window->activeFocusTarget(), Target::page()) << "delivered on a later turn";
    window.settle();

    EXPECT_EQ(window->activeFocusTarget(), Target::webEditableInput());
    EXPECT_EQ(window->rememberedFocusTarget(focusedID), Target::webEditableInput());
    EXPECT_EQ(window->rememberedEditableFocusDescriptor(focusedID), fieldNamed("q"));
    // The field got its focus from the page itself, so the window does not ask the page to restore
    // it and the number stays the same.
    EXPECT_EQ(window->focusRestorationGeneration(), generation);

    window.engine(focusedID)->reportEditableFocus(false);
    window.settle();
    EXPECT_EQ(window->activeFocusTarget(), Target::page());
    // Here the page does replace the remembered field, unlike automatic recording: the focused tab
    // has reported that the field lost focus.
    EXPECT_EQ(window->rememberedFocusTarget(focusedID), Target::page());
    EXPECT_EQ(window->rememberedEditableFocusDescriptor(focusedID), fieldNamed("q"))
        << "kept to go back to";
}

TEST_F(BrowserViewModelFocusTests, ABackgroundTabOnlyRemembersAGainedField)
{
    window.engine(backgroundID)->reportEditableFocus(true, fieldNamed("b"));
    window.settle();
    EXPECT_EQ(window->rememberedFocusTarget(backgroundID), Target::webEditableInput());
    EXPECT_EQ(window->rememberedEditableFocusDescriptor(backgroundID), fieldNamed("b"));
    EXPECT_EQ(window->activeFocusTarget(), Target::page());

    window.engine(backgroundID)->reportEditableFocus(false);
    window.settle();
    // The focused tab would go back to the page at this point. A tab in the background keeps its
    // field, so that it can be restored when the tab is selected.
    EXPECT_EQ(window->rememberedFocusTarget(backgroundID), Target::webEditableInput());
}

TEST_F(BrowserViewModelFocusTests, WithAPanelInFrontTheFieldIsRememberedButFocusStays)
{
    window->applyFocusTarget(Target::panel(BrowserPanel::settings));
    window.engine(focusedID)->reportEditableFocus(true, fieldNamed("q"));
    window.settle();

    EXPECT_EQ(window->activeFocusTarget(), Target::panel(BrowserPanel::settings));
    EXPECT_EQ(window->rememberedEditableFocusDescriptor(focusedID), fieldNamed("q"));
    // The descriptor is stored whatever is in front, but the tab's target changes only when the
    // page really has the window's focus.
    EXPECT_EQ(window->rememberedFocusTarget(focusedID), Target::page());
}

TEST_F(BrowserViewModelFocusTests, AnElementFullscreenSelectsItsTabWithoutSavingOrMovingFocus)
{
    // This window has a coordinator and saves its session, so the unchanged counts below mean that
    // fullscreen held back the save and the notes, not that there was nowhere to send them.
    WindowHarness saving({.windowState = state,
                          .withLibrary = false,
                          .withCoordinator = true,
                          .persistsSession = true});
    // A baseline, because only calls added by the switch to fullscreen matter.
    const std::size_t notes = saving.coordinator->calls.size();
    saving.engine(backgroundID)->reportElementFullscreen(true);
    saving.settle();

    EXPECT_EQ(saving.focusedTab().id, backgroundID);
    EXPECT_EQ(saving->elementFullscreenTabID(), backgroundID);
    EXPECT_EQ(saving.sessionStore->saveCount, 0);
    EXPECT_EQ(saving.coordinator->calls.size(), notes);
    EXPECT_EQ(saving->focusRestorationGeneration(), 0);
    EXPECT_EQ(saving.focusedTab().lastVisited, state.groups[1].tabs[0].lastVisited)
        << "not stamped";

    saving.engine(focusedID)->reportElementFullscreen(false); // another tab leaving
    saving.settle();
    EXPECT_EQ(saving->elementFullscreenTabID(), backgroundID);

    saving.engine(backgroundID)->reportElementFullscreen(false);
    saving.settle();
    EXPECT_EQ(saving->elementFullscreenTabID(), std::nullopt);
}

// The window coming back to the front re-applies its focus target; a palette already open
// for that target keeps the text, mode and highlight the person had.
TEST_F(BrowserViewModelFocusTests, ReapplyingThePalettesOwnTargetKeepsWhatWasTyped)
{
    struct Case {
        CommandPaletteMode mode;
        Target target;
    };
    // Four modes share two targets: search and new tab belong to address search, commands and
    // themes to the command palette. The target alone therefore cannot tell which mode was open.
    for (const Case& c : {Case{CommandPaletteMode::search, Target::addressSearch()},
                          Case{CommandPaletteMode::newTab, Target::addressSearch()},
                          Case{CommandPaletteMode::commands, Target::commandPalette()},
                          Case{CommandPaletteMode::themes, Target::commandPalette()}}) {
        window->openCommandPalette(c.mode);
        window->updateCommandQuery("toggle side");
        window->moveHighlight(1);
        // Read back rather than written as a fixed number, since the position depends on the
        // suggestions found for the query.
        const std::int64_t highlight = window->highlightedSuggestionIndex();
        const std::int64_t generation = window->focusRestorationRequest().generation;

        // Chooses from the records and applies the result in one step. The target already belongs
        // to the open palette, so the query is not refilled with an address or emptied as it is
        // when the palette opens.
        window->applyFocusTarget(window->focusTargetForCurrentSelection(true));

        EXPECT_TRUE(window->isCommandPalettePresented());
        EXPECT_EQ(window->paletteMode(), c.mode);
        EXPECT_EQ(window->commandQuery(), "toggle side");
        EXPECT_EQ(window->highlightedSuggestionIndex(), highlight);
        EXPECT_EQ(window->activeFocusTarget(), c.target);
        // Only the palette's contents are left alone; the restoration request is still issued and
        // its number goes up by one.
        EXPECT_EQ(window->focusRestorationRequest().generation, generation + 1);
        // Closing the palette gives the next mode a fresh start without the typed text and
        // highlight.
        window->dismissCommandPalette();
    }
}
