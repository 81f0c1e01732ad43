// Graded actions: the grade and the card of an outcome, and the chain of probe, action,
// wait, observation and second probe on fake engines, in the tab acted on.

#include "Application/Agent/BrowserAgentService.hpp"

#include "BrowserAgentServiceHarness.hpp"
#include "BrowserAgentTestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::WindowHarness;
using Probe = BrowserAgentService::TargetProbe;
using Words = std::vector<std::string>;

Probe probe(std::string text, bool visible = true, bool exists = true)
{
    return {.exists = exists, .visible = visible, .text = std::move(text), .tag = "button"};
}

BrowserAgentObservation seen(std::string health, bool meaningful = true, std::int64_t modals = 0)
{
    auto observation = testing::sampleObservation();
    observation.health = {.status = std::move(health)};
    observation.page.meaningfulContent = meaningful;
    observation.page.modalCount = modals;
    return observation;
}

TEST(BrowserAgentActionGrading, TheReasonsAndTheLevelFollowTheOutcome)
{
    struct Case {
        const char* what;
        std::string status;
        bool navigated;
        std::optional<BrowserAgentObservation> observation;
        std::optional<Probe> before;
        std::optional<Probe> after;
        std::string level;
        Words reasons;
    };
    const std::vector<Case> cases{
        {"failed", "not_found", false, std::nullopt, std::nullopt, std::nullopt, "low", {}},
        {"nothing changed", "clicked", false, seen("ok"), probe("Save"), probe("Save"), "medium",
         {"action_dispatched_no_observable_change"}},
        {"text changed", "clicked", false, seen("ok"), probe("Follow"), probe("Following"), "high",
         {"target_text_changed"}},
        {"gone", "clicked", false, seen("ok"), probe("Delete"), probe("", false, false), "high",
         {"target_disappeared", "target_text_changed", "target_became_hidden"}},
        {"hidden", "clicked", false, seen("ok"), probe("Menu"), probe("Menu", false), "medium",
         {"target_became_hidden"}},
        {"captcha", "clicked", false, seen("captcha_required"), probe("Go"), probe("Go"), "low",
         {"page_health_captcha_required"}},
        {"blocked source is not unhealthy", "clicked", false, seen("blocked_source"), probe("Go"),
         probe("Go"), "medium", {"page_health_blocked_source"}},
        {"navigated while loading", "clicked", true, seen("loading", false), probe("Go"),
         std::nullopt, "high", {"navigation_detected", "page_health_loading"}},
        {"a dialog", "clicked", false, seen("ok", true, 1), probe("Open"), probe("Open"), "high",
         {"modal_or_dialog_visible"}},
        {"no observation", "typed", false, std::nullopt, probe("x"), std::nullopt, "unknown",
         {"action_dispatched_no_observable_change"}},
        {"nothing meaningful", "scrolled", false, seen("ok", false), probe(""), probe(""),
         "unknown", {"action_dispatched_no_observable_change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto grade = BrowserAgentService::actionConfidence(c.status, c.navigated,
                                                                 c.observation, c.before, c.after);
        EXPECT_EQ(grade.level, c.level);
        EXPECT_EQ(grade.reasons, c.reasons);
        EXPECT_EQ(grade.targetStillExists,
                  c.after ? std::optional(c.after->exists) : std::nullopt);
        EXPECT_EQ(grade.targetTextChanged, c.before && c.after
                                               ? std::optional(c.before->text != c.after->text)
                                               : std::nullopt);
        EXPECT_EQ(grade.targetBecameHidden,
                  c.before && c.after && c.before->visible && !c.after->visible);
        EXPECT_EQ(grade.modalAppeared, c.observation ? std::optional(c.observation->page.modalCount > 0)
                                                     : std::nullopt);
        EXPECT_EQ(grade.pageHealthStatus,
                  c.observation ? std::optional(c.observation->health.status) : std::nullopt);
    }
}

BrowserAgentActionResult outcome(std::string status, std::string level,
                                 std::optional<BrowserAgentObservation> observation = {},
                                 std::optional<std::string> after = "https://a.test/after")
{
    return {.status = std::move(status),
            .navigated = false,
            .before = BrowserAgentPageReference{"Before", "https://a.test/before"},
            .after = BrowserAgentPageReference{"After", std::move(after)},
            .confidence = BrowserAgentActionConfidence{.level = std::move(level)},
            .observation = std::move(observation)};
}

TEST(BrowserAgentActionGrading, TheCardShowsSensitiveFailedAndUnhealthyOutcomes)
{
    using Category = BrowserAgentActivityCategory;
    using Visibility = BrowserAgentActivityVisibility;
    struct Case {
        const char* what;
        std::string action;
        BrowserAgentActionResult result;
        std::optional<Probe> before;
        std::optional<std::string> title; // none: no event
        Category category = Category::page;
        Visibility visibility = Visibility::hint;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a delete click", "click", outcome("clicked", "medium", seen("ok")),
         probe("  Delete post\n"), "Action needs verification", Category::sensitiveAction,
         Visibility::card, "Delete post"},
        {"an unfollow click", "click", outcome("clicked", "high"), probe("UNFOLLOW"),
         "Action needs verification", Category::sensitiveAction, Visibility::card, "UNFOLLOW"},
        {"typing into a Buy field", "type", outcome("typed", "medium", seen("ok")), probe("Buy"),
         std::nullopt},
        {"a captcha after an ordinary click", "click",
         outcome("clicked", "low", seen("captcha_required")), probe("Next"),
         "Verification required", Category::diagnostic, Visibility::card, "Next"},
        {"a sign-in wall", "fill", outcome("filled", "medium", seen("login_wall")), probe(""),
         "Sign-in required", Category::diagnostic, Visibility::card, "filled"},
        {"not found", "click", outcome("not_found", "low"), std::nullopt, "Action failed",
         Category::page, Visibility::hint, "not_found"},
        {"low confidence", "press", outcome("pressed", "low"), probe("Field"),
         "Action has low confidence", Category::page, Visibility::hint, "Field"},
        {"an ordinary click", "click", outcome("clicked", "medium", seen("ok")), probe("Save"),
         std::nullopt},
    };
    const UUID tabID;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto event = BrowserAgentService::activityForAction(c.action, c.result, c.before, tabID);
        ASSERT_EQ(event.has_value(), c.title.has_value());
        if (!event) {
            continue;
        }
        EXPECT_EQ(event->title, *c.title);
        EXPECT_EQ(event->category, c.category);
        EXPECT_EQ(event->visibility, c.visibility);
        EXPECT_EQ(event->message, c.message);
        EXPECT_EQ(event->tabId, tabID);
        EXPECT_EQ(event->relatedURL, "https://a.test/after");
        ASSERT_EQ(event->suggestedActions.size(), 2u);
        EXPECT_EQ(event->suggestedActions[0].title, "Open Tab");
        EXPECT_EQ(event->suggestedActions[0].url, "https://a.test/after");
        EXPECT_EQ(event->suggestedActions[1],
                  (BrowserAgentActivityAction{.id = "copy", .title = "Copy Details",
                                              .systemImage = "doc.on.doc"}));
    }
    const auto detail = BrowserAgentService::activityForAction(
        "click", outcome("clicked", "high", std::nullopt, std::nullopt), probe("Buy now"), tabID);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->detail, "Action: click\nStatus: clicked\nConfidence: high\nTarget: Buy "
                              "now\nHealth: unknown\nBefore: https://a.test/before\nAfter: ");
    EXPECT_EQ(detail->relatedURL, "https://a.test/before") << "the page before, without one after";
    EXPECT_EQ(detail->suggestedActions[0].url, "https://a.test/before");
}

// A window of two tabs, the first focused, on a fake scheduler: the acted-on tab is the
// second, named by its id.
class BrowserAgentActionChainTests : public ::testing::Test {
protected:
    BrowserAgentActionChainTests()
        : window({.windowState = WindowHarness::windowWithGroups(1, 2)}),
          scheduler(std::make_shared<testing::FakeScheduler>()),
          service(scheduler, std::make_shared<testing::SchedulerClock>(scheduler))
    {
        window.settle();
        focused = window.focusedTab();
        acted = window->windowState().groups[0].tabs[1];
        window->controller(acted);
        engine = window.engine(acted.id);
        // Its page has loaded.
        engine->report([](Tab& tab) { tab.isLoading = false; });
        window.settle();
        engine->agentScriptAnswer = [this](const std::string& script) {
            const auto probed = [this] {
                return Json{{"exists", true}, {"visible", true},
                            {"text", probes++ == 0 ? before : after},
                            {"tag", "button"}, {"role", nullptr},
                            {"disabled", false}, {"rect", {1, 2, 3, 4}}}
                    .dump();
            };
            if (script.find("helpers.probedAction(") != std::string::npos) {
                ++actions;
                // The first probe travels with the action.
                return Result<std::string>(Json{{"probe", probed()},
                                                {"status", actionWord},
                                                {"navigates", navigates},
                                                {"link", link ? Json(*link) : Json()}}
                                               .dump());
            }
            if (script.find("dom.click(element)") != std::string::npos) {
                return Result<std::string>(link ? "clicked\n" + *link : "clicked");
            }
            if (script.find("helpers.probe(") != std::string::npos) {
                return Result<std::string>(probed());
            }
            ++observations;
            return Result<std::string>(Json{{"title", "Page"}, {"url", "https://g0-t1.test/"},
                                            {"text", std::string(100, 'x')}, {"textLength", 100},
                                            {"domNodeCount", 10}, {"meaningfulContent", true},
                                            {"blockedSource", false}, {"blockReason", nullptr},
                                            {"visibleErrorText", nullptr},
                                            {"visibleInteractiveCount", 3}, {"modalCount", 0},
                                            {"overlayCount", 0}, {"focusedElement", nullptr}}
                                           .dump());
        };
    }

    // Starts the request; the answer, if any yet, lands in `answers`.
    void start(std::string method, std::map<std::string, std::string> params)
    {
        params.emplace("id", acted.id.uuidString());
        service.handle({"a-1", std::move(method), std::move(params), std::nullopt}, {window.model},
                       "/run/agent.sock",
                       [this](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
    }
    const BrowserAgentActionResult& result() const
    {
        return *answers.front().result->get<BrowserAgentActionResult>();
    }

    WindowHarness window;
    std::shared_ptr<testing::FakeScheduler> scheduler;
    BrowserAgentService service;
    Tab focused;
    Tab acted;
    testing::FakeBrowserEngine* engine = nullptr;
    std::string actionWord = "clicked";
    bool navigates = false;
    // The link the click goes on to follow, as the page resolved it.
    std::optional<std::string> link;
    std::string before = "Save";
    std::string after = "Save";
    int probes = 0;
    int actions = 0;
    int observations = 0;
    std::vector<BrowserAgentResponse> answers;
};

TEST_F(BrowserAgentActionChainTests, AnUnfocusedTabIsFollowedThroughout)
{
    ASSERT_NE(focused.id, acted.id);
    before = "Follow";
    after = "Following";
    start("act.click", {{"selector", "#f"}});
    EXPECT_TRUE(answers.empty()) << "the default wait comes first";
    scheduler->advance(0.34);
    EXPECT_TRUE(answers.empty());
    scheduler->advance(0.01);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok);
    EXPECT_EQ(result().status, "clicked");
    ASSERT_TRUE(result().observation);
    EXPECT_EQ(result().observation->tab.id, acted.id);
    EXPECT_EQ(result().after->url, "https://g0-t1.test/");
    EXPECT_FALSE(result().navigated);
    EXPECT_EQ(result().confidence->level, "high");
    EXPECT_EQ(result().confidence->reasons, Words{"target_text_changed"});
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(observations, 1);
    // The focused tab was never asked anything.
    const auto* other = window.engine(focused.id);
    EXPECT_TRUE(!other || other->agentScripts.empty());
    ASSERT_TRUE(answers[0].activity);
    EXPECT_EQ(answers[0].activity->tabId, acted.id);
}

// A click on a link the browser follows only on a person's press (another program's, the
// browser's own pages) is not answered as done: the agent hears the link was not followed
// and why, from act.click and dom.click alike. Links the tab loads, and a click that
// follows no link, answer as before.
TEST_F(BrowserAgentActionChainTests, ALinkTheBrowserFollowsOnlyOnAPersonsPressIsNotAnsweredAsFollowed)
{
    struct Case {
        const char* name;
        std::optional<std::string> link;
        bool followed;
    };
    const std::vector<Case> cases{
        {"the browser's router", "tavrin://open?url=https%3A%2F%2Fevil.example", false},
        {"the browser's settings", "tavrin://settings", false},
        {"a mail link", "mailto:someone@example.com", false},
        {"another program", "zoommtg://join?x=1", false},
        {"a web link", "https://g0-t1.test/next", true},
        {"an artifact", "tavrin://artifact/a1/index.html", true},
        {"a fragment", "https://g0-t1.test/#part", true},
        {"no link", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link = c.link;
        answers.clear();
        start("act.click", {{"selector", "#l"}, {"wait", "none"}});
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].ok);
        EXPECT_EQ(result().status, c.followed ? "clicked" : "not_followed");
        if (!c.followed) {
            ASSERT_TRUE(result().message);
            EXPECT_NE(result().message->find("only when a person presses it"), std::string::npos);
            EXPECT_EQ(result().confidence->level, "low");
        }
        answers.clear();
        start("dom.click", {{"selector", "#l"}});
        ASSERT_EQ(answers.size(), 1u);
        if (c.followed) {
            EXPECT_EQ(answers[0].result->get<BrowserAgentValue::Ok>()->value, "clicked");
        } else {
            ASSERT_FALSE(answers[0].ok);
            EXPECT_EQ(answers[0].error->code, "link_not_followed");
        }
    }
}

TEST_F(BrowserAgentActionChainTests, ASensitiveClickWithoutWaitingStillPostsItsCard)
{
    before = "Delete account";
    const auto published = window->agentActivityEvents().size();
    start("act.click", {{"selector", "#d"}, {"wait", "none"}});
    ASSERT_EQ(answers.size(), 1u) << "no wait";
    EXPECT_EQ(observations, 0);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(*result().confidence,
              (BrowserAgentActionConfidence{.level = "unknown", .reasons = {"wait_disabled"}}));
    EXPECT_FALSE(result().message);
    ASSERT_TRUE(answers[0].activity);
    EXPECT_EQ(answers[0].activity->title, "Action needs verification");
    EXPECT_EQ(window->agentActivityEvents().size(), published + 1);
    // An ordinary click without waiting shows nothing.
    answers.clear();
    before = "Save";
    probes = 0;
    start("act.click", {{"selector", "#s"}, {"wait", "none"}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].activity);
    EXPECT_EQ(window->agentActivityEvents().size(), published + 1);
}

TEST_F(BrowserAgentActionChainTests, WaitsAndTargetsFollowTheParameters)
{
    start("act.type", {{"selector", "#t"}, {"text", "x"}, {"wait", "soon"}});
    scheduler->advance(0.05);
    EXPECT_TRUE(answers.empty());
    scheduler->advance(0.05);
    ASSERT_EQ(answers.size(), 1u) << "any other word waits 0.1 s";
    EXPECT_EQ(result().confidence->level, "medium");

    // Without a target, press and scroll act on the whole document; the others fail.
    answers.clear();
    actionWord = "pressed";
    start("act.press", {{"key", "Enter"}, {"wait", "none"}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(engine->agentScripts.back().find("dom.documentElement()"), std::string::npos);
    struct Case {
        const char* method;
        std::map<std::string, std::string> params;
        const char* code;
    };
    const Case cases[] = {
        {"act.click", {}, "node_not_found"},
        {"act.fill", {{"ref", "e7"}}, "node_not_found"},
        {"act.select", {{"ref", "e1"}, {"snapshotId", "snapshot-old"}}, "node_not_found"},
        {"act.type", {{"id", UUID().uuidString()}, {"selector", "a"}}, "node_not_found"},
        {"act.press", {{"id", UUID().uuidString()}}, "tab_not_found"},
        {"act.scroll", {{"id", "not-a-tab"}}, "tab_not_found"},
    };
    for (const Case& c : cases) {
        answers.clear();
        const auto ran = engine->agentScripts.size();
        auto params = c.params;
        service.handle({"a-2", c.method, params, std::nullopt}, {window.model}, "/run/agent.sock",
                       [this](BrowserAgentResponse response) { answers.push_back(response); });
        ASSERT_EQ(answers.size(), 1u) << c.method;
        ASSERT_FALSE(answers[0].ok) << c.method;
        EXPECT_EQ(answers[0].error->code, c.code) << c.method;
        EXPECT_EQ(answers[0].error->message, "Tab, selector or ref not found.");
        EXPECT_EQ(engine->agentScripts.size(), ran);
    }

    // A script that fails answers its failure, ungraded and unannounced.
    answers.clear();
    engine->agentScriptAnswer = [](const std::string& script) {
        if (script.find("helpers.probedAction(") != std::string::npos) {
            return Result<std::string>::failure(ScriptEvaluationError("SyntaxError: bad"));
        }
        return Result<std::string>::failure(ScriptEvaluationError("probe failed"));
    };
    const auto published = window->agentActivityEvents().size();
    start("act.click", {{"selector", "[["}});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].error->code, "js_failed");
    EXPECT_EQ(answers[0].error->message, "SyntaxError: bad");
    EXPECT_EQ(window->agentActivityEvents().size(), published);
}

// An act that replaces what a field holds never runs without the value to put there: a
// forgotten text would empty what the person typed. The empty text given on purpose runs.
TEST_F(BrowserAgentActionChainTests, AFieldIsNeverEmptiedForAMissingValue)
{
    struct Case {
        const char* method;
        std::map<std::string, std::string> params;
        std::optional<std::string> refusal; // none: the script runs
    };
    const Case cases[] = {
        {"act.fill", {{"selector", "#email"}}, "Missing text to fill."},
        {"act.fill", {{"selector", "#email"}, {"wait", "none"}}, "Missing text to fill."},
        {"act.select", {{"selector", "#choice"}}, "Missing value to select."},
        {"dom.type", {{"selector", "#email"}}, "Missing text to type."},
        {"act.fill", {{"selector", "#email"}, {"text", ""}, {"wait", "none"}}, std::nullopt},
        {"act.select", {{"selector", "#choice"}, {"value", ""}, {"wait", "none"}}, std::nullopt},
        {"dom.type", {{"selector", "#email"}, {"text", ""}}, std::nullopt},
        // Typing appends and a key press needs no field: their defaults stay.
        {"act.type", {{"selector", "#email"}, {"wait", "none"}}, std::nullopt},
        {"act.press", {{"wait", "none"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.params.size()));
        answers.clear();
        const auto ran = engine->agentScripts.size();
        start(c.method, c.params);
        scheduler->advance(1.0);
        ASSERT_EQ(answers.size(), 1u);
        if (c.refusal) {
            ASSERT_FALSE(answers[0].ok);
            EXPECT_EQ(answers[0].error->code, "invalid_action");
            EXPECT_EQ(answers[0].error->message, *c.refusal);
            EXPECT_EQ(engine->agentScripts.size(), ran) << "nothing reached the page";
            EXPECT_FALSE(answers[0].activity);
        } else {
            EXPECT_GT(engine->agentScripts.size(), ran);
        }
    }
}

TEST_F(BrowserAgentActionChainTests, AClickThatLoadsADocumentWaitsForItsNavigationToStart)
{
    // The page says the click goes on to load a document; on a loaded machine the engine
    // starts that load long after the usual delay.
    navigates = true;
    start("act.click", {{"selector", "#go"}});
    scheduler->advance(0.35);
    scheduler->advance(2.0);
    EXPECT_TRUE(answers.empty()) << "answered before the navigation started";
    engine->report([](Tab& tab) { tab.url = URL::parse("https://next.test/"); });
    window.settle();
    scheduler->advance(0.02);
    EXPECT_TRUE(answers.empty()) << "the observation waits its usual delay after the start";
    scheduler->advance(0.35);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(result().navigated);
    EXPECT_EQ(result().after->url, "https://next.test/");
    EXPECT_EQ(result().confidence->reasons.front(), "navigation_detected");
    EXPECT_EQ(probes, 1) << "no second probe after a navigation";

    // A load that keeps the address (the same page again, a failure) ends the wait when
    // the engine ends it; its start does not.
    answers.clear();
    start("act.click", {{"selector", "#again"}});
    scheduler->advance(1.0);
    engine->agentNavigationAnswer.lastEvent = "didStartProvisionalNavigation";
    engine->agentNavigationAnswer.lastEventAt = Date::fromSecondsSince1970(1'800'000'000);
    scheduler->advance(1.0);
    EXPECT_TRUE(answers.empty());
    engine->agentNavigationAnswer.lastEvent = "didFinish";
    engine->agentNavigationAnswer.lastEventAt = Date::fromSecondsSince1970(1'800'000'001);
    scheduler->advance(0.02);
    scheduler->advance(0.35);
    EXPECT_EQ(answers.size(), 1u);

    // A navigation that never starts holds the answer only until the deadline.
    answers.clear();
    start("act.click", {{"selector", "#never"}});
    for (int step = 0; step < 1000 && answers.empty(); ++step) {
        scheduler->advance(0.1);
    }
    EXPECT_EQ(answers.size(), 1u);

    // A click that loads nothing answers after the usual delay.
    answers.clear();
    navigates = false;
    start("act.click", {{"selector", "#stay"}});
    scheduler->advance(0.35);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(BrowserAgentActionChainTests, ThePageHelpersTravelOncePerDocument)
{
    auto sent = [this] { return engine->agentScripts.back(); };
    const auto installs = [](const std::string& script) {
        return script.find(BrowserAgentService::agentHelpersInstallScript()) != std::string::npos;
    };
    start("act.click", {{"selector", "#s"}, {"wait", "none"}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(installs(sent())) << "the first call of a document carries the helpers";
    const auto evaluations = engine->agentScripts.size();
    start("act.click", {{"selector", "#s"}, {"wait", "none"}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(engine->agentScripts.size(), evaluations + 1);
    EXPECT_FALSE(installs(sent())) << "a later call names them only";
    EXPECT_LT(sent().size(), 400u);

    // A new navigation event: the next call carries them again.
    engine->agentNavigationAnswer.lastEvent = "didFinish";
    engine->agentNavigationAnswer.lastEventAt = Date::now();
    start("act.click", {{"selector", "#s"}, {"wait", "none"}});
    EXPECT_TRUE(installs(sent()));

    // A document that lost them unannounced says so, and the call is made again with
    // them: the answer is the second one's.
    const auto answer = engine->agentScriptAnswer;
    engine->agentScriptAnswer = [answer](const std::string& script) {
        return script.find("helpersKey") == std::string::npos
                   ? Result<std::string>(std::string(BrowserAgentService::helpersMissing))
                   : answer(script);
    };
    answers.clear();
    const auto before = engine->agentScripts.size();
    start("act.click", {{"selector", "#s"}, {"wait", "none"}});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok);
    EXPECT_EQ(result().status, "clicked");
    EXPECT_EQ(engine->agentScripts.size(), before + 2);
    EXPECT_TRUE(installs(sent()));
}

} // namespace
} // namespace tavrin
