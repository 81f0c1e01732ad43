/*
 * Feeds a tab's diagnostics recorder with page events and navigation events, then reads them back
 * in three shapes: the raw event list, a report for the agent and a summary of the navigation
 * state. Both kinds of event go into one list, which drops its oldest entries beyond 120. The
 * report is cut from the newest 80 of those and sorts the problem events into three error lists.
 * The navigation state is built from the phase, the crash flag and the last navigation event, so
 * page events leave it alone.
 */
#include "Application/TabDiagnosticsRecorder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// The parse result is dereferenced unchecked while the program starts, so the text has to stay a
// well-formed UUID.
const UUID tabID = *UUID::parse("6B1E7C1A-2F4D-4C55-9A51-0E4B8F1D2C3A");

// Fills in just the three texts; the place, address and time keep the defaults of the event type.
BrowserAgentDiagnosticEvent pageEvent(std::string kind, std::string level, std::string message)
{
    return {.kind = std::move(kind), .level = std::move(level), .message = std::move(message)};
}

std::vector<std::string> messages(const std::vector<BrowserAgentDiagnosticEvent>& events)
{
    std::vector<std::string> result;
    for (const auto& event : events) {
        result.push_back(event.message);
    }
    return result;
}

TEST(TabDiagnosticsRecorder, KeepsTheNewest120Events)
{
    struct Case {
        int appended;
        int firstKept;
    };
    // One case exactly at the limit, one just past it and one far past it. With 200 events
    // appended, the first 80 are dropped, so the oldest kept is 200 - 120 + 1 = 81.
    for (const Case c : {Case{120, 1}, Case{121, 2}, Case{200, 81}}) {
        TabDiagnosticsRecorder recorder;
        for (int i = 1; i <= c.appended; ++i) {
            recorder.append(pageEvent("console", "error", std::to_string(i)));
        }
        // This has to stop the test on failure, because front and back on an empty list are
        // undefined.
        ASSERT_EQ(recorder.events().size(), 120u);
        EXPECT_EQ(recorder.events().front().message, std::to_string(c.firstKept));
        EXPECT_EQ(recorder.events().back().message, std::to_string(c.appended));
    }
}

// The counts are chosen to meet both limits: 1 + 115 + 3 + 1 = 120 events, so none is dropped from
// the list, and the newest 80 begin at event 41, whose message is its own number.
TEST(TabDiagnosticsRecorder, ServesTheNewest80EventsWithTheirErrorLists)
{
    TabDiagnosticsRecorder recorder;
    recorder.append(pageEvent("console", "warn", "old warning")); // event 1: not served
    for (int i = 2; i <= 116; ++i) {
        recorder.append(pageEvent("console", "info", std::to_string(i)));
    }
    recorder.append(pageEvent("console", "warn", "warning"));
    recorder.append(pageEvent("console", "log", "log line"));
    recorder.append(pageEvent("javascript", "warn", "script warning"));
    recorder.recordNavigationEvent("error", "didFail: boom", URL::parse("https://x.example/"),
                                   "WebKitNetworkError", 399);

    const BrowserAgentDiagnostics report = recorder.agentDiagnostics(tabID);
    EXPECT_EQ(report.tabID, tabID);
    ASSERT_EQ(report.events.size(), 80u);
    EXPECT_EQ(report.events.front().message, "41");
    // The old warning is still recorded but lies outside the 80, and the log line has a level that
    // does not count as an error.
    EXPECT_EQ(messages(report.consoleErrors), std::vector<std::string>{"warning"});
    // A script event at level "warn" is listed here and not among the console errors, so the kind
    // decides the list.
    EXPECT_EQ(messages(report.jsErrors), std::vector<std::string>{"script warning"});
    EXPECT_EQ(messages(report.navigationErrors), std::vector<std::string>{"didFail: boom"});
    EXPECT_EQ(recorder.events().size(), 120u); // reading clears nothing
}

TEST(TabDiagnosticsRecorder, NavigationEventsCutTheMessageButNotTheAddress)
{
    TabDiagnosticsRecorder recorder;
    const std::string longPath(900, 'p');
    const Date stamp = Date::fromSecondsSince1970(1000);
    // The message has 700 letters and an accented one after them, all past the 600 mark being cut.
    // The address is 20 + 900 = 920 characters long and is kept whole.
    recorder.recordNavigationEvent("info", std::string(700, 'm') + "\u00e9",
                                   URL::parse("https://example.com/" + longPath), std::nullopt,
                                   std::nullopt, stamp);
    const auto& event = recorder.events().back();
    EXPECT_EQ(event.kind, "navigation");
    EXPECT_EQ(event.message, std::string(600, 'm'));
    EXPECT_EQ(event.url, "https://example.com/" + longPath);
    EXPECT_EQ(event.timestamp, stamp);
    // Values that were not passed stay empty instead of turning into zeros or empty texts.
    EXPECT_FALSE(event.source || event.line || event.column || event.domain || event.code);
    EXPECT_EQ(recorder.lastNavigationEvent(), event);
}

TEST(TabDiagnosticsRecorder, NavigationStateDescribesOnlyTheLastNavigationEvent)
{
    TabDiagnosticsRecorder recorder;
    EXPECT_EQ(recorder.agentNavigationState(), (BrowserAgentNavigationState{.phase = "idle"}));

    const Date failedAt = Date::fromSecondsSince1970(10);
    // The phase is set apart from the events: recording an event does not change it, which is why
    // it still reads "failed" after the later "navigate".
    recorder.setPhase(NavigationPhase::failed);
    recorder.recordNavigationEvent("error", "didFailProvisionalNavigation: nope", std::nullopt,
                                   "WebKitNetworkError", 399, failedAt);
    EXPECT_EQ(
        recorder.agentNavigationState(),
        (BrowserAgentNavigationState{.phase = "failed",
                                     .lastEvent = "didFailProvisionalNavigation: nope",
                                     .lastEventAt = failedAt,
                                     .lastErrorDomain = "WebKitNetworkError",
                                     .lastErrorCode = 399,
                                     .lastErrorMessage = "didFailProvisionalNavigation: nope"}));

    // Page events do not move the navigation state; a later navigation event clears the error.
    recorder.append(pageEvent("javascript", "error", "boom"));
    const Date navigatedAt = Date::fromSecondsSince1970(20);
    recorder.recordNavigationEvent("info", "navigate", URL::parse("https://example.com/"),
                                   std::nullopt, std::nullopt, navigatedAt);
    recorder.setCrashed(true);
    // Fields left out of the expected value are compared at their defaults, so this also checks
    // that the error domain, code and message are gone.
    EXPECT_EQ(recorder.agentNavigationState(),
              (BrowserAgentNavigationState{.phase = "failed",
                                           .lastEvent = "navigate",
                                           .lastEventAt = navigatedAt,
                                           .crashed = true}));
}

} // namespace
} // namespace tavrin
