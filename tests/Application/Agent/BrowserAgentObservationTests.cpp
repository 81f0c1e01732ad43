/*
 * Checks how the agent's page records turn into JSON and back, and which malformed documents the
 * decoders refuse. A test starts from a sample value or a small literal, encodes or round-trips
 * it, then derives bad documents by removing or replacing one key and expects each to fail.
 * Optional members that are unset are left out when encoding, and null reads as unset. The samples
 * are built anew on each call, so a test may change its copy and compare it with a fresh one.
 */
#include "Application/Agent/BrowserAgentInspection.hpp"
#include "Application/Agent/BrowserAgentObservation.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

// Wraps the shared sample observation in hand-written page details. Designated initializers must
// follow the order in which the members are declared, so reordering a struct breaks this function
// at compile time.
BrowserAgentPageInspection sampleInspection()
{
    return {.observation = sampleObservation(),
            .visual = {.viewportWidth = 1280,
                       .viewportHeight = 800,
                       .scrollY = 12,
                       .documentWidth = 1280,
                       .documentHeight = 4000,
                       .backgroundColor = "rgb(255, 255, 255)",
                       .topTextBlocks = {"Example"}},
            .landmarks = {{.tag = "main", .label = "", .rect = {0, 0, 1280, 800}, .visible = true}},
            .controls = {{.tag = "button",
                          .role = "button",
                          .label = "Sign in",
                          .selector = "#login",
                          .rect = {10.5, 20, 80, 24},
                          .visible = true}},
            .forms = {{.selector = "form",
                       .label = "Search",
                       .inputCount = 1,
                       .buttonCount = 1,
                       .visible = true}},
            .blockingSignals = {"modal_visible"},
            .recoveryPlan = {"continue", "resolve_visible_dialog_before_page_actions"}};
}

TEST(BrowserAgentObservation, RoundTripsAllSevenMembers)
{
    const Json encoded = encode(sampleObservation());
    EXPECT_EQ(keysOf(encoded), (Keys{"tab", "navigation", "health", "page", "diagnostics",
                                     "suggestedNextActions", "requiresUserIntervention"}));
    // A quarter of a second has an exact binary form, so the time can be compared for equality
    // without a tolerance.
    EXPECT_EQ(encoded["navigation"]["lastEventAt"], 700000000.25);
    EXPECT_EQ(decode<BrowserAgentObservation>(encoded), sampleObservation());

    auto noHints = sampleObservation();
    // An empty list is written as [] and not dropped, because decoding refuses an observation
    // without the key.
    noHints.suggestedNextActions.clear();
    EXPECT_EQ(encode(noHints)["suggestedNextActions"], Json::array());
    EXPECT_EQ(decode<BrowserAgentObservation>(encode(noHints)), noHints);
}

TEST(BrowserAgentObservation, EveryMemberIsRequiredAndNestedRulesApply)
{
    const Json base = encode(sampleObservation());
    // The id is still a string here, but not a valid one, so the refusal has to come from the
    // nested tab and pass up through the observation.
    Json badNestedTab = base;
    badNestedTab["tab"]["id"] = "x";
    expectEachFailsToDecode<BrowserAgentObservation>({
        withoutKey(base, "diagnostics"),
        withoutKey(base, "suggestedNextActions"),
        withKey(base, "requiresUserIntervention", 1),
        withKey(base, "navigation", {{"phase", "idle"}}),
        badNestedTab,
    });
    // Without this count, an encoder that dropped a member would only make the loop below shorter,
    // and the test would still pass.
    ASSERT_EQ(base.size(), 7u);
    for (const auto& [key, value] : base.items()) {
        EXPECT_THROW(decode<BrowserAgentObservation>(withoutKey(base, key)), JSONDecodingError)
            << "without " << key;
    }
}

TEST(BrowserAgentObservation, ADifferentDiagnosticEventMakesItUnequal)
{
    // Equality must reach into the elements of a nested list: one message differs and nothing
    // else.
    auto changed = sampleObservation();
    changed.diagnostics.events[0].message = "didStartProvisionalNavigation";
    EXPECT_NE(changed, sampleObservation());
}

TEST(BrowserAgentActionResult, BareResultRoundTripsToTwoKeys)
{
    // The null message disappears on the way: the value equals one with only a status, and
    // encoding it again gives two keys.
    const auto result = roundTrip<BrowserAgentActionResult>(
        {{"status", "clicked"}, {"navigated", false}, {"message", nullptr}});
    EXPECT_EQ(result, (BrowserAgentActionResult{.status = "clicked"}));
    EXPECT_EQ(keysOf(encode(result)), (Keys{"status", "navigated"}));

    // In order: a missing flag, a string where a boolean belongs, a page reference holding only a
    // url, and an observation that is incomplete.
    expectEachFailsToDecode<BrowserAgentActionResult>({
        {{"status", "clicked"}},
        {{"status", "clicked"}, {"navigated", "false"}},
        {{"status", "clicked"}, {"navigated", false}, {"before", {{"url", "https://a.example/"}}}},
        {{"status", "clicked"}, {"navigated", false}, {"observation", {{"tab", nullptr}}}},
    });
}

TEST(BrowserAgentActionResult, RoundTripsAGradedActionWithItsObservation)
{
    // One page reference has a url and the other has none, so both forms pass through the same
    // round trip.
    const BrowserAgentActionResult result{
        .status = "clicked",
        .navigated = true,
        .before = BrowserAgentPageReference{"Home", "https://example.com/"},
        .after = BrowserAgentPageReference{"Account", std::nullopt},
        .confidence = BrowserAgentActionConfidence{.level = "high",
                                                   .reasons = {"navigation_detected"},
                                                   .targetStillExists = false,
                                                   .targetBecameHidden = false,
                                                   .pageHealthStatus = "ok"},
        .observation = sampleObservation()};
    const Json encoded = encode(result);
    EXPECT_EQ(encoded["confidence"]["targetBecameHidden"], false);
    // A flag that was never set is left out while one set to false is written, so a reader can
    // tell "unknown" from "no".
    EXPECT_FALSE(encoded["confidence"].contains("targetTextChanged"));
    EXPECT_EQ(decode<BrowserAgentActionResult>(encoded), result);

    auto otherObservation = result;
    otherObservation.observation->health.status = "blank";
    EXPECT_NE(otherObservation, result);
}

TEST(BrowserAgentActionConfidence, NeedsLevelAndReasons)
{
    // An empty list satisfies the required key; leaving the key out, as in the first case below,
    // does not.
    const auto confidence =
        roundTrip<BrowserAgentActionConfidence>({{"level", "low"}, {"reasons", Json::array()}});
    EXPECT_EQ(confidence, (BrowserAgentActionConfidence{.level = "low"}));
    expectEachFailsToDecode<BrowserAgentActionConfidence>({
        {{"level", "low"}},
        {{"level", "low"}, {"reasons", {1}}},
        {{"level", "low"}, {"reasons", Json::array()}, {"modalAppeared", "no"}},
    });
}

TEST(BrowserAgentVisualSummary, IntegersMustBeWholeNumbers)
{
    const Json base = encode(sampleInspection().visual);
    Json whole = base;
    // JSON keeps 12.0 as a floating-point number. It is accepted since nothing is lost; 12.5 below
    // is refused rather than rounded.
    whole["scrollY"] = 12.0;
    EXPECT_EQ(decode<BrowserAgentVisualSummary>(whole).scrollY, 12);

    Json fraction = base;
    fraction["scrollY"] = 12.5;
    Json tooLarge = base;
    // This is a whole number, but above the largest signed 64-bit value, about 9.22e18.
    tooLarge["documentHeight"] = 1e19;
    Json noBlocks = base;
    noBlocks.erase("topTextBlocks");
    expectEachFailsToDecode<BrowserAgentVisualSummary>({fraction, tooLarge, noBlocks});
}

TEST(BrowserAgentVisualElement, RectTakesAnyNumbersAndOptionalsMayBeNull)
{
    // The role is null and the selector is missing, and both read as unset. The rectangle's length
    // is not checked when decoding: an empty list passes as well as four numbers.
    const auto element = roundTrip<BrowserAgentVisualElement>({{"tag", "nav"},
                                                               {"role", nullptr},
                                                               {"label", "Main"},
                                                               {"rect", Json::array()},
                                                               {"visible", true}});
    EXPECT_FALSE(element.role || element.selector);
    EXPECT_TRUE(element.rect.empty());
    EXPECT_EQ(keysOf(encode(element)), (Keys{"tag", "label", "rect", "visible"}));

    const auto fractional = decode<BrowserAgentVisualElement>(
        {{"tag", "a"}, {"label", ""}, {"rect", {1, 2.5, 3, 4}}, {"visible", false}});
    EXPECT_EQ(fractional.rect, (std::vector<double>{1, 2.5, 3, 4}));

    expectEachFailsToDecode<BrowserAgentVisualElement>({
        {{"tag", "a"}, {"label", ""}, {"visible", true}},
        {{"tag", "a"}, {"label", ""}, {"rect", {"1"}}, {"visible", true}},
    });
}

TEST(BrowserAgentFormSummary, LabelIsRequiredSelectorIsNot)
{
    const auto form = roundTrip<BrowserAgentFormSummary>(
        {{"label", "Login"}, {"inputCount", 2}, {"buttonCount", 1}, {"visible", true}});
    EXPECT_FALSE(form.selector);
    // The outermost braces make the list of cases, so this is a single document, one without a
    // label.
    expectEachFailsToDecode<BrowserAgentFormSummary>(
        {{{"inputCount", 2}, {"buttonCount", 1}, {"visible", true}}});
}

TEST(BrowserAgentPageInspection, RoundTripsAndRequiresEveryList)
{
    const Json encoded = encode(sampleInspection());
    EXPECT_EQ(decode<BrowserAgentPageInspection>(encoded), sampleInspection());

    Json noPlan = encoded;
    noPlan.erase("recoveryPlan");
    // The fault sits inside an element of a list, so one bad control must refuse the whole
    // inspection.
    Json badControl = encoded;
    badControl["controls"][0].erase("rect");
    expectEachFailsToDecode<BrowserAgentPageInspection>({noPlan, badControl});

    auto hidden = sampleInspection();
    hidden.controls[0].visible = false;
    EXPECT_NE(hidden, sampleInspection());
}

TEST(BrowserAgentVerificationResult, NullTargetIsAbsentAndLeftOut)
{
    Json object = encode(BrowserAgentVerificationResult{.goal = "page_loaded",
                                                        .status = "verified",
                                                        .confidence = "high",
                                                        .evidence = {"page_health:ok"},
                                                        .inspection = sampleInspection()});
    // Encoding leaves an unset target out, so the null has to be put in by hand.
    object["target"] = nullptr;
    const auto result = roundTrip<BrowserAgentVerificationResult>(object);
    EXPECT_FALSE(result.target);
    EXPECT_FALSE(encode(result).contains("target"));
    EXPECT_EQ(result.inspection, sampleInspection());

    // The null target stays in the object and was accepted above, so the refusal can only come
    // from the missing inspection.
    object.erase("inspection");
    expectEachFailsToDecode<BrowserAgentVerificationResult>({object});
}

} // namespace
} // namespace tavrin
