#pragma once

// What a tab shows right now and whether an agent can go on (the observation), and the
// graded answer to an action on a page. JSON codecs follow the pattern described at the
// top of Domain/BrowserModels.hpp.

#include "Application/Agent/BrowserAgentBrowserState.hpp"
#include "Application/Agent/BrowserAgentDiagnostics.hpp"
#include "Support/JSON.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct BrowserAgentObservation {
    BrowserAgentTab tab;
    BrowserAgentNavigationState navigation;
    BrowserAgentPageHealth health;
    BrowserAgentPageSummary page;
    BrowserAgentDiagnostics diagnostics;
    std::vector<std::string> suggestedNextActions; // snake_case hints, "continue" when healthy
    bool requiresUserIntervention = false;         // a person must act first

    friend bool operator==(const BrowserAgentObservation&,
                           const BrowserAgentObservation&) = default;
};

Json toJSON(const BrowserAgentObservation& observation, DateCoding dates);
BrowserAgentObservation browserAgentObservationFromJSON(const Json& value, DateCoding dates);

// The page a tab showed at one moment.
struct BrowserAgentPageReference {
    std::string title;
    std::optional<std::string> url;

    friend bool operator==(const BrowserAgentPageReference&,
                           const BrowserAgentPageReference&) = default;
};

Json toJSON(const BrowserAgentPageReference& reference);
BrowserAgentPageReference browserAgentPageReferenceFromJSON(const Json& value);

// How sure the browser is that an action had the effect asked for.
struct BrowserAgentActionConfidence {
    std::string level;                // "high", "medium", "low" or "unknown"
    std::vector<std::string> reasons; // snake_case codes in the order the grading found them
    std::optional<bool> targetStillExists;
    std::optional<bool> targetTextChanged;
    std::optional<bool> targetBecameHidden;
    std::optional<bool> modalAppeared;
    std::optional<std::string> pageHealthStatus;

    friend bool operator==(const BrowserAgentActionConfidence&,
                           const BrowserAgentActionConfidence&) = default;
};

Json toJSON(const BrowserAgentActionConfidence& confidence);
BrowserAgentActionConfidence browserAgentActionConfidenceFromJSON(const Json& value);

struct BrowserAgentActionResult {
    std::string status; // the page script's outcome word: "clicked", "not_found", "replaced", ...
    bool navigated = false;
    std::optional<std::string> message;
    std::optional<BrowserAgentPageReference> before;
    std::optional<BrowserAgentPageReference> after;
    std::optional<BrowserAgentActionConfidence> confidence;
    std::optional<BrowserAgentObservation> observation;

    friend bool operator==(const BrowserAgentActionResult&,
                           const BrowserAgentActionResult&) = default;
};

Json toJSON(const BrowserAgentActionResult& result, DateCoding dates);
BrowserAgentActionResult browserAgentActionResultFromJSON(const Json& value, DateCoding dates);

} // namespace tavrin
