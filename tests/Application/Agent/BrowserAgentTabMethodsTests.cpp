// The tab and split methods on a real window model over fake engines.

#include "Application/Agent/BrowserAgentService.hpp"

#include "Application/Agent/BrowserAgentServiceHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;
using Params = std::map<std::string, std::string>;
using Error = std::pair<std::string, std::string>;

// Sends agent requests for tabs, research and panes through the service and checks two things: the
// answer given and the state it leaves in the window and in the fake engines. In the fixture,
// answer() sends one request and hands back its response, while agent.send() lets the response
// land in agent.answers, to be read once agent.advance() has moved time on. The tests keep a tab's
// id from before a request, because focus and pane positions may shift under it. Those that read a
// tab's engine call controller() or showPage() for that tab first.
class BrowserAgentTabMethods : public ::testing::Test {
protected:
    // Two panes of two tabs; the first pane's first tab is focused.
    BrowserAgentTabMethods() : agent({.windowState = WindowHarness::windowWithGroups(2, 2)}) {}

    const BrowserWindowState& state() const { return agent.window->windowState(); }
    // Returns a copy, so a Tab taken before a request keeps its id and address after the window
    // closes, moves or reloads that tab. The indices are not checked: group and index must exist
    // in the current state.
    Tab tabAt(int group, int index) const { return state().groups[group].tabs[index]; }
    std::string idOf(int group, int index) const { return tabAt(group, index).id.uuidString(); }
    // For requests whose response is wanted as a return value. Tests that must see whether an
    // answer has come yet, or how many have come, use agent.send() and agent.answers instead.
    BrowserAgentResponse answer(const std::string& method, Params params = {})
    {
        return agent.answer(agentRequest(method, std::move(params)));
    }

    // Gives the tab's page the reference "e1".
    void addReference(const UUID& tabID)
    {
        // The heading is the only node in the snapshot, so the one reference the callers rely on,
        // "e1", has a single possible source.
        const Json snapshot{{"protocolVersion", 2}, {"snapshotId", nullptr}, {"title", "T"},
                            {"url", "https://a.test/"}, {"text", "body"}, {"blockedSource", false},
                            {"blockReason", nullptr},
                            {"headings", Json::array({Json{{"nodeId", "n0"}, {"tag", "h1"},
                                                           {"text", "Top"}, {"role", nullptr},
                                                           {"selector", "#top"}}})}};
        agent.service.snapshot(snapshot.dump(), tabID);
        // Proves the reference exists beforehand; without this, a later check that it is gone
        // would also pass if it had never been made. A fatal assertion returns from this helper
        // only, not from the test, and needs the helper to return void.
        ASSERT_TRUE(agent.service.reference("e1", tabID).has_value());
    }

    // googletest builds a new fixture object for each test, so tabs, answers and clock never carry
    // over from one test to the next.
    BrowserAgentServiceHarness agent;
};

// With no window to act on, the error shows which check comes first in a method. The rows pin that
// order as well as the wording.
TEST(BrowserAgentTabMethodsWithoutWindow, EachAnswersItsOwnFailure)
{
    BrowserAgentServiceHarness agent;
    // A separate service on the harness's scheduler and clock. The request goes to it directly, so
    // that the list of windows can be passed as empty.
    BrowserAgentService service(agent.window.scheduler, agent.clock);
    const std::string someTab = UUID().uuidString();
    struct Case {
        std::string method;
        Params params;
        Error error;
    };
    // Two rows for tab.open show the order of its checks: with a good url it reports the absent
    // window, without one it reports the url, so the url is judged first. tab.navigate has one
    // message for both faults, so a good url with no tab to load it still answers "Missing or
    // invalid tab/url."
    const std::vector<Case> cases{
        {"tab.open", {{"url", "https://a.test/"}},
         {"window_not_found", "No Tavrin window is available."}},
        {"tab.open", {}, {"invalid_navigation", "Missing or invalid url."}},
        {"tab.select", {{"id", someTab}}, {"tab_not_found", "Tab not found."}},
        {"tab.close", {}, {"tab_not_found", "Tab not found."}},
        {"tab.navigate", {{"url", "https://a.test/"}},
         {"invalid_navigation", "Missing or invalid tab/url."}},
        {"tab.back", {}, {"tab_not_found", "Tab not found."}},
        {"tab.forward", {}, {"tab_not_found", "Tab not found."}},
        {"tab.reload", {}, {"tab_not_found", "Tab not found."}},
        {"tab.wait", {}, {"tab_not_found", "Tab not found."}},
        // Without a window, the pane methods say so as tab.open does, not that their
        // input is bad.
        {"split.open", {{"url", "https://a.test/"}},
         {"window_not_found", "No Tavrin window is available."}},
        {"split.focus", {{"index", "0"}}, {"window_not_found", "No Tavrin window is available."}},
        {"split.resize", {{"index", "0"}, {"ratio", "0.5"}},
         {"window_not_found", "No Tavrin window is available."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<BrowserAgentResponse> answers;
        // The second argument is the empty list of windows. Time is not advanced before the count
        // below, so the callback has to run during this call.
        service.handle(agentRequest(c.method, c.params), {}, "",
                       [&](BrowserAgentResponse response) { answers.push_back(response); });
        // Counting catches both a request left without an answer and one answered twice; front()
        // also needs the list to be non-empty.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(errorOf(answers.front()), c.error);
        // The answer carries the id of the request it belongs to, on failure as well as on
        // success.
        EXPECT_EQ(answers.front().id, "q-1");
    }
}

TEST_F(BrowserAgentTabMethods, OpenActsByDisposition)
{
    const URL url = *URL::parse("https://new.test/");
    const Tab focused = tabAt(0, 0);
    // Asks for the tab's controller before the loop reads the tab's engine and the calls recorded
    // on it.
    agent.window->controller(focused);

    // No disposition, and any unknown word: the focused tab loads the address.
    for (const std::string disposition : {"", "active", "sideways"}) {
        Params params{{"url", url.absoluteString()}};
        // The empty string stands for leaving the parameter out altogether; it is not sent as an
        // empty disposition.
        if (!disposition.empty()) {
            params["disposition"] = disposition;
        }
        EXPECT_EQ(okWordOf(answer("tab.open", params)), "opening") << disposition;
        EXPECT_EQ(agent.window.engine(focused.id)->calls.back(), "navigate https://new.test/");
        // Still the two panes of two tabs: loading in the focused tab adds none, whichever of the
        // three words was used.
        EXPECT_EQ(state().allTabs().size(), 4u);
    }

    // The first pane goes from two tabs to three, and the new tab takes the focus, which is why
    // the next line can find it as the focused tab.
    answer("tab.open", {{"url", url.absoluteString()}, {"disposition", "new-tab"}});
    EXPECT_EQ(state().groups[0].tabs.size(), 3u);
    EXPECT_EQ(agent.window.focusedTab().url, url);

    answer("tab.open", {{"url", "https://pane.test/"}, {"disposition", "split"}});
    ASSERT_EQ(state().groups.size(), 3u);
    // The new pane stands directly after the pane that was focused: pane 0 had the focus, so the
    // split becomes pane 1 and the former pane 1 moves to 2.
    EXPECT_EQ(state().clampedFocusedGroupIndex(), 1);
    EXPECT_EQ(agent.window.focusedTab().url, URL::parse("https://pane.test/"));
}

TEST_F(BrowserAgentTabMethods, OpenIntoAResearchGroupActivatesOnlyForExactlyTrue)
{
    // Kept from before the opens, as the tab that must still be focused after each of them.
    const Tab focused = agent.window.focusedTab();
    // Near misses of the accepted word. The comparison is exact, so a capital letter or another
    // way of saying yes leaves the new tab in the background.
    for (const std::string activate : {"True", "yes", "1"}) {
        EXPECT_EQ(okWordOf(answer("tab.open", {{"url", "https://r.test/"},
                                               {"disposition", "research-group"},
                                               {"activate", activate}})),
                  "opening");
        EXPECT_EQ(agent.window.focusedTab().id, focused.id) << activate;
    }
    // No group was named in the requests above, so their tabs are looked for under the title
    // "Research".
    const auto research = std::find_if(state().groups.begin(), state().groups.end(),
                                       [](const TabGroup& g) { return g.title == "Research"; });
    ASSERT_NE(research, state().groups.end());
    // One tab for each of the three opens: later ones join the group the first one made instead of
    // starting another with the same title.
    EXPECT_EQ(research->tabs.size(), 3u);

    // Names its own group and uses the exact word, so this tab goes to "Sources" and takes the
    // focus.
    answer("tab.open", {{"url", "https://r2.test/"},
                        {"disposition", "research-group"},
                        {"group", "Sources"},
                        {"activate", "true"}});
    EXPECT_EQ(agent.window.focusedTab().url, URL::parse("https://r2.test/"));
    // Looks the group up by the focused tab's id, which ties the title check to the tab just
    // opened and not to some other group called "Sources".
    const auto group = state().groupIndexContaining(agent.window.focusedTab().id);
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(state().groups[std::size_t(*group)].title, "Sources");
}

TEST_F(BrowserAgentTabMethods, OpenTakesTheWindowOfTheIdElseTheFirst)
{
    // A second window with a single tab, built on the first window's tab registry so that both
    // belong to one set of tabs.
    WindowHarness second({.windowState = WindowHarness::windowWithGroups(1, 1),
                          .tabRegistry = agent.window.registry});
    const Tab inSecond = second.focusedTab();
    second->controller(inSecond);
    // The order matters: the first entry is the window used when the id matches no tab.
    const BrowserAgentWindows windows{agent.window.model, second.model};
    // Calls the service directly because the request must be given both windows. Both sends below
    // use a new tab, so the window that was chosen shows in its tab count.
    auto send = [&](Params params) {
        std::vector<BrowserAgentResponse> answers;
        agent.service.handle(agentRequest("tab.open", params), windows, "",
                             [&](BrowserAgentResponse r) { answers.push_back(r); });
        return answers;
    };
    // The id belongs to the second window's tab, so the new tab goes there, from one tab to two,
    // although that window is last in the list.
    send({{"url", "https://x.test/"}, {"id", inSecond.id.uuidString()}, {"disposition", "new-tab"}});
    EXPECT_EQ(second->windowState().allTabs().size(), 2u);
    // A fresh id that no tab has is not an error for tab.open: the first window takes the tab and
    // goes from four to five.
    send({{"url", "https://y.test/"}, {"id", UUID().uuidString()}, {"disposition", "new-tab"}});
    EXPECT_EQ(state().allTabs().size(), 5u);
}

TEST_F(BrowserAgentTabMethods, AMeaningfulWaitAnswersWithTheOpenedTabAfterTheDelay)
{
    answer("tab.open", {{"url", "https://new.test/"}, {"disposition", "new-tab"}});
    // Drops the answer of the plain open above, so that the emptiness check below concerns only
    // the waiting request.
    agent.answers.clear();
    agent.send(agentRequest("tab.open", {{"url", "https://later.test/"},
                                         {"disposition", "new-tab"},
                                         {"wait", "meaningful"}}));
    // The new tab has the focus as soon as the request is sent; only the answer is held back. That
    // gives the test the tab before any answer names it.
    const Tab opened = agent.window.focusedTab();
    agent.showPage(opened, ProbeJSON());
    agent.finishLoad(opened.id);
    // The two steps bracket the delay: nothing at 0.59, the answer at 0.59 + 0.01 = 0.60. Time
    // starts to matter only after the load has been finished above.
    agent.advance(0.59);
    EXPECT_TRUE(agent.answers.empty());
    agent.advance(0.01);
    ASSERT_EQ(agent.answers.size(), 1u);
    // A waiting open answers with an observation of the page where a plain one answers with a
    // word; the null check tells the two apart.
    const auto* observation = observationOf(agent.answers.front());
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(observation->tab.id, opened.id);
    EXPECT_EQ(agent.answers.front().id, "q-1");

    // "Meaningful" is not the word: the answer comes at once.
    EXPECT_EQ(okWordOf(answer("tab.open", {{"url", "https://now.test/"},
                                           {"wait", "Meaningful"}})),
              "opening");
}

TEST_F(BrowserAgentTabMethods, AMeaningfulWaitFollowsTheOpenedTabUntilItsLoadEnds)
{
    // The page asked for is slow: at the delay the tab still loads it, and an observation
    // then would read the page it replaces.
    for (const std::string disposition : {"new-tab", "active"}) {
        SCOPED_TRACE(disposition);
        agent.answers.clear();
        agent.send(agentRequest("tab.open", {{"url", "https://slow.test/"},
                                             {"disposition", disposition},
                                             {"wait", "meaningful"}}));
        // On the first pass this is the tab just added. On the second, "active" loads in the
        // focused tab, which is the one the first pass opened.
        const Tab opened = agent.window.focusedTab();
        FakeBrowserEngine& engine = agent.showPage(opened, ProbeJSON());
        agent.window.settle();
        // Confirms the premise of the test: the tab is loading although its page can already
        // answer a probe, so only the load state can hold the answer back.
        EXPECT_TRUE(agent.window.focusedTab().isLoading);
        // Well beyond the 0.6 after which a finished page is answered, so a service that watched
        // only the clock would have answered here.
        agent.advance(2.0);
        EXPECT_TRUE(agent.answers.empty()) << "no answer while the page asked for loads";
        // The engine reports the end of the load; settling lets the window take the report in
        // before time moves on. The delay has long passed, so a further 0.2 is enough for the
        // answer.
        engine.report([](Tab& tab) { tab.isLoading = false; });
        agent.window.settle();
        agent.advance(0.2);
        ASSERT_EQ(agent.answers.size(), 1u);
        const auto* observation = observationOf(agent.answers.front());
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(observation->tab.id, opened.id);
        EXPECT_EQ(observation->health.status, "ok");
    }

    // A page that never ends its load is observed as it stands before the listener gives up.
    agent.answers.clear();
    // Nothing in this part reports an end of the load, so only the upper limit of the wait can
    // bring an answer.
    agent.send(agentRequest("tab.open", {{"url", "https://endless.test/"},
                                         {"disposition", "new-tab"},
                                         {"wait", "meaningful"}}));
    agent.showPage(agent.window.focusedTab(), ProbeJSON());
    // Brackets that limit: no answer at 8.4, one by 8.4 + 0.3 = 8.7. The answer is still an
    // observation, and its status "loading" tells the agent that the page was not finished.
    agent.advance(8.4);
    EXPECT_TRUE(agent.answers.empty());
    agent.advance(0.3);
    ASSERT_EQ(agent.answers.size(), 1u);
    const auto* observation = observationOf(agent.answers.front());
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(observation->health.status, "loading");
}

TEST_F(BrowserAgentTabMethods, AFailedWaitObservationAnswersTheOkWord)
{
    // No probe result is given, so the page cannot be read and the observation fails.
    agent.showPage(agent.window.focusedTab(), std::nullopt);
    for (const std::string method : {"tab.open", "tab.navigate"}) {
        agent.answers.clear();
        agent.send(agentRequest(method, {{"url", "https://a.test/"}, {"wait", "meaningful"}}));
        agent.window.settle();
        // The load does end here, so the fallback to the word comes from the failed reading and
        // not from a load that ran too long.
        agent.finishLoad(agent.window.focusedTab().id);
        EXPECT_TRUE(agent.answers.empty());
        // The failure still keeps the delay: nothing is answered before it, and afterwards the
        // request succeeds with the method's usual word instead of an error.
        agent.advance(0.6);
        ASSERT_EQ(agent.answers.size(), 1u);
        EXPECT_EQ(okWordOf(agent.answers.front()),
                  method == "tab.open" ? "opening" : "navigating");
    }
}

TEST_F(BrowserAgentTabMethods, AWaitObservesTheResearchTabOpenedInTheBackground)
{
    const Tab focused = agent.window.focusedTab();
    // The focused page can be read as well, so observing the wrong tab would give a well-formed
    // answer; the ids compared below would then expose it.
    agent.showPage(focused, ProbeJSON());
    agent.send(agentRequest("tab.open", {{"url", "https://r.test/"},
                                         {"disposition", "research-group"},
                                         {"wait", "meaningful"}}));
    // The background tab does not have the focus and its id has not been answered yet, so the load
    // is finished for all tabs of the window.
    for (const Tab& tab : state().allTabs()) {
        agent.finishLoad(tab.id);
    }
    agent.advance(0.6);
    ASSERT_EQ(agent.answers.size(), 1u);
    const auto* observation = observationOf(agent.answers.front());
    ASSERT_NE(observation, nullptr);
    // The observation must follow the tab that was opened, while the last check shows that the
    // wait did not bring that tab forward.
    EXPECT_NE(observation->tab.id, focused.id);
    EXPECT_EQ(observation->tab.url, "https://r.test/");
    EXPECT_EQ(agent.window.focusedTab().id, focused.id);
}

TEST_F(BrowserAgentTabMethods, ResearchOpenWithAMeaningfulWaitObservesTheNewTabAfterTheDelay)
{
    const Tab focused = agent.window.focusedTab();
    agent.showPage(focused, ProbeJSON());
    // Both requests go out before time moves, so two waits run side by side in one window and come
    // due together.
    agent.send(agentRequest("research.open", {{"url", "https://r.test/"}, {"wait", "meaningful"}}));
    agent.send(agentRequest("research.open", {{"url", "https://s.test/"}, {"wait", "meaningful"}}));
    // Finds a tab by its address, since no answer has named it yet. It returns a copy, so it can
    // be called again after the window has changed.
    const auto researchTab = [&](const std::string& url) {
        for (const auto& group : state().groups) {
            for (const Tab& tab : group.tabs) {
                if (tab.url && tab.url->absoluteString() == url) {
                    return tab;
                }
            }
        }
        // Records a failure without leaving the lambda: a fatal assertion cannot be used in a
        // function that returns a value, so an empty Tab follows.
        ADD_FAILURE() << "no tab for " << url;
        return Tab{};
    };
    // The first page answers the probe; the second cannot be read.
    agent.showPage(researchTab("https://r.test/"), ProbeJSON().with("url", "https://r.test/"));
    // Only this page is unreadable, which shows that one failed reading does not spoil the other
    // request's answer.
    agent.showPage(researchTab("https://s.test/"), std::nullopt);
    agent.finishLoad(researchTab("https://r.test/").id);
    agent.finishLoad(researchTab("https://s.test/").id);
    agent.advance(0.59);
    EXPECT_TRUE(agent.answers.empty()) << "nothing is answered before the delay";
    agent.advance(0.01);
    // Both answers arrive at the same step, in the order the requests were sent: index 0 is r.test
    // and index 1 is s.test.
    ASSERT_EQ(agent.answers.size(), 2u);

    const auto* observation = observationOf(agent.answers[0]);
    ASSERT_NE(observation, nullptr) << "the answer describes the page, not the tab record";
    EXPECT_EQ(observation->tab.id, researchTab("https://r.test/").id);
    EXPECT_EQ(observation->page.url, "https://r.test/");

    ASSERT_TRUE(agent.answers[1].ok);
    EXPECT_EQ(observationOf(agent.answers[1]), nullptr);
    // research.open falls back to the record of its tab, where tab.open and tab.navigate fall back
    // to their word.
    const auto* record = agent.answers[1].result->get<BrowserAgentTab>();
    ASSERT_NE(record, nullptr) << "an unreadable page answers the tab record";
    EXPECT_EQ(record->id, researchTab("https://s.test/").id);
    EXPECT_EQ(agent.window.focusedTab().id, focused.id);

    // Without the exact word the tab record comes at once.
    const auto now = answer("research.open", {{"url", "https://t.test/"}, {"wait", "Meaningful"}});
    // answer() returned without time being advanced, so the record did not pass through the delay.
    ASSERT_TRUE(now.ok);
    EXPECT_NE(now.result->get<BrowserAgentTab>(), nullptr);
}

TEST_F(BrowserAgentTabMethods, SelectNeedsATabId)
{
    // No id, the word "active" and an unreadable id are refused alike: selecting does not fall
    // back to the focused tab, as tab.close without an id does.
    for (const auto& params : std::vector<Params>{{}, {{"id", "active"}}, {{"id", "nonsense"}}}) {
        EXPECT_EQ(errorOf(answer("tab.select", params)),
                  Error("tab_not_found", "Tab not found."));
    }
    // The tab is neither in the focused pane nor the first of its own, so both the pane and the
    // tab within it have to change.
    EXPECT_EQ(okWordOf(answer("tab.select", {{"id", idOf(1, 1)}})), "selected");
    EXPECT_EQ(agent.window.focusedTab().id, tabAt(1, 1).id);
}

TEST_F(BrowserAgentTabMethods, CloseRemembersTheTab)
{
    // Copied before the request, because its id is needed for the checks after the tab has left
    // the window.
    const Tab closing = tabAt(1, 0);
    EXPECT_EQ(okWordOf(answer("tab.close", {{"id", closing.id.uuidString()}})), "closed");
    EXPECT_FALSE(state().groupIndexContaining(closing.id).has_value());
    // Reopening brings the tab back under the same id, which works only if the close was
    // remembered. The window has its four tabs again.
    agent.window->reopenClosedTab();
    EXPECT_TRUE(state().groupIndexContaining(closing.id).has_value());
    // Without an id the focused tab is closed, which leaves 4 - 1 = 3 tabs.
    EXPECT_EQ(okWordOf(answer("tab.close")), "closed");
    EXPECT_EQ(state().allTabs().size(), 3u);
}

TEST_F(BrowserAgentTabMethods, NavigatingABackgroundTabDropsItsReferencesSelectsAndLoads)
{
    const Tab background = tabAt(1, 1);
    agent.window->controller(background);
    // The reference belongs to the page shown before the navigation. It must not survive, since an
    // agent could otherwise act on an element of a page that is gone.
    addReference(background.id);
    FakeBrowserEngine& engine = *agent.window.engine(background.id);

    EXPECT_EQ(okWordOf(answer("tab.navigate", {{"id", background.id.uuidString()},
                                               {"url", "https://b.test/"}})),
              "navigating");
    // tab.navigate brings a named background tab forward, unlike back, forward and reload, which
    // leave the focus where it is.
    EXPECT_EQ(agent.window.focusedTab().id, background.id);
    EXPECT_FALSE(agent.service.reference("e1", background.id).has_value());
    ASSERT_FALSE(engine.calls.empty());
    // Selecting comes first: the load is the last thing the page is asked to do.
    EXPECT_EQ(engine.calls.back(), "navigate https://b.test/");

    // The id is good and the url is empty here; the next request has it the other way round. Both
    // get the same message, which does not say which of the two was wrong.
    EXPECT_EQ(errorOf(answer("tab.navigate", {{"id", background.id.uuidString()}, {"url", ""}})),
              Error("invalid_navigation", "Missing or invalid tab/url."));
    EXPECT_EQ(errorOf(answer("tab.navigate", {{"id", UUID().uuidString()}, {"url", "https://b.test/"}})),
              Error("invalid_navigation", "Missing or invalid tab/url."));
}

TEST_F(BrowserAgentTabMethods, BackAndForwardNeedHistory)
{
    const Tab focused = agent.window.focusedTab();
    agent.window->controller(focused);
    // The fake engine has no history yet, so both steps are refused, with a message for each
    // direction.
    EXPECT_EQ(errorOf(answer("tab.back")), Error("invalid_navigation", "No previous page."));
    EXPECT_EQ(errorOf(answer("tab.forward")), Error("invalid_navigation", "No next page."));
    // The history is checked before the engine is asked: a refused step leaves no "goBack" among
    // the recorded calls.
    EXPECT_FALSE(agent.window.engine(focused.id)->wasCalled("goBack"));

    // The flags change on the engine alone, after the tab was made, and the answers follow them:
    // the service goes by what the engine says now.
    agent.window.engine(focused.id)->liveCanGoBack = true;
    agent.window.engine(focused.id)->liveCanGoForward = true;
    EXPECT_EQ(okWordOf(answer("tab.back")), "back");
    EXPECT_EQ(okWordOf(answer("tab.forward")), "forward");
    EXPECT_TRUE(agent.window.engine(focused.id)->wasCalled("goBack"));
    EXPECT_TRUE(agent.window.engine(focused.id)->wasCalled("goForward"));
}

TEST_F(BrowserAgentTabMethods, NamedTabsAreSteppedAndReloadedWhereTheyAre)
{
    const Tab focused = agent.window.focusedTab();
    const Tab background = tabAt(1, 1);
    agent.window->controller(focused);
    agent.window->controller(background);
    FakeBrowserEngine& named = *agent.window.engine(background.id);
    // Only the way back is open, so on this same tab "back" succeeds while "forward" is refused.
    named.liveCanGoBack = true;
    const std::string id = background.id.uuidString();
    addReference(background.id);

    EXPECT_EQ(okWordOf(answer("tab.back", {{"id", id}})), "back");
    EXPECT_EQ(okWordOf(answer("tab.reload", {{"id", id}})), "reloading");
    EXPECT_EQ(errorOf(answer("tab.forward", {{"id", id}})), Error("invalid_navigation", "No next page."));

    EXPECT_TRUE(named.wasCalled("goBack"));
    EXPECT_TRUE(named.wasCalled("reload"));
    // Stepping back and reloading replace the page as a navigation does, so the old page's
    // reference is dropped.
    EXPECT_FALSE(agent.service.reference("e1", background.id).has_value());
    // The focused tab's engine serves as the control: a method that ignored the id would have
    // acted here.
    const FakeBrowserEngine& spared = *agent.window.engine(focused.id);
    EXPECT_FALSE(spared.wasCalled("reload"));
    EXPECT_FALSE(spared.wasCalled("goBack"));
    // The agent works on its tab in the background, and the person's focus stays where it was.
    EXPECT_EQ(agent.window.focusedTab().id, focused.id);
}

TEST_F(BrowserAgentTabMethods, SplitFocusClampsToThePanes)
{
    // A third pane makes the valid indices 0 to 2, so clamping upward ends at 2 and can be told
    // apart from index 1.
    answer("split.open", {{"url", "https://third.test/"}});
    ASSERT_EQ(state().groups.size(), 3u);
    struct Case {
        std::string index;
        std::optional<std::int64_t> focused; // none: "invalid_split"
    };
    // Whole numbers out of range are clamped, -3 to 0 and 99 to 2, and a plus sign is accepted.
    // Text that is not wholly an integer is refused: "1.5", a leading space and the empty string.
    const std::vector<Case> cases{
        {"-3", 0}, {"99", 2}, {"1", 1}, {"+0", 0}, {"1.5", std::nullopt}, {" 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto response = answer("split.focus", {{"index", c.index}});
        if (c.focused) {
            EXPECT_EQ(okWordOf(response), "split_focused");
            // After the first row, each accepted index differs from the one before it (0, 2, 1,
            // 0), so a request that answered the word without moving the focus would be caught.
            EXPECT_EQ(state().clampedFocusedGroupIndex(), *c.focused);
        } else {
            EXPECT_EQ(errorOf(response), Error("invalid_split", "Missing split index."));
        }
    }
    // Leaving the parameter out is answered just like an empty or unreadable one.
    EXPECT_EQ(errorOf(answer("split.focus")), Error("invalid_split", "Missing split index."));
}

TEST_F(BrowserAgentTabMethods, WhileThePersonTypesSplitFocusAndActivatedResearchLeaveTheKeyboard)
{
    // Typed in the terminal: the pane or tab is shown, and the next line still reaches
    // the shell, since nothing asks the keyboard elsewhere.
    struct Case {
        std::string method;
        Params params;
    };
    const std::vector<Case> cases{
        {"split.focus", {{"index", "1"}}},
        {"research.open", {{"url", "https://p1.test/p1.html"}, {"activate", "true"}}},
        {"tab.open",
         {{"url", "https://p2.test/"}, {"disposition", "research-group"}, {"activate", "true"}}},
        {"tab.open", {{"url", "https://p3.test/"}, {"disposition", "new-tab"}}},
    };
    // Opening the panel and giving the terminal the keyboard sets up the state in which the person
    // counts as typing.
    agent.window->openPanel(BrowserPanel::terminal);
    agent.window->setTerminalHasKeyboardFocus(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + Json(c.params).dump());
        // Read anew for each row and compared after the request: an unchanged number means that
        // the request did not ask for the keyboard focus to move.
        const std::int64_t generation = agent.window->focusRestorationGeneration();
        EXPECT_TRUE(answer(c.method, c.params).ok);
        EXPECT_EQ(agent.window->focusRestorationGeneration(), generation)
            << "the keyboard was asked elsewhere";
        // Holds after each request, so the next row again starts with the person typing.
        EXPECT_TRUE(agent.window->personIsTyping());
    }
    // Read after the whole table has run; its first row asked for index 1.
    EXPECT_EQ(state().clampedFocusedGroupIndex(), 1) << "split.focus still focuses the pane";
}

// An open answers its word with the id of the tab it opened or loaded beside it, so an
// agent addresses its own tab: while the person types, a new tab opens behind theirs and
// "active" is still the person's tab, never the agent's. Two agents opening at once each
// hear of their own tab.
TEST_F(BrowserAgentTabMethods, AnOpenNamesTheTabItOpened)
{
    struct Case {
        const char* name;
        std::string method;
        Params params;
        bool personTypes;
        std::string word;
    };
    // The rows cover tabs that are created in the foreground, in the background and in a pane of
    // their own, and one that is merely loaded. Only the second has the person typing.
    const std::vector<Case> cases{
        {"a new tab", "tab.open", {{"url", "https://a.test/"}, {"disposition", "new-tab"}}, false,
         "opening"},
        {"a new tab while the person types", "tab.open",
         {{"url", "https://b.test/"}, {"disposition", "new-tab"}}, true, "opening"},
        {"a research tab in the background", "tab.open",
         {{"url", "https://c.test/"}, {"disposition", "research-group"}}, false, "opening"},
        {"a split", "tab.open", {{"url", "https://d.test/"}, {"disposition", "split"}}, false,
         "opening"},
        {"the focused tab loads it", "tab.open", {{"url", "https://e.test/"}}, false, "opening"},
        {"split.open", "split.open", {{"url", "https://f.test/"}}, false, "split_opening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.personTypes) {
            agent.window->openPanel(BrowserPanel::terminal);
            agent.window->setTerminalHasKeyboardFocus(true);
        }
        // Taken before the request, since an open may move the focus and the person's tab could
        // not be told afterwards.
        const Tab personsTab = agent.window.focusedTab();
        const BrowserAgentResponse response = answer(c.method, c.params);
        ASSERT_EQ(okWordOf(response), c.word) << "the word callers read stays";
        const auto* ok = response.result->get<BrowserAgentValue::Ok>();
        // The id is optional in the value because other words have no tab. It has to be present
        // before it is read below.
        ASSERT_TRUE(ok->tabId.has_value());
        const auto opened = UUID::parse(*ok->tabId);
        ASSERT_TRUE(opened.has_value());
        std::optional<Tab> tab;
        for (const Tab& each : state().allTabs()) {
            if (each.id == *opened) {
                tab = each;
            }
        }
        // A well-formed id is not enough: it must belong to a tab that the window holds after the
        // request, which rules out an invented or outdated one.
        ASSERT_TRUE(tab.has_value()) << "names a tab of the window";
        if (c.personTypes) {
            EXPECT_NE(*opened, personsTab.id) << "the agent's tab, not the person's";
        }
        // On the wire the word stays the value; the id comes beside it.
        const Json wire = toJSON(*response.result, DateCoding::secondsSinceReferenceDate);
        EXPECT_EQ(wire.at("value"), c.word);
        EXPECT_EQ(wire.at("tabId"), *ok->tabId);
        // Reading the JSON back must give an equal value, so neither the word nor the tab's id is
        // lost on the way.
        EXPECT_EQ(browserAgentValueFromJSON(wire, DateCoding::secondsSinceReferenceDate),
                  *response.result);
        // Ends the typing, so that the person does not count as typing in the next row.
        agent.window->setTerminalHasKeyboardFocus(false);
    }
    // A second agent opening at the same moment hears of its own tab.
    const auto first = answer("tab.open", {{"url", "https://g.test/"}, {"disposition", "new-tab"}});
    // No time passes between the two opens, and both answers are kept, so a shared "last opened
    // tab" would show up as equal ids.
    const auto second = answer("tab.open", {{"url", "https://h.test/"}, {"disposition", "new-tab"}});
    EXPECT_NE(first.result->get<BrowserAgentValue::Ok>()->tabId,
              second.result->get<BrowserAgentValue::Ok>()->tabId);
    // Words without a tab are written as before.
    EXPECT_FALSE(toJSON(BrowserAgentValue::ok("closed"), DateCoding::secondsSinceReferenceDate)
                     .contains("tabId"));
}

TEST_F(BrowserAgentTabMethods, SplitResizeTakesTheRatioAsAWeight)
{
    struct Case {
        Params params;
        std::optional<std::vector<double>> ratios; // none: "invalid_split", ratios unchanged
    };
    // The new weight is set against the other pane's present 0.5, and both are then divided by
    // their sum. A ratio of 0.7 gives 0.7 / 1.2 and 0.5 / 1.2. A ratio of 0 is raised to 0.01,
    // giving 0.01 / 0.51 and 0.5 / 0.51, about 0.02 and 0.98, so the pane keeps a sliver of width.
    // Numbers that are not finite are refused, not clamped, and so are indices outside the panes:
    // unlike split.focus, resizing does not clamp.
    const std::vector<Case> cases{
        {{{"index", "2"}, {"ratio", "0.5"}}, std::nullopt}, // index = number of panes
        {{{"index", "-1"}, {"ratio", "0.5"}}, std::nullopt},
        {{{"index", "0"}, {"ratio", "nan"}}, std::nullopt},
        {{{"index", "0"}, {"ratio", "inf"}}, std::nullopt},
        {{{"index", "0"}}, std::nullopt},
        {{{"ratio", "0.5"}}, std::nullopt},
        {{{"index", "0"}, {"ratio", "0"}}, std::vector<double>{0.01 / 0.51, 0.5 / 0.51}},
        {{{"index", "0"}, {"ratio", "0.7"}}, std::vector<double>{0.7 / 1.2, 0.5 / 1.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.count("ratio") ? c.params.at("ratio") : "(no ratio)");
        // Equal weights give equal shares again.
        agent.window->setSplitRatio(0, state().groups[1].splitRatio);
        ASSERT_DOUBLE_EQ(state().groups[0].splitRatio, 0.5);
        const auto response = answer("split.resize", c.params);
        if (!c.ratios) {
            EXPECT_EQ(errorOf(response), Error("invalid_split", "Missing or invalid split index/ratio."));
            // A refused request must not move the divider, not even when only one of its two
            // parameters was bad.
            EXPECT_DOUBLE_EQ(state().groups[0].splitRatio, 0.5);
            continue;
        }
        EXPECT_EQ(okWordOf(response), "split_resized");
        // The expected shares come from divisions that cannot be held exactly, so they are
        // compared within a small tolerance.
        EXPECT_NEAR(state().groups[0].splitRatio, (*c.ratios)[0], 1e-9);
        EXPECT_NEAR(state().groups[1].splitRatio, (*c.ratios)[1], 1e-9);
    }
    // The last row is still in force here: 0.7 / 1.2 and 0.5 / 1.2, written out as decimals. The
    // two shares add up to 1.
    EXPECT_NEAR(state().groups[0].splitRatio, 0.5833, 1e-4);
    EXPECT_NEAR(state().groups[1].splitRatio, 0.4167, 1e-4);
}

TEST_F(BrowserAgentTabMethods, OnlyWebFileAndArtifactAddressesAreOpened)
{
    const Tab focused = agent.window.focusedTab();
    agent.window->controller(focused);
    // The three methods that take an address share one rule for it; only tab.navigate words its
    // message differently, because the tab may be at fault too.
    const std::vector<std::pair<std::string, std::string>> methods{
        {"tab.open", "Missing or invalid url."},
        {"tab.navigate", "Missing or invalid tab/url."},
        {"split.open", "Missing or invalid url."},
    };
    // The application's own scheme is on this list and among the accepted addresses below: "open"
    // is refused and "artifact" accepted, so the scheme alone does not decide.
    const std::vector<std::string> refused{
        "javascript:alert(1)", "data:text/html,<b>x</b>", "mailto:a@b.test", "ftp://files.test/",
        "tavrin://open?url=https://a.test/", "", "not a url",
    };
    for (const auto& [method, message] : methods) {
        for (const std::string& url : refused) {
            SCOPED_TRACE(method + " " + url);
            EXPECT_EQ(errorOf(answer(method, {{"url", url}})), Error("invalid_navigation", message));
        }
        // A url left out is treated like one that cannot be opened.
        EXPECT_EQ(errorOf(answer(method)), Error("invalid_navigation", message));
    }
    // After all the refusals the window still has its two panes and four tabs: the address is
    // judged before a tab or pane is made for it.
    EXPECT_EQ(state().groups.size(), 2u);
    EXPECT_EQ(state().allTabs().size(), 4u);
    EXPECT_FALSE(agent.window.engine(focused.id)->wasCalled("navigate javascript:alert(1)"));

    // No id is sent, so the focused tab loads these, and its engine must receive the address
    // unchanged.
    for (const std::string url : {"file:///tmp/page.html", "tavrin://artifact/abc"}) {
        EXPECT_EQ(okWordOf(answer("tab.navigate", {{"url", url}})), "navigating") << url;
        EXPECT_EQ(agent.window.engine(focused.id)->calls.back(), "navigate " + url);
    }
}

// A load an agent asks for while the page asks the person something, or that makes the
// page ask: the answer says the page is asking the person, never that the tab loads. A
// question standing keeps the load from being asked at all (it would wait behind the
// question and come whatever the person answered); a question the act raised leaves the
// load to the person's answer.
TEST_F(BrowserAgentTabMethods, ALoadThePageAsksThePersonAboutIsAnsweredAsAsked)
{
    using Question = BrowserEngine::PersonQuestion;
    // What the engine does after the act.
    enum class After { beginsAtOnce, beginsLater, asksResend, asksLeave, neverSays, tabCloses };
    // One row is one request to one tab: what already stands, what the engine does after being
    // asked, which call it may have received, and the expected answer.
    struct Case {
        std::string what;
        std::string method;
        bool byID;          // "id" names a background tab; else none, the focused tab
        Question standing;  // what stands before the request
        After after;
        std::string call;   // what the engine was asked (empty: nothing)
        std::optional<Error> error; // none: `word`
        std::string word;
    };
    // The expected messages are put together from two halves. The first names the question; the
    // second tells what became of the load: "was not reloaded" when it was never asked of the
    // engine, "reloads only if they let it" when it was and now hangs on the person.
    const std::string dialogStands =
        "The page is asking the person (its alert, confirmation or prompt stands); ";
    const std::string resendAsked = "The person is asked whether to send the page's form again; ";
    const std::string leaveAsked = "The page asks the person whether to leave it; ";
    const std::string page = "https://next.test/";
    // Rows with a standing question expect an empty call, since the request is refused first.
    // Their After value plays no part, as the engine is not asked. The other rows expect exactly
    // one call, and After decides the answer.
    const std::vector<Case> cases{
        {"reload, dialog stands", "tab.reload", false, Question::pageDialog, After::beginsAtOnce,
         "", Error{"page_asks_person", dialogStands + "the tab was not reloaded."}, ""},
        {"reload, resend stands", "tab.reload", false, Question::resendForm, After::beginsAtOnce,
         "", Error{"page_asks_person", resendAsked + "the tab was not reloaded."}, ""},
        {"reload, leave stands", "tab.reload", false, Question::leavePage, After::beginsAtOnce, "",
         Error{"page_asks_person", leaveAsked + "the tab was not reloaded."}, ""},
        {"reload of a background tab, dialog held for its tab", "tab.reload", true,
         Question::pageDialog, After::beginsAtOnce, "",
         Error{"page_asks_person", dialogStands + "the tab was not reloaded."}, ""},
        {"reload, nothing asked", "tab.reload", false, Question::none, After::beginsAtOnce,
         "reload", std::nullopt, "reloading"},
        {"reload, begins a moment later", "tab.reload", false, Question::none, After::beginsLater,
         "reload", std::nullopt, "reloading"},
        {"reload of a form's answer asks to send it again", "tab.reload", false, Question::none,
         After::asksResend, "reload",
         Error{"page_asks_person", resendAsked + "the tab reloads only if they let it."}, ""},
        {"reload, the engine never says", "tab.reload", false, Question::none, After::neverSays,
         "reload", std::nullopt, "reloading"},
        {"reload, the tab closes meanwhile", "tab.reload", false, Question::none, After::tabCloses,
         "reload", Error{"tab_not_found", "Tab not found."}, ""},
        {"navigate, dialog stands", "tab.navigate", false, Question::pageDialog,
         After::beginsAtOnce, "", Error{"page_asks_person", dialogStands + "the tab was not navigated."},
         ""},
        {"navigate by id, resend stands", "tab.navigate", true, Question::resendForm,
         After::beginsAtOnce, "",
         Error{"page_asks_person", resendAsked + "the tab was not navigated."}, ""},
        {"navigate, nothing asked", "tab.navigate", false, Question::none, After::beginsLater,
         "navigate " + page, std::nullopt, "navigating"},
        {"navigate by id, the page asks to be left", "tab.navigate", true, Question::none,
         After::asksLeave, "navigate " + page,
         Error{"page_asks_person", leaveAsked + "the tab navigates only if they let it."}, ""},
        {"open in the focused tab, dialog stands", "tab.open", false, Question::pageDialog,
         After::beginsAtOnce, "",
         Error{"page_asks_person", dialogStands + "the address was not opened."}, ""},
        {"open in the focused tab, the page asks to be left", "tab.open", false, Question::none,
         After::asksLeave, "navigate " + page,
         Error{"page_asks_person", leaveAsked + "the address opens only if they let it."}, ""},
        {"back, resend stands", "tab.back", false, Question::resendForm, After::beginsAtOnce, "",
         Error{"page_asks_person", resendAsked + "the tab did not go back."}, ""},
        {"back to a form's answer asks to send it again", "tab.back", false, Question::none,
         After::asksResend, "goBack",
         Error{"page_asks_person", resendAsked + "the tab goes back only if they let it."}, ""},
        {"forward, dialog stands", "tab.forward", false, Question::pageDialog,
         After::beginsAtOnce, "", Error{"page_asks_person", dialogStands + "the tab did not go forward."},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each row, because a row leaves behind a standing question, recorded
        // calls or even a closed tab.
        BrowserAgentServiceHarness fresh({.windowState = WindowHarness::windowWithGroups(2, 2)});
        // Both candidates are in the focused pane: tab 0 has the focus, and tab 1 is the
        // background tab that is named by its id.
        const Tab target = fresh.window->windowState().groups[0].tabs[c.byID ? 1 : 0];
        const UUID focusedBefore = fresh.window.focusedTab().id;
        FakeBrowserEngine& engine = fresh.showPage(target, ProbeJSON());
        engine.personQuestionAnswer = c.standing;
        // While this is set, the engine has not said whether the load it was asked for begins. The
        // answer has to wait for that, except where the load begins at once.
        engine.askedLoadUndecided = c.after != After::beginsAtOnce;
        // History in both directions takes the rows past the "No previous page." and "No next
        // page." refusals, so that only the question decides.
        engine.liveCanGoBack = true;
        engine.liveCanGoForward = true;
        // Drops what showing the page may have recorded, because the list of calls is compared as
        // a whole at the end.
        engine.calls.clear();
        Params params;
        if (c.byID) {
            params["id"] = target.id.uuidString();
        }
        if (c.method == "tab.navigate" || c.method == "tab.open") {
            params["url"] = page;
        }
        fresh.send(agentRequest(c.method, params));
        // Two cases need no waiting: a question already stands, so the request is refused, or the
        // engine says at once that the load begins.
        const bool answersAtOnce = c.standing != Question::none || c.after == After::beginsAtOnce;
        if (!answersAtOnce) {
            fresh.advance(0.2);
            EXPECT_TRUE(fresh.answers.empty()) << "answered before the engine said";
            switch (c.after) {
            // The engine makes up its mind without a question, so the ordinary word is the right
            // answer, only later.
            case After::beginsLater:
                engine.askedLoadUndecided = false;
                break;
            // The question appears after the act, with the load still undecided. The service has
            // to notice it while waiting, and answers that the load depends on the person.
            case After::asksResend:
                engine.personQuestionAnswer = Question::resendForm;
                break;
            case After::asksLeave:
                engine.personQuestionAnswer = Question::leavePage;
                break;
            case After::neverSays:
                // Still no answer at 0.2 + 4.5 = 4.7. The 0.4 after the switch brings it to 5.1,
                // by which time the service has stopped waiting and answers the ordinary word.
                fresh.advance(4.5);
                EXPECT_TRUE(fresh.answers.empty());
                break;
            case After::tabCloses:
                // Checked before the close, since the engine goes away with its tab and the
                // reference must not be used afterwards.
                EXPECT_EQ(engine.calls, std::vector<std::string>{c.call});
                fresh.window->close(target.id, false);
                break;
            case After::beginsAtOnce:
                break;
            }
            // Time for the service to see what the switch changed and to answer.
            fresh.advance(0.4);
        }
        // Exactly one answer per request: the wait must not add a second one to an answer already
        // given.
        ASSERT_EQ(fresh.answers.size(), 1u);
        const BrowserAgentResponse& answer = fresh.answers.front();
        EXPECT_EQ(answer.id, "q-1");
        if (c.error) {
            EXPECT_EQ(errorOf(answer), *c.error);
        } else {
            EXPECT_EQ(okWordOf(answer), c.word);
        }
        if (c.after == After::tabCloses) {
            continue; // its engine went with it
        }
        // Compares the whole list, so a second load or a stray call fails the row as surely as a
        // missing one.
        EXPECT_EQ(engine.calls, c.call.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.call});
        if (c.call.empty()) {
            // Refused before anything was done: not even the tab was brought forward.
            EXPECT_EQ(fresh.window.focusedTab().id, focusedBefore);
        }
    }
}

// A page that raises its confirmation again as soon as the person answers it: every load
// an agent asks for meanwhile is refused, and none waits to come later. A second agent's
// reload while the first one's "Send the form again?" stands is refused at once.
TEST_F(BrowserAgentTabMethods, APageThatKeepsAskingGetsNoLoadQueuedBehindItsQuestions)
{
    using Question = BrowserEngine::PersonQuestion;
    const Tab focused = tabAt(0, 0);
    FakeBrowserEngine& engine = agent.showPage(focused, ProbeJSON());
    // The question stands throughout the loop and is never cleared, as with a page that puts up
    // the next one the moment the last is answered.
    engine.personQuestionAnswer = Question::pageDialog;
    engine.calls.clear();
    for (int asked = 0; asked < 5; ++asked) {
        for (const std::string method : {"tab.reload", "tab.navigate", "tab.open"}) {
            SCOPED_TRACE(method + " #" + std::to_string(asked));
            // The name being declared already hides the fixture's method inside its own
            // initializer, so the call has to go through this.
            const auto answer =
                this->answer(method, method == "tab.reload"
                                         ? Params{}
                                         : Params{{"url", "https://elsewhere.test/"}});
            EXPECT_EQ(errorOf(answer).first, "page_asks_person");
        }
        // The person answers; the page asks again at once.
        agent.advance(0.05);
    }
    // Fifteen refusals, five rounds of three methods, have left nothing with the engine, neither
    // at once nor while time moved on. The streamed text is evaluated only when the check fails,
    // so front() is not reached on an empty list.
    EXPECT_TRUE(engine.calls.empty()) << engine.calls.front();

    // Two agents: the first one's reload makes the page ask to send its form again.
    engine.personQuestionAnswer = Question::none;
    // Puts the first reload into the waiting state: the engine has been asked but has neither
    // begun the load nor raised a question.
    engine.askedLoadUndecided = true;
    agent.answers.clear();
    agent.send(agentRequest("tab.reload"));
    agent.advance(0.05);
    EXPECT_TRUE(agent.answers.empty());
    engine.personQuestionAnswer = Question::resendForm;
    // The same tab, this time named by its id. The question raised by the first reload is now
    // standing for this request, so it is refused without waiting.
    agent.send(agentRequest("tab.reload", {{"id", focused.id.uuidString()}}));
    ASSERT_EQ(agent.answers.size(), 1u) << "the second agent waited";
    EXPECT_EQ(errorOf(agent.answers.back()),
              (Error{"page_asks_person", "The person is asked whether to send the page's form "
                                         "again; the tab was not reloaded."}));
    // Now the first agent's wait sees the question. Its message differs from the second's because
    // its reload did reach the engine and may still happen.
    agent.advance(0.1);
    ASSERT_EQ(agent.answers.size(), 2u);
    EXPECT_EQ(errorOf(agent.answers.back()),
              (Error{"page_asks_person", "The person is asked whether to send the page's form "
                                         "again; the tab reloads only if they let it."}));
    // One "reload" for two requests: the refused one was not passed on, so nothing of it is left
    // to run once the person answers.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"reload"});
}

} // namespace
} // namespace tavrin
