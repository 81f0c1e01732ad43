#pragma once

// What a tab recorded about its page (console and script errors, its own navigation
// steps) and the small records derived from it for agents: where navigation stands, how
// healthy the page looks and what a page probe counted. JSON codecs follow the pattern
// described at the top of Domain/BrowserModels.hpp.

#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct BrowserAgentDiagnosticEvent {
    std::string kind;    // "console", "javascript" or "navigation"
    std::string level;   // "error", "warn" or "info"
    std::string message; // the page's message, or a navigation step such as "didFinish"
    std::optional<std::string> source;
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> column;
    std::optional<std::string> url;
    std::optional<std::string> domain;
    std::optional<std::int64_t> code;
    Date timestamp;

    friend bool operator==(const BrowserAgentDiagnosticEvent&,
                           const BrowserAgentDiagnosticEvent&) = default;
};

Json toJSON(const BrowserAgentDiagnosticEvent& event, DateCoding dates);
BrowserAgentDiagnosticEvent browserAgentDiagnosticEventFromJSON(const Json& value,
                                                                DateCoding dates);

// One tab's report. The three filtered lists repeat events of `events`.
struct BrowserAgentDiagnostics {
    UUID tabID;
    std::vector<BrowserAgentDiagnosticEvent> events;
    std::vector<BrowserAgentDiagnosticEvent> consoleErrors;
    std::vector<BrowserAgentDiagnosticEvent> jsErrors;
    std::vector<BrowserAgentDiagnosticEvent> navigationErrors;

    // The report of `events` (oldest first): console errors and warnings, every
    // script error, and navigation events of level "error", each in the same order.
    static BrowserAgentDiagnostics fromEvents(const UUID& tabID,
                                              std::vector<BrowserAgentDiagnosticEvent> events);

    friend bool operator==(const BrowserAgentDiagnostics&,
                           const BrowserAgentDiagnostics&) = default;
};

Json toJSON(const BrowserAgentDiagnostics& diagnostics, DateCoding dates);
BrowserAgentDiagnostics browserAgentDiagnosticsFromJSON(const Json& value, DateCoding dates);

struct BrowserAgentNavigationState {
    std::string phase; // "idle", "loading", "finished", "failed" or "crashed"
    std::optional<std::string> lastEvent;
    std::optional<Date> lastEventAt;
    std::optional<std::string> lastErrorDomain;
    std::optional<std::int64_t> lastErrorCode;
    std::optional<std::string> lastErrorMessage;
    bool crashed = false;

    // The state whose last-event fields describe the tab's most recent navigation
    // event; the message counts as an error message only for an event of level "error".
    static BrowserAgentNavigationState
    describing(std::string phase, bool crashed,
               const std::optional<BrowserAgentDiagnosticEvent>& lastNavigationEvent);

    friend bool operator==(const BrowserAgentNavigationState&,
                           const BrowserAgentNavigationState&) = default;
};

Json toJSON(const BrowserAgentNavigationState& state, DateCoding dates);
BrowserAgentNavigationState browserAgentNavigationStateFromJSON(const Json& value,
                                                                DateCoding dates);

struct BrowserAgentPageHealth {
    std::string status; // "ok", "loading", "blank", "navigation_failed", ...
    std::optional<std::string> reason;
    std::optional<std::string> visibleErrorText;

    friend bool operator==(const BrowserAgentPageHealth&, const BrowserAgentPageHealth&) = default;
};

Json toJSON(const BrowserAgentPageHealth& health);
BrowserAgentPageHealth browserAgentPageHealthFromJSON(const Json& value);

struct BrowserAgentPageSummary {
    std::string title;
    std::optional<std::string> url;
    std::int64_t textLength = 0;
    std::int64_t domNodeCount = 0;
    bool meaningfulContent = false;
    bool blockedSource = false;
    std::optional<std::string> blockReason;
    std::int64_t visibleInteractiveCount = 0;
    std::int64_t modalCount = 0;
    std::int64_t overlayCount = 0;
    std::optional<std::string> focusedElement;

    friend bool operator==(const BrowserAgentPageSummary&,
                           const BrowserAgentPageSummary&) = default;
};

Json toJSON(const BrowserAgentPageSummary& summary);
// The three counts read as 0 when missing or null; everything else is strict.
BrowserAgentPageSummary browserAgentPageSummaryFromJSON(const Json& value);

} // namespace tavrin
