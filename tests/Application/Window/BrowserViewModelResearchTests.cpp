/*
 * Drives `openResearchTab` on a window built by `WindowHarness` and checks the state that results.
 * A call names an address, a group title and whether to activate; the tests read back the groups,
 * tabs, focus, status text and engines. Engines for sources behind the shown tab come on later
 * turns of the main loop, so the tests call `settle()` wherever such work must have run and leave
 * it out where the work must still be waiting. Time limits are tested by moving a fake clock and a
 * fake scheduler together. Most expectations compare against the initial state, which each test
 * keeps as its own copy.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The parse result is dereferenced unchecked, so pass only text that parses.
URL address(const std::string& text)
{
    return *URL::parse(text);
}

// Gives one entry per tab in tab order. A tab without an address yields an empty string instead of
// being skipped, so positions match those in `group.tabs`.
std::vector<std::string> addresses(const TabGroup& group)
{
    std::vector<std::string> result;
    for (const Tab& tab : group.tabs) {
        result.push_back(tab.url ? tab.url->absoluteString() : "");
    }
    return result;
}

// Counts exact lower-case matches only: a group without a purpose, or one stored as "Research",
// does not count.
std::size_t researchGroupCount(const BrowserWindowState& state)
{
    return static_cast<std::size_t>(std::count_if(
        state.groups.begin(), state.groups.end(),
        [](const TabGroup& group) { return group.purpose == std::string("research"); }));
}

} // namespace

// The window starts with one group, so the research group is at index 1. The title "  \n" trims to
// nothing and falls back to "Research"; " rESEARCH " trims to "rESEARCH" and finds that same
// group, whose title stays as first written. Only the status line follows the second spelling.
TEST(BrowserViewModelResearch, ABlankTitleIsResearchAndAnyCaseOfItReachesTheSameGroup)
{
    WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 1),
                          .withLibrary = false, .withCoordinator = true}};

    const UUID first = window->openResearchTab(address("https://a.test/paper"), "  \n", false);
    EXPECT_EQ(window->statusMessage(), "Research: Research");
    const UUID second =
        window->openResearchTab(address("https://b.test/paper"), " rESEARCH ", false);

    const BrowserWindowState& state = window->windowState();
    ASSERT_EQ(state.groups.size(), 2u);
    const TabGroup& group = state.groups[1];
    EXPECT_EQ(group.title, "Research");
    EXPECT_EQ(group.purpose, "research") << "the purpose is stored in lower case";
    ASSERT_EQ(group.tabs.size(), 2u);
    EXPECT_EQ(group.tabs[0].id, first);
    EXPECT_EQ(group.tabs[1].id, second);
    EXPECT_EQ(window->statusMessage(), "Research: rESEARCH")
        << "the status names the title as given, trimmed";
    EXPECT_EQ(window.coordinator->count("markFocused"), 2u);
}

// The tab title comes from the host alone, without path or query. An address with no host falls
// back to "Research", not to the group title "Topic" given in the call.
TEST(BrowserViewModelResearch, TheTabIsTitledByItsHostOrResearch)
{
    struct Case {
        std::string address;
        std::string title;
    };
    const Case cases[] = {
        {"https://papers.example.test/a?b=c", "papers.example.test"},
        {"file:///tmp/notes.html", "Research"},
        {"about:blank", "Research"},
    };
    for (const Case& c : cases) {
        WindowHarness window{{.withLibrary = false}};
        const UUID id = window->openResearchTab(address(c.address), "Topic", true);
        const auto location = window->tabLocation(id);
        // The location is dereferenced below, so a missing tab has to end the test here.
        ASSERT_TRUE(location) << c.address;
        EXPECT_EQ(location->tab.title, c.title) << c.address;
        EXPECT_EQ(location->tab.url, address(c.address));
        EXPECT_NE(window.engine(id), nullptr) << "the tab is made live at once";
    }
}

// Opens five sources without activation in a row and compares the first pane with the copy kept in
// `state`. Only the first source becomes the shown tab of the new pane; the other four are added
// behind it in the order of the calls.
TEST(BrowserViewModelResearch, FiveSourcesWithoutActivationFillOneNewPaneAndKeepTheFocus)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 2);
    WindowHarness window{{.windowState = state, .withLibrary = false}};
    const UUID focusedID = state.groups[0].tabs[0].id;

    std::vector<UUID> opened;
    for (int source = 0; source < 5; ++source) {
        opened.push_back(window->openResearchTab(
            address("https://s" + std::to_string(source) + ".test/"), "Climate", false));
    }

    const BrowserWindowState& after = window->windowState();
    ASSERT_EQ(after.groups.size(), 2u) << "one new pane for all five";
    // The shown tab's page started loading as the window was made.
    std::vector<Tab> before = state.groups[0].tabs;
    // The whole tabs are compared below, so the one expected difference is written into the copy
    // first.
    before[0].isLoading = true;
    EXPECT_EQ(after.groups[0].tabs, before);
    EXPECT_EQ(addresses(after.groups[1]),
              (std::vector<std::string>{"https://s0.test/", "https://s1.test/", "https://s2.test/",
                                        "https://s3.test/", "https://s4.test/"}));
    EXPECT_EQ(after.groups[1].activeTabID, opened[0]) << "the first source stays shown";
    EXPECT_EQ(after.focusedGroupIndex, 0) << "the keyboard stays in the first pane";
    EXPECT_EQ(window.focusedTab().id, focusedID);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
    EXPECT_EQ(window->focusRestorationRequest().tabID, focusedID);
    EXPECT_NE(window.engine(opened[0]), nullptr) << "the shown source starts loading";
    // No `settle()` has run since the sources were opened, so the engine checked next comes from
    // selecting the tab and not from its waiting turn.
    window->select(opened[3]);
    ASSERT_NE(window.engine(opened[3]), nullptr) << "shown, it loads";
    EXPECT_EQ(window.engine(opened[3])->tab().url, address("https://s3.test/"));
    EXPECT_EQ(window->statusMessage(), "Research: Climate");
}

TEST(BrowserViewModelResearch, EverySourceBehindAnotherLoadsAFewAtATime)
{
    // Each source behind the shown one reads loading from the call on, and gets its
    // engine on a later turn of the main loop, six loading at a time, until all have.
    struct Case {
        int sources;
        std::size_t liveAfterFirstTurn; // the shown one and those behind it started
    };
    // The second number is the smaller of the source count and 7, the shown source plus six behind
    // it. Three sources all fit, seven fit exactly, and with 12 or 40 the remaining 5 or 33 have
    // to wait.
    const Case cases[] = {{3, 3}, {7, 7}, {12, 7}, {40, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        WindowHarness window{{.withLibrary = false}};
        // Lets work left from making the window finish first, so that later counts come from the
        // research tabs alone.
        window.settle();
        std::vector<UUID> opened;
        for (int source = 0; source < c.sources; ++source) {
            opened.push_back(window->openResearchTab(
                address("http://127.0.0.1:8/p" + std::to_string(source) + ".html"), "Many", false));
        }
        for (const UUID& id : opened) {
            const auto location = window->tabLocation(id);
            ASSERT_TRUE(location);
            EXPECT_TRUE(location->tab.isLoading) << "loading from the start, not a page done";
        }
        // Looks the engines up anew at each call, so the same lambda serves before and after every
        // turn.
        auto live = [&] {
            return static_cast<std::size_t>(std::ranges::count_if(
                opened, [&](const UUID& id) { return window.engine(id) != nullptr; }));
        };
        // At most one, because only the shown source may have an engine before the main loop has
        // turned.
        EXPECT_LE(live(), 1u) << "the call itself builds no engine for the tabs behind";
        window.settle();
        EXPECT_EQ(live(), c.liveAfterFirstTurn);
        // Loads end one after another; every source gets its engine in the end.
        for (int round = 0; round < c.sources && live() < opened.size(); ++round) {
            // Each round ends one load, that of the earliest opened source still loading, and the
            // `settle()` after it gives a waiting source its turn. The loop is bounded by the
            // source count, so the test fails at the check below instead of running forever if no
            // place is ever freed.
            for (const UUID& id : opened) {
                if (FakeBrowserEngine* engine = window.engine(id); engine && engine->tab().isLoading) {
                    engine->report([](Tab& tab) { tab.isLoading = false; });
                    break;
                }
            }
            window.settle();
        }
        EXPECT_EQ(live(), opened.size());
        for (const UUID& id : opened) {
            ASSERT_NE(window.engine(id), nullptr);
            // An engine alone is not enough: it must also have been told to load the address of
            // its own tab.
            EXPECT_TRUE(window.engine(id)->wasCalled("load " + window.engine(id)->tab().url->absoluteString()));
        }
    }
}

// Of the 14 sources one is shown and 13 wait behind it, six at a time. With no load ever ending,
// the places are freed by time alone: 1 + 6 = 7 live at first, 7 + 6 = 13 once ten units have
// passed, and the last one after ten more.
TEST(BrowserViewModelResearch, SourcesThatNeverFinishGiveTheirPlaceUpAfterAWhile)
{
    WindowHarness window{{.withLibrary = false}};
    window.settle();
    std::vector<UUID> opened;
    for (int source = 0; source < 14; ++source) {
        opened.push_back(window->openResearchTab(
            address("https://slow" + std::to_string(source) + ".test/"), "Slow", false));
    }
    auto live = [&] {
        return std::ranges::count_if(opened, [&](const UUID& id) { return window.engine(id) != nullptr; });
    };
    window.settle();
    ASSERT_EQ(live(), 7);
    // None of them ever ends its load.
    window.clock->advance(9);
    // Clock and scheduler are advanced separately and must move by the same amount to agree on the
    // time. The `settle()` that follows is needed because engines are made on a turn of the main
    // loop.
    window.scheduler->advance(9);
    window.settle();
    EXPECT_EQ(live(), 7);
    // This brings the total from 9 to 10, which places the limit after 9 and no later than 10.
    window.clock->advance(1);
    window.scheduler->advance(1);
    window.settle();
    EXPECT_EQ(live(), 13);
    window.clock->advance(10);
    window.scheduler->advance(10);
    window.settle();
    // Six places are free again, but only one source was still waiting.
    EXPECT_EQ(live(), 14);
}

// Takes two sources out of the waiting line in different ways before any turn has run: one is
// closed, the other is selected and so gets its engine early. The fourth is left alone to show
// that the line still moves on.
TEST(BrowserViewModelResearch, ASourceClosedOrShownBeforeItsTurnIsNotLoadedTwice)
{
    WindowHarness window{{.withLibrary = false}};
    window.settle();
    std::vector<UUID> opened;
    for (int source = 0; source < 4; ++source) {
        opened.push_back(window->openResearchTab(
            address("https://s" + std::to_string(source) + ".test/"), "Few", false));
    }
    window->close(opened[1], false);
    window->select(opened[2]);
    // The pointer is kept so that an engine made a second time by the waiting turn would show as a
    // different object.
    FakeBrowserEngine* shown = window.engine(opened[2]);
    ASSERT_NE(shown, nullptr);
    window.settle();
    EXPECT_EQ(window.engine(opened[1]), nullptr) << "closed: nothing loads it";
    EXPECT_EQ(window.engine(opened[2]), shown) << "one engine for a shown source";
    EXPECT_NE(window.engine(opened[3]), nullptr);
}

// The stored purpose "Research" and the title "climate " differ from the usual forms in case and
// trailing space, yet must lead to the existing group. Its two tabs become three, with the new one
// last, shown and focused.
TEST(BrowserViewModelResearch, ActivationIntoAnUnfocusedResearchGroupFocusesItAndSelectsTheTab)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    state.groups[1].title = "Climate";
    state.groups[1].purpose = "Research"; // as an older session may have stored it
    WindowHarness window{{.windowState = state, .withLibrary = false}};
    // The focus must start in the first pane, or finding it at index 1 later would prove nothing.
    ASSERT_EQ(window->windowState().focusedGroupIndex, 0);

    const UUID id = window->openResearchTab(address("https://new.test/"), "climate ", true);

    const BrowserWindowState& after = window->windowState();
    ASSERT_EQ(after.groups.size(), 2u) << "the existing group is found ignoring case";
    EXPECT_EQ(after.focusedGroupIndex, 1);
    EXPECT_EQ(after.groups[1].tabs.size(), 3u);
    EXPECT_EQ(after.groups[1].tabs.back().id, id);
    EXPECT_EQ(after.groups[1].activeTabID, id);
    EXPECT_EQ(window.focusedTab().id, id);
    EXPECT_EQ(window->focusRestorationRequest().tabID, id);
    EXPECT_EQ(window->focusRestorationRequest().target, BrowserFocusTarget::page());
    EXPECT_EQ(window.registry->focusTarget(id), BrowserFocusTarget::page());
}

// The counterpart of the activation test: the source joins the existing group, but neither the
// shown tab of that group nor the focused pane changes.
TEST(BrowserViewModelResearch, WithoutActivationAnExistingGroupKeepsItsShownTab)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 1);
    state.groups[1].title = "Climate";
    state.groups[1].purpose = "research";
    const UUID shownID = state.groups[1].tabs[0].id;
    WindowHarness window{{.windowState = state, .withLibrary = false}};

    window->openResearchTab(address("https://new.test/"), "Climate", false);

    EXPECT_EQ(window->windowState().groups[1].activeTabID, shownID);
    EXPECT_EQ(window->windowState().focusedGroupIndex, 0);
}

TEST(BrowserViewModelResearch, ANewGroupInAThreePaneWindowGoesRightOfTheFocusedPaneAtAQuarter)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(3, 1);
    // With the middle pane focused, "right of the focused pane" is index 2 while the end would be
    // index 3, so the two placements can be told apart.
    state.focusedGroupIndex = 1;
    WindowHarness window{{.windowState = state, .withLibrary = false}};

    const UUID id = window->openResearchTab(address("https://a.test/"), "Topic", true);

    const BrowserWindowState& after = window->windowState();
    ASSERT_EQ(after.groups.size(), 4u);
    EXPECT_EQ(after.groups[2].title, "Topic");
    EXPECT_EQ(after.groups[2].activeTabID, id);
    EXPECT_EQ(after.focusedGroupIndex, 2);
    // Four panes share the width evenly, 1 / 4 = 0.25 each, so the three older panes are resized
    // too.
    for (const TabGroup& group : after.groups) {
        EXPECT_DOUBLE_EQ(group.splitRatio, 0.25);
    }
    // The former third pane has moved one place to the right and kept its identity.
    EXPECT_EQ(after.groups[3].id, state.groups[2].id);
}

// The windows share a tab registry and use titles that match when case is ignored. A group search
// that reached across windows would put both tabs in one group.
TEST(BrowserViewModelResearch, TwoWindowsKeepSeparateResearchGroups)
{
    WindowHarness first{{.withLibrary = false}};
    WindowHarness second{{.withLibrary = false, .tabRegistry = first.registry}};

    first->openResearchTab(address("https://a.test/"), "Topic", false);
    EXPECT_EQ(researchGroupCount(first->windowState()), 1u);
    EXPECT_EQ(researchGroupCount(second->windowState()), 0u) << "a call reaches its window only";

    second->openResearchTab(address("https://b.test/"), "topic", false);
    ASSERT_EQ(researchGroupCount(second->windowState()), 1u);
    EXPECT_EQ(first->windowState().groups[1].tabs.size(), 1u);
    EXPECT_EQ(second->windowState().groups[1].tabs.size(), 1u);
}

TEST(BrowserViewModelResearch, TheGroupIsSavedWithTheWindow)
{
    WindowHarness window{{.withLibrary = false, .persistsSession = true}};
    // The count so far is only a baseline, so the check below asks for more saves and not for an
    // exact number.
    const int saves = window.sessionStore->saveCount;

    window->openResearchTab(address("https://a.test/"), "Topic", false);

    EXPECT_GT(window.sessionStore->saveCount, saves);
    ASSERT_TRUE(window.sessionStore->workspace);
    const BrowserWorkspace& stored = *window.sessionStore->workspace;
    ASSERT_EQ(stored.windows.size(), 1u);
    EXPECT_EQ(stored.windows[0].groups.back().purpose, "research");
    EXPECT_EQ(stored.windows[0].groups.back().title, "Topic");
}

// Runs each way of typing against a new and an existing research pane. Activation still makes the
// source the shown tab of its pane and loads it, but the focused tab stays and no new focus
// restoration is requested.
TEST(BrowserViewModelResearch, AnActivatedSourceIsShownButTheKeyboardStaysWhereThePersonTypes)
{
    enum class Typing { terminal, palette, pageField };
    struct Case {
        const char* what;
        Typing typing;
        bool groupExists;
        bool shown; // the research pane shows the new tab
    };
    const std::vector<Case> cases{
        {"terminal, new pane", Typing::terminal, false, true},
        {"terminal, existing pane", Typing::terminal, true, true},
        {"palette, new pane", Typing::palette, false, true},
        {"palette, existing pane", Typing::palette, true, true},
        {"page field, new pane", Typing::pageField, false, true},
        {"page field, existing pane", Typing::pageField, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With one group the research pane is created, with two the second is turned into it
        // below. Either way it ends up at index 1, which the checks rely on.
        BrowserWindowState state = WindowHarness::windowWithGroups(c.groupExists ? 2 : 1, 2);
        if (c.groupExists) {
            state.groups[1].title = "Topic";
            state.groups[1].purpose = "research";
        }
        WindowHarness window{{.windowState = state, .withLibrary = false}};
        const UUID person = window->focusedTab()->id;
        switch (c.typing) {
        case Typing::terminal:
            window->openPanel(BrowserPanel::terminal);
            window->setTerminalHasKeyboardFocus(true);
            break;
        case Typing::palette:
            window->openCommandPalette(CommandPaletteMode::search);
            break;
        case Typing::pageField:
            window.engine(person)->reportEditableFocus(true);
            break;
        }
        window.settle();
        // If the window did not count this as typing, the case would exercise ordinary activation
        // instead.
        ASSERT_TRUE(window->personIsTyping());
        // Read only after the setup has settled, so that focus changes caused by opening the panel
        // or palette are not counted against the call.
        const std::int64_t generation = window->focusRestorationGeneration();

        const UUID id = window->openResearchTab(address("https://source.test/"), "Topic", true);

        const auto location = window->tabLocation(id);
        ASSERT_TRUE(location);
        EXPECT_EQ(location->groupIndex, 1);
        EXPECT_EQ(window->windowState().groups[1].activeTabID == id, c.shown);
        EXPECT_EQ(window->focusedTab()->id, person) << "the person's pane keeps the focus";
        EXPECT_EQ(window->focusRestorationGeneration(), generation) << "the keyboard was asked";
        EXPECT_NE(window.engine(id), nullptr) << "shown, it loads at once";
        EXPECT_TRUE(window->personIsTyping());
    }
}
