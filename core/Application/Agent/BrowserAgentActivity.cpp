/*
 * Converts artifact records and activity events between C++ values and JSON. The encoders share
 * the overloaded name toJSON, while each decoder has a name of its own, because C++ cannot
 * overload on the return type alone. An event is put together from the smaller codecs: its enums
 * go through the name tables in the header, its suggested actions through their own record codec.
 * The functions share no state, but an event must be decoded with the same DateCoding it was
 * encoded with.
 */
#include "Application/Agent/BrowserAgentActivity.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json toJSON(const BrowserAgentArtifact& artifact)
{
    Json object{
        {"artifactId", artifact.artifactId}, {"title", artifact.title}, {"type", artifact.type},
        {"sourcePath", artifact.sourcePath}, {"url", artifact.url},     {"opened", artifact.opened},
    };
    json::setOptional(object, "path", artifact.path);
    json::setOptional(object, "openDisposition", artifact.openDisposition);
    return object;
}

// Designated initializers must follow the order in which the struct declares its members, so
// moving a member in the header means moving it here too. The type is read as plain text, and the
// url is taken as sent rather than rebuilt from artifactId.
BrowserAgentArtifact browserAgentArtifactFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentArtifact");
    return {
        .artifactId = json::requireString(value, "artifactId"),
        .title = json::requireString(value, "title"),
        .type = json::requireString(value, "type"),
        .sourcePath = json::requireString(value, "sourcePath"),
        .path = json::optionalString(value, "path"),
        .url = json::requireString(value, "url"),
        .opened = json::requireBool(value, "opened"),
        .openDisposition = json::optionalString(value, "openDisposition"),
    };
}

// The table gives the spelling for plain text and JSON alike, so a new category needs a row there
// and a larger size in its EnumNames type.
std::string_view rawValue(BrowserAgentActivityCategory category)
{
    return enumName(category, browserAgentActivityCategoryNames);
}

// Returns an optional, so the caller decides what a text without a match means; the JSON decoder
// below can return only a category.
std::optional<BrowserAgentActivityCategory>
browserAgentActivityCategoryFromRawValue(std::string_view text)
{
    return enumValue(text, browserAgentActivityCategoryNames);
}

Json toJSON(BrowserAgentActivityCategory category)
{
    return json::encodeEnum(category, browserAgentActivityCategoryNames);
}

BrowserAgentActivityCategory browserAgentActivityCategoryFromJSON(const Json& value)
{
    return json::asEnum(value, browserAgentActivityCategoryNames, "an activity category");
}

std::string_view rawValue(BrowserAgentActivityVisibility visibility)
{
    return enumName(visibility, browserAgentActivityVisibilityNames);
}

std::optional<BrowserAgentActivityVisibility>
browserAgentActivityVisibilityFromRawValue(std::string_view text)
{
    return enumValue(text, browserAgentActivityVisibilityNames);
}

Json toJSON(BrowserAgentActivityVisibility visibility)
{
    return json::encodeEnum(visibility, browserAgentActivityVisibilityNames);
}

BrowserAgentActivityVisibility browserAgentActivityVisibilityFromJSON(const Json& value)
{
    return json::asEnum(value, browserAgentActivityVisibilityNames, "an activity visibility");
}

Json toJSON(const BrowserAgentActivityAction& action)
{
    Json object{{"id", action.id}, {"title", action.title}};
    json::setOptional(object, "systemImage", action.systemImage);
    json::setOptional(object, "url", action.url);
    json::setOptional(object, "role", action.role);
    return object;
}

BrowserAgentActivityAction browserAgentActivityActionFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentActivityAction");
    return {
        .id = json::requireString(value, "id"),
        .title = json::requireString(value, "title"),
        .systemImage = json::optionalString(value, "systemImage"),
        .url = json::optionalString(value, "url"),
        .role = json::optionalString(value, "role"),
    };
}

// An event without actions is still written with "suggestedActions": [], because encodeList starts
// from an empty array. The decoder depends on this, since requireList fails when the key is
// missing.
Json toJSON(const BrowserAgentActivityEvent& event, DateCoding dates)
{
    Json object{
        {"id", json::encodeUUID(event.id)},
        {"category", toJSON(event.category)},
        {"visibility", toJSON(event.visibility)},
        {"title", event.title},
        {"message", event.message},
        {"createdAt", json::encodeDate(event.createdAt, dates)},
        {"suggestedActions", encodeRecords(event.suggestedActions)},
    };
    json::setOptional(object, "artifactId", event.artifactId);
    // This key ends in "Id", while the diagnostics report writes "tabID"; encoder and decoder have
    // to keep the same spelling.
    json::setOptional(object, "tabId", event.tabId, json::encodeUUID);
    json::setOptional(object, "relatedURL", event.relatedURL);
    json::setOptional(object, "detail", event.detail);
    return object;
}

// Both id and createdAt come from the JSON, so the Date::now() default does not apply to a decoded
// event. Keeping the sender's id is what lets a later event replace this one in the feed.
BrowserAgentActivityEvent browserAgentActivityEventFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentActivityEvent");
    return {
        .id = json::requireUUID(value, "id"),
        .category = json::requireEnum(value, "category", browserAgentActivityCategoryNames),
        .visibility = json::requireEnum(value, "visibility", browserAgentActivityVisibilityNames),
        .title = json::requireString(value, "title"),
        .message = json::requireString(value, "message"),
        .createdAt = json::requireDate(value, "createdAt", dates),
        .suggestedActions =
            requireList(value, "suggestedActions", browserAgentActivityActionFromJSON),
        .artifactId = json::optionalString(value, "artifactId"),
        .tabId = json::optionalUUID(value, "tabId"),
        .relatedURL = json::optionalString(value, "relatedURL"),
        .detail = json::optionalString(value, "detail"),
    };
}

} // namespace tavrin
