/*
 * Converts the server's capability lists and the user agent report to and from JSON. The two
 * records are independent; both are flat, and their codecs only carry values across without
 * deriving or checking one from another.
 */
#include "Application/Agent/BrowserAgentCapabilities.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

// List order and duplicates are kept, and an empty list is written as [] rather than left out.
Json toJSON(const BrowserAgentCapabilities& capabilities)
{
    return Json{
        {"protocolVersion", capabilities.protocolVersion},
        {"commands", encodeValues(capabilities.commands)},
        {"snapshotFormats", encodeValues(capabilities.snapshotFormats)},
        {"artifactTypes", encodeValues(capabilities.artifactTypes)},
        {"tavrinURLActions", encodeValues(capabilities.tavrinURLActions)},
    };
}

// All four lists must be present, even if empty. An element that json::asString rejects is
// reported with its key, for example key "commands".
BrowserAgentCapabilities browserAgentCapabilitiesFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentCapabilities");
    return {
        .protocolVersion = json::requireInteger(value, "protocolVersion"),
        .commands = requireStringList(value, "commands"),
        .snapshotFormats = requireStringList(value, "snapshotFormats"),
        .artifactTypes = requireStringList(value, "artifactTypes"),
        .tavrinURLActions = requireStringList(value, "tavrinURLActions"),
    };
}

Json toJSON(const BrowserAgentUserAgent& userAgent)
{
    Json object{
        {"source", userAgent.source},
        {"platform", userAgent.platform},
        {"containsTavrinIdentifier", userAgent.containsTavrinIdentifier},
    };
    json::setOptional(object, "effectiveUserAgent", userAgent.effectiveUserAgent);
    json::setOptional(object, "configuredUserAgent", userAgent.configuredUserAgent);
    return object;
}

// containsTavrinIdentifier is read as sent, not worked out from the user agent strings, so it
// still has a value when effectiveUserAgent is absent.
BrowserAgentUserAgent browserAgentUserAgentFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentUserAgent");
    return {
        .effectiveUserAgent = json::optionalString(value, "effectiveUserAgent"),
        .configuredUserAgent = json::optionalString(value, "configuredUserAgent"),
        .source = json::requireString(value, "source"),
        .platform = json::requireString(value, "platform"),
        .containsTavrinIdentifier = json::requireBool(value, "containsTavrinIdentifier"),
    };
}

} // namespace tavrin
