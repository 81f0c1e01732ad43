/*
 * Converts the capabilities record and the user-agent record to JSON objects and back. The two
 * codecs are independent of each other and share only the list and field helpers.
 */
#include "Application/BrowserAgentCapabilities.hpp"

#include "Application/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json BrowserAgentCapabilities::toJSON() const
{
    // An empty list is written as [] and not as null or a missing key, which is what lets it pass
    // the array check in fromJSON.
    return Json{
        {"protocolVersion", protocolVersion},
        {"commands", encodeStrings(commands)},
        {"snapshotFormats", encodeStrings(snapshotFormats)},
        {"artifactTypes", encodeStrings(artifactTypes)},
        {"tavrinURLActions", encodeStrings(tavrinURLActions)},
    };
}

BrowserAgentCapabilities BrowserAgentCapabilities::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentCapabilities");
    // The protocol version is only read here, not compared with a supported one. For the lists,
    // the key's name is passed along as context for an element that is not a string.
    return {
        .protocolVersion = json::requireInteger(object, "protocolVersion"),
        .commands = requireStringList(object, "commands"),
        .snapshotFormats = requireStringList(object, "snapshotFormats"),
        .artifactTypes = requireStringList(object, "artifactTypes"),
        .tavrinURLActions = requireStringList(object, "tavrinURLActions"),
    };
}

Json BrowserAgentUserAgent::toJSON() const
{
    Json object{
        {"source", source},
        {"platform", platform},
        {"containsTavrinIdentifier", containsTavrinIdentifier},
    };
    // Both strings are optional, so a record may carry only source, platform and the flag.
    json::setOptional(object, "effectiveUserAgent", effectiveUserAgent);
    json::setOptional(object, "configuredUserAgent", configuredUserAgent);
    return object;
}

BrowserAgentUserAgent BrowserAgentUserAgent::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentUserAgent");
    return {
        .effectiveUserAgent = json::optionalString(object, "effectiveUserAgent"),
        .configuredUserAgent = json::optionalString(object, "configuredUserAgent"),
        .source = json::requireString(object, "source"),
        .platform = json::requireString(object, "platform"),
        .containsTavrinIdentifier = json::requireBool(object, "containsTavrinIdentifier"),
    };
}

} // namespace tavrin
