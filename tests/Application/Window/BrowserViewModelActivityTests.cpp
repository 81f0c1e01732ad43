/*
 * Drives one window's model through a harness and checks what it does with agent activity events,
 * verification prompts and tabs showing artifacts. Events and prompts are both found by id: a test
 * publishes or notifies, keeps the id, and passes it to the operation under test. The status
 * message is shared by all these features, so tests often set it to a known text first and then
 * see whether the operation changed it. Clipboard, coordinator and engines are the harness's own,
 * and they record what the model asked of them.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

URL address(const std::string& text)
{
    return URL::parse(text).value();
}

// Sets only the title and visibility; the id is the event's own default. Tests rely on two events
// made here having different ids, since publishing an event whose id is already in the feed
// replaces that entry.
BrowserAgentActivityEvent event(const std::string& title,
                                BrowserAgentActivityVisibility visibility =
                                    BrowserAgentActivityVisibility::card)
{
    BrowserAgentActivityEvent made;
    made.title = title;
    made.visibility = visibility;
    return made;
}

std::vector<std::string> titles(const std::vector<BrowserAgentActivityEvent>& events)
{
    std::vector<std::string> result;
    for (const auto& each : events) {
        result.push_back(each.title);
    }
    return result;
}

// Two panes of two tabs, the first focused, with a recording coordinator.
class BrowserViewModelActivityTests : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared. The window and the background id
    // both read this state, so it has to stay first.
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window{{.windowState = state, .withLibrary = false, .withCoordinator = true}};
    // The second tab of the focused pane, which is in the window but not selected. Focus moving to
    // it therefore proves that an operation selected it.
    UUID backgroundID = state.groups[0].tabs[1].id;

    // Hands the event back so that a test can publish it and keep its id in one statement.
    BrowserAgentActivityEvent publish(const BrowserAgentActivityEvent& published)
    {
        window->publishAgentActivity(published);
        return published;
    }
    // A status of the test's own, to see that an operation sets none.
    void markStatus(const std::string& text) { publish(event(text)); }
};

} // namespace

// --- The feed

TEST_F(BrowserViewModelActivityTests, TheFeedKeepsTheNewestFortyNewestFirst)
{
    // One event more than the feed holds: with e41 in front, e1 falls off the end and e2 becomes
    // the last.
    for (int index = 1; index <= 41; ++index) {
        publish(event("e" + std::to_string(index)));
    }
    const auto& events = window->agentActivityEvents();
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events.front().title, "e41");
    EXPECT_EQ(events.back().title, "e2") << "the oldest is gone";
    EXPECT_EQ(window->currentAgentActivityEvent()->title, "e41");
    EXPECT_EQ(window->statusMessage(), "e41");
}

TEST_F(BrowserViewModelActivityTests, RepublishingKeepsThePlaceAndShowsItUnlessSilent)
{
    std::vector<BrowserAgentActivityEvent> published;
    for (int index = 0; index < 10; ++index) {
        published.push_back(publish(event("e" + std::to_string(index))));
    }
    const std::vector<std::string> order = titles(window->agentActivityEvents());
    // Newest comes first, so of the ten events e0 to e9 the one numbered 2 sits at index 9 - 2 =
    // 7.
    ASSERT_EQ(window->agentActivityEvents()[7].id, published[2].id);

    // The same id with silent visibility: the entry at index 7 is replaced, while the current
    // event and the status stay with e9.
    BrowserAgentActivityEvent silent = published[2];
    silent.message = "quiet update";
    silent.visibility = BrowserAgentActivityVisibility::silent;
    publish(silent);
    EXPECT_EQ(window->agentActivityEvents()[7], silent);
    EXPECT_EQ(window->currentAgentActivityEvent()->title, "e9");
    EXPECT_EQ(window->statusMessage(), "e9");

    // The same id again, now visible. The entry still does not move to the front and the feed does
    // not grow, but the update becomes the current event and sets the status.
    BrowserAgentActivityEvent updated = published[2];
    updated.title = "e2 again";
    publish(updated);
    ASSERT_EQ(window->agentActivityEvents().size(), 10u);
    EXPECT_EQ(window->agentActivityEvents()[7], updated);
    auto expected = order;
    expected[7] = "e2 again";
    EXPECT_EQ(titles(window->agentActivityEvents()), expected);
    EXPECT_EQ(window->currentAgentActivityEvent(), updated);
    EXPECT_EQ(window->statusMessage(), "e2 again");
}

TEST_F(BrowserViewModelActivityTests, ASilentEventIsNeverShown)
{
    const std::string status = window->statusMessage();
    publish(event("quiet", BrowserAgentActivityVisibility::silent));
    EXPECT_EQ(window->agentActivityEvents().size(), 1u);
    EXPECT_EQ(window->currentAgentActivityEvent(), std::nullopt);
    EXPECT_EQ(window->statusMessage(), status);
}

TEST_F(BrowserViewModelActivityTests, PinningActsOnTheCurrentEventOnly)
{
    const auto older = publish(event("older"));
    const auto current = publish(event("current"));

    // A toggle for an event that is not current is ignored, so the pin stays off.
    window->toggleAgentActivityPinned(older.id);
    EXPECT_FALSE(window->isAgentActivityPinned());
    window->toggleAgentActivityPinned(current.id);
    EXPECT_TRUE(window->isAgentActivityPinned());

    publish(event("newer"));
    EXPECT_TRUE(window->isAgentActivityPinned()) << "a newer event keeps the pin";
    // The pin outlived the event it was set on. This id no longer matches the current event, so it
    // cannot release the pin either.
    window->toggleAgentActivityPinned(current.id);
    EXPECT_TRUE(window->isAgentActivityPinned()) << "no longer the current event";
}

TEST_F(BrowserViewModelActivityTests, DismissingShowsTheNewestOtherVisibleEventAndUnpins)
{
    // The feed ends up as A, S, B. When A is dismissed the search for a successor runs from the
    // newest, skips the silent S and stops at B.
    const auto b = publish(event("B"));
    publish(event("S", BrowserAgentActivityVisibility::silent));
    const auto a = publish(event("A", BrowserAgentActivityVisibility::hint));
    window->toggleAgentActivityPinned(a.id);
    // Taken before both dismissals, to show that falling back to B does not announce B in the
    // status a second time.
    const std::string status = window->statusMessage();

    window->dismissAgentActivity(b.id);
    EXPECT_EQ(window->currentAgentActivityEvent(), a) << "only the current event is dismissed";

    window->dismissAgentActivity(a.id);
    EXPECT_EQ(window->currentAgentActivityEvent(), b) << "the silent one is passed over";
    EXPECT_FALSE(window->isAgentActivityPinned());
    EXPECT_EQ(titles(window->agentActivityEvents()), (std::vector<std::string>{"A", "S", "B"}))
        << "the dismissed event stays in the feed";
    EXPECT_EQ(window->statusMessage(), status);
}

TEST_F(BrowserViewModelActivityTests, DismissingTheOnlyVisibleEventLeavesNone)
{
    // A silent event may not take the place of a dismissed one, so the current event becomes empty
    // although the feed still holds two entries.
    publish(event("S", BrowserAgentActivityVisibility::silent));
    const auto a = publish(event("A", BrowserAgentActivityVisibility::requiresUser));

    window->dismissAgentActivity(a.id);

    EXPECT_EQ(window->currentAgentActivityEvent(), std::nullopt);
    EXPECT_EQ(window->agentActivityEvents().size(), 2u);
}

TEST_F(BrowserViewModelActivityTests, CopyingJoinsTheNonEmptyPartsOneALine)
{
    struct Case {
        std::string message;
        std::optional<std::string> detail;
        std::optional<std::string> relatedURL;
        std::string copied;
    };
    // An absent part and an empty one are both left out with their line break. A single space is
    // not empty and keeps its line, so parts are not trimmed.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, "Title"},
        {"", "", "", "Title"},
        {"Message", "Detail", "https://a.test/", "Title\nMessage\nDetail\nhttps://a.test/"},
        {"", "Detail", std::nullopt, "Title\nDetail"},
        {" ", std::nullopt, "https://a.test/", "Title\n \nhttps://a.test/"},
    };
    for (const Case& c : cases) {
        BrowserAgentActivityEvent made = event("Title");
        made.message = c.message;
        made.detail = c.detail;
        made.relatedURL = c.relatedURL;
        publish(made);
        // This publishes another event, so the one to copy is no longer current and has to be
        // found in the feed by its id. It also replaces the status, so the text checked below can
        // only come from the copying.
        markStatus("Ready");

        window->copyAgentActivityDetails(made.id);

        ASSERT_FALSE(window.clipboard->strings.empty());
        EXPECT_EQ(window.clipboard->strings.back(), c.copied);
        EXPECT_EQ(window->statusMessage(), "Activity details copied");
    }
}

TEST_F(BrowserViewModelActivityTests, ActionsOnNoEventDoNothing)
{
    const BrowserWindowState before = window->windowState();
    // Nothing has been published in this window, so no event can carry this id.
    const UUID unknown;
    window->copyAgentActivityDetails(unknown);
    window->openAgentActivity(unknown);
    window->dismissAgentActivity(unknown);
    window->toggleAgentActivityPinned(unknown);
    EXPECT_TRUE(window.clipboard->strings.empty());
    EXPECT_EQ(window->statusMessage(), "Ready");
    EXPECT_EQ(window->windowState(), before);
}

TEST(BrowserViewModelActivity, CopyingWithoutAClipboardSaysSo)
{
    // The clipboard has to be taken away while the model's parameters are still being put
    // together, which is why this test builds its own harness instead of using the fixture.
    WindowHarness window{{.withLibrary = false,
                          .customize = [](BrowserViewModel::Parameters& parameters) {
                              parameters.clipboard = nullptr;
                          }}};
    BrowserAgentActivityEvent made = event("Title");
    window->publishAgentActivity(made);

    window->copyAgentActivityDetails(made.id);

    EXPECT_EQ(window->statusMessage(), "Clipboard unavailable");
}

// --- Opening what an event refers to

TEST_F(BrowserViewModelActivityTests, OpeningTakesTheArtifactThenTheAddressThenTheTab)
{
    struct Case {
        std::optional<std::string> artifactId;
        std::optional<std::string> relatedURL;
        bool withTab;
        std::string effect;
    };
    const Case cases[] = {
        {"report-1", "https://a.test/", true, "split tavrin://artifact/report-1"},
        {std::nullopt, "https://a.test/", true, "new-tab https://a.test/"},
        {std::nullopt, "tavrin://panel/terminal", true, "terminal"},
        {std::nullopt, "tavrin://open?url=https%3A%2F%2Fb.test%2F&disposition=new-tab", false,
         "new-tab https://b.test/"},
        {"\x01", "not an address", true, "select background"},
        {std::nullopt, std::nullopt, true, "select background"},
        {std::nullopt, std::nullopt, false, "nothing"},
    };
    for (const Case& c : cases) {
        // A new window for each case, so that tabs opened by one do not count in the next. All
        // start from the same state, which keeps the background tab's id valid in each of them.
        WindowHarness fresh{{.windowState = state, .withLibrary = false, .withCoordinator = true}};
        BrowserAgentActivityEvent made = event("Opened");
        made.artifactId = c.artifactId;
        made.relatedURL = c.relatedURL;
        if (c.withTab) {
            made.tabId = backgroundID;
        }
        fresh->publishAgentActivity(made);

        fresh->openAgentActivity(made.id);

        const BrowserWindowState& after = fresh->windowState();
        // Works out from the window's state which target was taken. The order of the checks
        // matters: a new pane brings a new tab with it, so the pane count is compared before the
        // tab count, or a split would be taken for a new tab.
        std::string effect = "nothing";
        if (!fresh->terminalTabs().empty()) {
            effect = "terminal";
        } else if (after.groups.size() > state.groups.size()) {
            effect = "split " + fresh.focusedTab().url->absoluteString();
        } else if (after.allTabs().size() > state.allTabs().size()) {
            effect = "new-tab " + fresh.focusedTab().url->absoluteString();
        } else if (fresh.focusedTab().id == backgroundID) {
            effect = "select background";
        }
        EXPECT_EQ(effect, c.effect) << c.relatedURL.value_or("no address");
        EXPECT_EQ(fresh->currentAgentActivityEvent(), made) << "the event stays current";
    }
}

TEST_F(BrowserViewModelActivityTests, OpeningAnArtifactAlreadyShownSelectsItsTab)
{
    window->newTab(address("tavrin://artifact/report-1"));
    const UUID artifactTabID = window.focusedTab().id;
    // Moves the focus away from the artifact's tab; otherwise the test would pass even if opening
    // did nothing.
    window->select(backgroundID);
    // Published once without the artifact and then again under the same id. Opening has to use the
    // updated entry of the feed, not the first version.
    BrowserAgentActivityEvent made = publish(event("Report"));
    made.artifactId = "report-1";
    publish(made);

    window->openAgentActivity(made.id);

    EXPECT_EQ(window.focusedTab().id, artifactTabID);
    // Still two panes: an artifact that already has a tab is not opened in a split as well.
    EXPECT_EQ(window->windowState().groups.size(), 2u);
}

TEST_F(BrowserViewModelActivityTests, OpeningATabOfAnotherWindowAsksTheCoordinator)
{
    // No tab of this window has this id. The model cannot select it and passes the request to the
    // coordinator, once.
    const UUID elsewhere;
    BrowserAgentActivityEvent made = event("Elsewhere");
    made.tabId = elsewhere;
    publish(made);

    window->openAgentActivity(made.id);

    EXPECT_EQ(window.coordinator->count("selectTab " + elsewhere.uuidString()), 1u);
}

// --- The verification prompt

TEST_F(BrowserViewModelActivityTests, ANotificationForTheSameTabAndAddressChangesNothing)
{
    // The first notice for this tab and address raises a prompt that carries the given fields and
    // sets the status.
    window->notifyCaptchaIntervention(backgroundID, "Shop", address("https://shop.test/"),
                                      "captcha_required", "line 1\nline 2");
    const auto shown = window->currentCaptchaInterventionPrompt();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tabID, backgroundID);
    EXPECT_EQ(shown->title, "Shop");
    EXPECT_EQ(shown->reason, "captcha_required");
    EXPECT_EQ(shown->diagnostic, "line 1\nline 2");
    EXPECT_EQ(window->statusMessage(), "Verification needs user intervention");

    markStatus("Ready");
    // Read after the status was marked, so that the change made by the marking itself is not
    // counted.
    const int changes = window.changeCount;
    // Title, reason and diagnostic all differ from the first call. Only the tab and the address
    // decide whether a notice is a repeat, and a repeat does not even update the text already
    // shown.
    window->notifyCaptchaIntervention(backgroundID, "Shop again", address("https://shop.test/"),
                                      "rate_limited", "other");
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), shown);
    EXPECT_EQ(window->statusMessage(), "Ready");
    EXPECT_EQ(window.changeCount, changes);
}

TEST_F(BrowserViewModelActivityTests, TwoAbsentAddressesAreTheSameAddress)
{
    // No address given twice counts as a match, so a page without one does not raise a new prompt
    // with each notice.
    window->notifyCaptchaIntervention(backgroundID, "Shop", std::nullopt, "captcha_required", "");
    const auto shown = window->currentCaptchaInterventionPrompt();
    window->notifyCaptchaIntervention(backgroundID, "Shop", std::nullopt, "captcha_required", "");
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), shown);
}

TEST_F(BrowserViewModelActivityTests, ANewAddressRaisesANewPromptAndTheOldIdNoLongerActs)
{
    window->notifyCaptchaIntervention(backgroundID, "Shop", address("https://shop.test/a"),
                                      "captcha_required", "first");
    // Kept to play the part of a button on a prompt that has since been replaced.
    const UUID firstID = window->currentCaptchaInterventionPrompt()->id;
    window->notifyCaptchaIntervention(backgroundID, "Shop", address("https://shop.test/b"),
                                      "captcha_required", "second");
    const auto second = window->currentCaptchaInterventionPrompt();
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, firstID);
    EXPECT_EQ(second->diagnostic, "second");

    markStatus("Ready");
    // Each operation checks the id against the prompt now shown. With the old id none of them may
    // touch the new prompt, the focus, the clipboard or the status.
    window->openCaptchaInterventionTab(firstID);
    window->copyCaptchaInterventionDiagnostic(firstID);
    window->ignoreCaptchaIntervention(firstID);
    window->markCaptchaInterventionResolved(firstID);
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), second);
    EXPECT_NE(window.focusedTab().id, backgroundID);
    EXPECT_TRUE(window.clipboard->strings.empty());
    EXPECT_EQ(window->statusMessage(), "Ready");
}

TEST_F(BrowserViewModelActivityTests, ThePromptsOperations)
{
    window->notifyCaptchaIntervention(backgroundID, "Shop", address("https://shop.test/"),
                                      "captcha_required", "diagnostic text");
    // A copy, because the prompt in the model is cleared further down.
    const auto prompt = *window->currentCaptchaInterventionPrompt();

    window->openCaptchaInterventionTab(prompt.id);
    EXPECT_EQ(window.focusedTab().id, backgroundID);
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), prompt) << "the prompt stays";

    window->copyCaptchaInterventionDiagnostic(prompt.id);
    EXPECT_EQ(window.clipboard->strings, (std::vector<std::string>{"diagnostic text"}));
    EXPECT_EQ(window->statusMessage(), "Diagnostic copied");
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), prompt);

    window->ignoreCaptchaIntervention(prompt.id);
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), std::nullopt);
    EXPECT_EQ(window->statusMessage(), "Source ignored");

    // Ignoring a prompt does not silence its source for good: the same tab and address raise a new
    // prompt once none is shown.
    window->notifyCaptchaIntervention(backgroundID, "Shop", address("https://shop.test/"),
                                      "captcha_required", "again");
    const UUID raisedAgain = window->currentCaptchaInterventionPrompt()->id;
    window->markCaptchaInterventionResolved(raisedAgain);
    EXPECT_EQ(window->currentCaptchaInterventionPrompt(), std::nullopt);
    EXPECT_EQ(window->statusMessage(), "Verification marked resolved");
}

TEST_F(BrowserViewModelActivityTests, APromptForATabOfAnotherWindowAsksTheCoordinator)
{
    const UUID elsewhere;
    // A prompt is accepted for a tab this window does not hold. Where the tab lives only matters
    // on opening, when the coordinator is asked to select it.
    window->notifyCaptchaIntervention(elsewhere, "Shop", std::nullopt, "captcha_required", "");
    window->openCaptchaInterventionTab(window->currentCaptchaInterventionPrompt()->id);
    EXPECT_EQ(window.coordinator->count("selectTab " + elsewhere.uuidString()), 1u);
}

// --- Artifact tabs

TEST(BrowserViewModelArtifactTabs, RefreshReloadsOnlyTabsStillHereAndReturnsEveryId)
{
    // Three of the six tabs point into artifact a1: one shown and one hidden with the artifact's
    // own address, and one with a file below it, which must not match.
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 3);
    state.groups[0].tabs[2].url = address("tavrin://artifact/a1/index.html");
    state.groups[1].tabs[0].url = address("tavrin://artifact/a1"); // shown: has an engine
    state.groups[1].tabs[2].url = address("tavrin://artifact/a1"); // not shown
    const UUID shownID = state.groups[1].tabs[0].id;
    const UUID hiddenID = state.groups[1].tabs[2].id;
    const UUID fileID = state.groups[0].tabs[2].id;
    WindowHarness window{{.windowState = state, .withLibrary = false}};
    FakeBrowserEngine& shown = *window.engine(shownID);
    // Tabs that are not shown have no engine yet. The refresh would have to make one here, and
    // this is what lets the test see that it did not.
    ASSERT_EQ(window.engine(hiddenID), nullptr);
    // The first reload ends with the other tab closed (a page reacting to its new content).
    shown.onReload = [&] { window->close(hiddenID, false); };

    // The hidden tab closes during the first reload and is still in the result. The ids are thus
    // gathered before any reload, and each tab is looked up again before its turn; without that
    // second look an engine would be made for a tab that is gone.
    const std::vector<UUID> ids = window->refreshArtifactTabs("a1");

    EXPECT_EQ(ids, (std::vector<UUID>{shownID, hiddenID}));
    EXPECT_TRUE(shown.wasCalled("reload"));
    EXPECT_EQ(window.engine(hiddenID), nullptr) << "a tab gone from the window is skipped";
    EXPECT_EQ(window.engine(fileID), nullptr) << "a file below the artifact does not count";
    EXPECT_FALSE(window->windowState().groupIndexContaining(hiddenID));

    EXPECT_TRUE(window->refreshArtifactTabs("a2").empty());
}

TEST(BrowserViewModelArtifactTabs, ATabWithoutAnEngineGetsOneBoundToThisWindowAndIsReloaded)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 2);
    state.groups[0].tabs[1].url = address("tavrin://artifact/a1");
    const UUID hiddenID = state.groups[0].tabs[1].id;
    WindowHarness window{{.windowState = state, .withLibrary = false}};
    ASSERT_EQ(window.engine(hiddenID), nullptr);

    // A matching tab that was never shown is not skipped: the refresh makes its engine and then
    // reloads it.
    EXPECT_EQ(window->refreshArtifactTabs("a1"), std::vector<UUID>{hiddenID});

    FakeBrowserEngine* engine = window.engine(hiddenID);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->wasCalled("reload"));
    // The number follows the callbacks a window sets on an engine, so it has to change when one is
    // added or dropped.
    EXPECT_EQ(engine->boundCallbackCount(), 12) << "bound to this window";
}
