// The inspection record built from the page's answer, its recovery plan, and the verdict on
// an agent's goal: pure computations over an observation.

#include "Application/Agent/BrowserAgentService.hpp"

#include "BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::sampleObservation;

using Words = std::vector<std::string>;

// Starts from the shared sample and replaces what the plan and the verdict are tested on. The
// dialog and overlay counts default to zero, so a case that leaves them out describes an
// unobstructed page.
BrowserAgentObservation observation(std::string status, Words next, std::int64_t interactive,
                                    std::int64_t modals = 0, std::int64_t overlays = 0)
{
    auto value = sampleObservation();
    // Assigns a whole new health record, so the sample's other health fields fall back to their
    // defaults and cannot leak into a case.
    value.health = {.status = std::move(status)};
    value.suggestedNextActions = std::move(next);
    value.page.visibleInteractiveCount = interactive;
    value.page.modalCount = modals;
    value.page.overlayCount = overlays;
    return value;
}

// Fixes the order of the plan: the observation's own suggestions, then the hint drawn from the
// visible state, then the advice to quote a blocking signal. The order matters because the lists
// are compared element by element.
TEST(BrowserAgentInspectionPlan, TheObservationsSuggestionsComeFirstThenTheVisibleHints)
{
    struct Case {
        const char* what;
        BrowserAgentObservation observation;
        Words signals;
        Words plan;
    };
    // The dialog and overlay hints follow the observation's counts, while the quoting step follows
    // the signals: the last case has one overlay but no signals, so it gets no quoting step. Its
    // suggestions already hold the overlay hint, and "continue" twice, so three suggestions plus
    // one hint shrink to two entries. Zero controls add the visual hint on an "ok" page but not on
    // a "blank" one.
    const Case cases[] = {
        {"healthy page without controls", observation("ok", {"continue"}, 0), {},
         {"continue", "inspect_visual_state_before_acting"}},
        {"healthy page with controls", observation("ok", {"continue"}, 3), {}, {"continue"}},
        {"an open dialog", observation("ok", {"continue"}, 3, 1), {"modal_visible"},
         {"continue", "resolve_visible_dialog_before_page_actions",
          "quote_blocking_signal_to_user_if_stuck"}},
        {"an overlay", observation("ok", {"continue"}, 3, 0, 2), {"overlay_visible"},
         {"continue", "check_overlay_or_toast_for_error", "quote_blocking_signal_to_user_if_stuck"}},
        {"a blank page has no visual hint",
         observation("blank", {"wait_meaningful", "reload_once", "inspect_errors"}, 0),
         {"no_meaningful_content"},
         {"wait_meaningful", "reload_once", "inspect_errors",
          "quote_blocking_signal_to_user_if_stuck"}},
        {"repeats are dropped, first place kept",
         observation("ok", {"continue", "check_overlay_or_toast_for_error", "continue"}, 1, 0, 1),
         {}, {"continue", "check_overlay_or_toast_for_error"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserAgentService::inspectionRecoveryPlan(c.observation, c.signals), c.plan)
            << c.what;
    }
}

// Decoding must not fail as a whole: a good answer fills the record, and an unusable one still
// yields a record with the observation and a plan.
TEST(BrowserAgentInspectionPlan, TheInspectionDecodesWhatItCanAndDefaultsTheRest)
{
    // One open dialog is counted here, in the observation and not in the page's answer, which is
    // why the dialog step survives in the plan even when that answer cannot be read.
    const auto seen = observation("ok", {"continue"}, 2, 1);
    // The null background colour must decode to an empty optional without spoiling the sizes
    // beside it, and the landmark's null role must not cost the landmark its place in the list.
    const Json page{
        {"title", "T"},
        {"visual",
         {{"viewportWidth", 800}, {"viewportHeight", 600}, {"scrollX", 0}, {"scrollY", 40},
          {"documentWidth", 800}, {"documentHeight", 2400}, {"backgroundColor", nullptr},
          {"topTextBlocks", Json::array({"Hello"})}}},
        {"landmarks", Json::array({Json{{"tag", "main"}, {"role", nullptr}, {"label", ""},
                                        {"selector", "main"}, {"rect", {0, 0, 800, 600}},
                                        {"visible", true}}})},
        {"controls", Json::array()},
        {"forms", Json::array({Json{{"selector", "form"}, {"label", "Sign up"},
                                    {"inputCount", 3}, {"buttonCount", 1}, {"visible", true}}})},
        {"blockingSignals", Json::array({"modal_visible"})},
    };
    const auto full = BrowserAgentService::inspection(page.dump(), seen);
    EXPECT_EQ(full.observation, seen);
    EXPECT_EQ(full.visual.viewportHeight, 600);
    EXPECT_EQ(full.visual.documentHeight, 2400);
    EXPECT_FALSE(full.visual.backgroundColor);
    EXPECT_EQ(full.visual.topTextBlocks, Words{"Hello"});
    ASSERT_EQ(full.landmarks.size(), 1u);
    EXPECT_EQ(full.landmarks[0].rect, (std::vector<double>{0, 0, 800, 600}));
    ASSERT_EQ(full.forms.size(), 1u);
    EXPECT_EQ(full.forms[0].inputCount, 3);
    EXPECT_EQ(full.blockingSignals, Words{"modal_visible"});
    // The last step appears because "modal_visible" was decoded from the page's answer; the plan
    // is therefore computed after the signals are known.
    EXPECT_EQ(full.recoveryPlan, (Words{"continue", "resolve_visible_dialog_before_page_actions",
                                        "quote_blocking_signal_to_user_if_stuck"}));

    // Three depths of damage: text that does not parse, valid JSON that is an array instead of an
    // object, and an object whose members have the wrong types.
    for (const std::string& broken : {std::string("not json"), std::string("[1,2]"),
                                     Json{{"visual", "wide"}, {"controls", 3}}.dump()}) {
        const auto fallback = BrowserAgentService::inspection(broken, seen);
        EXPECT_EQ(fallback.visual, BrowserAgentVisualSummary{}) << broken;
        EXPECT_TRUE(fallback.landmarks.empty() && fallback.controls.empty() &&
                    fallback.forms.empty() && fallback.blockingSignals.empty())
            << broken;
        EXPECT_EQ(fallback.observation, seen);
        // With the signals lost, the quoting step goes too, while the suggestion and the dialog
        // step remain because they come from the observation.
        EXPECT_EQ(fallback.recoveryPlan,
                  (Words{"continue", "resolve_visible_dialog_before_page_actions"}));
    }
}

// An inspected page: its title, text blocks and control labels, and its health.
struct Page {
    // The defaults describe a healthy page with nothing in the way, so a case names just what
    // makes it differ.
    std::string title = "Profile";
    Words blocks;
    Words controls;
    std::string health = "ok";
    bool meaningful = true;
    std::int64_t modals = 0;
    std::int64_t overlays = 0;
    Words signals;
    // Given by hand, not computed from the other fields, so a case can pair a page state with a
    // plan that inspectionRecoveryPlan would not produce, even an empty one.
    Words plan = {"continue"};
    bool requiresUser = false;
    std::optional<std::string> visibleError;
};

// Builds the inspection directly, without going through the JSON decoding, so the verdict is
// tested apart from it. Dialog and overlay counts go into the observation, and no signal is
// derived from them: a page with one dialog has no "modal_visible" unless the case lists it.
BrowserAgentPageInspection inspected(const Page& page)
{
    BrowserAgentPageInspection inspection;
    // The observation suggests "continue" for each page, loading ones too. A result of
    // "wait_meaningful" alone therefore shows that the next steps were taken from the recovery
    // plan.
    inspection.observation = observation(page.health, {"continue"}, 3, page.modals, page.overlays);
    inspection.observation.tab.title = page.title;
    inspection.observation.tab.url = "https://site.test/profile";
    inspection.observation.page.meaningfulContent = page.meaningful;
    inspection.observation.requiresUserIntervention = page.requiresUser;
    inspection.observation.health.visibleErrorText = page.visibleError;
    inspection.visual.topTextBlocks = page.blocks;
    for (const auto& label : page.controls) {
        inspection.controls.push_back({.tag = "button", .label = label, .visible = true});
    }
    inspection.blockingSignals = page.signals;
    inspection.recoveryPlan = page.plan;
    return inspection;
}

// Each row fixes the status, the confidence, the evidence in order and the next steps for one goal
// on one page. Opposite goals on the same page must give opposite verdicts: a "Following" button
// verifies follow and leaves unfollow unverified.
TEST(BrowserAgentVerification, TheGoalTableDecides)
{
    // Expected after a verified goal, and also for a loading page whose recovery plan is empty, so
    // its "continue" does not depend on that plan.
    const Words fallback{"continue", "verify_final_state_matches_user_intent"};
    const Words look{"inspect_controls", "take_screenshot_if_visual_state_unclear"};
    // For submit, publish and delete a clean page proves nothing, so the verdict stays "unknown"
    // and the steps ask for an explicit success text.
    const Words sensitiveClean{"verify_with_site_specific_success_text",
                               "do_not_claim_sensitive_action_without_explicit_success_signal"};
    // An open dialog or an overlay turns that "unknown" into "unverified", and the advice changes
    // to looking for errors and not repeating the action unasked.
    const Words sensitiveDirty{"inspect_errors",
                               "do_not_retry_sensitive_action_without_user_confirmation"};
    // "Following" contains "Follow", so the matching has to keep the two apart: this page must not
    // count as one that still shows a follow button.
    const Page following{.controls = {"Following"}};
    const Page follow{.controls = {"Follow"}};
    // The words are also looked for in text blocks, in Spanish and without regard to case. A match
    // there adds the state to the evidence but no "control:" entry, since no control carries the
    // label.
    const Page siguiendo{.blocks = {"Ya lo estás SIGUIENDO"}};
    const Page seguir{.blocks = {"Seguir"}};
    const Page plain{.blocks = {"Nothing about people here"}};
    const Page dialog{.blocks = {"Send"}, .modals = 1};
    const Page toast{.blocks = {"Send"}, .overlays = 1};
    const Page loading{.health = "loading", .meaningful = false, .plan = {"wait_meaningful"}};
    const Page loadingNoPlan{.health = "loading", .meaningful = false, .plan = {}};
    struct Case {
        const char* what;
        std::optional<std::string> goal;
        std::optional<std::string> target;
        Page page;
        std::string status;
        std::string confidence;
        Words evidence;
        Words next;
    };
    // Goals are matched without regard to case, and a missing or unknown goal is judged as
    // page_loaded. Control labels are gathered whatever the goal: delete lists "control:Following"
    // although it does not decide anything there. For the target, "Nothing About" is found in
    // "Nothing about people here" and recorded in lower case as "target_visible:nothing about".
    const std::vector<Case> cases{
        {"Following verifies follow", "follow", {}, following, "verified", "medium",
         {"control:Following", "visible_following_state"}, fallback},
        {"Following leaves unfollow unverified", "unfollow", {}, following, "unverified",
         "medium", {"control:Following", "following_state_still_visible"},
         {"do_not_claim_unfollow_succeeded", "ask_user_before_retrying_sensitive_action"}},
        {"Follow leaves follow unverified", "follow", {}, follow, "unverified", "medium",
         {"control:Follow", "follow_button_still_visible"},
         {"do_not_claim_follow_succeeded", "inspect_controls",
          "ask_user_before_retrying_sensitive_action"}},
        {"Follow verifies unfollow", "unfollow", {}, follow, "verified", "medium",
         {"control:Follow", "follow_button_visible_after_unfollow"}, fallback},
        {"siguiendo in capitals verifies follow", "follow", {}, siguiendo, "verified", "medium",
         {"visible_following_state"}, fallback},
        {"seguir alone verifies unfollow", "unfollow", {}, seguir, "verified", "medium",
         {"follow_button_visible_after_unfollow"}, fallback},
        {"no follow words", "follow", {}, plain, "unknown", "low", {}, look},
        {"submit on a clean page", "submit", {}, plain, "unknown", "low", {}, sensitiveClean},
        {"submit under a dialog", "submit", {}, dialog, "unverified", "low", {}, sensitiveDirty},
        {"publish under a toast", "publish", {}, toast, "unverified", "low", {}, sensitiveDirty},
        {"delete is never verified", "DELETE", {}, following, "unknown", "low",
         {"control:Following"}, sensitiveClean},
        {"Navigate with a mixed-case target", "Navigate", "Nothing About",
         plain, "verified", "medium", {"target_visible:nothing about"}, fallback},
        {"navigation without the target on a healthy page", "navigation", "elsewhere", plain,
         "unknown", "medium", {}, {"compare_current_url_with_expected_url",
                                    "inspect_top_text_blocks"}},
        {"navigate while loading", "navigate", {}, loading, "unverified", "low", {},
         {"wait_meaningful"}},
        {"Page-Loaded on a healthy page", "Page-Loaded", {}, plain, "verified", "medium",
         {"page_health_ok"}, fallback},
        {"no goal reads page_loaded", std::nullopt, {}, plain, "verified", "medium",
         {"page_health_ok"}, fallback},
        {"an unknown goal reads page_loaded", "dance", {}, loading, "unverified", "low", {},
         {"wait_meaningful"}},
        {"loading with an empty plan", "page_loaded", {}, loadingNoPlan, "unverified", "low", {},
         fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto inspection = inspected(c.page);
        const auto result = BrowserAgentService::verification(c.goal, c.target, inspection);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.confidence, c.confidence);
        EXPECT_EQ(result.evidence, c.evidence);
        EXPECT_EQ(result.suggestedNextActions, c.next);
        // The target comes back as the caller wrote it, although the evidence holds it in lower
        // case.
        EXPECT_EQ(result.target, c.target);
        EXPECT_EQ(result.inspection, inspection);
    }
    // The table does not compare the goal, so this checks it apart: "Navigate" is returned in
    // lower case while the target keeps its capitals.
    const auto navigate =
        BrowserAgentService::verification("Navigate", "Nothing About", inspected(plain));
    EXPECT_EQ(navigate.goal, "navigate");
    EXPECT_EQ(navigate.target, "Nothing About");
}

// A blocked page is decided before the goal is considered, so three goals that otherwise take
// different paths must give the same status, confidence and next steps.
TEST(BrowserAgentVerification, BlockedPagesSkipTheGoalAndKeepTheRecoveryPlan)
{
    const Words plan{"request_user_intervention", "pause_this_source",
                     "quote_blocking_signal_to_user_if_stuck"};
    struct Case {
        Page page;
        std::string status;
        Words next;
    };
    // The first page shows a "Following" button, which would verify follow if the goal were
    // reached. It reports "needs_user" because a person is required; the others are "blocked". The
    // login wall has an empty plan and must return it empty, unlike a loading page, where an empty
    // plan is replaced by the general steps.
    const Case cases[] = {
        {{.controls = {"Following"}, .health = "captcha_required", .signals = {"captcha"},
          .plan = plan, .requiresUser = true, .visibleError = "Please solve the captcha"},
         "needs_user", plan},
        {{.health = "rate_limited", .signals = {"rate_limited"}, .plan = plan}, "blocked", plan},
        {{.health = "login_wall", .plan = {}}, "blocked", {}},
        {{.health = "navigation_failed", .plan = plan}, "blocked", plan},
    };
    for (const Case& c : cases) {
        for (const char* goal : {"follow", "submit", "page_loaded"}) {
            SCOPED_TRACE(c.page.health + " " + goal);
            const auto result = BrowserAgentService::verification(goal, {}, inspected(c.page));
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.confidence, "high");
            EXPECT_EQ(result.suggestedNextActions, c.next);
            // The button's label may still be listed as evidence; what must be absent is the
            // conclusion drawn from it.
            for (const auto& entry : result.evidence) {
                EXPECT_NE(entry, "visible_following_state") << "the goal was not looked at";
            }
        }
    }
    // Fixes the order of the evidence on a blocked page: signals, then the visible error, then
    // control labels.
    const auto captcha = BrowserAgentService::verification("follow", {}, inspected(cases[0].page));
    EXPECT_EQ(captcha.evidence, (Words{"blocking_signal:captcha",
                                       "visible_error:Please solve the captcha",
                                       "control:Following"}));
}

// The limit cuts from the end, so the order in which evidence is gathered decides what survives.
TEST(BrowserAgentVerification, EvidenceStopsAtEightUniqueEntries)
{
    Page page{.blocks = {"Target Here"}, .controls = {"A", "", "A", "B", "C", "D", "E"}};
    for (int index = 0; index < 10; ++index) {
        page.signals.push_back("signal_" + std::to_string(index));
    }
    // The target takes one place and seven of the ten signals take the rest, 1 + 7 = 8. The last
    // three signals, the control labels and "page_health_ok" no longer fit.
    const auto many = BrowserAgentService::verification("page_loaded", "target here",
                                                        inspected(page));
    EXPECT_EQ(many.evidence,
              (Words{"target_visible:target here", "blocking_signal:signal_0",
                     "blocking_signal:signal_1", "blocking_signal:signal_2",
                     "blocking_signal:signal_3", "blocking_signal:signal_4",
                     "blocking_signal:signal_5", "blocking_signal:signal_6"}));
    page.signals = {"modal_visible", "modal_visible"};
    // Without a target the text block adds nothing, and the five entries stay below the limit of
    // eight. The cap on controls explains the missing "control:D": the empty label is passed over,
    // but the repeated "A" uses up a place, so the four taken are A, A, B and C, which leave three
    // entries.
    const auto few = BrowserAgentService::verification("page_loaded", {}, inspected(page));
    // Repeats and empty labels add nothing; four labelled controls are taken.
    EXPECT_EQ(few.evidence, (Words{"blocking_signal:modal_visible", "control:A", "control:B",
                                   "control:C", "page_health_ok"}));
}

} // namespace
} // namespace tavrin
