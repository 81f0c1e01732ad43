/*
 * Exercises a window's command palette through its view model: how it opens and closes, how the
 * highlight moves, what Return and row acceptance do, when remote phrases are requested, and how
 * tabs of other windows are listed and closed. The usual path is to open a mode, set the query,
 * perhaps move the highlight, accept, then read the window state or the calls the fakes recorded.
 * On the harness, `window->` reaches the view model and `window.` the objects around it, such as
 * engines, coordinator, clock and scheduler. Time is moved by hand, so a test must settle or
 * advance before it looks at delayed work.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowHarness.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid address; the callers
// here pass literals.
URL url(const std::string& text)
{
    return *URL::parse(text);
}

// Hands back a copy, so the result outlives later changes to the window. An empty result means the
// tab is not in this window, which the closing tests use as proof that it is gone.
std::optional<Tab> findTab(const BrowserWindowState& state, const UUID& tabID)
{
    for (const Tab& tab : state.allTabs()) {
        if (tab.id == tabID) {
            return tab;
        }
    }
    return std::nullopt;
}

// Looks at the start of the recorded call and not at the address, so a navigation to any page
// counts. That suits checks that a tab was left alone.
bool navigatedAnywhere(const FakeBrowserEngine& engine)
{
    return std::any_of(engine.calls.begin(), engine.calls.end(),
                       [](const std::string& call) { return call.starts_with("navigate"); });
}

bool hasRowOfKind(const std::vector<Suggestion>& rows, SuggestionKind kind)
{
    return std::any_of(rows.begin(), rows.end(),
                       [kind](const Suggestion& row) { return row.kind == kind; });
}

// Keeps the order of the rows and skips a tab row that carries no ID, so the size of the result
// can be smaller than the list.
std::vector<UUID> tabRowIDs(const std::vector<Suggestion>& rows)
{
    std::vector<UUID> ids;
    for (const Suggestion& row : rows) {
        if (row.kind == SuggestionKind::tab && row.tabID) {
            ids.push_back(*row.tabID);
        }
    }
    return ids;
}

// The index counts rows of all kinds, because the highlight does too. With no highlight (-1),
// moving by index + 1 lands on the row: for index 2, -1 + 3 = 2.
std::optional<std::int64_t> indexOfTabRow(const std::vector<Suggestion>& rows, const UUID& tabID)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == SuggestionKind::tab && rows[i].tabID == tabID) {
            return static_cast<std::int64_t>(i);
        }
    }
    return std::nullopt;
}

class BrowserViewModelPaletteTests : public ::testing::Test {
protected:
    // One group of three tabs, built anew for each test. The coordinator is a fake whose
    // tabsByLastVisited supplies the tab switcher's rows, so a test chooses that list itself.
    WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 3),
                          .withCoordinator = true}};
};

} // namespace

// --- Opening and closing

TEST_F(BrowserViewModelPaletteTests, EachModeOpensWithItsTextFocusTargetAndUseCase)
{
    struct Case {
        CommandPaletteMode mode;
        std::string text;
        BrowserFocusTarget focus;
        SuggestionUseCase useCase;
    };
    const std::string address = window.focusedTab().url->absoluteString();
    // Search is the one mode here that starts with text. New tab shares its focus target but
    // starts empty, and settings shares its use case with commands.
    const std::vector<Case> cases{
        {CommandPaletteMode::search, address, BrowserFocusTarget::addressSearch(),
         SuggestionUseCase::addressSearch},
        {CommandPaletteMode::newTab, "", BrowserFocusTarget::addressSearch(),
         SuggestionUseCase::newTab},
        {CommandPaletteMode::tabSwitcher, "", BrowserFocusTarget::commandPalette(),
         SuggestionUseCase::tabSwitcher},
        {CommandPaletteMode::settings, "", BrowserFocusTarget::commandPalette(),
         SuggestionUseCase::commands},
        {CommandPaletteMode::themes, "", BrowserFocusTarget::commandPalette(),
         SuggestionUseCase::themes},
        {CommandPaletteMode::commands, "", BrowserFocusTarget::commandPalette(),
         SuggestionUseCase::commands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)));
        // Stale text and a highlight move go in before each opening, so the expected text and the
        // -1 below have to come from the opening itself and not from an untouched start.
        window->closeCommandPalette();
        window->updateCommandQuery("typed before");
        window->moveHighlight(1);

        window->openCommandPalette(c.mode);

        EXPECT_TRUE(window->isCommandPalettePresented());
        EXPECT_EQ(window->commandPaletteMode(), c.mode);
        EXPECT_EQ(window->commandQuery(), c.text);
        EXPECT_EQ(window->highlightedSuggestionIndex(), -1);
        EXPECT_EQ(window->activeFocusTarget(), c.focus);
        EXPECT_EQ(BrowserViewModel::suggestionUseCase(c.mode), c.useCase);
    }
    // The bookmark modes are checked for their use case alone, since opening them shows a panel
    // and no palette.
    EXPECT_EQ(BrowserViewModel::suggestionUseCase(CommandPaletteMode::bookmarks),
              SuggestionUseCase::commands);
    EXPECT_EQ(BrowserViewModel::suggestionUseCase(CommandPaletteMode::addBookmark),
              SuggestionUseCase::commands);
}

TEST_F(BrowserViewModelPaletteTests, SearchModeOnATabWithoutAnAddressStartsEmpty)
{
    // The address is removed before the view model is built. With a single tab in the window, that
    // tab is sure to be the focused one whose missing address search mode has to cope with.
    WindowHarness blank{{.windowState = [] {
        BrowserWindowState state = WindowHarness::windowWithGroups(1, 1);
        state.groups[0].tabs[0].url.reset();
        return state;
    }()}};

    blank->openCommandPalette(CommandPaletteMode::search);

    EXPECT_TRUE(blank->isCommandPalettePresented());
    EXPECT_EQ(blank->commandQuery(), "");
}

TEST_F(BrowserViewModelPaletteTests, BookmarkModesOpenTheBookmarksPanelInsteadOfThePalette)
{
    for (CommandPaletteMode mode : {CommandPaletteMode::bookmarks, CommandPaletteMode::addBookmark}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        // Sets up the opposite of what is expected: no panel, an open palette holding text, and a
        // collapsed sidebar. Otherwise a call that did nothing could pass some of the checks.
        window->closePanel();
        window->openCommandPalette(CommandPaletteMode::commands);
        window->updateCommandQuery("abc");
        // The call is a toggle, so it must run only while the sidebar is showing. In the second
        // round the sidebar is expanded again, because the first round's opening expanded it.
        if (!window->windowState().isLeftSidebarCollapsed) {
            window->toggleLeftSidebar();
        }

        window->openCommandPalette(mode);

        EXPECT_FALSE(window->isCommandPalettePresented());
        EXPECT_EQ(window->commandQuery(), "");
        // The mode falls back to search, as it does after closing, so the bookmark mode that was
        // asked for is not kept as the palette's mode.
        EXPECT_EQ(window->commandPaletteMode(), CommandPaletteMode::search);
        EXPECT_EQ(window->activePanel(), BrowserPanel::bookmarks);
        EXPECT_FALSE(window->windowState().isLeftSidebarCollapsed);
        EXPECT_EQ(window->statusMessage(), "Bookmarks");
        EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::panel(BrowserPanel::bookmarks));
    }
}

TEST_F(BrowserViewModelPaletteTests, OpeningClosesTheBookmarksPanelButNotSettings)
{
    window->openPanel(BrowserPanel::bookmarks);
    window->openCommandPalette(CommandPaletteMode::commands);
    EXPECT_EQ(window->activePanel(), std::nullopt);

    // Closed here so that the final check on the palette cannot be met by the opening in the first
    // half.
    window->closeCommandPalette();
    window->openPanel(BrowserPanel::settings);
    window->openCommandPalette(CommandPaletteMode::commands);
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
    EXPECT_TRUE(window->isCommandPalettePresented());
}

TEST_F(BrowserViewModelPaletteTests, ReopeningInAnotherModeReplacesTheTextAndClosingEmptiesIt)
{
    window->openCommandPalette(CommandPaletteMode::search);
    // If search mode had started empty, the empty text after the switch to themes would prove
    // nothing.
    ASSERT_FALSE(window->commandQuery().empty());

    window->openCommandPalette(CommandPaletteMode::themes);
    EXPECT_TRUE(window->isCommandPalettePresented());
    EXPECT_EQ(window->commandQuery(), "");
    EXPECT_EQ(window->commandPaletteMode(), CommandPaletteMode::themes);

    window->updateCommandQuery("dar");
    window->moveHighlight(1);
    // Closing has to undo both the typed text and the highlight, and it also puts the mode back to
    // search and the focus back on the page.
    window->closeCommandPalette();

    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_EQ(window->commandQuery(), "");
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1);
    EXPECT_EQ(window->commandPaletteMode(), CommandPaletteMode::search);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
}

TEST_F(BrowserViewModelPaletteTests, ImplicitDismissalClosesBookmarksButNeverSettings)
{
    window->openPanel(BrowserPanel::bookmarks);
    // The result says whether a panel was dismissed. Bookmarks gives way to an implicit dismissal,
    // while settings refuses it and stays open.
    EXPECT_TRUE(window->dismissImplicitPanelIfAllowed());
    EXPECT_EQ(window->activePanel(), std::nullopt);
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());

    window->openPanel(BrowserPanel::settings);
    EXPECT_FALSE(window->dismissImplicitPanelIfAllowed());
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
}

// --- The highlight

TEST_F(BrowserViewModelPaletteTests, ANewListKeepsTheHighlightInsideIt)
{
    const std::vector<Tab> tabs = window->windowState().allTabs();
    // This tab belongs to no group of the window. Four rows from a window with three tabs show
    // that the switcher lists what the coordinator reports, not the window's own tabs.
    Tab extra = WindowHarness::tab("https://extra.test/");
    window.coordinator->tabsByLastVisited = {tabs[0], tabs[1], tabs[2], extra};
    window->openCommandPalette(CommandPaletteMode::tabSwitcher);
    ASSERT_EQ(tabRowIDs(window->suggestions()).size(), 4u);
    // Four steps down from -1 reach index 3, the last of the four rows.
    window->moveHighlight(4);
    ASSERT_EQ(window->highlightedSuggestionIndex(), 3);

    // Assigning the fake's list does not by itself announce a change, so each new list is followed
    // by a session save, after which the rows are expected to match it. Index 3 does not fit two
    // rows and is pulled back to 2 - 1 = 1.
    window.coordinator->tabsByLastVisited = {tabs[0], tabs[1]};
    window->persistSession();
    EXPECT_EQ(window->suggestions().size(), 2u);
    EXPECT_EQ(window->highlightedSuggestionIndex(), 1) << "3 becomes the last row";

    window.coordinator->tabsByLastVisited = {};
    window->persistSession();
    EXPECT_TRUE(window->suggestions().empty());
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1);

    // The limit works on the current highlight and not on a remembered one: the empty list made it
    // -1, and rows coming back do not restore the earlier 1.
    window.coordinator->tabsByLastVisited = {tabs[0], tabs[1]};
    window->persistSession();
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1) << "no highlight stays none";
}

TEST_F(BrowserViewModelPaletteTests, TheHighlightMovesWithoutWrapping)
{
    window->openCommandPalette(CommandPaletteMode::themes);
    const auto count = static_cast<std::int64_t>(window->suggestions().size());
    // With fewer than two rows the first and last would coincide, and stopping at the end could
    // not be told from stopping at the start.
    ASSERT_GE(count, 2);

    window->moveHighlight(1);
    EXPECT_EQ(window->highlightedSuggestionIndex(), 0);
    window->moveHighlight(-1);
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1) << "up from the first row: none";
    window->moveHighlight(-1);
    EXPECT_EQ(window->highlightedSuggestionIndex(), -1);

    // From -1 this would arrive at count + 4, past the end, so it has to stop at count - 1.
    window->moveHighlight(count + 5);
    EXPECT_EQ(window->highlightedSuggestionIndex(), count - 1);
    window->moveHighlight(1);
    EXPECT_EQ(window->highlightedSuggestionIndex(), count - 1) << "down on the last row stays";
}

// --- Accepting

TEST_F(BrowserViewModelPaletteTests, ReturnWithoutHighlightOpensTheTypedTextByMode)
{
    struct Case {
        CommandPaletteMode mode;
        bool opensNewTab;
    };
    // The tab switcher is left out because Return there takes a row of the list and does not open
    // the typed text, as a later test shows.
    const std::vector<Case> cases{
        {CommandPaletteMode::search, false},
        {CommandPaletteMode::newTab, true},
        {CommandPaletteMode::commands, false},
        {CommandPaletteMode::themes, false},
        {CommandPaletteMode::settings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)));
        // Read again in each round, since the new tab round moves the focus: the rounds after it
        // start with one tab more and act on that new tab.
        const Tab before = window.focusedTab();
        const std::size_t tabCount = window->windowState().allTabs().size();
        window->openCommandPalette(c.mode);
        window->updateCommandQuery("  example.test/path  ");

        window->acceptHighlightedSuggestion();

        EXPECT_FALSE(window->isCommandPalettePresented());
        const Tab now = window.focusedTab();
        if (c.opensNewTab) {
            EXPECT_EQ(window->windowState().allTabs().size(), tabCount + 1);
            EXPECT_NE(now.id, before.id);
            EXPECT_EQ(now.url, url("https://example.test/path"));
            EXPECT_EQ(findTab(window->windowState(), before.id)->url, before.url)
                << "the focused tab keeps its page";
        } else {
            EXPECT_EQ(window->windowState().allTabs().size(), tabCount);
            EXPECT_EQ(now.id, before.id);
            EXPECT_TRUE(window.engine(now.id)->wasCalled("navigate https://example.test/path"));
        }
    }
}

TEST(BrowserViewModelPaletteTargetTests, ReturnActsOnTheTabThePaletteWasOpenedFor)
{
    // While the person types, an agent opens or shows another tab; what they typed still
    // goes to the page they opened the palette over, and the agent's tab keeps its own.
    struct Case {
        const char* what;
        std::function<UUID(WindowHarness&)> agentActs; // the tab the agent opened or showed
    };
    const std::vector<Case> cases{
        {"a new tab", [](WindowHarness& w) { return w->agentNewTab(url("tavrin://artifact/a1")); }},
        {"a split", [](WindowHarness& w) { return w->agentSplit(url("tavrin://artifact/a2")); }},
        {"a research tab, activated",
         [](WindowHarness& w) {
             return w->openResearchTab(url("https://source.test/"), "Topic", true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 3),
                              .withCoordinator = true}};
        const UUID person = window.focusedTab().id;
        window->openCommandPalette(CommandPaletteMode::search);
        window->updateCommandQuery("typed.test/page");
        // The agent acts after the typing and before Return, and settling lets its posted work
        // finish. Return must therefore use the tab the palette was opened for, not whichever tab
        // is in front when the key arrives.
        const UUID agents = c.agentActs(window);
        window.settle();

        window->acceptHighlightedSuggestion();

        EXPECT_FALSE(window->isCommandPalettePresented());
        EXPECT_EQ(window.focusedTab().id, person);
        EXPECT_TRUE(window.engine(person)->wasCalled("navigate https://typed.test/page"));
        // The agent's tab may have no engine, and then it cannot have navigated either. Where
        // there is one, any navigation at all fails the test.
        const FakeBrowserEngine* other = window.engine(agents);
        EXPECT_TRUE(!other || !navigatedAnywhere(*other)) << "the agent's tab keeps its page";
    }
}

TEST(BrowserViewModelPaletteTargetTests, KeysPressedBeforeAnAgentsTabShowedGoToThePersonsTab)
{
    // An agent's new tab comes to the front just as the person presses Ctrl+L (the window
    // just mapping, a loaded machine): handled after the agent's request, the press was
    // still made over the person's own page, and what they type goes there; the agent's
    // tab loads its own page. A tab the person has had time to see is theirs to edit.
    struct Case {
        const char* what;
        std::function<UUID(WindowHarness&)> agentActs; // the tab the agent opened
        double secondsBeforePress;
        bool typedOverPersonsTab;
    };
    // The delays are 0 and 0.4 seconds for a tab too new to have been seen, and 3 seconds for one
    // that was. The limit lies somewhere between 0.4 and 3, and the test does not pin it closer.
    const std::vector<Case> cases{
        {"a new tab, at once", [](WindowHarness& w) { return w->agentNewTab(url("https://agent.test/a")); },
         0.0, true},
        {"a split, a moment later",
         [](WindowHarness& w) { return w->agentSplit(url("https://agent.test/b")); }, 0.4, true},
        {"a new tab the person has seen",
         [](WindowHarness& w) { return w->agentNewTab(url("https://agent.test/c")); }, 3.0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 3),
                              .withCoordinator = true}};
        const Tab person = window.focusedTab();
        const UUID agents = c.agentActs(window);
        window.settle();
        // The agent's tab really is in front when the palette opens. Without this, typing into the
        // person's tab would need no special treatment and the first two cases would prove
        // nothing.
        ASSERT_EQ(window.focusedTab().id, agents);
        // Moves the clock and not the scheduler: what counts is how long the agent's tab has been
        // showing when the palette opens, not any delayed work.
        window.clock->advance(c.secondsBeforePress);

        window->openCommandPalette(CommandPaletteMode::search);
        // One tab must receive the typed address and the other must not. Which is which depends on
        // the case, so the checks below are written once for both.
        const UUID typedOver = c.typedOverPersonsTab ? person.id : agents;
        const UUID spared = c.typedOverPersonsTab ? agents : person.id;
        if (c.typedOverPersonsTab) {
            EXPECT_EQ(window->commandQuery(), person.url->absoluteString())
                << "the palette did not show the address of the page typed over";
        }
        window->updateCommandQuery("typed.test/page");
        window->acceptHighlightedSuggestion();

        EXPECT_EQ(window.focusedTab().id, typedOver);
        ASSERT_NE(window.engine(typedOver), nullptr);
        EXPECT_TRUE(window.engine(typedOver)->wasCalled("navigate https://typed.test/page"));
        // Looks for the typed address and not for any navigation, because the agent's tab is free
        // to load its own page here.
        const FakeBrowserEngine* other = window.engine(spared);
        EXPECT_TRUE(!other || !other->wasCalled("navigate https://typed.test/page"))
            << "the typed address went to the other tab";
    }
}

TEST_F(BrowserViewModelPaletteTests, ReturnOnAThemesNameAppliesItRatherThanSearchingTheWeb)
{
    struct Case {
        CommandPaletteMode mode;
        std::string typed;
        std::string theme;
    };
    // In commands mode the whole name is typed, and blanks and capitals do not matter: " Dark "
    // applies dark. In themes mode the start is enough, so "lig" gives light, and with no text
    // Return still applies a theme, here dark.
    const std::vector<Case> cases{
        {CommandPaletteMode::commands, "light", "light"},
        {CommandPaletteMode::commands, " Dark ", "dark"},
        {CommandPaletteMode::themes, "lig", "light"},
        {CommandPaletteMode::themes, "", "dark"},
    };
    // Read once, as no round changes the focused tab. Its engine keeps the calls of all rounds, so
    // a navigation in an early round would fail the later ones as well.
    const Tab before = window.focusedTab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starts from the other theme, so that the expected one can only be the result of Return.
        window->changeTheme(c.theme == "dark" ? "light" : "dark");
        window->openCommandPalette(c.mode);
        window->updateCommandQuery(c.typed);

        window->acceptHighlightedSuggestion();

        EXPECT_FALSE(window->isCommandPalettePresented());
        EXPECT_EQ(window->windowState().activeThemeID, c.theme);
        EXPECT_FALSE(navigatedAnywhere(*window.engine(before.id))) << "searched the web";
    }
}

TEST_F(BrowserViewModelPaletteTests, ReturnInTheTabSwitcherTakesTheFirstTabRowInItsOwnWindow)
{
    const std::vector<Tab> tabs = window->windowState().allTabs();
    // A tab outside this window, which therefore cannot be selected here: the request has to go to
    // the coordinator.
    Tab elsewhere = WindowHarness::tab("https://elsewhere.test/");
    window.coordinator->tabsByLastVisited = {elsewhere, tabs[1]};
    window->openCommandPalette(CommandPaletteMode::tabSwitcher);

    window->acceptHighlightedSuggestion();

    EXPECT_EQ(window.coordinator->count("selectTab " + elsewhere.id.uuidString()), 1u);
    EXPECT_FALSE(window->isCommandPalettePresented());

    // A tab this window holds is selected here.
    window.coordinator->tabsByLastVisited = {tabs[2], tabs[0]};
    window->openCommandPalette(CommandPaletteMode::tabSwitcher);
    window->acceptHighlightedSuggestion();
    EXPECT_EQ(window.focusedTab().id, tabs[2].id);
    // Still one, from the first half. Selecting the window's own tab did not go through the
    // coordinator.
    EXPECT_EQ(window.coordinator->count("selectTab"), 1u);
}

TEST_F(BrowserViewModelPaletteTests, TextThatNamesNoDestinationLeavesThePaletteOpen)
{
    const Tab before = window.focusedTab();
    // The first two are search engine keywords with nothing to search for, the last two hold no
    // text at all. Neither kind gives an address to open.
    for (const std::string text : {"brave ", "google   ", "", "   "}) {
        SCOPED_TRACE("'" + text + "'");
        window->openCommandPalette(CommandPaletteMode::search);
        window->updateCommandQuery(text);

        window->acceptHighlightedSuggestion();

        EXPECT_TRUE(window->isCommandPalettePresented());
        // The text stays exactly as typed, trailing blanks included, so the person can carry on
        // from it.
        EXPECT_EQ(window->commandQuery(), text);
        EXPECT_EQ(window.focusedTab().url, before.url);
        EXPECT_FALSE(navigatedAnywhere(*window.engine(before.id)));
    }
    // The keyword with something after it searches that engine.
    window->updateCommandQuery("google cats");
    window->acceptHighlightedSuggestion();
    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_TRUE(window.engine(before.id)->wasCalled(
        "navigate https://www.google.com/search?q=cats"));
}

TEST_F(BrowserViewModelPaletteTests, AcceptingTheAddressBarCommandKeepsThePaletteInSearchMode)
{
    window->openCommandPalette(CommandPaletteMode::commands);
    // Made by hand, so the test does not depend on which rows the list offers or where they stand.
    Suggestion row;
    row.kind = SuggestionKind::command;
    row.commandID = BrowserCommandID::focusAddressBar;

    // Accepting other rows leaves the palette closed, but the effect of this command is an open
    // palette. Any closing must come before the command runs, or it would shut what the command
    // just opened.
    window->accept(row);

    EXPECT_TRUE(window->isCommandPalettePresented());
    EXPECT_EQ(window->commandPaletteMode(), CommandPaletteMode::search);
    EXPECT_EQ(window->commandQuery(), window.focusedTab().url->absoluteString());
}

TEST_F(BrowserViewModelPaletteTests, ACommandRowRunsItsHandlerAfterThePaletteClosed)
{
    // Holds one entry per run, so comparing it with a single false checks two things: the work ran
    // once, and the palette was closed by then.
    std::vector<bool> paletteShownWhenRun;
    window.commandBus->registerCommand(BrowserCommandID::reload, [&](const CommandPayload&) {
        // As the window's handlers do: the work follows in a task.
        window.scheduler->post(
            [&] { paletteShownWhenRun.push_back(window->isCommandPalettePresented()); });
    });
    window->openCommandPalette(CommandPaletteMode::commands);
    window->updateCommandQuery("reload tab");
    const auto& rows = window->suggestions();
    auto found = std::find_if(rows.begin(), rows.end(), [](const Suggestion& row) {
        return row.commandID == BrowserCommandID::reload;
    });
    ASSERT_NE(found, rows.end());
    // Nothing is highlighted yet, so the step is one more than the row's index: row 0 needs 1, row
    // 3 needs 4.
    window->moveHighlight(found - rows.begin() + 1);

    window->acceptHighlightedSuggestion();
    EXPECT_FALSE(window->isCommandPalettePresented());
    // The handler has only posted its work, and that waits until the scheduler is settled below.
    EXPECT_TRUE(paletteShownWhenRun.empty());

    window.settle();
    EXPECT_EQ(paletteShownWhenRun, std::vector<bool>{false});
}

TEST_F(BrowserViewModelPaletteTests, RowsWithoutTheirValueDoNothingButStillClose)
{
    const Tab before = window.focusedTab();
    for (SuggestionKind kind : {SuggestionKind::command, SuggestionKind::tab,
                                SuggestionKind::history, SuggestionKind::search,
                                SuggestionKind::theme}) {
        window->openCommandPalette(CommandPaletteMode::commands);
        // Only the kind is filled in. The command, tab, address or theme that such a row would act
        // on is missing, so accepting it has nothing to carry out beyond closing the palette.
        Suggestion row;
        row.kind = kind;
        window->accept(row);
        EXPECT_FALSE(window->isCommandPalettePresented());
    }
    // Compares the whole tab and not just its ID, so a changed address would show up too.
    EXPECT_EQ(window.focusedTab(), before);
    EXPECT_EQ(window->windowState().allTabs().size(), 3u);
}

TEST_F(BrowserViewModelPaletteTests, HistoryAndSearchRowsOpenByTheDestinationRule)
{
    Suggestion row;
    row.kind = SuggestionKind::history;
    row.url = url("https://visited.test/");
    const std::size_t tabCount = window->windowState().allTabs().size();

    window->openCommandPalette(CommandPaletteMode::tabSwitcher);
    window->accept(row);
    EXPECT_EQ(window->windowState().allTabs().size(), tabCount + 1) << "the switcher opens a tab";

    window->openCommandPalette(CommandPaletteMode::search);
    // The last argument asks for a split. The same row that became a tab before now gives the
    // window a second group, where it started with one.
    window->accept(row, false, true);
    EXPECT_EQ(window->windowState().groups.size(), 2u) << "forced into a split";
}

// --- Remote phrases

class BrowserViewModelRemoteSuggestionTests : public BrowserViewModelPaletteTests {
protected:
    // The fake keeps each request together with its completion, so a test plays the server: it
    // decides when an answer arrives, even after the palette has moved on.
    FakeSearchSuggestionFetcher& fetcher() { return *window.suggestionFetcher; }
};

TEST_F(BrowserViewModelRemoteSuggestionTests, OneRequestPerPauseForTheLaterText)
{
    window->openCommandPalette(CommandPaletteMode::search);
    window->updateCommandQuery("hel");
    // The second edit restarts the wait. After another 0.1 seconds, 0.2 have passed since "hel"
    // but only 0.1 since "hello", so nothing is sent. The further 0.06 make 0.16 since the last
    // edit, which is enough for one request.
    window.scheduler->advance(0.1);
    window->updateCommandQuery("hello");
    window.scheduler->advance(0.1);
    EXPECT_TRUE(fetcher().requests.empty());

    window.scheduler->advance(0.06);
    ASSERT_EQ(fetcher().requests.size(), 1u);
    EXPECT_EQ(fetcher().requests[0].query, "hello");
    EXPECT_EQ(fetcher().requests[0].searchEngine.name, "Brave");

    fetcher().requests[0].completion({"hello world"});
    const auto& rows = window->suggestions();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Suggestion& row) {
        return row.kind == SuggestionKind::search && row.title == "hello world";
    }));
}

TEST_F(BrowserViewModelRemoteSuggestionTests, NoRequestWithoutATemplateOrWhileClosed)
{
    window->openCommandPalette(CommandPaletteMode::search);
    // The keyword picks Bing for this text. A full second is well past the wait, so the missing
    // request is due to the engine and not to the time.
    window->updateCommandQuery("bing cats");
    window.scheduler->advance(1);
    EXPECT_TRUE(fetcher().requests.empty()) << "Bing has no suggestion template";
    EXPECT_FALSE(window->suggestions().empty()) << "the local rows still come";

    window->updateCommandQuery("cats");
    // Closes while the wait for "cats" is still running, so the request has to be dropped before
    // it is sent.
    window->closeCommandPalette();
    window.scheduler->advance(1);
    EXPECT_TRUE(fetcher().requests.empty()) << "closing cancels the wait";

    window->updateCommandQuery("dogs");
    window.scheduler->advance(1);
    EXPECT_TRUE(fetcher().requests.empty()) << "a closed palette asks nothing";
}

TEST_F(BrowserViewModelRemoteSuggestionTests, AnAnswerAfterCloseOrAfterTheTextChangedIsIgnored)
{
    window->openCommandPalette(CommandPaletteMode::search);
    window->updateCommandQuery("hello");
    window.scheduler->advance(0.2);
    ASSERT_EQ(fetcher().requests.size(), 1u);
    // The request for "hello" is already out, so there is no wait left to cancel. Its answer has
    // to be turned away on arrival because the text is now different.
    window->updateCommandQuery("help");
    // A copy, since the rows are compared with it after the late answer; a reference would just
    // compare the list with itself.
    const std::vector<Suggestion> rowsForHelp = window->suggestions();

    fetcher().requests[0].completion({"hello world"});
    EXPECT_EQ(window->suggestions(), rowsForHelp);

    // The new text still gets a request of its own, the second in the list, and that one is then
    // answered after closing.
    window.scheduler->advance(0.2);
    ASSERT_EQ(fetcher().requests.size(), 2u);
    window->closeCommandPalette();
    const std::vector<Suggestion> rowsClosed = window->suggestions();
    fetcher().requests[1].completion({"help me"});
    EXPECT_EQ(window->suggestions(), rowsClosed);
}

// A paste is checked, trimmed and resolved once for the rows and the request alike: the
// rows, the request and Return must still see the whole text, as the straightforward
// computation over it gives them.
TEST_F(BrowserViewModelRemoteSuggestionTests, ALongPasteIsSearchedWholeByTheRowTheRequestAndReturn)
{
    std::string words;
    // Each turn adds 12 bytes, as the accented letters take two each in UTF-8. The loop stops
    // after 3,334 turns at 40,008 bytes. Those letters also need percent-encoding, so the address
    // grows well beyond the text.
    while (words.size() < 40'000) {
        words += "\u00e9t\u00e9 Caf\u00c9 ";
    }
    struct Case {
        std::string pasted;
        std::string engine;
        std::string query; // what the engine is asked for
    };
    // Three ways to a search: blanks in front are trimmed, a keyword chooses the engine and is
    // left out of the query, and text that begins like an address is still searched whole because
    // words and blanks follow.
    const std::vector<Case> cases{
        {"  " + words, "Brave", text::trimmed(words)},
        {"ddg " + words, "DuckDuckGo", text::trimmed(words)},
        {"example.com/" + words, "Brave", text::trimmed("example.com/" + words)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.substr(0, 20));
        // Dropped so that the count of one below holds for this round alone.
        fetcher().requests.clear();
        const SearchEngine* engine = nullptr;
        for (const SearchEngine& known : SearchEngine::defaults()) {
            if (known.name == c.engine) {
                engine = &known;
            }
        }
        ASSERT_NE(engine, nullptr);
        const URL expected = engine->searchURL(c.query);
        // Checks the expected address against a plain replacement in the template. If searchURL
        // itself cut long text, the row and Return would otherwise agree with a wrong expectation.
        ASSERT_EQ(expected.absoluteString(),
                  text::replacingAll(engine->searchURLTemplate, "{query}",
                                     percentEncode(c.query, PercentEncodingSet::queryValue)));

        window->openCommandPalette(CommandPaletteMode::search);
        window->updateCommandQuery(c.pasted);
        ASSERT_FALSE(window->suggestions().empty());
        const Suggestion& first = window->suggestions().front();
        EXPECT_EQ(first.kind, SuggestionKind::search);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of about 40,000
        // bytes, as EXPECT_EQ would.
        EXPECT_TRUE(first.title == c.query) << "the row names the whole text";
        EXPECT_TRUE(first.url == expected) << "the row searches for the whole text";
        ASSERT_FALSE(window->suggestionSections().empty());
        EXPECT_TRUE(window->suggestionSections().front().items.front().suggestion == first);

        window.scheduler->advance(1);
        ASSERT_EQ(fetcher().requests.size(), 1u);
        EXPECT_TRUE(fetcher().requests[0].query == c.query) << "the engine is asked for it all";
        EXPECT_EQ(fetcher().requests[0].searchEngine.name, c.engine);

        const Tab before = window.focusedTab();
        window->acceptHighlightedSuggestion();
        EXPECT_FALSE(window->isCommandPalettePresented());
        // The engine may still hold calls from earlier rounds, but the three expected addresses
        // differ, so an old call cannot satisfy this check.
        EXPECT_TRUE(window.engine(before.id)->wasCalled("navigate " + expected.absoluteString()))
            << "Return searches for the whole text";
    }
}

TEST_F(BrowserViewModelRemoteSuggestionTests, AWindowGoneMakesNoRequest)
{
    // Starts from the harness's own parameters, so that this second view model works with the same
    // scheduler and fetcher, which the test can then watch. It gets its own state and no
    // coordinator.
    auto parameters = window.parameters();
    parameters.windowState = WindowHarness::windowWithGroups(1, 1);
    parameters.appCoordinator = {};
    auto other = BrowserViewModel::create(parameters);
    other->openCommandPalette(CommandPaletteMode::search);
    other->updateCommandQuery("hello");
    // A wait must be pending before the view model goes away; otherwise the absence of a request
    // would prove nothing.
    ASSERT_TRUE(other->searchSuggestionTask());
    // Gives up the test's handle while the wait is running. A pending task that kept the view
    // model alive could still send its request when the time is up.
    other.reset();

    window.scheduler->advance(1);
    EXPECT_TRUE(fetcher().requests.empty());
}

TEST(BrowserViewModelPrivatePalette, APrivateWindowShowsNoHistoryWhateverTheStoreHolds)
{
    // The normal window is the control: it must show the visit for each of the texts, so a missing
    // row in the private window comes from its being private and not from a text that fails to
    // match.
    for (bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate ? "private" : "normal");
        WindowHarness window{{.isPrivate = isPrivate}};
        // Written straight into the store, so the private window has an entry it could show if it
        // looked there.
        window.dataStore->history()->recordVisit(url("https://history.test/page"),
                                                 "History Page", Date::fromSecondsSince1970(1000));
        for (const std::string text : {"h", "history", "history.test", "History Page"}) {
            SCOPED_TRACE(text);
            window->openCommandPalette(CommandPaletteMode::search);
            window->updateCommandQuery(text);
            EXPECT_EQ(hasRowOfKind(window->suggestions(), SuggestionKind::history), !isPrivate);
        }
    }
}

// --- Across windows

TEST(BrowserViewModelPaletteAcrossWindows, TheSwitcherOfANormalWindowListsNoPrivateTab)
{
    CoordinatorHarness app;
    auto normal = app.window(0);
    auto secret = app->openPrivateWindow(false);
    secret->newTab(url("https://secret.test/"));
    auto second = app->openWindow(WindowHarness::tab("https://second.test/"), false);

    normal->openCommandPalette(CommandPaletteMode::tabSwitcher);
    const std::vector<UUID> rows = tabRowIDs(normal->suggestions());
    // The private window's tabs are open too but must not add to the two rows. The loop also
    // checks them by ID, since a right count could still hide a wrong tab.
    EXPECT_EQ(rows.size(), 2u);
    for (const Tab& tab : secret->windowState().allTabs()) {
        EXPECT_EQ(std::count(rows.begin(), rows.end(), tab.id), 0);
    }
    EXPECT_EQ(std::count(rows.begin(), rows.end(), second->windowState().allTabs()[0].id), 1);

    secret->openCommandPalette(CommandPaletteMode::tabSwitcher);
    // The private switcher has just as many rows as its own window has tabs, so the normal windows
    // add none to it.
    EXPECT_EQ(tabRowIDs(secret->suggestions()).size(), secret->windowState().allTabs().size());
}

TEST(BrowserViewModelPaletteAcrossWindows, ClosingAHighlightedRowOfAnotherWindowClosesItThere)
{
    CoordinatorHarness app;
    auto first = app.window(0);
    auto second = app->openWindow(WindowHarness::tab("https://second.test/"), false);
    second->newTab(url("https://third.test/"));
    // The tab added last, so the other window still has a tab left once this one is closed.
    const UUID target = second->windowState().allTabs()[1].id;

    first->openCommandPalette(CommandPaletteMode::tabSwitcher);
    auto index = indexOfTabRow(first->suggestions(), target);
    ASSERT_TRUE(index);
    first->moveHighlight(*index + 1);

    first->closeHighlightedTabSuggestion();

    EXPECT_FALSE(findTab(second->windowState(), target)) << "closed in its own window";
    ASSERT_FALSE(second->recentlyClosedTabs().empty());
    EXPECT_EQ(second->recentlyClosedTabs().back().tab.id, target) << "and reopenable there";
    EXPECT_FALSE(indexOfTabRow(first->suggestions(), target)) << "the row is gone";
    // Closing a row does not end the switcher, so the person can go on to close another.
    EXPECT_TRUE(first->isCommandPalettePresented());

    // A tab of this window closes here, into this window's reopen stack.
    const UUID own = first->windowState().allTabs()[0].id;
    first->newTab(url("https://own.test/"));
    // Opening again clears the highlight, so index + 1 once more counts from -1, and the index is
    // looked up afresh in the new rows.
    first->openCommandPalette(CommandPaletteMode::tabSwitcher);
    index = indexOfTabRow(first->suggestions(), own);
    ASSERT_TRUE(index);
    first->moveHighlight(*index + 1);
    first->closeHighlightedTabSuggestion();
    EXPECT_FALSE(findTab(first->windowState(), own));
    EXPECT_EQ(first->recentlyClosedTabs().back().tab.id, own);
}

TEST_F(BrowserViewModelPaletteTests, ClosingWithoutAHighlightedTabRowDoesNothing)
{
    window->openCommandPalette(CommandPaletteMode::themes);
    // Highlights a theme row: there is a highlight, but no tab to close.
    window->moveHighlight(1);
    const std::size_t tabCount = window->windowState().allTabs().size();
    window->closeHighlightedTabSuggestion();
    // From row 0 this goes no further than -1, which covers the second case, no highlight at all.
    window->moveHighlight(-5);
    window->closeHighlightedTabSuggestion();
    EXPECT_EQ(window->windowState().allTabs().size(), tabCount);
    // A tab of another window would be closed through the coordinator, so the window's own tab
    // count is not enough to show that nothing happened.
    EXPECT_EQ(window.coordinator->count("closeTab"), 0u);
}
