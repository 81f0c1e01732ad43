// "tab.wait" on a real window model over fake engines; time moves only with the fake
// scheduler, so every deadline is exact.

#include "Application/Agent/BrowserAgentService.hpp"

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"
#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentServiceHarness.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace tavrin {
namespace {

using namespace testing;
using Params = std::map<std::string, std::string>;
using Error = std::pair<std::string, std::string>;

const Error tabTimeout{"timeout", "Timed out waiting for tab."};
const Error meaningfulTimeout{"timeout", "Timed out waiting for meaningful page state."};

class BrowserAgentWait : public ::testing::Test {
protected:
    BrowserAgentWait()
        : agent({.windowState = WindowHarness::windowWithGroups(1, 2)}), tab(agent.window.focusedTab())
    {
    }

    // What the tab's engine reports as the page starts or finishes loading.
    void setLoading(bool isLoading)
    {
        Tab reported = agent.window.focusedTab();
        reported.isLoading = isLoading;
        agent.window->tabControllerDidChange(reported);
        ASSERT_EQ(agent.window.focusedTab().isLoading, isLoading);
    }
    void wait(Params params)
    {
        params.try_emplace("id", tab.id.uuidString());
        agent.send(agentRequest("tab.wait", params));
    }
    // Moves time in small steps until the wait answers; how long that took.
    double secondsUntilAnswered(double limit = 12)
    {
        double elapsed = 0;
        while (agent.answers.empty() && elapsed < limit) {
            agent.advance(0.01);
            elapsed += 0.01;
        }
        return elapsed;
    }

    BrowserAgentServiceHarness agent;
    Tab tab;
};

TEST_F(BrowserAgentWait, ALoadedTabAnswersAfterOneObservation)
{
    const std::vector<std::string> states{"load", "dom-ready", "idle", "whatever", "Meaningful"};
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON().blank());
    for (const std::string& state : states) {
        SCOPED_TRACE(state);
        agent.answers.clear();
        const std::size_t scripts = engine.agentScripts.size();
        wait({{"state", state}});
        ASSERT_EQ(agent.answers.size(), 1u);
        const auto* observation = observationOf(agent.answers.front());
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(observation->health.status, "blank");
        EXPECT_EQ(engine.agentScripts.size(), scripts + 1);
        EXPECT_EQ(agent.window.scheduler->timerCount(), 0u);
    }
    // Missing state and id: the focused tab, as "load".
    agent.answers.clear();
    agent.send(agentRequest("tab.wait"));
    ASSERT_EQ(agent.answers.size(), 1u);
    EXPECT_NE(observationOf(agent.answers.front()), nullptr);
}

TEST_F(BrowserAgentWait, ALoadingTabIsCheckedUntilItLoadsOrTimeRunsOut)
{
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON());
    setLoading(true);
    wait({{"timeout", "1000"}});
    agent.advance(0.45);
    EXPECT_TRUE(agent.answers.empty());
    EXPECT_TRUE(engine.agentScripts.empty());
    setLoading(false);
    agent.advance(0.1);
    ASSERT_EQ(agent.answers.size(), 1u);
    EXPECT_NE(observationOf(agent.answers.front()), nullptr);
    EXPECT_EQ(engine.agentScripts.size(), 1u);
}

// The engine's report of a finished load answers once the window has taken it in, with no
// time passing: an agent waiting for a page is not held until the next timed check.
TEST_F(BrowserAgentWait, AFinishedLoadIsAnsweredWithoutWaitingForTheNextTimedCheck)
{
    struct Case {
        const char* name;
        double secondsLoading;  // time that passes before the load finishes
        bool reportsWhileLoading; // a report that still reads loading comes first
    };
    const std::vector<Case> cases{
        {"finishes before the first timed check", 0.03, false},
        {"finishes between timed checks", 0.45, false},
        {"a title arrives first, then the finish", 0.25, true},
        {"finishes right as a timed check falls due", 0.2, false},
    };
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.answers.clear();
        engine.report([](Tab& reported) { reported.isLoading = true; });
        agent.window.settle();
        ASSERT_TRUE(agent.window.focusedTab().isLoading);
        wait({{"timeout", "5000"}});
        agent.advance(c.secondsLoading);
        EXPECT_TRUE(agent.answers.empty());
        if (c.reportsWhileLoading) {
            engine.report([](Tab& reported) { reported.title = "Still loading"; });
            agent.window.settle();
            EXPECT_TRUE(agent.answers.empty());
        }
        engine.report([](Tab& reported) { reported.isLoading = false; });
        agent.window.settle();
        ASSERT_EQ(agent.answers.size(), 1u);
        EXPECT_NE(observationOf(agent.answers.front()), nullptr);
        // Nothing of the wait goes on after its answer.
        agent.advance(1);
        EXPECT_EQ(agent.answers.size(), 1u);
    }
}

// The page is probed as its engine finishes the load, before the tab reports the finish;
// that probe answers the wait only for the document it read, and the observation is made
// for the tab as it reads once the finish is reported.
TEST_F(BrowserAgentWait, APageProbedAsItsLoadFinishesAnswersOnlyForTheDocumentItRead)
{
    struct Case {
        const char* name;
        bool answersAfterReport;   // the probe's answer comes once the tab reported the finish
        bool failsFirst;           // the probe sent at the finish fails
        bool movesOn;              // the page goes on to another document before the report
        std::size_t scripts;       // probes sent in all
        const char* observedTitle; // the page's title in the answer
    };
    const std::vector<Case> cases{
        {"answered before the tab reports", false, false, false, 1, "Finished"},
        {"answered after the tab reports", true, false, false, 1, "Finished"},
        {"the page moves on before the report", false, false, true, 2, "Moved on"},
        {"the page moves on while the answer is out", true, false, true, 2, "Moved on"},
        {"the probe fails before the report", false, true, false, 2, "Moved on"},
        {"the probe fails after the report", true, true, false, 2, "Moved on"},
    };
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.answers.clear();
        engine.agentScripts.clear();
        engine.pendingAgentScripts.clear();
        engine.agentNavigationAnswer.phase = "loading";
        engine.agentNavigationAnswer.lastEvent = "didCommit";
        engine.report([](Tab& reported) { reported.isLoading = true; });
        agent.window.settle();
        wait({{"timeout", "5000"}});
        agent.advance(0.05);
        EXPECT_TRUE(engine.agentScripts.empty()) << "probed before the load finished";

        const auto probe = [&](const std::string& title, bool fails) {
            return fails ? Result<std::string>::failure(std::make_exception_ptr(
                               std::runtime_error("the page went away")))
                         : Result<std::string>(ProbeJSON().with("title", title).dump());
        };
        engine.agentScriptsAnswerLater = c.answersAfterReport;
        engine.agentScriptAnswer = [&](const std::string&) {
            return probe("Finished", c.failsFirst);
        };
        engine.agentNavigationAnswer.phase = "finished";
        engine.agentNavigationAnswer.lastEvent = "didFinish";
        engine.pageLoadFinished.emit();
        ASSERT_EQ(engine.agentScripts.size(), 1u) << "not probed as the load finished";
        EXPECT_TRUE(agent.answers.empty()) << "answered before the tab reported the finish";
        if (c.movesOn) {
            engine.agentNavigationAnswer.lastEvent = "didCommit another";
        }
        engine.agentScriptAnswer = [&](const std::string&) { return probe("Moved on", false); };
        // The tab reports the finish with the page's title, as it does once it knows it.
        engine.report([](Tab& reported) {
            reported.isLoading = false;
            reported.title = "Finished";
        });
        agent.window.settle();
        if (c.answersAfterReport) {
            ASSERT_EQ(engine.pendingAgentScripts.size(), c.movesOn ? 2u : 1u);
            EXPECT_TRUE(agent.answers.empty());
            engine.agentScriptsAnswerLater = false;
            auto pending = std::move(engine.pendingAgentScripts);
            engine.pendingAgentScripts.clear();
            pending.front()(probe("Finished", c.failsFirst));
            if (pending.size() > 1) {
                EXPECT_TRUE(agent.answers.empty()) << "answered with the document left behind";
                pending.back()(probe("Moved on", false));
            }
        }
        ASSERT_EQ(agent.answers.size(), 1u);
        const auto* observation = observationOf(agent.answers.front());
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(observation->page.title, c.observedTitle);
        EXPECT_EQ(observation->health.status, "ok") << "observed as the tab read before its report";
        EXPECT_EQ(engine.agentScripts.size(), c.scripts);
        agent.advance(1);
        EXPECT_EQ(agent.answers.size(), 1u);
        EXPECT_EQ(engine.agentScripts.size(), c.scripts);
    }
}

// The answer's tab record and page summary tell of one moment. The page probed as its load
// finished may show what the tab has not taken in yet: its title while the tab still reads
// its stand-in (the host), or an address the page moved to with pushState. The answer
// waits for the tab to report it; a tab that never does is observed afresh, in time.
TEST_F(BrowserAgentWait, TheTabRecordAndThePageSummaryTellOfOneMoment)
{
    const std::string moved = "https://g0-t0.test/moved";
    struct Case {
        const char* name;
        std::string probedURL;                      // where the page is when probed
        std::optional<std::string> reportedTitle;   // the title the finish is reported with
        std::function<void(Tab&)> catchUp;          // what the tab reports later; none: nothing
        double secondsToAnswer;                     // after the finish is reported
        std::size_t scripts;
    };
    const std::string address = tab.url->absoluteString();
    const std::vector<Case> cases{
        {"the title follows the finish", address, std::nullopt,
         [](Tab& reported) { reported.title = "Finished"; }, 0, 1},
        {"the address moved before the tab took it in", moved, "Finished",
         [&](Tab& reported) { reported.url = URL::parse(moved); }, 0, 1},
        {"both", moved, std::nullopt,
         [&](Tab& reported) {
             reported.url = URL::parse(moved);
             reported.title = "Finished";
         },
         0, 1},
        {"the tab never takes the title in", address, std::nullopt, nullptr,
         BrowserAgentService::tabCatchUpLimit, 2},
    };
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.answers.clear();
        engine.agentScripts.clear();
        engine.report([&](Tab& reported) {
            reported.isLoading = true;
            reported.url = tab.url;
            reported.title = *tab.url->host();
        });
        agent.window.settle();
        wait({{"timeout", "5000"}});
        agent.advance(0.05);
        engine.agentScriptAnswer = [&](const std::string&) {
            return Result<std::string>(
                ProbeJSON().with("title", "Finished").with("url", c.probedURL).dump());
        };
        engine.pageLoadFinished.emit();
        ASSERT_EQ(engine.agentScripts.size(), 1u);
        engine.report([&](Tab& reported) {
            reported.isLoading = false;
            if (c.reportedTitle) {
                reported.title = *c.reportedTitle;
            }
        });
        agent.window.settle();
        EXPECT_TRUE(agent.answers.empty()) << "answered for a tab that reads behind its page";
        agent.advance(0.5);
        EXPECT_TRUE(agent.answers.empty());
        if (c.catchUp) {
            engine.report(c.catchUp);
            agent.window.settle();
        } else {
            agent.advance(c.secondsToAnswer);
        }
        ASSERT_EQ(agent.answers.size(), 1u);
        const auto* observation = observationOf(agent.answers.front());
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(engine.agentScripts.size(), c.scripts);
        // One moment, also for a tab that never took the page's title in.
        EXPECT_EQ(observation->tab.title, observation->page.title);
        EXPECT_EQ(observation->tab.url, observation->page.url);
        EXPECT_FALSE(observation->tab.isLoading);
        agent.advance(1);
        EXPECT_EQ(agent.answers.size(), 1u);
    }
}

// A wait that finds the tab loaded already probes the page as it stands: its answer tells
// of that one moment too, the tab record reading the title and the address the probe
// read. A page never makes the record claim another site's address.
TEST_F(BrowserAgentWait, AWaitThatFindsTheTabLoadedAnswersOneMomentToo)
{
    const std::string address = tab.url->absoluteString();
    struct Case {
        const char* name;
        std::string tabTitle;     // what the tab reads when the wait comes
        std::string pageTitle;    // what the probe reads
        std::string pageURL;
        std::string answeredURL;  // the answer's tab record
        bool probeOut = false;    // the page answers later (a busy machine)
        std::size_t waits = 1;
    };
    const std::string moved = "https://g0-t0.test/moved?step=2";
    const std::vector<Case> cases{
        {"the stand-in title of a page with its own", *tab.url->host(), "Sign in", address,
         address},
        {"an older title than the page's", "Step 1", "Step 2", address, address},
        {"the address from before pushState", "Shop", "Shop", moved, moved},
        {"all three, the probe answering late", *tab.url->host(), "Step 2", moved, moved, true},
        {"a second agent waits at the same moment", "Step 1", "Step 2", moved, moved, false, 2},
        {"a page that claims another site's address", "Bank", "Bank", "https://bank.test/",
         address},
    };
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.answers.clear();
        engine.report([&](Tab& reported) {
            reported.isLoading = false;
            reported.url = tab.url;
            reported.title = c.tabTitle;
        });
        agent.window.settle();
        engine.agentScriptAnswer = [&](const std::string&) {
            return Result<std::string>(
                ProbeJSON().with("title", c.pageTitle).with("url", c.pageURL).dump());
        };
        engine.agentScriptsAnswerLater = c.probeOut;
        for (std::size_t i = 0; i < c.waits; ++i) {
            wait({{"timeout", "3000"}});
        }
        if (c.probeOut) {
            agent.advance(0.5);
            for (auto& answer : std::exchange(engine.pendingAgentScripts, {})) {
                answer(engine.agentScriptAnswer(""));
            }
        }
        ASSERT_EQ(agent.answers.size(), c.waits);
        for (const auto& answer : agent.answers) {
            const auto* observation = observationOf(answer);
            ASSERT_NE(observation, nullptr);
            EXPECT_EQ(observation->tab.title, c.pageTitle);
            EXPECT_EQ(observation->page.title, c.pageTitle);
            EXPECT_EQ(observation->tab.url, c.answeredURL);
            EXPECT_EQ(observation->page.url, c.pageURL);
        }
        engine.agentScriptsAnswerLater = false;
    }
}

TEST_F(BrowserAgentWait, TimeoutsAreKeptWithinATenthAndNineAndAHalfSeconds)
{
    setLoading(true);
    struct Case {
        std::optional<std::string> timeout;
        double seconds;
    };
    const std::vector<Case> cases{
        {"0", 0.1},       {"-5", 0.1},     {"250", 0.3},  {"abc", 9.5},
        {"1.5", 9.5},     {" 500", 9.5},   {std::nullopt, 9.5}, {"60000", 9.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout.value_or("(missing)"));
        agent.answers.clear();
        Params params;
        if (c.timeout) {
            params["timeout"] = *c.timeout;
        }
        wait(params);
        const double took = secondsUntilAnswered();
        ASSERT_EQ(agent.answers.size(), 1u);
        EXPECT_EQ(errorOf(agent.answers.front()), tabTimeout);
        // Checks run every 0.1 s: the answer comes at the first check at or past the deadline.
        EXPECT_GE(took, c.seconds - 0.015);
        EXPECT_LE(took, c.seconds + 0.115);
    }
}

TEST_F(BrowserAgentWait, AMeaningfulWaitOnABlankPageTimesOutQuietly)
{
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON().blank());
    wait({{"state", "meaningful"}, {"timeout", "1000"}});
    const double took = secondsUntilAnswered();
    ASSERT_EQ(agent.answers.size(), 1u);
    EXPECT_EQ(errorOf(agent.answers.front()), meaningfulTimeout);
    EXPECT_GE(took, 0.99);
    EXPECT_LE(took, 1.21);
    // Observed at once and every 0.2 s, never posting "Page looks empty" each time.
    EXPECT_GE(engine.agentScripts.size(), 5u);
    EXPECT_LE(engine.agentScripts.size(), 7u);
    EXPECT_EQ(agent.eventCount("Page looks empty"), 0u);
}

TEST_F(BrowserAgentWait, AMeaningfulWaitEndsWhenThePageFillsOrNeedsAPerson)
{
    agent.showPage(tab, ProbeJSON().blank());
    wait({{"state", "meaningful"}});
    agent.advance(0.5);
    EXPECT_TRUE(agent.answers.empty());
    agent.showPage(tab, ProbeJSON());
    agent.advance(0.2);
    ASSERT_EQ(agent.answers.size(), 1u);
    ASSERT_NE(observationOf(agent.answers.front()), nullptr);
    EXPECT_EQ(observationOf(agent.answers.front())->health.status, "ok");

    // A verification wall answers at once, with the prompt up and one event.
    agent.answers.clear();
    agent.showPage(tab, ProbeJSON().blocked("captcha").with("meaningfulContent", false));
    wait({{"state", "meaningful"}});
    ASSERT_EQ(agent.answers.size(), 1u);
    const auto* observation = observationOf(agent.answers.front());
    ASSERT_NE(observation, nullptr);
    EXPECT_TRUE(observation->requiresUserIntervention);
    EXPECT_TRUE(agent.window->currentCaptchaInterventionPrompt().has_value());
    EXPECT_EQ(agent.eventCount("Verification required"), 1u);
}

TEST_F(BrowserAgentWait, AFailedObservationEndsTheWait)
{
    agent.showPage(tab, std::nullopt);
    for (const std::string state : {"load", "meaningful"}) {
        agent.answers.clear();
        wait({{"state", state}});
        ASSERT_EQ(agent.answers.size(), 1u) << state;
        EXPECT_EQ(errorOf(agent.answers.front()).first, "js_failed");
        EXPECT_EQ(agent.answers.front().id, "q-1");
    }
}

// A tab that closes while an agent waits for it or reads it answers "tab_not_found" at
// the close, however it closed: never "timeout" at the deadline, nor the failed script
// the engine's end leaves behind. A second agent's wait on the same tab hears the same,
// and a probe still out when the tab goes (a busy machine, a page held by its alert)
// changes nothing.
// One window of one pane with two tabs, the first focused, as the fixture has it.
struct WaitScene {
    BrowserAgentServiceHarness agent{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
    Tab tab;
    WaitScene()
    {
        tab = agent.window->windowState().groups[0].tabs[0];
        agent.window->select(tab.id);
    }
    void setLoading(bool isLoading)
    {
        Tab reported = agent.window.focusedTab();
        reported.isLoading = isLoading;
        agent.window->tabControllerDidChange(reported);
        ASSERT_EQ(agent.window.focusedTab().isLoading, isLoading);
    }
    void wait(Params params)
    {
        params.try_emplace("id", tab.id.uuidString());
        agent.send(agentRequest("tab.wait", params));
    }
};

TEST(BrowserAgentWaitClose, ATabThatClosesAnswersAsClosedAtTheClose)
{
    const Error notFound{"tab_not_found", "Tab not found."};
    struct Case {
        const char* name;
        std::string state;
        bool loading;           // the tab is still loading when it closes
        bool probeOut;          // the page holds the probe when the tab closes
        std::size_t waits;      // agents waiting on the tab
        std::function<void(WaitScene&)> close;
    };
    const auto personCloses = [](WaitScene& t) { t.agent.window->close(t.tab.id, true); };
    const std::vector<Case> cases{
        {"the person's close of a loading tab", "load", true, false, 1, personCloses},
        {"the agent's own tab.close", "load", true, false, 1,
         [](WaitScene& t) {
             t.agent.send(agentRequest("tab.close", {{"id", t.tab.id.uuidString()}}));
         }},
        {"closed with the other tabs of its pane", "load", true, false, 1,
         [](WaitScene& t) {
             const Tab other = t.agent.window->windowState().groups[0].tabs[1];
             t.agent.window->select(other.id);
             t.agent.window->closeOtherTabsInFocusedGroup();
         }},
        {"a meaningful wait on a blank page", "meaningful", false, false, 1, personCloses},
        {"a probe out when the tab goes (a busy machine)", "load", false, true, 1, personCloses},
        {"a second agent waits on the same tab", "meaningful", false, false, 2, personCloses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window each time: the tab waited for is the first of the pane.
        WaitScene t;
        FakeBrowserEngine& engine = t.agent.showPage(t.tab, ProbeJSON().blank());
        engine.agentScriptsAnswerLater = c.probeOut;
        if (c.loading) {
            t.setLoading(true);
        }
        for (std::size_t i = 0; i < c.waits; ++i) {
            t.wait({{"state", c.state}, {"timeout", "5000"}});
        }
        t.agent.advance(0.3);
        std::erase_if(t.agent.answers, [](const BrowserAgentResponse& answer) {
            return okWordOf(answer) == std::optional<std::string>("closed");
        });
        ASSERT_TRUE(t.agent.answers.empty());
        auto pending = std::exchange(engine.pendingAgentScripts, {});
        c.close(t);
        t.agent.window.settle(); // what the close posts; no time passes
        std::erase_if(t.agent.answers, [](const BrowserAgentResponse& answer) {
            return okWordOf(answer) == std::optional<std::string>("closed");
        });
        ASSERT_EQ(t.agent.answers.size(), c.waits) << "answered at the close";
        for (const auto& answer : t.agent.answers) {
            EXPECT_EQ(errorOf(answer), notFound);
        }
        // The page's late answer, and every timer after, add nothing.
        for (auto& answer : pending) {
            answer(Result<std::string>::failure(
                std::make_exception_ptr(std::runtime_error("Unsupported result type"))));
        }
        t.agent.advance(6);
        EXPECT_EQ(t.agent.answers.size(), c.waits);
    }
}

// A read of a page in flight when its tab closes (an alerting page's window, the person's
// close) answers "tab_not_found" at the close, not "js_failed" when the engine ends.
TEST(BrowserAgentWaitClose, AReadInFlightWhenItsTabClosesAnswersAsClosed)
{
    struct Case {
        std::string method;
    };
    const std::vector<Case> cases{{"page.text"}, {"page.html"}, {"page.observe"},
                                  {"page.snapshot"}, {"page.inspect"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        WaitScene t;
        FakeBrowserEngine& engine = t.agent.showPage(t.tab, ProbeJSON());
        engine.agentScriptsAnswerLater = true;
        t.agent.send(agentRequest(c.method, {{"id", t.tab.id.uuidString()}}));
        ASSERT_TRUE(t.agent.answers.empty());
        ASSERT_FALSE(engine.pendingAgentScripts.empty());
        auto pending = std::exchange(engine.pendingAgentScripts, {});
        t.agent.window->close(t.tab.id, true);
        ASSERT_EQ(t.agent.answers.size(), 1u);
        EXPECT_EQ(errorOf(t.agent.answers.front()), Error("tab_not_found", "Tab not found."));
        for (auto& answer : pending) {
            answer(Result<std::string>::failure(
                std::make_exception_ptr(std::runtime_error("Unsupported result type"))));
        }
        t.agent.advance(1);
        EXPECT_EQ(t.agent.answers.size(), 1u);
    }
}

TEST_F(BrowserAgentWait, APageThatHasNotArrivedIsReadByNoPageMethodAndWaitedFor)
{
    // The tab reads not loading, but its view still holds its empty starting document,
    // which answers every script as a blank page would.
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON().blank().with("title", ""));
    engine.hasLoadedPageAnswer = false;
    ASSERT_FALSE(agent.window.focusedTab().isLoading);
    const std::string id = tab.id.uuidString();
    struct Case {
        std::string method;
        Params params;
    };
    const std::vector<Case> cases{
        {"page.text", {{"id", id}}},
        {"page.html", {{"id", id}}},
        {"page.reader", {{"id", id}}},
        {"page.snapshot", {{"id", id}}},
        {"act.click", {{"id", id}, {"selector", "#q"}, {"wait", "none"}}},
        {"act.fill", {{"id", id}, {"selector", "#q"}, {"text", "hello"}, {"wait", "none"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const BrowserAgentResponse answer = agent.answer(agentRequest(c.method, c.params));
        EXPECT_EQ(errorOf(answer).first, "page_not_loaded") << "never ok with an empty page";
    }
    EXPECT_TRUE(engine.agentScripts.empty());

    // An observation says the page is on its way.
    const BrowserAgentResponse observed = agent.answer(agentRequest("page.observe", {{"id", id}}));
    ASSERT_NE(observationOf(observed), nullptr);
    EXPECT_EQ(observationOf(observed)->health.status, "loading");

    // A wait for the load waits for it.
    for (const std::string state : {"load", "meaningful"}) {
        SCOPED_TRACE(state);
        engine.hasLoadedPageAnswer = false;
        agent.answers.clear();
        wait({{"state", state}, {"timeout", "3000"}});
        agent.advance(1.0);
        EXPECT_TRUE(agent.answers.empty()) << "answered before the page arrived";
        engine.hasLoadedPageAnswer = true;
        engine.agentScriptAnswer = [](const std::string&) {
            return Result<std::string>(ProbeJSON().dump());
        };
        secondsUntilAnswered(1.0);
        ASSERT_EQ(agent.answers.size(), 1u);
        ASSERT_NE(observationOf(agent.answers.front()), nullptr);
        EXPECT_EQ(observationOf(agent.answers.front())->health.status, "ok");
    }
}

TEST_F(BrowserAgentWait, ATabNobodyHoldsIsNotFoundAtOnce)
{
    wait({{"id", UUID().uuidString()}});
    ASSERT_EQ(agent.answers.size(), 1u);
    EXPECT_EQ(errorOf(agent.answers.front()), Error("tab_not_found", "Tab not found."));
    EXPECT_EQ(agent.window.scheduler->timerCount(), 0u);
}

// What the listener adds to its usual time for a request: a wait's own time, or the load a
// "meaningful" open follows; nothing for anything else.
TEST(BrowserAgentWaitingTime, ARequestThatWaitsByDesignGetsItsWaitOnTopOfTheUsualTime)
{
    struct Case {
        std::string method;
        Params params;
        double seconds;
    };
    const double followedLoad = 0.6 + BrowserAgentService::loadedPageWaitLimit;
    const std::vector<Case> cases{
        {"tab.wait", {}, 9.5},
        {"tab.wait", {{"timeout", "2500"}}, 2.5},
        {"tab.wait", {{"timeout", "0"}}, 0.1},
        {"tab.wait", {{"timeout", "60000"}}, 9.5},
        {"tab.wait", {{"timeout", "abc"}}, 9.5},
        {"tab.open", {{"url", "https://example.com"}, {"wait", "meaningful"}}, followedLoad},
        {"tab.navigate", {{"url", "https://example.com"}, {"wait", "meaningful"}}, followedLoad},
        {"research.open", {{"url", "https://example.com"}, {"wait", "meaningful"}}, followedLoad},
        {"tab.open", {{"url", "https://example.com"}}, 0},
        {"tab.open", {{"url", "https://example.com"}, {"wait", "none"}}, 0},
        {"act.click", {{"ref", "e1"}, {"wait", "meaningful"}}, 0},
        {"tabs.list", {}, 0},
        {"page.reader", {{"timeout", "9000"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_DOUBLE_EQ(BrowserAgentService::waitingSeconds(agentRequest(c.method, c.params)),
                         c.seconds);
    }
}

// Through a real listener whose usual time is shorter than the wait, with the service's
// time kept in step with the clock on the wall: the wait that ends unanswered says so
// itself, with its own words, rather than the listener's bare time-out. A request that
// does not wait keeps the usual time.
TEST_F(BrowserAgentWait, AWaitLongerThanTheListenersUsualTimeAnswersItself)
{
    using namespace std::chrono_literals;
    testing::TemporaryDirectory folder;
    BrowserAgentSocketServer server((folder / "agent.sock").string(),
                                    {.answer = 1500ms, .read = 3000ms, .write = 10000ms});
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<BrowserAgentRequest, BrowserAgentListener::Completion>> received;
    server.onRequest = [&](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        std::lock_guard lock(mutex);
        received.emplace_back(std::move(request), std::move(done));
        arrived.notify_all();
    };
    ASSERT_TRUE(server.start());

    struct Case {
        const char* name;
        bool loading;           // the tab is still loading, else it shows a blank page
        Params params;
        std::optional<Error> expected; // none: the listener's own time-out
    };
    const std::vector<Case> cases{
        {"a meaningful wait on a page that stays blank", false,
         {{"state", "meaningful"}, {"timeout", "2500"}}, meaningfulTimeout},
        {"a load wait on a tab that keeps loading", true, {{"timeout", "2500"}}, tabTimeout},
        // The service never answers this one: the listener's usual time still holds.
        {"a request that does not wait", false, {}, std::nullopt},
    };
    agent.showPage(tab, ProbeJSON().blank());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLoading(c.loading);
        agent.answers.clear();
        {
            std::lock_guard lock(mutex);
            received.clear();
        }
        Params params = c.params;
        params.try_emplace("id", tab.id.uuidString());
        const std::string method = c.expected ? "tab.wait" : "tab.unanswered";
        auto reply = std::async(std::launch::async, [&] {
            return BrowserAgentClient::exchange(BrowserAgentClient::UnixSocket{server.socketPath()},
                                                requestText("w", method, "t", params), 30s);
        });
        BrowserAgentListener::Completion completion;
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(arrived.wait_for(lock, 20s, [&] { return !received.empty(); }));
            completion = received.front().second;
            if (c.expected) {
                agent.service.handle(received.front().first, agent.windows(), "/run/agent.sock",
                                     [&](BrowserAgentResponse response) {
                                         agent.answers.push_back(response);
                                         completion(std::move(response));
                                     });
            }
        }
        // The service's clock follows the wall's until the client has its answer.
        const auto started = std::chrono::steady_clock::now();
        double moved = 0;
        while (reply.wait_for(10ms) != std::future_status::ready) {
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (now > moved && c.expected) {
                agent.advance(now - moved);
                moved = now;
            }
        }
        const BrowserAgentResponse response = decodeResponse(reply.get());
        EXPECT_FALSE(response.ok);
        EXPECT_EQ(response.id, "w");
        const Error listenerTimeout{"timeout", "Agent request timed out."};
        ASSERT_TRUE(response.error);
        EXPECT_EQ(Error(response.error->code, response.error->message),
                  c.expected.value_or(listenerTimeout));
        if (c.expected) {
            EXPECT_EQ(agent.answers.size(), 1u);
        }
    }
    server.stop();
}

} // namespace
} // namespace tavrin
