// Page observation: decoding the probe, classifying a page's health, and telling the user
// when a page needs attention, on a real window model over fake engines.

#include "Application/Agent/BrowserAgentService.hpp"

#include "Application/Agent/BrowserAgentServiceHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

using Probe = BrowserAgentService::PageProbe;

Probe probeWith(bool meaningful, std::optional<std::string> blockReason = std::nullopt)
{
    Probe probe;
    probe.meaningfulContent = meaningful;
    probe.blockedSource = blockReason.has_value();
    if (blockReason && *blockReason != "(none)") {
        probe.blockReason = blockReason;
    }
    probe.visibleErrorText = blockReason ? std::optional<std::string>("visible error") : std::nullopt;
    return probe;
}

TEST(BrowserAgentPageHealth, TheFirstRuleThatAppliesDecides)
{
    BrowserAgentNavigationState finished{.phase = "finished"};
    BrowserAgentNavigationState crashed{.phase = "finished", .crashed = true};
    BrowserAgentNavigationState failed{.phase = "failed", .lastErrorMessage = "Could not connect"};
    Tab loaded = Tab::fresh(URL::parse("https://a.test/"));
    Tab loading = loaded;
    loading.isLoading = true;
    struct Case {
        std::string name;
        Probe probe;
        BrowserAgentNavigationState navigation;
        Tab tab;
        BrowserAgentPageHealth expected;
        std::vector<std::string> nextActions;
    };
    const std::vector<Case> cases{
        {"crash beats a phrase", probeWith(true, "captcha"), crashed, loaded,
         {"page_crashed", "web_content_process_terminated", std::nullopt},
         {"reload_once", "inspect_errors", "report_if_repeated"}},
        {"failure beats loading", probeWith(true, "captcha"), failed, loading,
         {"navigation_failed", "Could not connect", "visible error"},
         {"reload_once", "inspect_errors", "report_if_repeated"}},
        {"loading beats a phrase", probeWith(true, "captcha"), finished, loading,
         {"loading", std::nullopt, std::nullopt}, {"continue"}},
        {"captcha", probeWith(true, "captcha"), finished, loaded,
         {"captcha_required", "captcha", "visible error"},
         {"request_user_intervention", "pause_this_source", "try_alternate_source_for_research"}},
        {"human verification", probeWith(false, "human_verification"), finished, loaded,
         {"captcha_required", "human_verification", "visible error"},
         {"request_user_intervention", "pause_this_source", "try_alternate_source_for_research"}},
        {"unusual traffic", probeWith(true, "unusual_traffic"), finished, loaded,
         {"captcha_required", "unusual_traffic", "visible error"},
         {"request_user_intervention", "pause_this_source", "try_alternate_source_for_research"}},
        {"rate limited", probeWith(true, "rate_limited"), finished, loaded,
         {"rate_limited", "rate_limited", "visible error"},
         {"pause_site_actions", "wait_before_retrying", "try_alternate_source_for_research",
          "do_not_rapid_retry"}},
        {"blocked", probeWith(true, "blocked"), finished, loaded,
         {"blocked_source", "blocked", "visible error"}, {"continue"}},
        {"blocked without a reason", probeWith(true, "(none)"), finished, loaded,
         {"blocked_source", "blocked_source", "visible error"}, {"continue"}},
        {"login wall", probeWith(true, "login_wall"), finished, loaded,
         {"login_wall", "login_wall", "visible error"},
         {"ask_user_to_sign_in_or_use_another_source"}},
        {"internal error", probeWith(true, "x_internal_error"), finished, loaded,
         {"site_error", "x_internal_error", "visible error"},
         {"reload_once", "inspect_errors", "try_alternate_source_or_report_failure"}},
        {"site error", probeWith(true, "site_error"), finished, loaded,
         {"site_error", "site_error", "visible error"},
         {"reload_once", "inspect_errors", "try_alternate_source_or_report_failure"}},
        {"meaningful", probeWith(true), finished, loaded, {"ok", std::nullopt, std::nullopt},
         {"continue"}},
        {"nothing to read", probeWith(false), finished, loaded,
         {"blank", "no_meaningful_content", std::nullopt},
         {"wait_meaningful", "reload_once", "inspect_errors"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto health = BrowserAgentService::health(c.probe, c.tab, c.navigation);
        EXPECT_EQ(health, c.expected);
        EXPECT_EQ(BrowserAgentService::suggestedNextActions(health), c.nextActions);
    }
}

TEST(BrowserAgentPageHealth, ActivityTitlesFollowTheStatus)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"captcha_required", "Verification required"}, {"rate_limited", "Site rate limit detected"},
        {"login_wall", "Sign-in required"},            {"site_error", "Site error detected"},
        {"blank", "Page looks empty"},                 {"navigation_failed", "Navigation failed"},
        {"page_crashed", "Page crashed"},              {"blocked_source", "Page needs attention"},
    };
    for (const auto& [status, title] : cases) {
        EXPECT_EQ(BrowserAgentService::activityTitle(status), title) << status;
    }
}

TEST(BrowserAgentPageProbe, DecodesTheScriptOrFallsBackToTheRawText)
{
    const ProbeJSON page;
    const Probe decoded = BrowserAgentService::pageProbe(
        page.blocked("login_wall").with("focusedElement", "INPUT:q").dump());
    EXPECT_EQ(decoded.title, "Example");
    EXPECT_EQ(decoded.url, "https://example.test/");
    EXPECT_EQ(decoded.blockReason, "login_wall");
    EXPECT_EQ(decoded.visibleErrorText, "Blocked: login_wall");
    EXPECT_EQ(decoded.focusedElement, "INPUT:q");
    EXPECT_EQ(decoded.visibleInteractiveCount, 3);
    EXPECT_EQ(BrowserAgentService::pageProbe(page.with("url", nullptr).dump()).url, std::nullopt);

    const std::string forty(40, 'x');
    struct Case {
        std::string name;
        std::string result;
        bool meaningful;
        std::int64_t textLength;
    };
    const std::vector<Case> cases{
        {"41 characters", "  " + forty + "y\n", true, 44},
        {"40 characters", "\n " + forty + " \t", false, 44},
        {"40 characters of four bytes", std::string(40, ' ') + [] {
             std::string text;
             for (int i = 0; i < 40; ++i) {
                 text += "\U0001F600";
             }
             return text;
         }(), false, 80},
        {"not JSON", "<html>", false, 6},
        {"a key missing", page.object.size() ? [&] {
             Json object = page.object;
             object.erase("modalCount");
             return object.dump();
         }() : "", true, 0},
        {"a wrong type", page.with("textLength", "9").dump(), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe fallback = BrowserAgentService::pageProbe(c.result);
        EXPECT_EQ(fallback.text, c.result);
        EXPECT_EQ(fallback.title, "");
        EXPECT_EQ(fallback.url, std::nullopt);
        EXPECT_FALSE(fallback.blockedSource);
        EXPECT_EQ(fallback.domNodeCount, 0);
        if (c.textLength > 0) {
            EXPECT_EQ(fallback.textLength, c.textLength);
            EXPECT_EQ(fallback.meaningfulContent, c.meaningful);
        } else {
            // A long JSON text is over 40 characters: meaningful, never "blank".
            EXPECT_TRUE(fallback.meaningfulContent);
        }
    }
}

class BrowserAgentObservePage : public ::testing::Test {
protected:
    BrowserAgentObservePage()
        : agent({.windowState = WindowHarness::windowWithGroups(1, 2)}),
          tab(agent.window.focusedTab())
    {
    }

    BrowserAgentResponse observe(const std::optional<std::string>& id = std::nullopt)
    {
        return agent.answer(agentRequest(
            "page.observe", id ? std::map<std::string, std::string>{{"id", *id}}
                               : std::map<std::string, std::string>{}));
    }

    BrowserAgentServiceHarness agent;
    Tab tab;
};

TEST_F(BrowserAgentObservePage, JoinsTheProbeWithTheTabAndItsNavigation)
{
    FakeBrowserEngine& engine = agent.showPage(tab, ProbeJSON().with("modalCount", 2));
    engine.agentNavigationAnswer = {.phase = "finished", .lastEvent = "didFinish"};
    const auto response = observe();
    const auto* observation = observationOf(response);
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(response.id, "q-1");
    EXPECT_EQ(engine.agentScripts.back(), BrowserAgentService::pageProbeScript());
    EXPECT_EQ(observation->tab.id, tab.id);
    EXPECT_EQ(observation->tab.url, "https://g0-t0.test/");
    EXPECT_TRUE(observation->tab.isActive);
    EXPECT_EQ(observation->navigation.lastEvent, "didFinish");
    EXPECT_EQ(observation->health.status, "ok");
    EXPECT_EQ(observation->page.modalCount, 2);
    EXPECT_EQ(observation->page.title, "Example");
    EXPECT_EQ(observation->suggestedNextActions, std::vector<std::string>{"continue"});
    EXPECT_FALSE(observation->requiresUserIntervention);
    EXPECT_FALSE(response.activity.has_value());
    EXPECT_TRUE(agent.window->agentActivityEvents().empty());
}

TEST_F(BrowserAgentObservePage, FailuresAnswerWithTheirCode)
{
    agent.showPage(tab, std::nullopt);
    EXPECT_EQ(errorOf(observe()).first, "js_failed");
    const std::pair<std::string, std::string> notFound{"tab_not_found", "Tab not found."};
    EXPECT_EQ(errorOf(observe(UUID().uuidString())), notFound);
    EXPECT_EQ(errorOf(observe("nonsense")).first, "tab_not_found");
    BrowserAgentService service(agent.window.scheduler, agent.clock);
    std::vector<BrowserAgentResponse> answers;
    service.handle(agentRequest("page.observe"), {}, "",
                   [&](BrowserAgentResponse response) { answers.push_back(response); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(errorOf(answers.front()).first, "tab_not_found");
}

TEST_F(BrowserAgentObservePage, AWindowGoneWhileTheScriptRanIsNoLongerAvailable)
{
    std::vector<Completion<std::string>> pending;
    std::vector<BrowserAgentObservationResponse> outcomes;
    {
        WindowHarness other({.windowState = WindowHarness::windowWithGroups(1, 1),
                             .tabRegistry = agent.window.registry});
        const Tab otherTab = other.focusedTab();
        other->controller(otherTab);
        FakeBrowserEngine& engine = *other.engine(otherTab.id);
        engine.agentScriptsAnswerLater = true;
        agent.service.observePage(agentRequest("page.observe", {{"id", otherTab.id.uuidString()}}),
                                  {other.model},
                                  [&](BrowserAgentObservationResponse r) { outcomes.push_back(r); });
        EXPECT_TRUE(outcomes.empty());
        pending.swap(engine.pendingAgentScripts);
    }
    ASSERT_EQ(pending.size(), 1u);
    pending.front()(Result<std::string>(ProbeJSON().dump()));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes.front().ok);
    EXPECT_EQ(outcomes.front().code, "window_not_found");
    EXPECT_EQ(outcomes.front().message, "Window is no longer available.");
    EXPECT_EQ(outcomes.front().id, "q-1");
}

TEST_F(BrowserAgentObservePage, AVerificationWallRaisesThePromptAndAnInterventionEvent)
{
    agent.showPage(tab, ProbeJSON().blocked("captcha"));
    const auto response = observe(tab.id.uuidString());
    const auto* observation = observationOf(response);
    ASSERT_NE(observation, nullptr);
    EXPECT_TRUE(observation->requiresUserIntervention);

    const auto prompt = agent.window->currentCaptchaInterventionPrompt();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->tabID, tab.id);
    EXPECT_EQ(prompt->url, URL::parse("https://g0-t0.test/"));
    EXPECT_EQ(prompt->reason, "captcha");
    const std::string diagnostic = "Tavrin detected a page state that needs attention.\nTab: " +
                                   tab.title +
                                   "\nURL: https://g0-t0.test/\nHealth: captcha_required"
                                   "\nReason: captcha\nVisible error: Blocked: captcha";
    EXPECT_EQ(prompt->diagnostic, diagnostic);

    const auto& events = agent.window->agentActivityEvents();
    ASSERT_EQ(events.size(), 1u);
    const BrowserAgentActivityEvent& event = events.front();
    EXPECT_EQ(event.category, BrowserAgentActivityCategory::intervention);
    EXPECT_EQ(event.visibility, BrowserAgentActivityVisibility::requiresUser);
    EXPECT_EQ(event.title, "Verification required");
    EXPECT_EQ(event.message, tab.title);
    EXPECT_EQ(event.tabId, tab.id);
    EXPECT_EQ(event.relatedURL, "https://g0-t0.test/");
    EXPECT_EQ(event.detail, diagnostic);
    EXPECT_EQ(event.createdAt, agent.clock->now());
    const std::vector<BrowserAgentActivityAction> actions{
        {.id = "open", .title = "Open Tab", .systemImage = "arrow.up.forward.square",
         .url = "https://g0-t0.test/"},
        {.id = "copy", .title = "Copy Diagnostic", .systemImage = "doc.on.doc"},
    };
    EXPECT_EQ(event.suggestedActions, actions);
}

TEST_F(BrowserAgentObservePage, OtherPagesThatNeedAttentionPostACardOnly)
{
    struct Case {
        ProbeJSON page;
        std::string title;
    };
    const std::vector<Case> cases{
        {ProbeJSON().blocked("login_wall"), "Sign-in required"},
        {ProbeJSON().blocked("rate_limited"), "Site rate limit detected"},
        {ProbeJSON().blocked("blocked"), "Page needs attention"},
        {ProbeJSON().blank(), "Page looks empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        agent.showPage(tab, c.page);
        ASSERT_NE(observationOf(observe()), nullptr);
        ASSERT_FALSE(agent.window->agentActivityEvents().empty());
        const auto& event = agent.window->agentActivityEvents().front();
        EXPECT_EQ(event.title, c.title);
        EXPECT_EQ(event.category, BrowserAgentActivityCategory::diagnostic);
        EXPECT_EQ(event.visibility, BrowserAgentActivityVisibility::card);
        EXPECT_FALSE(agent.window->currentCaptchaInterventionPrompt().has_value());
    }
    EXPECT_EQ(agent.window->agentActivityEvents().size(), cases.size());
}

TEST(BrowserAgentObservePageWithoutAddress, SaysUnknownAndPassesNoAddress)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(1, 1);
    state.groups[0].tabs[0].url.reset();
    BrowserAgentServiceHarness agent({.windowState = state});
    const Tab tab = agent.window.focusedTab();
    agent.showPage(tab, ProbeJSON().blocked("captcha").with("visibleErrorText", nullptr));
    ASSERT_NE(observationOf(agent.answer(agentRequest("page.observe"))), nullptr);
    const auto prompt = agent.window->currentCaptchaInterventionPrompt();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->url, std::nullopt);
    EXPECT_NE(prompt->diagnostic.find("\nURL: unknown\n"), std::string::npos);
    EXPECT_TRUE(prompt->diagnostic.ends_with("\nVisible error: "));
}

TEST_F(BrowserAgentObservePage, OneEventPerTabAddressAndStatusUntilOneChanges)
{
    agent.showPage(tab, ProbeJSON().blank());
    for (int i = 0; i < 3; ++i) {
        observe();
    }
    EXPECT_EQ(agent.eventCount("Page looks empty"), 1u);

    // Another status, then the first again: each is news.
    agent.showPage(tab, ProbeJSON().blocked("rate_limited"));
    observe();
    observe();
    agent.showPage(tab, ProbeJSON().blank());
    observe();
    EXPECT_EQ(agent.eventCount("Site rate limit detected"), 1u);
    EXPECT_EQ(agent.eventCount("Page looks empty"), 2u);

    // A healthy page in between makes the next empty page news again.
    agent.showPage(tab, ProbeJSON());
    observe();
    agent.showPage(tab, ProbeJSON().blank());
    observe();
    EXPECT_EQ(agent.eventCount("Page looks empty"), 3u);

    // Another tab is its own story.
    const Tab other = agent.window->windowState().groups[0].tabs[1];
    agent.showPage(other, ProbeJSON().blank());
    observe(other.id.uuidString());
    EXPECT_EQ(agent.eventCount("Page looks empty"), 4u);
}

TEST_F(BrowserAgentObservePage, RepeatedVerificationWallsPostOneEvent)
{
    agent.showPage(tab, ProbeJSON().blocked("captcha"));
    observe();
    observe();
    EXPECT_TRUE(agent.window->currentCaptchaInterventionPrompt().has_value());
    EXPECT_EQ(agent.eventCount("Verification required"), 1u);
}

} // namespace
} // namespace tavrin
