/*
 * Converts the agent's artifact, suggested-action and activity-event records to JSON objects and
 * back. Each toJSON writes the required fields first and then hands the optional ones to
 * setOptional; the matching fromJSON checks that it was given an object before it reads the same
 * keys. An event nests its suggested actions as a list, so decoding one event runs the action
 * decoder once per element.
 */
#include "Application/BrowserAgentActivity.hpp"

#include "Application/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json BrowserAgentArtifact::toJSON() const
{
    // These six keys have to be present for fromJSON to accept the artifact; path and
    // openDisposition may be absent.
    Json object{
        {"artifactId", artifactId}, {"title", title}, {"type", type},
        {"sourcePath", sourcePath}, {"url", url},     {"opened", opened},
    };
    json::setOptional(object, "path", path);
    json::setOptional(object, "openDisposition", openDisposition);
    return object;
}

BrowserAgentArtifact BrowserAgentArtifact::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentArtifact");
    // Designated initialisers must follow the members' declaration order, so a new field goes in
    // at its declared position and not simply at the end.
    return {
        .artifactId = json::requireString(object, "artifactId"),
        .title = json::requireString(object, "title"),
        .type = json::requireString(object, "type"),
        .sourcePath = json::requireString(object, "sourcePath"),
        .path = json::optionalString(object, "path"),
        .url = json::requireString(object, "url"),
        .opened = json::requireBool(object, "opened"),
        .openDisposition = json::optionalString(object, "openDisposition"),
    };
}

Json BrowserAgentActivityAction::toJSON() const
{
    Json object{{"id", id}, {"title", title}};
    json::setOptional(object, "systemImage", systemImage);
    json::setOptional(object, "url", url);
    json::setOptional(object, "role", role);
    return object;
}

BrowserAgentActivityAction BrowserAgentActivityAction::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentActivityAction");
    return {
        .id = json::requireString(object, "id"),
        .title = json::requireString(object, "title"),
        .systemImage = json::optionalString(object, "systemImage"),
        .url = json::optionalString(object, "url"),
        .role = json::optionalString(object, "role"),
    };
}

Json BrowserAgentActivityEvent::toJSON() const
{
    // Category and visibility travel as names from the same tables that fromJSON looks them up in,
    // so a renamed entry changes both directions at once. The suggestedActions key is written
    // unconditionally because fromJSON requires it.
    Json object{
        {"id", json::encodeUUID(id)},
        {"category", json::encodeEnum(category, browserAgentActivityCategoryNames)},
        {"visibility", json::encodeEnum(visibility, browserAgentActivityVisibilityNames)},
        {"title", title},
        {"message", message},
        {"createdAt", encodeDate(createdAt)},
        {"suggestedActions", encodeList(suggestedActions)},
    };
    json::setOptional(object, "artifactId", artifactId);
    // The key is spelled "tabId" here but "tabID" in the diagnostics report, and JSON keys are
    // case-sensitive.
    json::setOptional(object, "tabId", tabId, json::encodeUUID);
    json::setOptional(object, "relatedURL", relatedURL);
    json::setOptional(object, "detail", detail);
    return object;
}

BrowserAgentActivityEvent BrowserAgentActivityEvent::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentActivityEvent");
    // A missing, null or non-array suggestedActions fails the whole event, as does one action that
    // cannot be decoded; no partial event is returned.
    return {
        .id = json::requireUUID(object, "id"),
        .category = json::requireEnum(object, "category", browserAgentActivityCategoryNames),
        .visibility = json::requireEnum(object, "visibility", browserAgentActivityVisibilityNames),
        .title = json::requireString(object, "title"),
        .message = json::requireString(object, "message"),
        .createdAt = json::requireDate(object, "createdAt", dateCoding),
        .suggestedActions =
            requireList(object, "suggestedActions", BrowserAgentActivityAction::fromJSON),
        .artifactId = json::optionalString(object, "artifactId"),
        .tabId = json::optionalUUID(object, "tabId"),
        .relatedURL = json::optionalString(object, "relatedURL"),
        .detail = json::optionalString(object, "detail"),
    };
}

} // namespace tavrin
