#pragma once

// A closer look at a page ("page.inspect") and a verdict on whether a goal was reached
// ("page.verify"). The visual records are also the shape in which the inspection page
// script reports, so their decoders read page output as well as agent traffic. JSON
// codecs follow the pattern described at the top of Domain/BrowserModels.hpp.

#include "Application/Agent/BrowserAgentObservation.hpp"
#include "Support/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// Sizes in CSS pixels of the page.
struct BrowserAgentVisualSummary {
    std::int64_t viewportWidth = 0;
    std::int64_t viewportHeight = 0;
    std::int64_t scrollX = 0;
    std::int64_t scrollY = 0;
    std::int64_t documentWidth = 0;
    std::int64_t documentHeight = 0;
    std::optional<std::string> backgroundColor;
    std::vector<std::string> topTextBlocks;

    friend bool operator==(const BrowserAgentVisualSummary&,
                           const BrowserAgentVisualSummary&) = default;
};

Json toJSON(const BrowserAgentVisualSummary& summary);
BrowserAgentVisualSummary browserAgentVisualSummaryFromJSON(const Json& value);

// One visible landmark or control.
struct BrowserAgentVisualElement {
    std::string tag;
    std::optional<std::string> role;
    std::string label;
    std::optional<std::string> selector;
    std::vector<double> rect; // [x, y, width, height] in viewport coordinates, unchecked
    bool visible = false;

    friend bool operator==(const BrowserAgentVisualElement&,
                           const BrowserAgentVisualElement&) = default;
};

Json toJSON(const BrowserAgentVisualElement& element);
BrowserAgentVisualElement browserAgentVisualElementFromJSON(const Json& value);

struct BrowserAgentFormSummary {
    std::optional<std::string> selector;
    std::string label;
    std::int64_t inputCount = 0;
    std::int64_t buttonCount = 0;
    bool visible = false;

    friend bool operator==(const BrowserAgentFormSummary&,
                           const BrowserAgentFormSummary&) = default;
};

Json toJSON(const BrowserAgentFormSummary& form);
BrowserAgentFormSummary browserAgentFormSummaryFromJSON(const Json& value);

struct BrowserAgentPageInspection {
    BrowserAgentObservation observation;
    BrowserAgentVisualSummary visual;
    std::vector<BrowserAgentVisualElement> landmarks;
    std::vector<BrowserAgentVisualElement> controls;
    std::vector<BrowserAgentFormSummary> forms;
    std::vector<std::string> blockingSignals;
    std::vector<std::string> recoveryPlan;

    friend bool operator==(const BrowserAgentPageInspection&,
                           const BrowserAgentPageInspection&) = default;
};

Json toJSON(const BrowserAgentPageInspection& inspection, DateCoding dates);
BrowserAgentPageInspection browserAgentPageInspectionFromJSON(const Json& value, DateCoding dates);

struct BrowserAgentVerificationResult {
    std::string goal; // "page_loaded" when the request named none
    std::optional<std::string> target;
    std::string status;     // "verified", "unverified", "unknown", "needs_user" or "blocked"
    std::string confidence; // "high", "medium" or "low"
    std::vector<std::string> evidence;
    std::vector<std::string> suggestedNextActions;
    BrowserAgentPageInspection inspection;

    friend bool operator==(const BrowserAgentVerificationResult&,
                           const BrowserAgentVerificationResult&) = default;
};

Json toJSON(const BrowserAgentVerificationResult& result, DateCoding dates);
BrowserAgentVerificationResult browserAgentVerificationResultFromJSON(const Json& value,
                                                                      DateCoding dates);

} // namespace tavrin
