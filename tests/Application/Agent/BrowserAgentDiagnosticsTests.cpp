/*
 * Covers the JSON form of diagnostic events, the per-tab report built from them, the navigation
 * state, and the page health and summary values. Events are the raw material: fromEvents sorts
 * them into lists by kind and level, and describing turns the latest one into navigation fields.
 * The remaining tests fix which keys may be missing, what a missing key reads as, and what is
 * written back.
 */
#include "Application/Agent/BrowserAgentDiagnostics.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

// Parsing yields an optional that is dereferenced unchecked, so this literal has to stay a
// well-formed UUID.
const UUID tabID = *UUID::parse("6B1E7C1A-2F4D-4C55-9A51-0E4B8F1D2C3A");

// Optional fields stay unset for the caller to fill in. The time 100.25 has an exact binary form,
// so tests can compare it for equality after a trip through JSON.
BrowserAgentDiagnosticEvent event(std::string kind, std::string level, std::string message)
{
    return {.kind = std::move(kind),
            .level = std::move(level),
            .message = std::move(message),
            .timestamp = Date::fromSecondsSinceReferenceDate(100.25)};
}

TEST(BrowserAgentDiagnosticEvent, MinimalEventDecodesWithOptionalsAbsentAtTheReferenceDate)
{
    // Timestamps are seconds counted from the start of 2001 in UTC, so 0 must decode to exactly
    // that instant.
    const auto decoded = roundTrip<BrowserAgentDiagnosticEvent>(
        {{"kind", "javascript"}, {"level", "error"}, {"message", "x"}, {"timestamp", 0}});
    EXPECT_EQ(decoded, (BrowserAgentDiagnosticEvent{
                           .kind = "javascript",
                           .level = "error",
                           .message = "x",
                           .timestamp = *Date::fromISO8601("2001-01-01T00:00:00Z")}));
    EXPECT_EQ(keysOf(encode(decoded)), (Keys{"kind", "level", "message", "timestamp"}));
}

TEST(BrowserAgentDiagnosticEvent, WritesZeroLinesAndFractionalTimestamps)
{
    auto withLine = event("javascript", "error", "boom");
    // Zero is a real value here: code that took 0 to mean "no line" would drop the key.
    withLine.line = 0;
    withLine.column = 7;
    withLine.source = "app.js";
    const Json encoded = encode(withLine);
    EXPECT_EQ(encoded["line"], 0);
    EXPECT_EQ(encoded["timestamp"], 100.25);
    EXPECT_EQ(decode<BrowserAgentDiagnosticEvent>(encoded), withLine);
}

TEST(BrowserAgentDiagnosticEvent, RejectsMissingTimestampAndMistypedOptionals)
{
    const Json base{
        {"kind", "navigation"}, {"level", "error"}, {"message", "failed"}, {"timestamp", 1.5}};
    // The time must be a number, so even a well-formed ISO date is refused. Optional fields are
    // just as strict once present: a code in quotes or a line of 1.5 fails the event.
    expectEachFailsToDecode<BrowserAgentDiagnosticEvent>({
        withoutKey(base, "timestamp"),
        withoutKey(base, "message"),
        withKey(base, "timestamp", "2001-01-01T00:00:00Z"),
        withKey(base, "code", "-1009"),
        withKey(base, "line", 1.5),
        withKey(base, "level", nullptr),
    });
}

TEST(BrowserAgentDiagnostics, EmptyReportWritesFourEmptyListsAndUpperCaseTabID)
{
    const auto report = BrowserAgentDiagnostics::fromEvents(tabID, {});
    const Json encoded = encode(report);
    EXPECT_EQ(encoded["tabID"], "6B1E7C1A-2F4D-4C55-9A51-0E4B8F1D2C3A");
    // Lists with nothing in them are still written, as a report lacking one does not decode.
    for (const char* key : {"events", "consoleErrors", "jsErrors", "navigationErrors"}) {
        EXPECT_EQ(encoded[key], Json::array()) << key;
    }
    EXPECT_EQ(decode<BrowserAgentDiagnostics>(encoded), report);
}

TEST(BrowserAgentDiagnostics, FromEventsFiltersEachListInOrder)
{
    const auto warning = event("console", "warn", "deprecated");
    const auto consoleInfo = event("console", "info", "hello");
    const auto scriptError = event("javascript", "error", "TypeError");
    const auto navigated = event("navigation", "info", "didFinish");
    const auto failed = event("navigation", "error", "Could not connect");
    const auto consoleError = event("console", "error", "404");

    // The full list keeps all six events. Console errors take warnings as well as errors, so they
    // hold the first and the last event in that order, while the console "info" is passed over.
    // The navigation list takes only the "error" event and leaves out "didFinish".
    const auto report = BrowserAgentDiagnostics::fromEvents(
        tabID, {warning, consoleInfo, scriptError, navigated, failed, consoleError});
    EXPECT_EQ(report.events.size(), 6u);
    EXPECT_EQ(report.consoleErrors, (std::vector{warning, consoleError}));
    EXPECT_EQ(report.jsErrors, (std::vector{scriptError}));
    EXPECT_EQ(report.navigationErrors, (std::vector{failed}));
    EXPECT_EQ(decode<BrowserAgentDiagnostics>(encode(report)), report);
}

TEST(BrowserAgentDiagnostics, RejectsMissingListsBadTabIDsAndBadEvents)
{
    const Json base = encode(BrowserAgentDiagnostics::fromEvents(tabID, {}));
    Json withoutJSErrors = base;
    withoutJSErrors.erase("jsErrors");
    Json badTab = base;
    badTab["tabID"] = "not-a-uuid";
    Json badEvent = base;
    // This event has a kind but no level, message or timestamp, and one such entry must fail the
    // whole report.
    badEvent["events"] = Json::array({Json{{"kind", "console"}}});
    Json lowerCaseTab = base;
    lowerCaseTab["tabID"] = "6b1e7c1a-2f4d-4c55-9a51-0e4b8f1d2c3a";

    expectEachFailsToDecode<BrowserAgentDiagnostics>({withoutJSErrors, badTab, badEvent});
    EXPECT_EQ(decode<BrowserAgentDiagnostics>(lowerCaseTab).tabID, tabID);
}

TEST(BrowserAgentNavigationState, IdleStateRoundTripsToExactlyTwoKeys)
{
    // The crashed flag is written even when false, because it is required on reading; the unset
    // details leave no keys.
    const auto state =
        roundTrip<BrowserAgentNavigationState>({{"phase", "idle"}, {"crashed", false}});
    EXPECT_EQ(state, (BrowserAgentNavigationState{.phase = "idle"}));
    EXPECT_EQ(keysOf(encode(state)), (Keys{"phase", "crashed"}));

    expectEachFailsToDecode<BrowserAgentNavigationState>({
        {{"phase", "idle"}},
        {{"phase", "idle"}, {"crashed", nullptr}},
        {{"phase", "idle"}, {"crashed", false}, {"lastEventAt", "yesterday"}},
    });
}

TEST(BrowserAgentNavigationState, DescribingTakesTheErrorMessageOnlyFromErrorEvents)
{
    // The event's message and time are copied whatever its level, but at level "info" the message
    // must not show up as an error.
    const auto finished = BrowserAgentNavigationState::describing(
        "finished", false, event("navigation", "info", "didFinish"));
    EXPECT_EQ(finished.lastEvent, "didFinish");
    EXPECT_EQ(finished.lastEventAt, Date::fromSecondsSinceReferenceDate(100.25));
    EXPECT_FALSE(finished.lastErrorMessage);

    // At level "error" the same message also becomes the last error message, and the event's
    // domain and code go along with it.
    auto failure = event("navigation", "error", "The Internet connection appears to be offline.");
    failure.domain = "NSURLErrorDomain";
    failure.code = -1009;
    const auto failed = BrowserAgentNavigationState::describing("failed", false, failure);
    EXPECT_EQ(failed.lastErrorMessage, failure.message);
    EXPECT_EQ(failed.lastErrorDomain, "NSURLErrorDomain");
    EXPECT_EQ(failed.lastErrorCode, -1009);
    EXPECT_EQ(decode<BrowserAgentNavigationState>(encode(failed)), failed);

    // With no event to describe, only the phase is set and the rest keeps its defaults.
    EXPECT_EQ(BrowserAgentNavigationState::describing("idle", false, std::nullopt),
              (BrowserAgentNavigationState{.phase = "idle"}));
}

TEST(BrowserAgentPageHealth, OptionalTextMayBeLeftOut)
{
    const auto health = roundTrip<BrowserAgentPageHealth>(
        {{"status", "blank"}, {"reason", "no_meaningful_content"}});
    EXPECT_EQ(health, (BrowserAgentPageHealth{"blank", "no_meaningful_content"}));
    EXPECT_FALSE(health.visibleErrorText);
    expectEachFailsToDecode<BrowserAgentPageHealth>({{{"reason", "x"}}, {{"status", 1}}});
}

TEST(BrowserAgentPageSummary, MissingOrNullCountsReadAsZeroAndAreWrittenBack)
{
    // These five keys are the least a summary needs; the three counts are left out here and set to
    // null in the copy below.
    const Json required{{"title", "T"},
                        {"textLength", 12},
                        {"domNodeCount", 40},
                        {"meaningfulContent", true},
                        {"blockedSource", false}};
    Json withNulls = required;
    withNulls["modalCount"] = nullptr;
    withNulls["overlayCount"] = nullptr;
    withNulls["visibleInteractiveCount"] = nullptr;

    // Both forms must give the same result: each count reads as 0 and is then written out, so five
    // keys go in and eight come back. The unset optional texts add none.
    for (const Json& object : {required, withNulls}) {
        const auto summary = roundTrip<BrowserAgentPageSummary>(object);
        EXPECT_EQ(summary.visibleInteractiveCount, 0);
        EXPECT_EQ(summary.modalCount, 0);
        EXPECT_EQ(summary.overlayCount, 0);
        const Json encoded = encode(summary);
        EXPECT_EQ(encoded["modalCount"], 0);
        EXPECT_EQ(keysOf(encoded),
                  (Keys{"title", "textLength", "domNodeCount", "meaningfulContent", "blockedSource",
                        "visibleInteractiveCount", "modalCount", "overlayCount"}));
    }

    // The default of zero covers only a missing or null count: the string "2" is still an error,
    // and textLength has no default at all.
    Json stringCount = required;
    stringCount["modalCount"] = "2";
    Json noLength = required;
    noLength.erase("textLength");
    expectEachFailsToDecode<BrowserAgentPageSummary>({stringCount, noLength});
}

TEST(BrowserAgentPageSummary, ComparesEveryField)
{
    // The values are given by position, so reordering the fields of the type would change what
    // each one means here.
    const BrowserAgentPageSummary summary{
        "T", "https://example.com/", 1, 2, true, false, std::nullopt, 3, 0, 1, "input#q"};
    // The copy differs in focusedElement alone, so the two are unequal only if the comparison
    // looks at that field.
    auto other = summary;
    other.focusedElement = std::nullopt;
    EXPECT_NE(summary, other);
    EXPECT_EQ(decode<BrowserAgentPageSummary>(encode(summary)), summary);
}

} // namespace
} // namespace tavrin
