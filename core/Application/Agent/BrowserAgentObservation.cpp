#include "Application/Agent/BrowserAgentObservation.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json toJSON(const BrowserAgentObservation& observation, DateCoding dates)
{
    return Json{
        {"tab", toJSON(observation.tab)},
        {"navigation", toJSON(observation.navigation, dates)},
        {"health", toJSON(observation.health)},
        {"page", toJSON(observation.page)},
        {"diagnostics", toJSON(observation.diagnostics, dates)},
        {"suggestedNextActions", encodeValues(observation.suggestedNextActions)},
        {"requiresUserIntervention", observation.requiresUserIntervention},
    };
}

BrowserAgentObservation browserAgentObservationFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentObservation");
    return {
        .tab = browserAgentTabFromJSON(json::requireValue(value, "tab")),
        .navigation =
            browserAgentNavigationStateFromJSON(json::requireValue(value, "navigation"), dates),
        .health = browserAgentPageHealthFromJSON(json::requireValue(value, "health")),
        .page = browserAgentPageSummaryFromJSON(json::requireValue(value, "page")),
        .diagnostics =
            browserAgentDiagnosticsFromJSON(json::requireValue(value, "diagnostics"), dates),
        .suggestedNextActions = requireStringList(value, "suggestedNextActions"),
        .requiresUserIntervention = json::requireBool(value, "requiresUserIntervention"),
    };
}

Json toJSON(const BrowserAgentPageReference& reference)
{
    Json object{{"title", reference.title}};
    json::setOptional(object, "url", reference.url);
    return object;
}

BrowserAgentPageReference browserAgentPageReferenceFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentPageReference");
    return {
        .title = json::requireString(value, "title"),
        .url = json::optionalString(value, "url"),
    };
}

Json toJSON(const BrowserAgentActionConfidence& confidence)
{
    Json object{{"level", confidence.level}, {"reasons", encodeValues(confidence.reasons)}};
    json::setOptional(object, "targetStillExists", confidence.targetStillExists);
    json::setOptional(object, "targetTextChanged", confidence.targetTextChanged);
    json::setOptional(object, "targetBecameHidden", confidence.targetBecameHidden);
    json::setOptional(object, "modalAppeared", confidence.modalAppeared);
    json::setOptional(object, "pageHealthStatus", confidence.pageHealthStatus);
    return object;
}

BrowserAgentActionConfidence browserAgentActionConfidenceFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentActionConfidence");
    return {
        .level = json::requireString(value, "level"),
        .reasons = requireStringList(value, "reasons"),
        .targetStillExists = json::optionalBool(value, "targetStillExists"),
        .targetTextChanged = json::optionalBool(value, "targetTextChanged"),
        .targetBecameHidden = json::optionalBool(value, "targetBecameHidden"),
        .modalAppeared = json::optionalBool(value, "modalAppeared"),
        .pageHealthStatus = json::optionalString(value, "pageHealthStatus"),
    };
}

Json toJSON(const BrowserAgentActionResult& result, DateCoding dates)
{
    Json object{{"status", result.status}, {"navigated", result.navigated}};
    json::setOptional(object, "message", result.message);
    json::setOptional(object, "before", result.before, recordEncoder());
    json::setOptional(object, "after", result.after, recordEncoder());
    json::setOptional(object, "confidence", result.confidence, recordEncoder());
    json::setOptional(object, "observation", result.observation, recordEncoder(dates));
    return object;
}

BrowserAgentActionResult browserAgentActionResultFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentActionResult");
    return {
        .status = json::requireString(value, "status"),
        .navigated = json::requireBool(value, "navigated"),
        .message = json::optionalString(value, "message"),
        .before = optionalRecord(value, "before", browserAgentPageReferenceFromJSON),
        .after = optionalRecord(value, "after", browserAgentPageReferenceFromJSON),
        .confidence = optionalRecord(value, "confidence", browserAgentActionConfidenceFromJSON),
        .observation =
            optionalRecord(value, "observation", withDates(browserAgentObservationFromJSON, dates)),
    };
}

} // namespace tavrin
